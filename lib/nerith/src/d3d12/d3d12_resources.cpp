/*
 * Converts strings between UTF-8 and UTF-16 for Direct3D object names, and builds the Direct3D 12
 * back end's buffers, textures, views, pools and descriptor heaps. Buffers and textures fill a
 * D3D12_RESOURCE_DESC from their render description and pass it to
 * D3D12MemoryAllocator::createResource. That call makes each one a committed resource, taking heap
 * properties and flags from a pool when one is given. A failed creation is reported and leaves the
 * object's resource null, so later calls on it return null, zero or nothing. The descriptor heap
 * allocator owns one heap and turns indices into CPU and GPU handles using the heap's increment.
 */
#include "d3d12_resources.h"

#include <cstring>

namespace nerith {

// ---- Strings ----

#ifdef _WIN32
std::wstring Utf8ToUtf16(const char* text, size_t length) {
    // The first call passes no buffer and returns the number of UTF-16 units needed. The length is
    // passed explicitly, so the input need not be null-terminated and no terminator is produced.
    int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0);
    // A zero count, from empty input or a failed conversion, gives an empty string and skips the
    // second call.
    std::wstring result(units > 0 ? static_cast<size_t>(units) : 0, L'\0');
    if (units > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), result.data(), units);
    }
    return result;
}

std::string Utf16ToUtf8(const wchar_t* text, size_t length) {
    // Same two-pass scheme as above: the first call sizes the UTF-8 byte count, the second
    // converts into the sized string.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string result(bytes > 0 ? static_cast<size_t>(bytes) : 0, '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), bytes, nullptr, nullptr);
    }
    return result;
}
#else
// The same conversions without the Windows API; malformed sequences become U+FFFD.
std::wstring Utf8ToUtf16(const char* text, size_t length) {
    std::wstring result;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        uint32_t c = bytes[i];
        // Counts continuation bytes from the lead byte's high bits: 110xxxxx gives 1, 1110xxxx
        // gives 2 and 11110xxx gives 3. A stray continuation byte (10xxxxxx) or a byte of 0xF8 and
        // above gives 4, which marks it invalid. Example: 0xC3 >> 5 is 6, so one byte follows.
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
        // A sequence cut off by the end of input is replaced too, because i + extra must still
        // index the last continuation byte.
        if (extra == 4 || i + extra >= length) {
            result.push_back(static_cast<wchar_t>(0xFFFD));
            i++;
            continue;
        }
        // Keeps the lead byte's payload bits: 0x1F for two-byte sequences, 0x0F for three and 0x07
        // for four. For 0xC3 0xA9 this keeps 0x03, and the loop below gives (0x03 << 6) | 0x29 =
        // 0xE9.
        c = extra == 0 ? c : c & (0x3F >> extra);
        bool valid = true;
        for (size_t k = 1; k <= extra; k++) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (bytes[i + k] & 0x3F);
        }
        if (!valid) {
            result.push_back(static_cast<wchar_t>(0xFFFD));
            // Only the lead byte is consumed, so the following bytes are decoded again on their
            // own. Valid continuation bytes among them each become U+FFFD, and the byte that broke
            // the sequence starts a new character.
            i++;
            continue;
        }
        i += extra + 1;
        // Code points beyond 0xFFFF become a surrogate pair. For U+1F600, subtracting 0x10000
        // leaves 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            result.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            result.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            result.push_back(static_cast<wchar_t>(c));
        }
    }
    return result;
}

std::string Utf16ToUtf8(const wchar_t* text, size_t length) {
    std::string result;
    for (size_t i = 0; i < length; i++) {
        // wchar_t may be wider than 16 bits here, so only the low 16 bits are taken as a UTF-16
        // unit.
        uint32_t c = static_cast<uint32_t>(text[i]) & 0xFFFF;
        // A high surrogate is combined only when a low surrogate follows it; otherwise the unit is
        // encoded alone by the three-byte branch. Example: 0xD83D, 0xDE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
            uint32_t low = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i++;
            }
        }
        // The range picks the UTF-8 length: up to 0x7F takes one byte, 0x7FF two, 0xFFFF three,
        // and anything higher four. Each trailing byte carries six bits under a 10 prefix.
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (c >> 12)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (c >> 18)));
            result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return result;
}
#endif

void SetD3D12ObjectName(ID3D12Object* object, const std::string& name) {
    std::wstring wide = Utf8ToUtf16(name.data(), name.size());
#ifdef _WIN32
    object->SetName(wide.c_str());
#else
    // vkd3d's WCHAR is 16 bits wide.
    std::basic_string<WCHAR> units(wide.begin(), wide.end());
    // wide holds UTF-16 units in wider wchar_t elements, so copying them one by one into WCHAR
    // keeps each unit's value.
    object->SetName(units.c_str());
#endif
}

// ---- Memory ----

HRESULT D3D12MemoryAllocator::createResource(const D3D12AllocationDesc& allocation, const D3D12_RESOURCE_DESC& desc,
                                             D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* clearValue,
                                             std::unique_ptr<D3D12MemoryAllocation>& out, ID3D12Resource** resource) {
    // Every resource is created committed, in an implicit heap of its own. A pool supplies the
    // whole heap properties and adds its flags to the extra ones; without a pool only the heap
    // type is set and the other properties stay zero.
    D3D12_HEAP_PROPERTIES properties = {};
    D3D12_HEAP_FLAGS flags = allocation.extraHeapFlags;
    if (allocation.pool != nullptr) {
        properties = allocation.pool->heapProperties;
        flags = static_cast<D3D12_HEAP_FLAGS>(flags | allocation.pool->heapFlags);
    } else {
        properties.Type = static_cast<D3D12_HEAP_TYPE>(allocation.heapType);
    }
    *resource = nullptr;
    // The output pointer is cleared first, so a failed call leaves it null. out is set only on
    // success, so a non-null allocation marks a resource whose reference the caller must release.
    HRESULT result = device_->CreateCommittedResource(&properties, flags, &desc, initialState, clearValue,
                                                      IID_ID3D12Resource, reinterpret_cast<void**>(resource));
    if (SUCCEEDED(result)) {
        out = std::make_unique<D3D12MemoryAllocation>(*resource);
    }
    return result;
}

// ---- Descriptor heaps ----

D3D12DescriptorHeapAllocator::D3D12DescriptorHeapAllocator(ID3D12Device* device, uint32_t capacity,
                                                           D3D12_DESCRIPTOR_HEAP_TYPE type)
    : blocks_(0) {
    // This is the byte distance between neighbouring descriptors of this type; the handle lookups
    // multiply indices by it.
    increment_ = device->GetDescriptorHandleIncrementSize(type);
    // In Direct3D 12 only CBV/SRV/UAV and sampler heaps may be shader-visible; render-target and
    // depth-stencil heaps take no flags.
    bool shaderVisible = type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
    D3D12_DESCRIPTOR_HEAP_DESC desc = {};
    desc.Type = type;
    desc.NumDescriptors = capacity;
    desc.Flags = shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    HRESULT result = device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, reinterpret_cast<void**>(&heap_));
    if (FAILED(result)) {
        d3d12::reportFailure("CreateDescriptorHeap failed with error code 0x%lX.\n", result);
        heap_ = nullptr;
        return; // no free block: every allocation fails
    }
    cpuStart_ = heap_->GetCPUDescriptorHandleForHeapStart();
    if (shaderVisible) {
        // gpuStart_ stays zero for heaps that are not shader-visible, so getGPUHandleAt has
        // meaning only for the two visible types.
        gpuStart_ = heap_->GetGPUDescriptorHandleForHeapStart();
    }
    // The block allocator starts empty and receives the whole range [0, capacity) only after the
    // heap exists.
    blocks_.free(0, capacity);
}

D3D12DescriptorHeapAllocator::~D3D12DescriptorHeapAllocator() {
    if (heap_ != nullptr) {
        heap_->Release();
    }
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::getCPUHandleAt(uint32_t index) const {
    D3D12_CPU_DESCRIPTOR_HANDLE handle = cpuStart_;
    // The index is widened before the multiply, so the product is computed in the handle's width.
    // Example: index 3 with an increment of 32 gives the start plus 96.
    handle.ptr += static_cast<SIZE_T>(index) * increment_;
    return handle;
}

D3D12_GPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::getGPUHandleAt(uint32_t index) const {
    D3D12_GPU_DESCRIPTOR_HANDLE handle = gpuStart_;
    handle.ptr += static_cast<UINT64>(index) * increment_;
    return handle;
}

// ---- Buffers ----

D3D12Buffer::D3D12Buffer(D3D12MemoryAllocator& allocator, D3D12Pool* pool, const RenderBufferDesc& desc)
    : pool(pool), desc(desc) {
    D3D12_RESOURCE_DESC resourceDesc = {};
    // Direct3D 12 buffers need one row, slice and mip, an unknown format, one sample and row-major
    // layout; only Width carries the size.
    resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    resourceDesc.Width = d3d12::bufferResourceWidth(desc);
    resourceDesc.Height = 1;
    resourceDesc.DepthOrArraySize = 1;
    resourceDesc.MipLevels = 1;
    resourceDesc.Format = DXGI_FORMAT_UNKNOWN;
    resourceDesc.SampleDesc.Count = 1;
    resourceDesc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    resourceDesc.Flags = static_cast<D3D12_RESOURCE_FLAGS>(d3d12::bufferResourceFlags(desc.flags));
    // currentState records the state the resource is created in, and the same value is passed to
    // creation below.
    currentState = d3d12::bufferInitialState(desc);

    D3D12AllocationDesc allocationDesc;
    allocationDesc.committed = desc.committed;
    allocationDesc.heapType = d3d12::heapType(desc.heapType);
    // When a pool is given, its memory pool overrides heapType inside createResource.
    allocationDesc.pool = pool != nullptr ? pool->memoryPool.get() : nullptr;
    HRESULT result = allocator.createResource(
        allocationDesc, resourceDesc, static_cast<D3D12_RESOURCE_STATES>(currentState), nullptr, allocation, &resource);
    if (FAILED(result)) {
        d3d12::reportFailure("CreateResource failed with error code 0x%lX.\n", result);
        // A failed buffer keeps a null resource, which map, unmap, setName and getDeviceAddress
        // all check.
        resource = nullptr;
    }
}

D3D12Buffer::~D3D12Buffer() {
    // allocation is non-null only after a successful creation, so this releases exactly the
    // reference createResource returned.
    if (allocation != nullptr) {
        resource->Release();
    }
}

void* D3D12Buffer::map(uint32_t subresource, const RenderRange* readRange) {
    if (resource == nullptr) {
        return nullptr;
    }
    D3D12_RANGE range = {};
    // Without a read range Direct3D assumes the whole subresource may be read; with one, only
    // [begin, end) may be read. A failed Map also returns null.
    if (readRange != nullptr) {
        range.Begin = static_cast<SIZE_T>(readRange->begin);
        range.End = static_cast<SIZE_T>(readRange->end);
    }
    void* data = nullptr;
    if (FAILED(resource->Map(subresource, readRange != nullptr ? &range : nullptr, &data))) {
        return nullptr;
    }
    return data;
}

void D3D12Buffer::unmap(uint32_t subresource, const RenderRange* writtenRange) {
    if (resource == nullptr) {
        return;
    }
    D3D12_RANGE range = {};
    // A null written range tells Direct3D that the whole subresource may have been written.
    if (writtenRange != nullptr) {
        range.Begin = static_cast<SIZE_T>(writtenRange->begin);
        range.End = static_cast<SIZE_T>(writtenRange->end);
    }
    resource->Unmap(subresource, writtenRange != nullptr ? &range : nullptr);
}

std::unique_ptr<RenderBufferFormattedView> D3D12Buffer::createBufferFormattedView(RenderFormat format) {
    // The view keeps a raw pointer to this buffer, so the buffer must outlive it.
    return std::make_unique<D3D12BufferFormattedView>(this, format);
}

void D3D12Buffer::setName(const std::string& name) {
    if (resource != nullptr) {
        SetD3D12ObjectName(resource, name);
    }
}

uint64_t D3D12Buffer::getDeviceAddress() const {
    return resource != nullptr ? resource->GetGPUVirtualAddress() : 0;
}

// ---- Textures ----

D3D12Texture::D3D12Texture(D3D12MemoryAllocator& allocator, D3D12Pool* pool, const RenderTextureDesc& desc)
    : pool(pool), desc(desc) {
    this->desc.committed = false;
    D3D12_RESOURCE_DESC resourceDesc = {};
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D: resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE1D; break;
    case RenderTextureDimension::TEXTURE_2D: resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D; break;
    case RenderTextureDimension::TEXTURE_3D: resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE3D; break;
    default: resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_UNKNOWN; break;
    }
    resourceDesc.Width = desc.width;
    resourceDesc.Height = desc.height;
    // One field serves both cases: depth for 3D textures and array size otherwise. Both are
    // narrowed to 16 bits, as is MipLevels.
    resourceDesc.DepthOrArraySize =
        static_cast<UINT16>(desc.dimension == RenderTextureDimension::TEXTURE_3D ? desc.depth : desc.arraySize);
    resourceDesc.MipLevels = static_cast<UINT16>(desc.mipLevels);
    resourceDesc.Format = static_cast<DXGI_FORMAT>(d3d12::toDXGIFormat(desc.format));
    resourceDesc.SampleDesc.Count = desc.multisampling.sampleCount;
    // UNKNOWN lets the adapter choose its own layout; only ROW_MAJOR asks for a linear one.
    resourceDesc.Layout = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR
                              ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR
                              : D3D12_TEXTURE_LAYOUT_UNKNOWN;
    resourceDesc.Flags = static_cast<D3D12_RESOURCE_FLAGS>(d3d12::textureResourceFlags(desc.flags));

    D3D12_CLEAR_VALUE clearValue = {};
    // A clear value is passed only when the description has one. Its color is copied as raw bytes
    // into the four floats of Color, and the static_assert pins that size at 16 bytes.
    if (desc.optimizedClearValue != nullptr) {
        clearValue.Format = static_cast<DXGI_FORMAT>(d3d12::toDXGIFormat(desc.optimizedClearValue->format));
        static_assert(sizeof(clearValue.Color) == 16);
        std::memcpy(clearValue.Color, &desc.optimizedClearValue->color, sizeof(clearValue.Color));
    }

    D3D12AllocationDesc allocationDesc;
    allocationDesc.committed = desc.committed;
    allocationDesc.pool = pool != nullptr ? pool->memoryPool.get() : nullptr;
    // Textures start in COMMON, whose value 0 matches currentState's default. No heap type is set,
    // so without a pool the default of D3D12AllocationDesc applies.
    HRESULT result =
        allocator.createResource(allocationDesc, resourceDesc, D3D12_RESOURCE_STATE_COMMON,
                                 desc.optimizedClearValue != nullptr ? &clearValue : nullptr, allocation, &resource);
    if (FAILED(result)) {
        d3d12::reportFailure("CreateResource failed with error code 0x%lX.\n", result);
        resource = nullptr;
    }
}

D3D12Texture::~D3D12Texture() {
    // Swap-chain textures have no allocation, so the swap chain releases their resources instead
    // of this destructor.
    if (allocation != nullptr) {
        resource->Release();
    }
}

std::unique_ptr<RenderTextureView> D3D12Texture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<D3D12TextureView>(this, viewDesc);
}

void D3D12Texture::setName(const std::string& name) {
    if (resource != nullptr) {
        SetD3D12ObjectName(resource, name);
    }
}

// Mip count and array size are resolved against the texture's own description. The view keeps a
// raw pointer to the texture, so the texture must outlive it.
D3D12TextureView::D3D12TextureView(D3D12Texture* texture, const RenderTextureViewDesc& desc)
    : dxgiFormat(d3d12::textureViewDXGIFormat(desc.format)), texture(texture), desc(desc), dimension(desc.dimension),
      mipLevels(d3d12::viewMipLevels(texture->desc, desc)), mipSlice(desc.mipSlice),
      arraySize(d3d12::viewArraySize(texture->desc, desc)), arrayIndex(desc.arrayIndex),
      componentMapping(d3d12::componentMapping(desc.componentMapping)) {}

// ---- Pools ----

D3D12Pool::D3D12Pool(D3D12MemoryAllocator& allocator, const RenderPoolDesc& desc, bool useCustomUploadHeap)
    : allocator(allocator), memoryPool(std::make_unique<D3D12MemoryPool>()), desc(desc) {
    // For GPU_UPLOAD with the custom heap enabled, the pool takes the properties the device
    // reports for the upload type: a CUSTOM heap with explicit CPU page and memory pool settings.
    if (useCustomUploadHeap && desc.heapType == RenderHeapType::GPU_UPLOAD) {
        memoryPool->heapProperties = allocator.device()->GetCustomHeapProperties(0, D3D12_HEAP_TYPE_UPLOAD);
    } else {
        memoryPool->heapProperties.Type = static_cast<D3D12_HEAP_TYPE>(d3d12::heapType(desc.heapType));
    }
    // createResource ORs these flags into those of each resource made from this pool.
    memoryPool->heapFlags = desc.allowOnlyBuffers ? D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS : D3D12_HEAP_FLAG_NONE;
    memoryPool->minBlockCount = desc.minBlockCount;
    memoryPool->maxBlockCount = desc.maxBlockCount;
    memoryPool->linear = desc.useLinearAlgorithm;
}

std::unique_ptr<RenderBuffer> D3D12Pool::createBuffer(const RenderBufferDesc& bufferDesc) {
    // Passing this makes the buffer use the pool's memory pool. The buffer keeps the pool pointer,
    // and the pool keeps a reference to the allocator, so both must outlive what they create.
    return std::make_unique<D3D12Buffer>(allocator, this, bufferDesc);
}

std::unique_ptr<RenderTexture> D3D12Pool::createTexture(const RenderTextureDesc& textureDesc) {
    return std::make_unique<D3D12Texture>(allocator, this, textureDesc);
}

} // namespace nerith
