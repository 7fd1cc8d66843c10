// Texture loads: the thirteen commands with masks, load block and tile fields, animation
// frames, scrolling, and the indices and sizes that write nothing.
#include "draw_fixture.h"

#include <test_support/registration.h>

namespace texture_test {

namespace {

using namespace game::draw;
using draw_test::Words;

// Exercises func_80014CD8, which looks up a texture record by index in the table at kTextureTable
// and appends pairs of command words at the list cursor, read back by written(). Each record is 16
// bytes: width and height halfwords, an offset from kTextureBase, a flags word, and bytes 13 to 15
// for scroll speed, frame count and frame length. SetUp makes a table of two records, and load
// resets the list cursor before each call, so each result holds only that call's words.
class Texture : public draw_test::DrawTest {
protected:
    static constexpr uint32_t kRecords = 0x80400000;
    static constexpr uint32_t kBase = 0x80410000;

    void SetUp() override {
        DrawTest::SetUp();
        w(kTextureTable) = kRecords;
        w(kTextureBase) = kBase;
        w(kTextureCount) = 2;
    }
    uint32_t rec(uint32_t i) { return kRecords + 16 * i; }
    void texture(uint32_t i, int16_t width, int16_t height, uint32_t offset, uint32_t flags = 0, uint8_t speed = 0,
                 uint8_t frames = 0, uint8_t length = 0) {
        h(rec(i)) = width;
        h(rec(i) + 2) = height;
        w(rec(i) + 4) = offset;
        w(rec(i) + 8) = flags;
        b(rec(i) + 13) = speed;
        b(rec(i) + 14) = frames;
        b(rec(i) + 15) = length;
    }
    Words load(int32_t index) {
        w(game::render::kListCursor) = kList;
        call(func_80014CD8, {uint32_t(index)});
        return written();
    }
};

// Every function of game/draw must resolve, and each definition must be listed.
TEST_F(Texture, EveryFunctionIsRegistered) {
    test_support::expect_all_resolve(functions());
    test_support::expect_every_definition_listed(functions(), "game/draw");
}

TEST_F(Texture, Square32WritesPaletteTexelsAndTile) {
    texture(1, 32, 32, 0x100, 0x10000);
    const Words expected = {
        {0xFD100000, kBase + 0x100},
        {0xE8000000, 0},
        {0xF5000100, 0x07000000},
        {0xE6000000, 0},
        {0xF0000000, 0x0703C000},
        {0xE7000000, 0},
        {0xFD500000, kBase + 0x120},
        {0xF5500000, 0x07000000 | 5 << 14 | 2 << 8 | 5 << 4},
        {0xE6000000, 0},
        {0xF3000000, 0x07000000 | 255 << 12 | 0x400},
        {0xE7000000, 0},
        {0xF5400000 | 2 << 9, 5 << 14 | 2 << 8 | 5 << 4},
        {0xF2000000, 124 << 12 | 124},
    };
    EXPECT_EQ(load(1), expected);
}

TEST_F(Texture, FieldsBySize) {
    struct Case {
        int16_t width, height;
        uint32_t masks, lines, dxt, line, size;
    };
    // Masks are log2 of a power-of-two side, height at bit 14 and width at bit 4, else 7; sizes
    // are (width - 1) * 4 and (height - 1) * 4, so 24 x 3 gives 92 and 8; line counts fit (width *
    // height - 1) / 4, as 8 x 16 gives 127 / 4 = 31.
    const Case cases[] = {
        {8, 16, 4 << 14 | 3 << 4, 31, 0x800, 1, 28 << 12 | 60},
        {64, 64, 6 << 14 | 6 << 4, 1023, 0x200, 4, 252 << 12 | 252},
        {1, 1, 0, 0, 0x800, 0, 0},
        {24, 3, 7 << 14 | 7 << 4, 17, 2048, 2, 92 << 12 | 8}, // not powers of two: mask 7
    };
    for (const Case& c : cases) {
        texture(0, c.width, c.height, 0, 0x20000);
        const Words out = load(0);
        ASSERT_EQ(out.size(), 13u) << c.width;
        const uint32_t modes = 2 << 18 | c.masks;
        EXPECT_EQ(out[7].second, 0x07000000 | modes) << c.width;
        EXPECT_EQ(out[9].second, 0x07000000 | c.lines << 12 | c.dxt) << c.width;
        EXPECT_EQ(out[11], (std::pair{0xF5400000 | c.line << 9, modes})) << c.width;
        EXPECT_EQ(out[12].second, c.size) << c.width;
    }
}

TEST_F(Texture, AnimationFramesFollowTheCounter) {
    texture(0, 16, 16, 0x40, 0, 0, 4, 2); // 4 frames of 3 game frames, 128 bytes each
    // Frame is counter / 3 mod 4, taken unsigned: 11 gives 3, 12 wraps to 0, and 0xFFFFFFFF gives
    // 0x55555555, whose mod 4 is 1 where a signed -1 would give 0.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {2, 0}, {3, 1}, {5, 1}, {11, 3}, {12, 0}, {0xFFFFFFFF, 1}};
    for (auto [counter, frame] : cases) {
        w(kFrameCounter) = counter;
        const Words out = load(0);
        ASSERT_EQ(out.size(), 13u);
        EXPECT_EQ(out[0].second, kBase + 0x40) << counter;
        // The palette stays at the record's offset; frame k starts 0x20 past it plus 128 * k.
        EXPECT_EQ(out[6].second, kBase + 0x60 + 128 * frame) << counter;
    }
}

TEST_F(Texture, ScrollingMovesTheUpperLeftAndWraps) {
    texture(0, 32, 32, 0, 0, 1);
    // Speed 1 adds a 14th pair whose offset is twice the counter mod 128: 63 gives 126 and 64
    // wraps to 0; kNoScroll drops that pair even with a speed set.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 2}, {10, 20}, {63, 126}, {64, 0}, {65, 2}};
    for (auto [counter, o] : cases) {
        w(kFrameCounter) = counter;
        const Words out = load(0);
        ASSERT_EQ(out.size(), 14u) << counter;
        EXPECT_EQ(out[13], (std::pair{0xF2000000 | o, 32u << 12 | (32 + o)})) << counter;
    }
    texture(0, 32, 32, 0, texture::kNoScroll, 1);
    EXPECT_EQ(load(0).size(), 13u);
}

// The index is read as a signed halfword and must lie in 0 to count - 1; a 128 x 64 texture or a
// zero width also writes no words.
TEST_F(Texture, IndicesOutsideTheTableAndOversizedTexturesWriteNothing) {
    texture(0, 16, 16, 0);
    texture(1, 128, 64, 0);
    EXPECT_TRUE(load(2).empty()); // equal to the count
    EXPECT_TRUE(load(-1).empty());
    EXPECT_TRUE(load(0x10002).empty()); // taken as a signed halfword: 2
    EXPECT_TRUE(load(1).empty());       // more texels than texture memory holds
    texture(1, 0, 16, 0);
    EXPECT_TRUE(load(1).empty());
    EXPECT_EQ(load(0x10000).size(), 13u); // halfword 0
}

} // namespace

} // namespace texture_test
