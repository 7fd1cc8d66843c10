// The controls tab drawn by the UI frame on the machine's Vulkan driver (lavapipe in CI),
// reached from the launcher with keys that pass through the input layer as in the program:
// "Controls", "Assign players", a key claims player 1 and the add-keyboard pill player 2,
// "Confirm"; then the mapping view of player 1's profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <vantor/config_path.h>

#include "vantorui/assign_players_modal.h"
#include "vantorui/binding_rows.h"
#include "vantorui/config_registry.h"
#include "vantorui/controls_page.h"
#include "vantorui/input/input.h"
#include "vantorui/launcher.h"
#include "vantorui/program_config.h"
#include "vantorui/select.h"
#include "vantorui/theme.h"
#include "vantorui/ui_render/testing/offscreen_target.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"

namespace controls_gpu_test {

using namespace vantorui;
using vantorinput::InputDevice;

constexpr int W = 640;
constexpr int H = 360;

struct ControlsGpu : ::testing::Test, gpu_testing::OffscreenTarget {
    std::filesystem::path folder;

    void SetUp() override {
        ASSERT_TRUE(create(W, H));
        folder = std::filesystem::temp_directory_path() / "controls_gpu";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        vantor::set_config_path(folder);
        vantorinput::reset_input_state();
        vantorinput::set_single_player_mode(false);
        vantorinput::set_player_counts(1, 2);
        config::reset_registry();
        config::create_config_tab("General", "general", false).add_bool_option("rumble", "Rumble", "", true);
        config::create_controls_tab("Controls");
        config::finalize();

        vantorinput::EventHooks input_hooks;
        input_hooks.queue_event = &queue_event;
        input_hooks.close_assign_players_modal = &AssignPlayersModal::close;
        input_hooks.request_controls_page_update = &ConfigPageControls::request_live_page_update;
        vantorinput::set_event_hooks(input_hooks);

        programconfig::set_program_name("Tamsel");
        LauncherServices services;
        services.first_game_entry = [] { return LauncherServices::GameEntry{"tamsel", "tamsel", "Tamsel", {}}; };
        services.version_text = [] { return std::string("1.0.0"); };
        services.open_config_tab = [](const std::string& tab) { config::open_tab(tab); };
        services.open_config_modal = [] { config::open_modal(); };
        set_launcher_services(services);
        UiFrontendHooks frontend;
        frontend.init_menus = [] {
            AssignPlayersModal::init();
            config::init_modal();
        };
        frontend.is_input_blocked = &vantorinput::is_input_captured;
        set_ui_frontend_hooks(frontend);
        register_primary_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans");
        init_ui(render_interface.get(), device.get());
    }

    void TearDown() override {
        if (device != nullptr) {
            deinit_ui();
        }
        vantorinput::set_event_hooks({});
        set_launcher_services({});
        set_ui_frontend_hooks({});
        config::reset_registry();
        vantorinput::reset_input_state();
        std::filesystem::remove_all(folder);
    }

    std::vector<uint32_t> frame() { return draw_and_read(draw_ui); }

    // A key pressed and released through the input layer, then two frames.
    void press(SDL_Scancode scancode, SDL_Keycode keycode) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = keycode;
        vantorinput::handle_event(event);
        event.type = SDL_KEYUP;
        vantorinput::handle_event(event);
        vantorinput::clear_scan_finished();
        frame();
        frame();
    }

    // One committed keyboard player, then the launcher's "Controls" pressed: the controls page.
    ConfigPageControls* open_controls_with_a_keyboard_player() {
        vantorinput::PlayerTable& table = vantorinput::get_player_table(false);
        table.slots[0].keyboard = true;
        table.count = 1;
        vantorinput::set_player_profile(0, vantorinput::get_or_create_player_keyboard_profile(0),
                                        InputDevice::Keyboard);
        frame();
        press(SDL_SCANCODE_DOWN, SDLK_DOWN); // "Controls"
        press(SDL_SCANCODE_RETURN, SDLK_RETURN);
        return ConfigPageControls::get_instance();
    }
};

size_t distinct_colours(const std::vector<uint32_t>& pixels) {
    return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
}

// A stopped clock, so that spinners and focus pulses draw the same in every frame.
std::chrono::nanoseconds stopped_clock() {
    return std::chrono::seconds(5);
}

// The pixels of a frame inside an element's border box, shrunk by `inset` on each side.
std::vector<uint32_t> pixels_inside(const std::vector<uint32_t>& frame, Element* element, int inset) {
    Rml::Element* base = element->get_base();
    const Rml::Vector2f at = base->GetAbsoluteOffset(Rml::BoxArea::Border);
    const int left = std::max(0, int(at.x) + inset);
    const int top = std::max(0, int(at.y) + inset);
    const int right = std::min(W, int(at.x + base->GetOffsetWidth()) - inset);
    const int bottom = std::min(H, int(at.y + base->GetOffsetHeight()) - inset);
    std::vector<uint32_t> out;
    for (int y = top; y < bottom; y++) {
        for (int x = left; x < right; x++) {
            out.push_back(frame[size_t(y) * W + size_t(x)]);
        }
    }
    return out;
}

// The markup a drop-down shows as its value.
std::string shown_value(Select* select) {
    return select->get_base()->GetChild(0)->GetInnerRML();
}

template <typename T> T* closest(Element* element) {
    for (; element != nullptr; element = element->get_parent()) {
        if (auto* found = dynamic_cast<T*>(element)) {
            return found;
        }
    }
    return nullptr;
}

TEST_F(ControlsGpu, AKeyAndThePillAssignTwoKeyboardPlayersAndTheMappingViewIsDrawn) {
    frame();
    GameOptionsMenu* options = get_launcher_menu()->game_options_menu;
    ASSERT_NE(options, nullptr);
    press(SDL_SCANCODE_DOWN, SDLK_DOWN);
    ASSERT_EQ(options->options[1]->get_label_text(), "Controls");
    ContextId launcher = get_launcher_context_id();
    launcher.open();
    ASSERT_EQ(launcher.get_focused_element(), options->options[1]);
    launcher.close();
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    ASSERT_TRUE(is_context_shown(config::get_config_context_id()));
    ConfigPageControls* page = ConfigPageControls::get_instance();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->get_player_cards().size(), 2u);
    const std::vector<uint32_t> nobody = frame();

    press(SDL_SCANCODE_DOWN, SDLK_DOWN); // "Assign players"
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    AssignPlayersModal* modal = AssignPlayersModal::get();
    ASSERT_TRUE(modal->get_is_open());
    ASSERT_TRUE(vantorinput::is_assigning_players());
    press(SDL_SCANCODE_A, SDLK_a);
    EXPECT_EQ(modal->get_cards()[0]->get_icon_state(), PlayerCardIcon::Keyboard);
    {
        // The window covers the page: its box looks the same with the page under it and without.
        UiRuntimeHooks clock;
        clock.time_since_start = &stopped_clock;
        set_ui_runtime_hooks(clock);
        Element* window = modal->get_focus_catcher()->get_parent();
        const int corner = int(std::ceil(theme::border_radius_lg * page->get_dp_ratio())) + 1;
        const std::vector<uint32_t> over_page = pixels_inside(frame(), window, corner);
        ContextId config_context = config::get_config_context_id();
        config_context.open();
        config::get_modal()->set_opacity(0);
        config_context.close();
        const std::vector<uint32_t> over_nothing = pixels_inside(frame(), window, corner);
        config_context.open();
        config::get_modal()->set_opacity(1);
        config_context.close();
        set_ui_runtime_hooks({});
        ASSERT_FALSE(over_page.empty());
        EXPECT_TRUE(over_page == over_nothing) << "the page shows through the assign-players window";
    }
    ASSERT_NE(modal->get_cards()[1]->get_multiplayer_pill(), nullptr);
    press(SDL_SCANCODE_RETURN, SDLK_RETURN); // the pill, which the claim focused
    EXPECT_EQ(modal->get_cards()[1]->get_icon_state(), PlayerCardIcon::Keyboard);
    press(SDL_SCANCODE_RETURN, SDLK_RETURN); // "Confirm", where the focus went with the pill
    press(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT); // the event upon which the modal closes
    EXPECT_FALSE(modal->get_is_open());
    EXPECT_TRUE(std::filesystem::exists(folder / "player_assignment.json"));
    for (uint32_t player : {0u, 1u}) {
        EXPECT_EQ(vantorinput::get_player_device_type(player, false), InputDevice::Keyboard);
        EXPECT_EQ(page->get_player_cards()[player]->get_icon_state(), PlayerCardIcon::Keyboard);
    }
    const std::vector<uint32_t> assigned = frame();
    EXPECT_NE(assigned, nobody); // the cards show their icons
    // Each drop-down shows its player's own profile.
    for (uint32_t player : {0u, 1u}) {
        const std::string name =
            vantorinput::get_input_profile_name(vantorinput::get_player_profile(int(player), InputDevice::Keyboard));
        ASSERT_FALSE(name.empty());
        EXPECT_NE(shown_value(page->get_player_cards()[player]->get_profile_select()).find(">" + name + "<"),
                  std::string::npos)
            << name;
    }

    config::get_modal()->context.open();
    page->get_player_cards()[0]->get_edit_profile_button()->handle_event(Event::click_event(0, 0));
    config::get_modal()->context.close();
    frame();
    ASSERT_TRUE(page->is_editing_mappings());
    ASSERT_EQ(page->get_input_rows().size(), 24u);
    const std::vector<uint32_t> mapping = frame();
    EXPECT_NE(mapping, assigned);
    // Rows of names and key glyphs: far more than the few colours of an empty frame.
    EXPECT_GT(distinct_colours(mapping), 50u);
}

// The mapping view's 24 rows are far taller than the window: the list scrolls inside the
// body, and the rows above and below it keep their height (the modal's tab bar, the view's
// "Editing" bar and its footer).
TEST_F(ControlsGpu, TheTabBarAndThePagesBarsKeepTheirHeightInTheMappingView) {
    ConfigPageControls* page = open_controls_with_a_keyboard_player();
    ASSERT_NE(page, nullptr);
    TabbedModal* modal = config::get_modal();
    auto height = [](Element* element) { return element->get_base()->GetOffsetHeight(); };
    const float tab_bar = height(modal->header);
    ASSERT_GT(tab_bar, 0.0f);
    EXPECT_GE(tab_bar, height(modal->get_tab_set()));

    modal->context.open();
    page->get_player_cards()[0]->get_edit_profile_button()->handle_event(Event::click_event(0, 0));
    modal->context.close();
    frame();
    frame();
    ASSERT_TRUE(page->is_editing_mappings());
    EXPECT_EQ(height(modal->header), tab_bar);
    // Each bar is as tall as its button and its padding of 20 above and below.
    const float padding = 40.0f * page->get_dp_ratio();
    EXPECT_GE(height(page->get_header()), height(page->get_go_back_button()) + padding - 0.5f);
    EXPECT_GE(height(page->get_footer()), height(page->get_reset_button()) + padding - 0.5f);
    // The rows scroll inside the body, which ends above the footer.
    Rml::Element* list = page->get_input_rows().front()->get_parent()->get_parent()->get_base();
    EXPECT_GT(list->GetScrollHeight(), list->GetClientHeight());
}

// Down through the 24 rows of a profile moves the list with the focus: the focused row is
// always inside the list's box.
TEST_F(ControlsGpu, DownThroughTheBindingListKeepsTheFocusedRowInView) {
    ConfigPageControls* page = open_controls_with_a_keyboard_player();
    ASSERT_NE(page, nullptr);
    ContextId config_context = config::get_config_context_id();
    auto focused = [&] {
        config_context.open();
        Element* element = config_context.get_focused_element();
        config_context.close();
        return element;
    };
    press(SDL_SCANCODE_DOWN, SDLK_DOWN); // "Assign players"
    press(SDL_SCANCODE_DOWN, SDLK_DOWN); // the profile drop-down
    press(SDL_SCANCODE_DOWN, SDLK_DOWN);
    ASSERT_EQ(focused(), page->get_player_cards()[0]->get_edit_profile_button());
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    ASSERT_TRUE(page->is_editing_mappings());
    ASSERT_EQ(page->get_input_rows().size(), 24u);

    GameInputRow* previous = nullptr;
    for (int i = 1; i <= 14; i++) {
        press(SDL_SCANCODE_DOWN, SDLK_DOWN);
        GameInputRow* row = closest<GameInputRow>(focused());
        ASSERT_NE(row, nullptr) << i;
        EXPECT_NE(row, previous) << i;
        previous = row;
        Rml::Element* list = row->get_parent()->get_parent()->get_base(); // the rows' scrolling box
        const float list_top = list->GetAbsoluteOffset(Rml::BoxArea::Border).y + list->GetClientTop();
        const float row_top = row->get_base()->GetAbsoluteOffset(Rml::BoxArea::Border).y;
        EXPECT_GE(row_top, list_top) << i;
        EXPECT_LE(row_top + row->get_base()->GetOffsetHeight(), list_top + list->GetClientHeight()) << i;
        EXPECT_TRUE(row->is_style_enabled("cont_opt_active")) << i;
    }
    EXPECT_GT(previous->get_parent()->get_parent()->get_base()->GetScrollTop(), 0.0f);
}

} // namespace controls_gpu_test
