// Parts that ride on a parent object (word +0xC8): aimers that turn towards their goal
// within a quarter turn of the parent's facing, and followers that copy the parent's
// position, pose and animation frame and fade once it has faded or gone.
#include <game/bosses/functions.h>
#include <game/creatures/functions.h>
#include <game/logic/objects.h>

using namespace game;
using namespace game::bosses;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;
namespace an = game::obj::anim;

namespace {

struct Args {
    uint32_t object, shape, ai, pose;
};

Args args_of(MipsContext* ctx) {
    return {reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3)};
}

bool is_new(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}

void common_update(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    call_with_args(rdram, ctx, kCommonUpdate, {object});
}

// Heading (func_80045E9C) and then pitch (func_80045F50) towards the goal point, at rate
// 409 and within a quarter turn either side of the parent's pose.
void aim(uint8_t* rdram, MipsContext* ctx, const Args& a, uint32_t parent) {
    const uint32_t parent_pose = MEM_WU(parent + obj::kPose);
    for (MipsFunction* turn : {func_80045E9C, func_80045F50}) {
        StackFrame frame(ctx, 0x20);
        set_reg32(ctx, a0, a.shape);
        set_reg32(ctx, a1, a.ai + obj::creature::k0x18);
        set_reg32(ctx, a2, a.pose);
        set_reg32(ctx, a3, parent_pose);
        MEM_W(frame.base() + 0x10) = 409;
        MEM_W(frame.base() + 0x14) = -1024;
        MEM_W(frame.base() + 0x18) = 1024;
        turn(rdram, ctx);
    }
}

// Point 8 of the parent's model, when it has one, becomes the object's position.
void sit_on_point_8(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t parent) {
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    set_reg32(ctx, a0, parent);
    set_reg32(ctx, a1, 8);
    set_reg32(ctx, a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    if (reg32s(ctx, v0) == -1) {
        return;
    }
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_WU(shape + i) = MEM_WU(buffer + i) << 10;
    }
}

void copy_position_and_angles(uint8_t* rdram, const Args& a, uint32_t parent) {
    const uint32_t their_pose = MEM_WU(parent + obj::kPose);
    for (uint32_t angle : {ps::kRoll, ps::kPitch, ps::kHeading}) {
        MEM_H(a.pose + angle) = MEM_H(their_pose + angle);
    }
    const uint32_t their_shape = MEM_WU(parent + obj::kShape);
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_WU(a.shape + i) = MEM_WU(their_shape + i);
    }
}

// The following step: angles, position and animation frame from the parent; a parent that
// is no longer fully opaque lets go of the follower.
void follow(uint8_t* rdram, const Args& a, uint32_t parent) {
    copy_position_and_angles(rdram, a, parent);
    const uint32_t own = MEM_WU(a.object + obj::kAnim);
    const uint32_t theirs = MEM_WU(parent + obj::kAnim);
    MEM_W(own + an::kPhase) = MEM_W(theirs + an::kPhase);
    MEM_H(own + an::kPose) = MEM_H(theirs + an::kPose);
    MEM_H(own + an::kNextPose) = MEM_H(theirs + an::kNextPose);
    if (MEM_H(MEM_WU(parent + obj::kShape) + sh::kAlpha) != 255) {
        MEM_WU(a.object + obj::kParent) = 0;
    }
}

// Opacity down by 16 as a 16-bit value; dead once the new value is below 16.
void fade(uint8_t* rdram, const Args& a) {
    const uint16_t alpha = static_cast<uint16_t>(MEM_HU(a.shape + sh::kAlpha) - 16);
    MEM_HU(a.shape + sh::kAlpha) = alpha;
    if (alpha < 16) {
        MEM_WU(a.object + obj::kFlags) = MEM_WU(a.object + obj::kFlags) | obj::flag::kDead;
    }
}

void shorten_life(uint8_t* rdram, const Args& a) {
    MEM_H(a.shape + sh::kLife) = static_cast<int16_t>(MEM_H(a.shape + sh::kLife) - 1);
}

} // namespace

extern "C" void func_8006E740(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const uint32_t parent = MEM_WU(a.object + obj::kParent);
    if (parent == 0 || is_new(rdram, a.object)) {
        return;
    }
    common_update(rdram, ctx, a.object);
    aim(rdram, ctx, a, parent);
    sit_on_point_8(rdram, ctx, a.shape, parent);
}

extern "C" void func_8006FBBC(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const uint32_t parent = MEM_WU(a.object + obj::kParent);
    // The game reads the parent unchecked; one that is gone leaves the follower as it is.
    if (parent == 0) {
        return;
    }
    if (is_new(rdram, a.object)) {
        call_with_args(rdram, ctx, kSpawnChildAt, {MEM_WU(parent + obj::kShape), 6, 52, a.object});
    }
    copy_position_and_angles(rdram, a, parent);
}

extern "C" void func_80071070(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const uint32_t parent = MEM_WU(a.object + obj::kParent);
    if (parent != 0) {
        follow(rdram, a, parent);
        return;
    }
    shorten_life(rdram, a);
    fade(rdram, a);
}

extern "C" void func_80071F7C(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const uint32_t parent = MEM_WU(a.object + obj::kParent);
    if (parent != 0) {
        follow(rdram, a, parent);
    }
}

extern "C" void func_80073B00(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const uint32_t parent = MEM_WU(a.object + obj::kParent);
    if (parent != 0) {
        follow(rdram, a, parent);
        return;
    }
    shorten_life(rdram, a);
    if (MEM_H(a.shape + sh::kLife) <= 0) {
        fade(rdram, a);
    }
}

extern "C" void func_800731A8(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const uint32_t parent = MEM_WU(a.object + obj::kParent);
    if (parent == 0) {
        return;
    }
    copy_position_and_angles(rdram, a, parent);
    if ((MEM_WU(parent + obj::kFlags2) & 0x80000000u) != 0) {
        MEM_WU(a.object + obj::kFlags2) = MEM_WU(a.object + obj::kFlags2) | 0x80000000u;
    }
    MEM_BU(MEM_WU(a.object + obj::kAnim) + an::kRequested) = 7;
}

extern "C" void func_8007284C(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    common_update(rdram, ctx, a.object);
    const uint32_t parent = MEM_WU(a.object + obj::kParent);
    if (parent == 0) {
        return;
    }
    aim(rdram, ctx, a, parent);
    const uint32_t their_shape = MEM_WU(parent + obj::kShape);
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_WU(a.shape + i) = MEM_WU(their_shape + i);
    }
    sit_on_point_8(rdram, ctx, a.shape, parent);
}

extern "C" void func_80070AFC(uint8_t*, MipsContext*) {}
