// The installer: checks packed mods, texture packs and archives of mods and stages them in
// the mods folder; the commit and discard of what it staged.
#include "vantorui/mod_install.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include <zip.h>

#include <vantor/mods/mod_interface.h>

namespace vantorui {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNativeLibraryExtension = ".dll";
constexpr size_t kEntryNameBuffer = 1024;
constexpr size_t kExtractChunk = 64 * 1024;

std::string file_name_of(const fs::path& path) {
    return path.filename().string();
}

bool is_candidate_extension(const fs::path& extension) {
    return extension == ".nvm" || extension == ".kvz";
}

// Fills the record from the archive's manifest, or, for a ".kvz" without one, from the file
// name when the pack has "kova.json" at its root (any letter case). True when it is a mod.
bool check_mod_archive(vantor::mods::ZipModFileHandle& handle, const fs::path& final_path, PendingModInstall& record) {
    bool exists = false;
    const std::vector<char> manifest_bytes = handle.read_file("mod.json", exists);
    if (exists) {
        vantor::mods::ModManifest manifest;
        std::string error_param;
        if (vantor::mods::parse_manifest(manifest, manifest_bytes, error_param, nullptr) !=
            vantor::mods::ModOpeningError::Good) {
            return false;
        }
        record.mod_id = manifest.mod_id;
        record.display_name = manifest.display_name;
        record.version = manifest.version;
        record.install_path = final_path;
        return true;
    }
    if (final_path.extension() != ".kvz" || zip_name_locate(handle.archive(), "kova.json", ZIP_FL_NOCASE) < 0) {
        return false;
    }
    record.mod_id = final_path.stem().string();
    record.display_name = record.mod_id;
    record.version = vantor::Version{0, 0, 0, ""};
    record.install_path = final_path;
    return true;
}

// "Ignoring <name> for installation. <reason>" when the mod is listed as incompatible.
std::optional<std::string> incompatibility_text(const PendingModInstall& record, const std::string& file_name) {
    if (!vantor::mods::is_mod_incompatible(record.mod_id, record.version)) {
        return std::nullopt;
    }
    return "Ignoring " + file_name + " for installation. " +
           vantor::mods::incompatibility_reason_text(vantor::mods::get_mod_incompatibility_reason(record.mod_id));
}

// Checks the record's mod id against the batch and the installed mods, and notes the
// installed file it replaces. The mods folder keeps one file per id: the scan opens the
// first of two and skips the other, so a second file of an installed id would sit beside
// the old one unused. The error text when the record cannot be installed.
std::optional<std::string> check_mod_id(PendingModInstall& record, const std::string& file_name,
                                        const ModInstallResult& result) {
    for (const PendingModInstall& earlier : result.pending) {
        if (earlier.mod_id == record.mod_id) {
            return file_name + " has the same mod id (" + record.mod_id + ") as " + file_name_of(earlier.install_path) +
                   ".";
        }
    }
    const fs::path installed = vantor::mods::get_mod_path(record.mod_id);
    if (installed.empty() || installed.filename() == record.install_path.filename()) {
        return std::nullopt;
    }
    std::error_code ec;
    // Only what lies in the mods folder itself is replaced (not a built-in mod).
    if (!fs::equivalent(installed.parent_path(), record.install_path.parent_path(), ec) ||
        fs::equivalent(installed, record.install_path, ec)) {
        return std::nullopt;
    }
    const fs::file_status status = fs::symlink_status(installed, ec);
    if (fs::is_directory(status)) {
        // An unpacked mod is someone's work in progress: it is never removed for them.
        return file_name + " has the same mod id (" + record.mod_id + ") as the folder " + file_name_of(installed) +
               " in the mods folder.";
    }
    if (fs::exists(status)) {
        record.replaced_file = installed;
    }
    return std::nullopt;
}

bool any_exists(const PendingModInstall& record) {
    std::error_code ec;
    if (!record.replaced_file.empty() || fs::exists(record.install_path, ec)) {
        return true;
    }
    for (const fs::path& extra : record.extra_files) {
        if (fs::exists(extra, ec)) {
            return true;
        }
    }
    return false;
}

// The entry's final path: the mods folder joined with its name, normalised. Empty when the
// name is absolute or leads outside the folder.
fs::path entry_final_path(const fs::path& mods_folder, const std::string& name) {
    const fs::path relative(name);
    if (relative.empty() || relative.has_root_path()) {
        return {};
    }
    const fs::path folder = mods_folder.lexically_normal();
    const fs::path final_path = (folder / relative).lexically_normal();
    const fs::path inside = final_path.lexically_relative(folder);
    if (inside.empty() || *inside.begin() == ".." || *inside.begin() == ".") {
        return {};
    }
    return final_path;
}

// Upper-cases the letters of a UTF-8 name one code point at a time, the way a file system
// that ignores letter case compares names (NTFS upper-cases each character through its
// table; exFAT, FAT and case-folding ext4 folders do alike). Covers the alphabets mod names
// use: ASCII, Latin-1, Latin Extended-A, basic Greek and Cyrillic; other characters, and
// bytes that are no UTF-8, stay as they are.
std::string fold_letter_case(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        const auto byte = [&](size_t at) { return static_cast<unsigned char>(name[at]); };
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            folded.push_back(lead >= 'a' && lead <= 'z' ? char(lead - 'a' + 'A') : char(lead));
            i++;
            continue;
        }
        // Two-byte sequences hold every letter folded here (U+0080 to U+07FF).
        if ((lead & 0xE0) != 0xC0 || i + 1 >= name.size() || (byte(i + 1) & 0xC0) != 0x80 || lead < 0xC2) {
            folded.push_back(char(lead));
            i++;
            continue;
        }
        uint32_t c = (uint32_t(lead & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
            (c >= 0x430 && c <= 0x44F)) {
            c -= 0x20; // Latin-1, Greek, Cyrillic: lower case 0x20 above upper case
        } else if (c == 0xFF) {
            c = 0x178;
        } else if (c == 0x3C2) {
            c = 0x3A3; // final sigma
        } else if (c >= 0x450 && c <= 0x45F) {
            c -= 0x50;
        } else if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
            c &= ~uint32_t(1); // Latin Extended-A pairs: upper case even, lower case odd
        } else if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && (c & 1) == 0) {
            c -= 1; // the pairs that start on an odd code point
        }
        folded.push_back(char(0xC0 | (c >> 6)));
        folded.push_back(char(0x80 | (c & 0x3F)));
        i += 2;
    }
    return folded;
}

// Final paths as the mods folder may tell them apart. Two items of a batch whose paths
// differ only in letter case would share one staged file on a file system that ignores
// case (Windows; also a FAT, exFAT or NTFS drive, or a case-folding folder, on any system),
// the second overwriting the first: they are kept apart on every system alike. What that
// refuses on a case-sensitive disk is a second file named as an earlier one but for case,
// which could not be installed beside it on the others.
class FinalPaths {
public:
    bool contains(const fs::path& final_path) const { return keys.count(key(final_path)) != 0; }
    void insert(const fs::path& final_path) { keys.insert(key(final_path)); }

private:
    static std::string key(const fs::path& final_path) {
        const std::u8string text = final_path.lexically_normal().generic_u8string();
        return fold_letter_case(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    }
    std::set<std::string> keys;
};

// The final paths that items staged earlier in the batch own: each pending record's file and
// extra files. An item of the batch with one of these paths would share that item's staged
// file, so it is refused and the file is left alone.
FinalPaths staged_final_paths(const ModInstallResult& result) {
    FinalPaths paths;
    for (const PendingModInstall& record : result.pending) {
        paths.insert(record.install_path);
        for (const fs::path& extra : record.extra_files) {
            paths.insert(extra);
        }
    }
    return paths;
}

// Streams entry `index` into a new file at `staged`; false when the file cannot be
// written or the entry cannot be read whole (the staged file then stays for the caller).
enum class ExtractResult { Good, CannotCreate, Failed };
ExtractResult extract_entry(zip_t* archive, zip_uint64_t index, const fs::path& staged) {
    std::ofstream stream(staged, std::ios::binary | std::ios::trunc);
    if (!stream.is_open()) {
        return ExtractResult::CannotCreate;
    }
    bool good = false;
    if (zip_file_t* file = zip_fopen_index(archive, index, 0)) {
        std::vector<char> buffer(kExtractChunk);
        uint64_t offset = 0;
        good = true;
        for (;;) {
            const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
            if (got < 0) {
                good = false;
                break;
            }
            if (got == 0) {
                break;
            }
            const size_t count = static_cast<size_t>(got);
            if (write_extracted_chunk(stream, offset, buffer.data(), count) != count) {
                good = false;
                break;
            }
            offset += count;
        }
        if (zip_fclose(file) != 0) {
            good = false;
        }
    }
    stream.close();
    return good && !stream.fail() ? ExtractResult::Good : ExtractResult::Failed;
}

} // namespace

fs::path staged_path(const fs::path& path) {
    return fs::path(path.native() + ".new");
}

fs::path backup_path(const fs::path& path) {
    return fs::path(path.native() + ".old");
}

size_t write_extracted_chunk(std::ostream& stream, uint64_t offset, const void* bytes, size_t count) {
    stream.seekp(static_cast<std::streamoff>(offset));
    stream.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    return stream.good() ? count : 0;
}

void install_mods(const std::vector<fs::path>& paths, ModInstallResult& result) {
    result.errors.clear();
    result.pending.clear();
    for (const fs::path& path : paths) {
        if (path.extension() == kNativeLibraryExtension) {
            result.errors.push_back("The provided mod(s) must be installed without extracting the ZIP file(s). "
                                    "Please install the mod ZIP file(s) directly.");
            return;
        }
    }
    for (const fs::path& path : paths) {
        vantor::mods::ModOpeningError error = vantor::mods::ModOpeningError::Good;
        vantor::mods::ZipModFileHandle handle(path, error);
        if (error != vantor::mods::ModOpeningError::Good) {
            result.errors.push_back(file_name_of(path) + " is not a valid zip or mod.");
            continue;
        }
        if (is_candidate_extension(path.extension())) {
            install_mod_file(path, handle, result);
        } else {
            install_mods_from_archive(path, handle, result);
        }
    }
}

void install_mod_file(const fs::path& path, vantor::mods::ZipModFileHandle& handle, ModInstallResult& result) {
    const fs::path target = vantor::mods::get_mods_folder_path() / path.filename();
    const fs::path staged = staged_path(target);
    PendingModInstall record;
    const bool valid = check_mod_archive(handle, target, record);
    if (std::optional<std::string> text = incompatibility_text(record, file_name_of(path))) {
        result.errors.push_back(std::move(*text));
        return;
    }
    std::error_code ec;
    const bool taken = staged_final_paths(result).contains(target);
    if (!valid) {
        result.errors.push_back(path.string() + " is not a mod.");
        // A staged file of that name left from an interrupted run goes; one that an earlier
        // item of this batch staged stays with it.
        if (!taken) {
            fs::remove(staged, ec);
        }
        return;
    }
    // The copy never replaces a staged file; a name an earlier item took but for letter
    // case is refused alike, whether or not the disk tells the two apart.
    const std::string copy_failed = "Unable to install " + file_name_of(path) + " to mod directory.";
    if (taken) {
        result.errors.push_back(copy_failed);
        return;
    }
    if (std::optional<std::string> text = check_mod_id(record, file_name_of(path), result)) {
        result.errors.push_back(std::move(*text));
        return;
    }
    if (!fs::copy_file(path, staged, fs::copy_options::none, ec) || ec) {
        result.errors.push_back(copy_failed);
        return;
    }
    record.overwrites_existing = any_exists(record);
    result.pending.push_back(std::move(record));
}

void install_mods_from_archive(const fs::path& path, vantor::mods::ZipModFileHandle& handle,
                               ModInstallResult& result) {
    const fs::path mods_folder = vantor::mods::get_mods_folder_path();
    const std::string archive_name = file_name_of(path);
    const std::string failed_text = "Failed to install " + archive_name + " to mod directory.";
    zip_t* archive = handle.archive();
    std::vector<fs::path> libraries;
    std::optional<size_t> first_packed_mod;
    bool candidate_seen = false;
    FinalPaths taken = staged_final_paths(result);
    std::error_code ec;

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; i++) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        const char* raw_name = zip_get_name(archive, index, 0);
        if (raw_name == nullptr) {
            continue;
        }
        const std::string name(raw_name, std::min(std::strlen(raw_name), kEntryNameBuffer - 1));
        const fs::path extension = fs::path(name).extension();
        const bool candidate = is_candidate_extension(extension);
        if (!candidate && extension != kNativeLibraryExtension) {
            continue;
        }
        candidate_seen = candidate_seen || candidate;
        const fs::path final_path = entry_final_path(mods_folder, name);
        if (final_path.empty()) {
            result.errors.push_back("Invalid mod (" + fs::path(name).filename().string() + ") in " + archive_name +
                                    ".");
            continue;
        }
        if (taken.contains(final_path)) {
            result.errors.push_back("Duplicate file (" + file_name_of(final_path) + ") in " + archive_name + ".");
            continue;
        }
        const fs::path staged = staged_path(final_path);

        if (!candidate) {
            const ExtractResult extracted = extract_entry(archive, index, staged);
            if (extracted != ExtractResult::Good) {
                if (extracted == ExtractResult::Failed) {
                    fs::remove(staged, ec);
                }
                result.errors.push_back(failed_text);
                continue;
            }
            libraries.push_back(final_path);
            taken.insert(final_path);
            continue;
        }

        PendingModInstall record;
        const ExtractResult extracted = extract_entry(archive, index, staged);
        if (extracted == ExtractResult::CannotCreate) {
            result.errors.push_back("Unable to write to mod directory.");
            continue;
        }
        if (extracted == ExtractResult::Failed) {
            fs::remove(staged, ec);
            result.errors.push_back(failed_text);
            continue;
        }
        const std::string invalid_text = "Invalid mod (" + file_name_of(final_path) + ") in " + archive_name + ".";
        bool valid = false;
        {
            vantor::mods::ModOpeningError error = vantor::mods::ModOpeningError::Good;
            vantor::mods::ZipModFileHandle extracted_handle(staged, error);
            if (error != vantor::mods::ModOpeningError::Good) {
                result.errors.push_back(invalid_text);
            } else {
                valid = check_mod_archive(extracted_handle, final_path, record);
                if (std::optional<std::string> text = incompatibility_text(record, file_name_of(final_path))) {
                    result.errors.push_back(std::move(*text));
                    if (valid) {
                        valid = false; // refused, and already reported
                    } else {
                        result.errors.push_back(invalid_text);
                    }
                } else if (!valid) {
                    result.errors.push_back(invalid_text);
                }
            }
        } // the extracted archive is closed before its file is kept or removed
        if (valid) {
            if (std::optional<std::string> text = check_mod_id(record, file_name_of(final_path), result)) {
                result.errors.push_back(std::move(*text));
                valid = false;
            }
        }
        if (!valid) {
            fs::remove(staged, ec);
            continue;
        }
        record.overwrites_existing = any_exists(record);
        if (!first_packed_mod && final_path.extension() == ".nvm") {
            first_packed_mod = result.pending.size();
        }
        result.pending.push_back(std::move(record));
        taken.insert(final_path);
    }

    if (!libraries.empty()) {
        if (!first_packed_mod) {
            for (const fs::path& library : libraries) {
                fs::remove(staged_path(library), ec);
            }
        } else {
            PendingModInstall& owner = result.pending[*first_packed_mod];
            for (const fs::path& library : libraries) {
                owner.extra_files.push_back(library);
                if (fs::exists(library, ec)) {
                    owner.overwrites_existing = true;
                }
            }
        }
    }
    if (!candidate_seen) {
        result.errors.push_back("No mods found in " + archive_name + ".");
    }
}

bool commit_staged_file(const fs::path& path, std::vector<std::string>& errors) {
    const fs::path old_path = backup_path(path);
    const fs::path new_path = staged_path(path);
    const std::string text = "Unable to rename " + file_name_of(path) + ".";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) {
        fs::remove(old_path, ec);
        fs::rename(path, old_path, ec);
        if (ec) {
            fs::remove(new_path, ec);
            errors.push_back(text);
            return false;
        }
    }
    fs::rename(new_path, path, ec);
    if (!ec) {
        fs::remove(old_path, ec);
        return true;
    }
    fs::remove(new_path, ec);
    fs::rename(old_path, path, ec);
    errors.push_back(text);
    return false;
}

namespace {

// The record's own file, in place of the installed file of the same id: that file is moved
// to its backup name first, so that it is back in place whenever the new one is not.
void commit_replacing(const PendingModInstall& record, std::vector<std::string>& errors) {
    const fs::path& replaced = record.replaced_file;
    const fs::path replaced_backup = backup_path(replaced);
    std::error_code ec;
    const bool present = fs::exists(fs::symlink_status(replaced, ec));
    if (present) {
        fs::remove(replaced_backup, ec);
        fs::rename(replaced, replaced_backup, ec);
        if (ec) {
            fs::remove(staged_path(record.install_path), ec);
            errors.push_back("Unable to rename " + file_name_of(replaced) + ".");
            return;
        }
    }
    const bool committed = commit_staged_file(record.install_path, errors);
    if (!present) {
        return;
    }
    if (committed) {
        fs::remove(replaced_backup, ec);
    } else {
        fs::rename(replaced_backup, replaced, ec);
    }
}

} // namespace

void commit_mod_install(const ModInstallResult& result, std::vector<std::string>& errors) {
    errors.clear();
    for (const PendingModInstall& record : result.pending) {
        if (record.replaced_file.empty()) {
            commit_staged_file(record.install_path, errors);
        } else {
            commit_replacing(record, errors);
        }
        for (const fs::path& extra : record.extra_files) {
            commit_staged_file(extra, errors);
        }
    }
}

void discard_mod_install(const ModInstallResult& result) {
    std::error_code ec;
    for (const PendingModInstall& record : result.pending) {
        fs::remove(staged_path(record.install_path), ec);
        for (const fs::path& extra : record.extra_files) {
            fs::remove(staged_path(extra), ec);
        }
    }
}

} // namespace vantorui
