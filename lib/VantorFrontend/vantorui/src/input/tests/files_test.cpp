// "controls.json" and "player_assignment.json": reading every form the files take, writing
// them back, and bringing saved players back onto the controllers connected now.
#include "event_fixture.h"
#include "port_reads.h"

#include <vantorui/input/input.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using input_test::g_program;
using input_test::InputEventTest;
using input_test::VirtualPad;
namespace vi = vantorinput;
using nlohmann::json;

class ControlsFileTest : public InputEventTest {
protected:
    // Runs the base fixture's setup first, then resets the store and installs the fake event
    // hooks. Nothing is written at `path` yet, so a case that loads it without calling load() sees
    // a missing file.
    void SetUp() override {
        InputEventTest::SetUp();
        // The fixture loaded a missing file; start each case from an empty store.
        vi::reset_input_state();
        vi::set_event_hooks(input_test::fake_event_hooks());
        path = dir_ / "controls.json";
    }
    // Writes the text and returns the loader's result. These cases expect true only for files that
    // carry a "profiles" list: a missing file, {"version": 1} and the first form all give false.
    bool load(const std::string& text) {
        write(path, text);
        return vi::load_input_profiles(path);
    }
    // Looks the profile up by its key. find_input_profile gives -1 for an unknown key, so check
    // for a missing profile with find_input_profile directly.
    static vi::InputField binding(const char* key, vi::GameInput input, size_t slot) {
        return vi::get_input_binding(vi::find_input_profile(key), input, slot);
    }
    // A slot past the end of the device's default list reads as an empty field. This lets cases
    // compare slot 1 even where the default has one key.
    static vi::InputField default_of(vi::InputDevice device, vi::GameInput input, size_t slot) {
        const auto& list = vi::get_default_bindings(static_cast<int32_t>(device), static_cast<uint32_t>(input));
        return slot < list.size() ? list[slot] : vi::InputField{};
    }
    // Confirms an assignment of two keyboard players.
    static void commit_two_keyboard_players() {
        // Works on the pending table (true) and clears it with {} so slots from an earlier commit
        // don't remain. Both slots hold no controller. save_player_assignment confirms the table
        // and prints a log line, which is captured and thrown away to keep the output quiet.
        vi::PlayerTable& pending = vi::get_player_table(true);
        pending = {};
        pending.slots[0] = {nullptr, true, 1};
        pending.slots[1] = {nullptr, true, 1};
        pending.count = 2;
        testing::internal::CaptureStdout();
        vi::save_player_assignment();
        testing::internal::GetCapturedStdout();
    }
    // A start of the program on the files of `folder`: the profiles, then the saved players,
    // brought back when there are any.
    static void start_from(const std::filesystem::path& folder) {
        // Acts like a program start: reset, load the folder's profiles, load its saved players,
        // then restore them. A folder with no files gives the built-in defaults and no saved
        // players. The assignment log lines are captured and discarded.
        vi::reset_input_state();
        vi::load_input_profiles(folder / "controls.json");
        testing::internal::CaptureStdout();
        vi::load_player_assignment(folder / "player_assignment.json");
        vi::restore_player_assignment();
        testing::internal::GetCapturedStdout();
    }
    // Saves the profiles, as leaving the controls tab does, and starts again.
    static void restart_from(const std::filesystem::path& folder) {
        // An ASSERT in this void helper returns only from the helper, so a failed save still lets
        // the calling case go on. A count of 2 afterwards shows the two keyboard players came back
        // from the folder's files.
        ASSERT_TRUE(vi::save_input_profiles(folder / "controls.json"));
        start_from(folder);
        ASSERT_EQ(vi::get_player_table(false).count, 2u);
    }
    // Every key on a game input of a keyboard player's profile moves that player alone: the
    // keys the rows show are the keys that play.
    static void expect_each_key_moves_its_player_alone() {
        // For each of the two players, checks that the keyboard profile it plays is its own player
        // keyboard profile. Then every non-empty, non-menu binding must move exactly that player:
        // ports_where must give the player's index as text, "0" or "1". Menu inputs are skipped
        // because a key on them moves no player.
        for (int player = 0; player < 2; player++) {
            const int profile = vi::get_player_profile(player, vi::InputDevice::Keyboard);
            EXPECT_EQ(profile, vi::find_player_keyboard_profile(player));
            for (uint32_t i = 0; i < vi::kGameInputCount; i++) {
                const auto input = static_cast<vi::GameInput>(i);
                for (size_t slot = 0; slot < 2; slot++) {
                    const vi::InputField key = vi::get_input_binding(profile, input, slot);
                    if (key != vi::InputField{} && !vi::is_menu_input(input)) {
                        EXPECT_EQ(input_test::ports_where(key.input_id, input_test::moves), std::to_string(player))
                            << "player " << player << ", " << vi::get_game_input_enum_name(input);
                    }
                }
            }
        }
    }
    // Both slots of every input of both keyboard players' own profiles.
    static std::vector<vi::InputField> keyboard_players_keys() {
        // Gathers 2 players × kGameInputCount inputs × 2 slots in a fixed order. Comparing two
        // results with == detects any single changed or moved key.
        std::vector<vi::InputField> keys;
        for (int player = 0; player < 2; player++) {
            for (uint32_t i = 0; i < vi::kGameInputCount; i++) {
                for (size_t slot = 0; slot < 2; slot++) {
                    keys.push_back(vi::get_input_binding(vi::find_player_keyboard_profile(player),
                                                         static_cast<vi::GameInput>(i), slot));
                }
            }
        }
        return keys;
    }
    std::filesystem::path path;
};

// With no file, the loader returns false, the two built-in profiles sit at indices 0 and 1, player
// 0 falls back to them, and their bindings are the defaults.
TEST_F(ControlsFileTest, WithoutAFileTheBuiltInProfilesGetTheirDefaults) {
    EXPECT_FALSE(vi::load_input_profiles(path));
    EXPECT_EQ(vi::get_sp_keyboard_profile(), 0);
    EXPECT_EQ(vi::get_sp_controller_profile(), 1);
    EXPECT_EQ(vi::get_player_profile(0, vi::InputDevice::Keyboard), 0);
    EXPECT_EQ(vi::get_player_profile(0, vi::InputDevice::Controller), 1);
    EXPECT_EQ(binding("keyboard_sp", vi::GameInput::B, 0), (vi::InputField{1, SDL_SCANCODE_LSHIFT}));
    EXPECT_EQ(binding("controller_sp", vi::GameInput::C_LEFT, 1), (vi::InputField{3, SDL_CONTROLLER_BUTTON_Y}));
}

// A file with no profiles still returns false and keeps only the two built-ins. Unlike a missing
// file, their bindings end up empty rather than the defaults.
TEST_F(ControlsFileTest, AFileWithoutProfilesLoadsNothing) {
    EXPECT_FALSE(load(R"({"version": 1})"));
    EXPECT_EQ(vi::get_input_profile_count(), 2u);
    EXPECT_EQ(binding("keyboard_sp", vi::GameInput::A, 0), vi::InputField{});
    EXPECT_EQ(binding("controller_sp", vi::GameInput::A, 0), vi::InputField{});
}

// The first form is an object keyed by device name and returns false because it has no "profiles"
// list. Keyboard A takes the file's key in slot 0 and nothing in slot 1. Every input the file
// leaves out, and the whole controller profile, keeps its defaults.
TEST_F(ControlsFileTest, TheFirstFormHoldsOnlyTheBuiltInBindings) {
    EXPECT_FALSE(load(R"({"keyboard": {"A": [{"input_type": 1, "input_id": 9}]}})"));
    EXPECT_EQ(binding("keyboard_sp", vi::GameInput::A, 0), (vi::InputField{1, 9}));
    EXPECT_EQ(binding("keyboard_sp", vi::GameInput::A, 1), vi::InputField{});
    EXPECT_EQ(binding("keyboard_sp", vi::GameInput::B, 0), default_of(vi::InputDevice::Keyboard, vi::GameInput::B, 0));
    for (size_t slot = 0; slot < 2; slot++) {
        EXPECT_EQ(binding("controller_sp", vi::GameInput::C_UP, slot),
                  default_of(vi::InputDevice::Controller, vi::GameInput::C_UP, slot));
    }
}

// The file names "Gamepad" for the first profile, and the checks below expect it to read as
// Controller and be listed as a custom controller profile. Entries without a name or device, and
// the trailing string, are skipped, yet the load still returns true.
TEST_F(ControlsFileTest, ProfilesAreReadEntryByEntry) {
    EXPECT_TRUE(load(R"({"version": 3, "controllers": [], "profiles": [
        {"key": "pad", "name": "Pad", "device": "Gamepad", "custom": true, "mappings": {
            "A": [{"input_type": 3, "input_id": 1}],
            "B": [{"input_type": 3, "input_id": 2}, {"input_type": 3, "input_id": 3}, {"input_type": 3, "input_id": 4}],
            "Z": [{"input_type": 1}, {"input_type": 4, "input_id": true}],
            "C_UP": [{"input_type": 3, "input_id": 2.9}, {"input_type": 3, "input_id": 1e20}],
            "C_DOWN": [{"input_type": -1e300, "input_id": 1}]}},
        {"key": "twice", "name": "First", "device": "Controller", "mappings": {}},
        {"key": "twice", "name": "Second", "device": "Keyboard", "mappings": {"L": [{"input_type": 3, "input_id": 7}]}},
        {"key": "no_name", "device": "Keyboard"},
        {"key": "no_device", "name": "x"},
        {"key": "kb", "name": "Keys", "device": "Keyboard"},
        "not an object"]})"));
    // ASSERT_GE stops the case here if "pad" was not loaded, because every later lookup depends on
    // it.
    const int pad = vi::find_input_profile("pad");
    ASSERT_GE(pad, 0);
    EXPECT_EQ(vi::get_input_profile_name(pad), "Pad");
    EXPECT_EQ(vi::get_input_profile_device(pad), vi::InputDevice::Controller);
    EXPECT_EQ(vi::get_custom_profiles(vi::InputDevice::Controller), std::vector<int>{pad});
    EXPECT_EQ(binding("pad", vi::GameInput::A, 0), (vi::InputField{3, 1}));
    EXPECT_EQ(binding("pad", vi::GameInput::A, 1), vi::InputField{});       // one element: slot 1 as it was
    EXPECT_EQ(binding("pad", vi::GameInput::B, 1), (vi::InputField{3, 3})); // the third element is ignored
    // A binding without its id keeps the slot as it was (empty in a new profile); a boolean
    // id reads as a number.
    EXPECT_EQ(binding("pad", vi::GameInput::Z, 0), vi::InputField{});
    EXPECT_EQ(binding("pad", vi::GameInput::Z, 1), (vi::InputField{4, 1}));
    // A fractional number is cut to its integer; one past the 32-bit range is no binding.
    EXPECT_EQ(binding("pad", vi::GameInput::C_UP, 0), (vi::InputField{3, 2}));
    // 1e20 does not fit a 32-bit id, so that slot stays empty. The type -1e300 in C_DOWN is out of
    // range the same way.
    EXPECT_EQ(binding("pad", vi::GameInput::C_UP, 1), vi::InputField{});
    EXPECT_EQ(binding("pad", vi::GameInput::C_DOWN, 0), vi::InputField{});
    // Of two entries with the same key, the first entry's name and device are kept, and the second
    // entry's mappings are still applied.
    const int twice = vi::find_input_profile("twice");
    EXPECT_EQ(vi::get_input_profile_name(twice), "First");
    EXPECT_EQ(vi::get_input_profile_device(twice), vi::InputDevice::Controller);
    EXPECT_EQ(binding("twice", vi::GameInput::L, 0), (vi::InputField{3, 7}));
    // What the second entry leaves out takes the defaults of the device it names.
    EXPECT_EQ(binding("twice", vi::GameInput::A, 0), default_of(vi::InputDevice::Keyboard, vi::GameInput::A, 0));
    // An entry missing its name or its device produces no profile.
    EXPECT_EQ(vi::find_input_profile("no_name"), -1);
    EXPECT_EQ(vi::find_input_profile("no_device"), -1);
    // Without mappings: the device's defaults.
    EXPECT_EQ(binding("kb", vi::GameInput::START, 0), (vi::InputField{1, SDL_SCANCODE_RETURN}));
}

// Builds one custom keyboard profile with a single binding and ties a controller identity to it.
// The case then checks the written JSON field by field, and finally reloads it into an empty
// store.
TEST_F(ControlsFileTest, WhatIsSavedLoadsBack) {
    vi::load_input_profiles(path);
    const int custom = vi::add_input_profile("mine", "Mine", vi::InputDevice::Keyboard, true);
    vi::set_input_binding(custom, vi::GameInput::R, 1, {1, SDL_SCANCODE_T});
    // The identity's numbers are written as decimals, so 0x045E, 0x028E, 0x0110 and 0xBEEF appear
    // below as 1118, 654, 272 and 48879.
    const vi::ControllerIdentity pad = vi::make_controller_identity("S1", 0x045E, 0x028E, 0x0110, 0xBEEF);
    vi::assign_controller_profile(pad, custom);
    ASSERT_TRUE(vi::save_input_profiles(path));

    const json saved = json::parse(read(path));
    EXPECT_EQ(saved["version"], 3);
    ASSERT_EQ(saved["profiles"].size(), 3u);
    EXPECT_EQ(saved["profiles"][0]["key"], "keyboard_sp");
    EXPECT_EQ(saved["profiles"][2]["device"], "Keyboard");
    // A saved profile lists every game input. An unbound slot is written as a pair of zeros, as A
    // shows, rather than being left out.
    EXPECT_EQ(saved["profiles"][2]["mappings"].size(), vi::kGameInputCount);
    EXPECT_EQ(saved["profiles"][2]["mappings"]["A"], json::parse(R"([{"input_id":0,"input_type":0},)"
                                                                 R"({"input_id":0,"input_type":0}])"));
    EXPECT_EQ(saved["controllers"][0],
              json::parse(R"({"guid": {"serial": "S1", "vendor": 1118, "product": 654, "version": 272,
                                       "crc16": 48879}, "profile": "mine"})"));

    // After the reset, the reload gives "mine" the same index it had before, 2, because the
    // profiles are written and read in the same order: the built-ins first.
    vi::reset_input_state();
    EXPECT_TRUE(vi::load_input_profiles(path));
    const int loaded = vi::find_input_profile("mine");
    EXPECT_EQ(loaded, custom);
    EXPECT_TRUE(vi::is_input_profile_custom(loaded));
    EXPECT_EQ(vi::get_input_binding(loaded, vi::GameInput::R, 1), (vi::InputField{1, SDL_SCANCODE_T}));
    const std::vector<vi::KnownController> known = vi::get_known_controllers();
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].identity.hash, pad.hash);
    EXPECT_EQ(known[0].identity.serial, "S1");
    EXPECT_EQ(known[0].profile, loaded);
}

// Whether a player chose the keys of its own keyboard profile is kept with the profile: a
// later assignment decides only the keys of the player that did not.
TEST_F(ControlsFileTest, PlayerKeyboardProfilesKeepWhetherThePlayerChoseTheKeys) {
    // The first commit creates both player keyboard profiles. Only player 1 then binds a key, so
    // only player 1's profile is marked edited.
    constexpr vi::InputField kKeyF{1, SDL_SCANCODE_F};
    vi::load_input_profiles(path);
    commit_two_keyboard_players();
    const int given = vi::find_player_keyboard_profile(0);
    const int chosen = vi::find_player_keyboard_profile(1);
    vi::set_input_binding(chosen, vi::GameInput::START, 0, kKeyF);
    ASSERT_TRUE(vi::save_input_profiles(path));

    const json saved = json::parse(read(path));
    ASSERT_EQ(saved["profiles"].size(), 4u);
    // Only the player keyboard profiles carry "edited"; profile 0 is the single-player keyboard,
    // which has no such field.
    EXPECT_FALSE(saved["profiles"][0].contains("edited")); // only player keyboard profiles have it
    EXPECT_EQ(saved["profiles"][2]["key"], "keyboard_mp_player_0");
    EXPECT_EQ(saved["profiles"][2]["edited"], false);
    EXPECT_EQ(saved["profiles"][3]["edited"], true);

    vi::reset_input_state();
    EXPECT_TRUE(vi::load_input_profiles(path));
    EXPECT_FALSE(vi::is_input_profile_edited(given));
    EXPECT_TRUE(vi::is_input_profile_edited(chosen));
    // The second commit decides player 0's keys again because it is not edited. Return stays on
    // START, but player 0's default APPLY_MENU key is F, and F now belongs to player 1, so
    // APPLY_MENU is left empty.
    commit_two_keyboard_players();
    EXPECT_EQ(binding("keyboard_mp_player_0", vi::GameInput::START, 0), (vi::InputField{1, SDL_SCANCODE_RETURN}));
    EXPECT_EQ(binding("keyboard_mp_player_0", vi::GameInput::APPLY_MENU, 0), vi::InputField{}); // F is taken
    EXPECT_EQ(binding("keyboard_mp_player_1", vi::GameInput::START, 0), kKeyF);
}

// A file written before the mark was kept tells by the keys: a player keyboard profile with
// the default keys or none has what the program gave it, any other was the player's choice.
TEST_F(ControlsFileTest, WithoutTheMarkAPlayerKeyboardProfileTellsByItsKeys) {
    // "empty" binds every input to two zero pairs, which are the same as no keys at all.
    json empty = json::object();
    for (uint32_t i = 0; i < vi::kGameInputCount; i++) {
        empty[vi::get_game_input_enum_name(static_cast<vi::GameInput>(i))] =
            json::parse(R"([{"input_type": 0, "input_id": 0}, {"input_type": 0, "input_id": 0}])");
    }
    const json one_key = json::parse(R"({"A": [{"input_type": 1, "input_id": 9}]})");
    // Each case becomes the profile of a different player index, 0 to 5. The expected mark is
    // checked per player: an explicit boolean wins, and otherwise any key that differs from the
    // defaults counts as edited.
    struct Case {
        const char* what;
        json entry; // besides the key, name and device
        bool edited;
    };
    const Case cases[] = {
        {"the default keys", json::object(), false},
        {"no keys", {{"mappings", empty}}, false},
        {"a key of its own", {{"mappings", one_key}}, true},
        {"a mark that is not a boolean", {{"mappings", one_key}, {"edited", 1}}, true},
        {"marked unchanged", {{"mappings", one_key}, {"edited", false}}, false},
        {"marked changed", {{"mappings", empty}, {"edited", true}}, true},
    };
    json profiles = json::array();
    for (size_t i = 0; i < std::size(cases); i++) {
        json entry = cases[i].entry;
        entry["key"] = vi::get_player_keyboard_profile_key(static_cast<int>(i));
        entry["name"] = "Keys";
        entry["device"] = "Keyboard";
        profiles.push_back(entry);
    }
    // Every entry has a key, name and device, so all six load, and the file returns true because
    // it has "profiles".
    EXPECT_TRUE(load(json{{"version", 3}, {"profiles", profiles}, {"controllers", json::array()}}.dump()));
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(vi::is_input_profile_edited(vi::find_player_keyboard_profile(static_cast<int>(i))), cases[i].edited)
            << cases[i].what;
    }
}

// One keyboard serves every keyboard player. After a commit, and after a restart that brings
// the profiles and the players back from the files, the keys a player chose stay its own and a
// player that never chose keys holds only the default keys no other keyboard player holds.
TEST_F(ControlsFileTest, NoKeyMovesTwoKeyboardPlayers) {
    // Each case runs twice, without and with a restart. Each run uses its own numbered folder, so
    // no files carry over from one run to the next.
    constexpr vi::InputField kKeyF{1, SDL_SCANCODE_F};
    constexpr vi::InputField kKeyG{1, SDL_SCANCODE_G};
    struct Choice {
        int player;
        vi::GameInput input;
        vi::InputField key;
    };
    // A player's keys: the default keys or none, except the listed inputs, which have no key
    // or their default key instead; then the player's own choices.
    struct Keys {
        // An entry in `except` flips the rule for its input. With defaults true, a listed input
        // has no key; with defaults false, it has its default key.
        bool defaults;
        std::vector<vi::GameInput> except;
    };
    struct Case {
        const char* what;
        // The first commit creates the player keyboard profiles, which the choices need. The
        // second commit then decides the unedited player's keys against what the other player
        // chose.
        std::vector<Choice> choices; // made between the first and the second commit
        Keys keys[2];
    };
    const Case cases[] = {
        {"nobody chose keys", {}, {{true, {}}, {false, {}}}},
        // The first still holds every other default key, Return (menu accept) and F among them.
        {"the first changes Start to F", {{0, vi::GameInput::START, kKeyF}}, {{true, {}}, {false, {}}}},
        {"the first moves A to G", {{0, vi::GameInput::A, kKeyG}}, {{true, {}}, {false, {vi::GameInput::A}}}},
        {"the second gives Start the F key",
         {{1, vi::GameInput::START, kKeyF}},
         {{true, {vi::GameInput::APPLY_MENU}}, {false, {}}}},
        {"both choose a key",
         {{0, vi::GameInput::START, kKeyF}, {1, vi::GameInput::START, kKeyG}},
         {{true, {}}, {false, {}}}},
    };
    int run = 0;
    for (const Case& c : cases) {
        for (const bool restart : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (restart ? ", after a restart" : ""));
            // run counts every pass, so the folders are numbered 0 to 9 across the five cases and
            // two passes.
            const std::filesystem::path folder = dir_ / std::to_string(run++);
            std::filesystem::create_directories(folder);
            start_from(folder);
            commit_two_keyboard_players();
            for (const Choice& choice : c.choices) {
                vi::set_input_binding(vi::find_player_keyboard_profile(choice.player), choice.input, 0, choice.key);
            }
            commit_two_keyboard_players();
            if (restart) {
                restart_from(folder);
            }

            int profiles[2];
            std::vector<vi::InputField> held[2]; // every key bound in the profile
            for (int player = 0; player < 2; player++) {
                profiles[player] = vi::get_player_profile(player, vi::InputDevice::Keyboard);
                ASSERT_EQ(profiles[player], vi::find_player_keyboard_profile(player));
                const Keys& keys = c.keys[player];
                for (uint32_t i = 0; i < vi::kGameInputCount; i++) {
                    const auto input = static_cast<vi::GameInput>(i);
                    const bool listed = std::find(keys.except.begin(), keys.except.end(), input) != keys.except.end();
                    // XOR of `defaults` and `listed`. For example, player 1 in "the first moves A
                    // to G" has defaults false; A is listed, so it expects A's default key, and
                    // every other input expects none.
                    vi::InputField expected =
                        keys.defaults != listed ? default_of(vi::InputDevice::Keyboard, input, 0) : vi::InputField{};
                    // A choice the player made overrides the rule for that input.
                    for (const Choice& choice : c.choices) {
                        if (choice.player == player && choice.input == input) {
                            expected = choice.key;
                        }
                    }
                    EXPECT_EQ(vi::get_input_binding(profiles[player], input, 0), expected)
                        << "player " << player << ", " << vi::get_game_input_enum_name(input);
                    // Slot 1 is expected empty for every input in every case.
                    EXPECT_EQ(vi::get_input_binding(profiles[player], input, 1), vi::InputField{});
                    for (size_t slot = 0; slot < 2; slot++) {
                        const vi::InputField key = vi::get_input_binding(profiles[player], input, slot);
                        if (key != vi::InputField{}) {
                            held[player].push_back(key);
                        }
                    }
                }
            }
            // Nothing held by player 0 in either slot may appear among player 1's keys.
            for (const vi::InputField& key : held[0]) {
                EXPECT_EQ(std::count(held[1].begin(), held[1].end(), key), 0) << "key " << key.input_id;
            }
        }
    }
}

// A binding scan gives one keyboard player a key that the other holds: the key leaves the
// other at once (its row shows it gone), so that each key moves only the player whose rows
// show it, and a restart brings back the very keys shown before it. The keys of a player that
// never chose any are decided at once as well: the first such player gets a default key
// back as soon as no other player holds it.
TEST_F(ControlsFileTest, AScannedKeyLeavesTheOtherKeyboardPlayerAtOnceAndForGood) {
    using vi::GameInput;
    // Each scan binds one key through the same path the controls rows use: start_input_scan, then
    // a key event pumped through the hooks.
    struct Binding {
        int player;
        GameInput input;
        SDL_Scancode key; // slot 0's; SDL_SCANCODE_UNKNOWN for none
    };
    struct Case {
        const char* what;
        std::vector<Binding> scans; // in this order, after two keyboard players were confirmed
        // The same expectations are checked right after the scans and again after a restart.
        std::vector<Binding> shown; // then, and after a restart
    };
    constexpr SDL_Scancode kNone = SDL_SCANCODE_UNKNOWN;
    const Case cases[] = {
        {"the second binds the first's Up",
         {{1, GameInput::Y_AXIS_POS, SDL_SCANCODE_W}},
         {{0, GameInput::Y_AXIS_POS, kNone}, {1, GameInput::Y_AXIS_POS, SDL_SCANCODE_W}}},
        {"the second binds the first's D-pad Up",
         {{1, GameInput::DPAD_UP, SDL_SCANCODE_I}},
         {{0, GameInput::DPAD_UP, kNone}, {1, GameInput::DPAD_UP, SDL_SCANCODE_I}}},
        // The first gives Space up, so the second, that never chose keys, gets it on A.
        {"the first had moved A to G",
         {{0, GameInput::A, SDL_SCANCODE_G}, {1, GameInput::Y_AXIS_POS, SDL_SCANCODE_W}},
         {{0, GameInput::A, SDL_SCANCODE_G},
          {0, GameInput::Y_AXIS_POS, kNone},
          {1, GameInput::A, SDL_SCANCODE_SPACE},
          {1, GameInput::Y_AXIS_POS, SDL_SCANCODE_W}}},
        {"both had changed a key",
         {{0, GameInput::A, SDL_SCANCODE_G},
          {1, GameInput::START, SDL_SCANCODE_H},
          {1, GameInput::Y_AXIS_POS, SDL_SCANCODE_W}},
         {{0, GameInput::A, SDL_SCANCODE_G},
          {0, GameInput::Y_AXIS_POS, kNone},
          {1, GameInput::START, SDL_SCANCODE_H},
          {1, GameInput::Y_AXIS_POS, SDL_SCANCODE_W}}},
        {"the second moves Up on to H",
         {{1, GameInput::Y_AXIS_POS, SDL_SCANCODE_W}, {1, GameInput::Y_AXIS_POS, SDL_SCANCODE_H}},
         {{0, GameInput::Y_AXIS_POS, SDL_SCANCODE_W}, {1, GameInput::Y_AXIS_POS, SDL_SCANCODE_H}}},
        {"the first binds W again",
         {{1, GameInput::Y_AXIS_POS, SDL_SCANCODE_W}, {0, GameInput::Y_AXIS_POS, SDL_SCANCODE_W}},
         {{0, GameInput::Y_AXIS_POS, SDL_SCANCODE_W}, {1, GameInput::Y_AXIS_POS, kNone}}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder = dir_ / std::to_string(run++);
        std::filesystem::create_directories(folder);
        start_from(folder);
        commit_two_keyboard_players();
        for (const Binding& scan : c.scans) {
            vi::start_input_scan(scan.player, scan.input, 0, vi::InputDevice::Keyboard);
            // The pumped key ends the scan; if the scan were still running, the later checks would
            // read a half-finished binding, so the case stops there.
            pump({key(scan.key)});
            ASSERT_FALSE(vi::is_scanning_input());
        }
        // Captured once, after every scan, and compared after the restart to prove the restart
        // changed no key.
        const std::vector<vi::InputField> before = keyboard_players_keys();
        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(restarted ? "after a restart" : "at once");
            if (restarted) {
                restart_from(folder);
                EXPECT_TRUE(keyboard_players_keys() == before) << "the restart changed a key";
            }
            for (const Binding& shown : c.shown) {
                const vi::InputField expected =
                    shown.key == kNone ? vi::InputField{} : vi::InputField{1, static_cast<int32_t>(shown.key)};
                EXPECT_EQ(vi::get_input_binding(vi::get_player_profile(shown.player, vi::InputDevice::Keyboard),
                                                shown.input, 0),
                          expected)
                    << "player " << shown.player << ", " << vi::get_game_input_enum_name(shown.input);
            }
            expect_each_key_moves_its_player_alone();
        }
    }
}

// A file written before bindings took their keys from the other keyboard players can hold a
// key on two of them. The restart gives it to one, and the next restart changes nothing: a key
// the player chose beats a key the program gave, and of two players that chose it, the first
// keeps it. A key on a menu input moves no player: it stays where it is.
TEST_F(ControlsFileTest, AKeyTwoKeyboardPlayersHoldInAnOlderFileGoesToOne) {
    using vi::GameInput;
    // A player keyboard profile of the file: the default keys or none, with the listed ones.
    const auto entry = [](int player, bool edited, bool defaults, std::vector<std::pair<GameInput, int>> keys) {
        json mappings = json::object();
        for (uint32_t i = 0; i < vi::kGameInputCount; i++) {
            const auto input = static_cast<GameInput>(i);
            int32_t scancode = defaults ? default_of(vi::InputDevice::Keyboard, input, 0).input_id : 0;
            for (const auto& [listed, key] : keys) {
                scancode = listed == input ? key : scancode;
            }
            mappings[vi::get_game_input_enum_name(input)] =
                scancode == 0 ? json::array() : json::array({{{"input_type", 1}, {"input_id", scancode}}});
        }
        return json{{"key", vi::get_player_keyboard_profile_key(player)},
                    {"name", vi::get_player_keyboard_profile_name(player)},
                    {"device", "Keyboard"},
                    {"custom", false},
                    {"mappings", mappings},
                    {"edited", edited}};
    };
    struct Case {
        const char* what;
        json first;
        json second;
        // COUNT never equals a real input in the loop below, so it means the player holds W on no
        // input at all.
        GameInput first_input; // where each holds the key afterwards (COUNT: nowhere)
        GameInput second_input;
    };
    const Case cases[] = {
        {"both chose W for Up", entry(0, true, true, {{GameInput::A, SDL_SCANCODE_G}}),
         entry(1, true, false, {{GameInput::Y_AXIS_POS, SDL_SCANCODE_W}}), GameInput::Y_AXIS_POS, GameInput::COUNT},
        {"both chose W, on other inputs", entry(0, true, true, {}),
         entry(1, true, false, {{GameInput::DPAD_UP, SDL_SCANCODE_W}}), GameInput::Y_AXIS_POS, GameInput::COUNT},
        {"only the second chose W", entry(0, false, true, {}),
         entry(1, true, false, {{GameInput::Y_AXIS_POS, SDL_SCANCODE_W}}), GameInput::COUNT, GameInput::Y_AXIS_POS},
        {"the first holds W on a menu input",
         entry(0, true, true, {{GameInput::APPLY_MENU, SDL_SCANCODE_W}, {GameInput::Y_AXIS_POS, SDL_SCANCODE_G}}),
         entry(1, true, false, {{GameInput::Y_AXIS_POS, SDL_SCANCODE_W}}), GameInput::APPLY_MENU,
         GameInput::Y_AXIS_POS},
    };
    constexpr vi::InputField kW{1, SDL_SCANCODE_W};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder = dir_ / std::to_string(run++);
        std::filesystem::create_directories(folder);
        write(folder / "controls.json",
              json{{"version", 3}, {"profiles", {c.first, c.second}}, {"controllers", json::array()}}.dump());
        // Two saved keyboard players, so start_from restores both and the profiles are matched up
        // on the first start.
        write(folder / "player_assignment.json", R"({"version": 1, "players": [{"type": "keyboard"},
                                                                               {"type": "keyboard"}]})");
        start_from(folder);
        ASSERT_EQ(vi::get_player_table(false).count, 2u);
        // The first start's result is the reference. The second start has to reproduce it exactly.
        const std::vector<vi::InputField> first_start = keyboard_players_keys();
        for (const bool again : {false, true}) {
            SCOPED_TRACE(again ? "the next start" : "the first start");
            if (again) {
                restart_from(folder);
                EXPECT_TRUE(keyboard_players_keys() == first_start);
            }
            const GameInput holding[2] = {c.first_input, c.second_input};
            for (int player = 0; player < 2; player++) {
                const int profile = vi::find_player_keyboard_profile(player);
                for (uint32_t i = 0; i < vi::kGameInputCount; i++) {
                    const auto input = static_cast<GameInput>(i);
                    // For each input, the binding is W exactly when that input is the one the case
                    // names for this player.
                    EXPECT_EQ(vi::get_input_binding(profile, input, 0) == kW, input == holding[player])
                        << "player " << player << ", " << vi::get_game_input_enum_name(input);
                }
            }
            expect_each_key_moves_its_player_alone();
        }
    }
}

// Two keyboard players and the profiles they may choose on their cards: each plays a key of
// its own, whatever it chooses and binds, at once, after the next commit and after a restart.
// A choice or binding that would let one key drive both is refused, with the key and the
// player; a profile others may play (the single-player keyboard, a custom one) is changed only
// by the binding its player makes.
TEST_F(ControlsFileTest, NoProfileChoiceOrBindingGivesOneKeyToTwoKeyboardPlayers) {
    using vi::GameInput;
    // Choose picks a profile for a player, Bind scans a key into the profile the player plays, and
    // Reset returns that profile to the device defaults. An empty `refusal` means the step is
    // carried out; otherwise it is the exact message expected.
    enum class Kind { Choose, Bind, Reset };
    enum Target { kOwn, kFirstsOwn, kSingle, kCustomDefaults, kCustomOther };
    struct Step {
        Kind kind;
        int player;
        Target profile;  // Choose: the profile chosen
        GameInput input; // Bind: the input, given the key below in slot 0
        SDL_Scancode key;
        const char* refusal; // empty: done
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    constexpr GameInput kUp = GameInput::Y_AXIS_POS;
    constexpr SDL_Scancode kNoKey = SDL_SCANCODE_UNKNOWN;
    const Case cases[] = {
        {"the second chooses the single-player keyboard",
         {{Kind::Choose, 1, kSingle, kUp, kNoKey, "Not chosen: Player 1 plays W, S, A, D and 14 more of Keyboard (SP)"}}},
        {"the second chooses a custom profile of the default keys",
         {{Kind::Choose, 1, kCustomDefaults, kUp, kNoKey,
           "Not chosen: Player 1 plays W, S, A, D and 14 more of Custom Defaults"}}},
        {"the second chooses the first's own profile",
         {{Kind::Choose, 1, kFirstsOwn, kUp, kNoKey, "Not chosen: Keyboard (Player 1) is Player 1's own"}}},
        {"the second plays other keys and binds W there",
         {{Kind::Choose, 1, kCustomOther, kUp, kNoKey, ""}, {Kind::Bind, 1, kOwn, kUp, SDL_SCANCODE_W, ""}}},
        {"the first plays the single-player keyboard and the second binds W",
         {{Kind::Choose, 0, kSingle, kUp, kNoKey, ""}, {Kind::Bind, 1, kOwn, kUp, SDL_SCANCODE_W, "Not bound: Player 1 plays W"}}},
        {"the first plays the single-player keyboard and the second chooses the same",
         {{Kind::Choose, 0, kSingle, kUp, kNoKey, ""},
          {Kind::Choose, 1, kSingle, kUp, kNoKey, "Not chosen: Player 1 plays W, S, A, D and 14 more of Keyboard (SP)"}}},
        {"the second resets the other keys to the defaults the first plays",
         {{Kind::Choose, 1, kCustomOther, kUp, kNoKey, ""},
          {Kind::Reset, 1, kOwn, kUp, kNoKey, "Not bound: Player 1 plays W, S, A, D and 14 more"}}},
        {"the first goes back to its own profile",
         {{Kind::Choose, 0, kSingle, kUp, kNoKey, ""}, {Kind::Choose, 0, kOwn, kUp, kNoKey, ""}}},
    };
    // Custom profiles: one with the keyboard defaults, one with keys no default has.
    const auto other_keys = [] {
        // Every input starts empty, then T, G and N are placed on Up, Down and A, keys that no
        // default holds.
        json mappings = json::object();
        for (uint32_t i = 0; i < vi::kGameInputCount; i++) {
            mappings[vi::get_game_input_enum_name(static_cast<GameInput>(i))] = json::array();
        }
        const std::pair<GameInput, SDL_Scancode> keys[] = {{GameInput::Y_AXIS_POS, SDL_SCANCODE_T},
                                                           {GameInput::Y_AXIS_NEG, SDL_SCANCODE_G},
                                                           {GameInput::A, SDL_SCANCODE_N}};
        for (const auto& [input, key] : keys) {
            mappings[vi::get_game_input_enum_name(input)] = json::array({{{"input_type", 1}, {"input_id", key}}});
        }
        return mappings;
    }();
    // keyboard_sp and custom_defaults have no mappings, so both load with the keyboard defaults.
    // custom_other takes the keys above.
    const json file = {
        {"version", 3},
        {"profiles",
         {{{"key", "keyboard_sp"}, {"name", "Keyboard (SP)"}, {"device", "Keyboard"}, {"custom", false}},
          {{"key", "custom_defaults"}, {"name", "Custom Defaults"}, {"device", "Keyboard"}, {"custom", true}},
          {{"key", "custom_other"},
           {"name", "Custom Other"},
           {"device", "Keyboard"},
           {"custom", true},
           {"mappings", other_keys}}}},
        {"controllers", json::array()}};

    const auto all_bindings = [](int profile) {
        std::vector<vi::InputField> fields;
        for (uint32_t i = 0; i < vi::kGameInputCount; i++) {
            for (size_t slot = 0; slot < 2; slot++) {
                fields.push_back(vi::get_input_binding(profile, static_cast<GameInput>(i), slot));
            }
        }
        return fields;
    };
    // What each player plays is what its rows show, and no key moves both.
    const auto expect_keys_apart = [] {
        for (int player = 0; player < 2; player++) {
            const int profile = vi::get_player_profile(player, vi::InputDevice::Keyboard);
            for (uint32_t i = 0; i < vi::kGameInputCount; i++) {
                const auto input = static_cast<GameInput>(i);
                const vi::InputField key = vi::get_input_binding(profile, input, 0);
                if (key != vi::InputField{} && !vi::is_menu_input(input)) {
                    EXPECT_EQ(input_test::ports_where(key.input_id, input_test::moves), std::to_string(player))
                        << "player " << player << ", " << vi::get_game_input_enum_name(input);
                }
            }
        }
        for (int scancode = 1; scancode < SDL_NUM_SCANCODES; scancode++) {
            EXPECT_LE(input_test::ports_where(scancode, input_test::moves).size(), 1u) << "scancode " << scancode;
        }
    };

    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder = dir_ / std::to_string(run++);
        std::filesystem::create_directories(folder);
        write(folder / "controls.json", file.dump());
        start_from(folder);
        commit_two_keyboard_players();
        // The trailing return -1 is reached only for a Target outside the five listed.
        const auto profile_of = [](int player, Target target) {
            switch (target) {
            case kOwn: return vi::find_player_keyboard_profile(player);
            case kFirstsOwn: return vi::find_player_keyboard_profile(0);
            case kSingle: return vi::get_sp_keyboard_profile();
            case kCustomDefaults: return vi::find_input_profile("custom_defaults");
            case kCustomOther: return vi::find_input_profile("custom_other");
            }
            return -1;
        };
        // Snapshots of the three profiles more than one player may play. Each one must stay
        // unchanged unless a Bind or Reset step wrote into it.
        const int shared[] = {profile_of(0, kSingle), profile_of(0, kCustomDefaults), profile_of(0, kCustomOther)};
        std::vector<std::vector<vi::InputField>> shared_before;
        for (const int profile : shared) {
            shared_before.push_back(all_bindings(profile));
        }
        std::vector<int> written; // the shared profiles a player's own binding changed

        for (const Step& step : c.steps) {
            const int before = vi::get_player_profile(step.player, vi::InputDevice::Keyboard);
            // Clears any message left by an earlier step, so the take after the step reads only
            // this step's refusal.
            vi::take_input_refusal();
            switch (step.kind) {
            case Kind::Choose:
                // set_player_profile returns true exactly when no refusal is expected.
                EXPECT_EQ(vi::set_player_profile(step.player, profile_of(step.player, step.profile),
                                                 vi::InputDevice::Keyboard),
                          *step.refusal == '\0');
                break;
            case Kind::Bind:
                vi::start_input_scan(step.player, step.input, 0, vi::InputDevice::Keyboard);
                pump({key(step.key)});
                ASSERT_FALSE(vi::is_scanning_input());
                break;
            // Resets the profile the player plays, captured before the step, not the step's
            // `profile` target.
            case Kind::Reset: vi::reset_profile_bindings(before, vi::InputDevice::Keyboard); break;
            }
            EXPECT_EQ(vi::take_input_refusal(), step.refusal);
            if (step.kind == Kind::Choose) {
                // A refused choice leaves the player on the profile it had before the step.
                EXPECT_EQ(vi::get_player_profile(step.player, vi::InputDevice::Keyboard),
                          *step.refusal == '\0' ? profile_of(step.player, step.profile) : before);
            } else {
                // Bind and Reset write into `before`. This exempts that shared profile from the
                // unchanged check.
                written.push_back(before);
            }
            if (step.kind == Kind::Bind) {
                const vi::InputField bound = vi::get_input_binding(before, step.input, 0);
                const vi::InputField wanted{1, static_cast<int32_t>(step.key)};
                // An accepted bind puts the key in slot 0; a refused one leaves a different key
                // there.
                EXPECT_EQ(bound == wanted, *step.refusal == '\0');
            }
        }
        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(restarted ? "after the next commit and a restart" : "at once");
            if (restarted) {
                // The next commit must already keep the keys apart. After the restart, each player
                // is back on its own keyboard profile, whatever it had chosen before.
                commit_two_keyboard_players();
                expect_keys_apart();
                restart_from(folder);
                for (int player = 0; player < 2; player++) {
                    EXPECT_EQ(vi::get_player_profile(player, vi::InputDevice::Keyboard),
                              vi::find_player_keyboard_profile(player));
                }
            }
            expect_keys_apart();
            for (size_t i = 0; i < std::size(shared); i++) {
                if (std::find(written.begin(), written.end(), shared[i]) == written.end()) {
                    EXPECT_TRUE(all_bindings(shared[i]) == shared_before[i])
                        << vi::get_input_profile_name(shared[i]) << " changed";
                }
            }
        }
    }
}

TEST_F(ControlsFileTest, MalformedControllerEntriesAreSkipped) {
    // Only the first entry is complete and names an existing profile. A guid missing fields, a
    // guid that is not an object, an unknown profile name and a bare number are skipped, yet the
    // load still returns true.
    EXPECT_TRUE(load(R"({"version": 3, "profiles": [], "controllers": [
        {"guid": {"serial": "", "vendor": 1, "product": 2, "version": 3, "crc16": 4}, "profile": "controller_sp"},
        {"guid": {"serial": "", "vendor": 1}, "profile": "controller_sp"},
        {"guid": "x", "profile": "controller_sp"},
        {"guid": {"serial": "", "vendor": 5, "product": 2, "version": 3, "crc16": 4}, "profile": "missing"},
        7]})"));
    const std::vector<vi::KnownController> known = vi::get_known_controllers();
    ASSERT_EQ(known.size(), 1u);
    // An empty serial still gives an identity, and its hash matches one built from the same five
    // values.
    EXPECT_EQ(known[0].identity.hash, vi::make_controller_identity("", 1, 2, 3, 4).hash);
    EXPECT_EQ(known[0].profile, vi::get_sp_controller_profile());
}

// ---- Player assignment file -------------------------------------------------------------

class AssignmentFileTest : public InputEventTest {
protected:
    // This fixture does not reset the store after the base setup. The assignment file path sits in
    // the same directory as the profiles.
    void SetUp() override {
        InputEventTest::SetUp();
        path = dir_ / "player_assignment.json";
    }
    // Returns what the loader printed, so cases can check the log line as well as the loaded list.
    std::string load(const std::string& text) {
        write(path, text);
        testing::internal::CaptureStdout();
        vi::load_player_assignment(path);
        return testing::internal::GetCapturedStdout();
    }
    std::string restore() {
        testing::internal::CaptureStdout();
        vi::restore_player_assignment();
        return testing::internal::GetCapturedStdout();
    }
    // The hash is written as a decimal string because the loader rejects a number there. Serial
    // and occurrence are written alongside it.
    static std::string controller_entry(uint64_t hash, int occurrence, const std::string& serial = "") {
        return json{
            {"type", "controller"}, {"hash", std::to_string(hash)}, {"serial", serial}, {"occurrence", occurrence}}
            .dump();
    }
    std::filesystem::path path;
};

TEST_F(AssignmentFileTest, ConfirmWritesThePlayersAndTheFileReadsBack) {
    // The log shows that loading a missing assignment file succeeds with zero players.
    auto pad = plug_pad();
    testing::internal::CaptureStdout();
    vi::load_player_assignment(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[assignment] file " + path.string() + ", 0 saved player(s) loaded\n");
    vi::start_player_assignment();
    // The pad's A press comes before the Space key, so the controller becomes player 0 and the
    // keyboard player 1. This order is the order written to the file.
    pump({button(pad->instance_id, SDL_CONTROLLER_BUTTON_A), key(SDL_SCANCODE_SPACE)});
    testing::internal::CaptureStdout();
    vi::save_player_assignment();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[assignment] saved 2 player(s) to " + path.string() + ": ok\n");

    const uint64_t hash = vi::get_controller_identity(pad->controller).hash;
    // The controller is written with an empty serial and occurrence 0. The keyboard entry carries
    // only its type.
    EXPECT_EQ(json::parse(read(path)), json::parse(R"({"version": 1, "players": [)" + controller_entry(hash, 0) +
                                                   R"(, {"type": "keyboard"}]})"));
    EXPECT_EQ(load(read(path)), "[assignment] file " + path.string() + ", 2 saved player(s) loaded\n");
    const std::vector<vi::SavedPlayer> saved = vi::get_saved_players();
    ASSERT_EQ(saved.size(), 2u);
    // In a saved player, type 0 is a controller and type 1 is the keyboard.
    EXPECT_EQ(saved[0].type, 0);
    EXPECT_EQ(saved[0].hash, hash);
    EXPECT_EQ(saved[1].type, 1);
}

TEST_F(AssignmentFileTest, AnyMalformedPlayerEmptiesTheList) {
    struct Case {
        const char* what;
        std::string players;
        size_t count;
    };
    // A single bad element, or a "players" value that is not an array, leaves the list empty
    // rather than keeping the good elements.
    const Case cases[] = {
        {"valid", R"([{"type": "keyboard"}, {"type": "controller", "hash": " +42abc"}])", 2},
        {"unknown type", R"([{"type": "keyboard"}, {"type": "mouse"}])", 0},
        {"hash as a number", R"([{"type": "controller", "hash": 42}])", 0},
        {"hash without digits", R"([{"type": "controller", "hash": "x1"}])", 0},
        {"hash out of range", R"([{"type": "controller", "hash": "99999999999999999999999"}])", 0},
        {"element not an object", R"([{"type": "keyboard"}, 3])", 0},
        {"occurrence not a number", R"([{"type": "controller", "occurrence": "1"}])", 0},
        {"players not an array", R"({"type": "keyboard"})", 0},
    };
    for (const Case& c : cases) {
        load(R"({"version": 1, "players": )" + c.players + "}");
        EXPECT_EQ(vi::get_saved_players().size(), c.count) << c.what;
    }
    // A file without "version" still loads its players.
    load(R"({"players": [{"type": "controller", "hash": " +42abc"}]})");
    EXPECT_EQ(vi::get_saved_players().at(0).hash, 42u);
}

TEST_F(AssignmentFileTest, EqualControllersComeBackInTheirOrder) {
    auto first = std::make_unique<VirtualPad>();
    auto second = std::make_unique<VirtualPad>();
    const uint64_t hash = vi::get_controller_identity(first->controller).hash;
    // Two identical virtual pads share one hash, so only the occurrence number can tell them
    // apart.
    ASSERT_EQ(vi::get_controller_identity(second->controller).hash, hash);
    // Player 0 is saved with occurrence 1 and player 1 with occurrence 0. The restore therefore
    // gives player 0 the second pad and player 1 the first.
    load(R"({"players": [)" + controller_entry(hash, 1) + "," + controller_entry(hash, 0) + "]}");

    EXPECT_EQ(restore(), "[assignment] restored 2 player(s)\n");
    const vi::PlayerTable& committed = vi::get_player_table(false);
    ASSERT_EQ(committed.count, 2u);
    EXPECT_EQ(committed.slots[0].controller, second->controller);
    EXPECT_EQ(committed.slots[1].controller, first->controller);
    EXPECT_GE(vi::get_player_profile(0, vi::InputDevice::Controller), 0);
    // A successful restore updates the page once.
    EXPECT_EQ(g_program.page_updates, 1);
    // A second restore while every committed controller is still connected does nothing and prints
    // nothing.
    EXPECT_EQ(restore(), ""); // every committed controller is still there

    // One of them leaves: the restore waits rather than giving one controller both players.
    first->detach();
    const std::string log = restore();
    // With one pad gone, the single remaining controller cannot be matched to both saved players,
    // so the restore waits. The committed table keeps the detached pad in slot 1.
    EXPECT_EQ(log, "[assignment] an assigned controller was disconnected: trying to restore the saved assignment\n"
                   "[assignment] restore waiting: a saved controller isn't connected yet (1 connected)\n");
    EXPECT_EQ(committed.slots[1].controller, first->controller);
}

TEST_F(AssignmentFileTest, UnknownControllersTakeTheFreeOnes) {
    auto pad = std::make_unique<VirtualPad>();
    // No connected controller has hash 12345, so saved controller 1 takes the free connected
    // controller 0, and the log says so.
    load(R"({"players": [{"type": "keyboard"}, )" + controller_entry(12345, 0, "SN") + "]}");
    EXPECT_EQ(restore(), "[assignment] saved controller 1 not matched by GUID: using connected controller 0\n"
                         "[assignment] restored 2 player(s)\n");
    EXPECT_EQ(vi::get_player_device_type(0, false), vi::InputDevice::Keyboard);
    EXPECT_EQ(vi::get_player_table(false).slots[1].controller, pad->controller);

    // Nothing is restored while an assignment runs.
    vi::get_player_table(false) = {};
    vi::start_player_assignment();
    EXPECT_EQ(restore(), "");
    EXPECT_EQ(vi::get_player_table(false).count, 0u);
}

} // namespace
