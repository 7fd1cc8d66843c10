#pragma once
// What the runtime start asks of the mod system: registering a game's mod game id,
// opening the mods folder, loading the enabled mods at game start, listing the game
// modes mods offer, recording and reading the chosen game mode, registering the mod
// exports and writing what is still unsaved at shutdown.
//
// They start out as the mod manager's own functions, each taking the mod system's
// interface lock itself. Tests replace them; with every member null the runtime runs
// without mods: nothing is scanned, nothing is loaded, no game mode is offered.
#include <cstdint>
#include <string>
#include <vector>

#include <vantor/runtime/game_entry.h>

namespace vantor {

// One mod that failed to load, as the start-up error text shows it.
struct ModLoadFailure {
    std::string mod_name; // the mod's display name when known, else its id
    std::string error;    // the text of the error code
    std::string detail;   // may be empty
};

struct ModSystemHooks {
    void (*register_mod_game_id)(const std::string& mod_game_id) = nullptr;
    // Creates the mods folders and opens every mod in them.
    void (*scan_mods)() = nullptr;
    // Registers the configuration and hook exports for mods.
    void (*register_exports)() = nullptr;
    // Loads the enabled mods for a game and mode with their code from `load_address`;
    // sets `loaded_size` to the bytes of code placed there.
    std::vector<ModLoadFailure> (*load_mods)(const GameEntry& game, const std::string& game_mode, uint8_t* rdram,
                                             uint32_t load_address, uint32_t& loaded_size) = nullptr;
    // The opened mods that support a mod game id, in mod order.
    std::vector<GameModeInfo> (*list_game_modes)(const std::string& mod_game_id) = nullptr;
    // Records the mode of a started game as the latest game mode.
    void (*set_latest_game_mode)(const std::string& game_mode) = nullptr;
    // The latest game mode recorded ("" when none, or the game's own).
    std::string (*get_latest_game_mode)() = nullptr;
    // Writes the mod list's last change and the mod configurations still waiting to be
    // written, and returns once they are: the shutdown's step after the UI's save.
    void (*flush_saves)() = nullptr;
};

// The mod manager's own functions: the hooks the runtime starts with.
ModSystemHooks mod_manager_hooks();

void set_mod_system_hooks(const ModSystemHooks& hooks);
const ModSystemHooks& get_mod_system_hooks();

} // namespace vantor
