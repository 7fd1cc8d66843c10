#include "e2e_cartridge.h"

#include "boot_game.h"

#include <audio_testing/bank_builder.h>
#include <audio_testing/microcode_data.h>
#include <audio_testing/synth_setup.h>

#include <game/audio/manager.h>
#include <game/boot/frame.h>
#include <game/story/functions.h>

#include <vantor/memory.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace shell_test {

namespace {

// Where the game's start-up reads its sound bank from the cartridge, how much it reads, and
// where the bank's sample data lies (the wave tables' offsets are relative to it).
constexpr uint32_t kBankRom = 0x1249EE0;
constexpr uint32_t kBankReadSize = 149472;
constexpr uint32_t kSampleRom = 0x126E6C0;

// The library's sound player record, in a part of the game's data that nothing else uses.
constexpr uint32_t kSoundPlayerRecord = 0x800B8200;
constexpr uint32_t kSoundPlayerSize = 0x60;

// The frame task's graphics microcode: boot code, code and data (the data up to the audio
// microcode's data block, which follows it).
constexpr uint32_t kGfxBoot = 0x80080030, kGfxBootSize = 0xD0;
constexpr uint32_t kGfxCode = 0x80080100, kGfxCodeSize = 0x1000;
constexpr uint32_t kGfxData = 0x800A77B0;
constexpr uint32_t kAudioData = 0x800A7BD0;

// Screen-state routines.
constexpr uint32_t kEnterOpening = 0x80059318;  // state 22 with sub-state 8
constexpr uint32_t kSwitchAndFree = 0x80002EA8; // update of state 22: the display-mode switch
constexpr uint32_t kStartStateSound = 0x80011144;
constexpr uint32_t kOpeningDraw = 0x80006CF0;

// The opening pictures: 32 x 32 texels of 8 bits after a palette of 256 colours.
constexpr uint32_t kPictureSize = 32;
constexpr uint32_t kPaletteBytes = 0x200;

// The VI mode records the display-mode switch of mode 2 copies (NTSC, PAL, MPAL).
constexpr uint32_t kViModeTable = 0x80091370;
constexpr uint32_t kViModeSize = 80;

// Bytes that no microcode of the renderer's database has: a fixed pseudo-random sequence.
std::vector<uint8_t> microcode_bytes(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// A stored EDL block of `data` at `rom_offset`.
void put_stored_block(test_support::SyntheticRom& rom, uint32_t rom_offset, const std::vector<uint8_t>& data) {
    const uint32_t size = static_cast<uint32_t>(data.size());
    rom.put_bytes(rom_offset, std::vector<uint8_t>{'E', 'D', 'L', 0x80});
    rom.put_u32(rom_offset + 4, 12 + size);
    rom.put_u32(rom_offset + 8, size);
    rom.put_bytes(rom_offset + 12, data);
}

// A picture resource: its block and its record in the resource table (ROM offset, size).
void put_picture(test_support::SyntheticRom& rom, uint32_t id, uint32_t rom_offset, uint16_t colour) {
    std::vector<uint8_t> data(kPaletteBytes + kPictureSize * kPictureSize);
    for (uint32_t i = 0; i < 256; i++) {
        const uint16_t c = i == 0 ? 0 : colour;
        data[2 * i] = static_cast<uint8_t>(c >> 8);
        data[2 * i + 1] = static_cast<uint8_t>(c);
    }
    for (uint32_t i = 0; i < kPictureSize * kPictureSize; i++) {
        data[kPaletteBytes + i] = static_cast<uint8_t>(1 + (i % 255));
    }
    put_stored_block(rom, rom_offset, data);
    const uint32_t entry = game::boot::kResourceTable + game::boot::kResourceSize * id;
    rom.put_u32_at_address(entry + game::boot::kResourceRom, rom_offset);
    rom.put_u16_at_address(entry + 8, kPictureSize);
    rom.put_u16_at_address(entry + 10, kPictureSize);
}

// The game data that the audio library's builders write into game memory, copied into the
// boot segment of the image.
void put_audio_data(test_support::SyntheticRom& rom) {
    std::vector<uint8_t> memory(0x800000);
    uint8_t* rdram = memory.data();
    const uint32_t end = game::boot::kZeroArea;
    rom.copy_boot_to_memory(rdram, test_support::SyntheticRom::kBootRam, end - test_support::SyntheticRom::kBootRam);
    audio_testing::write_library_constants(rdram);
    audio_testing::write_reverb_table(rdram, audio_testing::kReverbTable[0], 512, {{8, 16, 0, 0, 0x100, 0, 0, 0}});
    audio_test::write_microcode_data(rdram, kAudioData);
    std::vector<uint8_t> segment;
    for (uint32_t a = test_support::SyntheticRom::kBootRam; a < end; a++) {
        segment.push_back(vantor::mem_bu(rdram, a));
    }
    rom.put_at_address(test_support::SyntheticRom::kBootRam, segment);

    // The bank: one instrument whose sound 0 loops ten periods of the tone.
    const auto samples_per_period = static_cast<double>(kGameAudioRate) / kToneHz;
    const auto length = static_cast<uint32_t>(std::lround(10 * samples_per_period));
    std::vector<int16_t> tone(length);
    for (uint32_t i = 0; i < length; i++) {
        tone[i] =
            static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * i / samples_per_period)));
    }
    audio_testing::BankBuilder bank;
    const size_t wave = bank.add_wave(
        {.type = 1, .data = audio_testing::raw_bytes(tone), .loop = audio_testing::LoopSpec{0, length, -1, {}}});
    const size_t sound = bank.add_sound({.envelope = {}, .wave = wave, .pan = 64, .volume = 127});
    bank.add_bank({.instruments = {bank.add_instrument({{sound}})},
                   .percussion = {},
                   .sample_rate = static_cast<int32_t>(kGameAudioRate)});
    constexpr uint32_t kFile = 0x80400000, kWaves = 0x80600000;
    const audio_testing::BankFile file = bank.write(rdram, kFile, kWaves);
    if (file.size > kBankReadSize) {
        throw std::length_error("the sound bank is larger than the game reads");
    }
    std::vector<uint8_t> bytes(kBankReadSize);
    for (uint32_t i = 0; i < file.size; i++) {
        bytes[i] = vantor::mem_bu(rdram, kFile + i);
    }
    rom.put_bytes(kBankRom, bytes);
    rom.put_bytes(kSampleRom + file.data[wave], audio_testing::raw_bytes(tone));

    rom.put_u16_at_address(game::audio::kSoundInfo, 10000); // one instance at a time, class 0
    rom.put_u16_at_address(game::audio::kSoundRate, static_cast<uint16_t>(kGameAudioRate));
    rom.put_u32_at_address(game::audio::kPlayerWord, kSoundPlayerRecord);
    rom.put_at_address(kSoundPlayerRecord, std::vector<uint8_t>(kSoundPlayerSize));
}

} // namespace

test_support::SyntheticRom e2e_cartridge() {
    test_support::SyntheticRom rom = boot_game_rom();
    rom.set_internal_name("TAMSEL");
    put_audio_data(rom);

    rom.put_at_address(kGfxBoot, microcode_bytes(kGfxBootSize, 1));
    rom.put_at_address(kGfxCode, microcode_bytes(kGfxCodeSize, 2));
    rom.put_at_address(kGfxData, microcode_bytes(kAudioData - kGfxData, 3));

    // The first screen state enters the opening pictures through state 22, whose display-mode
    // switch (mode 2) makes the frame buffers; state 8 draws the pictures and starts the state
    // sound at every step.
    const auto update_slot = [](uint32_t state) { return game::boot::kUpdateTable + 4 * (state - 1); };
    rom.put_u32_at_address(update_slot(32), kEnterOpening);
    rom.put_u32_at_address(update_slot(22), kSwitchAndFree);
    rom.put_u32_at_address(update_slot(8), kStartStateSound);
    rom.put_u32_at_address(game::boot::kDrawTable + 4 * (8 - 8), kOpeningDraw);
    rom.put_u32_at_address(game::story::kOpeningPhase, static_cast<uint32_t>(-3));
    // The VI mode records of mode 2, as plausible as the boot image's low-resolution ones.
    for (const uint32_t n : {3u, 24u, 31u}) {
        const uint32_t from = kViModeTable + kViModeSize * 2;
        const uint32_t to = kViModeTable + kViModeSize * n;
        std::vector<uint8_t> record;
        for (uint32_t i = 0; i < kViModeSize; i++) {
            record.push_back(rom.image()[test_support::SyntheticRom::rom_offset_of(from + i)]);
        }
        rom.put_at_address(to, record);
        rom.put_u32_at_address(to, 0x02000000 | (n << 16));
    }
    put_picture(rom, game::story::kFirstPicture, 0x102000, 0xF801);
    put_picture(rom, game::story::kSecondPicture, 0x103000, 0x07C1);
    // A whole number of words, as a cartridge is (the runtime pads a stored image to one).
    if (rom.size() % 4 != 0) {
        rom.put_bytes(rom.size(), std::vector<uint8_t>(4 - rom.size() % 4));
    }
    return rom;
}

} // namespace shell_test
