// Life of placed objects: activation, the far check and despawn, parking and waking,
// deletion and respawns.
#include <game/kit.h>
#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/level/testing/world.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <memory>

namespace lifecycle_test {

namespace {

using namespace game;
using namespace game::place;
using game::level::testing::LevelWorld;
using game::level::testing::Placement;

// Only x is set; every other field keeps the Placement defaults.
Placement at(int16_t x) {
    Placement p;
    p.x = x;
    return p;
}

// SetUp describes the kind and type pairs 6/2, 6/3 and 2/5 that the tests place. Loops call
// TearDown then SetUp so that each case starts from a new world.
class LifecycleTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        world = std::make_unique<LevelWorld>(rdram, ctx);
        world->describe(6, 2);
        world->describe(6, 3);
        world->describe(2, 5);
    }
    void TearDown() override { world.reset(); }
    // Spawns the object for placement entry i through func_8007D768 and returns its address from
    // v0; callers treat 0 as no object.
    uint32_t spawn(int i) { return call(func_8007D768, {static_cast<uint32_t>(i)}).v0_32(); }
    uint32_t q(uint32_t object) { return MEM_WU(object + obj::kPlacement); }
    uint32_t flags(uint32_t object) { return MEM_WU(object + obj::kFlags); }
    uint32_t flags2(uint32_t object) { return MEM_WU(object + obj::kFlags2); }
    void far_check(uint32_t object) { call(func_8007FC8C, {object}); }
    void clean_up() { call(func_8006E2E4); }
    std::unique_ptr<LevelWorld> world;
};

// Trace: the countdown 3 drops to 2 and then 1 while the counter stays untouched. The third call
// performs the check: the player is 10 units away, so the counter is reset and this check counts
// it to 1. The countdown is then reloaded with 16.
TEST_F(LifecycleTest, TheFirstFarCheckWaitsForItsCountdown) {
    world->add_player(0, 0, 0, 0);
    world->placements.add(6, 2, at(10));
    world->set_up();
    const uint32_t o = spawn(0);
    MEM_HU(o + kFarCountdown) = 3;
    far_check(o);
    far_check(o);
    EXPECT_EQ(MEM_HU(o + kFarCountdown), 1u);
    EXPECT_EQ(MEM_BU(o + kFarCounter), 0u) << "not checked yet";
    far_check(o);
    EXPECT_EQ(MEM_HU(o + kFarCountdown), 16u);
    EXPECT_EQ(MEM_BU(o + kFarCounter), 1u) << "checked: near resets, then counts";
    far_check(o);
    EXPECT_EQ(MEM_HU(o + kFarCountdown), 16u) << "from now on every frame";
}

TEST_F(LifecycleTest, FortyFourFarChecksKeepTheObjectTheFortyFifthDespawnsIt) {
    const uint32_t player = world->add_player(0, 0, 0, 0);
    Placement p = at(10);
    p.options = 0x0001;
    world->placements.add(6, 2, p.auto_flags());
    world->set_up();
    const uint32_t o = spawn(0);
    // A countdown of 1 lets the first far_check measure at once. The activation value and mode are
    // preset so that the despawn can be seen saving them.
    MEM_HU(o + kFarCountdown) = 1;
    MEM_WU(o + kActValue) = 7;
    MEM_BU(o + kActMode) = 2;
    const uint32_t s = MEM_WU(o + obj::kShape);
    // Shape coordinates are fixed point with 1024 per unit: x is 1234 units plus 5/1024 and z is
    // -3 units. The record keeps only the whole units.
    MEM_W(s + obj::shape::kX) = 1234 * 1024 + 5;
    MEM_W(s + obj::shape::kZ) = -3 * 1024;
    far_check(o);                                 // near: the counter becomes 1
    // 3950 is the distance set-up stores for kind 6 type 2 entries. The player stands at x 5659 =
    // 3950 + 474 + 1235, while the object sits just above x 1234.
    world->move(player, 3950 + 474 + 1235, 0, 0); // at the limit counts as far
    for (int k = 0; k < 43; k++) {
        far_check(o);
    }
    EXPECT_EQ(MEM_BU(o + kFarCounter), 44u);
    EXPECT_EQ(flags(o) & obj::flag::kDead, 0u) << "44 far checks in a row are not enough";
    far_check(o);
    EXPECT_NE(flags(o) & obj::flag::kDead, 0u);
    // Despawning sets both 0x9000 bits in the second flag word, as well as the dead flag.
    EXPECT_EQ(flags2(o) & 0x9000, 0x9000u);
    // The entry forgets the object and loses its created bit, and the activation value 7 and mode
    // 2 are saved into it.
    const uint32_t e = world->entry(0);
    EXPECT_EQ(MEM_WU(e + entry::kObject), 0u);
    EXPECT_EQ(MEM_HU(e + entry::kState) & state::kCreated, 0u);
    EXPECT_EQ(MEM_WU(e + entry::kSavedValue), 7u);
    EXPECT_EQ(MEM_WU(e + entry::kSavedMode), 2u);
    const uint32_t r = MEM_WU(e + entry::kRecord);
    EXPECT_EQ(MEM_H(r + 2), 1234) << "the record holds where it was left";
    EXPECT_EQ(MEM_H(r + 4), -3);
}

// The counter is preset to 5, so near resets it to 1 and far makes it 6. With no player at all the
// object counts as near. An absent player is skipped, and one present player within range is
// enough to make it near.
TEST_F(LifecycleTest, TheFarCheckMeasuresThePlayersPresent) {
    struct Case {
        bool first, second;
        int32_t p1x, p2x;
        bool near;
    };
    for (const Case c :
         {Case{false, false, 0, 0, true}, Case{false, true, 0, 100, true}, Case{false, true, 0, 20000, false},
          Case{true, true, 20000, 100, true}, Case{true, false, 20000, 0, false}}) {
        TearDown();
        SetUp();
        if (c.first) {
            world->add_player(0, c.p1x, 0, 0);
        }
        if (c.second) {
            world->add_player(1, c.p2x, 0, 0);
        }
        world->placements.add(6, 2, at(0));
        world->set_up();
        const uint32_t o = spawn(0);
        MEM_BU(o + kFarCounter) = 5;
        far_check(o);
        EXPECT_EQ(MEM_BU(o + kFarCounter), c.near ? 1u : 6u) << c.first << c.second << c.p1x << " " << c.p2x;
    }
}

// Both objects are put in region 3, which is inactive. func_8007FC04 parks the first, leaving its
// wanted-lists word at exactly 0x8000, while kNeverParked keeps the second on its lists.
TEST_F(LifecycleTest, ParkingFollowsTheRegion) {
    world->add_player(0, 0, 0, 0);
    world->placements.add(6, 2, at(0));
    world->placements.add(6, 2, at(5));
    world->set_up();
    const uint32_t parked = spawn(0), kept = spawn(1);
    for (const uint32_t o : {parked, kept}) {
        MEM_H(MEM_WU(o + obj::kShape) + obj::shape::kRegion) = 3; // inactive
    }
    MEM_WU(kept + obj::kFlags2) |= obj::flag2::kNeverParked;
    call(func_8007FC04, {parked});
    call(func_8007FC04, {kept});
    EXPECT_EQ(MEM_HU(parked + obj::kListsWanted), 0x8000u);
    EXPECT_NE(MEM_HU(kept + obj::kListsWanted), 0x8000u);
    // Setting byte 3 of kActiveRegions makes func_8007FBF0 report region 3 as active; the
    // func_8007FB18 pass then wakes the parked object.
    MEM_B(kActiveRegions + 3) = 1;
    EXPECT_EQ(call(func_8007FBF0, {3}).v0_32(), 1u);
    call(func_8007FB18);
    EXPECT_NE(MEM_HU(parked + obj::kListsWanted), 0x8000u) << "woken when its region is active again";
}

TEST_F(LifecycleTest, ActivationModesAndToggles) {
    struct Case {
        uint32_t mode, current, toggled;
    };
    // func_8007FA84(mode, current) returns 1 when the activation toggles. Mode 0 with 0 and mode 5
    // with 1 toggle; mode 1 with 5, mode 2 with 1, mode 5 with 0 and mode 25 with 0 do not.
    for (const Case c : {Case{0, 0, 1}, Case{1, 5, 0}, Case{2, 1, 0}, Case{5, 0, 0}, Case{5, 1, 1}, Case{25, 0, 0}}) {
        EXPECT_EQ(call(func_8007FA84, {c.mode, c.current}).v0_32(), c.toggled) << c.mode << " " << c.current;
    }
    world->add_player(0, 0, 0, 0);
    Placement counted = at(0);
    // With a counter of 2, the links should fire only on the activation that brings the counter to
    // 0.
    counted.options = option::kFireAtCreation;
    counted.counter = 2;
    world->placements.add(6, 2, counted.auto_flags());
    world->set_up();
    const uint32_t o = spawn(0);
    MEM_WU(o + obj::kFlags) |= obj::flag::kActive;
    // func_8007D914 takes the entry index, the value, the mode and a delay. Mode 2 with value 1
    // clears kActive, and nothing fires yet.
    call(func_8007D914, {0, 1, 2, 0});
    EXPECT_EQ(flags(o) & obj::flag::kActive, 0u) << "mode 2, value 1";
    EXPECT_TRUE(world->fakes->fired.empty());
    // Value 2 in mode 2 stores activation value 0 and sets kActive again; this second activation
    // fires once.
    call(func_8007D914, {0, 2, 2, 0});
    EXPECT_EQ(MEM_WU(o + kActValue), 0u);
    EXPECT_NE(flags(o) & obj::flag::kActive, 0u) << "toggled to 0";
    EXPECT_EQ(world->fakes->fired.size(), 1u) << "the counter reached 0";
    call(func_8007D914, {0, 1, 26, 0});
    EXPECT_EQ(world->fakes->fired.size(), 1u) << "fires only when it reaches 0";
    // A delay holds the activation back until the step after the update counts it down.
    MEM_WU(o + obj::kFlags2) |= obj::flag2::kNeverParked;
    // kNeverParked keeps func_8007FC04 from parking the object, so each call runs its update. With
    // a delay of 2, kActive survives the first update and is cleared only after the second.
    call(func_8007D914, {0, 1, 2, 2});
    EXPECT_NE(flags(o) & obj::flag::kActive, 0u);
    call(func_8007FC04, {o});
    EXPECT_NE(flags(o) & obj::flag::kActive, 0u);
    call(func_8007FC04, {o});
    EXPECT_EQ(flags(o) & obj::flag::kActive, 0u);
}

TEST_F(LifecycleTest, ALinkWakesADormantObjectAndDropsItsDelay) {
    world->add_player(0, 0, 0, 0);
    Placement p = at(0);
    p.dormancy = 100;
    world->placements.add(6, 2, p.auto_flags());
    world->set_up();
    const uint32_t o = spawn(0);
    ASSERT_NE(flags2(o) & obj::flag2::kParked, 0u);
    // The activation returns the object it woke. It unparks the object, zeroes its dormancy and
    // applies value 1 at once, ignoring the delay of 9.
    EXPECT_EQ(call(func_8007D914, {0, 1, 2, 9}).v0_32(), o);
    EXPECT_EQ(flags2(o) & obj::flag2::kParked, 0u);
    EXPECT_NE(MEM_HU(o + obj::kListsWanted), 0x8000u);
    EXPECT_EQ(MEM_H(q(o) + params::kDormancy), 0);
    EXPECT_EQ(MEM_H(o + kDelay), 0) << "applied at once";
    EXPECT_EQ(MEM_WU(o + kActValue), 1u);
}

TEST_F(LifecycleTest, RespawnCounts) {
    struct Case {
        int16_t count;
        int respawns; // within 6 deaths
    };
    // A count of -1 respawns through all six deaths and 0 never respawns. Counts 1 and 2 each give
    // one respawn, and 3 gives two.
    for (const Case c : {Case{-1, 6}, Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 2}}) {
        TearDown();
        SetUp();
        world->add_player(0, 0, 0, 0);
        Placement p = at(0);
        p.respawn = c.count;
        p.respawn_dormancy = 30;
        p.flags = 0x5001; // the count and the countdown are always in the record
        world->placements.add(2, 5, p);
        world->set_up();
        uint32_t o = spawn(0);
        int respawns = 0;
        // Each pass kills the current object, runs the clean-up and takes the entry's new object;
        // the loop ends when no object comes back.
        for (int death = 0; death < 6 && o != 0; death++) {
            if (MEM_HU(o + obj::kListsWanted) == 0x8000) {
                call(func_8006D550, {o}); // woken, so that the clean-up of list 0 meets it
            }
            MEM_WU(o + obj::kFlags) |= obj::flag::kDead;
            clean_up();
            const uint32_t next = world->object_of(0);
            if (next == 0) {
                break;
            }
            respawns++;
            // Every respawn starts dormant and parked, with the respawn countdown 30 loaded as its
            // dormancy.
            EXPECT_NE(flags2(next) & obj::flag2::kParked, 0u) << "dormant";
            EXPECT_EQ(MEM_HU(next + obj::kListsWanted), 0x8000u) << "parked";
            EXPECT_EQ(MEM_H(q(next) + params::kDormancy), 30);
            o = next;
        }
        EXPECT_EQ(respawns, c.respawns) << "count " << c.count;
        if (c.respawns < 6) {
            EXPECT_NE(world->state_of(0) & state::kCreated, 0u) << "a killed placement stays gone";
        }
    }
}

TEST_F(LifecycleTest, ARespawnWakesAfterItsCountdownWithNoPlayerNear) {
    const uint32_t player = world->add_player(0, 0, 0, 0);
    Placement p = at(0);
    p.respawn = 2;
    p.respawn_dormancy = 3;
    world->placements.add(2, 5, p.auto_flags());
    world->set_up();
    // A respawn count of 2 yields one respawn: killing the first object and cleaning up creates a
    // parked one with dormancy 3.
    MEM_WU(spawn(0) + obj::kFlags) |= obj::flag::kDead;
    clean_up();
    const uint32_t o = world->object_of(0);
    ASSERT_NE(o, 0u);
    // Five updates outlast the countdown of 3, so the dormancy reaches 0. The object still stays
    // parked while the player stands on it.
    for (int k = 0; k < 5; k++) {
        call(func_8007FB18);
    }
    EXPECT_NE(flags2(o) & obj::flag2::kParked, 0u) << "a player is within 400";
    EXPECT_EQ(MEM_H(q(o) + params::kDormancy), 0);
    // At exactly 400 units the player no longer holds the object back, and the next update wakes
    // it.
    world->move(player, 400, 0, 0);
    call(func_8007FB18);
    EXPECT_EQ(flags2(o) & obj::flag2::kParked, 0u);
    EXPECT_NE(MEM_HU(o + obj::kListsWanted), 0x8000u);
    EXPECT_EQ(call(func_8007FADC, {world->add_player(1, 0, 0, 0)}).v0_32(), 1u) << "kind 1 always wakes";
}

TEST_F(LifecycleTest, DeletionCleansUpChildrenTargetsAndEntries) {
    const uint32_t p1 = world->add_player(0, 0, 0, 0);
    Placement fires = at(0);
    fires.options = option::kFireOnDeletion;
    world->placements.add(6, 2, fires.auto_flags());
    Placement exit = at(10);
    exit.c = 3;
    world->placements.add(8, 0, exit.auto_flags());
    world->describe(8, 0);
    world->set_up();
    const uint32_t dying = spawn(0);
    MEM_WU(dying + obj::kFlags) |= obj::flag::kHasChildren;
    const uint32_t child = world->objects.add({.kind = 6, .lists = 0x0001});
    MEM_WU(child + obj::kParent) = dying;
    const uint32_t hunter = world->objects.add({.kind = 2, .lists = 0x8000, .creature = true});
    MEM_WU(MEM_WU(hunter + obj::kCreature) + obj::creature::kTarget) = dying;
    // Deletion marks the child dead and out of bounds and hands it to player 1. It also retargets
    // the hunter to player 1, clears the entry's object and fires kFireOnDeletion once with the
    // dying object in a0.
    call(func_8007DCB0, {dying});
    EXPECT_NE(flags(child) & obj::flag::kDead, 0u);
    EXPECT_NE(flags2(child) & obj::flag2::kLeftBounds, 0u);
    EXPECT_EQ(MEM_WU(child + obj::kParent), p1);
    EXPECT_EQ(MEM_WU(MEM_WU(hunter + obj::kCreature) + obj::creature::kTarget), p1) << "the nearer player";
    EXPECT_EQ(world->object_of(0), 0u);
    EXPECT_NE(world->state_of(0) & state::kCreated, 0u) << "stays used up";
    ASSERT_EQ(world->fakes->fired.size(), 1u);
    EXPECT_EQ(world->fakes->fired[0].a0, dying);

    // Entry 1 is the kind 8 placement with c = 3; unlike entry 0, deleting its object clears the
    // created bit.
    const uint32_t trigger = spawn(1);
    ASSERT_NE(trigger, 0u);
    call(func_8007DCB0, {trigger});
    EXPECT_EQ(world->state_of(1) & state::kCreated, 0u) << "an exit frees its entry";
    // An object not created from a placement touches no entry.
    const uint32_t loose = world->objects.add({.kind = 6});
    // Its placement pointer is a fresh 0x34-byte block, not one from the level's table.
    MEM_WU(loose + obj::kPlacement) = world->objects.block(0x34);
    const uint16_t before = world->state_of(0);
    call(func_8007DCB0, {loose});
    EXPECT_EQ(world->state_of(0), before);
}

} // namespace

} // namespace lifecycle_test
