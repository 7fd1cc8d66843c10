// The mode switch, the pressed-button readers, the text box, the button sequences and
// the pause-menu byte.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

#include <game/logic/testing/fakes.h>
#include <game/logic/testing/objects.h>
#include <game/logic/testing/tables.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mode_switch_test {

namespace {

using namespace game;
using namespace game::routines;
using namespace game::logic::testing;
using test_support::FakeFunction;
using test_support::GameMemoryTest;

// The fixture fakes the fade, two mode handlers at 0x80401000 and 0x80401100, a string-length
// routine and the plain sound player. The fakes log into calls, and a progress record is placed at
// 0x80320000.
class ModeSwitchTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::logic::register_functions();
        place_progress_record(rdram, 0x80320000);
    }
    std::vector<uint32_t> calls;
    // Starting a fade logs it and sets kFadeByte to 0xFF, a nonzero value the switch waits on
    // until a test clears it.
    FakeFunction fade{0x8001550C, [this](uint8_t* rdram, MipsContext*) {
                          calls.push_back(0x8001550C);
                          MEM_BU(kFadeByte) = 0xFF;
                      }};
    FakeFunction first{0x80401000, [this](uint8_t*, MipsContext*) { calls.push_back(0x80401000); }};
    FakeFunction second{0x80401100, [this](uint8_t*, MipsContext*) { calls.push_back(0x80401100); }};
    // Returns the count of bytes before the first zero at a0.
    FakeFunction length{0x80035F98, [](uint8_t* rdram, MipsContext* c) {
                            uint32_t n = 0;
                            while (MEM_BU(reg32(c, mips_reg::a0) + n) != 0) n++;
                            set_reg32(c, mips_reg::v0, n);
                        }};
    PlainSoundFake plain;
};

TEST_F(ModeSwitchTest, FirstRequestRunsOnceAfterTheFade) {
    // The first request starts the fade and marks a switch pending. The second, made while one is
    // pending, is dropped.
    call(func_8005B9E4, {0x80401000});
    call(func_8005B9E4, {0x80401100});
    EXPECT_EQ(calls, (std::vector<uint32_t>{0x8001550C})) << "the second request starts no fade";
    EXPECT_EQ(MEM_BU(kModePending), 1u);
    // func_8005BA2C is the per-frame step. It waits while kFadeByte is nonzero, then runs the
    // stored handler once and clears the pending byte, so the third step runs nothing.
    call(func_8005BA2C);
    EXPECT_EQ(calls.size(), 1u) << "the fade is still running";
    MEM_BU(kFadeByte) = 0;
    call(func_8005BA2C);
    call(func_8005BA2C);
    EXPECT_EQ(calls, (std::vector<uint32_t>{0x8001550C, 0x80401000}));
    EXPECT_EQ(MEM_BU(kModePending), 0u);
}

TEST_F(ModeSwitchTest, SwitchToTheStateHandler) {
    MEM_W(obj::kGameState) = 3;
    // Stores 0x8005EA18, the state handler, as the mode handler. The step then runs it, and game
    // state 3 gives next state 15.
    call(func_8005E9F8);
    EXPECT_EQ(MEM_WU(kModeHandler), 0x8005EA18u);
    MEM_BU(kFadeByte) = 0;
    call(func_8005BA2C);
    EXPECT_EQ(MEM_W(kNextState), 15);
    EXPECT_EQ(MEM_BU(kScreenState), 16u);
}

TEST_F(ModeSwitchTest, PressedButtons) {
    MEM_HU(kPressed1) = 0x8000;
    MEM_HU(kPressed2) = 0x1000;
    EXPECT_EQ(call(func_8005B970).v0_32(), 0x8000u);
    MEM_BU(kPlayerCountByte) = 2;
    // kPlayerCountByte at 2 alone does not merge the second pad. With kSecondPadMerge also at 1,
    // the two pads are ORed: 0x8000 | 0x1000.
    EXPECT_EQ(call(func_8005B970).v0_32(), 0x8000u) << "merged only with the merge byte";
    MEM_BU(kSecondPadMerge) = 1;
    EXPECT_EQ(call(func_8005B970).v0_32(), 0x9000u);
    // func_8005B9C4 reads pad 1, or pad 2 when kMenuController is 1.
    EXPECT_EQ(call(func_8005B9C4).v0_32(), 0x8000u);
    MEM_BU(kMenuController) = 1;
    EXPECT_EQ(call(func_8005B9C4).v0_32(), 0x1000u);
}

TEST_F(ModeSwitchTest, TextBoxLayoutAndReset) {
    const uint32_t list = 0x80330000;
    // Three strings, each with its terminating zero, placed 0x40 apart, plus a list of their
    // addresses.
    const char* strings[] = {"short", "0123456789", "abc"};
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t at = 0x80330100 + 0x40 * i;
        MEM_WU(list + 4 * i) = at;
        for (uint32_t k = 0; k <= std::string(strings[i]).size(); k++)
            MEM_BU(at + k) = static_cast<uint8_t>(strings[i][k]);
    }
    // The arguments are the list, the count, the top edge and a last value. All box values are
    // fixed point with 8 fraction bits, and the drawn box starts with all four values at x 160 and
    // y 128. The widest string, ten characters, gives width 80 and half 40, so left is 160 - 40
    // and right is width - half + 167. With 5 as the last value, the bottom sits 55 below the top
    // of 84.
    call(func_8005BAAC, {list, 3, 84, 5});
    EXPECT_EQ(MEM_BU(kBoxSet), 1u);
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(MEM_W(kBoxDrawn + 4 * k), (k % 2 == 0 ? 160 : 128) * 256);
    EXPECT_EQ(MEM_W(kBoxTarget), (160 - 40) * 256);
    EXPECT_EQ(MEM_W(kBoxTarget + 4), 84 * 256);
    EXPECT_EQ(MEM_W(kBoxTarget + 8), (40 + 167) * 256);
    EXPECT_EQ(MEM_W(kBoxTarget + 12), (84 + 55) * 256);

    // kBoxSet is already 1, so this call leaves the drawn box alone and moves only the target.
    // With text set 2, the widths in the comments come to 7 per character.
    MEM_W(kBoxDrawn) = 1;
    MEM_BU(kTextSet) = 2;
    call(func_8005BAAC, {list, 2, 100, 1}); // width 70, half 35
    EXPECT_EQ(MEM_W(kBoxDrawn), 1) << "the drawn box is started once";
    EXPECT_EQ(MEM_W(kBoxTarget), 125 * 256);
    EXPECT_EQ(MEM_W(kBoxTarget + 8), (70 - 35 + 167) * 256);
    // An odd width halves down, so 35 gives 17, left 143 and right 185.
    call(func_8005BAAC, {list, 1, 100, 1}); // "short": width 35, half 17
    EXPECT_EQ(MEM_W(kBoxTarget), (160 - 17) * 256);
    EXPECT_EQ(MEM_W(kBoxTarget + 8), (35 - 17 + 167) * 256);

    MEM_BU(kPauseByte) = 1;
    call(func_8005BBF0);
    EXPECT_EQ(MEM_BU(kBoxSet), 0u);
    EXPECT_EQ(MEM_BU(kPauseByte), 0u);
    EXPECT_EQ(MEM_W(kBoxDrawn), 160 * 256);
    EXPECT_EQ(MEM_W(kBoxTarget), 150 * 256);
    EXPECT_EQ(MEM_W(kBoxTarget + 4), 128 * 256);
    EXPECT_EQ(MEM_W(kBoxTarget + 8), 170 * 256);
    EXPECT_EQ(MEM_W(kBoxTarget + 12), 128 * 256);
}

class SequenceTest : public ModeSwitchTest {
protected:
    void SetUp() override {
        ModeSwitchTest::SetUp();
        // Each of the nine entries is D-up alone, except entry 4, which becomes 1, 2, 1 in game
        // state 12.
        for (uint32_t e = 0; e < 9; e++) write_sequence(rdram, e, {0x0800}, 0x80350000 + 0x40 * e); // D-up alone
        write_sequence(rdram, 4, {0x0001, 0x0002, 0x0001}, 0x80350100);
        MEM_W(obj::kGameState) = 12;
    }
    // press sets pad 1 and runs one frame of the sequence check, func_8005B70C. idle runs frames
    // with nothing pressed.
    void press(uint16_t buttons) {
        MEM_HU(kPressed1) = buttons;
        call(func_8005B70C);
    }
    void idle(int frames) {
        for (int i = 0; i < frames; i++) press(0);
    }
};

TEST_F(SequenceTest, GapOf30ContinuesAnd31Restarts) {
    // Each button within 30 frames of the previous one keeps the progress. Completing entry 4 in
    // game state 12 sets kPerPlayer to 10 and plays sound 5.
    press(0x0001);
    idle(29);
    press(0x0002); // 30 frames after the first
    idle(29);
    press(0x0001);
    EXPECT_EQ(MEM_HU(obj::kPerPlayer), 10u);
    EXPECT_EQ(plain.ids, (std::vector<uint32_t>{5}));

    MEM_HU(obj::kPerPlayer) = 0;
    press(0x0001);
    idle(30);
    press(0x0002); // 31 frames: progress was reset, and 2 is not a first button
    // The progress halfword of entry 4: entries are 12 bytes long, with progress at +4.
    EXPECT_EQ(MEM_HU(kSequences + 12 * 4 + 4), 0u);
    // After the reset, 1 counts as a first button again, so progress is 1 but nothing completes.
    press(0x0001);
    EXPECT_EQ(MEM_HU(obj::kPerPlayer), 0u);
    EXPECT_EQ(MEM_HU(kSequences + 12 * 4 + 4), 1u);
}

TEST_F(SequenceTest, AWrongButtonResetsEvenWhenItIsTheFirst) {
    press(0x0001);
    // A wrong button zeroes the progress and is not retried as a first button, so pressing 2 and
    // then 1 afterwards completes nothing.
    press(0x0001); // wrong second button, and not tried as a first one
    EXPECT_EQ(MEM_HU(kSequences + 12 * 4 + 4), 0u);
    press(0x0002);
    press(0x0001);
    EXPECT_EQ(MEM_HU(obj::kPerPlayer), 0u);
    EXPECT_TRUE(plain.ids.empty());
}

TEST_F(SequenceTest, EffectsByGameState) {
    MEM_W(obj::kGameState) = 0;
    MEM_HU(kPickupShown) = 3;
    write_sequence(rdram, 4, {0x0004}, 0x80350100); // entry 4 does nothing in game state 0
    // In game state 0, entry 2 sets all forty pickup bits and shows 40, entry 1 fills the
    // completion bits, and entry 8 sets kCheatByte.
    press(0x0800);                                  // every entry except 4 completes
    EXPECT_EQ(MEM_WU(0x80320000 + kPickupBits), 0xFFFFFFFFu) << "entry 2: all forty pickups";
    EXPECT_EQ(MEM_WU(0x80320000 + kPickupBits + 4), 0xFFu);
    EXPECT_EQ(MEM_HU(kPickupShown), 40u);
    EXPECT_EQ(MEM_WU(0x80320000 + kCompletionBits), 0xFFFFFFFFu) << "entry 1";
    EXPECT_EQ(MEM_BU(kCheatByte), 1u) << "entry 8";
    // Entry 1 sets 327, entry 2 sets 62; entries 3, 5, 6, 7 and 8 have no sound in game
    // state 0 and repeat the last one.
    EXPECT_EQ(plain.ids, (std::vector<uint32_t>{327, 62, 62, 62, 62, 62, 62}));

    plain.ids.clear();
    // In game state 20 with two players, the entries set the per-player halfwords at +4, +2 and +6
    // to 100, 40 and 3, and call the routine at 0x80010C3C once. kCheatByte, set to 1 in state 0,
    // reads 0 afterwards.
    MEM_W(obj::kGameState) = 20;
    MEM_BU(kPlayerCountByte) = 2;
    FakeFunction narrow(0x80010C3C);
    press(0x0800);
    EXPECT_EQ(MEM_HU(obj::kPerPlayer + 4), 100u);
    EXPECT_EQ(MEM_HU(obj::kPerPlayer + 2), 40u);
    EXPECT_EQ(MEM_HU(obj::kPerPlayer + 6), 3u);
    EXPECT_EQ(MEM_BU(kCheatByte), 0u);
    EXPECT_EQ(narrow.calls(), 1);
    EXPECT_EQ(plain.ids, (std::vector<uint32_t>{6, 7, 3, 14, 0}));

    plain.ids.clear();
    // In game state 38 an entry calls the routine at 0x8005A994, and no sound plays.
    MEM_W(obj::kGameState) = 38;
    FakeFunction scrolling(0x8005A994);
    press(0x0800);
    EXPECT_EQ(scrolling.calls(), 1);
    EXPECT_TRUE(plain.ids.empty());
}

TEST_F(ModeSwitchTest, PauseMenuByte) {
    int special = 0;
    // The query at 0x800113DC answers special.
    FakeFunction states(0x800113DC, [&](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, uint32_t(special)); });
    ObjectBuilder objects(rdram);
    const uint32_t one = objects.add({.kind = 1});
    const uint32_t two = objects.add({.kind = 1});
    MEM_WU(obj::kPlayer1) = one;
    MEM_WU(kPlayer2) = two;
    // Sets a player's shape byte at +0x5A and its word at +0x28.
    auto settle = [&](uint32_t player, uint8_t ground, int32_t moved) {
        const uint32_t shape = MEM_WU(player + obj::kShape);
        MEM_BU(shape + 0x5A) = ground;
        MEM_W(shape + 0x28) = moved;
    };
    // With two players the byte is 1 while the first holds 1 and 5 and the second 1 and 0. Putting
    // 6 in the second's word, or 0 in its byte, gives 0.
    MEM_W(kPlayerCountWord) = 2;
    settle(one, 1, 5);
    settle(two, 1, 0);
    call(func_8005B670);
    EXPECT_EQ(MEM_BU(kPauseMenu), 1u);
    settle(two, 1, 6);
    call(func_8005B670);
    EXPECT_EQ(MEM_BU(kPauseMenu), 0u);
    settle(two, 0, 0);
    call(func_8005B670);
    EXPECT_EQ(MEM_BU(kPauseMenu), 0u);
    // A player-count word of 0 gives 1 even with the second player's byte at 0. So does a nonzero
    // answer from the query once the count is back at 2.
    MEM_W(kPlayerCountWord) = 0;
    call(func_8005B670);
    EXPECT_EQ(MEM_BU(kPauseMenu), 1u);
    MEM_W(kPlayerCountWord) = 2;
    special = 1;
    call(func_8005B670);
    EXPECT_EQ(MEM_BU(kPauseMenu), 1u);
}

} // namespace

} // namespace mode_switch_test
