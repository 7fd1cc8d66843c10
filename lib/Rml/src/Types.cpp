/*
 * Supplies the value and utility layer the style code uses: Variant conversions and equality,
 * property dictionaries, box geometry, memory streams, path joining, logging, and string and
 * number helpers. The cascade reads every Property through Variant::Get and merges dictionaries by
 * specificity. The RCSS parser splits and trims text with Trim, ToLower and SplitValues, and
 * ParseFloat also serves Variant's string-to-number conversions. Log::Message sends each formatted
 * message to the installed SystemInterface, or to a local default one when none is installed.
 */
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Internal.h"

namespace Rml {

// ---- Variant ----

template <> bool Variant::Get<bool>() const {
    switch (type_) {
    case BOOL: return n_.b;
    case INT: return n_.i != 0;
    case FLOAT: return n_.f != 0.f;
    // A string is false only when it is empty, "0" or "false", so "False" and "no" are true. Types
    // not listed give false.
    case STRING: return !(s_.empty() || s_ == "0" || s_ == "false");
    default: return false;
    }
}
template <> int Variant::Get<int>() const {
    switch (type_) {
    case BOOL: return n_.b ? 1 : 0;
    case INT: return n_.i;
    case FLOAT:
        // NaN becomes 0, and values beyond the int range saturate, so 3e9 gives 2147483647. Other
        // values truncate toward zero, so -2.7 gives -2.
        if (!(n_.f == n_.f)) return 0;
        if (n_.f >= 2147483647.f) return 2147483647;
        if (n_.f <= -2147483648.f) return -2147483647 - 1;
        return int(n_.f);
    case STRING: {
        const char* p = s_.c_str();
        float f = 0.f;
        // Reads only the leading number, so "12px" gives 12 and a string without a number gives 0.
        // The result then takes the float path above, with the same saturation.
        if (!detail::ParseFloat(p, s_.c_str() + s_.size(), f)) return 0;
        return Variant(f).Get<int>();
    }
    default: return 0;
    }
}
template <> unsigned Variant::Get<unsigned>() const {
    // Converts through int, so a negative value wraps to a large unsigned value.
    return unsigned(Get<int>());
}
template <> float Variant::Get<float>() const {
    switch (type_) {
    case BOOL: return n_.b ? 1.f : 0.f;
    case INT: return float(n_.i);
    case FLOAT: return n_.f;
    case STRING: {
        const char* p = s_.c_str();
        float f = 0.f;
        // "12px" gives 12, and text without a leading number gives 0.
        return detail::ParseFloat(p, s_.c_str() + s_.size(), f) ? f : 0.f;
    }
    default: return 0.f;
    }
}
template <> double Variant::Get<double>() const {
    // Goes through float, so the result has only float precision.
    return Get<float>();
}
template <> Colourb Variant::Get<Colourb>() const {
    // Only a stored colour is returned; every other type gives a default Colourb.
    return type_ == COLOURB ? n_.c : Colourb();
}
template <> String Variant::Get<String>() const {
    char buf[32];
    switch (type_) {
    case BOOL: return n_.b ? "1" : "0";
    case INT: snprintf(buf, sizeof buf, "%d", n_.i); return buf;
    // %g keeps six significant digits, so 0.1f prints as "0.1". A colour prints as "r, g, b, a".
    case FLOAT: snprintf(buf, sizeof buf, "%g", double(n_.f)); return buf;
    case COLOURB: snprintf(buf, sizeof buf, "%d, %d, %d, %d", n_.c.red, n_.c.green, n_.c.blue, n_.c.alpha); return buf;
    case STRING: return s_;
    default: return String();
    }
}
template <> TransformPtr Variant::Get<TransformPtr>() const {
    // nullptr unless a transform is stored.
    return type_ == TRANSFORMPTR ? t_ : nullptr;
}

bool Variant::operator==(const Variant& o) const {
    // Values of different types are never equal, so INT 1 and FLOAT 1 differ. Transforms are equal
    // when they share a pointer, or when both are non-null and their contents compare equal.
    if (type_ != o.type_) return false;
    switch (type_) {
    case NONE: return true;
    case BOOL: return n_.b == o.n_.b;
    case INT: return n_.i == o.n_.i;
    case FLOAT: return n_.f == o.n_.f;
    case COLOURB: return n_.c == o.n_.c;
    case STRING: return s_ == o.s_;
    case TRANSFORMPTR:
        if (t_ == o.t_) return true;
        if (!t_ || !o.t_) return false;
        return *t_ == *o.t_;
    }
    return false;
}

// ---- Transform, Property ----

bool TransformPrimitive::operator==(const TransformPrimitive& o) const {
    // Only the member that belongs to the shared type is compared.
    if (type != o.type) return false;
    switch (type) {
    case TRANSLATE2D: return translate_2d == o.translate_2d;
    case SCALE2D: return scale_2d == o.scale_2d;
    case ROTATE2D: return rotate_2d == o.rotate_2d;
    }
    return false;
}

Property Transform::MakeProperty(PrimitiveList primitives) {
    return Property(std::make_shared<Transform>(std::move(primitives)), Unit::TRANSFORM);
}

// Appends a suffix for px, dp, %, deg and rad only, so 1.5 in DP gives "1.5dp". Other units print
// the bare value.
String Property::ToString() const {
    String s = value.Get<String>();
    switch (unit) {
    case Unit::PX: s += "px"; break;
    case Unit::DP: s += "dp"; break;
    case Unit::PERCENT: s += "%"; break;
    case Unit::DEG: s += "deg"; break;
    case Unit::RAD: s += "rad"; break;
    default: break;
    }
    return s;
}

void PropertyDictionary::SetProperty(PropertyId id, const Property& p) {
    // items_ is kept sorted by id, so lower_bound gives the lookup and insert position. An
    // existing id is replaced, which means no id appears twice.
    auto it =
        std::lower_bound(items_.begin(), items_.end(), id, [](const auto& a, PropertyId b) { return a.first < b; });
    if (it != items_.end() && it->first == id) it->second = p;
    else items_.insert(it, {id, p});
}
void PropertyDictionary::RemoveProperty(PropertyId id) {
    auto it =
        std::lower_bound(items_.begin(), items_.end(), id, [](const auto& a, PropertyId b) { return a.first < b; });
    if (it != items_.end() && it->first == id) items_.erase(it);
}
const Property* PropertyDictionary::GetProperty(PropertyId id) const {
    auto it =
        std::lower_bound(items_.begin(), items_.end(), id, [](const auto& a, PropertyId b) { return a.first < b; });
    return (it != items_.end() && it->first == id) ? &it->second : nullptr;
}
void PropertyDictionary::Import(const PropertyDictionary& other, int specificity) {
    for (const auto& [id, p] : other.items_) {
        const Property* mine = GetProperty(id);
        // A non-negative specificity applies to every imported property; a negative one keeps each
        // property's own. Because ties go to the incoming property, a later import at equal weight
        // replaces the earlier one.
        int weight = specificity >= 0 ? specificity : p.specificity;
        if (!mine || weight >= mine->specificity) {
            Property copy = p;
            copy.specificity = weight;
            SetProperty(id, copy);
        }
    }
}
void PropertyDictionary::SetSourceOfAllProperties(const SharedPtr<const PropertySource>& src) {
    // Every property gets the same shared source.
    for (auto& item : items_) item.second.source = src;
}

// ---- Box ----

Vector2f Box::GetPosition(BoxArea area) const {
    Vector2f p;
    switch (area) {
    // Offsets are measured from the border box's top-left corner. edges_ is indexed as [margin,
    // border, padding][top, right, bottom, left], so the margin corner lies at minus the left and
    // top margins.
    case BoxArea::Margin: return {-edges_[0][3], -edges_[0][0]};
    case BoxArea::Border: return p;
    case BoxArea::Padding: return {edges_[1][3], edges_[1][0]};
    case BoxArea::Content:
    // With a left border of 2 and a left padding of 5, content starts at x = 7.
    case BoxArea::Auto: return {edges_[1][3] + edges_[2][3], edges_[1][0] + edges_[2][0]};
    }
    return p;
}
Vector2f Box::GetSize(BoxArea area) const {
    // Starts from the content size and adds both sides of padding, then border, then margin, until
    // the requested area is reached. Auto adds nothing, like Content. Content 100 wide with 5
    // padding and 2 border on each side gives a border width of 114.
    Vector2f s = content_;
    int last = area == BoxArea::Auto ? 3 : int(area);
    for (int a = 2; a >= last; a--) {
        s.x += edges_[a][1] + edges_[a][3];
        s.y += edges_[a][0] + edges_[a][2];
    }
    return s;
}
float Box::GetCumulativeEdge(BoxArea area, BoxEdge edge) const {
    float sum = 0.f;
    // Sums one edge from the given area inward through padding, so the Margin top edge equals
    // margin + border + padding top.
    for (int a = int(area); a < 3; a++) sum += edges_[a][int(edge)];
    return sum;
}
float Box::GetSizeAcross(BoxDirection direction, BoxArea outer, BoxArea inner) const {
    Vector2f s = GetSize(outer) - GetSize(inner);
    return direction == BoxDirection::Horizontal ? s.x + GetSize(inner).x : s.y + GetSize(inner).y;
}
bool Box::operator==(const Box& o) const {
    // Edges are compared bytewise with memcmp, so 0 and -0 differ and identical NaN bit patterns
    // compare equal.
    return content_ == o.content_ && std::memcmp(edges_, o.edges_, sizeof edges_) == 0;
}

// ---- Streams ----

size_t StreamMemory::Read(void* buffer, size_t bytes) {
    // Reads at most the remaining bytes, so it returns 0 at the end and advances the position by
    // the number copied.
    size_t n = std::min(bytes, data_.size() - pos_);
    if (n) std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}
size_t StreamMemory::Write(const void* buffer, size_t bytes) {
    const byte* b = static_cast<const byte*>(buffer);
    // Always appends at the end, whatever the read position, and reports every byte as written.
    data_.insert(data_.end(), b, b + bytes);
    return bytes;
}

// ---- Events ----

Event::Event(Element* target, EventId id, const String& type, const Dictionary& parameters, bool interruptible)
    : target_(target), id_(id), type_(type), parameters_(parameters), interruptible_(interruptible) {}

// ---- System interface and log ----

void SystemInterface::JoinPath(String& translated_path, const String& document_path, const String& path) {
    // Absolute paths and sources beginning with '?' are passed on unchanged.
    if (path.empty() || path[0] == '/' || path[0] == '?' || path.find("://") != String::npos) {
        translated_path = path;
        return;
    }
    String base = document_path;
    size_t slash = base.find_last_of("/\\");
    // The base is the document's directory, including its trailing '/' or '\'. So ui/main.rml with
    // img/a.png gives ui/img/a.png, and a document path without a separator leaves the path
    // unchanged.
    base = slash == String::npos ? String() : base.substr(0, slash + 1);
    translated_path = base + path;
}

bool SystemInterface::LogMessage(Log::Type type, const String& message) {
    // Prints only the types ordered at or before LT_WARNING and always returns true.
    if (type <= Log::LT_WARNING) fprintf(stderr, "[Rml] %s\n", message.c_str());
    return true;
}

namespace Log {
void Message(Type type, const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut off to fit the 1024-byte buffer.
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    SystemInterface* si = GetSystemInterface();
    if (si) si->LogMessage(type, buf);
    else {
        SystemInterface fallback;
        fallback.LogMessage(type, buf);
    }
}
} // namespace Log

namespace detail {

// Converts only ASCII letters, and bytes from 0x80 up are left as they are.
String ToLower(String s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Strips space, tab, newline, carriage return and form feed from both ends.
String Trim(const String& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r' || s[b] == '\f')) b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r' || s[e - 1] == '\f'))
        e--;
    return s.substr(b, e - b);
}

// Splits on whitespace outside quotes and parentheses and keeps the quotes in the pieces, so
// "rgb(1, 2, 3) 4px" gives "rgb(1, 2, 3)" and "4px". Parentheses inside quotes are not counted.
Vector<String> SplitValues(const String& value) {
    Vector<String> out;
    String cur;
    int depth = 0;
    char quote = 0;
    for (char c : value) {
        if (quote) {
            cur += c;
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            cur += c;
            continue;
        }
        if (c == '(') depth++;
        if (c == ')' && depth > 0) depth--;
        if (depth == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// A decimal number with optional sign, fraction and exponent; advances p.
bool ParseFloat(const char*& p, const char* end, float& out) {
    const char* s = p;
    double sign = 1.0;
    if (s < end && (*s == '+' || *s == '-')) {
        if (*s == '-') sign = -1.0;
        s++;
    }
    double v = 0.0;
    bool digits = false;
    while (s < end && *s >= '0' && *s <= '9') {
        v = v * 10.0 + (*s - '0');
        s++;
        digits = true;
    }
    if (s < end && *s == '.') {
        s++;
        double scale = 0.1;
        while (s < end && *s >= '0' && *s <= '9') {
            v += (*s - '0') * scale;
            scale *= 0.1;
            s++;
            digits = true;
        }
    }
    // Input without a digit, such as "." or "-", fails and leaves p unchanged.
    if (!digits) return false;
    // An exponent is taken only when a digit follows the 'e' and its optional sign, so "2em" gives
    // 2 and leaves p at 'e', while "1.5e2px" gives 150 and leaves p at "px".
    if (s < end && (*s == 'e' || *s == 'E')) {
        const char* e = s + 1;
        int esign = 1;
        if (e < end && (*e == '+' || *e == '-')) {
            if (*e == '-') esign = -1;
            e++;
        }
        if (e < end && *e >= '0' && *e <= '9') {
            int ex = 0;
            while (e < end && *e >= '0' && *e <= '9') {
                // Once the exponent reaches 100, further digits are read past but ignored, which
                // caps it at 999.
                if (ex < 100) ex = ex * 10 + (*e - '0');
                e++;
            }
            v *= std::pow(10.0, esign * ex);
            s = e;
        }
    }
    v *= sign;
    // Clamping to ±3e38 keeps the result within float range, so the cast never produces infinity.
    if (v > 3.0e38) v = 3.0e38;
    if (v < -3.0e38) v = -3.0e38;
    out = float(v);
    p = s;
    return true;
}

} // namespace detail
} // namespace Rml
