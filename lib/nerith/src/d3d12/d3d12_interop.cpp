/*
 * Exposes the raw Direct3D 12 objects behind the generic render interfaces to outside code. Each
 * function downcasts with dynamic_cast and reports a mismatch by returning false, null or
 * DXGI_FORMAT_UNKNOWN, leaving its output arguments unchanged.
 */
#include "nerith/d3d12_interop.h"

#include "d3d12_device.h"
#include "d3d12_swap_chain.h"

namespace nerith {

bool d3d12DeviceHandles(const RenderDevice* device, D3D12DeviceHandles& handles) {
    const auto* d3d12Device = dynamic_cast<const D3D12Device*>(device);
    // A device without a view heap allocator is refused, so viewHeap is never read from a null
    // allocator.
    if (d3d12Device == nullptr || d3d12Device->viewHeapAllocator == nullptr) {
        return false;
    }
    handles.device = d3d12Device->d3d;
    handles.viewHeap = d3d12Device->viewHeapAllocator->heap();
    return true;
}

bool d3d12DescriptorHandles(const RenderDescriptorSet* set, uint32_t descriptorIndex,
                            D3D12_CPU_DESCRIPTOR_HANDLE& cpuHandle, D3D12_GPU_DESCRIPTOR_HANDLE& gpuHandle) {
    const auto* d3d12Set = dynamic_cast<const D3D12DescriptorSet*>(set);
    // A set whose range could not be allocated has no place in the heap; samplers live in the
    // sampler heap.
    if (d3d12Set == nullptr || d3d12Set->viewOffset == d3d12::InvalidOffset || d3d12Set->layout.slotTypes.empty() ||
        d3d12Set->layout.usesSamplerHeap(descriptorIndex)) {
        return false;
    }
    // The empty-layout test above runs before usesSamplerHeap and placeOf, because both index the
    // layout's vectors. placeOf folds large indices into the last slot, so an index past the set's
    // range yields a place at or past viewCount, which is refused here.
    const uint32_t placeInSet = d3d12Set->layout.placeOf(descriptorIndex);
    if (placeInSet >= d3d12Set->viewCount) {
        return false;
    }
    // Example: viewOffset 40 and place 3 give heap entry 43 for both handles.
    const uint32_t place = d3d12Set->viewOffset + placeInSet;
    cpuHandle = d3d12Set->viewHeap.getCPUHandleAt(place);
    gpuHandle = d3d12Set->viewHeap.getGPUHandleAt(place);
    return true;
}

ID3D12GraphicsCommandList* d3d12GraphicsCommandList(RenderCommandList* commandList) {
    auto* d3d12List = dynamic_cast<D3D12CommandList*>(commandList);
    if (d3d12List == nullptr) {
        return nullptr;
    }
    // The list's setDescriptorHeaps is called on every request, before the raw list is returned.
    d3d12List->setDescriptorHeaps();
    return d3d12List->commandList;
}

#ifdef _WIN32
DXGI_FORMAT d3d12SwapChainFormat(const RenderSwapChain* swapChain) {
    const auto* d3d12SwapChain = dynamic_cast<const D3D12SwapChain*>(swapChain);
    return d3d12SwapChain != nullptr ? d3d12SwapChain->format : DXGI_FORMAT_UNKNOWN;
}
#endif

} // namespace nerith
