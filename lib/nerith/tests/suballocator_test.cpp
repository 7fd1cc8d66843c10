/*
 * Tests cover two suballocators that hand out offsets inside a fixed-size block. BlockSuballocator
 * is expected to pick the smallest fitting hole and merge neighbours on free. LinearSuballocator
 * grows upward and reclaims space only from its top. Free takes the same offset and size that
 * allocate handled, and a failed allocation returns SuballocationFailed.
 */
#include "suballocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace nerith;

TEST(BlockSuballocator, StressNoOverlapAndEverythingReturned) {
    const uint64_t blockSize = 1 << 24;
    BlockSuballocator block(blockSize);
    std::mt19937 random(1234);
    std::map<uint64_t, uint64_t> live; // offset -> size
    // The map is ordered by offset, so each range must start at or after the previous end. An
    // ASSERT inside the lambda returns from the lambda only.
    auto checkNoOverlap = [&live]() {
        uint64_t end = 0;
        for (const auto& [offset, size] : live) {
            ASSERT_GE(offset, end);
            end = offset + size;
        }
    };
    uint64_t failures = 0;
    for (int step = 0; step < 20000; step++) {
        const bool allocate = live.empty() || (random() % 100) < 55;
        if (allocate) {
            // Sizes are usually 1..4096 bytes and, one time in eight, up to 1 MiB. Alignment is a
            // power of two from 1 to 4096, and seed 1234 makes the run repeat.
            const uint64_t size = 1 + random() % ((random() % 8 == 0) ? (1 << 20) : 4096);
            const uint64_t alignment = uint64_t(1) << (random() % 13);
            const uint64_t offset = block.allocate(size, alignment);
            if (offset == SuballocationFailed) {
                failures++;
                continue;
            }
            ASSERT_EQ(offset % alignment, 0u);
            ASSERT_LE(offset + size, blockSize);
            live.emplace(offset, size);
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            block.free(it->first, it->second);
            live.erase(it);
        }
        if (step % 500 == 0) {
            checkNoOverlap();
        }
    }
    checkNoOverlap();
    uint64_t liveBytes = 0;
    for (const auto& entry : live) {
        liveBytes += entry.second;
    }
    EXPECT_EQ(block.usedBytes(), liveBytes);
    for (const auto& [offset, size] : live) {
        block.free(offset, size);
    }
    EXPECT_TRUE(block.empty());
    // Once every range is freed, all the holes must have merged back into one.
    EXPECT_EQ(block.freeRangeCount(), 1u);
    // The whole block is usable again in one piece.
    EXPECT_EQ(block.allocate(blockSize, 1), 0u);
}

TEST(BlockSuballocator, BestFitAndMerging) {
    BlockSuballocator block(1000);
    const uint64_t a = block.allocate(100, 1);
    const uint64_t b = block.allocate(300, 1);
    const uint64_t c = block.allocate(100, 1);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 100u);
    EXPECT_EQ(c, 400u);
    block.free(b, 300);
    // 300 free at 100 and 500 free at 500: a 250 request takes the smaller hole.
    EXPECT_EQ(block.allocate(250, 1), 100u);
    // The holes are now 50 bytes at 350 and 500 bytes at 500, so 600 fits neither.
    EXPECT_EQ(block.allocate(600, 1), SuballocationFailed);
    block.free(100, 250);
    block.free(c, 100);
    // Freeing 100..350 and c joins the holes at 350 and 500 into one range from 100 to 1000.
    EXPECT_EQ(block.freeRangeCount(), 1u);
    EXPECT_EQ(block.allocate(900, 1), 100u);
    // Alignment padding before an allocation stays usable.
    BlockSuballocator aligned(4096);
    EXPECT_EQ(aligned.allocate(10, 1), 0u);
    EXPECT_EQ(aligned.allocate(10, 256), 256u);
    // The padding from 10 to 256 holds 246 bytes, so the 200-byte request lands at 10.
    EXPECT_EQ(aligned.allocate(200, 1), 10u);
}

TEST(LinearSuballocator, ReclaimsFromTheTop) {
    LinearSuballocator linear(1024);
    const uint64_t a = linear.allocate(100, 1);
    const uint64_t b = linear.allocate(100, 64);
    const uint64_t c = linear.allocate(100, 1);
    EXPECT_EQ(a, 0u);
    // Offset 100 rounds up to the next multiple of 64, which is 128, and c follows at 128 + 100 =
    // 228.
    EXPECT_EQ(b, 128u);
    EXPECT_EQ(c, 228u);
    linear.free(b, 100); // in the middle: space is not reusable yet
    EXPECT_EQ(linear.top(), 328u);
    linear.free(c, 100); // the top goes, and the freed one below it with it
    EXPECT_EQ(linear.top(), 100u);
    EXPECT_EQ(linear.allocate(900, 1), 100u);
    // The top is now 1000, and 1000 + 100 exceeds the 1024-byte block.
    EXPECT_EQ(linear.allocate(100, 1), SuballocationFailed);
    linear.free(100, 900);
    linear.free(a, 100);
    EXPECT_TRUE(linear.empty());
    EXPECT_EQ(linear.top(), 0u);
}
