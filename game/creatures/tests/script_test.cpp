// The behaviour-script interpreter: every command's field and next pointer, waits, loop
// marks, random branches against the seeded generator, target and move-state commands,
// and the scripts that stop the game.
#include "fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace script_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;
using test_support::GameStopped;

// Each test starts with a player at the origin and a creature at x = 100 that targets it.
class Script : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        player = world->player(0, 0, 0, 0);
        CreatureSpec spec;
        spec.x = 100 << 10;
        c = world->creature(spec);
        MEM_WU(c.creature + cr::kTarget) = player.object;
    }
    // Puts the script and starts the creature on it, its wait over.
    void load(const ScriptAssembler& s) {
        // Both loop marks point at the start, so a back-to command that runs before any mark lands
        // there. The wait and threshold are cleared, so the first run executes commands
        // immediately.
        const uint32_t start = s.put(rdram);
        MEM_WU(c.creature + cr::kScript) = start;
        MEM_WU(c.creature + cr::kLoopA) = start;
        MEM_WU(c.creature + cr::kLoopB) = start;
        MEM_H(c.creature + cr::kWaitCounter) = 0;
        MEM_H(c.creature + cr::kWaitThreshold) = 0;
    }
    // One call runs the interpreter for the creature's object, just as one frame would.
    void run() { call(func_80044048, {c.object}); }
    uint32_t pointer() const { return w(c.creature + cr::kScript); }

    Body player{}, c{};
};

// Each case puts its command before a wait of 5. The pointer ending 8 bytes past that wait, with
// the counter at 5, shows the command was stepped over correctly. The field is then read at the
// case's width.
TEST_F(Script, EachCommandStoresItsFieldAndGoesOnPastItsOperands) {
    struct Case {
        int32_t code;
        std::vector<int32_t> operands;
        bool in_shape;
        uint32_t offset;
        int width; // bytes; 0 = nothing stored
        int64_t expected;
    };
    // The expected values show how wide each field is: 0x12345 in a halfword keeps 0x2345, 0x1FE
    // in a byte keeps 0xFE, and speed is scaled by 1024 (3 becomes 3072).
    const std::vector<Case> cases = {
        {op::kSpeed, {3}, false, cr::kSpeed, 4, 3072},
        {op::kSpeed, {-2}, false, cr::kSpeed, 4, -2048},
        {op::kTurnRate, {0x12345}, false, cr::kTurnRate, 2, 0x2345},
        {op::kTurnSlow, {-7}, false, cr::kTurnSlow, 2, -7},
        {op::kSideDistance, {300}, false, cr::kSideDistance, 2, 300},
        {op::kAttackChance, {999}, false, cr::kAttackChance, 2, 999},
        {op::kModeChance, {512}, false, cr::kModeChance, 2, 512},
        {op::kParam118, {0x1FE}, false, cr::kParam118, 1, 0xFE},
        {op::kMoveAnim, {7}, false, cr::kMoveAnim, 1, 7},
        {op::kAttackAnim, {30}, false, cr::kAttackAnim, 1, 30},
        {op::kParam11B, {0x101}, false, cr::kParam11B, 1, 1},
        {op::kAttackDistance, {90}, false, cr::kAttackDistance, 2, 90},
        {op::kHalfAngle, {256}, false, cr::kHalfAngle, 2, 256},
        {op::kAttackMode, {4}, false, cr::kAttackMode, 2, 4},
        {op::kNothing, {55}, false, 0, 0, 0},
        {op::kJumpStrength, {40}, false, cr::kJump, 2, 40},
        {op::kGoalHeight, {-12}, false, cr::kGoalHeight, 4, -12},
        {op::kShape6C, {0x209}, true, sh::k0x6C, 1, 9},
        {op::kShape6D, {4}, true, sh::k0x6D, 1, 4},
        {op::kTargetKind, {6, 0x123}, false, cr::kTargetType, 1, 0x23},
        {op::kMode, {1012}, false, cr::kMode, 2, 1012},
        {op::kMoveState, {2006, 1}, false, cr::kMoveState, 2, 2006},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("opcode " + std::to_string(k.code));
        ScriptAssembler s;
        if (k.operands.size() == 1) {
            s.op(k.code, {k.operands[0]});
        } else {
            s.op(k.code, {k.operands[0], k.operands[1]});
        }
        s.label("wait").op(op::kWaitFrames, {5});
        load(s);
        run();
        EXPECT_EQ(pointer(), s.address("wait") + 8);
        EXPECT_EQ(h(c.creature + cr::kWaitCounter), 5);
        // kShape6C and kShape6D write into the shape record; every other case writes into the
        // creature record.
        const uint32_t record = k.in_shape ? c.shape : c.creature;
        switch (k.width) {
        case 1: EXPECT_EQ(b(record + k.offset), k.expected); break;
        case 2: EXPECT_EQ(h(record + k.offset), k.expected); break;
        case 4: EXPECT_EQ(sw(record + k.offset), k.expected); break;
        default: break;
        }
    }
}

TEST_F(Script, FlagMarkAndTargetCommands) {
    // Worked through: 0x8001 with 0x0110 set becomes 0x8111, and with 0x8100 cleared becomes
    // 0x0011.
    MEM_HU(c.creature + cr::kBehaviourFlags) = 0x8001;
    MEM_BU(c.creature + cr::kRetarget) = 7;
    ScriptAssembler s;
    s.op(op::kSetFlags, {0x0110}).op(op::kClearFlags, {0x8100}).label("a").op(op::kMarkA).label("b").op(op::kMarkB);
    s.op(op::kTargetKind, {2, 9}).label("wait").op(op::kWaitFrames, {1});
    load(s);
    run();
    EXPECT_EQ(MEM_HU(c.creature + cr::kBehaviourFlags), 0x0011) << "11 sets, 12 clears its own bits only";
    EXPECT_EQ(w(c.creature + cr::kLoopA), s.address("a"));
    EXPECT_EQ(w(c.creature + cr::kLoopB), s.address("b"));
    EXPECT_EQ(b(c.creature + cr::kTargetKind), 2u);
    EXPECT_EQ(b(c.creature + cr::kTargetType), 9u);
    // Setting the target kind also clears the retarget countdown, here from 7 to 0.
    EXPECT_EQ(b(c.creature + cr::kRetarget), 0u);
    EXPECT_EQ(pointer(), s.address("wait") + 8);
}

TEST_F(Script, AWaitOfNFramesResumesOnTheNthCallAndZeroOrOneOnTheNext) {
    for (int32_t n : {5, 2, 1, 0}) {
        SCOPED_TRACE("wait " + std::to_string(n));
        ScriptAssembler s;
        s.op(op::kWaitFrames, {n}).label("second").op(op::kWaitFrames, {50});
        load(s);
        run();
        // For n = 5, the run that sets the wait and the next 4 runs stay at "second", and the 5th
        // run after the setting one goes on; waits of 0 or 1 go on at the very next run.
        const int calls = n <= 1 ? 1 : n;
        for (int i = 1; i < calls; i++) {
            run();
            EXPECT_EQ(pointer(), s.address("second")) << "call " << i;
        }
        run();
        EXPECT_EQ(pointer(), s.address("second") + 8);
    }
}

TEST_F(Script, AWaitNearEndsAsSoonAsTheDistanceFallsBelowTheAttackDistance) {
    // The threshold is taken from the attack distance of 40, not from the operand of 1000.
    MEM_H(c.creature + cr::kAttackMode) = 5; // the move step keeps the attack distance
    MEM_H(c.creature + cr::kAttackDistance) = 40;
    ScriptAssembler s;
    s.op(op::kWaitNear, {1000}).label("after").op(op::kWaitFrames, {50});
    load(s);
    run();
    EXPECT_EQ(h(c.creature + cr::kWaitThreshold), 40);
    MEM_W(c.creature + cr::kGoalDistance) = 40;
    run();
    // At distance 40 the creature is not below the threshold, so the pointer stays just past the
    // wait-near command.
    EXPECT_EQ(pointer(), s.address("after"));
    MEM_W(c.creature + cr::kGoalDistance) = 39;
    run();
    EXPECT_EQ(pointer(), s.address("after") + 8);
    EXPECT_EQ(h(c.creature + cr::kWaitThreshold), 0) << "the threshold is cleared when the wait ends";
}

TEST_F(Script, BackToAReRunsTheMarkAndJumpsGoWhereTheyPoint) {
    ScriptAssembler s;
    s.label("a").op(op::kMarkA).op(op::kSetFlags, {0x10}).label("w1").op(op::kWaitFrames, {1});
    s.op(op::kClearFlags, {0x10}).op(op::kMarkB).op(op::kJump, {"far"}).op(op::kWaitFrames, {1});
    s.label("far").op(op::kBackToA);
    load(s);
    run();
    // The second run clears the flag, marks B at command 4 (counting from 0), and jumps to far.
    // There it goes back to A, which re-marks, sets the flag again and stops at w1.
    run();
    EXPECT_EQ(w(c.creature + cr::kLoopA), s.address("a"));
    EXPECT_EQ(w(c.creature + cr::kLoopB), s.command(4));
    EXPECT_EQ(MEM_HU(c.creature + cr::kBehaviourFlags) & 0x10, 0x10) << "the command after the mark ran again";
    EXPECT_EQ(pointer(), s.address("w1") + 8);

    ScriptAssembler t;
    t.op(op::kBackToB).label("skipped").op(op::kWaitFrames, {1}).label("b").op(op::kWaitFrames, {1});
    load(t);
    // Back-to-B goes to the stored mark wherever it lies, skipping the command placed in between.
    MEM_WU(c.creature + cr::kLoopB) = t.address("b");
    run();
    EXPECT_EQ(pointer(), t.address("b") + 8);
}

// Random branches follow the seeded generator: the same draws taken from a copy of the
// generator decide the expected branch, and the generator moves once per draw.
TEST_F(Script, RandomBranchesDrawOncePerWeightInOperandOrder) {
    using Draws = std::vector<int32_t>;
    // bounds lists the weights in the order they are drawn, and pick repeats the interpreter's
    // comparisons on those draws to name the branch.
    struct Case {
        std::vector<Operand> command; // opcode and operands; targets t0..t3, "fall" = next command
        Draws bounds;
        std::function<std::string(const Draws&)> pick;
    };
    const std::vector<Case> cases = {
        {{op::kChance, 40, "t0"}, {100}, [](const Draws& r) { return r[0] < 40 ? "t0" : "fall"; }},
        {{op::kPick2, 5, 7, "t0", "t1"}, {5, 7}, [](const Draws& r) { return r[0] < r[1] ? "t1" : "t0"; }},
        {{op::kPick3, 4, 4, 4, "t0", "t1", "t2"},
         {4, 4, 4},
         [](const Draws& r) {
             // Ties go to the earlier target: the first draw wins any tie, and the second wins a
             // tie with the third.
             return r[0] >= r[1] && r[0] >= r[2] ? "t0" : r[1] >= r[0] && r[1] >= r[2] ? "t1" : "t2";
         }},
        {{op::kPick4, 3, 3, 3, 3, "t0", "t1", "t2", "t3"},
         {3, 3, 3, 3},
         [](const Draws& r) {
             // Here each target must be at least the draws before it in the list but strictly
             // above the ones after it. When none qualifies, the result is t3.
             if (r[0] >= r[1] && r[0] > r[2] && r[0] > r[3]) return "t0";
             if (r[1] >= r[0] && r[1] > r[2] && r[1] > r[3]) return "t1";
             if (r[2] >= r[0] && r[2] > r[1] && r[2] > r[3]) return "t2";
             return "t3";
         }},
        {{op::kEither, "t0", "t1"}, {100}, [](const Draws& r) { return r[0] < 51 ? "t1" : "t0"; }},
        {{op::kOneOf3, "t0", "t1", "t2"},
         {100},
         [](const Draws& r) { return r[0] < 33   ? "t0"
                                     : r[0] < 66 ? "t1"
                                                 : "t2"; }},
        {{op::kOneOf4, "t0", "t1", "t2", "t3"},
         {100},
         [](const Draws& r) {
             return r[0] < 25 ? "t0" : r[0] < 50 ? "t1" : r[0] < 75 ? "t2" : "t3";
         }},
    };
    for (const Case& k : cases) {
        std::set<std::string> taken;
        for (uint32_t round = 0; round < 40; round++) {
            SCOPED_TRACE("opcode " + std::to_string(k.command[0].value) + " round " + std::to_string(round));
            ScriptAssembler s;
            s.words(k.command).label("fall").op(op::kWaitFrames, {1});
            for (const char* t : {"t0", "t1", "t2", "t3"}) {
                s.label(t).op(op::kWaitFrames, {1});
            }
            load(s);
            // Each round reseeds with its own seeds. The host copy gives the expected draws, and
            // the game's draw function, called once per weight, gives the generator state the
            // interpreter must end in.
            seed(12341234u + round * 0x9E3779B9u, 13123123u + round * 0x85EBCA6Bu);
            const Draws r = draws_below(k.bounds);
            for (int32_t n : k.bounds) {
                call(func_8005D320, {static_cast<uint32_t>(n)});
            }
            const uint32_t after_a = w(0x8009E170), after_b = w(0x8009E174);
            seed(12341234u + round * 0x9E3779B9u, 13123123u + round * 0x85EBCA6Bu);
            run();
            const std::string expected = k.pick(r);
            taken.insert(expected);
            EXPECT_EQ(pointer(), s.address(expected) + 8) << expected;
            EXPECT_EQ(w(0x8009E170), after_a);
            EXPECT_EQ(w(0x8009E174), after_b);
        }
        // Over 40 rounds at least two branches must be taken, so the pick is not stuck on one
        // target.
        EXPECT_GT(taken.size(), 1u) << "opcode " << k.command[0].value << " always took one branch";
    }
}

TEST_F(Script, TiesAndEmptyWeightsTakeTheBranchTheComparisonsGive) {
    // While the mode word is set every draw is the frame counter, so the draws below
    // (frame 50) are 50 mod each weight.
    MEM_W(0x800A1A70) = 1;
    MEM_W(obj::kFrameCounter) = 50;
    struct Case {
        std::vector<Operand> command;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{op::kPick2, 0, 0, "t0", "t1"}, "t0"},                        // both draws 0
        {{op::kPick2, 100, 0, "t0", "t1"}, "t0"},                      // 50 against 0
        {{op::kPick2, 100, 100, "t0", "t1"}, "t0"},                    // a tie goes to op3
        {{op::kPick2, 30, 100, "t0", "t1"}, "t1"},                     // 20 < 50
        {{op::kPick3, 100, 100, 100, "t0", "t1", "t2"}, "t0"},         // three-way tie
        {{op::kPick3, 30, 100, 100, "t0", "t1", "t2"}, "t1"},          // 20, 50, 50
        {{op::kPick4, 100, 30, 100, 7, "t0", "t1", "t2", "t3"}, "t2"}, // first = third
        {{op::kPick4, 100, 100, 30, 7, "t0", "t1", "t2", "t3"}, "t0"}, // first = second
        {{op::kPick4, 100, 100, 100, 100, "t0", "t1", "t2", "t3"}, "t3"},
    };
    // Worked through: weights 100, 30, 100, 7 give draws 50, 20, 50, 1. The first draw does not
    // beat the equal third, and the third is at least the first and above the rest, so the result
    // is t2.
    for (const Case& k : cases) {
        ScriptAssembler s;
        s.words(k.command).label("fall").op(op::kWaitFrames, {1});
        for (const char* t : {"t0", "t1", "t2", "t3"}) {
            s.label(t).op(op::kWaitFrames, {1});
        }
        load(s);
        run();
        EXPECT_EQ(pointer(), s.address(k.expected) + 8) << "case " << (&k - cases.data());
    }
}

// With no parent, the target kind becomes 1, and the type and target are left alone. With a
// parent, the kind, type and target all come from it. Both cases clear the retarget countdown.
TEST_F(Script, TheParentBecomesTheTargetOrElseTheNearerPlayerIsSought) {
    const Body parent = world->thing(6, 17, 0, 0, 0);
    MEM_BU(c.creature + cr::kRetarget) = 9;
    MEM_BU(c.creature + cr::kTargetType) = 44;
    ScriptAssembler s;
    s.op(op::kTargetParent).label("w").op(op::kWaitFrames, {1});
    load(s);
    run();
    EXPECT_EQ(b(c.creature + cr::kTargetKind), 1u);
    EXPECT_EQ(b(c.creature + cr::kTargetType), 44u) << "left as it was";
    EXPECT_EQ(w(c.creature + cr::kTarget), player.object) << "left as it was";
    EXPECT_EQ(b(c.creature + cr::kRetarget), 0u);
    EXPECT_EQ(pointer(), s.address("w") + 8);

    MEM_WU(c.object + obj::kParent) = parent.object;
    MEM_BU(c.creature + cr::kRetarget) = 9;
    load(s);
    run();
    EXPECT_EQ(b(c.creature + cr::kTargetKind), 6u);
    EXPECT_EQ(b(c.creature + cr::kTargetType), 17u);
    EXPECT_EQ(w(c.creature + cr::kTarget), parent.object);
    EXPECT_EQ(b(c.creature + cr::kRetarget), 0u);
}

// Each round seeds the generator differently, and 2008 resolves to one of 2002 to 2005. Over 40
// rounds all four occur. The base set to (1, 2, 3) turns up in the previous base, which shows the
// move step rebased.
TEST_F(Script, MoveState2008PicksASideAndRunsTheMoveStepOnce) {
    MEM_H(c.creature + cr::kSideDistance) = 30;
    MEM_H(world->body_of(rdram, player.object).instance + obj::pose::kHeading) = 0;
    std::set<int32_t> states;
    for (uint32_t round = 0; round < 40; round++) {
        ScriptAssembler s;
        s.op(op::kMoveState, {2008, static_cast<int32_t>(round & 1)}).op(op::kWaitFrames, {1});
        load(s);
        MEM_H(c.creature + cr::kMoveState) = 2001;
        seed(round * 104729u + 1, 13123123u);
        set_point(c.creature + cr::k0x18, 1, 2, 3);
        run();
        const int32_t state = h(c.creature + cr::kMoveState);
        states.insert(state);
        ASSERT_GE(state, 2002);
        ASSERT_LE(state, 2005);
        // The move step re-based the move (same state, countdown 0) and set the side goal:
        // at heading 0 the side offsets (-d, 0), (d, 0), (0, d), (0, -d) turn half a turn.
        EXPECT_EQ(point(c.creature + cr::kPrevBase), (std::array<int32_t, 3>{1, 2, 3}));
        // The array is indexed by the state minus 2002. Its values are what the move step gives at
        // heading 0 with a side distance of 30.
        const std::array<int32_t, 2> offsets[] = {{30, 0}, {-30, 0}, {0, -30}, {0, 30}};
        const auto [ox, oy] = offsets[state - 2002];
        EXPECT_EQ(sw(c.creature + cr::kGoal), ox << 10);
        EXPECT_EQ(sw(c.creature + cr::kGoal + 4), oy << 10);
        // Odd rounds pass operand 1 and expect a countdown of 25; even rounds pass 0 and expect
        // 255.
        EXPECT_EQ(b(c.creature + cr::kMoveCountdown), (round & 1) == 1 ? 25u : 255u);
    }
    EXPECT_EQ(states.size(), 4u);
}

TEST_F(Script, InvalidScriptsStopTheGame) {
    struct Case {
        std::vector<Operand> command;
        const char* what;
    };
    const std::vector<Case> cases = {
        {{0}, "opcode 0"},
        {{40}, "opcode 40"},
        {{op::kMoveState, 2012, 0}, "move state 2012"},
        {{op::kMode, 1017}, "behaviour mode 1017"},
        {{op::kMode, 1000}, "behaviour mode 1000"},
    };
    // Each bad command stops the game, and the stop is attributed to the interpreter at
    // 0x80044048.
    for (const Case& k : cases) {
        ScriptAssembler s;
        s.words(k.command).op(op::kWaitFrames, {1});
        load(s);
        EXPECT_THROW(run(), GameStopped) << k.what;
        EXPECT_EQ(take_endless_stop_caller(), 0x80044048u) << k.what;
    }
}

TEST_F(Script, AScriptThatNeverWaitsStopsTheGameNamingItsAddress) {
    // The script is placed at 0x80512340 so that the log can be searched for its address.
    ScriptAssembler s(0x80512340);
    s.label("a").op(op::kSetFlags, {1}).op(op::kJump, {"a"});
    load(s);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(run(), GameStopped);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("80512340"), std::string::npos) << log;
    EXPECT_EQ(take_endless_stop_caller(), 0x80044048u);

    // A long run that does reach its wait is left alone.
    ScriptAssembler t;
    // A run of 9000 commands that ends in a wait finishes in one call without stopping.
    for (int i = 0; i < 9000; i++) {
        t.op(op::kNothing, {i});
    }
    t.label("w").op(op::kWaitFrames, {1});
    load(t);
    run();
    EXPECT_EQ(pointer(), t.address("w") + 8);
}

} // namespace script_test
