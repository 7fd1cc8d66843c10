/*
 * Wraps the UI's configuration registry. Each create_* function builds its tab through
 * vantorui::config and then appends an {id, title, enabled} record to one process-wide Registry.
 * That Registry's flags note which configurations were created. set_tab_enabled edits the matching
 * record and passes the change on to the UI. Most getters forward straight to the UI, except the
 * debug and background-input readers, which answer false until the general tab exists. reset
 * clears both the shell's list and the UI's registry.
 */
#include "front_end_config.h"

#include <vantorui/config_registry.h>
#include <vantorui/config_tabs.h>
#include <vantorui/controls_page.h>
#include <vantorui/mod_menu.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <variant>

namespace shell::config {

namespace {

// Tabs are kept in creation order. Creating the same tab twice pushes a second record, and
// set_tab_enabled then changes only the first one. general_created is what get_debug_mode and
// get_background_input_enabled check.
struct Registry {
    std::vector<Tab> tabs;
    bool general_created = false;
    bool graphics_created = false;
    bool sound_created = false;
};

Registry& registry() {
    // Function-local static: built on first use and shared by every function in this file.
    static Registry r;
    return r;
}

// The configurations and the controls live in the UI's registry, which gives each its tab
// in the configuration modal; the shell keeps the list of every tab it created.
bool is_config_tab(const std::string& id) {
    // Every id the create_* functions push is in this list.
    return id == "general" || id == "graphics" || id == "sound" || id == "controls" || id == "mods";
}

} // namespace

vantor::config::Config& create_general_tab(const GeneralOptions& options, const std::string& title) {
    registry().general_created = true;
    vantor::config::Config& general = vantorui::config::create_general_tab(
        {options.has_rumble_strength, options.has_gyro_sensitivity, options.has_mouse_sensitivity}, title);
    // The record is pushed only after the UI call returns, so a throwing UI call leaves no tab
    // listed.
    registry().tabs.push_back({"general", title, true});
    return general;
}

vantor::config::Config& create_graphics_tab(const std::string& title) {
    registry().graphics_created = true;
    vantor::config::Config& graphics = vantorui::config::create_graphics_tab(title);
    registry().tabs.push_back({"graphics", title, true});
    return graphics;
}

void create_controls_tab(const std::string& title) {
    vantorui::config::create_controls_tab(title);
    registry().tabs.push_back({"controls", title, true});
}

vantor::config::Config& create_sound_tab(const std::string& title) {
    registry().sound_created = true;
    vantor::config::Config& sound = vantorui::config::create_sound_tab(title);
    registry().tabs.push_back({"sound", title, true});
    return sound;
}

void create_mods_tab(const std::string& title) {
    vantorui::config::create_mods_tab(title);
    registry().tabs.push_back({"mods", title, true});
}

// Linear search that stops at the first record with this id. For example, set_tab_enabled("mods",
// false) after create_mods_tab disables that record and tells the UI, while an id never created,
// such as "audio", throws.
void set_tab_enabled(const std::string& id, bool enabled) {
    for (Tab& tab : registry().tabs) {
        if (tab.id == id) {
            tab.enabled = enabled;
            if (is_config_tab(id)) {
                vantorui::config::set_tab_enabled(id, enabled);
            }
            return;
        }
    }
    throw std::runtime_error("Unknown config tab: " + id);
}

std::vector<Tab> get_tabs() {
    // Returns a copy, so callers can change the enabled flags only through set_tab_enabled.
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
    return vantorui::config::get_graphics_config();
}

vantor::config::Config& get_sound_config() {
    return vantorui::config::get_sound_config();
}

bool has_rumble_strength_option() {
    return vantorui::config::has_rumble_strength_option();
}

double get_rumble_strength() {
    return vantorui::config::get_rumble_strength();
}

double get_joystick_deadzone() {
    return vantorui::config::get_joystick_deadzone();
}

double get_main_volume() {
    return vantorui::config::get_main_volume();
}

bool get_debug_mode() {
    // Short-circuits, so the UI reader, which throws for a missing configuration, is never called
    // before the general tab exists.
    return registry().general_created && vantorui::config::get_debug_mode();
}

bool get_background_input_enabled() {
    return registry().general_created && vantorui::config::get_background_input_enabled();
}

void reset() {
    // Assigning a fresh Registry empties the tab list and clears all three flags before the UI's
    // own registry is dropped.
    registry() = Registry{};
    vantorui::config::reset_registry();
}

} // namespace shell::config
