// The draw-attribute mask, the attribute names and the one-texel-per-pixel rectangle test.
#include <gtest/gtest.h>

#include <string>

#include "kova/state.h"
#include "kova/workload.h"

namespace draw_attributes_test {

// Attribute numbers are taken modulo 32, so bit 0 also answers for 32 and bit 31 for 63.
TEST(DrawAttributes, AttributeNumbersWrapAtThirtyTwo) {
    Kova::DrawAttributes attributes;
    EXPECT_FALSE(attributes.any());
    attributes = Kova::DrawAttributes(1u);
    EXPECT_TRUE(attributes.isSet(0));
    EXPECT_TRUE(attributes.isSet(32));
    EXPECT_FALSE(attributes.isSet(31));
    attributes = Kova::DrawAttributes(0x80000000u);
    EXPECT_TRUE(attributes.isSet(31));
    EXPECT_TRUE(attributes.isSet(63));
    EXPECT_FALSE(attributes.isSet(0));
    EXPECT_TRUE(attributes.any());
    // The mask takes a raw bit, so a DrawAttribute must first be turned into its shift.
    attributes |= 1u << uint32_t(Kova::DrawAttribute::Combine);
    EXPECT_TRUE(attributes.isSet(uint32_t(Kova::DrawAttribute::Combine)));
    attributes.clear();
    EXPECT_FALSE(attributes.any());
    EXPECT_EQ(uint32_t(attributes), 0u);
}

// Numbers without a name, both inside and outside the named range, come back as "Unknown".
TEST(DrawAttributes, NamesOfNumberedAttributes) {
    const std::pair<uint32_t, const char*> names[] = {
        {0, "Zero"},       {1, "UID"},       {2, "Tris"},      {3, "Unknown"},    {5, "Scissor"},
        {7, "Combine"},    {8, "Texture"},   {9, "OtherMode"}, {10, "Unknown"},   {11, "GeometryMode"},
        {12, "PrimColor"}, {13, "EnvColor"}, {14, "FogColor"}, {15, "FillColor"}, {16, "BlendColor"},
        {18, "Lights"},    {22, "Unknown"},  {26, "Extended"}, {27, "Unknown"},   {31, "Unknown"},
    };
    for (const auto& [attribute, name] : names) {
        EXPECT_EQ(std::string(Kova::drawAttributeName(attribute)), name) << attribute;
    }
}

TEST(DrawCall, UnscaledTextureRectangleStepsByExactlyOneTexel) {
    // The steps are 5.10 fixed point, so 0x0400 is one texel per pixel, 0x0200 half and 0x0800
    // two.
    struct Case {
        uint16_t dsdx;
        uint16_t dtdy;
        bool unscaled;
    } cases[] = {
        {0x0400, 0x0400, true},  {0x0400, 0xFC00, true},  {0xFC00, 0xFC00, true},  {0x0400, 0x0200, false},
        {0x0800, 0x0400, false}, {0x0401, 0x0400, false}, {0x0000, 0x0400, false},
    };
    for (const Case& c : cases) {
        Kova::DrawCall call;
        // The cast makes 0xFC00 read as -1024, a step of minus one texel, which still counts as
        // unscaled; 0x0401 misses by one unit and fails.
        call.rectDsdx = int16_t(c.dsdx);
        call.rectDtdy = int16_t(c.dtdy);
        EXPECT_EQ(call.isUnscaledTextureRectangle(), c.unscaled) << std::hex << c.dsdx << " " << c.dtdy;
    }
}

} // namespace draw_attributes_test
