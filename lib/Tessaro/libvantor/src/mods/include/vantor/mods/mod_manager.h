#pragma once
// The mod manager: the registry of content types, containers, games and opened mods, the
// opening of a mod from an archive, a folder or an archive held in memory, the scan of
// the mods folder with the mod list file "mods.json", enabling and ordering mods with
// their dependencies, and the saver thread that writes the list and mod configurations.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <n64vantor/code_context.h>
#include <n64vantor/live_generator.h>
#include <vantor/config/config.h>
#include <vantor/mods/code_handle.h>
#include <vantor/mods/errors.h>
#include <vantor/mods/manifest.h>
#include <vantor/sections.h>

namespace vantor::mods {

class ModManager;
struct OpenedMod;

using ModContentTypeId = uint64_t;

struct ModContentType {
    std::string content_filename; // a mod has this content when the file exists in it
    bool allow_runtime_toggle = false;
    void (*on_enabled)(ModManager&, OpenedMod&) = nullptr;
    void (*on_disabled)(ModManager&, OpenedMod&) = nullptr;
    void (*on_reordered)(ModManager&) = nullptr;
};

struct OpenedMod {
    OpenedMod(const ModManager& manager, ModManifest&& manifest, config::Config&& config,
              std::vector<size_t>&& supported_game_indices, std::vector<ModContentTypeId>&& content_types,
              std::vector<char>&& thumbnail);
    OpenedMod(OpenedMod&&) = default;
    OpenedMod& operator=(OpenedMod&&) = default;

    // A function of the mod that it offers to its dependents: one exported by its code is
    // preferred to a native library's export of the same name. False when there is none.
    bool find_export(const std::string& name, ModFunction& out) const;
    // The global index of one of the mod's events: its local index after the mod's base
    // event index.
    bool find_global_event_index(const std::string& name, size_t& out) const;
    // Loads a native library that the manifest lists, from the folder that holds the mod
    // (N + the platform's library extension), and enters its exports. Fails with 7 (text:
    // the file name), 22 or 23 (the file name, and ":" and the version for 23), 20 for an
    // export the mod already has (text: the name) or 8 for a missing export ("N:name").
    // The library is kept even when it failed to load.
    CodeLoadingError load_native_library(const NativeLibraryManifest& library, std::string& error_param);

    // Destroyed in the reverse order: the code goes before the configuration and the
    // manifest, whose file handle it may still read.
    ModManifest manifest;
    config::Config config;
    std::unique_ptr<ModCodeHandle> code_handle; // empty until code is loaded
    // The mod's code as its symbol file describes it; empty until the symbols are read.
    std::unique_ptr<N64Vantor::CodeContext> code_context = std::make_unique<N64Vantor::CodeContext>();
    std::vector<uint32_t> section_load_addresses; // where each code section was placed
    std::vector<ModContentTypeId> content_types;
    std::vector<char> thumbnail;
    std::unordered_map<std::string, size_t> exported_functions; // name -> function index of the code
    // Every native export of the mod, of all its libraries; emptied when its code loads.
    std::unordered_map<std::string, MipsFunction*> native_library_exports;
    std::unordered_map<std::string, size_t> events;                // name -> the mod's local event index
    std::vector<std::unique_ptr<DynamicLibrary>> native_libraries; // in load order, failed ones too
    std::vector<size_t> supported_game_indices;
    bool runtime_toggleable = true;
};

// Loads the stored values of a mod's configuration from "mod_config/<mod id>.json",
// accepting only a document whose "mod_id" is `mod_id` and whose "storage" is an
// object. Returns the configuration's load result (false also for an invalid id).
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config);

// A file extension that holds mods: the content types a mod in it may have (empty: all)
// and whether it must bring "mod.json".
struct ModContainerType {
    std::vector<ModContentTypeId> supported_content_types;
    bool requires_manifest = true;
};

enum class IncompatibilityReason : uint32_t {
    None = 0,
    Integrated = 1,
    VersionCausesIssues = 2,
    CausesIssues = 3,
};

// A known-bad mod; a version of -1.-1.-1 with no suffix stands for every version.
struct IncompatibleMod {
    IncompatibilityReason reason = IncompatibilityReason::None;
    Version version = kUnsetVersion;
};

enum class DependencyStatus : uint32_t {
    Met = 0,
    NotDeclared = 1,
    NotLoaded = 2,
    VersionTooLow = 3,
};

// A copy of what a mod tells about itself.
struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<ModDependency> dependencies;
    bool runtime_toggleable = false;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

// One mod of a scan that could not be opened.
struct ModOpenError {
    std::filesystem::path path; // the mod's path, or the id of a built-in mod
    ModOpeningError error = ModOpeningError::Good;
    std::string parameter;
};

// A hooked point of a game function: the ROM address of the game section that holds it,
// the function's N64 address, and whether the hook runs at its return.
struct HookDefinition {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;
    bool operator==(const HookDefinition&) const = default;
};

struct HookDefinitionHash {
    size_t operator()(const HookDefinition& d) const noexcept {
        return std::hash<uint64_t>{}(uint64_t(d.section_rom) << 32 | d.function_vram) ^ (d.at_return ? 0x9E3779B9u : 0);
    }
};

// One problem of a game start's mod load.
struct ModLoadErrorDetails {
    std::string mod_id;
    ModLoadingError error = ModLoadingError::Good;
    std::string error_param;
};

// Items of the save queue.
struct ModConfigQueueSaveMod {
    std::string mod_id;
};
struct ModConfigQueueSave {};
struct ModConfigQueueEnd {};
struct ModConfigSetLatestGamemode {};
using ModConfigQueueAction =
    std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigSetLatestGamemode>;

// How the saver waits for its next item. The manager's own waiter reads its save queue
// in real time; tests drive the saver with a waiter of their own and a clock they move.
class SaveQueueWaiter {
public:
    virtual ~SaveQueueWaiter() = default;
    // The next item, however long it takes.
    virtual void wait(ModConfigQueueAction& item) = 0;
    // The next item if one comes within `timeout`; false when the time passed without one.
    virtual bool wait_for(ModConfigQueueAction& item, std::chrono::milliseconds timeout) = 0;
};

// The saver's quiet time: a batch is written once no item came for this long.
inline constexpr std::chrono::milliseconds kSaveQuietTime{1000};

// The saver's body: collects items until the queue is quiet for a second, then writes
// the requested mod configurations and the mod list once; returns after an end item
// (dropping a batch still being collected).
void mod_config_thread_func(ModManager& manager, SaveQueueWaiter& waiter);

// "mods.json": the ids of the enabled mods, the mod order as ids and the latest game
// mode. Reading falls back to "<path>.bak" and leaves the outputs alone when neither
// parses; a wrongly typed member is read as described in the manager. Writing goes
// through "<path>.temp" and keeps the previous file as "<path>.bak".
bool read_mod_list_file(const std::filesystem::path& path, std::string& latest_game_mode,
                        std::unordered_set<std::string>& enabled, std::vector<std::string>& order);
bool write_mod_list_file(const std::filesystem::path& path, const std::string& latest_game_mode,
                         const std::unordered_set<std::string>& enabled, const std::vector<std::string>& order);

// The file of a mod's stored configuration, "mod_config/<id>.json" in the configuration
// folder; false when the id would name anything but a plain file in that folder.
bool mod_config_file_path(const std::string& mod_id, std::filesystem::path& path);

class ModManager {
public:
    // Registers the built-in content types ("mod_syms.bin" = 0, "patch.bps" = 1) and the
    // container "nvm", and starts the saver thread.
    ModManager();
    // Ends the saver (a batch still being collected is dropped) and joins it.
    ~ModManager();
    ModManager(const ModManager&) = delete;
    ModManager& operator=(const ModManager&) = delete;

    static constexpr ModContentTypeId kCodeContentType = 0;
    static constexpr ModContentTypeId kRomPatchContentType = 1;

    ModContentTypeId register_content_type(const ModContentType& type);
    // False for an unknown content type, an extension holding a dot, or one registered
    // before (which keeps its first entry).
    bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& types,
                                 bool requires_manifest);
    // Adds a mod game id with the next game index; a known id keeps its index.
    void register_game(const std::string& mod_game_id);
    // A zip archive in memory, opened by a scan when no mod on disk has this id. The bytes
    // must outlive the manager.
    void register_built_in_mod(const std::string& mod_id, std::span<const uint8_t> bytes);
    // Marks a mod as known to be bad.
    void set_incompatible_mod(const std::string& mod_id, const IncompatibleMod& mod);

    ModOpeningError open_mod_from_path(const std::filesystem::path& path, std::string& error_param,
                                       const std::vector<ModContentTypeId>& content_types, bool requires_manifest);
    // The bytes must outlive the opened mod.
    ModOpeningError open_mod_from_memory(std::span<const uint8_t> bytes, std::string& error_param,
                                         const std::vector<ModContentTypeId>& content_types, bool requires_manifest);
    ModOpeningError open_mod_with_handle(ModManifest&& manifest, std::string& error_param,
                                         const std::vector<ModContentTypeId>& content_types, bool requires_manifest);

    void add_opened_mod(ModManifest&& manifest, config::Config&& config, std::vector<size_t>&& game_indices,
                        std::vector<ModContentTypeId>&& content_types, std::vector<char>&& thumbnail);

    // Scanning (scanning.cpp). `scan` is the whole scan of a mods folder: it closes every
    // mod, opens the folder's mods, prints the failures and applies the mod list file.
    // The saver's list write waits for a running scan, so it never sees it half done.
    std::vector<ModOpenError> scan(const std::filesystem::path& folder);
    void set_mod_list_path(const std::filesystem::path& path);
    void close_all_mods();
    std::vector<ModOpenError> scan_mod_folder(const std::filesystem::path& folder);
    void apply_mod_list_file();

    // Enabling, ordering and queries (manager.cpp).
    void enable_mod(const std::string& mod_id, bool enabled, bool save);
    bool is_mod_enabled(const std::string& mod_id) const;
    bool is_mod_auto_enabled(const std::string& mod_id) const;
    bool is_mod_incompatible(const std::string& mod_id, const Version& version) const;
    IncompatibilityReason get_mod_incompatibility_reason(const std::string& mod_id) const;
    config::ConfigSchema get_mod_config_schema(const std::string& mod_id) const;
    config::Config* get_mod_config(const std::string& mod_id);
    const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) const;
    config::ConfigValue get_mod_config_value(size_t mod_index, const std::string& option_id);
    config::ConfigValue get_mod_config_value(const std::string& mod_id, const std::string& option_id);
    // Changes an option of a mod's configuration under the configuration lock, so that
    // the threads reading mod options never see a value half written.
    void set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                              const config::ConfigValue& value);
    std::string get_latest_game_mode();
    void set_latest_game_mode(const std::string& game_mode);
    std::string get_mod_id_from_filename(const std::filesystem::path& file_name) const;
    std::filesystem::path get_mod_path(const std::string& mod_id) const;
    int64_t get_mod_order_index(const std::string& mod_id) const;
    size_t get_mod_order_key(size_t mod_index) const;
    std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) const;
    std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) const;
    size_t get_custom_game_mode_count(const std::string& mod_game_id, bool all) const;
    Version get_mod_version(size_t mod_index) const;
    std::string get_mod_id(size_t mod_index) const;
    std::string get_mod_display_name(size_t mod_index) const;
    std::filesystem::path get_mod_file_path(size_t mod_index) const;
    DependencyStatus is_dependency_met(size_t mod_index, const std::string& dependency_id) const;
    // (dependency mod id, function name) of import `import_index` of the mod's code.
    std::pair<std::string, std::string> get_mod_import_info(size_t mod_index, size_t import_index) const;
    void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index);

    // Game start (manager.cpp, loading.cpp). Loads the enabled mods of a game in opened
    // order: checks versions and dependencies, applies at most one ROM patch, places code
    // mods in `rdram` from `load_address` on, loads and links their code. Returns the
    // problems of the first failing phase (and then undoes the load), or nothing.
    std::vector<ModLoadErrorDetails> load_mods(const std::string& mod_game_id, const std::string& game_mode,
                                               uint8_t* rdram, uint32_t load_address, uint32_t& bytes_used);
    void unload_mods();

    // The steps of a code mod's load (loading.cpp).
    void check_dependencies(OpenedMod& mod, std::vector<std::pair<ModLoadingError, std::string>>& errors);
    CodeLoadingError load_mod_symbols(uint8_t* rdram, const SectionRomMap& section_map, OpenedMod& mod,
                                      uint32_t load_address, bool rom_view_present, uint32_t& bytes_used);
    CodeLoadingError load_mod_code(OpenedMod& mod, uint32_t base_event_index, std::string& error_param);
    CodeLoadingError link_mod_code(OpenedMod& mod, size_t mod_index, std::string& error_param);
    // The number of global event indices in use, and the hook slots of this load.
    size_t event_count() const { return event_count_; }
    const std::unordered_map<HookDefinition, size_t, HookDefinitionHash>& hook_slot_table() const {
        return hook_slot_table_;
    }
    int64_t current_game_index() const { return current_game_index_; }

    // The saver's work (saver.cpp).
    void queue_save(ModConfigQueueAction action);
    // How many items were ever queued, for inspection.
    uint64_t queued_save_count() const { return queued_saves_.load(); }
    SaveQueueWaiter& save_queue_waiter();
    void flush_mod_configs(const std::unordered_set<std::string>& mod_ids);
    void flush_mod_list();

    // Tests only: runs between a scan's open and apply phases.
    void set_scan_pause_for_tests(std::function<void()> pause) { scan_pause_for_tests_ = std::move(pause); }

    const std::vector<ModContentType>& content_types() const { return content_types_; }
    const std::vector<OpenedMod>& opened_mods() const { return opened_mods_; }
    std::vector<OpenedMod>& opened_mods() { return opened_mods_; }
    const std::vector<size_t>& mod_order() const { return mod_order_; }
    // The index of the opened mod with this id, or of the one whose archive or folder
    // has this file name; false when there is none.
    bool find_mod_by_id(const std::string& mod_id, size_t& index) const;
    bool find_mod_by_file_name(const std::filesystem::path& file_name, size_t& index) const;

    // Lock order, everywhere: the interface lock, the scan lock, the manager lock, the
    // configuration lock.
    std::mutex& config_mutex() { return config_mutex_; }

private:
    class SaveQueue;

    void rebuild_order_positions();
    void call_on_enabled(OpenedMod& mod);
    void call_on_disabled(OpenedMod& mod);
    // The required, compatible dependencies reachable from `mod_id`, added to `out`;
    // `on_added` runs for each newly added id.
    void collect_dependencies(const std::string& mod_id, std::unordered_set<std::string>& out, bool call_callbacks);
    bool is_visible(const OpenedMod& mod, const std::string& mod_game_id) const;
    ModDetails details_of(const OpenedMod& mod) const;
    static void on_code_enabled(ModManager& manager, OpenedMod& mod);

    std::vector<ModContentType> content_types_;
    std::unordered_map<std::string, ModContainerType> container_types_;
    std::unordered_map<std::string, size_t> mod_game_ids_;
    std::map<std::string, std::span<const uint8_t>> built_in_mods_;
    std::vector<OpenedMod> opened_mods_;
    std::unordered_map<std::string, size_t> mod_index_by_id_;
    std::unordered_map<std::string, size_t> mod_index_by_file_name_;
    std::vector<size_t> mod_order_;
    std::vector<size_t> order_positions_;
    std::mutex scan_mutex_; // held for a whole scan
    std::mutex mutex_;      // the manager lock: the tables the saver reads
    std::unordered_set<std::string> opened_ids_;
    std::unordered_set<std::string> enabled_mods_;
    std::unordered_set<std::string> auto_enabled_mods_;
    std::unordered_map<std::string, IncompatibleMod> incompatible_mods_;
    std::unordered_map<std::string, size_t> loaded_mods_;
    std::filesystem::path mod_list_path_;
    std::mutex config_mutex_; // the configuration lock
    std::vector<size_t> code_mods_;
    size_t event_count_ = 0;
    std::unordered_map<HookDefinition, size_t, HookDefinitionHash> hook_slot_table_;
    std::vector<bool> processed_hook_slots_;
    std::vector<N64Vantor::BoundCallStub> call_stubs_; // made while linking, freed by unload_mods
    config::ConfigSchema empty_schema_;
    std::vector<char> empty_thumbnail_;
    int64_t current_game_index_ = -1;
    std::string latest_game_mode_; // under the manager lock
    // Between closing all mods and the end of the next scan the list is not written (it
    // would be empty); a save asked for meanwhile is queued again when the scan ends.
    bool mods_closed_ = false;
    bool list_save_deferred_ = false;
    std::function<void()> scan_pause_for_tests_;
    std::atomic<uint64_t> queued_saves_{0};
    std::unique_ptr<SaveQueue> save_queue_;
    std::unique_ptr<SaveQueueWaiter> waiter_;
    std::thread saver_thread_;
    pid_t saver_owner_pid_ = 0;
};

} // namespace vantor::mods
