/*
 * Implements the two offset placers. The block placer keeps each free range in two indexes at
 * once: by offset to merge neighbours and by size for the best-fit search. insertFree and
 * eraseFree are the only code that touches those indexes, so they stay in step. The linear placer
 * bumps a top offset and records each allocation in order, which keeps entries_ sorted by offset.
 * Both treat a zero-byte request as one byte, and free must be given the size passed to allocate
 * for usedBytes to stay correct.
 */
#include "suballocator.h"

#include <algorithm>
#include <cassert>

namespace nerith {

BlockSuballocator::BlockSuballocator(uint64_t size) : size_(size) {
    if (size > 0) {
        insertFree(0, size);
    }
}

void BlockSuballocator::insertFree(uint64_t offset, uint64_t size) {
    byOffset_.emplace(offset, size);
    bySize_.emplace(size, offset);
}

void BlockSuballocator::eraseFree(std::map<uint64_t, uint64_t>::iterator it) {
    // Several free ranges can share a size, so the equal entries are scanned for the one at this
    // offset.
    auto range = bySize_.equal_range(it->second);
    for (auto s = range.first; s != range.second; ++s) {
        if (s->second == it->first) {
            bySize_.erase(s);
            break;
        }
    }
    byOffset_.erase(it);
}

uint64_t BlockSuballocator::allocate(uint64_t size, uint64_t alignment) {
    if (size == 0) {
        size = 1;
    }
    // Starts from the smallest range at least size long. Alignment padding can still make it too
    // short: a range at 4 of 16 bytes, asked for 16 aligned to 8, gives offset 8 and 8+16 > 20, so
    // it is skipped.
    for (auto s = bySize_.lower_bound(size); s != bySize_.end(); ++s) {
        const uint64_t rangeOffset = s->second;
        const uint64_t rangeSize = s->first;
        const uint64_t offset = alignUp(rangeOffset, alignment);
        if (offset + size > rangeOffset + rangeSize) {
            continue;
        }
        eraseFree(byOffset_.find(rangeOffset));
        // Padding before the aligned offset is returned to the free list as its own range.
        if (offset > rangeOffset) {
            insertFree(rangeOffset, offset - rangeOffset);
        }
        const uint64_t end = offset + size;
        if (end < rangeOffset + rangeSize) {
            insertFree(end, rangeOffset + rangeSize - end);
        }
        // Only the requested bytes are counted, not the alignment padding.
        used_ += size;
        return offset;
    }
    return SuballocationFailed;
}

void BlockSuballocator::free(uint64_t offset, uint64_t size) {
    if (size == 0) {
        size = 1;
    }
    assert(used_ >= size);
    used_ -= size;
    uint64_t start = offset;
    uint64_t end = offset + size;
    // The first free range at or after offset; its predecessor, if any, is the only one that can
    // end exactly at offset.
    auto next = byOffset_.lower_bound(offset);
    if (next != byOffset_.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second == start) {
            start = previous->first;
            eraseFree(previous);
        }
    }
    next = byOffset_.lower_bound(offset);
    // Merges with the free range that starts right at end. For example, freeing [8,16) between
    // free [0,8) and [16,32) leaves one range [0,32).
    if (next != byOffset_.end() && next->first == end) {
        end += next->second;
        eraseFree(next);
    }
    insertFree(start, end - start);
}

LinearSuballocator::LinearSuballocator(uint64_t size) : size_(size) {}

uint64_t LinearSuballocator::allocate(uint64_t size, uint64_t alignment) {
    if (size == 0) {
        size = 1;
    }
    // Always places above the current top, so gaps left by frees below a live allocation are not
    // reused.
    const uint64_t offset = alignUp(top_, alignment);
    if (offset + size > size_) {
        return SuballocationFailed;
    }
    entries_.push_back({offset, size, false});
    top_ = offset + size;
    used_ += size;
    return offset;
}

void LinearSuballocator::free(uint64_t offset, uint64_t size) {
    if (size == 0) {
        size = 1;
    }
    // The binary search relies on entries_ rising by offset, which holds because each push_back
    // uses an offset at or above the previous top.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), offset,
                               [](const Entry& entry, uint64_t value) { return entry.offset < value; });
    assert(it != entries_.end() && it->offset == offset && !it->freed);
    it->freed = true;
    used_ -= size;
    // Space is reclaimed from the top down, as far as the newest live allocation.
    while (!entries_.empty() && entries_.back().freed) {
        entries_.pop_back();
    }
    // With entries at 0, 16 and 32 (16 bytes each), freeing 16 keeps top at 48. Freeing 32 then
    // pops both, leaving top at 16.
    top_ = entries_.empty() ? 0 : entries_.back().offset + entries_.back().size;
}

} // namespace nerith
