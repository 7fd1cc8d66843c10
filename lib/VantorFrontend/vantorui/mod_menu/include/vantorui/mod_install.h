#pragma once
// Installing mods into the mods folder: packed mods (".nvm"), texture packs (".kvz") and
// zip archives holding them and their native libraries are checked and staged under their
// final name + ".new"; a commit then moves them into place (keeping a replaced file as
// ".old" until the move succeeded), a discard throws them away. `drop_files` drives the
// whole exchange with the player through the shared prompt.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <vantor/mods/manifest.h>
#include <vantor/mods/mod_files.h>
#include <vantor/version.h>

namespace vantorui {

// One staged mod or texture pack.
struct PendingModInstall {
    std::string mod_id;
    std::string display_name;
    vantor::Version version = vantor::mods::kUnsetVersion;
    std::filesystem::path install_path; // the final path in the mods folder
    // Native libraries from the same archive, staged and committed with this mod.
    std::vector<std::filesystem::path> extra_files;
    // The installed mod of the same id under another file name in the mods folder, which
    // the commit replaces: it is moved aside, the new file moved into place, and only then
    // removed (moved back when the new file could not be put in place). Empty when none.
    std::filesystem::path replaced_file;
    // install_path or an extra file already exists, or an installed mod is replaced.
    bool overwrites_existing = false;
};

// One run of the installer: every problem as a text, in the order found, and the staged
// items, in the order staged. Commit or discard it exactly once.
struct ModInstallResult {
    std::vector<std::string> errors;
    std::vector<PendingModInstall> pending;
};

// P + ".new" and P + ".old".
std::filesystem::path staged_path(const std::filesystem::path& path);
std::filesystem::path backup_path(const std::filesystem::path& path);

// Empties the result, then stages what the paths hold. Never throws for bad input.
void install_mods(const std::vector<std::filesystem::path>& paths, ModInstallResult& result);
// One packed mod or texture pack, already opened. A file whose final path an earlier item
// of the batch staged (letter case aside) is not copied: "Unable to install <file name> to
// mod directory.".
// Mod ids (here and in archives): the mods folder holds one file per id, so a mod whose id
// an opened mod has under another file name replaces that file (`replaced_file`); a mod
// whose id an earlier item of the batch has is refused with
// "<file name> has the same mod id (<id>) as <other file name>.", and one whose id an
// unpacked folder in the mods folder has with
// "<file name> has the same mod id (<id>) as the folder <folder name> in the mods folder.".
void install_mod_file(const std::filesystem::path& path, vantor::mods::ZipModFileHandle& handle,
                      ModInstallResult& result);
// The packed mods, texture packs and native libraries inside another zip archive. Entries
// whose path would lead outside the mods folder are refused and nothing is written for them;
// so are entries whose final path an earlier item of the batch staged (two entries of one
// name, names that meet once libzip has read them as UTF-8, or names that differ only in
// letter case, which a case-blind disk takes for one), reported as
// "Duplicate file (<file name>) in <archive file name>.", so that each staged file belongs
// to one pending record.
void install_mods_from_archive(const std::filesystem::path& path, vantor::mods::ZipModFileHandle& handle,
                               ModInstallResult& result);
// Writes `count` bytes at `offset` of the stream; `count`, or 0 when the stream went bad.
size_t write_extracted_chunk(std::ostream& stream, uint64_t offset, const void* bytes, size_t count);

// Moves P + ".new" to P; on failure appends "Unable to rename <file name>." and leaves the
// previous P (if any) in place. True when P now holds the new file.
bool commit_staged_file(const std::filesystem::path& path, std::vector<std::string>& errors);
// Empties `errors`, then commits every install path and extra file in order; a replaced file
// goes once its record's install path holds the new file, and stays when that failed.
void commit_mod_install(const ModInstallResult& result, std::vector<std::string>& errors);
// Removes every staged file of the result; reports nothing.
void discard_mod_install(const ModInstallResult& result);

// Installs dropped or chosen files, asking before existing mods are overwritten. Does
// nothing once a game has been started. The configuration modal must exist.
void drop_files(const std::vector<std::filesystem::path>& paths);

// Asks the mod menu, when one exists, to rebuild its list (with a rescan of the mods
// folder when `scan`) at its next update.
void refresh_mod_menu(bool scan);

} // namespace vantorui
