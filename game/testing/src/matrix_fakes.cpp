/*
 * Fakes the identity, float-to-fixed and square-root routines, each taking its arguments from
 * registers, and provides helpers that read and write 4x4 matrices in game memory. A fixed-point
 * matrix is 16 high halfwords followed by 16 low halfwords, the layout that to_fixed writes and
 * read_fixed_matrix joins back together.
 */
#include <test_support/matrix_fakes.h>

#include <vantor/memory.h>

#include <cmath>

namespace test_support {

namespace {

uint32_t reg(const MipsContext* ctx, int r) {
    return static_cast<uint32_t>(ctx->r[r]);
}

// Scales by 65536 and truncates toward zero. For example, 1.5 gives 98304 (0x00018000, halves
// 0x0001 and 0x8000), and -0.5 gives 0xFFFF8000.
int32_t to_fixed_element(float value) {
    const double scaled = static_cast<double>(value) * 65536.0;
    // Out-of-range values give 0x7FFFFFFF. The negated test also catches NaN, because every
    // comparison with NaN is false.
    if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) {
        return 0x7FFFFFFF;
    }
    return static_cast<int32_t>(scaled);
}

} // namespace

MatrixNeighbourFakes::MatrixNeighbourFakes()
    : identity(kIdentityMatrixAddr,
               [](uint8_t* rdram, MipsContext* ctx) {
                   const uint32_t m = reg(ctx, mips_reg::a0);
                   for (int i = 0; i < 16; i++) {
                       // Indices 0, 5, 10 and 15 are the diagonal of a row-major 4x4 matrix.
                       vantor::mem_f32(rdram, m + 4 * i) = (i % 5 == 0) ? 1.0f : 0.0f;
                   }
               }),
      to_fixed(kFloatToFixedAddr,
               [](uint8_t* rdram, MipsContext* ctx) {
                   const uint32_t src = reg(ctx, mips_reg::a0), dst = reg(ctx, mips_reg::a1);
                   for (uint32_t i = 0; i < 16; i++) {
                       const uint32_t v = static_cast<uint32_t>(to_fixed_element(vantor::mem_f32(rdram, src + 4 * i)));
                       vantor::mem_hu(rdram, dst + 2 * i) = static_cast<uint16_t>(v >> 16);
                       vantor::mem_hu(rdram, dst + 32 + 2 * i) = static_cast<uint16_t>(v);
                   }
               }),
      square_root(kSquareRootAddr, [](uint8_t*, MipsContext* ctx) { ctx->f[0].fl = std::sqrt(ctx->f[12].fl); }) {}

std::array<float, 16> read_fixed_matrix(uint8_t* rdram, uint32_t addr) {
    std::array<float, 16> out{};
    for (uint32_t i = 0; i < 16; i++) {
        const uint32_t v =
            (uint32_t(vantor::mem_hu(rdram, addr + 2 * i)) << 16) | vantor::mem_hu(rdram, addr + 32 + 2 * i);
        // The halves are joined as a signed value, so 0xFFFF8000 reads back as -0.5.
        out[i] = static_cast<float>(static_cast<int32_t>(v) / 65536.0);
    }
    return out;
}

std::array<float, 16> read_float_matrix(uint8_t* rdram, uint32_t addr) {
    std::array<float, 16> out{};
    for (uint32_t i = 0; i < 16; i++) out[i] = vantor::mem_f32(rdram, addr + 4 * i);
    return out;
}

void write_float_matrix(uint8_t* rdram, uint32_t addr, const std::array<float, 16>& m) {
    for (uint32_t i = 0; i < 16; i++) vantor::mem_f32(rdram, addr + 4 * i) = m[i];
}

} // namespace test_support
