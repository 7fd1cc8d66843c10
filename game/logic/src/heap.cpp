// The game object heap: one fixed region carved into blocks with an 8-byte header,
// handed out first-fit from a rover, merged only when an allocation fails; and the
// object records and sub-records taken from it.
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include <cstdio>

using namespace game;
using namespace game::fw;
using namespace mips_reg;

namespace {

// A block is free only when its flag halfword is exactly 1; allocation writes 0 there, and any
// other value counts as in use.
bool block_free(uint8_t* rdram, uint32_t block) {
    return MEM_HU(block + kBlockFree) == 1;
}

// A corrupt heap: the game gives up in its endless stop (which never returns in the game).
void corrupt(uint8_t* rdram, MipsContext* ctx, const char* what, uint32_t block) {
    std::fprintf(stderr, "[Game] object heap: %s at 0x%08X\n", what, block);
    // Here the call comes back, so each caller returns straight after it, with 0 in v0 where it
    // has a result.
    call_function(rdram, ctx, kEndlessStop);
}

// Goes through func_8006BF64, so the request is counted and retried once after a merge pass;
// returns the payload address or 0.
uint32_t heap_alloc(uint8_t* rdram, MipsContext* ctx, uint32_t size, uint32_t clear) {
    set_reg32(ctx, a0, size);
    set_reg32(ctx, a1, clear);
    func_8006BF64(rdram, ctx);
    return reg32(ctx, v0);
}

// Goes through func_8006BFCC, which only flips the block's flag.
void heap_free(uint8_t* rdram, MipsContext* ctx, uint32_t payload) {
    set_reg32(ctx, a0, payload);
    func_8006BFCC(rdram, ctx);
}

} // namespace

// Makes the whole region one free block of kHeapSize bytes and points the rover at it; it must run
// before any allocation, because the search trusts every size word it walks.
extern "C" void func_8006BE00(uint8_t* rdram, MipsContext*) {
    MEM_WU(kHeapStart + kBlockSize) = kHeapSize;
    MEM_HU(kHeapStart + kBlockFree) = 1;
    MEM_WU(kRover) = kHeapStart;
}

extern "C" void func_8006BE2C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t request = reg32(ctx, a0);
    const uint32_t clear = reg32(ctx, a1);
    // The block holds the 8-byte header plus the request, rounded up to a multiple of 16: a
    // request of 8 needs 16, 9 needs 32, 24 needs 32 and 25 needs 48.
    const uint32_t need = (request + 23) & ~15u;
    // A request of 0xFFFFFFF9 or more wraps the rounding to a small block: it cannot fit.
    if (request >= 0xFFFFFFF9u) {
        set_reg32(ctx, v0, 0);
        return;
    }
    // The fit test compares sizes unsigned: a request near 2^32 would otherwise wrap to a
    // "fitting" negative difference.
    uint32_t block = MEM_WU(kRover);
    for (; block < kHeapEnd; block += MEM_WU(block + kBlockSize)) {
        const uint32_t size = MEM_WU(block + kBlockSize);
        if (size == 0) {
            corrupt(rdram, ctx, "block of size 0", block);
            set_reg32(ctx, v0, 0);
            return;
        }
        if (block_free(rdram, block) && size >= need) {
            break;
        }
    }
    // Reaching kHeapEnd means no free block at or after the rover was big enough.
    if (block >= kHeapEnd) {
        set_reg32(ctx, v0, 0);
        return;
    }
    if (need == 0) {
        MEM_WU(block + kBlockSize) = 0;
        corrupt(rdram, ctx, "request of size 0", block);
        set_reg32(ctx, v0, 0);
        return;
    }
    const uint32_t size = MEM_WU(block + kBlockSize);
    const uint32_t rest = size - need;
    // A leftover of more than 8 bytes becomes its own free block, and the rover moves to it; 8
    // bytes or less stay inside the allocated block. Example: a free 64-byte block with need 32
    // leaves a free 32-byte block at block + 32, while a free 40-byte block is handed out whole.
    if (rest > 8) {
        const uint32_t split = block + need;
        MEM_WU(split + kBlockSize) = rest;
        MEM_HU(split + kBlockFree) = 1;
        MEM_WU(block + kBlockSize) = need;
        MEM_WU(kRover) = split;
    }
    MEM_HU(block + kBlockFree) = 0;
    // Clearing covers everything after the header, including any leftover kept because no split
    // happened.
    if (clear != 0) {
        set_reg32(ctx, a0, block + kBlockHeader);
        set_reg32(ctx, a1, 0);
        set_reg32(ctx, a2, MEM_WU(block + kBlockSize) - kBlockHeader);
        call_function(rdram, ctx, kMemoryFill);
    }
    set_reg32(ctx, v0, block + kBlockHeader);
}

// Merges each run of adjacent free blocks from kHeapStart into the run's first block and steps
// over used blocks. Example: free 32, free 48, used 16 becomes one free 80 followed by the used
// 16.
extern "C" void func_8006BFD8(uint8_t* rdram, MipsContext* ctx) {
    uint32_t block = kHeapStart;
    while (block < kHeapEnd) {
        const uint32_t size = MEM_WU(block + kBlockSize);
        if (size == 0) {
            corrupt(rdram, ctx, "block of size 0", block);
            return;
        }
        if (!block_free(rdram, block)) {
            block += size;
            continue;
        }
        uint32_t next = block + MEM_WU(block + kBlockSize);
        while (next < kHeapEnd && block_free(rdram, next)) {
            const uint32_t sum = MEM_WU(block + kBlockSize) + MEM_WU(next + kBlockSize);
            if (sum == 0 || MEM_WU(next + kBlockSize) == 0) {
                corrupt(rdram, ctx, "merged size of 0", block);
                return;
            }
            MEM_WU(block + kBlockSize) = sum;
            next = block + sum;
        }
        if (next >= kHeapEnd) {
            break;
        }
        // The following block is in use: continue after it.
        const uint32_t used = MEM_WU(next + kBlockSize);
        if (used == 0) {
            corrupt(rdram, ctx, "block of size 0", next);
            return;
        }
        block = next + used;
    }
    // The rover returns to kHeapStart, so the retry searches the whole heap, merged blocks
    // included.
    MEM_WU(kRover) = kHeapStart;
}

// Sets the halfword 4 bytes before the payload to 1 and returns 1. It neither merges neighbours
// nor moves the rover, so space at or after the rover is found at once and space behind it only
// after a merge pass.
extern "C" void func_8006BFCC(uint8_t* rdram, MipsContext* ctx) {
    MEM_HU(reg32(ctx, a0) - 4) = 1;
    set_reg32(ctx, v0, 1);
}

// Counts the request in kHeapRequests and tries once; on failure it merges the heap and tries
// again, leaving the second result (payload or 0) in v0.
extern "C" void func_8006BF64(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t size = reg32(ctx, a0);
    const uint32_t clear = reg32(ctx, a1);
    MEM_WU(kHeapRequests) = MEM_WU(kHeapRequests) + 1;
    set_reg32(ctx, a0, size);
    set_reg32(ctx, a1, clear);
    func_8006BE2C(rdram, ctx);
    if (reg32(ctx, v0) != 0) {
        return;
    }
    func_8006BFD8(rdram, ctx);
    // a0 and a1 are loaded again because the first attempt may have overwritten them while
    // clearing memory.
    set_reg32(ctx, a0, size);
    set_reg32(ctx, a1, clear);
    func_8006BE2C(rdram, ctx);
}

// The object record is sized by the first word of kRecordSizes and is not cleared, so only the
// fields written below start with known values.
extern "C" void func_8006E4E8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = heap_alloc(rdram, ctx, MEM_WU(kRecordSizes), 0);
    if (object == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    MEM_HU(object + obj::kSlotsPresent) = 0;
    for (uint32_t w = obj::kWord0C; w <= obj::kHome; w += 4) {
        MEM_WU(object + w) = 0;
    }
    MEM_HU(object + obj::kListsIn) = 0;
    MEM_WU(object + obj::kHandler) = 0;
    MEM_WU(object + obj::kParent) = 0;
    MEM_WU(object + obj::kWordD0) = 0;
    MEM_BU(object + obj::kByteE2) = 0;
    MEM_WU(object + obj::kWordD8) = 0;
    MEM_HU(object + obj::kPlacementIndex) = 0xFFFF;
    MEM_BU(object + obj::kKindTypeWord) = 0;
    // kHalfE0 gets 500 plus whatever func_8005D320 returns for argument 17, truncated to 16 bits.
    set_reg32(ctx, a0, 17);
    func_8005D320(rdram, ctx);
    MEM_HU(object + obj::kHalfE0) = static_cast<uint16_t>(500 + reg32(ctx, v0));
    MEM_HU(object + obj::kTriggerDelay) = 0;
    MEM_BU(object + obj::kSoundCount) = 0;
    MEM_BU(object + obj::kHeldSoundCount) = 0;
    set_reg32(ctx, v0, object);
}

// Allocates sub-record `slot`, cleared to zero and sized by word `slot` of kRecordSizes. Its
// address goes into the object's slot word even when it is 0, overwriting any earlier record; the
// function returns 1 or 0.
extern "C" void func_8006E6E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t slot = reg32(ctx, a1);
    const uint32_t record = heap_alloc(rdram, ctx, MEM_WU(kRecordSizes + 4 * slot), 1);
    MEM_WU(object + obj::slot_word(slot)) = record;
    set_reg32(ctx, v0, record != 0 ? 1 : 0);
}

// Frees every non-zero sub-record from kFirstSlot to kLastSlot. The slot words keep their old
// addresses, and the object record itself is not freed.
extern "C" void func_8006E5E8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    for (uint32_t slot = obj::kFirstSlot; slot <= obj::kLastSlot; slot++) {
        const uint32_t record = MEM_WU(object + obj::slot_word(slot));
        if (record != 0) {
            heap_free(rdram, ctx, record);
        }
    }
}
