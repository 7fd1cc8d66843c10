/*
 * Tests the object heap, a region from kHeapStart to kHeapEnd cut into blocks. Each block has an
 * 8-byte header whose first word is the block size and whose halfword at kBlockFree is 1 while the
 * block is free, and payloads are handed out 8 bytes past the block start. The search starts at
 * the rover in kRover, which moves to the remainder after a split. func_8006BE2C searches only
 * from the rover on, while func_8006BF64 adds a merge of free neighbours and a retry from the
 * region start when that search fails. SetUp calls func_8006BE00 to make the region one free block
 * of kHeapSize, and tests call it again to start over.
 */
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include <game/logic/testing/framework.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

namespace heap_test {

namespace {

using namespace game;
using namespace game::fw;
using test_support::FakeFunction;
using test_support::GameMemoryTest;

class ObjectHeapTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        call(func_8006BE00);
    }
    // A clear of 1 asks for the payload to be zeroed through kMemoryFill.
    uint32_t alloc(uint32_t size, uint32_t clear = 0) { return call(func_8006BF64, {size, clear}).v0_32(); }
    uint32_t size_of(uint32_t payload) { return MEM_WU(payload - 8); }
    bool is_free(uint32_t block) { return MEM_HU(block + kBlockFree) == 1; }
    uint32_t rover() { return MEM_WU(kRover); }
    // The block sizes from the start to the end of the region.
    std::vector<uint32_t> chain() {
        std::vector<uint32_t> sizes;
        // Walks blocks by their size words and stops at a zero size or after 1000 blocks, so a
        // damaged chain cannot hang the test.
        for (uint32_t b = kHeapStart; b < kHeapEnd && sizes.size() < 1000; b += MEM_WU(b)) {
            sizes.push_back(MEM_WU(b));
            if (MEM_WU(b) == 0) {
                break;
            }
        }
        return sizes;
    }
    // Stands in for the fill routine: writes the byte in a1 over a2 bytes starting at a0.
    FakeFunction fill{kMemoryFill, [](uint8_t* rdram, MipsContext* c) {
                          for (uint32_t i = 0; i < static_cast<uint32_t>(c->r[6]); i++) {
                              MEM_BU(static_cast<uint32_t>(c->r[4]) + i) = static_cast<uint8_t>(c->r[5]);
                          }
                      }};
};

TEST_F(ObjectHeapTest, RequestsTakeTheHeaderAndRoundUpToSixteen) {
    struct Case {
        uint32_t request, block;
    };
    // The block is the request plus the 8-byte header, rounded up to 16. So 9 + 8 = 17 becomes 32,
    // 25 + 8 = 33 becomes 48, and a request of 0 still takes 16.
    for (const Case c : {Case{0, 16}, Case{1, 16}, Case{8, 16}, Case{9, 32}, Case{24, 32}, Case{25, 48}}) {
        SetUp();
        const uint32_t p = alloc(c.request);
        EXPECT_EQ(p, kHeapStart + 8);
        EXPECT_EQ(size_of(p), c.block) << c.request;
        EXPECT_EQ(rover(), kHeapStart + c.block) << "a split moves the rover to the remainder";
        EXPECT_EQ(MEM_WU(kHeapStart + c.block), kHeapSize - c.block);
        EXPECT_TRUE(is_free(kHeapStart + c.block));
    }
    // One request has been counted since the last SetUp.
    EXPECT_EQ(MEM_WU(kHeapRequests), 1u);
}

TEST_F(ObjectHeapTest, AnExactFitIsTakenWholeAndKeepsTheRover) {
    const uint32_t a = alloc(24);
    const uint32_t b = alloc(8);
    alloc(8);
    call(func_8006BFCC, {a});
    // The rover is put back at the start so the freed first block is seen. A request of 20 plus 8
    // is 28, which rounds to 32, its exact size.
    MEM_WU(kRover) = kHeapStart;
    EXPECT_EQ(alloc(20), a);
    EXPECT_EQ(rover(), kHeapStart) << "taken whole";
    EXPECT_EQ(size_of(a), 32u);
    (void)b;
}

TEST_F(ObjectHeapTest, ClearingFillsThePayloadWithZeros) {
    const uint32_t p = alloc(40);
    MEM_WU(p) = 0x12345678;
    MEM_WU(p + 36) = 0x9ABCDEF0;
    call(func_8006BFCC, {p});
    MEM_WU(kRover) = kHeapStart;
    EXPECT_EQ(alloc(40, 1), p);
    EXPECT_EQ(MEM_WU(p), 0u);
    EXPECT_EQ(MEM_WU(p + 36), 0u);
    EXPECT_EQ(fill.calls(), 1);
}

TEST_F(ObjectHeapTest, SpaceOnlyBeforeTheRoverNeedsTheMergedRetry) {
    // Fill the region, then free two neighbours near the start.
    std::vector<uint32_t> blocks;
    // A request of 1000 plus 8 is 1008, a multiple of 16. The loop stops at the first 0 or after
    // 300 blocks.
    for (uint32_t p = alloc(1000); p != 0 && blocks.size() < 300; p = call(func_8006BE2C, {1000, 0}).v0_32()) {
        blocks.push_back(p);
    }
    ASSERT_GT(blocks.size(), 10u);
    call(func_8006BFCC, {blocks[1]});
    call(func_8006BFCC, {blocks[2]});
    EXPECT_EQ(call(func_8006BE2C, {1500, 0}).v0_32(), 0u) << "nothing from the rover on, and no merge yet";
    EXPECT_EQ(call(func_8006BE2C, {1000, 0}).v0_32(), 0u) << "freed blocks before the rover are not looked at";
    MEM_WU(kHeapRequests) = 0;
    // blocks[1] and blocks[2] merge into 2016 bytes. 1500 + 8 rounds to 1520, and the 496 bytes
    // left over become the remainder where the rover lands. The retry still counts as a single
    // request.
    EXPECT_EQ(alloc(1500), blocks[1]) << "the merge joins the two and the retry starts at the region start";
    EXPECT_EQ(MEM_WU(kHeapRequests), 1u);
    EXPECT_EQ(rover(), blocks[1] - 8 + 1520);
    uint64_t sum = 0;
    for (const uint32_t s : chain()) {
        sum += s;
    }
    // The block sizes still cover the whole region.
    EXPECT_EQ(sum, kHeapSize);
}

TEST_F(ObjectHeapTest, OversizeRequestsReturnZeroWithoutTouchingTheHeap) {
    // 0xFFFFFFF9 and above round past 2^32 to a small block: still refused.
    for (const uint32_t request :
         {kHeapSize, 0x7FFFFFF0u, 0x80000000u, 0xF0000000u, 0xFFFFFFE0u, 0xFFFFFFF9u, 0xFFFFFFFFu}) {
        EXPECT_EQ(alloc(request), 0u) << std::hex << request;
        EXPECT_EQ(chain(), std::vector<uint32_t>{kHeapSize});
    }
    // kHeapSize - 8 plus the header is exactly kHeapSize.
    EXPECT_NE(alloc(kHeapSize - 8), 0u) << "the whole region still fits";
}

TEST_F(ObjectHeapTest, ACorruptHeapStopsTheGameInsteadOfLooping) {
    // Turns the game's stop into a GameStopped exception that EXPECT_THROW can catch.
    auto stop = test_support::fake_endless_stop();
    // A request whose rounded size wraps to 0.
    EXPECT_THROW(alloc(0xFFFFFFF0u), test_support::GameStopped);
    EXPECT_EQ(MEM_WU(kHeapStart), 0u) << "the taken block's size is cleared first";
    // A block of size 0 met by the search and by the merge.
    call(func_8006BE00);
    const uint32_t p = alloc(8);
    call(func_8006BFCC, {p});
    // The block after the freed one, 16 bytes in, gets size 0 and a free halfword of 0, and the
    // rover points at it.
    MEM_WU(p - 8 + 16) = 0;
    MEM_HU(p - 8 + 16 + 4) = 0;
    MEM_WU(kRover) = kHeapStart + 16;
    EXPECT_THROW(call(func_8006BE2C, {8, 0}), test_support::GameStopped);
    // func_8006BFD8, the merge pass, also meets the zero size.
    EXPECT_THROW(call(func_8006BFD8), test_support::GameStopped);
}

TEST_F(ObjectHeapTest, SubRecordsComeClearedAndFreeingLeavesThePointers) {
    game::logic::testing::GameData data(rdram);
    // The record sizes are written before the routines are registered, which this fixture's SetUp
    // does not do.
    data.put_record_sizes();
    game::logic::register_functions();
    const uint32_t object = call(func_8006E4E8).v0_32();
    ASSERT_NE(object, 0u);
    // A new object takes a 0x110-byte block, with its placement index at 0xFFFF and kHalfE0
    // between 500 and 516.
    EXPECT_EQ(size_of(object), 0x110u);
    EXPECT_EQ(MEM_HU(object + obj::kPlacementIndex), 0xFFFFu);
    EXPECT_GE(MEM_HU(object + obj::kHalfE0), 500u);
    EXPECT_LE(MEM_HU(object + obj::kHalfE0), 516u);
    // Each call returns 1, and afterwards the shape pointer holds a 0x80-byte block.
    EXPECT_EQ(call(func_8006E6E0, {object, 2}).v0_32(), 1u);
    EXPECT_EQ(call(func_8006E6E0, {object, 8}).v0_32(), 1u);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    EXPECT_EQ(size_of(shape), 0x80u);
    // func_8006E5E8 frees the shape and pose blocks. It leaves their pointers in the object and
    // keeps the object's own block in use.
    call(func_8006E5E8, {object});
    EXPECT_TRUE(is_free(shape - 8));
    EXPECT_TRUE(is_free(MEM_WU(object + obj::kPose) - 8));
    EXPECT_EQ(MEM_WU(object + obj::kShape), shape);
    EXPECT_FALSE(is_free(object - 8));
}

} // namespace

} // namespace heap_test
