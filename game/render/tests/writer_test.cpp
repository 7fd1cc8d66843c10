/*
 * Checks the words the render routines append to the display list by running each routine in
 * emulated game memory and reading back what lies between the list cursor's old and new positions.
 * SetUp puts the cursor at kList and empties the setter caches with func_80023810, so each test's
 * first cached write appears. written() then returns only what the calls since its last use added.
 * The cases cover setters that skip unchanged values, colour words, triangle batches that reload
 * vertices, standard state blocks and colour and depth fills.
 */
#include <game/render/functions.h>

#include <vector>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <vantor/display_list_patches.h>

namespace writer_test {

namespace {

using namespace game::render;
using test_support::CallArgs;
using test_support::FakeFunction;
using Words = std::vector<uint32_t>;

constexpr uint32_t kList = 0x80200000;

class WriterTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        vantor::reset_display_list_patches();
        MEM_WU(kListCursor) = kList;
        // This call adds no words, since each test's first written() expects only its own
        // routine's words.
        call(func_80023810);
    }
    // Collects the words from mark_ up to the cursor and moves mark_ to the cursor, so a call that
    // writes nothing gives an empty vector.
    Words written() {
        Words out;
        for (uint32_t a = mark_; a < MEM_WU(kListCursor); a += 4) {
            out.push_back(MEM_WU(a));
        }
        mark_ = MEM_WU(kListCursor);
        return out;
    }
    uint32_t mark_ = kList;
};

TEST_F(WriterTest, CachedSettersWriteOnlyOnChange) {
    struct Case {
        const char* name;
        MipsFunction* setter;
        uint32_t value;
        uint32_t w0;
    };
    const Case cases[] = {
        {"cycle type", func_8002389C, 0x100000, 0xE3000A01}, {"texture LUT", func_80023E24, 0x8000, 0xE3001001},
        {"perspective", func_80023858, 0x80000, 0xE3000C00}, {"alpha compare", func_80023924, 1, 0xE2001E01},
        {"depth source", func_800238E0, 4, 0xE2001D00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call(c.setter, {c.value});
        // A change writes the setter's command word, then the value itself as the second word.
        EXPECT_EQ(written(), (Words{c.w0, c.value}));
        call(c.setter, {c.value});
        EXPECT_EQ(written(), Words{});
        // Emptying the caches makes the same value write again.
        call(func_80023810);
        call(c.setter, {c.value});
        EXPECT_EQ(written(), (Words{c.w0, c.value}));
    }
}

TEST_F(WriterTest, RenderModeComparesBothWordsAndOrsThem) {
    call(func_80023968, {0x00404240, 0x00104240});
    // 0x00404240 | 0x00104240 gives 0x00504240.
    EXPECT_EQ(written(), (Words{0xE200001C, 0x00504240}));
    call(func_80023968, {0x00404240, 0x00104240});
    EXPECT_EQ(written(), Words{});
    // The OR is still 0x00504240, yet the words are written again, so the cache compares both
    // arguments, not their OR.
    call(func_80023968, {0x00404240, 0x00100000});
    EXPECT_EQ(written(), (Words{0xE200001C, 0x00504240}));
}

TEST_F(WriterTest, CombinerPresetsAboveTheTableAreCachedButNotWritten) {
    call(func_800239CC, {3});
    EXPECT_EQ(written(), (Words{0xFCFFFFFF, 0xFFFDF6FB}));
    // Preset 40 writes nothing but is still cached: the repeat is skipped, and going back to 3
    // writes again because the cache holds 40.
    call(func_800239CC, {40});
    call(func_800239CC, {40});
    EXPECT_EQ(written(), Words{});
    call(func_800239CC, {3});
    EXPECT_EQ(written(), (Words{0xFCFFFFFF, 0xFFFDF6FB}));
    // Presets 31 and 0 both write, so both fall inside the table.
    call(func_800239CC, {31});
    EXPECT_EQ(written(), (Words{0xFC127E24, 0xFFFFFFFF}));
    call(func_800239CC, {0});
    EXPECT_EQ(written(), (Words{0xFC147E28, 0x44FE7339}));
}

TEST_F(WriterTest, ColourWords) {
    // Each argument keeps only its low byte, 0x1FF giving 0xFF, packed red to alpha from the top
    // byte down.
    call(func_80000DD8, {0x1FF, 0x1FF, 0x1FF, 0x1FF});
    EXPECT_EQ(written(), (Words{0xFA000000, 0xFFFFFFFF}));
    call(func_80000DD8, {0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(written(), (Words{0xFA000000, 0x12345678}));
    call(func_80000D64, {0x1AB, 0x2CD, 0x3EF, 0x401});
    EXPECT_EQ(written(), (Words{0xFB000000, 0xABCDEF01}));
    EXPECT_EQ(MEM_BU(kKeptRed), 0xAB);
    EXPECT_EQ(MEM_BU(kKeptGreen), 0xCD);
    EXPECT_EQ(MEM_BU(kKeptBlue), 0xEF);
    EXPECT_EQ(MEM_BU(kKeptAlpha), 0x01);

    // Eight argument words: the routine writes the texture LUT setter with 0, a combiner, then the
    // 0xFA word from 1..4 and the 0xFB word from 5..8, 0x105 trimmed to 05.
    call(func_80000E20, CallArgs{{1, 2, 3, 4, 0x105, 6, 7, 8}, {}, {}, {}, {}});
    EXPECT_EQ(written(),
              (Words{0xE3001001, 0, 0xFC309661, 0x552EFF7F, 0xFA000000, 0x01020304, 0xFB000000, 0x05060708}));
}

TEST_F(WriterTest, ElevenTrianglesReloadAfterTen) {
    MEM_WU(kVertexCursor) = 0x80300000;
    EXPECT_EQ(call(func_80024480).v0_32(), 0x80300000u);
    call(func_800244AC, {11});
    // Slots are doubled into bytes, so the first triangle's slots 0, 1, 2 give 0x000204.
    Words expected = {0x0101E03C, 0x80300000, 0x05000204, 0};
    for (uint32_t n = 3; n < 30; n += 3) {
        // Triangles 2 to 10 take slots n..n+2 for n = 3, 6, ..., 27, written as n+2, n, n+1; n = 3
        // gives 0x0A, 0x06, 0x08.
        expected.push_back(0x05000000 | ((2 * (n + 2)) << 16) | ((2 * n) << 8) | (2 * (n + 1)));
        expected.push_back(0);
    }
    // After ten triangles fill 30 slots, the eleventh reloads from 480 bytes on, ten triangles of
    // 48 bytes, and starts again at slots 0, 1, 2.
    expected.insert(expected.end(), {0x0101E03C, 0x80300000 + 480, 0x05000204, 0});
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(expected[4], 0x050A0608u); // slots 3, 4, 5 with the first vertex rotated
    // The stream advances 48 bytes per triangle: 11 * 48 = 528.
    EXPECT_EQ(MEM_WU(kStreamAddress), 0x80300000u + 11 * 48);
    EXPECT_EQ(MEM_HU(kLoadedVertices), 27);

    call(func_800244AC, {0xFFFF}); // -1: only the two hooks
    call(func_800244AC, {0});
    EXPECT_EQ(written(), Words{});
}

TEST_F(WriterTest, TrianglesInsideAPendingGroupReloadTheirVertices) {
    MEM_WU(kVertexCursor) = 0x80300000;
    call(func_80024480);
    call(func_800244AC, {1});
    written();
    // With a pending group, one triangle writes 14 words: six opening words carrying the id 77,
    // the reload and triangle, then four closing words.
    vantor::set_pending_group_id(rdram, 77);
    call(func_800244AC, {1});
    const Words w = written();
    ASSERT_EQ(w.size(), 6u + 4u + 4u);
    EXPECT_EQ(w[0], 0x6400000Cu);
    EXPECT_EQ(w[1], 77u);
    EXPECT_EQ(w[6], 0x0101E03Cu); // the group's matrix push emptied the vertex cache
    // 0x30 past the base, because the first call already advanced the stream by one triangle.
    EXPECT_EQ(w[7], 0x80300030u);
    EXPECT_EQ(w[8], 0x05000204u);
    EXPECT_EQ(w[10], 0xD8380002u);
}

TEST_F(WriterTest, StandardStatesSkipCachedSetters) {
    call(func_80023E68);
    const Words first = {
        0xD9C0F9FB, 0,          0xD7000802, 0x80008000, 0xD9FFFFFF, 0x00200405, 0xE3000A01, 0x100000,   0xFCFFFFFF,
        0xFFFE793C, 0xE3000F00, 0,          0xE3001001, 0x8000,     0xE3000D01, 0,          0xE3000C00, 0x80000,
        0xE3001201, 0x2000,     0xE3001402, 0xC00,      0xE3001700, 0,          0xE2001E01, 0,          0xE2001D00,
        0,          0,          0,          0xE3001801, 0,          0xE3001A01, 0x20,       0xE200001C, 0xC8112038,
    };
    EXPECT_EQ(written(), first);
    MEM_BU(kColour32Bit) = 1;
    // With kColour32Bit set and the caches kept, the unchanged cached setters, combiner and render
    // mode are skipped, while 0xE3001801 takes 0xC0 instead of 0 and 0xE3001A01 takes 0 instead of
    // 0x20.
    call(func_80023E68);
    const Words again = {0xD9C0F9FB, 0, 0xD7000802, 0x80008000, 0xD9FFFFFF, 0x00200405, 0xE3000F00, 0,
                         0xE3000D01, 0, 0xE3001201, 0x2000,     0xE3001402, 0xC00,      0xE3001700, 0,
                         0,          0, 0xE3001801, 0xC0,       0xE3001A01, 0};
    EXPECT_EQ(written(), again);

    // No cache reset between these, so only changed cached values appear: alpha compare 1,
    // perspective 0 and the new render mode here, then back to 0 and 0x80000 for the models.
    call(func_80021364);
    const Words flat = {0xE7000000, 0, 0xD9C0F9FB, 0, 0xD9FFFFFF, 0x00200004, 0xE200001C, 0x504240,
                        0xE2001E01, 1, 0xE3000C00, 0, 0xFC119623, 0xFF2FFFFF, 0xFA000000, 0xFFFFFFFF};
    EXPECT_EQ(written(), flat);

    call(func_8000085C);
    const Words models = {0xD9C0F9FB, 0, 0xD9FFFFFF, 0x00210405, 0xFC1219FF, 0xFFFFFE38,
                          0xE2001E01, 0, 0xE3000C00, 0x80000,    0xFB000000, 0xFFFFFFFF};
    EXPECT_EQ(written(), models);
}

TEST_F(WriterTest, FillsOfColourAndDepth) {
    MEM_WU(kScreenWidth) = 320;
    MEM_WU(kScreenHeight) = 240;
    MEM_WU(kColourBuffers + 4) = 0x80400000;
    MEM_WU(kFrameIndex) = 1;
    MEM_WU(kDepthBuffer) = 0x80500000;
    // Masking with 0x1FFFFFFF turns 0x80400000 into 0x00400000 in the colour-image word.
    FakeFunction to_physical(kVirtualToPhysical, [](uint8_t*, MipsContext* ctx) {
        ctx->r[2] = static_cast<uint32_t>(ctx->r[4]) & 0x1FFFFFFF;
    });
    // The first word holds x 319 shifted by 14 and y 239 times 4, one less than the screen size;
    // the second holds the top-left corner in the same form.
    const uint32_t rect0 = 0xF6000000 | (319u << 14) | (239u * 4), rect1 = 0;

    call(func_800036E8);
    EXPECT_EQ(written(), (Words{0xE7000000, 0, 0xE3000A01, 0x300000, 0xFF10013F, 0x00400000, 0xF7000000, 0x00010001,
                                rect0, rect1}));
    // Emptying the caches lets the cycle-type word appear again in the depth fill.
    call(func_80023810);
    call(func_8000330C);
    EXPECT_EQ(written(), (Words{0xE7000000, 0, 0xFE000000, 0x00500000, 0xE3000A01, 0x300000, 0xE200001C, 0, 0xFF10013F,
                                0x00500000, 0xF7000000, 0xFFFCFFFC, rect0, rect1}));

    // State 15 fills twice; state 11 only sets the colour image.
    MEM_BU(kScreenState) = 15;
    call(func_800035D0);
    EXPECT_EQ(written(), (Words{0xE7000000, 0, 0xFF10013F, 0x00400000, 0xF7000000, 0x10851085, rect0, rect1, 0xF7000000,
                                0x00010001, rect0, rect1}));
    MEM_BU(kScreenState) = 11;
    call(func_800035D0);
    EXPECT_EQ(written(), (Words{0xE7000000, 0, 0xFF10013F, 0x00400000}));
}

TEST_F(WriterTest, BackgroundFillColours) {
    MEM_W(kViewLeft) = 160;
    MEM_W(kViewTop) = 0;
    MEM_W(kViewRight) = 320;
    MEM_W(kViewBottom) = 240;
    MEM_W(kCurrentView) = 1;
    struct Case {
        uint8_t r, g, b;
        bool colour32;
        uint32_t fill;
    };
    const Case cases[] = {
        {255, 255, 255, false, 0xFFFFFFFF}, {8, 8, 8, false, 0x08430843}, {1, 2, 3, true, 0x010203FF}};
    for (const Case& c : cases) {
        // For 8, 8, 8 each channel's top five bits (1) land at bits 11, 6 and 1 with bit 0 set,
        // giving 0x0843 repeated in both halves; in 32-bit colour the bytes follow in order with
        // 0xFF last.
        MEM_BU(kBackgrounds + 3) = c.r;
        MEM_BU(kBackgrounds + 4) = c.g;
        MEM_BU(kBackgrounds + 5) = c.b;
        MEM_BU(kColour32Bit) = c.colour32 ? 1 : 0;
        // Emptied caches make the cycle-type and render-mode words appear in every case.
        call(func_80023810);
        call(func_80003784);
        EXPECT_EQ(written(), (Words{0xE3000A01, 0x300000, 0xE200001C, 0, 0xF7000000, c.fill,
                                    0xF6000000 | (319u << 14) | (239u * 4), 160u << 14}));
    }
}

} // namespace

} // namespace writer_test
