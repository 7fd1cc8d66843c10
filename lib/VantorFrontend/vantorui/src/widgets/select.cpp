/*
 * Provides a dropdown select with its option elements, plus pill-shaped and round icon buttons.
 * Select wraps itself in a wrapper element that also holds a focus border and a caret icon, builds
 * one Option per SelectOption, and treats Text events as the chosen value, updating the marked
 * option, selected_index and the change callbacks. Its Update case reads whether the list is open,
 * rotates the caret, mirrors the highlighted option into the focus style, and queues the next
 * update. PillButton and IconButton share their base look through set_round_button_look and their
 * enabled handling through show_enabled; each runs its pressed callbacks on Click only while
 * enabled.
 */
#include "vantorui/select.h"

#include <algorithm>
#include <cstdio>

namespace vantorui {

namespace {

constexpr float bw = theme::border_width;
// The events shared by every widget in this file; Select adds Text on top of these.
constexpr uint32_t pressable_events = events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable);

// Enabled: pointer cursor and focusable; disabled: no cursor and no focus.
void show_enabled(Element& element, bool active) {
    // Disabled elements get the "disabled" style, no cursor and no focus; enabling reverses all
    // three.
    element.set_style_enabled("disabled", !active);
    element.set_cursor(active ? Cursor::Pointer : Cursor::None);
    element.set_focusable(active);
}

} // namespace

Option::Option(ResourceId id, Element* parent, const SelectOption& option)
    : Element(id, parent, pressable_events, "option", false), option(option) {
    // The element's input text is the option's value, while the label shows option.text.
    set_input_text(option.value);
    set_position(Position::Relative);
    ContextId context = get_current_context();
    Label* label = context.create_element<Label>(this, option.text, ThemeTypography::LabelSM);
    label->set_padding_left(8);
    // The 4px left border is transparent when idle, so the coloured bar of the active style takes
    // no extra space and the text does not move.
    set_border_left_width(4);
    set_border_left_color(ThemeColor::Transparent);
    set_color(ThemeColor::TextDim);
    set_padding(12);
    set_height_auto();
    set_width_auto();
    set_overflow(Overflow::Hidden);
    set_min_width(128);
    set_typography(ThemeTypography::LabelSM);
    set_background_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);
    for (Style* s : {&hover_style, &focus_style}) {
        s->set_color(ThemeColor::TextActive);
        s->set_background_color(ThemeColor::Elevated);
        s->set_border_left_color(ThemeColor::Elevated);
    }
    disabled_style.set_color(ThemeColor::TextDim, 128);
    disabled_style.set_background_color(ThemeColor::Transparent);
    disabled_style.set_border_left_color(ThemeColor::Transparent);
    disabled_style.set_cursor(Cursor::None);
    active_style.set_border_left_color(ThemeColor::PrimaryL);
    active_style.set_color(ThemeColor::PrimaryL);
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&active_style, "active");
}

// Keeps the flag and the "active" style in step; callers must use this method rather than toggling
// the style directly.
void Option::set_selected(bool value) {
    selected = value;
    set_style_enabled("active", value);
}

void Option::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: set_style_enabled("focus", std::get<EventFocus>(event.variant).active); break;
    case EventType::Hover: {
        std::printf("Option hovered: %s\n", option.text.c_str());
        // Hover highlighting shows only while the option is enabled.
        set_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
        break;
    }
    case EventType::Enable: show_enabled(*this, std::get<EventEnable>(event.variant).active); break;
    default: break;
    }
}

// Select is moved under a new wrapper created under the given parent, so the focus border and the
// caret sit beside it inside the wrapper. The wrapper's height of 48 matches the select's own
// height.
Select::Select(ResourceId id, Element* parent, std::vector<SelectOption> options, std::string selected_value)
    : Element(id, parent, pressable_events | events(EventType::Text), "select", false),
      selected_value(std::move(selected_value)), options(std::move(options)) {
    ContextId context = get_current_context();
    wrapper = context.create_element<Element>(parent, 0, "div", false);
    set_parent(wrapper);
    wrapper->set_display(Display::Block);
    wrapper->set_height(48);
    wrapper->set_width(100, Unit::Percent);
    wrapper->set_position(Position::Relative);

    FocusBorder* focus_border = context.create_element<FocusBorder>(wrapper, true);
    // The focus border's radius is 4 × bw larger than the select's corner radius.
    focus_border->set_border_radius(4 * bw + theme::border_radius_md);

    set_display(Display::Block);
    set_text_align(TextAlign::Left);
    set_position(Position::Relative);
    set_padding_right(16);
    set_padding_left(16);
    set_height(48);
    set_width(100, Unit::Percent);
    set_min_width(192);
    set_border_width(bw);
    set_border_radius(theme::border_radius_md);
    set_border_color(ThemeColor::ElevatedBorder);
    set_typography(ThemeTypography::Body);
    // In the tab order, so that the arrow keys, Tab and the d-pad reach it.
    set_tab_index_auto();
    set_focusable(true);
    set_color(ThemeColor::Text);
    set_background_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);
    for (NavDirection dir : {NavDirection::Up, NavDirection::Right, NavDirection::Down, NavDirection::Left}) {
        set_nav_auto(dir);
    }
    hover_style.set_color(ThemeColor::TextActive);
    hover_style.set_background_color(ThemeColor::Elevated);
    hover_style.set_border_color(ThemeColor::ElevatedBorder);
    focus_style.set_color(ThemeColor::TextActive);
    focus_style.set_background_color(ThemeColor::Elevated);
    focus_style.set_border_color(ThemeColor::ElevatedBorderHard);
    // The disabled border uses a quarter of the theme border's alpha, with integer division. For
    // example, an alpha of 200 gives 50.
    const int dim_border_alpha = int(get_theme_color(ThemeColor::ElevatedBorder)->a) / 4;
    for (Style* s : {&disabled_style, &hover_disabled_style}) {
        s->set_color(ThemeColor::TextDim, 128);
        s->set_background_color(ThemeColor::Transparent);
        s->set_border_color(ThemeColor::ElevatedBorder, dim_border_alpha);
        s->set_cursor(Cursor::None);
    }

    Element selectbox = get_child_by_tag("selectbox");
    selectbox.set_margin_top(4);
    selectbox.set_width_auto();
    selectbox.set_padding_top(8);
    selectbox.set_padding_bottom(8);
    selectbox.set_background_color(ThemeColor::Background3);
    selectbox.set_border_width(bw);
    selectbox.set_border_radius(theme::border_radius_sm);
    selectbox.set_border_color(ThemeColor::BorderSoft);
    Element selectvalue = get_child_by_tag("selectvalue");
    selectvalue.set_display(Display::Block);
    selectvalue.set_position(Position::Absolute);
    // A top of 50% followed by a translate of -50% centres the value vertically whatever its
    // height.
    selectvalue.set_top(50, Unit::Percent);
    selectvalue.set_left(16);
    selectvalue.set_width_auto();
    selectvalue.set_height_auto();
    selectvalue.set_translate_2D(0, -50, Unit::Percent);
    Element selectarrow = get_child_by_tag("selectarrow");
    // The built-in arrow is hidden because the caret icon added to the wrapper takes its place.
    selectarrow.set_display(Display::None);

    create_options();

    caret = context.create_element<Svg>(wrapper, "icons/Caret.svg");
    caret->set_display(Display::Block);
    caret->set_position(Position::Absolute);
    caret->set_top(50, Unit::Percent);
    caret->set_right(16);
    caret->set_translate_2D(0, -50, Unit::Percent);
    caret->set_width(24);
    caret->set_height(24);
    caret->set_color(ThemeColor::TextDim);
    // With no pointer events, clicks on the caret reach the select underneath it.
    caret->set_pointer_events(PointerEvents::None);

    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    // Registered under both class names, so it applies when the select is hovered while disabled.
    add_style(&hover_disabled_style, std::vector<std::string>{"hover", "disabled"});
    wrapper->add_style(&wrapper_focus_style, "focus");
}

// Rebuilds every option element from options. An empty selected_value matches nothing. If several
// options carry the selected value, all of them are marked and selected_index ends on the last
// match.
void Select::create_options() {
    clear_children();
    option_elements.clear();
    ContextId context = get_current_context();
    for (size_t i = 0; i < options.size(); i++) {
        Option* option = context.create_element<Option>(this, options[i]);
        option_elements.push_back(option);
        if (!selected_value.empty() && selected_value == options[i].value) {
            set_select_value(selected_value);
            selected_index = int32_t(i);
            option->set_selected(true);
        }
    }
}

void Select::add_change_callback(std::function<void(const SelectOption&, int)> callback) {
    change_callbacks.push_back(std::move(callback));
}

void Select::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("focus", active);
        wrapper->set_style_enabled("focus", active);
        break;
    }
    case EventType::Hover:
        set_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable: show_enabled(*this, std::get<EventEnable>(event.variant).active); break;
    case EventType::Text: {
        const std::string& text = std::get<EventText>(event.variant).text;
        // Only indices present in both lists are checked, so a size mismatch cannot index past
        // either list.
        size_t n = std::min(option_elements.size(), options.size());
        int32_t matched = -1;
        // The last option with a matching value wins. Every option carrying that value is then
        // marked, and the callbacks receive the matched option and its index.
        for (size_t i = 0; i < n; i++) {
            if (options[i].value == text) {
                matched = int32_t(i);
            }
        }
        // A value no option carries leaves the marks, the index and the callbacks alone.
        if (matched < 0) {
            break;
        }
        for (size_t i = 0; i < n; i++) {
            option_elements[i]->set_selected(options[i].value == text);
        }
        selected_index = matched;
        for (const auto& callback : change_callbacks) {
            callback(options[size_t(matched)], matched);
        }
        break;
    }
    case EventType::Update: {
        // The list counts as open while selectvalue has the "checked" pseudo-class; the caret
        // turns 180 degrees while it is open and returns to 0 when it closes.
        bool now_open = get_child_by_tag("selectvalue").is_pseudo_class_set("checked");
        if (now_open != open) {
            open = now_open;
            caret->set_rotation(open ? 180.0f : 0.0f);
        }
        // The option the keys have reached in the open list looks focused.
        for (Option* option : option_elements) {
            option->set_style_enabled("focus", option->is_pseudo_class_set("highlight"));
        }
        // Queues the next update each time, so this state is read again on every update.
        queue_update();
        break;
    }
    default: break;
    }
}

namespace {

// The look the pill and icon buttons share, apart from their size and radius: dim text
// that lights up on hover and focus, half opacity when disabled, a pointer cursor.
void set_round_button_look(Element& button, Style& hover_style, Style& focus_style, Style& disabled_style,
                           Style& hover_disabled_style) {
    // Sets only the base look and the style contents; the caller must still register the styles
    // with add_style. The transparent border is replaced later by each button's colour scheme.
    button.set_border_color(ThemeColor::Transparent);
    button.set_cursor(Cursor::Pointer);
    button.set_color(ThemeColor::TextDim);
    button.set_tab_index_auto();
    button.set_opacity(1.0f);
    hover_style.set_color(ThemeColor::Text);
    focus_style.set_color(ThemeColor::Text);
    disabled_style.set_color(ThemeColor::TextDim);
    disabled_style.set_cursor(Cursor::None);
    disabled_style.set_opacity(0.5f);
    hover_disabled_style.set_color(ThemeColor::TextDim);
}

} // namespace

PillButton::PillButton(ResourceId id, Element* parent, std::string_view text, std::string_view icon_source,
                       ButtonStyle style, uint32_t size)
    : Element(id, parent, pressable_events, "button", false), style(style), size(size) {
    // e is the inner size that, together with two borders, fills size. For example, size 32 with
    // bw 1 gives e = 30 and a corner radius of 15, which makes fully round ends.
    const float e = float(size) - 2 * bw;
    enable_focus();
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_min_width(e);
    set_width_auto();
    // Sizes 20 and 32 get 2 and 6 pixels of side padding; every other size gets 16.
    const float padding = size == 20 ? 2.0f : size == 32 ? 6.0f : 16.0f;
    set_padding_right(padding);
    set_padding_left(padding);
    set_height(e);
    set_min_height(e);
    set_max_height(e);
    set_border_width(bw);
    set_border_radius(e / 2);
    set_round_button_look(*this, hover_style, focus_style, disabled_style, hover_disabled_style);

    ContextId context = get_current_context();
    focus_border = context.create_element<FocusBorder>(this, true);
    focus_border->set_border_radius(e / 2 + 4 * bw);
    if (!icon_source.empty()) {
        icon = context.create_element<Svg>(this, icon_source);
        // Icon height by button size: 20 gives 16, 72 gives 40, 32 gives 12, and any other size
        // gives 32.
        icon->set_height(size == 20 ? 16.0f : size == 72 ? 40.0f : size == 32 ? 12.0f : 32.0f);
        icon->set_image_color(ThemeColor::TextDim);
    }
    if (!text.empty()) {
        label = context.create_element<Label>(this, text, LabelStyle::Large);
        if (icon != nullptr) {
            label->set_margin_left(8);
        }
    }
    set_style(style);
}

// Filled styles use alpha 204 for the border and 13 for the background, and 255 and 77 on hover or
// focus. Basic starts with both at 0 and uses 77 for both on hover or focus. An unlisted style
// returns before anything changes, including style registration. While color_follows_style is set,
// the text and icon take the style colour.
void PillButton::set_style(ButtonStyle new_style) {
    style = new_style;
    ThemeColor colour;
    bool basic = false;
    switch (new_style) {
    case ButtonStyle::Primary: colour = ThemeColor::Primary; break;
    case ButtonStyle::Secondary: colour = ThemeColor::Secondary; break;
    case ButtonStyle::Tertiary: colour = ThemeColor::Text; break;
    case ButtonStyle::Success: colour = ThemeColor::Success; break;
    case ButtonStyle::Warning: colour = ThemeColor::Warning; break;
    case ButtonStyle::Danger: colour = ThemeColor::Danger; break;
    case ButtonStyle::Basic:
        colour = ThemeColor::Text;
        basic = true;
        break;
    default: return;
    }
    set_border_color(colour, basic ? 0 : 204);
    set_background_color(colour, basic ? 0 : 13);
    for (Style* s : {&hover_style, &focus_style}) {
        s->set_border_color(colour, basic ? 77 : 255);
        s->set_background_color(colour, 77);
    }
    if (color_follows_style) {
        set_color(colour);
        if (icon != nullptr) {
            icon->set_image_color(colour);
        }
    }
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&hover_disabled_style, std::vector<std::string>{"hover", "disabled"});
}

void PillButton::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

// Does nothing while the icon follows the style colour; otherwise a bright icon uses Text and a
// dim one uses TextDim.
void PillButton::set_icon_color(bool bright) {
    if (icon != nullptr && !color_follows_style) {
        icon->set_image_color(bright ? ThemeColor::Text : ThemeColor::TextDim);
    }
}

// Hover and focus each brighten the icon when they become active and dim it when they end.
// Disabling or enabling always leaves it dim.
void PillButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled()) {
            for (const auto& callback : pressed_callbacks) {
                callback();
            }
        }
        break;
    case EventType::Focus: {
        bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("focus", active);
        set_icon_color(active);
        break;
    }
    case EventType::Hover: {
        bool hovered = std::get<EventHover>(event.variant).active && is_enabled();
        set_style_enabled("hover", hovered);
        set_icon_color(hovered);
        break;
    }
    case EventType::Enable:
        show_enabled(*this, std::get<EventEnable>(event.variant).active);
        set_icon_color(false);
        break;
    default: break;
    }
}

IconButton::IconButton(ResourceId id, Element* parent, std::string_view svg_source, ButtonStyle style, uint32_t size)
    : Element(id, parent, pressable_events, "button", false), style(style), size(size) {
    // The button is a fixed square of side s = size - 2 × bw, and its radius of s / 2 makes it a
    // circle.
    const float s = float(size) - 2 * bw;
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_width(s);
    set_min_width(s);
    set_max_width(s);
    set_height(s);
    set_min_height(s);
    set_max_height(s);
    set_border_width(bw);
    set_border_radius(s / 2);
    set_round_button_look(*this, hover_style, focus_style, disabled_style, hover_disabled_style);

    ContextId context = get_current_context();
    FocusBorder* focus_border = context.create_element<FocusBorder>(this, true);
    // This radius is computed from the full size, not from s / 2 as in PillButton.
    focus_border->set_border_radius(4 * bw + float(size));
    svg = context.create_element<Svg>(this, svg_source);
    // SVG width by button size: 20 gives 16, 72 gives 40, 32 gives 24, and any other size gives
    // 32.
    svg->set_width(size == 20 ? 16.0f : size == 72 ? 40.0f : size == 32 ? 24.0f : 32.0f);
    svg->set_color(ThemeColor::TextDim);

    // Holds the colour and the four alpha values, for resting and for hover or focus, that are
    // applied below.
    struct Scheme {
        ThemeColor colour;
        int border, background, hover_border, hover_background;
    };
    // Reads the alpha of a theme colour, so Tertiary follows the transparency of the theme's
    // elevated colours.
    auto alpha = [](ThemeColor c) { return int(get_theme_color(c)->a); };
    // Primary, Secondary, Success, Warning and Danger keep the filled alphas 204 and 13, and 255
    // and 77 on hover, changing only the colour. Basic has no visible border or background until
    // it is hovered or focused.
    Scheme scheme{ThemeColor::Primary, 204, 13, 255, 77};
    switch (style) {
    case ButtonStyle::Primary: break;
    case ButtonStyle::Secondary: scheme.colour = ThemeColor::Secondary; break;
    case ButtonStyle::Success: scheme.colour = ThemeColor::Success; break;
    case ButtonStyle::Warning: scheme.colour = ThemeColor::Warning; break;
    case ButtonStyle::Danger: scheme.colour = ThemeColor::Danger; break;
    case ButtonStyle::Tertiary:
        scheme = {ThemeColor::Elevated, alpha(ThemeColor::ElevatedBorder), alpha(ThemeColor::ElevatedSoft),
                  alpha(ThemeColor::ElevatedBorderHard), alpha(ThemeColor::Elevated)};
        break;
    case ButtonStyle::Basic:
        scheme = {ThemeColor::Elevated, 0, 0, alpha(ThemeColor::Elevated), alpha(ThemeColor::Elevated)};
        break;
    }
    set_border_color(scheme.colour, scheme.border);
    set_background_color(scheme.colour, scheme.background);
    for (Style* st : {&hover_style, &focus_style}) {
        st->set_border_color(scheme.colour, scheme.hover_border);
        st->set_background_color(scheme.colour, scheme.hover_background);
    }
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&hover_disabled_style, std::vector<std::string>{"hover", "disabled"});
}

void IconButton::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

void IconButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled()) {
            for (const auto& callback : pressed_callbacks) {
                callback();
            }
        }
        break;
    case EventType::Focus: {
        bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("focus", active);
        // The SVG brightens while focused and also while hovered and enabled; disabling or
        // enabling resets it to TextDim.
        svg->set_color(active ? ThemeColor::Text : ThemeColor::TextDim);
        break;
    }
    case EventType::Hover: {
        bool hovered = std::get<EventHover>(event.variant).active && is_enabled();
        set_style_enabled("hover", hovered);
        svg->set_color(hovered ? ThemeColor::Text : ThemeColor::TextDim);
        break;
    }
    case EventType::Enable:
        show_enabled(*this, std::get<EventEnable>(event.variant).active);
        svg->set_color(ThemeColor::TextDim);
        break;
    default: break;
    }
}

} // namespace vantorui
