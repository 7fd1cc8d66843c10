// Attack and dodge triggers: handlers that request attack animations, fire projectiles or
// jump the behaviour script by where the target stands relative to the creature.
#include "handlers.h"

#include <vantor/translated_code.h>

using namespace game;
using namespace game::creatures::handlers;
using namespace game::creatures::detail;
using namespace mips_reg;

namespace {

// Handlers get an object in a0, its shape in a1, its AI record in a2 and its pose in a3, and most
// return early when they find no target. They read this creature's and its target's animations,
// distances and bearings through the helpers in handlers.h, and react by requesting an animation,
// spawning a shot or effect, toggling kScript, or changing the AI record's script word directly or
// through jump_script. Bearings are masked to 12 bits, so 0x1000 wraps to 0 and tests against
// 0x400 and 0xC00 split that range in quarters. Counters live in the AI record, the shape or the
// object's scratch record, set up when is_new reports a fresh object.
bool attacking(uint32_t anim) {
    return anim == 11 || anim == 12 || anim == 13 || anim == 17;
}

uint32_t target_current_anim(uint8_t* rdram, uint32_t target) {
    const uint32_t anim = anim_of(rdram, target);
    // A target without an anim record reads as 0, which matches none of the numbers callers test
    // for.
    return anim != 0 ? MEM_BU(anim + an::kCurrent) : 0;
}

} // namespace

extern "C" void func_80053EA8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), ai = reg32(ctx, a2), pose = reg32(ctx, a3);
    const uint32_t current = current_anim(rdram, object);
    // While 34 shows, each call spawns at model points 7 and 8 and checks nothing else.
    if (current == 34) {
        spawn_at_model_point(rdram, ctx, object, shape, 7, 7, 6);
        spawn_at_model_point(rdram, ctx, object, shape, 8, 7, 6);
        return;
    }
    const uint32_t target = target_of(rdram, ai);
    if (target == 0 || current != 7 || MEM_H(ai + cr::kWaitCounter) >= 50 || MEM_W(shape + sh::k0x28) <= 30) {
        return;
    }
    const uint32_t ts = MEM_WU(target + obj::kShape);
    // sra by 10 drops the 1/1024 fraction of each coordinate difference before the angle is taken.
    const int32_t angle = angle_of(rdram, ctx, sra(MEM_WU(shape + sh::kX) - MEM_WU(ts + sh::kX), 10),
                                   sra(MEM_WU(shape + sh::kY) - MEM_WU(ts + sh::kY), 10));
    // Adding 0x800 puts an angle equal to the heading at 0x800; b below 0x400 or above 0xC00 means
    // they differ by more than 0x400, which resets the wait counters and sets the script word.
    const int32_t b = (angle - MEM_H(pose + ps::kHeading) + 0x800) & 0xFFF;
    if (b < 0x400 || b > 0xC00) {
        MEM_H(ai + cr::kWaitCounter) = 0;
        MEM_H(ai + cr::kWaitThreshold) = 0;
        MEM_WU(ai + cr::kScript) = 0x80098218;
    }
}

extern "C" void func_80055014(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), ai = reg32(ctx, a2), pose = reg32(ctx, a3);
    const uint32_t type = MEM_BU(object + obj::kType);
    // Only type 4 makes this sound, on a 0 from rand_below(200); bit 1 of rand16 picks 796 or 795.
    if (type == 4 && rand_below(rdram, ctx, 200) == 0) {
        sound(rdram, ctx, (rand16(rdram, ctx) & 0x2) != 0 ? 796 : 795, object);
    }
    if (is_new(rdram, object)) {
        MEM_H(shape + sh::k0x68) = 8;
    }
    const uint32_t target = target_of(rdram, ai);
    if (target == 0) {
        return;
    }
    // While 26 shows, flag 0x8 is clear and Flags2 bit 0x8000000 set; any other animation reverses
    // both on each call with a target.
    if (current_anim(rdram, object) == 26) {
        clear_flags(rdram, object, 0x8);
        MEM_WU(object + obj::kFlags2) = MEM_WU(object + obj::kFlags2) | 0x8000000;
    } else {
        set_flags(rdram, object, 0x8);
        MEM_WU(object + obj::kFlags2) = MEM_WU(object + obj::kFlags2) & ~0x8000000u;
    }
    const uint32_t their = target_current_anim(rdram, target);
    // Goes on only while the target shows 30 or 25 and this creature neither shows nor has
    // requested 26.
    if (requested_anim(rdram, object) == 26 || current_anim(rdram, object) == 26 || (their != 30 && their != 25)) {
        return;
    }
    int32_t d = 0;
    target_distance(rdram, ctx, shape, ai, d);
    const int32_t b = bearing_of(rdram, ctx, shape, MEM_WU(target + obj::kShape), pose) & 0xFFF;
    // d under 400 and b in 0x000–0x3FF or 0xC01–0xFFF jump to one of two scripts, chosen by
    // whether the type is 4.
    if (d < 400 && (b < 0x400 || b >= 0xC01)) {
        jump_script(rdram, ctx, ai, type == 4 ? 0x80098EDC : 0x80098D84);
    }
}

extern "C" void func_800552A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), ai = reg32(ctx, a2);
    const uint32_t rec = MEM_WU(object + obj::kScratch);
    // Three words of the scratch record: frames counted in range, the frame limit before the next
    // shot, and shots in the current pair.
    const uint32_t frames = rec + 4, pause = rec + 8, shots = rec + 0xC;
    if (is_new(rdram, object)) {
        MEM_H(shape + sh::k0x68) = 10;
        MEM_W(pause) = 10;
        MEM_W(frames) = 0;
        MEM_W(shots) = 0;
        MEM_WU(ai + cr::kScript) = 0x80099704;
        return;
    }
    // With kByteE2 and kWordD0 both 1 the script word is reset on every call and nothing else
    // runs.
    if (MEM_BU(object + obj::kByteE2) == 1 && MEM_WU(object + obj::kWordD0) == 1) {
        MEM_WU(ai + cr::kScript) = 0x80099704;
        return;
    }
    if (MEM_BU(shape + sh::k0x6C) == 22) {
        spawn_child_at(rdram, ctx, shape, 6, 135, object);
        // Clearing k0x6C makes one child each time the byte is set to 22.
        MEM_BU(shape + sh::k0x6C) = 0;
    }
    if (current_anim(rdram, object) == 30 || MEM_BU(ai + cr::kAttackAnim) == 30) {
        // The count restarts while 30 shows or is the attack animation, so the pause is counted
        // from after the shot.
        MEM_W(frames) = 0;
        return;
    }
    const uint32_t target = target_of(rdram, ai);
    if (target == 0) {
        return;
    }
    const int32_t d = flat_distance(rdram, ctx, shape, MEM_WU(target + obj::kShape));
    // Example: from pause 10, shots 0, the first shot comes on the 11th frame in range (11 > 10)
    // and shots becomes 1; 11 frames later shots reaches 2, so pause 100, shots 0, and the next
    // shot comes after 101 frames. Leaving the range keeps the count; below 750 the script word
    // changes, 750–1000 and 2000 up do nothing.
    if (d >= 1001 && d <= 1999) {
        MEM_W(frames) = MEM_W(frames) + 1;
        if (MEM_W(frames) > MEM_W(pause)) {
            MEM_W(frames) = 0;
            MEM_W(shots) = MEM_W(shots) + 1;
            if (MEM_W(shots) < 2) {
                MEM_W(pause) = 10;
            } else {
                MEM_W(pause) = 100;
                MEM_W(shots) = 0;
            }
            request_anim(rdram, object, 30);
        }
    } else if (d < 750) {
        MEM_WU(ai + cr::kScript) = 0x800997B4;
    }
}

extern "C" void func_80055DA0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), ai = reg32(ctx, a2), pose = reg32(ctx, a3);
    const uint32_t current = current_anim(rdram, object);
    if (current == 23) {
        // Animation 23 fades alpha by 2, shrinks all three scales by 16 and turns the heading 500
        // per call; from scale 256 it reaches 16 on the 15th call and the object is killed.
        MEM_H(shape + sh::kAlpha) = static_cast<int16_t>(MEM_H(shape + sh::kAlpha) - 2);
        for (uint32_t field : {ps::kScaleX, ps::kScaleZ, ps::kScaleY}) {
            MEM_H(pose + field) = static_cast<int16_t>(MEM_H(pose + field) - 16);
        }
        MEM_H(pose + ps::kHeading) = static_cast<int16_t>(MEM_H(pose + ps::kHeading) + 500);
        if (MEM_H(pose + ps::kScaleX) <= 31) {
            kill(rdram, object);
        }
        return;
    }
    MEM_H(shape + sh::kAlpha) = 180;
    bool passed = false;
    if (rand_below(rdram, ctx, 4) == 0) {
        const uint32_t target = target_of(rdram, ai);
        int32_t d = 0;
        if (target != 0 && target_distance(rdram, ctx, shape, ai, d)) {
            const uint32_t ts = MEM_WU(target + obj::kShape);
            // Tested on a 0 from rand_below(4): the target must be within the leash of the home
            // point, at distance 401 or more, and pass in_front with kHalfAngle.
            passed = flat_distance(rdram, ctx, ai + cr::kHome, ts) < MEM_W(ai + cr::kLeash) && d >= 401 &&
                     in_front(bearing_of(rdram, ctx, shape, ts, pose), MEM_H(ai + cr::kHalfAngle));
        }
    }
    // 11 is requested only when no attack (11, 12, 13, 17) shows; kScript stays clear while
    // attacking or on a pass and is set otherwise.
    if (passed && !attacking(current)) {
        request_anim(rdram, object, 11);
    }
    if (attacking(current) || passed) {
        clear_flags(rdram, object, obj::flag::kScript);
    } else {
        set_flags(rdram, object, obj::flag::kScript);
    }
}

extern "C" void func_800566A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t player = nearest_player(rdram, ctx, shape);
    if (player == 0) {
        return;
    }
    // Bit 0x400 is cleared and relink called once, on the first call that sees it set.
    if ((MEM_HU(object + obj::kListsWanted) & 0x400) != 0) {
        MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) & ~0x400);
        relink(rdram, ctx, object);
    }
    const uint32_t ps_ = MEM_WU(player + obj::kShape);
    if (ps_ == 0) {
        return;
    }
    const int32_t d = distance_3d(rdram, ctx, shape, ps_);
    if (MEM_BU(shape + sh::k0x6C) == 22) {
        const int32_t g = gravity(rdram);
        // Zero gravity breaks before the division below.
        if (g == 0) {
            do_break(0x800566A0);
        }
        // height adds the shape's centre, shifted to 1/1024 units, to its z above the floor; q is
        // that height in gravity steps.
        const uint32_t height = (static_cast<uint32_t>(MEM_H(shape + sh::kCentre)) << 10) + MEM_WU(shape + sh::kZ) -
                                MEM_WU(shape + sh::kFloor);
        const int32_t q = div_s32(static_cast<int32_t>(height), g).quotient;
        const uint32_t shot = model_spawn(rdram, ctx, object, shape, pose, 7, 23, 4, 0);
        if (shot != 0) {
            const int32_t b = bearing_of(rdram, ctx, shape, ps_, pose);
            // Heading plus bearing gives the absolute direction to the player.
            const uint32_t a = static_cast<uint32_t>(MEM_H(pose + ps::kHeading) + b);
            const uint32_t ss = MEM_WU(shot + obj::kShape);
            if (ss != 0) {
                // A lobber less than one gravity step above its floor throws straight down.
                int32_t vx = 0, vy = 0;
                if (q != 0) {
                    const int32_t divisor = static_cast<int32_t>(10u * static_cast<uint32_t>(q));
                    // Example: q 5 makes the divisor 50; with sine 100 and d 1000, vx is
                    // -100000/50 = -2000. The products are taken unsigned, so they wrap rather
                    // than overflow as signed.
                    vx = div_s32(static_cast<int32_t>(0u -
                                                      static_cast<uint32_t>(sine(rdram, a)) * static_cast<uint32_t>(d)),
                                 divisor)
                             .quotient;
                    vy = div_s32(static_cast<int32_t>(0u - static_cast<uint32_t>(cosine(rdram, a)) *
                                                               static_cast<uint32_t>(d)),
                                 divisor)
                             .quotient;
                }
                MEM_W(ss + sh::kVelX) = vx;
                MEM_W(ss + sh::kVelY) = vy;
                MEM_W(ss + sh::kVelZ) = 0;
            }
            // Cleared only when the shot spawned, so a failed spawn retries on the next call.
            MEM_BU(shape + sh::k0x6C) = 0;
        }
    }
    const int32_t top =
        static_cast<int32_t>(MEM_WU(ps_ + sh::kZ) + (static_cast<uint32_t>(MEM_H(ps_ + sh::kCentre)) << 10));
    // From at or above the player's top, at distance 501 or more, on a 0 from rand_below(7) and
    // passing in_front with 0x200, it requests 30.
    if (MEM_W(shape + sh::kZ) >= top && d >= 501 && rand_below(rdram, ctx, 7) == 0) {
        if (in_front(bearing_of(rdram, ctx, shape, ps_, pose), 0x200)) {
            request_anim(rdram, object, 30);
        }
    }
}

extern "C" void func_80056A18(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), ai = reg32(ctx, a2), pose = reg32(ctx, a3);
    if (is_new(rdram, object)) {
        MEM_H(shape + sh::k0x68) = 10;
    }
    const uint32_t target = target_of(rdram, ai);
    int32_t d = 0;
    if (!target_distance(rdram, ctx, shape, ai, d)) {
        return;
    }
    const uint32_t their = target_current_anim(rdram, target);
    const uint32_t current = current_anim(rdram, object);
    bool attack = false;
    // With the target in 30 and k0x5A set, it attacks on a 0 from rand_below(25); else, target not
    // in 30 and either under 501 away or not in 7, it only sets kScript unless attacking; anything
    // else attacks when in_front passes with kHalfAngle and rand_below(100) gives 0.
    if (their == 30 && MEM_BU(shape + sh::k0x5A) != 0 && rand_below(rdram, ctx, 25) == 0) {
        attack = true;
    } else if ((d < 501 || current != 7) && their != 30) {
        if (!attacking(current)) {
            set_flags(rdram, object, obj::flag::kScript);
        }
        return;
    } else {
        attack =
            in_front(bearing_of(rdram, ctx, shape, MEM_WU(target + obj::kShape), pose), MEM_H(ai + cr::kHalfAngle)) &&
            rand_below(rdram, ctx, 100) == 0;
    }
    if (attack) {
        request_anim(rdram, object, 11);
        clear_flags(rdram, object, obj::flag::kScript);
        // An attack requests 11, clears kScript and jumps the script.
        jump_script(rdram, ctx, ai, 0x8009AC7C);
    }
}
