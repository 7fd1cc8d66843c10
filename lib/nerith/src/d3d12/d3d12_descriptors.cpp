/*
 * Builds the Direct3D 12 forms of samplers, descriptor sets and pipeline layouts from the
 * renderer's generic descriptions. A descriptor set reserves one contiguous range in a view heap
 * and one in a sampler heap when it is constructed, and returns those ranges when it is destroyed.
 * Its set methods write single descriptors into those ranges, using the set's layout to map a
 * binding index to a position and a range type. A pipeline layout serializes a planned root
 * signature, takes static sampler state from sampler objects, and keeps the per-set root indices
 * alongside it. The counts viewCount and samplerCount are recorded only once allocation succeeds,
 * and every writer and the destructor rely on them.
 */
#include "d3d12_descriptors.h"

#include <cstdio>

namespace nerith {

// ---- Samplers ----

D3D12Sampler::D3D12Sampler(const RenderSamplerDesc& desc)
    : borderColor(desc.borderColor), shaderVisibility(desc.shaderVisibility) {
    // Converts the generic description into numeric fields once, so descriptor writes and static
    // samplers can copy the finished samplerDesc later.
    d3d12::SamplerState state = d3d12::makeSamplerState(desc);
    samplerDesc.Filter = static_cast<D3D12_FILTER>(state.filter);
    samplerDesc.AddressU = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(state.addressU);
    samplerDesc.AddressV = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(state.addressV);
    samplerDesc.AddressW = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(state.addressW);
    samplerDesc.MipLODBias = state.mipLODBias;
    samplerDesc.MaxAnisotropy = state.maxAnisotropy;
    samplerDesc.ComparisonFunc = static_cast<D3D12_COMPARISON_FUNC>(state.comparisonFunction);
    // Copies all four border colour components, red through alpha.
    for (int i = 0; i < 4; i++) {
        samplerDesc.BorderColor[i] = state.borderColor[i];
    }
    samplerDesc.MinLOD = state.minLOD;
    samplerDesc.MaxLOD = state.maxLOD;
}

// ---- Descriptor sets ----

D3D12DescriptorSet::D3D12DescriptorSet(ID3D12Device* device, D3D12DescriptorHeapAllocator& viewHeap,
                                       D3D12DescriptorHeapAllocator& samplerHeap, const RenderDescriptorSetDesc& desc)
    : device(device), viewHeap(viewHeap), samplerHeap(samplerHeap), layout(d3d12::layoutDescriptorSet(desc)) {
    // Only layouts that declare views take space in the view heap.
    if (layout.viewCount > 0) {
        viewOffset = viewHeap.allocate(layout.viewCount);
        // On failure the constructor returns before setting viewCount and before touching the
        // sampler heap, so both counts stay unrecorded and the set writes nothing and frees
        // nothing.
        if (viewOffset == d3d12::InvalidOffset) {
            std::fprintf(stderr, "Allocator was unable to find free space for the set.");
            return;
        }
        viewCount = layout.viewCount;
    }
    // If the view range was found but this allocation fails, viewCount is already recorded, and
    // the destructor still returns the view range.
    if (layout.samplerCount > 0) {
        samplerOffset = samplerHeap.allocate(layout.samplerCount);
        if (samplerOffset == d3d12::InvalidOffset) {
            std::fprintf(stderr, "Allocator was unable to find free space for the set.");
            return;
        }
        samplerCount = layout.samplerCount;
    }
}

// Returns only ranges whose counts were recorded, which keeps a range that was never allocated
// from being freed.
D3D12DescriptorSet::~D3D12DescriptorSet() {
    if (viewCount > 0) {
        viewHeap.free(viewOffset, viewCount);
    }
    if (samplerCount > 0) {
        samplerHeap.free(samplerOffset, samplerCount);
    }
}

// Finds the heap slot by adding the binding's position within the set to the set's base offset;
// for example, with viewOffset 40 and placeOf(3) equal to 5, the descriptor goes to heap slot 45.
D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorSet::viewHandle(uint32_t index) const {
    return viewHeap.getCPUHandleAt(viewOffset + layout.placeOf(index));
}

void D3D12DescriptorSet::setBuffer(uint32_t index, const RenderBuffer* buffer, uint64_t bufferSize,
                                   const RenderBufferStructuredView* structuredView,
                                   const RenderBufferFormattedView* formattedView) {
    // A set whose view range could not be found has nothing to write into.
    if (buffer == nullptr || viewCount == 0 || layout.slotTypes.empty()) {
        return;
    }
    const auto* d3dBuffer = static_cast<const D3D12Buffer*>(buffer);
    // A bufferSize of zero means the whole buffer, as given by desc.size.
    uint64_t size = bufferSize != 0 ? bufferSize : d3dBuffer->desc.size;
    D3D12_CPU_DESCRIPTOR_HANDLE handle = viewHandle(index);
    using T = RenderDescriptorRangeType;
    // The range type of the slot that holds the binding decides which kind of view is written.
    T type = layout.slotTypes[layout.slotOf(index)];
    switch (type) {
    case T::CONSTANT_BUFFER: {
        D3D12_CONSTANT_BUFFER_VIEW_DESC view = {};
        view.BufferLocation = d3dBuffer->getDeviceAddress();
        // The size is passed through constantBufferViewSize and then narrowed to UINT.
        view.SizeInBytes = static_cast<UINT>(d3d12::constantBufferViewSize(size));
        device->CreateConstantBufferView(&view, handle);
        break;
    }
    case T::FORMATTED_BUFFER:
    case T::READ_WRITE_FORMATTED_BUFFER: {
        // Formatted slots need a view for the element format; without one, the slot keeps whatever
        // it held before.
        if (formattedView == nullptr) {
            return;
        }
        const auto* formatted = static_cast<const D3D12BufferFormattedView*>(formattedView);
        auto format = static_cast<DXGI_FORMAT>(d3d12::toDXGIFormat(formatted->format));
        // The element count is the byte size divided by the format's element size, so 256 bytes of
        // a 16-byte format give 16 elements, and any remainder is dropped.
        auto elements = static_cast<UINT>(size / RenderFormatElementSize(formatted->format));
        if (type == T::FORMATTED_BUFFER) {
            D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
            view.Format = format;
            view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
            view.Shader4ComponentMapping = d3d12::DefaultComponentMapping;
            view.Buffer.NumElements = elements;
            device->CreateShaderResourceView(d3dBuffer->resource, &view, handle);
        } else {
            D3D12_UNORDERED_ACCESS_VIEW_DESC view = {};
            view.Format = format;
            view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
            view.Buffer.NumElements = elements;
            device->CreateUnorderedAccessView(d3dBuffer->resource, nullptr, &view, handle);
        }
        break;
    }
    case T::STRUCTURED_BUFFER:
    case T::READ_WRITE_STRUCTURED_BUFFER: {
        if (structuredView == nullptr || structuredView->structureByteStride == 0) {
            return; // a zero stride has no element count
        }
        // For example, 1000 bytes with a 16-byte stride give 62 elements, and the last 8 bytes
        // fall outside the view.
        auto elements = static_cast<UINT>(size / structuredView->structureByteStride);
        if (type == T::STRUCTURED_BUFFER) {
            D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
            view.Format = DXGI_FORMAT_UNKNOWN;
            view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
            view.Shader4ComponentMapping = d3d12::DefaultComponentMapping;
            view.Buffer.FirstElement = structuredView->firstElement;
            view.Buffer.NumElements = elements;
            view.Buffer.StructureByteStride = structuredView->structureByteStride;
            device->CreateShaderResourceView(d3dBuffer->resource, &view, handle);
        } else {
            D3D12_UNORDERED_ACCESS_VIEW_DESC view = {};
            view.Format = DXGI_FORMAT_UNKNOWN;
            view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
            view.Buffer.FirstElement = structuredView->firstElement;
            view.Buffer.NumElements = elements;
            view.Buffer.StructureByteStride = structuredView->structureByteStride;
            device->CreateUnorderedAccessView(d3dBuffer->resource, nullptr, &view, handle);
        }
        break;
    }
    case T::BYTE_ADDRESS_BUFFER: {
        D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
        // Raw buffer views in D3D12 must use R32_TYPELESS with the RAW flag, and they count 4-byte
        // words, so 1024 bytes give 256 elements.
        view.Format = DXGI_FORMAT_R32_TYPELESS;
        view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
        view.Shader4ComponentMapping = d3d12::DefaultComponentMapping;
        view.Buffer.NumElements = static_cast<UINT>(size / 4);
        view.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
        device->CreateShaderResourceView(d3dBuffer->resource, &view, handle);
        break;
    }
    case T::READ_WRITE_BYTE_ADDRESS_BUFFER: {
        D3D12_UNORDERED_ACCESS_VIEW_DESC view = {};
        view.Format = DXGI_FORMAT_R32_TYPELESS;
        view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
        view.Buffer.NumElements = static_cast<UINT>(size / 4);
        view.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
        device->CreateUnorderedAccessView(d3dBuffer->resource, nullptr, &view, handle);
        break;
    }
    // Any other range type is left unwritten.
    default: break;
    }
}

void D3D12DescriptorSet::setTexture(uint32_t index, const RenderTexture* texture, RenderTextureLayout,
                                    const RenderTextureView* textureView) {
    // As with buffers, a set without a view range, or with an empty layout, has no slot to write
    // into.
    if (viewCount == 0 || layout.slotTypes.empty()) {
        return;
    }
    using T = RenderDescriptorRangeType;
    T type = layout.slotTypes[layout.slotOf(index)];
    D3D12_CPU_DESCRIPTOR_HANDLE handle = viewHandle(index);
    const auto* d3dTexture = static_cast<const D3D12Texture*>(texture);
    const auto* view = static_cast<const D3D12TextureView*>(textureView);
    // A plain texture slot with no texture receives a null descriptor. D3D12 still needs a
    // concrete format and dimension for it, so R32_FLOAT 2D is used.
    if (type == T::TEXTURE) {
        if (d3dTexture == nullptr) {
            D3D12_SHADER_RESOURCE_VIEW_DESC nullView = {};
            nullView.Format = DXGI_FORMAT_R32_FLOAT;
            nullView.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
            nullView.Shader4ComponentMapping = d3d12::DefaultComponentMapping;
            device->CreateShaderResourceView(nullptr, &nullView, handle);
            return;
        }
        // Without a view, D3D12 derives the view from the resource's own description.
        if (view == nullptr) {
            device->CreateShaderResourceView(d3dTexture->resource, nullptr, handle);
            return;
        }
        D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
        srv.Format = static_cast<DXGI_FORMAT>(view->dxgiFormat);
        srv.Shader4ComponentMapping = view->componentMapping;
        // Array forms are used only for two or more layers, so an arraySize of 0 or 1 gives the
        // single-layer form.
        bool array = view->arraySize >= 2;
        switch (view->dimension) {
        case RenderTextureViewDimension::TEXTURE_1D:
            if (array) {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1DARRAY;
                srv.Texture1DArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize, 0.0f};
            } else {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1D;
                srv.Texture1D = {view->mipSlice, view->mipLevels, 0.0f};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_2D:
            // Multisampled textures use the MS dimensions, which have no mip fields, so mipSlice
            // and mipLevels are ignored there.
            if (d3dTexture->desc.multisampling.sampleCount < 2) {
                if (array) {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
                    srv.Texture2DArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize, 0, 0.0f};
                } else {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
                    srv.Texture2D = {view->mipSlice, view->mipLevels, 0, 0.0f};
                }
            } else if (array) {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY;
                srv.Texture2DMSArray = {view->arrayIndex, view->arraySize};
            } else {
                // A single multisampled 2D view needs no fields beyond its dimension.
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
            }
            break;
        case RenderTextureViewDimension::TEXTURE_3D:
            srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
            srv.Texture3D = {view->mipSlice, view->mipLevels, 0.0f};
            break;
        case RenderTextureViewDimension::TEXTURE_CUBE:
            // Fewer than 7 faces means one cube. Otherwise the face count is divided by 6, so 12
            // faces give 2 cubes, and arrayIndex is passed as the first face.
            if (view->arraySize < 7) {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
                srv.TextureCube = {view->mipSlice, view->mipLevels, 0.0f};
            } else {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBEARRAY;
                srv.TextureCubeArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize / 6, 0.0f};
            }
            break;
        default: return; // no dimension: nothing sensible to write
        }
        device->CreateShaderResourceView(d3dTexture->resource, &srv, handle);
    } else if (type == T::READ_WRITE_TEXTURE) {
        // Unlike plain texture slots, a read-write slot with no texture writes nothing and keeps
        // its previous descriptor.
        if (d3dTexture == nullptr) {
            return;
        }
        if (view == nullptr) {
            // Both the counter resource and the description are null here, so D3D12 derives the
            // view from the texture.
            device->CreateUnorderedAccessView(d3dTexture->resource, nullptr, nullptr, handle);
            return;
        }
        D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
        uav.Format = static_cast<DXGI_FORMAT>(view->dxgiFormat);
        bool array = view->arraySize >= 2;
        switch (view->dimension) {
        case RenderTextureViewDimension::TEXTURE_3D:
            uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
            // Only the mip slice comes from the view; both depth-slice fields are set to zero.
            uav.Texture3D = {view->mipSlice, 0, 0};
            break;
        case RenderTextureViewDimension::TEXTURE_2D:
            if (array) {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY;
                uav.Texture2DArray = {view->mipSlice, view->arrayIndex, view->arraySize, 0};
            } else {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
                // An unordered-access view addresses a single mip, so the view's mipLevels is not
                // used for any dimension.
                uav.Texture2D = {view->mipSlice, 0};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_1D:
            if (array) {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1DARRAY;
                uav.Texture1DArray = {view->mipSlice, view->arrayIndex, view->arraySize};
            } else {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1D;
                uav.Texture1D = {view->mipSlice};
            }
            break;
        default:
            // A cube has no unordered-access form: refuse rather than write a view without dimension.
            std::fprintf(stderr, "A cube texture view cannot be written as a read-write texture.\n");
            return;
        }
        device->CreateUnorderedAccessView(d3dTexture->resource, nullptr, &uav, handle);
    }
}

void D3D12DescriptorSet::setSampler(uint32_t index, const RenderSampler* sampler) {
    // Samplers live in their own heap, so this checks samplerCount rather than viewCount.
    if (sampler == nullptr || samplerCount == 0 || layout.slotTypes.empty()) {
        return;
    }
    // Uses the same placeOf mapping as the views, but offsets from the sampler range's base.
    D3D12_CPU_DESCRIPTOR_HANDLE handle = samplerHeap.getCPUHandleAt(samplerOffset + layout.placeOf(index));
    // Copies the description prepared in the sampler's constructor, so no conversion happens at
    // write time.
    device->CreateSampler(&static_cast<const D3D12Sampler*>(sampler)->samplerDesc, handle);
}

void D3D12DescriptorSet::setAccelerationStructure(uint32_t index, const RenderAccelerationStructure* structure) {
    if (structure == nullptr || viewCount == 0 || layout.slotTypes.empty()) {
        return;
    }
    // Not every header set knows the ray-tracing view (dimension 11); its location is the first
    // 64-bit member of the description's union, where a buffer view keeps its first element.
    constexpr auto RAYTRACING_ACCELERATION_STRUCTURE = static_cast<D3D12_SRV_DIMENSION>(11);
    D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
    view.Format = DXGI_FORMAT_UNKNOWN;
    view.ViewDimension = RAYTRACING_ACCELERATION_STRUCTURE;
    view.Shader4ComponentMapping = d3d12::DefaultComponentMapping;
    view.Buffer.FirstElement = static_cast<const D3D12AccelerationStructure*>(structure)->gpuAddress();
    // D3D12 takes the structure's location from the description, so the resource argument must be
    // null for this view type.
    device->CreateShaderResourceView(nullptr, &view, viewHandle(index));
}

// ---- Root signatures ----

D3D12PipelineLayout::D3D12PipelineLayout(ID3D12Device* device, const RenderPipelineLayoutDesc& desc) {
    // The plan decides every parameter, range and flag; this constructor only turns it into D3D12
    // structures.
    d3d12::RootSignaturePlan plan = d3d12::planRootSignature(desc);
    pushConstantRanges.assign(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount);
    // Each set's view-table and sampler-table root indices, plus the root descriptors, are kept on
    // the object next to the signature.
    setViewRootIndices = plan.viewTableIndex;
    setSamplerRootIndices = plan.samplerTableIndex;
    rootDescriptors = plan.rootDescriptors;
    setCount = desc.descriptorSetDescsCount;
    rootCount = static_cast<uint32_t>(plan.parameters.size());

    auto toRanges = [](const std::vector<d3d12::RootRange>& ranges) {
        std::vector<D3D12_DESCRIPTOR_RANGE> result;
        for (const auto& range : ranges) {
            D3D12_DESCRIPTOR_RANGE entry = {};
            entry.RangeType = static_cast<D3D12_DESCRIPTOR_RANGE_TYPE>(range.rangeType);
            entry.NumDescriptors = range.count;
            entry.BaseShaderRegister = range.baseRegister;
            entry.RegisterSpace = range.registerSpace;
            entry.OffsetInDescriptorsFromTableStart = range.offset;
            result.push_back(entry);
        }
        return result;
    };
    // These vectors must stay unchanged until serialization, because the table parameters point
    // into their storage.
    std::vector<D3D12_DESCRIPTOR_RANGE> viewRanges = toRanges(plan.viewRanges);
    std::vector<D3D12_DESCRIPTOR_RANGE> samplerRanges = toRanges(plan.samplerRanges);

    std::vector<D3D12_ROOT_PARAMETER> parameters;
    for (const auto& source : plan.parameters) {
        D3D12_ROOT_PARAMETER parameter = {};
        // Every root parameter is visible to all shader stages; only static samplers take a
        // per-sampler visibility.
        parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        switch (source.kind) {
        case d3d12::RootParameterKind::CONSTANTS:
            parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
            parameter.Constants = {source.shaderRegister, source.registerSpace, source.valueCount};
            break;
        case d3d12::RootParameterKind::VIEW_TABLE:
        case d3d12::RootParameterKind::SAMPLER_TABLE: {
            auto& ranges = source.kind == d3d12::RootParameterKind::VIEW_TABLE ? viewRanges : samplerRanges;
            parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
            // The table uses a slice of the shared range list; for example, a firstRange of 2 and
            // a rangeCount of 3 give entries 2 through 4.
            parameter.DescriptorTable = {source.rangeCount, ranges.data() + source.firstRange};
            break;
        }
        case d3d12::RootParameterKind::CBV:
        case d3d12::RootParameterKind::SRV:
        case d3d12::RootParameterKind::UAV:
            parameter.ParameterType = source.kind == d3d12::RootParameterKind::CBV   ? D3D12_ROOT_PARAMETER_TYPE_CBV
                                      : source.kind == d3d12::RootParameterKind::SRV ? D3D12_ROOT_PARAMETER_TYPE_SRV
                                                                                     : D3D12_ROOT_PARAMETER_TYPE_UAV;
            parameter.Descriptor = {source.shaderRegister, source.registerSpace};
            break;
        }
        parameters.push_back(parameter);
    }

    std::vector<D3D12_STATIC_SAMPLER_DESC> staticSamplers;
    // Static samplers are built from sampler objects rather than descriptors, so each field is
    // copied from that sampler's prepared samplerDesc.
    for (const auto& place : plan.staticSamplers) {
        const auto* sampler = static_cast<const D3D12Sampler*>(place.sampler);
        D3D12_STATIC_SAMPLER_DESC entry = {};
        entry.Filter = sampler->samplerDesc.Filter;
        entry.AddressU = sampler->samplerDesc.AddressU;
        entry.AddressV = sampler->samplerDesc.AddressV;
        entry.AddressW = sampler->samplerDesc.AddressW;
        entry.MipLODBias = sampler->samplerDesc.MipLODBias;
        entry.MaxAnisotropy = sampler->samplerDesc.MaxAnisotropy;
        entry.ComparisonFunc = sampler->samplerDesc.ComparisonFunc;
        // Static samplers accept only an enumerated border colour, so the sampler's generic
        // borderColor is mapped to one instead of copying the four floats.
        entry.BorderColor = static_cast<D3D12_STATIC_BORDER_COLOR>(d3d12::staticBorderColor(sampler->borderColor));
        entry.MinLOD = sampler->samplerDesc.MinLOD;
        entry.MaxLOD = sampler->samplerDesc.MaxLOD;
        entry.ShaderRegister = place.shaderRegister;
        entry.RegisterSpace = place.registerSpace;
        entry.ShaderVisibility =
            static_cast<D3D12_SHADER_VISIBILITY>(d3d12::shaderVisibility(sampler->shaderVisibility));
        staticSamplers.push_back(entry);
    }

    D3D12_ROOT_SIGNATURE_DESC rootDesc = {};
    rootDesc.NumParameters = rootCount;
    // Empty lists are passed as null pointers alongside their zero counts.
    rootDesc.pParameters = parameters.empty() ? nullptr : parameters.data();
    rootDesc.NumStaticSamplers = static_cast<UINT>(staticSamplers.size());
    rootDesc.pStaticSamplers = staticSamplers.empty() ? nullptr : staticSamplers.data();
    rootDesc.Flags = static_cast<D3D12_ROOT_SIGNATURE_FLAGS>(plan.flags);

    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    // Serializes with root signature version 1, which matches the D3D12_ROOT_PARAMETER layout
    // built above.
    HRESULT result = D3D12SerializeRootSignature(&rootDesc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &errors);
    // On failure, the error blob's text is printed when one exists and the raw HRESULT otherwise.
    // Then every blob is released and the constructor returns without creating a root signature.
    if (FAILED(result)) {
        if (errors != nullptr) {
            std::fprintf(stderr, "%s\n", static_cast<const char*>(errors->GetBufferPointer()));
            errors->Release();
        } else {
            std::fprintf(stderr, "D3D12SerializeRootSignature failed with error code 0x%lX.\n",
                         static_cast<unsigned long>(static_cast<uint32_t>(result)));
        }
        if (blob != nullptr) {
            blob->Release();
        }
        return;
    }
    if (errors != nullptr) {
        errors->Release();
    }
    // The blob is only needed to create the signature, so it is released right after this call
    // whether or not the call succeeds.
    result = device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_ID3D12RootSignature,
                                         reinterpret_cast<void**>(&rootSignature));
    blob->Release();
    if (FAILED(result)) {
        d3d12::reportFailure("CreateRootSignature failed with error code 0x%lX.\n", result);
        // Clearing the pointer keeps the destructor from releasing an object that was never
        // created.
        rootSignature = nullptr;
    }
}

D3D12PipelineLayout::~D3D12PipelineLayout() {
    // Releases the signature only if creation succeeded.
    if (rootSignature != nullptr) {
        rootSignature->Release();
    }
}

} // namespace nerith
