#pragma once

// The N64 video interface registers as the renderer copies them at each screen update,
// and what follows from them: the shown framebuffer, its output size and the gamma.

#include <cstdint>

namespace Kova {

struct VI {
    struct Size {
        uint32_t width = 0;
        uint32_t height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    struct Rect {
        float x = 0.0f;
        float y = 0.0f;
        float width = 0.0f;
        float height = 0.0f;
    };

    uint32_t status = 0;
    uint32_t origin = 0;
    uint32_t width = 0;
    uint32_t intr = 0;
    uint32_t current = 0;
    uint32_t burst = 0;
    uint32_t vSync = 0;
    uint32_t hSync = 0;
    uint32_t leap = 0;
    uint32_t hVideo = 0;
    uint32_t vVideo = 0;
    uint32_t vBurst = 0;
    uint32_t xScale = 0;
    uint32_t yScale = 0;

    // The pixel type of the status register: 0 blank, 1 reserved, 2 16-bit, 3 32-bit.
    uint32_t type() const { return status & 0x3; }
    bool gammaEnabled() const { return (status & 0x8) != 0; }
    bool serrate() const { return (status & 0x40) != 0; }

    bool isVisible() const;
    uint8_t fbSiz() const;
    uint32_t fbAddress() const;
    Size outputSize() const;
    float gamma() const;
    float horizontalScale() const;
    float verticalScale() const;
    float horizontalOffset() const;
    float verticalOffset() const;
    Rect normalizedViewport() const { return {0.0f, 0.0f, 1.0f, 1.0f}; }
    Rect normalizedScissor() const { return {0.0f, 0.0f, 1.0f, 1.0f}; }
    bool sameGeometry(const VI& other) const;
    bool differs(const VI& other) const;
};
static_assert(sizeof(VI) == 56);

// The runtime ticks the VI this many times a second.
constexpr uint32_t VITicksPerSecond = 50;

// The last three VI register sets shown and the last three intervals (in VI ticks)
// between changes of the shown image.
struct VIHistory {
    struct Entry {
        VI vi;
        uint32_t width = 0;
    };

    Entry entries[3] = {};
    uint32_t intervals[3] = {};
    int32_t cursor = 0;
    int32_t intervalCursor = 0;

    void push(const VI& vi, uint32_t width);
    void pushInterval(uint32_t interval);
    const Entry& current() const { return entries[cursor]; }
    // The game's frame rate when the last three intervals agree, else 0.
    uint32_t estimateFrameRate() const;
};

} // namespace Kova
