/*
 * Checks the object-spawning helpers against a creation fake that records each request. Every
 * helper must forward exactly one request with whole-unit coordinates, the low byte of kind and
 * type, a zero parameter, and a region taken from the parent's shape or given directly. It must
 * then link the new object to its parent and mark the parent. ObjectBuilder lays parents, points
 * and shapes out in memory, and CreateObjectFake returns the last object it made, which each
 * helper hands back in v0. Further tests cover a refused creation, the order of the two freeing
 * steps, and where a new companion is recorded.
 */
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include <game/logic/testing/fakes.h>
#include <game/logic/testing/objects.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace spawn_test {

namespace {

using namespace game;
using game::logic::testing::CreateCall;
using game::logic::testing::CreateObjectFake;
using game::logic::testing::ObjectBuilder;
using test_support::FakeFunction;
using test_support::GameMemoryTest;

// point and shape both write x, y and z as the first three words of a fresh block, so either can
// be passed where a helper reads a position. shape also sets the region.
class SpawnTest : public GameMemoryTest {
protected:
    ObjectBuilder objects{test_support::shared_memory_image()};
    CreateObjectFake create{objects};

    uint32_t point(int32_t x, int32_t y, int32_t z) {
        const uint32_t p = objects.block(12);
        MEM_W(p) = x;
        MEM_W(p + 4) = y;
        MEM_W(p + 8) = z;
        return p;
    }
    uint32_t shape(int32_t x, int32_t y, int32_t z, int16_t region) {
        const uint32_t s = objects.block(0x80);
        MEM_W(s) = x;
        MEM_W(s + 4) = y;
        MEM_W(s + 8) = z;
        MEM_H(s + obj::shape::kRegion) = region;
        return s;
    }
};

// Every helper in these cases passes a parameter of 0, so the parameter is not part of the table.
void expect_call(const CreateCall& got, const CreateCall& want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.param, 0u);
    EXPECT_EQ(got.region, want.region);
}

// Fine coordinates are 1/1024 units and become whole units by flooring: -1 gives -1, -1024 gives
// -1 and -1025 gives -2. Kind 0x107 and type 0x1234 arrive as 7 and 0x34. The region is the
// parent's (12), or -1 for a parent without a shape.
TEST_F(SpawnTest, EveryHelperHandsOnWholeUnitsKindTypeAndRegion) {
    const uint32_t parent = objects.add({.region = 12});
    const uint32_t shapeless = objects.add({.shape = false});
    const uint32_t s = shape(-1, -1024, -1025, 9);
    const uint32_t fine = point(-1, -1024, -1025);
    const uint32_t whole = point(-1, 2, -3);
    struct Case {
        const char* name;
        std::function<void()> run;
        CreateCall want;
        uint32_t parent; // 0: no parent link
    };
    const Case cases[] = {
        {"8006C348",
         [&] {
             call(func_8006C348, {0xFFFFFFFF, 0xFFFFFC00, 0xFFFFFBFF, 0x107, 0x1234, parent});
         },
         {-1, -1, -2, 7, 0x34, 0, 12},
         parent},
        {"8006C348 shapeless parent",
         [&] {
             call(func_8006C348, {2048, 0, 0, 7, 1, shapeless});
         },
         {2, 0, 0, 7, 1, 0, -1},
         shapeless},
        {"8006C4CC",
         [&] {
             // Here the last argument is the region itself, passed on as the full word 0xFFFF0003
             // rather than cut to a halfword.
             call(func_8006C4CC, {0xFFFFFFFF, 0xFFFFFC00, 0xFFFFFBFF, 0x207, 0x305, 0xFFFF0003});
         },
         {-1, -1, -2, 7, 5, 0, static_cast<int32_t>(0xFFFF0003)},
         0},
        {"8006C508",
         [&] {
             call(func_8006C508, {s, 0x106, 0x102});
         },
         {-1, -1, -2, 6, 2, 0, 9},
         0},
        {"8006C550",
         [&] {
             // z comes out as 8, which is the shape's -2 plus the 10 given.
             call(func_8006C550, {s, 10, 6, 2});
         },
         {-1, -1, 8, 6, 2, 0, 9},
         0},
        {"8006C5A0",
         [&] {
             call(func_8006C5A0, {s, 0xFFFFFBFF, 6, 2});
         },
         {-1, -1, -2, 6, 2, 0, 9},
         0},
        {"8006C5E8",
         [&] {
             call(func_8006C5E8, {fine, 7, 3, parent});
         },
         {-1, -1, -2, 7, 3, 0, 12},
         parent},
        {"8006C620",
         [&] {
             // z is 0, which is the point's -2 plus 2.
             call(func_8006C620, {fine, 2, 7, 3, parent});
         },
         {-1, -1, 0, 7, 3, 0, 12},
         parent},
        {"8006C664",
         [&] {
             // 5120 fine units (5 × 1024) give z 5 without the point's own z being added. The
             // shapeless parent leaves the region at -1.
             call(func_8006C664, {fine, 5120, 7, 3, shapeless});
         },
         {-1, -1, 5, 7, 3, 0, -1},
         shapeless},
        {"8006C6A4",
         [&] {
             // A whole point's coordinates are used as they stand, and the trailing -1 leaves the
             // object without a parent.
             call(func_8006C6A4, {whole, 9, 4, 0xFFFFFFFF});
         },
         {-1, 2, -3, 9, 4, 0, -1},
         0},
        {"8006C6E0",
         [&] {
             call(func_8006C6E0, {whole, 9, 4, parent});
         },
         {-1, 2, -3, 9, 4, 0, 12},
         parent},
        {"8006C720",
         [&] {
             // The trailing 77 becomes neither a parent link nor a region; the region stays -1.
             call(func_8006C720, {fine, 6, 1, 77});
         },
         {-1, -1, -2, 6, 1, 0, -1},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        create.calls.clear();
        // Each case starts with no recorded calls and both parents' flags cleared, so the flag
        // check sees only what this helper set.
        MEM_WU(parent + obj::kFlags) = 0;
        MEM_WU(shapeless + obj::kFlags) = 0;
        c.run();
        ASSERT_EQ(create.calls.size(), 1u);
        expect_call(create.calls[0], c.want);
        EXPECT_EQ(static_cast<uint32_t>(ctx.r[2]), create.last);
        EXPECT_EQ(MEM_WU(create.last + obj::kParent), c.parent);
        if (c.parent != 0) {
            // Starting from 0, the parent's flags must equal kHasChildren exactly, so the helper
            // sets that bit and nothing more.
            EXPECT_EQ(MEM_WU(c.parent + obj::kFlags), obj::flag::kHasChildren);
        }
    }
}

TEST_F(SpawnTest, AFailedCreationLeavesTheParentAlone) {
    const uint32_t parent = objects.add({.flags = 0x40});
    // With the fake refusing, both helpers return 0 and leave the parent's flags at 0x40, yet each
    // still makes one creation request.
    create.fail = true;
    EXPECT_EQ(call(func_8006C5E8, {point(0, 0, 0), 7, 3, parent}).v0_32(), 0u);
    EXPECT_EQ(call(func_8006C348, {0, 0, 0, 7, 3, parent}).v0_32(), 0u);
    EXPECT_EQ(MEM_WU(parent + obj::kFlags), 0x40u);
    EXPECT_EQ(create.calls.size(), 2u);
}

TEST_F(SpawnTest, FreeingReturnsThePoolRecordBeforeDeleting) {
    std::string order;
    FakeFunction pool(game::logic::kReturnToPool,
                      [&](uint8_t*, MipsContext* c) { order += "pool " + std::to_string(c->r[4] & 0xFFFF) + ";"; });
    FakeFunction del(game::logic::kDeleteObject,
                     [&](uint8_t*, MipsContext* c) { order += "delete " + std::to_string(c->r[4] & 0xFFFF) + ";"; });
    // Both fakes log the low halfword of a0: 0x80401234 gives 4660 (0x1234), and the pool step
    // must come first.
    call(func_8006C3C4, {0x80401234});
    EXPECT_EQ(order, "pool 4660;delete 4660;");
}

TEST_F(SpawnTest, ANewCompanionIsNotedForThePlayerSelector) {
    // With the selector byte at 0 the object goes to the first companion slot. At 1 it goes to the
    // second slot, and the first is kept.
    call(func_80046B40, {0x80400100});
    EXPECT_EQ(MEM_WU(obj::kCompanion1), 0x80400100u);
    EXPECT_EQ(MEM_WU(obj::kCompanion2), 0u);
    MEM_BU(obj::kPlayerSelector) = 1;
    call(func_80046B40, {0x80400200});
    EXPECT_EQ(MEM_WU(obj::kCompanion2), 0x80400200u);
    EXPECT_EQ(MEM_WU(obj::kCompanion1), 0x80400100u);
}

} // namespace

} // namespace spawn_test
