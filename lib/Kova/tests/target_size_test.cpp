/*
 * These table tests cover three helpers: the scaled render-target size, the scale that gives an
 * even width, and the multisampling description built from a sample count and a support flag. The
 * cases fix the rounding. A zero or NaN scale gives a size of 1, and an oversized target gives
 * 16384. Unused sample-location entries are zero.
 */
#include "kova/target_size.h"

#include <gtest/gtest.h>

namespace {

TEST(ScaledTargetSize, Table) {
    const struct {
        uint32_t width, height;
        Kova::float2 scale;
        Kova::ScaledTargetSize size;
    } cases[] = {
        {320, 240, {2.0f, 2.0f}, {640, 480, 0}},
        {320, 240, {3.0f, 2.0f}, {960, 480, 0}},
        // w' = 960, d = 80, s = 3: (3 - 80 mod 3) mod 3 = 1.
        {320, 240, {2.5f, 3.0f}, {800, 720, 1}},
        {320, 240, {0.0f, 0.0f}, {1, 1, 0}},
        {100000, 100000, {1.0f, 1.0f}, {16384, 16384, 0}},
        // 1.6 rounds to 2, 0.4 to 0 and then 1.
        {1, 1, {1.6f, 0.4f}, {2, 1, 0}},
        {320, 240, {std::nanf(""), 1.0f}, {1, 240, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Kova::computeScaledTargetSize(c.width, c.height, c.scale), c.size)
            << c.width << "x" << c.height << " at " << c.scale.x << "," << c.scale.y;
    }
}

TEST(ScaledTargetSize, EvenWidthScale) {
    // An even width keeps its scale. Width 321 gets x scale 322/321, so the scaled width becomes
    // 322. A zero width leaves the scale unchanged. The y scale is always passed through
    // unchanged.
    EXPECT_EQ(Kova::computeEvenWidthScale(320, {1.5f, 2.0f}), Kova::float2(1.5f, 2.0f));
    EXPECT_EQ(Kova::computeEvenWidthScale(321, {1.0f, 3.0f}), Kova::float2(322.0f / 321.0f, 3.0f));
    EXPECT_EQ(Kova::computeEvenWidthScale(0, {1.0f, 1.0f}), Kova::float2(1.0f, 1.0f));
}

TEST(Multisampling, Descriptions) {
    // Without support, asking for eight samples falls back to one sample with no custom locations.
    const nerith::RenderMultisampling unsupported = Kova::makeMultisampling(8, false);
    EXPECT_EQ(unsupported.sampleCount, 1u);
    EXPECT_FALSE(unsupported.sampleLocationsEnabled);

    // One sample leaves custom locations off even when they are supported.
    const nerith::RenderMultisampling one = Kova::makeMultisampling(1, true);
    EXPECT_EQ(one.sampleCount, 1u);
    EXPECT_FALSE(one.sampleLocationsEnabled);

    const nerith::RenderMultisampling eight = Kova::makeMultisampling(8, true);
    EXPECT_EQ(eight.sampleCount, 8u);
    EXPECT_TRUE(eight.sampleLocationsEnabled);
    // The first and last of the eight locations are checked, and entry 8, past the count, must
    // stay zero.
    EXPECT_EQ(eight.sampleLocations[0].x, 4);
    EXPECT_EQ(eight.sampleLocations[0].y, 2);
    EXPECT_EQ(eight.sampleLocations[7].x, 7);
    EXPECT_EQ(eight.sampleLocations[7].y, 0);
    EXPECT_EQ(eight.sampleLocations[8].x, 0);

    const nerith::RenderMultisampling four = Kova::makeMultisampling(4, true);
    // With four samples, entry 3 is the last one set and entry 4 stays zero.
    EXPECT_EQ(four.sampleLocations[3].x, 5);
    EXPECT_EQ(four.sampleLocations[3].y, 7);
    EXPECT_EQ(four.sampleLocations[4].x, 0);

    const nerith::RenderMultisampling sixteen = Kova::makeMultisampling(16, true);
    EXPECT_EQ(sixteen.sampleCount, 16u);
    EXPECT_TRUE(sixteen.sampleLocationsEnabled);
    EXPECT_EQ(sixteen.sampleLocations[0].x, 0);
}

} // namespace
