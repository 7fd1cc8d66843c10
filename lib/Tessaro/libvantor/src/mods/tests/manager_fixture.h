/*
 * Gives each test a scratch data folder that serves as the program's configuration path, holding
 * an empty "mods" folder and a "mod_config" folder, plus a ModManager that knows the game
 * "tamsel". Tests describe mods as ModSpec values. manifest_json turns a spec into mod.json text,
 * folder_mod or zip_mod writes it with the spec's other files into the mods folder, and open_all
 * opens the folders in order. order_ids and index_of read the manager's state back as mod ids and
 * opened indices. SetUp must run before any helper, because every path is built from data_.
 */
#pragma once
// A scratch data folder with a "mods" folder, and mods written into it from a few facts.
#include "test_support/files.h"

#include <vantor/config_path.h>
#include <vantor/mods/mod_manager.h>
#include <vantor/version.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zip_builder.h"

namespace mods_test {

// Facts from which a test mod is written; the defaults give a plain 1.0.0 mod for the game
// registered in SetUp.
struct ModSpec {
    std::string id{};
    std::string version = "1.0.0";
    std::vector<std::string> dependencies{};
    std::vector<std::string> optional_dependencies{};
    bool enabled_by_default = false;
    bool custom_gamemode = false;
    // Matches the game SetUp registers; any other id needs its own register_game call in the test.
    std::string game_id = "tamsel";
    std::vector<std::pair<std::string, std::string>> files{}; // further files of the mod
};

// Besides the spec's facts, fixes display_name to "Mod " plus the id, minimum_vantor_version to
// 0.0.1 and one Number option "level" with default 1; tests check "Mod known", one schema option
// and the value 1.0.
inline std::string manifest_json(const ModSpec& spec) {
    nlohmann::json manifest = {{"game_id", spec.game_id},
                               {"id", spec.id},
                               {"display_name", "Mod " + spec.id},
                               {"version", spec.version},
                               {"authors", {"Me"}},
                               {"minimum_vantor_version", "0.0.1"},
                               {"enabled_by_default", spec.enabled_by_default},
                               {"custom_gamemode", spec.custom_gamemode},
                               {"dependencies", spec.dependencies},
                               {"optional_dependencies", spec.optional_dependencies}};
    manifest["config_schema"]["options"] = nlohmann::json::parse(R"([
        {"id": "level", "name": "Level", "type": "Number", "default": 1, "min": 0, "max": 1000000}
    ])");
    return manifest.dump();
}

using test_support::read_text;

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The data folder becomes the configuration path, and the project version 1.0.0 clears
        // every manifest's 0.0.1 minimum.
        vantor::set_config_path(data_.path());
        vantor::set_project_version({1, 0, 0, ""});
        std::filesystem::create_directories(mods_folder());
        std::filesystem::create_directories(data_.path() / "mod_config");
        // The first registered game takes index 0, which tests later read from current_game_index.
        manager_.register_game("tamsel");
        // No helper writes mods.json, so the manager finds no list and keeps the opening order.
        manager_.set_mod_list_path(list_path());
    }

    std::filesystem::path mods_folder() const { return data_.path() / "mods"; }
    std::filesystem::path list_path() const { return data_.path() / "mods.json"; }

    // A folder mod in the mods folder.
    std::filesystem::path folder_mod(const ModSpec& spec, const std::string& name = "") {
        // An empty name falls back on the id, so spec "a" becomes mods/a.
        const std::filesystem::path root = mods_folder() / (name.empty() ? spec.id : name);
        std::filesystem::create_directories(root);
        write_text(root / "mod.json", manifest_json(spec));
        for (const auto& [file, text] : spec.files) {
            write_text(root / file, text);
        }
        return root;
    }
    // A zip mod in the mods folder, named `file_name`.
    void zip_mod(const ModSpec& spec, const std::string& file_name) {
        std::vector<ZipEntry> entries{{"mod.json", manifest_json(spec)}};
        for (const auto& [file, text] : spec.files) {
            entries.push_back({file, text});
        }
        write_bytes(mods_folder() / file_name, make_zip(entries));
    }
    // Opens every mod of `specs` as folders, in order, and applies the (absent) list file.
    void open_all(const std::vector<ModSpec>& specs) {
        std::string param;
        for (const ModSpec& spec : specs) {
            // A fatal failure here returns from open_all only, so the specs after the failing one
            // are left unopened.
            ASSERT_EQ(manager_.open_mod_from_path(folder_mod(spec), param, {}, true),
                      vantor::mods::ModOpeningError::Good)
                << spec.id << " " << param;
        }
    }
    // mod_order holds indices into opened_mods; for example, order {2, 0} with opened a, b, c
    // gives {"c", "a"}.
    std::vector<std::string> order_ids() const {
        std::vector<std::string> ids;
        for (size_t index : manager_.mod_order()) {
            ids.push_back(manager_.opened_mods()[index].manifest.mod_id);
        }
        return ids;
    }
    size_t index_of(const std::string& id) const {
        // SIZE_MAX is returned, next to a failed expectation, when the id is not opened.
        size_t index = SIZE_MAX;
        EXPECT_TRUE(manager_.find_mod_by_id(id, index)) << id;
        return index;
    }

    // Declared before manager_, so the folder is created first and removed only after the manager
    // is destroyed.
    TempFolder data_;
    vantor::mods::ModManager manager_;
};

} // namespace mods_test
