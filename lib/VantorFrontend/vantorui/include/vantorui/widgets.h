#pragma once
// The basic widgets every screen is built from: image, label, SVG, button, containers,
// borders with the focus pulse, and a clickable area. Each is created in the open UI
// context through ContextId::create_element, as are the children it makes itself.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "vantorui/element.h"

namespace vantorui {

enum class ButtonStyle : uint32_t { Primary = 0, Secondary, Tertiary, Success, Warning, Danger, Basic };
enum class LabelStyle : uint32_t { Small = 0, Normal = 1, Large = 2, Annotation = 3 };
enum class ScrollDirection : uint32_t { Horizontal = 0, Vertical = 1 };

// Per-channel a + t (b - a) in single precision, truncated; exactly b at t = 1.
Color lerp_color(const Color& a, const Color& b, float t);
// The focus pulse: SecondaryL at the start of each period, Secondary at its middle.
Color get_pulse_color(uint32_t period_ms);
// A pressable element switched on or off: its "disabled" style, a pointer cursor and its
// keyboard focus follow.
void set_pressable_enabled(Element& element, bool active);
// While the element's "focus" style is on, the given style's colour pulses and another
// update is queued.
void pulse_focus_color(Element& element, Style& focus_style);
// The element's "focus" style follows its focus; gaining it queues an update (for the pulse).
void follow_focus(Element& element, bool active);

class Image : public Element {
public:
    Image(ResourceId id, Element* parent, std::string_view src);
    std::string_view get_type_name() override { return "ImageView"; }
};

class Label : public Element {
public:
    Label(ResourceId id, Element* parent, LabelStyle label_style);
    Label(ResourceId id, Element* parent, std::string_view text, LabelStyle label_style);
    Label(ResourceId id, Element* parent, std::string_view text, ThemeTypography typography);
    std::string_view get_type_name() override { return "Label"; }
};

// True for a source inside the assets folder: relative, with no ".." step.
bool is_asset_relative_source(std::string_view src);

class Svg : public Element {
public:
    Svg(ResourceId id, Element* parent, std::string_view src);
    std::string_view get_type_name() override { return "Svg"; }
};

class Button : public Element {
public:
    Button(ResourceId id, Element* parent, std::string_view text, ButtonStyle style, uint32_t size);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Button"; }
    void set_text(std::string_view text) override;
    void set_style(ButtonStyle new_style);
    void add_pressed_callback(std::function<void()> callback);

    ButtonStyle get_style() const { return style; }
    Label* get_label() const { return label; }
    Style& get_hover_style() { return hover_style; }
    Style& get_disabled_style() { return disabled_style; }
    Style& get_hover_disabled_style() { return hover_disabled_style; }

private:
    ButtonStyle style;
    uint32_t size;
    Style hover_style{ResourceId::null()};
    Style focus_style{ResourceId::null()};
    Style disabled_style{ResourceId::null()};
    Style hover_disabled_style{ResourceId::null()};
    std::vector<std::function<void()>> pressed_callbacks;
    Label* label = nullptr;
};

class Container : public Element {
public:
    Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify,
              uint32_t events_enabled = 0);
    std::string_view get_type_name() override { return "Container"; }
};

class ScrollContainer : public Element {
public:
    ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction);
    std::string_view get_type_name() override { return "ScrollContainer"; }
};

class PseudoBorder : public Element {
public:
    PseudoBorder(ResourceId id, Element* parent, bool inside, float border_width, float offset);
    std::string_view get_type_name() override { return "PseudoBorder"; }
};

class FocusBorder : public PseudoBorder {
public:
    FocusBorder(ResourceId id, Element* parent, bool large);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "FocusBorder"; }
};

class Clickable : public Element {
public:
    Clickable(ResourceId id, Element* parent, bool draggable);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Clickable"; }
    void add_pressed_callback(std::function<void(float, float)> callback);
    void add_dragged_callback(std::function<void(float, float, DragPhase)> callback);

private:
    std::vector<std::function<void(float, float)>> clicked_callbacks;
    std::vector<std::function<void(float, float)>> pressed_callbacks;
    std::vector<std::function<void(float, float, DragPhase)>> dragged_callbacks;
};

} // namespace vantorui
