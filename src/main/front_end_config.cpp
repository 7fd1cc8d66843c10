#include "front_end_config.h"

#include <vantorui/config_registry.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <variant>

namespace shell::config {

namespace {

struct Registry {
    std::vector<Tab> tabs;
    bool general_created = false;
    bool graphics_created = false;
    bool sound_created = false;
};

Registry& registry() {
    static Registry r;
    return r;
}

// The configuration lives in the UI's registry, which gives it its tab in the configuration
// modal; the shell keeps the list of every tab it created.
vantor::config::Config& create_config_tab(const std::string& title, const std::string& id, bool requires_confirmation) {
    vantor::config::Config& config = vantorui::config::create_config_tab(title, id, requires_confirmation);
    registry().tabs.push_back({id, title, true});
    return config;
}

bool is_config_tab(const std::string& id) {
    return id == "general" || id == "graphics" || id == "sound";
}

void require_general() {
    if (!registry().general_created) {
        throw std::runtime_error("General config has not been created yet. Call create_general_tab() first.");
    }
}

void require_sound() {
    if (!registry().sound_created) {
        throw std::runtime_error("sound config has not been created yet. Call create_sound_tab() first.");
    }
}

void require_graphics() {
    if (!registry().graphics_created) {
        throw std::runtime_error("Graphics config has not been created yet. Call create_graphics_tab() first.");
    }
}

double number_value(const std::string& config, const std::string& option) {
    return std::get<double>(get_config(config).get_option_value(option));
}

} // namespace

vantor::config::Config& create_general_tab(const GeneralOptions& options, const std::string& title) {
    registry().general_created = true;
    vantor::config::Config& general = create_config_tab(title, "general", false);
    general.add_bool_option("debug_mode", "Debug Mode", "Enables debugging features.", false, true);
    if (options.has_rumble_strength) {
        general.add_percent_option("rumble_strength", "Rumble Strength",
                                   "Controls the strength of rumble when using a controller that supports it. "
                                   "<b>Setting this to zero will disable rumble.</b>",
                                   25);
    }
    if (options.has_gyro_sensitivity) {
        general.add_percent_option(
            "gyro_sensitivity", "Gyro Sensitivity",
            "Controls the sensitivity of gyro aiming when using items in first person for controllers that support "
            "it.<b>Setting this to zero will disable gyro.</b><br /><br /><b>Note: To recalibrate controller gyro, set "
            "the controller down on a still, flat surface for 5 seconds.</b>",
            25);
    }
    if (options.has_mouse_sensitivity) {
        general.add_percent_option(
            "mouse_sensitivity", "Mouse Sensitivity",
            "Controls the sensitivity of mouse aiming when using items in first person. <b>Setting this to zero will "
            "disable mouse aiming.</b><br /><br /><b>Note: This option does not allow mouse buttons to activate items. "
            "Mouse aiming is intended to be used with inputs that are mapped to mouse movement, such as gyro on Steam "
            "Deck.</b>",
            0);
    }
    general.add_percent_option("joystick_deadzone", "Joystick Deadzone", "Applies a deadzone to joystick inputs.", 5);
    general.add_enum_option("background_input_mode", "Background Input Mode",
                            "Allows the game to read controller input when out of focus.<br/><b>This setting does not "
                            "affect keyboard input.</b>",
                            {{0, "Off", "Off"}, {1, "On", "On"}}, 1);
    return general;
}

vantor::config::Config& create_graphics_tab(const std::string& title) {
    registry().graphics_created = true;
    return create_config_tab(title, "graphics", true);
}

void create_controls_tab(const std::string& title) {
    registry().tabs.push_back({"controls", title, true});
}

vantor::config::Config& create_sound_tab(const std::string& title) {
    registry().sound_created = true;
    vantor::config::Config& sound = create_config_tab(title, "sound", false);
    sound.add_percent_option("main_volume", "Main Volume", "Controls the main volume of the game.", 100);
    return sound;
}

void create_mods_tab(const std::string& title) {
    registry().tabs.push_back({"mods", title, true});
}

void set_tab_enabled(const std::string& id, bool enabled) {
    for (Tab& tab : registry().tabs) {
        if (tab.id == id) {
            tab.enabled = enabled;
            // The controls and mods tabs have no page in the modal yet.
            if (is_config_tab(id)) {
                vantorui::config::set_tab_enabled(id, enabled);
            }
            return;
        }
    }
    throw std::runtime_error("Unknown config tab: " + id);
}

std::vector<Tab> get_tabs() {
    return registry().tabs;
}

void finalize() {
    // Loads every configuration, then the controls and the players' assignment; throws when
    // called twice.
    vantorui::config::finalize();
}

vantor::config::Config& get_config(const std::string& id) {
    return vantorui::config::get_config(id);
}

vantor::config::Config& get_graphics_config() {
    require_graphics();
    return get_config("graphics");
}

vantor::config::Config& get_sound_config() {
    require_sound();
    return get_config("sound");
}

bool has_rumble_strength_option() {
    require_general();
    return get_config("general").has_option("rumble_strength");
}

double get_rumble_strength() {
    require_general();
    return number_value("general", "rumble_strength");
}

double get_joystick_deadzone() {
    require_general();
    return number_value("general", "joystick_deadzone");
}

double get_main_volume() {
    require_sound();
    return number_value("sound", "main_volume");
}

bool get_debug_mode() {
    if (!registry().general_created) {
        return false;
    }
    const vantor::config::ConfigValue value = get_config("general").get_option_value("debug_mode");
    return std::holds_alternative<bool>(value) && std::get<bool>(value);
}

bool get_background_input_enabled() {
    if (!registry().general_created) {
        return false;
    }
    const vantor::config::ConfigValue value = get_config("general").get_option_value("background_input_mode");
    return std::holds_alternative<uint32_t>(value) && std::get<uint32_t>(value) == 1;
}

void reset() {
    registry() = Registry{};
    vantorui::config::reset_registry();
}

} // namespace shell::config
