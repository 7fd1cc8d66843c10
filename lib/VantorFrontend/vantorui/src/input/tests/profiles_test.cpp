/*
 * Tests for the input profile store that every other input call reads through: built-in profiles,
 * the two binding slots of each game input, device resets, out-of-range indexes, per-player
 * keyboard profiles, custom profile lists, controller identities and the player tables. All of
 * these functions act on one shared global store, so each test starts from reset_input_state and
 * usually calls create_builtin_profiles before anything else, because that call fixes the keyboard
 * and controller SP profiles at indexes 0 and 1. The keyboard cases also depend on call order:
 * players are committed first, and only then are their profiles made, edited or reset.
 */
#include <vantorui/input/input.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using namespace vantorinput;

// The store is global, so it is reset both before and after each test; without the TearDown,
// profiles made here would still exist for later suites in the same test program.
class ProfilesTest : public ::testing::Test {
protected:
    void SetUp() override { reset_input_state(); }
    void TearDown() override { reset_input_state(); }
};

// Both SP indexes read -1 until create_builtin_profiles runs.
TEST_F(ProfilesTest, BuiltinProfilesAndPlayerDefaults) {
    EXPECT_EQ(get_sp_keyboard_profile(), -1);
    EXPECT_EQ(get_sp_controller_profile(), -1);
    // Before any profile exists, players' indexes are 0 but name nothing.
    EXPECT_EQ(get_player_profile(5, InputDevice::Controller), 0);
    // Profile 0 does not exist yet, so its binding reads as the empty InputField rather than
    // throwing.
    EXPECT_EQ(get_input_binding(0, GameInput::A, 0), InputField{});

    create_builtin_profiles();
    // Creation order fixes the indexes: the keyboard SP profile is made first (0), then the
    // controller one (1).
    EXPECT_EQ(get_sp_keyboard_profile(), 0);
    EXPECT_EQ(get_sp_controller_profile(), 1);
    EXPECT_EQ(get_input_profile_name(0), "Keyboard (SP)");
    EXPECT_EQ(get_input_profile_name(1), "Controller (SP)");
    EXPECT_EQ(get_input_binding(0, GameInput::B, 0), (InputField{1, 225}));
    EXPECT_EQ(get_input_binding(1, GameInput::C_LEFT, 1), (InputField{3, 3}));
    EXPECT_EQ(get_player_profile(0, InputDevice::Controller), 1);
    EXPECT_EQ(get_player_profile(0, InputDevice::Keyboard), 0);
    // A player with device None has no profile at all, so the answer is -1 rather than 0.
    EXPECT_EQ(get_player_profile(0, InputDevice::None), -1);

    // Adding an existing key changes nothing.
    EXPECT_EQ(add_input_profile("keyboard_sp", "Other", InputDevice::Controller, true), 0);
    // The first add's name, device and non-custom flag survive, and the call returns the existing
    // index 0.
    EXPECT_EQ(get_input_profile_name(0), "Keyboard (SP)");
    EXPECT_EQ(get_input_profile_device(0), InputDevice::Keyboard);
    EXPECT_FALSE(is_input_profile_custom(0));
    // The rejected add asked for custom=true, yet no custom controller profile was added.
    EXPECT_TRUE(get_custom_profiles(InputDevice::Controller).empty());
}

TEST_F(ProfilesTest, BindingSlotsAndResets) {
    // A profile created through add_input_profile starts with every slot empty; only the reset
    // calls fill in defaults.
    const int p = add_input_profile("p", "P", InputDevice::Controller, false);
    EXPECT_EQ(get_input_binding(p, GameInput::A, 0), InputField{});

    set_input_binding(p, GameInput::A, 1, {1, 4});
    set_input_binding(p, GameInput::A, 2, {1, 5}); // ignored
    EXPECT_EQ(get_input_binding(p, GameInput::A, 1), (InputField{1, 4}));
    // Only slots 0 and 1 exist; the write to slot 2 was dropped and reading slot 2 gives the empty
    // field.
    EXPECT_EQ(get_input_binding(p, GameInput::A, 2), InputField{});

    // A reset with a device writes that device's defaults into both slots of one input; C_LEFT's
    // controller defaults fill slot 0 and slot 1.
    reset_input_bindings(p, InputDevice::Controller, GameInput::C_LEFT);
    EXPECT_EQ(get_input_binding(p, GameInput::C_LEFT, 0), (InputField{4, -3}));
    EXPECT_EQ(get_input_binding(p, GameInput::C_LEFT, 1), (InputField{3, 3}));
    reset_input_bindings(p, InputDevice::Controller, GameInput::A);
    EXPECT_EQ(get_input_binding(p, GameInput::A, 0), (InputField{3, 0}));
    // The reset replaces both slots: A's controller defaults have nothing in slot 1, so the {1, 4}
    // written there earlier is gone.
    EXPECT_EQ(get_input_binding(p, GameInput::A, 1), InputField{});
    // With InputDevice::None the reset leaves both slots empty.
    reset_input_bindings(p, InputDevice::None, GameInput::C_LEFT);
    EXPECT_EQ(get_input_binding(p, GameInput::C_LEFT, 0), InputField{});
    EXPECT_EQ(get_input_binding(p, GameInput::C_LEFT, 1), InputField{});

    // The device argument decides, not the profile's own device.
    reset_profile_bindings(p, InputDevice::Keyboard);
    // After this call the controller profile holds keyboard fields.
    EXPECT_EQ(get_input_binding(p, GameInput::Y_AXIS_POS, 0), (InputField{1, 26}));

    // Inputs with index 4 and above are emptied; those below 4, X_AXIS_POS among them, keep what
    // the keyboard reset gave them.
    clear_profile_button_bindings(p);
    EXPECT_EQ(get_input_binding(p, GameInput::X_AXIS_POS, 0), (InputField{1, 7}));
    for (uint32_t i = 4; i < kGameInputCount; i++) {
        EXPECT_EQ(get_input_binding(p, static_cast<GameInput>(i), 0), InputField{});
    }
    clear_input_bindings(p, GameInput::X_AXIS_POS);
    EXPECT_EQ(get_input_binding(p, GameInput::X_AXIS_POS, 0), InputField{});

    // A GameInput value outside the enum's range throws std::out_of_range from every accessor,
    // while a bad profile index is silently ignored.
    EXPECT_THROW(get_input_binding(p, static_cast<GameInput>(24), 0), std::out_of_range);
    EXPECT_THROW(set_input_binding(p, static_cast<GameInput>(24), 0, {}), std::out_of_range);
    EXPECT_THROW(clear_input_bindings(p, static_cast<GameInput>(24)), std::out_of_range);
    EXPECT_THROW(reset_input_bindings(p, InputDevice::Keyboard, static_cast<GameInput>(24)), std::out_of_range);
}

// Only one profile exists (index 0), so 1 and 1000 are out of range just like the negative
// indexes.
TEST_F(ProfilesTest, MissingProfileIndexesMeanNoBindings) {
    add_input_profile("only", "Only", InputDevice::Keyboard, false);
    for (int index : {-1, -7, 1, 1000}) {
        SCOPED_TRACE(index);
        set_input_binding(index, GameInput::A, 0, {1, 4});
        reset_profile_bindings(index, InputDevice::Controller);
        clear_profile_button_bindings(index);
        EXPECT_EQ(get_input_binding(index, GameInput::A, 0), InputField{});
        EXPECT_EQ(get_input_profile_name(index), "");
        uint16_t mask = 0x0040;
        // get_n64_buttons leaves the mask untouched for a missing profile, so the preset 0x0040
        // must survive.
        get_n64_buttons(&mask, 0, index);
        EXPECT_EQ(mask, 0x0040);
    }
    // None of the calls on bad indexes created a profile.
    EXPECT_EQ(get_input_profile_count(), 1u);
}

TEST_F(ProfilesTest, PlayerKeyboardProfiles) {
    // The key uses the 0-based player number; the display name is 1-based, so player 0 is "Player
    // 1".
    EXPECT_EQ(get_player_keyboard_profile_key(0), "keyboard_mp_player_0");
    EXPECT_EQ(get_player_keyboard_profile_name(0), "Keyboard (Player 1)");
    EXPECT_EQ(find_player_keyboard_profile(1), -1);
    create_builtin_profiles();
    // A second call finds the profile made by the first instead of adding another.
    const int mp1 = get_or_create_player_keyboard_profile(1);
    EXPECT_EQ(get_or_create_player_keyboard_profile(1), mp1);
    EXPECT_EQ(find_player_keyboard_profile(1), mp1);
    EXPECT_EQ(get_input_profile_name(mp1), "Keyboard (Player 2)");
}

// Counts the non-empty slots over every input and both slots: 0 for an empty profile, kDefaultKeys
// for the default keyboard layout.
int bound_keys(int profile) {
    int n = 0;
    for (uint32_t i = 0; i < kGameInputCount; i++) {
        for (size_t slot = 0; slot < 2; slot++) {
            n += get_input_binding(profile, static_cast<GameInput>(i), slot) != InputField{} ? 1 : 0;
        }
    }
    return n;
}

constexpr int kDefaultKeys = 24; // one key for each game input
constexpr InputField kSpace{1, 44};
constexpr InputField kKeyF{1, 9};
constexpr PlayerSlot kKeyboardPlayer{nullptr, true, 1};
constexpr PlayerSlot kOtherPlayer{nullptr, false, 1}; // a player of no keyboard

// Confirms an assignment of these players.
void commit(const std::vector<PlayerSlot>& slots) {
    // The pending table is wiped before it is filled, so slots from an earlier commit cannot
    // linger; save_player_assignment is called only after every slot is in place.
    PlayerTable& pending = get_player_table(true);
    pending = {};
    for (const PlayerSlot& slot : slots) {
        pending.slots[pending.count++] = slot;
    }
    save_player_assignment();
}

// The keyboard serves every keyboard player: the first of them plays with the default keys,
// the later ones start without keys, so that no two players move together. Making a
// committed keyboard player's profile decides the keys of every committed keyboard player.
TEST_F(ProfilesTest, OnlyTheFirstKeyboardPlayerStartsWithTheDefaultKeys) {
    // One scenario: the committed players, whether player 0 edits its keys, and the binding counts
    // expected for players 0 to 2.
    struct Case {
        const char* what;
        std::vector<PlayerSlot> committed;
        bool first_edited;     // player 0 changes its keys once its profile is made
        std::vector<int> keys; // bindings of the new profiles of players 0, 1, 2
    };
    const Case cases[] = {
        {"nobody assigned yet", {}, false, {kDefaultKeys, kDefaultKeys, kDefaultKeys}},
        {"one keyboard player", {kKeyboardPlayer}, false, {kDefaultKeys, 0, 0}},
        {"a keyboard player after a player of another device",
         {kOtherPlayer, kKeyboardPlayer},
         false,
         {kDefaultKeys, kDefaultKeys, 0}},
        {"two keyboard players", {kKeyboardPlayer, kKeyboardPlayer}, false, {kDefaultKeys, 0, 0}},
        // Player 0 still holds Return (menu accept), F (menu apply) and every other default key.
        {"two keyboard players, the first with Start on F",
         {kKeyboardPlayer, kKeyboardPlayer},
         true,
         {kDefaultKeys, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_input_state();
        // Every case starts from the built-in profiles, so the keyboard SP profile is index 0.
        create_builtin_profiles();
        // Committed as a commit begins: no player plays a keyboard profile yet.
        PlayerTable& table = get_player_table(false);
        for (const PlayerSlot& slot : c.committed) {
            // Without the -1, a committed player would still report keyboard profile 0 (the SP
            // one), as the first test shows.
            set_player_profile(static_cast<int>(table.count), -1, InputDevice::Keyboard);
            table.slots[table.count++] = slot;
        }
        for (int player = 0; player < 3; player++) {
            SCOPED_TRACE(player);
            // The cases show the rule: a new profile gets the defaults unless a committed keyboard
            // player comes before its player; with {other, keyboard}, players 0 and 1 get 24 keys
            // and player 2 gets 0.
            const int profile = get_or_create_player_keyboard_profile(player);
            EXPECT_EQ(bound_keys(profile), c.keys[static_cast<size_t>(player)]);
            // A freshly made profile is never counted as edited, whether it holds the defaults or
            // nothing.
            EXPECT_FALSE(is_input_profile_edited(profile));
            if (c.keys[static_cast<size_t>(player)] != 0) {
                EXPECT_EQ(get_input_binding(profile, GameInput::A, 0), kSpace);
            }
            // Player 0's edit happens before players 1 and 2 get their profiles, and they still
            // come out empty.
            if (player == 0 && c.first_edited) {
                set_input_binding(profile, GameInput::START, 0, kKeyF);
                EXPECT_TRUE(is_input_profile_edited(profile));
            }
        }
    }
}

// "Reset to defaults" with the keyboard: a player's own profile empties while the player is
// committed, unless it is the keyboard player that plays with the default keys; the profile
// of a player beyond the committed ones gets the defaults. Either way its keys are no longer
// the player's own.
TEST_F(ProfilesTest, ResettingAPlayersKeyboardProfile) {
    // One scenario: the committed players, the players that edit between the two commits, the
    // player whose profile is reset, and the counts expected afterwards.
    struct Case {
        const char* what;
        std::vector<PlayerSlot> committed;
        std::vector<int> edited; // players that change their keys before the last commit
        int reset;               // the player whose profile is reset
        std::vector<int> keys;   // bindings of players 0, 1, 2 after the reset
    };
    const Case cases[] = {
        {"a player with no committed slot", {kKeyboardPlayer}, {}, 2, {kDefaultKeys, 0, kDefaultKeys}},
        {"a committed player of another device", {kOtherPlayer, kKeyboardPlayer}, {}, 0, {0, kDefaultKeys, 0}},
        {"a later keyboard player", {kKeyboardPlayer, kKeyboardPlayer}, {1}, 1, {kDefaultKeys, 0, 0}},
        // Player 0 gives its chosen keys up: it plays with the defaults again, player 1 with none.
        {"the first keyboard player, after changing its keys",
         {kKeyboardPlayer, kKeyboardPlayer},
         {0},
         0,
         {kDefaultKeys, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_input_state();
        create_builtin_profiles();
        // The edits fall between two commits, so the profiles they touch already exist when the
        // second commit runs.
        commit(c.committed);
        for (const int player : c.edited) {
            set_input_binding(get_or_create_player_keyboard_profile(player), GameInput::START, 0, kKeyF);
        }
        commit(c.committed);
        for (int player = 0; player < 3; player++) {
            // Every player needs a profile before the reset, so that find_player_keyboard_profile
            // returns a real index for each of them.
            get_or_create_player_keyboard_profile(player);
        }
        const int profile = find_player_keyboard_profile(c.reset);
        // In the {other, keyboard} case player 0 is committed but is not the keyboard player that
        // plays with the defaults (player 1 is), so its profile empties.
        reset_profile_bindings(profile, InputDevice::Keyboard);
        // A reset clears the edited flag, even for player 0 after its change to Start.
        EXPECT_FALSE(is_input_profile_edited(profile));
        for (int player = 0; player < 3; player++) {
            EXPECT_EQ(bound_keys(find_player_keyboard_profile(player)), c.keys[static_cast<size_t>(player)]) << player;
        }
    }

    // "keyboard_sp" always gets the default keys.
    clear_input_bindings(get_sp_keyboard_profile(), GameInput::A);
    // Clearing A and then resetting gives all kDefaultKeys bindings back to the SP keyboard
    // profile.
    reset_profile_bindings(get_sp_keyboard_profile(), InputDevice::Keyboard);
    EXPECT_EQ(bound_keys(get_sp_keyboard_profile()), kDefaultKeys);
}

// Custom profiles are listed per device in creation order; a custom profile with device None is
// never listed.
TEST_F(ProfilesTest, CustomProfilesPerDevice) {
    const int a = add_input_profile("a", "A", InputDevice::Controller, true);
    const int b = add_input_profile("b", "B", InputDevice::Keyboard, true);
    const int c = add_input_profile("c", "C", InputDevice::Controller, true);
    add_input_profile("n", "N", InputDevice::None, true);
    EXPECT_EQ(get_custom_profiles(InputDevice::Controller), (std::vector<int>{a, c}));
    EXPECT_EQ(get_custom_profiles(InputDevice::Keyboard), (std::vector<int>{b}));
    EXPECT_TRUE(get_custom_profiles(InputDevice::None).empty());
}

// Three identities: two that differ only in serial, and one that differs only in product id.
TEST_F(ProfilesTest, IdentityHashIgnoresTheSerialButKeysKeepIt) {
    const ControllerIdentity one = make_controller_identity("AB12", 0x045E, 0x028E, 0x0114, 0xBEEF);
    const ControllerIdentity two = make_controller_identity("CD34", 0x045E, 0x028E, 0x0114, 0xBEEF);
    const ControllerIdentity other = make_controller_identity("AB12", 0x045E, 0x028F, 0x0114, 0xBEEF);
    EXPECT_NE(one.hash, 0u);
    EXPECT_EQ(one.hash, two.hash);
    EXPECT_NE(one.hash, other.hash);
    // The key writes each number in decimal: 0x045E becomes 1118, 0x028E 654, 0x0114 276 and
    // 0xBEEF 48879.
    EXPECT_EQ(get_controller_profile_key(one), "SERIAL_AB12_VID_1118_PID_654_VERSION_276_CRC16_48879");
    EXPECT_NE(get_controller_profile_key(one), get_controller_profile_key(two));
    const ControllerIdentity bare = make_controller_identity("", 1, 2, 3, 0);
    // rfind with position 0 only checks the prefix; an empty serial leaves "SERIAL__", and
    // anything after the CRC16 part is allowed.
    EXPECT_EQ(get_controller_profile_key(bare).rfind("SERIAL__VID_1_PID_2_VERSION_3_CRC16_0", 0), 0u);
    // Log text never carries the serial.
    EXPECT_EQ(get_controller_log_text(one).find("AB12"), std::string::npos);

    // Same model, one known-controller entry; a new controller gets a default profile.
    const int p1 = get_or_create_controller_profile(one);
    // A new controller's profile is named "Controller" and gets the controller defaults.
    EXPECT_EQ(get_input_profile_name(p1), "Controller");
    EXPECT_EQ(get_input_profile_device(p1), InputDevice::Controller);
    EXPECT_EQ(get_input_binding(p1, GameInput::Z, 0), (InputField{4, 5}));
    // Profiles are found by the serial-bearing key, so `two` gets its own profile even though its
    // hash matches `one`.
    EXPECT_EQ(get_or_create_controller_profile(one), p1);
    const int p2 = get_or_create_controller_profile(two);
    EXPECT_NE(p1, p2);
    // Making a profile does not register a known controller; find_controller stays -1 until
    // assign_controller_profile.
    EXPECT_EQ(find_controller(one), -1);
    EXPECT_EQ(assign_controller_profile(one, p1), 0);
    // `two` shares `one`'s hash and so reuses entry 0; `other` differs in product id and opens
    // entry 1, which makes the count 2.
    EXPECT_EQ(assign_controller_profile(two, p2), 0);
    EXPECT_EQ(find_controller(two), 0);
    EXPECT_EQ(assign_controller_profile(other, p1), 1);
    EXPECT_EQ(get_known_controller_count(), 2u);
    EXPECT_EQ(get_controller_profile(nullptr), -1);
}

TEST_F(ProfilesTest, PlayerSlotsAndModes) {
    // With these counts there are 3 player cards; has_required_players is false with no one
    // committed and true once two are.
    set_player_counts(2, 3);
    EXPECT_EQ(get_player_card_count(), 3u);
    EXPECT_FALSE(has_required_players());
    for (bool pending : {false, true}) {
        // Port 128 is past both tables, so every query gives its empty answer whether the table is
        // pending or committed.
        EXPECT_FALSE(is_player_assigned(128, pending));
        EXPECT_EQ(get_player_device_type(128, pending), InputDevice::None);
        EXPECT_EQ(get_player_slot(128, pending), nullptr);
    }
    PlayerTable& committed = get_player_table(false);
    committed.slots[0].keyboard = true;
    // Any non-null pointer is enough to make slot 1 a controller player here.
    committed.slots[1].controller = reinterpret_cast<SDL_GameController*>(0x10);
    committed.count = 2;
    EXPECT_TRUE(has_required_players());
    EXPECT_EQ(get_player_device_type(0, false), InputDevice::Keyboard);
    EXPECT_EQ(get_player_device_type(1, false), InputDevice::Controller);
    EXPECT_EQ(get_player_device_type(2, false), InputDevice::None);
    // Only the committed table was filled; the pending table's slot 0 still reads None.
    EXPECT_EQ(get_player_device_type(0, true), InputDevice::None);
    EXPECT_EQ(get_player_slot(1, false)->controller, committed.slots[1].controller);

    set_single_player_mode(true);
    // Single player mode shows a single card.
    EXPECT_EQ(get_player_card_count(), 1u);
    const ControllerIdentity waiting = make_controller_identity("", 7, 8, 9, 10);
    add_pending_identity(waiting);
    set_single_player_mode(true); // staying on keeps the waiting controllers
    EXPECT_EQ(get_pending_identity_count(), 1u);
    // Turning single player mode off registers each waiting identity as a known controller with a
    // "Controller" profile under its key, and empties the waiting list.
    set_single_player_mode(false);
    EXPECT_EQ(get_pending_identity_count(), 0u);
    ASSERT_EQ(find_controller(waiting), 0);
    const int profile = find_input_profile(get_controller_profile_key(waiting));
    ASSERT_GE(profile, 0);
    EXPECT_EQ(get_input_profile_name(profile), "Controller");
    // Switching off while off does nothing.
    add_pending_identity(make_controller_identity("", 1, 1, 1, 1));
    set_single_player_mode(false);
    EXPECT_EQ(get_pending_identity_count(), 1u);
}

} // namespace
