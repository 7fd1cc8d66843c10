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

// The protection of the page that holds `addr`, as the system reports it. False when the
// address lies in no mapping, or its protection is none of the kinds above.
bool query_protection(const void* addr, Protection& out);

// Writes `size` bytes over code at `addr`, which may be running on other threads: each
// page the range touches (two when it straddles a boundary) is made read-write-execute
// for the write only, so that code on it goes on running, and then gets its previous
// protection back. False, with nothing written, when a page's protection cannot be read
// or changed.
bool write_code(void* addr, const void* bytes, size_t size);

} // namespace platform
