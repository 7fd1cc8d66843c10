/*
 * Defines how style property values are held. A NumericValue pairs a float with a Unit. The
 * transform primitives Translate2D, Scale2D and Rotate2D sit in a tagged union inside
 * TransformPrimitive, and a Transform is an ordered list of those primitives. A Property wraps a
 * Variant value with its unit and its bookkeeping: specificity, definition, parser index and
 * source. PropertyDictionary stores id/Property pairs, and the Style enumerations supply the
 * keyword values that properties store as integers.
 */
#pragma once
// Property values, transforms and the keyword enumerations of the style properties.
#include "Types.h"

namespace Rml {

struct Property;

struct NumericValue {
    float number = 0.f;
    // With the defaults, a NumericValue is 0 px.
    Unit unit = Unit::PX;
    constexpr NumericValue() = default;
    constexpr NumericValue(float n, Unit u) : number(n), unit(u) {}
    constexpr bool operator==(const NumericValue&) const = default;
};

namespace Transforms {
struct Translate2D {
    NumericValue values[2];
    // Both components take the same unit, so Translate2D(10, 5) gives x = 10 px and y = 5 px.
    Translate2D(float x, float y, Unit unit = Unit::PX) : values{{x, unit}, {y, unit}} {}
    Translate2D(NumericValue x, NumericValue y) : values{x, y} {}
    bool operator==(const Translate2D& o) const { return values[0] == o.values[0] && values[1] == o.values[1]; }
};
struct Scale2D {
    float values[2];
    Scale2D(float x, float y) : values{x, y} {}
    // Explicit, so a lone float never turns into a uniform scale by implicit conversion;
    // Scale2D(2) sets both factors to 2.
    explicit Scale2D(float s) : values{s, s} {}
    bool operator==(const Scale2D& o) const { return values[0] == o.values[0] && values[1] == o.values[1]; }
};
struct Rotate2D {
    NumericValue values[1];
    // A bare number is read as degrees unless another unit is passed.
    Rotate2D(float angle, Unit unit = Unit::DEG) : values{{angle, unit}} {}
    bool operator==(const Rotate2D& o) const { return values[0] == o.values[0]; }
};
} // namespace Transforms

// One primitive of a transform; primitives of the same kind compare by `type`.
struct TransformPrimitive {
    // `type` names the union member that is live. Each constructor sets the tag and that member
    // together, and only that member may be read.
    enum Type : uint8_t { TRANSLATE2D, SCALE2D, ROTATE2D };
    Type type;
    union {
        Transforms::Translate2D translate_2d;
        Transforms::Scale2D scale_2d;
        Transforms::Rotate2D rotate_2d;
    };
    TransformPrimitive(Transforms::Translate2D p) : type(TRANSLATE2D), translate_2d(p) {}
    TransformPrimitive(Transforms::Scale2D p) : type(SCALE2D), scale_2d(p) {}
    TransformPrimitive(Transforms::Rotate2D p) : type(ROTATE2D), rotate_2d(p) {}
    bool operator==(const TransformPrimitive& o) const;
};

class Transform {
public:
    using PrimitiveList = Vector<TransformPrimitive>;
    Transform() = default;
    explicit Transform(PrimitiveList primitives) : primitives_(std::move(primitives)) {}
    static Property MakeProperty(PrimitiveList primitives);
    const PrimitiveList& GetPrimitives() const { return primitives_; }
    // The non-const overload lets callers edit or reorder the primitives in place.
    PrimitiveList& GetPrimitives() { return primitives_; }
    void AddPrimitive(const TransformPrimitive& p) { primitives_.push_back(p); }
    // Order counts: two transforms are equal only when they hold equal primitives at equal
    // positions.
    bool operator==(const Transform& o) const { return primitives_ == o.primitives_; }

private:
    PrimitiveList primitives_;
};

class PropertyDefinition;
struct PropertySource {
    String url;
    int line_number = 0;
    String rule_name;
};

struct Property {
    Property() = default;
    // Any T that converts to Variant works. Enum values go through Variant's enum constructor and
    // are stored as int, so Property(Style::Visibility::Hidden, Unit::KEYWORD) holds 1.
    // Specificity defaults to -1.
    template <typename T>
    Property(T v, Unit u, int specificity_ = -1) : value(std::move(v)), unit(u), specificity(specificity_) {}

    template <typename T> T Get() const { return value.Get<T>(); }
    // Reads the value as a float whatever its stored type, relying on the conversions of
    // Variant::Get, and pairs it with the property's own unit.
    NumericValue GetNumericValue() const { return {value.Get<float>(), unit}; }
    String ToString() const;
    // Equal values with equal units: setting such a value again changes nothing.
    bool operator==(const Property& o) const { return unit == o.unit && value == o.value; }
    bool operator!=(const Property& o) const { return !(*this == o); }

    Variant value;
    Unit unit = Unit::UNKNOWN;
    // Stays -1 unless the constructor is given a value.
    int specificity = -1;
    // Not owned; null until something assigns it.
    const PropertyDefinition* definition = nullptr;
    int parser_index = -1;
    // Shared, so many properties can point at one source object.
    SharedPtr<const PropertySource> source;
};

// A small map from property id to value, kept sorted by id.
class PropertyDictionary {
public:
    void SetProperty(PropertyId id, const Property& p);
    void RemoveProperty(PropertyId id);
    const Property* GetProperty(PropertyId id) const;
    int GetNumProperties() const { return int(items_.size()); }
    const Vector<std::pair<PropertyId, Property>>& GetProperties() const { return items_; }
    void Import(const PropertyDictionary& other, int specificity = -1);
    void SetSourceOfAllProperties(const SharedPtr<const PropertySource>& src);

private:
    Vector<std::pair<PropertyId, Property>> items_;
};

namespace Style {
// Each enumerator's position is the integer a keyword Property stores: None is 0, Block 1 and so
// on up to TableCell, which is 13.
enum class Display : uint8_t {
    None,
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
enum class Position : uint8_t { Static, Relative, Absolute, Fixed };
enum class Visibility : uint8_t { Visible, Hidden };
enum class Overflow : uint8_t { Visible, Hidden, Auto, Scroll };
enum class FlexDirection : uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class JustifyContent : uint8_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : uint8_t { FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignSelf : uint8_t { Auto, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class TextAlign : uint8_t { Left, Right, Center, Justify };
enum class WhiteSpace : uint8_t { Normal, Pre, Nowrap, Prewrap, Preline };
enum class TextTransform : uint8_t { None, Capitalize, Uppercase, Lowercase };
enum class Drag : uint8_t { None, Drag, DragDrop, Block, Clone };
enum class FontStyle : uint8_t { Normal, Italic };
// Uses 16 bits because Bold is 700, which does not fit in uint8_t. Normal and Bold carry the
// numeric weights 400 and 700.
enum class FontWeight : uint16_t { Auto = 0, Normal = 400, Bold = 700 };
enum class PointerEvents : uint8_t { None, Auto };
enum class TabIndex : uint8_t { None, Auto };
enum class Focus : uint8_t { None, Auto };
enum class BoxSizing : uint8_t { ContentBox, BorderBox };
enum class Nav : uint8_t { None, Auto };
} // namespace Style

} // namespace Rml
