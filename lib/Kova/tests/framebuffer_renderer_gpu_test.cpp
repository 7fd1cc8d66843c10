// A recorded F3DEX2 frame drawn by the framebuffer renderer on the machine's Vulkan driver
// and read back from its colour target.
#include <test_support/display_list_builder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "framebuffer_gpu_fixture.h"

#include "kova/frame_matching.h"

namespace framebuffer_renderer_gpu_test {

using test_support::DisplayListBuilder;

struct Config {
    float scale;
    bool usesHDR;
    uint32_t samples;
    // Textures the cache holds before the frame's own: 40 put its texture in slot 40, past
    // the 32 slots of a texture set without descriptor indexing.
    uint32_t precedingTextures = 0;
};

class FramebufferRendererGPU : public kova_test::FramebufferGPUTest, public testing::WithParamInterface<Config> {
public:
    FramebufferRendererGPU()
        : FramebufferGPUTest({"F3DEX2 test", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false},
                             {GetParam().scale, GetParam().usesHDR, GetParam().samples}) {}
};

// One list: a fill clearing the target, an RGBA16 texture rectangle drawn one texel per
// pixel through TEXEL0 x PRIM, and a Gouraud-shaded triangle with depth. The fill stays
// exact, texels times PRIM are within 1/255, the triangle's colours are interpolated between
// its vertices (within 2/255) a pixel or more inside its edges, and nothing else is drawn.
TEST_P(FramebufferRendererGPU, AFrameOfFillTextureRectangleAndTriangle) {
    constexpr uint32_t Texture = 0x00510000;
    constexpr uint32_t Projection = 0x00500000, Modelview = 0x00500040, Viewport = 0x00500080;
    constexpr uint32_t Vertices = 0x00500100;
    const auto texel = [](uint32_t x, uint32_t y) {
        return uint16_t((x << 11) | (y << 6) | (((x + y) & 31) << 1) | 1);
    };
    for (uint32_t y = 0; y < 32; y++) {
        for (uint32_t x = 0; x < 32; x++) {
            const uint32_t address = Texture + 2 * (y * 32 + x);
            const uint16_t value = texel(x, y);
            std::memcpy(rdram + (address ^ 2), &value, 2);
        }
    }
    // Clip space is model space / 100, orthographic (w = 1).
    const float projection[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    DisplayListBuilder::putMatrix(rdram, Projection, projection);
    DisplayListBuilder::putMatrix(rdram, Modelview, identity);
    DisplayListBuilder::putViewport(rdram, Viewport, 640, 480, 511, 640, 480, 511);
    const int corners[3][2] = {{-60, -50}, {70, -40}, {0, 60}};
    const uint32_t colors[3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
    for (uint32_t i = 0; i < 3; i++) {
        DisplayListBuilder::putVertex(rdram, Vertices + 16 * i, corners[i][0], corners[i][1], 0, 0, 0, colors[i]);
    }
    DisplayListBuilder b;
    b.colorImage(0, 2, 320, Color)
        .depthImage(Depth)
        .scissor(0, 0, 320 << 2, 240 << 2)
        .otherMode(0x300000u, 0)
        .fillColor(0x00010001u) // black, opaque
        .fillRect(0, 0, 319 << 2, 239 << 2)
        .otherMode(0, 0)
        .combine(0x119623u, 0x882FFFFFu) // (TEXEL0 - 0) x PRIM + 0 in both cycles
        .primColor(0x80FF40FFu)
        .textureImage(0, 2, 32, Texture)
        .tile(7, 0, 2, 0, 0)
        .loadBlock(7, 1023, 256)
        .tile(0, 0, 2, 8, 0)
        .tileSize(0, 0, 0, 31 << 2, 31 << 2)
        .textureRect(0, 16 << 2, 16 << 2, 48 << 2, 48 << 2, 0, 0, 1024, 1024)
        .otherMode(0, 0x30)                   // depth compare and update
        .combine(0xFFFFFFu, 0xFFFE793Cu)      // shade colour and alpha
        .geometryMode(0xFFFFFFu, 0x00200005u) // depth, shade, smooth; no culling
        .matrix(Projection, 0x07)
        .matrix(Modelview, 0x03)
        .viewport(Viewport)
        .vertices(Vertices, 3, 0)
        .triangle(0, 1, 2)
        .fullSync()
        .end();
    for (uint64_t hash = 1; hash <= GetParam().precedingTextures; hash++) {
        textures->queueGPUUploadTMEM(hash, 0, nullptr, 0, 8, 4, 0, Kova::LoadTile(), false);
    }
    Kova::Workload& w = record(b);
    ASSERT_EQ(w.drawData.screenPosFloats.size(), 3u);
    Kova::float2 v[3];
    for (uint32_t i = 0; i < 3; i++) {
        v[i] = {w.drawData.screenPosFloats[i].x, w.drawData.screenPosFloats[i].y};
    }
    const std::vector<Kova::float4> pixels = draw(w);
    if (GetParam().precedingTextures >= Kova::TextureDescriptorSet::BoundedTextures &&
        Kova::TextureDescriptorSet::declaredCountFor(device->getCapabilities()) <
            Kova::TextureDescriptorSet::MaxTextures) {
        // The frame's texture lies past the first chunk of 32.
        EXPECT_FALSE(state->framebufferRenderer->extraChunks.empty());
    }

    const float s = GetParam().scale;
    const uint32_t width = uint32_t(320 * s);
    const float prim[3] = {128.0f / 255.0f, 1.0f, 64.0f / 255.0f};
    const float area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    const auto barycentric = [&](uint32_t a, uint32_t c, float x, float y) {
        return ((v[c].x - v[a].x) * (y - v[a].y) - (x - v[a].x) * (v[c].y - v[a].y)) / area;
    };
    // Distance in native pixels from the edge opposite a vertex with that barycentric value.
    const auto distance = [&](float value, uint32_t a, uint32_t c) {
        return value * std::fabs(area) / std::hypot(v[c].x - v[a].x, v[c].y - v[a].y);
    };
    const float texelTolerance = 1.0f / 255.0f + 1e-4f;
    const float shadeTolerance = 2.0f / 255.0f + 1e-4f;
    uint32_t texels = 0, shaded = 0, filled = 0;
    for (uint32_t y = 0; y < uint32_t(240 * s); y += 2) {
        for (uint32_t x = 0; x < width; x += 2) {
            const Kova::float4& p = pixels[size_t(y) * width + x];
            const uint32_t nx = uint32_t(float(x) / s), ny = uint32_t(float(y) / s);
            if (nx >= 16 && nx < 48 && ny >= 16 && ny < 48) {
                const uint16_t t = texel(nx - 16, ny - 16);
                ASSERT_NEAR(p.x, float(t >> 11) / 31.0f * prim[0], texelTolerance) << x << "," << y;
                ASSERT_NEAR(p.y, float((t >> 6) & 31) / 31.0f * prim[1], texelTolerance) << x << "," << y;
                ASSERT_NEAR(p.z, float((t >> 1) & 31) / 31.0f * prim[2], texelTolerance) << x << "," << y;
                texels++;
                continue;
            }
            const float px = (float(x) + 0.5f) / s, py = (float(y) + 0.5f) / s;
            const float b0 = barycentric(1, 2, px, py), b1 = barycentric(2, 0, px, py), b2 = barycentric(0, 1, px, py);
            const float d0 = distance(b0, 1, 2), d1 = distance(b1, 2, 0), d2 = distance(b2, 0, 1);
            if (d0 >= 1.0f && d1 >= 1.0f && d2 >= 1.0f) {
                ASSERT_NEAR(p.x, b0, shadeTolerance) << x << "," << y;
                ASSERT_NEAR(p.y, b1, shadeTolerance) << x << "," << y;
                ASSERT_NEAR(p.z, b2, shadeTolerance) << x << "," << y;
                shaded++;
            } else if (d0 <= -1.0f || d1 <= -1.0f || d2 <= -1.0f) {
                // The fill, exact.
                ASSERT_EQ(p.x + p.y + p.z, 0.0f) << x << "," << y;
                ASSERT_EQ(p.w, 1.0f) << x << "," << y;
                filled++;
            }
        }
    }
    EXPECT_GT(texels, 200u);
    EXPECT_GT(shaded, 500u);
    EXPECT_GT(filled, 500u);
    expectNoValidationMessages();
}

INSTANTIATE_TEST_SUITE_P(Targets, FramebufferRendererGPU,
                         testing::Values(Config{1.0f, false, 1}, Config{2.0f, true, 1}, Config{1.0f, true, 4},
                                         Config{2.0f, false, 4}, Config{1.0f, false, 1, 40}));

// Noise dither after a rectangle drawn with RGB dither "noise" and no depth: the add and
// subtract passes move each pixel by signed noise of at most half a 5-bit step around its
// colour, the single subtract pass by up to a whole step below it, and a strength of 0
// leaves the colour; alpha and the pixels around the rectangle are untouched.
class FramebufferRendererDither : public FramebufferRendererGPU {};

TEST_P(FramebufferRendererDither, NoisePassesMoveTheRectanglesPixelsWithinTheirBounds) {
    constexpr uint32_t NoiseDither = 2u << 6;
    DisplayListBuilder b;
    b.colorImage(0, 2, 320, Color)
        .depthImage(Depth)
        .scissor(0, 0, 320 << 2, 240 << 2)
        .otherMode(0x300000u, 0)
        .fillColor(0x00010001u) // black, opaque
        .fillRect(0, 0, 319 << 2, 239 << 2)
        .otherMode(NoiseDither, 0)
        .combine(0xFFFFFFu, 0xFFFDF6FBu) // primitive colour and alpha in both cycles
        .primColor(0x808080FFu)
        .fillRect(40 << 2, 40 << 2, 120 << 2, 100 << 2)
        .fullSync()
        .end();
    Kova::Workload& w = record(b);
    const float prim = 128.0f / 255.0f, step = 1.0f / 32.0f, quantum = 1.0f / 255.0f + 1e-4f;
    struct Case {
        const char* name;
        bool singlePass;
        float strength;
        // Bounds of a pixel's offset from the colour, and of the offsets' mean.
        float low, high, meanLow, meanHigh;
    };
    const Case cases[] = {
        {"add and subtract", false, 1.0f, -step / 2 - quantum, step / 2 + quantum, -quantum, quantum},
        {"subtract only", true, 1.0f, -step - quantum, quantum, -step / 2 - quantum, -step / 2 + quantum},
        {"strength 0", false, 0.0f, -quantum / 2, quantum / 2, -quantum / 2, quantum / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Kova::float4> pixels = draw(
            w,
            [&](Kova::FramebufferRenderer::PairParams& params) {
                params.rectangleDither = true;
                params.postBlendNoise = true;
                params.singlePassDither = c.singlePass;
            },
            c.strength);
        double sum = 0.0;
        uint32_t inside = 0, moved = 0;
        for (uint32_t y = 30; y < 110; y++) {
            for (uint32_t x = 30; x < 130; x++) {
                const Kova::float4& p = pixels[size_t(y) * 320 + x];
                ASSERT_EQ(p.w, 1.0f) << x << "," << y;
                if (x < 42 || x >= 118 || y < 42 || y >= 98) {
                    if (x < 38 || x >= 122 || y < 38 || y >= 102) {
                        ASSERT_EQ(p.x + p.y + p.z, 0.0f) << x << "," << y;
                    }
                    continue;
                }
                for (float channel : {p.x, p.y, p.z}) {
                    const float offset = channel - prim;
                    ASSERT_GE(offset, c.low) << x << "," << y;
                    ASSERT_LE(offset, c.high) << x << "," << y;
                    sum += offset;
                    moved += std::fabs(offset) > quantum / 2 ? 1 : 0;
                }
                inside++;
            }
        }
        ASSERT_GT(inside, 4000u);
        const double mean = sum / (3.0 * inside);
        EXPECT_GE(mean, c.meanLow);
        EXPECT_LE(mean, c.meanHigh);
        if (c.strength > 0.0f) {
            // Noise, not a shift: most pixels move.
            EXPECT_GT(moved, inside);
        } else {
            EXPECT_EQ(moved, 0u);
        }
    }
    expectNoValidationMessages();
}

INSTANTIATE_TEST_SUITE_P(Target, FramebufferRendererDither, testing::Values(Config{1.0f, false, 1}));

// Two frames of a white rectangle that moved 20 pixels to the right: matched with the first,
// the second frame's rectangle lies 10 pixels along in the image halfway between them, and
// at its own place in the image of the frame itself.
class FramebufferRendererInterpolation : public FramebufferRendererGPU {};

TEST_P(FramebufferRendererInterpolation, AMatchedRectangleLiesHalfwayInTheInBetweenImage) {
    const auto frameWith = [&](uint32_t left) {
        DisplayListBuilder b;
        b.colorImage(0, 2, 320, Color)
            .depthImage(Depth)
            .scissor(0, 0, 320 << 2, 240 << 2)
            .otherMode(0x300000u, 0)
            .fillColor(0x00010001u) // black, opaque
            .fillRect(0, 0, 319 << 2, 239 << 2)
            .otherMode(0, 0)
            .combine(0xFFFFFFu, 0xFFFDF6FBu) // primitive colour and alpha in both cycles
            .primColor(0xFFFFFFFFu)
            .fillRect(left << 2, 60 << 2, (left + 40) << 2, 100 << 2)
            .fullSync()
            .end();
        return b;
    };
    DisplayListBuilder firstList = frameWith(40), secondList = frameWith(60);
    const uint32_t firstSlot = queue.writeCursor;
    record(firstList);
    const uint32_t secondSlot = queue.writeCursor;
    Kova::Workload& w = record(secondList);

    Kova::FrameMatchState previous, current;
    previous.groupProjections(queue.workloads, &firstSlot, 1);
    current.groupProjections(queue.workloads, &secondSlot, 1);
    bool submitted = false, tilesChanged = false, lookAtsMatched = false;
    current.matchPrevious(worker.get(), queue.workloads, previous, uploaders[1].get(), submitted, tilesChanged,
                          lookAtsMatched);
    uploaders[1]->waitForUploads();
    const Kova::DrawCall* moved = nullptr;
    const Kova::FramebufferPair& pair = w.framebufferPairs[0];
    for (uint32_t p = 0; p < pair.projectionCount; p++) {
        const Kova::Projection& projection = pair.projections[p];
        if (projection.type == uint32_t(Kova::Projection::Rectangle) && projection.drawCallCount != 0) {
            moved = &projection.drawCalls[projection.drawCallCount - 1];
        }
    }
    ASSERT_NE(moved, nullptr);
    // Quarter pixels back to where it was.
    EXPECT_EQ(moved->rectDeltaX, -80);
    EXPECT_EQ(moved->rectDeltaY, 0);

    struct Case {
        float weight;
        uint32_t left;
    };
    for (const Case& c : {Case{0.5f, 50}, Case{1.0f, 60}}) {
        SCOPED_TRACE(c.weight);
        const std::vector<Kova::float4> pixels =
            draw(w, [&](Kova::FramebufferRenderer::PairParams& params) { params.rectangleWeight = c.weight; });
        const auto white = [&](uint32_t x) { return pixels[80 * 320 + size_t(x)].x > 0.9f; };
        // A pixel of margin at each edge; the neighbouring place of the other case is black.
        for (uint32_t x = c.left + 1; x < c.left + 39; x++) {
            EXPECT_TRUE(white(x)) << x;
        }
        for (uint32_t x : {c.left - 5, c.left - 2, c.left + 41, c.left + 45}) {
            EXPECT_FALSE(white(x)) << x;
        }
    }
    expectNoValidationMessages();
}

// Two frames of a triangle of a transform group that interpolates its vertices, moved 25
// units (40 pixels) to the right: matched with the first, the second frame's triangle lies
// halfway between both places in the image at weight 0.5.
TEST_P(FramebufferRendererInterpolation, AGroupedTriangleLiesHalfwayInTheInBetweenImage) {
    constexpr uint32_t Projection = 0x00500000, Modelview = 0x00500040, Viewport = 0x00500080;
    constexpr uint32_t FirstVertices = 0x00500100, SecondVertices = 0x00500200;
    // Clip space is model space / 100, orthographic (w = 1).
    const float projection[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    DisplayListBuilder::putMatrix(rdram, Projection, projection);
    DisplayListBuilder::putMatrix(rdram, Modelview, identity);
    DisplayListBuilder::putViewport(rdram, Viewport, 640, 480, 511, 640, 480, 511);
    const int corners[3][2] = {{-60, -40}, {0, -40}, {-30, 40}};
    for (uint32_t i = 0; i < 3; i++) {
        DisplayListBuilder::putVertex(rdram, FirstVertices + 16 * i, corners[i][0], corners[i][1], 0, 0, 0,
                                      0xFFFFFFFFu);
        DisplayListBuilder::putVertex(rdram, SecondVertices + 16 * i, corners[i][0] + 25, corners[i][1], 0, 0, 0,
                                      0xFFFFFFFFu);
    }
    const auto frameWith = [&](uint32_t vertices) {
        DisplayListBuilder b;
        b.enableExtended()
            .colorImage(0, 2, 320, Color)
            .depthImage(Depth)
            .scissor(0, 0, 320 << 2, 240 << 2)
            .otherMode(0x300000u, 0)
            .fillColor(0x00010001u) // black, opaque
            .fillRect(0, 0, 319 << 2, 239 << 2)
            .extended(12, 7) // a pushed group of id 7 whose vertices interpolate
            .raw(0x0200AAADu, 0)
            .matrix(Projection, 0x04 | 0x02 | 0x01)
            .matrix(Modelview, 0x02 | 0x01)
            .viewport(Viewport)
            .otherMode(0, 0)
            .combine(0xFFFFFFu, 0xFFFE793Cu) // shade colour and alpha
            .geometryMode(0xFFFFFFu, 0x00200004u) // shade, smooth; no culling
            .vertices(vertices, 3, 0)
            .triangle(0, 1, 2)
            .fullSync()
            .end();
        return b;
    };
    // The first frame twice, as a game's frames come: each is matched with the one before.
    DisplayListBuilder firstList = frameWith(FirstVertices), secondList = frameWith(SecondVertices);
    Kova::FrameMatchState states[3];
    bool submitted = false, tilesChanged = false, lookAtsMatched = false;
    Kova::Workload* w = nullptr;
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t slot = queue.writeCursor;
        w = &record(i < 2 ? firstList : secondList);
        states[i].groupProjections(queue.workloads, &slot, 1);
        if (i > 0) {
            states[i].matchPrevious(worker.get(), queue.workloads, states[i - 1], uploaders[1].get(), submitted,
                                    tilesChanged, lookAtsMatched);
            uploaders[1]->waitForUploads();
        }
    }

    matchUploader = uploaders[1].get();

    // The leftmost lit pixel of the row through the triangle's middle.
    const auto leftEdge = [&](float weight) {
        frameWeight = weight;
        const std::vector<Kova::float4> pixels = draw(*w);
        for (uint32_t x = 0; x < 320; x++) {
            if (pixels[120 * 320 + size_t(x)].x > 0.5f) {
                return int32_t(x);
            }
        }
        return -1;
    };
    const int32_t before = leftEdge(0.0f), halfway = leftEdge(0.5f), after = leftEdge(1.0f);
    ASSERT_GE(before, 0);
    EXPECT_NEAR(after - before, 40, 1);
    EXPECT_NEAR(halfway, (before + after) / 2, 1);
    expectNoValidationMessages();
}

INSTANTIATE_TEST_SUITE_P(Target, FramebufferRendererInterpolation, testing::Values(Config{1.0f, false, 1}));

} // namespace framebuffer_renderer_gpu_test
