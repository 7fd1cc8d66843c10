/*
 * Builds a horizontal row of selectable tabs. TabSet keeps an ordered list of Tab children, and
 * each tab's position in that list is its index. A click on a Tab calls back into
 * TabSet::set_active_tab, which rechecks every tab and reports the new index to the change
 * callback. A Tab is enabled and focusable only when both its visible flag and its tab-enabled
 * flag are set. TabSet skips tabs whose is_usable() is false when it looks for a neighbour, or for
 * a replacement after the active tab is hidden. While a tab holds focus, Update events keep
 * pulsing its text colour and, if it is checked, its underline.
 */
#include "vantorui/tab_set.h"

namespace vantorui {

// Styles are registered by name so that later set_style_enabled calls can switch them on and off.
// The label and a 2-unit indicator bar pinned along the bottom edge are created as children in the
// current context.
Tab::Tab(ResourceId id, Element* parent, int32_t index, std::string_view label_text,
         std::function<void(int32_t)> on_select)
    : Element(id, parent, events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable), "button",
              false),
      index(index), on_select(std::move(on_select)) {
    set_display(Display::Block);
    set_position(Position::Relative);
    set_margin(0);
    set_padding_top(20);
    set_padding_bottom(20);
    set_padding_left(24);
    set_padding_right(24);
    set_focusable(true);
    set_tab_index_auto();
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::TextInactive);
    set_background_color(ThemeColor::Transparent);
    set_opacity(1.0f);
    hover_style.set_color(ThemeColor::WhiteA80);
    checked_style.set_color(ThemeColor::White);
    focus_style.set_color(ThemeColor::WhiteA80);
    disabled_style.set_cursor(Cursor::None);
    disabled_style.set_color(ThemeColor::TextDim);
    disabled_style.set_opacity(0.5f);
    add_style(&hover_style, "hover");
    add_style(&checked_style, "checked");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");

    ContextId context = get_current_context();
    label = context.create_element<Label>(this, label_text, ThemeTypography::Header2);
    indicator = context.create_element<Element>(this, 0, "div", false);
    indicator->set_display(Display::Block);
    indicator->set_position(Position::Absolute);
    indicator->set_height(2);
    indicator->set_bottom(2);
    indicator->set_left(0);
    indicator->set_right(0);
    indicator->set_background_color(ThemeColor::Transparent);
}

// This is the underline colour outside the focus pulse: the solid border colour for the checked
// tab, transparent for the others.
void Tab::show_resting_indicator() {
    indicator->set_background_color(checked ? ThemeColor::BorderSolid : ThemeColor::Transparent);
}

// Checking a tab also makes it the primary focus target. Because TabSet rechecks every tab,
// selecting one withdraws primary focus from all the others.
void Tab::set_checked(bool value) {
    checked = value;
    set_as_primary_focus(value);
    set_style_enabled("checked", value);
    show_resting_indicator();
}

// Both flags must hold, so a hidden tab stays disabled and out of the focus order even when its
// tab-enabled flag is true.
void Tab::update_availability() {
    set_enabled(visible && enabled_tab);
    set_focusable(visible && enabled_tab);
}

void Tab::set_visible(bool value) {
    visible = value;
    update_availability();
    if (visible) {
        set_display(Display::Block);
    } else {
        set_display(Display::None);
        // A hidden tab gives up primary focus so that a hidden checked tab no longer holds it.
        set_as_primary_focus(false);
    }
}

void Tab::set_tab_enabled(bool value) {
    enabled_tab = value;
    update_availability();
}

void Tab::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        // A tab that cannot be picked ignores the click.
        if (is_usable() && on_select) {
            on_select(index);
        }
        break;
    // Gaining focus turns on the focus style and queues an Update, which starts the pulse loop in
    // the Update case below.
    case EventType::Focus: follow_focus(*this, std::get<EventFocus>(event.variant).active); break;
    case EventType::Hover: set_style_enabled("hover", std::get<EventHover>(event.variant).active); break;
    case EventType::Enable: {
        bool active = std::get<EventEnable>(event.variant).active;
        set_style_enabled("disabled", !active);
        // A disabled tab hides its underline even when it is checked. Re-enabling restores the
        // underline only for the checked tab.
        indicator->set_background_color(active && checked ? ThemeColor::BorderSolid : ThemeColor::Transparent);
        break;
    }
    case EventType::Update:
        // Each Update recomputes the pulse from the clock and queues the next one, so the
        // animation runs as long as the focus style stays on. The first Update after focus is lost
        // restores the resting underline and stops queueing.
        if (is_style_enabled("focus")) {
            Color pulse = get_pulse_color(750);
            focus_style.set_color(pulse);
            if (checked) {
                indicator->set_background_color(pulse);
            } else {
                indicator->set_background_color(ThemeColor::Transparent);
            }
            apply_styles();
            queue_update();
        } else {
            show_resting_indicator();
        }
        break;
    default: break;
    }
}

// Lays the tabs out left to right with no gap and marks the row as a horizontal navigation
// container.
TabSet::TabSet(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_justify_content(JustifyContent::FlexStart);
    set_align_items(AlignItems::Stretch);
    set_gap(0);
    set_as_navigation_container(NavigationType::Horizontal);
}

int32_t TabSet::add_tab(std::string_view label) {
    // The index is the list length before the push, so indices run 0, 1, 2 in the order tabs are
    // added and match their positions in tabs.
    const int32_t index = int32_t(tabs.size());
    Tab* tab = get_current_context().create_element<Tab>(this, index, label,
                                                         [this](int32_t selected) { set_active_tab(selected, true); });
    tabs.push_back(tab);
    // The change callback is not called here, so a tab added while nothing is selected becomes
    // active silently.
    if (active_tab < 0) {
        // The new tab is the selected one: the index agrees with the look.
        active_tab = index;
        tab->set_checked(true);
    } else {
        tab->set_checked(false);
    }
    return index;
}

void TabSet::set_active_tab(int32_t index, bool notify) {
    // An index past the end, or the already active index, does nothing. Any negative index clears
    // the selection to -1 and unchecks every tab.
    if (index >= int32_t(tabs.size()) || index == active_tab) {
        return;
    }
    active_tab = index < 0 ? -1 : index;
    for (Tab* tab : tabs) {
        tab->set_checked(tab->get_index() == active_tab);
    }
    if (notify && change_callback) {
        change_callback(active_tab);
    }
}

void TabSet::focus_active_tab() {
    if (valid_index(active_tab)) {
        tabs[size_t(active_tab)]->focus();
    }
}

// Steps from index in the direction of direction's sign, wrapping round, and returns the first tab
// whose is_usable() is true. For example, with 4 tabs, index 3 and direction +1, it checks 0, 1,
// 2; with direction -1 from index 0 it checks 3, 2, 1. If none of the others qualifies, index
// itself is returned when usable, else -1.
int32_t TabSet::get_next_tab(int32_t index, int32_t direction) const {
    const int32_t count = int32_t(tabs.size());
    if (count == 0) {
        return -1;
    }
    const int32_t step = direction < 0 ? -1 : 1;
    if (!valid_index(index)) {
        // No selection: try each tab once, from the first forward or the last backward.
        int32_t i = step > 0 ? 0 : count - 1;
        for (int32_t n = 0; n < count; n++, i += step) {
            if (tabs[size_t(i)]->is_usable()) {
                return i;
            }
        }
        return -1;
    }
    // Adding count before the modulo keeps a backward step from going negative: (0 - 1 + 4) % 4 =
    // 3.
    for (int32_t i = (index + step + count) % count; i != index; i = (i + step + count) % count) {
        if (tabs[size_t(i)]->is_usable()) {
            return i;
        }
    }
    return tabs[size_t(index)]->is_usable() ? index : -1;
}

void TabSet::set_tab_visible(int32_t index, bool visible) {
    if (!valid_index(index)) {
        return;
    }
    tabs[size_t(index)]->set_visible(visible);
    // Hiding the active tab moves the selection forward to the next usable tab, wrapping round,
    // and notifies the change callback. If no usable tab is left, the selection becomes -1.
    if (!visible && index == active_tab) {
        const int32_t count = int32_t(tabs.size());
        int32_t next = -1;
        for (int32_t i = (index + 1) % count; i != index; i = (i + 1) % count) {
            if (tabs[size_t(i)]->is_usable()) {
                next = i;
                break;
            }
        }
        set_active_tab(next, true);
    }
}

void TabSet::set_tab_enabled(int32_t index, bool enabled) {
    if (valid_index(index)) {
        tabs[size_t(index)]->set_tab_enabled(enabled);
    }
}

void TabSet::set_change_callback(std::function<void(int32_t)> callback) {
    change_callback = std::move(callback);
}

} // namespace vantorui
