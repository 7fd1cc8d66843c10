/*
 * Checks the object framework by calling its routines through the MIPS call harness against
 * emulated memory, then reading results back as raw words, halves and bytes. FrameworkTest
 * inherits the memory, context, call helper, table builder `data` and recording `fakes` from the
 * fixture. Its SetUp seeds descriptions and effect templates so plain creation works; each test
 * then adds its own tables before creating objects. PassTest adds fake kind updates for
 * whole-frame runs. Positions are fixed point with 10 fractional bits, so a world unit n is stored
 * as n << 10.
 */
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/utility.h>

#include <game/logic/testing/contracts.h>
#include <game/logic/testing/framework.h>
#include <game/logic/testing/objects.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include "framework_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace framework_test {

namespace {

using namespace game;
using namespace game::fw;
using game::logic::testing::Description;
using game::logic::testing::PoolType;
using test_support::FakeFunction;

constexpr uint32_t kUpdates = 0x80700000; // made-up addresses of kind updates and handlers

class FrameworkTest : public logic_test::FrameworkFixture {
protected:
    void SetUp() override {
        // The framework must be set up before any table is written, since the descriptions below
        // go into the memory it prepares.
        set_up_framework();
        // Each kind 1 to 9 gets an empty type-0 description, so `create(..., kind, 0)` succeeds in
        // tests that add no tables of their own.
        for (uint32_t kind = 1; kind <= 9; kind++) {
            data->set_description(kind, 0, Description{});
        }
        for (const uint32_t type : {0u, 3u, 8u}) {
            data->set_effect(type, game::logic::testing::EffectTemplate{});
        }
    }
    // Arguments go to func_8006C768 in the order x, y, z, kind, type, param, region, so region is
    // passed last even though it comes before param here. The result is the object address, or 0
    // when creation is refused. A region of -1 asks the routine to look the region up.
    uint32_t create(int32_t x, int32_t y, int32_t z, uint32_t kind, uint32_t type, int32_t region = 3,
                    uint32_t param = 0) {
        return call(func_8006C768, {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), kind,
                                    type, param, static_cast<uint32_t>(region)})
            .v0_32();
    }
    uint32_t shape(uint32_t object) { return MEM_WU(object + obj::kShape); }
    uint32_t call_function_at(uint32_t addr, uint32_t a0) { return call(get_function(addr), {a0}).v0_32(); }
    uint32_t flags(uint32_t object) { return MEM_WU(object + obj::kFlags); }
    // The pool table at kPools has one 8-byte entry per kind, and the first word of that entry
    // points to the kind's array of 8-byte type entries. For example, kind 6 type 1 is the word at
    // kPools + 48, plus 8.
    uint32_t type_entry(uint32_t kind, uint32_t type) { return MEM_WU(kPools + 8 * kind) + 8 * type; }
    uint32_t kind_live(uint32_t kind) { return MEM_BU(kPools + 8 * kind + pool::kLive); }
    uint32_t type_live(uint32_t kind, uint32_t type) { return MEM_BU(type_entry(kind, type) + pool_type::kLive); }
    // Walks intrusive list k from its head word through each object's own next link for that list
    // until it reaches 0. Objects can sit in several lists at once.
    bool in_list(uint32_t object, uint32_t k) {
        for (uint32_t o = MEM_WU(obj::list_head(k)); o != 0; o = MEM_WU(o + obj::list_next(k))) {
            if (o == object) {
                return true;
            }
        }
        return false;
    }
    // Sum of the heap's block sizes (must always be the whole region).
    uint64_t heap_total() {
        uint64_t sum = 0;
        for (uint32_t b = kHeapStart; b < kHeapEnd; b += MEM_WU(b)) {
            // A zero block size would never advance b, so the walk stops and returns 0, which can
            // never equal the full heap size.
            if (MEM_WU(b) == 0) {
                return 0;
            }
            sum += MEM_WU(b);
        }
        return sum;
    }
    uint32_t free_bytes() {
        uint32_t sum = 0;
        // Each block starts with its size word, and a half of 1 at offset 4 marks it as free.
        // Comparing this sum before and after a test shows whether every block was returned.
        for (uint32_t b = kHeapStart; b < kHeapEnd && MEM_WU(b) != 0; b += MEM_WU(b)) {
            if (MEM_HU(b + 4) == 1) {
                sum += MEM_WU(b);
            }
        }
        return sum;
    }
};

// ---- Pools ------------------------------------------------------------------------

TEST_F(FrameworkTest, AFullChainTypeHandsOutItsOldestObjectAgain) {
    // Kind 6 type 0 holds three records with mode 1, and type 1 holds three with mode 0.
    data->set_pool(6, 0, {PoolType{3, 1}, PoolType{3, 0}});
    const uint32_t first = call(func_800632A8, {6, 0}).v0_32();
    const uint32_t second = call(func_800632A8, {6, 0}).v0_32();
    call(func_800632A8, {6, 0});
    // The fourth request finds three live records, so mode 1 hands the oldest one out again
    // without raising the counts. The fifth request returns the same record.
    EXPECT_EQ(call(func_800632A8, {6, 0}).v0_32(), first);
    EXPECT_EQ(call(func_800632A8, {6, 0}).v0_32(), first);
    EXPECT_EQ(type_live(6, 0), 3u);
    EXPECT_EQ(kind_live(6), 3u);

    for (int i = 0; i < 3; i++) {
        EXPECT_NE(call(func_800632A8, {6, 1}).v0_32(), 0u);
    }
    EXPECT_EQ(call(func_800632A8, {6, 1}).v0_32(), 0u) << "mode 0: full is full";

    // Returning the oldest relinks the chain; the next full request hands out the second.
    MEM_BU(first + obj::kKind) = 6;
    MEM_BU(first + obj::kType) = 0;
    call(func_800633C8, {first});
    EXPECT_EQ(type_live(6, 0), 2u);
    // With two live records the next request gets a fresh one. The type is then full again, and
    // the oldest record still in the chain is now `second`.
    EXPECT_NE(call(func_800632A8, {6, 0}).v0_32(), first);
    EXPECT_EQ(call(func_800632A8, {6, 0}).v0_32(), second);
}

TEST_F(FrameworkTest, PoolCountsNeverGoBelowZeroAndUnlimitedPoolsAreNotCounted) {
    data->set_pool(2, 5, {PoolType{2, 0}});
    data->set_pool(3, 0, {PoolType{0, 0}});
    const uint32_t o = call(func_800632A8, {2, 0}).v0_32();
    MEM_BU(o + obj::kKind) = 2;
    // Releasing twice leaves both byte counts at 0 instead of wrapping around below zero.
    call(func_800633C8, {o});
    call(func_800633C8, {o});
    EXPECT_EQ(type_live(2, 0), 0u);
    EXPECT_EQ(kind_live(2), 0u);
    // Kind 3 has 0 as its second set_pool argument and a type limit of 0. The request still raises
    // the type count to 1, but the release below leaves it there.
    const uint32_t free_one = call(func_800632A8, {3, 0}).v0_32();
    EXPECT_EQ(type_live(3, 0), 1u);
    MEM_BU(free_one + obj::kKind) = 3;
    call(func_800633C8, {free_one});
    EXPECT_EQ(type_live(3, 0), 1u) << "no limits: the counts are left as they were";
}

TEST_F(FrameworkTest, KindsAndTypesBeyondThePoolTablesAreRefused) {
    data->set_pool(6, 0, {PoolType{}, PoolType{}});
    // Kinds 13 and 200 lie past the pool table, and kind 6 has only types 0 and 1, so type 2 is
    // refused as well.
    EXPECT_EQ(call(func_800632A8, {13, 0}).v0_32(), 0u);
    EXPECT_EQ(call(func_800632A8, {200, 0}).v0_32(), 0u);
    EXPECT_EQ(call(func_800632A8, {6, 2}).v0_32(), 0u);
    EXPECT_NE(call(func_800632A8, {6, 1}).v0_32(), 0u);
    EXPECT_NE(call(func_800632A8, {4, 77}).v0_32(), 0u) << "a kind without a pool takes a plain record";
    EXPECT_EQ(create(0, 0, 0, 13, 0), 0u);
}

TEST_F(FrameworkTest, DroppedItemsAreRaisedAndCounted) {
    data->set_description(6, 0x54, Description{});
    data->set_description(6, 0x55, Description{});
    data->set_description(2, 40, Description{});
    // The drop list for type 40 names two items, 0x54 at byte 0 and 0x55 at byte 2. The zero bytes
    // add nothing.
    data->set_drops(40, {0x54, 0, 0x55, 0});
    const uint32_t dropper = create(10, 20, 30, 2, 40);
    // A life of 1 means the dropper is still alive, so the first call must not create anything.
    // Only a life of 0 lets it drop.
    MEM_H(shape(dropper) + obj::shape::kLife) = 1;
    const uint32_t before = MEM_WU(obj::kLastCreated);
    call(func_80062E6C, {dropper});
    EXPECT_EQ(MEM_WU(obj::kLastCreated), before) << "lifetime left: nothing dropped";
    MEM_H(shape(dropper) + obj::shape::kLife) = 0;
    call(func_80062E6C, {dropper});
    std::vector<uint32_t> items;
    // Every object in list 0 other than the dropper is a dropped item, and creation pushes each
    // new one at the head.
    for (uint32_t o = MEM_WU(obj::list_head(0)); o != 0; o = MEM_WU(o + obj::list_next(0))) {
        if (o != dropper) {
            items.push_back(o);
        }
    }
    ASSERT_EQ(items.size(), 2u);
    // Newest first in list 0: the 'U' item (byte 2) then the 'T' item (byte 0).
    const struct {
        uint32_t type;
        int32_t raise;
    } expected[] = {{0x55, 240}, {0x54, 80}};
    // Each item starts higher by its raise and stores the negative raise for later. For the 0x55
    // item, z = (30 + 240) << 10 = 276480 and the raise field is -(240 << 10) = -245760.
    for (int i = 0; i < 2; i++) {
        const uint32_t s = shape(items[i]);
        EXPECT_EQ(MEM_BU(items[i] + obj::kType), expected[i].type);
        EXPECT_EQ(MEM_W(s + obj::shape::kZ), (30 + expected[i].raise) << 10);
        EXPECT_EQ(MEM_W(s + obj::shape::kRaise), -(expected[i].raise << 10));
        EXPECT_EQ(MEM_H(s + obj::shape::kLife), 250);
        EXPECT_NE(flags(items[i]) & obj::flag::kFade, 0u);
        EXPECT_NE(MEM_WU(items[i] + obj::kFlags2) & obj::flag2::kNeverParked, 0u);
    }
    // The three counter expectations below are totals taken after all of these calls.
    call(func_80062FF4);
    call(func_80063010, {2, 40});
    call(func_80063010, {7, 0x54});
    call(func_80063010, {6, 0x55});
    EXPECT_EQ(MEM_WU(kItemsU), 1u);
    EXPECT_EQ(MEM_WU(kItemsT), 2u);
    EXPECT_EQ(MEM_WU(kItemsT2), 2u);
}

// ---- Creation and deletion ----------------------------------------------------------

TEST_F(FrameworkTest, CreationFillsTheObjectAndLooksTheRegionUpWithTheCentreHeight) {
    // Slots 2, 4, 8 and 11 ask for the shape, creature, pose and one more sub-record. The list
    // word adds lists 0 and 6 to the defaults.
    data->set_description(2, 4,
                          Description{.flags = 0x40,
                                      .lists = 0x0041,
                                      .slots = (1u << 2) | (1u << 4) | (1u << 8) | (1u << 11),
                                      .health = 30,
                                      .limits = 0});
    data->set_kind_model(2, 0, 0x80650000, 25, 12);
    MEM_WU(obj::kPlayer1) = 0x80412340;
    // Kind 0x102 and type 0x304 become kind 2 and type 4, so only their low bytes count. A region
    // of -1 forces a lookup.
    const uint32_t o = create(100, -200, 5, 0x102, 0x304, -1);
    ASSERT_NE(o, 0u);
    const uint32_t s = shape(o);
    EXPECT_EQ(MEM_BU(o + obj::kKind), 2u);
    EXPECT_EQ(MEM_BU(o + obj::kType), 4u);
    EXPECT_EQ(MEM_W(s + obj::shape::kX), 100 << 10);
    EXPECT_EQ(MEM_W(s + obj::shape::kPrevY), -200 << 10);
    EXPECT_EQ(MEM_H(s + obj::shape::kRadius), 25);
    EXPECT_EQ(MEM_H(s + obj::shape::kLife), 30);
    EXPECT_EQ(MEM_H(s + obj::shape::k0x44), 1000) << "damping from the gravity record's limits";
    ASSERT_EQ(fakes->region_queries.size(), 1u);
    // The lookup uses the centre height, not the bare z. With z = 5 and the model's centre height
    // of 12, the query height is 17.
    EXPECT_EQ(fakes->region_queries[0], (std::array<float, 3>{100.0f, -200.0f, 17.0f}));
    EXPECT_EQ(MEM_H(s + obj::shape::kRegion), 7);
    EXPECT_EQ(MEM_W(MEM_WU(o + obj::kHome) + 8), 5 << 10);
    EXPECT_EQ(MEM_WU(MEM_WU(o + obj::kCreature) + obj::creature::kTarget), 0x80412340u);
    EXPECT_EQ(MEM_WU(MEM_WU(o + obj::kPose) + obj::pose::kModel), 0x80650000u);
    EXPECT_EQ(flags(o), obj::flag::kActive | obj::flag::kNew);
    // Bit 14 (0x4000) is why the object also appears in list 14 below.
    EXPECT_EQ(MEM_HU(o + obj::kListsIn), 0x0001 | 0x0040 | 0x4000 | 0x0800) << "list 0, its own, default update, pose";
    EXPECT_TRUE(in_list(o, 14));
    EXPECT_EQ(MEM_WU(obj::kLastCreated), o);

    // An explicit region of 9 is stored as given, so the lookup count stays at 1.
    const uint32_t given = create(1, 2, 3, 2, 4, 9);
    EXPECT_EQ(MEM_H(shape(given) + obj::shape::kRegion), 9);
    EXPECT_EQ(fakes->region_queries.size(), 1u);
}

TEST_F(FrameworkTest, RaceLevelTriggersOfTypeOneAreNeverDespawned) {
    for (const int32_t state : {22, 23}) {
        MEM_W(obj::kGameState) = state;
        const uint32_t zone = create(0, 0, 0, 8, 1);
        ASSERT_NE(zone, 0u);
        // Kind 8 type 1 gets flags2 0x18000 while the game state is 22 and only 0x8000 while it is
        // 23. In both states it lands in list 12.
        EXPECT_EQ(MEM_WU(zone + obj::kFlags2), state == 22 ? 0x18000u : 0x8000u);
        EXPECT_EQ(flags(zone), obj::flag::kActive | obj::flag::kNew);
        EXPECT_TRUE(in_list(zone, 12));
        EXPECT_FALSE(in_list(zone, 11)) << "kind 8 takes no pose list";
    }
}

TEST_F(FrameworkTest, AFailedSetUpRestoresThePoolCountsAndFreesItsBlocks) {
    // Type 1 of kind 2 holds two records in mode 1, so a failed creation would show up as a live
    // count or a chained record.
    data->set_pool(2, 4, {PoolType{}, PoolType{2, 1}});
    data->set_description(2, 1, Description{.slots = (1u << 2) | (1u << 4) | (1u << 8)});
    const uint32_t before = free_bytes();
    // Set-up fails on the third sub-record, after two have been allocated. Every check below then
    // proves those allocations and the pool bookkeeping were undone.
    fakes->fail_setup_after = 3; // the third sub-record fails
    EXPECT_EQ(create(0, 0, 0, 2, 1), 0u);
    EXPECT_EQ(kind_live(2), 0u);
    EXPECT_EQ(type_live(2, 1), 0u);
    EXPECT_EQ(MEM_WU(type_entry(2, 1) + pool_type::kChain), 0u);
    EXPECT_EQ(free_bytes(), before);
    EXPECT_EQ(MEM_WU(obj::list_head(0)), 0u);
    // The heap still adds up to its full size, so no block header was left broken by the partial
    // set-up.
    EXPECT_EQ(heap_total(), kHeapSize);
}

TEST_F(FrameworkTest, DeletionUnlinksFreesAndForgetsTheLastCreated) {
    const uint32_t before = free_bytes();
    const uint32_t a = create(0, 0, 0, 6, 0);
    const uint32_t b = create(0, 0, 0, 6, 0);
    // A nonzero sound count makes deletion stop the object's voices. Only `a` has one, so it is
    // the only entry recorded.
    MEM_BU(a + obj::kSoundCount) = 2;
    call(func_8006E584, {a});
    // `b` was created last, so deleting `a` leaves the last-created word alone. Deleting `b` then
    // clears it to 0.
    EXPECT_EQ(MEM_WU(obj::kLastCreated), b);
    EXPECT_EQ(fakes->voices_stopped, std::vector<uint32_t>{a});
    call(func_8006E584, {b});
    EXPECT_EQ(MEM_WU(obj::kLastCreated), 0u);
    EXPECT_EQ(MEM_WU(obj::list_head(0)), 0u);
    EXPECT_EQ(MEM_WU(obj::list_head(14)), 0u);
    EXPECT_EQ(free_bytes(), before);
}

// ---- Lists and passes -------------------------------------------------------------

TEST_F(FrameworkTest, ListSyncPushesAtTheHeadAndUnlinksCleanly) {
    const uint32_t a = create(0, 0, 0, 6, 0);
    const uint32_t b = create(0, 0, 0, 6, 0);
    // Wanting bit 3 and syncing links `a` at the head of list 3, while `b` stays at the head of
    // list 0 because it was created later.
    MEM_HU(a + obj::kListsWanted) = MEM_HU(a + obj::kListsWanted) | 0x8;
    call(func_8006D474, {a});
    EXPECT_EQ(MEM_WU(obj::list_head(3)), a);
    EXPECT_EQ(MEM_WU(obj::list_head(0)), b);
    // With no lists wanted, the sync unlinks `b` everywhere. This makes `a` the head of list 0
    // with a prev link of 0, and `b`'s lists-in word becomes 0.
    MEM_HU(b + obj::kListsWanted) = 0;
    call(func_8006D474, {b});
    EXPECT_EQ(MEM_WU(obj::list_head(0)), a);
    EXPECT_EQ(MEM_WU(a + obj::list_prev(0)), 0u);
    EXPECT_EQ(MEM_HU(b + obj::kListsIn), 0u);
}

TEST_F(FrameworkTest, UpdateListsFollowTheWantedBitsAndTheKind) {
    struct Case {
        uint32_t kind;
        uint16_t wanted;
        bool pose;
        uint16_t result;
    };
    // For example, kind 6 wanting 0x0280 with a pose ends with 0x0880: bit 0x0200 goes and pose
    // bit 0x0800 is added. Kind 8 with a pose gets no 0x0800.
    for (const Case c :
         {Case{6, 0x0000, false, 0x4000}, Case{6, 0x0202, false, 0x2002}, Case{6, 0x0282, false, 0x0082},
          Case{6, 0x0280, true, 0x0880}, Case{6, 0x0200, false, 0x0200}, Case{9, 0x0001, true, 0x1801},
          Case{8, 0x0001, true, 0x1001}, Case{2, 0x2000, true, 0x2000}, Case{6, 0x0080, false, 0x0080}}) {
        // One scratch address serves every case, with kind, wanted bits and pose word rewritten
        // before each call.
        const uint32_t o = 0x80400000;
        MEM_BU(o + obj::kKind) = static_cast<uint8_t>(c.kind);
        MEM_HU(o + obj::kListsWanted) = c.wanted;
        MEM_WU(o + obj::kPose) = c.pose ? 0x80410000 : 0;
        call(func_8006CAE0, {o});
        EXPECT_EQ(MEM_HU(o + obj::kListsWanted), c.result) << c.kind << " " << std::hex << c.wanted;
    }
}

class PassTest : public FrameworkTest {
protected:
    // A kind update at a made-up address that runs `body` for the object.
    void on_update(uint32_t kind, std::function<void(uint32_t)> body) {
        // Each kind has its own update slot 0x10 apart, so kinds 1 to 9 never share an address.
        // The fake forwards a0, the object, to `body`.
        const uint32_t addr = kUpdates + 0x10 * kind;
        updates.push_back(std::make_unique<FakeFunction>(
            addr, [body](uint8_t*, MipsContext* c) { body(static_cast<uint32_t>(c->r[4])); }));
        data->set_kind_update(kind, addr);
    }
    // Keeping the fakes here keeps them registered for the test's whole life, across every frame
    // run.
    std::vector<std::unique_ptr<FakeFunction>> updates;
};

TEST_F(PassTest, AnObjectKilledInItsUpdateIsSkippedLaterAndDeletedAtFrameEnd) {
    std::vector<uint32_t> seen;
    data->set_description(6, 1, Description{.lists = 0x0201}); // late pass, list 9
    const uint32_t early = create(0, 0, 0, 6, 0);              // default pass, list 14
    const uint32_t late = create(0, 0, 0, 6, 1);
    on_update(6, [&](uint32_t o) {
        seen.push_back(o);
        if (o == late) {
            MEM_WU(o + obj::kFlags) = MEM_WU(o + obj::kFlags) | obj::flag::kDead;
        }
    });
    game::logic::testing::run_object_frame(rdram, ctx);
    // The list-9 object is updated before the list-14 one. `late` is flagged dead inside its own
    // update, and by the end of the frame it has left list 0 and the placement, while `early`
    // remains.
    EXPECT_EQ(seen, (std::vector<uint32_t>{late, early}));
    EXPECT_FALSE(in_list(late, 0));
    EXPECT_EQ(fakes->removed_from_placement, std::vector<uint32_t>{late});
    EXPECT_TRUE(in_list(early, 0));
    seen.clear();
    game::logic::testing::run_object_frame(rdram, ctx);
    // In the next frame only `early` is updated.
    EXPECT_EQ(seen, std::vector<uint32_t>{early});
}

TEST_F(PassTest, AnObjectCreatedDuringAPassWaitsForTheNextFrame) {
    std::vector<uint32_t> seen;
    uint32_t child = 0;
    create(0, 0, 0, 6, 0);
    on_update(6, [&](uint32_t o) {
        seen.push_back(o);
        if (child == 0) {
            MipsContext inner = test_support::make_context();
            // The nested creation runs in a fresh context whose stack pointer sits 0x100 below the
            // outer one, so it does not overwrite the stack frame of the update still running.
            inner.r[29] = ctx.r[29] - 0x100;
            child = test_support::call_function(rdram, inner, func_8006C768, {{1, 1, 1, 6, 0, 0, 3}, {}, {}, {}, {}})
                        .v0_32();
        }
    });
    game::logic::testing::run_object_frame(rdram, ctx);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(seen.size(), 1u);
    // The child is already at the head of list 14 but was not updated in this frame. Both objects
    // are updated in the next one.
    EXPECT_EQ(MEM_WU(obj::list_head(14)), child);
    seen.clear();
    game::logic::testing::run_object_frame(rdram, ctx);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(PassTest, HandlersGetShapeCreatureAndPoseOnlyForKindsOneTwoAndSix) {
    std::map<uint32_t, std::array<uint32_t, 3>> args;
    FakeFunction handler(kUpdates + 0x800, [&](uint8_t*, MipsContext* c) {
        args[static_cast<uint32_t>(c->r[4])] = {static_cast<uint32_t>(c->r[5]), static_cast<uint32_t>(c->r[6]),
                                                static_cast<uint32_t>(c->r[7])};
    });
    std::map<uint32_t, uint32_t> objects;
    for (const uint32_t kind : {1u, 2u, 5u, 6u}) {
        data->set_kind_model(kind, 0, 0x80650000, 20, 10);
        // Flags 0x10000040 together with a handler address make func_8006D928 call kUpdates +
        // 0x800 for each object.
        data->set_description(kind, 0,
                              Description{.flags = 0x10000040,
                                          .slots = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 8),
                                          .handler = kUpdates + 0x800});
        objects[kind] = create(0, 0, 0, kind, 0);
        ASSERT_NE(objects[kind], 0u);
    }
    for (const auto& [kind, o] : objects) {
        MipsContext c = test_support::make_context();
        // a1 to a3 are preset to 0x55, so an argument the routine does not set still reads 0x55.
        // This is how kind 5 is told apart from the others.
        c.r[5] = c.r[6] = c.r[7] = 0x55;
        test_support::call_function(rdram, c, func_8006D928, {{o}, {}, {}, {}, {}});
        ASSERT_EQ(args.count(o), 1u) << kind;
        if (kind == 5) {
            EXPECT_EQ(args[o], (std::array<uint32_t, 3>{0x55, 0x55, 0x55}));
        } else {
            EXPECT_EQ(args[o], (std::array<uint32_t, 3>{shape(o), MEM_WU(o + obj::kCreature), MEM_WU(o + obj::kPose)}));
        }
    }
}

TEST_F(PassTest, AHandlerWordOfZeroIsSkipped) {
    data->set_description(6, 2, Description{.flags = 0x10000040});
    const uint32_t o = create(0, 0, 0, 6, 2);
    // The bit is forced back on, so the frame has to meet a handler bit with a handler word of 0.
    EXPECT_EQ(flags(o) & obj::flag::kHandler, 0u) << "the set-up clears the bit when the description has no handler";
    MEM_WU(o + obj::kFlags) = MEM_WU(o + obj::kFlags) | obj::flag::kHandler;
    game::logic::testing::run_object_frame(rdram, ctx); // would end the program through the lookup
    // kNew being cleared shows the frame ran past this object. A kind-9 object created afterwards
    // is processed the same way.
    EXPECT_EQ(flags(o) & obj::flag::kNew, 0u);
    data->set_description(9, 0, Description{});
    const uint32_t helper = create(0, 0, 0, 9, 0);
    game::logic::testing::run_object_frame(rdram, ctx);
    EXPECT_EQ(flags(helper) & obj::flag::kNew, 0u);
}

TEST_F(PassTest, TheHandlerPassChecksDeadObjectsToo) {
    const uint32_t zone = create(0, 0, 0, 8, 0);
    const uint32_t dead = create(0, 0, 0, 8, 0);
    MEM_WU(dead + obj::kFlags) = MEM_WU(dead + obj::kFlags) | obj::flag::kDead;
    call(func_8006DADC);
    // Only the live zone is checked as a trigger, but both objects get a placement check. `dead`
    // comes first because it was created later and so sits nearer the head.
    EXPECT_EQ(fakes->triggers, std::vector<uint32_t>{zone});
    EXPECT_EQ(fakes->placed_checks, (std::vector<uint32_t>{dead, zone}));
}

TEST_F(PassTest, TheLevelBoxKillsWhatLeavesItExceptPlayersCompanionsAndZones) {
    struct Case {
        uint32_t kind;
        int32_t x, z;
        bool dies;
    };
    for (const Case c :
         {Case{2, 1101, 0, true}, Case{2, 1100, 0, false}, Case{5, 5000, 0, false}, Case{6, 0, -1101, true}}) {
        const uint32_t o = create(0, 0, 0, c.kind, 0);
        MEM_W(shape(o) + obj::shape::kX) = c.x << 10;
        MEM_W(shape(o) + obj::shape::kZ) = c.z << 10;
        call(func_8006E34C);
        EXPECT_EQ((flags(o) & obj::flag::kDead) != 0, c.dies) << c.kind << " at " << c.x << ", " << c.z;
        EXPECT_EQ((MEM_WU(o + obj::kFlags2) & obj::flag2::kLeftBounds) != 0, c.dies);
        // Each case kills its object and runs the clean-up, so the next case starts without
        // leftovers.
        MEM_WU(o + obj::kFlags) |= obj::flag::kDead;
        call(func_8006E2E4);
    }
}

TEST_F(PassTest, AParkedObjectIsOnlyInListFifteenUntilUnparked) {
    int updates_seen = 0;
    on_update(6, [&](uint32_t) { updates_seen++; });
    const uint32_t o = create(0, 0, 0, 6, 0);
    const uint16_t lists = MEM_HU(o + obj::kListsIn);
    // Parking keeps the lists the object was in in kListsParked and leaves only list 15 (0x8000).
    call(func_8006D528, {o});
    EXPECT_EQ(MEM_HU(o + obj::kListsIn), 0x8000u);
    EXPECT_EQ(MEM_HU(o + obj::kListsParked), lists);
    EXPECT_TRUE(in_list(o, 15));
    // Placing the object outside the box and flagging it dead shows the frame skips a parked
    // object for updates, bounds and clean-up alike.
    MEM_W(shape(o) + obj::shape::kX) = 5000 << 10;
    MEM_WU(o + obj::kFlags) |= obj::flag::kDead;
    game::logic::testing::run_object_frame(rdram, ctx);
    EXPECT_EQ(updates_seen, 0);
    EXPECT_TRUE(in_list(o, 15)) << "neither updated, bounded nor cleaned up";
    MEM_WU(o + obj::kFlags) &= ~obj::flag::kDead;
    // The dead flag is cleared before unparking, so only the restored list word and the exit from
    // list 15 are under test.
    call(func_8006D550, {o});
    EXPECT_EQ(MEM_HU(o + obj::kListsIn), lists);
    EXPECT_FALSE(in_list(o, 15));
}

// ---- Motion step and timers ------------------------------------------------------

TEST_F(FrameworkTest, TheMotionStepFollowsTheFlags) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool pose;
        std::array<int32_t, 3> position, velocity, previous;
        int32_t moved; // shape +0x28, -1: untouched
    };
    // Gravity takes 64 off z velocity per step. Each integration step adds twice the velocity, for
    // example 1024 + 2 × 10 = 1044.
    data->put_world(64, 2);
    const std::array<int32_t, 3> start{1024, 2048, 3072};
    const Case cases[] = {
        {"gravity only", 0x4, false, start, {10, 20, 30 - 64}, start, -1},
        {"integrate without pose", 0x100, false, {1044, 2088, 3132}, {10, 20, 30}, start, -1},
        {"integrate with pose", 0x100, true, {1044, 2088, 3132}, {10, 20, 30}, {1044, 2088, 3132}, 1}, // (-20 >> 10,
                                                                                                       // -40 >> 10)
        {"frozen", 0x40000100, true, start, {10, 20, 30}, start, 0},
        {"damping", 0x400, false, start, {5, 10, 15}, start, -1},
        {"gravity, integrate, damping", 0x504, false, {1044, 2088, 3004}, {5, 10, -17}, start, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t o = create(1, 2, 3, 6, 0);
        const uint32_t s = shape(o);
        // The case's flags replace everything creation set, and flags2 is reduced to
        // kNoRegionUpdate alone.
        MEM_WU(o + obj::kFlags) = c.flags;
        MEM_WU(o + obj::kFlags2) = obj::flag2::kNoRegionUpdate;
        MEM_H(s + obj::shape::k0x44) = 512;
        // A value of -1 that survives the step shows that the step never wrote this field.
        MEM_W(s + obj::shape::k0x28) = -1;
        const uint32_t pose = c.pose ? data->block(0xB0) : 0;
        MEM_WU(o + obj::kPose) = pose;
        if (pose != 0) {
            MEM_H(pose + obj::pose::kRateHeading) = 100;
        }
        for (uint32_t i = 0; i < 3; i++) {
            MEM_W(s + obj::shape::kVelX + 4 * i) = 10 * static_cast<int32_t>(i + 1);
        }
        call(func_8006DE84, {o});
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(MEM_W(s + obj::shape::kX + 4 * i), c.position[i]) << i;
            EXPECT_EQ(MEM_W(s + obj::shape::kVelX + 4 * i), c.velocity[i]) << i;
            EXPECT_EQ(MEM_W(s + obj::shape::kPrevX + 4 * i), c.previous[i]) << i;
        }
        EXPECT_EQ(MEM_W(s + obj::shape::k0x28), c.moved);
        if (pose != 0) {
            // The heading grows by twice its rate, so 100 gives 200, and this happens even when
            // the frozen bit stops position changes.
            EXPECT_EQ(MEM_H(pose + obj::pose::kHeading), (c.flags & 0x100) != 0 ? 200 : 0)
                << "angles integrate even when frozen";
            EXPECT_EQ(MEM_H(pose + obj::pose::kRateHeading), 0) << "rates are cleared without 0x8000";
        }
    }
}

TEST_F(FrameworkTest, WaterCountersSaturateAndASurfacingSplashHappensOnce) {
    std::vector<uint32_t> sounds;
    FakeFunction start(game::logic::kStartSound,
                       [&](uint8_t*, MipsContext* c) { sounds.push_back(static_cast<uint32_t>(c->r[4])); });
    MEM_W(util::kRandomMode) = 1;
    MEM_W(obj::kFrameCounter) = 7; // never 0 mod 20: no ripples
    const uint32_t o = create(0, 0, 0, 6, 0);
    const uint32_t s = shape(o);
    MEM_WU(o + obj::kFlags2) = obj::flag2::kNoRegionUpdate;
    // Sets the water state byte, runs n motion steps and returns the signed counter. The counter
    // stays between -5 and 5.
    auto steps = [&](uint8_t state, int n) {
        MEM_BU(s + obj::shape::k0x5B) = state;
        for (int i = 0; i < n; i++) {
            call(func_8006DE84, {o});
        }
        return static_cast<int32_t>(MEM_B(s + obj::shape::kWaterCounter));
    };
    EXPECT_EQ(steps(0, 9), 5);
    // In state 2 a positive counter first drops to 0 and then counts down, so three steps from 5
    // give -3.
    EXPECT_EQ(steps(2, 3), -3);
    EXPECT_EQ(steps(2, 9), -5);
    EXPECT_EQ(steps(0, 1), 1) << "a negative counter restarts from 0 when dry";
    EXPECT_EQ(steps(0, 6), 5);

    MEM_WU(o + obj::kFlags) = obj::flag::kRipples | obj::flag::kSplashes;
    // The object is sinking fast and the surface sits at 40, so the state-1 step counts as
    // surfacing and splashes.
    MEM_W(s + obj::shape::kVelZ) = -301;
    MEM_W(s + obj::shape::kSurface) = 40 << 10;
    const uint32_t before = MEM_WU(obj::kLastCreated);
    EXPECT_EQ(steps(1, 1), 0);
    const uint32_t splash = MEM_WU(obj::kLastCreated);
    ASSERT_NE(splash, before);
    EXPECT_EQ(MEM_BU(splash + obj::kKind), 9u);
    EXPECT_EQ(MEM_BU(splash + obj::kType), 9u) << "floor not deep below";
    EXPECT_EQ(MEM_WU(splash + obj::kParent), o);
    EXPECT_EQ(MEM_W(shape(splash) + obj::shape::kZ), 40 << 10);
    EXPECT_EQ(sounds, std::vector<uint32_t>{0x120});
    // The speed is halved with the remainder dropped toward zero, so -301 becomes -150.
    EXPECT_EQ(MEM_W(s + obj::shape::kVelZ), -150);
    // A second state-1 step creates no new object, so the splash happens only once.
    EXPECT_EQ(steps(1, 1), 0);
    EXPECT_EQ(MEM_WU(obj::kLastCreated), splash) << "no second splash";
}

TEST_F(FrameworkTest, TimersFadeDroppedItemsAndEndLifetimes) {
    const uint32_t item = create(0, 0, 0, 6, 0);
    MEM_WU(item + obj::kFlags) = obj::flag::kFade;
    MEM_H(shape(item) + obj::shape::kLife) = 30;
    std::vector<int32_t> alpha;
    for (int i = 0; i < 6; i++) {
        call(func_8006D380, {item});
        alpha.push_back(MEM_H(shape(item) + obj::shape::kAlpha));
    }
    // Each call lowers the life by one, and alpha is the life times 10, capped at 255. Lives 29 to
    // 26 stay at 255, then 25 gives 250 and 24 gives 240.
    EXPECT_EQ(alpha, (std::vector<int32_t>{255, 255, 255, 255, 250, 240}));

    const uint32_t endless = create(0, 0, 0, 6, 0);
    // A life of -1 never counts down, while the k0x6A timer still drops from 1 to 0.
    MEM_H(shape(endless) + obj::shape::kLife) = -1;
    MEM_H(shape(endless) + obj::shape::k0x6A) = 1;
    call(func_8006D380, {endless});
    EXPECT_EQ(MEM_H(shape(endless) + obj::shape::kLife), -1);
    EXPECT_EQ(MEM_H(shape(endless) + obj::shape::k0x6A), 0);
    // When a life of 0 runs out, the object is flagged dead and its life becomes -1.
    MEM_H(shape(endless) + obj::shape::kLife) = 0;
    call(func_8006D380, {endless});
    EXPECT_EQ(MEM_H(shape(endless) + obj::shape::kLife), -1);
    EXPECT_NE(flags(endless) & obj::flag::kDead, 0u);
}

TEST_F(FrameworkTest, APressEndsTheCameraOrbitForBothPlayers) {
    std::vector<std::array<uint32_t, 3>> views;
    FakeFunction view(kPlaceView, [&](uint8_t*, MipsContext* c) {
        views.push_back(
            {static_cast<uint32_t>(c->r[4]), static_cast<uint32_t>(c->r[5]), static_cast<uint32_t>(c->r[6])});
    });
    data->set_description(1, 0, Description{.slots = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 8)});
    data->set_kind_model(1, 0, 0x80650000, 20, 10);
    const uint32_t p1 = create(0, 0, 0, 1, 0);
    // The selector byte decides which player slot the next kind-1 object fills, so p2 lands in
    // kPlayer2.
    MEM_BU(obj::kPlayerSelector) = 1;
    const uint32_t p2 = create(0, 0, 0, 1, 0);
    ASSERT_EQ(MEM_WU(obj::kPlayer1), p1);
    ASSERT_EQ(MEM_WU(obj::kPlayer2), p2);
    views.clear();
    call(func_8006D7EC);
    MEM_BU(kOrbitRequested) = 1;
    // The first orbit frame sets phase 11 and state 504 and places both views. The first call gets
    // a0 of 3 and the second carries p2 in a2.
    call(func_8006D570);
    EXPECT_EQ(MEM_W(kOrbitPhase), 11);
    EXPECT_EQ(MEM_W(kOrbitState), 504);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0][0], 3u);
    EXPECT_EQ(views[1][2], p2);
    views.clear();
    // Player 2's input record gets 2 at offset 0x14, which ends the orbit on this frame.
    MEM_WU(kInputRecords + kInputSize * 1 + 0x14) = 2; // player 2 attacks
    call(func_8006D570);
    EXPECT_EQ(MEM_W(kOrbitState), -99);
    EXPECT_EQ(MEM_BU(kOrbitRequested), 0u);
    EXPECT_EQ(MEM_BU(kOrbitRunning), 0u);
    ASSERT_EQ(views.size(), 3u) << "player 1 still orbits this frame, then both views return";
    // Ending the orbit puts each view back with (0, 0, player). One more call places no views at
    // all.
    EXPECT_EQ(views[1], (std::array<uint32_t, 3>{0, 0, p1}));
    EXPECT_EQ(views[2], (std::array<uint32_t, 3>{0, 0, p2}));
    call(func_8006D570);
    EXPECT_EQ(views.size(), 3u);
}

} // namespace

namespace {

TEST_F(FrameworkTest, TheRealCreationKeepsTheContractTheSpawnHelpersRelyOn) {
    // Slots 2 and 11 only, with a description lifetime of 0.
    data->set_description(6, 3, Description{.slots = (1u << 2) | (1u << 11)});
    game::logic::testing::create_object_contract(rdram, ctx, 6, 3);
    ASSERT_NE(MEM_WU(obj::kLastCreated), 0u);
    EXPECT_EQ(MEM_H(shape(MEM_WU(obj::kLastCreated)) + obj::shape::kLife), 140) << "a lifetime of 0 becomes 140";
}

TEST_F(FrameworkTest, SubRecordSetUpStopsAtTheFirstFailure) {
    const uint32_t o = call(func_8006E4E8).v0_32();
    // Slots 1, 2, 4 and 8 are wanted but slot 1 is already present, so set-up starts at slot 2.
    MEM_HU(o + obj::kSlotsWanted) = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 8);
    MEM_HU(o + obj::kSlotsPresent) = 1u << 1;
    MEM_WU(o + obj::kAnim) = 0x80400000;
    fakes->fail_setup_after = 2; // slot 2 succeeds, slot 4 fails
    EXPECT_EQ(call_function_at(kSetUpSlots, o), 0u);
    // Slot 2's shape is set up and slot 4's creature fails. Set-up stops there, so slot 8's pose
    // is never tried and only bits 1 and 2 are present.
    EXPECT_EQ(MEM_HU(o + obj::kSlotsPresent), (1u << 1) | (1u << 2));
    EXPECT_NE(MEM_WU(o + obj::kShape), 0u);
    EXPECT_EQ(MEM_WU(o + obj::kCreature), 0u);
    EXPECT_EQ(MEM_WU(o + obj::kPose), 0u) << "nothing after the failure";
    EXPECT_EQ(MEM_WU(o + obj::kAnim), 0x80400000u) << "a present slot is not allocated again";
}

TEST_F(FrameworkTest, EffectsTakeTheirTemplateAndColoursStepThroughKeyframes) {
    std::vector<std::pair<uint32_t, uint32_t>> colour_animations;
    FakeFunction start_colours(kStartColourAnim, [&](uint8_t*, MipsContext* c) {
        colour_animations.push_back({static_cast<uint32_t>(c->r[4]), static_cast<uint32_t>(c->r[5])});
    });
    data->set_effect(21, game::logic::testing::EffectTemplate{.colour = 6,
                                                              .half2 = 77,
                                                              .cooldown = -3,
                                                              .life = 0,
                                                              .radius = 40,
                                                              .centre = 5,
                                                              .byte0C = 1,
                                                              .byte0D = 2,
                                                              .flags = 0x12000040,
                                                              .flags2 = 0x800,
                                                              .lists = 0x0081,
                                                              .damping = 900,
                                                              .handler = 0x80701000});
    // The effect takes kind 7 and type 21 from this template, and the tint sub-record stores the
    // type byte 21 at its start.
    const uint32_t o = call(func_8006D428, {10, 20, 30}).v0_32();
    ASSERT_NE(o, 0u);
    EXPECT_EQ(MEM_BU(o + obj::kKind), 7u);
    EXPECT_EQ(MEM_BU(o + obj::kType), 21u);
    const uint32_t tint = MEM_WU(o + obj::kSlot18);
    const uint32_t s = shape(o);
    EXPECT_EQ(MEM_BU(tint), 21u);
    EXPECT_EQ(MEM_HU(tint + 2), 77u);
    EXPECT_EQ(MEM_HU(tint + 6), 1024u);
    EXPECT_EQ(MEM_BU(tint + 9), 2u);
    EXPECT_EQ(MEM_H(s + obj::shape::k0x6A), -3);
    // A template life of 0 becomes 140, and the cooldown of -3 lands in k0x6A.
    EXPECT_EQ(MEM_H(s + obj::shape::kLife), 140);
    EXPECT_EQ(MEM_H(s + obj::shape::kRadius), 40);
    EXPECT_EQ(MEM_H(s + obj::shape::kLimitB), 900);
    EXPECT_EQ(MEM_WU(o + obj::kHandler), 0x80701000u);
    EXPECT_EQ(MEM_WU(o + obj::kFlags2), 0x800u);
    EXPECT_EQ(colour_animations, (std::vector<std::pair<uint32_t, uint32_t>>{{o, 6}}));
    // List word 0x0081 puts the effect in lists 0 and 7, and list 7 takes the place of the default
    // update list 14.
    EXPECT_TRUE(in_list(o, 7));
    EXPECT_FALSE(in_list(o, 14)) << "list 7 is its update list";

    const uint32_t record = data->block(0x14), keys = data->block(0x40);
    // Record bytes 0 to 11 hold 0 to 11, so it is easy to see which bytes move.
    for (uint32_t i = 0; i < 12; i++) {
        MEM_BU(record + i) = static_cast<uint8_t>(i);
    }
    for (uint32_t i = 0; i < 6; i++) {
        MEM_BU(keys + 16 + i) = static_cast<uint8_t>(100 + i);
    }
    // The key at keys + 16 holds colour bytes 100 to 105, a word of 0x10040 and a count of 2.
    MEM_WU(keys + 16 + 8) = 0x10040;
    MEM_WU(keys + 16 + 12) = 2;
    MEM_WU(record + 0x10) = keys + 16;
    // Stepping moves record bytes 6 to 11 down to 0 to 5 and copies the key's six colour bytes
    // into 6 to 11. The low half 0x40 goes to +0x0E, and the key pointer moves on by 2 × 16 bytes,
    // from keys + 16 to keys + 48.
    call(func_8006BC34, {record});
    EXPECT_EQ(MEM_BU(record + 0), 6u);
    EXPECT_EQ(MEM_BU(record + 5), 11u);
    EXPECT_EQ(MEM_BU(record + 6), 100u);
    EXPECT_EQ(MEM_BU(record + 11), 105u);
    EXPECT_EQ(MEM_HU(record + 0x0E), 0x40u);
    EXPECT_EQ(MEM_WU(record + 0x10), keys + 48);
}

TEST_F(FrameworkTest, PlayersStartFromTheirSettingsAndRegisterThemselves) {
    data->set_description(1, 3, Description{.slots = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 8), .health = 60});
    data->set_description(1, 8, Description{.slots = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 8)});
    data->set_kind_model(1, 0, 0x80650000, 20, 10);
    std::vector<uint32_t> views;
    FakeFunction view(kPlaceView, [&](uint8_t*, MipsContext* c) { views.push_back(static_cast<uint32_t>(c->r[5])); });
    // A kind-5 object registers itself as kCompanion1. The player created next passes that
    // companion's shape to the view call in a1.
    const uint32_t companion = create(0, 0, 0, 5, 0);
    EXPECT_EQ(MEM_WU(obj::kCompanion1), companion);
    // Next state 35 is set before the players are created. Per the message below, it shortens only
    // types 4 and 9, so type 3 keeps 1800.
    MEM_W(obj::kNextGameState) = 35;
    const uint32_t p1 = create(0, 0, 0, 1, 3);
    ASSERT_NE(p1, 0u);
    const uint32_t q1 = MEM_WU(p1 + obj::kPlayer);
    EXPECT_EQ(MEM_BU(p1 + obj::kType), 3u) << "setting byte 0: the type stays";
    EXPECT_EQ(MEM_BU(q1 + obj::player::kByteAB), 1u);
    EXPECT_EQ(MEM_WU(obj::kPlayer1), p1);
    EXPECT_EQ(MEM_WU(obj::kPlayer1Record), q1);
    EXPECT_EQ(MEM_WU(obj::kLastPlayerCreated), p1);
    EXPECT_EQ(MEM_H(MEM_WU(p1 + obj::kPose) + obj::pose::kHeading), 3072);
    // The description's health of 60 is written again by the reset, after creation.
    EXPECT_EQ(MEM_H(shape(p1) + obj::shape::kLife), 60) << "the reset takes the health from the description again";
    EXPECT_EQ(MEM_H(obj::kPerPlayer + 0x20), 2000);
    EXPECT_EQ(MEM_H(obj::kPerPlayer + 0x0A), 2000);
    EXPECT_EQ(MEM_H(q1 + obj::player::kHalf9E), 2000);
    EXPECT_EQ(MEM_H(q1 + obj::player::kHalf9C), 1800);
    EXPECT_EQ(MEM_H(obj::kPerPlayer + 0x1E), 1800);
    EXPECT_EQ(views, std::vector<uint32_t>{shape(companion)});

    MEM_BU(obj::kPlayerSelector) = 1;
    // With the selector at 1 and this byte nonzero, type 3 is raised by 5 to 8.
    MEM_BU(0x801D5360) = 1;
    const uint32_t p2 = create(0, 0, 0, 1, 3);
    const uint32_t q2 = MEM_WU(p2 + obj::kPlayer);
    EXPECT_EQ(MEM_BU(p2 + obj::kType), 8u) << "a set setting byte moves forms 0-4 up by 5";
    EXPECT_EQ(MEM_BU(q2 + obj::player::kNumber), 1u);
    EXPECT_EQ(MEM_BU(q2 + obj::player::kByteAB), 0u);
    EXPECT_EQ(MEM_H(q2 + obj::player::kHalf9C), 1800) << "state 35 shortens only types 4 and 9";
    EXPECT_EQ(MEM_WU(obj::kPlayer2), p2);
    // No second companion is registered, so the view call gets 0 in a1.
    EXPECT_EQ(views.back(), 0u) << "no second companion yet";
}

TEST_F(FrameworkTest, TheCleanUpSurvivesDeletingTheObjectItStandsOn) {
    const uint32_t a = create(0, 0, 0, 6, 0);
    const uint32_t b = create(0, 0, 0, 6, 0);
    const uint32_t c = create(0, 0, 0, 6, 0);
    // List 0 runs c, b, a. The clean-up deletes c and then a around b, so it has to take the next
    // link before freeing the current object.
    MEM_WU(a + obj::kFlags) |= obj::flag::kDead;
    MEM_WU(c + obj::kFlags) |= obj::flag::kDead;
    // This scratch address is only used as a parent word, so the next call can find `b` as its
    // child.
    MEM_WU(b + obj::kParent) = 0x80400000;
    call(func_8006E2E4);
    EXPECT_EQ(MEM_WU(obj::list_head(0)), b);
    EXPECT_EQ(MEM_WU(b + obj::list_next(0)), 0u);
    EXPECT_EQ(fakes->removed_from_placement, (std::vector<uint32_t>{c, a}));
    // func_80046780 flags every child of that parent and deletes it, which empties list 0.
    call(func_80046780, {0x80400000});
    EXPECT_EQ(MEM_WU(obj::list_head(0)), 0u) << "children are flagged and deleted";
}

} // namespace

namespace {

TEST_F(FrameworkTest, CreationWrappersPassUnitsTypeAndRegion) {
    data->set_description(6, 9, Description{});
    struct Case {
        MipsFunction* f;
        std::vector<uint32_t> args;
        int32_t x, z;
        int16_t region;
        size_t lookups;
    };
    const Case cases[] = {
        {func_8006C460, {0xFFFFFBFF, 0, 5120, 6, 0x109}, -2, 5, 7, 1},
        {func_8006C430, {3, 0, 4, 6, 9}, 3, 4, 7, 1},
        {func_8006C49C, {3, 0, 4, 6, 9, 0x0005}, 3, 4, 5, 0},
    };
    for (const Case& c : cases) {
        fakes->region_queries.clear();
        const uint32_t o = call(c.f, test_support::CallArgs{c.args, {}, {}, {}, {}}).v0_32();
        ASSERT_NE(o, 0u);
        EXPECT_EQ(MEM_BU(o + obj::kType), 9u);
        EXPECT_EQ(MEM_W(shape(o) + obj::shape::kX), c.x << 10);
        EXPECT_EQ(MEM_W(shape(o) + obj::shape::kZ), c.z << 10);
        EXPECT_EQ(MEM_H(shape(o) + obj::shape::kRegion), c.region);
        EXPECT_EQ(fakes->region_queries.size(), c.lookups);
    }
}

TEST_F(FrameworkTest, HeldButtonBitsAndCreatureDefaults) {
    const uint32_t record = data->block(0xC0);
    MEM_BU(record + obj::player::kNumber) = 1;
    // The record's player number is 1, so the routine reads the second input record, 0x10 bytes
    // into it. That word is 0x4000, which gives kByteAD 0 and kByteAE 1.
    MEM_WU(kInputRecords + kInputSize + 0x10) = 0x4000;
    call(func_80063490, {record});
    EXPECT_EQ(MEM_BU(record + obj::player::kByteAD), 0u);
    EXPECT_EQ(MEM_BU(record + obj::player::kByteAE), 1u);

    // Slots 2 and 4 give a shape and a creature, and the script address is copied into both
    // kScript and kLoopB.
    data->set_description(2, 5, Description{.slots = (1u << 2) | (1u << 4), .script = 0x80660000});
    MEM_WU(obj::kPlayer1) = 0x80412340;
    const uint32_t o = create(7, 8, 9, 2, 5);
    const uint32_t ai = MEM_WU(o + obj::kCreature);
    // Creation fills the creature's home and previous position from the given x = 7 and z = 9 in
    // fixed point, next to constant defaults such as a leash of 100000.
    EXPECT_EQ(MEM_W(ai + obj::creature::kHome), 7 << 10);
    EXPECT_EQ(MEM_W(ai + obj::creature::kPrevPos + 8), 9 << 10);
    EXPECT_EQ(MEM_W(ai + obj::creature::kLeash), 100000);
    EXPECT_EQ(MEM_W(ai + obj::creature::kWakeDistance), 2000);
    EXPECT_EQ(MEM_WU(ai + obj::creature::kGoalDistance), 0x40000000u);
    EXPECT_EQ(MEM_H(ai + 0x128), 6);
    EXPECT_EQ(MEM_WU(ai + obj::creature::kScript), 0x80660000u);
    EXPECT_EQ(MEM_WU(ai + obj::creature::kLoopB), 0x80660000u);
    EXPECT_EQ(MEM_H(ai + obj::creature::kHalfAngle), 512);
    EXPECT_EQ(MEM_H(shape(o) + obj::shape::k0x68), 4);
}

} // namespace

} // namespace framework_test
