/*
 * Tests how ModManager opens mods from folders, archives and memory. Each OpenedMod carries its
 * manifest, thumbnail, detected content types, supported game indices and a Config. The fixture
 * points the config path at a temporary folder, creates mods and mod_config inside it, registers
 * two games and a pack content type, and then opens mods through the manager. Further tests cover
 * made-up manifests for manifestless packs, failure codes, ids left free after a failed open,
 * stored configuration, and the exact error texts.
 */
#include <vantor/mods/mod_manager.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <test_support/files.h>

#include <vantor/config_path.h>

#include "zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace vantor::mods;
using nlohmann::json;
using vantor::config::ConfigValue;
using E = ModOpeningError;

// A complete manifest with three options, one each of Enum, Bool and Number; game_id can be
// changed to test the wrong-game path.
std::string manifest_text(const std::string& id, const std::string& game_id = "tamsel") {
    json manifest = {{"game_id", game_id}, {"id", id},          {"display_name", "Mod " + id},
                     {"version", "1.0.0"}, {"authors", {"Me"}}, {"minimum_vantor_version", "0.1.0"}};
    manifest["config_schema"]["options"] = json::parse(R"([
        {"id": "mode", "name": "Mode", "type": "Enum", "options": ["off", "on"]},
        {"id": "flag", "name": "Flag", "type": "Bool", "default": true},
        {"id": "amount", "name": "Amount", "type": "Number", "default": 1}
    ])");
    return manifest.dump();
}

class OpeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The config path is set before anything is opened, because stored configuration is looked
        // up as mod_config/<id>.json under it.
        vantor::set_config_path(data_.path());
        fs::create_directories(mods_folder());
        fs::create_directories(data_.path() / "mod_config");
        // Games are indexed in registration order: "tamsel" is 0 and "other_game" is 1.
        manager_.register_game("tamsel");
        manager_.register_game("other_game");
        // Returns the id used in content-type lists; the mods in these tests are marked as this
        // type by a kova.json file.
        pack_type_ = manager_.register_content_type({"kova.json", true});
    }

    fs::path mods_folder() const { return data_.path() / "mods"; }
    fs::path folder_mod(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        const fs::path root = mods_folder() / name;
        fs::create_directories(root);
        for (const auto& [file, text] : files) {
            mods_test::write_text(root / file, text);
        }
        return root;
    }
    fs::path stored_config(const std::string& id) const { return data_.path() / "mod_config" / (id + ".json"); }
    static std::string read(const fs::path& path) { return test_support::read_text(path); }
    // If no mod has the id, the EXPECT fails, index stays 0, and at(0) returns the first mod or
    // throws when none is open.
    const OpenedMod& mod(const std::string& id) {
        size_t index = 0;
        EXPECT_TRUE(manager_.find_mod_by_id(id, index)) << id;
        return manager_.opened_mods().at(index);
    }

    mods_test::TempFolder data_;
    ModManager manager_;
    // The manager brings the code and ROM patch content types itself.
    ModContentTypeId code_type_ = ModManager::kCodeContentType, patch_type_ = ModManager::kRomPatchContentType;
    ModContentTypeId pack_type_ = 0;
    std::string param_;
};

TEST_F(OpeningTest, OpensFoldersArchivesAndMemory) {
    const fs::path root = folder_mod(
        "folder_mod",
        {{"mod.json", manifest_text("folder_mod")}, {"thumb.dds", "DDS"}, {"thumb.png", "PNG"}, {"patch.bps", "BPS1"}});
    // An empty content-type list lets the search consider every registered type.
    ASSERT_EQ(manager_.open_mod_from_path(root, param_, {}, true), E::Good) << param_;

    const std::vector<uint8_t> zip = mods_test::make_zip(
        {{"mod.json", manifest_text("zip_mod")}, {"thumb.png", "PNG"}, {"kova.json", "{}"}, {"mod_syms.bin", "x"}});
    mods_test::write_bytes(mods_folder() / "zip_mod.nvm", zip);
    ASSERT_EQ(manager_.open_mod_from_path(mods_folder() / "zip_mod.nvm", param_, {}, true), E::Good) << param_;

    const std::vector<uint8_t> memory = mods_test::make_zip({{"mod.json", manifest_text("memory_mod")}});
    ASSERT_EQ(manager_.open_mod_from_memory(memory, param_, {}, true), E::Good) << param_;

    const OpenedMod& folder = mod("folder_mod");
    EXPECT_EQ(folder.manifest.mod_root_path, root);
    // When both thumbnails exist, thumb.dds is taken over thumb.png.
    EXPECT_EQ(std::string(folder.thumbnail.begin(), folder.thumbnail.end()), "DDS");
    // patch.bps gives the ROM patch type, and a mod of that type is not runtime-toggleable.
    EXPECT_EQ(folder.content_types, std::vector<ModContentTypeId>{patch_type_});
    EXPECT_FALSE(folder.runtime_toggleable);
    EXPECT_EQ(folder.supported_game_indices, std::vector<size_t>{0});
    EXPECT_EQ(folder.config.id(), "folder_mod");
    EXPECT_EQ(folder.config.mod_version(), "1.0.0");
    EXPECT_EQ(folder.config.option_count(), 3u);

    const OpenedMod& archive = mod("zip_mod");
    EXPECT_EQ(std::string(archive.thumbnail.begin(), archive.thumbnail.end()), "PNG");
    // mod_syms.bin gives the code type and kova.json the pack type, listed code first when no list
    // is given.
    EXPECT_EQ(archive.content_types, (std::vector<ModContentTypeId>{code_type_, pack_type_}));
    size_t index = 9;
    EXPECT_TRUE(manager_.find_mod_by_file_name("zip_mod.nvm", index));
    EXPECT_EQ(manager_.opened_mods()[index].manifest.mod_id, "zip_mod");

    const OpenedMod& in_memory = mod("memory_mod");
    EXPECT_TRUE(in_memory.thumbnail.empty());
    EXPECT_TRUE(in_memory.content_types.empty());
    EXPECT_TRUE(in_memory.runtime_toggleable) << "no content type forbids it";
    EXPECT_TRUE(in_memory.manifest.mod_root_path.empty());
    // mod_order holds indices in the order the mods were opened.
    EXPECT_EQ(manager_.mod_order(), (std::vector<size_t>{0, 1, 2}));
    EXPECT_FALSE(fs::exists(stored_config("folder_mod"))) << "opening writes no configuration";
}

TEST_F(OpeningTest, ContentTypeListLimitsAndOrdersTheSearch) {
    const fs::path root = folder_mod(
        "pack", {{"mod.json", manifest_text("pack")}, {"kova.json", "{}"}, {"mod_syms.bin", "x"}, {"patch.bps", "x"}});
    // Passing a list limits the search to those types and fixes their order: patch.bps is ignored
    // because the patch type is not listed.
    ASSERT_EQ(manager_.open_mod_from_path(root, param_, {pack_type_, code_type_}, true), E::Good);
    EXPECT_EQ(mod("pack").content_types, (std::vector<ModContentTypeId>{pack_type_, code_type_}));
}

TEST_F(OpeningTest, ManifestlessContainersGetAMadeUpManifest) {
    const fs::path folder = folder_mod("no_manifest", {{"thumb.png", "PNG"}});
    // With the last argument true, a folder without mod.json is refused with NoManifest.
    EXPECT_EQ(manager_.open_mod_from_path(folder, param_, {}, true), E::NoManifest);

    const fs::path pack = mods_folder() / "hd_pack.kvz";
    mods_test::write_bytes(pack, mods_test::make_zip({{"kova.json", "{}"}}));
    // A manifestless archive gets a manifest made from its file stem: display name "hd_pack",
    // author "Unknown", version 0.0.0, every registered game, and enabled by default.
    ASSERT_EQ(manager_.open_mod_from_path(pack, param_, {pack_type_}, false), E::Good) << param_;
    const OpenedMod& opened = mod("hd_pack");
    EXPECT_EQ(opened.manifest.display_name, "hd_pack");
    EXPECT_EQ(opened.manifest.authors, std::vector<std::string>{"Unknown"});
    EXPECT_EQ(opened.manifest.version, (vantor::Version{0, 0, 0, ""}));
    EXPECT_EQ(opened.manifest.mod_game_ids, (std::vector<std::string>{"tamsel", "other_game"}));
    EXPECT_EQ(opened.supported_game_indices, (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(opened.manifest.enabled_by_default);
    EXPECT_TRUE(opened.runtime_toggleable);
}

// Texture packs are named by their files: every plain file name opens, with the name
// without its extension as the id; only a name that cannot name the mod's own files fails.
TEST_F(OpeningTest, ManifestlessPackNames) {
    const struct {
        const char* file;
        const char* id;
    } opened[] = {{"my pack.kvz", "my pack"},
                  {"hd-pack.kvz", "hd-pack"},
                  {"pack.v2.kvz", "pack.v2"},
                  {"4k textures.kvz", "4k textures"}};
    for (const auto& c : opened) {
        SCOPED_TRACE(c.file);
        const fs::path pack = mods_folder() / c.file;
        mods_test::write_bytes(pack, mods_test::make_zip({{"kova.json", "{}"}}));
        ASSERT_EQ(manager_.open_mod_from_path(pack, param_, {pack_type_}, false), E::Good) << param_;
        EXPECT_EQ(mod(c.id).manifest.display_name, c.id);
    }
    const struct {
        const char* file;
        const char* id;
    } refused[] = {{"..kvz", "."}, {"...kvz", ".."}, {"a:b.kvz", "a:b"}, {"bell\a.kvz", "bell\a"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.file);
        const fs::path pack = mods_folder() / c.file;
        mods_test::write_bytes(pack, mods_test::make_zip({{"kova.json", "{}"}}));
        EXPECT_EQ(manager_.open_mod_from_path(pack, param_, {pack_type_}, false), E::FileError);
        EXPECT_EQ(param_, c.id);
    }
}

TEST_F(OpeningTest, AFailedCopyLeavesItsIdToTheNextOne) {
    const fs::path first = folder_mod("a", {{"mod.json", manifest_text("same", "unknown_game")}});
    const fs::path second = folder_mod("b", {{"mod.json", manifest_text("same")}});
    // The failed open for an unregistered game must not reserve "same", so the second folder with
    // that id opens.
    EXPECT_EQ(manager_.open_mod_from_path(first, param_, {}, true), E::WrongGame);
    EXPECT_EQ(param_, "unknown_game");
    EXPECT_EQ(manager_.open_mod_from_path(second, param_, {}, true), E::Good);
    EXPECT_EQ(manager_.opened_mods().size(), 1u);
    EXPECT_EQ(mod("same").manifest.mod_root_path, second);

    const fs::path broken = folder_mod("c", {{"mod.json", "{"}});
    const fs::path valid = folder_mod("d", {{"mod.json", manifest_text("fresh")}});
    EXPECT_EQ(manager_.open_mod_from_path(broken, param_, {}, true), E::FailedToParseManifest);
    EXPECT_EQ(manager_.open_mod_from_path(valid, param_, {}, true), E::Good);
    // Opening the same valid folder twice gives DuplicateMod with the id in param, and the manager
    // still holds only the two opened mods.
    EXPECT_EQ(manager_.open_mod_from_path(valid, param_, {}, true), E::DuplicateMod);
    EXPECT_EQ(param_, "fresh");
    EXPECT_EQ(manager_.opened_mods().size(), 2u);
}

TEST_F(OpeningTest, PathErrors) {
    EXPECT_EQ(manager_.open_mod_from_path(mods_folder() / "missing", param_, {}, true), E::DoesNotExist);
    mods_test::write_text(mods_folder() / "bad.nvm", "not a zip");
    EXPECT_EQ(manager_.open_mod_from_path(mods_folder() / "bad.nvm", param_, {}, true), E::InvalidZip);
    // /dev/null exists but is neither a regular file nor a folder.
    EXPECT_EQ(manager_.open_mod_from_path("/dev/null", param_, {}, true), E::NotAFileOrFolder);
    const std::string garbage = "garbage";
    EXPECT_EQ(manager_.open_mod_from_memory({reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()}, param_,
                                            {}, true),
              E::InvalidZip);
}

TEST_F(OpeningTest, StoredConfigurationRoundTrips) {
    const fs::path root = folder_mod("stored", {{"mod.json", manifest_text("stored")}});
    mods_test::write_text(stored_config("stored"),
                          R"({"mod_id": "stored", "storage": {"mode": "ON", "flag": "false", "amount": 2.5}})");
    ASSERT_EQ(manager_.open_mod_from_path(root, param_, {}, true), E::Good);
    // mod() returns a const reference, but save needs a mutable Config.
    vantor::config::Config& config = const_cast<OpenedMod&>(mod("stored")).config;
    EXPECT_TRUE(config.is_loaded());
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(1u)) << "stored in capitals, keyed in lower case";
    // The string "false" is not a Bool, so the option keeps its default of true.
    EXPECT_EQ(config.get_option_value("flag"), ConfigValue(true)) << "a string for a Bool gives the default";
    EXPECT_EQ(config.get_option_value("amount"), ConfigValue(2.5));

    ASSERT_TRUE(config.save(config.to_json()));
    const json written = json::parse(read(stored_config("stored")));
    // The Enum is written back by its lower-case key, and the Bool as a real boolean.
    EXPECT_EQ(written["storage"], json({{"mode", "on"}, {"flag", true}, {"amount", 2}}));
    EXPECT_EQ(written["mod_id"], "stored");
    // mod_version comes from the manifest, not from the stored file.
    EXPECT_EQ(written["mod_version"], "1.0.0");
}

TEST_F(OpeningTest, MismatchedStorageKeepsTheDefaults) {
    // The stored mod_id differs from "other" only in letter case, and that is enough for the whole
    // storage to be ignored.
    const std::string mismatched = R"({"mod_id": "Other", "storage": {"mode": "on"}})";
    const fs::path root = folder_mod("other", {{"mod.json", manifest_text("other")}});
    mods_test::write_text(stored_config("other"), mismatched);
    ASSERT_EQ(manager_.open_mod_from_path(root, param_, {}, true), E::Good);
    EXPECT_EQ(mod("other").config.get_option_value("mode"), ConfigValue(0u));
    EXPECT_EQ(read(stored_config("other")), mismatched) << "a rejected file is left alone";

    vantor::config::Config config;
    // An id that fails the mod-id check maps to no file, so loading fails before any file is read.
    EXPECT_FALSE(parse_mod_config_storage("../other", config)) << "an invalid id names no file";
}

TEST(ErrorTexts, AreExact) {
    const char* opening[] = {
        "Good",
        "Mod does not exist",
        "Mod is not a file or folder",
        "Error reading mod file(s)",
        "Mod is an invalid zip file",
        "Mod is missing a mod.json",
        "Failed to parse mod's mod.json",
        "Mod's mod.json has an invalid schema",
        "Incorrect type for field in mod.json",
        "Missing required field in config schema in mod.json",
        "Incorrect type for field in config schema in mod.json",
        "Invalid default for option in config schema in mod.json",
        "Invalid version string in mod.json",
        "Invalid minimum vantor version string in mod.json",
        "Invalid dependency string in mod.json",
        "Missing required field in mod.json",
        "Duplicate mod found",
        "Mod is for a different game",
        "Invalid disable option dependency in mod.json",
        "Invalid hidden option dependency in mod.json",
        "Duplicate enum strings found in mod.json (enum strings are case insensitive)",
        "Unknown mod opening error: 21",
    };
    // Each code from 0 upward maps to its text by index; the first value past the table gives an
    // "Unknown ..." text that includes the number.
    for (uint32_t code = 0; code < std::size(opening); code++) {
        EXPECT_EQ(opening_error_text(static_cast<ModOpeningError>(code)), opening[code]);
    }
    const char* loading[] = {
        "Good",
        "Invalid game",
        "Mod requires a newer version of this project",
        "Missing dependency",
        "Wrong dependency version",
        "Failed to load mod code",
        "ROM patch mod conflict",
        "Invalid ROM patch",
        "Unknown mod loading error 8",
    };
    // The unknown-value text here puts no colon before the number, unlike the opening-error text.
    for (uint32_t code = 0; code < std::size(loading); code++) {
        EXPECT_EQ(loading_error_text(static_cast<ModLoadingError>(code)), loading[code]);
    }
    const char* code_loading[] = {
        "Good",
        "Code mod loading internal error",
        "Mod has a symbol file but no binary file",
        "Mod has a binary file but no symbol file",
        "Failed to parse mod symbol file",
        "Dependency is present in mod symbols but not in the manifest",
        "Failed to load offline mod library",
        "Failed to load mod library",
        "Failed to find native export",
        "Failed to translate mod",
        "Reference symbol does not exist",
        "Imported function not found",
        "Event for callback not found",
        "Function to be replaced does not exist",
        "Function hooks are currently unavailable in this project",
        "Function to be hooked does not exist",
        "Function is not hookable",
        "Failed to find replacement function",
        "Attempted to replace a function that's been patched by the base vantor",
        "Conflicts with other mod",
        "Duplicate exports in mod",
        "Offline translated mod has a function hooked by another mod",
        "Mod DLL does not specify an API version",
        "Mod DLL has an unsupported API version",
    };
    // Every CodeLoadingError up to the API version errors has a fixed text.
    for (uint32_t code = 0; code < std::size(code_loading); code++) {
        EXPECT_EQ(code_loading_error_text(static_cast<CodeLoadingError>(code)), code_loading[code]);
    }
}

} // namespace
