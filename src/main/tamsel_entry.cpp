#include "tamsel_entry.h"

#include <vantor/replacements.h>
#include <vantor/translated_code.h>

#include <game/functions.h>

namespace shell {

namespace {

constexpr uint32_t kEntrypoint = 0x80000400;

// The game's translated functions enter the function table one by one (the game has no
// code-section table yet), after the game start has reset the table. The runtime's
// replacements of library functions go in last, so that they win over any translated
// copy at the same address.
void register_game_functions(uint8_t*, MipsContext*) {
    game::register_all_functions();
    vantor::put_library_replacements();
}

// The game's entry point, through the function table.
void enter_game(uint8_t* rdram, MipsContext* ctx) {
    get_function(kEntrypoint)(rdram, ctx);
}

} // namespace

vantor::GameEntry tamsel_game_entry() {
    vantor::GameEntry entry;
    entry.rom_hash = kExpectedRomHash;
    entry.internal_name = "TAMSEL";
    entry.display_name = "Tamsel";
    entry.game_id = "tamsel";
    entry.mod_game_id = "tamsel";
    entry.save_type = 5; // EEPROM 16K and SRAM
    entry.entrypoint = 0xFFFFFFFF80000000ull | kEntrypoint;
    entry.entry_func = &enter_game;
    entry.on_init_callback = &register_game_functions;
    return entry;
}

} // namespace shell
