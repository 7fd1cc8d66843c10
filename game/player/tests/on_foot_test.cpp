// The player on foot: hard landings, jumps with the hold boost and the flutter, the ground
// pound, idle friction, walking and stopping, steering from the view, attacks and the
// special move.
#include "player_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace on_foot_test {

namespace {

using namespace game;
using player_test::PlayerFixture;
namespace s = obj::shape;
namespace p = obj::pose;
namespace pl = obj::player;

// Each test steps func_80064654 on a form-1 player that starts on the ground (0x5A = 1).
class OnFootTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        player = make_player(1);
        MEM_BU(shape(player) + s::k0x5A) = 1;
        // Form parameters are 48-byte records indexed by form: form 1 gets speed 100 and jump
        // boost 50, and form 3 gets the same boost for the flutter test.
        MEM_W(player::kFormParameters + 48 * 1 + 0) = 100; // speed factor
        MEM_W(player::kFormParameters + 48 * 1 + 4) = 50;  // jump boost
        MEM_W(player::kFormParameters + 48 * 3 + 4) = 50;
    }
    void step() { call(func_80064654, {player}); }
    void landed(bool on) { MEM_BU(shape(player) + s::k0x5A) = on ? 1 : 0; }
    uint32_t player = 0;
};

// -30720 is exactly -30 units and stays silent, while -30721 thuds without a knock-down. At -71
// units one item is spilled and at -80 units ten.
TEST_F(OnFootTest, HardLandings) {
    struct Case {
        int32_t v;       // vertical velocity of the frame before
        int32_t spilled; // -1 = no knock-down
        bool thud;
    };
    for (const Case c :
         {Case{-71 * 1024, 1, true}, Case{-80 * 1024, 10, true}, Case{-30720, -1, false}, Case{-30721, -1, true}}) {
        hits->knock_downs.clear();
        // Empties the voices so that only this landing's sounds are read.
        sounds();
        MEM_W(state(player) + pl::kWord50) = c.v;
        set_animation(player, 13);
        step();
        if (c.spilled < 0) {
            EXPECT_TRUE(hits->knock_downs.empty()) << c.v;
        } else {
            ASSERT_EQ(hits->knock_downs.size(), 1u) << c.v;
            EXPECT_EQ(hits->knock_downs[0].items, c.spilled) << c.v;
        }
        const auto ids = sounds();
        EXPECT_EQ(!ids.empty() && ids[0] == 10, c.thud) << c.v;
    }
}

// Each step in the air counts kAirFrames. A pressed jump still works on reaching 4 frames, giving
// vz 40960 (40 units), but not on reaching 5. On the ground, kByteA4 at 4 or ground code 0x1000
// refuses the jump.
TEST_F(OnFootTest, JumpNeedsRecentGround) {
    for (const uint8_t before : {3, 4}) {
        landed(false);
        set_animation(player, 13);
        MEM_W(shape(player) + s::kVelZ) = -100;
        MEM_BU(state(player) + pl::kAirFrames) = before;
        MEM_BU(state(player) + pl::kBoost) = 0;
        input(0, 0, 0, 0, 0, 0x1);
        step();
        EXPECT_EQ(MEM_BU(state(player) + pl::kAirFrames), before + 1u);
        EXPECT_EQ(vz(player) == 40960, before + 1 <= 4) << "frames in the air " << before + 1;
    }
    landed(true);
    set_animation(player, 2);
    MEM_BU(state(player) + pl::kByteA4) = 4;
    step();
    EXPECT_NE(vz(player), 40960) << "too many attacks";
    MEM_BU(state(player) + pl::kByteA4) = 0;
    collisions->ground_code = 0x1000;
    step();
    EXPECT_NE(vz(player), 40960) << "no jumps from this ground";
}

// Boosts are measured in units of the form's jump boost of 50: the first jump adds 20 over 40960.
// The whole series fits 20 / n in whole numbers for n = 1..15, and the sixteenth step adds
// nothing.
TEST_F(OnFootTest, HeldJumpBoostSeries) {
    input(0, 0, 0, 0, 0x1, 0x1);
    step();
    EXPECT_EQ(requested(player), 11u);
    std::vector<int32_t> boosts{(vz(player) - 40960) / 50};
    landed(false);
    set_animation(player, 11);
    input(0, 0, 0, 0, 0x1, 0);
    for (int f = 0; f < 15; f++) {
        const int32_t before = vz(player);
        step();
        boosts.push_back((vz(player) - before) / 50);
    }
    EXPECT_EQ(boosts, (std::vector<int32_t>{20, 10, 6, 5, 4, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 0}));
}

// When form 3 flutters with jump held, kBoost becomes 79 and sound 175 plays; the next step adds
// 50 x 20 x 3 = 3000 and counts kBoost down to 78. Form 1 does neither.
TEST_F(OnFootTest, FlutterOfFormsThreeAndEight) {
    for (const uint8_t form : {3, 1}) {
        MEM_BU(player + obj::kType) = form;
        landed(false);
        set_animation(player, 12);
        MEM_BU(state(player) + pl::kBoost) = 0;
        MEM_W(shape(player) + s::kVelZ) = -1000;
        input(0, 0, 0, 0, 0x1, 0);
        sounds();
        step();
        EXPECT_EQ(MEM_BU(state(player) + pl::kBoost), form == 3 ? 79u : 0u) << int(form);
        if (form == 3) {
            EXPECT_EQ(sounds(), std::vector<uint32_t>{175});
            step();
            EXPECT_EQ(vz(player), -1000 + 50 * 20 * 3);
            EXPECT_EQ(MEM_BU(state(player) + pl::kBoost), 78u);
        }
    }
}

// Pressing 0x8 in a jump requests 29 and sets 0x6D to 1. The pound hovers at vz 64 for six steps,
// then drops at -51200 (-50 units) and zeroes vx.
TEST_F(OnFootTest, GroundPoundHoversThenDropsAndLandsIntoAWalk) {
    landed(false);
    set_animation(player, 11);
    MEM_W(shape(player) + s::kVelZ) = -10;
    MEM_W(shape(player) + s::kVelX) = 500;
    input(0, 0, 0, 0, 0x8, 0);
    step();
    EXPECT_EQ(requested(player), 29u);
    EXPECT_EQ(MEM_BU(shape(player) + s::k0x6D), 1u);
    set_animation(player, 29);
    std::vector<int32_t> fall;
    for (int f = 0; f < 8; f++) {
        step();
        fall.push_back(vz(player));
    }
    EXPECT_EQ(fall, (std::vector<int32_t>{64, 64, 64, 64, 64, 64, -51200, -51200}));
    EXPECT_EQ(MEM_W(shape(player) + s::kVelX), 0);
    // Landing at full tilt walks on with vz 12 (64 / 5), plays sounds 11 and 10, rumbles and
    // creates a kind-9 object.
    landed(true);
    input(0, 0, 64, 64, 0, 0);
    sounds();
    step();
    EXPECT_EQ(requested(player), 7u) << "full tilt walks on";
    EXPECT_EQ(vz(player), 64 / 5) << "the counter restarts on the ground: one hover, then the landing's fifth";
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{11, 10}));
    EXPECT_EQ(flow->rumbles, (std::vector<std::array<uint32_t, 3>>{{0, 10, 200}}));
    ASSERT_EQ(create->calls.size(), 1u);
    EXPECT_EQ(create->calls[0].kind & 0xFF, 9u) << "dust";
}

// Over three idle steps friction leaves a vx of 1 at 1 but takes a vy of -1 to 0.
TEST_F(OnFootTest, IdleFrictionKeepsAVelocityOfOne) {
    MEM_W(shape(player) + s::kVelX) = 1;
    MEM_W(shape(player) + s::kVelY) = -1;
    for (int f = 0; f < 3; f++) {
        set_animation(player, 3);
        step();
    }
    EXPECT_EQ(MEM_W(shape(player) + s::kVelX), 1);
    EXPECT_EQ(MEM_W(shape(player) + s::kVelY), 0);
}

// A magnitude of 12 keeps idle animation 3, 13 starts walk 7, and releasing the stick requests 35.
TEST_F(OnFootTest, WalkStartsPastTwelveAndStopsOnRelease) {
    input(0, 0, 12, 12);
    set_animation(player, 3);
    step();
    EXPECT_EQ(requested(player), 3u);
    input(0, 0, 13, 13);
    step();
    EXPECT_EQ(requested(player), 7u);
    set_animation(player, 7);
    input(0, 0, 0, 0);
    step();
    EXPECT_EQ(requested(player), 35u);
}

TEST_F(OnFootTest, SteeringFollowsTheView) {
    set_animation(player, 7);
    input(0, 0, 64, 64); // straight ahead on the stick
    MEM_F32(state(player) + pl::kViewYaw) = 90.0f;
    step();
    // A view of 90 degrees becomes 1024, a quarter of the 4096-unit turn.
    EXPECT_EQ(targets.back(), 1024u) << "a quarter turn of view";
    EXPECT_EQ(MEM_H(pose(player) + p::kRateHeading), 273) << "turns at most 273";
    MEM_H(pose(player) + p::kHeading) = 1024;
    MEM_W(shape(player) + s::kVelX) = 0;
    MEM_W(shape(player) + s::kVelY) = 0;
    step();
    EXPECT_EQ(MEM_H(pose(player) + p::kRateHeading), 0);
    // 100 x 64 / 1024 = 6; heading 1024 (sin 16384, cos 0): vx -= 16384 x 6 >> 8.
    EXPECT_EQ(MEM_W(shape(player) + s::kVelX), -((16384 * 6) >> 8));
    EXPECT_EQ(MEM_W(shape(player) + s::kVelY), 0);
    // A view yaw that is not a number converts to the one defined answer (0x7FFFFFFF).
    MEM_F32(state(player) + pl::kViewYaw) = std::numeric_limits<float>::quiet_NaN();
    step();
    // 0x7FFFFFFF masked to 12 bits is 0xFFF, and the angle fake records the target as it was
    // passed.
    EXPECT_EQ(targets.back(), 0xFFFu);
}

// Pressing 0x2 attacks (25, 0x6D at 6), and a step during 25 moves 0x6D to 7. Pressing 0x8 with no
// energy keeps 2, plays 18 and shows panel {0, 1}; with energy 1 it requests 30.
TEST_F(OnFootTest, AttackComboAndSpecialMove) {
    input(0, 0, 0, 0, 0, 0x2);
    step();
    EXPECT_EQ(requested(player), 25u);
    EXPECT_EQ(MEM_BU(shape(player) + s::k0x6D), 6u);
    set_animation(player, 25);
    step();
    EXPECT_EQ(MEM_BU(shape(player) + s::k0x6D), 7u);

    set_animation(player, 2);
    input(0, 0, 0, 0, 0, 0x8);
    MEM_H(player::kEnergy) = 0;
    sounds();
    step();
    EXPECT_EQ(requested(player), 2u);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{18});
    EXPECT_EQ(flow->panels, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
    MEM_H(player::kEnergy) = 1;
    step();
    EXPECT_EQ(requested(player), 30u);

    // With 0x8 still pressed, walking at 30 units dashes: it requests 63 and doubles vx.
    set_animation(player, 7);
    MEM_W(shape(player) + s::kVelX) = 30 * 1024;
    step();
    EXPECT_EQ(requested(player), 63u) << "the dash";
    EXPECT_EQ(MEM_W(shape(player) + s::kVelX), 60 * 1024);
}

// The ledge check runs only while the selector is 0. Upward speed 25599, just under 25 units,
// turns 11 into 12 and 14 into 15. Animations 38 and 40 hand over to the hang and shimmy fakes.
TEST_F(OnFootTest, FallingChecksTheLedgesAndApexTurnsTheJump) {
    landed(false);
    set_animation(player, 12);
    step();
    EXPECT_EQ(grabs, std::vector<uint32_t>{player});
    MEM_BU(shape(player) + s::k0x6C) = 1;
    step();
    EXPECT_EQ(grabs.size(), 1u) << "only with selector 0";
    for (const uint8_t cur : {11, 14}) {
        set_animation(player, cur);
        MEM_W(shape(player) + s::kVelZ) = 25599;
        step();
        EXPECT_EQ(requested(player), cur == 11 ? 12u : 15u);
    }
    set_animation(player, 38);
    step();
    set_animation(player, 40);
    step();
    EXPECT_EQ(hangs, std::vector<uint32_t>{player});
    EXPECT_EQ(shimmies, std::vector<uint32_t>{player});
}

} // namespace

} // namespace on_foot_test
