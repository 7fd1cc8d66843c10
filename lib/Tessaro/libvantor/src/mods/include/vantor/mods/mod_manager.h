#pragma once
// The mod manager: the registry of content types, containers, games and opened mods, the
// opening of a mod from an archive, a folder or an archive held in memory, the scan of
// the mods folder with the mod list file "mods.json", enabling and ordering mods with
// their dependencies, and the saver thread that writes the list and mod configurations.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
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

// A hooked point with the slot that holds its hooks.
using HookSlotEntry = std::pair<HookDefinition, size_t>;

// The game functions that one retranslation makes again with their hook calls built in.
struct HookRegenerationList {
    struct Section {
        uint32_t rom_addr = 0;
        uint32_t ram_addr = 0;
        uint16_t section_number = 0; // its entry of the section address table
        size_t first_function = 0;   // into `functions`; a section's run ends at the next one's
        size_t first_relocation = 0; // into `relocations`, likewise
        bool relocatable = false;
    };
    struct Function {
        uint32_t offset = 0; // in its section
        uint32_t size = 0;   // in bytes
    };
    struct Relocation {
        uint32_t offset = 0; // in its section
        uint32_t target_section = 0;
        uint32_t target_offset = 0;
        uint32_t type = 0;
    };
    // A hook on a function that the program itself patched: its place in the
    // original-section table.
    struct PatchedHook {
        FunctionPosition position;
        HookDefinition definition;
        size_t slot = 0;
    };

    std::vector<Section> sections;
    std::vector<Function> functions;
    std::vector<Relocation> relocations;
    std::vector<MipsFunction*> host_functions; // one per function: the host code to redirect
    std::unordered_map<size_t, size_t> entry_hooks; // function index -> hook slot
    std::unordered_map<size_t, size_t> return_hooks;
    std::vector<PatchedHook> patched_hooks;
};

// Plans the retranslation of the hooked game functions of `hooks` (sorted by section ROM
// address, then vram): the sections and functions that hold them, the functions'
// relocations, the host functions to redirect and the hook maps. Hooks on functions of
// `base_patched` are set aside in the list's `patched_hooks`. At most one error: code 5
// with "Function to be hooked does not exist" (no such section or function) or "Function
// is not hookable" (a runtime replacement), then ":section: 0x<rom> func: 0x<vram>".
std::vector<ModLoadErrorDetails> plan_hooked_functions(std::span<const HookSlotEntry> hooks,
                                                       const SectionRomMap& section_map,
                                                       const BasePatchedMap& base_patched, HookRegenerationList& out);
// The same over the original-section table (`original_map`: an original section's ROM
// address to its index).
std::vector<ModLoadErrorDetails> plan_hooked_patched_functions(std::span<const HookSlotEntry> hooks,
                                                               const SectionRomMap& original_map,
                                                               HookRegenerationList& out);
// The code context of a retranslation: section i named "patch_section_<i>", function v
// "patch_function_<v>" with its words from `image` at its ROM address, and the listed
// relocations as references into the game's sections. Fails with 15 ("Function to be
// hooked does not exist"), naming the function in `detail`, when a function's words lie
// past the end of the image.
CodeLoadingError build_regeneration_context(N64Vantor::CodeContext& context, const HookRegenerationList& list,
                                            std::span<const uint8_t> image, std::string& detail);

// "section: 0x<rom, hexadecimal> func: 0x<vram, 8 hexadecimal digits>".
std::string section_function_text(uint32_t section_rom, uint32_t vram);

// The jump written over a redirected host function: mov rax, imm64; jmp rax.
std::array<uint8_t, 12> absolute_jump(const void* target);

// Items of the save queue.
struct ModConfigQueueSaveMod {
    std::string mod_id;
};
struct ModConfigQueueSave {};
struct ModConfigQueueEnd {};
struct ModConfigSetLatestGamemode {};
// Write the batch being collected now, without waiting for a quiet second, then fulfil
// `written` (the orderly end of the program waits for it). The saver goes on afterwards.
struct ModConfigQueueFlush {
    std::shared_ptr<std::promise<void>> written;
};
using ModConfigQueueAction = std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd,
                                          ModConfigSetLatestGamemode, ModConfigQueueFlush>;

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
// the requested mod configurations and the mod list once; a flush item writes the batch
// still being collected at once, and so does an end item, after which the saver returns.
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
    // Ends the saver, which writes the batch it was still collecting, and joins it. The
    // program's orderly end has written everything already (flush_saves); this is the last
    // resort of an end that did not go through it.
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
    // Links imports, callbacks, hooks and section addresses, then installs the mod's
    // replacements of game functions (a function of `base_patched` only with the force
    // flag).
    CodeLoadingError link_mod_code(OpenedMod& mod, size_t mod_index, const BasePatchedMap& base_patched,
                                   std::string& error_param);
    // Retranslates the hooked game functions of `hooks` (the slots no mod's replacement
    // serves) from `rom_view`, with their hook calls, and redirects their host functions
    // to the new code. Errors have an empty mod id.
    std::vector<ModLoadErrorDetails> regenerate_with_hooks(std::vector<HookSlotEntry> hooks,
                                                           const SectionRomMap& section_map,
                                                           const BasePatchedMap& base_patched,
                                                           std::span<const uint8_t> rom_view);
    // One retranslation: the list's functions from `image`, redirected to the new code.
    // Empty on failure, with nothing redirected; `error` is 15 (with `detail`) for a
    // function past the image, else 1.
    std::unique_ptr<LiveTranslatorCodeHandle> regenerate_hooked_functions(const HookRegenerationList& list,
                                                                          std::span<const uint8_t> image,
                                                                          CodeLoadingError& error,
                                                                          std::string& detail);
    // The number of global event indices in use, and the hook slots of this load.
    size_t event_count() const { return event_count_; }
    const std::unordered_map<HookDefinition, size_t, HookDefinitionHash>& hook_slot_table() const {
        return hook_slot_table_;
    }
    int64_t current_game_index() const { return current_game_index_; }
    // Game host functions overwritten by a mod's replacement: their first 16 bytes as they
    // were, and the replacing mod's id.
    struct PatchedFunction {
        std::array<uint8_t, 16> bytes{};
        std::string mod_id;
    };
    const std::unordered_map<MipsFunction*, PatchedFunction>& patched_functions() const { return patched_functions_; }
    // Host functions redirected into retranslated code, with their first 16 bytes as they were.
    const std::vector<std::pair<MipsFunction*, std::array<uint8_t, 16>>>& redirected_functions() const {
        return redirected_functions_;
    }
    bool has_regenerated_code() const { return regenerated_code_ != nullptr || regenerated_patched_code_ != nullptr; }

    // The saver's work (saver.cpp).
    void queue_save(ModConfigQueueAction action);
    // How many items were ever queued, for inspection.
    uint64_t queued_save_count() const { return queued_saves_.load(); }
    SaveQueueWaiter& save_queue_waiter();
    // Writes what the saver has collected so far and returns once it is written: the mod
    // list's last change and the mod configurations asked for. The program's orderly end
    // calls it; the saver goes on taking changes afterwards. Returns at once when the
    // saver has ended. Takes none of the manager's locks while it waits.
    void flush_saves();
    // The saver's writes; a file that cannot be written is reported on standard error
    // ("[WARN] Could not save <file>"), and false is returned.
    bool flush_mod_configs(const std::unordered_set<std::string>& mod_ids);
    bool flush_mod_list();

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
    std::unordered_map<MipsFunction*, PatchedFunction> patched_functions_;
    std::vector<std::pair<MipsFunction*, std::array<uint8_t, 16>>> redirected_functions_;
    // Retranslated hooked game functions: the static ones, and those the program patches.
    std::unique_ptr<LiveTranslatorCodeHandle> regenerated_code_;
    std::unique_ptr<LiveTranslatorCodeHandle> regenerated_patched_code_;
    // Writes the saved bytes of every redirected function back and forgets them.
    void restore_redirected_functions();
    // Gives every replaced and redirected game function its own bytes back, then releases
    // the retranslated code.
    void restore_game_functions();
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
    std::atomic<bool> saver_ended_{false};
    std::unique_ptr<SaveQueueWaiter> waiter_;
    std::thread saver_thread_;
    pid_t saver_owner_pid_ = 0;
};

} // namespace vantor::mods
