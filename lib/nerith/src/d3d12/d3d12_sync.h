#pragma once

// Fences, semaphores, the submission protocol and timestamp query pools of the Direct3D 12
// back end.

#include "d3d12_api.h"
#include "d3d12_resources.h"

#include <nerith/rhi.h>

#include <memory>
#include <vector>

namespace nerith {

class D3D12CommandFence : public RenderCommandFence {
public:
    explicit D3D12CommandFence(ID3D12Device* device);
    ~D3D12CommandFence() override;
    ID3D12Fence* fence = nullptr;
    HANDLE event = nullptr;
    uint64_t fenceValue = 0; // the next value to signal
};

class D3D12CommandSemaphore : public RenderCommandSemaphore {
public:
    explicit D3D12CommandSemaphore(ID3D12Device* device);
    ~D3D12CommandSemaphore() override;
    ID3D12Fence* fence = nullptr;
    uint64_t semaphoreValue = 0;
};

namespace d3d12 {
// One submission: GPU waits on the semaphores' latest values, one ExecuteCommandLists call when
// there are lists, the signal semaphores advanced by one, then the fence signalled with its next
// value and its event armed for that value.
void submit(ID3D12CommandQueue* queue, ID3D12CommandList* const* lists, uint32_t listCount,
            RenderCommandSemaphore** waitSemaphores, uint32_t waitCount, RenderCommandSemaphore** signalSemaphores,
            uint32_t signalCount, RenderCommandFence* signalFence);
// Blocks until the event armed by the last submission naming the fence is set.
void waitForFence(RenderCommandFence* fence);
} // namespace d3d12

class D3D12QueryPool : public RenderQueryPool {
public:
    // timestampFrequency: ticks per second as the device read it (1 when it could not).
    D3D12QueryPool(ID3D12Device* device, D3D12MemoryAllocator& allocator, uint64_t timestampFrequency, uint32_t count);
    ~D3D12QueryPool() override;
    void queryResults() override;
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return count; }

    ID3D12QueryHeap* queryHeap = nullptr;
    std::unique_ptr<D3D12Buffer> readbackBuffer;
    std::vector<uint64_t> results;
    uint64_t timestampFrequency;
    uint32_t count;
};

} // namespace nerith
