#pragma once
// The mod manager's registry of content types, games and opened mods, and the opening
// of a mod from an archive, a folder or an archive held in memory.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <vantor/config/config.h>
#include <vantor/mods/errors.h>
#include <vantor/mods/manifest.h>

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

    ModManifest manifest;
    config::Config config;
    std::vector<ModContentTypeId> content_types;
    std::vector<char> thumbnail;
    std::vector<size_t> supported_game_indices;
    bool runtime_toggleable = true;
};

// Loads the stored values of a mod's configuration from "mod_config/<mod id>.json",
// accepting only a document whose "mod_id" is `mod_id` and whose "storage" is an
// object. Returns the configuration's load result (false also for an invalid id).
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config);

class ModManager {
public:
    ModManager() = default;
    ModManager(const ModManager&) = delete;
    ModManager& operator=(const ModManager&) = delete;

    ModContentTypeId register_content_type(const ModContentType& type);
    // Adds a mod game id with the next game index; a known id keeps its index.
    void register_game(const std::string& mod_game_id);

    ModOpeningError open_mod_from_path(const std::filesystem::path& path, std::string& error_param,
                                       const std::vector<ModContentTypeId>& content_types, bool requires_manifest);
    // The bytes must outlive the opened mod.
    ModOpeningError open_mod_from_memory(std::span<const uint8_t> bytes, std::string& error_param,
                                         const std::vector<ModContentTypeId>& content_types,
                                         bool requires_manifest);
    ModOpeningError open_mod_with_handle(ModManifest&& manifest, std::string& error_param,
                                         const std::vector<ModContentTypeId>& content_types,
                                         bool requires_manifest);

    void add_opened_mod(ModManifest&& manifest, config::Config&& config, std::vector<size_t>&& game_indices,
                        std::vector<ModContentTypeId>&& content_types, std::vector<char>&& thumbnail);

    const std::vector<ModContentType>& content_types() const { return content_types_; }
    const std::vector<OpenedMod>& opened_mods() const { return opened_mods_; }
    const std::vector<size_t>& mod_order() const { return mod_order_; }
    // The index of the opened mod with this id, or of the one whose archive or folder
    // has this file name; false when there is none.
    bool find_mod_by_id(const std::string& mod_id, size_t& index) const;
    bool find_mod_by_file_name(const std::filesystem::path& file_name, size_t& index) const;

private:
    std::mutex mutex_; // held while an opened mod is appended
    std::vector<ModContentType> content_types_;
    std::unordered_map<std::string, size_t> mod_game_ids_;
    std::vector<OpenedMod> opened_mods_;
    std::unordered_map<std::string, size_t> mod_index_by_id_;
    std::unordered_map<std::string, size_t> mod_index_by_file_name_;
    std::vector<size_t> mod_order_;
    std::unordered_set<std::string> opened_ids_;
};

} // namespace vantor::mods
