// Waypoint followers one frame at a time: velocity from speed and factor, the type-0 speed
// control, arrival (near, or moving away), arrival actions, waits, the choice of the next
// waypoint (random, first-awake, view), path ends, relative targets and steering; and the
// checks other areas' stand-ins of the stretch code and the tier count rely on.
#include "devices_fixture.h"

#include <game/creatures/testing/level.h>
#include <game/level/functions.h>
#include <game/level/testing/contracts.h>
#include <game/logic/utility.h>
#include <game/props/testing/devices.h>

#include <gtest/gtest.h>

#include <map>

namespace paths_test {

namespace {

using namespace game;
using devices_test::Call4;
using devices_test::DevicesTest;
using devices_test::kEntries;
namespace pp = place::params;
namespace sh = obj::shape;
namespace po = obj::pose;
namespace path = props::path;

// Table of sound ids, one word per action argument; the arrival test fills words 3 and 5 with 700
// and 705 and expects exactly those two sounds.
constexpr uint32_t kActionSounds = 0x800A1894;

// Adds helpers that build a follower, run one frame of it and read its speed and current entry
// back from its path record.
class PathsTest : public DevicesTest {
protected:
    // A follower at a whole-unit position, heading for entry `current` at `end` (whole units).
    uint32_t follower(uint8_t kind, uint8_t type, std::array<int32_t, 3> at, int32_t current,
                      std::array<int32_t, 3> end, int32_t speed = 512, int32_t factor = 79) {
        const uint32_t f = thing(kind, type, at[0], at[1], at[2], true);
        // Start and end are stored at 1024 per whole unit, so a whole-unit 5000 is written as
        // 5120000.
        const uint32_t p = path_of(f);
        set_h(p + path::kCurrent, current);
        for (uint32_t i = 0; i < 3; i++) {
            set_w(p + path::kStart + 4 * i, at[i] * 1024);
            set_w(p + path::kEnd + 4 * i, end[i] * 1024);
        }
        // func_8006278C is run on the path record, passed in a0, once start and end are in place;
        // the tests then read values such as kPrevDistance that follow from those points.
        set_reg32(&ctx, mips_reg::a0, p);
        func_8006278C(rdram, &ctx);
        // Speed and factor are written after the set-up call, so the values passed in are the ones
        // left, whatever that call stored there.
        set_h(p + path::kSpeed, speed);
        set_h(p + path::kFactor, factor);
        return f;
    }
    // Runs one frame of the follower, given the object, its shape and its pose. The tests read a
    // v0 of 1 as arrival this frame and 0 as no arrival.
    uint32_t step(uint32_t f) { return call(func_80061688, {f, shape(f), pose(f)}).v0_32(); }
    int32_t speed(uint32_t f) const { return h(path_of(f) + path::kSpeed); }
    int32_t current(uint32_t f) const { return h(path_of(f) + path::kCurrent); }
};

TEST_F(PathsTest, VelocityIsTheDirectionTimesSpeedAndFactorOverTen) {
    // Worked: factor 79 on a direction of 1024 gives 79 × 1024 / 10 = 8089.6, kept as 8089, and
    // the negative axis gives -8089 rather than -8090. The distance from (0,0,0) to (5000,-5000,0)
    // is 7071.07 whole units, stored as 7071.
    const uint32_t f = follower(2, 5, {0, 0, 0}, 1, {5000, -5000, 0}, 1024, 79);
    const uint32_t p = path_of(f);
    // The direction is written after follower(), so this step uses exactly (1024, -1024, 0)
    // whatever the set-up call derived.
    set_w(p + path::kDirection, 1024);
    set_w(p + path::kDirection + 4, -1024);
    EXPECT_EQ(step(f), 0u);
    EXPECT_EQ(vel(f, 0), 8089) << "k = 79, 79 x 1024 / 10 truncated";
    EXPECT_EQ(vel(f, 1), -8089) << "truncated toward zero";
    EXPECT_EQ(vel(f, 2), 0);
    EXPECT_EQ(ws(p + path::kPrevDistance), 7071);
}

TEST_F(PathsTest, TypeZeroSpeedFollowsTheDistanceWithinItsLimits) {
    struct Case {
        int32_t distance, speed, byte_e2, word_d0, expected;
    };
    // Each row gives the distance to the end, the starting speed, byte E2, word D0 and the speed
    // after one frame. At 1000 units, 500 rises to 564; at 100 units it drops to 461. A start of
    // 700 at 256 units stays 700, and 1000 at 1000 units ends at 1024.
    for (const Case c : {Case{1000, 500, 0, 0, 564}, Case{100, 500, 0, 0, 461}, Case{100, 320, 0, 0, 307},
                         Case{1000, 1000, 0, 0, 1024}, Case{256, 700, 0, 0, 700},
                         // The stop-and-go variant: stopping, and the distance rule left out.
                         Case{1000, 500, 1, 1, 449}, Case{1000, 1000, 1, 0, 1024}}) {
        // Type 0 selects the speed control. E2 and D0 are written after creation, so the
        // stop-and-go rows differ from the plain ones only in those two fields.
        const uint32_t f = follower(2, 0, {0, 0, 0}, 1, {c.distance, 0, 0}, c.speed);
        vantor::mem_bu(rdram, f + obj::kByteE2) = static_cast<uint8_t>(c.byte_e2);
        set_w(f + obj::kWordD0, c.word_d0);
        step(f);
        EXPECT_EQ(speed(f), c.expected) << c.distance << " units at " << c.speed;
    }
}

TEST_F(PathsTest, ADistanceThatGrowsCountsAsArrivalSaveForKindSixAndTypeOneTwentyOne) {
    // Entries 1 and 2 point at each other through link 0, so an arrival at entry 1 shows as
    // current moving to 2.
    waypoint(1, 0, 0, 0, {2, -1, -1, -1});
    waypoint(2, 3000, 0, 0, {1, -1, -1, -1});
    struct Case {
        uint8_t kind, type;
        bool arrives;
    };
    // Kind 2, type 5 is the plain follower. Kind 6 and type 121 are the two exceptions, and they
    // stay on entry 1.
    for (const Case c : {Case{2, 5, true}, Case{6, 5, false}, Case{2, 121, false}}) {
        const uint32_t f = follower(c.kind, c.type, {0, 0, 0}, 1, {1000, 0, 0});
        // The previous distance is 999 and the new one is 1000 (start 0, end 1000). The follower
        // is still 1000 units away, so only the growth of one unit can count as arrival.
        set_w(path_of(f) + path::kPrevDistance, 999);
        const uint32_t reached = step(f);
        EXPECT_EQ(reached, c.arrives ? 1u : 0u) << int(c.kind) << "/" << int(c.type);
        EXPECT_EQ(current(f), c.arrives ? 2 : 1);
    }
}

TEST_F(PathsTest, ArrivalRunsTheActionsWaitsAndLeavesOnTheNextLink) {
    // The follower starts 20 units from entry 1, which is its end, so the first step arrives
    // there.
    const uint32_t here = waypoint(1, 20, 0, 0, {2, -1, -1, -1});
    // Entry 2's angle array {0, 0, 512} becomes the new stretch's angle difference, checked below
    // at kAngleDiffs + 4.
    waypoint(2, 0, 500, 0, {1, -1, -1, -1}, {0, 0, 512});
    // After arrival, the factor reads 40 and the wait reads 3, the values of params A and B.
    set_param(here, pp::kParamA, 40);
    set_param(here, pp::kParamB, 3);
    set_param(here, pp::kParamC, 12); // sound of argument 3
    set_param(here, pp::kParamD, 3);
    set_param(here, pp::kCounter, 13); // stop the sounds
    set_param(here, pp::kRespawn, 0);
    set_param(here, pp::kDormancy, 14); // stop, then the sound of argument 5
    set_param(here, pp::kRespawnDormancy, 5);
    // Words 3 and 5 of the table hold the ids that the codes in C and D play, 700 and 705.
    set_w(kActionSounds + 4 * 3, 700);
    set_w(kActionSounds + 4 * 5, 705);
    const uint32_t f = follower(6, 0, {0, 0, 0}, 1, {20, 0, 0});
    set_param(f, pp::kParamB, 1); // the follower sounds 810 when a wait ends

    EXPECT_EQ(step(f), 0u) << "arrived, but a wait is pending";
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{700, 705}));
    // A slot byte of 3 at offset 2 of sound slot 0 is what the test takes to mean that 700 was
    // stopped.
    EXPECT_EQ(vantor::mem_bu(rdram, util::kSoundSlots + util::kSoundSlotSize * 0 + 2), 3) << "700 was stopped";
    const uint32_t p = path_of(f);
    EXPECT_EQ(current(f), 2);
    EXPECT_EQ(h(p + path::kWait), 3);
    EXPECT_EQ(h(p + path::kFactor), 40);
    EXPECT_EQ(h(p + path::kPhase), 12);
    // The new end is entry 2's position (0, 500, 0), so the y word holds 500 × 1024.
    EXPECT_EQ(ws(p + path::kEnd + 4), 500 * 1024);
    EXPECT_EQ(h(p + path::kAngleDiffs + 4), 512);

    // There are three waiting frames. Y velocity is set to 77 before each and comes back 0. Sound
    // 810 appears only on the third frame, when the wait of 3 runs out.
    for (int frame = 0; frame < 3; frame++) {
        set_w(shape(f) + sh::kVelY, 77);
        EXPECT_EQ(step(f), 0u);
        EXPECT_EQ(vel(f, 1), 0) << "standing while it waits";
        EXPECT_EQ(sound_ids().size(), frame < 2 ? 2u : 3u);
    }
    EXPECT_EQ(sound_ids().back(), 810u) << "the wait's end";
    step(f);
    // Entry 2 lies straight along +y from the follower, so only the y velocity becomes nonzero.
    EXPECT_GT(vel(f, 1), 0) << "off towards entry 2";
    EXPECT_EQ(vel(f, 0), 0);
}

TEST_F(PathsTest, TheRandomChoiceTakesOnlyTheSetLinksEquallyOften) {
    struct Case {
        std::array<int16_t, 4> links;
        std::map<int32_t, int> expected_share; // in thirds or halves of the draws
    };
    // Links 0-2 set; then a gap, with link 3 beyond the table.
    for (const Case& c :
         {Case{{3, 4, 5, -1}, {{3, 1}, {4, 1}, {5, 1}}}, Case{{3, -1, 5, kEntries + 4}, {{3, 1}, {5, 1}}}}) {
        // Clearing the entries lets each case rebuild the table from scratch.
        level->entries.clear();
        waypoint(1, 0, 0, 0, c.links);
        // Entries 3 to 5 exist in both cases; in the second case, entry 4 is simply not linked
        // from entry 1.
        for (int32_t e : {3, 4, 5}) waypoint(e, 100 * e, 0, 0, {1, -1, -1, -1});
        const uint32_t f = follower(2, 5, {0, 0, 0}, 1, {0, 0, 0});
        std::map<int32_t, int> picks;
        const int draws = 3000;
        for (int i = 0; i < draws; i++) {
            // func_8006215C moves current on, so current is put back to 1 before every draw to
            // keep each pick starting from entry 1.
            set_h(path_of(f) + path::kCurrent, 1);
            call(func_8006215C, {path_of(f), f});
            picks[current(f)]++;
        }
        // Only set links may appear: three picks in the first case and two in the second, where -1
        // and kEntries + 4 are never taken.
        ASSERT_EQ(picks.size(), c.expected_share.size());
        for (const auto& [entry, share] : c.expected_share) {
            // Each link is expected draws / count times, give or take draws / 20: 1000 ± 150 for
            // three links and 1500 ± 150 for two.
            EXPECT_NEAR(picks[entry], draws / static_cast<int>(c.expected_share.size()), draws / 20) << entry;
        }
    }
}

TEST_F(PathsTest, ALinkZeroOutsideTheTableEndsThePath) {
    // Both kEntries, one past the table, and -1 end the path.
    for (const int16_t link0 : {int16_t(kEntries), int16_t(-1)}) {
        level->entries.clear();
        waypoint(1, 0, 0, 0, {link0, 3, -1, -1});
        waypoint(3, 100, 0, 0, {1, -1, -1, -1});
        // The follower stands at (7, 8, 9), which is where its creature record's home is expected
        // to be set.
        const uint32_t f = follower(2, 5, {7, 8, 9}, 1, {0, 0, 0});
        const uint32_t p = path_of(f);
        // Flags 0x00FF become 0x00FC and options 0x0404 become 0x0004. Ending the path clears flag
        // bits 0 and 1 and option bit 0x0400, and keeps the rest.
        set_h(params(f) + pp::kFlags, 0x00FF);
        set_h(params(f) + pp::kOptions, 0x0404);
        // The end is read beforehand to show that no new stretch is set up.
        const int32_t end_before = ws(p + path::kEnd);
        call(func_8006215C, {p, f});
        // The creature record is reached through the word at kCreature. Home x and z (offset 8)
        // are the follower's 7 and 9 whole units.
        const uint32_t ai = w(f + obj::kCreature);
        EXPECT_EQ(ws(ai + obj::creature::kHome), 7 * 1024);
        EXPECT_EQ(ws(ai + obj::creature::kHome + 8), 9 * 1024);
        EXPECT_EQ(h(params(f) + pp::kFlags), 0x00FC);
        EXPECT_EQ(h(params(f) + pp::kOptions), 0x0004);
        EXPECT_EQ(current(f), 1) << "no next waypoint";
        EXPECT_EQ(ws(p + path::kEnd), end_before) << "no new stretch";
    }
}

TEST_F(PathsTest, AKindSixPlainFollowerTakesTheFirstAwakeOfLinksThreeTwoOne) {
    // Links 0 to 3 of entry 1 are entries 2 to 5.
    waypoint(1, 0, 0, 0, {2, 3, 4, 5});
    for (int32_t e : {2, 3, 4, 5}) waypoint(e, 100 * e, 0, 0, {1, -1, -1, -1});
    // Entry 5, link 3, is absent. Link 2, entry 4, comes next in the order 3, 2, 1 and is present,
    // so it is taken.
    level->absent = {5};
    const uint32_t f = follower(6, 0, {0, 0, 0}, 1, {0, 0, 0});
    call(func_8006215C, {path_of(f), f});
    EXPECT_EQ(current(f), 4) << "link 3 is asleep, link 2 is taken";
    // With 3, 4 and 5 absent, links 3, 2 and 1 all fail, and the choice falls back to link 0,
    // entry 2.
    level->absent = {3, 4, 5};
    set_h(path_of(f) + path::kCurrent, 1);
    call(func_8006215C, {path_of(f), f});
    EXPECT_EQ(current(f), 2) << "none awake: link 0";
}

TEST_F(PathsTest, RelativeTargetsAddTheOffsetsTurnedByTheHeadingWhenAsked) {
    const uint32_t here = waypoint(1, 0, 0, 0, {2, -1, -1, -1});
    waypoint(2, 1000, 200, 50, {1, -1, -1, -1}, {10, 20, 30});
    const uint32_t f = follower(2, 5, {0, 0, 0}, 1, {0, 0, 0});
    const uint32_t p = path_of(f);
    // Flag 1 on the path record makes the target relative: the offsets below are added to the next
    // waypoint's position and angles.
    set_w(p + path::kFlags, 1);
    set_w(p + path::kOffset, 100 * 1024);
    set_w(p + path::kOffset + 4, -3 * 1024);
    set_w(p + path::kOffset + 8, 5 * 1024);
    set_h(p + path::kAngleOffset + 4, 100);
    set_h(pose(f) + po::kHeading, 1024);
    call(func_8006215C, {p, f});
    // Worked: entry 2 at (1000, 200, 50) plus the offset (100, -3, 5) gives (1100, 197, 55) whole
    // units. There is no turn, because entry 1 does not yet have option 0x0004.
    EXPECT_EQ(ws(p + path::kEnd), 1100 * 1024);
    EXPECT_EQ(ws(p + path::kEnd + 4), 197 * 1024);
    EXPECT_EQ(ws(p + path::kEnd + 8), 55 * 1024);
    // The third end angle is entry 2's 30 plus the angle offset of 100.
    EXPECT_EQ(h(p + path::kEndAngles + 4), 130);

    // Option 0x0004 on the waypoint being left turns the target's x and y by the follower's
    // heading of 1024 before the offsets are added.
    set_param(here, pp::kOptions, 0x0004);
    set_h(p + path::kCurrent, 1);
    call(func_8006215C, {p, f});
    // The expected turned point comes from running func_800603A4 on (1000, 200) with the same
    // heading into a scratch block. The path end is compared with that point plus the offsets.
    const uint32_t turned = objects->block(16);
    call(func_800603A4, {turned, 1024, 1000, 200});
    EXPECT_EQ(ws(p + path::kEnd), ws(turned) * 1024 + 100 * 1024);
    EXPECT_EQ(ws(p + path::kEnd + 4), ws(turned + 4) * 1024 - 3 * 1024);
    // This checks that the turn really moves x, so the comparisons above would not pass if the
    // turn were skipped.
    EXPECT_NE(ws(turned), 1000) << "the turn changed the point";
    EXPECT_EQ(ws(p + path::kEnd + 8), 55 * 1024) << "height is not turned";
}

TEST_F(PathsTest, SteeredTypesTurnFastAndSnapOthersTurnAtAQuarterOfThatRate) {
    struct Case {
        uint8_t type;
        int16_t current, end, expected;
    };
    // Type 88 moves its pitch from 0 toward 1000 at a rate of 62. Type 119 with 10 to go gets
    // exactly 10, and 100 past the end gives -6. Type 5 turns at 15 in either direction, which is
    // 62 / 4 = 15.5 truncated.
    for (const Case c : {Case{88, 0, 1000, 62}, Case{119, 990, 1000, 10}, Case{119, 1100, 1000, -6},
                         Case{5, 0, 1000, 15}, Case{5, 1000, 0, -15}}) {
        const uint32_t f = follower(2, c.type, {0, 0, 0}, 1, {5000, 0, 0}, 512);
        const uint32_t p = path_of(f);
        // The end pitch, the remaining difference and the current pitch are all written, so this
        // frame's rate depends only on them.
        set_h(p + path::kEndAngles + 2, c.end);
        set_h(p + path::kAngleDiffs + 2, c.end - c.current);
        set_h(pose(f) + po::kPitch, c.current);
        step(f);
        EXPECT_EQ(h(pose(f) + po::kRatePitch), c.expected) << int(c.type) << " at " << c.current;
    }
}

TEST_F(PathsTest, AFollowerBrakesNearTheObjectOfItsOwnLinkTwo) {
    // Entry 9 at 500 units is the object named by the follower's link 2. The follower runs from 0
    // toward 3000 and so passes near it.
    waypoint(9, 500, 0, 0, {-1, -1, -1, -1});
    // A start of 700 drops to 598 in one frame, while 600 stays at 600.
    for (const auto& [start, expected] : {std::pair{700, 598}, std::pair{600, 600}}) {
        const uint32_t f = follower(2, 5, {0, 0, 0}, 1, {3000, 0, 0}, start);
        // Link 2 is a param of the follower itself, not of a waypoint.
        set_param(f, pp::kLink2, 9);
        step(f);
        EXPECT_EQ(speed(f), expected);
    }
}

TEST_F(PathsTest, TheViewFollowerSetsTheFocusActivatesItsLinksAndMovesTheFocusPoint) {
    const uint32_t here = waypoint(1, 0, 0, 0, {2, 5, 6, 7});
    waypoint(2, 0, 900, 0, {1, -1, -1, -1});
    const uint32_t focus = waypoint(5, 330, 200, 40, {-1, -1, -1, -1});
    // The player 1 pointer is set to a thing at the origin, and the view call below receives it as
    // its third argument.
    const uint32_t player = thing(1, 0, 0, 0, 0);
    vantor::mem_wu(rdram, obj::kPlayer1) = player;
    (void)here;
    // Kind 6, type 120 is the view follower. It starts on entry 1's position with end (0, 0, 0),
    // so the first step arrives.
    const uint32_t f = follower(6, 120, {0, 0, 0}, 1, {0, 0, 0});
    step(f); // at the waypoint: arrives at once
    // Entry 5, link 1 of entry 1, becomes the focus object.
    EXPECT_EQ(w(props::kFocusObject), focus);
    ASSERT_EQ(level->activations.size(), 2u);
    // Links 2 and 3, entries 6 and 7, are activated in that order, each with the arguments (entry,
    // 1, 0, 0).
    for (size_t k = 0; k < 2; k++) {
        const Call4& a = level->activations[k];
        EXPECT_EQ((std::array<uint32_t, 4>{a.a0, a.a1, a.a2, a.a3}),
                  (std::array<uint32_t, 4>{6u + uint32_t(k), 1, 0, 0}));
    }
    EXPECT_EQ(current(f), 2);
    // Worked: the focus point is the focus entry's position at 1024 per unit, divided by 33 for x
    // and by 20 for y and z: 337920 / 33 = 10240, 204800 / 20 = 10240 and 40960 / 20 = 2048.
    EXPECT_EQ(ws(props::kFocusPoint), 330 * 1024 / 33);
    EXPECT_EQ(ws(props::kFocusPoint + 4), 200 * 1024 / 20);
    EXPECT_EQ(ws(props::kFocusPoint + 8), 40 * 1024 / 20);
    ASSERT_EQ(level->views.size(), 1u);
    // One view call is made, with 4, the follower's shape, player 1, the address of the focus
    // point and 0.
    EXPECT_EQ(level->views[0], (Call4{4, shape(f), player, props::kFocusPoint, 0}));
}

TEST_F(PathsTest, TheWobblyFollowerSwaysArrivesWithinTwoHundredAndNeverByMovingAway) {
    waypoint(1, 0, 0, 0, {2, -1, -1, -1});
    waypoint(2, 100, 0, 0, {1, -1, -1, -1});
    // Type 121 starts at speed 0 and 150 units short of its end, so it can only arrive by being
    // within 200, not by moving away.
    const uint32_t f = follower(2, 121, {0, 0, 0}, 1, {150, 0, 0}, 0);
    EXPECT_EQ(step(f), 1u) << "150 units is near enough";
    const uint32_t r = scratch(f);
    EXPECT_EQ(ws(r) % 2, 1) << "an odd first phase";
    EXPECT_EQ(vantor::mem_bu(rdram, f + obj::kByteE2), 1);
    // The three phases are kept so the next frame can show each one advancing by its own step: 16,
    // 32 and 64.
    const int32_t p0 = ws(r), p1 = ws(r + 4), p2 = ws(r + 8);
    step(f);
    EXPECT_EQ(ws(r), p0 + 16);
    EXPECT_EQ(ws(r + 4), p1 + 32);
    EXPECT_EQ(ws(r + 8), p2 + 64);
}

// The checks other areas' stand-ins of these functions are held to, on the real ones.
class PathContractsTest : public test_support::GameMemoryTest {
protected:
    // Registers the logic and props functions and writes the world data before each contract runs
    // against the registered functions.
    void SetUp() override {
        GameMemoryTest::SetUp();
        logic::register_functions();
        props::register_functions();
        logic::testing::GameData(rdram, 0x80600000).put_world();
    }
};

TEST_F(PathContractsTest, StretchSetUp) {
    props::testing::stretch_setup_contract(rdram, ctx, 0x80500000);
}

TEST_F(PathContractsTest, NextWaypoint) {
    vantor::put_function(0x80060528, func_80060528);
    props::testing::next_waypoint_contract(rdram, ctx, 0x80500000);
}

TEST_F(PathContractsTest, Travel) {
    vantor::put_function(0x80060528, func_80060528);
    props::testing::travel_contract(rdram, ctx, 0x80500000);
}

TEST_F(PathContractsTest, TierCount) {
    // The game state word is set to 1 before the tier count contract runs, so the contract is
    // checked in that state.
    vantor::mem_w(rdram, obj::kGameState) = 1;
    props::testing::tier_count_contract(rdram, ctx, 0x80500000);
}

TEST_F(PathContractsTest, ModelChoiceStandInAndTheRealOne) {
    {
        // The fake lives only in this block, so the first run checks it and the fake is gone
        // before func_800182A0 is installed for the second run, which uses a separate work area.
        const props::testing::ModelChoiceFake fake;
        props::testing::model_choice_contract(rdram, ctx, 0x80500000);
    }
    vantor::put_function(0x800182A0, func_800182A0);
    props::testing::model_choice_contract(rdram, ctx, 0x80500400);
}

TEST_F(PathContractsTest, TheLevelCodesStandInsOfTheLinkFiringAndTheNearerPlayerHoldForTheRealOnes) {
    // Level functions are registered only here, and func_800461CC and func_80060528 are installed
    // so both level contracts run against them.
    level::register_functions();
    vantor::put_function(0x800461CC, func_800461CC);
    vantor::put_function(0x80060528, func_80060528);
    level::testing::fire_links_contract(rdram, ctx);
    level::testing::nearer_player_distance_contract(rdram, ctx);
}

} // namespace

} // namespace paths_test
