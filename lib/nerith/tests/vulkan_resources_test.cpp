/*
 * Exercises buffers, textures, views, memory pools, descriptor sets and the memory allocator on a
 * live device, checking the Vulkan handles and allocation records behind each returned object.
 * Several tests read the allocator's stats before and after. They check that allocations and
 * blocks return to their earlier counts once every resource is gone, so each resource must be
 * destroyed before those final checks. Random tests use fixed seeds, so each run follows the same
 * sequence.
 */
#include "vulkan_fixture.h"

#include <cstring>
#include <map>
#include <random>
#include <atomic>
#include <thread>

using namespace nerith;
using nerith_test::samplerDesc;
using nerith_test::VulkanTest;

namespace vulkan_resources_test {

// Only the four fields given are set; the rest keep the record's defaults.
RenderBufferDesc bufferDesc(uint64_t size, RenderHeapType heap, RenderBufferFlags flags = 0, bool committed = false) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heap;
    desc.flags = flags;
    desc.committed = committed;
    return desc;
}

RenderTextureDesc textureDesc(uint32_t width, uint32_t height, RenderFormat format, uint32_t layers = 1,
                              RenderTextureFlags flags = 0) {
    // Starts from a single 2D texture; layers sets the array size, so 1D, 3D and mipped cases are
    // built by changing more fields afterwards.
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(width, height, format, flags);
    desc.arraySize = layers;
    return desc;
}

TEST_F(VulkanTest, BuffersOfEveryHeapType) {
    const RenderHeapType heaps[] = {RenderHeapType::DEFAULT, RenderHeapType::UPLOAD, RenderHeapType::READBACK,
                                    RenderHeapType::GPU_UPLOAD};
    for (RenderHeapType heap : heaps) {
        // Four heaps, each pooled and committed, give eight buffers, and each needs both a Vulkan
        // handle and a memory block behind its allocation.
        for (bool committed : {false, true}) {
            auto buffer = device->createBuffer(
                bufferDesc(4096, heap, RenderBufferFlag::STORAGE | RenderBufferFlag::VERTEX, committed));
            auto* vulkanBuffer = static_cast<VulkanBuffer*>(buffer.get());
            EXPECT_NE(vulkanBuffer->vk, VK_NULL_HANDLE) << uint32_t(heap);
            ASSERT_NE(vulkanBuffer->allocation, nullptr);
            EXPECT_EQ(vulkanBuffer->allocation->block != nullptr, true);
        }
    }
    auto formatted = device->createBuffer(
        bufferDesc(256, RenderHeapType::DEFAULT, RenderBufferFlag::FORMATTED | RenderBufferFlag::STORAGE));
    // A formatted view needs a buffer made with the FORMATTED flag.
    auto view = formatted->createBufferFormattedView(RenderFormat::R32_UINT);
    EXPECT_NE(static_cast<VulkanBufferFormattedView*>(view.get())->vk, VK_NULL_HANDLE);
}

TEST_F(VulkanTest, UploadBufferRoundTripAndMapCounts) {
    auto buffer = device->createBuffer(bufferDesc(1024, RenderHeapType::UPLOAD));
    auto* vulkanBuffer = static_cast<VulkanBuffer*>(buffer.get());
    uint8_t* data = static_cast<uint8_t*>(buffer->map());
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 1024; i++) {
        // i * 7 wraps to a byte, for example i = 40 gives 280, stored as 24.
        data[i] = uint8_t(i * 7);
    }
    // Mapping again returns the same pointer and raises mapCount instead of mapping a second time;
    // each unmap lowers it by one.
    void* again = buffer->map();
    EXPECT_EQ(again, data);
    EXPECT_EQ(vulkanBuffer->allocation->mapCount, 2u);
    buffer->unmap();
    EXPECT_EQ(vulkanBuffer->allocation->mapCount, 1u);
    buffer->unmap();
    EXPECT_EQ(vulkanBuffer->allocation->mapCount, 0u);
    buffer->unmap(); // an extra unmap is ignored
    EXPECT_EQ(vulkanBuffer->allocation->mapCount, 0u);

    // A fresh map after the count reached zero must still see the bytes written earlier.
    const uint8_t* readBack = static_cast<const uint8_t*>(buffer->map());
    ASSERT_NE(readBack, nullptr);
    for (int i = 0; i < 1024; i++) {
        ASSERT_EQ(readBack[i], uint8_t(i * 7)) << i;
    }
    buffer->unmap();
}

TEST_F(VulkanTest, NeighbouringMappedBuffersDoNotOverlap) {
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    std::vector<uint8_t*> pointers;
    for (int i = 0; i < 16; i++) {
        // Sizes run from 100 to 550 bytes in steps of 30, so the buffers are likely to sit next to
        // each other in one block.
        buffers.push_back(device->createBuffer(bufferDesc(100 + i * 30, RenderHeapType::UPLOAD)));
        pointers.push_back(static_cast<uint8_t*>(buffers.back()->map()));
        ASSERT_NE(pointers.back(), nullptr);
        memset(pointers.back(), i, 100 + i * 30);
    }
    // Checking only after all sixteen are filled catches overlap, since a later memset into a
    // shared byte would overwrite an earlier buffer's index.
    for (int i = 0; i < 16; i++) {
        for (int j = 0; j < 100 + i * 30; j++) {
            ASSERT_EQ(pointers[i][j], i);
        }
        buffers[i]->unmap();
    }
}

TEST_F(VulkanTest, TexturesAndViews) {
    struct Case {
        const char* what;
        RenderTextureDesc desc;
    };
    RenderTextureDesc volume = textureDesc(16, 16, RenderFormat::R8G8B8A8_UNORM);
    volume.dimension = RenderTextureDimension::TEXTURE_3D;
    volume.depth = 8;
    RenderTextureDesc line = textureDesc(64, 1, RenderFormat::R16G16_FLOAT, 4);
    line.dimension = RenderTextureDimension::TEXTURE_1D;
    RenderTextureDesc mipped = textureDesc(64, 64, RenderFormat::R8G8B8A8_UNORM, 2, RenderTextureFlag::RENDER_TARGET);
    mipped.mipLevels = 7;
    RenderTextureDesc linear = textureDesc(32, 32, RenderFormat::R8G8B8A8_UNORM);
    linear.textureArrangement = RenderTextureArrangement::ROW_MAJOR;
    RenderTextureDesc committed = textureDesc(256, 256, RenderFormat::R32_FLOAT);
    committed.committed = true;
    const Case cases[] = {
        {"2D", textureDesc(64, 32, RenderFormat::B8G8R8A8_UNORM)},
        {"depth", textureDesc(64, 64, RenderFormat::D32_FLOAT, 1, RenderTextureFlag::DEPTH_TARGET)},
        {"storage", textureDesc(32, 32, RenderFormat::R32_UINT, 1,
                                RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS)},
        {"3D", volume},
        {"1D array", line},
        {"mipped array", mipped},
        {"row major", linear},
        {"committed", committed},
    };
    // Each case must give both an image and a default image view. A new texture must start in the
    // UNKNOWN layout with no barrier stages recorded.
    for (const Case& c : cases) {
        auto texture = device->createTexture(c.desc);
        auto* vulkanTexture = static_cast<VulkanTexture*>(texture.get());
        EXPECT_NE(vulkanTexture->vk, VK_NULL_HANDLE) << c.what;
        EXPECT_NE(vulkanTexture->imageView, VK_NULL_HANDLE) << c.what;
        EXPECT_EQ(vulkanTexture->textureLayout, RenderTextureLayout::UNKNOWN);
        EXPECT_EQ(vulkanTexture->barrierStages, 0u);
    }
    // A view with a swizzle and a single level.
    auto texture = device->createTexture(mipped);
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    // Level 3 of the 7 levels and layer 1 of the 2 layers of the mipped array, seen as a plain 2D
    // view.
    viewDesc.mipSlice = 3;
    viewDesc.mipLevels = 1;
    viewDesc.arrayIndex = 1;
    viewDesc.arraySize = 1;
    viewDesc.componentMapping[0] = RenderSwizzle::B;
    viewDesc.componentMapping[3] = RenderSwizzle(9);
    auto view = texture->createTextureView(viewDesc);
    EXPECT_NE(static_cast<VulkanTextureView*>(view.get())->vk, VK_NULL_HANDLE);
}

TEST_F(VulkanTest, CubeMapsHaveSixLayersAndTheCubeFlag) {
    // A cube request below six layers is raised to six, so 1 gives 6; 6 and 12 stay as asked.
    for (uint32_t asked : {6u, 1u, 12u}) {
        auto texture =
            device->createTexture(textureDesc(32, 32, RenderFormat::R8G8B8A8_UNORM, asked, RenderTextureFlag::CUBE));
        auto* vulkanTexture = static_cast<VulkanTexture*>(texture.get());
        ASSERT_NE(vulkanTexture->vk, VK_NULL_HANDLE);
        const uint32_t layers = (asked < 6) ? 6 : asked;
        EXPECT_EQ(vulkanTexture->desc.arraySize, layers);
        // The stored description and the subresource range both carry the adjusted count.
        EXPECT_EQ(vulkanTexture->imageSubresourceRange.layerCount, layers);
        RenderTextureViewDesc viewDesc;
        viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
        viewDesc.dimension = RenderTextureViewDimension::TEXTURE_CUBE;
        auto view = texture->createTextureView(viewDesc);
        EXPECT_NE(static_cast<VulkanTextureView*>(view.get())->vk, VK_NULL_HANDLE);
    }
}

TEST_F(VulkanTest, PoolsGiveTheirOwnMemory) {
    VulkanMemoryAllocator& allocator = *vulkanDevice()->allocator;
    const VulkanMemoryStats before = allocator.stats();
    for (bool linear : {false, true}) {
        RenderPoolDesc poolDesc;
        poolDesc.heapType = RenderHeapType::UPLOAD;
        // With one block as both minimum and maximum, the pool allocates its block at creation and
        // never grows, so both buffers and the texture must fit in it.
        poolDesc.minBlockCount = 1;
        poolDesc.maxBlockCount = 1;
        poolDesc.useLinearAlgorithm = linear;
        auto pool = device->createPool(poolDesc);
        // Block count rises by one when the pool is made, not when the first buffer is placed.
        EXPECT_EQ(allocator.stats().blockCount, before.blockCount + 1);
        auto first = pool->createBuffer(bufferDesc(1000, RenderHeapType::UPLOAD));
        auto second = pool->createBuffer(bufferDesc(1000, RenderHeapType::UPLOAD));
        auto* a = static_cast<VulkanBuffer*>(first.get());
        auto* b = static_cast<VulkanBuffer*>(second.get());
        ASSERT_NE(a->allocation, nullptr);
        ASSERT_NE(b->allocation, nullptr);
        EXPECT_EQ(a->pool, pool.get());
        EXPECT_EQ(a->allocation->memory, b->allocation->memory);
        EXPECT_NE(a->allocation->offset, b->allocation->offset);
        // Only the linear algorithm promises that a later allocation lands at a higher offset.
        if (linear) {
            EXPECT_LT(a->allocation->offset, b->allocation->offset);
        }
        EXPECT_EQ(allocator.stats().blockCount, before.blockCount + 1);
        auto texture = pool->createTexture(textureDesc(16, 16, RenderFormat::R8G8B8A8_UNORM));
        // The texture, then the buffers, then the pool are destroyed in reverse order at the end
        // of each pass, so the pool's block is freed last.
        EXPECT_NE(static_cast<VulkanTexture*>(texture.get())->vk, VK_NULL_HANDLE);
    }
    const VulkanMemoryStats after = allocator.stats();
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.allocationCount, before.allocationCount);
}

TEST_F(VulkanTest, CommittedAndLargeResourcesGetDedicatedMemory) {
    VulkanMemoryAllocator& allocator = *vulkanDevice()->allocator;
    const uint64_t dedicatedBefore = allocator.stats().dedicatedCount;
    {
        auto committed = device->createBuffer(bufferDesc(256, RenderHeapType::UPLOAD, 0, true));
        // A buffer as large as a whole block of the first memory type goes to its own memory, as
        // the committed one does, so the dedicated count rises by two.
        auto large = device->createBuffer(bufferDesc(allocator.blockSize(0), RenderHeapType::DEFAULT));
        EXPECT_EQ(allocator.stats().dedicatedCount, dedicatedBefore + 2);
        // A dedicated allocation owns its memory object, so it starts at offset 0.
        EXPECT_EQ(static_cast<VulkanBuffer*>(committed.get())->allocation->offset, 0u);
    }
    // Leaving the scope destroys both buffers, and their dedicated memory must be released with
    // them.
    EXPECT_EQ(allocator.stats().dedicatedCount, dedicatedBefore);
}

TEST_F(VulkanTest, AllocatorStressOnTheDevice) {
    VulkanMemoryAllocator& allocator = *vulkanDevice()->allocator;
    const VulkanMemoryStats before = allocator.stats();
    std::mt19937 random(77);
    std::vector<std::unique_ptr<RenderBuffer>> live;
    for (int step = 0; step < 600; step++) {
        // An empty set always allocates; otherwise about 60% of steps allocate and the rest free a
        // random live buffer.
        if (live.empty() || (random() % 100) < 60) {
            // About one allocation in ten may reach 8 MiB, big enough to test large placements;
            // the rest stay under 64 KiB. The added 16 means no size is below 16 bytes.
            const uint64_t size = 16 + random() % ((random() % 10 == 0) ? (8 << 20) : 65536);
            const RenderHeapType heap = (random() % 2) ? RenderHeapType::DEFAULT : RenderHeapType::UPLOAD;
            live.push_back(
                device->createBuffer(bufferDesc(size, heap, RenderBufferFlag::STORAGE | RenderBufferFlag::CONSTANT)));
            ASSERT_NE(static_cast<VulkanBuffer*>(live.back().get())->allocation, nullptr);
        } else {
            live.erase(live.begin() + std::ptrdiff_t(random() % live.size()));
        }
    }
    // No two live allocations of one memory object overlap.
    std::map<std::pair<VkDeviceMemory, uint64_t>, uint64_t> ranges;
    for (const auto& buffer : live) {
        const VulkanAllocation* allocation = static_cast<VulkanBuffer*>(buffer.get())->allocation;
        // Keys sort by memory object and then offset, so each allocation's neighbour in the map is
        // the next one in the same memory.
        ranges[{allocation->memory, allocation->offset}] = allocation->size;
    }
    // Equal sizes mean no two live allocations share a memory object and an offset.
    ASSERT_EQ(ranges.size(), live.size());
    for (auto it = ranges.begin(); std::next(it) != ranges.end(); ++it) {
        auto next = std::next(it);
        if (next->first.first == it->first.first) {
            // The end of one allocation must not pass the start of the next allocation in the same
            // memory.
            EXPECT_LE(it->first.second + it->second, next->first.second);
        }
    }
    // Every live buffer counts as exactly one allocation on top of those that existed before the
    // test.
    EXPECT_EQ(allocator.stats().allocationCount, before.allocationCount + live.size());
    live.clear();
    const VulkanMemoryStats after = allocator.stats();
    EXPECT_EQ(after.allocationCount, before.allocationCount);
    EXPECT_EQ(after.allocationBytes, before.allocationBytes);
    EXPECT_EQ(after.dedicatedCount, before.dedicatedCount);
}

TEST_F(VulkanTest, DescriptorSetsAreCreatedAndUpdated) {
    auto sampler = device->createSampler(samplerDesc());
    ASSERT_NE(static_cast<VulkanSampler*>(sampler.get())->vk, VK_NULL_HANDLE);
    const RenderSampler* immutable[] = {sampler.get()};
    // Each entry gives a type, a count and a binding number. Descriptor indices run flat across
    // the ranges: 0 is binding 0, 1 and 2 are binding 1, 3 is binding 2, 4 and 5 are the two
    // sampler bindings, and 6 onward is binding 5.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 2, 1, nullptr},
        {RenderDescriptorRangeType::FORMATTED_BUFFER, 1, 2, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 1, 3, immutable},
        {RenderDescriptorRangeType::SAMPLER, 1, 4, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 64, 5, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 6;
    desc.lastRangeIsBoundless = true;
    desc.boundlessRangeSize = 8;
    auto set = device->createDescriptorSet(desc);
    auto* vulkanSet = static_cast<VulkanDescriptorSet*>(set.get());
    ASSERT_NE(vulkanSet->vk, VK_NULL_HANDLE);

    uint32_t binding = 0, element = 0;
    VkDescriptorType type;
    // Index 2 is the second element of binding 1, and structured buffers map to storage-buffer
    // descriptors.
    ASSERT_TRUE(vulkanSet->locate(2, binding, element, type));
    EXPECT_EQ(binding, 1u);
    EXPECT_EQ(element, 1u);
    EXPECT_EQ(type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    // Index 9 is 9 - 6 = 3 elements into binding 5.
    ASSERT_TRUE(vulkanSet->locate(9, binding, element, type));
    EXPECT_EQ(binding, 5u);
    EXPECT_EQ(element, 3u);
    // Index 70 is 6 + 64, one past the last element of the texture range, so it is not found.
    EXPECT_FALSE(vulkanSet->locate(70, binding, element, type));

    auto constants = device->createBuffer(bufferDesc(256, RenderHeapType::UPLOAD, RenderBufferFlag::CONSTANT));
    auto structured = device->createBuffer(bufferDesc(1024, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE));
    auto formatted = device->createBuffer(bufferDesc(256, RenderHeapType::DEFAULT, RenderBufferFlag::FORMATTED));
    auto formattedView = formatted->createBufferFormattedView(RenderFormat::R32_FLOAT);
    auto texture = device->createTexture(textureDesc(8, 8, RenderFormat::R8G8B8A8_UNORM));
    RenderBufferStructuredView structuredView = {16, 4};
    set->setBuffer(0, constants.get());
    // Index 1 is binding 1, element 0, here with an offset of 512 bytes. Index 2 is element 1 of
    // the same binding, with an offset of 256 and a structured view.
    set->setBuffer(1, structured.get(), 512);
    set->setBuffer(2, structured.get(), 256, &structuredView);
    set->setBuffer(3, formatted.get(), 0, nullptr, formattedView.get());
    // Index 5 is the sampler binding without an immutable sampler; index 4 already holds its
    // immutable one.
    set->setSampler(5, sampler.get());
    set->setTexture(6, texture.get(), RenderTextureLayout::SHADER_READ);
    // Indices 6 and 9 are elements 0 and 3 of the texture binding, each in a different layout.
    set->setTexture(9, texture.get(), RenderTextureLayout::GENERAL);
    // Null resources change nothing and call nothing.
    set->setBuffer(0, nullptr);
    set->setTexture(7, nullptr, RenderTextureLayout::SHADER_READ);
    set->setSampler(5, nullptr);
    set->setAccelerationStructure(6, nullptr);
}

TEST_F(VulkanTest, ResourcesFromSeveralThreadsAtOnce) {
    VulkanMemoryAllocator& allocator = *vulkanDevice()->allocator;
    const VulkanMemoryStats before = allocator.stats();
    std::vector<std::thread> threads;
    // The counter is shared by all four threads, so it is atomic.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([this, t, &failures]() {
            // Each thread seeds with its own index, so the threads ask for different sizes.
            std::mt19937 random{uint32_t(t)};
            std::vector<std::unique_ptr<RenderBuffer>> buffers;
            for (int i = 0; i < 200; i++) {
                // Sizes run from 64 to 100,063 bytes, all on the upload heap so that they can be
                // mapped.
                buffers.push_back(device->createBuffer(bufferDesc(64 + random() % 100000, RenderHeapType::UPLOAD)));
                uint8_t* data = static_cast<uint8_t*>(buffers.back()->map());
                if (data == nullptr) {
                    failures++;
                    continue;
                }
                data[0] = uint8_t(t);
                buffers.back()->unmap();
                if (random() % 3 == 0) {
                    // About a third of the steps free a random buffer, so creation and destruction
                    // overlap across threads.
                    buffers.erase(buffers.begin() + std::ptrdiff_t(random() % buffers.size()));
                }
            }
        });
    }
    // Each thread's vector is destroyed when its lambda returns, so after the joins every buffer
    // is gone and the stats must match the earlier ones.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    const VulkanMemoryStats after = allocator.stats();
    EXPECT_EQ(after.allocationCount, before.allocationCount);
    EXPECT_EQ(after.allocationBytes, before.allocationBytes);
}

} // namespace vulkan_resources_test
