/*
 * Unit tests for the quarter-pixel rectangle, the N64 fixed-point matrix helpers and the pixel and
 * depth conversions; each builds inputs by hand, and table-driven cases stream a label or the
 * input into the failure message so a failing row can be identified.
 */
#include "kova/rdp_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using Kova::QuarterPixelRect;

TEST(QuarterPixelRect, MergeIntersectionAndStates) {
    QuarterPixelRect merged;
    // The reset state is inverted, so the first merge yields the merged rectangle itself; later
    // merges keep the smaller upper-left and the larger lower-right, e.g. (4,8,12,16) with
    // (0,10,20,14) gives (0,8,20,16).
    merged.reset();
    EXPECT_TRUE(merged.isInverted());
    merged.merge({4, 8, 12, 16});
    EXPECT_EQ(merged, QuarterPixelRect(4, 8, 12, 16));
    merged.merge({0, 10, 20, 14});
    EXPECT_EQ(merged, QuarterPixelRect(0, 8, 20, 16));

    // Intersection takes the larger upper-left and the smaller lower-right without clamping, so
    // disjoint inputs give an inverted rectangle, while the reset state or an inverted operand
    // yields the reset state.
    const struct {
        const char* name;
        QuarterPixelRect a, b, result;
    } intersections[] = {
        {"overlap", {0, 0, 8, 8}, {4, 4, 12, 12}, {4, 4, 8, 8}},
        {"disjoint gives an inverted rectangle", {0, 0, 8, 8}, {16, 16, 24, 24}, {16, 16, 8, 8}},
        {"with the reset state", {0, 0, 8, 8}, QuarterPixelRect::resetState(), QuarterPixelRect::resetState()},
        {"with an inverted one", {8, 0, 0, 8}, {0, 0, 8, 8}, QuarterPixelRect::resetState()},
    };
    for (const auto& c : intersections) {
        EXPECT_EQ(c.a.intersection(c.b), c.result) << c.name;
    }

    // Zero width (both x edges at 4) counts as empty but not inverted.
    const QuarterPixelRect line(4, 4, 4, 8);
    EXPECT_TRUE(line.isEmpty());
    EXPECT_FALSE(line.isInverted());
}

// Point containment includes the edges: (0,0) and (8,8) are inside, (9,4) is not, and the reset
// state contains no point.
TEST(QuarterPixelRect, Containment) {
    const QuarterPixelRect r(0, 0, 8, 8);
    EXPECT_TRUE(r.contains(QuarterPixelRect(0, 0, 8, 8)));
    EXPECT_FALSE(r.contains(QuarterPixelRect(0, 0, 9, 8)));
    EXPECT_TRUE(r.contains(8, 8));
    EXPECT_TRUE(r.contains(0, 0));
    EXPECT_FALSE(r.contains(9, 4));
    EXPECT_FALSE(QuarterPixelRect::resetState().contains(0, 0));
}

// The pixel edge is (value + 3 * ceil) >> 2 with an arithmetic shift: 5 gives 2 when rounding up
// and 1 when not, and -5 rounding up gives -1.
TEST(QuarterPixelRect, EdgesInPixels) {
    const struct {
        int32_t value, ceil, pixels;
    } edges[] = {{-1, 0, -1}, {1, 1, 1}, {5, 1, 2}, {5, 0, 1}, {8, 0, 2}, {8, 1, 2}, {-5, 1, -1}};
    for (const auto& e : edges) {
        const QuarterPixelRect r(e.value, e.value, e.value, e.value);
        EXPECT_EQ(r.left(e.ceil), e.pixels) << e.value << " " << e.ceil;
        EXPECT_EQ(r.bottom(e.ceil), e.pixels) << e.value << " " << e.ceil;
    }
    const QuarterPixelRect r(2, 1, 13, 10);
    // The two flags round the upper-left and lower-right edges: left(0) = 2 >> 2 = 0 and right(1)
    // = 16 >> 2 = 4.
    EXPECT_EQ(r.width(0, 1), 4 - 0);
    EXPECT_EQ(r.height(1, 0), 2 - 1);
    // The reset state's edges do not overflow.
    EXPECT_EQ(QuarterPixelRect::resetState().left(1), int32_t((int64_t(INT32_MAX) + 3) >> 2));
}

TEST(QuarterPixelRect, Scaled) {
    const QuarterPixelRect r(5, 6, 13, 14);
    // Pixels: ul (1, 1), lr rounded up (4, 5).
    EXPECT_EQ(r.scaled(2.0f, 1.5f), QuarterPixelRect(8, 4, 32, 24));
    EXPECT_EQ(r.scaled(0.5f, 0.5f), QuarterPixelRect(0, 0, 8, 8));
    // Values that do not fit an integer saturate instead of overflowing the conversion.
    EXPECT_EQ(r.scaled(std::nanf(""), std::nanf("")), QuarterPixelRect(0, 0, 0, 0));
    // A huge positive product is expected as INT32_MAX shifted left two bits in unsigned
    // arithmetic, and a huge negative one as 0.
    EXPECT_EQ(QuarterPixelRect(0, 0, 4, 4).scaled(1e12f, -1e12f).lrx, int32_t(uint32_t(INT32_MAX) << 2));
    EXPECT_EQ(QuarterPixelRect(0, 0, 4, 4).scaled(1e12f, -1e12f).lry, 0);
}

// An N64 fixed-point matrix laid out as the runtime holds RDRAM: halfword at N64 offset
// o stored at o ^ 2.
void putHalf(uint8_t* matrix, uint32_t offset, uint16_t value) {
    // Offset ^ 2 swaps the two halfwords inside each 32-bit word.
    std::memcpy(matrix + (offset ^ 2), &value, 2);
}

TEST(FixedMatrix, ConvertsAndRewritesHalves) {
    alignas(16) uint8_t source[64] = {};
    // The first 16 halfwords are integer parts and the next 16 are fractions, so 0xFFFE reads as
    // -2 and fraction 0x8000 adds 0.5.
    for (uint32_t i = 0; i < 16; i++) {
        putHalf(source, 2 * i, uint16_t(i == 5 ? 0xFFFE : i));
        putHalf(source, 32 + 2 * i, uint16_t(i == 0 ? 0x8000 : 0));
    }
    alignas(16) float out[16];
    Kova::fixedMatrixToFloat(source, out);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[5], -2.0f);
    EXPECT_EQ(out[15], 15.0f);

    // Each setter replaces one half and keeps the other; row 1, column 1 is out[5], so integer
    // 0xFFFF (-1) plus the 0.5 fraction gives -0.5.
    Kova::setFixedMatrixInteger(out, 0, 0, 3);
    EXPECT_EQ(out[0], 3.5f);
    Kova::setFixedMatrixFraction(out, 0, 0, 0x4000);
    EXPECT_EQ(out[0], 3.25f);
    Kova::setFixedMatrixFraction(out, 1, 1, 0x8000);
    EXPECT_EQ(out[5], -1.5f);
    Kova::setFixedMatrixInteger(out, 1, 1, 0xFFFF);
    EXPECT_EQ(out[5], -0.5f);
}

TEST(PixelConversions, Table) {
    EXPECT_EQ(Kova::rgba16ToFloat4(0xFFFF), Kova::float4(1, 1, 1, 1));
    EXPECT_EQ(Kova::rgba16ToFloat4(0xFFFE).w, 0.0f);
    // The 5-bit red field 1 widens to (1 << 3) | (1 >> 2) = 8.
    EXPECT_EQ(Kova::rgba16ToFloat4(0x0843).x, float((1 << 3) | 0) / 255.0f);
    EXPECT_EQ(Kova::rgba16ToFloat4(0x0843).z, float((1 << 3) | 0) / 255.0f);
    EXPECT_EQ(Kova::rgba32ToFloat4(0xFF8000FF), Kova::float4(1.0f, 128.0f / 255.0f, 0.0f, 1.0f));

    // Channels are clamped to [0, 1] and NaN packs as 0; 0.5 packs as 0x7F and 0.502 as 0x80.
    const struct {
        Kova::float4 value;
        uint32_t packed;
    } packs[] = {
        {{0.5f, 0.5f, 0.5f, 0.5f}, 0x7F7F7F7F},  {{1, 0, 0, 1}, 0xFF0000FF},
        {{2.0f, -1.0f, 0.0f, 1.0f}, 0xFF0000FF}, {{0.502f, 0, 0, 0}, 0x80000000},
        {{std::nanf(""), 0, 0, 0}, 0x00000000},
    };
    for (const auto& p : packs) {
        EXPECT_EQ(Kova::float4ToRGBA32(p.value), p.packed) << std::hex << p.packed;
    }
    // Each 8-bit value must survive the float round trip unchanged.
    for (uint32_t c : {0x00000000u, 0x12345678u, 0xFFFFFFFFu, 0x80FF017Fu}) {
        EXPECT_EQ(Kova::float4ToRGBA32(Kova::rgba32ToFloat4(c)), c) << std::hex << c;
    }

    EXPECT_EQ(Kova::depth16ToFloat(0xFFFF), 1.0f);
    // 0xFFFF and 0xFFFC both give 1.0, so the lowest two bits do not change this result.
    EXPECT_EQ(Kova::depth16ToFloat(0xFFFC), 1.0f);
    EXPECT_EQ(Kova::depth16ToFloat(0), 0.0f);
    // Exponent 1, mantissa 0: (0 << 5) - 0x20000 + 0x40000.
    EXPECT_FLOAT_EQ(Kova::depth16ToFloat(0x2000), float(0x20000 / 262143.0));
}

} // namespace
