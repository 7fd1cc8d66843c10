#pragma once
// The cartridge of the end-to-end program: the boot test's image (what boot and the main
// loop read) made into the game's own, with the graphics microcode's bytes at the frame
// task's addresses, the audio microcode's data, the sound library's constants, a sound bank
// whose sound 0 is a looped 500 Hz tone that one instance may play, the opening pictures
// (resources 28 and 30) and screen tables that lead from the first screen state through the
// display-mode switch of state 22 to state 8, the opening pictures, whose update routine
// starts the state sound.
#include <test_support/synthetic_rom.h>

#include <cstdint>

namespace shell_test {

// The tone of sound 0.
inline constexpr double kToneHz = 500.0;
// The game's output rate, which the sound's samples are written for.
inline constexpr uint32_t kGameAudioRate = 22050;

test_support::SyntheticRom e2e_cartridge();

} // namespace shell_test
