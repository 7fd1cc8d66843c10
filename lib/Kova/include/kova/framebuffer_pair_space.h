#pragma once
// How a framebuffer pair of the N64 maps onto its scaled, possibly wider render target:
// the aspect correction of the pair, quarter-pixel rectangles with horizontal origins in
// target pixels, where a transform projection's viewport lands (stretched or kept at the
// game's aspect), where a rectangle lands, and which ubershader pipeline a render state
// takes.
#include <cstdint>

#include <nerith/rhi.h>

#include <kova/math.h>
#include <kova/rdp_units.h>
#include <kova/workload.h>

namespace Kova {

// Origins are in 1/1024 of the framebuffer width; this value and above mean none.
constexpr uint16_t NoHorizontalOrigin = 2048;

// The aspect factor of a pair whose drawn area is `drawRect`: its aspect (a height of 301
// or more counts double, then a width of 401 or more half) within 10 % of the source aspect
// gives source / output, anything else 1.
float framebufferAspectFactor(const QuarterPixelRect& drawRect, float sourceAspect, float outputAspect);

// A quarter-pixel rectangle in target pixels: horizontal edges anchored at their origins
// (extended by `extension` into a wider target) and scaled about them by `aspect`, then by
// the resolution scale; an anchored edge is snapped to the vertical scale and moved left by
// the misalignment. An inverted rectangle gives (0, 0, 0, 0).
nerith::RenderRect scaleRectToTarget(const QuarterPixelRect& rect, float2 scale, uint32_t nativeWidth, float aspect,
                                     float extension, int32_t misalignment, uint16_t leftOrigin, uint16_t rightOrigin);

// The pair-level values of the mapping.
struct FramebufferPairSpace {
    QuarterPixelRect drawRect;
    uint32_t nativeWidth = 0;
    float2 scale;
    // The pair viewport: the native width scaled (not rounded), the scaled target height.
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    // Half of what the target is wider than the image at the game's aspect.
    float margin = 0.0f;
    float aspectFactor = 1.0f;
    float extension = 1.0f;

    static FramebufferPairSpace make(const QuarterPixelRect& drawRect, uint32_t nativeWidth, float2 scale,
                                     uint32_t targetHeight, float sourceAspect, float outputAspect, float extension);
};

// Where the draws of one projection land.
struct ProjectionPlacement {
    float2 screenScale;
    float2 screenOffset;
    float aspect = 1.0f;
    // Transform projections only: their draws' scissors are clamped to it.
    bool hasScissor = false;
    nerith::RenderRect scissor;
};

// A transform projection (perspective or orthographic) with its viewport, clip ratios and
// origin, whose calls' scissors merge into `bounds`. A viewport without origin that covers
// the pair's width and is wider than tall (or touches a side over the pair's height) is
// stretched over the wider target; any other keeps the game's aspect about its origin.
ProjectionPlacement placeTransformProjection(const FramebufferPairSpace& space, const RSPViewport& viewport,
                                             const int16_t clipRatios[4], uint16_t origin,
                                             const QuarterPixelRect& bounds);
// Rectangle and triangle projections.
ProjectionPlacement placeScreenProjection(const FramebufferPairSpace& space);

// A rectangle draw in target pixels and as the shader's scale and offset of the unit quad.
struct RectanglePlacement {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    float2 screenScale;
    float2 screenOffset;
};

// `rect` moved by (1 - weight) of its motion delta (quarter pixels, rounded to whole
// pixels), placed with aspect `aspect` about its origins and moved left by `misalignment`
// on each anchored edge.
RectanglePlacement placeRectangle(const FramebufferPairSpace& space, const QuarterPixelRect& rect, uint16_t leftOrigin,
                                  uint16_t rightOrigin, int32_t deltaX, int32_t deltaY, float weight, float aspect,
                                  float misalignment);

// The fixed state of the ubershader pipeline a render state draws with.
struct UbershaderTraits {
    bool depthTest = false;
    bool depthWrite = false;
    bool coverageWrap = false;
    bool additiveBlend = false;

    bool operator==(const UbershaderTraits&) const = default;
};
UbershaderTraits ubershaderTraits(uint32_t omL, uint32_t omH);

} // namespace Kova
