// The command sets: the RDP commands every microcode passes through, the F3D family, the
// F3DEX generation, the F3DEX2 generation and the two sprite command sets.
#include <kova/display_list.h>
#include <kova/gbi.h>
#include <kova/rsp.h>
#include <kova/s2dex.h>
#include <kova/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kova {

namespace {

using Cursor = const GBICommand*&;

// Reads a field of width bits starting at bit shift, through the command's bits0 accessor for
// word0 (b1 uses bits1 for word1).
uint32_t b0(const GBICommand* c, uint32_t shift, uint32_t width) {
    return c->bits0(shift, width);
}
uint32_t b1(const GBICommand* c, uint32_t shift, uint32_t width) {
    return c->bits1(shift, width);
}

// Shared RDP commands.

void rdpNoOp(State&, Cursor) {}

// The 12-bit width field is incremented by one before the call, so a stored 319 passes 320. word1
// is passed as the address unchanged.
void rdpSetColorImage(State& state, Cursor c) {
    state.rdp->setColorImage(uint8_t(b0(c, 21, 3)), uint8_t(b0(c, 19, 2)), uint16_t(b0(c, 0, 12) + 1), c->word1);
}
void rdpSetDepthImage(State& state, Cursor c) {
    state.rdp->setDepthImage(c->word1);
}
void rdpSetTextureImage(State& state, Cursor c) {
    state.rdp->setTextureImage(uint8_t(b0(c, 21, 3)), uint8_t(b0(c, 19, 2)), uint16_t(b0(c, 0, 12) + 1), c->word1);
}
void rdpSetCombine(State& state, Cursor c) {
    // word1 forms the upper 32 bits of the combine value and word0 the lower.
    state.rdp->setCombine((uint64_t(c->word1) << 32) | c->word0);
}
void rdpSetEnvColor(State& state, Cursor c) {
    state.rdp->setEnvColor(c->word1);
}
void rdpSetPrimColor(State& state, Cursor c) {
    // Two fields of word0, 8 bits at bit 0 and 5 bits at bit 8, go with the word1 color.
    state.rdp->setPrimColor(uint8_t(b0(c, 0, 8)), uint8_t(b0(c, 8, 5)), c->word1);
}
void rdpSetBlendColor(State& state, Cursor c) {
    state.rdp->setBlendColor(c->word1);
}
void rdpSetFogColor(State& state, Cursor c) {
    state.rdp->setFogColor(c->word1);
}
void rdpSetFillColor(State& state, Cursor c) {
    state.rdp->setFillColor(c->word1);
}
// The first two coordinates come from word1 and the last two from word0.
void rdpFillRect(State& state, Cursor c) {
    state.rdp->fillRect(int32_t(b1(c, 12, 12)), int32_t(b1(c, 0, 12)), int32_t(b0(c, 12, 12)), int32_t(b0(c, 0, 12)));
}
void rdpSetTile(State& state, Cursor c) {
    state.rdp->setTile(uint8_t(b1(c, 24, 3)), uint8_t(b0(c, 21, 3)), uint8_t(b0(c, 19, 2)), uint16_t(b0(c, 9, 9)),
                       uint16_t(b0(c, 0, 9)), uint8_t(b1(c, 20, 4)), uint8_t(b1(c, 18, 2)), uint8_t(b1(c, 8, 2)),
                       uint8_t(b1(c, 14, 4)), uint8_t(b1(c, 4, 4)), uint8_t(b1(c, 10, 4)), uint8_t(b1(c, 0, 4)));
}

// Load tile, load block, set tile size and load TLUT share one layout. The tile is bits 24 to 26
// of word1, the first coordinate pair is in word0 and the second in word1.
struct TileCoordinates {
    uint8_t tile;
    uint16_t uls, ult, lrs, lrt;
};
TileCoordinates tileCoordinates(const GBICommand* c) {
    return {uint8_t(b1(c, 24, 3)), uint16_t(b0(c, 12, 12)), uint16_t(b0(c, 0, 12)), uint16_t(b1(c, 12, 12)),
            uint16_t(b1(c, 0, 12))};
}
void rdpLoadTile(State& state, Cursor c) {
    const TileCoordinates t = tileCoordinates(c);
    state.rdp->loadTile(t.tile, t.uls, t.ult, t.lrs, t.lrt);
}
void rdpLoadBlock(State& state, Cursor c) {
    const TileCoordinates t = tileCoordinates(c);
    state.rdp->loadBlock(t.tile, t.uls, t.ult, t.lrs, t.lrt);
}
void rdpSetTileSize(State& state, Cursor c) {
    const TileCoordinates t = tileCoordinates(c);
    state.rdp->setTileSize(t.tile, t.uls, t.ult, t.lrs, t.lrt);
}
void rdpLoadTLUT(State& state, Cursor c) {
    const TileCoordinates t = tileCoordinates(c);
    state.rdp->loadTLUT(t.tile, t.uls, t.ult, t.lrs, t.lrt);
}
void rdpSetOtherMode(State& state, Cursor c) {
    state.rdp->setOtherMode(b0(c, 0, 24), c->word1);
}
void rdpSetPrimDepth(State& state, Cursor c) {
    state.rdp->setPrimDepth(uint16_t(b1(c, 16, 16)), uint16_t(b1(c, 0, 16)));
}
void rdpSetScissor(State& state, Cursor c) {
    // A 2-bit mode at word1 bits 24 and 25 comes before the four 12-bit coordinates.
    state.rdp->setScissor(uint8_t(b1(c, 24, 2)), int32_t(b0(c, 12, 12)), int32_t(b0(c, 0, 12)), int32_t(b1(c, 12, 12)),
                          int32_t(b1(c, 0, 12)));
}
void rdpSetConvert(State& state, Cursor c) {
    // The third 9-bit value spans both words. It takes 4 bits from word0 and 5 from the top of
    // word1, so 0xA and 0x1F combine to 0x15F.
    state.rdp->setConvert(int32_t(b0(c, 13, 9)), int32_t(b0(c, 4, 9)), int32_t((b0(c, 0, 4) << 5) | b1(c, 27, 5)),
                          int32_t(b1(c, 18, 9)), int32_t(b1(c, 9, 9)), int32_t(b1(c, 0, 9)));
}
void rdpSetKeyR(State& state, Cursor c) {
    state.rdp->setKeyR(b1(c, 8, 8), b1(c, 0, 8), b1(c, 16, 12));
}
void rdpSetKeyGB(State& state, Cursor c) {
    state.rdp->setKeyGB(b1(c, 24, 8), b1(c, 16, 8), b0(c, 12, 12), b1(c, 8, 8), b1(c, 0, 8), b0(c, 0, 12));
}
// A full sync flushes state before the interrupt is raised.
void rdpFullSync(State& state, Cursor) {
    state.fullSync();
    state.dpInterrupt();
}

// Shared by both command forms. Raw commands keep s and t in word0 of the second command, while
// half-command form keeps them in word1. The steps always come from deltas->word1.
void texRectFrom(State& state, const GBICommand* c, const GBICommand* st, const GBICommand* deltas, bool raw,
                 bool flip) {
    const uint32_t stWord = raw ? st->word0 : st->word1;
    state.rdp->texRect(int32_t(b1(c, 12, 12)), int32_t(b1(c, 0, 12)), int32_t(b0(c, 12, 12)), int32_t(b0(c, 0, 12)),
                       uint8_t(b1(c, 24, 3)), int16_t(stWord >> 16), int16_t(stWord & 0xFFFF),
                       int16_t(deltas->word1 >> 16), int16_t(deltas->word1 & 0xFFFF), flip);
}
// In a display list the rectangle's coordinates and steps lie in the two commands that
// follow (normally the half-commands); the walk resumes after them.
template <bool Flip> void rspTexRect(State& state, Cursor c) {
    const GBICommand* command = c;
    // The cursor is moved onto the last consumed half-command, so those two commands are not
    // dispatched again.
    texRectFrom(state, command, command + 1, command + 2, false, Flip);
    c = command + 2;
}
template <bool Flip> void rawTexRect(State& state, Cursor c) {
    // A raw rectangle uses both words of the following command: word0 for s and t, word1 for the
    // steps.
    texRectFrom(state, c, c + 1, c + 1, true, Flip);
}

// A raw RDP triangle: the edge walker's coefficients turned back into three vertices.
int32_t fixedPair(const uint32_t* words, uint32_t intWord, uint32_t fracWord, bool high) {
    // Joins a 16-bit integer half and a 16-bit fraction half into 16.16. Integer 0x0003 with
    // fraction 0x8000 gives 0x00038000, which is 3.5.
    const uint32_t integer = high ? words[intWord] >> 16 : words[intWord] & 0xFFFF;
    const uint32_t fraction = high ? words[fracWord] >> 16 : words[fracWord] & 0xFFFF;
    return int32_t((integer << 16) | fraction);
}

void rawTriangle(State& state, Cursor c) {
    RDP& rdp = *state.rdp;
    const uint32_t* words = &c->word0;
    // Opcodes 0x08 to 0x0F encode three flags in their low bits: 4 adds a shade block, 2 a texture
    // block, 1 a depth block.
    const uint32_t opcode = c->opcode() & 0x3F;
    const bool shade = (opcode & 4) != 0;
    const bool texture = (opcode & 2) != 0;
    const bool depth = (opcode & 1) != 0;
    // Y coordinates are stored in quarter pixels and X values and slopes in 16.16, so these scales
    // convert both to pixels.
    const double quarter = 0.25;
    const double unit = 1.0 / 65536.0;
    const double yl = double(int16_t(words[0] & 0xFFFF)) * quarter;
    const double ym = double(int16_t(words[1] >> 16)) * quarter;
    const double yh = double(int16_t(words[1] & 0xFFFF)) * quarter;
    const double xl = double(int32_t(words[2])) * unit;
    const double xh = double(int32_t(words[4])) * unit;
    const double dxhdy = double(int32_t(words[5])) * unit;
    // Attribute steps are measured from the scanline holding yh, rounded down.
    const double y0 = std::floor(yh);
    const auto majorX = [&](double y) { return xh + dxhdy * (y - y0); };
    // Vertices 0 and 1 lie on the major edge at yh and yl. Vertex 2 sits at ym with x xl. Example:
    // yh 10, ym 15, xh 5 and slope 0.5 give majorX(15) = 7.5, so xl 12 makes dxs[2] 4.5.
    const double ys[3] = {yh, yl, ym};
    const double xs[3] = {majorX(yh), majorX(yl), xl};
    const double dys[3] = {yh - y0, yl - y0, ym - y0};
    const double dxs[3] = {0.0, 0.0, xl - majorX(ym)};

    // Eight edge words come first. The 16-word shade, texture and depth blocks follow only when
    // their flag is set, so each block's start depends on the ones before it.
    const uint32_t* shadeWords = words + 8;
    const uint32_t* textureWords = shadeWords + (shade ? 16 : 0);
    const uint32_t* depthWords = textureWords + (texture ? 16 : 0);
    // Attribute k (0..3) of a 16-word coefficient block at vertex v, in raw 16.16 units.
    const auto attribute = [&](const uint32_t* block, uint32_t k, uint32_t v) {
        // Even k uses the upper half of word k / 2 and odd k the lower half. Integer and fraction
        // halves sit 4 words apart, x steps 2 words in, and edge steps 8 words in.
        const uint32_t word = k / 2;
        const bool high = (k & 1) == 0;
        const double base = fixedPair(block, word, word + 4, high);
        const double dadx = fixedPair(block, word + 2, word + 6, high);
        const double dade = fixedPair(block, word + 8, word + 12, high);
        return base + dade * dys[v] + dadx * dxs[v];
    };

    // The arrays are rebuilt on every call: three vertices of four floats for position and color,
    // and two floats for texture coordinates.
    rdp.rawTrianglePositions.assign(12, 0.0f);
    rdp.rawTriangleColors.assign(12, 0.0f);
    rdp.rawTriangleTexcoords.assign(6, 0.0f);
    // Bit 19 of the high other-mode word chooses perspective division of the texture coordinates.
    const bool perspective = (rdp.otherModeH & (1u << 19)) != 0;
    for (uint32_t v = 0; v < 3; v++) {
        float* position = &rdp.rawTrianglePositions[v * 4];
        position[0] = float(xs[v]);
        position[1] = float(ys[v]);
        position[3] = 1.0f;
        if (shade) {
            for (uint32_t k = 0; k < 4; k++) {
                // Shade values are 16.16 colors on a 0 to 255 scale and are brought to 0 to 1.
                rdp.rawTriangleColors[v * 4 + k] = float(attribute(shadeWords, k, v) * unit / 255.0);
            }
        }
        if (texture) {
            const double s = attribute(textureWords, 0, v) * unit;
            const double t = attribute(textureWords, 1, v) * unit;
            const double w = attribute(textureWords, 2, v) * unit;
            if (perspective && w != 0.0) {
                position[3] = float(65536000.0 / w);
                rdp.rawTriangleTexcoords[v * 2] = float(s / w * 1024.0);
                rdp.rawTriangleTexcoords[v * 2 + 1] = float(t / w * 1024.0);
            } else {
                // Without perspective s is divided by 16, so an s of 32 gives 2.
                rdp.rawTriangleTexcoords[v * 2] = float(s * 1024.0 / 16384.0);
                rdp.rawTriangleTexcoords[v * 2 + 1] = float(t * 1024.0 / 16384.0);
            }
        }
        if (depth) {
            // Depth words hold the base at 0, the x step at 1 and the edge step at 2, and the
            // result is scaled by 2^31.
            const double z = double(int32_t(depthWords[0])) + double(int32_t(depthWords[2])) * dys[v] +
                             double(int32_t(depthWords[1])) * dxs[v];
            position[2] = float(z / 2147483648.0);
        }
    }
    // One triangle is drawn with two 3-bit fields of word0, bits 16 and 19, as its last arguments.
    rdp.drawTriangle(1, rdp.rawTrianglePositions.data(), rdp.rawTriangleTexcoords.data(), rdp.rawTriangleColors.data(),
                     uint8_t(b0(c, 16, 3)), uint8_t(b0(c, 19, 3)));
}

// Command sets: handlers the F3D family and the F3DEX generations share.

void halfCommand1(State& state, Cursor c) {
    // The word is kept in state for later commands: microcode loads and branches read rdpHalf1.
    state.rdpHalf1 = c->word1;
}
void halfCommand2(State& state, Cursor c) {
    state.rdpHalf2 = c->word1;
}
void rspNoOp(State&, Cursor) {}

void rspSetColorImage(State& state, Cursor c) {
    state.rsp->setColorImage(uint8_t(b0(c, 21, 3)), uint8_t(b0(c, 19, 2)), uint16_t(b0(c, 0, 12) + 1), c->word1);
}
void rspSetDepthImage(State& state, Cursor c) {
    state.rsp->setDepthImage(c->word1);
}
void rspSetTextureImage(State& state, Cursor c) {
    // The texture address goes through the RSP's address translation before reaching the RDP,
    // unlike the raw handler.
    state.rdp->setTextureImage(uint8_t(b0(c, 21, 3)), uint8_t(b0(c, 19, 2)), uint16_t(b0(c, 0, 12) + 1),
                               state.rsp->translateImageAddress(c->word1));
}

void f3dMatrix(State& state, Cursor c) {
    state.rsp->setMatrix(c->word1, uint8_t(b0(c, 16, 8)));
}
// The index byte picks the target. Even values 0x86 to 0x94 map to lights 0 to 7, so 0x8A is light
// 2. 0x9E also skips the next three commands.
void f3dMoveMemory(State& state, Cursor c) {
    const uint32_t index = b0(c, 16, 8);
    RSP& rsp = *state.rsp;
    if (index == 0x80) {
        rsp.setViewport(c->word1);
    } else if (index == 0x82) {
        rsp.setLookAt(1, c->word1);
    } else if (index == 0x84) {
        rsp.setLookAt(0, c->word1);
    } else if (index >= 0x86 && index <= 0x94 && (index & 1) == 0) {
        rsp.setLight((index - 0x86) / 2, c->word1);
    } else if (index == 0x9E) {
        rsp.forceMatrix(c->word1);
        c += 3;
    }
}
void f3dVertex(State& state, Cursor c) {
    // The count is bits 20 to 23 plus one, and the first slot is bits 16 to 19.
    state.rsp->setVertex(c->word1, b0(c, 20, 4) + 1, b0(c, 16, 4));
}
void f3dQuad(State& state, Cursor c) {
    // Vertex indices are stored times 10, so 20 means vertex 2. A quad is drawn as triangles a, b,
    // c and a, c, d.
    const uint32_t a = b1(c, 24, 8) / 10, b = b1(c, 16, 8) / 10, cc = b1(c, 8, 8) / 10, d = b1(c, 0, 8) / 10;
    state.rsp->drawTriangle(a, b, cc);
    state.rsp->drawTriangle(a, cc, d);
}
void f3dClearGeometryMode(State& state, Cursor c) {
    state.rsp->clearGeometryMode(c->word1);
}
void f3dSetGeometryMode(State& state, Cursor c) {
    state.rsp->setGeometryMode(c->word1);
}
void f3dOtherModeL(State& state, Cursor c) {
    state.rsp->setOtherModeL(b0(c, 0, 8), b0(c, 8, 8), c->word1);
}
void f3dOtherModeH(State& state, Cursor c) {
    state.rsp->setOtherModeH(b0(c, 0, 8), b0(c, 8, 8), c->word1);
}
void f3dTexture(State& state, Cursor c) {
    state.rsp->setTexture(uint8_t(b0(c, 8, 3)), uint8_t(b0(c, 11, 3)), uint8_t(b0(c, 0, 8)), uint16_t(b1(c, 16, 16)),
                          uint16_t(b1(c, 0, 16)));
}
void f3dMoveWord(State& state, Cursor c) {
    const uint32_t index = b0(c, 0, 8);
    const uint32_t offset = b0(c, 8, 16);
    RSP& rsp = *state.rsp;
    switch (index) {
    // Truncating to 8 bits drops the high bits, so 0x80000060 gives 3 - 1 = 2.
    case 2: rsp.setLightCount(uint8_t((c->word1 >> 5) - 1)); break;
    // Offsets 4, 12, 20 and so on select clip ratios 0, 1, 2.
    case 4: rsp.setClipRatio((offset - 4) >> 3, int16_t(c->word1 & 0xFFFF)); break;
    case 6: rsp.setSegment(b0(c, 10, 4), c->word1); break;
    case 8: rsp.setFog(int16_t(b1(c, 16, 16)), int16_t(b1(c, 0, 16))); break;
    case 10: rsp.setLightColor(offset >> 5, c->word1); break;
    // The offset packs vertex and field: 84 is vertex 2, field 4.
    case 12: rsp.modifyVertex(uint16_t(offset / 40), uint16_t(offset % 40), c->word1); break;
    default: break;
    }
}
void f3dPopMatrix(State& state, Cursor c) {
    // Only a word1 of zero pops, and it pops one matrix.
    if (c->word1 == 0) {
        state.rsp->popMatrix(1);
    }
}
void f3dTriangle(State& state, Cursor c) {
    state.rsp->drawTriangle(b1(c, 16, 8) / 10, b1(c, 8, 8) / 10, b1(c, 0, 8) / 10);
}
void f3dTaskStart(State& state) {
    state.rsp->setLookAtVectors({0, 1, 0}, {1, 0, 0});
    state.rsp->setFog(256, 0);
}

// Each pass draws one triangle from the low two nibbles of word1 and the low nibble of word0, then
// shifts. The loop ends once no set bits remain in word1. For word1 0x321 with word0 ending in 4,
// it draws triangle 1, 2, 4.
void tri4(State& state, Cursor c) {
    uint32_t a = c->word1;
    uint32_t b = c->word0;
    while (a != 0) {
        state.rsp->drawTriangle(a & 0xF, (a >> 4) & 0xF, b & 0xF);
        a >>= 8;
        b >>= 4;
    }
}
void tri4VertexColors(State& state, Cursor c) {
    state.rsp->setVertexColorIndexed(c->word1, b0(c, 20, 4) + 1, b0(c, 16, 4));
}
void tri4ColorBase(State& state, Cursor c) {
    state.rsp->setVertexColorBase(c->word1);
}
void stride5Vertex(State& state, Cursor c) {
    // The count is bits 9 to 15. The start is stored times 5.
    state.rsp->setVertex(c->word1, b0(c, 9, 7), b0(c, 16, 8) / 5);
}
void stride5Triangle(State& state, Cursor c) {
    state.rsp->drawTriangle(b1(c, 16, 8) / 5, b1(c, 8, 8) / 5, b1(c, 0, 8) / 5);
}
void stride5TwoTriangles(State& state, Cursor c) {
    state.rsp->drawTriangle(b0(c, 16, 8) / 5, b0(c, 8, 8) / 5, b0(c, 0, 8) / 5);
    state.rsp->drawTriangle(b1(c, 16, 8) / 5, b1(c, 8, 8) / 5, b1(c, 0, 8) / 5);
}
void stride5Quad(State& state, Cursor c) {
    const uint32_t a = b1(c, 24, 8) / 5, b = b1(c, 16, 8) / 5, cc = b1(c, 8, 8) / 5, d = b1(c, 0, 8) / 5;
    state.rsp->drawTriangle(a, b, cc);
    state.rsp->drawTriangle(a, cc, d);
}

// F3DEX generation.

void microcodeLoad(State& state, Cursor c) {
    // The pending draw is finished before the microcode changes. rdpHalf1 from the preceding
    // half-command is passed along with word1.
    state.finishDrawCall();
    DisplayListInterpreter* interpreter = state.getInterpreter();
    if (interpreter != nullptr) {
        interpreter->loadUcodeGBI(c->word1, state.rdpHalf1, false);
    }
}
void f3dexVertex(State& state, Cursor c) {
    // The count is bits 10 to 15 and the first slot is bits 17 to 23.
    state.rsp->setVertex(c->word1, b0(c, 10, 6), b0(c, 17, 7));
}
void f3dexBranchZ(State& state, Cursor c) {
    // Target from rdpHalf1, vertex from bits 1 to 11, depth from word1. The cursor is passed by
    // reference so the branch can redirect the walk.
    state.rsp->branchZ(state.rdpHalf1, uint16_t(b0(c, 1, 11)), c->word1, c);
}
void f3dexTwoTriangles(State& state, Cursor c) {
    state.rsp->drawTriangle(b0(c, 17, 7), b0(c, 9, 7), b0(c, 1, 7));
    state.rsp->drawTriangle(b1(c, 17, 7), b1(c, 9, 7), b1(c, 1, 7));
}
void f3dexModifyVertex(State& state, Cursor c) {
    // Bits 1 to 15 hold the vertex and bits 16 to 23 the field.
    state.rsp->modifyVertex(uint16_t(b0(c, 1, 15)), uint16_t(b0(c, 16, 8)), c->word1);
}
void f3dexQuad(State& state, Cursor c) {
    const uint32_t a = b1(c, 25, 7), b = b1(c, 17, 7), cc = b1(c, 9, 7), d = b1(c, 1, 7);
    state.rsp->drawTriangle(a, b, cc);
    state.rsp->drawTriangle(a, cc, d);
}
void f3dexTriangle(State& state, Cursor c) {
    state.rsp->drawTriangle(b1(c, 17, 7), b1(c, 9, 7), b1(c, 1, 7));
}

// F3DEX2 generation.

void f3dex2Vertex(State& state, Cursor c) {
    const uint32_t count = b0(c, 12, 8);
    const uint32_t end = b0(c, 1, 7);
    // The end slot is bits 1 to 7, so the start is end minus count. Count 8 and end 16 load slots
    // 8 to 15.
    state.rsp->setVertex(c->word1, count, end - count);
}
void f3dex2BranchW(State& state, Cursor c) {
    state.rsp->branchW(state.rdpHalf1, uint16_t(b0(c, 1, 7)), c->word1, c);
}
void f3dex2Triangle(State& state, Cursor c) {
    state.rsp->drawTriangle(b0(c, 17, 7), b0(c, 9, 7), b0(c, 1, 7));
}
void f3dex2Special1(State& state, Cursor c) {
    const GBI* gbi = state.currentGBI();
    // Only sub-command 1, and only for a microcode whose fourth flag is non-zero, recomputes the
    // combined matrix.
    if (b0(c, 0, 8) == 1 && gbi != nullptr && gbi->flags[3] != 0) {
        state.rsp->computeModelViewProj();
    }
}
void f3dex2Texture(State& state, Cursor c) {
    state.rsp->setTexture(uint8_t(b0(c, 8, 3)), uint8_t(b0(c, 11, 3)), uint8_t(b0(c, 1, 7)), uint16_t(b1(c, 16, 16)),
                          uint16_t(b1(c, 0, 16)));
}
void f3dex2PopMatrix(State& state, Cursor c) {
    // The pop count is word1 in 64-byte units, so 128 pops 2.
    state.rsp->popMatrix(c->word1 >> 6);
}
void f3dex2GeometryMode(State& state, Cursor c) {
    state.rsp->modifyGeometryMode(b0(c, 0, 24), c->word1);
}
void f3dex2Matrix(State& state, Cursor c) {
    const GBI* gbi = state.currentGBI();
    // The parameter byte is XORed with the microcode's push constant, default 1, which inverts
    // that bit. A parameter of 0 with push 1 passes 1.
    uint32_t push = 0x1;
    if (gbi != nullptr) {
        const auto found = gbi->constants.find(GBIConstant::MatrixPush);
        push = found != gbi->constants.end() ? found->second : push;
    }
    state.rsp->setMatrix(c->word1, uint8_t(b0(c, 0, 8) ^ push));
}
void f3dex2MoveWord(State& state, Cursor c) {
    const uint32_t index = b0(c, 16, 8);
    const uint32_t offset = b0(c, 0, 16);
    RSP& rsp = *state.rsp;
    switch (index) {
    case 0: rsp.insertMatrix(uint16_t(offset), c->word1); break;
    // Light count from word1 in 24-byte steps: 72 gives 3.
    case 2: rsp.setLightCount(uint8_t(c->word1 / 24)); break;
    case 4: rsp.setClipRatio((offset - 4) >> 3, int16_t(c->word1 & 0xFFFF)); break;
    case 6: rsp.setSegment(b0(c, 2, 4), c->word1); break;
    case 8: rsp.setFog(int16_t(b1(c, 16, 16)), int16_t(b1(c, 0, 16))); break;
    case 10: rsp.setLightColor(offset / 24, c->word1); break;
    // Passes true exactly when word1 is zero.
    case 12: rsp.setModelViewProjChanged(c->word1 == 0); break;
    default: break;
    }
}
void f3dex2MoveMemory(State& state, Cursor c) {
    const uint32_t index = b0(c, 0, 8);
    RSP& rsp = *state.rsp;
    if (index == 14) {
        rsp.forceMatrix(c->word1);
    } else if (index == 10) {
        const uint32_t o = b0(c, 8, 8);
        // o 0 is look-at 0 and o 3 is look-at 1. o 6 gives k 2 and is light 0. o 24 gives k 8 and
        // is light 6.
        const uint32_t k = (o & 0x1F) / 3;
        if (((o >> 1) & 0xF) < 3) {
            rsp.setLookAt(k, c->word1);
        } else {
            rsp.setLight(k - 2, c->word1);
        }
    } else if (index == 8) {
        rsp.setViewport(c->word1);
    }
}
void f3dex2OtherModeL(State& state, Cursor c) {
    const int32_t a = int32_t(b0(c, 0, 8));
    const int32_t b = int32_t(b0(c, 8, 8));
    // The two bytes are converted to F3D's length and shift order: length a + 1, shift 31 - a - b,
    // clamped at 0. For a 0 and b 19 that is length 1, shift 12.
    state.rsp->setOtherModeL(uint32_t(a + 1), uint32_t(std::max(31 - a - b, 0)), c->word1);
}
void f3dex2OtherModeH(State& state, Cursor c) {
    const int32_t a = int32_t(b0(c, 0, 8));
    const int32_t b = int32_t(b0(c, 8, 8));
    state.rsp->setOtherModeH(uint32_t(a + 1), uint32_t(std::max(31 - a - b, 0)), c->word1);
}
void f3dex2OtherMode(State& state, Cursor c) {
    state.rsp->setOtherMode(b0(c, 0, 24), c->word1);
}
void f3dex2Hook(State& state) {
    state.rsp->setClipRatios(2);
}

// Sprite command sets.

void objectTextureLoad(State& state, Cursor c) {
    loadObjectTexture(state, c->word0, c->word1);
}
void backgroundCopy(State& state, Cursor c) {
    drawBackgroundCopy(state, c->word1);
}
void backgroundScaled(State& state, Cursor c) {
    drawBackgroundScaled(state, c->word1);
}
void objectRenderMode(State& state, Cursor c) {
    state.rsp->setObjRenderMode(c->word1);
}
// A texture rectangle only when its half-commands follow.
template <uint32_t HalfCommand1> void spriteTexRect(State& state, Cursor c) {
    // When the next command is not the expected half-command, the rectangle is ignored and the
    // cursor is not moved.
    if ((c + 1)->opcode() == HalfCommand1) {
        rspTexRect<false>(state, c);
    }
}
void s2dexMoveWord(State& state, Cursor c) {
    // Index 8, which f3dMoveWord routes to fog, is dropped. All other indices go through the F3D
    // handler.
    if (b0(c, 0, 8) != 8) {
        f3dMoveWord(state, c);
    }
}
void s2dex2MoveWord(State& state, Cursor c) {
    if (b0(c, 16, 8) != 8) {
        f3dex2MoveWord(state, c);
    }
}
void s2dexTaskStart(State& state) {
    state.rsp->setObjRenderMode(0);
}
void s2dex2Hook(State& state) {
    RSP& rsp = *state.rsp;
    rsp.setObjRenderMode(0);
    // Besides the render mode, the object buffer and status arrays are zeroed.
    std::memset(rsp.objBuffer, 0, sizeof(rsp.objBuffer));
    std::memset(rsp.objStatus, 0, sizeof(rsp.objStatus));
}

} // namespace

// In RSP mode the table is indexed by the full opcode byte. Otherwise only the low 6 bits are
// used, so 0xFF lands at 0x3F. Slot 0 is set directly in both modes.
void GBI::setRDPHandlers(bool rspMode) {
    const auto set = [&](uint32_t opcode, GBICommandHandler handler) {
        opTable[rspMode ? opcode : (opcode & 0x3F)] = handler;
    };
    opTable[0x00] = &rdpNoOp;
    set(0xFF, &rdpSetColorImage);
    set(0xFE, &rdpSetDepthImage);
    set(0xFD, &rdpSetTextureImage);
    set(0xFC, &rdpSetCombine);
    set(0xFB, &rdpSetEnvColor);
    set(0xFA, &rdpSetPrimColor);
    set(0xF9, &rdpSetBlendColor);
    set(0xF8, &rdpSetFogColor);
    set(0xF7, &rdpSetFillColor);
    set(0xF6, &rdpFillRect);
    set(0xF5, &rdpSetTile);
    set(0xF4, &rdpLoadTile);
    set(0xF3, &rdpLoadBlock);
    set(0xF2, &rdpSetTileSize);
    set(0xF0, &rdpLoadTLUT);
    set(0xEF, &rdpSetOtherMode);
    set(0xEE, &rdpSetPrimDepth);
    set(0xED, &rdpSetScissor);
    set(0xEC, &rdpSetConvert);
    set(0xEB, &rdpSetKeyR);
    set(0xEA, &rdpSetKeyGB);
    set(0xE9, &rdpFullSync);
    set(0xE8, &rdpNoOp);
    set(0xE7, &rdpNoOp);
    set(0xE6, &rdpNoOp);
    // RSP mode reads rectangle data from the half-commands that follow. Raw mode reads the second
    // word pair and also gets triangle opcodes 0x08 to 0x0F.
    if (rspMode) {
        set(0xE5, &rspTexRect<true>);
        set(0xE4, &rspTexRect<false>);
    } else {
        set(0xE5, &rawTexRect<true>);
        set(0xE4, &rawTexRect<false>);
        for (uint32_t opcode = 0x08; opcode <= 0x0F; opcode++) {
            opTable[opcode] = &rawTriangle;
        }
    }
}

// The base table for the F3D family. Each variant and F3DEX call this first and then overwrite
// slots, so its entries survive wherever they are not overwritten.
void setupF3D(GBI& gbi) {
    auto& t = gbi.opTable;
    t[0x00] = &handleMarkerNoOp;
    t[0x01] = &f3dMatrix;
    t[0x03] = &f3dMoveMemory;
    t[0x04] = &f3dVertex;
    t[0x06] = &runDisplayListCall;
    t[0x09] = &rspNoOp;
    t[0xB3] = &halfCommand2;
    t[0xB4] = &halfCommand1;
    t[0xB5] = &f3dQuad;
    t[0xB6] = &f3dClearGeometryMode;
    t[0xB7] = &f3dSetGeometryMode;
    t[0xB8] = &runEndDisplayList;
    t[0xB9] = &f3dOtherModeL;
    t[0xBA] = &f3dOtherModeH;
    t[0xBB] = &f3dTexture;
    t[0xBC] = &f3dMoveWord;
    t[0xBD] = &f3dPopMatrix;
    t[0xBE] = &rspNoOp;
    t[0xBF] = &f3dTriangle;
    t[0xC0] = &rspNoOp;
    t[0xFD] = &rspSetTextureImage;
    t[0xFE] = &rspSetDepthImage;
    t[0xFF] = &rspSetColorImage;
    gbi.taskStartHook = &f3dTaskStart;
    gbi.ucodeLoadHook = nullptr;
}

void setupF3DVariant(GBI& gbi, GBIFamily family) {
    setupF3D(gbi);
    auto& t = gbi.opTable;
    switch (family) {
    case GBIFamily::F3DTri4:
        t[0xB1] = &tri4;
        // In this variant opcode 0xBD runs f3dMoveWord instead of popping the matrix.
        t[0xBD] = &f3dMoveWord;
        break;
    case GBIFamily::F3DTri4Colors:
        t[0x04] = &tri4VertexColors;
        t[0x07] = &tri4ColorBase;
        t[0xB1] = &tri4;
        break;
    case GBIFamily::F3DStride5:
        // The half-commands move down one opcode: 0xB4 is cleared and 0xB2 and 0xB3 take their
        // place.
        t[0xB4] = nullptr;
        t[0xB3] = &halfCommand1;
        t[0xB2] = &halfCommand2;
        t[0x04] = &stride5Vertex;
        t[0xBF] = &stride5Triangle;
        t[0xB1] = &stride5TwoTriangles;
        t[0xB5] = &stride5Quad;
        break;
    default: break;
    }
}

// Builds on F3D and replaces the vertex and triangle slots. The same defaults run on task start
// and on each microcode load.
void setupF3DEX(GBI& gbi) {
    setupF3D(gbi);
    auto& t = gbi.opTable;
    t[0x04] = &f3dexVertex;
    t[0xAF] = &microcodeLoad;
    t[0xB0] = &f3dexBranchZ;
    t[0xB1] = &f3dexTwoTriangles;
    t[0xB2] = &f3dexModifyVertex;
    t[0xB5] = &f3dexQuad;
    t[0xBF] = &f3dexTriangle;
    gbi.taskStartHook = &f3dTaskStart;
    gbi.ucodeLoadHook = &f3dTaskStart;
}

void setupF3DEX2(GBI& gbi, GBIFamily family) {
    auto& t = gbi.opTable;
    t[0x00] = &rdpNoOp;
    t[0x01] = &f3dex2Vertex;
    t[0x02] = &f3dexModifyVertex;
    t[0x03] = &rspNoOp;
    // Only F3DZEX2 maps 0x04 to branchW, and every other family in this generation uses branchZ.
    t[0x04] = family == GBIFamily::F3DZEX2 ? &f3dex2BranchW : &f3dexBranchZ;
    t[0x05] = &f3dex2Triangle;
    t[0x06] = &f3dexTwoTriangles;
    // Opcodes 0x06 and 0x07 both draw two triangles.
    t[0x07] = &f3dexTwoTriangles;
    t[0x08] = &rspNoOp;
    t[0xD5] = &f3dex2Special1;
    t[0xD6] = &rspNoOp;
    t[0xD7] = &f3dex2Texture;
    t[0xD8] = &f3dex2PopMatrix;
    t[0xD9] = &f3dex2GeometryMode;
    t[0xDA] = &f3dex2Matrix;
    t[0xDB] = &f3dex2MoveWord;
    t[0xDC] = &f3dex2MoveMemory;
    t[0xDD] = &microcodeLoad;
    t[0xDE] = &runDisplayListCall;
    t[0xDF] = &runEndDisplayList;
    t[0xE0] = &handleMarkerNoOp;
    t[0xE1] = &halfCommand1;
    t[0xE2] = &f3dex2OtherModeL;
    t[0xE3] = &f3dex2OtherModeH;
    t[0xEF] = &f3dex2OtherMode;
    t[0xF1] = &halfCommand2;
    t[0xFD] = &rspSetTextureImage;
    t[0xFE] = &rspSetDepthImage;
    t[0xFF] = &rspSetColorImage;
    gbi.taskStartHook = &f3dex2Hook;
    gbi.ucodeLoadHook = &f3dex2Hook;
}

void setupS2DEX(GBI& gbi) {
    auto& t = gbi.opTable;
    t[0x00] = &handleMarkerNoOp;
    t[0x01] = &backgroundScaled;
    t[0x02] = &backgroundCopy;
    t[0x06] = &runDisplayListCall;
    t[0xAF] = &microcodeLoad;
    t[0xB1] = &objectRenderMode;
    t[0xB3] = &halfCommand2;
    t[0xB4] = &halfCommand1;
    t[0xB8] = &runEndDisplayList;
    t[0xB9] = &f3dOtherModeL;
    t[0xBA] = &f3dOtherModeH;
    t[0xBC] = &s2dexMoveWord;
    // Four opcodes, 0xC1 to 0xC4, all pass both words to the object-texture loader.
    for (uint32_t opcode = 0xC1; opcode <= 0xC4; opcode++) {
        t[opcode] = &objectTextureLoad;
    }
    // Rectangles here require the 0xB4 half-command to follow, while S2DEX2 checks for 0xE1.
    t[0xE4] = &spriteTexRect<0xB4>;
    t[0xFD] = &rspSetTextureImage;
    t[0xFE] = &rspSetDepthImage;
    t[0xFF] = &rspSetColorImage;
    gbi.taskStartHook = &s2dexTaskStart;
    gbi.ucodeLoadHook = nullptr;
}

void setupS2DEX2(GBI& gbi) {
    auto& t = gbi.opTable;
    for (uint32_t opcode = 0x05; opcode <= 0x08; opcode++) {
        t[opcode] = &objectTextureLoad;
    }
    t[0x09] = &backgroundScaled;
    t[0x0A] = &backgroundCopy;
    t[0x0B] = &objectRenderMode;
    t[0xDB] = &s2dex2MoveWord;
    t[0xDD] = &microcodeLoad;
    t[0xDE] = &runDisplayListCall;
    t[0xDF] = &runEndDisplayList;
    t[0xE0] = &handleMarkerNoOp;
    t[0xE1] = &halfCommand1;
    t[0xE2] = &f3dex2OtherModeL;
    t[0xE3] = &f3dex2OtherModeH;
    t[0xE4] = &spriteTexRect<0xE1>;
    t[0xEF] = &f3dex2OtherMode;
    t[0xF1] = &halfCommand2;
    t[0xFD] = &rspSetTextureImage;
    t[0xFE] = &rspSetDepthImage;
    t[0xFF] = &rspSetColorImage;
    gbi.taskStartHook = &s2dex2Hook;
    // This generation resets object state on task start and on every microcode load, while S2DEX
    // only resets on task start.
    gbi.ucodeLoadHook = &s2dex2Hook;
}

} // namespace Kova
