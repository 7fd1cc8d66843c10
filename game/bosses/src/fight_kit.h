#pragma once
// What the boss handlers share: flag words, the sine table, draws, sounds, the spawns and
// the neighbours they reach through the function table (so that tests can stand in for
// them).
#include <array>

#include <game/bosses/fight.h>
#include <game/bosses/functions.h>
#include <game/logic/objects.h>

namespace game::bosses::fight_kit {

using Whole = std::array<int32_t, 3>; // a point in whole units

inline bool first_frame(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}
inline void set_bits(uint8_t* rdram, uint32_t addr, uint32_t bits) {
    MEM_WU(addr) = MEM_WU(addr) | bits;
}
inline void clear_bits(uint8_t* rdram, uint32_t addr, uint32_t bits) {
    MEM_WU(addr) = MEM_WU(addr) & ~bits;
}
inline void add_word(uint8_t* rdram, uint32_t addr, int32_t delta) {
    MEM_WU(addr) = MEM_WU(addr) + static_cast<uint32_t>(delta);
}
inline void add_half(uint8_t* rdram, uint32_t addr, int32_t delta) {
    MEM_H(addr) = static_cast<int16_t>(MEM_H(addr) + delta);
}
// A 32-bit product that wraps, as the game's multiplies do.
inline int32_t mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t sext12(int32_t angle) {
    return static_cast<int32_t>(static_cast<uint32_t>(angle) << 20) >> 20;
}

inline int32_t sine(uint8_t* rdram, int32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (static_cast<uint32_t>(angle) & 0xFFF));
}
inline int32_t cosine(uint8_t* rdram, int32_t angle) {
    return sine(rdram, angle + 1024);
}

inline uint8_t anim_byte(uint8_t* rdram, uint32_t object, uint32_t field) {
    return MEM_BU(MEM_WU(object + obj::kAnim) + field);
}
inline void request_anim(uint8_t* rdram, uint32_t object, uint8_t anim) {
    MEM_BU(MEM_WU(object + obj::kAnim) + obj::anim::kRequested) = anim;
}

// The behaviour script: a new cursor, with the wait values cleared or kept.
inline void set_script(uint8_t* rdram, uint32_t ai, uint32_t script, bool clear_waits) {
    if (clear_waits) {
        MEM_H(ai + obj::creature::kWaitThreshold) = 0;
        MEM_H(ai + obj::creature::kWaitCounter) = 0;
    }
    MEM_WU(ai + obj::creature::kScript) = script;
}

inline uint32_t rand_below(uint8_t* rdram, MipsContext* ctx, uint32_t n) {
    return call_with_args(rdram, ctx, kRand, {n});
}
inline uint32_t rand16(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kRand16);
    return reg32(ctx, mips_reg::v0);
}
inline void sound(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t emitter) {
    call_with_args(rdram, ctx, kSound, {id, emitter});
}
inline void random_sound(uint8_t* rdram, MipsContext* ctx, uint32_t low, uint32_t high, uint32_t emitter) {
    call_with_args(rdram, ctx, kRandomSound, {low, high, emitter});
}
inline void rumble(uint8_t* rdram, MipsContext* ctx, uint32_t duration, uint32_t strength) {
    call_with_args(rdram, ctx, kRumble, {duration, strength});
}
inline void message(uint8_t* rdram, MipsContext* ctx, uint32_t number) {
    call_with_args(rdram, ctx, kMessage, {number});
}
inline void stop_sounds(uint8_t* rdram, MipsContext* ctx, uint32_t emitter, uint32_t step) {
    call_with_args(rdram, ctx, kStopSounds, {emitter, step, 0xFFFFFFFFu});
}

// The hint and cue of a fight: the timer word's old value goes to the hint, the word counts
// on.
inline void hint(uint8_t* rdram, MipsContext* ctx, uint32_t timer, uint32_t set, int32_t points) {
    const uint32_t t = MEM_WU(timer);
    MEM_WU(timer) = t + 1;
    call_with_args(rdram, ctx, kTimedHint, {t, set, static_cast<uint32_t>(points)});
}
inline void meter(uint8_t* rdram, MipsContext* ctx, int32_t points) {
    call_with_args(rdram, ctx, kBossMeter, {static_cast<uint32_t>(points)});
}

inline void orbit_reset(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kOrbitReset);
}
// Steps the camera orbit; true while it runs (the boss mirrors it in its second flags 0x40
// and does nothing else).
inline bool orbit_step(uint8_t* rdram, MipsContext* ctx, uint32_t boss) {
    call_function(rdram, ctx, kOrbitStep);
    if (MEM_BU(kOrbitRunning) != 0) {
        set_bits(rdram, boss + obj::kFlags2, 0x40);
        return true;
    }
    clear_bits(rdram, boss + obj::kFlags2, 0x40);
    return false;
}

inline void common_update(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t ai,
                          uint32_t pose) {
    call_with_args(rdram, ctx, kCommonUpdate, {object, shape, ai, pose});
}

inline int32_t flat_distance(uint8_t* rdram, MipsContext* ctx, uint32_t a, uint32_t b) {
    return static_cast<int32_t>(call_with_args(rdram, ctx, kFlatDistance, {a, b}));
}
// The relative bearing of a point (1/1024 units) from the shape with heading h: the angle of
// the shape minus the point, minus h, as a signed 12-bit value.
inline int32_t bearing(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t other, int32_t h) {
    namespace sh = obj::shape;
    const int32_t dx = (MEM_W(shape + sh::kX) >> 10) - (MEM_W(other + sh::kX) >> 10);
    const int32_t dy = (MEM_W(shape + sh::kY) >> 10) - (MEM_W(other + sh::kY) >> 10);
    const int32_t angle = static_cast<int32_t>(
        call_with_args(rdram, ctx, kAngleOf, {static_cast<uint32_t>(dx), static_cast<uint32_t>(dy)}));
    return sext12(angle - h);
}

// Model point `code` of the object in whole units; false when its model has none.
inline bool model_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t code, Whole& out) {
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    set_reg32(ctx, mips_reg::a0, object);
    set_reg32(ctx, mips_reg::a1, code);
    set_reg32(ctx, mips_reg::a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    if (reg32s(ctx, mips_reg::v0) != static_cast<int32_t>(code)) {
        return false;
    }
    out = {MEM_W(buffer), MEM_W(buffer + 4), MEM_W(buffer + 8)};
    return true;
}

// Spawns that take a point by address: the point is written into the frame first.
inline uint32_t spawn_with_point(uint8_t* rdram, MipsContext* ctx, uint32_t routine, const Whole& p, uint32_t kind,
                                 uint32_t type, uint32_t last) {
    StackFrame frame(ctx, 0x28);
    const uint32_t point = frame.base() + 0x18;
    for (uint32_t i = 0; i < 3; i++) {
        MEM_W(point + 4 * i) = p[i];
    }
    return call_with_args(rdram, ctx, routine, {point, kind, type, last});
}
// func_8006C6A4: at a whole-unit point with a region.
inline uint32_t spawn_at_point(uint8_t* rdram, MipsContext* ctx, const Whole& p, uint32_t kind, uint32_t type,
                               int32_t region) {
    return spawn_with_point(rdram, ctx, kSpawnAtPoint, p, kind, type, static_cast<uint32_t>(region));
}
// func_8006C6E0: a child at a whole-unit point.
inline uint32_t spawn_child_at_point(uint8_t* rdram, MipsContext* ctx, const Whole& p, uint32_t kind, uint32_t type,
                                     uint32_t parent) {
    return spawn_with_point(rdram, ctx, kChildAtWhole, p, kind, type, parent);
}
// func_8006C348: a child at a position in 1/1024 units.
inline uint32_t spawn_child(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y, int32_t z, uint32_t kind,
                            uint32_t type, uint32_t parent) {
    return call_with_args(
        rdram, ctx, kSpawnChild,
        {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), kind, type, parent});
}
// func_8006C4CC: at a position in 1/1024 units with a region.
inline uint32_t spawn_free(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y, int32_t z, uint32_t kind,
                           uint32_t type, int32_t region) {
    return call_with_args(rdram, ctx, kSpawnFree,
                          {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), kind, type,
                           static_cast<uint32_t>(region)});
}
// func_8006C49C: at whole units with a region.
inline uint32_t spawn_whole_region(uint8_t* rdram, MipsContext* ctx, const Whole& p, uint32_t kind, uint32_t type,
                                   int32_t region) {
    return call_with_args(rdram, ctx, kSpawnWholeRegion,
                          {static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]), static_cast<uint32_t>(p[2]), kind,
                           type, static_cast<uint32_t>(region)});
}
// func_8006C508: at a shape with its region.
inline uint32_t spawn_at_shape(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t kind, uint32_t type) {
    return call_with_args(rdram, ctx, kSpawnAtShape, {shape, kind, type});
}
inline int32_t region_of(uint8_t* rdram, uint32_t shape) {
    return MEM_H(shape + obj::shape::kRegion);
}
inline uint32_t shape_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kShape);
}
inline void add_velocity(uint8_t* rdram, uint32_t object, int32_t vx, int32_t vy) {
    const uint32_t shape = shape_of(rdram, object);
    add_word(rdram, shape + obj::shape::kVelX, vx);
    add_word(rdram, shape + obj::shape::kVelY, vy);
}
inline bool is(uint8_t* rdram, uint32_t object, uint8_t kind, uint8_t type) {
    return (MEM_WU(object + obj::kKindTypeWord) & obj::kKindTypeMask) ==
           ((static_cast<uint32_t>(kind) << 16) | (static_cast<uint32_t>(type) << 8));
}
// Objects of the kind and type in list k, from `from` on, counted until `limit`.
inline int32_t count_in_list(uint8_t* rdram, uint32_t list, uint32_t from, uint8_t kind, uint8_t type,
                             int32_t limit = 0x7FFFFFFF) {
    int32_t n = 0;
    for (uint32_t o = from; o != 0 && n < limit; o = MEM_WU(o + obj::list_next(list))) {
        n += is(rdram, o, kind, type) ? 1 : 0;
    }
    return n;
}
inline uint32_t list_head(uint8_t* rdram, uint32_t list) {
    return MEM_WU(obj::list_head(list));
}
inline void relink(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    call_with_args(rdram, ctx, kRelink, {object});
}

} // namespace game::bosses::fight_kit
