/*
 * Provides SaveTest, whose SetUp gives each test its own configuration folder, sets the game id
 * and resets the pak format check, and whose TearDown joins the save thread before deleting the
 * folder. A test must call start with a save type before relying on the writer: start registers
 * the type and launches the writer on the fixture's rdram. save_bytes reads saved bytes back
 * through game memory, and write_file lets a test lay down files before loading.
 */
#pragma once
// A save setup in a temporary configuration folder: game "testgame", a chosen save type,
// the save writer started on demand and joined at the end of each test.
#include "test_support/files.h"

#include <vantor/config_path.h>
#include <vantor/pak.h>
#include <vantor/runtime_state.h>
#include <vantor/save.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace save_test {

using test_support::read_bytes;

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // The saves subfolder may not exist yet, so parent folders are created before the file is
    // opened.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class SaveTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        static std::atomic<int> counter{0};
        // The process id plus a static atomic counter makes the folder name differ between tests
        // in one process and between processes running at once.
        folder_ = std::filesystem::temp_directory_path() /
                  ("tamsel-saves-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        // Clears anything left from an earlier run that produced the same name.
        std::filesystem::remove_all(folder_);
        vantor::set_config_path(folder_);
        vantor::set_current_game_id(std::string("testgame"));
        vantor::reset_pak_format_check();
    }
    void TearDown() override {
        // The writer is joined before the folder is deleted, so it cannot still be writing into
        // files being removed.
        vantor::join_save_thread();
        std::filesystem::remove_all(folder_);
    }

    void start(int32_t save_type) {
        vantor::set_registered_save_type(save_type);
        vantor::start_save_thread(rdram);
    }

    std::filesystem::path saves() const { return folder_ / "saves"; }
    std::filesystem::path game_file() const { return saves() / "testgame.bin"; }

    // `count` bytes of the save data, read through game memory.
    std::vector<uint8_t> save_bytes(uint32_t offset, uint32_t count) {
        // The save is first read into game memory at kScratch and then copied out, so the bytes
        // come through the same path the game's reads use.
        vantor::read_save_to_rdram(rdram, kScratch, offset, count);
        std::vector<uint8_t> out(count);
        vantor::copy_from_game(out.data(), rdram, kScratch, count);
        return out;
    }

    // A fixed game RAM address used only as a staging area for save_bytes.
    static constexpr uint32_t kScratch = 0x80600000;
    std::filesystem::path folder_;
};

} // namespace save_test
