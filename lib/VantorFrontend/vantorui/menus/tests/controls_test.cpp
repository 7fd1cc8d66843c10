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

#include "vantorui/binding_rows.h"
#include "vantorui/document.h"
#include "vantorui/input/input.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"

namespace controls_test {

using namespace vantorui;
using vantorinput::GameInput;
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

} // namespace controls_test
