/*
 * Keeps a size-binned allocator inside guest memory, placed right after loaded code. A header at
 * the heap base holds the bin heads, a mask of non-empty bins, the capacity and statistics; after
 * it come fragments linked in address order, each free one also on a doubly linked list for its
 * size bin. heap_alloc takes the head of the lowest non-empty bin at or above the request's bin
 * and splits off the remainder; heap_free merges a block with free neighbours and files the result
 * again. Until init_heap succeeds, allocation returns null and freeing only warns; the guest
 * reaches the heap through vantor_alloc and vantor_free.
 */
#include <vantor/guest_heap.h>

#include <vantor/memory.h>
#include <vantor/sections.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>

namespace vantor {

namespace {

using namespace heap_layout;

constexpr uint32_t kRegionEnd = 0x20000000; // end of the writable region, as an offset from 0x80000000
// Capping the capacity at 2^31 keeps size + kFragHeaderSize of any accepted request at or below
// 2^31, so bit_ceil in heap_alloc fits 32 bits.
constexpr uint32_t kMaxCapacity = 0x80000000;
constexpr uint32_t kMinArena = kHeaderSize + kMinFragment;

// The heap's placement and capacity are kept on the host as well: every offset read from
// guest memory is checked against them before anything is written through it, so damaged
// bookkeeping can never steer a write outside the heap.
struct HeapPlacement {
    // Stays false until init_heap succeeds, which makes heap_alloc return null and heap_free
    // refuse.
    bool ready = false;
    uint32_t base = 0;     // N64 address of the heap base
    uint32_t capacity = 0; // bytes of fragments, from kHeaderSize on
};
HeapPlacement g_heap;

class Heap {
public:
    explicit Heap(uint8_t* rdram) : rdram_(rdram) {}

    // All offsets are relative to the heap base, so offset 0 is the start of the header.
    uint32_t word(uint32_t off) const { return mem_wu(rdram_, g_heap.base + off); }
    void set_word(uint32_t off, uint32_t value) { mem_wu(rdram_, g_heap.base + off) = value; }
    bool used(uint32_t frag) const { return mem_bu(rdram_, g_heap.base + frag + kFragUsed) != 0; }
    void set_used(uint32_t frag, bool value) { mem_bu(rdram_, g_heap.base + frag + kFragUsed) = value ? 1 : 0; }

    uint32_t end() const { return kHeaderSize + g_heap.capacity; }

    // A fragment may only start on the 32-byte grid of the arena.
    bool is_fragment(uint32_t off) const {
        return off >= kHeaderSize && off - kHeaderSize < g_heap.capacity && (off - kHeaderSize) % kMinFragment == 0;
    }
    // A size must be a positive multiple of kMinFragment that does not reach past the arena's end;
    // frag must already be a fragment so end() - frag cannot wrap.
    bool size_fits(uint32_t frag, uint32_t size) const {
        return size >= kMinFragment && size % kMinFragment == 0 && size <= end() - frag;
    }
    // Bin b holds sizes from 2^b up to just below 2^(b+1) minimum fragments: 1 minimum fragment is
    // bin 0, 2 and 3 are bin 1, 4 is bin 2.
    static uint32_t bin_of(uint32_t size) { return static_cast<uint32_t>(std::bit_width(size / kMinFragment)) - 1; }

    // The fragment's address-order links agree with its size and its neighbours.
    bool links_consistent(uint32_t frag, uint32_t size) const {
        const uint32_t next = word(frag + kFragNext);
        // next 0 marks the last fragment, which must end exactly at end(); otherwise next must
        // start right after this fragment.
        if (next == 0 ? frag + size != end() : (next != frag + size || !is_fragment(next))) {
            return false;
        }
        const uint32_t prev = word(frag + kFragPrev);
        // Only the first fragment, at kHeaderSize, may have no previous neighbour; otherwise that
        // neighbour must point back here and its size must reach exactly here.
        if (prev == 0) {
            return frag == kHeaderSize;
        }
        return is_fragment(prev) && prev < frag && word(prev + kFragNext) == frag &&
               word(prev + kFragSize) == frag - prev;
    }

    // A free fragment that can be unlinked from its bin without writing anywhere else.
    bool free_fragment_valid(uint32_t frag) const {
        if (!is_fragment(frag) || used(frag)) {
            return false;
        }
        const uint32_t size = word(frag + kFragSize);
        if (!size_fits(frag, size) || !links_consistent(frag, size)) {
            return false;
        }
        // The free-list neighbours must point back here; with no free predecessor the fragment
        // must be its bin's head.
        const uint32_t fnext = word(frag + kFragFreeNext);
        const uint32_t fprev = word(frag + kFragFreePrev);
        if (fnext != 0 && (!is_fragment(fnext) || word(fnext + kFragFreePrev) != frag)) {
            return false;
        }
        if (fprev == 0) {
            return word(kBinHeads + 4 * bin_of(size)) == frag;
        }
        return is_fragment(fprev) && word(fprev + kFragFreeNext) == frag;
    }

    // Only called on fragments that passed free_fragment_valid.
    void unlink_free(uint32_t frag) {
        const uint32_t bin = bin_of(word(frag + kFragSize));
        const uint32_t fnext = word(frag + kFragFreeNext);
        const uint32_t fprev = word(frag + kFragFreePrev);
        if (fprev != 0) {
            set_word(fprev + kFragFreeNext, fnext);
        } else {
            set_word(kBinHeads + 4 * bin, fnext);
            // Emptying a bin clears its bit, so heap_alloc's mask search skips it.
            if (fnext == 0) {
                set_word(kNonEmptyMask, word(kNonEmptyMask) & ~(1u << bin));
            }
        }
        if (fnext != 0) {
            set_word(fnext + kFragFreePrev, fprev);
        }
    }

    // Pushes the fragment on the front of its bin's list and sets the bin's bit in the mask.
    void insert_free(uint32_t frag) {
        const uint32_t bin = bin_of(word(frag + kFragSize));
        uint32_t head = word(kBinHeads + 4 * bin);
        if (head != 0 && !is_fragment(head)) {
            head = 0; // a damaged head is dropped rather than written through
        }
        set_word(frag + kFragFreeNext, head);
        set_word(frag + kFragFreePrev, 0);
        if (head != 0) {
            set_word(head + kFragFreePrev, frag);
        }
        set_word(kBinHeads + 4 * bin, frag);
        set_word(kNonEmptyMask, word(kNonEmptyMask) | (1u << bin));
    }

    // Counts a failed allocation in the header's failure counter.
    void count_failure() {
        mem_write_d(rdram_, g_heap.base + kFailedAllocations, mem_read_d(rdram_, g_heap.base + kFailedAllocations) + 1);
    }

    // Records the largest request size seen, successful or not.
    void note_request(uint32_t size) {
        if (size > word(kLargestRequest)) {
            set_word(kLargestRequest, size);
        }
    }

    // The caller gets the address just past the fragment header.
    uint8_t* payload(uint32_t frag) { return host_address(rdram_, g_heap.base + frag + kFragHeaderSize); }

private:
    uint8_t* rdram_;
};

} // namespace

bool init_heap(uint8_t* rdram, uint32_t end_address) {
    g_heap = HeapPlacement{};
    // Rounds the end up to 16, e.g. 0x80245671 becomes 0x80245680 and offset 0x245680; an end
    // below 0x80000000 makes offset wrap above kRegionEnd.
    const uint32_t aligned_end = (end_address + 15u) & ~15u;
    const uint32_t offset = aligned_end - 0x80000000u;
    // Loaded code reaching past the writable region leaves no room (and must not wrap the size).
    const uint32_t size = offset <= kRegionEnd ? kRegionEnd - offset : 0;
    std::printf("Initializing vantor heap at offset 0x%08X with size 0x%08X\n", offset, size);
    // aligned_end < end_address catches the rounding wrapping past 0xFFFFFFFF.
    if (aligned_end < end_address || offset > kRegionEnd || size < kMinArena) {
        std::fprintf(stderr, "[ERROR] No room for the vantor heap after 0x%08X\n", end_address);
        return false;
    }

    g_heap.base = aligned_end;
    // The capacity excludes the header, is capped at kMaxCapacity and rounded down to a multiple
    // of kMinFragment.
    g_heap.capacity = std::min(size - kHeaderSize, kMaxCapacity) & ~(kMinFragment - 1);
    g_heap.ready = true;

    Heap heap(rdram);
    // Zeroes the whole header, clearing bin heads, mask and statistics, before one free fragment
    // spanning the full capacity, with no neighbours, is filed in its bin.
    for (uint32_t off = 0; off < kHeaderSize; off += 4) {
        heap.set_word(off, 0);
    }
    heap.set_word(kCapacity, g_heap.capacity);
    heap.set_word(kHeaderSize + kFragNext, 0);
    heap.set_word(kHeaderSize + kFragPrev, 0);
    heap.set_word(kHeaderSize + kFragSize, g_heap.capacity);
    heap.set_used(kHeaderSize, false);
    heap.insert_free(kHeaderSize);
    return true;
}

uint32_t heap_base_address() {
    return g_heap.ready ? g_heap.base : 0;
}

void* heap_alloc(uint8_t* rdram, uint32_t size) {
    if (size == 0 || !g_heap.ready) {
        return nullptr;
    }
    Heap heap(rdram);
    auto fail = [&]() -> void* {
        heap.note_request(size);
        heap.count_failure();
        return nullptr;
    };
    // Rejecting sizes above capacity - kFragHeaderSize first keeps the bit_ceil below within 2^31.
    if (size > g_heap.capacity - kFragHeaderSize) {
        return fail();
    }
    // The fragment holds the request plus its header, rounded up to a power of two, e.g. a request
    // whose size plus header is 116 gets a 128-byte fragment.
    const uint32_t frag_size = std::bit_ceil(size + kFragHeaderSize);
    const uint32_t first_bin = Heap::bin_of(frag_size);
    // Masks off bins below the request's bin; the lowest remaining set bit picks the smallest
    // non-empty bin that can serve it.
    const uint32_t candidates = heap.word(kNonEmptyMask) & ~((1u << first_bin) - 1u);
    if (candidates == 0) {
        return fail();
    }
    const uint32_t bin = static_cast<uint32_t>(std::countr_zero(candidates));
    const uint32_t frag = heap.word(kBinHeads + 4 * bin);
    // The chosen head is checked before anything is written through it; a head filed in the wrong
    // bin counts as damage too.
    if (!heap.free_fragment_valid(frag) || Heap::bin_of(heap.word(frag + kFragSize)) != bin) {
        std::fprintf(stderr, "[WARN] vantor heap: damaged free list in bin %u\n", bin);
        return fail();
    }
    heap.unlink_free(frag);

    const uint32_t old_size = heap.word(frag + kFragSize);
    heap.set_word(frag + kFragSize, frag_size);
    // A remainder of at least kMinFragment becomes a free fragment of its own, linked between this
    // fragment and its old next neighbour.
    if (old_size - frag_size >= kMinFragment) {
        const uint32_t rest = frag + frag_size;
        const uint32_t next = heap.word(frag + kFragNext);
        heap.set_word(rest + kFragNext, next);
        heap.set_word(rest + kFragPrev, frag);
        heap.set_word(rest + kFragSize, old_size - frag_size);
        heap.set_used(rest, false);
        if (next != 0) {
            heap.set_word(next + kFragPrev, rest);
        }
        heap.set_word(frag + kFragNext, rest);
        heap.insert_free(rest);
    }

    heap.set_used(frag, true);
    // Allocated bytes count whole fragments, header included, and the peak follows the running
    // total.
    const uint32_t allocated = heap.word(kAllocatedBytes) + frag_size;
    heap.set_word(kAllocatedBytes, allocated);
    if (allocated > heap.word(kPeakAllocatedBytes)) {
        heap.set_word(kPeakAllocatedBytes, allocated);
    }
    heap.note_request(size);
    return heap.payload(frag);
}

void heap_free(uint8_t* rdram, void* ptr) {
    if (ptr == nullptr) {
        return;
    }
    if (!g_heap.ready) {
        std::fprintf(stderr, "[WARN] vantor heap: free before the heap was placed\n");
        return;
    }
    Heap heap(rdram);
    const auto heap_start = reinterpret_cast<uintptr_t>(host_address(rdram, g_heap.base));
    const auto p = reinterpret_cast<uintptr_t>(ptr);
    // A pointer below the heap start becomes UINT64_MAX, and anything not fitting 32 bits becomes
    // 0, an offset inside the header that is_fragment rejects.
    const uint64_t frag64 = p >= heap_start ? uint64_t(p - heap_start) - kFragHeaderSize : UINT64_MAX;
    const uint32_t frag = frag64 <= UINT32_MAX ? static_cast<uint32_t>(frag64) : 0;
    // The size is read only once frag is known to lie in the arena.
    const uint32_t size = heap.is_fragment(frag) ? heap.word(frag + kFragSize) : 0;

    // Everything the merge below writes through is checked first; what fails is refused.
    bool valid =
        heap.is_fragment(frag) && heap.used(frag) && heap.size_fits(frag, size) && heap.links_consistent(frag, size);
    uint32_t left = 0;
    uint32_t right = 0;
    if (valid) {
        const uint32_t prev = heap.word(frag + kFragPrev);
        const uint32_t next = heap.word(frag + kFragNext);
        // A free neighbour will be unlinked and merged, so it must pass the same checks as a head
        // taken by heap_alloc.
        if (prev != 0 && !heap.used(prev)) {
            left = prev;
            valid = heap.free_fragment_valid(left);
        }
        if (valid && next != 0 && !heap.used(next)) {
            right = next;
            valid = heap.free_fragment_valid(right);
        }
    }
    if (!valid) {
        std::fprintf(stderr, "[WARN] vantor heap: refused to free a pointer that is not a live block of the heap\n");
        return;
    }

    heap.set_used(frag, false);
    // Subtracts the fragment size, the same amount heap_alloc added.
    heap.set_word(kAllocatedBytes, heap.word(kAllocatedBytes) - size);

    // With a free left neighbour the block joins it and the result starts at left; a free right
    // neighbour is absorbed after. E.g. free 2, used 1 and free 4 minimum fragments become one
    // free fragment of 7 at left, filed in bin 2.
    uint32_t merged = frag;
    if (left != 0) {
        heap.unlink_free(left);
        merged = left;
    }
    // after starts as this block's next neighbour and moves past right when right is absorbed.
    uint32_t after = heap.word(frag + kFragNext);
    uint32_t total = heap.word(merged + kFragSize) + (left != 0 ? size : 0);
    if (left != 0) {
        // The absorbed block's size is zeroed, so size_fits rejects its stale header.
        heap.set_word(frag + kFragSize, 0);
    }
    if (right != 0) {
        heap.unlink_free(right);
        total += heap.word(right + kFragSize);
        after = heap.word(right + kFragNext);
        heap.set_word(right + kFragSize, 0);
    }
    heap.set_word(merged + kFragSize, total);
    heap.set_word(merged + kFragNext, after);
    if (after != 0) {
        heap.set_word(after + kFragPrev, merged);
    }
    heap.insert_free(merged);
}

uint32_t heap_alloc_address(uint8_t* rdram, uint32_t size) {
    void* block = heap_alloc(rdram, size);
    if (block == nullptr) {
        return 0;
    }
    // Turns the host pointer back into a guest address by its distance from the host address of
    // 0x80000000; failure returns 0.
    return static_cast<uint32_t>(static_cast<uint8_t*>(block) - host_address(rdram, 0x80000000u)) + 0x80000000u;
}

std::string read_guest_string(const uint8_t* rdram, uint32_t address) {
    std::string text;
    for (uint32_t i = 0;; i++) {
        // Each byte is fetched at its address XOR 3, and reading stops at the first zero byte.
        const char c = static_cast<char>(*host_address(rdram, (address + i) ^ 3));
        if (c == '\0') {
            return text;
        }
        text.push_back(c);
    }
}

uint32_t heap_copy_string(uint8_t* rdram, const std::string& text) {
    const auto length = static_cast<uint32_t>(text.size());
    // Rounds length down to 16 and adds 16, so there is always room for the terminating zero: 15
    // gets 16 bytes, 16 gets 32.
    const uint32_t address = heap_alloc_address(rdram, (length & ~15u) + 16);
    if (address == 0) {
        return 0;
    }
    for (uint32_t i = 0; i < length; i++) {
        mem_bu(rdram, address + i) = static_cast<uint8_t>(text[i]);
    }
    mem_bu(rdram, address + length) = 0;
    return address;
}

// Registers the two guest entry points below by name.
void register_heap_exports() {
    register_base_export("vantor_alloc", vantor_alloc);
    register_base_export("vantor_free", vantor_free);
}

} // namespace vantor

// The guest passes the size in a0 and gets the address, or 0 on failure, in v0.
extern "C" void vantor_alloc(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t size = static_cast<uint32_t>(ctx->r[mips_reg::a0]);
    ctx->r[mips_reg::v0] = sign_extend_32(vantor::heap_alloc_address(rdram, size));
}

extern "C" void vantor_free(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t addr = static_cast<uint32_t>(ctx->r[mips_reg::a0]);
    // A guest null is ignored; any other address goes through heap_free's checks.
    if (addr != 0) {
        vantor::heap_free(rdram, vantor::host_address(rdram, addr));
    }
}
