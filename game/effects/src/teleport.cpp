// Teleport: the warp driver that sends its parent (a player or a creature) to its
// destination in three acts, the controller that stretches and fades the target out and in
// according to the target's teleport state, and the small routines around them.
#include "common.h"

#include <game/creatures/functions.h>

#include <utility>

using namespace game;
using namespace game::fx;
using namespace mips_reg;

namespace {

namespace p = obj::pose;

uint32_t shape_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kShape);
}
// Sets the bits by read-modify-write through flags_of, so the flags already set are kept.
void set_flags(uint8_t* rdram, uint32_t object, uint32_t bits) {
    MEM_WU(object + obj::kFlags) = flags_of(rdram, object) | bits;
}
void clear_flags(uint8_t* rdram, uint32_t object, uint32_t bits) {
    MEM_WU(object + obj::kFlags) = flags_of(rdram, object) & ~bits;
}
// Passes the object in a0 to func_8006D474. The callers do this right after changing kListsWanted
// or kListsParked.
void sync_lists(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    func_8006D474(rdram, ctx);
}
bool is_player(uint8_t* rdram, uint32_t object) {
    return MEM_BU(object + obj::kKind) == obj::kind::kPlayer;
}

// The controller of an act: kind 9, type 1 over the target, raised by twice its radius.
void spawn_controller(uint8_t* rdram, MipsContext* ctx, uint32_t target) {
    const uint32_t shape = shape_of(rdram, target);
    call_args(rdram, ctx, func_8006C620,
              {shape, static_cast<uint32_t>(2 * half(rdram, shape + s::kRadius)), obj::kind::kHelper, 1, target});
}

// The act's sound, played for the controller: 78 for a creature, else 9.
void act_sound(uint8_t* rdram, MipsContext* ctx, uint32_t controller, uint32_t target) {
    sound_for(rdram, ctx, MEM_BU(target + obj::kKind) == obj::kind::kCreature ? 78 : 9, controller);
}

// A player's animation at the start of its appearance: 69 in the alternative surface (and
// no gravity), else 2.
void start_appearance(uint8_t* rdram, MipsContext* ctx, uint32_t target) {
    const uint32_t shape = shape_of(rdram, target);
    uint8_t animation = 2;
    if (MEM_BU(shape + s::k0x5B) == 2) {
        animation = 69;
        clear_flags(rdram, target, obj::flag::kGravity);
    }
    // The requested animation is written into the target's anim block before func_80067040 is
    // called with (target, 1).
    MEM_BU(MEM_WU(target + obj::kAnim) + obj::anim::kRequested) = animation;
    call_args(rdram, ctx, func_80067040, {target, 1});
}

// Width goes to both X and Y, and height only to Z. Callers pass (1, 0x8B1) to start an appearance
// thin and tall, and (1024, 1024) to restore the target when it ends.
void scale(uint8_t* rdram, uint32_t pose, int32_t width, int32_t height) {
    set_half(rdram, pose + p::kScaleX, width);
    set_half(rdram, pose + p::kScaleY, width);
    set_half(rdram, pose + p::kScaleZ, height);
}

} // namespace

// Gives 1 in v0 at once for a player or a parked object. Otherwise it gives 1 only if
// func_800461CC on the shape and then func_800608E0 on the object both return more than 399. For
// example, 500 and 450 give 1, while 399 gives 0 without the second call being made.
extern "C" void func_8004862C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    if (is_player(rdram, object) || (MEM_WU(object + obj::kFlags2) & obj::flag2::kParked) != 0) {
        set_reg32(ctx, v0, 1);
        return;
    }
    set_reg32(ctx, a0, shape_of(rdram, object));
    func_800461CC(rdram, ctx);
    if (reg32s(ctx, v0) <= 399) {
        set_reg32(ctx, v0, 0);
        return;
    }
    set_reg32(ctx, a0, object);
    func_800608E0(rdram, ctx);
    set_reg32(ctx, v0, reg32s(ctx, v0) > 399 ? 1 : 0);
}

// Acts only when the target is appearing. It zeroes the alpha, drops bit 0x2 from the wanted
// lists, sets flag 0x20, syncs the lists and marks the target not targetable. The controller calls
// it on its first frame so an appearing target starts hidden.
extern "C" void func_80048694(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t target = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, target);
    if (MEM_BU(shape + s::kTeleport) != tstate::kAppearing) {
        return;
    }
    set_half(rdram, shape + s::kAlpha, 0);
    MEM_HU(target + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(target + obj::kListsWanted) & ~0x2);
    set_flags(rdram, target, obj::flag::k0x20);
    sync_lists(rdram, ctx, target);
    MEM_WU(target + obj::kFlags2) = MEM_WU(target + obj::kFlags2) | obj::flag2::kNotTargetable;
}

// Each pair holds a word and its release routine. A word that is not -1 is handed to its routine
// in a0. Both words are then set to -1, so a second call releases nothing.
extern "C" void func_8007B86C(uint8_t* rdram, MipsContext* ctx) {
    for (const auto& [word, release] :
         {std::pair<uint32_t, uint32_t>{kReleaseWord1, kRelease1}, {kReleaseWord2, kRelease2}}) {
        if (MEM_W(word) != -1) {
            set_reg32(ctx, a0, MEM_WU(word));
            call_function(rdram, ctx, release);
        }
    }
    MEM_W(kReleaseWord1) = -1;
    MEM_W(kReleaseWord2) = -1;
}

// Calls kPlacementWalk with a0 = 1 and a1 to a3 = 0.
extern "C" void func_8007FFFC(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, a0, 1);
    set_reg32(ctx, a1, 0);
    set_reg32(ctx, a2, 0);
    set_reg32(ctx, a3, 0);
    call_function(rdram, ctx, kPlacementWalk);
}

// Runs once per frame as the warp driver, with its parent as the target, and moves the target in
// three acts. It starts a vanish, waits, then moves the target and starts its appearance. A driver
// without a parent removes itself at once.
extern "C" void func_8004920C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // A zero parent means there is nothing to move, so the driver only removes itself.
    const uint32_t target = MEM_WU(object + obj::kParent);
    if (target == 0) {
        remove(rdram, object);
        return;
    }
    const uint32_t ts = shape_of(rdram, target);
    const uint32_t d = MEM_WU(object + obj::kScratch);
    // The target's velocity is zeroed on every frame the driver lives, including the frames where
    // it only waits for the vanish to finish.
    MEM_W(ts + s::kVelX) = 0;
    MEM_W(ts + s::kVelY) = 0;
    MEM_W(ts + s::kVelZ) = 0;
    // On its first frame the driver forces the state to normal, so a fresh driver always starts
    // with a vanish, whatever state the target was left in.
    if (first_frame(rdram, object)) {
        MEM_WU(d + warp::kCleared) = 0;
        MEM_BU(ts + s::kTeleport) = tstate::kNormal;
    }
    const uint8_t state = MEM_BU(ts + s::kTeleport);
    // Act one sets the state to vanishing and spawns a controller, then returns. The controller
    // moves the state on to vanished.
    if (state == tstate::kNormal) {
        MEM_BU(ts + s::kTeleport) = tstate::kVanishing;
        spawn_controller(rdram, ctx, target);
        return;
    }
    // Any state other than vanished, such as vanishing or appearing, leaves the driver waiting for
    // a later frame.
    if (state != tstate::kVanished) {
        return;
    }
    call_args(rdram, ctx, func_80060C6C, {target, 2});
    func_8007B86C(rdram, ctx);
    // k takes the values 0, 4 and 8, so three words are copied: the destination's X, Y and Z go
    // into both the current and the previous position.
    for (uint32_t k = 0; k < 12; k += 4) {
        MEM_WU(ts + s::kX + k) = MEM_WU(d + warp::kDestination + k);
        MEM_WU(ts + s::kPrevX + k) = MEM_WU(d + warp::kDestination + k);
    }
    const uint32_t pose = MEM_WU(target + obj::kPose);
    set_half(rdram, pose + p::kHeading, MEM_W(d + warp::kHeading));
    set_half(rdram, pose + p::kDrawnA, MEM_W(d + warp::kHeading));
    // Positions keep 10 fraction bits, and an arithmetic shift by 10 gives whole units, e.g. 10240
    // becomes 10. X and Y go in float registers 12 and 14, and Z plus the centre offset goes as
    // float bits in a2. The result from v0 becomes the target's region.
    set_freg(ctx, 12, static_cast<float>(MEM_W(ts + s::kX) >> 10));
    set_freg(ctx, 14, static_cast<float>(MEM_W(ts + s::kY) >> 10));
    set_reg32(ctx, a2, float_to_bits(static_cast<float>((MEM_W(ts + s::kZ) >> 10) + half(rdram, ts + s::kCentre))));
    call_function(rdram, ctx, kRegionAt);
    set_half(rdram, ts + s::kRegion, reg32s(ctx, v0));
    set_flags(rdram, target, obj::flag::kNew);
    MEM_WU(ts + s::kFloor) = 0xC0000000u;
    // Act three sets the state to appearing and spawns a second controller. That controller
    // finishes the appearance on its own after the driver removes itself below.
    MEM_BU(ts + s::kTeleport) = tstate::kAppearing;
    spawn_controller(rdram, ctx, target);
    // Only a player gets the placement walk and the view placement built from the driver's view
    // data.
    if (is_player(rdram, target)) {
        func_8007FFFC(rdram, ctx);
        call_with_args(rdram, ctx, kPlaceView, {0, d + warp::kView, target, 0, 0});
    }
    remove(rdram, object);
}

// A per-frame controller that fades and stretches the target according to its teleport state. On
// the first frame it sets kPending and hides an appearing target. The pending block runs only
// once.
extern "C" void func_800486FC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t target = MEM_WU(object + obj::kParent);
    if (target == 0) {
        remove(rdram, object);
        return;
    }
    const uint32_t ts = shape_of(rdram, target);
    const uint32_t pose = MEM_WU(target + obj::kPose);
    const uint32_t d = MEM_WU(object + obj::kScratch);
    const bool player = is_player(rdram, target);
    if (first_frame(rdram, object)) {
        MEM_W(d + teleport::kPending) = 1;
        call_object(rdram, ctx, func_80048694, target);
    }
    uint8_t state = MEM_BU(ts + s::kTeleport);
    // When the state is not vanishing, the start is held back until func_8004862C gives nonzero.
    // Players always pass this test.
    if (MEM_W(d + teleport::kPending) != 0) {
        if (state != tstate::kVanishing) {
            set_reg32(ctx, a0, target);
            func_8004862C(rdram, ctx);
            if (reg32(ctx, v0) == 0) {
                return;
            }
        }
        MEM_W(d + teleport::kPending) = 0;
        if (!player) {
            uint32_t a = 0;
            // Only non-players get the up to three effect objects, placed 7 × sine and 7 × cosine
            // from the target. The angle moves by 0x555 only after a spawn that succeeds, so a
            // failed spawn is retried at the same angle.
            for (int i = 0; i < 3; i++) {
                const uint32_t x = MEM_WU(ts + s::kX) + static_cast<uint32_t>(mul(7, sine(rdram, a)));
                const uint32_t y = MEM_WU(ts + s::kY) + static_cast<uint32_t>(mul(7, cosine(rdram, a)));
                const uint32_t c = call_args(rdram, ctx, func_8006C4CC,
                                             {x, y, MEM_WU(ts + s::kZ), obj::kind::kEffect, 9,
                                              static_cast<uint32_t>(half(rdram, ts + s::kRegion))});
                if (c != 0) {
                    MEM_B(MEM_WU(c + obj::kSlot18) + sprite::kColourIndex) = 3;
                    call_object(rdram, ctx, func_8006BCB8, c);
                    a += 0x555;
                }
            }
        }
        if (state == tstate::kAppearing) {
            set_half(rdram, ts + s::kAlpha, 0);
            scale(rdram, pose, 1, 0x8B1);
            if (player) {
                start_appearance(rdram, ctx, target);
            }
        }
        // Level, height and width start from the target's current alpha, Z scale and X scale.
        // During an appearance these are 0, 0x8B1 and 1.
        MEM_W(d + teleport::kLevel) = MEM_HU(ts + s::kAlpha);
        MEM_W(d + teleport::kHeight) = MEM_H(pose + p::kScaleZ);
        MEM_W(d + teleport::kWidth) = MEM_H(pose + p::kScaleX);
    }
    state = MEM_BU(ts + s::kTeleport);
    // While vanishing, each frame lowers the level by 10, raises the height by 50 and lowers the
    // width by 50, stopping at 1. Starting from 255, the level runs 245, 235, 225 (the sound plays
    // here) and so on, down to 5. The next step, -5, marks the target vanished, zeroes its alpha
    // and removes the controller.
    if (state == tstate::kVanishing) {
        // These are the same hiding steps as in func_80048694. They run once, because bit 0x2 is
        // cleared the first time.
        if ((MEM_HU(target + obj::kListsWanted) & 0x2) != 0) {
            set_flags(rdram, target, obj::flag::k0x20);
            MEM_HU(target + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(target + obj::kListsWanted) & ~0x2);
            sync_lists(rdram, ctx, target);
            MEM_WU(target + obj::kFlags2) = MEM_WU(target + obj::kFlags2) | obj::flag2::kNotTargetable;
        }
        add_word(rdram, d + teleport::kLevel, -10);
        add_word(rdram, d + teleport::kHeight, 50);
        const int32_t width = MEM_W(d + teleport::kWidth) - 50;
        MEM_W(d + teleport::kWidth) = width < 1 ? 1 : width;
        const int32_t level = MEM_W(d + teleport::kLevel);
        if (level < 0) {
            MEM_BU(ts + s::kTeleport) = tstate::kVanished;
            remove(rdram, object);
            set_half(rdram, ts + s::kAlpha, 0);
            return;
        }
        set_half(rdram, ts + s::kAlpha, level);
        scale(rdram, pose, MEM_W(d + teleport::kWidth), MEM_W(d + teleport::kHeight));
        if (level == 225) {
            act_sound(rdram, ctx, object, target);
        }
    } else if (state == tstate::kAppearing) {
        if (MEM_W(d + teleport::kLevel) == 0 && player) {
            start_appearance(rdram, ctx, target);
        }
        add_word(rdram, d + teleport::kLevel, 10);
        add_word(rdram, d + teleport::kHeight, -50);
        const int32_t width = MEM_W(d + teleport::kWidth) + 50;
        MEM_W(d + teleport::kWidth) = width > 1024 ? 1024 : width;
        const int32_t level = MEM_W(d + teleport::kLevel);
        if (level < 256) {
            set_half(rdram, ts + s::kAlpha, level);
            scale(rdram, pose, MEM_W(d + teleport::kWidth), MEM_W(d + teleport::kHeight));
            if (level == 30) {
                act_sound(rdram, ctx, object, target);
            }
            return;
        }
        // At level 260 the target is fully restored: flag 0x20 is cleared, bit 0x2 is set in both
        // list words and synced, the target is targetable again, alpha is 255, the state is normal
        // and the scale is 1024.
        clear_flags(rdram, target, obj::flag::k0x20);
        MEM_HU(target + obj::kListsParked) = static_cast<uint16_t>(MEM_HU(target + obj::kListsParked) | 0x2);
        MEM_HU(target + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(target + obj::kListsWanted) | 0x2);
        sync_lists(rdram, ctx, target);
        MEM_WU(target + obj::kFlags2) = MEM_WU(target + obj::kFlags2) & ~obj::flag2::kNotTargetable;
        set_half(rdram, ts + s::kAlpha, 255);
        MEM_BU(ts + s::kTeleport) = tstate::kNormal;
        scale(rdram, pose, 1024, 1024);
        remove(rdram, object);
    }
}
