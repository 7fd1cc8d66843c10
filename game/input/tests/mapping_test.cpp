// Per-step input mapping (dead zones, axis scaling, the stick vector, action tables) and
// demo playback and recording.
#include "input_fixture.h"

#include <game/input/mapping.h>

#include <cmath>

namespace mapping_test {

namespace {

using namespace game::input;
using namespace input_test;

class Mapping : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // A sine table of one turn in 4096 units, scaled to 0x4000 (as the engine fills it).
        for (uint32_t i = 0; i < 4096; i++) {
            set_h(kSineTable + 2 * i,
                  static_cast<uint16_t>(static_cast<int16_t>(std::lround(16384.0 * std::sin(i * M_PI / 2048.0)))));
        }
        fake(kVectorAngle, [this](uint8_t*, MipsContext* c) {
            // atan2 of a0 (Y) over a1 (X), in 4096 steps per turn and wrapped, so (64, 64) answers
            // 512.
            const double angle = std::atan2(game::reg32s(c, 4), game::reg32s(c, 5));
            game::set_reg32(c, 2, static_cast<uint32_t>(std::lround(angle * 2048.0 / M_PI)) & 4095);
        });
        // Records the end of the demo without switching modes.
        fake(kModeSwitch);
    }
    uint32_t record(uint32_t player) { return kPlayerInput + kPlayerInputSize * player; }
    // Writes the kInput record that func_80024940 reads: held buttons, then X at +4 and Y at +6.
    void controller(uint32_t port, uint16_t buttons, int16_t x, int16_t y) {
        set_h(kInput + 8 * port, buttons);
        set_h(kInput + 8 * port + 4, static_cast<uint16_t>(x));
        set_h(kInput + 8 * port + 6, static_cast<uint16_t>(y));
    }
    // Writes the per-player stick halves that func_80062B18 reads directly.
    void stick(uint32_t player, int16_t x, int16_t y) {
        set_h(kStickX + 2 * player, static_cast<uint16_t>(x));
        set_h(kStickY + 2 * player, static_cast<uint16_t>(y));
    }
};

TEST_F(Mapping, ButtonsAndDeadZone) {
    // ±5 lies inside the dead zone and ±6 outside; -80 passes unscaled, because scaling happens
    // later.
    const struct { int16_t in, out; } cases[] = {{5, 0}, {-5, 0}, {6, 6}, {-6, -6}, {0, 0}, {-80, -80}};
    for (const auto& c : cases) {
        controller(3, 0, c.in, c.in);
        call(func_80024940, {0x103}); // only the low byte is the port
        // Port 3's halves are 6 bytes in (2 × 3).
        EXPECT_EQ(hs(kStickX + 6), c.out) << c.in;
        EXPECT_EQ(hs(kStickY + 6), c.out) << c.in;
    }
    controller(3, 0x8000, 0, 0);
    call(func_80024940, {3});
    EXPECT_EQ(h(kPressed + 6), 0x8000);
    // Adding 0x4000 to a held 0x8000 reports only the new bit.
    controller(3, 0xC000, 0, 0);
    call(func_80024940, {3});
    EXPECT_EQ(h(kPressed + 6), 0x4000);
    EXPECT_EQ(h(kButtons + 6), 0xC000);
    // Unchanged buttons report nothing new.
    call(func_80024940, {3});
    EXPECT_EQ(h(kPressed + 6), 0);
}

TEST_F(Mapping, AxisScaling) {
    const struct {
        int16_t in, out;
    } cases[] = {{5, 0}, {6, 0}, {7, 0}, {-7, 0}, {8, 1}, {30, 32}, {-30, -32}, {52, 64}, {80, 64}, {-127, -64}};
    // With Y at 0, the length equals |X| and never exceeds 64, so the sine table is not used. 30
    // gives (30-7)·64/45 = 32, 52 and above clamp to 64, and 7 still lies in the dead zone.
    for (const auto& c : cases) {
        stick(1, c.in, 0);
        call(func_80062B18, {1});
        EXPECT_EQ(hs(record(1) + kVectorX), c.out) << c.in;
        EXPECT_EQ(hs(record(1) + kVectorY), 0) << "y of 0 maps to 0";
        EXPECT_EQ(w(record(1) + kLength), static_cast<uint32_t>(std::abs(c.out))) << c.in;
    }
}

TEST_F(Mapping, LongVectorTakesTheSineTable) {
    // Both axes scale to 64, so the length is 90 and the vector is rebuilt from its angle.
    stick(0, 52, 52);
    call(func_80062B18, {0});
    ASSERT_EQ(calls_to(kVectorAngle).size(), 1u);
    EXPECT_EQ(calls_to(kVectorAngle)[0].a[0], 64u); // Y first
    EXPECT_EQ(calls_to(kVectorAngle)[0].a[1], 64u);
    // 45 degrees: entry 512 of the table, 0x2D41 >> 8.
    EXPECT_EQ(hs(record(0) + kVectorX), 0x2D);
    // X reads entry 1536, a quarter turn further on, which at 135 degrees holds the same 0x2D41.
    EXPECT_EQ(hs(record(0) + kVectorY), 0x2D);
    EXPECT_EQ(w(record(0) + kLength), 64u);

    stick(0, -52, 0); // exactly 64 long: no table
    call(func_80062B18, {0});
    // The count stays at one: a length of exactly 64 skips kVectorAngle.
    EXPECT_EQ(calls_to(kVectorAngle).size(), 1u);
    EXPECT_EQ(hs(record(0) + kVectorX), -64);
}

TEST_F(Mapping, ActionsFromTheLayoutTable) {
    // Layouts are 144 bytes apart, so layout 1 starts one stride in.
    const uint32_t layout1 = kActionTable + 144;
    // Layout 1: mask 0 always; A alone; A+B together; Z.
    set_w(layout1, 0);
    set_w(layout1 + 4, 0x1);
    set_w(layout1 + 8, 0x8000);
    set_w(layout1 + 12, 0x2);
    set_w(layout1 + 16, 0xC000);
    set_w(layout1 + 20, 0x4);
    // Entry 17, with mask 0x2000 and action 0x80, lies past the filler entries.
    set_w(layout1 + 8 * 17, 0x2000);
    set_w(layout1 + 8 * 17 + 4, 0x80);
    // Entries 4 to 16 need all of 0xFFFF held, so they never fire here; entry 3 is left unwritten.
    for (uint32_t i = 4; i < 17; i++) set_w(layout1 + 8 * i, 0xFFFF);
    set_b(kLayout + 1, 1);
    set_h(kButtons + 2, 0x8000);
    call(func_80062B18, {1});
    // 0x8000 fires the zero mask (1) and A (2), giving 3, all of it new.
    EXPECT_EQ(w(record(1) + kActions), 0x3u);
    EXPECT_EQ(w(record(1) + kNewActions), 0x3u);
    set_h(kButtons + 2, 0xE000);
    call(func_80062B18, {1});
    // 0xE000 adds A+B (4) and Z (0x80), giving 0x87; against the previous 3, 0x84 is new.
    EXPECT_EQ(w(record(1) + kActions), 0x87u);
    EXPECT_EQ(w(record(1) + kNewActions), 0x84u);
    // Player 2 and 3 use layout 0 whatever the byte after the two players says.
    set_b(kLayout + 2, 1);
    set_h(kButtons + 4, 0x8000);
    call(func_80062B18, {2});
    // Layout 0's table is never written here, so nothing fires.
    EXPECT_EQ(w(record(2) + kActions), 0u);
}

TEST_F(Mapping, NoInputWhileAPlayFades) {
    // State 11 is kStatePlay; with a nonzero fade direction, the input is zeroed.
    set_b(kScreenStateByte, 11);
    set_b(kFadeDirection, 1);
    set_h(kButtons, 0x8000);
    stick(0, 60, 60);
    call(func_80062B18, {0});
    EXPECT_EQ(h(kButtons), 0);
    EXPECT_EQ(w(record(0) + kLength), 0u);
}

TEST_F(Mapping, PerStepOrder) {
    // Fakes over the two per-port routines make the log show only their order and ports.
    fake(0x80024940);
    fake(0x80062B18);
    call(func_80003FB0);
    ASSERT_EQ(log.size(), 8u);
    for (uint32_t p = 0; p < 4; p++) {
        EXPECT_EQ(log[2 * p].addr, 0x80024940u);
        EXPECT_EQ(log[2 * p + 1].addr, 0x80062B18u);
        EXPECT_EQ(log[2 * p].a[0], p);
        EXPECT_EQ(log[2 * p + 1].a[0], p);
    }
}

TEST_F(Mapping, RecordingMergesEqualStepsUpTo0x10000) {
    set_w(kDemoPosition, 0);
    stick(0, 0x1FF, -3); // cut to the low byte: -1
    set_h(kButtons, 0x8000);
    // The first step writes entry 0 with count 0 and rewrites kStickX as the sign-extended low
    // byte.
    call(func_80062870);
    EXPECT_EQ(hs(kStickX), -1);
    EXPECT_EQ(w(kDemoPosition), 1u);
    // 0xFFFF equal steps raise entry 0's count to its cap.
    for (int i = 0; i < 0xFFFF; i++) call(func_80062870);
    EXPECT_EQ(h(kDemoTable), 0xFFFF);
    EXPECT_EQ(w(kDemoPosition), 1u);
    // At the cap, an equal step starts entry 1 instead of merging.
    call(func_80062870);
    EXPECT_EQ(w(kDemoPosition), 2u);
    EXPECT_EQ(h(kDemoTable + 6), 0);
    EXPECT_EQ(b(kDemoTable + 6 + 2), 0xFF);
    EXPECT_EQ(b(kDemoTable + 6 + 3), 0xFD);
    EXPECT_EQ(h(kDemoTable + 6 + 4), 0x8000);
    set_h(kButtons, 0);
    // A change of buttons opens a new entry.
    call(func_80062870);
    EXPECT_EQ(w(kDemoPosition), 3u);
}

TEST_F(Mapping, RecordingStopsAt400Entries) {
    set_w(kDemoPosition, 0);
    // Each step has different buttons, so none merges. Entries are written until the position
    // reaches kDemoEntries, and the last ten calls return at once.
    for (uint16_t i = 0; i < 410; i++) {
        set_h(kButtons, i);
        call(func_80062870);
    }
    EXPECT_EQ(w(kDemoPosition), 400u);
    EXPECT_EQ(h(kDemoTable + 6 * 399 + 4), 399);
    EXPECT_EQ(h(kDemoTable + 6 * 400 + 4), 0) << "nothing written past the table";
}

TEST_F(Mapping, PlaybackRepeatsEntriesAndEndsOnAPress) {
    // Entry 0 lasts 3 steps, entry 1 one step.
    set_h(kDemoTable, 2);
    // 0xF0 and 0x10 play back as -16 and 16.
    set_b(kDemoTable + 2, 0xF0);
    set_b(kDemoTable + 3, 0x10);
    set_h(kDemoTable + 4, 0x0020);
    set_h(kDemoTable + 6, 0);
    set_h(kDemoTable + 10, 0x0040);
    set_w(kDemoSavedSetting, 0x1234);
    std::vector<uint16_t> seen;
    // kButtons is cleared before each step, because any held button on port 0 or 1 ends playback.
    for (int i = 0; i < 4; i++) {
        set_h(kButtons, 0);
        set_h(kButtons + 2, 0);
        call(func_800629FC);
        seen.push_back(h(kButtons));
        if (i == 0) {
            EXPECT_EQ(hs(kStickX), -16);
            EXPECT_EQ(hs(kStickY), 16);
        }
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{0x20, 0x20, 0x20, 0x40}));
    // Entry 0 plays three steps (count 2, then 1, then 0, which advances), and entry 1, with count
    // 0, advances after one.
    EXPECT_EQ(w(kDemoPosition), 2u);
    EXPECT_TRUE(calls_to(kModeSwitch).empty());
    set_h(kButtons, 0);
    set_h(kButtons + 2, 0x0001); // port 1 ends it as well
    call(func_800629FC);
    ASSERT_EQ(calls_to(kModeSwitch).size(), 1u);
    EXPECT_EQ(calls_to(kModeSwitch)[0].a[0], kDemoEndHandler);
    // Only the low byte of the saved 0x1234 is restored.
    EXPECT_EQ(b(kDemoSetting), 0x34);
    EXPECT_EQ(h(kButtons), 0);

    set_w(kDemoPosition, 400); // past the last entry
    set_h(kButtons + 2, 0);
    // Even with no press, a position at or past kDemoEntries ends playback.
    call(func_800629FC);
    EXPECT_EQ(calls_to(kModeSwitch).size(), 2u);
}

} // namespace

} // namespace mapping_test
