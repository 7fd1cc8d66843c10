#pragma once
// Calls and table reads shared by the creature functions.
#include <cmath>
#include <cstdio>

#include <game/creatures/functions.h>
#include <game/kit.h>
#include <game/logic/objects.h>

namespace game::creatures::detail {

// func_80061028: the 12-bit angle of (x, y).
inline int32_t angle_of(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y) {
    set_reg32(ctx, mips_reg::a0, static_cast<uint32_t>(x));
    set_reg32(ctx, mips_reg::a1, static_cast<uint32_t>(y));
    call_function(rdram, ctx, kAngleOf);
    return reg32s(ctx, mips_reg::v0);
}

// func_80060528: the whole-unit distance of two points.
inline int32_t distance_3d(uint8_t* rdram, MipsContext* ctx, uint32_t p, uint32_t q) {
    set_reg32(ctx, mips_reg::a0, p);
    set_reg32(ctx, mips_reg::a1, q);
    call_function(rdram, ctx, kDistance3D);
    return reg32s(ctx, mips_reg::v0);
}

// Sine table entry of a 12-bit angle (taken modulo 4096).
inline int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 4095));
}
inline int32_t cosine(uint8_t* rdram, uint32_t angle) {
    return sine(rdram, angle + 1024);
}

// The value sign-extended from its low 12 bits.
inline int32_t sext12(uint32_t value) {
    return static_cast<int32_t>(value << 20) >> 20;
}

// Arithmetic shift of a 32-bit wrapping value.
inline int32_t sra(uint32_t value, int shift) {
    return static_cast<int32_t>(value) >> shift;
}

// Horizontal length of (dx, dy) in whole units: the double root of the 32-bit sum; a
// negative sum goes to the game's software root, as the hardware root gives not-a-number.
inline int32_t flat_length(uint8_t* rdram, MipsContext* ctx, int32_t dx, int32_t dy) {
    const uint32_t sum =
        static_cast<uint32_t>(dx) * static_cast<uint32_t>(dx) + static_cast<uint32_t>(dy) * static_cast<uint32_t>(dy);
    const double value = static_cast<double>(static_cast<int32_t>(sum));
    double root = std::sqrt(value);
    if (std::isnan(root)) {
        ctx->f[12].d = value;
        call_function(rdram, ctx, kSoftwareRoot);
        root = ctx->f[0].d;
    }
    return trunc_w(root);
}

// The target's shape of creature record `creature`. A creature without a target, or with
// one that has no shape, cannot be steered at it: the game would read through address 0,
// so it stops in the endless stop instead, naming `caller`. Gives 0 when the stop returns
// (only a test's does).
inline uint32_t target_shape(uint8_t* rdram, MipsContext* ctx, uint32_t creature, uint32_t caller) {
    const uint32_t target = MEM_WU(creature + obj::creature::kTarget);
    const uint32_t shape = target != 0 ? MEM_WU(target + obj::kShape) : 0;
    if (shape == 0) {
        std::fprintf(stderr, "[Game] func_%08X: creature record 0x%08X has %s\n", caller, creature,
                     target == 0 ? "no target" : "a target without a shape");
        call_endless_stop(rdram, ctx, caller);
    }
    return shape;
}

} // namespace game::creatures::detail
