// The shader description key, the pipeline traits it selects, the raster pipeline state and
// the ubershader set, on the null back end.
#include "kova/raster_pipelines.h"

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "kova/descriptor_sets.h"
#include "kova/shader_library.h"

namespace raster_pipelines_test {

using nerith::RenderBlend;
using nerith::RenderBlendOperation;
using nerith::RenderComparisonFunction;
using nerith_null::NullPipeline;

// The reference form of dynamic_cast throws std::bad_cast instead of yielding null, so a pipeline
// that did not come from the null device fails with an exception rather than a bad read; the null
// pipeline keeps the descriptors it was built from, for the tests to inspect.
const NullPipeline& nullPipeline(const nerith::RenderPipeline* pipeline) {
    return dynamic_cast<const NullPipeline&>(*pipeline);
}

// Other-mode low word with the blender selectors of both cycles.
uint32_t blender(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1 = 0, uint32_t a1 = 0, uint32_t m1 = 0,
                 uint32_t b1 = 0) {
    // First-cycle selectors sit at bits 30, 26, 22 and 18, and second-cycle ones two bits lower at
    // 28, 24, 20 and 16, each two bits wide; blender(1, 0, 1, 0) is 0x40000000 | 0x00400000 =
    // 0x40400000. Arguments are not masked, so only values 0 to 3 stay inside their own field.
    return (p0 << 30) | (a0 << 26) | (m0 << 22) | (b0 << 18) | (p1 << 28) | (a1 << 24) | (m1 << 20) | (b1 << 16);
}

constexpr uint32_t ForceBlend = 1u << 14;
// Cycle types for the high other-mode word, the fourth description word, as a two-bit field at bit
// 20.
constexpr uint32_t OneCycle = 0u << 20, TwoCycle = 1u << 20, Copy = 2u << 20, Fill = 3u << 20;

// The description's words run ccL, ccH, omL, omH, flags, as case {1, 2, 3, 4, 5} shows, while the
// text prints omL and omH first. The last case checks that top-bit values print unsigned
// (0x80000000 as 2147483648, 0xFFFFFFFF as 4294967295) and that flags carries no U suffix.
TEST(ShaderDescription, TextFormPrintsOtherModesFirstAsUnsignedDecimals) {
    struct Case {
        Kova::ShaderDescription description;
        const char* text;
    } cases[] = {
        {{0, 0, 0, 0, 0}, "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;"},
        {{1, 2, 3, 4, 5}, "RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = 5;"},
        {{0xFFFFFFFFu, 0, 0x80000000u, 0, 0xFFFFFFFFu},
         "RenderParams rp;rp.omL = 2147483648U;rp.omH = 0U;rp.ccL = 4294967295U;rp.ccH = 0U;rp.flags = 4294967295;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.description.toRenderParamsCode(), c.text);
    }
}

// Each of the five words gets its top bit flipped in turn. A set insertion fails on a repeated
// hash, so every flip must give a hash distinct from the base and from every other flip.
TEST(ShaderDescription, HashCoversEveryWord) {
    const Kova::ShaderDescription base = {0x11, 0x22, 0x33, 0x44, 0x55};
    std::set<uint64_t> hashes = {base.hash()};
    // The words are indexed as an array starting at ccL, so the loop relies on the five being laid
    // out contiguously in record order.
    for (uint32_t word = 0; word < 5; word++) {
        Kova::ShaderDescription changed = base;
        (&changed.ccL)[word] ^= 1u << 31;
        EXPECT_TRUE(hashes.insert(changed.hash()).second) << "word " << word;
        // Copying must not change the hash, since it depends only on the five word values.
        EXPECT_EQ(changed.hash(), Kova::ShaderDescription(changed).hash());
    }
    // The words are hashed in record order, not as a set: swapping two changes the key.
    const Kova::ShaderDescription swapped = {0x22, 0x11, 0x33, 0x44, 0x55};
    EXPECT_NE(swapped.hash(), base.hash());
}

// The cases tie description bits to traits. 0x30 in omL gives depth test and write. Depth mode 3
// at omL bits 10 and 11 drops the test but keeps the write. Flags bits 1 and 2 together give front
// culling and no depth clip. Flags bit 29 and omL bit 8 appear only in the case expecting HDR and
// coverage wrap. Copy and fill cycle types override most of these.
TEST(RasterPipelineTraits, DerivedFromTheDescription) {
    struct Case {
        const char* name;
        Kova::ShaderDescription d;
        Kova::RasterPipelineTraits expected;
    };
    using T = Kova::RasterPipelineTraits;
    // T fields: blendFromMemory, cullFront, noDepthClip, depthTest, depthWrite, coverageWrap, additiveBlend, usesHDR.
    const Case cases[] = {
        {"copy ignores culling, depth and blending but keeps coverage wrap",
         {0, 0, 0x30u | (1u << 8) | ForceBlend | blender(1, 0, 1, 0), Copy, (1u << 2) | (1u << 1) | (1u << 29)},
         T{false, false, true, false, false, true, false, true}},
        {"fill never blends whatever its blender", {0, 0, ForceBlend | blender(1, 0, 1, 2, 1, 0, 1, 2), Fill, 0}, T{}},
        {"two-cycle without force blend reads memory when P1 is memory, even with A1 zero",
         {0, 0, blender(0, 0, 0, 0, 1, 3, 0, 0), TwoCycle, 0},
         T{true, false, false, false, false, false, false, false}},
        {"two-cycle with force blend and a zero-weighted memory term falls back to the first cycle",
         {0, 0, ForceBlend | blender(0, 0, 0, 0, 1, 3, 0, 3), TwoCycle, 0},
         T{}},
        {"two-cycle with force blend reads memory through the first cycle",
         {0, 0, ForceBlend | blender(0, 0, 1, 0, 0, 3, 0, 3), TwoCycle, 0},
         T{true, false, false, false, false, false, false, false}},
        {"one-cycle without force blend follows P only", {0, 0, blender(0, 0, 1, 0), OneCycle, 0}, T{}},
        {"one-cycle without force blend with memory as P",
         {0, 0, blender(1, 3, 0, 3), OneCycle, 0},
         T{true, false, false, false, false, false, false, false}},
        {"one-cycle alpha blend over memory",
         {0, 0, ForceBlend | blender(0, 0, 1, 0), OneCycle, 0},
         T{true, false, false, false, false, false, false, false}},
        {"one-cycle additive",
         {0, 0, ForceBlend | blender(0, 0, 1, 2), OneCycle, 0},
         T{true, false, false, false, false, false, true, false}},
        {"one-cycle with a zero A is not additive",
         {0, 0, ForceBlend | blender(0, 3, 1, 2), OneCycle, 0},
         T{true, false, false, false, false, false, false, false}},
        {"two-cycle additive tests the second cycle",
         {0, 0, ForceBlend | blender(0, 0, 0, 0, 0, 0, 1, 2), TwoCycle, 0},
         T{true, false, false, false, false, false, true, false}},
        {"two-cycle whose first cycle reads memory is not additive",
         {0, 0, ForceBlend | blender(0, 0, 1, 0, 0, 0, 1, 2), TwoCycle, 0},
         T{true, false, false, false, false, false, false, false}},
        {"depth compare and update, front culling, no depth clip",
         {0, 0, 0x30u, OneCycle, (1u << 1) | (1u << 2)},
         T{false, true, true, true, true, false, false, false}},
        {"decal depth mode does not test depth in the pipeline",
         {0, 0, 0x30u | (3u << 10), OneCycle, 0},
         T{false, false, false, false, true, false, false, false}},
    };
    // Each trait is compared on its own and tagged with the case name, so a failure names both the
    // case and the field.
    for (const Case& c : cases) {
        const T t = Kova::deriveRasterPipelineTraits(c.d);
        const T& e = c.expected;
        EXPECT_EQ(t.blendFromMemory, e.blendFromMemory) << c.name;
        EXPECT_EQ(t.cullFront, e.cullFront) << c.name;
        EXPECT_EQ(t.noDepthClip, e.noDepthClip) << c.name;
        EXPECT_EQ(t.depthTest, e.depthTest) << c.name;
        EXPECT_EQ(t.depthWrite, e.depthWrite) << c.name;
        EXPECT_EQ(t.coverageWrap, e.coverageWrap) << c.name;
        EXPECT_EQ(t.additiveBlend, e.additiveBlend) << c.name;
        EXPECT_EQ(t.usesHDR, e.usesHDR) << c.name;
    }
}

// Each test gets a fresh null device, whose pipelines record the descriptor they were created
// from, and a shader library built with both constructor flags false.
class RasterPipelinesNull : public ::testing::Test {
protected:
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library{false, false};

    // Only the device and the traits are filled in; every other field keeps its default. The
    // formats and topology checked below therefore come from createRasterPipeline and those
    // defaults.
    std::unique_ptr<nerith::RenderPipeline> create(const Kova::RasterPipelineTraits& traits) {
        Kova::RasterPipelineDesc desc;
        desc.device = &device;
        desc.traits = traits;
        return Kova::createRasterPipeline(desc);
    }
};

// With no traits set, colour is written straight through (ONE, ZERO, blending off), depth stays
// off with ALWAYS, depth clipping stays on and nothing is culled.
TEST_F(RasterPipelinesNull, AllFalseTraitsGiveNoBlendingAndNoDepth) {
    const auto pipeline = create({});
    const nerith::RenderGraphicsPipelineDesc& g = nullPipeline(pipeline.get()).graphics;
    EXPECT_FALSE(g.renderTargetBlend[0].blendEnabled);
    EXPECT_EQ(g.renderTargetBlend[0].srcBlend, RenderBlend::ONE);
    EXPECT_EQ(g.renderTargetBlend[0].dstBlend, RenderBlend::ZERO);
    EXPECT_EQ(g.renderTargetBlend[0].renderTargetWriteMask, nerith::RenderColorWrite::ALL);
    EXPECT_EQ(g.depthFunction, RenderComparisonFunction::ALWAYS);
    EXPECT_FALSE(g.depthEnabled);
    EXPECT_FALSE(g.depthWriteEnabled);
    EXPECT_TRUE(g.depthClipEnabled);
    EXPECT_EQ(g.cullMode, nerith::RenderCullMode::NONE);
    EXPECT_EQ(g.frontFace, nerith::RenderFrontFace::CLOCKWISE);
    EXPECT_EQ(g.renderTargetCount, 1u);
    EXPECT_EQ(g.renderTargetFormat[0], nerith::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(g.depthTargetFormat, nerith::RenderFormat::D32_FLOAT);
    EXPECT_EQ(g.primitiveTopology, nerith::RenderPrimitiveTopology::TRIANGLE_LIST);
    EXPECT_FALSE(g.stencilEnabled);
}

// Reading memory selects dual-source blending on the second source's alpha, with destination alpha
// dropped to ZERO. The HDR trait switches the target to 16-bit channels.
TEST_F(RasterPipelinesNull, TraitsSetBlendingDepthAndCulling) {
    Kova::RasterPipelineTraits memory;
    memory.blendFromMemory = true;
    memory.depthTest = true;
    memory.cullFront = true;
    memory.usesHDR = true;
    const auto memoryPipeline = create(memory);
    const nerith::RenderGraphicsPipelineDesc& m = nullPipeline(memoryPipeline.get()).graphics;
    EXPECT_TRUE(m.renderTargetBlend[0].blendEnabled);
    EXPECT_EQ(m.renderTargetBlend[0].srcBlend, RenderBlend::SRC1_ALPHA);
    EXPECT_EQ(m.renderTargetBlend[0].dstBlend, RenderBlend::INV_SRC1_ALPHA);
    EXPECT_EQ(m.renderTargetBlend[0].dstBlendAlpha, RenderBlend::ZERO);
    EXPECT_EQ(m.depthFunction, RenderComparisonFunction::LESS);
    EXPECT_TRUE(m.depthEnabled);
    EXPECT_FALSE(m.depthWriteEnabled);
    EXPECT_EQ(m.cullMode, nerith::RenderCullMode::FRONT);
    EXPECT_EQ(m.renderTargetFormat[0], nerith::RenderFormat::R16G16B16A16_UNORM);

    // Additive replaces the memory factors; coverage wrap accumulates alpha.
    Kova::RasterPipelineTraits additive = memory;
    additive.additiveBlend = true;
    additive.coverageWrap = true;
    additive.depthTest = false;
    // Depth write without depth test still turns the depth stage on, with ALWAYS as the compare,
    // because writes need the stage enabled.
    additive.depthWrite = true;
    const auto additivePipeline = create(additive);
    const nerith::RenderGraphicsPipelineDesc& a = nullPipeline(additivePipeline.get()).graphics;
    EXPECT_EQ(a.renderTargetBlend[0].srcBlend, RenderBlend::ONE);
    EXPECT_EQ(a.renderTargetBlend[0].dstBlend, RenderBlend::ONE);
    EXPECT_EQ(a.renderTargetBlend[0].srcBlendAlpha, RenderBlend::ONE);
    EXPECT_EQ(a.renderTargetBlend[0].dstBlendAlpha, RenderBlend::ONE);
    EXPECT_EQ(a.depthFunction, RenderComparisonFunction::ALWAYS);
    EXPECT_TRUE(a.depthEnabled);
    EXPECT_TRUE(a.depthWriteEnabled);
}

// The job lists as built, before the threads are joined (the threads only read them).
std::vector<std::vector<uint32_t>> jobIndices(const Kova::UbershaderPipelines& set) {
    // Each job's traits are mapped back through pipelineIndex, so the lists show which of the 16
    // pipeline indices each thread was handed, in order.
    std::vector<std::vector<uint32_t>> lists;
    for (const std::vector<Kova::RasterPipelineDesc>& list : set.jobs) {
        lists.emplace_back();
        for (const Kova::RasterPipelineDesc& job : list) {
            const Kova::RasterPipelineTraits& t = job.traits;
            lists.back().push_back(
                Kova::UbershaderPipelines::pipelineIndex(t.depthTest, t.depthWrite, t.coverageWrap, t.additiveBlend));
        }
    }
    return lists;
}

// The 16 pipelines are dealt round-robin: index i goes to list i % threads. Three threads get 6, 5
// and 5 indices. Twenty threads are cut down to 16 one-element lists.
TEST_F(RasterPipelinesNull, JobListsPerThreadCount) {
    using Lists = std::vector<std::vector<uint32_t>>;
    const Lists one = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
    struct Case {
        uint32_t threads;
        Lists lists;
    } cases[] = {
        // No thread count still needs one list (and no division by zero).
        {0, one},
        {1, one},
        {3, {{0, 3, 6, 9, 12, 15}, {1, 4, 7, 10, 13}, {2, 5, 8, 11, 14}}},
        {20, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}, {12}, {13}, {14}, {15}}},
    };
    for (const Case& c : cases) {
        Kova::UbershaderPipelines set(&device, nerith::RenderShaderFormat::SPIRV, {}, &library, c.threads);
        EXPECT_EQ(jobIndices(set), c.lists) << c.threads << " threads";
        // One thread is started per job list.
        EXPECT_EQ(set.pipelineThreads.size(), c.lists.size());
        // After the wait the set is ready, the job lists are cleared and neither shader is held
        // any more.
        set.waitForPipelines();
        EXPECT_TRUE(set.ready);
        EXPECT_TRUE(set.jobs.empty());
        EXPECT_EQ(set.vertexShader, nullptr);
        EXPECT_EQ(set.pixelShader, nullptr);
        // Pipeline 0 is created before any other.
        for (uint32_t i = 1; i < Kova::UbershaderPipelines::PipelineCount; i++) {
            ASSERT_NE(set.pipelines[i], nullptr);
            // The test relies on null pipeline ids growing in creation order, so a smaller id
            // means an earlier creation.
            EXPECT_LT(nullPipeline(set.pipelines[0].get()).id(), nullPipeline(set.pipelines[i].get()).id());
            // With a single thread the one list runs in index order, so ids rise strictly from
            // each pipeline to the next.
            if (c.threads == 1) {
                EXPECT_LT(nullPipeline(set.pipelines[i - 1].get()).id(), nullPipeline(set.pipelines[i].get()).id());
            }
        }
        // A second wait must also return on a set whose threads have already been joined.
        set.waitForPipelines();
    }
}

// Cancelled while pipeline 0 is being made (a software device compiles each for seconds),
// the set makes no further pipeline: its destructor waits for the one under way only.
TEST_F(RasterPipelinesNull, CancelledPipelineThreadsEndAfterThePipelineUnderWay) {
    // The gate holds every worker thread inside pipeline creation until open is set. held counts
    // the threads that reached it, and made counts those let through.
    std::mutex gateMutex;
    std::condition_variable gateCondition;
    bool open = false;
    int held = 0;
    int made = 0;
    // Recorded so the hook can let the constructing thread pass without touching the gate.
    const std::thread::id constructing = std::this_thread::get_id();
    device.beforeGraphicsPipeline = [&] {
        // The dither pipelines are made by the constructor itself.
        if (std::this_thread::get_id() == constructing) {
            return;
        }
        std::unique_lock<std::mutex> lock(gateMutex);
        // Bumping held and notifying under the lock lets the test thread see that a worker has
        // arrived before it cancels.
        held++;
        gateCondition.notify_all();
        gateCondition.wait(lock, [&] { return open; });
        made++;
    };
    // Two threads: the first makes pipeline 0, the second waits for it.
    auto set = std::make_unique<Kova::UbershaderPipelines>(&device, nerith::RenderShaderFormat::SPIRV,
                                                           nerith::RenderMultisampling{}, &library, 2);
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        // Waiting for exactly one parked worker makes the cancel land while pipeline 0's creation
        // is in progress.
        gateCondition.wait(lock, [&] { return held == 1; });
    }
    set->cancel();
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        // Opening the gate lets the held creation finish. Any later creation would also pass
        // through the hook and raise made above one.
        open = true;
    }
    gateCondition.notify_all();
    // A destructor that never returns cannot be waited out; the process ends instead.
    auto destroyed = std::async(std::launch::async, [&] { set.reset(); });
    if (destroyed.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "the cancelled ubershader pipelines' destructor did not return\n");
        std::fflush(stderr);
        // _Exit ends the process without running destructors. Those would include the async
        // future's destructor, which waits for the stuck reset.
        std::_Exit(1);
    }
    // Only the pipeline under way at cancel time got through the hook.
    EXPECT_EQ(made, 1);
    // The hook captures this test's locals by reference, so it is cleared before they go out of
    // scope.
    device.beforeGraphicsPipeline = nullptr;
}

// Six threads build the 16 pipelines. The index bits are depthTest 1, depthWrite 2, coverageWrap 4
// and additiveBlend 8, so getPipeline(true, false, true, false) is 1 + 4 = 5.
TEST_F(RasterPipelinesNull, UbershaderPipelinesBlendWithoutDepthClip) {
    Kova::UbershaderPipelines set(&device, nerith::RenderShaderFormat::SPIRV, {}, &library, 6);
    set.waitForPipelines();
    EXPECT_EQ(set.getPipeline(true, false, true, false), set.pipelines[5].get());
    for (uint32_t i = 0; i < Kova::UbershaderPipelines::PipelineCount; i++) {
        const NullPipeline& p = nullPipeline(set.pipelines[i].get());
        const nerith::RenderGraphicsPipelineDesc& g = p.graphics;
        // Whatever its index, every ubershader pipeline blends, has depth clipping off and culls
        // nothing. The index bits then pick LESS over ALWAYS, depth write, destination alpha ONE
        // over ZERO, and destination colour ONE over INV_SRC1_ALPHA.
        EXPECT_TRUE(g.renderTargetBlend[0].blendEnabled) << i;
        EXPECT_FALSE(g.depthClipEnabled) << i;
        EXPECT_EQ(g.cullMode, nerith::RenderCullMode::NONE) << i;
        EXPECT_EQ(g.depthFunction, (i & 1) != 0 ? RenderComparisonFunction::LESS : RenderComparisonFunction::ALWAYS);
        EXPECT_EQ(g.depthWriteEnabled, (i & 2) != 0) << i;
        EXPECT_EQ(g.renderTargetBlend[0].dstBlendAlpha, (i & 4) != 0 ? RenderBlend::ONE : RenderBlend::ZERO) << i;
        EXPECT_EQ(g.renderTargetBlend[0].dstBlend, (i & 8) != 0 ? RenderBlend::ONE : RenderBlend::INV_SRC1_ALPHA) << i;
        // All 16 share the set's layout. Shader slot 0 holds the vertex stage and slot 2 the pixel
        // stage.
        EXPECT_EQ(p.pipelineLayout, set.pipelineLayout.get());
        EXPECT_EQ(p.shaders[0].entryPoint, "VSMain");
        EXPECT_EQ(p.shaders[2].entryPoint, "PSMain");
    }

    // The layout has one 32-byte push constant range visible to both the vertex and pixel stages,
    // plus four descriptor sets.
    const auto& layout = dynamic_cast<const nerith_null::NullPipelineLayout&>(*set.pipelineLayout);
    ASSERT_EQ(layout.pushConstantRanges.size(), 1u);
    EXPECT_EQ(layout.pushConstantRanges[0].size, 32u);
    EXPECT_EQ(layout.pushConstantRanges[0].stageFlags,
              nerith::RenderShaderStage::VERTEX | nerith::RenderShaderStage::PIXEL);
    EXPECT_EQ(layout.descriptorSets.size(), 4u);

    // The three dither-noise pipelines differ only in blend operation. Each takes source colour at
    // ONE, keeps destination alpha (source alpha ZERO, destination alpha ONE) and has depth off
    // with NEVER.
    const std::pair<const nerith::RenderPipeline*, RenderBlendOperation> dither[] = {
        {set.ditherNoiseAddPipeline.get(), RenderBlendOperation::ADD},
        {set.ditherNoiseSubtractPipeline.get(), RenderBlendOperation::REV_SUBTRACT},
        {set.ditherNoiseSubtractOnlyPipeline.get(), RenderBlendOperation::REV_SUBTRACT},
    };
    for (const auto& [pipeline, operation] : dither) {
        ASSERT_NE(pipeline, nullptr);
        const nerith::RenderGraphicsPipelineDesc& g = nullPipeline(pipeline).graphics;
        EXPECT_EQ(g.renderTargetBlend[0].blendOp, operation);
        EXPECT_EQ(g.renderTargetBlend[0].srcBlend, RenderBlend::ONE);
        EXPECT_EQ(g.renderTargetBlend[0].srcBlendAlpha, RenderBlend::ZERO);
        EXPECT_EQ(g.renderTargetBlend[0].dstBlendAlpha, RenderBlend::ONE);
        EXPECT_EQ(g.depthFunction, RenderComparisonFunction::NEVER);
        EXPECT_FALSE(g.depthEnabled);
    }
}

// Builds a set at the given sample count and returns the pixel shader size of its all-false
// pipeline. On the way it checks that the vertex shader and the dither shader keep their
// one-sample forms.
TEST_F(RasterPipelinesNull, ShadersFollowSampleCountAndTextureArraySize) {
    const auto pixelSize = [&](uint32_t samples) {
        nerith::RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        Kova::UbershaderPipelines set(&device, nerith::RenderShaderFormat::SPIRV, multisampling, &library, 2);
        set.waitForPipelines();
        const NullPipeline& p = nullPipeline(set.getPipeline(false, false, false, false));
        EXPECT_EQ(p.graphics.multisampling.sampleCount, samples);
        EXPECT_EQ(p.shaders[0].size, Kova::rasterVertexShaderCode(nerith::RenderShaderFormat::SPIRV).size);
        // The dither-noise shaders and the vertex shader do not depend on the sample count.
        EXPECT_EQ(nullPipeline(set.ditherNoiseAddPipeline.get()).shaders[2].size,
                  Kova::ditherNoiseShaderCode(nerith::RenderShaderFormat::SPIRV, 1).size);
        return p.shaders[2].size;
    };
    // The pixel shader is built for a texture array size taken from the device's capabilities, so
    // the expected shader must be requested with the same count.
    const uint32_t count = Kova::TextureDescriptorSet::declaredCountFor(device.getCapabilities());
    EXPECT_EQ(pixelSize(1), Kova::rasterPixelShaderCode(nerith::RenderShaderFormat::SPIRV, 1, count).size);
    EXPECT_EQ(pixelSize(4), Kova::rasterPixelShaderCode(nerith::RenderShaderFormat::SPIRV, 4, count).size);
    // Different sample counts, and different texture array sizes, must each give a different
    // shader blob.
    EXPECT_NE(Kova::rasterPixelShaderCode(nerith::RenderShaderFormat::SPIRV, 1, count).code,
              Kova::rasterPixelShaderCode(nerith::RenderShaderFormat::SPIRV, 2, count).code);
    EXPECT_NE(Kova::rasterPixelShaderCode(nerith::RenderShaderFormat::SPIRV, 1, 32).code,
              Kova::rasterPixelShaderCode(nerith::RenderShaderFormat::SPIRV, 1, 8192).code);
}

// With a format for which no raster shaders exist, the set still ends ready. It has neither
// pipelines nor a layout, and getPipeline returns null.
TEST_F(RasterPipelinesNull, FormatWithoutShadersLeavesTheSetEmpty) {
    Kova::UbershaderPipelines set(&device, nerith::RenderShaderFormat::DXIL, {}, &library, 4);
    set.waitForPipelines();
    EXPECT_TRUE(set.ready);
    EXPECT_EQ(set.getPipeline(false, false, false, false), nullptr);
    EXPECT_EQ(set.pipelineLayout, nullptr);
}

// Slots 0 to 3, 8 and 9 must hold a module and slots 4 to 7 none, at both texture array sizes.
// Each module starts with the SPIR-V magic word, followed by the version word for SPIR-V 1.0.
TEST(SpecializableRasterModules, SlotsHoldSpirv10ModulesWithTheDescriptionConstants) {
    for (uint32_t count : {32u, 8192u}) {
        for (uint32_t slot = 0; slot < 10; slot++) {
            const Kova::RasterShaderCode code = Kova::specializableRasterModule(slot, count);
            const bool filled = slot <= 3 || slot >= 8;
            ASSERT_EQ(code.code != nullptr, filled) << slot;
            if (!filled) {
                continue;
            }
            const uint32_t* words = static_cast<const uint32_t*>(code.code);
            EXPECT_EQ(words[0], 0x07230203u) << slot;
            EXPECT_EQ(words[1], 0x00010000u) << slot;
        }
    }
}

} // namespace raster_pipelines_test
