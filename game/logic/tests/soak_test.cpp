// Many frames of the object work over a synthetic level: objects are created by the
// placement walk and by each other, dispatched, moved, timed out, killed, pushed out of
// the level box and deleted; after every frame the heap, the lists and the pools must
// still agree with the objects that live.
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/utility.h>

#include <game/logic/testing/framework.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include "framework_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace soak_test {

namespace {

using namespace game;
using namespace game::fw;
using game::logic::testing::Description;
using game::logic::testing::EffectTemplate;
using game::logic::testing::PoolType;
using test_support::FakeFunction;

// SetUp binds these values as the update routines of kinds 2, 7 and 6. The fakes in the test are
// registered at the same values, so each object's update runs the matching lambda below.
constexpr uint32_t kCreatureUpdate = 0x80700020;
constexpr uint32_t kEffectUpdate = 0x80700070;
constexpr uint32_t kItemUpdate = 0x80700060;

// Adds two things to the framework fixture: a helper that creates one object through
// func_8006C768, and a full consistency check run after every frame.
class SoakTest : public logic_test::FrameworkFixture {
protected:
    void SetUp() override {
        set_up_framework(8, 1, -2000, 2000);
        // Pools exist only for kinds 2 and 6, the two kinds whose counters check_invariants reads.
        // A counter whose limit byte ends up zero is skipped there, so only nonzero limits are
        // compared with the live objects.
        data->set_pool(2, 40, {PoolType{10, 0}, PoolType{5, 1}});
        data->set_pool(6, 0, {PoolType{8, 1}, PoolType{0, 0}});
        // Both types of kinds 2 and 6 get descriptions. Both list masks (0x0041 and 0x0205)
        // include bit 0, which check_invariants treats as the list of every live object.
        for (uint32_t type = 0; type < 2; type++) {
            data->set_description(2, type,
                                  Description{.flags = 0x145,
                                              .lists = 0x0041,
                                              .slots = (1u << 2) | (1u << 4) | (1u << 8) | (1u << 11),
                                              .health = -1});
            data->set_description(6, type, Description{.flags = 0x40, .lists = 0x0205, .slots = (1u << 2)});
        }
        data->set_kind_model(2, 0, 0x80650000, 30, 10);
        // Kind 7 objects are made only of these two effect types: the walk picks type 3 or 4, and
        // the creature fake picks type 3.
        data->set_effect(3, EffectTemplate{.life = 12, .flags = 0x40, .lists = 0x0001});
        data->set_effect(4, EffectTemplate{.life = 40, .flags = 0x20000140, .lists = 0x0201});
        data->set_drops(1, {0, 1, 0, 0});
        data->set_kind_update(2, kCreatureUpdate);
        data->set_kind_update(7, kEffectUpdate);
        data->set_kind_update(6, kItemUpdate);
    }
    // Returns the new object's address from v0, or 0 when creation is refused, which the walk
    // tolerates. r29 is the MIPS stack pointer; it is aimed at a free area because the call takes
    // seven arguments, and those after the fourth travel on the stack.
    uint32_t create(int32_t x, int32_t y, int32_t z, uint32_t kind, uint32_t type) {
        MipsContext c = test_support::make_context();
        c.r[29] = sign_extend_32(0x80E00000);
        return test_support::call_function(rdram, c, func_8006C768,
                                           {{static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                             static_cast<uint32_t>(z), kind, type, 0, 0xFFFFFFFF},
                                            {},
                                            {},
                                            {},
                                            {}})
            .v0_32();
    }

    // Checks the heap first, then list 0, then all 16 lists, then the pool counters. An ASSERT
    // only leaves this function, so the frame loop checks HasFatalFailure to end the run.
    void check_invariants(int frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        uint64_t heap = 0;
        // Each block starts with its size word, so the next block is at b plus that size. A zero
        // size would keep b in place and loop forever, hence the assert before adding it.
        for (uint32_t b = kHeapStart; b < kHeapEnd; b += MEM_WU(b)) {
            ASSERT_NE(MEM_WU(b), 0u);
            heap += MEM_WU(b);
        }
        // The sizes must tile the heap exactly: a gap, or a block running past kHeapEnd, makes the
        // sum differ from kHeapSize.
        ASSERT_EQ(heap, kHeapSize);

        std::set<uint32_t> live;
        // List 0 is taken as the set of all live objects. A repeated address means the chain
        // cycles, and asserting on it keeps the walk finite.
        for (uint32_t o = MEM_WU(obj::list_head(0)); o != 0; o = MEM_WU(o + obj::list_next(0))) {
            ASSERT_TRUE(live.insert(o).second) << "list 0 loops";
            // The block header is read 8 bytes before the object; a listed object must sit in a
            // block not marked free.
            ASSERT_EQ(MEM_HU(o - 8 + kBlockFree), 0u) << "a listed object's block is free";
            ASSERT_EQ(MEM_WU(o + obj::kFlags) & obj::flag::kDead, 0u) << "a dead object survived the clean-up";
            // By the end of a frame every pending list join or leave must have been applied, so
            // the lists an object is in equal the lists it wants.
            ASSERT_EQ(MEM_HU(o + obj::kListsIn), MEM_HU(o + obj::kListsWanted));
        }
        for (uint32_t k = 0; k < 16; k++) {
            uint32_t prev = 0;
            std::set<uint32_t> members;
            for (uint32_t o = MEM_WU(obj::list_head(k)); o != 0; o = MEM_WU(o + obj::list_next(k))) {
                // Each node's backward link must name the node walked just before it, or 0 for the
                // head, so both directions of the list agree.
                ASSERT_EQ(MEM_WU(o + obj::list_prev(k)), prev) << "list " << k;
                ASSERT_NE(MEM_HU(o + obj::kListsIn) & (1u << k), 0u) << "list " << k;
                ASSERT_TRUE(live.count(o)) << "list " << k << " holds an object that is not in list 0";
                ASSERT_TRUE(members.insert(o).second);
                prev = o;
            }
            for (const uint32_t o : live) {
                // The converse check: a live object whose bit for list k is set must be reachable
                // on list k, and one without the bit must not be.
                ASSERT_EQ((MEM_HU(o + obj::kListsIn) & (1u << k)) != 0, members.count(o) == 1) << "list " << k;
            }
        }
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> per_type;
        std::map<uint32_t, uint32_t> per_kind;
        for (const uint32_t o : live) {
            per_type[{MEM_BU(o + obj::kKind), MEM_BU(o + obj::kType)}]++;
            per_kind[MEM_BU(o + obj::kKind)]++;
        }
        for (const uint32_t kind : {2u, 6u}) {
            // The pool table has 8 bytes per kind. Its first word points at a per-type table of 8
            // bytes per type, each with its own limit and live count.
            const uint32_t entry = kPools + 8 * kind;
            if (MEM_BU(entry + pool::kLimit) != 0) {
                ASSERT_EQ(MEM_BU(entry + pool::kLive), per_kind[kind]) << "kind " << kind;
            }
            for (uint32_t type = 0; type < 2; type++) {
                const uint32_t te = MEM_WU(entry) + 8 * type;
                if (MEM_BU(te + pool_type::kLimit) != 0) {
                    ASSERT_EQ(MEM_BU(te + pool_type::kLive), (per_type[{kind, type}]))
                        << "kind " << kind << " type " << type;
                }
            }
        }
        max_live = std::max<size_t>(max_live, live.size());
    }

    // Largest list 0 size seen over all frames. The test requires more than 20, so the soak really
    // did keep a crowded level.
    size_t max_live = 0;
};

TEST_F(SoakTest, TwoThousandFramesKeepHeapListsAndPoolsConsistent) {
    // A fixed seed makes every run create, move and kill the same objects, so a failing frame
    // reproduces. chance(n) is true about once in n draws, and coordinate yields -1500 to 1499.
    std::mt19937 rng(20261214);
    auto chance = [&](uint32_t n) { return rng() % n == 0; };
    auto coordinate = [&] { return static_cast<int32_t>(rng() % 3000) - 1500; };
    uint64_t created = 0, deleted = 0;

    // The placement code's removal bookkeeping: drops and the pool slot, as the real one.
    FakeFunction removal(kRemoveFromPlacement, [&](uint8_t* rdram, MipsContext* c) {
        const uint32_t o = static_cast<uint32_t>(c->r[4]);
        // Counts the deletion, then runs the drop step and the pool-slot step in that order. r4 is
        // refilled with the object in between because the first routine need not leave it there.
        deleted++;
        func_80062E6C(rdram, c);
        c->r[4] = sign_extend_32(o);
        func_800633C8(rdram, c);
    });
    FakeFunction walk(0x8007C944, [&](uint8_t*, MipsContext*) {
        // Each call creates zero to three objects. Picks 0–1 give kind 2, 2–3 give kind 6, and 4–5
        // give kind 7 with effect type 3 or 4; the other kinds get type 0 or 1. The quartered z
        // stays within -375 to 374.
        for (uint32_t n = rng() % 4; n > 0; n--) {
            const uint32_t pick = rng() % 6;
            const uint32_t kind = pick < 2 ? 2 : (pick < 4 ? 6 : 7);
            const uint32_t type = kind == 7 ? 3 + rng() % 2 : rng() % 2;
            const uint32_t o = create(coordinate(), coordinate(), coordinate() / 4, kind, type);
            if (o != 0) {
                created++;
                const uint32_t s = MEM_WU(o + obj::kShape);
                // Velocities from -10000 to 10000 go into the shape so that objects drift across
                // the level between frames.
                MEM_W(s + obj::shape::kVelX) = static_cast<int32_t>(rng() % 20001) - 10000;
                MEM_W(s + obj::shape::kVelY) = static_cast<int32_t>(rng() % 20001) - 10000;
            }
        }
    });
    FakeFunction creature(kCreatureUpdate, [&](uint8_t* rdram, MipsContext* c) {
        const uint32_t o = static_cast<uint32_t>(c->r[4]);
        // About one creature update in 60 kills the creature, zeroing its life as well as setting
        // the dead flag. Otherwise, about once in 40, it spawns an effect of type 3 parented to
        // itself.
        if (chance(60)) {
            MEM_WU(o + obj::kFlags) |= obj::flag::kDead;
            MEM_H(MEM_WU(o + obj::kShape) + obj::shape::kLife) = 0; // killed: drops its items
        } else if (chance(40)) {
            // func_8006C5E8 takes a point, kind, type and parent. A shape begins with its x, y and
            // z words, so the shape pointer serves as the point. r4 is overwritten last because o
            // was already read from it.
            c->r[5] = obj::kind::kEffect;
            c->r[6] = 3;
            c->r[7] = sign_extend_32(o);
            c->r[4] = sign_extend_32(MEM_WU(o + obj::kShape));
            func_8006C5E8(rdram, c);
            // v0 holds the new object, or 0 when creation fails.
            created += static_cast<uint32_t>(c->r[2]) != 0;
        }
    });
    FakeFunction effect(kEffectUpdate, [&](uint8_t* rdram, MipsContext* c) { func_8006D380(rdram, c); });
    FakeFunction item(kItemUpdate, [&](uint8_t*, MipsContext* c) {
        const uint32_t o = static_cast<uint32_t>(c->r[4]);
        // Items die about once in 90 updates, and only the dead flag is set, unlike the creature
        // kill.
        if (chance(90)) {
            MEM_WU(o + obj::kFlags) |= obj::flag::kDead;
        }
    });

    // Stopping at the first fatal failure keeps the traced frame number on the first broken frame
    // rather than on later damage.
    for (int frame = 0; frame < 2000; frame++) {
        game::logic::testing::run_object_frame(rdram, ctx);
        check_invariants(frame);
        if (HasFatalFailure()) {
            return;
        }
    }
    // These lower bounds on churn fail a run that passed only because little happened.
    EXPECT_GT(created, 2000u);
    EXPECT_GT(deleted, 1500u);
    EXPECT_GT(max_live, 20u);
}

} // namespace

} // namespace soak_test
