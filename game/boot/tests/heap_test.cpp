/*
 * Tests the game's heap by calling its routines directly on emulated memory and then reading the
 * block headers back. Each block carries a 16-byte header holding its size, the previous block's
 * size, a free flag, the owning handle and a tag byte. An allocation stores the data address,
 * header + 16, into a handle word. The tests cover how requests are rounded and blocks split, the
 * first-fit search from the search start, the ageing of tags below 200, merging on free, freeing
 * everything, the endless stop on a failed allocation, the reset range, and where the frame
 * buffers are placed.
 */
#include <game/boot/functions.h>
#include <game/boot/heap.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <string>

namespace heap_test {

namespace {

using namespace game::heap;
using test_support::FakeFunction;
using test_support::GameMemoryTest;

class HeapTest : public GameMemoryTest {
protected:
    static constexpr uint32_t kBase = 0x80200000;
    // Handle words live in their own area below the heap, so writing a handle never touches a
    // block header.
    static constexpr uint32_t kHandles = 0x80100000;

    void init(uint32_t size, uint32_t base = kBase) { call(func_80003FF0, {base, size}); }
    static uint32_t handle(int i) { return kHandles + 4 * static_cast<uint32_t>(i); }
    // Allocates into handle i and returns the block's header address.
    uint32_t alloc(int i, uint32_t size, uint32_t tag) {
        call(func_80004388, {handle(i), size, tag});
        // The handle holds the data address, 16 bytes past the header, so this subtracts the
        // header to get the block's address.
        return MEM_WU(handle(i)) - 16;
    }
    uint32_t size_of(uint32_t block) { return MEM_WU(block + kSize); }
    bool is_free(uint32_t block) { return MEM_HU(block + kFreeFlag) == 1; }
    uint32_t tag_of(uint32_t block) { return MEM_BU(block + kTag); }
    uint32_t count() { return MEM_WU(kBlockCount); }
    uint32_t search_start() { return MEM_WU(kSearchStart); }
};

TEST_F(HeapTest, InitialisationMakesOneFreeBlock) {
    EXPECT_EQ(call(func_80003FF0, {kBase, 0x1000}).v0_32(), 1u);
    EXPECT_EQ(size_of(kBase), 0x1000u);
    EXPECT_EQ(MEM_WU(kBase + kPreviousSize), 0u);
    EXPECT_TRUE(is_free(kBase));
    EXPECT_EQ(MEM_WU(kHeapStart), kBase);
    EXPECT_EQ(search_start(), kBase);
    EXPECT_EQ(MEM_WU(kHeapEnd), kBase + 0x1000);
    EXPECT_EQ(count(), 1u);
}

TEST_F(HeapTest, RequestsRoundToAHeaderPlusWholeParagraphsAndSplit) {
    struct Case {
        uint32_t request, taken;
    };
    // The block taken is 16 header bytes plus the request, rounded up to 16. For example, 17 gives
    // 33, which rounds to 48; 100 gives 116, which rounds to 128; 0 gives just the 16-byte header.
    for (const Case c : {Case{1, 32}, Case{16, 32}, Case{17, 48}, Case{0, 16}, Case{100, 128}}) {
        init(0x1000);
        const uint32_t block = alloc(0, c.request, 130);
        EXPECT_EQ(block, kBase);
        EXPECT_EQ(size_of(block), c.taken) << c.request;
        EXPECT_FALSE(is_free(block));
        EXPECT_EQ(MEM_WU(block + kHandle), handle(0));
        EXPECT_EQ(tag_of(block), 130u);
        const uint32_t rest = kBase + c.taken;
        EXPECT_TRUE(is_free(rest));
        EXPECT_EQ(size_of(rest), 0x1000u - c.taken);
        EXPECT_EQ(MEM_WU(rest + kPreviousSize), c.taken);
        // After a split, the next search starts at the free remainder rather than at the heap
        // start.
        EXPECT_EQ(search_start(), rest);
        EXPECT_EQ(count(), 2u);
    }
}

TEST_F(HeapTest, ABlockAtMostSixteenBytesLargerIsHandedOutWhole) {
    // With request 1 the block needs 32 bytes. A 48-byte heap would leave a 16-byte remainder,
    // which is only a header, and a 32-byte heap fits exactly, so in both cases there is no split
    // and the count stays at 1.
    for (uint32_t heap : {48u, 32u}) {
        init(heap);
        EXPECT_EQ(alloc(0, 1, 5), kBase);
        EXPECT_EQ(size_of(kBase), heap);
        EXPECT_EQ(count(), 1u);
        EXPECT_EQ(search_start(), kBase);
    }
}

TEST_F(HeapTest, SplitUpdatesThePreviousSizeOfTheFollowingBlock) {
    init(0x100);
    const uint32_t a = alloc(0, 0x60, 200); // 0x70
    const uint32_t b = alloc(1, 0x10, 200); // 0x20
    call(func_8000440C, {handle(0)});
    EXPECT_EQ(MEM_WU(handle(0)), 0u);
    const uint32_t c = alloc(2, 0x10, 200); // first fit in a's space, split
    EXPECT_EQ(c, a);
    // a's 0x70 bytes split into c's 0x20 and a free 0x50, and b, which follows, now records 0x50
    // as its previous size. The four blocks are c, the free 0x50, b and the free rest.
    EXPECT_EQ(MEM_WU(b + kPreviousSize), 0x70u - 0x20u);
    EXPECT_EQ(count(), 4u);
}

// The layout is a, b and c at 0x20, 0x20 and 0xC0, filling 0x100 exactly. Once a is freed, the
// only free space lies before the search start that the test plants at c.
TEST_F(HeapTest, SearchFromTheMiddleMissesEarlierBlocksAndTheRetryFindsThemBeforeAgeing) {
    init(0x100);
    const uint32_t a = alloc(0, 0x10, 200); // 0x20
    const uint32_t b = alloc(1, 0x10, 5);   // 0x20, ages
    const uint32_t c = alloc(2, 0xA0, 200); // 0xC0, the rest exactly
    call(func_8000440C, {handle(0)});
    MEM_WU(kSearchStart) = c;
    // func_8000402C searches only from the search start to the end, so it fails, returns 0 and
    // leaves the search start alone.
    EXPECT_EQ(call(func_8000402C, {handle(3), 0x10, 130}).v0_32(), 0u);
    EXPECT_EQ(search_start(), c);
    // The full allocation retries from the heap start and finds a before any ageing pass runs,
    // which is why b keeps tag 5.
    EXPECT_EQ(alloc(3, 0x10, 130), a);
    EXPECT_EQ(tag_of(b), 5u); // nothing expired
    EXPECT_FALSE(is_free(b));
}

TEST_F(HeapTest, AllocationExpiresTheShortestLivedBlocksWhenNothingFits) {
    init(0x60);
    const uint32_t a = alloc(0, 0x10, 10);
    const uint32_t b = alloc(1, 0x10, 3);
    alloc(2, 0x10, 200);
    // Three 0x20 blocks fill the 0x60 heap. With kSmallestTag at 3, one ageing pass of 3 frees b
    // (tag 3) and lowers a from 10 to 7, and 7 then becomes the new smallest tag.
    MEM_W(kSmallestTag) = 3;
    EXPECT_EQ(alloc(3, 0x10, 130), b);
    EXPECT_EQ(MEM_WU(handle(1)), 0u);
    EXPECT_EQ(tag_of(a), 7u);
    EXPECT_EQ(MEM_W(kSmallestTag), 7);
}

TEST_F(HeapTest, AgeingPassFreesTagsAtOrBelowItsStepsAndLowersTheRest) {
    init(0x100);
    const uint32_t k = alloc(0, 0x10, 4);
    const uint32_t k1 = alloc(1, 0x10, 5);
    const uint32_t older = alloc(2, 0x10, 150);
    const uint32_t fixed = alloc(3, 0x10, 200);
    const uint32_t permanent = alloc(4, 0x10, 201);
    // A pass with 4 steps frees tag 4, lowers 5 to 1 and 150 to 146, and leaves 200 and 201
    // untouched. The smallest remaining tag, 1, is recorded.
    call(func_800042C4, {4});
    EXPECT_TRUE(is_free(k));
    EXPECT_EQ(MEM_WU(handle(0)), 0u);
    EXPECT_EQ(tag_of(k1), 1u);
    EXPECT_EQ(tag_of(older), 146u);
    EXPECT_EQ(tag_of(fixed), 200u);
    EXPECT_EQ(tag_of(permanent), 201u);
    EXPECT_EQ(MEM_W(kSmallestTag), 1);
}

TEST_F(HeapTest, AgeingWithoutAgeingBlocksLeaves199) {
    init(0x100);
    const uint32_t a = alloc(0, 0x10, 200);
    const uint32_t b = alloc(1, 0x10, 201);
    MEM_W(kSmallestTag) = 12;
    // When no tag below 200 is left, the pass records 199 as the smallest and changes no block.
    call(func_800042C4, {50});
    EXPECT_EQ(MEM_W(kSmallestTag), 199);
    EXPECT_EQ(tag_of(a), 200u);
    EXPECT_EQ(tag_of(b), 201u);
    EXPECT_FALSE(is_free(a));
}

TEST_F(HeapTest, FrameAgeingRunsEveryFourthFrame) {
    init(0x100);
    const uint32_t a = alloc(0, 0x10, 10);
    // Of these frames only 4, 8 and 0 are multiples of four, so three passes run and lower tag 10
    // to 7.
    for (uint32_t frame : {4u, 5u, 6u, 7u, 8u, 0u}) {
        MEM_WU(kFrameCounter) = frame;
        call(func_800044B4);
    }
    EXPECT_EQ(tag_of(a), 7u);
}

TEST_F(HeapTest, SetTagWritesTheByteTwoBeforeTheData) {
    init(0x100);
    const uint32_t a = alloc(0, 0x10, 10);
    call(func_8000442C, {handle(0), 130});
    EXPECT_EQ(tag_of(a), 130u);
}

TEST_F(HeapTest, FreeingMergesWithTheNextBlockButNeverIntoTheFirst) {
    init(0x100);
    const uint32_t first = alloc(0, 0x10, 200);
    const uint32_t second = alloc(1, 0x10, 200);
    const uint32_t third = alloc(2, 0x10, 200);
    // The layout is four 0x20 blocks and a free 0x80 rest, five blocks in all.
    alloc(3, 0x10, 200);
    EXPECT_EQ(count(), 5u);

    // Second freed while the first is free: two adjacent free blocks stay apart.
    call(func_8000440C, {handle(0)});
    // Freeing second does not merge it backwards into the free first, and its successor third is
    // in use, so the count stays at 5.
    call(func_8000440C, {handle(1)});
    EXPECT_TRUE(is_free(first));
    EXPECT_TRUE(is_free(second));
    EXPECT_EQ(size_of(first), 0x20u);
    EXPECT_EQ(count(), 5u);
    EXPECT_EQ(search_start(), second);

    // Third freed: merges into the second (neither is the first block).
    call(func_8000440C, {handle(2)});
    EXPECT_EQ(size_of(second), 0x40u);
    EXPECT_EQ(count(), 4u);
    EXPECT_EQ(search_start(), second);
    // The block after the merged 0x40 (fourth, at third + 0x20) now records 0x40 as its previous
    // size.
    EXPECT_EQ(MEM_WU(third + 0x20 + kPreviousSize), 0x40u);

    // Re-freeing the first block absorbs its free successor.
    call(func_80004280, {first});
    EXPECT_EQ(size_of(first), 0x60u);
    EXPECT_EQ(count(), 3u);
    EXPECT_EQ(MEM_WU(first + 0x60 + kPreviousSize), 0x60u);
}

TEST_F(HeapTest, LastBlockMergesWithTheFreeRestUpToTheEnd) {
    init(0x100);
    alloc(0, 0x10, 200);
    const uint32_t b = alloc(1, 0x10, 200);
    call(func_8000440C, {handle(1)});
    // b's 0x20 merges with the free 0xC0 after it, giving 0xE0.
    EXPECT_EQ(size_of(b), 0x100u - 0x20u);
    EXPECT_EQ(count(), 2u);
}

TEST_F(HeapTest, FreeAllKeepsOnlyPermanentBlocks) {
    init(0x200);
    const uint32_t tags[] = {201, 200, 130, 201, 1, 199, 200};
    uint32_t blocks[7];
    // Each of the seven blocks is 0x20 bytes, so blocks 0 to 3 end at offset 0x80.
    for (int i = 0; i < 7; i++) blocks[i] = alloc(i, 0x10, tags[i]);
    call(func_80004438);
    for (int i = 0; i < 7; i++) {
        if (tags[i] == 201) {
            EXPECT_FALSE(is_free(blocks[i]));
            EXPECT_EQ(MEM_WU(handle(i)), blocks[i] + 16);
        } else {
            EXPECT_EQ(MEM_WU(handle(i)), 0u) << i;
        }
    }
    // 201, 200+130 merged, 201, then 1+199+200+rest merged.
    EXPECT_EQ(count(), 4u);
    // Blocks 1 and 2, tagged 200 and 130, merge into 0x40. Blocks 4 to 6 merge with the free rest
    // into 0x200 - 0x80, and block 0 and block 3 (both 201) stay, making four blocks.
    EXPECT_EQ(size_of(blocks[1]), 0x40u);
    EXPECT_EQ(size_of(blocks[4]), 0x200u - 0x80u);
}

// The 0x60 heap is full, and the 0x40 request needs 0x50. Even after ageing frees the tag-5 block,
// only 0x20 is free between the blocks tagged 200 and 201, so the allocation ends in the endless
// stop.
TEST_F(HeapTest, AllocationThatCanNeverSucceedEndsInTheEndlessStop) {
    auto stop = test_support::fake_endless_stop();
    init(0x60);
    const uint32_t ageing = alloc(0, 0x10, 5);
    alloc(1, 0x10, 200);
    alloc(2, 0x10, 201);
    MEM_W(kSmallestTag) = 1;
    EXPECT_THROW(call(func_80004388, {handle(3), 0x40, 130}), test_support::GameStopped);
    EXPECT_EQ(stop.calls(), 1);
    EXPECT_TRUE(is_free(ageing)); // expired on the way
    EXPECT_EQ(MEM_WU(handle(3)), 0u);
    // The stack pointer is back at the test's stack top after the stop, which shows the throw left
    // no frame of the allocator behind.
    EXPECT_EQ(static_cast<uint32_t>(ctx.r[mips_reg::sp]), test_support::kTestStackTop);
}

TEST_F(HeapTest, SizesThatWrapWithTheHeaderAreRefused) {
    auto stop = test_support::fake_endless_stop();
    init(0x1000);
    const uint32_t after = alloc(0, 0x10, 130) + 0x20;
    // Adding the 16-byte header and rounding to 16 carries each of these sizes past 32 bits; for
    // example, 0xFFFFFFE1 + 16 + 15 is 2^32. Each is refused with a line on stderr, and the heap
    // is left as it was.
    for (const uint32_t size : {0xFFFFFFE1u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        MEM_WU(handle(1)) = 0;
        testing::internal::CaptureStderr();
        EXPECT_THROW(call(func_80004388, {handle(1), size, 200}), test_support::GameStopped) << size;
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_NE(line.find(std::to_string(size) + " bytes (handle 0x80100004, tag 200)"), std::string::npos) << line;
        EXPECT_EQ(MEM_WU(handle(1)), 0u);
        EXPECT_EQ(count(), 2u); // the heap is as it was: one block in use, the free rest
        EXPECT_EQ(size_of(after), 0x1000u - 0x20u);
        EXPECT_TRUE(is_free(after));
    }
}

TEST_F(HeapTest, ResetUsesTheGameRangeAndClearsTheResourceHandles) {
    FakeFunction clear_resources(kClearResourceHandles);
    struct Case {
        uint8_t has_8mib;
        uint32_t end;
    };
    // The heap runs from kLowestAddress to 0x80400000, or to 0x80800000 when kHas8MiB is set, as
    // one free block, and the resource handles are cleared on each reset.
    for (const Case c : {Case{0, 0x80400000}, Case{1, 0x80800000}}) {
        MEM_WU(kLowestAddress) = 0x80208880;
        MEM_BU(kHas8MiB) = c.has_8mib;
        call(func_8001E99C);
        EXPECT_EQ(MEM_WU(kHeapStart), 0x80208880u);
        EXPECT_EQ(MEM_WU(kHeapEnd), c.end);
        EXPECT_EQ(size_of(0x80208880), c.end - 0x80208880u);
    }
    EXPECT_EQ(clear_resources.calls(), 2);
}

TEST_F(HeapTest, BuffersPlaceColourFirstAndDepthHalfWayUpTheRest) {
    FakeFunction clear_resources(kClearResourceHandles);
    struct Case {
        uint8_t has_8mib, colour32;
        uint32_t width, height, colour, depth;
    };
    const Case cases[] = {
        {0, 0, 320, 240, 320 * 240 * 2, 320 * 240 * 2},
        {0, 1, 320, 240, 320 * 240 * 4, 320 * 240 * 2},
        {1, 0, 640, 480, 0x50000, 0x80000},
    };
    const uint32_t lowest = 0x80208880;
    for (const Case& c : cases) {
        MEM_WU(kLowestAddress) = lowest;
        MEM_BU(kHas8MiB) = c.has_8mib;
        MEM_BU(kColour32Bit) = c.colour32;
        MEM_WU(kScreenWidth) = c.width;
        MEM_WU(kScreenHeight) = c.height;
        call(func_8001E99C);
        // Garbage is planted across both colour buffers so the later zero check proves the routine
        // clears them.
        for (uint32_t off = 0; off < 2 * c.colour + 128; off += 0x400) MEM_WU(lowest + 16 + off) = 0xDEADBEEF;
        call(func_800023C4);

        const uint32_t colour = MEM_WU(kColourHandle);
        // The first colour buffer starts at the block's data rounded up to 64, and the second
        // follows one buffer size later.
        EXPECT_EQ(colour, (lowest + 16 + 63) & ~63u);
        EXPECT_EQ(MEM_WU(kSecondColour), colour + c.colour);
        EXPECT_EQ(tag_of(lowest), 201u);
        for (uint32_t off = 0; off < 2 * c.colour; off += 0x400) ASSERT_EQ(MEM_WU(colour + off), 0u);

        // The colour block holds both buffers plus 128 bytes of alignment slack and the header,
        // rounded to 16. For 320x240 at 16 bits that is (307200 + 128 + 31) & ~15 = 307344.
        const uint32_t colour_block = (2 * c.colour + 128 + 31) & ~15u;
        // The spacer is half the gap between the end of colour plus depth and 0x803FFF00.
        // Allocating it first and freeing it again puts the depth buffer about half way up the
        // remaining space.
        const uint32_t spacer = (0x803FFF00u - (lowest + 2 * c.colour + 128 + c.depth)) >> 1;
        const uint32_t depth_block = lowest + colour_block + ((spacer + 31) & ~15u);
        // The depth buffer is the depth block's data rounded up to 256.
        EXPECT_EQ(MEM_WU(kDepthHandle), (depth_block + 16 + 255) & ~255u);
        EXPECT_EQ(tag_of(depth_block), 201u);
        EXPECT_FALSE(is_free(depth_block));
        EXPECT_TRUE(is_free(lowest + colour_block)); // the spacer, freed again
        // The four blocks are the colour buffers, the freed spacer, the depth buffer and the free
        // rest.
        EXPECT_EQ(count(), 4u);
    }
}

} // namespace

} // namespace heap_test
