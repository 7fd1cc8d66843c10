// The tagged heap: blocks with a 16-byte header tiling one range of game memory, handed
// out first-fit, aged by their tags, merged with free neighbours when freed.
#include <game/boot/functions.h>
#include <game/boot/heap.h>

#include <cstdio>

using namespace game;
using namespace game::heap;
using namespace mips_reg;

namespace {

// A block counts as free only when its flag half-word is exactly 1, and in use only when it is
// exactly 0, so any other value is skipped by both the search and the ageing walk.
bool is_free(uint8_t* rdram, uint32_t block) {
    return MEM_HU(block + kFreeFlag) == 1;
}

bool in_use(uint8_t* rdram, uint32_t block) {
    return MEM_HU(block + kFreeFlag) == 0;
}

// Passes the request to the first-fit search in a0 to a2; the search leaves 1 in v0 when a block
// was handed out and 0 when nothing fitted.
void call_search(uint8_t* rdram, MipsContext* ctx, uint32_t handle, uint32_t size, uint32_t tag) {
    set_reg32(ctx, a0, handle);
    set_reg32(ctx, a1, size);
    set_reg32(ctx, a2, tag);
    func_8000402C(rdram, ctx);
}

// Frees through func_80004280, which also zeroes the owner's handle word and merges the block with
// its free neighbours.
void call_free(uint8_t* rdram, MipsContext* ctx, uint32_t block) {
    set_reg32(ctx, a0, block);
    func_80004280(rdram, ctx);
}

// One ageing pass by `steps`; returns how many ageing blocks (in use, tag below 200) it met.
uint32_t age_blocks(uint8_t* rdram, MipsContext* ctx, int32_t steps) {
    // The smallest tag is rebuilt from 199 on each pass, so afterwards it holds the lowest tag
    // left below 200, or 199 if none is left; func_80004388 uses it as its next step count.
    MEM_W(kSmallestTag) = 199;
    uint32_t ageing = 0;
    uint32_t block = MEM_WU(kHeapStart);
    while (block < MEM_WU(kHeapEnd)) {
        // The next address is read before any free, because freeing merges this block with free
        // neighbours and rewrites its size.
        const uint32_t next = block + MEM_WU(block + kSize);
        const uint32_t tag = MEM_BU(block + kTag);
        if (in_use(rdram, block) && tag < kTagNoAgeing) {
            ageing++;
            // Example: tag 7 aged by 3 leaves 4 and is stored; tag 3 aged by 3 leaves 0, so the
            // block is freed, as is any block whose tag is at or below the step count.
            const int32_t left = static_cast<int32_t>(tag) - steps;
            if (left > 0) {
                MEM_BU(block + kTag) = static_cast<uint8_t>(left);
                if (left < MEM_W(kSmallestTag)) {
                    MEM_W(kSmallestTag) = left;
                }
            } else {
                call_free(rdram, ctx, block);
            }
        }
        block = next;
    }
    return ageing;
}

} // namespace

// Turns the whole range [a0, a0 + a1) into one free block with no previous block, points both the
// heap start and the search start at it, and returns 1 in v0; blocks held before are dropped
// without clearing their handles.
extern "C" void func_80003FF0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t start = reg32(ctx, a0);
    const uint32_t size = reg32(ctx, a1);
    MEM_WU(start + kSize) = size;
    MEM_WU(start + kPreviousSize) = 0;
    MEM_HU(start + kFreeFlag) = 1;
    MEM_WU(kHeapStart) = start;
    MEM_WU(kSearchStart) = start;
    MEM_WU(kHeapEnd) = start + size;
    MEM_WU(kBlockCount) = 1;
    set_reg32(ctx, v0, 1);
}

// The heap runs from the lowest free address to the end of RAM: 0x80800000 with the 8 MiB flag
// set, 0x80400000 otherwise. A lowest address of 0x80200000 on 4 MiB gives 0x200000 bytes. The
// resource handles are cleared afterwards because the blocks they named are gone.
extern "C" void func_8001E99C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t start = MEM_WU(kLowestAddress);
    const uint32_t end = MEM_BU(kHas8MiB) != 0 ? 0x80800000u : 0x80400000u;
    set_reg32(ctx, a0, start);
    set_reg32(ctx, a1, end - start);
    func_80003FF0(rdram, ctx);
    call_function(rdram, ctx, kClearResourceHandles);
}

extern "C" void func_8000402C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0);
    // The request grows by the 16-byte header and is rounded up to 16: 100 bytes need (100 + 31) &
    // ~15 = 128, and 0 bytes still take 16.
    const uint32_t needed = (reg32(ctx, a1) + 31) & ~15u;
    const uint8_t tag = static_cast<uint8_t>(reg32(ctx, a2));
    // The search begins where the last allocation, free or merge left off, so a fit lying before
    // the search start is found only after func_8000415C moves it back to the heap start.
    for (uint32_t block = MEM_WU(kSearchStart); block < MEM_WU(kHeapEnd); block += MEM_WU(block + kSize)) {
        if (!is_free(rdram, block)) {
            continue;
        }
        const int32_t rest = static_cast<int32_t>(MEM_WU(block + kSize) - needed);
        if (rest < 0) {
            continue;
        }
        // Sizes are multiples of 16, so a split needs a remainder of at least 32; a remainder of
        // 16 stays inside the handed-out block. Example: a free block of 256 with 128 needed
        // becomes 128 in use and 128 free at +128.
        if (rest >= 17) {
            const uint32_t split = block + needed;
            MEM_HU(split + kFreeFlag) = 1;
            MEM_WU(split + kPreviousSize) = needed;
            MEM_WU(split + kSize) = static_cast<uint32_t>(rest);
            MEM_WU(block + kSize) = needed;
            const uint32_t after = split + static_cast<uint32_t>(rest);
            // The block after the new free piece, if any, takes its size as the previous size, so
            // a backward merge from that block finds the piece.
            if (after < MEM_WU(kHeapEnd)) {
                MEM_WU(after + kPreviousSize) = static_cast<uint32_t>(rest);
            }
            MEM_WU(kSearchStart) = split;
            MEM_WU(kBlockCount) = MEM_WU(kBlockCount) + 1;
        }
        MEM_HU(block + kFreeFlag) = 0;
        MEM_WU(block + kHandle) = handle;
        MEM_BU(block + kTag) = tag;
        // The owner's handle word receives the data address past the header; func_8000440C and
        // func_8000442C step back from that address.
        MEM_WU(handle) = block + kHeaderSize;
        set_reg32(ctx, v0, 1);
        return;
    }
    set_reg32(ctx, v0, 0);
}

extern "C" void func_8000415C(uint8_t* rdram, MipsContext*) {
    MEM_WU(kSearchStart) = MEM_WU(kHeapStart);
}

extern "C" void func_80004388(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0);
    const uint32_t size = reg32(ctx, a1);
    const uint32_t tag = reg32(ctx, a2);
    // A size within 31 bytes of 2^32 (cartridge data can ask for one) would wrap the block
    // size to 0 or 16: a block of size 0 stops every later walk of the heap, one of 16
    // holds nothing that the caller writes. It is refused.
    if (size > kLargestRequest) {
        std::fprintf(stderr, "[Game] heap: a block of %u bytes (handle 0x%08X, tag %u) cannot exist\n", size, handle,
                     tag);
        call_endless_stop(rdram, ctx, 0x80004388);
        return; // the endless stop does not return in the game
    }
    call_search(rdram, ctx, handle, size, tag);
    if (reg32(ctx, v0) != 0) {
        return;
    }
    for (;;) {
        // A failed search is retried from the heap start. If it fails again, the ageing pass uses
        // the smallest tag, read before age_blocks resets it, as the step count. That frees every
        // ageing block with that tag and lowers the rest, so space is reclaimed in order of
        // remaining lifetime.
        func_8000415C(rdram, ctx);
        call_search(rdram, ctx, handle, size, tag);
        if (reg32(ctx, v0) != 0) {
            return;
        }
        // The game would search and age forever once no block that ages is left; end
        // that case in the game's endless stop instead of spinning.
        if (age_blocks(rdram, ctx, MEM_W(kSmallestTag)) == 0) {
            std::fprintf(stderr, "[Game] heap: no room for %u bytes and no block left to expire\n", size);
            call_endless_stop(rdram, ctx, 0x80004388);
            return; // the endless stop does not return in the game
        }
    }
}

// Merges with the following block when that block is free, without checking this block's own flag,
// so callers mark it free first; the block after the merge receives the merged size as its
// previous size.
extern "C" void func_80004170(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = reg32(ctx, a0);
    const uint32_t end = MEM_WU(kHeapEnd);
    const uint32_t next = block + MEM_WU(block + kSize);
    if (next < end && is_free(rdram, next)) {
        const uint32_t merged = MEM_WU(block + kSize) + MEM_WU(next + kSize);
        MEM_WU(block + kSize) = merged;
        MEM_WU(kBlockCount) = MEM_WU(kBlockCount) - 1;
        if (block + merged < end) {
            MEM_WU(block + merged + kPreviousSize) = merged;
        }
    }
}

extern "C" void func_800041D4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = reg32(ctx, a0);
    const uint32_t start = MEM_WU(kHeapStart);
    const uint32_t end = MEM_WU(kHeapEnd);
    // The previous block is found by stepping back by the stored previous size. A merge needs both
    // blocks free and both strictly above the heap start and below the end, so a block right after
    // the first block is never merged into it.
    const uint32_t previous = block - MEM_WU(block + kPreviousSize);
    if (previous > start && block > start && previous < end && block < end && is_free(rdram, previous) &&
        is_free(rdram, block)) {
        const uint32_t merged = MEM_WU(previous + kSize) + MEM_WU(block + kSize);
        MEM_WU(previous + kSize) = merged;
        MEM_WU(kBlockCount) = MEM_WU(kBlockCount) - 1;
        MEM_WU(kSearchStart) = previous;
        if (previous + merged < end) {
            MEM_WU(previous + merged + kPreviousSize) = merged;
        }
    }
}

extern "C" void func_80004280(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = reg32(ctx, a0);
    MEM_HU(block + kFreeFlag) = 1;
    // The owner's handle word is zeroed so the owner sees its block is gone, and the search start
    // moves here so the next request probes this space first; merging forward and then backward
    // can join three blocks into one.
    MEM_WU(MEM_WU(block + kHandle)) = 0;
    MEM_WU(kSearchStart) = block;
    set_reg32(ctx, a0, block);
    func_80004170(rdram, ctx);
    set_reg32(ctx, a0, block);
    func_800041D4(rdram, ctx);
}

extern "C" void func_8000440C(uint8_t* rdram, MipsContext* ctx) {
    // a0 holds the address of a handle word; the data address stored there, less the header, is
    // the block.
    call_free(rdram, ctx, MEM_WU(reg32(ctx, a0)) - kHeaderSize);
}

extern "C" void func_8000442C(uint8_t* rdram, MipsContext* ctx) {
    // The tag byte sits at header + 14, which is 2 bytes before the data address.
    MEM_BU(MEM_WU(reg32(ctx, a0)) - 2) = static_cast<uint8_t>(reg32(ctx, a1));
}

extern "C" void func_800042C4(uint8_t* rdram, MipsContext* ctx) {
    // Ages every ageing block by a0 steps in one pass.
    age_blocks(rdram, ctx, reg32s(ctx, a0));
}

extern "C" void func_800044B4(uint8_t* rdram, MipsContext* ctx) {
    // Takes one ageing step whenever the frame counter's low two bits are 0, so a tag of 40 lasts
    // about 160 counts.
    if ((MEM_WU(kFrameCounter) & 3) == 0) {
        age_blocks(rdram, ctx, 1);
    }
}

extern "C" void func_80004438(uint8_t* rdram, MipsContext* ctx) {
    uint32_t block = MEM_WU(kHeapStart);
    while (block < MEM_WU(kHeapEnd)) {
        // Frees every block in use except those tagged 201, including tag-200 blocks that never
        // age.
        if (in_use(rdram, block) && MEM_BU(block + kTag) != kTagPermanent) {
            call_free(rdram, ctx, block);
        }
        block += MEM_WU(block + kSize);
    }
}

extern "C" void func_800023C4(uint8_t* rdram, MipsContext* ctx) {
    uint32_t colour_size;
    uint32_t depth_size;
    // With 8 MiB the sizes are fixed. Otherwise 320x240 gives 76800 pixels: 153600 bytes of depth,
    // and 307200 or 153600 bytes per colour buffer at 32 or 16 bits.
    if (MEM_BU(kHas8MiB) != 0) {
        colour_size = 0x50000;
        depth_size = 0x80000;
    } else {
        const uint32_t pixels = MEM_WU(kScreenWidth) * MEM_WU(kScreenHeight);
        depth_size = pixels * 2;
        colour_size = MEM_BU(kColour32Bit) != 0 ? pixels * 4 : pixels * 2;
    }
    StackFrame frame(ctx, 0x20);
    const uint32_t spacer_handle = frame.base() + 0x18;

    // Two colour buffers plus 128 bytes of slack, so the start can be rounded up to 64. The
    // aligned address overwrites the handle word and the second buffer follows the first; tag 201
    // keeps both through the free-all.
    set_reg32(ctx, a0, kColourHandle);
    set_reg32(ctx, a1, 2 * colour_size + 128);
    set_reg32(ctx, a2, kTagPermanent);
    func_80004388(rdram, ctx);
    const uint32_t colour = (MEM_WU(kColourHandle) + 63) & ~63u;
    MEM_WU(kColourHandle) = colour;
    MEM_WU(kSecondColour) = colour + colour_size;
    for (uint32_t offset = 0; offset < 2 * colour_size; offset += 4) {
        MEM_WU(colour + offset) = 0;
    }

    // The spacer, tagged 1, takes half the room between 0x803FFF00 and the end of the colour and
    // depth sizes counted from the lowest address. On a freshly reset heap this pushes the depth
    // buffer higher, and freeing the spacer at the end leaves that gap for other blocks.
    set_reg32(ctx, a0, spacer_handle);
    set_reg32(ctx, a1, (0x803FFF00u - (MEM_WU(kLowestAddress) + 2 * colour_size + 128 + depth_size)) >> 1);
    set_reg32(ctx, a2, 1);
    func_80004388(rdram, ctx);

    set_reg32(ctx, a0, kDepthHandle);
    // 256 bytes of slack let the depth address be rounded up to a multiple of 256.
    set_reg32(ctx, a1, depth_size + 256);
    set_reg32(ctx, a2, kTagPermanent);
    func_80004388(rdram, ctx);
    MEM_WU(kDepthHandle) = (MEM_WU(kDepthHandle) + 255) & ~255u;

    set_reg32(ctx, a0, spacer_handle);
    func_8000440C(rdram, ctx);
}
