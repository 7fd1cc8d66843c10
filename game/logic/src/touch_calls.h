#pragma once
// Calls and small helpers shared by the animation, contact and collision functions.
#include <game/kit.h>
#include <game/logic/animation.h>
#include <game/logic/objects.h>

#include <cmath>

namespace game::touch {

// Sine-table value of a 12-bit angle (16384 = 1.0).
inline int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 0xFFF));
}
inline int32_t cosine(uint8_t* rdram, uint32_t angle) {
    return sine(rdram, angle + 1024);
}

inline uint32_t flags(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kFlags);
}
inline uint32_t flags2(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kFlags2);
}
inline bool dead(uint8_t* rdram, uint32_t object) {
    return (flags(rdram, object) & obj::flag::kDead) != 0;
}
inline uint32_t kind(uint8_t* rdram, uint32_t object) {
    return MEM_BU(object + obj::kKind);
}
inline uint32_t type(uint8_t* rdram, uint32_t object) {
    return MEM_BU(object + obj::kType);
}
// Kind and type read together, as the halfword of bytes +0xE5 and +0xE6.
inline uint32_t kind_type(uint8_t* rdram, uint32_t object) {
    return (kind(rdram, object) << 8) | type(rdram, object);
}
inline bool is_player(uint8_t* rdram, uint32_t object) {
    return kind(rdram, object) == obj::kind::kPlayer;
}
// Current animation of an object's animation record (slot 1).
inline uint32_t current_animation(uint8_t* rdram, uint32_t object) {
    return MEM_BU(MEM_WU(object + obj::kAnim) + obj::anim::kCurrent);
}

// v0 of a call of `addr` with up to four word arguments.
inline uint32_t call4(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t a0v = 0, uint32_t a1v = 0,
                      uint32_t a2v = 0, uint32_t a3v = 0) {
    set_reg32(ctx, mips_reg::a0, a0v);
    set_reg32(ctx, mips_reg::a1, a1v);
    set_reg32(ctx, mips_reg::a2, a2v);
    set_reg32(ctx, mips_reg::a3, a3v);
    call_function(rdram, ctx, addr);
    return reg32(ctx, mips_reg::v0);
}

// The animation start (a1 = 1 restarts).
inline void start_animation(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t restart) {
    call4(rdram, ctx, anim::kStart, object, restart);
}

// Square root in double precision; the game's software root where the host gives NaN.
inline double double_root(uint8_t* rdram, MipsContext* ctx, double value) {
    const double root = std::sqrt(value);
    if (!std::isnan(root)) {
        return root;
    }
    ctx->f[12].d = value;
    call_function(rdram, ctx, anim::kSquareRoot);
    return ctx->f[0].d;
}

} // namespace game::touch
