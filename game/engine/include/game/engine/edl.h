#pragma once
// EDL packed blocks: the decoder state record and the game data the decoder reads.
#include <cstdint>

namespace game::edl {

// Decoder state record (32 bytes, words).
inline constexpr uint32_t kDestination = 0x00;
inline constexpr uint32_t kSource = 0x04;     // the block's header
inline constexpr uint32_t kPackedSize = 0x08; // header and packed data
inline constexpr uint32_t kUnpackedSize = 0x0C;
inline constexpr uint32_t kMethod = 0x10;
inline constexpr uint32_t kMachineOrder = 0x14; // 1 on this machine; every caller stores it
inline constexpr uint32_t kBlockOrder = 0x18;   // bit 7 of header byte 3
inline constexpr uint32_t kResult = 0x1C;
inline constexpr uint32_t kStateSize = 0x20;

inline constexpr uint32_t kHeaderSize = 12;

// Results.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNotEdl = -3;
inline constexpr int32_t kBadMethod = -4;
inline constexpr int32_t kTableSpaceExceeded = -9;
// The packed data breaks the format: it would read outside its block, write outside the
// destination, copy from before the output's start, or name codes and symbols the
// tables do not have.
inline constexpr int32_t kDamaged = -10;

// Length and distance tables in the game's data.
inline constexpr uint32_t kLengthBase = 0x800870A0;    // byte per length symbol - 257
inline constexpr uint32_t kLengthExtra = 0x800870C0;   // byte per length symbol - 257
inline constexpr uint32_t kDistanceBase = 0x800870E0;  // halfword per distance symbol
inline constexpr uint32_t kDistanceExtra = 0x8008711C; // byte per distance symbol
inline constexpr uint32_t kLengthSymbols = 32;
inline constexpr uint32_t kDistanceSymbols = 30;

// Scratch arrays (words) rewritten for every table a block defines.
inline constexpr uint32_t kScratchLengths = 0x801310E0;
inline constexpr uint32_t kScratchSymbols = 0x801335D0;
inline constexpr uint32_t kScratchCodes = 0x80132530;
inline constexpr uint32_t kMaxTableSymbols = 286;

} // namespace game::edl
