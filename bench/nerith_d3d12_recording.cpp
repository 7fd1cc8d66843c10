// Recording of the Direct3D 12 back end's command lists on the device (vkd3d over the Vulkan
// driver on Linux): the per-call cost of the operations a frame repeats, with no submission.

#include "d3d12/d3d12_device.h"

#include <benchmark/benchmark.h>

namespace {

using namespace nerith;

struct Fixture {
    std::unique_ptr<RenderInterface> renderInterface = CreateD3D12Interface();
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;

    Fixture() {
        if (renderInterface != nullptr) {
            device = renderInterface->createDevice();
        }
        if (device != nullptr) {
            queue = device->createCommandQueue(RenderCommandListType::DIRECT);
            list = queue->createCommandList();
        }
    }
};

// A barrier pair per buffer (to unordered access and back to a read state) for state.range(0)
// buffers: state selection, the batch in the per-thread scratch array and one Direct3D call.
void BM_D3D12BarrierBatch(benchmark::State& state) {
    Fixture f;
    if (f.list == nullptr) {
        state.SkipWithError("no Direct3D 12 device");
        return;
    }
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    std::vector<RenderBufferBarrier> toWrite, toRead;
    for (int i = 0; i < state.range(0); i++) {
        buffers.push_back(f.device->createBuffer(
            {4096, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::VERTEX, false}));
        toWrite.push_back({buffers.back().get(), RenderBufferAccess::WRITE});
        toRead.push_back({buffers.back().get(), RenderBufferAccess::READ});
    }
    f.list->begin();
    uint32_t count = static_cast<uint32_t>(state.range(0));
    int recorded = 0;
    for (auto _ : state) {
        f.list->barriers(RenderBarrierStage::COMPUTE, toWrite.data(), count, nullptr, 0);
        f.list->barriers(RenderBarrierStage::GRAPHICS, toRead.data(), count, nullptr, 0);
        if (++recorded == 4096) { // keep the list's memory bounded
            state.PauseTiming();
            f.list->end();
            f.list->begin();
            recorded = 0;
            state.ResumeTiming();
        }
    }
    f.list->end();
    state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BM_D3D12BarrierBatch)->Arg(1)->Arg(16);

// Binding two descriptor sets and a viewport and scissor, as each draw of a frame does.
void BM_D3D12DescriptorSetBinding(benchmark::State& state) {
    Fixture f;
    if (f.list == nullptr) {
        state.SkipWithError("no Direct3D 12 device");
        return;
    }
    RenderDescriptorRange range;
    range.type = RenderDescriptorRangeType::CONSTANT_BUFFER;
    range.count = 2;
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    auto first = f.device->createDescriptorSet(setDesc);
    auto second = f.device->createDescriptorSet(setDesc);
    RenderDescriptorSetDesc setDescs[] = {setDesc, setDesc};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = setDescs;
    layoutDesc.descriptorSetDescsCount = 2;
    auto layout = f.device->createPipelineLayout(layoutDesc);
    RenderViewport viewport = {0, 0, 320, 240, 0, 1};
    RenderRect scissor = {0, 0, 320, 240};
    f.list->begin();
    f.list->setGraphicsPipelineLayout(layout.get());
    int recorded = 0;
    for (auto _ : state) {
        f.list->setGraphicsDescriptorSet(first.get(), 0);
        f.list->setGraphicsDescriptorSet(second.get(), 1);
        f.list->setViewports(&viewport, 1);
        f.list->setScissors(&scissor, 1);
        if (++recorded == 4096) {
            state.PauseTiming();
            f.list->end();
            f.list->begin();
            f.list->setGraphicsPipelineLayout(layout.get());
            recorded = 0;
            state.ResumeTiming();
        }
    }
    f.list->end();
}
BENCHMARK(BM_D3D12DescriptorSetBinding);

} // namespace
