/*
 * Lays out and writes a sound-bank file into game memory from the specs collected by the add_
 * calls. Each add_ call returns an index, and later specs use those indices to refer to earlier
 * records. write works in two passes. It first walks banks, instruments, sounds and waves in that
 * order, giving each record an 8-aligned offset from the file start and each wave's bytes a
 * 16-aligned offset in the wave block. It then zeroes the file and fills every record, turning
 * spec indices into those offsets. The returned BankFile lets tests compute the absolute addresses
 * that relocation should produce.
 */
#include <audio_testing/bank_builder.h>

#include <game/audio/records.h>
#include <game/kit.h>

using namespace game::audio;

namespace audio_testing {

namespace {

// Rounds up to a multiple of 8: 0x2C becomes 0x30, and 40 stays 40.
uint32_t align8(uint32_t value) {
    return (value + 7) & ~7u;
}

} // namespace

// Each add_ call appends a copy and returns its index. Indices stored in specs are not checked
// here, so each one must name an added record by the time write runs.
size_t BankBuilder::add_wave(const WaveSpec& wave) {
    waves_.push_back(wave);
    return waves_.size() - 1;
}
size_t BankBuilder::add_sound(const SoundSpec& sound) {
    sounds_.push_back(sound);
    return sounds_.size() - 1;
}
size_t BankBuilder::add_instrument(const InstrumentSpec& instrument) {
    instruments_.push_back(instrument);
    return instruments_.size() - 1;
}
size_t BankBuilder::add_bank(const BankSpec& bank) {
    banks_.push_back(bank);
    return banks_.size() - 1;
}

BankFile BankBuilder::write(uint8_t* rdram, uint32_t file, uint32_t waves) const {
    BankFile out;
    out.file = file;
    out.waves = waves;
    // The header is a revision halfword, a bank-count halfword and one offset word per bank. With
    // two banks that is 12 bytes, rounded up to 16 for the first bank.
    uint32_t at = align8(4 + 4 * static_cast<uint32_t>(banks_.size()));
    // Offsets first, then the records.
    for (const BankSpec& b : banks_) {
        out.banks.push_back(at);
        at = align8(at + bank::kInstruments + 4 * static_cast<uint32_t>(b.instruments.size()));
    }
    for (const InstrumentSpec& in : instruments_) {
        out.instruments.push_back(at);
        at = align8(at + inst::kSounds + 4 * static_cast<uint32_t>(in.sounds.size()));
    }
    // Each sound gets three adjacent records of 16, 16 and 8 bytes. That is 40 bytes per sound,
    // which keeps the 8-byte alignment without rounding; the key map is left zero.
    for (size_t i = 0; i < sounds_.size(); i++) {
        out.sounds.push_back(at);
        at += 16;
        out.envelopes.push_back(at);
        at += 16;
        out.key_maps.push_back(at);
        at += 8;
    }
    uint32_t data_at = 0;
    for (const WaveSpec& w : waves_) {
        out.wave_tables.push_back(at);
        at = align8(at + 0x14);
        // A loop record takes 0x0C bytes, or 0x2C for ADPCM to hold the 16 state halfwords. Waves
        // without a loop, and raw waves' books, get offset 0.
        out.loops.push_back(w.loop ? at : 0);
        if (w.loop) at = align8(at + (w.type == wave::kAdpcm ? 0x2C : 0x0C));
        out.books.push_back(w.type == wave::kAdpcm ? at : 0);
        // An ADPCM book is 8 header bytes plus 16 bytes per order x predictor pair, so the default
        // 2 x 1 gives 40 bytes.
        if (w.type == wave::kAdpcm) at = align8(at + 8 + 16 * static_cast<uint32_t>(w.order * w.predictors));
        out.data.push_back(data_at);
        // Wave data is packed on 16-byte boundaries in its own block. In build_shared_bank, a
        // 90-byte wave at offset 0 pushes the next wave to offset 96.
        data_at = (data_at + static_cast<uint32_t>(w.data.size()) + 15) & ~15u;
    }
    out.size = at;

    // Zeroes every word up to the computed size first, so fields not written below read as 0: key
    // maps, book coefficients beyond the book vector, and a raw wave's loop state.
    for (uint32_t k = 0; k < at; k += 4) MEM_WU(file + k) = 0;
    MEM_H(file) = 0x4231;
    MEM_H(file + 2) = static_cast<int16_t>(banks_.size());
    for (size_t i = 0; i < banks_.size(); i++) MEM_WU(file + 4 + 4 * uint32_t(i)) = out.banks[i];
    for (size_t i = 0; i < banks_.size(); i++) {
        const BankSpec& b = banks_[i];
        const uint32_t r = file + out.banks[i];
        MEM_H(r + bank::kInstCount) = static_cast<int16_t>(b.instruments.size());
        MEM_W(r + bank::kRate) = b.sample_rate;
        // Percussion and instrument slots hold an instrument's file offset, or 0 when the spec
        // holds nullopt.
        MEM_WU(r + bank::kPercussion) = b.percussion ? out.instruments[*b.percussion] : 0;
        for (size_t k = 0; k < b.instruments.size(); k++) {
            MEM_WU(r + bank::kInstruments + 4 * uint32_t(k)) =
                b.instruments[k] ? out.instruments[*b.instruments[k]] : 0;
        }
    }
    for (size_t i = 0; i < instruments_.size(); i++) {
        const uint32_t r = file + out.instruments[i];
        MEM_H(r + inst::kSoundCount) = static_cast<int16_t>(instruments_[i].sounds.size());
        for (size_t k = 0; k < instruments_[i].sounds.size(); k++) {
            MEM_WU(r + inst::kSounds + 4 * uint32_t(k)) = out.sounds[instruments_[i].sounds[k]];
        }
    }
    for (size_t i = 0; i < sounds_.size(); i++) {
        const SoundSpec& s = sounds_[i];
        const uint32_t r = file + out.sounds[i];
        MEM_WU(r + sound::kEnvelope) = out.envelopes[i];
        MEM_WU(r + sound::kKeyMap) = out.key_maps[i];
        // Sounds that share a wave get the same wave-table offset, and that wave table is written
        // only once, in the wave loop below.
        MEM_WU(r + sound::kWaveTable) = out.wave_tables[s.wave];
        MEM_BU(r + sound::kPan) = s.pan;
        MEM_BU(r + sound::kVolume) = s.volume;
        const uint32_t e = file + out.envelopes[i];
        MEM_W(e + envelope::kAttackTime) = s.envelope.attack_time;
        MEM_W(e + envelope::kDecayTime) = s.envelope.decay_time;
        MEM_W(e + envelope::kReleaseTime) = s.envelope.release_time;
        MEM_BU(e + envelope::kAttackLevel) = s.envelope.attack_level;
        MEM_BU(e + envelope::kDecayLevel) = s.envelope.decay_level;
    }
    for (size_t i = 0; i < waves_.size(); i++) {
        const WaveSpec& w = waves_[i];
        const uint32_t r = file + out.wave_tables[i];
        MEM_WU(r + wave::kData) = out.data[i];
        // A negative length in the spec means the stored length is the data's byte count.
        MEM_W(r + wave::kLength) = w.length >= 0 ? w.length : static_cast<int32_t>(w.data.size());
        MEM_BU(r + wave::kType) = w.type;
        MEM_WU(r + wave::kLoop) = out.loops[i];
        MEM_WU(r + wave::kBook) = out.books[i];
        if (w.loop) {
            const uint32_t l = file + out.loops[i];
            MEM_WU(l + loop::kStart) = w.loop->start;
            MEM_WU(l + loop::kEnd) = w.loop->end;
            MEM_W(l + loop::kCount) = w.loop->count;
            if (w.type == wave::kAdpcm) {
                for (uint32_t k = 0; k < 16; k++) MEM_H(l + loop::kState + 2 * k) = w.loop->state[k];
            }
        }
        if (w.type == wave::kAdpcm) {
            const uint32_t bk = file + out.books[i];
            MEM_W(bk + book::kOrder) = w.order;
            MEM_W(bk + book::kPredictors) = w.predictors;
            // Writes as many coefficients as the book vector holds; an empty book leaves the
            // zeroed area.
            for (size_t k = 0; k < w.book.size(); k++) MEM_H(bk + book::kCoefs + 2 * uint32_t(k)) = w.book[k];
        }
        // The wave bytes go to the separate wave block at their packed offset, not into the file.
        vantor::copy_to_game(rdram, waves + out.data[i], w.data.data(), static_cast<uint32_t>(w.data.size()));
    }
    return out;
}

// Splits each sample high byte first, so -2 (0xFFFE) becomes FF FE.
std::vector<uint8_t> raw_bytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        bytes.push_back(static_cast<uint8_t>(s));
    }
    return bytes;
}

} // namespace audio_testing
