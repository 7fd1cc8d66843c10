// The vehicle forms 10 and 11: throttle, brake and boost, the surface factor, thrust along
// heading and pitch, the engine voice, steering, the engine shake and the barrel rolls;
// and the free flight through the level.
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

int32_t clamp(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : v > high ? high : v;
}

// A NaN from std::sqrt, as for a negative sum, falls back to the game's routine with the value in
// f12, reading the result from f0.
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

int32_t quotient(int32_t n, int32_t d) {
    return static_cast<int32_t>(div_s32(n, d).quotient);
}

// Returns func_8005D2C8's v0; the shake below uses it as a random number.
uint32_t rand16(uint8_t* rdram, MipsContext* ctx) {
    func_8005D2C8(rdram, ctx);
    return reg32(ctx, v0);
}

} // namespace

// Runs one frame of a vehicle form: a one-time start, a bobbing idle outside phases 0, 3 and 4,
// and otherwise speed from the buttons, thrust, engine voice, steering, shake, roll and the shown
// speed.
extern "C" void func_800634FC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t state = MEM_WU(object + obj::kPlayer);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t index = MEM_BU(state + pl::kNumber);
    const uint32_t input = input_record(rdram, state);
    const uint32_t held = MEM_WU(input + input::kHeld);
    const uint32_t form = MEM_BU(object + obj::kType);
    const uint32_t entrant = kRaceEntrants + kRaceEntrantSize * index;

    // kStarted is 0 only on the first frame: speed and lock reset, the hover base takes the
    // current height, gravity goes off and engine sound 536 starts, its voice number kept for the
    // pitch updates.
    if (MEM_W(state + vehicle::kStarted) == 0) {
        MEM_BU(state + vehicle::kThrottleLock) = 0;
        MEM_W(state + vehicle::kStarted) = 1;
        MEM_W(state + pl::kIdle) = 0;
        MEM_W(state + vehicle::kSpeed) = 0;
        MEM_W(kHoverBase) = MEM_W(shape + s::kZ);
        set_flags2(rdram, object, 0x4000, 0);
        set_flags(rdram, object, 0, obj::flag::kGravity);
        MEM_BU(state + vehicle::kEngineVoice) =
            static_cast<uint8_t>(call4(rdram, ctx, logic::kStartSound, 536, object, 100));
    }
    set_flags(rdram, object, obj::flag::kPoseEffect0 | obj::flag::kPoseEffect1, 0);
    MEM_BU(state + pl::kViewMode) = 5;
    MEM_BU(state + pl::kViewMode + 1) = 5;
    MEM_BU(model + a::kRequested) = 2;

    const int32_t phase = MEM_W(kVehiclePhase);
    // Outside phases 0, 3 and 4, button bit 1 is latched into kButtons bit 0 and the height bobs
    // around the hover base by 1.5 times sin(128 * (frame & 31)), one full turn every 32 frames.
    if (phase != 0 && phase != 3 && phase != 4) {
        MEM_BU(state + vehicle::kButtons) =
            static_cast<uint8_t>((MEM_BU(state + vehicle::kButtons) & ~1u) | (held & 1u));
        const int32_t wave = sine(rdram, 128 * (MEM_WU(kFrameCounter) & 31));
        MEM_W(shape + s::kZ) = MEM_W(kHoverBase) + wave + (wave >> 1);
        set_flags(rdram, object, 0, obj::flag::kGravity);
        return;
    }

    const bool locked = MEM_BU(state + vehicle::kThrottleLock) != 0;
    const int32_t boost = MEM_W(state + vehicle::kBoost);
    int32_t v = MEM_W(state + vehicle::kSpeed);
    // Button 0x2 brakes by 3 a frame; with 0x1 released or the lock set, speed coasts down by 1
    // and kButtons bit 1 clears.
    if ((held & 0x2) != 0 && !locked) {
        v -= 3;
    }
    if ((held & 0x1) == 0 || locked) {
        MEM_BU(state + vehicle::kButtons) = static_cast<uint8_t>(MEM_BU(state + vehicle::kButtons) & ~2u);
        v -= 1;
    } else {
        // kButtons bit 1 marks that the throttle was already held, so sound 537 plays on the first
        // held frame only.
        if ((MEM_BU(state + vehicle::kButtons) & 2) == 0) {
            MEM_BU(state + vehicle::kButtons) = static_cast<uint8_t>(MEM_BU(state + vehicle::kButtons) | 2u);
            sound(rdram, ctx, 537, object);
        }
        // With boost the throttle adds 5 up to 110; without, 1 up to 80, and a speed above 80 is
        // cut to 80 on the first frame after boost ends.
        if (boost > 0) {
            v += 5;
        } else if (v < 80) {
            v += 1;
        }
    }
    if (v < 0) {
        v = 0;
    }
    v = std::min(v, boost > 0 ? 110 : 80);
    if (boost > 0) {
        MEM_W(state + vehicle::kBoost) = boost - 1;
        // Running out of boost clears the wall point code.
        if (boost - 1 == 0) {
            MEM_W(state + pl::kWallPointCode) = 0;
        }
    }
    // Speed is scaled by sqrt(factor * 256) / 256; factor 256 gives root 256 and leaves it
    // unchanged, and since the scaled value is stored, a smaller factor keeps pulling speed down
    // each frame.
    const int32_t factor = MEM_W(kSurfaceFactors + 4 * MEM_WU(entrant + kEntrantSurface));
    v = quotient(v * root(rdram, ctx, factor * 256), 256);
    MEM_W(state + vehicle::kSpeed) = v;

    const uint32_t pitch = MEM_HU(pose + p::kPitch), heading = MEM_HU(pose + p::kHeading);
    const int32_t cos_p = cosine(rdram, pitch);
    // Vertical thrust takes sin(pitch); horizontal takes cos(pitch) times the heading's sine or
    // cosine, the >> 14 rescaling that product; each is halved.
    MEM_W(shape + s::kVelZ) = MEM_W(shape + s::kVelZ) + quotient((v * sine(rdram, pitch)) >> 4, 2);
    MEM_W(shape + s::kVelX) =
        MEM_W(shape + s::kVelX) + quotient(-((((sine(rdram, heading) * cos_p) >> 14) * v) >> 4), 2);
    MEM_W(shape + s::kVelY) =
        MEM_W(shape + s::kVelY) + quotient(-((((cosine(rdram, heading) * cos_p) >> 14) * v) >> 4), 2);

    // The engine voice follows the speed; a start that found no voice left 255 here.
    const int32_t h = quotient(v * 100, 110);
    // h maps speed 0..110 to 0..100; voices under 16 address 32-byte records at 0x801D2460, whose
    // halfword 0x0A gets 50h + 7500 and byte 3 gets h/3 + 100, 12500 and 133 at full speed.
    const uint32_t voice = MEM_BU(state + vehicle::kEngineVoice);
    if (voice < 16) {
        const uint32_t record = 0x801D2460 + 32 * voice;
        MEM_HU(record + 0x0A) = static_cast<uint16_t>(50 * h + 7500);
        MEM_BU(record + 0x03) = static_cast<uint8_t>(quotient(h, 3) + 100);
    }

    const int32_t axis_a = MEM_H(input + input::kAxisA), axis_b = MEM_H(input + input::kAxisB);
    // Axis A, capped to ±40, sets the heading rate and adds to the roll each frame.
    if (axis_a != 0) {
        const int32_t turn = clamp(axis_a, -40, 40);
        MEM_H(pose + p::kRateHeading) = static_cast<int16_t>(turn);
        MEM_H(pose + p::kRoll) = static_cast<int16_t>(MEM_H(pose + p::kRoll) + turn);
    }

    // The shake range shrinks with speed: 13653 at rest and 0 at 80 or more, where the shake is
    // skipped.
    const int32_t range = quotient(81920 - 1024 * std::min(v, 80), 6);
    if (range != 0) {
        const int32_t r1 = static_cast<int32_t>(rand16(rdram, ctx));
        const int32_t r2 = static_cast<int32_t>(rand16(rdram, ctx));
        // Height jitters by a random remainder less half the range; a second sample pushes across
        // the heading.
        MEM_W(shape + s::kZ) =
            MEM_W(shape + s::kZ) + static_cast<int32_t>(div_s32(r1, range).remainder) - quotient(range, 2);
        const int32_t d = static_cast<int32_t>(div_s32(r2, range).remainder) - quotient(range, 2);
        MEM_W(shape + s::kVelY) = MEM_W(shape + s::kVelY) + ((sine(rdram, heading) * d) >> 14);
        MEM_W(shape + s::kVelX) = MEM_W(shape + s::kVelX) - ((cosine(rdram, heading) * d) >> 14);
    }

    // The pitch rate steers pitch toward -8 times axis B, at most 20 a frame.
    MEM_H(pose + p::kRatePitch) = static_cast<int16_t>(clamp(-8 * axis_b - MEM_H(pose + p::kPitch), -20, 20));
    int32_t tilt = MEM_H(pose + p::kRoll);
    // Roll loses 15 toward zero each frame, so it settles once the stick is released.
    tilt = tilt > 15 ? tilt - 15 : tilt < -15 ? tilt + 15 : 0;
    for (const int sign : {1, -1}) {
        // Past 341 in either direction roll is capped at 512 and, with shape word 0x28 at 51 or
        // more, animation 25 (positive) or 26 (negative) is requested; when it is newly requested
        // and func_8005D320(5) returns 0, a sound pair for the form plays.
        if (tilt * sign > 341) {
            const uint8_t roll = sign > 0 ? 25 : 26;
            if (MEM_W(shape + s::k0x28) >= 51) {
                if (MEM_BU(model + a::kRequested) != roll) {
                    set_reg32(ctx, a0, 5);
                    func_8005D320(rdram, ctx);
                    if (reg32(ctx, v0) == 0) {
                        set_reg32(ctx, a0, form == 10 ? 531 : 533);
                        set_reg32(ctx, a1, form == 10 ? 532 : 534);
                        set_reg32(ctx, a2, object);
                        func_8005DBB8(rdram, ctx);
                    }
                }
                MEM_BU(model + a::kRequested) = roll;
            }
            tilt = sign * std::min(tilt * sign, 512);
        }
    }
    MEM_H(pose + p::kRoll) = static_cast<int16_t>(tilt);
    MEM_H(pose + p::kPitch) = static_cast<int16_t>(clamp(MEM_H(pose + p::kPitch), -512, 512));

    // Each velocity component is scaled by 665 >> 20 before squaring; a sum of 0 or 1 shows speed
    // 0 without taking the root.
    MEM_H(shape + s::k0x44) = 665;
    int32_t sum = 0;
    for (uint32_t i = 0; i < 12; i += 4) {
        const int32_t c = (MEM_W(shape + s::kVelX + i) * 665) >> 20;
        sum += c * c;
    }
    MEM_W(entrant + kEntrantShownSpeed) = sum <= 1 ? 0 : root(rdram, ctx, sum);
}

// Runs one frame of free flight: gravity off and velocity zeroed each frame, 0x1 lowering and 0x2
// raising the height by 20 whole units, and the stick turning and moving the position itself.
extern "C" void func_80065F4C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t state = MEM_WU(object + obj::kPlayer);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    const uint32_t input = input_record(rdram, state);
    set_reg32(ctx, a0, state);
    func_80063490(rdram, ctx);
    set_flags(rdram, object, 0, obj::flag::kGravity);
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_W(shape + s::kVelX + i) = 0;
    }
    const uint32_t held = MEM_WU(input + input::kHeld);
    if ((held & 0x1) != 0) {
        MEM_W(shape + s::kZ) = MEM_W(shape + s::kZ) - 20480;
    }
    if ((held & 0x2) != 0) {
        MEM_W(shape + s::kZ) = MEM_W(shape + s::kZ) + 20480;
    }
    const int32_t axis_a = MEM_H(input + input::kAxisA), axis_b = MEM_H(input + input::kAxisB);
    // A centred stick leaves heading and position as they are.
    if (axis_a == 0 && axis_b == 0) {
        return;
    }
    const int32_t theta = static_cast<int32_t>(
        call4(rdram, ctx, anim::kArcTangent, static_cast<uint32_t>(axis_b), static_cast<uint32_t>(axis_a)));
    const float yaw = MEM_F32(state + pl::kViewYaw);
    const uint32_t target = static_cast<uint32_t>(theta + trunc_w(yaw * 4096.0f / 360.0f)) & 0xFFF;
    const uint32_t heading = MEM_HU(pose + p::kHeading);
    const int32_t turn =
        clamp(static_cast<int32_t>(call4(rdram, ctx, kAngleDifference, heading & 0xFFF, target)), -273, 273);
    MEM_H(pose + p::kRateHeading) = static_cast<int16_t>(turn);
    const int32_t e = root(rdram, ctx, axis_a * axis_a + axis_b * axis_b);
    // The step is the stick length times 10, scaled by the heading's sine or cosine >> 8, applied
    // to the position rather than the velocity.
    MEM_W(shape + s::kX) = MEM_W(shape + s::kX) - ((sine(rdram, heading) * e) >> 8) * 10;
    MEM_W(shape + s::kY) = MEM_W(shape + s::kY) - ((cosine(rdram, heading) * e) >> 8) * 10;
}
