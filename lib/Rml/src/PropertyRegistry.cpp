// Property definitions, value parsers and shorthands.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "Internal.h"

namespace Rml {
namespace {

using detail::ParseFloat;
using detail::ToLower;
using detail::Trim;

// Numbers with a unit suffix; `allowed` lists the units this parser accepts. A plain
// number is a NUMBER where numbers are allowed, otherwise pixels.
class ParserNumeric : public PropertyParser {
public:
    explicit ParserNumeric(Unit allowed) : allowed_(allowed) {}
    // ParseFloat moves p past the number, so what is left is taken as the unit suffix.
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        const char* p = value.c_str();
        const char* end = p + value.size();
        float f;
        if (!ParseFloat(p, end, f)) return false;
        // The suffix must follow the number directly: "5 px" leaves " px", which matches nothing
        // and fails.
        String suffix = ToLower(String(p, end));
        Unit unit;
        // A bare number is NUMBER where the mask allows numbers, otherwise pixels, so "5" gives
        // 5px for a length parser.
        if (suffix.empty()) unit = Any(allowed_ & Unit::NUMBER) ? Unit::NUMBER : Unit::PX;
        else if (suffix == "px") unit = Unit::PX;
        else if (suffix == "dp") unit = Unit::DP;
        else if (suffix == "%") unit = Unit::PERCENT;
        else if (suffix == "deg") unit = Unit::DEG;
        else if (suffix == "rad") unit = Unit::RAD;
        else return false;
        // A suffix that is recognised but outside allowed_ still fails.
        if (!Any(allowed_ & unit)) return false;
        property.value = Variant(f);
        property.unit = unit;
        return true;
    }

private:
    Unit allowed_;
};

class ParserKeyword : public PropertyParser {
public:
    // The value is looked up, lowercased, in the keyword map With built; the stored value is the
    // mapped integer, so "block" for display is 1.
    bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override {
        auto it = parameters.find(ToLower(value));
        if (it == parameters.end()) return false;
        property.value = Variant(it->second);
        property.unit = Unit::KEYWORD;
        return true;
    }
};

class ParserString : public PropertyParser {
public:
    // Strips one pair of matching outer quotes, so "'a'" gives a while "\"a'" is kept whole; this
    // parser never fails.
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        String s = value;
        if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) s = s.substr(1, s.size() - 2);
        property.value = Variant(s);
        property.unit = Unit::STRING;
        return true;
    }
};

// Font weights: keywords normal/bold or a number from 1 to 1000, kept as a keyword
// whose value is the weight.
class ParserFontWeight : public PropertyParser {
public:
    // normal gives 400, bold 700 and auto 0; otherwise the whole text must be a number from 1 to
    // 1000, and it is truncated, so "550.7" gives 550.
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        String v = ToLower(value);
        int w;
        if (v == "normal") w = 400;
        else if (v == "bold") w = 700;
        else if (v == "auto") w = 0;
        else {
            const char* p = v.c_str();
            float f;
            // *p checks that nothing follows the number, relying on the terminating null of v.
            if (!ParseFloat(p, v.c_str() + v.size(), f) || *p || f < 1.f || f > 1000.f) return false;
            w = int(f);
        }
        property.value = Variant(w);
        property.unit = Unit::KEYWORD;
        return true;
    }
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The built-in colour parser: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb()/rgba() with
// channels 0-255 (or percentages) and a handful of colour names.
class ParserColour : public PropertyParser {
public:
    // Hex forms fill channels in r, g, b, a order, with alpha left at 255 when it is not given.
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        if (value.empty()) return false;
        Colourb c;
        if (value[0] == '#') {
            size_t n = value.size() - 1;
            if (n != 3 && n != 4 && n != 6 && n != 8) return false;
            int ch[4] = {255, 255, 255, 255};
            bool shorthand = n <= 4;
            int count = shorthand ? int(n) : int(n / 2);
            for (int i = 0; i < count; i++) {
                if (shorthand) {
                    int d = HexDigit(value[1 + i]);
                    if (d < 0) return false;
                    // Each shorthand digit is doubled: 'f' gives 255 and '8' gives 136.
                    ch[i] = d * 17;
                } else {
                    int h = HexDigit(value[1 + 2 * i]), l = HexDigit(value[2 + 2 * i]);
                    if (h < 0 || l < 0) return false;
                    ch[i] = h * 16 + l;
                }
            }
            c = Colourb(byte(ch[0]), byte(ch[1]), byte(ch[2]), byte(ch[3]));
        } else if (value.compare(0, 3, "rgb") == 0) {
            // Channels lie between the first '(' and the last ')'.
            size_t open = value.find('('), close = value.rfind(')');
            if (open == String::npos || close == String::npos || close < open) return false;
            String inner = value.substr(open + 1, close - open - 1);
            Vector<String> parts;
            size_t start = 0;
            while (true) {
                size_t comma = inner.find(',', start);
                parts.push_back(Trim(inner.substr(start, comma == String::npos ? String::npos : comma - start)));
                if (comma == String::npos) break;
                start = comma + 1;
            }
            // The fourth character decides the form: rgba needs four values, rgb needs three.
            bool alpha = value.size() > 3 && value[3] == 'a';
            if (parts.size() != (alpha ? 4u : 3u)) return false;
            int ch[4] = {0, 0, 0, 255};
            for (size_t i = 0; i < parts.size(); i++) {
                const char* p = parts[i].c_str();
                const char* end = p + parts[i].size();
                float f;
                if (!ParseFloat(p, end, f)) return false;
                // A percentage is scaled to the 0-255 range: 50% gives 127.5, which becomes 127.
                if (p < end && *p == '%') f = f * 2.55f, p++;
                if (p != end) return false;
                // Values are clamped to 0-255 and truncated, alpha included, so 300 gives 255 and
                // 0.5 gives 0.
                ch[i] = int(std::clamp(f, 0.f, 255.f));
            }
            c = Colourb(byte(ch[0]), byte(ch[1]), byte(ch[2]), byte(ch[3]));
        } else {
            static const struct {
                const char* name;
                Colourb c;
            } names[] = {
                {"black", {0, 0, 0}},      {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
                {"green", {0, 128, 0}},    {"blue", {0, 0, 255}},      {"yellow", {255, 255, 0}},
                {"gray", {128, 128, 128}}, {"grey", {128, 128, 128}},  {"silver", {192, 192, 192}},
                {"orange", {255, 165, 0}}, {"purple", {128, 0, 128}},  {"transparent", {0, 0, 0, 0}},
            };
            // Names match case-insensitively, and only the ones in the table above are known.
            String v = ToLower(value);
            bool found = false;
            for (const auto& n : names)
                if (v == n.name) {
                    c = n.c;
                    found = true;
                    break;
                }
            if (!found) return false;
        }
        property.value = Variant(c);
        property.unit = Unit::COLOUR;
        return true;
    }
};

// translate(x[, y]), translateX/Y, scale(x[, y]), scaleX/Y, rotate(angle), or none.
class ParserTransform : public PropertyParser {
public:
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        Transform::PrimitiveList list;
        String v = Trim(value);
        // "none" stores a transform with an empty list.
        if (ToLower(v) != "none") {
            size_t pos = 0;
            while (pos < v.size()) {
                while (pos < v.size() && (v[pos] == ' ' || v[pos] == '\t' || v[pos] == '\n')) pos++;
                if (pos >= v.size()) break;
                // Parentheses are found from pos, so each function must close before the next one
                // opens.
                size_t open = v.find('(', pos);
                size_t close = v.find(')', pos);
                if (open == String::npos || close == String::npos || close < open) return false;
                String name = ToLower(Trim(v.substr(pos, open - pos)));
                Vector<NumericValue> args;
                String inner = v.substr(open + 1, close - open - 1);
                // Commas become spaces, so "translate(1px, 2px)" and "translate(1px 2px)" read the
                // same.
                for (char& ch : inner)
                    if (ch == ',') ch = ' ';
                for (const String& a : detail::SplitValues(inner)) {
                    Property p;
                    static const ParserNumeric num(Unit::NUMBER | Unit::LENGTH_PERCENT | Unit::ANGLE);
                    if (!num.ParseValue(p, a, {})) return false;
                    args.push_back({p.value.Get<float>(), p.unit});
                }
                // Bare numbers count as pixels for translations: translate(10) moves by 10px.
                auto len = [](NumericValue n) { return n.unit == Unit::NUMBER ? NumericValue(n.number, Unit::PX) : n; };
                auto is_len = [](NumericValue n) { return Any(n.unit & (Unit::LENGTH_PERCENT | Unit::NUMBER)); };
                if ((name == "translate" || name == "translate2d") && (args.size() == 1 || args.size() == 2)) {
                    NumericValue y = args.size() == 2 ? args[1] : NumericValue(0, Unit::PX);
                    if (!is_len(args[0]) || !is_len(y)) return false;
                    list.push_back(Transforms::Translate2D(len(args[0]), len(y)));
                } else if (name == "translatex" && args.size() == 1 && is_len(args[0])) {
                    list.push_back(Transforms::Translate2D(len(args[0]), NumericValue(0, Unit::PX)));
                } else if (name == "translatey" && args.size() == 1 && is_len(args[0])) {
                    list.push_back(Transforms::Translate2D(NumericValue(0, Unit::PX), len(args[0])));
                } else if ((name == "scale" || name == "scale2d") && (args.size() == 1 || args.size() == 2)) {
                    for (auto& a : args)
                        if (a.unit != Unit::NUMBER) return false;
                    list.push_back(
                        Transforms::Scale2D(args[0].number, args.size() == 2 ? args[1].number : args[0].number));
                } else if (name == "scalex" && args.size() == 1 && args[0].unit == Unit::NUMBER) {
                    list.push_back(Transforms::Scale2D(args[0].number, 1.f));
                } else if (name == "scaley" && args.size() == 1 && args[0].unit == Unit::NUMBER) {
                    list.push_back(Transforms::Scale2D(1.f, args[0].number));
                } else if ((name == "rotate" || name == "rotate2d" || name == "rotatez") && args.size() == 1 &&
                           Any(args[0].unit & (Unit::ANGLE | Unit::NUMBER))) {
                    // Radians are turned into degrees and other angles are passed on as degrees,
                    // so 1.5708rad gives about 90.
                    float deg = args[0].unit == Unit::RAD ? args[0].number * 57.29577951308232f : args[0].number;
                    list.push_back(Transforms::Rotate2D(deg, Unit::DEG));
                } else {
                    return false;
                }
                pos = close + 1;
            }
            // Text that is not "none" but holds no function, such as an empty string, is rejected.
            if (list.empty()) return false;
        }
        property.value = Variant(std::make_shared<Transform>(std::move(list)));
        property.unit = Unit::TRANSFORM;
        return true;
    }
};

// Parser slots; slot kColourSlot is the replaceable colour parser.
enum {
    // These values are indexes into Registry::slots, so their order must match the order of the
    // own() calls and of the names array in the Registry constructor.
    kSlotNumber,
    kSlotLength,
    kSlotLengthPercent,
    kSlotNumberLengthPercent,
    kSlotKeyword,
    kSlotString,
    kSlotColour,
    kSlotTransform,
    kSlotFontWeight,
    kNumBuiltinSlots
};

struct Registry {
    // Slot index to parser: the built-ins first, then parsers added through RegisterParser.
    Vector<PropertyParser*> slots;
    UnorderedMap<String, int> parser_names;
    // Only the built-in parsers are owned; registered ones are not.
    Vector<UniquePtr<PropertyParser>> owned;
    PropertyParser* builtin_colour = nullptr;
    // When set, this replaces the colour slot for every colour property.
    PropertyParser* colour_override = nullptr;
    // Indexed by PropertyId value.
    PropertyDefinition definitions[NumPropertyIds];
    UnorderedMap<String, PropertyId> property_names;
    UnorderedMap<String, ShorthandId> shorthand_names;
    // Returned by reference for ids that have no definition.
    String empty;

    Registry();
    // Fills in a definition and queues its default text; defaults are parsed only after
    // construction has attached the parsers, which With adds after Add returns.
    PropertyDefinition& Add(PropertyId id, const char* name, bool inherited, bool layout, const char* default_value) {
        PropertyDefinition& d = definitions[int(id)];
        d.id = id;
        d.name = name;
        d.inherited = inherited;
        d.affects_layout = layout;
        property_names[name] = id;
        pending_defaults.push_back({id, default_value});
        return d;
    }
    Vector<std::pair<PropertyId, const char*>> pending_defaults;
};

// Adds a parser slot to a definition. Keywords "a,b,c" map to 0, 1 and 2; "a=5" sets 5 and the
// next keyword takes 6, so "normal=0" maps normal to 0.
PropertyDefinition& With(PropertyDefinition& d, int slot, const char* keywords = nullptr) {
    PropertyDefinition::ParserRef ref{slot, {}};
    if (keywords) {
        // "a,b,c" gives indexes 0,1,2; "a=5" gives an explicit value.
        String list = keywords;
        size_t start = 0;
        int index = 0;
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            String item = list.substr(start, comma == String::npos ? String::npos : comma - start);
            size_t eq = item.find('=');
            if (eq != String::npos) {
                index = std::atoi(item.c_str() + eq + 1);
                item = item.substr(0, eq);
            }
            ref.parameters[item] = index++;
            if (comma == String::npos) break;
            start = comma + 1;
        }
    }
    d.parsers.push_back(std::move(ref));
    return d;
}

// While the constructor runs, SlotParser reads the registry through this pointer instead of Reg(),
// which is still building it when the defaults are parsed.
Registry* g_registry = nullptr; // set while the registry builds itself

Registry::Registry() {
    g_registry = this;
    // Every built-in parser is both owned and given the next slot index.
    auto own = [this](PropertyParser* p) {
        owned.emplace_back(p);
        slots.push_back(p);
        return p;
    };
    own(new ParserNumeric(Unit::NUMBER));
    own(new ParserNumeric(Unit::LENGTH));
    own(new ParserNumeric(Unit::LENGTH_PERCENT));
    own(new ParserNumeric(Unit::NUMBER | Unit::LENGTH_PERCENT));
    own(new ParserKeyword());
    own(new ParserString());
    builtin_colour = own(new ParserColour());
    own(new ParserTransform());
    own(new ParserFontWeight());
    const char* names[] = {"number", "length",    "length_percent", "number_length_percent", "keyword", "string",
                           "color",  "transform", "font_weight"};
    for (int i = 0; i < kNumBuiltinSlots; i++) parser_names[names[i]] = i;

    using P = PropertyId;
    const int LEN = kSlotLength, LP = kSlotLengthPercent, KW = kSlotKeyword, COL = kSlotColour;
    // Margins, padding, borders.
    const char* margins[] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
    const char* paddings[] = {"padding-top", "padding-right", "padding-bottom", "padding-left"};
    const char* bwidths[] = {"border-top-width", "border-right-width", "border-bottom-width", "border-left-width"};
    const char* bcolours[] = {"border-top-color", "border-right-color", "border-bottom-color", "border-left-color"};
    const char* radii[] = {"border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius",
                           "border-bottom-left-radius"};
    // Relies on each group of side ids being consecutive in top, right, bottom, left order.
    for (int i = 0; i < 4; i++) {
        // Margins try the "auto" keyword before lengths; ParseValue takes the first parser that
        // succeeds and records its index.
        With(With(Add(P(int(P::MarginTop) + i), margins[i], false, true, "0px"), KW, "auto"), LP);
        With(Add(P(int(P::PaddingTop) + i), paddings[i], false, true, "0px"), LP);
        With(Add(P(int(P::BorderTopWidth) + i), bwidths[i], false, true, "0px"), LEN);
        With(Add(P(int(P::BorderTopColor) + i), bcolours[i], false, false, "transparent"), COL);
        With(Add(P(int(P::BorderTopLeftRadius) + i), radii[i], false, false, "0px"), LEN);
    }
    // Keyword values follow list position: none is 0, block 1, inline 2, and so on.
    With(Add(P::Display, "display", false, true, "inline"), KW,
         "none,block,inline,inline-block,flow-root,flex,inline-flex,table,inline-table,table-row,table-row-group,table-"
         "column,table-column-group,table-cell");
    With(Add(P::Position, "position", false, true, "static"), KW, "static,relative,absolute,fixed");
    const char* insets[] = {"top", "right", "bottom", "left"};
    for (int i = 0; i < 4; i++) With(With(Add(P(int(P::Top) + i), insets[i], false, true, "auto"), KW, "auto"), LP);
    With(With(Add(P::Width, "width", false, true, "auto"), KW, "auto"), LP);
    With(With(Add(P::Height, "height", false, true, "auto"), KW, "auto"), LP);
    With(Add(P::MinWidth, "min-width", false, true, "0px"), LP);
    With(Add(P::MinHeight, "min-height", false, true, "0px"), LP);
    With(With(Add(P::MaxWidth, "max-width", false, true, "none"), KW, "none"), LP);
    With(With(Add(P::MaxHeight, "max-height", false, true, "none"), KW, "none"), LP);
    With(Add(P::BoxSizing, "box-sizing", false, true, "content-box"), KW, "content-box,border-box");
    With(Add(P::Visibility, "visibility", true, false, "visible"), KW, "visible,hidden");
    With(Add(P::OverflowX, "overflow-x", false, true, "visible"), KW, "visible,hidden,auto,scroll");
    With(Add(P::OverflowY, "overflow-y", false, true, "visible"), KW, "visible,hidden,auto,scroll");
    With(Add(P::BackgroundColor, "background-color", false, false, "transparent"), COL);
    With(Add(P::Color, "color", true, false, "white"), COL);
    With(Add(P::ImageColor, "image-color", false, false, "white"), COL);
    With(Add(P::Opacity, "opacity", false, false, "1"), kSlotNumber);
    With(Add(P::FontFamily, "font-family", true, true, ""), kSlotString);
    With(Add(P::FontStyle, "font-style", true, true, "normal"), KW, "normal,italic");
    With(Add(P::FontWeight, "font-weight", true, true, "normal"), kSlotFontWeight);
    With(Add(P::FontSize, "font-size", true, true, "12px"), LP);
    With(With(Add(P::LetterSpacing, "letter-spacing", true, true, "normal"), KW, "normal"), LEN);
    // "normal" gives keyword 0; the default "1.2" parses as a unitless number.
    With(With(Add(P::LineHeight, "line-height", true, true, "1.2"), KW, "normal=0"), kSlotNumberLengthPercent);
    With(Add(P::TextAlign, "text-align", true, true, "left"), KW, "left,right,center,justify");
    With(Add(P::TextTransform, "text-transform", true, true, "none"), KW, "none,capitalize,uppercase,lowercase");
    With(Add(P::WhiteSpace, "white-space", true, true, "normal"), KW, "normal,pre,nowrap,pre-wrap,pre-line");
    With(Add(P::Cursor, "cursor", true, false, ""), kSlotString);
    With(Add(P::Drag, "drag", false, false, "none"), KW, "none,drag,drag-drop,block,clone");
    With(Add(P::TabIndex, "tab-index", false, false, "none"), KW, "none,auto");
    With(Add(P::Focus, "focus", true, false, "auto"), KW, "none,auto");
    With(Add(P::PointerEvents, "pointer-events", true, false, "auto"), KW, "none,auto");
    const char* navs[] = {"nav-up", "nav-right", "nav-down", "nav-left"};
    for (int i = 0; i < 4; i++)
        With(With(Add(P(int(P::NavUp) + i), navs[i], false, false, "none"), KW, "none,auto"), kSlotString);
    With(Add(P::FlexDirection, "flex-direction", false, true, "row"), KW, "row,row-reverse,column,column-reverse");
    With(Add(P::FlexGrow, "flex-grow", false, true, "0"), kSlotNumber);
    With(Add(P::FlexShrink, "flex-shrink", false, true, "1"), kSlotNumber);
    With(With(Add(P::FlexBasis, "flex-basis", false, true, "auto"), KW, "auto"), LP);
    With(Add(P::JustifyContent, "justify-content", false, true, "flex-start"), KW,
         "flex-start,flex-end,center,space-between,space-around,space-evenly");
    With(Add(P::AlignItems, "align-items", false, true, "stretch"), KW, "flex-start,flex-end,center,baseline,stretch");
    With(Add(P::AlignSelf, "align-self", false, true, "auto"), KW, "auto,flex-start,flex-end,center,baseline,stretch");
    With(Add(P::RowGap, "row-gap", false, true, "0px"), LP);
    With(Add(P::ColumnGap, "column-gap", false, true, "0px"), LP);
    With(Add(P::Transform, "transform", false, false, "none"), kSlotTransform);

    // Each default is parsed with the property's own parsers; a default none of them accepts
    // becomes an empty STRING property.
    for (auto& [id, text] : pending_defaults) {
        PropertyDefinition& d = definitions[int(id)];
        Property p;
        if (!d.ParseValue(p, text)) {
            p = Property(String(), Unit::STRING);
        }
        // Links the default to its definition; ParseValue has already done this on success, but
        // the fallback property needs it too.
        p.definition = &d;
        d.default_value = p;
    }
    pending_defaults.clear();

    shorthand_names = {{"margin", ShorthandId::Margin},
                       {"padding", ShorthandId::Padding},
                       {"border-width", ShorthandId::BorderWidth},
                       {"border-color", ShorthandId::BorderColor},
                       {"border", ShorthandId::Border},
                       {"border-radius", ShorthandId::BorderRadius},
                       {"background", ShorthandId::Background},
                       {"flex", ShorthandId::Flex},
                       {"gap", ShorthandId::Gap},
                       {"overflow", ShorthandId::Overflow},
                       {"border-top", ShorthandId::BorderTop},
                       {"border-right", ShorthandId::BorderRight},
                       {"border-bottom", ShorthandId::BorderBottom},
                       {"border-left", ShorthandId::BorderLeft}};
}

Registry& Reg() {
    return KeptUntilExit<Registry>();
}

PropertyParser* SlotParser(int slot) {
    // During construction this uses g_registry so that parsing defaults does not re-enter Reg().
    Registry& r = g_registry ? *g_registry : Reg();
    // The override wins only for the colour slot and only while it is non-null.
    if (slot == kSlotColour && r.colour_override) return r.colour_override;
    return r.slots[size_t(slot)];
}

// Unknown ids give false.
bool ParseAs(PropertyId id, const String& value, Property& out) {
    const PropertyDefinition* d = StyleSheetSpecification::GetProperty(id);
    return d && d->ParseValue(out, value);
}

// Expands 1-4 values to top, right, bottom, left.
bool ParseBox(PropertyDictionary& dict, PropertyId first, const Vector<String>& values) {
    if (values.empty() || values.size() > 4) return false;
    static const int map[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    Property parsed[4];
    for (int i = 0; i < 4; i++)
        if (!ParseAs(PropertyId(int(first) + i), values[size_t(map[values.size() - 1][i])], parsed[i])) return false;
    for (int i = 0; i < 4; i++) dict.SetProperty(PropertyId(int(first) + i), parsed[i]);
    return true;
}

// A width and/or a colour, in any order (a style keyword is accepted), for the sides
// [first, end) in top, right, bottom, left order.
bool ParseBorder(PropertyDictionary& dict, const Vector<String>& values, int first, int end) {
    Property width, colour;
    bool have_width = false, have_colour = false;
    for (const String& v : values) {
        String lower = ToLower(v);
        if (!have_width && ParseAs(PropertyId::BorderTopWidth, v, width)) have_width = true;
        else if (!have_colour && ParseAs(PropertyId::BorderTopColor, v, colour)) have_colour = true;
        else if (lower == "none" || lower == "hidden") {
            width = Property(0.f, Unit::PX);
            have_width = true;
        } else if (lower != "solid" && lower != "dashed" && lower != "dotted" && lower != "double" &&
                   lower != "groove" && lower != "ridge" && lower != "inset" && lower != "outset")
            return false;
    }
    // The top-side parse is reused for each side in [first, end).
    for (int i = first; i < end; i++) {
        if (have_width) dict.SetProperty(PropertyId(int(PropertyId::BorderTopWidth) + i), width);
        if (have_colour) dict.SetProperty(PropertyId(int(PropertyId::BorderTopColor) + i), colour);
    }
    // Style keywords on their own, as in "solid", set nothing and return false.
    return have_width || have_colour;
}

} // namespace

// Tries the definition's parsers in the order With added them; the first success wins and its
// index is kept, so width "auto" gets index 0 and "10px" index 1.
bool PropertyDefinition::ParseValue(Property& property, const String& value) const {
    for (size_t i = 0; i < parsers.size(); i++) {
        Property p;
        if (SlotParser(parsers[i].slot)->ParseValue(p, value, parsers[i].parameters)) {
            p.definition = this;
            p.parser_index = int(i);
            property = std::move(p);
            return true;
        }
    }
    return false;
}

// "color" yields the override when one is set.
PropertyParser* StyleSheetSpecification::GetParser(const String& parser_name) {
    Registry& r = Reg();
    auto it = r.parser_names.find(parser_name);
    if (it == r.parser_names.end()) return nullptr;
    return SlotParser(it->second);
}

// A name may be registered only once, and the new parser gets the next slot; the registry does not
// take ownership of it.
bool StyleSheetSpecification::RegisterParser(const String& parser_name, PropertyParser* parser) {
    Registry& r = Reg();
    if (!parser || r.parser_names.count(parser_name)) return false;
    r.parser_names[parser_name] = int(r.slots.size());
    r.slots.push_back(parser);
    return true;
}

// Passing null brings back the built-in colour parser.
void StyleSheetSpecification::SetColourParser(PropertyParser* parser) {
    Reg().colour_override = parser;
}

PropertyId StyleSheetSpecification::GetPropertyId(const String& name) {
    Registry& r = Reg();
    auto it = r.property_names.find(name);
    return it == r.property_names.end() ? PropertyId::Invalid : it->second;
}
ShorthandId StyleSheetSpecification::GetShorthandId(const String& name) {
    Registry& r = Reg();
    auto it = r.shorthand_names.find(name);
    return it == r.shorthand_names.end() ? ShorthandId::Invalid : it->second;
}
const String& StyleSheetSpecification::GetPropertyName(PropertyId id) {
    Registry& r = Reg();
    // Id 0 and out-of-range ids give the empty name.
    if (int(id) <= 0 || int(id) >= NumPropertyIds) return r.empty;
    return r.definitions[int(id)].name;
}
const PropertyDefinition* StyleSheetSpecification::GetProperty(PropertyId id) {
    if (int(id) <= 0 || int(id) >= NumPropertyIds) return nullptr;
    return &Reg().definitions[int(id)];
}
bool StyleSheetSpecification::IsInheritedProperty(PropertyId id) {
    const PropertyDefinition* d = GetProperty(id);
    return d && d->inherited;
}

namespace detail {
bool IsUnsupportedProperty(const String& name) {
    return name == "flex-wrap" || name == "float";
}
} // namespace detail

// Longhands are parsed directly; anything else is split into values and expanded as a shorthand,
// which sets all its longhands or none. Unknown names and empty values return false.
bool StyleSheetSpecification::ParsePropertyDeclaration(PropertyDictionary& dict, const String& raw_name,
                                                       const String& raw_value) {
    String name = ToLower(Trim(raw_name));
    String value = Trim(raw_value);
    if (detail::IsUnsupportedProperty(name)) {
        // Known CSS that this engine does not lay out: said once, then skipped quietly.
        if (KeptUntilExit<std::unordered_set<String>>().insert(name).second)
            Log::Message(Log::LT_WARNING, "Property '%s' is not supported and is ignored", name.c_str());
        return false;
    }
    if (value.empty()) return false;
    PropertyId id = GetPropertyId(name);
    if (id != PropertyId::Invalid) {
        Property p;
        if (!ParseAs(id, value, p)) return false;
        dict.SetProperty(id, p);
        return true;
    }
    Vector<String> values = detail::SplitValues(value);
    if (values.empty()) return false;
    // An empty value list has already returned false, so each case has at least one value.
    switch (GetShorthandId(name)) {
    case ShorthandId::Margin: return ParseBox(dict, PropertyId::MarginTop, values);
    case ShorthandId::Padding: return ParseBox(dict, PropertyId::PaddingTop, values);
    case ShorthandId::BorderWidth: return ParseBox(dict, PropertyId::BorderTopWidth, values);
    case ShorthandId::BorderColor: return ParseBox(dict, PropertyId::BorderTopColor, values);
    case ShorthandId::BorderRadius: {
        if (values.size() > 4) return false;
        static const int map[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
        Property parsed[4];
        for (int i = 0; i < 4; i++)
            if (!ParseAs(PropertyId(int(PropertyId::BorderTopLeftRadius) + i),
                         values[size_t(map[values.size() - 1][i])], parsed[i]))
                return false;
        for (int i = 0; i < 4; i++) dict.SetProperty(PropertyId(int(PropertyId::BorderTopLeftRadius) + i), parsed[i]);
        return true;
    }
    // Side ranges follow top, right, bottom, left order.
    case ShorthandId::Border: return ParseBorder(dict, values, 0, 4);
    case ShorthandId::BorderTop: return ParseBorder(dict, values, 0, 1);
    case ShorthandId::BorderRight: return ParseBorder(dict, values, 1, 2);
    case ShorthandId::BorderBottom: return ParseBorder(dict, values, 2, 3);
    case ShorthandId::BorderLeft: return ParseBorder(dict, values, 3, 4);
    case ShorthandId::Background: {
        Property colour;
        // Only a single colour is accepted.
        if (values.size() != 1 || !ParseAs(PropertyId::BackgroundColor, values[0], colour)) return false;
        dict.SetProperty(PropertyId::BackgroundColor, colour);
        return true;
    }
    case ShorthandId::Flex: {
        // `flex: <number>` gives a basis of 0%, which counts as the content size when the
        // container's main size is indefinite.
        Property grow(0.f, Unit::NUMBER), shrink(1.f, Unit::NUMBER), basis(0.f, Unit::PERCENT);
        String v0 = ToLower(values[0]);
        // none gives 0 0 auto and auto gives 1 1 auto, since keyword 0 is "auto" in the flex-basis
        // list.
        if (values.size() == 1 && v0 == "none") {
            shrink = Property(0.f, Unit::NUMBER);
            basis = Property(0, Unit::KEYWORD);
        } else if (values.size() == 1 && v0 == "auto") {
            grow = Property(1.f, Unit::NUMBER);
            basis = Property(0, Unit::KEYWORD);
        } else {
            // <grow> [<shrink>] [<basis>], or a lone basis (grow 1, shrink 1).
            size_t i = 0;
            int numbers = 0;
            bool have_basis = false;
            for (; i < values.size(); i++) {
                Property p;
                // Up to two numbers are read before a basis and none after it: "2 3 10px" gives 2,
                // 3, 10px; "10px" gives 1, 1, 10px; "2" gives 2, 1, 0%; "10px 2" fails.
                if (numbers < 2 && !have_basis && ParseAs(PropertyId::FlexGrow, values[i], p)) {
                    (numbers == 0 ? grow : shrink) = p;
                    numbers++;
                } else if (!have_basis && ParseAs(PropertyId::FlexBasis, values[i], p)) {
                    basis = p;
                    have_basis = true;
                    if (numbers == 0) grow = Property(1.f, Unit::NUMBER);
                } else return false;
            }
        }
        dict.SetProperty(PropertyId::FlexGrow, grow);
        dict.SetProperty(PropertyId::FlexShrink, shrink);
        // Basis values built here by hand lack a definition, so it is set explicitly.
        basis.definition = GetProperty(PropertyId::FlexBasis);
        dict.SetProperty(PropertyId::FlexBasis, basis);
        return true;
    }
    case ShorthandId::Gap: {
        if (values.size() > 2) return false;
        Property row, column;
        // A single value sets both gaps, since values[0] and values.back() are the same entry.
        if (!ParseAs(PropertyId::RowGap, values[0], row) || !ParseAs(PropertyId::ColumnGap, values.back(), column))
            return false;
        dict.SetProperty(PropertyId::RowGap, row);
        dict.SetProperty(PropertyId::ColumnGap, column);
        return true;
    }
    case ShorthandId::Overflow: {
        if (values.size() > 2) return false;
        Property x, y;
        // "hidden auto" sets x to hidden and y to auto; one value sets both.
        if (!ParseAs(PropertyId::OverflowX, values[0], x) || !ParseAs(PropertyId::OverflowY, values.back(), y))
            return false;
        dict.SetProperty(PropertyId::OverflowX, x);
        dict.SetProperty(PropertyId::OverflowY, y);
        return true;
    }
    // Names that are neither properties nor shorthands are rejected.
    default: return false;
    }
}

} // namespace Rml
