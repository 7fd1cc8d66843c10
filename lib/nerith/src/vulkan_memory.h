#pragma once
// GPU memory for the Vulkan back end. Device memory is taken from Vulkan in large blocks,
// one list per memory type, and resources get aligned ranges of those blocks; large
// resources and those that ask for it get a dedicated allocation of their own. Pools give
// a caller its own blocks of one memory type, optionally placed linearly. Host-visible
// blocks are mapped once and shared by all mappings of their ranges, counted per
// allocation. Thread-safe.
#include "suballocator.h"
#include "vulkan_loader.h"

#include <memory>
#include <mutex>
#include <vector>

namespace nerith {

class VulkanMemoryAllocator;
struct VulkanMemoryBlock;
struct VulkanMemoryPool;

// How the host reaches the memory.
enum class VulkanHostAccess { None, SequentialWrite, Random };

struct VulkanAllocationRequest {
    VkMemoryPropertyFlags requiredFlags = 0;
    VkMemoryPropertyFlags preferredFlags = 0;
    VulkanHostAccess hostAccess = VulkanHostAccess::None;
    bool dedicated = false;
    // Images with optimal tiling live in blocks apart from buffers and linear images, so
    // the two never meet within the buffer-image granularity.
    bool optimalImage = false;
    VulkanMemoryPool* pool = nullptr;
};

struct VulkanAllocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t memoryTypeIndex = 0;
    VulkanMemoryBlock* block = nullptr;
    uint32_t mapCount = 0;
};

struct VulkanMemoryStats {
    uint64_t blockCount = 0;
    uint64_t blockBytes = 0;
    uint64_t allocationCount = 0;
    uint64_t allocationBytes = 0;
    uint64_t dedicatedCount = 0;
};

class VulkanMemoryAllocator {
public:
    // blockSize 0 picks a size from the heaps: 64 MiB, or an eighth of a smaller heap.
    VulkanMemoryAllocator(VkDevice device, const VkPhysicalDeviceMemoryProperties& memoryProperties,
                          uint64_t bufferImageGranularity, bool bufferDeviceAddress, uint64_t blockSize = 0);
    ~VulkanMemoryAllocator();

    // The memory type for `typeBits` and a request: every required flag, then the fewest
    // misses of preferred flags and of flags the host access wants. UINT32_MAX when none fits.
    uint32_t findMemoryTypeIndex(uint32_t typeBits, const VulkanAllocationRequest& request) const;

    VkResult allocate(const VkMemoryRequirements& requirements, const VulkanAllocationRequest& request,
                      VulkanAllocation** allocation);
    void free(VulkanAllocation* allocation);
    // Maps the allocation's block (once per block) and returns the allocation's address.
    VkResult map(VulkanAllocation* allocation, void** data);
    void unmap(VulkanAllocation* allocation);
    // Binding uses the block's memory object, which mapping also needs exclusively, so
    // both happen under the allocator's lock.
    VkResult bindBuffer(VulkanAllocation* allocation, VkBuffer buffer);
    VkResult bindImage(VulkanAllocation* allocation, VkImage image);

    VkResult createPool(uint32_t memoryTypeIndex, bool linear, uint32_t minBlockCount, uint32_t maxBlockCount,
                        VulkanMemoryPool** pool);
    // Frees the pool's blocks; every allocation from it must have been freed.
    void destroyPool(VulkanMemoryPool* pool);

    VulkanMemoryStats stats() const;
    uint64_t blockSize(uint32_t memoryTypeIndex) const;

private:
    VkResult createBlock(uint32_t memoryTypeIndex, uint64_t size, bool linear, VulkanMemoryBlock** block);
    void destroyBlock(VulkanMemoryBlock* block);

    VkDevice device_;
    VkPhysicalDeviceMemoryProperties memoryProperties_;
    uint64_t granularity_;
    bool bufferDeviceAddress_;
    uint64_t blockSizes_[VK_MAX_MEMORY_TYPES] = {};
    mutable std::mutex mutex_;
    // Default block lists per memory type, one for buffers and linear images and one for
    // optimal images.
    std::vector<std::unique_ptr<VulkanMemoryPool>> defaultPools_;
    std::vector<std::unique_ptr<VulkanMemoryPool>> userPools_;
    std::vector<VulkanMemoryBlock*> dedicatedBlocks_;
    VulkanMemoryStats stats_;
};

} // namespace nerith
