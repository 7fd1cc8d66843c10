// The inner-markup parser: tags with attributes, text, entities and comments.
#include "Internal.h"

namespace Rml {
namespace detail {
namespace {

// Characters allowed in tag and attribute names: ASCII letters, digits, '-', '_' and ':'.
bool IsTagChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == ':';
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Writes one code point as 1 to 4 UTF-8 bytes; for example 0xA0 becomes 0xC2 0xA0 (0xC0 | 0x02,
// then 0x80 | 0x20).
void AppendUtf8(String& out, uint32_t cp) {
    // Zero, values above U+10FFFF and UTF-16 surrogates are all written as U+FFFD.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) out += char(cp);
    else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes the entity at s[pos] == '&'; on success appends it and advances pos.
bool DecodeEntity(const String& s, size_t& pos, String& out) {
    // Entities are short: only the next few characters are searched for the ';', so text
    // full of '&' is read in time proportional to its length.
    size_t semi = String::npos;
    // The ';' must come within ten characters after the '&', so an entity name has at most nine
    // characters.
    for (size_t i = pos + 1; i < s.size() && i <= pos + 10; i++)
        if (s[i] == ';') {
            semi = i;
            break;
        }
    if (semi == String::npos) return false;
    String name = s.substr(pos + 1, semi - pos - 1);
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name == "nbsp") AppendUtf8(out, 0xA0);
    else if (name.size() > 1 && name[0] == '#') {
        uint32_t cp = 0;
        bool hex = name[1] == 'x' || name[1] == 'X';
        size_t i = hex ? 2 : 1;
        if (i >= name.size()) return false;
        for (; i < name.size(); i++) {
            char c = name[i];
            int d = (c >= '0' && c <= '9')          ? c - '0'
                    : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                    : -1;
            // Any character that is not a digit in the chosen base makes the whole entity fail,
            // and the text is then kept as written.
            if (d < 0) return false;
            cp = cp * (hex ? 16 : 10) + uint32_t(d);
            // Once past U+10FFFF the value is pinned at 0x110000, so long digit strings cannot
            // overflow and AppendUtf8 turns the result into U+FFFD.
            if (cp > 0x10FFFF) cp = 0x110000;
        }
        AppendUtf8(out, cp);
    } else return false;
    // pos moves only on success; on failure the caller keeps the '&' as plain text.
    pos = semi + 1;
    return true;
}

// These tags are never pushed on the open-element stack, so text after them goes to their parent.
bool IsVoidTag(const String& tag) {
    return tag == "br" || tag == "img" || tag == "input" || tag == "hr" || tag == "svg";
}

// Parses one start tag at s[pos] == '<'. Returns false when the text is no tag.
bool ParseStartTag(const String& s, size_t& pos, String& tag, XMLAttributes& attributes, Vector<String>& order,
                   bool& self_closing) {
    size_t p = pos + 1;
    size_t b = p;
    while (p < s.size() && IsTagChar(s[p])) p++;
    // A '<' not followed by a name character, as in "a < b", is not a tag.
    if (p == b) return false;
    tag = ToLower(s.substr(b, p - b));
    self_closing = false;
    while (true) {
        while (p < s.size() && IsSpace(s[p])) p++;
        // Reaching the end before '>' or "/>" means the whole thing is text.
        if (p >= s.size()) return false;
        if (s[p] == '>') {
            p++;
            break;
        }
        if (s[p] == '/' && p + 1 < s.size() && s[p + 1] == '>') {
            self_closing = true;
            p += 2;
            break;
        }
        size_t nb = p;
        while (p < s.size() && IsTagChar(s[p])) p++;
        if (p == nb) return false;
        String name = ToLower(s.substr(nb, p - nb));
        while (p < s.size() && IsSpace(s[p])) p++;
        String value;
        // An attribute written without '=' gets an empty value.
        if (p < s.size() && s[p] == '=') {
            p++;
            while (p < s.size() && IsSpace(s[p])) p++;
            if (p >= s.size()) return false;
            String raw;
            if (s[p] == '"' || s[p] == '\'') {
                char q = s[p++];
                // A quoted value runs to the next matching quote, so it may hold '>' or the other
                // quote character.
                size_t e = s.find(q, p);
                if (e == String::npos) return false;
                raw = s.substr(p, e - p);
                p = e + 1;
            } else {
                size_t vb = p;
                // An unquoted value ends at whitespace, '>' or "/>".
                while (p < s.size() && !IsSpace(s[p]) && s[p] != '>' &&
                       !(s[p] == '/' && p + 1 < s.size() && s[p + 1] == '>'))
                    p++;
                raw = s.substr(vb, p - vb);
            }
            // Entities are decoded inside values as well; an '&' that does not decode is copied
            // through.
            for (size_t i = 0; i < raw.size();) {
                if (raw[i] == '&' && DecodeEntity(raw, i, value)) continue;
                value += raw[i++];
            }
        }
        // With repeated names the last value wins, but the order keeps the first position.
        if (!attributes.count(name)) order.push_back(name);
        attributes[name] = value;
    }
    pos = p;
    return true;
}

} // namespace

// Reads markup into children of parent, using a stack of open elements that starts with parent.
// Text collects in a buffer and becomes one #text node when a tag, end tag or the input's end is
// reached. Malformed pieces fall back to text rather than failing.
void ParseInnerRml(Element* parent, const String& s) {
    Vector<Element*> stack{parent};
    String text;
    auto flush = [&] {
        if (text.empty()) return;
        ElementPtr node = Factory::InstanceElement(stack.back(), "#text", "#text", {});
        if (auto* t = dynamic_cast<ElementText*>(node.get())) t->SetText(text);
        stack.back()->AppendChild(std::move(node));
        text.clear();
    };
    size_t pos = 0;
    while (pos < s.size()) {
        char c = s[pos];
        if (c == '&') {
            // An '&' that is not a recognised entity becomes a literal character.
            if (!DecodeEntity(s, pos, text)) text += s[pos++];
            continue;
        }
        if (c != '<') {
            text += c;
            pos++;
            continue;
        }
        // Comments are dropped; one without "-->" swallows the rest of the input.
        if (s.compare(pos, 4, "<!--") == 0) {
            size_t end = s.find("-->", pos + 4);
            pos = end == String::npos ? s.size() : end + 3;
            continue;
        }
        if (pos + 1 < s.size() && s[pos + 1] == '/') {
            size_t close = s.find('>', pos);
            // An end tag with no '>' is kept as text, together with everything after it.
            if (close == String::npos) {
                text += s.substr(pos);
                break;
            }
            // The name is everything between "</" and '>', trimmed and lowercased.
            String tag = ToLower(Trim(s.substr(pos + 2, close - pos - 2)));
            flush();
            // Close up to the matching open tag; an unmatched end tag is ignored.
            for (size_t i = stack.size(); i-- > 1;)
                if (stack[i]->GetTagName() == tag) {
                    // Pops the match and everything opened inside it: with [parent, div, b],
                    // "</div>" leaves [parent]. Index 0 is never tested, so parent itself always
                    // stays.
                    stack.resize(i);
                    break;
                }
            pos = close + 1;
            continue;
        }
        String tag;
        XMLAttributes attributes;
        Vector<String> order;
        bool self_closing;
        size_t p = pos;
        // Not a tag, so the '<' becomes text and scanning goes on at the next character.
        if (!ParseStartTag(s, p, tag, attributes, order, self_closing)) {
            text += c;
            pos++;
            continue;
        }
        flush();
        ElementPtr element = Factory::InstanceElement(stack.back(), tag, tag, attributes);
        // When the factory returns nothing, the tag is dropped and its content goes to the current
        // element.
        if (element) {
            Element* raw = stack.back()->AppendChild(std::move(element));
            raw->SetAttributes(attributes);
            // Attributes keep the order they were written in.
            auto& kept = raw->State().attribute_order;
            // Names already in attribute_order that this tag did not set come first, then this
            // tag's names in written order, limited to those the element really holds.
            Vector<String> reordered;
            for (const String& name : kept)
                if (!attributes.count(name)) reordered.push_back(name);
            for (const String& name : order)
                if (raw->HasAttribute(name)) reordered.push_back(name);
            kept = std::move(reordered);
            // Nesting stops at 256 stack entries; deeper elements are still added, but as siblings
            // at that depth.
            if (!self_closing && !IsVoidTag(tag) && stack.size() < 256) stack.push_back(raw);
        }
        pos = p;
    }
    flush();
}

} // namespace detail

namespace {
// Escapes <, >, & and "; other characters, including the single quote, pass unchanged.
void Escape(const String& in, String& out) {
    for (char c : in) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}
// Writes markup that ParseInnerRml can read back: text is escaped, attribute values are written as
// strings in double quotes, and an element without child nodes is written self-closed.
void Serialise(const Element* e, String& out) {
    if (auto* t = dynamic_cast<const ElementText*>(e)) {
        Escape(t->GetText(), out);
        return;
    }
    out += '<';
    out += e->GetTagName();
    // In the order they were set, so that markup read back and parsed again is the same.
    for (const String& name : e->State().attribute_order) {
        const Variant* value = e->GetAttribute(name);
        if (!value) continue;
        out += ' ';
        out += name;
        out += "=\"";
        Escape(value->Get<String>(), out);
        out += '"';
    }
    if (!e->HasChildNodes()) {
        out += "/>";
        return;
    }
    out += '>';
    for (int i = 0; i < e->GetNumChildren(); i++) Serialise(e->GetChild(i), out);
    out += "</";
    out += e->GetTagName();
    out += '>';
}
} // namespace

// Concatenates the serialised children, not the element itself.
String Element::GetInnerRML() const {
    String out;
    for (int i = 0; i < GetNumChildren(); i++) Serialise(GetChild(i), out);
    return out;
}

// Fails only for a null parent; malformed markup still returns true because the parser falls back
// to text.
bool Factory::InstanceElementText(Element* parent, const String& text) {
    if (!parent) return false;
    detail::ParseInnerRml(parent, text);
    return true;
}

} // namespace Rml
