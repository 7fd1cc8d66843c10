/*
 * Translates backend-neutral sampler and descriptor-set descriptions into Vulkan objects and
 * writes individual descriptors into them. computeDescriptorSetShape flattens the ranges of a
 * RenderDescriptorSetDesc into one list of descriptor indices, noting for each its range and the
 * first index of that range, and totals the pool sizes per Vulkan descriptor type.
 * VulkanDescriptorSetLayout and VulkanDescriptorSet both compute this shape from the same desc and
 * device capability, so the layout's lookup tables, the pool sizes and the variable count agree.
 * Each set owns a one-set pool and its own layout, and every set* call turns a flat index into a
 * binding and array element and issues a one-descriptor update.
 */
#include "vulkan.h"

#include <cstdio>

namespace nerith {

// Builds the create info field by field; the result refers to no outside memory, so it can be
// returned by value and used later.
VkSamplerCreateInfo toSamplerCreateInfo(const RenderSamplerDesc& desc) {
    auto filter = [](RenderFilter f) { return (f == RenderFilter::LINEAR) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; };
    // Maps the engine's address-mode value N to the Vulkan value N - 1, so the two enums must keep
    // the same order with the engine's values starting one higher.
    auto address = [](RenderTextureAddressMode mode) { return VkSamplerAddressMode(uint32_t(mode) - 1); };
    VkSamplerCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    createInfo.minFilter = filter(desc.minFilter);
    createInfo.magFilter = filter(desc.magFilter);
    createInfo.mipmapMode =
        (desc.mipmapMode == RenderMipmapMode::LINEAR) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    createInfo.addressModeU = address(desc.addressU);
    createInfo.addressModeV = address(desc.addressV);
    createInfo.addressModeW = address(desc.addressW);
    createInfo.mipLodBias = desc.mipLODBias;
    createInfo.anisotropyEnable = desc.anisotropyEnabled;
    createInfo.maxAnisotropy = float(desc.maxAnisotropy);
    createInfo.compareEnable = desc.comparisonEnabled;
    // The comparison function is mapped by the same minus-one shift, so its order must match
    // VkCompareOp.
    createInfo.compareOp = VkCompareOp(uint32_t(desc.comparisonFunction) - 1);
    createInfo.minLod = desc.minLOD;
    createInfo.maxLod = desc.maxLOD;
    switch (desc.borderColor) {
    case RenderBorderColor::TRANSPARENT_BLACK: createInfo.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK; break;
    case RenderBorderColor::OPAQUE_BLACK: createInfo.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK; break;
    case RenderBorderColor::OPAQUE_WHITE: createInfo.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE; break;
    // Any border color outside the three listed values gets VK_BORDER_COLOR_MAX_ENUM.
    default: createInfo.borderColor = VK_BORDER_COLOR_MAX_ENUM; break;
    }
    createInfo.unnormalizedCoordinates = VK_FALSE;
    return createInfo;
}

// If creation fails the failure is reported and vk stays VK_NULL_HANDLE, which the destructor
// checks before destroying.
VulkanSampler::VulkanSampler(VulkanDevice* owner, const RenderSamplerDesc& desc) : device(owner) {
    const VkSamplerCreateInfo createInfo = toSamplerCreateInfo(desc);
    VkResult res = vkCreateSampler(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateSampler", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySampler(device->vk, vk, nullptr);
    }
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<VulkanSampler>(this, desc);
}

// All four structured and byte-address buffer kinds, read-only or read-write, become plain storage
// buffers. Any value not listed yields VK_DESCRIPTOR_TYPE_MAX_ENUM.
VkDescriptorType toDescriptorType(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RenderDescriptorRangeType::FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case RenderDescriptorRangeType::TEXTURE: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case RenderDescriptorRangeType::SAMPLER: return VK_DESCRIPTOR_TYPE_SAMPLER;
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE: return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    default: return VK_DESCRIPTOR_TYPE_MAX_ENUM;
    }
}

// For ranges of count 2 and 3, indexBase becomes [0,0,2,2,2] and bindingIndex [0,0,1,1,1], so flat
// index 3 lies in range 1 at element 3 - 2 = 1. Pool sizes add range.count per type, except a
// variable last range, which adds the variable count.
DescriptorSetShape computeDescriptorSetShape(const RenderDescriptorSetDesc& desc, bool descriptorIndexing) {
    DescriptorSetShape shape;
    const uint32_t rangeCount = desc.descriptorRangesCount;
    // Without descriptor indexing a boundless last range cannot have a variable count; it
    // is then an ordinary range of its full count.
    const bool variable = desc.lastRangeIsBoundless && descriptorIndexing && (rangeCount > 0);
    for (uint32_t i = 0; i < rangeCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        // The first flat index of this range equals the number of indices already emitted by
        // earlier ranges.
        const uint32_t base = uint32_t(shape.indexBase.size());
        for (uint32_t j = 0; j < range.count; j++) {
            shape.indexBase.push_back(base);
            shape.bindingIndex.push_back(i);
        }
        const VkDescriptorType type = toDescriptorType(range.type);
        if (variable && (i == rangeCount - 1)) {
            // A boundless size of zero becomes one, so the variable count, and the pool share it
            // adds, is never zero.
            shape.variableCount = (desc.boundlessRangeSize == 0) ? 1 : desc.boundlessRangeSize;
            shape.poolSizes[type] += shape.variableCount;
        } else if (range.count > 0) {
            shape.poolSizes[type] += range.count;
        }
    }
    return shape;
}

// The layout keeps the shape's flat-index tables and its binding list so that
// VulkanDescriptorSet::locate can map indices without recomputing anything.
VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice* owner, const RenderDescriptorSetDesc& desc)
    : device(owner) {
    // These scratch vectors are reused across constructions on the same thread and cleared each
    // time, so they only need to live until vkCreateDescriptorSetLayout returns.
    thread_local std::vector<VkSampler> immutableSamplers;
    thread_local std::vector<VkDescriptorBindingFlags> bindingFlags;
    immutableSamplers.clear();
    bindingFlags.clear();

    const DescriptorSetShape shape = computeDescriptorSetShape(desc, device->capabilities.descriptorIndexing);
    descriptorIndexBases = shape.indexBase;
    descriptorBindingIndices = shape.bindingIndex;

    // Immutable samplers are gathered first so that the array no longer moves when the
    // bindings point into it.
    std::vector<size_t> samplerStarts(desc.descriptorRangesCount, SIZE_MAX);
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            samplerStarts[i] = immutableSamplers.size();
            for (uint32_t j = 0; j < range.count; j++) {
                // A range with immutable samplers must provide range.count sampler pointers, all
                // of them VulkanSampler objects.
                immutableSamplers.push_back(static_cast<const VulkanSampler*>(range.immutableSampler[j])->vk);
            }
        }
    }
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        VkDescriptorSetLayoutBinding binding = {};
        binding.binding = range.binding;
        binding.descriptorType = toDescriptorType(range.type);
        binding.descriptorCount = range.count;
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        // The address is taken only after every sampler has been pushed, so later reallocation of
        // immutableSamplers cannot invalidate it.
        binding.pImmutableSamplers = (samplerStarts[i] != SIZE_MAX) ? &immutableSamplers[samplerStarts[i]] : nullptr;
        setBindings.push_back(binding);
    }

    VkDescriptorSetLayoutCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    createInfo.bindingCount = uint32_t(setBindings.size());
    createInfo.pBindings = setBindings.data();
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo = {};
    // Only a shape with a variable last range gets binding flags, and only the last binding
    // receives them; every other binding gets zero.
    if (shape.variableCount > 0) {
        bindingFlags.assign(setBindings.size(), 0);
        bindingFlags.back() = VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT |
                              VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT;
        flagsInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
        flagsInfo.bindingCount = uint32_t(bindingFlags.size());
        flagsInfo.pBindingFlags = bindingFlags.data();
        // flagsInfo is declared outside the if so that the pNext pointer stays valid through the
        // vkCreateDescriptorSetLayout call.
        createInfo.pNext = &flagsInfo;
        // A layout with an update-after-bind binding must carry this flag, and
        // createDescriptorPool sets the matching pool flag when the set has a variable count.
        createInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
    }
    VkResult res = vkCreateDescriptorSetLayout(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateDescriptorSetLayout", res);
        vk = VK_NULL_HANDLE;
    }
    // The bindings are kept for lookups only; their sampler pointers are not.
    for (VkDescriptorSetLayoutBinding& binding : setBindings) {
        // These pointers refer to thread-local storage that the next layout built on this thread
        // clears and refills.
        binding.pImmutableSamplers = nullptr;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device->vk, vk, nullptr);
    }
}

// Each pool holds exactly one set (maxSets is 1), sized by the per-type totals from the shape. On
// failure it reports the error and returns VK_NULL_HANDLE.
VkDescriptorPool VulkanDevice::createDescriptorPool(VulkanDevice* device,
                                                    const std::unordered_map<VkDescriptorType, uint32_t>& typeCounts,
                                                    bool updateAfterBind) {
    // Converts the map into the array form Vulkan expects; the order of entries does not matter.
    thread_local std::vector<VkDescriptorPoolSize> poolSizes;
    poolSizes.clear();
    for (const auto& entry : typeCounts) {
        poolSizes.push_back({entry.first, entry.second});
    }
    VkDescriptorPoolCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    createInfo.flags = updateAfterBind ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : 0;
    createInfo.maxSets = 1;
    createInfo.poolSizeCount = uint32_t(poolSizes.size());
    createInfo.pPoolSizes = poolSizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkResult res = vkCreateDescriptorPool(device->vk, &createInfo, nullptr, &pool);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateDescriptorPool", res);
        return VK_NULL_HANDLE;
    }
    return pool;
}

// The shape is computed with the same desc and capability flag as the layout constructed next, so
// the pool sizes and variable count match the layout's bindings.
VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice* owner, const RenderDescriptorSetDesc& desc) : device(owner) {
    const DescriptorSetShape shape = computeDescriptorSetShape(desc, device->capabilities.descriptorIndexing);
    setLayout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    const bool variable = shape.variableCount > 0;
    descriptorPool = VulkanDevice::createDescriptorPool(device, shape.poolSizes, variable);
    // Without a pool no set is allocated; vkAllocateDescriptorSets is skipped.
    if (descriptorPool == VK_NULL_HANDLE) {
        return;
    }
    VkDescriptorSetAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorPool = descriptorPool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &setLayout->vk;
    VkDescriptorSetVariableDescriptorCountAllocateInfo countInfo = {};
    if (variable) {
        countInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO;
        countInfo.descriptorSetCount = 1;
        // Points at the local shape, which lives until allocation returns; the count must not
        // exceed the layout's descriptorCount for that binding.
        countInfo.pDescriptorCounts = &shape.variableCount;
        allocateInfo.pNext = &countInfo;
    }
    VkResult res = vkAllocateDescriptorSets(device->vk, &allocateInfo, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkAllocateDescriptorSets", res);
        vk = VK_NULL_HANDLE;
    }
}

// Destroying the pool also frees the set allocated from it, so the set is not freed separately;
// the layout is released afterward.
VulkanDescriptorSet::~VulkanDescriptorSet() {
    if (descriptorPool != VK_NULL_HANDLE) {
        vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
    }
    setLayout.reset();
}

// Uses the layout's tables: for flat index 3 with ranges of 2 and 3, bindingIndex gives range 1,
// its stored binding number is returned, and the array element is 3 - indexBase 2 = 1. Indices
// past the last flat entry return false.
bool VulkanDescriptorSet::locate(uint32_t descriptorIndex, uint32_t& binding, uint32_t& arrayElement,
                                 VkDescriptorType& type) const {
    if (descriptorIndex >= setLayout->descriptorBindingIndices.size()) {
        return false;
    }
    const VkDescriptorSetLayoutBinding& entry =
        setLayout->setBindings[setLayout->descriptorBindingIndices[descriptorIndex]];
    binding = entry.binding;
    arrayElement = descriptorIndex - setLayout->descriptorIndexBases[descriptorIndex];
    type = entry.descriptorType;
    return true;
}

// Callers fill only the payload pointer or pNext chain; this fills the target set, binding,
// element and type, then updates that single descriptor at once.
void VulkanDescriptorSet::write(VkWriteDescriptorSet& write, uint32_t descriptorIndex) {
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = vk;
    write.descriptorCount = 1;
    // An out-of-range index leaves the set untouched.
    if (!locate(descriptorIndex, write.dstBinding, write.dstArrayElement, write.descriptorType)) {
        return;
    }
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView* bufferStructuredView,
                                    const RenderBufferFormattedView* bufferFormattedView) {
    if (buffer == nullptr) {
        return;
    }
    const auto* vulkanBuffer = static_cast<const VulkanBuffer*>(buffer);
    VkDescriptorBufferInfo bufferInfo = {};
    bufferInfo.buffer = vulkanBuffer->vk;
    // A bufferSize of zero binds the whole buffer as given by its desc size.
    bufferInfo.range = (bufferSize > 0) ? bufferSize : vulkanBuffer->desc.size;
    if ((bufferStructuredView != nullptr) && (bufferFormattedView == nullptr)) {
        // For structured views the offset is stride times first element, e.g. stride 16 and
        // firstElement 4 give offset 64. A formatted view takes precedence and ignores this
        // offset.
        bufferInfo.offset = uint64_t(bufferStructuredView->structureByteStride) * bufferStructuredView->firstElement;
    }
    VkWriteDescriptorSet writeInfo = {};
    VkBufferView texelView = VK_NULL_HANDLE;
    // With a formatted view the descriptor uses a texel buffer view instead of bufferInfo; the
    // descriptor type still comes from the layout, so the view kind must match the range type.
    if (bufferFormattedView != nullptr) {
        texelView = static_cast<const VulkanBufferFormattedView*>(bufferFormattedView)->vk;
        writeInfo.pTexelBufferView = &texelView;
    } else {
        writeInfo.pBufferInfo = &bufferInfo;
    }
    write(writeInfo, descriptorIndex);
}

void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture,
                                     RenderTextureLayout textureLayout, const RenderTextureView* textureView) {
    if (texture == nullptr) {
        return;
    }
    VkDescriptorImageInfo imageInfo = {};
    // An explicit view wins; otherwise the texture's own default image view is used.
    imageInfo.imageView = (textureView != nullptr) ? static_cast<const VulkanTextureView*>(textureView)->vk
                                                   : static_cast<const VulkanTexture*>(texture)->imageView;
    imageInfo.imageLayout = toImageLayout(textureLayout);
    VkWriteDescriptorSet writeInfo = {};
    writeInfo.pImageInfo = &imageInfo;
    write(writeInfo, descriptorIndex);
}

void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) {
        return;
    }
    VkDescriptorImageInfo imageInfo = {};
    imageInfo.sampler = static_cast<const VulkanSampler*>(sampler)->vk;
    // Vulkan ignores the image layout for sampler-only descriptors, so it is left undefined.
    imageInfo.imageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkWriteDescriptorSet writeInfo = {};
    writeInfo.pImageInfo = &imageInfo;
    write(writeInfo, descriptorIndex);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                   const RenderAccelerationStructure* accelerationStructure) {
    if (accelerationStructure == nullptr) {
        return;
    }
    VkAccelerationStructureKHR handle = static_cast<const VulkanAccelerationStructure*>(accelerationStructure)->vk;
    VkWriteDescriptorSetAccelerationStructureKHR structureInfo = {};
    structureInfo.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR;
    structureInfo.accelerationStructureCount = 1;
    structureInfo.pAccelerationStructures = &handle;
    VkWriteDescriptorSet writeInfo = {};
    // The acceleration structure goes through pNext; its count of one matches the descriptorCount
    // of one set in write.
    writeInfo.pNext = &structureInfo;
    write(writeInfo, descriptorIndex);
}

std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<VulkanDescriptorSet>(this, desc);
}

} // namespace nerith
