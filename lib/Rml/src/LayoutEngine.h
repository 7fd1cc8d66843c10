#pragma once
// The layout engine's private parts, shared by its formatting contexts: box edges,
// inline tokens and the engine class. Each formatting context lives in its own file:
// Layout.cpp (element boxes and entry points), LayoutBlock.cpp, LayoutInline.cpp,
// LayoutFlex.cpp, LayoutAbsolute.cpp, LayoutScroll.cpp and LayoutIntrinsic.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "Internal.h"

namespace Rml {
namespace detail {
namespace layout {

using namespace Style;

FontMetricsInterface& Fonts();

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

inline float Resolve(const LengthPercentage& v, float base) {
    if (v.type == LengthPercentage::Percentage) return base >= 0.f ? ClampLength(base * v.value / 100.f) : 0.f;
    return v.value;
}
// Auto, or a percentage of an unknown base, gives `fallback`.
inline float Resolve(const LengthPercentageAuto& v, float base, float fallback) {
    if (v.type == LengthPercentageAuto::Auto) return fallback;
    if (v.type == LengthPercentageAuto::Percentage) return base >= 0.f ? ClampLength(base * v.value / 100.f) : fallback;
    return v.value;
}
inline bool Definite(const LengthPercentageAuto& v, float base) {
    return v.type == LengthPercentageAuto::Length || (v.type == LengthPercentageAuto::Percentage && base >= 0.f);
}

inline Edges ComputeEdges(const ComputedValues& cv, float cb_width) {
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

inline void SetBoxEdges(Box& box, const Edges& e) {
    for (int i = 0; i < 4; i++) {
        box.SetEdge(BoxArea::Margin, BoxEdge(i), e.margin[i]);
        box.SetEdge(BoxArea::Border, BoxEdge(i), e.border[i]);
        box.SetEdge(BoxArea::Padding, BoxEdge(i), e.padding[i]);
    }
}

// Absolutely positioned and fixed boxes are out of flow.
inline bool OutOfFlow(const ComputedValues& cv) {
    return cv.position() == Position::Absolute || cv.position() == Position::Fixed;
}
inline bool IsTextNode(Element* e) {
    const String& tag = e->GetTagName();
    return tag.size() == 5 && tag.compare(0, 5, "#text", 5) == 0;
}
inline bool IsFlex(Display d) {
    return d == Display::Flex || d == Display::InlineFlex;
}
inline bool IsAtomicInline(Display d) {
    return d == Display::InlineBlock || d == Display::InlineFlex || d == Display::InlineTable;
}
inline bool IsBlockLevel(Display d) {
    return d != Display::Inline && !IsAtomicInline(d) && d != Display::None;
}
// Converts a width/height given per box-sizing to the content box.
inline float ToContent(float size, float edges, const ComputedValues& cv) {
    return cv.box_sizing() == BoxSizing::BorderBox ? std::max(0.f, size - edges) : size;
}

inline FontDescription FontOf(const ComputedValues& cv) {
    return FontDescription{cv.font_family(), cv.font_style(), cv.font_weight(), cv.font_size()};
}

inline void SetChildOffset(Element* child, Element* parent, Vector2f pos) {
    ElementState& st = child->State();
    st.offset = pos;
    st.offset_parent = parent;
}

// Shifts a relatively positioned element by its insets.
inline void ApplyRelative(Element* child, float cb_w, float cb_h) {
    const ComputedValues& cv = child->State().computed;
    if (cv.position() != Position::Relative) return;
    Vector2f shift;
    if (cv.left().type != LengthPercentageAuto::Auto) shift.x = Resolve(cv.left(), cb_w, 0.f);
    else if (cv.right().type != LengthPercentageAuto::Auto) shift.x = -Resolve(cv.right(), cb_w, 0.f);
    if (cv.top().type != LengthPercentageAuto::Auto) shift.y = Resolve(cv.top(), cb_h, 0.f);
    else if (cv.bottom().type != LengthPercentageAuto::Auto) shift.y = -Resolve(cv.bottom(), cb_h, 0.f);
    child->State().offset += shift;
}

inline void HideSubtree(Element* e) {
    ElementState& st = e->State();
    if (!st.in_layout && !st.boxes_valid) return;
    st.in_layout = false;
    st.boxes_valid = false;
    st.box = Box();
    for (int i = 0, n = e->GetNumChildren(true); i < n; i++) HideSubtree(e->GetChild(i));
}

// Spreads the leading (line height minus the font's height) above and below the
// glyphs; the upper half is rounded down, as browsers do, so lines stay on whole pixels.
inline void SplitLeading(float line_height, float ascent, float descent, float& above, float& below) {
    float leading = line_height - (ascent + descent);
    float top = std::floor(leading / 2.f);
    above = ascent + top;
    below = descent + (leading - top);
}

// ---- Inline content: tokens ----

using Token = InlineToken;

// Width of a tab that starts `x` into its line.
inline float TabWidth(float x, float interval) {
    if (interval <= 0.f) return 0.f;
    float w = interval - std::fmod(x, interval);
    return w < interval * 1e-3f ? interval : w;
}

String TransformText(const String& s, TextTransform t);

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

    float Measure(Element* node, const String& s) {
        const ComputedValues& cv = node->State().computed;
        return Fonts().GetStringWidth(FontOf(cv), s.data(), s.size(), cv.letter_spacing());
    }

    void AddText(Element* node);
    void MakeTextTokens(Element* node); // appends the node's tokens, unkept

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
        if (OutOfFlow(cv)) {
            tokens.push_back(Token{Token::Absolute, e, ""});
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
            // The horizontal margin, border and padding take room at the element's ends.
            Edges ed = ComputeEdges(cv, -1.f);
            float start = ed.margin[L] + ed.border[L] + ed.padding[L],
                  end = ed.padding[R] + ed.border[R] + ed.margin[R];
            if (start != 0.f) {
                Token t{Token::Edge, e, ""};
                t.width = start;
                t.start = true;
                tokens.push_back(std::move(t));
            }
            for (int i = 0; i < LayoutChildren(e); i++) Add(e->GetChild(i), atomic);
            if (end != 0.f) {
                Token t{Token::Edge, e, ""};
                t.width = end;
                tokens.push_back(std::move(t));
            }
            spans.push_back({e, begin, tokens.size()});
            return;
        }
        Token t{Token::Atomic, e, ""};
        t.width = atomic(e);
        tokens.push_back(std::move(t));
        last_space = false;
    }
};

// What one inline layout works in: its tokens, lines and their boxes. The engine keeps
// one per level of nested inline layouts and reuses it, so a pass over thousands of
// short texts does not allocate them anew each time.
struct InlineScratch {
    struct Line {
        size_t begin, end;
        bool forced;
    };
    struct Rect {
        float x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
        void Add(float ax, float ay, float bx, float by) {
            x0 = std::min(x0, ax);
            y0 = std::min(y0, ay);
            x1 = std::max(x1, bx);
            y1 = std::max(y1, by);
        }
    };
    InlineBuilder builder;
    Vector<Line> lines;
    Vector<Rect> token_rects;
    Vector<float> token_x;

    // Empties everything, keeping the storage.
    void Reset() {
        builder.tokens.clear();
        builder.spans.clear();
        builder.text_nodes.clear();
        builder.last_space = true;
        lines.clear();
        token_rects.clear();
        token_x.clear();
    }
};

// Widest line without wrapping, and the widest piece that cannot be broken.
float LineWidthMax(const Vector<Token>& tokens);
float LongestUnbreakable(const Vector<Token>& tokens);

// ---- The layout engine ----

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
        SetChildOffset(doc, nullptr,
                       {box.GetEdge(BoxArea::Margin, BoxEdge::Left), box.GetEdge(BoxArea::Margin, BoxEdge::Top)});
    }

    // Lays out `e` for `key`. With `measure`, only the element's own box, baselines and
    // collapsed margins need to be right afterwards (its parent is sizing it, and lays it
    // out for real later), so an earlier result for the same key is reused.
    // Returns its box for `key` (a measured one may differ from the
    // element's current box); valid until the element is laid out again.
    const Box& LayoutElement(Element* e, const LayoutKey& key, bool measure = false);
    float MaxContentWidth(Element* e);
    float MinContentWidth(Element* e);

private:
    float LayoutFlow(Element* e, const Edges& ed, float inner_w, float inner_h, Vector2f& extent);
    float LayoutInline(Element* e, const Vector<Element*>& nodes, Vector2f origin, float inner_w, float inner_h,
                       Vector2f& extent);
    float LayoutFlex(Element* e, const Edges& ed, float inner_w, float inner_h, float min_h, float max_h,
                     Vector2f& extent);
    void LayoutAbsolute(const AbsoluteEntry& entry, Element* cb);
    void PlaceScrollbars(Element* e);
    float Intrinsic(Element* e, bool max);
    void AddAbsolute(Element* child, Element* parent, Vector2f pos) { HandOn({child, parent, pos}); }
    // Gives a box to the containing block that places it: the nearest positioned
    // ancestor, or the document for fixed boxes. A box handed on again in the same
    // layout of that block (its subtree laid out once more, or reused) replaces its
    // earlier entry, so the list holds each box once however often the levels between
    // them lay out their content.
    void HandOn(const AbsoluteEntry& entry) {
        if (abs_stack_.empty()) return;
        ElementState& as = entry.element->State();
        Vector<AbsoluteEntry>& list =
            as.computed.position() == Position::Fixed ? abs_stack_.front() : abs_stack_.back();
        if (as.absolute_slot < list.size() && list[as.absolute_slot].element == entry.element)
            list[as.absolute_slot].element = nullptr;
        as.absolute_slot = list.size();
        list.push_back(entry);
    }
    void HandOn(const Vector<AbsoluteEntry>& entries) {
        for (const AbsoluteEntry& entry : entries) HandOn(entry);
    }

    Context* context_;
    Vector<Vector<AbsoluteEntry>> abs_stack_;
    Vector<std::unique_ptr<InlineScratch>> inline_scratch_; // one per nesting level
    size_t inline_depth_ = 0;
    int measuring_ = 0; // inside a measuring layout every layout below only measures
    int stale_ = 0;     // counts layouts that left their subtree out of date
};

} // namespace layout
} // namespace detail
} // namespace Rml
