// Render to RAM on the machine's Vulkan driver: a flushed frame is drawn by the state's own
// framebuffer pass and its colour image is in RDRAM before the flush returns.
#include "kova/display_list.h"
#include "kova/render_worker.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"

#include <kova/testing/fake_texture_cache.h>
#include <test_support/display_list_builder.h>

#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "rsp_fixture.h"
#include "vulkan_device.h"

namespace render_to_ram_gpu_test {

using test_support::DisplayListBuilder;

constexpr uint32_t Text = 0x00400000;
constexpr uint32_t Data = 0x00402000;
constexpr uint32_t List = 0x00410000;
constexpr uint32_t Color = 0x00600000;
constexpr uint32_t Depth = 0x00640000;
constexpr uint32_t Other = 0x00680000;
constexpr uint16_t Far = 0xFFFC;
constexpr uint16_t Red = 0xF801;
constexpr uint16_t Green = 0x07C1;

Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
    return Kova::dxc::Fail;
}

class RenderToRAMGPU : public kova_test::RSPTest, public testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        RSPTest::SetUp();
        if (vulkan.device == nullptr) {
            GTEST_SKIP() << "no Vulkan device";
        }
        device = vulkan.device.get();
        for (uint32_t i = 0; i < 0x40; i++) {
            rdram[Text + i] = uint8_t(i * 3 + 1);
            rdram[Data + i] = uint8_t(i * 11 + 7);
        }
        Kova::GBIDatabase database;
        database.text = {{0x40, XXH3_64bits(rdram + Text, 0x40), {&version}}};
        database.data = {{0x40, XXH3_64bits(rdram + Data, 0x40), {&version}}};
        interpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
        interpreter->setState(state.get());
        multisampling.sampleCount = GetParam();
        library = std::make_unique<Kova::ShaderLibrary>(false, false);
        library->setup(vulkan.renderInterface.get(), device);
        library->setupMultisampling(vulkan.renderInterface.get(), device, multisampling);
        shaderCache = std::make_unique<Kova::ShaderCache>(0, 4, Kova::ShaderCacheHooks{}, noCompiler);
        shaderCache->setup(device, nerith::RenderShaderFormat::SPIRV, library.get(), multisampling);
        worker =
            std::make_unique<Kova::RenderWorker>(device, "Framebuffer Graphics", nerith::RenderCommandListType::DIRECT);
        for (auto& uploader : uploaders) {
            uploader = std::make_unique<Kova::BufferUploader>(device);
        }
        textures = std::make_unique<kova_testing::FakeTextureCache>(device, library.get());
        Kova::StateContext context;
        context.interpreter = interpreter.get();
        context.device = device;
        context.framebufferWorker = worker.get();
        context.shaderLibrary = library.get();
        for (uint32_t i = 0; i < 3; i++) {
            context.uploaders[i] = uploaders[i].get();
        }
        context.workloadQueue = &queue;
        context.shaderCache = shaderCache.get();
        context.textureCache = textures.get();
        state->setup(context);
        state->renderTargetManager.setMultisampling(multisampling);
        state->context.emulatorConfig->renderToRAM = true;
    }

    void TearDown() override {
        if (state != nullptr) {
            state->setWorkloadQueue(nullptr);
        }
        for (Kova::Workload& w : queue.workloads) {
            for (Kova::BufferPair& pair : w.drawBuffers) {
                // The formatted views go before the buffer they view: assigning an empty
                // pair would release the GPU buffer first.
                pair.views.clear();
                pair = Kova::BufferPair();
            }
            for (Kova::OutputBuffer& output : w.outputBuffers) {
                output.buffer.reset();
            }
        }
        state.reset();
        textures.reset();
        for (auto& uploader : uploaders) {
            uploader.reset();
        }
        shaderCache.reset();
        worker.reset();
        library.reset();
        RSPTest::TearDown();
    }

    void checkTriangleDepth(const std::function<void(DisplayListBuilder&)>& before, uint16_t initialDepth);

    uint16_t pixel(uint32_t x, uint32_t y) const {
        uint16_t v;
        std::memcpy(&v, rdram + ((Color + 2 * (y * 320 + x)) ^ 2), 2);
        return v;
    }

    kova_test::VulkanDevice vulkan{true};
    nerith::RenderDevice* device = nullptr;
    const Kova::GBIVersion version{"F3DEX2 test", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
    std::unique_ptr<Kova::DisplayListInterpreter> interpreter;
    nerith::RenderMultisampling multisampling;
    std::unique_ptr<Kova::ShaderLibrary> library;
    std::unique_ptr<Kova::ShaderCache> shaderCache;
    std::unique_ptr<Kova::RenderWorker> worker;
    std::unique_ptr<Kova::BufferUploader> uploaders[3];
    std::unique_ptr<kova_testing::FakeTextureCache> textures;
    Kova::WorkloadQueue queue;
};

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
    b.write(rdram, List);
    rsp().reset();
    interpreter->loadUcodeGBI(Text, Data, true);
    interpreter->processDisplayLists(List, rdram + List);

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
    next.write(rdram, List);
    rsp().reset();
    interpreter->loadUcodeGBI(Text, Data, true);
    interpreter->processDisplayLists(List, rdram + List);
    for (uint32_t y = 0; y < 32; y++) {
        for (uint32_t x = 0; x < 32; x++) {
            uint16_t word;
            std::memcpy(&word, rdram + ((Other + 2 * (y * 320 + x)) ^ 2), 2);
            ASSERT_EQ(word, x >= 8 && y >= 8 ? Green : Red) << x << "," << y;
        }
    }
    for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
        ADD_FAILURE() << message;
    }
}

// The depth image of a triangle drawn with depth compare and update over a depth image that
// holds the far depth: where the triangle is, its depth comes back (one flat value, the depth
// of its vertices) and its colour is white; elsewhere the far words stay. `before` adds the
// pairs drawn ahead of the triangle's; `initialDepth` is what RDRAM holds at the depth image.
void RenderToRAMGPU::checkTriangleDepth(const std::function<void(DisplayListBuilder&)>& before, uint16_t initialDepth) {
    constexpr uint32_t Projection = 0x00500000, Modelview = 0x00500040, Viewport = 0x00500080;
    constexpr uint32_t Vertices = 0x00500100;
    const float projection[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    DisplayListBuilder::putMatrix(rdram, Projection, projection);
    DisplayListBuilder::putMatrix(rdram, Modelview, identity);
    DisplayListBuilder::putViewport(rdram, Viewport, 640, 480, 511, 640, 480, 511);
    const int corners[3][2] = {{-60, -50}, {70, -40}, {0, 60}};
    for (uint32_t i = 0; i < 3; i++) {
        DisplayListBuilder::putVertex(rdram, Vertices + 16 * i, corners[i][0], corners[i][1], 0, 0, 0, 0xFFFFFFFFu);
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
    b.write(rdram, List);
    const uint32_t slot = queue.writeCursor;
    rsp().reset();
    interpreter->loadUcodeGBI(Text, Data, true);
    interpreter->processDisplayLists(List, rdram + List);
    const Kova::Workload& w = queue.workloads[slot];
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
    // The depth a 16-bit depth word stands for.
    const auto depthOf = [](uint16_t word) {
        const uint32_t e = (word & 0xE000u) >> 13;
        const uint32_t m = (word & 0x1FFCu) >> 2;
        const uint32_t value = (m << (6 - std::min(6u, e))) + (0x40000u - (0x40000u >> e));
        return float(value) / 262143.0f;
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
    for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
        ADD_FAILURE() << message;
    }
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

INSTANTIATE_TEST_SUITE_P(Samples, RenderToRAMGPU, testing::Values(1u, 4u));

} // namespace render_to_ram_gpu_test
