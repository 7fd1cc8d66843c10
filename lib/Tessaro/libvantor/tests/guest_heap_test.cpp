/*
 * Tests the guest-side heap: init_heap puts a header at the base, and vantor_alloc/vantor_free are
 * driven as game calls through `call`. The checks read the header words and the fragment words in
 * rdram directly, so they pin down the exact memory layout and the counters as well as the
 * returned addresses. Each 16-byte fragment header sits just below the payload and holds size,
 * neighbour links, free-list links and a used flag. A non-empty-bin bitmask selects the free
 * lists. Tests cover size rounding, merging of neighbours, a long random workload, refusal of
 * damaged bookkeeping, where the heap is placed, and export registration.
 */
#include <vantor/guest_heap.h>
#include <vantor/memory.h>
#include <vantor/sections.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <random>
#include <vector>

namespace {

using namespace vantor::heap_layout;
using test_support::GameMemoryTest;

// Game address the fixture's heap starts at; with the size printed in SetUp the heap ends at
// 0xA0000000.
constexpr uint32_t kBase = 0x81000000;
// The 0x1F000000-byte region minus the 160-byte heap header, rounded down to a 32-byte multiple,
// gives the size of the single free fragment at start.
constexpr uint32_t kFullCapacity = (0x1F000000 - 160) & ~31u;

class GuestHeapTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        // Capturing stdout both checks the start-up message and keeps it out of the test log.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(vantor::init_heap(rdram, kBase));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Initializing vantor heap at offset 0x01000000 with size 0x1F000000\n");
    }

    uint32_t header(uint32_t off) { return vantor::mem_wu(rdram, kBase + off); }
    // Fragment headers are 16 bytes immediately below the payload, so `field` is an offset inside
    // that header.
    uint32_t frag_word(uint32_t payload_addr, uint32_t field) {
        return vantor::mem_wu(rdram, payload_addr - 16 + field);
    }
    uint32_t alloc(uint32_t size) { return call(vantor_alloc, {size}).v0_32(); }
    void free_block(uint32_t addr) { call(vantor_free, {addr}); }
    uint64_t failures() { return vantor::mem_read_d(rdram, kBase + kFailedAllocations); }

    // The state of a heap with nothing allocated: one free fragment of the full capacity.
    void expect_single_free_fragment() {
        // Exactly one bin may be non-empty, and its head must be the fragment at offset
        // kHeaderSize, with no neighbour, no free-list successor and a clear used flag.
        const uint32_t mask = header(kNonEmptyMask);
        ASSERT_EQ(std::popcount(mask), 1);
        const uint32_t bin = static_cast<uint32_t>(std::countr_zero(mask));
        EXPECT_EQ(header(kBinHeads + 4 * bin), kHeaderSize);
        EXPECT_EQ(header(kHeaderSize + kFragSize), kFullCapacity);
        EXPECT_EQ(header(kHeaderSize + kFragNext), 0u);
        EXPECT_EQ(header(kHeaderSize + kFragFreeNext), 0u);
        EXPECT_EQ(vantor::mem_bu(rdram, kBase + kHeaderSize + kFragUsed), 0);
        EXPECT_EQ(header(kAllocatedBytes), 0u);
    }
};

TEST_F(GuestHeapTest, FirstAllocationAndSizeRounding) {
    EXPECT_EQ(header(kCapacity), kFullCapacity);
    expect_single_free_fragment();

    const uint32_t first = alloc(1);
    // The first payload is base + 160 (header) + 16 (fragment header) = 0x810000B0.
    EXPECT_EQ(first, 0x810000B0u);
    // Fragment sizes include the 16-byte header and are rounded up to a power of two, with 32 as
    // the minimum: 1 + 16 = 17 rounds to 32.
    EXPECT_EQ(frag_word(first, kFragSize), 32u);

    const uint32_t sixteen = alloc(16);
    // 16 + 16 = 32 fits exactly, so the fragment is packed directly after the first one.
    EXPECT_EQ(sixteen, first + 32);
    EXPECT_EQ(frag_word(sixteen, kFragSize), 32u);
    const uint32_t seventeen = alloc(17);
    EXPECT_EQ(seventeen, sixteen + 32);
    // 17 + 16 = 33 goes to the next power of two, 64.
    EXPECT_EQ(frag_word(seventeen, kFragSize), 64u);
    const uint32_t big = alloc(1000);
    // 1000 + 16 = 1016 rounds to 1024.
    EXPECT_EQ(frag_word(big, kFragSize), 1024u);
    EXPECT_EQ(big % 16, 0u);

    EXPECT_EQ(header(kAllocatedBytes), 32u + 32 + 64 + 1024);
    // The largest request is recorded as asked (1000), not as rounded.
    EXPECT_EQ(header(kLargestRequest), 1000u);
    EXPECT_EQ(failures(), 0u);

    // The host view of the same allocator.
    auto* host = static_cast<uint8_t*>(vantor::heap_alloc(rdram, 8));
    // heap_alloc takes from the same heap and returns a host pointer; the fragment after `big`
    // starts at big + 1008, so its payload is at big + 1024.
    EXPECT_EQ(host, vantor::host_address(rdram, big + 1024));
}

TEST_F(GuestHeapTest, RequestsThatCannotBeServed) {
    EXPECT_EQ(alloc(0), 0u);
    // Requests that fail are counted; a request of zero returns 0 without being counted.
    EXPECT_EQ(failures(), 0u); // a zero request is not a failure
    EXPECT_EQ(alloc(kFullCapacity + 1), 0u);
    EXPECT_EQ(alloc(0xFFFFFFFF), 0u);
    // Fits the capacity but needs a power-of-two fragment larger than the heap.
    EXPECT_EQ(alloc(0x10000000), 0u);
    EXPECT_EQ(failures(), 3u);
    // The largest-request counter also records requests that failed.
    EXPECT_EQ(header(kLargestRequest), 0xFFFFFFFFu);
    // Failed requests must leave the heap untouched, so the next allocation still gets the first
    // payload address.
    expect_single_free_fragment();
    EXPECT_EQ(alloc(64), 0x810000B0u);
}

TEST_F(GuestHeapTest, AdjacentBlocksMergeInEitherOrder) {
    // Both orders are run, so a merge with the left neighbour and a merge with the right neighbour
    // are each exercised.
    for (bool left_first : {true, false}) {
        SCOPED_TRACE(left_first ? "left first" : "right first");
        const uint32_t a = alloc(40);
        const uint32_t b = alloc(40);
        const uint32_t c = alloc(40);
        // 40 + 16 = 56 rounds to 64, so the three blocks are adjacent.
        ASSERT_EQ(b, a + 64);
        free_block(left_first ? a : b);
        free_block(left_first ? b : a);
        EXPECT_EQ(frag_word(a, kFragSize), 128u);
        // Neighbour links store offsets from the heap base to fragment headers, not game
        // addresses.
        EXPECT_EQ(frag_word(a, kFragNext), c - 16 - kBase);
        EXPECT_EQ(frag_word(c, kFragPrev), a - 16 - kBase);
        // 100 + 16 = 116 rounds to 128, which exactly fits the merged fragment, so it is reused at
        // the same address.
        EXPECT_EQ(alloc(100), a); // the merged fragment serves a 128-byte request
        free_block(a);
        free_block(c);
        expect_single_free_fragment();
    }
    // The peak is 3 × 64 = 192 in both rounds, because the heap returns to empty between them.
    EXPECT_EQ(header(kPeakAllocatedBytes), 3u * 64);
}

TEST_F(GuestHeapTest, RandomSequenceEndsInOneFullFragment) {
    // A fixed seed makes the sequence reproducible, so a failing step can be replayed.
    std::mt19937 rng(1234);
    std::map<uint32_t, std::pair<uint32_t, uint8_t>> live; // address -> size, fill byte
    // Every seventh byte of the block is checked against its fill byte before freeing, which
    // exposes any overlap between live blocks or any header written into a payload.
    auto check_and_free = [&](std::map<uint32_t, std::pair<uint32_t, uint8_t>>::iterator it) {
        const auto [addr, info] = *it;
        for (uint32_t i = 0; i < info.first; i += 7) {
            ASSERT_EQ(vantor::mem_bu(rdram, addr + i), info.second) << "block 0x" << std::hex << addr;
        }
        free_block(addr);
        live.erase(it);
    };
    for (int step = 0; step < 3000; step++) {
        // About two thirds of the steps allocate, and every step allocates when nothing is live.
        if (live.empty() || rng() % 3 != 0) {
            // One in eight requests is large (up to 70000 bytes) to mix bins; the rest are small.
            const uint32_t size = (rng() % 8 == 0) ? 1 + rng() % 70000 : 1 + rng() % 600;
            const uint32_t addr = alloc(size);
            ASSERT_NE(addr, 0u);
            ASSERT_EQ(addr % 16, 0u);
            // The fragment must hold both the payload and its 16-byte header.
            ASSERT_GE(frag_word(addr, kFragSize), size + 16);
            const uint8_t fill = static_cast<uint8_t>(rng());
            for (uint32_t i = 0; i < size; i += 7) {
                vantor::mem_bu(rdram, addr + i) = fill;
            }
            live[addr] = {size, fill};
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            check_and_free(it);
        }
    }
    std::vector<uint32_t> order;
    for (const auto& entry : live) order.push_back(entry.first);
    // The remaining blocks are freed in shuffled order, so merges happen in many left/right
    // combinations before the heap must collapse back into one fragment.
    std::shuffle(order.begin(), order.end(), rng);
    for (uint32_t addr : order) {
        check_and_free(live.find(addr));
    }
    expect_single_free_fragment();
    EXPECT_EQ(failures(), 0u);
}

TEST_F(GuestHeapTest, DamagedBookkeepingIsRefusedOnFree) {
    struct Case {
        const char* name;
        void (*damage)(uint8_t* rdram, uint32_t block);
        // Signed so that a negative value reaches below the block; the cast at the call wraps it
        // to an address that far down.
        int32_t freed_offset; // what is handed to free, relative to the block
    };
    const Case cases[] = {
        {"double free", [](uint8_t* rdram, uint32_t block) { vantor::mem_bu(rdram, block - 16 + kFragUsed) = 0; }, 0},
        {"inside a payload", [](uint8_t*, uint32_t) {}, 16},
        {"below the heap", [](uint8_t*, uint32_t) {}, -0x1000},
        {"size not in units",
         [](uint8_t* rdram, uint32_t block) { vantor::mem_wu(rdram, block - 16 + kFragSize) = 40; }, 0},
        {"size beyond the heap",
         [](uint8_t* rdram, uint32_t block) { vantor::mem_wu(rdram, block - 16 + kFragSize) = 0x7FFFFFE0; }, 0},
        {"next far away",
         [](uint8_t* rdram, uint32_t block) { vantor::mem_wu(rdram, block - 16 + kFragNext) = 0x40000000; }, 0},
        {"previous outside",
         [](uint8_t* rdram, uint32_t block) { vantor::mem_wu(rdram, block - 16 + kFragPrev) = 0xFFFFFF00; }, 0},
        {"free neighbour with a bad bin link",
         [](uint8_t* rdram, uint32_t block) { vantor::mem_wu(rdram, block + 64 - 16 + kFragFreePrev) = 0x7FFF0000; },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh game memory and a fresh heap, so damage from one case cannot
        // affect the next.
        GameMemoryTest::SetUp();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(vantor::init_heap(rdram, kBase));
        testing::internal::GetCapturedStdout();
        const uint32_t keep = alloc(40);
        const uint32_t block = alloc(40);
        const uint32_t neighbour = alloc(40);
        // Freeing `neighbour` merges it with the free remainder, so the fragment 64 bytes after
        // `block` is free; the bad-bin-link case relies on that.
        free_block(neighbour); // the rest of the heap is one free fragment after `block`
        c.damage(rdram, block);
        const uint32_t allocated = header(kAllocatedBytes);
        const uint32_t mask = header(kNonEmptyMask);

        testing::internal::CaptureStderr();
        free_block(block + static_cast<uint32_t>(c.freed_offset));
        // A refused free must log, then leave the allocated total, the bin mask and the unrelated
        // `keep` fragment exactly as they were.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("refused to free"), std::string::npos);
        EXPECT_EQ(header(kAllocatedBytes), allocated);
        EXPECT_EQ(header(kNonEmptyMask), mask);
        EXPECT_EQ(frag_word(keep, kFragSize), 64u);
    }
}

TEST_F(GuestHeapTest, DamagedBinHeadFailsTheAllocation) {
    alloc(40);
    const uint32_t mask = header(kNonEmptyMask);
    // After one allocation only the remainder fragment is free, so the lowest set bit of the mask
    // is its bin.
    const uint32_t bin = static_cast<uint32_t>(std::countr_zero(mask));
    // Points that bin's head outside the heap.
    vantor::mem_wu(rdram, kBase + kBinHeads + 4 * bin) = 0x7FFFFFE0;
    testing::internal::CaptureStderr();
    // The allocator detects the bad head, reports it, returns 0 and counts a failure.
    EXPECT_EQ(alloc(40), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("damaged free list"), std::string::npos);
    EXPECT_EQ(failures(), 1u);
}

TEST_F(GuestHeapTest, PlacementAfterModCodeAndRefusals) {
    testing::internal::CaptureStdout();
    // The start address is rounded up to 16 bytes (0x81234561 becomes 0x81234570), and the size
    // runs to 0xA0000000: 0xA0000000 − 0x81234570 = 0x1EDCBA90.
    ASSERT_TRUE(vantor::init_heap(rdram, 0x81234561));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Initializing vantor heap at offset 0x01234570 with size 0x1EDCBA90\n");
    EXPECT_EQ(vantor::heap_base_address(), 0x81234570u);
    // The first payload again sits 176 bytes (header plus fragment header) above the base.
    EXPECT_EQ(alloc(1), 0x81234570u + 176);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vantor::init_heap(rdram, 0x9FFFFFA0)); // 96 bytes left
    EXPECT_FALSE(vantor::init_heap(rdram, 0xA0001000)); // past the writable region
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No room for the vantor heap after 0xA0001000"),
              std::string::npos);
    testing::internal::GetCapturedStdout();
    // After a refused init the heap is disabled: allocation returns 0 and the base reads as 0.
    EXPECT_EQ(alloc(1), 0u);
    EXPECT_EQ(vantor::heap_base_address(), 0u);
}

TEST_F(GuestHeapTest, ExportsAreRegistered) {
    vantor::register_heap_exports();
    // Both guest entry points can be looked up by name and return the functions the tests call.
    EXPECT_EQ(vantor::find_base_export("vantor_alloc"), &vantor_alloc);
    EXPECT_EQ(vantor::find_base_export("vantor_free"), &vantor_free);
}

} // namespace
