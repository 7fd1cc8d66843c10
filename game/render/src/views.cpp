// Views, viewports and the camera: the viewport and scissor of the current view, the
// camera's rotation matrices and view volume, its five planes, and the fixed 3D view of
// menu and story screens.
#include <game/render/functions.h>
#include <game/world/functions.h>

#include <algorithm>

#include <vantor/display_list_patches.h>

using namespace game;
using namespace game::render;
using namespace mips_reg;

namespace {

// Each command word below is paired by write_command with a second word, which is an address or a
// value. Scissor words are built by scissor_w0 and scissor_w1 instead of being fixed here.
constexpr uint32_t kMoveViewport = 0xDC080008;
constexpr uint32_t kScissor = 0xED000000;
constexpr uint32_t kPipeSync = 0xE7000000;
constexpr uint32_t kLoadModelView = 0xDA380003;
constexpr uint32_t kMultiplyModelView = 0xDA380001;
constexpr uint32_t kLoadProjection = 0xDA380007;
constexpr uint32_t kMultiplyProjection = 0xDA380005;
constexpr uint32_t kMoveLookAtX = 0xDC08000A;
constexpr uint32_t kMoveLookAtY = 0xDC08030A;
constexpr uint32_t kMovePerspNorm = 0xDB0E0000;
constexpr uint32_t kMoveLightCount = 0xDB020000;
constexpr uint32_t kMoveLight1 = 0xDC08060A;
constexpr uint32_t kMoveLight2 = 0xDC08090A;
constexpr uint32_t kMoveAmbient = 0xDC080C0A;

constexpr float kHalfAngleWide = 48.0f, kHalfAngleNarrow = 39.0f, kHalfAngleVertical = 32.0f;
constexpr uint32_t kFixedFar = 0x8000;

// Each coordinate is scaled by 4 and kept to 12 bits. Left goes in bits 12–23 and top in bits
// 0–11, under the opcode. For example, left 160 and top 0 give 160*4 = 0x280, shifted to 0x280000.
// Values of 1024 or more, or below zero, wrap within the 12 bits.
uint32_t scissor_w0(int32_t left, int32_t top) {
    return kScissor | (((static_cast<uint32_t>(left) * 4) & 0xFFF) << 12) | ((static_cast<uint32_t>(top) * 4) & 0xFFF);
}
// Packs right and bottom the same way as scissor_w0, but with no opcode, to form the command's
// second word.
uint32_t scissor_w1(int32_t right, int32_t bottom) {
    return (((static_cast<uint32_t>(right) * 4) & 0xFFF) << 12) | ((static_cast<uint32_t>(bottom) * 4) & 0xFFF);
}

// A single float goes in through float register 12 and comes back in float register 0. The sine
// and cosine calls in tangent rely on this.
float call_float(uint8_t* rdram, MipsContext* ctx, uint32_t addr, float x) {
    set_freg(ctx, 12, x);
    call_function(rdram, ctx, addr);
    return freg(ctx, 0);
}

// Multiplies in double precision by the stored degrees-per-radian constant, then narrows the
// result to float.
float degrees_per_radian_times(uint8_t* rdram, float radians) {
    return static_cast<float>(static_cast<double>(radians) * vantor::mem_read_f64(rdram, kDegreesPerRadian));
}

// tan of a half-angle in degrees, as sine over cosine of the angle in radians.
float tangent(uint8_t* rdram, MipsContext* ctx, float degrees) {
    // Divides by the same constant that degrees_per_radian_times multiplies by. The half-angles
    // passed here (48, 39 and 32) keep the cosine positive.
    const float radians =
        static_cast<float>(static_cast<double>(degrees) / vantor::mem_read_f64(rdram, kDegreesPerRadian));
    const float s = call_float(rdram, ctx, kSine, radians);
    const float c = call_float(rdram, ctx, kCosine, radians);
    return s / c;
}

// Rotation about a unit axis, built by the game's rotation builder in `matrix`.
void rotation(uint8_t* rdram, MipsContext* ctx, uint32_t matrix, float degrees, float ax, float ay, float az,
              uint32_t outgoing) {
    // The matrix address, the angle and the axis x and y go in a0–a3 as bit patterns. The axis z
    // is the fifth argument and goes in the caller's outgoing slot at 0x10. So `outgoing` must be
    // the base of the active frame.
    set_reg32(ctx, a0, matrix);
    set_reg32(ctx, a1, float_to_bits(degrees));
    set_reg32(ctx, a2, float_to_bits(ax));
    set_reg32(ctx, a3, float_to_bits(ay));
    MEM_F32(outgoing + 0x10) = az;
    call_function(rdram, ctx, kRotation);
}

// Frame of func_800140FC: outgoing arguments, then the matrices R1, R2 and M.
constexpr uint32_t kCameraFrame = 0xD8;
// Each matrix is 64 bytes and they sit after 0x18 bytes of outgoing arguments. 0x18+0x40 = 0x58,
// 0x58+0x40 = 0x98, and 0x98+0x40 = 0xD8, which is exactly kCameraFrame.
constexpr uint32_t kR1 = 0x18, kR2 = 0x58, kM = 0x98;

// Turns a segment address into the offset that the matrix-load commands take. For example,
// 0x80123400 becomes 0x00123400.
uint32_t physical(uint32_t addr) {
    return addr - 0x80000000u;
}

} // namespace

// Chooses table entry 0 for a single view, 1 for view 0 of a split screen, and 2 for the other
// view. Both tables use 16-byte entries at the same index.
extern "C" void func_80010C70(uint8_t* rdram, MipsContext*) {
    const int32_t width = MEM_W(kScreenWidth), height = MEM_W(kScreenHeight);
    const bool split = MEM_W(kViewCount) == 2;
    const int32_t view = MEM_W(kCurrentView);
    const uint32_t layout = split ? (view == 0 ? 1 : 2) : 0;
    const uint32_t viewport = kViewports + 16 * layout;
    const uint32_t fractions = kViewFractions + 16 * layout;

    // The viewport record holds quarter units. Integer division by 4 truncates before the
    // conversion to float, so 640 becomes 160.0. func_80018870 reads these floats to map points to
    // the screen.
    MEM_F32(kHalfWidth) = static_cast<float>(MEM_H(viewport + 0) / 4);
    MEM_F32(kHalfHeight) = static_cast<float>(MEM_H(viewport + 2) / 4);
    MEM_F32(kViewportCentreX) = static_cast<float>(MEM_H(viewport + 8) / 4);
    MEM_F32(kViewportCentreY) = static_cast<float>(MEM_H(viewport + 10) / 4);

    // Multiplies the stored fractions by the screen size and truncates. The result is clamped to
    // [0, size]; max(size, 0) keeps std::clamp's lower bound no greater than its upper bound.
    const int32_t cx = trunc_w(MEM_F32(fractions + 0) * static_cast<float>(width));
    const int32_t cy = trunc_w(MEM_F32(fractions + 4) * static_cast<float>(height));
    MEM_W(kViewCentreX) = std::clamp(cx, 0, std::max(width, 0));
    MEM_W(kViewCentreY) = std::clamp(cy, 0, std::max(height, 0));

    // A split screen divides the width at width/2. With width 320, view 0 gets 0..160 and view 1
    // gets 160..320. func_80018ADC clips opening rectangles to these bounds.
    int32_t left = 0, right = width;
    if (split) {
        left = view == 0 ? 0 : width / 2;
        right = view == 0 ? width / 2 : width;
    }
    MEM_W(kViewLeft) = left;
    MEM_W(kViewTop) = 0;
    MEM_W(kViewRight) = right;
    MEM_W(kViewBottom) = height;

    // Sends the viewport first, then a scissor with the same rectangle, so drawing stays inside
    // this view.
    write_command(rdram, kMoveViewport, viewport);
    write_command(rdram, scissor_w0(left, 0), scissor_w1(right, height));
}

extern "C" void func_800140FC(uint8_t* rdram, MipsContext* ctx) {
    StackFrame frame(ctx, kCameraFrame);
    const uint32_t r1 = frame.base() + kR1, r2 = frame.base() + kR2, m = frame.base() + kM;

    // The far distance is doubled in 32 bits and then read as signed. 0x8000 gives d = 65536.0. w
    // and h are the half-extents of the far face at depth d, and w is also widened by the aspect
    // factor.
    const float d = static_cast<float>(static_cast<int32_t>(2u * MEM_WU(kFarDistance)));
    const float horizontal = MEM_W(kWidescreen) != 0 ? kHalfAngleWide : kHalfAngleNarrow;
    const float w = tangent(rdram, ctx, horizontal) * d * vantor::aspect_expand_factor();
    const float h = tangent(rdram, ctx, kHalfAngleVertical) * d;

    const float eye_x = MEM_F32(kEyeX), eye_y = MEM_F32(kEyeY), eye_z = MEM_F32(kEyeZ);
    // The eye–target distance comes back in float register 0. The z difference divided by that
    // distance goes to func_800098B8, and its result, turned into degrees, is used as the pitch.
    call_function(rdram, ctx, kEyeTargetDistance);
    const float distance = freg(ctx, 0);
    set_freg(ctx, 12, (eye_z - MEM_F32(kTargetZ)) / distance);
    func_800098B8(rdram, ctx);
    const float pitch = degrees_per_radian_times(rdram, freg(ctx, 0));
    // Calls the arc tangent with the y difference in register 12 and the x difference in register
    // 14; the result in degrees is the yaw.
    set_freg(ctx, 12, eye_y - MEM_F32(kTargetY));
    set_freg(ctx, 14, eye_x - MEM_F32(kTargetX));
    call_function(rdram, ctx, kArcTangent);
    const float yaw = degrees_per_radian_times(rdram, freg(ctx, 0));

    // R1 turns about z by 180−yaw and R2 about x by pitch−180. The product routine then gets R2,
    // R1 and the output M in a0–a2.
    rotation(rdram, ctx, r1, 180.0f - yaw, 0.0f, 0.0f, 1.0f, frame.base());
    rotation(rdram, ctx, r2, pitch - 180.0f, 1.0f, 0.0f, 0.0f, frame.base());
    set_reg32(ctx, a0, r2);
    set_reg32(ctx, a1, r1);
    set_reg32(ctx, a2, m);
    call_function(rdram, ctx, kMatrixProduct);

    // Each view has 128 bytes, which hold two 64-byte matrices, one per frame slot. View 1 in slot
    // 1 gives offset 192. M is copied there as floats, and converted to fixed point at the same
    // offset in kCameraFixed.
    const uint32_t slot = 128 * MEM_WU(kCurrentView) + 64 * MEM_WU(kFrameSlot);
    for (uint32_t i = 0; i < 64; i += 4) {
        MEM_WU(kCameraMatrices + slot + i) = MEM_WU(m + i);
    }
    set_reg32(ctx, a0, m);
    set_reg32(ctx, a1, kCameraFixed + slot);
    call_function(rdram, ctx, kFloatToFixed);

    // Reads M as 16 row-major floats.
    auto element = [&](int row, int column) { return MEM_F32(m + 4 * static_cast<uint32_t>(row * 4 + column)); };
    // The view volume is five points of 12 bytes: the eye, then the four far corners. Corner p
    // lands at 12*(p+1). Each corner is multiplied as a row vector by M's upper 3×3 and then
    // offset by the eye.
    const float corners[4][3] = {{-w, -h, d}, {w, -h, d}, {-w, h, d}, {w, h, d}};
    MEM_F32(kViewVolume + 0) = eye_x;
    MEM_F32(kViewVolume + 4) = eye_y;
    MEM_F32(kViewVolume + 8) = eye_z;
    const float eye[3] = {eye_x, eye_y, eye_z};
    for (uint32_t p = 0; p < 4; p++) {
        const float x = corners[p][0], y = corners[p][1], z = corners[p][2];
        for (int c = 0; c < 3; c++) {
            const float rotated = x * element(0, c) + y * element(1, c) + z * element(2, c);
            MEM_F32(kViewVolume + 12 * (p + 1) + 4 * static_cast<uint32_t>(c)) = rotated + eye[c];
        }
    }
}

extern "C" void func_80014A14(uint8_t* rdram, MipsContext* ctx) {
    // Index 0 is the eye and 1–4 are the far corners. The first four triangles each pair the eye
    // with two corners; the last uses three far corners.
    static constexpr uint32_t kCorners[5][3] = {{0, 1, 2}, {0, 3, 1}, {0, 4, 3}, {0, 2, 4}, {1, 3, 2}};
    // The 36-byte triangle buffer at base+0x18 holds three points in the layout func_8000A118
    // reads. Each plane it writes takes 16 bytes at kViewPlanes.
    StackFrame frame(ctx, 0x40);
    const uint32_t triangle = frame.base() + 0x18;
    for (uint32_t i = 0; i < 5; i++) {
        for (uint32_t k = 0; k < 3; k++) {
            for (uint32_t c = 0; c < 3; c++) {
                MEM_WU(triangle + 12 * k + 4 * c) = MEM_WU(kViewVolume + 12 * kCorners[i][k] + 4 * c);
            }
        }
        set_reg32(ctx, a0, triangle);
        set_reg32(ctx, a1, kViewPlanes + 16 * i);
        func_8000A118(rdram, ctx);
    }
}

extern "C" void func_80003930(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = MEM_WU(kMatrixBlock);
    StackFrame frame(ctx, 0x28);
    const uint32_t out = frame.base();

    // The first four arguments go in a0–a3. The fifth to seventh go in the outgoing slots at 0x10,
    // 0x14 and 0x18. The far value here is read from kFarDistance, so func_80003B98 sets it before
    // calling.
    set_reg32(ctx, a0, block + kBlockProjection);
    set_reg32(ctx, a1, kPerspectiveNorm);
    set_reg32(ctx, a2, float_to_bits(63.0f));
    set_reg32(ctx, a3, float_to_bits(1.3333334f));
    MEM_F32(out + 0x10) = 50.0f;
    MEM_F32(out + 0x14) = static_cast<float>(MEM_W(kFarDistance));
    MEM_F32(out + 0x18) = 1.0f;
    call_function(rdram, ctx, kPerspective);

    // The fixed eye and target are stored in 1/1024 units and are halved here. For example, 2048
    // becomes 1.0. The look-at call takes the eye, the target, and then 0, 0, 1 as its last three
    // arguments.
    auto halved = [&](uint32_t addr) { return static_cast<float>(MEM_W(addr)) / 1024.0f / 2.0f; };
    set_reg32(ctx, a0, block + kBlockLookAt);
    set_reg32(ctx, a1, float_to_bits(halved(kFixedEye)));
    set_reg32(ctx, a2, float_to_bits(halved(kFixedEye + 4)));
    set_reg32(ctx, a3, float_to_bits(halved(kFixedEye + 8)));
    MEM_F32(out + 0x10) = halved(kFixedTarget);
    MEM_F32(out + 0x14) = halved(kFixedTarget + 4);
    MEM_F32(out + 0x18) = halved(kFixedTarget + 8);
    MEM_F32(out + 0x1C) = 0.0f;
    MEM_F32(out + 0x20) = 0.0f;
    MEM_F32(out + 0x24) = 1.0f;
    call_function(rdram, ctx, kLookAt);

    // The persp-norm halfword is read only after the perspective call above has filled it. The
    // projection is loaded first and then multiplied by the look-at matrix.
    write_command(rdram, kMoveLookAtX, block + kBlockLookAtX);
    write_command(rdram, kMoveLookAtY, block + kBlockLookAtY);
    write_command(rdram, kLoadProjection, physical(block + kBlockProjection));
    write_command(rdram, kMultiplyProjection, physical(block + kBlockLookAt));
    write_command(rdram, kMovePerspNorm, MEM_HU(kPerspectiveNorm));
    write_command(rdram, kMoveLightCount, 0x30);
    write_command(rdram, kMoveLight1, kLight1);
    write_command(rdram, kMoveLight2, kLight2);
    write_command(rdram, kMoveAmbient, kAmbientLight);
}

extern "C" void func_80003B98(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = MEM_WU(kMatrixBlock);
    // Builds a zero translation and a 0.5 scale, and loads them as the model view. Setting the far
    // distance to 0x8000 here makes both func_80003930 and func_800140FC use that value.
    write_command(rdram, kPipeSync, 0);

    set_reg32(ctx, a0, block + kBlockTranslation);
    set_reg32(ctx, a1, float_to_bits(0.0f));
    set_reg32(ctx, a2, float_to_bits(0.0f));
    set_reg32(ctx, a3, float_to_bits(0.0f));
    call_function(rdram, ctx, kTranslation);
    set_reg32(ctx, a0, block + kBlockScale);
    set_reg32(ctx, a1, float_to_bits(0.5f));
    set_reg32(ctx, a2, float_to_bits(0.5f));
    set_reg32(ctx, a3, float_to_bits(0.5f));
    call_function(rdram, ctx, kScaling);
    MEM_WU(kFarDistance) = kFixedFar;

    write_command(rdram, kLoadModelView, physical(block + kBlockTranslation));
    write_command(rdram, kMultiplyModelView, physical(block + kBlockScale));
    func_80023E68(rdram, ctx);

    // The scissor is inset by the margins on every side. For example, with width 320 and mx 16, it
    // runs from 16 to 304.
    const int32_t mx = MEM_W(kMarginX), my = MEM_W(kMarginY);
    write_command(rdram, kMoveViewport, kViewports);
    write_command(rdram, scissor_w0(mx, my), scissor_w1(MEM_W(kScreenWidth) - mx, MEM_W(kScreenHeight) - my));

    func_80003930(rdram, ctx);

    // View count is set to 1 and current view to 0 before func_80010C70, so that function chooses
    // layout 0 and the full-width rectangle.
    MEM_WU(kCurrentRegionRecord) = MEM_WU(MEM_WU(kViewerObject) + 0x14);
    MEM_W(kCurrentView) = 0;
    MEM_W(kViewCount) = 1;

    func_80010C70(rdram, ctx);
    func_80023E68(rdram, ctx);
    func_80024480(rdram, ctx);

    // The camera takes the full eye and target values, while the projection above took halves.
    // func_800140FC must run before func_80014A14, because the planes are built from the view
    // volume it writes.
    auto whole = [&](uint32_t addr) { return static_cast<float>(MEM_W(addr)) / 1024.0f; };
    MEM_F32(kEyeX) = whole(kFixedEye);
    MEM_F32(kEyeY) = whole(kFixedEye + 4);
    MEM_F32(kEyeZ) = whole(kFixedEye + 8);
    MEM_F32(kTargetX) = whole(kFixedTarget);
    MEM_F32(kTargetY) = whole(kFixedTarget + 4);
    MEM_F32(kTargetZ) = whole(kFixedTarget + 8);
    func_800140FC(rdram, ctx);
    func_80014A14(rdram, ctx);
}
