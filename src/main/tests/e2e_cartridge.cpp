#include "e2e_cartridge.h"

#include "boot_game.h"

#include <audio_testing/bank_builder.h>
#include <audio_testing/microcode_data.h>
#include <audio_testing/synth_setup.h>

#include <game/audio/manager.h>
#include <game/boot/frame.h>
#include <game/level/placement.h>
#include <game/logic/framework.h>
#include <game/logic/testing/framework.h>
#include <game/level/testing/placements.h>
#include <game/render/functions.h>
#include <game/story/functions.h>

#include <test_support/library_data.h>
#include <test_support/math_data.h>
#include <test_support/screen_tables.h>
#include <world_testing/level.h>

#include <vantor/memory.h>

#include <xxhash.h>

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

// The opening pictures: texels of 8 bits after a palette of 256 colours.
constexpr uint32_t kPaletteBytes = 0x200;

// The VI mode records the display-mode switch of mode 2 copies (NTSC, PAL, MPAL).
constexpr uint32_t kViModeTable = 0x80091370;
constexpr uint32_t kViModeSize = 80;

// The level cartridge: where the level data and the files lie on the cartridge, and the
// screen-state routines and game data of the way into play.
constexpr uint32_t kLevelArea = 0xB0200000;
constexpr uint32_t kFileArea = 0xB0300000;
constexpr uint32_t kFileAreaWord = 0x80090D60;     // word: cartridge address of the files
constexpr uint32_t kFileOffsets = 0x80090D64;      // words: per file, from the area
constexpr uint32_t kEnterStateChange = 0x80013FB0; // state 16's update: on to state 14
constexpr uint32_t kNextGameState = 0x8009AD5C;
constexpr uint32_t kPanelJumpTable = 0x800A7ED0; // the heads-up display panels' cases
constexpr uint32_t kPanelLayout = 0x80082620;    // one player's panels: x, y (floats), icon
constexpr uint32_t kPanelIconRom = 0x105000;
constexpr uint32_t kPanelAngleDivisor = 0x800A7F20; // double
constexpr uint32_t kActionTable = 0x800A18C0; // per controller layout: 18 x (buttons, action)
constexpr uint32_t kStartButton = 0x1000, kPauseAction = 0x100000;
// The pause dialogs (their texts word of text set 0), and the texts they show, in the part of
// the game's data that nothing else uses.
constexpr uint32_t kPauseDialog = 0x8009DB9C, kStartPauseDialog = 0x8009DBC0, kDialogTexts = 0x0C;
constexpr uint32_t kPauseTexts = 0x800B8400, kEmptyText = 0x800B8420;
constexpr uint32_t kStateSounds = 0x80087038;    // halfword per game state
constexpr uint16_t kLevelTune = 0;
constexpr uint32_t kPlacementScratch = 0x80500000;
constexpr uint32_t kShadowRom = 0x104000;
// The player's type description (kind 1, type 1: a player without the fixed children of
// type 0) and the kind's type list up to it, in the part of the game's data after the sound
// player record that nothing else uses.
constexpr uint32_t kPlayerTypeList = 0x800B8260;
constexpr uint32_t kPlayerDescription = 0x800B8270;
constexpr uint32_t kPlayerModels = 0x800B8290; // the kind's model list: one 8-byte entry
// The companion's (the eye of view 0: kind 5, type 0) type list and description.
constexpr uint32_t kCompanionTypeList = 0x800B82A0;
constexpr uint32_t kCompanionDescription = 0x800B82B0;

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

// The boot segment of the image as game memory, changed by `change`, and written back.
template <typename Change> void change_boot_segment(test_support::SyntheticRom& rom, Change change) {
    std::vector<uint8_t> memory(0x800000);
    uint8_t* rdram = memory.data();
    const uint32_t begin = test_support::SyntheticRom::kBootRam, end = game::boot::kZeroArea;
    rom.copy_boot_to_memory(rdram, begin, end - begin);
    change(rdram);
    std::vector<uint8_t> segment;
    for (uint32_t a = begin; a < end; a++) {
        segment.push_back(vantor::mem_bu(rdram, a));
    }
    rom.put_at_address(begin, segment);
}

// One room of 1000 x 1000 units with a floor of two polygons: a root over a compiled leaf
// and a leaf of the floor. The compiled leaf's list draws the floor's second triangle (its
// texture, its four vertices, the triangle wound the other way round for the list's render
// mode), the leaf the first: each once, as a compiled list and a leaf never share a polygon.
world_testing::Level one_room() {
    world_testing::Region r;
    const uint16_t floor = r.add_floor_square(0, 0, 1000, 1000, 0, 0x200);
    // Lit white, so the floor shows its texture's colour.
    for (world_testing::Vertex& v : r.vertices) {
        v.r = v.g = v.b = v.a = 0xFF;
    }
    r.nodes = {{0, 1000, 0, 1000, -100, 1000, 1, 2, {}, 0x604},
               {0, 1000, 0, 1000, -100, 1000, 0, 0, {}, 0x10000000},
               {0, 1000, 0, 1000, -100, 1000, 0, 0, {floor}, 0x604}};
    r.stream = {1, 0, 0, 4, 0, 6, 0, 0, 0, 0, 4, 0, 2, 1, 3, 2, 3};
    world_testing::Level level;
    level.regions = {r};
    level.textures = {{.width = 8, .height = 8, .colour = kRoomColour}};
    return level;
}

// The way into play and the level of game state 1.
void put_level(test_support::SyntheticRom& rom) {
    test_support::math::put_math_constants(rom);
    // The view volume's angles are in degrees: the game's constant that turns radians into them.
    rom.put_f64_at_address(game::render::kDegreesPerRadian, 180.0 / std::numbers::pi);
    std::vector<uint8_t> file;
    change_boot_segment(rom, [&](uint8_t* rdram) {
        // The first screen state goes on to the game-state change (14), which hands the
        // screen to state 22 (display-mode switch of mode 2 and heap clean-up) and back, loads
        // the level and plays it in state 11.
        test_support::screens::put_screen_tables(rdram);
        MEM_WU(game::boot::kUpdateTable + 4 * (32 - 1)) = kEnterStateChange;
        MEM_WU(game::boot::kModeSetting) = 2;
        MEM_W(kNextGameState) = static_cast<int32_t>(kLevelState);
        MEM_W(game::place::kLevelList) = static_cast<int32_t>(kLevelState);
        // The level's tune, which the frame builder starts once the level's fade-in is over:
        // sound 0, the tone.
        MEM_HU(kStateSounds + 2 * kLevelState) = kLevelTune;
        for (uint32_t k = 0; k < 11; k++) {
            MEM_WU(kPanelJumpTable + 4 * k) = k < 2 ? 0x80007038 : 0x80007018;
        }
        // Start is the pause action (controller layout 0, the first player's).
        MEM_WU(kActionTable) = kStartButton;
        MEM_WU(kActionTable + 4) = kPauseAction;
        // The pause dialogs' texts (title and entries) of text set 0: all empty.
        for (uint32_t i = 0; i < 5; i++) {
            MEM_WU(kPauseTexts + 4 * i) = kEmptyText;
        }
        for (const uint32_t dialog : {kPauseDialog, kStartPauseDialog}) {
            MEM_WU(dialog + kDialogTexts) = kPauseTexts;
        }
        // Panel 0 on the right edge, at layout x kPanelX, with its icon.
        MEM_F32(kPanelLayout) = kPanelX;
        MEM_WU(kPanelLayout + 8) = kPanelIcon;
        test_support::library::put_library_data(rdram);
        // The viewports' game data that the display-mode switch keeps: the single view's
        // centre in the middle of the screen, and every view's depth scale and translation
        // (half the greatest depth).
        MEM_F32(game::boot::kSplitRects + 0x0) = 0.5f;
        MEM_F32(game::boot::kSplitRects + 0x4) = 0.5f;
        for (uint32_t i = 0; i < 3; i++) {
            MEM_H(game::boot::kSplitViewports + 16 * i + 0x4) = 0x1FF;
            MEM_H(game::boot::kSplitViewports + 16 * i + 0xC) = 0x1FF;
        }
        // The object framework's sub-record sizes and the player's type: model, shape, player record,
        // pose and parameters, in list 0.
        game::logic::testing::GameData framework(rdram, kPlacementScratch + 0x10000);
        framework.put_record_sizes();
        const game::logic::testing::Description player{.slots =
                                                           (1u << 1) | (1u << 2) | (1u << 5) | (1u << 8) | (1u << 11)};
        const game::logic::testing::Description companion{.slots = (1u << 2) | (1u << 5) | (1u << 11)};
        const auto describe = [&](uint32_t kind, uint32_t type, uint32_t list, uint32_t at,
                                  const game::logic::testing::Description& d) {
            namespace desc = game::fw::desc;
            MEM_WU(at + desc::kFlags) = d.flags;
            MEM_WU(at + desc::kFlags2) = d.flags2;
            MEM_HU(at + desc::kLists) = d.lists;
            MEM_HU(at + desc::kSlots) = d.slots;
            MEM_WU(list + 4 * type) = at;
            MEM_WU(game::fw::kDescriptions + 4 * kind) = list;
        };
        describe(1, 1, kPlayerTypeList, kPlayerDescription, player);
        describe(5, 0, kCompanionTypeList, kCompanionDescription, companion);
        // Model 0 of the kind: no animation set, radius 10, centre 5.
        MEM_WU(kPlayerModels) = 0;
        MEM_H(kPlayerModels + 4) = 10;
        MEM_H(kPlayerModels + 6) = 5;
        MEM_WU(game::fw::kKindModels + 4 * 1) = kPlayerModels;
        // The level's placement resource (file 1): the first player's start in the room, and
        // its companion's, the eye of the view, behind and above it: the view looks down over
        // the player onto the floor (from the player's own place it would look straight up,
        // along the view's up direction).
        game::level::testing::PlacementBuilder placements(rdram, kPlacementScratch);
        game::level::testing::Placement start;
        start.x = 500;
        start.y = 500;
        start.z = 10;
        game::level::testing::Placement eye = start;
        eye.y = 150;
        eye.z = 250;
        placements.add(5, 0, eye.auto_flags());
        placements.add(1, 1, start.auto_flags());
        const uint32_t resource = placements.write();
        const uint32_t size = ((MEM_WU(resource + game::place::kBlockWord) + 16) + 15) & ~15u;
        MEM_WU(resource + 0x0C) = size;
        for (uint32_t i = 0; i < size; i++) {
            file.push_back(MEM_BU(resource + i));
        }
        MEM_WU(kFileAreaWord) = kFileArea;
        MEM_WU(kFileOffsets + 4 * kLevelState) = 0;
    });
    rom.put_bytes(kFileArea & 0x0FFFFFFF, file);
    // Resource 15, the shadow image the frame draws under objects: 16 x 16 texels of 4 bits
    // after a palette of 16 colours.
    put_stored_block(rom, kShadowRom, std::vector<uint8_t>(32 + 16 * 16 / 2, 0x11));
    const uint32_t shadow = game::boot::kResourceTable + game::boot::kResourceSize * 15;
    rom.put_u32_at_address(shadow + game::boot::kResourceRom, kShadowRom);
    rom.put_u16_at_address(shadow + 8, 16);
    rom.put_u16_at_address(shadow + 10, 16);
    world_testing::write_level_image(rom, one_room(), kLevelState, kLevelArea, 0, {0, 0, 0});
    // A panel slides in over 90 degrees of a sine: the game's divisor of its angle into radians.
    rom.put_f64_at_address(kPanelAngleDivisor, 180.0 / std::numbers::pi);
    // The heads-up display's first panel icon: 16 x 16 texels of 4 bits, all of palette
    // colour 1, after a palette of 16 colours.
    std::vector<uint8_t> icon(32 + kPanelIconSize * kPanelIconSize / 2, 0x11);
    icon[2] = static_cast<uint8_t>(kPanelColour >> 8);
    icon[3] = static_cast<uint8_t>(kPanelColour);
    put_stored_block(rom, kPanelIconRom, icon);
    const uint32_t entry = game::boot::kResourceTable + game::boot::kResourceSize * kPanelIcon;
    rom.put_u32_at_address(entry + game::boot::kResourceRom, kPanelIconRom);
    rom.put_u16_at_address(entry + 8, kPanelIconSize);
    rom.put_u16_at_address(entry + 10, kPanelIconSize);
}

} // namespace

test_support::SyntheticRom e2e_cartridge(E2eScenario scenario) {
    test_support::SyntheticRom rom = boot_game_rom();
    rom.set_internal_name("TAMSEL");
    put_audio_data(rom);

    rom.put_at_address(kGfxBoot, microcode_bytes(kGfxBootSize, 1));
    rom.put_at_address(kGfxCode, microcode_bytes(kGfxCodeSize, 2));
    rom.put_at_address(kGfxData, microcode_bytes(kAudioData - kGfxData, 3));

    if (scenario == E2eScenario::Opening) {
        // The first screen state enters the opening pictures through state 22, whose
        // display-mode switch (mode 2) makes the frame buffers; state 8 draws the pictures and
        // starts the state sound at every step.
        const auto update_slot = [](uint32_t state) { return game::boot::kUpdateTable + 4 * (state - 1); };
        rom.put_u32_at_address(update_slot(32), kEnterOpening);
        rom.put_u32_at_address(update_slot(22), kSwitchAndFree);
        rom.put_u32_at_address(update_slot(8), kStartStateSound);
        rom.put_u32_at_address(game::boot::kDrawTable + 4 * (8 - 8), kOpeningDraw);
        rom.put_u32_at_address(game::story::kOpeningPhase, static_cast<uint32_t>(-3));
    } else {
        put_level(rom);
    }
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
    put_picture(rom, game::story::kFirstPicture, 0x102000, kFirstPictureColour);
    put_picture(rom, game::story::kSecondPicture, 0x103000, kSecondPictureColour);
    // A whole number of words, as a cartridge is (the runtime pads a stored image to one).
    if (rom.size() % 4 != 0) {
        rom.put_bytes(rom.size(), std::vector<uint8_t>(4 - rom.size() % 4));
    }
    return rom;
}

MicrocodePrefixes graphics_microcode_prefixes(const test_support::SyntheticRom& rom) {
    std::vector<uint8_t> memory(0x800000);
    uint8_t* rdram = memory.data();
    const uint32_t begin = test_support::SyntheticRom::kBootRam;
    rom.copy_boot_to_memory(rdram, begin, game::boot::kZeroArea - begin);
    const auto hash = [&](uint32_t address, uint32_t size) {
        return XXH3_64bits(vantor::host_address(rdram, address), size);
    };
    const uint32_t data_size = kAudioData - kGfxData;
    return {kGfxCodeSize, hash(kGfxCode, kGfxCodeSize), data_size, hash(kGfxData, data_size)};
}

} // namespace shell_test
