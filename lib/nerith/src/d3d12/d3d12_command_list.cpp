/*
 * Records render-interface commands into a Direct3D 12 graphics command list, translating buffer
 * references into GPU addresses, descriptor sets into root descriptor tables, and copy locations
 * into Direct3D footprints. The constructor creates an allocator and a list, queries version 1 of
 * the list (sample positions and region resolves) and, on Windows, version 4 (ray tracing), then
 * closes it. begin resets the list and end closes it. The object caches state between calls: the
 * active layouts and graphics pipeline, topology, stencil reference, whether heaps are bound, the
 * target framebuffer and whether custom sample positions are active. Draws apply the pipeline's
 * topology and stencil reference lazily, and operations on multisampled depth textures install
 * their sample positions and restore the defaults afterwards.
 */
#include "d3d12_commands.h"
#include "d3d12_device.h"

namespace nerith {

namespace {

// Any type other than direct, compute or copy sets valid to false, and the constructor then
// creates nothing.
D3D12_COMMAND_LIST_TYPE listType(RenderCommandListType type, bool& valid) {
    valid = true;
    switch (type) {
    case RenderCommandListType::DIRECT: return D3D12_COMMAND_LIST_TYPE_DIRECT;
    case RenderCommandListType::COMPUTE: return D3D12_COMMAND_LIST_TYPE_COMPUTE;
    case RenderCommandListType::COPY: return D3D12_COMMAND_LIST_TYPE_COPY;
    default: valid = false; return D3D12_COMMAND_LIST_TYPE_DIRECT;
    }
}

// A null reference gives address 0; otherwise the result is the buffer's device address plus the
// byte offset.
D3D12_GPU_VIRTUAL_ADDRESS bufferAddress(const RenderBufferReference& reference) {
    if (reference.ref == nullptr) {
        return 0;
    }
    return static_cast<const D3D12Buffer*>(reference.ref)->getDeviceAddress() + reference.offset;
}

// Ray tracing needs the version 4 list, which vkd3d (the Linux build) never offers.
void reportListWithoutRaytracing(const char* operation) {
    std::fprintf(stderr, "%s: ray tracing is not supported by the Direct3D 12 back end.\n", operation);
}

ID3D12Resource* bufferResource(const RenderBuffer* buffer) {
    return buffer != nullptr ? static_cast<const D3D12Buffer*>(buffer)->resource : nullptr;
}

ID3D12Resource* textureResource(const RenderTexture* texture) {
    return texture != nullptr ? static_cast<const D3D12Texture*>(texture)->resource : nullptr;
}

// Relies on every block-compressed format lying between BC1_TYPELESS and BC7_UNORM_SRGB in the
// enum's order.
bool isBlockCompressed(RenderFormat format) {
    uint32_t value = static_cast<uint32_t>(format);
    return value >= static_cast<uint32_t>(RenderFormat::BC1_TYPELESS) &&
           value <= static_cast<uint32_t>(RenderFormat::BC7_UNORM_SRGB);
}

// True only for depth targets with at least 2 samples and custom sample locations enabled.
bool needsSamplePositions(const D3D12Texture* texture) {
    return texture != nullptr && (texture->desc.flags & RenderTextureFlag::DEPTH_TARGET) != 0 &&
           texture->desc.multisampling.sampleCount >= 2 && texture->desc.multisampling.sampleLocationsEnabled;
}

// For a subresource, the index is arrayIndex * mipLevels + mip: array slice 2, mip 3 with 5 mips
// gives 13. A null texture counts as one mip level.
D3D12_TEXTURE_COPY_LOCATION copyLocation(const RenderTextureCopyLocation& location) {
    D3D12_TEXTURE_COPY_LOCATION result = {};
    if (location.type == RenderTextureCopyType::SUBRESOURCE) {
        auto* texture = static_cast<const D3D12Texture*>(location.texture);
        result.pResource = textureResource(texture);
        result.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        uint32_t mipLevels = texture != nullptr ? texture->desc.mipLevels : 1;
        result.SubresourceIndex = location.subresource.arrayIndex * mipLevels + location.subresource.index;
    } else {
        // For a placed footprint, block-compressed formats have width and height rounded up to
        // multiples of 4, and the row pitch counts blocks of four columns. A row width of 10 with
        // an element size of 8 gives 8 * 3 = 24 bytes. For an uncompressed format, 256 texels of 4
        // bytes give 1024.
        const auto& footprint = location.placedFootprint;
        bool compressed = isBlockCompressed(footprint.format);
        uint32_t elementSize = RenderFormatElementSize(footprint.format);
        result.pResource = bufferResource(location.buffer);
        result.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        result.PlacedFootprint.Offset = footprint.offset;
        result.PlacedFootprint.Footprint.Format = static_cast<DXGI_FORMAT>(d3d12::toDXGIFormat(footprint.format));
        result.PlacedFootprint.Footprint.Width =
            compressed ? static_cast<uint32_t>(d3d12::alignUp(footprint.width, 4)) : footprint.width;
        result.PlacedFootprint.Footprint.Height =
            compressed ? static_cast<uint32_t>(d3d12::alignUp(footprint.height, 4)) : footprint.height;
        result.PlacedFootprint.Footprint.Depth = footprint.depth;
        result.PlacedFootprint.Footprint.RowPitch =
            compressed ? elementSize * ((footprint.rowWidth + 3) / 4) : elementSize * footprint.rowWidth;
    }
    return result;
}

// Any mode other than MIN or MAX resolves by averaging.
D3D12_RESOLVE_MODE resolveMode(RenderResolveMode mode) {
    switch (mode) {
    case RenderResolveMode::MIN: return D3D12_RESOLVE_MODE_MIN;
    case RenderResolveMode::MAX: return D3D12_RESOLVE_MODE_MAX;
    default: return D3D12_RESOLVE_MODE_AVERAGE;
    }
}

} // namespace

// If the type is invalid or the device has no Direct3D device, the constructor returns without
// creating anything. A failed creation is reported and its pointer is set to null.
D3D12CommandList::D3D12CommandList(D3D12CommandQueue* queue) : queue(queue) {
    bool valid = false;
    D3D12_COMMAND_LIST_TYPE type = listType(queue->type, valid);
    ID3D12Device* device = queue->device->d3d;
    if (!valid || device == nullptr) {
        return;
    }
    HRESULT result =
        device->CreateCommandAllocator(type, IID_ID3D12CommandAllocator, reinterpret_cast<void**>(&commandAllocator));
    if (FAILED(result)) {
        d3d12::reportFailure("CreateCommandAllocator failed with error code 0x%lX.\n", result);
        commandAllocator = nullptr;
        return;
    }
    result = device->CreateCommandList(0, type, commandAllocator, nullptr, IID_ID3D12GraphicsCommandList,
                                       reinterpret_cast<void**>(&commandList));
    if (FAILED(result)) {
        d3d12::reportFailure("CreateCommandList failed with error code 0x%lX.\n", result);
        commandList = nullptr;
        return;
    }
    // Failing this query leaves commandList1 null; the methods that need it check for null and
    // report instead.
    if (FAILED(commandList->QueryInterface(IID_ID3D12GraphicsCommandList1, reinterpret_cast<void**>(&commandList1)))) {
        commandList1 = nullptr;
    }
#ifdef _WIN32
    if (FAILED(commandList->QueryInterface(dxr::IID_ID3D12GraphicsCommandList4,
                                           reinterpret_cast<void**>(&commandList4)))) {
        commandList4 = nullptr;
    }
#endif
    // Direct3D creates the list already recording, and Reset in begin needs a closed list, so it
    // is closed here.
    commandList->Close();
}

// Releases each interface in the reverse order of creation, skipping those that were never
// obtained.
D3D12CommandList::~D3D12CommandList() {
#ifdef _WIN32
    if (commandList4 != nullptr) {
        commandList4->Release();
    }
#endif
    if (commandList1 != nullptr) {
        commandList1->Release();
    }
    if (commandList != nullptr) {
        commandList->Release();
    }
    if (commandAllocator != nullptr) {
        commandAllocator->Release();
    }
}

// Direct3D lets the allocator be reset only after the GPU has finished the commands recorded with
// it. This method assumes the constructor created both objects.
void D3D12CommandList::begin() {
    commandAllocator->Reset();
    commandList->Reset(commandAllocator, nullptr);
}

// Restores the default sample positions inside this recording before closing. The cached values
// are then cleared, so the next recording issues the descriptor heaps, topology, stencil reference
// and sample positions again.
void D3D12CommandList::end() {
    if (activeSamplePositions) {
        resetSamplePositions();
    }
    commandList->Close();
    targetFramebuffer = nullptr;
    targetFramebufferSamplePositionsChecked = false;
    activeSamplePositions = false;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeGraphicsPipeline = nullptr;
    descriptorHeapsSet = false;
    activeTopology = 0;
    activeStencilRef = 0;
}

// Copies at most 16 positions into a thread-local vector that is reused between calls, then sets
// them for a single pixel. A texture without custom locations restores the defaults, but only if
// custom positions are active.
void D3D12CommandList::setSamplePositions(const D3D12Texture* texture) {
    if (texture != nullptr && texture->desc.multisampling.sampleLocationsEnabled) {
        if (commandList1 == nullptr) {
            std::fprintf(stderr, "Programmable sample positions are not offered by this system.\n");
            return;
        }
        thread_local std::vector<D3D12_SAMPLE_POSITION> positions;
        positions.clear();
        const RenderMultisampling& multisampling = texture->desc.multisampling;
        for (uint32_t i = 0; i < multisampling.sampleCount && i < 16; i++) {
            positions.push_back({multisampling.sampleLocations[i].x, multisampling.sampleLocations[i].y});
        }
        commandList1->SetSamplePositions(multisampling.sampleCount, 1, positions.data());
        activeSamplePositions = true;
    } else if (activeSamplePositions) {
        resetSamplePositions();
    }
}

// Passing zero counts and null restores Direct3D's default positions. Clearing the checked flag
// makes the next draw or clear apply the framebuffer's depth target again.
void D3D12CommandList::resetSamplePositions() {
    if (commandList1 != nullptr) {
        commandList1->SetSamplePositions(0, 0, nullptr);
    }
    activeSamplePositions = false;
    targetFramebufferSamplePositionsChecked = false;
}

// Buffer barriers go into one batch. Each texture barrier is built on its own, and a barrier for a
// multisampled depth texture with custom locations is recorded at once under that texture's
// positions. All other barriers are recorded together at the end, so the batch lands after any
// barriers recorded on their own.
void D3D12CommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                uint32_t textureBarriersCount) {
    thread_local std::vector<D3D12_RESOURCE_BARRIER> built;
    thread_local std::vector<D3D12_RESOURCE_BARRIER> batched;
    bool copyQueue = queue->type == RenderCommandListType::COPY;
    batched.clear();
    bool separateRecorded = false;
    // Buffers first, in one batch.
    d3d12::buildBarriers(copyQueue, stages, bufferBarriers, bufferBarriersCount, nullptr, 0, built);
    batched.insert(batched.end(), built.begin(), built.end());
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        // built is refilled for each texture, which is why its contents are copied into batched
        // before the next call.
        d3d12::buildBarriers(copyQueue, stages, nullptr, 0, &textureBarriers[i], 1, built);
        auto* texture = static_cast<const D3D12Texture*>(textureBarriers[i].texture);
        if (!built.empty() && needsSamplePositions(texture)) {
            // A depth texture with custom sample locations changes state under its own positions.
            setSamplePositions(texture);
            commandList->ResourceBarrier(1, built.data());
            separateRecorded = true;
            continue;
        }
        batched.insert(batched.end(), built.begin(), built.end());
    }
    // Positions installed for a separate barrier are dropped again, so they do not leak into later
    // commands.
    if (separateRecorded && activeSamplePositions) {
        resetSamplePositions();
    }
    if (!batched.empty()) {
        commandList->ResourceBarrier(static_cast<UINT>(batched.size()), batched.data());
    }
}

void D3D12CommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    commandList->Dispatch(threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

// The four tables are, in order, ray generation, miss, hit group and callable; the ray generation
// record takes no stride. Without a version 4 list, the call only prints a message.
void D3D12CommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                 RenderBufferReference shaderBindingTable,
                                 const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) {
#ifdef _WIN32
    if (commandList4 != nullptr) {
        d3d12::DispatchTable tables[4];
        d3d12::dispatchRayTables(bufferAddress(shaderBindingTable), shaderBindingGroupsInfo, tables);
        dxr::D3D12_DISPATCH_RAYS_DESC desc = {};
        desc.RayGenerationShaderRecord = {tables[0].start, tables[0].size};
        desc.MissShaderTable = {tables[1].start, tables[1].size, tables[1].stride};
        desc.HitGroupTable = {tables[2].start, tables[2].size, tables[2].stride};
        desc.CallableShaderTable = {tables[3].start, tables[3].size, tables[3].stride};
        desc.Width = width;
        desc.Height = height;
        desc.Depth = depth;
        commandList4->DispatchRays(&desc);
        return;
    }
#endif
    (void)width;
    (void)height;
    (void)depth;
    (void)shaderBindingTable;
    (void)shaderBindingGroupsInfo;
    reportListWithoutRaytracing("traceRays");
}

// Runs at most once per framebuffer bind. The flag is set even when there is no depth target, so
// later draws skip the check.
void D3D12CommandList::checkFramebufferSamplePositions() {
    if (!targetFramebufferSamplePositionsChecked && targetFramebuffer != nullptr) {
        if (targetFramebuffer->depthTarget != nullptr) {
            setSamplePositions(targetFramebuffer->depthTarget);
        }
        targetFramebufferSamplePositionsChecked = true;
    }
}

// Topology and stencil reference are issued only when the pipeline's values differ from the cached
// ones, which end resets to 0.
bool D3D12CommandList::prepareDraw() {
    if (activeGraphicsPipeline == nullptr) {
        // Direct3D would take the draw and fail the whole list at submission.
        std::fprintf(stderr, "Draw recorded without a graphics pipeline.\n");
        return false;
    }
    if (activeGraphicsPipeline->primitiveTopology != activeTopology) {
        commandList->IASetPrimitiveTopology(
            static_cast<D3D12_PRIMITIVE_TOPOLOGY>(d3d12::primitiveTopology(activeGraphicsPipeline->primitiveTopology)));
        activeTopology = activeGraphicsPipeline->primitiveTopology;
    }
    if (activeGraphicsPipeline->stencilReference != activeStencilRef) {
        commandList->OMSetStencilRef(activeGraphicsPipeline->stencilReference);
        activeStencilRef = activeGraphicsPipeline->stencilReference;
    }
    checkFramebufferSamplePositions();
    return true;
}

void D3D12CommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                     uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    if (!prepareDraw()) {
        return;
    }
    commandList->DrawInstanced(vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void D3D12CommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                            uint32_t startIndexLocation, int32_t baseVertexLocation,
                                            uint32_t startInstanceLocation) {
    if (!prepareDraw()) {
        return;
    }
    commandList->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                                      startInstanceLocation);
}

// kind selects the cast: 1 for compute, 2 for graphics, any other value for ray tracing. Only a
// graphics pipeline is recorded for prepareDraw.
void D3D12CommandList::setPipeline(const RenderPipeline* pipeline) {
    auto* base = static_cast<const D3D12Pipeline*>(pipeline);
    if (base->kind == 1) {
        commandList->SetPipelineState(static_cast<const D3D12ComputePipeline*>(base)->pipelineState);
    } else if (base->kind == 2) {
        activeGraphicsPipeline = static_cast<const D3D12GraphicsPipeline*>(base);
        commandList->SetPipelineState(activeGraphicsPipeline->pipelineState);
    } else {
#ifdef _WIN32
        if (commandList4 != nullptr) {
            commandList4->SetPipelineState1(static_cast<const D3D12RaytracingPipeline*>(base)->stateObject);
            return;
        }
#endif
        reportListWithoutRaytracing("setPipeline");
    }
}

// The layout is kept for the push constant sizes and the descriptor set root indices that later
// calls read.
void D3D12CommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputePipelineLayout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    commandList->SetComputeRootSignature(activeComputePipelineLayout->rootSignature);
}

namespace {

struct PushConstantSpan {
    UINT count;
    UINT offset;
};

// A size of 0 means the whole range. Bytes are turned into 32-bit values by rounding up, so offset
// 4 and size 10 give offset 1 and count 3. The callers pass rangeIndex as the root parameter
// index.
PushConstantSpan pushConstantSpan(const D3D12PipelineLayout* layout, uint32_t rangeIndex, uint32_t offset,
                                  uint32_t size) {
    uint32_t bytes = size != 0 ? size : layout->pushConstantRanges[rangeIndex].size;
    return {(bytes + 3) / 4, (offset + 3) / 4};
}

} // namespace

void D3D12CommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    PushConstantSpan span = pushConstantSpan(activeComputePipelineLayout, rangeIndex, offset, size);
    commandList->SetComputeRoot32BitConstants(rangeIndex, span.count, data, span.offset);
}

// Binds the device's shader-visible view and sampler heaps once per recording, since end clears
// the flag.
void D3D12CommandList::setDescriptorHeaps() {
    if (descriptorHeapsSet) {
        return;
    }
    ID3D12DescriptorHeap* heaps[] = {queue->device->viewHeapAllocator->heap(),
                                     queue->device->samplerHeapAllocator->heap()};
    commandList->SetDescriptorHeaps(2, heaps);
    descriptorHeapsSet = true;
}

// Heaps are bound first because the table handles point into them. A set may use both heaps, and
// each part is bound as its own table at the root index the layout gives for that set. A part with
// no descriptors is skipped.
void D3D12CommandList::setDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex, bool compute) {
    setDescriptorHeaps();
    auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSet);
    const D3D12PipelineLayout* layout = compute ? activeComputePipelineLayout : activeGraphicsPipelineLayout;
    if (layout == nullptr || setIndex >= layout->setCount) {
        std::fprintf(stderr, "Descriptor set %u bound without a pipeline layout that has it.\n", setIndex);
        return;
    }
    auto bind = [&](uint32_t rootIndex, D3D12_GPU_DESCRIPTOR_HANDLE handle) {
        if (compute) {
            commandList->SetComputeRootDescriptorTable(rootIndex, handle);
        } else {
            commandList->SetGraphicsRootDescriptorTable(rootIndex, handle);
        }
    };
    if (set->viewCount > 0) {
        bind(layout->setViewRootIndices[setIndex], queue->device->viewHeapAllocator->getGPUHandleAt(set->viewOffset));
    }
    if (set->samplerCount > 0) {
        bind(layout->setSamplerRootIndices[setIndex],
             queue->device->samplerHeapAllocator->getGPUHandleAt(set->samplerOffset));
    }
}

void D3D12CommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(descriptorSet, setIndex, true);
}

// Kept for graphics push constants, descriptor sets and root descriptors.
void D3D12CommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    commandList->SetGraphicsRootSignature(activeGraphicsPipelineLayout->rootSignature);
}

void D3D12CommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    PushConstantSpan span = pushConstantSpan(activeGraphicsPipelineLayout, rangeIndex, offset, size);
    commandList->SetGraphicsRoot32BitConstants(rangeIndex, span.count, data, span.offset);
}

void D3D12CommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(descriptorSet, setIndex, false);
}

// The layout maps the index to a root parameter and a view kind; a kind outside the three listed
// binds nothing. A null buffer binds address 0.
void D3D12CommandList::setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) {
    if (activeGraphicsPipelineLayout == nullptr ||
        rootDescriptorIndex >= activeGraphicsPipelineLayout->rootDescriptors.size()) {
        std::fprintf(stderr, "Root descriptor %u set without a pipeline layout that has it.\n", rootDescriptorIndex);
        return;
    }
    D3D12_GPU_VIRTUAL_ADDRESS address = bufferAddress(bufferReference);
    auto [rootIndex, kind] = activeGraphicsPipelineLayout->rootDescriptors[rootDescriptorIndex];
    switch (kind) {
    case RenderRootDescriptorType::CONSTANT_BUFFER:
        commandList->SetGraphicsRootConstantBufferView(rootIndex, address);
        break;
    case RenderRootDescriptorType::SHADER_RESOURCE:
        commandList->SetGraphicsRootShaderResourceView(rootIndex, address);
        break;
    case RenderRootDescriptorType::UNORDERED_ACCESS:
        commandList->SetGraphicsRootUnorderedAccessView(rootIndex, address);
        break;
    default: break;
    }
}

// Ray tracing uses the compute root signature and the compute layout slots.
void D3D12CommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    setComputePipelineLayout(pipelineLayout);
}

void D3D12CommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                  uint32_t size) {
    setComputePushConstants(rangeIndex, data, offset, size);
}

void D3D12CommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setComputeDescriptorSet(descriptorSet, setIndex);
}

// A null view unbinds the index buffer.
void D3D12CommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) {
        commandList->IASetIndexBuffer(nullptr);
        return;
    }
    D3D12_INDEX_BUFFER_VIEW indexView = {};
    indexView.BufferLocation = bufferAddress(view->buffer);
    indexView.SizeInBytes = view->size;
    indexView.Format = static_cast<DXGI_FORMAT>(d3d12::toDXGIFormat(view->format));
    commandList->IASetIndexBuffer(&indexView);
}

// A null array unbinds viewCount slots. The stride for view i is that of the input slot whose
// index is startSlot + i: with startSlot 2, the second view looks for slot 3. Only the first
// viewCount input slots are searched, and no match leaves the stride at 0.
void D3D12CommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                        const RenderInputSlot* inputSlots) {
    if (views == nullptr) {
        commandList->IASetVertexBuffers(startSlot, viewCount, nullptr);
        return;
    }
    thread_local std::vector<D3D12_VERTEX_BUFFER_VIEW> vertexViews;
    vertexViews.clear();
    for (uint32_t i = 0; i < viewCount; i++) {
        D3D12_VERTEX_BUFFER_VIEW vertexView = {};
        vertexView.BufferLocation = bufferAddress(views[i].buffer);
        vertexView.SizeInBytes = views[i].size;
        for (uint32_t j = 0; inputSlots != nullptr && j < viewCount; j++) {
            if (inputSlots[j].index == startSlot + i) {
                vertexView.StrideInBytes = inputSlots[j].stride;
                break;
            }
        }
        vertexViews.push_back(vertexView);
    }
    commandList->IASetVertexBuffers(startSlot, viewCount, vertexViews.data());
}

// These checks compare only sizes, which the casts in the viewport, scissor, clear and copy calls
// rely on.
static_assert(sizeof(RenderViewport) == sizeof(D3D12_VIEWPORT), "viewports share the Direct3D layout");
static_assert(sizeof(RenderRect) == sizeof(D3D12_RECT), "rectangles share the Direct3D layout");
static_assert(sizeof(RenderBox) == sizeof(D3D12_BOX), "boxes share the Direct3D layout");

void D3D12CommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    // The layouts match, so the caller's array is passed through without a copy.
    commandList->RSSetViewports(count < 2 ? 1 : count, reinterpret_cast<const D3D12_VIEWPORT*>(viewports));
}

// As with viewports, a count of 0 or 1 sets one rectangle read from the caller's array.
void D3D12CommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    commandList->RSSetScissorRects(count < 2 ? 1 : count, reinterpret_cast<const D3D12_RECT*>(scissorRects));
}

// A null framebuffer unbinds every target. A depth handle of 0 means there is no depth attachment.
// Clearing the checked flag makes the next draw or clear apply the new depth target's sample
// positions.
void D3D12CommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    if (framebuffer == nullptr) {
        commandList->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
        targetFramebuffer = nullptr;
        return;
    }
    auto* target = static_cast<const D3D12Framebuffer*>(framebuffer);
    const D3D12_CPU_DESCRIPTOR_HANDLE* depth = target->depthHandle.ptr != 0 ? &target->depthHandle : nullptr;
    commandList->OMSetRenderTargets(static_cast<UINT>(target->colorHandles.size()),
                                    target->colorHandles.empty() ? nullptr : target->colorHandles.data(), FALSE, depth);
    targetFramebuffer = target;
    targetFramebufferSamplePositionsChecked = false;
}

void D3D12CommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    // Depth bias is pipeline state on this back end.
    (void)depthBias;
    (void)depthBiasClamp;
    (void)slopeScaledDepthBias;
}

// Depth sample positions are applied before the clear, as for draws. A rectangle count of 0 clears
// the whole view.
void D3D12CommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                                  uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || attachmentIndex >= targetFramebuffer->colorHandles.size()) {
        std::fprintf(stderr, "clearColor: no colour attachment %u in the current framebuffer.\n", attachmentIndex);
        return;
    }
    checkFramebufferSamplePositions();
    const float color[4] = {colorValue.r, colorValue.g, colorValue.b, colorValue.a};
    commandList->ClearRenderTargetView(targetFramebuffer->colorHandles[attachmentIndex], color, clearRectsCount,
                                       reinterpret_cast<const D3D12_RECT*>(clearRects));
}

// The flags combine depth and stencil as requested. The stencil value is cut to its low 8 bits, so
// 300 clears to 44.
void D3D12CommandList::clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                  const RenderRect* clearRects, uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || targetFramebuffer->depthHandle.ptr == 0) {
        std::fprintf(stderr, "clearDepth: the current framebuffer has no depth attachment.\n");
        return;
    }
    checkFramebufferSamplePositions();
    uint32_t flags = (clearDepth ? D3D12_CLEAR_FLAG_DEPTH : 0) | (clearStencil ? D3D12_CLEAR_FLAG_STENCIL : 0);
    commandList->ClearDepthStencilView(targetFramebuffer->depthHandle, static_cast<D3D12_CLEAR_FLAGS>(flags),
                                       depthValue, static_cast<UINT8>(stencilValue), clearRectsCount,
                                       reinterpret_cast<const D3D12_RECT*>(clearRects));
}

// Offsets come from the references, and a null reference gives a null resource.
void D3D12CommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                        uint64_t size) {
    commandList->CopyBufferRegion(bufferResource(dstBuffer.ref), dstBuffer.offset, bufferResource(srcBuffer.ref),
                                  srcBuffer.offset, size);
}

// The destination texture's sample positions are set for the copy and restored afterwards. A null
// box copies the whole source subresource.
void D3D12CommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                         const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                         uint32_t dstZ, const RenderBox* srcBox) {
    D3D12_TEXTURE_COPY_LOCATION dst = copyLocation(dstLocation);
    D3D12_TEXTURE_COPY_LOCATION src = copyLocation(srcLocation);
    setSamplePositions(static_cast<const D3D12Texture*>(dstLocation.texture));
    commandList->CopyTextureRegion(&dst, dstX, dstY, dstZ, &src, reinterpret_cast<const D3D12_BOX*>(srcBox));
    if (activeSamplePositions) {
        resetSamplePositions();
    }
}

// Copies the whole resource; the buffer references are not involved.
void D3D12CommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    commandList->CopyResource(bufferResource(dstBuffer), bufferResource(srcBuffer));
}

void D3D12CommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    setSamplePositions(static_cast<const D3D12Texture*>(dstTexture));
    commandList->CopyResource(textureResource(dstTexture), textureResource(srcTexture));
    if (activeSamplePositions) {
        resetSamplePositions();
    }
}

// Resolves subresource 0 of each texture, using the destination texture's format.
void D3D12CommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    auto* dst = static_cast<const D3D12Texture*>(dstTexture);
    setSamplePositions(dst);
    commandList->ResolveSubresource(textureResource(dstTexture), 0, textureResource(srcTexture), 0,
                                    static_cast<DXGI_FORMAT>(d3d12::toDXGIFormat(dst->desc.format)));
    if (activeSamplePositions) {
        resetSamplePositions();
    }
}

// Needs the version 1 list. As in resolveTexture, only subresource 0 is resolved, in the
// destination's format.
void D3D12CommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                            const RenderTexture* srcTexture, const RenderRect* srcRect,
                                            RenderResolveMode mode) {
    if (commandList1 == nullptr) {
        std::fprintf(stderr, "resolveTextureRegion: region resolves are not offered by this system.\n");
        return;
    }
    auto* dst = static_cast<const D3D12Texture*>(dstTexture);
    setSamplePositions(dst);
    commandList1->ResolveSubresourceRegion(textureResource(dstTexture), 0, dstX, dstY, textureResource(srcTexture), 0,
                                           reinterpret_cast<D3D12_RECT*>(const_cast<RenderRect*>(srcRect)),
                                           static_cast<DXGI_FORMAT>(d3d12::toDXGIFormat(dst->desc.format)),
                                           resolveMode(mode));
    if (activeSamplePositions) {
        resetSamplePositions();
    }
}

#ifdef _WIN32
namespace {

// No source structure is given, so this builds from scratch rather than updating, and no
// post-build information is requested.
void buildAccelerationStructure(dxr::ID3D12GraphicsCommandList4* list, const RenderAccelerationStructure* destination,
                                RenderBufferReference scratchBuffer,
                                const dxr::D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
    dxr::D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc = {};
    desc.DestAccelerationStructureData = static_cast<const D3D12AccelerationStructure*>(destination)->gpuAddress();
    desc.Inputs = inputs;
    desc.SourceAccelerationStructureData = 0;
    desc.ScratchAccelerationStructureData = bufferAddress(scratchBuffer);
    list->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
}

dxr::D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS raytracingBuildFlags(bool preferFastBuild,
                                                                              bool preferFastTrace) {
    return static_cast<dxr::D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS>(
        d3d12::accelerationStructureBuildFlags(preferFastBuild, preferFastTrace));
}

} // namespace
#endif

// buildData is reinterpreted as an array of meshCount Direct3D geometry descriptions, so it must
// already hold that layout.
void D3D12CommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                          RenderBufferReference scratchBuffer,
                                          const RenderBottomLevelASBuildInfo& buildInfo) {
#ifdef _WIN32
    if (commandList4 != nullptr) {
        dxr::D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
        inputs.Type = dxr::D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
        inputs.Flags = raytracingBuildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
        inputs.NumDescs = buildInfo.meshCount;
        inputs.DescsLayout = dxr::D3D12_ELEMENTS_LAYOUT_ARRAY;
        inputs.pGeometryDescs =
            reinterpret_cast<const dxr::D3D12_RAYTRACING_GEOMETRY_DESC*>(buildInfo.buildData.data());
        buildAccelerationStructure(commandList4, dstAccelerationStructure, scratchBuffer, inputs);
        return;
    }
#endif
    (void)dstAccelerationStructure;
    (void)scratchBuffer;
    (void)buildInfo;
    reportListWithoutRaytracing("buildBottomLevelAS");
}

// The instance descriptions are read on the GPU from the instances buffer's address.
void D3D12CommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                       RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                       const RenderTopLevelASBuildInfo& buildInfo) {
#ifdef _WIN32
    if (commandList4 != nullptr) {
        dxr::D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
        inputs.Type = dxr::D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
        inputs.Flags = raytracingBuildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
        inputs.NumDescs = buildInfo.instanceCount;
        inputs.DescsLayout = dxr::D3D12_ELEMENTS_LAYOUT_ARRAY;
        inputs.InstanceDescs = bufferAddress(instancesBuffer);
        buildAccelerationStructure(commandList4, dstAccelerationStructure, scratchBuffer, inputs);
        return;
    }
#endif
    (void)dstAccelerationStructure;
    (void)scratchBuffer;
    (void)instancesBuffer;
    (void)buildInfo;
    reportListWithoutRaytracing("buildTopLevelAS");
}

// A null region discards every subresource of the texture.
void D3D12CommandList::discardTexture(const RenderTexture* texture) {
    commandList->DiscardResource(textureResource(texture), nullptr);
}

void D3D12CommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) {
    // Direct3D query heaps need no reset.
    (void)queryPool;
    (void)queryFirstIndex;
    (void)queryCount;
}

// Each timestamp is 64 bits, so query i resolves to byte offset i * 8 in the readback buffer;
// query 5 lands at 40. Each timestamp is written and then resolved on its own.
void D3D12CommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    auto* pool = static_cast<const D3D12QueryPool*>(queryPool);
    if (pool->queryHeap == nullptr || pool->readbackBuffer == nullptr || queryIndex >= pool->count) {
        std::fprintf(stderr, "writeTimestamp: query %u is outside the pool.\n", queryIndex);
        return;
    }
    commandList->EndQuery(pool->queryHeap, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex);
    commandList->ResolveQueryData(pool->queryHeap, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex, 1,
                                  pool->readbackBuffer->resource, uint64_t(queryIndex) * 8);
}

} // namespace nerith
