#include "vantorui/config_tabs.h"

#include <atomic>
#include <stdexcept>
#include <variant>
#include <vector>

#include "vantorui/config_registry.h"

namespace vantorui::config {

namespace {

std::atomic<bool> general_created = false;
std::atomic<bool> sound_created = false;

const std::string gyro_sensitivity_id = "gyro_sensitivity";
const std::string mouse_sensitivity_id = "mouse_sensitivity";
const std::string joystick_deadzone_id = "joystick_deadzone";
const std::string background_input_mode_id = "background_input_mode";

const std::vector<vantor::config::ConfigOptionEnumOption> background_input_choices = {{0, "Off", "Off"},
                                                                                      {1, "On", "On"}};

// The platform query that also picks the default window mode: it answers no here.
bool platform_prefers_mouse_aiming() {
    return false;
}

vantor::config::Config& general() {
    if (!general_created) {
        throw std::runtime_error("General config has not been created yet. Call create_general_tab() first.");
    }
    return get_config("general");
}

vantor::config::Config& sound() {
    if (!sound_created) {
        throw std::runtime_error("sound config has not been created yet. Call create_sound_tab() first.");
    }
    return get_config("sound");
}

} // namespace

vantor::config::Config& create_general_tab(const GeneralTabOptions& options, const std::string& name) {
    general_created = true;
    vantor::config::Config& config = create_config_tab(name, "general", false);
    config.add_bool_option("debug_mode", "Debug Mode", "Enables debugging features.", false, true);
    if (options.has_rumble_strength) {
        config.add_percent_option("rumble_strength", "Rumble Strength",
                                  "Controls the strength of rumble when using a controller that supports it. "
                                  "<b>Setting this to zero will disable rumble.</b>",
                                  25);
    }
    if (options.has_gyro_sensitivity) {
        config.add_percent_option(
            gyro_sensitivity_id, "Gyro Sensitivity",
            "Controls the sensitivity of gyro aiming when using items in first person for controllers that support "
            "it.<b>Setting this to zero will disable gyro.</b><br /><br /><b>Note: To recalibrate controller gyro, set "
            "the controller down on a still, flat surface for 5 seconds.</b>",
            25);
    }
    if (options.has_mouse_sensitivity) {
        config.add_percent_option(
            mouse_sensitivity_id, "Mouse Sensitivity",
            "Controls the sensitivity of mouse aiming when using items in first person. <b>Setting this to zero will "
            "disable mouse aiming.</b><br /><br /><b>Note: This option does not allow mouse buttons to activate items. "
            "Mouse aiming is intended to be used with inputs that are mapped to mouse movement, such as gyro on Steam "
            "Deck.</b>",
            platform_prefers_mouse_aiming() ? 50 : 0);
    }
    config.add_percent_option(joystick_deadzone_id, "Joystick Deadzone", "Applies a deadzone to joystick inputs.", 5);
    config.add_enum_option(background_input_mode_id, "Background Input Mode",
                           "Allows the game to read controller input when out of focus.<br/><b>This setting does not "
                           "affect keyboard input.</b>",
                           background_input_choices, 1);
    return config;
}

vantor::config::Config& create_sound_tab(const std::string& name) {
    sound_created = true;
    vantor::config::Config& config = create_config_tab(name, "sound", false);
    config.add_percent_option("main_volume", "Main Volume", "Controls the main volume of the game.", 100);
    return config;
}

bool get_debug_mode() {
    return std::get<bool>(general().get_option_value("debug_mode"));
}

bool has_rumble_strength_option() {
    return general().has_option("rumble_strength");
}

double get_rumble_strength() {
    return std::get<double>(general().get_option_value("rumble_strength"));
}

bool has_mouse_sensitivity_option() {
    return general().has_option(mouse_sensitivity_id);
}

double get_mouse_sensitivity() {
    return std::get<double>(general().get_option_value(mouse_sensitivity_id));
}

double get_joystick_deadzone() {
    return std::get<double>(general().get_option_value(joystick_deadzone_id));
}

bool get_background_input_enabled() {
    return std::get<uint32_t>(general().get_option_value(background_input_mode_id)) == 1;
}

vantor::config::Config& get_sound_config() {
    return sound();
}

double get_main_volume() {
    return std::get<double>(sound().get_option_value("main_volume"));
}

void forget_created_tabs() {
    general_created = false;
    sound_created = false;
}

} // namespace vantorui::config
