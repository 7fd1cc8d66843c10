// The player in deep water: paddling and floating at the surface, the dive, swimming
// under water with strokes, the air supply and drowning, and the swim attack.
#include "player_calls.h"

#include <cstdlib>

using namespace game;
using namespace game::player;
using namespace mips_reg;
namespace a = game::obj::anim;
namespace s = game::obj::shape;
namespace p = game::obj::pose;
namespace pl = game::obj::player;

namespace {

constexpr uint32_t kFacing = 0x8001DD2C; // a0 object: facing direction vector
// The value of shape byte 0x6C while a dive runs; the other values written there are 0, 2 and 4.
constexpr uint8_t kDiving = 25;

int32_t clamp(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : v > high ? high : v;
}

// Steps value by step toward target and snaps to it once within step, e.g. toward(100, 0, 24) = 76
// and toward(10, 0, 24) = 0.
int32_t toward(int32_t value, int32_t target, int32_t step) {
    if (value < target - step) {
        return value + step;
    }
    if (value > target + step) {
        return value - step;
    }
    return target;
}

// Passes the address of the shape's velocity words and returns the routine's signed result, which
// the strokes compare against the form's cap at params + 0x0C.
int32_t speed_of(uint8_t* rdram, MipsContext* ctx, uint32_t shape) {
    set_reg32(ctx, a0, shape + s::kVelX);
    func_8006043C(rdram, ctx);
    return reg32s(ctx, v0);
}

} // namespace

// Runs one frame of a player in water: the dive, the animation request, air and drowning, bubbles,
// steering and pitch, floating at the surface, strokes under water and the swim attack, in that
// order, with several early returns.
extern "C" void func_80065550(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t state = MEM_WU(object + obj::kPlayer);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t index = MEM_BU(state + pl::kNumber);
    const uint32_t input = input_record(rdram, state);
    const uint32_t status = kStatus + kStatusSize * index;
    const uint32_t form = MEM_BU(object + obj::kType);
    // Each form has a 48-byte parameter block; word 0x0C is the speed cap both thrust paths test.
    const uint32_t params = kFormParameters + 48 * form;

    MEM_BU(state + pl::kKnockBackAnim) = 73;
    // Records the vertical velocity as it is on entry, before this frame changes it.
    MEM_W(state + pl::kWord50) = MEM_W(shape + s::kVelZ);
    call4(rdram, ctx, kFacing, object);
    const uint32_t current = MEM_BU(model + a::kCurrent);
    // Animation 20 in the current or requested slot ends the frame before anything else, including
    // the air count.
    if (current == 20 || MEM_BU(model + a::kRequested) == 20) {
        return;
    }
    set_reg32(ctx, a0, state);
    func_80063490(rdram, ctx);
    // Life is reset to 100 on every frame that gets past the check above.
    MEM_H(shape + s::kLife) = 100;

    const int32_t axis_a = MEM_H(input + input::kAxisA), axis_b = MEM_H(input + input::kAxisB);
    const int32_t magnitude = MEM_W(input + input::kMagnitude);
    const uint32_t held = MEM_WU(input + input::kHeld), pressed = MEM_WU(input + input::kPressed);
    const int32_t theta = static_cast<int32_t>(
        call4(rdram, ctx, anim::kArcTangent, static_cast<uint32_t>(axis_a), static_cast<uint32_t>(axis_b)));
    // Converts the view yaw from degrees to 12-bit steps and adds it, so the stick direction is
    // taken relative to the view; yaw 90 adds 1024.
    const uint32_t target =
        static_cast<uint32_t>(theta + trunc_w(MEM_F32(state + pl::kViewYaw) * 4096.0f / 360.0f)) & 0xFFF;
    // A third of each axis drives steering and pitch below; a zero third leaves that rate as it
    // was.
    const int32_t a3 = static_cast<int32_t>(div_s32(axis_a, 3).quotient);
    const int32_t b3 = static_cast<int32_t>(div_s32(axis_b, 3).quotient);
    // Byte 0x5B is the water state: the code treats 1 as at the surface and 2 as under water.
    const uint32_t water = MEM_BU(shape + s::k0x5B);

    // Dive.
    if (MEM_BU(shape + s::k0x6C) == kDiving) {
        const uint32_t counter = MEM_BU(shape + s::k0x6D);
        if (counter != 0 && MEM_BU(shape + s::k0x5A) == 0) {
            const int32_t pitch = MEM_H(pose + p::kPitch);
            // Pitch moves by 80 toward -1024 until it is inside -1104..-944; from 512 that takes
            // 19 frames, reaching -1008, and the next frame sets exactly -1024.
            if (pitch < -1104 || pitch > -944) {
                MEM_H(pose + p::kPitch) = static_cast<int16_t>(pitch < -1024 ? pitch + 80 : pitch - 80);
            } else {
                MEM_H(pose + p::kPitch) = -1024;
                // Each settled dive frame lowers vertical velocity by 3072 and counts one down.
                MEM_W(shape + s::kVelZ) = MEM_W(shape + s::kVelZ) - 3072;
                // The counter starts at 10, so sound 284 plays on the first settled frame only.
                if (counter == 10) {
                    sound(rdram, ctx, 284, object);
                }
                MEM_BU(shape + s::k0x6D) = static_cast<uint8_t>(counter - 1);
            }
            // Every dive frame returns here; the rest waits until the counter is zero or ground is
            // touched (0x5A non-zero), which clears the dive state.
            return;
        }
        MEM_BU(shape + s::k0x6C) = 0;
    }

    // Unless animation 69 or 71 plays, 69 is requested, except while 31 or 70 plays or 31 or 71 is
    // already requested; hover and the stroke counter reset.
    if (current != 69 && current != 71) {
        const uint32_t requested = MEM_BU(model + a::kRequested);
        if (current != 31 && current != 70 && requested != 31 && requested != 71) {
            MEM_BU(model + a::kRequested) = 69;
        }
        MEM_W(state + pl::kHover) = 0;
        MEM_BU(shape + s::k0x6D) = 0;
    }

    // Air.
    if (water == 2) {
        int32_t air = MEM_H(state + pl::kHalf9E);
        // Forms 4 and 9 do not use up air.
        if (form != 4 && form != 9) {
            air -= 1;
        }
        // The status copy gets the value before the 2000 cap below.
        MEM_H(status + kStatusAirA) = static_cast<int16_t>(air);
        if (air > 2000) {
            air = 2000;
        }
        MEM_H(state + pl::kHalf9E) = static_cast<int16_t>(air);
        // Under 200 the warning plays every 20 frames, at 180, 160 and so on; at 0 it plays and
        // drowning follows in the same frame.
        if (air < 200 && air % 20 == 0) {
            sound(rdram, ctx, 292, object);
        }
        if (air < 1) {
            // Drowning: knock-down with -1 as first argument, animation 74 requested and started,
            // then the frame ends.
            call4(rdram, ctx, anim::kKnockDown, 0xFFFFFFFF, object);
            MEM_BU(model + a::kRequested) = 74;
            call4(rdram, ctx, anim::kStart, object, 1);
            return;
        }
    } else {
        // Outside deep water both status air fields and the counter refill to the 2000 maximum.
        MEM_H(status + kStatusAirB) = 2000;
        MEM_H(status + kStatusAirA) = 2000;
        MEM_H(state + pl::kHalf9E) = 2000;
    }

    // Bubbles.
    if ((MEM_WU(object + obj::kFlags) & 0x80000000u) != 0 && water == 2) {
        StackFrame frame(ctx, 0x28);
        const uint32_t point = frame.base() + 0x18;
        if (model_point(rdram, ctx, object, 6, point)) {
            bool bubble;
            // During a stroke (counter 3) a bubble needs func_8005D2C8's result to be a multiple
            // of 10; otherwise func_8005D320 called with 30 must return 0.
            if (MEM_BU(shape + s::k0x6D) == 3) {
                func_8005D2C8(rdram, ctx);
                bubble = reg32(ctx, v0) % 10 == 0;
            } else {
                set_reg32(ctx, a0, 30);
                func_8005D320(rdram, ctx);
                bubble = reg32(ctx, v0) == 0;
            }
            if (bubble) {
                StackFrame args(ctx, 0x18);
                MEM_WU(args.base() + 0x10) = 5;
                MEM_WU(args.base() + 0x14) = object;
                // The model point is in whole units and is shifted left 10 into the shape's 1/1024
                // units; 5 and the player go in the stack slots 0x10 and 0x14.
                call4(rdram, ctx, 0x8006C348, MEM_WU(point) << 10, MEM_WU(point + 4) << 10, MEM_WU(point + 8) << 10,
                      obj::kind::kEffect);
                const uint32_t made = reg32(ctx, v0);
                // Zero means no effect was made; otherwise the effect's shape takes the player's
                // water surface.
                if (made != 0) {
                    MEM_WU(MEM_WU(made + obj::kShape) + s::kSurface) = MEM_WU(shape + s::kSurface);
                }
            }
        }
    }

    // Steering, tilt and pitch.
    if (water == 2 && a3 != 0) {
        // Under water the heading rate is twice the axis third, and so is the roll rate while roll
        // stays within ±511.
        MEM_H(pose + p::kRateHeading) = static_cast<int16_t>(2 * a3);
        if (std::abs(MEM_H(pose + p::kRoll)) < 512) {
            MEM_H(pose + p::kRateRoll) = static_cast<int16_t>(2 * a3);
        }
    }
    // Roll decays by 24 a frame toward 0 in every water state.
    MEM_H(pose + p::kRoll) = static_cast<int16_t>(toward(MEM_H(pose + p::kRoll), 0, 24));
    if (b3 != 0) {
        // Pitch input changes the pitch rate only off the surface, and only while pitch less the
        // change stays within ±1023; with no pitch input under water, pitch eases level by 45 a
        // frame.
        if (water != 1 && std::abs(MEM_H(pose + p::kPitch) - 2 * b3) <= 1023) {
            MEM_H(pose + p::kRatePitch) = static_cast<int16_t>(MEM_H(pose + p::kRatePitch) - 2 * b3);
        }
    } else if (water == 2) {
        MEM_H(pose + p::kPitch) = static_cast<int16_t>(toward(MEM_H(pose + p::kPitch), 0, 45));
    }

    const uint32_t heading = MEM_HU(pose + p::kHeading);
    if (water == 1) {
        if (magnitude != 0) {
            // At the surface the heading turns by the shortest angle difference to the stick
            // target, at most 136 steps a frame.
            MEM_H(pose + p::kRateHeading) = static_cast<int16_t>(
                clamp(static_cast<int32_t>(call4(rdram, ctx, kAngleDifference, heading & 0xFFF, target)), -136, 136));
            // Thrust along the heading uses a 32nd of the stick magnitude, added only below the
            // form's cap; magnitude 64 gives k = 2.
            if (speed_of(rdram, ctx, shape) < MEM_W(params + 0x0C)) {
                const int32_t k = static_cast<int32_t>(div_s32(magnitude, 32).quotient);
                MEM_W(shape + s::kVelX) = MEM_W(shape + s::kVelX) - ((sine(rdram, heading) * k) >> 4);
                MEM_W(shape + s::kVelY) = MEM_W(shape + s::kVelY) - ((cosine(rdram, heading) * k) >> 4);
            }
        }
        // Height of the surface above the shape's centre; the centre halfword is in whole units,
        // hence the factor 1024.
        const int32_t above = MEM_W(shape + s::kSurface) - (MEM_W(shape + s::kZ) + MEM_H(shape + s::kCentre) * 1024);
        if (above > 0) {
            // Below the surface the shape buoys up by 716 a frame.
            MEM_W(shape + s::kVelZ) = MEM_W(shape + s::kVelZ) + 716;
        } else if (MEM_BU(model + a::kRequested) != 11) {
            // More than 2047 above the surface turns gravity on and restores limit A into 0x44;
            // nearer, a rising or zero velocity is replaced by the negative distance, drawing it
            // down to the surface.
            if (above < -2047) {
                set_flags(rdram, object, obj::flag::kGravity, 0);
                MEM_H(shape + s::k0x44) = MEM_H(shape + s::kLimitA);
            } else if (MEM_W(shape + s::kVelZ) >= 0) {
                MEM_W(shape + s::kVelZ) = above;
            }
        }
        // A dive starts only with button 0x8 held, pitch settled at exactly 512 and the surface
        // less than 1024 above the centre.
        if ((held & 0x8) != 0 && MEM_H(pose + p::kPitch) == 512 && above < 1024) {
            MEM_BU(shape + s::k0x6C) = kDiving;
            MEM_BU(shape + s::k0x6D) = 10;
            return;
        }
        const int32_t pitch = MEM_H(pose + p::kPitch);
        // Pitch eases by 45 toward 512 and snaps once inside 467..557.
        MEM_H(pose + p::kPitch) = static_cast<int16_t>(pitch >= 467 && pitch <= 557 ? 512
                                                       : pitch < 512                ? pitch + 45
                                                                                    : pitch - 45);
    }

    // Button 0x200 held under water strokes: a fresh press sets counter 3 and requests animation
    // 69, and later held frames push along the heading.
    if ((held & 0x200) != 0 && water == 2 && MEM_BU(shape + s::k0x6C) != kDiving) {
        MEM_BU(shape + s::k0x6C) = 2;
        if ((pressed & 0x200) != 0) {
            MEM_BU(shape + s::k0x6D) = 3;
            MEM_BU(model + a::kRequested) = 69;
        } else if (MEM_BU(shape + s::k0x6D) != 3 && speed_of(rdram, ctx, shape) < MEM_W(params + 0x0C)) {
            int32_t sn = sine(rdram, heading), cs = cosine(rdram, heading);
            const int32_t pitch = sine(rdram, MEM_HU(pose + p::kPitch));
            if (pitch != 0) {
                // Horizontal thrust shrinks by |sin pitch| >> 14 of itself, so a steeper pitch
                // moves less sideways.
                sn -= (sn * std::abs(pitch)) >> 14;
                cs -= (cs * std::abs(pitch)) >> 14;
            }
            MEM_W(shape + s::kVelX) = MEM_W(shape + s::kVelX) - ((sn * 7) >> 4);
            MEM_W(shape + s::kVelY) = MEM_W(shape + s::kVelY) - ((cs * 7) >> 4);
            const bool deep = MEM_W(shape + s::kSurface) - MEM_W(shape + s::kZ) > MEM_H(shape + s::kCentre) * 1024;
            // Vertical thrust follows pitch while pitched down or deep under the surface;
            // otherwise vertical velocity is zeroed, so a stroke near the surface does not move it
            // up.
            if (pitch < 0 || deep) {
                MEM_W(shape + s::kVelZ) = MEM_W(shape + s::kVelZ) + ((pitch * 7) >> 4);
            } else {
                MEM_W(shape + s::kVelZ) = 0;
            }
        }
    } else if (MEM_BU(shape + s::k0x6D) != 3 && current != 71 && MEM_BU(shape + s::k0x6C) != kDiving) {
        MEM_BU(shape + s::k0x6C) = 4;
    }
    // A press of 0x2 requests animation 71 and clears the state byte, overriding anything set
    // above this frame.
    if ((pressed & 0x2) != 0) {
        MEM_BU(model + a::kRequested) = 71;
        MEM_BU(shape + s::k0x6C) = 0;
    }
}
