/*
 * Keeps the live device state the input layer reads: the keyboard state published through atomics,
 * a mutex-guarded map of opened SDL game controllers keyed by joystick instance id, and function
 * pointers the UI installs for its options. poll_inputs refreshes the keyboard snapshot and
 * rebuilds the list of open controllers. Each read then merges button bits and split axis halves,
 * either from that list or from one player's assigned controller, into a ControllerReading.
 * evaluate_value and evaluate_pressed score that reading against binding fields of types 1 (key),
 * 3 (button) and 4 (axis). The functions ending in _locked expect the caller to already hold
 * input_mutex().
 */
#include "input_state.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace vantorinput {

namespace {

constexpr uint32_t kButtonCount = 21; // SDL game controller buttons 0 to 20
constexpr int32_t kAxisCount = 6;
constexpr int32_t kReturn = 40;
constexpr uint16_t kAltMask = 0x0300;
// A dead zone of the whole range would divide by zero in the rescale.
constexpr float kMaxDeadzone = 0.999f;

// The pointer is stored last with release, and readers load it with acquire. A reader that sees a
// non-null pointer therefore also sees the length and modifiers stored before it.
struct KeyboardSnapshot {
    std::atomic<const uint8_t*> keys{nullptr};
    std::atomic<int32_t> length{0};
    std::atomic<uint16_t> modifiers{0};
};

// The mutex guards controllers and snapshot; the keyboard relies on its atomics instead. A single
// instance is created on first use by devices().
struct Devices {
    std::mutex mutex;
    std::unordered_map<int32_t, ControllerState> controllers;
    std::vector<SDL_GameController*> snapshot;
    KeyboardSnapshot keyboard;
};

Devices& devices() {
    static Devices d;
    return d;
}

// Each pointer stays null until set_ui_queries runs. Readers treat a null query as false or 0.
struct UiQueryHolder {
    std::atomic<bool (*)()> capturing{nullptr};
    std::atomic<double (*)()> deadzone{nullptr};
    std::atomic<bool (*)()> has_rumble{nullptr};
    std::atomic<double (*)()> rumble{nullptr};
};

UiQueryHolder& ui_queries() {
    static UiQueryHolder q;
    return q;
}

// Out-of-range scancodes read as released. Return is also reported released while an alt modifier
// is held, so the full-screen chord never drives a binding.
bool key_held(int32_t scancode) {
    const KeyboardSnapshot& kb = devices().keyboard;
    const uint8_t* keys = kb.keys.load(std::memory_order_acquire);
    if (keys == nullptr || scancode < 0 || scancode >= kb.length.load(std::memory_order_relaxed)) {
        return false;
    }
    return keys[scancode] != 0 && !is_alt_return(scancode, kb.modifiers.load(std::memory_order_relaxed));
}

// Merges rather than overwrites: buttons are OR-ed, and each axis is split into a positive half
// [0] and a negative half [1], each keeping its maximum across controllers. A raw value of -16384
// gives v = -0.5, so [0] stays and [1] becomes at least 0.5; pads reading 0.3 and 0.8 give 0.8.
void add_controller(detail::ControllerReading& r, SDL_GameController* c) {
    for (uint32_t b = 0; b < kButtonCount; b++) {
        if (SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) != 0) {
            r.buttons |= 1u << b;
        }
    }
    for (int32_t a = 0; a < kAxisCount; a++) {
        const float v = static_cast<float>(SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a))) *
                        (1.0f / 32768.0f);
        r.axes[a][0] = std::max(r.axes[a][0], std::clamp(v, 0.0f, 1.0f));
        r.axes[a][1] = std::max(r.axes[a][1], std::clamp(-v, 0.0f, 1.0f));
    }
}

// The value of one axis binding in a reading (0 for ids beyond the six axes).
float axis_value(const detail::ControllerReading& r, int32_t axis_id) {
    // Widened to int64 before negating, so INT32_MIN cannot overflow. The sign selects the half: 2
    // reads axes[1][0], -2 reads axes[1][1], and 0 or any magnitude above 6 gives 0.
    const int64_t n = axis_id < 0 ? -static_cast<int64_t>(axis_id) : axis_id;
    if (n < 1 || n > kAxisCount) {
        return 0.0f;
    }
    return std::min(r.axes[n - 1][axis_id < 0 ? 1 : 0], 1.0f);
}

bool button_down(const detail::ControllerReading& r, int32_t button) {
    // The range check comes before the shift, so no shift exceeds the mask's width.
    return button >= 0 && static_cast<uint32_t>(button) < kButtonCount && (r.buttons & (1u << button)) != 0;
}

} // namespace

// ---- UI queries --------------------------------------------------------------------------

void set_ui_queries(const UiQueries& queries) {
    UiQueryHolder& q = ui_queries();
    // Each pointer is stored separately, so a reader may briefly see a mix of old and new queries.
    q.capturing.store(queries.is_context_capturing_input);
    q.deadzone.store(queries.get_joystick_deadzone);
    q.has_rumble.store(queries.has_rumble_strength_option);
    q.rumble.store(queries.get_rumble_strength);
}

bool is_ui_capturing_input() {
    auto f = ui_queries().capturing.load(std::memory_order_relaxed);
    return f != nullptr && f();
}

double detail::ui_joystick_deadzone() {
    auto f = ui_queries().deadzone.load(std::memory_order_relaxed);
    return f == nullptr ? 0.0 : f();
}

bool detail::ui_has_rumble_strength_option() {
    auto f = ui_queries().has_rumble.load(std::memory_order_relaxed);
    return f != nullptr && f();
}

double detail::ui_rumble_strength() {
    auto f = ui_queries().rumble.load(std::memory_order_relaxed);
    return f == nullptr ? 0.0 : f();
}

// ---- Keyboard and controllers ------------------------------------------------------------

void set_keyboard_snapshot(const uint8_t* keys, int32_t length, uint16_t modifiers) {
    KeyboardSnapshot& kb = devices().keyboard;
    // A null key array forces the length to 0, so key_held returns false even if a stale length
    // were read.
    kb.length.store(keys == nullptr ? 0 : length, std::memory_order_relaxed);
    kb.modifiers.store(modifiers, std::memory_order_relaxed);
    kb.keys.store(keys, std::memory_order_release);
}

// Keyboard first, without the lock, because it uses atomics. Then the snapshot is rebuilt under
// the mutex from controllers whose pointer is set. Reading every device uses only this snapshot,
// so a controller registered after the poll is not read until the next poll.
void poll_inputs() {
    int length = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&length);
    set_keyboard_snapshot(keys, length, static_cast<uint16_t>(SDL_GetModState()));

    Devices& d = devices();
    std::lock_guard lock(d.mutex);
    d.snapshot.clear();
    for (const auto& [id, state] : d.controllers) {
        if (state.controller != nullptr) {
            d.snapshot.push_back(state.controller);
        }
    }
}

std::mutex& input_mutex() {
    return devices().mutex;
}

void register_controller(SDL_GameController* controller) {
    if (controller == nullptr) {
        return;
    }
    const int32_t id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    Devices& d = devices();
    std::lock_guard lock(d.mutex);
    // Re-registering the same instance id replaces only the pointer; the rest of that
    // ControllerState is kept.
    d.controllers[id].controller = controller;
}

void unregister_controller(int32_t instance_id) {
    Devices& d = devices();
    std::lock_guard lock(d.mutex);
    const auto it = d.controllers.find(instance_id);
    if (it == d.controllers.end()) {
        return;
    }
    // Requests last a long time: a controller that stays open after it leaves the input
    // layer must not keep the last level.
    SDL_GameController* c = it->second.controller;
    // Rumble is stopped only when the controller is still attached and not flagged as unsupported.
    // The entry is then erased, but the controller is not closed here.
    if (c != nullptr && !it->second.rumble_unsupported && SDL_GameControllerGetAttached(c)) {
        SDL_JoystickRumble(SDL_GameControllerGetJoystick(c), 0, 0, 0);
    }
    d.controllers.erase(it);
}

SDL_GameController* get_controller_by_instance_id(int32_t instance_id) {
    Devices& d = devices();
    std::lock_guard lock(d.mutex);
    const auto it = d.controllers.find(instance_id);
    return it == d.controllers.end() ? nullptr : it->second.controller;
}

ControllerState* get_controller_state(int32_t instance_id) {
    // The lock is released before the pointer is used. operator[] creates a default entry for an
    // unknown id, and poll_inputs skips that entry while its controller is null. The pointer stays
    // valid across rehashes until the entry is erased.
    std::lock_guard lock(devices().mutex);
    return detail::controller_state_locked(instance_id);
}

ControllerState* detail::controller_state_locked(int32_t instance_id) {
    return &devices().controllers[instance_id];
}

const std::vector<SDL_GameController*>& detail::controller_snapshot_locked() {
    return devices().snapshot;
}

// ---- Reads -------------------------------------------------------------------------------

detail::ControllerReading detail::read_controllers(int32_t player) {
    // Taken under the mutex. In all-devices mode every snapshot controller is merged. Otherwise
    // only the assigned player's controller is read, and a negative player reads nothing.
    ControllerReading r;
    Devices& d = devices();
    std::lock_guard lock(d.mutex);
    if (port_reads_every_device(player)) {
        for (SDL_GameController* c : d.snapshot) {
            add_controller(r, c);
        }
    } else if (player >= 0 && is_player_assigned(static_cast<uint32_t>(player), false)) {
        SDL_GameController* c = get_player_table(false).slots[player].controller;
        if (c != nullptr) {
            add_controller(r, c);
        }
    }
    return r;
}

// Sums every field and clamps the total to [0, 1]: a held key (1) plus an axis at 0.4 gives 1.4,
// which becomes 1.0. Unknown types add nothing, and no dead zone is applied here.
float detail::evaluate_value(const ControllerReading& reading, std::span<const InputField> fields) {
    float sum = 0.0f;
    for (const InputField& f : fields) {
        switch (f.input_type) {
        case 1: sum += key_held(f.input_id) ? 1.0f : 0.0f; break;
        case 3: sum += button_down(reading, f.input_id) ? 1.0f : 0.0f; break;
        case 4: sum += axis_value(reading, f.input_id); break;
        default: break;
        }
    }
    return std::clamp(sum, 0.0f, 1.0f);
}

bool detail::evaluate_pressed(const ControllerReading& reading, std::span<const InputField> fields) {
    for (const InputField& f : fields) {
        switch (f.input_type) {
        case 1:
            if (key_held(f.input_id)) {
                return true;
            }
            break;
        case 3:
            if (button_down(reading, f.input_id)) {
                return true;
            }
            break;
        case 4:
            if (axis_value(reading, f.input_id) >= 0.5f) {
                return true;
            }
            break;
        default: break;
        }
    }
    return false;
}

bool is_controller_button_pressed(int32_t player, uint32_t button) {
    // The early check avoids reading controllers for an invalid button and keeps the int32 cast
    // below from turning a huge value negative.
    if (button >= kButtonCount) {
        return false;
    }
    return button_down(detail::read_controllers(player), static_cast<int32_t>(button));
}

float get_controller_axis(int32_t player, int32_t axis_id) {
    // Rejects ids outside ±6 before taking the lock; 0 passes and reads as 0.
    if (axis_id < -kAxisCount || axis_id > kAxisCount) {
        return 0.0f;
    }
    return axis_value(detail::read_controllers(player), axis_id);
}

float get_bindings_value(int32_t player, std::span<const InputField> fields) {
    return detail::evaluate_value(detail::read_controllers(player), fields);
}

bool get_bindings_pressed(int32_t player, std::span<const InputField> fields) {
    return detail::evaluate_pressed(detail::read_controllers(player), fields);
}

float apply_joystick_deadzone(float x, float y, float* out_x, float* out_y) {
    // The UI gives a percentage. A setting of 20 makes d = 0.2, so x = 0.6 becomes (0.6 - 0.2) /
    // 0.8 = 0.5 and x = -0.1 becomes 0; at |v| == d the formula also gives 0. The returned d is
    // the clamped value actually used.
    float d = static_cast<float>(detail::ui_joystick_deadzone() / 100.0);
    if (!(d >= 0.0f)) {
        d = 0.0f; // negative or not a number
    }
    d = std::min(d, kMaxDeadzone);
    auto shape = [d](float v) {
        if (d > std::fabs(v)) {
            return 0.0f;
        }
        return v > 0.0f ? (v - d) / (1.0f - d) : (v + d) / (1.0f - d);
    };
    *out_x = shape(x);
    *out_y = shape(y);
    return d;
}

bool is_alt_return(int32_t scancode, uint16_t modifiers) {
    return scancode == kReturn && (modifiers & kAltMask) != 0;
}

void detail::reset_devices() {
    Devices& d = devices();
    {
        // The controllers and snapshot are cleared under the lock. The keyboard is cleared after
        // it, since it uses atomics. No rumble is stopped and no controller is closed.
        std::lock_guard lock(d.mutex);
        d.controllers.clear();
        d.snapshot.clear();
    }
    set_keyboard_snapshot(nullptr, 0, 0);
}

void reset_input_state() {
    // Clears the state of every input module in this order, returning the layer to its pre-start
    // state.
    detail::reset_profiles();
    detail::reset_players();
    detail::reset_devices();
    detail::reset_rumble();
    detail::reset_events();
    detail::reset_assignment();
    detail::reset_scan();
}

} // namespace vantorinput
