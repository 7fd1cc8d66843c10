#pragma once
// Stand-ins for the audio library's neighbours of the audio manager's area (list links,
// the audio heap, synthesizer creation, the sound player's creation, the frame builder
// and the bank-file relocation), written from their callers' contracts, and the runtime
// entries the library calls.
#include <cstdint>
#include <vector>

#include <vantor/mips_context.h>

namespace audio_testing {

// N64 addresses of the neighbours.
inline constexpr uint32_t kLinkInsert = 0x80031E5C;
inline constexpr uint32_t kLinkRemove = 0x80031E7C;
inline constexpr uint32_t kHeapAlloc = 0x80031EF0;
inline constexpr uint32_t kCreateSynth = 0x80031E00;
inline constexpr uint32_t kCloseSynth = 0x80031E2C;
inline constexpr uint32_t kRelocateBankFile = 0x80031B70;
inline constexpr uint32_t kCreateSoundPlayer = 0x80031F40;
inline constexpr uint32_t kBuildFrame = 0x80032B9C;

// The stand-ins themselves (MipsFunction form).
void fake_link_insert(uint8_t* rdram, MipsContext* ctx);
void fake_link_remove(uint8_t* rdram, MipsContext* ctx);
void fake_heap_alloc(uint8_t* rdram, MipsContext* ctx);
void fake_create_synth(uint8_t* rdram, MipsContext* ctx);
void fake_close_synth(uint8_t* rdram, MipsContext* ctx);
void fake_relocate_bank_file(uint8_t* rdram, MipsContext* ctx);
void fake_create_sound_player(uint8_t* rdram, MipsContext* ctx);
void fake_build_frame(uint8_t* rdram, MipsContext* ctx);

struct Neighbour {
    uint32_t addr;
    MipsFunction* func;
    const char* name;
};
// Every stand-in with its address.
const std::vector<Neighbour>& neighbours();

// Registers the audio library, the runtime's library replacements (address translation,
// interrupt mask) and every stand-in in the function table.
void install_audio_world();

} // namespace audio_testing
