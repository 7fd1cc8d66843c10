#pragma once
// Memory for generated machine code. It is never writable and executable at once: code
// is written while the pages are read-write, then they become read-execute. Patching
// makes them read-write (not executable) for the write and read-execute again, so it
// may only happen while no thread can run the code (before it is published).
#include <cstddef>
#include <cstdint>
#include <functional>

namespace N64Vantor {

class ExecutableMemory {
public:
    ExecutableMemory() = default;
    ~ExecutableMemory();
    ExecutableMemory(ExecutableMemory&& other) noexcept;
    ExecutableMemory& operator=(ExecutableMemory&& other) noexcept;
    ExecutableMemory(const ExecutableMemory&) = delete;
    ExecutableMemory& operator=(const ExecutableMemory&) = delete;

    // Maps `size` bytes, lets `fill` write them (it returns false on failure), then
    // makes them executable. False, with nothing held, when any step fails.
    bool create(size_t size, const std::function<bool(uint8_t* base)>& fill);
    // Writes `size` bytes at `offset` of the code.
    bool patch(size_t offset, const void* data, size_t size);
    void release();

    uint8_t* data() const { return base_; }
    size_t size() const { return size_; }
    explicit operator bool() const { return base_ != nullptr; }

private:
    uint8_t* base_ = nullptr;
    size_t size_ = 0;   // bytes of code
    size_t mapped_ = 0; // whole pages
};

} // namespace N64Vantor
