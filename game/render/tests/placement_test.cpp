/*
 * These tests drive game functions that convert matrices between float and a split 16.16
 * fixed-point layout, build translation and placement matrices, emit an object's drawing matrix
 * into the display list, damp velocity by facing, and turn vectors into table angles.
 * PlacementTest links an object record to shape, instance and animation blocks and installs float
 * sine and cosine fakes, so results can be checked against a double-precision formula and counted
 * calls show whether a matrix was rebuilt. AngleTest fills the arctangent table with distinct
 * values, so each result shows which entry and sign the octant chose.
 */
#include <game/render/functions.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/display_list_reader.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/matrix_fakes.h>
#include <vantor/display_list_patches.h>

namespace placement_test {

namespace {

using namespace game::render;
using test_support::FakeFunction;
using Words = std::vector<uint32_t>;

// The display list starts here; written() reads the words from this address up to the cursor.
constexpr uint32_t kList = 0x80200000;
constexpr uint32_t kObject = 0x80210000, kShape = 0x80210200, kInstance = 0x80210400, kAnim = 0x80210600;
constexpr uint32_t kMatrixA = 0x80220000, kMatrixB = 0x80221000;
constexpr double kPi = 3.14159265358979323846;

// Float arguments go to call() as their raw bit patterns.
uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

class PlacementTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        vantor::reset_display_list_patches();
        game::world::register_functions();
        MEM_WU(kListCursor) = kList;
        // Callers pass angles in degrees; the tests convert to radians with the same factor when
        // building the expected matrix.
        MEM_F32(kDegreesToRadians) = static_cast<float>(kPi / 180.0);
        MEM_WU(kObject + 0x14) = kShape;
        MEM_WU(kObject + 0x2C) = kInstance;
        MEM_WU(kObject + 0x10) = kAnim;
        for (uint32_t i = 0; i < 3; i++) {
            // Each scale is 2048 for 1.0: the angles test sets 4096 and expects a scale of 2.
            MEM_H(kInstance + 0xA2 + 2 * i) = 2048;
        }
        MEM_WU(kInstance + 0x90) = 0x12345678;
    }
    // Each call returns only the words written since the previous call, because mark_ advances to
    // the cursor.
    Words written() {
        Words out;
        for (uint32_t a = mark_; a < MEM_WU(kListCursor); a += 4) {
            out.push_back(MEM_WU(a));
        }
        mark_ = MEM_WU(kListCursor);
        return out;
    }
    // The fixed-point matrix at `addr` as 32-bit values.
    std::array<int32_t, 16> fixed(uint32_t addr) {
        std::array<int32_t, 16> out{};
        for (uint32_t i = 0; i < 16; i++) {
            // Integer halves fill the first 32 bytes and fractions the next 32, so 1.5 stored as
            // 0x0001 and 0x8000 reads back as 0x18000.
            out[i] = static_cast<int32_t>((uint32_t(uint16_t(MEM_H(addr + 2 * i))) << 16) |
                                          uint16_t(MEM_H(addr + 32 + 2 * i)));
        }
        return out;
    }
    // Row-major placement in double: rotate about x by r, then y by p, then z by h, scaled first.
    static std::array<double, 16> placement(double r, double p, double h, const double s[3], const double t[3]) {
        const double sr = std::sin(r), cr = std::cos(r), sp = std::sin(p), cp = std::cos(p);
        const double sh = std::sin(h), ch = std::cos(h);
        // The translation sits in the last row, so a point multiplies as a row vector on the left.
        return {cp * ch * s[0],
                cp * sh * s[0],
                -sp * s[0],
                0,
                (sr * sp * ch - sh * cr) * s[1],
                (sr * sp * sh + ch * cr) * s[1],
                cp * sr * s[1],
                0,
                (sh * sr + ch * sp * cr) * s[2],
                (sp * cr * sh - ch * sr) * s[2],
                cp * cr * s[2],
                0,
                t[0],
                t[1],
                t[2],
                1};
    }
    // Sine and cosine take f12 and return in f0, as the game calls them.
    FakeFunction sine{kSine, [](uint8_t*, MipsContext* c) { c->f[0].fl = std::sin(c->f[12].fl); }};
    FakeFunction cosine{kCosine, [](uint8_t*, MipsContext* c) { c->f[0].fl = std::cos(c->f[12].fl); }};
    uint32_t mark_ = kList;
};

TEST_F(PlacementTest, FixedPointConversionBothWaysAndAgainstTheFake) {
    // The values cover exact halves, one fraction step, the edge 32767.99, and out-of-range 40000
    // and -1e9.
    const std::array<float, 16> m = {
        1.5f,   -1.5f, 0.0f, -1.0f / 65536.0f, 32767.99f, -32768.0f, 40000.0f, -1e9f, 0.25f,
        -0.25f, 1.0f,  2.0f, 123.456f,         -654.321f, 1e-6f,     -7.0f};
    test_support::write_float_matrix(rdram, kMatrixA, m);
    call(func_80034CF0, {kMatrixA, kMatrixB});
    // 1.5 -> integer half 1, fraction 0x8000; -1.5 -> 0xFFFE, 0x8000.
    EXPECT_EQ(uint16_t(MEM_H(kMatrixB)), 1);
    EXPECT_EQ(uint16_t(MEM_H(kMatrixB + 32)), 0x8000);
    EXPECT_EQ(uint16_t(MEM_H(kMatrixB + 2)), 0xFFFE);
    EXPECT_EQ(uint16_t(MEM_H(kMatrixB + 34)), 0x8000);
    EXPECT_EQ(fixed(kMatrixB)[3], -1);
    EXPECT_EQ(fixed(kMatrixB)[7], 0x7FFFFFFF); // out of range: the invalid-conversion value
    EXPECT_EQ(fixed(kMatrixB)[12], static_cast<int32_t>(123.456f * 65536.0f));

    // The matrix fakes used by earlier tests convert the same way.
    std::array<uint8_t, 64> real{};
    // The real conversion's bytes are saved before the scoped fakes take over the same address.
    for (uint32_t i = 0; i < 64; i++) real[i] = MEM_BU(kMatrixB + i);
    {
        test_support::MatrixNeighbourFakes fakes;
        call(get_function(test_support::kFloatToFixedAddr), {kMatrixA, kMatrixB + 0x100});
    }
    // Once the fakes' scope ends, re-registering the render functions restores the game's versions
    // for the back-conversion below.
    game::render::register_functions();
    for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(MEM_BU(kMatrixB + 0x100 + i), real[i]) << i;

    // The back-conversion reads the fixed matrix: -1 as a whole word returns exactly -1/65536.
    call(func_80034D88, {kMatrixA + 0x100, kMatrixB});
    EXPECT_EQ(MEM_F32(kMatrixA + 0x100), 1.5f);
    EXPECT_EQ(MEM_F32(kMatrixA + 0x104), -1.5f);
    EXPECT_EQ(MEM_F32(kMatrixA + 0x10C), -1.0f / 65536.0f);
    EXPECT_EQ(MEM_F32(kMatrixA + 0x114), -32768.0f);
}

TEST_F(PlacementTest, TranslationMatrix) {
    call(func_80035E90, {kMatrixA, bits(1.5f), bits(-2.0f), bits(300.0f)});
    const auto m = test_support::read_float_matrix(rdram, kMatrixA);
    // With an identity rotation, only the last row carries the offsets.
    EXPECT_EQ(m, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5f, -2.0f, 300.0f, 1}));
}

TEST_F(PlacementTest, PlacementMatrixMatchesTheFormula) {
    struct Case {
        float r, p, h, sx, sy, sz, tx, ty, tz;
    };
    // The cases cover identity, a single roll, mixed angles, quarter and half turns, and angles
    // beyond a full turn.
    for (const Case& c : {Case{0, 0, 0, 1, 1, 1, 0, 0, 0}, Case{30, 0, 0, 1, 2, 3, 4, 5, 6},
                          Case{-45, 60, 120, 0.5f, 1.5f, 2, -10, 20, -30}, Case{90, -90, 180, 1, 1, 1, 1, 1, 1},
                          Case{12.5f, 200, -300, 3, 0.25f, 1, 1000, -1000, 0.5f}}) {
        call(func_8001CCF8, {kMatrixA, bits(c.r), bits(c.p), bits(c.h), bits(c.sx), bits(c.sy), bits(c.sz), bits(c.tx),
                             bits(c.ty), bits(c.tz)});
        const double s[3] = {c.sx, c.sy, c.sz}, t[3] = {c.tx, c.ty, c.tz};
        const auto want = placement(c.r * kPi / 180, c.p * kPi / 180, c.h * kPi / 180, s, t);
        const auto got = test_support::read_float_matrix(rdram, kMatrixA);
        for (int i = 0; i < 16; i++) {
            // The tolerance is relative, so large translations such as 1000 are held to the same
            // digits as unit entries.
            EXPECT_NEAR(got[i], want[i], 1e-5 * (1 + std::fabs(want[i]))) << c.r << " " << c.p << " " << i;
        }
    }
}

TEST_F(PlacementTest, DrawingMatrixIdentityGroupAndOneBuildPerFrameBuffer) {
    // Each frame slot has its own 64-byte matrix starting at instance +0x10: slot 1 uses +0x50.
    MEM_W(kFrameSlot) = 1;
    call(func_8001CF20, {kObject});
    const uint32_t matrix = kInstance + 0x10 + 64;
    EXPECT_EQ(fixed(matrix), (std::array<int32_t, 16>{65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536}));
    // The matrix command carries the address less 0x80000000, after two commands that name the
    // instance.
    EXPECT_EQ(written(), (Words{0x6400000C, kInstance, 0x0200AAAD, 0, 0xDA380002, matrix - 0x80000000u}));
    // One sine call for each of the three angles shows that the matrix was built.
    EXPECT_EQ(sine.calls(), 3);

    // A second draw in the same frame (second view) finds the matrix current.
    MEM_W(kCurrentView) = 1;
    call(func_8001CF20, {kObject});
    EXPECT_EQ(sine.calls(), 3);
    EXPECT_EQ(written(), (Words{0x6400000C, kInstance, 0x0200AAAD, 0, 0xDA380002, matrix - 0x80000000u}));
    call(func_8001D240, {kObject});
    EXPECT_EQ(sine.calls(), 3);

    // The next frame buffer has its own matrix and key.
    MEM_W(kFrameSlot) = 0;
    call(func_8001D240, {kObject});
    EXPECT_EQ(sine.calls(), 6);
    EXPECT_EQ(fixed(kInstance + 0x10)[0], 65536);
}

TEST_F(PlacementTest, DrawingMatrixAnglesScalesPositionAndHeightOffset) {
    MEM_H(kInstance + 0x08) = 1024; // roll: a quarter turn becomes -90 degrees
    MEM_H(kInstance + 0x06) = -1;   // pitch: -(-360 / 4096) truncates to 0
    MEM_H(kInstance + 0x0A) = 512;  // heading -45
    MEM_H(kInstance + 0xA2) = 4096;
    // Position words divide by 2048: 20480 gives 10 and -6144 gives -3.
    MEM_W(kShape) = 2048 * 10;
    MEM_W(kShape + 4) = -2048 * 3;
    MEM_W(kShape + 8) = 1024;
    // Kind 1 with animation 70 selects the height offset.
    MEM_B(kObject + 0xE5) = 1;
    MEM_B(kAnim + 0x29) = 70;
    MEM_H(kShape + 0x24) = -7; // half toward zero: -3
    call(func_8001D240, {kObject});
    // The halved offset of -3 is added to z, after 1024 gives 0.5.
    const double s[3] = {2, 1, 1}, t[3] = {10, -3, 0.5 - 3};
    const auto want = placement(-kPi / 2, 0, -kPi / 4, s, t);
    const auto got = test_support::read_float_matrix(rdram, kPlacementMatrix);
    const auto got_fixed = fixed(kInstance + 0x10);
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(got[i], want[i], 1e-5 * (1 + std::fabs(want[i]))) << i;
        // The fixed matrix is the float placement times 65536, truncated.
        EXPECT_EQ(got_fixed[i], game::trunc_w(got[i] * 65536.0f)) << i;
    }

    // Full scale: scales and position by 1024, twice the height offset.
    call(func_8001D438, {kObject});
    const double s2[3] = {4, 2, 2}, t2[3] = {20, -6, 1 - 6};
    const auto want2 = placement(-kPi / 2, 0, -kPi / 4, s2, t2);
    const auto got2 = test_support::read_float_matrix(rdram, kPlacementMatrix);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got2[i], want2[i], 1e-5 * (1 + std::fabs(want2[i]))) << i;

    // Other animations and kinds have no height offset.
    for (auto [kind, anim] : {std::pair{1, 68}, std::pair{1, 75}, std::pair{2, 70}}) {
        MEM_B(kObject + 0xE5) = kind;
        MEM_B(kAnim + 0x29) = anim;
        // A zero return from the height function means no offset is added.
        EXPECT_EQ(call(func_8001CEC0, {kObject}).f0, 0.0f);
    }
}

TEST_F(PlacementTest, TranslationOnlyObjectsShiftArithmeticallyAndTurnByTheFacing) {
    std::vector<std::array<uint32_t, 4>> seen;
    FakeFunction translation{
        kTranslation, [&](uint8_t*, MipsContext* c) {
            seen.push_back({uint32_t(c->r[4]), uint32_t(c->r[5]), uint32_t(c->r[6]), uint32_t(c->r[7])});
        }};
    // With this word set, the object takes the translation-only path, which calls the translation
    // fake and never calls sine.
    MEM_W(kObject + 4) = 0x400000;
    // An arithmetic shift by 11 keeps -1 as -1 instead of 0; 2048*5+2047 drops its remainder to 5,
    // and -4096 gives -2.
    MEM_W(kShape) = -1;
    MEM_W(kShape + 4) = 2048 * 5 + 2047;
    MEM_W(kShape + 8) = -4096;
    MEM_W(kFrameSlot) = 1;
    MEM_W(kCurrentView) = 1;
    test_support::DisplayListReader list(rdram, kListCursor);
    call(func_8001CF20, {kObject});
    // Slot 1 again selects the matrix at instance +0x50.
    const uint32_t matrix = kInstance + 0x50;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::array<uint32_t, 4>{matrix, bits(-1.0f), bits(5.0f), bits(-2.0f)}));
    EXPECT_EQ(list.take(), (std::vector<test_support::Command>{{0x6400000C, kInstance},
                                                               {0x0200AAAD, 0},
                                                               {0xDA380002, matrix - 0x80000000u},
                                                               {0xDA380001, kCameraFixed + 128 + 64 - 0x80000000u}}));
    EXPECT_EQ(sine.calls(), 0);
}

TEST_F(PlacementTest, VelocityDampingByTheFacing) {
    for (uint32_t i = 0; i < 4096; i++) {
        // The sine table holds 4096 steps of a full turn, scaled to 16384.
        MEM_H(kSineTable + 2 * i) = static_cast<int16_t>(std::lround(16384.0 * std::sin(2 * kPi * i / 4096)));
    }
    // The alignment threshold the damping compares against is 0.5.
    vantor::mem_write_f64(rdram, kAlignThreshold, 0.5);
    struct Case {
        int16_t a, b;
        int32_t vx, vy, vz;
        int32_t wx, wy, wz;
    };
    // Facing a = 0: direction (0, 1, 0). Along it: no damping; at right angles: 0.95;
    // a zero velocity stays zero; facing a = 1024 with b = 1024 tilts fully into z.
    for (const Case& c :
         {Case{0, 0, 0, 1000, 0, 0, 1000, 0}, Case{0, 0, 1000, 0, -300, 950, 0, -285}, Case{0, 0, 0, 0, 0, 0, 0, 0},
          Case{1024, 1024, 0, 0, 2000, 0, 0, 2000}, Case{0, 0, 0, -1000, 0, 0, -1000, 0}}) {
        MEM_H(kInstance + 4) = c.a;
        MEM_H(kInstance + 2) = c.b;
        // In the perpendicular case, 1000 and -300 each times 0.95 give 950 and -285; the last
        // case keeps a velocity against the facing whole, as one along it.
        MEM_W(kShape + 0x18) = c.vx;
        MEM_W(kShape + 0x1C) = c.vy;
        MEM_W(kShape + 0x20) = c.vz;
        call(func_8001DD2C, {kObject});
        EXPECT_EQ(MEM_W(kShape + 0x18), c.wx) << c.a << " " << c.vx;
        EXPECT_EQ(MEM_W(kShape + 0x1C), c.wy) << c.a << " " << c.vy;
        EXPECT_EQ(MEM_W(kShape + 0x20), c.wz) << c.a << " " << c.vz;
    }
}

class AngleTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        for (uint32_t q = 0; q <= 512; q++) {
            // Entry q holds 3 + q, so any misread index or sign shows in the result.
            MEM_H(kArcTangentTable + 2 * q) = static_cast<int16_t>(3 + q); // distinguishable entries
        }
    }
    int32_t angle(int32_t x, int32_t y) { return call(func_80061028, {uint32_t(x), uint32_t(y)}).v0_s32(); }
    int32_t t(uint32_t q) { return MEM_H(kArcTangentTable + 2 * q); }
};

TEST_F(AngleTest, OctantsAndTheJumpAcrossMinusY) {
    // A zero vector gives 0. Otherwise +y is near 0, +x near 1024, -y near 2048 for x >= 0, and
    // the left half is negative.
    EXPECT_EQ(angle(0, 0), 0);
    EXPECT_EQ(angle(0, 5), t(0));
    EXPECT_EQ(angle(5, 0), 1024 - t(0));
    EXPECT_EQ(angle(0, -5), 2048 - t(0));
    EXPECT_EQ(angle(-5, 0), t(0) - 1024);
    EXPECT_EQ(angle(5, 5), t(512));
    EXPECT_EQ(angle(-5, -5), t(512) - 2048);
    // Across -y the result jumps: x = -1 gives t(0) - 2048 while x = 0 gives 2048 - t(0).
    EXPECT_EQ(angle(-1, -1000), t(0) - 2048);
    EXPECT_EQ(angle(0, -1000), 2048 - t(0));
    // The index is 512 times the smaller component over the larger: 1 over 4 gives 128.
    EXPECT_EQ(angle(1, 4), t(128));
    EXPECT_EQ(angle(4, 1), 1024 - t(128));
    EXPECT_EQ(angle(4, -1), 1024 + t(128));
    EXPECT_EQ(angle(1, -4), 2048 - t(128));
    EXPECT_EQ(angle(-1, 4), -t(128));
    EXPECT_EQ(angle(-4, 1), t(128) - 1024);
    EXPECT_EQ(angle(-4, -1), -1024 - t(128));
    EXPECT_EQ(angle(-1, -4), t(128) - 2048);
}

TEST_F(AngleTest, HugeVectorsKeepTheIndexInTheTable) {
    // Beyond 2^22 the game's 32-bit shift would overflow; the index stays 0..512.
    EXPECT_EQ(angle(0x7FFFFFFF, 0x7FFFFFFF), t(512));
    // The ratio 2^23 over 2^24 is one half, so the index is 256.
    EXPECT_EQ(angle(1 << 23, (1 << 24)), t(256));
    EXPECT_EQ(angle(INT32_MIN, INT32_MIN), t(512) - 2048);
    // INT32_MIN's magnitude is one more than INT32_MAX, so the ratio falls just below 1 and the
    // index is 511.
    EXPECT_EQ(angle(INT32_MIN, 0x7FFFFFFF), static_cast<int32_t>(t(511)) - 1024);
    EXPECT_EQ(angle(0x7FFFFFFF, INT32_MIN), 2048 - t(511));
}

} // namespace

} // namespace placement_test
