// The player on foot: steering by the stick as seen from the view, walking and stopping,
// attacks and their combos, the dash and the special move, jumps with the hold-to-rise
// boost and the flutter, the ground pound, hard landings, and the hand-over to the ledge
// routines.
#include "player_calls.h"

using namespace game;
using namespace game::player;
using namespace mips_reg;
namespace a = game::obj::anim;
namespace s = game::obj::shape;
namespace p = game::obj::pose;
namespace pl = game::obj::player;

namespace {

// Runs the on-foot frame of a player, which func_80064654 handles in numbered steps. It refills
// timers, keeps landing state and the previous vertical velocity, reads the stick (cut to a third
// in the air), branches on the current animation to steer, hover or call kHang and kShimmy, then
// applies lean, damping, landing, attack, special, jump, jump-hold boost and apex steps. Later
// steps write kRequested after earlier ones, so within one frame the last request wins. Frame
// bundles the object's record addresses and stick values so steer can read them. func_80063DA8
// spawns an effect at model point 18 on every other frame during the flutter boost.
bool in(uint32_t value, std::initializer_list<uint32_t> set) {
    for (const uint32_t v : set) {
        if (v == value) {
            return true;
        }
    }
    return false;
}

int32_t clamp(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : v > high ? high : v;
}

// Passes the address of the velocity words in a0 and returns func_800604BC's signed v0.
int32_t horizontal_speed(uint8_t* rdram, MipsContext* ctx, uint32_t shape) {
    set_reg32(ctx, a0, shape + s::kVelX);
    func_800604BC(rdram, ctx);
    return reg32s(ctx, v0);
}

// Only a negative sum gives NaN from std::sqrt. That value then goes to kSquareRoot in f12, and
// the result is read from f0.
int32_t root(uint8_t* rdram, MipsContext* ctx, int32_t sum) {
    const double value = static_cast<double>(sum);
    double r = std::sqrt(value);
    if (std::isnan(r)) {
        ctx->f[12].d = value;
        call_function(rdram, ctx, anim::kSquareRoot);
        r = ctx->f[0].d;
    }
    return trunc_w(r);
}

// object through pose are record addresses, params points to the form's 48-byte parameter row, and
// index is the player number used for the status and rumble calls.
struct Frame {
    uint32_t object, shape, state, model, pose, input, params;
    uint32_t index;
    // In the air the two axes are already divided by 3 when steer reads them.
    int32_t axis_a, axis_b, magnitude;
    bool landed;
    uint32_t current;
};

// Steering toward the stick direction as seen from the view; `quarter` for the attacks.
// Returns false when the stick is released in the air (the lean step is skipped).
bool steer(uint8_t* rdram, MipsContext* ctx, const Frame& f, bool quarter) {
    // Steering outside the attacks resets the idle counter.
    if (!quarter) {
        MEM_W(f.state + pl::kIdle) = 0;
    }
    if (f.axis_a != 0 || f.axis_b != 0) {
        const int32_t theta = static_cast<int32_t>(
            call4(rdram, ctx, anim::kArcTangent, static_cast<uint32_t>(f.axis_a), static_cast<uint32_t>(f.axis_b)));
        const float yaw = MEM_F32(f.state + pl::kViewYaw);
        // Converts the view yaw from degrees to 4096 units: 90° gives 1024.
        const int32_t view = trunc_w(yaw * 4096.0f / 360.0f);
        const uint32_t target = static_cast<uint32_t>(theta + view) & 0xFFF;
        const uint32_t heading = MEM_HU(f.pose + p::kHeading);
        // Heading turns by at most 273 units per frame toward the stick direction.
        const int32_t turn =
            clamp(static_cast<int32_t>(call4(rdram, ctx, kAngleDifference, heading & 0xFFF, target)), -273, 273);
        MEM_H(f.pose + p::kRateHeading) = static_cast<int16_t>(turn);
        // For example, axes 30 and 40 give a root of 50; a parameter of 1024 gives a speed of
        // 51200 and k = 50.
        const int32_t speed = MEM_W(f.params + 0) * root(rdram, ctx, f.axis_a * f.axis_a + f.axis_b * f.axis_b);
        const int32_t k = static_cast<int32_t>(div_s32(speed, 1024).quotient);
        int32_t dx = (sine(rdram, heading) * k) >> 8;
        int32_t dy = (cosine(rdram, heading) * k) >> 8;
        if (quarter) {
            // Attack animations get a quarter of the push.
            dx = static_cast<int32_t>(div_s32(dx, 4).quotient);
            dy = static_cast<int32_t>(div_s32(dy, 4).quotient);
        }
        MEM_W(f.shape + s::kVelX) = MEM_W(f.shape + s::kVelX) - dx;
        MEM_W(f.shape + s::kVelY) = MEM_W(f.shape + s::kVelY) - dy;
        if (!quarter) {
            // Counts steps; the walk counter decays by 4 per frame in the standing animations.
            MEM_W(f.state + pl::kWalk) = MEM_W(f.state + pl::kWalk) + 1;
        }
        return true;
    }
    // A landed player with the stick released requests 35 unless 37 is playing, and the lean step
    // still runs.
    if (f.landed) {
        if (f.current != 37) {
            MEM_BU(f.model + a::kRequested) = 35;
        }
        return true;
    }
    // In the air with the stick released, the roll rate is zeroed and the lean step is skipped.
    MEM_H(f.pose + p::kRateRoll) = 0;
    return false;
}

} // namespace

extern "C" void func_80063DA8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    // Spawns only on even frame counts.
    if ((MEM_WU(kFrameCounter) & 1) != 0) {
        return;
    }
    StackFrame frame(ctx, 0x28);
    const uint32_t point = frame.base() + 0x18;
    if (model_point(rdram, ctx, object, 18, point)) {
        spawn_at_point(rdram, ctx, point, obj::kind::kEffect, 4, shape);
    }
}

extern "C" void func_80064654(uint8_t* rdram, MipsContext* ctx) {
    Frame f{};
    f.object = reg32(ctx, a0);
    f.shape = MEM_WU(f.object + obj::kShape);
    f.state = MEM_WU(f.object + obj::kPlayer);
    f.model = MEM_WU(f.object + obj::kAnim);
    f.pose = MEM_WU(f.object + obj::kPose);
    f.index = MEM_BU(f.state + pl::kNumber);
    f.input = input_record(rdram, f.state);
    const uint32_t object = f.object, shape = f.shape, state = f.state, model = f.model, pose = f.pose;
    const uint32_t form = MEM_BU(object + obj::kType);

    // 1. Refills, the form's parameters, the held buttons.
    MEM_BU(state + pl::kKnockBackAnim) = 20;
    // Both air values and half 0x9E are refilled to 2000 every on-foot frame.
    MEM_H(kStatus + kStatusSize * f.index + kStatusAirB) = 2000;
    MEM_H(kStatus + kStatusSize * f.index + kStatusAirA) = 2000;
    MEM_H(state + pl::kHalf9E) = 2000;
    f.params = kFormParameters + 48 * form;
    set_reg32(ctx, a0, state);
    func_80063490(rdram, ctx);

    // 2, 3, 4.
    uint32_t current = MEM_BU(model + a::kCurrent);
    // Animation 20, playing or requested, ends the update here.
    if (current == 20 || MEM_BU(model + a::kRequested) == 20) {
        return;
    }
    if (current == 69 || current == 70) {
        MEM_BU(model + a::kRequested) = 2;
        MEM_BU(shape + s::k0x6C) = 0;
        MEM_BU(shape + s::k0x6D) = 0;
        MEM_H(pose + p::kRoll) = 0;
        MEM_H(pose + p::kPitch) = 0;
    }
    MEM_H(shape + s::kLife) = 100;
    // Animation 80 with no pushed block falls back to walk 7.
    if (current == 80 && MEM_WU(state + pl::kPushedBlock) == 0) {
        MEM_BU(model + a::kRequested) = 7;
        MEM_BU(state + pl::kStanding) = 0;
    }

    // 5, 6. Landing bookkeeping and hard landings.
    f.landed = MEM_BU(shape + s::k0x5A) != 0;
    if (f.landed) {
        MEM_BU(state + pl::kAirFrames) = 0;
        MEM_BU(state + pl::kBoost) = 0;
        // Vertical velocity from the previous frame, stored below, so the landing frame sees the
        // speed it fell at.
        const int32_t v = MEM_W(state + pl::kWord50);
        if (v < -30720) {
            if (current != 29) {
                sound(rdram, ctx, 10, object);
            }
            // v = -81920 gives -80, which knocks down with 10 and plays the form's hard-landing
            // sound.
            if ((v >> 10) < -70) {
                call4(rdram, ctx, anim::kKnockDown, static_cast<uint32_t>(-(v >> 10) - 70), object);
                sound(rdram, ctx, MEM_HU(kHardLandingSounds + 2 * form), object);
            }
        }
    } else if (MEM_BU(state + pl::kAirFrames) < 255) {
        // Saturates at 255 instead of wrapping.
        MEM_BU(state + pl::kAirFrames) = static_cast<uint8_t>(MEM_BU(state + pl::kAirFrames) + 1);
    }
    MEM_W(state + pl::kWord50) = MEM_W(shape + s::kVelZ);

    // 7, 8. The stick.
    f.axis_a = MEM_H(f.input + input::kAxisA);
    f.axis_b = MEM_H(f.input + input::kAxisB);
    f.magnitude = MEM_W(f.input + input::kMagnitude);
    MEM_W(state + pl::kStickAngle) = static_cast<int32_t>(
        call4(rdram, ctx, anim::kArcTangent, static_cast<uint32_t>(f.axis_b), static_cast<uint32_t>(f.axis_a)));
    MEM_W(state + pl::kStickMagnitude) = f.magnitude;
    if (f.magnitude == 0 && f.landed && ((current >= 2 && current <= 6) || current == 35)) {
        for (const uint32_t axis : {s::kVelX, s::kVelY}) {
            // Cuts standing velocity to about three quarters: 1000 becomes (768000 + 1023) >> 10 =
            // 751.
            MEM_W(shape + axis) = static_cast<int32_t>(768u * MEM_WU(shape + axis) + 1023u) >> 10;
        }
    }
    if (f.landed) {
        MEM_W(state + pl::kHover) = 0;
    } else {
        f.axis_a = static_cast<int32_t>(div_s32(f.axis_a, 3).quotient);
        f.axis_b = static_cast<int32_t>(div_s32(f.axis_b, 3).quotient);
    }
    f.current = current;

    // 9, 10. By the current animation.
    bool lean = true;
    if (current == 2) {
        MEM_W(state + pl::kIdle) = MEM_W(state + pl::kIdle) + 1;
        // After three frames in animation 2, animation 3 is requested.
        if (MEM_W(state + pl::kIdle) > 2) {
            MEM_W(state + pl::kIdle) = 0;
            MEM_BU(model + a::kRequested) = 3;
        }
    }
    if ((current >= 2 && current <= 6) || current == 35 || current == 49) {
        if (MEM_W(state + pl::kIdle) > 600) {
            MEM_W(state + pl::kIdle) = 0;
        }
        if (f.magnitude > 12) {
            MEM_BU(model + a::kRequested) = 7;
        }
        const int32_t walk = MEM_W(state + pl::kWalk) - 4;
        MEM_W(state + pl::kWalk) = walk < 0 ? 0 : walk;
    } else if (in(current, {11, 12, 13, 14, 15, 16})) {
        // Airborne jump and fall animations try a ledge grab, and a grab ends the whole update.
        if (in(current, {12, 13, 15, 16}) && MEM_BU(shape + s::k0x6C) == 0 &&
            call4(rdram, ctx, kGrabCheck, object) == 1) {
            return;
        }
        // Holding 0x8 while descending starts the hover once per jump, because 0x6D stays 1.
        if ((MEM_WU(f.input + input::kHeld) & 0x8) != 0 && MEM_W(shape + s::kVelZ) < 0 &&
            MEM_BU(shape + s::k0x6D) == 0 && !f.landed) {
            MEM_BU(shape + s::k0x6D) = 1;
            MEM_BU(model + a::kRequested) = 29;
        }
        lean = steer(rdram, ctx, f, false);
    } else if (in(current, {7, 8, 18, 37, 80})) {
        lean = steer(rdram, ctx, f, false);
    } else if (in(current, {25, 26, 30, 31, 32, 33})) {
        lean = steer(rdram, ctx, f, true);
    } else if (current == 29) {
        if (MEM_BU(shape + s::k0x6D) == 1) {
            const int32_t hover = MEM_W(state + pl::kHover) + 1;
            MEM_W(state + pl::kHover) = hover;
            // The first six hover frames freeze the player. Afterwards it drops at -51200 with the
            // counter held at 6.
            if (hover > 6) {
                MEM_W(shape + s::kVelZ) = -51200;
                MEM_W(state + pl::kHover) = hover - 1;
                MEM_BU(shape + s::k0x6C) = 1;
            } else {
                MEM_W(shape + s::kVelX) = 0;
                MEM_W(shape + s::kVelY) = 0;
                MEM_W(shape + s::kVelZ) = MEM_H(MEM_WU(kPhysics));
            }
        }
    } else if (current == 38 || current == 41) {
        call4(rdram, ctx, kHang, object);
    } else if (in(current, {39, 40, 43, 44})) {
        call4(rdram, ctx, kShimmy, object);
    }

    // 11. Lean.
    if (lean) {
        int32_t value = 0;
        if (f.landed) {
            // Half the heading rate, clamped to ±113, times speed capped at 20, over 5. A rate of
            // 273 gives 113 × 20 / 5 = 452.
            const int32_t t = clamp(MEM_H(pose + p::kRateHeading) >> 1, -113, 113);
            const int32_t speed = std::min(horizontal_speed(rdram, ctx, shape), 20);
            value = static_cast<int32_t>(div_s32(t * speed, 5).quotient);
        }
        MEM_H(pose + p::kRateRoll) = static_cast<int16_t>(value);
    }

    // 12. Damping.
    int16_t damping;
    if (current == 34 || current == 63 || current == 64) {
        damping = 962;
    } else {
        // Uses one damping value on the ground and the other in the air.
        damping = MEM_H(shape + (f.landed ? s::kLimitB : s::kLimitA));
    }
    MEM_H(shape + s::k0x44) = damping;

    // 13. Landing.
    if (in(current, {12, 13, 15, 16, 29}) && f.landed) {
        MEM_BU(state + pl::kBoost) = 0;
        if (current == 29) {
            MEM_W(state + pl::kCounter2C) = 10;
            if (MEM_BU(shape + s::k0x5B) == 0) {
                set_reg32(ctx, a0, shape);
                set_reg32(ctx, a1, obj::kind::kHelper);
                set_reg32(ctx, a2, 4);
                func_8006C508(rdram, ctx);
            }
            sound(rdram, ctx, 11, object);
            call4(rdram, ctx, anim::kRumble, f.index, 10, 200);
        }
        for (const uint32_t axis : {s::kVelX, s::kVelY, s::kVelZ}) {
            MEM_W(shape + axis) = static_cast<int32_t>(div_s32(MEM_W(shape + axis), 5).quotient);
        }
        if (f.magnitude == 64) {
            MEM_BU(model + a::kRequested) = 7;
            sound(rdram, ctx, 10, object);
        } else {
            MEM_BU(shape + s::k0x6D) = 0;
            MEM_BU(model + a::kRequested) = 17;
        }
    }

    const uint32_t pressed = MEM_WU(f.input + input::kPressed);
    const uint32_t held = MEM_WU(f.input + input::kHeld);
    // 14. Attack.
    if ((pressed & 0x2) != 0 && !in(current, {38, 39, 40, 41, 63, 64})) {
        // Pressing during 25 or 26/27 queues the next combo step in 0x6D without changing the
        // animation.
        if (current == 25) {
            MEM_BU(shape + s::k0x6D) = 7;
        } else if (current == 26 || current == 27) {
            MEM_BU(shape + s::k0x6D) = 8;
        } else {
            MEM_BU(model + a::kRequested) = 25;
            MEM_BU(shape + s::k0x6D) = 6;
            MEM_BU(shape + s::k0x6C) = 6;
        }
    }
    // 15. Special.
    if ((pressed & 0x8) != 0 && !in(current, {38, 39, 40, 41}) && f.landed) {
        const int32_t speed = horizontal_speed(rdram, ctx, shape);
        // Above speed 20 while walking, horizontal velocity doubles into the dash 63. Below 5 it
        // tries the special 30. Speeds from 5 to 20 do nothing.
        if (speed > 20 && current == 7) {
            MEM_W(shape + s::kVelX) = MEM_W(shape + s::kVelX) * 2;
            MEM_W(shape + s::kVelY) = MEM_W(shape + s::kVelY) * 2;
            MEM_BU(model + a::kRequested) = 63;
        } else if (speed < 5) {
            // Without free energy and with no energy left, sound 18 plays and a HUD panel opens
            // instead.
            if (MEM_WU(kEnergyFree) != 0 || MEM_H(kEnergy) >= 1) {
                MEM_BU(model + a::kRequested) = 30;
            } else {
                sound(rdram, ctx, 18, object);
                call4(rdram, ctx, anim::kHudPanel, f.index, 1);
            }
        }
    }
    // 16. Jump.
    if ((pressed & 0x1) != 0 && !in(current, {30, 36, 37, 38, 39, 40, 63, 64})) {
        const uint32_t code = call4(rdram, ctx, anim::kGroundCode, shape, 0);
        const uint32_t stood_on = MEM_WU(shape + s::k0x40);
        const bool on_player = stood_on != 0 && MEM_BU(stood_on + obj::kKind) == obj::kind::kPlayer;
        // A jump needs ground code bits 0x1800 clear, a surface that is not a player, at most 4
        // frames airborne, no boost running and byte A4 at most 3.
        if ((code & 0x1800) == 0 && !on_player && MEM_BU(state + pl::kAirFrames) <= 4 &&
            MEM_BU(state + pl::kBoost) == 0 && MEM_BU(state + pl::kByteA4) <= 3) {
            const int32_t speed = horizontal_speed(rdram, ctx, shape);
            MEM_W(shape + s::kVelZ) = 40960;
            MEM_BU(state + pl::kBoost) = 15;
            MEM_H(pose + p::kRoll) = 0;
            MEM_H(pose + p::kPitch) = 0;
            MEM_BU(shape + s::k0x6C) = 0;
            MEM_BU(shape + s::k0x6D) = 0;
            set_flags(rdram, object, 0, obj::flag::kPoseEffect0 | obj::flag::kPoseEffect1);
            // Speeds below 20 start jump 11, faster ones start 14.
            MEM_BU(model + a::kRequested) = speed < 20 ? 11 : 14;
        }
    }
    // 17. Jump hold.
    uint32_t boost = MEM_BU(state + pl::kBoost);
    const int32_t boost_word = MEM_W(f.params + 4);
    if ((held & 0x1) != 0) {
        const uint32_t requested = MEM_BU(model + a::kRequested);
        if (boost == 0) {
            // Forms 3 and 8 start the flutter at 79 while descending in a jump animation. The push
            // begins the next held frame.
            if (MEM_W(shape + s::kVelZ) < 0 && (form == 3 || form == 8) && in(requested, {12, 13, 15, 16})) {
                sound(rdram, ctx, 175, object);
                boost = 79;
            }
        } else if (boost <= 15) {
            // Hold-to-rise: boost 15 adds 20 × the parameter, 14 adds 10 and 10 adds 3, and boost
            // 5 or less adds 1×. A press-and-hold already pushes on the jump frame.
            MEM_W(shape + s::kVelZ) = MEM_W(shape + s::kVelZ) + boost_word * (20 / static_cast<int32_t>(16 - boost));
            boost--;
        } else if (boost >= 65 && boost <= 79) {
            MEM_W(shape + s::kVelZ) =
                MEM_W(shape + s::kVelZ) + boost_word * (20 / static_cast<int32_t>(80 - boost)) * 3;
            boost--;
            set_reg32(ctx, a0, object);
            set_reg32(ctx, a1, shape);
            func_80063DA8(rdram, ctx);
        }
    } else if (boost < 32) {
        // Releasing during the rise ends it. A flutter counter of 32 or more is kept.
        boost = 0;
    } else if (boost >= 64 && !f.landed && MEM_BU(object + obj::kSoundCount) != 0) {
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, 32);
        set_reg32(ctx, a2, 0xFFFFFFFF);
        func_8005DDC4(rdram, ctx);
    }
    MEM_BU(state + pl::kBoost) = static_cast<uint8_t>(boost);
    // 18. Apex.
    if (MEM_W(shape + s::kVelZ) < 25600 && !in(MEM_BU(model + a::kRequested), {38, 39, 40}) &&
        MEM_BU(shape + s::k0x6D) != 1) {
        if (current == 11) {
            MEM_BU(model + a::kRequested) = 12;
        } else if (current == 14) {
            MEM_BU(model + a::kRequested) = 15;
        }
    }
}
