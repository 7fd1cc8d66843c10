// The workload queue's threads and its per-workload processing on the null device: the
// frame settings, the pair preparation of tall framebuffers, the debugger's limits, and a
// paused workload processed again by the running thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <nerith_null/null_device.h>

#include <kova/frame_interpolation.h>
#include <kova/frame_matching.h>
#include <kova/upload_channels.h>
#include <kova/framebuffer_renderer.h>
#include <kova/queue_shared_state.h>
#include <kova/render_target.h>
#include <kova/rsp_processor.h>
#include <kova/shader_cache.h>
#include <kova/shader_library.h>
#include <kova/testing/fake_texture_cache.h>
#include <kova/workload.h>

namespace workload_queue_test {

using Kova::FrameSettings;
using Config = Kova::UserConfiguration;

Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
    return Kova::dxc::Fail;
}

TEST(FrameSettingsTest, AspectFollowsTheOutputSize) {
    struct Case {
        uint32_t width, height;
        float aspect;
    };
    // No VI output: 4:3. Above 300 lines the ratio doubles, above 400 pixels it halves.
    const Case cases[] = {
        {0, 0, 4.0f / 3.0f}, {300, 240, 1.25f}, {300, 480, 1.25f}, {640, 200, 1.6f}, {640, 480, 4.0f / 3.0f}};
    for (const Case& c : cases) {
        const FrameSettings s =
            FrameSettings::compute(Config(), Kova::EmulatorConfiguration(), c.width, c.height, 1280, 720, 60);
        EXPECT_FLOAT_EQ(s.nativeAspect, c.aspect) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(s.horizontalStretch, 1.0f);
    }
}

TEST(FrameSettingsTest, ScaleStretchAndRate) {
    Config config;
    // The window's height in whole multiples of the native height (240 without output).
    FrameSettings s = FrameSettings::compute(config, {}, 0, 0, 1920, 1080, 0);
    EXPECT_FLOAT_EQ(s.resolutionScale[1], 5.0f);
    EXPECT_EQ(s.targetRefreshRate, 0u);
    s = FrameSettings::compute(config, {}, 320, 240, 0, 0, 0);
    EXPECT_FLOAT_EQ(s.resolutionScale[1], 1.0f);

    config.aspectRatio = Config::AspectRatio::Expand;
    config.extAspectRatio = Config::AspectRatio::Manual;
    config.extAspectTarget = 1.5;
    config.resolution = Config::Resolution::Manual;
    config.resolutionMultiplier = 2.0;
    config.downsampleMultiplier = 2;
    s = FrameSettings::compute(config, {}, 320, 240, 1600, 900, 144);
    EXPECT_FLOAT_EQ(s.targetAspect, 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(s.horizontalStretch, (16.0f / 9.0f) / (4.0f / 3.0f));
    EXPECT_FLOAT_EQ(s.resolutionScale[0], 2.0f * s.horizontalStretch);
    EXPECT_FLOAT_EQ(s.resolutionScale[1], 2.0f);
    EXPECT_EQ(s.downsampleMultiplier, 2u);
    EXPECT_NEAR(s.extendedAspectFraction, (1.5f - 4.0f / 3.0f) / (16.0f / 9.0f - 4.0f / 3.0f), 1e-6f);

    struct RateCase {
        Config::RefreshRate mode;
        uint32_t display;
        uint32_t expected;
    };
    config.refreshRateTarget = 90;
    const RateCase rates[] = {{Config::RefreshRate::Original, 60, 0},
                              {Config::RefreshRate::Display, 144, 144},
                              {Config::RefreshRate::Manual, 60, 60},
                              {Config::RefreshRate::Manual, 0, 90}};
    for (const RateCase& r : rates) {
        config.refreshRate = r.mode;
        EXPECT_EQ(FrameSettings::compute(config, {}, 320, 240, 640, 480, r.display).targetRefreshRate, r.expected);
    }
}

TEST(FrameWeightsTest, OneFrameOfTheCurrentWorkloadOrThePausedPosition) {
    Kova::Workload workload;
    Kova::FrameWeights w = Kova::WorkloadQueue::singleFrameWeights(workload);
    EXPECT_EQ(w.previous, 0.0f);
    EXPECT_EQ(w.current, 1.0f);
    workload.paused = 1;
    workload.interpolationWeight = 0.25f;
    w = Kova::WorkloadQueue::singleFrameWeights(workload);
    EXPECT_EQ(w.previous, 0.75f);
    EXPECT_EQ(w.current, 0.25f);
}

// Projections join the first group whose first member has the same framebuffers and
// equal view and projection transforms; other kinds are not grouped.
TEST(FrameMatchStateTest, ProjectionsGroupByFramebuffersAndTransforms) {
    Kova::WorkloadRing ring;
    Kova::Workload& workload = ring[2];
    workload.reset();
    Kova::DrawData& data = workload.drawData;
    // Transforms index 1 equals index 0 (identity); index 2 is moved.
    for (auto* transforms : {&data.viewTransforms, &data.projTransforms}) {
        transforms->push_back(Kova::float4x4::identity());
        transforms->push_back(Kova::float4x4::identity());
    }
    data.viewTransforms[2].rows[3].x = 1.0f;
    const auto addPair = [&](uint32_t color, std::initializer_list<std::pair<uint32_t, uint32_t>> projections) {
        workload.addFramebufferPair(color, 0, 2, 320, 0x300000);
        Kova::FramebufferPair& pair = workload.currentFramebufferPair();
        for (auto [index, type] : projections) {
            pair.addProjection(index, type);
        }
        // A pair without calls would be reused by the next.
        pair.drawCallCount = 1;
    };
    using P = Kova::Projection;
    addPair(0x100000, {{0, P::Perspective}, {2, P::Perspective}, {0, P::Rectangle}, {0, P::Orthographic}});
    addPair(0x100000, {{1, P::Perspective}});
    addPair(0x140000, {{0, P::Perspective}});
    Kova::FrameMatchState state;
    state.matched = 1;
    const uint32_t slot = 2;
    state.groupProjections(ring, &slot, 1);
    EXPECT_EQ(state.matched, 0);
    EXPECT_EQ(state.workloadIndices, std::vector<uint32_t>{2});
    using Ref = Kova::ProjectionRef;
    const std::vector<std::vector<Ref>> perspective = {{{2, 0, 0}, {2, 1, 0}}, {{2, 0, 1}}, {{2, 2, 0}}};
    ASSERT_EQ(state.perspectiveGroups.size(), perspective.size());
    for (uint32_t g = 0; g < perspective.size(); g++) {
        EXPECT_EQ(state.perspectiveGroups[g], perspective[g]) << g;
    }
    ASSERT_EQ(state.orthographicGroups.size(), 1u);
    EXPECT_EQ(state.orthographicGroups[0], (std::vector<Ref>{{2, 0, 3}}));
    EXPECT_FALSE(state.hasViewOverride(ring));
    workload.debuggerCamera.enabled = 1;
    EXPECT_TRUE(state.hasViewOverride(ring));
}

// The queue's GPU components on the null device, driven directly or by its threads.
class WorkloadProcessingTest : public testing::Test {
protected:
    void SetUp() override {
        library.setup(&renderInterface, &device);
        shaderCache.setup(&device, nerith::RenderShaderFormat::SPIRV, &library, nerith::RenderMultisampling());
        shaderCache.getUbershaderPipelines()->waitForPipelines();
        setup.device = &device;
        setup.worker = &worker;
        for (auto& uploader : uploaders) {
            uploader = std::make_unique<Kova::BufferUploader>(&device);
        }
        for (uint32_t i = 0; i < 3; i++) {
            setup.uploaders[i] = uploaders[i].get();
        }
        setup.sharedQueueState = &shared;
        setup.shaderCache = &shaderCache;
        setup.textureCache = &textures;
        setup.shaderLibrary = &library;
    }

    // A pair of `calls` fill rectangles over the colour image at that address, drawn over
    // `rows` rows; with depth when asked.
    static void addPair(Kova::Workload& workload, uint32_t address, uint32_t calls, uint32_t rows) {
        workload.addFramebufferPair(address, 0, 2, 320, 0x300000);
        Kova::FramebufferPair& pair = workload.currentFramebufferPair();
        pair.drawColorRect = {0, 0, 320 << 2, int32_t(rows) << 2};
        for (uint32_t c = 0; c < calls; c++) {
            if (!pair.lastProjectionIs(0, Kova::Projection::Rectangle)) {
                pair.addProjection(0, Kova::Projection::Rectangle);
            }
            Kova::DrawCall call;
            call.otherMode = uint64_t(3u << 20) << 32;
            call.shaderDescription = {c, 0, 0, 3u << 20, 0};
            call.scissor = {0, 0, 320 << 2, int32_t(rows) << 2};
            call.rect = {0, 0, 320 << 2, int32_t(rows) << 2};
            call.triangleCount = 2;
            pair.addDrawCall(call);
        }
        workload.drawCallCount += calls;
    }

    void configure(double scale, int32_t downsample) {
        shared.userConfig.resolution = Config::Resolution::Manual;
        shared.userConfig.resolutionMultiplier = scale;
        shared.userConfig.downsampleMultiplier = downsample;
    }

    // Creates the queue's components at scale 1 and fills the first workload with a 320 x 240
    // output and two pairs of `calls` fills, at 0x100000 and then 0x140000.
    Kova::Workload& beginTwoPairWorkload(uint32_t calls) {
        queue.createComponents(setup);
        configure(1.0, 1);
        Kova::Workload& workload = queue.workloads[0];
        workload.begin(0);
        workload.outputWidth = 320;
        workload.outputHeight = 240;
        addPair(workload, 0x100000, calls, 240);
        addPair(workload, 0x140000, calls, 240);
        queue.updateFrameSettings(workload);
        return workload;
    }

    // A 32 x 8 tile copy of the image at 0x100000 (the two-pair workload's first), once a
    // processed frame has drawn that image: the copy's operation for a pair.
    Kova::FramebufferOperation firstImageTileCopy() {
        queue.processWorkload(0, {0.0f, 1.0f}, 1.0 / 30.0, Kova::RenderTargetKey(), -1, nullptr, 0);
        EXPECT_NE(shared.framebufferManager.find(0x100000), nullptr);
        Kova::TileCopyKey key;
        key.address = 0x100000;
        key.siz = 2;
        key.right = 32;
        key.bottom = 8;
        key.lineWidth = 320;
        return Kova::FramebufferManager::makeTileCopyOperation(shared.framebufferManager.allocateTileCopy(32, 8), key);
    }

    // Textures the last processed frame discarded: a tile copy made anew discards its texture.
    long discardsOfLastFrame() {
        auto& commands = dynamic_cast<nerith_null::NullCommandQueue&>(*worker.commandQueue);
        const nerith_null::NullTrace& trace = commands.executed.back();
        return std::count_if(trace.begin(), trace.end(),
                             [](const std::string& call) { return call.rfind("discardTexture", 0) == 0; });
    }

    // Calls the framebuffer renderer prepared for drawing (fills become clears or draws).
    uint32_t preparedCalls() const {
        uint32_t count = 0;
        for (const Kova::FramebufferRendererCall& call : queue.framebufferRenderer->calls) {
            count += call.type != Kova::FramebufferRendererCall::None ? 1 : 0;
        }
        return count;
    }

    nerith_null::NullInterface renderInterface;
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library{false, false};
    Kova::ShaderCache shaderCache{0, 1, {}, noCompiler};
    Kova::RenderWorker worker{&device, "Workload Graphics", nerith::RenderCommandListType::DIRECT};
    kova_testing::FakeTextureCache textures{&device, &library};
    std::unique_ptr<Kova::BufferUploader> uploaders[3];
    Kova::QueueSharedState shared;
    Kova::WorkloadQueueSetup setup;
    Kova::WorkloadQueue queue;
};

// A 480-row framebuffer under a 240-row output is drawn at half the scale and half the
// downsampling when the scale reaches 2; at 1.5 it keeps the scale.
TEST_F(WorkloadProcessingTest, TallFramebuffersAreDrawnAtHalfTheScale) {
    queue.createComponents(setup);
    struct Case {
        double scale;
        float expectedScale;
        uint32_t expectedDownsample;
    };
    const Case cases[] = {{2.0, 1.0f, 1}, {1.5, 1.5f, 2}};
    for (const Case& c : cases) {
        configure(c.scale, 2);
        Kova::Workload& workload = queue.workloads[0];
        workload.begin(0);
        workload.outputWidth = 320;
        workload.outputHeight = 240;
        addPair(workload, 0x100000, 1, 480);
        queue.updateFrameSettings(workload);
        Kova::RenderFramebufferKey key;
        Kova::RenderTarget* color = nullptr;
        Kova::RenderTarget* depth = nullptr;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(queue.prepareFramebufferPair(workload, 0, key, color, depth, width, height, nullptr, 0));
        ASSERT_NE(color, nullptr);
        EXPECT_FLOAT_EQ(color->resolutionScale[1], c.expectedScale) << c.scale;
        EXPECT_EQ(color->downsampleMultiplier, c.expectedDownsample) << c.scale;
        EXPECT_EQ(height, uint32_t(std::lround(480 * c.expectedScale))) << c.scale;
        EXPECT_EQ(key.colorKey, Kova::RenderTargetKey(0x100000, 320, 2, 1));
        // Fill rectangles neither read nor write depth: no depth framebuffer.
        EXPECT_EQ(depth, nullptr);
    }
    // A pair that drew no colour is not prepared.
    Kova::Workload& workload = queue.workloads[1];
    workload.begin(0);
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0);
    Kova::RenderFramebufferKey key;
    Kova::RenderTarget* color = nullptr;
    Kova::RenderTarget* depth = nullptr;
    uint32_t width = 0, height = 0;
    EXPECT_FALSE(queue.prepareFramebufferPair(workload, 0, key, color, depth, width, height, nullptr, 0));
}

// The debugger's viewed pair limits the pairs drawn, its viewed call the calls drawn across
// the pairs.
TEST_F(WorkloadProcessingTest, DebuggerLimitsThePairsAndCallsDrawn) {
    Kova::Workload& workload = beginTwoPairWorkload(4);

    struct Case {
        int32_t pair;
        int32_t call;
        uint32_t pairs;
        uint32_t calls;
    };
    const Case cases[] = {{-1, -1, 2, 8}, {0, -1, 1, 4}, {-1, 5, 2, 6}, {0, 1, 1, 2}};
    for (const Case& c : cases) {
        workload.debuggerView.viewFramebufferIndex = c.pair;
        workload.debuggerView.viewDrawCall = c.call;
        queue.processWorkload(0, {0.0f, 1.0f}, 1.0 / 30.0, Kova::RenderTargetKey(), -1, nullptr, 0);
        EXPECT_EQ(queue.framebufferRenderer->pairCount, c.pairs) << c.pair << " " << c.call;
        EXPECT_EQ(preparedCalls(), c.calls) << c.pair << " " << c.call;
    }
    // The inspector's switch shows the ubershader draws in the next frame.
    EXPECT_EQ(queue.framebufferRenderer->frameParams.viewUbershaders, 0u);
    queue.ubershadersVisible = true;
    queue.processWorkload(0, {0.0f, 1.0f}, 1.0 / 30.0, Kova::RenderTargetKey(), -1, nullptr, 0);
    EXPECT_EQ(queue.framebufferRenderer->frameParams.viewUbershaders, 1u);
    // Both colour images are tracked in the shared manager with what the pairs drew.
    const Kova::Framebuffer* first = shared.framebufferManager.find(0x100000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->lastUse, 1);
    EXPECT_FALSE(first->modifiedRegion.isEmpty());
    EXPECT_NE(shared.framebufferManager.find(0x140000), nullptr);
}

TEST_F(WorkloadProcessingTest, ThePresentThreadsMarkChoosesTheDisplayedPair) {
    queue.createComponents(setup);
    Kova::Workload& workload = queue.workloads[0];
    workload.begin(0);
    addPair(workload, 0x100000, 2, 240);
    addPair(workload, 0x140000, 2, 240);
    addPair(workload, 0x100000, 2, 240);
    Kova::RenderTargetKey key;
    int32_t pair = 0;
    queue.findDisplayedFramebuffer(workload, key, pair);
    EXPECT_EQ(pair, -1);
    EXPECT_EQ(shared.presentedFramebuffers, (std::vector<uint32_t>{0x100000, 0x140000}));
    shared.framebufferManager.get(0x140000, 2, 320, 240).presented = 1;
    queue.findDisplayedFramebuffer(workload, key, pair);
    EXPECT_EQ(pair, 1);
    EXPECT_EQ(key, Kova::RenderTargetKey(0x140000, 320, 2, 1));
}

// The rows of a framebuffer not yet in its target come from the workload's copy of RDRAM,
// once; each frame's uploads compare only with the one before.
TEST_F(WorkloadProcessingTest, RowsNotInTheTargetAreUploadedFromTheWorkloadsRAMCopy) {
    Kova::Workload& workload = beginTwoPairWorkload(1);
    std::vector<uint8_t> bytes(320 * 240 * 2);
    for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = uint8_t(i * 7);
    }
    // Only the first framebuffer was read from RDRAM.
    workload.ramSnapshot.add(0, 0x100000, bytes.data(), uint32_t(bytes.size()));

    auto& commands = dynamic_cast<nerith_null::NullCommandQueue&>(*worker.commandQueue);
    const std::string copyDraw = "setPipeline " + nerith_null::labelOf(library.fbChangesDrawColor.pipeline.get());
    const auto copiesDrawn = [&] {
        const nerith_null::NullTrace& trace = commands.executed.back();
        return std::count(trace.begin(), trace.end(), copyDraw);
    };
    queue.processWorkload(0, {0.0f, 1.0f}, 1.0 / 30.0, Kova::RenderTargetKey(), -1, nullptr, 0);
    EXPECT_EQ(copiesDrawn(), 1);
    Kova::Framebuffer* first = shared.framebufferManager.find(0x100000);
    Kova::Framebuffer* second = shared.framebufferManager.find(0x140000);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The copy's words, back in N64 byte order.
    ASSERT_EQ(first->RAMBytes.size(), bytes.size());
    EXPECT_EQ(first->RAMBytes[0], bytes[3]);
    EXPECT_EQ(first->RAMBytes[bytes.size() - 1], bytes[bytes.size() - 4]);
    // Without a copy there is nothing to upload: the target stays cleared.
    EXPECT_TRUE(second->RAMBytes.empty());
    EXPECT_EQ(first->rowsUploaded, 240u);
    EXPECT_EQ(second->rowsUploaded, 240u);

    // Everything is in the target already.
    queue.processWorkload(0, {0.0f, 1.0f}, 1.0 / 30.0, Kova::RenderTargetKey(), -1, nullptr, 0);
    EXPECT_EQ(copiesDrawn(), 0);

    // Rows lost again in each frame (a grown target) are uploaded again; the frame start
    // keeps only the latest upload.
    for (int frame = 0; frame < 3; frame++) {
        first->rowsUploaded = 0;
        queue.processWorkload(0, {0.0f, 1.0f}, 1.0 / 30.0, Kova::RenderTargetKey(), -1, nullptr, 0);
        EXPECT_EQ(copiesDrawn(), 1) << frame;
        EXPECT_EQ(first->uploader.uploadEntriesUsed, 2u) << frame;
    }
}

// A pair's start operations run before its draws on the workload thread: a tile copy of
// the framebuffer the first pair drew is made (its texture created, discarded once and drawn
// into) before the second pair.
TEST_F(WorkloadProcessingTest, APairsStartOperationsMakeItsTileCopies) {
    Kova::Workload& workload = beginTwoPairWorkload(1);
    // The first frame tracks the first framebuffer as drawn in colour.
    const Kova::FramebufferOperation operation = firstImageTileCopy();
    workload.framebufferPairs[1].startOperations.push_back(operation);
    queue.processWorkload(0, {0.0f, 1.0f}, 1.0 / 30.0, Kova::RenderTargetKey(), -1, nullptr, 0);

    const Kova::TileCopy& copy = shared.framebufferManager.tileCopies[operation.id];
    EXPECT_NE(copy.texture, nullptr);
    EXPECT_EQ(copy.invalid, 0);
    EXPECT_EQ(discardsOfLastFrame(), 1);
}

// The state's full sync leaves pending operations in a pair that draws nothing: its start
// and its end operations run all the same.
TEST_F(WorkloadProcessingTest, APairThatDrewNoColourStillRunsItsOperations) {
    Kova::Workload& workload = beginTwoPairWorkload(1);
    const Kova::FramebufferOperation atStart = firstImageTileCopy();
    Kova::FramebufferOperation atEnd = atStart;
    atEnd.id = shared.framebufferManager.allocateTileCopy(32, 8);
    workload.addFramebufferPair(0x180000, 0, 2, 320, 0);
    Kova::FramebufferPair& empty = workload.currentFramebufferPair();
    ASSERT_TRUE(empty.drawColorRect.isEmpty());
    empty.startOperations.push_back(atStart);
    empty.endOperations.push_back(atEnd);
    queue.processWorkload(0, {0.0f, 1.0f}, 1.0 / 30.0, Kova::RenderTargetKey(), -1, nullptr, 0);

    for (const uint64_t id : {atStart.id, atEnd.id}) {
        EXPECT_NE(shared.framebufferManager.tileCopies[id].texture, nullptr) << id;
        EXPECT_EQ(shared.framebufferManager.tileCopies[id].invalid, 0) << id;
    }
    EXPECT_EQ(discardsOfLastFrame(), 2);
}

// A frame whose calls sample no texture (fills only) has no tile records, yet the raster
// shaders read the tile buffers: every structured buffer of the frame set is bound.
TEST_F(WorkloadProcessingTest, AFrameWithoutTexturedCallsStillBindsEveryBufferTheDrawsRead) {
    Kova::Workload& workload = beginTwoPairWorkload(2);
    ASSERT_TRUE(workload.drawData.callTiles.empty());
    queue.processWorkload(0, {0.0f, 1.0f}, 1.0 / 30.0, Kova::RenderTargetKey(), -1, nullptr, 0);
    ASSERT_GT(preparedCalls(), 0u);
    const Kova::FramebufferRendererDescriptorSet& frameSet = *queue.framebufferRenderer->frameSet;
    const auto& bound = dynamic_cast<nerith_null::NullDescriptorSet&>(*frameSet.descriptorSet).bound;
    for (const uint32_t binding : {frameSet.instanceRDPParams, frameSet.RDPTiles, frameSet.GPUTiles,
                                   frameSet.instanceRenderIndices, frameSet.DynamicRenderParams}) {
        const auto found = bound.find(binding);
        ASSERT_NE(found, bound.end()) << binding;
        EXPECT_NE(found->second, "null") << binding;
    }
}

// A depth image a pair only reads is marked as last drawn as depth once rows of it came from
// RDRAM, so that a later colour use converts it; without an upload the mark stays as it was.
TEST_F(WorkloadProcessingTest, ADepthImageUploadedForAPairThatOnlyReadsItIsMarkedAsDepth) {
    constexpr uint32_t Depth = 0x300000;
    std::vector<uint8_t> bytes(320 * 240 * 2, 0xAB);
    for (const bool uploaded : {true, false}) {
        SCOPED_TRACE(uploaded ? "uploaded" : "not uploaded");
        Kova::Workload& workload = beginTwoPairWorkload(1);
        workload.ramSnapshot.reset();
        Kova::FramebufferPair& pair = workload.framebufferPairs[0];
        pair.depthRead = 1;
        pair.drawDepthRect = {0, 0, 320 << 2, 240 << 2};
        if (uploaded) {
            workload.ramSnapshot.add(0, Depth, bytes.data(), uint32_t(bytes.size()));
        }
        shared.framebufferManager.discardFramebuffers({Depth});
        queue.processWorkload(0, {0.0f, 1.0f}, 1.0 / 30.0, Kova::RenderTargetKey(), -1, nullptr, 0);
        const Kova::Framebuffer* depth = shared.framebufferManager.find(Depth);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->rowsUploaded, 240u);
        EXPECT_EQ(depth->lastUse, uploaded ? int32_t(Kova::RenderTarget::UsageDepth) : 0);
        EXPECT_EQ(depth->modifiedRegion.isEmpty(), !uploaded);
    }
}

// Once the previous frame was matched, the world pass reads the transforms the world channel
// uploaded for this frame: in a ring slot's first such frame (buffers made by the upload) and
// after the transform count grew (buffers made again).
TEST_F(WorkloadProcessingTest, TheWorldPassBindsTheTransformsItsChannelUploaded) {
    namespace Slot = Kova::DrawBufferSlot;
    Kova::Workload& workload = beginTwoPairWorkload(1);
    workload.drawData.worldIndices.assign(6, 0);
    queue.frameStates[queue.previousState]->matched = 1;
    queue.frameStates[queue.currentState]->workloadIndices = {0};
    auto* set = dynamic_cast<nerith_null::NullDescriptorSet*>(queue.rspWorld->worldSet->descriptorSet.get());
    ASSERT_NE(set, nullptr);
    const Kova::RSPWorldDescriptorSet& w = *queue.rspWorld->worldSet;
    auto& commands = dynamic_cast<nerith_null::NullCommandQueue&>(*worker.commandQueue);
    const std::string worldPass = "setPipeline " + nerith_null::labelOf(library.rspWorld.pipeline.get());
    for (const size_t count : {size_t(2), size_t(64)}) {
        SCOPED_TRACE(count);
        workload.drawData.worldTransforms.assign(count, Kova::float4x4::identity());
        queue.processWorkload(0, {0.0f, 1.0f}, 1.0 / 30.0, Kova::RenderTargetKey(), -1, nullptr, 0);
        const nerith_null::NullTrace& trace = commands.executed.back();
        EXPECT_NE(std::find(trace.begin(), trace.end(), worldPass), trace.end());
        const std::pair<uint32_t, uint32_t> bindings[] = {
            {w.worldMats, Slot::WorldTransforms},
            {w.invTWorldMats, Slot::InvTWorldTransforms},
            {w.prevWorldMats, Slot::PrevWorldTransforms},
        };
        for (const auto& [descriptor, slot] : bindings) {
            const Kova::BufferPair& buffer = workload.drawBuffers[slot];
            ASSERT_NE(buffer.gpuBuffer, nullptr) << slot;
            EXPECT_GE(buffer.capacity, count * sizeof(Kova::float4x4)) << slot;
            EXPECT_EQ(set->bound[descriptor], nerith_null::labelOf(buffer.gpuBuffer.get())) << slot;
        }
    }
}

// The running thread processes each submitted workload once; a paused re-submission is
// processed again without releasing its slot.
TEST_F(WorkloadProcessingTest, PausedWorkloadProcessedAgainKeepsTheReleaseCursor) {
    queue.start(setup);
    Kova::Workload& workload = queue.currentWorkload();
    addPair(workload, 0x100000, 2, 240);
    workload.workloadId = 1;
    queue.submitCurrentWorkload();
    queue.waitForWorkloadId(1);
    queue.waitForIdle();
    EXPECT_EQ(queue.releaseCursor, 0u);
    for (uint64_t id = 2; id <= 3; id++) {
        Kova::Workload& last = queue.workloads[queue.lastWorkloadIndex()];
        last.paused = 1;
        last.workloadId = id;
        queue.repeatLastWorkload();
        queue.waitForWorkloadId(id);
        queue.waitForIdle();
        EXPECT_EQ(queue.getProcessedId(), id);
        std::lock_guard<std::mutex> lock(queue.ringMutex);
        EXPECT_EQ(queue.releaseCursor, 0u);
    }
    const std::lock_guard<std::mutex> lock(shared.interpolationMutex);
    EXPECT_EQ(shared.interpolation[shared.interpolationIndex].total, 1u);
}

// With a target refresh rate each workload is matched with the previous one: a rectangle
// that moved gets its offset, and once the previous frame was matched too, the world
// transforms go through their upload channel.
TEST_F(WorkloadProcessingTest, ATargetRefreshRateMatchesEachWorkloadWithThePreviousOne) {
    shared.userConfig.refreshRate = Config::RefreshRate::Manual;
    shared.userConfig.refreshRateTarget = 60;
    queue.start(setup);
    for (uint64_t id = 1; id <= 3; id++) {
        Kova::Workload& workload = queue.currentWorkload();
        addPair(workload, 0x100000, 1, 240);
        const int32_t x = 64 * int32_t(id);
        workload.framebufferPairs[0].projections[0].drawCalls[0].rect = {x, 0, x + 1280, 960};
        workload.workloadId = id;
        queue.submitCurrentWorkload();
        queue.waitForWorkloadId(id);
        queue.waitForIdle();
    }
    const Kova::Workload& last = queue.workloads[queue.lastWorkloadIndex()];
    EXPECT_EQ(last.framebufferPairs[0].projections[0].drawCalls[0].rectDeltaX, -64);
    EXPECT_EQ(queue.frameStates[queue.currentState]->matched, 1);
    EXPECT_EQ(queue.uploadChannels->worldTransforms.uploads.size(), 3u);
    EXPECT_TRUE(queue.uploadChannels->worldTransforms.submitted);
}

// A 30 Hz game on a 60 Hz target: the workload gives two frames, the second drawn into the
// first interpolated target and delivered to the present thread. Both frames are consumed of
// the schedule whether drawn or dropped.
TEST_F(WorkloadProcessingTest, AThirtyHertzGameGivesTwoFramesOnASixtyHertzTarget) {
    shared.userConfig.refreshRate = Config::RefreshRate::Manual;
    shared.userConfig.refreshRateTarget = 60;
    shared.framebufferManager.get(0x100000, 2, 320, 240).presented = 1;
    queue.start(setup);
    Kova::Workload& workload = queue.currentWorkload();
    addPair(workload, 0x100000, 2, 240);
    workload.frameRate = 30;
    workload.workloadId = 1;
    workload.presentId = 1;
    queue.submitCurrentWorkload();
    queue.waitForWorkloadId(1);
    queue.waitForIdle();
    {
        const std::lock_guard<std::mutex> lock(shared.interpolationMutex);
        const Kova::InterpolationRecord& record = shared.interpolation[shared.interpolationIndex];
        EXPECT_EQ(record.total, 2u);
        // Frame 1 is delivered, or dropped over the 33 ms budget on a slow machine (a
        // sanitizer's): then the record is done without it.
        EXPECT_TRUE(record.produced == 1u ? record.done == 0 : record.produced == 0u && record.done == 1)
            << record.produced << " " << int(record.done);
        ASSERT_EQ(shared.interpolationTargets.size(), 1u);
        EXPECT_EQ(shared.interpolationTargets[0]->address, 0x100000u);
    }
    EXPECT_EQ(queue.schedule->consumed, 60u);
    EXPECT_EQ(shared.gameFrameRate, 30u);
}

// The idle dispatch only runs while nobody records on the worker; a queue waiting on an
// empty ring stops at once.
TEST_F(WorkloadProcessingTest, IdleWorkStaysOffTheHeldWorkerAndStopEndsBothThreads) {
    auto& executed = static_cast<nerith_null::NullCommandQueue&>(*worker.commandQueue).executed;
    {
        std::lock_guard<std::mutex> held(queue.workerMutex);
        queue.start(setup);
        {
            std::lock_guard<std::mutex> lock(queue.idleMutex);
            queue.idleWorkActive = true;
        }
        queue.idleCondition.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_TRUE(executed.empty());
    }
    bool dispatched = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!dispatched && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> held(queue.workerMutex);
        for (const nerith_null::NullTrace& trace : executed) {
            for (const std::string& line : trace) {
                dispatched = dispatched || line == "dispatch 1 1 1";
            }
        }
    }
    EXPECT_TRUE(dispatched);
    queue.stop();
    EXPECT_FALSE(queue.workloadThread.joinable());
    EXPECT_FALSE(queue.idleThread.joinable());
}

} // namespace workload_queue_test
