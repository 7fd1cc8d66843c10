// The spinning boss with its weak spot, claws and fragments: a scripted fight, and the edge
// cases of the volley, the dizziness, the death, the swing and the punch.
#include <gtest/gtest.h>

#include "boss_fixture.h"

namespace spinning_boss_test {

using namespace game;
using namespace game::creatures::testing;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;
namespace cr = game::obj::creature;
namespace s = game::bosses::spinner;
namespace sp = game::bosses::spinner_parts;

// These are the handler addresses of the boss, its weak spot, its claws and its fragments. SetUp
// registers the last three for type-6 kinds 41, 45 and 43.
constexpr uint32_t kBoss = 0x80072000, kSpot = 0x80072970, kClaw = 0x80072C80, kFragment = 0x80073358;

// This fixture adds a spinning boss of kind 61 at the origin to the fight arena. Its points are 4
// (volley origin), 8 (a child's mount), and 22 and 23 (claw rest points), and it is aimed at the
// player.
class SpinningBoss : public boss_test::FightTest {
protected:
    void SetUp() override {
        FightTest::SetUp();
        arena->handle(6, 41, kSpot);
        arena->handle(6, 45, kClaw);
        arena->handle(6, 43, kFragment);
        boss = arena->parent(kBoss, 61, {0, 0, 0}, 0);
        arena->points(
            boss.object,
            {{4, {0, -30, 60}}, {8, {0, 0, 90}}, {15, {0, 0, 120}}, {22, {-40, -20, 30}}, {23, {40, -20, 30}}});
        aim_at(boss, player.object);
    }
    int16_t heading() const { return MEM_H(boss.instance + ps::kHeading); }
    void set_heading(int32_t h) { MEM_H(boss.instance + ps::kHeading) = static_cast<int16_t>(h); }
    // A boss past its first update, heading h, the last frame's heading `last`.
    void ready(int32_t h, int32_t last) {
        arena->frame();
        set_heading(h);
        set_slot(boss, s::kLastHeading, last);
    }
    // Claws made here get a 0x130-byte creature record, just as the scripted fight gives to the
    // claws the boss spawns itself.
    Body claw(int16_t side) {
        const Body c = arena->child(boss, kClaw, 6, 45, side);
        MEM_WU(c.object + obj::kCreature) = world->block(0x130);
        return c;
    }
    Body boss{};
};

TEST_F(SpinningBoss, AScriptedFightToTheRingOfFragments) {
    draws_follow_frames();
    arena->frame();
    const auto spots = hw->of(6, 41), claws = hw->of(6, 45);
    ASSERT_EQ(spots.size(), 1u);
    ASSERT_EQ(claws.size(), 2u);
    ASSERT_EQ(hw->of(6, 44).size(), 1u) << "a child at point 8";
    const Body spot = CreatureWorld::body_of(rdram, spots[0].object);
    // With life 1, the first counted hit kills the spot.
    MEM_H(spot.shape + sh::kLife) = 1;
    for (const Spawned& c : claws) MEM_WU(c.object + obj::kCreature) = world->block(0x130);

    // The target far ahead: after 50 frames the countdown asks for a volley or the shots.
    int frame = 1;
    // This runs frames until the first type-6 kind-48 shot appears, capped at 200.
    for (; frame < 200 && hw->of(6, 48).empty(); frame++) arena->frame();
    ASSERT_EQ(hw->of(6, 48).size(), 3u) << "a volley of three";
    // Shots start at point 4, which is (0, -30, 60) units from the boss at the origin.
    EXPECT_EQ(hw->of(6, 48)[0].at, (Point{0, -30 << 10, 60 << 10}));
    EXPECT_EQ(hw->of(6, 48)[0].parent, boss.object);
    // The claws rest at the boss's points 22 and 23.
    const Body left = CreatureWorld::body_of(rdram, claws[0].object);
    EXPECT_EQ(MEM_W(left.shape + sh::kX), -40 << 10);

    // The shots move: the claws punch at the target and pull back.
    set_state(boss, s::kShots);
    // A punch counts once the left claw's y goes more than one unit past its rest y of -20.
    bool punched = false;
    for (int i = 0; i < 40 && state(boss) != s::kNormal; i++) {
        arena->frame();
        punched = punched || MEM_W(left.shape + sh::kY) < (-20 << 10) - 1024;
    }
    EXPECT_TRUE(punched);
    EXPECT_EQ(state(boss), s::kNormal);

    // The boss is made to turn one way: dizzy after 200 frames of it.
    arena->after = [this] {
        if (state(boss) == s::kNormal) set_heading(heading() + 10);
    };
    for (int i = 0; i < 400 && state(boss) != s::kDizzyState; i++) arena->frame();
    ASSERT_EQ(state(boss), s::kDizzyState);
    arena->after = nullptr;
    EXPECT_TRUE(played(625));
    EXPECT_EQ(hw->of(6, 166).size(), 1u);
    // 10240 is 10 units in 10-bit fixed point.
    EXPECT_EQ(MEM_W(boss.creature + cr::kSpeed), 10240);

    // The player's hit on the weak spot counts while dizzy; the swing ends in the death.
    MEM_BU(spot.shape + sh::k0x5D) = 5;
    arena->frame();
    EXPECT_EQ(state(boss), s::kStruck);
    EXPECT_EQ(life(spot), 0);
    EXPECT_EQ(fight->count(bosses::kParticleBurst), 1u);
    for (int i = 0; i < 60 && state(boss) != s::kDying; i++) arena->frame();
    ASSERT_EQ(state(boss), s::kDying);
    EXPECT_TRUE(dead(spot.object));

    int frames = 0;
    while (!dead(boss.object) && frames < 300) {
        arena->frame();
        frames++;
    }
    // From entering kDying to being dead takes exactly 250 frames.
    EXPECT_EQ(frames, 250);
    EXPECT_EQ(hw->of(6, 43).size(), 64u) << "the ring of fragments";
    ASSERT_EQ(fight->count(bosses::kMessage), 1u);
    EXPECT_EQ(fight->calls(bosses::kMessage)[0][0], 51u);
    EXPECT_TRUE(dead(claws[0].object) && dead(claws[1].object)) << "the claws blow up in state 31";
}

TEST_F(SpinningBoss, TheBearingPicksTheScriptAndTheVolley) {
    struct Case {
        int32_t b;
        uint32_t script;
        int32_t dizzy, countdown;
    };
    // Bearing b is minus the heading. At 112 the volley countdown of 1 fires three shots and
    // resets to 50. From 113 to 256 the turn script runs. At 257 the behind script runs and only
    // there does the dizzy count go from 5 to 6; elsewhere it restarts at 1.
    for (const Case& c : {Case{112, 0, 1, 50}, Case{113, s::kTurnScript, 1, 0}, Case{256, s::kTurnScript, 1, 0},
                          Case{257, s::kBehindScript, 6, 0}}) {
        SCOPED_TRACE(c.b);
        MEM_WU(boss.creature + cr::kScript) = 0;
        ready(-c.b, -c.b - 1); // turning by +1 since the last frame
        set_slot(boss, s::kTurnSign, 1);
        set_slot(boss, s::kDizzy, 5);
        set_slot(boss, s::kVolley, 1);
        // With this word at 1, random draws follow the frame counter, and counter 3 draws a
        // volley.
        MEM_WU(0x800A1A70) = 1;
        MEM_WU(obj::kFrameCounter) = 3; // a draw of 3: a volley
        const size_t shots = hw->of(6, 48).size();
        arena->frame();
        EXPECT_EQ(script(boss), c.script);
        EXPECT_EQ(slot(boss, s::kDizzy), c.dizzy);
        EXPECT_EQ(slot(boss, s::kVolley), c.countdown);
        EXPECT_EQ(hw->of(6, 48).size() - shots, c.b == 112 ? 3u : 0u);
    }
}

// A target 200 straight ahead resets the volley countdown to 50 but fires nothing and leaves the
// state normal.
TEST_F(SpinningBoss, ATargetAt200NeitherFiresNorMoves) {
    at(player, 0, -200);
    ready(0, 0);
    set_slot(boss, s::kVolley, 1);
    arena->frame();
    EXPECT_EQ(slot(boss, s::kVolley), 50);
    EXPECT_EQ(state(boss), s::kNormal);
    EXPECT_TRUE(hw->of(6, 48).empty());
}

// The heading equals last frame's heading, so the turn is zero. That zeroes the dizzy count and
// flips the turn sign to -1, as a turn back would.
TEST_F(SpinningBoss, AFrameWithoutTurningRestartsTheCountAsTurningBack) {
    ready(-300, -300);
    set_slot(boss, s::kDizzy, 150);
    set_slot(boss, s::kTurnSign, 1);
    arena->frame();
    EXPECT_EQ(slot(boss, s::kDizzy), 0);
    EXPECT_EQ(slot(boss, s::kTurnSign), -1);
    EXPECT_EQ(slot(boss, s::kLastHeading), -300);
}

TEST_F(SpinningBoss, DizzinessEndsAfter300OnlyWithTheTargetWithin340) {
    // Two dizzy frames turn the boss by 2 x 164; r = -h after them.
    for (int32_t r : {340, 341}) {
        SCOPED_TRACE(r);
        // The heading -r - 328 becomes -r after two dizzy turns of 164. At count 300 the boss
        // leaves dizziness only if r is within 340.
        ready(-r - 328, 0);
        set_state(boss, s::kDizzyState);
        set_slot(boss, s::kDizzy, 299);
        set_slot(boss, s::kTurnSign, 1);
        arena->frame();
        EXPECT_EQ(slot(boss, s::kDizzy), 300);
        EXPECT_EQ(state(boss), s::kDizzyState);
        arena->frame();
        EXPECT_EQ(slot(boss, s::kDizzy), r == 340 ? 0 : 301);
        EXPECT_EQ(state(boss), r == 340 ? s::kNormal : s::kDizzyState);
    }
}

TEST_F(SpinningBoss, TheDeathPasses249_100_50And0) {
    ready(0, 0);
    // Only the low halfword of the floor reaches the fragments: 0x12345 becomes 0x2345 in their
    // +0x68.
    MEM_W(boss.shape + sh::kFloor) = 0x12345;
    MEM_H(boss.shape + sh::kRadius) = 30;
    const Body thrown = world->thing(6, 42, 0, 0, 0);
    // An object linked in slot 5 with life 90 is zeroed by the death.
    arena->link(thrown.object, 5);
    MEM_H(thrown.shape + sh::kLife) = 90;
    set_state(boss, s::kDying);
    std::vector<std::pair<int32_t, size_t>> events; // countdown, objects spawned in that frame
    for (int i = 0; i < 250; i++) {
        const size_t before = hw->spawns.size();
        arena->frame();
        if (hw->spawns.size() != before || slot(boss, s::kDeath) == 100) {
            events.push_back({slot(boss, s::kDeath), hw->spawns.size() - before});
        }
    }
    // At 100 the two claws blow up (a type-102 and a kind-7 type-34 object each).
    EXPECT_EQ(events, (std::vector<std::pair<int32_t, size_t>>{{249, 65}, {100, 4}, {50, 1}, {0, 1}}));
    EXPECT_TRUE(dead(boss.object));
    EXPECT_EQ(state(boss), s::kDyingLate);
    EXPECT_EQ(life(thrown), 0);
    EXPECT_EQ(fight->count(bosses::kDefeatAll), 250u);
    EXPECT_EQ(hw->of(6, 102)[0].at[2], 30 << 10) << "raised by the radius";
    const auto ring = hw->of(6, 43);
    ASSERT_EQ(ring.size(), 64u);
    // The first ring piece starts 150 units up (153600), with y equal to 16384 x 51200 / 4095.
    EXPECT_EQ(ring[0].at, (Point{0, 16384 * 51200 / 4095, 153600}));
    // Index 17 is ring 1, piece 1, which puts 16 pieces in a ring; its life is 63 + 255.
    EXPECT_EQ(MEM_H(MEM_WU(ring[17].object + obj::kShape) + sh::kLife), 63 + 255) << "ring 1, piece 1";
    EXPECT_EQ(MEM_H(MEM_WU(ring[17].object + obj::kShape) + sh::k0x68), 0x2345);
}

// Without a target, state zero leaves the volley countdown, the common creature update and sound
// 614 untouched.
TEST_F(SpinningBoss, WithoutATargetStateZeroWaits) {
    ready(0, 0);
    aim_at(boss, 0);
    hw->sounds.clear();
    set_slot(boss, s::kVolley, 7);
    const size_t updates = hw->common_updates.size();
    EXPECT_NO_THROW(arena->frame());
    EXPECT_EQ(slot(boss, s::kVolley), 7);
    EXPECT_EQ(hw->common_updates.size(), updates);
    EXPECT_FALSE(played(614));
}

// A hit byte of 30 only starts the rock (amplitude 200, roll still 0). At 29 the hit counts: sound
// 615 plays, life stays 3 because the boss is not dizzy, and the boss rolls to 75. Once the swing
// ends, the byte and roll are 0 and one more object has been thrown from point 4.
TEST_F(SpinningBoss, TheWeakSpotIgnoresAFreshHitAndOnlyRocksABossThatIsNotDizzy) {
    ready(0, 0);
    const Body spot = arena->child(boss, kSpot, 6, 41, 3);
    arena->frame();
    MEM_BU(spot.shape + sh::k0x5D) = 30;
    arena->frame();
    EXPECT_EQ(slot(spot, sp::kRockAmplitude), 200);
    EXPECT_EQ(MEM_H(boss.instance + ps::kRoll), 0);
    MEM_BU(spot.shape + sh::k0x5D) = 29;
    arena->frame();
    EXPECT_TRUE(played(615));
    EXPECT_FALSE(played(616));
    EXPECT_EQ(life(spot), 3);
    EXPECT_EQ(MEM_H(boss.instance + ps::kRoll), 75);
    int frames = 1;
    while (MEM_BU(spot.shape + sh::k0x5D) != 0 && frames < 100) {
        arena->frame();
        frames++;
    }
    EXPECT_EQ(MEM_BU(spot.shape + sh::k0x5D), 0u) << "the swing ends and the hit byte clears";
    EXPECT_EQ(MEM_H(boss.instance + ps::kRoll), 0);
    EXPECT_EQ(hw->of(6, 42).size(), 1u) << "one more thrown from point 4";
    EXPECT_EQ(state(boss), s::kNormal);
}

TEST_F(SpinningBoss, ClawsPunchSide101AtOnceSide100AfterNFrames) {
    ready(0, 0);
    const Body left = claw(sp::kLeftClaw), right = claw(sp::kRightClaw);
    arena->frame();
    EXPECT_EQ(MEM_H(left.instance + ps::kRoll), 2048);
    EXPECT_EQ(MEM_W(right.shape + sh::kX), 40 << 10);
    // Target 1000 ahead of the boss (from each claw about 980): n = 8.
    set_state(boss, s::kShots);
    arena->frame();
    EXPECT_EQ(state(left), sp::kAim);
    const int32_t n = slot(left, sp::kPunchFrames);
    EXPECT_EQ(n, 8);
    // Step y = -(16384 x 980 >> 4) / 8 = -1003520 / 8 = -125440 per frame, about 122.5 units.
    EXPECT_EQ(slot(left, sp::kStepY), (-(16384 * 980) >> 4) / 8);
    arena->frame();
    EXPECT_EQ(state(right), sp::kPunch) << "side 101 in the frame after aiming";
    EXPECT_EQ(state(left), sp::kAim);
    for (int i = 1; i < n; i++) arena->frame();
    EXPECT_EQ(state(left), sp::kPunch) << "side 100 after n frames";
}

TEST_F(SpinningBoss, ATargetCloserThan120IsPunchedInOneStep) {
    // A target 119 away is under 120, so the punch takes one frame.
    at(player, -40, -119);
    ready(0, 0);
    const Body left = claw(sp::kLeftClaw);
    arena->frame();
    set_state(boss, s::kShots);
    arena->frame();
    EXPECT_EQ(slot(left, sp::kPunchFrames), 1);
    const int32_t y = MEM_W(left.shape + sh::kY);
    arena->frame(); // counts 1 -> 0: the punch starts
    arena->frame(); // the one step
    EXPECT_EQ(MEM_W(left.shape + sh::kY), y + slot(left, sp::kStepY));
}

TEST_F(SpinningBoss, AFragmentAboveItsEndHeightGoesAtOnce) {
    // A fragment at z 100 with end height 100 is dead after one call, while end 99 keeps it alive.
    // Both get alpha 64, an upward speed of at least 8192 and a positive x speed.
    for (int32_t end : {100, 99}) {
        const Body piece = hw->object(kFragment, 6, 43, 0, 0, 100);
        MEM_H(piece.shape + sh::k0x68) = static_cast<int16_t>(end);
        MEM_H(piece.shape + sh::kLife) = 1024;
        // Handlers take the object in a0, its shape in a1 and its instance in a3.
        set_reg32(&ctx, mips_reg::a0, piece.object);
        set_reg32(&ctx, mips_reg::a1, piece.shape);
        set_reg32(&ctx, mips_reg::a3, piece.instance);
        func_80073358(rdram, &ctx);
        EXPECT_EQ(dead(piece.object), end == 100);
        EXPECT_EQ(MEM_H(piece.shape + sh::kAlpha), 64);
        EXPECT_GE(MEM_W(piece.shape + sh::kVelZ), 8192);
        EXPECT_GT(MEM_W(piece.shape + sh::kVelX), 0) << "launched along +sin at heading 1024";
    }
}

} // namespace spinning_boss_test
