/*
 * Keeps the games this build can run in one process-wide registry and starts one of them from the
 * command line. register_game fills the registry under a mutex, keeping the first entry per game
 * id and telling the mod system each mod game id. find_game and registered_games hand out pointers
 * into the registry that stay valid until it is cleared. parse_game_arguments reads "--game" and
 * "--game-mode", checks them against the registry, the stored ROM images and the mod system's game
 * modes, and calls start_game only when every check passes.
 */
#include <vantor/runtime/game_entry.h>

#include <vantor/runtime/mod_system.h>
#include <vantor/runtime/rom_storage.h>
#include <vantor/runtime/start.h>

#include <halvane/errors.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vantor {

namespace {

// Entries are kept in registration order; the map gives the lookup by game id. The
// registry is filled before the runtime starts and only read afterwards.
struct Registry {
    // Guards both containers; every function that reads or changes them takes it.
    std::mutex mutex;
    // Owns the entries; the unique_ptr keeps each entry at one address even when the vector grows,
    // so the raw pointers in by_id and those handed to callers stay valid.
    std::vector<std::unique_ptr<GameEntry>> entries;
    std::unordered_map<std::string, GameEntry*> by_id;
};

// A function-local static is built on the first call, so registration from other static
// initialisers cannot find it unconstructed.
Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

// Always returns true: the only failure, an empty display name, ends the program before anything
// is stored.
bool register_game(const GameEntry& entry) {
    if (entry.display_name.empty()) {
        Halvane::report_error("Game display name was not set.");
        Halvane::exit_with_status(__FILE__, __LINE__, "register_game", 1);
    }
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // A game id registered before keeps its earlier entry; the new one is dropped.
        if (!r.by_id.contains(entry.game_id)) {
            r.entries.push_back(std::make_unique<GameEntry>(entry));
            r.by_id.emplace(entry.game_id, r.entries.back().get());
        }
    }
    // Runs outside the lock and even when the entry was dropped as a duplicate, so the mod game id
    // is still passed on.
    if (!entry.mod_game_id.empty()) {
        // The hook may be unset; then the id is simply not registered.
        if (auto register_id = get_mod_system_hooks().register_mod_game_id) {
            register_id(entry.mod_game_id);
        }
    }
    return true;
}

// The returned pointer outlives the lock; it stays valid only until clear_game_registry_for_tests
// runs.
const GameEntry* find_game(const std::string& game_id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.by_id.find(game_id);
    return it == r.by_id.end() ? nullptr : it->second;
}

// Copies the pointers under the lock so callers can walk the list without holding it;
// print_game_list depends on this while it checks stored images.
std::vector<const GameEntry*> registered_games() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<const GameEntry*> list;
    for (const auto& e : r.entries) {
        list.push_back(e.get());
    }
    return list;
}

void clear_game_registry_for_tests() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Destroys every entry, so any pointer obtained earlier dangles after this.
    r.by_id.clear();
    r.entries.clear();
}

void print_game_list() {
    for (const GameEntry* game : registered_games()) {
        std::fprintf(stderr, "\"%s\" (%s)%s\n", game->mod_game_id.c_str(), game->display_name.c_str(),
                     has_valid_stored_image(game->game_id) ? "" : " (No ROM)");
    }
}

void print_game_modes(const std::vector<GameModeInfo>& mods) {
    for (const GameModeInfo& mod : mods) {
        if (mod.custom_game_mode) {
            std::fprintf(stderr, "\"%s\" (%s)%s\n", mod.mod_id.c_str(), mod.display_name.c_str(),
                         mod.enabled ? "" : " (Disabled)");
        }
    }
}

// Unknown arguments are ignored and a later "--game" or "--game-mode" overrides an earlier one. A
// bare "--game" at the end prints the list but parsing goes on. Example: "--game foo --game-mode"
// sets game to foo and mode_missing to true, so if foo has a valid ROM its modes are listed and no
// game starts.
void parse_game_arguments(int argc, const char* const* argv) {
    std::string game;
    std::string mode;
    bool mode_missing = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--game") {
            if (i + 1 < argc) {
                game = argv[++i];
            } else {
                std::fprintf(stderr, "No argument was specified for the game. Possible options are:\n");
                print_game_list();
            }
        } else if (arg == "--game-mode") {
            if (i + 1 < argc) {
                mode = argv[++i];
            } else {
                mode_missing = true;
            }
        }
    }

    // Without a game nothing starts, even when a mode was given.
    if (game.empty()) {
        if (mode_missing) {
            std::fprintf(stderr, "No argument was specified for the game mode. The game must be specified first to "
                                 "show the options.\n");
        }
        return;
    }

    std::string selected;
    // Matches the id mods use, not the registry key. The first match ends the search; if its ROM
    // is not valid, selected stays empty and the "not available" list follows as well.
    for (const GameEntry* entry : registered_games()) {
        if (entry->mod_game_id == game) {
            if (has_valid_stored_image(entry->game_id)) {
                selected = entry->game_id;
            } else {
                std::fprintf(stderr,
                             "Game \"%s\" does not have a valid ROM. Please select a ROM on the launcher first.\n",
                             game.c_str());
            }
            break;
        }
    }
    if (selected.empty()) {
        std::fprintf(stderr, "Game \"%s\" is not available. Possible options are:\n", game.c_str());
        print_game_list();
        return;
    }

    std::string chosen_mode;
    // With no mode switch at all, chosen_mode stays empty and the game starts without a mode.
    if (!mode.empty() || mode_missing) {
        std::vector<GameModeInfo> mods;
        // If the mod system gives no listing hook, mods stays empty and any named mode is reported
        // as unavailable.
        if (auto list = get_mod_system_hooks().list_game_modes) {
            mods = list(game);
        }
        if (!mode.empty()) {
            for (const GameModeInfo& mod : mods) {
                // Only mods that offer a custom game mode count; a mod with the same id but no
                // game mode is not a match.
                if (mod.mod_id == mode && mod.custom_game_mode) {
                    if (mod.enabled) {
                        chosen_mode = mod.mod_id;
                    } else {
                        std::fprintf(stderr, "Game mode \"%s\" is disabled. Please enable it on the mods menu first.\n",
                                     mode.c_str());
                    }
                    break;
                }
            }
            // A disabled mode also lands here, so its message is followed by the "not available"
            // list.
            if (chosen_mode.empty()) {
                std::fprintf(stderr, "Game mode \"%s\" is not available. Possible options are:\n", mode.c_str());
                print_game_modes(mods);
                return;
            }
        } else {
            std::fprintf(stderr, "No argument was specified for the game mode. Possible options are:\n");
            print_game_modes(mods);
            return;
        }
    }

    start_game(selected, chosen_mode);
}

} // namespace vantor
