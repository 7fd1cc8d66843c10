// Collision geometry streams: the triangle tests, the floor search and the model walk, on
// hand-built streams and hand-computed planes.
#include <game/kit.h>
#include <game/lib/collision_query.h>
#include <game/lib/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace collision_streams_test {

namespace {

using namespace game;
using test_support::FakeFunction;

constexpr uint32_t kStream = 0x80300000;

struct Stopped {};

class StreamTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::lib::register_functions();
        game::lib::set_idle_stop_for_tests([](uint8_t*) { throw Stopped{}; });
        vantor::mem_write_f64(rdram, query::kSteepLimit, 0.7);
        MEM_F32(query::kRadius) = 10.0f;
    }
    void TearDown() override { game::lib::set_idle_stop_for_tests(nullptr); }
    void stream(std::vector<uint8_t> bytes) {
        uint32_t at = kStream;
        for (uint8_t b : bytes) {
            MEM_BU(at++) = b;
        }
    }
    void vertex(uint32_t i, int16_t x, int16_t y, int16_t z) {
        MEM_H(query::kStaging + 6 * i) = x;
        MEM_H(query::kStaging + 6 * i + 2) = y;
        MEM_H(query::kStaging + 6 * i + 4) = z;
    }
    void centre(float x, float y, float z) {
        MEM_F32(query::kX) = x;
        MEM_F32(query::kY) = y;
        MEM_F32(query::kZ) = z;
    }
    int32_t floor() { return call(func_80028ECC, {kStream}).v0_s32(); }
    // func_8000A214: the unit normal of (v1 - v0) x (v2 - v0) and -n.v0.
    FakeFunction plane{
        0x8000A214, [](uint8_t* rdram, MipsContext* c) {
            const uint32_t t = reg32(c, mips_reg::a0), p = reg32(c, mips_reg::a1);
            double v[3][3];
            for (int j = 0; j < 3; j++) {
                for (int k = 0; k < 3; k++) {
                    v[j][k] = MEM_W(t + 12 * j + 4 * k);
                }
            }
            const double a[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
            const double b[3] = {v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
            double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (double& x : n) {
                x /= len;
            }
            MEM_F32(p) = static_cast<float>(n[0]);
            MEM_F32(p + 4) = static_cast<float>(n[1]);
            MEM_F32(p + 8) = static_cast<float>(n[2]);
            MEM_F32(p + 12) = static_cast<float>(-(n[0] * v[0][0] + n[1] * v[0][1] + n[2] * v[0][2]));
        }};
    bool inside_answer = true;
    FakeFunction inside{
        0x8000AECC, [this](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, inside_answer ? 0x101 : 0x100); }};
    std::vector<std::array<int32_t, 9>> resolved;
    FakeFunction resolve{0x8002255C, [this](uint8_t* rdram, MipsContext*) {
                             std::array<int32_t, 9> t{};
                             for (uint32_t k = 0; k < 9; k++) {
                                 t[k] = MEM_W(query::kTriangle + 4 * k);
                             }
                             resolved.push_back(t);
                         }};
};

TEST_F(StreamTest, AnEmptyStreamHasNoFloor) {
    stream({7});
    EXPECT_EQ(floor(), -60000);
}

// A flat floor at height z over (0..100, 0..100), slots 0..2; and a second triangle.
TEST_F(StreamTest, FloorSearch) {
    struct Case {
        int16_t z;
        float centre;
        int32_t result;
    };
    // Exactly 2.0 above the centre counts; above it does not; negative heights truncate toward zero.
    for (const Case c : {Case{12, 10.0f, 12}, Case{13, 10.0f, -60000}, Case{-10, -11.5f, -10}}) {
        vertex(0, 0, 0, c.z);
        vertex(1, 100, 0, c.z);
        vertex(2, 0, 100, c.z);
        stream({0, 3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 6, 1, 2, 1, 0, 7});
        centre(10, 10, c.centre);
        EXPECT_EQ(floor(), c.result) << c.z;
    }
    // A floor sloping in x: z = 50 - x / 2 at x; at x = 20 it is 40.
    vertex(0, 0, 0, 50);
    vertex(1, 100, 0, 0);
    vertex(2, 0, 100, 50);
    centre(20, 10, 45);
    stream({0, 3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 6, 1, 2, 1, 0, 7});
    EXPECT_EQ(floor(), 40);
    // Outside the triangle the column test fails.
    inside_answer = false;
    EXPECT_EQ(floor(), -60000);
}

TEST_F(StreamTest, TheSteepByteSurvivesAFlatterFloor) {
    // Steep: z rises 3 per unit of x (nz about 0.32); flat at 30, above it.
    vertex(0, 0, 0, 0);
    vertex(1, 10, 0, 30);
    vertex(2, 0, 100, 0);
    vertex(3, -100, -100, 30);
    vertex(4, 100, -100, 30);
    vertex(5, 0, 100, 30);
    MEM_HU(query::kSlots) = 0;
    stream({1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3, 0, 0,
            0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 6, 2, 2, 1, 0, 5, 4, 3, 7});
    centre(5, 0, 30);
    MEM_BU(query::kSteep) = 0;
    EXPECT_EQ(floor(), 30);
    EXPECT_EQ(MEM_BU(query::kSteep), 1u) << "found steep first, kept after the flat one replaced it";
    // Equal height does not replace: flat first, then the steep one at the same height.
    MEM_BU(query::kSteep) = 0;
    stream({1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3, 0, 0,
            0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 6, 2, 5, 4, 3, 2, 1, 0, 7});
    vertex(1, 10, 0, 60); // steep again, reaching 30 at x = 5
    EXPECT_EQ(floor(), 30);
    EXPECT_EQ(MEM_BU(query::kSteep), 0u);
}

TEST_F(StreamTest, OpcodesAndSlots) {
    for (uint32_t k = 0; k < 8; k++) {
        MEM_HU(query::kSlots + 2 * k) = 0x7777;
    }
    // Opcode 0 with n = 0 writes nothing; the next opcode 0 starts at slot 0; opcode 1 reads
    // big-endian halfwords; 2-5 and 13 skip operands, 14 and 15 none.
    stream(
        {0, 0, 2, 9, 13, 9, 9, 14, 15, 0, 2, 5, 1, 1, 1, 1, 1, 4, 1, 1, 1, 1, 1, 1, 1, 0x12, 0x34, 0, 0, 0, 0, 0, 7});
    call(func_80029158, {kStream});
    EXPECT_EQ(MEM_HU(query::kSlots), 0x1234u);
    EXPECT_EQ(MEM_HU(query::kSlots + 2), 4u);
    EXPECT_EQ(MEM_HU(query::kSlots + 4), 0x7777u);
    // Vertex j of a triangle comes from the slot in byte 2 - j.
    MEM_HU(query::kSlots + 0) = 0;
    MEM_HU(query::kSlots + 2) = 1;
    MEM_HU(query::kSlots + 4) = 2;
    vertex(0, 1, 2, 3);
    vertex(1, 4, 5, 6);
    vertex(2, 7, 8, 9);
    centre(4, 5, 6);
    MEM_F32(query::kRadius) = 10;
    stream({6, 1, 0, 1, 2, 7});
    call(func_80029158, {kStream});
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved[0], (std::array<int32_t, 9>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
}

TEST_F(StreamTest, InvalidOpcodesStop) {
    for (const uint8_t op : {8, 12, 16, 255}) {
        MEM_HU(query::kSlots) = 0x5555;
        stream({op, 0, 1, 2, 3});
        EXPECT_THROW(call(func_80029158, {kStream}), Stopped) << int(op);
        EXPECT_THROW(call(func_80028ECC, {kStream}), Stopped) << int(op);
        EXPECT_EQ(MEM_HU(query::kSlots), 0x5555u);
        EXPECT_TRUE(resolved.empty());
    }
}

TEST_F(StreamTest, BoxTestRejectsAxisByAxis) {
    MEM_HU(query::kSlots) = 0;
    MEM_HU(query::kSlots + 2) = 1;
    MEM_HU(query::kSlots + 4) = 2;
    vertex(0, 100, 1, 2);
    vertex(1, 110, 3, 4);
    vertex(2, 120, 5, 6);
    for (uint32_t k = 0; k < 9; k++) {
        MEM_W(query::kTriangle + 4 * k) = -1;
    }
    centre(0, 0, 0);
    EXPECT_EQ(call(func_80028570, {0, 1, 2}).v0_32(), 0u);
    EXPECT_EQ(MEM_W(query::kTriangle), 100) << "x written";
    EXPECT_EQ(MEM_W(query::kTriangle + 4), -1) << "y and z left unwritten";
    EXPECT_EQ(MEM_W(query::kTriangle + 8), -1);
    centre(91, 0, 0); // 91 - 10 is below 100... and 91 + 10 reaches it
    MEM_F32(query::kPassed) = 5.0f;
    EXPECT_EQ(call(func_80028570, {0, 1, 2}).v0_32(), 1u);
    EXPECT_EQ(MEM_F32(query::kPassed), 0.0f);
    EXPECT_EQ(MEM_W(query::kTriangle + 32), 6);
    EXPECT_EQ(plane.calls(), 1);
    centre(130.5f, 0, 0);
    EXPECT_EQ(call(func_80028570, {0, 1, 2}).v0_32(), 0u) << "130.5 - 10 is past 120";
}

} // namespace

} // namespace collision_streams_test
