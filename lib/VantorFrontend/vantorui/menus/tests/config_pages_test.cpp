// The configuration modal in a running UI (null render device): the registry's order of
// use and its errors, leaving a tab with unapplied changes, the option rows and the
// options page.
#include "test_support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <halvane/renderer_context.h>
#include <vantor/config_path.h>

#include "vantorui/renderer/ui_hooks.h"

#include "vantorui/config_options_menu.h"
#include "vantorui/config_registry.h"
#include "vantorui/config_tabs.h"
#include "vantorui/input/input.h"
#include "vantorui/program_config.h"
#include "vantorui/prompt.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"
#include "vantorui/start/testing/null_ui.h"

namespace config_pages_test {

using namespace vantorui;
using vantor::config::Config;
using vantor::config::ConfigValue;
using P = Rml::PropertyId;

// Every message box text; TearDown fails the test if any arrived.
std::vector<std::string> g_messages;
struct PagesFatal {};
// Replaces the exit hook, so a fatal path throws PagesFatal instead of ending the test run.
void throw_pages_fatal(const char*, int, const char*, int) {
    throw PagesFatal{};
}
void record_pages_message(const char* text) {
    g_messages.push_back(text);
}

struct ConfigPages : ::testing::Test, start_testing::NullUi {
    std::filesystem::path folder;

    void SetUp() override {
        UiRuntimeHooks hooks;
        hooks.message_box = &record_pages_message;
        hooks.exit_with_status = &throw_pages_fatal;
        set_ui_runtime_hooks(hooks);
        g_messages.clear();
        // Each test gets its own folder from its name, emptied first, so files from earlier runs
        // can't change what it reads.
        folder = std::filesystem::temp_directory_path() /
                 ("config_pages_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        vantor::set_config_path(folder);
        programconfig::set_program_name("Tamsel");
        UiFrontendHooks frontend;
        frontend.is_game_started = [] { return true; }; // no launcher
        set_ui_frontend_hooks(frontend);
        start_null_ui();
        ASSERT_TRUE(is_ui_started());
        vantorinput::reset_input_state();
        config::reset_registry();
    }

    void TearDown() override {
        // A context left open by a failed assertion is closed before deinit_ui.
        try_close_current_context();
        deinit_ui();
        config::reset_registry();
        vantorinput::reset_input_state();
        set_ui_frontend_hooks({});
        set_ui_runtime_hooks({});
        std::filesystem::remove_all(folder);
        // gtest evaluates the streamed message only on failure, so front() is read only when the
        // vector is not empty.
        EXPECT_TRUE(g_messages.empty()) << g_messages.front();
    }

    // A context of its own, open, for pages built outside the modal.
    ContextId open_page_context() {
        ContextId context = create_context();
        context.open();
        return context;
    }
};

// Returns the message of a runtime_error that f throws, or "(no error)" when f returns; other
// exception types pass through.
template <typename F> std::string error_of(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

// "general" applies at once; "graphics" waits for confirmation.
void register_two_tabs() {
    Config& general = config::create_config_tab("General", "general", false);
    general.add_bool_option("rumble", "Rumble", "Shakes the controller.", true);
    Config& graphics = config::create_config_tab("Graphics", "graphics", true);
    graphics.add_enum_option("res", "Resolution", "How many pixels.",
                             {{0, "Original", "Original"}, {1, "Original2x", "Original 2x"}, {2, "Auto", "Auto"}}, 0);
}

TEST_F(ConfigPages, TheRegistryIsUsedInItsOrder) {
    Config& first = config::create_config_tab("General", "general", false);
    // Twenty more registrations after the first keep the registry growing while the first
    // reference is held.
    for (int i = 0; i < 20; i++) {
        config::create_config_tab("Other", "other" + std::to_string(i), false);
    }
    // The first reference still names a live configuration after later registrations.
    first.add_bool_option("rumble", "Rumble", "", true);
    // A second tab with an existing id leaves the first configuration found under it, yet still
    // counts as a tab, giving 22 with General and the twenty others.
    config::create_config_tab("Second general", "general", false);
    EXPECT_EQ(config::get_config("general").name(), "General");
    EXPECT_EQ(error_of([] { config::get_config("none"); }), "Could not find config with ID 'none'.");

    // Before finalize, each of these calls throws with its message instead of acting.
    EXPECT_EQ(error_of([] { config::init_modal(); }),
              "Configurations have not been loaded. Call vantorui::config::finalize() first.");
    EXPECT_EQ(error_of([] { config::open_tab("general"); }),
              "No tab with ID 'general' has been added to the config modal.");
    EXPECT_EQ(error_of([] { config::set_tab_enabled("nobody", false); }),
              "No tab with ID 'nobody' has been added to the config modal.");
    EXPECT_EQ(error_of([] { config::open_modal(); }), "Config modal has not been initialized.");
    // A tab can be disabled before the modal exists; "other3" is registered fifth, so it shows as
    // the disabled tab at index 4.
    config::set_tab_enabled("other3", false);

    config::finalize();
    // finalize and init_modal each throw when called a second time.
    EXPECT_EQ(error_of([] { config::finalize(); }), "Configurations have already been loaded.");
    config::init_modal();
    EXPECT_EQ(error_of([] { config::init_modal(); }), "Config modal has already been initialized.");
    TabbedModal* modal = config::get_modal();
    EXPECT_EQ(modal->get_tab_set()->get_tabs().size(), 22u);
    EXPECT_FALSE(modal->get_tab_set()->get_tabs()[4]->is_tab_enabled());
    modal->context.open();
    config::set_tab_enabled("nobody", false); // after the modal exists: nothing
    modal->context.close();
    EXPECT_EQ(config::get_config_context_id(), modal->context);
}

TEST_F(ConfigPages, LeavingATabWithUnappliedChangesAsksToApplyOrDiscard) {
    register_two_tabs();
    config::finalize();
    config::init_modal();
    TabbedModal* modal = config::get_modal();
    // The modal's context is opened around calls that build or change its elements and closed
    // again before each frame.
    modal->context.open();
    modal->open();
    config::open_tab("graphics");
    modal->context.close();
    frame();
    EXPECT_TRUE(std::filesystem::exists(folder / "general.json")); // left General: saved

    Config& graphics = config::get_config("graphics");
    // A change in Graphics waits for confirmation, so going back to General brings up the prompt
    // and leaves the modal and its tab set on Graphics, index 1.
    graphics.set_option_value("res", ConfigValue(uint32_t(2)));
    modal->context.open();
    config::open_tab("general");
    modal->context.close();
    frame();
    PromptContext& prompt = get_prompt_context();
    ASSERT_TRUE(is_context_shown(prompt.prompt_context));
    EXPECT_EQ(prompt.header_label->get_base()->GetInnerRML(), "Graphics options have unapplied changes.");
    EXPECT_EQ(prompt.content_label->get_base()->GetInnerRML(), "Would you like to apply or discard the changes?");
    EXPECT_EQ(prompt.cancel_button->get_label()->get_base()->GetInnerRML(), "Discard");
    // Discard, the cancel button, gets the autofocus.
    EXPECT_EQ(prompt.prompt_context.get_autofocus_element(), prompt.cancel_button);
    EXPECT_EQ(modal->get_active_tab(), 1);
    EXPECT_EQ(modal->get_tab_set()->get_active_tab(), 1);

    // Apply: applied and saved, still on Graphics.
    prompt.prompt_context.open();
    // Confirming applies the pending 2 and writes graphics.json, and the modal stays on Graphics.
    prompt_confirm_pressed();
    prompt.prompt_context.close();
    frame();
    EXPECT_EQ(std::get<uint32_t>(graphics.get_option_value("res")), 2u);
    EXPECT_TRUE(std::filesystem::exists(folder / "graphics.json"));
    EXPECT_EQ(modal->get_active_tab(), 1);
    EXPECT_FALSE(is_context_shown(prompt.prompt_context));

    // Closing with a change: Discard, then the modal closes.
    graphics.set_option_value("res", ConfigValue(uint32_t(0)));
    modal->context.open();
    // close() returns false while the unapplied change needs an answer; the modal closes only
    // after Discard.
    EXPECT_FALSE(modal->close());
    modal->context.close();
    prompt.prompt_context.open();
    prompt_cancel_pressed();
    prompt.prompt_context.close();
    frame();
    EXPECT_FALSE(graphics.has_unapplied_changes());
    // Discard returns the value to the applied 2, not the pending 0.
    EXPECT_EQ(std::get<uint32_t>(graphics.get_option_value("res")), 2u);
    EXPECT_FALSE(is_context_shown(modal->context));
}

// After general.json is removed, each further open and close writes it again, in both rounds.
TEST_F(ConfigPages, LeavingAnImmediateTabWritesItsFileEveryTime) {
    register_two_tabs();
    config::finalize();
    config::init_modal();
    TabbedModal* modal = config::get_modal();
    for (int round = 0; round < 2; round++) {
        modal->context.open();
        modal->open();
        modal->close();
        modal->context.close();
        ASSERT_TRUE(std::filesystem::exists(folder / "general.json"));
        std::filesystem::remove(folder / "general.json");
    }
}

// A file that already holds the tab's values is left as it is (a rewrite would have moved it
// to its ".bak"); opening the modal again leaves nothing. A quit with the modal open saves
// its shown tab once, as leaving it would, and never the unapplied changes of a tab that
// waits for confirmation.
TEST_F(ConfigPages, OnlyAChangeIsWrittenAndAQuitSavesTheShownTab) {
    register_two_tabs();
    config::finalize();
    config::init_modal();
    TabbedModal* modal = config::get_modal();
    const std::filesystem::path general = folder / "general.json";
    const std::filesystem::path backup = folder / "general.json.bak";
    ASSERT_TRUE(std::filesystem::exists(general)); // the defaults, written at load
    const std::string defaults = test_support::read_text(general);
    // Opens the modal on its context and closes it at once, without any change.
    const auto open_and_close = [&] {
        modal->context.open();
        modal->open();
        modal->close();
        modal->context.close();
    };
    open_and_close();
    open_and_close();
    EXPECT_FALSE(std::filesystem::exists(backup)) << "an unchanged general.json was written again";
    EXPECT_EQ(test_support::read_text(general), defaults);

    // Closed: a quit has nothing to save.
    Config& config = config::get_config("general");
    config.set_option_value("rumble", ConfigValue(false));
    save_open_modals();
    EXPECT_EQ(test_support::read_text(general), defaults);

    // Open on General with the change: the quit writes it, once (the backup holds the
    // defaults, which a second write would have replaced).
    modal->context.open();
    modal->open();
    modal->context.close();
    save_open_modals();
    EXPECT_EQ(nlohmann::json::parse(test_support::read_text(general))["rumble"], false);
    EXPECT_EQ(test_support::read_text(backup), defaults);

    // On Graphics with an unapplied change: nothing written.
    config::open_tab("graphics");
    config::get_config("graphics").set_option_value("res", ConfigValue(uint32_t(1)));
    // The graphics file is read before the quit so the test can show it was left as it was.
    const std::string graphics = test_support::read_text(folder / "graphics.json");
    save_open_modals();
    EXPECT_EQ(test_support::read_text(folder / "graphics.json"), graphics);
    EXPECT_FALSE(std::filesystem::exists(folder / "graphics.json.bak"));
    EXPECT_EQ(test_support::read_text(backup), defaults);
    // The pending change is dropped before the test ends.
    config::get_config("graphics").discard_changes();
}

// ---- Rows -------------------------------------------------------------------------

struct RowLog {
    // Records each reported change as "id=n", with n the index of the ConfigValue alternative, so
    // tests see which type arrived.
    std::vector<std::string> changes;
    ConfigChangeCallback change() {
        return [this](const std::string& id, ConfigValue value) {
            changes.push_back(id + "=" + std::to_string(value.index()));
        };
    }
    ConfigHoverCallback hover() {
        // Hovers are ignored.
        return [](const std::string&) {};
    }
};

TEST_F(ConfigPages, RowsShowTheConfigurationWithoutReportingIt) {
    Config config("Test", "test", false);
    config.add_enum_option("mode", "", "", {{5, "a", "A"}, {6, "b", "B"}}, 7); // no choice carries 7
    config.add_number_option("speed", "Speed", "", 0, 100, 1, 0, true, 40);
    config.add_bool_option("flag", "Flag", "", true);
    config.add_option({"name", "Name", "", false, vantor::config::ConfigOptionType::String,
                       vantor::config::ConfigOptionString{"abc"}});
    ContextId context = open_page_context();
    Element* root = context.get_root_element();
    RowLog log;
    // Each row gets its option id, its position in the list, the configuration and both callbacks.
    auto* choice = context.create_element<ConfigOptionEnum>(root, "mode", 0u, &config, log.change(), log.hover());
    auto* number = context.create_element<ConfigOptionNumber>(root, "speed", 1u, &config, log.change(), log.hover());
    auto* flag = context.create_element<ConfigOptionBool>(root, "flag", 2u, &config, log.change(), log.hover());
    context.create_element<ConfigOptionString>(root, "name", 3u, &config, log.change(), log.hover());
    // Building the rows reports nothing.
    EXPECT_TRUE(log.changes.empty());
    // With no choice matching 7, the radio index is the choice count, 2, one past the last.
    EXPECT_EQ(choice->get_radio()->get_index(), 2u); // none selected
    // The row at position 0 has no top padding; the row at position 1 gets 12.
    EXPECT_EQ(choice->get_properties().at(P::PaddingTop).value.Get<float>(), 0.0f);
    EXPECT_EQ(number->get_properties().at(P::PaddingTop).value.Get<float>(), 12.0f);
    EXPECT_EQ(number->get_slider()->get_value(), 40.0);
    EXPECT_TRUE(flag->get_toggle()->is_checked());

    // Picking a choice reports its value, not its position.
    std::vector<ConfigValue> values;
    auto* reported = context.create_element<ConfigOptionEnum>(
        root, "mode", 0u, &config, [&](const std::string&, ConfigValue v) { values.push_back(v); }, log.hover());
    // Clicking the second choice reports 6, the value given for "b".
    reported->get_radio()->get_options()[1]->handle_event(Event::click_event(0, 0));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(std::get<uint32_t>(values[0]), 6u);
    context.close();
}

TEST_F(ConfigPages, HiddenAndDisabledRows) {
    Config config("Test", "test", false);
    config.add_enum_option("mode", "Mode", "", {{0, "a", "A"}, {1, "b", "B"}, {2, "c", "C"}}, 0);
    config.add_bool_option("flag", "Flag", "", true);
    ContextId context = open_page_context();
    Element* root = context.get_root_element();
    RowLog log;
    auto* choice = context.create_element<ConfigOptionEnum>(root, "mode", 0u, &config, log.change(), log.hover());
    auto* flag = context.create_element<ConfigOptionBool>(root, "flag", 1u, &config, log.change(), log.hover());

    // With the whole option disabled, all three choices are disabled, whatever their own flags.
    config.set_enum_choice_disabled("mode", 1, true);
    config.set_option_disabled("mode", true);
    choice->refresh_choices();
    for (RadioOption* option : choice->get_radio()->get_options()) {
        EXPECT_FALSE(option->is_enabled());
    }
    config.set_option_disabled("mode", false);
    // Enabled again, only choice 1 keeps its own disabled flag.
    choice->refresh_choices();
    const auto& options = choice->get_radio()->get_options();
    EXPECT_TRUE(options[0]->is_enabled());
    EXPECT_FALSE(options[1]->is_enabled());
    EXPECT_TRUE(options[2]->is_enabled());

    // flag is hidden while mode is 2; refresh_visibility must be called for the row to take the
    // new state, and a hidden row is also disabled.
    config.add_option_hidden_dependency("flag", "mode", uint32_t(2));
    config.set_option_value("mode", ConfigValue(uint32_t(2)));
    flag->refresh_visibility();
    EXPECT_EQ(flag->get_properties().at(P::Display).value.Get<int>(), int(Rml::Style::Display::None));
    EXPECT_FALSE(flag->is_enabled());
    config.set_option_value("mode", ConfigValue(uint32_t(0)));
    flag->refresh_visibility();
    EXPECT_EQ(flag->get_properties().at(P::Display).value.Get<int>(), int(Rml::Style::Display::Flex));
    EXPECT_TRUE(flag->is_enabled());
    context.close();
}

// ---- Page ---------------------------------------------------------------------------

TEST_F(ConfigPages, TheApplyButtonFollowsTheUnappliedChanges) {
    // Graphics waits for confirmation, so its page has an apply button, disabled while nothing is
    // pending.
    Config config("Graphics", "graphics", true);
    config.add_bool_option("vsync", "Vsync", "", false);
    ContextId context = create_context();
    context.open();
    auto* page = context.create_element<ConfigPageOptionsMenu>(context.get_root_element(), &config, true);
    Button* apply = page->get_apply_button();
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->is_enabled());
    // The button follows whether a temporary value differs from the applied one: setting vsync
    // back to false disables it again.
    page->option_changed("vsync", ConfigValue(true));
    EXPECT_TRUE(apply->is_enabled());
    page->option_changed("vsync", ConfigValue(false));
    EXPECT_FALSE(apply->is_enabled());
    page->option_changed("vsync", ConfigValue(true));
    // The Apply menu action applies at once, but the button only catches up in a frame with the
    // context shown.
    page->handle_event(Event::menu_action_event(MenuAction::Apply));
    EXPECT_TRUE(std::get<bool>(config.get_option_value("vsync")));
    EXPECT_TRUE(apply->is_enabled()); // until the next frame
    show_context(context);
    context.close();
    frame();
    EXPECT_FALSE(apply->is_enabled());
    EXPECT_TRUE(std::filesystem::exists(folder / "graphics.json"));

    // Pressing the button applies too.
    context.open();
    page->option_changed("vsync", ConfigValue(false));
    // A click applies and disables the button at once, without waiting for a frame.
    apply->handle_event(Event::click_event(0, 0));
    EXPECT_FALSE(apply->is_enabled());
    EXPECT_FALSE(std::get<bool>(config.get_option_value("vsync")));
    context.close();
}

TEST_F(ConfigPages, DescriptionsAsMarkupOrTextAndDependenciesNextFrame) {
    Config config("Mod", "mod", false);
    config.add_enum_option("mode", "Mode", "Line<br />two", {{0, "a", "A"}, {1, "b", "B"}}, 0);
    config.add_bool_option("flag", "Flag", "", true);
    config.add_option_hidden_dependency("flag", "mode", uint32_t(1));
    // The update queue is cleared so the pages start with nothing pending from the options added
    // above.
    config.clear_option_update_queue();
    ContextId context = create_context();
    context.open();
    // Two pages over one configuration: the third argument true shows descriptions as markup,
    // false as escaped text.
    auto* markup = context.create_element<ConfigPageOptionsMenu>(context.get_root_element(), &config, true);
    auto* text = context.create_element<ConfigPageOptionsMenu>(context.get_root_element(), &config, false);
    // No apply button, because this configuration applies at once.
    EXPECT_EQ(markup->get_apply_button(), nullptr);
    markup->show_option_description("mode");
    text->show_option_description("mode");
    show_context(context);
    context.close();
    frame();
    // The markup is parsed, so "<br />" comes back as "<br/>"; the text page escapes the angle
    // brackets.
    EXPECT_EQ(markup->get_description_element()->get_base()->GetInnerRML(), "Line<br/>two");
    EXPECT_EQ(text->get_description_element()->get_base()->GetInnerRML(), "Line&lt;br /&gt;two");

    // A change in a row is applied at once and hides the dependent row at the next frame.
    context.open();
    markup->option_changed("mode", ConfigValue(uint32_t(1)));
    EXPECT_EQ(std::get<uint32_t>(config.get_option_value("mode")), 1u);
    ConfigOptionElement* flag_row = markup->get_option_elements()[1];
    // Right after the change the dependent row is still shown; the frame hides it.
    EXPECT_EQ(flag_row->get_properties().at(P::Display).value.Get<int>(), int(Rml::Style::Display::Flex));
    context.close();
    frame();
    EXPECT_EQ(flag_row->get_properties().at(P::Display).value.Get<int>(), int(Rml::Style::Display::None));
}

// Moving through the rows with the arrow keys shows each option's description, whether the
// widget reports its own focus (slider) or not (toggle).
TEST_F(ConfigPages, KeyboardFocusOnARowShowsItsDescription) {
    Config config("Mod", "mod", false);
    config.add_number_option("speed", "Speed", "How fast.", 0, 100, 1, 0, false, 40);
    config.add_bool_option("flag", "Flag", "Turns it on.", true);
    config.add_bool_option("other", "Other", "Another one.", false);
    ContextId context = open_page_context();
    auto* page = context.create_element<ConfigPageOptionsMenu>(context.get_root_element(), &config, false);
    show_context(context);
    context.close();
    frame();
    auto description = [&] { return page->get_description_element()->get_base()->GetInnerRML(); };
    context.open();
    auto* speed = static_cast<ConfigOptionNumber*>(page->get_option_elements()[0]);
    // The slider is focused directly first; its description shows after a frame.
    speed->get_slider()->focus();
    context.close();
    frame();
    EXPECT_EQ(description(), "How fast.");
    for (const char* expected : {"Turns it on.", "Another one."}) {
        press_key(SDL_SCANCODE_DOWN, SDLK_DOWN);
        frame(); // the description's text is applied in the frame after
        EXPECT_EQ(description(), expected);
    }
}

// A press on the toggle of a row that the list's top edge cuts flips it, with the list left
// where it is; focus moved by keys brings the row into view.
TEST_F(ConfigPages, APressOnARowCutByTheListsEdgeKeepsTheListStill) {
    Config config("Mod", "mod", false);
    // Thirty rows make the list taller than its view so that it scrolls.
    for (int i = 0; i < 30; i++) {
        config.add_bool_option("flag" + std::to_string(i), "Flag " + std::to_string(i), "", false);
    }
    ContextId context = open_page_context();
    auto* page = context.create_element<ConfigPageOptionsMenu>(context.get_root_element(), &config, false);
    show_context(context);
    context.close();
    frame();
    auto* row = static_cast<ConfigOptionBool*>(page->get_option_elements()[10]);
    Rml::Element* list = row->get_base()->GetParentNode();
    // Climbs from the row to the first ancestor whose scroll height exceeds its client height by
    // more than one pixel, the element that actually scrolls.
    while (list != nullptr && list->GetScrollHeight() <= list->GetClientHeight() + 1) {
        list = list->GetParentNode();
    }
    ASSERT_NE(list, nullptr) << "the rows do not scroll";
    const float list_top = list->GetAbsoluteTop() + list->GetClientTop();
    Rml::Element* toggle = row->get_toggle()->get_base();
    // The row's top above the edge, the toggle's lower part below it.
    list->SetScrollTop(list->GetScrollTop() + toggle->GetAbsoluteTop() - list_top + toggle->GetOffsetHeight() / 2);
    frame();
    const float scroll = list->GetScrollTop();
    ASSERT_LT(row->get_base()->GetAbsoluteTop(), list_top);
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = int(toggle->GetAbsoluteLeft() + toggle->GetOffsetWidth() / 2);
    // The pointer goes a quarter of the toggle's height below the edge, inside the toggle's
    // visible lower half.
    event.motion.y = int(list_top + toggle->GetOffsetHeight() / 4);
    queue_event(event);
    frame();
    // The press and the release each run a frame, and neither may move the list.
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event press{};
        press.type = type;
        press.button.button = SDL_BUTTON_LEFT;
        press.button.x = event.motion.x;
        press.button.y = event.motion.y;
        queue_event(press);
        frame();
        EXPECT_EQ(list->GetScrollTop(), scroll);
    }
    EXPECT_TRUE(row->get_toggle()->is_checked()) << "the click missed the toggle";

    // Keys, Up after Up past the edge: each focused row comes into view.
    for (int step = 0; step < 2; step++) {
        press_key(SDL_SCANCODE_UP, SDLK_UP);
        context.open();
        Element* focused = context.get_focused_element();
        context.close();
        ConfigOptionElement* focused_row = nullptr;
        // Walks up from the focused element to the row that holds it.
        for (Element* e = focused; e != nullptr && focused_row == nullptr; e = e->get_parent()) {
            focused_row = dynamic_cast<ConfigOptionElement*>(e);
        }
        ASSERT_NE(focused_row, nullptr) << step;
        // One pixel of tolerance for rounding.
        EXPECT_GE(focused_row->get_base()->GetAbsoluteTop(), list_top - 1) << step;
    }
    // Moving up past the edge scrolled the list back.
    EXPECT_LT(list->GetScrollTop(), scroll);
}

// ---- General and sound ------------------------------------------------------------

TEST_F(ConfigPages, GeneralAndSoundReadersGiveTheDefaultsAndChangesAtOnce) {
    // The readers throw until their tab is created.
    EXPECT_EQ(error_of([] { config::get_joystick_deadzone(); }),
              "General config has not been created yet. Call create_general_tab() first.");
    EXPECT_EQ(error_of([] { config::get_main_volume(); }),
              "sound config has not been created yet. Call create_sound_tab() first.");
    // With has_rumble_strength set the tab has a rumble strength option; the readers then give the
    // defaults 5, 25, background input on, debug off and volume 100.
    config::create_general_tab({.has_rumble_strength = true}, "General");
    config::create_sound_tab("Sound");
    EXPECT_EQ(config::get_joystick_deadzone(), 5.0);
    EXPECT_EQ(config::get_rumble_strength(), 25.0);
    EXPECT_TRUE(config::get_background_input_enabled());
    EXPECT_FALSE(config::get_debug_mode());
    EXPECT_FALSE(config::has_mouse_sensitivity_option());
    EXPECT_EQ(config::get_main_volume(), 100.0);

    // The page shows every option but the hidden debug mode; a choice applies at once.
    ContextId context = create_context();
    context.open();
    auto* page =
        context.create_element<ConfigPageOptionsMenu>(context.get_root_element(), &config::get_config("general"), true);
    std::vector<std::string> shown;
    // A row counts as shown unless its display is None.
    for (ConfigOptionElement* row : page->get_option_elements()) {
        if (row->get_properties().at(P::Display).value.Get<int>() != int(Rml::Style::Display::None)) {
            shown.push_back(row->get_option_id());
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"rumble_strength", "joystick_deadzone", "background_input_mode"}));
    // Choice 0 turns background input off, read back through the reader without an apply.
    page->option_changed("background_input_mode", ConfigValue(uint32_t(0)));
    EXPECT_FALSE(config::get_background_input_enabled());
    context.close();
}

// ---- Graphics ---------------------------------------------------------------------

uint32_t choice(const ConfigValue& value) {
    // std::get throws bad_variant_access when the value is not a uint32_t choice.
    return std::get<uint32_t>(value);
}

TEST_F(ConfigPages, GraphicsDownsamplingNoteFollowsPendingValues) {
    Config& graphics = config::create_graphics_tab("Graphics");
    // ds is the option's index in the schema, which the disabled-text queries take.
    const size_t ds = graphics.get_config_schema().options_by_id.at("ds_option");
    graphics.set_option_value("res_option", ConfigValue(uint32_t(2)));
    graphics.set_option_value("res_option", ConfigValue(uint32_t(0)));
    graphics.set_option_value("ds_option", ConfigValue(uint32_t(4)));
    // The note follows values set since the last apply, here resolution 0 with downsampling 4.
    EXPECT_EQ(graphics.get_option_disabled_text(ds), "Rendered in 960p and scaled to 240p");
    EXPECT_FALSE(graphics.is_option_disabled(ds));
    struct Case {
        uint32_t res, ds;
        const char* text;
    };
    // Each case sets downsampling, then resolution, and reads the note for that pair; downsampling
    // 0 gives no note and resolution 2, Auto, gives the not-available text.
    for (Case c : {Case{0, 2, "Rendered in 480p and scaled to 240p"}, Case{0, 0, ""},
                   Case{1, 4, "Rendered in 4K and scaled to 480p"}, Case{1, 2, "Rendered in 960p and scaled to 480p"},
                   Case{2, 4, "Downsampling is not available at auto resolution"}}) {
        graphics.set_option_value("ds_option", ConfigValue(c.ds));
        graphics.set_option_value("res_option", ConfigValue(c.res));
        EXPECT_EQ(graphics.get_option_disabled_text(ds), c.text) << c.res << " " << c.ds;
    }
    // After the last case, at Auto resolution, the option is also disabled; at resolution 0 it was
    // not.
    EXPECT_TRUE(graphics.is_option_disabled(ds)); // Auto resolution
}

TEST_F(ConfigPages, RendererReportsReachTheGraphicsTabEvenWhenEarlier) {
    // Both reports come before the tab exists and still reach it when it is created.
    vantorui::config::set_msaa_available(false);
    vantorui::config::set_detected_refresh_rate(75);
    Config& graphics = config::create_graphics_tab("Graphics");
    const auto ids = graphics.get_config_schema().options_by_id;
    EXPECT_TRUE(graphics.is_option_disabled(ids.at("msaa_option")));
    EXPECT_EQ(graphics.get_option_disabled_text(ids.at("msaa_option")),
              "Not available (missing sample positions support)");
    EXPECT_NE(graphics.get_option_by_id("rr_option").description.find("rate: 75hz</vantor-color>"), std::string::npos);

    vantorui::config::set_detected_refresh_rate(144);
    for (const char* id : {"rr_option", "rr_manual_value"}) {
        const std::string text = graphics.get_option_by_id(id).description;
        EXPECT_EQ(text, config::refresh_rate_text(144));
        // The last 20 characters are exactly "144hz</vantor-color>", so the rate closes the text.
        EXPECT_EQ(text.substr(text.size() - 20), "144hz</vantor-color>");
    }
    // The supported case with the renderer's level (none published here: 0) leaves only None.
    vantorui::config::set_msaa_available(true);
    EXPECT_TRUE(graphics.is_enum_choice_disabled(ids.at("msaa_option"), 1));
    EXPECT_TRUE(graphics.is_enum_choice_disabled(ids.at("msaa_option"), 2));
    // The rate is reset to 0 for later tests.
    vantorui::config::set_detected_refresh_rate(0);
}

TEST_F(ConfigPages, FullscreenToggleAppliesOnlyTheWindowMode) {
    Config& graphics = config::create_graphics_tab("Graphics");
    graphics.set_option_value("res_option", ConfigValue(uint32_t(0)));
    // The toggle puts wm_option 1 into the renderer's config, while the resolution chosen before
    // it stays pending and no file is written.
    config::toggle_fullscreen();
    EXPECT_EQ(choice(graphics.get_option_value("wm_option")), 1u);
    EXPECT_EQ(choice(graphics.get_option_value("res_option")), 2u);
    EXPECT_TRUE(graphics.has_unapplied_changes());
    EXPECT_EQ(Halvane::renderer::get_graphics_config().wm_option, 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "graphics.json"));
}

// Finds the first row with the id and casts it to Row; nullptr when no row has the id or it is
// another row type.
template <typename Row> Row* row_of(ConfigPageOptionsMenu* page, const std::string& id) {
    for (ConfigOptionElement* row : page->get_option_elements()) {
        if (row->get_option_id() == id) {
            return dynamic_cast<Row*>(row);
        }
    }
    return nullptr;
}

// A first start finds no graphics.json: the page shows the defaults with the note of the
// default Auto resolution beside Downsampling Quality.
TEST_F(ConfigPages, AFirstStartShowsTheDownsamplingNoteOfAutoResolution) {
    Config& graphics = config::create_graphics_tab("Graphics");
    config::finalize();
    ASSERT_TRUE(std::filesystem::exists(folder / "graphics.json")); // the defaults written
    // With no file the resolution default is 2, Auto.
    ASSERT_EQ(choice(graphics.get_option_value("res_option")), 2u);
    ContextId context = open_page_context();
    auto* page = context.create_element<ConfigPageOptionsMenu>(context.get_root_element(), &graphics, true);
    auto* row = row_of<ConfigOptionEnum>(page, "ds_option");
    ASSERT_NE(row, nullptr);
    show_context(context);
    context.close();
    frame(); // texts set on elements reach the document in the frame
    EXPECT_EQ(row->get_disabled_text_label()->get_base()->GetInnerRML(),
              "Downsampling is not available at auto resolution");
}

// The window mode toggled while the Graphics page is shown: its row shows the new mode at the
// next frame, so choosing the other mode is a change to apply; a pending resolution stays.
TEST_F(ConfigPages, TheFullscreenToggleShowsInTheWindowModeRow) {
    Config& graphics = config::create_graphics_tab("Graphics");
    config::finalize();
    ContextId context = open_page_context();
    auto* page = context.create_element<ConfigPageOptionsMenu>(context.get_root_element(), &graphics, true);
    auto* row = row_of<ConfigOptionEnum>(page, "wm_option");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->get_radio()->get_index(), 0u);
    // The page records a pending resolution change first.
    page->option_changed("res_option", ConfigValue(uint32_t(0)));
    show_context(context);
    context.close();

    config::toggle_fullscreen();
    frame();
    // The frame brings the toggled mode 1 into the row, and the apply button stays on for the
    // pending resolution.
    EXPECT_EQ(row->get_radio()->get_index(), 1u);
    EXPECT_TRUE(page->get_apply_button()->is_enabled()); // the resolution

    context.open();
    // Choosing windowed again is a pending change of its own; Apply then applies it with the
    // resolution, and the renderer gets mode 0.
    row->get_radio()->get_options()[0]->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(choice(graphics.get_temp_option_value("wm_option")), 0u);
    page->get_apply_button()->handle_event(Event::click_event(0, 0));
    context.close();
    EXPECT_EQ(choice(graphics.get_option_value("wm_option")), 0u);
    EXPECT_EQ(choice(graphics.get_option_value("res_option")), 0u);
    EXPECT_EQ(Halvane::renderer::get_graphics_config().wm_option, 0);
}

TEST_F(ConfigPages, GraphicsFileReadsDownsamplingAsANumberAndSendsWholeHertz) {
    Config& graphics = config::create_graphics_tab("Graphics");
    // ds_option as the number 4 is read as choice 4, and the manual rate 59.9 reaches the renderer
    // as 59, truncated to whole hertz.
    std::ofstream(folder / "graphics.json") << R"({"ds_option": 4, "rr_option": "Manual", "rr_manual_value": 59.9})";
    config::finalize();
    EXPECT_EQ(choice(graphics.get_option_value("ds_option")), 4u);
    EXPECT_EQ(Halvane::renderer::get_graphics_config().rr_manual_value, 59);
    EXPECT_EQ(Halvane::renderer::get_graphics_config().ds_option, 4);
    // Saving writes ds_option back as a number.
    graphics.apply_and_save();
    std::ifstream saved(folder / "graphics.json");
    EXPECT_EQ(nlohmann::json::parse(saved).at("ds_option"), 4);

    // Each file is loaded in turn: a string downsampling value, or a file without downsampling,
    // gives ds_option 0.
    for (const char* text : {R"({"ds_option": "4x"})", R"({"res_option": "Original"})"}) {
        std::ofstream(folder / "graphics.json") << text;
        graphics.load();
        EXPECT_EQ(choice(graphics.get_option_value("ds_option")), 0u) << text;
    }
}

} // namespace config_pages_test
