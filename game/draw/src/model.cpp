// Models: loading a model's resident copy from the cartridge (the head read as stored, the
// rest unpacked behind it), and the world position of a model's named points.
#include <game/draw/functions.h>
#include <game/draw/model.h>

#include <game/render/functions.h>

#include <algorithm>
#include <cstdio>

using namespace game;
using namespace game::model;
using namespace mips_reg;

namespace {

constexpr uint32_t kAllocate = 0x80004388, kFree = 0x8000440C, kRetag = 0x8000442C;
constexpr uint32_t kCartridgeRead = 0x80002264, kCopy = 0x800097C8, kUnpack = 0x80013BCC;
constexpr uint32_t kRefreshMatrix = 0x8001D240, kFixedToFloat = 0x80034D88;

// Rounds up to even: 7 gives 8, and 8 stays 8.
uint32_t even(uint32_t size) {
    return (size + 1) & ~1u;
}

bool has_edl_mark(uint8_t* rdram, uint32_t block) {
    return MEM_BU(block) == 'E' && MEM_BU(block + 1) == 'D' && MEM_BU(block + 2) == 'L';
}

} // namespace

namespace game::model {

// The packed bytes are read into a temporary block and unpacked to the handle's block plus offset.
// A negative status copies up to room bytes as stored instead. The temporary block is freed either
// way.
void load_packed(uint8_t* rdram, MipsContext* ctx, const char* what, uint32_t rom, uint32_t packed, uint32_t handle,
                 uint32_t offset, uint32_t room) {
    call_with_args(rdram, ctx, kAllocate, {kTemporaryHandle, even(packed), kTagTemporary});
    call_with_args(rdram, ctx, kCartridgeRead, {MEM_WU(kTemporaryHandle), rom, even(packed)});
    const uint32_t source = MEM_WU(kTemporaryHandle);
    const uint32_t destination = MEM_WU(handle) + offset;
    const int32_t status = static_cast<int32_t>(call_with_args(rdram, ctx, kUnpack, {source, destination}));
    if (status < 0) {
        // The mark only decides whether the message is printed; the raw copy happens regardless.
        if (has_edl_mark(rdram, source)) {
            std::fprintf(stderr, "[Game] %s at cartridge 0x%08X does not unpack (%d); taken as stored raw\n", what, rom,
                         status);
        }
        call_with_args(rdram, ctx, kCopy, {destination, source, std::min(packed, room)});
    }
    call_with_args(rdram, ctx, kFree, {kTemporaryHandle});
}

} // namespace game::model

extern "C" void func_8001A5B4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t model = reg32(ctx, a0);
    const uint32_t handle = model + record::kHandle;
    // A model already resident is only retagged and is not read again.
    if (MEM_WU(handle) != 0) {
        call_with_args(rdram, ctx, kRetag, {handle, kTagResident});
        return;
    }
    const uint32_t head = MEM_WU(model + record::kHeadSize);
    // Example: a head of 0x41 and an unpacked size of 0x100 give 0x142 bytes. The head read is
    // then 0x42 bytes, and room is 0x101.
    const uint32_t size = even(head + MEM_WU(model + record::kUnpackedSize));
    const uint32_t rom = kRomBase + MEM_WU(model + record::kRomOffset);
    call_with_args(rdram, ctx, kAllocate, {handle, size, kTagResident});
    // The head goes first: its read is rounded up to an even length and may spill one byte
    // into the unpacked part, which the unpacking then writes over.
    call_with_args(rdram, ctx, kCartridgeRead, {MEM_WU(handle), rom, even(head)});
    load_packed(rdram, ctx, "model", rom + head, MEM_WU(model + record::kPackedSize), handle, head,
                size > head ? size - head : 0);
}

extern "C" void func_800121D0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t destination = reg32(ctx, a0), object = reg32(ctx, a1);
    const uint32_t xy = reg32(ctx, a2), zw = reg32(ctx, a3);
    // x is the high half of a2 and y the low half; z is the high half of a3, each sign-extended.
    const float x = static_cast<float>(sext16(xy >> 16)), y = static_cast<float>(sext16(xy));
    const float z = static_cast<float>(sext16(zw >> 16));
    call_with_args(rdram, ctx, kRefreshMatrix, {object});
    StackFrame frame(ctx, 0x58);
    const uint32_t m = frame.base() + 0x18;
    const uint32_t instance = MEM_WU(object + object::kInstance);
    // The instance's matrices are 64 bytes apart, indexed by the frame slot, and are converted to
    // floats at frame +0x18.
    call_with_args(rdram, ctx, kFixedToFloat, {m, instance + instance::kMatrices + 64 * MEM_WU(render::kFrameSlot)});
    auto e = [&](uint32_t row, uint32_t column) { return MEM_F32(m + 16 * row + 4 * column); };
    // The point is treated as a row vector with w = 1 times the matrix, so row 3 adds the
    // translation.
    const float X = ((x * e(0, 0) + y * e(1, 0)) + z * e(2, 0)) + e(3, 0);
    const float Y = ((x * e(0, 1) + y * e(1, 1)) + z * e(2, 1)) + e(3, 1);
    const float Z = ((x * e(0, 2) + y * e(1, 2)) + z * e(2, 2)) + e(3, 2);
    const float W = ((x * e(0, 3) + y * e(1, 3)) + z * e(2, 3)) + e(3, 3);
    // When W is zero, the destination is left unchanged.
    if (W == 0.0f) return;
    MEM_W(destination) = trunc_w(X / W * 2.0f);
    MEM_W(destination + 4) = trunc_w(Y / W * 2.0f);
    MEM_W(destination + 8) = trunc_w(Z / W * 2.0f);
}

extern "C" void func_80012360(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), code = reg32(ctx, a1), destination = reg32(ctx, a2);
    const uint32_t instance = MEM_WU(object + object::kInstance);
    if (instance == 0) {
        const uint32_t shape = MEM_WU(object + object::kShape);
        // Without an instance, the shape's three words are shifted right by 10, and -1 is
        // returned.
        for (uint32_t i = 0; i < 12; i += 4) MEM_W(destination + i) = MEM_W(shape + i) >> 10;
        set_reg32(ctx, v0, 0xFFFFFFFFu);
        return;
    }
    const uint32_t model = MEM_WU(instance + instance::kModel);
    set_reg32(ctx, a0, model);
    // The model is loaded first, so its handle points at a head that holds the point table.
    func_8001A5B4(rdram, ctx);
    const uint32_t head = MEM_WU(model + record::kHandle);
    const uint32_t table = head + 8 * static_cast<uint32_t>(MEM_H(head + header::kPoints));
    const int32_t count = MEM_B(head + header::kPointCount);
    for (int32_t i = 0; i < count; i++) {
        // Entries are 2 bytes. The first entry whose code matches is used, and the function
        // returns that code.
        const uint32_t entry = table + 2 * static_cast<uint32_t>(i);
        if (MEM_BU(entry + point::kCode) != code) continue;
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, MEM_BU(entry + point::kVertex));
        func_8001CB00(rdram, ctx);
        set_reg32(ctx, a0, destination);
        set_reg32(ctx, a1, object);
        set_reg32(ctx, a2, MEM_WU(kStaging));
        set_reg32(ctx, a3, MEM_WU(kStaging + 4));
        func_800121D0(rdram, ctx);
        set_reg32(ctx, v0, code);
        return;
    }
    // When no entry matches, -1 is returned and the destination is not written.
    set_reg32(ctx, v0, 0xFFFFFFFFu);
}
