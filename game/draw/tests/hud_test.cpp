// Heads-up display: a panel's showing cycle, counting toward the value, stacking, the
// paused game's masks, the percentages of panels 4 and 5, two players, and the panels'
// jump table.
#include "draw_fixture.h"

#include <vantor/display_list_patches.h>

#include <cmath>
#include <numbers>

namespace hud_test {

namespace {

using namespace game::draw;
using draw_test::Call;
namespace render = game::render;

constexpr uint32_t kPanels = 0x801CD0E0, kValues = 0x801D2A80;
constexpr uint32_t kImage = 0x8001EB90, kLarge = 0x8001F73C, kFormat = 0x80035FF0, kViewScissor = 0x80024078;
constexpr uint32_t kObject = 0x80480000, kData = 0x80481000;

class Hud : public draw_test::DrawTest {
protected:
    // Each test starts from an initialised HUD in which every player-0 panel is idle out. SetUp
    // fills the 11-entry jump table that func_80006F90 dispatches through, fakes sine and a byte
    // fill, and records the drawing calls.
    void SetUp() override {
        DrawTest::SetUp();
        vantor::reset_display_list_patches();
        // The slide-in offset in ShowingCycle, 100 − sin(85°) × 100, rests on these two doubles
        // and on the real sine faked below.
        vantor::mem_write_f64(rdram, 0x800A7F20, 180.0 / std::numbers::pi);
        vantor::mem_write_f64(rdram, 0x800A7F18, 100.0);
        // Panels 0, 1 and 4 share one case and the other eight share another.
        // InitialisationByJumpTable checks the fields each case sets.
        for (uint32_t k = 0; k < 11; k++) w(0x800A7ED0 + 4 * k) = k == 0 || k == 1 || k == 4 ? 0x80007038 : 0x80007018;
        for (uint32_t a : {0x80082354u, 0x80082358u, 0x8008235Cu}) vantor::mem_f32(rdram, a) = 1.0f;
        w(render::kViewCount) = 1;
        w(0x801D06C8) = kObject;
        w(0x800A3460) = kData;
        fakes.push_back(std::make_unique<test_support::FakeFunction>(
            0x80035CF0, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::sin(game::freg(c, 12))); }));
        // The fake fills a2 bytes at a0 with the low byte of a1. InitialisationByJumpTable expects
        // exactly one such call, with 0x8012ACCC and 0xFF.
        record(0x80009848, [](uint8_t* mem, MipsContext* c) {
            for (uint32_t i = 0; i < game::reg32(c, 6); i++)
                vantor::mem_bu(mem, game::reg32(c, 4) + i) = uint8_t(game::reg32(c, 5));
        });
        for (uint32_t addr : {kViewScissor, 0x80023E68u, 0x8002389Cu, 0x80021364u}) record(addr);
        record(kLarge);
        // Only the icon argument a2 of each image call and the signed value a2 of each format call
        // are kept. This lets the tests compare what was drawn without the display list.
        record(kImage, [this](uint8_t*, MipsContext* c) { icons.push_back(game::reg32(c, 6)); });
        record(kFormat, [this](uint8_t*, MipsContext* c) { numbers.push_back(game::reg32s(c, 6)); });
        // The loop after the init changes only player 0's records, so player 1's panels keep the
        // fields the jump-table cases gave them.
        call(func_80006F90);
        for (uint32_t k = 0; k < 11; k++) sw(rec(0, k) + 0x1C) = 5; // idle out
    }
    // The two players' 36-byte records interleave at 72 bytes a panel. For example, player 1's
    // panel 2 is at kPanels + 36 + 144.
    static uint32_t rec(uint32_t p, uint32_t k) { return kPanels + 36 * p + 72 * k; }
    int32_t field(uint32_t k, uint32_t offset, uint32_t p = 0) { return sw(rec(p, k) + offset); }
    // The 11 actual halfwords fill 22 = 0x16 bytes, so the shown values start straight after them
    // in each player's 44-byte block.
    int16_t& shown(uint32_t p, uint32_t k) { return h(kValues + 44 * p + 0x16 + 2 * k); }
    int16_t& actual(uint32_t p, uint32_t k) { return h(kValues + 44 * p + 2 * k); }
    void frames(int n) {
        for (int i = 0; i < n; i++) call(func_80007FA0);
    }
    std::vector<uint32_t> icons;
    std::vector<int32_t> numbers;
};

TEST_F(Hud, InitialisationByJumpTable) {
    EXPECT_EQ(field(0, 0x04), 1);
    EXPECT_EQ(field(0, 0x10), 1);
    EXPECT_EQ(field(2, 0x04, 1), 0);
    EXPECT_EQ(field(2, 0x10, 1), -1);
    EXPECT_EQ(field(10, 0x14, 1), 100);
    EXPECT_EQ(field(10, 0x0C, 1), -102400);
    EXPECT_EQ(field(10, 0x08, 1), -1);
    EXPECT_EQ(calls_to(0x80009848), (std::vector<Call>{{0x80009848, 0x8012ACCC, 0xFF}}));
}

// A table entry that matches no case of the switch makes the dispatch exit the process with code 1
// and print the table and the failing address.
TEST_F(Hud, JumpTableMismatchEndsTheGame) {
    w(0x800A7ED0 + 4 * 7) = 0x80007020;
    TAMSEL_EXPECT_EXIT_STDOUT(call(func_80006F90), ::testing::ExitedWithCode(1),
                              "Switch-case out of bounds in func_80006F90 at 0x80007010 for jump table at 0x800A7ED0");
}

// The angle rises by 5 a frame, reaching 90 after 18 frames. The offset is taken from the angle
// before each step, so the last offset uses 85°. On the way out, the angle falls back to 0 and the
// last offset uses 5°: 100 − 8.7 gives 91.
TEST_F(Hud, ShowingCycle) {
    call(func_8000709C, {0, 1 << 2});
    EXPECT_EQ(b(rec(0, 2)), 1);
    frames(18); // sliding in, each offset computed before the angle's step
    EXPECT_EQ(field(2, 0x18), 90);
    EXPECT_EQ(field(2, 0x14), int32_t(100.0f - std::sin(float(85 * std::numbers::pi / 180)) * 100.0f));
    EXPECT_EQ(field(2, 0x1C), 5);
    frames(5); // in: the phase counter down to 0
    EXPECT_EQ(field(2, 0x1C), 0);
    EXPECT_EQ(field(2, 0x14), 0);
    EXPECT_EQ(b(rec(0, 2)), 1);
    frames(1); // leaving with the hold
    EXPECT_EQ(b(rec(0, 2)), 0);
    EXPECT_EQ(field(2, 0x20), 20);
    frames(20);
    EXPECT_EQ(field(2, 0x20), 0);
    EXPECT_EQ(field(2, 0x18), 90);
    frames(18); // sliding out
    EXPECT_EQ(field(2, 0x18), 0);
    EXPECT_EQ(field(2, 0x14), 91);
    frames(5); // the phase counter back up to 5: idle out
    EXPECT_EQ(field(2, 0x14), 100);
    EXPECT_EQ(field(2, 0x1C), 5);
    frames(3);
    EXPECT_EQ(field(2, 0x1C), 5);
    EXPECT_EQ(field(2, 0x18), 0);
}

// Shown counts from 7 up to the actual 10, one unit a frame. While it counts, the hold stays at 20
// and the panel stays in. Only the frame after the values meet clears the panel's showing byte.
TEST_F(Hud, CountsOneUnitPerFrameWhileIn) {
    b(rec(0, 6)) = 1;
    sw(rec(0, 6) + 0x18) = 90;
    sw(rec(0, 6) + 0x1C) = 0;
    sw(rec(0, 6) + 0x14) = 0;
    actual(0, 6) = 10;
    shown(0, 6) = 7;
    for (int16_t expected : {8, 9, 10}) {
        frames(1);
        EXPECT_EQ(shown(0, 6), expected);
        EXPECT_EQ(field(6, 0x20), 20);
        EXPECT_EQ(field(6, 0x1C), 0);
        EXPECT_EQ(b(rec(0, 6)), 1);
    }
    frames(1);
    EXPECT_EQ(b(rec(0, 6)), 0);
}

// In group stacking, panel 1 takes the second place on its edge, 296 above the first, while panel
// 2 starts its own edge at −742.
TEST_F(Hud, StackingByGroup) {
    call(func_8000709C, {0, 1 << 0});
    frames(2); // out at 100 in the first frame, placed in the second
    EXPECT_EQ(field(0, 0x08), 0);
    EXPECT_EQ(field(0, 0x0C), -742);
    call(func_8000709C, {0, 1 << 1 | 1 << 2});
    frames(2);
    EXPECT_EQ(field(1, 0x08), 1);
    EXPECT_EQ(field(1, 0x0C), -446);
    EXPECT_EQ(field(2, 0x08), 0); // the other edge's stack
    EXPECT_EQ(field(2, 0x0C), -742);

    // Hiding panel 0 moves panel 1 down to place 0. Each func_80007F14 call then moves it 100
    // units, and it stops at −742 instead of passing it.
    call(func_80007E74, {0});
    EXPECT_EQ(field(0, 0x08), -1);
    EXPECT_EQ(field(1, 0x08), 0);
    for (int32_t expected : {-546, -646, -742, -742}) {
        call(func_80007F14);
        EXPECT_EQ(field(1, 0x0C), expected);
    }
}

TEST_F(Hud, PausedGameMasks) {
    struct Case {
        int32_t state;
        uint32_t shown;
    };
    // Bit k of each mask is panel k's showing byte. For example, 0xCF means panels 0–3, 6 and 7.
    // The HUD is re-initialised before each case, so the masks do not accumulate.
    for (const Case& c : {Case{0, 0xCF}, Case{22, 0x4D}, Case{5, 0x7CF}, Case{33, 0x4D}}) {
        call(func_80006F90);
        sw(0x8009AD58) = c.state;
        b(0x800A1890) = 1;
        call(func_800079D0);
        uint32_t mask = 0;
        for (uint32_t k = 0; k < 11; k++) mask |= uint32_t(b(rec(0, k))) << k;
        EXPECT_EQ(mask, c.shown) << c.state;
    }
}

TEST_F(Hud, GameStateTests) {
    // States −2 to 44 cover both sides of every range edge: listed states for v0 of func_800113DC,
    // 31–37 and below 38 for v0 and v1 of func_8001141C.
    for (int32_t state = -2; state < 45; state++) {
        sw(0x8009AD58) = state;
        const bool listed = state == 10 || state == 14 || state == 15 || state == 22 || state == 26 || state == 30;
        EXPECT_EQ(call(func_800113DC).v0, listed ? 1u : 0u) << state;
        call(func_8001141C);
        EXPECT_EQ(game::reg32(&ctx, 2), state >= 31 && state <= 37 ? 1u : 0u) << state;
        EXPECT_EQ(game::reg32(&ctx, 3), state < 38 ? 1u : 0u) << state;
    }
}

TEST_F(Hud, PanelValuesAndIcons) {
    // Each panel's 12-byte table entry holds an x float at +0, a y float at +4 and an icon number
    // at +8. Here the icon number is 30 + k.
    for (uint32_t k = 0; k < 11; k++) w(0x80082620 + 12 * k + 8) = 30 + k;
    vantor::mem_f32(rdram, 0x80082620 + 12 * 4) = -0.5f;
    for (uint32_t k : {3u, 4u, 5u}) sw(rec(0, k) + 0x14) = 0;
    sw(rec(0, 4) + 0x0C) = -742;
    b(kObject + 0xE6) = 7; // icon step 2
    shown(0, 3) = -4;
    shown(0, 4) = 1800;
    shown(0, 5) = 900;
    call(func_800079D0);
    // Panel 3's shown −4 prints as 0. Panel 4's 1800 prints as 100 and panel 5's 900 as 45.
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 100, 45}));
    EXPECT_EQ(icons, (std::vector<uint32_t>{34, 36, 35})); // panel 3 + 1 with byte +0xAB 0
    // The icon drawn for panel 4 is stored here, and step 0 below draws it again.
    EXPECT_EQ(w(0x800D1BE0), 36u);
    // Panel 4: x = -0.5 x 160 + 160 - 0 = 80, y = -742 / 1024 x 120 + 120.
    const float y = -742.0f / 1024.0f * 120.0f + 120.0f;
    const std::vector<Call> large = calls_to(kLarge);
    ASSERT_EQ(large.size(), 3u);
    EXPECT_EQ(large[1], (Call{kLarge, 94, uint32_t(int32_t(y) - 17)}));

    b(kObject + 0xE6) = 5; // step 0: the remembered icon with the value 0
    icons.clear(), numbers.clear();
    call(func_800079D0);
    EXPECT_EQ(icons[1], 36u);
    EXPECT_EQ(numbers[1], 0);
}

// Player 0's panels are all idle out, so only player 1's panel 1 is drawn. Its alpha of 235
// matches 255 − 2.0 × its offset of 10.
TEST_F(Hud, TwoPlayersFadeAtHalfSize) {
    w(render::kViewCount) = 2;
    vantor::mem_write_f64(rdram, 0x800A7F08, 2.0);
    vantor::mem_write_f64(rdram, 0x800A7F10, 255.0);
    w(0x800826A4 + 12 * 12 + 8) = 60; // player 1's panel 1
    vantor::mem_f32(rdram, 0x800826A4 + 12 * 12) = 0.5f;
    vantor::mem_f32(rdram, 0x800826A4 + 12 * 12 + 4) = -0.5f;
    sw(rec(1, 1) + 0x14) = 10;
    shown(1, 1) = 7;
    call(func_800079D0);
    EXPECT_EQ(icons, (std::vector<uint32_t>{60}));
    EXPECT_EQ(numbers, (std::vector<int32_t>{7}));
    EXPECT_EQ(calls_to(kImage), (std::vector<Call>{{kImage, 240, 60}})); // 2 x 240 x 0.5, 2 x 60 x 0.5
    EXPECT_EQ(calls_to(kLarge), (std::vector<Call>{{kLarge, 516, 118}}));
    bool faded = false;
    for (const auto& [w0, w1] : written()) faded |= w0 == 0xFA000000 && w1 == (0xFFFFFF00 | 235);
    EXPECT_TRUE(faded);
    // The scale float at 0x80082354 is back at 1.0 after the two-player draw.
    EXPECT_EQ(vantor::mem_f32(rdram, 0x80082354), 1.0f);
}

} // namespace

} // namespace hud_test
