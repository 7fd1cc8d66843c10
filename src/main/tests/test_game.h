#pragma once
// The test game that the shell's end-to-end tests run: its cartridge image is synthetic,
// so the test program and the tests agree on its hash.
#include <test_support/synthetic_rom.h>

namespace shell_test {

inline constexpr const char* kTestGameId = "testgame";

inline test_support::SyntheticRom test_game_rom() {
    test_support::SyntheticRom rom(0x101000);
    rom.put_u32(0, 0x80371240);
    rom.set_internal_name("TESTGAME");
    rom.put_u32_at_address(0x80000400, 0x0BADF00D);
    return rom;
}

} // namespace shell_test
