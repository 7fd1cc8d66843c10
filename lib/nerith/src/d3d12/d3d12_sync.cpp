/*
 * Implements the D3D12 fences, semaphores and timestamp query pools, and the submit routine that
 * orders GPU waits, execution and signals on one queue. A fence counts up from 1 and arms an
 * auto-reset event at each submission, so waitForFence can block the CPU. A semaphore is GPU-only:
 * its value rises by one per signal and is waited on at its latest value. A failed creation leaves
 * the object with a null fence, which submit skips instead of rejecting. A query pool copies raw
 * ticks out of a readback buffer and converts them to nanoseconds in queryResults.
 */
#include "d3d12_sync.h"

#include <algorithm>
#include <cstring>

namespace nerith {

D3D12CommandFence::D3D12CommandFence(ID3D12Device* device) {
    // The fence starts at 0 and fenceValue at 1, so the first submit signals 1, a value the GPU
    // has not yet reached when the event is armed.
    HRESULT result = device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, reinterpret_cast<void**>(&fence));
    if (FAILED(result)) {
        d3d12::reportFailure("CreateFence failed with error code 0x%lX.\n", result);
        fence = nullptr;
        return;
    }
    // The event is created only after the fence succeeds; waitForFence skips a null event, so a
    // fence whose creation failed never blocks.
    event = d3d12::createAutoResetEvent();
    fenceValue = 1;
}

D3D12CommandFence::~D3D12CommandFence() {
    if (fence != nullptr) {
        fence->Release();
    }
    if (event != nullptr) {
        d3d12::closeEvent(event);
    }
}

D3D12CommandSemaphore::D3D12CommandSemaphore(ID3D12Device* device) {
    // The fence starts at 1 and semaphoreValue matches it, so a GPU wait on a semaphore that was
    // never signalled is already satisfied.
    HRESULT result = device->CreateFence(1, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, reinterpret_cast<void**>(&fence));
    if (FAILED(result)) {
        d3d12::reportFailure("CreateFence failed with error code 0x%lX.\n", result);
        fence = nullptr;
        return;
    }
    semaphoreValue = 1;
}

D3D12CommandSemaphore::~D3D12CommandSemaphore() {
    if (fence != nullptr) {
        fence->Release();
    }
}

namespace d3d12 {

void submit(ID3D12CommandQueue* queue, ID3D12CommandList* const* lists, uint32_t listCount,
            RenderCommandSemaphore** waitSemaphores, uint32_t waitCount, RenderCommandSemaphore** signalSemaphores,
            uint32_t signalCount, RenderCommandFence* signalFence) {
    for (uint32_t i = 0; i < waitCount; i++) {
        auto* semaphore = static_cast<D3D12CommandSemaphore*>(waitSemaphores[i]);
        if (semaphore->fence == nullptr) {
            continue; // its creation failed and was reported
        }
        // Waits for the value last raised by a submit that signalled this semaphore.
        queue->Wait(semaphore->fence, semaphore->semaphoreValue);
    }
    if (listCount > 0) {
        queue->ExecuteCommandLists(listCount, lists);
    }
    for (uint32_t i = 0; i < signalCount; i++) {
        auto* semaphore = static_cast<D3D12CommandSemaphore*>(signalSemaphores[i]);
        if (semaphore->fence == nullptr) {
            continue;
        }
        // Raised before signalling: from 1 the first signal sets 2, and a later wait then waits
        // for 2.
        semaphore->semaphoreValue++;
        queue->Signal(semaphore->fence, semaphore->semaphoreValue);
    }
    auto* fence = static_cast<D3D12CommandFence*>(signalFence);
    if (fence != nullptr && fence->fence != nullptr) {
        queue->Signal(fence->fence, fence->fenceValue);
        // The event is armed for the value just signalled, and then fenceValue moves on to the
        // next one, for example signal 1, arm for 1, next 2.
        fence->fence->SetEventOnCompletion(fence->fenceValue, fence->event);
        fence->fenceValue++;
    }
}

void waitForFence(RenderCommandFence* fence) {
    // The cast result is not null-checked, so fence must be non-null here, unlike submit, which
    // accepts a null signalFence.
    HANDLE event = static_cast<D3D12CommandFence*>(fence)->event;
    if (event != nullptr) {
        waitEvent(event);
    }
}

} // namespace d3d12

D3D12QueryPool::D3D12QueryPool(ID3D12Device* device, D3D12MemoryAllocator& allocator, uint64_t timestampFrequency,
                               uint32_t count)
    : timestampFrequency(timestampFrequency), count(count) {
    D3D12_QUERY_HEAP_DESC desc = {};
    desc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
    desc.Count = count;
    HRESULT result = device->CreateQueryHeap(&desc, IID_ID3D12QueryHeap, reinterpret_cast<void**>(&queryHeap));
    if (FAILED(result)) {
        d3d12::reportFailure("CreateQueryHeap failed with error code 0x%lX.\n", result);
        queryHeap = nullptr;
        // count drops to 0 and readbackBuffer stays null, so getCount reports nothing and
        // queryResults returns at once.
        this->count = 0;
        return;
    }
    RenderBufferDesc bufferDesc;
    // Each timestamp takes 8 bytes, so 4 queries need a 32-byte buffer.
    bufferDesc.size = uint64_t(count) * 8;
    bufferDesc.heapType = RenderHeapType::READBACK;
    readbackBuffer = std::make_unique<D3D12Buffer>(allocator, nullptr, bufferDesc);
    results.assign(count, 0);
}

D3D12QueryPool::~D3D12QueryPool() {
    readbackBuffer.reset();
    if (queryHeap != nullptr) {
        queryHeap->Release();
    }
}

void D3D12QueryPool::queryResults() {
    if (readbackBuffer == nullptr) {
        return;
    }
    void* data = readbackBuffer->map(0, nullptr);
    if (data == nullptr) {
        // Keeping stale values would look like a measurement; report and leave zeros instead.
        std::fprintf(stderr, "Unable to map the timestamp readback buffer.\n");
        std::fill(results.begin(), results.end(), 0);
        return;
    }
    // Copies count values (results was sized to count), then converts them in place after the
    // unmap.
    std::memcpy(results.data(), data, results.size() * sizeof(uint64_t));
    readbackBuffer->unmap(0, nullptr);
    for (uint64_t& value : results) {
        value = d3d12::timestampToNanoseconds(value, timestampFrequency);
    }
}

} // namespace nerith
