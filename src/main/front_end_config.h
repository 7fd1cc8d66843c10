#pragma once
// The program's configurations: "general", "graphics", "sound", stored in the configuration
// folder and shown on the configuration modal's pages (the UI's registry holds them), and
// the list of the tabs the shell created ("general", "graphics", "controls", "sound",
// "mods").
#include <string>
#include <vector>

#include <vantor/config/config.h>

namespace shell::config {

struct GeneralOptions {
    bool has_rumble_strength = false;
    bool has_gyro_sensitivity = false;
    bool has_mouse_sensitivity = false;
};

struct Tab {
    std::string id;
    std::string title;
    bool enabled = true;
};

vantor::config::Config& create_general_tab(const GeneralOptions& options, const std::string& title);
vantor::config::Config& create_graphics_tab(const std::string& title);
void create_controls_tab(const std::string& title);
vantor::config::Config& create_sound_tab(const std::string& title);
void create_mods_tab(const std::string& title);
// Throws std::runtime_error for an id that names no tab.
void set_tab_enabled(const std::string& id, bool enabled);
std::vector<Tab> get_tabs();

// Loads every created configuration from disk; throws when called twice.
void finalize();

// The first configuration with this id; throws std::runtime_error
// ("Could not find config with ID '<id>'.") when none has it.
vantor::config::Config& get_config(const std::string& id);
vantor::config::Config& get_graphics_config();
vantor::config::Config& get_sound_config();

// Readers of the applied values. Each throws std::runtime_error when its configuration
// has not been created.
bool has_rumble_strength_option();
double get_rumble_strength();
double get_joystick_deadzone();
double get_main_volume();
// The general configuration's "debug_mode" and "background_input_mode" (false until it exists).
bool get_debug_mode();
bool get_background_input_enabled();

// Drops every configuration and tab (tests).
void reset();

} // namespace shell::config
