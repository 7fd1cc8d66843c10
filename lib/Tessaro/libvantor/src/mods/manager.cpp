// Enabling and disabling mods with their dependencies, the mod order, the queries of the
// front end and the exports, and the selection of mods at game start.
#include <vantor/mods/mod_manager.h>

#include <vantor/mods/events.h>
#include <vantor/mods/hooks.h>
#include <vantor/mods/rom_patch.h>
#include <vantor/pi.h>

#include <platform/memory.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <tuple>

namespace vantor::mods {

namespace {

// Major, minor and patch as signed numbers; the suffix takes no part.
int compare_versions(const Version& a, const Version& b) {
    // std::tie compares field by field, so 2.0.0 is above 1.99.99 and the suffix is never
    // consulted.
    const auto ka = std::tie(a.major, a.minor, a.patch);
    const auto kb = std::tie(b.major, b.minor, b.patch);
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

} // namespace

// A mod's translated exports are looked up first and only while it has a code handle; its native
// library exports come second, so a translated export hides a native one of the same name.
bool OpenedMod::find_export(const std::string& name, ModFunction& out) const {
    if (auto it = exported_functions.find(name); it != exported_functions.end() && code_handle != nullptr) {
        out = code_handle->get_function_handle(it->second);
        return true;
    }
    if (auto it = native_library_exports.find(name); it != native_library_exports.end()) {
        out = it->second;
        return true;
    }
    return false;
}

// A mod without a code handle has no event range, so none of its events can be found.
bool OpenedMod::find_global_event_index(const std::string& name, size_t& out) const {
    auto it = events.find(name);
    if (it == events.end() || code_handle == nullptr) {
        return false;
    }
    // Local index plus the mod's base: local event 2 of a mod whose base is 40 is global event 40
    // + 2 = 42.
    out = it->second + code_handle->get_base_event_index();
    return true;
}

// Only a mod already in loaded_mods_, that is one selected for the current load, is added, so
// code_mods_ follows the order in which load_mods switches content on.
void ModManager::on_code_enabled(ModManager& manager, OpenedMod& mod) {
    auto it = manager.loaded_mods_.find(mod.manifest.mod_id);
    if (it != manager.loaded_mods_.end()) {
        manager.code_mods_.push_back(it->second);
    }
}

// All listed types must already be registered and the extension is given without its dot; a
// duplicate extension returns false and leaves the earlier entry in place.
bool ModManager::register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& types,
                                         bool requires_manifest) {
    for (ModContentTypeId id : types) {
        if (id >= content_types_.size()) {
            return false;
        }
    }
    if (extension.find('.') != std::string::npos) {
        return false;
    }
    // Stored with its dot: "zip" is kept as ".zip".
    return container_types_.emplace("." + extension, ModContainerType{types, requires_manifest}).second;
}

void ModManager::register_built_in_mod(const std::string& mod_id, std::span<const uint8_t> bytes) {
    built_in_mods_[mod_id] = bytes;
}

void ModManager::set_incompatible_mod(const std::string& mod_id, const IncompatibleMod& mod) {
    incompatible_mods_[mod_id] = mod;
}

// Inverts mod_order_: position by mod index. With three mods and order {2, 0} this gives {1,
// SIZE_MAX, 0}, SIZE_MAX marking a mod that is not in the order.
void ModManager::rebuild_order_positions() {
    order_positions_.assign(opened_mods_.size(), SIZE_MAX);
    for (size_t position = 0; position < mod_order_.size(); position++) {
        order_positions_[mod_order_[position]] = position;
    }
}

void ModManager::call_on_enabled(OpenedMod& mod) {
    for (ModContentTypeId id : mod.content_types) {
        // Ids beyond the registered types, and types without the callback, are skipped.
        if (id < content_types_.size() && content_types_[id].on_enabled != nullptr) {
            content_types_[id].on_enabled(*this, mod);
        }
    }
}

void ModManager::call_on_disabled(OpenedMod& mod) {
    for (ModContentTypeId id : mod.content_types) {
        if (id < content_types_.size() && content_types_[id].on_disabled != nullptr) {
            content_types_[id].on_disabled(*this, mod);
        }
    }
}

// Gathers the whole chain of required dependencies of `mod_id` into `out`, which also serves as
// the visited set, so a cycle ends. The starting mod itself is not added. Optional and
// incompatible dependencies are skipped along with everything below them. Unknown ids are passed
// over. With `call_callbacks`, each newly added dependency gets on_enabled, but only while a game
// is running.
void ModManager::collect_dependencies(const std::string& mod_id, std::unordered_set<std::string>& out,
                                      bool call_callbacks) {
    std::vector<std::string> work{mod_id};
    while (!work.empty()) {
        const std::string current = std::move(work.back());
        work.pop_back();
        size_t index = 0;
        if (!find_mod_by_id(current, index)) {
            continue;
        }
        // Copied: a callback may not change the manifest, but the vector of mods must not be
        // held across calls that could reach it.
        const std::vector<ModDependency> dependencies = opened_mods_[index].manifest.dependencies;
        for (const ModDependency& dependency : dependencies) {
            if (dependency.optional || out.contains(dependency.mod_id) ||
                is_mod_incompatible(dependency.mod_id, dependency.version)) {
                continue;
            }
            out.insert(dependency.mod_id);
            work.push_back(dependency.mod_id);
            size_t dependency_index = 0;
            if (call_callbacks && current_game_index_ != -1 && find_mod_by_id(dependency.mod_id, dependency_index)) {
                call_on_enabled(opened_mods_[dependency_index]);
            }
        }
    }
}

// While a game runs, only a mod that is runtime toggleable and supports that game can change. An
// incompatible mod cannot change either way. Enabling or disabling an already enabled or disabled
// mod does nothing apart from the save.
void ModManager::enable_mod(const std::string& mod_id, bool enabled, bool save) {
    std::lock_guard lock(mutex_);
    size_t index = 0;
    if (!find_mod_by_id(mod_id, index)) {
        return;
    }
    OpenedMod& mod = opened_mods_[index];
    if (current_game_index_ != -1) {
        const auto& games = mod.supported_game_indices;
        if (!mod.runtime_toggleable ||
            std::find(games.begin(), games.end(), static_cast<size_t>(current_game_index_)) == games.end()) {
            return;
        }
    }
    if (is_mod_incompatible(mod_id, mod.manifest.version)) {
        return;
    }
    if (enabled) {
        // insert reports whether the mod was newly enabled; only then do callbacks run and
        // dependencies get auto-enabled.
        if (enabled_mods_.insert(mod_id).second) {
            if (current_game_index_ != -1) {
                call_on_enabled(mod);
            }
            collect_dependencies(mod_id, auto_enabled_mods_, true);
        }
    } else if (enabled_mods_.erase(mod_id) != 0) {
        if (current_game_index_ != -1) {
            call_on_disabled(mod);
        }
        // Auto-enabled mods are rebuilt from the mods still enabled. If A and B both need C and A
        // is disabled, C stays through B; only mods left out of the new set get on_disabled.
        std::unordered_set<std::string> still_needed;
        for (const std::string& id : enabled_mods_) {
            collect_dependencies(id, still_needed, false);
        }
        if (current_game_index_ != -1) {
            for (const std::string& id : auto_enabled_mods_) {
                size_t dependency_index = 0;
                if (!still_needed.contains(id) && find_mod_by_id(id, dependency_index)) {
                    call_on_disabled(opened_mods_[dependency_index]);
                }
            }
        }
        auto_enabled_mods_ = std::move(still_needed);
    }
    if (save) {
        queue_save(ModConfigQueueSave{});
    }
}

bool ModManager::is_mod_enabled(const std::string& mod_id) const {
    return enabled_mods_.contains(mod_id);
}

bool ModManager::is_mod_auto_enabled(const std::string& mod_id) const {
    return auto_enabled_mods_.contains(mod_id);
}

bool ModManager::is_mod_incompatible(const std::string& mod_id, const Version& version) const {
    auto it = incompatible_mods_.find(mod_id);
    // A listed mod whose reason is None is treated as compatible.
    if (it == incompatible_mods_.end() || it->second.reason == IncompatibilityReason::None) {
        return false;
    }
    const Version& listed = it->second.version;
    // A listed version of -1.-1.-1 with no suffix marks every version incompatible.
    if (listed.major == -1 && listed.minor == -1 && listed.patch == -1 && listed.suffix.empty()) {
        return true;
    }
    // Every version up to and including the listed one is incompatible: for 1.2.0, both 1.1.9 and
    // 1.2.0 are, and 1.2.1 is not.
    return compare_versions(version, listed) <= 0;
}

IncompatibilityReason ModManager::get_mod_incompatibility_reason(const std::string& mod_id) const {
    auto it = incompatible_mods_.find(mod_id);
    return it == incompatible_mods_.end() ? IncompatibilityReason::None : it->second.reason;
}

config::ConfigSchema ModManager::get_mod_config_schema(const std::string& mod_id) const {
    size_t index = 0;
    if (!find_mod_by_id(mod_id, index)) {
        return empty_schema_;
    }
    return opened_mods_[index].config.get_config_schema();
}

config::Config* ModManager::get_mod_config(const std::string& mod_id) {
    size_t index = 0;
    return find_mod_by_id(mod_id, index) ? &opened_mods_[index].config : nullptr;
}

const std::vector<char>& ModManager::get_mod_thumbnail(const std::string& mod_id) const {
    size_t index = 0;
    return find_mod_by_id(mod_id, index) ? opened_mods_[index].thumbnail : empty_thumbnail_;
}

config::ConfigValue ModManager::get_mod_config_value(size_t mod_index, const std::string& option_id) {
    // An index beyond the opened mods gives an empty value, not an error; config_mutex_ then
    // guards the read against a concurrent set.
    if (mod_index >= opened_mods_.size()) {
        return {};
    }
    std::lock_guard lock(config_mutex_);
    return opened_mods_[mod_index].config.get_option_value(option_id);
}

config::ConfigValue ModManager::get_mod_config_value(const std::string& mod_id, const std::string& option_id) {
    size_t index = 0;
    if (!find_mod_by_id(mod_id, index)) {
        return {};
    }
    return get_mod_config_value(index, option_id);
}

void ModManager::set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                                      const config::ConfigValue& value) {
    size_t index = 0;
    if (!find_mod_by_id(mod_id, index)) {
        return;
    }
    std::lock_guard lock(config_mutex_);
    opened_mods_[index].config.set_option_value(option_id, value);
}

std::string ModManager::get_latest_game_mode() {
    std::lock_guard lock(mutex_);
    return latest_game_mode_;
}

void ModManager::set_latest_game_mode(const std::string& game_mode) {
    {
        std::lock_guard lock(mutex_);
        latest_game_mode_ = game_mode;
    }
    // The save is queued after mutex_ has been released.
    queue_save(ModConfigSetLatestGamemode{});
}

std::string ModManager::get_mod_id_from_filename(const std::filesystem::path& file_name) const {
    size_t index = 0;
    return find_mod_by_file_name(file_name, index) ? opened_mods_[index].manifest.mod_id : std::string();
}

std::filesystem::path ModManager::get_mod_path(const std::string& mod_id) const {
    size_t index = 0;
    return find_mod_by_id(mod_id, index) ? opened_mods_[index].manifest.mod_root_path : std::filesystem::path();
}

int64_t ModManager::get_mod_order_index(const std::string& mod_id) const {
    size_t index = 0;
    // -1 for an unknown mod or one that has no place in the order.
    if (!find_mod_by_id(mod_id, index) || index >= order_positions_.size() || order_positions_[index] == SIZE_MAX) {
        return -1;
    }
    return static_cast<int64_t>(order_positions_[index]);
}

size_t ModManager::get_mod_order_key(size_t mod_index) const {
    // SIZE_MAX for a mod with no position, so it sorts after every ordered mod.
    return mod_index < order_positions_.size() ? order_positions_[mod_index] : SIZE_MAX;
}

ModDetails ModManager::details_of(const OpenedMod& mod) const {
    const ModManifest& m = mod.manifest;
    return ModDetails{m.mod_id,  m.display_name, m.description,          m.short_description,  m.version,
                      m.authors, m.dependencies, mod.runtime_toggleable, m.enabled_by_default, m.custom_gamemode};
}

std::optional<ModDetails> ModManager::get_details_for_mod(const std::string& mod_id) const {
    size_t index = 0;
    if (!find_mod_by_id(mod_id, index)) {
        return std::nullopt;
    }
    return details_of(opened_mods_[index]);
}

bool ModManager::is_visible(const OpenedMod& mod, const std::string& mod_game_id) const {
    // An empty game id shows every mod; an id that was never registered shows none.
    if (mod_game_id.empty()) {
        return true;
    }
    auto game = mod_game_ids_.find(mod_game_id);
    if (game == mod_game_ids_.end()) {
        return false;
    }
    const auto& games = mod.supported_game_indices;
    return std::find(games.begin(), games.end(), game->second) != games.end();
}

std::vector<ModDetails> ModManager::get_all_mod_details(const std::string& mod_game_id) const {
    std::vector<ModDetails> details;
    // Details come out in the user's mod order, not in opened order.
    for (size_t index : mod_order_) {
        if (is_visible(opened_mods_[index], mod_game_id)) {
            details.push_back(details_of(opened_mods_[index]));
        }
    }
    return details;
}

size_t ModManager::get_custom_game_mode_count(const std::string& mod_game_id, bool all) const {
    size_t count = 0;
    for (const OpenedMod& mod : opened_mods_) {
        const std::string& id = mod.manifest.mod_id;
        if (is_visible(mod, mod_game_id) && mod.manifest.custom_gamemode &&
            (all || enabled_mods_.contains(id) || auto_enabled_mods_.contains(id))) {
            count++;
        }
    }
    return count;
}

Version ModManager::get_mod_version(size_t mod_index) const {
    // Unlike the config getter, this and the index getters that follow assume an index below the
    // number of opened mods.
    return opened_mods_[mod_index].manifest.version;
}

std::string ModManager::get_mod_id(size_t mod_index) const {
    return opened_mods_[mod_index].manifest.mod_id;
}

std::string ModManager::get_mod_display_name(size_t mod_index) const {
    return opened_mods_[mod_index].manifest.display_name;
}

std::filesystem::path ModManager::get_mod_file_path(size_t mod_index) const {
    return opened_mods_[mod_index].manifest.mod_root_path;
}

// Checks run in this order: declared in the manifest, then loaded in the current load, then
// version. A present version above the requirement counts as met.
DependencyStatus ModManager::is_dependency_met(size_t mod_index, const std::string& dependency_id) const {
    const ModManifest& manifest = opened_mods_[mod_index].manifest;
    auto declared = manifest.dependencies_by_id.find(dependency_id);
    if (declared == manifest.dependencies_by_id.end()) {
        return DependencyStatus::NotDeclared;
    }
    auto loaded = loaded_mods_.find(dependency_id);
    if (loaded == loaded_mods_.end()) {
        return DependencyStatus::NotLoaded;
    }
    const Version& required = manifest.dependencies[declared->second].version;
    const Version& present = opened_mods_[loaded->second].manifest.version;
    return compare_versions(present, required) < 0 ? DependencyStatus::VersionTooLow : DependencyStatus::Met;
}

std::pair<std::string, std::string> ModManager::get_mod_import_info(size_t mod_index, size_t import_index) const {
    // Needs the mod's code context and indices that are in range; nothing is checked here.
    const N64Vantor::CodeContext& context = *opened_mods_[mod_index].code_context;
    const N64Vantor::ImportSymbol& import = context.import_symbols[import_index];
    return {context.dependencies[import.dependency_index], import.name};
}

// `index` counts only the mods visible for `mod_game_id`. With order {0, 1, 2, 3} and only 1 and 3
// visible, moving 3 to index 0 removes it, finds 1 as visible index 0 and inserts before it: {0,
// 3, 1, 2}. An index past the visible count puts the mod at the end.
void ModManager::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index) {
    std::lock_guard lock(mutex_);
    size_t moved = 0;
    if (!find_mod_by_id(mod_id, moved)) {
        return;
    }
    // The mod must be in mod_order_: the found position is erased without a check.
    mod_order_.erase(std::find(mod_order_.begin(), mod_order_.end(), moved));
    size_t visible = 0;
    auto place = mod_order_.end();
    for (auto it = mod_order_.begin(); it != mod_order_.end(); ++it) {
        if (is_visible(opened_mods_[*it], mod_game_id)) {
            if (visible == index) {
                place = it;
                break;
            }
            visible++;
        }
    }
    mod_order_.insert(place, moved);
    rebuild_order_positions();
    // Only the content types of the moved mod are told of the new order.
    for (ModContentTypeId id : opened_mods_[moved].content_types) {
        if (id < content_types_.size() && content_types_[id].on_reordered != nullptr) {
            content_types_[id].on_reordered(*this);
        }
    }
    queue_save(ModConfigQueueSave{});
}

// Selects the mods for `mod_game_id` and `game_mode`, switches their content on, applies at most
// one ROM patch, checks dependencies, then places, translates and links the code mods and
// retranslates the hooked game functions. Each stage collects errors for all mods before giving
// up, and any error undoes everything through `fail`. current_game_index_ is set only on full
// success.
std::vector<ModLoadErrorDetails> ModManager::load_mods(const std::string& mod_game_id, const std::string& game_mode,
                                                       uint8_t* rdram, uint32_t load_address, uint32_t& bytes_used) {
    bytes_used = 0;
    // Event numbering restarts after the base game's events.
    event_count_ = get_base_event_count();
    code_mods_.clear();
    std::vector<ModLoadErrorDetails> errors;
    const BasePatchedMap base_patched = get_base_patched_functions();
    auto game = mod_game_ids_.find(mod_game_id);
    if (game == mod_game_ids_.end()) {
        errors.push_back({mod_game_id, ModLoadingError::InvalidGame, ""});
        return errors;
    }
    // Functions replaced or redirected: a load is in force. (A load of hooks alone
    // redirects functions without replacing any; it counts too, or a second load would
    // save a jump as a function's own bytes.)
    if (!patched_functions_.empty() || !redirected_functions_.empty()) {
        std::printf("Mods already loaded!\n");
        return errors;
    }

    std::vector<size_t> active;
    // The mods whose content was switched on here: a failed load switches it off again, so
    // that no content (a texture pack, say) stays enabled for a mod that is not loaded.
    std::vector<size_t> content_enabled;
    for (size_t index = 0; index < opened_mods_.size(); index++) {
        OpenedMod& mod = opened_mods_[index];
        const std::string& id = mod.manifest.mod_id;
        const auto& games = mod.supported_game_indices;
        // A custom game mode mod is loaded only when its id is the chosen game mode.
        if (std::find(games.begin(), games.end(), game->second) == games.end() ||
            !(enabled_mods_.contains(id) || auto_enabled_mods_.contains(id)) ||
            (mod.manifest.custom_gamemode && id != game_mode)) {
            continue;
        }
        active.push_back(index);
        // Added before the version check, so that check_dependencies and linking see every
        // selected mod; a failed load clears it in unload_mods.
        loaded_mods_.emplace(id, index);
        std::printf("Loading mod %s\n", id.c_str());
        mod.section_load_addresses.clear();
        if (compare_versions(get_project_version(), mod.manifest.minimum_vantor_version) < 0) {
            errors.push_back(
                {id, ModLoadingError::MinimumVantorVersionNotMet, mod.manifest.minimum_vantor_version.to_string()});
            continue;
        }
        // A code mod's content callback appends it to code_mods_, which is what fills that list.
        call_on_enabled(mod);
        content_enabled.push_back(index);
    }

    // A failed load switches off again the content it switched on, newest first, and undoes
    // the load.
    auto fail = [&] {
        for (auto it = content_enabled.rbegin(); it != content_enabled.rend(); ++it) {
            call_on_disabled(opened_mods_[*it]);
        }
        unload_mods();
        // Returns a copy of the errors collected so far.
        return errors;
    };
    if (!errors.empty()) {
        return fail();
    }

    // At most one ROM patch: the first patch mod in opened order; every later one conflicts.
    auto has_content = [&](size_t index, ModContentTypeId type) {
        const auto& types = opened_mods_[index].content_types;
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    std::optional<size_t> patch_mod;
    for (size_t index : active) {
        if (!has_content(index, kRomPatchContentType)) {
            continue;
        }
        if (!patch_mod) {
            patch_mod = index;
        } else {
            errors.push_back({opened_mods_[index].manifest.mod_id, ModLoadingError::RomPatchConflict,
                              "conflicts with " + opened_mods_[*patch_mod].manifest.display_name});
        }
    }
    if (!errors.empty()) {
        return fail();
    }
    if (patch_mod) {
        const ModManifest& manifest = opened_mods_[*patch_mod].manifest;
        bool exists = false;
        const std::vector<char> patch = manifest.file_handle->read_file("patch.bps", exists);
        if (!exists) {
            errors.push_back({manifest.mod_id, ModLoadingError::FailedToApplyRomPatch, "Internal error"});
            return fail();
        }
        std::vector<uint8_t> patched;
        const BpsPatchResult result = apply_bps_patch(
            get_rom_span(), std::span(reinterpret_cast<const uint8_t*>(patch.data()), patch.size()), patched);
        if (result != BpsPatchResult::Good) {
            errors.push_back({manifest.mod_id, ModLoadingError::FailedToApplyRomPatch, ""});
            return fail();
        }
        // Replaces the stored cartridge image, so the ROM view taken below is the patched image.
        set_rom_image(std::move(patched));
    }

    // Dependencies of every active mod, against the mods of this load.
    for (size_t index : active) {
        std::vector<std::pair<ModLoadingError, std::string>> problems;
        check_dependencies(opened_mods_[index], problems);
        for (auto& [error, param] : problems) {
            errors.push_back({opened_mods_[index].manifest.mod_id, error, std::move(param)});
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    auto code_error = [&](size_t index, CodeLoadingError error, const std::string& detail) {
        std::string param = code_loading_error_text(error);
        if (!detail.empty()) {
            param += ":" + detail;
        }
        errors.push_back({opened_mods_[index].manifest.mod_id, ModLoadingError::FailedToLoadCode, std::move(param)});
    };

    // The code that hooked functions are translated from: the cartridge as the game will
    // now boot it, taken after the patch (which replaced the stored image) and unchanged
    // until the hooks are regenerated.
    const std::span<const uint8_t> rom_view = get_rom_span();
    const bool rom_view_present = !rom_view.empty();

    // Placement, in opened order: each code mod after the previous one, its events after
    // those already numbered.
    std::vector<uint32_t> base_event_indices(opened_mods_.size(), 0);
    uint32_t next_address = load_address;
    for (size_t index : code_mods_) {
        base_event_indices[index] = static_cast<uint32_t>(event_count_);
        uint32_t used = 0;
        const CodeLoadingError error =
            load_mod_symbols(rdram, get_section_rom_map(), opened_mods_[index], next_address, rom_view_present, used);
        if (error != CodeLoadingError::Good) {
            code_error(index, error, "");
            // Further mods are still placed so every error is reported; the next address does not
            // move past a failed mod.
            continue;
        }
        bytes_used += used;
        next_address += used;
    }
    if (!errors.empty()) {
        return fail();
    }

    // Sizes the event and hook tables only after every code mod has added its events and hook
    // slots.
    set_event_count(event_count_);
    set_hook_slot_count(hook_slot_table_.size());
    processed_hook_slots_.assign(hook_slot_table_.size(), false);

    for (size_t index : code_mods_) {
        std::string detail;
        const CodeLoadingError error = load_mod_code(opened_mods_[index], base_event_indices[index], detail);
        if (error != CodeLoadingError::Good) {
            code_error(index, error, detail);
        }
    }
    if (!errors.empty()) {
        return fail();
    }
    for (size_t index : code_mods_) {
        std::string detail;
        const CodeLoadingError error = link_mod_code(opened_mods_[index], index, base_patched, detail);
        if (error != CodeLoadingError::Good) {
            code_error(index, error, detail);
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    // Hooked game functions that no mod's replacement serves are translated again with
    // their hook calls.
    std::vector<HookSlotEntry> unserved;
    for (const auto& [definition, slot] : hook_slot_table_) {
        if (!processed_hook_slots_[slot]) {
            unserved.emplace_back(definition, slot);
        }
        // Every slot receives its return flag, served by a replacement or not.
        set_hook_slot_return_flag(slot, definition.at_return ? 1 : 0);
    }
    if (!unserved.empty()) {
        // Replaces the collected errors, which are empty at this point, with those of the
        // regeneration.
        errors = regenerate_with_hooks(std::move(unserved), get_section_rom_map(), base_patched, rom_view);
        if (!errors.empty()) {
            return fail();
        }
    }
    sort_event_callbacks(*this);
    sort_hooks(*this);
    current_game_index_ = static_cast<int64_t>(game->second);
    return errors;
}

void ModManager::restore_game_functions() {
    // The game's own code comes back before the code it jumped to is released.
    for (const auto& [host, saved] : patched_functions_) {
        platform::write_code(reinterpret_cast<void*>(host), saved.bytes.data(), saved.bytes.size());
    }
    patched_functions_.clear();
    restore_redirected_functions();
    regenerated_code_.reset();
    regenerated_patched_code_.reset();
}

void ModManager::unload_mods() {
    restore_game_functions();
    // Clears every record of the load, so the next load_mods starts afresh; event counting
    // restarts after the base events and no game counts as running.
    loaded_mods_.clear();
    hook_slot_table_.clear();
    processed_hook_slots_.clear();
    call_stubs_.clear();
    reset_events();
    reset_hooks();
    event_count_ = get_base_event_count();
    current_game_index_ = -1;
}

} // namespace vantor::mods
