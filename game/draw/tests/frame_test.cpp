// The test frame end to end: level, objects, a text line and a heads-up display panel,
// against the words the drawing rules give (fakes of the engine write nothing).
#include <draw_testing/frame.h>

#include <game/render/functions.h>

#include <vantor/display_list_patches.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Words = std::vector<std::pair<uint32_t, uint32_t>>;
using draw_testing::TestFrame;

class Frame : public test_support::GameMemoryTest {
protected:
    uint32_t& w(uint32_t addr) { return vantor::mem_wu(rdram, addr); }

    Words written(uint32_t from) {
        Words out;
        for (uint32_t at = from; at < w(game::render::kListCursor); at += 8) out.push_back({w(at), w(at + 4)});
        return out;
    }
    // The words a renderer patch writes, taken from the patch itself on a scratch list.
    Words patch(const std::function<void()>& write) {
        constexpr uint32_t kScratch = 0x80700000;
        w(game::render::kListCursor) = kScratch;
        write();
        return written(kScratch);
    }
    static void add(Words& to, const Words& part) { to.insert(to.end(), part.begin(), part.end()); }

    static Words image8x8(uint32_t id, int32_t x, int32_t y) {
        const uint32_t data = TestFrame::kImages + 0x100 * id;
        return {
            {0xFD100000, data},
            {0xE8000000, 0},
            {0xF5000100, 0x07000000},
            {0xE6000000, 0},
            {0xF0000000, 0x0703C000},
            {0xE7000000, 0},
            {0xFD500000, data + 32},
            {0xF5500000, 0x07080200},
            {0xE6000000, 0},
            {0xF3000000, 0x07000000 | 15 << 12 | 2048}, // 64 texels
            {0xE7000000, 0},
            {0xF5400000 | 1 << 9, 0x00080200},
            {0xF2000000, 28 << 12 | 28},
            {0xE4000000 | uint32_t(4 * (x + 8)) << 12 | uint32_t(4 * y + 32), uint32_t(4 * x) << 12 | uint32_t(4 * y)},
            {0xE1000000, 0},
            {0xF1000000, 0x04000400}};
    }
};

TEST_F(Frame, LevelObjectsTextAndPanel) {
    TestFrame frame(rdram, &ctx);
    Words open, right, neutral, close;
    vantor::reset_display_list_patches();
    open = patch([&] { vantor::open_extended_scissor(rdram); });
    right = patch([&] { vantor::set_extended_rect_align(rdram, 1); });
    neutral = patch([&] { vantor::set_extended_rect_align(rdram, 0); });
    close = patch([&] { vantor::close_extended_scissor(rdram); });
    frame.draw();

    const uint32_t modes = 4 << 14 | 4 << 4; // 16 x 16: masks 4 and 4, wrapping
    const std::pair<uint32_t, uint32_t> pop{0xD8380002, 0x40}, close_group{0x6400000D, 1},
        white{0xFA000000, 0xFFFFFFFF};
    Words expected = {
        // Level: slot 0 over the view, slot 1 (0..160 x 40..200) widened by the hook's margin
        // of 16 quarter pixels, the whole view, then the polygon pass's texture load.
        {0xED000000, 1280 << 12 | 960},
        {0xED000000 | 0 << 12 | 144, 656 << 12 | 816},
        {0xED000000, 1280 << 12 | 960},
        {0xFD100000, TestFrame::kTexels},
        {0xE8000000, 0},
        {0xF5000100, 0x07000000},
        {0xE6000000, 0},
        {0xF0000000, 0x0703C000},
        {0xE7000000, 0},
        {0xFD500000, TestFrame::kTexels + 0x20},
        {0xF5500000, 0x07000000 | modes},
        {0xE6000000, 0},
        {0xF3000000, 0x07000000 | 63 << 12 | 2048},
        {0xE7000000, 0},
        {0xF5400000 | 1 << 9, modes},
        {0xF2000000, 60 << 12 | 60},
        // Objects: the near one at once, the far one from the sorted list.
        pop,
        close_group,
        pop,
        close_group,
    };
    // Text "HI" centred on 320 / 2: x = 160 - 16 / 2.
    add(expected, image8x8(208, 152, 200));
    add(expected, image8x8(209, 160, 200));
    // Panel 0 at x = 0.75 x 160 + 160 = 280, y = -742 / 1024 x 120 + 120 = 33: icon at
    // (264, 17), the value 7 in the large font at (294, 16), glyph 7 + 142.
    add(expected, {{0xED000000, 1280 << 12 | 960}});
    add(expected, open);
    add(expected, right);
    add(expected, image8x8(TestFrame::kPanelIcon, 264, 17));
    add(expected, {white});
    add(expected, image8x8('7' + 142, 294, 16));
    add(expected, neutral);
    add(expected, {white}); // the counter bytes: none shown
    add(expected, close);

    EXPECT_EQ(written(TestFrame::kList), expected);
    EXPECT_EQ(vantor::mem_bu(rdram, 0x8013230C), 30); // background from region 1's room
}

} // namespace
