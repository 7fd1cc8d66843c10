/*
 * Tests the runtime against the real mod manager through its hooks. The first test writes mod
 * folders with JSON manifests into the scratch configuration folder. It then scans them, lists
 * their game modes and loads the enabled ones, checking the printed progress, the load failures
 * and the reported code size. The second test checks how start and quit requests combine into the
 * start state. Each of its cases runs in its own death-test child, so the global state one case
 * sets never reaches another.
 */
#include "runtime_fixture.h"

#include <vantor/mods/mod_interface.h>
#include <vantor/runtime/start.h>
#include <vantor/runtime_state.h>

#include <test_support/game_memory.h>

#include <cstdlib>

using namespace runtime_test;

namespace {

// Creates the parent folders first, because write_file only opens the file and does not create
// missing folders.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Builds a mod.json for game "tamsel" with the given id; the display name becomes "Mod <id>",
// which is the name load failures report.
std::string manifest(const std::string& id, bool custom_gamemode, bool enabled_by_default) {
    return "{\"game_id\": \"tamsel\", \"id\": \"" + id + "\", \"display_name\": \"Mod " + id +
           "\", \"version\": \"1.0.0\", \"authors\": [\"Me\"], \"minimum_vantor_version\": \"0.0.0\", "
           "\"custom_gamemode\": " +
           (custom_gamemode ? "true" : "false") +
           ", \"enabled_by_default\": " + (enabled_by_default ? "true" : "false") + "}";
}

class ModHooksTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // In the threadsafe style, each death-test child runs the whole test again from the start
        // instead of forking mid-test.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

// The runtime reaches the mod manager through the hooks it starts with: registering the
// game's mod game id, scanning, listing game modes and loading the enabled mods.
TEST_F(ModHooksTest, TheRuntimeScansListsAndLoadsModsThroughTheManager) {
    // Installs the real mod manager behind the hooks, in place of the empty hooks RuntimeTest
    // sets.
    vantor::set_mod_system_hooks(vantor::mod_manager_hooks());
    const vantor::GameEntry entry = make_entry("tamsel", 1, "tamsel");
    // The entry carries mod game id "tamsel", matching the manifests' game_id, so the manager
    // treats these mods as belonging to this game.
    ASSERT_TRUE(vantor::register_game(entry));
    write_text(dir / "mods" / "plain" / "mod.json", manifest("plain", false, true));
    write_text(dir / "mods" / "speedrun" / "mod.json", manifest("speedrun", true, false));
    write_text(dir / "mods" / "coded" / "mod.json", manifest("coded", false, false));
    // Only "coded" has a symbol file, so it is the only mod with code to load. Its contents are
    // not valid code, which produces the load failure further down.
    write_text(dir / "mods" / "coded" / "mod_syms.bin", "syms");

    const vantor::ModSystemHooks& hooks = vantor::get_mod_system_hooks();
    testing::internal::CaptureStdout();
    hooks.scan_mods();
    // Mods are opened in name order (coded, plain, speedrun), not in the order their folders were
    // written.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opening mod coded\nOpening mod plain\nOpening mod speedrun\n");
    // Scanning also creates the mod_config folder under the configuration folder.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "mod_config"));

    // All three mods are listed in the same name order, whether or not they declare a custom game
    // mode. So index 1 is "plain" and index 2 is "speedrun".
    const std::vector<vantor::GameModeInfo> modes = hooks.list_game_modes("tamsel");
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[2].mod_id, "speedrun");
    EXPECT_TRUE(modes[2].custom_game_mode);
    EXPECT_FALSE(modes[2].enabled);
    EXPECT_TRUE(modes[1].enabled) << "enabled by default";

    // Starts at 5 so the test can see that load_mods overwrites it. Only "plain" is enabled here
    // and it has no code, so the size becomes 0.
    uint32_t loaded_size = 5;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(hooks.load_mods(entry, "", nullptr, vantor::kModCodeAddress, loaded_size).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading mod plain\n");
    EXPECT_EQ(loaded_size, 0u);
    {
        // Unloads under the interface lock so the next load_mods starts from no loaded mods.
        std::lock_guard lock(vantor::mods::interface_lock());
        vantor::mods::mod_manager().unload_mods();
    }

    // Enabling "coded" makes the next load try its invalid symbol file. The failure is reported
    // under the manifest's display name, not the mod id.
    vantor::mods::enable_mod("coded", true);
    testing::internal::CaptureStdout();
    const std::vector<vantor::ModLoadFailure> failures =
        hooks.load_mods(entry, "", nullptr, vantor::kModCodeAddress, loaded_size);
    // Discards the "Loading mod" lines; only the returned failures are checked.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].mod_name, "Mod coded");
    EXPECT_EQ(failures[0].error, "Failed to load mod code");
}

// Start requests: the start state, the selected game and the latest game mode.
TEST_F(ModHooksTest, StartStateTable) {
    // The real hooks are installed so that start_game can record the latest game mode with the mod
    // manager.
    vantor::set_mod_system_hooks(vantor::mod_manager_hooks());
    struct Case {
        const char* name;
        // A captureless lambda converts to this plain function pointer, which lets the table hold
        // the request sequences.
        void (*requests)();
        vantor::StartState state;
        std::optional<std::string> game;
        std::string mode;
    };
    const Case cases[] = {
        {"quit before start", [] { vantor::request_quit(); }, vantor::StartState::QuitRequested, std::nullopt, ""},
        {"quit after start",
         [] {
             vantor::start_game("tamsel", "speedrun");
             vantor::request_quit();
         },
         vantor::StartState::StartRequested, std::nullopt, "speedrun"},
        {"two starts",
         [] {
             vantor::start_game("first", "one");
             vantor::start_game("second", "two");
         },
         vantor::StartState::StartRequested, "second", "two"},
    };
    // Start state, exit flag and selection are process-wide, so each case runs in a death-test
    // child. Exit code 0 means every check held; 2 means at least one failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                c.requests();
                const bool quit = c.state == vantor::StartState::QuitRequested || c.name[0] == 'q';
                const bool ok = vantor::get_start_state() == c.state && vantor::is_game_started() &&
                                vantor::is_exit_flag_set() == quit && vantor::get_current_game_id() == c.game &&
                                vantor::mods::get_latest_game_mode() == c.mode;
                std::exit(ok ? 0 : 2);
            },
            testing::ExitedWithCode(0), "");
    }
}

} // namespace
