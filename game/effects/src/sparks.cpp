// Particle effect routines: sparks, puffs, smoke, flames and debris bits that shape their
// frame, size, opacity and motion from their life counter. None of them counts the life
// down or ends its object: the common effect update does both.
#include "common.h"

using namespace game;
using namespace game::fx;
using namespace mips_reg;

namespace {

struct Spark {
    uint8_t* rdram;
    uint32_t object, shape, e;

    Spark(uint8_t* r, MipsContext* ctx)
        : rdram(r), object(reg32(ctx, a0)), shape(MEM_WU(object + obj::kShape)), e(MEM_WU(object + obj::kSlot18)) {}

    bool first() const { return first_frame(rdram, object); }
    int32_t life() const { return half(rdram, shape + s::kLife); }
    void set_alpha(int32_t v) const { set_half(rdram, shape + s::kAlpha, v); }
    int32_t size() const { return half(rdram, e + sprite::kSize); }
    void set_size(int32_t v) const { set_half(rdram, e + sprite::kSize, v); }
    void add_size(int32_t v) const { add_half(rdram, e + sprite::kSize, v); }
    void raise(int32_t v) const { add_word(rdram, shape + s::kZ, v); }
    uint32_t type() const { return MEM_BU(object + obj::kType); }
    // Opacity 196 while the life is above 10, then 18 a count; the size shrinks by 51.
    void smoke() const {
        set_alpha(life() > 10 ? 196 : life() * 18);
        add_size(-51);
    }
    // A velocity word of (rnd(25) - 12) whole units.
    void scatter(MipsContext* ctx, uint32_t velocity) const {
        MEM_W(shape + velocity) = (rand_below(rdram, ctx, 25) - 12) * 1024;
    }
};

} // namespace

// The spin is drawn once, on the first frame; the frame is then worked out from the life on every
// call.
extern "C" void func_8004AA10(uint8_t* rdram, MipsContext* ctx) {
    const Spark p(rdram, ctx);
    if (p.first()) {
        MEM_HU(p.e + sprite::kSpin) = static_cast<uint16_t>(rand16(rdram, ctx));
    }
    // The uint16 cast and the clamp keep the frame within 0..67. Life 10 gives 58. Life 0 gives
    // 68, which is clamped to 67. Life 70 wraps to 65534, which is also clamped to 67.
    const uint16_t frame = static_cast<uint16_t>(68 - p.life());
    MEM_HU(p.e + sprite::kFrame) = frame >= 68 ? 67 : frame;
}

extern "C" void func_8004AAC0(uint8_t* rdram, MipsContext* ctx) {
    const Spark p(rdram, ctx);
    // Type 17 gets its own first-frame setup and a step of 3 instead of 1.
    const bool seventeen = p.type() == 17;
    if (p.first()) {
        MEM_HU(p.e + sprite::kSpin) = static_cast<uint16_t>(rand16(rdram, ctx));
        if (seventeen) {
            set_half(rdram, p.shape + s::k0x68, 3);
            // Clears only the kHandler bit and keeps the other flags that flags_of returned.
            MEM_WU(p.object + obj::kFlags) = flags_of(rdram, p.object) & ~obj::flag::kHandler;
        }
    }
    const uint8_t step = seventeen ? 3 : 1;
    // The two bytes step together and wrap at 256, so 254 plus 3 gives 1.
    MEM_BU(p.e + sprite::k0x08) = static_cast<uint8_t>(MEM_BU(p.e + sprite::k0x08) + step);
    MEM_BU(p.e + sprite::k0x09) = static_cast<uint8_t>(MEM_BU(p.e + sprite::k0x09) + step);
}

extern "C" void func_8004AB7C(uint8_t* rdram, MipsContext* ctx) {
    const Spark p(rdram, ctx);
    if (p.first()) {
        p.set_size(500);
        MEM_W(p.shape + s::kVelZ) = 0x1000;
        // The life is 12 plus the low three random bits, so 12..19.
        set_half(rdram, p.shape + s::kLife, 12 + static_cast<int32_t>(rand16(rdram, ctx) & 7));
        MEM_WU(p.object + obj::kFlags) = flags_of(rdram, p.object) | obj::flag::k0x80;
    }
    // Since the setup gives a life of at most 19, the opacity starts at 190 at most.
    if (p.life() < 255) {
        p.set_alpha(p.life() * 10);
    }
    // Both bytes advance while k0x09 is below 10, so they stop together once k0x09 reaches 10.
    if (MEM_BU(p.e + sprite::k0x09) < 10) {
        MEM_BU(p.e + sprite::k0x08) = static_cast<uint8_t>(MEM_BU(p.e + sprite::k0x08) + 1);
        MEM_BU(p.e + sprite::k0x09) = static_cast<uint8_t>(MEM_BU(p.e + sprite::k0x09) + 1);
    }
    // From 500 in steps of 30, growth stops only after the size passes 1000: the seventeenth step
    // takes 980 to 1010.
    if (p.size() < 1000) {
        p.add_size(30);
    }
}

extern "C" void func_8004B184(uint8_t* rdram, MipsContext* ctx) {
    const Spark p(rdram, ctx);
    if (p.first()) {
        // Reads the parent object's kShape word. The parent's position is read on the first frame
        // only, so later moves of the parent are not followed.
        const uint32_t parent_shape = MEM_WU(MEM_WU(p.object + obj::kParent) + obj::kShape);
        const uint32_t r = rand16(rdram, ctx);
        // The offset is 13/8 of the trigonometric value, and the same random angle r feeds both X
        // and Y.
        MEM_W(p.shape + s::kX) = MEM_W(parent_shape + s::kX) + (mul(cosine(rdram, r), 13) >> 3);
        MEM_W(p.shape + s::kY) = MEM_W(parent_shape + s::kY) + (mul(sine(rdram, r), 13) >> 3);
        p.raise(rand_below(rdram, ctx, 2048) - 1024);
    }
    // The size peaks at life 4. Lives 8, 6, 5, 4, 3 and 0 give 1024, 1424, 1624, 1824, 1624 and
    // 1024. Lives above 8 fall below 1024; life 10 gives 624.
    p.set_size(p.life() < 5 ? 1024 + 200 * p.life() : 1024 + 200 * (8 - p.life()));
}

extern "C" void func_8004B2A0(uint8_t* rdram, MipsContext* ctx) {
    const Spark p(rdram, ctx);
    // The frame advances only on odd life values.
    if ((MEM_HU(p.shape + s::kLife) & 1) != 0) {
        MEM_HU(p.e + sprite::kFrame) = static_cast<uint16_t>(MEM_HU(p.e + sprite::kFrame) + 1);
    }
    p.raise(0x2800);
    // Capped at 255 from life 22 upward: life 21 gives 252, while life 22 gives 264, which is cut
    // to 255.
    const int32_t alpha = static_cast<int16_t>(p.life() * 12);
    p.set_alpha(alpha > 255 ? 255 : alpha);
}

extern "C" void func_8004B2F8(uint8_t* rdram, MipsContext* ctx) {
    const Spark p(rdram, ctx);
    if (p.first()) {
        // Only the first frame sets motion: an upward kVelZ plus random X and Y. Every later call
        // just fades and shrinks through smoke.
        MEM_W(p.shape + s::kVelZ) = 0x5000;
        p.scatter(ctx, s::kVelX);
        p.scatter(ctx, s::kVelY);
    }
    p.smoke();
}

extern "C" void func_8004B390(uint8_t* rdram, MipsContext* ctx) {
    const Spark p(rdram, ctx);
    p.smoke();
    // Fades like the others but moves kZ itself down by 0x2000 a call, with no velocity set.
    p.raise(-0x2000);
}

extern "C" void func_8004B51C(uint8_t* rdram, MipsContext* ctx) {
    const Spark p(rdram, ctx);
    if (p.first()) {
        // Unlike func_8004B2F8, the vertical speed is random as well.
        p.scatter(ctx, s::kVelZ);
        p.scatter(ctx, s::kVelX);
        p.scatter(ctx, s::kVelY);
    }
    p.smoke();
}

extern "C" void func_8004B5C4(uint8_t* rdram, MipsContext* ctx) {
    const Spark p(rdram, ctx);
    if (p.first()) {
        p.raise(0x2800);
        p.set_size(50);
    }
    // From 50, the size grows by 716 a call, so ten calls reach 7210.
    p.add_size(716);
    // Life 4 gives 208.
    p.set_alpha(p.life() < 5 ? p.life() * 52 : 255);
}

extern "C" void func_8004B630(uint8_t* rdram, MipsContext* ctx) {
    const Spark p(rdram, ctx);
    if (p.first()) {
        // On the first frame only, it plays one sound and spawns one kPiece of type 74 and twenty
        // kEffect objects of type 65, all at this shape.
        sound_for(rdram, ctx, 86, p.object);
        spawn_at(rdram, ctx, p.shape, obj::kind::kPiece, 74);
        for (int i = 0; i < 20; i++) {
            spawn_at(rdram, ctx, p.shape, obj::kind::kEffect, 65);
        }
    }
    // Runs on each call that finds the life at exactly 22.
    if (p.life() == 22) {
        // The parent object's kPlayer word gives the record whose kCounter2C word gains 8.
        const uint32_t player = MEM_WU(MEM_WU(p.object + obj::kParent) + obj::kPlayer);
        add_word(rdram, player + obj::player::kCounter2C, 8);
        call_with_args(rdram, ctx, kEmptyRoutine, {0, 8, 200});
    }
    p.raise(0x2000);
    p.add_size(204);
    // Life 6 gives 240; from life 7 up the opacity is 255.
    p.set_alpha(p.life() < 7 ? p.life() * 40 : 255);
}

extern "C" void func_8004B72C(uint8_t* rdram, MipsContext* ctx) {
    const Spark p(rdram, ctx);
    if (p.first()) {
        const uint32_t heading = rand16(rdram, ctx) & 4095;
        // The masks give a heading of 0..4095 and a speed of 1..8.
        const int32_t speed = static_cast<int32_t>(rand16(rdram, ctx) & 7) + 1;
        const uint32_t t = rand16(rdram, ctx);
        MEM_W(p.shape + s::kVelX) = mul(cosine(rdram, heading), speed) >> 4;
        MEM_W(p.shape + s::kVelY) = mul(sine(rdram, heading), speed) >> 4;
        // The vertical speed runs from 0x3C00 (t&15 of 0) to 0x7800 (t&15 of 15), in steps of
        // 1024.
        MEM_W(p.shape + s::kVelZ) = static_cast<int32_t>(t & 15) * 1024 + 0x3C00;
    }
    // Skips the fade on calls where the global frame counter's low two bits are both zero, so
    // three calls in four update it.
    if ((MEM_WU(obj::kFrameCounter) & 3) != 0) {
        p.set_alpha(p.life() < 7 ? p.life() * 40 : 255);
    }
    // Runs every call, including the first, so a start of 0x3C00 reaches zero after fifteen calls.
    add_word(rdram, p.shape + s::kVelZ, -0x400);
}

extern "C" void func_8004B4C8(uint8_t* rdram, MipsContext* ctx) {
    const Spark p(rdram, ctx);
    if (p.first()) {
        // The object is invisible from its first frame; after the sound and the one type-145
        // piece, later calls do nothing.
        p.set_alpha(0);
        sound_for(rdram, ctx, 115, p.object);
        spawn_at(rdram, ctx, p.shape, obj::kind::kPiece, 145);
    }
}
