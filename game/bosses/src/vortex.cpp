// The summoning vortex, which grows on its parent and calls up creatures beside it, and the
// pulsing glow, which hides while its parent is in state 26.
#include <game/bosses/functions.h>
#include <game/logic/objects.h>

using namespace game;
using namespace game::bosses;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;

namespace {

// Tests the new-object flag, which both handlers use for their one-time setup.
bool is_new(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}

// Copies the first three words from `from`, so the shape follows its parent's position.
void copy_position(uint8_t* rdram, uint32_t shape, uint32_t from) {
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_WU(shape + i) = MEM_WU(from + i);
    }
}

// Passes the object, point code and buffer in a0-a2, then calls the model-point routine. A v0 of
// -1 means the buffer was not filled.
bool model_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t code, uint32_t buffer) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, code);
    set_reg32(ctx, a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    return reg32s(ctx, v0) != -1;
}

void summon(uint8_t* rdram, MipsContext* ctx, uint32_t vortex, uint32_t parent_shape) {
    // Makes 1 + kRand(2) creatures in a row along X, 102400 apart, which is 100 whole units at
    // 1024 per unit. Each creature is type 34 when a draw from kRand(10) is below 5 and type 13
    // otherwise. A failed creation or a missing shape is skipped.
    const uint32_t count = call_with_args(rdram, ctx, kRand, {2}) + 1;
    call_with_args(rdram, ctx, kSound, {511, vortex});
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t type = call_with_args(rdram, ctx, kRand, {10}) < 5 ? 34 : 13;
        const uint32_t creature =
            call_with_args(rdram, ctx, kCreate,
                           {MEM_WU(parent_shape + sh::kX) + i * 102400u, MEM_WU(parent_shape + sh::kY),
                            MEM_WU(parent_shape + sh::kFloor), 2, type});
        const uint32_t shape = creature != 0 ? MEM_WU(creature + obj::kShape) : 0;
        if (shape == 0) {
            continue;
        }
        MEM_BU(shape + sh::kTeleport) = 19;
        call_with_args(rdram, ctx, kSpawnChildRaised,
                       {shape, static_cast<uint32_t>(2 * MEM_H(shape + sh::kCentre)), 9, 1, creature});
    }
}

} // namespace

extern "C" void func_8006F7D0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t vortex = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t parent = MEM_WU(vortex + obj::kParent);
    // The game reads the parent unchecked; a vortex whose parent is gone waits.
    if (parent == 0) {
        return;
    }
    const uint32_t ps_ = MEM_WU(parent + obj::kShape);
    const uint32_t rec = MEM_WU(vortex + obj::kScratch);
    // The scratch record holds four words: the size, the phase, the frame timer and a frame count
    // that paces the sparks.
    const uint32_t size = rec, phase = rec + 4, timer = rec + 8, sparks = rec + 0xC;
    if (is_new(rdram, vortex)) {
        MEM_H(shape + sh::kAlpha) = 64;
        MEM_W(size) = 0;
        MEM_W(phase) = 0;
        MEM_W(timer) = 0;
        MEM_W(sparks) = 0;
        call_with_args(rdram, ctx, kSound, {699, vortex});
    }
    // The point buffer lives in a frame reserved on the context's stack, so the model-point
    // routine can write into it.
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    if (model_point(rdram, ctx, vortex, 23, buffer)) {
        // Z of point 23, converted to 1/1024 units.
        const uint32_t top = MEM_WU(buffer + 8) << 10;
        int32_t m = 1;
        // m is the parent's height above its floor divided by the vortex's height above point 23.
        // When the two heights match, the divisor would be 0, so m stays 1.
        if (MEM_WU(shape + sh::kZ) != top) {
            m = static_cast<int32_t>(div_s32(static_cast<int32_t>(MEM_WU(ps_ + sh::kZ) - MEM_WU(ps_ + sh::kFloor)),
                                             static_cast<int32_t>(MEM_WU(shape + sh::kZ) - top))
                                         .quotient);
        }
        MEM_HU(pose + ps::kScaleZ) =
            static_cast<uint16_t>(static_cast<uint32_t>(MEM_H(pose + ps::kScaleZ)) * static_cast<uint32_t>(m));
    }
    MEM_W(sparks) = MEM_W(sparks) + 1;
    // On every third frame, sparks are spawned at each readable point from 22 to 25.
    if (MEM_W(sparks) % 3 == 0) {
        for (uint32_t code = 22; code <= 25; code++) {
            if (model_point(rdram, ctx, vortex, code, buffer)) {
                call_with_args(rdram, ctx, kSpawnAtPoint,
                               {buffer, 7, 35, static_cast<uint32_t>(MEM_H(shape + sh::kRegion))});
            }
        }
    }
    copy_position(rdram, shape, ps_);
    // The heading turns by 600 each frame.
    MEM_H(pose + ps::kHeading) = static_cast<int16_t>(MEM_H(pose + ps::kHeading) - 600);
    // Phase 0 grows the size by 128 per frame; from 0 it reaches 896 after 7 frames and moves on
    // the 8th. Phase 1 summons on timer 30, and phase 2 continues the same timer to 60. Phase 3
    // shrinks the size from 896 to 128 in 6 frames and marks the vortex dead on the 7th.
    switch (MEM_W(phase)) {
    case 0:
        if (MEM_W(size) < 896) {
            MEM_W(size) = MEM_W(size) + 128;
        } else {
            MEM_W(phase) = 1;
        }
        break;
    case 1:
        MEM_W(timer) = MEM_W(timer) + 1;
        if (MEM_W(timer) == 30) {
            summon(rdram, ctx, vortex, ps_);
            MEM_W(phase) = 2;
        }
        break;
    case 2:
        MEM_W(timer) = MEM_W(timer) + 1;
        if (MEM_W(timer) == 60) {
            MEM_W(phase) = 3;
        }
        break;
    case 3:
        if (MEM_W(size) > 128) {
            MEM_W(size) = MEM_W(size) - 128;
        } else {
            MEM_WU(vortex + obj::kFlags) = MEM_WU(vortex + obj::kFlags) | obj::flag::kDead;
        }
        break;
    default: break;
    }
    // The size is written to both the X and Y scale every frame.
    MEM_H(pose + ps::kScaleX) = static_cast<int16_t>(MEM_W(size));
    MEM_H(pose + ps::kScaleY) = static_cast<int16_t>(MEM_W(size));
}

extern "C" void func_8006FC5C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t glow = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t parent = MEM_WU(glow + obj::kParent);
    if (parent == 0) {
        return;
    }
    const uint32_t ps_ = MEM_WU(parent + obj::kShape);
    const uint32_t pp = MEM_WU(parent + obj::kPose);
    const uint32_t rec = MEM_WU(glow + obj::kScratch);
    // The record holds the base alpha, a pulse offset added to it, a counter that rises by 16 per
    // frame outside state 26, and the pulse step.
    const uint32_t base = rec, pulse = rec + 4, rise = rec + 8, step = rec + 0xC;
    if (is_new(rdram, glow)) {
        MEM_H(shape + sh::kAlpha) = 32;
        MEM_W(base) = 32;
        MEM_W(pulse) = 0;
        MEM_W(rise) = 0;
        MEM_W(step) = 2;
    }
    auto relink_with = [&](bool in_list_6) {
        const uint16_t wanted = MEM_HU(glow + obj::kListsWanted);
        MEM_HU(glow + obj::kListsWanted) = static_cast<uint16_t>(in_list_6 ? (wanted | 0x40) : (wanted & ~0x40));
        call_with_args(rdram, ctx, kRelink, {glow});
    };
    if (MEM_BU(ps_ + sh::k0x6C) == 26) {
        // Sound and the leaving of list 6 happen only while the base is at its full 32, so they
        // run once at the start of each fade.
        if (MEM_W(base) == 32) {
            call_with_args(rdram, ctx, kSound, {697, glow});
            call_with_args(rdram, ctx, kSound, {506, glow});
            relink_with(false);
        }
        if (MEM_W(base) > 2) {
            MEM_W(base) = MEM_W(base) - 2;
        }
        MEM_W(pulse) = 0;
    } else {
        MEM_W(rise) = MEM_W(rise) + 16;
        // The pulse bounces between -32 and 32. From 0 at step 2 it climbs to 32, then runs 16, 0,
        // -16, -32 and climbs again by 16.
        if (MEM_W(pulse) < -31) {
            MEM_W(step) = 16;
        }
        if (MEM_W(pulse) >= 32) {
            MEM_W(step) = -16;
        }
        MEM_W(pulse) = MEM_W(pulse) + MEM_W(step);
        // The game's own course: the return to list 6 waits for a base of 0, which the fade
        // above (it stops at 2) never reaches, so a glow that hid once stays out of list 6.
        if (MEM_W(base) == 0) {
            call_with_args(rdram, ctx, kSound, {698, glow});
            relink_with(true);
        }
        if (MEM_W(base) < 32) {
            MEM_W(base) = MEM_W(base) + 2;
        }
    }
    const int32_t sum = MEM_W(base) + MEM_W(pulse);
    // A sum of 0 is written as 1.
    MEM_H(shape + sh::kAlpha) = static_cast<int16_t>(sum == 0 ? 1 : sum);
    copy_position(rdram, shape, ps_);
    // Roll and pitch come from the parent's pose; the heading is left as it is.
    MEM_H(pose + ps::kRoll) = MEM_H(pp + ps::kRoll);
    MEM_H(pose + ps::kPitch) = MEM_H(pp + ps::kPitch);
}
