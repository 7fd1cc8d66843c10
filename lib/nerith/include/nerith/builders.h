#pragma once
// Builders of descriptor-set and pipeline-layout descriptions. The descriptions point
// into storage the builder owns, so a builder must outlive every use of its description
// and cannot be copied.
#include "nerith/rhi.h"

#include <list>
#include <memory>
#include <vector>

namespace nerith {

class DescriptorSetBuilder {
public:
    DescriptorSetBuilder() = default;
    DescriptorSetBuilder(const DescriptorSetBuilder&) = delete;
    DescriptorSetBuilder& operator=(const DescriptorSetBuilder&) = delete;

    // Clears everything and opens the builder.
    void begin();
    // Each add returns the index of the range's first descriptor inside the set.
    uint32_t addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count = 1);
    uint32_t addConstantBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addFormattedBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteFormattedBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addTexture(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteTexture(uint32_t binding, uint32_t count = 1);
    uint32_t addSampler(uint32_t binding, uint32_t count = 1);
    uint32_t addStructuredBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteStructuredBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addByteAddressBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteByteAddressBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addAccelerationStructure(uint32_t binding, uint32_t count = 1);
    // Keeps a copy of the sampler pointers; the samplers become part of the layout.
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler* const* samplers, uint32_t count = 1);
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler* sampler);
    // Closes the builder: the description points at the ranges added.
    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
    std::unique_ptr<RenderDescriptorSet> create(RenderDevice* device) const;

    std::list<std::vector<const RenderSampler*>> samplerPointerArrays;
    std::vector<RenderDescriptorRange> descriptorRanges;
    RenderDescriptorSetDesc descriptorSetDesc;
    bool open = false;
    uint32_t descriptorIndexCount = 0;
};

class PipelineLayoutBuilder {
public:
    PipelineLayoutBuilder() = default;
    PipelineLayoutBuilder(const PipelineLayoutBuilder&) = delete;
    PipelineLayoutBuilder& operator=(const PipelineLayoutBuilder&) = delete;

    void begin(bool isLocal = false, bool allowInputLayout = false);
    void addPushConstant(uint32_t binding, uint32_t set, uint32_t size, RenderShaderStageFlags stageFlags);
    // Copies the description, its ranges and their immutable samplers; returns the set's
    // index in the layout.
    uint32_t addDescriptorSet(const RenderDescriptorSetDesc& desc);
    uint32_t addDescriptorSet(const DescriptorSetBuilder& builder);
    void addRootDescriptor(uint32_t shaderRegister, uint32_t registerSpace, RenderRootDescriptorType type);
    // Points the description at the copies and closes the builder.
    void end();
    std::unique_ptr<RenderPipelineLayout> create(RenderDevice* device) const;

    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::list<std::vector<const RenderSampler*>> samplerPointerArrays;
    std::vector<RenderDescriptorRange> descriptorRanges;
    std::vector<RenderDescriptorSetDesc> descriptorSetDescs;
    std::vector<uint32_t> descriptorRangeOffsets;
    std::vector<RenderRootDescriptorDesc> rootDescriptorDescs;
    RenderPipelineLayoutDesc layoutDesc;
    bool open = false;
};

} // namespace nerith
