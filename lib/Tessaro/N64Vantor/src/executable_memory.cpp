/*
 * Owns one page-rounded mapping of generated code, which is kept read-execute except while it is
 * being written. create maps the memory read-write, lets the caller fill it, then switches it to
 * read-execute. patch reopens the whole mapping for writing only around its copy. Moves hand the
 * mapping over and leave the source empty, so exactly one object releases it.
 */
#include <n64vantor/executable_memory.h>

#include <platform/memory.h>

#include <cstring>
#include <utility>

namespace N64Vantor {

ExecutableMemory::~ExecutableMemory() {
    release();
}

ExecutableMemory::ExecutableMemory(ExecutableMemory&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

ExecutableMemory& ExecutableMemory::operator=(ExecutableMemory&& other) noexcept {
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

bool ExecutableMemory::create(size_t size, const std::function<bool(uint8_t* base)>& fill) {
    release();
    const size_t page = platform::page_size();
    // Rounds up to whole pages, and a zero size still maps one page. For example, 5000 bytes with
    // 4096-byte pages maps 8192.
    const size_t mapped = ((size ? size : 1) + page - 1) / page * page;
    uint8_t* base = platform::reserve_memory(mapped);
    if (!base) {
        return false;
    }
    // Any failure, including fill returning false, unmaps the new pages and leaves the object
    // empty. Any earlier mapping was already released on entry.
    if (!platform::protect_memory(base, mapped, platform::Protection::ReadWrite) || !fill(base) ||
        !platform::protect_memory(base, mapped, platform::Protection::ReadExecute)) {
        platform::release_memory(base, mapped);
        return false;
    }
    base_ = base;
    size_ = size;
    mapped_ = mapped;
    return true;
}

bool ExecutableMemory::patch(size_t offset, const void* data, size_t size) {
    // Bounds are checked against the requested size, not the mapped size. Writing the test as size
    // > size_ - offset keeps offset + size from overflowing.
    if (!base_ || offset > size_ || size > size_ - offset) {
        return false;
    }
    if (!platform::protect_memory(base_, mapped_, platform::Protection::ReadWrite)) {
        return false;
    }
    std::memcpy(base_ + offset, data, size);
    // If this call fails, the bytes are already written but false is returned.
    return platform::protect_memory(base_, mapped_, platform::Protection::ReadExecute);
}

void ExecutableMemory::release() {
    if (base_) {
        platform::release_memory(base_, mapped_);
        base_ = nullptr;
        size_ = 0;
        mapped_ = 0;
    }
}

} // namespace N64Vantor
