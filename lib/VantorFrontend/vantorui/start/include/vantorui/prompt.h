#pragma once
// The program's one prompt: a centred box over a dimmed screen with a header, a text and
// up to two buttons, in a UI context of its own that is shown on top of everything else.
// Any thread may open or close it; a button's action runs on the UI thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "vantorui/element.h"
#include "vantorui/ui_context.h"
#include "vantorui/widgets.h"

namespace vantorui {

struct PromptContext {
    ContextId prompt_context = ContextId::null();
    Label* header_label = nullptr;
    Label* content_label = nullptr;
    Element* button_row = nullptr;
    Button* confirm_button = nullptr;
    Button* cancel_button = nullptr;
    // Run when the confirm button is pressed.
    std::function<void()> confirm_action;
    // Run when the cancel button is pressed, when a shown prompt is closed by close_prompt
    // and when a shown prompt is replaced by a new one.
    std::function<void()> cancel_action;
    // Counts the openings, so that a button press does not hide a prompt opened after it.
    uint64_t openings = 0;
    std::mutex mutex;
};

// The program-wide prompt (its element pointers are null before the UI starts).
PromptContext& get_prompt_context();

// Builds the prompt's context and elements, hidden; once per UI start.
void init_prompt_context();
// Forgets the prompt's context and elements (the UI destroyed them) and its actions.
void reset_prompt_context();

// Actions that can be run while the prompt's lock is held (the replaced prompt's cancel
// action, the one close_prompt runs) must not open or close the prompt.

// A prompt with two buttons; focus_index 0 focuses the confirm button, 1 the cancel one.
// Escape (or the controller's back button) hides it and runs neither action: both are
// dropped at the end of that UI frame, after the frame released the UI lock, so whatever an
// action holds is released then.
void open_confirm_prompt(const std::string& header, const std::string& content, const std::string& confirm_label,
                         const std::string& cancel_label, std::function<void()> confirm_action,
                         std::function<void()> cancel_action, ButtonStyle confirm_style, ButtonStyle cancel_style,
                         uint8_t focus_index);
// A prompt with one button (the cancel button), which runs `action`; so does Escape.
void open_message_prompt(const std::string& header, const std::string& content, const std::string& button_label,
                         std::function<void()> action, ButtonStyle button_style);
// A notice without buttons or actions, replaced or closed by whoever opened it.
void open_status_prompt(const std::string& header, const std::string& content);
// When the prompt is shown: runs its cancel action (when set) and hides it.
void close_prompt();

// Drops the actions of the questions that Escape put away; the UI frame calls it once it has
// released the UI lock.
void release_dismissed_prompt_actions();

// The buttons' pressed callbacks (UI thread).
void prompt_confirm_pressed();
void prompt_cancel_pressed();

} // namespace vantorui
