// The shader cache's queue and maps with an injected compile step, the thread counts, the
// module slots, the generated HLSL texts, and the SPIR-V route on the null back end.
#include "kova/shader_cache.h"

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

#include "kova/shader_library.h"

namespace shader_cache_test {

using Kova::ShaderCache;
using Kova::ShaderDescription;
using Kova::SpecializedShader;

// Stub pipeline handed out by the injected build step; its methods do nothing, so these tests only
// check that a pipeline pointer exists, never what it draws.
class TestPipeline final : public nerith::RenderPipeline {
public:
    void setName(const std::string&) const override {}
    nerith::RenderPipelineProgram getProgram(const std::string&) const override { return {}; }
};

// Compiler factory that always reports failure; it is passed to every cache whose test does not
// count compiler requests, so no real shader compiler is ever made here.
Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) { return Kova::dxc::Fail; }

// Waits for a condition the compile threads make true; false after ten seconds (a fault).
template <typename Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Busy-polls with a yield because the conditions read cache or builder state that nothing
    // signals; the deadline is only checked after a false result, so a condition that is already
    // true still returns true.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A compile step that counts its calls per description and, while `held`, blocks until released.
struct Builder {
    // Guards builds, held and started; the build threads and the test thread take it from both
    // sides.
    std::mutex lock;
    // One condition variable serves two waits, build threads waiting for !held and waitStarted
    // waiting for started, so every change uses notify_all to wake both kinds.
    std::condition_variable condition;
    // Calls per ccL, counted after the hold, so a held compile does not show up here until it is
    // released.
    std::map<uint32_t, int> builds;
    bool held = false;
    // Counts every call that entered the build step, including ones that later return null or
    // throw.
    int started = 0;

    // The hash hook stays null unless a function is given; only the equal-hash test passes one.
    ShaderCache::Hooks hooks(uint64_t (*hash)(const ShaderDescription&) = nullptr) {
        ShaderCache::Hooks result;
        result.hash = hash;
        // Captures this, so the Builder must outlive the cache's threads; each test declares the
        // builder before the cache so it is destroyed after it.
        result.build = [this](const ShaderDescription& description) -> std::unique_ptr<SpecializedShader> {
            std::unique_lock<std::mutex> guard(lock);
            // Counted and announced before blocking, so waitStarted can see a compile that is
            // stuck on the hold; the wait releases the lock so hold, release and buildsOf stay
            // usable meanwhile.
            started++;
            condition.notify_all();
            condition.wait(guard, [this] { return !held; });
            builds[description.ccL]++;
            // ccL 0xBAD stands for a description that cannot be specialised, 0xE77 for one
            // whose compile fails.
            if (description.ccL == 0xBAD) {
                return nullptr;
            }
            if (description.ccL == 0xE77) {
                // The exact text is compared with the captured standard error in the failure test,
                // so changing it breaks that test.
                throw std::runtime_error("Shader compilation error: line 1: unexpected token");
            }
            // Keeps a copy of the description so tests can read back ccL through getPipeline.
            return std::make_unique<SpecializedShader>(description, std::make_unique<TestPipeline>());
        };
        return result;
    }
    // Must come before the submit whose compile should block.
    void hold() {
        std::lock_guard<std::mutex> guard(lock);
        held = true;
    }
    void waitStarted(int count) {
        std::unique_lock<std::mutex> guard(lock);
        // Waits with no timeout; it returns once that many calls have entered the build step.
        condition.wait(guard, [&] { return started >= count; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> guard(lock);
            held = false;
        }
        condition.notify_all();
    }
    int buildsOf(uint32_t ccL) {
        std::lock_guard<std::mutex> guard(lock);
        // operator[] inserts a zero for an unseen ccL, which is how never-built descriptions read
        // as 0.
        return builds[ccL];
    }
};

// Fields go ccL, ccH, omL, omH, flags, as the generated text shows (ccL=1, ccH=2, omL=3, omH=4 for
// {1,2,3,4,…}); flags 8 is the value the text test calls smooth.
ShaderDescription describe(uint32_t ccL) { return {ccL, 2, 3, 4, 8}; }

TEST(ShaderCache, RepeatSubmitCompilesOnceAndClearForgetsBothShaderAndSubmission) {
    Builder builder;
    ShaderCache cache(1, 1, builder.hooks(), noCompiler);
    const ShaderDescription a = describe(1);
    builder.hold();
    cache.submit(a);
    // A second submit of the same description while the first compile is still held must not queue
    // another build, as buildsOf(1) == 1 later shows.
    cache.submit(a);
    builder.waitStarted(1);
    EXPECT_EQ(cache.getPipeline(a), nullptr) << "no pipeline before the compile stores it";
    builder.release();
    // Run after the release, so it waits for the running compile to store its pipeline before the
    // lookups below.
    cache.cancelAndWaitForIdle();
    EXPECT_EQ(builder.buildsOf(1), 1);
    const SpecializedShader* shader = cache.getPipeline(a);
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(shader->pipeline, nullptr);
    EXPECT_EQ(shader->description.ccL, 1u);
    EXPECT_EQ(cache.specializedShaderCount(), 1u);

    // Clearing drops the stored shader and also the record that the description was submitted,
    // which is why the resubmit below builds a second time.
    cache.clearSpecializedShaders();
    EXPECT_EQ(cache.specializedShaderCount(), 0u);
    EXPECT_EQ(cache.getPipeline(a), nullptr);
    cache.submit(a);
    ASSERT_TRUE(eventually([&] { return builder.buildsOf(1) == 2; })) << "a cleared description compiles again";
    cache.cancelAndWaitForIdle();
    EXPECT_NE(cache.getPipeline(a), nullptr);
}

TEST(ShaderCache, DescriptionsDroppedByCancelStayUncompiledUntilClear) {
    Builder builder;
    ShaderCache cache(1, 1, builder.hooks(), noCompiler);
    // Idle with an empty queue: returns at once.
    cache.cancelAndWaitForIdle();
    builder.hold();
    cache.submit(describe(1));
    builder.waitStarted(1);
    cache.submit(describe(2));
    cache.submit(describe(3));
    // The compile in progress finishes and stores its result; 2 and 3 are dropped. The held
    // compile is released once the cancel has emptied the queue (nothing else empties it
    // while the only thread is held), so the cancel also waits for the release.
    std::thread releaser([&] {
        EXPECT_TRUE(eventually([&] { return cache.queuedCount() == 0; }));
        builder.release();
    });
    cache.cancelAndWaitForIdle();
    releaser.join();
    // Resubmitting a description dropped by the cancel does not queue it: buildsOf(2) stays 0
    // until clearSpecializedShaders.
    cache.submit(describe(2));
    cache.cancelAndWaitForIdle();
    EXPECT_EQ(builder.buildsOf(1), 1);
    EXPECT_NE(cache.getPipeline(describe(1)), nullptr);
    EXPECT_EQ(builder.buildsOf(2), 0);
    EXPECT_EQ(builder.buildsOf(3), 0);
    EXPECT_EQ(cache.getPipeline(describe(2)), nullptr);
    cache.clearSpecializedShaders();
    cache.submit(describe(2));
    EXPECT_TRUE(eventually([&] { return builder.buildsOf(2) == 1; }));
    cache.cancelAndWaitForIdle();
}

// Every description collides on 42, so the cache has to tell them apart by the full description to
// keep both shaders.
uint64_t sameHash(const ShaderDescription&) { return 42; }

TEST(ShaderCache, DescriptionsWithEqualHashesKeepTheirOwnShaders) {
    Builder builder;
    // Two compile threads, so both descriptions can build at once.
    ShaderCache cache(2, 1, builder.hooks(sameHash), noCompiler);
    cache.submit(describe(1));
    cache.submit(describe(2));
    ASSERT_TRUE(eventually([&] { return builder.buildsOf(1) == 1 && builder.buildsOf(2) == 1; }));
    cache.cancelAndWaitForIdle();
    ASSERT_EQ(cache.specializedShaderCount(), 2u);
    EXPECT_EQ(cache.getPipeline(describe(1))->description.ccL, 1u);
    EXPECT_EQ(cache.getPipeline(describe(2))->description.ccL, 2u);
}

TEST(ShaderCache, FailedBuildGivesNoShaderAndTheThreadGoesOn) {
    Builder builder;
    ShaderCache cache(1, 1, builder.hooks(), noCompiler);
    // Captures standard error so the test can check that exactly one error line was printed.
    testing::internal::CaptureStderr();
    cache.submit(describe(0xBAD));
    cache.submit(describe(0xE77));
    cache.submit(describe(0xBAD));
    cache.submit(describe(0xE77));
    // With one thread and queue order kept, the last build of 5 finishing means all the failing
    // ones ran before it.
    cache.submit(describe(5));
    ASSERT_TRUE(eventually([&] { return builder.buildsOf(5) == 1; }));
    cache.cancelAndWaitForIdle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Shader compilation error: line 1: unexpected token\n");
    // Each failing description was submitted twice yet built once, so a failure still counts as
    // submitted and the thrown error is printed only once.
    EXPECT_EQ(builder.buildsOf(0xBAD), 1) << "the failed description stays submitted";
    EXPECT_EQ(builder.buildsOf(0xE77), 1);
    EXPECT_EQ(cache.getPipeline(describe(0xBAD)), nullptr);
    EXPECT_EQ(cache.getPipeline(describe(0xE77)), nullptr);
    EXPECT_NE(cache.getPipeline(describe(5)), nullptr);
    EXPECT_EQ(cache.specializedShaderCount(), 1u);
}

TEST(ShaderCache, DestroyingWithQueuedWorkJoinsTheThreads) {
    Builder builder;
    // Four threads and 32 descriptions, destroyed while most are still queued.
    auto cache = std::make_unique<ShaderCache>(4, 1, builder.hooks(), noCompiler);
    for (uint32_t i = 0; i < 32; i++) {
        cache->submit(describe(i));
    }
    cache.reset();
    // Every started compile finished; nothing runs after destruction.
    int total = 0;
    for (uint32_t i = 0; i < 32; i++) {
        total += builder.buildsOf(i);
    }
    // Read without the lock, which is fine here since the threads are joined; every started build
    // was also counted, so none was cut off partway.
    EXPECT_EQ(total, builder.started);
}

TEST(ShaderCache, ThreadCountsFollowTheHardwareThreads) {
    const struct {
        uint32_t hardware, compile, pipeline;
    } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 2, 2}, {16, 8, 14}};
    for (const auto& c : cases) {
        const Kova::ShaderThreadCounts counts = Kova::shaderThreadCounts(c.hardware);
        EXPECT_EQ(counts.compile, c.compile) << c.hardware;
        EXPECT_EQ(counts.pipeline, c.pipeline) << c.hardware;
    }
}

TEST(ShaderCache, SlotsFollowFlatColourAndSampleCount) {
    const struct {
        uint32_t flags, samples, vertex, pixel;
    } cases[] = {{8, 1, 0, 2}, {8, 4, 0, 3}, {0xFFFFFFFF, 2, 0, 3}, {0, 1, 1, 8}, {0, 2, 1, 9}, {0xFFFFFFF7, 8, 1, 9}};
    for (const auto& c : cases) {
        const Kova::SpecializedRasterSlots slots = Kova::specializedRasterSlots(c.flags, c.samples);
        EXPECT_EQ(slots.vertex, c.vertex) << c.flags << " " << c.samples;
        EXPECT_EQ(slots.pixel, c.pixel) << c.flags << " " << c.samples;
    }
}

const char* const Preamble = "uint select_uint(bool cond, uint val1, uint val2) {\n"
                             "    return select(cond, val1, val2);\n"
                             "}\n"
                             "int select_int(bool cond, int val1, int val2) {\n"
                             "    return select(cond, val1, val2);\n"
                             "}\n"
                             " typedef uint RenderFlags;\n"
                             "    struct RenderParams {\n"
                             "        uint ccL;\n"
                             "        uint ccH;\n"
                             "        uint omL;\n"
                             "        uint omH;\n"
                             "        RenderFlags flags;\n"
                             "    };\n"
                             "\n";

TEST(RasterShaderText, FlatAndSmoothTexts) {
    // Its length is checked first, so an edit to the preamble fails here before the longer text
    // comparisons.
    ASSERT_EQ(std::string(Preamble).size(), 338u);
    const std::string params = "RenderParams getRenderParams() {RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;"
                               "rp.ccH = 2U;rp.flags = FLAGS;; return rp; }";
    const std::string vsHead =
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
        "float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in "
        "float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
        "oSmoothColor : COLOR0";
    const std::string vsTail =
        "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";
    const std::string psHead =
        "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);[shader("
        "\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD, in float4 "
        "vertexSmoothColor : COLOR0";
    const std::string psOutputs = ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    const std::string psTail =
        "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
        "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor;   "
        "pixelAlpha = resultAlpha;}";
    const auto with = [&](const char* flags) {
        std::string text = params;
        // Replaces the five-letter FLAGS placeholder with the decimal flags and puts the preamble
        // in front.
        text.replace(text.find("FLAGS"), 5, flags);
        return Preamble + text;
    };

    const Kova::RasterShaderText flat({1, 2, 3, 4, 0});
    // With flags 0 the vertex shader outputs oFlatColor on COLOR1, and the pixel shader reads it
    // back without interpolation.
    EXPECT_EQ(flat.vertexShader, with("0") + vsHead + ", out float4 oFlatColor : COLOR1) {" + vsTail);
    EXPECT_EQ(flat.pixelShader,
              with("0") + psHead + ", nointerpolation in float4 vertexFlatColor : COLOR1" + psOutputs + psTail);

    const Kova::RasterShaderText smooth({1, 2, 3, 4, 8});
    // With flags 8 the vertex shader keeps oFlatColor local, and the pixel shader copies the
    // smooth colour into the flat one.
    EXPECT_EQ(smooth.vertexShader, with("8") + vsHead + ") { float4 oFlatColor;" + vsTail);
    EXPECT_EQ(smooth.pixelShader,
              with("8") + psHead + psOutputs + "float4 vertexFlatColor = vertexSmoothColor;" + psTail);
}

// The shader compiler serves DXIL shaders only: a SPIR-V back end never asks for one (nor
// reports that none could be made); the first DXIL set-up makes it once.
TEST(ShaderCache, OnlyADXILBackEndMakesTheShaderCompiler) {
    // Static because the counting lambda has no captures and must convert to a plain function
    // pointer; it is reset so each run starts from zero.
    static int instancesAsked;
    instancesAsked = 0;
    const auto counting = [](const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
        instancesAsked++;
        return Kova::dxc::Fail;
    };
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library(false, false);
    ShaderCache cache(1, 1, {}, counting);
    testing::internal::CaptureStderr();
    cache.setup(&device, nerith::RenderShaderFormat::SPIRV, &library, nerith::RenderMultisampling());
    // Waits for the background ubershader work so any compiler request or error text has happened
    // before the checks.
    cache.getUbershaderPipelines()->waitForPipelines();
    EXPECT_EQ(instancesAsked, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("DxcCreateInstance"), std::string::npos);

    testing::internal::CaptureStderr();
    // Two DXIL set-ups, yet the count below is 1, so the compiler is asked for once and not again
    // after it fails.
    for (int i = 0; i < 2; i++) {
        cache.setup(&device, nerith::RenderShaderFormat::DXIL, &library, nerith::RenderMultisampling());
        cache.getUbershaderPipelines()->waitForPipelines();
    }
    EXPECT_EQ(instancesAsked, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("DxcCreateInstance(DxcCompiler) failed"), std::string::npos);
}

// The whole SPIR-V route on the null back end: the six modules specialise, and the stored
// pipeline uses the ubershader layout with the module of its slot.
TEST(ShaderCache, SpirvRouteBuildsPipelinesOnTheUbershaderLayout) {
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library(false, false);
    // Two hardware threads give one compile and one pipeline thread, per the thread-count table.
    const Kova::ShaderThreadCounts counts = Kova::shaderThreadCounts(2);
    ShaderCache cache(counts.compile, counts.pipeline, {}, noCompiler);
    nerith::RenderMultisampling multisampling;
    // Four samples with flags 0 give pixel slot 9 and with flags 8 give slot 3, the two modules
    // compared at the end.
    multisampling.sampleCount = 4;
    cache.setup(&device, nerith::RenderShaderFormat::SPIRV, &library, multisampling);
    ASSERT_NE(cache.getUbershaderPipelines(), nullptr);
    cache.getUbershaderPipelines()->waitForPipelines();

    const ShaderDescription flat = {0x00FFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0};
    const ShaderDescription smooth = {0x00FFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 8};
    cache.submit(flat);
    cache.submit(smooth);
    // Polled on the shader count because the real build step has no hook to observe.
    ASSERT_TRUE(eventually([&] { return cache.specializedShaderCount() == 2; }));
    cache.cancelAndWaitForIdle();
    std::vector<uint64_t> pixelSizes;
    for (const ShaderDescription& description : {flat, smooth}) {
        const SpecializedShader* shader = cache.getPipeline(description);
        ASSERT_NE(shader, nullptr);
        // A reference dynamic_cast throws if the stored pipeline is not a null-device pipeline.
        const auto& pipeline = dynamic_cast<const nerith_null::NullPipeline&>(*shader->pipeline);
        EXPECT_EQ(pipeline.pipelineLayout, cache.getUbershaderPipelines()->pipelineLayout.get());
        EXPECT_TRUE(pipeline.specConstants.empty());
        EXPECT_EQ(pipeline.graphics.multisampling.sampleCount, 4u);
        ASSERT_EQ(pipeline.shaders.size(), 3u);
        EXPECT_EQ(pipeline.shaders[0].entryPoint, "VSMain");
        EXPECT_EQ(pipeline.shaders[2].entryPoint, "PSMain");
        EXPECT_EQ(pipeline.shaders[2].format, nerith::RenderShaderFormat::SPIRV);
        // Byte sizes of the pixel modules serve as evidence that the two slots used different
        // modules.
        pixelSizes.push_back(pipeline.shaders[2].size);
    }
    // Slots 9 and 3 are different modules.
    EXPECT_NE(pixelSizes[0], pixelSizes[1]);
}

} // namespace shader_cache_test
