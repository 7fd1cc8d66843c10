// The controls page's binding rows in a running UI (null render device): what the buttons
// show, the recording indicator, the row's highlight and its three callbacks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <SDL2/SDL_scancode.h>
#include <nerith_null/null_device.h>
#include <vantor/config_path.h>

#include "vantorui/binding_rows.h"
#include "vantorui/config_registry.h"
#include "vantorui/controls_page.h"
#include "vantorui/document.h"
#include "vantorui/input/input.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"

namespace controls_test {

using namespace vantorui;
using vantorinput::GameInput;
using vantorinput::InputDevice;
using vantorinput::InputField;
using P = Rml::PropertyId;

std::vector<std::string> g_messages;
std::chrono::nanoseconds g_now{0};
struct ControlsFatal {};
void throw_controls_fatal(const char*, int, const char*, int) {
    throw ControlsFatal{};
}
void record_controls_message(const char* text) {
    g_messages.push_back(text);
}
std::chrono::nanoseconds fake_now() {
    return g_now;
}

struct Controls : ::testing::Test {
    nerith_null::NullInterface render_interface;
    nerith_null::NullDevice device;
    ContextId context;

    void SetUp() override {
        UiRuntimeHooks hooks;
        hooks.message_box = &record_controls_message;
        hooks.exit_with_status = &throw_controls_fatal;
        hooks.time_since_start = &fake_now;
        set_ui_runtime_hooks(hooks);
        g_messages.clear();
        g_now = std::chrono::nanoseconds{0};
        programconfig::set_program_name("Tamsel");
        UiFrontendHooks frontend;
        frontend.is_game_started = [] { return true; }; // no launcher
        set_ui_frontend_hooks(frontend);
        render_interface.capabilities.shaderFormat = nerith::RenderShaderFormat::SPIRV;
        register_primary_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans");
        init_ui(&render_interface, &device);
        ASSERT_TRUE(is_ui_started());
        vantorinput::reset_input_state();
        context = create_context();
        context.open();
    }

    void TearDown() override {
        try_close_current_context();
        deinit_ui();
        vantorinput::reset_input_state();
        set_ui_frontend_hooks({});
        set_ui_runtime_hooks({});
        EXPECT_TRUE(g_messages.empty()) << g_messages.front();
    }
};

float opacity_of(Element* element) {
    return element->get_properties().at(P::Opacity).value.Get<float>();
}
int display_of(Element* element) {
    return element->get_properties().at(P::Display).value.Get<int>();
}
constexpr int kNone = int(Rml::Style::Display::None);
constexpr int kBlock = int(Rml::Style::Display::Block);

// What the row reports through its callbacks.
struct RowLog {
    int hovers = 0;
    std::vector<std::pair<GameInput, int>> pressed;
    std::vector<std::pair<GameInput, bool>> cleared;

    GameInputRow* make(ContextId context, GameInputContext row) {
        return context.create_element<GameInputRow>(
            context.get_root_element(), row, [this] { hovers++; },
            [this](GameInput input, int slot) { pressed.emplace_back(input, slot); },
            [this](GameInput input, bool reset) { cleared.emplace_back(input, reset); });
    }
};

TEST_F(Controls, BindingButtonsShowKeysGlyphsNothingOrTheQuestionMark) {
    RowLog log;
    GameInputRow* row = log.make(context, {"A Button", "Jumps.", GameInput::A, true});
    const auto& buttons = row->get_binding_buttons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_TRUE(buttons[0]->is_primary_focus());
    EXPECT_FALSE(buttons[1]->is_primary_focus());
    // A new row shows two empty buttons, without the question mark.
    for (BindingButton* button : buttons) {
        EXPECT_EQ(button->get_binding_text(), "");
        EXPECT_EQ(display_of(button->get_question_icon()), kNone);
    }

    const InputField key_f{uint32_t(vantorinput::InputType::Keyboard), SDL_SCANCODE_F};
    const InputField nameless_key{uint32_t(vantorinput::InputType::Keyboard), 100000};
    row->set_bindings({key_f, nameless_key});
    EXPECT_EQ(buttons[0]->get_binding_text(), vantorinput::get_input_field_text(key_f));
    EXPECT_NE(buttons[0]->get_binding_text(), "UNKNOWN");
    EXPECT_EQ(display_of(buttons[0]->get_text_element()), kBlock);
    EXPECT_EQ(display_of(buttons[0]->get_question_icon()), kNone);
    EXPECT_EQ(buttons[1]->get_binding_text(), "UNKNOWN");
    EXPECT_EQ(display_of(buttons[1]->get_text_element()), kNone);
    EXPECT_EQ(display_of(buttons[1]->get_question_icon()), kBlock);

    // A controller button and a stick direction show their glyphs.
    const InputField button_a{uint32_t(vantorinput::InputType::ControllerButton), 0};
    const InputField stick_left{uint32_t(vantorinput::InputType::ControllerAxis), -1};
    row->set_bindings({button_a, stick_left});
    EXPECT_EQ(buttons[0]->get_binding_text(), vantorinput::get_input_field_text(button_a));
    EXPECT_EQ(buttons[1]->get_binding_text(), vantorinput::get_input_field_text(stick_left));
    EXPECT_NE(buttons[1]->get_binding_text(), "UNKNOWN");
    EXPECT_EQ(display_of(buttons[1]->get_question_icon()), kNone);

    // An empty list changes nothing; a cleared binding empties its button.
    row->set_bindings({});
    EXPECT_EQ(buttons[0]->get_binding_text(), vantorinput::get_input_field_text(button_a));
    row->set_bindings({InputField{}, stick_left});
    EXPECT_EQ(buttons[0]->get_binding_text(), "");
}

TEST_F(Controls, APressRecordsUntilTheRowIsRefreshed) {
    RowLog log;
    GameInputRow* row = log.make(context, {"B Button", "", GameInput::B, true});
    const InputField key_x{uint32_t(vantorinput::InputType::Keyboard), SDL_SCANCODE_X};
    row->set_bindings({key_x, InputField{}});
    BindingButton* second = row->get_binding_buttons()[1];

    second->handle_event(Event::click_event(0, 0));
    ASSERT_EQ(log.pressed.size(), 1u);
    EXPECT_EQ(log.pressed[0], std::make_pair(GameInput::B, 1));
    EXPECT_TRUE(second->is_recording());
    EXPECT_EQ(opacity_of(second->get_recording_indicator()), 1.0f);
    EXPECT_EQ(opacity_of(second->get_text_element()), 0.0f);
    EXPECT_EQ(opacity_of(second->get_question_icon()), 0.0f);

    // Unchanged bindings keep their texts but still end recording on every button.
    row->get_binding_buttons()[0]->set_recording(true);
    row->set_bindings({key_x, InputField{}});
    for (BindingButton* button : row->get_binding_buttons()) {
        EXPECT_FALSE(button->is_recording());
        EXPECT_EQ(opacity_of(button->get_recording_indicator()), 0.0f);
        EXPECT_EQ(opacity_of(button->get_text_element()), 1.0f);
    }
    EXPECT_EQ(row->get_binding_buttons()[0]->get_binding_text(), vantorinput::get_input_field_text(key_x));

    // A second press on a recording button starts the scan again and shows the binding.
    second->handle_event(Event::click_event(0, 0));
    second->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(log.pressed.size(), 3u);
    EXPECT_FALSE(second->is_recording());

    // A disabled button ignores clicks.
    second->set_enabled(false);
    second->handle_event(Event::enable_event(false));
    EXPECT_TRUE(second->is_style_enabled("disabled"));
    second->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(log.pressed.size(), 3u);
    EXPECT_FALSE(second->is_recording());
    second->handle_event(Event::hover_event(true));
    EXPECT_FALSE(second->is_style_enabled("hover"));
    second->set_enabled(true);
    second->handle_event(Event::enable_event(true));
    EXPECT_FALSE(second->is_style_enabled("disabled"));
}

TEST_F(Controls, TheRecordingDotPulsesEveryOneAndAHalfSeconds) {
    struct Case {
        float ms;
        float scale;
    };
    for (Case c : {Case{0, 0.85f}, Case{375, 0.925f}, Case{750, 0.85f}, Case{1125, 0.775f}, Case{1500, 0.85f}}) {
        EXPECT_NEAR(BindingButton::recording_dot_scale(c.ms), c.scale, 1e-4f) << c.ms;
    }
    RowLog log;
    BindingButton* button = log.make(context, {"Z", "", GameInput::Z, true})->get_binding_buttons()[0];
    button->set_recording(true);
    g_now = std::chrono::milliseconds(375);
    button->handle_event(Event::update_event());
    Rml::TransformPtr transform = button->get_recording_dot()->get_transform();
    ASSERT_TRUE(transform);
    ASSERT_EQ(transform->GetPrimitives().size(), 1u);
    EXPECT_EQ(transform->GetPrimitives()[0], Rml::TransformPrimitive(Rml::Transforms::Scale2D(
                                                 BindingButton::recording_dot_scale(375), BindingButton::recording_dot_scale(375))));
    // Not recording: the dot keeps its last size.
    button->set_recording(false);
    g_now = std::chrono::milliseconds(1125);
    button->handle_event(Event::update_event());
    EXPECT_EQ(button->get_recording_dot()->get_transform()->GetPrimitives()[0],
              Rml::TransformPrimitive(Rml::Transforms::Scale2D(BindingButton::recording_dot_scale(375),
                                                               BindingButton::recording_dot_scale(375))));
}

TEST_F(Controls, TrashEmptiesAndResetRestores) {
    RowLog log;
    GameInputRow* clearable = log.make(context, {"A", "", GameInput::A, vantorinput::is_clearable_input(GameInput::A)});
    GameInputRow* menu = log.make(
        context, {"Toggle Menu", "", GameInput::TOGGLE_MENU, vantorinput::is_clearable_input(GameInput::TOGGLE_MENU)});
    EXPECT_NE(clearable->get_clear_or_reset_button()->get_svg()->get_base()->GetAttribute<Rml::String>("src", "").find("Trash.svg"),
              std::string::npos);
    EXPECT_NE(menu->get_clear_or_reset_button()->get_svg()->get_base()->GetAttribute<Rml::String>("src", "").find("Reset.svg"),
              std::string::npos);
    clearable->get_clear_or_reset_button()->handle_event(Event::click_event(0, 0));
    menu->get_clear_or_reset_button()->handle_event(Event::click_event(0, 0));
    ASSERT_EQ(log.cleared.size(), 2u);
    EXPECT_EQ(log.cleared[0], std::make_pair(GameInput::A, false));
    EXPECT_EQ(log.cleared[1], std::make_pair(GameInput::TOGGLE_MENU, true));
    EXPECT_TRUE(log.pressed.empty());
}

TEST_F(Controls, FocusAndPointerHighlightTheRow) {
    RowLog log;
    GameInputRow* row = log.make(context, {"L", "", GameInput::L, true});
    row->handle_event(Event::hover_event(true));
    EXPECT_TRUE(row->is_style_enabled("cont_opt_active"));
    EXPECT_EQ(log.hovers, 1);
    row->handle_event(Event::hover_event(false));
    EXPECT_FALSE(row->is_style_enabled("cont_opt_active"));
    row->handle_event(Event::focus_event(true));
    EXPECT_TRUE(row->is_style_enabled("cont_opt_active"));
    EXPECT_EQ(log.hovers, 2);
    row->handle_event(Event::focus_event(false));
    EXPECT_FALSE(row->is_style_enabled("cont_opt_active"));
    EXPECT_EQ(log.hovers, 2);

    // Without a hover callback the row is still highlighted.
    GameInputRow* quiet = context.create_element<GameInputRow>(
        context.get_root_element(), GameInputContext{"R", "", GameInput::R, true}, std::function<void()>(),
        [](GameInput, int) {}, [](GameInput, bool) {});
    quiet->handle_event(Event::focus_event(true));
    EXPECT_TRUE(quiet->is_style_enabled("cont_opt_active"));
}

// ---- Page ---------------------------------------------------------------------------

const InputField kKeyF{uint32_t(vantorinput::InputType::Keyboard), SDL_SCANCODE_F};

GameInputRow* row_of(ConfigPageControls* page, GameInput input) {
    for (GameInputRow* row : page->get_input_rows()) {
        if (row->get_input() == input) {
            return row;
        }
    }
    return nullptr;
}

std::string text_of(ConfigPageControls* page, GameInput input, int slot) {
    return row_of(page, input)->get_binding_buttons()[size_t(slot)]->get_binding_text();
}

struct SinglePlayer : Controls {
    ConfigPageControls* page = nullptr;
    int keyboard = -1;
    int controller = -1;

    void SetUp() override {
        Controls::SetUp();
        vantorinput::set_single_player_mode(true);
        vantorinput::create_builtin_profiles();
        keyboard = vantorinput::get_sp_keyboard_profile();
        controller = vantorinput::get_sp_controller_profile();
        page = context.create_element<ConfigPageControls>(context.get_root_element());
    }
};

TEST_F(SinglePlayer, TheToggleSwitchesProfilesAndHidesTheMenuInputsForTheKeyboard) {
    EXPECT_EQ(ConfigPageControls::get_instance(), page);
    ASSERT_EQ(page->get_input_rows().size(), 24u);
    ASSERT_EQ(page->get_row_wrappers().size(), 2u);
    EXPECT_FALSE(page->get_row_wrappers()[0]->is_menu_inputs);
    EXPECT_TRUE(page->get_row_wrappers()[1]->is_menu_inputs);
    EXPECT_EQ(page->get_row_wrappers()[0]->get_children().size(), 18u);
    // Rows in numeric order; the first binding of each row from the controller profile.
    for (uint32_t i = 0; i < 24; i++) {
        EXPECT_EQ(page->get_input_rows()[i]->get_input(), GameInput(i));
    }
    EXPECT_EQ(page->get_profile(), controller);
    EXPECT_EQ(text_of(page, GameInput::A, 0),
              vantorinput::get_input_field_text(vantorinput::get_input_binding(controller, GameInput::A, 0)));
    EXPECT_EQ(page->get_header()->get_display(), Display::None);
    ASSERT_NE(page->get_device_toggle(), nullptr);
    EXPECT_NE(page->get_row_wrappers()[1]->get_display(), Display::None);

    page->get_device_toggle()->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(page->get_profile(), keyboard);
    EXPECT_EQ(text_of(page, GameInput::A, 0),
              vantorinput::get_input_field_text(vantorinput::get_input_binding(keyboard, GameInput::A, 0)));
    EXPECT_NE(text_of(page, GameInput::A, 0), "");
    EXPECT_EQ(page->get_row_wrappers()[1]->get_display(), Display::None);
    page->get_device_toggle()->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(page->get_profile(), controller);
    EXPECT_NE(page->get_row_wrappers()[1]->get_display(), Display::None);

    // A hovered row shows its input's description.
    row_of(page, GameInput::START)->handle_event(Event::hover_event(true));
    EXPECT_EQ(page->get_description_text(), vantorinput::get_game_input_description(GameInput::START));
}

TEST_F(SinglePlayer, AScanRecordsTheNextKeyAndEscapeKeepsTheOldBinding) {
    page->get_device_toggle()->handle_event(Event::click_event(0, 0));
    const InputField before = vantorinput::get_input_binding(keyboard, GameInput::A, 0);
    ASSERT_NE(before, kKeyF);
    GameInputRow* row = row_of(page, GameInput::A);

    // Escape: the scan ends without a binding; the rows are refreshed and keep theirs.
    row->get_binding_buttons()[0]->handle_event(Event::click_event(0, 0));
    EXPECT_TRUE(vantorinput::is_scanning_input());
    EXPECT_TRUE(row->get_binding_buttons()[0]->is_recording());
    vantorinput::cancel_input_scan();
    page->handle_event(Event::update_event());
    EXPECT_FALSE(row->get_binding_buttons()[0]->is_recording());
    EXPECT_EQ(vantorinput::get_input_binding(keyboard, GameInput::A, 0), before);
    EXPECT_EQ(text_of(page, GameInput::A, 0), vantorinput::get_input_field_text(before));

    // A key: the row shows it in the next Update and every button leaves recording.
    row->get_binding_buttons()[0]->handle_event(Event::click_event(0, 0));
    row_of(page, GameInput::B)->get_binding_buttons()[1]->set_recording(true);
    vantorinput::finish_input_scan(kKeyF);
    EXPECT_EQ(text_of(page, GameInput::A, 0), vantorinput::get_input_field_text(before)); // not before the Update
    page->handle_event(Event::update_event());
    EXPECT_EQ(vantorinput::get_input_binding(keyboard, GameInput::A, 0), kKeyF);
    EXPECT_EQ(text_of(page, GameInput::A, 0), vantorinput::get_input_field_text(kKeyF));
    for (GameInputRow* any : page->get_input_rows()) {
        for (BindingButton* button : any->get_binding_buttons()) {
            EXPECT_FALSE(button->is_recording());
        }
    }
}

TEST_F(SinglePlayer, TrashEmptiesResetRestoresAndResetToDefaults) {
    const InputField toggle_default = vantorinput::get_input_binding(controller, GameInput::TOGGLE_MENU, 0);
    ASSERT_NE(toggle_default, InputField{});
    row_of(page, GameInput::B)->get_clear_or_reset_button()->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(vantorinput::get_input_binding(controller, GameInput::B, 0), InputField{});
    EXPECT_EQ(vantorinput::get_input_binding(controller, GameInput::B, 1), InputField{});
    EXPECT_EQ(text_of(page, GameInput::B, 0), "");

    vantorinput::set_input_binding(controller, GameInput::TOGGLE_MENU, 0, kKeyF);
    page->refresh_bindings();
    row_of(page, GameInput::TOGGLE_MENU)->get_clear_or_reset_button()->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(vantorinput::get_input_binding(controller, GameInput::TOGGLE_MENU, 0), toggle_default);
    EXPECT_EQ(text_of(page, GameInput::TOGGLE_MENU, 0), vantorinput::get_input_field_text(toggle_default));

    page->get_reset_button()->handle_event(Event::click_event(0, 0));
    EXPECT_NE(vantorinput::get_input_binding(controller, GameInput::B, 0), InputField{});
    EXPECT_NE(text_of(page, GameInput::B, 0), "");
}

TEST_F(SinglePlayer, UpdatesRequestedThroughTheLivePageRedrawInTheNextUpdate) {
    GameInputRow* first = page->get_input_rows().front();
    ConfigPageControls::request_live_page_update();
    EXPECT_EQ(page->get_input_rows().front(), first);
    page->handle_event(Event::update_event());
    EXPECT_NE(page->get_input_rows().front(), first); // rebuilt
    ASSERT_EQ(page->get_input_rows().size(), 24u);

    page->get_parent()->remove_child(page->get_resource_id());
    EXPECT_EQ(ConfigPageControls::get_instance(), nullptr);
    ConfigPageControls::request_live_page_update(); // no page: nothing happens
}

struct Multiplayer : Controls {
    void SetUp() override {
        Controls::SetUp();
        vantorinput::set_single_player_mode(false);
        vantorinput::set_player_counts(2, 2);
        vantorinput::create_builtin_profiles();
    }
};

TEST_F(Multiplayer, EditingAKeyboardPlayersProfileAndGoingBack) {
    vantorinput::PlayerTable& table = vantorinput::get_player_table(false);
    table.slots[0].keyboard = true;
    table.count = 1;
    int profile = vantorinput::get_or_create_player_keyboard_profile(0);
    vantorinput::set_player_profile(0, profile, InputDevice::Keyboard);
    ASSERT_EQ(vantorinput::get_player_device_type(0, false), InputDevice::Keyboard);
    vantorinput::reset_profile_bindings(vantorinput::get_sp_keyboard_profile(), InputDevice::Keyboard);
    vantorinput::set_input_binding(profile, GameInput::A, 0, kKeyF);

    auto* page = context.create_element<ConfigPageControls>(context.get_root_element());
    EXPECT_FALSE(page->is_editing_mappings());
    EXPECT_TRUE(page->get_input_rows().empty());
    EXPECT_EQ(page->get_footer()->get_display(), Display::None);

    page->edit_profile(1); // no device: nothing happens
    page->handle_event(Event::update_event());
    EXPECT_FALSE(page->is_editing_mappings());

    page->edit_profile(0);
    EXPECT_TRUE(page->get_input_rows().empty()); // drawn in the next Update
    page->handle_event(Event::update_event());
    ASSERT_EQ(page->get_input_rows().size(), 24u);
    EXPECT_EQ(page->get_profile(), profile);
    EXPECT_EQ(page->get_editing_label_text(), "Editing: " + vantorinput::get_input_profile_name(profile));
    EXPECT_EQ(text_of(page, GameInput::A, 0), vantorinput::get_input_field_text(kKeyF));
    EXPECT_EQ(page->get_row_wrappers()[1]->get_display(), Display::None); // keyboard: no menu inputs
    EXPECT_EQ(page->get_device_toggle(), nullptr);

    // "Reset to defaults" on a player's own keyboard profile empties it.
    page->get_reset_button()->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(vantorinput::get_input_binding(profile, GameInput::A, 0), InputField{});
    EXPECT_EQ(text_of(page, GameInput::A, 0), "");

    page->get_go_back_button()->handle_event(Event::click_event(0, 0));
    page->handle_event(Event::update_event());
    EXPECT_FALSE(page->is_editing_mappings());
    EXPECT_TRUE(page->get_input_rows().empty());
    EXPECT_EQ(page->get_go_back_button()->get_display(), Display::None);
}

// ---- Tab ----------------------------------------------------------------------------

TEST_F(Controls, LeavingTheControlsTabOrClosingTheModalWritesTheProfiles) {
    context.close();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "controls_tab_test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    vantor::set_config_path(folder);
    config::reset_registry();
    vantorinput::set_single_player_mode(true);
    config::create_controls_tab("Controls");
    config::create_config_tab("General", "general", false).add_bool_option("rumble", "Rumble", "", true);
    config::finalize();
    vantorinput::create_builtin_profiles();
    config::init_modal();
    TabbedModal* modal = config::get_modal();
    const std::filesystem::path file = folder / "controls.json";

    modal->context.open();
    modal->open();
    modal->context.process_updates(); // the tab's content is built in the modal's update
    ASSERT_NE(ConfigPageControls::get_instance(), nullptr);
    std::filesystem::remove(file);
    modal->open_tab("general");
    modal->context.process_updates();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ConfigPageControls::get_instance(), nullptr);
    std::filesystem::remove(file);
    modal->open_tab("controls");
    modal->context.process_updates();
    EXPECT_NE(ConfigPageControls::get_instance(), nullptr);
    std::filesystem::remove(file);
    modal->close();
    EXPECT_TRUE(std::filesystem::exists(file));
    modal->context.close();

    config::reset_registry();
    std::filesystem::remove_all(folder);
}

} // namespace controls_test
