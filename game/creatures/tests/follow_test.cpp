// The heading error, the move step's goal for every move state, and the follow step's
// trail, stuck counter, solid contact and target choice.
#include "fixture.h"

#include <gtest/gtest.h>

namespace follow_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;
using test_support::GameStopped;
using Point = std::array<int32_t, 3>;

// Fixture for the follow and move steps. The target is the player at 500 units on x. The retarget
// counter starts at 100, and the follow step counts it down once per call, so no new target is
// chosen during a test unless the test lowers it.
class Follow : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        player = world->player(0, 500 << 10, 0, 0);
        CreatureSpec spec;
        spec.flags = 0; // no script unless a test asks
        c = world->creature(spec);
        MEM_WU(c.creature + cr::kTarget) = player.object;
        MEM_BU(c.creature + cr::kRetarget) = 100;
    }
    // Calls the move step with the object, the state to compute and the countdown that decides
    // whether the same state is computed again.
    void move_step(int32_t state, int32_t countdown) {
        call(func_80045248, {c.object, static_cast<uint32_t>(state), static_cast<uint32_t>(countdown)});
    }
    // Calls the follow step with the object, shape, model and creature records.
    void follow_step() { call(func_80043A78, {c.object, c.shape, c.model, c.creature}); }
    // Passes two point addresses and an instance. The instance's heading defines "ahead", and the
    // result is signed.
    int32_t heading_error(uint32_t a, uint32_t b_, uint32_t instance) {
        return call(func_80045A6C, {a, b_, instance}).v0_s32();
    }

    Body player{}, c{};
};

// A full turn is 4096. A point straight ahead gives 0, a quarter turn to either side gives ±1024,
// and a point straight behind gives -2048, never +2048. At heading 3072, forward is +x, so B at
// (100, 0) is ahead.
TEST_F(Follow, TheHeadingErrorIsZeroForAPointAheadAndMinus2048ForOneBehind) {
    const uint32_t a = 0x80380000, b_ = 0x80380010, instance = c.instance;
    struct Case {
        int16_t heading;
        int32_t bx, by; // B relative to A, whole units
        int32_t expected;
    };
    // Forward of heading h is (-sin h, -cos h).
    for (const Case k : {Case{0, 0, -100, 0}, Case{0, 0, 100, -2048}, Case{1024, -100, 0, 0}, Case{1024, 100, 0, -2048},
                         Case{0, -100, 0, 1024}, Case{0, 100, 0, -1024}, Case{3072, 100, 0, 0}}) {
        // Both points have z 0, so only x and y enter the angle.
        set_point(a, 7 << 10, 9 << 10, 0);
        set_point(b_, (7 + k.bx) << 10, (9 + k.by) << 10, 0);
        MEM_H(instance + obj::pose::kHeading) = k.heading;
        EXPECT_EQ(heading_error(a, b_, instance), k.expected) << k.heading << " " << k.bx << "," << k.by;
    }
}

// Goals of every move state with the target at (500, 0, 0) units and the creature's
// record re-based (same state, countdown 0), at target headings 0 and 1024.
TEST_F(Follow, TheMoveStepSetsTheGoalOfEachMoveState) {
    // Kind-6, type-1 solid at (100, 0, 3) units with radius 40. It matters only once it becomes
    // the nearest solid for state 2011 below.
    const Body solid = world->thing(6, 1, 100 << 10, 0, 3 << 10, 40);
    set_point(game::creatures::kSideOffset, 11, 12, 2); // x and y are replaced by the rotation
    MEM_H(player.shape + sh::kCentre) = -5;             // -5 >> 10 = -1: added to the goal height
    // States 2002 to 2005 put the goal 30 units from the target, rotated by the target's heading.
    // At heading 0 they go to +x, -x, -y and +y. At 1024 each turns a quarter: -y, +y, -x and +x.
    MEM_H(c.creature + cr::kSideDistance) = 30;
    // The goal height is in whole units. Every state adds it shifted by 10 (3 → 3072, lift) to the
    // goal's z.
    MEM_W(c.creature + cr::kGoalHeight) = 3;
    // Home at (1, 2, 3) units is the goal for states 2006 and 2010, and those states also copy it
    // into the base point.
    set_point(c.creature + cr::kHome, 1 << 10, 2 << 10, 3 << 10);
    // Trail point i is (i, 2i) units. With read index 6, state 2009 aims at (6, 12).
    for (int i = 0; i < 10; i++) {
        set_point(c.creature + cr::kTrail + 12 * i, i << 10, (i * 2) << 10, 0);
    }
    MEM_B(c.creature + cr::kTrailRead) = 6;
    const int32_t t = 500 << 10;
    const int32_t lift = 3 << 10;
    struct Case {
        int32_t state;
        int16_t target_heading;
        Point goal;
        bool base_is_goal;
    };
    // States 2007, 2008 and 2012 keep whatever goal was stored and only add the lift.
    const Point kept{-1, -2, -3};
    const std::vector<Case> cases = {
        {2001, 0, {t, 0, lift}, false},
        {2002, 0, {t + (30 << 10), 0, (2 << 10) - 1 + lift}, false},
        {2003, 0, {t - (30 << 10), 0, (2 << 10) - 1 + lift}, false},
        {2004, 0, {t, -(30 << 10), (2 << 10) - 1 + lift}, false},
        {2005, 0, {t, 30 << 10, (2 << 10) - 1 + lift}, false},
        {2002, 1024, {t, -(30 << 10), (2 << 10) - 1 + lift}, false},
        {2003, 1024, {t, 30 << 10, (2 << 10) - 1 + lift}, false},
        {2004, 1024, {t - (30 << 10), 0, (2 << 10) - 1 + lift}, false},
        {2005, 1024, {t + (30 << 10), 0, (2 << 10) - 1 + lift}, false},
        {2006, 0, {1 << 10, 2 << 10, (3 << 10) + lift}, true},
        {2007, 0, {-1, -2, -3 + lift}, false},
        {2008, 0, {-1, -2, -3 + lift}, false},
        {2009, 0, {6 << 10, 12 << 10, 0 + lift}, true},
        {2010, 0, {1 << 10, 2 << 10, (3 << 10) + lift}, true},
        {2012, 0, {-1, -2, -3 + lift}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("state " + std::to_string(k.state) + " heading " + std::to_string(k.target_heading));
        MEM_H(player.instance + obj::pose::kHeading) = k.target_heading;
        MEM_H(c.creature + cr::kMoveState) = static_cast<int16_t>(k.state);
        // Each case resets the goal, base (+0x18), previous base and re-base counter, so the
        // results show exactly what the step wrote.
        set_point(c.creature + cr::kGoal, kept[0], kept[1], kept[2]);
        set_point(c.creature + cr::k0x18, 4, 5, 6);
        set_point(c.creature + cr::kPrevBase, 0, 0, 0);
        MEM_H(c.creature + cr::kRebase) = 99;
        // Countdown 0 in the same state re-bases. The old base (4, 5, 6) moves to the previous
        // base and kRebase is cleared.
        move_step(k.state, 0);
        EXPECT_EQ(point(c.creature + cr::kGoal), k.goal);
        EXPECT_EQ(point(c.creature + cr::kPrevBase), (Point{4, 5, 6})) << "re-based";
        EXPECT_EQ(h(c.creature + cr::kRebase), 0);
        const Point base = point(c.creature + cr::k0x18);
        if (k.base_is_goal) {
            // States that base on their goal store it without the lift.
            EXPECT_EQ(base, (Point{k.goal[0], k.goal[1], k.goal[2] - lift}));
        } else {
            EXPECT_EQ(base, (Point{4, 5, 6}));
        }
        // With attack mode 0 the step rewrites the attack distance to 115 in every state.
        EXPECT_EQ(h(c.creature + cr::kAttackDistance), 20 + 15 + 80);
    }
    // 2011 beside the solid object: (100, 0) units away with radius 40, the creature at the
    // origin; which side depends on the sign of the creature's heading error.
    MEM_WU(c.shape + sh::kNearestSolid) = solid.object;
    // State 2011 places the goal beside the solid at x 100 units and y ±81920 (80 units). Heading
    // 0 picks the negative side and 2048 the positive. z is the solid's 3 units, plus the lift in
    // the goal only.
    for (const auto& [heading, y] : {std::pair<int16_t, int32_t>{0, -81920}, {2048, 81920}}) {
        MEM_H(c.instance + obj::pose::kHeading) = heading;
        MEM_H(c.creature + cr::kMoveState) = 2011;
        move_step(2011, 0);
        EXPECT_EQ(point(c.creature + cr::kGoal), (Point{100 << 10, y, (3 << 10) + lift})) << heading;
        EXPECT_EQ(point(c.creature + cr::k0x18), (Point{100 << 10, y, 3 << 10})) << heading;
    }
    // With no nearest solid, state 2011 leaves x and y and only lifts z.
    MEM_WU(c.shape + sh::kNearestSolid) = 0;
    set_point(c.creature + cr::kGoal, 1, 2, 3);
    move_step(2011, 0);
    EXPECT_EQ(point(c.creature + cr::kGoal), (Point{1, 2, 3 + lift})) << "nothing touches: only the height";
}

TEST_F(Follow, TheCountdownDecidesWhetherTheSameStateIsComputedAgain) {
    MEM_H(c.creature + cr::kMoveState) = 2001;
    MEM_W(c.creature + cr::kGoalHeight) = 2;
    MEM_H(c.creature + cr::kAttackDistance) = 5;
    // Snapshot of the first 0x130 bytes of the creature record, to show that a positive countdown
    // in the same state changes nothing else.
    std::vector<uint8_t> before(0x130);
    for (uint32_t i = 0; i < before.size(); i++) before[i] = MEM_BU(c.creature + i);
    move_step(2001, 3);
    for (uint32_t i = 0; i < before.size(); i++) {
        // Both bytes of the 16-bit attack distance are excluded, because it is still rewritten to
        // 115.
        if (i != cr::kAttackDistance && i != cr::kAttackDistance + 1) {
            EXPECT_EQ(MEM_BU(c.creature + i), before[i]) << "offset " << i;
        }
    }
    EXPECT_EQ(h(c.creature + cr::kAttackDistance), 115);
    // Goal z was 0 in the setup, so 0 here means nothing was added.
    move_step(2001, -1);
    EXPECT_EQ(sw(c.creature + cr::kGoal + 8), 0) << "a negative countdown does nothing but in state 2007";

    MEM_H(c.creature + cr::kMoveState) = 2007;
    move_step(2007, -1);
    move_step(2007, -1);
    EXPECT_EQ(sw(c.creature + cr::kGoal + 8), 2 * 2048) << "2007 adds the height on every call";
    // A state different from the stored one is computed despite countdown 5. The creature's home
    // is the origin, so the goal is (0, 0, 2048).
    move_step(2006, 5);
    EXPECT_EQ(point(c.creature + cr::kGoal), (Point{0, 0, 2048})) << "another state: its goal at once";
}

TEST_F(Follow, AttackModes5And6KeepTheScriptsAttackDistance) {
    // Modes 5 and 6 keep the 7 the script left. Modes 0 and 3 recompute 115.
    for (int16_t mode : {0, 3, 5, 6}) {
        MEM_H(c.creature + cr::kAttackMode) = mode;
        MEM_H(c.creature + cr::kAttackDistance) = 7;
        move_step(2001, 0);
        EXPECT_EQ(h(c.creature + cr::kAttackDistance), mode == 5 || mode == 6 ? 7 : 115) << mode;
    }
}

TEST_F(Follow, AMissingTargetOrTargetShapeStopsTheGame) {
    // A thing whose shape word is zeroed, to test a target present without a shape.
    const Body shapeless = world->thing(6, 2, 0, 0, 0);
    MEM_WU(shapeless.object + obj::kShape) = 0;
    for (uint32_t target : {0u, shapeless.object}) {
        for (int32_t state : {2001, 2003, 2006}) {
            MEM_WU(c.creature + cr::kTarget) = target;
            // Under attack mode 3 even state 2006 stops the game. The mode-5 check below shows
            // 2006 needs no target there.
            MEM_H(c.creature + cr::kAttackMode) = 3;
            ::testing::internal::CaptureStderr();
            // The stop is reported on stderr under the move step's name and recorded as its caller
            // address.
            EXPECT_THROW(move_step(state, 0), GameStopped) << state;
            EXPECT_NE(::testing::internal::GetCapturedStderr().find("func_80045248"), std::string::npos);
            EXPECT_EQ(take_endless_stop_caller(), 0x80045248u);
        }
        // Attack mode 5 needs no target for a state without one.
        MEM_H(c.creature + cr::kAttackMode) = 5;
        EXPECT_NO_THROW(move_step(2006, 0));
        EXPECT_THROW(move_step(2002, 0), GameStopped);
    }
}

TEST_F(Follow, TheTrailIsWrittenAfterTwentyFramesAndFiftyUnitsAndWraps) {
    struct Case {
        uint8_t frames;
        int32_t last_x; // trail point before the write index, whole units
        bool written;
    };
    // A write needs more than 20 frames and more than 50 units from the previous point, both
    // strict. 21 frames at 50 units writes nothing, and 20 frames at 400 units writes nothing.
    for (const Case k : {Case{21, 51, true}, Case{21, 50, false}, Case{20, 400, false}, Case{255, 60, true}}) {
        MEM_BU(c.creature + cr::kTrailFrames) = k.frames;
        // Write index 9 makes a write show the wrap to 0. Point 8 is the one compared, and point 9
        // holds a -1 sentinel.
        MEM_BU(c.creature + cr::kTrailWrite) = 9;
        set_point(c.creature + cr::kTrail + 12 * 8, k.last_x << 10, 0, 0);
        set_point(c.creature + cr::kTrail + 12 * 9, -1, -1, -1);
        set_point(c.shape, 0, 0, 0);
        follow_step();
        SCOPED_TRACE(std::to_string(k.frames) + " frames, " + std::to_string(k.last_x) + " units");
        // A write stores the creature's position (0, 0, 0), wraps the index to 0 and clears the
        // frame counter.
        if (k.written) {
            EXPECT_EQ(point(c.creature + cr::kTrail + 12 * 9), (Point{0, 0, 0}));
            EXPECT_EQ(b(c.creature + cr::kTrailWrite), 0u);
            EXPECT_EQ(b(c.creature + cr::kTrailFrames), 0u);
        } else {
            EXPECT_EQ(point(c.creature + cr::kTrail + 12 * 9), (Point{-1, -1, -1}));
            EXPECT_EQ(b(c.creature + cr::kTrailWrite), 9u);
            // The frame counter only counts up to 21. Past 20 it holds until a write.
            EXPECT_EQ(b(c.creature + cr::kTrailFrames), k.frames <= 20 ? k.frames + 1u : k.frames);
        }
    }
    // Index 0 compares with point 9.
    MEM_BU(c.creature + cr::kTrailFrames) = 21;
    MEM_BU(c.creature + cr::kTrailWrite) = 0;
    // Point 9 is only 10 units from the creature, under the 50-unit bound.
    set_point(c.creature + cr::kTrail + 12 * 9, 0, 10 << 10, 0);
    follow_step();
    EXPECT_EQ(b(c.creature + cr::kTrailWrite), 0u) << "10 units from point 9: nothing written";
    // Retracing keeps the trail as it is.
    MEM_H(c.creature + cr::kMoveState) = 2009;
    // State 2009 neither writes the trail nor advances the frame counter.
    MEM_BU(c.creature + cr::kTrailFrames) = 3;
    follow_step();
    EXPECT_EQ(b(c.creature + cr::kTrailFrames), 3u);
}

// Speed 2048 with shape +0x28 at zero counts as no progress. A free creature counts 1 to 5, then
// on the sixth frame switches to retracing (2009), clears the counter and sets the read index to
// 9, the slot before write index 0. A held creature stops at 5 and stays in 2001, but its read
// index is still set to 9.
TEST_F(Follow, AStuckCreatureRetracesAfterFiveFramesUnlessItIsHeld) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "free");
        MEM_WU(c.object + obj::kFlags2) = held ? obj::flag2::kHeldCreature : 0;
        MEM_H(c.creature + cr::kMoveState) = 2001;
        MEM_H(c.creature + cr::kStuck) = 0;
        MEM_W(c.creature + cr::kSpeed) = 2048;
        MEM_BU(c.creature + cr::kTrailWrite) = 0;
        MEM_BU(c.model + obj::anim::kCurrent) = 8; // a moving animation, no progress
        for (int frame = 1; frame <= 8; frame++) {
            // The read index is reset to 3 each frame, so any write of 9 shows.
            MEM_B(c.creature + cr::kTrailRead) = 3;
            follow_step();
            if (frame <= 5) {
                EXPECT_EQ(h(c.creature + cr::kStuck), frame);
                EXPECT_EQ(h(c.creature + cr::kMoveState), 2001);
                EXPECT_EQ(MEM_B(c.creature + cr::kTrailRead), 3);
            } else if (held) {
                EXPECT_EQ(h(c.creature + cr::kStuck), 5) << frame;
                EXPECT_EQ(h(c.creature + cr::kMoveState), 2001) << frame;
                EXPECT_EQ(MEM_B(c.creature + cr::kTrailRead), 9) << "reset every frame";
            } else if (frame == 6) {
                EXPECT_EQ(h(c.creature + cr::kMoveState), 2009);
                EXPECT_EQ(h(c.creature + cr::kStuck), 0);
                EXPECT_EQ(MEM_B(c.creature + cr::kTrailRead), 9);
            }
        }
    }
    // Progress (a nonzero +0x28) clears the counter and shows the moving animation.
    MEM_WU(c.object + obj::kFlags2) = 0;
    MEM_H(c.creature + cr::kMoveState) = 2001;
    MEM_H(c.creature + cr::kStuck) = 4;
    // A nonzero +0x28 means progress. The step clears the counter and requests the move animation,
    // 6.
    MEM_W(c.shape + sh::k0x28) = 1;
    MEM_BU(c.creature + cr::kMoveAnim) = 6;
    follow_step();
    EXPECT_EQ(h(c.creature + cr::kStuck), 0);
    EXPECT_EQ(b(c.model + obj::anim::kRequested), 6u);
}

TEST_F(Follow, TouchingASolidObjectSwitchesToState2011) {
    // Solid of radius 40 at 100 units, set as the creature's nearest solid. The step switches 2001
    // and 2006 to 2011 but leaves retracing (2009) alone.
    const Body solid = world->thing(6, 1, 100 << 10, 0, 0, 40);
    MEM_WU(c.shape + sh::kNearestSolid) = solid.object;
    for (const auto& [from, to] : {std::pair{2001, 2011}, {2006, 2011}, {2009, 2009}}) {
        MEM_H(c.creature + cr::kMoveState) = static_cast<int16_t>(from);
        follow_step();
        EXPECT_EQ(h(c.creature + cr::kMoveState), to) << from;
    }
}

TEST_F(Follow, TheTargetIsChosenEveryTenFrames) {
    const Body player2 = world->player(1, -(100 << 10), 0, 0);
    const Body same_type = world->thing(1, 7, 10 << 10, 0, 0); // kind 1, type 7: not a player word
    const Body rock = world->thing(6, 5, 50 << 10, 0, 0);
    MEM_WU(c.creature + cr::kTarget) = 0;
    // Counter 1 means this step chooses. Choosing resets it to 10, and nine more steps bring it
    // back to 1, so a choice happens every tenth step.
    MEM_BU(c.creature + cr::kRetarget) = 1;
    MEM_BU(c.creature + cr::kTargetKind) = 1;
    MEM_BU(c.creature + cr::kTargetType) = 7;
    MEM_H(c.creature + cr::kAttackMode) = 5;
    MEM_H(c.creature + cr::kMoveState) = 2007;
    follow_step();
    // player2 at -100 units is nearer than the player at 500, so kind 1 picks it even though type
    // 7 matches the other thing.
    EXPECT_EQ(w(c.creature + cr::kTarget), player2.object) << "kind 1 takes the nearer player whatever the type";
    EXPECT_EQ(b(c.creature + cr::kRetarget), 10u);
    for (int frame = 0; frame < 9; frame++) {
        follow_step();
    }
    EXPECT_EQ(b(c.creature + cr::kRetarget), 1u);
    MEM_BU(c.creature + cr::kTargetKind) = 6;
    MEM_BU(c.creature + cr::kTargetType) = 5;
    follow_step();
    EXPECT_EQ(w(c.creature + cr::kTarget), rock.object);
    // No kind-6 thing has type 9, and the step ends on player2, the nearer player.
    MEM_BU(c.creature + cr::kTargetType) = 9; // nothing of that kind and type
    MEM_BU(c.creature + cr::kRetarget) = 0;   // 0 - 1 = 255: negative, chosen at once
    follow_step();
    EXPECT_EQ(w(c.creature + cr::kTarget), player2.object);
    (void)same_type;
}

// Current animation 25 with previous 3 is an animation just starting. The follow step then neither
// runs the script (flags stay 0) nor counts down the move countdown. Once previous also reads 25,
// both proceed.
TEST_F(Follow, TheScriptAndMoveStepWaitWhileAnAttackAnimationStarts) {
    ScriptAssembler s;
    s.op(op::kSetFlags, {0x40}).op(op::kWaitFrames, {100});
    MEM_WU(c.creature + cr::kScript) = s.put(rdram);
    // The kScript flag is what makes the follow step run the interpreter on kScript.
    MEM_WU(c.object + obj::kFlags) = obj::flag::kScript;
    MEM_BU(c.creature + cr::kMoveCountdown) = 1;
    MEM_BU(c.model + obj::anim::kCurrent) = 25;
    MEM_BU(c.model + obj::anim::kPrevious) = 3;
    follow_step();
    EXPECT_EQ(MEM_HU(c.creature + cr::kBehaviourFlags), 0u);
    EXPECT_EQ(b(c.creature + cr::kMoveCountdown), 1u);
    MEM_BU(c.model + obj::anim::kPrevious) = 25;
    follow_step();
    EXPECT_EQ(MEM_HU(c.creature + cr::kBehaviourFlags), 0x40u);
    EXPECT_EQ(b(c.creature + cr::kMoveCountdown), 25u) << "1 - 1 = 0 re-bases and restarts at 25";
}

} // namespace follow_test
