/*
 * Wraps the lookups and calls the player's frame functions share: sine and cosine reads from a
 * table of signed halfwords, calls into game routines through the MIPS register context, edits of
 * an object's two flag words, sounds, and the per-player input and status records. Angles are
 * 12-bit, 4096 steps to a turn. Routines are reached by loading a0–a3 with set_reg32, calling, and
 * reading v0 back. The per-player records are found from the player number byte in the player
 * state.
 */
#pragma once
// Calls and small helpers shared by the player's functions.
#include <game/kit.h>
#include <game/logic/animation.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>
#include <game/player/functions.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace game::player {

// Masks the angle to 12 bits and reads entry angle & 0xFFF, two bytes each, so angle 0x1005 reads
// entry 5 and any angle wraps.
inline int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 0xFFF));
}
inline int32_t cosine(uint8_t* rdram, uint32_t angle) {
    // Adds 1024, a quarter of the 4096-step turn; the wrap past 4095 is left to the mask in sine.
    return sine(rdram, angle + 1024);
}

// Arguments not given are zeroed, so the callee never sees stale values in a0–a3.
inline uint32_t call4(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t a0v = 0, uint32_t a1v = 0,
                      uint32_t a2v = 0, uint32_t a3v = 0) {
    set_reg32(ctx, mips_reg::a0, a0v);
    set_reg32(ctx, mips_reg::a1, a1v);
    set_reg32(ctx, mips_reg::a2, a2v);
    set_reg32(ctx, mips_reg::a3, a3v);
    call_function(rdram, ctx, addr);
    return reg32(ctx, mips_reg::v0);
}

inline void set_flags(uint8_t* rdram, uint32_t object, uint32_t set, uint32_t clear) {
    // Clears before setting, so a bit named in both masks ends up set.
    MEM_WU(object + obj::kFlags) = (MEM_WU(object + obj::kFlags) & ~clear) | set;
}
inline void set_flags2(uint8_t* rdram, uint32_t object, uint32_t set, uint32_t clear) {
    MEM_WU(object + obj::kFlags2) = (MEM_WU(object + obj::kFlags2) & ~clear) | set;
}

inline void sound(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t emitter) {
    set_reg32(ctx, mips_reg::a0, id);
    set_reg32(ctx, mips_reg::a1, emitter);
    func_8005DC84(rdram, ctx);
}

inline void sync_lists(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, mips_reg::a0, object);
    func_8006D474(rdram, ctx);
}

inline uint32_t model_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, int32_t code, uint32_t buffer) {
    // Yields 1 only when the routine returns the requested code itself; the contract test shows it
    // returns -1 for an object without a pose, which gives 0 here.
    return static_cast<int32_t>(call4(rdram, ctx, anim::kModelPoint, object, static_cast<uint32_t>(code), buffer)) ==
           code;
}

// An object of the kind and type at a whole-unit point in the shape's region.
inline void spawn_at_point(uint8_t* rdram, MipsContext* ctx, uint32_t point, uint32_t kind, uint32_t type,
                           uint32_t shape) {
    set_reg32(ctx, mips_reg::a0, point);
    set_reg32(ctx, mips_reg::a1, kind);
    set_reg32(ctx, mips_reg::a2, type);
    // The region halfword is sign-extended into a3.
    set_reg32(ctx, mips_reg::a3, static_cast<uint32_t>(MEM_H(shape + obj::shape::kRegion)));
    func_8006C6A4(rdram, ctx);
}

inline uint32_t input_record(uint8_t* rdram, uint32_t state) {
    // Records are kInputSize apart, indexed by the player number byte.
    return kInputRecords + kInputSize * MEM_BU(state + obj::player::kNumber);
}

inline uint32_t status_record(uint8_t* rdram, uint32_t state) {
    return kStatus + kStatusSize * MEM_BU(state + obj::player::kNumber);
}

// The view update with a0 = a1 = 0, a3 = 0 and the stack word 0.
inline void view_update(uint8_t* rdram, MipsContext* ctx, uint32_t player) {
    // The fifth argument word sits at base + 0x10, after the 16 bytes the o32 convention reserves
    // for a0–a3.
    StackFrame frame(ctx, 0x18);
    MEM_WU(frame.base() + 0x10) = 0;
    call4(rdram, ctx, anim::kViewUpdate, 0, 0, player, 0);
}

} // namespace game::player
