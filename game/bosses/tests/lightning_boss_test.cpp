// The lightning boss: a scripted fight (shudder, summon, dash, beam, death, the camera
// orbit) and the edge cases of the shudder, the dash and the beam.
#include <gtest/gtest.h>

#include <set>

#include "boss_fixture.h"

namespace lightning_boss_test {

using namespace game;
using namespace game::creatures::testing;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;
namespace cr = game::obj::creature;
namespace an = game::obj::anim;
namespace lb = game::bosses::lightning_boss;

// Handler address of the boss under test. SetUp passes it to arena->parent along with type 65, the
// position and 3, which is the starting life that life() reads; ACode30HitDuringTheDashStartWaits
// still expects 3.
constexpr uint32_t kBoss = 0x8006E854;

class LightningBoss : public boss_test::FightTest {
protected:
    void SetUp() override {
        FightTest::SetUp();
        // Fourteen death points of 12 bytes each (x, y, z words). x is 1000 + i and the rest is
        // zero, so a bolt's end x minus 1000 gives back the index of the point it reached, which
        // TheFirstDeathBoltNeverEndsAtTheLastPoint relies on.
        for (uint32_t i = 0; i < 14; i++) {
            MEM_W(lb::kDeathPoints + 12 * i) = 1000 + int32_t(i);
            MEM_W(lb::kDeathPoints + 12 * i + 4) = 0;
            MEM_W(lb::kDeathPoints + 12 * i + 8) = 0;
        }
        // Four dash points, given in whole units and shifted by 10 into the shape's fixed-point
        // form. The last one, (100, 200), is about 223 units from the boss's start, which is what
        // the one-step dash tests use.
        const int32_t dash[4][2] = {{2000, 0}, {0, 2000}, {-2000, 0}, {100, 200}};
        for (uint32_t i = 0; i < 4; i++) {
            MEM_W(lb::kDashPoints + 12 * i) = dash[i][0] << 10;
            MEM_W(lb::kDashPoints + 12 * i + 4) = dash[i][1] << 10;
            MEM_W(lb::kDashPoints + 12 * i + 8) = 500 << 10;
        }
        boss = arena->parent(kBoss, 65, {0, 0, 500}, 3);
        // Point 4 is where the boss's bolts start (the beam's from equals it), and point 5 steers
        // the beam; WithoutPoint4Or5NoBeamIsFired shows both are needed.
        arena->points(boss.object, {{5, {0, 0, 480}}, {4, {0, -10, 470}}});
        // A floor at 100 units: when the beam misses the player, the bolt ends at this height.
        MEM_W(boss.shape + sh::kFloor) = 100 << 10;
        aim_at(boss, player.object);
        draws_follow_frames();
    }
    int32_t e(uint32_t field) const { return slot(boss, field); }
    // True only when both chains carry lb::kShown at offset 0x2C; chains.at throws if fewer than
    // two chains were built.
    bool shown() const {
        return (MEM_WU(fight->chains.at(0) + 0x2C) & lb::kShown) != 0 &&
               (MEM_WU(fight->chains.at(1) + 0x2C) & lb::kShown) != 0;
    }
    void hit(uint8_t code) { MEM_BU(boss.shape + sh::k0x5D) = code; }
    Body boss{};
};

TEST_F(LightningBoss, AScriptedFight) {
    // The first frame brings two creatures of type 55 or 56 and two chains, hidden, with the bound
    // at rest at 200.
    arena->frame();
    EXPECT_EQ(hw->of(6, 55).size() + hw->of(6, 56).size(), 2u);
    ASSERT_EQ(fight->chains.size(), 2u);
    EXPECT_FALSE(shown());
    EXPECT_EQ(e(lb::kBound), 200);

    // A hit of code 30: the shudder, one hit point, then the summon.
    hit(30);
    int frames = 0;
    // The cap of 200 frames makes a missing summon fail the test instead of looping forever.
    while (state(boss) != lb::kSummon && frames < 200) {
        arena->frame();
        frames++;
    }
    ASSERT_EQ(state(boss), lb::kSummon);
    EXPECT_EQ(life(boss), 2);
    EXPECT_EQ(fight->count(bosses::kHitReaction), 1u);
    // The shudder leaves the boss's roll back at zero.
    EXPECT_EQ(MEM_H(boss.instance + ps::kRoll), 0);

    // Few creatures left: climb to 800, pause, call the guardian and wait for it.
    for (int i = 0; i < 200 && hw->of(6, 54).empty(); i++) arena->frame();
    ASSERT_EQ(hw->of(6, 54).size(), 1u);
    const uint32_t guardian = hw->of(6, 54)[0].object;
    EXPECT_EQ(MEM_W(boss.shape + sh::kZ), 800 << 10);
    EXPECT_EQ(hw->of(6, 54)[0].parent, boss.object);
    arena->frames(5);
    EXPECT_EQ(state(boss), lb::kSummon) << "while the guardian lives";
    // Sets the guardian's wanted lists to 0x41 and runs func_8006D474 on it; after that, one frame
    // is enough for the boss to leave the summon for the hover.
    MEM_HU(guardian + obj::kListsWanted) = 0x41;
    set_reg32(&ctx, mips_reg::a0, guardian);
    func_8006D474(rdram, &ctx);
    arena->frame();
    EXPECT_EQ(state(boss), lb::kHover);
    EXPECT_EQ(script(boss), lb::kAfterSummonScript);

    // Another hit starts a dash between the arena's points, calling minions on the way.
    hit(5);
    arena->frame();
    EXPECT_EQ(state(boss), lb::kDashStart);
    EXPECT_EQ(script(boss), lb::kDashScript);
    // The counter picks dash point 0, 2000 units along x; 40 frames is ample for its 13 steps.
    MEM_WU(obj::kFrameCounter) = 400; // to the point 2000 units along x: 13 steps
    for (int i = 0; i < 40 && state(boss) != lb::kHover; i++) arena->frame();
    EXPECT_EQ(state(boss), lb::kHover);
    EXPECT_TRUE(played(696));
    // Minions of type 147 were called during the dash.
    EXPECT_FALSE(hw->of(6, 147).empty());

    // The beam: first at the player, then at the floor; leaving it hides the bolts.
    set_state(boss, lb::kBeam);
    // Puts the player in list 1 so the beam can find it as a target.
    arena->link(player.object, 1);
    arena->points(boss.object, {{5, {0, 140, 540}}}); // the beam points down at the player
    const size_t bolts = fight->bolts.size();
    arena->frame();
    EXPECT_TRUE(shown());
    EXPECT_TRUE(played(700));
    ASSERT_EQ(fight->bolts.size(), bolts + 2);
    EXPECT_EQ(fight->bolts.back().from, (Point{0, -10, 470}));
    // The end lies on the player, raised by the player's radius.
    EXPECT_EQ(fight->bolts.back().to, (Point{0, -1000, 15})) << "the player raised by its radius";
    // After ten beam frames the knock-down has been sent exactly once.
    arena->frames(9); // ten beam frames: one fight frame a multiple of 10
    EXPECT_EQ(fight->count(bosses::kKnockDown), 1u);
    arena->points(boss.object, {{5, {0, 0, 480}}}); // and away from it
    arena->frame();
    // Aimed away, the bolt ends below the boss at the floor height of 100 set in SetUp.
    EXPECT_EQ(fight->bolts.back().to, (Point{MEM_W(boss.shape) >> 10, MEM_W(boss.shape + 4) >> 10, 100}));
    EXPECT_FALSE(hw->of(7, 35).empty());
    // Leaving the beam hides both chains and stops the boss's sound.
    set_state(boss, lb::kHover);
    arena->frame();
    EXPECT_FALSE(shown());
    EXPECT_EQ(hw->stopped, (std::vector<uint32_t>{boss.object}));

    // The camera orbit: only the fight frames and hints.
    MEM_BU(bosses::kOrbitRunning) = 1;
    // While the orbit runs, only the fight frame counter and the timed hint move; the common
    // update is skipped.
    const uint32_t counted = MEM_WU(lb::kFightFrames);
    const size_t updates = hw->common_updates.size(), hints = fight->count(bosses::kTimedHint);
    arena->frames(3);
    EXPECT_EQ(MEM_WU(lb::kFightFrames), counted + 3);
    EXPECT_EQ(fight->count(bosses::kTimedHint), hints + 3);
    EXPECT_EQ(hw->common_updates.size(), updates);
    EXPECT_NE(MEM_WU(boss.object + obj::kFlags2) & 0x40, 0u);
    MEM_BU(bosses::kOrbitRunning) = 0;

    // The death: three seconds of bolts and explosions.
    MEM_H(boss.shape + sh::kLife) = 0;
    frames = 0;
    std::vector<int> booms;
    // frames is incremented before the check, so booms holds 1-based frame numbers. The cap of 300
    // keeps a boss that never dies from hanging the test.
    while (!dead(boss.object) && frames < 300) {
        const size_t before = hw->of(6, 58).size();
        arena->frame();
        frames++;
        if (hw->of(6, 58).size() != before) booms.push_back(frames);
    }
    // The death lasts exactly 180 frames, with type 58 explosions on frames 170 and 180.
    EXPECT_EQ(frames, 180);
    EXPECT_EQ(booms, (std::vector<int>{170, 180}));
    const auto pieces = hw->of(6, 57);
    ASSERT_EQ(pieces.size(), 4u);
    // Each of the four type 57 pieces carries its own index, 0 to 3, in shape field k0x68.
    for (int16_t k = 0; k < 4; k++) EXPECT_EQ(MEM_H(MEM_WU(pieces[k].object + obj::kShape) + sh::k0x68), k);
    EXPECT_FALSE(shown());
    ASSERT_EQ(fight->count(bosses::kMessage), 1u);
    EXPECT_EQ(fight->calls(bosses::kMessage)[0][0], 52u);
    const auto views = fight->calls(bosses::kPlaceView);
    ASSERT_EQ(views.size(), 2u);
    // The first view is placed with the player and the boss's shape; the second places it with the
    // player and 0.
    EXPECT_EQ(views[0], (bosses::testing::FightFakes::Args{4, 0, player.object, boss.shape}));
    EXPECT_EQ(views[1], (bosses::testing::FightFakes::Args{0, 0, player.object, 0}));
}

// A code 30 hit in the dash start first lets the dash begin and spends no life. The summon wait of
// 50 and lb::kHitSummon are only set on the next call.
TEST_F(LightningBoss, ACode30HitDuringTheDashStartWaits) {
    arena->frame();
    set_state(boss, lb::kDashStart);
    hit(30);
    arena->call(boss);
    EXPECT_EQ(state(boss), lb::kDashing);
    EXPECT_EQ(life(boss), 3);
    EXPECT_EQ(e(lb::kSummonWait), 0);
    arena->call(boss);
    EXPECT_EQ(e(lb::kSummonWait), 50) << "taken once the dash has started";
    EXPECT_EQ(MEM_BU(lb::kHitSummon), 1u);
}

TEST_F(LightningBoss, TheShudderShrinksBy15FromItsBoundAndCostsOnePoint) {
    arena->frame();
    hit(30);
    std::vector<int32_t> bounds;
    while (state(boss) != lb::kSummon && bounds.size() < 300) {
        arena->call(boss);
        // Records only changes of the bound, so the vector holds the sequence of values it took.
        if (bounds.empty() || bounds.back() != e(lb::kBound)) bounds.push_back(e(lb::kBound));
    }
    // 199, then 15 less at each turn of the swing until below 1, then back to 200.
    ASSERT_GE(bounds.size(), 3u);
    EXPECT_EQ(bounds.front(), 199);
    EXPECT_EQ(bounds.back(), 200);
    // 199 - 15 * 13 = 4 is the last bound before the reset to 200; one more step would give 4 - 15
    // = -11, below 1.
    EXPECT_EQ(bounds[bounds.size() - 2], 199 - 15 * 13);
    EXPECT_EQ(life(boss), 2);
    EXPECT_EQ(MEM_BU(boss.shape + sh::k0x5D), 0u);
}

// Over the 180 death frames, chain 0's bolts reach 13 distinct point indices but never index 13,
// which chain 1 does reach.
TEST_F(LightningBoss, TheFirstDeathBoltNeverEndsAtTheLastPoint) {
    arena->frame();
    MEM_H(boss.shape + sh::kLife) = 0;
    std::set<int32_t> first, second;
    const size_t from = fight->bolts.size();
    arena->frames(180);
    for (size_t i = from; i < fight->bolts.size(); i++) {
        (fight->bolts[i].chain == fight->chains[0] ? first : second).insert(fight->bolts[i].to[0] - 1000);
    }
    EXPECT_EQ(first.size(), 13u);
    EXPECT_EQ(first.count(13), 0u);
    EXPECT_EQ(second.count(13), 1u);
}

TEST_F(LightningBoss, TwoMinionsInList2StopTheCalls) {
    arena->frame();
    // Types 84 and 140 linked into list 2 are enough to stop any type 147 minion from being called
    // during the dash.
    for (uint8_t type : {84, 140}) arena->link(world->thing(6, type, 0, 0, 0).object, 2);
    set_state(boss, lb::kDashStart);
    MEM_WU(obj::kFrameCounter) = 3; // dash point 3, 223 units away: one step
    arena->frames(3);
    EXPECT_TRUE(hw->of(6, 147).empty());
}

// Point 3 is about 223 units away, under 300, so one call puts the boss straight on (100, 200),
// back in the hover with its bound at rest.
TEST_F(LightningBoss, ADashUnder300UnitsTakesOneStep) {
    arena->frame();
    set_state(boss, lb::kDashStart);
    MEM_WU(obj::kFrameCounter) = 3;
    arena->call(boss);
    EXPECT_EQ(state(boss), lb::kHover);
    EXPECT_EQ(MEM_W(boss.shape + sh::kX), 100 << 10);
    EXPECT_EQ(MEM_W(boss.shape + sh::kY), 200 << 10);
    EXPECT_EQ(e(lb::kBound), 200) << "at rest again";
}

TEST_F(LightningBoss, WithoutPoint4Or5NoBeamIsFired) {
    arena->frame();
    for (uint32_t missing : {4u, 5u}) {
        // Each pass leaves only the other point, so the beam state is entered with exactly one of
        // points 4 and 5. No bolt may be drawn, no chain shown, and the state must stay lb::kBeam.
        hw->clear_points(boss.object);
        arena->points(boss.object, {{missing == 4 ? 5u : 4u, {0, 0, 480}}});
        set_state(boss, lb::kBeam);
        const size_t bolts = fight->bolts.size();
        EXPECT_NO_THROW(arena->call(boss));
        EXPECT_EQ(fight->bolts.size(), bolts);
        EXPECT_FALSE(shown());
        EXPECT_EQ(state(boss), lb::kBeam);
    }
}

} // namespace lightning_boss_test
