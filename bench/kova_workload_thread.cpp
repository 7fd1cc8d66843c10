// The workload thread's CPU time for one workload of 300 calls in 3 framebuffer pairs on the
// null device: frame settings, the displayed-framebuffer search and one output frame (pair
// preparation, targets, the framebuffer renderer's preparation and recording, the
// execution, whose GPU wait is nothing on the null device). The "Renderer (CPU)" timer's
// average is reported beside the measured time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kova/framebuffer_renderer.h"
#include "kova/queue_shared_state.h"
#include "kova/rdp.h"
#include "kova/render_target.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"
#include "kova/testing/fake_texture_cache.h"
#include "kova/workload.h"
#include "kova_bench_workload.h"
#include "nerith_null/null_device.h"

namespace {

constexpr uint32_t PairCount = 3;
constexpr uint32_t CallsPerPair = 100;

void fillWorkload(Kova::Workload& workload) {
    workload.begin(0);
    workload.outputWidth = 320;
    workload.outputHeight = 240;
    workload.frameRate = 30;
    uint32_t tiles = 0;
    for (uint32_t p = 0; p < PairCount; p++) {
        workload.addFramebufferPair(0x100000 + p * 0x40000, 0, 2, 320, 0x300000);
        Kova::FramebufferPair& pair = workload.currentFramebufferPair();
        pair.drawColorRect = {0, 0, 320 << 2, 240 << 2};
        kova_bench::addDrawCalls(pair, CallsPerPair, tiles);
        workload.drawCallCount += CallsPerPair;
    }
    kova_bench::fillCallTiles(workload, tiles);
}

void BM_ProcessWorkload(benchmark::State& bench) {
    kova_bench::NullRenderServices services;
    nerith_null::NullDevice& device = services.device;
    Kova::ShaderLibrary& library = services.library;
    Kova::ShaderCache& shaderCache = services.shaderCache;
    Kova::RenderWorker& worker = services.worker;
    kova_testing::FakeTextureCache& textures = services.textures;
    std::unique_ptr<Kova::BufferUploader> uploaders[3];
    Kova::QueueSharedState shared;
    shared.userConfig.resolution = Kova::UserConfiguration::Resolution::Manual;
    shared.userConfig.resolutionMultiplier = 2.0;
    Kova::WorkloadQueueSetup setup;
    setup.device = &device;
    setup.worker = &worker;
    for (uint32_t i = 0; i < 3; i++) {
        uploaders[i] = std::make_unique<Kova::BufferUploader>(&device);
        setup.uploaders[i] = uploaders[i].get();
    }
    setup.sharedQueueState = &shared;
    setup.shaderCache = &shaderCache;
    setup.textureCache = &textures;
    setup.shaderLibrary = &library;
    Kova::WorkloadQueue queue;
    queue.createComponents(setup);
    fillWorkload(queue.workloads[0]);

    const auto processOnce = [&] {
        Kova::Workload& workload = queue.workloads[0];
        queue.updateFrameSettings(workload);
        Kova::RenderTargetKey key;
        int32_t pair = -1;
        queue.findDisplayedFramebuffer(workload, key, pair);
        queue.processWorkload(0, {0.0f, 1.0f}, 1.0 / 30.0, key, pair, nullptr, 0);
        // The null queue keeps a trace of every executed list: only the last is kept.
        auto& executed = static_cast<nerith_null::NullCommandQueue&>(*worker.commandQueue).executed;
        executed.clear();
    };
    for (int i = 0; i < 2; i++) {
        processOnce();
    }
    for (auto _ : bench) {
        processOnce();
    }
    bench.counters["renderer_cpu_ms"] = queue.rendererCPUTimer.snapshot().average();
}
BENCHMARK(BM_ProcessWorkload)->Unit(benchmark::kMicrosecond);

} // namespace
