#pragma once
// The mod system as the rest of the program reaches it: one mod manager for the whole
// run, behind free functions that each hold the interface lock for their whole body.
// Lock order, everywhere: the interface lock, the manager's scan lock, the manager lock,
// the configuration lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vantor/mods/mod_manager.h>

namespace vantor::mods {

// The one manager, created on first use and destroyed when the process ends.
ModManager& mod_manager();
std::mutex& interface_lock();

// Fixes the decoder settings that mod code translation relies on, creates "mods" and
// "mod_config" in the configuration folder and points the manager at "mods.json". Takes
// no lock.
void initialize_mods();
std::filesystem::path get_mods_folder_path();
// Scans the mods folder: prints "Opening mod" / "Skipping non-mod" lines and the failures
// to standard output, then applies "mods.json".
void scan_mods();
void close_all_mods();

ModContentTypeId register_content_type(const ModContentType& type);
bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& types,
                             bool requires_manifest);
void register_game(const std::string& mod_game_id);

void enable_mod(const std::string& mod_id, bool enabled);
bool is_mod_enabled(const std::string& mod_id);
bool is_mod_auto_enabled(const std::string& mod_id);
bool is_mod_incompatible(const std::string& mod_id, const Version& version);
IncompatibilityReason get_mod_incompatibility_reason(const std::string& mod_id);
std::string incompatibility_reason_text(IncompatibilityReason reason);
config::ConfigSchema get_mod_config_schema(const std::string& mod_id);
config::Config* get_mod_config(const std::string& mod_id);
void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const config::ConfigValue& value);
const std::vector<char>& get_mod_thumbnail(const std::string& mod_id);
config::ConfigValue get_mod_config_value(size_t mod_index, const std::string& option_id);
std::string get_latest_game_mode();
void set_latest_game_mode(const std::string& game_mode);
// Writes the changes the saver still collects (the mod list, mod configurations asked
// for) and returns once they are written: the program's orderly end. Takes no lock, so
// it may not be called with the interface lock held by another wait.
void flush_saves();
std::string get_mod_id_from_filename(const std::filesystem::path& file_name);
std::filesystem::path get_mod_path(const std::string& mod_id);
int64_t get_mod_order_index(const std::string& mod_id);
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id);
size_t get_custom_game_mode_count(const std::string& mod_game_id, bool all);
Version get_mod_version(size_t mod_index);
std::string get_mod_id(size_t mod_index);
std::string get_mod_display_name(size_t mod_index);
std::filesystem::path get_mod_file_path(size_t mod_index);
DependencyStatus is_dependency_met(size_t mod_index, const std::string& dependency_id);
// (dependency mod id, function name) of import `import_index` of the mod's code.
std::pair<std::string, std::string> get_mod_import_info(size_t mod_index, size_t import_index);
void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index);

} // namespace vantor::mods
