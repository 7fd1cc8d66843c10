// Fading and growing sprites: per-object routines of effect objects that set themselves
// up on their first frame and then change only their own alpha, size, sprite bytes,
// velocity or height. The common effect update has counted the life down before they run
// (the kind update runs before the per-object routine); most end through it.
#include "common.h"

using namespace game;
using namespace game::fx;
using namespace mips_reg;

namespace {

// The fields one sprite routine works on.
struct Sprite {
    // Reads the same three addresses as Spark, naming the kSlot18 word d.
    uint8_t* rdram;
    uint32_t object, shape, d;

    // shape and d read through object, so object must stay declared before them.
    Sprite(uint8_t* r, MipsContext* ctx)
        : rdram(r), object(reg32(ctx, a0)), shape(MEM_WU(object + obj::kShape)), d(MEM_WU(object + obj::kSlot18)) {}

    bool first() const { return first_frame(rdram, object); }
    int32_t life() const { return half(rdram, shape + s::kLife); }
    void set_life(int32_t v) const { set_half(rdram, shape + s::kLife, v); }
    int32_t alpha() const { return half(rdram, shape + s::kAlpha); }
    void set_alpha(int32_t v) const { set_half(rdram, shape + s::kAlpha, v); }
    void add_alpha(int32_t v) const { add_half(rdram, shape + s::kAlpha, v); }
    int32_t size() const { return half(rdram, d + sprite::kSize); }
    void set_size(int32_t v) const { set_half(rdram, d + sprite::kSize, v); }
    void add_size(int32_t v) const { add_half(rdram, d + sprite::kSize, v); }
    // Adds `v` while the size is below `limit`.
    void grow_below(int32_t v, int32_t limit) const {
        if (size() < limit) {
            add_size(v);
        }
    }
    // The marker is the shape's k0x68 half, which the sparks and spawner routines also write.
    int32_t marker() const { return half(rdram, shape + s::k0x68); }
    void set_marker(int32_t v) const { set_half(rdram, shape + s::k0x68, v); }
    void set_spin(uint32_t v) const { MEM_HU(d + sprite::kSpin) = static_cast<uint16_t>(v); }
    void set_vel_z(int32_t v) const { MEM_W(shape + s::kVelZ) = v; }
    // The sum is done in uint32, so any wrap is defined behaviour.
    void add_vel_z(int32_t v) const { MEM_WU(shape + s::kVelZ) = MEM_WU(shape + s::kVelZ) + static_cast<uint32_t>(v); }
    void raise(uint32_t v) const { MEM_WU(shape + s::kZ) = MEM_WU(shape + s::kZ) + v; }
    uint32_t type() const { return MEM_BU(object + obj::kType); }
    void remove() const { fx::remove(rdram, object); }
};

// The colour index from the glowing orb's word, low byte.
void take_orb_colour(const Sprite& sp) {
    uint8_t* rdram = sp.rdram;
    // Only the low byte of the word is kept: a word of 0x123 stores 0x23.
    MEM_BU(sp.d + sprite::kColourIndex) = static_cast<uint8_t>(MEM_WU(kCurrentColour));
}

} // namespace

extern "C" void func_80046C44(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    // q is the object's scratch block, holding the ring's size, growth, fade step and level.
    const uint32_t q = MEM_WU(sp.object + obj::kScratch);
    if (sp.first()) {
        MEM_W(q + ring::kSize) = 30;
        MEM_W(q + ring::kGrow) = 2;
        MEM_W(q + ring::kFade) = 8;
        MEM_W(q + ring::kLevel) = 255;
        sp.set_alpha(255);
    }
    // Each call adds 2 to the size and takes 8 from the level. After 31 calls the level is 255 -
    // 248 = 7; the 32nd call reaches -1, falls through and removes the object with its size at 94.
    if (MEM_W(q + ring::kLevel) > 0) {
        MEM_WU(q + ring::kSize) = MEM_WU(q + ring::kSize) + MEM_WU(q + ring::kGrow);
        MEM_WU(q + ring::kLevel) = MEM_WU(q + ring::kLevel) - MEM_WU(q + ring::kFade);
        sp.set_alpha(MEM_W(q + ring::kLevel));
        sp.set_size(MEM_W(q + ring::kSize));
        if (MEM_W(q + ring::kLevel) > 0) {
            return;
        }
    }
    sp.remove();
}

extern "C" void func_80046FD4(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        const uint32_t q = MEM_WU(sp.object + obj::kScratch);
        MEM_WU(q + drift::kStartX) = MEM_WU(sp.shape + s::kX);
        MEM_WU(q + drift::kStartY) = MEM_WU(sp.shape + s::kY);
        // The two angles are masked to 0..4095 and stored with the starting X and Y.
        MEM_WU(q + drift::kAngleA) = rand16(rdram, ctx) & 0xFFF;
        MEM_WU(q + drift::kAngleB) = rand16(rdram, ctx) & 0xFFF;
        // The low three random bits with bit 3 set give a life of 8..15.
        sp.set_life(static_cast<int32_t>((rand16(rdram, ctx) & 7) | 8));
        sp.set_alpha(220);
        sp.set_size(100);
    }
    // From 100 in steps of 100, the size stops at exactly 2000.
    sp.grow_below(100, 2000);
    // Life 5 gives 250; from life 6 up the opacity is 255.
    sp.set_alpha(sp.life() < 6 ? sp.life() * 50 : 255);
}

extern "C" void func_80047160(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        take_orb_colour(sp);
        call_object(rdram, ctx, func_8006BCB8, sp.object);
    }
    if (sp.life() <= 11) {
        // Life 11 gives 220.
        sp.set_alpha(sp.life() * 20);
    }
    // The downward velocity is rewritten on every call.
    sp.set_vel_z(-10240);
}

extern "C" void func_8004765C(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_size(50);
        sp.set_marker(5);
        sp.set_alpha(125);
    }
    // The ground height comes from the object's scratch block and is read on every call.
    const int32_t ground = MEM_W(MEM_WU(sp.object + obj::kScratch) + dust::kGround);
    if (MEM_W(sp.shape + s::kZ) < ground) {
        MEM_W(sp.shape + s::kZ) = ground;
        sp.set_vel_z(0);
        // The gravity flag makes the first landing special: it sets the life to 25 and clears the
        // flag, so later landings only clamp.
        if ((flags_of(rdram, sp.object) & obj::flag::kGravity) != 0) {
            sp.set_life(25);
            MEM_WU(sp.object + obj::kFlags) = flags_of(rdram, sp.object) & ~obj::flag::kGravity;
        }
    }
    sp.add_size(100);
    // From 50 in steps of 100, the size goes 950 to 1050, and the cap holds it at 1000.
    if (sp.size() > 1000) {
        sp.set_size(1000);
    }
    if (sp.life() < 26) {
        // Life 25 gives 125, the alpha set on the first frame, so the fade starts without a jump.
        sp.set_alpha(sp.life() * 5);
    }
}

extern "C" void func_80047800(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.life() < 25) {
        // Life 24 gives 240.
        sp.set_alpha(sp.life() * 10);
    }
    sp.add_size(-75);
    if (sp.size() < 75) {
        sp.set_size(75);
    }
}

extern "C" void func_80047850(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_marker(2);
        sp.set_alpha(255);
        sp.set_vel_z(-1024);
    }
}

extern "C" void func_80047914(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_vel_z(0x1000);
        sp.set_life(static_cast<int32_t>(rand16(rdram, ctx) & 7) + 12);
        // The size is 300..1000 in steps of 100.
        sp.set_size((static_cast<int32_t>(rand16(rdram, ctx) & 7) + 3) * 100);
    }
    if (sp.life() < 6) {
        // Life 5 gives 200.
        sp.set_alpha(sp.life() * 40);
    }
}

extern "C" void func_800479A8(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        // The marker keeps the life the object had on its first frame.
        sp.set_marker(sp.life());
        if (sp.type() == 74) {
            const uint32_t r = rand16(rdram, ctx) & 0xFFF;
            // Only type 74 gets this random horizontal velocity, half of the trigonometric values.
            MEM_W(sp.shape + s::kVelX) = sine(rdram, r) / 2;
            MEM_W(sp.shape + s::kVelY) = cosine(rdram, r) / 2;
        }
    }
    // A creator's life of 1 is counted to 0 before the first frame, so the marker can be
    // 0: that fade is fully transparent rather than a division by zero.
    const int32_t marker = sp.marker();
    // The division is integer: a marker of 20 gives 12, so life 20 gives 240; any marker above 250
    // gives 0.
    const int32_t per_life = marker == 0 ? 0 : static_cast<int16_t>(div_s32(250, marker).quotient);
    sp.set_alpha(sp.life() * per_life);
}

extern "C" void func_80047C84(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    // The spin is redrawn on every call, and twice on the first frame.
    sp.set_spin(rand16(rdram, ctx));
    if (sp.first()) {
        sp.set_spin(rand16(rdram, ctx));
        sp.set_size(100);
        sp.set_marker(2);
    }
    // Below 700 the size gains 100 here and 25 below, which is 125 a call; from life 9 down the
    // second step is 150 instead.
    sp.grow_below(100, 700);
    if (sp.life() < 25) {
        sp.set_alpha(sp.life() * 5);
    }
    sp.add_size(sp.life() < 10 ? 150 : 25);
    const uint32_t rest =
        MEM_WU(sp.shape + s::kFloor) + static_cast<uint32_t>(half(rdram, sp.shape + s::kRadius)) * 1024;
    // On landing, the life is capped at 10, motion stops and kZ snaps to rest. k0x09 gains 10 on
    // every call spent there, wrapping at 256.
    if (MEM_W(sp.shape + s::kZ) <= static_cast<int32_t>(rest)) {
        if (sp.life() > 10) {
            sp.set_life(10);
        }
        MEM_W(sp.shape + s::kVelX) = 0;
        MEM_W(sp.shape + s::kVelY) = 0;
        MEM_W(sp.shape + s::kVelZ) = 0;
        MEM_WU(sp.shape + s::kZ) = rest;
        MEM_BU(sp.d + sprite::k0x09) = static_cast<uint8_t>(MEM_BU(sp.d + sprite::k0x09) + 10);
    }
}

extern "C" void func_80047DAC(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_alpha(100);
        sp.raise(0x7800);
        MEM_HU(sp.d + sprite::kFrame) = static_cast<uint16_t>(rand_below(rdram, ctx, 3) + 96);
        sp.set_spin(rand16(rdram, ctx));
        sp.set_size(300);
        set_half(rdram, sp.shape + s::kRadius, 100);
    }
    // A marker of -1 caps the life at 24; the marker is then set to 2 on every call.
    if (sp.marker() == -1 && sp.life() > 24) {
        sp.set_life(24);
    }
    sp.set_marker(2);
    if (sp.life() < 25) {
        // Life 24 gives a size of 288, a radius of 96 and an alpha of 120; all three shrink to 0
        // with the life.
        sp.set_size(sp.life() * 12);
        set_half(rdram, sp.shape + s::kRadius, sp.life() * 4);
        sp.set_alpha(sp.life() * 5);
    }
}

extern "C" void func_80047E8C(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_life(rand_below(rdram, ctx, 5) + 5);
        sp.set_alpha(200);
        MEM_BU(sp.d + sprite::kColour1 + 0) = 255;
        MEM_BU(sp.d + sprite::kColour1 + 1) = static_cast<uint8_t>(rand16(rdram, ctx));
        MEM_BU(sp.d + sprite::kColour1 + 2) = 0;
        MEM_BU(sp.d + sprite::kColour2 + 0) = 255;
        MEM_BU(sp.d + sprite::kColour2 + 1) = static_cast<uint8_t>(rand16(rdram, ctx));
        MEM_BU(sp.d + sprite::kColour2 + 2) = 0;
        sp.set_spin(rand16(rdram, ctx));
    }
    sp.set_spin(rand16(rdram, ctx));
    sp.set_alpha(sp.life() * 10);
    // Life 9 gives alpha 90 and size 700; life 5 gives 50 and 500.
    sp.set_size(sp.life() * 50 + 250);
}

extern "C" void func_80047F58(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_spin(rand16(rdram, ctx));
        sp.set_vel_z(0x3C00);
        sp.set_alpha(150);
    }
    if (sp.life() < 10) {
        // Life 9 gives 135, just under the starting 150.
        sp.set_alpha(sp.life() * 15);
    }
    sp.add_size(100);
}

extern "C" void func_80047FD8(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    // Life 10 gives 250.
    sp.set_alpha(sp.life() * 25);
    sp.add_size(100);
}

extern "C" void func_80048008(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    // Life 25 gives 250.
    sp.set_alpha(sp.life() * 10);
    sp.add_size(100);
}

extern "C" void func_80048034(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_alpha(255);
    }
    // Life 6 gives 240.
    sp.set_alpha(sp.life() < 7 ? sp.life() * 40 : 255);
    sp.add_vel_z(-0x400);
}

extern "C" void func_80048084(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    // Types 36 and 42 rise and grow from 0 by 500 a call; other types grow by 200 and keep their
    // own vertical speed.
    const bool rising = sp.type() == 36 || sp.type() == 42;
    if (sp.first()) {
        sp.set_alpha(255);
        if (rising) {
            sp.set_size(0);
        }
    }
    if (rising) {
        sp.set_vel_z(0x1C00);
        sp.add_size(500);
    } else {
        sp.add_size(200);
    }
    if (sp.life() < 12) {
        // Life 11 gives 220.
        sp.set_alpha(sp.life() * 20);
    }
}

extern "C" void func_80048128(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        take_orb_colour(sp);
        // A current colour of 17 turns on kColourAnim and calls func_8006BAE0 with the object and
        // 15; any other colour goes to func_8006BCB8, as in func_80047160.
        if (MEM_W(kCurrentColour) == 17) {
            MEM_WU(sp.object + obj::kFlags) = flags_of(rdram, sp.object) | obj::flag::kColourAnim;
            set_reg32(ctx, a0, sp.object);
            set_reg32(ctx, a1, 15);
            func_8006BAE0(rdram, ctx);
        } else {
            call_object(rdram, ctx, func_8006BCB8, sp.object);
        }
    }
    if (sp.life() < 10) {
        sp.add_size(-128);
    }
}

extern "C" void func_800484B0(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    sp.set_spin(rand16(rdram, ctx));
    // Life 5 gives 250, and the alpha falls to 125 at life 0.
    sp.set_alpha(sp.life() * 25 + 125);
    sp.add_size(-200);
}

extern "C" void func_80049174(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        // When rand_below(3) returns 0, kSoundRange is called with 308, 311 and the object in a0,
        // a1 and a2.
        if (rand_below(rdram, ctx, 3) == 0) {
            set_reg32(ctx, a0, 308);
            set_reg32(ctx, a1, 311);
            set_reg32(ctx, a2, sp.object);
            call_function(rdram, ctx, kSoundRange);
        }
        sp.set_size(5);
    }
    sp.add_size(3);
    // This routine removes the object itself once the life is below 1.
    if (sp.life() < 1) {
        sp.remove();
    }
}

extern "C" void func_800493E4(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        if (sp.type() == 24) {
            sound_for(rdram, ctx, 317, sp.object);
        }
        sp.set_alpha(180);
        sp.set_marker(3);
    }
    // The life is held at 10 on every call, as in func_800495B4 and func_80049A7C.
    sp.set_life(10);
}

extern "C" void func_800495B4(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_alpha(160);
    }
    sp.set_life(10);
}

extern "C" void func_800495E0(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_life(20);
        sp.raise(0x14000);
    }
    // Each call with a life of 16 or more adds 40 to the alpha; each call with a life below 4
    // takes 40 away.
    if (sp.life() >= 16) {
        sp.add_alpha(40);
    }
    if (sp.life() < 4) {
        sp.add_alpha(-40);
    }
}

extern "C" void func_800499C4(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    // The same curve as Spark::smoke: 196 above life 10, then 18 per count of life.
    sp.set_alpha(sp.life() > 10 ? 196 : sp.life() * 18);
    sp.add_size(-51);
}

extern "C" void func_800499FC(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    // Life 7 gives 224.
    sp.set_alpha(sp.life() < 8 ? sp.life() * 32 : 255);
    sp.add_size(300);
    sp.set_vel_z(0x2800);
}

extern "C" void func_80049A38(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_alpha(225);
    }
    // From 225, the alpha reaches 0 after fifteen calls.
    sp.add_alpha(-15);
    sp.add_size(300);
    sp.set_vel_z(0x2800);
}

extern "C" void func_80049A7C(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_alpha(180);
        sp.set_marker(1);
    }
    sp.set_life(10);
    // From 1 in steps of 10 the marker stops at 101, and both sprite bytes copy its low byte.
    if (sp.marker() < 100) {
        sp.set_marker(sp.marker() + 10);
    }
    MEM_BU(sp.d + sprite::k0x08) = static_cast<uint8_t>(sp.marker());
    MEM_BU(sp.d + sprite::k0x09) = static_cast<uint8_t>(sp.marker());
}

extern "C" void func_80049D4C(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    sp.grow_below(100, 2000);
    sp.set_alpha(sp.life() < 8 ? sp.life() * 32 : 255);
}

extern "C" void func_80049EFC(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_marker(10);
    }
    if (sp.life() < 10) {
        // Fades by 25 a call once the life is below 10.
        sp.add_alpha(-25);
    }
    if (sp.life() < 0) {
        MEM_WU(sp.object + obj::kFlags) = flags_of(rdram, sp.object) & obj::flag::kDead;
    }
}

extern "C" void func_8004A054(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_vel_z(0x1400);
        sp.set_marker(0);
        sp.set_alpha(128);
    }
    sp.add_size(100);
    // From 128, sixteen calls bring the alpha to 0.
    sp.add_alpha(-8);
}

extern "C" void func_8004A09C(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_marker(2);
    }
    // Uses the alpha left by the previous call, so growth slows as the alpha rises: 255 adds 10,
    // 160 adds 200 and 0 adds 520.
    sp.add_size(520 - 2 * static_cast<int32_t>(MEM_HU(sp.shape + s::kAlpha)));
    // This routine counts its own life down and removes the object at 0 or below.
    sp.set_life(sp.life() - 1);
    if (sp.life() < 16) {
        // Life 15 gives 240.
        sp.set_alpha(sp.life() * 16);
    }
    if (sp.life() <= 0) {
        sp.remove();
    }
}

extern "C" void func_8004A2EC(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_marker(3);
        sp.set_alpha(192);
    }
    // From 192, eight calls bring the alpha to 0.
    sp.add_alpha(-24);
}

extern "C" void func_8004A7B8(uint8_t* rdram, MipsContext* ctx) {
    const Sprite sp(rdram, ctx);
    if (sp.first()) {
        sp.set_vel_z(0x800);
    }
    // The first call adds 0x400 right after the setup, leaving 0xC00; each later call adds another
    // 0x400.
    sp.add_vel_z(0x400);
    sp.set_alpha(sp.life() * 25);
    // Grows by 100 a call until it reaches 3000.
    sp.grow_below(100, 3000);
}
