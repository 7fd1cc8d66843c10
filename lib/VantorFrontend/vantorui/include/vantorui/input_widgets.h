#pragma once
// The input widgets: a one-line text field, a row of text options of which one is
// selected, and a slider over a numeric range. Each is created in the open UI context
// through ContextId::create_element; the owner's changes are silent, the player's changes
// reach the registered callbacks.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorui/widgets.h"

namespace vantorui {

class TextInput : public Element {
public:
    // With `text_visible` false the field is a password field (its characters masked).
    TextInput(ResourceId id, Element* parent, bool text_visible = true);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "TextInput"; }
    // Makes the text the field's value; calls no callback.
    void set_text(std::string_view new_text) override;
    void add_text_changed_callback(std::function<void(const std::string&)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    const std::string& get_text() const { return text; }

private:
    std::string text;
    std::vector<std::function<void(const std::string&)>> text_changed_callbacks;
    std::function<void(bool)> focus_callback;
    Style focus_style{ResourceId::null()};
};

class RadioOption : public Element {
public:
    RadioOption(ResourceId id, Element* parent, std::string_view label, uint32_t index);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "LabelRadioOption"; }
    void set_pressed_callback(std::function<void(uint32_t)> callback) { on_pressed = std::move(callback); }
    void set_focus_callback(std::function<void(bool)> callback) { on_focus = std::move(callback); }
    uint32_t get_index() const { return index; }

private:
    Style hover_style{ResourceId::null()};
    Style checked_style{ResourceId::null()};
    Style focus_style{ResourceId::null()};
    Style disabled_style{ResourceId::null()};
    std::function<void(uint32_t)> on_pressed;
    std::function<void(bool)> on_focus;
    uint32_t index;
};

class Radio : public Container {
public:
    Radio(ResourceId id, Element* parent);
    void set_nav_auto(NavDirection dir) override;
    void set_nav_none(NavDirection dir) override;
    void set_nav(NavDirection dir, Element* element) override;
    void set_nav_manual(NavDirection dir, const std::string& target) override;
    void process_event(const Event& event) override;
    ElementValue get_input_value() override { return index; }
    // A float or double is truncated to an index; no value is ignored. Silent.
    void set_input_value(const ElementValue& value) override;
    std::string_view get_type_name() override { return "LabelRadio"; }

    void add_option(std::string_view label);
    // Selects silently; an index past the options leaves none looking selected.
    void set_index(uint32_t new_index);
    uint32_t get_index() const { return index; }
    const std::vector<RadioOption*>& get_options() const { return options; }
    void add_index_changed_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);

private:
    void select(uint32_t new_index, bool force, bool notify);
    // The options a navigation setting in that direction passes on to.
    std::vector<RadioOption*> nav_targets(NavDirection dir) const;

    std::vector<RadioOption*> options;
    uint32_t index = 0;
    std::vector<std::function<void(uint32_t)>> index_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

// How a slider writes its value: with `precision` decimals, as a whole percent, or (any
// other value) as a whole number.
enum class SliderType : int32_t { Double = 0, Percent = 1, Integer = 2 };

class Slider : public Element {
public:
    Slider(ResourceId id, Element* parent, SliderType type);
    void process_event(const Event& event) override;
    ElementValue get_input_value() override { return value; }
    // Any number, as a double, applied like set_value; no value is ignored.
    void set_input_value(const ElementValue& new_value) override;
    std::string_view get_type_name() override { return "Slider"; }

    // Snaps to the step (halves away from zero) and, when that changes the value, moves
    // the handle and the text. Silent.
    void set_value(double new_value);
    double get_value() const { return value; }
    void set_min_value(double v) { min_value = v; }
    void set_max_value(double v) { max_value = v; }
    void set_step_value(double v) { step_value = v; }
    void set_precision(int32_t v) { precision = v; }
    double get_min_value() const { return min_value; }
    double get_max_value() const { return max_value; }
    double get_step_value() const { return step_value; }
    void add_value_changed_callback(std::function<void(double)> callback);
    void set_focus_callback(std::function<void(bool)> callback);

    Label* get_value_label() const { return value_label; }
    Clickable* get_handle() const { return handle; }
    // The text the slider shows for a value.
    std::string format_value(double v) const;

private:
    void change_value(double new_value, bool notify);
    // Places the handle and writes the text for the current value.
    void show_value();
    void pointer_at(float x);

    SliderType type;
    Label* value_label = nullptr;
    Clickable* track_area = nullptr;
    Clickable* track = nullptr;
    Clickable* handle = nullptr;
    double value = 50.0;
    double min_value = 0.0;
    double max_value = 100.0;
    double step_value = 0.0;
    int32_t precision = 0;
    std::vector<std::function<void(double)>> value_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

} // namespace vantorui
