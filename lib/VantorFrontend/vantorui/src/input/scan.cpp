// The wait for the next key, button or stick direction that becomes a binding of the
// controls page. The page starts scans from the UI thread; the event pump completes and
// cancels them on the main thread.
#include "input_state.h"

#include <SDL.h>

#include <atomic>

namespace vantorinput {

namespace {

// Every field is atomic because the UI thread starts scans while the main thread completes and
// cancels them. The idle values are player -1, input kGameInputCount, slot -1 and device None;
// finish_input_scan binds nothing while input or slot still holds its idle value.
struct ScanState {
    std::atomic<bool> scanning{false};
    std::atomic<bool> just_finished{false};
    std::atomic<int32_t> player{-1};
    std::atomic<uint32_t> input{kGameInputCount};
    std::atomic<int32_t> slot{-1};
    std::atomic<uint32_t> device{static_cast<uint32_t>(InputDevice::None)};
};

// A function-local static, built on first use and shared by every function below.
ScanState& scan_state() {
    static ScanState s;
    return s;
}

void scan_to_idle(ScanState& s) {
    s.scanning.store(false);
    s.player.store(-1);
    s.input.store(kGameInputCount);
    s.slot.store(-1);
    s.device.store(static_cast<uint32_t>(InputDevice::None));
}

} // namespace

void start_input_scan(int32_t player, GameInput input, int32_t slot, InputDevice device) {
    ScanState& s = scan_state();
    s.player.store(player);
    s.input.store(static_cast<uint32_t>(input));
    s.slot.store(slot);
    s.device.store(static_cast<uint32_t>(device));
    s.just_finished.store(false);
    take_input_refusal();
    // The target fields are stored first and scanning becomes true last, so a thread that loads
    // scanning as true also sees this scan's player, input, slot and device.
    s.scanning.store(true);
}

// Returns to idle and raises just_finished. The flag stays raised until clear_scan_finished,
// reset_scan or the next start_input_scan lowers it.
void cancel_input_scan() {
    ScanState& s = scan_state();
    scan_to_idle(s);
    s.just_finished.store(true);
}

// Binds the captured field through the profile that the scan's player uses for the scan's device.
// It then cancels, so just_finished rises even when the guard skips the binding.
void finish_input_scan(InputField field) {
    ScanState& s = scan_state();
    const auto device = static_cast<InputDevice>(s.device.load());
    const int profile = get_player_profile(s.player.load(), device);
    const uint32_t input = s.input.load();
    const int32_t slot = s.slot.load();
    if (input < kGameInputCount && slot >= 0) {
        set_input_binding(profile, static_cast<GameInput>(input), static_cast<size_t>(slot), field);
    }
    cancel_input_scan();
}

bool is_scanning_input() {
    return scan_state().scanning.load();
}

InputDevice get_scan_device() {
    return static_cast<InputDevice>(scan_state().device.load());
}

GameInput get_scanned_input() {
    return static_cast<GameInput>(scan_state().input.load());
}

int32_t detail::scan_player() {
    return scan_state().player.load();
}

bool scan_just_finished() {
    return scan_state().just_finished.load();
}

void clear_scan_finished() {
    scan_state().just_finished.store(false);
}

// Only controller scans accept a controller. In single-player mode any controller is accepted;
// otherwise only the one in the scanning player's slot is, read under input_mutex.
bool scan_accepts_controller(int32_t instance_id) {
    ScanState& s = scan_state();
    if (static_cast<InputDevice>(s.device.load()) != InputDevice::Controller) {
        return false;
    }
    if (is_single_player_mode()) {
        return true;
    }
    const PlayerSlot* slot = get_player_slot(s.player.load(), false);
    if (slot == nullptr) {
        return false;
    }
    std::lock_guard lock(input_mutex());
    SDL_GameController* controller = slot->controller;
    return controller != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) == instance_id;
}

// Unlike cancel_input_scan, this leaves just_finished lowered as well.
void detail::reset_scan() {
    ScanState& s = scan_state();
    scan_to_idle(s);
    s.just_finished.store(false);
}

} // namespace vantorinput
