#pragma once
// The games the runtime can run: their entries, the registry, and the command-line
// switches that start a game (and a mod's game mode) without the launcher.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <vantor/mips_context.h>

namespace vantor {

using GameHook = void (*)(uint8_t* rdram, MipsContext* ctx);

struct GameEntry {
    uint64_t rom_hash = 0;         // XXH3-64 of the whole big-endian cartridge image; 0: not known
                                   // to this build (no image passes, none is deleted)
    std::string internal_name;     // the cartridge header's name at offset 0x20
    std::string display_name;      // shown to the player; must not be empty
    std::string game_id;           // registry key; names the stored image and the save file
    std::string mod_game_id;       // the id mods declare; empty: no mods for this game
    std::string mod_discovery_url; // where the mod menu finds downloadable mods; may be empty
    int32_t save_type = 0;
    std::span<const uint8_t> thumbnail; // encoded image shown by the launcher
    uint64_t entrypoint = 0;            // sign-extended N64 address of the entry function
    MipsFunction* entry_func = nullptr;
    GameHook thread_create_callback = nullptr; // before every game thread's entry function
    GameHook on_init_callback = nullptr;       // once at game start, before mods load
};

// Registers a game; the first entry of a game id wins. A game without a display name
// ends the program.
bool register_game(const GameEntry& entry);
// The registered entry of a game id, or null.
const GameEntry* find_game(const std::string& game_id);
// Every registered game, in registration order.
std::vector<const GameEntry*> registered_games();

// Applies "--game <mod game id>" and "--game-mode <mode>"; may start a game at once.
void parse_game_arguments(int argc, const char* const* argv);
// One line per game to standard error: "\"<mod game id>\" (<name>)[ (No ROM)]".
void print_game_list();

// What the command line needs to know of a mod that offers a game mode.
struct GameModeInfo {
    std::string mod_id;
    std::string display_name;
    bool custom_game_mode = false;
    bool enabled = false; // enabled, or enabled automatically as a dependency
    std::vector<uint8_t> thumbnail; // the mod's encoded thumbnail image, empty when it has none
};
// One line per listed game mode to standard error: "\"<id>\" (<name>)[ (Disabled)]".
void print_game_modes(const std::vector<GameModeInfo>& mods);

// Tests only: forgets every registered game.
void clear_game_registry_for_tests();

} // namespace vantor
