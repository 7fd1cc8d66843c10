#pragma once

// The size of a render target scaled from an N64 framebuffer, and the multisampling
// description of the configured sample count.

#include <cstdint>

#include <nerith/rhi.h>

#include "kova/math.h"

namespace Kova {

struct ScaledTargetSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t misalignment = 0;
    friend bool operator==(const ScaledTargetSize&, const ScaledTargetSize&) = default;
};

// Width and height scaled and limited to 1..16384, and the horizontal misalignment of the
// scaled width against the vertical factor's grid.
ScaledTargetSize computeScaledTargetSize(uint32_t width, uint32_t height, float2 resolutionScale);
// The scale with x changed so that the scaled width is even.
float2 computeEvenWidthScale(uint32_t width, float2 resolutionScale);
// One sample without location support; else the count with fixed locations for 2, 4, 8.
nerith::RenderMultisampling makeMultisampling(uint32_t sampleCount, bool sampleLocationsSupported);

} // namespace Kova
