/*
 * Keeps the player's cartridge image on disk and in memory. store_chosen_image reads a chosen
 * file, brings it into big-endian order, checks its hash against the game entry and writes it
 * through a temporary file. verify_stored_images checks each registered game's stored copy once,
 * recording passing game ids in a mutex-guarded set that has_valid_stored_image reads.
 * load_stored_image hashes the copy again before handing its bytes to the ROM image. A stored copy
 * whose hash fails is deleted, but while the entry's hash is 0 every check stops first and leaves
 * the file.
 */
#include <vantor/runtime/rom_storage.h>

#include <vantor/config_path.h>
#include <vantor/pi.h>

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

namespace vantor {

namespace {

// Guards g_valid_images, which start-up fills and any thread may query afterwards.
std::mutex g_valid_mutex;
std::set<std::string> g_valid_images;

bool passes_hash(const GameEntry& entry, const std::vector<uint8_t>& bytes) {
    // An empty read never passes: that covers a missing, empty, unreadable or oversized file,
    // whatever the hash of no bytes would be.
    return !bytes.empty() && image_hash(bytes) == entry.rom_hash;
}

bool knows_release(const GameEntry& entry) {
    if (entry.rom_hash != 0) {
        return true;
    }
    std::fprintf(stderr,
                 "This build does not know the ROM hash of the supported release of %s, so no ROM can be checked; "
                 "a stored ROM is kept but not used.\n",
                 entry.display_name.c_str());
    return false;
}

// Deletes a stored image that failed its check. A missing file is no error; any other
// failure throws the filesystem error of "remove".
void delete_stored(const std::filesystem::path& path) {
    std::filesystem::remove(path);
}

} // namespace

const char* image_check_message(ImageCheckResult result) {
    switch (result) {
    case ImageCheckResult::Success: return "";
    case ImageCheckResult::FailedToOpen: return "Failed to open ROM file.";
    case ImageCheckResult::NotAnImage: return "This is not a valid ROM file.";
    case ImageCheckResult::IncorrectImage: return "This ROM is not the correct game.";
    case ImageCheckResult::NotYetSupported: return "This game isn't supported yet.";
    case ImageCheckResult::IncorrectVersion:
        return "This ROM is the correct game, but the wrong version.\nThis project requires the NTSC-U N64 version "
               "of the game.";
    case ImageCheckResult::UnknownGameId: return "An unknown error has occurred.";
    case ImageCheckResult::FailedToStore: return "The ROM could not be saved in the data folder.";
    case ImageCheckResult::UnknownRelease:
        return "This build does not know the supported release of the game, so it cannot check any ROM.\nIt was "
               "built without the release's ROM hash.";
    }
    // Reached only for a value outside the enumerators, such as one cast from a plain integer.
    return "An unknown error has occurred.";
}

uint64_t image_hash(const std::vector<uint8_t>& bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

std::filesystem::path stored_image_path(const std::string& game_id) {
    return get_config_path() / (game_id + ".z64");
}

std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path) {
    // Opening at the end lets tellg report the file size directly.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return {};
    }
    const std::streamoff size = file.tellg();
    // An empty file, or a failed tellg returning -1, is refused like a missing one.
    if (size <= 0) {
        return {};
    }
    if (static_cast<uint64_t>(size) > kMaxImageFileSize) {
        std::fprintf(stderr, "The file %s is too large to be a ROM (%lld bytes, at most %llu)\n", path.string().c_str(),
                     static_cast<long long>(size), static_cast<unsigned long long>(kMaxImageFileSize));
        return {};
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Returns to the start and reads the whole file in one call; a short read gives an empty
    // vector, never partial bytes.
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        return {};
    }
    return bytes;
}

bool write_file_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // The suffix is appended to the full name, so "tamsel.z64" is written as "tamsel.z64.temp".
    std::filesystem::path temp = path;
    temp += ".temp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (!file) {
            return false;
        }
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.flush();
        // Checked after the flush so a write error is caught before the rename; the partial temp
        // file is removed and the target name is left as it was.
        if (!file) {
            file.close();
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    // Only a fully written temp file reaches the target name, so a failed store leaves no
    // truncated image there.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

bool verify_stored_image(const GameEntry& entry) {
    if (!knows_release(entry)) {
        return false;
    }
    const std::filesystem::path path = stored_image_path(entry.game_id);
    // A missing stored file reads as empty and fails here; removing it is then no error.
    if (!passes_hash(entry, read_file_bytes(path))) {
        delete_stored(path);
        return false;
    }
    return true;
}

void verify_stored_images() {
    for (const GameEntry* game : registered_games()) {
        if (verify_stored_image(*game)) {
            // The lock is held only for the insert; reading and hashing run outside it.
            std::lock_guard lock(g_valid_mutex);
            g_valid_images.insert(game->game_id);
        }
    }
}

bool has_valid_stored_image(const std::string& game_id) {
    std::lock_guard lock(g_valid_mutex);
    return g_valid_images.contains(game_id);
}

void clear_valid_images_for_tests() {
    std::lock_guard lock(g_valid_mutex);
    g_valid_images.clear();
}

bool load_stored_image(const std::string& game_id) {
    const GameEntry* entry = find_game(game_id);
    // An unknown game id, or a build without the hash, fails without touching the stored file.
    if (entry == nullptr || !knows_release(*entry)) {
        return false;
    }
    const std::filesystem::path path = stored_image_path(game_id);
    std::vector<uint8_t> bytes = read_file_bytes(path);
    // The file is hashed again at each start rather than taken from the start-up set; a mismatch
    // deletes it.
    if (!passes_hash(*entry, bytes)) {
        delete_stored(path);
        return false;
    }
    set_rom_image(std::move(bytes));
    return true;
}

ImageCheckResult store_chosen_image(const std::filesystem::path& path, const std::string& game_id) {
    const GameEntry* entry = find_game(game_id);
    if (entry == nullptr) {
        return ImageCheckResult::UnknownGameId;
    }
    // Checked before the file is read, so a build without the hash reports that rather than a hash
    // mismatch.
    if (!knows_release(*entry)) {
        return ImageCheckResult::UnknownRelease;
    }
    std::vector<uint8_t> bytes = read_file_bytes(path);
    if (bytes.empty()) {
        return ImageCheckResult::FailedToOpen;
    }
    // Pads with zeros to a multiple of 4 so the first word can be read and the swaps below stay in
    // bounds. For example, a 5-byte file becomes 8 bytes, and a 4-byte file stays 4.
    bytes.resize((bytes.size() + 3) & ~size_t(3), 0);

    const uint8_t* m = bytes.data();
    // The first word tells the byte order: as stored, swapped within each 16-bit pair, or reversed
    // within each 32-bit word. Every order is rewritten to the first one before hashing.
    if (m[0] == 0x80 && m[1] == 0x37 && m[2] == 0x12 && m[3] == 0x40) {
        // big-endian already
    } else if (m[0] == 0x37 && m[1] == 0x80 && m[2] == 0x40 && m[3] == 0x12) {
        for (size_t i = 0; i < bytes.size(); i += 2) {
            std::swap(bytes[i], bytes[i + 1]);
        }
    } else if (m[0] == 0x40 && m[1] == 0x12 && m[2] == 0x37 && m[3] == 0x80) {
        for (size_t i = 0; i < bytes.size(); i += 4) {
            std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                         bytes.begin() + static_cast<std::ptrdiff_t>(i + 4));
        }
    } else {
        return ImageCheckResult::NotAnImage;
    }

    if (!passes_hash(*entry, bytes)) {
        // On a hash mismatch, the entry's internal name, compared at offset 0x20, separates a
        // wrong release of this game from another game. An entry with no internal name reports
        // every mismatch as the wrong version.
        const size_t n = entry->internal_name.size();
        if (n == 0) {
            return ImageCheckResult::IncorrectVersion;
        }
        // The size test keeps the comparison inside the image.
        if (bytes.size() >= 0x20 + n && std::memcmp(bytes.data() + 0x20, entry->internal_name.data(), n) == 0) {
            return ImageCheckResult::IncorrectVersion;
        }
        return ImageCheckResult::IncorrectImage;
    }

    // Only an image that passed the hash is written, under the game's own id.
    if (!write_file_bytes(stored_image_path(game_id), bytes)) {
        std::fprintf(stderr, "Failed to store the ROM as %s\n", stored_image_path(game_id).string().c_str());
        return ImageCheckResult::FailedToStore;
    }
    return ImageCheckResult::Success;
}

} // namespace vantor
