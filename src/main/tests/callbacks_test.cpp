#include "callbacks.h"
#include "shell.h"

#include <vantor/version.h>
#include <vantorui/input/input.h>

#include <rsp/aspMain.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

TEST(ShellCallbacks, ExpandFactor) {
    struct Case {
        int32_t option;
        int width, height;
        float expected;
    } cases[] = {
        {1, 1920, 1080, 1920.0f / 1080.0f / 1.3333334f},
        {1, 800, 800, 1.0f},   // narrower than 4:3
        {1, 1600, 0, 1.0f},    // minimised
        {0, 1920, 1080, 1.0f}, // original aspect ratio
        {2, 1920, 1080, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(shell::expand_factor(c.option, c.width, c.height), c.expected)
            << c.option << " " << c.width << "x" << c.height;
    }
    EXPECT_LT(shell::expand_factor(1, 1920, 1080), 1.3333334f);
}

TEST(ShellCallbacks, TheWindowOpensInsideTheUsableArea) {
    struct Case {
        const char* screen;
        int x, y, w, h;
        shell::WindowPlacement expected;
    } cases[] = {
        {"large", 0, 0, 2560, 1440, {480, 270, 1600, 900}},
        {"exact", 0, 0, 1600, 900, {0, 0, 1600, 900}},
        {"panel above, smaller", 0, 32, 1366, 736, {29, 32, 1308, 736}},
        {"too short", 100, 0, 1600, 600, {367, 0, 1066, 600}},
        {"portrait", 0, 24, 768, 1000, {0, 308, 768, 432}},
        {"second screen", 1920, 0, 1280, 1024, {1920, 152, 1280, 720}},
    };
    for (const Case& c : cases) {
        const shell::WindowPlacement p = shell::place_window(c.x, c.y, c.w, c.h);
        EXPECT_EQ(p.x, c.expected.x) << c.screen;
        EXPECT_EQ(p.y, c.expected.y) << c.screen;
        EXPECT_EQ(p.width, c.expected.width) << c.screen;
        EXPECT_EQ(p.height, c.expected.height) << c.screen;
        // Inside the area, and never larger than the program's own size.
        EXPECT_GE(p.x, c.x) << c.screen;
        EXPECT_GE(p.y, c.y) << c.screen;
        EXPECT_LE(p.x + p.width, c.x + c.w) << c.screen;
        EXPECT_LE(p.y + p.height, c.y + c.h) << c.screen;
        EXPECT_LE(p.width, shell::kWindowWidth) << c.screen;
    }
}

TEST(ShellCallbacks, GameThreadNamesCarryTheSignedId) {
    alignas(8) uint8_t record[0x1B0] = {};
    for (int32_t id : {5, -3, 0}) {
        std::memcpy(record + 0x14, &id, sizeof(id));
        EXPECT_EQ(shell::get_game_thread_name(reinterpret_cast<const Halvane::N64Thread*>(record)),
                  "[Game] " + std::to_string(id));
    }
}

TEST(ShellCallbacks, OnlyAudioTasksHaveAMicrocode) {
    Halvane::OSTask task{};
    task.type = 2;
    EXPECT_EQ(shell::get_rsp_microcode(&task), &aspMain);
    task.type = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(shell::get_rsp_microcode(&task), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown task: 1\n");
}

// A game controller of SDL's virtual joystick driver that records the rumble it is sent.
class RumblePad {
public:
    RumblePad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Shell Test Pad";
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16, Uint16 high) {
            static_cast<RumblePad*>(self)->high.push_back(high);
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        instance_id = SDL_JoystickGetDeviceInstanceID(index);
    }
    ~RumblePad() { unplug(); }
    void unplug() const {
        for (int i = 0; i < SDL_NumJoysticks(); i++) {
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_id) {
                SDL_JoystickDetachVirtual(i);
            }
        }
    }
    // Presses and releases a button, as the player would to claim a player.
    void press(SDL_GameControllerButton button) const {
        SDL_Joystick* joystick = SDL_JoystickFromInstanceID(instance_id);
        ASSERT_NE(joystick, nullptr);
        SDL_JoystickSetVirtualButton(joystick, button, 1);
        SDL_GameControllerUpdate();
        SDL_JoystickSetVirtualButton(joystick, button, 0);
        SDL_GameControllerUpdate();
    }

    SDL_JoystickID instance_id = -1;
    std::vector<Uint16> high; // the high-frequency motor of every request
};

// The shell's runtime callbacks with the input layer: before any assignment the game sees a
// controller in the first port only (it reads every device); a controller plugged into the
// window's event pump is reported to the game in its player's port once assigned, and the
// game's rumble reaches it.
TEST(ShellInput, AnAssignedControllerIsConnectedAndRumbles) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    shell::create_gfx(); // starts SDL and routes the window's events through the input layer
    vantorinput::reset_input_state();
    vantorinput::create_builtin_profiles();
    vantorinput::UiQueries ui;
    ui.has_rumble_strength_option = [] { return true; };
    ui.get_rumble_strength = [] { return 100.0; };
    vantorinput::set_ui_queries(ui);
    shell::set_player_counts();

    char program[] = "tamsel";
    char* argv[] = {program, nullptr};
    const vantor::StartParameters params = shell::make_start_parameters(1, argv, vantor::Version{});
    const auto connected = [&params](int port) {
        const Halvane::ConnectedDeviceInfo info = params.input.get_connected_device_info(port);
        return info.device_kind == 1 && info.pak_kind == 1;
    };

    RumblePad pad;
    params.gfx.update_gfx(nullptr); // the controller arrives
    EXPECT_NE(vantorinput::get_controller_by_instance_id(pad.instance_id), nullptr);
    // Nobody is assigned yet: the first port reads every device.
    EXPECT_TRUE(connected(0));
    EXPECT_FALSE(connected(1));

    // The assign-players page: the keyboard claims player 0 and the pad player 1, then Confirm.
    vantorinput::start_player_assignment();
    vantorinput::assign_keyboard_player();
    pad.press(SDL_CONTROLLER_BUTTON_A);
    params.gfx.update_gfx(nullptr);
    vantorinput::save_player_assignment();
    EXPECT_TRUE(connected(0));
    EXPECT_TRUE(connected(1));
    EXPECT_FALSE(connected(2));

    params.input.set_rumble(1, true);
    for (int tick = 0; tick < 6; tick++) {
        params.events.vi_callback();
    }
    ASSERT_FALSE(pad.high.empty());
    EXPECT_EQ(pad.high.back(), 65535); // full strength on the sixth tick
    params.input.set_rumble(1, false);
    for (int tick = 0; tick < 30; tick++) {
        params.events.vi_callback();
    }
    EXPECT_EQ(pad.high.back(), 0);

    // Single-player mode: every port reads every controller.
    vantorinput::set_single_player_mode(true);
    EXPECT_TRUE(connected(3));

    // Unplugged, the controller is dropped again.
    pad.unplug();
    params.gfx.update_gfx(nullptr);
    EXPECT_EQ(vantorinput::get_controller_by_instance_id(pad.instance_id), nullptr);

    vantorinput::set_event_hooks({});
    vantorinput::set_ui_queries({});
    vantorinput::reset_input_state();
    SDL_Quit();
}

} // namespace
