/*
 * Tests the per-frame view setup func_800104F0 and the math routines it leans on. These are a
 * float perspective that also writes a normalisation halfword, a float look-at, the table-driven
 * arc tangent, a rotation about an axis, and the eye and target float conversion with its
 * distance. The fixture plants double constants, the 513-entry arc tangent table and pointers to a
 * display-list buffer and a matrix block. written() returns the list words emitted since its last
 * call. recorder builds fakes that capture a0, a1 and the float arguments, handing its restore
 * function to FakeFunction.
 */
#include <game/render/functions.h>
#include <game/render/scene.h>

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/matrix_fakes.h>
#include <vantor/display_list_patches.h>

namespace camera_test {

namespace {

using namespace game::render;
using test_support::FakeFunction;
using Words = std::vector<uint32_t>;

constexpr uint32_t kList = 0x80200000, kBlock = 0x80280000;
constexpr uint32_t kEyeShp = 0x80310100, kCam = 0x80310400;
constexpr uint32_t kM = 0x80320000;
constexpr double kPi = 3.14159265358979323846;

// Reinterprets a float's bits so it can travel in an integer argument register or stack word of
// call.
uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// One captured call: a0, a1 and up to nine float arguments in argument order.
struct Call {
    uint32_t a0, a1;
    float f[9];
};

class CameraTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::render::register_functions();
        // The hooks are cleared both before and after each test, since
        // SetUpAspectTargetsAndCommands installs one that returns 1.3333334.
        vantor::set_expand_factor_hooks(nullptr, nullptr);
        MEM_WU(kListCursor) = kList;
        MEM_WU(kMatrixBlock) = kBlock;
        MEM_WU(kEyeShape) = kEyeShp;
        MEM_WU(kPlayerCamera) = kCam;
        // The far distance of 6000 reaches both perspective calls as their far plane.
        MEM_W(kFarDistance) = 6000;
        vantor::mem_write_f64(rdram, kFloatDegToRad, kPi / 180.0);
        vantor::mem_write_f64(rdram, kFloatNormLimit, 2.0);
        vantor::mem_write_f64(rdram, kFloatNormNumerator, 131072.0);
        vantor::mem_write_f64(rdram, kFloatTwoPow31, 2147483648.0);
        vantor::mem_write_f64(rdram, kFloatLookForward, 1.0);
        vantor::mem_write_f64(rdram, kFloatLookSide, 1.0);
        MEM_F32(kRotationDegToRad) = static_cast<float>(kPi / 180.0);
        // Entry i holds atan(i / 512) for ratios 0 to 1 inclusive, so T(128) is atan(0.25) and
        // T(512) is atan(1).
        for (uint32_t i = 0; i <= 512; i++) {
            MEM_F32(kArcTangentFloats + 4 * i) = static_cast<float>(std::atan(i / 512.0));
        }
    }
    void TearDown() override { vantor::set_expand_factor_hooks(nullptr, nullptr); }
    // Returns the words between mark_ and the current list cursor, then moves mark_ there, so each
    // call sees only the newest commands.
    Words written() {
        Words out;
        for (uint32_t a = mark_; a < MEM_WU(kListCursor); a += 4) out.push_back(MEM_WU(a));
        mark_ = MEM_WU(kListCursor);
        return out;
    }
    // A fake that records a0, a1 and the float arguments from a1 (or a2) on.
    FakeFunction recorder(uint32_t addr, std::vector<Call>& calls, int first_float_reg,
                          MipsFunction* restore = nullptr) {
        return FakeFunction(
            addr,
            [&calls, first_float_reg](uint8_t* rdram, MipsContext* c) {
                Call call{uint32_t(c->r[4]), uint32_t(c->r[5]), {}};
                int k = 0;
                // Floats are read from the integer registers first_float_reg through a3, then from
                // the caller's stack from sp+0x10 until nine are held. With 6 that is two
                // registers and seven stack words; with 5 it is three and six.
                for (int r = first_float_reg; r <= 7; r++) call.f[k++] = std::bit_cast<float>(uint32_t(c->r[r]));
                for (uint32_t s = 0x10; k < 9; s += 4) call.f[k++] = MEM_F32(uint32_t(c->r[29]) + s);
                calls.push_back(call);
            },
            restore);
    }
    FakeFunction sine{kSine, [](uint8_t*, MipsContext* c) { c->f[0].fl = std::sin(c->f[12].fl); }};
    FakeFunction cosine{kCosine, [](uint8_t*, MipsContext* c) { c->f[0].fl = std::cos(c->f[12].fl); }};
    test_support::MatrixNeighbourFakes matrix_fakes;
    uint32_t mark_ = kList;
};

TEST_F(CameraTest, SetUpAspectTargetsAndCommands) {
    std::vector<Call> floatp, fixedp, reflect, lookat, floatlook, products;
    FakeFunction f1 = recorder(0x800351F0, floatp, 6, &func_800351F0);
    // The fixed-point perspective fake records its arguments and writes 0xBEEF into the halfword
    // at a1, so the emitted normalisation word shows whether this call ran.
    FakeFunction f2{kPerspective, [&](uint8_t* rdram, MipsContext* c) {
                        fixedp.push_back({uint32_t(c->r[4]),
                                          uint32_t(c->r[5]),
                                          {std::bit_cast<float>(uint32_t(c->r[6])),
                                           std::bit_cast<float>(uint32_t(c->r[7])), MEM_F32(uint32_t(c->r[29]) + 0x10),
                                           MEM_F32(uint32_t(c->r[29]) + 0x14), MEM_F32(uint32_t(c->r[29]) + 0x18)}});
                        MEM_HU(uint32_t(c->r[5])) = 0xBEEF;
                    }};
    FakeFunction f3 = recorder(kLookAtReflectFn, reflect, 6);
    FakeFunction f4 = recorder(kLookAt, lookat, 5);
    FakeFunction f5 = recorder(0x80033E60, floatlook, 5, &func_80033E60);
    FakeFunction f6{
        kMatrixProduct, [&](uint8_t*, MipsContext* c) {
            products.push_back({uint32_t(c->r[4]), uint32_t(c->r[5]), {std::bit_cast<float>(uint32_t(c->r[6]))}});
        }};
    // The expand factor 1.3333334 multiplies the aspect given to the float perspective but not the
    // fixed one.
    vantor::set_expand_factor_hooks([] { return 1.3333334f; }, nullptr);

    struct Case {
        int32_t shape, views, view;
        float aspect;
    };
    // Shape 0 is 4/3 and shape 1 is 16/9, and two views halve the aspect (0.6666667, 0.8888889);
    // shape 2 calls neither perspective routine.
    for (const Case& c : {Case{0, 1, 0, 1.3333334f}, Case{1, 1, 0, 1.7777778f}, Case{0, 2, 1, 0.6666667f},
                          Case{1, 2, 0, 0.8888889f}, Case{2, 1, 0, 0.0f}}) {
        floatp.clear(), fixedp.clear(), reflect.clear(), lookat.clear(), floatlook.clear(), products.clear();
        MEM_W(kWidescreen) = c.shape;
        MEM_W(kViewCount) = c.views;
        MEM_W(kCurrentView) = c.view;
        MEM_HU(kPerspNormHalf) = 0x1234;
        // The eye (-2048, 1024, 4096) is (-2, 1, 4) in 1/1024 units, and the target floats are
        // (10, -20, 30). The look-at receives both halved: (-1, 0.5, 2) and (5, -10, 15).
        MEM_W(kEyeShp) = -2048;
        MEM_W(kEyeShp + 4) = 1024;
        MEM_W(kEyeShp + 8) = 4096;
        MEM_B(kCam + camera::kMode) = 0;
        MEM_F32(kCam + 0x64) = 10.0f;
        MEM_F32(kCam + 0x68) = -20.0f;
        MEM_F32(kCam + 0x6C) = 30.0f;
        call(func_800104F0);
        const uint32_t v = c.view;
        if (c.shape <= 1) {
            ASSERT_EQ(floatp.size(), 1u);
            ASSERT_EQ(fixedp.size(), 1u);
            // The float perspective gets kPerspNormHalf for its halfword, with field of view 63,
            // near 50, far 6000 and scale 1.
            EXPECT_EQ(floatp[0].a1, kPerspNormHalf);
            EXPECT_EQ(floatp[0].f[0], 63.0f);
            EXPECT_EQ(floatp[0].f[1], c.aspect * 1.3333334f);
            EXPECT_EQ(floatp[0].f[2], 50.0f);
            EXPECT_EQ(floatp[0].f[3], 6000.0f);
            EXPECT_EQ(floatp[0].f[4], 1.0f);
            // Per view, the matrix block holds a look-at at 64 * v, a fixed perspective at 128 +
            // 64 * v and reflect data at 256 + 32 * v; view 1 uses the second slot of each.
            EXPECT_EQ(fixedp[0].a0, kBlock + 128 + 64 * v);
            EXPECT_EQ(fixedp[0].f[1], c.aspect);
            EXPECT_EQ(fixedp[0].f[3], 6000.0f);
        } else {
            EXPECT_TRUE(floatp.empty());
            EXPECT_TRUE(fixedp.empty());
        }
        ASSERT_EQ(reflect.size(), 1u);
        EXPECT_EQ(reflect[0].a0, kBlock + 64 * v);
        EXPECT_EQ(reflect[0].a1, kBlock + 256 + 32 * v);
        // The reflect look-at gets the same eye and target, except that its eye z is 250 higher
        // (252 against 2).
        EXPECT_EQ(std::vector<float>(reflect[0].f, reflect[0].f + 8),
                  (std::vector<float>{-1.0f, 0.5f, 252.0f, 5.0f, -10.0f, 15.0f, 0.0f, 0.0f}));
        ASSERT_EQ(lookat.size(), 1u);
        EXPECT_EQ(lookat[0].a0, kBlock + 64 * v);
        EXPECT_EQ(std::vector<float>(lookat[0].f, lookat[0].f + 9),
                  (std::vector<float>{-1.0f, 0.5f, 2.0f, 5.0f, -10.0f, 15.0f, 0.0f, 0.0f, 1.0f}));
        ASSERT_EQ(floatlook.size(), 2u);
        EXPECT_EQ(std::vector<float>(floatlook[0].f, floatlook[0].f + 9),
                  std::vector<float>(lookat[0].f, lookat[0].f + 9));
        // The second float look-at builds kFixedViewProjection from an eye at the origin, target
        // (0, 100, 0) and up (0, 0, 1).
        EXPECT_EQ(floatlook[1].a0, kFixedViewProjection);
        EXPECT_EQ(std::vector<float>(floatlook[1].f, floatlook[1].f + 9),
                  (std::vector<float>{0, 0, 0, 0, 100.0f, 0, 0, 0, 1.0f}));
        ASSERT_EQ(products.size(), 2u);
        EXPECT_EQ(products[0].a0, floatlook[0].a0);
        // With shape 2 no float perspective was called, so the first product's second operand is
        // only checked against itself.
        EXPECT_EQ(products[0].a1, c.shape <= 1 ? floatp[0].a0 : products[0].a1);
        // The product's third argument, in a2, is the address kViewProjection; it is captured as
        // float bits and compared back as bits.
        EXPECT_EQ(std::bit_cast<uint32_t>(products[0].f[0]), kViewProjection);
        EXPECT_EQ(products[1].a0, kFixedViewProjection);
        EXPECT_EQ(products[1].a1, products[0].a1);
        // 0xBEEF means the fixed perspective wrote the halfword; otherwise the planted 0x1234 is
        // emitted unchanged.
        const uint32_t norm = c.shape <= 1 ? 0xBEEF : 0x1234;
        // Matrix addresses in the 0xDA38 words appear with 0x80000000 subtracted, while the 0xDC08
        // words carry the reflect addresses as they are.
        EXPECT_EQ(written(), (Words{0xDC08000A, kBlock + 256 + 32 * v, 0xDC08030A, kBlock + 256 + 32 * v + 16,
                                    0xDA380007, kBlock + 128 + 64 * v - 0x80000000u, 0xDA380005,
                                    kBlock + 64 * v - 0x80000000u, 0xDB0E0000, norm, 0xDB020000, 0x30, 0xDC08060A,
                                    0x80087028, 0xDC08090A, 0x80087038, 0xDC080C0A, 0x80087020}))
            << c.shape << " " << c.views;
    }

    // Targets by camera mode: 1 looks at (0, -500, 0) halved; unknown modes at the origin.
    for (auto [mode, ty] : {std::pair{1, -250.0f}, std::pair{5, -10.0f}, std::pair{6, 0.0f}, std::pair{-1, 0.0f}}) {
        lookat.clear();
        MEM_B(kCam + camera::kMode) = static_cast<int8_t>(mode);
        call(func_800104F0);
        EXPECT_EQ(lookat[0].f[4], ty) << mode;
        // Mode 5 takes the camera's target floats halved, so x is 5 and y is -10; the other modes
        // leave x at 0.
        EXPECT_EQ(lookat[0].f[3], mode == 5 ? 5.0f : 0.0f) << mode;
    }
}

TEST_F(CameraTest, FloatPerspectiveAndNormalisation) {
    struct Case {
        float fov, aspect, near, far, scale;
        uint16_t norm;
    };
    for (const Case& c :
         {Case{63, 1.3333334f, 50, 6000, 1, 21}, Case{90, 1, 1, 0.5f, 2, 65535}, Case{30, 0.5f, 0.5f, 1.0f, 1, 65535},
          Case{60, 2, 100000, 200000, 1, 1}, Case{45, 1.7777778f, 10, 1000, 0.5f, 129}}) {
        MEM_HU(0x80330000) = 7;
        call(func_800351F0, {kM, 0x80330000, bits(c.fov), bits(c.aspect), bits(c.near), bits(c.far), bits(c.scale)});
        // The expected matrix is built from cot(fov / 2), near and far, then multiplied by scale.
        const double half = c.fov * kPi / 180.0 / 2, cot = std::cos(half) / std::sin(half);
        const double n = c.near, f = c.far;
        std::array<double, 16> want{cot / c.aspect,      0, 0, 0, 0, cot, 0, 0, 0, 0, (n + f) / (n - f), -1, 0, 0,
                                    2 * n * f / (n - f), 0};
        const auto got = test_support::read_float_matrix(rdram, kM);
        for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i] * c.scale, 2e-6 * (1 + std::fabs(want[i]))) << i;
        // The expected halfwords match 131072 / (near + far) truncated: 131072 / 6050 gives 21 and
        // 131072 / 1010 gives 129, while sums of 1.5 and 300000 end at 65535 and 1.
        EXPECT_EQ(MEM_HU(0x80330000), c.norm) << c.fov;
    }
    // A null address leaves the halfword alone.
    MEM_HU(0x80330000) = 7;
    call(func_800351F0, {kM, 0, bits(63), bits(1), bits(50), bits(6000), bits(1)});
    EXPECT_EQ(MEM_HU(0x80330000), 7);
}

TEST_F(CameraTest, FloatLookAtMatchesTheFormula) {
    struct Case {
        float e[3], t[3], u[3];
    };
    for (const Case& c : {Case{{0, 0, 0}, {0, 100, 0}, {0, 0, 1}}, Case{{10, -20, 5}, {3, 7, -2}, {0, 0, 1}},
                          Case{{-1, 0.5f, 252}, {5, -10, 15}, {0, 0, 1}}}) {
        call(func_80033E60, {kM, bits(c.e[0]), bits(c.e[1]), bits(c.e[2]), bits(c.t[0]), bits(c.t[1]), bits(c.t[2]),
                             bits(c.u[0]), bits(c.u[1]), bits(c.u[2])});
        auto norm = [](std::array<double, 3> v) {
            const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
        };
        auto cross = [](std::array<double, 3> a, std::array<double, 3> b) {
            return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                         a[0] * b[1] - a[1] * b[0]};
        };
        // Forward l runs from the eye to the target, right r is up × l and the true up is l × r,
        // each normalised; the three become the matrix columns.
        const auto l = norm({c.t[0] - c.e[0], c.t[1] - c.e[1], double(c.t[2]) - c.e[2]});
        const auto r = norm(cross({c.u[0], c.u[1], c.u[2]}, l));
        const auto u = norm(cross(l, r));
        const std::array<double, 3> cols[3] = {r, u, l};
        const auto got = test_support::read_float_matrix(rdram, kM);
        for (int col = 0; col < 3; col++) {
            for (int row = 0; row < 3; row++) EXPECT_NEAR(got[4 * row + col], cols[col][row], 1e-6);
            // The translation row holds minus the eye dotted with each axis, and the fourth column
            // is zero except for got[15] = 1.
            const double d = -(c.e[0] * cols[col][0] + c.e[1] * cols[col][1] + c.e[2] * cols[col][2]);
            EXPECT_NEAR(got[12 + col], d, 1e-5 * (1 + std::fabs(d)));
            EXPECT_EQ(got[4 * col + 3], 0.0f);
        }
        EXPECT_EQ(got[15], 1.0f);
    }
}

TEST_F(CameraTest, ArcTangentOctants) {
    // The routine takes y in f12 and x in f14 and returns its result in f0.
    auto atan2f_game = [&](float y, float x) {
        game::set_freg(&ctx, 12, y);
        game::set_freg(&ctx, 14, x);
        func_80060CE0(rdram, &ctx);
        return game::freg(&ctx, 0);
    };
    auto T = [&](uint32_t i) { return MEM_F32(kArcTangentFloats + 4 * i); };
    // The bit patterns give exact single-precision constants, so EXPECT_EQ can demand exact
    // results.
    const float half_pi = std::bit_cast<float>(0x3FC90FDBu), pi = std::bit_cast<float>(0x40490FDBu);
    EXPECT_EQ(atan2f_game(0, 0), 0.0f);
    // The table index is 512 times the smaller magnitude over the larger. (1, 4) reads entry 128
    // directly, (4, 1) takes half_pi minus it, and negative x or y mirror the result through pi
    // and the sign.
    EXPECT_EQ(atan2f_game(1, 0), half_pi - T(0));
    EXPECT_EQ(atan2f_game(0, -1), pi - T(0));
    EXPECT_EQ(atan2f_game(1, 1), T(512));
    EXPECT_EQ(atan2f_game(1, 4), T(128));
    EXPECT_EQ(atan2f_game(4, 1), half_pi - T(128));
    EXPECT_EQ(atan2f_game(1, -4), pi - T(128));
    EXPECT_EQ(atan2f_game(4, -1), half_pi + T(128));
    EXPECT_EQ(atan2f_game(-4, 1), -half_pi + T(128));
    EXPECT_EQ(atan2f_game(-1, 4), -T(128));
    EXPECT_EQ(atan2f_game(-4, -1), -half_pi - T(128));
    EXPECT_EQ(atan2f_game(-1, -4), -pi + T(128));
    // Against the library over the circle, within the table's step.
    for (int deg = -179; deg < 180; deg += 7) {
        const double a = deg * kPi / 180;
        // Steps of 7 degrees cover the circle; the 2.5e-3 tolerance allows for the table's 1/512
        // ratio spacing.
        EXPECT_NEAR(atan2f_game(float(std::sin(a)), float(std::cos(a))), a, 2.5e-3) << deg;
    }
    // A NaN ratio stays inside the table.
    EXPECT_EQ(atan2f_game(std::nanf(""), 1.0f), -T(0));
}

TEST_F(CameraTest, RotationAboutAnAxis) {
    // The normalise fake divides the three floats at the addresses in a0, a1 and a2 by their
    // common length, in place.
    FakeFunction normalise{kNormaliseXyz, [](uint8_t* rdram, MipsContext* c) {
                               const uint32_t a[3] = {uint32_t(c->r[4]), uint32_t(c->r[5]), uint32_t(c->r[6])};
                               float v[3], l = 0;
                               for (int i = 0; i < 3; i++) v[i] = MEM_F32(a[i]), l += v[i] * v[i];
                               l = std::sqrt(l);
                               for (int i = 0; i < 3; i++) MEM_F32(a[i]) = v[i] / l;
                           }};
    // Axes of lengths 2, sqrt(2) and sqrt(14) and an angle of 200 degrees check that the axis is
    // normalised and that angles past 180 are taken as they are.
    for (auto [deg, ax, ay, az] : {std::tuple{90.0f, 0.0f, 0.0f, 2.0f}, std::tuple{-30.0f, 1.0f, 1.0f, 0.0f},
                                   std::tuple{200.0f, 1.0f, -2.0f, 3.0f}}) {
        call(func_80035930, {kM, bits(deg), bits(ax), bits(ay), bits(az)});
        const double l = std::sqrt(double(ax) * ax + double(ay) * ay + double(az) * az);
        const double x = ax / l, y = ay / l, z = az / l, a = deg * kPi / 180;
        const double s = std::sin(a), c = std::cos(a), t = 1 - c;
        // The expected matrix is the axis-angle rotation of the unit axis, with zero translation
        // and 1 in the corner.
        const std::array<double, 16> want{(1 - x * x) * c + x * x,
                                          x * y * t + z * s,
                                          x * z * t - y * s,
                                          0,
                                          x * y * t - z * s,
                                          (1 - y * y) * c + y * y,
                                          y * z * t + x * s,
                                          0,
                                          x * z * t + y * s,
                                          y * z * t - x * s,
                                          (1 - z * z) * c + z * z,
                                          0,
                                          0,
                                          0,
                                          0,
                                          1};
        const auto got = test_support::read_float_matrix(rdram, kM);
        for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], 2e-6) << deg << " " << i;
    }
}

TEST_F(CameraTest, EyeAndTargetFloatsAndTheirDistance) {
    // The volume fake at 0x800140FC counts calls and hands its restore function to FakeFunction.
    FakeFunction volume{0x800140FC, {}, &func_800140FC};
    MEM_W(kEyeShp) = -1536;
    MEM_W(kEyeShp + 4) = 3072;
    MEM_W(kEyeShp + 8) = 1;
    MEM_F32(kCam + 0x64) = 1.5f;
    MEM_F32(kCam + 0x68) = 7.0f;
    MEM_F32(kCam + 0x6C) = 1.0f / 1024.0f + 12.0f;
    // The eye floats are the shape words over 1024: -1536 gives -1.5, 3072 gives 3 and 1 gives
    // 1/1024.
    call(func_8001406C);
    EXPECT_EQ(volume.calls(), 1);
    EXPECT_EQ(MEM_F32(kEyeX), -1.5f);
    EXPECT_EQ(MEM_F32(kEyeY), 3.0f);
    EXPECT_EQ(MEM_F32(kEyeZ), 1.0f / 1024.0f);
    EXPECT_EQ(MEM_F32(kTargetY), 7.0f);
    // From the eye (-1.5, 3, 1/1024) to the target (1.5, 7, 12 + 1/1024), the distance is sqrt(9 +
    // 16 + 144) = 13.
    EXPECT_EQ(call(func_80013FF0).f0, 13.0f); // (3, 4, 12)
}

} // namespace

} // namespace camera_test
