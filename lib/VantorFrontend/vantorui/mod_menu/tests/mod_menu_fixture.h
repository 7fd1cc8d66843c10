/*
 * Prepares each test by pointing the config path at a temporary data folder, registering two games
 * with the mod system and starting the UI on the null device. Tests then write mod folders, scan
 * them, open the modal's mods tab and feed synthetic keys and mouse events, each followed by a
 * frame so its effects show before the helper returns. TearDown takes down the prompt, context,
 * UI, registry, menu state, input, hooks and mods in turn. Message boxes are collected in one
 * static list that SetUp clears.
 */
#pragma once
// A data folder whose mods folder holds the menu's fixture mods (folders with "mod.json"),
// and the UI started on the null render device with the configuration modal showing the
// "Manage Mods" tab.
#include "test_support/files.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <RmlUi/Core/ComputedValues.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vantor/config_path.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/version.h>

#include "vantorui/config_registry.h"
#include "vantorui/input/input.h"
#include "vantorui/mod_menu.h"
#include "vantorui/program_config.h"
#include "vantorui/prompt.h"
#include "vantorui/start/testing/null_ui.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"
#include "zip_builder.h"

namespace mod_menu_test {

namespace fs = std::filesystem;
using namespace vantorui;

// A 1 x 1 PNG.
inline const std::vector<uint8_t> kPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
    0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
    0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

inline const std::string kPackOption = "_vantor_texture_pack_enabled";

using test_support::read_text;

// The text an element's queued text became in the last frame.
inline std::string shown_text(Element* element) {
    return element->get_base()->GetInnerRML();
}

inline bool displayed(Element* element) {
    return element->get_base()->GetComputedValues().display() != Rml::Style::Display::None;
}

// A missing Opacity property reads as fully opaque, 1.0.
inline float opacity(Element* element) {
    auto it = element->get_properties().find(Rml::PropertyId::Opacity);
    return it == element->get_properties().end() ? 1.0f : it->second.Get<float>();
}

class ModMenuFixture : public ::testing::Test, public start_testing::NullUi {
protected:
    // The config path is set before initialize_mods, so the mods folder is under this test's data
    // folder. If the UI fails to start, the ASSERT ends SetUp and gtest skips the test body.
    void SetUp() override {
        vantor::set_config_path(data_.path());
        vantor::set_project_version({1, 0, 0, ""});
        vantor::mods::initialize_mods();
        vantor::mods::register_game("tamsel");
        vantor::mods::register_game("other");
        UiRuntimeHooks hooks;
        // Message boxes are recorded rather than shown, so tests never wait on a dialog.
        hooks.message_box = &record_message;
        set_ui_runtime_hooks(hooks);
        messages().clear();
        programconfig::set_program_name("Tamsel");
        UiFrontendHooks frontend;
        frontend.is_game_started = [] { return true; }; // no launcher
        set_ui_frontend_hooks(frontend);
        start_null_ui();
        ASSERT_TRUE(is_ui_started());
        vantorinput::reset_input_state();
        config::reset_registry();
        reset_mod_menu_state();
    }

    void TearDown() override {
        close_prompt();
        try_close_current_context();
        deinit_ui();
        config::reset_registry();
        reset_mod_menu_state();
        vantorinput::reset_input_state();
        set_ui_frontend_hooks({});
        set_ui_runtime_hooks({});
        vantor::mods::close_all_mods();
        vantor::mods::mod_manager().set_incompatible_mod("bad", {});
    }

    fs::path mods() const { return data_.path() / "mods"; }
    fs::path data() const { return data_.path(); }

    // A mod folder; `extra_json` holds further members of "mod.json", each with its leading comma.
    void write_mod(const std::string& id, const std::string& extra_json = "", bool thumbnail = false,
                   const std::string& game = "tamsel") {
        const fs::path folder = mods() / id;
        fs::create_directories(folder);
        mods_test::write_text(folder / "mod.json",
                              R"({"game_id": ")" + game + R"(", "id": ")" + id + R"(", "display_name": ")" + id +
                                  R"( Name", "short_description": "About )" + id +
                                  R"(", "version": "1.2.3", "authors": ["Me"], "minimum_vantor_version": "0.0.1",)"
                                  R"( "enabled_by_default": false)" +
                                  extra_json + "}");
        if (thumbnail) {
            // Only the thumbnail case writes thumb.png, using the bytes of kPng.
            mods_test::write_bytes(folder / "thumb.png", kPng);
        }
    }

    // Captures the scan's stdout and discards it, so scan output stays out of the test log.
    void scan() {
        testing::internal::CaptureStdout();
        vantor::mods::scan_mods();
        testing::internal::GetCapturedStdout();
    }

    // The configuration modal with the mods tab shown, as the launcher's "Mods" opens it.
    ModMenu* open_menu() {
        // Tabs are created before finalize, and the modal is initialised before a tab is chosen
        // and it is opened. A frame runs so ModMenu::current() reflects the opened tab.
        update_game_mod_id("tamsel");
        config::create_config_tab("General", "general", false);
        config::create_mods_tab("Manage Mods");
        config::finalize();
        config::init_modal();
        config::open_tab("mods");
        config::open_modal();
        frame();
        return ModMenu::current();
    }

    // Runs `work` with the configuration modal's context open.
    template <typename Work> void in_menu(Work work) {
        // Focus calls and get_focused_element act on the open context, so work that touches focus
        // must run between open and close.
        ContextId context = config::get_config_context_id();
        context.open();
        work();
        context.close();
    }

    std::vector<std::string> listed_ids(ModMenu* menu) {
        std::vector<std::string> ids;
        for (const auto& mod : menu->get_mod_details()) {
            ids.push_back(mod.mod_id);
        }
        return ids;
    }

    void key(SDL_Keycode keycode, SDL_Scancode scancode) {
        // A key down and its key up each get their own frame, so one key press costs two frames.
        vantorui::start_testing::queue_key(scancode, keycode);
        frame();
        vantorui::start_testing::queue_key(scancode, keycode, SDL_KEYUP);
        frame();
    }

    void mouse_move(float x, float y) {
        // Coordinates are truncated to whole pixels. The frame runs before returning, so the menu
        // has handled the move by then.
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = int(x);
        event.motion.y = int(y);
        queue_event(event);
        frame();
    }

    void mouse_button(bool down, float x, float y) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        // The left button with a single click and the matching pressed or released state, so a
        // down followed by an up at one spot reads as a click.
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = int(x);
        event.button.y = int(y);
        queue_event(event);
        frame();
    }

    static std::vector<std::string>& messages() {
        // A function-local static shared by every test in the process. SetUp clears it and
        // record_message appends to it.
        static std::vector<std::string> list;
        return list;
    }
    static void record_message(const char* text) { messages().push_back(text); }

private:
    mods_test::TempFolder data_;
};

} // namespace mod_menu_test
