/*
 * Declares the Direct3D 12 entry objects and how they hold one another. The interface owns the
 * DXGI factory and the adapter names; a device points to its interface and owns the Direct3D
 * device, allocator, descriptor heaps and ray tracing layouts; a queue points back to its device,
 * and a command list to its queue. Objects made through the device borrow its heaps and allocator,
 * so the device must outlive them. Command lists also keep the pipeline, layouts, framebuffer and
 * fixed-function values last set on them, so later calls can refer to them.
 */
#pragma once

// The entry of the Direct3D 12 back end: the interface (adapters), the device, its queues and
// their command lists.

#include "d3d12_api.h"
#include "d3d12_descriptors.h"
#include "d3d12_framebuffer.h"
#include "d3d12_pipelines.h"
#include "d3d12_resources.h"
#include "d3d12_sync.h"

#include <nerith/rhi.h>

#include <memory>
#include <string>
#include <vector>

namespace nerith {

class D3D12Device;
class D3D12Interface;

class D3D12CommandQueue : public RenderCommandQueue {
public:
    D3D12CommandQueue(D3D12Device* device, RenderCommandListType type);
    ~D3D12CommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore** waitSemaphores = nullptr, uint32_t waitSemaphoreCount = 0,
                             RenderCommandSemaphore** signalSemaphores = nullptr, uint32_t signalSemaphoreCount = 0,
                             RenderCommandFence* signalFence = nullptr) override;
    void waitForCommandFence(RenderCommandFence* fence) override;

    // Null when creation failed; executeCommandLists then reports and returns without submitting.
    ID3D12CommandQueue* queue = nullptr;
    // Not owned; the device must outlive the queue.
    D3D12Device* device;
    RenderCommandListType type;
};

class D3D12CommandList : public RenderCommandList {
public:
    explicit D3D12CommandList(D3D12CommandQueue* queue);
    ~D3D12CommandList() override;
    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0,
                                 uint32_t size = 0) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0,
                                  uint32_t size = 0) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0,
                                    uint32_t size = 0) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects = nullptr,
                    uint32_t clearRectsCount = 0) override;
    void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                    const RenderRect* clearRects = nullptr, uint32_t clearRectsCount = 0) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX = 0, uint32_t dstY = 0, uint32_t dstZ = 0,
                           const RenderBox* srcBox = nullptr) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                         RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                         const RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) override;
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;

    // Binds the device's view and sampler heaps once per recording.
    void setDescriptorHeaps();

    // The queue leaves a list out of a submission while this is null.
    ID3D12GraphicsCommandList* commandList = nullptr;
    ID3D12GraphicsCommandList1* commandList1 = nullptr; // sample positions, region resolves
#ifdef _WIN32
    dxr::ID3D12GraphicsCommandList4* commandList4 = nullptr; // ray tracing
#endif
    ID3D12CommandAllocator* commandAllocator = nullptr;
    // The queue this list was created from; not owned.
    D3D12CommandQueue* queue;
    // State last set on the list, kept so later draws and binds can refer to it; each pointer
    // stays null until set.
    const D3D12Framebuffer* targetFramebuffer = nullptr;
    bool targetFramebufferSamplePositionsChecked = false;
    const D3D12PipelineLayout* activeComputePipelineLayout = nullptr;
    const D3D12PipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const D3D12GraphicsPipeline* activeGraphicsPipeline = nullptr;
    // False until setDescriptorHeaps has bound the heaps in the current recording.
    bool descriptorHeapsSet = false;
    // Last topology, stencil reference and sample-position state applied, kept as raw values.
    uint32_t activeTopology = 0;
    uint32_t activeStencilRef = 0;
    bool activeSamplePositions = false;

private:
    void setSamplePositions(const D3D12Texture* texture);
    void resetSamplePositions();
    void checkFramebufferSamplePositions();
    bool prepareDraw(); // false (reported) without a graphics pipeline
    void setDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex, bool compute);
};

class D3D12Device : public RenderDevice {
public:
    D3D12Device(D3D12Interface* renderInterface, const std::string& preferredDeviceName);
    ~D3D12Device() override;
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure>
    createAccelerationStructure(const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild = true,
                                   bool preferFastTrace = false) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild = true,
                                bool preferFastTrace = false) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets,
                                   uint32_t descriptorSetCount) override;
    // Final once the constructor returns, since it clears the ray tracing flags after the feature
    // query when the needed interfaces are missing.
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    uint32_t getSampleCountsSupported(RenderFormat format) const override;

    // Creates a Direct3D queue of the list type (1 direct, 2 compute, 3 copy); null for any other
    // type, and null after reporting a failure.
    ID3D12CommandQueue* createD3D12Queue(RenderCommandListType type);

    // Null when no device was accepted; D3D12Interface::createDevice returns null in that case.
    ID3D12Device* d3d = nullptr;
    // Not owned; on Windows the constructor uses its DXGI factory to enumerate adapters.
    D3D12Interface* renderInterface;
#ifdef _WIN32
    // The adapter of the chosen device, held until release.
    IDXGIAdapter1* adapter = nullptr;
    // The same device as the version 5 (ray tracing) and version 7 (state-object additions)
    // interfaces; null where the system lacks them.
    dxr::ID3D12Device5* d3d5 = nullptr;
    // d3d7 may be null while d3d5 is set; ray tracing pipelines then receive a null version-7
    // device.
    dxr::ID3D12Device7* d3d7 = nullptr;
#endif
    // Must outlive every pool, buffer, texture and query pool made from it; release resets it
    // after all other owned objects.
    std::unique_ptr<D3D12MemoryAllocator> allocator;
    // Highest shader model from the feature query, in the D3D_SHADER_MODEL form where 0x60 is 6.0.
    uint32_t shaderModel = 0;
    // Created only when ray tracing is available; their root signatures are passed to every ray
    // tracing pipeline.
    std::unique_ptr<D3D12PipelineLayout> rtGlobalPipelineLayout;
    std::unique_ptr<D3D12PipelineLayout> rtLocalPipelineLayout;
    // Shared by all descriptor sets and framebuffers of this device; setShaderBindingTableInfo
    // turns a set's offsets into GPU handles through the view and sampler heaps.
    std::unique_ptr<D3D12DescriptorHeapAllocator> viewHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> samplerHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> colorTargetHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> depthTargetHeapAllocator;
    // Exists only when useGPUUploadPool is true.
    std::unique_ptr<D3D12Pool> gpuUploadPool;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    // Ticks per second read from a direct queue; stays 1 when that query fails or no queue could
    // be made. Each query pool receives it.
    uint64_t timestampFrequency = 1;
    // Copy of the unified-memory capability of the chosen device; it decides whether the upload
    // pool exists and how createBuffer and createPool treat upload heaps.
    bool useGPUUploadPool = false;

private:
    // Reads the feature queries of a candidate device into the capability fields they decide.
    // False when its shader-model query fails (the adapter is then skipped).
    bool queryFeatures(ID3D12Device* candidate, RenderDeviceCapabilities& caps, uint32_t& model) const;
    // Called by the destructor; resets each owned object and sets each released interface pointer
    // to null.
    void release();
};

class D3D12Interface : public RenderInterface {
public:
    D3D12Interface();
    ~D3D12Interface() override;
    // Returns null when the device accepted no adapter.
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName = std::string()) override;
    const std::vector<std::string>& getDeviceNames() const override { return deviceNames; }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
    // Whether the interface can create devices: a DXGI factory on Windows; on Linux vkd3d creates
    // its device without one.
    bool isValid() const;

#ifdef _WIN32
    // Null when factory creation failed.
    IDXGIFactory4* dxgiFactory = nullptr;
#endif
    RenderInterfaceCapabilities capabilities;
    // Names of hardware, non-remote adapters in enumeration order; empty on Linux.
    std::vector<std::string> deviceNames;
    // True only when the version-5 factory reports tearing support.
    bool tearingSupported = false;
};

} // namespace nerith
