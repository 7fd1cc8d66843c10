// ROM loading: cartridge reads in pieces of 0x4000 bytes, the loader of EDL-packed
// blocks into the tagged heap, and the resource table of images loaded on first use.
#include <game/boot/frame.h>
#include <game/boot/functions.h>
#include <game/boot/heap.h>
#include <game/engine/edl.h>

#include "calls.h"

#include <cstdio>

using namespace game;
using namespace game::boot;
using namespace game::boot::detail;
using namespace mips_reg;

namespace {

constexpr uint32_t kParseHeader = 0x80013A9C;
constexpr uint32_t kUnpack = 0x80013A38;

// The arguments go into a0–a2 for func_80002264, which returns only after every piece has arrived.
void rom_read(uint8_t* rdram, MipsContext* ctx, uint32_t ram, uint32_t rom, uint32_t length) {
    set_reg32(ctx, a0, ram);
    set_reg32(ctx, a1, rom);
    set_reg32(ctx, a2, length);
    func_80002264(rdram, ctx);
}

// handle is the address of a word, and after the call the code reads the block's address from that
// word.
void allocate(uint8_t* rdram, MipsContext* ctx, uint32_t handle, uint32_t size, uint32_t tag) {
    set_reg32(ctx, a0, handle);
    set_reg32(ctx, a1, size);
    set_reg32(ctx, a2, tag);
    func_80004388(rdram, ctx);
}

} // namespace

extern "C" void func_80002264(uint8_t* rdram, MipsContext* ctx) {
    uint32_t ram = reg32(ctx, a0);
    uint32_t rom = reg32(ctx, a1);
    uint32_t length = reg32(ctx, a2);
    call_at(rdram, ctx, kNoopCacheInvalidate, {ram, length});
    StackFrame frame(ctx, 0x40);
    const uint32_t io_message = frame.base() + 0x20; // 0x18 bytes
    // Each piece is at most kRomPiece bytes; for example, with pieces of 0x4000 a length of 0x9000
    // reads 0x4000, 0x4000 and 0x1000. A zero length reads nothing and still returns 1.
    while (length != 0) {
        const uint32_t piece = length <= kRomPiece ? length : kRomPiece;
        // The words at 0x10–0x18 are the DMA call's fifth to seventh arguments: the RAM address,
        // the piece size and the completion queue.
        MEM_WU(frame.base() + 0x10) = ram;
        MEM_WU(frame.base() + 0x14) = piece;
        MEM_WU(frame.base() + 0x18) = kRomQueue;
        call_at(rdram, ctx, kPiStartDma, {io_message, 0, 0, rom});
        ram += piece;
        rom += piece;
        length -= piece;
        // The loop blocks on kRomQueue, with flag 1, until the piece completes. This keeps one
        // transfer in flight at a time and lets the same io message be reused.
        call_at(rdram, ctx, kReceiveMessage, {kRomQueue, 0, 1});
    }
    set_reg32(ctx, v0, 1);
}

extern "C" void func_80013BFC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t rom = reg32(ctx, a0);
    const uint32_t handle = reg32(ctx, a1);
    const uint32_t tag = reg32(ctx, a2) & 0xFF;
    StackFrame frame(ctx, 0x40);
    const uint32_t state = frame.base() + 0x18;

    // The 32-byte header is read into kEdlHeader, which the parser then reads through
    // edl::kSource.
    rom_read(rdram, ctx, kEdlHeader, rom, 32);
    MEM_WU(state + edl::kMachineOrder) = 1;
    MEM_WU(state + edl::kSource) = kEdlHeader;
    call_at(rdram, ctx, kParseHeader, {state});
    // A header that does not parse leaves no sizes to allocate or read by: the block is
    // damaged, and the game stops before touching the heap.
    if (MEM_W(state + edl::kResult) < 0) {
        std::fprintf(stderr, "[Game] EDL block at ROM 0x%08X: bad header (%d)\n", rom, MEM_W(state + edl::kResult));
        call_endless_stop(rdram, ctx, 0x80013BFC);
        return; // the stop does not return in the game
    }
    // The packed size is rounded up to an even byte count; for example, 0x1235 becomes 0x1236.
    const uint32_t packed = (MEM_WU(state + edl::kPackedSize) + 1) & ~1u;
    allocate(rdram, ctx, kPackedHandle, packed, kPackedTag);
    rom_read(rdram, ctx, MEM_WU(kPackedHandle), rom, packed);
    // The destination is sized from the header's unpacked size, and only the low byte of a2 is
    // used as its tag.
    allocate(rdram, ctx, handle, MEM_WU(state + edl::kUnpackedSize), tag);
    MEM_WU(state + edl::kDestination) = MEM_WU(handle);
    MEM_WU(state + edl::kSource) = MEM_WU(kPackedHandle);
    call_at(rdram, ctx, kUnpack, {state});
    if (MEM_W(state + edl::kResult) < 0) {
        std::fprintf(stderr, "[Game] EDL block at ROM 0x%08X: unpacking failed (%d)\n", rom,
                     MEM_W(state + edl::kResult));
        call_endless_stop(rdram, ctx, 0x80013BFC);
        return;
    }
    // kPackedHandle is passed to func_8000440C only after unpacking has succeeded.
    set_reg32(ctx, a0, kPackedHandle);
    func_8000440C(rdram, ctx);
}

extern "C" void func_8001E764(uint8_t* rdram, MipsContext* ctx) {
    uint32_t id = reg32(ctx, a0) & 0xFFFF;
    // Only the low 16 bits of the id are used. An id that is out of range, or whose ROM offset is
    // zero, falls back to entry 0.
    if (id >= kResourceCount || MEM_WU(kResourceTable + kResourceSize * id + kResourceRom) == 0) {
        id = 0;
    }
    const uint32_t entry = kResourceTable + kResourceSize * id;
    // A nonzero handle means the resource is already loaded, so func_8000442C is called with the
    // handle and kResourceTag and no ROM read happens.
    if (MEM_WU(entry + kResourceHandle) != 0) {
        set_reg32(ctx, a0, entry + kResourceHandle);
        set_reg32(ctx, a1, kResourceTag);
        func_8000442C(rdram, ctx);
    } else {
        // The ROM address is the word at kRomBaseWord plus the entry's offset, and the loader
        // writes the block address into the entry's handle word.
        set_reg32(ctx, a0, MEM_WU(kRomBaseWord) + MEM_WU(entry + kResourceRom));
        set_reg32(ctx, a1, entry + kResourceHandle);
        set_reg32(ctx, a2, kResourceTag);
        func_80013BFC(rdram, ctx);
    }
    set_reg32(ctx, v0, MEM_WU(entry + kResourceHandle));
}

// Only the handle words are zeroed, which makes the next lookup of each id load it from ROM again.
extern "C" void func_8001E740(uint8_t* rdram, MipsContext*) {
    for (uint32_t id = 0; id < kResourceCount; id++) {
        MEM_WU(kResourceTable + kResourceSize * id + kResourceHandle) = 0;
    }
}
