// A recorded F3DEX2 frame drawn by the framebuffer renderer on the machine's Vulkan driver
// and read back from its colour target.
#include "kova/display_list.h"
#include "kova/raster_pipelines.h"
#include "kova/render_target.h"
#include "kova/render_worker.h"
#include "kova/rsp_processor.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"

#include <kova/testing/fake_texture_cache.h>
#include <test_support/display_list_builder.h>

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "rsp_fixture.h"
#include "vulkan_device.h"

namespace framebuffer_renderer_gpu_test {

using test_support::DisplayListBuilder;

constexpr uint32_t Text = 0x00400000;
constexpr uint32_t Data = 0x00402000;
constexpr uint32_t List = 0x00410000;
constexpr uint32_t Color = 0x00600000;
constexpr uint32_t Depth = 0x00640000;

void expectNoValidationMessages() {
    for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
        ADD_FAILURE() << message;
    }
}

Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
    return Kova::dxc::Fail;
}

struct Config {
    float scale;
    bool usesHDR;
    uint32_t samples;
    // Textures the cache holds before the frame's own: 40 put its texture in slot 40, past
    // the 32 slots of a texture set without descriptor indexing.
    uint32_t precedingTextures = 0;
};

class FramebufferRendererGPU : public kova_test::RSPTest, public testing::WithParamInterface<Config> {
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

        library = std::make_unique<Kova::ShaderLibrary>(GetParam().usesHDR, false);
        library->setup(vulkan.renderInterface.get(), device);
        multisampling.sampleCount = GetParam().samples;
        library->setupMultisampling(vulkan.renderInterface.get(), device, multisampling);
        shaderCache = std::make_unique<Kova::ShaderCache>(0, 4, Kova::ShaderCacheHooks{}, noCompiler);
        shaderCache->setup(device, nerith::RenderShaderFormat::SPIRV, library.get(), multisampling);
        worker =
            std::make_unique<Kova::RenderWorker>(device, "Framebuffer Graphics", nerith::RenderCommandListType::DIRECT);
        for (auto& uploader : uploaders) {
            uploader = std::make_unique<Kova::BufferUploader>(device);
        }
        textures = std::make_unique<kova_testing::FakeTextureCache>(device, library.get());
        tileUploader = std::make_unique<Kova::BufferUploader>(device);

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
        // The targets' sample count as the test asks, whatever the device's sample locations.
        state->renderTargetManager.setMultisampling(multisampling);
    }

    void TearDown() override {
        if (state != nullptr) {
            state->setWorkloadQueue(nullptr);
        }
        for (Kova::Workload& w : queue.workloads) {
            for (Kova::BufferPair& pair : w.drawBuffers) {
                pair = Kova::BufferPair();
            }
            for (Kova::OutputBuffer& output : w.outputBuffers) {
                output.buffer.reset();
            }
        }
        state.reset();
        readback.reset();
        tileUploader.reset();
        textures.reset();
        for (auto& uploader : uploaders) {
            uploader.reset();
        }
        shaderCache.reset();
        worker.reset();
        library.reset();
        RSPTest::TearDown();
    }

    Kova::Workload& record(DisplayListBuilder& b) {
        b.write(rdram, List);
        const uint32_t slot = queue.writeCursor;
        rsp().reset();
        interpreter->loadUcodeGBI(Text, Data, true);
        interpreter->processDisplayLists(List, rdram + List);
        return queue.workloads[slot];
    }

    // Draws the workload's one pair into targets of the scale and returns RGBA floats.
    // `adjust` changes the pair's parameters; the frame's dither-noise strength is given.
    std::vector<Kova::float4> draw(Kova::Workload& w,
                                   const std::function<void(Kova::FramebufferRenderer::PairParams&)>& adjust = {},
                                   float ditherNoiseStrength = 1.0f) {
        const float s = GetParam().scale;
        const uint32_t width = uint32_t(320 * s), height = uint32_t(240 * s);
        Kova::RenderTarget* color = state->renderTargetManager.get(Kova::RenderTargetKey(Color, 320, 2, 1));
        Kova::RenderTarget* depth = state->renderTargetManager.get(Kova::RenderTargetKey(Depth, 320, 2, 2));
        color->resize(worker.get(), width, height);
        depth->resize(worker.get(), width, height);
        Kova::RenderFramebufferKey key;
        key.colorKey = Kova::RenderTargetKey(Color, 320, 2, 1);
        key.depthKey = Kova::RenderTargetKey(Depth, 320, 2, 2);
        Kova::RenderFramebufferCache::Entry& entry = state->framebufferCache->get(key, color, depth);
        Kova::FramebufferRenderer& renderer = *state->framebufferRenderer;

        Kova::RSPProcessor& processor = *state->rspProcessor;
        w.resetVertexOutputs();
        processor.prepare(Kova::RSPPrepareParams::of(w, 0.0f, 1.0f));
        renderer.copyTextureLists(textures.get());
        renderer.resetFramebuffers(worker.get(), false, ditherNoiseStrength, multisampling);
        Kova::FramebufferRenderer::PairParams params;
        params.worker = worker.get();
        params.entry = &entry;
        params.workload = &w;
        params.nativeWidth = 320;
        params.targetWidth = width;
        params.targetHeight = height;
        params.shaderCache = shaderCache.get();
        params.resolutionScale = {s, s};
        if (adjust) {
            adjust(params);
        }
        renderer.addFramebufferPair(params);
        renderer.resolveTileTextures(w.drawData.callTiles.data(), uint32_t(w.drawData.callTiles.size()),
                                     w.drawData.gpuTiles, textures.get(), w.submissionFrame);
        tileUploads = {{w.drawData.gpuTiles.data(),
                        0,
                        w.drawData.gpuTiles.size(),
                        sizeof(Kova::GPUTileRecord),
                        nerith::RenderBufferFlag::STORAGE,
                        {},
                        &w.drawBuffers[18]}};
        tileUploader->submit(worker.get(), tileUploads);

        readback = device->createBuffer({uint64_t(width) * height * 8, nerith::RenderHeapType::READBACK, 0, false});
        {
            Kova::RenderWorkerScope scope(worker.get());
            nerith::RenderCommandList* list = worker->commandList.get();
            const nerith::RenderTextureBarrier toClear[2] = {
                {color->texture.get(), nerith::RenderTextureLayout::COLOR_WRITE},
                {depth->texture.get(), nerith::RenderTextureLayout::DEPTH_WRITE}};
            list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, toClear, 2);
            list->setFramebuffer(entry.framebuffer.get());
            list->clearDepth(true, false, 1.0f, 0);
            renderer.uploadBuffers(worker.get(), w.drawBuffers, w.outputBuffers);
            renderer.recordSetup(worker.get(), {tileUploader.get()}, &processor, nullptr, w.outputBuffers);
            renderer.recordFramebufferPair(worker.get(), 0);
            list->setFramebuffer(nullptr);
            color->resolveTarget(worker.get(), library.get());
            list->setFramebuffer(nullptr);
            const nerith::RenderTextureBarrier toCopy = {color->getResolvedTexture(),
                                                         nerith::RenderTextureLayout::COPY_SOURCE};
            list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list->copyTextureRegion(nerith::RenderTextureCopyLocation::PlacedFootprint(readback.get(), color->format,
                                                                                       width, height, 1, width),
                                    nerith::RenderTextureCopyLocation::Subresource(color->getResolvedTexture()));
            renderer.waitForUploads();
        }
        std::vector<Kova::float4> pixels(size_t(width) * height);
        const uint8_t* bytes = static_cast<const uint8_t*>(readback->map());
        for (size_t i = 0; i < pixels.size(); i++) {
            float v[4];
            for (uint32_t k = 0; k < 4; k++) {
                if (GetParam().usesHDR) {
                    uint16_t c;
                    std::memcpy(&c, bytes + i * 8 + k * 2, 2);
                    v[k] = float(c) / 65535.0f;
                } else {
                    v[k] = float(bytes[i * 4 + k]) / 255.0f;
                }
            }
            pixels[i] = {v[0], v[1], v[2], v[3]};
        }
        readback->unmap();
        return pixels;
    }

    kova_test::VulkanDevice vulkan{true};
    nerith::RenderDevice* device = nullptr;
    const Kova::GBIVersion version{"F3DEX2 test", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
    std::unique_ptr<Kova::DisplayListInterpreter> interpreter;
    std::unique_ptr<Kova::ShaderLibrary> library;
    std::unique_ptr<Kova::ShaderCache> shaderCache;
    std::unique_ptr<Kova::RenderWorker> worker;
    std::unique_ptr<Kova::BufferUploader> uploaders[3];
    std::unique_ptr<kova_testing::FakeTextureCache> textures;
    std::unique_ptr<Kova::BufferUploader> tileUploader;
    std::vector<Kova::BufferUpload> tileUploads;
    std::unique_ptr<nerith::RenderBuffer> readback;
    nerith::RenderMultisampling multisampling;
    Kova::WorkloadQueue queue;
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

} // namespace framebuffer_renderer_gpu_test
