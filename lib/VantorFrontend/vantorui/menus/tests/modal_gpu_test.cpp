// A tabbed modal drawn by the UI frame on the machine's Vulkan driver (lavapipe in CI) over a
// shown context, driven by SDL events: the controller's next-tab button (F17) skips a disabled tab, Escape
// closes the modal and the focus goes back to the context below.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nerith/rhi.h>

#include "vantorui/input/input.h"
#include "vantorui/start/testing/keys.h"
#include "vantorui/modal.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_render/testing/offscreen_target.h"
#include "vantorui/ui_start.h"

namespace modal_gpu_test {

using namespace vantorui;

// Width and height of the offscreen target that SetUp creates and that every frame() draws into
// and reads back.
constexpr int W = 320;
constexpr int H = 180;

// The fixture is both a gtest test and the offscreen target, so SetUp can pass the target's own
// render interface and device to init_ui.
struct ModalGpuFixture : ::testing::Test, gpu_testing::OffscreenTarget {

    void SetUp() override {
        // The target must exist first: init_ui at the end of SetUp takes render_interface and
        // device from it.
        ASSERT_TRUE(create(W, H));
        programconfig::set_program_name("Tamsel");
        UiFrontendHooks frontend;
        frontend.is_game_started = [] { return true; };
        // Controller buttons reach the menus through player 0's profile.
        frontend.get_player0_profile = [] { return vantorinput::get_sp_controller_profile(); };
        // A binding matches only when the whole InputField, both type ControllerButton and the
        // button number, equals what is stored in slot 0 or slot 1. For example, the right
        // shoulder bound in slot 0 of TAB_RIGHT_MENU makes this return true for that input and
        // button.
        frontend.profile_binds_button = [](int profile, int game_input, uint8_t button) {
            const vantorinput::InputField field{uint32_t(vantorinput::InputType::ControllerButton), button};
            for (size_t slot = 0; slot < 2; slot++) {
                if (vantorinput::get_input_binding(profile, vantorinput::GameInput(game_input), slot) == field) {
                    return true;
                }
            }
            return false;
        };
        // The hooks, the input profiles and the font are all set up before init_ui, which is the
        // last step.
        set_ui_frontend_hooks(frontend);
        vantorinput::reset_input_state();
        vantorinput::create_builtin_profiles();
        vantorinput::set_single_player_mode(true);
        register_primary_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans");
        init_ui(render_interface.get(), device.get());
    }

    void TearDown() override {
        // deinit_ui runs only when the target holds a device. The hooks and the input state are
        // reset either way, so the next test starts from empty hooks.
        if (device != nullptr) {
            deinit_ui();
        }
        set_ui_frontend_hooks({});
        vantorinput::reset_input_state();
    }

    // One frame draws the UI once and returns the pixels read back from the target. The test
    // compares whole frames and counts their distinct colours.
    std::vector<uint32_t> frame() { return draw_and_read(draw_ui); }
};

// A down and an up are queued for the same button, so each call is one complete press.
void press_button(SDL_GameControllerButton button) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERBUTTONDOWN;
    event.cbutton.button = uint8_t(button);
    queue_event(event);
    event.type = SDL_CONTROLLERBUTTONUP;
    queue_event(event);
}

void press(SDL_Scancode scancode, SDL_Keycode keycode) {
    vantorui::start_testing::queue_key(scancode, keycode);
}

// The focus can only be read while the context is open, so it is opened around the query and
// closed again afterwards.
Element* focused_in(ContextId context) {
    context.open();
    Element* element = context.get_focused_element();
    context.close();
    return element;
}

TEST_F(ModalGpuFixture, NextTabSkipsTheDisabledTabAndEscapeClosesBackToTheContextBelow) {
    ContextId below = create_context();
    below.open();
    Button* button = below.create_element<Button>(below.get_root_element(), "Below", ButtonStyle::Primary, 48u);
    // Autofocus gives the context below a focused button for the focus to return to once the modal
    // closes.
    below.set_autofocus_element(button);
    show_context(below);
    below.close();
    frame();
    ASSERT_EQ(focused_in(below), button);

    TabbedModal* modal = TabbedModal::create_modal(ModalType::Default);
    std::vector<std::string> pages;
    modal->context.open();
    // Each time a tab's page is built, the builder appends that tab's name to pages. pages
    // therefore records which pages were built, and in what order.
    for (const char* name : {"First", "Second", "Third"}) {
        modal->add_tab(
            name, name,
            [&pages, name](ContextId context, Element* body) {
                pages.push_back(name);
                context.create_element<Label>(body, name, LabelStyle::Large);
            },
            nullptr, nullptr);
    }
    // Second is disabled before the modal opens, so the next-tab step from First has to pass over
    // it.
    modal->set_tab_enabled("Second", false);
    modal->open();
    modal->context.close();
    frame();
    // The second frame's pixels are kept as the opened image, to be compared with the image after
    // the close.
    std::vector<uint32_t> opened = frame();
    std::set<uint32_t> colours(opened.begin(), opened.end());
    // A frame with no more than two distinct colours is taken to mean that nothing of the modal
    // was drawn.
    EXPECT_GT(colours.size(), 2u) << "the modal drew nothing";
    // Opening builds only the first tab's page. The other pages have not been built yet.
    EXPECT_EQ(pages, std::vector<std::string>{"First"});
    EXPECT_EQ(focused_in(modal->context), modal->get_tab_set()->get_tabs()[0]);

    // The controller's next-tab button arrives as F17.
    vantorinput::clear_input_bindings(vantorinput::get_sp_controller_profile(), vantorinput::GameInput::TAB_RIGHT_MENU);
    // Slot 0 of TAB_RIGHT_MENU now holds the right shoulder, so the profile_binds_button hook
    // finds it for player 0's profile.
    vantorinput::set_input_binding(
        vantorinput::get_sp_controller_profile(), vantorinput::GameInput::TAB_RIGHT_MENU, 0,
        {uint32_t(vantorinput::InputType::ControllerButton), int32_t(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)});
    press_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    frame();
    frame();
    // Index 2 is Third: the step from First passed the disabled Second. pages shows that Third was
    // built once and Second never.
    EXPECT_EQ(modal->get_active_tab(), 2);
    EXPECT_EQ(pages, (std::vector<std::string>{"First", "Third"}));
    EXPECT_EQ(focused_in(modal->context), modal->get_tab_set()->get_tabs()[2]);

    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    std::vector<uint32_t> closed = frame();
    EXPECT_FALSE(is_context_shown(modal->context));
    EXPECT_FALSE(modal->get_is_open());
    // After Escape the focus is back on the same button in the context below.
    EXPECT_EQ(focused_in(below), button);
    EXPECT_NE(opened, closed);
}

} // namespace modal_gpu_test
