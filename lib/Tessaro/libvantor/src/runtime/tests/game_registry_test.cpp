/*
 * Tests how the runtime reads the --game and --game-mode switches and how it registers games. The
 * fixture installs fake mod hooks that list modes only for the mod game id "tamsel" and record
 * every mod game id they are given. It then registers two games, writes a stored image for only
 * one of them, and runs the start-up check so that only "tamsel" has a valid copy. Each switch
 * case starts with no current game, so the cases cannot affect each other.
 */
#include "runtime_fixture.h"

#include <vantor/runtime/start.h>
#include <vantor/runtime_state.h>

#include <test_support/game_memory.h>

using namespace runtime_test;

namespace {

// Mod game ids the register hook received, in call order; SetUp clears it before registering, so
// its contents come only from this fixture and the test.
std::vector<std::string> g_registered_mod_ids;

// Fake list_game_modes hook. Any id other than "tamsel" gets no modes. In the expected output,
// "textures" (first flag false) is never offered, and "hardmode" (second flag false) is offered
// but marked Disabled.
std::vector<vantor::GameModeInfo> fake_game_modes(const std::string& mod_game_id) {
    if (mod_game_id != "tamsel") {
        return {};
    }
    return {
        {"speedrun", "Speedrun Mode", true, true, {}},
        {"hardmode", "Hard Mode", true, false, {}},
        {"textures", "Texture Pack", false, true, {}},
    };
}

class CommandLineTest : public RuntimeTest {
protected:
    // The hooks are installed before registration, because register_game passes each entry's mod
    // game id to the register hook.
    void SetUp() override {
        RuntimeTest::SetUp();
        g_registered_mod_ids.clear();
        vantor::ModSystemHooks hooks;
        hooks.list_game_modes = &fake_game_modes;
        hooks.register_mod_game_id = [](const std::string& id) { g_registered_mod_ids.push_back(id); };
        vantor::set_mod_system_hooks(hooks);

        rom.set_internal_name("TAMSEL");
        // The entry's hash is the synthetic image's own hash, so the copy written below passes
        // verification. "noroms" gets hash 1 and no file, so it stays without a valid image.
        vantor::register_game(make_entry("tamsel", rom.hash(), "tamsel"));
        vantor::register_game(make_entry("noroms", 1, "noroms"));
        write_file(dir / "tamsel.z64", rom.image());
        // Builds the valid-image set from the files present now. Only "tamsel" has a matching
        // copy, which is why the listing shows "(No ROM)" for "noroms".
        vantor::verify_stored_images();
        vantor::set_current_game_id(std::nullopt);
    }

    test_support::SyntheticRom rom{0x1100};
};

TEST_F(CommandLineTest, SwitchesAndTheirMessages) {
    // Expected game listing: registration order, with "(No ROM)" on entries that lack a valid
    // stored image.
    const std::string list = "\"tamsel\" (Game tamsel)\n\"noroms\" (Game noroms) (No ROM)\n";
    // Expected mode listing for "tamsel": "textures" is left out and "hardmode" carries
    // "(Disabled)".
    const std::string modes = "\"speedrun\" (Speedrun Mode)\n\"hardmode\" (Hard Mode) (Disabled)\n";
    struct Case {
        std::vector<const char*> args;
        std::string stderr_text;
        // A value (even the empty string) means "tamsel" must be the current game with that mode
        // selected.
        std::optional<std::string> started_mode; // no value: nothing started
    } cases[] = {
        {{"--game", "tamsel"}, "", ""},
        {{"--game-mode", "speedrun", "--game", "tamsel"}, "", "speedrun"},
        {{"--game", "noroms", "--game", "tamsel"}, "", ""}, // the later switch wins
        {{"--game-mode", "speedrun"}, "", std::nullopt},
        {{"--game-mode"},
         "No argument was specified for the game mode. The game must be specified first to show "
         "the options.\n",
         std::nullopt},
        {{"--game"}, "No argument was specified for the game. Possible options are:\n" + list, std::nullopt},
        {{"--game", "noroms"},
         "Game \"noroms\" does not have a valid ROM. Please select a ROM on the launcher first.\n"
         "Game \"noroms\" is not available. Possible options are:\n" +
             list,
         std::nullopt},
        {{"--game", "nothing"}, "Game \"nothing\" is not available. Possible options are:\n" + list, std::nullopt},
        {{"--game", "tamsel", "--game-mode", "hardmode"},
         "Game mode \"hardmode\" is disabled. Please enable it on the mods menu first.\n"
         "Game mode \"hardmode\" is not available. Possible options are:\n" +
             modes,
         std::nullopt},
        {{"--game", "tamsel", "--game-mode", "textures"},
         "Game mode \"textures\" is not available. Possible options are:\n" + modes,
         std::nullopt},
        {{"--game", "tamsel", "--game-mode"},
         "No argument was specified for the game mode. Possible options are:\n" + modes,
         std::nullopt},
        {{"unrelated", "--show-console"}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        // argv[0] is the program name; only the case's switches follow it.
        std::vector<const char*> argv = {"tamsel"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The joined switches become the failure message, so a failing case can be identified.
        std::string joined;
        for (const char* a : c.args) {
            joined += std::string(a) + " ";
        }
        // parse_game_arguments sets the current game, so it is reset before every case; otherwise
        // an earlier successful case would look like a later start.
        vantor::set_current_game_id(std::nullopt);
        // Captures stderr around the parse only, so the comparison sees exactly the messages this
        // case produced.
        testing::internal::CaptureStderr();
        vantor::parse_game_arguments(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << joined;
        const auto started = vantor::get_current_game_id();
        if (c.started_mode) {
            EXPECT_EQ(started, std::optional<std::string>("tamsel")) << joined;
            EXPECT_EQ(vantor::get_selected_game_mode(), *c.started_mode) << joined;
        } else {
            EXPECT_FALSE(started.has_value()) << joined;
        }
    }
}

// A second entry with an id already in the registry is accepted (true), but lookups keep the first
// entry and the count stays 2. Its mod game id "other" is still passed to the register hook.
TEST_F(CommandLineTest, RegistrationKeepsTheFirstEntryAndRegistersModGameIds) {
    EXPECT_EQ(g_registered_mod_ids, (std::vector<std::string>{"tamsel", "noroms"}));
    vantor::GameEntry duplicate = make_entry("tamsel", 5, "other");
    duplicate.display_name = "Second";
    EXPECT_TRUE(vantor::register_game(duplicate));
    EXPECT_EQ(vantor::find_game("tamsel")->display_name, "Game tamsel");
    EXPECT_EQ(vantor::registered_games().size(), 2u);

    vantor::register_game(make_entry("plain", 5, "")); // no mods: the mod system is not asked
    // "plain" has an empty mod game id, so the hook is not called and the last recorded id is
    // still "other" from the duplicate.
    EXPECT_EQ(g_registered_mod_ids.back(), "other");
}

// An empty display name makes register_game end the process with code 1 and print the message on
// stdout, so the test checks it as an exit test.
TEST_F(CommandLineTest, AnEntryWithoutDisplayNameEndsTheProgram) {
    vantor::GameEntry nameless = make_entry("nameless", 5);
    nameless.display_name.clear();
    TAMSEL_EXPECT_EXIT_STDOUT(vantor::register_game(nameless), testing::ExitedWithCode(1),
                              "Game display name was not set.");
}

} // namespace
