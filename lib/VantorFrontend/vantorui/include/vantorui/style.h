/*
 * Style holds the properties set on it in `property_map`, a std::map keyed by the engine's
 * property id, so each property has at most one value and get_properties lists them in id order.
 * set_property, remove_property and the four navigation setters are virtual, so a subclass can act
 * on each change as well as record it. Styles cannot be copied and are built from a ResourceId;
 * the widgets' state styles pass ResourceId::null().
 */
#pragma once
// A record of style properties with one typed setter for each property the front end
// sets. A plain Style only records them (an element applies it as a state style); an
// Element also sets each on its document-engine element.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <RmlUi/Core/Property.h>

#include "vantorui/theme.h"
#include "vantorui/ui_context.h"

namespace vantorui {

// Declared ahead so set_nav can take an Element pointer without this header including the element
// header.
class Element;

// The length setters default to Dp, except the flex-basis ones, which default to Percent.
enum class Unit : uint32_t { Px = 0, Dp = 1, Percent = 2 };

// Each component is a byte from 0 to 255, and a default Color is opaque black, {0, 0, 0, 255}.
struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The values run clockwise from Up: Up 0, Right 1, Down 2, Left 3.
enum class NavDirection : uint32_t { Up = 0, Right = 1, Down = 2, Left = 3 };
enum class Cursor : uint32_t { None = 0, Pointer = 1 };
// Only None is given a number; the rest follow in order, so Block is 1 and TableCell is 13.
enum class Display : uint32_t {
    None = 0,
    Block,
    Inline,
    InlineBlock,
    FlowRoot,
    Flex,
    InlineFlex,
    Table,
    InlineTable,
    TableRow,
    TableRowGroup,
    TableColumn,
    TableColumnGroup,
    TableCell
};
enum class Position : uint32_t { Absolute = 0, Relative = 1 };
enum class Visibility : uint32_t { Visible = 0, Hidden = 1 };
enum class JustifyContent : uint32_t { FlexStart = 0, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : uint32_t { FlexStart = 0, FlexEnd, Center, Baseline, Stretch };
enum class Overflow : uint32_t { Visible = 0, Hidden, Auto, Scroll };
enum class FlexDirection : uint32_t { Row = 0, Column = 1, RowReverse = 2, ColumnReverse = 3 };
enum class TextAlign : uint32_t { Left = 0, Right, Center, Justify };
enum class WhiteSpace : uint32_t { Normal = 0, Pre, Nowrap, PreWrap, PreLine };
enum class TextTransform : uint32_t { None = 0, Capitalize, Uppercase, Lowercase };
enum class Drag : uint32_t { None = 0, Drag, DragDrop, Block, Clone };
enum class TabIndex : uint32_t { None = 0, Auto = 1 };
enum class PointerEvents : uint32_t { None = 0, Auto = 1 };

class Style {
public:
    // Explicit, so a ResourceId never converts silently into a Style.
    explicit Style(ResourceId id);
    // With copying deleted, a Style is handed on by reference or pointer, and widgets keep their
    // state styles as direct members.
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;

    // Virtual, so a subclass can pass a property on as well as record it; get_properties reads
    // only property_map.
    virtual void set_property(Rml::PropertyId id, const Rml::Property& property);
    virtual void remove_property(Rml::PropertyId id);
    virtual ~Style();
    virtual void set_nav_auto(NavDirection dir);
    virtual void set_nav_none(NavDirection dir);
    virtual void set_nav(NavDirection dir, Element* element);
    virtual void set_nav_manual(NavDirection dir, const std::string& target);
    // Lets code holding a Style pointer tell a bare record from an element without a cast.
    virtual bool is_element() const { return false; }

    ResourceId get_resource_id() const { return resource_id; }
    const std::map<Rml::PropertyId, Rml::Property>& get_properties() const { return property_map; }

    void set_left(float v, Unit u = Unit::Dp);
    void set_top(float v, Unit u = Unit::Dp);
    void set_right(float v, Unit u = Unit::Dp);
    void set_bottom(float v, Unit u = Unit::Dp);
    void set_inset(float v, Unit u = Unit::Dp);
    void unset_right();
    void set_width(float v, Unit u = Unit::Dp);
    void set_width_auto();
    void set_height(float v, Unit u = Unit::Dp);
    void set_height_auto();
    void set_min_width(float v, Unit u = Unit::Dp);
    void set_min_height(float v, Unit u = Unit::Dp);
    void set_max_width(float v, Unit u = Unit::Dp);
    void set_max_height(float v, Unit u = Unit::Dp);
    void set_padding(float v, Unit u = Unit::Dp);
    void set_padding_left(float v, Unit u = Unit::Dp);
    void set_padding_top(float v, Unit u = Unit::Dp);
    void set_padding_right(float v, Unit u = Unit::Dp);
    void set_padding_bottom(float v, Unit u = Unit::Dp);
    void set_margin(float v, Unit u = Unit::Dp);
    void set_margin_left(float v, Unit u = Unit::Dp);
    void set_margin_top(float v, Unit u = Unit::Dp);
    void set_margin_right(float v, Unit u = Unit::Dp);
    void set_margin_bottom(float v, Unit u = Unit::Dp);
    void set_margin_auto();
    void set_margin_left_auto();
    void set_margin_top_auto();
    void set_margin_right_auto();
    void set_margin_bottom_auto();
    void set_border_width(float v, Unit u = Unit::Dp);
    void set_border_left_width(float v, Unit u = Unit::Dp);
    void set_border_top_width(float v, Unit u = Unit::Dp);
    void set_border_right_width(float v, Unit u = Unit::Dp);
    void set_border_bottom_width(float v, Unit u = Unit::Dp);
    void set_border_radius(float v, Unit u = Unit::Dp);
    void set_border_top_left_radius(float v, Unit u = Unit::Dp);
    void set_border_top_right_radius(float v, Unit u = Unit::Dp);
    void set_border_bottom_left_radius(float v, Unit u = Unit::Dp);
    void set_border_bottom_right_radius(float v, Unit u = Unit::Dp);
    void set_background_color(const Color& color);
    // An alpha of -1 keeps the theme entry's own alpha, and any other value replaces it, as
    // theme_color_with_alpha below describes.
    void set_background_color(ThemeColor color, int alpha = -1);
    void set_border_color(const Color& color);
    void set_border_color(ThemeColor color, int alpha = -1);
    void set_border_left_color(const Color& color);
    void set_border_left_color(ThemeColor color, int alpha = -1);
    void set_border_top_color(const Color& color);
    void set_border_top_color(ThemeColor color, int alpha = -1);
    void set_border_right_color(const Color& color);
    void set_border_bottom_color(const Color& color);
    void set_border_bottom_color(ThemeColor color, int alpha = -1);
    void set_color(const Color& color);
    void set_color(ThemeColor color, int alpha = -1);
    void set_image_color(ThemeColor color, int alpha = -1);
    void set_cursor(Cursor cursor);
    void set_opacity(float opacity);
    void set_display(Display display);
    Display get_display() const;
    void hide();
    void show();
    void set_visibility(Visibility visibility);
    void set_position(Position position);
    void set_justify_content(JustifyContent justify_content);
    void set_flex_grow(float grow);
    void set_flex_shrink(float shrink);
    void set_flex_basis_auto();
    // Unlike the other length setters this defaults to Percent, so set_flex_basis(50) means 50%
    // and not 50 dp.
    void set_flex_basis(float basis, Unit u = Unit::Percent);
    void set_flex(float grow, float shrink);
    // The three-value form also sets a basis, again in Percent unless told otherwise; the
    // two-value form takes no basis at all.
    void set_flex(float grow, float shrink, float basis, Unit basis_unit = Unit::Percent);
    void set_flex_direction(FlexDirection flex_direction);
    void set_align_items(AlignItems align_items);
    void set_overflow(Overflow overflow);
    void set_overflow_x(Overflow overflow);
    void set_overflow_y(Overflow overflow);
    void set_font_size(float size, Unit u = Unit::Dp);
    void set_letter_spacing(float spacing, Unit u = Unit::Dp);
    void set_line_height(float height, Unit u = Unit::Dp);
    void set_font_style(FontStyle style);
    void set_font_weight(uint32_t weight);
    void set_font_family(std::string_view family);
    void set_text_align(TextAlign text_align);
    void set_text_transform(TextTransform text_transform);
    void set_white_space(WhiteSpace white_space);
    void set_gap(float size, Unit u = Unit::Dp);
    void set_row_gap(float size, Unit u = Unit::Dp);
    void set_column_gap(float size, Unit u = Unit::Dp);
    void set_drag(Drag drag);
    void set_tab_index(TabIndex focus);
    void set_tab_index_auto();
    void set_tab_index_none();
    void set_focusable(bool focusable);
    void set_pointer_events(PointerEvents pointer_events);
    void set_typography(ThemeTypography type);
    // Merges one primitive into the transform: a primitive of the same kind is replaced
    // in place, a new kind is appended.
    void set_transform(const Rml::TransformPrimitive& primitive);
    // Only translation takes a unit (Dp by default); the scale factors and the rotation in degrees
    // are plain numbers.
    void set_translate_2D(float x, float y, Unit u = Unit::Dp);
    void set_scale_2D(float x, float y);
    void set_rotation(float degrees);
    Rml::TransformPtr get_transform() const;

protected:
    // As a friend, create_context may read and write property_map, saved_display and resource_id
    // directly.
    friend ContextId create_context();
    std::map<Rml::PropertyId, Rml::Property> property_map;
    Display saved_display = Display::Block;
    // Set at construction and read back through get_resource_id; no public setter changes it.
    ResourceId resource_id;

private:
    // Private helpers split by the kind of value: a length with its unit, a keyword as an int, and
    // a colour.
    void set_length(Rml::PropertyId id, float value, Unit unit);
    void set_keyword(Rml::PropertyId id, int value);
    void set_colour(Rml::PropertyId id, const Color& color);
};

// The colour of a theme entry, with its alpha replaced unless `alpha` is -1.
Color theme_color_with_alpha(ThemeColor color, int alpha);
// The engine unit of a setter unit (unknown units give the engine's unknown unit).
Rml::Unit to_rml_unit(Unit unit);

} // namespace vantorui
