// Sound-bank relocation.
#include "audio_fixture.h"

#include <audio_testing/bank_builder.h>

namespace audio_test {
namespace {

using audio_testing::BankBuilder;

// Places the bank file and its wave block at separate fixed addresses, so relocated file
// references and data references can be told apart.
class BankTest : public AudioTest {
protected:
    static constexpr uint32_t kFile = 0x80500000;
    static constexpr uint32_t kWaves = 0x80540000;

    // Copies the file's words up to `size` bytes, so a later pass can be compared with it word for
    // word.
    std::vector<uint32_t> snapshot(uint32_t size) {
        std::vector<uint32_t> out;
        for (uint32_t k = 0; k < size; k += 4) out.push_back(w(kFile + k));
        return out;
    }
};

// Two instruments sharing a sound, two sounds sharing an ADPCM wave with a loop, a raw
// wave without loop, and a percussion instrument.
audio_testing::BankFile build_shared_bank(uint8_t* rdram, uint32_t file, uint32_t waves) {
    // With the builder's layout, the ADPCM wave's 90 bytes sit at wave offset 0 and the raw wave's
    // bytes at 96. Sound 1 and the ADPCM wave table are each referenced twice.
    BankBuilder bb;
    const size_t adpcm =
        bb.add_wave({.type = 0, .data = std::vector<uint8_t>(90), .loop = audio_testing::LoopSpec{16, 80, -1}});
    const size_t raw = bb.add_wave({.type = 1, .data = std::vector<uint8_t>(64)});
    const size_t s0 = bb.add_sound({.wave = adpcm});
    const size_t s1 = bb.add_sound({.wave = adpcm});
    const size_t s2 = bb.add_sound({.wave = raw});
    const size_t i0 = bb.add_instrument({{s0, s1}});
    const size_t i1 = bb.add_instrument({{s1, s2}});
    const size_t perc = bb.add_instrument({{s2}});
    bb.add_bank({.instruments = {i0, i1}, .percussion = perc});
    return bb.write(rdram, file, waves);
}

TEST_F(BankTest, RelocationMovesEveryReferenceOnceAndASecondPassChangesNothing) {
    const auto f = build_shared_bank(rdram, kFile, kWaves);
    // The relocation takes the file and the wave block as separate bases. Record offsets become
    // kFile plus the offset, and data offsets become kWaves plus the offset.
    call(get_function(audio_testing::kRelocateBankFile), {kFile, kWaves});
    const uint32_t bank_addr = kFile + f.banks[0];
    EXPECT_EQ(w(kFile + 4), bank_addr);
    EXPECT_EQ(b(bank_addr + bank::kFlag), 1);
    EXPECT_EQ(w(bank_addr + bank::kPercussion), kFile + f.instruments[2]);
    EXPECT_EQ(w(bank_addr + bank::kInstruments + 4), kFile + f.instruments[1]);
    const uint32_t snd = kFile + f.sounds[1];
    EXPECT_EQ(w(snd + sound::kEnvelope), kFile + f.envelopes[1]);
    EXPECT_EQ(w(snd + sound::kKeyMap), kFile + f.key_maps[1]);
    EXPECT_EQ(w(snd + sound::kWaveTable), kFile + f.wave_tables[0]);
    const uint32_t adpcm = kFile + f.wave_tables[0];
    EXPECT_EQ(w(adpcm + wave::kData), kWaves + f.data[0]) << "moved once although two sounds share it";
    EXPECT_EQ(w(adpcm + wave::kBook), kFile + f.books[0]);
    EXPECT_EQ(w(adpcm + wave::kLoop), kFile + f.loops[0]);
    const uint32_t raw = kFile + f.wave_tables[1];
    EXPECT_EQ(w(raw + wave::kData), kWaves + f.data[1]);
    EXPECT_EQ(w(raw + wave::kLoop), 0u) << "no loop stays 0";
    EXPECT_EQ(w(raw + wave::kBook), 0u) << "a raw wave's book word is not touched";

    // A second relocation of the same bank with the same bases is expected to leave every word
    // exactly as the first pass wrote it.
    const auto once = snapshot(f.size);
    call(func_80031C04, {bank_addr, kFile, kWaves});
    EXPECT_EQ(snapshot(f.size), once);
}

TEST_F(BankTest, ZeroInstrumentOffsetBecomesTheFileAddress) {
    const uint32_t bank_addr = 0x80520000, fake_instrument = 0x80521000;
    h(bank_addr + bank::kInstCount) = 2;
    w(bank_addr + bank::kInstruments) = 0;                        // becomes a1 and is relocated
    w(bank_addr + bank::kInstruments + 4) = 0u - fake_instrument; // sums to 0: skipped
    // A sound count of 0 lets the instrument reached through the zero slot be patched with no
    // sound offsets to follow.
    h(fake_instrument + inst::kSoundCount) = 0;
    call(func_80031C04, {bank_addr, fake_instrument, kWaves});
    EXPECT_EQ(w(bank_addr + bank::kInstruments), fake_instrument);
    EXPECT_EQ(b(fake_instrument + inst::kFlag), 1) << "patched as an instrument";
    EXPECT_EQ(w(bank_addr + bank::kInstruments + 4), 0u);
}

TEST_F(BankTest, OtherWaveTypesMoveOnlyTheirData) {
    // Type 2 is neither ADPCM (0) nor raw (1). Its loop and book words hold offsets that are
    // expected to come back unchanged.
    const uint32_t wt = 0x80520000;
    w(wt + wave::kData) = 0x100;
    b(wt + wave::kType) = 2;
    w(wt + wave::kLoop) = 0x40;
    w(wt + wave::kBook) = 0x80;
    call(func_80031D9C, {wt, kFile, kWaves});
    EXPECT_EQ(w(wt + wave::kData), kWaves + 0x100);
    EXPECT_EQ(w(wt + wave::kLoop), 0x40u);
    EXPECT_EQ(w(wt + wave::kBook), 0x80u);
}

TEST_F(BankTest, FileWithAnotherRevisionIsLeftAlone) {
    const auto f = build_shared_bank(rdram, kFile, kWaves);
    // Changing the revision halfword from 0x4231 to 0x4232 is expected to make the relocation
    // leave the whole file untouched.
    h(kFile) = 0x4232;
    const auto before = snapshot(f.size);
    call(get_function(audio_testing::kRelocateBankFile), {kFile, kWaves});
    EXPECT_EQ(snapshot(f.size), before);
}

TEST_F(BankTest, TableFileAddsItsBaseOnEveryCall) {
    // Two entries start at kFile + 4, each an offset word followed by a length word, so the
    // offsets sit at +4 and +12.
    h(kFile + 2) = 2;
    w(kFile + 4) = 0x10;
    w(kFile + 8) = 0x99;
    w(kFile + 12) = 0x20;
    call(func_80031B30, {kFile, 0x1000});
    call(func_80031B30, {kFile, 0x1000});
    // Each call adds 0x1000 again, so after two calls 0x10 becomes 0x2010.
    EXPECT_EQ(w(kFile + 4), 0x2010u);
    EXPECT_EQ(w(kFile + 8), 0x99u) << "lengths are not changed";
    EXPECT_EQ(w(kFile + 12), 0x2020u);
}

} // namespace
} // namespace audio_test
