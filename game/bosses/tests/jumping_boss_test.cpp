// The jumping boss: the jump series with its spark rings and minions, guarding, walking and
// taunting, and the edge cases of the minion watch.
#include <gtest/gtest.h>

#include "boss_fixture.h"

namespace jumping_boss_test {

using namespace game;
using namespace game::creatures::testing;
namespace sh = game::obj::shape;
namespace an = game::obj::anim;
namespace j = game::bosses::jumper;

// Handler of the jumping boss.
constexpr uint32_t kBoss = 0x80071130;

class JumpingBoss : public boss_test::FightTest {
protected:
    void SetUp() override {
        FightTest::SetUp();
        // Five 12-byte minion entries at x = 100, 200 … 500, y -50, z 20, so each spawn's position
        // tells its entry.
        for (uint32_t i = 0; i < 5; i++) {
            MEM_W(j::kMinionTable + 12 * i) = 100 * int32_t(i + 1);
            MEM_W(j::kMinionTable + 12 * i + 4) = -50;
            MEM_W(j::kMinionTable + 12 * i + 8) = 20;
        }
        // The radius 40 enters the jump speed as 40 / 4.
        boss = arena->parent(kBoss, 60, {0, 0, 0}, 3);
        MEM_H(boss.shape + sh::kRadius) = 40;
        aim_at(boss, player.object);
    }
    Body minion(int32_t floor = 0) {
        const Body m = world->thing(2, 1, 0, 0, 0);
        MEM_W(m.shape + sh::kFloor) = floor;
        return m;
    }
    // Drops bit 0x40 from the object's wanted lists and runs func_8006D474 on it, as ending a
    // minion does.
    void gone(uint32_t object) {
        MEM_HU(object + obj::kListsWanted) = MEM_HU(object + obj::kListsWanted) & ~0x40;
        set_reg32(&ctx, mips_reg::a0, object);
        func_8006D474(rdram, &ctx);
    }
    // Returns the spawns of one kind and type from index `from` on. A `from` past the end gives an
    // empty list.
    std::vector<Spawned> since(uint32_t kind, uint32_t type, size_t from) const {
        const auto all = hw->of(kind, type);
        return std::vector<Spawned>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    }
    size_t fake_rumbles() const { return fakes->rumbles.size(); }
    Body boss{};
};

TEST_F(JumpingBoss, AFightOfFourJumpsMinionsGuardingAndWalkingOn) {
    draws_follow_frames();
    arena->frame();
    // The first frame sets four jumps and spawns the kind-2 type-55 companion as the boss's child.
    EXPECT_EQ(slot(boss, j::kJumpsLeft), 4);
    ASSERT_EQ(hw->of(2, 55).size(), 1u);
    EXPECT_EQ(hw->of(2, 55)[0].parent, boss.object);
    EXPECT_EQ(state(boss), j::kWalk);

    // The script taunts; the player's attack puts the boss into its hurt animation.
    set_state(boss, j::kTaunt);
    arena->frame();
    arena->animate(boss, 20);
    arena->frame();
    // A hurt animation during the taunt starts the jumps, costs one life and sets the jump script.
    EXPECT_EQ(state(boss), j::kJumps);
    EXPECT_EQ(life(boss), 2);
    EXPECT_EQ(script(boss), j::kJumpScript);
    arena->animate(boss, 11);

    // The game's gravity; airborne for 8 frames after each launch, then the floor.
    MEM_H(MEM_WU(obj::kGravityRecord)) = 3200;
    // Landing is reported only once the countdown drops below -8, which keeps the boss airborne
    // for eight frames after a launch.
    arena->after = [this] { MEM_BU(boss.shape + sh::k0x5A) = slot(boss, j::kCountdown) < -8 ? 1 : 0; };
    int launches = 0, landings = 0;
    std::vector<size_t> rings;
    // The loop is capped at 120 frames, and it stops early if the state leaves kJumps.
    for (int frame = 0; frame < 120 && state(boss) == j::kJumps; frame++) {
        const int32_t jumps = slot(boss, j::kJumpsLeft);
        const size_t sparks = hw->of(7, 61).size();
        arena->frame();
        // A launch is the frame with upward speed 102400 and the countdown at 0.
        if (MEM_W(boss.shape + sh::kVelZ) == 102400 && slot(boss, j::kCountdown) == 0) {
            launches++;
            // At the target straight along -y: Q = (40 / 4 + d) / (16 x 102400 / 3200 - 32).
            EXPECT_GT(slot(boss, j::kSpeed), 0);
            EXPECT_EQ(MEM_W(boss.shape + sh::kVelY), -16384 * slot(boss, j::kSpeed));
            EXPECT_EQ(MEM_W(boss.shape + sh::kVelX), 0);
        }
        // A landing spends a jump. It throws a ring of 32 sparks and resets the countdown to 5.
        if (slot(boss, j::kJumpsLeft) != jumps) {
            landings++;
            rings.push_back(hw->of(7, 61).size() - sparks);
            EXPECT_EQ(slot(boss, j::kCountdown), 5);
        }
        if (landings == 4) break;
    }
    EXPECT_EQ(launches, 4);
    EXPECT_EQ(rings, (std::vector<size_t>{32, 32, 32, 32}));
    // Four landings leave 10 in the player record's counter at 0x2C.
    EXPECT_EQ(MEM_W(MEM_WU(player.object + obj::kPlayer) + obj::player::kCounter2C), 10);
    const auto minions = hw->of(2, 1);
    ASSERT_EQ(minions.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        // After the series, each table entry is spawned once, in order, with look 1.
        EXPECT_EQ(minions[i].at, (Point{int32_t(100 * (i + 1)) << 10, -50 << 10, 20 << 10}));
        EXPECT_EQ(MEM_BU(MEM_WU(minions[i].object + obj::kPose) + obj::pose::kLook), 1u);
    }
    EXPECT_TRUE(played(496) && played(511));

    // Guarding while the minions live, back to walking when they are gone.
    arena->after = nullptr;
    // With the minions alive the boss guards, under its guard script, and sets flag bit 1.
    arena->frame();
    EXPECT_EQ(state(boss), j::kGuard);
    EXPECT_EQ(script(boss), j::kGuardScript);
    EXPECT_NE(MEM_WU(boss.object + obj::kFlags) & 1, 0u);
    for (const Spawned& m : minions) gone(m.object);
    // Once all of them are gone it walks on. It then makes one common update a frame until, 151
    // frames later, it taunts.
    arena->frame();
    EXPECT_EQ(state(boss), j::kWalkOn);
    EXPECT_EQ(script(boss), j::kWalkScript);
    const size_t updates = hw->common_updates.size();
    arena->frames(151);
    EXPECT_EQ(hw->common_updates.size(), updates + 151);
    EXPECT_EQ(state(boss), j::kTaunt);
    EXPECT_EQ(script(boss), j::kTauntScript);
}

TEST_F(JumpingBoss, NoHitPointsAtTheFirstUpdateOnlyDefeatsTheCreatures) {
    // With no life at the first update, kDefeatAll is called once; nothing is spawned and no boss
    // meter is called.
    MEM_H(boss.shape + sh::kLife) = 0;
    arena->frame();
    EXPECT_TRUE(hw->spawns.empty());
    EXPECT_EQ(slot(boss, j::kCountdown), 0);
    EXPECT_EQ(fight->count(bosses::kDefeatAll), 1u);
    EXPECT_EQ(fight->count(bosses::kBossMeter), 0u);
}

TEST_F(JumpingBoss, AMinionBelowTheLevelIsEndedAndStillSendsTheBossGuarding) {
    arena->frame();
    // Floors below -10000 end the minion. At -10000 it survives, and either way the boss guards.
    const Body fallen = minion(-10001);
    const Body standing = minion(-10000);
    arena->frame();
    EXPECT_TRUE(dead(fallen.object));
    EXPECT_FALSE(dead(standing.object));
    EXPECT_EQ(state(boss), j::kGuard);
}

TEST_F(JumpingBoss, FourMinionsAliveCallOnlyOneAtTheFirstEntry) {
    arena->frame();
    // Four creatures the watch does not take for minions turn into minions when the ring of
    // the last landing is thrown, so the count meets four.
    std::vector<uint32_t> held;
    for (int i = 0; i < 4; i++) held.push_back(world->thing(2, 99, 0, 0, 0).object);
    // The maker turns the held creatures into type 1 and creates no sparks. Four minions alive
    // leave room for one more, so only entry 0 is called.
    hw->maker = [&](uint32_t, uint32_t, const Point&) -> uint32_t {
        for (uint32_t o : held) MEM_BU(o + obj::kType) = 1;
        return 0;
    };
    set_state(boss, j::kJumps);
    set_slot(boss, j::kJumpsLeft, 1);
    set_slot(boss, j::kCountdown, -3);
    MEM_BU(boss.shape + sh::k0x5A) = 1;
    MEM_H(boss.instance + obj::pose::kHeading) = 1024;
    arena->frame();
    const auto called = hw->of(2, 1);
    ASSERT_EQ(called.size(), 1u);
    EXPECT_EQ(called[0].at, (Point{100 << 10, -50 << 10, 20 << 10}));
    // a = h - 1024 = 0: pushed along +x only.
    EXPECT_EQ(MEM_W(MEM_WU(called[0].object + obj::kShape) + sh::kVelX), 2 * 16384);
    EXPECT_EQ(MEM_W(MEM_WU(called[0].object + obj::kShape) + sh::kVelY), 0);
}

TEST_F(JumpingBoss, MinionsThatCannotBeCreatedDoNotTurnTheAngle) {
    arena->frame();
    set_state(boss, j::kJumps);
    set_slot(boss, j::kJumpsLeft, 1);
    set_slot(boss, j::kCountdown, -3);
    MEM_BU(boss.shape + sh::k0x5A) = 1;
    size_t asked = 0;
    // Refuses only the first kind-2 request. All five entries are still tried, and the first one
    // returns object 0.
    hw->refuse = [&](uint32_t kind, uint32_t) { return kind == 2 && asked++ == 0; };
    arena->frame();
    const auto tried = hw->of(2, 1);
    ASSERT_EQ(tried.size(), 5u) << "every table entry is tried";
    EXPECT_EQ(tried[0].object, 0u);
    // Heading 0: the first minion made still gets a = -1024, pushed along -y.
    const uint32_t first = MEM_WU(tried[1].object + obj::kShape);
    EXPECT_EQ(MEM_W(first + sh::kVelX), 0);
    EXPECT_EQ(MEM_W(first + sh::kVelY), -2 * 16384);
}

TEST_F(JumpingBoss, SparksThatAreNotCreatedDoNotTurnTheRing) {
    draws_follow_frames();
    arena->frame();
    // No spark is created. The angle holds, so all 32 are asked for 16384 out along +x.
    hw->failing = {{7, 61}};
    set_state(boss, j::kJumps);
    set_slot(boss, j::kCountdown, -3);
    MEM_BU(boss.shape + sh::k0x5A) = 1;
    arena->frame();
    const auto ring = hw->of(7, 61);
    ASSERT_EQ(ring.size(), 32u);
    for (const Spawned& s : ring) EXPECT_EQ(s.at[0], MEM_W(boss.shape + sh::kX) + 16384) << "all at angle 0";
}

TEST_F(JumpingBoss, AHurtAnimationAtTheEndOfTheTauntWinsOverWalking) {
    arena->frame();
    set_state(boss, j::kTaunt);
    set_slot(boss, j::kPhase, 150);
    // A hurt animation 20 at phase 150 takes the jumps over walking. It resets the phase and gives
    // one hit reaction.
    arena->animate(boss, 0, 20);
    arena->frame();
    EXPECT_EQ(state(boss), j::kJumps);
    EXPECT_EQ(script(boss), j::kJumpScript);
    EXPECT_EQ(slot(boss, j::kPhase), 0);
    EXPECT_EQ(fight->count(bosses::kHitReaction), 1u);
}

TEST_F(JumpingBoss, StandsStillWhileTheOnlyMinionLiesBeforeTheResumePoint) {
    arena->frame();
    // A single minion with floor 0 keeps the boss standing in the walk-on state with no common
    // update.
    minion();
    const size_t updates = hw->common_updates.size();
    for (int i = 0; i < 3; i++) {
        arena->frame();
        EXPECT_EQ(state(boss), j::kWalkOn);
        EXPECT_EQ(script(boss), j::kWalkScript);
    }
    EXPECT_EQ(hw->common_updates.size(), updates) << "no common update while it stands";
}

TEST_F(JumpingBoss, TheStruckTargetBouncesTheBossBack) {
    arena->frame();
    set_state(boss, j::kJumps);
    set_slot(boss, j::kCountdown, -2);
    // The player struck by the boss (0x5D 29) bounces it at 3 * 16384 along its heading 1024. The
    // toucher is cleared, the jump count is kept, and one rumble plays.
    MEM_WU(player.shape + sh::kToucher) = boss.object;
    MEM_BU(player.shape + sh::k0x5D) = 29;
    MEM_H(boss.instance + obj::pose::kHeading) = 1024;
    arena->frame();
    EXPECT_EQ(MEM_W(boss.shape + sh::kVelX), 3 * 16384);
    EXPECT_EQ(MEM_WU(player.shape + sh::kToucher), 0u);
    EXPECT_EQ(slot(boss, j::kJumpsLeft), 4) << "the series goes on";
    EXPECT_EQ(fake_rumbles(), 1u);
}

using JumpingBossDeath = JumpingBoss;

TEST_F(JumpingBossDeath, ALaunchWithoutGravityIsTheGamesDivisionTrap) {
    arena->frame();
    // The launch divides by the gravity. At 0 the process exits with code 1, so it runs as a death
    // test.
    MEM_H(MEM_WU(obj::kGravityRecord)) = 0;
    set_state(boss, j::kJumps);
    set_slot(boss, j::kCountdown, 1);
    EXPECT_EXIT(arena->frame(), testing::ExitedWithCode(1), "");
}

} // namespace jumping_boss_test
