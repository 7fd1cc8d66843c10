// The framebuffer renderer's texture side on the null device: the growth of the texture
// set, binding by texture version, the GPU records of cache and framebuffer tiles, and the
// dummy targets.
#include <kova/framebuffer_manager.h>
#include <kova/framebuffer_renderer.h>
#include <kova/raster_pipelines.h>
#include <kova/rdp.h>
#include <kova/render_target.h>
#include <kova/shader_cache.h>
#include <kova/shader_library.h>
#include <kova/target_size.h>

#include <kova/testing/fake_texture_cache.h>
#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace framebuffer_renderer_test {

// Fixture on the null device: a shader library, a render worker and a fake texture cache feed one
// FramebufferRenderer. The tests read its descriptor sets back through the labels the null sets
// record as bound.
class FramebufferRendererTest : public testing::Test {
protected:
    void SetUp() override {
        library.setup(&renderInterface, &device);
        renderer = std::make_unique<Kova::FramebufferRenderer>(&device, &library);
    }

    // Queues count textures under the hashes firstHash, firstHash + 1 and so on, each 8 x 4. In
    // these tests hash h ends up in slot h - 1.
    void handOver(uint64_t firstHash, uint32_t count) {
        for (uint64_t hash = firstHash; hash < firstHash + count; hash++) {
            cache.queueGPUUploadTMEM(hash, 0, nullptr, 0, 8, 4, 0, Kova::LoadTile(), false);
        }
    }
    // The order matters for the assertions. The renderer first copies the cache's texture lists,
    // the upload then binds the sets from those lists, and waiting for the uploads ends the step
    // before any binding is read.
    void update() {
        renderer->copyTextureLists(&cache);
        renderer->uploadBuffers(&worker, drawBuffers);
        renderer->waitForUploads();
    }
    // Returns the label bound at the slot of the image texture set, counted from its gTextures
    // binding, or an empty string when nothing is bound there.
    std::string boundSlot(uint32_t slot) const {
        const auto* set =
            dynamic_cast<const nerith_null::NullDescriptorSet*>(renderer->textureSet->descriptorSet.get());
        const auto found = set->bound.find(renderer->textureSet->gTextures + slot);
        return found != set->bound.end() ? found->second : std::string();
    }

    nerith_null::NullInterface renderInterface;
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library{false, false};
    Kova::RenderWorker worker{&device, "Workload Graphics", nerith::RenderCommandListType::DIRECT};
    kova_testing::FakeTextureCache cache{&device, &library};
    // One buffer pair per workload draw buffer, handed to uploadBuffers by update.
    std::array<Kova::BufferPair, Kova::Workload::DrawBufferCount> drawBuffers;
    std::unique_ptr<Kova::FramebufferRenderer> renderer;
};

// Needs of 10 and 16 get sets of 16 and 25, one more than half again of the need. A set of 16
// keeps a need of 11 but not a need of 16.
TEST_F(FramebufferRendererTest, TextureSetGrowsByHalfAgainOfWhatItNeeds) {
    // Descriptor indexing lets the sets take the growing capacity; without it they stay at 32
    // slots, as the next test shows.
    device.capabilities.descriptorIndexing = true;
    EXPECT_EQ(Kova::FramebufferRenderer::textureSetCapacity(0, 10), 16u);
    EXPECT_EQ(Kova::FramebufferRenderer::textureSetCapacity(16, 11), 16u);
    EXPECT_EQ(Kova::FramebufferRenderer::textureSetCapacity(16, 16), 25u);

    handOver(1, 10);
    update();
    ASSERT_NE(renderer->textureSet, nullptr);
    EXPECT_EQ(renderer->textureSet->unboundedSize, 16u);
    const Kova::TextureDescriptorSet* first = renderer->textureSet.get();
    const auto* tmem = dynamic_cast<const nerith_null::NullDescriptorSet*>(renderer->tmemSet->descriptorSet.get());
    // Hashes 1 to 10 fill slots 0 to 9. Each of those slots holds the texture's TMEM image in one
    // set and the dummy in the other.
    for (uint32_t slot = 0; slot < 10; slot++) {
        EXPECT_EQ(tmem->bound.at(renderer->tmemSet->gTextures + slot),
                  nerith_null::labelOf(cache.getTexture(slot)->tmemTexture.get()))
            << slot;
        EXPECT_EQ(boundSlot(slot), nerith_null::labelOf(renderer->slotDummy.get())) << slot;
    }
    // Free slots show the dummy; the raw TMEM goes to the TMEM set.
    EXPECT_EQ(boundSlot(10), nerith_null::labelOf(renderer->slotDummy.get()));

    // An eleventh texture: same set, its slot bound.
    handOver(11, 1);
    update();
    // Eleven textures still fit the set of 16, so the same set object is kept and only slot 10 is
    // newly bound.
    EXPECT_EQ(renderer->textureSet.get(), first);
    EXPECT_EQ(dynamic_cast<const nerith_null::NullDescriptorSet*>(renderer->tmemSet->descriptorSet.get())
                  ->bound.at(renderer->tmemSet->gTextures + 10),
              nerith_null::labelOf(cache.getTexture(10)->tmemTexture.get()));

    // Sixteen: a set of 25 with every texture bound again.
    handOver(12, 5);
    // Sixteen textures reach the capacity of 16, so update builds a set of 25.
    update();
    EXPECT_EQ(renderer->textureSet->unboundedSize, 25u);
    for (uint32_t slot = 0; slot < 16; slot++) {
        EXPECT_FALSE(boundSlot(slot).empty()) << slot;
    }
    // The frame set points at the frame constants and the render indices.
    const auto* frame = dynamic_cast<const nerith_null::NullDescriptorSet*>(renderer->frameSet->descriptorSet.get());
    EXPECT_EQ(frame->bound.at(renderer->frameSet->FrParams),
              nerith_null::labelOf(renderer->frameParamsBuffer.gpuBuffer.get()));
}

// Without descriptor indexing both arrays have their declared 32 slots from the start.
TEST_F(FramebufferRendererTest, BoundedTextureSetsHoldTheirDeclaredSlots) {
    // Two textures, yet both sets report 32 slots. Slot 31, past the textures, shows the dummy.
    handOver(1, 2);
    update();
    EXPECT_EQ(renderer->textureSet->unboundedSize, 32u);
    EXPECT_EQ(renderer->tmemSet->unboundedSize, 32u);
    EXPECT_EQ(boundSlot(31), nerith_null::labelOf(renderer->slotDummy.get()));
}

// A texture the cache evicts is destroyed once no workload holds the cache: its slots show
// the dummies again, so the sets never hold an image that is gone.
TEST_F(FramebufferRendererTest, SlotsOfEvictedTexturesShowTheDummies) {
    handOver(1, 2);
    update();
    const auto tmemSlot = [&](uint32_t slot) {
        const auto* set = dynamic_cast<const nerith_null::NullDescriptorSet*>(renderer->tmemSet->descriptorSet.get());
        return set->bound.at(renderer->tmemSet->gTextures + slot);
    };
    // Before the eviction, slot 1 holds the second texture's TMEM image.
    ASSERT_EQ(tmemSlot(1), nerith_null::labelOf(cache.getTexture(1)->tmemTexture.get()));
    std::vector<uint64_t> evicted;
    // evict runs with the cache's lock count raised, which is lowered again right after. It
    // returns true with the list of evicted hashes filled in.
    cache.incrementLock();
    ASSERT_TRUE(cache.evict(1000, evicted));
    cache.decrementLock();
    // The update after the lock is released rebinds both former slots to the dummies of their
    // sets.
    update();
    for (uint32_t slot = 0; slot < 2; slot++) {
        EXPECT_EQ(tmemSlot(slot), nerith_null::labelOf(renderer->tmemSlotDummy.get())) << slot;
        EXPECT_EQ(boundSlot(slot), nerith_null::labelOf(renderer->slotDummy.get())) << slot;
    }
}

// Resolves four tiles against a cache holding hashes 1 and 2. They are a cached hash, a cached
// hash marked as exceeding TMEM, an uncached hash, and a framebuffer tile resolved with no
// framebuffer manager.
TEST_F(FramebufferRendererTest, CacheTilesTakeTheirSlotScaleAndFlags) {
    handOver(1, 2);
    Kova::DrawCallTile tiles[4];
    for (Kova::DrawCallTile& tile : tiles) {
        tile.valid = 1;
    }
    tiles[0].textureHash = 2;
    tiles[1].textureHash = 1;
    tiles[1].exceedsTMEM = 1;
    tiles[2].textureHash = 99; // not cached
    tiles[3].fromFramebuffer = 1;
    // Every record starts as the kept tile (index 7, flags 0x47), so the assertions show which
    // fields the resolution rewrites and which it leaves.
    std::vector<Kova::GPUTileRecord> records(4);
    Kova::GPUTile kept;
    kept.textureIndex = 7;
    kept.flags = 0x47;
    for (Kova::GPUTileRecord& record : records) {
        std::memcpy(&record, &kept, sizeof(kept));
    }
    Kova::DrawCallTileRecord tileRecords[4];
    std::memcpy(tileRecords, tiles, sizeof(tileRecords));
    renderer->resolveTileTextures(tileRecords, 4, records, nullptr, &cache, 3);
    const auto gpu = [&](uint32_t i) {
        Kova::GPUTile tile;
        std::memcpy(static_cast<void*>(&tile), &records[i], sizeof(tile));
        return tile;
    };
    // Hash 2 sits in slot 1. The dimensions are the 8 x 4 that handOver queued.
    EXPECT_EQ(gpu(0).textureIndex, 1u);
    EXPECT_EQ(gpu(0).textureDimensions.x, 8.0f);
    EXPECT_EQ(gpu(0).textureDimensions.y, 4.0f);
    EXPECT_EQ(gpu(0).tcScale.x, 1.0f);
    EXPECT_EQ(gpu(0).texelMask[0], 0xFFFFFFFFu);
    // The low six flag bits are the tile's, the others are kept.
    EXPECT_EQ(gpu(0).flags, 0x40u);
    // Exceeding TMEM leaves index 0 and adds DecodeTMEM to the kept upper flag bits.
    EXPECT_EQ(gpu(1).textureIndex, 0u);
    EXPECT_EQ(gpu(1).flags, 0x40u | Kova::GPUTileFlag::DecodeTMEM);
    // The uncached hash also ends with index 0.
    EXPECT_EQ(gpu(2).textureIndex, 0u);
    // A framebuffer tile resolved without a framebuffer manager keeps its record whole, index and
    // flags alike.
    EXPECT_EQ(gpu(3).textureIndex, 7u);
    EXPECT_EQ(gpu(3).flags, 0x47u);
}

// resetFramebuffers with 4 samples makes both dummy targets. Its second and third arguments show
// up in the frame parameters as viewUbershaders 1 and ditherNoiseStrength 0.5.
TEST_F(FramebufferRendererTest, DummyTargetsFollowTheMultisampling) {
    nerith::RenderMultisampling four;
    four.sampleCount = 4;
    renderer->resetFramebuffers(&worker, true, 0.5f, four);
    ASSERT_NE(renderer->colorDummy, nullptr);
    ASSERT_NE(renderer->depthDummy, nullptr);
    EXPECT_TRUE(renderer->colorDummyNeedsBarrier);
    EXPECT_EQ(renderer->frameParams.viewUbershaders, 1u);
    EXPECT_FLOAT_EQ(renderer->frameParams.ditherNoiseStrength, 0.5f);
    const std::string color = nerith_null::labelOf(renderer->colorDummy.get());
    const auto& events = device.events();
    // The null device logs each creation as a line that starts with create and the label; that
    // line also carries the sample count.
    const auto created = std::find_if(events.begin(), events.end(),
                                      [&](const std::string& event) { return event.rfind("create " + color, 0) == 0; });
    ASSERT_NE(created, events.end());
    EXPECT_NE(created->find("samples=4"), std::string::npos) << *created;

    // Kept while the multisampling stays; released and made again after a change.
    renderer->resetFramebuffers(&worker, false, 1.0f, four);
    // With the same multisampling the colour dummy is the same object, by label.
    EXPECT_EQ(nerith_null::labelOf(renderer->colorDummy.get()), color);
    renderer->releaseDummyTargets();
    EXPECT_EQ(renderer->colorDummy, nullptr);
    renderer->resetFramebuffers(&worker, false, 1.0f, nerith::RenderMultisampling());
    // After releaseDummyTargets and a reset with default multisampling, a new colour dummy with a
    // new label exists.
    EXPECT_NE(nerith_null::labelOf(renderer->colorDummy.get()), color);
}

// A compiler factory that fails for every interface asked of it; it is handed to the shader cache
// below.
Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
    return Kova::dxc::Fail;
}

// A 320 x 240 pair drawn at scale 2 into 640 x 480 colour and depth targets, with the
// ubershader pipelines of a shader cache that compiles nothing.
class FramebufferRecordingTest : public FramebufferRendererTest {
protected:
    // Cycle-type values of the high other-mode word. The depth and decal bits below go in the low
    // word, where 0x30 and 0xC30 are also the depth and decal cases of the ubershader traits.
    static constexpr uint32_t OneCycle = 0, Fill = 3u << 20;
    static constexpr uint32_t DepthCompare = 0x10, DepthUpdate = 0x20, Decal = 0xC00;

    // Setup order: the base fixture, then the shader cache with its ubershader pipelines waited
    // for, then the 640 x 480 targets. Next comes a framebuffer entry keyed by both target
    // addresses, and last a workload whose single pair uses the same colour and depth addresses.
    void SetUp() override {
        FramebufferRendererTest::SetUp();
        shaderCache.setup(&device, nerith::RenderShaderFormat::SPIRV, &library, nerith::RenderMultisampling());
        shaderCache.getUbershaderPipelines()->waitForPipelines();
        color.resize(&worker, 640, 480);
        depth.resize(&worker, 640, 480);
        Kova::RenderFramebufferKey key;
        key.colorKey = Kova::RenderTargetKey(0x100000, 320, 2, 1);
        key.depthKey = Kova::RenderTargetKey(0x200000, 320, 2, 2);
        entry = &framebuffers.get(key, &color, &depth);
        workload.begin(0);
        workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        // The pair's drawn colour area is the whole 320 x 240 image in quarter pixels.
        pair().drawColorRect = {0, 0, 320 << 2, 240 << 2};
    }

    Kova::FramebufferPair& pair() { return workload.framebufferPairs[0]; }
    // A call of the given projection type: the full scissor, one triangle per call.
    void addCall(uint32_t projectionType, uint32_t omH, uint32_t omL, uint32_t triangles = 1,
                 const Kova::QuarterPixelRect& rect = {0, 0, 320 << 2, 240 << 2}, uint8_t vertexTestZ = 0) {
        // Consecutive calls of one type share a projection, so the tests can index
        // projections[0].drawCalls by call order.
        if (!pair().lastProjectionIs(0, projectionType)) {
            pair().addProjection(0, projectionType);
        }
        Kova::DrawCall call;
        // Packs omH into the high 32 bits and omL into the low 32.
        call.otherMode = (uint64_t(omH) << 32) | omL;
        call.shaderDescription = {0, 0, omL, omH, 0};
        call.scissor = {0, 0, 320 << 2, 240 << 2};
        call.rect = rect;
        call.triangleCount = triangles;
        call.vertexTestZ = vertexTestZ;
        // Each call's faces start where the previous call's end, three indices per triangle. For
        // example, calls of 1, 2, 5 and 1 triangles start at 0, 3, 9 and 24.
        call.faceIndexStart = faceIndices;
        faceIndices += 3 * triangles;
        pair().addDrawCall(call);
    }
    // Prepares and records the pair; returns the recorded commands.
    const nerith_null::NullTrace& record(uint32_t budget = UINT32_MAX) {
        // Resets with ubershader views off and dither strength 1; these are the arguments the
        // dummy-target test reads back.
        renderer->resetFramebuffers(&worker, false, 1.0f, nerith::RenderMultisampling());
        Kova::FramebufferRenderer::PairParams params;
        params.worker = &worker;
        params.entry = entry;
        params.workload = &workload;
        params.nativeWidth = 320;
        params.targetWidth = 640;
        params.targetHeight = 480;
        params.shaderCache = &shaderCache;
        params.resolutionScale = {2.0f, 2.0f};
        // The budget test passes 0 here and finds no calls recorded.
        params.callBudget = budget;
        renderer->addFramebufferPair(params);
        // Runs after the pair is added and before the command list opens, so tests can resolve
        // tiles and upload buffers for the pair just added.
        if (beforeRecording) {
            beforeRecording();
        }
        worker.commandList->begin();
        renderer->recordFramebufferPair(&worker, 0);
        worker.commandList->end();
        // The null command list's trace, one text line per recorded command, read by the prefix
        // helpers below.
        return dynamic_cast<nerith_null::NullCommandList*>(worker.commandList.get())->trace;
    }
    static uint32_t countOf(const nerith_null::NullTrace& trace, const std::string& prefix) {
        // rfind(prefix, 0) == 0 is a starts-with test, since only the first position is tried.
        return uint32_t(std::count_if(trace.begin(), trace.end(),
                                      [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }
    static std::vector<std::string> matching(const nerith_null::NullTrace& trace, const std::string& prefix) {
        std::vector<std::string> lines;
        std::copy_if(trace.begin(), trace.end(), std::back_inserter(lines),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        return lines;
    }

    // Runs between adding the pair and recording it (tile resolution, uploads).
    std::function<void()> beforeRecording;
    Kova::ShaderCache shaderCache{0, 1, {}, noCompiler};
    Kova::RenderTarget color{0x100000, Kova::RenderTarget::UsageColor, nerith::RenderMultisampling(), false};
    Kova::RenderTarget depth{0x200000, Kova::RenderTarget::UsageDepth, nerith::RenderMultisampling(), false};
    Kova::RenderFramebufferCache framebuffers{&device};
    Kova::RenderFramebufferCache::Entry* entry = nullptr;
    Kova::Workload workload;
    uint32_t faceIndices = 0;
};

// The first fill spans the full 320-pixel width and the second stops one pixel short. Both become
// clears, told apart by the last number of their trace lines, 0 then 1.
TEST_F(FramebufferRecordingTest, AFullWidthFillClearsWithoutRectangles) {
    addCall(Kova::Projection::Rectangle, Fill, 0, 2);
    addCall(Kova::Projection::Rectangle, Fill, 0, 2, {0, 0, 319 << 2, 240 << 2});
    const auto clears = matching(record(), "clearColor");
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[0].substr(clears[0].size() - 2), " 0");
    EXPECT_EQ(clears[1].substr(clears[1].size() - 2), " 1");
}

TEST_F(FramebufferRecordingTest, DecalDrawsSwitchToTheReadOnlyDepthFramebuffer) {
    // Framebuffers are compared by label, so each setFramebuffer line shows which of the entry's
    // two framebuffers is bound.
    const std::string normal = "setFramebuffer " + nerith_null::labelOf(entry->framebuffer.get());
    const std::string readOnly = "setFramebuffer " + nerith_null::labelOf(entry->readOnlyDepthFramebuffer.get());
    // Decal, then a draw that updates depth: read-only and back.
    addCall(Kova::Projection::Perspective, OneCycle, Decal | DepthCompare);
    addCall(Kova::Projection::Perspective, OneCycle, DepthCompare | DepthUpdate);
    EXPECT_EQ(matching(record(), "setFramebuffer"), (std::vector<std::string>{normal, readOnly, normal}));

    // Decal, then a draw without depth update: the read-only framebuffer stays.
    workload.begin(0);
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    pair().drawColorRect = {0, 0, 320 << 2, 240 << 2};
    addCall(Kova::Projection::Perspective, OneCycle, Decal | DepthCompare);
    addCall(Kova::Projection::Perspective, OneCycle, DepthCompare);
    // No later draw writes depth, so the read-only framebuffer is never left.
    EXPECT_EQ(matching(record(), "setFramebuffer"), (std::vector<std::string>{normal, readOnly}));
}

TEST_F(FramebufferRecordingTest, RepeatedScissorAndPipelineAreSetOnce) {
    // Three identical calls: the same projection, scissor, other mode and pipeline.
    for (int i = 0; i < 3; i++) {
        addCall(Kova::Projection::Perspective, OneCycle, DepthCompare | DepthUpdate);
    }
    const nerith_null::NullTrace& trace = record();
    // State that does not change between the draws is set once (scissors, pipeline and vertex
    // buffers) against three draws.
    EXPECT_EQ(countOf(trace, "setScissors"), 1u);
    EXPECT_EQ(countOf(trace, "setPipeline"), 1u);
    EXPECT_EQ(countOf(trace, "setVertexBuffers"), 1u);
    EXPECT_EQ(countOf(trace, "drawIndexedInstanced"), 3u);
    // Each draw pushes its own index.
    EXPECT_EQ(countOf(trace, "setGraphicsPushConstants"), 3u);
}

TEST_F(FramebufferRecordingTest, ABudgetOfZeroWritesOnlyThePairConstants) {
    addCall(Kova::Projection::Perspective, OneCycle, DepthCompare | DepthUpdate);
    const nerith_null::NullTrace& trace = record(0);
    EXPECT_TRUE(renderer->calls.empty());
    EXPECT_TRUE(renderer->renderIndices.empty());
    EXPECT_EQ(countOf(trace, "draw"), 0u);
    Kova::FramebufferParams params;
    const auto* buffer = renderer->pairs[0].paramsBuffer.get();
    // map is not const, hence the const_cast. The whole FramebufferParams is copied out of the
    // mapped buffer.
    std::memcpy(&params, const_cast<nerith::RenderBuffer*>(buffer)->map(), sizeof(params));
    // The resolution is the native 320 x 240 image, and the scale is the 2 given in the params.
    EXPECT_FLOAT_EQ(params.resolution.x, 320.0f);
    EXPECT_FLOAT_EQ(params.resolution.y, 240.0f);
    EXPECT_FLOAT_EQ(params.resolutionScale.x, 2.0f);
}

// A vertex depth test opened before draws of 2, 5 and 1 triangles: the draws index its
// output from 0, 6 and 21, and it writes 24 indices.
TEST_F(FramebufferRecordingTest, VertexDepthTestCollectsTheIndicesOfItsDraws) {
    // Value 1 here turns this call into the VertexTestZ call. Value 2 on the last call turns that
    // one into a call of type None.
    addCall(Kova::Projection::Perspective, OneCycle, DepthCompare, 1, {0, 0, 320 << 2, 240 << 2}, 1);
    for (uint32_t triangles : {2u, 5u, 1u}) {
        addCall(Kova::Projection::Perspective, OneCycle, DepthCompare | DepthUpdate, triangles);
    }
    addCall(Kova::Projection::Perspective, OneCycle, DepthCompare, 1, {0, 0, 320 << 2, 240 << 2}, 2);
    const nerith_null::NullTrace& trace = record();
    ASSERT_EQ(renderer->calls.size(), 5u);
    const Kova::FramebufferRendererCall& test = renderer->calls[0];
    EXPECT_EQ(test.type, uint32_t(Kova::FramebufferRendererCall::VertexTestZ));
    // The three draws' faces start at index 3, after this first call's one triangle, and add up to
    // 6 + 15 + 3 = 24 indices. Their outputs start at 0, 6 and 21, the running sums of those
    // counts.
    EXPECT_EQ(test.vertexTestZ.srcIndexStart, 3u);
    EXPECT_EQ(test.vertexTestZ.indexCount, 24u);
    EXPECT_EQ(renderer->calls[1].first, 0u);
    EXPECT_EQ(renderer->calls[2].first, 6u);
    EXPECT_EQ(renderer->calls[3].first, 21u);
    EXPECT_EQ(renderer->calls[4].type, uint32_t(Kova::FramebufferRendererCall::None));
    // The test itself is one 1 x 1 x 1 dispatch, and only the three calls between it and the
    // closing call are drawn.
    EXPECT_EQ(countOf(trace, "dispatch 1 1 1"), 1u);
    EXPECT_EQ(countOf(trace, "drawIndexedInstanced"), 3u);
}

// Records only the frame setup, in this order: reset, open the list, upload, update the frame
// descriptor set, record the setup, close the list, wait.
TEST_F(FramebufferRecordingTest, AWorkloadWithoutDrawnPairsRecordsTheSetUpOnly) {
    renderer->resetFramebuffers(&worker, false, 1.0f, nerith::RenderMultisampling());
    worker.commandList->begin();
    renderer->uploadBuffers(&worker, workload.drawBuffers);
    renderer->updateFrameDescriptorSet(&worker, workload.drawBuffers, workload.outputBuffers);
    renderer->recordSetup(&worker, {}, nullptr, nullptr, workload.outputBuffers);
    worker.commandList->end();
    renderer->waitForUploads();
    const nerith_null::NullTrace& trace = dynamic_cast<nerith_null::NullCommandList*>(worker.commandList.get())->trace;
    // The dummies' first barriers, then the frame constants' copy.
    const auto barriers = matching(trace, "barriers");
    // Each dummy must appear in some barriers line as its label followed by a colon and a layout.
    for (const nerith::RenderTexture* dummy :
         {renderer->colorDummy.get(), renderer->depthDummy.get(), renderer->slotDummy.get()}) {
        const std::string label = nerith_null::labelOf(dummy);
        EXPECT_TRUE(std::any_of(barriers.begin(), barriers.end(), [&](const std::string& line) {
            return line.find(label + ":") != std::string::npos;
        })) << label;
    }
    // One copy, the frame constants' upload. No framebuffer is set and nothing is drawn.
    EXPECT_EQ(countOf(trace, "copyBufferRegion"), 1u);
    EXPECT_EQ(countOf(trace, "setFramebuffer"), 0u);
    EXPECT_EQ(countOf(trace, "draw"), 0u);
    // recordSetup has issued the colour dummy's barrier, so the flag is cleared.
    EXPECT_FALSE(renderer->colorDummyNeedsBarrier);
}

// Without a colour target the pair still binds its layout, sets and a viewport of its depth
// target, and a vertex depth test takes its variant from the depth target.
TEST_F(FramebufferRecordingTest, APairWithoutColourBindsItsStateAtTheDepthSize) {
    // The key names only a depth target, now 800 x 600, and the entry is built without colour.
    Kova::RenderFramebufferKey key;
    key.depthKey = Kova::RenderTargetKey(0x200000, 320, 2, 2);
    depth.resize(&worker, 800, 600);
    entry = &framebuffers.get(key, nullptr, &depth);
    addCall(Kova::Projection::Perspective, OneCycle, DepthCompare | DepthUpdate);
    const nerith_null::NullTrace& trace = record();
    EXPECT_EQ(countOf(trace, "setGraphicsPipelineLayout"), 1u);
    // Four descriptor sets are bound even with no colour target.
    EXPECT_EQ(countOf(trace, "setGraphicsDescriptorSet"), 4u);
    const auto viewports = matching(trace, "setViewports");
    ASSERT_EQ(viewports.size(), 1u);
    EXPECT_NE(viewports[0].find("800.000000,600.000000"), std::string::npos) << viewports[0];
}

// Without descriptor indexing 40 textures take two chunks of 32: texture 35 sits in chunk 1
// at slot 3, the tiles read slots within their chunk, and each draw binds the sets of the
// chunk holding its texture before it is drawn.
TEST_F(FramebufferRecordingTest, BoundedTextureSetsComeInChunksBoundPerDraw) {
    handOver(1, 40);
    // With 32 slots to a chunk, slot 35 is slot 3 of chunk 1 and slot 36 is its slot 4, while slot
    // 3 stays in chunk 0.
    const uint64_t hashes[3] = {36, 4, 37}; // slots 35, 3 and 36
    Kova::DrawCallTileRecord tileRecords[3];
    for (uint32_t i = 0; i < 3; i++) {
        Kova::DrawCallTile tile;
        tile.valid = 1;
        tile.textureHash = hashes[i];
        std::memcpy(&tileRecords[i], &tile, sizeof(tile));
        // One call per tile, and each call reads the tile of its own index.
        addCall(Kova::Projection::Perspective, OneCycle, DepthCompare | DepthUpdate);
        pair().projections[0].drawCalls[i].tileIndex = i;
        pair().projections[0].drawCalls[i].tileCount = 1;
    }
    std::vector<Kova::GPUTileRecord> gpuTiles(3);
    // The lists are copied before recording; tile resolution and upload wait for the hook, which
    // runs after the pair is added.
    renderer->copyTextureLists(&cache);
    beforeRecording = [&] {
        renderer->resolveTileTextures(tileRecords, 3, gpuTiles, nullptr, &cache, 1);
        renderer->uploadBuffers(&worker, workload.drawBuffers);
    };
    const nerith_null::NullTrace& trace = record();
    renderer->waitForUploads();

    // 40 textures exceed the 32 slots of chunk 0, which makes one extra chunk.
    ASSERT_EQ(renderer->extraChunks.size(), 1u);
    const Kova::TextureDescriptorSet* chunk1 = renderer->extraChunks[0].textureSet.get();
    const Kova::TextureDescriptorSet* tmem1 = renderer->extraChunks[0].tmemSet.get();
    const auto bound = [](const Kova::TextureDescriptorSet* set, uint32_t slot) {
        return dynamic_cast<const nerith_null::NullDescriptorSet*>(set->descriptorSet.get())
            ->bound.at(set->gTextures + slot);
    };
    EXPECT_EQ(bound(tmem1, 3), nerith_null::labelOf(cache.getTexture(35)->tmemTexture.get()));
    // Slot 3 of chunk 0's TMEM set is texture 3 itself.
    EXPECT_EQ(bound(renderer->tmemSet.get(), 3), nerith_null::labelOf(cache.getTexture(3)->tmemTexture.get()));
    // Slot 8 of chunk 1 would be texture 40, which does not exist.
    EXPECT_EQ(bound(tmem1, 8), nerith_null::labelOf(renderer->tmemSlotDummy.get()));
    EXPECT_EQ(bound(chunk1, 8), nerith_null::labelOf(renderer->slotDummy.get()));

    const uint32_t expectedSlots[3] = {3, 3, 4};
    for (uint32_t i = 0; i < 3; i++) {
        Kova::GPUTile tile;
        std::memcpy(static_cast<void*>(&tile), &gpuTiles[i], sizeof(tile));
        EXPECT_EQ(tile.textureIndex, expectedSlots[i]) << i;
    }

    // Sets 1 and 2 and the draws, in recording order.
    const std::string chunk0Label = nerith_null::labelOf(renderer->textureSet->descriptorSet.get());
    const std::string chunk1Label = nerith_null::labelOf(chunk1->descriptorSet.get());
    const std::string tmem1Label = nerith_null::labelOf(tmem1->descriptorSet.get());
    std::vector<std::string> sequence;
    for (const std::string& line : trace) {
        if (line.rfind("drawIndexedInstanced", 0) == 0) {
            sequence.push_back("draw");
        } else if (line.rfind("setGraphicsDescriptorSet", 0) == 0 && line.back() == '1') {
            // The trailing space keeps a label from matching a longer label that starts with it.
            // Lines naming any other set are kept whole, so they fail the comparison.
            sequence.push_back(line.find(chunk0Label + " ") != std::string::npos   ? "chunk 0"
                               : line.find(chunk1Label + " ") != std::string::npos ? "chunk 1"
                                                                                   : line);
        } else if (line.rfind("setGraphicsDescriptorSet", 0) == 0 && line.back() == '2' &&
                   line.find(tmem1Label + " ") != std::string::npos) {
            sequence.push_back("tmem 1");
        }
    }
    // Chunk 0 is bound first. Draw 1 (slot 35) switches to chunk 1, draw 2 (slot 3) back to chunk
    // 0, and draw 3 (slot 36) to chunk 1 again. Only chunk 1's TMEM set is tracked.
    EXPECT_EQ(sequence, (std::vector<std::string>{"chunk 0", "chunk 1", "tmem 1", "draw", "chunk 0", "draw", "chunk 1",
                                                  "tmem 1", "draw"}));
}

} // namespace framebuffer_renderer_test

namespace framebuffer_renderer_test {

// Calls whose tiles sample textures of different chunks (without descriptor indexing): each
// draw must find every one of its tiles' textures at the tile's slot of the sets bound when
// it is drawn. Call 0 reads textures 1 and 36 (chunks 0 and 1), call 1 reads 35 alone, call
// 2 reads 3, 40 and 3 again.
TEST_F(FramebufferRecordingTest, ACallWhoseTilesSpanChunksSeesEachOfItsTextures) {
    // 41 textures fill slots 0 to 40. Call 2 mixes slot 3 of chunk 0 with slot 40, which is slot 8
    // of chunk 1.
    handOver(1, 41);
    const std::vector<std::vector<uint32_t>> callTextures = {{1, 36}, {35}, {3, 40, 3}};
    std::vector<uint32_t> tileTextures;
    std::vector<Kova::DrawCallTileRecord> tileRecords;
    for (uint32_t c = 0; c < callTextures.size(); c++) {
        addCall(Kova::Projection::Perspective, OneCycle, DepthCompare | DepthUpdate);
        // Each call's tiles follow those of the call before it in tileRecords.
        pair().projections[0].drawCalls[c].tileIndex = uint32_t(tileRecords.size());
        pair().projections[0].drawCalls[c].tileCount = uint32_t(callTextures[c].size());
        for (uint32_t slot : callTextures[c]) {
            Kova::DrawCallTile tile;
            tile.valid = 1;
            // Hash slot + 1 puts each tile's texture in that slot.
            tile.textureHash = slot + 1;
            Kova::DrawCallTileRecord record;
            std::memcpy(&record, &tile, sizeof(tile));
            tileRecords.push_back(record);
            tileTextures.push_back(slot);
        }
    }
    std::vector<Kova::GPUTileRecord> gpuTiles(tileRecords.size());
    renderer->copyTextureLists(&cache);
    beforeRecording = [&] {
        renderer->resolveTileTextures(tileRecords.data(), uint32_t(tileRecords.size()), gpuTiles, nullptr, &cache, 1);
        renderer->uploadBuffers(&worker, workload.drawBuffers);
    };
    const nerith_null::NullTrace& trace = record();
    renderer->waitForUploads();

    // Every TMEM set the renderer made, by its label.
    std::map<std::string, const Kova::TextureDescriptorSet*> tmemSets;
    // Indexes a TMEM set by its descriptor set's label, skipping null sets.
    const auto addSet = [&](const Kova::TextureDescriptorSet* set) {
        if (set != nullptr) {
            tmemSets[nerith_null::labelOf(set->descriptorSet.get())] = set;
        }
    };
    addSet(renderer->tmemSet.get());
    for (const auto& chunk : renderer->extraChunks) {
        addSet(chunk.tmemSet.get());
    }
    for (const auto& chunk : renderer->mixedChunks) {
        addSet(chunk.tmemSet.get());
    }
    const Kova::TextureDescriptorSet* bound = nullptr;
    uint32_t drawn = 0;
    for (const std::string& line : trace) {
        if (line.rfind("setGraphicsDescriptorSet ", 0) == 0 && line.back() == '2') {
            // 25 is the length of the prefix with its space. The label runs up to the last space,
            // which precedes the set index.
            const std::string label = line.substr(25, line.rfind(' ') - 25);
            ASSERT_TRUE(tmemSets.count(label) != 0) << line;
            bound = tmemSets[label];
        } else if (line.rfind("drawIndexedInstanced", 0) == 0) {
            ASSERT_NE(bound, nullptr);
            const auto* set = dynamic_cast<const nerith_null::NullDescriptorSet*>(bound->descriptorSet.get());
            // Draws follow the calls in order, so the nth draw belongs to call n.
            const Kova::DrawCall& call = pair().projections[0].drawCalls[drawn];
            for (uint32_t t = call.tileIndex; t < call.tileIndex + call.tileCount; t++) {
                Kova::GPUTile tile;
                std::memcpy(static_cast<void*>(&tile), &gpuTiles[t], sizeof(tile));
                // Every tile must index within the 32 slots of whichever set is bound.
                ASSERT_LT(tile.textureIndex, Kova::TextureDescriptorSet::BoundedTextures) << t;
                EXPECT_EQ(set->bound.at(bound->gTextures + tile.textureIndex),
                          nerith_null::labelOf(cache.getTexture(tileTextures[t])->tmemTexture.get()))
                    << "call " << drawn << " tile " << t;
            }
            drawn++;
        }
    }
    EXPECT_EQ(drawn, 3u);
}

} // namespace framebuffer_renderer_test

namespace framebuffer_renderer_test {

// A tile copy of the manager with a texture of its allocated size.
Kova::TileCopy& addTileCopy(nerith_null::NullDevice& device, Kova::FramebufferManager& framebuffers, uint64_t id,
                            uint32_t width, uint32_t height) {
    // Copies live in the manager's map by id. Allocated sizes round up to multiples of 32 (33
    // becomes 64, for example), and the texture is created at the allocated size.
    Kova::TileCopy& copy = framebuffers.tileCopies[id];
    copy.id = id;
    copy.width = width;
    copy.height = height;
    copy.allocatedWidth = (width + 31) & ~31u;
    copy.allocatedHeight = (height + 31) & ~31u;
    copy.texture = device.createTexture(nerith::RenderTextureDesc::Texture2D(
        copy.allocatedWidth, copy.allocatedHeight, nerith::RenderFormat::R8G8B8A8_UNORM));
    return copy;
}

// The copy id travels in textureHash, and palette sets framebufferTLUT.
Kova::DrawCallTileRecord framebufferTile(uint64_t copyId, uint16_t width, uint16_t height, bool palette) {
    Kova::DrawCallTile tile;
    tile.valid = 1;
    tile.fromFramebuffer = 1;
    tile.textureHash = copyId;
    tile.framebufferWidth = width;
    tile.framebufferHeight = height;
    tile.framebufferTLUT = palette ? 1 : 0;
    Kova::DrawCallTileRecord record;
    std::memcpy(&record, &tile, sizeof(tile));
    return record;
}

// Copies a raw GPU record into a GPUTile for reading.
Kova::GPUTile gpuTileAt(const std::vector<Kova::GPUTileRecord>& records, size_t i) {
    Kova::GPUTile tile;
    std::memcpy(static_cast<void*>(&tile), &records[i], sizeof(tile));
    return tile;
}

// A tile that samples a tile copy gets the copy in a slot of the texture set for the frame:
// a free slot of the cache when there is one, else the slot after the cache's textures,
// which may make the set grow in the same frame. The slot shows the cache's texture (or the
// dummy) again once no tile samples the copy.
TEST_F(FramebufferRecordingTest, FramebufferTilesSampleTheirTileCopyInAFrameSlot) {
    // Ten textures grow the set to 16 in update. Five more are queued but reach the renderer only
    // with the copyTextureLists below, making 15, so the copy takes slot 15 and the count reaches
    // the capacity.
    device.capabilities.descriptorIndexing = true;
    handOver(1, 10);
    update();
    ASSERT_EQ(renderer->textureSet->unboundedSize, 16u);
    handOver(11, 5);

    Kova::FramebufferManager framebuffers;
    // A 32x16 rectangle copied at twice the resolution; the upper-left corner scales in s only.
    Kova::TileCopy& copy = addTileCopy(device, framebuffers, 5, 64, 32);
    // ulScaleS 1 and ulScaleT 0 show up below as ulScale 2 and 1.
    copy.ulScaleS = 1;
    copy.ulScaleT = 0;
    copy.texelShift[0] = 1;
    copy.texelShift[1] = 2;
    copy.texelMask[0] = 0xFFu;
    copy.texelMask[1] = 0x7Fu;
    // Copy 6 exists but is marked invalid.
    addTileCopy(device, framebuffers, 6, 32, 32).invalid = 1;
    const std::string copyLabel = nerith_null::labelOf(copy.texture.get());

    // Tiles 0 and 1 sample copy 5 as 32 x 16, tile 2 an id with no copy, and tile 3 the invalid
    // copy.
    std::vector<Kova::DrawCallTileRecord> tiles = {framebufferTile(5, 32, 16, false), framebufferTile(5, 32, 16, true),
                                                   framebufferTile(99, 32, 16, false),
                                                   framebufferTile(6, 32, 32, false)};
    Kova::GPUTile kept;
    kept.textureIndex = 77;
    kept.flags = 0xE3;
    std::vector<Kova::GPUTileRecord> records(tiles.size());
    for (Kova::GPUTileRecord& record : records) {
        std::memcpy(&record, &kept, sizeof(kept));
    }
    renderer->copyTextureLists(&cache);
    renderer->resolveTileTextures(tiles.data(), uint32_t(tiles.size()), records, &framebuffers, &cache, 1);

    const Kova::GPUTile direct = gpuTileAt(records, 0);
    EXPECT_EQ(direct.textureIndex, 15u);
    // tcScale is 2 on both axes: the 64 x 32 copy over the tile's 32 x 16.
    EXPECT_EQ(direct.tcScale.x, 2.0f);
    EXPECT_EQ(direct.tcScale.y, 2.0f);
    EXPECT_EQ(direct.ulScale.x, 2.0f);
    EXPECT_EQ(direct.ulScale.y, 1.0f);
    EXPECT_EQ(direct.texelShift[0], 1u);
    EXPECT_EQ(direct.texelShift[1], 2u);
    EXPECT_EQ(direct.texelMask[0], 0xFFu);
    EXPECT_EQ(direct.texelMask[1], 0x7Fu);
    EXPECT_EQ(direct.textureDimensions.x, 64.0f);
    EXPECT_EQ(direct.textureDimensions.y, 32.0f);
    EXPECT_EQ(direct.textureDimensions.z, 1.0f);
    // 0xE3 keeps 0xC0 above its low six bits. Below them the tile sets 0x27 without the palette
    // and 0x26 with it.
    EXPECT_EQ(direct.flags, 0xE7u);
    // Read through its palette, the same copy in the same slot.
    EXPECT_EQ(gpuTileAt(records, 1).textureIndex, 15u);
    EXPECT_EQ(gpuTileAt(records, 1).flags, 0xE6u);
    // A missing copy and an invalid one keep their records.
    for (size_t i : {size_t(2), size_t(3)}) {
        EXPECT_EQ(std::memcmp(&records[i], &kept, sizeof(kept)), 0) << i;
    }
    // Fifteen cache textures plus the copy.
    EXPECT_EQ(renderer->textureCount, 16u);

    // The growth to 25 and the binding of slot 15 show up after this setup recording and upload.
    renderer->resetFramebuffers(&worker, false, 1.0f, nerith::RenderMultisampling());
    worker.commandList->begin();
    renderer->uploadBuffers(&worker, workload.drawBuffers);
    renderer->recordSetup(&worker, {}, nullptr, nullptr, workload.outputBuffers);
    worker.commandList->end();
    renderer->waitForUploads();
    EXPECT_EQ(renderer->textureSet->unboundedSize, 25u);
    EXPECT_EQ(boundSlot(15), copyLabel);
    EXPECT_EQ(dynamic_cast<const nerith_null::NullDescriptorSet*>(renderer->tmemSet->descriptorSet.get())
                  ->bound.at(renderer->tmemSet->gTextures + 15),
              nerith_null::labelOf(renderer->tmemSlotDummy.get()));
    const nerith_null::NullTrace& trace = dynamic_cast<nerith_null::NullCommandList*>(worker.commandList.get())->trace;
    // Barrier lines show label:layout, and the copy is moved to SHADER_READ exactly once.
    const std::string readable = copyLabel + ":" + std::to_string(uint32_t(nerith::RenderTextureLayout::SHADER_READ));
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [&](const std::string& line) {
                                return line.rfind("barriers", 0) == 0 && line.find(readable) != std::string::npos;
                            }),
              1);

    // The next frame samples the copy from a slot the cache freed; slot 15 shows the dummy again.
    renderer->copyTextureLists(&cache);
    // Pretends the cache freed slots 12 and 3 and emptied slot 3's entry. The copy takes 3, the
    // last entry of the free list.
    renderer->textureLists.freeSpaces = {12, 3};
    renderer->textureLists.textures[3] = nullptr;
    // Only tile 0 is resolved this time.
    renderer->resolveTileTextures(tiles.data(), 1, records, &framebuffers, &cache, 2);
    EXPECT_EQ(gpuTileAt(records, 0).textureIndex, 3u);
    // The copy no longer adds a slot past the 15 cache textures.
    EXPECT_EQ(renderer->textureCount, 15u);
    renderer->uploadBuffers(&worker, workload.drawBuffers);
    renderer->waitForUploads();
    EXPECT_EQ(boundSlot(3), copyLabel);
    EXPECT_EQ(boundSlot(15), nerith_null::labelOf(renderer->slotDummy.get()));
}

// Without descriptor indexing a call whose tiles read a cache texture of chunk 0 and a tile
// copy placed in chunk 1 sees both through its mixed chunk; a call reading the copy alone
// finds it in chunk 1.
TEST_F(FramebufferRecordingTest, ATileCopyIsSeenThroughMixedChunksToo) {
    handOver(1, 40);
    Kova::FramebufferManager framebuffers;
    const std::string copyLabel = nerith_null::labelOf(addTileCopy(device, framebuffers, 5, 32, 32).texture.get());
    Kova::DrawCallTile cacheTile;
    cacheTile.valid = 1;
    cacheTile.textureHash = 2; // slot 1
    std::vector<Kova::DrawCallTileRecord> tiles(3);
    std::memcpy(&tiles[0], &cacheTile, sizeof(cacheTile));
    tiles[1] = framebufferTile(5, 32, 32, false);
    tiles[2] = framebufferTile(5, 32, 32, false);
    addCall(Kova::Projection::Perspective, OneCycle, DepthCompare | DepthUpdate);
    addCall(Kova::Projection::Perspective, OneCycle, DepthCompare | DepthUpdate);
    // Call 0 reads tiles 0 and 1 (cache slot 1 and the copy), and call 1 reads tile 2 (the copy
    // alone).
    pair().projections[0].drawCalls[0].tileIndex = 0;
    pair().projections[0].drawCalls[0].tileCount = 2;
    pair().projections[0].drawCalls[1].tileIndex = 2;
    pair().projections[0].drawCalls[1].tileCount = 1;
    std::vector<Kova::GPUTileRecord> gpuTiles(tiles.size());
    renderer->copyTextureLists(&cache);
    beforeRecording = [&] {
        renderer->resolveTileTextures(tiles.data(), uint32_t(tiles.size()), gpuTiles, &framebuffers, &cache, 1);
        renderer->uploadBuffers(&worker, workload.drawBuffers);
    };
    const nerith_null::NullTrace& trace = record();
    renderer->waitForUploads();
    // Call 0's mix of a chunk 0 texture and the copy makes one mixed chunk.
    ASSERT_EQ(renderer->mixedChunks.size(), 1u);

    // The sets bound as 1 (images) and 2 (TMEM) at each draw.
    std::map<std::string, const Kova::TextureDescriptorSet*> sets;
    const auto addSets = [&](const auto& chunk) {
        for (const Kova::TextureDescriptorSet* set : {chunk.textureSet.get(), chunk.tmemSet.get()}) {
            sets[nerith_null::labelOf(set->descriptorSet.get())] = set;
        }
    };
    sets[nerith_null::labelOf(renderer->textureSet->descriptorSet.get())] = renderer->textureSet.get();
    sets[nerith_null::labelOf(renderer->tmemSet->descriptorSet.get())] = renderer->tmemSet.get();
    for (const auto& chunk : renderer->extraChunks) {
        addSets(chunk);
    }
    for (const auto& chunk : renderer->mixedChunks) {
        addSets(chunk);
    }
    const auto shown = [](const Kova::TextureDescriptorSet* set, uint32_t slot) {
        return dynamic_cast<const nerith_null::NullDescriptorSet*>(set->descriptorSet.get())
            ->bound.at(set->gTextures + slot);
    };
    const Kova::TextureDescriptorSet* images = nullptr;
    const Kova::TextureDescriptorSet* tmem = nullptr;
    uint32_t drawn = 0;
    for (const std::string& line : trace) {
        // Tracks the image set (index 1) and the TMEM set (index 2) bound at each point of the
        // trace.
        if (line.rfind("setGraphicsDescriptorSet ", 0) == 0 && (line.back() == '1' || line.back() == '2')) {
            const std::string label = line.substr(25, line.rfind(' ') - 25);
            ASSERT_TRUE(sets.count(label) != 0) << line;
            (line.back() == '1' ? images : tmem) = sets[label];
        } else if (line.rfind("drawIndexedInstanced", 0) == 0) {
            ASSERT_TRUE(images != nullptr && tmem != nullptr);
            if (drawn == 0) {
                // At draw 0 the TMEM set also shows cache texture 1 at tile 0's index.
                EXPECT_EQ(shown(tmem, gpuTileAt(gpuTiles, 0).textureIndex),
                          nerith_null::labelOf(cache.getTexture(1)->tmemTexture.get()));
            }
            // Draw 0 reads the copy through tile 1, and draw 1 through tile 2.
            EXPECT_EQ(shown(images, gpuTileAt(gpuTiles, drawn == 0 ? 1 : 2).textureIndex), copyLabel) << drawn;
            drawn++;
        }
    }
    EXPECT_EQ(drawn, 2u);
}

} // namespace framebuffer_renderer_test
