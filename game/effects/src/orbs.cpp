// Effects that hang on their parent's model or fly and leave something behind: the trail
// shots that end on level geometry, the exhaust, flame, twin jets and glow on a model point
// of the parent, the homing wisp, and the glowing orbs.
#include "common.h"

#include <utility>

using namespace game;
using namespace game::fx;
using namespace mips_reg;

namespace {

uint32_t shape_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kShape);
}
uint32_t sprite_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kSlot18);
}
// The shots set this half on their first frame and end once it reads -1; the orbs keep their phase
// in it.
int32_t marker(uint8_t* rdram, uint32_t shape) {
    return half(rdram, shape + s::k0x68);
}
// Scales x and y velocity, and z as well when with_z, each through mul with the factor.
void scale_velocity(uint8_t* rdram, uint32_t shape, int32_t factor, bool with_z) {
    for (uint32_t k = 0; k < (with_z ? 3u : 2u); k++) {
        MEM_W(shape + s::kVelX + 4 * k) = mul(MEM_W(shape + s::kVelX + 4 * k), factor);
    }
}

// func_80012360 into a three-word buffer; true when the point `code` exists.
bool model_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, int32_t code, uint32_t buffer) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, static_cast<uint32_t>(code));
    set_reg32(ctx, a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    return reg32s(ctx, v0) == code;
}
// Copies the point to the shape's first three words, shifted left by 10 from whole units to 1/1024
// units, e.g. 5 becomes 5120.
void move_to(uint8_t* rdram, uint32_t shape, uint32_t buffer) {
    for (uint32_t k = 0; k < 12; k += 4) {
        MEM_WU(shape + k) = MEM_WU(buffer + k) << 10;
    }
}

// func_8006C6A4: at a whole-unit point in a region.
uint32_t spawn_at_point(uint8_t* rdram, MipsContext* ctx, uint32_t point, uint32_t type, int32_t region) {
    // Four arguments fit in a0-a3, so call_args writes nothing to its stack frame here.
    return call_args(rdram, ctx, func_8006C6A4, {point, obj::kind::kEffect, type, static_cast<uint32_t>(region)});
}

int32_t heading_of(uint8_t* rdram, uint32_t object) {
    return MEM_H(MEM_WU(object + obj::kPose) + obj::pose::kHeading);
}

void set_colour_index(uint8_t* rdram, uint32_t object, int32_t index) {
    MEM_B(sprite_of(rdram, object) + sprite::kColourIndex) = static_cast<int8_t>(index);
}

// The orbs' two children at the shape, kind 6 of the types at `types` and `types` + 2, with
// this orb's colours.
void orb_children(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t types) {
    // The type bytes sit two apart, at types and types + 2; the orb goes as the fourth argument,
    // and a failed spawn only skips that child's colours.
    const uint32_t shape = shape_of(rdram, object);
    for (uint32_t i = 0; i < 2; i++) {
        const uint32_t ch =
            call_args(rdram, ctx, func_8006C5E8, {shape, obj::kind::kPiece, MEM_BU(types + 2 * i), object});
        if (ch != 0) {
            call_args(rdram, ctx, func_800481C8, {ch, sprite_of(rdram, object)});
        }
    }
}

} // namespace

// ---- Shots ----------------------------------------------------------------------------------

extern "C" void func_80047714(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    // A failed spawn returns before the first-frame setup and the end check, so both wait for a
    // frame whose spawn succeeds.
    const uint32_t c = spawn_at(rdram, ctx, shape, obj::kind::kEffect, 16);
    if (c == 0) {
        return;
    }
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::k0x68, 2);
        scale_velocity(rdram, shape, 3, true);
    }
    // After remove, the frame still sets the trail piece's size and alpha and this shot's colours.
    if (marker(rdram, shape) == -1) {
        remove(rdram, object);
    }
    set_half(rdram, sprite_of(rdram, c) + sprite::kSize, 1000);
    set_half(rdram, shape_of(rdram, c) + s::kAlpha, half(rdram, shape + s::kAlpha));
    const uint32_t sprite = sprite_of(rdram, object);
    // Bytes 1 and 4 get 128 and the rest 0, so each three-byte colour reads 0, 128, 0.
    for (uint32_t k = 0; k < 6; k++) {
        MEM_BU(sprite + sprite::kColour1 + k) = (k % 3) == 1 ? 128 : 0;
    }
}

extern "C" void func_80047894(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::k0x68, 3);
        scale_velocity(rdram, shape, 3, false);
    }
    if (marker(rdram, shape) == -1) {
        // Only this shot plays a sound as it ends.
        sound_for(rdram, ctx, 406, object);
        remove(rdram, object);
    }
}

extern "C" void func_80049650(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::k0x68, 10);
        scale_velocity(rdram, shape, 5, true);
    }
    if (marker(rdram, shape) == -1) {
        remove(rdram, object);
        // The ending frame returns before spawning, so it leaves no trail piece.
        return;
    }
    const uint32_t c = call_args(rdram, ctx, func_8006C720, {shape, obj::kind::kEffect, 7, 0});
    if (c != 0) {
        // Index 15 is set before func_8006BCB8, so the trail piece takes row 15 of the colour
        // pairs.
        set_colour_index(rdram, c, 15);
        call_object(rdram, ctx, func_8006BCB8, c);
    }
}

extern "C" void func_80049AE0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::k0x68, 5);
        scale_velocity(rdram, shape, 10, true);
    }
    if (marker(rdram, shape) == -1) {
        remove(rdram, object);
    }
}

// ---- On the parent's model --------------------------------------------------------------------

extern "C" void func_80047AA0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t parent = MEM_WU(object + obj::kParent);
    if (parent == 0) {
        remove(rdram, object);
        return;
    }
    const uint32_t shape = shape_of(rdram, object);
    const uint32_t kind = MEM_BU(parent + obj::kKind), type = MEM_BU(parent + obj::kType);
    if (first_frame(rdram, object)) {
        // Creature types 22 and 56 get a life of 13 and all others 25; type 56 shares the short
        // life but takes the general velocity below.
        set_half(rdram, shape + s::kLife, kind == obj::kind::kCreature && (type == 22 || type == 56) ? 13 : 25);
    }
    const int32_t life = half(rdram, shape + s::kLife);
    if (life < 2) {
        return;
    }
    // The buffer at +0x18 leaves the low 0x10 bytes as the argument area for calls made under this
    // frame; its three words end at +0x24, inside the 0x28 bytes.
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    if (!model_point(rdram, ctx, parent, 4, buffer)) {
        return;
    }
    const uint32_t c = spawn_at_point(rdram, ctx, buffer, 31, half(rdram, shape + s::kRegion));
    if (c == 0) {
        return;
    }
    const uint32_t cs = shape_of(rdram, c);
    const uint32_t h = static_cast<uint32_t>(heading_of(rdram, parent));
    // Both branches throw the piece against the parent's heading, -4 or -5 times its sine and
    // cosine; for creature type 22 the upward speed grows with the life left, for the rest it is
    // the life less a rand_below(5) draw, through mul with 0x400.
    if (kind == obj::kind::kCreature && type == 22) {
        MEM_W(cs + s::kVelX) = mul(-4, sine(rdram, h));
        MEM_W(cs + s::kVelY) = mul(-4, cosine(rdram, h));
        MEM_W(cs + s::kVelZ) = mul(life, 0x800) + 0x5000;
    } else {
        MEM_W(cs + s::kVelX) = mul(-5, sine(rdram, h));
        MEM_W(cs + s::kVelY) = mul(-5, cosine(rdram, h));
        MEM_W(cs + s::kVelZ) = mul(life - rand_below(rdram, ctx, 5), 0x400);
    }
    // The piece takes the parent's floor.
    MEM_WU(cs + s::kFloor) = MEM_WU(shape_of(rdram, parent) + s::kFloor);
}

extern "C" void func_80049C20(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t parent = MEM_WU(object + obj::kParent);
    if (parent == 0) {
        remove(rdram, object);
        return;
    }
    const uint32_t shape = shape_of(rdram, object);
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::kAlpha, 64);
    }
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    // A missing point 7 clears flag 0x80 but keeps the effect, which stays where it last was.
    if (!model_point(rdram, ctx, parent, 7, buffer)) {
        MEM_WU(object + obj::kFlags) = flags_of(rdram, object) & ~obj::flag::k0x80;
        return;
    }
    move_to(rdram, shape, buffer);
    // Type 88 only follows the point; other types also throw sparks.
    if (MEM_BU(object + obj::kType) == 88) {
        return;
    }
    const int32_t region = half(rdram, shape + s::kRegion);
    // Each spawn is its own one-in-four chance from the low two bits of rand16, so a frame gives
    // none, one or two; the first is type 5 when the parent shape's byte 0x5B is 2, else 61.
    if ((rand16(rdram, ctx) & 3) == 0) {
        const uint32_t type = MEM_BU(shape_of(rdram, parent) + s::k0x5B) == 2 ? 5 : 61;
        spawn_at_point(rdram, ctx, buffer, type, region);
    }
    if ((rand16(rdram, ctx) & 3) == 0) {
        spawn_at_point(rdram, ctx, buffer, 60, region);
    }
}

extern "C" void func_8004A538(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t parent = MEM_WU(object + obj::kParent);
    // Without a parent or its pose this returns without removing the object.
    if (parent == 0 || MEM_WU(parent + obj::kPose) == 0) {
        return;
    }
    const uint32_t shape = shape_of(rdram, object);
    {
        StackFrame frame(ctx, 0x28);
        const uint32_t buffer = frame.base() + 0x18;
        if (model_point(rdram, ctx, parent, 4, buffer)) {
            move_to(rdram, shape, buffer);
        }
    }
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::kLife, 2);
    }
    const int32_t life = half(rdram, shape + s::kLife);
    const int32_t h = heading_of(rdram, parent);
    // Life counts down from 2: at 2 and 1 two jets fan out to both sides, at 0 one goes straight,
    // e.g. life 2 gives headings h + 150 and h - 150 with rolls 600 and -600.
    if (life >= 0) {
        auto jet = [&](int32_t sign) {
            const uint32_t c = spawn_at(rdram, ctx, shape, obj::kind::kPiece, 161);
            if (c != 0) {
                const uint32_t pose = MEM_WU(c + obj::kPose);
                set_half(rdram, pose + obj::pose::kHeading, h + sign * 75 * life);
                set_half(rdram, pose + obj::pose::kRoll, sign * 300 * life);
            }
        };
        jet(1);
        if (life != 0) {
            jet(-1);
        }
    }
    add_half(rdram, shape + s::kLife, -1);
    // The object goes once this decrement takes the life below -5, that is to -6.
    if (half(rdram, shape + s::kLife) < -5) {
        remove(rdram, object);
    }
    // On even frames two type-90 puffs go out: 3696 is 4096 - 400 and each y offset is its x
    // offset plus a quarter turn of 1024, so the pairs point at h - 400 and h + 400, each scaled
    // by -2 through mul.
    if ((MEM_WU(obj::kFrameCounter) & 1) == 0) {
        const uint32_t hu = static_cast<uint32_t>(h);
        for (const auto& [ax, ay] : {std::pair<uint32_t, uint32_t>{3696, 624}, {400, 1424}}) {
            const uint32_t c = spawn_at(rdram, ctx, shape, obj::kind::kEffect, 90);
            if (c != 0) {
                const uint32_t cs = shape_of(rdram, c);
                MEM_W(cs + s::kVelX) = mul(-2, sine(rdram, hu + ax));
                MEM_W(cs + s::kVelY) = mul(-2, sine(rdram, hu + ay));
            }
        }
    }
}

extern "C" void func_8004A820(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    // Life and alpha are reset every call, so this glow never fades by life, and it stays at alpha
    // 64 unless the parent is fainter; a missing parent does not remove it.
    set_half(rdram, shape + s::kLife, 10);
    set_half(rdram, shape + s::kAlpha, 64);
    const uint32_t parent = MEM_WU(object + obj::kParent);
    if (parent == 0) {
        return;
    }
    const uint32_t ps = shape_of(rdram, parent);
    if (MEM_HU(ps + s::kAlpha) < 64) {
        set_half(rdram, shape + s::kAlpha, MEM_HU(ps + s::kAlpha));
    }
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    // The point code is the shape's half at 0x68; nothing here writes it.
    if (model_point(rdram, ctx, parent, marker(rdram, shape), buffer)) {
        move_to(rdram, shape, buffer);
    }
}

extern "C" void func_8004A320(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    set_reg32(ctx, a0, shape);
    // func_800609A8 gets the shape, and its v0 is the object to home on; zero means none.
    func_800609A8(rdram, ctx);
    const uint32_t player = reg32(ctx, v0);
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::k0x68, 6);
        set_half(rdram, shape + s::kAlpha, 125);
        call_with_args(rdram, ctx, kSoundRange, {726, 728, object});
    }
    // A marker below 1 stops horizontal motion; otherwise the wisp steers at half speed along
    // kAngleOf of the x and y gap to the player, and with no player it ends.
    if (marker(rdram, shape) < 1) {
        MEM_W(shape + s::kVelX) = 0;
        MEM_W(shape + s::kVelY) = 0;
    } else if (player != 0) {
        const uint32_t ps = shape_of(rdram, player);
        set_reg32(ctx, a0, MEM_WU(ps + s::kX) - MEM_WU(shape + s::kX));
        set_reg32(ctx, a1, MEM_WU(ps + s::kY) - MEM_WU(shape + s::kY));
        call_function(rdram, ctx, kAngleOf);
        const uint32_t a = reg32(ctx, v0);
        MEM_W(shape + s::kVelX) = sine(rdram, a) / 2;
        MEM_W(shape + s::kVelY) = cosine(rdram, a) / 2;
    } else {
        remove(rdram, object);
        return;
    }
    const int32_t life = half(rdram, shape + s::kLife);
    // Below a life of 17 the alpha falls with it, e.g. 16 gives 120 and 0 gives 40 on the frame it
    // is removed.
    if (life < 17) {
        set_half(rdram, shape + s::kAlpha, life * 5 + 40);
    }
    if (life == 0) {
        remove(rdram, object);
    }
}

// ---- Orbs -----------------------------------------------------------------------------------

extern "C" void func_80048300(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    const uint32_t sprite = sprite_of(rdram, object);
    set_reg32(ctx, a0, shape);
    func_800609A8(rdram, ctx);
    const uint32_t player = reg32(ctx, v0);
    // Read before the first-frame recolouring, so a colour set this frame does not count.
    const bool was_17 = MEM_B(sprite + sprite::kColourIndex) == 17;
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::k0x68, 0);
        MEM_WU(object + obj::kFlags) = flags_of(rdram, object) & ~obj::flag::k0x80;
        // Type 94 takes colour row 4 when the kPlayer2 word is nonzero.
        if (MEM_BU(object + obj::kType) == 94 && MEM_WU(obj::kPlayer2) != 0) {
            set_colour_index(rdram, object, 4);
            call_object(rdram, ctx, func_8006BCB8, object);
        }
        orb_children(rdram, ctx, object, kOrbChildTypes);
    }
    // The phase steps 100 a frame and wraps within 0 to 4095; the size follows its sine shifted
    // down 4, rounded down to a multiple of 64 within 16 bits, plus 0xA00.
    const uint32_t m = (static_cast<uint32_t>(marker(rdram, shape)) + 100) & 0xFFF;
    set_half(rdram, shape + s::k0x68, static_cast<int32_t>(m));
    set_half(rdram, sprite + sprite::kSize, static_cast<int32_t>(((sine(rdram, m) >> 4) & 0xFFC0) + 0xA00));
    // Life is held at 10 every frame, so the orb does not age out.
    set_half(rdram, shape + s::kLife, 10);
    if (player == 0) {
        return;
    }
    const int32_t colour = MEM_B(sprite + sprite::kColourIndex);
    // The global kCurrentColour is written only when a player exists.
    MEM_W(kCurrentColour) = colour;
    // While the player is vanishing, odd frames leave a type-170 piece in the orb's colour and
    // func_80048208 runs every frame; otherwise it runs only when the index was 17.
    if (MEM_BU(shape_of(rdram, player) + s::kTeleport) == tstate::kVanishing) {
        if ((MEM_WU(obj::kFrameCounter) & 1) != 0) {
            const uint32_t c = spawn_at(rdram, ctx, shape, obj::kind::kPiece, 170);
            if (c != 0) {
                set_colour_index(rdram, c, colour);
            }
        }
        call_args(rdram, ctx, func_80048208, {shape});
    } else if (was_17) {
        call_args(rdram, ctx, func_80048208, {shape});
    }
}

extern "C" void func_80049E4C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // Works only on the first frame: phase 0, the second table's children, and flag 0x80 cleared.
    if (!first_frame(rdram, object)) {
        return;
    }
    set_half(rdram, shape_of(rdram, object) + s::k0x68, 0);
    orb_children(rdram, ctx, object, kOrbChildTypes2);
    MEM_WU(object + obj::kFlags) = flags_of(rdram, object) & ~obj::flag::k0x80;
}
