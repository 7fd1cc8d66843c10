/*
 * Checks the world geometry routines by writing inputs into emulated game memory, calling each one
 * through call(), and comparing what it leaves in memory or returns in f0 and v0. GeometryTest
 * adds helpers that lay out consecutive four-byte floats or words, read four floats back, and fill
 * the cosine-to-angle table that the nearest-point routine reads. Sentinel 9s in kOut show whether
 * a routine wrote anything at all.
 */
#include <game/world/functions.h>

#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

namespace geometry_test {

namespace {

using namespace game::world;
using test_support::CallArgs;
using test_support::FakeFunction;

constexpr uint32_t kA = 0x80300000, kB = 0x80300100, kC = 0x80300200, kOut = 0x80300300;

class GeometryTest : public test_support::GameMemoryTest {
protected:
    void put(uint32_t addr, std::initializer_list<float> values) {
        for (float v : values) {
            MEM_F32(addr) = v;
            addr += 4;
        }
    }
    void put_int(uint32_t addr, std::initializer_list<int32_t> values) {
        for (int32_t v : values) {
            MEM_W(addr) = v;
            addr += 4;
        }
    }
    std::array<float, 4> read4(uint32_t addr) {
        return {MEM_F32(addr), MEM_F32(addr + 4), MEM_F32(addr + 8), MEM_F32(addr + 12)};
    }
    // The cosine-to-angle table: entry i is the angle whose cosine is i / 2048 - 1.
    void put_angle_table() {
        for (uint32_t i = 0; i < 4096; i++) {
            MEM_F32(kCosineToAngle + 4 * i) = std::acos(static_cast<float>(i) / 2048.0f - 1.0f);
        }
    }
};

TEST_F(GeometryTest, ByteLoopsRunStrictlyAscending) {
    for (uint32_t i = 0; i < 8; i++) {
        MEM_BU(kA + i) = static_cast<uint8_t>(i + 1);
    }
    // Overlapping copy of 6 bytes from kA to kA + 1. Going upwards one byte at a time, each byte
    // copies the 1 just written, so kA .. kA + 6 all become 1 and kA + 7 keeps 8.
    call(func_800097A0, {kA + 1, kA, 6});
    for (uint32_t i = 0; i < 7; i++) {
        EXPECT_EQ(MEM_BU(kA + i), 1) << i;
    }
    EXPECT_EQ(MEM_BU(kA + 7), 8);
    // Fills three bytes with 0x34, the low byte of 0x1234. The next call has a count of 0, so the
    // fourth byte stays zero.
    call(func_80009828, {kB, 0x1234, 3});
    call(func_80009828, {kB + 3, 0x99, 0});
    EXPECT_EQ(MEM_WU(kB), 0x34343400u);
}

TEST_F(GeometryTest, PlaneThroughThreePoints) {
    struct Case {
        const char* name;
        std::array<float, 9> points;
        bool writes;
        std::array<float, 4> plane;
    };
    // The normal follows the point order: (1,0,0) × (0,1,0) = (0,0,1) and d = -(n · p) = -5, and
    // swapping two points flips both signs. Collinear points leave the 9s in place.
    const Case cases[] = {
        {"counter-clockwise", {0, 0, 5, 1, 0, 5, 0, 1, 5}, true, {0, 0, 1, -5}},
        {"clockwise", {0, 0, 5, 0, 1, 5, 1, 0, 5}, true, {0, 0, -1, 5}},
        {"collinear", {0, 0, 0, 1, 1, 1, 2, 2, 2}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(kOut, {9, 9, 9, 9});
        for (uint32_t i = 0; i < 9; i++) {
            MEM_F32(kA + 4 * i) = c.points[i];
            // The same points are also stored as truncated words at kB, so the float and integer
            // plane routines are held to one expectation.
            MEM_W(kB + 4 * i) = static_cast<int32_t>(c.points[i]);
        }
        const std::array<float, 4> expected = c.writes ? c.plane : std::array<float, 4>{9, 9, 9, 9};
        call(func_8000A118, {kA, kOut});
        EXPECT_EQ(read4(kOut), expected);
        put(kOut, {9, 9, 9, 9});
        call(func_8000A214, {kB, kOut});
        EXPECT_EQ(read4(kOut), expected);
    }
    // The unit normal of a degenerate triangle is all zeros.
    call(func_80009ECC, {kA, kOut});
    // kA still holds the collinear points, so x, y and z become 0 and the fourth word keeps its 9.
    EXPECT_EQ(read4(kOut), (std::array<float, 4>{0, 0, 0, 9}));
}

TEST_F(GeometryTest, VectorsDistancesAndSignedDistance) {
    put(kA, {3, 0, 4});
    call(func_8000C27C, {kA});
    EXPECT_FLOAT_EQ(MEM_F32(kA), 0.6f);
    EXPECT_EQ(MEM_F32(kA + 4), 0.0f);
    EXPECT_FLOAT_EQ(MEM_F32(kA + 8), 0.8f);
    put(kB, {0, 0, 0});
    call(func_8000C27C, {kB});
    EXPECT_EQ(read4(kB)[0], 0.0f);

    put(kA, {1, 2, 3});
    put(kB, {4, 6, 3});
    EXPECT_EQ(call(func_8000C220, {kA, kB}).f0, 5.0f);
    call(func_8000C334, {kA, kB, kA}); // the result may be an input
    EXPECT_EQ(read4(kA), (std::array<float, 4>{3, 4, 0, 0}));

    put(kC, {0, 0, 1, -5});
    put(kA, {7, 8, 2});
    // (0, 0, 1, -5) is the plane z = 5, so (7, 8, 2) gives 2 - 5 = -3, negative below the plane.
    EXPECT_EQ(call(func_8000A5C4, {kA, kC}).f0, -3.0f);
    EXPECT_EQ(call(func_80033D00, CallArgs{{}, 2.25f, {}, {}, {}}).f0, 1.5f);
}

TEST_F(GeometryTest, LineAndPlane) {
    put(kC, {0, 0, 1, -5});
    put(kFallbackPoint, {11, 12, 13});
    put(kA, {1, 2, 0});
    put(kB, {3, 2, 2});
    // Worked: t = -(0 - 5) / (2 - 0) = 2.5, so (1,2,0) + 2.5 × (2,0,2) = (6,2,5). The routine
    // returns its output pointer.
    EXPECT_EQ(call(func_8000A8BC, {kOut, kC, kA, kB}).v0_32(), kOut);
    EXPECT_EQ(read4(kOut), (std::array<float, 4>{6, 2, 5, 0})); // beyond B: t is not limited
    put(kB, {3, 2, 0});
    // A level segment never meets z = 5, so the point at kFallbackPoint is copied out instead.
    call(func_8000A8BC, {kOut, kC, kA, kB});
    EXPECT_EQ(read4(kOut), (std::array<float, 4>{11, 12, 13, 0}));
}

TEST_F(GeometryTest, NearestPointOfASegment) {
    put_angle_table();
    FakeFunction cosine(kCosine, [](uint8_t*, MipsContext* ctx) { ctx->f[0].fl = std::cos(ctx->f[12].fl); });
    put(kA, {0, 0, 0});
    put(kB, {10, 0, 0});

    put(kC, {13, 4, 0}); // beyond B
    // Past B the nearest point is B itself, 5 away by the 3-4-5 triangle. The distance comes back
    // negative and is also stored as the fourth word.
    EXPECT_EQ(call(func_8000A5FC, {kOut, kC, kA, kB}).f0, -5.0f);
    EXPECT_EQ(read4(kOut), (std::array<float, 4>{10, 0, 0, -5}));

    put(kC, {-3, 0, 4}); // behind A
    call(func_8000A5FC, {kOut, kC, kA, kB});
    EXPECT_EQ(read4(kOut), (std::array<float, 4>{0, 0, 0, -5}));

    put(kC, {5, 3, 0}); // beside the middle: the foot goes through the table
    const float d = call(func_8000A5FC, {kOut, kC, kA, kB}).f0;
    const auto r = read4(kOut);
    EXPECT_NEAR(r[0], 5.0f, 0.05f);
    EXPECT_NEAR(r[1], 0.0f, 1e-6f);
    EXPECT_GT(d, 0.0f);
    EXPECT_NEAR(d, 3.0f, 0.01f);
    EXPECT_EQ(r[3], d);
}

TEST_F(GeometryTest, CosineToAngleClampsToTheTable) {
    for (uint32_t i = 0; i < 4096; i++) {
        MEM_WU(kCosineToAngle + 4 * i) = 0x3F800000 + i; // a float that names its entry
    }
    MEM_WU(kCosineToAngle - 4) = 0x7FC00000;
    struct Case {
        float cosine;
        uint32_t entry;
    };
    const Case cases[] = {{1.0f, 4095}, {-1.0f, 0}, {0.0f, 2048},
                          {5.0f, 4095}, {-7.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        const float f0 = call(func_800098B8, CallArgs{{}, c.cosine, {}, {}, {}}).f0;
        EXPECT_EQ(std::bit_cast<uint32_t>(f0), 0x3F800000 + c.entry) << c.cosine;
    }
}

TEST_F(GeometryTest, TriangleTestSeenFromAbove) {
    put_int(kScratchTriangle, {0, 0, 7, 10, 0, 7, 5, 10, 7});
    struct Case {
        float x, y;
        uint32_t inside;
    };
    const Case cases[] = {
        {5, 3, 1},      {1, 8, 0},  {9, 8, 0}, {-1, 2, 0},
        {11, 0.5f, 0},  {5, 10, 1}, // on the top vertex: the largest w is 0, which the bounds do not reject
        {5, 10.01f, 0},             // just above it: rejected by the bounds
        {10, 0, 0},                 // on vertex 1: no edge crosses below it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(func_8000AECC, CallArgs{{}, c.x, c.y, {}, {}}).v0_32(), c.inside) << c.x << ", " << c.y;
    }
}

TEST_F(GeometryTest, ApproximateDistanceOfTwoBodies) {
    put_int(kA, {4096, 0, 0});
    put_int(kB, {0, 1024, 2048});
    MEM_H(kA + body::kCentreOffset) = 2;
    MEM_H(kB + body::kCentreOffset) = 0;
    // Worked: A's offset 2 lifts its z by 2 × 1024 to match B's 2048. The result is the largest
    // gap, 4096, plus (1024 + 0) / 4, and v0 returns the vertical gap, 0.
    const auto r = call(func_8000C38C, {kA, kB});
    EXPECT_EQ(r.f0, 4096.0f + (1024.0f + 0.0f) * 0.25f);
    EXPECT_EQ(r.v0_32(), 0u);
    MEM_H(kA + body::kCentreOffset) = -10;
    const auto s = call(func_8000C38C, {kA, kB});
    // With offset -10 the vertical gap of 12288 becomes the largest and is returned in v0.
    EXPECT_EQ(s.v0_32(), 10240u + 2048u);
    EXPECT_EQ(s.f0, 12288.0f + (4096.0f + 1024.0f) * 0.25f);
}

} // namespace

} // namespace geometry_test
