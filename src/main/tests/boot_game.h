#pragma once
// The cartridge of the boot test program: a synthetic image whose boot copy holds the
// game data that boot and the main loop read, so that the game's own entry runs from
// boot to its main loop on the shell.
#include <test_support/synthetic_rom.h>

#include <string>
#include <vector>

namespace shell_test {

inline constexpr const char* kBootGameId = "bootgame";

inline test_support::SyntheticRom boot_game_rom() {
    test_support::SyntheticRom rom(0x102000);
    rom.put_u32(0, 0x80371240);
    rom.set_internal_name("BOOTGAME");
    // VI mode table records 2, 16 and 30 (NTSC, PAL and MPAL low resolution).
    for (const uint32_t n : {2u, 16u, 30u}) {
        const uint32_t r = 0x80091370 + 80 * n;
        rom.put_u32_at_address(r + 0x00, 0x02000000 | (n << 16));
        const uint32_t words[19] = {0x311E, 320,   0x03E52239, 0x20D,      0xC15,      0x0C150C15, 0x006C02EC,
                                    0x200,  0,     0x280,      0x400,      0x002501FF, 0x000E0204, 2,
                                    0x500,  0x400, 0x002501FF, 0x000E0204, 2};
        for (uint32_t i = 0; i < 19; i++) {
            rom.put_u32_at_address(r + 4 + 4 * i, words[i]);
        }
    }
    // The done messages of the two frame records (types 5 and 6).
    rom.put_u16_at_address(0x80082360, 5);
    rom.put_u16_at_address(0x80082380, 6);
    // Static display lists: each just ends.
    for (const uint32_t list : {0x800823B0u, 0x80082408u, 0x80082478u, 0x800824D0u}) {
        rom.put_u32_at_address(list, 0xDF000000);
    }
    // The settings defaults clear the word this points at (the game-state word).
    rom.put_u32_at_address(0x8009EA48, 0x8009AD58);
    // The first screen state switches the display mode (setting 0) and goes on to state 0;
    // the update table of the screen states names its routine.
    rom.put_u32_at_address(0x800A3450 & ~3u, 32u << 24);
    rom.put_u32_at_address(0x800B7FD0 + 4 * (32 - 1), 0x80002EE4);
    // Resource 5: a stored EDL block after the boot segment, named by the resource table
    // from the cartridge base word.
    const std::string text = "resource five";
    const uint32_t block = 0x101000;
    const uint32_t packed = 12 + static_cast<uint32_t>(text.size() + 1);
    rom.put_bytes(block, std::vector<uint8_t>{'E', 'D', 'L', 0x80});
    rom.put_u32(block + 4, packed);
    rom.put_u32(block + 8, static_cast<uint32_t>(text.size() + 1));
    for (uint32_t i = 0; i <= text.size(); i++) {
        rom.put_u8(block + 12 + i, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
    rom.put_u32_at_address(0x80090D20, 0xB0000000);
    rom.put_u32_at_address(0x800A5BF0 + 16 * 5, block);
    return rom;
}

} // namespace shell_test
