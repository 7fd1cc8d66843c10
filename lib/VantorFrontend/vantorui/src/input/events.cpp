// The window's event pump: controller hot-plug, the full-screen keys, quitting, dropped
// files, the player assignment and binding scans; every other event goes on to the UI.
#include "input_state.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace vantorinput {

namespace {

constexpr int32_t kScancodeF11 = 68;
constexpr int32_t kScancodeEscapeKey = 41;
constexpr uint8_t kFirstDpadButton = SDL_CONTROLLER_BUTTON_DPAD_UP; // 11 to 14
constexpr uint8_t kLastDpadButton = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
constexpr float kScanAxisThreshold = 0.5f;

struct EventState {
    std::mutex hooks_mutex;
    EventHooks hooks;
    // Set by a quit before the game started: nothing is handled afterwards.
    std::atomic<bool> stopped{false};
    bool game_start_seen = false;
    std::mutex drop_mutex;
    std::vector<std::filesystem::path> dropped_files;
};

EventState& event_state() {
    static EventState s;
    return s;
}

bool hook_true(bool (*f)()) {
    return f != nullptr && f();
}

void hook_call(void (*f)()) {
    if (f != nullptr) {
        f();
    }
}

// Menu inputs whose binding must stay reachable with the D-pad and sticks.
bool is_navigation_menu_input(GameInput input) {
    return input == GameInput::TOGGLE_MENU || input == GameInput::ACCEPT_MENU || input == GameInput::APPLY_MENU;
}

// A button that opens and closes the menu cancels a controller scan: one bound to
// TOGGLE_MENU in the controller profile of the scanned player ("controller_sp" in
// single-player mode), as the menu itself reads it.
bool is_toggle_menu_button(uint8_t button) {
    const int profile = is_single_player_mode() ? get_sp_controller_profile()
                                                : get_player_profile(detail::scan_player(), InputDevice::Controller);
    InputField fields[2];
    detail::load_bindings(profile, static_cast<uint32_t>(GameInput::TOGGLE_MENU), fields);
    for (const InputField& f : fields) {
        if (f.input_type == static_cast<uint32_t>(InputType::ControllerButton) && f.input_id == button) {
            return true;
        }
    }
    return false;
}

void handle_controller_added(int32_t device_index) {
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    std::printf("Controller added: %d\n", device_index);
    if (controller != nullptr) {
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
        const char* path = SDL_JoystickPath(joystick);
        std::printf("  Instance ID: %d\n", SDL_JoystickInstanceID(joystick));
        std::printf("  Path: %s\n", path != nullptr ? path : "");
        register_controller(controller);
        if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) == SDL_TRUE &&
            SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL) == SDL_TRUE) {
            SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
            SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
        }
        // A controller that could not be opened has no identity: it gets no profile.
        const ControllerIdentity identity = get_controller_identity(controller);
        if (find_controller(identity) < 0) {
            if (is_single_player_mode()) {
                add_pending_identity(identity);
            } else {
                assign_controller_profile(identity, get_or_create_controller_profile(identity));
            }
        }
    }
    restore_player_assignment();
}

void handle_key_down(const SDL_Event& event, const EventHooks& hooks) {
    const int32_t scancode = event.key.keysym.scancode;
    const bool alt_return = is_alt_return(scancode, event.key.keysym.mod);
    if (scancode == kScancodeF11 || alt_return) {
        hook_call(hooks.toggle_fullscreen);
    }
    if (is_scanning_input()) {
        if (scancode == kScancodeEscapeKey) {
            cancel_input_scan();
        } else if (get_scan_device() == InputDevice::Keyboard) {
            finish_input_scan({static_cast<uint32_t>(InputType::Keyboard), scancode});
        }
        return;
    }
    // Escape during an assignment is the assignment's (it ends it, in handle_assignment_event):
    // the UI does not take it as well, where it would close the assign-players modal. Nor does
    // it take a key that claims a player, which would also press the focused control.
    const bool ends_assignment = scancode == kScancodeEscapeKey && is_assigning_players();
    if (!alt_return && !ends_assignment && !claims_a_player(event)) {
        forward_event_to_ui(event);
    }
}

void handle_axis_motion(const SDL_Event& event, const EventHooks& hooks) {
    if (!scan_accepts_controller(event.caxis.which)) {
        forward_event_to_ui(event);
        return;
    }
    if (!is_scanning_input() || is_navigation_menu_input(get_scanned_input())) {
        return;
    }
    const float value = static_cast<float>(event.caxis.value) * (1.0f / 32768.0f);
    if (value <= kScanAxisThreshold && value >= -kScanAxisThreshold) {
        return;
    }
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    user.user.code = event.caxis.axis;
    if (hooks.queue_event != nullptr) {
        hooks.queue_event(user);
    }
    const int32_t id = static_cast<int32_t>(event.caxis.axis) + 1;
    finish_input_scan({static_cast<uint32_t>(InputType::ControllerAxis), value > 0.0f ? id : -id});
}

void handle_button_down(const SDL_Event& event) {
    if (!is_scanning_input() || !scan_accepts_controller(event.cbutton.which)) {
        // A button that claims a player (a pad joining the assignment) is the assignment's:
        // in the UI it would also press the focused control.
        if (!claims_a_player(event)) {
            forward_event_to_ui(event);
        }
        return;
    }
    const uint8_t button = event.cbutton.button;
    if (is_toggle_menu_button(button)) {
        cancel_input_scan();
        return;
    }
    if (button >= kFirstDpadButton && button <= kLastDpadButton && is_navigation_menu_input(get_scanned_input())) {
        return;
    }
    finish_input_scan({static_cast<uint32_t>(InputType::ControllerButton), button});
}

} // namespace

void set_event_hooks(const EventHooks& hooks) {
    EventState& s = event_state();
    std::lock_guard lock(s.hooks_mutex);
    s.hooks = hooks;
}

EventHooks detail::event_hooks() {
    EventState& s = event_state();
    std::lock_guard lock(s.hooks_mutex);
    return s.hooks;
}

bool is_input_captured() {
    return can_assign_more_players() || is_scanning_input();
}

void forward_event_to_ui(const SDL_Event& event) {
    if (is_input_captured() || scan_just_finished()) {
        return;
    }
    if (const auto queue = detail::event_hooks().queue_event) {
        queue(event);
    }
}

std::vector<std::filesystem::path> get_dropped_files() {
    EventState& s = event_state();
    std::lock_guard lock(s.drop_mutex);
    return s.dropped_files;
}

bool handle_event(const SDL_Event& event) {
    EventState& s = event_state();
    const EventHooks hooks = detail::event_hooks();
    switch (event.type) {
    case SDL_QUIT:
        if (hook_true(hooks.is_game_started)) {
            hook_call(hooks.open_quit_game_prompt);
            hook_call(hooks.activate_mouse_mode);
            break;
        }
        hook_call(hooks.request_quit);
        return true;
    case SDL_KEYDOWN:
        if (is_ui_capturing_input() || event.key.repeat == 0) {
            handle_key_down(event, hooks);
        }
        break;
    case SDL_CONTROLLERAXISMOTION: handle_axis_motion(event, hooks); break;
    case SDL_CONTROLLERBUTTONDOWN: handle_button_down(event); break;
    case SDL_CONTROLLERBUTTONUP:
        if (hooks.queue_event != nullptr) {
            hooks.queue_event(event);
        }
        break;
    case SDL_CONTROLLERDEVICEADDED: handle_controller_added(event.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED:
        std::printf("Controller removed: %d\n", event.cdevice.which);
        unregister_controller(event.cdevice.which);
        break;
    case SDL_CONTROLLERSENSORUPDATE: break;
    case SDL_DROPBEGIN: {
        std::lock_guard lock(s.drop_mutex);
        s.dropped_files.clear();
        break;
    }
    case SDL_DROPFILE: {
        // The name byte for byte: a file named in another encoding than UTF-8 must still be
        // found under its name.
        std::filesystem::path path = event.drop.file != nullptr ? std::filesystem::path(event.drop.file)
                                                                : std::filesystem::path();
        SDL_free(event.drop.file);
        std::lock_guard lock(s.drop_mutex);
        s.dropped_files.push_back(std::move(path));
        break;
    }
    case SDL_DROPCOMPLETE:
        if (hooks.drop_files != nullptr) {
            hooks.drop_files(get_dropped_files());
        }
        break;
    case SDL_DROPTEXT: {
        // The text is ours to free. The window sees it now; the UI keeps a copy of the event
        // for a later frame and does not read the text, so its copy goes without it.
        if (hooks.handle_window_event == nullptr || !hooks.handle_window_event(event)) {
            SDL_Event passed = event;
            passed.drop.file = nullptr;
            forward_event_to_ui(passed);
        }
        SDL_free(event.drop.file);
        break;
    }
    default:
        if (hooks.handle_window_event == nullptr || !hooks.handle_window_event(event)) {
            forward_event_to_ui(event);
        }
        break;
    }
    handle_assignment_event(event);
    return false;
}

void handle_events() {
    EventState& s = event_state();
    SDL_Event event;
    // A quit by another way (a signal, a choice in the UI) ends the handling as well: what
    // comes after the quit is not acted on.
    while (!s.stopped.load() && !hook_true(detail::event_hooks().is_quitting) && SDL_PollEvent(&event) != 0) {
        s.stopped.store(handle_event(event));
        const EventHooks hooks = detail::event_hooks();
        const bool relative = hook_true(hooks.has_mouse_sensitivity_option) && hooks.get_mouse_sensitivity != nullptr &&
                              hooks.get_mouse_sensitivity() != 0.0 && !is_ui_capturing_input() &&
                              hook_true(hooks.is_game_started);
        SDL_ShowCursor(!relative && hook_true(hooks.is_mouse_active) ? SDL_ENABLE : SDL_DISABLE);
        SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
    }
    clear_scan_finished();
    if (!s.game_start_seen && hook_true(detail::event_hooks().is_game_started)) {
        s.game_start_seen = true;
        hook_call(detail::event_hooks().refresh_mod_menu);
    }
}

void detail::reset_events() {
    EventState& s = event_state();
    s.stopped.store(false);
    s.game_start_seen = false;
    std::lock_guard lock(s.drop_mutex);
    s.dropped_files.clear();
}

} // namespace vantorinput
