// The library's single-precision vector and 4x4 matrix routines: identities, scale,
// orthographic projection, axis-angle rotation, look-at, point transform and normalising.
// Matrices are row-major; points are row vectors with the translation in row 3.
#include <game/lib/functions.h>

#include <bit>
#include <cmath>

using namespace game;
using namespace mips_reg;

namespace {

// Game addresses of the routines reached through call_function, and of constants read from memory.
// The last three are read as a float and two doubles.
constexpr uint32_t kSquareRoot = 0x80033D00;
constexpr uint32_t kSine = 0x80035CF0;
constexpr uint32_t kCosine = 0x80033D10;
constexpr uint32_t kFloatToFixed = 0x80034CF0;
constexpr uint32_t kDegreesToRadians = 0x800912E0; // float
constexpr uint32_t kLookScale = 0x800AA4F0;        // double
constexpr uint32_t kSideScale = 0x800AA4F8;        // double

struct Vec {
    float x, y, z;
};

// Float arguments arrive as raw bit patterns in integer registers.
float arg_float(const MipsContext* ctx, int reg) {
    return bits_to_float(reg32(ctx, reg));
}

// Passes one float in f12 and returns the routine's f0 result.
float call_float(uint8_t* rdram, MipsContext* ctx, uint32_t addr, float x) {
    set_freg(ctx, 12, x);
    call_function(rdram, ctx, addr);
    return freg(ctx, 0);
}

// sqrt.s for a non-negative sum; anything else goes through the library's square root.
float length_of(uint8_t* rdram, MipsContext* ctx, float sum) {
    if (sum >= 0.0f) {
        return std::sqrt(sum);
    }
    return call_float(rdram, ctx, kSquareRoot, sum);
}

// Each row is four floats, 16 bytes, so element(m, 3, 1) is at m + 52.
float element(uint8_t* rdram, uint32_t m, int r, int c) {
    return MEM_F32(m + 16 * static_cast<uint32_t>(r) + 4 * static_cast<uint32_t>(c));
}
void set_element(uint8_t* rdram, uint32_t m, int r, int c, float v) {
    MEM_F32(m + 16 * static_cast<uint32_t>(r) + 4 * static_cast<uint32_t>(c)) = v;
}

// Works through func_80034E30, so the caller's a0 is overwritten with m.
void identity(uint8_t* rdram, MipsContext* ctx, uint32_t m) {
    set_reg32(ctx, a0, m);
    func_80034E30(rdram, ctx);
}

// Gives v the length k by dividing k by length in double precision and multiplying each float
// component by the result. Example: (3, 0, 4) with length 5 and k = 1 uses a factor of 0.2 and
// gives (0.6, 0, 0.8). A zero length makes the factor infinite.
Vec scaled(Vec v, float length, double k) {
    const float f = static_cast<float>(k / static_cast<double>(length));
    return {v.x * f, v.y * f, v.z * f};
}

// Turns a component into a signed byte by scaling it by 128 and capping at 127. So 0.5 gives 64,
// 1.0 gives 127 and -1.0 gives -128.
int8_t direction_byte(float v) {
    const float s = v * 128.0f;
    return s < 127.0f ? static_cast<int8_t>(trunc_w(s)) : int8_t{127};
}

} // namespace

extern "C" void func_80034E30(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            set_element(rdram, m, r, c, r == c ? 1.0f : 0.0f);
        }
    }
}

// Scale matrix: x, y and z arrive as float bits in a1 to a3 and fill the first three diagonal
// entries.
extern "C" void func_80035C10(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0);
    const float x = arg_float(ctx, a1), y = arg_float(ctx, a2), z = arg_float(ctx, a3);
    identity(rdram, ctx, m);
    set_element(rdram, m, 0, 0, x);
    set_element(rdram, m, 1, 1, y);
    set_element(rdram, m, 2, 2, z);
    set_element(rdram, m, 3, 3, 1.0f);
}

// The first 16 halfwords get 1 at indices 0, 5, 10 and 15, the diagonal of a row-major 4x4. The
// next 16 halfwords are all zero.
extern "C" void func_80034E80(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0);
    for (uint32_t i = 0; i < 16; i++) {
        MEM_H(m + 2 * i) = i % 5 == 0 ? 1 : 0;
        MEM_H(m + 32 + 2 * i) = 0;
    }
}

// Orthographic projection. left, right and bottom are in a1 to a3. top, near, far and a final
// scale are on the caller's stack at sp+0x10 to 0x1C. Translation sits in row 3 to match the
// row-vector layout. Example: left = -1 and right = 1 give [0][0] = 1 and [3][0] = 0.
extern "C" void func_80034F70(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0);
    const uint32_t sp = sp_of(ctx);
    const float left = arg_float(ctx, a1), right = arg_float(ctx, a2), bottom = arg_float(ctx, a3);
    const float top = MEM_F32(sp + 0x10), near = MEM_F32(sp + 0x14), far = MEM_F32(sp + 0x18);
    const float scale = MEM_F32(sp + 0x1C);
    identity(rdram, ctx, m);
    set_element(rdram, m, 0, 0, 2.0f / (right - left));
    set_element(rdram, m, 1, 1, 2.0f / (top - bottom));
    set_element(rdram, m, 2, 2, -2.0f / (far - near));
    set_element(rdram, m, 3, 0, -(right + left) / (right - left));
    set_element(rdram, m, 3, 1, -(top + bottom) / (top - bottom));
    set_element(rdram, m, 3, 2, -(far + near) / (far - near));
    set_element(rdram, m, 3, 3, 1.0f);
    // Every element, including the 1 at [3][3], is multiplied by scale.
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            set_element(rdram, m, r, c, element(rdram, m, r, c) * scale);
        }
    }
}

// Normalises in place a vector given as three separate float pointers. Example: (3, 4, 0) becomes
// (0.6, 0.8, 0). A zero vector divides by zero and leaves infinities or NaNs.
extern "C" void func_8003F990(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t px = reg32(ctx, a0), py = reg32(ctx, a1), pz = reg32(ctx, a2);
    const float x = MEM_F32(px), y = MEM_F32(py), z = MEM_F32(pz);
    const float len = length_of(rdram, ctx, (y * y + x * x) + z * z);
    const float r = 1.0f / len;
    MEM_F32(px) = r * x;
    MEM_F32(py) = r * y;
    MEM_F32(pz) = r * z;
}

// Builds a rotation about an axis and passes it to the routine at kFloatToFixed, with the float
// matrix in a0 and out in a1. The angle is in a1, the axis x and y are in a2 and a3, and z is on
// the caller's stack at sp+0x10. z is read there before the frame is set up.
extern "C" void func_80035A8C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t out = reg32(ctx, a0);
    const float angle = arg_float(ctx, a1);
    const uint32_t axis_x = reg32(ctx, a2), axis_y = reg32(ctx, a3), axis_z = MEM_WU(sp_of(ctx) + 0x10);
    StackFrame frame(ctx, 0x70);
    const uint32_t axis = frame.base() + 0x18;   // x, y, z
    const uint32_t matrix = frame.base() + 0x28; // 16 floats
    // func_8003F990 works through pointers into game memory, so the axis is copied into the frame
    // first.
    MEM_W(axis) = axis_x;
    MEM_W(axis + 4) = axis_y;
    MEM_W(axis + 8) = axis_z;
    set_reg32(ctx, a0, axis);
    set_reg32(ctx, a1, axis + 4);
    set_reg32(ctx, a2, axis + 8);
    func_8003F990(rdram, ctx);
    const float x = MEM_F32(axis), y = MEM_F32(axis + 4), z = MEM_F32(axis + 8);
    // The angle is multiplied by the float at kDegreesToRadians before the routines at kSine and
    // kCosine see it.
    const float theta = angle * MEM_F32(kDegreesToRadians);
    const float s = call_float(rdram, ctx, kSine, theta);
    const float c = call_float(rdram, ctx, kCosine, theta);
    const float t = 1.0f - c;
    identity(rdram, ctx, matrix);
    // Each diagonal entry is c + x²(1 - c), written as (1 - x²)c + x². A zero angle, where c = 1
    // and s = 0, leaves the identity.
    set_element(rdram, matrix, 0, 0, (1.0f - x * x) * c + x * x);
    set_element(rdram, matrix, 1, 1, (1.0f - y * y) * c + y * y);
    set_element(rdram, matrix, 2, 2, (1.0f - z * z) * c + z * z);
    // Off-diagonal pairs differ only in the sign of the s term. For the axis (0, 0, 1), [0][1] = s
    // and [1][0] = -s, so the row vector (1, 0, 0) maps to (c, s, 0).
    set_element(rdram, matrix, 0, 1, x * y * t + z * s);
    set_element(rdram, matrix, 1, 0, x * y * t - z * s);
    set_element(rdram, matrix, 0, 2, x * z * t - y * s);
    set_element(rdram, matrix, 2, 0, x * z * t + y * s);
    set_element(rdram, matrix, 1, 2, y * z * t + x * s);
    set_element(rdram, matrix, 2, 1, y * z * t - x * s);
    set_reg32(ctx, a0, matrix);
    set_reg32(ctx, a1, out);
    call_function(rdram, ctx, kFloatToFixed);
}

// Look-at matrix. m is in a0 and a byte record in a1. Eye x and y are in a2 and a3, and eye z, the
// target and the up hint follow on the stack from sp+0x10 to 0x28. look becomes target - eye given
// length k1. right is up_in × look and up is look × right, both given length k2. An up hint
// parallel to look leaves right with zero length.
extern "C" void func_80034570(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0);
    const uint32_t record = reg32(ctx, a1);
    const uint32_t sp = sp_of(ctx);
    const Vec eye{arg_float(ctx, a2), arg_float(ctx, a3), MEM_F32(sp + 0x10)};
    const Vec target{MEM_F32(sp + 0x14), MEM_F32(sp + 0x18), MEM_F32(sp + 0x1C)};
    const Vec up_in{MEM_F32(sp + 0x20), MEM_F32(sp + 0x24), MEM_F32(sp + 0x28)};
    const double k1 = std::bit_cast<double>(MEM_D(kLookScale));
    const double k2 = std::bit_cast<double>(MEM_D(kSideScale));
    identity(rdram, ctx, m);

    Vec look{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    look = scaled(look, length_of(rdram, ctx, (look.x * look.x + look.y * look.y) + look.z * look.z), k1);
    Vec right{up_in.y * look.z - up_in.z * look.y, up_in.z * look.x - up_in.x * look.z,
              up_in.x * look.y - up_in.y * look.x};
    right = scaled(right, length_of(rdram, ctx, (right.x * right.x + right.y * right.y) + right.z * right.z), k2);
    Vec up{look.y * right.z - look.z * right.y, look.z * right.x - look.x * right.z,
           look.x * right.y - look.y * right.x};
    up = scaled(up, length_of(rdram, ctx, (up.x * up.x + up.y * up.y) + up.z * up.z), k2);

    // Record bytes 0 to 7 are cleared. Bytes 0x08 to 0x0A and 0x18 to 0x1A get right's and up's
    // components. The two four-byte groups at 0x10 and 0x14 get the fixed pattern. Bytes 0x0B to
    // 0x0F and from 0x1B on are not written.
    for (uint32_t i = 0; i < 8; i++) MEM_B(record + i) = 0;
    MEM_B(record + 0x08) = direction_byte(right.x);
    MEM_B(record + 0x09) = direction_byte(right.y);
    MEM_B(record + 0x0A) = direction_byte(right.z);
    const uint8_t fixed[4] = {0, 128, 0, 0};
    for (uint32_t i = 0; i < 4; i++) {
        MEM_BU(record + 0x10 + i) = fixed[i];
        MEM_BU(record + 0x14 + i) = fixed[i];
    }
    MEM_B(record + 0x18) = direction_byte(up.x);
    MEM_B(record + 0x19) = direction_byte(up.y);
    MEM_B(record + 0x1A) = direction_byte(up.z);

    const Vec columns[3] = {right, up, look};
    for (int c = 0; c < 3; c++) {
        set_element(rdram, m, 0, c, columns[c].x);
        set_element(rdram, m, 1, c, columns[c].y);
        set_element(rdram, m, 2, c, columns[c].z);
        set_element(rdram, m, c, 3, 0.0f);
        // Row 3 holds minus the dot product of eye with each axis, so eye itself transforms to the
        // origin whatever k1 and k2 are.
        set_element(rdram, m, 3, c, -((eye.x * columns[c].x + eye.y * columns[c].y) + eye.z * columns[c].z));
    }
    set_element(rdram, m, 3, 3, 1.0f);
}

// Transforms the point (x, y, z, 1), given as float bits in a1 to a3, as a row vector by m. Column
// 3 is ignored, so nothing is divided. The three results are stored through the float pointers
// held on the caller's stack at sp+0x10, 0x14 and 0x18.
extern "C" void func_80034C3C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0);
    const float x = arg_float(ctx, a1), y = arg_float(ctx, a2), z = arg_float(ctx, a3);
    const uint32_t sp = sp_of(ctx);
    for (int c = 0; c < 3; c++) {
        const float v = ((y * element(rdram, m, 1, c) + x * element(rdram, m, 0, c)) + z * element(rdram, m, 2, c)) +
                        element(rdram, m, 3, c);
        MEM_F32(MEM_WU(sp + 0x10 + 4 * static_cast<uint32_t>(c))) = v;
    }
}
