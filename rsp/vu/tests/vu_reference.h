/*
 * Works one lane at a time on 32 registers of eight 16-bit lanes, a carry byte with one bit per
 * lane, and one int64_t accumulator per lane that holds a 48-bit value. Helpers wrap, read out and
 * patch that accumulator. multiply handles the nine multiply forms and logic handles add,
 * subtract, and, and xor. vsar copies a 16-bit slice of each accumulator back into a register.
 */
#pragma once
// A plain lane-by-lane model of the vector unit's arithmetic, written straight from the
// operation table with a 64-bit accumulator per lane: what the eight-lane forms are
// compared against.
#include <rsp/vu.h>

#include <cstdint>

namespace rsp_vu_test {

struct ScalarUnit {
    enum Kind { kMulf, kMacf, kMudh, kMadh, kMudm, kMadm, kMudn, kMadn, kMudl };

    rsp::VReg v[32]{};
    int64_t acc[8]{}; // signed 48-bit values, kept sign-extended
    uint8_t carry = 0;

    // Keeps the low 48 bits and sign-extends bit 47, so 2^47 becomes -2^47 and 2^48 becomes 0.
    static int64_t wrap48(int64_t x) { return static_cast<int64_t>(static_cast<uint64_t>(x) << 16) >> 16; }
    // Takes bits 16-47 as a signed value, saturated by clamp16: 0x80008000 >> 16 is 32768, which
    // gives 0x7FFF.
    static int16_t high_result(int64_t acc) { return rsp::clamp16(acc >> 16); }
    // Returns the low 16 bits while the accumulator fits the signed 32-bit range; below that range
    // the result is 0x0000, above it 0xFFFF.
    static int16_t low_result(int64_t acc) {
        if (acc < -(int64_t(1) << 31)) return 0;
        if (acc > (int64_t(1) << 31) - 1) return static_cast<int16_t>(0xFFFF);
        return static_cast<int16_t>(acc);
    }
    // Replaces only the low 16 bits and keeps bits 16-47.
    static int64_t with_low(int64_t acc, int16_t low) {
        return wrap48((acc & ~int64_t(0xFFFF)) | static_cast<uint16_t>(low));
    }

    // Sources are copied and results are gathered in d, so vd may alias vs or vt.
    void multiply(Kind kind, int vd, int vs, int vt, int e) {
        const rsp::VReg s = v[vs];
        const rsp::VReg t = v[vt];
        rsp::VReg d;
        for (int i = 0; i < 8; i++) {
            const int32_t a = s.e[i];
            const int32_t b = t.e[rsp::selected_lane(e, i)];
            const int32_t au = static_cast<uint16_t>(a);
            const int32_t bu = static_cast<uint16_t>(b);
            int64_t x = acc[i];
            int16_t r;
            switch (kind) {
            case kMulf:
                // The forms that do not accumulate replace the accumulator. 0x8000 * 0x8000 gives
                // 2^31 + 0x8000, which fits in 48 bits without wrapping.
                x = int64_t(2) * a * b + 0x8000;
                r = high_result(x);
                break;
            case kMacf:
                x = wrap48(x + int64_t(2) * a * b);
                r = high_result(x);
                break;
            case kMudh:
                // a * b fits in int32 (at most 2^30) before it is moved up 16 bits.
                x = wrap48(int64_t(a * b) * 65536);
                r = high_result(x);
                break;
            case kMadh:
                x = wrap48(x + int64_t(a * b) * 65536);
                r = high_result(x);
                break;
            case kMudm:
                x = int64_t(a) * bu;
                r = high_result(x);
                break;
            case kMadm:
                x = wrap48(x + int64_t(a) * bu);
                r = high_result(x);
                break;
            case kMudn:
                // au is the unsigned view of a, so 0xFFFF times -1 is -65535, and low_result
                // returns 0x0001.
                x = int64_t(au) * b;
                r = low_result(x);
                break;
            case kMadn:
                x = wrap48(x + int64_t(au) * b);
                r = low_result(x);
                break;
            case kMudl:
            default:
                // Only the high half of the unsigned product is kept, so bits 16-47 are cleared:
                // 0xFFFF * 0xFFFF gives 0xFFFE.
                x = (int64_t(au) * bu) >> 16;
                r = static_cast<int16_t>(x);
                break;
            }
            acc[i] = x;
            d.e[i] = r;
        }
        v[vd] = d;
    }

    void vsar(int vd, rsp::AccPart part) {
        for (int i = 0; i < 8; i++) {
            // Reads back without changing the accumulator; the slice is truncated, not clamped.
            const int shift = part == rsp::AccPart::high ? 32 : part == rsp::AccPart::middle ? 16 : 0;
            v[vd].e[i] = static_cast<int16_t>(acc[i] >> shift);
        }
    }

    enum Logic { kAdd, kSub, kAnd, kXor };
    void logic(Logic kind, int vd, int vs, int vt, int e) {
        const rsp::VReg s = v[vs];
        const rsp::VReg t = v[vt];
        for (int i = 0; i < 8; i++) {
            const int32_t a = s.e[i];
            const int32_t b = t.e[rsp::selected_lane(e, i)];
            // This lane's carry bit; only add and subtract use it.
            const int32_t c = (carry >> i) & 1;
            int32_t full;
            switch (kind) {
            case kAdd: full = a + b + c; break;
            case kSub: full = a - b - c; break;
            case kAnd: full = a & b; break;
            case kXor:
            default: full = a ^ b; break;
            }
            // Only the low 16 bits change, and they take the wrapped result: 0x7FFF + 1 leaves
            // 0x8000 there while the lane saturates.
            acc[i] = with_low(acc[i], static_cast<int16_t>(full));
            v[vd].e[i] = kind == kAdd || kind == kSub ? rsp::clamp16(full) : static_cast<int16_t>(full);
        }
        // And and xor leave the carry as it was.
        if (kind == kAdd || kind == kSub) carry = 0;
    }
};

} // namespace rsp_vu_test
