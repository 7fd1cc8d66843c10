// The image resource table: the current frame of animated images, the texture masks of an
// image's size, the choice of drawing path, and whole files read from the cartridge's file
// table into the game heap.
#include <game/draw/functions.h>

#include <cstdio>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

constexpr uint32_t kOrdinaryImage = 0x8001EB90, kLargeImage = 0x8000C83C;
constexpr uint32_t kCartridgeRead = 0x80002264;
constexpr uint32_t kHeapAllocate = 0x8006BF64;
constexpr uint32_t kFileHeaderSize = 28, kFileHeaderLength = 12;

// Texture mask of a tile side: log2 of the powers of two up to 256, 0 for anything else.
uint32_t dimension_code(uint32_t side) {
    for (uint32_t code = 1; code <= 8; code++) {
        if (side == 1u << code) return code;
    }
    return 0;
}

} // namespace

extern "C" void func_8001E9E8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t id = reg32(ctx, a0) & 0xFFFF;
    if (id >= kResourceCount || MEM_WU(kResources + kResourceSize * id + resource::kOffset) == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    const int32_t c = static_cast<int32_t>((reg32(ctx, a1) & 0xFF) + MEM_WU(kFrameCounter));
    int32_t frame = 0;
    switch (id) {
    case 38:
    case 79:
    case 87:
    case 116: frame = (c >> 2) % 8; break;
    case 46:
    case 124: frame = (c >> 2) % 16; break;
    case 95: frame = (c >> 2) % 4; break;
    case 68: frame = (c >> 1) % 6; break;
    default: break;
    }
    set_reg32(ctx, v0, (id + static_cast<uint32_t>(frame)) & 0xFFFF);
}

extern "C" void func_8001E81C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t id = reg32(ctx, a0) & 0xFFFF;
    set_reg32(ctx, v0, dimension_code(MEM_HU(kResources + kResourceSize * id + resource::kWidth)));
}

extern "C" void func_8001E8DC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t id = reg32(ctx, a0) & 0xFFFF;
    set_reg32(ctx, v0, dimension_code(MEM_HU(kResources + kResourceSize * id + resource::kHeight)));
}

extern "C" void func_8000CC68(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t id = reg32(ctx, a2) & 0xFFFF;
    // The other arguments go on to the drawing path as they came.
    if (MEM_BU(kResources + kResourceSize * id + resource::kLarge) != 0) {
        call_function(rdram, ctx, kLargeImage);
        return;
    }
    set_reg32(ctx, a2, id);
    call_function(rdram, ctx, kOrdinaryImage);
}

extern "C" void func_800217A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t file = reg32(ctx, a0);
    const uint32_t rom = MEM_WU(kFileArea) + MEM_WU(kFileOffsets + 4 * file);
    StackFrame frame(ctx, 0x40);
    const uint32_t header = frame.base() + 0x18;
    call_with_args(rdram, ctx, kCartridgeRead, {header, rom, kFileHeaderSize});
    const uint32_t size = MEM_WU(header + kFileHeaderLength);
    const uint32_t block = call_with_args(rdram, ctx, kHeapAllocate, {size, 0});
    if (block == 0) {
        // The file would be read to address 0: stop while the cause can still be told.
        std::fprintf(stderr, "[Game] func_800217A0: no room in the game heap for file %u of %u bytes\n", file, size);
        call_endless_stop(rdram, ctx, 0x800217A0);
        set_reg32(ctx, v0, 0);
        return;
    }
    call_with_args(rdram, ctx, kCartridgeRead, {block, rom, (size + 3) & ~3u});
    set_reg32(ctx, v0, block);
}
