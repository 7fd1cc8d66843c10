// Growing and fading bursts: flashes, rings, columns, clouds and puffs animated through
// their model instance. Each is the per-object routine of a kind-6 object (a0 the object,
// a1 its shape, a3 its model instance); they count their life down and end themselves.
#include "common.h"

using namespace game;
using namespace game::fx;
using namespace mips_reg;

namespace {

namespace p = obj::pose;

// The swelling cloud and the tumbling puff set both pose-effect flags together on their first
// frame.
constexpr uint32_t kPoseEffects = obj::flag::kPoseEffect0 | obj::flag::kPoseEffect1;

void scale_to(uint8_t* rdram, uint32_t pose, int32_t x, int32_t y, int32_t z) {
    set_half(rdram, pose + p::kScaleX, x);
    set_half(rdram, pose + p::kScaleY, y);
    set_half(rdram, pose + p::kScaleZ, z);
}
void scale_by(uint8_t* rdram, uint32_t pose, int32_t x, int32_t y, int32_t z) {
    add_half(rdram, pose + p::kScaleX, x);
    add_half(rdram, pose + p::kScaleY, y);
    add_half(rdram, pose + p::kScaleZ, z);
}
void set_flags(uint8_t* rdram, uint32_t object, uint32_t bits) {
    MEM_WU(object + obj::kFlags) = flags_of(rdram, object) | bits;
}
// No trails, and the marker's own state -3.
void settle(uint8_t* rdram, uint32_t shape, uint32_t pose) {
    // The trail bytes are set to 255, and marker −3 keeps the cloud out of its −1 and −2 branches.
    MEM_BU(pose + p::kTrail0) = 255;
    MEM_BU(pose + p::kTrail1) = 255;
    set_half(rdram, shape + s::k0x68, -3);
}
// Counts the life down; gives the new life and ends the object at `end` or below.
int32_t count_down(uint8_t* rdram, uint32_t object, uint32_t shape, int32_t end) {
    // The life is decremented before the test. The new life is returned even when the object was
    // removed, and callers test for > 0 before doing more work.
    add_half(rdram, shape + s::kLife, -1);
    const int32_t life = half(rdram, shape + s::kLife);
    if (life <= end) {
        remove(rdram, object);
    }
    return life;
}
// The plain bursts' end: removed below 1, else faded by `per_life` a count below 10.
void fade_out(uint8_t* rdram, uint32_t object, uint32_t shape, int32_t per_life) {
    const int32_t life = count_down(rdram, object, shape, 0);
    // With per_life 16, life 9 gives alpha 144 and life 1 gives 16. A life of 10 or more keeps the
    // alpha as it is.
    if (life >= 1 && life < 10) {
        set_half(rdram, shape + s::kAlpha, per_life * life);
    }
}
// A velocity word of a kick from -8 to +7 whole units.
void kick(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t velocity) {
    // rand % 16 gives 0..15, so the kick runs from −8192 to +7168.
    add_word(rdram, shape + velocity, static_cast<int32_t>(rand16(rdram, ctx) % 16) * 1024 - 8192);
}

} // namespace

extern "C" void func_8004C7B0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t parent = MEM_WU(object + obj::kParent);
    const int32_t life = half(rdram, shape + s::kLife);
    // Every fifth frame while the life is above 15, a gravity-free type-52 effect is made at the
    // shape. Point 9 is used on even lives and point 11 on odd ones.
    if (life > 15 && div_s32(MEM_W(obj::kFrameCounter), 5).remainder == 0) {
        // The point is looked up for the trail but its position is not used.
        StackFrame frame(ctx, 0x28);
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, (life & 1) == 0 ? 9 : 11);
        set_reg32(ctx, a2, frame.base() + 0x18);
        call_function(rdram, ctx, kModelPoint);
        const uint32_t trail = spawn_at(rdram, ctx, shape, obj::kind::kEffect, 52);
        if (trail != 0) {
            MEM_WU(trail + obj::kFlags) = flags_of(rdram, trail) & ~obj::flag::kGravity;
        }
    }
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::kAlpha, 0);
        set_flags(rdram, object, kPoseEffects);
        scale_to(rdram, pose, 100, 100, 100);
    }
    // A parent marker of −1 is passed on to this cloud.
    if (parent != 0 && half(rdram, MEM_WU(parent + obj::kShape) + s::k0x68) == -1) {
        set_half(rdram, shape + s::k0x68, -1);
    }
    // Marker −1 is handled once: the velocities are reset, each axis gets a random kick, and the
    // marker becomes −2.
    if (half(rdram, shape + s::k0x68) == -1) {
        MEM_W(shape + s::kVelX) = 0;
        MEM_W(shape + s::kVelY) = 0;
        MEM_W(shape + s::kVelZ) = 0;
        kick(rdram, ctx, shape, s::kVelX);
        kick(rdram, ctx, shape, s::kVelY);
        set_half(rdram, shape + s::k0x68, -2);
        kick(rdram, ctx, shape, s::kVelZ);
    }
    const int32_t marker = half(rdram, shape + s::k0x68);
    if (marker == -1 || marker == -2) {
        // While the marker is −2, the cloud swells by 100 more per axis each frame and its life is
        // capped at 30.
        scale_by(rdram, pose, 100, 100, 100);
        if (half(rdram, shape + s::kLife) > 30) {
            set_half(rdram, shape + s::kLife, 30);
        }
    }
    // Below 15 life the cloud stops moving and settles, and the −3 marker ends the extra swelling.
    if (half(rdram, shape + s::kLife) < 15) {
        MEM_W(shape + s::kVelX) = 0;
        MEM_W(shape + s::kVelY) = 0;
        MEM_W(shape + s::kVelZ) = 0;
        settle(rdram, shape, pose);
    }
    scale_by(rdram, pose, 25, 25, 25);
    // The roll turns 200 per frame until the life runs out.
    if (count_down(rdram, object, shape, 0) > 0) {
        add_half(rdram, pose + p::kRoll, 200);
    }
}

extern "C" void func_8004CA54(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::k0x68, 20);
        set_half(rdram, shape + s::kAlpha, 0);
        scale_to(rdram, pose, 500, 500, 500);
        set_flags(rdram, object, kPoseEffects);
    }
    for (const uint32_t axis : {p::kScaleX, p::kScaleY, p::kScaleZ}) {
        // Each axis grows by its own draw of 25 to 49 per frame, so the puff swells unevenly.
        add_half(rdram, pose + axis, rand_below(rdram, ctx, 25) + 25);
    }
    if (half(rdram, shape + s::kLife) < 15) {
        settle(rdram, shape, pose);
    }
    if (count_down(rdram, object, shape, 0) > 0) {
        // The roll changes by −512 to +511 and the heading by 200 to 349 each frame.
        add_half(rdram, pose + p::kRoll, static_cast<int32_t>(rand16(rdram, ctx) & 0x3FF) - 512);
        add_half(rdram, pose + p::kHeading, rand_below(rdram, ctx, 150) + 200);
    }
}

extern "C" void func_8004D33C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    if (first_frame(rdram, object)) {
        const uint32_t type = MEM_BU(object + obj::kType);
        set_half(rdram, shape + s::kAlpha, 160);
        scale_to(rdram, pose, 0, 0, 0);
        int32_t reach = 250, marker = 10;
        // Type 69 gets reach 125 and marker 1, and its flag2 bit 0x100 is cleared. Type 103 gets
        // marker 3 and type 11 marker 500. Every other type keeps reach 250 and marker 10.
        switch (type) {
        case 69:
            reach = 125;
            marker = 1;
            MEM_WU(object + obj::kFlags2) = MEM_WU(object + obj::kFlags2) & ~obj::flag2::k0x100;
            break;
        case 103: marker = 3; break;
        case 11: marker = 500; break;
        default: break;
        }
        set_half(rdram, shape + s::kRadius, reach);
        set_half(rdram, shape + s::kCentre, reach);
        set_half(rdram, shape + s::k0x68, marker);
    }
    const int32_t life = half(rdram, shape + s::kLife);
    // Above life 10 the flash grows 400 on x and y and 2000 on z per frame. Below 6 it shrinks.
    // Lives 6 to 10 hold the scale.
    if (life > 10) {
        scale_by(rdram, pose, 400, 400, 2000);
    }
    if (life < 6) {
        scale_by(rdram, pose, -100, -100, -2000);
    }
    // The heading is drawn anew each frame.
    set_half(rdram, pose + p::kHeading, static_cast<int32_t>(rand16(rdram, ctx) & 4095));
    fade_out(rdram, object, shape, 16);
}

extern "C" void func_8004D4BC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::kAlpha, 40);
        scale_to(rdram, pose, 0, 0, 0);
    }
    // The ring widens 300 and deepens 450 while its life is above 5; after that only its depth
    // shrinks, by 800 per frame.
    if (half(rdram, shape + s::kLife) > 5) {
        scale_by(rdram, pose, 300, 300, 450);
    } else {
        scale_by(rdram, pose, 0, 0, -800);
    }
    // With 4 per life the alpha runs from 36 down to 4 over the last nine frames.
    fade_out(rdram, object, shape, 4);
}

extern "C" void func_8004E4F4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    if (first_frame(rdram, object)) {
        // The column keeps a fixed width of 700 and radius 75. Only its height grows and shrinks,
        // like the flash's z.
        set_half(rdram, pose + p::kScaleX, 700);
        set_half(rdram, pose + p::kScaleY, 700);
        set_half(rdram, shape + s::kRadius, 75);
    }
    const int32_t life = half(rdram, shape + s::kLife);
    if (life > 10) {
        add_half(rdram, pose + p::kScaleZ, 2000);
    }
    if (life < 6) {
        add_half(rdram, pose + p::kScaleZ, -2000);
    }
    fade_out(rdram, object, shape, 16);
}
