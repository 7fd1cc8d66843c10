/*
 * Drives the render view code in game memory: viewport and scissor setup per layout, the camera's
 * five-point view volume, the five planes derived from such a volume, and the display-list
 * commands of the fixed view. The fixture points the list cursor at kList and the matrix block at
 * kBlock, sets a 320 by 240 screen, the degrees-per-radian double and a 4096-entry arc-cosine
 * table, and clears the display-list patches and expansion hooks. Tests read commands through
 * written(), which returns only what was appended since its previous call, so each call of a view
 * function is checked on its own.
 */
#include <game/render/functions.h>
#include <game/world/functions.h>

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <vantor/display_list_patches.h>

namespace views_test {

namespace {

using namespace game::render;
using test_support::FakeFunction;
using Words = std::vector<uint32_t>;

// Addresses in the cached segment; the fixed view test expects matrix commands carrying kBlock +
// offset - 0x80000000, the physical form of such an address.
constexpr uint32_t kList = 0x80200000;
constexpr uint32_t kBlock = 0x80280000;
// 180 / pi, written as a double into game memory and used by the rotation helper below to turn
// degrees into radians.
constexpr double kDegPerRad = 57.29577951308232;

class ViewsTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        // The patches and hooks belong to the vantor layer and outlive a test, so each test starts
        // from none; TearDown clears the hooks again because the view-volume test installs one
        // that reads a static.
        vantor::reset_display_list_patches();
        vantor::set_expand_factor_hooks(nullptr, nullptr);
        MEM_WU(kListCursor) = kList;
        MEM_WU(kMatrixBlock) = kBlock;
        MEM_W(kScreenWidth) = 320;
        MEM_W(kScreenHeight) = 240;
        vantor::mem_write_f64(rdram, kDegreesPerRadian, kDegPerRad);
        // The table maps a cosine in [-1, 1) to its angle in radians: index i stands for i / 2048
        // - 1, so entry 0 holds pi, entry 2048 holds pi / 2 and entry 4095 about 0.031.
        for (uint32_t i = 0; i < 4096; i++) {
            MEM_F32(game::world::kCosineToAngle + 4 * i) = std::acos(static_cast<float>(i) / 2048.0f - 1.0f);
        }
    }
    void TearDown() override { vantor::set_expand_factor_hooks(nullptr, nullptr); }
    // Collects the words between the mark and the current cursor, then moves the mark to the
    // cursor, so a second call with nothing new written returns an empty vector.
    Words written() {
        Words out;
        for (uint32_t a = mark_; a < MEM_WU(kListCursor); a += 4) {
            out.push_back(MEM_WU(a));
        }
        mark_ = MEM_WU(kListCursor);
        return out;
    }
    // Each layout takes 16 bytes in both tables: sx and sy go to halfwords 0 and 2, tx and ty to
    // halfwords 8 and 10, and the two fractions to the first two floats of the matching
    // kViewFractions entry; the rest of each entry is left as it was.
    void put_viewport(uint32_t layout, int16_t sx, int16_t sy, int16_t tx, int16_t ty, float cx, float cy) {
        const uint32_t v = kViewports + 16 * layout, f = kViewFractions + 16 * layout;
        MEM_H(v) = sx;
        MEM_H(v + 2) = sy;
        MEM_H(v + 8) = tx;
        MEM_H(v + 10) = ty;
        MEM_F32(f) = cx;
        MEM_F32(f + 4) = cy;
    }
    // Start of the words not yet returned by written(); begins at the list start the cursor is
    // given in SetUp.
    uint32_t mark_ = kList;
};

// In these three calls the layout used is kViewCount - 1 + kCurrentView: one view gives layout 0,
// two views give layouts 1 and 2. Scissor values are quarter pixels taken from the screen, so 1284
// = 321 * 4 and 960 = 240 * 4, not the layout's 640 by 480.
TEST_F(ViewsTest, ViewportAndScissorOfEachLayout) {
    put_viewport(0, 640, 480, 640, 480, 0.5f, 0.5f);
    put_viewport(1, 321, -5, 321, 480, 0.25f, 0.5f);
    put_viewport(2, 320, 480, 963, 480, 1.75f, -0.5f);
    // kHalfWidth and kHalfHeight are the layout's sx and sy divided by 4 as integers: 640 / 4 =
    // 160, 321 / 4 = 80, -5 / 4 = -1.
    MEM_W(kScreenWidth) = 321;

    MEM_W(kViewCount) = 1;
    call(func_80010C70);
    EXPECT_EQ(written(), (Words{0xDC080008, kViewports, 0xED000000, (1284u << 12) | 960u}));
    EXPECT_EQ(MEM_F32(kHalfWidth), 160.0f);
    EXPECT_EQ(MEM_W(kViewCentreX), 160);

    MEM_W(kViewCount) = 2;
    MEM_W(kCurrentView) = 0;
    call(func_80010C70);
    EXPECT_EQ(written(), (Words{0xDC080008, kViewports + 16, 0xED000000, (640u << 12) | 960u}));
    EXPECT_EQ(MEM_F32(kHalfWidth), 80.0f);
    EXPECT_EQ(MEM_F32(kHalfHeight), -1.0f); // -5 / 4 toward zero
    EXPECT_EQ(MEM_W(kViewRight), 160);

    // The second of two views takes the screen from x = 160 to the width 321, and its scissor
    // starts at 640 = 160 * 4.
    MEM_W(kCurrentView) = 1;
    call(func_80010C70);
    EXPECT_EQ(written(), (Words{0xDC080008, kViewports + 32, 0xED000000 | (640u << 12), (1284u << 12) | 960u}));
    EXPECT_EQ(MEM_W(kViewLeft), 160);
    EXPECT_EQ(MEM_W(kViewTop), 0);
    EXPECT_EQ(MEM_W(kViewRight), 321);
    EXPECT_EQ(MEM_W(kViewBottom), 240);
    // tx / 4 with tx = 963 gives 240.
    EXPECT_EQ(MEM_F32(kViewportCentreX), 240.0f);
    EXPECT_EQ(MEM_W(kViewCentreX), 321); // limited to the screen
    // The fraction -0.5 would put the centre above the screen; it is held at 0.
    EXPECT_EQ(MEM_W(kViewCentreY), 0);
}

// Stand-ins for the camera's neighbours, with the conventions the camera expects.
struct CameraFakes {
    // Reads a float passed on the stack at sp + offset; 0x10 is where the rotation's axis z lies.
    static float arg(uint8_t* rdram, MipsContext* ctx, uint32_t offset) {
        return MEM_F32(static_cast<uint32_t>(ctx->r[29]) + offset);
    }
    // Sine and cosine take their argument in f12 and return in f0, matching the calls the camera
    // makes.
    FakeFunction sine{kSine, [](uint8_t*, MipsContext* ctx) { ctx->f[0].fl = std::sin(ctx->f[12].fl); }};
    FakeFunction cosine{kCosine, [](uint8_t*, MipsContext* ctx) { ctx->f[0].fl = std::cos(ctx->f[12].fl); }};
    // Answers with the eye-to-target distance read from game memory, not from any argument.
    FakeFunction distance{kEyeTargetDistance, [](uint8_t* rdram, MipsContext* ctx) {
                              const float dx = MEM_F32(kEyeX) - MEM_F32(kTargetX),
                                          dy = MEM_F32(kEyeY) - MEM_F32(kTargetY);
                              const float dz = MEM_F32(kEyeZ) - MEM_F32(kTargetZ);
                              ctx->f[0].fl = std::sqrt(dx * dx + dy * dy + dz * dz);
                          }};
    // Receives the operands in f12 and f14 and returns atan2(f12, f14) in f0, so f12 is the
    // numerator.
    FakeFunction arc_tangent{
        kArcTangent, [](uint8_t*, MipsContext* ctx) { ctx->f[0].fl = std::atan2(ctx->f[12].fl, ctx->f[14].fl); }};
    // Builds a rotation of a degrees about (x, y, z) into the 16 floats at r4: the angle comes as
    // float bits in r5, x and y in r6 and r7, z from the stack. The axis is used as given, without
    // normalising. For row vectors each row is the image of a unit axis: with a = 90 about (0, 0,
    // 1), c = 0, s = 1, t = 1 and the first row is (0, 1, 0, 0), so x turns toward y.
    FakeFunction rotation{kRotation, [](uint8_t* rdram, MipsContext* ctx) {
                              const uint32_t m = static_cast<uint32_t>(ctx->r[4]);
                              const double a = std::bit_cast<float>(static_cast<uint32_t>(ctx->r[5])) / kDegPerRad;
                              const double x = std::bit_cast<float>(static_cast<uint32_t>(ctx->r[6]));
                              const double y = std::bit_cast<float>(static_cast<uint32_t>(ctx->r[7]));
                              const double z = arg(rdram, ctx, 0x10);
                              const double c = std::cos(a), s = std::sin(a), t = 1 - c;
                              const double r[16] = {t * x * x + c,
                                                    t * x * y + s * z,
                                                    t * x * z - s * y,
                                                    0,
                                                    t * x * y - s * z,
                                                    t * y * y + c,
                                                    t * y * z + s * x,
                                                    0,
                                                    t * x * z + s * y,
                                                    t * y * z - s * x,
                                                    t * z * z + c,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    1};
                              for (uint32_t i = 0; i < 16; i++) {
                                  MEM_F32(m + 4 * i) = static_cast<float>(r[i]);
                              }
                          }};
    // Writes a times b, both row-major 4 by 4 with 16-byte rows, to out: element (i, j) sums row i
    // of a against column j of b. The result is built in t and copied afterwards, so out may be
    // the same matrix as a or b.
    FakeFunction product{kMatrixProduct, [](uint8_t* rdram, MipsContext* ctx) {
                             const uint32_t a = static_cast<uint32_t>(ctx->r[4]), b = static_cast<uint32_t>(ctx->r[5]);
                             const uint32_t out = static_cast<uint32_t>(ctx->r[6]);
                             float t[16];
                             for (uint32_t i = 0; i < 4; i++) {
                                 for (uint32_t j = 0; j < 4; j++) {
                                     float sum = 0;
                                     for (uint32_t k = 0; k < 4; k++) {
                                         sum += MEM_F32(a + 16 * i + 4 * k) * MEM_F32(b + 16 * k + 4 * j);
                                     }
                                     t[4 * i + j] = sum;
                                 }
                             }
                             for (uint32_t i = 0; i < 16; i++) {
                                 MEM_F32(out + 4 * i) = t[i];
                             }
                         }};
    // Skips the conversion and only stamps the destination in r5, which lets the test find the
    // slot the camera converted.
    FakeFunction to_fixed{kFloatToFixed, [](uint8_t* rdram, MipsContext* ctx) {
                              MEM_WU(static_cast<uint32_t>(ctx->r[5])) = 0xF1F1F1F1; // marks where the fixed form went
                          }};
};

// Euclidean distance between two points of three floats each in game memory.
float distance(uint8_t* rdram, uint32_t p, uint32_t q) {
    const float dx = MEM_F32(p) - MEM_F32(q), dy = MEM_F32(p + 4) - MEM_F32(q + 4),
                dz = MEM_F32(p + 8) - MEM_F32(q + 8);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST_F(ViewsTest, ViewVolumeWidthFollowsWidescreenAndWindowExpansion) {
    CameraFakes fakes;
    MEM_W(kFarDistance) = 500;
    MEM_F32(kEyeX) = 10;
    MEM_F32(kEyeY) = -90;
    MEM_F32(kEyeZ) = 40;
    MEM_F32(kTargetX) = 10;
    MEM_F32(kTargetY) = 10;
    MEM_F32(kTargetZ) = 0;
    MEM_W(kCurrentView) = 1;
    MEM_W(kFrameSlot) = 1;
    // p0 is the apex and p1 to p4 the far corners, twelve bytes apart; the eye at (10, -90, 40)
    // looks at (10, 10, 0).
    const uint32_t p0 = kViewVolume, p1 = p0 + 12, p2 = p0 + 24, p3 = p0 + 36, p4 = p0 + 48;

    struct Case {
        int32_t widescreen;
        float expand;
        double half_angle;
    };
    // Half angles in degrees: 39 with widescreen off, 48 with it on. The expansion factor scales
    // only the width, so the third case keeps 39 and multiplies w by 1.5.
    const Case cases[] = {{0, 1.0f, 39.0}, {1, 1.0f, 48.0}, {0, 1.5f, 39.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.half_angle * c.expand);
        MEM_W(kWidescreen) = c.widescreen;
        // The hook lambda captures nothing, so the factor it returns lives in a static that each
        // case overwrites before the call.
        static float expand;
        expand = c.expand;
        vantor::set_expand_factor_hooks([] { return expand; }, nullptr);
        // The view-volume function must leave the stack pointer where it found it.
        const uint32_t sp = static_cast<uint32_t>(ctx.r[29]);
        call(func_800140FC);
        EXPECT_EQ(static_cast<uint32_t>(ctx.r[29]), sp);

        // Depth 1000 with tan(39°) ≈ 0.810 gives w ≈ 810 and a far edge p1-p2 of about 1620;
        // widescreen's tan(48°) ≈ 1.111 gives w ≈ 1111; expansion 1.5 gives w ≈ 1215; tan(32°) ≈
        // 0.625 gives h ≈ 625 and p1-p3 about 1250.
        const double d = 1000.0;
        const double w = std::tan(c.half_angle / kDegPerRad) * d * c.expand, h = std::tan(32.0 / kDegPerRad) * d;
        EXPECT_EQ(MEM_F32(p0), 10.0f);
        EXPECT_EQ(MEM_F32(p0 + 4), -90.0f);
        EXPECT_NEAR(distance(rdram, p1, p2), 2 * w, 0.05);
        EXPECT_NEAR(distance(rdram, p1, p3), 2 * h, 0.05);
        // w and h are half sizes, so the apex-to-corner distance is sqrt(w² + h² + d²).
        EXPECT_NEAR(distance(rdram, p0, p4), std::sqrt(w * w + h * h + d * d), 0.05);
    }
    // The rotation went to view 1's second slot, its fixed form beside it.
    EXPECT_NE(MEM_WU(kCameraMatrices + 128 + 64 + 60), 0u); // element (3, 3) = 1
    // kCameraFixed has the same layout as kCameraMatrices, 128 bytes per view and 64 per slot; the
    // stamp lands at view 1, slot 1, and element (3, 3) of the matrix there sits at byte 60.
    EXPECT_EQ(MEM_WU(kCameraFixed + 128 + 64), 0xF1F1F1F1u);
    // The far corners' middle lies at the volume's depth from the eye, whatever the turn.
    const float mx = (MEM_F32(p1) + MEM_F32(p4)) / 2, my = (MEM_F32(p1 + 4) + MEM_F32(p4 + 4)) / 2;
    // p1 and p4 are opposite far corners, so their midpoint is the far centre, 1000 from the eye.
    const float mz = (MEM_F32(p1 + 8) + MEM_F32(p4 + 8)) / 2;
    EXPECT_NEAR(std::sqrt((mx - 10) * (mx - 10) + (my + 90) * (my + 90) + (mz - 40) * (mz - 40)), 1000.0f, 0.05f);
}

TEST_F(ViewsTest, PlanesOfAViewVolume) {
    // An apex at the origin looking along +y, far corners at y = 10.
    const float points[15] = {0, 0, 0, -5, 10, -5, 5, 10, -5, -5, 10, 5, 5, 10, 5};
    for (uint32_t i = 0; i < 15; i++) {
        MEM_F32(kViewVolume + 4 * i) = points[i];
    }
    // Derives five planes of four floats (a, b, c, d) at kViewPlanes, 16 bytes apart; the fifth is
    // the far plane.
    call(func_80014A14);
    auto plane = [&](uint32_t i) {
        return std::array<float, 4>{MEM_F32(kViewPlanes + 16 * i), MEM_F32(kViewPlanes + 16 * i + 4),
                                    MEM_F32(kViewPlanes + 16 * i + 8), MEM_F32(kViewPlanes + 16 * i + 12)};
    };
    // Every plane passes through its points; the far plane is y = 10.
    const std::array<float, 4> far = plane(4);
    EXPECT_EQ(far[0], 0.0f);
    EXPECT_EQ(std::fabs(far[1]), 1.0f);
    // With b = ±1, d = -10b puts y = 10 on the plane: b * 10 + d = 0.
    EXPECT_EQ(far[3], -10.0f * far[1]);
    for (uint32_t i = 0; i < 4; i++) {
        const auto p = plane(i);
        EXPECT_EQ(p[3], 0.0f) << i; // through the apex
        // Points inside the volume lie on one side of all five planes.
        const float inside = p[1] * 5.0f;
        const float far_inside = far[0] * 0 + far[1] * 5.0f + far[3];
        // A positive product means the side plane and the far plane give the inside point the same
        // sign.
        EXPECT_GT(inside * far_inside, 0.0f) << i;
    }
}

TEST_F(ViewsTest, FixedViewWritesItsCommandsInOrder) {
    CameraFakes fakes;
    std::vector<float> look_at;
    // Translation and scaling are checked only for their call counts; perspective writes 0x1234 as
    // the halfword at r5, which the list then carries after 0xDB0E0000.
    FakeFunction translation(kTranslation), scaling(kScaling);
    FakeFunction perspective(
        kPerspective, [](uint8_t* rdram, MipsContext* ctx) { MEM_HU(static_cast<uint32_t>(ctx->r[5])) = 0x1234; });
    // Records the float in r5 and the stack arguments at 0x10 and 0x24 of the look-at call.
    FakeFunction lookat(kLookAt, [&](uint8_t* rdram, MipsContext* ctx) {
        look_at = {std::bit_cast<float>(static_cast<uint32_t>(ctx->r[5])), CameraFakes::arg(rdram, ctx, 0x10),
                   CameraFakes::arg(rdram, ctx, 0x24)};
    });
    // Fixed eye and target are integers in units of 1/1024: 4096, -204800 and 40960 become 4, -200
    // and 40, the values later checked in kViewVolume, kEyeY and kEyeZ.
    MEM_W(kFixedEye) = 4096;
    MEM_W(kFixedEye + 4) = -204800;
    MEM_W(kFixedEye + 8) = 40960;
    MEM_W(kFixedTarget) = 2048;
    // The word at 0x14 of the viewer object is what the call copies to kCurrentRegionRecord.
    MEM_WU(kViewerObject) = 0x80390000;
    MEM_WU(0x80390014) = 0x80391234;
    // Margins of 8 and 6 pixels shrink the scissor to (32, 24)-(1248, 936) in quarter pixels: 8 *
    // 4, 6 * 4, (320 - 8) * 4 and (240 - 6) * 4.
    MEM_W(kMarginX) = 8;
    MEM_W(kMarginY) = 6;
    // Two views are set; the fixed view leaves one, so its viewport command points at layout 0.
    MEM_W(kViewCount) = 2;
    put_viewport(0, 640, 480, 640, 480, 0.5f, 0.5f);

    call(func_80003B98);
    const Words w = written();
    ASSERT_GE(w.size(), 8u);
    EXPECT_EQ((Words{w[0], w[1], w[2], w[3], w[4], w[5]}),
              (Words{0xE7000000, 0, 0xDA380003, kBlock + 640 - 0x80000000, 0xDA380001, kBlock + 704 - 0x80000000}));
    // After the 3D state: viewport, scissor inside the margins, then the fixed view's nine commands.
    size_t at = 6;
    // The search assumes every command before the viewport takes two words, so it steps by two
    // until the viewport word.
    while (at < w.size() && w[at] != 0xDC080008) {
        at += 2;
    }
    // 22 words: viewport and scissor, then the nine commands after them, two words each.
    ASSERT_LT(at + 22, w.size());
    const Words fixed(w.begin() + static_cast<long>(at), w.begin() + static_cast<long>(at) + 22);
    const Words expected = {
        0xDC080008,
        kViewports,
        0xED000000 | (32u << 12) | 24u,
        (1248u << 12) | 936u,
        0xDC08000A,
        kBlock + 256,
        0xDC08030A,
        kBlock + 272,
        0xDA380007,
        kBlock + 128 - 0x80000000,
        0xDA380005,
        kBlock - 0x80000000,
        0xDB0E0000,
        0x1234,
        0xDB020000,
        0x30,
        0xDC08060A,
        kLight1,
        0xDC08090A,
        kLight2,
        0xDC080C0A,
        kAmbientLight,
    };
    EXPECT_EQ(fixed, expected);
    // The fixed view sets the far distance itself.
    EXPECT_EQ(MEM_WU(kFarDistance), 0x8000u);
    EXPECT_EQ(look_at, (std::vector<float>{2.0f, 1.0f, 1.0f})); // eye x 4096 / 1024 / 2, target x, up z
    EXPECT_EQ(MEM_WU(kCurrentRegionRecord), 0x80391234u);
    EXPECT_EQ(MEM_W(kViewCount), 1);
    EXPECT_EQ(MEM_F32(kEyeY), -200.0f);
    EXPECT_EQ(MEM_F32(kEyeZ), 40.0f);
    EXPECT_EQ(translation.calls(), 1);
    EXPECT_EQ(scaling.calls(), 1);
    EXPECT_EQ(MEM_F32(kViewVolume), 4.0f);
}

} // namespace

} // namespace views_test
