#pragma once
// Virtual memory for the N64 memory image and for code patching.
#include <cstddef>
#include <cstdint>

namespace platform {

enum class Protection { None, Read, ReadWrite, ReadExecute, ReadWriteExecute };

// Reserves `size` bytes of address space with no access. Returns null on failure.
uint8_t* reserve_memory(size_t size);
// Makes [addr, addr + size) accessible with the given protection; false on failure.
bool protect_memory(void* addr, size_t size, Protection protection);
// Releases a whole reservation made by reserve_memory.
bool release_memory(void* addr, size_t size);
// Returns the pages of [addr, addr + size) to zero-filled state without changing protection.
bool discard_memory(void* addr, size_t size);

size_t page_size();

} // namespace platform
