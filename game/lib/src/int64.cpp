// The library's 64-bit integer arithmetic and its string compare.
//
// The division cores compute the exact unsigned quotient and remainder (the game's
// estimate-and-correct and shift-subtract loops arrive at exactly these values); what
// callers depend on is where each result is left: t1 for the remainder of the 32-bit
// divisor core, a0:a1 for the remainder of the wide core.
#include <game/lib/functions.h>

using namespace game;
using namespace mips_reg;

// Divides the 64-bit dividend in the a0 pair by the 32-bit divisor in a3. The 64-bit quotient goes
// to the v0 pair and the 32-bit remainder to t1. A zero divisor raises the break before any
// division. Example: n = 2^32 + 5 and d = 2 give the quotient 2^31 + 2 and the remainder 1.
extern "C" void func_80043414(uint8_t*, MipsContext* ctx) {
    const uint64_t n = reg_pair(ctx, a0);
    const uint32_t d = reg32(ctx, a3);
    if (d == 0) {
        do_break(0x80043414);
    }
    set_reg_pair(ctx, v0, n / d);
    set_reg32(ctx, t1, static_cast<uint32_t>(n % d));
}

// Because d >= 2^32, the quotient is below 2^32. So v0 is zeroed and v1 alone carries it. The
// remainder overwrites the dividend in the a0 pair, and func_80043670 reads it from there.
// Example: n = 2^40 and d = 2^33 leave 128 in v1 and 0 in a0:a1.
extern "C" void func_80043318(uint8_t*, MipsContext* ctx) {
    const uint64_t n = reg_pair(ctx, a0);
    const uint64_t d = reg_pair(ctx, a2);
    // Only reached with a nonzero high divisor word, so d >= 2^32.
    const uint64_t q = d == 0 ? 0 : n / d;
    const uint64_t r = d == 0 ? n : n % d;
    set_reg32(ctx, v0, 0);
    set_reg32(ctx, v1, static_cast<uint32_t>(q));
    set_reg_pair(ctx, a0, r);
}

// Unsigned 64-bit quotient. The divisor's high word in a2 picks the core, so any divisor below
// 2^32 goes through the core that breaks on zero.
extern "C" void func_80043650(uint8_t* rdram, MipsContext* ctx) {
    if (reg32(ctx, a2) != 0) {
        func_80043318(rdram, ctx);
    } else {
        func_80043414(rdram, ctx);
    }
}

// Unsigned 64-bit remainder in v0:v1, fetched from wherever the chosen core left it.
extern "C" void func_80043670(uint8_t* rdram, MipsContext* ctx) {
    if (reg32(ctx, a2) != 0) {
        func_80043318(rdram, ctx);
        // The wide core left the remainder in a0:a1, in place of the dividend.
        set_reg32(ctx, v0, reg32(ctx, a0));
        set_reg32(ctx, v1, reg32(ctx, a1));
    } else {
        func_80043414(rdram, ctx);
        // The narrow core's remainder fits in one word, so the high result word is zero.
        set_reg32(ctx, v0, 0);
        set_reg32(ctx, v1, reg32(ctx, t1));
    }
}

// Signed 64-bit quotient. It divides the magnitudes, then negates the result when exactly one
// operand was negative, so it truncates toward zero: -7 / 2 gives -3. The magnitudes overwrite the
// caller's a0 and a2 pairs.
extern "C" void func_800434E0(uint8_t* rdram, MipsContext* ctx) {
    uint64_t n = reg_pair(ctx, a0);
    uint64_t d = reg_pair(ctx, a2);
    const bool n_negative = (n >> 63) != 0;
    const bool d_negative = (d >> 63) != 0;
    if (n_negative) n = 0 - n;
    if (d_negative) d = 0 - d;
    set_reg_pair(ctx, a0, n);
    set_reg_pair(ctx, a2, d);
    func_80043650(rdram, ctx);
    if (n_negative != d_negative) {
        set_reg_pair(ctx, v0, 0 - reg_pair(ctx, v0));
    }
}

// Only the low 64 bits of the product are formed. ah*bh affects only bits 64 and up. The two cross
// products are kept mod 2^32 because only their low halves land in the high result word. The high
// word goes to v0 and the low word to v1.
extern "C" void func_800432E4(uint8_t*, MipsContext* ctx) {
    // A = a1:a0 and B = a3:a2, low words in a0 and a2.
    const uint32_t al = reg32(ctx, a0), ah = reg32(ctx, a1);
    const uint32_t bl = reg32(ctx, a2), bh = reg32(ctx, a3);
    const uint64_t low_product = uint64_t(al) * bl;
    const uint32_t high = static_cast<uint32_t>(low_product >> 32) + al * bh + ah * bl;
    set_reg32(ctx, v1, static_cast<uint32_t>(low_product));
    set_reg32(ctx, v0, high);
}

// Fills the two-word result at a0 with the quotient and then the remainder, and returns that
// address in v0. It breaks on a zero divisor and on INT32_MIN / -1, whose quotient does not fit in
// 32 bits.
extern "C" void func_80042940(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t out = reg32(ctx, a0);
    const int32_t n = reg32s(ctx, a1);
    const int32_t d = reg32s(ctx, a2);
    if (d == 0 || (n == INT32_MIN && d == -1)) {
        do_break(0x80042940);
    }
    // C++ division truncates toward zero, so q * d + r == n right after this step.
    int32_t q = n / d;
    int32_t r = n - q * d;
    if (q < 0 && r > 0) {
        q = q + 1;
        r = r - d;
    }
    MEM_W(out) = q;
    MEM_W(out + 4) = r;
    set_reg32(ctx, v0, out);
}

// Result address in a0, dividend in the a2 pair, divisor high and low words on the caller's stack
// at sp+0x10 and 0x14. The quotient and remainder are written as doublewords at out and out+8. The
// remainder is recomputed from the signed quotient as n - q*d modulo 2^64.
extern "C" void func_800429C4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t out = reg32(ctx, a0);
    const uint32_t sp = sp_of(ctx);
    const uint64_t n = reg_pair(ctx, a2);
    const uint64_t d = (uint64_t(MEM_WU(sp + 0x10)) << 32) | MEM_WU(sp + 0x14);
    // func_800434E0 takes its operands from the a0 and a2 pairs and overwrites them, so out, n and
    // d are saved beforehand.
    set_reg_pair(ctx, a0, n);
    set_reg_pair(ctx, a2, d);
    func_800434E0(rdram, ctx);
    uint64_t q = reg_pair(ctx, v0);
    uint64_t r = n - q * d;
    if (static_cast<int64_t>(q) < 0 && static_cast<int64_t>(r) > 0) {
        q = q + 1;
        r = r - d;
    }
    MEM_D_WRITE(out, q);
    MEM_D_WRITE(out + 8, r);
    set_reg32(ctx, v0, out);
}

// Compares two zero-terminated strings as unsigned bytes and returns 0 when they match up to the
// terminator. Otherwise it returns a value whose sign gives the order. Whole words are compared
// only when both pointers share the same offset mod 4.
extern "C" void func_80043160(uint8_t* rdram, MipsContext* ctx) {
    uint32_t a = reg32(ctx, a0);
    uint32_t b = reg32(ctx, a1);
    auto finish = [&](uint32_t value) { set_reg32(ctx, v0, value); };
    // The offsets differ mod 4, so the two can never be word-aligned together and the byte loop
    // runs to the end.
    if (((a ^ b) & 3) != 0) {
        for (;; a++, b++) {
            const uint32_t ca = MEM_BU(a), cb = MEM_BU(b);
            if (ca != cb || ca == 0) return finish(ca - cb);
        }
    }
    for (; (a & 3) != 0; a++, b++) {
        const uint32_t ca = MEM_BU(a), cb = MEM_BU(b);
        if (ca != cb || ca == 0) return finish(ca - cb);
    }
    for (;; a += 4, b += 4) {
        const uint32_t c = MEM_WU(a), d = MEM_WU(b);
        if (c == d) {
            // Subtracting 0x01 from each byte sets a top bit that ~c keeps only where the byte was
            // zero, so this detects a terminator. Equal words that contain a terminator mean the
            // strings are equal.
            const bool has_zero = ((c - 0x01010101u) & ~c & 0x80808080u) != 0;
            if (has_zero) return finish(0);
            continue;
        }
        // The words differ, so the mask keeps bytes up to and including c's first zero byte,
        // taking the top byte as the first character. Example: c = 0x41420000 and d = 0x41430000
        // give mask 0xFFFFFF00 and 0xFFFF0000, which is negative as a signed value.
        uint32_t mask = 0xFFFFFFFFu;
        if ((c & 0xFF000000u) == 0) {
            mask = 0xFF000000u;
        } else if ((c & 0x00FF0000u) == 0) {
            mask = 0xFFFF0000u;
        } else if ((c & 0x0000FF00u) == 0) {
            mask = 0xFFFFFF00u;
        }
        return finish((c & mask) - (d & mask));
    }
}
