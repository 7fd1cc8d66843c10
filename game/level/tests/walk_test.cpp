// The placement table walk, the creation of placed objects and the spawn entry points.
#include <game/kit.h>
#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/level/testing/world.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <memory>

namespace walk_test {

namespace {

using namespace game;
using namespace game::place;
using game::level::testing::LevelWorld;
using game::level::testing::Placement;

Placement at(int16_t x, int16_t y = 0, int16_t z = 0) {
    Placement p;
    p.x = x, p.y = y, p.z = z;
    return p;
}

class WalkTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        world = std::make_unique<LevelWorld>(rdram, ctx);
        for (const uint32_t type : {2u, 3u, 9u}) {
            world->describe(6, type);
        }
        world->describe(2, 5);
        world->describe(2, 42);
        world->describe(6, 4, (1u << 1) | (1u << 2) | (1u << 11)); // with a model
        world->describe(1, 0);
        world->describe(5, 0);
    }
    void TearDown() override { world.reset(); }
    // Runs the placement walker with four arguments and returns its v0. The tests pass 0 as the
    // first argument to process one slice per call and 1 to cover the whole table in one call. The
    // last argument is the start point, and the third is always 0 here.
    uint32_t walk(uint32_t whole, uint32_t players = 0, uint32_t companions = 0, uint32_t start = 0) {
        return call(func_8007C944, {whole, players, companions, start}).v0_32();
    }
    // Calls an entry point by address with one table index. For 0x8007D768 and 0x8007D6A0 the
    // tests read the result as the object for that entry, or 0 when none is made.
    uint32_t spawn(uint32_t addr, uint32_t i) { return call(get_function(addr), {i}).v0_32(); }
    // Reads the word the object keeps at obj::kPlacement, which tests then offset by params::
    // constants as that entry's parameter block.
    uint32_t params(uint32_t object) { return MEM_WU(object + obj::kPlacement); }
    // The first live object of a kind and type in list 0, or 0.
    uint32_t find(uint32_t kind, uint32_t type) {
        // Follows list 0 from its head through each object's list_next(0) word until a zero link,
        // so only objects linked into list 0 are found.
        for (uint32_t o = MEM_WU(obj::list_head(0)); o != 0; o = MEM_WU(o + obj::list_next(0))) {
            if (MEM_BU(o + obj::kKind) == kind && MEM_BU(o + obj::kType) == type) {
                return o;
            }
        }
        return 0;
    }
    // Owned by the fixture. TearDown destroys it and SetUp builds a new one, so each test or loop
    // case starts from an empty level.
    std::unique_ptr<LevelWorld> world;
};

// Five entries spread over 30 slices give 5 / 30 = 0 entries to each of slices 0 to 28, so the
// whole remainder of 5 falls to slice 29.
TEST_F(WalkTest, ASmallTableIsWalkedByTheLastSlice) {
    world->add_player(0, 0, 0, 0);
    for (int i = 0; i < 5; i++) {
        world->placements.add(6, 2, at(static_cast<int16_t>(10 * i)));
    }
    world->set_up();
    for (int s = 0; s < 29; s++) {
        walk(0);
    }
    EXPECT_EQ(world->object_of(0), 0u) << "slices 0 to 28 are empty";
    // The slice counter counts calls, and after 29 calls it points at the last slice.
    EXPECT_EQ(MEM_W(kSlice), 29);
    walk(0);
    for (int i = 0; i < 5; i++) {
        EXPECT_NE(world->object_of(i), 0u) << i;
        EXPECT_EQ(world->state_of(i) & state::kCreated, state::kCreated);
    }
    EXPECT_EQ(MEM_W(kSlice), 0) << "the counter wraps";
}

// With 65 entries each slice takes 65 / 30 = 2 entries, so slices 0 to 28 cover entries 0 to 57.
// The last slice takes 2 plus the remainder of 5, which is entries 58 to 64.
TEST_F(WalkTest, SlicesCoverALargeTableOnceIn30Calls) {
    world->add_player(0, 0, 0, 0);
    for (int i = 0; i < 65; i++) {
        world->placements.add(6, 2, at(static_cast<int16_t>(i)));
    }
    world->set_up();
    walk(0);
    EXPECT_NE(world->object_of(1), 0u);
    EXPECT_EQ(world->object_of(2), 0u) << "slice 0 is entries 0 and 1";
    for (int s = 1; s < 29; s++) {
        walk(0);
    }
    EXPECT_EQ(world->object_of(58), 0u);
    walk(0);
    EXPECT_NE(world->object_of(64), 0u) << "the last slice takes the remainder";
}

// Each case builds a fresh world with up to two players and two entries, then runs one whole walk.
// Entry 0 is created only when the chosen distance is below 3950. With no player present it is
// created wherever it lies.
TEST_F(WalkTest, TheDistanceTestUsesTheNearerPresentPlayer) {
    struct Case {
        bool first, second;
        int32_t p1x, p2x;
        int16_t x;
        bool created;
    };
    // Spawn distance 3950 for kind 6 type 2; Chebyshev distance on whole units.
    for (const Case c : {Case{true, false, 0, 0, 3949, true}, Case{true, false, 0, 0, 3950, false},
                         Case{true, false, 0, 0, -3950, false}, Case{true, true, 0, 8000, 4500, true},
                         Case{false, true, 0, 20000, -20000, true}, Case{false, false, 0, 0, 30000, true}}) {
        // SetUp runs again on the same memory, so each case starts without the previous case's
        // objects or table.
        TearDown();
        SetUp();
        if (c.first) {
            world->add_player(0, c.p1x, 0, 0);
        }
        if (c.second) {
            world->add_player(1, c.p2x, 0, 0);
        }
        world->placements.add(6, 2, at(c.x));
        world->placements.add(8, 1, at(0)); // spawn distance 0: never by the walker
        world->set_up();
        walk(1);
        EXPECT_EQ(world->object_of(0) != 0, c.created) << c.first << c.second << " " << c.x;
        EXPECT_EQ(world->object_of(1), 0u);
    }
}

// A kind-1 placement whose a field matches the start point passed to walk is applied to the
// existing player. It does not create an object.
TEST_F(WalkTest, PlayerPlacementsMoveThePlayersOfTheStartPoint) {
    const uint32_t p1 = world->add_player(0, 0, 0, 0);
    const uint32_t s = MEM_WU(p1 + obj::kShape);
    // Nonzero velocities set here let the test see that the move zeroes them.
    MEM_W(s + obj::shape::kVelX) = 99;
    MEM_W(s + obj::shape::kVelZ) = 99;
    Placement start = at(300, 400, 50);
    start.a = 2;
    Placement other = at(900);
    other.a = 5;
    world->placements.add(1, 0, start.auto_flags());
    world->placements.add(1, 0, other.auto_flags());
    world->placements.add(11, 0, start); // the second player's: skipped in a one-player game
    MEM_W(kPlayerCount) = 1;
    world->set_up();
    // Set to a nonzero value so that clearing it is observable.
    MEM_W(kPlayerYOffset) = 77;
    // The start point is 2, which selects start. The entry other, with a = 5, is only counted
    // towards kHighestStart.
    walk(1, 1, 0, 2);
    EXPECT_EQ(MEM_W(kPlayerYOffset), 0) << "cleared by every walk";
    // Whole-unit placement coordinates are stored on the shape scaled by 1024, so 300 becomes
    // 307200.
    EXPECT_EQ(MEM_W(s + obj::shape::kX), 300 * 1024);
    EXPECT_EQ(MEM_W(s + obj::shape::kY), 400 * 1024);
    EXPECT_EQ(MEM_W(s + obj::shape::kZ), 50 * 1024);
    EXPECT_EQ(MEM_W(s + obj::shape::kVelX), 0);
    EXPECT_EQ(MEM_W(s + obj::shape::kVelZ), 0);
    // The entry is linked to the player object it moved, not to a new object.
    EXPECT_EQ(world->object_of(0), p1);
    EXPECT_EQ(MEM_HU(0x801D2A84), 50u);
    EXPECT_EQ(MEM_HU(0x801D2A9A), 50u);
    EXPECT_EQ(world->object_of(1), 0u);
    EXPECT_EQ(world->object_of(2), 0u);
    EXPECT_EQ(MEM_B(kHighestStart), 5) << "the highest start point seen";
}

// Kind 1 places the first player and kind 11 the second. In game state 3, kind 11 is ignored with
// one player. In game state 0 with kSwapKinds set, the two kinds trade roles: kind 11 moves the
// first player and kind 1 the second, so kind 1 moves no one in a one-player game.
TEST_F(WalkTest, TwoPlayersAndTheSwapOfGameStateZero) {
    struct Case {
        int32_t players;
        int32_t game_state;
        uint8_t swap;
        uint32_t kind; // placement kind
        int moved;     // 0 first player, 1 second, -1 none
    };
    for (const Case c : {Case{2, 3, 0, 11, 1}, Case{2, 3, 0, 1, 0}, Case{1, 3, 0, 11, -1}, Case{1, 0, 1, 11, 0},
                         Case{1, 0, 1, 1, -1}, Case{2, 0, 1, 1, 1}}) {
        TearDown();
        SetUp();
        // SetUp describes no kind-11 type, so the case adds one before placing it.
        world->describe(11, 0);
        const uint32_t p[2] = {world->add_player(0, 0, 0, 0), world->add_player(1, 0, 0, 0)};
        MEM_W(kPlayerCount) = c.players;
        MEM_W(obj::kGameState) = c.game_state;
        MEM_BU(kSwapKinds) = c.swap;
        world->placements.add(c.kind, 0, at(123));
        world->set_up();
        walk(1, 1, 0, 0);
        for (int k = 0; k < 2; k++) {
            const int32_t x = MEM_W(MEM_WU(p[k] + obj::kShape) + obj::shape::kX);
            // Only the player chosen by the case may land at 123 × 1024. The other must keep x =
            // 0.
            EXPECT_EQ(x == 123 * 1024, k == c.moved)
                << "case kind " << c.kind << " players " << c.players << " swap " << int(c.swap) << " player " << k;
        }
    }
}

// Builds one entry for each creation option and runs one whole walk. Each object is then checked
// for that option's effect.
TEST_F(WalkTest, CreationHonoursTheOptions) {
    world->add_player(0, 0, 0, 0);
    // The pending origin is what a group root copies into kGroupX and the other group coordinates
    // when it is created.
    MEM_W(kPendingX) = 1000 * 1024;
    MEM_W(kPendingY) = -200 * 1024;
    MEM_W(kPendingZ) = 5 * 1024;
    Placement marker = at(10);
    marker.options = option::kMarkerChild;
    Placement fires = at(20);
    fires.options = option::kFireAtCreation;
    Placement counted = at(30);
    counted.options = option::kFireAtCreation;
    counted.counter = 2;
    Placement demand = at(40);
    demand.options = option::kOnDemand;
    Placement root = at(0);
    root.options = option::kGroupRoot;
    Placement member = at(7, 8, 9);
    member.options = option::kRelative;
    Placement arrange = at(60);
    arrange.options = option::kArrange;
    Placement flags = at(70);
    flags.options = static_cast<int16_t>(option::kFlags4000000 | option::kFlags2_8000 | option::kFlags2_200000);
    Placement lists = at(80);
    lists.options = static_cast<int16_t>(option::kListMask);
    Placement turned = at(90);
    turned.r0 = 100, turned.r1 = 200, turned.r2 = 300;
    Placement dormant = at(100);
    dormant.dormancy = 50;
    // The index returned by add is the entry's position in the table, which the object later
    // records at kEntryIndex.
    const int i_root = world->placements.add(6, 3, root.auto_flags()); // fixed: stays absolute
    const int i_marker = world->placements.add(6, 4, marker.auto_flags());
    const int i_fires = world->placements.add(6, 2, fires.auto_flags());
    const int i_counted = world->placements.add(6, 2, counted.auto_flags());
    const int i_demand = world->placements.add(6, 2, demand.auto_flags());
    const int i_member = world->placements.add(6, 2, member.auto_flags());
    const int i_arrange = world->placements.add(6, 9, arrange.auto_flags());
    const int i_flags = world->placements.add(6, 2, flags.auto_flags());
    const int i_lists = world->placements.add(6, 2, lists.auto_flags());
    const int i_turned = world->placements.add(2, 5, turned.auto_flags());
    const int i_dormant = world->placements.add(6, 2, dormant.auto_flags());
    world->set_up();
    walk(1);

    const uint32_t m = world->object_of(i_marker);
    ASSERT_NE(m, 0u);
    // A marker-child object gets teleport byte 19 on its shape and a kind-9 type-1 object whose
    // parent is the marker.
    EXPECT_EQ(MEM_BU(MEM_WU(m + obj::kShape) + obj::shape::kTeleport), 19u);
    const uint32_t child = find(9, 1);
    ASSERT_NE(child, 0u) << "the kind-9 child over it";
    EXPECT_EQ(MEM_WU(child + obj::kParent), m);

    // Fired is checked for exactly one call, so the counted entry's creation must not fire at all.
    ASSERT_EQ(world->fakes->fired.size(), 1u) << "counter 0 fires at creation, counter 2 does not";
    EXPECT_EQ(world->fakes->fired[0].a0, world->object_of(i_fires));
    EXPECT_NE(world->object_of(i_counted), 0u);

    EXPECT_EQ(world->object_of(i_demand), 0u) << "on demand only";
    // While the entry has no object, func_8007D654 returns the entry's on-demand option bit.
    EXPECT_EQ(call(func_8007D654, {static_cast<uint32_t>(i_demand)}).v0_32(), 0x40u);

    EXPECT_EQ(MEM_W(kGroupX), 1000 * 1024) << "the root takes the pending origin";
    EXPECT_EQ(MEM_W(kGroupY), -200 * 1024);
    // A relative member is neither linked nor marked created, so the walker leaves it for the
    // entry points, which add the group origin.
    EXPECT_EQ(world->object_of(i_member), 0u) << "relative members are not linked";
    EXPECT_EQ(world->state_of(i_member) & state::kCreated, 0u);

    EXPECT_EQ(world->fakes->arranged.size(), 1u);
    EXPECT_EQ(world->fakes->arranged[0].a0, world->object_of(i_arrange));
    // The arranging fake must be called with the type-9 object itself.
    EXPECT_NE(MEM_WU(world->object_of(i_arrange) + obj::kSlot30), 0u) << "option 0x0400 adds slot 9";

    const uint32_t f = world->object_of(i_flags);
    EXPECT_NE(MEM_WU(f + obj::kFlags) & 0x4000000, 0u);
    EXPECT_EQ(MEM_WU(f + obj::kFlags2) & 0x208000, 0x208000u);
    // The list-mask option leaves bit 0x4000 set and bit 0x0080 clear in the lists wanted.
    EXPECT_EQ(MEM_HU(world->object_of(i_lists) + obj::kListsWanted) & 0x4080, 0x4000u);

    ASSERT_NE(world->object_of(i_turned), 0u);
    // The pose takes r0 at offset 0 and r2 at offset 2. Offsets 4 and 0x0A both take 2048 − r1, so
    // r1 = 200 gives 1848.
    const uint32_t pose = MEM_WU(world->object_of(i_turned) + obj::kPose);
    ASSERT_NE(pose, 0u);
    EXPECT_EQ(MEM_H(pose + 0x00), 100);
    EXPECT_EQ(MEM_H(pose + 0x02), 300);
    EXPECT_EQ(MEM_H(pose + 0x04), 2048 - 200);
    EXPECT_EQ(MEM_H(pose + 0x0A), 2048 - 200);

    // A nonzero dormancy creates the object parked. The kParked flag is set, the lists wanted
    // become exactly 0x8000, and the kind-6 shape gets 1 at 0x68.
    const uint32_t d = world->object_of(i_dormant);
    EXPECT_NE(MEM_WU(d + obj::kFlags2) & obj::flag2::kParked, 0u);
    EXPECT_EQ(MEM_HU(d + obj::kListsWanted), 0x8000u) << "parked";
    EXPECT_EQ(MEM_H(MEM_WU(d + obj::kShape) + obj::shape::k0x68), 1) << "a dormant kind-6 object";

    EXPECT_EQ(world->object_of(i_root), 0u) << "a root made relative at set-up is not linked either";
    // The index is stored as a signed halfword and compared with the table index.
    for (int i : {i_marker, i_fires}) {
        EXPECT_EQ(MEM_H(world->object_of(i) + kEntryIndex), i);
    }
}

// Each coordinate is the placement's whole units times 1024 plus the group origin. For example, x
// is (7 + 1000) × 1024 and y is (8 − 200) × 1024 = −192 × 1024.
TEST_F(WalkTest, RelativeMembersAddTheGroupOrigin) {
    world->add_player(0, 0, 0, 0);
    MEM_W(kGroupX) = 1000 * 1024;
    MEM_W(kGroupY) = -200 * 1024;
    MEM_W(kGroupZ) = 5 * 1024;
    Placement member = at(7, 8, 9);
    member.options = option::kRelative;
    world->placements.add(6, 2, member.auto_flags());
    world->set_up();
    // A relative entry is never linked to its object, so each call through this entry point makes
    // a new one.
    const uint32_t first = spawn(0x8007D768, 0);
    const uint32_t second = spawn(0x8007D768, 0);
    ASSERT_NE(first, 0u);
    EXPECT_NE(second, first) << "never linked: spawned again";
    const uint32_t s = MEM_WU(first + obj::kShape);
    EXPECT_EQ(MEM_W(s + obj::shape::kX), 1007 * 1024);
    EXPECT_EQ(MEM_W(s + obj::shape::kY), -192 * 1024);
    EXPECT_EQ(MEM_W(s + obj::shape::kZ), 14 * 1024);
}

// 0x8007D768 creates or returns the entry's linked object and clears the on-demand bit in its
// parameters. 0x8007D6A0 always creates a new object and relinks the entry to it.
TEST_F(WalkTest, SpawnEntryPoints) {
    Placement demand = at(40);
    demand.options = option::kOnDemand;
    world->placements.add(6, 2, demand.auto_flags());
    world->placements.add(6, 2, at(50));
    world->set_up();
    const uint32_t o = spawn(0x8007D768, 0);
    ASSERT_NE(o, 0u) << "the entry point ignores option 0x40";
    EXPECT_EQ(spawn(0x8007D768, 0), o) << "the existing object";
    EXPECT_EQ(MEM_HU(params(o) + params::kOptions) & option::kOnDemand, 0u);
    // func_8007D654 returns 0 once the entry has an object, even though it returned the on-demand
    // bit before.
    EXPECT_EQ(call(func_8007D654, {0}).v0_32(), 0u) << "it has an object now";
    const uint32_t forced = spawn(0x8007D6A0, 0);
    ASSERT_NE(forced, 0u);
    EXPECT_NE(forced, o);
    EXPECT_EQ(world->object_of(0), forced);
    // After the forced spawn, the parameter block read through the new object has the on-demand
    // bit set again.
    EXPECT_EQ(MEM_HU(params(forced) + params::kOptions) & option::kOnDemand, option::kOnDemand);
    // Indices outside the table, as links from data can hold.
    for (const uint32_t i : {2u, 0xFFFFu, 0x7FFFu}) {
        // The table holds two entries, so 2 is the first index past its end. Every entry point
        // returns 0 for these indices.
        EXPECT_EQ(spawn(0x8007D768, i), 0u) << i;
        EXPECT_EQ(spawn(0x8007D6A0, i), 0u) << i;
        EXPECT_EQ(call(func_8007D654, {i}).v0_32(), 0u) << i;
    }
}

// One whole walk in game state 3 places creatures, exits and a restart point, and each object's
// dead flag, creature values and markers are checked.
TEST_F(WalkTest, CreaturesAndExits) {
    world->add_player(0, 0, 0, 0);
    MEM_W(0x8009EAE0 + 16 * 4 + 4) = 1; // level 4 opens with 5 collections: closed
    MEM_W(0x8009EAE0 + 16 * 4 + 8) = 5;
    Placement sealed = at(10);
    sealed.b = -1; // needs all 40 pickups
    Placement open = at(20);
    open.b = 3; // entries below 8 are open
    Placement tuned = at(30);
    tuned.c = 10, tuned.d = 1;
    Placement exit_closed = at(40);
    exit_closed.c = 3, exit_closed.d = 4;
    Placement exit_open = at(50);
    exit_open.c = 3, exit_open.d = 2, exit_open.respawn_dormancy = 1;
    Placement restart = at(60);
    restart.c = 4;
    world->placements.add(2, 42, sealed.auto_flags());
    world->placements.add(2, 42, open.auto_flags());
    world->placements.add(2, 5, tuned.auto_flags());
    world->placements.add(8, 0, exit_closed.auto_flags());
    world->placements.add(8, 0, exit_open.auto_flags());
    world->placements.add(8, 0, restart.auto_flags());
    // The restart point's marker is kind 6 type 87, which SetUp does not describe.
    world->describe(6, 87);
    MEM_W(obj::kGameState) = 3;
    MEM_W(0x800A5978 + 4) = 3;
    world->set_up();
    walk(1);
    // The sealed entry is created but flagged dead, while the open entry stays alive.
    EXPECT_NE(MEM_WU(world->object_of(0) + obj::kFlags) & obj::flag::kDead, 0u);
    EXPECT_EQ(MEM_WU(world->object_of(1) + obj::kFlags) & obj::flag::kDead, 0u);
    // Tuned values from c and d end up in the creature block: 158 as the wake distance and 1 × 158
    // / 10 = 15 as the leash.
    const uint32_t ai = MEM_WU(world->object_of(2) + obj::kCreature);
    EXPECT_EQ(MEM_W(ai + obj::creature::kWakeDistance), 158);
    EXPECT_EQ(MEM_W(ai + obj::creature::kLeash), 15) << "1 x 158 / 10";
    EXPECT_NE(MEM_WU(world->object_of(2) + obj::kFlags2) & 0x40, 0u);
    EXPECT_NE(MEM_WU(world->object_of(3) + obj::kFlags) & obj::flag::kDead, 0u) << "closed exit";
    // Removing the closed exit sets the kExitRemoved byte to 1.
    EXPECT_EQ(MEM_BU(kExitRemoved), 1u);
    const uint32_t exit = world->object_of(4);
    EXPECT_EQ(MEM_WU(exit + obj::kFlags) & obj::flag::kDead, 0u);
    // The marker's creation applies its colours, and the exit again after choosing one.
    ASSERT_EQ(world->fakes->colours.size(), 2u) << "the open exit's marker";
    // The second colour call is the exit's, and its a0 is the marker object.
    const uint32_t marker = world->fakes->colours.back().a0;
    EXPECT_EQ(MEM_BU(marker + obj::kKind), 7u);
    EXPECT_EQ(MEM_BU(MEM_WU(marker + obj::kSlot18)), 1u) << "colour 1 for start point 1";
    EXPECT_EQ(MEM_W(MEM_WU(marker + obj::kShape) + obj::shape::kZ), 100 * 1024);
    EXPECT_EQ(MEM_WU(marker + obj::kParent), exit);
    // The restart point's marker is found by kind and type in list 0 and must hang under entry 5's
    // object.
    const uint32_t flag = find(6, 87);
    ASSERT_NE(flag, 0u) << "the restart point's marker";
    EXPECT_EQ(MEM_WU(flag + obj::kParent), world->object_of(5));
}

} // namespace

} // namespace walk_test

namespace walk_test {
namespace {

// A kind-6 type-5 description with flags 0x4040 and slot bits 2 and 11 makes creation consult the
// four-point list.
TEST_F(WalkTest, FourPointEntriesOfMarkedPieces) {
    game::logic::testing::Description marked;
    marked.flags = 0x4040;
    marked.slots = (1u << 2) | (1u << 11);
    world->data->set_description(6, 5, marked);
    world->placements.add(6, 5, at(10));
    world->placements.add(6, 5, at(20));
    world->set_up();
    // A list of two entries that pair with each other.
    const uint32_t list = world->objects.block(2 * 72);
    // The list pointer and count are read through kFourPoints and kFourPointCount, so both must be
    // set before the spawn.
    MEM_WU(kFourPoints) = list;
    MEM_WU(kFourPointCount) = 2;
    MEM_HU(list + 0) = 1, MEM_HU(list + 2) = 2;
    MEM_HU(list + 72) = 2, MEM_HU(list + 72 + 2) = 1;
    testing::internal::CaptureStderr();
    // Spawning entry 0 passes its x, 10 × 1024, to the four-point fake once and must print no
    // four-point line.
    const uint32_t o = call(func_8007D768, {0}).v0_32();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("four-point"), std::string::npos);
    ASSERT_EQ(world->fakes->four_points.size(), 1u);
    EXPECT_EQ(world->fakes->four_points[0].a0, 10u * 1024);
    EXPECT_EQ(MEM_H(params(o) + params::kNearestPoint), 5);
    EXPECT_EQ(MEM_H(params(o) + params::kPairedPoint), 6);
    // Without the pair the look-up stops the game; the line names the placement first.
    MEM_HU(list + 72) = 3;
    testing::internal::CaptureStderr();
    call(func_8007D768, {1});
    // The error output for the failed look-up must contain the placement's index in the table.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("placement entry 1"), std::string::npos);
}

} // namespace
} // namespace walk_test
