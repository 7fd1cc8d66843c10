// Render to RAM on the machine's Vulkan driver: a flushed frame is drawn by the state's own
// framebuffer pass and its colour image is in RDRAM before the flush returns.
#include <test_support/display_list_builder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "framebuffer_gpu_fixture.h"

namespace render_to_ram_gpu_test {

using test_support::DisplayListBuilder;

constexpr uint32_t Other = 0x00680000;
constexpr uint16_t Far = 0xFFFC;
constexpr uint16_t Red = 0xF801;
constexpr uint16_t Green = 0x07C1;

const Kova::GBIVersion F3DEX2Version{"F3DEX2 test", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};

// The shared drawing fixture with the state's own framebuffer pass: every flush renders to RAM.
class RenderToRAMGPU : public kova_test::FramebufferGPUTest, public testing::WithParamInterface<uint32_t> {
public:
    RenderToRAMGPU() : FramebufferGPUTest(F3DEX2Version, {1.0f, false, GetParam()}) {}

protected:
    void SetUp() override {
        FramebufferGPUTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        state->context.emulatorConfig->renderToRAM = true;
    }

    void checkTriangleDepth(const std::function<void(DisplayListBuilder&)>& before, uint16_t initialDepth);
    const Kova::Workload& recordTriangle(const float (&projection)[16], const int (&corners)[3][3],
                                         const std::function<void(DisplayListBuilder&)>& before,
                                         uint16_t initialDepth);

    uint16_t pixel(uint32_t x, uint32_t y) const {
        uint16_t v;
        std::memcpy(&v, rdram + ((Color + 2 * (y * 320 + x)) ^ 2), 2);
        return v;
    }
};

// The depth a 16-bit depth word stands for.
float depthOf(uint16_t word) {
    const uint32_t e = (word & 0xE000u) >> 13;
    const uint32_t m = (word & 0x1FFCu) >> 2;
    const uint32_t value = (m << (6 - std::min(6u, e))) + (0x40000u - (0x40000u >> e));
    return float(value) / 262143.0f;
}

// Two fills (red over the image, green over 32 x 32 pixels at (16, 16)): when the flush
// returns, RDRAM holds the drawn words, the next check of the game's changes finds none, and
// the next frame's texture load of those rows (tile copies off) reads what the GPU drew.
TEST_P(RenderToRAMGPU, AFlushedFrameIsInRDRAMWhenTheFlushReturns) {
    state->context.emulatorConfig->copyWithGPU = false;
    DisplayListBuilder b;
    b.colorImage(0, 2, 320, Color)
        .scissor(0, 0, 320 << 2, 240 << 2)
        .otherMode(0x300000u | 0xC0u, 0)
        .fillColor((uint32_t(Red) << 16) | Red)
        .fillRect(0, 0, 319 << 2, 239 << 2)
        .fillColor((uint32_t(Green) << 16) | Green)
        .fillRect(16 << 2, 16 << 2, 47 << 2, 47 << 2)
        .fullSync()
        .end();
    record(b);

    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
            ASSERT_EQ(pixel(x, y), inside ? Green : Red) << x << "," << y;
        }
    }
    ASSERT_TRUE(state->framebufferCheckPending);
    state->checkFramebufferChanges();
    EXPECT_TRUE(state->framebufferDiscards.empty());
    EXPECT_TRUE(state->framebufferOperations.empty());
    EXPECT_NE(state->framebufferManager.find(Color), nullptr);

    // The next frame loads 32 x 32 texels at (8, 8) of the image from RDRAM and draws them
    // unchanged at (0, 0) of another image: the red and green the GPU drew come out.
    DisplayListBuilder next;
    next.colorImage(0, 2, 320, Other)
        .scissor(0, 0, 320 << 2, 240 << 2)
        .otherMode(0xC0u, 0)
        .combine(0x119623u, 0x882FFFFFu) // (TEXEL0 - 0) x PRIM + 0 in both cycles
        .primColor(0xFFFFFFFFu)
        .textureImage(0, 2, 320, Color)
        .tile(7, 0, 2, 8, 0)
        .loadTile(7, 8 << 2, 8 << 2, 39 << 2, 39 << 2)
        .tile(0, 0, 2, 8, 0)
        .tileSize(0, 0, 0, 31 << 2, 31 << 2)
        .textureRect(0, 0, 0, 32 << 2, 32 << 2, 0, 0, 1024, 1024)
        .fullSync()
        .end();
    record(next);
    for (uint32_t y = 0; y < 32; y++) {
        for (uint32_t x = 0; x < 32; x++) {
            uint16_t word;
            std::memcpy(&word, rdram + ((Other + 2 * (y * 320 + x)) ^ 2), 2);
            ASSERT_EQ(word, x >= 8 && y >= 8 ? Green : Red) << x << "," << y;
        }
    }
    expectNoValidationMessages();
}

// The depth image of a triangle drawn with depth compare and update over a depth image that
// holds the far depth: where the triangle is, its depth comes back (one flat value, the depth
// of its vertices) and its colour is white; elsewhere the far words stay. `before` adds the
// pairs drawn ahead of the triangle's; `initialDepth` is what RDRAM holds at the depth image.
// Records one white triangle of three corners under the projection (identity modelview, a
// 320 x 240 viewport over the depth range), drawn with depth compare and update over the depth
// image filled with `initialDepth`; `before` adds the pairs drawn ahead of it.
const Kova::Workload& RenderToRAMGPU::recordTriangle(const float (&projection)[16], const int (&corners)[3][3],
                                                     const std::function<void(DisplayListBuilder&)>& before,
                                                     uint16_t initialDepth) {
    constexpr uint32_t Projection = 0x00500000, Modelview = 0x00500040, Viewport = 0x00500080;
    constexpr uint32_t Vertices = 0x00500100;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    DisplayListBuilder::putMatrix(rdram, Projection, projection);
    DisplayListBuilder::putMatrix(rdram, Modelview, identity);
    DisplayListBuilder::putViewport(rdram, Viewport, 640, 480, 511, 640, 480, 511);
    for (uint32_t i = 0; i < 3; i++) {
        DisplayListBuilder::putVertex(rdram, Vertices + 16 * i, corners[i][0], corners[i][1], corners[i][2], 0, 0,
                                      0xFFFFFFFFu);
    }
    for (uint32_t i = 0; i < 320 * 240; i++) {
        std::memcpy(rdram + ((Depth + 2 * i) ^ 2), &initialDepth, 2);
    }
    DisplayListBuilder b;
    before(b);
    b.colorImage(0, 2, 320, Color)
        .depthImage(Depth)
        .scissor(0, 0, 320 << 2, 240 << 2)
        .otherMode(0xC0u, 0x30) // no dither; depth compare and update
        .combine(0xFFFFFFu, 0xFFFE793Cu)
        .geometryMode(0xFFFFFFu, 0x00200005u)
        .matrix(Projection, 0x07)
        .matrix(Modelview, 0x03)
        .viewport(Viewport)
        .vertices(Vertices, 3, 0)
        .triangle(0, 1, 2)
        .fullSync()
        .end();
    return record(b);
}

void RenderToRAMGPU::checkTriangleDepth(const std::function<void(DisplayListBuilder&)>& before, uint16_t initialDepth) {
    const float projection[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
    const int corners[3][3] = {{-60, -50, 0}, {70, -40, 0}, {0, 60, 0}};
    const Kova::Workload& w = recordTriangle(projection, corners, before, initialDepth);
    ASSERT_EQ(w.drawData.screenPosFloats.size(), 3u);
    float v[3][2];
    for (uint32_t i = 0; i < 3; i++) {
        v[i][0] = w.drawData.screenPosFloats[i].x;
        v[i][1] = w.drawData.screenPosFloats[i].y;
    }
    const float z = w.drawData.screenPosFloats[0].z;
    // Distance in pixels from the nearest edge, positive inside.
    const float area = (v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) - (v[2][0] - v[0][0]) * (v[1][1] - v[0][1]);
    const auto inside = [&](float x, float y) {
        float least = 1e9f;
        for (uint32_t e = 0; e < 3; e++) {
            const float* a = v[e];
            const float* c = v[(e + 1) % 3];
            const float cross = (c[0] - a[0]) * (y - a[1]) - (x - a[0]) * (c[1] - a[1]);
            least = std::min(least, (area > 0 ? cross : -cross) / std::hypot(c[0] - a[0], c[1] - a[1]));
        }
        return least;
    };
    uint16_t triangleWord = 0;
    uint32_t covered = 0, outside = 0;
    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            uint16_t word;
            std::memcpy(&word, rdram + ((Depth + 2 * (y * 320 + x)) ^ 2), 2);
            const float d = inside(float(x) + 0.5f, float(y) + 0.5f);
            if (d >= 1.0f) {
                if (covered++ == 0) {
                    triangleWord = word;
                }
                ASSERT_EQ(word, triangleWord) << x << "," << y;
                ASSERT_EQ(pixel(x, y), 0xFFFFu) << x << "," << y;
            } else if (d <= -1.0f) {
                ASSERT_EQ(word, Far) << x << "," << y;
                outside++;
            }
        }
    }
    EXPECT_GT(covered, 500u);
    EXPECT_GT(outside, 500u);
    EXPECT_NEAR(depthOf(triangleWord), z, 2.0f / 1024.0f);
    expectNoValidationMessages();
}

TEST_P(RenderToRAMGPU, ADepthImageComesBackWithTheTrianglesDepth) {
    checkTriangleDepth([](DisplayListBuilder&) {}, Far);
}

// The triangle's pair comes after another pair and so in a pass of its own: a fill of its
// depth image with the far depth (over RDRAM that holds the nearest), or a fill of an
// unrelated image.
TEST_P(RenderToRAMGPU, ATrianglePairAfterAnotherPairIsDrawnInItsOwnPass) {
    checkTriangleDepth(
        [](DisplayListBuilder& b) {
            b.colorImage(0, 2, 320, Depth)
                .scissor(0, 0, 320 << 2, 240 << 2)
                .otherMode(0x300000u | 0xC0u, 0)
                .fillColor((uint32_t(Far) << 16) | Far)
                .fillRect(0, 0, 319 << 2, 239 << 2)
                .pipeSync();
        },
        0);
}

TEST_P(RenderToRAMGPU, ATrianglePairAfterAnUnrelatedFillIsDrawn) {
    checkTriangleDepth(
        [](DisplayListBuilder& b) {
            b.colorImage(0, 2, 320, Other)
                .scissor(0, 0, 320 << 2, 240 << 2)
                .otherMode(0x300000u | 0xC0u, 0)
                .fillColor((uint32_t(Red) << 16) | Red)
                .fillRect(0, 0, 319 << 2, 239 << 2)
                .pipeSync();
        },
        Far);
    uint16_t word;
    std::memcpy(&word, rdram + ((Other + 2 * (120 * 320 + 160)) ^ 2), 2);
    EXPECT_EQ(word, Red);
}

// A triangle seen in perspective, its corners at different distances (clip w 100, 300 and
// 150): it covers the screen triangle of its corners' screen positions, and its depth runs
// across the screen from corner to corner as the screen positions' depths do.
TEST_P(RenderToRAMGPU, APerspectiveTriangleCoversItsScreenPositionsWithTheirDepths) {
    // Row vectors: w = -z, and depth from a near plane at 50 to a far one at 500.
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -550.0f / 450.0f, -1, 0, 0, -50000.0f / 450.0f, 0};
    const int corners[3][3] = {{-60, -50, -100}, {210, -120, -300}, {0, 90, -150}};
    const Kova::Workload& w = recordTriangle(projection, corners, [](DisplayListBuilder&) {}, Far);
    ASSERT_EQ(w.drawData.screenPosFloats.size(), 3u);
    ASSERT_EQ(w.drawData.triPosFloats.size(), 3u);
    EXPECT_FLOAT_EQ(w.drawData.triPosFloats[1].w, 300.0f);
    Kova::float4 v[3];
    for (uint32_t i = 0; i < 3; i++) {
        v[i] = w.drawData.screenPosFloats[i];
    }
    // Screen-space weights of the corners at a point, and its distance in pixels from the
    // nearest edge, positive inside.
    const auto cross = [](const Kova::float4& a, const Kova::float4& c, float x, float y) {
        return (c.x - a.x) * (y - a.y) - (x - a.x) * (c.y - a.y);
    };
    const float area = cross(v[0], v[1], v[2].x, v[2].y);
    ASSERT_GT(std::fabs(area), 1000.0f);
    uint32_t covered = 0, outside = 0;
    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            float weights[3], least = 1e9f;
            for (uint32_t e = 0; e < 3; e++) {
                const Kova::float4& a = v[(e + 1) % 3];
                const Kova::float4& c = v[(e + 2) % 3];
                weights[e] = cross(a, c, px, py) / area;
                least = std::min(least, weights[e] * std::fabs(area) / std::hypot(c.x - a.x, c.y - a.y));
            }
            uint16_t word;
            std::memcpy(&word, rdram + ((Depth + 2 * (y * 320 + x)) ^ 2), 2);
            if (least >= 1.0f) {
                covered++;
                ASSERT_EQ(pixel(x, y), 0xFFFFu) << x << "," << y;
                const float z = weights[0] * v[0].z + weights[1] * v[1].z + weights[2] * v[2].z;
                ASSERT_NEAR(depthOf(word), z, 4.0f / 1024.0f) << x << "," << y;
            } else if (least <= -1.0f) {
                outside++;
                ASSERT_NE(pixel(x, y), 0xFFFFu) << x << "," << y;
                ASSERT_EQ(word, Far) << x << "," << y;
            }
        }
    }
    EXPECT_GT(covered, 2000u);
    EXPECT_GT(outside, 2000u);
    expectNoValidationMessages();
}

INSTANTIATE_TEST_SUITE_P(Samples, RenderToRAMGPU, testing::Values(1u, 4u));

} // namespace render_to_ram_gpu_test
