// Effects that belong to another object: the lift jet on a model point of its parent, the
// two glows on point 13, the dripper, the spiral riser, and the orbiters that circle an
// owner together with the routine that makes them.
#include "common.h"

using namespace game;
using namespace game::fx;
using namespace mips_reg;

namespace {

// The model point code both glows ask for. func_8004ADC4 shows its glow only when the lookup
// returns 13, and func_8004AFE8 shows its glow only when it does not, so at most one of the pair
// is updated for a given parent.
constexpr uint32_t kGlowPoint = 13;

// func_80012360 into a three-word buffer in the caller's frame; gives the code or -1.
int32_t model_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t code, uint32_t buffer) {
    // The caller must keep a StackFrame alive that holds `buffer`, since the callee writes the
    // point's whole-unit position there through a2.
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, code);
    set_reg32(ctx, a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    return reg32s(ctx, v0);
}

// The glows' flicker: ((sine x 9) >> 13) + 70 + a draw below 16, held to the parent's
// opacity (compared unsigned).
int32_t flicker(uint8_t* rdram, MipsContext* ctx, int32_t sine_value, uint32_t parent_shape) {
    // A sine value of 4096 gives (4096 × 9) >> 13 = 4, so the result runs from 74 to 89 with the
    // random draw.
    int32_t alpha = (mul(sine_value, 9) >> 13) + 70 + static_cast<int32_t>(rand16(rdram, ctx) & 15);
    // Both sides are compared as unsigned halfwords, so a negative alpha turns into a large value
    // and is replaced by the parent's alpha.
    if (MEM_HU(parent_shape + s::kAlpha) < static_cast<uint16_t>(alpha)) {
        alpha = MEM_H(parent_shape + s::kAlpha);
    }
    return alpha;
}

// A glow's position: the buffer's whole units plus a sine offset on each axis, in 1/1024.
void place_glow(uint8_t* rdram, uint32_t shape, uint32_t buffer, int32_t dx, int32_t dy, int32_t dz) {
    // The buffer holds whole units, so the sum is scaled to the shape's 1/1024 units; buffer x 100
    // with dx 3 gives 103 × 1024 = 105472.
    MEM_WU(shape + s::kX) = (MEM_WU(buffer + 0) + static_cast<uint32_t>(dx)) * 1024;
    MEM_WU(shape + s::kY) = (MEM_WU(buffer + 4) + static_cast<uint32_t>(dy)) * 1024;
    MEM_WU(shape + s::kZ) = (MEM_WU(buffer + 8) + static_cast<uint32_t>(dz)) * 1024;
}

} // namespace

extern "C" void func_8004AA80(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // It drips on about one call in 35; any nonzero draw ends the call with nothing spawned.
    if (rand_below(rdram, ctx, 35) != 0) {
        return;
    }
    set_reg32(ctx, a0, MEM_WU(object + obj::kShape));
    set_reg32(ctx, a1, obj::kind::kEffect);
    // An effect-kind object of type 19 is made at this object's shape, with this object passed in
    // a3.
    set_reg32(ctx, a2, 19);
    set_reg32(ctx, a3, object);
    func_8006C5E8(rdram, ctx);
}

extern "C" void func_8004AC4C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t parent = MEM_WU(object + obj::kParent);
    // The jet removes itself when the parent or the parent's shape is gone, before it reads any of
    // their fields.
    if (parent == 0 || MEM_WU(parent + obj::kShape) == 0) {
        remove(rdram, object);
        return;
    }
    const uint32_t ps = MEM_WU(parent + obj::kShape);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t d = MEM_WU(object + obj::kScratch);
    if (first_frame(rdram, object)) {
        MEM_W(d + jet::kPush) = 0;
    }
    // While the jets are off nothing sprays and the push decays by 0x100 per frame down to 0; a
    // full 0x1400 runs out after 20 frames.
    if (MEM_W(kJetsOn) != 1) {
        const int32_t push = MEM_W(d + jet::kPush) - 0x100;
        MEM_W(d + jet::kPush) = push < 0 ? 0 : push;
        return;
    }
    {
        // The buffer lives only inside this block, so the position is copied out before the frame
        // is released.
        StackFrame frame(ctx, 0x28);
        const uint32_t buffer = frame.base() + 0x18;
        const uint32_t code = static_cast<uint32_t>(MEM_H(MEM_WU(parent + obj::kAnim) + obj::anim::kPointCode));
        const bool found = model_point(rdram, ctx, parent, code, buffer) != -1;
        for (uint32_t k = 0; k < 12; k += 4) {
            // A found point's whole units are scaled by 1024. Otherwise the parent shape's first
            // three words, already in 1/1024 units, are copied as they are.
            MEM_WU(shape + k) = found ? MEM_WU(buffer + k) * 1024 : MEM_WU(ps + k);
        }
    }
    const int32_t push = MEM_W(d + jet::kPush) + 0x100;
    // The push grows by 0x100 per sprayed frame up to 0x1400, so from 0 it is full after 20
    // frames.
    MEM_W(d + jet::kPush) = push > 0x1400 ? 0x1400 : push;
    const uint32_t particle = spawn_at(rdram, ctx, shape, obj::kind::kEffect, 4);
    // If the type-4 particle can't be made, the parent gets no push this frame, although the push
    // value has already risen.
    if (particle == 0) {
        return;
    }
    add_word(rdram, ps + s::kVelZ, MEM_W(d + jet::kPush));
    const uint32_t qs = MEM_WU(particle + obj::kShape);
    // (rand & 15) × 1024 − 8192 gives −8192 to +7168, a spread of −8 to +7 whole units around the
    // parent's velocity on x and on y.
    MEM_WU(qs + s::kVelX) = MEM_WU(ps + s::kVelX) + (rand16(rdram, ctx) & 15) * 1024 - 8192;
    MEM_WU(qs + s::kVelY) = MEM_WU(ps + s::kVelY) + (rand16(rdram, ctx) & 15) * 1024 - 8192;
    MEM_WU(qs + s::kVelZ) = MEM_WU(ps + s::kVelZ);
}

extern "C" void func_8004ADC4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t parent = MEM_WU(object + obj::kParent);
    if (parent == 0) {
        remove(rdram, object);
        return;
    }
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    // Any result other than 13 clears flag 0x80 and leaves the glow's position and alpha
    // untouched.
    if (model_point(rdram, ctx, parent, kGlowPoint, buffer) != static_cast<int32_t>(kGlowPoint)) {
        MEM_WU(object + obj::kFlags) = flags_of(rdram, object) & ~obj::flag::k0x80;
        return;
    }
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t ps = MEM_WU(parent + obj::kShape);
    // The low six bits of the frame counter times 64 step through 0..4032, one full 12-bit turn
    // every 64 frames.
    const uint32_t k = (MEM_WU(obj::kFrameCounter) & 63) * 64;
    // Each sine is shifted right by 12 to give a whole-unit offset. The +1024 quarter turn turns
    // the y offset into a cosine.
    place_glow(rdram, shape, buffer, sine(rdram, k + 1) >> 12, sine(rdram, (k + 1024) & 4095) >> 12,
               sine(rdram, k) >> 12);
    // When the parent shape's byte 0x6C is 9, the glow dims by 20 per frame instead of flickering,
    // and values below 21 go straight to 0.
    if (MEM_BU(ps + s::k0x6C) == 9) {
        const int32_t alpha = half(rdram, shape + s::kAlpha);
        set_half(rdram, shape + s::kAlpha, alpha < 21 ? 0 : alpha - 20);
    } else {
        set_half(rdram, shape + s::kAlpha, flicker(rdram, ctx, sine(rdram, k + 1), ps));
    }
    MEM_WU(object + obj::kFlags) = flags_of(rdram, object) | obj::flag::k0x80;
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_WU(shape + s::kVelX + i) = MEM_WU(ps + s::kVelX + i);
    }
    // When the parent plays animation 23 while its alpha is below 255, both of the parent's
    // pose-effect flags are cleared.
    if (MEM_BU(MEM_WU(parent + obj::kAnim) + obj::anim::kCurrent) == 23 && half(rdram, ps + s::kAlpha) < 255) {
        MEM_WU(parent + obj::kFlags) = flags_of(rdram, parent) & ~(obj::flag::kPoseEffect0 | obj::flag::kPoseEffect1);
    }
}

extern "C" void func_8004AFE8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t parent = MEM_WU(object + obj::kParent);
    if (parent == 0) {
        remove(rdram, object);
        return;
    }
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    const uint32_t ps = MEM_WU(parent + obj::kShape);
    // A parent whose model lacks the point leaves the buffer as it was: the glow then sits
    // at the parent's position.
    for (uint32_t i = 0; i < 12; i += 4) {
        // The buffer is prefilled with the parent's position shifted down to whole units.
        MEM_W(buffer + i) = MEM_W(ps + i) >> 10;
    }
    if (model_point(rdram, ctx, parent, kGlowPoint, buffer) == static_cast<int32_t>(kGlowPoint)) {
        MEM_WU(object + obj::kFlags) = flags_of(rdram, object) & ~obj::flag::k0x80;
        return;
    }
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t f = MEM_WU(obj::kFrameCounter);
    MEM_WU(object + obj::kFlags) = flags_of(rdram, object) | obj::flag::k0x80;
    set_half(rdram, shape + s::kAlpha, flicker(rdram, ctx, sine(rdram, (f & 63) * 64), ps));
    // Taking 0 − f runs the same 64-frame cycle in reverse, so this glow wobbles against the one
    // on point 13. Its x and z use the same sine.
    const uint32_t g = ((0u - f) & 63) * 64;
    place_glow(rdram, shape, buffer, sine(rdram, g) >> 12, sine(rdram, (g + 1024) & 4095) >> 12, sine(rdram, g) >> 12);
}

extern "C" void func_8004B3D4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t d = MEM_WU(object + obj::kScratch);
    const uint32_t angle = MEM_WU(d + riser::kAngle);
    const int32_t radius = MEM_W(d + riser::kRadius);
    // Masking off the low ten bits moves the riser in whole-unit steps round its centre.
    MEM_W(shape + s::kX) = MEM_W(d + riser::kCentreX) + ((mul(sine(rdram, angle), radius) >> 4) & ~1023);
    MEM_W(shape + s::kY) = MEM_W(d + riser::kCentreY) + ((mul(cosine(rdram, angle), radius) >> 4) & ~1023);
    // It rises 3 to 7 whole units per frame while its radius widens by 10.
    add_word(rdram, shape + s::kZ, (rand_below(rdram, ctx, 5) + 3) * 1024);
    add_word(rdram, d + riser::kRadius, 10);
    // The angle step follows the sine of a phase that advances by 150 each frame, so the spin
    // speeds up, slows down and turns back.
    add_word(rdram, d + riser::kAngle, sine(rdram, MEM_WU(d + riser::kPhase)) >> 8);
    add_word(rdram, d + riser::kPhase, 150);
}

extern "C" void func_8004B828(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t d = MEM_WU(object + obj::kScratch);
    const uint32_t owner = MEM_WU(d + orbiter::kOwner);
    const uint32_t os = MEM_WU(owner + obj::kShape);
    if (first_frame(rdram, object)) {
        MEM_W(shape + s::kVelZ) = 0;
    }
    // The owner must have a player record. While its byte 0xB5 is nonzero the orbit stays as it
    // is. Once the byte is zero, the first such frame jumps with 0xA000 and clears kOnce. Every
    // later frame takes 25 off the radius, 0xC00 off the vertical speed and 16 off the rate. From
    // 0xA000 the speed turns negative after 14 frames.
    if (MEM_BU(MEM_WU(owner + obj::kPlayer) + obj::player::kByteB5) == 0) {
        if (MEM_W(d + orbiter::kOnce) == 0) {
            add_word(rdram, d + orbiter::kRadius, -25);
            add_word(rdram, shape + s::kVelZ, -0xC00);
            add_word(rdram, d + orbiter::kRate, -16);
        } else {
            MEM_W(shape + s::kVelZ) = 0xA000;
            MEM_W(d + orbiter::kOnce) = 0;
        }
    }
    add_word(rdram, d + orbiter::kHeight, MEM_W(shape + s::kVelZ));
    const uint32_t angle = MEM_WU(d + orbiter::kAngle);
    const int32_t radius = MEM_W(d + orbiter::kRadius);
    MEM_WU(shape + s::kX) = MEM_WU(os + s::kX) + static_cast<uint32_t>(mul(cosine(rdram, angle), radius) >> 4);
    MEM_WU(shape + s::kY) = MEM_WU(os + s::kY) + static_cast<uint32_t>(mul(sine(rdram, angle), radius) >> 4);
    MEM_WU(shape + s::kZ) = MEM_WU(os + s::kZ) + MEM_WU(d + orbiter::kHeight);
    add_word(rdram, d + orbiter::kAngle, MEM_W(d + orbiter::kRate));
    // The size pulses over a 64-frame cycle of the life and is capped at 716, about 0.7 of full
    // scale.
    const int32_t size = sine(rdram, (MEM_HU(shape + s::kLife) & 63) * 64 + 1) >> 4;
    set_half(rdram, MEM_WU(object + obj::kSlot18) + sprite::kSize, size > 716 ? 716 : size);
}

extern "C" void func_8004B97C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t owner = reg32(ctx, a0);
    const uint32_t os = MEM_WU(owner + obj::kShape);
    // If the type-67 child can't be made, the call does nothing more.
    const uint32_t child = spawn_at(rdram, ctx, os, obj::kind::kEffect, 67);
    if (child == 0) {
        return;
    }
    const uint32_t d = MEM_WU(child + obj::kScratch);
    MEM_WU(d + orbiter::kOwner) = owner;
    MEM_WU(d + orbiter::kAngle) = rand16(rdram, ctx) & 4095;
    // The height is the owner's centre −60 plus 0..119, in whole units then scaled; a centre of
    // 100 gives 40 to 159 units.
    MEM_W(d + orbiter::kHeight) = (half(rdram, os + s::kCentre) - 60 + rand_below(rdram, ctx, 120)) * 1024;
    MEM_W(d + orbiter::kRadius) = 80;
    MEM_W(d + orbiter::kOnce) = 1;
    // At 256 per frame a full 4096 turn takes 16 frames. kOnce = 1 makes the first zero-byte frame
    // jump.
    MEM_W(d + orbiter::kRate) = 256;
}
