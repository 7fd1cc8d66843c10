/*
 * Suballocates Vulkan device memory. Each memory type gets a block size and two default pools, one
 * for optimal images and one for everything else, and user pools can add their own type, linear
 * mode and block limits. allocate picks a memory type by cost, then either gives the request its
 * own dedicated VkDeviceMemory or carves it from the first pool block with room, adding a block
 * when none fits. free returns the range, destroys dedicated blocks at once and trims surplus
 * empty pool blocks. Mapping is counted per block and per allocation, and one mutex guards blocks,
 * pools, maps and statistics.
 */
#include "vulkan_memory.h"

#include <algorithm>
#include <bit>

namespace nerith {

// Wraps one VkDeviceMemory allocation. createBlock sets exactly one of general or linear according
// to the linear flag it is given, and dedicated blocks always get general. allocationCount counts
// the live VulkanAllocations in the block, and free uses it to decide when the block may be
// destroyed.
struct VulkanMemoryBlock {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t size = 0;
    uint32_t memoryTypeIndex = 0;
    std::unique_ptr<BlockSuballocator> general;
    std::unique_ptr<LinearSuballocator> linear;
    VulkanMemoryPool* pool = nullptr; // null for a dedicated allocation
    uint32_t allocationCount = 0;
    // mapCount sums the map counts of every allocation in the block. The memory stays mapped while
    // this count is above zero, and during that time mapped points at offset 0 of the whole block.
    uint32_t mapCount = 0;
    uint8_t* mapped = nullptr;

    // Offsets are relative to the start of the block. A failure comes back as SuballocationFailed,
    // which allocate compares against.
    uint64_t allocate(uint64_t bytes, uint64_t alignment) {
        return linear ? linear->allocate(bytes, alignment) : general->allocate(bytes, alignment);
    }
    void release(uint64_t offset, uint64_t bytes) {
        if (linear) {
            linear->free(offset, bytes);
        } else if (general) {
            general->free(offset, bytes);
        }
    }
};

struct VulkanMemoryPool {
    uint32_t memoryTypeIndex = 0;
    bool linear = false;
    // A maxBlockCount of 0 means the pool has no limit on blocks. minBlockCount blocks are made up
    // front by createPool, and free keeps them even when they are empty.
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;
    std::vector<VulkanMemoryBlock*> blocks;
};

VulkanMemoryAllocator::VulkanMemoryAllocator(VkDevice device, const VkPhysicalDeviceMemoryProperties& memoryProperties,
                                             uint64_t bufferImageGranularity, bool bufferDeviceAddress,
                                             uint64_t blockSize)
    : device_(device), memoryProperties_(memoryProperties), granularity_(std::max<uint64_t>(bufferImageGranularity, 1)),
      bufferDeviceAddress_(bufferDeviceAddress) {
    for (uint32_t i = 0; i < memoryProperties_.memoryTypeCount; i++) {
        const uint64_t heapSize = memoryProperties_.memoryHeaps[memoryProperties_.memoryTypes[i].heapIndex].size;
        uint64_t size = blockSize;
        if (size == 0) {
            // With no block size given, a heap of up to 1 GiB gets an eighth of the heap but at
            // least 1 MiB, and a larger heap gets 64 MiB. For example, a 256 MiB heap gives 32
            // MiB, a 4 MiB heap gives 1 MiB and an 8 GiB heap gives 64 MiB.
            size = (heapSize <= (1ull << 30)) ? std::max<uint64_t>(heapSize / 8, 1ull << 20) : (64ull << 20);
        }
        blockSizes_[i] = size;
        // Two pools are pushed per memory type in order, so type i's pool for other resources sits
        // at index 2*i and its pool for optimal images at 2*i+1, matching the index allocate
        // computes.
        for (int optimal = 0; optimal < 2; optimal++) {
            auto pool = std::make_unique<VulkanMemoryPool>();
            pool->memoryTypeIndex = i;
            defaultPools_.push_back(std::move(pool));
        }
    }
}

VulkanMemoryAllocator::~VulkanMemoryAllocator() {
    for (VulkanMemoryBlock* block : dedicatedBlocks_) {
        destroyBlock(block);
    }
    for (auto* pools : {&defaultPools_, &userPools_}) {
        for (auto& pool : *pools) {
            for (VulkanMemoryBlock* block : pool->blocks) {
                destroyBlock(block);
            }
        }
    }
}

uint64_t VulkanMemoryAllocator::blockSize(uint32_t memoryTypeIndex) const {
    return (memoryTypeIndex < VK_MAX_MEMORY_TYPES) ? blockSizes_[memoryTypeIndex] : 0;
}

// Considers only the types allowed by typeBits that have every required flag and, whenever the
// host touches the memory, are host visible. Among these it picks the lowest cost, and equal costs
// keep the lower index. Cost is one per missing preferred flag, plus penalties by host access.
// Example: for Random access preferring DEVICE_LOCAL, a host-visible coherent type costs 1 plus 1
// for lacking HOST_CACHED, giving 2, while a host-visible coherent cached type costs 1, so the
// second wins. UINT32_MAX means no type qualifies.
uint32_t VulkanMemoryAllocator::findMemoryTypeIndex(uint32_t typeBits, const VulkanAllocationRequest& request) const {
    uint32_t best = UINT32_MAX;
    int bestCost = 0;
    for (uint32_t i = 0; i < memoryProperties_.memoryTypeCount; i++) {
        if ((typeBits & (1u << i)) == 0) {
            continue;
        }
        const VkMemoryPropertyFlags flags = memoryProperties_.memoryTypes[i].propertyFlags;
        if ((flags & request.requiredFlags) != request.requiredFlags) {
            continue;
        }
        const bool hostVisible = (flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
        if ((request.hostAccess != VulkanHostAccess::None) && !hostVisible) {
            continue;
        }
        int cost = std::popcount(uint32_t(request.preferredFlags & ~flags));
        switch (request.hostAccess) {
        case VulkanHostAccess::None:
            // Memory the host never touches is best kept out of host-visible types.
            if (hostVisible && !(request.requiredFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) cost += 1;
            break;
        case VulkanHostAccess::SequentialWrite:
            // Non-coherent memory needs explicit flushes after host writes, hence the larger
            // penalty.
            if (!(flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)) cost += 2;
            break;
        case VulkanHostAccess::Random:
            if (!(flags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT)) cost += 1;
            if (!(flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)) cost += 2;
            break;
        }
        if ((best == UINT32_MAX) || (cost < bestCost)) {
            best = i;
            bestCost = cost;
        }
    }
    return best;
}

// Allocates size bytes of the given type, adding the device-address flag when the allocator was
// built with buffer device addresses, and wraps the memory in a block whose suballocator covers
// all of it. The new block has no pool; callers set one. On failure the Vulkan result is returned
// and *block is left untouched.
VkResult VulkanMemoryAllocator::createBlock(uint32_t memoryTypeIndex, uint64_t size, bool linear,
                                            VulkanMemoryBlock** block) {
    VkMemoryAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = size;
    allocateInfo.memoryTypeIndex = memoryTypeIndex;
    VkMemoryAllocateFlagsInfo flagsInfo = {};
    if (bufferDeviceAddress_) {
        flagsInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
        flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        allocateInfo.pNext = &flagsInfo;
    }
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkResult res = vkAllocateMemory(device_, &allocateInfo, nullptr, &memory);
    if (res != VK_SUCCESS) {
        return res;
    }
    auto* created = new VulkanMemoryBlock();
    created->memory = memory;
    created->size = size;
    created->memoryTypeIndex = memoryTypeIndex;
    if (linear) {
        created->linear = std::make_unique<LinearSuballocator>(size);
    } else {
        created->general = std::make_unique<BlockSuballocator>(size);
    }
    stats_.blockCount++;
    stats_.blockBytes += size;
    *block = created;
    return VK_SUCCESS;
}

// A single unmap is enough whatever mapCount is, because a block is mapped by one vkMapMemory
// call.
void VulkanMemoryAllocator::destroyBlock(VulkanMemoryBlock* block) {
    if (block->mapCount > 0) {
        vkUnmapMemory(device_, block->memory);
    }
    vkFreeMemory(device_, block->memory, nullptr);
    stats_.blockCount--;
    stats_.blockBytes -= block->size;
    delete block;
}

VkResult VulkanMemoryAllocator::allocate(const VkMemoryRequirements& requirements,
                                         const VulkanAllocationRequest& request, VulkanAllocation** allocation) {
    *allocation = nullptr;
    uint32_t memoryTypeIndex;
    if (request.pool != nullptr) {
        memoryTypeIndex = request.pool->memoryTypeIndex;
        if ((requirements.memoryTypeBits & (1u << memoryTypeIndex)) == 0) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
    } else {
        memoryTypeIndex = findMemoryTypeIndex(requirements.memoryTypeBits, request);
        if (memoryTypeIndex == UINT32_MAX) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
    }
    // A zero size or alignment is raised to 1, so the suballocators and block sizing never see
    // zero.
    const uint64_t size = std::max<uint64_t>(requirements.size, 1);
    // Buffers and optimal images never share a block, so the buffer-image granularity
    // only matters between neighbours of one kind, where the alignment already holds.
    const uint64_t alignment = std::max<uint64_t>(requirements.alignment, 1);

    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t typeBlockSize = blockSizes_[memoryTypeIndex];
    // Without a named pool, a request larger than half the type's block size gets its own memory.
    // With 64 MiB blocks, a 40 MiB request goes dedicated and a 32 MiB request does not.
    const bool dedicated = request.dedicated || ((request.pool == nullptr) && (size > typeBlockSize / 2));
    if (dedicated) {
        VulkanMemoryBlock* block = nullptr;
        VkResult res = createBlock(memoryTypeIndex, size, false, &block);
        if (res != VK_SUCCESS) {
            return res;
        }
        // The dedicated block holds only this allocation, and the allocation records offset 0.
        block->general->allocate(size, 1);
        block->allocationCount = 1;
        dedicatedBlocks_.push_back(block);
        stats_.dedicatedCount++;
        stats_.allocationCount++;
        stats_.allocationBytes += size;
        *allocation = new VulkanAllocation{block->memory, 0, size, memoryTypeIndex, block, 0};
        return VK_SUCCESS;
    }

    VulkanMemoryPool* pool = request.pool;
    if (pool == nullptr) {
        pool = defaultPools_[memoryTypeIndex * 2 + (request.optimalImage ? 1 : 0)].get();
    }
    VulkanMemoryBlock* chosen = nullptr;
    uint64_t offset = SuballocationFailed;
    for (VulkanMemoryBlock* block : pool->blocks) {
        offset = block->allocate(size, alignment);
        if (offset != SuballocationFailed) {
            chosen = block;
            break;
        }
    }
    if (chosen == nullptr) {
        if ((pool->maxBlockCount != 0) && (pool->blocks.size() >= pool->maxBlockCount)) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        // A new block is at least the type's block size and always large enough for the request.
        // With 64 MiB blocks, a pool request of 100 MiB plus one byte at 4 KiB alignment gets a
        // block of 100 MiB plus 4 KiB.
        const uint64_t newBlockSize = std::max(typeBlockSize, alignUp(size, alignment));
        VkResult res = createBlock(memoryTypeIndex, newBlockSize, pool->linear, &chosen);
        if (res != VK_SUCCESS) {
            return res;
        }
        chosen->pool = pool;
        pool->blocks.push_back(chosen);
        offset = chosen->allocate(size, alignment);
    }
    chosen->allocationCount++;
    stats_.allocationCount++;
    stats_.allocationBytes += size;
    *allocation = new VulkanAllocation{chosen->memory, offset, size, memoryTypeIndex, chosen, 0};
    return VK_SUCCESS;
}

// Drops every map the allocation still holds, so a block mapped only through it is unmapped. It
// then returns the range and deletes the allocation object, which must not be used afterwards.
void VulkanMemoryAllocator::free(VulkanAllocation* allocation) {
    if (allocation == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    VulkanMemoryBlock* block = allocation->block;
    if ((allocation->mapCount > 0) && (block->mapCount >= allocation->mapCount)) {
        block->mapCount -= allocation->mapCount;
        if (block->mapCount == 0) {
            vkUnmapMemory(device_, block->memory);
            block->mapped = nullptr;
        }
    }
    block->release(allocation->offset, allocation->size);
    block->allocationCount--;
    stats_.allocationCount--;
    stats_.allocationBytes -= allocation->size;
    delete allocation;

    // A dedicated block goes back to the driver as soon as its one allocation is freed.
    if (block->pool == nullptr) {
        dedicatedBlocks_.erase(std::find(dedicatedBlocks_.begin(), dedicatedBlocks_.end(), block));
        stats_.dedicatedCount--;
        destroyBlock(block);
        return;
    }
    if (block->allocationCount > 0) {
        return;
    }
    // An empty block is kept while the pool needs it for its minimum, and one empty block
    // per list stays for the next allocation; others go back to the driver.
    VulkanMemoryPool* pool = block->pool;
    if (pool->blocks.size() <= pool->minBlockCount) {
        return;
    }
    bool anotherEmpty = false;
    for (VulkanMemoryBlock* other : pool->blocks) {
        if ((other != block) && (other->allocationCount == 0)) {
            anotherEmpty = true;
            break;
        }
    }
    if (anotherEmpty) {
        pool->blocks.erase(std::find(pool->blocks.begin(), pool->blocks.end(), block));
        destroyBlock(block);
    }
}

// The first map of a block maps all of it; later maps reuse that pointer and add the allocation's
// offset. Each successful map must be matched by an unmap, or by free, which drops any maps still
// held.
VkResult VulkanMemoryAllocator::map(VulkanAllocation* allocation, void** data) {
    *data = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    VulkanMemoryBlock* block = allocation->block;
    if (block->mapCount == 0) {
        void* mapped = nullptr;
        VkResult res = vkMapMemory(device_, block->memory, 0, VK_WHOLE_SIZE, 0, &mapped);
        if (res != VK_SUCCESS) {
            return res;
        }
        block->mapped = static_cast<uint8_t*>(mapped);
    }
    block->mapCount++;
    allocation->mapCount++;
    *data = block->mapped + allocation->offset;
    return VK_SUCCESS;
}

// Unmapping an allocation with no maps left does nothing. The block stays mapped until its last
// map anywhere is released.
void VulkanMemoryAllocator::unmap(VulkanAllocation* allocation) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (allocation->mapCount == 0) {
        return;
    }
    VulkanMemoryBlock* block = allocation->block;
    allocation->mapCount--;
    block->mapCount--;
    if (block->mapCount == 0) {
        vkUnmapMemory(device_, block->memory);
        block->mapped = nullptr;
    }
}

VkResult VulkanMemoryAllocator::bindBuffer(VulkanAllocation* allocation, VkBuffer buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    return vkBindBufferMemory(device_, buffer, allocation->memory, allocation->offset);
}

VkResult VulkanMemoryAllocator::bindImage(VulkanAllocation* allocation, VkImage image) {
    std::lock_guard<std::mutex> lock(mutex_);
    return vkBindImageMemory(device_, image, allocation->memory, allocation->offset);
}

// Makes a user pool for one memory type and preallocates minBlockCount blocks at that type's block
// size. If any block fails, the blocks already made are destroyed and the pool is discarded,
// leaving *pool null.
VkResult VulkanMemoryAllocator::createPool(uint32_t memoryTypeIndex, bool linear, uint32_t minBlockCount,
                                           uint32_t maxBlockCount, VulkanMemoryPool** pool) {
    *pool = nullptr;
    if (memoryTypeIndex >= memoryProperties_.memoryTypeCount) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    auto created = std::make_unique<VulkanMemoryPool>();
    created->memoryTypeIndex = memoryTypeIndex;
    created->linear = linear;
    created->minBlockCount = minBlockCount;
    created->maxBlockCount = maxBlockCount;
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t i = 0; i < minBlockCount; i++) {
        VulkanMemoryBlock* block = nullptr;
        VkResult res = createBlock(memoryTypeIndex, blockSizes_[memoryTypeIndex], linear, &block);
        if (res != VK_SUCCESS) {
            for (VulkanMemoryBlock* made : created->blocks) {
                destroyBlock(made);
            }
            return res;
        }
        block->pool = created.get();
        created->blocks.push_back(block);
    }
    *pool = created.get();
    userPools_.push_back(std::move(created));
    return VK_SUCCESS;
}

// The pool must have come from createPool on this allocator. All of its blocks are freed, and the
// pool object is then destroyed.
void VulkanMemoryAllocator::destroyPool(VulkanMemoryPool* pool) {
    if (pool == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (VulkanMemoryBlock* block : pool->blocks) {
        destroyBlock(block);
    }
    pool->blocks.clear();
    userPools_.erase(std::find_if(userPools_.begin(), userPools_.end(),
                                  [pool](const std::unique_ptr<VulkanMemoryPool>& p) { return p.get() == pool; }));
}

// Returns a copy taken under the lock, so the counts agree with one another.
VulkanMemoryStats VulkanMemoryAllocator::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

} // namespace nerith
