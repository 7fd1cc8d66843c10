/*
 * Turns a port's controller and keyboard state into an N64 controller reading: a 16-bit button
 * mask and a stick position from -1 to 1. get_n64_input picks the port's two profiles (the
 * single-player ones when the port reads every device, otherwise the assigned player's), reads the
 * controllers once, and ORs together the buttons each profile's bindings press. It builds the
 * stick from the controller profile, applies the deadzone, then adds the keyboard profile's stick
 * and clamps the sum. Bindings come from detail::load_bindings, so a negative or missing profile
 * contributes nothing.
 */
#include "input_state.h"

#include <algorithm>

namespace vantorinput {

namespace {

struct ButtonBit {
    GameInput input;
    uint16_t bit;
};

// One bit per N64 button; the stick directions and the menu inputs have no entry, so they never
// set a bit.
constexpr ButtonBit kButtonBits[] = {
    {GameInput::A, 0x8000},         {GameInput::B, 0x4000},          {GameInput::Z, 0x2000},
    {GameInput::START, 0x1000},     {GameInput::DPAD_UP, 0x0800},    {GameInput::DPAD_DOWN, 0x0400},
    {GameInput::DPAD_LEFT, 0x0200}, {GameInput::DPAD_RIGHT, 0x0100}, {GameInput::L, 0x0020},
    {GameInput::R, 0x0010},         {GameInput::C_UP, 0x0008},       {GameInput::C_DOWN, 0x0004},
    {GameInput::C_LEFT, 0x0002},    {GameInput::C_RIGHT, 0x0001},
};

uint16_t profile_buttons(const detail::ControllerReading& reading, int profile) {
    uint16_t mask = 0;
    if (profile < 0) {
        return mask;
    }
    InputField fields[2];
    for (const ButtonBit& b : kButtonBits) {
        detail::load_bindings(profile, static_cast<uint32_t>(b.input), fields);
        if (detail::evaluate_pressed(reading, fields)) {
            mask |= b.bit;
        }
    }
    return mask;
}

float input_value(const detail::ControllerReading& reading, int profile, GameInput input) {
    InputField fields[2];
    detail::load_bindings(profile, static_cast<uint32_t>(input), fields);
    return detail::evaluate_value(reading, fields);
}

// x right, y up: each the positive direction's value less the negative one's.
void profile_stick(const detail::ControllerReading& reading, int profile, float* x, float* y) {
    *x = input_value(reading, profile, GameInput::X_AXIS_POS) - input_value(reading, profile, GameInput::X_AXIS_NEG);
    *y = input_value(reading, profile, GameInput::Y_AXIS_POS) - input_value(reading, profile, GameInput::Y_AXIS_NEG);
}

} // namespace

// ORs into *mask without clearing it, so a caller can gather several profiles into one mask; a
// negative profile leaves the mask untouched.
void get_n64_buttons(uint16_t* mask, int port, int profile) {
    if (profile < 0) {
        return;
    }
    *mask |= profile_buttons(detail::read_controllers(port), profile);
}

bool get_n64_input(int port, uint16_t* buttons, float* x, float* y) {
    *buttons = 0;
    *x = 0.0f;
    *y = 0.0f;
    // The outputs were zeroed first, so this and every other early return report an idle
    // controller.
    if (is_ui_capturing_input()) {
        return true;
    }
    int controller_profile;
    int keyboard_profile;
    if (port_reads_every_device(port)) {
        controller_profile = get_sp_controller_profile();
        keyboard_profile = get_sp_keyboard_profile();
    } else {
        // A port without a player reads as an idle controller, even though every player's
        // profiles start as the single-player keyboard's.
        if (port < 0 || !is_player_assigned(static_cast<uint32_t>(port), false)) {
            return true;
        }
        controller_profile = get_player_profile(port, InputDevice::Controller);
        keyboard_profile = get_player_profile(port, InputDevice::Keyboard);
    }

    const detail::ControllerReading reading = detail::read_controllers(port);
    const uint16_t mask = static_cast<uint16_t>(profile_buttons(reading, controller_profile) |
                                                profile_buttons(reading, keyboard_profile));

    float stick_x = 0.0f;
    float stick_y = 0.0f;
    if (controller_profile >= 0) {
        profile_stick(reading, controller_profile, &stick_x, &stick_y);
    }
    // The deadzone acts on the controller stick alone, before the keyboard stick is added, so the
    // keyboard's contribution is never reduced by it.
    apply_joystick_deadzone(stick_x, stick_y, &stick_x, &stick_y);
    if (keyboard_profile >= 0) {
        float kx, ky;
        profile_stick(reading, keyboard_profile, &kx, &ky);
        stick_x += kx;
        // Both sticks may push the same way, e.g. 0.8 plus 1.0 gives 1.8, which the clamp below
        // limits to 1.
        stick_y += ky;
    }

    *buttons = mask;
    *x = std::clamp(stick_x, -1.0f, 1.0f);
    *y = std::clamp(stick_y, -1.0f, 1.0f);
    return true;
}

} // namespace vantorinput
