// The mapping of a framebuffer pair onto its render target: aspect factors, rectangles with
// origins, projection and rectangle placement, and the ubershader traits.
#include <kova/framebuffer_pair_space.h>

#include <gtest/gtest.h>

#include <cmath>

namespace framebuffer_pair_space_test {

using Kova::QuarterPixelRect;

// The game's aspect and the wide target aspect. Their ratio, (4/3) / (16/9) = 0.75, is the factor
// the tests below expect for a pair near the source aspect.
constexpr float Source = 4.0f / 3.0f;
constexpr float Wide = 16.0f / 9.0f;
// As an origin this leaves that edge unanchored. With both edges None, the scaled rectangle stays
// centred on the target.
constexpr uint16_t None = Kova::NoHorizontalOrigin;

// Builds a quarter-pixel rectangle at the origin. The shifts by 2 turn 320 x 240 into {0, 0, 1280,
// 960}.
QuarterPixelRect pixels(int32_t width, int32_t height) {
    return {0, 0, width << 2, height << 2};
}

TEST(FramebufferPairSpace, AspectFactor) {
    struct Case {
        int32_t width, height;
        float expected;
    };
    // 340 x 240 has an aspect of about 1.42 and still gets 0.75. 360 x 240 (1.5) and 320 x 200
    // (1.6) are too far from 4/3 and get 1.
    const Case cases[] = {
        {320, 240, 0.75f}, {320, 480, 0.75f}, // the height counts double
        {640, 480, 0.75f},                    // and the width half
        {340, 240, 0.75f},                    // 6 % off the source aspect
        {360, 240, 1.0f},                     // 12.5 % off
        {320, 200, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(Kova::framebufferAspectFactor(pixels(c.width, c.height), Source, Wide), c.expected)
            << c.width << "x" << c.height;
    }
}

// Each case scales a quarter-pixel rectangle by 2 into a 640 x 480 target and narrows its width by
// aspect about the centre. When extension is 1, an origin instead pins that edge to the target's
// edge.
TEST(FramebufferPairSpace, ScaleRectToTarget) {
    struct Case {
        const char* name;
        QuarterPixelRect rect;
        float aspect, extension;
        int32_t misalignment;
        uint16_t leftOrigin, rightOrigin;
        nerith::RenderRect expected;
    };
    const QuarterPixelRect full = pixels(320, 240);
    // Aspect 0.75 turns the 640-pixel width into 480, leaving 80 on each side. Left origin 0 moves
    // the left edge to 0 at extension 1 but leaves it centred at extension 0. Right origin 1024
    // moves the right edge to 640.
    const Case cases[] = {
        {"no origins", full, 1.0f, 1.0f, 0, None, None, {0, 0, 640, 480}},
        {"aspect 0.75 about the centre", full, 0.75f, 1.0f, 0, None, None, {80, 0, 560, 480}},
        {"left origin 0, extended", full, 0.75f, 1.0f, 0, 0, None, {0, 0, 560, 480}},
        {"left origin 0, not extended", full, 0.75f, 0.0f, 0, 0, None, {80, 0, 560, 480}},
        {"right origin 1024", full, 0.75f, 1.0f, 0, None, 1024, {80, 0, 640, 480}},
        {"anchored edges move by the misalignment, not past the target's corner", full, 0.75f, 1.0f, 3, 0, 1024,
         {0, 0, 637, 480}},
        {"a rectangle above the target starts at its top", {0, -40, 1280, 960}, 1.0f, 1.0f, 0, None, None,
         {0, 0, 640, 480}},
        {"a rectangle wholly left of the target is empty", {-400, 0, -200, 960}, 1.0f, 1.0f, 0, None, None,
         {0, 0, 0, 480}},
        {"anchored edges snap to the vertical scale", {4, 0, 1280, 960}, 0.75f, 1.0f, 0, 0, None, {0, 0, 560, 480}},
        {"inverted", {8, 0, 4, 4}, 1.0f, 1.0f, 0, None, None, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A quarter pixel becomes half a target pixel: 1280 / 4 x 2 = 640. The 320 is the native
        // width.
        const nerith::RenderRect r = Kova::scaleRectToTarget(c.rect, {2.0f, 2.0f}, 320, c.aspect, c.extension,
                                                             c.misalignment, c.leftOrigin, c.rightOrigin);
        EXPECT_EQ(r.left, c.expected.left) << c.name;
        EXPECT_EQ(r.top, c.expected.top) << c.name;
        EXPECT_EQ(r.right, c.expected.right) << c.name;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
    }
}

// A 16:9 target for a 320-pixel-wide image at vertical scale 2: 854 pixels, 107 of margin.
TEST(FramebufferPairSpace, ViewportsStretchOnlyWhenTheyCoverThePairAndAreWide) {
    const int16_t clip[4] = {1, 1, -1, -1};
    const Kova::float2 scale(854.0f / 320.0f, 2.0f);

    const QuarterPixelRect landscape = pixels(320, 240);
    const auto wide = Kova::FramebufferPairSpace::make(landscape, 320, scale, 480, Source, Wide, 1.0f);
    EXPECT_FLOAT_EQ(wide.viewportWidth, 854.0f);
    // 854 is 320 x 854/320. The margin is (854 - 640) / 2 = 107, where 640 is the width at the
    // vertical scale of 2.
    EXPECT_FLOAT_EQ(wide.margin, 107.0f);
    const Kova::RSPViewport screen{{160, 120, 1}, {160, 120, 0}};
    // Both vectors of this viewport are 160, 120, which spans the whole 320 x 240 pair. It is
    // wider than tall, so it stretches: scale 1, aspect 1, and a scissor from 0 to 854.
    const Kova::ProjectionPlacement stretched = Kova::placeTransformProjection(wide, screen, clip, None, landscape);
    EXPECT_FLOAT_EQ(stretched.screenScale.x, 1.0f);
    EXPECT_FLOAT_EQ(stretched.aspect, 1.0f);
    EXPECT_FLOAT_EQ(stretched.screenOffset.x, 1.0f / 854.0f);
    EXPECT_FLOAT_EQ(stretched.screenOffset.y, -1.0f / 480.0f);
    EXPECT_EQ(stretched.scissor.left, 0);
    EXPECT_EQ(stretched.scissor.right, 854);
    EXPECT_EQ(stretched.scissor.bottom, 480);

    // A viewport as tall as the pair and narrower than tall keeps the game's aspect.
    const QuarterPixelRect portrait = pixels(320, 480);
    const auto tall = Kova::FramebufferPairSpace::make(portrait, 320, scale, 960, Source, Wide, 1.0f);
    const Kova::RSPViewport column{{160, 240, 1}, {160, 240, 0}};
    const Kova::ProjectionPlacement kept = Kova::placeTransformProjection(tall, column, clip, None, portrait);
    EXPECT_FLOAT_EQ(kept.screenScale.x, 2.0f / scale.x);
    EXPECT_FLOAT_EQ(kept.aspect, 0.75f);
    // Scaled by 0.75 about the centre: 40 to 280 native pixels.
    EXPECT_EQ(kept.scissor.left, int32_t(std::round(40.0f * scale.x)));
    EXPECT_EQ(kept.scissor.right, int32_t(std::round(280.0f * scale.x)));

    // An origin moves the viewport by the margin times R x (origin / 512 - 1).
    const Kova::ProjectionPlacement left = Kova::placeTransformProjection(wide, screen, clip, 0, landscape);
    // Origin 0 gives 0 / 512 - 1 = -1, so the viewport moves 107 pixels left. In clip units that
    // is -107 / 427, half of the 854-pixel width being 427, added to the same 1 / 854 as before.
    EXPECT_FLOAT_EQ(left.screenOffset.x, -107.0f / 427.0f + 1.0f / 854.0f);
    // With extension 0 the same origin moves nothing, so only the 1 / 854 offset is left.
    const auto centred = Kova::FramebufferPairSpace::make(landscape, 320, scale, 480, Source, Wide, 0.0f);
    const Kova::ProjectionPlacement notExtended = Kova::placeTransformProjection(centred, screen, clip, 0, landscape);
    EXPECT_FLOAT_EQ(notExtended.screenOffset.x, 1.0f / 854.0f);
}

TEST(FramebufferPairSpace, RectanglePlacement) {
    // Source is passed as both aspects, so nothing is widened and the target is 640 x 480.
    const auto space = Kova::FramebufferPairSpace::make(pixels(320, 240), 320, {2.0f, 2.0f}, 480, Source, Source, 1.0f);
    const Kova::RectanglePlacement whole =
        Kova::placeRectangle(space, pixels(320, 240), None, None, 0, 0, 1.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(whole.screenScale.x, 1.0f);
    EXPECT_FLOAT_EQ(whole.screenScale.y, 1.0f);
    EXPECT_FLOAT_EQ(whole.screenOffset.x, 0.0f);
    EXPECT_FLOAT_EQ(whole.screenOffset.y, 0.0f);

    // Half way between frames, a rectangle that moved 8 quarter pixels right is drawn one
    // pixel (two target pixels) from where it ends.
    const QuarterPixelRect box(40, 40, 80, 80);
    const Kova::RectanglePlacement end = Kova::placeRectangle(space, box, None, None, 8, 0, 1.0f, 1.0f, 0.0f);
    const Kova::RectanglePlacement half = Kova::placeRectangle(space, box, None, None, 8, 0, 0.5f, 1.0f, 0.0f);
    // The box's left edge, 40 quarter pixels, is 10 native pixels and 20 target pixels. Its
    // 40-quarter-pixel width likewise spans 20 of the 640 target pixels.
    EXPECT_FLOAT_EQ(end.left, 20.0f);
    EXPECT_FLOAT_EQ(half.left - end.left, 2.0f);
    EXPECT_FLOAT_EQ(half.top, end.top);
    EXPECT_FLOAT_EQ(end.screenScale.x, 20.0f / 640.0f);
}

TEST(FramebufferPairSpace, UbershaderTraits) {
    struct Case {
        const char* name;
        uint32_t omL, omH;
        Kova::UbershaderTraits expected;
    };
    // Cycle-type values of the high other-mode word, as used in the copy and two-cycle cases.
    constexpr uint32_t Copy = 2u << 20, TwoCycle = 1u << 20;
    // Force blend, cycle 1 (pixel, pixel alpha, memory, one): added onto memory.
    constexpr uint32_t Additive = (1u << 14) | (1u << 22) | (2u << 18);
    // In two-cycle mode the "one" factor of cycle 2 sits at 2 << 16. Also adding memory to cycle 1
    // (bit 22) takes the additive trait away.
    const Case cases[] = {
        {"copy mode keeps only coverage wrap", 0x130, Copy, {false, false, true, false}},
        {"depth compare and update", 0x30, 0, {true, true, false, false}},
        {"decal depth does not test", 0xC30, 0, {false, true, false, false}},
        {"one-cycle additive", Additive, 0, {false, false, false, true}},
        {"1 - A instead of one", (1u << 14) | (1u << 22), 0, {false, false, false, false}},
        {"without force blend", Additive & ~(1u << 14), 0, {false, false, false, false}},
        {"two-cycle additive in cycle 2", (1u << 14) | (1u << 20) | (2u << 16), TwoCycle, {false, false, false, true}},
        {"two-cycle with memory in cycle 1",
         (1u << 14) | (1u << 22) | (1u << 20) | (2u << 16),
         TwoCycle,
         {false, false, false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Kova::ubershaderTraits(c.omL, c.omH), c.expected) << c.name;
    }
}

} // namespace framebuffer_pair_space_test
