/*
 * Checks the game's sine and cosine against the host library, their special paths for tiny, NaN,
 * infinite and very large arguments, a fixed-point to float conversion, the matrix builders
 * (rotation with scale and translation, orthographic, perspective, look-at, translation, scale)
 * and the 4x4 product. Every routine runs through call on GameMemoryTest's emulated memory.
 * MathTest writes the constant table before each test, so routines that load constants from memory
 * find them. MatrixTest reads results back from the fixed-point matrix at kFixed, and its
 * neighbour fakes stand in for routines the builders call, such as the square root whose call
 * count the look-at test checks.
 */
#include <game/boot/functions.h>
#include <game/boot/math_constants.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/math_data.h>
#include <test_support/matrix_fakes.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace {

using test_support::CallArgs;
using test_support::GameMemoryTest;

// Gives a float's raw bit pattern so results can be compared exactly, telling -0 from +0 and
// matching one NaN pattern; it also passes float arguments in integer argument slots.
uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

class MathTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        // The constant table must be in memory before any routine runs, so it is written right
        // after the base class prepares memory.
        test_support::math::put_math_constants(rdram);
    }
    // The float argument goes in the second CallArgs slot and the result is read from f0; the
    // other slots stay empty.
    float sine(float x) { return call(func_80035CF0, CallArgs{{}, x, {}, {}, {}}).f0; }
    float cosine(float x) { return call(func_80033D10, CallArgs{{}, x, {}, {}, {}}).f0; }
    // A fixed seed draws the same arguments on every run, so a failure can be reproduced.
    std::mt19937 rng{1214};
};

TEST_F(MathTest, SineAndCosineFollowTheHostWithinSinglePrecision) {
    // Ranges of the direct polynomial, the reduced path, and large arguments.
    const float limits[] = {1.5f, 10.0f, 1000.0f, 1.0e6f, 2.6e8f};
    // Each limit widens the range, and each range gets 4000 draws compared with double-precision
    // host results; 3e-7 is a few single-precision steps for results of magnitude up to 1.
    for (float limit : limits) {
        std::uniform_real_distribution<float> dist(-limit, limit);
        for (int i = 0; i < 4000; i++) {
            const float x = dist(rng);
            ASSERT_NEAR(sine(x), std::sin(static_cast<double>(x)), 3e-7) << x;
            ASSERT_NEAR(cosine(x), std::cos(static_cast<double>(x)), 3e-7) << x;
        }
    }
    // Zero must give exactly zero, not just a near value.
    EXPECT_EQ(sine(0.0f), 0.0f);
}

TEST_F(MathTest, SineIsOddBelowTwoToThe28) {
    // Arguments are 2^e with e in [-20, 27.9), so magnitudes stay below 2^28, where the next test
    // shows the large-argument constant takes over; in this range sine(-x) must equal -sine(x) bit
    // for bit.
    std::uniform_real_distribution<float> exponent(-20.0f, 27.9f);
    for (int i = 0; i < 5000; i++) {
        const float x = std::exp2(exponent(rng));
        ASSERT_EQ(bits(sine(-x)), bits(-sine(x))) << x;
    }
}

TEST_F(MathTest, SpecialPathsReturnTheArgumentOrTheGameConstants) {
    using namespace game::math;
    // Distinct values in the two large-argument constants, so the checks below can tell when a
    // stored constant is returned.
    MEM_F32(kSinLarge) = 0.25f;
    MEM_F32(kCosLarge) = 0.75f;
    // At 2^-13 sine returns its argument unchanged, sign included.
    const float tiny = std::ldexp(1.0f, -13);
    EXPECT_EQ(bits(sine(tiny)), bits(tiny));
    EXPECT_EQ(bits(sine(-tiny)), bits(-tiny));
    // NaN gives the fixed pattern from the test data for both functions; it is compared by bits
    // because NaN never compares equal.
    EXPECT_EQ(bits(sine(NAN)), test_support::math::kNanResultBits);
    EXPECT_EQ(bits(cosine(NAN)), test_support::math::kNanResultBits);
    // From 2^28 in magnitude upward, and for infinity, the stored constants are returned instead
    // of a computed value; the float just below 2^28 still goes through reduction.
    EXPECT_EQ(cosine(std::ldexp(1.0f, 28)), 0.75f);
    EXPECT_EQ(cosine(-INFINITY), 0.75f);
    EXPECT_EQ(sine(-std::ldexp(1.0f, 30)), 0.25f);
    EXPECT_EQ(sine(std::ldexp(1.0f, 28)), 0.25f);
    EXPECT_NE(sine(std::nextafter(std::ldexp(1.0f, 28), 0.0f)), 0.25f); // still reduced
}

TEST_F(MathTest, FixedToFloatScalesAndKeepsTheResult) {
    // 1024 gives 1.0, so the input is scaled by 1/1024; -512 gives -0.5, so the argument is read
    // as signed. Each result is also stored at kLastFixedToFloat.
    EXPECT_EQ(call(func_80000D40, {1024}).f0, 1.0f);
    EXPECT_EQ(MEM_F32(game::math::kLastFixedToFloat), 1.0f);
    EXPECT_EQ(call(func_80000D40, {uint32_t(-512)}).f0, -0.5f);
    EXPECT_EQ(MEM_F32(game::math::kLastFixedToFloat), -0.5f);
}

class MatrixTest : public MathTest {
protected:
    // Destination of every fixed-point matrix the builders write and expect_matrix reads back.
    static constexpr uint32_t kFixed = 0x80100000;
    // Converts the fixed-point matrix at kFixed to floats and compares all 16 elements; the
    // tolerance allows for fixed-point rounding, and a failure names the element by row and column
    // of the row-major index.
    void expect_matrix(const std::array<float, 16>& expected, float tolerance = 2e-5f) {
        const auto got = test_support::read_fixed_matrix(rdram, kFixed);
        for (int i = 0; i < 16; i++) {
            EXPECT_NEAR(got[i], expected[i], tolerance) << "element " << i / 4 << "," << i % 4;
        }
    }
    // Fakes for routines the matrix builders call; the look-at test reads the square-root call
    // count from it.
    test_support::MatrixNeighbourFakes fakes;
};

TEST_F(MatrixTest, RotationScaleTranslation) {
    const double k = 3.14159265358979 / 180.0;
    const double ax = 30 * k, ay = 45 * k, az = -60 * k, s = 2.0;
    const double sx = std::sin(ax), cx = std::cos(ax), sy = std::sin(ay), cy = std::cos(ay);
    const double sz = std::sin(az), cz = std::cos(az);
    // Angles are passed in degrees (30, 45, -60), then a uniform scale of 2, then the translation
    // 5, -6.5, 100.25.
    call(func_80035748,
         {kFixed, bits(30.0f), bits(45.0f), bits(-60.0f), bits(2.0f), bits(5.0f), bits(-6.5f), bits(100.25f)});
    // The rows follow the composed x, y and z rotations times s, with the translation in the last
    // row; the looser 1e-4 covers fixed-point rounding of elements near 2.
    expect_matrix({float(cy * cz * s), float(cy * sz * s), float(-sy * s), 0, float((sx * sy * cz - cx * sz) * s),
                   float((sx * sy * sz + cx * cz) * s), float(sx * cy * s), 0, float((cx * sy * cz + sx * sz) * s),
                   float((cx * sy * sz - sx * cz) * s), float(cx * cy * s), 0, 5.0f, -6.5f, 100.25f, 1.0f},
                  1e-4f);
}

TEST_F(MatrixTest, Orthographic) {
    // left 0, right 320, bottom 240, top 0, near -1, far 1, scale 0.5
    call(func_800350A0,
         {kFixed, bits(0.0f), bits(320.0f), bits(240.0f), bits(0.0f), bits(-1.0f), bits(1.0f), bits(0.5f)});
    // The diagonal holds 2/(right-left), 2/(top-bottom) = 2/-240 and -2/(far-near) = -1. The last
    // row holds -(right+left)/(right-left) = -1, -(top+bottom)/(top-bottom) = 1 and
    // -(far+near)/(far-near) = 0. Every element, the final 1 included, is multiplied by the scale
    // 0.5.
    expect_matrix({2.0f / 320 * 0.5f, 0, 0, 0, 0, 2.0f / -240 * 0.5f, 0, 0, 0, 0, -1.0f * 0.5f, 0, -1.0f * 0.5f,
                   1.0f * 0.5f, 0, 0.5f});
}

TEST_F(MatrixTest, PerspectiveAndItsNormalisation) {
    // The first call is given kNorm + 2, so the halfword at kNorm can show that only the two bytes
    // at the given address are written.
    constexpr uint32_t kNorm = 0x80100100;
    // Field of view 60 degrees, aspect 4/3, near 10, far 1000, scale 1.
    call(func_800353A0, {kFixed, kNorm + 2, bits(60.0f), bits(4.0f / 3.0f), bits(10.0f), bits(1000.0f), bits(1.0f)});
    const double cot = 1.0 / std::tan(30.0 * 3.14159265358979 / 180.0);
    // The x scale is cot/aspect = cot*0.75 and the z terms are (far+near)/(near-far) = 1010/-990
    // and 2*far*near/(near-far) = 20000/-990, with -1 in the w column.
    expect_matrix(
        {float(cot * 0.75), 0, 0, 0, 0, float(cot), 0, 0, 0, 0, 1010.0f / -990.0f, -1.0f, 0, 0, 20000.0f / -990.0f, 0},
        1e-4f);
    // The halfword is 131072/(near+far) truncated: 131072/1010 = 129.77 is stored as 129.
    EXPECT_EQ(MEM_HU(kNorm + 2), uint16_t(131072.0 / 1010.0));
    EXPECT_EQ(MEM_HU(kNorm), 0u); // only the halfword is written

    struct Case {
        float z_near, z_far;
        double numerator;
        uint16_t expected;
    };
    // A sum of 2 gives 65536, which does not fit a halfword and is held at 0xFFFF, as is a smaller
    // sum. A sum of 200000 truncates to 0 and is raised to 1. 1e10/3 exceeds 2^31, and the
    // expected value keeps its low 16 bits after a 32-bit conversion. A sum just above 2 gives
    // 65504.02, stored as 65504.
    const Case cases[] = {
        {0.5f, 1.5f, 131072.0, 0xFFFF},                         // at the threshold
        {0.1f, 1.0f, 131072.0, 0xFFFF},                         // below it
        {100000.0f, 100000.0f, 131072.0, 1},                    // 0 becomes 1
        {1.0f, 2.0f, 1.0e10, uint16_t(uint32_t(1.0e10 / 3.0))}, // 2^31 and more
        {1.0f, 1.0f + 1.0f / 1024, 131072.0, uint16_t(uint32_t(131072.0 / (2.0 + 1.0 / 1024)))},
    };
    for (const Case& c : cases) {
        // Overwrites the double that the routine divides by near+far, so each case chooses its own
        // numerator.
        vantor::mem_write_f64(rdram, game::math::kPerspectiveNumerator, c.numerator);
        call(func_800353A0, {kFixed, kNorm, bits(60.0f), bits(1.0f), bits(c.z_near), bits(c.z_far), bits(1.0f)});
        EXPECT_EQ(MEM_HU(kNorm), c.expected) << c.z_near << " " << c.z_far;
    }
    // With a null halfword pointer nothing is written, so the sentinel at kNorm must survive.
    MEM_HU(kNorm) = 0x1234;
    call(func_800353A0, {kFixed, 0, bits(60.0f), bits(1.0f), bits(1.0f), bits(1.0f), bits(1.0f)});
    EXPECT_EQ(MEM_HU(kNorm), 0x1234u);
}

TEST_F(MatrixTest, LookAt) {
    // Eye at (0,0,10) looking at the origin with up (0,1,0) gives the identity rotation and a
    // translation of -10 along z.
    call(func_800341E0, {kFixed, bits(0.0f), bits(0.0f), bits(10.0f), bits(0.0f), bits(0.0f), bits(0.0f), bits(0.0f),
                         bits(1.0f), bits(0.0f)});
    expect_matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1});

    // A general view: rows of the rotation part are orthonormal, translation = -(eye . axis).
    const float eye[3] = {3, 4, -5}, target[3] = {-2, 1, 7};
    call(func_800341E0, {kFixed, bits(eye[0]), bits(eye[1]), bits(eye[2]), bits(target[0]), bits(target[1]),
                         bits(target[2]), bits(0.0f), bits(1.0f), bits(0.0f)});
    const auto m = test_support::read_fixed_matrix(rdram, kFixed);
    double l[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const double len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(m[i * 4 + 2], -l[i] / len, 1e-4) << i; // column 2 is -L normalised
    }
    // For each axis column of the rotation part, checks unit length, checks that the last row
    // holds minus the dot product of the eye with that axis, and checks that the w element of that
    // row is 0.
    for (int c = 0; c < 3; c++) {
        double norm = 0, dot = 0;
        for (int i = 0; i < 3; i++) {
            norm += m[i * 4 + c] * m[i * 4 + c];
            dot += eye[i] * m[i * 4 + c];
        }
        EXPECT_NEAR(norm, 1.0, 1e-3) << c;
        EXPECT_NEAR(m[12 + c], -dot, 1e-3) << c;
        EXPECT_EQ(m[c * 4 + 3], 0.0f);
    }
    EXPECT_EQ(m[15], 1.0f);
    // Counts the square roots over both builds in this test.
    EXPECT_EQ(fakes.square_root.calls(), 6);
}

TEST_F(MatrixTest, LookAtWithReflectionPassesItsArgumentsOnAndConverts) {
    const uint32_t args[9] = {bits(1), bits(2), bits(3), bits(4), bits(5), bits(6), bits(7), bits(8), bits(9)};
    // Fakes the builder at 0x80034570 to check how the wrapper forwards its nine floats: the
    // pointer 0x80100200 in a1, the first two floats in a2 and a3, the other seven on the stack
    // from sp+0x10, and a float matrix buffer in a0 placed above them.
    test_support::FakeFunction builder(0x80034570, [&](uint8_t* rd, MipsContext* c) {
        const uint32_t sp = static_cast<uint32_t>(c->r[mips_reg::sp]);
        EXPECT_EQ(static_cast<uint32_t>(c->r[mips_reg::a1]), 0x80100200u);
        EXPECT_EQ(static_cast<uint32_t>(c->r[mips_reg::a2]), args[0]);
        EXPECT_EQ(static_cast<uint32_t>(c->r[mips_reg::a3]), args[1]);
        for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(vantor::mem_wu(rd, sp + 0x10 + 4 * i), args[2 + i]) << i;
        const uint32_t m = static_cast<uint32_t>(c->r[mips_reg::a0]);
        EXPECT_GE(m, sp + 0x2C); // above the outgoing arguments
        // A known float matrix in the wrapper's buffer shows whether it is converted into the
        // fixed-point matrix at kFixed.
        test_support::write_float_matrix(rd, m, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    });
    call(func_80034AE8,
         {kFixed, 0x80100200, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8]});
    EXPECT_EQ(builder.calls(), 1);
    expect_matrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
}

TEST_F(MatrixTest, TranslationAndScaling) {
    // Translation puts (1.5, -2, 300) in the last row of an identity; scaling puts (0.5, -3, 7.25)
    // on the diagonal.
    call(func_80035EE4, {kFixed, bits(1.5f), bits(-2.0f), bits(300.0f)});
    expect_matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5f, -2.0f, 300.0f, 1});
    call(func_80035C70, {kFixed, bits(0.5f), bits(-3.0f), bits(7.25f)});
    expect_matrix({0.5f, 0, 0, 0, 0, -3.0f, 0, 0, 0, 0, 7.25f, 0, 0, 0, 0, 1});
}

TEST_F(MatrixTest, ProductInTheWrittenOrderAlsoInPlace) {
    std::uniform_real_distribution<float> dist(-10.0f, 10.0f);
    std::array<float, 16> a, b;
    for (auto& v : a) v = dist(rng);
    for (auto& v : b) v = dist(rng);
    std::array<float, 16> expected;
    // The reference product a×b is row-major and summed in float in k order, and the exact
    // EXPECT_EQ comparisons below rely on that.
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float t = 0.0f;
            for (int k = 0; k < 4; k++) t = t + a[i * 4 + k] * b[k * 4 + j];
            expected[i * 4 + j] = t;
        }
    }
    const uint32_t ma = 0x80100000, mb = 0x80100040, out = 0x80100080;
    test_support::write_float_matrix(rdram, ma, a);
    test_support::write_float_matrix(rdram, mb, b);
    call(func_80034B60, {ma, mb, out});
    EXPECT_EQ(test_support::read_float_matrix(rdram, out), expected);
    // The output is aliased first to a and then, after a is restored, to b; both must still give
    // the full product, as if all inputs were read before any output is written.
    call(func_80034B60, {ma, mb, ma});
    EXPECT_EQ(test_support::read_float_matrix(rdram, ma), expected);
    test_support::write_float_matrix(rdram, ma, a);
    call(func_80034B60, {ma, mb, mb});
    EXPECT_EQ(test_support::read_float_matrix(rdram, mb), expected);
}

} // namespace
