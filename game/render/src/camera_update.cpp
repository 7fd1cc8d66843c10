// The camera of each player, once per frame: the eye's region, the still test with the
// distance-factor easing, the camera modes (follow with turn lag, first person, fixed eye
// with its fallback, eased eye and target, follow with heading catch-up), the player's
// opacity in its own view and the vertical shake; the angle difference of two 12-bit
// angles.
#include <game/render/functions.h>
#include <game/render/scene.h>
#include <game/world/functions.h>
#include <game/world/sight.h>

#include <algorithm>
#include <bit>
#include <cstdlib>

using namespace game;
using namespace game::render;
using namespace game::render::camera;
using namespace mips_reg;

namespace {

// Runs the current player's camera once per frame through func_8000FCC8. That function finds the
// eye's region, runs the still test and the distance-factor easing, dispatches on the camera's
// mode byte, then sets the player's opacity and applies the shake. Positions are fixed-point
// words, 1024 per unit, while goals, targets and headings are floats in units and degrees; angles
// compared here are 12-bit, 4096 to a turn. func_8000FCC8 sets the current view record and
// kCameraPlayerShape first because the later steps and follow_camera read those globals. Modes 0
// and 5, and mode 3 when its test fails, end in the follow camera; modes 2, 3 and 4 otherwise ease
// the eye with their own springs.
constexpr uint32_t kObjShape = 0x14, kObjCamera = 0x20, kObjInstance = 0x2C;
constexpr uint32_t kInstHeading = 0x04;
constexpr uint32_t kShapeCentre = 0x24, kShapeRegion = 0x4E, kShapeVelocity = 0x18, kShapeWord28 = 0x28;

// View record fields.
constexpr uint32_t kRecDistance = 0x00, kRecFactor = 0x0C, kRecFactorGoal = 0x10;
constexpr uint32_t kRecStill = 0x18, kRecStillFrames = 0x1C, kRecLastPosition = 0x20, kRecLastHeading = 0x2C;

double d64(uint8_t* rdram, uint32_t addr) {
    return std::bit_cast<double>(MEM_D(addr));
}

float call_unary(uint8_t* rdram, MipsContext* ctx, uint32_t addr, float x) {
    set_freg(ctx, 12, x);
    call_function(rdram, ctx, addr);
    return freg(ctx, 0);
}

// Returns the signed shortest turn from `from` to `to`, in [-2048, 2048]. For example from 4000 to
// 100 gives 100-4000+4096 = 196, and from 100 to 4000 gives -196.
int32_t angle_difference(int32_t from, int32_t to) {
    const int32_t a = from & 0xFFF, b = to & 0xFFF;
    if (b >= a) {
        return b - a <= 2048 ? b - a : b - a - 4096;
    }
    return a - b > 2048 ? b - a + 4096 : b - a;
}

// The camera heading (degrees) in angle units.
int32_t heading_units(float degrees) {
    // 90 degrees gives 1024. Values beyond one turn are not wrapped here; callers mask with 0xFFF
    // or rely on the mask inside angle_difference.
    return trunc_w(degrees * 4096.0f / 360.0f);
}

bool holds_camera(uint8_t* rdram, uint32_t cam) {
    return (MEM_WU(cam + kAction) & kActionHoldsCamera) != 0;
}

void follow(uint8_t* rdram, MipsContext* ctx, uint32_t player_shape, uint32_t eye_shape, uint32_t cam) {
    set_reg32(ctx, a0, player_shape);
    set_reg32(ctx, a1, eye_shape);
    set_reg32(ctx, a2, cam);
    call_function(rdram, ctx, kFollowCameraFn);
}

int32_t div_trunc(int32_t n, int32_t d) {
    return static_cast<int32_t>(div_s32(n, d).quotient);
}

// Mode 5 follows with catch-up. Past ±256 units (22.5 degrees) between camera and object heading,
// it sets the turn flag that follow_camera reads. Only the in-band case clears the flags.
void mode5(uint8_t* rdram, MipsContext* ctx, uint32_t player_shape, uint32_t eye_shape, uint32_t cam, uint32_t inst) {
    const int32_t hc = heading_units(MEM_F32(cam + kHeading)) & 0xFFF;
    const int32_t ho = MEM_HU(inst + kInstHeading) & 0xFFF;
    const int32_t d = angle_difference(hc, ho);
    if (d < -256) {
        MEM_BU(cam + kTurnMinus) = 1;
    } else if (d > 256) {
        MEM_BU(cam + kTurnPlus) = 1;
    } else {
        MEM_BU(cam + kTurnPlus) = 0;
        MEM_BU(cam + kTurnMinus) = 0;
    }
    // Turn speed is |d|/256: d = -512 gives 2.0, so larger gaps turn faster.
    MEM_F32(kTurnSpeed) = static_cast<float>(d) * (d < 0 ? -0.00390625f : 0.00390625f);
    follow(rdram, ctx, player_shape, eye_shape, cam);
}

} // namespace

// Register wrapper around angle_difference: angles in a0 and a1, result in v0.
extern "C" void func_8005D490(uint8_t*, MipsContext* ctx) {
    set_reg32(ctx, v0, static_cast<uint32_t>(angle_difference(reg32s(ctx, a0), reg32s(ctx, a1))));
}

// Clears the blocked flag that the follow search may set again this frame, then resolves the eye,
// player, instance and camera from the global objects.
extern "C" void func_8000FCC8(uint8_t* rdram, MipsContext* ctx) {
    MEM_BU(kCameraBlocked) = 0;
    const uint32_t eye = MEM_WU(kEyeObject), eye_shape = MEM_WU(eye + kObjShape);
    const uint32_t player = MEM_WU(kPlayerObject), player_shape = MEM_WU(player + kObjShape);
    const uint32_t inst = MEM_WU(player + kObjInstance), cam = MEM_WU(player + kObjCamera);
    const uint32_t p = MEM_WU(kCurrentView);
    MEM_WU(kCurrentViewRecord) = kViewRecords + kViewRecordSize * p;
    MEM_WU(kCameraPlayerShape) = player_shape;

    set_freg(ctx, 12, static_cast<float>(MEM_W(eye_shape)) / 1024.0f);
    set_freg(ctx, 14, static_cast<float>(MEM_W(eye_shape + 4)) / 1024.0f);
    // The third coordinate is passed in a2 as the float's bit pattern.
    set_reg32(ctx, a2, float_to_bits(static_cast<float>(MEM_W(eye_shape + 8)) / 1024.0f));
    call_function(rdram, ctx, kRegionOfPoint);
    const int32_t region = reg32s(ctx, v0);
    // follow_camera's region_record reads this stored region.
    MEM_H(eye_shape + kShapeRegion) = static_cast<int16_t>(region);

    set_reg32(ctx, a0, inst);
    // The still test runs before the region check, so it updates even on frames whose region is
    // absent.
    func_8000FA94(rdram, ctx);

    const uint32_t record = MEM_WU(game::world::kRegions) + game::world::kRegionSize * static_cast<uint32_t>(region);
    // An absent region skips the mode, opacity and shake steps, so the eye stays where it was this
    // frame.
    if (MEM_BU(record + game::world::region::kPresent) == 0) {
        return;
    }
    // Turn lag is cleared every frame; among these modes only func_8000EF3C sets it again before
    // the follow camera reads it.
    MEM_F32(kTurnLag) = 0.0f;
    // Mode 1 and unknown modes update no eye.
    switch (MEM_BU(cam + kMode)) {
    case 0:
        MEM_BU(kCameraBusy) = 0;
        set_reg32(ctx, a0, player_shape);
        set_reg32(ctx, a1, eye_shape);
        set_reg32(ctx, a2, cam);
        set_reg32(ctx, a3, inst);
        func_8000EF3C(rdram, ctx);
        break;
    case 2:
        set_reg32(ctx, a0, player_shape);
        set_reg32(ctx, a1, eye_shape);
        set_reg32(ctx, a2, cam);
        func_8000F3D8(rdram, ctx);
        break;
    case 3:
        set_reg32(ctx, a0, player_shape);
        set_reg32(ctx, a1, eye_shape);
        set_reg32(ctx, a2, cam);
        func_8000F8DC(rdram, ctx);
        break;
    case 4:
        set_reg32(ctx, a0, eye_shape);
        set_reg32(ctx, a1, cam);
        func_8000F68C(rdram, ctx);
        break;
    case 5:
        mode5(rdram, ctx, player_shape, eye_shape, cam, inst);
        break;
    default:
        break;
    }
    // Opacity and then shake run after the mode step, so the shake offsets the target that the
    // mode has just eased.
    func_8000F23C(rdram, ctx);
    set_reg32(ctx, a0, cam);
    func_8000D92C(rdram, ctx);
}

extern "C" void func_8000FA94(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t inst = reg32(ctx, a0);
    const uint32_t cam = MEM_WU(kPlayerCamera);
    // In first person the still state, last position and factor are frozen.
    if (MEM_BU(cam + kMode) == 2) {
        return;
    }
    const uint32_t k = MEM_WU(kCurrentViewRecord), shape = MEM_WU(kPlayerShape);
    const int32_t heading = MEM_H(inst + kInstHeading);
    // Still means the heading moved at most 5 units and each coordinate at most 20480 (20 units)
    // since the previous frame.
    bool still = std::llabs(int64_t{MEM_W(k + kRecLastHeading)} - heading) <= 5;
    for (uint32_t i = 0; i < 3; i++) {
        if (std::llabs(int64_t{MEM_W(shape + 4 * i)} - MEM_W(k + kRecLastPosition + 4 * i)) > 20480) still = false;
    }
    if (still) {
        MEM_W(k + kRecStill) = 1;
        MEM_W(k + kRecStillFrames) = MEM_W(k + kRecStillFrames) + 1;
    } else {
        MEM_W(k + kRecStill) = 0;
        MEM_W(k + kRecStillFrames) = 0;
    }
    // Holding the camera restarts the still-frame count but leaves the still flag as computed.
    if (holds_camera(rdram, cam)) {
        MEM_W(k + kRecStillFrames) = 0;
    }
    // The position and heading are saved for the next frame's comparison.
    for (uint32_t i = 0; i < 3; i++) MEM_W(k + kRecLastPosition + 4 * i) = MEM_W(shape + 4 * i);
    MEM_W(k + kRecLastHeading) = heading;

    // A goal at or under the lowest value is replaced by a fixed goal; a goal above 1 is capped.
    // The regrowth in follow_camera relies on this cap.
    if (static_cast<double>(MEM_F32(k + kRecFactorGoal)) <= d64(rdram, kLowestFactorGoal)) {
        MEM_F32(k + kRecFactorGoal) = std::bit_cast<float>(0x3E4CCCCDu);
    }
    if (MEM_F32(k + kRecFactorGoal) > 1.0f) {
        MEM_F32(k + kRecFactorGoal) = 1.0f;
    }
    // The factor steps toward its goal and is clamped at it, so it never overshoots; up and down
    // use separate step sizes.
    if (MEM_F32(k + kRecFactor) < MEM_F32(k + kRecFactorGoal)) {
        const float up = static_cast<float>(static_cast<double>(MEM_F32(k + kRecFactor)) + d64(rdram, kFactorStepUp));
        MEM_F32(k + kRecFactor) = std::min(up, MEM_F32(k + kRecFactorGoal));
    }
    if (MEM_F32(k + kRecFactor) > MEM_F32(k + kRecFactorGoal)) {
        const float down =
            static_cast<float>(static_cast<double>(MEM_F32(k + kRecFactor)) - d64(rdram, kFactorStepDown));
        MEM_F32(k + kRecFactor) = std::max(down, MEM_F32(k + kRecFactorGoal));
    }
}

// Mode 0 follows with turn lag. It restores turn speed 5 and, unless the camera is held, adds a
// lag that grows with the heading gap and with the word at shape+0x28.
extern "C" void func_8000EF3C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t player_shape = reg32(ctx, a0), eye_shape = reg32(ctx, a1), cam = reg32(ctx, a2);
    const uint32_t inst = reg32(ctx, a3);
    MEM_F32(kTurnSpeed) = 5.0f;
    if (!holds_camera(rdram, cam)) {
        const int32_t hc = heading_units(MEM_F32(cam + kHeading)) & 0xFFF;
        const int32_t ho = MEM_HU(inst + kInstHeading) & 0xFFF;
        const int32_t d = angle_difference(hc, ho);
        int32_t s = 0;
        // Lag applies only for gaps of 257 to 1791 units in either direction.
        if (d >= -1791 && d <= -257) s = -1;
        if (d >= 257 && d <= 1791) s = 1;
        if (s != 0) {
            const int32_t a = std::abs(d);
            // Example: |d| = 896 gives l = 4*768/3 = 1024, the peak of t; |d| = 257 gives l = 172.
            // With the shape word 17, m = 16 and q = 256*1024/9216 = 28, truncated.
            const int32_t l = div_trunc(4 * (a - 128), 3);
            const int32_t t = l <= 1024 ? l : 2048 - l;
            const int32_t g = MEM_W(player_shape + kShapeWord28);
            // The shape word is reduced by one and limited to 0..16; values under 2 give no lag.
            const int32_t m = std::min(g >= 2 ? g - 1 : 0, 16);
            const int32_t q = div_trunc(m * m * t, 9216);
            MEM_F32(kTurnLag) = static_cast<float>(s * (static_cast<double>(q) / d64(rdram, kTurnLagDivisor)));
        }
    }
    follow(rdram, ctx, player_shape, eye_shape, cam);
}

// Mode 2 is first person. The eye goal is the player's position raised by its centre plus 50, and
// look inputs turn yaw and pitch by a twelfth of their value per frame.
extern "C" void func_8000F3D8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t player_shape = reg32(ctx, a0), eye_shape = reg32(ctx, a1), cam = reg32(ctx, a2);
    const uint32_t p = MEM_WU(kCurrentView);
    // The player object is the first or second by the current view, and the look inputs use a
    // 24-byte stride per view.
    const uint32_t player = MEM_WU(p == 0 ? kPlayerObjects[0] : kPlayerObjects[1]);
    const uint32_t inst = MEM_WU(player + kObjInstance);
    const int32_t centre = MEM_H(MEM_WU(kPlayerShape) + kShapeCentre);
    MEM_F32(cam + kEyeGoal) = static_cast<float>(div_trunc(MEM_W(player_shape), 1024));
    MEM_F32(cam + kEyeGoal + 4) = static_cast<float>(div_trunc(MEM_W(player_shape + 4), 1024));
    MEM_F32(cam + kEyeGoal + 8) = static_cast<float>(div_trunc(MEM_W(player_shape + 8), 1024) + centre + 50);

    float yaw = MEM_F32(cam + kYaw) + static_cast<float>(div_trunc(MEM_H(kLookInputs + 24 * p), 12));
    MEM_F32(cam + kYaw) = yaw;
    // Yaw is written back as the object's 12-bit heading, so the player turns with the view.
    MEM_HU(inst + kInstHeading) = static_cast<uint16_t>(trunc_w(4096.0f * yaw / 360.0f));
    float pitch = MEM_F32(cam + kPitch) + static_cast<float>(div_trunc(MEM_H(kLookInputs + 2 + 24 * p), 12));
    // Pitch is kept within 5 to 175 degrees.
    if (pitch < 5.0f) pitch = 5.0f;
    if (pitch > 175.0f) pitch = 175.0f;
    MEM_F32(cam + kPitch) = pitch;

    const double per_radian = d64(rdram, kDegreesPerRadianFirstPerson);
    const float yaw_r = static_cast<float>(static_cast<double>(yaw) / per_radian);
    const float pitch_r = static_cast<float>(static_cast<double>(pitch) / per_radian);
    const float sy = call_unary(rdram, ctx, kSine, yaw_r), cy = call_unary(rdram, ctx, kCosine, yaw_r);
    const float sp = call_unary(rdram, ctx, kSine, pitch_r), cp = call_unary(rdram, ctx, kCosine, pitch_r);
    // The look goal is 800 units from the eye goal in the yaw and pitch direction; at pitch 90 the
    // z offset is zero.
    MEM_F32(cam + kLookGoal) = MEM_F32(cam + kEyeGoal) + -800.0f * sy * sp;
    MEM_F32(cam + kLookGoal + 4) = MEM_F32(cam + kEyeGoal + 4) + -800.0f * cy * sp;
    MEM_F32(cam + kLookGoal + 8) = MEM_F32(cam + kEyeGoal + 8) + 800.0f * cp;

    set_reg32(ctx, a0, eye_shape);
    set_reg32(ctx, a1, cam);
    func_8000F0D8(rdram, ctx);
}

// Eye spring and target easing for first person. The eye moves in fixed-point units against the
// goal in units, hence the factor of 1024.
extern "C" void func_8000F0D8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t eye = reg32(ctx, a0), cam = reg32(ctx, a1);
    const double damping = d64(rdram, kEyeSpringDamping);
    for (uint32_t i = 0; i < 3; i++) {
        // The velocity gains an eighth of the offset, is damped, then is subtracted. From eye
        // 10240 with goal 0 and velocity 0 it becomes 1280 before damping, and the eye moves back
        // toward 0.
        const float d = static_cast<float>(MEM_W(eye + 4 * i)) - 1024.0f * MEM_F32(cam + kEyeGoal + 4 * i);
        const uint32_t v = eye + kShapeVelocity + 4 * i;
        MEM_W(v) = trunc_w(static_cast<float>(MEM_W(v)) + d * 0.125f);
    }
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t v = eye + kShapeVelocity + 4 * i;
        MEM_W(v) = trunc_w(static_cast<double>(MEM_W(v)) * damping);
    }
    for (uint32_t i = 0; i < 3; i++) {
        // The subtraction is done on unsigned words, so overflow wraps instead of being undefined.
        MEM_W(eye + 4 * i) = static_cast<int32_t>(MEM_WU(eye + 4 * i) - MEM_WU(eye + kShapeVelocity + 4 * i));
    }
    for (uint32_t i = 0; i < 3; i++) {
        const float t = MEM_F32(cam + kTarget + 4 * i);
        // The target closes an eighth of its gap to the look goal each frame.
        MEM_F32(cam + kTarget + 4 * i) = t + (MEM_F32(cam + kLookGoal + 4 * i) - t) / 8.0f;
    }
}

// Mode 3 is a fixed eye. A pending eye queued by func_8001006C is tested from the current eye
// first; if the test returns nonzero, this frame runs the follow camera and the pending eye is
// kept, so the test repeats next frame.
extern "C" void func_8000F8DC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t player_shape = reg32(ctx, a0), eye_shape = reg32(ctx, a1), cam = reg32(ctx, a2);
    const uint32_t pending = cam + kPendingEye;
    if (MEM_F32(pending) != 0.0f || MEM_F32(pending + 4) != 0.0f || MEM_F32(pending + 8) != 0.0f) {
        StackFrame frame(ctx, 0x38);
        // start and vector live in a temporary stack frame that stays alive until the calls that
        // read them have run.
        const uint32_t start = frame.base() + 0x18, vector = frame.base() + 0x24;
        for (uint32_t i = 0; i < 3; i++) MEM_F32(start + 4 * i) = static_cast<float>(MEM_W(eye_shape + 4 * i)) / 1024.0f;
        set_reg32(ctx, a0, vector);
        set_reg32(ctx, a1, pending);
        set_reg32(ctx, a2, start);
        func_8000C334(rdram, ctx);
        set_reg32(ctx, a0, start);
        set_reg32(ctx, a1, vector);
        func_8000D538(rdram, ctx);
        if (freg(ctx, 0) != 0.0f) {
            MEM_BU(kCameraBusy) = 0;
            follow(rdram, ctx, player_shape, eye_shape, cam);
            return;
        }
        // Once the test passes, the pending eye becomes the eye goal and is zeroed, so later
        // frames skip the test.
        for (uint32_t i = 0; i < 3; i++) {
            MEM_F32(cam + kEyeGoal + 4 * i) = MEM_F32(pending + 4 * i);
            MEM_F32(pending + 4 * i) = 0.0f;
        }
    }
    // The look goal is the player's position raised by its centre.
    const int32_t centre = MEM_H(MEM_WU(kPlayerShape) + kShapeCentre);
    MEM_F32(cam + kLookGoal) = static_cast<float>(MEM_W(player_shape)) / 1024.0f;
    MEM_F32(cam + kLookGoal + 4) = static_cast<float>(MEM_W(player_shape + 4)) / 1024.0f;
    MEM_F32(cam + kLookGoal + 8) = static_cast<float>(MEM_W(player_shape + 8)) / 1024.0f + static_cast<float>(centre);
    set_reg32(ctx, a0, eye_shape);
    set_reg32(ctx, a1, cam);
    func_8000F68C(rdram, ctx);
}

// Mode 4 eases the eye and target. The eye covers a sixteenth of its gap each frame: from 0 toward
// a goal of 1.0, that is 1024, it moves to 64.
extern "C" void func_8000F68C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t eye = reg32(ctx, a0), cam = reg32(ctx, a1);
    for (uint32_t i = 0; i < 3; i++) {
        const float e = static_cast<float>(MEM_W(eye + 4 * i));
        MEM_W(eye + 4 * i) = trunc_w(e - (e - 1024.0f * MEM_F32(cam + kEyeGoal + 4 * i)) * 0.0625f);
    }
    const int32_t dx = MEM_W(eye) - trunc_w(1024.0f * MEM_F32(cam + kTarget));
    const int32_t dy = MEM_W(eye + 4) - trunc_w(1024.0f * MEM_F32(cam + kTarget + 4));
    // The arc tangent takes doubles in f12 and f14 and returns one in f0.
    ctx->f[12].d = static_cast<double>(dx);
    ctx->f[14].d = static_cast<double>(dy);
    call_function(rdram, ctx, kArcTangent2);
    const double degrees = ctx->f[0].d * d64(rdram, kDegreesPerRadianFixedEye);
    const int32_t aim = trunc_w(degrees * 4096.0 / 360.0);
    const int32_t hc = heading_units(MEM_F32(cam + kHeading));
    const int32_t d = angle_difference(hc, aim);
    // Heading turns toward the eye-to-target direction by at most 8 degrees per frame; a gap of
    // 512 units is 45 degrees and is cut to 8.
    const float e = std::clamp(static_cast<float>(d) * 360.0f / 4096.0f, -8.0f, 8.0f);
    MEM_F32(cam + kHeading) = MEM_F32(cam + kHeading) + e;
    for (uint32_t i = 0; i < 3; i++) {
        const float t = MEM_F32(cam + kTarget + 4 * i);
        // The target closes a quarter of its gap to the look goal each frame.
        MEM_F32(cam + kTarget + 4 * i) = t + (MEM_F32(cam + kLookGoal + 4 * i) - t) * 0.25f;
    }
}

// Sets the player's opacity in its own view from how far the eye is from a point 50 units above
// the player's centre.
extern "C" void func_8000F23C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = MEM_WU(kCameraPlayerShape), e = MEM_WU(kEyeShape);
    const float h = static_cast<float>(MEM_H(MEM_WU(kPlayerShape) + kShapeCentre));
    const float dx = static_cast<float>(MEM_W(p)) / 1024.0f - static_cast<float>(MEM_W(e)) / 1024.0f;
    const float dy = static_cast<float>(MEM_W(p + 4)) / 1024.0f - static_cast<float>(MEM_W(e + 4)) / 1024.0f;
    const float dz = (static_cast<float>(MEM_W(p + 8)) / 1024.0f + h + 50.0f) - static_cast<float>(MEM_W(e + 8)) / 1024.0f;
    set_freg(ctx, 12, dx * dx + dy * dy + dz * dz);
    func_80033D00(rdram, ctx);
    const float dist = freg(ctx, 0);
    const float distance = MEM_F32(MEM_WU(kCurrentViewRecord) + kRecDistance);
    // With record distance 800 and a result of 200: 200/400*300 - 10 = 140. Results up to about
    // 13.3 give 0, and about 353 or more give 255.
    float t = dist / (distance * 0.5f) * 300.0f - 10.0f;
    t = std::clamp(t, 0.0f, 255.0f);
    MEM_BU(MEM_WU(kPlayerCamera) + kOpacity) = static_cast<uint8_t>(trunc_w(t));
}

// Vertical shake counts down from the stored count. A zero count does nothing.
extern "C" void func_8000D92C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t cam = reg32(ctx, a0);
    const int32_t c = MEM_W(cam + kShake);
    if (c == 0) {
        return;
    }
    MEM_W(cam + kShake) = c - 1;
    const float step = static_cast<float>(5 * (c - 1));
    // The offset alternates by parity and shrinks: count 3 adds 10, count 2 subtracts 5, and count
    // 1 adds 0 and ends the shake.
    MEM_F32(cam + kTarget + 8) = (c & 1) != 0 ? MEM_F32(cam + kTarget + 8) + step : MEM_F32(cam + kTarget + 8) - step;
}
