#pragma once
// State shared by the input layer's source files.
#include <vantorui/input/input.h>

#include <atomic>
#include <cstdint>
#include <span>

namespace vantorinput::detail {

// The buttons and axis directions of the controllers that serve one player, read once.
struct ControllerReading {
    uint32_t buttons = 0;  // bit n: SDL game controller button n is down
    float axes[6][2] = {}; // [SDL axis][0 positive, 1 negative direction], 0 to 1
};

// Reads the player's controllers (every listed controller in single-player mode).
ControllerReading read_controllers(int32_t player);
float evaluate_value(const ControllerReading& reading, std::span<const InputField> fields);
bool evaluate_pressed(const ControllerReading& reading, std::span<const InputField> fields);

// The two bindings of one input of a profile, or empty ones for a profile that does not
// exist; never throws (the input is in range).
void load_bindings(int profile, uint32_t input, InputField out[2]);

// The controllers a rumble tick serves for a port, under the input mutex held by the caller.
const std::vector<SDL_GameController*>& controller_snapshot_locked();
ControllerState* controller_state_locked(int32_t instance_id);

double ui_joystick_deadzone();
bool ui_has_rumble_strength_option();
double ui_rumble_strength();

// Whether the player changed a profile's bindings: kept in the controls file for player
// keyboard profiles (the only ones whose keys the program decides again).
void set_input_profile_edited(int profile, bool edited);
bool is_player_keyboard_profile(int profile);
// Decides the keys of the committed keyboard players' own profiles (made when missing):
// changed profiles stay as they are, less a key a lower-numbered player's changed profile
// holds on a game input too; among those the player never changed, the lowest-numbered gets
// the keyboard defaults less every key a changed one holds, and the others none, so that one
// key never moves two players; a key a player plays through a shared profile is given to none
// of them. Deciding again what it decided changes nothing.
void decide_player_keyboard_keys();
// Sets a player's profile for the device without the checks of `set_player_profile`: the
// commit of the assignment gives every player its own, then decides their keys.
void assign_player_profile(int player, int profile, InputDevice device);

// Records the two built-in single-player profiles.
void set_builtin_profiles(int keyboard, int controller);

// The hooks as installed (copied, so the caller may use them without a lock).
EventHooks event_hooks();
// The player whose profile a running scan fills (-1 when idle).
int32_t scan_player();
// Nanoseconds since the runtime started, the time stamp of player slots.
uint64_t now_ns();

void reset_profiles();
void reset_players();
void reset_devices();
void reset_rumble();
void reset_events();
void reset_assignment();
void reset_scan();

} // namespace vantorinput::detail
