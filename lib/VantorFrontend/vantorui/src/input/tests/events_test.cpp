// The event pump: what reaches the UI, full screen, quitting, hot-plug, binding scans, the
// player assignment's presses and dropped files.
#include "event_fixture.h"
#include "port_reads.h"

#include <vantorui/input/input.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

using input_test::g_program;
using input_test::InputEventTest;
using input_test::VirtualPad;
namespace vi = vantorinput;

constexpr int kF11 = SDL_SCANCODE_F11;
constexpr int kReturn = SDL_SCANCODE_RETURN;
constexpr int kEscape = SDL_SCANCODE_ESCAPE;
constexpr uint16_t kLeftAlt = KMOD_LALT;

using EventsTest = InputEventTest;

TEST_F(EventsTest, KeyPressesReachTheUiAndSwitchFullScreen) {
    struct Case {
        const char* what;
        SDL_Event event;
        bool capturing;
        bool reaches_ui;
        bool toggles;
    };
    const Case cases[] = {
        {"plain key", key(SDL_SCANCODE_A), false, true, false},
        {"repeat", key(SDL_SCANCODE_A, 0, true), false, false, false},
        {"repeat while a context captures input", key(SDL_SCANCODE_A, 0, true), true, true, false},
        {"F11", key(kF11), false, true, true},
        {"F11 repeat", key(kF11, 0, true), false, false, false},
        {"Alt+Return", key(kReturn, kLeftAlt), false, false, true},
        {"Return", key(kReturn), false, true, false},
        {"key up", of_type(SDL_KEYUP), false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_program.queued.clear();
        g_program.fullscreen_toggles = 0;
        g_program.capturing = c.capturing;
        pump({c.event});
        EXPECT_EQ(g_program.queued.size(), c.reaches_ui ? 1u : 0u);
        EXPECT_EQ(g_program.fullscreen_toggles, c.toggles ? 1 : 0);
    }
}

TEST_F(EventsTest, QuitBeforeTheGameStartsStopsThePump) {
    pump({of_type(SDL_QUIT), key(SDL_SCANCODE_A)});
    EXPECT_EQ(g_program.quit_requests, 1);
    EXPECT_EQ(g_program.quit_prompts, 0);
    EXPECT_TRUE(g_program.queued.empty()); // the key after the quit is not handled
    pump({key(SDL_SCANCODE_B)});
    EXPECT_TRUE(g_program.queued.empty());
}

// What came before a quit is handled and nothing after it, however the quit came: the
// window's close in the same pump, the program already quitting by another way (a signal),
// or a quit chosen in the UI while the pump runs.
TEST_F(EventsTest, EventsBeforeAQuitAreHandledAndNoneAfterIt) {
    struct Case {
        const char* what;
        bool quitting;
        size_t quit_at_queued;
        std::vector<SDL_Event> events;
        size_t reaching_ui;
    };
    const Case cases[] = {
        {"the close in the queue", false, 0, {key(SDL_SCANCODE_A), of_type(SDL_QUIT), key(kF11)}, 1},
        {"already quitting", true, 0, {key(SDL_SCANCODE_A), key(kF11)}, 0},
        {"a quit chosen in the UI", false, 1, {key(SDL_SCANCODE_A), key(kF11), key(SDL_SCANCODE_B)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vi::reset_input_state();
        g_program = input_test::FakeProgram{};
        g_program.quitting = c.quitting;
        g_program.quit_at_queued = c.quit_at_queued;
        for (SDL_Event e : c.events) {
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        }
        vi::handle_events();
        ASSERT_EQ(g_program.queued.size(), c.reaching_ui);
        if (c.reaching_ui > 0) {
            EXPECT_EQ(g_program.queued[0].key.keysym.scancode, SDL_SCANCODE_A);
        }
        EXPECT_EQ(g_program.fullscreen_toggles, 0) << "F11 after the quit switched full screen";
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

TEST_F(EventsTest, QuitDuringTheGameAsksAndGoesOn) {
    g_program.game_started = true;
    pump({of_type(SDL_QUIT), key(SDL_SCANCODE_A)});
    EXPECT_EQ(g_program.quit_requests, 0);
    EXPECT_EQ(g_program.quit_prompts, 1);
    EXPECT_EQ(g_program.mouse_activations, 1);
    EXPECT_EQ(queued_of_type(SDL_KEYDOWN), 1);
    EXPECT_EQ(g_program.mod_menu_refreshes, 1); // once, on the first pump after the start
    pump({});
    EXPECT_EQ(g_program.mod_menu_refreshes, 1);
}

TEST_F(EventsTest, KeyboardScanBindsOrCancels) {
    const int profile = vi::get_sp_keyboard_profile();
    const vi::InputField before = vi::get_input_binding(profile, vi::GameInput::A, 0);

    // Escape binds nothing, and the rest of that pump call does not reach the UI.
    vi::start_input_scan(0, vi::GameInput::A, 0, vi::InputDevice::Keyboard);
    pump({key(kEscape), key(SDL_SCANCODE_X), of_type(SDL_MOUSEMOTION)});
    EXPECT_FALSE(vi::is_scanning_input());
    EXPECT_EQ(vi::get_input_binding(profile, vi::GameInput::A, 0), before);
    EXPECT_TRUE(g_program.queued.empty());
    pump({key(SDL_SCANCODE_X)});
    EXPECT_EQ(g_program.queued.size(), 1u); // the next pump call forwards again

    struct Case {
        SDL_Event event;
        int bound;
    } cases[] = {{key(kF11), kF11}, {key(kReturn, kLeftAlt), kReturn}, {key(SDL_SCANCODE_M), SDL_SCANCODE_M}};
    for (const Case& c : cases) {
        g_program.queued.clear();
        g_program.fullscreen_toggles = 0;
        vi::start_input_scan(0, vi::GameInput::A, 1, vi::InputDevice::Keyboard);
        pump({c.event});
        EXPECT_EQ(vi::get_input_binding(profile, vi::GameInput::A, 1), (vi::InputField{1, c.bound})) << c.bound;
        EXPECT_EQ(g_program.fullscreen_toggles, c.bound == SDL_SCANCODE_M ? 0 : 1) << c.bound;
        EXPECT_TRUE(g_program.queued.empty()) << c.bound;
    }
    // A controller scan ignores keys.
    vi::start_input_scan(0, vi::GameInput::A, 1, vi::InputDevice::Controller);
    pump({key(SDL_SCANCODE_N)});
    EXPECT_TRUE(vi::is_scanning_input());
}

TEST_F(EventsTest, ControllerScanTakesSticksPastHalfAndButtons) {
    vi::set_single_player_mode(true);
    auto pad = plug_pad();
    const int profile = vi::get_sp_controller_profile();
    vi::start_input_scan(0, vi::GameInput::Z, 0, vi::InputDevice::Controller);

    pump({axis(pad->instance_id, SDL_CONTROLLER_AXIS_RIGHTY, 13107)}); // 0.4
    EXPECT_TRUE(vi::is_scanning_input());
    EXPECT_TRUE(g_program.queued.empty());

    pump({axis(pad->instance_id, SDL_CONTROLLER_AXIS_RIGHTY, -19661)}); // -0.6
    EXPECT_FALSE(vi::is_scanning_input());
    EXPECT_EQ(vi::get_input_binding(profile, vi::GameInput::Z, 0),
              (vi::InputField{4, -(SDL_CONTROLLER_AXIS_RIGHTY + 1)}));
    ASSERT_EQ(g_program.queued.size(), 1u);
    EXPECT_EQ(g_program.queued[0].type, static_cast<uint32_t>(SDL_USEREVENT));
    EXPECT_EQ(g_program.queued[0].user.code, SDL_CONTROLLER_AXIS_RIGHTY);

    // Menu inputs stay reachable: no sticks and no D-pad for them.
    vi::start_input_scan(0, vi::GameInput::ACCEPT_MENU, 1, vi::InputDevice::Controller);
    pump({axis(pad->instance_id, SDL_CONTROLLER_AXIS_LEFTX, 32767),
          button(pad->instance_id, SDL_CONTROLLER_BUTTON_DPAD_UP)});
    EXPECT_TRUE(vi::is_scanning_input());
    pump({button(pad->instance_id, SDL_CONTROLLER_BUTTON_Y)});
    EXPECT_EQ(vi::get_input_binding(profile, vi::GameInput::ACCEPT_MENU, 1),
              (vi::InputField{3, SDL_CONTROLLER_BUTTON_Y}));

    // The menu's own toggle button (Back by default) cancels.
    const vi::InputField before = vi::get_input_binding(profile, vi::GameInput::B, 0);
    vi::start_input_scan(0, vi::GameInput::B, 0, vi::InputDevice::Controller);
    pump({button(pad->instance_id, SDL_CONTROLLER_BUTTON_BACK)});
    EXPECT_FALSE(vi::is_scanning_input());
    EXPECT_EQ(vi::get_input_binding(profile, vi::GameInput::B, 0), before);

    // A button release reaches the UI whatever runs.
    g_program.queued.clear();
    vi::start_input_scan(0, vi::GameInput::B, 0, vi::InputDevice::Controller);
    pump({button(pad->instance_id, SDL_CONTROLLER_BUTTON_A, false)});
    EXPECT_EQ(queued_of_type(SDL_CONTROLLERBUTTONUP), 1);
}

TEST_F(EventsTest, AControllerScanListensOnlyToThePlayersController) {
    auto first = plug_pad(0x045E, 0x028E);
    auto second = plug_pad(0x054C, 0x09CC);
    commit({first->controller, second->controller});
    const int profile = vi::get_controller_profile(second->controller);
    ASSERT_GE(profile, 0);
    vi::set_player_profile(1, profile, vi::InputDevice::Controller);
    const vi::InputField before = vi::get_input_binding(profile, vi::GameInput::A, 0);

    vi::start_input_scan(1, vi::GameInput::A, 0, vi::InputDevice::Controller);
    pump({button(first->instance_id, SDL_CONTROLLER_BUTTON_Y)});
    EXPECT_TRUE(vi::is_scanning_input());
    EXPECT_EQ(vi::get_input_binding(profile, vi::GameInput::A, 0), before);
    pump({button(second->instance_id, SDL_CONTROLLER_BUTTON_Y)});
    EXPECT_FALSE(vi::is_scanning_input());
    EXPECT_EQ(vi::get_input_binding(profile, vi::GameInput::A, 0), (vi::InputField{3, SDL_CONTROLLER_BUTTON_Y}));
}

TEST_F(EventsTest, HotPlugGivesNewControllersAProfile) {
    // Multiplayer: at once, with the controller defaults.
    auto pad = std::make_unique<VirtualPad>(0x045E, 0x028E);
    testing::internal::CaptureStdout();
    vi::handle_events();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Controller added: "), std::string::npos) << log;
    EXPECT_NE(log.find("  Instance ID: " + std::to_string(pad->instance_id) + "\n"), std::string::npos) << log;
    EXPECT_EQ(vi::get_controller_by_instance_id(pad->instance_id), pad->controller);
    const int profile = vi::get_controller_profile(pad->controller);
    ASSERT_GE(profile, 0);
    EXPECT_EQ(vi::get_input_profile_name(profile), "Controller");
    EXPECT_EQ(vi::get_input_binding(profile, vi::GameInput::A, 0), (vi::InputField{3, SDL_CONTROLLER_BUTTON_A}));

    // Single-player mode: it waits until the mode is switched off.
    vi::set_single_player_mode(true);
    auto other = std::make_unique<VirtualPad>(0x054C, 0x05C4);
    vi::handle_events();
    EXPECT_EQ(vi::get_controller_profile(other->controller), -1);
    EXPECT_EQ(vi::get_pending_identity_count(), 1u);
    vi::set_single_player_mode(false);
    EXPECT_GE(vi::get_controller_profile(other->controller), 0);

    // Removal drops the controller from the input layer.
    testing::internal::CaptureStdout();
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = other->instance_id;
    pump({removed});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Controller removed: " + std::to_string(other->instance_id) + "\n");
    EXPECT_EQ(vi::get_controller_by_instance_id(other->instance_id), nullptr);
}

TEST_F(EventsTest, AControllerThatDoesNotOpenGetsNoProfile) {
    const size_t profiles = vi::get_input_profile_count();
    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    added.cdevice.which = 99; // no such device
    testing::internal::CaptureStdout();
    pump({added});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Controller added: 99\n");
    EXPECT_EQ(vi::get_input_profile_count(), profiles);
    EXPECT_EQ(vi::get_known_controller_count(), 0u);
}

TEST_F(EventsTest, PressesClaimPlayersDuringAnAssignment) {
    auto pad = plug_pad();
    vi::set_player_counts(1, 2);
    vi::start_player_assignment();
    EXPECT_TRUE(vi::is_input_captured());
    EXPECT_TRUE(vi::is_next_player_to_assign(0));

    pump({key(SDL_SCANCODE_UP), button(pad->instance_id, SDL_CONTROLLER_BUTTON_A)});
    vi::PlayerTable& pending = vi::get_player_table(true);
    ASSERT_EQ(pending.count, 1u);
    EXPECT_EQ(pending.slots[0].controller, pad->controller);
    EXPECT_FALSE(vi::can_assign_more_players());
    EXPECT_TRUE(vi::has_required_pending_players());
    EXPECT_TRUE(g_program.queued.empty()); // captured until the first player is in

    // No longer captured, but a press that claims a player is the assignment's alone: in the
    // UI it would also press the focused control of the ready box.
    pump({key(SDL_SCANCODE_RETURN)}); // the keyboard claims player 2
    ASSERT_EQ(pending.count, 2u);
    EXPECT_TRUE(pending.slots[1].keyboard);
    EXPECT_TRUE(vi::is_keyboard_assigned());
    auto second_pad = plug_pad();
    pump({button(second_pad->instance_id, SDL_CONTROLLER_BUTTON_A)}); // a second pad joins
    ASSERT_EQ(pending.count, 3u);
    EXPECT_EQ(pending.slots[2].controller, second_pad->controller);
    EXPECT_TRUE(g_program.queued.empty());

    pending.slots[0].time = 0;
    pump({button(pad->instance_id, SDL_CONTROLLER_BUTTON_A), key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(pending.count, 3u); // the same devices only refresh their time
    EXPECT_GT(pending.slots[0].time, 0u);
    EXPECT_EQ(g_program.queued.size(), 2u); // and their presses reach the UI

    // Escape abandons it: the committed players stay as they were. The key is the
    // assignment's: the UI does not get it.
    const size_t queued = g_program.queued.size();
    pump({key(kEscape)});
    EXPECT_FALSE(vi::is_assigning_players());
    EXPECT_EQ(g_program.queued.size(), queued);
    EXPECT_EQ(vi::get_player_table(false).count, 0u);
}

// Confirm and "Keep players" close the modal in the frame that takes them, with no further
// event: none may come, and the next one belongs to the page under the modal.
TEST_F(EventsTest, ConfirmCommitsAndClosesTheModalAtOnce) {
    auto pad = plug_pad();
    vi::start_player_assignment();
    pump({button(pad->instance_id, SDL_CONTROLLER_BUTTON_A), key(SDL_SCANCODE_Q)});
    testing::internal::CaptureStdout();
    vi::save_player_assignment(); // no file loaded: nothing is written or printed
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(vi::is_assigning_players());
    const vi::PlayerTable& committed = vi::get_player_table(false);
    ASSERT_EQ(committed.count, 2u);
    EXPECT_EQ(vi::get_player_device_type(0, false), vi::InputDevice::Controller);
    EXPECT_EQ(vi::get_player_device_type(1, false), vi::InputDevice::Keyboard);
    EXPECT_EQ(vi::get_player_profile(0, vi::InputDevice::Controller), vi::get_controller_profile(pad->controller));
    EXPECT_EQ(vi::get_input_profile_key(vi::get_player_profile(1, vi::InputDevice::Keyboard)), "keyboard_mp_player_1");

    EXPECT_EQ(g_program.modal_closes, 1);
    EXPECT_EQ(g_program.page_updates, 1);
    pump({of_type(SDL_MOUSEMOTION), key(SDL_SCANCODE_Q)});
    EXPECT_EQ(g_program.modal_closes, 1);

    // Keep players: the same, the committed players as they were.
    vi::start_player_assignment();
    pump({key(SDL_SCANCODE_Q)});
    vi::finish_player_assignment();
    EXPECT_FALSE(vi::is_assigning_players());
    EXPECT_EQ(g_program.modal_closes, 2);
    EXPECT_EQ(g_program.page_updates, 2);
    EXPECT_EQ(vi::get_player_table(false).count, 2u);
    pump({of_type(SDL_MOUSEMOTION)});
    EXPECT_EQ(g_program.modal_closes, 2);
}

// The keyboard claimed in an assignment plays at once with the default keys; a second
// keyboard player (the card's "+" pill) starts without keys instead of moving with the first.
TEST_F(EventsTest, AnAssignedKeyboardPlaysAtOnceAndASecondOneStartsWithoutKeys) {
    std::array<uint8_t, 512> keys{};
    const auto start_pressed = [&](int port) {
        vi::poll_inputs();
        vi::set_keyboard_snapshot(keys.data(), static_cast<int32_t>(keys.size()), 0);
        uint16_t buttons = 0;
        float x = 0.0f, y = 0.0f;
        vi::get_n64_input(port, &buttons, &x, &y);
        return (buttons & 0x1000) != 0;
    };
    keys[kReturn] = 1;
    EXPECT_TRUE(start_pressed(0)) << "a fresh install plays with the keyboard";

    vi::start_player_assignment();
    pump({key(SDL_SCANCODE_Q)});
    vi::save_player_assignment();
    ASSERT_EQ(vi::get_player_device_type(0, false), vi::InputDevice::Keyboard);
    EXPECT_TRUE(start_pressed(0));
    EXPECT_FALSE(start_pressed(1));

    vi::start_player_assignment();
    pump({key(SDL_SCANCODE_Q)});
    vi::assign_keyboard_player();
    vi::save_player_assignment();
    ASSERT_EQ(vi::get_player_device_type(1, false), vi::InputDevice::Keyboard);
    EXPECT_TRUE(start_pressed(0));
    EXPECT_FALSE(start_pressed(1));
}

// Assignments confirmed through presses of one pad and the keyboard, and the ports whose
// Start a key presses.
class KeyboardPlayersTest : public InputEventTest {
protected:
    void SetUp() override {
        InputEventTest::SetUp();
        pad = plug_pad();
    }
    void TearDown() override {
        pad.reset();
        InputEventTest::TearDown();
    }
    // 'c': the pad claims the next player; 'k': the keyboard does (a press for the first
    // keyboard player, the card's "+" pill for each further one).
    void assign(std::string_view devices) {
        vi::start_player_assignment();
        bool keyboard_claimed = false;
        for (const char device : devices) {
            if (device == 'c') {
                pump({button(pad->instance_id, SDL_CONTROLLER_BUTTON_A)});
            } else if (!keyboard_claimed) {
                pump({key(SDL_SCANCODE_Q)});
                keyboard_claimed = true;
            } else {
                vi::assign_keyboard_player();
            }
        }
        vi::save_player_assignment();
        ASSERT_EQ(vi::get_player_table(false).count, devices.size());
    }
    static std::string ports_started_by(int scancode) { return input_test::ports_where(scancode, input_test::starts); }
    std::unique_ptr<VirtualPad> pad;
};

// Every confirmed assignment decides the keyboard players' keys again: the first of them
// plays with the default keys, the others have none, so one key never moves two players.
TEST_F(KeyboardPlayersTest, TheFirstPlayerMovingToTheKeyboardTakesTheDefaultKeys) {
    assign("ck");
    EXPECT_EQ(ports_started_by(kReturn), "1");
    assign("kk");
    EXPECT_EQ(ports_started_by(kReturn), "0");
}

TEST_F(KeyboardPlayersTest, TheFirstPlayerMovingToTheControllerLeavesTheDefaultKeysToTheOther) {
    assign("kk");
    EXPECT_EQ(ports_started_by(kReturn), "0");
    assign("ck");
    EXPECT_EQ(ports_started_by(kReturn), "1");
}

// Keys a player chose are never decided again. The other keyboard player gets only the
// default keys the chosen ones leave free: none here, as the first player still holds Return
// (menu accept) and every other default key; alone on the keyboard, it gets them all.
// "Reset to defaults" gives the chosen keys up.
TEST_F(KeyboardPlayersTest, KeysAPlayerChoseStay) {
    assign("kk");
    vi::start_input_scan(0, vi::GameInput::START, 0, vi::InputDevice::Keyboard);
    pump({key(SDL_SCANCODE_F)});
    EXPECT_EQ(ports_started_by(SDL_SCANCODE_F), "0");
    for (const std::string_view devices : {"kk", "ck", "kk"}) {
        SCOPED_TRACE(devices);
        assign(devices);
        EXPECT_EQ(ports_started_by(kReturn), devices == "kk" ? "" : "1");
        EXPECT_EQ(ports_started_by(SDL_SCANCODE_F), devices == "kk" ? "0" : "");
    }
    vi::reset_profile_bindings(vi::get_player_profile(0, vi::InputDevice::Keyboard), vi::InputDevice::Keyboard);
    EXPECT_EQ(ports_started_by(kReturn), "0");
    EXPECT_EQ(ports_started_by(SDL_SCANCODE_F), "");
}

TEST_F(EventsTest, DroppedFilesReachTheModMenuTogether) {
    SDL_Event begin = of_type(SDL_DROPBEGIN);
    SDL_Event first = of_type(SDL_DROPFILE);
    first.drop.file = SDL_strdup("/tmp/a.kvz");
    SDL_Event second = of_type(SDL_DROPFILE);
    second.drop.file = SDL_strdup("/tmp/\xc3\xa9t\xc3\xa9.zip");
    // A name in Latin-1, not UTF-8: its bytes are the file's name.
    SDL_Event third = of_type(SDL_DROPFILE);
    third.drop.file = SDL_strdup("/tmp/caf\xe9.nvm");
    pump({begin, first, second, third, of_type(SDL_DROPCOMPLETE)});
    ASSERT_EQ(g_program.drops.size(), 1u);
    EXPECT_EQ(g_program.drops[0],
              (std::vector<std::filesystem::path>{"/tmp/a.kvz", "/tmp/\xc3\xa9t\xc3\xa9.zip", "/tmp/caf\xe9.nvm"}));
    EXPECT_TRUE(g_program.queued.empty());
}

// SDL's own free, counting the calls for one pointer.
SDL_free_func g_sdl_free = nullptr;
void* g_watched = nullptr;
int g_watched_frees = 0;
void counting_free(void* memory) {
    g_watched_frees += memory != nullptr && memory == g_watched ? 1 : 0;
    g_sdl_free(memory);
}

TEST_F(EventsTest, DroppedTextIsPassedOnAndFreedOnceWhereverItGoes) {
    SDL_malloc_func sdl_malloc = nullptr;
    SDL_calloc_func sdl_calloc = nullptr;
    SDL_realloc_func sdl_realloc = nullptr;
    SDL_GetMemoryFunctions(&sdl_malloc, &sdl_calloc, &sdl_realloc, &g_sdl_free);
    ASSERT_EQ(SDL_SetMemoryFunctions(sdl_malloc, sdl_calloc, sdl_realloc, &counting_free), 0);
    static bool window_saw_text = false;
    struct Case {
        const char* what;
        bool (*window)(const SDL_Event&);
        bool reaches_ui;
    };
    const Case cases[] = {
        {"passed to the UI", nullptr, true},
        {"taken by the window",
         [](const SDL_Event& e) {
             window_saw_text = e.type == SDL_DROPTEXT && std::strcmp(e.drop.file, "dropped words") == 0;
             return e.type == SDL_DROPTEXT;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vi::EventHooks hooks = input_test::fake_event_hooks();
        hooks.handle_window_event = c.window;
        vi::set_event_hooks(hooks);
        g_program.queued.clear();
        window_saw_text = false;
        g_watched_frees = 0;
        SDL_Event text = of_type(SDL_DROPTEXT);
        text.drop.file = SDL_strdup("dropped words");
        g_watched = text.drop.file;
        pump({text});
        EXPECT_EQ(g_watched_frees, 1);
        EXPECT_EQ(queued_of_type(SDL_DROPTEXT), c.reaches_ui ? 1 : 0);
        for (const SDL_Event& e : g_program.queued) {
            EXPECT_EQ(e.drop.file, nullptr) << "the UI's copy points to no freed text";
        }
        EXPECT_EQ(window_saw_text, c.window != nullptr);
    }
    g_watched = nullptr;
    SDL_SetMemoryFunctions(sdl_malloc, sdl_calloc, sdl_realloc, g_sdl_free);
}

} // namespace
