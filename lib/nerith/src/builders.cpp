/*
 * Builds the description structures that the device needs for a descriptor set or a pipeline
 * layout, and keeps the memory they point into. Each builder is used in the same order: begin
 * clears it, the add calls append ranges, end points the description at the builder's own vectors,
 * and create hands that description to the device. Pointers are taken only in end, because
 * appending to a vector may move its storage. Immutable sampler lists and copied ranges are held
 * in the builder, so the caller's arrays need not outlive the add call, and the builder must stay
 * alive while create runs.
 */
#include "nerith/builders.h"

#include <cassert>

namespace nerith {

// Clearing the vectors drops the storage that the previous description pointed into, so a
// description from an earlier end is no longer usable after begin.
void DescriptorSetBuilder::begin() {
    samplerPointerArrays.clear();
    descriptorRanges.clear();
    descriptorSetDesc = {};
    open = true;
    descriptorIndexCount = 0;
}

// Returns the running index of the range's first descriptor. For example, addTexture(0, 4) then
// addSampler(1, 2) return 0 and 4, and leave descriptorIndexCount at 6.
uint32_t DescriptorSetBuilder::addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count) {
    assert(open);
    RenderDescriptorRange range;
    range.type = type;
    range.count = count;
    range.binding = binding;
    descriptorRanges.push_back(range);
    const uint32_t first = descriptorIndexCount;
    descriptorIndexCount += count;
    return first;
}

uint32_t DescriptorSetBuilder::addConstantBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addFormattedBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::FORMATTED_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addReadWriteFormattedBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addTexture(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::TEXTURE, binding, count);
}

uint32_t DescriptorSetBuilder::addReadWriteTexture(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::READ_WRITE_TEXTURE, binding, count);
}

uint32_t DescriptorSetBuilder::addSampler(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::SAMPLER, binding, count);
}

uint32_t DescriptorSetBuilder::addStructuredBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::STRUCTURED_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addReadWriteStructuredBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addByteAddressBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addReadWriteByteAddressBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addAccelerationStructure(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::ACCELERATION_STRUCTURE, binding, count);
}

// The caller's sampler pointers are copied into a vector owned by the builder, and the new range
// points at that copy rather than at the caller's array.
uint32_t DescriptorSetBuilder::addImmutableSampler(uint32_t binding, const RenderSampler* const* samplers,
                                                   uint32_t count) {
    samplerPointerArrays.emplace_back(samplers, samplers + count);
    // addRange runs after the copy is stored, so back() below is the range that was just appended.
    const uint32_t first = addRange(RenderDescriptorRangeType::SAMPLER, binding, count);
    descriptorRanges.back().immutableSampler = samplerPointerArrays.back().data();
    return first;
}

uint32_t DescriptorSetBuilder::addImmutableSampler(uint32_t binding, const RenderSampler* sampler) {
    return addImmutableSampler(binding, &sampler, 1);
}

// The range pointer is taken only now, because later push_back calls could have moved the vector.
// The boundless flag and size apply to the last range added. The builder stays closed until the
// next begin.
void DescriptorSetBuilder::end(bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    assert(open);
    descriptorSetDesc.descriptorRanges = descriptorRanges.data();
    descriptorSetDesc.descriptorRangesCount = uint32_t(descriptorRanges.size());
    descriptorSetDesc.lastRangeIsBoundless = lastRangeIsBoundless;
    descriptorSetDesc.boundlessRangeSize = boundlessRangeSize;
    open = false;
}

// The description points into this builder's vectors, so it is valid only while the builder is
// alive and has not been reopened.
std::unique_ptr<RenderDescriptorSet> DescriptorSetBuilder::create(RenderDevice* device) const {
    assert(!open);
    return device->createDescriptorSet(descriptorSetDesc);
}

// Resets every vector, including the offsets that end uses to point each set description at its
// own ranges.
void PipelineLayoutBuilder::begin(bool isLocal, bool allowInputLayout) {
    pushConstantRanges.clear();
    samplerPointerArrays.clear();
    descriptorRanges.clear();
    descriptorSetDescs.clear();
    descriptorRangeOffsets.clear();
    rootDescriptorDescs.clear();
    layoutDesc = {};
    layoutDesc.isLocal = isLocal;
    layoutDesc.allowInputLayout = allowInputLayout;
    open = true;
}

// Every push constant range is stored at offset 0; the binding and set say where it goes.
void PipelineLayoutBuilder::addPushConstant(uint32_t binding, uint32_t set, uint32_t size,
                                            RenderShaderStageFlags stageFlags) {
    assert(open);
    RenderPushConstantRange range;
    range.binding = binding;
    range.set = set;
    range.offset = 0;
    range.size = size;
    range.stageFlags = stageFlags;
    pushConstantRanges.push_back(range);
}

// Records where this set's ranges start in the shared range vector, then copies them. A set with 3
// ranges added first starts at offset 0, and a set with 2 ranges added next starts at 3. The
// stored description still points at the caller's ranges until end rewrites it. The return value
// is the set's index.
uint32_t PipelineLayoutBuilder::addDescriptorSet(const RenderDescriptorSetDesc& desc) {
    assert(open);
    descriptorRangeOffsets.push_back(uint32_t(descriptorRanges.size()));
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        RenderDescriptorRange range = desc.descriptorRanges[i];
        // A range with immutable samplers has its sampler pointer array copied as well, so the
        // source set builder can be reused or destroyed.
        if (range.immutableSampler != nullptr) {
            samplerPointerArrays.emplace_back(range.immutableSampler, range.immutableSampler + range.count);
            range.immutableSampler = samplerPointerArrays.back().data();
        }
        descriptorRanges.push_back(range);
    }
    descriptorSetDescs.push_back(desc);
    return uint32_t(descriptorSetDescs.size() - 1);
}

// The set builder must have been ended, so that its description holds the range pointer and count.
uint32_t PipelineLayoutBuilder::addDescriptorSet(const DescriptorSetBuilder& builder) {
    assert(!builder.open);
    return addDescriptorSet(builder.descriptorSetDesc);
}

void PipelineLayoutBuilder::addRootDescriptor(uint32_t shaderRegister, uint32_t registerSpace,
                                              RenderRootDescriptorType type) {
    assert(open);
    rootDescriptorDescs.push_back({shaderRegister, registerSpace, type});
}

// Must run after every add call, because the pointers taken here become invalid if the vectors
// grow again.
void PipelineLayoutBuilder::end() {
    assert(open);
    // The range vector no longer grows: the set descriptions can point into it.
    for (size_t i = 0; i < descriptorSetDescs.size(); i++) {
        // A set with no ranges gets nullptr rather than an address taken at its offset, which
        // could lie one past the end of the vector.
        descriptorSetDescs[i].descriptorRanges =
            descriptorSetDescs[i].descriptorRangesCount > 0 ? &descriptorRanges[descriptorRangeOffsets[i]] : nullptr;
    }
    layoutDesc.pushConstantRanges = pushConstantRanges.data();
    layoutDesc.pushConstantRangesCount = uint32_t(pushConstantRanges.size());
    layoutDesc.descriptorSetDescs = descriptorSetDescs.data();
    layoutDesc.descriptorSetDescsCount = uint32_t(descriptorSetDescs.size());
    layoutDesc.rootDescriptorDescs = rootDescriptorDescs.data();
    layoutDesc.rootDescriptorDescsCount = uint32_t(rootDescriptorDescs.size());
    open = false;
}

// As with the set builder, the layout description points into this builder's vectors for the whole
// call.
std::unique_ptr<RenderPipelineLayout> PipelineLayoutBuilder::create(RenderDevice* device) const {
    assert(!open);
    return device->createPipelineLayout(layoutDesc);
}

} // namespace nerith
