// Layout: box model, block flow, inline text, flexbox, positioning and scrolling.
//
// Each element keeps the result of its last layout together with the inputs it was
// made from (LayoutKey). A later pass reuses it when the inputs are equal and nothing
// in the subtree changed, so a change relays out the changed element and its
// ancestors, while siblings are only moved.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Internal.h"

namespace Rml {

namespace {
struct FixedAdvanceFont : FontMetricsInterface {
    float GetStringWidth(const FontDescription& font, const char* text, size_t length, float letter_spacing) override {
        size_t chars = 0;
        for (size_t i = 0; i < length; i++)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) chars++;
        return float(chars) * (font.size * 0.5f + letter_spacing);
    }
    void GetLineMetrics(const FontDescription& font, float& ascent, float& descent) override {
        ascent = font.size * 0.8f;
        descent = font.size * 0.2f;
    }
};
FontMetricsInterface* g_font_metrics = nullptr;
FontMetricsInterface& Fonts() {
    static FixedAdvanceFont fallback;
    return g_font_metrics ? *g_font_metrics : fallback;
}
} // namespace

void SetFontMetricsInterface(FontMetricsInterface* font_metrics) { g_font_metrics = font_metrics; }
FontMetricsInterface* GetFontMetricsInterface() { return g_font_metrics; }

namespace detail {
namespace {

using namespace Style;
constexpr float kInf = std::numeric_limits<float>::infinity();

enum { T = 0, R = 1, B = 2, L = 3 };

struct Edges {
    float margin[4] = {}, border[4] = {}, padding[4] = {};
    bool margin_auto[4] = {};
    float H() const { return border[L] + border[R] + padding[L] + padding[R]; }
    float V() const { return border[T] + border[B] + padding[T] + padding[B]; }
    float MarginH() const { return margin[L] + margin[R]; }
    float MarginV() const { return margin[T] + margin[B]; }
};

float Resolve(const LengthPercentage& v, float base) {
    if (v.type == LengthPercentage::Percentage) return base >= 0.f ? base * v.value / 100.f : 0.f;
    return v.value;
}
// Auto, or a percentage of an unknown base, gives `fallback`.
float Resolve(const LengthPercentageAuto& v, float base, float fallback) {
    if (v.type == LengthPercentageAuto::Auto) return fallback;
    if (v.type == LengthPercentageAuto::Percentage) return base >= 0.f ? base * v.value / 100.f : fallback;
    return v.value;
}
bool Definite(const LengthPercentageAuto& v, float base) {
    return v.type == LengthPercentageAuto::Length || (v.type == LengthPercentageAuto::Percentage && base >= 0.f);
}

Edges ComputeEdges(const ComputedValues& cv, float cb_width) {
    Edges e;
    const LengthPercentageAuto* m[4] = {&cv.margin_top(), &cv.margin_right(), &cv.margin_bottom(), &cv.margin_left()};
    const LengthPercentage* p[4] = {&cv.padding_top(), &cv.padding_right(), &cv.padding_bottom(), &cv.padding_left()};
    float b[4] = {cv.border_top_width(), cv.border_right_width(), cv.border_bottom_width(), cv.border_left_width()};
    for (int i = 0; i < 4; i++) {
        e.margin_auto[i] = m[i]->type == LengthPercentageAuto::Auto;
        e.margin[i] = Resolve(*m[i], cb_width, 0.f);
        e.padding[i] = std::max(0.f, Resolve(*p[i], cb_width));
        e.border[i] = std::max(0.f, b[i]);
    }
    return e;
}

void SetBoxEdges(Box& box, const Edges& e) {
    for (int i = 0; i < 4; i++) {
        box.SetEdge(BoxArea::Margin, BoxEdge(i), e.margin[i]);
        box.SetEdge(BoxArea::Border, BoxEdge(i), e.border[i]);
        box.SetEdge(BoxArea::Padding, BoxEdge(i), e.padding[i]);
    }
}

bool IsTextNode(Element* e) { return e->GetTagName() == "#text"; }
bool IsFlex(Display d) { return d == Display::Flex || d == Display::InlineFlex; }
bool IsAtomicInline(Display d) { return d == Display::InlineBlock || d == Display::InlineFlex || d == Display::InlineTable; }
bool IsBlockLevel(Display d) { return d != Display::Inline && !IsAtomicInline(d) && d != Display::None; }
// Converts a width/height given per box-sizing to the content box.
float ToContent(float size, float edges, const ComputedValues& cv) {
    return cv.box_sizing() == BoxSizing::BorderBox ? std::max(0.f, size - edges) : size;
}

FontDescription FontOf(const ComputedValues& cv) {
    return FontDescription{cv.font_family(), cv.font_style(), cv.font_weight(), cv.font_size()};
}

void SetChildOffset(Element* child, Element* parent, Vector2f pos) { 
    ElementState& st = child->State();
    st.offset = pos;
    st.offset_parent = parent;
}

// Shifts a relatively positioned element by its insets.
void ApplyRelative(Element* child, float cb_w, float cb_h) {
    const ComputedValues& cv = child->State().computed;
    if (cv.position() != Position::Relative) return;
    Vector2f shift;
    if (cv.left().type != LengthPercentageAuto::Auto) shift.x = Resolve(cv.left(), cb_w, 0.f);
    else if (cv.right().type != LengthPercentageAuto::Auto) shift.x = -Resolve(cv.right(), cb_w, 0.f);
    if (cv.top().type != LengthPercentageAuto::Auto) shift.y = Resolve(cv.top(), cb_h, 0.f);
    else if (cv.bottom().type != LengthPercentageAuto::Auto) shift.y = -Resolve(cv.bottom(), cb_h, 0.f);
    child->State().offset += shift;
}

void HideSubtree(Element* e) {
    ElementState& st = e->State();
    if (!st.in_layout && !st.boxes_valid) return;
    st.in_layout = false;
    st.boxes_valid = false;
    st.box = Box();
    for (int i = 0, n = e->GetNumChildren(true); i < n; i++) HideSubtree(e->GetChild(i));
}

// Spreads the leading (line height minus the font's height) above and below the
// glyphs; the upper half is rounded down, as browsers do, so lines stay on whole pixels.
void SplitLeading(float line_height, float ascent, float descent, float& above, float& below) {
    float leading = line_height - (ascent + descent);
    float top = std::floor(leading / 2.f);
    above = ascent + top;
    below = descent + (leading - top);
}

// ---- Inline content: tokens ----

struct Token {
    enum Kind : uint8_t { Word, Space, Break, Atomic } kind;
    Element* node;      // text node, or the atomic element
    String text;
    float width = 0.f;
    bool wrap = true;       // a line may break at this space / before this atomic box
    bool collapsible = true;
};

String TransformText(const String& s, TextTransform t) {
    if (t == TextTransform::None) return s;
    String out = s;
    bool word_start = true;
    for (char& c : out) {
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (t == TextTransform::Uppercase && c >= 'a' && c <= 'z') c = char(c - 32);
        else if (t == TextTransform::Lowercase && c >= 'A' && c <= 'Z') c = char(c + 32);
        else if (t == TextTransform::Capitalize && word_start && c >= 'a' && c <= 'z') c = char(c - 32);
        word_start = !(alpha || (c >= '0' && c <= '9') || (unsigned char)c >= 0x80 || c == '\'');
    }
    return out;
}

struct InlineBuilder {
    Vector<Token> tokens;
    bool last_space = true; // collapses leading spaces of the run
    // Inline (non-atomic) elements and their token ranges, for their bounding boxes.
    struct Span {
        Element* element;
        size_t begin, end;
    };
    Vector<Span> spans;
    Vector<Element*> text_nodes;
    Vector<Element*> absolutes;

    float Measure(Element* node, const String& s) {
        const ComputedValues& cv = node->State().computed;
        return Fonts().GetStringWidth(FontOf(cv), s.data(), s.size(), cv.letter_spacing());
    }

    void AddText(Element* node) {
        text_nodes.push_back(node);
        const ComputedValues& cv = node->State().computed;
        WhiteSpace ws = cv.white_space();
        bool collapse = ws == WhiteSpace::Normal || ws == WhiteSpace::Nowrap || ws == WhiteSpace::Preline;
        bool keep_newlines = ws == WhiteSpace::Pre || ws == WhiteSpace::Prewrap || ws == WhiteSpace::Preline;
        bool wrap = ws == WhiteSpace::Normal || ws == WhiteSpace::Prewrap || ws == WhiteSpace::Preline;
        String text = TransformText(static_cast<ElementText*>(node)->GetText(), cv.text_transform());
        String word;
        auto flush_word = [&] {
            if (word.empty()) return;
            Token t{Token::Word, node, word};
            t.width = Measure(node, word);
            tokens.push_back(std::move(t));
            word.clear();
            last_space = false;
        };
        for (size_t i = 0; i < text.size(); i++) {
            char c = text[i];
            if (c == '\n' && keep_newlines) {
                flush_word();
                tokens.push_back(Token{Token::Break, node, ""});
                last_space = collapse;
                continue;
            }
            bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
            if (!space) {
                word += c;
                continue;
            }
            flush_word();
            if (collapse) {
                if (last_space) continue;
                Token t{Token::Space, node, " "};
                t.width = Measure(node, " ");
                t.wrap = wrap;
                tokens.push_back(std::move(t));
                last_space = true;
            } else {
                Token t{Token::Space, node, c == '\t' ? String("        ") : String(" ")};
                t.width = Measure(node, t.text);
                t.wrap = wrap;
                t.collapsible = false;
                tokens.push_back(std::move(t));
                last_space = false;
            }
        }
        flush_word();
    }

    // `atomic` lays out (or measures) an atomic inline box and returns its margin-box width.
    template <typename AtomicFn> void Add(Element* e, AtomicFn&& atomic) {
        ElementState& st = e->State();
        const ComputedValues& cv = st.computed;
        if (cv.display() == Display::None) {
            HideSubtree(e);
            return;
        }
        if (IsTextNode(e)) {
            AddText(e);
            return;
        }
        if (cv.position() == Position::Absolute) {
            absolutes.push_back(e);
            return;
        }
        if (e->GetTagName() == "br") {
            tokens.push_back(Token{Token::Break, e, ""});
            last_space = true;
            spans.push_back({e, tokens.size() - 1, tokens.size()});
            return;
        }
        Vector2f dims;
        float ratio;
        if (cv.display() == Display::Inline && !e->GetIntrinsicDimensions(dims, ratio)) {
            size_t begin = tokens.size();
            for (int i = 0; i < e->GetNumChildren(); i++) Add(e->GetChild(i), atomic);
            spans.push_back({e, begin, tokens.size()});
            return;
        }
        Token t{Token::Atomic, e, ""};
        t.width = atomic(e);
        tokens.push_back(std::move(t));
        last_space = false;
    }
};

float LineWidthMax(const Vector<Token>& tokens) {
    float best = 0.f, x = 0.f;
    for (const Token& t : tokens) {
        if (t.kind == Token::Break) {
            best = std::max(best, x);
            x = 0.f;
        } else
            x += t.width;
    }
    return std::max(best, x);
}
float LongestUnbreakable(const Vector<Token>& tokens) {
    float best = 0.f, x = 0.f;
    for (const Token& t : tokens) {
        if (t.kind == Token::Break || (t.kind == Token::Space && t.wrap) || t.kind == Token::Atomic) {
            best = std::max(best, x);
            x = 0.f;
        }
        if (t.kind == Token::Atomic) best = std::max(best, t.width);
        else if (t.kind == Token::Word || (t.kind == Token::Space && !t.wrap)) x += t.width;
    }
    return std::max(best, x);
}

// ---- The layout engine ----

struct AbsoluteEntry {
    Element* element;
    Element* static_parent;
    Vector2f static_position; // relative to the static parent's border box
};

class LayoutEngine {
public:
    explicit LayoutEngine(Context* context) : context_(context) {}

    void LayoutDocument(ElementDocument* doc) {
        Vector2i dims = context_->GetDimensions();
        LayoutKey key;
        key.avail_width = key.cb_width = float(dims.x);
        key.cb_height = float(dims.y);
        if (doc->State().computed.display() == Display::None) {
            HideSubtree(doc);
            return;
        }
        LayoutElement(doc, key);
        const Box& box = doc->State().box;
        SetChildOffset(doc, nullptr, {box.GetEdge(BoxArea::Margin, BoxEdge::Left), box.GetEdge(BoxArea::Margin, BoxEdge::Top)});
    }

    void LayoutElement(Element* e, const LayoutKey& key);
    float MaxContentWidth(Element* e);
    float MinContentWidth(Element* e);

private:
    float LayoutFlow(Element* e, const Edges& ed, float inner_w, float inner_h, Vector2f& extent);
    float LayoutInline(Element* e, const Vector<Element*>& nodes, Vector2f origin, float inner_w, float inner_h, Vector2f& extent,
                       AbsoluteEntry static_for);
    float LayoutFlex(Element* e, const Edges& ed, float inner_w, float inner_h, float min_h, float max_h, Vector2f& extent);
    void LayoutAbsolute(const AbsoluteEntry& entry, Element* cb);
    void PlaceScrollbars(Element* e);
    float Intrinsic(Element* e, bool max);
    void AddAbsolute(Element* child, Element* parent, Vector2f pos) {
        if (abs_stack_.empty()) return;
        abs_stack_.back().push_back({child, parent, pos});
    }

    Context* context_;
    Vector<Vector<AbsoluteEntry>> abs_stack_;
};

void LayoutEngine::LayoutElement(Element* e, const LayoutKey& key) {
    ElementState& st = e->State();
    const ComputedValues& cv = st.computed;
    st.in_layout = true;
    bool establishes_cb = cv.position() != Position::Static || e == e->GetOwnerDocument();
    if (st.boxes_valid && !st.layout_dirty && !st.descendant_layout_dirty && st.last_key == key && !st.escaping_absolutes) return;
    st.layout_count++;

    Edges ed = ComputeEdges(cv, key.cb_width);
    const float hedge = ed.H(), vedge = ed.V();
    // Replaced elements (images) size themselves from their intrinsic size and ratio.
    Vector2f intrinsic;
    float ratio = 0.f;
    const bool replaced = e->GetIntrinsicDimensions(intrinsic, ratio);
    const bool height_definite = key.forced_height >= 0.f || Definite(cv.height(), key.cb_height);
    auto definite_content_h = [&] {
        return key.forced_height >= 0.f ? std::max(0.f, key.forced_height - vedge)
                                        : ToContent(Resolve(cv.height(), key.cb_height, 0.f), vedge, cv);
    };
    float content_w;
    bool forced_w = key.forced_width >= 0.f;
    if (forced_w) {
        content_w = std::max(0.f, key.forced_width - hedge);
    } else if (Definite(cv.width(), key.cb_width)) {
        content_w = ToContent(Resolve(cv.width(), key.cb_width, 0.f), hedge, cv);
    } else if (replaced) {
        content_w = (height_definite && ratio > 0.f) ? definite_content_h() * ratio : intrinsic.x;
    } else if (key.shrink_to_fit) {
        float avail = key.avail_width - ed.MarginH() - hedge;
        float min_c = MinContentWidth(e) - hedge, max_c = MaxContentWidth(e) - hedge;
        content_w = std::max(0.f, std::min(std::max(min_c, avail), max_c));
    } else {
        content_w = std::max(0.f, key.avail_width - ed.MarginH() - hedge);
    }
    if (!forced_w) {
        if (cv.max_width().type != LengthPercentageAuto::Auto && Definite(cv.max_width(), key.cb_width))
            content_w = std::min(content_w, ToContent(Resolve(cv.max_width(), key.cb_width, kInf), hedge, cv));
        content_w = std::max(content_w, ToContent(Resolve(cv.min_width(), key.cb_width), hedge, cv));
    }

    float min_h = ToContent(Resolve(cv.min_height(), key.cb_height), vedge, cv);
    float max_h = (cv.max_height().type != LengthPercentageAuto::Auto && Definite(cv.max_height(), key.cb_height))
                      ? ToContent(Resolve(cv.max_height(), key.cb_height, kInf), vedge, cv)
                      : kInf;
    float content_h = -1.f;
    if (key.forced_height >= 0.f)
        content_h = std::max(0.f, key.forced_height - vedge);
    else if (Definite(cv.height(), key.cb_height))
        content_h = std::clamp(ToContent(Resolve(cv.height(), key.cb_height, 0.f), vedge, cv), min_h, std::max(min_h, max_h));
    else if (replaced)
        content_h = std::clamp(ratio > 0.f ? content_w / ratio : intrinsic.y, min_h, std::max(min_h, max_h));

    const size_t outer_abs = (!establishes_cb && !abs_stack_.empty()) ? abs_stack_.back().size() : 0;
    if (establishes_cb) abs_stack_.emplace_back();

    // Scrollbars: shown for `scroll`, and for `auto` once the content overflows.
    float bar_w = 0.f, bar_h = 0.f;
    if (st.scrollbar[0]) bar_w = Resolve(st.scrollbar[0]->State().computed.width(), content_w, 0.f);
    if (st.scrollbar[1]) bar_h = Resolve(st.scrollbar[1]->State().computed.height(), content_w, 0.f);
    // Bars shown in the last layout are assumed again, so that a pass over unchanged
    // content does not first lay everything out at the wider width.
    bool vbar = st.scrollbar[0] && (cv.overflow_y() == Overflow::Scroll || (cv.overflow_y() == Overflow::Auto && st.scrollbar_size.x > 0.f));
    bool hbar = st.scrollbar[1] && (cv.overflow_x() == Overflow::Scroll || (cv.overflow_x() == Overflow::Auto && st.scrollbar_size.y > 0.f));
    float used_h = 0.f;
    Vector2f extent;
    for (int attempt = 0; attempt < 4; attempt++) {
        float inner_w = std::max(0.f, content_w - (vbar ? bar_w : 0.f));
        float inner_h = content_h >= 0.f ? std::max(0.f, content_h - (hbar ? bar_h : 0.f)) : -1.f;
        extent = {};
        if (establishes_cb)
            abs_stack_.back().clear();
        else if (!abs_stack_.empty())
            abs_stack_.back().erase(abs_stack_.back().begin() + long(outer_abs), abs_stack_.back().end());
        st.collapsed_top = st.collapsed_bottom = {};
        float children_h = IsFlex(cv.display()) ? LayoutFlex(e, ed, inner_w, inner_h, min_h, max_h, extent)
                                                : LayoutFlow(e, ed, inner_w, inner_h, extent);
        used_h = content_h >= 0.f ? content_h : std::clamp(children_h + (hbar ? bar_h : 0.f), min_h, std::max(min_h, max_h));
        float client_h = used_h + ed.padding[T] + ed.padding[B] - (hbar ? bar_h : 0.f);
        float client_w = content_w + ed.padding[L] + ed.padding[R] - (vbar ? bar_w : 0.f);
        float scroll_h = ed.padding[T] + extent.y + ed.padding[B];
        float scroll_w = ed.padding[L] + extent.x + ed.padding[R];
        // Content that fits with a bar also fits without it (it only gets wider).
        bool need_v = st.scrollbar[0] && (cv.overflow_y() == Overflow::Scroll || (cv.overflow_y() == Overflow::Auto && scroll_h > client_h + 0.01f));
        bool need_h = st.scrollbar[1] && (cv.overflow_x() == Overflow::Scroll || (cv.overflow_x() == Overflow::Auto && scroll_w > client_w + 0.01f));
        if (need_v == vbar && need_h == hbar) break;
        if (attempt >= 2) { // settle instead of alternating
            need_v |= vbar;
            need_h |= hbar;
            if (need_v == vbar && need_h == hbar) break;
        }
        vbar = need_v;
        hbar = need_h;
    }

    st.box = Box(Vector2f(content_w, used_h));
    SetBoxEdges(st.box, ed);
    st.scrollbar_size = {vbar ? bar_w : 0.f, hbar ? bar_h : 0.f};
    Vector2f padding_size = st.box.GetSize(BoxArea::Padding);
    Vector2f client = padding_size - st.scrollbar_size;
    st.scroll_size = {std::max(client.x, ed.padding[L] + extent.x + ed.padding[R]), std::max(client.y, ed.padding[T] + extent.y + ed.padding[B])};
    st.scroll_offset.x = std::clamp(st.scroll_offset.x, 0.f, std::max(0.f, st.scroll_size.x - client.x));
    st.scroll_offset.y = std::clamp(st.scroll_offset.y, 0.f, std::max(0.f, st.scroll_size.y - client.y));

    if (establishes_cb) {
        Vector<AbsoluteEntry> list = std::move(abs_stack_.back());
        abs_stack_.pop_back();
        for (const AbsoluteEntry& a : list) LayoutAbsolute(a, e);
        st.escaping_absolutes = false;
    } else {
        st.escaping_absolutes = !abs_stack_.empty() && abs_stack_.back().size() > outer_abs;
    }
    PlaceScrollbars(e);

    st.last_key = key;
    st.boxes_valid = true;
    st.layout_dirty = false;
    st.descendant_layout_dirty = false;
}

// Blocks whose vertical margins never join those of their children.
bool IsBlockFormattingRoot(Element* e) {
    const ComputedValues& cv = e->State().computed;
    if (e == e->GetOwnerDocument() || cv.display() != Display::Block || cv.position() == Position::Absolute) return true;
    if (cv.overflow_x() != Overflow::Visible || cv.overflow_y() != Overflow::Visible) return true;
    Element* parent = e->GetParentNode();
    return parent && IsFlex(parent->State().computed.display());
}

float LayoutEngine::LayoutFlow(Element* e, const Edges& ed, float inner_w, float inner_h, Vector2f& extent) {
    ElementState& st = e->State();
    Vector2f origin(ed.border[L] + ed.padding[L], ed.border[T] + ed.padding[T]);
    // Vertical margins collapse: between siblings, and with the first and last child when
    // nothing (border, padding, a new formatting context) separates them; margins that
    // pass through this element are handed to its parent.
    const bool root = IsBlockFormattingRoot(e);
    const bool through_top = !root && ed.border[T] == 0.f && ed.padding[T] == 0.f;
    const bool through_bottom = !root && ed.border[B] == 0.f && ed.padding[B] == 0.f && inner_h < 0.f;
    CollapsedMargin pending;
    bool at_top = true; // nothing placed yet
    float y = 0.f;
    Vector<Element*> run;
    st.baseline = st.first_baseline = -1.f;
    auto flush = [&] {
        if (run.empty()) return;
        float at = (at_top && through_top) ? y : y + pending.Value();
        Vector2f run_extent;
        float h = LayoutInline(e, run, origin + Vector2f(0.f, at), inner_w, inner_h, run_extent, {e, e, origin + Vector2f(0.f, at)});
        run.clear();
        if (h <= 0.f) return; // only collapsed white space
        extent.x = std::max(extent.x, run_extent.x);
        extent.y = std::max(extent.y, at + run_extent.y);
        y = at + h;
        pending = {};
        at_top = false;
    };
    for (int i = 0, n = e->GetNumChildren(); i < n; i++) {
        Element* c = e->GetChild(i);
        ElementState& cs = c->State();
        const ComputedValues& ccv = cs.computed;
        if (ccv.display() == Display::None) {
            HideSubtree(c);
            continue;
        }
        if (IsTextNode(c) || !IsBlockLevel(ccv.display())) {
            if (ccv.position() == Position::Absolute && !IsTextNode(c)) {
                AddAbsolute(c, e, origin + Vector2f(0.f, y));
                continue;
            }
            run.push_back(c);
            continue;
        }
        if (ccv.position() == Position::Absolute) {
            flush();
            AddAbsolute(c, e, origin + Vector2f(0.f, y + (at_top ? 0.f : pending.Value())));
            continue;
        }
        flush();
        LayoutKey key;
        key.avail_width = key.cb_width = inner_w;
        key.cb_height = inner_h;
        LayoutElement(c, key);
        Box& box = cs.box;
        float border_w = box.GetSize(BoxArea::Border).x;
        float ml = box.GetEdge(BoxArea::Margin, BoxEdge::Left), mr = box.GetEdge(BoxArea::Margin, BoxEdge::Right);
        bool auto_l = ccv.margin_left().type == LengthPercentageAuto::Auto, auto_r = ccv.margin_right().type == LengthPercentageAuto::Auto;
        if (auto_l || auto_r) {
            float free = std::max(0.f, inner_w - border_w - (auto_l ? 0.f : ml) - (auto_r ? 0.f : mr));
            if (auto_l && auto_r) ml = mr = free / 2.f;
            else if (auto_l) ml = free;
            else mr = free;
            box.SetEdge(BoxArea::Margin, BoxEdge::Left, ml);
            box.SetEdge(BoxArea::Margin, BoxEdge::Right, mr);
        }
        Vector2f size = box.GetSize(BoxArea::Border);
        CollapsedMargin top = cs.collapsed_top, bottom = cs.collapsed_bottom;
        top.Add(box.GetEdge(BoxArea::Margin, BoxEdge::Top));
        bottom.Add(box.GetEdge(BoxArea::Margin, BoxEdge::Bottom));
        const bool empty = size.y <= 0.f;
        float child_y;
        if (at_top && through_top) {
            st.collapsed_top.Add(top);
            child_y = y;
            if (empty) st.collapsed_top.Add(bottom);
            else {
                pending = bottom;
                at_top = false;
            }
        } else {
            CollapsedMargin before = pending;
            before.Add(top);
            child_y = y + before.Value();
            if (empty) {
                pending = before;
                pending.Add(bottom);
            } else {
                y = child_y;
                pending = bottom;
                at_top = false;
            }
        }
        SetChildOffset(c, e, origin + Vector2f(ml, child_y));
        ApplyRelative(c, inner_w, inner_h);
        if (!empty) y = child_y + size.y;
        extent.x = std::max(extent.x, ml + size.x + mr);
        extent.y = std::max(extent.y, y + std::max(0.f, pending.Value()));
        if (cs.baseline >= 0.f) st.baseline = origin.y + child_y + cs.baseline;
        if (st.first_baseline < 0.f && cs.first_baseline >= 0.f) st.first_baseline = origin.y + child_y + cs.first_baseline;
    }
    flush();
    if (!at_top) {
        if (through_bottom)
            st.collapsed_bottom = pending;
        else
            y += pending.Value();
    } else if (!through_top) {
        y += pending.Value();
    }
    return y;
}

float LayoutEngine::LayoutInline(Element* e, const Vector<Element*>& nodes, Vector2f origin, float inner_w, float inner_h,
                                 Vector2f& extent, AbsoluteEntry static_for) {
    InlineBuilder b;
    for (Element* n : nodes)
        b.Add(n, [&](Element* atomic) {
            LayoutKey key;
            key.avail_width = key.cb_width = inner_w;
            key.cb_height = inner_h;
            key.shrink_to_fit = true;
            LayoutElement(atomic, key);
            const Box& box = atomic->State().box;
            return box.GetSize(BoxArea::Margin).x;
        });
    for (Element* a : b.absolutes) AddAbsolute(a, static_for.static_parent, static_for.static_position);

    const ComputedValues& ccv = e->State().computed;
    float strut_a, strut_d;
    Fonts().GetLineMetrics(FontOf(ccv), strut_a, strut_d);
    auto vertical = [&](const Token& t, float& above, float& below) {
        if (t.kind == Token::Atomic) {
            const ElementState& s = t.node->State();
            float h = s.box.GetSize(BoxArea::Margin).y;
            float mt = s.box.GetEdge(BoxArea::Margin, BoxEdge::Top);
            above = s.baseline >= 0.f ? mt + s.baseline : h;
            below = h - above;
            return;
        }
        const ComputedValues& cv = t.node->State().computed;
        float a, d;
        Fonts().GetLineMetrics(FontOf(cv), a, d);
        SplitLeading(cv.line_height(), a, d, above, below);
    };

    // Break into lines: [begin, end) token ranges.
    struct Line {
        size_t begin, end;
        bool forced;
    };
    Vector<Line> lines;
    {
        size_t start = 0;
        float x = 0.f;
        size_t last_break = SIZE_MAX; // index of a space (or atomic) where the line may break
        bool break_is_space = false;
        for (size_t i = 0; i < b.tokens.size(); i++) {
            Token& t = b.tokens[i];
            if (t.kind == Token::Break) {
                lines.push_back({start, i, true});
                start = i + 1;
                x = 0.f;
                last_break = SIZE_MAX;
                continue;
            }
            if (t.kind == Token::Space) {
                if (i == start && t.collapsible) { // leading collapsible space
                    t.width = 0.f;
                    continue;
                }
                x += t.width;
                if (t.wrap) {
                    last_break = i;
                    break_is_space = true;
                }
                continue;
            }
            if (t.kind == Token::Atomic && i > start && b.tokens[i - 1].kind != Token::Space) {
                last_break = i;
                break_is_space = false;
            }
            if (x + t.width > inner_w + 0.01f && last_break != SIZE_MAX && last_break >= start) {
                size_t end = last_break;
                lines.push_back({start, end, false});
                start = break_is_space ? end + 1 : end;
                x = 0.f;
                for (size_t k = start; k < i; k++) x += b.tokens[k].width;
                last_break = SIZE_MAX;
            }
            x += t.width;
        }
        lines.push_back({start, b.tokens.size(), false});
    }

    // Place the lines.
    for (Element* node : b.text_nodes) node->State().text_runs.clear();
    float y = 0.f;
    struct Rect {
        float x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
        void Add(float ax, float ay, float bx, float by) {
            x0 = std::min(x0, ax); y0 = std::min(y0, ay); x1 = std::max(x1, bx); y1 = std::max(y1, by);
        }
    };
    Vector<Rect> token_rects(b.tokens.size());
    float last_baseline = -1.f, first_baseline = -1.f;
    for (size_t li = 0; li < lines.size(); li++) {
        Line& line = lines[li];
        // Collapsible spaces at the end of a line hang and take no room.
        size_t content_end = line.end;
        while (content_end > line.begin && b.tokens[content_end - 1].kind == Token::Space && b.tokens[content_end - 1].collapsible)
            content_end--;
        bool has_content = false;
        float width = 0.f;
        int spaces = 0;
        for (size_t k = line.begin; k < content_end; k++) {
            const Token& t = b.tokens[k];
            if (t.kind == Token::Word || t.kind == Token::Atomic || (t.kind == Token::Space && !t.collapsible)) has_content = true;
            width += t.width;
            if (t.kind == Token::Space) spaces++;
        }
        if (!has_content && !line.forced) continue;
        float above, below;
        SplitLeading(ccv.line_height(), strut_a, strut_d, above, below);
        for (size_t k = line.begin; k < content_end; k++) {
            float a, d;
            vertical(b.tokens[k], a, d);
            above = std::max(above, a);
            below = std::max(below, d);
        }
        float x = 0.f, extra_per_space = 0.f;
        float free = inner_w - width;
        bool last = li + 1 == lines.size() || line.forced;
        switch (ccv.text_align()) {
        case TextAlign::Right: x = free; break;
        case TextAlign::Center: x = free / 2.f; break;
        case TextAlign::Justify:
            if (!last && spaces > 0 && free > 0.f) extra_per_space = free / float(spaces);
            break;
        default: break;
        }
        float baseline = y + above;
        for (size_t k = line.begin; k < line.end; k++) {
            Token& t = b.tokens[k];
            float w = k < content_end ? t.width + (t.kind == Token::Space ? extra_per_space : 0.f) : 0.f;
            if (t.kind == Token::Atomic) {
                ElementState& s = t.node->State();
                float a, d;
                vertical(t, a, d);
                Vector2f pos = origin + Vector2f(x + s.box.GetEdge(BoxArea::Margin, BoxEdge::Left),
                                                 baseline - a + s.box.GetEdge(BoxArea::Margin, BoxEdge::Top));
                SetChildOffset(t.node, e, pos);
                ApplyRelative(t.node, inner_w, inner_h);
                Vector2f size = s.box.GetSize(BoxArea::Border);
                token_rects[k].Add(pos.x, pos.y, pos.x + size.x, pos.y + size.y);
            } else if (t.kind == Token::Word || t.kind == Token::Space) {
                const ComputedValues& cv = t.node->State().computed;
                float a, d;
                Fonts().GetLineMetrics(FontOf(cv), a, d);
                Vector2f pos = origin + Vector2f(x, baseline - a);
                token_rects[k].Add(pos.x, pos.y, pos.x + w, pos.y + a + d);
                if (k < content_end) {
                    auto& runs = t.node->State().text_runs;
                    // Consecutive pieces of one node on one line form one run.
                    if (!runs.empty() && k > line.begin && b.tokens[k - 1].node == t.node && std::abs(runs.back().position.y - pos.y) < 0.001f &&
                        extra_per_space == 0.f) {
                        runs.back().text += t.text;
                        runs.back().width += w;
                    } else {
                        runs.push_back({t.text, pos, w});
                    }
                }
            }
            x += w;
        }
        float line_h = above + below;
        extent.x = std::max(extent.x, x);
        last_baseline = baseline;
        if (first_baseline < 0.f) first_baseline = baseline;
        y += line_h;
    }
    extent.y = std::max(extent.y, y);
    if (last_baseline >= 0.f) e->State().baseline = origin.y + last_baseline;
    if (first_baseline >= 0.f && e->State().first_baseline < 0.f) e->State().first_baseline = origin.y + first_baseline;

    // Boxes of text nodes and inline elements: the bounds of their pieces, relative to
    // the block container.
    auto place_bounds = [&](Element* node, const Rect& r) {
        ElementState& s = node->State();
        s.in_layout = true;
        Vector2f pos = r.x0 <= r.x1 ? Vector2f(r.x0, r.y0) : origin;
        Vector2f size = r.x0 <= r.x1 ? Vector2f(r.x1 - r.x0, r.y1 - r.y0) : Vector2f();
        s.box = Box(size);
        SetChildOffset(node, e, pos);
        for (auto& run : s.text_runs) run.position -= pos;
        s.boxes_valid = false; // placed by the container, never reused on its own
        s.layout_dirty = s.descendant_layout_dirty = false;
    };
    for (Element* node : b.text_nodes) {
        Rect r;
        for (size_t k = 0; k < b.tokens.size(); k++)
            if (b.tokens[k].node == node && b.tokens[k].kind != Token::Break) {
                const Rect& t = token_rects[k];
                if (t.x0 <= t.x1) r.Add(t.x0, t.y0, t.x1, t.y1);
            }
        place_bounds(node, r);
    }
    for (const auto& span : b.spans) {
        Rect r;
        for (size_t k = span.begin; k < span.end; k++) {
            const Rect& t = token_rects[k];
            if (t.x0 <= t.x1) r.Add(t.x0, t.y0, t.x1, t.y1);
        }
        place_bounds(span.element, r);
    }
    return y;
}

float LayoutEngine::LayoutFlex(Element* e, const Edges& ed, float inner_w, float inner_h, float min_h, float max_h, Vector2f& extent) {
    const ComputedValues& cv = e->State().computed;
    const bool row = cv.flex_direction() == FlexDirection::Row || cv.flex_direction() == FlexDirection::RowReverse;
    const bool reverse = cv.flex_direction() == FlexDirection::RowReverse || cv.flex_direction() == FlexDirection::ColumnReverse;
    Vector2f origin(ed.border[L] + ed.padding[L], ed.border[T] + ed.padding[T]);
    e->State().baseline = e->State().first_baseline = -1.f;

    struct Item {
        Element* el;
        Edges ed;
        float base, hyp, target, min_main, max_main, inner_base;
        bool frozen = false;
        float margin_main_start, margin_main_end, margin_cross_start, margin_cross_end;
        bool auto_main_start, auto_main_end, auto_cross_start, auto_cross_end;
        float cross = 0.f; // border-box cross size
        bool text = false;  // an anonymous item holding a text node
        float text_width = 0.f;
    };
    Vector<Item> items;
    for (int i = 0, n = e->GetNumChildren(); i < n; i++) {
        Element* c = e->GetChild(i);
        const ComputedValues& ccv = c->State().computed;
        if (ccv.display() == Display::None) {
            HideSubtree(c);
            continue;
        }
        if (IsTextNode(c)) {
            // Text directly in a flex container is an anonymous item of its own.
            InlineBuilder probe;
            probe.AddText(c);
            bool blank = true;
            for (const Token& t : probe.tokens)
                if (t.kind != Token::Space || !t.collapsible) blank = false;
            if (blank) {
                HideSubtree(c);
                continue;
            }
            Item it{};
            it.el = c;
            it.text = true;
            if (row) {
                it.base = MaxContentWidth(c);
            } else {
                Vector2f text_extent;
                it.base = LayoutInline(e, {c}, origin, std::min(MaxContentWidth(c), inner_w), inner_h, text_extent, {e, e, origin});
            }
            // Anonymous items keep their automatic minimum size: their content's.
            it.min_main = row ? MinContentWidth(c) : it.base;
            it.max_main = kInf;
            it.hyp = std::max(it.base, it.min_main);
            it.inner_base = it.base;
            items.push_back(it);
            continue;
        }
        if (ccv.position() == Position::Absolute) {
            AddAbsolute(c, e, origin);
            continue;
        }
        Item it{};
        it.el = c;
        it.ed = ComputeEdges(ccv, inner_w);
        const float main_edges = row ? it.ed.H() : it.ed.V();
        const float main_cb = row ? inner_w : inner_h;
        const auto& main_size = row ? ccv.width() : ccv.height();
        it.margin_main_start = row ? it.ed.margin[L] : it.ed.margin[T];
        it.margin_main_end = row ? it.ed.margin[R] : it.ed.margin[B];
        it.margin_cross_start = row ? it.ed.margin[T] : it.ed.margin[L];
        it.margin_cross_end = row ? it.ed.margin[B] : it.ed.margin[R];
        it.auto_main_start = it.ed.margin_auto[row ? L : T];
        it.auto_main_end = it.ed.margin_auto[row ? R : B];
        it.auto_cross_start = it.ed.margin_auto[row ? T : L];
        it.auto_cross_end = it.ed.margin_auto[row ? B : R];
        auto to_border = [&](float v) { return ccv.box_sizing() == BoxSizing::BorderBox ? std::max(v, main_edges) : v + main_edges; };

        const auto& basis = ccv.flex_basis();
        if (Definite(basis, main_cb)) {
            it.base = to_border(Resolve(basis, main_cb, 0.f));
        } else if (Definite(main_size, main_cb)) {
            it.base = to_border(Resolve(main_size, main_cb, 0.f));
        } else if (row) {
            it.base = MaxContentWidth(c);
        } else {
            // Content height at the item's cross size.
            LayoutKey key;
            key.avail_width = key.cb_width = inner_w;
            key.cb_height = inner_h;
            bool stretch = ccv.width().type == LengthPercentageAuto::Auto && cv.align_items() == AlignItems::Stretch &&
                           !it.auto_cross_start && !it.auto_cross_end;
            key.shrink_to_fit = !stretch;
            LayoutElement(c, key);
            it.base = c->State().box.GetSize(BoxArea::Border).y;
        }
        const auto& min_size = row ? ccv.min_width() : ccv.min_height();
        const auto& max_size = row ? ccv.max_width() : ccv.max_height();
        it.min_main = std::max(main_edges, to_border(Resolve(min_size, main_cb)));
        it.max_main = (max_size.type != LengthPercentageAuto::Auto && Definite(max_size, main_cb)) ? to_border(Resolve(max_size, main_cb, kInf)) : kInf;
        it.max_main = std::max(it.max_main, it.min_main);
        it.hyp = std::clamp(it.base, it.min_main, it.max_main);
        it.inner_base = std::max(0.f, it.base - main_edges);
        items.push_back(it);
    }

    const float gap = row ? Resolve(cv.column_gap(), inner_w) : Resolve(cv.row_gap(), inner_h);
    const size_t n = items.size();
    float total_gaps = n > 1 ? gap * float(n - 1) : 0.f;
    float sum_hyp = total_gaps;
    for (const Item& it : items) sum_hyp += it.hyp + it.margin_main_start + it.margin_main_end;
    float avail_main;
    if (row) avail_main = inner_w;
    else if (inner_h >= 0.f) avail_main = inner_h;
    else avail_main = std::clamp(sum_hyp, min_h, std::max(min_h, max_h));

    // Resolve flexible lengths.
    const bool growing = sum_hyp < avail_main;
    for (Item& it : items) {
        const ComputedValues& ccv = it.el->State().computed;
        float factor = growing ? ccv.flex_grow() : ccv.flex_shrink();
        if (factor <= 0.f || (growing && it.base > it.hyp) || (!growing && it.base < it.hyp)) {
            it.frozen = true;
            it.target = it.hyp;
        }
    }
    auto outer_sum = [&](bool use_base_for_unfrozen) {
        float s = total_gaps;
        for (const Item& it : items)
            s += (it.frozen || !use_base_for_unfrozen ? it.target : it.base) + it.margin_main_start + it.margin_main_end;
        return s;
    };
    const float initial_free = avail_main - outer_sum(true);
    for (int round = 0; round < 64; round++) {
        bool any = false;
        for (const Item& it : items) any |= !it.frozen;
        if (!any) break;
        float free = avail_main - outer_sum(true);
        float factor_sum = 0.f;
        for (const Item& it : items)
            if (!it.frozen) factor_sum += growing ? it.el->State().computed.flex_grow() : it.el->State().computed.flex_shrink();
        if (factor_sum < 1.f) {
            float scaled = initial_free * factor_sum;
            if (std::abs(scaled) < std::abs(free)) free = scaled;
        }
        float scaled_sum = 0.f;
        if (!growing)
            for (const Item& it : items)
                if (!it.frozen) scaled_sum += it.el->State().computed.flex_shrink() * it.inner_base;
        float violation = 0.f;
        for (Item& it : items) {
            if (it.frozen) continue;
            const ComputedValues& ccv = it.el->State().computed;
            float t = it.base;
            if (growing && factor_sum > 0.f) t = it.base + free * ccv.flex_grow() / factor_sum;
            if (!growing && scaled_sum > 0.f) t = it.base + free * (ccv.flex_shrink() * it.inner_base) / scaled_sum;
            float clamped = std::clamp(t, it.min_main, it.max_main);
            violation += clamped - t;
            it.target = clamped;
        }
        for (Item& it : items) {
            if (it.frozen) continue;
            float unclamped_dir = 0.f;
            if (it.target <= it.min_main + 1e-4f) unclamped_dir = 1.f;
            else if (it.target >= it.max_main - 1e-4f) unclamped_dir = -1.f;
            if (std::abs(violation) < 1e-4f || (violation > 0.f && unclamped_dir > 0.f) || (violation < 0.f && unclamped_dir < 0.f))
                it.frozen = true;
        }
    }

    // Cross sizes.
    const float cross_avail = row ? inner_h : inner_w;
    auto layout_text = [&](Item& it, Vector2f at) {
        Vector2f text_extent;
        float h = LayoutInline(e, {it.el}, at, it.text_width, inner_h, text_extent, {e, e, at});
        return h;
    };
    auto layout_item = [&](Item& it, float forced_cross) {
        if (it.text) {
            it.text_width = row ? it.target : (forced_cross >= 0.f ? forced_cross : std::min(MaxContentWidth(it.el), inner_w));
            float h = layout_text(it, origin);
            it.cross = row ? h : it.text_width;
            return;
        }
        const ComputedValues& ccv = it.el->State().computed;
        LayoutKey key;
        key.cb_width = inner_w;
        key.cb_height = inner_h;
        if (row) {
            key.avail_width = key.forced_width = it.target;
            key.forced_height = forced_cross;
        } else {
            key.avail_width = inner_w;
            key.forced_height = it.target;
            bool stretch = ccv.width().type == LengthPercentageAuto::Auto && cv.align_items() == AlignItems::Stretch &&
                           !it.auto_cross_start && !it.auto_cross_end;
            key.shrink_to_fit = !stretch && forced_cross < 0.f;
            key.forced_width = forced_cross;
        }
        LayoutElement(it.el, key);
        Vector2f size = it.el->State().box.GetSize(BoxArea::Border);
        it.cross = row ? size.y : size.x;
    };
    float line_cross = 0.f;
    for (Item& it : items) {
        layout_item(it, -1.f);
        line_cross = std::max(line_cross, it.cross + it.margin_cross_start + it.margin_cross_end);
    }
    if (cross_avail >= 0.f)
        line_cross = cross_avail;
    else if (row)
        line_cross = std::clamp(line_cross, min_h, std::max(min_h, max_h));
    for (Item& it : items) {
        if (it.text) continue;
        const ComputedValues& ccv = it.el->State().computed;
        const auto& cross_size = row ? ccv.height() : ccv.width();
        if (cv.align_items() == AlignItems::Stretch && cross_size.type == LengthPercentageAuto::Auto && !it.auto_cross_start && !it.auto_cross_end) {
            float edges = row ? it.ed.V() : it.ed.H();
            const auto& min_c = row ? ccv.min_height() : ccv.min_width();
            const auto& max_c = row ? ccv.max_height() : ccv.max_width();
            float cb = row ? inner_h : inner_w;
            float lo = std::max(edges, ccv.box_sizing() == BoxSizing::BorderBox ? Resolve(min_c, cb) : Resolve(min_c, cb) + edges);
            float hi = (max_c.type != LengthPercentageAuto::Auto && Definite(max_c, cb))
                           ? (ccv.box_sizing() == BoxSizing::BorderBox ? Resolve(max_c, cb, kInf) : Resolve(max_c, cb, kInf) + edges)
                           : kInf;
            float stretched = std::clamp(line_cross - it.margin_cross_start - it.margin_cross_end, lo, std::max(lo, hi));
            if (std::abs(stretched - it.cross) > 1e-4f || !row) layout_item(it, stretched);
        }
    }

    // Baseline alignment (rows): first baselines line up; items without text use
    // their bottom border edge.
    const bool by_baseline = row && cv.align_items() == AlignItems::Baseline;
    float max_baseline = 0.f;
    auto item_baseline = [&](const Item& it) {
        float b = it.text ? it.el->State().box.GetSize().y : it.el->State().first_baseline;
        if (it.text) {
            float a, d;
            Fonts().GetLineMetrics(FontOf(it.el->State().computed), a, d);
            float above, below;
            SplitLeading(it.el->State().computed.line_height(), a, d, above, below);
            b = above;
        }
        return it.margin_cross_start + (b >= 0.f ? b : it.cross);
    };
    if (by_baseline) {
        for (const Item& it : items) max_baseline = std::max(max_baseline, item_baseline(it));
        if (cross_avail < 0.f) {
            float needed = line_cross;
            for (const Item& it : items)
                needed = std::max(needed, max_baseline - item_baseline(it) + it.margin_cross_start + it.cross + it.margin_cross_end);
            line_cross = std::clamp(needed, min_h, std::max(min_h, max_h));
        }
    }

    // Main-axis placement.
    float used = total_gaps;
    int auto_margins = 0;
    for (const Item& it : items) {
        used += it.target + it.margin_main_start + it.margin_main_end;
        auto_margins += int(it.auto_main_start) + int(it.auto_main_end);
    }
    float free = avail_main - used;
    float start = 0.f, between = gap, auto_margin = 0.f;
    if (auto_margins > 0 && free > 0.f) {
        auto_margin = free / float(auto_margins);
    } else {
        switch (cv.justify_content()) {
        case JustifyContent::FlexEnd: start = free; break;
        case JustifyContent::Center: start = free / 2.f; break;
        case JustifyContent::SpaceBetween:
            if (n > 1 && free > 0.f) between += free / float(n - 1);
            break;
        case JustifyContent::SpaceAround:
            if (free > 0.f && n > 0) { between += free / float(n); start = free / float(n) / 2.f; }
            else start = free / 2.f;
            break;
        case JustifyContent::SpaceEvenly:
            if (free > 0.f && n > 0) { between += free / float(n + 1); start = free / float(n + 1); }
            else start = free / 2.f;
            break;
        default: break;
        }
    }
    float pos = start;
    for (Item& it : items) {
        float m_start = it.margin_main_start + (it.auto_main_start ? auto_margin : 0.f);
        float m_end = it.margin_main_end + (it.auto_main_end ? auto_margin : 0.f);
        float main_pos = pos + m_start;
        if (reverse) main_pos = avail_main - main_pos - it.target;
        pos += m_start + it.target + m_end + between;

        float free_cross = line_cross - it.cross - it.margin_cross_start - it.margin_cross_end;
        float cross_pos = it.margin_cross_start;
        if (it.auto_cross_start || it.auto_cross_end) {
            float share = std::max(0.f, free_cross) / float(int(it.auto_cross_start) + int(it.auto_cross_end));
            if (it.auto_cross_start) cross_pos += share;
        } else {
            switch (cv.align_items()) {
            case AlignItems::FlexEnd: cross_pos += free_cross; break;
            case AlignItems::Center: cross_pos += free_cross / 2.f; break;
            case AlignItems::Baseline:
                if (by_baseline) cross_pos += max_baseline - item_baseline(it);
                break;
            default: break;
            }
        }
        Vector2f p = row ? Vector2f(main_pos, cross_pos) : Vector2f(cross_pos, main_pos);
        if (it.text) {
            layout_text(it, origin + p);
            Vector2f size = row ? Vector2f(it.target, it.cross) : Vector2f(it.cross, it.target);
            extent.x = std::max(extent.x, p.x + size.x);
            extent.y = std::max(extent.y, p.y + size.y);
            continue;
        }
        // Record used auto margins in the box.
        Box& box = it.el->State().box;
        if (it.auto_main_start) box.SetEdge(BoxArea::Margin, BoxEdge(row ? L : T), m_start);
        if (it.auto_main_end) box.SetEdge(BoxArea::Margin, BoxEdge(row ? R : B), m_end);
        SetChildOffset(it.el, e, origin + p);
        ApplyRelative(it.el, inner_w, inner_h);
        Vector2f size = box.GetSize(BoxArea::Border);
        extent.x = std::max(extent.x, p.x + size.x + (row ? m_end : it.margin_cross_end));
        extent.y = std::max(extent.y, p.y + size.y + (row ? it.margin_cross_end : m_end));
    }
    return row ? line_cross : avail_main;
}

void LayoutEngine::LayoutAbsolute(const AbsoluteEntry& entry, Element* cb) {
    Element* a = entry.element;
    const ComputedValues& cv = a->State().computed;
    const Box& cbox = cb->State().box;
    Vector2f padding = cbox.GetSize(BoxArea::Padding);
    const float W = padding.x, H = padding.y;
    Vector2f cb_origin(cbox.GetEdge(BoxArea::Border, BoxEdge::Left), cbox.GetEdge(BoxArea::Border, BoxEdge::Top));

    // Static position in the containing block's padding-box coordinates.
    Vector2f stat = entry.static_position;
    for (Element* p = entry.static_parent; p && p != cb; p = p->State().offset_parent) stat += p->State().offset;
    stat -= cb_origin;

    Edges ed = ComputeEdges(cv, W);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float left = Resolve(cv.left(), W, nan), right = Resolve(cv.right(), W, nan);
    float top = Resolve(cv.top(), H, nan), bottom = Resolve(cv.bottom(), H, nan);
    bool has_l = !std::isnan(left), has_r = !std::isnan(right), has_t = !std::isnan(top), has_b = !std::isnan(bottom);

    LayoutKey key;
    key.cb_width = W;
    key.cb_height = H;
    key.avail_width = W - (has_l ? left : 0.f) - (has_r ? right : 0.f);
    bool width_auto = !Definite(cv.width(), W);
    bool height_auto = !Definite(cv.height(), H);
    if (width_auto && has_l && has_r) key.forced_width = std::max(0.f, W - left - right - ed.MarginH());
    if (height_auto && has_t && has_b) key.forced_height = std::max(0.f, H - top - bottom - ed.MarginV());
    key.shrink_to_fit = width_auto && key.forced_width < 0.f;
    LayoutElement(a, key);
    Box& box = a->State().box;
    Vector2f size = box.GetSize(BoxArea::Border);

    float ml = ed.margin[L], mr = ed.margin[R], mt = ed.margin[T], mb = ed.margin[B];
    if (has_l && has_r && !width_auto && (ed.margin_auto[L] || ed.margin_auto[R])) {
        float free = W - left - right - size.x - (ed.margin_auto[L] ? 0.f : ml) - (ed.margin_auto[R] ? 0.f : mr);
        if (ed.margin_auto[L] && ed.margin_auto[R]) ml = mr = free / 2.f;
        else if (ed.margin_auto[L]) ml = free;
        else mr = free;
    }
    if (has_t && has_b && !height_auto && (ed.margin_auto[T] || ed.margin_auto[B])) {
        float free = H - top - bottom - size.y - (ed.margin_auto[T] ? 0.f : mt) - (ed.margin_auto[B] ? 0.f : mb);
        if (ed.margin_auto[T] && ed.margin_auto[B]) mt = mb = free / 2.f;
        else if (ed.margin_auto[T]) mt = free;
        else mb = free;
    }
    box.SetEdge(BoxArea::Margin, BoxEdge::Left, ml);
    box.SetEdge(BoxArea::Margin, BoxEdge::Right, mr);
    box.SetEdge(BoxArea::Margin, BoxEdge::Top, mt);
    box.SetEdge(BoxArea::Margin, BoxEdge::Bottom, mb);
    float x = has_l ? left + ml : has_r ? W - right - mr - size.x : stat.x + ml;
    float y = has_t ? top + mt : has_b ? H - bottom - mb - size.y : stat.y + mt;
    SetChildOffset(a, cb, cb_origin + Vector2f(x, y));
}

void LayoutEngine::PlaceScrollbars(Element* e) {
    ElementState& st = e->State();
    for (int axis = 0; axis < 2; axis++) {
        Element* bar = st.scrollbar[axis];
        if (!bar) continue;
        float thickness = axis == 0 ? st.scrollbar_size.x : st.scrollbar_size.y;
        ElementState& bs = bar->State();
        bs.ignore_parent_scroll = true;
        if (thickness <= 0.f) {
            HideSubtree(bar);
            continue;
        }
        bs.in_layout = true;
        Vector2f padding = st.box.GetSize(BoxArea::Padding);
        Vector2f border_origin(st.box.GetEdge(BoxArea::Border, BoxEdge::Left), st.box.GetEdge(BoxArea::Border, BoxEdge::Top));
        Vector2f client = padding - st.scrollbar_size;
        Vector2f size = axis == 0 ? Vector2f(thickness, client.y) : Vector2f(client.x, thickness);
        bs.box = Box(size);
        SetChildOffset(bar, e, border_origin + (axis == 0 ? Vector2f(client.x, 0.f) : Vector2f(0.f, client.y)));
        bs.boxes_valid = false;
        float length = axis == 0 ? size.y : size.x;
        float visible = axis == 0 ? client.y : client.x;
        float total = axis == 0 ? st.scroll_size.y : st.scroll_size.x;
        float offset = axis == 0 ? st.scroll_offset.y : st.scroll_offset.x;
        for (int i = 0; i < bar->GetNumChildren(); i++) {
            Element* part = bar->GetChild(i);
            ElementState& ps = part->State();
            ps.in_layout = ps.computed.display() != Display::None;
            ps.boxes_valid = false;
            const String& tag = part->GetTagName();
            Vector2f psize = size, ppos;
            if (tag == "sliderbar") {
                float bar_len = total > 0.f ? std::max(std::min(length, thickness), length * visible / total) : length;
                bar_len = std::min(bar_len, length);
                float travel = std::max(0.f, total - visible);
                float at = travel > 0.f ? (length - bar_len) * offset / travel : 0.f;
                psize = axis == 0 ? Vector2f(thickness, bar_len) : Vector2f(bar_len, thickness);
                ppos = axis == 0 ? Vector2f(0.f, at) : Vector2f(at, 0.f);
            } else if (tag == "sliderarrowdec" || tag == "sliderarrowinc") {
                psize = {Resolve(ps.computed.width(), 0.f, 0.f), Resolve(ps.computed.height(), 0.f, 0.f)};
                if (tag == "sliderarrowinc") ppos = size - psize;
            }
            ps.box = Box(psize);
            SetChildOffset(part, bar, ppos);
        }
    }
}

float LayoutEngine::Intrinsic(Element* e, bool max) {
    ElementState& st = e->State();
    float& cache = max ? st.max_content : st.min_content;
    if (cache >= 0.f) return cache;
    const ComputedValues& cv = st.computed;
    if (cv.display() == Display::None) return 0.f;
    Edges ed = ComputeEdges(cv, -1.f);
    float result;
    Vector2f intrinsic;
    float ratio = 0.f;
    if (cv.width().type == LengthPercentageAuto::Length) {
        result = cv.box_sizing() == BoxSizing::BorderBox ? std::max(cv.width().value, ed.H()) : cv.width().value + ed.H();
    } else if (e->GetIntrinsicDimensions(intrinsic, ratio)) {
        float h = cv.height().type == LengthPercentageAuto::Length ? ToContent(cv.height().value, ed.V(), cv) : -1.f;
        result = (h >= 0.f && ratio > 0.f ? h * ratio : intrinsic.x) + ed.H();
    } else {
        float content = 0.f;
        if (IsFlex(cv.display())) {
            bool row = cv.flex_direction() == FlexDirection::Row || cv.flex_direction() == FlexDirection::RowReverse;
            int count = 0;
            for (int i = 0; i < e->GetNumChildren(); i++) {
                Element* c = e->GetChild(i);
                const ComputedValues& ccv = c->State().computed;
                if (ccv.display() == Display::None || ccv.position() == Position::Absolute) continue;
                float w = Intrinsic(c, max) + (IsTextNode(c) ? 0.f : ComputeEdges(ccv, -1.f).MarginH());
                if (row) content += w, count++;
                else content = std::max(content, w);
            }
            if (row && count > 1) content += Resolve(cv.column_gap(), -1.f) * float(count - 1);
        } else if (IsTextNode(e)) {
            InlineBuilder b;
            b.last_space = false;
            b.AddText(e);
            content = max ? LineWidthMax(b.tokens) : LongestUnbreakable(b.tokens);
            return cache = content;
        } else {
            Vector<Element*> run;
            auto flush = [&] {
                if (run.empty()) return;
                InlineBuilder b;
                for (Element* n : run)
                    b.Add(n, [&](Element* atomic) { return Intrinsic(atomic, max) + ComputeEdges(atomic->State().computed, -1.f).MarginH(); });
                content = std::max(content, max ? LineWidthMax(b.tokens) : LongestUnbreakable(b.tokens));
                run.clear();
            };
            for (int i = 0; i < e->GetNumChildren(); i++) {
                Element* c = e->GetChild(i);
                const ComputedValues& ccv = c->State().computed;
                if (ccv.display() == Display::None || ccv.position() == Position::Absolute) continue;
                if (IsTextNode(c) || !IsBlockLevel(ccv.display())) {
                    run.push_back(c);
                    continue;
                }
                flush();
                content = std::max(content, Intrinsic(c, max) + ComputeEdges(ccv, -1.f).MarginH());
            }
            flush();
        }
        result = content + ed.H();
    }
    if (cv.max_width().type == LengthPercentageAuto::Length)
        result = std::min(result, cv.box_sizing() == BoxSizing::BorderBox ? cv.max_width().value : cv.max_width().value + ed.H());
    if (cv.min_width().type == LengthPercentage::Length)
        result = std::max(result, cv.box_sizing() == BoxSizing::BorderBox ? cv.min_width().value : cv.min_width().value + ed.H());
    return cache = result;
}

float LayoutEngine::MaxContentWidth(Element* e) { return Intrinsic(e, true); }
float LayoutEngine::MinContentWidth(Element* e) { return Intrinsic(e, false); }

} // namespace

void Engine::MarkLayoutDirty(Element* element) {
    ElementState& st = element->State();
    st.layout_dirty = true;
    st.min_content = st.max_content = -1.f;
    for (Element* p = element->GetParentNode(); p; p = p->GetParentNode()) {
        ElementState& ps = p->State();
        ps.descendant_layout_dirty = true;
        ps.min_content = ps.max_content = -1.f;
    }
}

void Engine::SyncScrollbars(Element* e) {
    ElementState& st = e->State();
    const ComputedValues& cv = st.computed;
    bool want[2] = {cv.overflow_y() == Overflow::Auto || cv.overflow_y() == Overflow::Scroll,
                    cv.overflow_x() == Overflow::Auto || cv.overflow_x() == Overflow::Scroll};
    const char* tags[2] = {"scrollbarvertical", "scrollbarhorizontal"};
    if (IsTextNode(e)) return;
    for (int axis = 0; axis < 2; axis++) {
        if (want[axis] == (st.scrollbar[axis] != nullptr)) continue;
        auto& list = e->non_dom_children_;
        if (want[axis]) {
            ElementPtr bar = Factory::InstanceElement(e, tags[axis], tags[axis], {});
            for (const char* part : {"slidertrack", "sliderbar", "sliderarrowdec", "sliderarrowinc"})
                bar->AppendChild(Factory::InstanceElement(bar.get(), part, part, {}));
            st.scrollbar[axis] = e->AppendChild(std::move(bar), false);
        } else {
            Element* bar = st.scrollbar[axis];
            st.scrollbar[axis] = nullptr;
            for (auto it = list.begin(); it != list.end(); ++it)
                if (it->get() == bar) {
                    ElementPtr owned = std::move(*it);
                    list.erase(it);
                    owned->parent_ = nullptr;
                    break;
                }
            MarkLayoutDirty(e);
        }
    }
}

void Engine::Layout(Context* context) {
    Element* root = context->GetRootElement();
    if (!root->State().descendant_layout_dirty && !root->State().layout_dirty) return;
    LayoutEngine engine(context);
    for (int i = 0; i < root->GetNumChildren(); i++) engine.LayoutDocument(static_cast<ElementDocument*>(root->GetChild(i)));
    root->State().layout_dirty = root->State().descendant_layout_dirty = false;
}

} // namespace detail
} // namespace Rml
