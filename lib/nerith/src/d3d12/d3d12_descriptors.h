/*
 * Declares the Direct3D 12 objects that shaders bind to: a sampler kept as a filled sampler
 * description, an acceleration-structure record that only names a buffer range, a descriptor set
 * whose views and samplers occupy ranges of two device-wide descriptor heaps, and a pipeline
 * layout holding the root signature plus the root-parameter indices at which each set's tables go.
 * Ray tracing code reads a set's heap offsets together with a layout's root indices to build root
 * arguments.
 */
#pragma once

// Samplers, descriptor sets and root signatures of the Direct3D 12 back end.

#include "d3d12_api.h"
#include "d3d12_logic.h"
#include "d3d12_resources.h"

#include <nerith/rhi.h>

#include <vector>

namespace nerith {

class D3D12Sampler : public RenderSampler {
public:
    explicit D3D12Sampler(const RenderSamplerDesc& desc);
    D3D12_SAMPLER_DESC samplerDesc = {};
    RenderBorderColor borderColor;
    RenderShaderVisibility shaderVisibility;
};

// A record of a buffer range that holds an acceleration structure; no Direct3D object.
class D3D12AccelerationStructure : public RenderAccelerationStructure {
public:
    D3D12AccelerationStructure(const D3D12Buffer* buffer, uint64_t offset, uint64_t size,
                               RenderAccelerationStructureType type)
        : buffer(buffer), offset(offset), size(size), type(type) {}
    // The device address is the buffer's address plus the range offset: a buffer at 0x10000 with
    // offset 256 gives 0x10100. The buffer is not owned, so it must outlive this record.
    uint64_t gpuAddress() const { return buffer->getDeviceAddress() + offset; }
    const D3D12Buffer* buffer;
    uint64_t offset;
    uint64_t size;
    RenderAccelerationStructureType type;
};

class D3D12DescriptorSet : public RenderDescriptorSet {
public:
    D3D12DescriptorSet(ID3D12Device* device, D3D12DescriptorHeapAllocator& viewHeap,
                       D3D12DescriptorHeapAllocator& samplerHeap, const RenderDescriptorSetDesc& desc);
    ~D3D12DescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize = 0,
                   const RenderBufferStructuredView* bufferStructuredView = nullptr,
                   const RenderBufferFormattedView* bufferFormattedView = nullptr) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView = nullptr) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;

    ID3D12Device* device;
    // References to the device's shared heaps; the set holds ranges inside them, so the heaps must
    // outlive the set.
    D3D12DescriptorHeapAllocator& viewHeap;
    D3D12DescriptorHeapAllocator& samplerHeap;
    // Start of the set's range in each heap, left at InvalidOffset when nothing is held there; the
    // ray tracing code reads an offset only when the matching count is above zero.
    uint32_t viewOffset = d3d12::InvalidOffset;
    uint32_t viewCount = 0;
    uint32_t samplerOffset = d3d12::InvalidOffset;
    uint32_t samplerCount = 0;
    d3d12::DescriptorSetLayout layout;

private:
    D3D12_CPU_DESCRIPTOR_HANDLE viewHandle(uint32_t index) const;
};

class D3D12PipelineLayout : public RenderPipelineLayout {
public:
    D3D12PipelineLayout(ID3D12Device* device, const RenderPipelineLayoutDesc& desc);
    ~D3D12PipelineLayout() override;

    ID3D12RootSignature* rootSignature = nullptr;
    std::vector<RenderPushConstantRange> pushConstantRanges;
    // Indexed by set index: the root-parameter index at which that set's view table or sampler
    // table is bound. rootCount is the number of root parameters these indices point into.
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    std::vector<std::pair<uint32_t, RenderRootDescriptorType>> rootDescriptors;
    uint32_t setCount = 0;
    uint32_t rootCount = 0;
};

} // namespace nerith
