#pragma once
// The manifest "mod.json" of a mod: its identity, versions, dependencies, native
// libraries and configuration schema.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vantor/mods/errors.h>
#include <vantor/mods/mod_files.h>
#include <vantor/version.h>

namespace vantor::config {
class Config;
}

namespace vantor::mods {

inline const Version kUnsetVersion{-1, -1, -1, ""};

struct ModDependency {
    std::string mod_id;
    Version version = kUnsetVersion; // the version asked of the dependency
    bool optional = false;
};

struct NativeLibraryManifest {
    std::string name; // a plain file name inside the mod, without the library extension
    std::vector<std::string> exports;
};

struct ModManifest {
    std::filesystem::path mod_root_path; // empty for a mod opened from memory
    std::vector<std::string> mod_game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    std::vector<ModDependency> dependencies;
    std::unordered_map<std::string, size_t> dependencies_by_id;
    Version minimum_vantor_version = kUnsetVersion;
    Version version = kUnsetVersion;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
    std::vector<NativeLibraryManifest> native_libraries;
    std::unique_ptr<ModFileHandle> file_handle;
};

// Mod ids name files and folders (the stored configuration, the save folder), so an id must
// be usable as one name inside a folder: not empty, not "." or "..", and without path
// separators, ':' or control characters (NUL included). Anything else is allowed ("my-mod",
// "hd pack 2").
bool is_valid_mod_id(std::string_view id);

// "<id>" or "<id>:<version>"; the id is an ASCII letter or "_" followed by ASCII letters,
// digits and "_", or "." (the mod itself) or "*" (the base game). Writes `out` only when the
// string is valid.
bool parse_mod_dependency(const std::string& text, ModDependency& out);

// Parses "mod.json". With a configuration the schema's options are added to it and their
// dependencies recorded; without one (the installer's check) the options are only
// checked. On failure `error_param` names the key or text at fault.
ModOpeningError parse_manifest(ModManifest& manifest, const std::vector<char>& bytes, std::string& error_param,
                               config::Config* config);

} // namespace vantor::mods
