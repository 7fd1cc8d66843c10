// Effects on or beside another object: the burning object, the emitter at model point 6,
// the glow on its carrier's point 15, the whirl that catches players, the standing
// ornament, the aura that follows its owner, and the callback that sets a look once.
#include <game/creatures/functions.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/props/functions.h>
#include <game/props/records.h>

#include <initializer_list>

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

namespace s = obj::shape;
namespace p = obj::pose;

constexpr uint32_t kModelPoint = 0x80012360; // a0 object, a1 code, a2 buffer: v0 = the code when it exists
constexpr uint32_t kDistance3D = 0x80060528; // two points: whole units
constexpr uint32_t kCaughtDuration = 0x800A5BD0;

bool first_frame(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}
void remove(uint8_t* rdram, uint32_t object) {
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kDead;
}
// Loads the first four values into a0..a3 and any further ones into the 0x20-byte frame from +0x10
// upward, after the 16 bytes kept for the register arguments, so the frame holds at most four
// stack arguments. For example, {a, b, c, d, e} puts e at base+0x10. The result is v0 after the
// call.
uint32_t call_with(uint8_t* rdram, MipsContext* ctx, MipsFunction* f, std::initializer_list<uint32_t> args) {
    StackFrame frame(ctx, 0x20);
    int i = 0;
    for (uint32_t value : args) {
        if (i < 4) {
            set_reg32(ctx, a0 + i, value);
        } else {
            MEM_WU(frame.base() + 0x10 + 4 * (i - 4)) = value;
        }
        i++;
    }
    f(rdram, ctx);
    return reg32(ctx, v0);
}
// kModelPoint returns the code it was asked for only when the model has that point, so equality is
// the test. On success the buffer holds the point as three words in whole units.
bool has_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t code, uint32_t buffer) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, code);
    set_reg32(ctx, a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    return reg32(ctx, v0) == code;
}
void sound_for(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t object) {
    call_with(rdram, ctx, func_8005DC84, {id, object});
}
// Returns func_8005D320's v0 for n, read as signed.
int32_t draw_below(uint8_t* rdram, MipsContext* ctx, int32_t n) {
    return static_cast<int32_t>(call_with(rdram, ctx, func_8005D320, {static_cast<uint32_t>(n)}));
}

} // namespace

extern "C" void func_8004F904(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), a2_word = reg32(ctx, a2), pose = reg32(ctx, a3);
    if (first_frame(rdram, object)) {
        call_with(rdram, ctx, func_80050DDC, {object, shape, a2_word, pose});
        MEM_H(shape + s::k0x44) = 512;
        MEM_H(shape + s::kRadius) = 100;
        MEM_H(shape + s::kCentre) = 100;
    }
    // While shape word 0x28 is below 3, the object only stops its own sound (while its sound count
    // is positive) and does nothing else.
    if (MEM_W(shape + s::k0x28) < 3) {
        if (MEM_B(object + obj::kSoundCount) > 0) {
            call_with(rdram, ctx, func_8005DDC4, {object, 64, 0xFFFFFFFFu});
        }
        return;
    }
    // Past that point, it spawns effect 61 at the shape every fifth race frame and restarts sound
    // 378 whenever none is playing.
    if (MEM_W(obj::kFrameCounter) % 5 == 0) {
        call_with(rdram, ctx, func_8006C508, {shape, obj::kind::kEffect, 61});
    }
    if (MEM_B(object + obj::kSoundCount) == 0) {
        sound_for(rdram, ctx, 378, object);
    }
}

extern "C" void func_8005025C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    set_reg32(ctx, a0, shape);
    func_800461CC(rdram, ctx);
    // The distance is taken from v0 at once, because every later call overwrites v0.
    const int32_t distance = reg32s(ctx, v0);
    if (MEM_BU(shape + s::kLeaveList10) == 1) {
        MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) & ~0x400);
        call_with(rdram, ctx, func_8006D474, {object});
    }
    // Stored once, this offset shifts the object's timing off the shared frame counter. With
    // offset 7, frame 43 gives n = 50, so effect 12 is emitted on that frame.
    if (first_frame(rdram, object)) {
        MEM_H(shape + s::k0x68) = static_cast<int16_t>(draw_below(rdram, ctx, 50));
    }
    const uint32_t n =
        static_cast<uint32_t>(static_cast<int32_t>(MEM_H(shape + s::k0x68))) + MEM_WU(obj::kFrameCounter);
    const uint32_t region = static_cast<uint32_t>(static_cast<int32_t>(MEM_H(shape + s::kRegion)));
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    uint32_t last = 0;
    // Effect 12 comes every 50 frames, and effect 78 every 10 frames within 400 units. When both
    // fire on one frame, last holds the second, so only that one gets the surface copied.
    if (n % 50 == 0 && has_point(rdram, ctx, object, 6, buffer)) {
        last = call_with(rdram, ctx, func_8006C6A4, {buffer, obj::kind::kEffect, 12, region});
    }
    if (distance < 400 && n % 10 == 0 && has_point(rdram, ctx, object, 6, buffer)) {
        last = call_with(rdram, ctx, func_8006C6A4, {buffer, obj::kind::kEffect, 78, region});
    }
    if (last != 0) {
        MEM_WU(MEM_WU(last + obj::kShape) + s::kSurface) = MEM_WU(shape + s::kSurface);
    }
}

extern "C" void func_800503E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t carrier = MEM_WU(object + obj::kParent);
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    if (first_frame(rdram, object)) {
        MEM_H(pose + p::kPitch) = 1024;
        MEM_H(shape + s::kLife) = 100;
        // A glow that this handler spawned has k0x68 = 1024. It takes this branch, so it never
        // spawns a glow of its own.
        if (MEM_H(shape + s::k0x68) == 1024) {
            MEM_H(pose + p::kHeading) = 1224;
        } else if (carrier != 0 && has_point(rdram, ctx, carrier, 15, buffer)) {
            const uint32_t glow = call_with(rdram, ctx, func_8006C6E0, {buffer, obj::kind::kPiece, 166, carrier});
            if (glow != 0) {
                MEM_H(MEM_WU(glow + obj::kShape) + s::k0x68) = 1024;
            }
        }
        // One spark per existing model point 9 and 11. Each spark remembers its point code in
        // k0x68.
        for (const uint32_t code : {9u, 11u}) {
            if (has_point(rdram, ctx, object, code, buffer)) {
                const uint32_t spark = call_with(rdram, ctx, func_8006C6E0, {buffer, obj::kind::kEffect, 93, object});
                if (spark != 0) {
                    MEM_H(MEM_WU(spark + obj::kShape) + s::k0x68) = static_cast<int16_t>(code);
                }
            }
        }
    }
    MEM_H(pose + p::kHeading) = static_cast<int16_t>(MEM_H(pose + p::kHeading) + 200);
    // Sound 155 is skipped for the spawned glow, so only the first object sounds.
    if (MEM_W(obj::kFrameCounter) % 15 == 0 && MEM_H(shape + s::k0x68) != 1024) {
        sound_for(rdram, ctx, 155, object);
    }
    if (carrier == 0) {
        return;
    }
    // The position follows the carrier's point 15, shifted left 10 from whole units to 1/1024
    // units. If the point is gone, the object is marked dead, but the rest of this frame still
    // runs.
    if (has_point(rdram, ctx, carrier, 15, buffer)) {
        for (uint32_t k = 0; k < 12; k += 4) {
            MEM_WU(shape + k) = MEM_WU(buffer + k) << 10;
        }
    } else {
        remove(rdram, object);
    }
    // A player carrier keeps the object at full alpha while its current animation is 36. For any
    // other carrier, the life of 100 set on the first frame counts down, and only then does the
    // fade begin.
    if (MEM_BU(carrier + obj::kKind) == obj::kind::kPlayer) {
        if (MEM_BU(MEM_WU(carrier + obj::kAnim) + obj::anim::kCurrent) == 36) {
            return;
        }
    } else {
        MEM_H(shape + s::kLife) = static_cast<int16_t>(MEM_H(shape + s::kLife) - 1);
        if (MEM_H(shape + s::kLife) > 0) {
            return;
        }
    }
    // Alpha drops 32 per frame, then the object is removed. From 128 it reads 96, 64, 32, 0, and
    // the object is removed on the fifth faded frame.
    if (MEM_H(shape + s::kAlpha) < 32) {
        remove(rdram, object);
    } else {
        MEM_H(shape + s::kAlpha) = static_cast<int16_t>(MEM_H(shape + s::kAlpha) - 32);
    }
}

extern "C" void func_80050630(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t type = MEM_BU(object + obj::kType);
    const uint32_t owner = MEM_WU(object + obj::kParent);
    if (first_frame(rdram, object)) {
        if (type == 167) {
            // A type-167 object spawns a type-168 piece parented to itself. Type 168 therefore has
            // an owner, and the branch at the end makes it copy that owner's rotation.
            call_with(rdram, ctx, func_8006C5E8, {shape, obj::kind::kPiece, 168, object});
        } else {
            MEM_H(pose + p::kRoll) = 50;
            MEM_H(shape + s::kAlpha) = 128;
        }
    }
    if (type == 167) {
        const int32_t r = MEM_H(shape + s::kRadius);
        for (const uint32_t word : {obj::kPlayer1, obj::kPlayer2}) {
            const uint32_t player = MEM_WU(word);
            if (player == 0) {
                continue;
            }
            set_reg32(ctx, a0, MEM_WU(player + obj::kShape));
            set_reg32(ctx, a1, shape);
            call_function(rdram, ctx, kDistance3D);
            const int32_t d = reg32s(ctx, v0);
            // Players 4 radii away or more are left alone, so a flag set earlier is not cleared
            // for them here.
            if (d >= 4 * r) {
                continue;
            }
            const uint32_t record = MEM_WU(player + obj::kPlayer);
            // A player is caught only inside the radius while record bytes 0x54 and the whirl byte
            // are zero. The whirl byte keeps the catch from restarting every frame; record word
            // 0x4C gets the duration from game data.
            if (d < r && MEM_BU(record + 0x54) == 0 && MEM_BU(record + obj::player::kWhirl) == 0) {
                MEM_WU(record + 0x34) = 0;
                MEM_BU(record + obj::player::kWhirl) = 1;
                MEM_WU(record + 0x4C) = MEM_WU(kCaughtDuration);
            }
            // The whirl byte is cleared as soon as the player is at or beyond the radius, within
            // the 4-radius band.
            if (r <= d) {
                MEM_BU(record + obj::player::kWhirl) = 0;
            }
        }
    }
    if (owner == 0 || type != 168) {
        // The spin is 50 roll units a frame. While the k0x68 counter is positive it is 150, and
        // the counter drops by 1. Byte 0x6F is cleared when the counter reaches 0.
        if (MEM_H(shape + s::k0x68) < 1) {
            MEM_H(pose + p::kRoll) = static_cast<int16_t>(MEM_H(pose + p::kRoll) + 50);
        } else {
            MEM_H(pose + p::kRoll) = static_cast<int16_t>(MEM_H(pose + p::kRoll) + 150);
            MEM_H(shape + s::k0x68) = static_cast<int16_t>(MEM_H(shape + s::k0x68) - 1);
            if (MEM_H(shape + s::k0x68) == 0) {
                MEM_BU(shape + s::k0x6F) = 0;
            }
        }
    } else {
        const uint32_t owner_pose = MEM_WU(owner + obj::kPose);
        MEM_H(pose + p::kRoll) = MEM_H(owner_pose + p::kRoll);
        MEM_H(pose + p::kHeading) = MEM_H(owner_pose + p::kHeading);
    }
}

extern "C" void func_80050C20(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    if (first_frame(rdram, object)) {
        MEM_H(shape + s::k0x68) = 0;
        MEM_H(pose + p::kHeading) = static_cast<int16_t>(MEM_H(pose + p::kHeading) + 1024);
        MEM_H(shape + s::kAlpha) = 128;
        MEM_BU(MEM_WU(object + obj::kAnim) + obj::anim::kRequested) = 2;
    }
    // Life is rewritten to 10 on every frame.
    MEM_H(shape + s::kLife) = 10;
}

extern "C" void func_80050C64(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t owner = MEM_WU(object + obj::kParent);
    // Scratch points to a word used as the aura's target alpha across frames.
    const uint32_t d = MEM_WU(object + obj::kScratch);
    const uint32_t sprite = MEM_WU(object + obj::kSlot18);
    if (first_frame(rdram, object)) {
        MEM_H(shape + s::kAlpha) = 0;
        MEM_BU(sprite + 0x0C) = 0;
        MEM_BU(sprite + 0x0E) = 0;
        MEM_BU(sprite + 0x0F) = 0;
    }
    if (owner == 0) {
        return;
    }
    // The same byte goes to sprite bytes 0x0A and 0x0B, and a second draw goes to 0x0D.
    const uint8_t level = static_cast<uint8_t>(draw_below(rdram, ctx, 127) - 128);
    MEM_BU(sprite + 0x0A) = level;
    MEM_BU(sprite + 0x0B) = level;
    MEM_BU(sprite + 0x0D) = static_cast<uint8_t>(draw_below(rdram, ctx, 127) - 128);
    // The aura copies its owner's three position words and first three pose halfwords each frame.
    const uint32_t os = MEM_WU(owner + obj::kShape), op = MEM_WU(owner + obj::kPose);
    for (uint32_t k = 0; k < 12; k += 4) {
        MEM_WU(shape + k) = MEM_WU(os + k);
    }
    for (uint32_t k = 0; k < 6; k += 2) {
        MEM_H(pose + k) = MEM_H(op + k);
    }
    // When the owner's player record word 0x4C is below 1, the target drops 8 a frame while
    // positive and can end below 0 (4 gives -4). Otherwise it rises 16 while below 128, so it can
    // reach 136 (from 120).
    if (MEM_W(MEM_WU(owner + obj::kPlayer) + 0x4C) < 1) {
        if (MEM_W(d) > 0) {
            MEM_W(d) = MEM_W(d) - 8;
        }
        MEM_H(shape + s::kAlpha) = static_cast<int16_t>(MEM_W(d));
    } else {
        if (MEM_W(d) < 128) {
            MEM_W(d) = MEM_W(d) + 16;
        }
        const int32_t v = MEM_W(d) - draw_below(rdram, ctx, 128);
        // The drawn value is subtracted for flicker. A result below 1 falls back to the target
        // itself.
        MEM_H(shape + s::kAlpha) = static_cast<int16_t>(v >= 1 ? v : MEM_W(d));
    }
}

extern "C" void func_80050DA4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    call_with(rdram, ctx, func_80050DDC, {object, reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3)});
    // Clearing the handler flag after the call makes this look set-up run only once.
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) & ~obj::flag::kHandler;
}
