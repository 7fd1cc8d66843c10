// The one mod manager and the locked functions through which the program reaches it.
#include <vantor/mods/mod_interface.h>

#include <n64vantor/decoder.h>
#include <vantor/config_path.h>

namespace vantor::mods {

namespace fs = std::filesystem;

std::mutex& interface_lock() {
    static std::mutex lock;
    return lock;
}

ModManager& mod_manager() {
    // The lock is made first, so that it outlives the manager at process exit. The manager
    // goes after main has returned, and its saver then writes the batch it was still
    // collecting: that write uses only the manager's own members and objects at namespace
    // scope made before main (the configuration path, the program version), which are
    // destroyed after the manager. Nothing it uses may be a function-local static made later.
    interface_lock();
    static ModManager manager;
    return manager;
}

namespace {

using Lock = std::lock_guard<std::mutex>;

} // namespace

void initialize_mods() {
    // Before any mod is opened or translated: the translator reads or, bgezal, beq and bne
    // with register zero as themselves, not as their pseudo forms.
    N64Vantor::apply_translator_decoder_settings();
    fs::create_directories(get_config_path() / "mods");
    fs::create_directories(get_config_path() / "mod_config");
    mod_manager().set_mod_list_path(get_config_path() / "mods.json");
}

fs::path get_mods_folder_path() {
    return get_config_path() / "mods";
}

void scan_mods() {
    Lock lock(interface_lock());
    mod_manager().scan(get_mods_folder_path());
}

void close_all_mods() {
    Lock lock(interface_lock());
    mod_manager().close_all_mods();
}

ModContentTypeId register_content_type(const ModContentType& type) {
    Lock lock(interface_lock());
    return mod_manager().register_content_type(type);
}

bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& types,
                             bool requires_manifest) {
    Lock lock(interface_lock());
    return mod_manager().register_container_type(extension, types, requires_manifest);
}

void register_game(const std::string& mod_game_id) {
    Lock lock(interface_lock());
    mod_manager().register_game(mod_game_id);
}

void enable_mod(const std::string& mod_id, bool enabled) {
    Lock lock(interface_lock());
    mod_manager().enable_mod(mod_id, enabled, true);
}

bool is_mod_enabled(const std::string& mod_id) {
    Lock lock(interface_lock());
    return mod_manager().is_mod_enabled(mod_id);
}

bool is_mod_auto_enabled(const std::string& mod_id) {
    Lock lock(interface_lock());
    return mod_manager().is_mod_auto_enabled(mod_id);
}

bool is_mod_incompatible(const std::string& mod_id, const Version& version) {
    Lock lock(interface_lock());
    return mod_manager().is_mod_incompatible(mod_id, version);
}

IncompatibilityReason get_mod_incompatibility_reason(const std::string& mod_id) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_incompatibility_reason(mod_id);
}

std::string incompatibility_reason_text(IncompatibilityReason reason) {
    switch (reason) {
    case IncompatibilityReason::Integrated: return "This mod has already been integrated into the game";
    case IncompatibilityReason::VersionCausesIssues:
        return "This version of the mod is known to cause issues. Please update it";
    case IncompatibilityReason::CausesIssues: return "This mod is known to cause issues. Please uninstall it";
    default: return "Reason is unknown";
    }
}

config::ConfigSchema get_mod_config_schema(const std::string& mod_id) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_config_schema(mod_id);
}

config::Config* get_mod_config(const std::string& mod_id) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_config(mod_id);
}

void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const config::ConfigValue& value) {
    Lock lock(interface_lock());
    mod_manager().set_mod_config_value(mod_id, option_id, value);
}

const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_thumbnail(mod_id);
}

config::ConfigValue get_mod_config_value(size_t mod_index, const std::string& option_id) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_config_value(mod_index, option_id);
}

std::string get_latest_game_mode() {
    Lock lock(interface_lock());
    return mod_manager().get_latest_game_mode();
}

void set_latest_game_mode(const std::string& game_mode) {
    Lock lock(interface_lock());
    mod_manager().set_latest_game_mode(game_mode);
}

void flush_saves() {
    // Without the interface lock: the saver never takes it, and the wait must not keep
    // anyone else from the mod system meanwhile.
    mod_manager().flush_saves();
}

std::string get_mod_id_from_filename(const fs::path& file_name) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_id_from_filename(file_name);
}

fs::path get_mod_path(const std::string& mod_id) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_path(mod_id);
}

int64_t get_mod_order_index(const std::string& mod_id) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_order_index(mod_id);
}

std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) {
    Lock lock(interface_lock());
    return mod_manager().get_details_for_mod(mod_id);
}

std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) {
    Lock lock(interface_lock());
    return mod_manager().get_all_mod_details(mod_game_id);
}

size_t get_custom_game_mode_count(const std::string& mod_game_id, bool all) {
    Lock lock(interface_lock());
    return mod_manager().get_custom_game_mode_count(mod_game_id, all);
}

Version get_mod_version(size_t mod_index) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_version(mod_index);
}

std::string get_mod_id(size_t mod_index) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_id(mod_index);
}

std::string get_mod_display_name(size_t mod_index) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_display_name(mod_index);
}

fs::path get_mod_file_path(size_t mod_index) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_file_path(mod_index);
}

DependencyStatus is_dependency_met(size_t mod_index, const std::string& dependency_id) {
    Lock lock(interface_lock());
    return mod_manager().is_dependency_met(mod_index, dependency_id);
}

std::pair<std::string, std::string> get_mod_import_info(size_t mod_index, size_t import_index) {
    Lock lock(interface_lock());
    return mod_manager().get_mod_import_info(mod_index, import_index);
}

void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index) {
    Lock lock(interface_lock());
    mod_manager().set_mod_index(mod_game_id, mod_id, index);
}

} // namespace vantor::mods
