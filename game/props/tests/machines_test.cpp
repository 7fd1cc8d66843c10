// Machines, gates, platforms and lifts one frame at a time: the four-phase machine's sounds
// and puffs, the switch-driven mechanism's blocking check, arrival and link choice, the
// on/off and path platforms, the lift's gate, heights and views, the float and the swing.
#include "devices_fixture.h"

#include <game/logic/utility.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace machines_test {

namespace {

using namespace game;
using devices_test::Call4;
using devices_test::DevicesTest;
namespace pp = place::params;
namespace sh = obj::shape;
namespace po = obj::pose;
namespace path = props::path;

// Runs the device update routines one frame at a time through the fixture's run. It places
// waypoints, things and players in whole units, and reads back velocities, path fields,
// parameters, sound ids and the calls recorded by the level and creation fakes. func_80078EFC
// drives the four-phase machine, func_8007A944 the mechanism, func_8007B04C and func_8007B248 the
// two platforms, func_8007B35C the lift, func_8007A15C the float and func_8007A304 the swing.
// head_for puts a device on a path stretch before it runs. Tests write known ids into the three
// sound tables so they can see which sound a device picked.
constexpr uint32_t kMechanismSounds = 0x800A5714, kPlatformSounds = 0x800A5894, kLiftSounds = 0x800A58A4;
constexpr uint16_t kStation = 0x0100;

class MachinesTest : public DevicesTest {
protected:
    // Puts the object on a stretch towards entry `current` at `end` (whole units).
    void head_for(uint32_t o, int32_t current, std::array<int32_t, 3> end, int32_t factor = 79) {
        const uint32_t p = path_of(o);
        set_h(p + path::kCurrent, current);
        for (uint32_t i = 0; i < 3; i++) {
            set_w(p + path::kStart + 4 * i, ws(shape(o) + 4 * i));
            set_w(p + path::kEnd + 4 * i, end[i] * 1024);
        }
        call(func_8006278C, {p});
        set_h(p + path::kFactor, factor);
        set_h(p + path::kSpeed, 512);
    }
    // Reads the state byte of sound slot k in the utility sound-slot table.
    uint8_t slot_state(size_t k) const {
        return vantor::mem_bu(rdram, util::kSoundSlots + util::kSoundSlotSize * k + util::slot::kState);
    }
};

TEST_F(MachinesTest, TheFourPhaseMachineSoundsEachPhaseOnceAndLiftsOffInTheLast) {
    waypoint(2, 3000, 0, 0, {-1, -1, -1, -1});
    const uint32_t m = thing(6, 50, 0, 0, 0);
    head_for(m, 2, {3000, 0, 0});
    set_h(path_of(m) + path::kPhase, 2);
    run(func_80078EFC, m);
    // Putting the machine in phase 2 and running one frame plays 687 and 688 together.
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{687, 688})) << "created in phase 2";
    EXPECT_GT(vel(m, 0), 0) << "travels";
    run(func_80078EFC, m);
    EXPECT_EQ(sound_ids().size(), 2u) << "only on entering the phase";

    set_h(path_of(m) + path::kPhase, 3);
    // Starting from vertical velocity 100, each frame in phase 3 adds 2048: 100 + 2048 = 2148,
    // then 4196.
    set_w(shape(m) + sh::kVelZ, 100);
    run(func_80078EFC, m);
    EXPECT_EQ(sound_ids().back(), 689u);
    // Slot 0 holds one of the phase-2 sounds and ends in state 3, while slot 2, the new 689, is in
    // state 1.
    EXPECT_EQ(slot_state(0), 3) << "its earlier sounds were stopped first";
    EXPECT_EQ(slot_state(2), 1);
    EXPECT_EQ(vel(m, 2), 2148);
    run(func_80078EFC, m);
    EXPECT_EQ(vel(m, 2), 4196);

    set_h(path_of(m) + path::kPhase, 0);
    run(func_80078EFC, m);
    EXPECT_EQ(sound_ids().back(), 685u);
}

TEST_F(MachinesTest, TheMachinePuffsByPhaseOnlyWhereItsRegionIsActive) {
    waypoint(2, 30000, 0, 0, {-1, -1, -1, -1});
    struct Case {
        int16_t phase;
        bool active;
        int expected; // of 600 frames
    };
    // Over 600 frames the expected puff counts are: phase 3 about one every 2 frames (300), phase
    // 0 one every 3 (200), phase 2 one every 6 (100), and phase 1 none. The last case, with 0 in
    // level->inactive, expects none even in phase 3.
    for (const Case c :
         {Case{1, true, 0}, Case{3, true, 300}, Case{0, true, 200}, Case{2, true, 100}, Case{3, false, 0}}) {
        creations->calls.clear();
        // Each case builds a fresh machine and resets the inactive set and recorded creations, so
        // counts do not carry over.
        level->inactive = c.active ? std::set<int32_t>{} : std::set<int32_t>{0};
        const uint32_t m = thing(6, 50, 0, 0, 0);
        head_for(m, 2, {30000, 0, 0});
        set_h(path_of(m) + path::kPhase, c.phase);
        for (int f = 0; f < 600; f++) run(func_80078EFC, m);
        // The 50 tolerance makes these rates rather than exact counts.
        EXPECT_NEAR(static_cast<int>(made(7, 17).size()), c.expected, 50) << "phase " << c.phase;
    }
}

class MechanismTest : public MachinesTest {
protected:
    // Waypoint 1 is a station at the origin linking to 2, and waypoint 2 sits at y 400 linking
    // back. The type-7 mechanism sits at waypoint 2 with radius 100 and parameter Y 400. It has
    // already reached the end of its stretch towards entry 2 and has word D0 set to 1.
    void SetUp() override {
        MachinesTest::SetUp();
        const uint32_t station = waypoint(1, 0, 0, 0, {2, -1, -1, -1});
        set_param(station, pp::kOptions, kStation);
        waypoint(2, 0, 400, 0, {1, -1, -1, -1});
        vantor::mem_w(rdram, kMechanismSounds + 4) = 777; // set-off sound of parameter B 0
        mech = thing(6, 7, 0, 400, 0);
        set_new(mech, false);
        set_h(shape(mech) + sh::kRadius, 100);
        set_w(shape(mech) + sh::kRaise, path::kFreshDistance);
        set_param(mech, pp::kY, 400);
        head_for(mech, 2, {0, 400, 0}); // at the end of its stretch, away from the station
        set_w(mech + obj::kWordD0, 1);  // just switched on
    }
    // Whether the mechanism set off this frame.
    bool sets_off() {
        const size_t before = sound_ids().size();
        run(func_8007A944, mech);
        for (size_t k = before; k < sound_ids().size(); k++) {
            if (sound_ids()[k] == 777) return true;
        }
        return false;
    }
    uint32_t mech = 0;
};

TEST_F(MechanismTest, SwitchedOnWithAPlayerAtTheGateItWaitsAndChecksAgainEveryFrame) {
    // The player is 100 units from the gate point at y 400, inside 150, so the mechanism waits
    // every frame. Word D8 stays 0 and the stretch stays 2.
    const uint32_t p = player(0, 0, 300, 0);
    for (int frame = 0; frame < 3; frame++) {
        EXPECT_FALSE(sets_off()) << frame;
        EXPECT_EQ(ws(mech + obj::kWordD8), 0);
        EXPECT_EQ(h(path_of(mech) + path::kCurrent), 2);
    }
    // At 200 units away the gate point is clear. The mechanism switches to the stretch towards
    // entry 1 and heads down in y.
    move(p, 0, 200, 0);
    EXPECT_TRUE(sets_off()) << "the gate point is clear";
    EXPECT_EQ(h(path_of(mech) + path::kCurrent), 1);
    EXPECT_LT(vel(mech, 1), 0) << "off towards the station";
    EXPECT_EQ(ws(shape(mech) + sh::kRaise), 400);
}

TEST_F(MechanismTest, TheGatePointIsHeldWithinOneAndAHalfRadiiOfPlayersAndTheirViewObjects) {
    const uint32_t third = thing(6, 40, 0, 800, 0);
    set_param(third, pp::kY, 800);
    level->entries[3] = third;
    struct Case {
        const char* what;
        int32_t p1, focus1, p2, focus2; // distances along y from the gate; 0 = absent
        int16_t link0;
        bool blocked;
    };
    // The limit is 1.5 times radius 100 = 150, so 149 blocks and 150 does not. Companion words
    // count as view objects. A second player counts only when its companion word is set. With link
    // 0 naming entry 3 (y 800), a player at y 600, the midpoint of 400 and 800, blocks.
    for (const Case c :
         {Case{"player at 149", 149, 0, 0, 0, -1, true}, Case{"player at 150", 150, 0, 0, 0, -1, false},
          Case{"view object", 5000, 140, 0, 0, -1, true},
          Case{"second player without its view object", 5000, 0, 10, 0, -1, false},
          Case{"second player", 5000, 0, 10, 5000, -1, true}, Case{"midpoint with link 0", 200, 0, 0, 0, 3, true}}) {
        // All four words are cleared first so the objects from earlier cases do not count.
        for (const uint32_t word : {obj::kPlayer1, obj::kPlayer2, obj::kCompanion1, obj::kCompanion2}) {
            vantor::mem_wu(rdram, word) = 0;
        }
        auto at = [&](uint32_t word, int32_t d) {
            if (d == 0) return;
            const uint32_t o = thing(1, 0, 0, 400 + d, 0);
            vantor::mem_wu(rdram, word) = o;
        };
        at(obj::kPlayer1, c.p1);
        at(obj::kCompanion1, c.focus1);
        at(obj::kPlayer2, c.p2);
        at(obj::kCompanion2, c.focus2);
        set_param(mech, pp::kLink0, c.link0);
        // Each case restarts from waiting on stretch 2 with word D8 at 0.
        set_h(path_of(mech) + path::kCurrent, 2);
        set_w(mech + obj::kWordD8, 0);
        EXPECT_EQ(sets_off(), !c.blocked) << c.what;
    }
}

TEST_F(MechanismTest, OnArrivalItTurnsLinkThreeToTheSideOfTheNearerPlayer) {
    set_param(mech, pp::kLink1, 11);
    set_param(mech, pp::kLink2, 12);
    move(mech, 0, 0, 0);
    // Current 1 with the stretch ending at the mechanism's own position, together with D8 = 1,
    // counts as arrived at the station.
    head_for(mech, 1, {0, 0, 0}); // arrived at its station
    set_w(mech + obj::kWordD8, 1);
    const uint32_t p = player(0, 300, 0, 0);
    run(func_8007A944, mech);
    ASSERT_EQ(level->arranged.size(), 1u);
    EXPECT_EQ(level->arranged[0].a0, mech);
    // Link 3 takes link 1 (11) or link 2 (12) depending on which side the nearer player is on. An
    // arranged call is recorded only when link 3 changes.
    const int32_t first = h(params(mech) + pp::kLink3);
    run(func_8007A944, mech);
    EXPECT_EQ(level->arranged.size(), 1u) << "the same side: nothing to rearrange";
    move(p, -300, 0, 0);
    run(func_8007A944, mech);
    ASSERT_EQ(level->arranged.size(), 2u);
    const int32_t second = h(params(mech) + pp::kLink3);
    EXPECT_EQ(std::set<int32_t>({first, second}), (std::set<int32_t>{11, 12}));
    move(p, 3000, 0, 0);
    // Setting link 3 to 5 first lets the check show that a player 3000 away leaves it untouched.
    set_param(mech, pp::kLink3, 5);
    run(func_8007A944, mech);
    EXPECT_EQ(h(params(mech) + pp::kLink3), 5) << "the nearer player is too far";
}

TEST_F(MechanismTest, AtItsStationItClearsTheLevelEntriesOnArrivingOnAndSetsThemWhenBlocked) {
    vantor::mem_wu(rdram, mech + obj::kFlags) = vantor::mem_wu(rdram, mech + obj::kFlags) | 0x4000;
    move(mech, 0, 0, 0);
    head_for(mech, 1, {0, 0, 0});
    run(func_8007A944, mech);
    // Arriving on at the station records one level-entries call with (params, 0) and sets D8 to 1.
    // The next frame adds no second call.
    ASSERT_EQ(level->level_entries.size(), 1u);
    EXPECT_EQ((std::array<uint32_t, 2>{level->level_entries[0].a0, level->level_entries[0].a1}),
              (std::array<uint32_t, 2>{params(mech), 0}));
    EXPECT_EQ(ws(mech + obj::kWordD8), 1);
    run(func_8007A944, mech);
    EXPECT_EQ(level->level_entries.size(), 1u) << "once";

    set_w(mech + obj::kWordD8, 0);
    set_param(mech, pp::kY, 0);
    // With a player 50 units from the station, the mechanism is blocked there. It records a second
    // call with 1, moves on to stretch 2 and leaves D8 at 0.
    player(0, 0, 50, 0);
    run(func_8007A944, mech); // blocked at the station: the next stretch, the entries set
    ASSERT_EQ(level->level_entries.size(), 2u);
    EXPECT_EQ(level->level_entries[1].a1, 1u);
    EXPECT_EQ(h(path_of(mech) + path::kCurrent), 2);
    EXPECT_EQ(h(params(mech) + pp::kParamA), 0) << "no leave sound owed while blocked";
    EXPECT_EQ(ws(mech + obj::kWordD8), 0);
}

TEST_F(MechanismTest, SwitchedOffWithParameterBMinusOneItHumsUntilItArrivesThenGoesQuiet) {
    set_param(mech, pp::kParamB, -1);
    set_w(mech + obj::kWordD0, 0);
    // Switched off with parameter B -1 while travelling, the mechanism plays 809. On arrival it
    // plays 801 and stores -3 in B, and after that it is silent.
    head_for(mech, 2, {0, 900, 0});
    run(func_8007A944, mech);
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{809}));
    move(mech, 0, 900, 0);
    run(func_8007A944, mech);
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{809, 801}));
    EXPECT_EQ(h(params(mech) + pp::kParamB), -3);
    run(func_8007A944, mech);
    EXPECT_EQ(sound_ids().size(), 2u);
}

TEST_F(MachinesTest, TheOnOffPlatformStaysAtItsStationWhileOnAndLeavesItWhenOff) {
    const uint32_t station = waypoint(1, 0, 0, 0, {2, -1, -1, -1});
    set_param(station, pp::kOptions, kStation);
    const uint32_t far = waypoint(2, 0, 100, 0, {1, -1, -1, -1});
    // Parameter B 2 on waypoint 2 gives the wait that the later part of this test counts down.
    set_param(far, pp::kParamB, 2);
    const uint32_t pl = thing(6, 9, 0, 0, 0);
    head_for(pl, 1, {0, 0, 0});
    run(func_8007B04C, pl);
    EXPECT_EQ(ws(pl + obj::kWordD0), 1) << "on at the start";
    EXPECT_EQ(h(path_of(pl) + path::kCurrent), 1) << "on at a station: it stays";
    EXPECT_EQ(vel(pl, 1), 0);

    set_w(pl + obj::kWordD0, 0);
    run(func_8007B04C, pl);
    EXPECT_EQ(h(path_of(pl) + path::kCurrent), 2) << "off: it leaves the station";
    // When switched off at the station, the platform takes the stretch to entry 2 with a y
    // velocity of 8089.
    EXPECT_EQ(vel(pl, 1), 8089);

    // Options 0x1000 and a position 10 units short of y 100 stop the platform within 16 units and
    // set D0 back to 1.
    set_param(pl, pp::kOptions, 0x1000);
    move(pl, 0, 90, 0);
    run(func_8007B04C, pl);
    EXPECT_EQ(vel(pl, 1), 0) << "within 16 units";
    EXPECT_EQ(ws(pl + obj::kWordD0), 1) << "kept on";

    set_w(shape(pl) + sh::kVelY, 5);
    // After this frame it has taken the stretch back to 1 with a wait of 1. The next frame leaves
    // the wait at 0, and only the third frame moves it, with a negative y velocity.
    run(func_8007B04C, pl); // on away from a station: on to the next stretch, which waits 2
    EXPECT_EQ(h(path_of(pl) + path::kCurrent), 1);
    EXPECT_EQ(h(path_of(pl) + path::kWait), 1);
    EXPECT_EQ(vel(pl, 1), 0);
    run(func_8007B04C, pl);
    EXPECT_EQ(h(path_of(pl) + path::kWait), 0);
    EXPECT_EQ(vel(pl, 1), 0);
    run(func_8007B04C, pl);
    EXPECT_LT(vel(pl, 1), 0) << "back to the station";
}

TEST_F(MachinesTest, ThePathPlatformSoundsItsStartAndItsStopsAndKeepsTheFirstArrival) {
    waypoint(1, 0, 0, 0, {2, -1, -1, -1});
    waypoint(2, 0, 1000, 0, {1, -1, -1, -1});
    // Parameter B 3 selects halfword 3 of the platform sound table, which plays 690 on the first
    // frame.
    vantor::mem_hu(rdram, kPlatformSounds + 2 * 3) = 690;
    const uint32_t pl = thing(6, 119, 0, 0, 0);
    set_param(pl, pp::kParamB, 3);
    head_for(pl, 1, {0, 500, 0});
    run(func_8007B248, pl);
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{690}));
    EXPECT_EQ(h(shape(pl) + sh::kLife), 0) << "not arrived";
    // Moving to 490 of the stretch end at 500 marks arrival with life 1. Moving back to 100 leaves
    // that 1.
    move(pl, 0, 490, 0);
    run(func_8007B248, pl);
    EXPECT_EQ(h(shape(pl) + sh::kLife), 1) << "the travel's arrival";
    move(pl, 0, 100, 0);
    run(func_8007B248, pl);
    EXPECT_EQ(h(shape(pl) + sh::kLife), 1) << "kept";

    struct Step {
        int32_t moved;
        std::vector<uint32_t> sounds;
    };
    sounds->requests.clear();
    // The first moved value of 5 plays 683, and a repeated 5 adds nothing. Dropping to 1 adds 684,
    // and 2 then adds nothing.
    for (const Step& s : {Step{5, {683}}, Step{5, {683}}, Step{1, {683, 684}}, Step{2, {683, 684}}}) {
        set_w(shape(pl) + sh::k0x28, s.moved);
        run(func_8007B248, pl);
        EXPECT_EQ(sound_ids(), s.sounds) << "moved " << s.moved;
    }
}

class LiftTest : public MachinesTest {
protected:
    // Waypoint 5 is at the origin and waypoint 6 is at z 1000. The type-60 lift has radius 150 and
    // heading 0, with parameter C 3 and links 2 and 3 naming entries 5 and 6. Lift sound 650 goes
    // in the table's first word, and player 1 starts 5000 away.
    void SetUp() override {
        MachinesTest::SetUp();
        waypoint(5, 0, 0, 0, {-1, -1, -1, -1});
        waypoint(6, 0, 0, 1000, {-1, -1, -1, -1});
        lift = thing(6, 60, 0, 0, 0);
        set_h(shape(lift) + sh::kRadius, 150);
        set_h(pose(lift) + po::kHeading, 0);
        set_param(lift, pp::kParamC, 3);
        set_param(lift, pp::kLink2, 5);
        set_param(lift, pp::kLink3, 6);
        vantor::mem_w(rdram, kLiftSounds) = 650;
        p1 = player(0, 5000, 0, 0);
    }
    // Byte E2 is the lift state the tests read: 25 before a passed gate and 26 after.
    uint8_t state() const { return vantor::mem_bu(rdram, lift + obj::kByteE2); }
    uint32_t lift = 0, p1 = 0;
};

TEST_F(LiftTest, ALiftOfRadius150OpensWithin50AndReArmsBeyond100) {
    struct Step {
        int32_t distance;
        size_t gates;
        uint8_t state;
    };
    // Player distances are measured along x. Below 50 (radius 150 - 100) a passed gate is
    // recorded, the state flips between 25 and 26, and one fired call is recorded. The player must
    // go past 100, not just reach it, before a second gate at 40 flips the state back to 25.
    for (const Step s : {Step{5000, 0, 25}, Step{50, 0, 25}, Step{49, 1, 26}, Step{10, 1, 26}, Step{100, 1, 26},
                         Step{30, 1, 26}, Step{101, 1, 26}, Step{40, 2, 25}}) {
        move(p1, s.distance, 0, 0);
        run(func_8007B35C, lift);
        EXPECT_EQ(level->gates.size(), s.gates) << s.distance;
        EXPECT_EQ(state(), s.state) << s.distance;
    }
    // The first gate call passes the lift, 30 and player 1. Its last two arguments are copied from
    // the recording, so they are not checked.
    EXPECT_EQ(level->gates[0], (Call4{lift, 30, p1, level->gates[0].a3, level->gates[0].s0}));
    EXPECT_EQ(level->fired.size(), 2u);
    EXPECT_EQ(level->fired[0].a0, lift);
}

TEST_F(LiftTest, ARefusedGateKeepsTheLiftArmedAndDown) {
    // When the gate refuses, it is asked again every frame, the state stays 25 and nothing is
    // fired.
    level->gate_passes = false;
    move(p1, 10, 0, 0);
    run(func_8007B35C, lift);
    run(func_8007B35C, lift);
    EXPECT_EQ(level->gates.size(), 2u);
    EXPECT_EQ(state(), 25);
    EXPECT_TRUE(level->fired.empty());
}

TEST_F(LiftTest, TheLiftRisesAtAClampedSpeedWithItsSoundOnceAndSlowsNearTheTop) {
    move(p1, 10, 0, 0);
    run(func_8007B35C, lift);
    level->gate_passes = false; // it stays up
    // The z velocity is the distance to the top times 1024 over 12, capped: 1000 * 1024 / 12 =
    // 85333 is capped to 32768. At 990 it is 10 * 1024 / 12 = 853.
    EXPECT_EQ(vel(lift, 2), 32768) << "1000 units / 12, clamped";
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{650}));
    run(func_8007B35C, lift);
    EXPECT_EQ(sound_ids().size(), 1u);
    move(lift, 0, 0, 990);
    run(func_8007B35C, lift);
    EXPECT_EQ(vel(lift, 2), 853) << "10 units / 12";
    EXPECT_EQ(h(shape(lift) + sh::k0x68), 0);
    move(lift, 0, 0, 0);
    run(func_8007B35C, lift);
    EXPECT_EQ(sound_ids().size(), 2u) << "moving fast again";
    // With game state 4 and the word at kLiftSounds + 16 set to -1, the next fast start plays
    // nothing.
    vantor::mem_w(rdram, kLiftSounds + 4 * 4) = -1;
    vantor::mem_w(rdram, obj::kGameState) = 4;
    move(lift, 0, 0, 990);
    run(func_8007B35C, lift);
    move(lift, 0, 0, 0);
    run(func_8007B35C, lift);
    EXPECT_EQ(sound_ids().size(), 2u) << "no lift sound in this game state";
}

TEST_F(LiftTest, PlayersOnTheLiftGetTheRidingViewNearbyPlayersTheResetOne) {
    const uint32_t view_mode = w(p1 + obj::kPlayer) + obj::player::kViewMode;
    struct Case {
        bool on_lift;
        int32_t distance, lift_z;
        uint8_t mode;
        int expected_mode; // -1 = no view change
    };
    // On the lift at the bottom, view mode 1 gets mode 3 while mode 2 gets no view call. At the
    // top, mode 1 gets mode 0 while mode 0 gets no view call. Off the lift, a player 900 away gets
    // mode 0 and one 1100 away gets nothing.
    for (const Case c : {Case{true, 10, 0, 1, 3}, Case{true, 10, 0, 2, -1}, Case{true, 10, 990, 1, 0},
                         Case{true, 10, 990, 0, -1}, Case{false, 900, 990, 1, 0}, Case{false, 1100, 990, 1, -1}}) {
        level->views.clear();
        set_w(scratch(lift) + 4, 1); // armed off: no gate
        vantor::mem_bu(rdram, lift + obj::kByteE2) = 26;
        move(lift, 0, 0, c.lift_z);
        move(p1, c.distance, 0, c.lift_z);
        // The shape word at 0x40 marks the player as standing on the lift when it holds the lift
        // object.
        vantor::mem_wu(rdram, shape(p1) + sh::k0x40) = c.on_lift ? lift : 0;
        vantor::mem_bu(rdram, view_mode) = c.mode;
        run(func_8007B35C, lift);
        if (c.expected_mode < 0) {
            EXPECT_TRUE(level->views.empty()) << c.distance << " mode " << int(c.mode);
            continue;
        }
        ASSERT_EQ(level->views.size(), 1u) << c.distance << " mode " << int(c.mode);
        EXPECT_EQ(level->views[0].a0, static_cast<uint32_t>(c.expected_mode));
        EXPECT_EQ(level->views[0].a2, p1);
        if (c.expected_mode == 0) {
            EXPECT_EQ(level->views[0].a1, 0u);
        }
    }
}

TEST_F(LiftTest, TheRidingViewLooksFrom192UnitsBehindAnd600Above) {
    const uint32_t view_mode = w(p1 + obj::kPlayer) + obj::player::kViewMode;
    vantor::mem_bu(rdram, view_mode) = 1;
    std::array<int32_t, 3> seen{};
    // Captures the three words at the point passed in a1 to the function at 0x8001006C.
    const test_support::FakeFunction view(0x8001006C, [&](uint8_t* r, MipsContext* c) {
        const uint32_t point = reg32(c, mips_reg::a1);
        for (uint32_t i = 0; i < 3; i++) seen[i] = vantor::mem_w(r, point + 4 * i);
    });
    set_w(scratch(lift) + 4, 1);
    vantor::mem_bu(rdram, lift + obj::kByteE2) = 26;
    set_h(pose(lift) + po::kHeading, 1024);
    move(lift, 100, 0, 0);
    move(p1, 110, 0, 0);
    vantor::mem_wu(rdram, shape(p1) + sh::k0x40) = lift;
    run(func_8007B35C, lift);
    // With heading 1024 and the lift at x 100, the view point is 192 units back along -x at x =
    // -92, and 600 units up, both times 1024.
    EXPECT_EQ(seen, (std::array<int32_t, 3>{(100 - 192) * 1024, 0, 600 * 1024}));
}

TEST_F(LiftTest, AMissingTargetStopsTheGameNamingTheEntry) {
    set_param(lift, pp::kLink3, -1);
    vantor::mem_bu(rdram, lift + obj::kByteE2) = 26;
    vantor::mem_h(rdram, lift + obj::kPlacementIndex) = 7;
    // The function at 0x80017860 exits the process with 3. The death message names placement index
    // 7, link 3 and the entry looked up: -1 for an unset link, or 6 when entry 6 has been erased.
    EXPECT_DEATH(
        {
            const test_support::FakeFunction stop(0x80017860, [](uint8_t*, MipsContext*) { std::_Exit(3); });
            run(func_8007B35C, lift);
        },
        "func_8007B35C: lift entry 7 has no target for link 3 \\(entry -1\\)");
    level->entries.erase(6);
    set_param(lift, pp::kLink3, 6);
    EXPECT_DEATH(
        {
            const test_support::FakeFunction stop(0x80017860, [](uint8_t*, MipsContext*) { std::_Exit(3); });
            run(func_8007B35C, lift);
        },
        "lift entry 7 has no target for link 3 \\(entry 6\\)");
}

TEST_F(MachinesTest, TheFloatBobsFromItsOwnPhaseAndRipplesWhileItSinks) {
    vantor::mem_w(rdram, obj::kGameState) = 3;
    const uint32_t f = thing(6, 70, 4, 0, 40);
    // At game state 3, the first frame sets lists-wanted bits 0x281, object flag 0x4000000, a
    // phase of 306 and life 10. It also sets z to 40 * 1024 + 16384 + the sine at 306.
    run(func_8007A15C, f);
    EXPECT_EQ(vantor::mem_hu(rdram, f + obj::kListsWanted) & 0x281, 0x281);
    EXPECT_NE(w(f) & 0x4000000, 0u);
    EXPECT_EQ(ws(scratch(f)), 256 + 50);
    EXPECT_EQ(ws(shape(f) + sh::kZ), 40 * 1024 + 16384 + h(obj::kSineTable + 2 * 306));
    EXPECT_EQ(h(shape(f) + sh::kLife), 10);
    int sinking = 0;
    // Each frame whose new phase has a negative sine is counted as sinking. Exactly that many
    // ripples (kind 7, type 41) must be made, and more than 35 of the 81 frames sink.
    for (int k = 0; k < 81; k++) {
        run(func_8007A15C, f);
        sinking += h(obj::kSineTable + 2 * static_cast<uint32_t>(ws(scratch(f)))) < 0 ? 1 : 0;
    }
    EXPECT_EQ(static_cast<int>(made(7, 41).size()), sinking);
    EXPECT_GT(sinking, 35);

    vantor::mem_w(rdram, obj::kGameState) = 7;
    creations->calls.clear();
    const uint32_t g = thing(6, 70, 0, 0, 0);
    // From game state 7, 82 frames make no ripples and leave bits 0x280 of lists wanted clear.
    for (int k = 0; k < 82; k++) run(func_8007A15C, g);
    EXPECT_TRUE(creations->calls.empty()) << "no ripples from game state 7 on";
    EXPECT_EQ(vantor::mem_hu(rdram, g + obj::kListsWanted) & 0x280, 0);
}

TEST_F(MachinesTest, TheSwingCyclesIn48FramesAndSoundsOnceACycle) {
    const uint32_t s = thing(6, 80, 0, 0, 0);
    vantor::mem_h(rdram, s + obj::kPlacementIndex) = 5;
    std::vector<int32_t> roll;
    for (int k = 0; k < 96; k++) {
        run(func_8007A304, s);
        roll.push_back(h(pose(s) + po::kRoll));
    }
    // Placement index 5 gives a starting roll of 288. The roll repeats every 48 frames, peaks at
    // 768, and sound 595 plays once per 48-frame cycle, twice over 96 frames.
    EXPECT_EQ(roll[0], 256 + 32) << "phase choice 1";
    EXPECT_EQ(roll[48], roll[0]) << "a cycle later";
    EXPECT_EQ(roll[95], roll[47]);
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{595, 595}));
    EXPECT_EQ(*std::max_element(roll.begin(), roll.end()), 768);
}

} // namespace

} // namespace machines_test
