// Vertex animation: frames loaded once, the blend of two frames, single vertices, the
// vertex limit, and the rotation and scaling of the posed positions.
#include "model_fixture.h"

#include <test_support/model_collision.h>

#include <game/render/scene.h>

#include <array>
#include <random>
#include <string>

namespace pose_test {

namespace {

using game::model::kStaging;
using model_test::kAnim;
using model_test::kObject;
using model_test::ModelTest;
namespace mb = test_support::model;

// Drives two routines on a test memory image: func_8001CB00 poses a loaded model into the staging
// area, six bytes per vertex, and func_8001C2B4 then multiplies those staged positions by the
// placement matrix in place. The Pose fixture points the object at an animation record holding two
// frame indices and a blend weight; without one, frame 0 is posed. Models go in through put, and
// reads, copies and retags record what loading did. RotateScale loads a model of 64 vertices and
// fills the staging area itself, so its tests need no posing first.
class Pose : public ModelTest {
protected:
    // Links the object's word at +0x10 to the record, whose halfwords at +8 and +10 name the
    // frames blended from and to, and whose word at +12 is the weight t, where 1024 gives frame b
    // in full.
    void animate(int16_t a, int16_t b, int32_t t) {
        MEM_WU(kObject + 0x10) = kAnim;
        MEM_H(kAnim + 8) = a;
        MEM_H(kAnim + 10) = b;
        MEM_W(kAnim + 12) = t;
    }
};

// The cases fit a + ((b - a) * t >> 10) per coordinate: for t = 512 the x step is -3 * 512 >> 10 =
// -1.5, which the shift floors to -2 where a division would give -1. A frame blended with itself
// is unchanged.
TEST_F(Pose, BlendsTwoFramesWithAnArithmeticShift) {
    mb::ModelSpec spec;
    spec.frames = {{{0, 100, -7}, {5, 5, 5}}, {{-3, 300, 9}, {5, 5, 5}}, {{0, 0, 0}, {1, 1, 1}}};
    put(spec);
    struct Case {
        int16_t a, b;
        int32_t t;
        std::vector<int16_t> first;
    };
    for (const Case& c : {Case{0, 1, 0, {0, 100, -7}}, Case{0, 1, 512, {-2, 200, 1}}, Case{0, 1, 1024, {-3, 300, 9}},
                          Case{1, 1, 700, {-3, 300, 9}}, Case{1, 0, 256, {-3, 250, 5}}}) {
        animate(c.a, c.b, c.t);
        // 0xFFFFFFFF asks for every vertex, written to entries 0 onward.
        call(func_8001CB00, {kObject, 0xFFFFFFFF});
        EXPECT_EQ(staged(0), c.first) << c.a << " " << c.b << " " << c.t;
        EXPECT_EQ(staged(1), (std::vector<int16_t>{5, 5, 5}));
    }
    // Each frame was read from the cartridge once; later poses only renew its tag.
    EXPECT_EQ(reads.size(), 4u) << "the model's two reads, then frames 0 and 1";
    EXPECT_EQ(retags.back().tag, 130u);
}

TEST_F(Pose, ASingleVertexLandsInTheFirstEntry) {
    std::vector<mb::Position> frame;
    for (int16_t i = 0; i < 40; i++) frame.push_back({i, static_cast<int16_t>(-i), static_cast<int16_t>(2 * i)});
    put(mb::ModelSpec{.frames = {frame}});
    // A sentinel in entry 37, at six bytes per entry, shows that the one vertex asked for lands in
    // entry 0 and its own slot is not written.
    MEM_H(kStaging + 6 * 37) = 0x1111;
    call(func_8001CB00, {kObject, 37}); // no animation state: frame 0
    EXPECT_EQ(staged(0), (std::vector<int16_t>{37, -37, 74}));
    EXPECT_EQ(MEM_H(kStaging + 6 * 37), 0x1111) << "entry 37 untouched";
}

TEST_F(Pose, TheVertexLimitIs2921) {
    std::vector<mb::Position> frame(2921, mb::Position{1, 2, 3});
    frame.back() = {-4, -5, -6};
    put(mb::ModelSpec{.frames = {frame}});
    call(func_8001CB00, {kObject, 0xFFFFFFFF});
    EXPECT_EQ(staged(2920), (std::vector<int16_t>{-4, -5, -6}));

    // Raising the resident model's vertex count after loading makes the next pose stop the game
    // and name the count on stderr.
    MEM_HU(resident() + 0x14) = 2922;
    testing::internal::CaptureStderr();
    EXPECT_THROW(call(func_8001CB00, {kObject, 0xFFFFFFFF}), test_support::GameStopped);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("2922 vertices"), std::string::npos) << log;
}

TEST_F(Pose, ARawFrameIsCopiedNoFurtherThanItsBlock) {
    mb::ModelSpec spec;
    spec.frames = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}};
    spec.frame_packing = mb::Packing::Raw;
    spec.vertex_count = 2; // the frame block holds 12 bytes, the raw frame 24
    put(spec);
    call(func_8001CB00, {kObject, 0xFFFFFFFF});
    EXPECT_EQ(staged(1), (std::vector<int16_t>{4, 5, 6}));
    // One copy of the block's 12 bytes, though the raw frame spans 24; vertex 1 still arrives
    // because two vertices fill the block.
    EXPECT_EQ(copies, (std::vector<uint32_t>{12}));
}

// ---- Rotate and scale ------------------------------------------------------------------

// Element (row, column) of the 3 x 3 part, and its bit in the zero mask.
uint32_t bit_of(int row, int column) {
    // Bits run down from 0x100 in column order: (0,0) is 0x100, (1,0) is 0x80, (0,1) is 0x20 and
    // (2,2) is 1, so 0x1FF sets all nine elements and 0 none.
    return 0x100u >> (3 * column + row);
}

class RotateScale : public ModelTest {
protected:
    static constexpr uint32_t kCount = 64;

    void SetUp() override {
        ModelTest::SetUp();
        put(mb::ModelSpec{.vertex_count = kCount});
    }
    // Rows are 16 bytes apart, four floats each; m[3 * r + c] is row r, column c.
    void set_matrix(const std::array<float, 9>& m) {
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) MEM_F32(game::render::kPlacementMatrix + 16 * r + 4 * c) = m[3 * r + c];
        }
        MEM_F32(game::render::kPlacementMatrix + 48) = 999.0f; // the translation row is not applied
    }
};

TEST_F(RotateScale, EveryZeroPatternMatchesTheGeneralFormula) {
    std::mt19937 random(97);
    std::uniform_real_distribution<float> element(-2.5f, 2.5f);
    std::uniform_int_distribution<int> position(-12000, 12000);
    for (const uint32_t mask : {0x1B1u, 0x11Bu, 0x111u, 0x155u, 0x1FBu, 0x1DFu, 0x1FDu, 0x1FFu, 0x000u, 0x0AAu}) {
        for (int round = 0; round < 4; round++) {
            std::array<float, 9> m{};
            for (int r = 0; r < 3; r++) {
                // An element whose bit is clear is exactly 0.0f, so each zero pattern is checked
                // against the full formula; the seed of 97 makes a failure repeat.
                for (int c = 0; c < 3; c++) m[3 * r + c] = (mask & bit_of(r, c)) ? element(random) : 0.0f;
            }
            set_matrix(m);
            std::vector<std::array<int16_t, 3>> before(kCount);
            for (uint32_t i = 0; i < kCount; i++) {
                for (uint32_t k = 0; k < 3; k++) {
                    before[i][k] = static_cast<int16_t>(position(random));
                    MEM_H(kStaging + 6 * i + 2 * k) = before[i][k];
                }
            }
            call(func_8001C2B4, {kObject});
            for (uint32_t i = 0; i < kCount; i++) {
                const float x = before[i][0], y = before[i][1], z = before[i][2];
                for (uint32_t c = 0; c < 3; c++) {
                    // Column c is the row vector (x, y, z) times column c, added in this order in
                    // float, truncated toward zero to 32 bits and cut to 16; the match must be
                    // exact.
                    const float sum = (x * m[c] + y * m[3 + c]) + z * m[6 + c];
                    const auto expected = static_cast<int16_t>(static_cast<int32_t>(sum));
                    ASSERT_EQ(MEM_H(kStaging + 6 * i + 2 * c), expected)
                        << "mask " << std::hex << mask << " vertex " << std::dec << i << " column " << c;
                }
            }
        }
    }
}

TEST_F(RotateScale, DoublingWrapsToSixteenBits) {
    set_matrix({2, 0, 0, 0, 2, 0, 0, 0, 2});
    MEM_H(kStaging) = 20000;
    MEM_H(kStaging + 2) = -3;
    MEM_H(kStaging + 4) = -20000;
    call(func_8001C2B4, {kObject});
    // 20000 * 2 = 40000 wraps to 40000 - 65536 = -25536, and -40000 to 25536, with no clamping.
    EXPECT_EQ(staged(0), (std::vector<int16_t>{-25536, -6, 25536}));
}

// What the object-model collision (game/lib) relies on of loading, posing and the transform.
TEST_F(Pose, TheModelCodeKeepsTheModelCollisionsContract) {
    const std::vector<test_support::collision::Vertex> frame{{1, 2, 3}, {-40, 50, -6}, {700, -800, 9}};
    put(mb::ModelSpec{.frames = {{{1, 2, 3}, {-40, 50, -6}, {700, -800, 9}}}});
    test_support::collision::model_code_contract(rdram, ctx, kObject, frame);
}

} // namespace

} // namespace pose_test
