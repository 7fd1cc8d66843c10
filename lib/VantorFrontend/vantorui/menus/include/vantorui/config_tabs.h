#pragma once
// The "general", "graphics" and "sound" configurations with their tabs, and the readers of their
// applied values for the input code, the UI frame and the audio output. Each reader
// throws std::runtime_error when its configuration has not been created.
#include <string>

#include <vantor/config/config.h>

namespace vantorui::config {

struct GeneralTabOptions {
    bool has_rumble_strength = false;
    bool has_gyro_sensitivity = false;
    bool has_mouse_sensitivity = false;
};

vantor::config::Config& create_general_tab(const GeneralTabOptions& options, const std::string& name);
vantor::config::Config& create_sound_tab(const std::string& name);

bool get_debug_mode();
bool has_rumble_strength_option();
double get_rumble_strength();
bool has_mouse_sensitivity_option();
double get_mouse_sensitivity();
double get_joystick_deadzone();
bool get_background_input_enabled();
vantor::config::Config& get_sound_config();
double get_main_volume();

// The "graphics" configuration: waits for confirmation; its applied values reach the
// renderer after every load and save and on every window-mode toggle.
vantor::config::Config& create_graphics_tab(const std::string& name);
vantor::config::Config& get_graphics_config();
void send_graphics_config();
// F11 and Alt+Enter: switches the applied window mode only (other pending changes stay
// pending; nothing is saved).
void toggle_fullscreen();
// The note beside the downsampling choices for a resolution value, read for the context.
void update_downsampling_text(uint32_t resolution, vantor::config::OptionChangeContext context);
// The framerate description for a detected rate in Hz.
std::string refresh_rate_text(uint32_t rate);

// Forgets that the three were created (reset_registry runs it).
void forget_created_tabs();

} // namespace vantorui::config
