/*
 * Holds an element's computed style as one field and one const getter per property. Both are
 * expanded from a single X-macro list, so a property added to the list gets both. The third column
 * of the list marks whether the property is inherited, but the getter and field expansions here
 * ignore it. Small value types carry lengths that may be auto or a percentage, and navigation
 * targets.
 */
#pragma once
// The computed values of an element's properties after cascade and inheritance.
// Lengths are in pixels (dp already multiplied by the context's ratio); percentages
// stay percentages until layout resolves them against the containing block.
#include "Property.h"

namespace Rml {
namespace Style {

// value only means something for Length and Percentage. The defaulted == compares both members, so
// two Auto values with different leftover numbers compare unequal.
struct LengthPercentageAuto {
    enum Type : uint8_t { Auto, Length, Percentage };
    Type type = Auto;
    float value = 0.f;
    constexpr LengthPercentageAuto() = default;
    // This constructor is not explicit and its value defaults to 0, so a bare enumerator such as
    // Auto converts into the struct.
    constexpr LengthPercentageAuto(Type t, float v = 0.f) : type(t), value(v) {}
    constexpr bool operator==(const LengthPercentageAuto&) const = default;
};
// There is no auto state here, and the default is a 0 length.
struct LengthPercentage {
    enum Type : uint8_t { Length, Percentage };
    Type type = Length;
    float value = 0.f;
    constexpr LengthPercentage() = default;
    // Both arguments are required, so unlike LengthPercentageAuto, a bare Type does not convert
    // implicitly.
    constexpr LengthPercentage(Type t, float v) : type(t), value(v) {}
    constexpr bool operator==(const LengthPercentage&) const = default;
};
// A max-width/max-height: `none` is kept as Auto.
using MaxSize = LengthPercentageAuto;

// A navigation property: none, auto or a selector such as "#id".
struct NavValue {
    // The defaulted == also compares the selector text, so two values of the same type with
    // different selectors differ.
    Nav type = Nav::None;
    String selector;
    bool operator==(const NavValue&) const = default;
};

// X(type, name, inherited)
#define RML_COMPUTED_VALUES(X)                                                                                         \
    X(LengthPercentageAuto, margin_top, false)                                                                         \
    X(LengthPercentageAuto, margin_right, false) X(LengthPercentageAuto, margin_bottom, false) X(                      \
        LengthPercentageAuto, margin_left, false) X(LengthPercentage, padding_top,                                     \
                                                    false) X(LengthPercentage, padding_right,                          \
                                                             false) X(LengthPercentage, padding_bottom,                \
                                                                      false) X(LengthPercentage, padding_left, false)  \
        X(float, border_top_width, false) X(float, border_right_width, false) X(float, border_bottom_width, false) X(  \
            float, border_left_width, false) X(Colourb, border_top_color, false) X(Colourb, border_right_color, false) \
            X(Colourb, border_bottom_color, false) X(Colourb, border_left_color, false) X(                             \
                float, border_top_left_radius,                                                                         \
                false) X(float, border_top_right_radius,                                                               \
                         false) X(float, border_bottom_right_radius, false)                                            \
                X(float, border_bottom_left_radius, false) X(Display, display, false)                                  \
                    X(Position, position, false) X(AlignSelf, align_self, false) X(LengthPercentageAuto, top, false)   \
                        X(LengthPercentageAuto, right, false) X(LengthPercentageAuto, bottom, false)                   \
                            X(LengthPercentageAuto, left, false) X(LengthPercentageAuto, width, false) X(              \
                                LengthPercentage,                                                                      \
                                min_width, false) X(MaxSize, max_width, false)                                         \
                                X(LengthPercentageAuto, height, false) X(LengthPercentage, min_height, false) X(       \
                                    MaxSize, max_height,                                                               \
                                    false) X(BoxSizing, box_sizing,                                                    \
                                             false) X(Visibility, visibility, true)                                    \
                                    X(Overflow, overflow_x, false) X(Overflow, overflow_y, false) X(                   \
                                        Colourb, background_color,                                                     \
                                        false) X(Colourb, color,                                                       \
                                                 true) X(Colourb, image_color,                                         \
                                                         false) X(float, opacity, false)                               \
                                        X(String, font_family, true) X(FontStyle, font_style, true) X(                 \
                                            FontWeight,                                                                \
                                            font_weight, true) X(float, font_size, true)                               \
                                            X(float, letter_spacing, true) X(float, line_height, true) X(              \
                                                TextAlign, text_align, true) X(TextTransform, text_transform, true)    \
                                                X(WhiteSpace, white_space, true) X(String, cursor, true)               \
                                                    X(Drag, drag, false) X(TabIndex, tab_index, false) X(              \
                                                        Focus, focus,                                                  \
                                                        true) X(PointerEvents, pointer_events, true)                   \
                                                        X(NavValue, nav_up, false) X(NavValue, nav_right, false)       \
                                                            X(NavValue, nav_down, false) X(NavValue, nav_left, false)  \
                                                                X(FlexDirection, flex_direction,                       \
                                                                  false) X(float, flex_grow,                           \
                                                                           false) X(float, flex_shrink, false)         \
                                                                    X(LengthPercentageAuto, flex_basis,                \
                                                                      false) X(JustifyContent, justify_content, false) \
                                                                        X(AlignItems, align_items, false)              \
                                                                            X(LengthPercentage, row_gap, false)        \
                                                                                X(LengthPercentage, column_gap, false) \
                                                                                    X(TransformPtr, transform, false)

class ComputedValues {
public:
// Token pasting turns each listed name into a getter that returns a const reference to the
// matching trailing-underscore field, for example margin_top() returning margin_top_.
#define RML_CV_GETTER(type, name, inh)                                                                                 \
    const type& name() const {                                                                                         \
        return name##_;                                                                                                \
    }
    // Expands to one getter per list entry, in list order.
    RML_COMPUTED_VALUES(RML_CV_GETTER)
#undef RML_CV_GETTER
    // The line-height multiplier when line-height was given as a plain number
    // (inherited as the number, so children recompute it from their own font size).
    float line_height_multiplier() const {
        return line_height_multiplier_;
    }

// Each field is value-initialized with {}, so floats start at 0 and enum fields at their zero
// value. The fields are public, so code that computes the style writes them directly.
#define RML_CV_FIELD(type, name, inh) type name##_{};
    // Fields are declared in list order. Undefining each helper macro right after use keeps its
    // name from leaking into files that include this header.
    RML_COMPUTED_VALUES(RML_CV_FIELD)
#undef RML_CV_FIELD
    float line_height_multiplier_ = 0.f;
};

} // namespace Style
using ComputedValues = Style::ComputedValues;
} // namespace Rml
