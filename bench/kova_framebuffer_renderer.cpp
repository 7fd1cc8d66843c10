// CPU recording of a workload by the framebuffer renderer on the null device: 300 calls in
// 3 framebuffer pairs (perspective draws with depth, some decal, texture rectangles and
// fills), each pair prepared (addFramebufferPair), the call tiles resolved against the
// synchronous test cache and every pair recorded. The commands go to a list that keeps
// nothing (the null device's own list writes a text trace of each), so the time and the
// allocations reported are the renderer's alone; from the second workload on it allocates
// nothing, and the benchmark reports an error if it does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "allocation_count.h"
#include "kova/framebuffer_renderer.h"
#include "kova/raster_pipelines.h"
#include "kova/rdp.h"
#include "kova/render_target.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"
#include "kova/testing/fake_texture_cache.h"
#include "kova_bench_workload.h"
#include "nerith_null/null_device.h"

namespace {

// 3 pairs × 100 calls = 300 calls.
constexpr uint32_t PairCount = 3;
constexpr uint32_t CallsPerPair = 100;

// A command list that records nothing.
class SilentCommandList final : public nerith::RenderCommandList {
public:
    // Every override ignores its arguments, so commands cost nothing beyond the renderer's own
    // work in building them.
    void begin() override {}
    void end() override {}
    void barriers(nerith::RenderBarrierStages, const nerith::RenderBufferBarrier*, uint32_t,
                  const nerith::RenderTextureBarrier*, uint32_t) override {}
    void dispatch(uint32_t, uint32_t, uint32_t) override {}
    void traceRays(uint32_t, uint32_t, uint32_t, nerith::RenderBufferReference,
                   const nerith::RenderShaderBindingGroupsInfo&) override {}
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override {}
    void setPipeline(const nerith::RenderPipeline*) override {}
    void setComputePipelineLayout(const nerith::RenderPipelineLayout*) override {}
    void setComputePushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setComputeDescriptorSet(nerith::RenderDescriptorSet*, uint32_t) override {}
    void setGraphicsPipelineLayout(const nerith::RenderPipelineLayout*) override {}
    void setGraphicsPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setGraphicsDescriptorSet(nerith::RenderDescriptorSet*, uint32_t) override {}
    void setGraphicsRootDescriptor(nerith::RenderBufferReference, uint32_t) override {}
    void setRaytracingPipelineLayout(const nerith::RenderPipelineLayout*) override {}
    void setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setRaytracingDescriptorSet(nerith::RenderDescriptorSet*, uint32_t) override {}
    void setIndexBuffer(const nerith::RenderIndexBufferView*) override {}
    void setVertexBuffers(uint32_t, const nerith::RenderVertexBufferView*, uint32_t,
                          const nerith::RenderInputSlot*) override {}
    void setViewports(const nerith::RenderViewport*, uint32_t) override {}
    void setScissors(const nerith::RenderRect*, uint32_t) override {}
    void setFramebuffer(const nerith::RenderFramebuffer*) override {}
    void setDepthBias(float, float, float) override {}
    void clearColor(uint32_t, nerith::RenderColor, const nerith::RenderRect*, uint32_t) override {}
    void clearDepth(bool, bool, float, uint32_t, const nerith::RenderRect*, uint32_t) override {}
    void copyBufferRegion(nerith::RenderBufferReference, nerith::RenderBufferReference, uint64_t) override {}
    void copyTextureRegion(const nerith::RenderTextureCopyLocation&, const nerith::RenderTextureCopyLocation&, uint32_t,
                           uint32_t, uint32_t, const nerith::RenderBox*) override {}
    void copyBuffer(const nerith::RenderBuffer*, const nerith::RenderBuffer*) override {}
    void copyTexture(const nerith::RenderTexture*, const nerith::RenderTexture*) override {}
    void resolveTexture(const nerith::RenderTexture*, const nerith::RenderTexture*) override {}
    void resolveTextureRegion(const nerith::RenderTexture*, uint32_t, uint32_t, const nerith::RenderTexture*,
                              const nerith::RenderRect*, nerith::RenderResolveMode) override {}
    void buildBottomLevelAS(const nerith::RenderAccelerationStructure*, nerith::RenderBufferReference,
                            const nerith::RenderBottomLevelASBuildInfo&) override {}
    void buildTopLevelAS(const nerith::RenderAccelerationStructure*, nerith::RenderBufferReference,
                         nerith::RenderBufferReference, const nerith::RenderTopLevelASBuildInfo&) override {}
    void discardTexture(const nerith::RenderTexture*) override {}
    void resetQueryPool(const nerith::RenderQueryPool*, uint32_t, uint32_t) override {}
    void writeTimestamp(const nerith::RenderQueryPool*, uint32_t) override {}
};

// Tile numbers keep counting across the pairs in tiles, so fillCallTiles is called once, after all
// pairs, with the total.
void fillWorkload(Kova::Workload& workload) {
    workload.begin(0);
    uint32_t tiles = 0;
    for (uint32_t p = 0; p < PairCount; p++) {
        workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        Kova::FramebufferPair& pair = workload.currentFramebufferPair();
        // The rectangle's coordinates are shifted left by two: a 320 × 240 area becomes 1280 ×
        // 960.
        pair.drawColorRect = {0, 0, 320 << 2, 240 << 2};
        kova_bench::addDrawCalls(pair, CallsPerPair, tiles);
    }
    kova_bench::fillCallTiles(workload, tiles);
}

void BM_RecordWorkloadPairs(benchmark::State& bench) {
    kova_bench::NullRenderServices services;
    nerith_null::NullDevice& device = services.device;
    Kova::ShaderLibrary& library = services.library;
    Kova::ShaderCache& shaderCache = services.shaderCache;
    Kova::RenderWorker& worker = services.worker;
    kova_testing::FakeTextureCache& textures = services.textures;
    // The targets are 640 × 480, twice the native 320 × 240. This agrees with resolutionScale and
    // targetWidth below.
    Kova::RenderTarget color(0x100000, Kova::RenderTarget::UsageColor, nerith::RenderMultisampling(), false);
    Kova::RenderTarget depth(0x200000, Kova::RenderTarget::UsageDepth, nerith::RenderMultisampling(), false);
    color.resize(&worker, 640, 480);
    depth.resize(&worker, 640, 480);
    Kova::RenderFramebufferCache framebuffers(&device);
    Kova::RenderFramebufferKey key;
    // The key's addresses and width match the targets and the pairs that fillWorkload adds.
    key.colorKey = Kova::RenderTargetKey(0x100000, 320, 2, 1);
    key.depthKey = Kova::RenderTargetKey(0x200000, 320, 2, 2);
    // The entry is a reference into framebuffers and is reused by every pair and every iteration,
    // so the cache has to outlive recordOnce.
    Kova::RenderFramebufferCache::Entry& entry = framebuffers.get(key, &color, &depth);

    // The list is replaced before anything is recorded, so the null device's tracing list is never
    // used.
    worker.commandList = std::make_unique<SilentCommandList>();
    Kova::Workload workload;
    // Filled once; every iteration records this same workload again.
    fillWorkload(workload);
    Kova::FramebufferRenderer renderer(&device, &library);
    const auto recordOnce = [&] {
        // The null buffers list every range written (the pairs' constants): emptied, keeping
        // their storage, so that the list's growth is not counted as the renderer's.
        for (Kova::FramebufferRendererPair& pair : renderer.pairs) {
            // A reference dynamic_cast throws std::bad_cast if the buffer is not a null buffer.
            dynamic_cast<nerith_null::NullBuffer&>(*pair.paramsBuffer).writtenRanges.clear();
        }
        // The reset comes before the pairs are added again on each pass.
        renderer.resetFramebuffers(&worker, false, 1.0f, nerith::RenderMultisampling());
        for (uint32_t p = 0; p < PairCount; p++) {
            Kova::FramebufferRenderer::PairParams params;
            params.worker = &worker;
            params.entry = &entry;
            params.workload = &workload;
            params.pairIndex = p;
            params.nativeWidth = 320;
            // 640 = native 320 × the scale of 2.
            params.targetWidth = 640;
            params.targetHeight = 480;
            params.shaderCache = &shaderCache;
            params.resolutionScale = {2.0f, 2.0f};
            renderer.addFramebufferPair(params);
        }
        // The tiles are resolved after every pair has been added and before any pair is recorded.
        renderer.resolveTileTextures(workload.drawData.callTiles.data(), uint32_t(workload.drawData.callTiles.size()),
                                     workload.drawData.gpuTiles, nullptr, &textures, 0);
        worker.commandList->begin();
        for (uint32_t p = 0; p < PairCount; p++) {
            renderer.recordFramebufferPair(&worker, p);
        }
        worker.commandList->end();
    };
    // Two untimed passes, so the renderer's storage reaches its steady size before anything is
    // counted.
    for (int i = 0; i < 2; i++) {
        recordOnce();
    }
    uint64_t allocations = 0;
    for (auto _ : bench) {
        // Only the allocations around recordOnce are counted, so the benchmark loop's own work is
        // left out.
        const uint64_t before = bench::allocationCount();
        recordOnce();
        allocations += bench::allocationCount() - before;
    }
    bench.counters["allocations_per_workload"] = double(allocations) / double(bench.iterations());
    // Any allocation at all marks the run as failed, not just a high average.
    if (allocations != 0) {
        bench.SkipWithError("the renderer allocated while recording a workload it had recorded before");
    }
}
BENCHMARK(BM_RecordWorkloadPairs)->Unit(benchmark::kMicrosecond);

} // namespace
