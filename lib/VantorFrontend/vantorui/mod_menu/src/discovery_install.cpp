// What the "Find Mods" panel decides without the UI: the filter and order of the list, the
// status of a mod, the name of a download, and the download and installation of a mod with
// its dependencies.
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include <vantor/mods/mod_interface.h>
#include <vantor/runtime/game_entry.h>

#include "vantorui/discovery_text.h"
#include "vantorui/http.h"
#include "vantorui/mod_discovery.h"
#include "vantorui/mod_install.h"

namespace vantorui {

namespace fs = std::filesystem;

namespace {

// Folds only the ASCII letters A to Z, so any other byte, including the bytes of UTF-8 sequences,
// passes through unchanged. The filter and the sort below both compare through this.
std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return text;
}

// Byte-wise as unsigned bytes, a proper prefix first.
int compare_bytes(const std::string& a, const std::string& b) {
    // memcmp compares bytes as unsigned char, so a byte of 128 or above sorts after every ASCII
    // byte. When the common bytes are equal, the shorter string comes first, so "mod" sorts before
    // "mods".
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) {
        return c < 0 ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string installed_version_text(const vantor::mods::ModDetails& details) {
    return details.version.to_string();
}

// Installed, and at or above the required version (when one is required).
bool installed_satisfies(const std::string& id, const std::string& required) {
    // An id with no installed details fails whatever the requirement. An installed mod whose
    // version text is empty fails any non-empty requirement.
    const std::optional<vantor::mods::ModDetails> details = vantor::mods::get_details_for_mod(id);
    if (!details) {
        return false;
    }
    if (required.empty()) {
        return true;
    }
    const std::string version = installed_version_text(*details);
    // A compare_versions result of zero or above counts as satisfying the requirement.
    return !version.empty() && compare_versions(version, required) >= 0;
}

// Linear search that returns the first mod with this id, or nullptr. The pointer is into mods and
// only stays valid while that vector is unchanged.
const DiscoveryMod* find_discovery_mod(const std::vector<DiscoveryMod>& mods, const std::string& id) {
    for (const DiscoveryMod& mod : mods) {
        if (mod.id == id) {
            return &mod;
        }
    }
    return nullptr;
}

// A folder only this process can use, removed with everything in it when the scope ends.
class PrivateFolder {
public:
    // mkdtemp rewrites the trailing X's of the buffer in place and creates the directory. This
    // needs a writable buffer, which std::string::data gives. On failure, errno is reported
    // through std::system_error.
    PrivateFolder() {
        std::string pattern = (fs::temp_directory_path() / "tamsel-download-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "Cannot make a download folder");
        }
        path_ = pattern;
    }
    ~PrivateFolder() {
        // Removal errors go into the error code and are dropped, so the destructor does not throw,
        // even while unwinding an install error.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Copying is disabled so that only one object removes the folder.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

// Only the first registered game is consulted. With no game registered, the result is empty, and
// the panel's loader reports that as a missing discovery URL.
std::string get_game_discovery_address() {
    const std::vector<const vantor::GameEntry*> games = vantor::registered_games();
    return games.empty() ? std::string() : games.front()->mod_discovery_url;
}

// 64-bit FNV-1a: each byte is xored in before the multiply, and unsigned arithmetic wraps modulo
// 2^64. With no seed, the same text always gives the same number, which lets thumbnail source
// names repeat across rebuilds.
uint64_t fnv1a_64(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Suppose split_dependency_spec gives ("a","1.0") and ("b",""). The result is then "Requires: a
// v1.0, b". No dependencies gives an empty string.
std::string requirements_text(const std::vector<std::string>& dependencies) {
    if (dependencies.empty()) {
        return {};
    }
    std::string text = "Requires: ";
    for (size_t i = 0; i < dependencies.size(); i++) {
        const auto [id, version] = split_dependency_spec(dependencies[i]);
        if (i != 0) {
            text += ", ";
        }
        text += id;
        if (!version.empty()) {
            text += " v" + version;
        }
    }
    return text;
}

// A mod with no game_id is kept for every game; otherwise it must match mod_game_id exactly. The
// query matches as a case-insensitive substring of the name, and an empty query keeps all mods.
std::vector<DiscoveryMod> filter_discovery_mods(const std::vector<DiscoveryMod>& mods, const std::string& mod_game_id,
                                                const std::string& query, bool ascending) {
    const std::string lowered_query = lower_ascii(query);
    std::vector<DiscoveryMod> kept;
    for (const DiscoveryMod& mod : mods) {
        if (!mod.game_id.empty() && mod.game_id != mod_game_id) {
            continue;
        }
        if (!lowered_query.empty() && lower_ascii(mod.name).find(lowered_query) == std::string::npos) {
            continue;
        }
        kept.push_back(mod);
    }
    // Ties on the lower-cased name are broken by the raw bytes, so ascending puts "ABC" before
    // "abc". Exact duplicates keep document order through stable_sort in both directions, because
    // descending only flips the comparison.
    std::stable_sort(kept.begin(), kept.end(), [ascending](const DiscoveryMod& a, const DiscoveryMod& b) {
        int c = compare_bytes(lower_ascii(a.name), lower_ascii(b.name));
        if (c == 0) {
            c = compare_bytes(a.name, b.name);
        }
        return ascending ? c < 0 : c > 0;
    });
    return kept;
}

DiscoveryModStatus discovery_mod_status(const DiscoveryMod& mod, const std::vector<DiscoveryMod>& discovery_mods) {
    // For an installed mod, only the version comparison decides the status. Dependencies are
    // looked at only for mods that are not installed.
    if (const std::optional<vantor::mods::ModDetails> details = vantor::mods::get_details_for_mod(mod.id)) {
        const std::string installed = installed_version_text(*details);
        // Without a version on either side, the installed copy counts as current.
        if (installed.empty() || mod.version.empty()) {
            return DiscoveryModStatus::Installed;
        }
        // The offered version is compared against the installed one: newer gives UpdateAvailable,
        // older gives DowngradeAvailable, and equal gives Installed.
        const int c = compare_versions(mod.version, installed);
        return c > 0 ? DiscoveryModStatus::UpdateAvailable
                     : (c < 0 ? DiscoveryModStatus::DowngradeAvailable : DiscoveryModStatus::Installed);
    }
    // Only direct dependencies are checked here. A dependency blocks the download only when it is
    // not installed at the required version and is not offered at or above it (or without a
    // version). For example, a need for 2.0 that is offered only at 1.5 gives MissingDependencies.
    for (const std::string& spec : mod.dependencies) {
        const auto [id, required] = split_dependency_spec(spec);
        if (id.empty() || installed_satisfies(id, required)) {
            continue;
        }
        const DiscoveryMod* offered = find_discovery_mod(discovery_mods, id);
        const bool available = offered != nullptr && (required.empty() || offered->version.empty() ||
                                                      compare_versions(offered->version, required) >= 0);
        if (!available) {
            return DiscoveryModStatus::MissingDependencies;
        }
    }
    return DiscoveryModStatus::Download;
}

std::string download_file_name(const std::string& file_url) {
    std::string path = file_url.substr(0, file_url.find_first_of("?#"));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return "download.zip";
    }
    std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return "download.zip";
    }
    return name;
}

DiscoveryInstaller::DiscoveryInstaller(std::vector<DiscoveryMod> mods, std::function<void(const std::string&)> status,
                                       std::function<void(const DiscoveryMod&, bool)> installed)
    : discovery_mods(std::move(mods)), on_status(std::move(status)), on_installed(std::move(installed)) {}

// Depth-first: each missing dependency's own dependencies are installed before it. visited holds
// ids already satisfied or already handled, which stops cycles and repeats. Ids that are not
// found, or whose offer is too old, are not added, so a later mod that lists them warns again.
void DiscoveryInstaller::resolve_dependencies(const DiscoveryMod& mod, std::unordered_set<std::string>& visited,
                                              std::vector<std::string>& warnings, std::vector<std::string>& errors,
                                              std::vector<std::string>& installed) {
    for (const std::string& spec : mod.dependencies) {
        const auto [id, required] = split_dependency_spec(spec);
        if (id.empty() || visited.count(id) != 0) {
            continue;
        }
        if (installed_satisfies(id, required)) {
            visited.insert(id);
            continue;
        }
        const DiscoveryMod* found = find_discovery_mod(discovery_mods, id);
        if (found == nullptr) {
            warnings.push_back("Dependency '" + id + "' required by '" + mod.name +
                               "' was not found in the discovery and must be installed manually.");
            continue;
        }
        const DiscoveryMod dep = *found;
        if (!required.empty() && !dep.version.empty()) {
            const int c = compare_versions(dep.version, required);
            if (c < 0) {
                warnings.push_back("Dependency '" + dep.name + "' requires v" + required +
                                   " but the discovery only has v" + dep.version +
                                   ". Skipping auto-install; please install it manually.");
                continue;
            }
            if (c > 0) {
                warnings.push_back("Dependency '" + dep.name + "' requires v" + required +
                                   " but the discovery has a newer version v" + dep.version +
                                   ". Installing the newer version.");
            }
        }
        // The id is marked before recursing, so a cycle that leads back to it is skipped.
        visited.insert(id);
        resolve_dependencies(dep, visited, warnings, errors, installed);
        // This is announced only after the dependency's own dependencies have been handled.
        // Dependencies install without the download and install announcements.
        on_status("Installing dependency: " + dep.name + "...");
        std::vector<std::string> dep_errors;
        // A failure is collected rather than thrown, so the remaining dependencies are still
        // tried. Passing false to on_installed marks the mod as a dependency, so the panel updates
        // only that card.
        if (install_single_mod_file(dep, dep_errors)) {
            installed.push_back(dep.name);
            on_installed(dep, false);
        } else {
            for (const std::string& e : dep_errors) {
                errors.push_back("Dependency '" + dep.name + "': " + e);
            }
        }
    }
}

// Returns true only when download, install and commit all report no errors; every failure is
// appended to errors and gives false. The private folder and the file in it are removed when the
// try block ends, after commit_mod_install has run.
bool DiscoveryInstaller::install_single_mod_file(const DiscoveryMod& mod, std::vector<std::string>& errors,
                                                 bool announce) {
    if (mod.file_url.empty()) {
        errors.push_back("No download URL available for " + mod.name);
        return false;
    }
    ModInstallResult result;
    try {
        PrivateFolder folder;
        const fs::path file = folder.path() / download_file_name(mod.file_url);
        if (announce) {
            on_status("Downloading " + mod.name + "...");
        }
        download_url_to_file(mod.file_url, file, download_timeout);
        if (announce) {
            on_status("Installing " + mod.name + "...");
        }
        install_mods({file}, result);
        if (std::any_of(result.pending.begin(), result.pending.end(),
                        [](const PendingModInstall& p) { return p.overwrites_existing; })) {
            vantor::mods::close_all_mods();
        }
        std::vector<std::string> commit_errors;
        commit_mod_install(result, commit_errors);
        // Commit errors are merged with the install errors, so the single check below decides the
        // result.
        result.errors.insert(result.errors.end(), commit_errors.begin(), commit_errors.end());
    } catch (const std::exception& e) {
        errors.push_back("Download/install error for " + mod.name + ": " + e.what());
        return false;
    }
    if (result.errors.empty()) {
        return true;
    }
    errors.insert(errors.end(), result.errors.begin(), result.errors.end());
    return false;
}

// Dependencies are resolved and installed first. Any dependency error stops the process before the
// chosen mod is downloaded, while warnings are reported and installation continues. The menu
// refresh, the rescan and the on_installed call with true happen only after the chosen mod
// installs cleanly.
void DiscoveryInstaller::download_and_install(const DiscoveryMod& mod) {
    if (mod.file_url.empty()) {
        on_status("No download URL available for " + mod.name);
        return;
    }
    on_status("Downloading " + mod.name + "...");
    try {
        on_status("Resolving dependencies for " + mod.name + "...");
        // Seeding visited with the mod's own id stops a dependency cycle from installing the
        // chosen mod as its own dependency.
        std::unordered_set<std::string> visited{mod.id};
        std::vector<std::string> warnings;
        std::vector<std::string> errors;
        std::vector<std::string> installed;
        resolve_dependencies(mod, visited, warnings, errors, installed);
        if (!errors.empty()) {
            std::string text = "Dependency installation failed:\n";
            for (const std::string& e : errors) {
                text += "  " + e + "\n";
            }
            on_status(text);
            return;
        }
        if (!warnings.empty()) {
            std::string text = "Warning(s):\n";
            for (const std::string& w : warnings) {
                text += "  " + w + "\n";
            }
            on_status(text);
        }
        // The file's own download and installation announce themselves as they begin.
        std::vector<std::string> own_errors;
        if (!install_single_mod_file(mod, own_errors, true)) {
            std::string text = "Installation failed: ";
            for (const std::string& e : own_errors) {
                text += e + " ";
            }
            on_status(text);
            return;
        }
        refresh_mod_menu(true);
        vantor::mods::scan_mods();
        on_installed(mod, true);
        std::string text = "Successfully installed " + mod.name + "!";
        if (!installed.empty()) {
            text += " Also installed dependencies: ";
            for (size_t i = 0; i < installed.size(); i++) {
                text += (i == 0 ? "" : ", ") + installed[i];
            }
            text += ".";
        }
        if (!warnings.empty()) {
            text += " (with warnings \u2014 check dependency versions)";
        }
        on_status(text);
    } catch (const std::exception& e) {
        on_status(std::string("Download failed: ") + e.what());
    }
}

} // namespace vantorui
