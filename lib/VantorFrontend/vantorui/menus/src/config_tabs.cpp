/*
 * Defines the general, sound and graphics tabs, including their options, defaults, dependencies
 * and texts, plus the typed getters the rest of the program reads settings through. Each
 * create_*_tab sets an atomic created flag before registering its configuration. The matching
 * accessor throws until that flag is set, so a getter fails loudly if used before its tab exists.
 * The graphics tab is also linked to the renderer. send_graphics_config pushes the applied values
 * on load, on save and on a fullscreen toggle. In the other direction, the renderer's thread
 * reports MSAA support and the display refresh rate through receivers that disable choices or
 * rewrite descriptions.
 */
#include "vantorui/config_tabs.h"

#include <atomic>
#include <stdexcept>
#include <variant>
#include <vector>

#include <cmath>
#include <limits>

#include <halvane/renderer_context.h>
#include <nlohmann/json.hpp>

#include "vantorui/config_registry.h"
#include "vantorui/renderer/kova_context.h"
#include "vantorui/renderer/ui_hooks.h"

namespace vantorui::config {

namespace {

// Atomic because the renderer's receivers read graphics_created from another thread.
std::atomic<bool> general_created = false;
std::atomic<bool> sound_created = false;
std::atomic<bool> graphics_created = false;

const std::string gyro_sensitivity_id = "gyro_sensitivity";
const std::string mouse_sensitivity_id = "mouse_sensitivity";
const std::string joystick_deadzone_id = "joystick_deadzone";
const std::string background_input_mode_id = "background_input_mode";

// Choice value 1 is On, and get_background_input_enabled tests for exactly 1.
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
    // Goes through get_config, which also throws if reset_registry has removed the configuration.
    return get_config("general");
}

using Choices = std::vector<vantor::config::ConfigOptionEnumOption>;
const Choices resolution_choices = {{0, "Original", "Original"}, {1, "Original2x", "Original 2x"}, {2, "Auto", "Auto"}};
// Downsampling values are the factors 0, 2 and 4, not positions in the list.
// update_downsampling_text compares against these factors, and read_downsampling returns them as
// numbers.
const Choices downsampling_choices = {{0, "Off", "Off"}, {2, "2x", "2x"}, {4, "4x", "4x"}};
const Choices window_mode_choices = {{0, "Windowed", "Windowed"}, {1, "Fullscreen", "Fullscreen"}};
const Choices graphics_api_choices = {{0, "Auto", "Auto"}, {1, "D3D12", "D3D12"}, {2, "Vulkan", "Vulkan"}};
const Choices aspect_ratio_choices = {{0, "Original", "Original"}, {1, "Expand", "Expand"}};
const Choices multisampling_choices = {{0, "None", "None"}, {1, "MSAA2X", "2X"}, {2, "MSAA4X", "4X"}};
const Choices refresh_rate_choices = {{0, "Original", "Original"}, {1, "Display", "Display"}, {2, "Manual", "Manual"}};
const Choices framebuffer_choices = {{0, "Auto", "Auto"}, {1, "On", "On"}, {2, "Off", "Off"}};
const Choices hud_choices = {{0, "Original", "Original"}, {1, "Clamp16x9", "16:9"}, {2, "Expand", "Expand"}};

vantor::config::Config& graphics() {
    if (!graphics_created) {
        throw std::runtime_error("Graphics config has not been created yet. Call create_graphics_tab() first.");
    }
    return get_config("graphics");
}

// The pending value for a pending change, the applied one otherwise.
uint32_t graphics_choice_for(const std::string& id, vantor::config::OptionChangeContext context) {
    // Only used with enum ids, whose values hold uint32_t. Any other stored type would make
    // std::get throw bad_variant_access.
    vantor::config::Config& config = graphics();
    return std::get<uint32_t>(context == vantor::config::OptionChangeContext::Temporary
                                  ? config.get_temp_option_value(id)
                                  : config.get_option_value(id));
}

// Reports from the renderer's thread; the configuration takes its own lock.
void receive_msaa_available(bool supported) {
    // A report that arrives before create_graphics_tab, or after forget_created_tabs, is dropped
    // here.
    if (!graphics_created) {
        return;
    }
    vantor::config::Config& config = graphics();
    if (supported) {
        // A level of 0 or less disables both 2X and 4X (values 1 and 2). Level 1 disables only 4X,
        // and any higher level leaves every choice available.
        int level = vantorui::renderer::get_max_msaa_level();
        if (level <= 0) {
            config.set_enum_choice_disabled("msaa_option", 1, true);
            config.set_enum_choice_disabled("msaa_option", 2, true);
        } else if (level == 1) {
            config.set_enum_choice_disabled("msaa_option", 2, true);
        }
    } else {
        // Without support the whole option is disabled, and its disabled text says why.
        config.set_option_disabled_text("msaa_option", "Not available (missing sample positions support)");
        config.set_option_disabled("msaa_option", true);
    }
}

void receive_refresh_rate(uint32_t rate) {
    if (!graphics_created) {
        return;
    }
    // The Framerate choice and the manual value show the same text. For example, a rate of 144
    // ends it with "Detected display refresh rate: 144hz".
    const std::string text = refresh_rate_text(rate);
    graphics().set_option_description("rr_option", text);
    graphics().set_option_description("rr_manual_value", text);
}

// "ds_option" is stored as its factor; any JSON number or boolean reads back (a fraction
// toward zero), anything else (a missing member too) as Off.
vantor::config::ConfigValue read_downsampling(const nlohmann::json& value) {
    // true reads as 1 and false reads as 0.
    if (value.is_boolean()) {
        return uint32_t(value.get<bool>() ? 1 : 0);
    }
    if (value.is_number_unsigned()) {
        return uint32_t(value.get<uint64_t>());
    }
    if (value.is_number_integer()) {
        return uint32_t(value.get<int64_t>());
    }
    if (value.is_number_float()) {
        // For example, 2.9 becomes 2. NaN, infinities, negative values and values above the
        // uint32_t range all become 0.
        double d = std::trunc(value.get<double>());
        if (std::isfinite(d) && d >= 0 && d <= double(std::numeric_limits<uint32_t>::max())) {
            return uint32_t(d);
        }
        return uint32_t(0);
    }
    return uint32_t(0);
}

vantor::config::Config& sound() {
    if (!sound_created) {
        throw std::runtime_error("sound config has not been created yet. Call create_sound_tab() first.");
    }
    return get_config("sound");
}

} // namespace

vantor::config::Config& create_general_tab(const GeneralTabOptions& options, const std::string& name) {
    // The flag goes up before create_config_tab, so general() already works for anything that asks
    // during creation.
    general_created = true;
    vantor::config::Config& config = create_config_tab(name, "general", false);
    config.add_bool_option("debug_mode", "Debug Mode", "Enables debugging features.", false, true);
    // The rumble, gyro and mouse options exist only when the options struct asks for them.
    // has_rumble_strength_option and has_mouse_sensitivity_option let callers check before using
    // the getters.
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
    // The deadzone and background input options are added whatever the options struct holds.
    config.add_percent_option(joystick_deadzone_id, "Joystick Deadzone", "Applies a deadzone to joystick inputs.", 5);
    config.add_enum_option(background_input_mode_id, "Background Input Mode",
                           "Allows the game to read controller input when out of focus.<br/><b>This setting does not "
                           "affect keyboard input.</b>",
                           background_input_choices, 1);
    return config;
}

vantor::config::Config& create_sound_tab(const std::string& name) {
    // Sound settings hold only the main volume, which get_main_volume reads.
    sound_created = true;
    vantor::config::Config& config = create_config_tab(name, "sound", false);
    config.add_percent_option("main_volume", "Main Volume", "Controls the main volume of the game.", 100);
    return config;
}

std::string refresh_rate_text(uint32_t rate) {
    // The rate is inserted as a decimal integer. The text carries markup tags, so it only displays
    // as intended on a page built with markup descriptions.
    return "Sets the game's output framerate. This option does not affect gameplay.<br /><br />Note: If you have "
           "issues with <vantor-color primary>Display</vantor-color> mode while using an external frame limiter, use "
           "<vantor-color primary>Manual</vantor-color> mode instead and configure it to that same frame limit.<br "
           "/><br /><vantor-color primary>Detected display refresh rate: " +
           std::to_string(rate) + "hz</vantor-color>";
}

vantor::config::Config& create_graphics_tab(const std::string& name) {
    // Set first because update_downsampling_text below calls graphics(), which throws while the
    // flag is false.
    graphics_created = true;
    // Created with confirmation, so its page gets an Apply button and leaving with pending changes
    // prompts.
    vantor::config::Config& config = create_config_tab(name, "graphics", true);
    // Sending on both load and save means the renderer receives the values after finalize and
    // again after each Apply.
    config.set_on_save(&send_graphics_config);
    config.set_on_load(&send_graphics_config);
    config.add_bool_option("developer_mode", "Dev Mode", "Enables developer features.", false, true);
    config.add_enum_option(
        "res_option", "Resolution",
        "Sets the output resolution of the game. <vantor-color primary>Original</vantor-color> matches the game's "
        "original 240p resolution. <vantor-color primary>Original 2x</vantor-color> will render at 480p. <vantor-color "
        "primary>Auto</vantor-color> will scale based on the game window's resolution.",
        resolution_choices, 2);
    // The new resolution arrives as value, and the note is rebuilt against the downsampling value
    // from the same context.
    config.add_option_change_callback("res_option",
                                      [](const vantor::config::ConfigValue& value, const vantor::config::ConfigValue&,
                                         vantor::config::OptionChangeContext context) {
                                          update_downsampling_text(std::get<uint32_t>(value), context);
                                      });
    config.add_enum_option(
        "ds_option", "Downsampling Quality",
        "Renders at a higher resolution and scales it down to the output resolution for increased quality. Only "
        "available in <vantor-color primary>Original</vantor-color> and <vantor-color primary>Original "
        "2x</vantor-color> resolution.<br /><br />Note: <vantor-color primary>4x</vantor-color> downsampling quality "
        "at <vantor-color primary>Original 2x</vantor-color> resolution may cause performance issues on low end "
        "devices, as it will cause the game to render <vantor-color warning>at almost 4k internal "
        "resolution</vantor-color>.",
        downsampling_choices, 0);
    config.add_option_change_callback("ds_option",
                                      [](const vantor::config::ConfigValue&, const vantor::config::ConfigValue&,
                                         vantor::config::OptionChangeContext context) {
                                          // A downsampling change reads the resolution from the
                                          // same context, so the pending and applied states each
                                          // get a matching note.
                                          update_downsampling_text(graphics_choice_for("res_option", context), context);
                                      });
    // Ties ds_option's disabled state to res_option holding 2 (Auto), which matches the Auto note
    // in update_downsampling_text.
    config.add_option_disable_dependency("ds_option", "res_option", uint32_t(2));
    // Loading goes through read_downsampling, and saving writes the factor back as a plain JSON
    // number.
    config.set_option_json_parser("ds_option", &read_downsampling);
    config.set_option_json_serializer("ds_option", [](const vantor::config::ConfigValue& value) {
        return nlohmann::json(std::get<uint32_t>(value));
    });
    // The note for the defaults: a first start finds no file to load, and no change callback
    // runs then.
    update_downsampling_text(graphics_choice_for("res_option", vantor::config::OptionChangeContext::Permanent),
                             vantor::config::OptionChangeContext::Permanent);
    config.add_enum_option("ar_option", "Aspect Ratio",
                           "Sets the horizontal aspect ratio. <vantor-color primary>Original</vantor-color> uses the "
                           "game's original 4:3 aspect ratio. <vantor-color primary>Expand</vantor-color> will adjust "
                           "to match the game window's aspect ratio.",
                           aspect_ratio_choices, 1);
    config.add_enum_option("wm_option", "Window Mode",
                           "Sets whether the game should display <vantor-color primary>Windowed</vantor-color> or "
                           "<vantor-color primary>Fullscreen</vantor-color>. You can also use <vantor-color "
                           "primary>F11</vantor-color> or <vantor-color primary>Alt + Enter</vantor-color> to toggle "
                           "this option.",
                           window_mode_choices, platform_prefers_mouse_aiming() ? 1 : 0);
    // Both descriptions start with 60 until receive_refresh_rate reports the detected rate.
    config.add_enum_option("rr_option", "Framerate", refresh_rate_text(60), refresh_rate_choices, 1);
    config.add_number_option("rr_manual_value", "", refresh_rate_text(60), 20, 240, 1, 0, false, 60);
    // Ties the manual value's visibility to rr_option's values 0 and 1, the Original and Display
    // choices.
    config.add_option_hidden_dependency("rr_manual_value", "rr_option", uint32_t(0), uint32_t(1));
    config.add_enum_option(
        "msaa_option", "MS Anti-Aliasing",
        "Sets the multisample anti-aliasing (MSAA) quality level. This reduces jagged edges in the final image at the "
        "expense of rendering performance.<br /><br /><vantor-color primary>Note: This option won't be available if "
        "your GPU does not support programmable MSAA sample positions, as it is currently required to avoid "
        "rendering glitches.</vantor-color>",
        multisampling_choices, 1);
    config.add_enum_option("hr_option", "HUD Placement",
                           "Adjusts the placement of HUD elements to fit the selected aspect ratio. <vantor-color "
                           "primary>Expand</vantor-color> will use the aspect ratio of the game's output window.",
                           hud_choices, 1);
    config.add_enum_option("api_option", "Graphics API", "Selects the graphics API to use.", graphics_api_choices, 0,
                           true);
    config.add_enum_option("hpfb_option", "High Precision Framebuffer",
                           "Sets whether to use a high precision framebuffer.", framebuffer_choices, 2, true);
    // What the renderer reported before the tab existed is applied now.
    vantorui::config::set_graphics_tab_receivers({&receive_msaa_available, &receive_refresh_rate});
    return config;
}

vantor::config::Config& get_graphics_config() {
    return graphics();
}

void send_graphics_config() {
    vantor::config::Config& config = graphics();
    // Reads applied values only, so changes still pending in the page reach the renderer after
    // Apply, not before.
    auto choice = [&config](const char* id) { return int32_t(std::get<uint32_t>(config.get_option_value(id))); };
    Halvane::renderer::GraphicsConfig out;
    out.developer_mode = std::get<bool>(config.get_option_value("developer_mode")) ? 1 : 0;
    out.res_option = choice("res_option");
    out.wm_option = choice("wm_option");
    out.hr_option = choice("hr_option");
    out.api_option = choice("api_option");
    out.ar_option = choice("ar_option");
    out.msaa_option = choice("msaa_option");
    out.rr_option = choice("rr_option");
    out.hpfb_option = choice("hpfb_option");
    // The manual rate is stored as a double and truncated toward zero, so for example 59.9 is sent
    // as 59.
    out.rr_manual_value = int32_t(std::get<double>(config.get_option_value("rr_manual_value")));
    out.ds_option = choice("ds_option");
    Halvane::renderer::set_graphics_config(out);
}

void toggle_fullscreen() {
    vantor::config::Config& config = graphics();
    // Flips from the pending value, not the applied one. A value of 0 becomes 1, and any other
    // value becomes 0.
    uint32_t mode = std::get<uint32_t>(config.get_temp_option_value("wm_option"));
    config.set_option_value("wm_option", uint32_t(mode == 0 ? 1 : 0));
    config.apply_option("wm_option");
    // A shown Graphics page shows the new mode in its row.
    config.queue_value_update("wm_option");
    // Pushes the new mode immediately instead of waiting for a save.
    send_graphics_config();
}

void update_downsampling_text(uint32_t resolution, vantor::config::OptionChangeContext context) {
    // For example, resolution 0 with ds 4 gives "Rendered in 960p and scaled to 240p", and
    // resolution 1 with ds 2 gives the 960p-to-480p note. ds 0 gives an empty note. Resolution 2
    // or above gives the not-available note whatever ds holds.
    uint32_t ds = graphics_choice_for("ds_option", context);
    std::string text;
    if (resolution == 0) {
        text = ds == 4 ? "Rendered in 960p and scaled to 240p" : ds == 2 ? "Rendered in 480p and scaled to 240p" : "";
    } else if (resolution == 1) {
        text = ds == 4 ? "Rendered in 4K and scaled to 480p" : ds == 2 ? "Rendered in 960p and scaled to 480p" : "";
    } else {
        text = "Downsampling is not available at auto resolution";
    }
    // Stored as ds_option's disabled text rather than its description.
    graphics().set_option_disabled_text("ds_option", text);
}

bool get_debug_mode() {
    // Every getter goes through general() or sound(), which throw before their tab is created.
    // std::get throws bad_variant_access if the stored type differs.
    return std::get<bool>(general().get_option_value("debug_mode"));
}

bool has_rumble_strength_option() {
    return general().has_option("rumble_strength");
}

double get_rumble_strength() {
    // The option is only added when has_rumble_strength was set, so callers check
    // has_rumble_strength_option first.
    return std::get<double>(general().get_option_value("rumble_strength"));
}

bool has_mouse_sensitivity_option() {
    return general().has_option(mouse_sensitivity_id);
}

double get_mouse_sensitivity() {
    // Like rumble, this option exists only when it was requested, which
    // has_mouse_sensitivity_option reports.
    return std::get<double>(general().get_option_value(mouse_sensitivity_id));
}

double get_joystick_deadzone() {
    // Percent options are read back as double.
    return std::get<double>(general().get_option_value(joystick_deadzone_id));
}

bool get_background_input_enabled() {
    // True only for choice 1. Any other stored value counts as off.
    return std::get<uint32_t>(general().get_option_value(background_input_mode_id)) == 1;
}

vantor::config::Config& get_sound_config() {
    return sound();
}

double get_main_volume() {
    // Read as a double, as with the other percent options.
    return std::get<double>(sound().get_option_value("main_volume"));
}

void forget_created_tabs() {
    // Cleared so the create_*_tab functions can run again after reset_registry, and so renderer
    // reports stop reaching the graphics configuration.
    general_created = false;
    sound_created = false;
    graphics_created = false;
    // An empty receiver set disconnects the renderer's reports from this file's receivers.
    vantorui::config::set_graphics_tab_receivers({});
}

} // namespace vantorui::config
