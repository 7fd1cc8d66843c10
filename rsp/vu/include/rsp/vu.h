#pragma once
// The signal processor's vector unit as the audio microcode uses it: 32 registers of
// eight signed 16-bit lanes, a 48-bit accumulator per lane, lane selection of the second
// operand, and the loads and stores between vector registers and data memory.
//
// Data memory is 4096 bytes in the form of game memory: native 32-bit words, so the byte
// at address A is at host offset A ^ 3. Every address is taken modulo 4096.
//
// Every operation works on all eight lanes at once with SSE2 and is defined here so that
// it is inlined where the microcode calls it; with a constant element field the lane
// selection becomes a fixed shuffle.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#else
#error "The vector unit needs SSE2."
#endif

#if defined(__GNUC__)
#define RSP_VU_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define RSP_VU_INLINE __forceinline
#else
#define RSP_VU_INLINE inline
#endif

namespace rsp {

inline constexpr uint32_t kDmemSize = 0x1000;
inline constexpr uint32_t kDmemMask = 0xFFF;

// Byte access to data memory in its native-word form.
inline uint8_t& dmem_byte(uint8_t* mem, uint32_t addr) {
    return mem[(addr & kDmemMask) ^ 3];
}
inline uint8_t dmem_byte(const uint8_t* mem, uint32_t addr) {
    return mem[(addr & kDmemMask) ^ 3];
}

// One vector register; lane i is the big-endian halfword at byte 2i of its 16-byte image.
struct alignas(16) VReg {
    int16_t e[8];
};

// Element field of a vector operation: which lanes of the second operand each lane sees.
namespace el {
inline constexpr int whole = 0;
inline constexpr int q0 = 2; // lanes 0,0,2,2,4,4,6,6
inline constexpr int q1 = 3; // lanes 1,1,3,3,5,5,7,7
inline constexpr int h0 = 4; // lanes 0,0,0,0,4,4,4,4
inline constexpr int h1 = 5;
inline constexpr int h2 = 6; // lanes 2,2,2,2,6,6,6,6
inline constexpr int h3 = 7;
constexpr int lane(int i) {
    return 8 + i;
} // one lane copied to all eight
} // namespace el

// The source lane that lane `i` reads under element `e` (0-15; 1 acts as whole).
int selected_lane(int e, int i);

// Parts of the accumulator readable with VSAR.
enum class AccPart { high, middle, low };

inline int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

namespace simd {

RSP_VU_INLINE __m128i load(const VReg& r) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(r.e));
}
RSP_VU_INLINE void store(VReg& r, __m128i x) {
    _mm_store_si128(reinterpret_cast<__m128i*>(r.e), x);
}
RSP_VU_INLINE __m128i load(const int16_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
RSP_VU_INLINE void store(int16_t* p, __m128i x) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), x);
}

// The second operand under element field e.
RSP_VU_INLINE __m128i select(__m128i t, int e) {
    switch (e & 15) {
    case 2: return _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xA0), 0xA0);
    case 3: return _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xF5), 0xF5);
    case 4: return _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0x00), 0x00);
    case 5: return _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0x55), 0x55);
    case 6: return _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xAA), 0xAA);
    case 7: return _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xFF), 0xFF);
    case 8: return _mm_shuffle_epi32(_mm_shufflelo_epi16(t, 0x00), 0x00);
    case 9: return _mm_shuffle_epi32(_mm_shufflelo_epi16(t, 0x55), 0x00);
    case 10: return _mm_shuffle_epi32(_mm_shufflelo_epi16(t, 0xAA), 0x00);
    case 11: return _mm_shuffle_epi32(_mm_shufflelo_epi16(t, 0xFF), 0x00);
    case 12: return _mm_shuffle_epi32(_mm_shufflehi_epi16(t, 0x00), 0xAA);
    case 13: return _mm_shuffle_epi32(_mm_shufflehi_epi16(t, 0x55), 0xAA);
    case 14: return _mm_shuffle_epi32(_mm_shufflehi_epi16(t, 0xAA), 0xAA);
    case 15: return _mm_shuffle_epi32(_mm_shufflehi_epi16(t, 0xFF), 0xAA);
    default: return t;
    }
}

// Lanes where a < b as unsigned values (all ones), else 0.
RSP_VU_INLINE __m128i less_unsigned(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    return _mm_cmpgt_epi16(_mm_xor_si128(b, bias), _mm_xor_si128(a, bias));
}

// The accumulator's bits 16-47 of each lane (high:middle), saturated to 16 bits.
RSP_VU_INLINE __m128i clamp_high(__m128i h, __m128i m) {
    return _mm_packs_epi32(_mm_unpacklo_epi16(m, h), _mm_unpackhi_epi16(m, h));
}

// The low-part rule: the low part where the accumulator fits in 32 signed bits, else
// 0x0000 below and 0xFFFF above.
RSP_VU_INLINE __m128i low_part(__m128i h, __m128i m, __m128i l) {
    const __m128i fits = _mm_cmpeq_epi16(h, _mm_srai_epi16(m, 15));
    const __m128i outside = _mm_andnot_si128(_mm_srai_epi16(h, 15), _mm_set1_epi16(-1));
    return _mm_or_si128(_mm_and_si128(fits, l), _mm_andnot_si128(fits, outside));
}

// The signed product s * t of each lane as (high, low) halves.
RSP_VU_INLINE void product_ss(__m128i s, __m128i t, __m128i& hi, __m128i& lo) {
    lo = _mm_mullo_epi16(s, t);
    hi = _mm_mulhi_epi16(s, t);
}
// The product of signed s and unsigned t.
RSP_VU_INLINE void product_su(__m128i s, __m128i t, __m128i& hi, __m128i& lo) {
    lo = _mm_mullo_epi16(s, t);
    hi = _mm_sub_epi16(_mm_mulhi_epu16(s, t), _mm_and_si128(_mm_srai_epi16(s, 15), t));
}

// The result of VMULF alone: clamp16((2st + 0x8000) >> 16), that is (st + 0x4000) >> 15
// with the one product that overflows, 0x8000 times 0x8000, saturated.
RSP_VU_INLINE __m128i mulf(__m128i s, __m128i t) {
    const __m128i lo = _mm_mullo_epi16(s, t);
    const __m128i carry = _mm_cmpeq_epi16(_mm_srai_epi16(lo, 14), _mm_set1_epi16(-1)); // lo + 0x4000 wraps
    const __m128i hi = _mm_sub_epi16(_mm_mulhi_epi16(s, t), carry);
    const __m128i r =
        _mm_or_si128(_mm_slli_epi16(hi, 1), _mm_srli_epi16(_mm_add_epi16(lo, _mm_set1_epi16(0x4000)), 15));
    return _mm_xor_si128(r, _mm_cmpeq_epi16(r, _mm_set1_epi16(static_cast<int16_t>(0x8000))));
}

// The result of VMULF(out, c) followed by VMACF(in, g), the mixing step:
// clamp16((2 out c + 0x8000 + 2 in g) >> 16). The sum x = out c + in g is made in 32 bits,
// where it wraps only when it is 2^31 (all four -32768); (2x + 0x8000) >> 16 is
// (x >> 15) plus x's bit 14.
RSP_VU_INLINE __m128i mulf_macf(__m128i out, __m128i c, __m128i in, __m128i g) {
    const __m128i x_lo = _mm_madd_epi16(_mm_unpacklo_epi16(out, in), _mm_unpacklo_epi16(c, g));
    const __m128i x_hi = _mm_madd_epi16(_mm_unpackhi_epi16(out, in), _mm_unpackhi_epi16(c, g));
    const __m128i bit = _mm_set1_epi32(1);
    const __m128i wrapped = _mm_set1_epi32(INT32_MIN);
    __m128i r_lo = _mm_add_epi32(_mm_srai_epi32(x_lo, 15), _mm_and_si128(_mm_srli_epi32(x_lo, 14), bit));
    __m128i r_hi = _mm_add_epi32(_mm_srai_epi32(x_hi, 15), _mm_and_si128(_mm_srli_epi32(x_hi, 14), bit));
    // 2^31 read as -2^31 saturates upwards: its -65536 becomes 65535.
    r_lo = _mm_xor_si128(r_lo, _mm_cmpeq_epi32(x_lo, wrapped));
    r_hi = _mm_xor_si128(r_hi, _mm_cmpeq_epi32(x_hi, wrapped));
    return _mm_packs_epi32(r_lo, r_hi);
}

// Big-endian halfword lanes from a line of native words and back: the halves of each
// word change places.
RSP_VU_INLINE __m128i swap_halves(__m128i x) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
}

// The four big-endian halfwords at an even data-memory address, as lanes 0-3.
RSP_VU_INLINE __m128i load_quad(const uint8_t* mem, uint32_t addr) {
    addr &= kDmemMask;
    if ((addr & 2) == 0 && addr <= kDmemSize - 8) {
        // Two native words: their halves change places.
        return _mm_shufflelo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mem + addr)), 0xB1);
    }
    if (addr >= 2 && addr <= kDmemSize - 14) {
        // The halfwords at addr, addr + 2, addr + 4 and addr + 6 lie at addr - 2, addr + 4,
        // addr + 2 and addr + 8: indexes 0, 3, 2 and 5 of the eight from addr - 2.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mem + addr - 2));
        return _mm_insert_epi16(_mm_shufflelo_epi16(x, 0x2C), _mm_extract_epi16(x, 5), 3);
    }
    int16_t lanes[4];
    for (uint32_t j = 0; j < 4; j++) std::memcpy(&lanes[j], mem + (((addr + 2 * j) & kDmemMask) ^ 2), 2);
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes));
}

// Stores lanes 0-3 of x as four big-endian halfwords at an even data-memory address.
RSP_VU_INLINE void store_quad(uint8_t* mem, uint32_t addr, __m128i x) {
    addr &= kDmemMask;
    if ((addr & 2) == 0 && addr <= kDmemSize - 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(mem + addr), _mm_shufflelo_epi16(x, 0xB1));
        return;
    }
    int16_t lanes[4];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes), x);
    for (uint32_t j = 0; j < 4; j++) std::memcpy(mem + (((addr + 2 * j) & kDmemMask) ^ 2), &lanes[j], 2);
}

// The accumulator of eight lanes as values: bits 32-47, 16-31 and 0-15 of each lane.
struct Acc {
    __m128i h, m, l;
};

// acc += (h2:m2:l2) modulo 2^48.
RSP_VU_INLINE void acc_add(Acc& acc, __m128i h2, __m128i m2, __m128i l2) {
    const __m128i l = _mm_add_epi16(acc.l, l2);
    const __m128i c0 = less_unsigned(l, acc.l); // carry out of the low part
    const __m128i m1 = _mm_add_epi16(acc.m, m2);
    const __m128i m = _mm_sub_epi16(m1, c0);
    const __m128i c1 = _mm_or_si128(less_unsigned(m1, acc.m), _mm_and_si128(c0, _mm_cmpeq_epi16(m, _mm_setzero_si128())));
    acc.h = _mm_sub_epi16(_mm_add_epi16(acc.h, h2), c1);
    acc.m = m;
    acc.l = l;
}

// The multiplies on values: s is the first operand, t the second after lane selection;
// each sets or adds to `acc` and gives the result the register receives.
// VMULF: acc = 2st + 0x8000; result clamp16(acc >> 16).
RSP_VU_INLINE __m128i vmulf(__m128i s, __m128i t, Acc& acc) {
    __m128i hi, lo;
    product_ss(s, t, hi, lo);
    const __m128i l2 = _mm_slli_epi16(lo, 1);
    const __m128i m2 = _mm_or_si128(_mm_slli_epi16(hi, 1), _mm_srli_epi16(lo, 15));
    const __m128i h2 = _mm_srai_epi16(hi, 15);
    // + 0x8000: a carry out of the low part where its top bit was set.
    const __m128i c0 = _mm_srai_epi16(l2, 15);
    acc.l = _mm_xor_si128(l2, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
    acc.m = _mm_sub_epi16(m2, c0);
    acc.h = _mm_sub_epi16(h2, _mm_and_si128(c0, _mm_cmpeq_epi16(acc.m, _mm_setzero_si128())));
    return clamp_high(acc.h, acc.m);
}
// VMACF: acc += 2st.
RSP_VU_INLINE __m128i vmacf(__m128i s, __m128i t, Acc& acc) {
    __m128i hi, lo;
    product_ss(s, t, hi, lo);
    acc_add(acc, _mm_srai_epi16(hi, 15), _mm_or_si128(_mm_slli_epi16(hi, 1), _mm_srli_epi16(lo, 15)),
            _mm_slli_epi16(lo, 1));
    return clamp_high(acc.h, acc.m);
}
// VMUDH: acc = st << 16.
RSP_VU_INLINE __m128i vmudh(__m128i s, __m128i t, Acc& acc) {
    product_ss(s, t, acc.h, acc.m);
    acc.l = _mm_setzero_si128();
    return clamp_high(acc.h, acc.m);
}
// VMADH: acc += st << 16.
RSP_VU_INLINE __m128i vmadh(__m128i s, __m128i t, Acc& acc) {
    __m128i hi, lo;
    product_ss(s, t, hi, lo);
    const __m128i m0 = acc.m;
    acc.m = _mm_add_epi16(m0, lo);
    acc.h = _mm_sub_epi16(_mm_add_epi16(acc.h, hi), less_unsigned(acc.m, m0));
    return clamp_high(acc.h, acc.m);
}
// VMUDM: acc = s * u16(t). VMADM: acc += s * u16(t).
RSP_VU_INLINE __m128i vmudm(__m128i s, __m128i t, Acc& acc) {
    __m128i hi, lo;
    product_su(s, t, hi, lo);
    acc = {_mm_srai_epi16(hi, 15), hi, lo}; // the 32-bit product, sign-extended
    return hi;
}
RSP_VU_INLINE __m128i vmadm(__m128i s, __m128i t, Acc& acc) {
    __m128i hi, lo;
    product_su(s, t, hi, lo);
    acc_add(acc, _mm_srai_epi16(hi, 15), hi, lo);
    return clamp_high(acc.h, acc.m);
}
// VMUDN: acc = u16(s) * t, VMUDM's product with the operands exchanged; result by the
// low-part rule, which is the low product as the product always fits in 32 bits.
// VMADN: acc += u16(s) * t.
RSP_VU_INLINE __m128i vmudn(__m128i s, __m128i t, Acc& acc) {
    vmudm(t, s, acc);
    return acc.l;
}
RSP_VU_INLINE __m128i vmadn(__m128i s, __m128i t, Acc& acc) {
    vmadm(t, s, acc);
    return low_part(acc.h, acc.m, acc.l);
}
// VMUDL: acc = (u16(s) * u16(t)) >> 16; result its low part.
RSP_VU_INLINE __m128i vmudl(__m128i s, __m128i t, Acc& acc) {
    acc.l = _mm_mulhi_epu16(s, t);
    acc.h = acc.m = _mm_setzero_si128();
    return acc.l;
}

// The eight bytes at a data-memory address as big-endian lanes 0-3 (LDV into bytes 0-7).
RSP_VU_INLINE __m128i load_eight(const uint8_t* mem, uint32_t addr) {
    if ((addr & 1) == 0) {
        return load_quad(mem, addr);
    }
    int16_t lanes[4];
    for (uint32_t j = 0; j < 4; j++) {
        lanes[j] = static_cast<int16_t>((mem[((addr + 2 * j) & kDmemMask) ^ 3] << 8) |
                                        mem[((addr + 2 * j + 1) & kDmemMask) ^ 3]);
    }
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes));
}

} // namespace simd

class VectorUnit {
public:
    VReg v[32];
    // The accumulator, lane i of each part: bits 32-47, 16-31 and 0-15.
    alignas(16) int16_t acc_h[8];
    alignas(16) int16_t acc_m[8];
    alignas(16) int16_t acc_l[8];
    uint8_t carry; // carry flags of VADD/VSUB, one bit per lane

    // The multiplies (see the value forms in `simd`).
    RSP_VU_INLINE void vmulf(int vd, int vs, int vt, int e) { multiply_(vd, vs, vt, e, simd::vmulf); }
    RSP_VU_INLINE void vmacf(int vd, int vs, int vt, int e) { multiply_(vd, vs, vt, e, simd::vmacf); }
    RSP_VU_INLINE void vmudh(int vd, int vs, int vt, int e) { multiply_(vd, vs, vt, e, simd::vmudh); }
    RSP_VU_INLINE void vmadh(int vd, int vs, int vt, int e) { multiply_(vd, vs, vt, e, simd::vmadh); }
    RSP_VU_INLINE void vmudm(int vd, int vs, int vt, int e) { multiply_(vd, vs, vt, e, simd::vmudm); }
    RSP_VU_INLINE void vmadm(int vd, int vs, int vt, int e) { multiply_(vd, vs, vt, e, simd::vmadm); }
    RSP_VU_INLINE void vmudn(int vd, int vs, int vt, int e) { multiply_(vd, vs, vt, e, simd::vmudn); }
    RSP_VU_INLINE void vmadn(int vd, int vs, int vt, int e) { multiply_(vd, vs, vt, e, simd::vmadn); }
    RSP_VU_INLINE void vmudl(int vd, int vs, int vt, int e) { multiply_(vd, vs, vt, e, simd::vmudl); }
    // VSAR: a part of the accumulator into vd.
    RSP_VU_INLINE void vsar(int vd, AccPart part) {
        const int16_t* p = part == AccPart::high ? acc_h : part == AccPart::middle ? acc_m : acc_l;
        simd::store(v[vd], simd::load(p));
    }
    // VADD / VSUB: with the carries, saturated; the low accumulator part takes the
    // wrapped value; carries are cleared.
    RSP_VU_INLINE void vadd(int vd, int vs, int vt, int e) {
        if (carry != 0) return vadd_carry(vd, vs, vt, e);
        const __m128i s = s_(vs), t = t_(vt, e);
        simd::store(acc_l, _mm_add_epi16(s, t));
        simd::store(v[vd], _mm_adds_epi16(s, t));
    }
    RSP_VU_INLINE void vsub(int vd, int vs, int vt, int e) {
        if (carry != 0) return vsub_carry(vd, vs, vt, e);
        const __m128i s = s_(vs), t = t_(vt, e);
        simd::store(acc_l, _mm_sub_epi16(s, t));
        simd::store(v[vd], _mm_subs_epi16(s, t));
    }
    RSP_VU_INLINE void vand(int vd, int vs, int vt, int e) {
        const __m128i r = _mm_and_si128(s_(vs), t_(vt, e));
        simd::store(acc_l, r);
        simd::store(v[vd], r);
    }
    RSP_VU_INLINE void vxor(int vd, int vs, int vt, int e) {
        const __m128i r = _mm_xor_si128(s_(vs), t_(vt, e));
        simd::store(acc_l, r);
        simd::store(v[vd], r);
    }

    // The accumulator as values, and its setter.
    RSP_VU_INLINE simd::Acc acc_values() const {
        return {simd::load(acc_h), simd::load(acc_m), simd::load(acc_l)};
    }
    RSP_VU_INLINE void set_acc_values(const simd::Acc& a) { set_acc_(a.h, a.m, a.l); }

    // Accumulator parts of one lane as VSAR reads them.
    uint16_t acc_high(int i) const { return static_cast<uint16_t>(acc_h[i]); }
    uint16_t acc_middle(int i) const { return static_cast<uint16_t>(acc_m[i]); }
    uint16_t acc_low(int i) const { return static_cast<uint16_t>(acc_l[i]); }
    // The whole accumulator of one lane, sign-extended from 48 bits, and its setter
    // (which keeps the low 48 bits).
    int64_t acc(int i) const {
        return static_cast<int64_t>((uint64_t(uint16_t(acc_h[i])) << 48) | (uint64_t(uint16_t(acc_m[i])) << 32) |
                                    (uint64_t(uint16_t(acc_l[i])) << 16)) >>
               16;
    }
    void set_acc(int i, int64_t value) {
        acc_h[i] = static_cast<int16_t>(value >> 32);
        acc_m[i] = static_cast<int16_t>(value >> 16);
        acc_l[i] = static_cast<int16_t>(value);
    }

    // Loads and stores (`elem` is the starting byte of the register image).
    // LQV/SQV: from the address to the end of its 16-byte line.
    // lqv gives the register's new value.
    RSP_VU_INLINE __m128i lqv(int vt, const uint8_t* mem, uint32_t addr) {
        addr &= kDmemMask;
        if ((addr & 15) == 0) {
            // A whole line: four native words, each two big-endian lanes.
            const __m128i r = simd::swap_halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mem + addr)));
            simd::store(v[vt], r);
            return r;
        }
        lqv_partial(vt, mem, addr);
        return simd::load(v[vt]);
    }
    RSP_VU_INLINE void sqv(int vt, uint8_t* mem, uint32_t addr) const {
        addr &= kDmemMask;
        if ((addr & 15) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(mem + addr), simd::swap_halves(simd::load(v[vt])));
            return;
        }
        sqv_partial(vt, mem, addr);
    }
    // LDV/SDV: 8 bytes at any address.
    RSP_VU_INLINE void ldv(int vt, int elem, const uint8_t* mem, uint32_t addr) {
        if ((addr & 1) == 0 && (elem & 7) == 0) {
            // Lanes 0-3 or 4-7.
            const __m128i q = simd::load_quad(mem, addr);
            const __m128i r = simd::load(v[vt]);
            simd::store(v[vt],
                        (elem & 8) == 0 ? _mm_unpackhi_epi64(_mm_unpacklo_epi64(q, q), r) : _mm_unpacklo_epi64(r, q));
            return;
        }
        for (int j = 0; j < 8; j++) set_byte(vt, (elem + j) & 15, dmem_byte(mem, addr + j));
    }
    // LDV into bytes 0-7 from one address and bytes 8-15 from another, at once; gives the
    // register's new value.
    RSP_VU_INLINE __m128i ldv_pair(int vt, const uint8_t* mem, uint32_t low_addr, uint32_t high_addr) {
        const __m128i r = _mm_unpacklo_epi64(simd::load_eight(mem, low_addr), simd::load_eight(mem, high_addr));
        simd::store(v[vt], r);
        return r;
    }
    RSP_VU_INLINE void sdv(int vt, int elem, uint8_t* mem, uint32_t addr) const {
        if ((addr & 1) == 0 && (elem & 7) == 0) {
            const __m128i r = simd::load(v[vt]);
            simd::store_quad(mem, addr, (elem & 8) == 0 ? r : _mm_unpackhi_epi64(r, r));
            return;
        }
        for (int j = 0; j < 8; j++) dmem_byte(mem, addr + j) = byte(vt, (elem + j) & 15);
    }
    // LLV/SLV: 4 bytes; LSV/SSV: 2 bytes.
    void llv(int vt, int elem, const uint8_t* mem, uint32_t addr);
    void slv(int vt, int elem, uint8_t* mem, uint32_t addr) const;
    void lsv(int vt, int elem, const uint8_t* mem, uint32_t addr);
    void ssv(int vt, int elem, uint8_t* mem, uint32_t addr) const;

    // Byte j (0-15) of a register's big-endian image.
    uint8_t byte(int vt, int j) const {
        const uint16_t lane = static_cast<uint16_t>(v[vt].e[(j >> 1) & 7]);
        return static_cast<uint8_t>((j & 1) ? lane : lane >> 8);
    }
    void set_byte(int vt, int j, uint8_t value) {
        uint16_t lane = static_cast<uint16_t>(v[vt].e[(j >> 1) & 7]);
        lane = (j & 1) ? static_cast<uint16_t>((lane & 0xFF00) | value)
                       : static_cast<uint16_t>((lane & 0x00FF) | (value << 8));
        v[vt].e[(j >> 1) & 7] = static_cast<int16_t>(lane);
    }

private:
    RSP_VU_INLINE __m128i s_(int vs) const { return simd::load(v[vs]); }
    RSP_VU_INLINE __m128i t_(int vt, int e) const { return simd::select(simd::load(v[vt]), e); }
    RSP_VU_INLINE void set_acc_(__m128i h, __m128i m, __m128i l) {
        simd::store(acc_h, h);
        simd::store(acc_m, m);
        simd::store(acc_l, l);
    }
    template <typename Op>
    RSP_VU_INLINE void multiply_(int vd, int vs, int vt, int e, Op op) {
        simd::Acc a = acc_values();
        const __m128i r = op(s_(vs), t_(vt, e), a);
        set_acc_values(a);
        simd::store(v[vd], r);
    }
    void vadd_carry(int vd, int vs, int vt, int e);
    void vsub_carry(int vd, int vs, int vt, int e);
    void lqv_partial(int vt, const uint8_t* mem, uint32_t addr);
    void sqv_partial(int vt, uint8_t* mem, uint32_t addr) const;
};

} // namespace rsp
