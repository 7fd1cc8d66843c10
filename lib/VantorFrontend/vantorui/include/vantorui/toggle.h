#pragma once
// The on/off switch: a pill-shaped frame with a knob that slides to the right when on.
// A click flips it with an animation and tells the checked callbacks; the owner sets the
// state silently. The icon toggle shows an icon at each end, the current side's in full.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "vantorui/widgets.h"

namespace vantorui {

// Border, hover background, knob, disabled knob.
using ToggleColors = std::array<ThemeColor, 4>;

class Toggle : public Element {
public:
    // The knob moves this far per second of the UI clock.
    static constexpr float knob_speed = 740.0f;

    Toggle(ResourceId id, Element* parent, bool large);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Toggle"; }
    virtual ToggleColors get_unchecked_colors();
    virtual ToggleColors get_checked_colors();
    virtual void set_checked_internal(bool new_checked, bool animate, bool force, bool notify);

    // Jumps to the state; calls no callback.
    void set_checked(bool new_checked);
    bool is_checked() const { return checked; }
    bool is_large() const { return large; }
    void add_checked_callback(std::function<void(bool)> callback);

    Element* get_knob() const { return knob; }
    PseudoBorder* get_inner_border() const { return inner_border; }
    FocusBorder* get_focus_border() const { return focus_border; }
    float get_knob_position() const { return knob_position; }
    // The knob's left at rest in that state.
    float knob_end_position(bool state) const;

protected:
    // One element's seven state styles, in the order they are added.
    struct StateStyles {
        Style hover{ResourceId::null()};
        Style focus{ResourceId::null()};
        Style disabled{ResourceId::null()};
        Style checked{ResourceId::null()};
        Style checked_hover{ResourceId::null()};
        Style checked_focus{ResourceId::null()};
        Style checked_disabled{ResourceId::null()};
    };
    void apply_unchecked_colors(const ToggleColors& colors);
    void apply_checked_colors(const ToggleColors& colors);
    void set_state_on_all(std::string_view state, bool on);

private:
    static void add_state_styles(Element& element, StateStyles& styles);

    Element* knob = nullptr;
    PseudoBorder* inner_border = nullptr;
    FocusBorder* focus_border = nullptr;
    float knob_position = 0.0f;
    int64_t last_update_time = 0;
    std::vector<std::function<void(bool)>> checked_callbacks;
    StateStyles frame_styles;
    StateStyles knob_styles;
    StateStyles border_styles;
    bool checked = false;
    bool large;
};

class IconToggle : public Toggle {
public:
    IconToggle(ResourceId id, Element* parent, std::string_view unchecked_icon, std::string_view checked_icon,
               bool large);
    std::string_view get_type_name() override { return "IconToggle"; }
    ToggleColors get_unchecked_colors() override;
    void set_checked_internal(bool new_checked, bool animate, bool force, bool notify) override;

    Svg* get_unchecked_icon() const { return unchecked_icon; }
    Svg* get_checked_icon() const { return checked_icon; }

private:
    void show_icon_opacities();

    Svg* unchecked_icon = nullptr;
    Svg* checked_icon = nullptr;
};

} // namespace vantorui
