/*
 * Implements an on/off switch: a pill-shaped frame holding a focus ring, an inner border and a
 * round knob that slides between two fixed left offsets. Each state name (hover, focus, disabled,
 * checked and their checked combinations) is switched on the frame, inner border and knob
 * together, so their three sets of styles stay in step. Colours are written into these styles from
 * a four-entry colour list: one list for the unchecked look and one for the checked look. Clicking
 * flips the state, runs the callbacks and animates the knob over successive Update events.
 * IconToggle adds two icons whose opacity marks the current side.
 */
#include "vantorui/toggle.h"

#include <algorithm>
#include <cmath>

#include "vantorui/ui_runtime.h"

namespace vantorui {

namespace {

// Sizes are in layout units. offset is the gap between the knob and the frame, and the two left
// values are the knob's resting positions. Large: (72 - 56) / 2 = 8 gap, and on_left = 144 - 56 -
// 8 = 80. Small: (36 - 24) / 2 = 6 gap, and on_left = 64 - 24 - 6 = 34.
struct ToggleGeometry {
    float width, height, knob, offset, off_left, on_left;
};

constexpr ToggleGeometry large_geometry{144, 72, 56, 8, 8, 80};
constexpr ToggleGeometry small_geometry{64, 36, 24, 6, 6, 34};

const ToggleGeometry& geometry_of(bool large) {
    return large ? large_geometry : small_geometry;
}

// These are positions in a ToggleColors list: the frame and inner-border colour, the hover and
// focus background, the knob colour, and the knob colour when disabled.
enum ToggleColorIndex { BorderColor = 0, HoverBackground = 1, KnobColor = 2, DisabledKnob = 3 };

} // namespace

Toggle::Toggle(ResourceId id, Element* parent, bool large)
    : Element(id, parent, events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable), "button",
              false),
      large(large) {
    const ToggleGeometry& g = geometry_of(large);
    const float b = theme::border_width;
    enable_focus();
    set_position(Position::Relative);
    set_width(g.width);
    set_height(g.height);
    // Half the height as the radius rounds the ends into a pill shape.
    set_border_radius(g.height / 2);
    set_opacity(0.9f);
    set_cursor(Cursor::Pointer);
    set_background_color(ThemeColor::Transparent);
    add_state_styles(*this, frame_styles);

    ContextId context = get_current_context();
    focus_border = context.create_element<FocusBorder>(this, false);
    // FocusBorder(this, false) is 2b wide with a 2b offset outside the frame, so it spans height +
    // 8b, and half of that keeps its ends round.
    focus_border->set_border_radius((g.height + 8 * b) / 2);

    inner_border = context.create_element<PseudoBorder>(this, true, 0.0f, 0.0f);
    // The inner border is inset by b on each side, so its height is height - 2b and its radius is
    // half of that.
    inner_border->set_border_radius((g.height - 2 * b) / 2);
    add_state_styles(*inner_border, border_styles);

    knob = context.create_element<Element>(this, 0, "div", false);
    knob->set_position(Position::Absolute);
    // Top 50% plus a -50% translate centres the knob vertically whatever its size.
    knob->set_top(50, Unit::Percent);
    knob->set_translate_2D(0, -50, Unit::Percent);
    knob->set_width(g.knob);
    knob->set_height(g.knob);
    knob->set_border_radius(g.knob / 2);
    add_state_styles(*knob, knob_styles);

    // The colours must be in place before the forced set_checked_internal call. That call puts the
    // knob at the off position without animation and without running callbacks.
    apply_unchecked_colors(get_unchecked_colors());
    apply_checked_colors(get_checked_colors());
    set_checked_internal(false, false, true, false);
}

void Toggle::add_state_styles(Element& element, StateStyles& styles) {
    element.add_style(&styles.hover, "hover");
    element.add_style(&styles.focus, "focus");
    element.add_style(&styles.disabled, "disabled");
    element.add_style(&styles.checked, "checked");
    // A combined key applies only while both named states are on; for example, checked_hover
    // applies to a hovered checked toggle.
    element.add_style(&styles.checked_hover, std::vector<std::string>{"checked", "hover"});
    element.add_style(&styles.checked_focus, std::vector<std::string>{"checked", "focus"});
    element.add_style(&styles.checked_disabled, std::vector<std::string>{"checked", "disabled"});
}

ToggleColors Toggle::get_unchecked_colors() {
    return {ThemeColor::BW50, ThemeColor::WhiteA5, ThemeColor::TextDim, ThemeColor::TextDim};
}

ToggleColors Toggle::get_checked_colors() {
    return {ThemeColor::Primary, ThemeColor::PrimaryA30, ThemeColor::Primary, ThemeColor::PrimaryD};
}

// Writes only the base styles and the plain-state styles; the checked_* styles are left to
// apply_checked_colors. Each part then re-applies its styles so the new colours show at once.
void Toggle::apply_unchecked_colors(const ToggleColors& c) {
    set_border_color(c[BorderColor]);
    for (Style* s : {&frame_styles.hover, &frame_styles.focus}) {
        s->set_border_color(c[BorderColor]);
        s->set_background_color(c[HoverBackground]);
    }
    // The second argument, 128, gives the disabled variants half alpha.
    frame_styles.disabled.set_border_color(c[BorderColor], 128);

    knob->set_background_color(c[KnobColor]);
    knob_styles.disabled.set_background_color(c[DisabledKnob], 128);

    inner_border->set_border_color(c[BorderColor]);
    border_styles.hover.set_border_color(c[BorderColor]);
    border_styles.focus.set_border_color(c[BorderColor]);
    border_styles.disabled.set_border_color(c[BorderColor], 128);
    apply_styles();
    knob->apply_styles();
    inner_border->apply_styles();
}

void Toggle::apply_checked_colors(const ToggleColors& c) {
    frame_styles.checked.set_border_color(c[BorderColor]);
    for (Style* s : {&frame_styles.checked_hover, &frame_styles.checked_focus}) {
        s->set_border_color(c[BorderColor]);
        s->set_background_color(c[HoverBackground]);
    }
    frame_styles.checked_disabled.set_border_color(c[BorderColor], 128);

    knob_styles.checked.set_background_color(c[KnobColor]);
    knob_styles.checked_disabled.set_background_color(c[DisabledKnob], 128);

    border_styles.checked.set_border_color(c[BorderColor]);
    border_styles.checked_hover.set_border_color(c[BorderColor]);
    border_styles.checked_focus.set_border_color(c[BorderColor]);
    border_styles.checked_disabled.set_border_color(c[BorderColor], 128);
    apply_styles();
    knob->apply_styles();
    inner_border->apply_styles();
}

float Toggle::knob_end_position(bool state) const {
    const ToggleGeometry& g = geometry_of(large);
    return state ? g.on_left : g.off_left;
}

void Toggle::set_state_on_all(std::string_view state, bool on) {
    set_style_enabled(state, on);
    inner_border->set_style_enabled(state, on);
    knob->set_style_enabled(state, on);
}

// force skips the unchanged-state check, which the constructor relies on to set up the knob and
// styles. With animate, only the clock is stamped and an Update queued: knob_position keeps its
// old value and the Update handler slides it. Without animate, the knob jumps straight to its end.
// Callbacks run before the checked style is switched on.
void Toggle::set_checked_internal(bool new_checked, bool animate, bool force, bool notify) {
    if (!force && new_checked == checked) {
        return;
    }
    checked = new_checked;
    if (animate) {
        last_update_time = ui_time_since_start().count();
        queue_update();
    } else {
        knob_position = knob_end_position(checked);
    }
    knob->set_left(knob_position);
    if (notify) {
        for (const auto& callback : checked_callbacks) {
            callback(checked);
        }
    }
    set_state_on_all("checked", checked);
}

void Toggle::set_checked(bool new_checked) {
    set_checked_internal(new_checked, false, false, false);
}

void Toggle::add_checked_callback(std::function<void(bool)> callback) {
    checked_callbacks.push_back(std::move(callback));
}

void Toggle::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled()) {
            // A click animates the knob and notifies the callbacks, whereas set_checked changes
            // the state silently and jumps the knob.
            set_checked_internal(!checked, true, false, true);
        }
        break;
    case EventType::Focus:
        set_state_on_all("focus", std::get<EventFocus>(event.variant).active);
        queue_update();
        break;
    // A disabled toggle never shows the hover look.
    case EventType::Hover: set_state_on_all("hover", std::get<EventHover>(event.variant).active && is_enabled()); break;
    case EventType::Enable: {
        bool active = std::get<EventEnable>(event.variant).active;
        set_state_on_all("disabled", !active);
        set_cursor(active ? Cursor::Pointer : Cursor::None);
        // Disabling also removes the pointer cursor and drops the toggle from the focus order.
        set_focusable(active);
        break;
    }
    case EventType::Update: {
        int64_t now = ui_time_since_start().count();
        // The tick difference is divided by 1e9 to give seconds. A negative gap is clamped to 0 so
        // the step is never negative.
        double dt = std::max(0.0, double(now - last_update_time) / 1e9);
        last_update_time = now;
        float target = knob_end_position(checked);
        // The distance per Update is knob_speed times the elapsed seconds, clamped so the knob
        // stops exactly on the target. For example, a speed of 720 with dt 0.05 gives 36 units, so
        // the 72-unit large travel from 8 to 80 takes two Updates.
        float step = float(knob_speed * dt);
        if (knob_position < target) {
            knob_position = std::min(target, knob_position + step);
        } else {
            knob_position = std::max(target, knob_position - step);
        }
        // Another Update is queued only while the knob is short of the target, so the animation
        // ends by itself.
        if (std::fabs(knob_position - target) < 0.0001f) {
            knob_position = target;
            knob->set_left(knob_position);
        } else {
            knob->set_left(knob_position);
            queue_update();
        }
        break;
    }
    default: break;
    }
}

IconToggle::IconToggle(ResourceId id, Element* parent, std::string_view unchecked_source,
                       std::string_view checked_source, bool large)
    : Toggle(id, parent, large) {
    // Inside this constructor the name resolves to IconToggle's own colour list. This replaces the
    // unchecked colours the base constructor set.
    apply_unchecked_colors(get_unchecked_colors());
    const ToggleGeometry& g = geometry_of(large);
    // Each icon is the knob size less twice the gap: 56 - 16 = 40 on a large toggle, 24 - 12 = 12
    // on a small one.
    const float icon_size = g.knob - 2 * g.offset;
    ContextId context = get_current_context();
    auto make_icon = [&](std::string_view source, bool right_side) {
        Svg* icon = context.create_element<Svg>(this, source);
        icon->set_position(Position::Absolute);
        icon->set_width(icon_size);
        icon->set_height(icon_size);
        icon->set_top(50, Unit::Percent);
        icon->set_translate_2D(0, -50, Unit::Percent);
        if (right_side) {
            // The checked icon sits on the right and the unchecked icon on the left, each 2 *
            // offset from its edge. Pointer events are off so that clicks reach the toggle.
            icon->set_right(2 * g.offset);
        } else {
            icon->set_left(2 * g.offset);
        }
        icon->set_image_color(ThemeColor::White);
        icon->set_pointer_events(PointerEvents::None);
        return icon;
    };
    unchecked_icon = make_icon(unchecked_source, false);
    checked_icon = make_icon(checked_source, true);
    show_icon_opacities();
}

ToggleColors IconToggle::get_unchecked_colors() {
    return {ThemeColor::Secondary, ThemeColor::SecondaryA30, ThemeColor::Secondary, ThemeColor::SecondaryD};
}

// The icon for the current state is shown at full opacity and the other at half.
void IconToggle::show_icon_opacities() {
    unchecked_icon->set_opacity(is_checked() ? 0.5f : 1.0f);
    checked_icon->set_opacity(is_checked() ? 1.0f : 0.5f);
}

void IconToggle::set_checked_internal(bool new_checked, bool animate, bool force, bool notify) {
    // changed must be read before the base call updates the checked state. The null check skips
    // the opacity update while the icons have not been created yet.
    bool changed = new_checked != is_checked();
    Toggle::set_checked_internal(new_checked, animate, force, notify);
    if ((force || changed) && unchecked_icon != nullptr) {
        show_icon_opacities();
    }
}

} // namespace vantorui
