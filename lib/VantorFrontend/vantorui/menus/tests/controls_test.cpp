// The controls page's binding rows in a running UI (null render device): what the buttons
// show, the recording indicator, the row's highlight and its three callbacks.
#include "test_support/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <RmlUi/Core/Elements.h>
#include <SDL2/SDL.h>
#include <vantor/config_path.h>

#include "vantorui/assign_players_modal.h"
#include "vantorui/binding_rows.h"
#include "vantorui/config_registry.h"
#include "vantorui/controls_page.h"
#include "vantorui/document.h"
#include "vantorui/input/input.h"
#include "vantorui/program_config.h"
#include "vantorui/start/testing/null_ui.h"
#include "port_reads.h"
#include "virtual_pad.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"

namespace controls_test {

using namespace vantorui;
using vantorinput::GameInput;
using vantorinput::InputDevice;
using vantorinput::InputField;
using P = Rml::PropertyId;

// Texts of every message box the UI raises through the runtime hook; TearDown expects it to be
// empty, so any message box during a test fails that test and prints the first text.
std::vector<std::string> g_messages;
// Fake clock read by the UI through the time_since_start hook; SetUp resets it to zero and tests
// set it to drive the recording dot, the card spinner and the claim pop.
std::chrono::nanoseconds g_now{0};

// Thrown in place of a process exit, so a fatal stop inside the UI unwinds out of the current test
// and gtest reports it as an uncaught exception instead of the whole run ending.
struct ControlsFatal {};
// Matches the exit_with_status hook's signature and ignores all its arguments; it never returns
// normally.
void throw_controls_fatal(const char*, int, const char*, int) {
    throw ControlsFatal{};
}
// Message-box hook: records the text rather than showing anything, so the test can check that
// nothing was reported.
void record_controls_message(const char* text) {
    g_messages.push_back(text);
}
// Time hook: returns whatever the test last stored in g_now, so animation state depends only on
// values the test sets.
std::chrono::nanoseconds fake_now() {
    return g_now;
}

// Base fixture for every test here: a UI started on the null render device with fake hooks and one
// open context; NullUi supplies frame(), which runs the UI for one frame.
struct Controls : ::testing::Test, start_testing::NullUi {
    // The test's own UI context; SetUp leaves it open, and tests that run frames or press keys
    // close it around those calls and reopen it only to read or set focus.
    ContextId context;

    // The runtime hooks go in before the UI starts, so messages, exits and the clock go through
    // the fakes from the first call; the frontend hooks must also be set before start_null_ui
    // reads them.
    void SetUp() override {
        UiRuntimeHooks hooks;
        hooks.message_box = &record_controls_message;
        hooks.exit_with_status = &throw_controls_fatal;
        hooks.time_since_start = &fake_now;
        set_ui_runtime_hooks(hooks);
        // The shared state is cleared here as well, since the globals outlive each test.
        g_messages.clear();
        g_now = std::chrono::nanoseconds{0};
        programconfig::set_program_name("Tamsel");
        UiFrontendHooks frontend;
        frontend.is_game_started = [] { return true; }; // no launcher
        // Creating the menus through AssignPlayersModal::init is what makes
        // AssignPlayersModal::get() return a modal later in the Multiplayer and Assigning tests.
        frontend.init_menus = &AssignPlayersModal::init;
        // The UI asks the input layer whether input is captured, so keys held by a binding scan do
        // not also drive the menus.
        frontend.is_input_blocked = &vantorinput::is_input_captured;
        set_ui_frontend_hooks(frontend);
        start_null_ui();
        // A failed start is fatal in SetUp, so gtest skips the test body rather than running it
        // against a UI that is not there.
        ASSERT_TRUE(is_ui_started());
        // Clears profiles, players and scans left behind by an earlier test, after the UI start so
        // nothing that the start does is kept.
        vantorinput::reset_input_state();
        context = create_context();
        context.open();
    }

    // Undoes SetUp in reverse: the current context is closed whether the test left it open or
    // closed, the UI is torn down, and input state and both hook sets are reset to their defaults.
    void TearDown() override {
        try_close_current_context();
        deinit_ui();
        vantorinput::reset_input_state();
        set_ui_frontend_hooks({});
        set_ui_runtime_hooks({});
        // gtest builds the streamed message only when the check fails, so front() is read only
        // when the vector holds at least one text.
        EXPECT_TRUE(g_messages.empty()) << g_messages.front();
    }
};

// Reads the element's Opacity from its property table as a float; the property must be present
// there.
float opacity_of(Element* element) {
    return element->get_properties().at(P::Opacity).value.Get<float>();
}
// Reads Display as an int, to compare with kNone and kBlock.
int display_of(Element* element) {
    return element->get_properties().at(P::Display).value.Get<int>();
}
// The display enum values cast to int so they compare directly with display_of.
constexpr int kNone = int(Rml::Style::Display::None);
constexpr int kBlock = int(Rml::Style::Display::Block);

// What the row reports through its callbacks.
struct RowLog {
    // Number of calls to the row's hover callback, which the row makes when the pointer or the
    // focus enters it.
    int hovers = 0;
    // One (input, slot) pair per press of a binding button, in order.
    std::vector<std::pair<GameInput, int>> pressed;
    // One pair per press of the clear-or-reset button; the flag is false for a trash (clear) and
    // true for a reset, as TrashEmptiesAndResetRestores shows.
    std::vector<std::pair<GameInput, bool>> cleared;

    // Creates a row under parent, or under the context's root when none is given, wiring the three
    // callbacks to this log; the lambdas capture this, so the log must stay alive as long as the
    // row can call back.
    GameInputRow* make(ContextId context, GameInputContext row, Element* parent = nullptr) {
        return context.create_element<GameInputRow>(
            parent != nullptr ? parent : context.get_root_element(), row, [this] { hovers++; },
            [this](GameInput input, int slot) { pressed.emplace_back(input, slot); },
            [this](GameInput input, bool reset) { cleared.emplace_back(input, reset); });
    }
};

// A row built with a binding list of two shows two binding buttons, the first of them the primary
// focus.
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
    // A keyboard code that the text lookup has no name for: the button's text becomes "UNKNOWN",
    // its text element is hidden and the question icon is shown in its place.
    const InputField nameless_key{uint32_t(vantorinput::InputType::Keyboard), 100000};
    // The list is applied slot by slot: entry 0 to button 0, entry 1 to button 1.
    row->set_bindings({key_f, nameless_key});
    EXPECT_EQ(buttons[0]->get_binding_text(), vantorinput::get_input_field_text(key_f));
    // Makes sure the F key has a real name, so the checks on button 0 are not about an unknown
    // key.
    EXPECT_NE(buttons[0]->get_binding_text(), "UNKNOWN");
    EXPECT_EQ(display_of(buttons[0]->get_text_element()), kBlock);
    EXPECT_EQ(display_of(buttons[0]->get_question_icon()), kNone);
    EXPECT_EQ(buttons[1]->get_binding_text(), "UNKNOWN");
    EXPECT_EQ(display_of(buttons[1]->get_text_element()), kNone);
    EXPECT_EQ(display_of(buttons[1]->get_question_icon()), kBlock);

    // A controller button and a stick direction show their glyphs.
    const InputField button_a{uint32_t(vantorinput::InputType::ControllerButton), 0};
    // Negative axis value: in the encoding the controller scan test uses, -1 is -(axis 0 + 1), the
    // negative direction of axis 0.
    const InputField stick_left{uint32_t(vantorinput::InputType::ControllerAxis), -1};
    row->set_bindings({button_a, stick_left});
    EXPECT_EQ(buttons[0]->get_binding_text(), vantorinput::get_input_field_text(button_a));
    EXPECT_EQ(buttons[1]->get_binding_text(), vantorinput::get_input_field_text(stick_left));
    // The stick direction gets a real name, so its button shows text, not the question mark.
    EXPECT_NE(buttons[1]->get_binding_text(), "UNKNOWN");
    EXPECT_EQ(display_of(buttons[1]->get_question_icon()), kNone);

    // An empty list changes nothing; a cleared binding empties its button.
    row->set_bindings({});
    EXPECT_EQ(buttons[0]->get_binding_text(), vantorinput::get_input_field_text(button_a));
    // A default InputField is an empty slot: its button's text becomes the empty string.
    row->set_bindings({InputField{}, stick_left});
    EXPECT_EQ(buttons[0]->get_binding_text(), "");
}

// A click on a binding button reports its input and slot and puts that button in recording; the
// next set_bindings ends recording on every button of the row.
TEST_F(Controls, APressRecordsUntilTheRowIsRefreshed) {
    RowLog log;
    GameInputRow* row = log.make(context, {"B Button", "", GameInput::B, true});
    const InputField key_x{uint32_t(vantorinput::InputType::Keyboard), SDL_SCANCODE_X};
    // Slot 1 is left empty, so the press on the second button is for an unbound slot.
    row->set_bindings({key_x, InputField{}});
    BindingButton* second = row->get_binding_buttons()[1];

    // The press reports (B, 1) to the row's press callback and starts recording: the indicator
    // fades in while the text and question icon fade out, each by opacity.
    second->handle_event(Event::click_event(0, 0));
    ASSERT_EQ(log.pressed.size(), 1u);
    EXPECT_EQ(log.pressed[0], std::make_pair(GameInput::B, 1));
    EXPECT_TRUE(second->is_recording());
    EXPECT_EQ(opacity_of(second->get_recording_indicator()), 1.0f);
    EXPECT_EQ(opacity_of(second->get_text_element()), 0.0f);
    EXPECT_EQ(opacity_of(second->get_question_icon()), 0.0f);

    // Unchanged bindings keep their texts but still end recording on every button.
    row->get_binding_buttons()[0]->set_recording(true);
    // The same bindings as before, so only the recording state can change here.
    row->set_bindings({key_x, InputField{}});
    for (BindingButton* button : row->get_binding_buttons()) {
        EXPECT_FALSE(button->is_recording());
        EXPECT_EQ(opacity_of(button->get_recording_indicator()), 0.0f);
        EXPECT_EQ(opacity_of(button->get_text_element()), 1.0f);
    }
    EXPECT_EQ(row->get_binding_buttons()[0]->get_binding_text(), vantorinput::get_input_field_text(key_x));

    // A second press on a recording button starts the scan again and shows the binding.
    second->handle_event(Event::click_event(0, 0));
    // Both clicks are reported to the callback, taking the count from 1 to 3, yet the button ends
    // up not recording.
    second->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(log.pressed.size(), 3u);
    EXPECT_FALSE(second->is_recording());

    // A disabled button ignores clicks.
    second->set_enabled(false);
    second->handle_event(Event::enable_event(false));
    EXPECT_TRUE(second->is_style_enabled("disabled"));
    // The click reaches neither the press callback nor the recording state.
    second->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(log.pressed.size(), 3u);
    EXPECT_FALSE(second->is_recording());
    // A hover on a disabled button does not add the "hover" style.
    second->handle_event(Event::hover_event(true));
    EXPECT_FALSE(second->is_style_enabled("hover"));
    // Enabled again, the "disabled" style is removed by the matching event, leaving the button as
    // it started for the fixture's teardown.
    second->set_enabled(true);
    second->handle_event(Event::enable_event(true));
    EXPECT_FALSE(second->is_style_enabled("disabled"));
}

// The dot's scale as a function of milliseconds, and the transform an Update gives the dot while
// its button records.
TEST_F(Controls, TheRecordingDotPulsesEveryOneAndAHalfSeconds) {
    struct Case {
        float ms;
        float scale;
    };
    // Quarter-period samples of a 1500 ms cycle around 0.85 with a swing of 0.075: 375 ms is the
    // peak (0.85 + 0.075 = 0.925), 1125 ms the trough (0.85 - 0.075 = 0.775), and 0, 750 and 1500
    // ms are back at 0.85.
    for (Case c : {Case{0, 0.85f}, Case{375, 0.925f}, Case{750, 0.85f}, Case{1125, 0.775f}, Case{1500, 0.85f}}) {
        EXPECT_NEAR(BindingButton::recording_dot_scale(c.ms), c.scale, 1e-4f) << c.ms;
    }
    RowLog log;
    // The first binding button of a fresh Z row.
    BindingButton* button = log.make(context, {"Z", "", GameInput::Z, true})->get_binding_buttons()[0];
    button->set_recording(true);
    // At 375 ms on the fake clock the Update must apply the peak scale.
    g_now = std::chrono::milliseconds(375);
    button->handle_event(Event::update_event());
    // The dot's transform must hold exactly one primitive: a uniform Scale2D whose x and y are
    // both recording_dot_scale(375).
    Rml::TransformPtr transform = button->get_recording_dot()->get_transform();
    ASSERT_TRUE(transform);
    ASSERT_EQ(transform->GetPrimitives().size(), 1u);
    EXPECT_EQ(transform->GetPrimitives()[0],
              Rml::TransformPrimitive(Rml::Transforms::Scale2D(BindingButton::recording_dot_scale(375),
                                                               BindingButton::recording_dot_scale(375))));
    // Not recording: the dot keeps its last size.
    button->set_recording(false);
    // 1125 ms would give the trough, so a transform still at the 375 ms scale shows the Update did
    // not animate a button that is not recording.
    g_now = std::chrono::milliseconds(1125);
    button->handle_event(Event::update_event());
    EXPECT_EQ(button->get_recording_dot()->get_transform()->GetPrimitives()[0],
              Rml::TransformPrimitive(Rml::Transforms::Scale2D(BindingButton::recording_dot_scale(375),
                                                               BindingButton::recording_dot_scale(375))));
}

// The clear-or-reset button shows a trash icon for a clearable input and a reset icon otherwise,
// and its press reports which of the two it was.
TEST_F(Controls, TrashEmptiesAndResetRestores) {
    RowLog log;
    // The clearable flag of each row comes from the input layer, so the icons below follow
    // is_clearable_input: A is clearable, TOGGLE_MENU is not.
    GameInputRow* clearable = log.make(context, {"A", "", GameInput::A, vantorinput::is_clearable_input(GameInput::A)});
    GameInputRow* menu = log.make(
        context, {"Toggle Menu", "", GameInput::TOGGLE_MENU, vantorinput::is_clearable_input(GameInput::TOGGLE_MENU)});
    // The icon is told apart by its svg's src attribute, which must contain the file name.
    EXPECT_NE(clearable->get_clear_or_reset_button()->get_svg()->get_base()->GetAttribute<Rml::String>("src", "").find(
                  "Trash.svg"),
              std::string::npos);
    EXPECT_NE(menu->get_clear_or_reset_button()->get_svg()->get_base()->GetAttribute<Rml::String>("src", "").find(
                  "Reset.svg"),
              std::string::npos);
    // Clicks on both rows: A reports a clear (false), TOGGLE_MENU a reset (true), in click order.
    clearable->get_clear_or_reset_button()->handle_event(Event::click_event(0, 0));
    menu->get_clear_or_reset_button()->handle_event(Event::click_event(0, 0));
    ASSERT_EQ(log.cleared.size(), 2u);
    EXPECT_EQ(log.cleared[0], std::make_pair(GameInput::A, false));
    EXPECT_EQ(log.cleared[1], std::make_pair(GameInput::TOGGLE_MENU, true));
    // The clear-or-reset button never goes through the binding buttons' press callback.
    EXPECT_TRUE(log.pressed.empty());
}

// A row is highlighted with "cont_opt_active" while the pointer is over it or the focus is on one
// of its binding buttons, and the hover callback is made once per entry.
TEST_F(Controls, FocusMovedByKeysAndThePointerHighlightTheRow) {
    show_context(context); // focus needs a shown document
    // Rows in a grid as the page lays them out: Down keeps the column.
    Element* list = context.create_element<Element>(context.get_root_element(), 0, "div", false);
    // Grid navigation between rows: with each row a GridCol, Down from a row's second button lands
    // on the next row's second button.
    list->set_as_navigation_container(NavigationType::GridRow);
    RowLog log;
    // The logged row goes first in the list, so Down from it reaches the quiet row.
    GameInputRow* row = log.make(context, {"L", "", GameInput::L, true}, list);
    // Without a hover callback the row is still highlighted.
    GameInputRow* quiet = context.create_element<GameInputRow>(
        list, GameInputContext{"R", "", GameInput::R, true}, std::function<void()>(), [](GameInput, int) {},
        [](GameInput, bool) {});
    // Each row is a column container of its two binding buttons, which makes Right move within a
    // row.
    for (GameInputRow* r : {row, quiet}) {
        r->set_as_navigation_container(NavigationType::GridCol);
    }
    // The pointer entering the row highlights it and calls the hover callback once; leaving
    // removes the highlight.
    row->handle_event(Event::hover_event(true));
    EXPECT_TRUE(row->is_style_enabled("cont_opt_active"));
    EXPECT_EQ(log.hovers, 1);
    row->handle_event(Event::hover_event(false));
    EXPECT_FALSE(row->is_style_enabled("cont_opt_active"));
    // The context is closed before each frame and key press, and opened only to set or read focus.
    context.close();
    frame();

    // Focus on a binding button is focus entering its row; moving within the row changes nothing.
    context.open();
    // Focus placed directly on the first binding button counts as entering the row: highlight on,
    // hover count 2.
    row->get_binding_buttons()[0]->focus();
    context.close();
    EXPECT_TRUE(row->is_style_enabled("cont_opt_active"));
    EXPECT_EQ(log.hovers, 2);
    // Right moves to the second button of the same row; the focus stays in the row, so the hover
    // count stays at 2.
    press_key(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    context.open();
    EXPECT_EQ(context.get_focused_element(), row->get_binding_buttons()[1]);
    context.close();
    EXPECT_TRUE(row->is_style_enabled("cont_opt_active"));
    EXPECT_EQ(log.hovers, 2);

    // Down keeps column 1 and lands in the quiet row, which takes the highlight; it has an empty
    // hover callback, so the count is still 2.
    press_key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    context.open();
    EXPECT_EQ(context.get_focused_element(), quiet->get_binding_buttons()[1]);
    context.close();
    EXPECT_FALSE(row->is_style_enabled("cont_opt_active"));
    EXPECT_TRUE(quiet->is_style_enabled("cont_opt_active"));
    EXPECT_EQ(log.hovers, 2);

    // Up returns to the logged row: its highlight comes back and its callback runs again, making
    // 3.
    press_key(SDL_SCANCODE_UP, SDLK_UP);
    EXPECT_TRUE(row->is_style_enabled("cont_opt_active"));
    EXPECT_FALSE(quiet->is_style_enabled("cont_opt_active"));
    EXPECT_EQ(log.hovers, 3);
    // Left open, as SetUp left it.
    context.open();
}

// ---- Page ---------------------------------------------------------------------------

const InputField kKeyF{uint32_t(vantorinput::InputType::Keyboard), SDL_SCANCODE_F};

// Linear search of the page's rows by input; nullptr when the page has none, as happens in
// multiplayer before a profile is being edited.
GameInputRow* row_of(ConfigPageControls* page, GameInput input) {
    for (GameInputRow* row : page->get_input_rows()) {
        if (row->get_input() == input) {
            return row;
        }
    }
    return nullptr;
}

// The text of one binding button of an input's row; it dereferences row_of without a check, so
// callers use it only while the page shows rows.
std::string text_of(ConfigPageControls* page, GameInput input, int slot) {
    return row_of(page, input)->get_binding_buttons()[size_t(slot)]->get_binding_text();
}

// Single-player page: the mode and the built-in profiles are set up before the page is created, so
// the page builds its rows from them.
struct SinglePlayer : Controls {
    ConfigPageControls* page = nullptr;
    int keyboard = -1;
    int controller = -1;

    void SetUp() override {
        Controls::SetUp();
        vantorinput::set_single_player_mode(true);
        vantorinput::create_builtin_profiles();
        // The ids of the built-in single-player profiles, for comparing with the profile the page
        // shows.
        keyboard = vantorinput::get_sp_keyboard_profile();
        controller = vantorinput::get_sp_controller_profile();
        page = context.create_element<ConfigPageControls>(context.get_root_element());
    }
};

// The page starts on the controller profile with the menu inputs shown; the device toggle switches
// to the keyboard profile and hides the menu-inputs wrapper, and back.
TEST_F(SinglePlayer, TheToggleSwitchesProfilesAndHidesTheMenuInputsForTheKeyboard) {
    EXPECT_EQ(ConfigPageControls::get_instance(), page);
    // 24 input rows split over two wrappers: 18 of them in the first, the second marked as the
    // menu inputs.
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
    // The header is hidden in single-player mode.
    EXPECT_EQ(page->get_header()->get_display(), Display::None);
    ASSERT_NE(page->get_device_toggle(), nullptr);
    EXPECT_NE(page->get_row_wrappers()[1]->get_display(), Display::None);

    // The toggle switches to the keyboard profile and redraws the texts at once, with no Update
    // needed.
    page->get_device_toggle()->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(page->get_profile(), keyboard);
    EXPECT_EQ(text_of(page, GameInput::A, 0),
              vantorinput::get_input_field_text(vantorinput::get_input_binding(keyboard, GameInput::A, 0)));
    // The keyboard's default A binding has a name, so the comparison above is not between two
    // empty strings.
    EXPECT_NE(text_of(page, GameInput::A, 0), "");
    EXPECT_EQ(page->get_row_wrappers()[1]->get_display(), Display::None);
    page->get_device_toggle()->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(page->get_profile(), controller);
    EXPECT_NE(page->get_row_wrappers()[1]->get_display(), Display::None);

    // A hovered row shows its input's description.
    row_of(page, GameInput::START)->handle_event(Event::hover_event(true));
    EXPECT_EQ(page->get_description_text(), vantorinput::get_game_input_description(GameInput::START));
}

// A press starts a binding scan in the input layer; the page picks up the scan's end in its next
// Update, refreshing every row and ending every recording.
TEST_F(SinglePlayer, AScanRecordsTheNextKeyAndEscapeKeepsTheOldBinding) {
    // The keyboard profile, whose binding is checked below.
    page->get_device_toggle()->handle_event(Event::click_event(0, 0));
    const InputField before = vantorinput::get_input_binding(keyboard, GameInput::A, 0);
    // F must differ from A's current binding, or the later check that A became F would prove
    // nothing.
    ASSERT_NE(before, kKeyF);
    GameInputRow* row = row_of(page, GameInput::A);

    // Escape: the scan ends without a binding; the rows are refreshed and keep theirs.
    row->get_binding_buttons()[0]->handle_event(Event::click_event(0, 0));
    EXPECT_TRUE(vantorinput::is_scanning_input());
    EXPECT_TRUE(row->get_binding_buttons()[0]->is_recording());
    // The input layer ends the scan with no key, as Escape does; the page reacts only in its
    // Update.
    vantorinput::cancel_input_scan();
    page->handle_event(Event::update_event());
    EXPECT_FALSE(row->get_binding_buttons()[0]->is_recording());
    EXPECT_EQ(vantorinput::get_input_binding(keyboard, GameInput::A, 0), before);
    EXPECT_EQ(text_of(page, GameInput::A, 0), vantorinput::get_input_field_text(before));

    // A key: the row shows it in the next Update and every button leaves recording.
    row->get_binding_buttons()[0]->handle_event(Event::click_event(0, 0));
    // A recording button on another row, to show the refresh after a scan reaches all rows.
    row_of(page, GameInput::B)->get_binding_buttons()[1]->set_recording(true);
    vantorinput::finish_input_scan(kKeyF);
    // Right after the scan finishes the row still shows the old binding; the page shows the new
    // one only after its Update.
    EXPECT_EQ(text_of(page, GameInput::A, 0), vantorinput::get_input_field_text(before)); // not before the Update
    page->handle_event(Event::update_event());
    EXPECT_EQ(vantorinput::get_input_binding(keyboard, GameInput::A, 0), kKeyF);
    EXPECT_EQ(text_of(page, GameInput::A, 0), vantorinput::get_input_field_text(kKeyF));
    // Every button of every row has left recording after that Update.
    for (GameInputRow* any : page->get_input_rows()) {
        for (BindingButton* button : any->get_binding_buttons()) {
            EXPECT_FALSE(button->is_recording());
        }
    }
}

// The trash clears both slots of a clearable input, a reset puts the default back on a menu input,
// and the page's reset button restores the whole profile.
TEST_F(SinglePlayer, TrashEmptiesResetRestoresAndResetToDefaults) {
    const InputField toggle_default = vantorinput::get_input_binding(controller, GameInput::TOGGLE_MENU, 0);
    // TOGGLE_MENU must have a default, so the reset below has something to restore.
    ASSERT_NE(toggle_default, InputField{});
    // B's trash on the controller profile empties both slots and the row's text.
    row_of(page, GameInput::B)->get_clear_or_reset_button()->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(vantorinput::get_input_binding(controller, GameInput::B, 0), InputField{});
    EXPECT_EQ(vantorinput::get_input_binding(controller, GameInput::B, 1), InputField{});
    EXPECT_EQ(text_of(page, GameInput::B, 0), "");

    // F is written straight into the profile, and refresh_bindings makes the page show it before
    // the reset.
    vantorinput::set_input_binding(controller, GameInput::TOGGLE_MENU, 0, kKeyF);
    page->refresh_bindings();
    row_of(page, GameInput::TOGGLE_MENU)->get_clear_or_reset_button()->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(vantorinput::get_input_binding(controller, GameInput::TOGGLE_MENU, 0), toggle_default);
    EXPECT_EQ(text_of(page, GameInput::TOGGLE_MENU, 0), vantorinput::get_input_field_text(toggle_default));

    // The page's reset button restores the defaults, B included, both in the profile and in the
    // row's text.
    page->get_reset_button()->handle_event(Event::click_event(0, 0));
    EXPECT_NE(vantorinput::get_input_binding(controller, GameInput::B, 0), InputField{});
    EXPECT_NE(text_of(page, GameInput::B, 0), "");
}

// request_live_page_update only marks the page; it rebuilds its rows in its next Update, so the
// first row's pointer changes only then.
TEST_F(SinglePlayer, UpdatesRequestedThroughTheLivePageRedrawInTheNextUpdate) {
    GameInputRow* first = page->get_input_rows().front();
    ConfigPageControls::request_live_page_update();
    EXPECT_EQ(page->get_input_rows().front(), first);
    page->handle_event(Event::update_event());
    EXPECT_NE(page->get_input_rows().front(), first); // rebuilt
    ASSERT_EQ(page->get_input_rows().size(), 24u);

    // Removing the page from its parent clears the instance, and a request with no page then does
    // nothing.
    page->get_parent()->remove_child(page->get_resource_id());
    EXPECT_EQ(ConfigPageControls::get_instance(), nullptr);
    ConfigPageControls::request_live_page_update(); // no page: nothing happens
}

// The mouse on the shown UI through its event queue, each event taken in a frame of its own.
void mouse_event(start_testing::NullUi& ui, Uint32 type, int x, int y, int wheel = 0) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_MOUSEMOTION) {
        event.motion.x = x;
        event.motion.y = y;
    } else if (type == SDL_MOUSEWHEEL) {
        event.wheel.y = wheel;
    } else {
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = x;
        event.button.y = y;
    }
    queue_event(event);
    ui.frame();
}

// The list scrolled with the wheel, then a press and release of the mouse on a row's key
// cell: the list stays where it is, the click reaches the cell under the pointer and its scan
// binds that row. Pressed: a middle row while the focus waits on the first binding, scrolled
// far out of sight (as "Edit Profile" leaves it); a row cut by the list's top edge, pressed
// in its visible part. Keys then move the focus, and the list follows it.
TEST_F(SinglePlayer, AClickOnAScrolledListBindsTheRowUnderThePointerAndKeysScrollToTheFocus) {
    // Shown, and run for a frame with the context closed, so layout gives the list its real sizes
    // and scroll range.
    show_context(context);
    context.close();
    frame();
    // The scrolling list: the parent of the first row wrapper.
    Rml::Element* list = page->get_row_wrappers()[0]->get_parent()->get_base();
    // The list must scroll by more than 200 px beyond its height, or the cases below cannot be set
    // up.
    ASSERT_GT(list->GetScrollHeight(), list->GetClientHeight() + 200) << "the list does not scroll";
    // The top of the list's visible area in absolute coordinates; row_top measures from it, so a
    // negative value means the row starts above the visible edge.
    const float list_top = list->GetAbsoluteTop() + list->GetClientTop();
    // The gap, 16 dp scaled to pixels, that a row brought into view by keys keeps from the list's
    // edge.
    const float margin = 16.0f * get_dp_ratio();
    auto row_top = [&](GameInputRow* row) { return row->get_base()->GetAbsoluteTop() - list_top; };
    // Opens the context only for the moment the focus is read.
    auto focused = [&] {
        context.open();
        Element* element = context.get_focused_element();
        context.close();
        return element;
    };

    struct Case {
        const char* name;
        GameInput input;
        int slot;
        bool cut; // the row is scrolled two thirds above the list's top edge
        // Where in the cell the press lands: a fraction of its height from its top.
        float at;
    };
    const Case cases[] = {
        {"a middle row", GameInput::DPAD_LEFT, 0, false, 0.5f},
        {"a row cut by the top edge", GameInput::START, 1, true, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mouse in use, and the focus given to the first binding.
        mouse_event(*this, SDL_MOUSEMOTION, int(list->GetAbsoluteLeft() + 200), int(list_top + 100));
        context.open();
        // The focus waits on the first row's first binding, which the wheel then scrolls far out
        // of sight.
        page->get_input_rows()[0]->get_binding_buttons()[0]->focus();
        context.close();
        frame();
        // Wheel notches of -1 scroll down one frame at a time until the scroll position stops
        // changing; 100 notches is only an upper bound on the loop.
        for (int notch = 0; notch < 100; notch++) {
            const float before = list->GetScrollTop();
            mouse_event(*this, SDL_MOUSEWHEEL, 0, 0, -1);
            if (list->GetScrollTop() == before) {
                break;
            }
        }
        ASSERT_GT(list->GetScrollTop(), 0.0f);
        GameInputRow* row = row_of(page, c.input);
        if (c.cut) {
            // Scrolls so the row's top sits two thirds of its height above the visible edge: with
            // row_top 300 and height 60, the scroll grows by 300 + 40 = 340 and row_top becomes
            // -40.
            list->SetScrollTop(list->GetScrollTop() + row_top(row) + row->get_base()->GetOffsetHeight() * 2 / 3);
            frame();
            ASSERT_LT(row_top(row), 0.0f);
        } else {
            // A middle row must be wholly visible with the margin on both sides.
            ASSERT_GT(row_top(row), margin);
            ASSERT_LT(row_top(row) + row->get_base()->GetOffsetHeight() + margin, list->GetClientHeight());
        }
        // The scroll position before the press; neither the press nor the release may change it.
        const float scroll = list->GetScrollTop();
        Rml::Element* cell = row->get_binding_buttons()[size_t(c.slot)]->get_base();
        const int x = int(cell->GetAbsoluteLeft() + cell->GetOffsetWidth() / 2);
        // The press lands a fraction `at` of the cell's height from its top: 0.5 in the middle
        // row; 0.9 in the cut row, which is below the two thirds hidden above the list.
        const int y = int(cell->GetAbsoluteTop() + cell->GetOffsetHeight() * c.at);
        // The point must lie below the list's visible top, or the press would not land on the
        // visible part.
        ASSERT_GT(float(y), list_top);
        mouse_event(*this, SDL_MOUSEMOTION, x, y);
        mouse_event(*this, SDL_MOUSEBUTTONDOWN, x, y);
        EXPECT_EQ(list->GetScrollTop(), scroll) << "the press moved the list";
        mouse_event(*this, SDL_MOUSEBUTTONUP, x, y);
        EXPECT_EQ(list->GetScrollTop(), scroll);
        // A started scan shows that the click reached the cell under the pointer and not the
        // focused first binding.
        ASSERT_TRUE(vantorinput::is_scanning_input()) << "the click missed the cell";
        EXPECT_TRUE(row->get_binding_buttons()[size_t(c.slot)]->is_recording());
        // The scan is finished with F and a frame lets the page apply it, so the binding lands on
        // the pressed row and slot of the controller profile.
        vantorinput::finish_input_scan(kKeyF);
        frame();
        EXPECT_EQ(vantorinput::get_input_binding(controller, c.input, c.slot), kKeyF);
    }

    // Keys, Up after Up past the list's top edge: each focused row comes into view with its
    // margin.
    const float scroll = list->GetScrollTop();
    for (int step = 0; step < 5; step++) {
        press_key(SDL_SCANCODE_UP, SDLK_UP);
        Element* focus = focused();
        ASSERT_NE(focus, nullptr);
        GameInputRow* row = nullptr;
        // Walks up from the focused element to the row that holds it.
        for (Element* e = focus; e != nullptr && row == nullptr; e = e->get_parent()) {
            row = dynamic_cast<GameInputRow*>(e);
        }
        ASSERT_NE(row, nullptr) << step;
        // One pixel of slack for rounding: each focused row must start at least the margin below
        // the visible top.
        EXPECT_GE(row_top(row), margin - 1.0f) << step;
    }
    EXPECT_LT(list->GetScrollTop(), scroll);
}

// Multiplayer: the counts give players to claim and player cards (see the key-frame test's
// comment), and the built-in profiles are made again for this mode.
struct Multiplayer : Controls {
    void SetUp() override {
        Controls::SetUp();
        vantorinput::set_single_player_mode(false);
        vantorinput::set_player_counts(2, 2);
        vantorinput::create_builtin_profiles();
    }
};

// With one keyboard player, the page shows cards until a profile is edited; editing shows that
// profile's rows without menu inputs, and going back returns to the cards.
TEST_F(Multiplayer, EditingAKeyboardPlayersProfileAndGoingBack) {
    // The committed player table (false; true is the pending one used while assigning), set up by
    // hand with one keyboard player.
    vantorinput::PlayerTable& table = vantorinput::get_player_table(false);
    table.slots[0].keyboard = true;
    table.count = 1;
    int profile = vantorinput::get_or_create_player_keyboard_profile(0);
    vantorinput::set_player_profile(0, profile, InputDevice::Keyboard);
    ASSERT_EQ(vantorinput::get_player_device_type(0, false), InputDevice::Keyboard);
    // The single-player keyboard profile is put back to its defaults.
    vantorinput::reset_profile_bindings(vantorinput::get_sp_keyboard_profile(), InputDevice::Keyboard);
    // F on A of the player's own profile, so the rows can be shown to come from that profile.
    vantorinput::set_input_binding(profile, GameInput::A, 0, kKeyF);

    // A multiplayer page starts on the player cards: no rows and no footer.
    auto* page = context.create_element<ConfigPageControls>(context.get_root_element());
    EXPECT_FALSE(page->is_editing_mappings());
    EXPECT_TRUE(page->get_input_rows().empty());
    EXPECT_EQ(page->get_footer()->get_display(), Display::None);

    page->edit_profile(1); // no device: nothing happens
    page->handle_event(Event::update_event());
    EXPECT_FALSE(page->is_editing_mappings());

    // edit_profile only requests the switch; the rows are built in the next Update.
    page->edit_profile(0);
    EXPECT_TRUE(page->get_input_rows().empty()); // drawn in the next Update
    page->handle_event(Event::update_event());
    ASSERT_EQ(page->get_input_rows().size(), 24u);
    EXPECT_EQ(page->get_profile(), profile);
    // The label names the profile being edited.
    EXPECT_EQ(page->get_editing_label_text(), "Editing: " + vantorinput::get_input_profile_name(profile));
    EXPECT_EQ(text_of(page, GameInput::A, 0), vantorinput::get_input_field_text(kKeyF));
    EXPECT_EQ(page->get_row_wrappers()[1]->get_display(), Display::None); // keyboard: no menu inputs
    // No device toggle while editing in multiplayer.
    EXPECT_EQ(page->get_device_toggle(), nullptr);

    // "Reset to defaults" on the only keyboard player's own profile gives the default keys.
    page->get_reset_button()->handle_event(Event::click_event(0, 0));
    // After "Reset to defaults", A holds Space.
    EXPECT_EQ(vantorinput::get_input_binding(profile, GameInput::A, 0), (InputField{1, SDL_SCANCODE_SPACE}));
    EXPECT_EQ(text_of(page, GameInput::A, 0), vantorinput::get_input_field_text({1, SDL_SCANCODE_SPACE}));

    // Go back is also applied in the next Update: rows gone, go-back button hidden.
    page->get_go_back_button()->handle_event(Event::click_event(0, 0));
    page->handle_event(Event::update_event());
    EXPECT_FALSE(page->is_editing_mappings());
    EXPECT_TRUE(page->get_input_rows().empty());
    EXPECT_EQ(page->get_go_back_button()->get_display(), Display::None);
}

// Edit Profile of a player: the page's rows show that player's bindings.
void show_rows_of(ConfigPageControls* page, int player) {
    if (page->is_editing_mappings()) {
        page->go_back();
        page->handle_event(Event::update_event());
    }
    page->edit_profile(player);
    page->handle_event(Event::update_event());
}

// A press on the first binding button of the input's row, then a key through the input
// layer's event handling, as in the program: the scan binds it.
void bind_through_a_scan(ConfigPageControls* page, GameInput input, SDL_Scancode key) {
    row_of(page, input)->get_binding_buttons()[0]->handle_event(Event::click_event(0, 0));
    ASSERT_TRUE(vantorinput::is_scanning_input());
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = key;
    vantorinput::handle_event(event);
    page->handle_event(Event::update_event());
}

// Two keyboard players (the second added with the pill); in Edit Profile of the second, the
// binding scan gives Up the first player's W. W leaves the first at once: Edit Profile of the
// first shows its Up empty, W moves the second player alone, and the next start from the
// saved files shows the same rows. The same when the first had changed a key before.
TEST_F(Multiplayer, AKeyBoundForTheSecondKeyboardPlayerLeavesTheFirstsRowsForGood) {
    // A folder named with the process id, so runs at the same time do not share files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("controls_keyboard_players_test_" + std::to_string(::getpid()));
    // The texts of W and G as the rows show them.
    const std::string w =
        vantorinput::get_input_field_text({uint32_t(vantorinput::InputType::Keyboard), SDL_SCANCODE_W});
    const std::string g =
        vantorinput::get_input_field_text({uint32_t(vantorinput::InputType::Keyboard), SDL_SCANCODE_G});
    // Run twice: once with the first player's default keys and once after the first moved A to G.
    for (const bool first_changed : {false, true}) {
        SCOPED_TRACE(first_changed ? "the first had moved A to G" : "nobody had chosen keys");
        // A fresh, empty folder for each pass, so the first start finds no saved files.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // A start on the files of the folder, with the players they hold.
        const auto start = [&folder] {
            vantorinput::reset_input_state();
            vantorinput::set_player_counts(2, 2);
            vantorinput::load_input_profiles(folder / "controls.json");
            testing::internal::CaptureStdout();
            vantorinput::load_player_assignment(folder / "player_assignment.json");
            vantorinput::restore_player_assignment();
            testing::internal::GetCapturedStdout();
        };
        start();
        // Two keyboard players are claimed and the assignment is saved to the folder; the printed
        // output is dropped again.
        vantorinput::start_player_assignment();
        vantorinput::assign_keyboard_player();
        vantorinput::assign_keyboard_player();
        testing::internal::CaptureStdout();
        vantorinput::save_player_assignment();
        testing::internal::GetCapturedStdout();

        auto* page = context.create_element<ConfigPageControls>(context.get_root_element());
        // The first player's change goes in before the second binds, so it must survive the
        // second's binding too.
        if (first_changed) {
            show_rows_of(page, 0);
            bind_through_a_scan(page, GameInput::A, SDL_SCANCODE_G);
        }
        show_rows_of(page, 1);
        bind_through_a_scan(page, GameInput::Y_AXIS_POS, SDL_SCANCODE_W);
        EXPECT_EQ(text_of(page, GameInput::Y_AXIS_POS, 0), w);
        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(restarted ? "after a restart" : "at once");
            if (restarted) {
                // The profiles are written before the restart; the assignment file was written
                // after the claims.
                ASSERT_TRUE(vantorinput::save_input_profiles(folder / "controls.json"));
                // The old page goes and a new one is built after the restart, so the rows come
                // from the reloaded files.
                page->get_parent()->remove_child(page->get_resource_id());
                start();
                ASSERT_EQ(vantorinput::get_player_table(false).count, 2u);
                page = context.create_element<ConfigPageControls>(context.get_root_element());
                show_rows_of(page, 1);
                EXPECT_EQ(text_of(page, GameInput::Y_AXIS_POS, 0), w);
            }
            // The input layer reports W moving port 1 alone, the second player's.
            EXPECT_EQ(input_test::ports_where(SDL_SCANCODE_W, input_test::moves), "1");
            show_rows_of(page, 0);
            // The first player's Up is empty: the scan took W from it for good.
            EXPECT_EQ(text_of(page, GameInput::Y_AXIS_POS, 0), "");
            EXPECT_EQ(text_of(page, GameInput::A, 0),
                      first_changed ? g
                                    : vantorinput::get_input_field_text(
                                          {uint32_t(vantorinput::InputType::Keyboard), SDL_SCANCODE_SPACE}));
        }
        // The page is removed each pass, so the next pass builds a new one.
        page->get_parent()->remove_child(page->get_resource_id());
    }
    std::filesystem::remove_all(folder);
}

// A stick scan takes a direction only past half of SDL's axis range (about 16384): -16000 keeps
// scanning, -20000 ends it.
TEST_F(SinglePlayer, AControllerScanTakesAStickDirectionBeyondHalfway) {
    GameInputRow* row = row_of(page, GameInput::C_UP);
    // Slot 1 of C_UP.
    row->get_binding_buttons()[1]->handle_event(Event::click_event(0, 0));
    ASSERT_TRUE(vantorinput::is_scanning_input());
    SDL_Event motion{};
    motion.type = SDL_CONTROLLERAXISMOTION;
    motion.caxis.axis = SDL_CONTROLLER_AXIS_RIGHTY;
    motion.caxis.value = -16000; // not past halfway: still scanning
    vantorinput::handle_event(motion);
    EXPECT_TRUE(vantorinput::is_scanning_input());
    motion.caxis.value = -20000;
    vantorinput::handle_event(motion);
    EXPECT_FALSE(vantorinput::is_scanning_input());
    page->handle_event(Event::update_event());
    // The bound field is the right stick's vertical axis, negative: -(axis + 1), where the +1
    // keeps axis 0's negative direction distinct from zero.
    const InputField up{uint32_t(vantorinput::InputType::ControllerAxis), -(SDL_CONTROLLER_AXIS_RIGHTY + 1)};
    EXPECT_EQ(vantorinput::get_input_binding(controller, GameInput::C_UP, 1), up);
    EXPECT_EQ(text_of(page, GameInput::C_UP, 1), vantorinput::get_input_field_text(up));
    EXPECT_FALSE(row->get_binding_buttons()[1]->is_recording());
}

// ---- Player cards -----------------------------------------------------------------------

const auto* const g_controls_sdl = ::testing::AddGlobalTestEnvironment(new input_test::SdlEnvironment);

// The element's src attribute, empty when it has none.
std::string src_of(Element* element) {
    return element->get_base()->GetAttribute<Rml::String>("src", "");
}
Rml::Colourb colour_of(Element* element, Rml::PropertyId id) {
    return element->get_properties().at(id).value.Get<Rml::Colourb>();
}
// A theme colour with an alpha, converted to Rml's colour type so it compares with the properties
// read back.
Rml::Colourb theme_colour(ThemeColor color, int alpha = -1) {
    Color c = theme_color_with_alpha(color, alpha);
    return Rml::Colourb(c.r, c.g, c.b, c.a);
}
// The primitive of that kind in the element's transform, if any.
const Rml::TransformPrimitive* transform_part(Element* element, Rml::TransformPrimitive::Type type) {
    static Rml::TransformPtr kept;
    kept = element->get_transform();
    if (!kept) {
        return nullptr;
    }
    for (const Rml::TransformPrimitive& primitive : kept->GetPrimitives()) {
        if (primitive.type == type) {
            return &primitive;
        }
    }
    return nullptr;
}
// The x scale of the element's Scale2D, or 1 when there is none.
float scale_of(Element* element) {
    const Rml::TransformPrimitive* scale = transform_part(element, Rml::TransformPrimitive::SCALE2D);
    return scale ? scale->scale_2d.values[0] : 1.0f;
}
// The angle of the element's Rotate2D, or 0 when there is none.
float rotation_of(Element* element) {
    const Rml::TransformPrimitive* rotation = transform_part(element, Rml::TransformPrimitive::ROTATE2D);
    return rotation ? rotation->rotate_2d.values[0].number : 0.0f;
}
// The values of the card's profile options, in the order the drop-down lists them.
std::vector<std::string> option_values(PlayerCard* card) {
    std::vector<std::string> values;
    for (Option* option : card->get_profile_select()->get_option_elements()) {
        values.push_back(option->get_option().value);
    }
    return values;
}

// A pad known to the input layer with its own profile.
struct KnownPad {
    input_test::VirtualPad pad;
    int profile = -1;
    KnownPad() {
        vantorinput::register_controller(pad.controller);
        const vantorinput::ControllerIdentity identity = vantorinput::get_controller_identity(pad.controller);
        profile = vantorinput::get_or_create_controller_profile(identity);
        vantorinput::assign_controller_profile(identity, profile);
    }
    ~KnownPad() { vantorinput::unregister_controller(pad.instance_id); }
};

// A card with a device shows its icon and offers only the profiles of that device's kind; a card
// without a device has no icon, offers the keyboard's profiles and is disabled.
TEST_F(Multiplayer, FullCardsShowTheDeviceAndOfferTheProfilesOfItsKind) {
    KnownPad known;
    // One custom profile of each kind, to show that each card lists only those of its device's
    // kind.
    const int pad_custom = vantorinput::add_input_profile("custom_pad", "My Pad", InputDevice::Controller, true);
    const int keys_custom = vantorinput::add_input_profile("custom_keys", "My Keys", InputDevice::Keyboard, true);
    vantorinput::PlayerTable& table = vantorinput::get_player_table(false);
    // Player 1 on the known pad with its own profile; player 2 has no device.
    table.slots[0].controller = known.pad.controller;
    table.count = 1;
    vantorinput::set_player_profile(0, known.profile, InputDevice::Controller);

    auto* page = context.create_element<ConfigPageControls>(context.get_root_element());
    ASSERT_EQ(page->get_player_cards().size(), 2u);
    PlayerCard* first = page->get_player_cards()[0];
    PlayerCard* second = page->get_player_cards()[1];
    // The labels' texts are set in the context's updates.
    context.process_updates(); // the labels' texts
    EXPECT_EQ(first->get_children()[0]->get_base()->GetInnerRML(), "Player 1");
    EXPECT_EQ(first->get_icon_state(), PlayerCardIcon::Controller);
    EXPECT_NE(src_of(first->get_icon()).find("icons/Cont.svg"), std::string::npos);
    EXPECT_EQ(first->get_icon()->get_display(), Display::Block);
    // Controller profiles only: the pad's own, the single-player controller profile and the custom
    // pad profile, in that order, with the pad's own selected.
    EXPECT_EQ(option_values(first), (std::vector<std::string>{std::to_string(known.profile),
                                                              std::to_string(vantorinput::get_sp_controller_profile()),
                                                              std::to_string(pad_custom)}));
    EXPECT_EQ(first->get_profile_select()->get_selected_index(), 0);
    EXPECT_TRUE(first->get_profile_select()->is_enabled());
    EXPECT_TRUE(first->get_edit_profile_button()->is_enabled());

    // Unassigned: no icon, the keyboard's profiles, nothing to press. The player's own keyboard
    // profile is made only when the keyboard is assigned to it (what it starts with depends on
    // the keyboard players before it).
    EXPECT_EQ(second->get_icon_state(), PlayerCardIcon::None);
    EXPECT_EQ(second->get_icon()->get_display(), Display::None);
    // No keyboard profile exists yet for player 2.
    EXPECT_EQ(vantorinput::find_player_keyboard_profile(1), -1);
    EXPECT_EQ(option_values(second), (std::vector<std::string>{std::to_string(vantorinput::get_sp_keyboard_profile()),
                                                               std::to_string(keys_custom)}));
    EXPECT_FALSE(second->get_profile_select()->is_enabled());
    EXPECT_FALSE(second->get_edit_profile_button()->is_enabled());

    // A choice in the drop-down becomes the player's profile of its device.
    first->get_profile_select()->handle_event(Event::text_event(std::to_string(pad_custom)));
    EXPECT_EQ(vantorinput::get_player_profile(0, InputDevice::Controller), pad_custom);
    // Values that are not a whole profile id are refused: empty, not a number, a number with a
    // trailing letter, one with a leading space, and one too large for an int.
    for (const char* bad : {"", "x", "2x", " 2", "99999999999"}) {
        first->profile_chosen({"", bad, 2});
        EXPECT_EQ(vantorinput::get_player_profile(0, InputDevice::Controller), pad_custom) << bad;
    }
    // A player without a device keeps its profiles.
    const int before = vantorinput::get_player_profile(1, InputDevice::Keyboard);
    // Player 2 has no device, so the choice leaves its keyboard profile as it was.
    second->profile_chosen({"", std::to_string(keys_custom), 2});
    EXPECT_EQ(vantorinput::get_player_profile(1, InputDevice::Keyboard), before);
}

// Two keyboard players. A profile on the second's card that holds keys the first plays is
// refused on that card: the card, drawn again, says which keys and whose, still shows the
// profile its player plays, and keeps the focus on its drop-down; no key moves both players.
// Once the first plays the single-player keyboard, a key of it that the second binds is
// refused on the binding's row, and that profile keeps the key.
TEST_F(Multiplayer, ARefusedProfileChoiceOrBindingIsToldWhereThePlayerActed) {
    // Two keyboard players are claimed and committed; the saving prints, and that output is
    // dropped.
    vantorinput::start_player_assignment();
    vantorinput::assign_keyboard_player();
    vantorinput::assign_keyboard_player();
    testing::internal::CaptureStdout();
    vantorinput::save_player_assignment();
    testing::internal::GetCapturedStdout();
    const int shared = vantorinput::get_sp_keyboard_profile();
    // The second player's own keyboard profile, made for it in the claim.
    const int second_own = vantorinput::find_player_keyboard_profile(1);
    const InputField w{uint32_t(vantorinput::InputType::Keyboard), SDL_SCANCODE_W};
    const InputField t{uint32_t(vantorinput::InputType::Keyboard), SDL_SCANCODE_T};
    // Focus is read below, and it needs a shown document.
    show_context(context); // focus needs a shown document
    auto* page = context.create_element<ConfigPageControls>(context.get_root_element());

    // The second card chooses the single-player keyboard profile, which holds keys the first
    // player plays.
    page->get_player_cards()[1]->get_profile_select()->handle_event(Event::text_event(std::to_string(shared)));
    page->handle_event(Event::update_event());
    PlayerCard* second = page->get_player_cards()[1];
    // The notice names the player, the first four keys and a count of the rest (18 keys in all),
    // and the profile's name.
    EXPECT_EQ(second->get_notice(), "Not chosen: Player 1 plays W, S, A, D and 14 more of Keyboard (SP)");
    EXPECT_EQ(page->get_player_cards()[0]->get_notice(), "");
    EXPECT_EQ(vantorinput::get_player_profile(1, InputDevice::Keyboard), second_own);
    // The drop-down still selects the profile the player plays.
    EXPECT_EQ(option_values(second)[size_t(second->get_profile_select()->get_selected_index())],
              std::to_string(second_own));
    // W still moves only port 0.
    EXPECT_EQ(input_test::ports_where(SDL_SCANCODE_W, input_test::moves), "0");
    // The card is rebuilt; its Update puts the focus back on the drop-down.
    context.process_updates(); // the rebuilt card's Update
    EXPECT_EQ(context.get_focused_element(), second->get_profile_select());

    // The first may play it (the second has no keys): the choice is made, the notice goes and
    // the focus stays on the drop-down the choice was made in.
    page->get_player_cards()[0]->get_profile_select()->handle_event(Event::text_event(std::to_string(shared)));
    page->handle_event(Event::update_event());
    EXPECT_EQ(vantorinput::get_player_profile(0, InputDevice::Keyboard), shared);
    EXPECT_EQ(page->get_player_cards()[1]->get_notice(), "");
    context.process_updates();
    EXPECT_EQ(context.get_focused_element(), page->get_player_cards()[0]->get_profile_select());

    // The second player's profile is edited and W is scanned onto its Up, while the first player
    // plays the shared profile that holds W.
    show_rows_of(page, 1);
    bind_through_a_scan(page, GameInput::Y_AXIS_POS, SDL_SCANCODE_W);
    // The refusal is told on the row that was bound and nowhere else: the Down row's notice stays
    // empty.
    EXPECT_EQ(row_of(page, GameInput::Y_AXIS_POS)->get_notice(), "Not bound: Player 1 plays W");
    EXPECT_EQ(row_of(page, GameInput::Y_AXIS_NEG)->get_notice(), "");
    EXPECT_EQ(text_of(page, GameInput::Y_AXIS_POS, 0), "");
    // The shared profile keeps W on Up, and W still moves only port 0.
    EXPECT_EQ(vantorinput::get_input_binding(shared, GameInput::Y_AXIS_POS, 0), w);
    EXPECT_EQ(input_test::ports_where(SDL_SCANCODE_W, input_test::moves), "0");

    // A key nobody plays is bound, and the row's notice goes.
    bind_through_a_scan(page, GameInput::Y_AXIS_POS, SDL_SCANCODE_T);
    EXPECT_EQ(row_of(page, GameInput::Y_AXIS_POS)->get_notice(), "");
    EXPECT_EQ(text_of(page, GameInput::Y_AXIS_POS, 0), vantorinput::get_input_field_text(t));
    // T moves only port 1 once it is bound.
    EXPECT_EQ(input_test::ports_where(SDL_SCANCODE_T, input_test::moves), "1");
}

// The profile drop-down is one of the card's stops for the keys: Down (or Tab) from "Assign
// players" reaches it, Return opens it, Down and Up move among its profiles and Return
// chooses one; Escape and the controller's back key close it keeping the profile.
TEST_F(Multiplayer, KeysReachTheProfileDropDownAndChooseAProfile) {
    // One keyboard player on its own profile; the shared single-player keyboard profile is the
    // drop-down's second option.
    vantorinput::PlayerTable& table = vantorinput::get_player_table(false);
    table.slots[0].keyboard = true;
    table.count = 1;
    const int own = vantorinput::get_or_create_player_keyboard_profile(0);
    const int shared = vantorinput::get_sp_keyboard_profile();
    vantorinput::set_player_profile(0, own, InputDevice::Keyboard);
    show_context(context);
    auto* page = context.create_element<ConfigPageControls>(context.get_root_element());
    PlayerCard* card = page->get_player_cards()[0];
    Select* select = card->get_profile_select();
    ASSERT_EQ(option_values(card)[1], std::to_string(shared));
    // The drop-down's base is Rml's select control, whose open state is checked below.
    auto* list = dynamic_cast<Rml::ElementFormControlSelect*>(select->get_base());
    ASSERT_NE(list, nullptr);
    context.close();
    frame();
    auto focused = [&] {
        context.open();
        Element* element = context.get_focused_element();
        context.close();
        return element;
    };
    auto focus_assign_players = [&] {
        context.open();
        page->get_assign_players_button()->focus();
        context.close();
    };
    // Down and Tab, each from "Assign players", both land on the drop-down.
    for (SDL_Scancode scancode : {SDL_SCANCODE_DOWN, SDL_SCANCODE_TAB}) {
        focus_assign_players();
        press_key(scancode, scancode == SDL_SCANCODE_DOWN ? SDLK_DOWN : SDLK_TAB);
        EXPECT_EQ(focused(), select) << scancode;
    }
    // Down goes on to the card's edit button, and Up comes back.
    press_key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    EXPECT_EQ(focused(), card->get_edit_profile_button());
    press_key(SDL_SCANCODE_UP, SDLK_UP);
    EXPECT_EQ(focused(), select);

    struct Step {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        bool open;
        int highlighted; // the option that looks focused
        int profile;
    };
    // Return opens the box with the chosen profile highlighted and Down moves the highlight;
    // Return chooses and closes; Up, then Escape or F15, closes with no change: the profile stays
    // shared.
    const Step steps[] = {
        {SDL_SCANCODE_RETURN, SDLK_RETURN, true, 0, own},      {SDL_SCANCODE_DOWN, SDLK_DOWN, true, 1, own},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, false, -1, shared}, // chosen
        {SDL_SCANCODE_RETURN, SDLK_RETURN, true, 1, shared},   {SDL_SCANCODE_UP, SDLK_UP, true, 0, shared},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false, -1, shared}, // closed, the profile kept
        {SDL_SCANCODE_RETURN, SDLK_RETURN, true, 1, shared},   {SDL_SCANCODE_UP, SDLK_UP, true, 0, shared},
        {SDL_SCANCODE_F15, SDLK_F15, false, -1, shared}, // the controller's back button
    };
    for (size_t i = 0; i < std::size(steps); i++) {
        const Step& step = steps[i];
        press_key(step.scancode, step.keycode);
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(list->IsSelectBoxOpen(), step.open);
        for (size_t o = 0; o < select->get_option_elements().size(); o++) {
            // Only the highlighted option has the "focus" style; -1 means none has it.
            EXPECT_EQ(select->get_option_elements()[o]->is_style_enabled("focus"), int(o) == step.highlighted) << o;
        }
        EXPECT_EQ(vantorinput::get_player_profile(0, InputDevice::Keyboard), step.profile);
        // Through every step the focus stays on the drop-down.
        EXPECT_EQ(focused(), select);
    }
    // Left open, as SetUp left it.
    context.open();
}

// Cards go four to a line; a short last line is filled with spacers, and every line but the last
// has a bottom margin of -64.
TEST_F(Multiplayer, ThePlayersViewLaysTheCardsOutInLinesOfFour) {
    struct Case {
        uint64_t players;
        std::vector<size_t> cards_per_line;
        size_t spacers;
    };
    // 2 and 4 players make one line; 5 make a line of 4 and a line of 1 with 3 spacers to make up
    // four.
    for (const Case& c : {Case{2, {2}, 0}, Case{4, {4}, 0}, Case{5, {4, 1}, 3}}) {
        vantorinput::set_player_counts(1, c.players);
        auto* page = context.create_element<ConfigPageControls>(context.get_root_element());
        const auto& lines = page->get_body()->left->get_children();
        ASSERT_EQ(lines.size(), c.cards_per_line.size()) << c.players;
        size_t spacers = 0;
        for (size_t i = 0; i < lines.size(); i++) {
            size_t cards = 0;
            for (Element* child : lines[i]->get_children()) {
                // Children are counted as cards by type name; every other child counts as a
                // spacer.
                child->get_type_name() == "PlayerCard" ? cards++ : spacers++;
            }
            EXPECT_EQ(cards, c.cards_per_line[i]) << c.players;
            EXPECT_EQ(lines[i]->get_properties().at(P::MarginBottom).value.Get<float>(),
                      i + 1 == lines.size() ? 0.0f : -64.0f);
        }
        EXPECT_EQ(spacers, c.spacers) << c.players;
        EXPECT_EQ(page->get_player_cards().size(), c.players);
        // The first card is the page's primary focus, "Assign players" is shown, and the footer
        // and right panel are hidden.
        EXPECT_TRUE(page->get_player_cards()[0]->is_primary_focus());
        EXPECT_NE(page->get_assign_players_button()->get_display(), Display::None);
        EXPECT_EQ(page->get_footer()->get_display(), Display::None);
        EXPECT_EQ(page->get_body()->right->get_display(), Display::None);
        // The page is removed, so each case starts with a new one.
        context.get_root_element()->remove_child(page->get_resource_id());
    }
}

// A card that a press of the pointer focuses stays where it is; focus brought by keys
// scrolls the card into view.
TEST_F(Multiplayer, OnlyFocusByKeysScrollsACardIntoView) {
    // Twelve cards, more than fit, so the list scrolls.
    vantorinput::set_player_counts(1, 12);
    auto* page = context.create_element<ConfigPageControls>(context.get_root_element());
    ASSERT_EQ(page->get_player_cards().size(), 12u);
    show_context(context);
    context.close();
    frame();
    context.open();
    PlayerCard* first = page->get_player_cards()[0];
    Rml::Element* list = first->get_base()->GetParentNode();
    // Walks up from the cards' line to the first ancestor that scrolls, with one pixel of slack.
    while (list != nullptr && list->GetScrollHeight() <= list->GetClientHeight() + 1) {
        list = list->GetParentNode();
    }
    ASSERT_NE(list, nullptr) << "the cards do not scroll";
    // Scrolled to the end, which clamps to the last position.
    list->SetScrollTop(list->GetScrollHeight());
    const float end = list->GetScrollTop();
    ASSERT_GT(end, 0.0f);
    // A focus with its second flag set leaves the scroll alone; the same focus with the flag clear
    // scrolls the first card back into view.
    first->handle_event(Event::focus_event(true, true));
    EXPECT_EQ(list->GetScrollTop(), end);
    first->handle_event(Event::focus_event(true, false));
    EXPECT_LT(list->GetScrollTop(), end);
}

// Editing a controller player's profile shows the menu inputs and hides the cards; going back
// rebuilds them and the card's Update puts the focus on its edit button.
TEST_F(Multiplayer, EditingAControllerPlayerShowsTheMenuInputsAndGoingBackRefocusesItsCard) {
    KnownPad known;
    vantorinput::PlayerTable& table = vantorinput::get_player_table(false);
    // Player 2 on the pad, player 1 on the keyboard.
    table.slots[1].controller = known.pad.controller;
    table.slots[0].keyboard = true;
    table.count = 2;
    vantorinput::set_player_profile(1, known.profile, InputDevice::Controller);
    show_context(context); // focus needs a shown document
    auto* page = context.create_element<ConfigPageControls>(context.get_root_element());
    // The card's edit button requests the edit, and the page applies it in its Update.
    page->get_player_cards()[1]->get_edit_profile_button()->handle_event(Event::click_event(0, 0));
    page->handle_event(Event::update_event());
    ASSERT_TRUE(page->is_editing_mappings());
    EXPECT_EQ(page->get_profile(), known.profile);
    EXPECT_NE(page->get_row_wrappers()[1]->get_display(), Display::None);
    EXPECT_EQ(page->get_assign_players_button()->get_display(), Display::None);
    EXPECT_TRUE(page->get_player_cards().empty());

    page->get_go_back_button()->handle_event(Event::click_event(0, 0));
    page->handle_event(Event::update_event());
    ASSERT_EQ(page->get_player_cards().size(), 2u);
    PlayerCard* card = page->get_player_cards()[1];
    // The rebuilt card is marked to refocus its edit button; its own Update does it and clears the
    // mark.
    EXPECT_TRUE(card->refocus_edit_profile);
    context.process_updates(); // the card's Update
    EXPECT_FALSE(card->refocus_edit_profile);
    EXPECT_EQ(context.get_focused_element(), card->get_edit_profile_button());
}

TEST_F(Multiplayer, AssignmentCardsFollowThePendingAssignment) {
    struct PopCase {
        int64_t ms;
        float scale;
        int alpha;
    };
    for (PopCase c : {PopCase{0, 1.0f, 200}, PopCase{100, 1.09f, 233}, PopCase{200, 1.03f, 211},
                      PopCase{250, 1.0f, 200}, PopCase{900, 1.0f, 200}}) {
        EXPECT_NEAR(PlayerCard::claimed_pop(c.ms).scale, c.scale, 1e-5f) << c.ms;
        EXPECT_EQ(PlayerCard::claimed_pop(c.ms).alpha, c.alpha) << c.ms;
    }

    // Three players to claim and three cards, with the pending assignment started.
    vantorinput::set_player_counts(3, 3);
    vantorinput::start_player_assignment();
    std::vector<PlayerCard*> cards;
    for (int32_t i = 0; i < 3; i++) {
        // Cards made directly, one per index, each updated by hand below.
        cards.push_back(context.create_element<PlayerCard>(context.get_root_element(), i, true));
    }
    auto update_all = [&] {
        for (PlayerCard* card : cards) {
            card->update();
        }
    };
    // At 1000 ms on the clock: the first waiting card shows the spinner at half a turn per second,
    // so 180 degrees, at scale 1.1 on a tinted frame; the next card only waits.
    g_now = std::chrono::milliseconds(1000);
    update_all();
    EXPECT_EQ(cards[0]->get_icon_state(), PlayerCardIcon::Spinner);
    EXPECT_NE(src_of(cards[0]->get_icon()).find("icons/RecordSpinner.svg"), std::string::npos);
    EXPECT_FLOAT_EQ(rotation_of(cards[0]->get_icon()), 180.0f); // half a turn a second
    EXPECT_FLOAT_EQ(scale_of(cards[0]->get_icon()), 1.1f);
    EXPECT_EQ(colour_of(cards[0]->get_frame(), P::BackgroundColor), theme_colour(ThemeColor::PrimaryL, 51));
    EXPECT_EQ(cards[1]->get_icon_state(), PlayerCardIcon::Waiting);
    EXPECT_EQ(rotation_of(cards[1]->get_icon()), 0.0f);
    EXPECT_EQ(colour_of(cards[1]->get_frame(), P::BackgroundColor), theme_colour(ThemeColor::Transparent));
    EXPECT_EQ(cards[0]->get_multiplayer_pill(), nullptr); // no keyboard player yet

    // A keyboard player claimed at 1 s pops and settles.
    vantorinput::assign_keyboard_player();
    // The claim time is set to 1 s in nanoseconds, so at 1100 ms the pop is 100 ms in: scale
    // claimed_pop(100) and alpha 233.
    vantorinput::get_player_table(true).slots[0].time =
        uint64_t(std::chrono::nanoseconds(std::chrono::seconds(1)).count());
    g_now = std::chrono::milliseconds(1100);
    update_all();
    EXPECT_EQ(cards[0]->get_icon_state(), PlayerCardIcon::Keyboard);
    EXPECT_FLOAT_EQ(scale_of(cards[0]->get_icon()), PlayerCard::claimed_pop(100).scale);
    EXPECT_EQ(colour_of(cards[0]->get_icon(), P::ImageColor), theme_colour(ThemeColor::Text, 233));
    EXPECT_EQ(colour_of(cards[0]->get_frame(), P::BackgroundColor), theme_colour(ThemeColor::PrimaryA20));
    EXPECT_EQ(rotation_of(cards[0]->get_icon()), 0.0f);
    // 250 ms after the claim the icon has settled at scale 1 and alpha 200.
    g_now = std::chrono::milliseconds(1250);
    update_all();
    EXPECT_FLOAT_EQ(scale_of(cards[0]->get_icon()), 1.0f);
    EXPECT_EQ(colour_of(cards[0]->get_icon(), P::ImageColor), theme_colour(ThemeColor::Text, 200));

    // The pill sits on the next card only, and adds a keyboard player.
    EXPECT_EQ(cards[0]->get_multiplayer_pill(), nullptr);
    ASSERT_NE(cards[1]->get_multiplayer_pill(), nullptr);
    EXPECT_EQ(cards[2]->get_multiplayer_pill(), nullptr);
    cards[1]->get_multiplayer_pill()->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(vantorinput::get_player_table(true).count, 2u);
    // After the update, card 2 is a keyboard card without a pill, the pill moves to card 3, and
    // card 3 spins.
    update_all();
    EXPECT_EQ(cards[1]->get_icon_state(), PlayerCardIcon::Keyboard);
    EXPECT_EQ(cards[1]->get_multiplayer_pill(), nullptr);
    EXPECT_NE(cards[2]->get_multiplayer_pill(), nullptr);
    EXPECT_EQ(cards[2]->get_icon_state(), PlayerCardIcon::Spinner);
}

// ---- Assign-players modal ---------------------------------------------------------------

TEST_F(Multiplayer, TheModalLaysOutRowsOfFourAndScrollsFromThirteenPlayers) {
    struct Case {
        uint64_t players;
        size_t rows;
        size_t spacers;
        float max_height;
        float border;
    };
    // The modal exists because SetUp's frontend hooks create the menus.
    AssignPlayersModal* modal = AssignPlayersModal::get();
    ASSERT_NE(modal, nullptr);
    // The modal has its own context; the test's is closed while it is open.
    context.close();
    ContextId modal_context = AssignPlayersModal::get_context();
    modal_context.open();
    // 2 players make one row; 6 make rows of 4 and 2 with 2 spacers; 13 make rows of 4, 4, 4 and 1
    // with 3 spacers, and the container gets a max height of 528 and a border.
    for (const Case& c : {Case{2, 1, 0, 1080, 0}, Case{6, 2, 2, 1080, 0}, Case{13, 4, 3, 528, theme::border_width}}) {
        vantorinput::set_player_counts(1, c.players);
        modal->rebuild_cards();
        Element* body = modal->get_cards_container();
        ASSERT_EQ(body->get_children().size(), c.rows) << c.players;
        for (size_t r = 0; r < c.rows; r++) {
            // Each row wrapper has a debug name with its index.
            EXPECT_EQ(body->get_children()[r]->get_debug_name(), "PlayerCardRowWrapper" + std::to_string(r));
        }
        // Spacers are the last row's children beyond its cards: for 13 players 13 - 4 * 3 = 1
        // card, so 3 spacers in a row of 4.
        EXPECT_EQ(body->get_children().back()->get_children().size() - (c.players - 4 * (c.rows - 1)), c.spacers);
        ASSERT_EQ(modal->get_cards().size(), c.players);
        const auto& props = body->get_properties();
        EXPECT_EQ(props.at(P::MaxHeight).value.Get<float>(), c.max_height) << c.players;
        EXPECT_EQ(props.at(P::BorderTopWidth).value.Get<float>(), c.border) << c.players;
        EXPECT_EQ(props.at(P::BorderBottomWidth).value.Get<float>(), c.border) << c.players;
        for (size_t i = 0; i < c.players; i++) {
            const auto& card = modal->get_cards()[i]->get_properties();
            // A card is in the last row when fewer than four cards follow it; below 13 players
            // those cards get no bottom padding, the rest 20.
            const bool last_row = i + 4 >= c.players;
            const float bottom = c.players >= 13 || !last_row ? 20.0f : 0.0f;
            auto padding = card.find(P::PaddingBottom);
            // A card with no bottom padding set counts as 0.
            EXPECT_EQ(padding == card.end() ? 0.0f : padding->second.value.Get<float>(), bottom)
                << c.players << " " << i;
            // From 13 players, every card also gets a top margin of -20.
            if (c.players >= 13) {
                EXPECT_EQ(card.at(P::MarginTop).value.Get<float>(), -20.0f);
            }
        }
    }
    modal_context.close();
}

// The input layer hands events to the UI and closes the modal; frames run the UI.
struct Assigning : Multiplayer {
    KnownPad known;
    AssignPlayersModal* modal = nullptr;
    ConfigPageControls* page = nullptr;

    void SetUp() override {
        Multiplayer::SetUp();
        // The pad is registered so its button presses are handled as its claims.
        vantorinput::register_controller(known.pad.controller);
        vantorinput::EventHooks hooks;
        hooks.queue_event = &queue_event;
        hooks.close_assign_players_modal = &AssignPlayersModal::close;
        hooks.request_controls_page_update = &ConfigPageControls::request_live_page_update;
        vantorinput::set_event_hooks(hooks);
        modal = AssignPlayersModal::get();
        ASSERT_NE(modal, nullptr);
        // The page is created and the test's context is closed, so frames can run.
        page = context.create_element<ConfigPageControls>(context.get_root_element());
        context.close();
    }
    void TearDown() override {
        // The event hooks are cleared before the base teardown stops the UI.
        vantorinput::set_event_hooks({});
        Multiplayer::TearDown();
    }

    // A key goes down and up through the input layer, whose hooks queue it for the UI; the
    // scan-finished state is then cleared.
    void key(SDL_Scancode scancode, SDL_Keycode keycode) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = keycode;
        vantorinput::handle_event(event);
        event.type = SDL_KEYUP;
        vantorinput::handle_event(event);
        vantorinput::clear_scan_finished();
    }
    // A press of the pad's A button, as it would come from SDL.
    void pad_button() {
        SDL_Event event{};
        event.type = SDL_CONTROLLERBUTTONDOWN;
        event.cbutton.which = known.pad.instance_id;
        event.cbutton.button = SDL_CONTROLLER_BUTTON_A;
        vantorinput::handle_event(event);
    }
    // Runs `action` with the modal's context open.
    template <typename F> auto in_modal(F&& action) {
        ContextId modal_context = AssignPlayersModal::get_context();
        modal_context.open();
        auto result = action();
        modal_context.close();
        return result;
    }
    Element* focused() {
        return in_modal([] { return AssignPlayersModal::get_context().get_focused_element(); });
    }
    void press(Element* element) {
        in_modal([element] {
            element->handle_event(Event::click_event(0, 0));
            return 0;
        });
    }
    // "Assign players" is pressed on the page in the test's context, which is open only for the
    // click.
    void press_assign_players() {
        context.open();
        page->get_assign_players_button()->handle_event(Event::click_event(0, 0));
        context.close();
    }
    std::string text_of_button(Button* button) { return button->get_label()->get_base()->GetInnerRML(); }
};

TEST_F(Assigning, TheFooterFollowsWaitingReadyAndReviewing) {
    // The press starts the pending assignment and opens and shows the modal.
    press_assign_players();
    EXPECT_TRUE(vantorinput::is_assigning_players());
    EXPECT_TRUE(modal->get_is_open());
    EXPECT_TRUE(is_context_shown(AssignPlayersModal::get_context()));
    frame();
    // Waiting: only the catcher has the focus; menu actions change nothing.
    EXPECT_EQ(modal->get_keep_players_button()->get_display(), Display::None);
    EXPECT_FALSE(modal->get_retry_button()->is_enabled());
    EXPECT_EQ(text_of_button(modal->get_retry_button()), "Retry");
    EXPECT_EQ(modal->get_confirm_button()->get_display(), Display::Flex);
    EXPECT_FALSE(modal->get_confirm_button()->is_enabled());
    EXPECT_EQ(focused(), modal->get_focus_catcher());
    // A Back menu action while waiting neither moves the focus nor ends the assignment.
    in_modal([this] {
        modal->handle_event(Event::menu_action_event(MenuAction::Back));
        return 0;
    });
    EXPECT_EQ(focused(), modal->get_focus_catcher());
    EXPECT_TRUE(vantorinput::is_assigning_players());

    // The first key claims player 1 for the keyboard; with two players to claim, Confirm stays
    // disabled.
    key(SDL_SCANCODE_A, SDLK_a); // the keyboard claims player 1
    frame();
    EXPECT_FALSE(modal->get_confirm_button()->is_enabled());
    EXPECT_EQ(modal->get_cards()[0]->get_icon_state(), PlayerCardIcon::Keyboard);
    pad_button(); // the pad claims player 2: ready in this frame
    frame();
    EXPECT_TRUE(modal->get_retry_button()->is_enabled());
    EXPECT_TRUE(modal->get_confirm_button()->is_enabled());
    EXPECT_EQ(modal->get_cards()[1]->get_icon_state(), PlayerCardIcon::Controller);

    // Confirm commits and closes the modal at once (no event need follow); the page rebuilds.
    press(modal->get_confirm_button());
    EXPECT_TRUE(vantorinput::has_required_players());
    EXPECT_FALSE(modal->get_is_open());
    EXPECT_FALSE(is_context_shown(AssignPlayersModal::get_context()));
    // The page rebuilds its cards in its context's updates after the assignment's request.
    context.open();
    context.process_updates();
    context.close();
    ASSERT_EQ(page->get_player_cards().size(), 2u);
    EXPECT_EQ(page->get_player_cards()[0]->get_icon_state(), PlayerCardIcon::Keyboard);
    EXPECT_EQ(page->get_player_cards()[1]->get_icon_state(), PlayerCardIcon::Controller);

    // Reviewing: "Keep players" focused; Back first returns to it, a second Back keeps them.
    press_assign_players();
    EXPECT_FALSE(vantorinput::is_assigning_players());
    frame();
    EXPECT_EQ(modal->get_keep_players_button()->get_display(), Display::Flex);
    EXPECT_TRUE(modal->get_keep_players_button()->is_enabled());
    EXPECT_EQ(text_of_button(modal->get_retry_button()), "Reassign");
    EXPECT_TRUE(modal->get_retry_button()->is_enabled());
    EXPECT_EQ(modal->get_confirm_button()->get_display(), Display::None);
    EXPECT_EQ(focused(), modal->get_keep_players_button());
    // The focus is moved to "Reassign", so the first back key's move back to "Keep players" can be
    // seen.
    in_modal([this] {
        modal->get_retry_button()->focus();
        return 0;
    });
    // F15 is the controller's back key; the first press returns the focus to "Keep players" and
    // the second closes the box.
    key(SDL_SCANCODE_F15, SDLK_F15);
    frame();
    EXPECT_EQ(focused(), modal->get_keep_players_button());
    EXPECT_TRUE(modal->get_is_open());
    key(SDL_SCANCODE_F15, SDLK_F15);
    frame();
    EXPECT_FALSE(modal->get_is_open());
    EXPECT_FALSE(is_context_shown(AssignPlayersModal::get_context()));
    // The committed players are kept as they were.
    EXPECT_EQ(vantorinput::get_player_device_type(0, false), InputDevice::Keyboard);
    EXPECT_EQ(vantorinput::get_player_device_type(1, false), InputDevice::Controller);

    // "Reassign" starts over: waiting again.
    press_assign_players();
    frame();
    // "Reassign" starts a new assignment with an empty pending table.
    press(modal->get_retry_button());
    EXPECT_TRUE(vantorinput::is_assigning_players());
    EXPECT_EQ(vantorinput::get_player_table(true).count, 0u);
    frame();
    EXPECT_EQ(modal->get_keep_players_button()->get_display(), Display::None);
    EXPECT_EQ(text_of_button(modal->get_retry_button()), "Retry");
    EXPECT_FALSE(modal->get_retry_button()->is_enabled());
    EXPECT_EQ(modal->get_confirm_button()->get_display(), Display::Flex);
    EXPECT_FALSE(modal->get_confirm_button()->is_enabled());
    EXPECT_EQ(focused(), modal->get_focus_catcher());
}

// Escape while players are awaited, or after enough were claimed, ends the assignment in the
// input layer and leaves the box reviewing (nobody committed, so "Reassign" is the way on);
// Escape in the review closes the box keeping the committed players.
TEST_F(Assigning, EscapeEndsTheAssignmentThenClosesTheReview) {
    enum class Start { Waiting, Ready, Reviewing };
    // Three starting states: players still awaited, enough claimed but not confirmed, and
    // reviewing committed players.
    for (const Start start : {Start::Waiting, Start::Ready, Start::Reviewing}) {
        SCOPED_TRACE(int(start));
        vantorinput::PlayerTable& committed = vantorinput::get_player_table(false);
        // The committed table is emptied each pass; the review pass gives it two keyboard players.
        committed = vantorinput::PlayerTable{};
        if (start == Start::Reviewing) {
            committed.slots[0].keyboard = true;
            committed.slots[1].keyboard = true;
            committed.count = 2;
        }
        // One player to claim in the ready pass, so the single key claim makes it ready.
        vantorinput::set_player_counts(start == Start::Ready ? 1 : 2, 2);
        press_assign_players();
        frame();
        if (start == Start::Ready) {
            key(SDL_SCANCODE_A, SDLK_a);
            frame();
            ASSERT_TRUE(modal->get_confirm_button()->is_enabled());
        }
        if (start != Start::Reviewing) {
            ASSERT_FALSE(modal->get_keep_players_button()->is_enabled());
            // Escape ends the assignment in the input layer before any frame runs.
            key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE); // ends the assignment in the input layer
            EXPECT_FALSE(vantorinput::is_assigning_players());
            frame();
            ASSERT_TRUE(modal->get_is_open());
            EXPECT_EQ(modal->get_keep_players_button()->get_display(), Display::Flex);
            EXPECT_FALSE(modal->get_keep_players_button()->is_enabled());
            EXPECT_TRUE(modal->get_retry_button()->is_enabled());
            EXPECT_EQ(text_of_button(modal->get_retry_button()), "Reassign");
            EXPECT_EQ(modal->get_confirm_button()->get_display(), Display::None);
            // In the review after Escape, "Keep players" is shown but disabled, so the focus goes
            // to "Reassign".
            EXPECT_EQ(focused(), modal->get_retry_button());
        } else {
            EXPECT_FALSE(vantorinput::is_assigning_players());
            EXPECT_EQ(focused(), modal->get_keep_players_button());
        }
        key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        frame();
        EXPECT_FALSE(modal->get_is_open());
        EXPECT_FALSE(is_context_shown(AssignPlayersModal::get_context()));
        // Escape commits nothing: only the review pass still has its two players.
        EXPECT_EQ(committed.count, start == Start::Reviewing ? 2u : 0u);
        EXPECT_FALSE(vantorinput::is_assigning_players());
    }
}

// Keys that come in the same frame as the claim act on the box as the claim left it. One
// player to claim and two cards: the claim puts a pill on card 2 ("add a keyboard player")
// and the focus on it; Down reaches "Confirm", and a second Down stays there. Enter presses
// the pill; the next key's own element goes with it and the focus moves on to "Confirm".
TEST_F(Assigning, KeysInTheFrameOfTheClaimActOnTheReadyBox) {
    struct Case {
        std::vector<std::pair<SDL_Scancode, SDL_Keycode>> keys;
        size_t committed;
    };
    const std::pair down{SDL_SCANCODE_DOWN, SDLK_DOWN};
    const std::pair enter{SDL_SCANCODE_RETURN, SDLK_RETURN};
    // Down, Down, Enter: the focus goes from the pill to Confirm and stays there, and Enter
    // confirms one player; Enter, Enter: the pill adds a second keyboard player, then Enter on
    // Confirm commits two.
    for (const Case& c : {Case{{down, down, enter}, 1}, Case{{enter, enter}, 2}}) {
        SCOPED_TRACE(c.committed);
        vantorinput::get_player_table(false) = vantorinput::PlayerTable{};
        vantorinput::set_player_counts(1, 2);
        press_assign_players();
        frame();
        // The claim and all the case's keys reach the input layer before the single frame below.
        key(SDL_SCANCODE_A, SDLK_a);
        for (const auto& [scancode, keycode] : c.keys) {
            key(scancode, keycode);
        }
        frame();
        EXPECT_FALSE(modal->get_is_open());
        const vantorinput::PlayerTable& committed = vantorinput::get_player_table(false);
        ASSERT_EQ(committed.count, c.committed);
        for (size_t i = 0; i < c.committed; i++) {
            EXPECT_TRUE(committed.slots[i].keyboard) << i;
        }
    }
}

// A keyboard player added by the pill on the next card: the pill leaves that card, and the
// focus goes to the pill of the card after it, or to "Confirm" when there is none.
TEST_F(Assigning, TheFocusStaysInSightWhenThePillAddsAKeyboardPlayer) {
    // With two cards there is no card after the pill's, so the focus goes to Confirm; with three,
    // to card 3's pill.
    for (const uint64_t cards : {2u, 3u}) {
        SCOPED_TRACE(cards);
        vantorinput::set_player_counts(1, cards);
        press_assign_players();
        frame();
        key(SDL_SCANCODE_A, SDLK_a);
        frame();
        ASSERT_NE(modal->get_cards()[1]->get_multiplayer_pill(), nullptr);
        // The keyboard claim leaves the focus on card 2's pill.
        ASSERT_EQ(focused(), modal->get_cards()[1]->get_multiplayer_pill());
        key(SDL_SCANCODE_RETURN, SDLK_RETURN);
        frame();
        EXPECT_EQ(vantorinput::get_player_table(true).count, 2u);
        EXPECT_EQ(modal->get_cards()[1]->get_multiplayer_pill(), nullptr);
        Element* expected = cards == 3 ? static_cast<Element*>(modal->get_cards()[2]->get_multiplayer_pill())
                                       : modal->get_confirm_button();
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(focused(), expected);
        // Ends the assignment as "Keep players" does, which closes the box before the next pass.
        vantorinput::finish_player_assignment(); // "Keep players"
        ASSERT_FALSE(modal->get_is_open());
    }
}

// The claim that makes the box ready shows the focus on a control of it: the pill of the
// next card when the keyboard claimed, else "Confirm"; Return then presses it. After a pad's
// claim the keyboard's first key is a claim of its own, which presses nothing. The box opened
// by Return on "Assign players" (the focus waits on the invisible catcher), or by a click
// with the mouse taking the focus away from the box in the frame of the claim.
TEST_F(Assigning, AClaimShowsTheFocusOnAControlThatReturnPresses) {
    // The page must be shown to take keys.
    show_context(context); // the page takes keys
    for (const bool mouse : {false, true}) {
        for (const bool pad : {false, true}) {
            SCOPED_TRACE(std::string(mouse ? "mouse, " : "keys, ") + (pad ? "pad" : "keyboard"));
            vantorinput::get_player_table(false) = vantorinput::PlayerTable{};
            vantorinput::set_player_counts(1, 2);
            if (mouse) {
                press_assign_players();
            } else {
                // Keys pass: Return on the focused "Assign players" opens the box with the focus
                // on the invisible catcher.
                context.open();
                page->get_assign_players_button()->focus();
                context.close();
                key(SDL_SCANCODE_RETURN, SDLK_RETURN);
            }
            frame();
            ASSERT_TRUE(modal->get_is_open());
            ASSERT_EQ(focused(), modal->get_focus_catcher());
            // The claim: the pad's A, or the keyboard's A.
            pad ? pad_button() : key(SDL_SCANCODE_A, SDLK_a);
            if (mouse) {
                // Mouse pass: a left click in the frame of the claim, which takes the focus away
                // from the box.
                SDL_Event click{};
                click.type = SDL_MOUSEBUTTONDOWN;
                click.button.button = SDL_BUTTON_LEFT;
                click.button.x = 20;
                click.button.y = 20;
                queue_event(click);
            }
            frame();
            Element* expected = pad ? static_cast<Element*>(modal->get_confirm_button())
                                    : modal->get_cards()[1]->get_multiplayer_pill();
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(focused(), expected);
            // After a pad's claim, the keyboard's first Return is its own claim: player 2 joins,
            // the box stays open and the focus stays on Confirm.
            if (pad) {
                key(SDL_SCANCODE_RETURN, SDLK_RETURN); // the keyboard joins as player 2
                frame();
                ASSERT_TRUE(modal->get_is_open());
                EXPECT_EQ(vantorinput::get_player_table(true).count, 2u);
                EXPECT_EQ(focused(), expected);
            }
            // Return presses the focused control: Confirm closes the box with the pad as player 1;
            // the pill adds a keyboard player.
            key(SDL_SCANCODE_RETURN, SDLK_RETURN);
            frame();
            if (pad) {
                EXPECT_FALSE(modal->get_is_open());
                EXPECT_EQ(vantorinput::get_player_device_type(0, false), InputDevice::Controller);
            } else {
                EXPECT_EQ(vantorinput::get_player_table(true).count, 2u); // the pill added a keyboard player
                vantorinput::finish_player_assignment();
            }
            ASSERT_FALSE(modal->get_is_open());
        }
    }
}

// ---- Tab ----------------------------------------------------------------------------

TEST_F(Controls, LeavingTheControlsTabOrClosingTheModalWritesTheProfiles) {
    context.close();
    // A fixed folder under the temp directory, emptied first, holds the config files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "controls_tab_test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    vantor::set_config_path(folder);
    // The registry is rebuilt with a controls tab and one general tab, then the built-in profiles
    // and the modal are made.
    config::reset_registry();
    vantorinput::set_single_player_mode(true);
    config::create_controls_tab("Controls");
    config::create_config_tab("General", "general", false).add_bool_option("rumble", "Rumble", "", true);
    config::finalize();
    vantorinput::create_builtin_profiles();
    config::init_modal();
    TabbedModal* modal = config::get_modal();
    const std::filesystem::path file = folder / "controls.json";

    // The controls tab's page is built in the modal's update.
    modal->context.open();
    modal->open();
    modal->context.process_updates(); // the tab's content is built in the modal's update
    ASSERT_NE(ConfigPageControls::get_instance(), nullptr);
    // The file is deleted before each step, so its presence afterwards shows that step wrote it.
    std::filesystem::remove(file);
    // Leaving the controls tab writes the profiles and removes the page.
    modal->open_tab("general");
    modal->context.process_updates();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ConfigPageControls::get_instance(), nullptr);
    std::filesystem::remove(file);
    // Coming back rebuilds the page; closing the modal writes the profiles again.
    modal->open_tab("controls");
    modal->context.process_updates();
    EXPECT_NE(ConfigPageControls::get_instance(), nullptr);
    std::filesystem::remove(file);
    modal->close();
    EXPECT_TRUE(std::filesystem::exists(file));

    // Opened again and closed with nothing changed: the file is not written again (a rewrite
    // would have moved it to its ".bak").
    const std::filesystem::path backup = folder / "controls.json.bak";
    modal->open();
    modal->close();
    EXPECT_FALSE(std::filesystem::exists(backup));

    // A binding cleared with the tab shown, then a quit: saved, once (the ".bak" holds the file
    // before the change).
    const std::string before = test_support::read_text(file);
    modal->open();
    // The binding is cleared while the tab is shown, with the modal's context closed.
    modal->context.close();
    vantorinput::clear_input_bindings(vantorinput::get_sp_keyboard_profile(), GameInput(0));
    // Saving the open modals writes the changed profiles; the ".bak" holds the file as it was
    // before, showing a single rewrite.
    save_open_modals();
    EXPECT_TRUE(test_support::read_text(file) != before) << "the cleared binding was not saved";
    EXPECT_EQ(test_support::read_text(backup), before);
    modal->context.open();
    modal->close();
    modal->context.close();

    // The registry is reset and the folder removed, so later tests start without them.
    config::reset_registry();
    std::filesystem::remove_all(folder);
}

// The texts of the prompt bar's group for "Back", its label first.
std::vector<std::string> back_prompt(Modal* modal) {
    for (Element* group : modal->get_prompt_bar()->get_children()) {
        std::vector<std::string> texts;
        for (Element* part : group->get_children()) {
            texts.push_back(part->get_base()->GetInnerRML());
        }
        if (!texts.empty() && texts.front() == "Back:") {
            return texts;
        }
    }
    return {};
}

TEST_F(Controls, ANewMenuBindingShowsInTheModalsPromptBar) {
    context.close();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "controls_prompt_test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    vantor::set_config_path(folder);
    config::reset_registry();
    // Multiplayer with one player to claim and two cards; player 1 is committed on the known pad.
    vantorinput::set_single_player_mode(false);
    vantorinput::set_player_counts(1, 2);
    config::create_controls_tab("Controls");
    config::finalize();
    vantorinput::create_builtin_profiles();
    KnownPad known;
    vantorinput::PlayerTable& table = vantorinput::get_player_table(false);
    table.slots[0].controller = known.pad.controller;
    table.count = 1;
    vantorinput::set_player_profile(0, known.profile, InputDevice::Controller);
    // BACK_MENU is cleared on the pad's profile, so the prompt bar starts with no Back group.
    vantorinput::clear_input_bindings(known.profile, GameInput::BACK_MENU);
    config::init_modal();
    TabbedModal* modal = config::get_modal();
    modal->context.open();
    modal->open();
    modal->context.process_updates();
    ConfigPageControls* page = ConfigPageControls::get_instance();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(back_prompt(modal).empty()); // no binding: no prompt

    // Edit Profile of player 1 shows the pad profile's rows in the modal.
    page->edit_profile(0);
    modal->context.process_updates();
    // The scan on BACK_MENU's first slot takes the pad's X button.
    row_of(page, GameInput::BACK_MENU)->get_binding_buttons()[0]->handle_event(Event::click_event(0, 0));
    SDL_Event press{};
    press.type = SDL_CONTROLLERBUTTONDOWN;
    press.cbutton.which = known.pad.instance_id;
    press.cbutton.button = SDL_CONTROLLER_BUTTON_X;
    vantorinput::handle_event(press);
    ASSERT_FALSE(vantorinput::is_scanning_input());
    modal->context.process_updates(); // the page sees the scan's end and redraws the prompts
    modal->context.process_updates(); // their texts
    const InputField x{uint32_t(vantorinput::InputType::ControllerButton), SDL_CONTROLLER_BUTTON_X};
    // The Back group shows its label and the X button's text.
    EXPECT_EQ(back_prompt(modal), (std::vector<std::string>{"Back:", vantorinput::get_input_field_text(x)}));
    modal->close();
    modal->context.close();
    config::reset_registry();
    std::filesystem::remove_all(folder);
}

} // namespace controls_test
