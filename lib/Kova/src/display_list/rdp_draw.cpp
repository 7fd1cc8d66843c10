/*
 * Turns RDP rectangles and triangles into draw data. Each draw checks the texture and framebuffer
 * pair, records a rectangle or triangle projection on the pair, and grows the pair's scissor,
 * colour and depth coverage. It then brings the State's draw call up to date and appends raw
 * positions, texture coordinates and colours to the workload, counting the triangles on the call.
 * A rectangle becomes two triangles over a fixed -1..1 quad, with its screen rectangle and texture
 * steps stored on the draw call and its texel corners computed here. Triangles are copied as
 * given.
 */
#include <kova/rdp.h>
#include <kova/state.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Kova {

namespace {

constexpr uint32_t CopyOrFillBit = 1u << 21;
constexpr uint32_t DepthUpdateBit = 1u << 5;

// Works like applyOrigin but returns only the offset: width 320 with origin 256 gives 320, and
// NoOrigin gives 0.
int32_t originOffset(const TextureImage& colorImage, uint16_t origin) {
    return origin >= RDP::NoOrigin ? 0 : int32_t(uint32_t(colorImage.width) * origin / 256);
}

// The texture coordinate dx pixels along an edge, in texels.
float texelAt(int32_t start, int32_t delta, int32_t pixels) {
    // Yields start/32 + pixels*delta/1024 texels, rounded down to 1/32 by the shift. With start
    // 64, delta 1024 and 10 pixels: (40960 + 8192) >> 7 = 384, and 384 / 32 = 12.0.
    return float((pixels * int32_t(delta) * 4 + start * 128) >> 7) / 32.0f;
}

} // namespace

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    fillRect(ulx, uly, lrx, lry, rectAlign);
}

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& align) {
    // Inverted rectangles are dropped before the lower-right edges are widened.
    if (lrx < ulx || lry < uly) {
        return;
    }
    // With bit 21 set, the low two bits of each lower-right edge are set, so 40 becomes 43.
    if ((otherModeH & CopyOrFillBit) != 0) {
        lrx |= 3;
        lry |= 3;
    }
    drawRect(ulx, uly, lrx, lry, 0, 0, 0, 0, false, align);
}

void RDP::texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                  int16_t dtdy, bool flip) {
    texRect(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlign);
}

void RDP::texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                  int16_t dtdy, bool flip, const ExtendedAlignment& align) {
    state->checkTexture(1, tile & 7, 1);
    // When bits 20 and 21 of otherModeH read 2, the edges widen the same way and dsdx is divided
    // by 4, so 4096 becomes 1024.
    if (((otherModeH >> 20) & 3) == 2) {
        lrx |= 3;
        lry |= 3;
        dsdx = int16_t(dsdx >> 2);
    }
    drawRect(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, align);
}

void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy,
                   bool flip, const ExtendedAlignment& a) {
    // Here the upper-left edges are rounded down instead, so 41 becomes 40.
    if ((otherModeH & CopyOrFillBit) != 0) {
        ulx &= ~3;
        uly &= ~3;
    }
    const int32_t x0 = ulx + a.ulxOffset;
    const int32_t y0 = uly + a.ulyOffset;
    int32_t x1 = lrx + a.lrxOffset;
    int32_t y1 = lry + a.lryOffset;
    const QuarterPixelRect scissorRect = scissor();
    // With the enhancement on, a lower-right edge within 4 units of the scissor's edge is moved
    // onto it, as long as it stays past the upper-left. For example, x1 of 1277 against a scissor
    // edge of 1280 becomes 1280. Origins are added afterwards, so this test uses unshifted edges.
    if (state->context.enhancementConfig->fixRectLR && !scissorRect.isInverted()) {
        if (std::abs(x1 - scissorRect.lrx) < 5 && scissorRect.lrx > x0) {
            x1 = scissorRect.lrx;
        }
        if (std::abs(y1 - scissorRect.lry) < 5 && scissorRect.lry > y0) {
            y1 = scissorRect.lry;
        }
    }
    const QuarterPixelRect rect(x0 + originOffset(colorImage, a.leftOrigin), y0,
                                x1 + originOffset(colorImage, a.rightOrigin), y1);
    // An empty rectangle returns before any pair, projection or draw call is touched.
    if (rect.isEmpty()) {
        return;
    }
    state->checkFramebufferPair();
    // The draw call holds a single rectangle's rect and steps, so the previous call is finished
    // before these fields are written.
    state->finishDrawCall();
    Workload& workload = state->currentWorkload();
    FramebufferPair& pair = workload.currentFramebufferPair();
    // Consecutive rectangles share one Rectangle projection on the pair.
    if (!pair.lastProjectionIs(0, Projection::Rectangle)) {
        pair.addProjection(0, Projection::Rectangle);
    }
    if (!scissorRect.isInverted()) {
        pair.scissorRect.merge(scissorRect);
        const QuarterPixelRect covered = scissorRect.intersection(rect);
        if (!covered.isInverted()) {
            pair.drawColorRect.merge(covered);
            // Depth coverage grows only when bit 5 of otherModeL is set.
            if ((otherModeL & DepthUpdateBit) != 0) {
                pair.drawDepthRect.merge(covered);
            }
        }
    }
    // checkDrawState runs before the fields are written and updateDrawState runs after, so the
    // update sees this rectangle's values.
    const bool pending = state->checkDrawState();
    DrawCall& call = state->drawCall;
    call.minWorldIndex = 0;
    call.maxWorldIndex = 0;
    call.rect = rect;
    call.rectDsdx = dsdx;
    call.rectDtdy = dtdy;
    call.rectLeftOrigin = a.leftOrigin;
    call.rectRightOrigin = a.rightOrigin;
    call.rectMode = rectMode;
    if (pending) {
        state->updateDrawState();
    }

    DrawData& data = workload.drawData;
    // Two triangles, (-1,1) (1,1) (-1,-1) and (1,-1) (1,1) (-1,-1), with 24 zero colour floats
    // covering the six corners.
    static constexpr float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, -1}};
    for (const auto& corner : corners) {
        data.triPosRaw.insert(data.triPosRaw.end(), {corner[0], corner[1], 0.0f, 1.0f});
    }
    data.triColorRaw.insert(data.triColorRaw.end(), 24, 0.0f);

    const int32_t width = rect.width(1, 1);
    const int32_t height = rect.height(1, 1);
    // When y0 is not a multiple of 4, every t coordinate gains dtdy >> 5 in units of 1/32 texel.
    const float bias = (y0 & 3) != 0 ? float(dtdy >> 5) / 32.0f : 0.0f;
    // With flip, the x and y pixel offsets swap, so s follows the rectangle's height and t its
    // width.
    const auto coordinates = [&](int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1, float out[4]) {
        if (flip) {
            std::swap(dx0, dy0);
            std::swap(dx1, dy1);
        }
        out[0] = texelAt(s, dsdx, dx0);
        out[1] = texelAt(t, dtdy, dy0) + bias;
        out[2] = texelAt(s, dsdx, dx1);
        out[3] = texelAt(t, dtdy, dy1) + bias;
    };
    float st[4];
    coordinates(0, 0, width, height, st);
    const float s0 = st[0], t0 = st[1], s1 = st[2], t1 = st[3];
    // Texels follow the corner order: (s0,t0) at (-1,1), the top-right pair at (1,1), bottom-left
    // at (-1,-1) and (s1,t1) at (1,-1). With flip, the roles of s and t are exchanged along those
    // edges.
    const float topRight[2] = {flip ? s0 : s1, flip ? t1 : t0};
    const float bottomLeft[2] = {flip ? s1 : s0, flip ? t0 : t1};
    data.triTcRaw.insert(data.triTcRaw.end(), {s0, t0, topRight[0], topRight[1], bottomLeft[0], bottomLeft[1], s1, t1,
                                               topRight[0], topRight[1], bottomLeft[0], bottomLeft[1]});
    call.triangleCount += 2;

    // Tile bounds grow only when the call samples tiles. They take both corners when the scissor
    // is inverted or covers the rectangle; otherwise they take only the texels of the scissored
    // part.
    if (call.tileCount != 0) {
        if (scissorRect.isInverted() || scissorRect.contains(rect)) {
            extendTileBounds(s0, t0);
            extendTileBounds(s1, t1);
        } else {
            const QuarterPixelRect clipped = scissorRect.intersection(rect);
            if (!clipped.isInverted()) {
                float bounds[4];
                coordinates(clipped.left(1) - rect.left(1), clipped.top(1) - rect.top(1),
                            clipped.right(1) - rect.left(1), clipped.bottom(1) - rect.top(1), bounds);
                extendTileBounds(bounds[0], bounds[1]);
                extendTileBounds(bounds[2], bounds[3]);
            }
        }
    }
}

// Each of the count triangles arrives as 12 position floats, 6 texture-coordinate floats and 12
// colour floats. Unlike drawRect, the draw call is finished only when the projection switches to
// Triangle, so consecutive triangles share one call.
void RDP::drawTriangle(uint32_t count, const float* positions, const float* texcoords, const float* colors,
                       uint8_t tile, uint8_t levels) {
    state->checkTexture(1, tile & 7, uint8_t(levels + 1));
    state->checkFramebufferPair();
    Workload& workload = state->currentWorkload();
    FramebufferPair& pair = workload.currentFramebufferPair();
    if (!pair.lastProjectionIs(0, Projection::Triangle)) {
        state->finishDrawCall();
        pair.addProjection(0, Projection::Triangle);
    }
    const bool pending = state->checkDrawState();
    DrawCall& call = state->drawCall;
    call.minWorldIndex = 0;
    call.maxWorldIndex = 0;
    if (pending) {
        state->updateDrawState();
    }
    DrawData& data = workload.drawData;
    data.triPosRaw.insert(data.triPosRaw.end(), positions, positions + size_t(count) * 12);
    data.triTcRaw.insert(data.triTcRaw.end(), texcoords, texcoords + size_t(count) * 6);
    data.triColorRaw.insert(data.triColorRaw.end(), colors, colors + size_t(count) * 12);
    call.triangleCount += count;

    const QuarterPixelRect scissorRect = scissor();
    if (!scissorRect.isInverted()) {
        pair.scissorRect.merge(scissorRect);
        QuarterPixelRect bounds = QuarterPixelRect::resetState();
        // Each vertex's x and y are scaled by 4 for its near edge, and the far edge comes from the
        // rounded-up value: x of 10.3 gives a right edge of 44.
        for (uint32_t v = 0; v < count * 3; v++) {
            const float x = positions[v * 4];
            const float y = positions[v * 4 + 1];
            bounds.merge({QuarterPixelRect::toInt(x * 4.0f), QuarterPixelRect::toInt(y * 4.0f),
                          QuarterPixelRect::toInt(std::ceil(x) * 4.0f), QuarterPixelRect::toInt(std::ceil(y) * 4.0f)});
        }
        const QuarterPixelRect covered = scissorRect.intersection(bounds);
        if (!covered.isInverted()) {
            pair.drawColorRect.merge(covered);
            if ((otherModeL & DepthUpdateBit) != 0) {
                pair.drawDepthRect.merge(covered);
            }
        }
    }
}

} // namespace Kova
