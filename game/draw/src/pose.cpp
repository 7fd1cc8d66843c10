// Vertex animation: animation frames loaded on first use, the pose of an object as the
// blend of two frames into the staging buffer, and the rotation and scaling of the posed
// positions by the full-scale placement matrix.
#include <game/draw/functions.h>
#include <game/draw/model.h>

#include <game/render/scene.h>

#include <cstdio>

using namespace game;
using namespace game::model;
using namespace mips_reg;

namespace {

constexpr uint32_t kAllocate = 0x80004388, kRetag = 0x8000442C;

// Runs func_8001A5B4 on the model, then returns its handle word, which the callers read as the
// header address.
uint32_t make_resident(uint8_t* rdram, MipsContext* ctx, uint32_t model) {
    set_reg32(ctx, a0, model);
    func_8001A5B4(rdram, ctx);
    return MEM_WU(model + record::kHandle);
}

// Address arithmetic only; it does not make the frame resident.
uint32_t frame_entry(uint8_t* rdram, uint32_t model, uint32_t f) {
    return MEM_WU(model + record::kHandle) + header::kFrames + frame::kSize * f;
}

// Makes frame f resident and returns its positions.
uint32_t frame_data(uint8_t* rdram, MipsContext* ctx, uint32_t model, uint32_t f) {
    set_reg32(ctx, a0, model);
    set_reg32(ctx, a1, f);
    func_8001A6D8(rdram, ctx);
    return MEM_WU(frame_entry(rdram, model, f) + frame::kHandle);
}

// Rotation and scale of the staging buffer, skipping the products of the matrix elements
// that `Mask` marks as zero; 0x1FF is the general formula (bit 0x100 m00, 0x80 m10, 0x40 m20, 0x20 m01, 0x10 m11, 8
// m21, 4 m02, 2 m12, 1 m22). Skipping a zero product never changes a truncated result.
template <uint32_t Mask> void rotate_scale(uint8_t* rdram, uint32_t n, const float m[9]) {
    // Output column c uses m[c], m[3+c] and m[6+c], so a position is multiplied as a row vector.
    // The mask bits for column c are 0x100, 0x80 and 0x40 shifted right by 3c.
    auto column = [&](float x, float y, float z, uint32_t c) {
        float sum = 0.0f;
        bool any = false;
        auto add = [&](float product) {
            // The sum starts from the first included product; a column with every product skipped
            // stays 0.
            sum = any ? sum + product : product;
            any = true;
        };
        if (Mask & (0x100u >> (3 * c))) add(x * m[c]);
        if (Mask & (0x80u >> (3 * c))) add(y * m[3 + c]);
        if (Mask & (0x40u >> (3 * c))) add(z * m[6 + c]);
        // trunc_w rounds toward zero, and only the low 16 bits are kept.
        return static_cast<int16_t>(static_cast<uint32_t>(trunc_w(sum)));
    };
    for (uint32_t i = 0; i < n; i++) {
        // Each staging entry holds x, y and z as 16-bit values, rewritten in place after all three
        // have been read.
        const uint32_t at = kStaging + 6 * i;
        const float x = static_cast<float>(MEM_H(at)), y = static_cast<float>(MEM_H(at + 2));
        const float z = static_cast<float>(MEM_H(at + 4));
        MEM_H(at) = column(x, y, z, 0);
        MEM_H(at + 2) = column(x, y, z, 1);
        MEM_H(at + 4) = column(x, y, z, 2);
    }
}

} // namespace

extern "C" void func_8001A6D8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t model = reg32(ctx, a0), f = reg32(ctx, a1);
    const uint32_t head = MEM_WU(model + record::kHandle);
    const uint32_t entry = head + header::kFrames + frame::kSize * f;
    const uint32_t handle = entry + frame::kHandle;
    // A frame already loaded is only retagged with kTagFrame.
    if (MEM_WU(handle) != 0) {
        call_with_args(rdram, ctx, kRetag, {handle, kTagFrame});
        return;
    }
    // Six bytes per vertex, so 100 vertices need 600 bytes.
    const uint32_t size = MEM_HU(head + header::kVertexCount) * 6u;
    call_with_args(rdram, ctx, kAllocate, {handle, size, kTagFrame});
    // Frames are placed in 8-byte units past the model's ROM offset: 3 units start 24 bytes in.
    const uint32_t rom = kRomBase + MEM_WU(model + record::kRomOffset) + 8u * MEM_HU(entry + frame::kRomUnits);
    load_packed(rdram, ctx, "model frame", rom, MEM_HU(entry + frame::kPackedSize), handle, 0, size);
}

extern "C" void func_8001CB00(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), which = reg32(ctx, a1);
    const uint32_t model = MEM_WU(MEM_WU(object + object::kInstance) + instance::kModel);
    const uint32_t head = make_resident(rdram, ctx, model);
    const uint32_t n = MEM_HU(head + header::kVertexCount);
    // More vertices would run past the staging buffer.
    if (n > kMaxVertices) {
        std::fprintf(stderr, "[Game] model 0x%08X has %u vertices, more than %u\n", model, n, kMaxVertices);
        call_endless_stop(rdram, ctx, 0x8001CB00);
        return;
    }
    // 0xFFFFFFFF poses every vertex. Any other value poses that one vertex into staging slot 0.
    const bool all = which == 0xFFFFFFFFu;
    const uint32_t first = all ? 0 : which, count = all ? n : 1;
    const uint32_t anim = MEM_WU(object + object::kAnim);
    // Without animation, frame 0 is copied unchanged.
    if (anim == 0) {
        const uint32_t data = frame_data(rdram, ctx, model, 0);
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t from = data + 6 * (first + i), to = kStaging + 6 * i;
            for (uint32_t c = 0; c < 6; c += 2) MEM_H(to + c) = MEM_H(from + c);
        }
        return;
    }
    const uint32_t fa = static_cast<uint32_t>(MEM_H(anim + anim::kFrameA));
    const uint32_t fb = static_cast<uint32_t>(MEM_H(anim + anim::kFrameB));
    const uint32_t t = MEM_WU(anim + anim::kBlend);
    // Frame fa is loaded first and fb second; fa's position address is then read back from its
    // entry.
    frame_data(rdram, ctx, model, fa);
    const uint32_t b_data = frame_data(rdram, ctx, model, fb);
    const uint32_t a_data = MEM_WU(frame_entry(rdram, model, fa) + frame::kHandle);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t from = 6 * (first + i), to = kStaging + 6 * i;
        for (uint32_t c = 0; c < 6; c += 2) {
            const int32_t a = MEM_H(a_data + from + c), b = MEM_H(b_data + from + c);
            // t is the blend in 1/1024 steps: a = 100, b = 300, t = 512 gives (200*512) >> 10 =
            // 100, so 200. t = 1024 gives b.
            const int32_t step = static_cast<int32_t>(static_cast<uint32_t>(b - a) * t) >> 10;
            MEM_H(to + c) = static_cast<int16_t>(a + step);
        }
    }
}

// The placement matrix rows are 16 bytes apart; only the first three floats of each row are used.
// Entry (row, c) sets bit 0x100 >> (3c + row), matching the mask order of rotate_scale.
extern "C" void func_8001C2B4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t model = MEM_WU(MEM_WU(object + object::kInstance) + instance::kModel);
    const uint32_t n = MEM_HU(make_resident(rdram, ctx, model) + header::kVertexCount);
    float m[9];
    uint32_t mask = 0;
    for (uint32_t row = 0; row < 3; row++) {
        for (uint32_t c = 0; c < 3; c++) {
            m[3 * row + c] = MEM_F32(render::kPlacementMatrix + 16 * row + 4 * c);
            if (m[3 * row + c] != 0.0f) mask |= 0x100u >> (3 * c + row);
        }
    }
    // Each listed pattern gets its own copy without the zero products. For example, a diagonal
    // matrix gives 0x111, and 0x155 has only m00, m20, m11, m02 and m22 set. Any other pattern
    // uses the general 0x1FF form.
    switch (mask) {
    case 0x1B1: rotate_scale<0x1B1>(rdram, n, m); break;
    case 0x11B: rotate_scale<0x11B>(rdram, n, m); break;
    case 0x111: rotate_scale<0x111>(rdram, n, m); break;
    case 0x155: rotate_scale<0x155>(rdram, n, m); break;
    case 0x1FB: rotate_scale<0x1FB>(rdram, n, m); break;
    case 0x1DF: rotate_scale<0x1DF>(rdram, n, m); break;
    case 0x1FD: rotate_scale<0x1FD>(rdram, n, m); break;
    default: rotate_scale<0x1FF>(rdram, n, m); break;
    }
}
