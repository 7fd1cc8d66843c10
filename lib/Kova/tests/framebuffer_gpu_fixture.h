/*
 * A Vulkan test fixture that turns a display list into pixels. SetUp fills two 0x40-byte blocks in
 * RDRAM with fixed patterns and registers their hashes in the interpreter's database. It also
 * builds the shader library, cache, worker and uploaders and wires them into the shared state.
 * record() writes a list to RDRAM and interprets it into the queue's next workload. draw() then
 * renders that workload's one framebuffer pair and copies the resolved colour image into a
 * readback buffer. Set frameWeight and matchUploader, and call record(), before draw().
 */
#pragma once
// A display-list interpreter whose state draws through the framebuffer renderer on the
// machine's Vulkan driver: the fixture records a list into a workload, draws its one pair
// into a 320 x 240 colour and depth target and reads the colour back as RGBA floats.
#include "kova/display_list.h"
#include "kova/raster_pipelines.h"
#include "kova/render_target.h"
#include "kova/render_worker.h"
#include "kova/rsp_processor.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"

#include <kova/testing/fake_texture_cache.h>
#include <kova/testing/state_setup.h>
#include <test_support/display_list_builder.h>

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rsp_fixture.h"
#include "vulkan_device.h"

namespace kova_test {

// How the targets are drawn: the resolution scale, 16-bit colour and the sample count.
struct FramebufferGPUOptions {
    // Multiplies the native 320 x 240 target size; for example, 2.0 draws into 640 x 480, and 1.5
    // into 480 x 360.
    float scale = 1.0f;
    // Given to the ShaderLibrary, and in draw() it picks two bytes per channel (8 per pixel) over
    // one byte per channel (4 per pixel) when reading pixels back.
    bool usesHDR = false;
    // Copied into multisampling.sampleCount in SetUp, before the library, cache and target manager
    // receive it.
    uint32_t samples = 1;
};

// Builds on RSPTest for rdram and rsp(); each test passes the GBI version to recognise and the
// draw options.
class FramebufferGPUTest : public RSPTest {
public:
    // The version is stored in the fixture, because SetUp puts its address into the database.
    FramebufferGPUTest(Kova::GBIVersion gbiVersion, FramebufferGPUOptions drawOptions)
        : version(gbiVersion), options(drawOptions) {}

protected:
    // The microcode's text and data, the list, and the colour and depth images in RDRAM.
    static constexpr uint32_t Text = 0x00400000;
    // Data starts 0x2000 past Text; both are hashed over 0x40 bytes in SetUp.
    static constexpr uint32_t Data = 0x00402000;
    static constexpr uint32_t List = 0x00410000;
    static constexpr uint32_t Color = 0x00600000;
    // Color is 0x40000 bytes below Depth, which holds a 320 x 240 image at two bytes per pixel
    // (153600 bytes).
    static constexpr uint32_t Depth = 0x00640000;

    // Adds one non-fatal test failure for each validation message the device returns.
    static void expectNoValidationMessages() {
        for (const std::string& message : VulkanDevice::takeValidationMessages()) {
            ADD_FAILURE() << message;
        }
    }

    // Passed to the ShaderCache as its compiler entry; it reports Fail for every request.
    static Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
        return Kova::dxc::Fail;
    }

    void SetUp() override {
        RSPTest::SetUp();
        // GTEST_SKIP returns from SetUp, so every later step needs a device and is skipped without
        // one.
        if (vulkan.device == nullptr) {
            GTEST_SKIP() << "no Vulkan device";
        }
        device = vulkan.device.get();
        // The patterns differ between the blocks, for example i = 2 gives 7 in text and 29 in
        // data, so the two hashes are distinct and the same on every run.
        for (uint32_t i = 0; i < 0x40; i++) {
            rdram[Text + i] = uint8_t(i * 3 + 1);
            rdram[Data + i] = uint8_t(i * 11 + 7);
        }
        Kova::GBIDatabase database;
        // Each entry pairs a size with the XXH3 hash of that many bytes and the version it
        // selects; loadUcodeGBI later reads these same addresses.
        database.text = {{0x40, XXH3_64bits(rdram + Text, 0x40), {&version}}};
        database.data = {{0x40, XXH3_64bits(rdram + Data, 0x40), {&version}}};
        interpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
        interpreter->setState(state.get());

        library = std::make_unique<Kova::ShaderLibrary>(options.usesHDR, false);
        library->setup(vulkan.renderInterface.get(), device);
        // The sample count has to be set before setupMultisampling and the ShaderCache setup read
        // this struct.
        multisampling.sampleCount = options.samples;
        library->setupMultisampling(vulkan.renderInterface.get(), device, multisampling);
        shaderCache = std::make_unique<Kova::ShaderCache>(0, 4, Kova::ShaderCacheHooks{}, noCompiler);
        shaderCache->setup(device, nerith::RenderShaderFormat::SPIRV, library.get(), multisampling);
        worker =
            std::make_unique<Kova::RenderWorker>(device, "Framebuffer Graphics", nerith::RenderCommandListType::DIRECT);
        // The three uploaders go to setUpState in index order.
        for (auto& uploader : uploaders) {
            uploader = std::make_unique<Kova::BufferUploader>(device);
        }
        textures = std::make_unique<kova_testing::FakeTextureCache>(device, library.get());
        tileUploader = std::make_unique<Kova::BufferUploader>(device);

        kova_testing::setUpState(*state, {interpreter.get(),
                                          device,
                                          worker.get(),
                                          library.get(),
                                          {uploaders[0].get(), uploaders[1].get(), uploaders[2].get()},
                                          &queue,
                                          shaderCache.get(),
                                          textures.get()});
        // The test draws the workload itself, as the workload thread does: no render to RAM.
        state->context.emulatorConfig->renderToRAM = false;
        // The targets' sample count as the test asks, whatever the device's sample locations.
        state->renderTargetManager.setMultisampling(multisampling);
    }

    // Detaches the queue from the state before its workload buffers are released. It then frees
    // the state before the textures, uploaders, cache, worker and library it was given. The null
    // check covers a state that was never created.
    void TearDown() override {
        if (state != nullptr) {
            state->setWorkloadQueue(nullptr);
        }
        kova_testing::releaseWorkloadBuffers(queue);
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

    // Writes the list, resets the RSP, loads the microcode at Text and Data, and interprets the
    // list. The slot is read before processing, so the returned workload is the one at the cursor
    // when recording began.
    Kova::Workload& record(test_support::DisplayListBuilder& b) {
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
        const float s = options.scale;
        // The product is truncated: a scale of 1.3 gives 416 x 312.
        const uint32_t width = uint32_t(320 * s), height = uint32_t(240 * s);
        // Both targets are keyed by their RDRAM address and a native width of 320. The same keys
        // name the framebuffer in the cache below.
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
        // Splits the frame by frameWeight: 0.25 gives weights 0.75 and 0.25, and the default 1.0
        // gives 0 and 1.
        processor.prepare(Kova::RSPPrepareParams::of(w, 1.0f - frameWeight, frameWeight));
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
        // adjust runs after every default is filled in, so it can override any of them before the
        // pair is added.
        if (adjust) {
            adjust(params);
        }
        renderer.addFramebufferPair(params);
        // Resolves the tiles first, so the tile records are filled before they are uploaded into
        // drawBuffers[18] as a storage buffer.
        renderer.resolveTileTextures(w.drawData.callTiles.data(), uint32_t(w.drawData.callTiles.size()),
                                     w.drawData.gpuTiles, nullptr, textures.get(), w.submissionFrame);
        tileUploads = {{w.drawData.gpuTiles.data(),
                        0,
                        w.drawData.gpuTiles.size(),
                        sizeof(Kova::GPUTileRecord),
                        nerith::RenderBufferFlag::STORAGE,
                        {},
                        &w.drawBuffers[18]}};
        tileUploader->submit(worker.get(), tileUploads);

        // Eight bytes per pixel fits both readback formats; at scale 1 that is 614400 bytes. Each
        // call replaces the previous buffer.
        readback = device->createBuffer({uint64_t(width) * height * 8, nerith::RenderHeapType::READBACK, 0, false});
        {
            Kova::RenderWorkerScope scope(worker.get());
            nerith::RenderCommandList* list = worker->commandList.get();
            // Both targets move to their write layouts before the framebuffer is bound and the
            // depth is cleared to 1.0. Colour is not cleared here.
            const nerith::RenderTextureBarrier toClear[2] = {
                {color->texture.get(), nerith::RenderTextureLayout::COLOR_WRITE},
                {depth->texture.get(), nerith::RenderTextureLayout::DEPTH_WRITE}};
            list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, toClear, 2);
            list->setFramebuffer(entry.framebuffer.get());
            list->clearDepth(true, false, 1.0f, 0);
            renderer.uploadBuffers(worker.get(), w.drawBuffers, w.outputBuffers);
            std::vector<Kova::BufferUploader*> external = {tileUploader.get()};
            if (matchUploader != nullptr) {
                external.push_back(matchUploader);
            }
            // The tile uploader is always passed as external. The match uploader is added only
            // when a test has set one.
            renderer.recordSetup(worker.get(), external, &processor, nullptr, w.outputBuffers);
            renderer.recordFramebufferPair(worker.get(), 0);
            list->setFramebuffer(nullptr);
            // The copy reads from the resolved texture, so the colour target is resolved first,
            // with no framebuffer bound.
            color->resolveTarget(worker.get(), library.get());
            list->setFramebuffer(nullptr);
            const nerith::RenderTextureBarrier toCopy = {color->getResolvedTexture(),
                                                         nerith::RenderTextureLayout::COPY_SOURCE};
            list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            // The copy uses a row pitch of width pixels, which the unpacking loop below relies on
            // when indexing pixel i.
            list->copyTextureRegion(nerith::RenderTextureCopyLocation::PlacedFootprint(readback.get(), color->format,
                                                                                       width, height, 1, width),
                                    nerith::RenderTextureCopyLocation::Subresource(color->getResolvedTexture()));
            // Waits on the renderer's uploads before the worker scope ends.
            renderer.waitForUploads();
        }
        std::vector<Kova::float4> pixels(size_t(width) * height);
        // For example, an 8-bit channel of 128 becomes 128/255, about 0.502. A 16-bit channel of
        // 65535 becomes 1.0.
        const uint8_t* bytes = static_cast<const uint8_t*>(readback->map());
        for (size_t i = 0; i < pixels.size(); i++) {
            float v[4];
            for (uint32_t k = 0; k < 4; k++) {
                if (options.usesHDR) {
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

    VulkanDevice vulkan{true};
    nerith::RenderDevice* device = nullptr;
    std::unique_ptr<Kova::DisplayListInterpreter> interpreter;
    std::unique_ptr<Kova::ShaderLibrary> library;
    std::unique_ptr<Kova::ShaderCache> shaderCache;
    std::unique_ptr<Kova::RenderWorker> worker;
    std::unique_ptr<Kova::BufferUploader> uploaders[3];
    std::unique_ptr<kova_testing::FakeTextureCache> textures;
    std::unique_ptr<Kova::BufferUploader> tileUploader;
    std::vector<Kova::BufferUpload> tileUploads;
    std::unique_ptr<nerith::RenderBuffer> readback;
    // A single struct shared by the library, the shader cache, the target manager and
    // resetFramebuffers.
    nerith::RenderMultisampling multisampling;
    // record() reads workloads at its writeCursor, and TearDown releases their buffers.
    Kova::WorkloadQueue queue;
    // The weight of the workload in the drawn frame: below 1, matched vertices lie back along
    // their velocities.
    float frameWeight = 1.0f;
    // The uploader frame matching submitted the velocities on, copied before the frame.
    Kova::BufferUploader* matchUploader = nullptr;

    // Named in the interpreter's database, which keeps its address.
    const Kova::GBIVersion version;
    // Fixed at construction; SetUp and draw() read scale, usesHDR and samples from it.
    const FramebufferGPUOptions options;
};

} // namespace kova_test
