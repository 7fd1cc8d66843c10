/*
 * Checks how the video output renderer fits the VI image into a window and how it fills its shader
 * constants. makeVI builds VI registers whose outputSize comes back as the requested width and
 * height. computeOutputRect turns a window size, a VI, a scale, a downsample factor and a size
 * mode into a float viewport and an integer scissor, and returns false when there is nothing to
 * place. makeConstants is checked for the sizes it reports, for gamma and film grain, which depend
 * on two VI status bits and the global filmGrainEnabled flag, and for a grain seed that moves on
 * each call.
 */
#include <gtest/gtest.h>

#include <kova/video_output.h>

namespace video_output_test {

using Kova::VI;
using Kova::VideoOutputRenderer;

// VI registers whose output is width x height (a multiple of 4), 32-bit, progressive.
VI makeVI(uint32_t width, uint32_t height) {
    VI vi;
    vi.status = 0x3;
    vi.width = width;
    // The start is in the upper 16 bits and the end in the lower 16. For width 640 the register is
    // 108 << 16 | 748, so the span equals the width.
    vi.hVideo = (108u << 16) | (108u + width);
    // The vertical start is 37 and the end is 37 + 2 * (height - 2). The loop below asserts that
    // these registers give back exactly width x height.
    vi.vVideo = (37u << 16) | (37u + 2 * (height - 2));
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

TEST(VideoOutputTest, PlacesTheImageCentredWithBars) {
    struct Case {
        const char* name;
        uint32_t windowWidth, windowHeight;
        uint32_t viWidth, viHeight;
        Kova::float2 scale;
        uint32_t downsample;
        bool useVIOutputSize;
        nerith::RenderViewport viewport;
        nerith::RenderRect scissor;
    };
    // The viewport is x, y, width, height; the scissor is left, top, right, bottom. In the first
    // case, 4:3 at 720 rows is 960 wide, so x = (1280 - 960) / 2 = 160 and right = 1120. With
    // scale 4/3, a 4:3 image becomes 16:9, so 1024 columns give 576 rows and y = 96. In the odd
    // window, 50 rows give 66.667 columns and x = 17.167, so the scissor runs from 17 to 84, which
    // is 83.833 rounded.
    const Case cases[] = {
        {"4:3 in 16:9: bars left and right",
         1280,
         720,
         640,
         480,
         {1, 1},
         1,
         true,
         {160, 0, 960, 720},
         {160, 0, 1120, 720}},
        {"320x240 as 4:3 in 16:9", 1280, 720, 320, 240, {1, 1}, 1, true, {160, 0, 960, 720}, {160, 0, 1120, 720}},
        {"16:9 image in 4:3: bars above and below",
         1024,
         768,
         320,
         240,
         {4.0f / 3.0f, 1},
         1,
         true,
         {0, 96, 1024, 576},
         {0, 96, 1024, 672}},
        {"resolution scale widens the image",
         1280,
         720,
         320,
         240,
         {1.5f, 1},
         1,
         true,
         {0, 40, 1280, 640},
         {0, 40, 1280, 680}},
        {"fixed 320x240 with scale 2", 1600, 1200, 640, 480, {2, 2}, 1, false, {0, 0, 1600, 1200}, {0, 0, 1600, 1200}},
        {"downsampled target keeps the aspect",
         1280,
         720,
         640,
         480,
         {2, 2},
         2,
         true,
         {160, 0, 960, 720},
         {160, 0, 1120, 720}},
        {"odd window: halves of the scissor round away from zero",
         101,
         50,
         320,
         240,
         {1, 1},
         1,
         true,
         {17.16667f, 0, 66.66667f, 50},
         {17, 0, 84, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VI vi = makeVI(c.viWidth, c.viHeight);
        // This is checked first, so a wrong rectangle below points at computeOutputRect and not at
        // makeVI.
        ASSERT_EQ(vi.outputSize(), (VI::Size{c.viWidth, c.viHeight}));
        VideoOutputRenderer::OutputRect rect;
        ASSERT_TRUE(VideoOutputRenderer::computeOutputRect(c.windowWidth, c.windowHeight, vi, c.scale, c.downsample,
                                                           c.useVIOutputSize, rect));
        EXPECT_NEAR(rect.viewport.x, c.viewport.x, 1e-3);
        EXPECT_NEAR(rect.viewport.y, c.viewport.y, 1e-3);
        EXPECT_NEAR(rect.viewport.width, c.viewport.width, 1e-3);
        EXPECT_NEAR(rect.viewport.height, c.viewport.height, 1e-3);
        // The depth range is 0 to 1 in every case.
        EXPECT_EQ(rect.viewport.minDepth, 0.0f);
        EXPECT_EQ(rect.viewport.maxDepth, 1.0f);
        EXPECT_EQ(rect.scissor.left, c.scissor.left);
        EXPECT_EQ(rect.scissor.top, c.scissor.top);
        EXPECT_EQ(rect.scissor.right, c.scissor.right);
        EXPECT_EQ(rect.scissor.bottom, c.scissor.bottom);
    }
}

TEST(VideoOutputTest, NoOutputSizeOrNoWindowPlacesNothing) {
    VideoOutputRenderer::OutputRect rect;
    // The game has not programmed the VI yet: every register is 0.
    EXPECT_FALSE(VideoOutputRenderer::computeOutputRect(1280, 720, VI{}, {1, 1}, 1, true, rect));
    // A zero scale gives false, and so does a zero-sized window.
    EXPECT_FALSE(VideoOutputRenderer::computeOutputRect(1280, 720, makeVI(320, 240), {0, 0}, 1, true, rect));
    EXPECT_FALSE(VideoOutputRenderer::computeOutputRect(0, 0, makeVI(320, 240), {1, 1}, 1, true, rect));
    // The fixed size does not depend on the VI.
    EXPECT_TRUE(VideoOutputRenderer::computeOutputRect(1280, 720, VI{}, {1, 1}, 1, false, rect));
}

TEST(VideoOutputTest, ConstantsFollowTheVIAndTheGrainSeedCounts) {
    VideoOutputRenderer::OutputParams params;
    params.vi = makeVI(640, 480);
    // Sets status bits 0x4 and 0x8. Clearing both bits below turns film grain off and gamma back
    // to 1, even with the flag on.
    params.vi.status |= 0x8 | 0x4;
    params.resolutionScale = {2, 3, 1, 1};
    params.downsampleMultiplier = 2;
    params.textureWidth = 1280;
    params.textureHeight = 1440;
    // The option is on until the game's configuration says otherwise.
    EXPECT_TRUE(Kova::filmGrainEnabled);
    // filmGrainEnabled is a global, so the test switches it off here and sets it back to its
    // default of true before it ends.
    Kova::filmGrainEnabled = false;
    const Kova::VideoInterfaceCB first = VideoOutputRenderer::makeConstants(params);
    EXPECT_FLOAT_EQ(first.videoResolution[0], 640.0f);
    // videoResolution is the output size times the scale over the downsample factor: 640 * 2 / 2 =
    // 640 columns and 480 * 3 / 2 = 720 rows.
    EXPECT_FLOAT_EQ(first.videoResolution[1], 720.0f);
    EXPECT_FLOAT_EQ(first.textureResolution[0], 1280.0f);
    EXPECT_FLOAT_EQ(first.textureResolution[1], 1440.0f);
    EXPECT_FLOAT_EQ(first.gamma, 0.45454544f);
    EXPECT_EQ(first.filmGrain, 0u);
    // fbWidth and fbHeight stay at the VI output size, without the scale.
    EXPECT_FLOAT_EQ(first.fbWidth, 640.0f);
    EXPECT_FLOAT_EQ(first.fbHeight, 480.0f);

    Kova::filmGrainEnabled = true;
    const Kova::VideoInterfaceCB second = VideoOutputRenderer::makeConstants(params);
    EXPECT_EQ(second.filmGrain, 1u);
    // Each makeConstants call moves the seed on by one.
    EXPECT_EQ(second.grainSeed, first.grainSeed + 1);
    params.vi.status &= ~uint32_t(0x8 | 0x4);
    const Kova::VideoInterfaceCB third = VideoOutputRenderer::makeConstants(params);
    EXPECT_EQ(third.filmGrain, 0u);
    EXPECT_FLOAT_EQ(third.gamma, 1.0f);
}

} // namespace video_output_test
