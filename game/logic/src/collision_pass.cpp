// The collision pass over the colliding objects of list 8 (fast objects in sub-steps), the
// hazard objects a player touched, and the effects of the ground polygon under an object:
// bounces, slowing, footstep kinds, burning ground and sinking vortices.
#include <game/logic/animation.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

#include "touch_calls.h"

using namespace game;
using namespace game::touch;
using namespace mips_reg;
namespace s = game::obj::shape;
namespace pl = game::obj::player;
namespace ps = game::obj::pose;

namespace {

// Objects with this bit in their flags go through sub_steps, which moves them in several smaller
// steps with a collision after each one. Objects without it get one collide_once per pass.
constexpr uint32_t kSubStepped = 0x40000000;
// When this flags2 bit is set, the object skips the ground-code lookup and all of func_80069840's
// effects.
constexpr uint32_t kNoGroundEffects = 0x2;
// This bit is cleared before every ground lookup and set again by func_80069840 only when the code
// has a bit of 0x30. So it shows only the ground found in the latest pass.
constexpr uint32_t kGroundMark = 0x4000;
// Ground effects apply only while the shape's Z is at most this much above its floor value.
constexpr int32_t kGroundReach = 30720;

// Runs the solid response with object, shape and pose, then the polygon collision with the object.
// The solid response always comes first.
void collide_once(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t pose) {
    call4(rdram, ctx, anim::kSolidResponse, object, shape, pose);
    call4(rdram, ctx, anim::kPolygonCollide, object);
}

// The velocity length from func_8006043C is cut into n steps of at most about r - 20 each. For
// example, length 300 and radius 60 (not slow) give n = 300 / 40 = 7. The slow state halves r,
// which doubles the number of steps.
void sub_steps(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t pose) {
    set_reg32(ctx, a0, shape + s::kVelX);
    func_8006043C(rdram, ctx);
    const int32_t length = reg32s(ctx, v0);
    int32_t r = MEM_H(shape + s::kRadius);
    if (call4(rdram, ctx, anim::kSlowState) != 0) {
        r = r / 2;
    }
    // Any radius below 22 becomes 21, so the divisor r - 20 is at least 1 and never zero or
    // negative.
    if (r < 22) {
        r = 21;
    }
    int32_t n = static_cast<int32_t>(div_s32(length, r - 20).quotient);
    // A zero or short velocity still gives one step, so the object is collided at least once.
    if (n < 1) {
        n = 1;
    }
    int32_t step[3];
    for (uint32_t i = 0; i < 3; i++) {
        // The integer division drops the remainder. With a velocity of 100 over 3 steps, each step
        // is 33 and the object moves 99 in all.
        step[i] = static_cast<int32_t>(div_s32(MEM_W(shape + s::kVelX + 4 * i), n).quotient);
    }
    // Players of type 10 or above are exempt from damping.
    const bool fast_player = is_player(rdram, object) && type(rdram, object) >= 10;
    // Damping scales each step by 1024 / damping, so a damping of 2048 halves the step. A damping
    // of zero reaches do_break before any division happens.
    if ((flags(rdram, object) & obj::flag::kDamping) != 0 && !fast_player) {
        const int32_t damping = MEM_H(shape + s::k0x44);
        if (damping == 0) {
            do_break(0x80069C5C);
        }
        for (int32_t& c : step) {
            c = static_cast<int32_t>(div_s32(c * 1024, damping).quotient);
        }
    }
    // Each step adds the step vector to X, Y and Z, which are three consecutive words, and then
    // collides. Collisions therefore see every point in between.
    for (int32_t k = 0; k < n; k++) {
        for (uint32_t i = 0; i < 3; i++) {
            MEM_W(shape + s::kX + 4 * i) = MEM_W(shape + s::kX + 4 * i) + step[i];
        }
        collide_once(rdram, ctx, object, shape, pose);
    }
}

// This applies only when shape byte 0x5D is 77 and the object is a targetable player with a model.
// It then throws the player back using the heading of the toucher's pose and requests the
// knock-back animation.
void hazard_object_push(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape) {
    if (MEM_BU(shape + s::k0x5D) != 77 || !is_player(rdram, object) ||
        (flags2(rdram, object) & obj::flag2::kNotTargetable) != 0) {
        return;
    }
    const uint32_t model = MEM_WU(object + obj::kAnim);
    if (model == 0) {
        return;
    }
    const uint32_t knock = MEM_BU(MEM_WU(object + obj::kPlayer) + pl::kKnockBackAnim);
    // If the knock-back animation is already playing or requested, the function returns. This
    // keeps the push from starting again on every pass during the animation.
    if (MEM_BU(model + obj::anim::kCurrent) == knock || MEM_BU(model + obj::anim::kRequested) == knock) {
        return;
    }
    const uint32_t hazard = MEM_WU(shape + s::kToucher);
    const uint32_t h = MEM_HU(MEM_WU(hazard + obj::kPose) + ps::kHeading);
    // The horizontal velocity is the negated, doubled sine and cosine of the toucher's heading.
    // The upward velocity is a fixed 30720.
    MEM_W(shape + s::kVelX) = -2 * sine(rdram, h);
    MEM_W(shape + s::kVelY) = -2 * cosine(rdram, h);
    MEM_W(shape + s::kVelZ) = 30720;
    MEM_BU(model + obj::anim::kRequested) = static_cast<uint8_t>(knock);
    call4(rdram, ctx, anim::kKnockDown, 4, object);
}

// This function is only called when the code has a bit in 0x7C0. Some examples: 0x0040 gives 1,
// 0x0080 gives 2, 0x0100 gives 4, 0x00C0 gives 3, and 0x0400 gives 8. Bit 0x0200 overrides
// everything to 9. Classes 5 to 7 match no branch in either handler.
uint32_t hazard_class(uint32_t code) {
    uint32_t c;
    if ((code & 0x0580) == 0) {
        c = (code >> 6) & 1;
    } else if ((code & 0x0400) != 0) {
        c = 8;
    } else {
        c = (code >> 6) & 7;
    }
    if ((code & 0x0200) != 0) {
        c = 9;
    }
    return c;
}

// Multiplies X, Y and Z velocity by factor / 1024. For example, 10240 × 972 >> 10 = 9720. The
// product is taken in 32 bits, so its low bits hold the signed result even for negative
// velocities.
void scale_velocity(uint8_t* rdram, uint32_t shape, uint32_t factor) {
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_W(shape + s::kVelX + i) = static_cast<int32_t>(MEM_WU(shape + s::kVelX + i) * factor) >> 10;
    }
}

// Each call lowers all three scale halves by 16 and alpha by 2. Both handlers apply it on every
// pass through a class-8 ground.
void shrink(uint8_t* rdram, uint32_t pose, uint32_t shape) {
    for (uint32_t i = 0; i < 6; i += 2) {
        MEM_H(pose + ps::kScaleX + i) = static_cast<int16_t>(MEM_H(pose + ps::kScaleX + i) - 16);
    }
    MEM_H(shape + s::kAlpha) = static_cast<int16_t>(MEM_H(shape + s::kAlpha) - 2);
}

// Adds 81920 to Z velocity as a hop, then calls func_8006C508 with the shape, the effect kind and
// 42.
void burn_effect(uint8_t* rdram, MipsContext* ctx, uint32_t shape) {
    MEM_W(shape + s::kVelZ) = MEM_W(shape + s::kVelZ) + 81920;
    set_reg32(ctx, a0, shape);
    set_reg32(ctx, a1, obj::kind::kEffect);
    set_reg32(ctx, a2, 42);
    func_8006C508(rdram, ctx);
}

// Passes the sound id in a0 and the emitter object in a1 to func_8005DC84.
void sound(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t emitter) {
    set_reg32(ctx, a0, id);
    set_reg32(ctx, a1, emitter);
    func_8005DC84(rdram, ctx);
}

} // namespace

// The next link is read before the object is handled. The walk can then carry on even if handling
// changes the object's list links, since func_8006A15C calls func_8006D474 after editing them.
extern "C" void func_80069AD4(uint8_t* rdram, MipsContext* ctx) {
    uint32_t next = MEM_WU(obj::list_head(8));
    while (next != 0) {
        const uint32_t object = next;
        next = MEM_WU(object + obj::list_next(8));
        const uint32_t shape = MEM_WU(object + obj::kShape);
        const uint32_t pose = MEM_WU(object + obj::kPose);
        // Objects flagged as new skip both the normal reset before collision and the ground check
        // after it.
        const bool fresh = (flags(rdram, object) & obj::flag::kNew) != 0;
        if (!fresh) {
            call_function(rdram, ctx, anim::kNormalReset);
        }
        if ((flags(rdram, object) & kSubStepped) == 0) {
            collide_once(rdram, ctx, object, shape, pose);
        } else {
            sub_steps(rdram, ctx, object, shape, pose);
        }
        if (!fresh) {
            call4(rdram, ctx, anim::kGroundCheck, object);
        }
        hazard_object_push(rdram, ctx, object, shape);
        if (is_player(rdram, object)) {
            // The player's footstep kind is zeroed on every pass. It is set again only when
            // func_80069840 runs with a nonzero ground code.
            MEM_BU(MEM_WU(object + obj::kPlayer) + pl::kFootstep) = 0;
        }
        if ((flags2(rdram, object) & kNoGroundEffects) == 0 &&
            MEM_W(shape + s::kZ) <= MEM_W(shape + s::kFloor) + kGroundReach) {
            // The ground mark is dropped here so that only the current ground can set it again.
            MEM_WU(object + obj::kFlags2) = flags2(rdram, object) & ~kGroundMark;
            // Only the low 16 bits of the ground code are used. A code of 0 means no effects at
            // all.
            const uint32_t code = call4(rdram, ctx, anim::kGroundCode, shape, 0) & 0xFFFF;
            if (code != 0) {
                set_reg32(ctx, a0, object);
                set_reg32(ctx, a1, shape);
                set_reg32(ctx, a2, code);
                func_80069840(rdram, ctx);
            }
        }
    }
}

// Each bit group of the code is checked on its own, so effects add up. For example, 0x2801 gives a
// 51200 hop, scales velocity by 972/1024 and sets footstep kind (0x2801 >> 13) & 7 = 1. Bits 0x1
// and 0x2 together add 153600.
extern "C" void func_80069840(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), code = reg32(ctx, a2) & 0xFFFF;
    if ((code & 0x1) != 0) {
        MEM_W(shape + s::kVelZ) = MEM_W(shape + s::kVelZ) + 51200;
    }
    if ((code & 0x2) != 0) {
        MEM_W(shape + s::kVelZ) = MEM_W(shape + s::kVelZ) + 102400;
    }
    if ((code & 0x30) != 0) {
        MEM_WU(object + obj::kFlags2) = flags2(rdram, object) | kGroundMark;
    }
    if ((code & 0x07C0) != 0) {
        const uint32_t c = hazard_class(code);
        // The model and player-state pointers go at sp+0x10 and sp+0x14 as the fifth and sixth
        // arguments, which both handlers read through sp_of. The frame must stay alive until the
        // call returns.
        StackFrame frame(ctx, 0x20);
        MEM_WU(frame.base() + 0x10) = MEM_WU(object + obj::kAnim);
        MEM_WU(frame.base() + 0x14) = MEM_WU(object + obj::kPlayer);
        set_reg32(ctx, a0, c);
        set_reg32(ctx, a1, object);
        set_reg32(ctx, a2, shape);
        set_reg32(ctx, a3, MEM_WU(object + obj::kPose));
        if (is_player(rdram, object)) {
            func_80069F1C(rdram, ctx);
        } else {
            func_8006A15C(rdram, ctx);
        }
    }
    if ((code & 0x0800) != 0) {
        scale_velocity(rdram, shape, 972);
    }
    if ((code & 0x1000) != 0) {
        scale_velocity(rdram, shape, 819);
    }
    if (is_player(rdram, object)) {
        MEM_BU(MEM_WU(object + obj::kPlayer) + pl::kFootstep) = static_cast<uint8_t>((code >> 13) & 7);
    }
}

// Does nothing while shape byte 0x5A is 0. Class 8 is the vortex, classes 1 to 4 burn, and class 9
// clears flag 0x8 and requests animation 23.
extern "C" void func_80069F1C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t c = reg32(ctx, a0), player = reg32(ctx, a1), shape = reg32(ctx, a2), pose = reg32(ctx, a3);
    const uint32_t model = MEM_WU(sp_of(ctx) + 0x10);
    const uint32_t state = MEM_WU(sp_of(ctx) + 0x14);
    if (MEM_BU(shape + s::k0x5A) == 0) {
        return;
    }
    const uint32_t form = type(rdram, player);
    if (c == 8) {
        // Shape byte 0x6C is set to 33 right after this, so the form's vortex sound and the view
        // update run only on the first pass in the vortex.
        if (MEM_BU(shape + s::k0x6C) != 33) {
            sound(rdram, ctx, MEM_HU(anim::kVortexSounds + 2 * form), player);
            StackFrame frame(ctx, 0x28);
            const uint32_t point = frame.base() + 0x18;
            MEM_W(point + 0) = MEM_W(shape + s::kX) + 102400;
            MEM_W(point + 4) = MEM_W(shape + s::kY) + 102400;
            MEM_W(point + 8) = MEM_W(shape + s::kZ) + 614400;
            MEM_WU(frame.base() + 0x10) = 1;
            call4(rdram, ctx, anim::kViewUpdate, 3, point, player, 0);
        }
        MEM_BU(shape + s::k0x6C) = 33;
        MEM_BU(model + obj::anim::kRequested) = 2;
        start_animation(rdram, ctx, player, 1);
        shrink(rdram, pose, shape);
        // After each shrink, the scale is tested for exact values. At 512 it calls the knock-down
        // with -1, at 160 it plays sound 11 and sets the counter to 20, and below 32 it calls the
        // life-lost routine and zeroes alpha.
        const int32_t scale = MEM_H(pose + ps::kScaleX);
        if (scale == 512) {
            call4(rdram, ctx, anim::kKnockDown, 0xFFFFFFFF, player);
        }
        if (scale == 160) {
            sound(rdram, ctx, 11, player);
            MEM_W(state + pl::kCounter2C) = 20;
        }
        // The heading grows by 200 on each pass, which spins the player while they shrink.
        MEM_HU(pose + ps::kHeading) = static_cast<uint16_t>(MEM_HU(pose + ps::kHeading) + 200);
        if (scale < 32) {
            call_function(rdram, ctx, anim::kLifeLost);
            MEM_H(shape + s::kAlpha) = 0;
        }
    } else if (c >= 1 && c <= 4) {
        // A player already in animation 23 is not burned again.
        if (MEM_BU(model + obj::anim::kCurrent) == 23) {
            return;
        }
        burn_effect(rdram, ctx, shape);
        call4(rdram, ctx, anim::kKnockDown, 4, player);
        sound(rdram, ctx, MEM_HU(anim::kBurnSounds + 2 * form), player);
    } else if (c == 9) {
        MEM_WU(player + obj::kFlags) = flags(rdram, player) & ~obj::flag::k0x8;
        MEM_BU(model + obj::anim::kRequested) = 23;
    }
}

// The non-player ground handler. Like the player one, it does nothing while shape byte 0x5A is 0.
extern "C" void func_8006A15C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t c = reg32(ctx, a0), object = reg32(ctx, a1), shape = reg32(ctx, a2), pose = reg32(ctx, a3);
    const uint32_t model = MEM_WU(sp_of(ctx) + 0x10);
    if (MEM_BU(shape + s::k0x5A) == 0) {
        return;
    }
    if (c == 8) {
        // Clears list-wanted bit 0x2 and lets func_8006D474 apply the change. It also drops the
        // script flag before the object starts shrinking.
        MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) & ~0x2u);
        set_reg32(ctx, a0, object);
        func_8006D474(rdram, ctx);
        MEM_WU(object + obj::kFlags) = flags(rdram, object) & ~obj::flag::kScript;
        if (model != 0) {
            MEM_BU(model + obj::anim::kRequested) = 2;
        }
        shrink(rdram, pose, shape);
        const int32_t alpha = MEM_H(shape + s::kAlpha);
        // Alpha falls by 2 on each pass, so it lands on 0 from an even start and on 1 from an odd
        // one. Both values mark the object dead.
        if (alpha == 0 || alpha == 1) {
            MEM_WU(object + obj::kFlags) = flags(rdram, object) | obj::flag::kDead;
        }
    } else if (c == 9) {
        if (model != 0) {
            MEM_BU(model + obj::anim::kRequested) = 23;
        }
    } else if (c >= 1 && c <= 4) {
        burn_effect(rdram, ctx, shape);
        // Each burn takes 50 life. Any result below 0 is stored as -1, for example 30 becomes -20
        // and then -1, and animation 23 is requested.
        const int32_t left = MEM_H(shape + s::kLife) - 50;
        MEM_H(shape + s::kLife) = static_cast<int16_t>(left);
        if (left < 0) {
            MEM_H(shape + s::kLife) = -1;
            if (model != 0) {
                MEM_BU(model + obj::anim::kRequested) = 23;
            }
        }
    }
}
