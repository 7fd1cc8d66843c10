/*
 * Turns per-port on/off rumble requests into smoothed motor strengths for SDL game controllers.
 * set_rumble records requests from any thread through relaxed atomics, and update_rumble, called
 * repeatedly, ramps each port's level up or decays it and sends the result under the input mutex.
 * reset_rumble clears requests and levels alike.
 */
#include "input_state.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace vantorinput {

namespace {

// Starting from zero, a held request reaches full level on the sixth update (0.17 × 6 = 1.02,
// clamped to 1).
constexpr float kRampUp = 0.17f;
constexpr float kDecay = 0.92f;
// Releasing from 1 gives 1 × 0.92 − 0.01 = 0.91, and the subtraction lets the level reach zero
// instead of shrinking forever.
constexpr float kDecayStep = 0.01f;
constexpr Uint32 kRequestMs = 1000000;

struct Rumble {
    std::array<std::atomic<bool>, kMaxPlayers> requested{};
    std::array<std::atomic<float>, kMaxPlayers> level{};
};

Rumble& rumble() {
    static Rumble r;
    return r;
}

void send(SDL_GameController* controller, uint16_t value) {
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    ControllerState* state = detail::controller_state_locked(SDL_JoystickInstanceID(joystick));
    if (state->rumble_unsupported) {
        return;
    }
    // The first failed call marks the controller so later updates skip it. Only the second motor
    // argument carries the value.
    if (SDL_JoystickRumble(joystick, 0, value, kRequestMs) != 0) {
        state->rumble_unsupported = true;
    }
}

} // namespace

void set_rumble(int port, bool on) {
    if (port < 0 || port >= kMaxPlayers) {
        return;
    }
    rumble().requested[static_cast<size_t>(port)].store(on, std::memory_order_relaxed);
}

float get_rumble_level(int port) {
    if (port < 0 || port >= kMaxPlayers) {
        return 0.0f;
    }
    return rumble().level[static_cast<size_t>(port)].load(std::memory_order_relaxed);
}

void update_rumble() {
    if (!detail::ui_has_rumble_strength_option()) {
        return;
    }
    // One port that reads every device drives every controller's motor.
    const bool single = port_reads_every_device(0);
    const uint64_t ports = single ? 1 : std::min<uint64_t>(get_player_table(false).count, kMaxPlayers);
    const double strength = std::clamp(detail::ui_rumble_strength(), 0.0, 100.0);
    // A strength of 50 gives a scale of 32767.5.
    const float scale = static_cast<float>(strength * 65535.0 / 100.0);
    Rumble& r = rumble();
    for (size_t p = 0; p < ports; p++) {
        float level = r.level[p].load(std::memory_order_relaxed);
        if (r.requested[p].load(std::memory_order_relaxed)) {
            level = std::min(level + kRampUp, 1.0f);
        } else {
            level = std::max(level * kDecay - kDecayStep, 0.0f);
        }
        r.level[p].store(level, std::memory_order_relaxed);
        // This is a smoothstep curve, so level 0.5 stays 0.5 while the ends flatten.
        const float eased = level * level * (3.0f - 2.0f * level);
        const auto value = static_cast<uint16_t>(std::clamp(scale * eased, 0.0f, 65535.0f));

        std::lock_guard lock(input_mutex());
        if (single) {
            for (SDL_GameController* c : detail::controller_snapshot_locked()) {
                send(c, value);
            }
        } else if (SDL_GameController* c = get_player_table(false).slots[p].controller) {
            send(c, value);
        }
    }
}

void detail::reset_rumble() {
    for (auto& b : rumble().requested) {
        b.store(false);
    }
    for (auto& l : rumble().level) {
        l.store(0.0f);
    }
}

} // namespace vantorinput
