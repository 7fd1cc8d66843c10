#pragma once
// Engine-private state shared by the element, style and layout code.
#include <RmlUi/Core/ComputedValues.h>
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/StyleSheet.h>

namespace Rml {

class PropertyDefinition {
public:
    struct ParserRef {
        int slot;
        ParameterMap parameters;
    };
    PropertyId id = PropertyId::Invalid;
    String name;
    bool inherited = false;
    bool affects_layout = true;
    Property default_value;
    Vector<ParserRef> parsers;

    bool ParseValue(Property& property, const String& value) const;
};

namespace detail {

// One compound selector: tag, id, classes, pseudo-classes, attribute tests and :not().
struct Compound {
    String tag; // empty: any
    String id;
    Vector<String> classes;
    Vector<String> pseudo_classes;
    struct Attribute {
        String name;
        String value;
        bool has_value = false;
    };
    Vector<Attribute> attributes;
    Vector<Compound> negations;
    bool pseudo_element = false; // :before/:after; we create no such boxes, so never matches
};

struct Selector {
    Vector<Compound> compounds;  // left to right
    Vector<char> combinators;    // between compounds i and i+1: ' ' descendant, '>' child
    int specificity = 0;
};

struct StyleRule {
    Selector selector;
    SharedPtr<const PropertyDictionary> properties;
    int order = 0;
};

struct CompiledRule {
    const StyleRule* rule;
    int specificity;
    int order;
};

struct ListenerEntry {
    EventId id;
    EventListener* raw;
    ObserverPtr<EventListener> listener;
    bool capture;
};

struct ElementState {
    PropertyDictionary local;
    Vector<String> classes;
    Vector<String> pseudo_classes;
    Vector<ListenerEntry> listeners;

    Style::ComputedValues computed;
    Vector<const CompiledRule*> matched;
    bool definition_dirty = true;
    bool properties_dirty = true;
    bool descendant_style_dirty = true;
    bool visible = true;

    // Layout results.
    bool layout_dirty = true;
    Box box;
    Vector2f offset;             // border-box position relative to the offset parent's padding box... see Layout
    Element* offset_parent = nullptr;
    Vector2f scroll_offset;
    Vector2f scroll_size;        // scrollable overflow size of the padding box
    Vector2f scrollbar_size;     // space taken by scrollbars (width of the vertical, height of the horizontal)
    Vector2f absolute_offset;    // border-box top-left in context coordinates (untransformed)
    bool has_layout = false;
    // Lines of text for text nodes: each run is a substring placed at a position.
    struct TextRun {
        String text;
        Vector2f position; // relative to the parent's border box
        float width = 0.f;
    };
    Vector<TextRun> text_runs;
};

// The cascade and layout entry points used by documents and contexts.
struct Engine {
    static void UpdateStyle(Element* root, float dp_ratio);
    static void ComputeElement(Element* element, const Style::ComputedValues* parent, float dp_ratio);
    static void Layout(Context* context);
    static void ContextElementDetached(Context* context, Element* element);
};

const CompiledStyleSheet& EmptyCompiledSheet();

// Style sheet matching.
void MatchRules(const CompiledStyleSheet& sheet, Element* element, Vector<const CompiledRule*>& out);
bool SheetHasStatefulAncestors(const CompiledStyleSheet& sheet);
bool ParseSelectorList(const String& text, Vector<Selector>& out);
// The inner-markup parser.
void ParseInnerRml(Element* parent, const String& rml);

String ToLower(String s);
String Trim(const String& s);
// Splits on whitespace at parenthesis depth 0, keeping quoted strings together.
Vector<String> SplitValues(const String& value);
bool ParseFloat(const char*& p, const char* end, float& out);

} // namespace detail

struct CompiledStyleSheet {
    Vector<detail::CompiledRule> rules;
    UnorderedMap<String, Vector<int>> by_id, by_class, by_tag;
    Vector<int> universal;
    bool stateful_ancestors = false;
};

} // namespace Rml
