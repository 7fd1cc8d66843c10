// The players' view records and the camera-mode setter, which places a camera's eye and
// target for the mode it switches to.
#include <game/render/functions.h>
#include <game/render/scene.h>

using namespace game;
using namespace game::render;
using namespace mips_reg;

namespace {

// Resets both players' view records to distance and elevation-band defaults that depend on the
// game state, and switches a camera between modes by seeding the eye, eye goal, pending eye, look
// goal and target that the per-frame camera code then eases toward. func_8000FF40 writes the same
// defaults to the two records and to the level globals that follow_camera falls back to when a
// region supplies no value. func_8001006C finds the record from the camera's player byte and
// publishes it as the current view record. It then converts positions given as fixed-point words,
// 1024 per unit, into the camera's float fields.
constexpr uint32_t kRecDistance = 0x00, kRecUpper = 0x04, kRecLower = 0x08;
constexpr uint32_t kRecFactor = 0x0C, kRecFactorGoal = 0x10, kRecClearFrames = 0x14, kRecStill = 0x18;

constexpr uint32_t kObjShape = 0x14, kObjCamera = 0x20, kObjInstance = 0x2C;
constexpr uint32_t kInstHeading = 0x04;

// Puts the single float argument in f12 and reads the float result from f0.
float call_float(uint8_t* rdram, MipsContext* ctx, uint32_t addr, float x) {
    set_freg(ctx, 12, x);
    call_function(rdram, ctx, addr);
    return freg(ctx, 0);
}

// Truncates toward zero, unlike the >> 10 used for mode 0 below: -1500 gives -1 here but -2 from
// the shift.
int32_t div1024(int32_t value) {
    return static_cast<int32_t>(div_s32(value, 1024).quotient);
}

} // namespace

// State 33 gets the widest setting (1600 with band 50/45), states 34 and 35 the middle one (1200
// with 60/55), and every other state 800 with 70/65; ctx is not used.
extern "C" void func_8000FF40(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    const int32_t state = MEM_W(kGameState);
    float distance = 800.0f, upper = 70.0f, lower = 65.0f;
    if (state == 33) {
        distance = 1600.0f, upper = 50.0f, lower = 45.0f;
    } else if (state == 34 || state == 35) {
        distance = 1200.0f, upper = 60.0f, lower = 55.0f;
    }
    // Two records, one per player; factor and factor goal both start at 1, so func_8000FA94 has
    // nothing to ease, and the clear-frame count used by the follow camera restarts.
    for (uint32_t p = 0; p < 2; p++) {
        const uint32_t rec = kViewRecords + kViewRecordSize * p;
        MEM_F32(rec + kRecDistance) = distance;
        MEM_F32(rec + kRecUpper) = upper;
        MEM_F32(rec + kRecLower) = lower;
        MEM_F32(rec + kRecFactor) = 1.0f;
        MEM_F32(rec + kRecFactorGoal) = 1.0f;
        MEM_W(rec + kRecClearFrames) = 0;
    }
    MEM_F32(kLevelDistance) = distance;
    MEM_F32(kLevelUpper) = upper;
    MEM_F32(kLevelLower) = lower;
    // 5 is the same turn speed func_8000EF3C restores on every mode-0 frame.
    MEM_F32(kTurnSpeed) = 5.0f;
}

// Takes the mode in a0, a point of three fixed-point words in a1, the object in a2, a second point
// in a3, and a fifth word from the caller's stack at sp+0x10 that chooses how mode 3 takes the
// point. A null object does nothing; a null point or second point only skips its own steps.
extern "C" void func_8001006C(uint8_t* rdram, MipsContext* ctx) {
    const int32_t mode = reg32s(ctx, a0);
    const uint32_t point = reg32(ctx, a1), object = reg32(ctx, a2), second = reg32(ctx, a3);
    const uint32_t flag = MEM_WU(sp_of(ctx) + 0x10);
    if (object == 0) {
        return;
    }
    const uint32_t cam = MEM_WU(object + kObjCamera);
    const uint32_t player = MEM_BU(cam + camera::kPlayer);
    const uint32_t record = kViewRecords + kViewRecordSize * player;
    MEM_WU(kCurrentViewRecord) = record;
    const uint32_t shape = MEM_WU(object + kObjShape);
    const uint32_t instance = MEM_WU(object + kObjInstance);
    // Player index 0 uses the first eye object and any other index the second.
    const uint32_t eye = MEM_WU(MEM_WU(kEyeObjects[player != 0 ? 1 : 0]) + kObjShape);
    const int32_t current = MEM_B(cam + camera::kMode);

    // Entering first person needs the camera in mode 0 and the record's still flag set by
    // func_8000FA94; otherwise the call returns and the mode stays. Yaw uses integer division, so
    // heading 1024 gives 90 degrees and heading 100 gives 8 (36000/4096 truncated).
    if (mode == 2) {
        if (current != 0 || MEM_W(record + kRecStill) == 0) {
            return;
        }
        set_reg32(ctx, a0, 0);
        call_function(rdram, ctx, kSoundWithoutPosition);
        MEM_F32(cam + camera::kYaw) = static_cast<float>((MEM_H(instance + kInstHeading) * 360) / 4096);
        // With pitch 90 the cosine term in func_8000F3D8 is zero, so the first-person look starts
        // level.
        MEM_F32(cam + camera::kPitch) = 90.0f;
    }
    // Leaving first person, the eye goal's x and y are set at the record distance from the player.
    // Because sin(h+180) = -sin h, subtracting puts the goal along the camera heading, which is
    // the convention the follow camera's candidate uses. z is left alone, and a non-null point
    // later overwrites x and y.
    if (mode == 0 && current == 2) {
        const float a = static_cast<float>(static_cast<double>(MEM_F32(cam + camera::kHeading) + 180.0f) /
                                           vantor::mem_read_f64(rdram, kDegreesPerRadianD));
        const float d = MEM_F32(record + kRecDistance);
        const float sa = call_float(rdram, ctx, kSine, a);
        MEM_F32(cam + camera::kEyeGoal) = static_cast<float>(div1024(MEM_W(shape))) - d * sa;
        const float ca = call_float(rdram, ctx, kCosine, a);
        MEM_F32(cam + camera::kEyeGoal + 4) = static_cast<float>(div1024(MEM_W(shape + 4))) - d * ca;
    }
    // The mode is stored only after the mode-2 checks above have passed.
    MEM_B(cam + camera::kMode) = static_cast<int8_t>(mode);
    // Only mode 4 takes the second point, as its look goal.
    if (second != 0 && mode == 4) {
        for (uint32_t i = 0; i < 3; i++) {
            MEM_F32(cam + camera::kLookGoal + 4 * i) = static_cast<float>(div1024(MEM_W(second + 4 * i)));
        }
    }
    // Without a point, the values seeded above stay as they are.
    if (point == 0) {
        return;
    }
    for (uint32_t i = 0; i < 3; i++) {
        const int32_t word = MEM_W(point + 4 * i);
        switch (mode) {
        case 3:
            // With a zero flag the eye jumps to the point at once and any pending eye is cleared.
            // Otherwise the point is only queued as the pending eye, which func_8000F8DC adopts
            // once its test on it passes.
            if (flag == 0) {
                MEM_W(eye + 4 * i) = word;
                MEM_F32(cam + camera::kEyeGoal + 4 * i) = static_cast<float>(word) / 1024.0f;
                MEM_F32(cam + camera::kPendingEye + 4 * i) = 0.0f;
            } else {
                MEM_F32(cam + camera::kPendingEye + 4 * i) = static_cast<float>(div1024(word));
            }
            break;
        case 4: MEM_F32(cam + camera::kEyeGoal + 4 * i) = static_cast<float>(div1024(word)); break;
        // The shift floors where div1024 truncates, so a negative coordinate can come out one unit
        // lower in mode 0.
        case 0: MEM_F32(cam + camera::kEyeGoal + 4 * i) = static_cast<float>(word >> 10); break;
        default: break;
        }
    }
    // Mode 0 also puts the eye on the point and sets the target to the player shape directly, so
    // neither is eased there.
    if (mode == 0) {
        for (uint32_t i = 0; i < 3; i++) {
            MEM_W(eye + 4 * i) = MEM_W(point + 4 * i);
        }
        for (uint32_t i = 0; i < 3; i++) {
            MEM_F32(cam + camera::kTarget + 4 * i) = static_cast<float>(MEM_W(shape + 4 * i) >> 10);
        }
    }
}
