#pragma once
// The prediction scheme shared by the ADPCM decoder and the pole filter.
#include <rsp/vu.h>

namespace rsp::asp {

// The prediction sum on values: `rows` are the eight row registers' values; gives the
// high and middle parts of the sum (the accumulator's high and middle; its low is 0).
RSP_VU_INLINE void prediction_sum_values(__m128i a, __m128i b, __m128i hv, int p_lane, const __m128i* rows, __m128i x,
                                         __m128i& h, __m128i& m) {
    // Products in pairs: (A_i, B_i) with (p, q), and (row_j[i], row_j+1[i]) with
    // (x_j, x_j+1); each pair of lanes is one 32-bit lane of a broadcast.
    const __m128i pq = p_lane == 0   ? _mm_shuffle_epi32(hv, 0x00)
                       : p_lane == 2 ? _mm_shuffle_epi32(hv, 0x55)
                       : p_lane == 4 ? _mm_shuffle_epi32(hv, 0xAA)
                                     : _mm_shuffle_epi32(hv, 0xFF);
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pq);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pq);
    const __m128i x01 = _mm_shuffle_epi32(x, 0x00), x23 = _mm_shuffle_epi32(x, 0x55);
    const __m128i x45 = _mm_shuffle_epi32(x, 0xAA), x67 = _mm_shuffle_epi32(x, 0xFF);
    const __m128i xs[4] = {x01, x23, x45, x67};
    for (int k = 0; k < 4; k++) {
        const __m128i r0 = rows[2 * k], r1 = rows[2 * k + 1];
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(r0, r1), xs[k]));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(r0, r1), xs[k]));
    }
    h = _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
    m = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

// The prediction sum of eight samples, as VMUDH(A, p), VMADH(B, q) and VMADH(row j,
// x_j) for j = 0 to 7 followed by VSAR of the high and the middle part leave it: lane i
// of the sum is S = A_i p + B_i q + sum over j of row_j[i] x_j modulo 2^32, with p and q
// lanes p_lane and p_lane + 1 of `hist`, the rows in registers `rows` to `rows` + 7 and
// x_j lane j of `input`. `high` receives S >> 16 and `low` S AND 0xFFFF; the accumulator
// holds S << 16. p_lane is even (0, 2, 4 or 6).
inline void prediction_sum(VectorUnit& vu, int high, int low, int coef_a, int coef_b, int hist, int p_lane, int rows,
                           int input) {
    __m128i row_values[8];
    for (int j = 0; j < 8; j++) row_values[j] = simd::load(vu.v[rows + j]);
    __m128i h, m;
    prediction_sum_values(simd::load(vu.v[coef_a]), simd::load(vu.v[coef_b]), simd::load(vu.v[hist]), p_lane,
                          row_values, simd::load(vu.v[input]), h, m);
    simd::store(vu.acc_h, h);
    simd::store(vu.acc_m, m);
    simd::store(vu.acc_l, _mm_setzero_si128());
    simd::store(vu.v[high], h);
    simd::store(vu.v[low], m);
}

// Prediction row j of a coefficient line B and weight W: lane i takes W for i = j and
// B(i - 1 - j) for i > j, 0 below; as values into `rows`[0-7], or into registers `rows`
// to `rows` + 7.
RSP_VU_INLINE void prediction_rows_values(__m128i coef_b, int16_t weight, __m128i* rows) {
    // Row 0 is W, B0, ..., B6; row j is row 0 moved up by j lanes.
    const __m128i row0 = _mm_insert_epi16(_mm_slli_si128(coef_b, 2), weight, 0);
    rows[0] = row0;
    rows[1] = _mm_slli_si128(row0, 2);
    rows[2] = _mm_slli_si128(row0, 4);
    rows[3] = _mm_slli_si128(row0, 6);
    rows[4] = _mm_slli_si128(row0, 8);
    rows[5] = _mm_slli_si128(row0, 10);
    rows[6] = _mm_slli_si128(row0, 12);
    rows[7] = _mm_slli_si128(row0, 14);
}

inline void prediction_rows(VectorUnit& vu, int rows, int coef_b, int16_t weight) {
    __m128i row_values[8];
    prediction_rows_values(simd::load(vu.v[coef_b]), weight, row_values);
    for (int j = 0; j < 8; j++) simd::store(vu.v[rows + j], row_values[j]);
}

} // namespace rsp::asp
