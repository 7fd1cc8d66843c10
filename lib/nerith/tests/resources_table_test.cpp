/*
 * Table-driven tests cover the Vulkan back end's translation helpers: enum-to-Vk conversions for
 * formats, layouts, swizzles and descriptor types, flag-to-usage mapping for buffers and images,
 * and memory requests per heap type. They also cover texture view ranges, descriptor set shapes,
 * shader binding table layout and memory type selection. Most tests list input and expected output
 * in a local Case array and loop over it. The loop streams a label or the raw value into each
 * failure message, so a broken row can be found. The allocator is built from a null device handle
 * and hand-filled memory properties, so no live device is involved.
 */
#include "vulkan.h"

#include <gtest/gtest.h>

using namespace nerith;

// Raw values 75 and 0xFFFFFFFF lie outside the 1..74 span that the loop below treats as defined,
// and like UNKNOWN they must give VK_FORMAT_UNDEFINED. TYPELESS formats must resolve to a concrete
// variant: SFLOAT for 16- and 32-bit channels, UNORM for 8-bit channels and for BC1, BC2, BC4 and
// BC7, and UFLOAT for BC6H.
TEST(VulkanFormats, ToVkFormatTable) {
    struct Case {
        RenderFormat format;
        VkFormat expected;
    };
    const Case cases[] = {
        {RenderFormat::UNKNOWN, VK_FORMAT_UNDEFINED},
        {RenderFormat(75), VK_FORMAT_UNDEFINED},
        {RenderFormat(0xFFFFFFFF), VK_FORMAT_UNDEFINED},
        {RenderFormat::R32G32B32A32_TYPELESS, VK_FORMAT_R32G32B32A32_SFLOAT},
        {RenderFormat::R32G32B32_TYPELESS, VK_FORMAT_R32G32B32_SFLOAT},
        {RenderFormat::R16G16B16A16_TYPELESS, VK_FORMAT_R16G16B16A16_SFLOAT},
        {RenderFormat::R32G32_TYPELESS, VK_FORMAT_R32G32_SFLOAT},
        {RenderFormat::R16G16_TYPELESS, VK_FORMAT_R16G16_SFLOAT},
        {RenderFormat::R32_TYPELESS, VK_FORMAT_R32_SFLOAT},
        {RenderFormat::R16_TYPELESS, VK_FORMAT_R16_SFLOAT},
        {RenderFormat::R8G8B8A8_TYPELESS, VK_FORMAT_R8G8B8A8_UNORM},
        {RenderFormat::R8G8_TYPELESS, VK_FORMAT_R8G8_UNORM},
        {RenderFormat::R8_TYPELESS, VK_FORMAT_R8_UNORM},
        {RenderFormat::R32G32_UINT, VK_FORMAT_R32G32_UINT},
        {RenderFormat::R32G32_SINT, VK_FORMAT_R32G32_SINT},
        {RenderFormat::R16G16B16A16_SNORM, VK_FORMAT_R16G16B16A16_SNORM},
        {RenderFormat::R8G8B8A8_SINT, VK_FORMAT_R8G8B8A8_SINT},
        {RenderFormat::B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
        {RenderFormat::R8_SNORM, VK_FORMAT_R8_SNORM},
        {RenderFormat::D32_FLOAT, VK_FORMAT_D32_SFLOAT},
        {RenderFormat::D32_FLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT},
        {RenderFormat::D16_UNORM, VK_FORMAT_D16_UNORM},
        {RenderFormat::R32_FLOAT, VK_FORMAT_R32_SFLOAT},
        {RenderFormat::BC1_TYPELESS, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {RenderFormat::BC1_UNORM_SRGB, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
        {RenderFormat::BC2_TYPELESS, VK_FORMAT_BC2_UNORM_BLOCK},
        {RenderFormat::BC3_UNORM_SRGB, VK_FORMAT_BC3_SRGB_BLOCK},
        {RenderFormat::BC4_TYPELESS, VK_FORMAT_BC4_UNORM_BLOCK},
        {RenderFormat::BC4_SNORM, VK_FORMAT_BC4_SNORM_BLOCK},
        {RenderFormat::BC5_SNORM, VK_FORMAT_BC5_SNORM_BLOCK},
        {RenderFormat::BC6H_TYPELESS, VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {RenderFormat::BC6H_UF16, VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {RenderFormat::BC6H_SF16, VK_FORMAT_BC6H_SFLOAT_BLOCK},
        {RenderFormat::BC7_TYPELESS, VK_FORMAT_BC7_UNORM_BLOCK},
        {RenderFormat::BC7_UNORM_SRGB, VK_FORMAT_BC7_SRGB_BLOCK},
    };
    for (const Case& c : cases) {
        // The enum is printed as its number, so a failing row can be identified even for unnamed
        // values such as 75.
        EXPECT_EQ(toVkFormat(c.format), c.expected) << "format " << uint32_t(c.format);
    }
    // Every defined value maps to a real format.
    for (uint32_t value = 1; value <= 74; value++) {
        // Sweeping every value from 1 to 74 catches any enumerator in that span that has no
        // mapping, not only the rows spot-checked in the table.
        EXPECT_NE(toVkFormat(RenderFormat(value)), VK_FORMAT_UNDEFINED) << value;
    }
}

TEST(VulkanFormats, LayoutTable) {
    EXPECT_EQ(toImageLayout(RenderTextureLayout::UNKNOWN), VK_IMAGE_LAYOUT_UNDEFINED);
    // A raw layout value of 11 is expected to fall back to VK_IMAGE_LAYOUT_UNDEFINED, the same
    // result as UNKNOWN.
    EXPECT_EQ(toImageLayout(RenderTextureLayout(11)), VK_IMAGE_LAYOUT_UNDEFINED);
    // Resolve source and resolve destination are expected to use the transfer source and transfer
    // destination layouts.
    EXPECT_EQ(toImageLayout(RenderTextureLayout::RESOLVE_SOURCE), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(toImageLayout(RenderTextureLayout::RESOLVE_DEST), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(toImageLayout(RenderTextureLayout::DEPTH_READ), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    EXPECT_EQ(toImageLayout(RenderTextureLayout::PRESENT), VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
}

TEST(VulkanBuffers, FlagsToUsageTable) {
    using namespace RenderBufferFlag;
    struct Case {
        RenderBufferFlags flags;
        bool address;
        VkBufferUsageFlags expected;
    };
    // The address flag adds VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT only for constant, scratch
    // and shader binding table rows here; VERTEX, STORAGE | VERTEX and UNORDERED_ACCESS ignore it.
    // FORMATTED contributes the uniform texel bit, and adding STORAGE also brings the storage
    // texel and plain storage bits. UNORDERED_ACCESS on its own maps to 0.
    const Case cases[] = {
        {VERTEX, true, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT},
        {INDEX | STORAGE, false, VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT},
        {FORMATTED, false, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT},
        {FORMATTED | STORAGE, false,
         VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
             VK_BUFFER_USAGE_STORAGE_BUFFER_BIT},
        {CONSTANT, false, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT},
        {CONSTANT, true, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT},
        {ACCELERATION_STRUCTURE_SCRATCH, true,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT},
        {ACCELERATION_STRUCTURE_INPUT, false, VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR},
        {SHADER_BINDING_TABLE, true,
         VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT},
        {UNORDERED_ACCESS, true, 0},
        {STORAGE | VERTEX, true, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toBufferUsage(c.flags, c.address), c.expected) << "flags 0x" << std::hex << c.flags;
    }
}

TEST(VulkanBuffers, HeapTypeTable) {
    // The second argument reaches the dedicated field unchanged in each case shown: true for
    // UPLOAD, false for READBACK, and true again for the raw heap type 9 below.
    VulkanAllocationRequest upload = bufferAllocationRequest(RenderHeapType::UPLOAD, true);
    EXPECT_EQ(upload.hostAccess, VulkanHostAccess::SequentialWrite);
    EXPECT_TRUE(upload.dedicated);
    EXPECT_EQ(heapTypeBufferUsage(RenderHeapType::UPLOAD), VkBufferUsageFlags(VK_BUFFER_USAGE_TRANSFER_SRC_BIT));

    VulkanAllocationRequest readback = bufferAllocationRequest(RenderHeapType::READBACK, false);
    EXPECT_EQ(readback.hostAccess, VulkanHostAccess::Random);
    EXPECT_FALSE(readback.dedicated);
    EXPECT_EQ(heapTypeBufferUsage(RenderHeapType::READBACK), VkBufferUsageFlags(VK_BUFFER_USAGE_TRANSFER_DST_BIT));

    VulkanAllocationRequest deviceLocal = bufferAllocationRequest(RenderHeapType::DEFAULT, false);
    // DEFAULT names device-local memory as preferred rather than required, which MemoryTypeChoice
    // relies on when the type bits leave only a host-visible type.
    EXPECT_EQ(deviceLocal.preferredFlags, VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
    EXPECT_EQ(deviceLocal.hostAccess, VulkanHostAccess::None);

    VulkanAllocationRequest gpuUpload = bufferAllocationRequest(RenderHeapType::GPU_UPLOAD, false);
    // GPU_UPLOAD requires memory that is both device-local and host-visible, so only a type with
    // both flags qualifies.
    EXPECT_EQ(gpuUpload.requiredFlags,
              VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT));
    // An unrecognised heap type gets no usage bits, but its dedicated request is still honoured.
    EXPECT_EQ(heapTypeBufferUsage(RenderHeapType(9)), 0u);
    EXPECT_TRUE(bufferAllocationRequest(RenderHeapType(9), true).dedicated);
}

TEST(VulkanTextures, ViewRangeTable) {
    // Only dimension, mip count and layer count are set; every other field keeps its default.
    auto texture = [](RenderTextureDimension dimension, uint32_t mips, uint32_t layers) {
        RenderTextureDesc desc;
        desc.dimension = dimension;
        desc.mipLevels = mips;
        desc.arraySize = layers;
        return desc;
    };
    auto view = [](RenderTextureViewDimension dimension) {
        RenderTextureViewDesc desc;
        desc.dimension = dimension;
        return desc;
    };
    struct Case {
        const char* what;
        RenderTextureDesc texture;
        RenderTextureViewDesc view;
        VkImageViewType type;
        uint32_t baseMip, mips, baseLayer, layers;
    };
    // This view selects exactly mip 2 and layer 3. With one layer the view type stays 2D even
    // though the texture has 8 layers.
    RenderTextureViewDesc slice = view(RenderTextureViewDimension::TEXTURE_2D);
    slice.mipSlice = 2;
    slice.mipLevels = 1;
    slice.arrayIndex = 3;
    slice.arraySize = 1;
    // mipLevels and arraySize keep their all-ones defaults, so the range runs to the end of the
    // texture. That gives 4 - 1 = 3 levels and 8 - 2 = 6 layers, and six layers make it a 2D
    // array.
    RenderTextureViewDesc tail = view(RenderTextureViewDimension::TEXTURE_2D);
    tail.mipSlice = 1;
    tail.arrayIndex = 2;
    // For a cube view the layer count picks the type: 6 layers give CUBE and 12 give CUBE_ARRAY.
    // For 1D and 2D views, more than one layer promotes the view to the array type. The last row
    // uses arraySize 0x10006, whose low 16 bits are 6, so only those bits are expected to count.
    const Case cases[] = {
        {"cube of 6", texture(RenderTextureDimension::TEXTURE_2D, 1, 6), view(RenderTextureViewDimension::TEXTURE_CUBE),
         VK_IMAGE_VIEW_TYPE_CUBE, 0, 1, 0, 6},
        {"cube array of 12", texture(RenderTextureDimension::TEXTURE_2D, 1, 12),
         view(RenderTextureViewDimension::TEXTURE_CUBE), VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 0, 1, 0, 12},
        {"defaults cover all", texture(RenderTextureDimension::TEXTURE_2D, 5, 4),
         view(RenderTextureViewDimension::TEXTURE_2D), VK_IMAGE_VIEW_TYPE_2D_ARRAY, 0, 5, 0, 4},
        {"one layer is 2D", texture(RenderTextureDimension::TEXTURE_2D, 3, 1),
         view(RenderTextureViewDimension::TEXTURE_2D), VK_IMAGE_VIEW_TYPE_2D, 0, 3, 0, 1},
        {"single slice", texture(RenderTextureDimension::TEXTURE_2D, 4, 8), slice, VK_IMAGE_VIEW_TYPE_2D, 2, 1, 3, 1},
        {"remaining levels and layers", texture(RenderTextureDimension::TEXTURE_2D, 4, 8), tail,
         VK_IMAGE_VIEW_TYPE_2D_ARRAY, 1, 3, 2, 6},
        {"1D array", texture(RenderTextureDimension::TEXTURE_1D, 1, 2), view(RenderTextureViewDimension::TEXTURE_1D),
         VK_IMAGE_VIEW_TYPE_1D_ARRAY, 0, 1, 0, 2},
        {"3D", texture(RenderTextureDimension::TEXTURE_3D, 2, 1), view(RenderTextureViewDimension::TEXTURE_3D),
         VK_IMAGE_VIEW_TYPE_3D, 0, 2, 0, 1},
        {"only the low 16 bits of arraySize", texture(RenderTextureDimension::TEXTURE_2D, 1, 0x10006),
         view(RenderTextureViewDimension::TEXTURE_CUBE), VK_IMAGE_VIEW_TYPE_CUBE, 0, 1, 0, 6},
    };
    for (const Case& c : cases) {
        VulkanViewRange range = computeTextureViewRange(c.texture, c.view);
        EXPECT_EQ(range.viewType, c.type) << c.what;
        EXPECT_EQ(range.baseMipLevel, c.baseMip) << c.what;
        EXPECT_EQ(range.levelCount, c.mips) << c.what;
        EXPECT_EQ(range.baseArrayLayer, c.baseLayer) << c.what;
        EXPECT_EQ(range.layerCount, c.layers) << c.what;
    }
    // A raw swizzle value of 7 is expected to fall back to identity rather than to any particular
    // channel.
    EXPECT_EQ(toComponentSwizzle(RenderSwizzle(7)), VK_COMPONENT_SWIZZLE_IDENTITY);
    EXPECT_EQ(toComponentSwizzle(RenderSwizzle::ZERO), VK_COMPONENT_SWIZZLE_ZERO);
    EXPECT_EQ(toComponentSwizzle(RenderSwizzle::A), VK_COMPONENT_SWIZZLE_A);
    EXPECT_EQ(toComponentSwizzle(RenderSwizzle::IDENTITY), VK_COMPONENT_SWIZZLE_IDENTITY);
}

TEST(VulkanTextures, UsageAndCreateFlags) {
    using namespace RenderTextureFlag;
    // Every image is expected to get transfer source, transfer destination and sampled usage, even
    // when it has no flags at all.
    const VkImageUsageFlags always =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    EXPECT_EQ(toImageUsage(0), always);
    // UNORDERED_ACCESS alone adds nothing; the storage bit in the next row comes from STORAGE.
    EXPECT_EQ(toImageUsage(UNORDERED_ACCESS), always);
    EXPECT_EQ(toImageUsage(STORAGE | UNORDERED_ACCESS), always | VK_IMAGE_USAGE_STORAGE_BIT);
    EXPECT_EQ(toImageUsage(RENDER_TARGET), always | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    EXPECT_EQ(toImageUsage(DEPTH_TARGET), always | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    RenderTextureDesc desc;
    desc.flags = CUBE;
    EXPECT_EQ(toImageCreateFlags(desc), VkImageCreateFlags(VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT));
    // With sample locations enabled, a depth target adds the sample-locations-compatible depth bit
    // on top of cube compatibility.
    desc.flags = DEPTH_TARGET | CUBE;
    desc.multisampling.sampleLocationsEnabled = true;
    EXPECT_EQ(toImageCreateFlags(desc), VkImageCreateFlags(VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT |
                                                           VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT));
    // sampleLocationsEnabled is still true here, but without DEPTH_TARGET or CUBE the create flags
    // are expected to be 0.
    desc.flags = RENDER_TARGET;
    EXPECT_EQ(toImageCreateFlags(desc), 0u);
}

TEST(VulkanDescriptors, IndexToBindingAndPoolSizes) {
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::TEXTURE, 3, 0, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 1, 5, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 2;
    // Three textures at binding 0 and one sampler at binding 5 give four flat descriptor indices:
    // 0..2 in the first range and 3 in the second.
    DescriptorSetShape shape = computeDescriptorSetShape(desc, true);
    ASSERT_EQ(shape.bindingIndex.size(), 4u);
    // Index 2 maps to entry 0 with array element 2 - indexBase[2] = 2.
    EXPECT_EQ(shape.bindingIndex[2], 0u);
    EXPECT_EQ(2 - shape.indexBase[2], 2u);
    // Index 3 maps to entry 1, which is the range's position rather than its binding number 5,
    // with array element 0.
    EXPECT_EQ(shape.bindingIndex[3], 1u);
    EXPECT_EQ(3 - shape.indexBase[3], 0u);
    // Pool sizes hold one entry per descriptor type, each summing that type's counts.
    // variableCount stays 0 because no range is boundless.
    EXPECT_EQ(shape.poolSizes.size(), 2u);
    EXPECT_EQ(shape.poolSizes[VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE], 3u);
    EXPECT_EQ(shape.poolSizes[VK_DESCRIPTOR_TYPE_SAMPLER], 1u);
    EXPECT_EQ(shape.variableCount, 0u);
}

TEST(VulkanDescriptors, BoundlessLastRange) {
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 1024, 1, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 2;
    desc.lastRangeIsBoundless = true;
    struct Case {
        uint32_t boundlessRangeSize;
        bool indexing;
        uint32_t poolTextures, variable;
    };
    // The columns are boundless size, descriptor indexing, expected texture pool count and
    // expected variable count. With indexing, both counts follow boundlessRangeSize, and a size of
    // 0 is raised to 1. Without indexing, the declared 1024 is used and no variable count is set.
    const Case cases[] = {{0, true, 1, 1}, {64, true, 64, 64}, {0, false, 1024, 0}, {64, false, 1024, 0}};
    for (const Case& c : cases) {
        desc.boundlessRangeSize = c.boundlessRangeSize;
        DescriptorSetShape shape = computeDescriptorSetShape(desc, c.indexing);
        EXPECT_EQ(shape.poolSizes[VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE], c.poolTextures) << c.boundlessRangeSize;
        EXPECT_EQ(shape.poolSizes[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER], 1u);
        EXPECT_EQ(shape.variableCount, c.variable) << c.boundlessRangeSize;
        // bindingIndex keeps 1 + 1024 = 1025 entries in every case, so the flat index map follows
        // the declared counts and not boundlessRangeSize.
        EXPECT_EQ(shape.bindingIndex.size(), 1025u);
    }
    EXPECT_EQ(toDescriptorType(RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER),
              VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    EXPECT_EQ(toDescriptorType(RenderDescriptorRangeType::FORMATTED_BUFFER), VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER);
    EXPECT_EQ(toDescriptorType(RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER),
              VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER);
}

TEST(VulkanRaytracing, ShaderBindingTableLayout) {
    const RenderPipelineProgram programs[3] = {{0}, {1}, {2}};
    RenderShaderBindingGroups groups;
    groups.rayGen = {&programs[0], 1};
    groups.miss = {&programs[1], 2};
    RenderShaderBindingGroupsInfo info;
    info.hitGroup.offset = 99; // a group without programs is cleared
    // With these arguments each record takes 64 bytes. Ray generation is 1 × 64 = 64 bytes at
    // offset 0, and the two miss programs follow at offset 64 with 2 × 64 = 128 bytes. The total
    // is 64 + 128 = 192, and the empty hit group gets offset 0 and size 0.
    const uint64_t total = layoutShaderBindingTable(groups, 32, 32, 64, info);
    EXPECT_EQ(info.rayGen.stride, 64u);
    EXPECT_EQ(info.rayGen.offset, 0u);
    EXPECT_EQ(info.rayGen.size, 64u);
    EXPECT_EQ(info.miss.offset, 64u);
    EXPECT_EQ(info.miss.size, 128u);
    EXPECT_EQ(info.hitGroup.offset, 0u);
    EXPECT_EQ(info.hitGroup.size, 0u);
    EXPECT_EQ(total, 192u);
    // alignUp rounds up to the next multiple: 192 becomes 256, and 1000 becomes 4 × 256 = 1024.
    EXPECT_EQ(alignUp(total, 256), 256u);
    EXPECT_EQ(alignUp(1000, 256), 1024u);
}

TEST(VulkanMemory, MemoryTypeChoice) {
    // The properties describe two heaps, a device-local heap of 8 GiB and a host heap of 16 GiB.
    // There are four types: 0 is device-only, 1 is host-visible and coherent, 2 adds cached, and 3
    // is device-local and host-visible.
    VkPhysicalDeviceMemoryProperties properties = {};
    properties.memoryHeapCount = 2;
    properties.memoryHeaps[0] = {8ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    properties.memoryHeaps[1] = {16ull << 30, 0};
    properties.memoryTypeCount = 4;
    properties.memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
    properties.memoryTypes[1] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 1};
    properties.memoryTypes[2] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                     VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                                 1};
    properties.memoryTypes[3] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                     VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                 0};
    VulkanMemoryAllocator allocator(VK_NULL_HANDLE, properties, 1, false);
    struct Case {
        const char* what;
        RenderHeapType heap;
        uint32_t typeBits;
        uint32_t expected;
    };
    // A typeBits value of 0xF allows all four types. DEFAULT lands on device-only type 0 rather
    // than type 3, and READBACK picks cached type 2 over type 1. With 0x2, DEFAULT still gets
    // host-visible type 1. With 0x1, UPLOAD has no host-visible candidate and gets UINT32_MAX.
    const Case cases[] = {
        {"device memory stays device-only", RenderHeapType::DEFAULT, 0xF, 0},
        {"upload goes to host-visible", RenderHeapType::UPLOAD, 0xF, 1},
        {"readback prefers cached", RenderHeapType::READBACK, 0xF, 2},
        {"GPU upload needs both", RenderHeapType::GPU_UPLOAD, 0xF, 3},
        {"type bits limit the choice", RenderHeapType::DEFAULT, 0x2, 1},
        {"nothing fits", RenderHeapType::UPLOAD, 0x1, UINT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allocator.findMemoryTypeIndex(c.typeBits, bufferAllocationRequest(c.heap, false)), c.expected)
            << c.what;
    }
    // For heap 0, which holds 8 GiB, the block size is expected to be 64 MiB (64 << 20).
    EXPECT_EQ(allocator.blockSize(0), 64ull << 20);
}
