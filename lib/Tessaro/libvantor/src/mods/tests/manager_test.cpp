/*
 * Tests ModManager on top of the folder fixture. They cover content, container and game
 * registration, enabling with automatic dependencies, incompatibility lists, reordering,
 * dependency status, loading per game and game mode, ROM patching, rollback after a failed load,
 * concurrent configuration access, hook and event sorting, and the lookups of OpenedMod.
 * EnableTest adds a toggleable content type, recognised by "kova.json", whose enable, disable and
 * reorder callbacks count into globals that are reset before each test. Loads usually run with
 * stdout captured, because load_mods prints a "Loading mod <id>" line for each mod it loads.
 */
#include <vantor/mods/events.h>
#include <vantor/mods/hooks.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/pi.h>

#include <thread>

#include "bps_writer.h"
#include "manager_fixture.h"

namespace {

using namespace vantor::mods;
using mods_test::ManagerTest;
using mods_test::ModSpec;
using mods_test::PatchWriter;
using vantor::Version;
using vantor::config::ConfigValue;

// Two content types come built in, code with "mod_syms.bin" and ROM patch with "patch.bps", so the
// first registered type gets id 2.
TEST(ModManagerRegistration, ContentTypesContainersAndGames) {
    ModManager manager;
    EXPECT_EQ(manager.content_types().size(), 2u);
    EXPECT_EQ(manager.content_types()[ModManager::kCodeContentType].content_filename, "mod_syms.bin");
    EXPECT_EQ(manager.content_types()[ModManager::kRomPatchContentType].content_filename, "patch.bps");
    EXPECT_EQ(manager.register_content_type({"kova.json", true}), 2u) << "the first type of the program";

    struct Case {
        std::string extension;
        std::vector<ModContentTypeId> types;
        bool expected;
    };
    // The cases run in order against one manager, so the second "kvz" is refused because the first
    // one registered it. Type 3 is refused because only ids 0 to 2 exist.
    const Case cases[] = {
        {"kvz", {2}, true},     {"kvz", {2}, false}, // registered before
        {"nvm", {}, false},                          // the manager's own container
        {"tar.gz", {2}, false},                      // a dot inside
        {"pak", {3}, false},                         // only three types exist
        {"", {0, 1, 2}, true},                       // an empty extension is allowed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager.register_container_type(c.extension, c.types, false), c.expected) << c.extension;
    }

    manager.register_game("first");
    manager.register_game("second");
    // A repeated game id adds no entry, so "second" keeps index 1.
    manager.register_game("first");
    uint32_t used = 0;
    // With no mods opened, the load returns no errors and makes "second" the current game.
    EXPECT_TRUE(manager.load_mods("second", "", nullptr, 0x81000000, used).empty());
    EXPECT_EQ(manager.current_game_index(), 1) << "a game id registered twice keeps its first index";
}

// Texture-pack-like content: may be toggled while a game runs, and counts its callbacks.
int g_enabled_calls = 0;
int g_disabled_calls = 0;
int g_reordered_calls = 0;
// Toggleable, so it may change while a game runs; each lambda only counts its calls.
const ModContentType kPackType{"kova.json", true, [](ModManager&, OpenedMod&) { g_enabled_calls++; },
                               [](ModManager&, OpenedMod&) { g_disabled_calls++; },
                               [](ModManager&) { g_reordered_calls++; }};

class EnableTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // The counters are globals that outlive each test, so they start from zero here.
        g_enabled_calls = g_disabled_calls = g_reordered_calls = 0;
        pack_type_ = manager_.register_content_type(kPackType);
    }
    ModContentTypeId pack_type_ = 0;
};

TEST_F(EnableTest, RequiredDependenciesAreAutoEnabledAndDroppedAgain) {
    // a needs b and may use c, b needs e, and d needs b at 1.0.0.
    open_all({{.id = "a", .dependencies = {"b"}, .optional_dependencies = {"c"}},
              {.id = "b", .dependencies = {"e"}},
              {.id = "c"},
              {.id = "d", .dependencies = {"b:1.0.0"}},
              {.id = "e"}});
    const uint64_t queued = manager_.queued_save_count();
    // b and e become auto-enabled without being enabled themselves, while the optional c is left
    // alone.
    manager_.enable_mod("a", true, true);
    EXPECT_TRUE(manager_.is_mod_enabled("a"));
    EXPECT_FALSE(manager_.is_mod_enabled("b"));
    EXPECT_TRUE(manager_.is_mod_auto_enabled("b"));
    EXPECT_TRUE(manager_.is_mod_auto_enabled("e")) << "dependencies of dependencies";
    EXPECT_FALSE(manager_.is_mod_auto_enabled("c")) << "optional";
    EXPECT_FALSE(manager_.is_mod_enabled("c"));

    manager_.enable_mod("a", true, true);
    // Both enables of a pass true as the third argument, and each adds one to the count even
    // though the second changes nothing.
    EXPECT_EQ(manager_.queued_save_count(), queued + 2) << "a repeated enable still asks for a save";

    manager_.enable_mod("d", true, false);
    // b stays auto-enabled through d, and only dropping d as well releases b and, through b, e.
    manager_.enable_mod("a", false, true);
    EXPECT_TRUE(manager_.is_mod_auto_enabled("b")) << "d still needs it";
    manager_.enable_mod("d", false, false);
    EXPECT_FALSE(manager_.is_mod_auto_enabled("b"));
    EXPECT_FALSE(manager_.is_mod_auto_enabled("e"));
    // None of these mods carries "kova.json", and no game has been loaded.
    EXPECT_EQ(g_enabled_calls + g_disabled_calls, 0) << "no game runs: no content callbacks";
}

TEST_F(EnableTest, IncompatibleModsAreNeitherEnabledNorAutoEnabled) {
    open_all({{.id = "a", .dependencies = {"b:1.0.0"}}, {.id = "b"}, {.id = "bad", .version = "2.0.0"}});
    // b is listed as incompatible at exactly its own version 1.0.0, so a is enabled but its
    // dependency b is not pulled in.
    manager_.set_incompatible_mod("b", {IncompatibilityReason::VersionCausesIssues, Version{1, 0, 0, ""}});
    manager_.set_incompatible_mod("bad", {IncompatibilityReason::CausesIssues, vantor::mods::kUnsetVersion});
    manager_.enable_mod("a", true, false);
    EXPECT_TRUE(manager_.is_mod_enabled("a"));
    EXPECT_FALSE(manager_.is_mod_auto_enabled("b"));

    const uint64_t queued = manager_.queued_save_count();
    manager_.enable_mod("bad", true, true);
    // Neither call changes anything: "bad" is listed as incompatible and "unknown" was never
    // opened.
    manager_.enable_mod("unknown", true, true);
    EXPECT_FALSE(manager_.is_mod_enabled("bad"));
    EXPECT_EQ(manager_.queued_save_count(), queued) << "refused changes queue no save";

    struct Case {
        Version listed;
        Version asked;
        bool incompatible;
    };
    // A listed version marks the asked version and every lower one: 1.1.9 and 1.2.0-beta fall
    // under 1.2.0, while 1.2.1 is above it. All -1 with an empty suffix matches any version.
    const Case cases[] = {
        {{1, 2, 0, ""}, {1, 1, 9, ""}, true},       {{1, 2, 0, ""}, {1, 2, 0, "-beta"}, true}, // suffixes do not count
        {{1, 2, 0, ""}, {1, 2, 1, ""}, false},      {{-1, -1, -1, ""}, {9, 9, 9, ""}, true},
        {{-1, -1, -1, "-x"}, {9, 9, 9, ""}, false}, // a suffix makes it an ordinary version
    };
    for (const Case& c : cases) {
        manager_.set_incompatible_mod("m", {IncompatibilityReason::Integrated, c.listed});
        EXPECT_EQ(manager_.is_mod_incompatible("m", c.asked), c.incompatible) << c.asked.to_string();
    }
    // Reason None clears the entry even with the match-everything version.
    manager_.set_incompatible_mod("m", {IncompatibilityReason::None, {-1, -1, -1, ""}});
    EXPECT_FALSE(manager_.is_mod_incompatible("m", {1, 0, 0, ""}));
    EXPECT_EQ(incompatibility_reason_text(IncompatibilityReason::Integrated),
              "This mod has already been integrated into the game");
    // A value outside the named reasons gets the fallback text.
    EXPECT_EQ(incompatibility_reason_text(static_cast<IncompatibilityReason>(7)), "Reason is unknown");
}

TEST_F(EnableTest, WhileAGameRunsOnlyToggleableModsChange) {
    // A second known game, index 1, so other_game belongs to a game that is not running.
    manager_.register_game("elsewhere");
    open_all({{.id = "code", .files = {{"mod_syms.bin", "x"}}},
              {.id = "pack", .dependencies = {"base_pack"}, .files = {{"kova.json", "{}"}}},
              {.id = "base_pack", .files = {{"kova.json", "{}"}}},
              {.id = "other_game", .game_id = "elsewhere"}});
    uint32_t used = 0;
    // Nothing is enabled, so the load succeeds and "tamsel" becomes current; from here on only
    // toggleable content may change.
    ASSERT_TRUE(manager_.load_mods("tamsel", "", nullptr, 0x81000000, used).empty());
    ASSERT_EQ(manager_.current_game_index(), 0);

    const uint64_t queued = manager_.queued_save_count();
    // The code content type is not toggleable, so the change is refused and no save is queued.
    manager_.enable_mod("code", true, true);
    EXPECT_FALSE(manager_.is_mod_enabled("code"));
    manager_.enable_mod("other_game", true, true);
    EXPECT_FALSE(manager_.is_mod_enabled("other_game"));
    EXPECT_EQ(manager_.queued_save_count(), queued) << "not toggleable while the game runs, or not for this game";

    // base_pack is pulled in as a dependency; both mods carry "kova.json", so each callback fires
    // twice.
    manager_.enable_mod("pack", true, true);
    EXPECT_TRUE(manager_.is_mod_enabled("pack"));
    EXPECT_EQ(g_enabled_calls, 2) << "the pack and the pack it needs are enabled at once";
    manager_.enable_mod("pack", false, true);
    EXPECT_EQ(g_disabled_calls, 2);
    EXPECT_FALSE(manager_.is_mod_auto_enabled("base_pack"));
}

TEST_F(EnableTest, SetModIndexMovesAmongTheVisibleMods) {
    // Only a carries "kova.json", so only its type's reorder callback can fire.
    open_all({{.id = "a", .files = {{"kova.json", "{}"}}}, {.id = "b"}, {.id = "c"}, {.id = "d"}});
    const uint64_t queued = manager_.queued_save_count();
    // Moving a from position 0 to 2 in a, b, c, d gives b, c, a, d, and the pack callback runs
    // once.
    manager_.set_mod_index("tamsel", "a", 2);
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_EQ(manager_.get_mod_order_index("a"), 2);
    // d sits at position 3, and its key here equals that position.
    EXPECT_EQ(manager_.get_mod_order_key(index_of("d")), 3u);
    EXPECT_EQ(g_reordered_calls, 1);
    // An index beyond the end puts b last. The empty game id used next reorders the same list.
    manager_.set_mod_index("tamsel", "b", 10);
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"c", "a", "d", "b"}));
    manager_.set_mod_index("", "b", 0);
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_EQ(manager_.queued_save_count(), queued + 3);

    // An unknown id changes nothing, queues no save and reports -1.
    manager_.set_mod_index("tamsel", "missing", 0);
    EXPECT_EQ(manager_.queued_save_count(), queued + 3);
    EXPECT_EQ(manager_.get_mod_order_index("missing"), -1);
    EXPECT_EQ(manager_.get_all_mod_details("tamsel").front().mod_id, "b");
    EXPECT_TRUE(manager_.get_all_mod_details("unregistered").empty());
}

TEST_F(ManagerTest, DependencyStatusOfDeclaredAndLoadedMods) {
    struct Case {
        std::string loaded_version;
        DependencyStatus expected;
    };
    const Case cases[] = {
        {"1.1.9", DependencyStatus::VersionTooLow},
        {"1.2.0-beta", DependencyStatus::Met},
        {"1.2.0", DependencyStatus::Met},
        {"2.0.0", DependencyStatus::Met},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loaded_version);
        // Each case starts unloaded, closed and with an empty folder, so dep is reopened with the
        // case's version.
        manager_.unload_mods();
        manager_.close_all_mods();
        std::filesystem::remove_all(mods_folder());
        // Optional, so that a version too low does not fail the load itself.
        open_all({{.id = "user", .optional_dependencies = {"dep:1.2.0", "absent"}},
                  {.id = "dep", .version = c.loaded_version}});
        manager_.enable_mod("user", true, false);
        manager_.enable_mod("dep", true, false);
        uint32_t used = 0;
        testing::internal::CaptureStdout();
        const bool loaded = manager_.load_mods("tamsel", "", nullptr, 0x81000000, used).empty();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded);
        const size_t user = index_of("user");
        EXPECT_EQ(manager_.is_dependency_met(user, "dep"), c.expected);
        // absent is declared but never opened, while stranger is not declared at all.
        EXPECT_EQ(manager_.is_dependency_met(user, "absent"), DependencyStatus::NotLoaded);
        EXPECT_EQ(manager_.is_dependency_met(user, "stranger"), DependencyStatus::NotDeclared);
    }
}

TEST_F(EnableTest, LoadSelectsEnabledModsOfTheGameAndMode) {
    // mode_a and mode_b are custom game modes, and the count of 2 is taken before any load.
    open_all({{.id = "plain", .enabled_by_default = true},
              {.id = "mode_a", .custom_gamemode = true},
              {.id = "mode_b", .custom_gamemode = true},
              {.id = "pack", .files = {{"kova.json", "{}"}}}});
    for (const char* id : {"plain", "mode_a", "mode_b", "pack"}) {
        manager_.enable_mod(id, true, false);
    }
    EXPECT_EQ(manager_.get_custom_game_mode_count("tamsel", false), 2u);
    // Starts at 7 to show that the load overwrites it with 0.
    uint32_t used = 7;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(manager_.load_mods("tamsel", "mode_b", nullptr, 0x81000000, used).empty());
    // Loads in opening order and skips mode_a, since only the mode named in the call is loaded.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading mod plain\nLoading mod mode_b\nLoading mod pack\n");
    EXPECT_EQ(used, 0u);
    // pack is the only mod with "kova.json".
    EXPECT_EQ(g_enabled_calls, 1);
    const size_t plain = index_of("plain");
    manager_.unload_mods();
    // Unloading clears the current game and the dependency information, so plain reports
    // NotDeclared.
    EXPECT_EQ(manager_.current_game_index(), -1);
    EXPECT_EQ(manager_.is_dependency_met(plain, "anything"), DependencyStatus::NotDeclared);

    const std::vector<ModLoadErrorDetails> invalid = manager_.load_mods("nowhere", "", nullptr, 0x81000000, used);
    ASSERT_EQ(invalid.size(), 1u);
    // The error for an unknown game carries the game id in mod_id.
    EXPECT_EQ(invalid[0].mod_id, "nowhere");
    EXPECT_EQ(invalid[0].error, ModLoadingError::InvalidGame);
}

TEST_F(EnableTest, CodeModWithoutItsBinaryFailsToLoad) {
    open_all({{.id = "code", .files = {{"mod_syms.bin", "x"}}}});
    manager_.enable_mod("code", true, false);
    uint32_t used = 0;
    testing::internal::CaptureStdout();
    const std::vector<ModLoadErrorDetails> errors = manager_.load_mods("tamsel", "", nullptr, 0x81000000, used);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error, ModLoadingError::FailedToLoadCode);
    // Only "mod_syms.bin" was written, so the load fails with this message and leaves no game
    // current.
    EXPECT_EQ(errors[0].error_param, "Mod has a symbol file but no binary file");
    EXPECT_EQ(manager_.current_game_index(), -1);
}

// The first patch mod in opened order patches the cartridge image; a second conflicts; a
// patch that cannot be read or applied fails the load; any failure leaves the image alone.
TEST_F(EnableTest, RomPatchModsPatchTheCartridgeImage) {
    const std::vector<uint8_t> rom = {10, 11, 12, 13, 14, 15, 16, 17};
    // Rewrites bytes 2 and 3 to 0xAB and 0xCD and keeps the rest, which gives patched.
    const std::string good = PatchWriter(8, 8).source_read(2).target_read({0xAB, 0xCD}).source_copy(4, 4).text();
    const std::vector<uint8_t> patched = {10, 11, 0xAB, 0xCD, 14, 15, 16, 17};
    // Built with 9 as its first size although rom has 8 bytes; used for the case of a patch meant
    // for another image.
    const std::string wrong_source = PatchWriter(9, 8).source_read(8).text();
    struct Case {
        const char* name;
        std::vector<ModSpec> mods;
        std::vector<std::string> remove_patch_of; // made unreadable after opening
        std::vector<uint8_t> image;
        std::vector<ModLoadErrorDetails> errors;
    };
    // A conflict names the earlier patch mod, a missing file gives "Internal error", and a patch
    // that does not fit or is malformed gives an empty parameter. Every failure leaves rom as it
    // was.
    const Case cases[] = {
        {"one patch mod", {{.id = "p", .files = {{"patch.bps", good}}}}, {}, patched, {}},
        {"two patch mods",
         {{.id = "first", .files = {{"patch.bps", good}}}, {.id = "second", .files = {{"patch.bps", good}}}},
         {},
         rom,
         {{"second", ModLoadingError::RomPatchConflict, "conflicts with Mod first"}}},
        {"an unreadable patch",
         {{.id = "p", .files = {{"patch.bps", good}}}},
         {"p"},
         rom,
         {{"p", ModLoadingError::FailedToApplyRomPatch, "Internal error"}}},
        {"a patch for another image",
         {{.id = "p", .files = {{"patch.bps", wrong_source}}}},
         {},
         rom,
         {{"p", ModLoadingError::FailedToApplyRomPatch, ""}}},
        {"a malformed patch",
         {{.id = "p", .files = {{"patch.bps", "BPS1"}}}},
         {},
         rom,
         {{"p", ModLoadingError::FailedToApplyRomPatch, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A successful case patches the image, so each case restores rom and starts with no opened
        // mods.
        manager_.close_all_mods();
        std::filesystem::remove_all(mods_folder());
        vantor::set_rom_image(std::vector<uint8_t>(rom));
        open_all(c.mods);
        for (const ModSpec& mod : c.mods) {
            manager_.enable_mod(mod.id, true, false);
        }
        // Removed after opening and enabling, so the mod is still a patch mod when the load reads
        // the file.
        for (const std::string& id : c.remove_patch_of) {
            std::filesystem::remove(mods_folder() / id / "patch.bps");
        }
        uint32_t used = 0;
        testing::internal::CaptureStdout();
        const std::vector<ModLoadErrorDetails> errors = manager_.load_mods("tamsel", "", nullptr, 0x81000000, used);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(errors.size(), c.errors.size());
        for (size_t i = 0; i < errors.size(); i++) {
            EXPECT_EQ(errors[i].mod_id, c.errors[i].mod_id);
            EXPECT_EQ(errors[i].error, c.errors[i].error);
            EXPECT_EQ(errors[i].error_param, c.errors[i].error_param);
        }
        const auto image = vantor::get_rom_span();
        EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), c.image);
        // Only a load without errors leaves "tamsel" current.
        EXPECT_EQ(manager_.current_game_index(), c.errors.empty() ? 0 : -1);
        manager_.unload_mods();
    }

    // A retry after a failed load patches the image once.
    manager_.close_all_mods();
    std::filesystem::remove_all(mods_folder());
    vantor::set_rom_image(std::vector<uint8_t>(rom));
    // The malformed patch fails the first load. After the file is replaced with good, a second
    // load without restoring the image must give patched, which shows that the failed load wrote
    // nothing.
    open_all({{.id = "p", .files = {{"patch.bps", "BPS1"}}}});
    manager_.enable_mod("p", true, false);
    uint32_t used = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager_.load_mods("tamsel", "", nullptr, 0x81000000, used).size(), 1u);
    mods_test::write_text(mods_folder() / "p" / "patch.bps", good);
    EXPECT_TRUE(manager_.load_mods("tamsel", "", nullptr, 0x81000000, used).empty());
    testing::internal::GetCapturedStdout();
    const auto image = vantor::get_rom_span();
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), patched);
}

// A load that fails switches off again the content it switched on, and only that content.
TEST_F(EnableTest, AFailedLoadDisablesTheContentItEnabled) {
    struct Case {
        const char* name;
        Version program;
        std::vector<ModSpec> mods;
        int expected_callbacks;
    };
    // The pack is enabled, then fails through the code mod or its own code, and is disabled once.
    // At program version 0.0.0, below the manifest's 0.0.1, the pack is never enabled.
    const Case cases[] = {
        {"a code mod fails the load of a pack",
         {1, 0, 0, ""},
         {{.id = "pack", .files = {{"kova.json", "{}"}}}, {.id = "code", .files = {{"mod_syms.bin", "x"}}}},
         1},
        {"a pack that carries code",
         {1, 0, 0, ""},
         {{.id = "pack", .files = {{"kova.json", "{}"}, {"mod_syms.bin", "x"}}}},
         1},
        {"a pack too new for the program is never enabled",
         {0, 0, 0, ""},
         {{.id = "pack", .files = {{"kova.json", "{}"}}}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager_.close_all_mods();
        std::filesystem::remove_all(mods_folder());
        g_enabled_calls = g_disabled_calls = 0;
        // Set for each case, so the cases before the last keep the fixture's 1.0.0.
        vantor::set_project_version(c.program);
        open_all(c.mods);
        for (const ModSpec& mod : c.mods) {
            manager_.enable_mod(mod.id, true, false);
        }
        // Enabling with no game running defers the callbacks to the load.
        ASSERT_EQ(g_enabled_calls, 0) << "no game runs: enabling calls nothing yet";
        uint32_t used = 0;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(manager_.load_mods("tamsel", "", nullptr, 0x81000000, used).empty());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_enabled_calls, c.expected_callbacks);
        EXPECT_EQ(g_disabled_calls, c.expected_callbacks);
        EXPECT_EQ(manager_.current_game_index(), -1);
    }
}

TEST_F(EnableTest, QueriesOfUnknownIdsGiveEmptyResults) {
    open_all({{.id = "known", .files = {{"thumb.png", "PNG"}}}});
    // thumb.png holds the three bytes "PNG".
    EXPECT_EQ(manager_.get_mod_thumbnail("known").size(), 3u);
    EXPECT_TRUE(manager_.get_mod_thumbnail("unknown").empty());
    EXPECT_TRUE(manager_.get_mod_config_schema("unknown").options.empty());
    EXPECT_EQ(manager_.get_mod_config_schema("known").options.size(), 1u);
    EXPECT_EQ(manager_.get_mod_config("unknown"), nullptr);
    EXPECT_TRUE(manager_.get_mod_path("unknown").empty());
    EXPECT_FALSE(manager_.get_details_for_mod("unknown").has_value());
    EXPECT_EQ(manager_.get_details_for_mod("known")->display_name, "Mod known");
    EXPECT_EQ(manager_.get_mod_id_from_filename("known"), "known");
    // Lookup by file name is case-sensitive.
    EXPECT_EQ(manager_.get_mod_id_from_filename("Known"), "");
    // One mod is opened, so index 1 is past the end and gives the variant's first alternative.
    EXPECT_EQ(manager_.get_mod_config_value(1, "level").index(), 0u) << "index equal to the number of mods";
    // The default of 1 from manifest_json.
    EXPECT_EQ(manager_.get_mod_config_value(0, "level"), ConfigValue(1.0));
    EXPECT_EQ(manager_.get_mod_config_value("unknown", "level").index(), 0u);
}

// Configuration pages change a mod's options while game threads read them through the
// exports; both go through the configuration lock (run under ThreadSanitizer too).
TEST_F(EnableTest, ConfigurationWritesAndReadsAreSerialised) {
    open_all({{.id = "known"}});
    // Writes 0 to 1999 while the main thread reads; every read must be a double of at least 0, and
    // after join the last write, 1999, remains.
    std::thread writer([this] {
        for (int i = 0; i < 2000; i++) {
            manager_.set_mod_config_value("known", "level", ConfigValue(static_cast<double>(i)));
        }
    });
    for (int i = 0; i < 2000; i++) {
        const ConfigValue value = manager_.get_mod_config_value(size_t{0}, "level");
        ASSERT_TRUE(std::holds_alternative<double>(value));
        ASSERT_GE(std::get<double>(value), 0.0);
    }
    writer.join();
    EXPECT_EQ(manager_.get_mod_config_value(size_t{0}, "level"), ConfigValue(1999.0));
}

// Three distinct addresses, so each test can tell which source answered a lookup.
void code_function(uint8_t*, MipsContext*) {}
void library_function(uint8_t*, MipsContext*) {}
void other_library_function(uint8_t*, MipsContext*) {}

// Gives base event index 12 and offers code_function only at function index 3, which matches the
// "shared" export and the "on_frame" event of the OpenedMod test.
class FakeCodeHandle : public ModCodeHandle {
public:
    bool good() override { return true; }
    int32_t get_api_version() override { return 1; }
    void set_imported_function(size_t, ModFunction) override {}
    CodeLoadingError populate_reference_symbols(const N64Vantor::CodeContext&, std::string&) override {
        return CodeLoadingError::Good;
    }
    uint32_t get_base_event_index() override { return 12; }
    void set_local_section_address(size_t, uint32_t) override {}
    ModFunction get_function_handle(size_t index) override {
        return index == 3 ? &code_function : static_cast<MipsFunction*>(nullptr);
    }
};

// Hooks and event callbacks run in the user's mod order, not the order of opening.
TEST_F(EnableTest, HooksAndEventsAreSortedByTheModOrder) {
    open_all({{.id = "a"}, {.id = "b"}, {.id = "c"}});
    // Opened indices are a 0, b 1, c 2, so the order c, a, b reads as 2, 0, 1.
    manager_.set_mod_index("", "c", 0); // order: c, a, b
    reset_hooks();
    set_hook_slot_count(2);
    // Slot 1 is flagged, so its entries are sorted in reverse, giving 1, 0, 2.
    set_hook_slot_return_flag(1, 1);
    reset_events();
    set_event_count(1);
    for (size_t mod : {size_t{0}, size_t{1}, size_t{2}}) {
        add_hook(0, mod, &code_function);
        add_hook(1, mod, &code_function);
        register_event_callback(0, mod, &code_function);
    }
    sort_hooks(manager_);
    sort_event_callbacks(manager_);
    auto mods_of = [](const std::vector<ModCallbackEntry>& entries) {
        std::vector<size_t> mods;
        for (const ModCallbackEntry& entry : entries) {
            mods.push_back(entry.mod_index);
        }
        return mods;
    };
    EXPECT_EQ(mods_of(hook_slots()[0].entries), (std::vector<size_t>{2, 0, 1}));
    EXPECT_EQ(mods_of(hook_slots()[1].entries), (std::vector<size_t>{1, 0, 2})) << "return hooks run backwards";
    EXPECT_EQ(mods_of(event_callbacks()[0]), (std::vector<size_t>{2, 0, 1}));
    // Hook and event tables are shared, so they are cleared for the tests that follow.
    reset_hooks();
    reset_events();
}

TEST(OpenedModTest, ExportsEventsAndMoving) {
    ModManager manager;
    OpenedMod mod(manager, ModManifest{}, vantor::config::Config{}, {}, {}, {});
    mod.exported_functions = {{"shared", 3}};
    mod.native_library_exports = {{"shared", &library_function}, {"native_only", &other_library_function}};
    mod.events = {{"on_frame", 2}};

    // Preset to a known function so that a failed lookup can be seen to leave it unchanged.
    ModFunction found = &other_library_function;
    size_t unused = 0;
    // The global index is the code's base plus the mod's local index, so there is none without
    // code.
    EXPECT_FALSE(mod.find_global_event_index("on_frame", unused)) << "no code yet";
    EXPECT_TRUE(mod.find_export("shared", found));
    EXPECT_EQ(std::get<MipsFunction*>(found), &library_function) << "without code only the library offers it";

    // "shared" maps to function 3, which the fake code offers, so the code's function replaces the
    // library's.
    mod.code_handle = std::make_unique<FakeCodeHandle>();
    EXPECT_TRUE(mod.find_export("shared", found));
    EXPECT_EQ(std::get<MipsFunction*>(found), &code_function) << "the code's export wins";
    EXPECT_TRUE(mod.find_export("native_only", found));
    EXPECT_EQ(std::get<MipsFunction*>(found), &other_library_function);
    EXPECT_FALSE(mod.find_export("missing", found));
    EXPECT_EQ(std::get<MipsFunction*>(found), &other_library_function) << "left unchanged";

    size_t event = 0;
    EXPECT_TRUE(mod.find_global_event_index("on_frame", event));
    // Base 12 plus the local index 2 of on_frame.
    EXPECT_EQ(event, 14u);
    EXPECT_FALSE(mod.find_global_event_index("on_load", event));

    // The move takes the code handle and all three tables, so the moved-from mod no longer finds
    // even native_only.
    OpenedMod moved(std::move(mod));
    EXPECT_TRUE(moved.find_export("shared", found));
    EXPECT_EQ(mod.code_handle, nullptr);
    EXPECT_TRUE(mod.exported_functions.empty());
    EXPECT_TRUE(mod.events.empty());
    EXPECT_FALSE(mod.find_export("native_only", found));
}

} // namespace
