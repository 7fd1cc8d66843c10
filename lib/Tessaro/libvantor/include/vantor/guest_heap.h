#pragma once
// The guest heap: memory inside the N64 memory image for mods and for host code that
// hands data to mods. It lies after the game's 8 MiB and the loaded mod code, up to the
// end of the writable region, and is a constant-time power-of-two segregated-fit
// allocator whose bookkeeping lives in the heap itself as 32-bit offsets from its base.
#include <cstdint>
#include <string>

#include <vantor/mips_context.h>

namespace vantor {

// Layout of the heap's bookkeeping, as offsets from the heap base. Game and mod code see
// these words through the usual memory accessors.
namespace heap_layout {
inline constexpr uint32_t kBinCount = 32;
inline constexpr uint32_t kBinHeads = 0x00;     // 32 words: first free fragment of each bin
inline constexpr uint32_t kNonEmptyMask = 0x80; // bit k: bin k is not empty
inline constexpr uint32_t kCapacity = 0x84;
inline constexpr uint32_t kAllocatedBytes = 0x88;
inline constexpr uint32_t kPeakAllocatedBytes = 0x8C;
inline constexpr uint32_t kLargestRequest = 0x90;
inline constexpr uint32_t kFailedAllocations = 0x94; // doubleword
inline constexpr uint32_t kHeaderSize = 160;         // the first fragment starts here

// Fragment header fields, as offsets from the fragment.
inline constexpr uint32_t kFragNext = 0x00;     // next fragment in address order, 0 = none
inline constexpr uint32_t kFragPrev = 0x04;     // previous fragment in address order, 0 = none
inline constexpr uint32_t kFragSize = 0x08;     // size including this header, a multiple of 32
inline constexpr uint32_t kFragUsed = 0x0C;     // byte: 1 while allocated
inline constexpr uint32_t kFragFreeNext = 0x10; // free fragments only: next in the bin
inline constexpr uint32_t kFragFreePrev = 0x14; // free fragments only: previous in the bin
inline constexpr uint32_t kFragHeaderSize = 16;
inline constexpr uint32_t kMinFragment = 32;
} // namespace heap_layout

// Places the heap after `end_address` (the N64 address where loaded code ends, 0x81000000
// when no mod code was loaded) up to the end of the writable region. Returns false when
// no heap could be placed there.
bool init_heap(uint8_t* rdram, uint32_t end_address);

// A payload of at least `size` bytes, 16-byte aligned, or null when the heap cannot
// serve it (or size is 0).
void* heap_alloc(uint8_t* rdram, uint32_t size);
// Returns a block; null is ignored. A pointer whose bookkeeping does not describe a live
// block of this heap is refused with a warning and changes nothing.
void heap_free(uint8_t* rdram, void* ptr);

// heap_alloc's block as an N64 address, 0 when the heap cannot serve it.
uint32_t heap_alloc_address(uint8_t* rdram, uint32_t size);

// The zero-terminated string at an N64 address, copied out byte by byte.
std::string read_guest_string(const uint8_t* rdram, uint32_t address);
// A new heap block of (length with its low 4 bits cleared) + 16 bytes holding the string
// and its 0 byte; its N64 address, or 0 (nothing written) when the heap is full.
uint32_t heap_copy_string(uint8_t* rdram, const std::string& text);

// The heap base as an N64 address, 0 before a heap was placed.
uint32_t heap_base_address();

// Registers the mod exports vantor_alloc and vantor_free.
void register_heap_exports();

} // namespace vantor

extern "C" {
// Mod export: a0 = size in bytes; v0 = the block's N64 address, 0 on failure.
void vantor_alloc(uint8_t* rdram, MipsContext* ctx);
// Mod export: a0 = a block's N64 address; 0 is ignored.
void vantor_free(uint8_t* rdram, MipsContext* ctx);
}
