// RCSS parsing, selectors, style sheet containers and rule matching.
#include <algorithm>

#include "Internal.h"

namespace Rml {

// Holds the rules from one loaded sheet in source order. Rules are added only while
// LoadStyleSheetContainer builds the block, and GetCompiled keeps pointers into this vector.
struct StyleRuleBlock {
    Vector<detail::StyleRule> rules;
};

namespace detail {
namespace {

// ASCII letters, digits, '-', '_' and every byte from 0x80 up, so UTF-8 encoded names are read as
// name characters.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           (unsigned char)c >= 0x80;
}

// Reads the longest run of name characters from pos and leaves pos just past it. The result is
// empty when pos is not at a name character.
String ReadName(const String& s, size_t& pos) {
    size_t b = pos;
    while (pos < s.size() && IsNameChar(s[pos])) pos++;
    return s.substr(b, pos - b);
}

// Specificity saturates instead of overflowing on absurdly long selectors.
constexpr int64_t kMaxSpecificity = 0x7fffffff;
// A tag counts 1, an id 10000, and each class, pseudo class or attribute test 100, with :not()
// adding the specificity of its argument. For example, div.a#b scores 1 + 100 + 10000 = 10101.
int64_t Specificity(const Compound& c) {
    int64_t s = 0;
    if (!c.tag.empty()) s += 1;
    if (!c.id.empty()) s += 10000;
    s += 100 * int64_t(c.classes.size() + c.pseudo_classes.size() + c.attributes.size());
    for (const Compound& n : c.negations) s = std::min(kMaxSpecificity, s + Specificity(n));
    return std::min(kMaxSpecificity, s);
}

// Parses one compound at pos and stops at the first character that cannot continue it, such as
// whitespace, '>', ')' or ',', leaving pos there. It fails on a malformed part or when nothing at
// all was parsed. depth is greater than 0 only inside :not().
bool ParseCompound(const String& s, size_t& pos, Compound& out, int depth) {
    bool any = false;
    if (pos < s.size() && s[pos] == '*') {
        pos++;
        any = true;
    } else if (pos < s.size() && IsNameChar(s[pos])) {
        // Tags are stored in lower case, while classes, ids and attribute names keep their case.
        out.tag = ToLower(ReadName(s, pos));
        any = true;
    }
    while (pos < s.size()) {
        char c = s[pos];
        if (c == '.') {
            pos++;
            String n = ReadName(s, pos);
            if (n.empty()) return false;
            out.classes.push_back(n);
        } else if (c == '#') {
            pos++;
            String n = ReadName(s, pos);
            if (n.empty()) return false;
            // A later '#' replaces an earlier id.
            out.id = n;
        } else if (c == '[') {
            pos++;
            Compound::Attribute a;
            a.name = ReadName(s, pos);
            if (a.name.empty()) return false;
            if (pos < s.size() && s[pos] == '=') {
                pos++;
                a.has_value = true;
                // A quoted value may hold any character except its own quote. An unquoted value is
                // limited to name characters, so [type=text] works, and [a=] requires an empty
                // value.
                if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
                    char q = s[pos++];
                    size_t e = s.find(q, pos);
                    if (e == String::npos) return false;
                    a.value = s.substr(pos, e - pos);
                    pos = e + 1;
                } else {
                    a.value = ReadName(s, pos);
                }
            }
            // A missing closing bracket, as in [a b], fails the whole compound.
            if (pos >= s.size() || s[pos] != ']') return false;
            pos++;
            out.attributes.push_back(a);
        } else if (c == ':') {
            pos++;
            // Both ':' and '::' are accepted for any name.
            if (pos < s.size() && s[pos] == ':') pos++;
            String n = ToLower(ReadName(s, pos));
            if (n.empty()) return false;
            if (n == "not") {
                // :not() is allowed only at the outer level, must be followed directly by '(', and
                // takes exactly one compound, so nested :not() fails.
                if (depth > 0 || pos >= s.size() || s[pos] != '(') return false;
                pos++;
                Compound neg;
                if (!ParseCompound(s, pos, neg, depth + 1)) return false;
                if (pos >= s.size() || s[pos] != ')') return false;
                pos++;
                out.negations.push_back(std::move(neg));
            } else if (n == "before" || n == "after") {
                // A compound with ::before or ::after never matches in MatchCompound, so such
                // rules parse but never apply.
                out.pseudo_element = true;
            } else {
                out.pseudo_classes.push_back(n);
            }
        } else {
            break;
        }
        // Set after each part, so a compound without a tag, such as .a, still counts as parsed.
        any = true;
    }
    return any;
}

// Whitespace between compounds means descendant and '>' means child, with optional whitespace
// around '>'. Any other character between compounds fails, as in a+b or a~b, and so does a
// trailing combinator such as a >.
bool ParseSelector(const String& text, Selector& out) {
    size_t pos = 0;
    const String s = Trim(text);
    if (s.empty()) return false;
    while (pos < s.size()) {
        Compound c;
        if (!ParseCompound(s, pos, c, 0)) return false;
        out.compounds.push_back(std::move(c));
        bool space = false;
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) {
            pos++;
            space = true;
        }
        if (pos >= s.size()) break;
        if (s[pos] == '>') {
            pos++;
            while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) pos++;
            out.combinators.push_back('>');
        } else if (space) {
            out.combinators.push_back(' ');
        } else {
            return false;
        }
        if (pos >= s.size()) return false;
    }
    int64_t specificity = 0;
    // Each compound's specificity is added with saturation, so the int cast below cannot overflow.
    for (const Compound& c : out.compounds) specificity = std::min(kMaxSpecificity, specificity + Specificity(c));
    out.specificity = int(specificity);
    // Requires exactly one combinator between each pair of compounds.
    return !out.compounds.empty() && out.combinators.size() + 1 == out.compounds.size();
}

// True when the compound tests anything besides the tag, so its match can change with an element's
// id, classes, pseudo classes or attributes. GetCompiled uses it for compounds left of the
// rightmost one.
bool HasStatefulTests(const Compound& c) {
    return !c.classes.empty() || !c.pseudo_classes.empty() || !c.attributes.empty() || !c.negations.empty() ||
           !c.id.empty();
}

// Every test must pass. The tag is compared exactly against GetTagName, and attribute values as
// strings through Variant::Get<String>, so a numeric attribute is compared in its %d or %g text
// form. A compound fails if any of its negations matches.
bool MatchCompound(const Compound& c, Element* e) {
    if (c.pseudo_element) return false;
    if (!c.tag.empty() && c.tag != e->GetTagName()) return false;
    if (!c.id.empty() && c.id != e->GetId()) return false;
    for (const String& cls : c.classes)
        if (!e->IsClassSet(cls)) return false;
    for (const String& pc : c.pseudo_classes)
        if (!e->IsPseudoClassSet(pc)) return false;
    for (const auto& a : c.attributes) {
        const Variant* v = e->GetAttribute(a.name);
        if (!v) return false;
        if (a.has_value && v->Get<String>() != a.value) return false;
    }
    for (const Compound& n : c.negations)
        if (MatchCompound(n, e)) return false;
    return true;
}

// Matches the selector right to left. A failed child combinator resumes at the most
// recent descendant combinator, one ancestor further up, so the cost stays linear in
// the depth of the tree for each compound.
bool MatchSelector(const Selector& sel, Element* e) {
    int i = int(sel.compounds.size()) - 1;
    // The rightmost compound must match the element itself.
    if (!MatchCompound(sel.compounds[size_t(i)], e)) return false;
    Element* cur = e;
    int resume_index = -1;
    Element* resume_at = nullptr;
    while (i > 0) {
        const Compound& left = sel.compounds[size_t(i - 1)];
        Element* next = nullptr;
        // A child combinator tests only the direct parent.
        if (sel.combinators[size_t(i - 1)] == '>') {
            Element* p = cur->GetParentNode();
            if (p && MatchCompound(left, p)) next = p;
        } else {
            // A descendant combinator takes the nearest matching ancestor and records it as the
            // point to resume from.
            for (Element* p = cur->GetParentNode(); p && !next; p = p->GetParentNode())
                if (MatchCompound(left, p)) next = p;
            if (!next) return false;
            resume_index = i - 1;
            resume_at = next;
        }
        if (next) {
            cur = next;
            i--;
            continue;
        }
        // A failed child step with no descendant combinator to its right has nothing to retry, so
        // the selector fails.
        if (resume_index < 0) return false;
        // Retries from the next ancestor above resume_at that matches the same compound. For a > b
        // c, when the nearest b above the target has no a parent, the next b further up is found
        // and its parent is tested in turn.
        Element* p = resume_at->GetParentNode();
        while (p && !MatchCompound(sel.compounds[size_t(resume_index)], p)) p = p->GetParentNode();
        if (!p) return false;
        i = resume_index;
        cur = resume_at = p;
    }
    return true;
}

// Overwrites every character of each comment with a space in place. An unterminated comment
// removes the rest of the text.
void StripComments(String& s) {
    size_t pos = 0;
    while ((pos = s.find("/*", pos)) != String::npos) {
        size_t end = s.find("*/", pos + 2);
        if (end == String::npos) {
            s.erase(pos);
            break;
        }
        // Keep newlines so that line numbers stay right.
        for (size_t i = pos; i < end + 2; i++)
            if (s[i] != '\n') s[i] = ' ';
        pos = end + 2;
    }
}

// Splits the block body on ';' outside quotes and parentheses, so url(a;b) stays in one
// declaration. Every warning reports the rule's line, not the declaration's own line.
void ParseDeclarations(const String& body, PropertyDictionary& dict, const String& url, int line) {
    size_t pos = 0;
    while (pos < body.size()) {
        // Find the end of this declaration, skipping quoted text and parentheses.
        size_t end = pos;
        int depth = 0;
        char quote = 0;
        for (; end < body.size(); end++) {
            char c = body[end];
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '"' || c == '\'') quote = c;
            else if (c == '(') depth++;
            else if (c == ')' && depth > 0) depth--;
            else if (c == ';' && depth == 0) break;
        }
        String decl = body.substr(pos, end - pos);
        // Moves past the ';', or beyond the end for the last declaration, which ends the loop.
        pos = end + 1;
        size_t colon = decl.find(':');
        // Empty pieces, such as those from ';;' or a trailing ';', are skipped silently.
        if (colon == String::npos) {
            if (!Trim(decl).empty())
                Log::Message(Log::LT_WARNING, "Invalid declaration '%s' in %s:%d", Trim(decl).c_str(), url.c_str(),
                             line);
            continue;
        }
        String name = Trim(decl.substr(0, colon));
        String value = Trim(decl.substr(colon + 1));
        size_t important = value.find("!important");
        // The !important marker and anything after it are cut off and ignored, so the declaration
        // is applied as a normal one.
        if (important != String::npos) value = Trim(value.substr(0, important));
        // Logs a warning only when parsing fails and the name is not listed as unsupported.
        if (!StyleSheetSpecification::ParsePropertyDeclaration(dict, name, value) &&
            !IsUnsupportedProperty(ToLower(name)))
            Log::Message(Log::LT_WARNING, "Invalid property '%s: %s' in %s:%d", name.c_str(), value.c_str(),
                         url.c_str(), line);
    }
}

} // namespace

// Splits on commas outside parentheses and parses each part separately. Parts that parse are kept
// even when others fail, so "a, , b" yields a and b but returns false. Because the loop runs to i
// == size, the last part is handled too, and empty text returns false with no selectors.
bool ParseSelectorList(const String& text, Vector<Selector>& out) {
    size_t start = 0;
    int depth = 0;
    bool ok = true;
    for (size_t i = 0; i <= text.size(); i++) {
        if (i < text.size() && text[i] == '(') depth++;
        if (i < text.size() && text[i] == ')') depth--;
        if (i == text.size() || (text[i] == ',' && depth == 0)) {
            Selector sel;
            if (ParseSelector(text.substr(start, i - start), sel)) out.push_back(std::move(sel));
            else ok = false;
            start = i + 1;
        }
    }
    return ok;
}

// Each compiled rule sits in exactly one bucket, keyed by the id, the first class or the tag of
// its rightmost compound, or in universal. Only buckets this element could match are scanned, and
// each candidate's full selector is then tested.
void MatchRules(const CompiledStyleSheet& sheet, Element* e, Vector<const CompiledRule*>& out) {
    out.clear();
    auto consider = [&](const Vector<int>& list) {
        for (int index : list) {
            const CompiledRule& r = sheet.rules[size_t(index)];
            if (MatchSelector(r.rule->selector, e)) out.push_back(&r);
        }
    };
    if (!e->GetId().empty()) {
        auto it = sheet.by_id.find(e->GetId());
        if (it != sheet.by_id.end()) consider(it->second);
    }
    for (const String& cls : e->State().classes) {
        auto it = sheet.by_class.find(cls);
        if (it != sheet.by_class.end()) consider(it->second);
    }
    auto it = sheet.by_tag.find(e->GetTagName());
    if (it != sheet.by_tag.end()) consider(it->second);
    consider(sheet.universal);
    // Sorted in ascending order, so ComputeElement, which applies rules in turn, lets higher
    // specificity and then later source order win.
    std::sort(out.begin(), out.end(), [](const CompiledRule* a, const CompiledRule* b) {
        return a->specificity != b->specificity ? a->specificity < b->specificity : a->order < b->order;
    });
}

// True when some rule has a class, id, pseudo class, attribute or :not() test on a compound left
// of the rightmost one. A change on one element can then alter which rules match its descendants.
bool SheetHasStatefulAncestors(const CompiledStyleSheet& sheet) {
    return sheet.stateful_ancestors;
}

// One shared empty sheet that nothing matches, used by UpdateStyle when an element has no document
// or sheet.
const CompiledStyleSheet& EmptyCompiledSheet() {
    static const CompiledStyleSheet empty;
    return empty;
}

} // namespace detail

StyleSheetContainer::StyleSheetContainer() = default;
StyleSheetContainer::~StyleSheetContainer() = default;

bool StyleSheetContainer::LoadStyleSheetContainer(Stream* stream, int begin_line_number) {
    if (!stream) return false;
    String text;
    text.resize(stream->Length());
    // Shrinks the buffer to the number of bytes actually read.
    text.resize(stream->Read(text.data(), text.size()));
    const String& url = stream->GetSourceURL().GetURL();
    detail::StripComments(text);

    auto block = std::make_shared<StyleRuleBlock>();
    size_t pos = 0;
    // Counting starts at begin_line_number, so warnings carry the caller's line offset.
    int line = begin_line_number;
    size_t line_pos = 0;
    // Counts newlines incrementally from the last position it reached. It therefore needs
    // non-decreasing positions, which holds because blocks are visited front to back, and
    // StripComments keeps newlines so the counts stay right.
    auto line_at = [&](size_t p) {
        for (; line_pos < p && line_pos < text.size(); line_pos++)
            if (text[line_pos] == '\n') line++;
        return line;
    };
    while (pos < text.size()) {
        size_t open = text.find('{', pos);
        // Text after the last '{' is ignored.
        if (open == String::npos) break;
        String selector_text = detail::Trim(text.substr(pos, open - pos));
        // Find the matching close brace; nested blocks (at-rules) are skipped whole.
        int depth = 1;
        size_t close = open + 1;
        for (; close < text.size() && depth > 0; close++) {
            if (text[close] == '{') depth++;
            else if (text[close] == '}') depth--;
        }
        // An unterminated block runs to the end of the text.
        size_t body_end = depth == 0 ? close - 1 : text.size();
        int rule_line = line_at(open);
        // At-rules are logged and skipped together with their whole braced content.
        if (!selector_text.empty() && selector_text[0] == '@') {
            Log::Message(Log::LT_WARNING, "At-rule '%s' ignored in %s:%d", selector_text.c_str(), url.c_str(),
                         rule_line);
        } else if (text.find('{', open + 1) < body_end) {
            Log::Message(Log::LT_WARNING, "Nested block ignored in %s:%d", url.c_str(), rule_line);
        } else {
            Vector<detail::Selector> selectors;
            // A list that parses only in part still gets a warning, but its good selectors are
            // kept and used.
            if (!detail::ParseSelectorList(selector_text, selectors))
                Log::Message(Log::LT_WARNING, "Invalid selector '%s' in %s:%d", selector_text.c_str(), url.c_str(),
                             rule_line);
            if (!selectors.empty()) {
                // All selectors in one list share a single dictionary and source, so "a, b { ...
                // }" yields two rules with the same properties and consecutive orders.
                auto dict = std::make_shared<PropertyDictionary>();
                detail::ParseDeclarations(text.substr(open + 1, body_end - open - 1), *dict, url, rule_line);
                auto source = std::make_shared<PropertySource>(PropertySource{url, rule_line, selector_text});
                dict->SetSourceOfAllProperties(source);
                for (auto& sel : selectors) {
                    detail::StyleRule rule;
                    rule.selector = std::move(sel);
                    rule.properties = dict;
                    // Order within this block only; GetCompiled renumbers rules across all blocks.
                    rule.order = int(block->rules.size());
                    block->rules.push_back(std::move(rule));
                }
            }
        }
        // Parsing resumes just after the closing brace, or at the end of the text for an
        // unterminated block.
        pos = close;
    }
    blocks_.push_back(std::move(block));
    // Drops the cached compiled sheet so that the next GetCompiled rebuilds it with the new block.
    compiled_.reset();
    return true;
}

// The result lists this container's blocks first and the other's after, so at equal specificity
// the other's rules win. Its compiled form is built on first use.
SharedPtr<StyleSheetContainer> StyleSheetContainer::CombineStyleSheetContainer(const StyleSheetContainer& other) const {
    auto result = std::make_shared<StyleSheetContainer>();
    result->blocks_ = blocks_;
    result->blocks_.insert(result->blocks_.end(), other.blocks_.begin(), other.blocks_.end());
    return result;
}

void StyleSheetContainer::MergeStyleSheetContainer(const StyleSheetContainer& other) {
    blocks_.insert(blocks_.end(), other.blocks_.begin(), other.blocks_.end());
    // The compiled sheet is rebuilt on the next GetCompiled.
    compiled_.reset();
}

int StyleSheetContainer::GetNumRules() const {
    int n = 0;
    for (const auto& b : blocks_) n += int(b->rules.size());
    return n;
}

// Built once and cached until LoadStyleSheetContainer or MergeStyleSheetContainer resets it. order
// counts across all blocks in sequence, so for equal specificity a rule from a later block wins.
// Each entry points at a rule inside its block.
const CompiledStyleSheet& StyleSheetContainer::GetCompiled() const {
    if (compiled_) return *compiled_;
    auto c = std::make_unique<CompiledStyleSheet>();
    int order = 0;
    for (const auto& block : blocks_)
        for (const auto& rule : block->rules) {
            int index = int(c->rules.size());
            c->rules.push_back({&rule, rule.selector.specificity, order++});
            const detail::Compound& key = rule.selector.compounds.back();
            // The bucket is chosen by id first, then the first class, then the tag; MatchRules
            // relies on this to find each rule exactly once.
            if (!key.id.empty()) c->by_id[key.id].push_back(index);
            else if (!key.classes.empty()) c->by_class[key.classes[0]].push_back(index);
            else if (!key.tag.empty()) c->by_tag[key.tag].push_back(index);
            else c->universal.push_back(index);
            for (size_t i = 0; i + 1 < rule.selector.compounds.size(); i++)
                if (detail::HasStatefulTests(rule.selector.compounds[i])) c->stateful_ancestors = true;
        }
    compiled_ = std::move(c);
    return *compiled_;
}

} // namespace Rml
