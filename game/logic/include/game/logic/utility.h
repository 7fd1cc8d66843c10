#pragma once
// Game words of the utility routines: random generator, sound slots, messages, progress
// and pickups, and the keyed chain slots.
#include <cstdint>

namespace game::util {

inline constexpr uint32_t kSeedA = 0x8009E170;      // signed word
inline constexpr uint32_t kSeedB = 0x8009E174;      // signed word
inline constexpr uint32_t kRandomMode = 0x800A1A70; // signed word: nonzero = draws give the frame counter

// Sound slots: 16 records of 32 bytes.
inline constexpr uint32_t kSoundSlots = 0x801D2460;
inline constexpr uint32_t kSoundSlotCount = 16;
inline constexpr uint32_t kSoundSlotSize = 32;
namespace slot {
inline constexpr uint32_t kHeld = 0x01;     // byte: 1 for held (no-sound) descriptions
inline constexpr uint32_t kState = 0x02;    // byte: 0 free, 1 started, 3 stopping
inline constexpr uint32_t kVolume = 0x03;   // byte
inline constexpr uint32_t kStop = 0x04;     // byte: stop parameter, written with state 3
inline constexpr uint32_t kId = 0x0C;       // halfword: sound id
inline constexpr uint32_t kPosition = 0x10; // three signed words
inline constexpr uint32_t kEmitter = 0x1C;  // word: emitter object, 0 for none
} // namespace slot

// Messages.
inline constexpr uint32_t kMessageTable = 0x800A0FC8; // word: 12-byte entries by id; halfword +0 style code
inline constexpr uint32_t kMessageEntrySize = 12;
inline constexpr uint32_t kMessageOpen = 0x800A0FCC;        // byte
inline constexpr uint32_t kLastCountedMessage = 0x800A0FD0; // signed word: last id in 50..56
inline constexpr uint32_t kCurrentMessage = 0x801D3094;     // signed word
inline constexpr uint32_t kMessageByte = 0x80090D55;        // byte, cleared for 192..197
inline constexpr uint32_t kMessageDisplayWords[] = {0x801D217C, 0x801D21B4, 0x801D21BC,
                                                    0x801D3078, 0x801D5C14, 0x801D5C20};

// Progress and pickups.
inline constexpr uint32_t kProgress = 0x8009EA48;      // word: progress record
inline constexpr uint32_t kCollected = 0x04;           // bit array: collected items
inline constexpr uint32_t kCompletedSets = 0x0C;       // bit array: completed sets by level index
inline constexpr uint32_t kFlagBits = 0x38;            // bit array: further flags
inline constexpr uint32_t kSetSize = 0x8009EA4C;       // signed word
inline constexpr uint32_t kPickupCount = 0x8009EA50;   // signed word
inline constexpr uint32_t kSetComplete = 0x8009EA54;   // signed word
inline constexpr uint32_t kPickupDisplay = 0x801D2A8E; // halfword

// Keyed chain slots: 32 of 8 bytes, word +0 chain head, word +4 key.
inline constexpr uint32_t kChainSlots = 0x801D21C0;
inline constexpr uint32_t kChainSlotCount = 32;

} // namespace game::util
