// Object placement: the float and fixed-point matrix forms, the placement matrix from
// three angles, three scales and a translation, an object's drawing matrix (rebuilt only
// when its placement changed) with its display-list group, the full-scale placement of
// the collision code, and the damping of a velocity by the facing.
#include <game/render/functions.h>
#include <game/render/scene.h>

#include <cmath>

#include <vantor/display_list_patches.h>
#include <vantor/display_list_words.h>

using namespace game;
using namespace game::render;
using namespace mips_reg;

namespace {

using vantor::dl::kMultiplyModelView;
using vantor::dl::kPushLoadModelView;

// Object, shape and model-instance fields used here.
constexpr uint32_t kObjFlags = 0x04;                                         // word: 0x400000 = translation only
constexpr uint32_t kObjAnim = 0x10;                                          // word: animation state
constexpr uint32_t kObjShape = 0x14;                                         // word
constexpr uint32_t kObjInstance = 0x2C;                                      // word
constexpr uint32_t kObjKind = 0xE5;                                          // byte
constexpr uint32_t kAnimId = 0x29;                                           // byte of the animation state
constexpr uint32_t kShapeCentre = 0x24;                                      // s16
constexpr uint32_t kShapeVelocity = 0x18;                                    // three words
constexpr uint32_t kInstHeading2 = 0x02;                                     // s16 (damping)
constexpr uint32_t kInstHeading4 = 0x04;                                     // s16 (damping)
constexpr uint32_t kInstPitch = 0x06, kInstRoll = 0x08, kInstHeading = 0x0A; // s16
// Two 64-byte fixed-point matrices, chosen by the frame slot.
constexpr uint32_t kInstMatrices = 0x10;                                     // two fixed-point matrices
// Placement key of the last build, compared by func_8001D240 and func_8001CF20 to skip rebuilding.
constexpr uint32_t kInstKey = 0x90;                                          // word
constexpr uint32_t kInstScales = 0xA2;                                       // three s16
constexpr uint32_t kTranslationOnly = 0x400000;

// Display-list commands here take the address without the 0x80000000 base.
uint32_t physical(uint32_t addr) {
    return addr - 0x80000000u;
}

// Converts angle units at 4096 per turn to degrees with the sign reversed. The integer division
// truncates first: 1000 gives 360000 / 4096 = 87, then -87.0.
float degrees_of(int32_t angle) {
    return static_cast<float>(-((angle * 360) / 4096));
}

// The float argument goes in f12 and the result comes back in f0.
float call_float(uint8_t* rdram, MipsContext* ctx, uint32_t addr, float x) {
    set_freg(ctx, 12, x);
    call_function(rdram, ctx, addr);
    return freg(ctx, 0);
}

uint32_t frame_slot(uint8_t* rdram) {
    return MEM_WU(kFrameSlot);
}

// Slot 0's matrix is at instance + 0x10 and slot 1's at instance + 0x50.
uint32_t instance_matrix(uint8_t* rdram, uint32_t instance) {
    return instance + kInstMatrices + 64 * frame_slot(rdram);
}

// Adds the signed angles, the three scales, the shape's three position words and the frame slot.
// The slot is included so that a slot change alters the key, and the other slot's matrix is then
// built too.
uint32_t placement_key(uint8_t* rdram, uint32_t instance, uint32_t shape) {
    uint32_t key = 0;
    for (uint32_t off : {kInstPitch, kInstRoll, kInstHeading, kInstScales, kInstScales + 2, kInstScales + 4}) {
        key += static_cast<uint32_t>(static_cast<int32_t>(MEM_H(instance + off)));
    }
    key += MEM_WU(shape) + MEM_WU(shape + 4) + MEM_WU(shape + 8);
    return key + frame_slot(rdram);
}

float height_offset(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    func_8001CEC0(rdram, ctx);
    return freg(ctx, 0);
}

// Calls the placement builder with its six stack floats in the frame at `base`.
void build_placement(uint8_t* rdram, MipsContext* ctx, uint32_t base, uint32_t dest, uint32_t instance,
                     const float scale[3], const float move[3]) {
    set_reg32(ctx, a0, dest);
    set_reg32(ctx, a1, float_to_bits(degrees_of(MEM_H(instance + kInstRoll))));
    set_reg32(ctx, a2, float_to_bits(degrees_of(MEM_H(instance + kInstPitch))));
    set_reg32(ctx, a3, float_to_bits(degrees_of(MEM_H(instance + kInstHeading))));
    for (int i = 0; i < 3; i++) {
        MEM_F32(base + 0x10 + 4 * i) = scale[i];
        MEM_F32(base + 0x1C + 4 * i) = move[i];
    }
    func_8001CCF8(rdram, ctx);
}

// Scales and translation of the half-scale drawing matrix.
void drawing_terms(uint8_t* rdram, uint32_t instance, uint32_t shape, float offset, float scale[3], float move[3]) {
    // Half scale: scales and positions are divided by 2048, so a stored scale of 2048 gives 1.0.
    // The height offset is added to z without scaling.
    for (int i = 0; i < 3; i++) {
        scale[i] = static_cast<float>(MEM_H(instance + kInstScales + 2 * i)) / 2048.0f;
    }
    move[0] = static_cast<float>(MEM_W(shape)) / 2048.0f;
    move[1] = static_cast<float>(MEM_W(shape + 4)) / 2048.0f;
    move[2] = static_cast<float>(MEM_W(shape + 8)) / 2048.0f + offset;
}

void to_fixed(uint8_t* rdram, MipsContext* ctx, uint32_t from, uint32_t to) {
    set_reg32(ctx, a0, from);
    set_reg32(ctx, a1, to);
    func_80034CF0(rdram, ctx);
}

// The six outgoing floats end at 0x28, and the 64-byte float matrix follows them.
constexpr uint32_t kPlacementFrame = 0x28 + 64; // outgoing arguments, then one float matrix

} // namespace

extern "C" void func_80034CF0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t from = reg32(ctx, a0), to = reg32(ctx, a1);
    for (uint32_t i = 0; i < 16; i++) {
        const uint32_t v = static_cast<uint32_t>(trunc_w(MEM_F32(from + 4 * i) * 65536.0f));
        MEM_H(to + 2 * i) = static_cast<int16_t>(v >> 16);
        MEM_H(to + 32 + 2 * i) = static_cast<int16_t>(v & 0xFFFF);
    }
}

// The inverse of func_80034CF0, with the destination in a0 and the source in a1, which is the
// reverse of to_fixed's argument order.
extern "C" void func_80034D88(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t to = reg32(ctx, a0), from = reg32(ctx, a1);
    for (uint32_t i = 0; i < 16; i++) {
        const uint32_t high = static_cast<uint16_t>(MEM_H(from + 2 * i));
        const uint32_t low = static_cast<uint16_t>(MEM_H(from + 32 + 2 * i));
        MEM_F32(to + 4 * i) = static_cast<float>(static_cast<int32_t>((high << 16) | low)) * (1.0f / 65536.0f);
    }
}

extern "C" void func_80035E90(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t to = reg32(ctx, a0);
    for (uint32_t i = 0; i < 16; i++) {
        // i % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal; the translation then fills
        // elements 12 to 14.
        MEM_F32(to + 4 * i) = (i % 5 == 0) ? 1.0f : 0.0f;
    }
    MEM_F32(to + 48) = bits_to_float(reg32(ctx, a1));
    MEM_F32(to + 52) = bits_to_float(reg32(ctx, a2));
    MEM_F32(to + 56) = bits_to_float(reg32(ctx, a3));
}

extern "C" void func_8001CCF8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t to = reg32(ctx, a0);
    const float factor = MEM_F32(kDegreesToRadians);
    // Degrees become radians through the factor stored at kDegreesToRadians.
    const float r = bits_to_float(reg32(ctx, a1)) * factor;
    const float p = bits_to_float(reg32(ctx, a2)) * factor;
    const float h = bits_to_float(reg32(ctx, a3)) * factor;
    // The stack arguments start after the 16 bytes reserved for the four register arguments.
    const uint32_t args = sp_of(ctx) + 0x10;
    const float sx = MEM_F32(args), sy = MEM_F32(args + 4), sz = MEM_F32(args + 8);
    const float tx = MEM_F32(args + 12), ty = MEM_F32(args + 16), tz = MEM_F32(args + 20);
    const float sr = call_float(rdram, ctx, kSine, r), cr = call_float(rdram, ctx, kCosine, r);
    const float sp = call_float(rdram, ctx, kSine, p), cp = call_float(rdram, ctx, kCosine, p);
    const float sh = call_float(rdram, ctx, kSine, h), ch = call_float(rdram, ctx, kCosine, h);
    // Each rotation row is multiplied by its own scale, and the translation is the last row.
    const float m[16] = {
        (cp * ch) * sx,
        (cp * sh) * sx,
        (-sp) * sx,
        0.0f,
        ((sr * sp) * ch - sh * cr) * sy,
        ((sr * sp) * sh + ch * cr) * sy,
        (cp * sr) * sy,
        0.0f,
        (sh * sr + ch * (sp * cr)) * sz,
        ((sp * cr) * sh - ch * sr) * sz,
        (cp * cr) * sz,
        0.0f,
        tx,
        ty,
        tz,
        1.0f,
    };
    for (uint32_t i = 0; i < 16; i++) {
        MEM_F32(to + 4 * i) = m[i];
    }
}

extern "C" void func_8001CEC0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    float offset = 0.0f;
    // The offset is nonzero only for kind 1 objects whose animation id is 69 to 74. It is half the
    // shape's centre value, truncated as an integer: 25 gives 12.0 and -25 gives -12.0.
    if (MEM_BU(object + kObjKind) == 1) {
        const uint32_t id = MEM_BU(MEM_WU(object + kObjAnim) + kAnimId);
        if (id >= 69 && id <= 74) {
            const uint32_t shape = MEM_WU(object + kObjShape);
            offset = static_cast<float>(MEM_H(shape + kShapeCentre) / 2);
        }
    }
    set_freg(ctx, 0, offset);
}

extern "C" void func_8001D240(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t instance = MEM_WU(object + kObjInstance), shape = MEM_WU(object + kObjShape);
    const uint32_t key = placement_key(rdram, instance, shape);
    // With an unchanged key, both kPlacementMatrix and the instance matrix are left as they are.
    if (key == MEM_WU(instance + kInstKey)) {
        return;
    }
    MEM_WU(instance + kInstKey) = key;
    const float offset = height_offset(rdram, ctx, object);
    float scale[3], move[3];
    drawing_terms(rdram, instance, shape, offset, scale, move);
    StackFrame frame(ctx, 0x28);
    build_placement(rdram, ctx, frame.base(), kPlacementMatrix, instance, scale, move);
    to_fixed(rdram, ctx, kPlacementMatrix, instance_matrix(rdram, instance));
}

extern "C" void func_8001CF20(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t instance = MEM_WU(object + kObjInstance), shape = MEM_WU(object + kObjShape);
    const uint32_t matrix = instance_matrix(rdram, instance);
    // Translation-only objects get a translation by the shape position shifted right by 11, which
    // rounds down, so -1 gives -1. That matrix is multiplied by the camera matrix of the current
    // view and slot, at 128 bytes per view and 64 per slot. This path rebuilds the matrix on every
    // call and leaves the key unchanged.
    if (MEM_WU(object + kObjFlags) & kTranslationOnly) {
        set_reg32(ctx, a0, matrix);
        set_reg32(ctx, a1, float_to_bits(static_cast<float>(MEM_W(shape) >> 11)));
        set_reg32(ctx, a2, float_to_bits(static_cast<float>(MEM_W(shape + 4) >> 11)));
        set_reg32(ctx, a3, float_to_bits(static_cast<float>(MEM_W(shape + 8) >> 11)));
        call_function(rdram, ctx, kTranslation);
        vantor::open_transform_group(rdram, instance);
        write_command(rdram, kPushLoadModelView, physical(matrix));
        const uint32_t facing = kCameraFixed + 128 * MEM_WU(kCurrentView) + 64 * frame_slot(rdram);
        write_command(rdram, kMultiplyModelView, physical(facing));
        return;
    }
    const uint32_t key = placement_key(rdram, instance, shape);
    if (key != MEM_WU(instance + kInstKey)) {
        MEM_WU(instance + kInstKey) = key;
        const float offset = height_offset(rdram, ctx, object);
        float scale[3], move[3];
        drawing_terms(rdram, instance, shape, offset, scale, move);
        StackFrame frame(ctx, kPlacementFrame);
        // The float matrix sits in the frame above the outgoing arguments and is converted into
        // the instance's matrix for the current slot.
        const uint32_t local = frame.base() + 0x28;
        build_placement(rdram, ctx, frame.base(), local, instance, scale, move);
        to_fixed(rdram, ctx, local, matrix);
    }
    vantor::open_transform_group(rdram, instance);
    write_command(rdram, kPushLoadModelView, physical(matrix));
}

// Full-scale placement into kPlacementMatrix, rebuilt on every call with no key and no fixed-point
// copy. Values are divided by 1024 instead of 2048, so the height offset is doubled to keep the
// same proportion.
extern "C" void func_8001D438(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t instance = MEM_WU(object + kObjInstance), shape = MEM_WU(object + kObjShape);
    const float offset = height_offset(rdram, ctx, object);
    float scale[3], move[3];
    for (int i = 0; i < 3; i++) {
        scale[i] = static_cast<float>(MEM_H(instance + kInstScales + 2 * i)) / 1024.0f;
        move[i] = static_cast<float>(MEM_W(shape + 4 * i)) / 1024.0f;
    }
    move[2] = move[2] + 2.0f * offset;
    StackFrame frame(ctx, 0x28);
    build_placement(rdram, ctx, frame.base(), kPlacementMatrix, instance, scale, move);
}

extern "C" void func_8001DD2C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t instance = MEM_WU(object + kObjInstance), shape = MEM_WU(object + kObjShape);
    const int32_t a = MEM_H(instance + kInstHeading4), b = MEM_H(instance + kInstHeading2);
    // The table has 4096 entries per turn; the cosine is read as the sine a quarter turn, 1024
    // units, further on.
    auto sine = [&](int32_t angle) { return static_cast<int32_t>(MEM_H(kSineTable + 2 * (angle & 4095))); };
    int32_t sa = sine(a), ca = sine(a + 1024);
    const int32_t sb = sine(b);
    if (sb != 0) {
        const int32_t k = sb < 0 ? -sb : sb;
        // Both terms lose the fraction |sb| / 16384. For example, sa = 8000 with k = 8192 gives
        // 8000 - 4000 = 4000.
        sa = static_cast<int16_t>(sa - ((sa * k) >> 14));
        ca = static_cast<int16_t>(ca - ((ca * k) >> 14));
    }
    StackFrame frame(ctx, 0x30);
    const uint32_t d = frame.base() + 0x18, v = frame.base() + 0x24;
    MEM_F32(d) = static_cast<float>(sa);
    MEM_F32(d + 4) = static_cast<float>(ca);
    MEM_F32(d + 8) = static_cast<float>(sb);
    for (uint32_t i = 0; i < 3; i++) {
        MEM_F32(v + 4 * i) = static_cast<float>(MEM_W(shape + kShapeVelocity + 4 * i));
    }
    for (uint32_t vec : {d, v}) {
        set_reg32(ctx, a0, vec);
        call_function(rdram, ctx, kNormalise);
    }
    float f = std::fabs((MEM_F32(d + 4) * MEM_F32(v + 4) + MEM_F32(d) * MEM_F32(v)) + MEM_F32(d + 8) * MEM_F32(v + 8));
    // When the absolute dot product of the normalised direction and velocity is not above the
    // threshold double, the factor becomes 0.95; a NaN also fails the test and gets 0.95.
    if (!(static_cast<double>(f) > vantor::mem_read_f64(rdram, kAlignThreshold))) {
        f = 0.95f;
    }
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t w = shape + kShapeVelocity + 4 * i;
        // Each velocity word is scaled by the factor and truncated toward zero.
        MEM_W(w) = trunc_w(static_cast<float>(MEM_W(w)) * f);
    }
}

extern "C" void func_80061028(uint8_t* rdram, MipsContext* ctx) {
    // Magnitudes in 64 bits so that the table index stays 0..512 for any vector.
    const int64_t x = reg32s(ctx, a0), y = reg32s(ctx, a1);
    // Looks up the arctangent table by the smaller magnitude over the larger, times 512.
    auto t = [&](int64_t small, int64_t large) {
        const int64_t q = (small * 512) / large;
        return static_cast<int32_t>(MEM_H(kArcTangentTable + 2 * static_cast<uint32_t>(q)));
    };
    int32_t angle = 0;
    if (x == 0 && y == 0) {
        angle = 0;
    } else if (x >= 0 && y >= 0) {
        // For example, x = 5 and y = 0 takes the second branch and gives 1024 - t(0, 5).
        angle = y >= x ? t(x, y) : 1024 - t(y, x);
    } else if (x >= 0) {
        angle = x >= -y ? 1024 + t(-y, x) : 2048 - t(x, -y);
    } else if (y >= 0) {
        angle = y >= -x ? -t(-x, y) : t(y, -x) - 1024;
    } else {
        angle = -y < -x ? -1024 - t(-y, -x) : t(-x, -y) - 2048;
    }
    // The angle is returned sign-extended from 16 bits.
    set_reg32(ctx, v0, static_cast<uint32_t>(sext16(static_cast<uint32_t>(angle))));
}
