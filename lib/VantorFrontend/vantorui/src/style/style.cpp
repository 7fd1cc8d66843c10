/*
 * Builds the property map of a UI element's style, keyed by RmlUi property id, through typed
 * setters that turn this library's enums, units and theme colours into RmlUi properties. Every
 * setter ends in set_property, which overwrites any earlier value for the same id; the shorthand
 * setters (inset, padding, margin, border width, radius and colour, gap, overflow, flex) write
 * each of their sides or parts one by one. Keyword setters either clamp an out-of-range enum to 0
 * or ignore it, depending on the setter. Display is the one piece of extra state: set_display and
 * hide record the last visible value in saved_display, and show puts it back. Transforms are
 * merged per primitive type, so translate, scale and rotation can be set separately.
 */
#include "vantorui/style.h"

#include <memory>

#include "vantorui/element.h"

namespace vantorui {

using P = Rml::PropertyId;

// An out-of-range Unit matches no case and maps to Rml::Unit::UNKNOWN.
Rml::Unit to_rml_unit(Unit unit) {
    switch (unit) {
    case Unit::Px: return Rml::Unit::PX;
    case Unit::Dp: return Rml::Unit::DP;
    case Unit::Percent: return Rml::Unit::PERCENT;
    }
    return Rml::Unit::UNKNOWN;
}

// An alpha of -1 keeps the theme entry's own alpha; any other value keeps only its low 8 bits, so
// 300 becomes 44.
Color theme_color_with_alpha(ThemeColor color, int alpha) {
    const ThemeColorEntry* entry = get_theme_color(color);
    Color c{entry->r, entry->g, entry->b, entry->a};
    if (alpha != -1) {
        c.a = uint8_t(alpha & 0xFF);
    }
    return c;
}

namespace {

// A direction outside the four cases gives P::Invalid.
Rml::PropertyId nav_property(NavDirection dir) {
    switch (dir) {
    case NavDirection::Up: return P::NavUp;
    case NavDirection::Right: return P::NavRight;
    case NavDirection::Down: return P::NavDown;
    case NavDirection::Left: return P::NavLeft;
    }
    return P::Invalid;
}

// A display value read from a property: 0 when unreadable, block past the table.
Display display_of(const Rml::Property& property) {
    // Both INT and FLOAT variants are read as int; any other type counts as 0, which is
    // Display(0).
    int v = property.value.GetType() == Rml::Variant::INT || property.value.GetType() == Rml::Variant::FLOAT
                ? property.value.Get<int>()
                : 0;
    // Only 0 to 13 are valid Display values; anything outside that range falls back to Block.
    if (v < 0 || v >= 14) {
        return Display::Block;
    }
    return Display(v);
}

} // namespace

Style::Style(ResourceId id) : resource_id(id) {}
Style::~Style() = default;

// An earlier value under the same id is replaced, never merged.
void Style::set_property(Rml::PropertyId id, const Rml::Property& property) {
    property_map[id] = property;
}
void Style::remove_property(Rml::PropertyId id) {
    property_map.erase(id);
}

void Style::set_nav_auto(NavDirection dir) {
    set_keyword(nav_property(dir), int(Rml::Style::Nav::Auto));
}
void Style::set_nav_none(NavDirection dir) {
    set_keyword(nav_property(dir), int(Rml::Style::Nav::None));
}
void Style::set_nav(NavDirection dir, Element* element) {
    // The element's id is prefixed with "#" and stored as a string; element must not be null,
    // because its id is read.
    set_property(nav_property(dir), Rml::Property(Rml::String("#" + element->get_id()), Rml::Unit::STRING));
}
void Style::set_nav_manual(NavDirection dir, const std::string& target) {
    set_property(nav_property(dir), Rml::Property(Rml::String(target), Rml::Unit::STRING));
}

void Style::set_length(Rml::PropertyId id, float value, Unit unit) {
    set_property(id, Rml::Property(value, to_rml_unit(unit)));
}
void Style::set_keyword(Rml::PropertyId id, int value) {
    set_property(id, Rml::Property(value, Rml::Unit::KEYWORD));
}
void Style::set_colour(Rml::PropertyId id, const Color& color) {
    set_property(id, Rml::Property(Rml::Colourb(color.r, color.g, color.b, color.a), Rml::Unit::COLOUR));
}

void Style::set_left(float v, Unit u) {
    set_length(P::Left, v, u);
}
void Style::set_top(float v, Unit u) {
    set_length(P::Top, v, u);
}
void Style::set_right(float v, Unit u) {
    set_length(P::Right, v, u);
}
void Style::set_bottom(float v, Unit u) {
    set_length(P::Bottom, v, u);
}
// All four sides get the same length; unset_right can later remove only the right one.
void Style::set_inset(float v, Unit u) {
    set_length(P::Top, v, u);
    set_length(P::Left, v, u);
    set_length(P::Right, v, u);
    set_length(P::Bottom, v, u);
}
void Style::unset_right() {
    remove_property(P::Right);
}
void Style::set_width(float v, Unit u) {
    set_length(P::Width, v, u);
}
void Style::set_width_auto() {
    // Stores keyword 0 for width; set_height_auto, set_margin*_auto and set_flex_basis_auto store
    // 0 in the same way.
    set_keyword(P::Width, 0);
}
void Style::set_height(float v, Unit u) {
    set_length(P::Height, v, u);
}
void Style::set_height_auto() {
    set_keyword(P::Height, 0);
}
void Style::set_min_width(float v, Unit u) {
    set_length(P::MinWidth, v, u);
}
void Style::set_min_height(float v, Unit u) {
    set_length(P::MinHeight, v, u);
}
void Style::set_max_width(float v, Unit u) {
    set_length(P::MaxWidth, v, u);
}
void Style::set_max_height(float v, Unit u) {
    set_length(P::MaxHeight, v, u);
}
void Style::set_padding(float v, Unit u) {
    set_length(P::PaddingLeft, v, u);
    set_length(P::PaddingTop, v, u);
    set_length(P::PaddingRight, v, u);
    set_length(P::PaddingBottom, v, u);
}
void Style::set_padding_left(float v, Unit u) {
    set_length(P::PaddingLeft, v, u);
}
void Style::set_padding_top(float v, Unit u) {
    set_length(P::PaddingTop, v, u);
}
void Style::set_padding_right(float v, Unit u) {
    set_length(P::PaddingRight, v, u);
}
void Style::set_padding_bottom(float v, Unit u) {
    set_length(P::PaddingBottom, v, u);
}
void Style::set_margin(float v, Unit u) {
    set_length(P::MarginLeft, v, u);
    set_length(P::MarginTop, v, u);
    set_length(P::MarginRight, v, u);
    set_length(P::MarginBottom, v, u);
}
void Style::set_margin_left(float v, Unit u) {
    set_length(P::MarginLeft, v, u);
}
void Style::set_margin_top(float v, Unit u) {
    set_length(P::MarginTop, v, u);
}
void Style::set_margin_right(float v, Unit u) {
    set_length(P::MarginRight, v, u);
}
void Style::set_margin_bottom(float v, Unit u) {
    set_length(P::MarginBottom, v, u);
}
void Style::set_margin_auto() {
    set_keyword(P::MarginLeft, 0);
    set_keyword(P::MarginTop, 0);
    set_keyword(P::MarginRight, 0);
    set_keyword(P::MarginBottom, 0);
}
void Style::set_margin_left_auto() {
    set_keyword(P::MarginLeft, 0);
}
void Style::set_margin_top_auto() {
    set_keyword(P::MarginTop, 0);
}
void Style::set_margin_right_auto() {
    set_keyword(P::MarginRight, 0);
}
void Style::set_margin_bottom_auto() {
    set_keyword(P::MarginBottom, 0);
}
void Style::set_border_width(float v, Unit u) {
    set_length(P::BorderTopWidth, v, u);
    set_length(P::BorderBottomWidth, v, u);
    set_length(P::BorderLeftWidth, v, u);
    set_length(P::BorderRightWidth, v, u);
}
void Style::set_border_left_width(float v, Unit u) {
    set_length(P::BorderLeftWidth, v, u);
}
void Style::set_border_top_width(float v, Unit u) {
    set_length(P::BorderTopWidth, v, u);
}
void Style::set_border_right_width(float v, Unit u) {
    set_length(P::BorderRightWidth, v, u);
}
void Style::set_border_bottom_width(float v, Unit u) {
    set_length(P::BorderBottomWidth, v, u);
}
void Style::set_border_radius(float v, Unit u) {
    set_length(P::BorderTopLeftRadius, v, u);
    set_length(P::BorderTopRightRadius, v, u);
    set_length(P::BorderBottomLeftRadius, v, u);
    set_length(P::BorderBottomRightRadius, v, u);
}
void Style::set_border_top_left_radius(float v, Unit u) {
    set_length(P::BorderTopLeftRadius, v, u);
}
void Style::set_border_top_right_radius(float v, Unit u) {
    set_length(P::BorderTopRightRadius, v, u);
}
void Style::set_border_bottom_left_radius(float v, Unit u) {
    set_length(P::BorderBottomLeftRadius, v, u);
}
void Style::set_border_bottom_right_radius(float v, Unit u) {
    set_length(P::BorderBottomRightRadius, v, u);
}

void Style::set_background_color(const Color& color) {
    set_colour(P::BackgroundColor, color);
}
// The ThemeColor overloads resolve the colour and alpha through theme_color_with_alpha and then
// use the Color overloads.
void Style::set_background_color(ThemeColor color, int alpha) {
    set_background_color(theme_color_with_alpha(color, alpha));
}
// All four border sides get one colour.
void Style::set_border_color(const Color& color) {
    set_colour(P::BorderTopColor, color);
    set_colour(P::BorderBottomColor, color);
    set_colour(P::BorderLeftColor, color);
    set_colour(P::BorderRightColor, color);
}
void Style::set_border_color(ThemeColor color, int alpha) {
    set_border_color(theme_color_with_alpha(color, alpha));
}
void Style::set_border_left_color(const Color& color) {
    set_colour(P::BorderLeftColor, color);
}
void Style::set_border_left_color(ThemeColor color, int alpha) {
    set_border_left_color(theme_color_with_alpha(color, alpha));
}
void Style::set_border_top_color(const Color& color) {
    set_colour(P::BorderTopColor, color);
}
void Style::set_border_top_color(ThemeColor color, int alpha) {
    set_border_top_color(theme_color_with_alpha(color, alpha));
}
void Style::set_border_right_color(const Color& color) {
    set_colour(P::BorderRightColor, color);
}
void Style::set_border_bottom_color(const Color& color) {
    set_colour(P::BorderBottomColor, color);
}
void Style::set_border_bottom_color(ThemeColor color, int alpha) {
    set_border_bottom_color(theme_color_with_alpha(color, alpha));
}
void Style::set_color(const Color& color) {
    set_colour(P::Color, color);
}
void Style::set_color(ThemeColor color, int alpha) {
    set_color(theme_color_with_alpha(color, alpha));
}
void Style::set_image_color(ThemeColor color, int alpha) {
    set_colour(P::ImageColor, theme_color_with_alpha(color, alpha));
}

void Style::set_cursor(Cursor cursor) {
    // Only None and Pointer are handled; any other value leaves the cursor property untouched.
    // None stores an empty string.
    switch (cursor) {
    case Cursor::None: set_property(P::Cursor, Rml::Property(Rml::String(""), Rml::Unit::STRING)); break;
    case Cursor::Pointer: set_property(P::Cursor, Rml::Property(Rml::String("pointer"), Rml::Unit::STRING)); break;
    }
}

void Style::set_opacity(float opacity) {
    set_property(P::Opacity, Rml::Property(opacity, Rml::Unit::NUMBER));
}

// Values of 14 and above are stored as Block; every non-None value is also recorded, so a later
// show after hide or set_display(None) brings it back.
void Style::set_display(Display display) {
    if (uint32_t(display) >= 14) {
        display = Display::Block;
    }
    set_keyword(P::Display, int(display));
    if (display != Display::None) {
        saved_display = display;
    }
}

// With no display property set, the answer is Block.
Display Style::get_display() const {
    auto it = property_map.find(P::Display);
    return it == property_map.end() ? Display::Block : display_of(it->second);
}

// If the element is already hidden, nothing is recorded, so calling hide twice keeps the visible
// value saved by the first call; when display is unset, Block is saved.
void Style::hide() {
    Display current = Display::Block;
    if (auto it = property_map.find(P::Display); it != property_map.end()) {
        current = display_of(it->second);
        if (current == Display::None) {
            return;
        }
    }
    saved_display = current;
    set_keyword(P::Display, int(Display::None));
}

// Reapplies saved_display through set_display; if hide never ran, this is whatever set_display
// last recorded.
void Style::show() {
    set_display(saved_display);
}

void Style::set_visibility(Visibility visibility) {
    // Values above 1 are ignored, so the existing visibility stays; set_font_style and
    // set_pointer_events follow the same rule.
    if (uint32_t(visibility) <= 1) {
        set_keyword(P::Visibility, int(visibility));
    }
}

void Style::set_position(Position position) {
    // Position values are mapped to RmlUi's own enum, not cast directly; unknown values change
    // nothing.
    switch (position) {
    case Position::Absolute: set_keyword(P::Position, int(Rml::Style::Position::Absolute)); break;
    case Position::Relative: set_keyword(P::Position, int(Rml::Style::Position::Relative)); break;
    }
}

void Style::set_justify_content(JustifyContent v) {
    // Out-of-range values are stored as 0 instead of being ignored; align items, overflow, text
    // align, text transform, white space and drag clamp the same way, each against its own upper
    // bound.
    set_keyword(P::JustifyContent, uint32_t(v) <= 5 ? int(v) : 0);
}
void Style::set_flex_grow(float grow) {
    set_property(P::FlexGrow, Rml::Property(grow, Rml::Unit::NUMBER));
}
void Style::set_flex_shrink(float shrink) {
    set_property(P::FlexShrink, Rml::Property(shrink, Rml::Unit::NUMBER));
}
void Style::set_flex_basis_auto() {
    set_keyword(P::FlexBasis, 0);
}
void Style::set_flex_basis(float basis, Unit u) {
    set_length(P::FlexBasis, basis, u);
}
// The two-argument form sets the basis to keyword 0; the four-argument form sets it to a length.
void Style::set_flex(float grow, float shrink) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis_auto();
}
void Style::set_flex(float grow, float shrink, float basis, Unit basis_unit) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis(basis, basis_unit);
}

void Style::set_flex_direction(FlexDirection v) {
    switch (v) {
    case FlexDirection::Row: set_keyword(P::FlexDirection, int(Rml::Style::FlexDirection::Row)); break;
    case FlexDirection::Column: set_keyword(P::FlexDirection, int(Rml::Style::FlexDirection::Column)); break;
    case FlexDirection::RowReverse: set_keyword(P::FlexDirection, int(Rml::Style::FlexDirection::RowReverse)); break;
    case FlexDirection::ColumnReverse:
        set_keyword(P::FlexDirection, int(Rml::Style::FlexDirection::ColumnReverse));
        break;
    }
}

void Style::set_align_items(AlignItems v) {
    set_keyword(P::AlignItems, uint32_t(v) <= 4 ? int(v) : 0);
}
void Style::set_overflow(Overflow v) {
    // Both axes get the same value, each clamped on its own.
    set_overflow_x(v);
    set_overflow_y(v);
}
void Style::set_overflow_x(Overflow v) {
    set_keyword(P::OverflowX, uint32_t(v) <= 3 ? int(v) : 0);
}
void Style::set_overflow_y(Overflow v) {
    set_keyword(P::OverflowY, uint32_t(v) <= 3 ? int(v) : 0);
}
void Style::set_font_size(float size, Unit u) {
    set_length(P::FontSize, size, u);
}
void Style::set_letter_spacing(float spacing, Unit u) {
    set_length(P::LetterSpacing, spacing, u);
}
void Style::set_line_height(float height, Unit u) {
    set_length(P::LineHeight, height, u);
}
void Style::set_font_style(FontStyle style) {
    if (uint32_t(style) <= 1) {
        set_keyword(P::FontStyle, int(style));
    }
}
void Style::set_font_weight(uint32_t weight) {
    // Only the low 16 bits are kept: 70000 becomes 4464.
    set_keyword(P::FontWeight, int(weight & 0xFFFF));
}
void Style::set_font_family(std::string_view family) {
    set_property(P::FontFamily, Rml::Property(Rml::String(family), Rml::Unit::UNKNOWN));
}
void Style::set_text_align(TextAlign v) {
    set_keyword(P::TextAlign, uint32_t(v) <= 3 ? int(v) : 0);
}
void Style::set_text_transform(TextTransform v) {
    set_keyword(P::TextTransform, uint32_t(v) <= 3 ? int(v) : 0);
}
void Style::set_white_space(WhiteSpace v) {
    set_keyword(P::WhiteSpace, uint32_t(v) <= 4 ? int(v) : 0);
}
void Style::set_gap(float size, Unit u) {
    set_length(P::RowGap, size, u);
    set_length(P::ColumnGap, size, u);
}
void Style::set_row_gap(float size, Unit u) {
    set_length(P::RowGap, size, u);
}
void Style::set_column_gap(float size, Unit u) {
    set_length(P::ColumnGap, size, u);
}
void Style::set_drag(Drag v) {
    set_keyword(P::Drag, uint32_t(v) <= 4 ? int(v) : 0);
}
void Style::set_tab_index(TabIndex v) {
    // Any value other than Auto maps to None.
    set_keyword(P::TabIndex, int(v == TabIndex::Auto ? Rml::Style::TabIndex::Auto : Rml::Style::TabIndex::None));
}
void Style::set_tab_index_auto() {
    set_tab_index(TabIndex::Auto);
}
void Style::set_tab_index_none() {
    set_tab_index(TabIndex::None);
}
void Style::set_focusable(bool focusable) {
    // true maps to RmlUi's Focus::Auto and false to Focus::None.
    set_keyword(P::Focus, int(focusable ? Rml::Style::Focus::Auto : Rml::Style::Focus::None));
}
void Style::set_pointer_events(PointerEvents v) {
    if (uint32_t(v) <= 1) {
        set_keyword(P::PointerEvents, int(v));
    }
}

// The theme row supplies size, spacing and line height in dp, along with weight and style; a style
// above 1 in the row is dropped by set_font_style.
void Style::set_typography(ThemeTypography type) {
    const TypographyEntry* row = get_theme_typography(type);
    set_font_size(row->size, Unit::Dp);
    set_letter_spacing(row->letter_spacing, Unit::Dp);
    set_line_height(row->line_height, Unit::Dp);
    set_font_weight(row->weight);
    set_font_style(row->style);
}

void Style::set_transform(const Rml::TransformPrimitive& primitive) {
    // A new Transform is always built, so the existing list is copied rather than edited in place.
    auto transform = std::make_shared<Rml::Transform>();
    if (Rml::TransformPtr current = get_transform()) {
        bool replaced = false;
        for (const Rml::TransformPrimitive& p : current->GetPrimitives()) {
            // Each primitive of the same type is replaced where it stands; with [Translate,
            // Rotate], setting Rotate gives [Translate, new Rotate], and setting Scale appends it
            // to give [Translate, Rotate, Scale].
            if (p.type == primitive.type) {
                transform->AddPrimitive(primitive);
                replaced = true;
            } else {
                transform->AddPrimitive(p);
            }
        }
        if (!replaced) {
            transform->AddPrimitive(primitive);
        }
    } else {
        transform->AddPrimitive(primitive);
    }
    set_property(P::Transform, Rml::Property(Rml::TransformPtr(transform), Rml::Unit::TRANSFORM));
}

void Style::set_translate_2D(float x, float y, Unit u) {
    set_transform(Rml::Transforms::Translate2D(x, y, to_rml_unit(u)));
}
void Style::set_scale_2D(float x, float y) {
    set_transform(Rml::Transforms::Scale2D(x, y));
}
void Style::set_rotation(float degrees) {
    set_transform(Rml::Transforms::Rotate2D(degrees, Rml::Unit::DEG));
}

// Returns null when no transform is set or the stored value is not a transform pointer, so
// set_transform then starts an empty list.
Rml::TransformPtr Style::get_transform() const {
    auto it = property_map.find(P::Transform);
    if (it == property_map.end() || it->second.value.GetType() != Rml::Variant::TRANSFORMPTR) {
        return nullptr;
    }
    return it->second.value.Get<Rml::TransformPtr>();
}

} // namespace vantorui
