#pragma once
// Placement of allocations inside one block of GPU memory. These classes only manage
// offsets; the Vulkan memory allocator owns the memory itself. Neither is thread-safe:
// the allocator calls them under its lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace nerith {

constexpr uint64_t SuballocationFailed = ~0ull;

inline uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (alignment <= 1) ? value : ((value + alignment - 1) / alignment) * alignment;
}

// General placement: best fit over a free list, neighbouring free ranges merge on free.
class BlockSuballocator {
public:
    explicit BlockSuballocator(uint64_t size);
    // Offset of a new range of `size` bytes aligned to `alignment` (a power of two), or
    // SuballocationFailed when no free range is large enough.
    uint64_t allocate(uint64_t size, uint64_t alignment);
    // Returns a range given out by allocate (offset and the same size).
    void free(uint64_t offset, uint64_t size);
    uint64_t size() const { return size_; }
    uint64_t usedBytes() const { return used_; }
    bool empty() const { return used_ == 0; }
    size_t freeRangeCount() const { return byOffset_.size(); }

private:
    void insertFree(uint64_t offset, uint64_t size);
    void eraseFree(std::map<uint64_t, uint64_t>::iterator it);

    uint64_t size_;
    uint64_t used_ = 0;
    std::map<uint64_t, uint64_t> byOffset_;    // free ranges: offset -> size
    std::multimap<uint64_t, uint64_t> bySize_; // free ranges: size -> offset
};

// Linear placement for pools made with the linear algorithm: allocations go one after
// the other; freeing the newest ones (or all of them) makes their space usable again.
class LinearSuballocator {
public:
    explicit LinearSuballocator(uint64_t size);
    uint64_t allocate(uint64_t size, uint64_t alignment);
    void free(uint64_t offset, uint64_t size);
    uint64_t size() const { return size_; }
    uint64_t usedBytes() const { return used_; }
    bool empty() const { return used_ == 0; }
    uint64_t top() const { return top_; }

private:
    struct Entry {
        uint64_t offset;
        uint64_t size;
        bool freed;
    };
    uint64_t size_;
    uint64_t used_ = 0;
    uint64_t top_ = 0;
    std::vector<Entry> entries_;
};

} // namespace nerith
