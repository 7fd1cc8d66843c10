// GPU memory suballocation against one vkAllocateMemory per resource, on the machine's
// Vulkan driver. Each iteration allocates a frame's worth of typical resources (small
// constant buffers, vertex and index buffers, 256x256 and 1024x1024 RGBA textures) and
// frees them again.
#include "vulkan.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace nerith;

namespace {

// Holds the interface, the device, a Vulkan view of the device, and the memory requirements
// measured once for both benchmarks.
struct Fixture {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    VulkanDevice* vulkan = nullptr;
    std::vector<VkMemoryRequirements> requirements;

    Fixture() {
        renderInterface = CreateVulkanInterface();
        // An early return leaves vulkan null, and the benchmarks check for null and skip.
        if (!renderInterface) return;
        device = renderInterface->createDevice("");
        if (!device) return;
        // The cast holds because the device came from the Vulkan interface.
        vulkan = static_cast<VulkanDevice*>(device.get());
        // Real requirements of the resource kinds, in a typical mix.
        const uint64_t bufferSizes[] = {256, 256, 256, 4096, 65536, 65536, 262144, 1 << 20};
        for (uint64_t size : bufferSizes) {
            VkBufferCreateInfo info = {};
            info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
            info.size = size;
            info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
            VkBuffer buffer;
            // Each buffer exists only so its requirements can be read; it is destroyed right
            // after.
            vkCreateBuffer(vulkan->vk, &info, nullptr, &buffer);
            VkMemoryRequirements r;
            vkGetBufferMemoryRequirements(vulkan->vk, buffer, &r);
            requirements.push_back(r);
            vkDestroyBuffer(vulkan->vk, buffer, nullptr);
        }
        // Two 256x256 images and one 1024x1024 image in RGBA8, 256 KiB and 4 MiB of pixels. The
        // driver's requirements may add padding and alignment.
        for (uint32_t side : {256u, 256u, 1024u}) {
            VkImageCreateInfo info = {};
            info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
            info.imageType = VK_IMAGE_TYPE_2D;
            info.format = VK_FORMAT_R8G8B8A8_UNORM;
            info.extent = {side, side, 1};
            info.mipLevels = 1;
            info.arrayLayers = 1;
            info.samples = VK_SAMPLE_COUNT_1_BIT;
            info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
            VkImage image;
            vkCreateImage(vulkan->vk, &info, nullptr, &image);
            VkMemoryRequirements r;
            vkGetImageMemoryRequirements(vulkan->vk, image, &r);
            requirements.push_back(r);
            vkDestroyImage(vulkan->vk, image, nullptr);
        }
    }
};

// A function-local static is built on first use and shared by both benchmarks, so the device is
// created once per process. C++ makes this initialisation thread-safe.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_Suballocator(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.vulkan == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    VulkanAllocationRequest request;
    request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    // One slot per requirement, eleven in all.
    std::vector<VulkanAllocation*> allocations(f.requirements.size());
    for (auto _ : state) {
        for (size_t i = 0; i < f.requirements.size(); i++) {
            // Entries 0 to 7 are buffers and 8 to 10 are images, following the order in which
            // Fixture pushed them, so only images ask for optimal image placement.
            request.optimalImage = (i >= 8);
            f.vulkan->allocator->allocate(f.requirements[i], request, &allocations[i]);
        }
        // Every allocation is freed before the next iteration, so each iteration allocates the
        // same eleven again.
        for (VulkanAllocation* allocation : allocations) {
            f.vulkan->allocator->free(allocation);
        }
    }
    // Each iteration counts eleven items.
    state.SetItemsProcessed(int64_t(state.iterations() * f.requirements.size()));
}
BENCHMARK(BM_Suballocator);

void BM_AllocateMemoryPerResource(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.vulkan == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    VulkanAllocationRequest request;
    request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    std::vector<VkDeviceMemory> memories(f.requirements.size());
    for (auto _ : state) {
        for (size_t i = 0; i < f.requirements.size(); i++) {
            VkMemoryAllocateInfo info = {};
            info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
            info.allocationSize = f.requirements[i].size;
            // The memory type comes from the allocator's own look-up with the same request, so
            // both benchmarks use the same type and differ only in how memory is obtained.
            info.memoryTypeIndex = f.vulkan->allocator->findMemoryTypeIndex(f.requirements[i].memoryTypeBits, request);
            // Each resource gets its own device memory object of exactly its required size.
            vkAllocateMemory(f.vulkan->vk, &info, nullptr, &memories[i]);
        }
        for (VkDeviceMemory memory : memories) {
            // Each memory object is freed right away, so the driver pays the full allocate and
            // free cost every iteration.
            vkFreeMemory(f.vulkan->vk, memory, nullptr);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * f.requirements.size()));
}
BENCHMARK(BM_AllocateMemoryPerResource);

} // namespace
