// Integer geometry that behaviours use every frame: approximate and exact lengths and
// distances in whole units, the direction angle of two points, the normaliser, and the
// set-up of the arctangent table.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace game;
using namespace game::routines;
using namespace mips_reg;

namespace {

constexpr uint32_t kArcTangent = 0x80061028; // a0 = x, a1 = y; v0 = angle
// Returned by root when the sum of squares has its sign bit set.
constexpr int32_t kOverflowLength = 100000;

uint32_t abs32(int32_t v) {
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

uint32_t square(int32_t v) {
    return static_cast<uint32_t>(v) * static_cast<uint32_t>(v);
}

// Integer part of the square root of a 32-bit sum of squares; a sum that overflowed into
// the sign bit gives the far-away length.
int32_t root(uint32_t sum) {
    const int32_t s = static_cast<int32_t>(sum);
    if (s < 0) return kOverflowLength;
    // Truncates toward zero: a sum of 50 gives 7.
    return trunc_w(std::sqrt(static_cast<double>(s)));
}

int32_t whole(uint8_t* rdram, uint32_t addr) {
    return MEM_W(addr) >> 10;
}

// Compares the three raw 1024-scaled words of p and q and returns the largest absolute difference,
// with no shift to whole units.
uint32_t largest_difference(uint8_t* rdram, uint32_t p, uint32_t q) {
    uint32_t best = 0;
    for (uint32_t k = 0; k < 3; k++) {
        best = std::max(best, abs32(static_cast<int32_t>(MEM_WU(p + 4 * k) - MEM_WU(q + 4 * k))));
    }
    return best;
}

int32_t arc_tangent(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y) {
    set_reg32(ctx, a0, static_cast<uint32_t>(x));
    set_reg32(ctx, a1, static_cast<uint32_t>(y));
    call_function(rdram, ctx, kArcTangent);
    return reg32s(ctx, v0);
}

} // namespace

// Approximates the 3D length of (a0, a1, a2): the absolute values, sorted ascending, get weights
// 305, 398 and 962 over 1024. For (3, 4, 0) the sum is 962·4 + 398·3 = 5042, which shifts to 4.
extern "C" void func_80060080(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    uint32_t v[3] = {abs32(reg32s(ctx, a0)), abs32(reg32s(ctx, a1)), abs32(reg32s(ctx, a2))};
    std::sort(v, v + 3);
    const uint32_t sum = 962u * v[2] + 398u * v[1] + 305u * v[0];
    set_reg32(ctx, v0, static_cast<uint32_t>(static_cast<int32_t>(sum) >> 10));
}

// 2D form with weights 983 and 407 over 1024: (3, 4) gives 3932 + 1221 = 5153, which shifts to 5.
extern "C" void func_80060128(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    const uint32_t x = abs32(reg32s(ctx, a0)), y = abs32(reg32s(ctx, a1));
    const uint32_t sum = 983u * std::max(x, y) + 407u * std::min(x, y);
    set_reg32(ctx, v0, static_cast<uint32_t>(static_cast<int32_t>(sum) >> 10));
}

// Identical to func_800601E8; both return the largest per-axis difference from largest_difference.
extern "C" void func_8006018C(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, largest_difference(rdram, reg32(ctx, a0), reg32(ctx, a1)));
}

extern "C" void func_800601E8(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, largest_difference(rdram, reg32(ctx, a0), reg32(ctx, a1)));
}

// Length of the 1024-scaled vector at a0 in whole units; each component is shifted to whole units
// before squaring.
extern "C" void func_8006043C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0);
    const uint32_t sum = square(whole(rdram, p)) + square(whole(rdram, p + 4)) + square(whole(rdram, p + 8));
    set_reg32(ctx, v0, static_cast<uint32_t>(root(sum)));
}

// Same as func_8006043C using only x and y.
extern "C" void func_800604BC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0);
    const uint32_t sum = square(whole(rdram, p)) + square(whole(rdram, p + 4));
    set_reg32(ctx, v0, static_cast<uint32_t>(root(sum)));
}

// Horizontal distance between p and q: the raw differences are shifted, so p at (3072, 4096)
// against q at the origin gives 3 and 4, and the result is 5.
extern "C" void func_80060668(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), q = reg32(ctx, a1);
    const int32_t dx = static_cast<int32_t>(MEM_WU(p) - MEM_WU(q)) >> 10;
    const int32_t dy = static_cast<int32_t>(MEM_WU(p + 4) - MEM_WU(q + 4)) >> 10;
    set_reg32(ctx, v0, static_cast<uint32_t>(root(square(dx) + square(dy))));
}

// The point is kept and put back in a0 before the second call, which also gets the shape of the
// object that func_800609A8 returned.
extern "C" void func_80060A20(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0);
    func_800609A8(rdram, ctx);
    const uint32_t player = reg32(ctx, v0);
    set_reg32(ctx, a0, point);
    set_reg32(ctx, a1, MEM_WU(player + obj::kShape));
    func_800605D0(rdram, ctx);
}

// Direction of p − q from kArcTangent using the raw x and y differences, sign-extended from its
// low 16 bits.
extern "C" void func_80060A50(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), q = reg32(ctx, a1);
    const int32_t angle = arc_tangent(rdram, ctx, static_cast<int32_t>(MEM_WU(p) - MEM_WU(q)),
                                      static_cast<int32_t>(MEM_WU(p + 4) - MEM_WU(q + 4)));
    set_reg32(ctx, v0, static_cast<uint32_t>(static_cast<int16_t>(angle)));
}

// The heading halfword at offset 4 of a0 minus the direction of p − q, wrapped to a signed 16-bit
// value.
extern "C" void func_80060A88(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t heading = reg32(ctx, a0), p = reg32(ctx, a1), q = reg32(ctx, a2);
    const int32_t angle = arc_tangent(rdram, ctx, static_cast<int32_t>(MEM_WU(p) - MEM_WU(q)),
                                      static_cast<int32_t>(MEM_WU(p + 4) - MEM_WU(q + 4)));
    const uint32_t diff = static_cast<uint32_t>(MEM_H(heading + 4)) - static_cast<uint32_t>(angle);
    set_reg32(ctx, v0, static_cast<uint32_t>(static_cast<int16_t>(diff)));
}

// Divides each raw component by the whole-unit length, giving a vector about 1024 long: (3072,
// 4096, 0) has length 5 and becomes (614, 819, 0). A length of 0 is replaced by 1 so the division
// is defined.
extern "C" void func_8005D180(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t src = reg32(ctx, a0), dst = reg32(ctx, a1);
    const int32_t x = MEM_W(src), y = MEM_W(src + 4), z = MEM_W(src + 8);
    int32_t len = root(square(x >> 10) + square(y >> 10) + square(z >> 10));
    if (len == 0) len = 1;
    MEM_W(dst) = x / len;
    MEM_W(dst + 4) = y / len;
    MEM_W(dst + 8) = z / len;
}

// Fills 513 halfwords of kAtanTable from the floats at kAtanRadians, scaled so π radians maps to
// 2048 and π/4 to about 512 before truncation.
extern "C" void func_80060FC8(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    for (uint32_t i = 0; i <= 512; i++) {
        const float value = 2048.0f * MEM_F32(kAtanRadians + 4 * i) / 3.1415927f;
        MEM_H(kAtanTable + 2 * i) = static_cast<int16_t>(trunc_w(value));
    }
}
