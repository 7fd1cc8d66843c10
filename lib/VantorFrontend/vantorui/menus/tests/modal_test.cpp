// Modals in a running UI (null render device): the prompt bar's actions and bindings as
// the input layer's profiles give them, and the tabbed modal's tab switching, closing
// and pages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vantorui/input/input.h"
#include "vantorui/modal.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"
#include "vantorui/start/testing/null_ui.h"

namespace modal_test {

using namespace vantorui;
using vantorinput::GameInput;
using vantorinput::InputField;

// Collects every text passed to the message-box hook. TearDown fails the test if any text was
// collected.
std::vector<std::string> g_messages;
struct ModalFatal {};
// The exit hook throws instead of exiting, so a fatal path inside the UI ends only the running
// test.
void throw_modal_fatal(const char*, int, const char*, int) {
    throw ModalFatal{};
}
void record_modal_message(const char* text) {
    g_messages.push_back(text);
}

InputField key(SDL_Scancode scancode) {
    return {uint32_t(vantorinput::InputType::Keyboard), int32_t(scancode)};
}
InputField button(int32_t b) {
    return {uint32_t(vantorinput::InputType::ControllerButton), b};
}

// In SetUp, these six menu inputs are cleared in both single-player profiles, so each test binds
// only the keys it checks.
constexpr GameInput menu_inputs[] = {GameInput::ACCEPT_MENU,   GameInput::BACK_MENU,      GameInput::TOGGLE_MENU,
                                     GameInput::TAB_LEFT_MENU, GameInput::TAB_RIGHT_MENU, GameInput::APPLY_MENU};

struct ModalFixture : ::testing::Test, start_testing::NullUi {
    // Profile ids, filled in by SetUp and -1 until then.
    int keyboard = -1;
    int controller = -1;

    void SetUp() override {
        UiRuntimeHooks hooks;
        hooks.message_box = &record_modal_message;
        hooks.exit_with_status = &throw_modal_fatal;
        set_ui_runtime_hooks(hooks);
        g_messages.clear();
        programconfig::set_program_name("Tamsel");
        UiFrontendHooks frontend;
        frontend.is_game_started = [] { return true; }; // no launcher
        set_ui_frontend_hooks(frontend);
        start_null_ui();
        ASSERT_TRUE(is_ui_started());

        vantorinput::reset_input_state();
        vantorinput::create_builtin_profiles();
        vantorinput::set_single_player_mode(true);
        keyboard = vantorinput::get_sp_keyboard_profile();
        controller = vantorinput::get_sp_controller_profile();
        // Every binding of the menu inputs is cleared, in both profiles, after the built-in
        // profiles are created.
        for (int profile : {keyboard, controller}) {
            for (GameInput input : menu_inputs) {
                vantorinput::clear_input_bindings(profile, input);
            }
        }
    }

    void TearDown() override {
        // The current context is closed before deinit_ui, in case a test left one open.
        try_close_current_context();
        deinit_ui();
        vantorinput::reset_input_state();
        set_ui_frontend_hooks({});
        set_ui_runtime_hooks({});
        // gtest streams the message only when the check fails, so front() is only read when
        // g_messages has at least one entry.
        EXPECT_TRUE(g_messages.empty()) << g_messages.front();
    }

    // The bar as text: one entry per prompt, its label and glyphs joined by "|".
    static std::vector<std::string> prompts(Modal* modal) {
        std::vector<std::string> result;
        // A modal with no prompt bar gives an empty list, the same as a bar with no prompts.
        if (modal->get_prompt_bar() == nullptr) {
            return result;
        }
        for (Element* group : modal->get_prompt_bar()->get_children()) {
            std::string text;
            for (Element* part : group->get_children()) {
                // The separator goes only between parts. A group with the parts "Close:" and G
                // becomes "Close:|G".
                text += (text.empty() ? "" : "|") + part->get_base()->GetInnerRML();
            }
            result.push_back(text);
        }
        return result;
    }

    // A modal, open, with its texts applied by one frame.
    template <typename T> T* open_modal() {
        // The context is open only while the modal opens. The frame afterwards applies the modal's
        // texts before the caller reads them.
        T* modal = T::create_modal(ModalType::Default);
        modal->context.open();
        modal->open();
        modal->context.close();
        frame();
        return modal;
    }
};

std::function<void()> nothing() {
    return [] {};
}

std::string text_of(InputField field) {
    return vantorinput::get_input_field_text(field);
}

// The actions are set in the reverse order, yet the bar lists Accept, Close, Next and Apply. Back
// is bound only to F15, so it gets no prompt. F16 and F17 are dropped from Toggle and Apply. Close
// has no set_menu_action call here, yet it appears with Toggle's remaining key, Escape.
TEST_F(ModalFixture, PromptsFollowAFixedOrderAndDropTheReservedKeys) {
    vantorinput::set_input_binding(keyboard, GameInput::ACCEPT_MENU, 0, key(SDL_SCANCODE_RETURN));
    vantorinput::set_input_binding(keyboard, GameInput::ACCEPT_MENU, 1, key(SDL_SCANCODE_SPACE));
    vantorinput::set_input_binding(keyboard, GameInput::BACK_MENU, 0, key(SDL_SCANCODE_F15)); // only reserved
    vantorinput::set_input_binding(keyboard, GameInput::TOGGLE_MENU, 0, key(SDL_SCANCODE_F16));
    vantorinput::set_input_binding(keyboard, GameInput::TOGGLE_MENU, 1, key(SDL_SCANCODE_ESCAPE));
    vantorinput::set_input_binding(keyboard, GameInput::TAB_RIGHT_MENU, 1, key(SDL_SCANCODE_E));
    vantorinput::set_input_binding(keyboard, GameInput::APPLY_MENU, 0, key(SDL_SCANCODE_F17));
    vantorinput::set_input_binding(keyboard, GameInput::APPLY_MENU, 1, key(SDL_SCANCODE_F));

    Modal* modal = open_modal<Modal>();
    modal->context.open();
    modal->set_menu_action(MenuAction::Apply, nothing(), "Apply");
    modal->set_menu_action(MenuAction::TabRight, nothing(), "Next");
    modal->set_menu_action(MenuAction::Back, nothing(), "Back");
    modal->set_menu_action(MenuAction::Accept, nothing(), "Accept");
    modal->context.close();
    frame();
    EXPECT_EQ(prompts(modal),
              (std::vector<std::string>{
                  "Accept:|" + text_of(key(SDL_SCANCODE_RETURN)) + "|" + text_of(key(SDL_SCANCODE_SPACE)),
                  "Close:|" + text_of(key(SDL_SCANCODE_ESCAPE)),
                  "Next:|" + text_of(key(SDL_SCANCODE_E)),
                  "Apply:|" + text_of(key(SDL_SCANCODE_F)),
              }));
    // With the single-player keyboard profile, the prompts use device 1.
    EXPECT_EQ(modal->get_prompt_device(), 1);
    EXPECT_EQ(modal->get_prompt_profile(), keyboard);
}

// The label only decides whether a prompt is shown. An empty label still registers the action.
TEST_F(ModalFixture, AnUnlabelledActionWorksWithoutAPromptUntilLabelled) {
    vantorinput::set_input_binding(keyboard, GameInput::ACCEPT_MENU, 0, key(SDL_SCANCODE_RETURN));
    Modal* modal = open_modal<Modal>();
    int accepted = 0;
    modal->context.open();
    modal->set_menu_action(
        MenuAction::Accept, [&] { accepted++; }, "");
    modal->handle_event(Event::menu_action_event(MenuAction::Accept));
    // Apply was never set, so this event finds no entry and calls nothing. accepted stays at 1.
    modal->handle_event(Event::menu_action_event(MenuAction::Apply)); // no entry: nothing
    modal->context.close();
    frame();
    EXPECT_EQ(accepted, 1);
    EXPECT_TRUE(prompts(modal).empty());

    modal->context.open();
    modal->set_menu_action(
        MenuAction::Accept, [&] { accepted++; }, "OK");
    modal->context.close();
    frame();
    // Setting Accept again with a label replaces the entry and puts a prompt on the bar, with the
    // one key bound to Accept.
    EXPECT_EQ(prompts(modal), std::vector<std::string>{"OK:|" + text_of(key(SDL_SCANCODE_RETURN))});
}

TEST_F(ModalFixture, ThePromptsFollowTheDeviceInTheNextFrame) {
    vantorinput::set_input_binding(keyboard, GameInput::TOGGLE_MENU, 0, key(SDL_SCANCODE_ESCAPE));
    vantorinput::set_input_binding(controller, GameInput::TOGGLE_MENU, 0, button(SDL_CONTROLLER_BUTTON_START));
    Modal* modal = open_modal<Modal>();
    EXPECT_EQ(prompts(modal), std::vector<std::string>{"Close:|" + text_of(key(SDL_SCANCODE_ESCAPE))});

    SDL_Event press{};
    press.type = SDL_CONTROLLERBUTTONDOWN;
    // Y is bound to nothing. The press matters only because it comes from the controller.
    press.cbutton.button = SDL_CONTROLLER_BUTTON_Y;
    queue_event(press);
    frame(); // the event marks the controller active; the modal's Update rebuilds the bar
    frame(); // and the texts reach the labels
    EXPECT_EQ(modal->get_prompt_device(), 0);
    EXPECT_EQ(prompts(modal), std::vector<std::string>{"Close:|" + text_of(button(SDL_CONTROLLER_BUTTON_START))});

    // Outside single-player mode with nobody assigned there is no device: an empty bar.
    vantorinput::set_single_player_mode(false);
    frame();
    EXPECT_EQ(modal->get_prompt_device(), 2);
    EXPECT_EQ(modal->get_prompt_profile(), -1);
    EXPECT_TRUE(prompts(modal).empty());
}

// close on a modal that was never shown still calls on_close. A second open shows the context only
// once, and Toggle closes the modal.
TEST_F(ModalFixture, OpenAndCloseShowAndHideTheContextOnce) {
    Modal* modal = Modal::create_modal(ModalType::Default);
    EXPECT_FALSE(is_context_shown(modal->context));
    int closed = 0;
    modal->context.open();
    modal->set_on_close_callback([&] { closed++; });
    modal->close(); // not shown: still tells on_close
    EXPECT_EQ(closed, 1);
    modal->open();
    modal->open();
    EXPECT_TRUE(modal->get_is_open());
    EXPECT_EQ(get_shown_contexts(), std::vector<ContextId>{modal->context});
    modal->handle_event(Event::menu_action_event(MenuAction::Toggle));
    EXPECT_FALSE(modal->get_is_open());
    EXPECT_FALSE(is_context_shown(modal->context));
    EXPECT_EQ(closed, 2);
    modal->context.close();
}

// ---- Tabbed modal -------------------------------------------------------------------

struct TabLog {
    // Each entry records one callback call as "page X", "ask X close|switch" or "left X
    // close|switch".
    std::vector<std::string> events;
    // The ask callback returns this flag, so a test can make every tab refuse to be left.
    bool allow_close = true;
};

// Each tab gets three callbacks. The page builder adds a label to the body. The ask callback may
// refuse, and its answer decides whether the tab is left. The left callback reports that the tab
// was left. The ask and left callbacks record whether the cause was a modal close or a switch.
void add_logged_tab(TabbedModal* modal, TabLog& log, const std::string& name) {
    modal->add_tab(
        name, name,
        [&log, name](ContextId context, Element* body) {
            log.events.push_back("page " + name);
            context.create_element<Label>(body, name, LabelStyle::Normal);
        },
        [&log, name](TabCloseContext why) {
            log.events.push_back("ask " + name + (why == TabCloseContext::ModalClose ? " close" : " switch"));
            return log.allow_close;
        },
        [&log, name](TabCloseContext why) {
            log.events.push_back("left " + name + (why == TabCloseContext::ModalClose ? " close" : " switch"));
        });
}

// A tabbed modal with the logged tabs a, b and c, its context left open.
TabbedModal* logged_modal(TabLog& log) {
    // The caller must close the context itself.
    TabbedModal* modal = TabbedModal::create_modal(ModalType::Default);
    modal->context.open();
    for (const char* name : {"a", "b", "c"}) {
        add_logged_tab(modal, log, name);
    }
    return modal;
}

TEST_F(ModalFixture, ARefusingTabKeepsItsPageAndTheModalOpen) {
    TabLog log;
    TabbedModal* modal = logged_modal(log);
    // Before the first open no tab is active. The open then selects a and builds its page.
    EXPECT_EQ(modal->get_active_tab(), -1); // no page before the first open
    modal->open();
    modal->context.close();
    frame();
    EXPECT_EQ(log.events, std::vector<std::string>{"page a"});
    EXPECT_EQ(modal->get_displayed_tab(), 0);
    ASSERT_EQ(modal->body->get_children().size(), 1u);

    log.events.clear();
    log.allow_close = false;
    modal->context.open();
    // a refuses the switch, so the active tab stays a and the tab row is set back to it.
    modal->open_tab("b");
    EXPECT_EQ(modal->get_tab_set()->get_active_tab(), 0); // the row is put back
    EXPECT_FALSE(modal->close());
    // Toggle closes by the same path as close(). a is asked a second time and refuses again.
    modal->handle_event(Event::menu_action_event(MenuAction::Toggle));
    modal->context.close();
    frame();
    EXPECT_TRUE(modal->get_is_open());
    EXPECT_TRUE(is_context_shown(modal->context));
    EXPECT_EQ(modal->get_active_tab(), 0);
    // The open and the frame call no page builder, because a's page is already shown.
    EXPECT_EQ(log.events, (std::vector<std::string>{"ask a switch", "ask a close", "ask a close"}));

    log.events.clear();
    log.allow_close = true;
    modal->context.open();
    // With allow_close true, the step right asks a, leaves it, and selects b, index 1.
    modal->handle_event(Event::menu_action_event(MenuAction::TabRight));
    EXPECT_EQ(modal->get_active_tab(), 1);
    EXPECT_TRUE(modal->close());
    // The close asked b and left it, as the active tab. The open that follows builds b's page
    // again and neither asks b nor leaves it.
    modal->open();
    modal->context.close();
    frame();
    // Opening again on b does not leave b.
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"ask a switch", "left a switch", "ask b close", "left b close", "page b"}));
}

TEST_F(ModalFixture, ATabLeftWithoutItsQuestionIsAskedWhenTheModalCloses) {
    TabLog log;
    TabbedModal* modal = logged_modal(log);
    modal->open();
    log.events.clear();
    // Switching while keeping changes leaves a without asking it. a's question then waits for the
    // next close.
    modal->open_tab_keeping_changes("c");
    EXPECT_EQ(modal->get_active_tab(), 2);
    EXPECT_EQ(log.events, std::vector<std::string>{"left a switch"});

    // a refuses: the modal stays, and asks a again at the next close.
    log.events.clear();
    log.allow_close = false;
    EXPECT_FALSE(modal->close());
    modal->handle_event(Event::menu_action_event(MenuAction::Toggle));
    EXPECT_TRUE(modal->get_is_open());
    EXPECT_TRUE(is_context_shown(modal->context));
    // Both close() and Toggle ask the pending a first. When a refuses, c is never asked.
    EXPECT_EQ(log.events, (std::vector<std::string>{"ask a close", "ask a close"}));

    log.events.clear();
    log.allow_close = true;
    EXPECT_TRUE(modal->close());
    // The close asks the pending a before c, the active tab. Only c is left.
    EXPECT_EQ(log.events, (std::vector<std::string>{"ask a close", "ask c close", "left c close"}));

    // Once the modal closed, a is not asked again; nor is c after the player came back to it.
    log.events.clear();
    modal->open();
    EXPECT_TRUE(modal->close());
    modal->open();
    modal->open_tab_keeping_changes("a");
    modal->open_tab("c");
    EXPECT_TRUE(modal->close());
    modal->context.close();
    // The first close in this sequence asks only c, so a's pending question ended with the earlier
    // close. Leaving c while keeping changes and then coming back to it by open_tab does not add a
    // question for c: c is asked only once, as the active tab.
    EXPECT_EQ(log.events, (std::vector<std::string>{"ask c close", "left c close", "left c switch", "ask a switch",
                                                    "left a switch", "ask c close", "left c close"}));
}

// The element focused in the modal's context, null when none is (its document itself may
// hold the focus).
Element* focused_element(ContextId context) {
    context.open();
    Element* element = context.get_focused_element();
    context.close();
    // A focus on the root element counts as no focus, so a null result can mean either case.
    return element == context.get_root_element() ? nullptr : element;
}

// Taking up the mouse (a long move, a click) takes the focus from the modal's elements and
// leaves it to its document. The keys then reach the document itself, not the modal: Escape
// still closes the modal, and an arrow key still brings the focus back into it.
TEST_F(ModalFixture, EscapeClosesTheModalWhenTheMouseTookTheFocus) {
    TabLog log;
    TabbedModal* modal = logged_modal(log);
    modal->context.close();
    // Moves alternate between two points 500 px apart; clicks land beside the window.
    const auto move = [](int n) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = n % 2 == 0 ? 600 : 100;
        event.motion.y = 400;
        return event;
    };
    // The click ignores its argument. It takes one only so that it fits the same std::function as
    // move.
    const auto click = [](int) {
        SDL_Event event{};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = 20;
        event.button.y = 20;
        return event;
    };
    // The count runs on through both kinds of mouse event, so any two moves in a row land on
    // different points.
    int uses = 0;
    for (const auto& [name, mouse] : {std::pair{"a move", std::function<SDL_Event(int)>(move)},
                                      std::pair{"a click", std::function<SDL_Event(int)>(click)}}) {
        SCOPED_TRACE(name);
        log.events.clear();
        modal->context.open();
        modal->open();
        modal->context.close();
        frame();
        // In each round the Right key first puts the focus on an element of the modal.
        press_key(SDL_SCANCODE_RIGHT, SDLK_RIGHT); // the keys show the focus in the modal
        ASSERT_NE(focused_element(modal->context), nullptr);

        // Each mouse event is followed by a frame before the focus is checked.
        vantorui::queue_event(mouse(uses++));
        frame();
        ASSERT_EQ(focused_element(modal->context), nullptr);
        press_key(SDL_SCANCODE_DOWN, SDLK_DOWN);
        EXPECT_NE(focused_element(modal->context), nullptr) << "an arrow key brings the focus back";
        EXPECT_TRUE(modal->get_is_open());

        vantorui::queue_event(mouse(uses++));
        frame();
        ASSERT_EQ(focused_element(modal->context), nullptr);
        press_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        EXPECT_FALSE(modal->get_is_open());
        EXPECT_FALSE(is_context_shown(modal->context));
        // Only the form of the last event is checked, because the tab that was active when Escape
        // closed the modal is not asserted here.
        ASSERT_FALSE(log.events.empty());
        EXPECT_TRUE(log.events.back().starts_with("left ") && log.events.back().ends_with(" close"))
            << log.events.back();
    }
}

// b is disabled and the unknown id is ignored. From a, TabRight passes b to reach c (2), then
// wraps to a (0), and TabLeft wraps back to c.
TEST_F(ModalFixture, TabStepsSkipUnusableTabsAndAnEmptySelectionLeavesTheBodyEmpty) {
    TabLog log;
    TabbedModal* modal = logged_modal(log);
    modal->set_tab_enabled("b", false);
    modal->set_tab_enabled("nothing", false); // unknown id: nothing
    modal->open();
    modal->handle_event(Event::menu_action_event(MenuAction::TabRight));
    EXPECT_EQ(modal->get_active_tab(), 2);
    modal->handle_event(Event::menu_action_event(MenuAction::TabRight));
    EXPECT_EQ(modal->get_active_tab(), 0);
    modal->handle_event(Event::menu_action_event(MenuAction::TabLeft));
    EXPECT_EQ(modal->get_active_tab(), 2);

    // Hiding the active tab c selects the next usable tab, a. Hiding a as well leaves no usable
    // tab, so the selection is -1.
    modal->set_tab_visible("c", false); // moves on to the next usable tab: a
    EXPECT_EQ(modal->get_active_tab(), 0);
    modal->set_tab_visible("a", false); // none left
    EXPECT_EQ(modal->get_active_tab(), -1);
    // From no selection the steps end, with nothing to select.
    modal->handle_event(Event::menu_action_event(MenuAction::TabRight));
    modal->handle_event(Event::menu_action_event(MenuAction::TabLeft));
    modal->context.close();
    // With nothing selected, the frame shows no tab and leaves the body with no children.
    frame();
    EXPECT_EQ(modal->get_displayed_tab(), -1);
    EXPECT_TRUE(modal->body->get_children().empty());
}

} // namespace modal_test
