/*
 * Drives the game's double-precision library routines through the emulated CPU and checks their
 * results bit for bit or against host math. The fixture loads the library data into game memory
 * before each test. The helpers pass a 64-bit integer in a0:a1 with the high word first, or a
 * double in f12, and read the result from v0:v1 or f0. Several tests write their own constants
 * into the data addresses a routine reads, so the expected values follow from those constants. The
 * error word is cleared before each call whose report is checked.
 */
#include <game/lib/functions.h>

#include <test_support/game_memory.h>
#include <test_support/library_data.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace double_math_test {

namespace {

using test_support::GameMemoryTest;
using namespace mips_reg;

class DoubleMathTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        // Done before every test so that the routines find their constant tables and the error
        // word at the addresses the tests read.
        test_support::library::put_library_data(rdram);
    }
    // The high word goes in a0 and the low word in a1; the converted double comes back in f0.
    double to_double(uint64_t value) { return call(func_800437D0, {uint32_t(value >> 32), uint32_t(value)}).d0; }
    uint64_t to_int(double value) {
        test_support::CallArgs args;
        args.d12 = value;
        const auto r = call(func_800436B0, args);
        // The routine returns the high word in v0 and the low word in v1; each is cut to 32 bits
        // before they are joined.
        return (uint64_t(uint32_t(r.v0)) << 32) | uint32_t(r.v1);
    }
    double atan(double value) {
        test_support::CallArgs args;
        args.d12 = value;
        return call(func_80042CB8, args).d0;
    }
};

TEST_F(DoubleMathTest, IntegerToDoubleTruncatesBeyondFiftyThreeBits) {
    // Worked case: 0x123456789ABCDEF has 57 significant bits, so its four lowest bits are dropped,
    // giving 0x123456789ABCDE0. Likewise 2^53 + 1 loses its last bit, and 2^63 - 1 becomes 2^63 -
    // 1024; negative inputs lose magnitude the same way.
    const struct {
        uint64_t in;
        double out;
    } cases[] = {
        {0, 0.0},
        {1, 1.0},
        {uint64_t(-5), -5.0},
        {(uint64_t(1) << 53) + 1, 9007199254740992.0},
        {uint64_t(1) << 63, -9223372036854775808.0},
        // 2^63 - 1 would round up to 2^63; the game drops the low bits instead.
        {0x7FFFFFFFFFFFFFFFull, 9223372036854774784.0},
        {uint64_t(-0x7FFFFFFFFFFFFFFF), -9223372036854774784.0},
        {0x123456789ABCDEFull, static_cast<double>(0x123456789ABCDE0ull)},
    };
    for (const auto& c : cases) {
        const double got = to_double(c.in);
        // Compared as bits, so a wrong zero sign or a one-ulp difference fails.
        EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(c.out)) << std::hex << c.in;
    }
}

TEST_F(DoubleMathTest, DoubleToIntegerTruncatesTowardZeroAndWrapsAboveTwoToThe63) {
    const double inf = std::numeric_limits<double>::infinity();
    // Results truncate toward zero, so -1.5 gives -1. Magnitudes of 2^63 and above wrap modulo
    // 2^64: 1.5 * 2^63 gives 0xC000000000000000 and its negation gives 0x4000000000000000, while
    // 2^64, -infinity and NaN all give 0x8000000000000000.
    const struct {
        double in;
        uint64_t out;
    } cases[] = {
        {0.99, 0},
        {-0.99, 0},
        {-1.5, uint64_t(-1)},
        {123456789.9, 123456789},
        {-9007199254740993.0, uint64_t(-9007199254740992)},
        {std::ldexp(1.0, 64), 0x8000000000000000ull},
        {-inf, 0x8000000000000000ull},
        {std::nan(""), 0x8000000000000000ull},
        {std::ldexp(1.0, 63), 0x8000000000000000ull},
        {std::ldexp(1.5, 63), 0xC000000000000000ull},
        {-std::ldexp(1.5, 63), 0x4000000000000000ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_int(c.in), c.out) << c.in;
    }
}

TEST_F(DoubleMathTest, ErrorReportSetsTheErrorWordByKindAndReturnsTheGivenValue) {
    for (int32_t kind : {0, 1, 2, 3, 4, 5}) {
        MEM_W(test_support::library::kMathErrorWord) = 0;
        test_support::CallArgs args;
        // Arguments: kind in a0 and a word in a1, then three doubles split over the remaining six
        // words, high word first. The routine hands back the third double in f0.
        const uint64_t first = std::bit_cast<uint64_t>(-2.0), second = std::bit_cast<uint64_t>(7.0);
        const uint64_t back = std::bit_cast<uint64_t>(42.5);
        args.ints = {uint32_t(kind),         0x80001000,       uint32_t(first >> 32), uint32_t(first),
                     uint32_t(second >> 32), uint32_t(second), uint32_t(back >> 32),  uint32_t(back)};
        const auto r = call(func_80043270, args);
        // Kinds 3 and 4 give 34 and the other kinds tested give 33; the same value is returned and
        // stored in the error word.
        const int32_t expected = (kind == 3 || kind == 4) ? 34 : 33;
        EXPECT_EQ(r.v0_s32(), expected) << kind;
        EXPECT_EQ(MEM_W(test_support::library::kMathErrorWord), expected) << kind;
        EXPECT_EQ(r.d0, 42.5) << kind;
    }
}

TEST_F(DoubleMathTest, SquareRootFromItsSeedsAndTwoNewtonSteps) {
    // The routine reads its two seeds from these addresses. Overwriting them lets the loop below
    // rebuild the result exactly from the same seeds.
    constexpr double kOdd = 0.59, kEven = 0.83;
    vantor::mem_write_f64(rdram, 0x800AAAB8, kOdd);
    vantor::mem_write_f64(rdram, 0x800AAAC0, kEven);
    auto root = [&](double x) {
        test_support::CallArgs args;
        args.d12 = x;
        return call(func_80042F40, args).d0;
    };
    MEM_W(test_support::library::kMathErrorWord) = 0;
    // A negative argument returns 0.0 and sets the error word to 33; zero and a denormal also
    // return 0.0.
    EXPECT_EQ(root(-4.0), 0.0);
    EXPECT_EQ(MEM_W(test_support::library::kMathErrorWord), 33);
    EXPECT_EQ(root(0.0), 0.0);
    EXPECT_EQ(root(4.9e-324), 0.0) << "a denormal has a zero exponent field";
    // x = m 2^e, m in [1, 2): an odd e doubles m and takes the odd seed.
    for (const double x : {0.25, 1.0, 2.0, 3.0, 10.0, 12345.678, 1e-300, 3e300}) {
        int e = 0;
        // frexp gives a fraction in [0.5, 1); doubling it and lowering e by one puts m in [1, 2).
        double m = std::frexp(x, &e) * 2.0;
        e -= 1;
        // Worked case x = 2.0: m = 1 and e = 1 is odd, so m becomes 2 and r = 2 * 0.59 = 1.18. The
        // two steps give about 1.4375 and then 1.4142, and e >> 1 = 0 leaves the result unscaled.
        double r = (e & 1) ? (m *= 2.0) * kOdd : m * kEven;
        r = (m / r + r) / 2.0;
        r = (m / r + r) / 2.0;
        // e >> 1 rounds toward minus infinity. For x = 0.25, e = -2 is even, m = 1, and the result
        // is scaled by 2^-1.
        EXPECT_EQ(root(x), std::ldexp(r, e >> 1)) << x;
        // With these seeds, the result must also stay within 0.1% of the host root.
        EXPECT_NEAR(root(x), std::sqrt(x), 1e-3 * std::sqrt(x)) << x;
    }
}

TEST_F(DoubleMathTest, ExponentSplitClassifiesAndScalesIntoOneToTwo) {
    // value holds the double that the routine reads and rescales in place; out receives the
    // halfword exponent.
    const uint32_t value = 0x80200000, out = 0x80200010;
    // kind is 0 for zero or subnormal, 1 for infinity, 2 for NaN and -1 for a normal number. Only
    // normal numbers are rescaled into [1, 2), and their stored exponent is one more than that
    // power of two: 3.0 = 1.5 * 2^1 stores 2, and 0.75 = 1.5 * 2^-1 stores 0.
    const struct {
        uint64_t in;
        int32_t kind;
        int16_t exponent;
        uint64_t after;
    } cases[] = {
        {std::bit_cast<uint64_t>(0.0), 0, 0, std::bit_cast<uint64_t>(0.0)},
        {0x000F000000000001ull, 0, 0, 0x000F000000000001ull}, // subnormal, unchanged
        {std::bit_cast<uint64_t>(-std::numeric_limits<double>::infinity()), 1, 0, 0xFFF0000000000000ull},
        {0x7FF0000000000001ull, 2, 0, 0x7FF0000000000001ull}, // only the lowest mantissa bit
        {0x7FF8000000000000ull, 2, 0, 0x7FF8000000000000ull},
        {std::bit_cast<uint64_t>(3.0), -1, 2, std::bit_cast<uint64_t>(1.5)},
        {std::bit_cast<uint64_t>(-6.0), -1, 3, std::bit_cast<uint64_t>(-1.5)},
        {std::bit_cast<uint64_t>(0.75), -1, 0, std::bit_cast<uint64_t>(1.5)},
    };
    for (const auto& c : cases) {
        MEM_D_WRITE(value, c.in);
        // A sentinel value, so the zero exponent expected for non-normal inputs proves that the
        // routine wrote the halfword.
        MEM_H(out) = 0x5555;
        // The exponent pointer goes in a0 and the value pointer in a1.
        const auto r = call(func_800421C0, {out, value});
        EXPECT_EQ(r.v0_s32(), c.kind) << std::hex << c.in;
        EXPECT_EQ(MEM_H(out), c.exponent) << std::hex << c.in;
        EXPECT_EQ(MEM_D(value), c.after) << std::hex << c.in;
    }
}

TEST_F(DoubleMathTest, ArctangentMatchesTheHostAndIsExactlyOdd) {
    // A fixed seed keeps the 2000 samples the same on every run; x is spread on a log scale from
    // 10^-12 to 10^12.
    std::mt19937_64 rng(39);
    std::uniform_real_distribution<double> exponent(-12.0, 12.0);
    for (int i = 0; i < 2000; i++) {
        const double x = std::pow(10.0, exponent(rng));
        const double got = atan(x);
        ASSERT_NEAR(got, std::atan(x), 1e-12) << x;
        // Negating the argument must negate the result exactly, bit for bit.
        ASSERT_EQ(std::bit_cast<uint64_t>(atan(-x)), std::bit_cast<uint64_t>(-got)) << x;
    }
    for (double x : {1.0, 0.5, 2.0, 1e300}) {
        EXPECT_NEAR(atan(x), std::atan(x), 1e-12) << x;
    }
}

TEST_F(DoubleMathTest, ArctangentReturnsSmallArgumentsUnchanged) {
    const double small = test_support::library::kAtanSmallValue;
    for (double x : {0.0, -0.0, small, -small, 1e-300}) {
        // Compared as bits so that the sign of -0.0 is tested, since -0.0 == 0.0 as doubles.
        EXPECT_EQ(std::bit_cast<uint64_t>(atan(x)), std::bit_cast<uint64_t>(x)) << x;
    }
}

TEST_F(DoubleMathTest, ArctangentOfTwoArgumentsTakesTheQuadrantConstantsOfTheGameData) {
    // Distinct values, so that each rule shows which constant it took.
    const uint32_t below_axis = 0x800AAA80, above_axis = 0x800AAA88, on_axis = 0x800AAA90;
    const uint32_t pi_below = 0x800AAA98, pi_above = 0x800AAAA0;
    vantor::mem_write_f64(rdram, below_axis, -1.25);
    vantor::mem_write_f64(rdram, above_axis, 1.75);
    vantor::mem_write_f64(rdram, on_axis, 3.5);
    vantor::mem_write_f64(rdram, pi_below, 3.0);
    vantor::mem_write_f64(rdram, pi_above, 4.0);
    // y goes in f12 and x in f14.
    auto atan2 = [this](double y, double x) {
        test_support::CallArgs args;
        args.d12 = y;
        args.d14 = x;
        return call(func_80042DD0, args).d0;
    };
    struct Case {
        double y, x, expected;
    };
    // Worked cases: y = 1, x = -2 gives atan(-0.5) + 4.0 through pi_above; y = -1, x = -2 gives
    // atan(0.5) - 3.0 through pi_below; y = 0 with x > 0 gives plain 0.0.
    const Case cases[] = {
        {1.0, 2.0, std::atan(0.5)},        {-1.0, 2.0, std::atan(-0.5)},      {1.0, -2.0, std::atan(-0.5) + 4.0},
        {-1.0, -2.0, std::atan(0.5) - 3.0}, {0.0, -2.0, 3.5},                  {-0.0, -2.0, 3.5},
        {5.0, 0.0, 1.75},                  {-5.0, 0.0, -1.25},                {0.0, 3.0, 0.0},
    };
    for (const Case& c : cases) {
        MEM_W(test_support::library::kMathErrorWord) = 0;
        EXPECT_NEAR(atan2(c.y, c.x), c.expected, 1e-12) << c.y << " " << c.x;
        // None of these cases may report an error.
        EXPECT_EQ(MEM_W(test_support::library::kMathErrorWord), 0) << c.y << " " << c.x;
    }
    // Both zero: the domain error is reported with the routine's name and both arguments,
    // and the result is 0.0. The report leaves its record's address in a0.
    MEM_W(test_support::library::kMathErrorWord) = 0;
    EXPECT_EQ(std::bit_cast<uint64_t>(atan2(0.0, -0.0)), std::bit_cast<uint64_t>(0.0));
    EXPECT_EQ(MEM_W(test_support::library::kMathErrorWord), 33);
    // The record holds the word 1, then 0x800AAA78 at +4, then y at +8 and x at +0x10, so the
    // argument order is kept.
    const uint32_t record = game::reg32(&ctx, a0);
    EXPECT_EQ(MEM_W(record), 1);
    EXPECT_EQ(MEM_WU(record + 4), 0x800AAA78u);
    EXPECT_EQ(MEM_D(record + 8), std::bit_cast<uint64_t>(0.0));
    EXPECT_EQ(MEM_D(record + 0x10), std::bit_cast<uint64_t>(-0.0));
}

} // namespace

} // namespace double_math_test
