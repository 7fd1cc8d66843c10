// Each end-to-end cartridge (the opening's and the level's) passes the runtime's check of a
// stored image against the hash its program is built with, so that a mismatch fails here, plainly, rather than as a
// refused game in the run test.
#include "child_process.h"

#include <vantor/config_path.h>
#include <vantor/runtime/game_entry.h>
#include <vantor/runtime/rom_storage.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>

#include <unistd.h>

namespace e2e_image_test {
namespace {

namespace fs = std::filesystem;
using shell_test::read_text;

// The hash an end-to-end program is built with, read from the header the image tool wrote.
uint64_t compiled_hash(const char* path) {
    const std::string header = read_text(path);
    std::smatch m;
    if (!std::regex_search(header, m, std::regex("#define TAMSEL_ROM_HASH 0x([0-9A-F]{16})ULL"))) {
        ADD_FAILURE() << "no hash in " << path << ":\n" << header;
        return 0;
    }
    return std::stoull(m[1], nullptr, 16);
}

// A cartridge, the header of its program's hash, and the id its game is registered under here
// (the games registered stay for the test program's life).
struct Cartridge {
    const char* image;
    const char* hash_header;
    const char* game_id;
};

class EndToEndImage : public testing::TestWithParam<Cartridge> {};

TEST_P(EndToEndImage, TheImagePassesTheStoredImageCheckOfTheProgramsEntry) {
    const auto [image, hash_header, game_id] = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("tamsel_e2e_image_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    vantor::set_config_path(dir);
    vantor::GameEntry entry;
    entry.rom_hash = compiled_hash(hash_header);
    entry.internal_name = "TAMSEL";
    entry.display_name = "Tamsel";
    entry.game_id = game_id;
    entry.mod_game_id = "tamsel";
    vantor::register_game(entry);
    EXPECT_EQ(vantor::store_chosen_image(image, game_id), vantor::ImageCheckResult::Success);
    EXPECT_TRUE(vantor::verify_stored_image(*vantor::find_game(game_id)))
        << "the image and the hash the program is built with differ";
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(OpeningAndLevel, EndToEndImage,
                         testing::Values(Cartridge{TAMSEL_E2E_IMAGE, TAMSEL_E2E_HASH_HEADER, "tamsel"},
                                         Cartridge{TAMSEL_E2E_LEVEL_IMAGE, TAMSEL_E2E_LEVEL_HASH_HEADER,
                                                   "tamsel_level"}));

} // namespace
} // namespace e2e_image_test
