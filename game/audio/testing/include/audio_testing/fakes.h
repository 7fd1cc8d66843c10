#pragma once
// The audio library's world for tests: addresses of the functions of the audio manager's
// area that the library's tests call through the function table, and the registration of
// the library with the runtime entries it calls.
#include <cstdint>

namespace audio_testing {

// N64 addresses of the heap, links, synthesizer lifetime, sound player and frame builder.
inline constexpr uint32_t kLinkInsert = 0x80031E5C;
inline constexpr uint32_t kLinkRemove = 0x80031E7C;
inline constexpr uint32_t kHeapAlloc = 0x80031EF0;
inline constexpr uint32_t kCreateSynth = 0x80031E00;
inline constexpr uint32_t kCloseSynth = 0x80031E2C;
inline constexpr uint32_t kRelocateBankFile = 0x80031B70;
inline constexpr uint32_t kCreateSoundPlayer = 0x80031F40;
inline constexpr uint32_t kBuildFrame = 0x80032B9C;

// Registers the audio library and the runtime's library replacements (address
// translation, interrupt mask) in the function table.
void install_audio_world();

} // namespace audio_testing
