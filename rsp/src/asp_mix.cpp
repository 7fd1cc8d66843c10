// Mixing one buffer into another, and interleaving the final stereo frame.
#include "asp_state.h"

namespace rsp::asp {

// The vector registers and helpers of this command. Each command assigns the registers
// its own way under the same names, hence a namespace of its own.
namespace {
namespace mix_registers {
// Vector registers of these commands.
constexpr int kConst = 24; // constant line 0
constexpr int kGain = 25;  // lane 0: the gain
constexpr int kOutA = 1, kInA = 2, kOutB = 3, kInB = 4, kResA = 5, kResB = 6;
constexpr int kLeft = 7, kRight = 8;
} // namespace mix_registers
} // namespace

Flow mix(Asp& a) {
    using namespace mix_registers;
    VectorUnit& vu = a.vu;
    const uint32_t count = dmem_read_u16(param::kCount);
    a.r[reg::kCount] = count;
    if (count == 0) {
        return Flow::Loop;
    }
    uint32_t in = buffer_address(a.w1() >> 16);
    uint32_t out = buffer_address(a.w1() & 0xFFFF);
    vu.lqv(kConst, dmem, layout::kConstants);
    vu.v[kGain].e[0] = static_cast<int16_t>(a.w0());
    const int weight = el::lane(int(layout::kMixWeight - layout::kConstants) / 2);
    const __m128i c = simd::select(simd::load(vu.v[kConst]), weight);
    const __m128i g = simd::select(simd::load(vu.v[kGain]), el::lane(0));
    for (uint32_t left = count; static_cast<int32_t>(left) > 0; left -= 32) {
        // Per group VMULF(out, C) then VMACF(in, g); the accumulator is made once below.
        const __m128i out_a = vu.lqv(kOutA, dmem, out);
        const __m128i in_a = vu.lqv(kInA, dmem, in);
        const __m128i out_b = vu.lqv(kOutB, dmem, out + 16);
        const __m128i in_b = vu.lqv(kInB, dmem, in + 16);
        simd::store(vu.v[kResA], simd::mulf_macf(out_a, c, in_a, g));
        simd::store(vu.v[kResB], simd::mulf_macf(out_b, c, in_b, g));
        vu.sqv(kResA, dmem, out);
        vu.sqv(kResB, dmem, out + 16);
        in += 32;
        out += 32;
    }
    // The accumulator as the last group's operations leave it.
    vu.vmulf(kResB, kOutB, kConst, weight);
    vu.vmacf(kResB, kInB, kGain, el::lane(0));
    a.r[reg::kIn] = in;
    a.r[reg::kOut] = out;
    return Flow::Loop;
}

Flow interleave(Asp& a) {
    using namespace mix_registers;
    VectorUnit& vu = a.vu;
    const uint32_t count = dmem_read_u16(param::kCount);
    a.r[reg::kCount] = count;
    if (count == 0) {
        return Flow::Loop;
    }
    uint32_t out = dmem_read_u16(param::kOut);
    uint32_t left = buffer_address(a.w1() >> 16);
    uint32_t right = buffer_address(a.w1() & 0xFFFF);
    for (uint32_t remaining = count; static_cast<int32_t>(remaining) > 0; remaining -= 16) {
        vu.lqv(kLeft, dmem, left);
        vu.lqv(kRight, dmem, right);
        const uint32_t at = out & kDmemMask;
        if ((at & 3) == 0 && at <= kDmemSize - 32) {
            // Each native word is one left sample (high half) and one right sample.
            const __m128i l = simd::load(vu.v[kLeft]), r = simd::load(vu.v[kRight]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem + at), _mm_unpacklo_epi16(r, l));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem + at + 16), _mm_unpackhi_epi16(r, l));
        } else {
            for (int i = 0; i < 8; i++) {
                dmem_write_u16(out + 4 * i, static_cast<uint16_t>(vu.v[kLeft].e[i]));
                dmem_write_u16(out + 4 * i + 2, static_cast<uint16_t>(vu.v[kRight].e[i]));
            }
        }
        left += 16;
        right += 16;
        out += 32;
    }
    a.r[reg::kIn] = left;
    a.r[reg::kAux] = right;
    a.r[reg::kOut] = out;
    return Flow::Loop;
}

} // namespace rsp::asp
