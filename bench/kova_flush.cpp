// The flush of a recorded workload on the null device with the synchronous test texture
// cache: 300 two-cycle texture rectangles of two tiles each (600 call tiles) over one loaded
// texture, each with other modes of its own. Only the flush is timed; the recording of the
// next workload is not. The time includes the hand-offs to the two buffer-upload threads.
// Reports the allocations per flush once every slot of the ring has been filled.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "allocation_count.h"
#include "kova/render_worker.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"
#include "kova/state.h"
#include "kova/testing/fake_texture_cache.h"
#include "nerith_null/null_device.h"

namespace {

constexpr uint32_t CallCount = 300;
constexpr uint32_t TextureAddress = 0x30000;

void noInterrupts() {}

Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
    return Kova::dxc::Fail;
}

void recordWorkload(Kova::State& state) {
    Kova::RDP& rdp = *state.rdp;
    rdp.setColorImage(0, 2, 320, 0x100000);
    rdp.setDepthImage(0x200000);
    rdp.setTextureImage(0, 2, 32, TextureAddress);
    rdp.setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.loadBlock(7, 0, 0, 1023, 256);
    // Cycle 1 reads texel 0 (a) and texel 1 (b): two tiles per call.
    rdp.setCombine((uint64_t(0x20000000u) << 32) | 0x00100000u);
    for (uint8_t tile = 0; tile < 2; tile++) {
        rdp.setTile(tile, 0, 2, 8, 0, 0, 1, 2, 5, 5, 0, 0);
        rdp.setTileSize(tile, 0, 0, 31 << 2, 31 << 2);
    }
    for (uint32_t call = 0; call < CallCount; call++) {
        rdp.setOtherMode(0x00100000u, 0x0C184240u + (call << 3));
        rdp.texRect(int32_t(call % 20) << 4, 0, (int32_t(call % 20) << 4) + 64, 64, 0, 0, 0, 1024, 1024, false);
    }
}

void BM_FlushRecordedWorkload(benchmark::State& bench) {
    std::vector<uint8_t> memory(0x400000);
    for (uint32_t i = 0; i < 4096; i++) {
        memory[TextureAddress + i] = uint8_t(i * 13 + 5);
    }
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library(false, false);
    Kova::RenderWorker worker(&device, "Framebuffer Graphics", nerith::RenderCommandListType::DIRECT);
    std::vector<std::unique_ptr<Kova::BufferUploader>> uploaders;
    for (uint32_t i = 0; i < 3; i++) {
        uploaders.push_back(std::make_unique<Kova::BufferUploader>(&device));
    }
    Kova::ShaderCache shaderCache(0, 1, {}, noCompiler);
    const bool renderToRAM = bench.range(0) != 0;
    nerith_null::NullInterface renderInterface;
    if (renderToRAM) {
        // The passes draw with the ubershader pipelines.
        library.setup(&renderInterface, &device);
        shaderCache.setup(&device, nerith::RenderShaderFormat::SPIRV, &library, nerith::RenderMultisampling());
        shaderCache.getUbershaderPipelines()->waitForPipelines();
    }
    kova_testing::FakeTextureCache textures(&device, &library);

    uint32_t interrupts = 0;
    Kova::State state(memory.data(), &interrupts, &noInterrupts);
    Kova::StateContext context;
    context.device = &device;
    context.framebufferWorker = &worker;
    context.shaderLibrary = &library;
    for (uint32_t i = 0; i < 3; i++) {
        context.uploaders[i] = uploaders[i].get();
    }
    context.shaderCache = &shaderCache;
    context.textureCache = &textures;
    state.setup(context);
    // Argument 1: the flush renders the framebuffers to RAM itself (GPU waits are immediate
    // on the null device).
    state.context.emulatorConfig->renderToRAM = renderToRAM;
    state.rdp->setScissor(0, 0, 0, 1280, 960);
    // Every slot of the ring twice, so that each workload's storage has grown.
    for (uint32_t i = 0; i < 2 * Kova::WorkloadQueue::Size; i++) {
        recordWorkload(state);
        state.fullSync();
    }

    uint64_t allocations = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        recordWorkload(state);
        const uint64_t before = bench::allocationCount();
        bench.ResumeTiming();
        state.fullSync();
        allocations += bench::allocationCount() - before;
    }
    bench.counters["allocations_per_flush"] = double(allocations) / double(bench.iterations());
    bench.counters["call_tiles"] =
        double(state.workloadQueue->workloads[state.workloadQueue->lastWorkloadIndex()].drawData.callTiles.size());
}
BENCHMARK(BM_FlushRecordedWorkload)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
