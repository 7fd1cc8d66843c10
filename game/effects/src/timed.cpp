// Timed effects: puffs, glows, shock rings, coloured rings and spinners that grow, turn
// and fade over a few frames and end themselves, the flash and the light column. Each is
// the per-object routine of a kind-6 object: a0 the object, a1 its shape, a3 its model
// instance. Their life counter (shape +0x4A) is set by whoever makes them and counted
// down here.
#include "common.h"

using namespace game;
using namespace game::fx;
using namespace mips_reg;

namespace {

namespace p = obj::pose;

void scale_all(uint8_t* rdram, uint32_t pose, int32_t value) {
    set_half(rdram, pose + p::kScaleX, value);
    set_half(rdram, pose + p::kScaleY, value);
    set_half(rdram, pose + p::kScaleZ, value);
}
void grow_all(uint8_t* rdram, uint32_t pose, int32_t delta) {
    add_half(rdram, pose + p::kScaleX, delta);
    add_half(rdram, pose + p::kScaleY, delta);
    add_half(rdram, pose + p::kScaleZ, delta);
}
// Writes the six bytes starting at kColour1 in the object's slot-18 block.
void set_colours(uint8_t* rdram, uint32_t object, const uint8_t (&colours)[6]) {
    const uint32_t d = MEM_WU(object + obj::kSlot18);
    for (uint32_t k = 0; k < 6; k++) {
        MEM_BU(d + sprite::kColour1 + k) = colours[k];
    }
}
// Counts the life down by `step` and gives the new value.
int32_t count_down(uint8_t* rdram, uint32_t shape, int32_t step) {
    add_half(rdram, shape + s::kLife, -step);
    return half(rdram, shape + s::kLife);
}
void blend(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    call_object(rdram, ctx, func_8006BB24, object);
}
// func_8006BAE0 gets the object and the index, then the first blend step runs. Later frames call
// only blend.
void start_blend(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t index) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, index);
    func_8006BAE0(rdram, ctx);
    blend(rdram, ctx, object);
}

// The two rings that count down by 2, grow by 153 and turn by 81: shock ring B and the
// coloured ring. Their alpha follows the life below `fade_below` at `per_life` a count.
void fast_ring(uint8_t* rdram, uint32_t object, uint32_t shape, uint32_t pose, int32_t fade_below, int32_t per_life,
               bool grow_radius) {
    const int32_t c = count_down(rdram, shape, 2);
    grow_all(rdram, pose, 153);
    if (grow_radius) {
        add_half(rdram, shape + s::kRadius, 20);
    }
    add_half(rdram, pose + p::kHeading, 81);
    set_half(rdram, shape + s::kAlpha, c < fade_below ? c * per_life : 255);
    if (c < 1) {
        remove(rdram, object);
    }
}

// The alpha starts at 192 and loses 12 each frame, with the heading growing by 400 and the X and Y
// scale by 125 (and Z with three_axes). After 15 frames the alpha is 12, which is under 17, so the
// spinner is removed.
void spinner(uint8_t* rdram, uint32_t object, uint32_t shape, uint32_t pose, bool three_axes) {
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::kAlpha, 192);
    }
    add_half(rdram, pose + p::kHeading, 400);
    add_half(rdram, pose + p::kScaleX, 125);
    add_half(rdram, pose + p::kScaleY, 125);
    if (three_axes) {
        add_half(rdram, pose + p::kScaleZ, 125);
    }
    const uint32_t alpha = MEM_HU(shape + s::kAlpha) - 12u;
    MEM_HU(shape + s::kAlpha) = static_cast<uint16_t>(alpha);
    if (alpha < 17) {
        remove(rdram, object);
    }
}

} // namespace

// On its first frame the puff starts at scale 1024 with its life halved. Each frame it grows by
// 2048. Alpha uses the life before the count: below 7 it is life × 20 (6 gives 120), otherwise
// 128. The puff is removed when the count reaches 0 or less.
extern "C" void func_8004F4C0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    if (first_frame(rdram, object)) {
        scale_all(rdram, pose, 1024);
        set_half(rdram, shape + s::kLife, half(rdram, shape + s::kLife) / 2);
    }
    grow_all(rdram, pose, 2048);
    const int32_t before = half(rdram, shape + s::kLife);
    const int32_t after = count_down(rdram, shape, 1);
    set_half(rdram, shape + s::kAlpha, before < 7 ? before * 20 : 128);
    if (after <= 0) {
        remove(rdram, object);
    }
}

// Each frame grows the glow by 256. Alpha is life × 20 below 13 (12 gives 240), otherwise 254.
extern "C" void func_8004F57C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    if (first_frame(rdram, object)) {
        set_colours(rdram, object, {255, 255, 0, 255, 0, 0});
    }
    const int32_t c = count_down(rdram, shape, 1);
    grow_all(rdram, pose, 256);
    set_half(rdram, shape + s::kAlpha, c < 13 ? c * 20 : 254);
    if (c <= 0) {
        remove(rdram, object);
    }
}

// Sets sound 86, colours, scale 51 and radius 10 once. After that, each frame adds 20 to the
// radius and 102 to the scale. Alpha is life × 40 below 7 (6 gives 240).
extern "C" void func_8004F620(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    if (first_frame(rdram, object)) {
        sound_for(rdram, ctx, 86, object);
        set_colours(rdram, object, {64, 64, 255, 128, 0, 128});
        scale_all(rdram, pose, 51);
        set_half(rdram, shape + s::kRadius, 10);
        set_half(rdram, shape + s::k0x68, 50);
    }
    add_half(rdram, shape + s::kRadius, 20);
    const int32_t c = count_down(rdram, shape, 1);
    grow_all(rdram, pose, 102);
    set_half(rdram, shape + s::kAlpha, c < 7 ? c * 40 : 255);
    if (c < 1) {
        remove(rdram, object);
    }
}

extern "C" void func_8004F738(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    if (first_frame(rdram, object)) {
        set_colours(rdram, object, {0, 128, 0, 0, 128, 0});
        scale_all(rdram, pose, 51);
        set_half(rdram, shape + s::kRadius, 10);
        set_half(rdram, shape + s::k0x68, 50);
        sound_for(rdram, ctx, 115, object);
    }
    fast_ring(rdram, object, shape, pose, 7, 40, true);
}

// The colours are six bytes taken from kRingColours at an offset of 6 times the value from
// rand2_below(…, 3).
extern "C" void func_80051570(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    if (first_frame(rdram, object)) {
        const uint32_t entry = kRingColours + 6 * static_cast<uint32_t>(rand2_below(rdram, ctx, 3));
        const uint32_t d = MEM_WU(object + obj::kSlot18);
        for (uint32_t k = 0; k < 6; k++) {
            MEM_BU(d + sprite::kColour1 + k) = MEM_BU(entry + k);
        }
        scale_all(rdram, pose, 51);
        set_half(rdram, shape + s::kRadius, 10);
    }
    fast_ring(rdram, object, shape, pose, 26, 10, false);
}

extern "C" void func_8004F9D8(uint8_t* rdram, MipsContext* ctx) {
    spinner(rdram, reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a3), false);
}

extern "C" void func_8004FA48(uint8_t* rdram, MipsContext* ctx) {
    spinner(rdram, reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a3), true);
}

extern "C" void func_8004F574(uint8_t*, MipsContext*) {}

extern "C" void func_80052284(uint8_t*, MipsContext*) {}

// On the first frame the flash moves by (rand_below(100) − 50) × 1024 on X and Y, which is whole
// units in the 10-fraction-bit positions. It also gets a random heading (rand16 % 4095) and a life
// of 18. Colour index 15 or 17 starts blend index 15 in both cases.
extern "C" void func_80050808(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const int32_t index = sext8(MEM_BU(MEM_WU(object + obj::kSlot18) + sprite::kColourIndex));
    const bool blending = index == 15 || index == 17;
    if (first_frame(rdram, object)) {
        set_colours(rdram, object, {255, 255, 255, 255, 255, 255});
        MEM_WU(shape + s::kX) = MEM_WU(shape + s::kX) + static_cast<uint32_t>(rand_below(rdram, ctx, 100) - 50) * 1024;
        MEM_WU(shape + s::kY) = MEM_WU(shape + s::kY) + static_cast<uint32_t>(rand_below(rdram, ctx, 100) - 50) * 1024;
        set_half(rdram, pose + p::kScaleX, 2048);
        set_half(rdram, pose + p::kScaleY, 2048);
        set_half(rdram, pose + p::kScaleZ, 1024);
        const uint32_t r = rand16(rdram, ctx) % 4095;
        set_half(rdram, pose + p::kHeading, static_cast<int32_t>(r));
        set_half(rdram, pose + p::kDrawnA, static_cast<int32_t>(r));
        set_half(rdram, shape + s::kLife, 18);
        if (blending) {
            start_blend(rdram, ctx, object, 15);
        }
    } else if (blending) {
        blend(rdram, ctx, object);
    }
    add_half(rdram, pose + p::kScaleZ, 204);
    const int32_t before = half(rdram, shape + s::kLife);
    // Alpha comes from the life before the count, so a life of 18 gives 18 × 42. The flash is
    // removed on the frame its life counts down to exactly 0, the 18th frame from 18.
    set_half(rdram, shape + s::kAlpha, before >= 7 ? before * 42 : 255);
    if (count_down(rdram, shape, 1) == 0) {
        remove(rdram, object);
    }
}

// Types 172 and 176 are narrower, with width 819 and roll 2048. Types 171 and 175 turn by +128 a
// frame and the others by -128. While the player's teleport byte is 20, the column grows by 102 a
// frame and fades by 5 while its alpha is 6 or more, and it is removed once ScaleX passes 6144.
// Otherwise it holds a fixed size with alpha 255.
extern "C" void func_800509A4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t type = MEM_BU(object + obj::kType);
    const int32_t index = sext8(MEM_BU(MEM_WU(object + obj::kSlot18) + sprite::kColourIndex));
    const bool blending = index == 17;

    set_reg32(ctx, a0, shape);
    func_800609A8(rdram, ctx);
    const uint32_t player = reg32(ctx, v0);
    // With no player in the level the column acts as for a player that is not vanishing.
    const bool vanishing = player != 0 && MEM_BU(MEM_WU(player + obj::kShape) + s::kTeleport) == 20;

    if (first_frame(rdram, object)) {
        set_half(rdram, pose + p::kRoll, 256);
        set_half(rdram, shape + s::kLife, 150);
        if (blending) {
            start_blend(rdram, ctx, object, 17);
        }
    } else if (blending) {
        blend(rdram, ctx, object);
    }
    int32_t width = 1024;
    if (type == 176 || type == 172) {
        set_half(rdram, pose + p::kRoll, 2048);
        width = 819;
    }
    add_half(rdram, pose + p::kHeading, type == 175 || type == 171 ? 128 : -128);
    if (vanishing) {
        grow_all(rdram, pose, 102);
        if (half(rdram, shape + s::kAlpha) >= 6) {
            add_half(rdram, shape + s::kAlpha, -5);
        }
        if (half(rdram, pose + p::kScaleX) > 6144) {
            remove(rdram, object);
        }
    } else {
        set_half(rdram, pose + p::kScaleX, width);
        set_half(rdram, pose + p::kScaleY, width);
        set_half(rdram, pose + p::kScaleZ, 2048);
        set_half(rdram, shape + s::kAlpha, 255);
    }
    // Types 175 and 176 follow a life envelope from 150, written after the sizes above so it
    // replaces them. While the life is 131 or more it grows: 149 gives 51 and 131 gives 972.
    // Between 20 and 130 it stays at 1024. Below 20 it shrinks: 10 gives 512. With width 819, size
    // 512 gives X and Y of 409.
    if (type == 175 || type == 176) {
        const int32_t c = count_down(rdram, shape, 1);
        int32_t size = 1024;
        if (c >= 131) {
            size = static_cast<int32_t>(div_s32((150 - c) * 1024, 20).quotient);
        } else if (c < 20) {
            size = static_cast<int32_t>(div_s32(c * 1024, 20).quotient);
        }
        if (size < 0) {
            size = 0;
        }
        set_half(rdram, pose + p::kScaleZ, 2 * size);
        const int32_t across = static_cast<int32_t>(static_cast<uint32_t>(width) * static_cast<uint32_t>(size)) >> 10;
        set_half(rdram, pose + p::kScaleX, across);
        set_half(rdram, pose + p::kScaleY, across);
        // Since the life is counted from 150 by 1, the column is removed on the frame it reaches
        // -1, the 151st.
        if (c < 0) {
            remove(rdram, object);
        }
    }
}
