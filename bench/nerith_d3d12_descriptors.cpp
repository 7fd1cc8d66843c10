// Descriptor range allocation of the Direct3D 12 back end (every descriptor set takes and returns
// ranges) and the per-barrier state choice of its command lists.

#include "d3d12/d3d12_logic.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace nerith;

// A heap with many sets alive: free one set at random and make a new one of another size.
void BM_D3D12DescriptorHeapChurn(benchmark::State& state) {
    d3d12::DescriptorBlockAllocator heap(65536);
    std::mt19937 rng(7);
    std::vector<std::pair<uint32_t, uint32_t>> live;
    for (int i = 0; i < static_cast<int>(state.range(0)); i++) {
        uint32_t count = 1 + rng() % 32;
        live.emplace_back(heap.allocate(count), count);
    }
    for (auto _ : state) {
        size_t pick = rng() % live.size();
        heap.free(live[pick].first, live[pick].second);
        uint32_t count = 1 + rng() % 32;
        uint32_t offset = heap.allocate(count);
        benchmark::DoNotOptimize(offset);
        live[pick] = {offset, count};
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_D3D12DescriptorHeapChurn)->Arg(64)->Arg(1024);

void BM_D3D12BarrierStates(benchmark::State& state) {
    const RenderBufferFlags flags[] = {RenderBufferFlag::VERTEX, RenderBufferFlag::INDEX,
                                       RenderBufferFlag::UNORDERED_ACCESS, RenderBufferFlag::CONSTANT};
    const RenderTextureLayout layouts[] = {RenderTextureLayout::SHADER_READ, RenderTextureLayout::COLOR_WRITE,
                                           RenderTextureLayout::COPY_DEST, RenderTextureLayout::GENERAL};
    uint32_t tracked = 0;
    uint32_t i = 0;
    for (auto _ : state) {
        uint32_t next = d3d12::bufferBarrierState(RenderBarrierStage::GRAPHICS, RenderBufferAccess::READ, flags[i & 3]);
        next ^= d3d12::textureBarrierState(RenderBarrierStage::COMPUTE, layouts[i & 3],
                                           RenderTextureFlag::UNORDERED_ACCESS);
        benchmark::DoNotOptimize(d3d12::barrierAction(false, tracked, next, true));
        tracked = next;
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_D3D12BarrierStates);

} // namespace
