#pragma once
// The tagged heap: block header fields and the heap's words in game memory.
#include <cstdint>

namespace game::heap {

// Block header (16 bytes); the data follows at +16.
inline constexpr uint32_t kSize = 0x0;         // u32: bytes including the header, multiple of 16
inline constexpr uint32_t kHandle = 0x4;       // u32: address of the owner's handle word
inline constexpr uint32_t kPreviousSize = 0x8; // u32: size of the block directly before; 0 for the first
inline constexpr uint32_t kFreeFlag = 0xC;     // u16: 1 free, 0 in use
inline constexpr uint32_t kTag = 0xE;          // u8: lifetime
inline constexpr uint32_t kHeaderSize = 0x10;
inline constexpr uint32_t kLargestRequest = 0xFFFFFFE0; // larger sizes wrap when the header is added

// Tags of 200 and above never age; 201 also survives the free-all.
inline constexpr uint32_t kTagNoAgeing = 200;
inline constexpr uint32_t kTagPermanent = 201;

// Words of the heap.
inline constexpr uint32_t kHeapStart = 0x801C3CD4;
inline constexpr uint32_t kHeapEnd = 0x8012AEE0;
inline constexpr uint32_t kSearchStart = 0x800D1BC0;
inline constexpr uint32_t kBlockCount = 0x801CD3F8;
inline constexpr uint32_t kSmallestTag = 0x80082570;
inline constexpr uint32_t kLowestAddress = 0x8013155C;
inline constexpr uint32_t kHas8MiB = 0x8012AAF8; // byte
inline constexpr uint32_t kFrameCounter = 0x800A3444;

// Colour and depth buffers.
inline constexpr uint32_t kScreenWidth = 0x801CD8D0;
inline constexpr uint32_t kScreenHeight = 0x801321A8;
inline constexpr uint32_t kColour32Bit = 0x80082344; // byte
inline constexpr uint32_t kColourHandle = 0x8012AC70;
inline constexpr uint32_t kSecondColour = 0x8012AC74;
inline constexpr uint32_t kDepthHandle = 0x801322A8;

// The resource table's handle clearing, run after every reset.
inline constexpr uint32_t kClearResourceHandles = 0x8001E740;

} // namespace game::heap
