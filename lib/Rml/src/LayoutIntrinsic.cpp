// Intrinsic (min-content and max-content) widths.
#include "LayoutEngine.h"

namespace Rml {
namespace detail {
namespace layout {

// Gives the max-content width: the widest line when lines break only at Break tokens. Widths 10,
// 5, Break, 20 give 20.
float LineWidthMax(const Vector<Token>& tokens) {
    float best = 0.f, x = 0.f;
    for (const Token& t : tokens) {
        if (t.kind == Token::Break) {
            best = std::max(best, x);
            x = 0.f;
        } else x += t.tab > 0.f ? TabWidth(x, t.tab) : t.width;
    }
    return std::max(best, x);
}
// Gives the min-content width: the longest run between break opportunities, which are Breaks,
// wrapping spaces and atomic boxes. An atomic box counts alone, and absolute tokens add nothing.
// "ab cd" with widths 12 and 14 gives 14.
float LongestUnbreakable(const Vector<Token>& tokens) {
    float best = 0.f, x = 0.f;
    for (const Token& t : tokens) {
        if (t.kind == Token::Break || (t.kind == Token::Space && t.wrap) || t.kind == Token::Atomic) {
            best = std::max(best, x);
            x = 0.f;
        }
        if (t.kind == Token::Atomic) best = std::max(best, t.width);
        else if (t.kind == Token::Word || t.kind == Token::Edge || (t.kind == Token::Space && !t.wrap))
            x += t.tab > 0.f ? TabWidth(x, t.tab) : t.width;
    }
    return std::max(best, x);
}

// Results are cached per element, and a negative cache value means not yet computed; display none
// returns 0 without caching. The result is a border-box width, clamped by max-width and then
// min-width.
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
        result =
            cv.box_sizing() == BoxSizing::BorderBox ? std::max(cv.width().value, ed.H()) : cv.width().value + ed.H();
    } else if (e->GetIntrinsicDimensions(intrinsic, ratio)) {
        float h = cv.height().type == LengthPercentageAuto::Length ? ToContent(cv.height().value, ed.V(), cv) : -1.f;
        // A replaced element with a fixed height uses height times ratio: a content height of 50
        // with ratio 2 gives 100 plus the edges.
        result = (h >= 0.f && ratio > 0.f ? h * ratio : intrinsic.x) + ed.H();
    } else {
        float content = 0.f;
        // A row adds the children's margin-box widths plus the gaps between them; a column takes
        // the widest child.
        if (IsFlex(cv.display())) {
            bool row = cv.flex_direction() == FlexDirection::Row || cv.flex_direction() == FlexDirection::RowReverse;
            int count = 0;
            for (int i = 0; i < LayoutChildren(e); i++) {
                Element* c = e->GetChild(i);
                const ComputedValues& ccv = c->State().computed;
                if (ccv.display() == Display::None || OutOfFlow(ccv)) continue;
                float w = Intrinsic(c, max) + (IsTextNode(c) ? 0.f : ComputeEdges(ccv, -1.f).MarginH());
                if (row) content += w, count++;
                else content = std::max(content, w);
            }
            if (row && count > 1) content += Resolve(cv.column_gap(), -1.f) * float(count - 1);
        } else if (IsTextNode(e)) {
            InlineBuilder b;
            // The text is tokenized as if no space preceded it. The result is cached without edges
            // or min and max clamping.
            b.last_space = false;
            b.AddText(e);
            content = max ? LineWidthMax(b.tokens) : LongestUnbreakable(b.tokens);
            return cache = content;
        } else {
            // Consecutive inline-level children are measured together as one inline run. Each
            // block-level child counts alone with its margins, and the widest of all wins.
            Vector<Element*> run;
            auto flush = [&] {
                if (run.empty()) return;
                InlineBuilder b;
                for (Element* n : run)
                    b.Add(n, [&](Element* atomic) {
                        return Intrinsic(atomic, max) + ComputeEdges(atomic->State().computed, -1.f).MarginH();
                    });
                content = std::max(content, max ? LineWidthMax(b.tokens) : LongestUnbreakable(b.tokens));
                run.clear();
            };
            for (int i = 0; i < LayoutChildren(e); i++) {
                Element* c = e->GetChild(i);
                const ComputedValues& ccv = c->State().computed;
                if (ccv.display() == Display::None || OutOfFlow(ccv)) continue;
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
        result = std::min(result, cv.box_sizing() == BoxSizing::BorderBox ? cv.max_width().value
                                                                          : cv.max_width().value + ed.H());
    // Applied after max-width, so min-width wins when the two conflict.
    if (cv.min_width().type == LengthPercentage::Length)
        result = std::max(result, cv.box_sizing() == BoxSizing::BorderBox ? cv.min_width().value
                                                                          : cv.min_width().value + ed.H());
    return cache = result;
}

float LayoutEngine::MaxContentWidth(Element* e) {
    return Intrinsic(e, true);
}
float LayoutEngine::MinContentWidth(Element* e) {
    return Intrinsic(e, false);
}

} // namespace layout
} // namespace detail
} // namespace Rml
