// The configuration modal drawn by the UI frame on the machine's Vulkan driver (lavapipe in
// CI), reached from the launcher with keys as a player would: "Settings" opens the General
// page, the arrow keys change the joystick deadzone, Escape closes the modal and saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nerith/rhi.h>
#include <nlohmann/json.hpp>
#include <vantor/config_path.h>

#include "vantorui/config_options_menu.h"
#include "vantorui/config_registry.h"
#include "vantorui/input/input.h"
#include "vantorui/start/testing/keys.h"
#include "vantorui/launcher.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_render/testing/offscreen_target.h"
#include "vantorui/ui_start.h"

namespace config_pages_gpu_test {

using namespace vantorui;

// The offscreen target's size in pixels; every frame is drawn and read back at this size.
constexpr int W = 320;
constexpr int H = 180;

struct ConfigPagesGpu : ::testing::Test, gpu_testing::OffscreenTarget {
    std::filesystem::path folder;

    // The offscreen target must exist first; configuration files then go to a fresh temporary
    // folder, and a General tab with one percent option, default 5, is registered and finalized
    // before the UI starts on the target's render interface and device.
    void SetUp() override {
        ASSERT_TRUE(create(W, H));

        folder = std::filesystem::temp_directory_path() / "config_pages_gpu";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        vantor::set_config_path(folder);
        vantorinput::reset_input_state();
        config::reset_registry();
        vantor::config::Config& general = config::create_config_tab("General", "general", false);
        general.add_percent_option("joystick_deadzone", "Joystick Deadzone", "Applies a deadzone.", 5);
        config::finalize();

        programconfig::set_program_name("Tamsel");
        LauncherServices services;
        // The launcher gets a single game entry and a version text, and its settings actions go to
        // the config registry.
        services.first_game_entry = [] { return LauncherServices::GameEntry{"tamsel", "tamsel", "Tamsel", {}}; };
        services.version_text = [] { return std::string("1.0.0"); };
        services.open_config_tab = [](const std::string& tab) { config::open_tab(tab); };
        services.open_config_modal = [] { config::open_modal(); };
        set_launcher_services(services);
        UiFrontendHooks frontend;
        frontend.init_menus = [] { config::init_modal(); };
        frontend.open_config_modal = [] { config::open_modal(); };
        // Before init_modal the registry throws runtime_error for the context id; the hook reports
        // a null context instead.
        frontend.get_config_context_id = [] {
            try {
                return config::get_config_context_id();
            } catch (const std::runtime_error&) {
                return ContextId::null();
            }
        };
        set_ui_frontend_hooks(frontend);
        register_primary_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans");
        init_ui(render_interface.get(), device.get());
    }

    void TearDown() override {
        // deinit_ui runs only when the target's device exists, so a failed create in SetUp skips
        // it.
        if (device != nullptr) {
            deinit_ui();
        }
        set_launcher_services({});
        set_ui_frontend_hooks({});
        config::reset_registry();
        vantorinput::reset_input_state();
        std::filesystem::remove_all(folder);
    }

    // Draws one UI frame into the offscreen target and returns its pixels.
    std::vector<uint32_t> frame() { return draw_and_read(draw_ui); }

    // Each key is queued and followed by two frames before the caller checks its effect.
    void press(SDL_Scancode scancode, SDL_Keycode keycode) {
        vantorui::start_testing::queue_key(scancode, keycode);
        frame();
        frame();
    }
};

// Opens the context only to read its focused element, then closes it again.
Element* focused_in(ContextId context) {
    context.open();
    Element* element = context.get_focused_element();
    context.close();
    return element;
}

TEST_F(ConfigPagesGpu, SettingsFromTheLauncherChangeTheDeadzoneAndEscapeSavesIt) {
    std::vector<uint32_t> launcher = frame();
    GameOptionsMenu* options = get_launcher_menu()->game_options_menu;
    ASSERT_NE(options, nullptr);
    press(SDL_SCANCODE_DOWN, SDLK_DOWN);
    press(SDL_SCANCODE_DOWN, SDLK_DOWN);
    // Two Downs from the first entry reach the third, at index 2.
    ASSERT_EQ(focused_in(get_launcher_context_id()), options->options[2]);
    ASSERT_EQ(options->options[2]->get_label_text(), "Settings");
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);

    TabbedModal* modal = config::get_modal();
    EXPECT_TRUE(is_context_shown(modal->context));
    EXPECT_FALSE(is_context_shown(get_launcher_context_id()));
    EXPECT_EQ(modal->get_active_tab(), 0);
    std::vector<uint32_t> settings = frame();
    // The modal's frame must differ in pixels from the launcher's.
    EXPECT_NE(settings, launcher);

    // Down from the tab row reaches the deadzone's slider; three steps right: 8%.
    press(SDL_SCANCODE_DOWN, SDLK_DOWN);
    for (int i = 0; i < 3; i++) {
        press(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    }
    // Each Right adds one percent to the default 5: 5 + 3 = 8.
    EXPECT_EQ(std::get<double>(config::get_config("general").get_option_value("joystick_deadzone")), 8.0);

    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(is_context_shown(modal->context));
    // Closing the modal with Escape must have written general.json with the new value.
    std::ifstream file(folder / "general.json");
    ASSERT_TRUE(file.good());
    nlohmann::json saved = nlohmann::json::parse(file);
    EXPECT_EQ(saved.value("joystick_deadzone", 0.0), 8.0) << saved.dump();
    // With no game started the launcher comes back.
    frame();
    EXPECT_TRUE(is_context_shown(get_launcher_context_id()));
}

} // namespace config_pages_gpu_test
