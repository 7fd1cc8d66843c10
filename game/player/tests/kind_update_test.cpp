// The player's kind update (form timer, fade-in, form-change sequence and reversion) and
// the frame update's timers and choice of behaviour.
#include "player_fixture.h"

#include <gtest/gtest.h>

namespace kind_update_test {

namespace {

using namespace game;
using player_test::PlayerFixture;
namespace s = obj::shape;
namespace pl = obj::player;

// Each test builds a form-3 player and calls func_800612E8, the kind update; timer() reads the
// form timer at kHalf9C, which make_player starts at 1800.
class KindUpdateTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        player = make_player(3);
        // Health within 1..10 makes the frame update show a panel, so that its run is seen;
        // selector 9 stops it right after its timers.
        MEM_H(player::kStatus + player::kStatusHealth) = 5;
        MEM_BU(shape(player) + s::k0x6C) = 9;
    }
    void update() { call(func_800612E8, {player}); }
    int16_t timer() { return MEM_H(state(player) + pl::kHalf9C); }
    int16_t alpha() { return MEM_H(shape(player) + s::kAlpha); }
    // Reports whether the frame update showed a panel since the last check, and empties the list
    // so that each update can be judged on its own.
    bool frame_update_ran() {
        const bool ran = !flow->panels.empty();
        flow->panels.clear();
        return ran;
    }
    uint32_t player = 0;
};

// At 1800 the frame update runs and kHudClear is zeroed, while the timer stays at 1800.
TEST_F(KindUpdateTest, NormalRangeRunsTheFrameUpdate) {
    MEM_BU(player::kHudClear) = 7;
    update();
    EXPECT_TRUE(frame_update_ran());
    EXPECT_EQ(timer(), 1800);
    EXPECT_EQ(MEM_BU(player::kHudClear), 0u);

    // At 1801 the form-change branch runs instead of the frame update: the timer drops to 1800,
    // opacity is full, the status form timer mirrors it, flag 0x80 is set and the effect owner is
    // called once for the player.
    MEM_H(state(player) + pl::kHalf9C) = 1801;
    update();
    EXPECT_FALSE(frame_update_ran());
    EXPECT_EQ(alpha(), 255);
    EXPECT_EQ(timer(), 1800);
    EXPECT_EQ(MEM_H(player::kStatus + player::kStatusFormTimer), 1800);
    EXPECT_NE(MEM_WU(player + obj::kFlags) & obj::flag::k0x80, 0u);
    EXPECT_EQ(owners, std::vector<uint32_t>{player});
}

// While changing, the cases fit opacity (1830 - t) x 10: 1820 gives 100, 1805 gives 250, and 1804
// would give 260, which is held at 255. On a negative timer they fit 255 + 8t: -1 gives 247 and
// -31 gives 7. Each update lowers the timer by one, and none resets the object.
TEST_F(KindUpdateTest, OpacityOfTheFormChange) {
    struct Case {
        int16_t t;
        int16_t alpha;
    };
    for (const Case c :
         {Case{1830, 0}, Case{1820, 100}, Case{1805, 250}, Case{1804, 255}, Case{-1, 247}, Case{-31, 7}}) {
        MEM_H(state(player) + pl::kHalf9C) = c.t;
        update();
        EXPECT_EQ(alpha(), c.alpha) << c.t;
        EXPECT_EQ(timer(), c.t - 1) << c.t;
    }
    EXPECT_TRUE(resets.empty());
}

TEST_F(KindUpdateTest, TheFormEndsFadesAndReverts) {
    // A timer of 0 plays sound 54, sets kByteB5 and moves to -1, which starts the fade-out counted
    // in the previous test.
    MEM_H(state(player) + pl::kHalf9C) = 0;
    set_animation(player, 7);
    update();
    EXPECT_EQ(plain->ids, std::vector<uint32_t>{54});
    EXPECT_EQ(alpha(), 255);
    EXPECT_EQ(MEM_BU(state(player) + pl::kByteB5), 1u);
    EXPECT_EQ(timer(), -1);
    int frames = 1;
    // The cap of 40 frames ends the loop if the kind never leaves 3.
    while (MEM_BU(obj::kType + player) == 3 && frames < 40) {
        update();
        frames++;
    }
    // frames counts the first update, so 33 means 32 more updates; the last of these finds the
    // timer at -32, one past the -31 that still gives opacity 7.
    EXPECT_EQ(frames, 33) << "the reversion comes at -32";
    // Reverting sets kind 0, restarts the timer at 99, clears opacity for the fade-in, resets the
    // object once and selects 38.
    EXPECT_EQ(MEM_BU(player + obj::kType), 0u);
    EXPECT_EQ(timer(), 99);
    EXPECT_EQ(alpha(), 0);
    EXPECT_EQ(resets, std::vector<uint32_t>{player});
    EXPECT_EQ(MEM_BU(shape(player) + s::k0x6C), 38u);
    EXPECT_EQ(requested(player), 7u) << "the standing animation read before the reset";
    // The reset fake clears both flag words, so a set flag 0x8 here was written after the reset.
    EXPECT_NE(MEM_WU(player + obj::kFlags) & obj::flag::k0x8, 0u) << "the flags survive the reset";

    // The fade-in: +20 a frame, then 255 and the sequence ends.
    update();
    EXPECT_EQ(alpha(), 20);
    // Starting from 236, adding 20 gives 256 and overshoots, so the update caps opacity at 255 and
    // ends the sequence by clearing the selector and kByteB5.
    MEM_H(shape(player) + s::kAlpha) = 236;
    update();
    EXPECT_EQ(alpha(), 255);
    EXPECT_EQ(MEM_BU(shape(player) + s::k0x6C), 0u);
    EXPECT_EQ(MEM_BU(state(player) + pl::kByteB5), 0u);
}

// With selector 34 a timer of 500 reverts at once: form 7 falls back to 5 and form 3 to 0, and
// both keep animation 2. Form 4 with 0x5B at 2 goes to 0 and requests 69 instead.
TEST_F(KindUpdateTest, BaseFormsWaterAndTheRevertingState) {
    struct Case {
        uint8_t form;
        uint8_t water;
        uint8_t base;
        uint32_t request;
    };
    for (const Case c : {Case{7, 0, 5, 2}, Case{3, 0, 0, 2}, Case{4, 2, 0, 69}}) {
        MEM_BU(player + obj::kType) = c.form;
        MEM_BU(shape(player) + s::k0x5B) = c.water;
        MEM_BU(shape(player) + s::k0x6C) = 34;
        MEM_H(state(player) + pl::kHalf9C) = 500;
        set_animation(player, 2);
        update();
        EXPECT_EQ(MEM_BU(player + obj::kType), c.base) << int(c.form);
        EXPECT_EQ(requested(player), c.request) << int(c.form);
        EXPECT_EQ(timer(), 99);
    }
    EXPECT_TRUE(resets.empty()) << "state 34 reverts without the reset";
}

// Form 4 clears flag 0x8 and sets flag2 0x2000, and with kNextState at 35 both are restored. A
// kTeleport value of 20 stops the timer, so 1900 stays at 1900.
TEST_F(KindUpdateTest, FlagsOfTheFormAndTheHeldSequence) {
    MEM_BU(player + obj::kType) = 4;
    update();
    EXPECT_EQ(MEM_WU(player + obj::kFlags) & obj::flag::k0x8, 0u);
    EXPECT_NE(MEM_WU(player + obj::kFlags2) & obj::flag2::k0x2000, 0u);
    MEM_W(player::kNextState) = 35;
    update();
    EXPECT_NE(MEM_WU(player + obj::kFlags) & obj::flag::k0x8, 0u);
    EXPECT_EQ(MEM_WU(player + obj::kFlags2) & obj::flag2::k0x2000, 0u);

    MEM_BU(shape(player) + s::kTeleport) = 20;
    MEM_H(state(player) + pl::kHalf9C) = 1900;
    update();
    EXPECT_EQ(timer(), 1900) << "the form-change effect holds the sequence";
}

// ---- Frame update -------------------------------------------------------------------------

class FrameUpdateTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        player = make_player(2);
        MEM_W(shape(player) + s::kSurface) = 0;
        MEM_BU(shape(player) + s::k0x5A) = 1;
    }
    // func_800662E0 is the frame update; drawn() reads flag 0x80, the bit that the blink tests
    // check.
    void update() { call(func_800662E0, {player}); }
    bool drawn() { return (MEM_WU(player + obj::kFlags) & obj::flag::k0x80) != 0; }
    uint32_t player = 0;
};

// Health 0 requests 23. Once 23 is the current animation, a later update leaves the hand-set
// request of 2 alone.
TEST_F(FrameUpdateTest, HealthZeroRequestsTheKnockDownOnce) {
    MEM_H(player::kStatus + player::kStatusHealth) = 0;
    update();
    EXPECT_EQ(requested(player), 23u);
    set_animation(player, 23);
    MEM_BU(rec(player) + obj::anim::kRequested) = 2;
    update();
    EXPECT_EQ(requested(player), 2u) << "not again while 23 runs";
}

// With selector 0 the timer drops by one and is mirrored in the status form timer. The low three
// bits of the blink counter decide flag 0x80 (8 clears it, 9 sets it), and warning sound 292 plays
// at 181 but not at 200.
TEST_F(FrameUpdateTest, FormTimerBlinksAndWarns) {
    MEM_BU(shape(player) + s::k0x6C) = 0;
    MEM_H(state(player) + pl::kHalf9C) = 200;
    MEM_WU(player::kBlinkCounter) = 8;
    update();
    EXPECT_EQ(MEM_H(state(player) + pl::kHalf9C), 199);
    EXPECT_EQ(MEM_H(player::kStatus + player::kStatusFormTimer), 199);
    EXPECT_FALSE(drawn()) << "low three bits 0";
    EXPECT_TRUE(sounds().empty());
    MEM_WU(player::kBlinkCounter) = 9;
    MEM_H(state(player) + pl::kHalf9C) = 181;
    update();
    EXPECT_TRUE(drawn());
    EXPECT_EQ(sounds(), std::vector<uint32_t>{292});
}

// A recovery of 1 counts down to 0 and ends the blink, leaving the player drawn and targetable;
// with 5 left and counter 3 the player is hidden and cannot be targeted.
TEST_F(FrameUpdateTest, BlinkTimerEnds) {
    MEM_H(state(player) + pl::kRecovery) = 1;
    MEM_WU(player + obj::kFlags2) = obj::flag2::kNotTargetable;
    update();
    EXPECT_TRUE(drawn());
    EXPECT_EQ(MEM_WU(player + obj::kFlags2) & obj::flag2::kNotTargetable, 0u);
    EXPECT_EQ(MEM_H(state(player) + pl::kRecovery), 0);
    MEM_H(state(player) + pl::kRecovery) = 5;
    MEM_WU(player::kBlinkCounter) = 3;
    update();
    EXPECT_FALSE(drawn());
    EXPECT_NE(MEM_WU(player + obj::kFlags2) & obj::flag2::kNotTargetable, 0u);
}

// With the centre at 20 units, a surface 19 units above the floor wades and keeps gravity, with
// 0x44 at kLimitB's 800. At 20 units the player is handed to the swim fake, gravity is dropped and
// 0x44 becomes 983. Kind 10 goes to the vehicle fake.
TEST_F(FrameUpdateTest, ShallowWaterWadesDeepWaterSwims) {
    MEM_BU(shape(player) + s::k0x5B) = 1;
    MEM_W(shape(player) + s::kFloor) = 0;
    MEM_W(shape(player) + s::kSurface) = 19 * 1024; // centre height 20
    update();
    EXPECT_TRUE(swims.empty()) << "wading";
    EXPECT_EQ(MEM_H(shape(player) + s::k0x44), 800) << "the on-foot ground damping";
    EXPECT_NE(MEM_WU(player + obj::kFlags) & obj::flag::kGravity, 0u);
    MEM_W(shape(player) + s::kSurface) = 20 * 1024;
    update();
    EXPECT_EQ(swims, std::vector<uint32_t>{player});
    EXPECT_EQ(MEM_WU(player + obj::kFlags) & obj::flag::kGravity, 0u);
    EXPECT_EQ(MEM_H(shape(player) + s::k0x44), 983);
    MEM_BU(player + obj::kType) = 10;
    update();
    EXPECT_EQ(vehicles, std::vector<uint32_t>{player});
}

// The block sits 60 units out, and when the player is alone a push at velocity 400 moves it at
// 300. The second player, placed at 90 units, is 30 units from the block; the block then stays at
// 0 while push animation 80 goes on.
TEST_F(FrameUpdateTest, ASecondPlayerNearThePushedBlockStopsIt) {
    const uint32_t block = objects->add({.kind = 6, .x = 60 * 1024, .flags2 = 0x20});
    MEM_WU(state(player) + pl::kPushedBlock) = block;
    set_animation(player, 80);
    input(0, 0, 64, 64); // pushing forward
    MEM_W(shape(player) + s::kVelX) = 400;
    auto distance = game::logic::testing::fake_distance_3d();
    update();
    EXPECT_EQ(MEM_W(MEM_WU(block + obj::kShape) + s::kVelX), 300) << "alone it moves at 3/4";
    const uint32_t other = make_player(1, 1);
    MEM_W(shape(other) + s::kX) = 90 * 1024;
    MEM_W(MEM_WU(block + obj::kShape) + s::kVelX) = 0;
    update();
    EXPECT_EQ(requested(player), 80u) << "the push goes on";
    EXPECT_EQ(MEM_W(MEM_WU(block + obj::kShape) + s::kVelX), 0) << "within reach of the other player";
}

} // namespace

} // namespace kind_update_test
