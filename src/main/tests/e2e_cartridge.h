#pragma once
// The cartridge of the end-to-end program: the boot test's image (what boot and the main
// loop read) made into the game's own, with the graphics microcode's bytes at the frame
// task's addresses, the audio microcode's data, the sound library's constants, a sound bank
// whose sound 0 is a looped 500 Hz tone that one instance may play, the opening pictures
// (resources 28 and 30) and screen tables that lead from the first screen state through the
// display-mode switch of state 22 to state 8, the opening pictures, whose update routine
// starts the state sound.
//
// The level cartridge holds the same base and, in place of the opening, screen tables that
// lead from the first screen state through the game-state change of state 14 into a level of
// game state 1 (one room, its placement resource with the first player's start), played in
// state 11.
#include <test_support/synthetic_rom.h>

#include <cstdint>

namespace shell_test {

// The tone of sound 0.
inline constexpr double kToneHz = 500.0;
// The game's output rate, which the sound's samples are written for.
inline constexpr uint32_t kGameAudioRate = 22050;

enum class E2eScenario { Opening, Level };

// The opening pictures: 32 x 32 texels, every texel of one palette colour (RGBA 5551).
inline constexpr uint32_t kPictureSize = 32;
inline constexpr uint16_t kFirstPictureColour = 0xF801;  // red
inline constexpr uint16_t kSecondPictureColour = 0x07C1; // green

// The one colour of the level's room texture (RGBA 5551): blue.
inline constexpr uint16_t kRoomColour = 0x003F;

// The level's heads-up display: panel 0 (on the right edge, at layout x kPanelX of the
// range -1 to 1) shows icon resource kPanelIcon, 16 x 16 texels of one colour: yellow.
inline constexpr uint32_t kPanelIcon = 40;
inline constexpr uint32_t kPanelIconSize = 16;
inline constexpr uint16_t kPanelColour = 0xFFC1;
inline constexpr float kPanelX = 0.75f;

// The game state of the level cartridge's level.
inline constexpr uint32_t kLevelState = 1;

// The level set-up steps that the level scenario goes through: the state change (states 16,
// 14, 22), the level load and the reset with its steps, the level's objects and placements,
// and play (state 11's update and draw).
inline constexpr uint32_t kLevelSetUpFunctions[] = {
    0x80013FB0, 0x8001811C, 0x80002EA8, 0x80017D48, 0x8001801C, 0x80000FFC, 0x8006D450, 0x8006C0C0, 0x8006BE00,
    0x8006E4E0, 0x8007BE70, 0x8006D7EC, 0x8006C228, 0x8007C944, 0x8007CD9C, 0x80061608, 0x8006C320, 0x80026F48,
    0x80060AE0, 0x80006F90, 0x8000FF40, 0x8005D5D8, 0x800154F0, 0x8001179C, 0x800114AC, 0x80011440, 0x80046954};

test_support::SyntheticRom e2e_cartridge(E2eScenario scenario = E2eScenario::Opening);

// The prefixes of the graphics microcode's text and data segments that a microcode database
// row names (the whole text and the data up to the audio microcode's), with their XXH3-64
// hashes as the bytes lie in the memory image once the game has loaded them.
struct MicrocodePrefixes {
    uint32_t text_size;
    uint64_t text_hash;
    uint32_t data_size;
    uint64_t data_hash;
};
MicrocodePrefixes graphics_microcode_prefixes(const test_support::SyntheticRom& rom);

} // namespace shell_test
