/*
 * Reads display geometry and pixel layout from a snapshot of VI register fields. VIHistory keeps
 * the last three register sets and frame intervals in rings of three. Scales are 1024 over the low
 * 12 bits of xScale and yScale; offsets are the high 12 bits over 1024.
 */
#include "kova/vi.h"

#include <bit>
#include <cmath>

namespace Kova {

bool VI::isVisible() const {
    // A VI is visible only with a nonzero pixel type and a nonzero high 10-bit field of hVideo,
    // the field that outputSize subtracts from the low one.
    return (hVideo & 0x03FF0000) != 0 && type() != 0;
}

uint8_t VI::fbSiz() const {
    return uint8_t((0x03020000u >> (type() * 8)) & 0xFF);
}

uint32_t VI::fbAddress() const {
    const uint32_t pixelType = type();
    if (pixelType < 2) {
        return origin;
    }
    // Example: width 320 gives 640 bytes per line with type 2 and 1280 with type 3. The
    // subtraction is skipped when it would go below zero.
    const uint32_t lineBytes = width << (pixelType - 1);
    const uint32_t k = (serrate() && (current & 1) != 0) ? lineBytes * 2 : lineBytes;
    return origin >= k ? origin - k : origin;
}

VI::Size VI::outputSize() const {
    const float xScaleFactor = 1024.0f / float(xScale & 0xFFF);
    const float yScaleFactor = 1024.0f / float(yScale & 0xFFF);
    uint32_t w = width;
    if (serrate()) {
        const int32_t hSpan = int32_t(hVideo & 0x3FF) - int32_t((hVideo >> 16) & 0x3FF);
        if (float(w) / 1.875f > float(hSpan) / xScaleFactor) {
            w = width >> 1;
        }
    }
    if (w == 0) {
        return {0, 0};
    }
    const int32_t vSpan = int32_t(vVideo & 0x3FF) - int32_t((vVideo >> 16) & 0x3FF);
    // The vertical span is divided by twice the vertical scale, and the result is scaled down
    // further when w was halved.
    const long h = std::lroundf(float(vSpan) / (2.0f * yScaleFactor * (float(w) / float(width))));
    // A vertical span that ends before it starts shows nothing (a negative height would
    // wrap to a huge size).
    if (h <= 0) {
        return {0, 0};
    }
    // The height plus 2 is rounded to a multiple of 4: h = 237 gives lround(59.75) = 60, so 240.
    return {w, uint32_t(4 * std::lroundf(float(h + 2) * 0.25f))};
}

float VI::gamma() const {
    return gammaEnabled() ? std::bit_cast<float>(0x3EE8BA2Eu) : 1.0f;
}

float VI::horizontalScale() const {
    return 1024.0f / float(xScale & 0xFFF);
}

float VI::verticalScale() const {
    return 1024.0f / float(yScale & 0xFFF);
}

float VI::horizontalOffset() const {
    return float((xScale >> 16) & 0xFFF) / 1024.0f;
}

float VI::verticalOffset() const {
    return float((yScale >> 16) & 0xFFF) / 1024.0f;
}

bool VI::sameGeometry(const VI& other) const {
    // Compares only the masked geometry fields, whereas differs compares every register in full.
    return width == other.width && (hVideo & 0x03FF03FF) == (other.hVideo & 0x03FF03FF) &&
           (vVideo & 0x03FF03FF) == (other.vVideo & 0x03FF03FF) &&
           (xScale & 0x0FFF0FFF) == (other.xScale & 0x0FFF0FFF) && (yScale & 0x0FFF0FFF) == (other.yScale & 0x0FFF0FFF);
}

bool VI::differs(const VI& other) const {
    return status != other.status || origin != other.origin || width != other.width || intr != other.intr ||
           current != other.current || burst != other.burst || vSync != other.vSync || hSync != other.hSync ||
           leap != other.leap || hVideo != other.hVideo || vVideo != other.vVideo || vBurst != other.vBurst ||
           xScale != other.xScale || yScale != other.yScale;
}

void VIHistory::push(const VI& vi, uint32_t width) {
    // The cursor moves before the write, so it indexes the newest entry after every push.
    cursor = (cursor + 1) % 3;
    entries[cursor] = {vi, width};
}

void VIHistory::pushInterval(uint32_t interval) {
    intervalCursor = (intervalCursor + 1) % 3;
    intervals[intervalCursor] = interval;
}

uint32_t VIHistory::estimateFrameRate() const {
    // A rate is reported only when the last three intervals agree and are nonzero. Intervals of 5,
    // 5 and 6 give 0.
    if (intervals[0] != 0 && intervals[0] == intervals[1] && intervals[1] == intervals[2]) {
        return VITicksPerSecond / intervals[0];
    }
    return 0;
}

} // namespace Kova
