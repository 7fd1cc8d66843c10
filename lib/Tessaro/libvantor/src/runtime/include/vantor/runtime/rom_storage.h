#pragma once
// The player's cartridge image: brought into big-endian order, tested by its hash,
// stored as "<game id>.z64" in the configuration folder, checked again at start-up and
// loaded into the ROM image when the game starts.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vantor/runtime/game_entry.h>

namespace vantor {

enum class ImageCheckResult : int32_t {
    Success = 0,
    FailedToOpen = 1,
    NotAnImage = 2,
    IncorrectImage = 3,
    NotYetSupported = 4,
    IncorrectVersion = 5,
    UnknownGameId = 6,
    FailedToStore = 7,  // the image was right but the stored copy could not be written
    UnknownRelease = 8, // the game's entry has no ROM hash: this build cannot check any image
};

// Files larger than this are never cartridge images; reading them is refused.
inline constexpr uint64_t kMaxImageFileSize = uint64_t(64) << 20;

// The launcher's message for a result ("" for Success).
const char* image_check_message(ImageCheckResult result);

// While a game's entry has no ROM hash (0), nothing passes the checks below and stored
// images are kept: a build that does not know the release must not delete the player's copy.
bool verify_stored_image(const GameEntry& entry);
// Fills the set of games whose stored image passed at start-up.
void verify_stored_images();
bool has_valid_stored_image(const std::string& game_id);
bool load_stored_image(const std::string& game_id);
ImageCheckResult store_chosen_image(const std::filesystem::path& path, const std::string& game_id);

// The whole file; empty when it cannot be opened or is larger than kMaxImageFileSize
// (with a message on standard error).
std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path);
// Writes through "<path>.temp" and renames it into place; false when any step failed.
bool write_file_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// XXH3-64 with the default secret and seed 0.
uint64_t image_hash(const std::vector<uint8_t>& bytes);
std::filesystem::path stored_image_path(const std::string& game_id);

// Tests only: empties the valid-image set.
void clear_valid_images_for_tests();

} // namespace vantor
