// Choosing the raster pipeline of a draw (traits from the description, then the ubershader
// pipeline), and building the ubershader pipelines on the machine's Vulkan driver.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "kova/raster_pipelines.h"
#include "kova/shader_library.h"

namespace {

// Members are destroyed in reverse order, so the library goes before the device and the device
// before the interface that created it.
struct VulkanSet {
    std::unique_ptr<nerith::RenderInterface> renderInterface;
    std::unique_ptr<nerith::RenderDevice> device;
    std::unique_ptr<Kova::ShaderLibrary> library;

    // When no interface or device is created, device stays null and library is never built; each
    // benchmark checks device before using either.
    VulkanSet() {
        renderInterface = nerith::CreateVulkanInterface();
        device = renderInterface ? renderInterface->createDevice() : nullptr;
        if (device != nullptr) {
            library = std::make_unique<Kova::ShaderLibrary>(false, false);
            library->nearestSamplers.setup(device.get(), nerith::RenderFilter::NEAREST, false);
            library->linearSamplers.setup(device.get(), nerith::RenderFilter::LINEAR, true);
        }
    }
};

// A function-local static: built once on first use and shared by both benchmarks, so creating the
// device is never inside a timed loop.
VulkanSet& vulkan() {
    static VulkanSet set;
    return set;
}

void BM_PipelineChoicePerDraw(benchmark::State& state) {
    VulkanSet& v = vulkan();
    if (v.device == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    // Built and waited for outside the loop, so the loop times only choosing a pipeline, not
    // building them.
    Kova::UbershaderPipelines pipelines(v.device.get(), nerith::RenderShaderFormat::SPIRV, {}, v.library.get(), 6);
    pipelines.waitForPipelines();
    // A fixed seed gives the same 10,000 descriptions on every run, keeping results comparable.
    std::mt19937 random(5);
    std::vector<Kova::ShaderDescription> descriptions(10000);
    for (Kova::ShaderDescription& d : descriptions) {
        d = {uint32_t(random()), uint32_t(random()), uint32_t(random()), uint32_t(random()), uint32_t(random())};
    }
    for (auto _ : state) {
        for (const Kova::ShaderDescription& d : descriptions) {
            const Kova::RasterPipelineTraits t = Kova::deriveRasterPipelineTraits(d);
            benchmark::DoNotOptimize(pipelines.getPipeline(t.depthTest, t.depthWrite, t.coverageWrap, t.additiveBlend));
        }
    }
    // Counts each description as one item, so the reported rate is per draw rather than per pass
    // over all 10,000.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(descriptions.size()));
}
BENCHMARK(BM_PipelineChoicePerDraw);

// Construction and the wait for all sixteen pipelines, with six pipeline threads.
void BM_UbershaderPipelinesReady(benchmark::State& state) {
    VulkanSet& v = vulkan();
    if (v.device == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    for (auto _ : state) {
        Kova::UbershaderPipelines pipelines(v.device.get(), nerith::RenderShaderFormat::SPIRV, {}, v.library.get(), 6);
        pipelines.waitForPipelines();
        benchmark::DoNotOptimize(pipelines.getPipeline(false, false, false, false));
    }
}
// Real time, because the pipelines are built on other threads; one iteration times a single
// construction and wait.
BENCHMARK(BM_UbershaderPipelinesReady)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
