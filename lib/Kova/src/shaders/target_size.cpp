/*
 * Turns a base size and a two-axis resolution scale into render-target sizes, an offset that keeps
 * the scaled width aligned with the vertical scale, an x scale that gives an even width, and
 * multisampling settings with fixed sample locations for 2, 4 and 8 samples.
 */
#include "kova/target_size.h"

#include <cmath>

namespace Kova {

namespace {

constexpr uint32_t MaxTargetSize = 16384;

// Nearest integer (halves away from zero) of the single-precision product, limited to
// 1..16384. Computed in double from the float product so that huge or invalid products
// cannot overflow the conversion.
uint32_t scaledDimension(uint32_t value, float factor) {
    const float product = float(value) * factor;
    const double rounded = std::round(double(product));
    // NaN also fails this test, so NaN, zero, negative and under-one-half products all give 1; 2.5
    // rounds to 3.
    if (!(rounded >= 1.0)) {
        return 1;
    }
    return rounded >= double(MaxTargetSize) ? MaxTargetSize : uint32_t(rounded);
}

} // namespace

ScaledTargetSize computeScaledTargetSize(uint32_t width, uint32_t height, float2 resolutionScale) {
    ScaledTargetSize size;
    size.width = scaledDimension(width, resolutionScale.x);
    size.height = scaledDimension(height, resolutionScale.y);
    const uint32_t widthAtVerticalScale = scaledDimension(width, resolutionScale.y);
    // Half the gap between the widths at the horizontal and the vertical scale, rounded down;
    // misalignment tops it up to a multiple of s, the vertical scale rounded (1 when below 1).
    // Width 103, scale (1, 3): widths 103 and 309, half gap 103, 103 % 3 = 1, misalignment 2.
    const uint32_t difference =
        (size.width > widthAtVerticalScale ? size.width - widthAtVerticalScale : widthAtVerticalScale - size.width) / 2;
    uint32_t s = 1;
    const float roundedY = std::round(resolutionScale.y);
    if (roundedY >= 1.0f) {
        s = roundedY >= float(MaxTargetSize) ? MaxTargetSize : uint32_t(roundedY);
    }
    size.misalignment = (s - (difference % s)) % s;
    return size;
}

float2 computeEvenWidthScale(uint32_t width, float2 resolutionScale) {
    uint32_t w = scaledDimension(width, resolutionScale.x);
    // Width 101 at scale 1 becomes 102, and x comes back as 102 / 101.
    if ((w % 2) != 0) {
        w++;
    }
    float2 result = resolutionScale;
    // A zero width keeps the given scale rather than dividing by zero.
    if (width > 0) {
        result.x = float(w) / float(width);
    }
    return result;
}

nerith::RenderMultisampling makeMultisampling(uint32_t sampleCount, bool sampleLocationsSupported) {
    nerith::RenderMultisampling multisampling;
    // Without sample-location support the result is single-sampled, whatever count was asked for.
    if (!sampleLocationsSupported) {
        multisampling.sampleCount = 1;
        return multisampling;
    }
    multisampling.sampleCount = sampleCount;
    if (sampleCount < 2) {
        return multisampling;
    }
    multisampling.sampleLocationsEnabled = true;
    using Location = nerith::RenderMultisampling::Location;
    static constexpr Location two[] = {{2, 2}, {6, 6}};
    static constexpr Location four[] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
    static constexpr Location eight[] = {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}};
    const auto copy = [&multisampling](const Location* locations, uint32_t count) {
        for (uint32_t i = 0; i < count; i++) {
            multisampling.sampleLocations[i] = locations[i];
        }
    };
    switch (sampleCount) {
    case 2: copy(two, 2); break;
    case 4: copy(four, 4); break;
    case 8: copy(eight, 8); break;
    default: break;
    }
    return multisampling;
}

} // namespace Kova
