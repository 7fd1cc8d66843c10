/*
 * Builds the rows of a bindings list. Each GameInputRow shows an input's name, two BindingButtons
 * for binding slots 0 and 1, a clear-or-reset IconButton, and a ScrollBuffer that scrolls the row
 * into view with room around it. Pressing a binding button runs the row's callback with the input
 * and slot, then flips the button into or out of its recording look. set_bindings later clears
 * recording on the covered slots and redraws text only for slots whose field changed.
 * BindingButton keeps its dot and focus pulse animated by queueing another update from each Update
 * while recording or focused.
 */
#include "vantorui/binding_rows.h"

#include <cmath>
#include <variant>

#include "vantorui/theme.h"
#include "vantorui/ui_runtime.h"

namespace vantorui {

// The box reaches margin pixels past the parent on all four sides, so scrolling it into view
// leaves that much room around the row. With margin 16 it is 32 px wider and taller than the row.
// Pointer events are off, so it never takes hover or clicks from the row's controls.
ScrollBuffer::ScrollBuffer(ResourceId id, Element* parent, float margin) : Element(id, parent, 0, "div", false) {
    set_position(Position::Absolute);
    set_top(-margin);
    set_right(-margin);
    set_bottom(-margin);
    set_left(-margin);
    set_pointer_events(PointerEvents::None);
}

BindingButton::BindingButton(ResourceId id, Element* parent, std::string initial_text)
    : Element(id, parent, events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable), "button",
              false),
      binding_text(initial_text) {
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex(1, 1, 100, Unit::Percent);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_width(100, Unit::Percent);
    // The two borders are taken off the height, so that height plus top and bottom borders comes
    // to 56, the height of the area that holds the buttons.
    set_height(56 - 2 * theme::border_width);
    set_padding(8);
    set_border_width(theme::border_width);
    set_border_radius(theme::border_radius_sm);
    set_border_color(ThemeColor::ElevatedSoft);
    set_background_color(ThemeColor::ElevatedSoft);
    set_color(ThemeColor::TextDim);
    set_cursor(Cursor::Pointer);

    hover_style.set_border_color(ThemeColor::ElevatedBorder);
    hover_style.set_background_color(ThemeColor::Elevated);
    hover_style.set_color(ThemeColor::Text);
    focus_style.set_border_color(ThemeColor::ElevatedBorderHard);
    focus_style.set_background_color(ThemeColor::Elevated);
    focus_style.set_color(ThemeColor::TextActive);
    disabled_style.set_color(ThemeColor::TextDim);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    // The styles are toggled by these names through set_style_enabled. focus_style is also
    // repainted every frame in Update while it is enabled.
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");

    ContextId context = get_current_context();
    // The text and the question icon are centred on the same spot by the 50% offsets and the -50%
    // translate. set_binding_text shows only one of them at a time.
    text_element = context.create_element<Element>(this, 0, "div", true);
    text_element->set_position(Position::Absolute);
    text_element->set_top(50, Unit::Percent);
    text_element->set_left(50, Unit::Percent);
    text_element->set_translate_2D(-50, -50, Unit::Percent);
    text_element->set_font_family("promptfont");
    text_element->set_font_size(32);
    text_element->set_font_style(FontStyle::Normal);
    text_element->set_font_weight(400);
    text_element->set_line_height(32);
    text_element->set_opacity(1);

    question_icon = context.create_element<Svg>(this, "icons/Question.svg");
    question_icon->set_position(Position::Absolute);
    question_icon->set_width(32);
    question_icon->set_height(32);
    question_icon->set_top(50, Unit::Percent);
    question_icon->set_left(50, Unit::Percent);
    question_icon->set_translate_2D(-50, -50, Unit::Percent);

    // This must follow the creation of both text_element and question_icon, since set_binding_text
    // touches both.
    set_binding_text(std::move(initial_text));

    // The indicator covers the whole button and starts invisible. set_recording switches opacity
    // rather than display, so the choice between text and icon made by set_binding_text is left
    // alone.
    recording_indicator = context.create_element<Element>(this, 0, "div", false);
    recording_indicator->set_display(Display::Flex);
    recording_indicator->set_position(Position::Absolute);
    recording_indicator->set_top(0);
    recording_indicator->set_left(0);
    recording_indicator->set_right(0);
    recording_indicator->set_bottom(0);
    recording_indicator->set_align_items(AlignItems::Center);
    recording_indicator->set_justify_content(JustifyContent::Center);
    recording_indicator->set_opacity(0);

    recording_dot = context.create_element<Element>(recording_indicator, 0, "div", false);
    recording_dot->set_width(24);
    recording_dot->set_height(24);
    recording_dot->set_border_radius(12);
    recording_dot->set_background_color(ThemeColor::Danger);

    recording_ring_frame = context.create_element<Element>(recording_indicator, 0, "div", false);
    recording_ring_frame->set_position(Position::Absolute);
    recording_ring_frame->set_top(50, Unit::Percent);
    recording_ring_frame->set_left(50, Unit::Percent);
    recording_ring_frame->set_width(36);
    recording_ring_frame->set_height(36);
    recording_ring_frame->set_translate_2D(-50, -50, Unit::Percent);
    recording_ring = context.create_element<Svg>(recording_ring_frame, "icons/RecordBorder.svg");
    recording_ring->set_width(36);
    recording_ring->set_height(36);
    recording_ring->set_image_color(ThemeColor::Danger);
}

void BindingButton::set_binding_text(std::string text) {
    binding_text = std::move(text);
    // The literal text "UNKNOWN" is not printed. The question icon stands in its place.
    if (binding_text == "UNKNOWN") {
        text_element->set_text("");
        text_element->set_display(Display::None);
        question_icon->set_display(Display::Block);
    } else {
        text_element->set_text(binding_text);
        text_element->set_display(Display::Block);
        question_icon->set_display(Display::None);
    }
}

// The text and icon fade out while the indicator shows. Queueing an update starts the loop in
// Update, which requeues only while recording is true, so set_recording(false) ends the animation
// after one more update.
void BindingButton::set_recording(bool flag) {
    recording = flag;
    text_element->set_opacity(flag ? 0.0f : 1.0f);
    question_icon->set_opacity(flag ? 0.0f : 1.0f);
    recording_indicator->set_opacity(flag ? 1.0f : 0.0f);
    if (flag) {
        queue_update();
    }
}

void BindingButton::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

// This is a sine with a 1500 ms period and an amplitude of 0.075 around 0.85. At 0 ms it gives
// 0.85, at 375 ms 0.925, and at 1125 ms 0.775, so the dot always stays smaller than its 24 px
// size.
float BindingButton::recording_dot_scale(float ms) {
    return float(std::sin(ms / 1500.0f * 2.0f * 3.14159f) * 0.15f * 0.5f - 0.15f + 1.0f);
}

void BindingButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled()) {
            // By index: a callback may add another.
            for (size_t i = 0; i < pressed_callbacks.size(); i++) {
                pressed_callbacks[i]();
            }
            // The flip comes after the callbacks and inverts whatever recording state they left.
            set_recording(!recording);
        }
        break;
    case EventType::Focus: follow_focus(*this, std::get<EventFocus>(event.variant).active); break;
    case EventType::Hover:
        set_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
        break;
    // A disabled button loses its pointer cursor and its focusability, so navigation skips it
    // until it is enabled again.
    case EventType::Enable: {
        bool active = std::get<EventEnable>(event.variant).active;
        set_style_enabled("disabled", !active);
        set_cursor(active ? Cursor::Pointer : Cursor::None);
        set_focusable(active);
        break;
    }
    case EventType::Update:
        if (recording) {
            queue_update();
            float ms = float(ui_time_since_start().count() / 1000000);
            float scale = recording_dot_scale(ms);
            recording_dot->set_scale_2D(scale, scale);
        }
        // While focused, the text and border colours follow get_pulse_color(750). apply_styles
        // pushes the changed style, and the requeue keeps the pulse going until the focus style is
        // turned off.
        if (is_style_enabled("focus")) {
            Color pulse = get_pulse_color(750);
            focus_style.set_color(pulse);
            focus_style.set_border_color(pulse);
            apply_styles();
            queue_update();
        }
        break;
    default: break;
    }
}

GameInputRow::GameInputRow(ResourceId id, Element* parent, const GameInputContext& context,
                           std::function<void()> on_hover,
                           std::function<void(vantorinput::GameInput, int)> on_binding_pressed,
                           std::function<void(vantorinput::GameInput, bool)> on_clear_or_reset)
    : Element(id, parent, events(EventType::Focus, EventType::Hover), "div", false), input(context.input),
      on_hover(std::move(on_hover)) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height(64);
    set_padding_top(4);
    set_padding_right(16);
    set_padding_bottom(4);
    set_padding_left(20);
    set_border_radius(theme::border_radius_sm);
    set_background_color(ThemeColor::Transparent);
    active_style.set_background_color(ThemeColor::ElevatedSoft);
    // A single highlight style serves both focus and hover, and process_event switches it by this
    // name.
    add_style(&active_style, "cont_opt_active");
    debug_name = "GameInputRow (" + context.name + ")";

    ContextId ui = get_current_context();
    Label* name_label = ui.create_element<Label>(this, context.name, ThemeTypography::LabelLG);
    name_label->set_flex(2, 1, 300, Unit::Percent);
    name_label->set_height_auto();

    Element* area = ui.create_element<Element>(this, 0, "div", false);
    area->set_display(Display::Flex);
    area->set_position(Position::Relative);
    area->set_flex(2, 1, 400, Unit::Percent);
    area->set_flex_direction(FlexDirection::Row);
    area->set_align_items(AlignItems::Center);
    area->set_justify_content(JustifyContent::SpaceBetween);
    area->set_width(100, Unit::Percent);
    area->set_height(56);
    area->set_padding_right(12);
    area->set_padding_left(4);
    area->set_gap(4);

    // Each button's callback captures its own slot by value, and each gets its own copy of
    // on_binding_pressed, since both buttons need it.
    for (int slot = 0; slot < 2; slot++) {
        BindingButton* button = ui.create_element<BindingButton>(area, std::string());
        button->add_pressed_callback([pressed = on_binding_pressed, input = input, slot] { pressed(input, slot); });
        button->set_debug_name("BindingButton (" + context.name + " Binding " + std::to_string(slot) + ")");
        binding_buttons.push_back(button);
    }
    // Only the first slot's button is marked as primary focus.
    binding_buttons.front()->set_as_primary_focus(true);

    // An input that cannot be cleared gets a Reset button in the Warning style; a clearable one
    // gets a Trash button in the Danger style. The flag is captured so the handler learns which
    // action was pressed.
    bool reset = !context.clearable;
    clear_or_reset_button = ui.create_element<IconButton>(this, reset ? "icons/Reset.svg" : "icons/Trash.svg",
                                                          reset ? ButtonStyle::Warning : ButtonStyle::Danger, 56);
    clear_or_reset_button->add_pressed_callback(
        [clear_or_reset = std::move(on_clear_or_reset), input = input, reset] { clear_or_reset(input, reset); });

    // Both slots start as default InputFields, matching the two buttons, so set_bindings can index
    // bindings[i] for either. A new binding equal to the default leaves the button's empty text
    // unchanged.
    bindings.assign(2, vantorinput::InputField{});
    scroll_buffer = ui.create_element<ScrollBuffer>(this, 16.0f);
}

void GameInputRow::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const EventFocus focus = std::get<EventFocus>(event.variant);
        set_style_enabled("cont_opt_active", focus.active);
        if (focus.active && on_hover) {
            on_hover();
        }
        // Focus moved in by keys or a controller brings the row into view with room to spare.
        // A press of the pointer keeps the list still: moved, the row would leave the pointer
        // before the button comes up, and the click would miss it. A row that loses the focus
        // stays where it is: the focus that goes elsewhere scrolls for itself.
        if (focus.active && !focus.by_pointer) {
            scroll_buffer->scroll_into_view(false);
        }
        break;
    }
    case EventType::Hover: {
        bool active = std::get<EventHover>(event.variant).active;
        set_style_enabled("cont_opt_active", active);
        if (active && on_hover) {
            on_hover();
        }
        break;
    }
    default: break;
    }
}

// Only min(new_bindings.size(), 2) slots are touched, and extra entries are ignored. Recording is
// cleared on every covered slot, but get_input_field_text runs only for a slot whose field differs
// from the stored one.
void GameInputRow::set_bindings(const std::vector<vantorinput::InputField>& new_bindings) {
    for (size_t i = 0; i < new_bindings.size() && i < binding_buttons.size(); i++) {
        binding_buttons[i]->set_recording(false);
        if (new_bindings[i] != bindings[i]) {
            binding_buttons[i]->set_binding_text(vantorinput::get_input_field_text(new_bindings[i]));
            bindings[i] = new_bindings[i];
        }
    }
}

// The label is made on the first non-empty text. An empty text before then does nothing; after
// then it hides the label and keeps it for reuse.
void GameInputRow::set_notice(const std::string& text) {
    if (notice == nullptr && text.empty()) {
        return;
    }
    if (notice == nullptr) {
        // Left 20 matches the row's left padding, so the notice lines up with the name label.
        // Pointer events are off so it never blocks hover or clicks on the row.
        notice = get_current_context().create_element<Label>(this, text, LabelStyle::Small);
        notice->set_position(Position::Absolute);
        notice->set_left(20);
        notice->set_bottom(2);
        notice->set_color(ThemeColor::Warning);
        notice->set_pointer_events(PointerEvents::None);
    } else {
        notice->set_text(text);
    }
    notice->set_display(text.empty() ? Display::None : Display::Block);
    notice_text = text;
}

} // namespace vantorui
