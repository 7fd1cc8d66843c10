/*
 * Checks the game's float and fixed-point matrix builders and vector helpers by calling them on
 * matrices in game memory and comparing with values worked out on the host. For every test, the
 * fixture registers the library functions, loads the library data and replaces the sine and cosine
 * routines with host fakes. Tests that need neighbouring routines install MatrixNeighbourFakes for
 * their own scope. Float arguments are passed as bit patterns through bits(), and output areas are
 * first filled with 0xA5 so that any element a routine skips shows up.
 */
#include <game/lib/functions.h>

#include <test_support/game_memory.h>
#include <test_support/library_data.h>
#include <test_support/matrix_fakes.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace matrix_test {

namespace {

using test_support::GameMemoryTest;
using namespace mips_reg;

// Scratch areas in game memory, 0x100 bytes apart, for matrices, the look-at record and points.
constexpr uint32_t kMatrix = 0x80200000;
constexpr uint32_t kOther = 0x80200100;
constexpr uint32_t kRecord = 0x80200200;
constexpr uint32_t kPoint = 0x80200300;

uint32_t bits(float f) {
    // The call helper takes integer words, so a float argument is passed as its bit pattern.
    return std::bit_cast<uint32_t>(f);
}

class FloatMatrixTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::lib::register_functions();
        test_support::library::put_library_data(rdram);
    }
    void dirty(uint32_t addr) {
        // 64 bytes covers a 4x4 matrix of floats.
        for (uint32_t i = 0; i < 64; i++) MEM_B(addr + i) = static_cast<int8_t>(0xA5);
    }
    std::array<float, 16> matrix(uint32_t addr = kMatrix) { return test_support::read_float_matrix(rdram, addr); }
    // Stands in for the routine at this address: it reads its argument from f12 and writes the
    // result to f0 as single floats.
    test_support::FakeFunction sine{0x80035CF0, [](uint8_t*, MipsContext* c) { c->f[0].fl = std::sin(c->f[12].fl); }};
    test_support::FakeFunction cosine{0x80033D10, [](uint8_t*, MipsContext* c) { c->f[0].fl = std::cos(c->f[12].fl); }};
};

TEST_F(FloatMatrixTest, IdentityAgreesWithTheNeighbourFakeAndScaleSetsTheDiagonal) {
    dirty(kMatrix);
    dirty(kOther);
    call(func_80034E30, {kMatrix});
    {
        // Scoped so that the neighbour fakes exist only for this call.
        test_support::MatrixNeighbourFakes fakes;
        call(get_function(test_support::kIdentityMatrixAddr), {kOther});
        EXPECT_EQ(fakes.identity.calls(), 1);
    }
    EXPECT_EQ(matrix(kMatrix), matrix(kOther));
    EXPECT_EQ(matrix(), (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

    dirty(kMatrix);
    // Arguments: matrix, then the x, y and z scales. The zero z scale shows that the diagonal is
    // taken as given, with 1 in the last element and every off-diagonal element cleared.
    call(func_80035C10, {kMatrix, bits(2.5f), bits(-1.0f), bits(0.0f)});
    EXPECT_EQ(matrix(), (std::array<float, 16>{2.5f, 0, 0, 0, 0, -1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(FloatMatrixTest, FixedIdentityIsTheFloatIdentityConverted) {
    test_support::MatrixNeighbourFakes fakes;
    dirty(kMatrix);
    dirty(kOther);
    call(func_80034E80, {kMatrix});
    test_support::write_float_matrix(rdram, kPoint + 0x100, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // The float identity converted by the neighbour routine is the reference for the fixed-point
    // one.
    call(get_function(test_support::kFloatToFixedAddr), {kPoint + 0x100, kOther});
    for (uint32_t i = 0; i < 64; i += 4) EXPECT_EQ(MEM_WU(kMatrix + i), MEM_WU(kOther + i)) << i;
    // The first word holds the halves 1 and 0, and the word at +8 holds 0 and 1.
    EXPECT_EQ(MEM_WU(kMatrix), 0x00010000u);
    EXPECT_EQ(MEM_WU(kMatrix + 8), 0x00000001u);
}

TEST_F(FloatMatrixTest, OrthographicProjectionScaledAndWithEqualBounds) {
    // Worked case with left -2, right 6, bottom 0, top 4, near 1, far 9: 2/(r-l) = 0.25, 2/(t-b) =
    // 0.5, -2/(f-n) = -0.25, -(r+l)/(r-l) = -0.5, -(t+b)/(t-b) = -1 and -(f+n)/(f-n) = -1.25.
    // Every element, including the final 1, is multiplied by the scale.
    const uint32_t stack_words[4] = {bits(4.0f), bits(1.0f), bits(9.0f), bits(2.0f)}; // top, near, far, scale
    call(func_80034F70, {kMatrix, bits(-2.0f), bits(6.0f), bits(0.0f), stack_words[0], stack_words[1], stack_words[2],
                         stack_words[3]});
    const float s = 2.0f;
    EXPECT_EQ(matrix(), (std::array<float, 16>{s * 0.25f, 0, 0, 0, 0, s * 0.5f, 0, 0, 0, 0, s * -0.25f, 0, s * -0.5f,
                                               s * -1.0f, s * -1.25f, s}));

    // Equal left and right, bottom and top, near and far divide by zero, so the affected elements
    // become infinities with the signs checked below.
    call(func_80034F70, {kMatrix, bits(3.0f), bits(3.0f), bits(1.0f), bits(1.0f), bits(5.0f), bits(5.0f), bits(1.0f)});
    const auto m = matrix();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(m[0], inf);
    EXPECT_EQ(m[5], inf);
    EXPECT_EQ(m[10], -inf);
    EXPECT_EQ(m[12], -inf);
    EXPECT_EQ(m[13], -inf);
    EXPECT_EQ(m[14], -inf);
}

TEST_F(FloatMatrixTest, NormaliseInPlaceAndTheZeroVectorBecomesNotANumber) {
    int library_roots = 0;
    // Counts calls to the library root at this address, to show which inputs reach it.
    test_support::FakeFunction root(0x80033D00, [&](uint8_t*, MipsContext* c) {
        library_roots++;
        c->f[0].fl = std::sqrt(c->f[12].fl);
    });
    auto normalise = [&](float x, float y, float z) {
        // The components sit at addresses out of order, so each is read and written only through
        // its own pointer.
        MEM_F32(kPoint) = x;
        MEM_F32(kPoint + 8) = y;
        MEM_F32(kPoint + 4) = z;
        call(func_8003F990, {kPoint, kPoint + 8, kPoint + 4});
        return std::array<float, 3>{MEM_F32(kPoint), MEM_F32(kPoint + 8), MEM_F32(kPoint + 4)};
    };
    EXPECT_EQ(normalise(3, 0, -4), (std::array<float, 3>{0.6f, 0.0f, -0.8f}));
    // A sum of squares that is a non-negative number is rooted without the library routine.
    EXPECT_EQ(library_roots, 0);
    // The zero vector gives 0/0 in every component.
    for (float v : normalise(0, 0, 0)) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(library_roots, 0);
    for (float v : normalise(std::nanf(""), 1, 1)) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(library_roots, 1); // a sum that is not a non-negative number takes the library root
}

TEST_F(FloatMatrixTest, RotationNormalisesTheAxisAndConvertsToFixedPoint) {
    test_support::MatrixNeighbourFakes fakes;
    // Arguments: matrix, angle in degrees, then the axis. The axis (0, 0, 2) shows that it is
    // normalised before use. The result is fixed point, read back as floats and compared within
    // 1e-4.
    call(func_80035A8C, {kMatrix, bits(90.0f), bits(0.0f), bits(0.0f), bits(2.0f)});
    const auto m = test_support::read_fixed_matrix(rdram, kMatrix);
    const std::array<float, 16> expected{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], expected[i], 1e-4) << i;

    // 120 degrees about (1, 1, 1) cycles the axes: x to y, y to z, z to x.
    call(func_80035A8C, {kMatrix, bits(120.0f), bits(1.0f), bits(1.0f), bits(1.0f)});
    const auto r = test_support::read_fixed_matrix(rdram, kMatrix);
    const std::array<float, 16> cycle{0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; i++) EXPECT_NEAR(r[i], cycle[i], 1e-4) << i;
}

TEST_F(FloatMatrixTest, LookAtBuildsTheViewAndTheDirectionBytes) {
    // With the eye on z looking at the origin and up along y, the view is the identity translated
    // by -5 on z. From z = -5 the x and z axes flip, and the first direction byte changes from 127
    // to -128.
    const struct {
        float eye_z;
        int8_t right_x;
        std::array<float, 16> m;
    } cases[] = {
        {5.0f, 127, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1}},
        {-5.0f, -128, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -5, 1}},
    };
    for (const auto& c : cases) {
        // 0xAA marks the bytes the routine must leave untouched; bytes 11 to 15 and 27 to 31 keep
        // it.
        for (uint32_t i = 0; i < 32; i++) MEM_B(kRecord + i) = static_cast<int8_t>(0xAA);
        dirty(kMatrix);
        // Arguments: matrix, record, eye x, y, z, target x, y, z, and up x, y, z.
        call(func_80034570, {kMatrix, kRecord, bits(0.0f), bits(0.0f), bits(c.eye_z), bits(0.0f), bits(0.0f),
                             bits(0.0f), bits(0.0f), bits(1.0f), bits(0.0f)});
        EXPECT_EQ(matrix(), c.m) << c.eye_z;
        const uint8_t expected[32] = {0,    0,    0,    0,    0,    0,    0,    0,   uint8_t(c.right_x),
                                      0,    0,    0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0,   128,
                                      0,    0,    0,    128,  0,    0,    0,    127, 0,
                                      0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(MEM_BU(kRecord + i), expected[i]) << c.eye_z << " byte " << i;
    }
}

TEST_F(FloatMatrixTest, TransformWritesEachResultBeforeComputingTheNextSoOutputsMayAliasInputs) {
    std::mt19937 rng(104);
    std::uniform_real_distribution<float> dist(-10.0f, 10.0f);
    std::array<float, 16> m;
    for (auto& v : m) v = dist(rng);
    test_support::write_float_matrix(rdram, kMatrix, m);
    const float x = 1.5f, y = -2.0f, z = 3.25f;
    MEM_F32(kPoint) = x;
    MEM_F32(kPoint + 4) = y;
    MEM_F32(kPoint + 8) = z;
    // The output pointers point at the storage that holds the input point.
    call(func_80034C3C, {kMatrix, bits(x), bits(y), bits(z), kPoint, kPoint + 4, kPoint + 8});
    for (int c = 0; c < 3; c++) {
        // The additions are in the same order as in the routine, so the float results can be
        // compared exactly.
        const float expected = ((y * m[4 + c] + x * m[c]) + z * m[8 + c]) + m[12 + c];
        EXPECT_EQ(MEM_F32(kPoint + 4 * uint32_t(c)), expected) << c;
    }
}

} // namespace

} // namespace matrix_test
