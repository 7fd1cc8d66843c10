/*
 * Select keeps its choices twice: as SelectOption records in `options`, and as the Option elements
 * that create_options makes from them in `option_elements`. The current choice is tracked both by
 * `selected_index`, which starts at -1, and by the `selected_value` string given to the
 * constructor. Option, Select, PillButton and IconButton each keep their hover, focus and disabled
 * looks as separate Style members made with a null resource id, beside the element's own style.
 * Both buttons keep a ButtonStyle, a size and a list of pressed callbacks.
 */
#pragma once
// The drop-down list (an engine "select" with one Option per choice, a caret that turns
// while the list is open, and change callbacks for the player's picks), the round-ended
// pill button with an optional icon and label, and the circular icon button.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorui/widgets.h"

namespace vantorui {

// A plain value record. Option stores its own copy as a member, so later edits to the record
// handed to its constructor do not reach the Option.
struct SelectOption {
    std::string text;
    std::string value;
    // Carried with the choice for its owner; the select does not read it.
    int32_t tag = 0;
};

class Option : public Element {
public:
    Option(ResourceId id, Element* parent, const SelectOption& option);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Option"; }
    const SelectOption& get_option() const { return option; }
    bool is_selected() const { return selected; }
    void set_selected(bool value);

private:
    SelectOption option;
    Style hover_style{ResourceId::null()};
    Style focus_style{ResourceId::null()};
    Style disabled_style{ResourceId::null()};
    Style active_style{ResourceId::null()};
    bool selected = false;
};

class Select : public Element {
public:
    // The options and the selected value are taken by value, so a caller can move its vector and
    // string in.
    Select(ResourceId id, Element* parent, std::vector<SelectOption> options, std::string selected_value);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Select"; }
    // Callbacks only accumulate, because nothing here removes one, so whatever a callback captures
    // must outlive the Select.
    void add_change_callback(std::function<void(const SelectOption&, int)> callback);
    // Rebuilds the option elements (any other child of the select goes too).
    void create_options();

    // Starts at -1, so check it before using it as an index into get_option_elements().
    int32_t get_selected_index() const { return selected_index; }
    const std::vector<Option*>& get_option_elements() const { return option_elements; }
    Element* get_wrapper() const { return wrapper; }
    Svg* get_caret() const { return caret; }
    bool is_open() const { return open; }

private:
    int32_t selected_index = -1;
    std::string selected_value;
    Element* wrapper = nullptr;
    Svg* caret = nullptr;
    std::vector<SelectOption> options;
    // create_options rebuilds the option elements, so pointers read from this vector before a
    // rebuild should not be used after it.
    std::vector<Option*> option_elements;
    bool open = false;
    Style hover_style{ResourceId::null()};
    Style focus_style{ResourceId::null()};
    Style wrapper_focus_style{ResourceId::null()};
    Style disabled_style{ResourceId::null()};
    Style hover_disabled_style{ResourceId::null()};
    std::vector<std::function<void(const SelectOption&, int)>> change_callbacks;
};

class PillButton : public Element {
public:
    PillButton(ResourceId id, Element* parent, std::string_view text, std::string_view icon_source, ButtonStyle style,
               uint32_t size);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "PillButton"; }
    void set_style(ButtonStyle new_style);
    void add_pressed_callback(std::function<void()> callback);
    Svg* get_icon() const { return icon; }
    Label* get_label() const { return label; }
    FocusBorder* get_focus_border() const { return focus_border; }

private:
    void set_icon_color(bool bright);

    ButtonStyle style;
    uint32_t size;
    Style hover_style{ResourceId::null()};
    Style focus_style{ResourceId::null()};
    Style disabled_style{ResourceId::null()};
    Style hover_disabled_style{ResourceId::null()};
    std::vector<std::function<void()>> pressed_callbacks;
    Svg* icon = nullptr;
    Label* label = nullptr;
    FocusBorder* focus_border = nullptr;
    bool color_follows_style = false;
};

class IconButton : public Element {
public:
    IconButton(ResourceId id, Element* parent, std::string_view svg_source, ButtonStyle style, uint32_t size = 56);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "IconButton"; }
    void add_pressed_callback(std::function<void()> callback);
    Svg* get_svg() const { return svg; }

private:
    ButtonStyle style;
    uint32_t size;
    Style hover_style{ResourceId::null()};
    Style focus_style{ResourceId::null()};
    Style disabled_style{ResourceId::null()};
    Style hover_disabled_style{ResourceId::null()};
    std::vector<std::function<void()>> pressed_callbacks;
    Svg* svg = nullptr;
};

} // namespace vantorui
