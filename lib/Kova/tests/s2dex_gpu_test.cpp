// Sprite-microcode backgrounds drawn on the machine's Vulkan driver: a 320 x 240 RGBA16 image
// in RDRAM through the interpreter's S2DEX2 command set and the framebuffer renderer, read
// back from the colour target and compared texel for pixel with the image.
#include "kova/display_list.h"
#include "kova/raster_pipelines.h"
#include "kova/render_target.h"
#include "kova/render_worker.h"
#include "kova/rsp_processor.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"
#include "kova/user_configuration.h"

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

namespace s2dex_gpu_test {

using test_support::DisplayListBuilder;

// RDRAM addresses the tests use. The image takes 320 x 240 x 2 = 0x25800 bytes from Image, so it
// ends below Color. The 40-byte background record at Background ends below Image.
constexpr uint32_t Text = 0x00400000;
constexpr uint32_t Data = 0x00402000;
constexpr uint32_t List = 0x00410000;
constexpr uint32_t Color = 0x00600000;
constexpr uint32_t Depth = 0x00640000;
constexpr uint32_t Image = 0x00500000;
constexpr uint32_t Background = 0x004F0000;

// Each message the device gathered during the test becomes its own failure.
void expectNoValidationMessages() {
    for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
        ADD_FAILURE() << message;
    }
}

// Passed to the shader cache as its compiler entry point. It returns Fail for every request.
Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
    return Kova::dxc::Fail;
}

class S2DEXGPU : public kova_test::RSPTest {
protected:
    // With no device the test is skipped, and `device` stays null. The background fixture checks
    // that null before writing RDRAM.
    void SetUp() override {
        RSPTest::SetUp();
        if (vulkan.device == nullptr) {
            GTEST_SKIP() << "no Vulkan device";
        }
        device = vulkan.device.get();
        // Fills the 0x40-byte text and data blocks with fixed patterns. The database below matches
        // them by size and XXH3 hash, so loadUcodeGBI(Text, Data) finds `version`, an S2DEX2 set.
        for (uint32_t i = 0; i < 0x40; i++) {
            rdram[Text + i] = uint8_t(i * 3 + 1);
            rdram[Data + i] = uint8_t(i * 11 + 7);
        }
        Kova::GBIDatabase database;
        database.text = {{0x40, XXH3_64bits(rdram + Text, 0x40), {&version}}};
        database.data = {{0x40, XXH3_64bits(rdram + Data, 0x40), {&version}}};
        interpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
        interpreter->setState(state.get());

        library = std::make_unique<Kova::ShaderLibrary>(false, false);
        library->setup(vulkan.renderInterface.get(), device);
        // The targets get one sample each, and setMultisampling at the end passes the same value
        // to the render target manager.
        multisampling.sampleCount = 1;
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

    // Drops the state's pointer to the queue, then releases every workload buffer while the device
    // still exists. The state is reset before the uploaders, caches, worker and library its
    // context points to.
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

    // The write cursor is read before processing, so the returned workload is the one this list
    // fills. A later list would fill the next slot.
    Kova::Workload& record(DisplayListBuilder& b) {
        b.write(rdram, List);
        const uint32_t slot = queue.writeCursor;
        // The RSP is reset and the microcode reloaded before every list, so each recording starts
        // from the same state.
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
        // The scale is fixed at 1, so the targets are 320 x 240 and pixel (x, y) of the result is
        // native pixel (x, y).
        const float s = 1.0f;
        const uint32_t width = uint32_t(320 * s), height = uint32_t(240 * s);
        // These keys equal key.colorKey and key.depthKey below, so the framebuffer cache entry is
        // built over these same two targets.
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
        // The callback runs after the defaults are filled in, so it can override any of them.
        if (adjust) {
            adjust(params);
        }
        renderer.addFramebufferPair(params);
        // Resolves this workload's tile records against the fake texture cache. The records are
        // then uploaded as a storage buffer into the workload's draw buffer slot before setup
        // records.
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

        // Sized at 8 bytes per pixel. The 8-bit branch below reads only the first 4 bytes of each
        // pixel's span.
        readback = device->createBuffer({uint64_t(width) * height * 8, nerith::RenderHeapType::READBACK, 0, false});
        {
            Kova::RenderWorkerScope scope(worker.get());
            nerith::RenderCommandList* list = worker->commandList.get();
            const nerith::RenderTextureBarrier toClear[2] = {
                {color->texture.get(), nerith::RenderTextureLayout::COLOR_WRITE},
                {depth->texture.get(), nerith::RenderTextureLayout::DEPTH_WRITE}};
            // Only depth is cleared, to 1.0. The colour target keeps whatever it held until the
            // pair draws over it.
            list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, toClear, 2);
            list->setFramebuffer(entry.framebuffer.get());
            list->clearDepth(true, false, 1.0f, 0);
            renderer.uploadBuffers(worker.get(), w.drawBuffers, w.outputBuffers);
            renderer.recordSetup(worker.get(), {tileUploader.get()}, &processor, nullptr, w.outputBuffers);
            renderer.recordFramebufferPair(worker.get(), 0);
            list->setFramebuffer(nullptr);
            // The copy reads the resolved texture, so the target is resolved first and moved to
            // the copy-source layout.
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
                if (false) {
                    uint16_t c;
                    std::memcpy(&c, bytes + i * 8 + k * 2, 2);
                    v[k] = float(c) / 65535.0f;
                } else {
                    // Maps each 8-bit channel onto 0..1. For example, 255 becomes 1.0 and 8
                    // becomes about 0.031.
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
    const Kova::GBIVersion version{"S2DEX2 test", Kova::GBIFamily::S2DEX2, {0, 0, 0, 0}, false};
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

// RGBA5551. Red is bits 15-11, green bits 10-6, blue bits 5-1, and alpha is always 1. For example,
// texel(1, 0) has red 7, green 0 and blue 1, which gives (7 << 11) | (1 << 1) | 1 = 0x3803.
uint16_t texel(uint32_t x, uint32_t y) {
    return uint16_t((((x * 7 + y * 3) & 31) << 11) | (((y * 5 + x / 8) & 31) << 6) | (((x + y * 2) & 31) << 1) | 1);
}

class S2DEXBackgrounds : public S2DEXGPU {
protected:
    void SetUp() override {
        S2DEXGPU::SetUp();
        if (device == nullptr) {
            return;
        }
        // Runs only when a device exists; otherwise the base SetUp skipped the test and returned
        // early.
        for (uint32_t y = 0; y < 240; y++) {
            for (uint32_t x = 0; x < 320; x++) {
                const uint16_t value = texel(x, y);
                // Each 16-bit texel goes at its byte address XOR 2. `half` uses the same halfword
                // swap, and the record's single byte uses XOR 3.
                std::memcpy(rdram + ((Image + 2 * (y * 320 + x)) ^ 2), &value, 2);
            }
        }
        // With the fast path off, these backgrounds are drawn in strips.
        state->context.enhancementConfig->framebufferFastPath = false;
    }
    // Writes a halfword of the background record at a byte offset.
    void half(uint32_t offset, uint16_t value) { std::memcpy(rdram + ((Background + offset) ^ 2), &value, 2); }
    // The record of the whole image in a frame of its size at the origin.
    void putBackground(uint16_t imageLeft, uint16_t imageTop, uint16_t scaleOrStrip, uint16_t scaleX) {
        // Clears all 40 bytes, so every field not written below is zero. That includes the frame's
        // left and top at offsets 4 and 12, so the frame sits at the origin.
        std::memset(rdram + Background, 0, 40);
        half(0, imageLeft);
        // Widths and heights are in quarter pixels: 320 << 2 for the image (offset 2) and the
        // frame (offset 6), and 240 << 2 at offsets 10 and 14.
        half(2, 320 << 2);
        half(6, 320 << 2);
        half(8, imageTop);
        half(10, 240 << 2);
        half(14, 240 << 2);
        // The image address is a whole aligned word, so it is copied without a swap.
        std::memcpy(rdram + Background + 16, &Image, 4);
        // The pixel-size byte is set to 2, which is 16-bit texels.
        rdram[(Background + 23) ^ 3] = 2;
        half(28, scaleX);
        half(30, scaleOrStrip);
    }
    // Counts the pixels that differ from the image moved by (dx, dy), wrapped, over the
    // rows and columns given (by more than the 8-bit rounding of a 5-bit channel); reports
    // the first.
    uint32_t mismatches(const std::vector<Kova::float4>& pixels, uint32_t dx, uint32_t dy, uint32_t width,
                        uint32_t height) {
        uint32_t count = 0;
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                // Past the right edge the image continues in memory: on the next row.
                const uint16_t t = texel((x + dx) % 320, (y + dy + (x + dx) / 320) % 240);
                const Kova::float4& p = pixels[size_t(y) * 320 + x];
                // Alpha is not compared. Each colour channel may differ from c / 31 by at most one
                // 8-bit step, plus a little slack for float error.
                const bool same = std::fabs(p.x - float(t >> 11) / 31.0f) < 1.0f / 255.0f + 1e-4f &&
                                  std::fabs(p.y - float((t >> 6) & 31) / 31.0f) < 1.0f / 255.0f + 1e-4f &&
                                  std::fabs(p.z - float((t >> 1) & 31) / 31.0f) < 1.0f / 255.0f + 1e-4f;
                // The post-increment counts every mismatch but reports only the first.
                if (!same && count++ == 0) {
                    ADD_FAILURE() << "first difference at " << x << "," << y << ": " << p.x << " " << p.y << " " << p.z;
                }
            }
        }
        return count;
    }
};

// Copy mode, strips of 6 rows (a 320-texel row of 16-bit texels takes 80 of TMEM's 512
// words).
TEST_F(S2DEXBackgrounds, ACopiedBackgroundEqualsItsImage) {
    // The strip height of 6 rows is given in quarter rows. The horizontal scale is 0.
    putBackground(0, 0, 6 << 2, 0);
    DisplayListBuilder b;
    b.colorImage(0, 2, 320, Color)
        .scissor(0, 0, 320 << 2, 240 << 2)
        .raw(0xEF000000u | (2u << 20), 0) // copy mode
        .raw(0x0A000000u, Background)
        .fullSync()
        .raw(0xDF000000u, 0);
    // 0x0A draws the record as a copied background, and 0xDF ends the list.
    Kova::Workload& w = record(b);
    const std::vector<Kova::float4> pixels = draw(w);
    EXPECT_EQ(mismatches(pixels, 0, 0, 320, 240), 0u);
    expectNoValidationMessages();
}

// One cycle at scale 1, point sampled, the image's left and top moved 40 texels right and
// 24 rows down: the picture is the image from (40, 24), wrapped at its bottom edge to its
// top; past its right edge each line continues as the image does in memory, with the start
// of the next row (the strips load whole TMEM lines of consecutive bytes).
TEST_F(S2DEXBackgrounds, AScaledBackgroundEqualsItsImageFromItsOrigin) {
    // Image left and top are in 32nds of a texel: 40 << 5 is 40 texels and 24 << 5 is 24 rows.
    // Both scales are 1024, which is 1.0.
    putBackground(40 << 5, 24 << 5, 1024, 1024);
    DisplayListBuilder b;
    b.colorImage(0, 2, 320, Color)
        .scissor(0, 0, 320 << 2, 240 << 2)
        .raw(0xEF000000u, 0)
        .combine(0xFFFFFFu, 0xFFFCF279u) // texel 0 colour and alpha
        .raw(0x09000000u, Background)
        .fullSync()
        .raw(0xDF000000u, 0);
    Kova::Workload& w = record(b);
    const std::vector<Kova::float4> pixels = draw(w);
    // The scaled image covers its extent less a quarter pixel: 319 x 239 pixels.
    EXPECT_EQ(mismatches(pixels, 40, 24, 319, 239), 0u);
    expectNoValidationMessages();
}

} // namespace s2dex_gpu_test
