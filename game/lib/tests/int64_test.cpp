/*
 * Checks the game's 64-bit and 32-bit integer division, 64-bit multiplication and string
 * comparison routines against native C++ arithmetic and fixed cases. A 64-bit operand is split
 * across two argument registers, high word first except in the product routine, and 64-bit results
 * are read from v0:v1. Besides the returned value, the tests read the registers where the division
 * routines leave their remainders, t1 or a0:a1. Division by zero is checked as a process exit
 * through the break report.
 */
#include <game/lib/functions.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace int64_test {

namespace {

using test_support::GameMemoryTest;
using namespace mips_reg;

class Int64Test : public GameMemoryTest {
protected:
    // Calls with a 64-bit dividend in a0:a1 and divisor in a2:a3; returns v0:v1.
    uint64_t call64(MipsFunction* f, uint64_t n, uint64_t d) {
        const auto r = call(f, {uint32_t(n >> 32), uint32_t(n), uint32_t(d >> 32), uint32_t(d)});
        return (uint64_t(uint32_t(r.v0)) << 32) | uint32_t(r.v1);
    }
    // Reads only the low 32 bits of a register, where the routines leave their 32-bit results.
    uint32_t reg(int r) const { return static_cast<uint32_t>(ctx.r[r]); }

    // Values of every width from 1 to 64 bits, so that both division cores are reached.
    uint64_t random_value() {
        // Shifting a 64-bit random number right by 0 to 63 bits spreads the widths. A zero is
        // replaced by 1, so no divisor is ever zero.
        const uint64_t v = rng() >> (rng() % 64);
        return v == 0 ? 1 : v;
    }
    // A fixed seed, so that any failure repeats.
    std::mt19937_64 rng{20261214};
};

TEST_F(Int64Test, UnsignedQuotientAndRemainderMatchNativeArithmetic) {
    for (int i = 0; i < 20000; i++) {
        const uint64_t n = random_value(), d = random_value();
        ASSERT_EQ(call64(func_80043650, n, d), n / d) << n << " / " << d;
        // When the divisor fits in 32 bits, the remainder is left in t1. Otherwise it is left in
        // a0:a1 and v0 is zero, because a divisor of 2^32 or more keeps the quotient within 32
        // bits.
        if ((d >> 32) == 0) {
            ASSERT_EQ(reg(t1), n % d) << "t1 after " << n << " / " << d;
        } else {
            ASSERT_EQ((uint64_t(reg(a0)) << 32) | reg(a1), n % d) << "a0:a1 after " << n << " / " << d;
            ASSERT_EQ(ctx.r[v0], 0u);
        }
        ASSERT_EQ(call64(func_80043670, n, d), n % d) << n << " % " << d;
    }
}

TEST_F(Int64Test, SignedQuotientMatchesNativeArithmetic) {
    for (int i = 0; i < 20000; i++) {
        const int64_t n = static_cast<int64_t>(random_value()) * ((rng() & 1) ? -1 : 1);
        const int64_t d = static_cast<int64_t>(random_value()) * ((rng() & 1) ? -1 : 1);
        // INT64_MIN / -1 overflows in C++, so native arithmetic gives no reference for it; that
        // case is checked in DivisionEdgeCases.
        if (d == -1 && n == INT64_MIN) continue;
        ASSERT_EQ(static_cast<int64_t>(call64(func_800434E0, uint64_t(n), uint64_t(d))), n / d) << n << " / " << d;
    }
}

TEST_F(Int64Test, DivisionEdgeCases) {
    EXPECT_EQ(call64(func_80043670, 10, 3), 1u);
    EXPECT_EQ(call64(func_80043670, 5, 0x100000000ull), 5u);
    EXPECT_EQ(call64(func_80043670, 0x1234, 0x5678), 0x1234u);
    // Signed quotients truncate toward zero: -7 / 2 is -3, not -4.
    EXPECT_EQ(int64_t(call64(func_800434E0, uint64_t(-7), 2)), -3);
    EXPECT_EQ(int64_t(call64(func_800434E0, 7, uint64_t(-2))), -3);
    EXPECT_EQ(int64_t(call64(func_800434E0, uint64_t(-7), uint64_t(-2))), 3);
    // The overflowing case wraps back to INT64_MIN instead of trapping.
    EXPECT_EQ(call64(func_800434E0, uint64_t(INT64_MIN), uint64_t(-1)), uint64_t(INT64_MIN));
    // Wide core: equal operands, dividend below the divisor, divisor with its top bit set.
    EXPECT_EQ(call64(func_80043318, 0x500000000ull, 0x500000000ull), 1u);
    EXPECT_EQ(call64(func_80043318, 0x4FFFFFFFFull, 0x500000000ull), 0u);
    EXPECT_EQ((uint64_t(reg(a0)) << 32) | reg(a1), 0x4FFFFFFFFull);
    // All ones over 0x8000000000000001 gives 1, with remainder 0xFFFFFFFFFFFFFFFF -
    // 0x8000000000000001 = 0x7FFFFFFFFFFFFFFE.
    EXPECT_EQ(call64(func_80043318, ~0ull, 0x8000000000000001ull), 1u);
    EXPECT_EQ((uint64_t(reg(a0)) << 32) | reg(a1), 0x7FFFFFFFFFFFFFFEull);
    // Narrow core: a high word that divides evenly, the largest dividend.
    EXPECT_EQ(call64(func_80043414, 0x0000000600000007ull, 3), 0x0000000200000002ull);
    EXPECT_EQ(reg(t1), 1u);
    // (2^32 - 1)(2^32 + 1) = 2^64 - 1, so the largest dividend divides evenly and t1 is 0.
    EXPECT_EQ(call64(func_80043414, ~0ull, 0xFFFFFFFFull), 0x0000000100000001ull);
    EXPECT_EQ(reg(t1), 0u);
}

TEST_F(Int64Test, DivisionByZeroEndsThroughTheBreakReport) {
    // The unsigned and the signed routine both end the process with exit code 1 and print the
    // break message to stdout.
    TAMSEL_EXPECT_EXIT_STDOUT(call64(func_80043650, 1, 0), ::testing::ExitedWithCode(1), "Encountered break");
    TAMSEL_EXPECT_EXIT_STDOUT(call64(func_800434E0, uint64_t(-1), 0), ::testing::ExitedWithCode(1),
                              "Encountered break");
}

TEST_F(Int64Test, ProductTakesLowWordsFirstAndWraps) {
    for (int i = 0; i < 5000; i++) {
        const uint64_t a = rng(), b = rng();
        // A = a1:a0, B = a3:a2 in this routine.
        const auto r = call(func_800432E4, {uint32_t(a), uint32_t(a >> 32), uint32_t(b), uint32_t(b >> 32)});
        // The high word comes back in v0 and the low word in v1; the product wraps modulo 2^64.
        ASSERT_EQ((uint64_t(uint32_t(r.v0)) << 32) | uint32_t(r.v1), a * b);
    }
}

TEST_F(Int64Test, QuotientAndRemainder32WithItsAdjustment) {
    struct Case {
        int32_t n, d, q, r;
    };
    // Results follow C truncation except for 7 / -2. C gives -3 remainder 1, while the routine
    // gives -2 remainder 3, so 7 = (-2)(-2) + 3 still holds. 6 / -3 divides evenly and is left
    // alone.
    const Case cases[] = {
        {7, 2, 3, 1},
        {-7, 2, -3, -1},
        {7, -2, -2, 3},
        {-7, -2, 3, -1},
        {6, -3, -2, 0},
        {0, 5, 0, 0},
        {INT32_MIN, 1, INT32_MIN, 0},
    };
    for (const Case& c : cases) {
        // a0 is the address where the routine writes the quotient word and then the remainder
        // word; it is also returned in v0.
        const auto r = call(func_80042940, {0x80100000, uint32_t(c.n), uint32_t(c.d)});
        EXPECT_EQ(r.v0_32(), 0x80100000u);
        EXPECT_EQ(MEM_W(0x80100000), c.q) << c.n << " / " << c.d;
        EXPECT_EQ(MEM_W(0x80100004), c.r) << c.n << " / " << c.d;
    }
    // A zero divisor and INT32_MIN / -1 both end the process through the break report.
    TAMSEL_EXPECT_EXIT_STDOUT(call(func_80042940, {0x80100000, 1, 0}), ::testing::ExitedWithCode(1),
                              "Encountered break");
    TAMSEL_EXPECT_EXIT_STDOUT(call(func_80042940, {0x80100000, 0x80000000u, 0xFFFFFFFFu}), ::testing::ExitedWithCode(1),
                              "Encountered break");
}

TEST_F(Int64Test, QuotientAndRemainder64TakesTheDenominatorFromTheStack) {
    struct Case {
        int64_t n, d, q, r;
    };
    // Worked case: -(5 << 40) / -(1 << 33) = 5 * 2^7 = 640 with remainder 0. 7 / -2 gives -2
    // remainder 3, as the 32-bit routine does, while 7 over -3 * 2^32 gives 0 remainder 7.
    const Case cases[] = {
        {7, -2, -2, 3},
        {-7, 2, -3, -1},
        {int64_t(1) << 40, 3, (int64_t(1) << 40) / 3, 1},
        {-(int64_t(5) << 40), -(int64_t(1) << 33), 640, 0},
        {7, int64_t(-3) << 32, 0, 7},
    };
    for (const Case& c : cases) {
        const uint64_t n = uint64_t(c.n), d = uint64_t(c.d);
        const auto r =
            call(func_800429C4, {0x80100000, 0, uint32_t(n >> 32), uint32_t(n), uint32_t(d >> 32), uint32_t(d)});
        EXPECT_EQ(r.v0_32(), 0x80100000u);
        EXPECT_EQ(int64_t(MEM_D(0x80100000)), c.q) << c.n << " / " << c.d;
        EXPECT_EQ(int64_t(MEM_D(0x80100008)), c.r) << c.n << " / " << c.d;
    }
}

class StringCompareTest : public GameMemoryTest {
protected:
    // Both strings are copied with their terminators before the call.
    int32_t compare(uint32_t a, const std::string& sa, uint32_t b, const std::string& sb) {
        vantor::copy_to_game(rdram, a, reinterpret_cast<const uint8_t*>(sa.c_str()), uint32_t(sa.size() + 1));
        vantor::copy_to_game(rdram, b, reinterpret_cast<const uint8_t*>(sb.c_str()), uint32_t(sb.size() + 1));
        return call(func_80043160, {a, b}).v0_s32();
    }
};

TEST_F(StringCompareTest, AlignedWordPathAndUnalignedBytePathAgree) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"", "", 0},
        {"PAK FILE", "PAK FILE", 0},
        {"abcdefgh", "abcdefgi", -1},
        {"abcdefgz", "abcdefga", 1},
        {"abc", "abcd", -1},
        {"abcde", "abc", 1},
        {"abcdefghijklmnop", "abcdefghijklmnop", 0},
    };
    // Both 4-aligned, both at the same odd offset (bytes first, then words), and
    // offsets that differ in their low two bits (bytes only).
    const uint32_t placements[][2] = {{0x80100000, 0x80100100}, {0x80100003, 0x80100103}, {0x80100001, 0x80100102}};
    for (const auto& at : placements) {
        for (const Case& c : cases) {
            const int32_t r = compare(at[0], c.a, at[1], c.b);
            // Only the sign is compared, since the word path and the byte path return differences
            // of different sizes.
            EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b << " at " << std::hex << at[0];
        }
    }
    // Bytes path: the difference of the first differing bytes.
    EXPECT_EQ(compare(0x80100001, "ab", 0x80100102, "aZ"), 'b' - 'Z');
}

TEST_F(StringCompareTest, WordDifferenceIsMaskedAtTheTerminatorAndMayWrap) {
    // The first word of a0's string ends in its third or second byte: only the bytes
    // up to the terminator take part in the difference.
    EXPECT_EQ(compare(0x80100000, "ab", 0x80100100, "abcd"), -0x6300);
    EXPECT_EQ(compare(0x80100000, "a", 0x80100100, "ab"), -0x620000);
    EXPECT_EQ(compare(0x80100000, "", 0x80100100, "x"), -0x78000000);
    // Whole-word difference: its sign is that of the word, not of the first differing byte.
    const int32_t wrapped = compare(0x80100000, "\x90xyz", 0x80100100, "\x10xyz");
    EXPECT_EQ(uint32_t(wrapped), 0x80000000u);
    EXPECT_LT(wrapped, 0);
    // With offsets whose low bits differ, the byte path compares 0x90 and 0x10 as unsigned bytes
    // and returns 0x80.
    EXPECT_EQ(compare(0x80100001, "\x90xyz", 0x80100102, "\x10xyz"), 0x80);
}

} // namespace

} // namespace int64_test
