// The shader cache's per-draw calls: submitting a description that was already submitted, and
// looking up a compiled one. No device: the compile step is replaced by one that wraps an
// empty pipeline.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kova/shader_cache.h"

namespace {

class EmptyPipeline final : public nerith::RenderPipeline {
public:
    void setName(const std::string&) const override {}
    nerith::RenderPipelineProgram getProgram(const std::string&) const override { return {}; }
};

Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) { return Kova::dxc::Fail; }

// 300 distinct descriptions, as many as the draws of a busy frame, all compiled.
struct Filled {
    std::unique_ptr<Kova::ShaderCache> cache;
    std::vector<Kova::ShaderDescription> descriptions;

    Filled() {
        Kova::ShaderCacheHooks hooks;
        hooks.build = [](const Kova::ShaderDescription& d) {
            return std::make_unique<Kova::SpecializedShader>(d, std::make_unique<EmptyPipeline>());
        };
        cache = std::make_unique<Kova::ShaderCache>(1, 1, hooks, noCompiler);
        for (uint32_t i = 0; i < 300; i++) {
            descriptions.push_back({0x00FFFFFFu ^ i, 0xFFFFFFFFu - i * 7, 0x0C184240u + i, 0x00002C00u, i & 8});
            cache->submit(descriptions.back());
        }
        while (cache->specializedShaderCount() < descriptions.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        cache->cancelAndWaitForIdle();
    }
};

Filled& filled() {
    static Filled f;
    return f;
}

void BM_SubmitAlreadySubmitted(benchmark::State& state) {
    Filled& f = filled();
    size_t i = 0;
    for (auto _ : state) {
        f.cache->submit(f.descriptions[i]);
        i = i + 1 == f.descriptions.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_SubmitAlreadySubmitted);

void BM_GetPipelineCompiled(benchmark::State& state) {
    Filled& f = filled();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.cache->getPipeline(f.descriptions[i]));
        i = i + 1 == f.descriptions.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_GetPipelineCompiled);

} // namespace

