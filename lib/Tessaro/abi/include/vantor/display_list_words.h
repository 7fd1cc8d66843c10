#pragma once
// The display-list command words that the game's engine writes into N64 memory and the
// renderer reads back. Every command is two big-endian words (w0, w1); these are the w0
// values (or their fixed high bits) with the field layouts the game uses.
#include <cstdint>

namespace vantor::dl {

// Vertices and triangles.
inline constexpr uint32_t kLoadVertices = 0x01000000; // bits 12-19 count n, bits 0-7 (first + n) x 2; w1 address
inline constexpr uint32_t kTriangle = 0x05000000;     // three slots x 2 in bits 16-23, 8-15, 0-7; w1 = 0
inline constexpr uint32_t kTwoTriangles = 0x06000000; // w1 packs the second triangle the same way

// Texture, geometry mode, matrices.
inline constexpr uint32_t kTextureOn = 0xD7000802; // w1 = S scale << 16 | T scale
inline constexpr uint32_t kTextureOff = 0xD7000002;
inline constexpr uint32_t kPopModelView = 0xD8380002; // w1 = 64 x matrices popped
inline constexpr uint32_t kGeometryMode = 0xD9000000; // low 24 bits = mask kept, w1 = bits set
inline constexpr uint32_t kMatrix = 0xDA380000;       // | (parameters ^ 1): 1 push, 2 load, 4 projection
inline constexpr uint32_t kPushMultiplyModelView = 0xDA380000;
inline constexpr uint32_t kMultiplyModelView = 0xDA380001;
inline constexpr uint32_t kPushLoadModelView = 0xDA380002;
inline constexpr uint32_t kLoadModelView = 0xDA380003;
inline constexpr uint32_t kMultiplyProjection = 0xDA380005;
inline constexpr uint32_t kLoadProjection = 0xDA380007;

// Move words and move memory.
inline constexpr uint32_t kLightCount = 0xDB020000; // w1 = 24 x directional lights
inline constexpr uint32_t kSegment = 0xDB060000;    // | 4 x segment; w1 = base
inline constexpr uint32_t kFogFactors = 0xDB080000; // w1 = multiplier << 16 | offset
inline constexpr uint32_t kPerspNorm = 0xDB0E0000;  // w1 = the perspective normalisation halfword
inline constexpr uint32_t kViewport = 0xDC080008;   // w1 = address of a 16-byte viewport
inline constexpr uint32_t kLookAtX = 0xDC08000A;    // w1 = address of a light direction
inline constexpr uint32_t kLookAtY = 0xDC08030A;
inline constexpr uint32_t kLight1 = 0xDC08060A;
inline constexpr uint32_t kLight2 = 0xDC08090A;
inline constexpr uint32_t kLight3 = 0xDC080C0A; // the ambient colour with two directional lights

// Lists.
inline constexpr uint32_t kCallList = 0xDE000000; // w1 = address of the list
inline constexpr uint32_t kEndList = 0xDF000000;

// Rectangles and modes.
inline constexpr uint32_t kRectHalf1 = 0xE1000000;    // w1 = S << 16 | T
inline constexpr uint32_t kOtherModeLow = 0xE2000000; // | (32 - shift - length) << 8 | (length - 1)
inline constexpr uint32_t kOtherModeHigh = 0xE3000000;
inline constexpr uint32_t kTextureRect = 0xE4000000; // | lrx << 12 | lry; w1 = tile << 24 | ulx << 12 | uly
inline constexpr uint32_t kLoadSync = 0xE6000000;
inline constexpr uint32_t kPipeSync = 0xE7000000;
inline constexpr uint32_t kTileSync = 0xE8000000;
inline constexpr uint32_t kFullSync = 0xE9000000;
inline constexpr uint32_t kScissor = 0xED000000; // | ulx << 12 | uly; w1 = mode << 24 | lrx << 12 | lry
inline constexpr uint32_t kLoadPalette = 0xF0000000;
inline constexpr uint32_t kRectHalf2 = 0xF1000000; // w1 = dS/dx << 16 | dT/dy
inline constexpr uint32_t kTileSize = 0xF2000000;
inline constexpr uint32_t kLoadBlock = 0xF3000000;
inline constexpr uint32_t kLoadTile = 0xF4000000;
inline constexpr uint32_t kSetTile = 0xF5000000;
inline constexpr uint32_t kFillRect = 0xF6000000; // | lrx << 12 | lry; w1 = ulx << 12 | uly
inline constexpr uint32_t kFillColour = 0xF7000000;
inline constexpr uint32_t kFogColour = 0xF8000000;
inline constexpr uint32_t kPrimColour = 0xFA000000; // w1 = R << 24 | G << 16 | B << 8 | A
inline constexpr uint32_t kEnvColour = 0xFB000000;
inline constexpr uint32_t kCombiner = 0xFC000000;
inline constexpr uint32_t kTextureImage = 0xFD000000; // | format << 21 | size << 19 | (width - 1)
inline constexpr uint32_t kDepthImage = 0xFE000000;
inline constexpr uint32_t kColourImage16 = 0xFF100000; // | (width - 1)
inline constexpr uint32_t kColourImage32 = 0xFF180000;

// Matrix commands carry physical addresses.
constexpr uint32_t physical(uint32_t n64_address) {
    return n64_address - 0x80000000u;
}

} // namespace vantor::dl
