#pragma once
// Builds sound-bank files as the cartridge holds them: position-independent records
// (banks, instruments, sounds, envelopes, key maps, wave tables, loops, ADPCM books)
// whose references are offsets from the file's start, and a separate wave-data block.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace audio_testing {

struct EnvelopeSpec {
    int32_t attack_time = 0;
    int32_t decay_time = -1;
    int32_t release_time = 0;
    uint8_t attack_level = 127;
    uint8_t decay_level = 127;
};

struct LoopSpec {
    uint32_t start = 0;
    uint32_t end = 0;
    int32_t count = -1;
    std::array<int16_t, 16> state{}; // ADPCM decoder state at the loop start
};

struct WaveSpec {
    uint8_t type = 1;          // 0 ADPCM, 1 raw 16-bit samples
    std::vector<uint8_t> data; // the wave bytes as stored
    std::optional<LoopSpec> loop;
    int32_t order = 2; // ADPCM book
    int32_t predictors = 1;
    std::vector<int16_t> book; // order x predictors x 8 coefficients (zeros when empty)
    int32_t length = -1;       // the length field; -1: the data's size
};

struct SoundSpec {
    EnvelopeSpec envelope;
    size_t wave = 0; // index of the wave table
    uint8_t pan = 64;
    uint8_t volume = 127;
};

struct InstrumentSpec {
    std::vector<size_t> sounds; // indices of sounds (a sound may be shared)
};

struct BankSpec {
    std::vector<std::optional<size_t>> instruments; // nullopt: an offset word of 0
    std::optional<size_t> percussion;
    int32_t sample_rate = 32000;
};

// File offsets of every record written (the wave data as offsets into the wave block).
struct BankFile {
    uint32_t file = 0;
    uint32_t waves = 0;
    uint32_t size = 0;
    std::vector<uint32_t> banks, instruments, sounds, envelopes, key_maps, wave_tables, loops, books, data;
};

class BankBuilder {
public:
    size_t add_wave(const WaveSpec& wave);
    size_t add_sound(const SoundSpec& sound);
    size_t add_instrument(const InstrumentSpec& instrument);
    size_t add_bank(const BankSpec& bank);

    // Writes the file at `file` (revision 0x4231, relocation flags 0) and the wave data
    // at `waves`.
    BankFile write(uint8_t* rdram, uint32_t file, uint32_t waves) const;

private:
    std::vector<WaveSpec> waves_;
    std::vector<SoundSpec> sounds_;
    std::vector<InstrumentSpec> instruments_;
    std::vector<BankSpec> banks_;
};

// 16-bit samples as big-endian bytes.
std::vector<uint8_t> raw_bytes(const std::vector<int16_t>& samples);

} // namespace audio_testing
