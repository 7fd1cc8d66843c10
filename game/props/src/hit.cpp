// The player hit: health taken from the shared count, a ring of spilled objects while health
// remains, the knock-down and a life lost when it runs out; and the particle burst thrown out
// of an object's collision centre.
#include "flying.h"

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

constexpr uint32_t kHealth = 0x801D2A84;   // signed halfword, shared by the players
constexpr uint32_t kLives = 0x801D2A86;    // signed halfword
constexpr uint32_t kSetting = 0x801D534F;  // byte b of the hit formulas
constexpr uint32_t kHitsOff1 = 0x8009B895; // byte: 1 = hits ignored
constexpr uint32_t kHitsOff2 = 0x800A25CC; // byte: 1 = hits ignored

// Animation numbers: going_down looks for either one in the current or requested slot, and the
// knock-down below requests one of them.
constexpr uint8_t kDown = 23, kDownHard = 74;

// True when the player's animation record has a down animation current or requested; a hit is
// ignored while either player is in that state.
bool going_down(uint8_t* rdram, uint32_t player) {
    const uint32_t model = MEM_WU(player + obj::kAnim);
    for (uint32_t field : {obj::anim::kCurrent, obj::anim::kRequested}) {
        const uint8_t a = MEM_BU(model + field);
        if (a == kDown || a == kDownHard) {
            return true;
        }
    }
    return false;
}

} // namespace

// a0 is the damage n, read as a signed halfword, and a1 the hit player object x; health and lives
// are shared, so the checks below look at both players.
extern "C" void func_80051030(uint8_t* rdram, MipsContext* ctx) {
    int32_t n = sext16(reg32(ctx, a0));
    const uint32_t x = reg32(ctx, a1);
    if (MEM_BU(kHitsOff1) == 1 || MEM_BU(kHitsOff2) == 1 || going_down(rdram, MEM_WU(obj::kPlayer1))) {
        return;
    }
    const uint32_t second = MEM_WU(obj::kPlayer2);
    if (second != 0 && going_down(rdram, second)) {
        return;
    }
    // Only the top is capped: a negative n takes no health and falls through to the knock-down,
    // and an n of 0 still spills one piece.
    if (n > 10) {
        n = 10;
    }
    const int32_t b = MEM_BU(kSetting);
    // k is the number of pieces to spill: 2n over b + 3, at least 1; n 10 with b 0 gives 20 / 3 =
    // 6, and with b 2 gives 4.
    int32_t k = sext16(div_s32(sext16(static_cast<uint32_t>(2 * n)), sext16(static_cast<uint32_t>(b + 3))).quotient);
    if (k < 1) {
        k = 1;
    }
    // With health already 0 the hit does nothing, not even a knock-down.
    if (MEM_H(kHealth) == 0) {
        return;
    }
    const uint32_t record = MEM_WU(x + obj::kPlayer);
    const uint32_t xs = MEM_WU(x + obj::kShape);
    const uint32_t xm = MEM_WU(x + obj::kAnim);
    // h is a random start angle; the pieces are then spaced 4096 / k apart, with sine (h) and sine
    // (h + 1024) giving their two horizontal velocities.
    uint32_t h = rand16(rdram, ctx) & 4095;
    MEM_WU(x + obj::kFlags2) = MEM_WU(x + obj::kFlags2) | obj::flag2::kNotTargetable;
    set_half(rdram, record + obj::player::kRecovery, (3 - b) * 30);
    if (n >= 0) {
        // Takes at most the remaining health, so it stops at 0, and n becomes what was taken;
        // health 4 with n 10 leaves 0, which sends this hit to the knock-down.
        const int32_t health = MEM_H(kHealth);
        const int32_t m = sext16(static_cast<uint32_t>(n < health ? n : health));
        set_half(rdram, kHealth, health - m);
        n = m;
    }
    if (n >= 0 && MEM_H(kHealth) != 0) {
        const int32_t step = sext16(div_s32(4096, k).quotient);
        for (int32_t i = 0; i < k; i++) {
            const uint32_t spilled = spawn_raised(rdram, ctx, xs, half(rdram, xs + s::kCentre), obj::kind::kPiece, 130);
            if (spilled == 0) {
                break;
            }
            h += static_cast<uint32_t>(step);
            const uint32_t ss = shape_of(rdram, spilled);
            if (ss != 0) {
                set_half(rdram, ss + s::k0x68, 1);
                MEM_W(ss + s::kVelX) = mul(sine(rdram, h), 23) >> 4;
                MEM_W(ss + s::kVelY) = mul(sine(rdram, h + 1024), 23) >> 4;
                MEM_W(ss + s::kVelZ) = 0x5000;
            }
        }
        return;
    }
    // Knock-down.
    set_half(rdram, record + obj::player::kRecovery, 0);
    MEM_WU(x + obj::kFlags2) = MEM_WU(x + obj::kFlags2) & ~obj::flag2::kNotTargetable;
    MEM_WU(x + obj::kFlags) = MEM_WU(x + obj::kFlags) | 0x00010081;
    for (uint32_t k3 = 0; k3 < 12; k3 += 4) {
        MEM_W(xs + s::kVelX + k3) = 0;
    }
    // The shape byte picks the fall: 0 the plain one, 2 the hard one, 1 the hard one only when the
    // current animation is 69 to 74; any other value leaves the request alone.
    switch (MEM_BU(xs + s::k0x5B)) {
    case 0: MEM_BU(xm + obj::anim::kRequested) = kDown; break;
    case 1: {
        const uint8_t current = MEM_BU(xm + obj::anim::kCurrent);
        MEM_BU(xm + obj::anim::kRequested) = current >= 69 && current <= 74 ? kDownHard : kDown;
        break;
    }
    case 2: MEM_BU(xm + obj::anim::kRequested) = kDownHard; break;
    default: break;
    }
    set_reg32(ctx, a0, x);
    set_reg32(ctx, a1, 1);
    func_80067040(rdram, ctx);
    add_half(rdram, kLives, -1);
}

// a1 is the count and a2 the object; up to 10 effect objects start at its shape's position, raised
// by the centre height, each with two random values below 4096, the value 50 and that start point
// in its scratch block.
extern "C" void func_80051404(uint8_t* rdram, MipsContext* ctx) {
    int32_t count = sext16(reg32(ctx, a1));
    const uint32_t object = reg32(ctx, a2);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    if (shape == 0) {
        return;
    }
    if (count > 10) {
        count = 10;
    }
    if (count < 1) {
        return;
    }
    const int32_t x = MEM_W(shape + s::kX), y = MEM_W(shape + s::kY);
    const int32_t z = add(MEM_W(shape + s::kZ), mul(half(rdram, shape + s::kCentre), 1024));
    for (int32_t i = 0; i < count; i++) {
        const uint32_t particle =
            spawn_in_region(rdram, ctx, x, y, z, obj::kind::kEffect, 26, half(rdram, shape + s::kRegion));
        if (particle == 0) {
            break;
        }
        const uint32_t data = MEM_WU(particle + obj::kScratch);
        MEM_WU(data + 0x00) = rand2(rdram, ctx) % 4096;
        MEM_W(data + 0x04) = 50;
        MEM_W(data + 0x08) = x;
        MEM_W(data + 0x0C) = y;
        MEM_W(data + 0x10) = z;
        MEM_WU(data + 0x14) = rand2(rdram, ctx) % 4096;
    }
}

// Takes the object from a0 and the count from a1, caps the count at 16 and passes it on in a1 with
// the object in a2; the callee caps it again at 10.
extern "C" void func_80051538(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const int32_t count = reg32s(ctx, a1);
    set_reg32(ctx, a0, 0);
    set_reg32(ctx, a1, static_cast<uint32_t>(count < 16 ? count : 16));
    set_reg32(ctx, a2, object);
    func_80051404(rdram, ctx);
}
