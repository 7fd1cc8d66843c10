/*
 * Binds the runtime's mod hooks to the mod manager. Two wrappers take the manager's interface lock
 * and turn its results into the runtime's plain records. A constant table holds the default set of
 * hooks. set_mod_system_hooks may replace that set, and get_mod_system_hooks hands the current one
 * to the runtime start.
 */
#include <vantor/runtime/mod_system.h>

#include <vantor/mods/config_exports.h>
#include <vantor/mods/hooks.h>
#include <vantor/mods/mod_interface.h>

#include <mutex>

namespace vantor {

namespace {

void register_mod_exports() {
    register_config_exports();
    mods::register_hook_exports();
}

void scan_mods() {
    mods::initialize_mods();
    mods::scan_mods();
}

std::vector<ModLoadFailure> load_mods(const GameEntry& game, const std::string& game_mode, uint8_t* rdram,
                                      uint32_t load_address, uint32_t& loaded_size) {
    std::lock_guard lock(mods::interface_lock());
    mods::ModManager& manager = mods::mod_manager();
    std::vector<ModLoadFailure> failures;
    for (const mods::ModLoadErrorDetails& error :
         manager.load_mods(game.mod_game_id, game_mode, rdram, load_address, loaded_size)) {
        // A failed mod the manager has no details for is reported under its id, so every failure
        // still carries a name.
        const std::optional<mods::ModDetails> details = manager.get_details_for_mod(error.mod_id);
        failures.push_back(
            {details ? details->display_name : error.mod_id, mods::loading_error_text(error.error), error.error_param});
    }
    return failures;
}

std::vector<GameModeInfo> list_game_modes(const std::string& mod_game_id) {
    std::lock_guard lock(mods::interface_lock());
    mods::ModManager& manager = mods::mod_manager();
    std::vector<GameModeInfo> modes;
    for (const mods::ModDetails& details : manager.get_all_mod_details(mod_game_id)) {
        const std::vector<char>& thumbnail = manager.get_mod_thumbnail(details.mod_id);
        // A mode counts as enabled when the mod is enabled or auto-enabled. The thumbnail's char
        // bytes are copied into a new byte vector for the runtime's record.
        modes.push_back({details.mod_id, details.display_name, details.custom_gamemode,
                         manager.is_mod_enabled(details.mod_id) || manager.is_mod_auto_enabled(details.mod_id),
                         std::vector<uint8_t>(thumbnail.begin(), thumbnail.end())});
    }
    return modes;
}

// Constant-initialised, so that no other start-up code can see the hooks before they are set.
constexpr ModSystemHooks kManagerHooks{&mods::register_game,        &scan_mods,       &register_mod_exports,
                                       &load_mods,                  &list_game_modes, &mods::set_latest_game_mode,
                                       &mods::get_latest_game_mode, &mods::flush_saves};
// The initializers follow the field order of ModSystemHooks. g_hooks starts as a copy of the
// table, so mod_manager_hooks can still return the defaults after set_mod_system_hooks has
// replaced them.
constinit ModSystemHooks g_hooks = kManagerHooks;

} // namespace

ModSystemHooks mod_manager_hooks() {
    return kManagerHooks;
}

// Replaces all eight hooks at once. Any member left null turns that step of the mod system off at
// the runtime start.
void set_mod_system_hooks(const ModSystemHooks& hooks) {
    g_hooks = hooks;
}

const ModSystemHooks& get_mod_system_hooks() {
    return g_hooks;
}

} // namespace vantor
