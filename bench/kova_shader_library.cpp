// Building the shader library on the machine's Vulkan driver: the sampler sets and every
// fixed pipeline (setup), then the multisampling pipelines at 4 samples.
#include <benchmark/benchmark.h>

#include "kova/shader_library.h"

namespace {

void BM_ShaderLibrarySetup(benchmark::State& state) {
    auto renderInterface = nerith::CreateVulkanInterface();
    auto device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    nerith::RenderMultisampling multisampling;
    multisampling.sampleCount = 4;
    for (auto _ : state) {
        Kova::ShaderLibrary library(false, false);
        library.setup(renderInterface.get(), device.get());
        library.setupMultisampling(renderInterface.get(), device.get(), multisampling);
        benchmark::DoNotOptimize(library.textureResolve.pipeline.get());
    }
}
BENCHMARK(BM_ShaderLibrarySetup)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
