/*
 * Keeps the RDP register state that draws read: images, eight tile descriptors, other modes, the
 * combiner, and the colour, depth, key and scissor registers. The combiner, colours, fill colour
 * and scissor are small stacks whose live entry sits at depth - 1. Setters write that entry, push
 * copies it upward, and pop drops back to the one below but never past the bottom. Setters report
 * changes to the State through mark. Colour and depth image changes are only flagged here;
 * checkImageChanges applies them by closing the current draw call and framebuffer pair and opening
 * a new pair.
 */
#include <kova/rdp.h>
#include <kova/state.h>

#include <algorithm>
#include <cstring>

namespace Kova {

namespace {

// Unpacks RGBA8888 with red in the top byte into 0..1 floats, so 0xFF800000 gives (1, 128/255, 0,
// 0).
float4 colorOf(uint32_t rgba) {
    constexpr float scale = 1.0f / 255.0f;
    return {float((rgba >> 24) & 0xFF) * scale, float((rgba >> 16) & 0xFF) * scale, float((rgba >> 8) & 0xFF) * scale,
            float(rgba & 0xFF) * scale};
}

// The high bound is tested first, so a range whose low is above its high yields high. For example,
// clampEdge(-5, 0, 100) is 0.
int32_t clampEdge(int32_t value, int32_t low, int32_t high) {
    if (value > high) {
        return high;
    }
    return value > low ? value : low;
}

// The new top starts as a copy of the entry below, so a push changes no value and marks nothing.
// At depth StackSize the push is dropped. Depth must be at least 1.
template <typename T> void pushEntry(T* stack, int32_t& depth) {
    if (depth <= int32_t(RDP::StackSize) - 1) {
        stack[depth] = stack[depth - 1];
        depth++;
    }
}

} // namespace

// Gives each command byte its length in 8-byte words. 0x24 and 0x25 take two. 0x08 to 0x0F take 4,
// plus 8 for bit 2, 8 for bit 1 and 2 for bit 0, so 0x0F is 22 and 0x08 is 4. Every other byte
// takes one. processRDPLists indexes the table by opcode & 0x3F.
RDP::RDP(State* state) : state(state) {
    for (QuarterPixelRect& scissor : scissorStack) {
        scissor = QuarterPixelRect::resetState();
    }
    for (uint32_t b = 0; b < 256; b++) {
        uint8_t words = 1;
        if ((b & 0xFE) == 0x24) {
            words = 2;
        } else if (b >= 0x08 && b <= 0x0F) {
            words = uint8_t(4 + ((b & 4) ? 8 : 0) + ((b & 2) ? 8 : 0) + ((b & 1) ? 2 : 0));
        }
        commandWords[b] = words;
    }
}

// Each stack returns to depth 1 with a zeroed bottom entry and a scissor of 0, 0, 8192, 8192.
// Images, tiles and tile hashes keep their values.
void RDP::reset() {
    combineDepth = envColorDepth = primColorDepth = primDepthDepth = 1;
    blendColorDepth = fogColorDepth = fillColorDepth = scissorDepth = 1;
    combineStack[0] = 0;
    envColorStack[0] = primColorStack[0] = primLODStack[0] = primDepthStack[0] = float4{};
    blendColorStack[0] = fogColorStack[0] = float4{};
    fillColorStack[0] = 0;
    otherModeL = otherModeH = 0;
    std::memset(convertK, 0, sizeof(convertK));
    keyCenter = keyScale = float4{};
    scissorStack[0] = {0, 0, 8192, 8192};
    scissorModes[0] = 0;
    // Drops any partly received command, so processRDPLists does not complete it with a later
    // list's bytes.
    carryHeld = carryMissing = 0;
    resetExtended();
}

void RDP::resetExtended() {
    rectAlign = ExtendedAlignment{};
    scissorAlign = ExtendedAlignment{};
    scissorLeftOrigins[0] = NoOrigin;
    scissorRightOrigins[0] = NoOrigin;
    extendedFlags = 0;
    rectMode = 0;
}

void RDP::mark(uint32_t attribute) {
    state->updateDrawStatusAttribute(attribute);
}

// Images.

uint32_t RDP::maskImageAddress(uint32_t address) const {
    // Without extended addressing, or with bit 31 clear, only the low 24 bits remain: 0x80123456
    // becomes 0x123456.
    if (state->extendedAddressing && (address & 0x80000000u) != 0) {
        return address & ReadableMask;
    }
    return address & 0x00FFFFFFu;
}

void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    const uint32_t masked = maskImageAddress(address);
    // Setting the same image again leaves the flag clear, so checkImageChanges opens no new pair
    // for it.
    if (colorImage.fmt == fmt && colorImage.siz == siz && colorImage.width == width && colorImage.address == masked) {
        return;
    }
    colorImage = {masked, fmt, siz, width};
    colorImageChanged = 1;
}

void RDP::setDepthImage(uint32_t address) {
    const uint32_t masked = maskImageAddress(address);
    if (masked != depthImageAddress) {
        depthImageAddress = masked;
        depthImageChanged = 1;
    }
}

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    textureImage = {maskImageAddress(address), fmt, siz, width};
    mark(uint32_t(DrawAttribute::Texture));
}

// Tiles.

void RDP::setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmemAddress, uint8_t palette,
                  uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) {
    // Only eight descriptors exist, so tile numbers wrap: tile 9 writes tile 1.
    TileDescriptor& t = tiles[tile & 7];
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmemAddress;
    t.palette = palette;
    t.cmt = cmt;
    t.cms = cms;
    t.maskt = maskt;
    t.masks = masks;
    t.shiftt = shiftt;
    t.shifts = shifts;
    mark(uint32_t(DrawAttribute::Texture));
}

void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    TileDescriptor& t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    mark(uint32_t(DrawAttribute::Texture));
}

void RDP::setTileTextureHash(uint8_t tile, uint64_t hash) {
    tileTextureHashes[tile & 7] = hash;
    mark(uint32_t(DrawAttribute::Texture));
}

void RDP::clearTileTextureHash(uint8_t tile) {
    setTileTextureHash(tile, 0);
}

// Modes, combiner and colours.

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    // Only a real change marks OtherMode, so resending identical modes does not mark the draw
    // state.
    if (high != otherModeH || low != otherModeL) {
        otherModeH = high;
        otherModeL = low;
        mark(uint32_t(DrawAttribute::OtherMode));
    }
}

void RDP::setCombine(uint64_t command) {
    if (combineStack[combineDepth - 1] != command) {
        combineStack[combineDepth - 1] = command;
        mark(uint32_t(DrawAttribute::Combine));
    }
}

// Colour setters mark on every call, even when the value is unchanged, unlike other modes and the
// combiner.
void RDP::setEnvColor(uint32_t rgba) {
    envColorStack[envColorDepth - 1] = colorOf(rgba);
    mark(uint32_t(DrawAttribute::EnvColor));
}

void RDP::setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba) {
    // The LOD entry shares primColorDepth with the colour stack. A fraction of 128 gives 0.5, and
    // a minimum level of 16 gives 0.5.
    float4& lod = primLODStack[primColorDepth - 1];
    lod.x = float(lodFraction) * (1.0f / 256.0f);
    lod.y = float(minLevel) * (1.0f / 32.0f);
    primColorStack[primColorDepth - 1] = colorOf(rgba);
    mark(uint32_t(DrawAttribute::PrimColor));
}

void RDP::setBlendColor(uint32_t rgba) {
    blendColorStack[blendColorDepth - 1] = colorOf(rgba);
    mark(uint32_t(DrawAttribute::BlendColor));
}

void RDP::setFogColor(uint32_t rgba) {
    fogColorStack[fogColorDepth - 1] = colorOf(rgba);
    mark(uint32_t(DrawAttribute::FogColor));
}

void RDP::setFillColor(uint32_t color) {
    fillColorStack[fillColorDepth - 1] = color;
    mark(uint32_t(DrawAttribute::FillColor));
}

void RDP::setPrimDepth(uint16_t z, uint16_t dz) {
    float4& depth = primDepthStack[primDepthDepth - 1];
    // Bit 15 of z is dropped before scaling, so 0x7FFF and 0xFFFF both give 1.0; dz uses all 16
    // bits.
    depth.x = float(z & 0x7FFF) * (1.0f / 32767.0f);
    depth.y = float(dz) * (1.0f / 65535.0f);
    mark(uint32_t(DrawAttribute::PrimDepth));
}

void RDP::setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
    const int32_t values[6] = {k0, k1, k2, k3, k4, k5};
    for (int i = 0; i < 6; i++) {
        // Negative constants keep their two's-complement pattern, so -1 is stored as 0xFFFFFFFF.
        convertK[i] = uint32_t(values[i]);
    }
    mark(uint32_t(DrawAttribute::Convert));
}

void RDP::setKeyR(uint32_t center, uint32_t scale, uint32_t) {
    keyCenter.x = float(center) / 255.0f;
    keyScale.x = float(scale) / 255.0f;
    mark(uint32_t(DrawAttribute::Key));
}

void RDP::setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t, uint32_t centerB, uint32_t scaleB, uint32_t) {
    keyCenter.y = float(centerG) / 255.0f;
    keyCenter.z = float(centerB) / 255.0f;
    keyScale.y = float(scaleG) / 255.0f;
    keyScale.z = float(scaleB) / 255.0f;
    mark(uint32_t(DrawAttribute::Key));
}

// Scissor and alignment.

uint32_t RDP::applyOrigin(uint32_t x, uint16_t origin) const {
    // An origin at or above NoOrigin leaves x unchanged. Otherwise x moves by origin/256 of the
    // colour image width, so width 320 with origin 128 adds 160.
    if (origin >= NoOrigin) {
        return x;
    }
    return x + uint32_t(colorImage.width) * origin / 256;
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    setScissor(mode, ulx, uly, lrx, lry, scissorAlign);
}

// Offsets are added first, origins then shift only the x edges, and each edge is clamped to the
// alignment's bounds. The mode and both origins are stored with the top entry, so popping the
// scissor restores them as well.
void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& a) {
    const int32_t x0 = int32_t(applyOrigin(uint32_t(ulx + a.ulxOffset), a.leftOrigin));
    const int32_t y0 = uly + a.ulyOffset;
    const int32_t x1 = int32_t(applyOrigin(uint32_t(lrx + a.lrxOffset), a.rightOrigin));
    const int32_t y1 = lry + a.lryOffset;
    const uint32_t top = uint32_t(scissorDepth - 1);
    scissorStack[top] = {clampEdge(x0, a.minX, a.maxX), clampEdge(y0, a.minY, a.maxY), clampEdge(x1, a.minX, a.maxX),
                         clampEdge(y1, a.minY, a.maxY)};
    scissorModes[top] = mode;
    scissorLeftOrigins[top] = a.leftOrigin;
    scissorRightOrigins[top] = a.rightOrigin;
    mark(uint32_t(DrawAttribute::Scissor));
}

// Stacks.

void RDP::pushCombine() {
    pushEntry(combineStack, combineDepth);
}
void RDP::pushEnvColor() {
    pushEntry(envColorStack, envColorDepth);
}
void RDP::pushBlendColor() {
    pushEntry(blendColorStack, blendColorDepth);
}
void RDP::pushFogColor() {
    pushEntry(fogColorStack, fogColorDepth);
}
void RDP::pushFillColor() {
    pushEntry(fillColorStack, fillColorDepth);
}

// The bound is checked before the LOD copy so the copy stays inside the stack at full depth. The
// copy also uses the depth from before pushEntry increments it.
void RDP::pushPrimColor() {
    if (primColorDepth <= int32_t(StackSize) - 1) {
        primLODStack[primColorDepth] = primLODStack[primColorDepth - 1];
        pushEntry(primColorStack, primColorDepth);
    }
}

// Mode and origins are copied alongside the rectangle, so the pushed level matches the one below
// in every field.
void RDP::pushScissor() {
    if (scissorDepth <= int32_t(StackSize) - 1) {
        scissorModes[scissorDepth] = scissorModes[scissorDepth - 1];
        scissorLeftOrigins[scissorDepth] = scissorLeftOrigins[scissorDepth - 1];
        scissorRightOrigins[scissorDepth] = scissorRightOrigins[scissorDepth - 1];
        pushEntry(scissorStack, scissorDepth);
    }
}

namespace {

// The bottom entry is never popped. The return value lets callers mark only when the live entry
// actually changed.
bool popEntry(int32_t& depth) {
    if (depth >= 2) {
        depth--;
        return true;
    }
    return false;
}

} // namespace

void RDP::popCombine() {
    if (popEntry(combineDepth)) {
        mark(uint32_t(DrawAttribute::Combine));
    }
}

void RDP::popEnvColor() {
    if (popEntry(envColorDepth)) {
        mark(uint32_t(DrawAttribute::EnvColor));
    }
}

void RDP::popPrimColor() {
    if (popEntry(primColorDepth)) {
        mark(uint32_t(DrawAttribute::PrimColor));
    }
}

void RDP::popBlendColor() {
    if (popEntry(blendColorDepth)) {
        mark(uint32_t(DrawAttribute::BlendColor));
    }
}

void RDP::popFogColor() {
    if (popEntry(fogColorDepth)) {
        mark(uint32_t(DrawAttribute::FogColor));
    }
}

void RDP::popFillColor() {
    if (popEntry(fillColorDepth)) {
        mark(uint32_t(DrawAttribute::FillColor));
    }
}

void RDP::popScissor() {
    if (popEntry(scissorDepth)) {
        mark(uint32_t(DrawAttribute::Scissor));
    }
}

// Extended rendering.

void RDP::setRectUpscale(bool value) {
    // Bit 0 holds rect upscaling, bits 1 and 2 the filtering override, and bit 3 LOD scaling. For
    // example, setFilteringOverride(2) stores binary 10 in bits 1 and 2, which adds 4.
    extendedFlags = (extendedFlags & ~1u) | (value ? 1u : 0u);
    mark(uint32_t(DrawAttribute::ExtendedRender));
}

void RDP::setFilteringOverride(uint8_t value) {
    extendedFlags = (extendedFlags & ~6u) | (uint32_t(value & 3) << 1);
    mark(uint32_t(DrawAttribute::ExtendedRender));
}

void RDP::setScaleLOD(bool value) {
    extendedFlags = (extendedFlags & ~8u) | (value ? 8u : 0u);
    mark(uint32_t(DrawAttribute::ExtendedRender));
}

// The current draw call is finished before the pair ends, so its draws stay with the old images.
// The pair is ended with 3 when the colour image changed and with 4 when only the depth image did.
// A pair for the current images is then opened and both flags are cleared.
void RDP::checkImageChanges() {
    if (colorImageChanged == 0 && depthImageChanged == 0) {
        return;
    }
    state->finishDrawCall();
    state->endFramebufferPair(4u - colorImageChanged);
    state->currentWorkload().addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                                                depthImageAddress);
    colorImageChanged = 0;
    depthImageChanged = 0;
    mark(uint32_t(DrawAttribute::Framebuffer));
}

} // namespace Kova
