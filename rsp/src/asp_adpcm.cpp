// ADPCM decoding: nine bytes of 4-bit residuals and a header per sixteen samples, each
// sample predicted from the two before it through a codebook entry chosen per frame.
#include "asp_predict.h"
#include "asp_state.h"

namespace rsp::asp {

// The vector registers and helpers of this command. Each command assigns the registers
// its own way under the same names, hence a namespace of its own.
namespace {
namespace adpcm_registers {

// Vector registers.
constexpr int kZero = 0;
constexpr int kConst = 1;   // constant line 0: lane 4 output scale, lane 5 residual weight
constexpr int kMasks = 2;   // M0-M3 twice
constexpr int kMults = 3;   // K0-K3 twice
constexpr int kHistory = 4; // line load at out + 16 (lanes 6 and 7: p and q)
constexpr int kData = 5;    // a nibble group pair: D(2h) x4, D(2h+1) x4
constexpr int kResid0 = 6;  // x0-x7
constexpr int kResid1 = 7;  // x8-x15
constexpr int kScale = 8;   // lane 0: the residual scale factor
constexpr int kCoefA = 9;   // A0-A7
constexpr int kCoefB = 10;  // B0-B7
constexpr int kHigh = 11;
constexpr int kLow = 12;
constexpr int kOut0 = 13;   // y0-y7
constexpr int kOut1 = 14;   // y8-y15
constexpr int kMatrix = 16; // 16-23: the in-frame prediction rows, one per residual

constexpr int kScaleLane = int(layout::kAdpcmScale - layout::kConstants) / 2;
constexpr int kWeightLane = int(layout::kAdpcmWeight - layout::kConstants) / 2;

// The residuals of nibble groups 2h and 2h + 1 at `data_addr`, as VAND with the masks,
// VMUDN by the multipliers and, below scale 12, VMUDM by the scale factor leave them;
// `data` receives the register the nibble groups are spread into.
RSP_VU_INLINE __m128i residuals(uint32_t data_addr, int h, __m128i masks, __m128i mults, int scale, __m128i scale_factor,
                                __m128i& data, simd::Acc& acc) {
    int16_t lanes[2];
    for (int half = 0; half < 2; half++) {
        const uint32_t at = data_addr + 4 * h + 2 * half;
        lanes[half] = static_cast<int16_t>((dmem_byte(dmem, at) << 8) | dmem_byte(dmem, at + 1));
    }
    data = _mm_unpacklo_epi64(_mm_set1_epi16(lanes[0]), _mm_set1_epi16(lanes[1]));
    __m128i r = _mm_and_si128(data, masks);
    acc.l = r; // VAND sets the low part only
    r = simd::vmudn(r, mults, acc);
    if (scale < 12) r = simd::vmudm(r, scale_factor, acc);
    return r;
}

// Eight samples from history p, q (lanes of `hist`) and residuals `resid`: the prediction
// sum in the accumulator, then its scaling by G; `high` and `low` receive the sum's parts.
RSP_VU_INLINE __m128i predict(__m128i coef_a, __m128i coef_b, __m128i hist, int p_lane, const __m128i* rows, __m128i resid,
                              __m128i g, __m128i& high, __m128i& low, simd::Acc& acc) {
    prediction_sum_values(coef_a, coef_b, hist, p_lane, rows, resid, high, low);
    acc = {high, low, _mm_setzero_si128()};
    simd::vmudn(low, g, acc);
    return simd::vmadh(high, g, acc);
}

} // namespace adpcm_registers
} // namespace

Flow adpcm_decode(Asp& a) {
    using namespace adpcm_registers;
    VectorUnit& vu = a.vu;
    const uint32_t flags = a.flags();
    a.r[reg::kFlags] = flags;
    a.r[reg::kIn] = dmem_read_u16(param::kIn);
    a.r[reg::kOut] = dmem_read_u16(param::kOut);
    a.r[reg::kCount] = dmem_read_u16(param::kCount);
    a.r[reg::kAux] = a.segmented(a.w1());
    const uint32_t out = a.r[reg::kOut];
    vu.vxor(kZero, kZero, kZero, el::whole);
    vu.sqv(kZero, dmem, out);
    vu.sqv(kZero, dmem, out + 16);
    if (!(flags & flag::kInit)) {
        const uint32_t from = (flags & flag::kLoop) ? dmem_read_u32(param::kLoopAddr) : a.r[reg::kAux];
        a.dma_in(out, from, 31);
    }
    return adpcm_decode_frames(a);
}

Flow adpcm_decode_frames(Asp& a) {
    using namespace adpcm_registers;
    VectorUnit& vu = a.vu;
    uint32_t in = a.r[reg::kIn];
    uint32_t out = a.r[reg::kOut];
    const uint32_t count = a.r[reg::kCount];
    vu.lqv(kConst, dmem, layout::kConstants);
    vu.ldv(kMasks, 0, dmem, layout::kNibbleMasks);
    vu.ldv(kMasks, 8, dmem, layout::kNibbleMasks);
    vu.ldv(kMults, 0, dmem, layout::kNibbleMultipliers);
    vu.ldv(kMults, 8, dmem, layout::kNibbleMultipliers);
    vu.lqv(kHistory, dmem, out + 16);
    // The frames run on values; the registers are written back once they end.
    const __m128i masks = simd::load(vu.v[kMasks]), mults = simd::load(vu.v[kMults]);
    const __m128i g = simd::select(simd::load(vu.v[kConst]), el::lane(kScaleLane));
    const int16_t weight = vu.v[kConst].e[kWeightLane];
    __m128i hist = simd::load(vu.v[kHistory]);
    int p_lane = 6;
    simd::Acc acc = vu.acc_values();
    __m128i coef_a, coef_b, rows[8], data, resid0, resid1, high, low, out0, out1;
    int16_t scale_factor = vu.v[kScale].e[0];
    const uint32_t frames = (count + 31) / 32;
    uint32_t dest = out + 32;
    for (uint32_t k = 0; k < frames; k++) {
        const uint8_t header = dmem_byte(dmem, in);
        const int scale = header >> 4;
        const uint32_t entry = layout::kAdpcmTable + 32 * (header & 0xF);
        coef_a = vu.lqv(kCoefA, dmem, entry);
        coef_b = vu.lqv(kCoefB, dmem, entry + 16);
        prediction_rows_values(coef_b, weight, rows);
        scale_factor = static_cast<int16_t>(scale < 12 ? 0x8000 >> (11 - scale) : 0);
        const __m128i factor = _mm_set1_epi16(scale_factor);
        resid0 = residuals(in + 1, 0, masks, mults, scale, factor, data, acc);
        resid1 = residuals(in + 1, 1, masks, mults, scale, factor, data, acc);
        out0 = predict(coef_a, coef_b, hist, p_lane, rows, resid0, g, high, low, acc);
        out1 = predict(coef_a, coef_b, out0, 6, rows, resid1, g, high, low, acc);
        simd::store(vu.v[kOut0], out0);
        simd::store(vu.v[kOut1], out1);
        vu.sdv(kOut0, 0, dmem, dest);
        vu.sdv(kOut0, 8, dmem, dest + 8);
        vu.sdv(kOut1, 0, dmem, dest + 16);
        vu.sdv(kOut1, 8, dmem, dest + 24);
        // The next frame predicts from y14 and y15.
        hist = out1;
        p_lane = 6;
        in += 9;
        dest += 32;
    }
    if (frames > 0) {
        for (int j = 0; j < 8; j++) simd::store(vu.v[kMatrix + j], rows[j]);
        const int indexes[] = {kData, kResid0, kResid1, kHigh, kLow};
        const __m128i values[] = {data, resid0, resid1, high, low};
        for (int i = 0; i < 5; i++) simd::store(vu.v[indexes[i]], values[i]);
        vu.v[kScale].e[0] = scale_factor;
        vu.v[kHistory] = vu.v[kOut1];
        vu.set_acc_values(acc);
    }
    a.r[reg::kIn] = in;
    a.dma_out(out + 32 * frames, a.r[reg::kAux], 31);
    return Flow::Loop;
}

} // namespace rsp::asp
