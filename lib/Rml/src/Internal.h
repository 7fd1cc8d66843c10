#pragma once
// Engine-private state shared by the element, style and layout code.
#include <RmlUi/Core/ComputedValues.h>
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/FontMetrics.h>
#include <RmlUi/Core/StyleSheet.h>

namespace Rml {

// The engine-wide object of type T (one per type: a piece of state whose type another
// piece could share gets a struct of its own), made on first use and never destroyed. The
// engine's state is torn down only by Shutdown, which releases contexts, plugins, textures
// and fonts in order. A process that calls exit() with the UI still up must not have that
// state destroyed by static destructors in whatever order they run (contexts after the
// plugin list, elements after their instancers), while other threads may still draw: it is
// left to the system.
template <typename T> T& KeptUntilExit() {
    static T* const object = new T();
    return *object;
}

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

// Lengths, percentages and resolved sizes are held within these bounds, so that sums
// and products in layout stay finite whatever a style sheet says.
constexpr float kMaxLength = 3.3e7f;
constexpr float kMaxPercent = 1.0e6f;
constexpr float kMaxFlexFactor = 1.0e6f;
inline float ClampLength(float v) {
    return v != v ? 0.f : v < -kMaxLength ? -kMaxLength : v > kMaxLength ? kMaxLength : v;
}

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
    Vector<Compound> compounds; // left to right
    Vector<char> combinators;   // between compounds i and i+1: ' ' descendant, '>' child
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

// What a layout of an element depended on; equal keys on a clean subtree reuse it.
struct LayoutKey {
    float avail_width = -1.f;   // width available to the margin box
    float cb_width = -1.f;      // containing block width (percentages)
    float cb_height = -1.f;     // containing block height, -1 when indefinite
    float forced_width = -1.f;  // border-box width imposed by the parent, -1 for none
    float forced_height = -1.f; // border-box height imposed by the parent, -1 for none
    bool shrink_to_fit = false;
    bool operator==(const LayoutKey&) const = default;
};

// Vertical margins that collapse together: the largest positive plus the most negative.
struct CollapsedMargin {
    float positive = 0.f, negative = 0.f;
    void Add(float m) {
        if (m > positive) positive = m;
        if (m < negative) negative = m;
    }
    void Add(const CollapsedMargin& o) {
        Add(o.positive);
        Add(o.negative);
    }
    float Value() const { return positive + negative; }
};

// An absolutely positioned (or fixed) box found in flow, handed up to the containing
// block that places it.
struct AbsoluteEntry {
    Element* element; // null once a later entry for the same element replaced it
    Element* static_parent;
    Vector2f static_position; // relative to the static parent's border box
};

// The part of a layout that a parent reads to size and place the element.
struct LayoutResult {
    LayoutKey key;
    Box box;
    float baseline = -1.f, first_baseline = -1.f;
    CollapsedMargin collapsed_top, collapsed_bottom;
    // Boxes below the element placed by an ancestor: a reused layout hands them on again.
    Vector<AbsoluteEntry> escaping;
};

// A piece of inline content: a word, a space, a forced break, an atomic box, an inline
// element's edge or the place of an absolutely positioned box.
struct InlineToken {
    // Edge: an inline element's own margin, border and padding at its start or end.
    // Absolute: where an absolutely positioned box would have been (no width).
    enum Kind : uint8_t { Word, Space, Break, Atomic, Edge, Absolute } kind;
    Element* node; // text node, atomic or absolute element, or the inline element of an edge
    String text;
    float width = 0.f;
    bool wrap = true; // a line may break at this space / before this atomic box
    bool collapsible = true;
    float tab = 0.f;    // a preserved tab: the distance between tab stops; its width follows its position
    bool start = false; // an edge at the element's start (else at its end)
};

// A text node's tokens, kept until the node changes. They depend on whether the content
// before the node ended in a collapsible space.
struct TextTokens {
    bool valid = false;
    bool after_space = false; // the state they were made for
    bool ends_in_space = false;
    Vector<InlineToken> tokens;
};

constexpr size_t kMeasuresKept = 4;

struct ElementState {
    PropertyDictionary local;
    Vector<String> attribute_order; // attribute names in the order they were first set
    Vector<String> classes;
    Vector<String> pseudo_classes;
    Vector<ListenerEntry> listeners;

    Style::ComputedValues computed;
    Vector<const CompiledRule*> matched;
    bool definition_dirty = true;
    bool properties_dirty = true;
    bool descendant_style_dirty = true;
    bool visible = true;

    // Layout state and results.
    bool layout_dirty = true;            // this element's own layout inputs changed
    bool descendant_layout_dirty = true; // something below changed
    bool boxes_valid = false;            // box and child positions hold the layout for last_key
    LayoutKey last_key;
    LayoutKey last_given_key; // last_key before unused inputs were dropped
    // Absolute and fixed boxes below that the layout for last_key handed to an ancestor.
    Vector<AbsoluteEntry> escaping;
    // An absolute or fixed box: where its entry lies in its containing block's list.
    size_t absolute_slot = 0;
    // Recent results for other keys, kept until the element or something below it
    // changes: a parent that only measures (flex items before stretching, scroll
    // containers settling their scrollbars) reads them instead of laying out again.
    Vector<LayoutResult> measures;
    uint8_t next_measure = 0;                     // the entry replaced next once all are in use
    float min_content = -1.f, max_content = -1.f; // border-box intrinsic widths, -1 when unknown
    int layout_count = 0;                         // layouts actually performed (not reused)
    Box box;
    Vector2f offset; // border-box top-left relative to the offset parent's border box
    Element* offset_parent = nullptr;
    bool ignore_parent_scroll = false; // scrollbars stay put while their owner scrolls
    bool in_layout = false;            // laid out in the last pass (not display none)
    float baseline = -1.f;             // baseline of the last line box from the border-box top, -1 for none
    float first_baseline = -1.f;       // baseline of the first line box, -1 for none
    CollapsedMargin collapsed_top;     // children's margins that pass through this element's top
    CollapsedMargin collapsed_bottom;  // ... and its bottom
    Vector2f scroll_offset;
    Vector2f scroll_size;                       // scrollable size of the padding box
    Vector2f scrollbar_size;                    // width taken by the vertical bar, height by the horizontal
    Element* scrollbar[2] = {nullptr, nullptr}; // vertical, horizontal (non-document children)
    // Text nodes: the lines of text, each placed relative to the node's border box.
    struct TextRun {
        String text;
        Vector2f position;
        float width = 0.f;
    };
    Vector<TextRun> text_runs;
    TextTokens text_tokens;

    // Painting: the generation grows whenever style or layout may change what the element
    // draws; the cache holds the geometry made for one generation.
    uint32_t paint_generation = 0;
    // Leading non-document children that are laid out like document children (the
    // parts a form control builds for itself).
    int flow_non_dom = 0;
    SharedPtr<struct PaintCache> paint_cache;
};

// The cascade and layout entry points used by documents and contexts.
struct Engine {
    static void UpdateStyle(Element* root, float dp_ratio);
    static void ComputeElement(Element* element, const Style::ComputedValues* parent, float dp_ratio);
    static void Layout(Context* context);
    static void MarkLayoutDirty(Element* element);
    static void SyncScrollbars(Element* element);
    static Vector<ElementPtr>& NonDomChildren(Element* e) { return e->non_dom_children_; }
    static void ContextElementDetached(Context* context, Element* element);
    // Moves the focus to `to` (none when null), telling the elements it leaves and enters;
    // `mark` gives `to` the ":focus" pseudo-class.
    static void MoveFocus(Context* context, Element* to, bool mark);
    static void Render(Context* context);
};

// Open drop-down boxes: drawn after the rest of their document and hit first.
Vector<ObserverPtr<Element>>& OpenOverlays();
bool IsOpenOverlay(const Element* e);

// Children that layout places: the document children, then the control's own parts.
inline int LayoutChildren(const Element* e) {
    return e->GetNumChildren() + e->State().flow_non_dom;
}

// A 2D affine map: x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Affine operator*(const Affine& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
    }
    Vector2f Apply(Vector2f p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    bool IsIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
    bool Invert(Affine& out) const;
};
// The border-box top-left in context coordinates, before transforms.
Vector2f AbsoluteBorderOffset(const Element* e);
// The element's own transform in context coordinates, about its border-box centre.
bool ElementTransform(const Element* e, Affine& out);

const CompiledStyleSheet& EmptyCompiledSheet();

// Style sheet matching.
void MatchRules(const CompiledStyleSheet& sheet, Element* element, Vector<const CompiledRule*>& out);
bool SheetHasStatefulAncestors(const CompiledStyleSheet& sheet);
bool ParseSelectorList(const String& text, Vector<Selector>& out);
// The inner-markup parser.
void ParseInnerRml(Element* parent, const String& rml);

String ToLower(String s);
// Properties that are recognised but not laid out (warned about once).
bool IsUnsupportedProperty(const String& lower_name);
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
