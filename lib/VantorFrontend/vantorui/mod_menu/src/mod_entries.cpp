// The mod list's entries: the view of one mod, the focusable and draggable button holding
// it, and the animated spacer that opens as a gap while an entry is dragged.
#include <algorithm>
#include <cmath>

#include "vantorui/mod_menu.h"
#include "vantorui/ui_runtime.h"

namespace vantorui {

ModEntryView::ModEntryView(ResourceId id, Element* parent) : Element(id, parent, events(EventType::Update), "div") {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    set_height_auto();
    set_padding(4);
    set_border_left_width(2);
    set_border_color(ThemeColor::WhiteA5);
    set_background_color(ThemeColor::WhiteA5);
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::Text);
    // A click on the picture or the texts focuses the entry's button, not them (focus is
    // inherited by the children).
    set_focusable(false);

    checked_style.set_border_color(ThemeColor::BorderSolid);
    checked_style.set_color(ThemeColor::White);
    checked_style.set_background_color(ThemeColor::WhiteA20);
    hover_style.set_border_color(ThemeColor::BorderHard);
    checked_hover_style.set_border_color(ThemeColor::Text);
    focus_style.set_border_color(ThemeColor::SecondaryA80);

    ContextId context = get_current_context();
    thumbnail = context.create_element<Image>(this, "");
    thumbnail->set_width(120);
    thumbnail->set_height(120);
    thumbnail->set_min_width(120);
    thumbnail->set_min_height(120);
    thumbnail->set_background_color(ThemeColor::BGOverlay);

    body = context.create_element<Element>(this, 0, "div", false);
    body->set_width_auto();
    body->set_margin_left(16);
    body->set_padding_top(8);
    body->set_padding_bottom(8);
    body->set_max_height(120);
    body->set_overflow_y(Overflow::Hidden);

    name_label = context.create_element<Label>(body, LabelStyle::Large);
    description_label = context.create_element<Label>(body, LabelStyle::Normal);
    description_label->set_margin_top(4);
    description_label->set_color(ThemeColor::TextDim);

    add_style(&checked_style, "checked");
    add_style(&hover_style, "hover");
    add_style(&checked_hover_style, std::vector<std::string>{"checked", "hover"});
    add_style(&focus_style, "focus");
}

void ModEntryView::process_event(const Event& event) {
    if (event.type == EventType::Update) {
        pulse_focus_color(*this, focus_style);
    }
}

ModEntryButton::ModEntryButton(ResourceId id, Element* parent, uint32_t index)
    : Element(id, parent, events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Drag), "div"),
      index(index) {
    set_drag(Drag::Drag);
    enable_focus();
    view = get_current_context().create_element<ModEntryView>(this);
}

void ModEntryButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        // Only gaining the focus selects: the focus leaving an entry goes to whatever the
        // player turned to (the next entry, the details panel), which must act on the mod
        // selected now, not on this entry's.
        if (active && pressed_callback) {
            pressed_callback(index);
        }
        view->set_style_enabled("focus", active);
        view->queue_update();
        // A press of the pointer keeps the list still under it (a drag may start there).
        if (active && !std::get<EventFocus>(event.variant).by_pointer) {
            scroll_into_view(false);
        }
        break;
    }
    case EventType::Hover: view->set_style_enabled("hover", std::get<EventHover>(event.variant).active); break;
    case EventType::Drag:
        if (drag_callback) {
            drag_callback(index, std::get<EventDrag>(event.variant));
        }
        break;
    default: break;
    }
}

ModEntrySpacer::ModEntrySpacer(ResourceId id, Element* parent) : Element(id, parent, 0, "div") {
    set_border_width(1.1f);
    set_border_color(ThemeColor::Transparent);
}

void ModEntrySpacer::process_event(const Event& event) {
    if (event.type != EventType::Update) {
        return;
    }
    const int64_t now = ui_time_since_start().count();
    const double dt = now > last_update ? double(now - last_update) / 1e9 : 0.0;
    last_update = now;
    const float step = float(speed * dt);
    if (height > target_height) {
        height += std::max(target_height - height, -step);
    } else {
        height += std::min(target_height - height, step);
    }
    set_height(height);
    if (std::fabs(target_height - height) < 0.01f) {
        height = target_height;
        set_height(height);
    } else {
        queue_update();
    }
}

void ModEntrySpacer::set_height_now(float value) {
    height = value;
    target_height = value;
    set_height(value);
}

void ModEntrySpacer::move_to(float target) {
    target_height = target;
    last_update = ui_time_since_start().count();
    if (std::fabs(target_height - height) < 0.01f) {
        height = target_height;
        set_height(height);
    } else {
        queue_update();
    }
}

void ModEntrySpacer::set_highlighted(bool on) {
    highlighted = on;
    if (on) {
        set_border_color(ThemeColor::PrimaryL, 255);
        set_background_color(ThemeColor::PrimaryL, 63);
    } else {
        set_border_color(ThemeColor::Transparent);
        set_background_color(ThemeColor::Transparent);
    }
}

} // namespace vantorui
