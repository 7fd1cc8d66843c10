// Steering and thrust: turn rates written into a creature's instance record towards or
// away from a point, the thrust vector of its behaviour mode, and that vector applied to
// its shape's velocity by heading (and pitch).
#include <game/creatures/functions.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include <utility>

#include "calls.h"

using namespace game;
using namespace game::creatures;
using namespace game::creatures::detail;
using namespace mips_reg;
namespace cr = game::obj::creature;
namespace sh = game::obj::shape;
namespace po = game::obj::pose;

namespace {

// e(A, B, R): func_80045A6C.
int32_t heading_error(uint8_t* rdram, MipsContext* ctx, uint32_t a, uint32_t b, uint32_t instance) {
    // func_80045A1C gets its away-from steering by passing the two points here swapped.
    set_reg32(ctx, a0, a);
    set_reg32(ctx, a1, b);
    set_reg32(ctx, a2, instance);
    func_80045A6C(rdram, ctx);
    return reg32s(ctx, v0);
}

// (value x rate) >> 10 into a rate halfword of the instance record.
void write_rate(uint8_t* rdram, uint32_t instance, uint32_t field, int32_t value, int32_t rate) {
    // The product is formed unsigned so it wraps instead of overflowing, and sra keeps the sign:
    // value 512 with rate 256 gives 128, and value -512 gives -128.
    MEM_H(instance + field) = static_cast<int16_t>(sra(static_cast<uint32_t>(value) * static_cast<uint32_t>(rate), 10));
}

int32_t diff(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t offset) {
    // Returns the component of a minus b at offset 0, 4 or 8, scaled down by 1024 with the sign
    // kept; e.g. 0x2800 - 0x800 gives 8.
    return sra(MEM_WU(a + offset) - MEM_WU(b + offset), 10);
}

// Heading towards and pitch of A - B (func_80045ACC on two points).
int32_t turn_and_pitch(uint8_t* rdram, MipsContext* ctx, uint32_t a, uint32_t b, uint32_t instance, int32_t rate) {
    const int32_t dx = diff(rdram, a, b, 0), dy = diff(rdram, a, b, 4), dz = diff(rdram, a, b, 8);
    // The heading part is exactly what func_800459D8 writes. The pitch comes from the horizontal
    // length of (dx, dy) and dz through angle_of.
    const int32_t e = heading_error(rdram, ctx, a, b, instance);
    write_rate(rdram, instance, po::kRateHeading, e, rate);
    const int32_t h = flat_length(rdram, ctx, dx, dy);
    const int32_t p = angle_of(rdram, ctx, h, dz);
    const int32_t pitch = MEM_H(instance + po::kPitch);
    // The difference is offset by 1024, wrapped to 12 bits and re-centred by 2048, so the value
    // handed to write_rate is always in -2048..2047.
    write_rate(rdram, instance, po::kRatePitch,
               static_cast<int32_t>((static_cast<uint32_t>(p - pitch + 1024) & 0xFFF)) - 2048, rate);
    return e;
}

// The stack arguments of the clamped steering: rate, lowest and highest offset.
struct ClampArgs {
    int32_t rate, lowest, highest;
};
ClampArgs clamp_args(uint8_t* rdram, MipsContext* ctx) {
    // These are arguments five to seven of the O32 call, which sit above the 16 bytes reserved for
    // a0..a3.
    const uint32_t stack = sp_of(ctx);
    return {MEM_W(stack + 0x10), MEM_W(stack + 0x14), MEM_W(stack + 0x18)};
}

int32_t clamp(int32_t value, int32_t lowest, int32_t highest) {
    // Lowest is applied first, so when lowest exceeds highest the result is highest.
    if (value < lowest) {
        value = lowest;
    }
    if (value > highest) {
        value = highest;
    }
    return value;
}

// ((q >> 12) AND NOT 3), the share of one thrust component.
uint32_t share(uint32_t q) {
    // Rounds towards minus infinity to a multiple of 4: 0x5000 gives 5 and then 4, while -0x5000
    // gives -5 and then -8.
    return static_cast<uint32_t>(sra(q, 12)) & ~3u;
}

uint32_t halve(uint8_t* rdram, uint32_t addr) {
    // Signed division truncates towards zero, so -7 halves to -3, not -4.
    return static_cast<uint32_t>(MEM_W(addr) / 2);
}

} // namespace

extern "C" void func_800459D8(uint8_t* rdram, MipsContext* ctx) {
    // a0 and a1 are point vectors, a2 is the record whose heading rate is set and a3 is the rate;
    // v0 is the raw heading error.
    const uint32_t instance = reg32(ctx, a2);
    const int32_t rate = reg32s(ctx, a3);
    const int32_t e = heading_error(rdram, ctx, reg32(ctx, a0), reg32(ctx, a1), instance);
    write_rate(rdram, instance, po::kRateHeading, e, rate);
    set_reg32(ctx, v0, static_cast<uint32_t>(e));
}

extern "C" void func_80045A1C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t instance = reg32(ctx, a2);
    const int32_t rate = reg32s(ctx, a3);
    // Same as func_800459D8 with the two points swapped.
    const int32_t e = heading_error(rdram, ctx, reg32(ctx, a1), reg32(ctx, a0), instance);
    write_rate(rdram, instance, po::kRateHeading, e, rate);
    set_reg32(ctx, v0, static_cast<uint32_t>(e));
}

extern "C" void func_80045ACC(uint8_t* rdram, MipsContext* ctx) {
    // Points are read as x, y and z words at 0, 4 and 8; sets both the heading and pitch rates.
    const int32_t e = turn_and_pitch(rdram, ctx, reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32s(ctx, a3));
    set_reg32(ctx, v0, static_cast<uint32_t>(e));
}

extern "C" void func_80045BE8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), q = reg32(ctx, a1), instance = reg32(ctx, a2);
    const int32_t rate = reg32s(ctx, a3);
    // Both shapes are copied into 12-byte vectors on a temporary frame, with z raised by kCentre
    // shifted by 10, and turn_and_pitch works on those.
    StackFrame frame(ctx, 0x30);
    const uint32_t pa = frame.base() + 0x18, qa = frame.base() + 0x24;
    for (const auto& [to, from] : {std::pair{pa, p}, std::pair{qa, q}}) {
        MEM_WU(to + 0) = MEM_WU(from + sh::kX);
        MEM_WU(to + 4) = MEM_WU(from + sh::kY);
        MEM_WU(to + 8) =
            MEM_WU(from + sh::kZ) + (static_cast<uint32_t>(static_cast<int32_t>(MEM_H(from + sh::kCentre))) << 10);
    }
    const int32_t e = turn_and_pitch(rdram, ctx, pa, qa, instance, rate);
    set_reg32(ctx, v0, static_cast<uint32_t>(e));
}

extern "C" void func_80045D5C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t a = reg32(ctx, a0), b = reg32(ctx, a1), instance = reg32(ctx, a2);
    const int32_t rate = reg32s(ctx, a3);
    // Takes b minus a and negates it, giving the direction of a minus b. Subtracting 2048 after
    // the 12-bit wrap turns towards g + 2048, which is what v0 returns: g = 100 with heading 2148
    // gives a rate of 0.
    const int32_t dx = diff(rdram, b, a, 0), dy = diff(rdram, b, a, 4), dz = diff(rdram, b, a, 8);
    const int32_t g = sext16(static_cast<uint32_t>(angle_of(rdram, ctx, -dx, -dy)));
    const int32_t heading = MEM_H(instance + po::kHeading);
    write_rate(rdram, instance, po::kRateHeading,
               static_cast<int32_t>(static_cast<uint32_t>(g - heading) & 0xFFF) - 2048, rate);
    const int32_t h = flat_length(rdram, ctx, dx, dy);
    const int32_t p = angle_of(rdram, ctx, h, -dz);
    const int32_t pitch = MEM_H(instance + po::kPitch);
    // Adding 3072 and subtracting 2048 equals adding 1024 modulo 4096, the same pitch offset
    // turn_and_pitch uses, here applied to -dz.
    write_rate(rdram, instance, po::kRatePitch,
               static_cast<int32_t>(static_cast<uint32_t>(p - pitch + 3072) & 0xFFF) - 2048, rate);
    set_reg32(ctx, v0, static_cast<uint32_t>(g + 2048));
}

extern "C" void func_80045E9C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t instance = reg32(ctx, a2), reference = reg32(ctx, a3);
    // Extra arguments come from the stack. The heading error is taken against reference, mapped to
    // -2047..2048, clamped, and added to reference's heading to give the wanted heading. Instance
    // then turns towards it by the 12-bit sign-extended difference. Example: error 4000 maps to
    // -96, a lowest of -64 clamps it, and a reference heading of 500 gives 436, returned unwrapped
    // in v0.
    const ClampArgs args = clamp_args(rdram, ctx);
    const int32_t e = heading_error(rdram, ctx, reg32(ctx, a0), reg32(ctx, a1), reference);
    const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(e) & 0xFFF);
    const int32_t c = clamp(x <= 2048 ? x : x - 4096, args.lowest, args.highest);
    const int32_t wanted = MEM_H(reference + po::kHeading) + c;
    write_rate(rdram, instance, po::kRateHeading,
               sext12(static_cast<uint32_t>(wanted - MEM_H(instance + po::kHeading))), args.rate);
    set_reg32(ctx, v0, static_cast<uint32_t>(wanted));
}

extern "C" void func_80045F50(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t a = reg32(ctx, a0), b = reg32(ctx, a1);
    const uint32_t instance = reg32(ctx, a2), reference = reg32(ctx, a3);
    const ClampArgs args = clamp_args(rdram, ctx);
    const int32_t h = flat_length(rdram, ctx, diff(rdram, a, b, 0), diff(rdram, a, b, 4));
    const int32_t p = angle_of(rdram, ctx, h, diff(rdram, a, b, 8));
    const int32_t reference_pitch = MEM_H(reference + po::kPitch);
    // Pitch counterpart of func_80045E9C: adding 1023 and subtracting 2047 maps p minus the
    // reference pitch, shifted by -1024 modulo 4096, into -2047..2048 before clamping.
    const int32_t u = clamp(static_cast<int32_t>(static_cast<uint32_t>(p - reference_pitch + 1023) & 0xFFF) - 2047,
                            args.lowest, args.highest);
    const int32_t wanted = reference_pitch + u;
    write_rate(rdram, instance, po::kRatePitch, sext12(static_cast<uint32_t>(wanted - MEM_H(instance + po::kPitch))),
               args.rate);
    set_reg32(ctx, v0, static_cast<uint32_t>(wanted));
}

extern "C" void func_80044F74(uint8_t* rdram, MipsContext* ctx) {
    // d is the creature record, shape its shape and t a turn amount. Writes the side, forward and
    // up words at kThrust from kMode and kSpeed.
    const uint32_t d = reg32(ctx, a0), shape = reg32(ctx, a1);
    const int32_t t = reg32s(ctx, a2);
    const int32_t speed = MEM_W(d + cr::kSpeed);
    const uint32_t side = d + cr::kThrust, forward = d + cr::kThrust + 4, up = d + cr::kThrust + 8;
    auto set = [&](int32_t s, int32_t f, int32_t u) {
        MEM_W(side) = s;
        MEM_W(forward) = f;
        MEM_W(up) = u;
    };
    // True when the low 10 bits of func_8005D2C8's v0 fall below kModeChance, so kModeChance is
    // out of 1024.
    auto chance = [&]() {
        func_8005D2C8(rdram, ctx);
        return static_cast<int32_t>(reg32(ctx, v0) & 0x3FF) < MEM_H(d + cr::kModeChance);
    };
    // Advances kWeave by 200 per use and returns the cosine of the value it held before.
    auto weave = [&]() {
        const int32_t w = MEM_H(d + cr::kWeave);
        MEM_H(d + cr::kWeave) = static_cast<int16_t>(w + 200);
        return cosine(rdram, static_cast<uint32_t>(w));
    };
    const uint32_t negative = 0u - static_cast<uint32_t>(speed);
    switch (MEM_H(d + cr::kMode)) {
    case 1001:
    case 1016: set(0, speed, 0); break;
    case 1002: set(0, static_cast<int32_t>(negative), 0); break;
    case 1003: set(static_cast<int32_t>(negative), 0, 0); break;
    case 1004: set(speed, 0, 0); break;
    case 1005: set(static_cast<int32_t>(negative), speed / 2, 0); break;
    case 1006: set(speed, speed / 2, 0); break;
    case 1007: set(static_cast<int32_t>(negative), speed, 0); break;
    case 1008: set(speed, speed, 0); break;
    // Side thrust follows sine(t) times speed, shifted right by 14.
    case 1009:
        set(sra(static_cast<uint32_t>(sine(rdram, static_cast<uint32_t>(t))) * static_cast<uint32_t>(speed), 14), speed,
            0);
        break;
    case 1010: set(weave(), speed, 0); break;
    case 1011: set(0, speed, weave()); break;
    case 1012: {
        // Jumps only when the chance passes and the shape's k0x5A byte is set; the jump strength
        // kJump is scaled by 1024.
        const bool jump = chance() && MEM_BU(shape + sh::k0x5A) != 0;
        set(0, speed, jump ? static_cast<int32_t>(static_cast<uint32_t>(MEM_H(d + cr::kJump)) << 10) : 0);
        break;
    }
    case 1013:
        if (chance()) {
            set(0, 0, 0);
        } else {
            set(0, speed, 0);
        }
        break;
    // The kept vector still passes through the turn scaling below on every call.
    default: break; // 1014, 1015 and others keep the vector
    }
    // Slow down in turns.
    int32_t k =
        sra(static_cast<uint32_t>(static_cast<int32_t>(MEM_H(d + cr::kTurnSlow))) * static_cast<uint32_t>(t), 10);
    // k, the product of kTurnSlow and t shifted down by 10, is made positive and capped at 1024:
    // kTurnSlow 512 with t -300 gives -150, then 150. cosine(k) scales side and forward through a
    // product shifted by 14, up keeps its value, and side and forward are then quartered.
    k = k < 0 ? -k : k;
    if (k > 1024) {
        k = 1024;
    }
    const uint32_t c = static_cast<uint32_t>(cosine(rdram, static_cast<uint32_t>(k)));
    MEM_W(side) = sra(c * MEM_WU(side), 14);
    MEM_W(forward) = sra(c * MEM_WU(forward), 14);
    MEM_W(side) = MEM_W(side) / 4;
    MEM_W(forward) = MEM_W(forward) / 4;
}

extern "C" void func_800458E0(uint8_t* rdram, MipsContext* ctx) {
    // Velocity x and y are halved, then the thrust turned by the heading is subtracted through
    // share. Vertical velocity is not halved and just gains the up component.
    const uint32_t instance = reg32(ctx, a0), thrust = reg32(ctx, a1), shape = reg32(ctx, a2);
    const uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(MEM_H(instance + po::kHeading)));
    const uint32_t c = static_cast<uint32_t>(cosine(rdram, h)), s = static_cast<uint32_t>(sine(rdram, h));
    const uint32_t mx = MEM_WU(thrust + 0), my = MEM_WU(thrust + 4), mz = MEM_WU(thrust + 8);
    uint32_t vx = halve(rdram, shape + sh::kVelX);
    uint32_t vy = halve(rdram, shape + sh::kVelY);
    vx -= share(mx * c);
    vy -= share((0u - mx) * s);
    vx -= share(my * s);
    vy -= share(my * c);
    MEM_WU(shape + sh::kVelX) = vx;
    MEM_WU(shape + sh::kVelY) = vy;
    MEM_WU(shape + sh::kVelZ) = MEM_WU(shape + sh::kVelZ) + mz;
}

extern "C" void func_800456E0(uint8_t* rdram, MipsContext* ctx) {
    // Full version using heading and pitch, in which all three velocity words are halved first.
    // Each product of two trig values is shifted down by 14 before it multiplies a thrust
    // component, and the forward and up components reach vz through the sine and cosine of the
    // pitch.
    const uint32_t instance = reg32(ctx, a0), thrust = reg32(ctx, a1), shape = reg32(ctx, a2);
    const uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(MEM_H(instance + po::kHeading)));
    const uint32_t p = static_cast<uint32_t>(static_cast<int32_t>(MEM_H(instance + po::kPitch)));
    const uint32_t cos_h = static_cast<uint32_t>(cosine(rdram, h)), sin_h = static_cast<uint32_t>(sine(rdram, h));
    const uint32_t cos_p = static_cast<uint32_t>(cosine(rdram, p)), sin_p = static_cast<uint32_t>(sine(rdram, p));
    const uint32_t mx = MEM_WU(thrust + 0), my = MEM_WU(thrust + 4), mz = MEM_WU(thrust + 8);
    uint32_t vx = halve(rdram, shape + sh::kVelX);
    uint32_t vy = halve(rdram, shape + sh::kVelY);
    uint32_t vz = halve(rdram, shape + sh::kVelZ);
    vx -= share(mx * cos_h);
    vy -= share(mx * (0u - sin_h));
    vx -= share(static_cast<uint32_t>(sra(sin_h * cos_p, 14)) * my);
    vy -= share(static_cast<uint32_t>(sra(cos_h * cos_p, 14)) * my);
    vz += share(sin_p * my);
    vx -= share(static_cast<uint32_t>(sra(sin_p * sin_h, 14)) * mz);
    vy -= share(static_cast<uint32_t>(sra(cos_h * sin_p, 14)) * mz);
    vz += share(mz * (0u - cos_p));
    MEM_WU(shape + sh::kVelX) = vx;
    MEM_WU(shape + sh::kVelY) = vy;
    MEM_WU(shape + sh::kVelZ) = vz;
}
