#pragma once
// The game of the mod UI quit tests: a game thread calls the game's function F once a
// frame, and the mod "ui_every_frame" (tests/mods) replaces F with a function that changes
// the mod's UI. F is the mod bench's test game's (lib/Tessaro/libvantor/src/mods/tests/bench),
// in a code section at the same place, so that mods built for that game replace it here.
#include <test_support/synthetic_rom.h>

namespace shell_test {

inline constexpr const char* kModUiGameId = "modui";

inline test_support::SyntheticRom mod_ui_game_rom() {
    test_support::SyntheticRom rom(0x101000);
    rom.put_u32(0, 0x80371240);
    rom.set_internal_name("MODUIGAME");
    return rom;
}

} // namespace shell_test
