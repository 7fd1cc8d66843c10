#pragma once
// A scratch data folder with an empty "mods" folder and a folder of files to install, and
// packed mods built from a few facts.
#include "test_support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vantor/config_path.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/version.h>

#include "zip_builder.h"

namespace install_test {

namespace fs = std::filesystem;

inline std::string manifest(const std::string& id, const std::string& display_name, const std::string& version) {
    return R"({"game_id": "tamsel", "id": ")" + id + R"(", "display_name": ")" + display_name +
           R"(", "version": ")" + version + R"(", "authors": ["Me"], "minimum_vantor_version": "0.0.1"})";
}

// The bytes of a packed mod.
inline std::vector<uint8_t> packed_mod(const std::string& id, const std::string& display_name = "Mod",
                                       const std::string& version = "1.0.0") {
    return mods_test::make_zip({{"mod.json", manifest(id, display_name, version)}});
}

inline std::string as_text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

using test_support::read_text;

class InstallFixture : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::set_config_path(data_.path());
        vantor::set_project_version({1, 0, 0, ""});
        vantor::mods::initialize_mods();
        fs::create_directories(source());
    }
    void TearDown() override {
        vantor::mods::close_all_mods();
        vantor::mods::mod_manager().set_incompatible_mod("bad", {});
    }

    fs::path data() const { return data_.path(); }
    fs::path mods() const { return data_.path() / "mods"; }
    fs::path source() const { return data_.path() / "in"; }

    fs::path write_source(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = source() / name;
        mods_test::write_bytes(path, bytes);
        return path;
    }

    // Every file below the data folder except the sources and the program's own settings
    // files, by path relative to it.
    std::vector<std::string> files_outside_sources() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(data())) {
            const fs::path relative = entry.path().lexically_relative(data());
            const bool settings = relative.parent_path().empty() && relative.extension() == ".json";
            if (*relative.begin() != "in" && !entry.is_directory() && !settings) {
                files.push_back(relative.string());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

private:
    mods_test::TempFolder data_;
};

} // namespace install_test
