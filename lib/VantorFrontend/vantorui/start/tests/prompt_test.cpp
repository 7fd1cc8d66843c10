// The shared prompt in a running UI (null render device): its texts, buttons and focus,
// pressing its buttons with the keyboard through the UI frame, and a prompt opened while
// another is shown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <RmlUi/Core.h>

#include "vantorui/document.h"
#include "vantorui/launcher.h"
#include "vantorui/program_config.h"
#include "vantorui/prompt.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"
#include "vantorui/start/testing/null_ui.h"

namespace prompt_tests {

using vantorui::ButtonStyle;
using vantorui::ContextId;
using vantorui::Display;
using vantorui::Element;
using vantorui::PromptContext;

std::vector<std::string> g_messages;
bool g_game_started = true;
int g_menu_openings = 0; // the in-game menu asked for

struct PromptFatal {};
void throw_prompt_fatal(const char*, int, const char*, int) {
    throw PromptFatal{};
}
void record_prompt_message(const char* text) {
    g_messages.push_back(text);
}

// Without SDL's video part there is no key map: the keys used here, by hand.
SDL_Event key_event(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    switch (scancode) {
    case SDL_SCANCODE_RETURN: event.key.keysym.sym = SDLK_RETURN; break;
    case SDL_SCANCODE_LEFT: event.key.keysym.sym = SDLK_LEFT; break;
    case SDL_SCANCODE_RIGHT: event.key.keysym.sym = SDLK_RIGHT; break;
    case SDL_SCANCODE_ESCAPE: event.key.keysym.sym = SDLK_ESCAPE; break;
    case SDL_SCANCODE_F15: event.key.keysym.sym = SDLK_F15; break; // a controller's back button
    default: ADD_FAILURE() << "no key code for scancode " << scancode; break;
    }
    return event;
}

struct PromptFixture : ::testing::Test, vantorui::start_testing::NullUi {
    std::vector<std::string> ran; // the actions run, in order

    void SetUp() override {
        vantorui::UiRuntimeHooks hooks;
        hooks.message_box = &record_prompt_message;
        hooks.exit_with_status = &throw_prompt_fatal;
        vantorui::set_ui_runtime_hooks(hooks);
        g_messages.clear();
        g_game_started = true; // keeps the launcher from showing itself
        vantorui::programconfig::set_program_name("Tamsel");
        vantorui::UiFrontendHooks frontend;
        frontend.is_game_started = [] { return g_game_started; };
        frontend.open_config_modal = [] { g_menu_openings++; };
        g_menu_openings = 0;
        vantorui::set_ui_frontend_hooks(frontend);
        start_null_ui(1920, 1080, "ChiaroNormal.otf", "chiaro");
        ASSERT_TRUE(vantorui::is_ui_started());
    }

    void TearDown() override {
        vantorui::deinit_ui();
        vantorui::set_ui_frontend_hooks({});
        vantorui::set_ui_runtime_hooks({});
        EXPECT_TRUE(g_messages.empty()) << g_messages.front();
    }

    void press_keys(std::initializer_list<SDL_Scancode> keys) {
        for (SDL_Scancode key : keys) {
            vantorui::queue_event(key_event(key));
        }
        frame();
    }

    // The pointer moved onto the middle of an element, then a frame.
    void point_at(Element* element) {
        Rml::Element* base = element->get_base();
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.x = int(base->GetAbsoluteLeft() + base->GetOffsetWidth() / 2);
        motion.motion.y = int(base->GetAbsoluteTop() + base->GetOffsetHeight() / 2);
        vantorui::queue_event(motion);
        frame();
    }

    std::function<void()> records(std::string name) {
        return [this, name] { ran.push_back(name); };
    }

    PromptContext& prompt() { return vantorui::get_prompt_context(); }
    bool shown() { return vantorui::is_context_shown(prompt().prompt_context); }

    Element* focused() {
        ContextId id = prompt().prompt_context;
        id.open();
        Element* element = id.get_focused_element();
        id.close();
        return element;
    }

    static std::string text_of(Element* element) { return element->get_base()->GetInnerRML(); }
    std::string button_text(vantorui::Button* button) { return text_of(button->get_label()); }

    void open_confirm(const std::string& tag, uint8_t focus_index = 1) {
        vantorui::open_confirm_prompt(tag + " header", tag + " content", tag + " yes", tag + " no",
                                      records(tag + " confirm"), records(tag + " cancel"), ButtonStyle::Success,
                                      ButtonStyle::Danger, focus_index);
    }
};

TEST_F(PromptFixture, ConfirmPromptShowsPlainTextsStylesAndFocusesTheChosenButton) {
    ContextId below = vantorui::get_launcher_context_id();
    vantorui::show_context(below);
    for (uint8_t focus_index : {0, 1}) {
        SCOPED_TRACE(int(focus_index));
        vantorui::open_confirm_prompt("Quit <now>?", "Progress & \"saves\"\nare lost.", "Quit", "Cancel",
                                      records("confirm"), records("cancel"), ButtonStyle::Warning,
                                      ButtonStyle::Tertiary, focus_index);
        frame(); // texts reach the elements in the frame
        PromptContext& p = prompt();
        EXPECT_EQ(vantorui::get_shown_contexts(), (std::vector<ContextId>{below, p.prompt_context}));
        EXPECT_EQ(text_of(p.header_label), "Quit &lt;now&gt;?");
        EXPECT_EQ(text_of(p.content_label), "Progress &amp; &quot;saves&quot;<br/>are lost.");
        EXPECT_EQ(button_text(p.confirm_button), "Quit");
        EXPECT_EQ(button_text(p.cancel_button), "Cancel");
        EXPECT_EQ(p.confirm_button->get_style(), ButtonStyle::Warning);
        EXPECT_EQ(p.cancel_button->get_style(), ButtonStyle::Tertiary);
        for (Element* element :
             {p.button_row, static_cast<Element*>(p.confirm_button), static_cast<Element*>(p.cancel_button)}) {
            EXPECT_EQ(element->get_display(), Display::Flex);
        }
        Element* wanted = focus_index == 0 ? static_cast<Element*>(p.confirm_button) : p.cancel_button;
        EXPECT_EQ(p.prompt_context.get_autofocus_element(), wanted);
        EXPECT_EQ(focused(), wanted);
        vantorui::close_prompt();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"cancel", "cancel"}));
    EXPECT_EQ(vantorui::get_shown_contexts(), std::vector<ContextId>{below});
}

TEST_F(PromptFixture, EnterPressesTheFocusedButtonWhichRunsOnlyItsActionAndHidesThePrompt) {
    struct Case {
        uint8_t focus_index;
        std::initializer_list<SDL_Scancode> keys;
        const char* expected;
    };
    const Case cases[] = {
        {0, {SDL_SCANCODE_RETURN}, "a confirm"},
        {1, {SDL_SCANCODE_RETURN}, "a cancel"},
        {1, {SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN}, "a confirm"},
        {0, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_RETURN}, "a cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected + std::string(" from ") + std::to_string(c.focus_index));
        ran.clear();
        open_confirm("a", c.focus_index);
        frame();
        press_keys(c.keys);
        EXPECT_EQ(ran, std::vector<std::string>{c.expected});
        EXPECT_FALSE(shown());
        // Answered: neither closing nor a later prompt runs the other action.
        vantorui::close_prompt();
        open_confirm("b");
        vantorui::close_prompt();
        EXPECT_EQ(ran, (std::vector<std::string>{c.expected, "b cancel"}));
    }
}

// The quit question opens in mouse mode, which takes the focus away: the first key only
// brings the focus back. A slow frame gets that key and Enter together, and Enter must
// still press the button the focus came back to, as it does when each key has its frame.
TEST_F(PromptFixture, KeysArrivingInOneFrameAfterMouseModeActAsInFramesOfTheirOwn) {
    const std::initializer_list<SDL_Scancode> sequences[] = {
        {SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN},
        {SDL_SCANCODE_RIGHT, SDL_SCANCODE_RETURN},
        {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_RETURN},
    };
    for (const auto& keys : sequences) {
        std::vector<std::string> answers[2];
        for (const bool together : {false, true}) {
            SCOPED_TRACE(std::to_string(keys.size()) + (together ? " keys in one frame" : " keys in own frames"));
            ran.clear();
            open_confirm("a", 1);
            frame();
            vantorui::activate_mouse_mode();
            frame();
            ASSERT_EQ(focused(), nullptr);
            if (together) {
                press_keys(keys);
            } else {
                for (SDL_Scancode key : keys) {
                    press_keys({key});
                }
            }
            EXPECT_FALSE(shown());
            answers[together ? 1 : 0] = ran;
            vantorui::close_prompt();
        }
        EXPECT_EQ(answers[0].size(), 1u);
        EXPECT_EQ(answers[1], answers[0]);
    }
}

// Back from the mouse, the first key brings the focus to the prompt's own choice rather
// than to the first button of the tab order, also when the pointer last rested on the other
// button of an earlier prompt; the next Return presses it.
TEST_F(PromptFixture, AfterTheMouseTheFirstKeyFocusesThePromptsOwnChoice) {
    struct Case {
        uint8_t focus_index;
        bool pointer_on_earlier_confirm;
        const char* expected;
    };
    for (const Case& c : {Case{1, false, "a cancel"}, Case{0, false, "a confirm"}, Case{1, true, "a cancel"}}) {
        SCOPED_TRACE(std::string(c.expected) + (c.pointer_on_earlier_confirm ? " after the pointer" : ""));
        if (c.pointer_on_earlier_confirm) {
            open_confirm("earlier", 1);
            frame();
            point_at(prompt().confirm_button);
            vantorui::close_prompt();
        }
        ran.clear();
        open_confirm("a", c.focus_index);
        frame();
        vantorui::activate_mouse_mode();
        frame();
        ASSERT_EQ(focused(), nullptr);
        press_keys({SDL_SCANCODE_RETURN});
        EXPECT_TRUE(shown());
        EXPECT_EQ(focused(), c.focus_index == 0 ? static_cast<Element*>(prompt().confirm_button)
                                                : static_cast<Element*>(prompt().cancel_button));
        press_keys({SDL_SCANCODE_RETURN});
        EXPECT_EQ(ran, std::vector<std::string>{c.expected});
        EXPECT_FALSE(shown());
    }
}

// A row of two buttons whose Return asks a question.
struct AskingRow : Element {
    AskingRow(vantorui::ResourceId id, Element* parent, std::function<void()> ask)
        : Element(id, parent, vantorui::events(vantorui::EventType::MenuAction)), ask(std::move(ask)) {}
    void process_event(const vantorui::Event& event) override {
        if (event.type == vantorui::EventType::MenuAction &&
            std::get<vantorui::EventMenuAction>(event.variant).action == vantorui::MenuAction::Accept) {
            ask();
        }
    }
    std::function<void()> ask;
};

// Keys taken in one frame: a move to the second button, Return asks, Escape puts the
// question away. The focus goes back to the button that had it when the question opened,
// not to the one the frame before last noted.
TEST_F(PromptFixture, AfterAQuestionGoesTheFocusReturnsToWhereItWasWhenItOpened) {
    ContextId menu = vantorui::create_context();
    menu.open();
    auto* row = menu.create_element<AskingRow>(menu.get_root_element(), [this] { open_confirm("asked"); });
    row->set_as_navigation_container(vantorui::NavigationType::Horizontal);
    Element* buttons[2];
    for (Element*& button : buttons) {
        button = menu.create_element<Element>(row, vantorui::events(vantorui::EventType::Focus), "button", false);
        button->enable_focus();
        button->get_base()->SetProperty("tab-index", "auto");
        button->get_base()->SetProperty("focus", "auto");
    }
    menu.set_autofocus_element(buttons[0]);
    menu.close();
    vantorui::show_context(menu);
    frame();
    const auto focused_in_menu = [&] {
        menu.open();
        Element* element = menu.get_focused_element();
        menu.close();
        return element;
    };
    ASSERT_EQ(focused_in_menu(), buttons[0]);

    press_keys({SDL_SCANCODE_RIGHT, SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE});
    EXPECT_FALSE(shown());
    EXPECT_EQ(ran, std::vector<std::string>{}); // put away unanswered
    EXPECT_EQ(focused_in_menu(), buttons[1]);
    frame();
    EXPECT_EQ(focused_in_menu(), buttons[1]);
}

// Escape and the controller's back button put a shown question away without running either
// of its actions (whatever it asked about stays as it was), whether or not a button has the
// focus, and open no menu over it during a game. Its actions are let go in that frame, once
// the frame released the UI lock (an opener may clean up when they go: remove files). A
// message takes the keys as its button; a prompt without buttons waits for its opener.
TEST_F(PromptFixture, EscapeOrBackPutsAQuestionAwayUnansweredAndAnswersAMessage) {
    // What the actions hold: notes whether the UI lock was held where it went.
    struct Held {
        bool* under_ui_lock;
        ~Held() { *under_ui_lock = vantorui::ui_state_mutex().held_by_this_thread(); }
    };
    for (const SDL_Scancode key : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_F15}) {
        for (const bool mouse_mode : {false, true}) {
            SCOPED_TRACE(std::to_string(key) + (mouse_mode ? " in mouse mode" : ""));
            ran.clear();
            bool under_ui_lock = true;
            auto held = std::make_shared<Held>(&under_ui_lock);
            const std::weak_ptr<Held> watch = held;
            vantorui::open_confirm_prompt(
                "Apply?", "", "Apply", "Discard", [this, held] { ran.push_back("apply"); },
                [this, held] { ran.push_back("discard"); }, ButtonStyle::Success, ButtonStyle::Danger, 0);
            held.reset();
            frame();
            if (mouse_mode) {
                vantorui::activate_mouse_mode();
                frame();
            }
            press_keys({key});
            EXPECT_EQ(ran, std::vector<std::string>{});
            EXPECT_FALSE(shown());
            EXPECT_TRUE(watch.expired());
            EXPECT_FALSE(under_ui_lock);
        }
    }
    ran.clear();
    vantorui::open_message_prompt("Installed", "", "OK", records("ok"), ButtonStyle::Primary);
    frame();
    press_keys({SDL_SCANCODE_ESCAPE});
    EXPECT_EQ(ran, std::vector<std::string>{"ok"});
    EXPECT_FALSE(shown());
    vantorui::open_status_prompt("Installing", "Please wait.");
    frame();
    press_keys({SDL_SCANCODE_ESCAPE});
    EXPECT_TRUE(shown());
    vantorui::close_prompt();
    EXPECT_EQ(g_menu_openings, 0);
    press_keys({SDL_SCANCODE_ESCAPE}); // no prompt: Escape opens the menu
    EXPECT_EQ(g_menu_openings, 1);
}

TEST_F(PromptFixture, MessagePromptHasOnlyTheCancelButtonWhichClosePromptAlsoRuns) {
    vantorui::open_message_prompt("Installed", "The mod was installed.", "OK", records("ok"), ButtonStyle::Primary);
    frame();
    PromptContext& p = prompt();
    EXPECT_EQ(p.button_row->get_display(), Display::Flex);
    EXPECT_EQ(p.confirm_button->get_display(), Display::None);
    EXPECT_EQ(p.cancel_button->get_display(), Display::Flex);
    EXPECT_EQ(button_text(p.cancel_button), "OK");
    EXPECT_EQ(p.cancel_button->get_style(), ButtonStyle::Primary);
    EXPECT_EQ(focused(), p.cancel_button);
    press_keys({SDL_SCANCODE_RETURN});
    EXPECT_EQ(ran, std::vector<std::string>{"ok"});
    EXPECT_FALSE(shown());

    vantorui::open_message_prompt("Failed", "Not a mod.", "OK", records("failed ok"), ButtonStyle::Danger);
    vantorui::close_prompt();
    EXPECT_EQ(ran, (std::vector<std::string>{"ok", "failed ok"}));
    EXPECT_FALSE(shown());
    vantorui::close_prompt(); // hidden: nothing
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(PromptFixture, StatusPromptHasNoButtonsAndIsReplacedInPlaceWithoutRunningAnything) {
    EXPECT_FALSE(shown()); // built hidden
    vantorui::open_status_prompt("Installing", "Please wait.");
    frame();
    PromptContext& p = prompt();
    EXPECT_TRUE(shown());
    EXPECT_EQ(p.button_row->get_display(), Display::None);
    EXPECT_EQ(text_of(p.header_label), "Installing");
    press_keys({SDL_SCANCODE_RETURN}); // no button to press
    EXPECT_TRUE(shown());

    open_confirm("next", 0);
    frame();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(vantorui::get_shown_contexts(), std::vector<ContextId>{p.prompt_context});
    EXPECT_EQ(p.button_row->get_display(), Display::Flex);
    EXPECT_EQ(text_of(p.header_label), "next header");
    EXPECT_EQ(button_text(p.confirm_button), "next yes");

    vantorui::open_status_prompt("Installing", "Again.");
    vantorui::close_prompt();
    EXPECT_EQ(ran, std::vector<std::string>{"next cancel"});
    EXPECT_FALSE(shown());
}

TEST_F(PromptFixture, ReplacingAShownConfirmPromptRunsItsCancelActionOnceThenShowsTheNewOne) {
    open_confirm("first", 1);
    frame();
    open_confirm("second", 0);
    EXPECT_EQ(ran, std::vector<std::string>{"first cancel"});
    frame();
    PromptContext& p = prompt();
    EXPECT_EQ(text_of(p.header_label), "second header");
    EXPECT_EQ(text_of(p.content_label), "second content");
    EXPECT_EQ(button_text(p.cancel_button), "second no");
    EXPECT_EQ(focused(), p.confirm_button); // the new prompt's choice, not the old one's
    press_keys({SDL_SCANCODE_RETURN});
    EXPECT_EQ(ran, (std::vector<std::string>{"first cancel", "second confirm"}));
    EXPECT_FALSE(shown());
}

// The focused button of the replaced prompt may be one that the new prompt hides: Enter
// must then press the new prompt's button (or, for a status prompt, nothing).
TEST_F(PromptFixture, EnterAfterAReplacementPressesTheNewPromptsButton) {
    open_confirm("question", 0);
    frame();
    vantorui::open_message_prompt("Done", "", "OK", records("ok"), ButtonStyle::Primary);
    frame();
    press_keys({SDL_SCANCODE_RETURN});
    EXPECT_EQ(ran, (std::vector<std::string>{"question cancel", "ok"}));
    EXPECT_FALSE(shown());

    ran.clear();
    open_confirm("question", 1);
    frame();
    vantorui::open_status_prompt("Working", "");
    frame();
    press_keys({SDL_SCANCODE_RETURN});
    EXPECT_TRUE(shown());
    EXPECT_EQ(ran, std::vector<std::string>{"question cancel"});
    vantorui::close_prompt();
}

TEST_F(PromptFixture, AnActionThatOpensAPromptKeepsTheNewPromptShownAndTheAnsweredOneSilent) {
    vantorui::open_confirm_prompt(
        "Install?", "One mod.", "Install", "Skip",
        [this] {
            ran.push_back("install");
            vantorui::open_status_prompt("Installing", "Please wait.");
        },
        records("skip"), ButtonStyle::Success, ButtonStyle::Danger, 0);
    frame();
    press_keys({SDL_SCANCODE_RETURN});
    EXPECT_EQ(ran, std::vector<std::string>{"install"});
    EXPECT_TRUE(shown());
    frame();
    EXPECT_EQ(text_of(prompt().header_label), "Installing");
    EXPECT_EQ(prompt().button_row->get_display(), Display::None);
    vantorui::close_prompt();
    EXPECT_FALSE(shown());
    EXPECT_EQ(ran, std::vector<std::string>{"install"});
}

TEST_F(PromptFixture, AnotherThreadOpensThePromptWithItsOwnContextKeptOpen) {
    ContextId own = vantorui::create_context();
    std::thread opener([&] {
        own.open();
        open_confirm("thread");
        EXPECT_EQ(vantorui::get_current_context(), own);
        own.close();
    });
    opener.join();
    EXPECT_TRUE(shown());
    frame();
    EXPECT_EQ(text_of(prompt().header_label), "thread header");
    EXPECT_EQ(focused(), prompt().cancel_button);
}

// The quit question from the main thread while the UI thread answers prompts: openers and
// presses take the locks in one order, so neither waits on the other for ever, and every
// opening is answered exactly once (by a press, by being replaced, or by the last close).
TEST_F(PromptFixture, OpeningFromAnotherThreadWhileFramesPressButtonsAnswersEachOpeningOnce) {
    constexpr int openings = 200;
    std::vector<std::atomic<int>> answers(openings);
    std::atomic<bool> done{false};
    std::thread opener([&] {
        for (int i = 0; i < openings; i++) {
            vantorui::open_confirm_prompt(
                "Quit?", "", "Quit", "Cancel", [&answers, i] { answers[i]++; }, [&answers, i] { answers[i]++; },
                ButtonStyle::Danger, ButtonStyle::Tertiary, uint8_t(i % 2));
            std::this_thread::yield();
        }
        done = true;
    });
    while (!done) {
        press_keys({SDL_SCANCODE_RETURN});
    }
    opener.join();
    vantorui::close_prompt();
    EXPECT_FALSE(shown());
    for (int i = 0; i < openings; i++) {
        EXPECT_EQ(answers[i].load(), 1) << i;
    }
}

TEST_F(PromptFixture, TheBoxIsCappedAt700WideInAWideWindow) {
    const std::string long_label(400, 'W');
    vantorui::open_confirm_prompt(long_label, long_label, long_label, "No", records("yes"), records("no"),
                                  ButtonStyle::Success, ButtonStyle::Danger, 0);
    frame();
    frame();
    PromptContext& p = prompt();
    Rml::Element* box = p.header_label->get_parent()->get_base();
    EXPECT_NEAR(box->GetOffsetWidth(), 700.0f, 0.5f); // dp ratio 1 at 1080 lines
    vantorui::close_prompt();
}

} // namespace prompt_tests
