// The frame builder: restart and clear, per-frame resets, the sound and drawing passes
// over the player views, the screen-wide layers; and its per-view steps (view selection,
// eye clearance and floor check, listening point, five-frame flags, level step).
#include <game/render/functions.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <cmath>

#include <vantor/display_list_words.h>

using namespace game;
using namespace game::render;
using namespace mips_reg;

namespace {

using vantor::dl::kLoadModelView;
using vantor::dl::kMultiplyModelView;
using vantor::dl::kPipeSync;

// Byte offsets into an object record. The word at kObjInstance points at the instance record whose
// countdown and flag five_frame_step updates.
constexpr uint32_t kObjFlags = 0x04, kObjShape = 0x14, kObjModel = 0x1C, kObjCamera = 0x20, kObjInstance = 0x2C;
// kObjNextModelled links the modelled-object list that func_8001BCF8 walks until it reads 0.
constexpr uint32_t kObjNextModelled = 0xA0;
// The instance keeps a 16-bit countdown and a one-byte flag beside it.
constexpr uint32_t kInstCountdown = 0x9C, kInstFlag = 0x9E;

// GameShape fields of the floor check.
constexpr uint32_t kShapeZ = 0x08, kShapeFloorPolygon = 0x2C, kShapeFloorRegion = 0x30, kShapeCeiling = 0x38;
constexpr uint32_t kShapeRegion = 0x4E, kShapeFloorFound = 0x59;
// The region record gives a range of connections: a 16-bit first index and a 16-bit count.
constexpr uint32_t kRegionFirstConnection = 16, kRegionConnectionCount = 18;
// Each connection holds a plane of three float normal components and a float offset, which
// func_800187D8 combines into a signed distance.
constexpr uint32_t kConnNormal = 0x38, kConnOffset = 0x44;

// The callee's arguments must already be in registers before this call.
void call(uint8_t* rdram, MipsContext* ctx, uint32_t addr) {
    call_function(rdram, ctx, addr);
}

void call_a0(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t arg) {
    set_reg32(ctx, a0, arg);
    call_function(rdram, ctx, addr);
}

// Turns a KSEG0 address into its physical form, because the model-view words take physical
// addresses. For example, 0x80123450 becomes 0x00123450.
uint32_t physical(uint32_t addr) {
    return addr - 0x80000000u;
}

bool region_present(uint8_t* rdram, int32_t region) {
    return MEM_BU(MEM_WU(world::kRegions) + world::kRegionSize * static_cast<uint32_t>(region) +
                  world::region::kPresent) != 0;
}

// Region of the eye position p (floats), by the partition tree.
int32_t region_of(uint8_t* rdram, MipsContext* ctx, float x, float y, float z) {
    // Follows the o32 float argument convention: x goes in f12 and y in f14, and the third float
    // goes in a2 as raw bits.
    set_freg(ctx, 12, x);
    set_freg(ctx, 14, y);
    set_reg32(ctx, a2, float_to_bits(z));
    call_function(rdram, ctx, kRegionOfPoint);
    return reg32s(ctx, v0);
}

// While the countdown is nonzero, the flag is 1 and the countdown drops by one. At zero, the flag
// clears and a 1-in-50 roll restarts it at 5. After a hit, the next five calls see 5, 4, 3, 2 and
// 1, so each sets the flag, and the sixth call clears it.
void five_frame_step(uint8_t* rdram, MipsContext* ctx, uint32_t instance) {
    const uint16_t left = static_cast<uint16_t>(MEM_H(instance + kInstCountdown));
    if (left != 0) {
        MEM_B(instance + kInstFlag) = 1;
        MEM_H(instance + kInstCountdown) = static_cast<int16_t>(left - 1);
        return;
    }
    MEM_B(instance + kInstFlag) = 0;
    call(rdram, ctx, kRandom);
    if (reg32(ctx, v0) % 50 == 0) {
        MEM_H(instance + kInstCountdown) = 5;
    }
}

// Builds one view. It sets the viewport and background, then the model-view (a zero translation
// times a uniform 0.5 scale), then the per-view steps, then objects, weather, flash and outline,
// with the standard 3D state reapplied between groups.
void drawing_pass_view(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = MEM_WU(kMatrixBlock);
    call(rdram, ctx, kViewport);
    call(rdram, ctx, kBackground);
    write_command(rdram, kPipeSync, 0);
    // Matrix helpers take the destination in a0 and three floats as bit patterns in a1 to a3.
    set_reg32(ctx, a0, block + kBlockTranslation);
    set_reg32(ctx, a1, float_to_bits(0.0f));
    set_reg32(ctx, a2, float_to_bits(0.0f));
    set_reg32(ctx, a3, float_to_bits(0.0f));
    call(rdram, ctx, kTranslation);
    set_reg32(ctx, a0, block + kBlockScale);
    set_reg32(ctx, a1, float_to_bits(0.5f));
    set_reg32(ctx, a2, float_to_bits(0.5f));
    set_reg32(ctx, a3, float_to_bits(0.5f));
    call(rdram, ctx, kScaling);
    // The model-view is loaded from the translation first and then multiplied by the scale. The
    // other order would multiply into whatever model-view was already loaded.
    write_command(rdram, kLoadModelView, physical(block + kBlockTranslation));
    write_command(rdram, kMultiplyModelView, physical(block + kBlockScale));
    call(rdram, ctx, kStandard3D);
    // The clearance and floor check (func_8001101C) moves the eye, so it must run before the
    // camera set-up, listening point and level step read it.
    call(rdram, ctx, 0x8001101C);
    call(rdram, ctx, kCameraSetUp);
    call(rdram, ctx, 0x80010B24);
    call(rdram, ctx, 0x80011924);
    call(rdram, ctx, 0x8001547C);
    call(rdram, ctx, kStandard3D);
    call(rdram, ctx, kObjectPass);
    call(rdram, ctx, kStandard3D);
    call(rdram, ctx, kStartQuads);
    call(rdram, ctx, kWeather);
    call(rdram, ctx, kFlashOverlay);
    call(rdram, ctx, kViewOutline);
}

} // namespace

// Builds one frame. A set hold byte requests a clear in both frame slots, resets sound and starts
// a transition. The background is then cleared if this slot is flagged or two views are shown, and
// every view gets a sound pass before any view is drawn.
extern "C" void func_800114AC(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kHoldByte) != 0) {
        MEM_B(kClearFlags + 1) = 1;
        MEM_B(kClearFlags) = 1;
        MEM_B(kHoldByte) = 0;
        call(rdram, ctx, kSoundReset);
        MEM_B(kTransitionByte) = 1;
        MEM_H(kTransitionHold) = 255;
    }
    // Each frame slot has its own clear byte at kClearFlags plus the slot number. The byte is
    // consumed here once it has caused a clear.
    const uint32_t flag = kClearFlags + MEM_WU(kFrameSlot);
    if (MEM_BU(flag) != 0 || MEM_W(kViewCount) == 2) {
        call(rdram, ctx, kClearColour);
        MEM_B(flag) = 0;
    }
    call(rdram, ctx, kQuietState);
    // Only the low byte of the returned v0 is tested.
    if ((reg32(ctx, v0) & 0xFF) == 0) {
        call(rdram, ctx, kStateSoundFade);
    }
    // The region depths are zeroed before the sound passes.
    call(rdram, ctx, 0x80018320);
    call(rdram, ctx, kRegionSoundClear);

    // The view counter lives in emulated memory rather than a local, because callees such as
    // func_80010B24 read kCurrentView.
    for (MEM_W(kCurrentView) = 0; MEM_W(kCurrentView) < MEM_W(kViewCount); MEM_W(kCurrentView) += 1) {
        // Selects the view's eye and player (func_80011440) before each pass.
        call_a0(rdram, ctx, 0x80011440, MEM_WU(kCurrentView));
        call(rdram, ctx, kRegionSounds);
    }
    for (MEM_W(kCurrentView) = 0; MEM_W(kCurrentView) < MEM_W(kViewCount); MEM_W(kCurrentView) += 1) {
        call_a0(rdram, ctx, 0x80011440, MEM_WU(kCurrentView));
        drawing_pass_view(rdram, ctx);
    }

    // After all views: func_8001BCF8 clears bit 31 of each modelled object's flags and steps their
    // flags. The screen-wide layers follow, each group after a quad restart.
    call(rdram, ctx, 0x8001BCF8);
    call(rdram, ctx, kHud);
    call(rdram, ctx, kStartQuads);
    call(rdram, ctx, kMenuBox);
    call(rdram, ctx, kMenuTexts);
    call(rdram, ctx, kStartQuads);
    call(rdram, ctx, kMessageLine);
}

extern "C" void func_80011440(uint8_t* rdram, MipsContext* ctx) {
    // Any nonzero a0 selects view 1.
    const int view = reg32(ctx, a0) != 0 ? 1 : 0;
    const uint32_t eye = MEM_WU(kEyeObjects[view]);
    const uint32_t player = MEM_WU(kPlayerObjects[view]);
    // Publishes the view's eye and player, with their shapes and the player's camera, to the
    // globals that later steps read.
    MEM_WU(kEyeObject) = eye;
    MEM_WU(kEyeShape) = MEM_WU(eye + kObjShape);
    MEM_WU(kPlayerObject) = player;
    MEM_WU(kPlayerShape) = MEM_WU(player + kObjShape);
    MEM_WU(kPlayerCamera) = MEM_WU(player + kObjCamera);
}

extern "C" void func_80018320(uint8_t* rdram, MipsContext* ctx) {
    // Passes kRegionDepths, 0 and 80 to the memory fill routine.
    set_reg32(ctx, a0, kRegionDepths);
    set_reg32(ctx, a1, 0);
    set_reg32(ctx, a2, 80);
    call(rdram, ctx, kMemoryFill);
}

extern "C" void func_80010B24(uint8_t* rdram, MipsContext* ctx) {
    // Picks both the view argument and the listening-point slot from kCurrentView.
    const bool second = MEM_W(kCurrentView) != 0;
    set_reg32(ctx, a0, second ? 1 : 0);
    set_reg32(ctx, a1, kListeningPoints[second ? 1 : 0]);
    func_80010A0C(rdram, ctx);
}

// Computes the listening point: the eye moves 300 world units (307200 fixed units, 1024 per unit)
// toward the player's camera target, and the result is stored as integers. For example, an eye at
// the origin with the target at (10,0,0) normalises to (1,0,0) and stores (307200,0,0). The eye
// always comes from kEyeShape.
extern "C" void func_80010A0C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t player = MEM_WU(kPlayerObjects[reg32(ctx, a0) != 0 ? 1 : 0]);
    const uint32_t dest = reg32(ctx, a1);
    const uint32_t cam = MEM_WU(player + kObjCamera);
    const uint32_t eye = MEM_WU(kEyeShape);
    // The scratch vector lives in emulated stack memory because kNormalise receives its address.
    StackFrame frame(ctx, 0x28);
    const uint32_t d = frame.base() + 0x18;
    for (uint32_t i = 0; i < 3; i++) {
        MEM_F32(d + 4 * i) = MEM_F32(cam + camera::kTarget + 4 * i) - static_cast<float>(MEM_W(eye + 4 * i)) / 1024.0f;
    }
    call_a0(rdram, ctx, kNormalise, d);
    for (uint32_t i = 0; i < 3; i++) {
        MEM_F32(d + 4 * i) = MEM_F32(d + 4 * i) * 307200.0f;
    }
    for (uint32_t i = 0; i < 3; i++) {
        MEM_W(dest + 4 * i) = trunc_w(static_cast<float>(MEM_W(eye + 4 * i)) + MEM_F32(d + 4 * i));
    }
}

// Stores p·n plus the offset in f0, where a0 points at three floats and a1 is the connection
// index. Float addition is not associative, so this grouping fixes the rounded result.
extern "C" void func_800187D8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0);
    const uint32_t conn = MEM_WU(kConnections) + kConnectionSize * reg32(ctx, a1);
    const float e = ((MEM_F32(p) * MEM_F32(conn + kConnNormal) + MEM_F32(p + 4) * MEM_F32(conn + kConnNormal + 4)) +
                     MEM_F32(p + 8) * MEM_F32(conn + kConnNormal + 8)) +
                    MEM_F32(conn + kConnOffset);
    set_freg(ctx, 0, e);
}

// Eye clearance: for each connection of the eye's region whose plane lies within one world unit of
// the eye on either side, the eye moves by (1-|e|)*1024 fixed units along +n. For e=0.25 that is
// 768 units per component scaled by n. The float copy p is not updated, so every plane is measured
// from the starting eye.
extern "C" void func_80019F10(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t eye = MEM_WU(kEyeShape);
    StackFrame frame(ctx, 0x28);
    const uint32_t p = frame.base() + 0x18;
    for (uint32_t i = 0; i < 3; i++) {
        MEM_F32(p + 4 * i) = static_cast<float>(MEM_W(eye + 4 * i)) / 1024.0f;
    }
    const int32_t region = region_of(rdram, ctx, MEM_F32(p), MEM_F32(p + 4), MEM_F32(p + 8));
    const uint32_t rec = MEM_WU(world::kRegions) + world::kRegionSize * static_cast<uint32_t>(region);
    const uint32_t first = static_cast<uint16_t>(MEM_H(rec + kRegionFirstConnection));
    const uint32_t count = static_cast<uint16_t>(MEM_H(rec + kRegionConnectionCount));
    for (uint32_t c = first; c < first + count; c++) {
        set_reg32(ctx, a0, p);
        set_reg32(ctx, a1, c);
        call(rdram, ctx, kPlaneDistance);
        const float e = freg(ctx, 0);
        // Takes the absolute value of the plane distance.
        const float m = e <= 0.0f ? -e : e;
        if (m < 1.0f) {
            const float push = (1.0f - m) * 1024.0f;
            const uint32_t conn = MEM_WU(kConnections) + kConnectionSize * c;
            for (uint32_t i = 0; i < 3; i++) {
                const float n = MEM_F32(conn + kConnNormal + 4 * i);
                MEM_W(eye + 4 * i) = trunc_w(static_cast<float>(MEM_W(eye + 4 * i)) + push * n);
            }
        }
    }
}

// Sets kEyeFloorFlag to 1 only when the eye's region is present, a floor was found in a present
// region, that floor polygon's word at +8 has bit 0x10, and the shape's z is below its ceiling.
// Every other path writes 0.
extern "C" void func_8001101C(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, 0x80019F10);
    const uint32_t shape = MEM_WU(kEyeShape);
    uint8_t result = 0;
    if (region_present(rdram, MEM_H(shape + kShapeRegion))) {
        call_a0(rdram, ctx, kFloorOfBody, shape);
        // The floor region and the found byte are read after kFloorOfBody has filled them.
        const int32_t floor_region = MEM_BU(shape + kShapeFloorRegion);
        if (MEM_BU(shape + kShapeFloorFound) != 0 && region_present(rdram, floor_region)) {
            // The region is made current first so that kCurPolygons indexes the floor region's
            // polygons.
            call_a0(rdram, ctx, kMakeRegionCurrent, static_cast<uint32_t>(floor_region));
            const uint32_t polygon = MEM_WU(world::kCurPolygons) +
                                     world::kPolygonSize * static_cast<uint32_t>(MEM_H(shape + kShapeFloorPolygon));
            if (MEM_WU(polygon + 8) & 0x10) {
                call_a0(rdram, ctx, kCeilingOfBody, shape);
                result = MEM_W(shape + kShapeZ) < MEM_W(shape + kShapeCeiling) ? 1 : 0;
            }
        }
    }
    MEM_B(kEyeFloorFlag) = result;
}

extern "C" void func_80011924(uint8_t* rdram, MipsContext* ctx) {
    // Steps the five-frame flag of the current view's player instance.
    five_frame_step(rdram, ctx, MEM_WU(MEM_WU(kPlayerObject) + kObjInstance));
}

extern "C" void func_8001BCF8(uint8_t* rdram, MipsContext* ctx) {
    // The next link is read before the object's flags change, and the walk ends at a 0 link. An
    // empty list does nothing.
    uint32_t object = MEM_WU(kModelObjects);
    while (object != 0) {
        const uint32_t next = MEM_WU(object + kObjNextModelled);
        MEM_WU(object + kObjFlags) = MEM_WU(object + kObjFlags) & 0x7FFFFFFFu;
        // Only objects with a nonzero model word get their instance stepped.
        if (MEM_WU(object + kObjModel) != 0) {
            call_a0(rdram, ctx, kFiveFrameFlag, MEM_WU(object + kObjInstance));
        }
        object = next;
    }
}

// Level step. The fog cache is reset first, then eye and target and view planes are built, and the
// level is drawn from the region holding the eye after clearance.
extern "C" void func_8001547C(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, 0x80015B3C);
    call(rdram, ctx, kEyeAndTarget);
    call(rdram, ctx, kViewPlaneBuild);
    const uint32_t eye = MEM_WU(kEyeShape);
    const float x = static_cast<float>(MEM_W(eye)) / 1024.0f;
    const float y = static_cast<float>(MEM_W(eye + 4)) / 1024.0f;
    const float z = static_cast<float>(MEM_W(eye + 8)) / 1024.0f;
    const int32_t region = region_of(rdram, ctx, x, y, z);
    call_a0(rdram, ctx, kLevelDraw, static_cast<uint32_t>(region));
}

extern "C" void func_80015B3C(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    // -1 is never a region index, so the next func_80015B4C call always rewrites the fog words.
    MEM_W(kFogRoom) = -1;
}

extern "C" void func_800154F0(uint8_t* rdram, MipsContext* ctx) {
    // Starts a transition with the hold at 255 and returns 255, matching the hold-byte path of
    // func_800114AC.
    MEM_B(kTransitionByte) = 1;
    MEM_H(kTransitionHold) = 255;
    set_reg32(ctx, v0, 255);
}

extern "C" void func_8001550C(uint8_t* rdram, MipsContext* ctx) {
    // Writes the opposite transition state: byte -1 and hold 0, and returns -1.
    MEM_B(kTransitionByte) = -1;
    MEM_H(kTransitionHold) = 0;
    set_reg32(ctx, v0, 0xFFFFFFFFu);
}

extern "C" void func_80010C3C(uint8_t* rdram, MipsContext* ctx) {
    // Swaps 0 and 1. Any other value is kept, and the resulting mode is returned.
    int32_t mode = MEM_W(kWidescreen);
    if (mode == 0) {
        mode = 1;
    } else if (mode == 1) {
        mode = 0;
    }
    MEM_W(kWidescreen) = mode;
    set_reg32(ctx, v0, static_cast<uint32_t>(mode));
}

extern "C" void func_800158EC(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    // Saves the list cursor; func_80015900 restores it.
    MEM_WU(kSavedCursor) = MEM_WU(kListCursor);
}

extern "C" void func_80015900(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    MEM_WU(kListCursor) = MEM_WU(kSavedCursor);
}
