#include "tamsel_entry.h"

#include "code_sections.h"

#include <vantor/replacements.h>
#include <vantor/sections.h>
#include <vantor/translated_code.h>

#include <game/functions.h>
#include <game/logic/scheduler.h>

#include <memory>
#include <vector>

namespace shell {

namespace {

// The launcher's picture of the game, a 256 x 256 RGBA PNG drawn by assets/pictures.py when
// the program is built.
constexpr uint8_t kThumbnail[] = {
#include "tamsel_thumbnail.inc"
};

GameCodeSections& game_sections() {
    static const std::unique_ptr<GameCodeSections> sections = [] {
        std::vector<GameFunction> functions;
        for (std::span<const game::FunctionEntry> list : game::function_lists()) {
            for (const game::FunctionEntry& entry : list) {
                functions.push_back({entry.addr, entry.func});
            }
        }
        const std::vector<CodeFunction> replacements = vantor::library_replacement_code_functions();
        return std::make_unique<GameCodeSections>(functions, replacements);
    }();
    return *sections;
}

// The code sections are in the function table when this runs (the game start enters
// them). The areas' own registration then adds what lies outside the sections and sets
// the areas' runtime callbacks (the controller pak's, for one); it puts the same
// functions again, so the runtime's library replacements go in last to keep their places.
void register_game_functions(uint8_t*, MipsContext*) {
    game::register_all_functions();
    vantor::put_library_replacements();
}

// The game's entry point, through the function table.
void enter_game(uint8_t* rdram, MipsContext* ctx) {
    get_function(game::get_game_entrypoint())(rdram, ctx);
}

} // namespace

CodeSectionTable tamsel_code_sections() {
    return game_sections().table();
}

vantor::GameEntry tamsel_game_entry() {
    vantor::GameEntry entry;
    entry.rom_hash = kExpectedRomHash;
    entry.internal_name = "TAMSEL";
    entry.display_name = "Tamsel";
    entry.game_id = "tamsel";
    entry.mod_game_id = "tamsel";
    entry.mod_discovery_url = kModDiscoveryUrl;
    entry.save_type = 5; // EEPROM 16K and SRAM
    entry.thumbnail = kThumbnail;
    entry.entrypoint = 0xFFFFFFFF00000000ull | game::get_game_entrypoint(); // sign-extended KSEG0 address
    entry.entry_func = &enter_game;
    entry.on_init_callback = &register_game_functions;
    return entry;
}

} // namespace shell
