// The game's sine and cosine (single precision through doubles) and its matrix builders.
// Float matrices are 4 x 4 row-major, translation in row 3; the builders fill one in
// their own stack frame and convert it into the display processor's fixed-point form.
#include <game/boot/functions.h>
#include <game/boot/math_constants.h>

#include <cmath>

using namespace game;
using namespace game::boot;
using namespace game::math;
using namespace mips_reg;

namespace {

// Every constant and coefficient table in this file is read from game memory through this helper,
// as a big-endian double at a guest address, instead of being held as a C++ constant.
double mem_f64(uint8_t* rdram, uint32_t addr) {
    return vantor::mem_read_f64(rdram, addr);
}

// Evaluates d + d·s·(p1 + s·(p2 + s·(p3 + s·p4))) with s = d², an odd polynomial of degree 9 in
// Horner form. The four coefficients are consecutive doubles 8 bytes apart, starting at
// coefficients. The work is done in double, and the caller rounds the result to float.
double polynomial(uint8_t* rdram, uint32_t coefficients, double d) {
    const double s = d * d;
    const double p1 = mem_f64(rdram, coefficients), p2 = mem_f64(rdram, coefficients + 8);
    const double p3 = mem_f64(rdram, coefficients + 16), p4 = mem_f64(rdram, coefficients + 24);
    return d + d * s * (p1 + s * (p2 + s * (p3 + s * p4)));
}

// Passes x in float register 12 and takes the result from float register 0, which are the
// registers the sine and cosine below use. Each call overwrites both registers, so a caller has to
// copy the result out before making the next call.
float call_unary(uint8_t* rdram, MipsContext* ctx, MipsFunction* func, float x) {
    set_freg(ctx, 12, x);
    func(rdram, ctx);
    return freg(ctx, 0);
}

// Uses the same register passing as call_unary, but goes through call_function to kSquareRoot.
float square_root(uint8_t* rdram, MipsContext* ctx, float x) {
    set_freg(ctx, 12, x);
    call_function(rdram, ctx, kSquareRoot);
    return freg(ctx, 0);
}

// Element (row, column) of a float matrix in game memory.
float& element(uint8_t* rdram, uint32_t matrix, int row, int column) {
    // Row-major with 4-byte floats, so offset = 4 × (row × 4 + column). For example, (3, 2), the z
    // translation, is at byte 56, and the whole matrix takes 64 bytes.
    return MEM_F32(matrix + 4 * static_cast<uint32_t>(row * 4 + column));
}

// Each builder calls this first, so every entry it does not write keeps its identity value.
void identity(uint8_t* rdram, MipsContext* ctx, uint32_t matrix) {
    set_reg32(ctx, a0, matrix);
    call_function(rdram, ctx, kIdentityMatrix);
}

// The factor is applied to all 16 entries, including the translation row and (3, 3).
void scale_all(uint8_t* rdram, uint32_t matrix, float scale) {
    for (int row = 0; row < 4; row++) {
        for (int column = 0; column < 4; column++) {
            element(rdram, matrix, row, column) = element(rdram, matrix, row, column) * scale;
        }
    }
}

// This is the last step of every builder in this file, so every float entry must already be
// written when it runs.
void convert(uint8_t* rdram, MipsContext* ctx, uint32_t matrix, uint32_t fixed) {
    set_reg32(ctx, a0, matrix);
    set_reg32(ctx, a1, fixed);
    call_function(rdram, ctx, kFloatToFixedMatrix);
}

// The offset is taken from the current sp. Arguments the caller placed at its own sp + 0x10 and
// above must therefore be read before a StackFrame moves sp.
float stack_float(uint8_t* rdram, const MipsContext* ctx, uint32_t offset) {
    return MEM_F32(sp_of(ctx) + offset);
}

// Frame of a builder that only keeps its float matrix: the matrix above the 0x18 bytes
// of outgoing argument space.
constexpr uint32_t kMatrixFrame = 0x58;
// 0x18 bytes of argument space plus the 64-byte matrix give the 0x58-byte frame.
constexpr uint32_t kMatrixOffset = 0x18;

struct Vec3 {
    float x, y, z;
};

// v x (numerator / |v|), the quotient in double rounded to float.
Vec3 normalised(uint8_t* rdram, MipsContext* ctx, Vec3 v, double numerator) {
    // The length comes from the game's square root, and the factor is numerator / length computed
    // in double. The result therefore has length numerator: for example, v = (3, 0, 4) with
    // numerator 2 gives length 5, factor 0.4 and (1.2, 0, 1.6).
    const float length = square_root(rdram, ctx, v.x * v.x + v.y * v.y + v.z * v.z);
    const float factor = static_cast<float>(numerator / static_cast<double>(length));
    return {v.x * factor, v.y * factor, v.z * factor};
}

} // namespace

extern "C" void func_80035CF0(uint8_t* rdram, MipsContext* ctx) {
    const float x = freg(ctx, 12);
    // e keeps bits 22–30, which are the eight exponent bits and the top mantissa bit, and drops
    // the sign, so one test covers both signs. For example, 1.0f = 0x3F800000 gives 254, and 2.0f
    // = 0x40000000 gives 256.
    const uint32_t e = (float_to_bits(x) >> 22) & 0x1FF;
    float result;
    // e < 255 means |x| < 1.5, which goes to the polynomial without any reduction.
    if (e < 255) {
        // e < 230 means |x| < 2^-12. In that range the input itself is returned as the sine.
        if (e < 230) {
            result = x;
        } else {
            result = static_cast<float>(polynomial(rdram, kSinPoly, static_cast<double>(x)));
        }
    } else if (e < 310) {
        double d = x;
        const double q = d * mem_f64(rdram, kSinInvPi);
        // trunc_w truncates toward zero. Adding kSinHalfAdd for non-negative q and subtracting
        // kSinHalfSub for negative q makes the truncation round to a nearby integer n in the same
        // way for either sign.
        const int32_t n = trunc_w(q >= 0.0 ? q + mem_f64(rdram, kSinHalfAdd) : q - mem_f64(rdram, kSinHalfSub));
        const double dn = n;
        // The multiple n is removed in two subtractions, first with kSinPi1 and then with kSinPi2.
        // Each subtraction works on what the previous one left, so their order matters.
        d = d - dn * mem_f64(rdram, kSinPi1);
        d = d - dn * mem_f64(rdram, kSinPi2);
        result = static_cast<float>(polynomial(rdram, kSinPoly, d));
        // An odd n flips the sign of the polynomial's result; an even n, including zero, leaves it
        // unchanged.
        if ((n & 1) != 0) {
            result = -result;
        }
    } else {
        // A NaN input returns the float stored at kTrigNan, and every other magnitude on this
        // branch, including infinity, returns the float stored at kSinLarge.
        result = std::isnan(x) ? MEM_F32(kTrigNan) : MEM_F32(kSinLarge);
    }
    set_freg(ctx, 0, result);
}

extern "C" void func_80033D10(uint8_t* rdram, MipsContext* ctx) {
    const float x = freg(ctx, 12);
    // Only the exponent field is compared. 0x4D800000 is exponent 155, so |x| ≥ 2^28, infinities
    // and NaN all take this early return.
    if ((float_to_bits(x) & 0x7F800000u) >= 0x4D800000u) {
        set_freg(ctx, 0, std::isnan(x) ? MEM_F32(kTrigNan) : MEM_F32(kCosLarge));
        return;
    }
    // Cosine is even, so the reduction works on |x| and needs no handling of the input's sign.
    const double a = std::fabs(static_cast<double>(x));
    const double half = mem_f64(rdram, kCosHalf);
    const double q = a * mem_f64(rdram, kCosInvPi) + half;
    // kCosHalf is added once while forming q and then again (or subtracted, for negative q) before
    // truncating toward zero.
    const int32_t n = trunc_w(q >= 0.0 ? q + half : q - half);
    // The reduction subtracts multiples of m, which is n shifted by kCosHalfSub, rather than
    // multiples of n itself.
    const double m = static_cast<double>(n) - mem_f64(rdram, kCosHalfSub);
    double d = a - m * mem_f64(rdram, kCosPi1);
    d = d - m * mem_f64(rdram, kCosPi2);
    float result = static_cast<float>(polynomial(rdram, kCosPoly, d));
    // The sign is chosen by the parity of n, the same way as in the sine.
    if ((n & 1) != 0) {
        result = -result;
    }
    set_freg(ctx, 0, result);
}

extern "C" void func_80035748(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t fixed = reg32(ctx, a0);
    const float k = MEM_F32(kRotationDegToRad);
    // a1–a3 carry the raw float bits of the three angles, and each is multiplied by
    // kRotationDegToRad before use.
    const float ax = bits_to_float(reg32(ctx, a1)) * k;
    const float ay = bits_to_float(reg32(ctx, a2)) * k;
    const float az = bits_to_float(reg32(ctx, a3)) * k;
    // The scale and the x, y, z translation are read from the caller's stack slots 0x10–0x1C
    // before the frame below moves sp.
    const float s = stack_float(rdram, ctx, 0x10);
    const float tx = stack_float(rdram, ctx, 0x14), ty = stack_float(rdram, ctx, 0x18),
                tz = stack_float(rdram, ctx, 0x1C);

    StackFrame frame(ctx, kMatrixFrame);
    const uint32_t m = frame.base() + kMatrixOffset;
    // Each result is copied into its own constant before the next call reuses float registers 12
    // and 0.
    const float sx = call_unary(rdram, ctx, func_80035CF0, ax), cx = call_unary(rdram, ctx, func_80033D10, ax);
    const float sy = call_unary(rdram, ctx, func_80035CF0, ay), cy = call_unary(rdram, ctx, func_80033D10, ay);
    const float sz = call_unary(rdram, ctx, func_80035CF0, az), cz = call_unary(rdram, ctx, func_80033D10, az);

    // Rows 0–2 are the rotation scaled by s, while row 3 carries the translation without scaling
    // and (3, 3) = 1. For example, with all angles 0 every sine is 0 and every cosine is 1, which
    // leaves s, s, s on the diagonal.
    const float rows[4][4] = {
        {cy * cz * s, cy * sz * s, -sy * s, 0.0f},
        {(sx * sy * cz - cx * sz) * s, (sx * sy * sz + cx * cz) * s, sx * cy * s, 0.0f},
        {(cx * sy * cz + sx * sz) * s, (cx * sy * sz - sx * cz) * s, cx * cy * s, 0.0f},
        {tx, ty, tz, 1.0f},
    };
    // The matrix is written into game memory because convert reads it from there.
    for (int row = 0; row < 4; row++) {
        for (int column = 0; column < 4; column++) {
            element(rdram, m, row, column) = rows[row][column];
        }
    }
    convert(rdram, ctx, m, fixed);
}

extern "C" void func_800350A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t fixed = reg32(ctx, a0);
    const float left = bits_to_float(reg32(ctx, a1)), right = bits_to_float(reg32(ctx, a2));
    const float bottom = bits_to_float(reg32(ctx, a3));
    // top, near, far and scale arrive in the caller's stack slots and are read before the frame is
    // made.
    const float top = stack_float(rdram, ctx, 0x10), z_near = stack_float(rdram, ctx, 0x14);
    const float z_far = stack_float(rdram, ctx, 0x18), scale = stack_float(rdram, ctx, 0x1C);

    StackFrame frame(ctx, kMatrixFrame);
    const uint32_t m = frame.base() + kMatrixOffset;
    identity(rdram, ctx, m);
    // Example: left = −160 and right = 160 give (0, 0) = 2 / 320 = 0.00625 and (3, 0) = −0 / 320 =
    // 0.
    element(rdram, m, 0, 0) = 2.0f / (right - left);
    element(rdram, m, 1, 1) = 2.0f / (top - bottom);
    element(rdram, m, 2, 2) = -2.0f / (z_far - z_near);
    element(rdram, m, 3, 0) = -(right + left) / (right - left);
    element(rdram, m, 3, 1) = -(top + bottom) / (top - bottom);
    element(rdram, m, 3, 2) = -(z_far + z_near) / (z_far - z_near);
    element(rdram, m, 3, 3) = 1.0f;
    // The scale is applied after every entry is set, so (3, 3) also ends up equal to scale.
    scale_all(rdram, m, scale);
    convert(rdram, ctx, m, fixed);
}

extern "C" void func_800353A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t fixed = reg32(ctx, a0);
    const uint32_t norm = reg32(ctx, a1);
    const float fov = bits_to_float(reg32(ctx, a2)), aspect = bits_to_float(reg32(ctx, a3));
    const float z_near = stack_float(rdram, ctx, 0x10), z_far = stack_float(rdram, ctx, 0x14);
    const float scale = stack_float(rdram, ctx, 0x18);

    StackFrame frame(ctx, kMatrixFrame);
    const uint32_t m = frame.base() + kMatrixOffset;
    identity(rdram, ctx, m);
    // fov times kPerspectiveDegToRad is computed in double, rounded to float, and then halved.
    const float h = static_cast<float>(static_cast<double>(fov) * mem_f64(rdram, kPerspectiveDegToRad)) * 0.5f;
    const float c = call_unary(rdram, ctx, func_80033D10, h);
    const float s = call_unary(rdram, ctx, func_80035CF0, h);
    // cot is the cosine of the half angle divided by its sine.
    const float cot = c / s;
    element(rdram, m, 0, 0) = cot / aspect;
    element(rdram, m, 1, 1) = cot;
    element(rdram, m, 2, 2) = (z_near + z_far) / (z_near - z_far);
    // With translation in row 3, setting (2, 3) = −1 and (3, 3) = 0 makes the output w equal to
    // −z.
    element(rdram, m, 2, 3) = -1.0f;
    element(rdram, m, 3, 2) = z_near * 2.0f * z_far / (z_near - z_far);
    element(rdram, m, 3, 3) = 0.0f;
    scale_all(rdram, m, scale);

    // norm is optional: a zero address skips the write entirely.
    if (norm != 0) {
        const double sum = static_cast<double>(z_near + z_far);
        // When near + far is at most kPerspectiveThreshold, the stored value is 0xFFFF.
        if (mem_f64(rdram, kPerspectiveThreshold) >= sum) {
            MEM_HU(norm) = 0xFFFF;
        } else {
            const double w = mem_f64(rdram, kPerspectiveNumerator) / sum;
            const double two31 = mem_f64(rdram, kTwoPow31);
            uint32_t value;
            // These two branches convert a double to an unsigned 32-bit value through a signed
            // truncation. Values of at least 2^31 have 2^31 subtracted first, and then the top bit
            // is set.
            if (w >= two31) {
                value = static_cast<uint32_t>(trunc_w(w - two31)) | 0x80000000u;
            } else {
                value = static_cast<uint32_t>(trunc_w(w));
            }
            const uint16_t stored = static_cast<uint16_t>(value);
            // Only the low 16 bits are kept, and a zero is replaced by 1, so the stored value lies
            // in 1–0xFFFF. For example, a value of 0x10000 stores 1.
            MEM_HU(norm) = stored == 0 ? 1 : stored;
        }
    }
    convert(rdram, ctx, m, fixed);
}

extern "C" void func_800341E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t fixed = reg32(ctx, a0);
    const Vec3 eye{bits_to_float(reg32(ctx, a1)), bits_to_float(reg32(ctx, a2)), bits_to_float(reg32(ctx, a3))};
    // Target and up arrive in the caller's stack slots 0x10–0x24 and are read before the frame is
    // made.
    const Vec3 target{stack_float(rdram, ctx, 0x10), stack_float(rdram, ctx, 0x14), stack_float(rdram, ctx, 0x18)};
    const Vec3 up{stack_float(rdram, ctx, 0x1C), stack_float(rdram, ctx, 0x20), stack_float(rdram, ctx, 0x24)};

    StackFrame frame(ctx, kMatrixFrame);
    const uint32_t m = frame.base() + kMatrixOffset;
    identity(rdram, ctx, m);
    const double forward_numerator = mem_f64(rdram, kLookAtForward);
    const double side_numerator = mem_f64(rdram, kLookAtSide);
    Vec3 l{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    // l points from the eye to the target, and its length is the one kLookAtForward holds.
    l = normalised(rdram, ctx, l, forward_numerator);
    // r = up × l and u = l × r, each scaled to the length kLookAtSide holds; u completes the
    // basis.
    Vec3 r{up.y * l.z - up.z * l.y, up.z * l.x - up.x * l.z, up.x * l.y - up.y * l.x};
    r = normalised(rdram, ctx, r, side_numerator);
    Vec3 u{l.y * r.z - l.z * r.y, l.z * r.x - l.x * r.z, l.x * r.y - l.y * r.x};
    u = normalised(rdram, ctx, u, side_numerator);

    // r, u and l become columns 0–2. Row 3 holds −(eye · v) for each column, so multiplying the
    // eye as a row vector by the matrix gives (0, 0, 0, 1).
    const Vec3 columns[3] = {r, u, l};
    for (int column = 0; column < 3; column++) {
        const Vec3& v = columns[column];
        element(rdram, m, 0, column) = v.x;
        element(rdram, m, 1, column) = v.y;
        element(rdram, m, 2, column) = v.z;
        element(rdram, m, 3, column) = -(eye.x * v.x + eye.y * v.y + eye.z * v.z);
    }
    // Column 3 is set to identity values explicitly, after the loop has filled columns 0–2.
    element(rdram, m, 0, 3) = 0.0f;
    element(rdram, m, 1, 3) = 0.0f;
    element(rdram, m, 2, 3) = 0.0f;
    element(rdram, m, 3, 3) = 1.0f;
    convert(rdram, ctx, m, fixed);
}

extern "C" void func_80034AE8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t fixed = reg32(ctx, a0);
    const uint32_t record = reg32(ctx, a1);
    const uint32_t eye_x = reg32(ctx, a2), eye_y = reg32(ctx, a3);
    // Outgoing: the seven stack words (eye z, target, up) at 0x10; the float matrix at 0x30.
    StackFrame frame(ctx, 0x70);
    const uint32_t m = frame.base() + 0x30;
    // The caller's seven stack words are copied to the same offsets in this frame, so
    // kLookAtReflect finds eye z, target and up at its own sp + 0x10. The matrix starts at 0x30,
    // past those 28 bytes, and 0x30 + 64 gives the 0x70-byte frame.
    for (uint32_t i = 0; i < 7; i++) {
        MEM_WU(frame.base() + 0x10 + 4 * i) = MEM_WU(frame.caller_sp() + 0x10 + 4 * i);
    }
    // kLookAtReflect fills the float matrix at m, and the record and eye x, y are passed to it
    // unchanged.
    set_reg32(ctx, a0, m);
    set_reg32(ctx, a1, record);
    set_reg32(ctx, a2, eye_x);
    set_reg32(ctx, a3, eye_y);
    call_function(rdram, ctx, kLookAtReflect);
    convert(rdram, ctx, m, fixed);
}

extern "C" void func_80035EE4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t fixed = reg32(ctx, a0);
    const float x = bits_to_float(reg32(ctx, a1)), y = bits_to_float(reg32(ctx, a2)), z = bits_to_float(reg32(ctx, a3));
    StackFrame frame(ctx, kMatrixFrame);
    const uint32_t m = frame.base() + kMatrixOffset;
    // Starting from identity, only row 3, the translation, is written.
    identity(rdram, ctx, m);
    element(rdram, m, 3, 0) = x;
    element(rdram, m, 3, 1) = y;
    element(rdram, m, 3, 2) = z;
    convert(rdram, ctx, m, fixed);
}

extern "C" void func_80035C70(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t fixed = reg32(ctx, a0);
    const float x = bits_to_float(reg32(ctx, a1)), y = bits_to_float(reg32(ctx, a2)), z = bits_to_float(reg32(ctx, a3));
    StackFrame frame(ctx, kMatrixFrame);
    const uint32_t m = frame.base() + kMatrixOffset;
    // The factors go on the diagonal, and the rest of the matrix keeps its identity values.
    identity(rdram, ctx, m);
    element(rdram, m, 0, 0) = x;
    element(rdram, m, 1, 1) = y;
    element(rdram, m, 2, 2) = z;
    element(rdram, m, 3, 3) = 1.0f;
    convert(rdram, ctx, m, fixed);
}

extern "C" void func_80034B60(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t ma = reg32(ctx, a0), mb = reg32(ctx, a1), out = reg32(ctx, a2);
    float a[4][4], b[4][4], t[4][4];
    // Both inputs are copied into locals first, so out may be the same address as ma or mb.
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            a[i][j] = element(rdram, ma, i, j);
            b[i][j] = element(rdram, mb, i, j);
        }
    }
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) {
                // Row i of a is multiplied by column j of b, with the sum accumulated in float for
                // k = 0 to 3.
                sum = sum + a[i][k] * b[k][j];
            }
            t[i][j] = sum;
        }
    }
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            element(rdram, out, i, j) = t[i][j];
        }
    }
}

extern "C" void func_80000D40(uint8_t* rdram, MipsContext* ctx) {
    // The signed word is scaled by 2^-10; for example, 2048 gives 2.0 and −512 gives −0.5. The
    // value is both stored at kLastFixedToFloat and returned in float register 0.
    const float value = static_cast<float>(reg32s(ctx, a0)) * 0.0009765625f;
    MEM_F32(kLastFixedToFloat) = value;
    set_freg(ctx, 0, value);
}
