// The scan of the mods folder and the mod list file "mods.json".
#include <vantor/mods/mod_manager.h>

#include <vantor/json_files.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

namespace vantor::mods {

namespace fs = std::filesystem;
using nlohmann::json;

// Returns false only when the file and its backups cannot be read. A document that is not an
// object counts as read but adds nothing. The outputs are changed per key: ids are inserted into
// enabled without clearing it, order is cleared only when mod_order is an array, and
// latest_game_mode is left as it was when its key is absent.
bool read_mod_list_file(const fs::path& path, std::string& latest_game_mode, std::unordered_set<std::string>& enabled,
                        std::vector<std::string>& order) {
    json document;
    if (!read_json_with_backups(path, document)) {
        return false;
    }
    if (!document.is_object()) {
        return true;
    }
    // One non-string item voids the whole array: enabled_mods then adds nothing, while mod_order
    // leaves order empty, so ["a", 3] gives no order at all.
    auto all_strings = [](const json& value) {
        return std::all_of(value.begin(), value.end(), [](const json& item) { return item.is_string(); });
    };
    auto enabled_it = document.find("enabled_mods");
    if (enabled_it != document.end() && enabled_it->is_array() && all_strings(*enabled_it)) {
        for (const json& id : *enabled_it) {
            enabled.insert(id.get<std::string>());
        }
    }
    auto order_it = document.find("mod_order");
    if (order_it != document.end() && order_it->is_array()) {
        order.clear();
        if (all_strings(*order_it)) {
            for (const json& id : *order_it) {
                order.push_back(id.get<std::string>());
            }
        }
    }
    auto mode_it = document.find("latest_game_mode");
    if (mode_it != document.end()) {
        // A present but non-string value clears the mode instead of keeping the old one.
        latest_game_mode = mode_it->is_string() ? mode_it->get<std::string>() : std::string();
    }
    return true;
}

bool write_mod_list_file(const fs::path& path, const std::string& latest_game_mode,
                         const std::unordered_set<std::string>& enabled, const std::vector<std::string>& order) {
    json document = json::object();
    document["enabled_mods"] = json::array();
    // The enabled ids come out in the set's iteration order, which carries no meaning; only
    // mod_order keeps an order.
    for (const std::string& id : enabled) {
        document["enabled_mods"].push_back(id);
    }
    document["mod_order"] = order;
    document["latest_game_mode"] = latest_game_mode;
    return save_json_with_backups(path, document);
}

void ModManager::set_mod_list_path(const fs::path& path) {
    std::lock_guard lock(mutex_);
    mod_list_path_ = path;
}

// Setting mods_closed_ makes flush_mod_list defer its write, so the emptied state below is never
// saved as the mod list.
void ModManager::close_all_mods() {
    std::lock_guard lock(mutex_);
    mods_closed_ = true;
    mod_index_by_id_.clear();
    mod_index_by_file_name_.clear();
    opened_mods_.clear();
    mod_order_.clear();
    order_positions_.clear();
    opened_ids_.clear();
    enabled_mods_.clear();
    auto_enabled_mods_.clear();
}

std::vector<ModOpenError> ModManager::scan(const fs::path& folder) {
    // The saver takes this lock before it copies the list, so it never writes the empty or
    // half-applied state between closing the mods and applying the list file.
    std::lock_guard scan_lock(scan_mutex_);
    std::vector<ModOpenError> errors = scan_mod_folder(folder);
    for (const ModOpenError& error : errors) {
        std::printf("Error opening mod %s: %s (%s)\n", error.path.string().c_str(),
                    opening_error_text(error.error).c_str(), error.parameter.c_str());
    }
    // The test hook runs while the mods are opened but the list is not yet applied and scan_mutex_
    // is still held.
    if (scan_pause_for_tests_) {
        scan_pause_for_tests_();
    }
    apply_mod_list_file();
    bool deferred = false;
    {
        std::lock_guard lock(mutex_);
        mods_closed_ = false;
        // A list save asked for while the mods were closed was only marked as deferred; it is
        // queued now that the list has been applied.
        deferred = std::exchange(list_save_deferred_, false);
    }
    if (deferred) {
        queue_save(ModConfigQueueSave{});
    }
    return errors;
}

std::vector<ModOpenError> ModManager::scan_mod_folder(const fs::path& folder) {
    close_all_mods();

    struct Candidate {
        fs::path path;
        bool is_directory = false;
        const ModContainerType* container = nullptr;
    };
    std::vector<Candidate> entries;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
        const fs::file_status status = entry.status();
        // status() follows symbolic links, so a link to a folder or to a container file is treated
        // as its target.
        Candidate candidate{entry.path()};
        if (fs::is_regular_file(status)) {
            auto container = container_types_.find(entry.path().extension().string());
            if (container != container_types_.end()) {
                candidate.container = &container->second;
            }
        } else if (fs::is_directory(status)) {
            candidate.is_directory = true;
        }
        entries.push_back(std::move(candidate));
    }
    // Opened in file-name order, so that which of two mods with one id is kept does not
    // depend on the order in which the file system lists them.
    std::sort(entries.begin(), entries.end(),
              [](const Candidate& a, const Candidate& b) { return a.path.filename() < b.path.filename(); });

    std::vector<ModOpenError> errors;
    // Reused across opens; on DuplicateMod it holds the id of the mod that is already open.
    std::string parameter;
    for (const Candidate& candidate : entries) {
        if (!candidate.is_directory && candidate.container == nullptr) {
            std::printf("Skipping non-mod %s%s\n", candidate.path.stem().string().c_str(),
                        candidate.path.extension().string().c_str());
            continue;
        }
        std::printf("Opening mod %s\n", candidate.path.stem().string().c_str());
        const ModOpeningError error =
            candidate.is_directory
                ? open_mod_from_path(candidate.path, parameter, {}, true)
                : open_mod_from_path(candidate.path, parameter, candidate.container->supported_content_types,
                                     candidate.container->requires_manifest);
        if (error == ModOpeningError::Good) {
            continue;
        }
        size_t kept = 0;
        // The kept mod is the one whose file name sorts first, since entries were sorted before
        // opening.
        if (error == ModOpeningError::DuplicateMod && find_mod_by_id(parameter, kept)) {
            std::printf("Mod %s is present more than once: keeping %s, skipping %s\n", parameter.c_str(),
                        opened_mods_[kept].manifest.mod_root_path.filename().string().c_str(),
                        candidate.path.filename().string().c_str());
        }
        errors.push_back({candidate.path, error, parameter});
    }

    // A built-in mod opens only when no mod from the folder has its id, so a folder mod replaces
    // it; its errors carry the id in place of a path.
    for (const auto& [mod_id, bytes] : built_in_mods_) {
        size_t existing = 0;
        if (find_mod_by_id(mod_id, existing)) {
            continue;
        }
        const ModOpeningError error = open_mod_from_memory(bytes, parameter, {}, true);
        if (error != ModOpeningError::Good) {
            errors.push_back({mod_id, error, parameter});
        }
    }
    return errors;
}

// The path and mode are copied under mutex_ and the file is read without it. If the file has no
// latest_game_mode, the previous mode is kept.
void ModManager::apply_mod_list_file() {
    fs::path path;
    std::string game_mode;
    {
        std::lock_guard lock(mutex_);
        path = mod_list_path_;
        game_mode = latest_game_mode_;
    }
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    if (!path.empty()) {
        read_mod_list_file(path, game_mode, enabled, order);
    }

    // Mods missing from mod_order get keys below count and so come first, in opening order; listed
    // mods get count plus their list position. With a, b, c opened and the order ["c", "a"], the
    // keys are a 4, b 1, c 3, giving b, c, a. An id listed twice takes its later position.
    const size_t count = opened_mods_.size();
    std::vector<size_t> key(count);
    std::vector<bool> listed(count, false);
    for (size_t m = 0; m < count; m++) {
        key[m] = m;
    }
    for (size_t p = 0; p < order.size(); p++) {
        size_t m = 0;
        if (find_mod_by_id(order[p], m)) {
            key[m] = count + p;
            listed[m] = true;
        }
    }
    {
        std::lock_guard lock(mutex_);
        latest_game_mode_ = game_mode;
        mod_order_.resize(count);
        for (size_t m = 0; m < count; m++) {
            mod_order_[m] = m;
        }
        std::stable_sort(mod_order_.begin(), mod_order_.end(), [&key](size_t a, size_t b) { return key[a] < key[b]; });
        rebuild_order_positions();
    }
    // A mod named in mod_order but not in enabled_mods stays off even when enabled by default;
    // when no list was read, every mod enabled by default is turned on.
    for (size_t m = 0; m < count; m++) {
        const ModManifest& manifest = opened_mods_[m].manifest;
        if (enabled.contains(manifest.mod_id) || (!listed[m] && manifest.enabled_by_default)) {
            enable_mod(manifest.mod_id, true, false);
        }
    }
}

} // namespace vantor::mods
