#pragma once
// The register context and the form of every translated function.
#include <cstddef>
#include <cstdint>

// One floating-point register slot: a single in the low 4 bytes, a double in all 8.
union FpRegister {
    double d;
    float fl;
    uint32_t u32l;
    uint64_t u64;
};
static_assert(sizeof(FpRegister) == 8);

struct MipsContext {
    uint64_t r[32];           // general registers; r[0] always reads 0
    FpRegister f[32];         // floating-point registers
    uint8_t reserved[16];     // not used by translated code
    uint32_t* f_odd;          // view through which odd float registers are reached
    uint32_t status_reg;      // coprocessor-0 status
    uint8_t mips3_float_mode; // 1 in the 64-bit float mode
    uint8_t padding[3];
};

static_assert(sizeof(MipsContext) == 544);
static_assert(offsetof(MipsContext, r) == 0);
static_assert(offsetof(MipsContext, r) + 2 * 8 == 16);   // v0
static_assert(offsetof(MipsContext, r) + 29 * 8 == 232); // sp
static_assert(offsetof(MipsContext, r) + 31 * 8 == 248); // ra
static_assert(offsetof(MipsContext, f) == 256);
static_assert(offsetof(MipsContext, f) + 12 * 8 == 352); // f12
static_assert(offsetof(MipsContext, f) + 14 * 8 == 368); // f14
static_assert(offsetof(MipsContext, reserved) == 512);
static_assert(offsetof(MipsContext, f_odd) == 528);
static_assert(offsetof(MipsContext, status_reg) == 536);
static_assert(offsetof(MipsContext, mips3_float_mode) == 540);

using MipsFunction = void(uint8_t* rdram, MipsContext* ctx);

// Register numbers by the game's ABI names.
namespace mips_reg {
inline constexpr int zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7;
inline constexpr int t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, t7 = 15;
inline constexpr int s0 = 16, s1 = 17, s2 = 18, s3 = 19, s4 = 20, s5 = 21, s6 = 22, s7 = 23;
inline constexpr int t8 = 24, t9 = 25, k0 = 26, k1 = 27, gp = 28, sp = 29, fp = 30, ra = 31;
} // namespace mips_reg

// A 32-bit value as a 64-bit register holds it: sign-extended.
constexpr uint64_t sign_extend_32(uint32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

// Byte offset into a context of the odd-float view for a float mode (0 or 1).
constexpr size_t odd_float_view_offset(uint32_t mode) {
    return offsetof(MipsContext, f) + 4 + 4 * mode;
}

// Points the odd-float view at the slot layout of the given float mode.
inline void set_float_mode(MipsContext* ctx, uint32_t mode) {
    ctx->f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ctx) + odd_float_view_offset(mode));
    ctx->mips3_float_mode = static_cast<uint8_t>(mode);
}

// The odd floating-point register fN (N odd) as translated code reaches it.
inline uint32_t& odd_float(MipsContext* ctx, int n) {
    return ctx->f_odd[(n - 1) * 2];
}
