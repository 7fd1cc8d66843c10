#pragma once
// A scratch configuration folder and test game entries over synthetic cartridge images.
#include "test_support/files.h"

#include <vantor/config_path.h>
#include <vantor/runtime/game_entry.h>
#include <vantor/runtime/mod_system.h>
#include <vantor/runtime/rom_storage.h>

#include <test_support/synthetic_rom.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace runtime_test {

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using test_support::read_bytes;

inline vantor::GameEntry make_entry(const std::string& id, uint64_t hash, const std::string& mod_game_id = "") {
    vantor::GameEntry e;
    e.rom_hash = hash;
    e.internal_name = "TAMSEL";
    e.display_name = "Game " + id;
    e.game_id = id;
    e.mod_game_id = mod_game_id;
    e.save_type = 5;
    e.entrypoint = 0xFFFFFFFF80000400ull;
    return e;
}

// Every test gets an empty configuration folder, registry, valid-image set and mod hooks.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A death test in the threadsafe style runs the test again in a child process,
        // which ends without TearDown: the child works in its parent's folder (as a forked
        // child does), and the parent removes it.
        const bool death_test_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
        dir = std::filesystem::temp_directory_path() /
              ("vantor_runtime_" + std::to_string(death_test_child ? ::getppid() : ::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (!death_test_child) {
            std::filesystem::remove_all(dir);
        }
        std::filesystem::create_directories(dir);
        vantor::set_config_path(dir);
        vantor::clear_game_registry_for_tests();
        vantor::clear_valid_images_for_tests();
        vantor::set_mod_system_hooks({});
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
};

} // namespace runtime_test
