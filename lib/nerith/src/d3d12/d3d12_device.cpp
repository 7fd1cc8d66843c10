/*
 * Implements the Direct3D 12 entry objects. The interface creates a DXGI factory and lists
 * hardware adapter names. The device picks an adapter, reads its features into capabilities, then
 * creates its allocator, descriptor heaps and, when ray tracing is found, the global and local ray
 * tracing layouts; most create calls just wrap the device handle and those shared heaps into
 * back-end objects. Queues hand their lists' Direct3D lists to the d3d12 submit helper. On Linux
 * the vkd3d build has no DXGI, so the device is created without an adapter and ray tracing stays
 * off, and the ray tracing entry points fall back to a printed report.
 */
#include "d3d12_device.h"

#include "d3d12_swap_chain.h"

#include <cstring>

namespace nerith {

namespace {

// Passed as the highest model to ask about in the shader-model query, and used as the model when
// the runtime rejects that query with E_INVALIDARG.
constexpr uint32_t ShaderModel60 = 0x60;
// Dedicated video memory above this many bytes (512 MiB) makes the device prefer HDR.
constexpr uint64_t HDRMemoryThreshold = 0x20000000;

// Ray tracing needs the version-5 device and the version-4 list, which vkd3d (the Direct3D 12 of
// the Linux build) does not offer; on Windows a device without them says the same.
void reportNoRaytracing(const char* operation) {
    std::fprintf(stderr, "%s: ray tracing is not supported by the Direct3D 12 back end.\n", operation);
}

} // namespace

// ---- Queue ----

D3D12CommandQueue::D3D12CommandQueue(D3D12Device* device, RenderCommandListType type) : device(device), type(type) {
    // Leaves queue null when the list type is unknown or creation fails; executeCommandLists
    // checks for that before submitting.
    queue = device->createD3D12Queue(type);
}

D3D12CommandQueue::~D3D12CommandQueue() {
    if (queue != nullptr) {
        queue->Release();
    }
}

std::unique_ptr<RenderCommandList> D3D12CommandQueue::createCommandList() {
    return std::make_unique<D3D12CommandList>(this);
}

std::unique_ptr<RenderSwapChain> D3D12CommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
#ifdef _WIN32
    return std::make_unique<D3D12SwapChain>(this, desc);
#else
    (void)desc;
    std::fprintf(stderr, "Swap chains of the Direct3D 12 back end exist only on Windows.\n");
    return nullptr;
#endif
}

void D3D12CommandQueue::executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                                            RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                                            RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                                            RenderCommandFence* signalFence) {
    if (queue == nullptr) {
        std::fprintf(stderr, "Submission to a Direct3D 12 queue that could not be created.\n");
        return;
    }
    // Reused per thread so a submission does not allocate a new array each time; cleared first
    // because it still holds the previous call's entries.
    thread_local std::vector<ID3D12CommandList*> lists;
    lists.clear();
    for (uint32_t i = 0; i < commandListCount; i++) {
        auto* list = static_cast<const D3D12CommandList*>(commandLists[i]);
        // Lists whose Direct3D list is null are dropped, so the count given to submit can be
        // smaller than commandListCount, down to zero.
        if (list->commandList != nullptr) {
            lists.push_back(list->commandList);
        }
    }
    // The wait and signal semaphores and the fence are passed on whether or not any lists remain.
    d3d12::submit(queue, lists.data(), static_cast<uint32_t>(lists.size()), waitSemaphores, waitSemaphoreCount,
                  signalSemaphores, signalSemaphoreCount, signalFence);
}

void D3D12CommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    d3d12::waitForFence(fence);
}

// ---- Device ----

bool D3D12Device::queryFeatures(ID3D12Device* candidate, RenderDeviceCapabilities& caps, uint32_t& model) const {
    D3D12_FEATURE_DATA_SHADER_MODEL shaderModelData = {};
    shaderModelData.HighestShaderModel = static_cast<D3D_SHADER_MODEL>(ShaderModel60);
    HRESULT result =
        candidate->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &shaderModelData, sizeof(shaderModelData));
    // Only E_INVALIDARG is tolerated; any other failure makes the caller skip this candidate.
    if (FAILED(result) && result != E_INVALIDARG) {
        return false;
    }
    // Example: a successful query that reports 0x65 gives model 0x65; an E_INVALIDARG result gives
    // 0x60.
    model = FAILED(result) ? ShaderModel60 : static_cast<uint32_t>(shaderModelData.HighestShaderModel);

    // The other three queries may fail independently; each failure only turns off the capabilities
    // that depend on it and does not reject the device.
    D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2 = {};
    bool options2Queried =
        SUCCEEDED(candidate->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2)));
    D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5 = {};
    bool options5Queried =
        SUCCEEDED(candidate->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5)));
    D3D12_FEATURE_DATA_ARCHITECTURE1 architecture = {};
    bool architectureQueried =
        SUCCEEDED(candidate->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &architecture, sizeof(architecture)));

    caps.geometryShader = true;
    // RaytracingTier is compared as its raw enum value, where D3D12 defines 10 as tier 1.0 and 11
    // as tier 1.1; the constructor may still clear both flags later.
    caps.raytracing = options5Queried && static_cast<uint32_t>(options5.RaytracingTier) >= 10;
    caps.raytracingStateUpdate = options5Queried && static_cast<uint32_t>(options5.RaytracingTier) >= 11;
    caps.sampleLocations = options2Queried && static_cast<uint32_t>(options2.ProgrammableSamplePositionsTier) > 0;
    caps.optionsQueried = options2Queried;
    caps.programmableSamplePositions = caps.sampleLocations;
    caps.triangleFan = false;
    caps.dynamicDepthBias = false;
    // Unified memory also decides whether buffers on the GPU upload heap go through the device's
    // dedicated upload pool.
    caps.uma = architectureQueried && architecture.UMA;
    caps.gpuUploadHeap = caps.uma;
    return true;
}

D3D12Device::D3D12Device(D3D12Interface* renderInterface, const std::string& preferredDeviceName)
    : renderInterface(renderInterface) {
    // Set once an adapter (or the vkd3d device) has been accepted; it also tells chooseAdapter
    // whether one is already held.
    bool taken = false;
#ifdef _WIN32
    uint64_t heldMemory = 0;
    // Walks adapters until DXGI_ERROR_NOT_FOUND; each candidate adapter and device is released on
    // every path that does not keep it.
    for (UINT index = 0;; index++) {
        IDXGIAdapter1* candidateAdapter = nullptr;
        if (renderInterface->dxgiFactory->EnumAdapters1(index, &candidateAdapter) == DXGI_ERROR_NOT_FOUND) {
            break;
        }
        DXGI_ADAPTER_DESC1 adapterDesc = {};
        candidateAdapter->GetDesc1(&adapterDesc);
        // Remote and software adapters are skipped, the same filter the interface uses for its
        // list of device names.
        if ((adapterDesc.Flags & (DXGI_ADAPTER_FLAG_REMOTE | DXGI_ADAPTER_FLAG_SOFTWARE)) != 0) {
            candidateAdapter->Release();
            continue;
        }
        ID3D12Device* candidate = nullptr;
        if (FAILED(D3D12CreateDevice(candidateAdapter, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device,
                                     reinterpret_cast<void**>(&candidate)))) {
            candidateAdapter->Release();
            continue;
        }
        RenderDeviceCapabilities caps;
        uint32_t model = 0;
        if (!queryFeatures(candidate, caps, model)) {
            candidate->Release();
            candidateAdapter->Release();
            continue;
        }
        std::string name = Utf16ToUtf8(adapterDesc.Description, wcslen(adapterDesc.Description));
        uint64_t memory = adapterDesc.DedicatedVideoMemory;
        // The decision weighs the preferred name, this adapter's name and memory, and the memory
        // of the adapter already held, so a later adapter can replace an earlier one.
        d3d12::AdapterDecision decision = d3d12::chooseAdapter(preferredDeviceName, name, memory, taken, heldMemory);
        if (decision == d3d12::AdapterDecision::SKIP) {
            candidate->Release();
            candidateAdapter->Release();
            continue;
        }
        // Any decision other than SKIP replaces the held device and adapter, releasing the
        // previous pair first.
        if (d3d != nullptr) {
            d3d->Release();
        }
        if (adapter != nullptr) {
            adapter->Release();
        }
        d3d = candidate;
        adapter = candidateAdapter;
        shaderModel = model;
        capabilities = caps;
        useGPUUploadPool = caps.uma;
        description.name = name;
        description.dedicatedVideoMemory = memory;
        description.vendorId = adapterDesc.VendorId;
        LARGE_INTEGER version = {};
        // When the interface-support query fails, the description keeps whatever driver version it
        // already had.
        if (SUCCEEDED(adapter->CheckInterfaceSupport(IID_IDXGIDevice, &version))) {
            description.driverVersion = static_cast<uint64_t>(version.QuadPart);
        }
        heldMemory = memory;
        taken = true;
        // Only TAKE_AND_STOP ends the search; otherwise later adapters are still weighed against
        // heldMemory.
        if (decision == d3d12::AdapterDecision::TAKE_AND_STOP) {
            break;
        }
    }
#else
    // vkd3d has no DXGI: its device is created without an adapter, on the first Vulkan device.
    (void)preferredDeviceName;
    ID3D12Device* candidate = nullptr;
    if (SUCCEEDED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device,
                                    reinterpret_cast<void**>(&candidate)))) {
        RenderDeviceCapabilities caps;
        uint32_t model = 0;
        if (queryFeatures(candidate, caps, model)) {
            d3d = candidate;
            shaderModel = model;
            capabilities = caps;
            useGPUUploadPool = caps.uma;
            taken = true;
        } else {
            candidate->Release();
        }
    }
#endif
    // Without a device the constructor returns before creating the allocator and heaps;
    // createDevice then sees the null d3d and discards the object.
    if (!taken) {
        std::fprintf(stderr, "Unable to create a D3D12 device with the required features.\n");
        return;
    }

    // Created before the pools and query pools that take it by reference; release resets it after
    // them.
    allocator = std::make_unique<D3D12MemoryAllocator>(d3d);

#ifdef _WIN32
    if (capabilities.raytracing) {
        // Both ray tracing flags are cleared when the version-5 interface is missing, so later ray
        // tracing calls take their reporting path.
        if (FAILED(d3d->QueryInterface(dxr::IID_ID3D12Device5, reinterpret_cast<void**>(&d3d5)))) {
            d3d5 = nullptr;
            capabilities.raytracing = false;
            capabilities.raytracingStateUpdate = false;
        } else if (FAILED(d3d->QueryInterface(dxr::IID_ID3D12Device7, reinterpret_cast<void**>(&d3d7)))) {
            d3d7 = nullptr; // pipelines cannot grow from earlier ones
        }
    }
#else
    capabilities.raytracing = false; // vkd3d has no ray tracing
    capabilities.raytracingStateUpdate = false;
#endif

    // The global and local root signatures come from default layout descriptions, the local one
    // marked isLocal; createRaytracingPipeline requires both.
    if (capabilities.raytracing) {
        RenderPipelineLayoutDesc globalDesc;
        rtGlobalPipelineLayout = std::make_unique<D3D12PipelineLayout>(d3d, globalDesc);
        RenderPipelineLayoutDesc localDesc;
        localDesc.isLocal = true;
        rtLocalPipelineLayout = std::make_unique<D3D12PipelineLayout>(d3d, localDesc);
    }

    // These capabilities are set the same way on every accepted device, after the
    // feature-dependent ones.
    capabilities.presentWait = true;
    capabilities.baseFeatures = true;
    capabilities.descriptorIndexing = true;
    capabilities.scalarBlockLayout = true;
    capabilities.bufferDeviceAddress = true;
    capabilities.samplerMirrorClampToEdge = true;
    capabilities.maxTextureSize = 16384;
    // On Windows this uses the chosen adapter's dedicated memory; the Linux path never writes the
    // description, so there it rests on the field's initial value.
    capabilities.preferHDR = description.dedicatedVideoMemory > HDRMemoryThreshold;

    // Shared by every descriptor set (views and samplers) and every framebuffer (color and depth
    // targets) made by this device; the sizes are descriptor counts.
    viewHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(d3d, 65536, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    samplerHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(d3d, 1024, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    colorTargetHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(d3d, 16384, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    depthTargetHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(d3d, 16384, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);

    // The pool exists only on unified-memory devices; createBuffer routes GPU_UPLOAD buffers to it
    // and createPool receives the same flag.
    if (useGPUUploadPool) {
        RenderPoolDesc poolDesc;
        poolDesc.heapType = RenderHeapType::GPU_UPLOAD;
        gpuUploadPool = std::make_unique<D3D12Pool>(*allocator, poolDesc, true);
    }

    // A direct queue is made only to read the timestamp frequency and is released at once; if the
    // queue or the query fails, timestampFrequency keeps its default of 1.
    ID3D12CommandQueue* queue = createD3D12Queue(RenderCommandListType::DIRECT);
    if (queue != nullptr) {
        UINT64 frequency = 0;
        HRESULT result = queue->GetTimestampFrequency(&frequency);
        if (FAILED(result)) {
            d3d12::reportFailure("GetTimestampFrequency failed with error code 0x%lX. Timestamps will be inaccurate.\n",
                                 result);
        } else {
            timestampFrequency = frequency;
        }
        queue->Release();
    }
}

D3D12Device::~D3D12Device() {
    release();
}

void D3D12Device::release() {
    // Objects that hold the device, the allocator or the heaps are freed first; the pool goes
    // before the allocator it references, and the version-5 and version-7 interfaces are released
    // before d3d.
    viewHeapAllocator.reset();
    samplerHeapAllocator.reset();
    rtGlobalPipelineLayout.reset();
    rtLocalPipelineLayout.reset();
    gpuUploadPool.reset();
    colorTargetHeapAllocator.reset();
    depthTargetHeapAllocator.reset();
    allocator.reset();
#ifdef _WIN32
    if (d3d7 != nullptr) {
        d3d7->Release();
        d3d7 = nullptr;
    }
    if (d3d5 != nullptr) {
        d3d5->Release();
        d3d5 = nullptr;
    }
#endif
    if (d3d != nullptr) {
        d3d->Release();
        d3d = nullptr;
    }
#ifdef _WIN32
    if (adapter != nullptr) {
        adapter->Release();
        adapter = nullptr;
    }
#endif
}

ID3D12CommandQueue* D3D12Device::createD3D12Queue(RenderCommandListType type) {
    D3D12_COMMAND_QUEUE_DESC desc = {};
    // Unlisted types return null before any Direct3D call.
    switch (type) {
    case RenderCommandListType::DIRECT: desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT; break;
    case RenderCommandListType::COMPUTE: desc.Type = D3D12_COMMAND_LIST_TYPE_COMPUTE; break;
    case RenderCommandListType::COPY: desc.Type = D3D12_COMMAND_LIST_TYPE_COPY; break;
    default: return nullptr;
    }
    desc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
    desc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
    desc.NodeMask = 0;
    ID3D12CommandQueue* queue = nullptr;
    HRESULT result = d3d->CreateCommandQueue(&desc, IID_ID3D12CommandQueue, reinterpret_cast<void**>(&queue));
    if (FAILED(result)) {
        d3d12::reportFailure("CreateCommandQueue failed with error code 0x%lX.\n", result);
        return nullptr;
    }
    return queue;
}

std::unique_ptr<RenderDescriptorSet> D3D12Device::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<D3D12DescriptorSet>(d3d, *viewHeapAllocator, *samplerHeapAllocator, desc);
}

std::unique_ptr<RenderShader> D3D12Device::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                        RenderShaderFormat format) {
    return std::make_unique<D3D12Shader>(data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> D3D12Device::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<D3D12Sampler>(desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<D3D12ComputePipeline>(d3d, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<D3D12GraphicsPipeline>(d3d, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                      const RenderPipeline* previousPipeline) {
#ifdef _WIN32
    // All three exist only together, on Windows, when the version-5 device was obtained.
    if (d3d5 != nullptr && rtGlobalPipelineLayout != nullptr && rtLocalPipelineLayout != nullptr) {
        return std::make_unique<D3D12RaytracingPipeline>(d3d5, d3d7, rtGlobalPipelineLayout->rootSignature,
                                                         rtLocalPipelineLayout->rootSignature, desc, previousPipeline);
    }
#endif
    (void)desc;
    (void)previousPipeline;
    reportNoRaytracing("createRaytracingPipeline");
    return nullptr;
}

std::unique_ptr<RenderCommandQueue> D3D12Device::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<D3D12CommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> D3D12Device::createBuffer(const RenderBufferDesc& desc) {
    // Only buffers asking for the GPU upload heap on a device that uses the upload pool get it;
    // every other buffer is placed by the allocator with no pool.
    D3D12Pool* pool = desc.heapType == RenderHeapType::GPU_UPLOAD && useGPUUploadPool ? gpuUploadPool.get() : nullptr;
    return std::make_unique<D3D12Buffer>(*allocator, pool, desc);
}

std::unique_ptr<RenderTexture> D3D12Device::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<D3D12Texture>(*allocator, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure>
D3D12Device::createAccelerationStructure(const RenderAccelerationStructureDesc& desc) {
    // The descriptor's buffer is cast to D3D12Buffer without a check, so it must come from this
    // back end; the record keeps the pointer and offset.
    return std::make_unique<D3D12AccelerationStructure>(static_cast<const D3D12Buffer*>(desc.buffer.ref),
                                                        desc.buffer.offset, desc.size, desc.type);
}

std::unique_ptr<RenderPool> D3D12Device::createPool(const RenderPoolDesc& desc) {
    return std::make_unique<D3D12Pool>(*allocator, desc, useGPUUploadPool);
}

std::unique_ptr<RenderPipelineLayout> D3D12Device::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<D3D12PipelineLayout>(d3d, desc);
}

std::unique_ptr<RenderCommandFence> D3D12Device::createCommandFence() {
    return std::make_unique<D3D12CommandFence>(d3d);
}

std::unique_ptr<RenderCommandSemaphore> D3D12Device::createCommandSemaphore() {
    return std::make_unique<D3D12CommandSemaphore>(d3d);
}

std::unique_ptr<RenderFramebuffer> D3D12Device::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<D3D12Framebuffer>(d3d, *colorTargetHeapAllocator, *depthTargetHeapAllocator, desc);
}

std::unique_ptr<RenderQueryPool> D3D12Device::createQueryPool(uint32_t queryCount) {
    return std::make_unique<D3D12QueryPool>(d3d, *allocator, timestampFrequency, queryCount);
}

void D3D12Device::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                            const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                            bool preferFastBuild, bool preferFastTrace) {
#ifdef _WIN32
    if (d3d5 != nullptr) {
        // The geometry descriptions are written into buildInfo.buildData first, because the inputs
        // point at that storage during the size query.
        d3d12::writeGeometryDescriptions(buildInfo.buildData, meshes, meshCount);
        dxr::D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
        inputs.Type = dxr::D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
        inputs.Flags = static_cast<dxr::D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS>(
            d3d12::accelerationStructureBuildFlags(preferFastBuild, preferFastTrace));
        inputs.NumDescs = meshCount;
        inputs.DescsLayout = dxr::D3D12_ELEMENTS_LAYOUT_ARRAY;
        inputs.pGeometryDescs =
            reinterpret_cast<const dxr::D3D12_RAYTRACING_GEOMETRY_DESC*>(buildInfo.buildData.data());
        dxr::D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO sizes = {};
        // The query only sizes the build; the scratch size and maximum result size are stored in
        // buildInfo together with the count and build preferences.
        d3d5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &sizes);
        d3d12::storeBuildInfo(buildInfo, meshCount, preferFastBuild, preferFastTrace, sizes.ScratchDataSizeInBytes,
                              sizes.ResultDataMaxSizeInBytes);
        return;
    }
#endif
    (void)buildInfo;
    (void)meshes;
    (void)meshCount;
    (void)preferFastBuild;
    (void)preferFastTrace;
    reportNoRaytracing("setBottomLevelASBuildInfo");
}

void D3D12Device::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                         const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                         bool preferFastBuild, bool preferFastTrace) {
#ifdef _WIN32
    if (d3d5 != nullptr) {
        // Instance records go to instancesBufferData; the size query needs only the instance
        // count, so InstanceDescs is left at 0.
        d3d12::writeInstanceRecords(buildInfo.instancesBufferData, instances, instanceCount);
        dxr::D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
        inputs.Type = dxr::D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
        inputs.Flags = static_cast<dxr::D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS>(
            d3d12::accelerationStructureBuildFlags(preferFastBuild, preferFastTrace));
        inputs.NumDescs = instanceCount;
        inputs.DescsLayout = dxr::D3D12_ELEMENTS_LAYOUT_ARRAY;
        inputs.InstanceDescs = 0;
        dxr::D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO sizes = {};
        d3d5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &sizes);
        d3d12::storeBuildInfo(buildInfo, instanceCount, preferFastBuild, preferFastTrace, sizes.ScratchDataSizeInBytes,
                              sizes.ResultDataMaxSizeInBytes);
        return;
    }
#endif
    (void)buildInfo;
    (void)instances;
    (void)instanceCount;
    (void)preferFastBuild;
    (void)preferFastTrace;
    reportNoRaytracing("setTopLevelASBuildInfo");
}

void D3D12Device::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                            const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                            RenderDescriptorSet** descriptorSets, uint32_t descriptorSetCount) {
#ifdef _WIN32
    auto* base = static_cast<const D3D12Pipeline*>(pipeline);
    // Only a pipeline whose kind is 3 is cast to a ray tracing pipeline; any other pipeline, or a
    // null one, ends in the unsupported report.
    if (d3d5 != nullptr && base != nullptr && base->kind == 3) {
        auto* raytracing = static_cast<const D3D12RaytracingPipeline*>(base);
        const D3D12PipelineLayout* layout = raytracing->pipelineLayout;
        // Bound by reference when the pipeline has no layout, so fillRootArguments gets no set
        // indices and a root count of 0.
        static const std::vector<uint32_t> noSets;
        thread_local std::vector<uint64_t> rootArguments;
        // Gives the GPU handle of the first view and first sampler of a set's heap ranges, leaving
        // either one at its default when the set holds none.
        auto handlesOf = [this](const RenderDescriptorSet* descriptorSet) {
            auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSet);
            d3d12::DescriptorTableHandles handles;
            if (set->viewCount > 0) {
                handles.views = viewHeapAllocator->getGPUHandleAt(set->viewOffset).ptr;
            }
            if (set->samplerCount > 0) {
                handles.samplers = samplerHeapAllocator->getGPUHandleAt(set->samplerOffset).ptr;
            }
            return handles;
        };
        d3d12::fillRootArguments(rootArguments, layout != nullptr ? layout->rootCount : 0,
                                 layout != nullptr ? layout->setViewRootIndices : noSets,
                                 layout != nullptr ? layout->setSamplerRootIndices : noSets, descriptorSets,
                                 descriptorSetCount, handlesOf);
        // Combines the pipeline's shader identifiers with the root arguments just filled, for the
        // given groups.
        d3d12::buildShaderBindingTable(tableInfo, groups, raytracing->shaderIdentifiers, rootArguments);
        return;
    }
#endif
    (void)tableInfo;
    (void)groups;
    (void)pipeline;
    (void)descriptorSets;
    (void)descriptorSetCount;
    reportNoRaytracing("setShaderBindingTableInfo");
}

uint32_t D3D12Device::getSampleCountsSupported(RenderFormat format) const {
    uint32_t supported = 0;
    // Tests sample counts 1, 2, 4 up to 64 (bits 0 to 6). Bit i of the result is set when count 1
    // << i has at least one quality level; for example, support for 1, 2, 4 and 8 samples returns
    // 15.
    for (uint32_t bit = 0; bit <= 6; bit++) {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels = {};
        levels.Format = static_cast<DXGI_FORMAT>(d3d12::toDXGIFormat(format));
        levels.SampleCount = 1u << bit;
        levels.Flags = D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE;
        HRESULT result = d3d->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof(levels));
        if (SUCCEEDED(result) && levels.NumQualityLevels > 0) {
            supported |= 1u << bit;
        }
    }
    return supported;
}

// ---- Interface ----

D3D12Interface::D3D12Interface() {
#ifdef _WIN32
    // A failure leaves dxgiFactory null, which makes isValid false and CreateD3D12Interface return
    // null.
    HRESULT result = CreateDXGIFactory2(0, IID_IDXGIFactory4, reinterpret_cast<void**>(&dxgiFactory));
    if (FAILED(result)) {
        d3d12::reportFailure("CreateDXGIFactory2 failed with error code 0x%lX.\n", result);
        dxgiFactory = nullptr;
        return;
    }
    IDXGIFactory5* factory5 = nullptr;
    if (SUCCEEDED(dxgiFactory->QueryInterface(IID_IDXGIFactory5, reinterpret_cast<void**>(&factory5)))) {
        BOOL allowTearing = FALSE;
        // Tearing counts as supported only when the version-5 factory exists, its query succeeds
        // and it reports TRUE.
        tearingSupported = SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allowTearing,
                                                                   sizeof(allowTearing))) &&
                           allowTearing != FALSE;
        factory5->Release();
    }
    capabilities.shaderFormat = RenderShaderFormat::DXIL;
    for (UINT index = 0;; index++) {
        IDXGIAdapter1* adapter = nullptr;
        if (dxgiFactory->EnumAdapters1(index, &adapter) == DXGI_ERROR_NOT_FOUND) {
            break;
        }
        DXGI_ADAPTER_DESC1 desc = {};
        adapter->GetDesc1(&desc);
        // Same remote and software filter as the device constructor, so every listed name belongs
        // to an adapter that constructor would also consider.
        if ((desc.Flags & (DXGI_ADAPTER_FLAG_REMOTE | DXGI_ADAPTER_FLAG_SOFTWARE)) == 0) {
            deviceNames.push_back(Utf16ToUtf8(desc.Description, wcslen(desc.Description)));
        }
        adapter->Release();
    }
#else
    // vkd3d offers no adapter enumeration; the device is created on its default Vulkan device.
    capabilities.shaderFormat = RenderShaderFormat::DXIL;
#endif
}

D3D12Interface::~D3D12Interface() {
#ifdef _WIN32
    if (dxgiFactory != nullptr) {
        dxgiFactory->Release();
    }
#endif
}

bool D3D12Interface::isValid() const {
#ifdef _WIN32
    return dxgiFactory != nullptr;
#else
    return true;
#endif
}

std::unique_ptr<RenderDevice> D3D12Interface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<D3D12Device>(this, preferredDeviceName);
    // A null d3d means the constructor accepted no device.
    if (device->d3d == nullptr) {
        return nullptr;
    }
    return device;
}

std::unique_ptr<RenderInterface> CreateD3D12Interface() {
    auto renderInterface = std::make_unique<D3D12Interface>();
    if (!renderInterface->isValid()) {
        return nullptr;
    }
    return renderInterface;
}

} // namespace nerith
