/*
 * Maps the engine's formats, layouts and flag sets to Vulkan values, and builds buffers, textures,
 * their views and memory pools. A buffer or texture first creates its Vulkan handle and reads its
 * memory requirements. It then allocates through device->allocator, from a pool when it was made
 * by a VulkanPool, and binds the memory. Any failed step destroys the handle and frees the
 * allocation, leaving both null. Views keep a pointer to the buffer or texture they view and reach
 * the device through it.
 */
#include "vulkan.h"

#include <algorithm>
#include <cstdio>

namespace nerith {

// Typeless formats take the Vulkan format of their first typed twin, so R8G8B8A8_TYPELESS becomes
// VK_FORMAT_R8G8B8A8_UNORM. Any format not listed returns VK_FORMAT_UNDEFINED.
VkFormat toVkFormat(RenderFormat format) {
    switch (format) {
    case RenderFormat::R32G32B32A32_TYPELESS:
    case RenderFormat::R32G32B32A32_FLOAT: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case RenderFormat::R32G32B32A32_UINT: return VK_FORMAT_R32G32B32A32_UINT;
    case RenderFormat::R32G32B32A32_SINT: return VK_FORMAT_R32G32B32A32_SINT;
    case RenderFormat::R32G32B32_TYPELESS:
    case RenderFormat::R32G32B32_FLOAT: return VK_FORMAT_R32G32B32_SFLOAT;
    case RenderFormat::R32G32B32_UINT: return VK_FORMAT_R32G32B32_UINT;
    case RenderFormat::R32G32B32_SINT: return VK_FORMAT_R32G32B32_SINT;
    case RenderFormat::R16G16B16A16_TYPELESS:
    case RenderFormat::R16G16B16A16_FLOAT: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case RenderFormat::R16G16B16A16_UNORM: return VK_FORMAT_R16G16B16A16_UNORM;
    case RenderFormat::R16G16B16A16_UINT: return VK_FORMAT_R16G16B16A16_UINT;
    case RenderFormat::R16G16B16A16_SNORM: return VK_FORMAT_R16G16B16A16_SNORM;
    case RenderFormat::R16G16B16A16_SINT: return VK_FORMAT_R16G16B16A16_SINT;
    case RenderFormat::R32G32_TYPELESS:
    case RenderFormat::R32G32_FLOAT: return VK_FORMAT_R32G32_SFLOAT;
    case RenderFormat::R32G32_UINT: return VK_FORMAT_R32G32_UINT;
    case RenderFormat::R32G32_SINT: return VK_FORMAT_R32G32_SINT;
    case RenderFormat::R8G8B8A8_TYPELESS:
    case RenderFormat::R8G8B8A8_UNORM: return VK_FORMAT_R8G8B8A8_UNORM;
    case RenderFormat::R8G8B8A8_UINT: return VK_FORMAT_R8G8B8A8_UINT;
    case RenderFormat::R8G8B8A8_SNORM: return VK_FORMAT_R8G8B8A8_SNORM;
    case RenderFormat::R8G8B8A8_SINT: return VK_FORMAT_R8G8B8A8_SINT;
    case RenderFormat::B8G8R8A8_UNORM: return VK_FORMAT_B8G8R8A8_UNORM;
    case RenderFormat::R16G16_TYPELESS:
    case RenderFormat::R16G16_FLOAT: return VK_FORMAT_R16G16_SFLOAT;
    case RenderFormat::R16G16_UNORM: return VK_FORMAT_R16G16_UNORM;
    case RenderFormat::R16G16_UINT: return VK_FORMAT_R16G16_UINT;
    case RenderFormat::R16G16_SNORM: return VK_FORMAT_R16G16_SNORM;
    case RenderFormat::R16G16_SINT: return VK_FORMAT_R16G16_SINT;
    case RenderFormat::R32_TYPELESS:
    case RenderFormat::R32_FLOAT: return VK_FORMAT_R32_SFLOAT;
    case RenderFormat::D32_FLOAT: return VK_FORMAT_D32_SFLOAT;
    case RenderFormat::D32_FLOAT_S8_UINT: return VK_FORMAT_D32_SFLOAT_S8_UINT;
    case RenderFormat::R32_UINT: return VK_FORMAT_R32_UINT;
    case RenderFormat::R32_SINT: return VK_FORMAT_R32_SINT;
    case RenderFormat::R8G8_TYPELESS:
    case RenderFormat::R8G8_UNORM: return VK_FORMAT_R8G8_UNORM;
    case RenderFormat::R8G8_UINT: return VK_FORMAT_R8G8_UINT;
    case RenderFormat::R8G8_SNORM: return VK_FORMAT_R8G8_SNORM;
    case RenderFormat::R8G8_SINT: return VK_FORMAT_R8G8_SINT;
    case RenderFormat::R16_TYPELESS:
    case RenderFormat::R16_FLOAT: return VK_FORMAT_R16_SFLOAT;
    case RenderFormat::D16_UNORM: return VK_FORMAT_D16_UNORM;
    case RenderFormat::R16_UNORM: return VK_FORMAT_R16_UNORM;
    case RenderFormat::R16_UINT: return VK_FORMAT_R16_UINT;
    case RenderFormat::R16_SNORM: return VK_FORMAT_R16_SNORM;
    case RenderFormat::R16_SINT: return VK_FORMAT_R16_SINT;
    case RenderFormat::R8_TYPELESS:
    case RenderFormat::R8_UNORM: return VK_FORMAT_R8_UNORM;
    case RenderFormat::R8_UINT: return VK_FORMAT_R8_UINT;
    case RenderFormat::R8_SNORM: return VK_FORMAT_R8_SNORM;
    case RenderFormat::R8_SINT: return VK_FORMAT_R8_SINT;
    case RenderFormat::BC1_TYPELESS:
    case RenderFormat::BC1_UNORM: return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case RenderFormat::BC1_UNORM_SRGB: return VK_FORMAT_BC1_RGBA_SRGB_BLOCK;
    case RenderFormat::BC2_TYPELESS:
    case RenderFormat::BC2_UNORM: return VK_FORMAT_BC2_UNORM_BLOCK;
    case RenderFormat::BC2_UNORM_SRGB: return VK_FORMAT_BC2_SRGB_BLOCK;
    case RenderFormat::BC3_TYPELESS:
    case RenderFormat::BC3_UNORM: return VK_FORMAT_BC3_UNORM_BLOCK;
    case RenderFormat::BC3_UNORM_SRGB: return VK_FORMAT_BC3_SRGB_BLOCK;
    case RenderFormat::BC4_TYPELESS:
    case RenderFormat::BC4_UNORM: return VK_FORMAT_BC4_UNORM_BLOCK;
    case RenderFormat::BC4_SNORM: return VK_FORMAT_BC4_SNORM_BLOCK;
    case RenderFormat::BC5_TYPELESS:
    case RenderFormat::BC5_UNORM: return VK_FORMAT_BC5_UNORM_BLOCK;
    case RenderFormat::BC5_SNORM: return VK_FORMAT_BC5_SNORM_BLOCK;
    case RenderFormat::BC6H_TYPELESS:
    case RenderFormat::BC6H_UF16: return VK_FORMAT_BC6H_UFLOAT_BLOCK;
    case RenderFormat::BC6H_SF16: return VK_FORMAT_BC6H_SFLOAT_BLOCK;
    case RenderFormat::BC7_TYPELESS:
    case RenderFormat::BC7_UNORM: return VK_FORMAT_BC7_UNORM_BLOCK;
    case RenderFormat::BC7_UNORM_SRGB: return VK_FORMAT_BC7_SRGB_BLOCK;
    default: return VK_FORMAT_UNDEFINED;
    }
}

// Resolve source and destination share the transfer layouts used for copy source and destination.
// Layouts not listed map to VK_IMAGE_LAYOUT_UNDEFINED.
VkImageLayout toImageLayout(RenderTextureLayout layout) {
    switch (layout) {
    case RenderTextureLayout::GENERAL: return VK_IMAGE_LAYOUT_GENERAL;
    case RenderTextureLayout::SHADER_READ: return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COLOR_WRITE: return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_WRITE: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_READ: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COPY_SOURCE: return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case RenderTextureLayout::COPY_DEST: return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case RenderTextureLayout::RESOLVE_SOURCE: return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case RenderTextureLayout::RESOLVE_DEST: return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case RenderTextureLayout::PRESENT: return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    default: return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

// Only these three formats count as depth, and D32_FLOAT_S8_UINT is among them even though it also
// holds stencil.
bool isDepthFormat(RenderFormat format) {
    return (format == RenderFormat::D32_FLOAT) || (format == RenderFormat::D32_FLOAT_S8_UINT) ||
           (format == RenderFormat::D16_UNORM);
}

// Texel usages need FORMATTED: uniform-texel comes with FORMATTED alone, and storage-texel needs
// FORMATTED together with STORAGE. Scratch buffers for acceleration-structure builds get plain
// storage-buffer usage.
VkBufferUsageFlags toBufferUsage(RenderBufferFlags flags, bool bufferDeviceAddress) {
    VkBufferUsageFlags usage = 0;
    if (flags & RenderBufferFlag::VERTEX) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::INDEX) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::STORAGE) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & RenderBufferFlag::CONSTANT) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (flags & RenderBufferFlag::FORMATTED) {
        usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
        if (flags & RenderBufferFlag::STORAGE) usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE)
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    }
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & RenderBufferFlag::SHADER_BINDING_TABLE) usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    // The device-address bit is added only when the device supports buffer device addresses and at
    // least one flag from this set is present. For example, CONSTANT|FORMATTED gets uniform,
    // uniform-texel and device-address bits, while VERTEX|STORAGE never gets the address bit.
    const RenderBufferFlags addressed = RenderBufferFlag::CONSTANT | RenderBufferFlag::ACCELERATION_STRUCTURE |
                                        RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT |
                                        RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH |
                                        RenderBufferFlag::SHADER_BINDING_TABLE;
    if (bufferDeviceAddress && (flags & addressed)) usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    return usage;
}

// DEFAULT and GPU_UPLOAD buffers can be both copy source and destination, UPLOAD only source,
// READBACK only destination, and any other heap neither.
VkBufferUsageFlags heapTypeBufferUsage(RenderHeapType heapType) {
    switch (heapType) {
    case RenderHeapType::DEFAULT:
    case RenderHeapType::GPU_UPLOAD: return VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    case RenderHeapType::UPLOAD: return VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    case RenderHeapType::READBACK: return VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    default: return 0;
    }
}

// DEFAULT prefers device-local memory without requiring it. UPLOAD and READBACK ask for host
// access suited to sequential writes or random reads. GPU_UPLOAD requires memory that is both
// device-local and host-visible. committed asks for a dedicated allocation.
VulkanAllocationRequest bufferAllocationRequest(RenderHeapType heapType, bool committed) {
    VulkanAllocationRequest request;
    switch (heapType) {
    case RenderHeapType::DEFAULT: request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT; break;
    case RenderHeapType::UPLOAD: request.hostAccess = VulkanHostAccess::SequentialWrite; break;
    case RenderHeapType::READBACK: request.hostAccess = VulkanHostAccess::Random; break;
    case RenderHeapType::GPU_UPLOAD:
        request.hostAccess = VulkanHostAccess::SequentialWrite;
        request.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        break;
    default: break;
    }
    request.dedicated = committed;
    return request;
}

// Every image can be a copy source, a copy destination and sampled, whatever its flags. STORAGE,
// RENDER_TARGET and DEPTH_TARGET each add one further usage.
VkImageUsageFlags toImageUsage(RenderTextureFlags flags) {
    VkImageUsageFlags usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (flags & RenderTextureFlag::STORAGE) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (flags & RenderTextureFlag::RENDER_TARGET) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (flags & RenderTextureFlag::DEPTH_TARGET) usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    return usage;
}

VkImageCreateFlags toImageCreateFlags(const RenderTextureDesc& desc) {
    VkImageCreateFlags flags = 0;
    // The sample-locations-compatible bit is set only for depth targets that have custom sample
    // locations enabled.
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled) {
        flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    if (desc.flags & RenderTextureFlag::CUBE) {
        flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    }
    return flags;
}

VkComponentSwizzle toComponentSwizzle(RenderSwizzle swizzle) {
    // Values outside 1 to 6, such as 0, give VK_COMPONENT_SWIZZLE_IDENTITY, which keeps the view's
    // own channel.
    const uint32_t value = uint32_t(swizzle);
    // ZERO, ONE, R, G, B, A have the same numbers in both enumerations.
    return ((value >= 1) && (value <= 6)) ? VkComponentSwizzle(value) : VK_COMPONENT_SWIZZLE_IDENTITY;
}

// Clamps a view's requested mips and layers to what the texture has, with only the low 16 bits of
// arraySize counting as layers. For example, with 5 mips, mipSlice 2 and 10 requested mips,
// levelCount is min(5 - 2, 10) = 3. A mipSlice of 7 is clamped to 5 and gives 0 levels. Layers are
// clamped the same way.
VulkanViewRange computeTextureViewRange(const RenderTextureDesc& texture, const RenderTextureViewDesc& view) {
    VulkanViewRange range = {};
    const uint32_t textureLayers = texture.arraySize & 0xFFFF;
    range.baseMipLevel = view.mipSlice;
    range.levelCount = std::min(texture.mipLevels - std::min(view.mipSlice, texture.mipLevels), view.mipLevels);
    range.baseArrayLayer = view.arrayIndex;
    range.layerCount = std::min(textureLayers - std::min(view.arrayIndex, textureLayers), view.arraySize);
    // The view type follows the clamped layer count. 1D and 2D views become arrays from 2 layers,
    // and cube views become cube arrays from 7 layers, since 6 layers is one cube. 3D views ignore
    // the layer count.
    const uint16_t n = uint16_t(range.layerCount);
    switch (view.dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        range.viewType = (n < 2) ? VK_IMAGE_VIEW_TYPE_1D : VK_IMAGE_VIEW_TYPE_1D_ARRAY;
        break;
    case RenderTextureViewDimension::TEXTURE_2D:
        range.viewType = (n < 2) ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        break;
    case RenderTextureViewDimension::TEXTURE_3D: range.viewType = VK_IMAGE_VIEW_TYPE_3D; break;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        range.viewType = (n < 7) ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
        break;
    default: range.viewType = VK_IMAGE_VIEW_TYPE_MAX_ENUM; break;
    }
    return range;
}

// VulkanBuffer

VulkanBuffer::VulkanBuffer(VulkanDevice* owner, VulkanPool* fromPool, const RenderBufferDesc& bufferDesc)
    : device(owner), pool(fromPool), desc(bufferDesc) {
    VkBufferCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    createInfo.size = desc.size;
    // Flag usages and heap copy usages are combined, so an UPLOAD vertex buffer gets vertex and
    // transfer-source usage.
    createInfo.usage =
        toBufferUsage(desc.flags, device->capabilities.bufferDeviceAddress) | heapTypeBufferUsage(desc.heapType);
    device->fillSharing(createInfo.sharingMode, createInfo.queueFamilyIndexCount, createInfo.pQueueFamilyIndices);

    VulkanAllocationRequest request = bufferAllocationRequest(desc.heapType, desc.committed);
    // A buffer made by a pool allocates from that pool. A direct buffer, or one from a pool whose
    // vmaCreatePool failed, leaves request.pool null.
    request.pool = (pool != nullptr) ? pool->pool : nullptr;

    VkResult res = vkCreateBuffer(device->vk, &createInfo, nullptr, &vk);
    if (res == VK_SUCCESS) {
        VkMemoryRequirements requirements;
        vkGetBufferMemoryRequirements(device->vk, vk, &requirements);
        // Shader-binding-table buffers must start on the shader-group base alignment, so the
        // required alignment is raised to it, for example from 16 to 64 when the base alignment is
        // 64. A zero base alignment leaves it unchanged.
        const uint64_t tableAlignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
        if ((desc.flags & RenderBufferFlag::SHADER_BINDING_TABLE) && (tableAlignment != 0)) {
            requirements.alignment = std::max<uint64_t>(requirements.alignment, tableAlignment);
        }
        // The steps run in the order create, query, allocate, bind, and each runs only if the one
        // before it succeeded.
        res = device->allocator->allocate(requirements, request, &allocation);
        if (res == VK_SUCCESS) {
            res = device->allocator->bindBuffer(allocation, vk);
        }
    }
    // On any failure the handle is destroyed and the allocation freed and set to null. map then
    // returns null, and the destructor finds a null handle.
    if (res != VK_SUCCESS) {
        fprintf(stderr, "vmaCreateBuffer failed with error code 0x%X.\n", unsigned(res));
        if (vk != VK_NULL_HANDLE) {
            vkDestroyBuffer(device->vk, vk, nullptr);
            vk = VK_NULL_HANDLE;
        }
        device->allocator->free(allocation);
        allocation = nullptr;
    }
}

VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyBuffer(device->vk, vk, nullptr);
    }
    device->allocator->free(allocation);
}

// The subresource and range arguments are ignored and the whole allocation is mapped. A buffer
// without memory returns null.
void* VulkanBuffer::map(uint32_t, const RenderRange*) {
    if (allocation == nullptr) {
        return nullptr;
    }
    void* data = nullptr;
    VkResult res = device->allocator->map(allocation, &data);
    if (res != VK_SUCCESS) {
        fprintf(stderr, "vmaMapMemory failed with error code 0x%X.\n", unsigned(res));
        return nullptr;
    }
    return data;
}

void VulkanBuffer::unmap(uint32_t, const RenderRange*) {
    if (allocation != nullptr) {
        device->allocator->unmap(allocation);
    }
}

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<VulkanBufferFormattedView>(this, format);
}

void VulkanBuffer::setName(const std::string&) {}

// The buffer needs device-address usage, which toBufferUsage adds only for the addressed flags on
// devices that support it.
uint64_t VulkanBuffer::getDeviceAddress() const {
    VkBufferDeviceAddressInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
    info.buffer = vk;
    return vkGetBufferDeviceAddress(device->vk, &info);
}

// The view covers the whole buffer, from byte 0 for desc.size bytes, read in the given format.
VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer* viewed, RenderFormat format) : buffer(viewed) {
    VkBufferViewCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
    createInfo.buffer = buffer->vk;
    createInfo.format = toVkFormat(format);
    createInfo.offset = 0;
    createInfo.range = buffer->desc.size;
    VkResult res = vkCreateBufferView(buffer->device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateBufferView", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyBufferView(buffer->device->vk, vk, nullptr);
    }
}

// VulkanTexture

VulkanTexture::VulkanTexture(VulkanDevice* owner, VulkanPool* fromPool, const RenderTextureDesc& textureDesc)
    : device(owner), pool(fromPool), ownership(true), desc(textureDesc) {
    // A cube map has six faces per cube: a cube texture gets at least six layers and a
    // whole number of cubes, whatever layer count it was asked with.
    if (desc.flags & RenderTextureFlag::CUBE) {
        // For example, a request for 8 layers becomes max(8, 6) = 8 and then 12, and 0 layers
        // become 6. The result replaces all of arraySize, so its upper 16 bits become zero.
        const uint32_t layers = std::max<uint32_t>(desc.arraySize & 0xFFFF, 6);
        desc.arraySize = uint32_t(alignUp(layers, 6));
    }

    VkImageCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    createInfo.flags = toImageCreateFlags(desc);
    // VkImageType numbers 1D, 2D and 3D as 0, 1 and 2, and the dimension's number minus one is
    // used, so TEXTURE_1D, TEXTURE_2D and TEXTURE_3D must be 1, 2 and 3.
    createInfo.imageType = VkImageType(uint32_t(desc.dimension) - 1);
    createInfo.format = toVkFormat(desc.format);
    createInfo.extent = {desc.width, desc.height, desc.depth};
    createInfo.mipLevels = desc.mipLevels;
    createInfo.arrayLayers = desc.arraySize & 0xFFFF;
    // VkSampleCountFlagBits uses the count itself as the bit, so a sample count of 4 becomes
    // VK_SAMPLE_COUNT_4_BIT.
    createInfo.samples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    // ROW_MAJOR maps to linear tiling, and every other arrangement is passed through by number as
    // a VkImageTiling. The allocator is told the image is optimal only when that number gives
    // VK_IMAGE_TILING_OPTIMAL.
    createInfo.tiling = (desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR)
                            ? VK_IMAGE_TILING_LINEAR
                            : VkImageTiling(uint32_t(desc.textureArrangement));
    createInfo.usage = toImageUsage(desc.flags);
    createInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    device->fillSharing(createInfo.sharingMode, createInfo.queueFamilyIndexCount, createInfo.pQueueFamilyIndices);
    // The format and the full subresource range are stored before allocation because
    // createImageView and the texture views read them.
    imageFormat = createInfo.format;
    fillSubresourceRange();

    VulkanAllocationRequest request;
    request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    request.dedicated = desc.committed;
    request.optimalImage = (createInfo.tiling == VK_IMAGE_TILING_OPTIMAL);
    request.pool = (pool != nullptr) ? pool->pool : nullptr;

    VkResult res = vkCreateImage(device->vk, &createInfo, nullptr, &vk);
    if (res == VK_SUCCESS) {
        VkMemoryRequirements requirements;
        vkGetImageMemoryRequirements(device->vk, vk, &requirements);
        res = device->allocator->allocate(requirements, request, &allocation);
        if (res == VK_SUCCESS) {
            res = device->allocator->bindImage(allocation, vk);
        }
    }
    // On failure the texture keeps no image or memory and returns before the default view is made.
    // A failed createImageView leaves imageView null while the image itself stays.
    if (res != VK_SUCCESS) {
        fprintf(stderr, "vmaCreateImage failed with error code 0x%X.\n", unsigned(res));
        if (vk != VK_NULL_HANDLE) {
            vkDestroyImage(device->vk, vk, nullptr);
            vk = VK_NULL_HANDLE;
        }
        device->allocator->free(allocation);
        allocation = nullptr;
        return;
    }
    createImageView(imageFormat);
}

VulkanTexture::~VulkanTexture() {
    // The default view is destroyed first because it refers to the image. The image and its memory
    // are freed only when ownership is set, and this file's constructor always sets it.
    releaseImageView();
    if (ownership) {
        if (vk != VK_NULL_HANDLE) {
            vkDestroyImage(device->vk, vk, nullptr);
        }
        device->allocator->free(allocation);
    }
}

void VulkanTexture::fillSubresourceRange() {
    // Depth targets use only the depth aspect, even with D32_FLOAT_S8_UINT, and all other textures
    // use the colour aspect. The range covers every mip and every layer.
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET) {
        aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    imageSubresourceRange = {aspect, 0, desc.mipLevels, 0, desc.arraySize & 0xFFFF};
}

// Builds the texture's default view over imageSubresourceRange. Its type follows the texture's
// dimension, switching to an array type from 2 layers. It returns false and leaves imageView null
// on failure.
bool VulkanTexture::createImageView(VkFormat format) {
    VkImageViewCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    createInfo.image = vk;
    const uint32_t layers = desc.arraySize & 0xFFFF;
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        createInfo.viewType = (layers < 2) ? VK_IMAGE_VIEW_TYPE_1D : VK_IMAGE_VIEW_TYPE_1D_ARRAY;
        break;
    case RenderTextureDimension::TEXTURE_2D:
        createInfo.viewType = (layers < 2) ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        break;
    case RenderTextureDimension::TEXTURE_3D: createInfo.viewType = VK_IMAGE_VIEW_TYPE_3D; break;
    default: createInfo.viewType = VK_IMAGE_VIEW_TYPE_MAX_ENUM; break;
    }
    createInfo.format = format;
    createInfo.subresourceRange = imageSubresourceRange;
    VkResult res = vkCreateImageView(device->vk, &createInfo, nullptr, &imageView);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateImageView", res);
        imageView = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

void VulkanTexture::releaseImageView() {
    if (imageView != VK_NULL_HANDLE) {
        vkDestroyImageView(device->vk, imageView, nullptr);
        imageView = VK_NULL_HANDLE;
    }
}

std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<VulkanTextureView>(this, viewDesc);
}

void VulkanTexture::setName(const std::string&) {}

// This overload views the same aspect as the texture's default range: depth for depth targets and
// colour otherwise.
VulkanTextureView::VulkanTextureView(VulkanTexture* viewed, const RenderTextureViewDesc& viewDesc)
    : VulkanTextureView(viewed, viewDesc, viewed->imageSubresourceRange.aspectMask) {}

VulkanTextureView::VulkanTextureView(VulkanTexture* viewed, const RenderTextureViewDesc& viewDesc,
                                     VkImageAspectFlags aspect)
    : texture(viewed), desc(viewDesc) {
    const VulkanViewRange range = computeTextureViewRange(texture->desc, desc);
    VkImageViewCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    createInfo.image = texture->vk;
    createInfo.viewType = range.viewType;
    createInfo.format = toVkFormat(desc.format);
    // Each of the four mapping entries becomes a Vulkan swizzle, and entries out of range fall
    // back to identity.
    createInfo.components = {toComponentSwizzle(desc.componentMapping[0]), toComponentSwizzle(desc.componentMapping[1]),
                             toComponentSwizzle(desc.componentMapping[2]),
                             toComponentSwizzle(desc.componentMapping[3])};
    // The mip and layer range is the clamped one from computeTextureViewRange, so a view starting
    // past the texture's last mip asks for 0 levels.
    createInfo.subresourceRange = {aspect, range.baseMipLevel, range.levelCount, range.baseArrayLayer,
                                   range.layerCount};
    VkResult res = vkCreateImageView(texture->device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateImageView", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyImageView(texture->device->vk, vk, nullptr);
    }
}

// VulkanPool

VulkanPool::VulkanPool(VulkanDevice* owner, const RenderPoolDesc& desc) : device(owner) {
    // The memory request follows the heap type the way bufferAllocationRequest does, except that
    // GPU_UPLOAD and any other heap keep the request's defaults here.
    VulkanAllocationRequest request;
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT: request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT; break;
    case RenderHeapType::UPLOAD: request.hostAccess = VulkanHostAccess::SequentialWrite; break;
    case RenderHeapType::READBACK: request.hostAccess = VulkanHostAccess::Random; break;
    default: break;
    }
    // The mask 0xFFFFFFFF lets any memory type be chosen. A result of UINT32_MAX means none fits;
    // that is reported with the feature-not-present code and no pool is created.
    const uint32_t memoryTypeIndex = device->allocator->findMemoryTypeIndex(0xFFFFFFFFu, request);
    if (memoryTypeIndex == UINT32_MAX) {
        fprintf(stderr, "vmaFindMemoryTypeIndex failed with error code 0x%X.\n",
                unsigned(VK_ERROR_FEATURE_NOT_PRESENT));
        return;
    }
    // The linear-algorithm choice and the minimum and maximum block counts are passed straight
    // from the pool description.
    VkResult res = device->allocator->createPool(memoryTypeIndex, desc.useLinearAlgorithm, desc.minBlockCount,
                                                 desc.maxBlockCount, &pool);
    if (res != VK_SUCCESS) {
        fprintf(stderr, "vmaCreatePool failed with error code 0x%X.\n", unsigned(res));
        pool = nullptr;
    }
}

VulkanPool::~VulkanPool() {
    device->allocator->destroyPool(pool);
}

// Buffers and textures made here carry this pool, so their allocation request names its allocator
// pool.
std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(device, this, desc);
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(device, this, desc);
}

// Device creators of resources

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    // Device-made resources pass a null pool, so their allocation request has no pool.
    return std::make_unique<VulkanBuffer>(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(this, nullptr, desc);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    return std::make_unique<VulkanPool>(this, desc);
}

} // namespace nerith
