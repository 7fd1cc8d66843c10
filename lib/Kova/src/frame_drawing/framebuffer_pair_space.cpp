/*
 * Converts rectangles given in the native framebuffer's units into pixel rectangles, and into
 * screen-space scale and offset, for a render target enlarged by a per-axis scale. A horizontal
 * edge can be scaled about an anchor position instead of the centre. FramebufferPairSpace::make
 * gathers one pair's viewport size, side margin and aspect factor. placeScreenProjection,
 * placeTransformProjection and placeRectangle read that space to place draws, and
 * scaleRectToTarget turns scissors and clear rectangles into target pixels. An origin below
 * NoHorizontalOrigin is an anchor in 1024ths of the native width; other values mean the edge
 * scales about the centre.
 */
#include <kova/framebuffer_pair_space.h>

#include <algorithm>
#include <cmath>

namespace Kova {

namespace framebuffer_pair_space_detail {

bool anchored(uint16_t origin) {
    return origin < NoHorizontalOrigin;
}

// The x coordinate (native pixels) an edge with this origin scales about.
float edgeAnchor(uint32_t nativeWidth, uint16_t origin, float extension) {
    if (!anchored(origin)) {
        return float(nativeWidth) * 0.5f;
    }
    // Integer math truncates before the blend: with nativeWidth 320, origin 256 and extension 0.5,
    // (320 * 256) / 1024 = 80, so the anchor is 80 * 0.5 + 160 * 0.5 = 120. Extension 0 gives the
    // centre and extension 1 gives the full anchor position.
    return float((nativeWidth * origin) / 1024) * extension + float(nativeWidth / 2) * (1.0f - extension);
}

} // namespace framebuffer_pair_space_detail

// Compares the draw rectangle's shape with sourceAspect and, within 10%, returns sourceAspect /
// outputAspect, otherwise 1. A height of 301 or more doubles the ratio and a width of 401 or more
// halves it, so 640x480 counts as 1.333 just like 320x240. With sourceAspect 4/3 and outputAspect
// 16/9, both give 0.75.
float framebufferAspectFactor(const QuarterPixelRect& drawRect, float sourceAspect, float outputAspect) {
    const int32_t width = drawRect.right(1) - drawRect.left(0);
    const int32_t height = drawRect.bottom(1) - drawRect.top(0);
    // A zero or negative height or source aspect would divide by zero or give a meaningless ratio,
    // so the factor stays 1.
    if (height <= 0 || sourceAspect <= 0.0f) {
        return 1.0f;
    }
    float aspect = float(width) / float(height);
    if (height >= 301) {
        aspect *= 2.0f;
    }
    if (width >= 401) {
        aspect *= 0.5f;
    }
    return std::fabs(aspect / sourceAspect - 1.0f) < 0.1f ? sourceAspect / outputAspect : 1.0f;
}

// Edges are scaled horizontally about their anchors by aspect and then by scale.x. Left is floored
// and right is ceiled, so rounding can only widen the result. Top and bottom are only scaled by
// scale.y and rounded. An inverted rectangle gives a default-constructed rect.
nerith::RenderRect scaleRectToTarget(const QuarterPixelRect& rect, float2 scale, uint32_t nativeWidth, float aspect,
                                     float extension, int32_t misalignment, uint16_t leftOrigin, uint16_t rightOrigin) {
    using namespace framebuffer_pair_space_detail;
    if (rect.isInverted()) {
        return {};
    }
    // Unlike edgeAnchor, this anchor is rounded to a whole native pixel and the centre uses
    // integer halving, so a native width of 321 centres at 160 here rather than 160.5.
    const auto anchor = [&](uint16_t origin) {
        if (!anchored(origin)) {
            return float(nativeWidth / 2);
        }
        return std::round(float((nativeWidth * origin) / 1024) * extension +
                          (1.0f - extension) * float(nativeWidth / 2));
    };
    const float leftAnchor = anchor(leftOrigin);
    const float rightAnchor = anchor(rightOrigin);
    nerith::RenderRect result;
    // Example: left 40, anchor 160, aspect 0.75 and scale.x 2 give ((40 - 160) * 0.75 + 160) * 2 =
    // 140, pulling the edge a quarter of the way toward the anchor before scaling.
    result.left = int32_t(std::floor(((float(rect.left(1)) - leftAnchor) * aspect + leftAnchor) * scale.x));
    result.right = int32_t(std::ceil(((float(rect.right(1)) - rightAnchor) * aspect + rightAnchor) * scale.x));
    result.top = int32_t(std::round(float(rect.top(1)) * scale.y));
    result.bottom = int32_t(std::round(float(rect.bottom(1)) * scale.y));
    // A vertical scale below one half would round to no step at all.
    const int32_t step = std::max(int32_t(std::round(scale.y)), 1);
    // Anchored edges snap down to a multiple of the step and then move left by misalignment: 142
    // with step 3 becomes 141 - misalignment. Integer % truncates toward zero, so a negative edge
    // snaps upward, toward zero.
    if (anchored(leftOrigin)) {
        result.left -= result.left % step + misalignment;
    }
    if (anchored(rightOrigin)) {
        result.right -= result.right % step + misalignment;
    }
    // The target has no pixels left of or above its corner, and a scissor or clear that
    // starts there is refused by the device (the draw is lost): such an edge is the corner,
    // and a rectangle wholly outside is empty.
    result.left = std::max(result.left, 0);
    result.top = std::max(result.top, 0);
    result.right = std::max(result.right, result.left);
    result.bottom = std::max(result.bottom, result.top);
    return result;
}

// Example: nativeWidth 320, scale (4, 3) and targetHeight 720 give viewportWidth 1280,
// viewportHeight 720 and margin 640 - 480 = 160. The margin is the room on each side between the
// target width and the native width drawn at the vertical scale.
FramebufferPairSpace FramebufferPairSpace::make(const QuarterPixelRect& drawRect, uint32_t nativeWidth, float2 scale,
                                                uint32_t targetHeight, float sourceAspect, float outputAspect,
                                                float extension) {
    FramebufferPairSpace space;
    space.drawRect = drawRect;
    space.nativeWidth = nativeWidth;
    space.scale = scale;
    space.viewportWidth = scale.x * float(nativeWidth);
    space.viewportHeight = float(targetHeight);
    space.margin = space.viewportWidth / 2.0f - scale.y * float(nativeWidth) / 2.0f;
    space.aspectFactor = framebufferAspectFactor(drawRect, sourceAspect, outputAspect);
    space.extension = extension;
    return space;
}

// Screen-space geometry keeps its size. 1/vw and -1/vh are half a target pixel in the -1..1 space
// that placeRectangle also uses, shifting right and, with y negated, down. The aspect is the
// pair's factor.
ProjectionPlacement placeScreenProjection(const FramebufferPairSpace& space) {
    ProjectionPlacement placement;
    placement.screenScale = {1.0f, 1.0f};
    placement.screenOffset = {1.0f / space.viewportWidth, -1.0f / space.viewportHeight};
    placement.aspect = space.aspectFactor;
    return placement;
}

// Builds the viewport's clip rectangle from translate and scale. Its overlap with bounds, measured
// against the pair's draw rectangle, decides whether the geometry stretches to the full target
// width. Returns the screen scale, offset, aspect and a scissor in target pixels for the clip
// rectangle.
ProjectionPlacement placeTransformProjection(const FramebufferPairSpace& space, const RSPViewport& viewport,
                                             const int16_t clipRatios[4], uint16_t origin,
                                             const QuarterPixelRect& bounds) {
    using namespace framebuffer_pair_space_detail;
    const auto quarter = [](float value) { return int32_t(std::round(value * 4.0f)); };
    // Example: translate.x 160, scale.x 160 and the default ratios 1 and -1 give 0 and 320, so x0
    // = 0 and x1 = 1280 in quarter units.
    const int32_t x0 = quarter(viewport.translate.x - float(clipRatios[0]) * viewport.scale.x);
    const int32_t x1 = quarter(viewport.translate.x - float(clipRatios[2]) * viewport.scale.x);
    const int32_t y0 = quarter(viewport.translate.y - float(clipRatios[1]) * viewport.scale.y);
    const int32_t y1 = quarter(viewport.translate.y - float(clipRatios[3]) * viewport.scale.y);
    // min and max keep the rectangle ordered when a scale is negative and the two edges swap.
    const QuarterPixelRect q(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));

    const QuarterPixelRect& p = space.drawRect;
    const QuarterPixelRect i = q.intersection(bounds);
    const bool present = !i.isEmpty();
    // A viewport covering the pair's full width stretches only when its visible part is wider than
    // tall. One that doesn't must cover the full height and reach either side. An empty overlap
    // never stretches, because fullWidth and fullHeight both need it present.
    const bool fullWidth = present && i.ulx <= p.ulx && i.lrx >= p.lrx;
    const bool landscape = present && i.width(1, 1) > i.height(1, 1);
    const bool fullHeight = present && i.uly <= p.uly && i.lry >= p.lry;
    const bool sideTouching = (i.ulx <= p.ulx || i.lrx >= p.lrx) && fullHeight;
    const bool stretch = fullWidth ? landscape : sideTouching;

    const float vw = space.viewportWidth;
    const float vh = space.viewportHeight;
    ProjectionPlacement placement;
    if (origin == NoHorizontalOrigin && stretch) {
        placement.screenScale.x = 1.0f;
        placement.screenOffset.x = 1.0f / vw;
        placement.aspect = 1.0f;
    } else {
        // Otherwise x is scaled by scale.y / scale.x so the geometry keeps native proportions
        // inside the wider target; scale (4, 3) gives 0.75.
        placement.screenScale.x = space.scale.y / space.scale.x;
        placement.aspect = space.aspectFactor;
        const float m = space.margin;
        const float r = space.extension;
        // Example with margin 160, extension 1 and vw 1280: origin 0 gives (0 + 0 - 160) / 640 =
        // -0.25 plus the half pixel, moving geometry left by the margin. Origin 512 gives 0 and
        // origin 1024 gives +0.25. Unanchored geometry only gets the half pixel.
        placement.screenOffset.x = anchored(origin)
                                       ? (float(origin) * m * r / 512.0f + m * (1.0f - r) - m) / (vw / 2.0f) + 1.0f / vw
                                       : 1.0f / vw;
    }
    placement.screenScale.y = 1.0f;
    placement.screenOffset.y = -1.0f / vh;

    const float anchor = edgeAnchor(space.nativeWidth, origin, space.extension);
    const float a = placement.aspect;
    float left = std::round(((float(q.left(1)) - anchor) * a + anchor) * space.scale.x);
    float right = std::round(((float(q.right(1)) - anchor) * a + anchor) * space.scale.x);
    if (anchored(origin)) {
        left -= std::fmod(left, space.scale.y);
        right -= std::fmod(right, space.scale.y);
    }
    const float top = std::round(float(q.top(1)) * space.scale.y);
    const float bottom = std::round(float(q.bottom(1)) * space.scale.y);
    // The scissor is set for every transform projection; addFramebufferPair intersects each
    // transformed draw's scissor with it.
    placement.hasScissor = true;
    placement.scissor = {int32_t(std::floor(left)), int32_t(std::floor(top)), int32_t(std::ceil(right)),
                         int32_t(std::ceil(bottom))};
    return placement;
}

// Moves the rectangle by its delta scaled by (1 - weight), rounded to a multiple of 4 units:
// deltaX 10 with weight 0.5 gives round(1.25) = 1, a move of 4. The moved edges are scaled about
// their anchors, kept as floats, and turned into a scale and a centre offset in the -1..1 screen
// space.
RectanglePlacement placeRectangle(const FramebufferPairSpace& space, const QuarterPixelRect& rect, uint16_t leftOrigin,
                                  uint16_t rightOrigin, int32_t deltaX, int32_t deltaY, float weight, float aspect,
                                  float misalignment) {
    using namespace framebuffer_pair_space_detail;
    const int32_t moveX = 4 * int32_t(std::round(float(deltaX) * (1.0f - weight) * 0.25f));
    const int32_t moveY = 4 * int32_t(std::round(float(deltaY) * (1.0f - weight) * 0.25f));
    const QuarterPixelRect moved(rect.ulx + moveX, rect.uly + moveY, rect.lrx + moveX, rect.lry + moveY);
    const float sx = space.scale.x;
    const float sy = space.scale.y;
    const float leftAnchor = edgeAnchor(space.nativeWidth, leftOrigin, space.extension);
    const float rightAnchor = edgeAnchor(space.nativeWidth, rightOrigin, space.extension);
    RectanglePlacement placement;
    placement.left = std::round(((float(moved.left(1)) - leftAnchor) * aspect + leftAnchor) * sx);
    placement.right = std::round(((float(moved.right(1)) - rightAnchor) * aspect + rightAnchor) * sx);
    if (anchored(leftOrigin)) {
        placement.left -= std::fmod(placement.left, sy) + misalignment;
    }
    if (anchored(rightOrigin)) {
        placement.right -= std::fmod(placement.right, sy) + misalignment;
    }
    placement.top = std::round(float(moved.top(1)) * sy);
    placement.bottom = std::round(float(moved.bottom(1)) * sy);
    const float vw = space.viewportWidth;
    const float vh = space.viewportHeight;
    // Example: vw 1280 and a rectangle from 0 to 640 give a scale of 0.5 and centreX 320, so the
    // offset is (320 - 640) / 640 = -0.5. The y offset is negated so rows near the top map to
    // positive values.
    placement.screenScale = {(placement.right - placement.left) / vw, (placement.bottom - placement.top) / vh};
    const float centreX = (placement.left + placement.right) * 0.5f;
    const float centreY = (placement.top + placement.bottom) * 0.5f;
    // No half-pixel offset here: the quad carries its texture coordinates at its edges, so
    // that pixel centres sample half a texel in, not on the boundary between two texels.
    placement.screenOffset = {(centreX - vw / 2.0f) / (vw / 2.0f), (vh / 2.0f - centreY) / (vh / 2.0f)};
    return placement;
}

UbershaderTraits ubershaderTraits(uint32_t omL, uint32_t omH) {
    UbershaderTraits traits;
    traits.coverageWrap = (omL & (1u << 8)) != 0;
    const uint32_t cycleType = (omH >> 20) & 3;
    // When the two-bit field at bit 20 of omH is 2, only coverageWrap is filled in; the other
    // traits keep their defaults.
    if (cycleType == 2) {
        return traits;
    }
    traits.depthTest = (omL & (1u << 4)) != 0 && ((omL >> 10) & 3) != 3;
    traits.depthWrite = (omL & (1u << 5)) != 0;
    const bool twoCycle = cycleType == 1;
    const auto field = [omL](uint32_t shift) { return (omL >> shift) & 3; };
    // Additive blending needs bit 14 of omL set and bit 21 of omH clear. With cycle type 1, the
    // fields at bits 30 and 22 must also differ from 1.
    bool candidate = (omL & (1u << 14)) != 0 && (omH & (1u << 21)) == 0;
    if (twoCycle) {
        candidate = candidate && field(30) != 1 && field(22) != 1;
    }
    // Cycle type 1 reads the four two-bit fields at bits 28, 20, 24 and 16; any other type reads
    // them at bits 30, 22, 26 and 18. For example, p 0, m 1, a 0 and b 2, with the candidate bits
    // set, give an additive blend.
    const uint32_t p = field(twoCycle ? 28 : 30);
    const uint32_t m = field(twoCycle ? 20 : 22);
    const uint32_t a = field(twoCycle ? 24 : 26);
    const uint32_t b = field(twoCycle ? 16 : 18);
    traits.additiveBlend = candidate && p != 1 && m == 1 && a != 3 && b == 2;
    return traits;
}

} // namespace Kova
