// Territorial creatures: the territory test, the arrival actions, the guard set-up and the
// station arrangement.
#include "fixture.h"

#include <game/creatures/testing/contracts.h>
#include <game/creatures/testing/level.h>
#include <game/logic/testing/fakes.h>

#include <gtest/gtest.h>

namespace territory_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;
using Point = std::array<int32_t, 3>;
namespace st = game::creatures::station;
namespace pl = game::creatures::placement;

// Fixture for a territorial creature whose target is the player. Its placement and station records
// both point at linked entry 4, so territory(), arrive() and linked_with() all work on the same
// entry.
class Territory : public CreatureTest {
protected:
    // Order matters: the level builder wraps the world's objects and the fakes wrap the builder,
    // so each must exist before the next. Positions are in 1/1024 units (hence << 10). The player
    // stands 100 units along x, the station destination is 30 units along x and the territory
    // radius is 200.
    void SetUp() override {
        CreatureTest::SetUp();
        level = std::make_unique<LevelBuilder>(world->objects());
        level_fakes = std::make_unique<LevelFakes>(*level);
        sounds = std::make_unique<logic::testing::SoundStarterFake>();
        player = world->player(0, 100 << 10, 0, 0);
        CreatureSpec spec;
        spec.flags = 0;
        c = world->creature(spec);
        MEM_WU(c.creature + cr::kTarget) = player.object;
        // The placement's linked_entry 4 and the station entry 4 set below must match the entry
        // number used by linked_with().
        level->placement(rdram, c.object, {.flags_b = pl::kTerritorial, .linked_entry = 4});
        z = level->station(rdram, c.object);
        MEM_H(z + st::kEntry) = 4;
        set_point(z + st::kDestination, 30 << 10, 0, 0);
        MEM_W(c.creature + cr::kTerritory) = 200;
    }
    // The fakes are released in the reverse of their creation order, and before the base teardown
    // runs.
    void TearDown() override {
        sounds.reset();
        level_fakes.reset();
        CreatureTest::TearDown();
    }
    // Runs the territory step with six words: object, shape, instance, model, creature and the
    // placement pointer read from the object. The result is read as a signed 32-bit return value.
    int32_t territory() {
        return call(func_80043E0C, {c.object, c.shape, c.instance, c.model, c.creature, w(c.object + obj::kPlacement)})
            .v0_s32();
    }
    // Runs the arrival step for the creature against station record z.
    void arrive() { call(func_80061EC4, {c.object, z, c.shape}); }
    // Creates linked entry 4 at the origin with up to three (action, argument) pairs. An empty
    // brace gives action 0 in every slot. Tests that create it again first clear level->entries.
    Linked linked_with(std::array<ArrivalAction, 3> actions) {
        return level->linked(rdram, 4, {.actions = actions}, {0, 0, 0});
    }

    std::unique_ptr<LevelBuilder> level;
    std::unique_ptr<LevelFakes> level_fakes;
    std::unique_ptr<logic::testing::SoundStarterFake> sounds;
    Body player{}, c{};
    uint32_t z = 0;
};

// Checks the boundary. With the creature 300 units out, a target at 100 units keeps pursuit
// (2001). A target at 200, equal to the radius, sends the creature home (2006).
TEST_F(Territory, ATargetInsideIsPursuedAndOneAtTheRadiusIsNot) {
    linked_with({});
    set_point(c.shape, 300 << 10, 0, 0); // far from home
    EXPECT_EQ(territory(), 0);
    EXPECT_EQ(h(c.creature + cr::kMoveState), 2001) << "199 units: inside";
    set_point(player.shape, 200 << 10, 0, 0);
    EXPECT_EQ(territory(), 0);
    EXPECT_EQ(h(c.creature + cr::kMoveState), 2006) << "exactly the radius counts as outside: go home";
    set_point(player.shape, 100 << 10, 0, 0);
    // 2009 marks retracing. Even with the target back at 100 units, the result is 2006 rather than
    // 2001.
    MEM_H(c.creature + cr::kMoveState) = 2009;
    EXPECT_EQ(territory(), 0);
    EXPECT_EQ(h(c.creature + cr::kMoveState), 2006) << "a retracing creature never stays by step 4";
}

// With the target 500 units out, territory() returns 1 and the creature settles. Its current
// position becomes home, mode goes to 1001 and move state to 2007. The goal becomes the station
// destination, and the move animation (6) is requested.
TEST_F(Territory, ArrivingHomeSettlesTheCreatureAtTheStation) {
    linked_with({});
    set_point(player.shape, 500 << 10, 0, 0);
    set_point(c.shape, 256 << 10, 7 << 10, 9);
    MEM_BU(c.creature + cr::kMoveAnim) = 6;
    MEM_H(c.creature + cr::kMode) = 1007;
    EXPECT_EQ(territory(), 1);
    EXPECT_EQ(point(c.creature + cr::kHome), (Point{256 << 10, 7 << 10, 9}));
    EXPECT_EQ(h(c.creature + cr::kMode), 1001);
    EXPECT_EQ(h(c.creature + cr::kMoveState), 2007);
    EXPECT_EQ(point(c.creature + cr::kGoal), (Point{30 << 10, 0, 0}));
    EXPECT_EQ(b(c.model + obj::anim::kRequested), 6u);
    EXPECT_TRUE(level_fakes->groups.empty()) << "226 units from the station point: no actions";
}

TEST_F(Territory, TheScriptRunsUnlessRetracingAndAMissingTargetStops) {
    linked_with({});
    // The script sets behaviour flags 0x20 and then waits 50 frames, so a flag word of 0x20 shows
    // the script ran during that step.
    ScriptAssembler s;
    s.op(op::kSetFlags, {0x20}).op(op::kWaitFrames, {50});
    MEM_WU(c.creature + cr::kScript) = s.put(rdram);
    MEM_WU(c.object + obj::kFlags) = obj::flag::kScript;
    MEM_H(c.creature + cr::kMoveState) = 2009;
    territory();
    EXPECT_EQ(MEM_HU(c.creature + cr::kBehaviourFlags), 0u);
    MEM_H(c.creature + cr::kMoveState) = 2001;
    territory();
    EXPECT_EQ(MEM_HU(c.creature + cr::kBehaviourFlags), 0x20u);

    // With no target the step stops the game. GameStopped is thrown, the stop message names
    // func_80043E0C, and the recorded endless-stop caller is that address.
    MEM_WU(c.creature + cr::kTarget) = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(territory(), test_support::GameStopped);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("func_80043E0C"), std::string::npos);
    EXPECT_EQ(take_endless_stop_caller(), 0x80043E0Cu);
}

// Each case installs three actions on entry 4 and checks their combined effect. At 100 units the
// creature counts as near the station point. Sound table words 3 and 5 hold ids 77 and 88, so the
// argument of action 12 selects between them.
TEST_F(Territory, ArrivalActionsRunInOrderNearTheStationPoint) {
    set_point(c.shape, 30 << 10, 100 << 10, 0); // 100 units from the station point
    MEM_WU(kArrivalSounds + 4 * 3) = 77;
    MEM_WU(kArrivalSounds + 4 * 5) = 88;
    struct Case {
        std::array<ArrivalAction, 3> actions;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {{{{1, 0}, {4, 0x107}, {5, 9}}},
         [&] {
             // For {1,0},{4,0x107},{5,9}: velocity z becomes 76800 (75 << 10), byte 0x6C takes 7
             // (the low byte of 0x107), and byte 0x6D takes 9.
             EXPECT_EQ(sw(c.shape + sh::kVelZ), 76800);
             EXPECT_EQ(b(c.shape + sh::k0x6C), 7u);
             EXPECT_EQ(b(c.shape + sh::k0x6D), 9u);
         }},
        {{{{6, 2048}, {7, 100}, {9, 0}}},
         [&] {
             // {6,2048} copies its argument into speed. {7,100} sets the territory to 1580 and the
             // leash to 3160, twice the territory. {9,0} writes -1 to halfword 0x68.
             EXPECT_EQ(sw(c.creature + cr::kSpeed), 2048);
             EXPECT_EQ(sw(c.creature + cr::kTerritory), 1580);
             EXPECT_EQ(sw(c.creature + cr::kLeash), 3160);
             EXPECT_EQ(h(c.shape + sh::k0x68), -1);
         }},
        {{{{12, 3}, {12, 5}, {13, 3}}},
         [&] {
             ASSERT_EQ(sounds->requests.size(), 2u) << "two 12s, two sounds; 13 does nothing";
             EXPECT_EQ(sounds->requests[0].id, 77u);
             EXPECT_EQ(sounds->requests[1].id, 88u);
         }},
    };
    // Entries, sound requests, groups and velocity are cleared per case, so results left by one
    // case cannot satisfy the next. Every case must end with exactly one group call pairing
    // station z with the creature object.
    for (const Case& k : cases) {
        SCOPED_TRACE("case " + std::to_string(&k - cases.data()));
        level->entries.clear();
        linked_with(k.actions);
        sounds->requests.clear();
        level_fakes->groups.clear();
        MEM_W(c.shape + sh::kVelZ) = 0;
        arrive();
        k.check();
        ASSERT_EQ(level_fakes->groups.size(), 1u);
        EXPECT_EQ(level_fakes->groups[0], (std::array<uint32_t, 2>{z, c.object}));
    }
}

TEST_F(Territory, ThePauseActionKeepsARunningPauseAndEndingActionsSkipTheCountdown) {
    // Action 8 sets the countdown only when it is not already running. Each arrival then lowers it
    // by one: 40, then 39, then 38.
    set_point(c.shape, 30 << 10, 0, 0);
    linked_with({{{8, 40}, {8, 90}, {0, 0}}});
    arrive();
    EXPECT_EQ(h(z + st::kCountdown), 39) << "set to 40 by the first 8, kept by the second, counted down once";
    arrive();
    EXPECT_EQ(h(z + st::kCountdown), 38);

    // 14 stops the creature's sounds and plays like 12.
    level->entries.clear();
    linked_with({{{14, 3}, {0, 0}, {0, 0}}});
    MEM_WU(kArrivalSounds + 4 * 3) = 77;
    // This is slot 5 of a table of 32-byte records, whose word at 0x1C names the creature. Action
    // 14 must change byte 2 from 1 to 3 and byte 4 to 255, then play sound 77.
    const uint32_t slot = 0x801D2460 + 32 * 5;
    MEM_BU(slot + 2) = 1;
    MEM_WU(slot + 0x1C) = c.object;
    arrive();
    EXPECT_EQ(b(slot + 2), 3u);
    EXPECT_EQ(b(slot + 4), 255u);
    ASSERT_EQ(sounds->requests.size(), 1u);
    EXPECT_EQ(sounds->requests[0].id, 77u);

    // 10 removes the creature, 11 ends its guard duty; both return before the group and
    // the countdown.
    for (uint8_t action : {10, 11}) {
        level->entries.clear();
        // Action 1 follows the ending action, so a non-zero velocity z would show it ran.
        // Countdown 5 and an empty group list show the return came first.
        linked_with({{{action, 0}, {1, 0}, {0, 0}}});
        level_fakes->groups.clear();
        MEM_H(z + st::kCountdown) = 5;
        MEM_W(c.shape + sh::kVelZ) = 0;
        const uint32_t own = w(c.object + obj::kPlacement);
        MEM_HU(own + pl::kFlagsA) = 0x7;
        MEM_HU(own + pl::kFlagsB) = 0x401;
        MEM_WU(c.object + obj::kFlags) = 0;
        arrive();
        EXPECT_EQ(h(z + st::kCountdown), 5) << int(action);
        EXPECT_TRUE(level_fakes->groups.empty()) << int(action);
        EXPECT_EQ(sw(c.shape + sh::kVelZ), 0) << "the actions after it do not run";
        if (action == 10) {
            EXPECT_EQ(w(c.object + obj::kFlags), obj::flag::kDead);
        } else {
            EXPECT_EQ(point(c.creature + cr::kHome), point(c.shape));
            // Action 11 copies the shape position to home. It clears bits 0x3 of flags A (0x7 to
            // 0x4) and bit 0x400 of flags B (0x401 to 0x1).
            EXPECT_EQ(MEM_HU(own + pl::kFlagsA), 0x4u);
            EXPECT_EQ(MEM_HU(own + pl::kFlagsB), 0x1u);
        }
    }

    // Far from the station point only the countdown runs.
    set_point(c.shape, 30 << 10, 128 << 10, 0);
    // At 128 units from the station point the creature is too far for actions, so only the
    // countdown runs, going from 5 to 4.
    level_fakes->groups.clear();
    arrive();
    EXPECT_EQ(h(z + st::kCountdown), 4);
    EXPECT_TRUE(level_fakes->groups.empty());
}

// Guard set-up for entry 6, whose linked record sits at (5, 6, 7) units. The object asks for slot
// bits 0x240. The placement moves to entry 6 with flags A bits 0x3 and the territorial bit set.
// The station is rearranged to entry 6 and the territory becomes 1.
TEST_F(Territory, MakingAGuard) {
    const Linked destination = level->linked(rdram, 6, {}, {5 << 10, 6 << 10, 7 << 10});
    (void)destination;
    call(func_80046284, {c.object, 6});
    const uint32_t own = w(c.object + obj::kPlacement);
    EXPECT_EQ(MEM_HU(c.object + obj::kSlotsWanted) & 0x240, 0x240);
    EXPECT_EQ(h(own + pl::kLinkedEntry), 6);
    EXPECT_EQ(MEM_HU(own + pl::kFlagsA) & 3, 3);
    EXPECT_EQ(MEM_HU(own + pl::kFlagsB) & pl::kTerritorial, pl::kTerritorial);
    EXPECT_EQ(h(z + st::kEntry), 6) << "the station is arranged";
    EXPECT_EQ(sw(c.creature + cr::kTerritory), 1);
}

// With the set-up fake returning 0, only the set-up call and the freeing happen. Flags B, linked
// entry 4, territory 200 and the station all stay as SetUp left them. The two fake functions count
// calls made to those addresses.
TEST_F(Territory, AFailedGuardSetUpFreesTheObjectAndTouchesNothingElse) {
    level_fakes->setup_result = 0;
    test_support::FakeFunction pool(0x800633C8); // the pool return of the freeing
    test_support::FakeFunction remove(0x8006E584);
    const uint32_t own = w(c.object + obj::kPlacement);
    const auto placement_before = MEM_HU(own + pl::kFlagsB);
    call(func_80046284, {c.object, 6});
    EXPECT_EQ(level_fakes->setups.size(), 1u);
    EXPECT_EQ(MEM_HU(own + pl::kFlagsB), placement_before);
    EXPECT_EQ(h(own + pl::kLinkedEntry), 4);
    EXPECT_TRUE(level_fakes->entries_asked.empty()) << "no station arrangement";
    EXPECT_EQ(sw(c.creature + cr::kTerritory), 200);
    EXPECT_EQ(pool.calls(), 1) << "the object is freed";
    EXPECT_EQ(remove.calls(), 1);
}

// The creature stands at (100, 200, 300) units with pose (1, 2, 0), and entry 4 carries rotation
// (10, 20, 30). Absolute: destination and rotation B are taken from the entry. Relative: both are
// added to the creature's, e.g. 5 + 100 = 105 and 10 + 1 = 11. Turning at heading 0: 5 units plus
// 100 becomes -5 units, giving 100 - 5 = 95 and 200 - 6 = 194.
TEST_F(Territory, StationsAreArrangedAbsoluteRelativeOrTurning) {
    set_point(c.shape, 100 << 10, 200 << 10, 300 << 10);
    MEM_H(c.instance + 0) = 1;
    MEM_H(c.instance + 2) = 2;
    MEM_H(c.instance + 4) = 0;
    const uint32_t own = w(c.object + obj::kPlacement);
    struct Case {
        uint16_t flags;
        std::array<int32_t, 3> x;
        Point destination;
        std::array<int16_t, 3> rotation;
    };
    const std::array<int16_t, 3> r{10, 20, 30};
    const std::vector<Case> cases = {
        {0, {5 << 10, 6 << 10, 7 << 10}, {5 << 10, 6 << 10, 7 << 10}, {10, 20, 30}},
        {pl::kRelative, {5 << 10, 6 << 10, 7}, {105 << 10, 206 << 10, (300 << 10) + 7}, {11, 22, 30}},
        {pl::kRelative, {0, 0, 0}, {100 << 10, 200 << 10, 300 << 10}, {11, 22, 30}},
        // Turning at heading 0: (x, y) becomes (-x, -y); the fraction of x and y is dropped.
        {pl::kRelative | pl::kTurning,
         {(5 << 10) + 100, 6 << 10, 7},
         {95 << 10, 194 << 10, (300 << 10) + 7},
         {11, 22, 30}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("flags " + std::to_string(k.flags));
        level->entries.clear();
        level->linked(rdram, 4, {.flags_b = k.flags}, k.x, r);
        // Station flags and the pause value are reset per case, since the arrangement reads both.
        MEM_WU(z + st::kFlags) = 0;
        MEM_H(own + pl::kPauseValue) = 0;
        call(func_80062564, {c.object});
        EXPECT_EQ(point(z + st::kDestination), k.destination);
        EXPECT_EQ(point(z + st::kOrigin), point(c.shape));
        EXPECT_EQ(point(z + st::kCornerA), point(c.shape));
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(h(z + st::kRotation + 2 * i), h(c.instance + 2 * i));
            EXPECT_EQ(h(z + st::kRotationA + 2 * i), h(c.instance + 2 * i));
            EXPECT_EQ(h(z + st::kRotationB + 2 * i), k.rotation[i]);
        }
        // A zero pause value gives 79 in the second pause field. A scale of 1024 is written every
        // time, and the last extents call is for this station.
        EXPECT_EQ(w(z + st::kFlags), k.flags == 0 ? 0u : st::kRelative);
        EXPECT_EQ(h(z + st::kPause), 0);
        EXPECT_EQ(h(z + st::kPauseOr79), 79);
        EXPECT_EQ(h(z + st::kScale), 1024);
        EXPECT_EQ(level_fakes->extents.back(), z);
    }
    // Heading 1024 turns (x, y) into (-y, x); a record once relative stays relative.
    level->entries.clear();
    // Flags B holds only kTurning here, but a station already marked relative keeps the offset
    // relative. The offset (-6, 5) units added to (100, 200) gives (94, 205), and z 0 gives 300. A
    // pause value of 33 fills both pause fields.
    level->linked(rdram, 4, {.flags_b = pl::kTurning}, {5 << 10, 6 << 10, 0});
    MEM_WU(z + st::kFlags) = st::kRelative;
    MEM_H(c.instance + obj::pose::kHeading) = 1024;
    MEM_H(own + pl::kPauseValue) = 33;
    call(func_80062564, {c.object});
    EXPECT_EQ(point(z + st::kDestination), (Point{94 << 10, 205 << 10, 300 << 10}));
    EXPECT_EQ(h(z + st::kPause), 33);
    EXPECT_EQ(h(z + st::kPauseOr79), 33);
}

// Holds the placement-object fake to the shared contract for entry 4.
TEST_F(Territory, ThePlacementObjectFakeKeepsItsContract) {
    const Linked l = linked_with({});
    placement_object_contract(rdram, ctx, 4, l.object);
}

} // namespace territory_test
