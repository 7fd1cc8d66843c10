/*
 * Reserves the address range of the game's memory image and opens only its first
 * kMemoryImageOpenSize bytes for reading and writing; release_memory_image hands back the whole
 * range.
 */
#include <vantor/memory.h>

#include <platform/memory.h>

namespace vantor {

uint8_t* reserve_memory_image() {
    uint8_t* base = platform::reserve_memory(kMemoryImageSize);
    if (base == nullptr) {
        return nullptr;
    }
    // On failure the reservation is released, so a null result leaves no address space held.
    if (!platform::protect_memory(base, kMemoryImageOpenSize, platform::Protection::ReadWrite)) {
        platform::release_memory(base, kMemoryImageSize);
        return nullptr;
    }
    return base;
}

void release_memory_image(uint8_t* rdram) {
    if (rdram != nullptr) {
        platform::release_memory(rdram, kMemoryImageSize);
    }
}

} // namespace vantor
