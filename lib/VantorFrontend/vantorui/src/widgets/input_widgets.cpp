/*
 * Defines three input widgets built on Element: a text field, a radio group made of RadioOption
 * children, and a slider. Each widget's process_event turns framework events (Text, Focus, Click,
 * Hover, Enable, Update, Navigate) into style toggles and calls to callbacks registered through
 * the add_/set_ methods. Radio creates its options through the current context, chains them left
 * and right, and passes outer navigation settings on to the options at the ends of the row. Slider
 * builds a label, a track area, a track and a handle, maps pointer positions and arrow keys to a
 * stepped value, and redraws through show_value. Values set through set_index, set_value or
 * set_input_value update the display without calling any callback, while user actions do call
 * them.
 */
#include "vantorui/input_widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantorui {

// ---- TextInput ----------------------------------------------------------------------------

TextInput::TextInput(ResourceId id, Element* parent, bool text_visible)
    : Element(id, parent, events(EventType::Focus, EventType::Text), "input", false) {
    // The padding is 8 - w so that border plus padding add up to 8 on each side. For example, a
    // border width of 1 gives a padding of 7.
    const float w = theme::border_width;
    set_min_width(60);
    set_border_width(w);
    set_border_color(ThemeColor::TextA50);
    set_padding(8 - w);
    set_border_radius(theme::border_radius_sm);
    set_focusable(true);
    // Only up and down leave the field: left and right move the caret.
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_tab_index_auto();
    focus_style.set_border_color(ThemeColor::Primary);
    add_style(&focus_style, "focus");
    if (!text_visible) {
        set_attribute("type", "password");
    }
}

// Stores the text and mirrors it into the "value" attribute; the text-changed callbacks run only
// for Text events, not for this call.
void TextInput::set_text(std::string_view new_text) {
    text = std::string(new_text);
    set_attribute("value", text);
}

void TextInput::add_text_changed_callback(std::function<void(const std::string&)> callback) {
    text_changed_callbacks.push_back(std::move(callback));
}

void TextInput::set_focus_callback(std::function<void(bool)> callback) {
    focus_callback = std::move(callback);
}

// A Text event replaces the stored text before the callbacks run, in the order they were added, so
// each callback sees the new text. A Focus event reports to the focus callback first and then
// toggles the focus style.
void TextInput::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Text:
        text = std::get<EventText>(event.variant).text;
        for (const auto& callback : text_changed_callbacks) {
            callback(text);
        }
        break;
    case EventType::Focus: {
        bool active = std::get<EventFocus>(event.variant).active;
        if (focus_callback) {
            focus_callback(active);
        }
        set_style_enabled("focus", active);
        break;
    }
    default: break;
    }
}

// ---- Radio --------------------------------------------------------------------------------

RadioOption::RadioOption(ResourceId id, Element* parent, std::string_view label, uint32_t option_index)
    : Element(id, parent,
              events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable, EventType::Update,
                     EventType::MouseButton),
              "label", true),
      index(option_index) {
    const float w = theme::border_width;
    enable_focus();
    set_text(label);
    set_cursor(Cursor::Pointer);
    set_typography(ThemeTypography::LabelMD);
    // The bottom border keeps its width while the option is unchecked, but its colour is given a
    // second argument of 0; the checked style only changes the colour, so checking an option does
    // not shift its text.
    set_border_color(ThemeColor::Text, 0);
    set_border_bottom_width(w);
    set_color(ThemeColor::TextInactive);
    set_padding_top(8);
    // The bottom padding is 8 - w so that padding plus border match the top padding of 8.
    set_padding_bottom(8 - w);
    set_text_transform(TextTransform::Uppercase);
    set_height_auto();
    set_opacity(1);

    hover_style.set_color(ThemeColor::WhiteA80);
    checked_style.set_color(ThemeColor::White);
    checked_style.set_border_color(ThemeColor::Text);
    focus_style.set_border_color(ThemeColor::SecondaryA80);
    disabled_style.set_color(ThemeColor::TextInactive);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    add_style(&hover_style, "hover");
    add_style(&checked_style, "checked");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
}

// A click reports this option's own index, which was fixed when it was created, to on_pressed.
// Gaining focus queues an update, and the Update case then passes focus_style to
// pulse_focus_color.
void RadioOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (on_pressed) {
            on_pressed(index);
        }
        break;
    case EventType::Hover: set_style_enabled("hover", std::get<EventHover>(event.variant).active); break;
    case EventType::Focus: {
        bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("focus", active);
        if (active) {
            queue_update();
        }
        if (on_focus) {
            on_focus(active);
        }
        break;
    }
    case EventType::Enable: set_pressable_enabled(*this, std::get<EventEnable>(event.variant).active); break;
    case EventType::Update: pulse_focus_color(*this, focus_style); break;
    default: break;
    }
}

Radio::Radio(ResourceId id, Element* parent)
    : Container(id, parent, FlexDirection::Row, JustifyContent::FlexStart,
                events(EventType::Focus, EventType::Enable, EventType::Update)) {
    set_gap(24);
    set_align_items(AlignItems::FlexStart);
    set_as_navigation_container(NavigationType::Horizontal);
}

// The option's index equals the number of options before it. The first option starts checked,
// holds primary focus and sets index to 0. Each later option is linked both ways to the one before
// it, so the third option (position 2) gets Left set to option 1, and option 1 gets Right set to
// it.
void Radio::add_option(std::string_view label) {
    auto position = uint32_t(options.size());
    RadioOption* option = get_current_context().create_element<RadioOption>(this, label, position);
    // Pressing an option focuses it first and then selects it with notify set, so the
    // index-changed callbacks fire only when the selection really changes.
    option->set_pressed_callback([this, option](uint32_t i) {
        option->focus();
        select(i, false, true);
    });
    option->set_focus_callback([this](bool active) {
        if (focus_callback) {
            focus_callback(active);
        }
    });
    options.push_back(option);
    if (position == 0) {
        option->set_style_enabled("checked", true);
        option->set_as_primary_focus(true);
        index = 0;
    } else {
        RadioOption* previous = options[position - 1];
        previous->set_nav(NavDirection::Right, option);
        option->set_nav(NavDirection::Left, previous);
    }
}

// Without force, selecting the current index does nothing. The old option is unmarked and the new
// one marked only when they are in range, but index is assigned either way. For example, with 3
// options, select(5) unchecks the old option, checks none and stores 5.
void Radio::select(uint32_t new_index, bool force, bool notify) {
    if (new_index == index && !force) {
        return;
    }
    if (index < options.size()) {
        options[index]->set_style_enabled("checked", false);
        options[index]->set_as_primary_focus(false);
    }
    if (new_index < options.size()) {
        options[new_index]->set_style_enabled("checked", true);
        options[new_index]->set_as_primary_focus(true);
    }
    index = new_index;
    if (notify) {
        for (const auto& callback : index_changed_callbacks) {
            callback(new_index);
        }
    }
}

void Radio::set_index(uint32_t new_index) {
    select(new_index, false, false);
}

// Only uint32_t, float and double alternatives are handled; any other ElementValue alternative is
// ignored. Floating values pass through truncate_to_u32.
void Radio::set_input_value(const ElementValue& value) {
    if (const auto* u = std::get_if<uint32_t>(&value)) {
        set_index(*u);
    } else if (const auto* f = std::get_if<float>(&value)) {
        set_index(truncate_to_u32(*f));
    } else if (const auto* d = std::get_if<double>(&value)) {
        set_index(truncate_to_u32(*d));
    }
}

void Radio::add_index_changed_callback(std::function<void(uint32_t)> callback) {
    index_changed_callbacks.push_back(std::move(callback));
}

void Radio::set_focus_callback(std::function<void(bool)> callback) {
    focus_callback = std::move(callback);
}

// Outer links for Up and Down apply to every option. Right applies only to the last option and
// Left only to the first, so the inner left and right links made by add_option are kept. With no
// options, the result is empty.
std::vector<RadioOption*> Radio::nav_targets(NavDirection dir) const {
    if (options.empty()) {
        return {};
    }
    switch (dir) {
    case NavDirection::Up:
    case NavDirection::Down: return options;
    case NavDirection::Right: return {options.back()};
    case NavDirection::Left: return {options.front()};
    }
    return {};
}

// The nav setters apply to the Radio and then to the options that exist at that moment. Options
// added later do not inherit the setting, and adding an option resets the previous last option's
// Right link to the new option.
void Radio::set_nav_auto(NavDirection dir) {
    Element::set_nav_auto(dir);
    for (RadioOption* option : nav_targets(dir)) {
        option->set_nav_auto(dir);
    }
}

void Radio::set_nav_none(NavDirection dir) {
    Element::set_nav_none(dir);
    for (RadioOption* option : nav_targets(dir)) {
        option->set_nav_none(dir);
    }
}

void Radio::set_nav(NavDirection dir, Element* element) {
    Element::set_nav(dir, element);
    for (RadioOption* option : nav_targets(dir)) {
        option->set_nav(dir, element);
    }
}

void Radio::set_nav_manual(NavDirection dir, const std::string& target) {
    Element::set_nav_manual(dir, target);
    for (RadioOption* option : nav_targets(dir)) {
        option->set_nav_manual(dir, target);
    }
}

// Enabling or disabling the group is passed on to each option. A focus change is reported only
// when the group has at least one option.
void Radio::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Enable: {
        bool active = std::get<EventEnable>(event.variant).active;
        for (RadioOption* option : options) {
            option->set_enabled(active);
        }
        break;
    }
    case EventType::Focus:
        if (!options.empty() && focus_callback) {
            focus_callback(std::get<EventFocus>(event.variant).active);
        }
        break;
    default: break;
    }
}

// ---- Slider -------------------------------------------------------------------------------

Slider::Slider(ResourceId id, Element* parent, SliderType slider_type)
    : Element(id, parent, events(EventType::Focus, EventType::Enable, EventType::Update, EventType::Navigate), "div",
              false),
      type(slider_type) {
    // The element tree is: value label, then a track area that fills the remaining width, then the
    // track inside it, then the handle inside the track. The handle's left offset in percent marks
    // the value.
    ContextId context = get_current_context();
    set_cursor(Cursor::Pointer);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_text_align(TextAlign::Left);
    set_min_width(120);
    enable_focus();
    // Left and right arrive as Navigate events instead of moving focus.
    set_nav_none(NavDirection::Left);
    set_nav_none(NavDirection::Right);

    value_label = context.create_element<Label>(this, "0", LabelStyle::Normal);
    value_label->set_margin_right(20);
    value_label->set_min_width(60);
    value_label->set_max_width(60);

    track_area = context.create_element<Clickable>(this, true);
    track_area->set_flex(1, 0);

    track = context.create_element<Clickable>(track_area, true);
    track->set_width(100, Unit::Percent);
    track->set_height(2);
    track->set_margin_top(8);
    track->set_background_color(ThemeColor::WhiteA20);

    handle = context.create_element<Clickable>(track, true);
    handle->set_position(Position::Relative);
    handle->set_width(16);
    handle->set_height(16);
    // A margin-top of -7 centres the 16px handle on the 2px track, because (16 - 2) / 2 = 7. The
    // left and right margins of -8 centre it horizontally on its left offset.
    handle->set_margin_top(-7);
    handle->set_margin_right(-8);
    handle->set_margin_left(-8);
    handle->set_background_color(ThemeColor::TextDim);
    handle->set_border_radius(theme::border_radius_sm);
    handle->set_cursor(Cursor::Pointer);

    // Clicks and drags on the area, the track and the handle all go to pointer_at, which ignores
    // y. Pressing the handle only focuses the slider, so the value moves only once the handle is
    // dragged.
    auto on_click = [this](float x, float) { pointer_at(x); };
    auto on_drag = [this](float x, float, DragPhase) { pointer_at(x); };
    track_area->add_pressed_callback(on_click);
    track->add_pressed_callback(on_click);
    track_area->add_dragged_callback(on_drag);
    track->add_dragged_callback(on_drag);
    handle->add_dragged_callback(on_drag);
    handle->add_pressed_callback([this](float, float) { focus(); });

    // Draws the initial value, so the label and the handle match value, min_value and max_value
    // before any input.
    show_value();
}

namespace {
// The value truncated toward zero, held in range (a mod may pass any float).
int slider_whole_part(double v) {
    // NaN becomes 0.
    if (std::isnan(v)) {
        return 0;
    }
    // The value is clamped before the cast because converting a double outside the int range is
    // undefined behaviour. For example, -3.7 gives -3 and 1e12 gives INT32_MAX.
    return int(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}
} // namespace

std::string Slider::format_value(double v) const {
    char text[32];
    switch (type) {
    case SliderType::Double: std::snprintf(text, sizeof(text), "%.*f", precision, v); break;
    case SliderType::Percent: std::snprintf(text, sizeof(text), "%d%%", slider_whole_part(v)); break;
    default: std::snprintf(text, sizeof(text), "%d", slider_whole_part(v)); break;
    }
    return text;
}

// A non-zero step snaps the value to the nearest multiple of the step. For example, with a step of
// 0.25, 1.1 / 0.25 = 4.4 rounds to 4 and gives 1.0. The step count is clamped to the int32 range.
// The value is not clamped to min and max here, and the callbacks run only when the stored value
// actually changes.
void Slider::change_value(double new_value, bool notify) {
    if (step_value != 0.0) {
        double steps = std::round(new_value / step_value);
        steps = std::clamp(steps, double(INT32_MIN), double(INT32_MAX));
        new_value = steps * step_value;
    }
    if (new_value == value) {
        return;
    }
    value = new_value;
    show_value();
    if (notify) {
        for (const auto& callback : value_changed_callbacks) {
            callback(value);
        }
    }
}

void Slider::show_value() {
    // Only the handle position is clamped. For example, min 0, max 200 and value 50 give a left
    // offset of 25%, and a value above max pins the handle at 100%.
    double ratio = std::clamp((value - min_value) / (max_value - min_value), 0.0, 1.0);
    handle->set_left(float(ratio * 100.0), Unit::Percent);
    value_label->set_text(format_value(value));
}

void Slider::set_value(double new_value) {
    change_value(new_value, false);
}

void Slider::set_input_value(const ElementValue& new_value) {
    if (const auto* u = std::get_if<uint32_t>(&new_value)) {
        set_value(double(*u));
    } else if (const auto* f = std::get_if<float>(&new_value)) {
        set_value(double(*f));
    } else if (const auto* d = std::get_if<double>(&new_value)) {
        set_value(*d);
    }
}

void Slider::add_value_changed_callback(std::function<void(double)> callback) {
    value_changed_callbacks.push_back(std::move(callback));
}

void Slider::set_focus_callback(std::function<void(bool)> callback) {
    focus_callback = std::move(callback);
}

// x is an absolute coordinate. It is made relative to the track area and divided by the area's
// width, so with left 100, width 200 and x 150 the ratio is 0.25. A zero width maps to min_value.
// The change notifies, and the slider then takes focus.
void Slider::pointer_at(float x) {
    float width = track_area->get_client_width();
    double ratio = width > 0 ? std::clamp(double(x - track_area->get_absolute_left()) / width, 0.0, 1.0) : 0.0;
    change_value(min_value + ratio * (max_value - min_value), true);
    focus();
}

void Slider::process_event(const Event& event) {
    switch (event.type) {
    // Right adds one step and Left subtracts one; any other direction is ignored. The aim is
    // clamped to min and max, and change_value then snaps it. For example, value 0.9, step 0.25
    // and max 1 give 1.15, which is clamped to 1.0. With a step of 0, the aim equals the value and
    // nothing happens.
    case EventType::Navigate: {
        NavDirection direction = std::get<EventNavigate>(event.variant).direction;
        double aim;
        if (direction == NavDirection::Right) {
            aim = value + step_value;
        } else if (direction == NavDirection::Left) {
            aim = value - step_value;
        } else {
            break;
        }
        if (aim > max_value) {
            aim = max_value;
        } else if (aim < min_value) {
            aim = min_value;
        }
        if (aim != value) {
            change_value(aim, true);
        }
        break;
    }
    case EventType::Focus: {
        bool active = std::get<EventFocus>(event.variant).active;
        handle->set_style_enabled("focus", active);
        if (active) {
            queue_update();
        }
        if (focus_callback) {
            focus_callback(active);
        }
        break;
    }
    // Disabling removes the cursor and focusability and greys the handle; enabling restores the
    // pointer, focusability and the normal handle colour.
    case EventType::Enable: {
        bool active = std::get<EventEnable>(event.variant).active;
        set_cursor(active ? Cursor::Pointer : Cursor::None);
        set_focusable(active);
        handle->set_background_color(active ? ThemeColor::TextDim : ThemeColor::BW25);
        break;
    }
    // While the handle has its focus style, each update sets a pulsing colour and queues the next
    // update. The loop starts when focus is gained and stops at the first update after focus is
    // lost.
    case EventType::Update:
        if (!is_enabled()) {
            handle->set_background_color(ThemeColor::BW25);
        } else if (handle->is_style_enabled("focus")) {
            handle->set_background_color(get_pulse_color(750));
            queue_update();
        } else {
            handle->set_background_color(ThemeColor::TextDim);
        }
        break;
    default: break;
    }
}

} // namespace vantorui
