#pragma once
// The game data the audio library reads (conversion constants, the equal-power table,
// reverb parameter tables), a DMA callback pair, and a synthesizer configuration with
// its audio heap, all written into game memory for tests.
#include <cstdint>
#include <vector>

namespace audio_testing {

// Where the helpers put things.
inline constexpr uint32_t kConfigAddr = 0x80380000;
inline constexpr uint32_t kHeapRecord = 0x80380100;
inline constexpr uint32_t kSynthAddr = 0x80380200;
inline constexpr uint32_t kHeapBase = 0x80400000;
inline constexpr uint32_t kHeapSize = 0x00100000;

// The DMA-set-up function gives the DMA function; the DMA function answers the address
// it was given plus the current shift (0: the bytes are read in place).
inline constexpr uint32_t kDmaSetup = 0x80000400;
inline constexpr uint32_t kDma = 0x80000410;
void install_dma();
void set_dma_shift(uint32_t shift);

// Conversion constants of the library: times in microseconds (time x rate / 1000000
// + 0.5), the resampler's ratio limit, the ramp-rate constants (8-entry log2 table of
// mantissas, Q16 fraction), the sound player's pitch floor and time limit, and the
// reverb's modulation constants.
void write_library_constants(uint8_t* rdram);

// Entry p of the equal-power table: 32767 x cos(p / 127 x pi / 2), rounded.
int16_t equal_power_entry(int p);

// The parameter tables of the built-in effect types 1-5 and of every other type.
inline constexpr uint32_t kReverbTable[6] = {0x80092560, 0x800925C8, 0x80092678, 0x800926A0, 0x80092650, 0x800926C8};
struct ReverbSection {
    uint32_t in_tap;
    uint32_t out_tap;
    int32_t feedback;
    int32_t feedforward;
    int32_t output_gain;
    int32_t mod_rate;
    int32_t mod_depth;
    int32_t cutoff;
};
void write_reverb_table(uint8_t* rdram, uint32_t addr, uint32_t length, const std::vector<ReverbSection>& sections);

struct SynthConfig {
    int32_t voices = 4;
    int32_t updates = 32;
    int32_t output_rate = 32000;
    uint8_t effect_type = 0;
    uint32_t effect_table = 0;
    uint32_t heap_base = kHeapBase;
    uint32_t heap_size = kHeapSize;
};
// Writes the configuration at kConfigAddr and an empty audio heap at kHeapRecord.
void write_synth_config(uint8_t* rdram, const SynthConfig& config);

} // namespace audio_testing
