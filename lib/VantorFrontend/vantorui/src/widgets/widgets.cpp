/*
 * Provides the basic UI building blocks and the helpers they share. Each widget is an Element
 * configured in its constructor, and some create children in the current context. Interactive
 * widgets subscribe to chosen event types and react to them in process_event. Focus feedback
 * follows one pattern: a Focus event turns on a "focus" style and queues an Update, and Update
 * handlers recompute get_pulse_color from the clock and queue again while that style stays on.
 * Hover looks are shown only on enabled widgets, and disabling a widget removes its pointer cursor
 * and its focusability.
 */
#include "vantorui/widgets.h"

#include <cmath>
#include <cstdio>

#include "vantorui/program_config.h"
#include "vantorui/ui_runtime.h"

namespace vantorui {

namespace {

constexpr float w = theme::border_width;

// The numeric value of label_style indexes the table. Values of 4 and up leave the typography
// unchanged.
void apply_label_style(Element& element, LabelStyle label_style) {
    static constexpr ThemeTypography rows[] = {ThemeTypography::LabelSM, ThemeTypography::Body,
                                               ThemeTypography::LabelLG, ThemeTypography::Header2};
    if (uint32_t(label_style) < 4) {
        element.set_typography(rows[uint32_t(label_style)]);
    }
}

// Hover, enable and focus handling shared by the button-like widgets.
void set_enabled_look(Element& element, bool enabled) {
    element.set_style_enabled("disabled", !enabled);
    element.set_cursor(enabled ? Cursor::Pointer : Cursor::None);
    element.set_focusable(enabled);
}

} // namespace

Color lerp_color(const Color& a, const Color& b, float t) {
    auto channel = [t](uint8_t from, uint8_t to) {
        if (t == 1.0f) {
            return to;
        }
        return uint8_t(float(from) + t * (float(to) - float(from)));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

// Produces a triangle wave over period_ms, with ms = ticks / 1e6 and m in [0, period_ms). For a
// 750 ms period: at m = 0, t = 1 (SecondaryL); at m = 375, t = 0 (Secondary); as m nears 749, t
// climbs back toward 1. period_ms must not be 0, because it is used as a divisor.
Color get_pulse_color(uint32_t period_ms) {
    uint64_t ms = uint64_t(ui_time_since_start().count()) / 1000000u;
    uint32_t m = uint32_t(ms % period_ms);
    float t = std::fabs(float(m) * 2.0f / float(period_ms) - 1.0f);
    return lerp_color(theme_color_with_alpha(ThemeColor::Secondary, -1),
                      theme_color_with_alpha(ThemeColor::SecondaryL, -1), t);
}

// Public counterpart of set_enabled_look, with the same three steps.
void set_pressable_enabled(Element& element, bool active) {
    element.set_style_enabled("disabled", !active);
    element.set_cursor(active ? Cursor::Pointer : Cursor::None);
    element.set_focusable(active);
}

// Has an effect only while the focus style is on. Each call queues the next Update, so calling it
// from an Update handler keeps the pulse running until focus is lost.
void pulse_focus_color(Element& element, Style& focus_style) {
    if (element.is_style_enabled("focus")) {
        focus_style.set_color(get_pulse_color(750));
        element.apply_styles();
        element.queue_update();
    }
}

// Only gaining focus queues an Update. Losing focus relies on the next Update handler seeing the
// style off and not queueing again.
void follow_focus(Element& element, bool active) {
    element.set_style_enabled("focus", active);
    if (active) {
        element.queue_update();
    }
}

Image::Image(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "img", false) {
    set_src(src);
}

Label::Label(ResourceId id, Element* parent, LabelStyle label_style) : Element(id, parent, 0, "div", true) {
    apply_label_style(*this, label_style);
}

Label::Label(ResourceId id, Element* parent, std::string_view text, LabelStyle label_style)
    : Label(id, parent, label_style) {
    set_text(text);
}

Label::Label(ResourceId id, Element* parent, std::string_view text, ThemeTypography typography)
    : Element(id, parent, 0, "div", true) {
    set_typography(typography);
    set_text(text);
}

// Accepts only relative paths that never step up a folder. It rejects an empty path, a leading /
// or \, a second character of ':' (a drive prefix such as C:), and any segment equal to "..". For
// example, "icons/../x.svg" splits into "icons", "..", "x.svg" and is refused, while "icons/a.svg"
// passes. A trailing separator gives an empty last segment, which passes.
bool is_asset_relative_source(std::string_view src) {
    if (src.empty() || src.front() == '/' || src.front() == '\\' || (src.size() > 1 && src[1] == ':')) {
        return false;
    }
    size_t start = 0;
    // The test is start <= size, not <, so the last segment is checked even when it is empty.
    // start = end + 1 then goes past size and ends the loop.
    while (start <= src.size()) {
        size_t end = src.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = src.size();
        }
        if (src.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

Svg::Svg(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "svg", false) {
    // Mods choose these sources: a source that would leave the assets folder is refused.
    if (!is_asset_relative_source(src)) {
        std::fprintf(stderr, "Refused SVG source outside the assets folder: %.*s\n", int(src.size()), src.data());
        // A refused source leaves the element with no src set.
        return;
    }
    // Read from the assets folder whatever the working folder is.
    set_src(get_asset_path(std::string(src)).string());
}

Button::Button(ResourceId id, Element* parent, std::string_view text, ButtonStyle style, uint32_t size)
    : Element(id, parent, events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable), "button",
              false),
      style(style), size(size) {
    const float r = theme::border_radius_md;
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    // Sizes 32 and 48 get 12-unit side padding and every other size gets 24, in each case less
    // both borders. The height is fixed at the size less both borders, e.g. 48 - 2w.
    float padding = (size == 32 || size == 48) ? 12.0f - 2 * w : 24.0f - 2 * w;
    set_padding_right(padding);
    set_padding_left(padding);
    set_width_auto();
    float height = float(size) - 2 * w;
    set_height(height);
    set_min_height(height);
    set_max_height(height);
    set_border_width(w);
    set_border_radius(r);

    ContextId context = get_current_context();
    FocusBorder* focus_border = context.create_element<FocusBorder>(this, true);
    // FocusBorder(this, true) is 2w thick with a 4w offset, so its box reaches 6w beyond the
    // button. It therefore gets a larger radius than the button's r.
    focus_border->set_border_radius(4 * w + r);
    // Size 48 maps to Normal, 32 to Small, and any other size to Large.
    LabelStyle label_style = size == 48 ? LabelStyle::Normal : size == 32 ? LabelStyle::Small : LabelStyle::Large;
    label = context.create_element<Label>(this, text, label_style);

    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::Text);
    set_tab_index_auto();
    hover_style.set_color(ThemeColor::Text);
    focus_style.set_color(ThemeColor::Text);
    disabled_style.set_color(ThemeColor::TextDim, 128);
    hover_disabled_style.set_color(ThemeColor::Text, 128);
    set_style(style);
}

// Each scheme is one colour with four alphas on a 0–255 scale, and the disabled variants quarter
// them with integer division; for example, Primary's 204, 13, 255, 77 become 51, 3, 63, 19.
// Tertiary and Basic take their alphas from theme colours. An unknown style returns after storing
// it, leaving the previous colours in place.
void Button::set_style(ButtonStyle new_style) {
    style = new_style;
    struct Scheme {
        ThemeColor colour;
        int border, background, hover_border, hover_background;
    };
    auto alpha = [](ThemeColor c) { return int(get_theme_color(c)->a); };
    Scheme scheme;
    switch (new_style) {
    case ButtonStyle::Primary: scheme = {ThemeColor::Primary, 204, 13, 255, 77}; break;
    case ButtonStyle::Secondary: scheme = {ThemeColor::Secondary, 204, 13, 255, 77}; break;
    case ButtonStyle::Success: scheme = {ThemeColor::Success, 204, 13, 255, 77}; break;
    case ButtonStyle::Warning: scheme = {ThemeColor::Warning, 204, 13, 255, 77}; break;
    case ButtonStyle::Danger: scheme = {ThemeColor::Danger, 204, 13, 255, 77}; break;
    case ButtonStyle::Tertiary:
        scheme = {ThemeColor::Elevated, alpha(ThemeColor::ElevatedBorder), alpha(ThemeColor::ElevatedSoft),
                  alpha(ThemeColor::ElevatedBorderHard), alpha(ThemeColor::Elevated)};
        break;
    case ButtonStyle::Basic:
        scheme = {ThemeColor::Elevated, 0, 0, alpha(ThemeColor::Elevated), alpha(ThemeColor::Elevated)};
        break;
    default: return;
    }
    set_border_color(scheme.colour, scheme.border);
    set_background_color(scheme.colour, scheme.background);
    hover_style.set_border_color(scheme.colour, scheme.hover_border);
    hover_style.set_background_color(scheme.colour, scheme.hover_background);
    focus_style.set_border_color(scheme.colour, scheme.hover_border);
    focus_style.set_background_color(scheme.colour, scheme.hover_background);
    disabled_style.set_border_color(scheme.colour, scheme.border / 4);
    disabled_style.set_background_color(scheme.colour, scheme.background / 4);
    hover_disabled_style.set_border_color(scheme.colour, scheme.hover_border / 4);
    hover_disabled_style.set_background_color(scheme.colour, scheme.hover_background / 4);
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&hover_disabled_style, std::vector<std::string>{"hover", "disabled"});
}

void Button::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

void Button::set_text(std::string_view text) {
    label->set_text(text);
}

void Button::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        // A disabled button swallows clicks. On an enabled button, each pressed callback runs in
        // the order it was added.
        if (is_enabled()) {
            for (const auto& callback : pressed_callbacks) {
                callback();
            }
        }
        break;
    // Focus only toggles the style here; the pulsing colour comes from the FocusBorder child's
    // Update handling.
    case EventType::Focus: set_style_enabled("focus", std::get<EventFocus>(event.variant).active); break;
    case EventType::Hover:
        set_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable: set_enabled_look(*this, std::get<EventEnable>(event.variant).active); break;
    default: break;
    }
}

Container::Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify,
                     uint32_t events_enabled)
    : Element(id, parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(direction);
    set_justify_content(justify);
}

ScrollContainer::ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction)
    : Element(id, parent, 0, "div", false) {
    // Fills its parent and takes up the remaining flex space. Only the chosen axis is capped at
    // 100% and made scrollable; any other direction gets neither.
    set_flex(1, 1, 100, Unit::Percent);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    if (direction == ScrollDirection::Vertical) {
        set_max_height(100, Unit::Percent);
        set_overflow_y(Overflow::Auto);
    } else if (direction == ScrollDirection::Horizontal) {
        set_max_width(100, Unit::Percent);
        set_overflow_x(Overflow::Auto);
    }
}

PseudoBorder::PseudoBorder(ResourceId id, Element* parent, bool inside, float border_width, float offset)
    : Element(id, parent, 0, "div", false) {
    // A non-positive width falls back to the theme border width w, and that value is also used for
    // the inset below.
    if (border_width > 0) {
        set_border_width(border_width);
    } else {
        border_width = w;
        set_border_width(w);
    }
    set_position(Position::Absolute);
    set_pointer_events(PointerEvents::None);
    // Inside, the border is inset by its own width. Outside, it is pushed out by width plus
    // offset; for example, width 2w and offset 4w give an inset of -6w.
    set_inset(inside ? border_width : -(border_width + offset));
}

FocusBorder::FocusBorder(ResourceId id, Element* parent, bool large)
    : PseudoBorder(id, parent, false, 2 * w, large ? 4 * w : 2 * w) {
    // The border starts fully transparent and shows only while the parent has its focus style on.
    set_border_color(ThemeColor::PrimaryL, 0);
}

void FocusBorder::process_event(const Event& event) {
    if (event.type != EventType::Update) {
        return;
    }
    // Every Update queues another one, so once started this keeps receiving Updates: it pulses
    // while the parent is focused and stays transparent otherwise.
    if (parent != nullptr && parent->is_style_enabled("focus")) {
        set_border_color(get_pulse_color(750));
    } else {
        set_border_color(ThemeColor::PrimaryL, 0);
    }
    queue_update();
}

// Drag events are subscribed, and dragging is turned on, only for a draggable Clickable.
Clickable::Clickable(ResourceId id, Element* parent, bool draggable)
    : Element(id, parent,
              events(EventType::Click, EventType::Hover, EventType::Enable, EventType::MouseButton) |
                  (draggable ? events(EventType::Drag) : 0u),
              "div", false) {
    set_cursor(Cursor::Pointer);
    if (draggable) {
        set_drag(Drag::Drag);
    }
}

void Clickable::add_pressed_callback(std::function<void(float, float)> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

void Clickable::add_dragged_callback(std::function<void(float, float, DragPhase)> callback) {
    dragged_callbacks.push_back(std::move(callback));
}

void Clickable::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled()) {
            const auto& click = std::get<EventClick>(event.variant);
            // The click coordinates go to each clicked callback in order.
            for (const auto& callback : clicked_callbacks) {
                callback(click.x, click.y);
            }
        }
        break;
    case EventType::Hover:
        set_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable: set_enabled_look(*this, std::get<EventEnable>(event.variant).active); break;
    case EventType::Drag:
        if (is_enabled()) {
            const auto& drag = std::get<EventDrag>(event.variant);
            for (const auto& callback : dragged_callbacks) {
                callback(drag.x, drag.y, drag.phase);
            }
        }
        break;
    case EventType::MouseButton:
        if (is_enabled()) {
            const auto& button = std::get<EventMouseButton>(event.variant);
            // Only left-button presses trigger the pressed callbacks, which receive the press
            // coordinates. Releases and other buttons are ignored.
            if (button.pressed && button.button == MouseButton::Left) {
                for (const auto& callback : pressed_callbacks) {
                    callback(button.x, button.y);
                }
            }
        }
        break;
    default: break;
    }
}

} // namespace vantorui
