// The sprite command sets: their op tables and hooks, object texture loads against the
// status words, the RDP work of copied and scaled backgrounds (recorded by a fake), and the
// RDRAM hash of a background.
#include "rsp_fixture.h"

#include <kova/display_list.h>
#include <kova/gbi.h>
#include <kova/rdp.h>
#include <kova/s2dex.h>
#include <kova/shader_library.h>
#include <kova/workload.h>
#include <kova/testing/fake_texture_cache.h>
#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace s2dex_test {

using Kova::BackgroundRecord;
using Kova::BackgroundSettings;
using Kova::GBICommand;

std::string format(const char* pattern, auto... values) {
    char text[160];
    std::snprintf(text, sizeof(text), pattern, values...);
    return text;
}

// Every operation a background issues, as a line of text.
class RecordingCommands final : public Kova::BackgroundCommands {
public:
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) override {
        calls.push_back(format("image %u %u %u 0x%X", fmt, siz, width, address));
    }
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                 uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) override {
        calls.push_back(format("tile %u %u %u line %u tmem %u pal %u %u %u %u %u %u %u", tile, fmt, siz, line, tmem,
                               palette, cmt, cms, maskt, masks, shiftt, shifts));
    }
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) override {
        calls.push_back(format("size %u %u %u %u %u", tile, uls, ult, lrs, lrt));
    }
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) override {
        calls.push_back(format("load %u %u %u %u %u", tile, uls, ult, lrs, lrt));
    }
    void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                 int16_t dtdy, bool flip) override {
        calls.push_back(format("rect %d %d %d %d tile %u st %d %d d %d %d%s", ulx, uly, lrx, lry, tile, s, t, dsdx,
                               dtdy, flip ? " flip" : ""));
    }
    void setTileTextureHash(uint8_t tile, uint64_t hash) override {
        calls.push_back(format("hash %u 0x%llX", tile, static_cast<unsigned long long>(hash)));
    }
    void clearTileTextureHash(uint8_t tile) override { calls.push_back(format("clear %u", tile)); }
    bool hashRDRAMTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t k1, uint8_t k2,
                       uint16_t k3, uint16_t k4, uint64_t& hash) override {
        calls.push_back(format("rdram %u %u %u %u %u keys %u %u %u %u", tile, uls, ult, lrs, lrt, k1, k2, k3, k4));
        hash = 0xB6;
        return replaced;
    }
    bool canLoadFromFramebuffer(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) override {
        calls.push_back(format("framebuffer %u %u %u %u %u", tile, uls, ult, lrs, lrt));
        return inFramebuffer;
    }
    void beginCallGroup(uint64_t key) override {
        calls.push_back(format("begin 0x%llX", static_cast<unsigned long long>(key)));
    }
    void endCallGroup() override { calls.push_back("end"); }

    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> found;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                     [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
        return found;
    }

    std::vector<std::string> calls;
    bool replaced = false;
    bool inFramebuffer = false;
};

constexpr uint32_t Image = 0x00100000;

// A 64 x 32 RGBA16 image drawn at (8, 4) with strips of 16 rows.
BackgroundRecord copied64x32() {
    BackgroundRecord bg;
    bg.imageWidth = 64 << 2;
    bg.imageHeight = 32 << 2;
    bg.frameLeft = 8 << 2;
    bg.frameTop = 4 << 2;
    bg.frameWidth = 64 << 2;
    bg.frameHeight = 32 << 2;
    bg.imageFormat = 0;
    bg.imagePixelSize = 2;
    bg.scaleY = 16 << 2;
    bg.loadMode = 3;
    bg.imagePalette = 0x0105;
    return bg;
}

BackgroundSettings settings(bool fastPath = true) {
    BackgroundSettings s;
    s.imageBase = Image;
    s.scissor = {0, 0, 320 << 2, 240 << 2};
    s.framebufferFastPath = fastPath;
    return s;
}

TEST(CopiedBackground, StripsOfSixteenRowsLoadAndDrawInTurn) {
    RecordingCommands commands;
    Kova::drawCopiedBackground(copied64x32(), settings(), commands);
    EXPECT_EQ(commands.calls, (std::vector<std::string>{
                                  "image 0 2 64 0x100000",
                                  "tile 7 0 2 line 16 tmem 0 pal 5 0 0 0 0 0 0",
                                  "tile 0 0 2 line 16 tmem 0 pal 5 0 0 0 0 0 0",
                                  "rdram 7 0 0 252 124 keys 2 0 3 261",
                                  "framebuffer 7 0 0 252 124",
                                  "begin 0xB6",
                                  "size 0 0 0 252 60",
                                  "load 7 0 0 252 60",
                                  "rect 32 16 284 76 tile 0 st 0 0 d 4096 1024",
                                  "load 7 0 64 252 124",
                                  "rect 32 80 284 140 tile 0 st 0 0 d 4096 1024",
                                  "end",
                              }));
}

TEST(CopiedBackground, AKnownImageIsDrawnWholeUnderItsHash) {
    for (const bool replaced : {true, false}) {
        RecordingCommands commands;
        commands.replaced = replaced;
        commands.inFramebuffer = !replaced;
        Kova::drawCopiedBackground(copied64x32(), settings(), commands);
        // A replaced image is not looked for in the framebuffers.
        EXPECT_EQ(commands.starting("framebuffer").size(), replaced ? 0u : 1u);
        EXPECT_EQ(std::vector<std::string>(commands.calls.end() - 7, commands.calls.end()),
                  (std::vector<std::string>{"begin 0xB6", "hash 0 0xB6", "size 0 0 0 252 124", "load 7 0 0 252 124",
                                            "rect 32 16 284 140 tile 0 st 0 0 d 4096 1024", "clear 0", "end"}));
    }
}

// Without the fast path no call group opens; a colour-indexed image uses strips of half
// the height and leaves a partial last strip undrawn; a strip height below a row draws
// nothing (and divides by nothing).
TEST(CopiedBackground, StripHeightsAndTheirEdges) {
    struct Case {
        uint8_t format;
        uint16_t stripHeight;
        uint16_t imageRows;
        std::vector<std::string> loads;
    };
    const Case cases[] = {
        {0, 16 << 2, 32, {"load 7 0 0 252 60", "load 7 0 64 252 124"}},
        {2, 16 << 2, 20, {"load 7 0 0 252 28", "load 7 0 32 252 60"}},
        {0, 0, 32, {}},
        {2, 1, 32, {}},
    };
    for (const Case& c : cases) {
        BackgroundRecord bg = copied64x32();
        bg.imageFormat = c.format;
        bg.scaleY = c.stripHeight;
        bg.imageHeight = uint16_t(c.imageRows << 2);
        RecordingCommands commands;
        Kova::drawCopiedBackground(bg, settings(false), commands);
        EXPECT_EQ(commands.starting("load"), c.loads) << int(c.format) << " " << c.stripHeight;
        EXPECT_EQ(commands.starting("rect").size(), c.loads.size());
        EXPECT_TRUE(commands.starting("begin").empty());
        EXPECT_EQ(commands.calls.back(), "end");
    }
}

// The TMEM line holds a row: 320 texels are 80 words at 16 bits, 40 at 8 and 20 at 4; a
// 32-bit row is split between TMEM's halves, 80 words in each.
TEST(CopiedBackground, TheTMEMLineHoldsARow) {
    const uint16_t width = 320 << 2;
    EXPECT_EQ(Kova::copiedBackgroundLine(width, 0), 20u);
    EXPECT_EQ(Kova::copiedBackgroundLine(width, 1), 40u);
    EXPECT_EQ(Kova::copiedBackgroundLine(width, 2), 80u);
    EXPECT_EQ(Kova::copiedBackgroundLine(width, 3), 80u);
}

// A 64 x 32 RGBA16 image at scale 1 in a frame of its size at the origin.
BackgroundRecord scaled64x32() {
    BackgroundRecord bg;
    bg.imageWidth = 64 << 2;
    bg.imageHeight = 32 << 2;
    bg.frameWidth = 64 << 2;
    bg.frameHeight = 32 << 2;
    bg.imagePixelSize = 2;
    bg.scaleX = 1024;
    bg.scaleY = 1024;
    return bg;
}

TEST(ScaledBackground, OutsideTheScissorNothingHappens) {
    BackgroundRecord bg = scaled64x32();
    bg.frameLeft = 400 << 2;
    RecordingCommands commands;
    Kova::drawScaledBackground(bg, settings(), commands);
    EXPECT_TRUE(commands.calls.empty());
}

TEST(ScaledBackground, AScaleOfZeroIsOne) {
    BackgroundRecord zero = scaled64x32();
    zero.scaleX = 0;
    zero.scaleY = 0;
    BackgroundRecord one = scaled64x32();
    one.scaleX = 1;
    one.scaleY = 1;
    RecordingCommands a, b;
    Kova::drawScaledBackground(zero, settings(false), a);
    Kova::drawScaledBackground(one, settings(false), b);
    EXPECT_FALSE(a.starting("rect").empty());
    EXPECT_EQ(a.calls, b.calls);
}

// A line wider than a colour-indexed image's half of TMEM leaves no row per strip.
TEST(ScaledBackground, ALineWiderThanTMEMDrawsNothing) {
    BackgroundRecord bg = scaled64x32();
    bg.imageFormat = 2;
    bg.imageWidth = 4096 << 2;
    bg.frameWidth = 1024 << 2;
    RecordingCommands commands;
    Kova::drawScaledBackground(bg, settings(false), commands);
    EXPECT_TRUE(commands.starting("load").empty());
    EXPECT_TRUE(commands.starting("rect").empty());
}

// A known image is loaded and drawn whole under its hash: no strips.
TEST(ScaledBackground, AKnownImageIsDrawnWholeUnderItsHash) {
    RecordingCommands commands;
    commands.replaced = true;
    Kova::drawScaledBackground(scaled64x32(), settings(), commands);
    EXPECT_EQ(commands.calls, (std::vector<std::string>{
                                  "tile 7 0 2 line 17 tmem 0 pal 0 0 0 0 0 0 0",
                                  "tile 0 0 2 line 17 tmem 0 pal 0 1 1 15 15 0 0",
                                  format("image 0 2 64 0x%X", Image),
                                  "size 0 0 0 256 128",
                                  "rdram 7 0 0 256 128 keys 2 0 0 0",
                                  "begin 0xB6",
                                  "hash 0 0xB6",
                                  "load 7 0 0 256 128",
                                  "rect 0 0 252 124 tile 0 st 0 0 d 1024 1024",
                                  "clear 0",
                                  "end",
                              }));
}

// Bilinear strips (object render mode bit 3) load a row more than they draw: a strip of
// 17-word lines draws 29 rows instead of 30, still loading 30. With the mismatch fix they
// are bilinear only while the RDP filters bilinearly.
TEST(ScaledBackground, BilinearStripsFollowTheRenderModeAndTheFilter) {
    struct Case {
        uint32_t objRenderMode, otherModeH;
        bool fix;
        const char* firstRect;
    };
    const Case cases[] = {
        {0, 0x2000, true, "rect 0 0 252 120 tile 0 st 0 0 d 1024 1024"},
        {8, 0x0000, true, "rect 0 0 252 120 tile 0 st 0 0 d 1024 1024"},
        {8, 0x0000, false, "rect 0 0 252 116 tile 0 st 0 0 d 1024 1024"},
        {8, 0x2000, true, "rect 0 0 252 116 tile 0 st 0 0 d 1024 1024"},
    };
    for (const Case& c : cases) {
        BackgroundSettings s = settings(false);
        s.objRenderMode = c.objRenderMode;
        s.otherModeH = c.otherModeH;
        s.fixBilerpMismatch = c.fix;
        RecordingCommands commands;
        Kova::drawScaledBackground(scaled64x32(), s, commands);
        const std::vector<std::string> rects = commands.starting("rect");
        ASSERT_FALSE(rects.empty());
        EXPECT_EQ(rects[0], c.firstRect) << c.objRenderMode << " " << c.otherModeH << " " << c.fix;
        EXPECT_EQ(commands.starting("load")[0], "load 7 0 0 256 119");
    }
}

// The image starts 16 texels right of its left edge, so every row crosses the right edge.
// The scaled image covers 63 x 31 pixels of the frame (its extent less a quarter pixel,
// rounded down); 30 rows fit in a strip (17 words a line). The second strip meets the
// bottom edge after one row: that row's two parts (12 words to its end, then the rest from
// the row's start) are loaded one row early to keep the line parity, then the row above it.
TEST(ScaledBackground, AStripAtTheBottomEdgeSplitsTheRowThatCrossesTheRightEdge) {
    BackgroundRecord bg = scaled64x32();
    bg.imageLeft = 16 << 5;
    RecordingCommands commands;
    Kova::drawScaledBackground(bg, settings(false), commands);
    const uint32_t rowStart = Image + 32;
    const uint32_t strip2 = rowStart + 30 * 128;
    EXPECT_EQ(commands.calls, (std::vector<std::string>{
                                  "tile 7 0 2 line 17 tmem 0 pal 0 0 0 0 0 0 0",
                                  "tile 0 0 2 line 17 tmem 0 pal 0 1 1 15 15 0 0",
                                  "size 0 0 0 0 0",
                                  format("image 0 2 64 0x%X", rowStart),
                                  "load 7 0 0 256 119",
                                  "rect 0 0 252 120 tile 0 st 0 0 d 1024 1024",
                                  "tile 7 0 2 line 17 tmem 12 pal 0 0 0 0 0 0 0",
                                  format("image 0 2 64 0x%X", Image - 128),
                                  "load 7 0 0 64 7",
                                  "tile 7 0 2 line 17 tmem 0 pal 0 0 0 0 0 0 0",
                                  format("image 0 2 64 0x%X", strip2 + 128 - 128),
                                  "load 7 0 0 176 7",
                                  "tile 7 0 2 line 17 tmem 0 pal 0 0 0 0 0 0 0",
                                  format("image 0 2 64 0x%X", strip2),
                                  "load 7 0 0 256 3",
                                  "rect 0 120 252 124 tile 0 st 0 0 d 1024 1024",
                                  "end",
                              }));
}

// The first image row of a scaled background. At scale 1 with the origin 24 rows below the
// start, strips are laid from 30 rows above it: the start is image row 0, 6 rows into its
// strip; 10 rows below an origin at the top it is row 10 at a strip's start. At scale 1.5
// with the origin one row down, the start lies above the image and wraps to its last row,
// half a texel (16/32) into it.
TEST(ScaledBackground, FirstRowArithmetic) {
    struct Case {
        int32_t t0, yOrig, sH;
        int32_t k, startRow, remRows, tFrac;
    };
    const Case cases[] = {
        {0, 24 << 5, 1024, -1, 0, 6, 0},
        {10 << 5, 0, 1024, 0, 10, 10, 0},
        {0, 1 << 5, 1536, -1, 31, 28, 16},
    };
    for (const Case& c : cases) {
        const int32_t step = (30 << 20) / c.sH;
        const Kova::ScaledBackgroundFirstRow row = Kova::scaledBackgroundFirstRow(c.t0, c.yOrig, c.sH, step, 30, 32);
        EXPECT_EQ(row.k, c.k) << c.t0 << " " << c.yOrig << " " << c.sH;
        EXPECT_EQ(row.startRow, c.startRow) << c.t0 << " " << c.yOrig << " " << c.sH;
        EXPECT_EQ(row.remT >> 10, c.remRows) << c.t0 << " " << c.yOrig << " " << c.sH;
        EXPECT_EQ(row.tFrac, c.tFrac) << c.t0 << " " << c.yOrig << " " << c.sH;
    }
}

// The record's pixel-size byte is read as its two bits: a background whose byte holds more
// (141, 214, 255) issues exactly the work of the byte's low two bits, copied or scaled.
TEST(Backgrounds, OnlyTheTwoBitsOfThePixelSizeCount) {
    struct Case {
        const char* name;
        void (*draw)(const BackgroundRecord&, const BackgroundSettings&, Kova::BackgroundCommands&);
        BackgroundRecord bg;
    };
    const Case cases[] = {{"copied", &Kova::drawCopiedBackground, copied64x32()},
                          {"scaled", &Kova::drawScaledBackground, scaled64x32()}};
    for (const Case& c : cases) {
        for (const uint8_t raw : {uint8_t(141), uint8_t(214), uint8_t(255)}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(raw));
            BackgroundRecord bg = c.bg, masked = c.bg;
            bg.imagePixelSize = raw;
            masked.imagePixelSize = raw & 3;
            RecordingCommands commands, expected;
            c.draw(bg, settings(), commands);
            c.draw(masked, settings(), expected);
            EXPECT_EQ(commands.calls, expected.calls);
        }
    }
}

// The sprite command sets on a State: their tables over the shared RDP commands.
class SpriteCommandsTest : public kova_test::RSPTest {
protected:
    Kova::RDP& rdp() { return *state->rdp; }
    void SetUp() override {
        RSPTest::SetUp();
        s2dex.setRDPHandlers(true);
        Kova::setupS2DEX(s2dex);
        s2dex2.setRDPHandlers(true);
        Kova::setupS2DEX2(s2dex2);
    }
    void run(const Kova::GBI& gbi, const std::vector<GBICommand>& commands) {
        const GBICommand* cursor = commands.data();
        gbi.opTable[cursor->opcode()](*state, cursor);
    }
    uint32_t drawCalls() {
        state->finishDrawCall();
        const Kova::FramebufferPair& pair = workload().currentFramebufferPair();
        uint32_t count = 0;
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            count += pair.projections[j].drawCallCount;
        }
        return count;
    }
    // The object texture record at an address.
    void putObjectTexture(uint32_t address, uint32_t type, uint16_t size, uint16_t line, uint16_t slot, uint32_t flag,
                          uint32_t mask) {
        putWord(address, type);
        putWord(address + 4, Image);
        putHalf(address + 8, 0);
        putHalf(address + 10, size);
        putHalf(address + 12, line);
        putHalf(address + 14, slot);
        putWord(address + 16, flag);
        putWord(address + 20, mask);
    }

    Kova::GBI s2dex;
    Kova::GBI s2dex2;
};

TEST_F(SpriteCommandsTest, TextureRectangleOnlyWithItsHalfCommands) {
    rdp().setOtherMode(0, 0);
    const GBICommand rect = {0xE4000000u | (64u << 14) | (64u << 2), 0};
    run(s2dex, {rect, {0xB3000000u, 0}, {0xB3000000u, 0x04000400u}});
    EXPECT_EQ(drawCalls(), 0u);
    run(s2dex2, {rect, {0xF1000000u, 0}, {0xF1000000u, 0x04000400u}});
    EXPECT_EQ(drawCalls(), 0u);
    run(s2dex, {rect, {0xB4000000u, 0}, {0xB3000000u, 0x04000400u}});
    EXPECT_EQ(drawCalls(), 1u);
    rdp().setOtherMode(0x100000u, 0); // another state: another call
    run(s2dex2, {rect, {0xE1000000u, 0}, {0xF1000000u, 0x04000400u}});
    EXPECT_EQ(drawCalls(), 2u);
}

TEST_F(SpriteCommandsTest, MoveWordEightIsIgnored) {
    const Kova::RSPFog fog = rsp().fog;
    run(s2dex, {{0xBC000008u, 0x01000200u}});
    run(s2dex2, {{0xDB080000u, 0x01000200u}});
    EXPECT_EQ(std::memcmp(&rsp().fog, &fog, sizeof(fog)), 0);
    // Other indices are the generation's own: segment 3.
    run(s2dex, {{0xBC000006u | (3u << 10), 0x00200000u}});
    EXPECT_EQ(rsp().segments[3], 0x00200000u);
    run(s2dex2, {{0xDB060000u | (4u << 2), 0x00300000u}});
    EXPECT_EQ(rsp().segments[4], 0x00300000u);
}

TEST_F(SpriteCommandsTest, HooksResetTheObjectState) {
    rsp().setObjRenderMode(8);
    rsp().objStatus[2] = 5;
    rsp().objBuffer[7] = 9;
    s2dex.taskStartHook(*state);
    EXPECT_EQ(rsp().objRenderMode, 0u);
    EXPECT_EQ(rsp().objStatus[2], 5u);
    run(s2dex2, {{0x0B000000u, 8}});
    EXPECT_EQ(rsp().objRenderMode, 8u);
    s2dex2.ucodeLoadHook(*state);
    EXPECT_EQ(rsp().objRenderMode, 0u);
    EXPECT_EQ(rsp().objStatus[2], 0u);
    EXPECT_EQ(rsp().objBuffer[7], 0u);
}

// Status word 1 (slot 4): a record whose flag it already holds under the mask loads
// nothing; another loads and leaves the flag's bits under the mask; a slot past the four
// words is ignored.
TEST_F(SpriteCommandsTest, ObjectTextureLoadsFollowTheStatusWords) {
    constexpr uint32_t Record = 0x00200000;
    const auto loads = [&] { return workload().drawData.loadOperations.size(); };
    rsp().objStatus[1] = 0xF0F0;
    putObjectTexture(Record, 0x34, 15, 8 << 2, 4, 0x00F0, 0x00FF);
    run(s2dex2, {{0x05000017u, Record}});
    EXPECT_EQ(loads(), 0u);

    putObjectTexture(Record, 0x34, 15, 8 << 2, 4, 0x000F, 0x00FF);
    run(s2dex2, {{0x05000017u, Record}});
    EXPECT_EQ(rsp().objStatus[1], 0xF00Fu);
    ASSERT_EQ(loads(), 1u);
    Kova::LoadOperation load;
    std::memcpy(static_cast<void*>(&load), &workload().drawData.loadOperations[0], sizeof(load));
    EXPECT_EQ(load.type, uint32_t(Kova::LoadOperation::Tile));
    EXPECT_EQ(load.lrs, 60u);
    EXPECT_EQ(load.lrt, 32u);
    EXPECT_EQ(load.textureImage.width, 16u);

    putObjectTexture(Record, 0x34, 15, 8 << 2, 16, 0x000F, 0x00FF);
    run(s2dex, {{0xC1000017u, Record}});
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(rsp().objStatus[0], 0u);
}

// Background records of random bytes, copied and scaled, in random render modes: the draw
// calls they make keep their tiles and loads inside the lists the workload recorded (and,
// under the sanitizers, nothing is read or shifted out of range).
TEST_F(SpriteCommandsTest, RandomBackgroundRecordsStayInsideTheirWorkload) {
    constexpr uint32_t Record = 0x00200000;
    std::mt19937 rng(137u);
    for (int iteration = 0; iteration < 3000; iteration++) {
        for (uint32_t offset = 0; offset < 40; offset += 4) {
            putWord(Record + offset, uint32_t(rng()));
        }
        // Images and frames up to the screen's size: larger ones only hash more memory.
        putHalf(Record + 2, int32_t(rng() % 1280));
        putHalf(Record + 6, int32_t(rng() % 1280));
        putHalf(Record + 10, int32_t(rng() % 960));
        putHalf(Record + 14, int32_t(rng() % 960));
        rdp().setOtherMode(uint32_t(rng()), uint32_t(rng()));
        const uint32_t opcode = rng() % 2 == 0 ? 0x09u : 0x0Au;
        run(s2dex2, {{opcode << 24, Record}});
    }
    state->finishDrawCall();
    const Kova::DrawData& d = workload().drawData;
    const Kova::FramebufferPair& pair = workload().currentFramebufferPair();
    uint32_t calls = 0;
    for (uint32_t j = 0; j < pair.projectionCount; j++) {
        for (uint32_t c = 0; c < pair.projections[j].drawCallCount; c++, calls++) {
            const Kova::DrawCall& call = pair.projections[j].drawCalls[c];
            ASSERT_LE(call.tileIndex + call.tileCount, d.callTiles.size());
            ASSERT_LE(call.loadIndex + call.loadCount, d.loadOperations.size());
        }
    }
    EXPECT_GT(calls, 0u);
}

class RDRAMHashTest : public kova_test::RSPTest {
protected:
    Kova::RDP& rdp() { return *state->rdp; }
};

// The hash covers the region's bytes as they lie in host memory, then the four keys;
// a region whose right edge lies left of its left one leaves the hash alone.
TEST_F(RDRAMHashTest, HashCoversTheBytesAndTheKeysInOrder) {
    for (uint32_t i = 0; i < 64 * 2 * 4; i++) {
        rdram[Image + i] = uint8_t(i * 7 + 3);
    }
    rdp().setTextureImage(0, 2, 64, Image);
    rdp().setTile(7, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    uint64_t hash = 0;
    EXPECT_FALSE(rdp().hashRDRAMTile(7, 0, 0, 63 << 2, 3 << 2, 2, 0, 0x0103, 0x0507, hash));
    // Three rows of 128 bytes and the 128 bytes of the last: 512.
    std::vector<uint8_t> expected(rdram + Image, rdram + Image + 512);
    for (uint8_t key : {2, 0, 0x03, 0x01, 0x07, 0x05}) {
        expected.push_back(key);
    }
    EXPECT_EQ(hash, XXH3_64bits(expected.data(), expected.size()));

    uint64_t untouched = 77;
    EXPECT_FALSE(rdp().hashRDRAMTile(7, 8, 0, 4, 0, 2, 0, 0, 0, untouched));
    EXPECT_EQ(untouched, 77u);
}

// With extended addressing an image may lie at the end of the readable memory image: only
// the bytes up to that end are hashed (reading on would fault).
TEST_F(RDRAMHashTest, OnlyTheReadableImageIsHashed) {
    constexpr uint32_t End = 0x20000000;
    for (uint32_t i = 0; i < 128; i++) {
        rdram[End - 128 + i] = uint8_t(i * 5 + 1);
    }
    state->setExtendedAddressing(true);
    rdp().setTextureImage(0, 2, 64, 0x80000000u | (End - 128));
    rdp().setTile(7, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    uint64_t hash = 0;
    rdp().hashRDRAMTile(7, 0, 0, 63 << 2, 3 << 2, 2, 0, 0, 0, hash);
    std::vector<uint8_t> expected(rdram + End - 128, rdram + End);
    expected.insert(expected.end(), {2, 0, 0, 0, 0, 0});
    EXPECT_EQ(hash, XXH3_64bits(expected.data(), expected.size()));
}

// Without extended addressing an image can only come from the console's memory: a region
// that runs past its end, or lies wholly past it, is hashed only up to that end. What is
// hashed counts towards the frame's bound; past the bound nothing is hashed.
TEST_F(RDRAMHashTest, OnlyTheConsolesMemoryIsHashedAndItCountsTowardsTheFrame) {
    const uint32_t end = state->rdramSize;
    for (uint32_t i = 0; i < 1024; i++) {
        rdram[end - 128 + i] = uint8_t(i * 5 + 1);
    }
    rdp().setTile(7, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    struct Case {
        const char* name;
        uint32_t address;
        uint16_t lrt;
        uint32_t hashedBytes;
    } cases[] = {
        {"four rows, the last 128 bytes inside", end - 128, 3 << 2, 128},
        {"16,383 rows past the end", end - 128, 16383 << 2, 128},
        {"wholly past the end", end + 256, 3 << 2, 0},
    };
    uint64_t counted = 0;
    for (const Case& c : cases) {
        rdp().setTextureImage(0, 2, 64, c.address);
        uint64_t hash = 0;
        rdp().hashRDRAMTile(7, 0, 0, 63 << 2, c.lrt, 2, 0, 0, 0, hash);
        std::vector<uint8_t> expected(rdram + end - 128, rdram + end - 128 + c.hashedBytes);
        expected.insert(expected.end(), {2, 0, 0, 0, 0, 0});
        EXPECT_EQ(hash, XXH3_64bits(expected.data(), expected.size())) << c.name;
        counted += c.hashedBytes;
        EXPECT_EQ(workload().hashedImageBytes, counted) << c.name;
    }

    // 4,096 16-bit texels by 1,024 rows from address 0: 8 MiB, which takes the frame to its
    // bound and is still hashed; anything after it is not.
    const uint64_t bound = Kova::DisplayListInterpreter::WorkloadBounds().hashedImageBytes;
    workload().hashedImageBytes = bound - 8 * 1024 * 1024;
    rdp().setTextureImage(0, 2, 4096, 0);
    uint64_t hash = 0;
    rdp().hashRDRAMTile(7, 0, 0, 4095 << 2, 1023 << 2, 2, 0, 0, 0, hash);
    EXPECT_NE(hash, 0u);
    EXPECT_EQ(workload().hashedImageBytes, bound);
    rdp().setTextureImage(0, 2, 64, Image);
    uint64_t untouched = 77;
    EXPECT_FALSE(rdp().hashRDRAMTile(7, 0, 0, 63 << 2, 0, 2, 0, 0, 0, untouched));
    EXPECT_EQ(untouched, 77u);
    EXPECT_EQ(workload().hashedImageBytes, bound + 128);
}

TEST_F(RDRAMHashTest, AKnownReplacementAnswersTrue) {
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library(false, false);
    kova_testing::FakeTextureCache cache(&device, &library);
    Kova::StateContext context = state->context;
    context.textureCache = &cache;
    state->context = context;
    rdp().setTextureImage(0, 2, 64, Image);
    rdp().setTile(7, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    uint64_t hash = 0;
    EXPECT_FALSE(rdp().hashRDRAMTile(7, 0, 0, 63 << 2, 0, 2, 0, 0, 0, hash));
    cache.replacedHashes.push_back(hash);
    EXPECT_TRUE(rdp().hashRDRAMTile(7, 0, 0, 63 << 2, 0, 2, 0, 0, 0, hash));
}

} // namespace s2dex_test
