// The camera set-up of a view: fixed-point and float perspective projections, the look-at
// view matrix and its light pair, the float view-projection products and the commands
// that load them; the float matrix builders (perspective, look-at, rotation about an
// axis), the eye and target floats of the view volume, and the table arc tangent.
#include <game/render/functions.h>
#include <game/render/scene.h>

#include <cmath>

#include <vantor/display_list_patches.h>
#include <vantor/display_list_words.h>

using namespace game;
using namespace game::render;
using namespace mips_reg;

namespace {

namespace dl = vantor::dl;

// Field of view in degrees and near distance shared by both perspective builders. The far distance
// is read from game memory each frame instead.
constexpr float kFieldOfView = 63.0f, kNear = 50.0f;

// Passes one float in f12 and returns the f0 result. The sine and cosine calls below use it this
// way.
float call_float(uint8_t* rdram, MipsContext* ctx, uint32_t addr, float x) {
    set_freg(ctx, 12, x);
    call_function(rdram, ctx, addr);
    return freg(ctx, 0);
}

// Subtracts the 0x80000000 base, so 0x80130C28 becomes 0x00130C28. The display commands below load
// matrices through these addresses.
uint32_t physical(uint32_t addr) {
    return addr - 0x80000000u;
}

// Reads a stack argument relative to the callee's stack pointer. Builders read their fifth and
// later arguments from offset 0x10 upward.
float stack_float(uint8_t* rdram, MipsContext* ctx, uint32_t offset) {
    return MEM_F32(sp_of(ctx) + offset);
}

// Matrices are 16 floats, row by row. Element (row, column) sits at byte 4 × (4 × row + column),
// so (3, 2) is byte 56.
void set_element(uint8_t* rdram, uint32_t m, int row, int column, float value) {
    MEM_F32(m + 4 * static_cast<uint32_t>(4 * row + column)) = value;
}

// Only indices 0, 5, 10 and 15 satisfy i % 5 == 0, which makes them the diagonal.
void identity(uint8_t* rdram, uint32_t m) {
    for (uint32_t i = 0; i < 16; i++) {
        MEM_F32(m + 4 * i) = (i % 5 == 0) ? 1.0f : 0.0f;
    }
}

struct Vec3 {
    float x, y, z;
};

// v × (numerator ÷ |v|), the quotient in double rounded to float.
Vec3 normalised(uint8_t* rdram, MipsContext* ctx, Vec3 v, double numerator) {
    // The length comes from the game's own square-root routine. The division is done in double and
    // only then rounded to float.
    set_freg(ctx, 12, v.x * v.x + v.y * v.y + v.z * v.z);
    call_function(rdram, ctx, kSquareRootFn);
    const float length = freg(ctx, 0);
    const float factor = static_cast<float>(numerator / static_cast<double>(length));
    return {v.x * factor, v.y * factor, v.z * factor};
}

// Calls a builder whose arguments are a0 plus nine floats (a1-a3 and six stack words).
void call_builder(uint8_t* rdram, MipsContext* ctx, uint32_t outgoing, uint32_t addr, uint32_t a0_value,
                  const float (&args)[9]) {
    // Stack words start at outgoing + 0x10, past the 16 bytes reserved for a0-a3. That is where
    // the callee's stack_float reads begin.
    set_reg32(ctx, a0, a0_value);
    set_reg32(ctx, a1, float_to_bits(args[0]));
    set_reg32(ctx, a2, float_to_bits(args[1]));
    set_reg32(ctx, a3, float_to_bits(args[2]));
    for (uint32_t i = 0; i < 6; i++) {
        MEM_F32(outgoing + 0x10 + 4 * i) = args[3 + i];
    }
    call_function(rdram, ctx, addr);
}

void call_perspective(uint8_t* rdram, MipsContext* ctx, uint32_t outgoing, uint32_t addr, uint32_t matrix, float aspect,
                      float far) {
    // a1 points the builder at the halfword it fills. The stack words are near, far and a scale of
    // 1.
    set_reg32(ctx, a0, matrix);
    set_reg32(ctx, a1, kPerspNormHalf);
    set_reg32(ctx, a2, float_to_bits(kFieldOfView));
    set_reg32(ctx, a3, float_to_bits(aspect));
    MEM_F32(outgoing + 0x10) = kNear;
    MEM_F32(outgoing + 0x14) = far;
    MEM_F32(outgoing + 0x18) = 1.0f;
    call_function(rdram, ctx, addr);
}

// Passes a, b and out in a0-a2 to the game's matrix product. func_800104F0 passes the same address
// as a and as out for the fixed view-projection.
void product(uint8_t* rdram, MipsContext* ctx, uint32_t a, uint32_t b, uint32_t out) {
    set_reg32(ctx, a0, a);
    set_reg32(ctx, a1, b);
    set_reg32(ctx, a2, out);
    call_function(rdram, ctx, kMatrixProduct);
}

// Frame of func_800104F0: outgoing arguments, then the float projection and view.
constexpr uint32_t kSetUpFrame = 0xB8, kProjF = 0x38, kViewF = 0x78;

} // namespace

// Builds the current view's projection and view matrices, float and display forms. It then writes
// the commands that load them and the lights. The stack frame holds the outgoing arguments at its
// base, the float projection at +0x38 and the float view at +0x78.
extern "C" void func_800104F0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t view = MEM_WU(kCurrentView);
    const uint32_t block = MEM_WU(kMatrixBlock);
    StackFrame frame(ctx, kSetUpFrame);
    const uint32_t out = frame.base(), proj = frame.base() + kProjF, viewf = frame.base() + kViewF;
    identity(rdram, proj); // stands in when the picture shape is unknown and no projection is built

    const int32_t shape = MEM_W(kWidescreen);
    // Only shapes 0 and 1 build projections. For any other value, the display block's projection
    // is not written and the float projection stays identity for the products below.
    if (shape == 0 || shape == 1) {
        float aspect = shape == 0 ? bits_to_float(0x3FAAAAABu) : bits_to_float(0x3FE38E39u);
        const float half = shape == 0 ? bits_to_float(0x3F2AAAABu) : bits_to_float(0x3F638E39u);
        // With two views the second constant of the pair replaces the aspect.
        if (MEM_W(kViewCount) == 2) {
            aspect = half;
        }
        const float far = static_cast<float>(MEM_W(kFarDistance));
        // The float projection gets the aspect times the expand factor, the display one the plain
        // aspect. Both calls store into the same normalisation halfword.
        call_perspective(rdram, ctx, out, 0x800351F0, proj, aspect * vantor::aspect_expand_factor(), far);
        call_perspective(rdram, ctx, out, kPerspective, block + kBlockProjection + 64 * view, aspect, far);
    }

    const uint32_t cam = MEM_WU(kPlayerCamera);
    // Mode 1 aims at (0, -500, 0). Modes 0 and 2 to 5 use the camera's stored target. Any other
    // mode aims at the origin.
    const int32_t mode = MEM_B(cam + camera::kMode);
    float target[3] = {0.0f, 0.0f, 0.0f};
    if (mode == 1) {
        target[1] = -500.0f;
    } else if (mode == 0 || (mode >= 2 && mode <= 5)) {
        for (uint32_t i = 0; i < 3; i++) {
            target[i] = MEM_F32(cam + camera::kTarget + 4 * i);
        }
    }
    // Every look-at position is halved, so a target of (200, 0, -80) is passed as (100, 0, -40).
    const float tx = target[0] * 0.5f, ty = target[1] * 0.5f, tz = target[2] * 0.5f;
    const uint32_t eye = MEM_WU(kEyeShape);
    // The eye shape holds integers with 10 fraction bits, so 2048 becomes 2.0.
    const float ex = static_cast<float>(MEM_W(eye)) / 1024.0f;
    const float ey = static_cast<float>(MEM_W(eye + 4)) / 1024.0f;
    const float ez = static_cast<float>(MEM_W(eye + 8)) / 1024.0f;

    // Each view owns a 64-byte look-at matrix and a 32-byte light pair in the block. View 1 uses
    // them at +64 and +32.
    const uint32_t lookat = block + kBlockLookAt + 64 * view;
    const uint32_t lights = block + kBlockLookAtX + 32 * view;
    set_reg32(ctx, a0, lookat);
    set_reg32(ctx, a1, lights);
    set_reg32(ctx, a2, float_to_bits(ex * 0.5f));
    set_reg32(ctx, a3, float_to_bits(ey * 0.5f));
    // Only this call raises the eye z by 500 before halving. All three builder calls use the up
    // vector (0, 0, 1).
    const float reflect[7] = {(ez + 500.0f) * 0.5f, tx, ty, tz, 0.0f, 0.0f, 1.0f};
    for (uint32_t i = 0; i < 7; i++) {
        MEM_F32(out + 0x10 + 4 * i) = reflect[i];
    }
    call_function(rdram, ctx, kLookAtReflectFn);

    const float look[9] = {ex * 0.5f, ey * 0.5f, ez * 0.5f, tx, ty, tz, 0.0f, 0.0f, 1.0f};
    call_builder(rdram, ctx, out, kLookAt, lookat, look);
    call_builder(rdram, ctx, out, 0x80033E60, viewf, look);
    // A second float view looks from the origin toward (0, 100, 0). Its product with the float
    // projection replaces the matrix at kFixedViewProjection.
    const float fixed_look[9] = {0.0f, 0.0f, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    call_builder(rdram, ctx, out, 0x80033E60, kFixedViewProjection, fixed_look);

    // The light pair goes first, then the projection load with the look-at multiplied onto it. The
    // perspective normalisation written last is the halfword the builders stored above.
    write_command(rdram, dl::kLookAtX, lights);
    write_command(rdram, dl::kLookAtY, lights + 16);
    write_command(rdram, dl::kLoadProjection, physical(block + kBlockProjection + 64 * view));
    write_command(rdram, dl::kMultiplyProjection, physical(lookat));
    write_command(rdram, dl::kPerspNorm, static_cast<uint16_t>(MEM_H(kPerspNormHalf)));

    // kViewProjection is the float view times the float projection. With an unknown shape it is
    // the view alone.
    product(rdram, ctx, viewf, proj, kViewProjection);
    product(rdram, ctx, kFixedViewProjection, proj, kFixedViewProjection);

    write_command(rdram, dl::kLightCount, 0x30);
    write_command(rdram, dl::kLight1, kLight1);
    write_command(rdram, dl::kLight2, kLight2);
    write_command(rdram, dl::kLight3, kAmbientLight);
}

// Arguments: a0 matrix, a1 normalisation halfword address (zero skips it), a2 field of view in
// degrees, a3 aspect. Near, far and scale are stack words. After the usual perspective terms, with
// -1 at (2, 3), every element is multiplied by scale.
extern "C" void func_800351F0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0), norm = reg32(ctx, a1);
    const float fov = bits_to_float(reg32(ctx, a2)), aspect = bits_to_float(reg32(ctx, a3));
    const float near = stack_float(rdram, ctx, 0x10), far = stack_float(rdram, ctx, 0x14);
    const float scale = stack_float(rdram, ctx, 0x18);
    set_reg32(ctx, a0, m);
    call_function(rdram, ctx, kIdentityFn);
    // The half angle is turned into radians by the game's double, and the cotangent is cosine over
    // sine.
    const float half = static_cast<float>(static_cast<double>(fov) * vantor::mem_read_f64(rdram, kFloatDegToRad) * 0.5);
    const float c = call_float(rdram, ctx, kCosine, half);
    const float s = call_float(rdram, ctx, kSine, half);
    const float cot = c / s;
    set_element(rdram, m, 0, 0, cot / aspect);
    set_element(rdram, m, 1, 1, cot);
    set_element(rdram, m, 2, 2, (near + far) / (near - far));
    set_element(rdram, m, 2, 3, -1.0f);
    set_element(rdram, m, 3, 2, 2.0f * near * far / (near - far));
    set_element(rdram, m, 3, 3, 0.0f);
    for (uint32_t i = 0; i < 16; i++) {
        MEM_F32(m + 4 * i) = MEM_F32(m + 4 * i) * scale;
    }
    if (norm != 0) {
        const double sum = static_cast<double>(near + far);
        uint16_t stored = 0xFFFF;
        // If near + far is at or below the limit, the halfword becomes 0xFFFF. Otherwise it is the
        // numerator divided by near + far, kept to its low 16 bits, with 0 raised to 1.
        if (!(sum <= vantor::mem_read_f64(rdram, kFloatNormLimit))) {
            const double q = vantor::mem_read_f64(rdram, kFloatNormNumerator) / sum;
            const double two31 = vantor::mem_read_f64(rdram, kFloatTwoPow31);
            // A signed truncation cannot hold quotients of 2^31 or more. Those are truncated after
            // subtracting 2^31 and then get the top bit set.
            const uint32_t value = q >= two31 ? (static_cast<uint32_t>(trunc_w(q - two31)) | 0x80000000u)
                                              : static_cast<uint32_t>(trunc_w(q));
            stored = static_cast<uint16_t>(value);
            stored = stored == 0 ? 1 : stored;
        }
        MEM_HU(norm) = stored;
    }
}

// Arguments: a0 matrix, eye in a1-a3, then target and up as six stack floats. Forward l runs from
// eye to target; r = up × l and u = l × r. Columns are r, u, l, and the bottom row holds minus
// each column's dot product with the eye, so the eye maps to (0, 0, 0).
extern "C" void func_80033E60(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0);
    const Vec3 eye{bits_to_float(reg32(ctx, a1)), bits_to_float(reg32(ctx, a2)), bits_to_float(reg32(ctx, a3))};
    const Vec3 target{stack_float(rdram, ctx, 0x10), stack_float(rdram, ctx, 0x14), stack_float(rdram, ctx, 0x18)};
    const Vec3 up{stack_float(rdram, ctx, 0x1C), stack_float(rdram, ctx, 0x20), stack_float(rdram, ctx, 0x24)};
    identity(rdram, m);
    const Vec3 l = normalised(rdram, ctx, {target.x - eye.x, target.y - eye.y, target.z - eye.z},
                              vantor::mem_read_f64(rdram, kFloatLookForward));
    const double side = vantor::mem_read_f64(rdram, kFloatLookSide);
    const Vec3 r =
        normalised(rdram, ctx, {up.y * l.z - up.z * l.y, up.z * l.x - up.x * l.z, up.x * l.y - up.y * l.x}, side);
    const Vec3 u = normalised(rdram, ctx, {l.y * r.z - l.z * r.y, l.z * r.x - l.x * r.z, l.x * r.y - l.y * r.x}, side);
    const Vec3 columns[3] = {r, u, l};
    for (int column = 0; column < 3; column++) {
        const Vec3& v = columns[column];
        set_element(rdram, m, 0, column, v.x);
        set_element(rdram, m, 1, column, v.y);
        set_element(rdram, m, 2, column, v.z);
        set_element(rdram, m, 3, column, -(eye.x * v.x + eye.y * v.y + eye.z * v.z));
    }
    set_element(rdram, m, 0, 3, 0.0f);
    set_element(rdram, m, 1, 3, 0.0f);
    set_element(rdram, m, 2, 3, 0.0f);
    set_element(rdram, m, 3, 3, 1.0f);
}

// Converts the eye shape's 10-fraction-bit position to floats and copies the camera target.
// func_80013FF0 later reads the same six floats.
extern "C" void func_8001406C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t eye = MEM_WU(kEyeShape), cam = MEM_WU(kPlayerCamera);
    MEM_F32(kEyeX) = static_cast<float>(MEM_W(eye)) / 1024.0f;
    MEM_F32(kEyeY) = static_cast<float>(MEM_W(eye + 4)) / 1024.0f;
    MEM_F32(kEyeZ) = static_cast<float>(MEM_W(eye + 8)) / 1024.0f;
    MEM_F32(kTargetX) = MEM_F32(cam + camera::kTarget);
    MEM_F32(kTargetY) = MEM_F32(cam + camera::kTarget + 4);
    MEM_F32(kTargetZ) = MEM_F32(cam + camera::kTarget + 8);
    call_function(rdram, ctx, 0x800140FC); // the view volume
}

extern "C" void func_80013FF0(uint8_t* rdram, MipsContext* ctx) {
    const float dx = MEM_F32(kEyeX) - MEM_F32(kTargetX);
    const float dy = MEM_F32(kEyeY) - MEM_F32(kTargetY);
    const float dz = MEM_F32(kEyeZ) - MEM_F32(kTargetZ);
    // The result goes to f0 as (dx² + dy²) + dz², summed in that order.
    set_freg(ctx, 0, std::sqrt((dx * dx + dy * dy) + dz * dz));
}

// Takes y in f12 and x in f14 and returns radians in f0. Both zero gives 0.
extern "C" void func_80060CE0(uint8_t* rdram, MipsContext* ctx) {
    const float y = freg(ctx, 12), x = freg(ctx, 14);
    if (y == 0.0f && x == 0.0f) {
        set_freg(ctx, 0, 0.0f);
        return;
    }
    const float half_pi = bits_to_float(0x3FC90FDBu), pi = bits_to_float(0x40490FDBu);
    // The entry at (smaller ÷ larger) × 512; a NaN ratio takes the first entry and the index
    // never leaves the table.
    auto t = [&](float small, float large) {
        // The ratio is always smaller over larger, between 0 and 1, so indices span 0 to 512. At x
        // = y = 1 the first branch takes t(1, 1), index 512.
        const float r = (small / large) * 512.0f;
        int32_t i = r >= 0.0f ? trunc_w(r) : 0;
        i = i > 512 ? 512 : i;
        return MEM_F32(kArcTangentFloats + 4 * static_cast<uint32_t>(i));
    };
    float result;
    // Each branch picks an octant by comparing magnitudes. At x = -1, y = 0.5 the second branch
    // gives pi - t(0.5, 1), index 256.
    if (x >= 0.0f && y >= 0.0f) {
        result = x >= y ? t(y, x) : half_pi - t(x, y);
    } else if (y >= 0.0f) { // x < 0
        result = y < -x ? pi - t(y, -x) : half_pi + t(-x, y);
    } else if (x >= 0.0f) { // y < 0
        result = x < -y ? -half_pi + t(x, -y) : -t(-y, x);
    } else {
        result = y < x ? -half_pi - t(-x, -y) : -pi + t(-y, -x);
    }
    set_freg(ctx, 0, result);
}

// Arguments: a0 matrix, a1 angle in degrees, axis x and y in a2-a3, and z from the caller's stack
// word at 0x10. The axis is copied into this frame so the normaliser can be given three addresses.
extern "C" void func_80035930(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0);
    const float degrees = bits_to_float(reg32(ctx, a1));
    StackFrame frame(ctx, 0x28);
    const uint32_t axis = frame.base() + 0x18;
    MEM_WU(axis) = reg32(ctx, a2);
    MEM_WU(axis + 4) = reg32(ctx, a3);
    MEM_WU(axis + 8) = MEM_WU(frame.caller_sp() + 0x10);
    set_reg32(ctx, a0, axis);
    set_reg32(ctx, a1, axis + 4);
    set_reg32(ctx, a2, axis + 8);
    call_function(rdram, ctx, kNormaliseXyz);
    const float x = MEM_F32(axis), y = MEM_F32(axis + 4), z = MEM_F32(axis + 8);
    const float angle = degrees * MEM_F32(kRotationDegToRad);
    const float s = call_float(rdram, ctx, kSine, angle);
    const float c = call_float(rdram, ctx, kCosine, angle);
    const float t = 1.0f - c;
    identity(rdram, m);
    // Axis-angle rotation terms with t = 1 - cos. The off-diagonals are placed so that (0, 1) is
    // x·y·t + z·sin and (1, 0) is x·y·t - z·sin.
    set_element(rdram, m, 0, 0, (1.0f - x * x) * c + x * x);
    set_element(rdram, m, 1, 1, (1.0f - y * y) * c + y * y);
    set_element(rdram, m, 2, 2, (1.0f - z * z) * c + z * z);
    set_element(rdram, m, 0, 1, x * y * t + z * s);
    set_element(rdram, m, 1, 0, x * y * t - z * s);
    set_element(rdram, m, 0, 2, x * z * t - y * s);
    set_element(rdram, m, 2, 0, x * z * t + y * s);
    set_element(rdram, m, 1, 2, y * z * t + x * s);
    set_element(rdram, m, 2, 1, y * z * t - x * s);
}
