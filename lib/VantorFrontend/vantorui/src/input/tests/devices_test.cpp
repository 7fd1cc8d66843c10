/*
 * Drives the input layer with VirtualPad controllers and a fixture-owned keyboard array, then
 * checks what get_n64_input and the raw reads report. Each test starts from reset_input_state,
 * with the FakeUi answers, the built-in profiles and a released keyboard. The helpers plug a pad,
 * poll, read a port and write the committed player table directly. Together the tests cover the
 * N64 button bits, dead-zone shaping, keyboard bindings, capture, the single-player, unassigned
 * and assigned port rules, disconnection and rumble.
 */
#include "virtual_pad.h"

#include <vantorui/input/input.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace {

using namespace vantorinput;
using input_test::VirtualPad;

// Registers the SDL environment with gtest during static initialisation; gtest takes ownership of
// it, and the pointer is kept only so the call runs.
const auto* const g_sdl = ::testing::AddGlobalTestEnvironment(new input_test::SdlEnvironment);

// What the fake UI answers.
struct FakeUi {
    // While true, every port reads neutral.
    bool capturing = false;
    // The dead zone in percent: 15 means 0.15 of stick travel.
    double deadzone = 0.0;
    bool has_rumble = true;
    // Rumble strength in percent: 50 halves the motor value.
    double rumble = 100.0;
};
// The UiQueries lambdas below capture nothing, so the answers they return live in this global.
FakeUi g_ui;

// Aggregate initialisation fills UiQueries' members in declaration order, so the four lambdas must
// follow that order.
const UiQueries kUi{
    [] { return g_ui.capturing; },
    [] { return g_ui.deadzone; },
    [] { return g_ui.has_rumble; },
    [] { return g_ui.rumble; },
};

// The defaults are values that no successful read produces, so a read that leaves a field
// untouched fails the checks.
struct N64 {
    uint16_t buttons = 0xFFFF;
    float x = 99.0f, y = 99.0f;
};

class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_input_state();
        g_ui = FakeUi{};
        set_ui_queries(kUi);
        create_builtin_profiles();
        // Tests change keys[] later and read the change without calling this again.
        set_keyboard_snapshot(keys.data(), static_cast<int32_t>(keys.size()), 0);
    }
    void TearDown() override {
        reset_input_state();
        // Clears the queries so that no later test calls into g_ui.
        set_ui_queries({});
    }

    // The pad joins the input layer as hot-plug handling would.
    std::unique_ptr<VirtualPad> plug(uint16_t vendor = 0x045E, uint16_t product = 0x028E, bool rumble = true) {
        auto pad = std::make_unique<VirtualPad>(vendor, product, rumble);
        register_controller(pad->controller);
        poll_inputs();
        // Each poll_inputs here and in poll() is followed by a fresh snapshot of keys and mods, so
        // after any poll the keyboard reads come from this fixture.
        set_keyboard_snapshot(keys.data(), static_cast<int32_t>(keys.size()), mods);
        return pad;
    }
    void poll() {
        poll_inputs();
        set_keyboard_snapshot(keys.data(), static_cast<int32_t>(keys.size()), mods);
    }
    N64 read(int port) {
        N64 r;
        EXPECT_TRUE(get_n64_input(port, &r.buttons, &r.x, &r.y));
        return r;
    }
    // Overwrites the committed table (the false argument) from slot 0. The count is reset first,
    // and slots past the new count keep their old contents.
    void commit(std::initializer_list<PlayerSlot> slots) {
        PlayerTable& t = get_player_table(false);
        t.count = 0;
        for (const PlayerSlot& s : slots) {
            t.slots[t.count++] = s;
        }
    }

    // Indexed by SDL scancode: 7 is D, 8 is E, 40 is Return and 44 is space.
    std::array<uint8_t, 512> keys{};
    // Applied at the next poll; 0x0100 is left Alt.
    uint16_t mods = 0;
};

// Presses each input alone, checks that exactly its bit is set and that the N64 stick stays at 0,
// then releases it. Several inputs share a bit: right stick up and the right stick click both give
// 0x0008, and B and right stick right both give 0x0001.
TEST_F(DevicesTest, EachControllerInputReachesItsN64Bit) {
    set_single_player_mode(true);
    auto pad = plug();
    struct Case {
        const char* what;
        int button; // -1: use the axis
        int axis;
        int16_t value;
        uint16_t bit;
    };
    const Case cases[] = {
        {"A", SDL_CONTROLLER_BUTTON_A, 0, 0, 0x8000},
        {"X", SDL_CONTROLLER_BUTTON_X, 0, 0, 0x4000},
        {"left trigger", -1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 0x2000},
        {"start", SDL_CONTROLLER_BUTTON_START, 0, 0, 0x1000},
        {"dpad up", SDL_CONTROLLER_BUTTON_DPAD_UP, 0, 0, 0x0800},
        {"dpad down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, 0, 0x0400},
        {"dpad left", SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, 0, 0x0200},
        {"dpad right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, 0, 0x0100},
        {"left shoulder", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0, 0, 0x0020},
        {"right trigger", -1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, 0x0010},
        {"right stick up", -1, SDL_CONTROLLER_AXIS_RIGHTY, -32768, 0x0008},
        {"right stick click", SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0, 0, 0x0008},
        {"right stick down", -1, SDL_CONTROLLER_AXIS_RIGHTY, 32767, 0x0004},
        {"right shoulder", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, 0, 0x0004},
        {"right stick left", -1, SDL_CONTROLLER_AXIS_RIGHTX, -32768, 0x0002},
        {"Y", SDL_CONTROLLER_BUTTON_Y, 0, 0, 0x0002},
        {"right stick right", -1, SDL_CONTROLLER_AXIS_RIGHTX, 32767, 0x0001},
        {"B", SDL_CONTROLLER_BUTTON_B, 0, 0, 0x0001},
        {"back (menu only)", SDL_CONTROLLER_BUTTON_BACK, 0, 0, 0},
        {"guide (unbound)", SDL_CONTROLLER_BUTTON_GUIDE, 0, 0, 0},
    };
    // With nothing pressed the port reads no bits at all.
    EXPECT_EQ(read(0).buttons, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool trigger = c.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || c.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        if (c.button >= 0) {
            pad->button(c.button, true);
        } else {
            pad->axis(c.axis, c.value);
        }
        const N64 r = read(0);
        EXPECT_EQ(r.buttons, c.bit);
        EXPECT_EQ(r.x, 0.0f);
        EXPECT_EQ(r.y, 0.0f);
        if (c.button >= 0) {
            pad->button(c.button, false);
        } else {
            // Triggers go back to -32768 instead of the sticks' 0.
            pad->axis(c.axis, trigger ? -32768 : 0);
        }
    }
    // A trigger counts as a button from half travel on.
    pad->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 2); // 16384 of 32767: half way
    EXPECT_EQ(read(0).buttons, 0x0010);
    pad->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    EXPECT_EQ(read(0).buttons, 0);
}

// With a 15% dead zone each axis maps to (|v| - 0.15) / 0.85, keeping the sign. For example, 18842
// / 32767 is about 0.575, and 0.425 / 0.85 gives 0.5. The Y axis is inverted, and each axis is
// clamped on its own, so (1, 1) is not scaled back to the unit circle.
TEST_F(DevicesTest, StickShapingWithTheDeadZone) {
    set_single_player_mode(true);
    auto pad = plug();
    g_ui.deadzone = 15.0;
    struct Case {
        int16_t raw_x, raw_y;
        float x, y;
    };
    const Case cases[] = {
        {0, 0, 0.0f, 0.0f},
        {3277, 0, 0.0f, 0.0f},  // 0.1: inside the dead zone
        {4915, 0, 0.0f, 0.0f},  // the edge: starts from 0
        {18842, 0, 0.5f, 0.0f}, // 0.575
        {32767, 0, 1.0f, 0.0f}, // full tilt
        {-32768, 0, -1.0f, 0.0f},
        {0, -32768, 0.0f, 1.0f}, // up is positive
        {0, 32767, 0.0f, -1.0f},
        {32767, -32768, 1.0f, 1.0f}, // each axis saturates on its own
        {-32768, 18842, -1.0f, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.raw_x) + ", " + std::to_string(c.raw_y));
        pad->axis(SDL_CONTROLLER_AXIS_LEFTX, c.raw_x);
        pad->axis(SDL_CONTROLLER_AXIS_LEFTY, c.raw_y);
        const N64 r = read(0);
        EXPECT_NEAR(r.x, c.x, 1e-4f);
        EXPECT_NEAR(r.y, c.y, 1e-4f);
        EXPECT_EQ(r.buttons, 0);
    }
}

// The returned value is the dead zone actually used, as a fraction. The percent is clamped to [0,
// 0.999], so 250 gives 0.999 and -10 gives 0. A value inside the zone gives 0; any other value
// gives (|in| - dz) / (1 - dz) with its sign. For example, 0.5 at 25% gives 0.25 / 0.75, about
// 0.333, and 1.0 at 0.999 still gives 1.
TEST_F(DevicesTest, DeadZoneRescale) {
    struct Case {
        double percent;
        float in, out, used;
    };
    const Case cases[] = {
        {25, 0.25f, 0.0f, 0.25f},
        {25, 0.5f, 0.3333333f, 0.25f},
        {25, -1.0f, -1.0f, 0.25f},
        {25, 0.2f, 0.0f, 0.25f},
        {0, 0.0f, 0.0f, 0.0f},
        {0, -0.3f, -0.3f, 0.0f},
        // A dead zone of the whole range stays finite: full tilt still reaches 1.
        {100, 1.0f, 1.0f, 0.999f},
        {100, -1.0f, -1.0f, 0.999f},
        {100, 0.5f, 0.0f, 0.999f},
        {100, 0.0f, 0.0f, 0.999f},
        {250, 1.0f, 1.0f, 0.999f},
        {-10, 0.5f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.percent) + " " + std::to_string(c.in));
        g_ui.deadzone = c.percent;
        // Both outputs start at 7, so the checks prove that x and y are both written.
        float x = 7, y = 7;
        EXPECT_NEAR(apply_joystick_deadzone(c.in, 0.0f, &x, &y), c.used, 1e-6f);
        EXPECT_TRUE(std::isfinite(x));
        EXPECT_NEAR(x, c.out, 1e-5f);
        EXPECT_EQ(y, 0.0f);
    }
}

TEST_F(DevicesTest, KeyboardBindingsAndTheControllerStick) {
    set_single_player_mode(true);
    // Before the first poll the keyboard reads released.
    set_keyboard_snapshot(nullptr, 0, 0);
    keys[7] = 1;
    EXPECT_EQ(read(0).x, 0.0f);

    auto pad = plug();
    g_ui.deadzone = 15.0;
    EXPECT_EQ(read(0).x, 1.0f); // D
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    EXPECT_EQ(read(0).x, 1.0f); // 2 before the clamp
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    // The stick at -1 (after the dead zone) plus D's +1 gives exactly 0; full right plus D gives
    // 2, which is clamped to 1.
    EXPECT_NEAR(read(0).x, 0.0f, 1e-6f); // the keyboard is added after the dead zone
    keys[7] = 0;

    // A key bound to A and START sets both bits.
    set_input_binding(get_sp_keyboard_profile(), GameInput::START, 1, {1, 44});
    keys[44] = 1;
    EXPECT_EQ(read(0).buttons, 0x9000);
    keys[44] = 0;

    // Return never counts while Alt is held.
    keys[40] = 1;
    EXPECT_EQ(read(0).buttons, 0x1000);
    mods = 0x0100; // left Alt
    poll();
    EXPECT_EQ(read(0).buttons, 0);
    // Right Alt (0x0200) also counts. Scancode 41 is not Return, so it is false even with both
    // Alts held.
    EXPECT_TRUE(is_alt_return(40, 0x0200));
    EXPECT_FALSE(is_alt_return(41, 0x0300));
}

TEST_F(DevicesTest, CapturedInputReadsNeutral) {
    set_single_player_mode(true);
    auto pad = plug();
    pad->button(SDL_CONTROLLER_BUTTON_A, true);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    g_ui.capturing = true;
    // Capture silences ports 0 to 3 at once, and the pad's held A reads again as soon as capture
    // ends.
    for (int port = 0; port < 4; port++) {
        const N64 r = read(port);
        EXPECT_EQ(r.buttons, 0);
        EXPECT_EQ(r.x, 0.0f);
        EXPECT_EQ(r.y, 0.0f);
    }
    g_ui.capturing = false;
    EXPECT_EQ(read(0).buttons, 0x8000);
}

TEST_F(DevicesTest, SinglePlayerTakesEveryDevice) {
    set_single_player_mode(true);
    auto one = plug();
    auto two = plug(0x054C, 0x09CC);
    one->button(SDL_CONTROLLER_BUTTON_A, true);
    two->button(SDL_CONTROLLER_BUTTON_A, true);
    two->button(SDL_CONTROLLER_BUTTON_START, true);
    // Axes give the larger deflection, not the sum.
    one->axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    two->axis(SDL_CONTROLLER_AXIS_LEFTX, 8192);
    EXPECT_FLOAT_EQ(get_controller_axis(0, 1), 0.5f);
    keys[8] = 1; // E: L
    for (int port = 0; port < 4; port++) {
        const N64 r = read(port);
        // Buttons from both pads and the keyboard are ORed, and ports 0 to 3 all read the same
        // combined state.
        EXPECT_EQ(r.buttons, 0x8000 | 0x1000 | 0x0020);
        EXPECT_FLOAT_EQ(r.x, 0.5f);
    }
    // A controller plugged in after the last poll takes part from the next poll on.
    auto three = std::make_unique<VirtualPad>();
    register_controller(three->controller);
    three->button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_FALSE(is_controller_button_pressed(0, SDL_CONTROLLER_BUTTON_B));
    poll();
    EXPECT_TRUE(is_controller_button_pressed(0, SDL_CONTROLLER_BUTTON_B));
}

// A fresh install has no player assignment: the first port reads the keyboard and every
// controller with the single-player profiles, and the game sees a controller there only.
// Once a player is assigned, the assignment decides.
TEST_F(DevicesTest, WithoutAssignedPlayersTheFirstPortReadsEveryDevice) {
    auto one = plug();
    auto two = plug(0x054C, 0x09CC);
    keys[40] = 1; // Return: Start
    EXPECT_EQ(read(0).buttons, 0x1000);
    keys[40] = 0;
    two->button(SDL_CONTROLLER_BUTTON_START, true);
    one->axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    N64 r = read(0);
    EXPECT_EQ(r.buttons, 0x1000);
    EXPECT_EQ(r.y, 1.0f);
    // Port -1 is checked alongside the unused ports 1 and 3 and reads zero too.
    for (int port : {1, 3, -1}) {
        r = read(port);
        EXPECT_EQ(r.buttons, 0);
        EXPECT_EQ(r.y, 0.0f);
    }
    EXPECT_TRUE(is_port_connected(0));
    EXPECT_FALSE(is_port_connected(1));

    // Once the first controller is player 0 the assignment decides: neither the keyboard nor
    // the second controller reaches the port any more.
    commit({{one->controller, false, 1}});
    set_player_profile(0, get_sp_controller_profile(), InputDevice::Controller);
    set_player_profile(0, -1, InputDevice::Keyboard);
    keys[40] = 1;
    r = read(0);
    EXPECT_EQ(r.buttons, 0);
    EXPECT_EQ(r.y, 1.0f);
    EXPECT_EQ(read(1).buttons, 0);
    EXPECT_TRUE(is_port_connected(0));
    EXPECT_FALSE(is_port_connected(1));
}

TEST_F(DevicesTest, RawReads) {
    set_single_player_mode(true);
    auto pad = plug();
    pad->axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    // The axis argument n reads SDL axis |n| - 1 in the direction of its sign, so -2 is left Y
    // pulled negative. The value 32767 reads as 32767 / 32768, about 0.999969, and the
    // out-of-range 7 and -7 read 0.
    EXPECT_EQ(get_controller_axis(0, -2), 1.0f);
    EXPECT_EQ(get_controller_axis(0, 2), 0.0f);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
    EXPECT_NEAR(get_controller_axis(0, 2), 0.999969f, 1e-6f);
    EXPECT_EQ(get_controller_axis(0, 7), 0.0f);
    EXPECT_EQ(get_controller_axis(0, -7), 0.0f);
    pad->button(SDL_CONTROLLER_BUTTON_BACK, true);
    // Button 4 is SDL's Back. 21 is past the last SDL controller button, so it reads released.
    EXPECT_TRUE(is_controller_button_pressed(0, 4));
    EXPECT_FALSE(is_controller_button_pressed(0, 21));

    // Kind 4 with value 6 is the right trigger's axis (5 + 1) in the positive direction; the
    // zeroed second entry reads as nothing.
    const InputField trigger[2] = {{4, 6}, {}};
    pad->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 2);
    EXPECT_NEAR(get_bindings_value(0, trigger), 0.5f, 1e-3f);
    EXPECT_TRUE(get_bindings_pressed(0, trigger));
    // Neither entry names a readable input: one is kind 2, and the other is an axis entry whose
    // value, 0, names no axis.
    const InputField unknown[2] = {{2, 4}, {4, 0}};
    EXPECT_FALSE(get_bindings_pressed(0, unknown));
    EXPECT_EQ(get_bindings_value(0, unknown), 0.0f);

    // Controller lookups by instance id.
    EXPECT_EQ(get_controller_by_instance_id(pad->instance_id), pad->controller);
    EXPECT_EQ(get_controller_by_instance_id(-5), nullptr);
    // An unknown id yields an entry with a null controller, not a null pointer.
    EXPECT_EQ(get_controller_state(-5)->controller, nullptr);
    poll();
    EXPECT_TRUE(is_controller_button_pressed(0, 4)); // the empty entry is not listed
}

TEST_F(DevicesTest, DisconnectedControllerReadsReleased) {
    set_single_player_mode(true);
    auto pad = plug();
    pad->button(SDL_CONTROLLER_BUTTON_A, true);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    EXPECT_EQ(read(0).buttons, 0x8000);
    // A detached pad reads released at once, while it is still registered.
    pad->detach();
    N64 r = read(0);
    EXPECT_EQ(r.buttons, 0);
    EXPECT_EQ(r.x, 0.0f);
    unregister_controller(pad->instance_id);
    poll();
    r = read(0);
    EXPECT_EQ(r.buttons, 0);
    EXPECT_EQ(get_controller_by_instance_id(pad->instance_id), nullptr);
}

TEST_F(DevicesTest, PlayerSlotsInMultiplayer) {
    // Two pads of the same model: distinct slots, each port reads its own.
    auto one = plug();
    auto two = plug();
    const ControllerIdentity id1 = get_controller_identity(one->controller);
    const ControllerIdentity id2 = get_controller_identity(two->controller);
    EXPECT_NE(id1.hash, 0u);
    // Pads of the same model share an identity hash and therefore one profile.
    EXPECT_EQ(id1.hash, id2.hash);
    EXPECT_EQ(id1.vendor, 0x045Eu);
    EXPECT_EQ(id1.product, 0x028Eu);
    const int profile = get_or_create_controller_profile(id1);
    assign_controller_profile(id1, profile);
    EXPECT_EQ(get_controller_profile(one->controller), profile);
    EXPECT_EQ(get_controller_profile(two->controller), profile);

    const int kb = get_or_create_player_keyboard_profile(2);
    // The keyboard player's profile gets A's defaults, which include space.
    reset_input_bindings(kb, InputDevice::Keyboard, GameInput::A);
    commit({{one->controller, false, 1}, {two->controller, false, 2}, {nullptr, true, 3}});
    for (int p = 0; p < 2; p++) {
        set_player_profile(p, profile, InputDevice::Controller);
        set_player_profile(p, -1, InputDevice::Keyboard);
    }
    set_player_profile(2, -1, InputDevice::Controller);
    set_player_profile(2, kb, InputDevice::Keyboard);

    two->button(SDL_CONTROLLER_BUTTON_A, true);
    one->axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    keys[44] = 1; // space: A of the keyboard player
    N64 r = read(0);
    EXPECT_EQ(r.buttons, 0);
    EXPECT_EQ(r.y, 1.0f);
    r = read(1);
    EXPECT_EQ(r.buttons, 0x8000);
    EXPECT_EQ(r.y, 0.0f);
    r = read(2);
    EXPECT_EQ(r.buttons, 0x8000);
    EXPECT_EQ(r.y, 0.0f);
    // Ports without a player read zeros, though every player starts with "keyboard_sp".
    keys[7] = 1;
    // Out-of-range ports 127, 128 and -1 read zero, as do the player-less ports 3 and 4.
    for (int port : {3, 4, 127, 128, -1}) {
        r = read(port);
        EXPECT_EQ(r.buttons, 0);
        EXPECT_EQ(r.x, 0.0f);
        EXPECT_EQ(r.y, 0.0f);
    }
    EXPECT_FALSE(is_controller_button_pressed(3, SDL_CONTROLLER_BUTTON_A));
    EXPECT_TRUE(is_controller_button_pressed(1, SDL_CONTROLLER_BUTTON_A));
}

// A single-player pad drives every controller from port 0's level. Only the high motor is used,
// and each value is truncated: 0.076874 × 65535 gives 5037, and 0.5 × 65535 gives 32767.
TEST_F(DevicesTest, RumbleRampsScalesAndStops) {
    set_single_player_mode(true);
    auto pad = plug();
    auto other = plug(0x054C, 0x09CC);
    set_rumble(0, true);
    set_rumble(1, true); // stored, but single-player serves port 0 only
    update_rumble();
    ASSERT_FALSE(pad->requests.empty());
    EXPECT_EQ(pad->requests.back().low, 0);
    EXPECT_EQ(pad->requests.back().high, 5037); // 0.17 eased to 0.076874
    EXPECT_EQ(other->requests.back().high, 5037);
    EXPECT_EQ(get_rumble_level(1), 0.0f);
    for (int i = 0; i < 5; i++) {
        update_rumble();
    }
    EXPECT_EQ(get_rumble_level(0), 1.0f); // full on the sixth tick
    EXPECT_EQ(pad->requests.back().high, 65535);

    // Strength scales the motor.
    g_ui.rumble = 50.0;
    update_rumble();
    EXPECT_EQ(pad->requests.back().high, 32767);
    g_ui.rumble = 0.0;
    update_rumble();
    EXPECT_EQ(pad->requests.back().high, 0);

    // Release: the level falls to 0 on the 27th tick.
    g_ui.rumble = 100.0;
    set_rumble(0, false);
    for (int i = 0; i < 26; i++) {
        update_rumble();
    }
    EXPECT_GT(get_rumble_level(0), 0.0f);
    update_rumble();
    EXPECT_EQ(get_rumble_level(0), 0.0f);
    EXPECT_EQ(pad->requests.back().high, 0);

    // A controller leaving the input layer stops its motor.
    set_rumble(0, true);
    update_rumble();
    update_rumble();
    ASSERT_GT(other->requests.back().high, 0);
    // Unregistering sends a zero at once, and after the poll the controller gets no further
    // requests.
    unregister_controller(other->instance_id);
    EXPECT_EQ(other->requests.back().high, 0);
    poll();
    const size_t sent = other->requests.size();
    update_rumble();
    EXPECT_EQ(other->requests.size(), sent);
}

TEST_F(DevicesTest, RumbleWithoutOptionOrSupport) {
    set_single_player_mode(true);
    auto pad = plug();
    g_ui.has_rumble = false;
    set_rumble(0, true);
    update_rumble();
    EXPECT_TRUE(pad->requests.empty());
    EXPECT_EQ(get_rumble_level(0), 0.0f);

    // Without rumble support a controller is tried once, then skipped.
    g_ui.has_rumble = true;
    // A pad that cannot rumble; the constructor's third argument turns rumble off.
    auto mute = plug(0x1234, 0x5678, false);
    EXPECT_FALSE(get_controller_state(mute->instance_id)->rumble_unsupported);
    update_rumble();
    EXPECT_TRUE(get_controller_state(mute->instance_id)->rumble_unsupported);
    // On that tick only the capable pad got a request: its first, since the earlier ticks ran with
    // the option off.
    EXPECT_EQ(pad->requests.size(), 1u);
}

TEST_F(DevicesTest, RumbleInMultiplayer) {
    auto pad = plug();
    commit({{nullptr, true, 1}, {pad->controller, false, 2}});
    set_rumble(0, true);
    set_rumble(1, true);
    set_rumble(2, true); // no player
    update_rumble();
    // The keyboard player's level ramps with no motor to drive, and port 2 has no player, so it
    // stays at 0.
    EXPECT_GT(get_rumble_level(0), 0.0f); // the keyboard player ramps, sends nothing
    EXPECT_GT(get_rumble_level(1), 0.0f);
    EXPECT_EQ(get_rumble_level(2), 0.0f);
    ASSERT_EQ(pad->requests.size(), 1u);
    EXPECT_EQ(pad->requests[0].high, 5037);
    // Without players, the first port reads every controller and its rumble drives them all.
    commit({});
    update_rumble();
    ASSERT_EQ(pad->requests.size(), 2u);
    // Port 0's level has ramped past the first tick, so the second request is larger than 5037.
    EXPECT_GT(pad->requests[1].high, 5037);
    set_rumble(0, false);
    commit({{nullptr, true, 1}});
    update_rumble();
    // With a keyboard-only player 0 and no player 1, the pad gets no request.
    EXPECT_EQ(pad->requests.size(), 2u);
}

} // namespace
