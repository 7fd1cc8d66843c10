// Object creation and deletion: a pool record, the kind's set-up from its type
// description, shape, home point and creature defaults, list membership; and the small
// creation wrappers, the effect set-up and the colour keyframe step.
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include "calls.h"

using namespace game;
using namespace game::fw;
using namespace mips_reg;

namespace {

// Creation with a frame of its stack words: type, parameter, region.
void create(uint8_t* rdram, MipsContext* ctx, uint32_t x, uint32_t y, uint32_t z, uint32_t kind, uint32_t type,
            uint32_t param, uint32_t region) {
    // func_8006C768 reads the three stack arguments at 0x10, 0x14 and 0x18 from sp_of(ctx) on
    // entry, so they must sit in this frame when it is called.
    StackFrame frame(ctx, 0x20);
    set_reg32(ctx, a0, x);
    set_reg32(ctx, a1, y);
    set_reg32(ctx, a2, z);
    set_reg32(ctx, a3, kind);
    MEM_WU(frame.base() + 0x10) = type;
    MEM_WU(frame.base() + 0x14) = param;
    MEM_WU(frame.base() + 0x18) = region;
    func_8006C768(rdram, ctx);
}

// True for six game-state values; func_8006C768 uses it to add kNeverDespawned to type-1 triggers.
bool race_level(int32_t state) {
    return state == 10 || state == 14 || state == 15 || state == 22 || state == 26 || state == 30;
}

} // namespace

// Creates an object of kind a3 (low byte) at whole-unit x, y, z, with stack words type (low byte),
// param and region (sign-extended low halfword). Returns the object in v0, or 0 when the pool call
// or the kind's set-up fails; in the second case func_8006C3C4 is called on the object first.
extern "C" void func_8006C768(uint8_t* rdram, MipsContext* ctx) {
    const int32_t x = reg32s(ctx, a0);
    const int32_t y = reg32s(ctx, a1);
    const int32_t z = reg32s(ctx, a2);
    const uint32_t kind = reg32(ctx, a3) & 0xFF;
    const uint32_t sp = sp_of(ctx);
    const uint32_t type = MEM_WU(sp + 0x10) & 0xFF;
    const uint32_t param = MEM_WU(sp + 0x14);
    // A region word whose low halfword is 0xFFFF becomes -1, which asks for a region lookup below;
    // other values are stored as given.
    const int32_t region = sext16(MEM_WU(sp + 0x18));

    set_reg32(ctx, a0, kind);
    set_reg32(ctx, a1, type);
    func_800632A8(rdram, ctx);
    const uint32_t object = reg32(ctx, v0);
    if (object == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    // kListsWanted starts at 1 for every kind; the effect set-up overwrites it from its template.
    MEM_HU(object + obj::kListsWanted) = 0x0001;
    MEM_BU(object + obj::kKind) = static_cast<uint8_t>(kind);
    MEM_BU(object + obj::kType) = static_cast<uint8_t>(type);

    bool ok = true;
    switch (kind) {
    // Effects are set up by func_8006D250, triggers get 0x800 slots and fixed flags, helpers use
    // kKind9SetUp, and every other kind goes through func_8005CEEC with param in a1; a zero result
    // from any of them counts as failure.
    case obj::kind::kEffect: ok = call_object(rdram, ctx, func_8006D250, object) != 0; break;
    case obj::kind::kTrigger:
        MEM_HU(object + obj::kSlotsWanted) = 0x800;
        ok = call_object_at(rdram, ctx, kSetUpSlots, object) != 0;
        if (ok) {
            MEM_WU(object + obj::kFlags) = obj::flag::kActive;
            MEM_WU(object + obj::kFlags2) = obj::flag2::kNeverParked;
            // kNeverDespawned is added only for type-1 triggers while the game state is one that
            // race_level accepts.
            if (type == 1 && race_level(MEM_W(obj::kGameState))) {
                MEM_WU(object + obj::kFlags2) = MEM_WU(object + obj::kFlags2) | obj::flag2::kNeverDespawned;
            }
        }
        break;
    case obj::kind::kHelper: ok = call_object_at(rdram, ctx, kKind9SetUp, object) != 0; break;
    default:
        // The player is recorded before its set-up runs, and the record is not cleared here if
        // set-up fails.
        if (kind == obj::kind::kPlayer) {
            MEM_WU(obj::kLastPlayerCreated) = object;
        }
        set_reg32(ctx, a1, param);
        ok = call_object(rdram, ctx, func_8005CEEC, object) != 0;
        break;
    }
    if (!ok) {
        call_object(rdram, ctx, func_8006C3C4, object);
        set_reg32(ctx, v0, 0);
        return;
    }

    call_object(rdram, ctx, func_8005D10C, object);
    // The shape defaults are k0x44 copied from kLimitA, alpha 255, and a life of 0 replaced by
    // 140.
    const uint32_t shape = MEM_WU(object + obj::kShape);
    if (shape != 0) {
        MEM_H(shape + obj::shape::k0x44) = MEM_H(shape + obj::shape::kLimitA);
        MEM_H(shape + obj::shape::kAlpha) = 255;
        if (MEM_H(shape + obj::shape::kLife) == 0) {
            MEM_H(shape + obj::shape::kLife) = 140;
        }
        // Whole units become 1024-scaled positions (x 5 gives 5120), and the previous position is
        // given the same values so it starts equal to the current one.
        const uint32_t fx = static_cast<uint32_t>(x) << 10, fy = static_cast<uint32_t>(y) << 10,
                       fz = static_cast<uint32_t>(z) << 10;
        MEM_WU(shape + obj::shape::kX) = fx;
        MEM_WU(shape + obj::shape::kY) = fy;
        MEM_WU(shape + obj::shape::kZ) = fz;
        MEM_WU(shape + obj::shape::kPrevX) = fx;
        MEM_WU(shape + obj::shape::kPrevY) = fy;
        MEM_WU(shape + obj::shape::kPrevZ) = fz;
        // The lookup gets x and y in f12 and f14 and the centre height z + kCentre in a2 as float
        // bits, all in whole units; the low halfword of its result becomes the region.
        if (region == -1) {
            const int32_t height = z + MEM_H(shape + obj::shape::kCentre);
            set_freg(ctx, 12, static_cast<float>(x));
            set_freg(ctx, 14, static_cast<float>(y));
            set_reg32(ctx, a2, float_to_bits(static_cast<float>(height)));
            call_function(rdram, ctx, kRegionAt);
            MEM_H(shape + obj::shape::kRegion) = static_cast<int16_t>(reg32(ctx, v0));
        } else {
            MEM_H(shape + obj::shape::kRegion) = static_cast<int16_t>(region);
        }
        MEM_H(shape + obj::shape::kHalf50) = 255;
        MEM_H(shape + obj::shape::kHalf52) = 255;
    }
    const uint32_t home = MEM_WU(object + obj::kHome);
    if (home != 0) {
        MEM_WU(home + 0) = static_cast<uint32_t>(x) << 10;
        MEM_WU(home + 4) = static_cast<uint32_t>(y) << 10;
        MEM_WU(home + 8) = static_cast<uint32_t>(z) << 10;
    }
    // This must follow the position writes, since func_8006CBA4 copies the first three shape words
    // into the creature's home and previous position.
    call_object(rdram, ctx, func_8006CBA4, object);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    // With kRandomLook and a pose, the low byte of func_8005D320's result for argument 3 becomes
    // the pose's look.
    if ((MEM_WU(object + obj::kFlags2) & obj::flag2::kRandomLook) != 0 && pose != 0) {
        set_reg32(ctx, a0, 3);
        func_8005D320(rdram, ctx);
        MEM_BU(pose + obj::pose::kLook) = static_cast<uint8_t>(reg32(ctx, v0));
    }
    // kNew is set after every set-up step; new_or_dead in contacts.cpp keeps such objects out of
    // collection while it stays set.
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kNew;
    if (kind == obj::kind::kCompanion) {
        call_object(rdram, ctx, func_80046B40, object);
    } else if (kind == obj::kind::kPlayer) {
        call_object(rdram, ctx, func_80046954, object);
        // When the next game state is 13, a new player gets 2 in shape bytes 0x5B and 0x6C.
        if (MEM_W(obj::kNextGameState) == 13) {
            MEM_BU(shape + obj::shape::k0x5B) = 2;
            MEM_BU(shape + obj::shape::k0x6C) = 2;
        }
    }
    call_object(rdram, ctx, func_8006CAE0, object);
    call_object(rdram, ctx, func_8006D474, object);
    // kLastCreated is written last, and func_8006E584 clears it only when it names the object
    // being deleted.
    MEM_WU(obj::kLastCreated) = object;
    set_reg32(ctx, v0, object);
}

// Deletes the object in a0. Voices are stopped only when its sound count is nonzero, and
// kListsWanted is zeroed before func_8006D474, which creation calls with the wanted lists set;
// func_8006E5E8 and func_8006BFCC then run in that order.
extern "C" void func_8006E584(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    if (MEM_WU(obj::kLastCreated) == object) {
        MEM_WU(obj::kLastCreated) = 0;
    }
    if (MEM_BU(object + obj::kSoundCount) != 0) {
        call_object_at(rdram, ctx, kStopVoices, object);
    }
    MEM_HU(object + obj::kListsWanted) = 0;
    call_object(rdram, ctx, func_8006D474, object);
    call_object(rdram, ctx, func_8006E5E8, object);
    call_object(rdram, ctx, func_8006BFCC, object);
}

// Takes 1024-scaled positions and shifts them arithmetically to whole units, so 5120 gives 5 and
// -1500 gives -2; param is 0 and region -1 asks for a lookup.
extern "C" void func_8006C460(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t type = MEM_WU(sp_of(ctx) + 0x10);
    create(rdram, ctx, static_cast<uint32_t>(reg32s(ctx, a0) >> 10), static_cast<uint32_t>(reg32s(ctx, a1) >> 10),
           static_cast<uint32_t>(reg32s(ctx, a2) >> 10), reg32(ctx, a3), type, 0, 0xFFFFFFFF);
}

// Same as func_8006C460, but the whole-unit positions are passed through unchanged.
extern "C" void func_8006C430(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t type = MEM_WU(sp_of(ctx) + 0x10);
    create(rdram, ctx, reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3), type, 0, 0xFFFFFFFF);
}

// Like func_8006C430, but with the caller's region from its stack word at 0x14.
extern "C" void func_8006C49C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t type = MEM_WU(sp_of(ctx) + 0x10);
    const uint32_t region = MEM_WU(sp_of(ctx) + 0x14);
    create(rdram, ctx, reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3), type, 0, region);
}

// Creates an effect of type 21 at the whole-unit position in a0–a2 through func_8006C430, placing
// the type word at 0x10 in its own frame where that function reads it.
extern "C" void func_8006D428(uint8_t* rdram, MipsContext* ctx) {
    StackFrame frame(ctx, 0x18);
    set_reg32(ctx, a3, obj::kind::kEffect);
    MEM_WU(frame.base() + 0x10) = 21;
    func_8006C430(rdram, ctx);
}

// Sets up an effect from its type's template, found through a table of 4-byte pointers indexed by
// kType. Flags, flags2, wanted lists and slots are copied before kSetUpSlots; if that call returns
// 0 this returns 0, and func_8006C768 then calls func_8006C3C4. Returns 1 otherwise.
extern "C" void func_8006D250(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t t = MEM_WU(kEffectTemplates + 4 * MEM_BU(object + obj::kType));
    MEM_WU(object + obj::kFlags) = MEM_WU(t + 0x10);
    MEM_WU(object + obj::kFlags2) = MEM_WU(t + 0x14);
    MEM_HU(object + obj::kListsWanted) = MEM_HU(t + 0x18);
    MEM_HU(object + obj::kSlotsWanted) = MEM_HU(t + 0x1A);
    if (call_object_at(rdram, ctx, kSetUpSlots, object) == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    // The tint record is the kSlot18 slot, read only after the slot set-up has succeeded.
    const uint32_t tint = MEM_WU(object + obj::kSlot18);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    MEM_HU(tint + 4) = 0;
    MEM_BU(tint + 8) = MEM_BU(t + 0x0C);
    MEM_HU(tint + 6) = 1024;
    MEM_BU(tint + 9) = MEM_BU(t + 0x0D);
    MEM_HU(tint + 2) = MEM_HU(t + 2);
    // The signed template byte at 4 is widened to a halfword; a nonzero value keeps the effect out
    // of collection in func_8006A31C.
    MEM_H(shape + obj::shape::k0x6A) = MEM_B(t + 4);
    MEM_HU(shape + obj::shape::kLife) = MEM_HU(t + 6);
    MEM_HU(shape + obj::shape::kRadius) = MEM_HU(t + 8);
    MEM_HU(shape + obj::shape::kCentre) = MEM_HU(t + 0x0A);
    // One template halfword at 0x1C fills k0x44 and both limits.
    MEM_HU(shape + obj::shape::k0x44) = MEM_HU(t + 0x1C);
    MEM_HU(shape + obj::shape::kLimitA) = MEM_HU(t + 0x1C);
    MEM_HU(shape + obj::shape::kLimitB) = MEM_HU(t + 0x1C);
    // With kColourAnim the tint's first byte is 21 and the template's byte 0 goes to
    // kStartColourAnim in a1; without it, that byte is stored directly and kSetColours runs.
    if ((MEM_WU(object + obj::kFlags) & obj::flag::kColourAnim) != 0) {
        MEM_BU(tint + 0) = 21;
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, MEM_BU(t + 0));
        call_function(rdram, ctx, kStartColourAnim);
    } else {
        MEM_BU(tint + 0) = MEM_BU(t + 0);
        call_object_at(rdram, ctx, kSetColours, object);
    }
    // The handler word is copied only when kHandler is set; otherwise the field is not written
    // here.
    if ((MEM_WU(object + obj::kFlags) & obj::flag::kHandler) != 0) {
        MEM_WU(object + obj::kHandler) = MEM_WU(t + 0x20);
    }
    set_reg32(ctx, v0, 1);
}

// Fills defaults in the creature record at kCreature; objects without one return at once.
extern "C" void func_8006CBA4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t ai = MEM_WU(object + obj::kCreature);
    if (ai == 0) {
        return;
    }
    const uint32_t shape = MEM_WU(object + obj::kShape);
    // Copies the first three shape words, so the home and previous position both equal the
    // creation position.
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_WU(ai + obj::creature::kHome + i) = MEM_WU(shape + i);
        MEM_WU(ai + obj::creature::kPrevPos + i) = MEM_WU(shape + i);
    }
    // The target starts as the object at kPlayer1, read at creation time.
    MEM_WU(ai + obj::creature::kTarget) = MEM_WU(obj::kPlayer1);
    MEM_W(ai + obj::creature::kLeash) = 100000;
    MEM_WU(ai + 0x12C) = 0;
    MEM_WU(ai + 0x130) = 0;
    MEM_WU(ai + 0x134) = 0;
    MEM_W(ai + obj::creature::kWakeDistance) = 2000;
    MEM_W(ai + obj::creature::kTerritory) = 1;
    MEM_WU(ai + obj::creature::kGoalDistance) = 0x40000000;
    MEM_H(ai + 0x128) = 6;
}

// Advances a keyframe record: the six bytes at 6 move to 0, the six bytes of the key at 0x10
// become the new bytes at 6, the key's word at 8 gives the halfword at 0x0E, and the key pointer
// moves by 16 times the key's word at 0x0C. A step of 1 moves to the next 16-byte key, and 0 keeps
// repeating the same key.
extern "C" void func_8006BC34(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = reg32(ctx, a0);
    for (uint32_t i = 0; i < 6; i++) {
        MEM_BU(record + i) = MEM_BU(record + 6 + i);
    }
    const uint32_t key = MEM_WU(record + 0x10);
    for (uint32_t i = 0; i < 6; i++) {
        MEM_BU(record + 6 + i) = MEM_BU(key + i);
    }
    MEM_HU(record + 0x0E) = static_cast<uint16_t>(MEM_WU(key + 8));
    MEM_WU(record + 0x10) = key + 16 * MEM_WU(key + 0x0C);
}

extern "C" void func_8006E4E0(uint8_t*, MipsContext*) {}
