#pragma once
// The "general" and "sound" configurations with their tabs, and the readers of their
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

// Forgets that the two were created (reset_registry runs it).
void forget_created_tabs();

} // namespace vantorui::config
