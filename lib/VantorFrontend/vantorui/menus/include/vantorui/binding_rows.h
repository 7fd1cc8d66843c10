#pragma once
// The rows of the controls page's mapping view: one row per game input with its name, two
// binding buttons (the input's two bindings, a key name or a controller glyph, or a pulsing
// red recording dot while a new binding is being scanned) and a trash or reset button. The
// rows never read or write input profiles: the page hands them their bindings and receives
// their requests through the three callbacks.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorui/input/input.h"
#include "vantorui/select.h"
#include "vantorui/widgets.h"

namespace vantorui {

struct GameInputContext {
    std::string name;
    std::string description;
    vantorinput::GameInput input = vantorinput::GameInput::A;
    bool clearable = true; // false: the reset button instead of the trash button
};

// An invisible box `margin` dp larger than its parent on every side: scrolling it into view
// brings the parent into view with that margin.
class ScrollBuffer : public Element {
public:
    ScrollBuffer(ResourceId id, Element* parent, float margin);
    std::string_view get_type_name() override { return "ScrollBuffer"; }
};

class BindingButton : public Element {
public:
    BindingButton(ResourceId id, Element* parent, std::string binding_text);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "BindingButton"; }
    // "UNKNOWN" shows the question-mark icon instead of a text.
    void set_binding_text(std::string text);
    void set_recording(bool recording);
    void add_pressed_callback(std::function<void()> callback);

    bool is_recording() const { return recording; }
    const std::string& get_binding_text() const { return binding_text; }
    Element* get_text_element() const { return text_element; }
    Svg* get_question_icon() const { return question_icon; }
    Element* get_recording_indicator() const { return recording_indicator; }
    Element* get_recording_dot() const { return recording_dot; }

    // The recording dot's scale at `ms` milliseconds since start: 0.85 +- 0.075 over 1.5 s.
    static float recording_dot_scale(float ms);

private:
    bool recording = false;
    std::string binding_text;
    Element* text_element = nullptr;
    Svg* question_icon = nullptr;
    Element* recording_indicator = nullptr;
    Element* recording_dot = nullptr;
    Element* recording_ring_frame = nullptr;
    Svg* recording_ring = nullptr;
    Style hover_style{ResourceId::null()};
    Style focus_style{ResourceId::null()};
    Style disabled_style{ResourceId::null()};
    std::vector<std::function<void()>> pressed_callbacks;
};

class GameInputRow : public Element {
public:
    GameInputRow(ResourceId id, Element* parent, const GameInputContext& context, std::function<void()> on_hover,
                 std::function<void(vantorinput::GameInput, int)> on_binding_pressed,
                 std::function<void(vantorinput::GameInput, bool)> on_clear_or_reset);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameInputRow"; }
    // Ends recording on every button; changes the text of the buttons whose binding changed.
    void set_bindings(const std::vector<vantorinput::InputField>& new_bindings);
    // A line under the input's name telling why the row's last binding was not made; empty
    // text hides it.
    void set_notice(const std::string& text);
    const std::string& get_notice() const { return notice_text; }

    vantorinput::GameInput get_input() const { return input; }
    const std::vector<BindingButton*>& get_binding_buttons() const { return binding_buttons; }
    IconButton* get_clear_or_reset_button() const { return clear_or_reset_button; }
    ScrollBuffer* get_scroll_buffer() const { return scroll_buffer; }

private:
    vantorinput::GameInput input;
    std::vector<vantorinput::InputField> bindings;
    ScrollBuffer* scroll_buffer = nullptr;
    std::vector<BindingButton*> binding_buttons;
    IconButton* clear_or_reset_button = nullptr;
    Label* notice = nullptr;
    std::string notice_text;
    Style active_style{ResourceId::null()};
    std::function<void()> on_hover;
};

} // namespace vantorui
