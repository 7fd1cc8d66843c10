// The renderer's thread reports refresh rates into the graphics configuration while the UI
// thread updates its page every frame, the input code's event thread asks the controls
// page for updates while the UI thread builds and destroys it, and closes the
// assign-players modal while the UI frame updates it; run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <RmlUi/Core.h>

#include "vantorui/assign_players_modal.h"
#include "vantorui/config_options_menu.h"
#include "vantorui/config_registry.h"
#include "vantorui/config_tabs.h"
#include "vantorui/controls_page.h"
#include "vantorui/input/input.h"
#include "vantorui/program_config.h"
#include "vantorui/renderer/ui_hooks.h"
#include "vantorui/start/testing/null_ui.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"

namespace config_page_threads_test {

using namespace vantorui;

// Showing rr_option's description makes every reported rate rewrite text that the page must carry
// into its description element; the UI thread keeps processing updates until the renderer thread
// has reported all 1000 rates.
TEST(ConfigPageThreads, RefreshRatesReportedWhileThePageUpdates) {
    Rml::Initialise();
    Rml::Context* rml_context = Rml::CreateContext("threads", {1280, 720});
    set_ui_rml_context(rml_context);
    config::reset_registry();
    config::create_graphics_tab("Graphics");
    ContextId context = create_context();
    context.open();
    auto* page =
        context.create_element<ConfigPageOptionsMenu>(context.get_root_element(), &config::get_graphics_config(), true);
    page->show_option_description("rr_option");

    // The last rate is also the one the final check expects in the description, "rate: 1000hz".
    constexpr uint32_t kLastRate = 1000;
    std::atomic<bool> done = false;
    std::thread renderer([&] {
        for (uint32_t rate = 1; rate <= kLastRate; rate++) {
            vantorui::config::set_detected_refresh_rate(rate);
        }
        done = true;
    });
    while (!done) {
        context.process_updates();
    }
    renderer.join();
    context.process_updates(); // the last description reaches the page
    context.process_updates(); // and its text the element
    EXPECT_NE(page->get_description_element()->get_base()->GetInnerRML().find("rate: 1000hz"), std::string::npos);

    // The detected rate is set back to 0 so later tests start without a reported rate.
    context.close();
    destroy_all_contexts();
    config::reset_registry();
    vantorui::config::set_detected_refresh_rate(0);
    set_ui_rml_context(nullptr);
    Rml::RemoveContext("threads");
}

// Three pages are built in turn, each replacing the last and updated once, while the events thread
// keeps requesting a live-page update and yields between requests.
TEST(ConfigPageThreads, ControlsPageUpdatesAskedWhilePagesComeAndGo) {
    Rml::Initialise();
    Rml::Context* rml_context = Rml::CreateContext("controls_threads", {1280, 720});
    set_ui_rml_context(rml_context);
    vantorinput::reset_input_state();
    vantorinput::set_single_player_mode(true);
    vantorinput::create_builtin_profiles();
    ContextId context = create_context();
    context.open();

    std::atomic<bool> done = false;
    std::thread events([&] {
        while (!done) {
            ConfigPageControls::request_live_page_update();
            std::this_thread::yield();
        }
    });
    ConfigPageControls* page = nullptr;
    for (int i = 0; i < 3; i++) {
        if (page != nullptr) {
            context.get_root_element()->remove_child(page->get_resource_id());
        }
        page = context.create_element<ConfigPageControls>(context.get_root_element());
        context.process_updates();
    }
    done = true;
    events.join();

    // The live page still takes a request: its rows are rebuilt in its next Update.
    EXPECT_EQ(ConfigPageControls::get_instance(), page);
    GameInputRow* first = page->get_input_rows().front();
    ConfigPageControls::request_live_page_update();
    page->handle_event(Event::update_event());
    EXPECT_NE(page->get_input_rows().front(), first);

    context.close();
    destroy_all_contexts();
    // Once every context is destroyed no live page remains.
    EXPECT_EQ(ConfigPageControls::get_instance(), nullptr);
    vantorinput::reset_input_state();
    set_ui_rml_context(nullptr);
    Rml::RemoveContext("controls_threads");
}

// Joins the gtest fixture with NullUi, which supplies start_null_ui and frame().
struct AssignModalThreads : ::testing::Test, start_testing::NullUi {};

TEST_F(AssignModalThreads, TheEventThreadClosesTheModalWhileTheFrameUpdatesIt) {
    UiFrontendHooks frontend;
    frontend.is_game_started = [] { return true; }; // no launcher
    frontend.init_menus = &AssignPlayersModal::init;
    set_ui_frontend_hooks(frontend);
    programconfig::set_program_name("Tamsel");
    start_null_ui();
    vantorinput::reset_input_state();
    vantorinput::set_single_player_mode(false);
    vantorinput::set_player_counts(2, 2);
    // Twenty rounds: each starts assignment, opens the modal, closes it from another thread and
    // runs frames until the UI thread sees it closed; its context must then be hidden.
    for (int round = 0; round < 20; round++) {
        vantorinput::start_player_assignment();
        AssignPlayersModal::open();
        ASSERT_TRUE(AssignPlayersModal::get()->get_is_open());
        std::thread events([] { AssignPlayersModal::close(); });
        while (AssignPlayersModal::get()->get_is_open()) {
            frame();
        }
        events.join();
        EXPECT_FALSE(is_context_shown(AssignPlayersModal::get_context()));
    }
    // One last frame runs before deinit_ui, after which the modal instance is gone.
    frame();
    deinit_ui();
    EXPECT_EQ(AssignPlayersModal::get(), nullptr);
    vantorinput::reset_input_state();
    set_ui_frontend_hooks({});
}

} // namespace config_page_threads_test
