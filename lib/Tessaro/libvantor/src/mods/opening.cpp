/*
 * Opens a mod from a path or a byte buffer and records it with the manager. open_mod_from_path
 * picks a zip handle for a regular file or a loose handle for a directory, and
 * open_mod_from_memory wraps bytes in a zip handle. Both go through open_mod_with_handle, which
 * reads or builds the manifest, rejects duplicate ids and unregistered games, finds content types
 * by their content files, loads stored config and a thumbnail, and then calls add_opened_mod. That
 * last step indexes the mod by id and file name and appends it to the load order under the mutex.
 * Content types and games must be registered first, because opening matches against them.
 */
#include <vantor/mods/mod_manager.h>

#include <system_error>

#include <nlohmann/json.hpp>

namespace vantor::mods {

// runtime_toggleable is cleared by the first declared content type whose registered entry forbids
// runtime toggling; otherwise it keeps its declared default. Ids beyond the registered range are
// skipped rather than indexed.
OpenedMod::OpenedMod(const ModManager& manager, ModManifest&& manifest_in, config::Config&& config_in,
                     std::vector<size_t>&& supported_game_indices_in, std::vector<ModContentTypeId>&& content_types_in,
                     std::vector<char>&& thumbnail_in)
    : manifest(std::move(manifest_in)), config(std::move(config_in)), content_types(std::move(content_types_in)),
      thumbnail(std::move(thumbnail_in)), supported_game_indices(std::move(supported_game_indices_in)) {
    for (ModContentTypeId id : content_types) {
        if (id < manager.content_types().size() && !manager.content_types()[id].allow_runtime_toggle) {
            runtime_toggleable = false;
            break;
        }
    }
}

// Returns false at once for an invalid id or when no config path can be formed. Otherwise
// config.load decides, and the validator accepts only a JSON object whose "mod_id" is a string
// equal to this mod's id and whose "storage" is an object, so a file written for another mod is
// refused.
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config) {
    std::filesystem::path path;
    if (!is_valid_mod_id(mod_id) || !mod_config_file_path(mod_id, path)) {
        return false;
    }
    return config.load([mod_id](nlohmann::json& document) {
        if (!document.is_object()) {
            return false;
        }
        auto id = document.find("mod_id");
        if (id == document.end() || !id->is_string() || id->get_ref<const std::string&>() != mod_id) {
            return false;
        }
        auto storage = document.find("storage");
        return storage != document.end() && storage->is_object();
    });
}

// Ids are positions in registration order: the first type registered gets 0, the next 1.
ModContentTypeId ModManager::register_content_type(const ModContentType& type) {
    content_types_.push_back(type);
    return content_types_.size() - 1;
}

// Games get dense indices 0..n-1 in registration order. emplace does not overwrite, so registering
// an id again keeps its first index and leaves the count unchanged.
void ModManager::register_game(const std::string& mod_game_id) {
    mod_game_ids_.emplace(mod_game_id, mod_game_ids_.size());
}

ModOpeningError ModManager::open_mod_from_path(const std::filesystem::path& path, std::string& error_param,
                                               const std::vector<ModContentTypeId>& content_types,
                                               bool requires_manifest) {
    ModManifest manifest;
    manifest.mod_root_path = path;
    error_param.clear();

    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Checked before the error code, so that a missing path reports DoesNotExist rather than
    // FileError.
    if (status.type() == std::filesystem::file_type::not_found) {
        return ModOpeningError::DoesNotExist;
    }
    if (ec) {
        return ModOpeningError::FileError;
    }
    ModOpeningError error = ModOpeningError::Good;
    // Each handle's constructor reports through error: Good, FileError, InvalidZip or
    // NotAFileOrFolder.
    if (std::filesystem::is_regular_file(status)) {
        manifest.file_handle = std::make_unique<ZipModFileHandle>(path, error);
    } else if (std::filesystem::is_directory(status)) {
        manifest.file_handle = std::make_unique<LooseModFileHandle>(path, error);
    } else {
        return ModOpeningError::NotAFileOrFolder;
    }
    if (error != ModOpeningError::Good) {
        return error;
    }
    return open_mod_with_handle(std::move(manifest), error_param, content_types, requires_manifest);
}

// No root path is set here, so the file name used to index the mod stays empty.
ModOpeningError ModManager::open_mod_from_memory(std::span<const uint8_t> bytes, std::string& error_param,
                                                 const std::vector<ModContentTypeId>& content_types,
                                                 bool requires_manifest) {
    ModManifest manifest;
    error_param.clear();
    auto handle = std::make_unique<ZipModFileHandle>();
    if (!handle->open_memory(bytes.data(), bytes.size())) {
        return ModOpeningError::InvalidZip;
    }
    manifest.file_handle = std::move(handle);
    return open_mod_with_handle(std::move(manifest), error_param, content_types, requires_manifest);
}

ModOpeningError ModManager::open_mod_with_handle(ModManifest&& manifest, std::string& error_param,
                                                 const std::vector<ModContentTypeId>& content_types,
                                                 bool requires_manifest) {
    config::Config config;

    bool exists = false;
    // read_file sets exists only when the whole entry was read, so a manifest that is present but
    // unreadable is treated as absent.
    const std::vector<char> manifest_bytes = manifest.file_handle->read_file("mod.json", exists);
    if (exists) {
        const ModOpeningError code = parse_manifest(manifest, manifest_bytes, error_param, &config);
        if (code != ModOpeningError::Good) {
            return code;
        }
    } else if (requires_manifest) {
        return ModOpeningError::NoManifest;
    } else {
        // A container that needs no manifest: the mod is named after its file.
        manifest.mod_game_ids.resize(mod_game_ids_.size());
        // Relies on the dense indices from register_game: a manifest-less mod claims every
        // registered game, in index order.
        for (const auto& [game_id, index] : mod_game_ids_) {
            manifest.mod_game_ids[index] = game_id;
        }
        manifest.mod_id = manifest.mod_root_path.stem().string();
        // The id names the mod's files; the few file names that cannot ("..kvz", names with
        // control characters or ':') are refused as unreadable, there being no manifest to blame.
        if (!is_valid_mod_id(manifest.mod_id)) {
            error_param = manifest.mod_id;
            return ModOpeningError::FileError;
        }
        manifest.display_name = manifest.mod_id;
        manifest.description.clear();
        manifest.short_description.clear();
        manifest.authors = {"Unknown"};
        manifest.version = Version{0, 0, 0, ""};
        manifest.minimum_vantor_version = Version{0, 0, 0, ""};
        manifest.enabled_by_default = true;
    }

    // The check runs after the id is known from either branch, so it applies to manifest and
    // manifest-less mods alike.
    if (opened_ids_.contains(manifest.mod_id)) {
        error_param = manifest.mod_id;
        return ModOpeningError::DuplicateMod;
    }

    // Maps each of the mod's game ids to its registered index, in manifest order. The first
    // unknown id is named in error_param.
    std::vector<size_t> game_indices;
    for (const std::string& game_id : manifest.mod_game_ids) {
        auto it = mod_game_ids_.find(game_id);
        if (it == mod_game_ids_.end()) {
            error_param = game_id;
            return ModOpeningError::WrongGame;
        }
        game_indices.push_back(it->second);
    }

    std::vector<ModContentTypeId> found_types;
    // An empty filter means every registered type is tried. Otherwise only listed ids within range
    // are tried. A type counts as present when its content file exists in the mod.
    if (content_types.empty()) {
        for (ModContentTypeId id = 0; id < content_types_.size(); id++) {
            if (manifest.file_handle->file_exists(content_types_[id].content_filename)) {
                found_types.push_back(id);
            }
        }
    } else {
        for (ModContentTypeId id : content_types) {
            if (id < content_types_.size() && manifest.file_handle->file_exists(content_types_[id].content_filename)) {
                found_types.push_back(id);
            }
        }
    }

    config.set_id(manifest.mod_id);
    config.set_mod_version(manifest.version.to_string());
    // The result is ignored: a mod with no valid stored config still opens, with the id and
    // version just set.
    parse_mod_config_storage(manifest.mod_id, config);

    // The DDS thumbnail wins when both exist. With neither, the thumbnail is an empty vector.
    std::vector<char> thumbnail = manifest.file_handle->read_file("thumb.dds", exists);
    if (!exists) {
        thumbnail = manifest.file_handle->read_file("thumb.png", exists);
    }

    // The id is taken only by a mod that opened: a copy that fails leaves it to the next.
    opened_ids_.insert(manifest.mod_id);
    add_opened_mod(std::move(manifest), std::move(config), std::move(game_indices), std::move(found_types),
                   std::move(thumbnail));
    return ModOpeningError::Good;
}

void ModManager::add_opened_mod(ModManifest&& manifest, config::Config&& config, std::vector<size_t>&& game_indices,
                                std::vector<ModContentTypeId>&& content_types, std::vector<char>&& thumbnail) {
    std::lock_guard lock(mutex_);
    const size_t index = opened_mods_.size();
    // Copied before the manifest is moved into the new entry, which would leave these fields
    // unusable.
    const std::string mod_id = manifest.mod_id;
    const std::string file_name = manifest.mod_root_path.filename().string();
    opened_mods_.emplace_back(*this, std::move(manifest), std::move(config), std::move(game_indices),
                              std::move(content_types), std::move(thumbnail));
    mod_index_by_id_.emplace(mod_id, index);
    mod_index_by_file_name_.emplace(file_name, index);
    // mod_order_ and order_positions_ grow together, so order_positions_[index] holds the new
    // mod's place in the order, initially the last.
    mod_order_.push_back(index);
    order_positions_.push_back(mod_order_.size() - 1);
}

// On a miss, index is left untouched.
bool ModManager::find_mod_by_id(const std::string& mod_id, size_t& index) const {
    auto it = mod_index_by_id_.find(mod_id);
    if (it == mod_index_by_id_.end()) {
        return false;
    }
    index = it->second;
    return true;
}

bool ModManager::find_mod_by_file_name(const std::filesystem::path& file_name, size_t& index) const {
    auto it = mod_index_by_file_name_.find(file_name.string());
    if (it == mod_index_by_file_name_.end()) {
        return false;
    }
    index = it->second;
    return true;
}

} // namespace vantor::mods
