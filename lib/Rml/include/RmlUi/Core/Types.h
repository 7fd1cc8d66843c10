/*
 * Supplies the value types shared across the engine: aliases for standard strings and containers,
 * 2D vectors, byte colours, bit-flag units, and the id enumerations for properties, shorthands and
 * events. Variant holds one value tagged by its type; numbers share a union, while the string and
 * the transform pointer are separate members. EnableObserverPtr gives an object a heap cell that
 * holds its own address, and every ObserverPtr made from it shares that cell. The object's
 * destructor nulls the cell, so every observer then reads null.
 */
#pragma once
// Basic value types of the UI document engine: strings, vectors, colours, units,
// property and event ids, observer pointers and the variant used for attributes,
// event parameters and property values.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Rml {

using String = std::string;
using StringList = std::vector<String>;
using byte = unsigned char;
template <typename T> using SharedPtr = std::shared_ptr<T>;
template <typename T> using UniquePtr = std::unique_ptr<T>;
template <typename K, typename V> using UnorderedMap = std::unordered_map<K, V>;
template <typename T> using Vector = std::vector<T>;

template <typename T> struct Vector2 {
    // Both components are value-initialised, so Vector2f() is (0, 0).
    T x{}, y{};
    constexpr Vector2() = default;
    constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}
    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(T s) const { return {x * s, y * s}; }
    constexpr Vector2& operator+=(Vector2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vector2& operator-=(Vector2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    // Compares member by member, so float vectors compare exactly, with no tolerance.
    constexpr bool operator==(const Vector2&) const = default;
};
using Vector2f = Vector2<float>;
using Vector2i = Vector2<int>;

// An RGBA colour with one byte per channel.
struct Colourb {
    // Alpha defaults to 255, so Colourb() is opaque black.
    byte red = 0, green = 0, blue = 0, alpha = 255;
    constexpr Colourb() = default;
    constexpr Colourb(byte r, byte g, byte b, byte a = 255) : red(r), green(g), blue(b), alpha(a) {}
    constexpr bool operator==(const Colourb&) const = default;
};

// Unit of a property value. The bit values follow the interface the UI code was
// written against (percent 32, px 64, dp 128; 0 is an unknown unit that keeps its number).
enum class Unit : uint32_t {
    UNKNOWN = 0,
    KEYWORD = 1u << 0,
    STRING = 1u << 1,
    COLOUR = 1u << 2,
    RATIO = 1u << 3,
    NUMBER = 1u << 4,
    PERCENT = 1u << 5,
    PX = 1u << 6,
    DP = 1u << 7,
    DEG = 1u << 17,
    RAD = 1u << 18,
    TRANSFORM = 1u << 19,

    // Groups are unions of single-unit bits: LENGTH is 64 | 128 = 192, and LENGTH_PERCENT adds 32
    // to make 224. One mask test therefore accepts every member of a group.
    LENGTH = PX | DP,
    LENGTH_PERCENT = LENGTH | PERCENT,
    ANGLE = DEG | RAD,
};
constexpr Unit operator|(Unit a, Unit b) {
    return Unit(uint32_t(a) | uint32_t(b));
}
constexpr Unit operator&(Unit a, Unit b) {
    return Unit(uint32_t(a) & uint32_t(b));
}
// Used after operator& to test for overlap: Any(Unit::DP & Unit::LENGTH) is true, while
// Any(Unit::DEG & Unit::LENGTH) is false.
constexpr bool Any(Unit u) {
    return uint32_t(u) != 0;
}

// Invalid is 0, so real ids start at 1. The whole list has to fit in the 256 values of uint8_t.
enum class PropertyId : uint8_t {
    Invalid = 0,
    MarginTop,
    MarginRight,
    MarginBottom,
    MarginLeft,
    PaddingTop,
    PaddingRight,
    PaddingBottom,
    PaddingLeft,
    BorderTopWidth,
    BorderRightWidth,
    BorderBottomWidth,
    BorderLeftWidth,
    BorderTopColor,
    BorderRightColor,
    BorderBottomColor,
    BorderLeftColor,
    BorderTopLeftRadius,
    BorderTopRightRadius,
    BorderBottomRightRadius,
    BorderBottomLeftRadius,
    Display,
    Position,
    Top,
    Right,
    Bottom,
    Left,
    Width,
    MinWidth,
    MaxWidth,
    Height,
    MinHeight,
    MaxHeight,
    BoxSizing,
    Visibility,
    OverflowX,
    OverflowY,
    BackgroundColor,
    Color,
    ImageColor,
    Opacity,
    FontFamily,
    FontStyle,
    FontWeight,
    FontSize,
    LetterSpacing,
    LineHeight,
    TextAlign,
    TextTransform,
    WhiteSpace,
    Cursor,
    Drag,
    TabIndex,
    Focus,
    PointerEvents,
    NavUp,
    NavRight,
    NavDown,
    NavLeft,
    FlexDirection,
    FlexGrow,
    FlexShrink,
    FlexBasis,
    JustifyContent,
    AlignItems,
    RowGap,
    ColumnGap,
    Transform,
    AlignSelf,
    NumDefinedIds,
};
// Counts Invalid too, so an array of NumPropertyIds entries has a slot for every id, including 0.
constexpr int NumPropertyIds = int(PropertyId::NumDefinedIds);

enum class ShorthandId : uint8_t {
    Invalid = 0,
    Margin,
    Padding,
    BorderWidth,
    BorderColor,
    Border,
    BorderRadius,
    Background,
    Flex,
    Gap,
    Overflow,
    BorderTop,
    BorderRight,
    BorderBottom,
    BorderLeft,
    NumDefinedIds,
};

enum class EventId : uint16_t {
    Invalid = 0,
    Mousedown,
    Mousescroll,
    Mouseover,
    Mouseout,
    Focus,
    Blur,
    Keydown,
    Keyup,
    Textinput,
    Mouseup,
    Click,
    Dblclick,
    Load,
    Unload,
    Show,
    Hide,
    Mousemove,
    Dragmove,
    Drag,
    Dragstart,
    Dragover,
    Dragdrop,
    Dragout,
    Dragend,
    Handledrag,
    Resize,
    Scroll,
    Animationend,
    Transitionend,
    Change,
    Submit,
    Tabchange,
    NumDefinedIds,
    // Custom event ids start right after the built-in ones. MaxNumIds is the largest value a
    // uint16_t can hold.
    FirstCustomId = NumDefinedIds,
    MaxNumIds = 0xffff,
};

class Transform;
using TransformPtr = SharedPtr<Transform>;

// A dynamically typed value: attributes, event parameters and property values.
class Variant {
public:
    // Tells which member holds the value; NONE means that none does.
    enum Type : uint8_t { NONE, BOOL, INT, FLOAT, COLOURB, STRING, TRANSFORMPTR };

    Variant() = default;
    Variant(bool v) : type_(BOOL) { n_.b = v; }
    Variant(int v) : type_(INT) { n_.i = v; }
    // Unsigned values are stored through int(v) and share the INT type with signed ones.
    Variant(unsigned v) : type_(INT) { n_.i = int(v); }
    Variant(float v) : type_(FLOAT) { n_.f = v; }
    // A double is narrowed to float and stored as FLOAT.
    Variant(double v) : type_(FLOAT) { n_.f = float(v); }
    Variant(Colourb v) : type_(COLOURB) { n_.c = v; }
    Variant(const String& v) : type_(STRING), s_(v) {}
    Variant(String&& v) : type_(STRING), s_(std::move(v)) {}
    Variant(const char* v) : type_(STRING), s_(v) {}
    Variant(TransformPtr v) : type_(TRANSFORMPTR), t_(std::move(v)) {}
    // Any enum is stored as INT through int(e), which is how Style keywords reach Property values.
    template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0> Variant(E e) : Variant(int(e)) {}

    Type GetType() const { return type_; }
    // Converted to the requested type; numbers and strings convert both ways, other
    // mismatches give a value-initialised T.
    template <typename T> T Get() const;
    // The default is used only for NONE; a value of any other type is converted by Get<T>()
    // instead.
    template <typename T> T Get(T default_value) const { return type_ == NONE ? default_value : Get<T>(); }
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

private:
    Type type_ = NONE;
    // Num() has to be written: Colourb's default member values give it a non-trivial default
    // constructor, so the union would otherwise have no default constructor. It sets `i` to 0.
    union Num {
        bool b;
        int i;
        float f;
        Colourb c;
        Num() : i(0) {}
    } n_;
    // The string and the transform pointer live outside the union because they have non-trivial
    // destructors. They stay empty while the Variant holds a number.
    String s_;
    TransformPtr t_;
};
template <> bool Variant::Get<bool>() const;
template <> int Variant::Get<int>() const;
template <> float Variant::Get<float>() const;
template <> double Variant::Get<double>() const;
template <> Colourb Variant::Get<Colourb>() const;
template <> String Variant::Get<String>() const;
template <> TransformPtr Variant::Get<TransformPtr>() const;
template <> unsigned Variant::Get<unsigned>() const;

using Dictionary = UnorderedMap<String, Variant>;
using ElementAttributes = Dictionary;
using XMLAttributes = Dictionary;

// Lets observers hold a pointer that becomes null when the object is destroyed.
template <typename T> class ObserverPtr {
public:
    ObserverPtr() = default;
    explicit ObserverPtr(SharedPtr<void*> block) : block_(std::move(block)) {}
    // Null when there is no cell, or when the watched object has been destroyed and has nulled the
    // cell.
    T* get() const { return block_ ? static_cast<T*>(*block_) : nullptr; }
    T* operator->() const { return get(); }
    // Dereferences without a check, so test the pointer first.
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // Drops only this observer's share of the cell; the watched object is untouched.
    void reset() { block_.reset(); }

private:
    SharedPtr<void*> block_;
};

template <typename T> class EnableObserverPtr {
public:
    // The cell is created on the first request and reused after that; it is mutable so that this
    // const method can create it. The static_cast to T requires T to derive from
    // EnableObserverPtr<T>.
    ObserverPtr<T> GetObserverPtr() const {
        if (!block_) block_ = std::make_shared<void*>(static_cast<T*>(const_cast<EnableObserverPtr*>(this)));
        return ObserverPtr<T>(block_);
    }

protected:
    EnableObserverPtr() = default;
    // A copy starts with no cell, and assignment keeps the target's own cell, so observers stay
    // bound to the object they were made from.
    EnableObserverPtr(const EnableObserverPtr&) {}
    EnableObserverPtr& operator=(const EnableObserverPtr&) { return *this; }
    ~EnableObserverPtr() {
        // Nulls the shared address. The cell itself lives on while any ObserverPtr still holds it.
        if (block_) *block_ = nullptr;
    }

private:
    mutable SharedPtr<void*> block_;
};

} // namespace Rml
