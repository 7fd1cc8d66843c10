/*
 * Declares the Direct3D 12 back end's memory, descriptor-heap and resource types. D3D12Pool turns
 * a render pool description into a D3D12MemoryPool, whose heap properties and flags
 * D3D12MemoryAllocator::createResource applies to each committed resource. D3D12Buffer and
 * D3D12Texture hold the resulting ID3D12Resource beside a D3D12MemoryAllocation, whose presence
 * marks a successful creation. Views keep raw pointers to their buffer or texture, and resources
 * keep one to their pool, so owners must outlive what they hand out. D3D12DescriptorHeapAllocator
 * wraps one descriptor heap and a block allocator over its index ranges.
 */
#pragma once

// Memory, descriptor heaps and resources of the Direct3D 12 back end.

#include "d3d12_api.h"
#include "d3d12_logic.h"

#include <nerith/rhi.h>

#include <memory>
#include <string>

namespace nerith {

std::wstring Utf8ToUtf16(const char* text, size_t length);
std::string Utf16ToUtf8(const wchar_t* text, size_t length);
void SetD3D12ObjectName(ID3D12Object* object, const std::string& name);

// Our own memory allocator: every resource lives in an implicit heap of its own
// (a committed resource), so multisampled textures are always on their own and nothing
// prefers small buffers there; pools carry the heap properties and flags their resources use.
class D3D12MemoryPool {
public:
    D3D12_HEAP_PROPERTIES heapProperties = {};
    D3D12_HEAP_FLAGS heapFlags = D3D12_HEAP_FLAG_NONE;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;
    bool linear = false;
};

struct D3D12AllocationDesc {
    bool committed = false;
    // 1 is D3D12_HEAP_TYPE_DEFAULT. It is read only when pool is null, since a pool's heap
    // properties replace it.
    uint32_t heapType = 1;
    D3D12_HEAP_FLAGS extraHeapFlags = D3D12_HEAP_FLAG_NONE;
    const D3D12MemoryPool* pool = nullptr;
};

// Holds the resource pointer, and its implicit destructor does not release it; the buffer or
// texture that owns it releases the resource.
class D3D12MemoryAllocation {
public:
    explicit D3D12MemoryAllocation(ID3D12Resource* resource) : resource(resource) {}
    ID3D12Resource* resource;
};

class D3D12MemoryAllocator {
public:
    explicit D3D12MemoryAllocator(ID3D12Device* device) : device_(device) {}
    // On success the allocation is set and *resource holds a reference of the caller's.
    HRESULT createResource(const D3D12AllocationDesc& allocation, const D3D12_RESOURCE_DESC& desc,
                           D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* clearValue,
                           std::unique_ptr<D3D12MemoryAllocation>& out, ID3D12Resource** resource);
    ID3D12Device* device() const { return device_; }

private:
    // This class never releases the device, so the device must outlive the allocator.
    ID3D12Device* device_;
};

// One Direct3D descriptor heap handed out in contiguous ranges.
class D3D12DescriptorHeapAllocator {
public:
    D3D12DescriptorHeapAllocator(ID3D12Device* device, uint32_t capacity, D3D12_DESCRIPTOR_HEAP_TYPE type);
    ~D3D12DescriptorHeapAllocator();
    // Copying is deleted because the destructor releases heap_, and two copies would release it
    // twice.
    D3D12DescriptorHeapAllocator(const D3D12DescriptorHeapAllocator&) = delete;
    D3D12DescriptorHeapAllocator& operator=(const D3D12DescriptorHeapAllocator&) = delete;

    // The offset and the count both index descriptors, not bytes; turn an offset into a handle
    // with getCPUHandleAt or getGPUHandleAt.
    uint32_t allocate(uint32_t count) { return blocks_.allocate(count); }
    void free(uint32_t offset, uint32_t count) { blocks_.free(offset, count); }
    uint32_t freeCount() const { return blocks_.freeCount(); }
    D3D12_CPU_DESCRIPTOR_HANDLE getCPUHandleAt(uint32_t index) const;
    D3D12_GPU_DESCRIPTOR_HANDLE getGPUHandleAt(uint32_t index) const;
    ID3D12DescriptorHeap* heap() const { return heap_; }
    uint32_t increment() const { return increment_; }

private:
    ID3D12DescriptorHeap* heap_ = nullptr;
    // Read from the device for the heap type in the constructor; zero until then.
    uint32_t increment_ = 0;
    D3D12_CPU_DESCRIPTOR_HANDLE cpuStart_ = {};
    // Stays zero for heaps that are not shader-visible.
    D3D12_GPU_DESCRIPTOR_HANDLE gpuStart_ = {};
    d3d12::DescriptorBlockAllocator blocks_;
};

class D3D12Pool;

class D3D12Buffer : public RenderBuffer {
public:
    D3D12Buffer(D3D12MemoryAllocator& allocator, D3D12Pool* pool, const RenderBufferDesc& desc);
    ~D3D12Buffer() override;
    void* map(uint32_t subresource = 0, const RenderRange* readRange = nullptr) override;
    void unmap(uint32_t subresource = 0, const RenderRange* writtenRange = nullptr) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;

    ID3D12Resource* resource = nullptr;
    // Holds a D3D12_RESOURCE_STATES value as a plain integer.
    uint32_t currentState = 0;
    std::unique_ptr<D3D12MemoryAllocation> allocation;
    D3D12Pool* pool = nullptr;
    RenderBufferDesc desc;
};

class D3D12BufferFormattedView : public RenderBufferFormattedView {
public:
    D3D12BufferFormattedView(D3D12Buffer* buffer, RenderFormat format) : format(format), buffer(buffer) {}
    RenderFormat format;
    D3D12Buffer* buffer;
};

class D3D12Texture : public RenderTexture {
public:
    D3D12Texture() = default; // empty: a swap-chain slot before the chain fills it
    D3D12Texture(D3D12MemoryAllocator& allocator, D3D12Pool* pool, const RenderTextureDesc& desc);
    ~D3D12Texture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;

    ID3D12Resource* resource = nullptr;
    uint32_t currentState = 0;
    // Swap-chain textures set this to PRESENT when they take a back buffer.
    RenderTextureLayout currentLayout = RenderTextureLayout::UNKNOWN;
    std::unique_ptr<D3D12MemoryAllocation> allocation;
    D3D12Pool* pool = nullptr;
    RenderTextureDesc desc;
};

class D3D12TextureView : public RenderTextureView {
public:
    D3D12TextureView(D3D12Texture* texture, const RenderTextureViewDesc& desc);
    uint32_t dxgiFormat;
    D3D12Texture* texture;
    RenderTextureViewDesc desc;
    RenderTextureViewDimension dimension;
    uint32_t mipLevels;
    uint32_t mipSlice;
    uint32_t arraySize;
    uint32_t arrayIndex;
    uint32_t componentMapping;
};

class D3D12Pool : public RenderPool {
public:
    D3D12Pool(D3D12MemoryAllocator& allocator, const RenderPoolDesc& desc, bool useCustomUploadHeap);
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;

    D3D12MemoryAllocator& allocator;
    std::unique_ptr<D3D12MemoryPool> memoryPool;
    RenderPoolDesc desc;
};

} // namespace nerith
