// The shared prompt: its element tree, the three ways to fill and show it, closing it,
// and its two buttons.
//
// Locks: every operation takes the UI tree lock before the prompt's own lock. The UI frame
// holds the tree lock while a button handler runs, and opening the prompt's context takes
// it too, so taking the prompt's lock first could deadlock an opener against a press.
#include "vantorui/prompt.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/Event.h>
#include <RmlUi/Core/Types.h>

#include "vantorui/document.h"
#include "vantorui/style.h"
#include "vantorui/theme.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"

namespace vantorui {

namespace {

enum class PromptKind { Confirm, Message, Status };

struct PromptRequest {
    PromptKind kind;
    const std::string& header;
    const std::string& content;
    const std::string* confirm_label;
    const std::string* cancel_label;
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
    ButtonStyle confirm_style;
    ButtonStyle cancel_style;
    uint8_t focus_index;
};

PromptContext& shared_prompt() {
    static PromptContext* prompt = new PromptContext(); // lives to the end of the process
    return *prompt;
}

void answer_prompt(bool confirmed);
void dismiss_prompt();

// Escape and the controller's back button on a shown prompt: a prompt with one button takes
// them as that button; a question with two buttons goes away unanswered, running neither
// action, so that what it asked about stays as it was (a page keeps its unapplied changes and
// stays open); a prompt without buttons waits for its opener. The keys reach the prompt's
// document wherever its focus is, also when nothing in it has the focus yet.
struct PromptKeys : Rml::EventListener {
    void ProcessEvent(Rml::Event& event) override {
        const MenuAction action = get_menu_action_for_key(event.GetParameter<int>("key_identifier", 0));
        if (action != MenuAction::Back && action != MenuAction::Toggle) {
            return;
        }
        PromptContext& p = shared_prompt();
        bool has_cancel = false;
        bool has_confirm = false;
        {
            std::lock_guard lock(p.mutex);
            has_cancel = p.cancel_button != nullptr && p.cancel_button->get_display() != Display::None;
            has_confirm = p.confirm_button != nullptr && p.confirm_button->get_display() != Display::None;
        }
        event.StopPropagation();
        if (has_cancel && has_confirm) {
            dismiss_prompt();
        } else if (has_cancel) {
            answer_prompt(false);
        }
    }
};

PromptKeys& prompt_keys() {
    static PromptKeys* keys = new PromptKeys(); // lives to the end of the process, as the prompt does
    return *keys;
}

void fill_and_show_prompt(PromptRequest request) {
    std::lock_guard ui_lock(ui_state_mutex());
    PromptContext& p = shared_prompt();
    std::lock_guard lock(p.mutex);
    if (p.prompt_context == ContextId::null()) {
        std::printf("[ERROR] The prompt \"%s\" was opened while the UI is not running\n", request.header.c_str());
        std::fflush(stdout);
        return;
    }
    std::function<void()> previous_cancel = std::move(p.cancel_action);
    p.cancel_action = nullptr;

    Element* focus = p.confirm_button;
    if (request.kind == PromptKind::Message || (request.kind == PromptKind::Confirm && request.focus_index == 1)) {
        focus = p.cancel_button;
    }
    const bool shown = is_context_shown(p.prompt_context);

    ContextId previous_context = try_close_current_context();
    p.prompt_context.open();
    p.header_label->set_text(request.header);
    p.content_label->set_text(request.content);
    switch (request.kind) {
    case PromptKind::Confirm:
        p.button_row->set_display(Display::Flex);
        p.confirm_button->set_display(Display::Flex);
        p.cancel_button->set_display(Display::Flex);
        p.confirm_button->set_text(*request.confirm_label);
        p.cancel_button->set_text(*request.cancel_label);
        p.confirm_action = std::move(request.confirm_action);
        p.cancel_action = std::move(request.cancel_action);
        p.confirm_button->set_style(request.confirm_style);
        p.cancel_button->set_style(request.cancel_style);
        break;
    case PromptKind::Message:
        p.button_row->set_display(Display::Flex);
        p.confirm_button->set_display(Display::None);
        p.cancel_button->set_display(Display::Flex);
        p.cancel_button->set_text(*request.cancel_label);
        p.confirm_action = nullptr;
        p.cancel_action = std::move(request.cancel_action);
        p.cancel_button->set_style(request.cancel_style);
        break;
    case PromptKind::Status:
        p.button_row->set_display(Display::None);
        p.confirm_button->set_display(Display::None);
        p.cancel_button->set_display(Display::None);
        p.confirm_action = nullptr;
        p.cancel_action = nullptr;
        break;
    }
    if (shown) {
        // A prompt refilled in place moves the keyboard focus to its own choice (a status
        // prompt drops it); otherwise a button that it hides would keep the focus, and
        // Enter would press that button.
        Element* focused = p.prompt_context.get_focused_element();
        if (focused == p.confirm_button || focused == p.cancel_button) {
            if (request.kind == PromptKind::Status) {
                focused->get_base()->Blur();
            } else {
                focus->focus();
            }
        }
    }
    p.prompt_context.close();
    if (previous_context != ContextId::null()) {
        previous_context.open();
    }

    p.prompt_context.set_autofocus_element(focus);
    p.openings++;

    if (!shown) {
        // Where the pointer was over an earlier prompt says nothing about this one: the
        // keys bring the focus back to this prompt's own choice.
        if (Document* root = p.prompt_context.get_root_element(); root != nullptr) {
            root->forget_element(root->get_last_hovered_element());
        }
    }

    if (shown) {
        // The prompt being replaced counts as cancelled.
        if (previous_cancel) {
            previous_cancel();
        }
    } else {
        show_context(p.prompt_context);
    }
}

// A press answers the prompt: the other button's action can no longer run, and the prompt
// is hidden after the action unless the action (or another thread) opened a new prompt or
// closed it meanwhile.
void answer_prompt(bool confirmed) {
    std::lock_guard ui_lock(ui_state_mutex());
    PromptContext& p = shared_prompt();
    std::function<void()> action;
    uint64_t opening = 0;
    {
        std::lock_guard lock(p.mutex);
        action = std::move(confirmed ? p.confirm_action : p.cancel_action);
        p.confirm_action = nullptr;
        p.cancel_action = nullptr;
        opening = p.openings;
    }
    if (action) {
        action();
    }
    std::lock_guard lock(p.mutex);
    if (p.openings == opening && p.prompt_context != ContextId::null() && is_context_shown(p.prompt_context)) {
        hide_context(p.prompt_context);
    }
}

// The actions of questions put away unanswered, waiting for the frame to release the UI lock.
struct DismissedActions {
    std::mutex mutex;
    std::vector<std::function<void()>> actions;
};

DismissedActions& dismissed_actions() {
    static DismissedActions* dismissed = new DismissedActions(); // lives to the end of the process
    return *dismissed;
}

// Hides the prompt without answering it: both actions are dropped unrun. What they hold may
// clean up when it goes (files removed from the disk): they go at the end of the frame, once
// the frame released the UI lock, not under it.
void dismiss_prompt() {
    std::lock_guard ui_lock(ui_state_mutex());
    PromptContext& p = shared_prompt();
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
    {
        std::lock_guard lock(p.mutex);
        confirm_action = std::move(p.confirm_action);
        cancel_action = std::move(p.cancel_action);
        p.confirm_action = nullptr;
        p.cancel_action = nullptr;
        if (p.prompt_context != ContextId::null() && is_context_shown(p.prompt_context)) {
            hide_context(p.prompt_context);
        }
    }
    DismissedActions& dismissed = dismissed_actions();
    std::lock_guard lock(dismissed.mutex);
    dismissed.actions.push_back(std::move(confirm_action));
    dismissed.actions.push_back(std::move(cancel_action));
}

} // namespace

PromptContext& get_prompt_context() {
    return shared_prompt();
}

void init_prompt_context() {
    std::lock_guard ui_lock(ui_state_mutex());
    PromptContext& p = shared_prompt();
    std::lock_guard lock(p.mutex);
    ContextId context = create_context();
    context.open();

    Element* overlay = context.create_element<Element>(context.get_root_element(), 0, "div");
    overlay->set_display(Display::Flex);
    overlay->set_flex_direction(FlexDirection::Column);
    overlay->set_background_color(ThemeColor::Transparent);

    Element* backdrop = context.create_element<Element>(overlay);
    backdrop->set_background_color(ThemeColor::BGOverlay);
    backdrop->set_position(Position::Absolute);
    backdrop->set_inset(0.0f);

    Element* centring = context.create_element<Element>(overlay);
    centring->set_display(Display::Flex);
    centring->set_position(Position::Absolute);
    centring->set_inset(0.0f);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    Element* box = context.create_element<Element>(centring);
    box->set_display(Display::Flex);
    box->set_position(Position::Relative);
    box->set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    box->set_flex_direction(FlexDirection::Column);
    box->set_width(100.0f, Unit::Percent);
    box->set_max_width(700.0f);
    box->set_height_auto();
    box->set_margin_auto();
    box->set_border_width(1.1f);
    box->set_border_radius(16.0f);
    box->set_border_color(ThemeColor::WhiteA20);
    box->set_background_color(ThemeColor::ModalOverlay);

    Label* header = context.create_element<Label>(box, "", LabelStyle::Annotation);
    header->set_margin(24.0f);

    Label* content = context.create_element<Label>(box, "", LabelStyle::Normal);
    content->set_margin(24.0f);
    content->set_margin_top(0.0f);

    Element* row = context.create_element<Element>(box);
    row->set_display(Display::Flex);
    row->set_flex_direction(FlexDirection::Row);
    row->set_as_navigation_container(NavigationType::Horizontal);
    row->set_justify_content(JustifyContent::SpaceBetween);
    row->set_align_items(AlignItems::Center);
    row->set_padding(24.0f);
    row->set_border_top_width(1.1f);
    row->set_border_top_color(ThemeColor::BorderSoft);

    Button* confirm = context.create_element<Button>(row, "", ButtonStyle::Success, 72u);
    confirm->set_min_width(185.0f);
    confirm->add_pressed_callback(&prompt_confirm_pressed);

    Button* cancel = context.create_element<Button>(row, "", ButtonStyle::Danger, 72u);
    cancel->set_min_width(185.0f);
    cancel->add_pressed_callback(&prompt_cancel_pressed);

    context.get_document()->AddEventListener(Rml::EventId::Keydown, &prompt_keys());
    context.close();

    p.prompt_context = context;
    p.header_label = header;
    p.content_label = content;
    p.button_row = row;
    p.confirm_button = confirm;
    p.cancel_button = cancel;
    p.confirm_action = nullptr;
    p.cancel_action = nullptr;
}

void reset_prompt_context() {
    std::lock_guard ui_lock(ui_state_mutex());
    PromptContext& p = shared_prompt();
    std::lock_guard lock(p.mutex);
    p.prompt_context = ContextId::null();
    p.header_label = nullptr;
    p.content_label = nullptr;
    p.button_row = nullptr;
    p.confirm_button = nullptr;
    p.cancel_button = nullptr;
    p.confirm_action = nullptr;
    p.cancel_action = nullptr;
}

void open_confirm_prompt(const std::string& header, const std::string& content, const std::string& confirm_label,
                         const std::string& cancel_label, std::function<void()> confirm_action,
                         std::function<void()> cancel_action, ButtonStyle confirm_style, ButtonStyle cancel_style,
                         uint8_t focus_index) {
    fill_and_show_prompt({PromptKind::Confirm, header, content, &confirm_label, &cancel_label,
                          std::move(confirm_action), std::move(cancel_action), confirm_style, cancel_style,
                          focus_index});
}

void open_message_prompt(const std::string& header, const std::string& content, const std::string& button_label,
                         std::function<void()> action, ButtonStyle button_style) {
    fill_and_show_prompt({PromptKind::Message, header, content, nullptr, &button_label, nullptr, std::move(action),
                          ButtonStyle::Success, button_style, 1});
}

void open_status_prompt(const std::string& header, const std::string& content) {
    fill_and_show_prompt({PromptKind::Status, header, content, nullptr, nullptr, nullptr, nullptr, ButtonStyle::Success,
                          ButtonStyle::Danger, 0});
}

void close_prompt() {
    std::lock_guard ui_lock(ui_state_mutex());
    PromptContext& p = shared_prompt();
    std::lock_guard lock(p.mutex);
    if (p.prompt_context == ContextId::null() || !is_context_shown(p.prompt_context)) {
        return;
    }
    if (p.cancel_action) {
        p.cancel_action();
    }
    hide_context(p.prompt_context);
}

void release_dismissed_prompt_actions() {
    DismissedActions& dismissed = dismissed_actions();
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard lock(dismissed.mutex);
        actions.swap(dismissed.actions);
    }
    actions.clear(); // without any lock
}

void prompt_confirm_pressed() {
    answer_prompt(true);
}

void prompt_cancel_pressed() {
    answer_prompt(false);
}

} // namespace vantorui
