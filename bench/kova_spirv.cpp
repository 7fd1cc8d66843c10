// The SPIR-V specialiser on the single-sample pixel module of the raster shader (with the flat
// colour): parsing it, and specialising it for one description with optimisation, with the
// allocations per call once the thread's lists and the output buffer have grown.
#include <benchmark/benchmark.h>

#include <vector>

#include "allocation_count.h"
#include "kova/descriptor_sets.h"
#include "kova/raster_pipelines.h"
#include "spirv_specializer.h"

namespace {

const Kova::RasterShaderCode& pixelModule() {
    static const Kova::RasterShaderCode code =
        Kova::specializableRasterModule(8, Kova::TextureDescriptorSet::BoundedTextures);
    return code;
}

void BM_SpirvParse(benchmark::State& state) {
    const Kova::RasterShaderCode& code = pixelModule();
    SpirvSpecializer specializer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(specializer.parse(static_cast<const uint32_t*>(code.code), code.size));
    }
    state.counters["instructions"] = double(specializer.instructions.size());
}
BENCHMARK(BM_SpirvParse)->Unit(benchmark::kMillisecond);

void BM_SpirvSpecialize(benchmark::State& state) {
    const Kova::RasterShaderCode& code = pixelModule();
    SpirvSpecializer specializer;
    if (!specializer.parse(static_cast<const uint32_t*>(code.code), code.size)) {
        state.SkipWithError("the module does not parse");
        return;
    }
    // One cycle, TEXEL0 x SHADE, alpha blend over memory with depth.
    const std::vector<SpirvSpecializer::SpecConstant> constants = {
        {0, {0x00504030u}}, {1, {0}}, {2, {0x00121824u}}, {3, {0xFF33FFFFu}}, {4, {1u << 17}}};
    std::vector<uint8_t> output;
    specializer.specialize(constants.data(), uint32_t(constants.size()), output, true);
    const uint64_t allocationsBefore = bench::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(specializer.specialize(constants.data(), uint32_t(constants.size()), output, true));
    }
    state.counters["allocations_per_call"] =
        double(bench::allocationCount() - allocationsBefore) / double(state.iterations());
    state.counters["output_bytes"] = double(output.size());
}
BENCHMARK(BM_SpirvSpecialize)->Unit(benchmark::kMillisecond);

} // namespace
