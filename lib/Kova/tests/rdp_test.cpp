// The RDP's registers and stacks, and the TMEM writers against a per-byte reference.
#include "rsp_fixture.h"

#include <kova/display_list.h>
#include <kova/rdp.h>
#include <kova/workload.h>

#include <cstring>
#include <random>

namespace kova_test {
namespace {

using Kova::DrawAttribute;

// Builds on the RSP fixture's state and RDRAM. The helpers reach into that shared state for the
// RDP, its pending attribute marks and N64-ordered bytes.
class RDPTest : public RSPTest {
protected:
    // Where the tests place texture source data in RDRAM.
    static constexpr uint32_t TextureAddress = 0x00200000;

    Kova::RDP& rdp() { return *state->rdp; }
    // pendingAttributes holds one bit per DrawAttribute, so an attribute that a setter marks shows
    // as bit (1 << attribute).
    bool marked(DrawAttribute attribute) const { return (state->pendingAttributes & (1u << uint32_t(attribute))) != 0; }
    void clearMarks() { state->pendingAttributes = 0; }

    // Fills the source image with a byte pattern that differs at every N64 address.
    void fillTexture(uint32_t size) {
        for (uint32_t i = 0; i < size; i++) {
            // The bytes are written through putByte at N64 addresses, so reads must go through
            // n64Byte to see the same byte.
            putByte(TextureAddress + i, int((i * 7 + (i >> 8) * 13 + 1) & 0xFF));
        }
    }
    // RDRAM is held with the bytes of each 32-bit word reversed, so N64 address a is host byte a ^
    // 3; N64 address 0 lives at host index 3.
    uint8_t n64Byte(uint32_t address) const { return rdram[address ^ 3]; }
};

// Setting a field to its current value leaves the change counter alone. Only the width change from
// 320 to 321, and the depth address change, bump it.
TEST_F(RDPTest, ColorImageChangesOnlyWhenAFieldDiffers) {
    rdp().colorImageChanged = 0;
    rsp().setColorImage(0, 2, 320, ColorImage);
    EXPECT_EQ(rdp().colorImageChanged, 0);
    rsp().setColorImage(0, 2, 321, ColorImage);
    EXPECT_EQ(rdp().colorImageChanged, 1);
    rdp().depthImageChanged = 0;
    rdp().setDepthImage(DepthImage);
    EXPECT_EQ(rdp().depthImageChanged, 0);
    rdp().setDepthImage(DepthImage + 0x1000);
    EXPECT_EQ(rdp().depthImageChanged, 1);
}

// Each case goes through both the texture image setter and the colour image setter, and both must
// give the same masked address for the current addressing mode.
TEST_F(RDPTest, ImageAddressesAreMaskedToTheReadableImage) {
    struct Case {
        bool extended;
        uint32_t address;
        uint32_t expected;
    };
    const Case cases[] = {
        {false, 0x80123450u, 0x00123450u},
        {true, 0x80123450u, 0x00123450u},
        {true, 0x81123450u, 0x01123450u},
        // Past the readable 512 MiB the direct offset wraps into it.
        {true, 0xFFFFFFF0u, 0x1FFFFFF0u},
        {true, 0x7F123450u, 0x00123450u},
    };
    for (const Case& c : cases) {
        state->setExtendedAddressing(c.extended);
        rdp().setTextureImage(0, 2, 32, c.address);
        EXPECT_EQ(rdp().textureImage.address, c.expected) << std::hex << c.address;
        rdp().setColorImage(0, 2, 320, c.address);
        EXPECT_EQ(rdp().colorImage.address, c.expected);
    }
}

// After a reset the scissor's lower-right is 8192 on both axes.
TEST_F(RDPTest, ScissorAlignmentMovesAndClampsEdges) {
    rdp().reset();
    EXPECT_EQ(rdp().scissor().lrx, 8192);
    EXPECT_EQ(rdp().scissor().lry, 8192);
    Kova::ExtendedAlignment right;
    right.rightOrigin = 1024;
    // With rightOrigin 1024, a lower-right x of 960 is stored as 1280, and the left origin, left
    // at its default, reads 2048.
    rdp().setScissor(0, 0, 0, 0, 960, right);
    EXPECT_EQ(rdp().scissor().lrx, 1280);
    EXPECT_EQ(rdp().scissorRightOrigin(), 1024);
    EXPECT_EQ(rdp().scissorLeftOrigin(), 2048);

    Kova::ExtendedAlignment bounded;
    bounded.minX = 0;
    bounded.maxX = 100;
    clearMarks();
    // With minX 0 and maxX 100, the x edges are clamped into that range: -8 becomes 0 and 120
    // becomes 100. uly 4 is untouched, and the change marks Scissor.
    rdp().setScissor(1, -8, 4, 120, 40, bounded);
    EXPECT_EQ(rdp().scissor().ulx, 0);
    EXPECT_EQ(rdp().scissor().lrx, 100);
    EXPECT_EQ(rdp().scissor().uly, 4);
    EXPECT_EQ(rdp().scissorMode(), 1);
    EXPECT_TRUE(marked(DrawAttribute::Scissor));
    // applyOrigin: a position in 1/1024 of the colour image's width.
    EXPECT_EQ(rdp().applyOrigin(8, 512), 8u + 640u);
    // The 640 above is 512 / 1024 of 1280 quarter pixels, the width of a 320-pixel colour image.
    // Origin 2048 adds nothing.
    EXPECT_EQ(rdp().applyOrigin(8, 2048), 8u);
}

// Twenty pushes leave the depth capped at 16 and fifteen pops bring it to 1. The top entry is then
// the first colour pushed, 0xFF000080, not the 0x00FF00FF set afterwards.
TEST_F(RDPTest, StacksStopAtSixteenAndOne) {
    rdp().reset();
    rdp().setEnvColor(0xFF000080u);
    for (int i = 0; i < 20; i++) {
        rdp().pushEnvColor();
    }
    EXPECT_EQ(rdp().envColorDepth, 16);
    rdp().setEnvColor(0x00FF00FFu);
    for (int i = 0; i < 15; i++) {
        rdp().popEnvColor();
    }
    EXPECT_EQ(rdp().envColorDepth, 1);
    // Red 0xFF gives x 1.0, and alpha 0x80 gives w 128 / 255.
    EXPECT_FLOAT_EQ(rdp().envColor().x, 1.0f);
    EXPECT_FLOAT_EQ(rdp().envColor().w, 128.0f / 255.0f);
    clearMarks();
    // A pop at depth 1 changes nothing, so it marks nothing.
    rdp().popEnvColor();
    EXPECT_EQ(state->pendingAttributes, 0u);

    // The primitive colour carries its LOD entry; a pop restores both.
    rdp().setPrimColor(128, 16, 0x10203040u);
    // The pop must restore both the colour and its LOD values. Green 0x20 of 0x10203040 then reads
    // as 0x20 / 255.
    rdp().pushPrimColor();
    rdp().setPrimColor(0, 0, 0);
    rdp().popPrimColor();
    EXPECT_FLOAT_EQ(rdp().primLOD().x, 0.5f);
    EXPECT_FLOAT_EQ(rdp().primLOD().y, 0.5f);
    EXPECT_FLOAT_EQ(rdp().primColor().y, float(0x20) / 255.0f);
    EXPECT_TRUE(marked(DrawAttribute::PrimColor));

    // The scissor stack restores both the mode and the edges.
    rdp().setScissor(2, 4, 4, 40, 40);
    rdp().pushScissor();
    rdp().setScissor(0, 0, 0, 8, 8);
    rdp().popScissor();
    EXPECT_EQ(rdp().scissor().lrx, 40);
    EXPECT_EQ(rdp().scissorMode(), 2);
}

// Setting the combiner and the other modes to their current values must leave every mark clear;
// only a real change marks.
TEST_F(RDPTest, SettersMarkTheirAttributesOnlyOnChange) {
    clearMarks();
    rdp().setCombine(rdp().combine());
    rdp().setOtherMode(rdp().otherModeH, rdp().otherModeL);
    EXPECT_EQ(state->pendingAttributes, 0u);
    rdp().setCombine(0xFC12345600000000ull);
    EXPECT_TRUE(marked(DrawAttribute::Combine));
    // 0xFFFF is the full depth range and maps to 1.0.
    rdp().setPrimDepth(0xFFFF, 0);
    EXPECT_FLOAT_EQ(rdp().primDepth().x, 1.0f);
    EXPECT_TRUE(marked(DrawAttribute::PrimDepth));
    // Key values are divided by 255: green centre 255 gives 1.0, green scale 51 gives 0.2 and blue
    // centre 102 gives 0.4.
    rdp().setKeyGB(255, 51, 0, 102, 0, 0);
    EXPECT_FLOAT_EQ(rdp().keyCenter.y, 1.0f);
    EXPECT_FLOAT_EQ(rdp().keyScale.y, 0.2f);
    EXPECT_FLOAT_EQ(rdp().keyCenter.z, 0.4f);
    EXPECT_TRUE(marked(DrawAttribute::Key));
    rdp().setFilteringOverride(2);
    rdp().setScaleLOD(true);
    EXPECT_EQ(rdp().extendedFlags, 0xCu);
    EXPECT_TRUE(marked(DrawAttribute::ExtendedRender));
}

// The table gives triangle commands 0x08 to 0x0F a base of 4, plus 2 for bit 0, 8 for bit 1 and 8
// for bit 2 of the command; 0x0F is 4 + 2 + 8 + 8 = 22.
TEST_F(RDPTest, CommandLengths) {
    const std::pair<uint8_t, uint8_t> cases[] = {{0x08, 4},  {0x09, 6},  {0x0A, 12}, {0x0B, 14}, {0x0C, 12},
                                                 {0x0D, 14}, {0x0E, 20}, {0x0F, 22}, {0x24, 2},  {0x25, 2},
                                                 {0x29, 1},  {0x36, 1},  {0xE4, 1}};
    for (const auto& [command, words] : cases) {
        EXPECT_EQ(rdp().commandWords[command], words) << std::hex << int(command);
    }
}

// checkImageChanges acts on the new address: it opens a framebuffer pair for it, clears the change
// counter and marks Framebuffer.
TEST_F(RDPTest, ImageChangeOpensANewPair) {
    const uint32_t pairs = workload().pairCount;
    rdp().setColorImage(0, 2, 320, ColorImage + 0x40000);
    rdp().checkImageChanges();
    ASSERT_EQ(workload().pairCount, pairs + 1);
    EXPECT_EQ(workload().currentFramebufferPair().colorImageAddress, ColorImage + 0x40000);
    EXPECT_EQ(rdp().colorImageChanged, 0);
    EXPECT_TRUE(marked(DrawAttribute::Framebuffer));
}

// TMEM writers against a per-byte reference of the load rules.

struct Reference {
    // A 4 KB TMEM image, written byte by byte by the reference loader.
    uint8_t tmem[4096] = {};
};

// Coordinates carry two fraction bits, so >> 2 gives texels. bpr is the RDRAM row pitch: width 32
// at siz 2 gives (32 << 2) >> 1 = 64 bytes. words counts 64-bit words per line: s 0 to 31 at siz 2
// gives (31 >> 2) + 1 = 8.
void referenceTileLoad(Reference& out, const uint8_t* rdram, const Kova::TileDescriptor& t,
                       const Kova::TextureImage& img) {
    const auto src = [&](uint32_t a) { return rdram[a ^ 3]; };
    const int s0 = t.uls >> 2, t0 = t.ult >> 2, s1 = t.lrs >> 2, t1 = t.lrt >> 2;
    const uint32_t bpr = (uint32_t(img.width) << img.siz) >> 1;
    const bool rgba32 = t.fmt == 0 && t.siz == 3;
    const int words = ((s1 - s0) >> (4 - t.siz)) + 1;
    int lines = t1 - t0 + 1;
    // L is the TMEM line pitch in bytes. RGBA32 puts red and green in the low 2048 bytes only, so
    // only half of TMEM counts for it.
    const uint32_t L = t.line * 8u;
    const uint32_t half = rgba32 ? 2048 : 4096;
    int skipped = 0;
    // When each line fits its pitch but more lines arrive than ceil(half / L) can hold, the
    // earliest lines are skipped. With L 128 and 64 lines, fit is (128 + 4095) / 128 = 32, so 32
    // lines are skipped. An L of 0 never reaches the division.
    if (L != 0 && uint32_t(words) * (rgba32 ? 4 : 8) <= L) {
        const int fit = int((L + half - 1) / L);
        if (lines > fit) {
            skipped = lines - fit;
            lines = fit;
        }
    }
    for (int l = 0; l < lines; l++) {
        // A row keeps its source number after skipping, so its swap and its TMEM offset row * L
        // follow the source row. The offset wraps at 4096, so row 32 of 128 bytes lands at 0.
        const uint32_t row = uint32_t(l + skipped);
        // Odd rows swap the two 32-bit halves of every 64-bit word.
        const uint32_t xorMask = (row & 1) ? 4 : 0;
        const uint32_t lineStart = img.address + uint32_t((s0 << img.siz) >> 1) + bpr * (uint32_t(t0) + row);
        for (int w = 0; w < words; w++) {
            for (uint32_t i = 0; i < 8; i++) {
                const uint8_t byte = src(lineStart + uint32_t(w) * 8 + i);
                if (!rgba32) {
                    const uint32_t address = (t.tmem * 8u + row * L + uint32_t(w) * 8 + i) % 4096;
                    out.tmem[address ^ xorMask] = byte;
                } else {
                    // Texel k of the word: red and green low, blue and alpha high.
                    const uint32_t texel = i / 4, channel = i % 4;
                    const uint32_t offset = (t.tmem * 8u + row * L + uint32_t(w) * 4 + texel * 2 + channel % 2) % 2048;
                    out.tmem[(offset ^ xorMask) + (channel >= 2 ? 2048 : 0)] = byte;
                }
            }
        }
    }
}

// Both images start filled with 0xEE, so the bytes a load must not touch must match too.
TEST_F(RDPTest, TileLoadsMatchTheReference) {
    fillTexture(0x20000);
    struct Case {
        const char* name;
        uint8_t fmt, siz;
        uint16_t width, line, tmem, uls, ult, lrs, lrt;
    };
    // Sixty-three lines against a fit of 32 skip 31 lines, so the first written row is odd and
    // swapped. TMEM word 500 starts at byte 4000, so its four 128-byte lines wrap past 4096.
    const Case cases[] = {
        {"32x32 16-bit", 0, 2, 32, 8, 0, 0, 0, 31 << 2, 31 << 2},
        {"RGBA32 16x16", 0, 3, 16, 4, 0, 0, 0, 15 << 2, 15 << 2},
        {"oversized 64 lines of 128 bytes", 0, 2, 64, 16, 0, 0, 0, 63 << 2, 63 << 2},
        {"oversized odd skip", 0, 2, 64, 16, 8, 0, 0, 63 << 2, 62 << 2},
        {"offset 8-bit at tmem 256", 4, 1, 100, 2, 256, 8 << 2, 3 << 2, 23 << 2, 20 << 2},
        {"wrapping past TMEM end", 0, 2, 64, 16, 500, 0, 0, 63 << 2, 3 << 2},
    };
    for (const Case& c : cases) {
        Kova::TileDescriptor tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.line = c.line;
        tile.tmem = c.tmem;
        tile.uls = c.uls;
        tile.ult = c.ult;
        tile.lrs = c.lrs;
        tile.lrt = c.lrt;
        const Kova::TextureImage image{TextureAddress, c.fmt, c.siz, c.width};
        std::memset(rdp().tmem, 0xEE, sizeof(rdp().tmem));
        Reference reference;
        std::memset(reference.tmem, 0xEE, sizeof(reference.tmem));
        referenceTileLoad(reference, rdram, tile, image);
        rdp().loadTileOperation(tile, image, false);
        EXPECT_EQ(std::memcmp(rdp().tmem, reference.tmem, 4096), 0) << c.name;
    }
}

TEST_F(RDPTest, TileLoadLayoutByHand) {
    fillTexture(0x1000);
    Kova::TileDescriptor tile;
    tile.siz = 2;
    tile.line = 8;
    tile.lrs = 31 << 2;
    tile.lrt = 31 << 2;
    rdp().loadTileOperation(tile, {TextureAddress, 0, 2, 32}, false);
    // Line 0 as in RDRAM; line 1 (64 bytes further) with its 32-bit halves swapped.
    EXPECT_EQ(rdp().tmem[0], n64Byte(TextureAddress));
    EXPECT_EQ(rdp().tmem[64 + 4], n64Byte(TextureAddress + 64));
    EXPECT_EQ(rdp().tmem[64], n64Byte(TextureAddress + 64 + 4));
    // Byte 63 of odd row 31 holds source byte 59, since 63 ^ 4 = 59.
    EXPECT_EQ(rdp().tmem[31 * 64 + 63], n64Byte(TextureAddress + 31 * 64 + 59));

    // RGBA32: red and green below 0x800, blue and alpha at the same offset above it.
    Kova::TileDescriptor wide;
    wide.siz = 3;
    wide.line = 2;
    wide.lrs = 3 << 2;
    rdp().loadTileOperation(wide, {TextureAddress, 0, 3, 4}, false);
    EXPECT_EQ(rdp().tmem[0], n64Byte(TextureAddress + 0));
    EXPECT_EQ(rdp().tmem[1], n64Byte(TextureAddress + 1));
    EXPECT_EQ(rdp().tmem[0x800], n64Byte(TextureAddress + 2));
    EXPECT_EQ(rdp().tmem[0x801], n64Byte(TextureAddress + 3));
    EXPECT_EQ(rdp().tmem[2], n64Byte(TextureAddress + 4));
}

// 256 16-bit texels make 64 words of 8 bytes, and lrt is the step added per word. Each time the
// sum reaches 2048, the half swap toggles. A step of 2048 swaps words 1, 3, 5 and so on; a step of
// 1024 swaps pairs from word 2 (2 and 3, 6 and 7).
TEST_F(RDPTest, BlockLoadsSwapHalvesAsTheLineCounterAdvances) {
    fillTexture(0x1000);
    Kova::TileDescriptor tile;
    tile.siz = 2;
    tile.lrs = 255;
    const Kova::TextureImage image{TextureAddress, 0, 2, 32};
    for (const uint16_t dxt : {uint16_t(0), uint16_t(2048), uint16_t(1024)}) {
        tile.lrt = dxt;
        rdp().loadBlockOperation(tile, image, false);
        uint32_t counter = 0;
        uint32_t xorMask = 0;
        for (uint32_t w = 0; w < 64; w++) {
            for (uint32_t i = 0; i < 8; i++) {
                ASSERT_EQ(rdp().tmem[(w * 8 + i) ^ xorMask], n64Byte(TextureAddress + w * 8 + i))
                    << "dxt " << dxt << " word " << w;
            }
            // The counter advances only after word w is checked, so word 0 is never swapped.
            counter += dxt;
            while (counter >= 2048) {
                counter -= 2048;
                xorMask ^= 4;
            }
        }
    }
}

// TMEM word 256 puts the palette at byte 2048, and s 0 to 15 gives 16 entries. Each 16-bit entry
// is written four times across its 8 bytes, which leaves byte 2048 + 16 * 8 = 2176 at zero.
TEST_F(RDPTest, PaletteLoadQuadruplesEachEntry) {
    fillTexture(0x100);
    Kova::TileDescriptor tile;
    tile.tmem = 256;
    tile.lrs = 15 << 2;
    std::memset(rdp().tmem, 0, sizeof(rdp().tmem));
    rdp().loadTLUTOperation(tile, {TextureAddress, 0, 2, 16}, false);
    for (uint32_t e = 0; e < 16; e++) {
        for (uint32_t i = 0; i < 4; i++) {
            EXPECT_EQ(rdp().tmem[2048 + e * 8 + 2 * i], n64Byte(TextureAddress + 2 * e));
            EXPECT_EQ(rdp().tmem[2048 + e * 8 + 2 * i + 1], n64Byte(TextureAddress + 2 * e + 1));
        }
    }
    EXPECT_EQ(rdp().tmem[2048 + 128], 0);
}

// TMEM is filled with 0x5A so any write shows. The three inverted loads must leave all 4096 bytes
// alone.
TEST_F(RDPTest, InvertedLoadsWriteNothing) {
    std::memset(rdp().tmem, 0x5A, sizeof(rdp().tmem));
    Kova::TileDescriptor tile;
    tile.siz = 2;
    tile.line = 8;
    // lrt below ult (tile and palette), lrs below uls (palette), near the top of RDRAM.
    const Kova::TextureImage image{0x1FFFFF00u, 0, 2, 0xFFFF};
    tile.uls = 0;
    tile.ult = 40 << 2;
    tile.lrs = 31 << 2;
    tile.lrt = 0;
    rdp().loadTileOperation(tile, image, false);
    rdp().loadTLUTOperation(tile, image, false);
    tile.ult = 0;
    tile.lrt = 4 << 2;
    tile.uls = 40 << 2;
    tile.lrs = 0;
    rdp().loadTLUTOperation(tile, image, false);
    for (uint8_t byte : rdp().tmem) {
        ASSERT_EQ(byte, 0x5A);
    }
}

// This loadTile has lrs 4 below uls 8. It records no operation, yet the tile's lrs still becomes
// 4.
TEST_F(RDPTest, LoadCommandsRecordOperationsAndWarnings) {
    auto& operations = data().loadOperations;
    const size_t before = operations.size();
    rdp().setTextureImage(0, 2, 32, TextureAddress);
    rdp().setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(7, 8, 0, 4, 8);
    EXPECT_EQ(operations.size(), before);
    EXPECT_EQ(rdp().tiles[7].lrs, 4);
    clearMarks();
    // Developer mode is on for the mismatched load, and a warning is expected. The warning names
    // the load by its index, the list's size before the load was added.
    state->developerMode = true;
    rdp().setTile(7, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    clearMarks();
    rdp().loadBlock(7, 0, 0, 255, 2048);
    ASSERT_EQ(operations.size(), before + 1);
    EXPECT_TRUE(marked(DrawAttribute::Texture));
    Kova::LoadOperation operation;
    // The stored record is copied byte for byte into a LoadOperation, so the two must share their
    // layout.
    std::memcpy(static_cast<void*>(&operation), &operations.back(), sizeof(operation));
    EXPECT_EQ(operation.type, Kova::LoadOperation::Block);
    EXPECT_EQ(operation.tileIndex, 7);
    EXPECT_EQ(operation.lrt, 2048);
    EXPECT_EQ(operation.textureImage.address, TextureAddress);
    ASSERT_FALSE(workload().warnings.empty());
    EXPECT_EQ(
        workload().warnings.back().message,
        "Load Operation #" + std::to_string(before) +
            ": RDP::loadBlock called with texture image siz 2 and tile descriptor #7 with siz 1. Pixel size mismatch "
            "might not work correctly.");
    // This block load, with lrs 2048 and step 0, adds no operation.
    rdp().loadBlock(7, 0, 0, 2048, 0);
    EXPECT_EQ(operations.size(), before + 1);

    // The replay writes TMEM and remembers the load by its TMEM word.
    fillTexture(0x800);
    // Replaying the block with a step of 2048 swaps word 1, so TMEM byte 8 holds source byte 8 ^ 4
    // = 12. The load is then remembered under TMEM word 0.
    rdp().replayLoad(operation);
    EXPECT_EQ(rdp().tmem[8], n64Byte(TextureAddress + 8 + 4));
    EXPECT_EQ(rdp().tmemLoads[0].type, Kova::LoadOperation::Block);
}

// What a tile load will write into TMEM counts towards the frame: TMEM's 4 KB for a load
// that fills it, every line in full for lines wider than TMEM. A load that takes the frame
// past its bound is not recorded.
TEST_F(RDPTest, TileLoadsCountTheirTMEMBytesTowardsTheFrame) {
    auto& operations = data().loadOperations;
    const size_t before = operations.size();
    // 32 16-bit texels a line at a line of 8 words, 64 lines: 4 KB.
    rdp().setTextureImage(0, 2, 32, TextureAddress);
    rdp().setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(7, 0, 0, 31 << 2, 63 << 2);
    EXPECT_EQ(workload().tmemLoadBytes, 4096u);
    // 128 lines of the same: only the last 64 stay, and only they are written.
    rdp().loadTile(7, 0, 0, 31 << 2, 127 << 2);
    // With 128 lines only the last 64 fit, by the reference's skip rule, so the load adds 4096
    // rather than 8192.
    EXPECT_EQ(workload().tmemLoadBytes, 8192u);
    ASSERT_EQ(operations.size(), before + 2);

    // 4,096 texels a line (8 KB, twice TMEM), 16 lines: 128 KB, which takes the frame to its
    // bound.
    const uint64_t bound = Kova::DisplayListInterpreter::WorkloadBounds().tmemLoadBytes;
    // Starting 128 KB below the bound, 4096 texels * 2 bytes * 16 lines = 131072 bytes lands
    // exactly on it. A load that reaches the bound is still recorded.
    workload().tmemLoadBytes = bound - 128 * 1024;
    rdp().setTextureImage(0, 2, 4096, 0);
    rdp().setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(7, 0, 0, 4095 << 2, 15 << 2);
    EXPECT_EQ(workload().tmemLoadBytes, bound);
    EXPECT_EQ(operations.size(), before + 3);
    // The repeat still adds its bytes to the counter, but it passes the bound and is not recorded.
    rdp().loadTile(7, 0, 0, 4095 << 2, 15 << 2);
    EXPECT_EQ(workload().tmemLoadBytes, bound + 128 * 1024);
    EXPECT_EQ(operations.size(), before + 3);
}

// Draw-call tiles.

class RDPTileTest : public RDPTest {
protected:
    // The cycle-type field and bit 16 of the high other-mode word.
    static constexpr uint32_t TwoCycle = 1u << 20;
    static constexpr uint32_t TexelLOD = 1u << 16;

    // Rebuilds the draw call's tiles and returns them.
    std::vector<Kova::DrawCallTile> rebuild(uint64_t combine, uint32_t omH, uint8_t textureTile = 0,
                                            uint8_t levels = 1) {
        // Marking Texture and updating the draw state rebuilds the call's tiles. The copies take
        // 72 bytes per DrawCallTile and 64 per RDPTile straight from the shared buffers, so those
        // sizes must match the stored layout.
        rdp().setCombine(combine);
        rdp().setOtherMode(omH, 0);
        state->drawCall.textureOn = 1;
        state->drawCall.textureTile = textureTile;
        state->drawCall.textureLevels = levels;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
        state->updateDrawState();
        std::vector<Kova::DrawCallTile> tiles(state->drawCall.tileCount);
        for (uint32_t i = 0; i < tiles.size(); i++) {
            std::memcpy(static_cast<void*>(&tiles[i]), &data().callTiles[state->drawCall.tileIndex + i], 72);
        }
        return tiles;
    }
    Kova::RDPTile gpuTile(uint32_t i) {
        Kova::RDPTile tile;
        std::memcpy(static_cast<void*>(&tile), &data().rdpTiles[state->drawCall.tileIndex + i], 64);
        return tile;
    }
    void setTile(uint8_t index, uint8_t siz, uint16_t line, uint8_t cms, uint8_t masks, uint16_t lrs, uint16_t lrt,
                 uint8_t maskt) {
        // cms serves as both the s and t clamp mode, and the tile size starts at 0, 0.
        rdp().setTile(index, 0, siz, line, 0, 0, cms, cms, maskt, masks, 0, 0);
        rdp().setTileSize(index, 0, 0, lrs, lrt);
    }
};

// Both tiles are 32 by 32 16-bit texels, since 124 is 31 << 2. In one cycle, texel 1 in the second
// set needs one tile and a first-set-only texel needs none. In two cycles, a second-cycle texel 0
// counts as texel 1. Copy needs one tile and fill none, and texture LOD takes the level count of
// 3.
TEST_F(RDPTileTest, TileCountFollowsTheCombinerAndCycleType) {
    setTile(0, 2, 8, 0, 0, 124, 124, 0);
    setTile(1, 2, 8, 0, 0, 124, 124, 0);
    struct Case {
        const char* name;
        uint64_t combine;
        uint32_t omH;
        uint32_t tiles;
    };
    const Case cases[] = {
        {"two-cycle, first reads texel 1", uint64_t(2) << 20, TwoCycle, 2},
        {"two-cycle, first reads texel 0", uint64_t(1) << 20, TwoCycle, 1},
        {"two-cycle, no texel", 0, TwoCycle, 0},
        {"two-cycle, second cycle texel 0 counts for texel 1", uint64_t(1) << 5, TwoCycle, 2},
        {"one-cycle, second set texel 1", uint64_t(2), 0, 1},
        {"one-cycle, first set only", uint64_t(1) << 20, 0, 0},
        {"copy", 0, 2u << 20, 1},
        {"fill", uint64_t(1) << 20, 3u << 20, 0},
        {"texture LOD takes the level count", 0, TexelLOD, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rebuild(c.combine, c.omH, 0, 3).size(), c.tiles) << c.name;
    }
    EXPECT_TRUE(Kova::combinerUsesTexture(0, uint64_t(2) << 52, 0, false));
    EXPECT_FALSE(Kova::combinerUsesTexture(~0ull, uint64_t(2) << 52, 1, false));
}

TEST_F(RDPTileTest, SampleSizesAndTMEMLimits) {
    // Line 0: recorded but invalid.
    rdp().setTile(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    auto tiles = rebuild(uint64_t(2), 0);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].valid, 0);
    EXPECT_EQ(tiles[0].sampleWidth, 0);

    // 64 x 64 16-bit texels, line 16, no masks: 8192 bytes exceed TMEM.
    setTile(0, 2, 16, 0, 0, 252, 252, 0);
    // 252 is 63 << 2, so 64 * 64 texels * 2 bytes = 8192 bytes, twice TMEM. minS still holds
    // INT32_MAX because no corner has widened the bounds yet.
    tiles = rebuild(uint64_t(2), 0);
    EXPECT_EQ(tiles[0].valid, 1);
    EXPECT_EQ(tiles[0].sampleWidth, 64);
    EXPECT_EQ(tiles[0].sampleHeight, 64);
    EXPECT_EQ(Kova::tileSampleBytes(tiles[0]), 8192u);
    EXPECT_EQ(tiles[0].exceedsTMEM, 1);
    EXPECT_EQ(tiles[0].lineWidth, 64);
    EXPECT_EQ(tiles[0].minS, INT32_MAX);
    // Masks 5 without clamp: 32 x 32 texels, 4032 bytes.
    setTile(0, 2, 16, 0, 5, 252, 252, 5);
    // Mask 5 wraps at 32 texels. The last of 32 rows needs only its 64 bytes, so 31 * 128 + 64 =
    // 4032 fits TMEM, and the mask is stored as 1 << 5 = 32.
    tiles = rebuild(uint64_t(2), 0);
    EXPECT_EQ(tiles[0].sampleWidth, 32);
    EXPECT_EQ(Kova::tileSampleBytes(tiles[0]), 4032u);
    EXPECT_EQ(tiles[0].exceedsTMEM, 0);
    EXPECT_EQ(gpuTile(0).nativeSampler, 1u);
    EXPECT_EQ(gpuTile(0).masks, 32u);
}

TEST_F(RDPTileTest, NativeSamplerNeedsTheClampToSpanTheMask) {
    // Clamp (2) with mask 4: 16 texels fit the mask, 17 do not.
    setTile(0, 2, 8, 2, 4, 60, 60, 4);
    // lrs 60 is 15 << 2, so 16 texels exactly span a mask of 1 << 4 under clamp mode 2.
    rebuild(uint64_t(2), 0);
    EXPECT_EQ(gpuTile(0).nativeSampler, uint32_t(1 + 3 * 2 + 2));
    // The shaders read the clamp modes and the sampler as 32-bit integers (words 13 to 15).
    uint32_t words[16];
    std::memcpy(words, &data().rdpTiles[state->drawCall.tileIndex], sizeof(words));
    EXPECT_EQ(words[13], 2u);
    EXPECT_EQ(words[14], 2u);
    EXPECT_EQ(words[15], 9u);
    // lrs 64 makes 17 texels, one more than the mask spans, so the native sampler is dropped.
    setTile(0, 2, 8, 2, 4, 64, 60, 4);
    rebuild(uint64_t(2), 0);
    EXPECT_EQ(gpuTile(0).nativeSampler, 0u);
}

// Each rebuild claims the loads recorded since the last claim. The first claims loads 0 and 1, and
// the next claims load 2 alone.
TEST_F(RDPTileTest, LoadsAreAssignedOncePerWorkload) {
    setTile(0, 2, 8, 0, 0, 124, 124, 0);
    rdp().setTextureImage(0, 2, 32, TextureAddress);
    rdp().loadTile(0, 0, 0, 124, 124);
    rdp().loadTile(0, 0, 0, 124, 124);
    rebuild(uint64_t(2), 0);
    EXPECT_EQ(state->drawCall.loadIndex, 0u);
    EXPECT_EQ(state->drawCall.loadCount, 2u);
    state->drawCall.loadCount = 0;
    rdp().loadTile(0, 0, 0, 124, 124);
    rebuild(uint64_t(2), 0);
    EXPECT_EQ(state->drawCall.loadIndex, 2u);
    EXPECT_EQ(state->drawCall.loadCount, 1u);

    // A new workload starts counting from zero: no call claims loads past its list.
    workload().reset();
    state->drawCall.loadCount = 0;
    rdp().loadTile(0, 0, 0, 124, 124);
    rebuild(uint64_t(2), 0);
    EXPECT_EQ(state->drawCall.loadIndex, 0u);
    EXPECT_EQ(state->drawCall.loadCount, 1u);
}

// Corners are folded into the tile's running bounds, which start empty at INT32_MAX. The s values
// -1.5 and 7.25 and the t values 2.25 and 3.0 yield the bounds asserted below.
TEST_F(RDPTileTest, TriangleCornersWidenTheTileBounds) {
    setTile(0, 2, 8, 0, 0, 124, 124, 0);
    rebuild(uint64_t(2), 0);
    rdp().extendTileBounds(-1.5f, 2.25f);
    rdp().extendTileBounds(7.25f, 3.0f);
    Kova::DrawCallTile tile;
    std::memcpy(static_cast<void*>(&tile), &data().callTiles[state->drawCall.tileIndex], 72);
    EXPECT_EQ(tile.minS, -1);
    EXPECT_EQ(tile.maxS, 8);
    EXPECT_EQ(tile.minT, 2);
    EXPECT_EQ(tile.maxT, 3);
}

// Rectangles and raw triangles.

class RDPRectTest : public RDPTest {
protected:
    static constexpr uint32_t Fill = 3u << 20;
    static constexpr uint32_t Copy = 2u << 20;

    void SetUp() override {
        RDPTest::SetUp();
        // A scissor covering 320 by 240 pixels, given in quarter pixels.
        rdp().setScissor(0, 0, 0, 320 << 2, 240 << 2);
    }
    // Finishing the call first places it as the last call of the current pair's last projection,
    // which is where it is read back.
    const Kova::DrawCall& lastCall() {
        state->finishDrawCall();
        const Kova::FramebufferPair& pair = workload().currentFramebufferPair();
        const Kova::Projection& projection = pair.projections[pair.projectionCount - 1];
        return projection.drawCalls[projection.drawCallCount - 1];
    }
    // The texture coordinates of the last rectangle: top-left, top-right, bottom-left, bottom-right.
    std::vector<float> lastCoordinates() {
        // The rectangle's eight coordinate floats end four floats before the end of the raw list.
        const auto& tc = data().triTcRaw;
        return std::vector<float>(tc.end() - 12, tc.end() - 4);
    }
};

// Fill mode sets both fraction bits of lrx, which makes the edge inclusive: (319 << 2) | 3 spans
// 320 pixels. One-cycle mode leaves 319 << 2 at 319 pixels wide.
TEST_F(RDPRectTest, FillAndCopyModesCoverWholePixels) {
    state->context.enhancementConfig->fixRectLR = false;
    rdp().setOtherMode(Fill, 0);
    rdp().fillRect(0, 0, 319 << 2, 239 << 2);
    const Kova::DrawCall& fill = lastCall();
    EXPECT_EQ(fill.rect.lrx, (319 << 2) | 3);
    EXPECT_EQ(fill.rect.width(1, 1), 320);
    EXPECT_EQ(fill.rect.height(1, 1), 240);
    EXPECT_EQ(fill.triangleCount, 2u);
    EXPECT_EQ(fill.textureOn, 0);
    EXPECT_TRUE(workload().currentFramebufferPair().lastProjectionIs(0, Kova::Projection::Rectangle));

    rdp().setOtherMode(0, 0);
    rdp().texRect(0, 0, 319 << 2, 239 << 2, 0, 0, 0, 1024, 1024, false);
    const Kova::DrawCall& oneCycle = lastCall();
    EXPECT_EQ(oneCycle.rect.width(1, 1), 319);
    EXPECT_EQ(oneCycle.rectDsdx, 1024);
    EXPECT_EQ(oneCycle.textureOn, 1);

    rdp().setOtherMode(Copy, 0);
    // In copy mode a dsdx of 4096 is stored as 1024, a quarter. The top-right s of the 16-pixel
    // rectangle (15 << 2, inclusive) is then 16.
    rdp().texRect(0, 0, 15 << 2, 15 << 2, 0, 0, 0, 4096, 1024, false);
    EXPECT_EQ(lastCall().rectDsdx, 1024);
    const std::vector<float> tc = lastCoordinates();
    EXPECT_FLOAT_EQ(tc[2], 16.0f);
}

TEST_F(RDPRectTest, TextureCoordinatesFlipAndFractionBias) {
    // The flip swaps the axes along which s and t advance.
    rdp().texRect(0, 0, 16 << 2, 8 << 2, 0, 0, 0, 1024, 1024, true);
    std::vector<float> tc = lastCoordinates();
    // Top-right takes (s0, t1), bottom-left (s1, t0), bottom-right (s1, t1) = (8, 16).
    EXPECT_EQ(tc, (std::vector<float>{0, 0, 0, 16, 8, 0, 8, 16}));

    rdp().texRect(0, 1, 16 << 2, 9 << 2, 0, 0, 0, 1024, 1024, false);
    tc = lastCoordinates();
    EXPECT_FLOAT_EQ(tc[1], 1.0f);
    EXPECT_FLOAT_EQ(tc[7], 9.0f);
}

// With fixRectLR, a lower-right up to 3 quarter pixels short of the scissor edge snaps to it. One
// 5 short is kept, as is an edge already past the scissor, and with the option off nothing moves.
TEST_F(RDPRectTest, LowerRightSnapsToTheScissorWhenAsked) {
    struct Case {
        bool fix;
        int32_t ulx, lrx;
        int32_t scissorLrx;
        int32_t expected;
    };
    const Case cases[] = {
        {true, 0, (100 << 2) - 3, 100 << 2, 100 << 2},
        {false, 0, (100 << 2) - 3, 100 << 2, (100 << 2) - 3},
        {true, 0, (100 << 2) - 5, 100 << 2, (100 << 2) - 5},
        {true, 100 << 2, (100 << 2) + 2, 100 << 2, (100 << 2) + 2},
    };
    for (const Case& c : cases) {
        state->context.enhancementConfig->fixRectLR = c.fix;
        rdp().setScissor(0, 0, 0, c.scissorLrx, 240 << 2);
        rdp().texRect(c.ulx, 0, c.lrx, 40, 0, 0, 0, 1024, 1024, false);
        EXPECT_EQ(lastCall().rect.lrx, c.expected) << c.lrx;
    }
}

TEST_F(RDPRectTest, EmptyAndAlignedRectangles) {
    const size_t before = data().triPosRaw.size();
    // The lower-right lies left of the upper-left, so neither the textured nor the filled
    // rectangle adds a vertex.
    rdp().texRect(40, 0, 20, 40, 0, 0, 0, 1024, 1024, false);
    rdp().fillRect(40, 0, 20, 40);
    EXPECT_EQ(data().triPosRaw.size(), before);

    Kova::ExtendedAlignment right;
    // Origins of 1024 offset x by the full 1280-quarter-pixel width, so -80 and -40 become 1200
    // and 1240. The pair's drawn rectangle grows to 1240.
    right.leftOrigin = 1024;
    right.rightOrigin = 1024;
    rdp().setRectAlign(right);
    rdp().setScissor(0, 0, 0, 8192, 8192);
    rdp().fillRect(-(20 << 2), 0, -(10 << 2), 40);
    const Kova::DrawCall& call = lastCall();
    EXPECT_EQ(call.rect.ulx, 1280 - 80);
    EXPECT_EQ(call.rect.lrx, 1280 - 40);
    EXPECT_EQ(call.rectLeftOrigin, 1024);
    EXPECT_EQ(workload().currentFramebufferPair().drawColorRect.lrx, 1280 - 40);
}

TEST_F(RDPRectTest, RawTrianglesShareACallAndBoundThePair) {
    const float positions[24] = {10, 10, 0, 1, 20, 10, 0, 1, 10, 20.5f, 0, 1, 30, 30, 0, 1, 40, 30, 0, 1, 30, 40, 0, 1};
    const float texcoords[12] = {};
    const float colors[24] = {};
    // Positions take four floats per vertex, in pixels. Consecutive raw triangles join one call,
    // and the drawn rectangle bounds them in quarter pixels: x 10 gives 40 and y 40 gives 160.
    rdp().drawTriangle(1, positions, texcoords, colors, 0, 0);
    rdp().drawTriangle(1, positions + 12, texcoords, colors, 0, 0);
    const Kova::DrawCall& call = lastCall();
    EXPECT_EQ(call.triangleCount, 2u);
    EXPECT_TRUE(workload().currentFramebufferPair().lastProjectionIs(0, Kova::Projection::Triangle));
    const Kova::QuarterPixelRect& drawn = workload().currentFramebufferPair().drawColorRect;
    EXPECT_EQ(drawn.ulx, 40);
    EXPECT_EQ(drawn.lry, 160);
    EXPECT_EQ(data().triPosRaw.size() % 24, 0u);
}

TEST_F(RDPRectTest, DummyWorkloadFillsExactly320By240) {
    Kova::WorkloadQueue queue;
    // The dummy workload is written into this queue at its write cursor, which must move on after
    // submission.
    state->setWorkloadQueue(&queue);
    // Neither the scissor nor the lower-right snapping may hide a 321st column or row.
    state->context.enhancementConfig->fixRectLR = false;
    rdp().setScissor(0, 0, 0, 8192, 8192);
    const uint32_t slot = queue.writeCursor;
    state->sendDummyWorkload(0x00300000);
    const Kova::Workload& submitted = queue.workloads[slot];
    ASSERT_GE(submitted.pairCount, 1u);
    const Kova::FramebufferPair& pair = submitted.framebufferPairs[submitted.pairCount - 1];
    EXPECT_EQ(pair.colorImageAddress, 0x00300000u);
    EXPECT_EQ(pair.colorImageWidth, 320);
    EXPECT_EQ(pair.drawColorRect.width(1, 1), 320);
    EXPECT_EQ(pair.drawColorRect.height(1, 1), 240);
    EXPECT_EQ(pair.drawCallCount, 1u);
    EXPECT_NE(queue.writeCursor, slot);
    // The queue is a local, so the state drops its pointer before the queue goes out of scope.
    state->setWorkloadQueue(nullptr);
}

TEST_F(RDPRectTest, LoadingRowsDrawnInThePairEndsIt) {
    // Fills rows 0 to 9 of the colour image.
    rdp().setOtherMode(Fill, 0);
    rdp().fillRect(0, 0, 319 << 2, 9 << 2);
    const uint32_t pairs = workload().pairCount;
    Kova::FramebufferPair& pair = workload().currentFramebufferPair();
    // Rows below the drawn ten are not read back.
    rdp().setTextureImage(0, 2, 320, ColorImage + 640 * 20);
    rdp().setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Row offsets use 640 bytes a row, 320 16-bit pixels, so rows 20 to 23 lie outside the ten
    // drawn rows.
    rdp().loadTile(7, 0, 0, 31 << 2, 3 << 2);
    EXPECT_EQ(pair.flushReason, uint32_t(Kova::FramebufferPair::None));
    // Row 5 of the colour image was drawn: the pair ends for sampling it.
    rdp().setTextureImage(0, 2, 320, ColorImage + 640 * 5);
    rdp().loadTile(7, 0, 0, 31 << 2, 0);
    EXPECT_EQ(pair.flushReason, uint32_t(Kova::FramebufferPair::SamplingFromColorImage));
    // Sampling drawn rows ends the pair and counts as a colour image change, so the next fill
    // opens a new pair.
    EXPECT_EQ(rdp().colorImageChanged, 1);
    rdp().fillRect(0, 0, 4, 4);
    EXPECT_EQ(workload().pairCount, pairs + 1);
}

} // namespace
} // namespace kova_test
