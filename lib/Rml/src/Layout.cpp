// Layout: box model, block flow, inline text, flexbox, positioning and scrolling.
//
// Each element keeps the result of its last layout together with the inputs it was
// made from (LayoutKey). A later pass reuses it when the inputs are equal and nothing
// in the subtree changed, so a change relays out the changed element and its
// ancestors, while siblings are only moved.
#include <utility>

#include "LayoutEngine.h"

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
} // namespace

void SetFontMetricsInterface(FontMetricsInterface* font_metrics) {
    g_font_metrics = font_metrics;
}
FontMetricsInterface* GetFontMetricsInterface() {
    return g_font_metrics;
}

namespace detail {
namespace layout {

FontMetricsInterface& Fonts() {
    return g_font_metrics ? *g_font_metrics : KeptUntilExit<FixedAdvanceFont>();
}

// Drops the inputs that cannot change this element's layout, so that equal layouts
// get equal keys: the available width once the width is fixed, and the containing
// block's height unless a percentage height refers to it.
LayoutKey NormalizedKey(Element* e, LayoutKey key) {
    const ComputedValues& cv = e->State().computed;
    if (key.forced_width >= 0.f ||
        (Definite(cv.width(), key.cb_width) && cv.width().type == LengthPercentageAuto::Length)) {
        key.avail_width = -1.f;
        key.shrink_to_fit = false;
    }
    const bool percent_height = cv.height().type == LengthPercentageAuto::Percentage ||
                                cv.min_height().type == LengthPercentage::Percentage ||
                                cv.max_height().type == LengthPercentageAuto::Percentage;
    if (key.forced_height >= 0.f || !percent_height) key.cb_height = -1.f;
    return key;
}

const Box& LayoutEngine::LayoutElement(Element* e, const LayoutKey& given_key, bool measure) {
    ElementState& st = e->State();
    st.in_layout = true;
    // The same inputs as last time, as given, need not even be normalised.
    // A reused layout hands on the absolute boxes below it again: their containing block
    // places them once the whole subtree is laid out.
    const bool clean = !st.layout_dirty && !st.descendant_layout_dirty;
    if (st.boxes_valid && clean && st.last_given_key == given_key) {
        HandOn(st.escaping);
        return st.box;
    }
    const ComputedValues& cv = st.computed;
    const LayoutKey key = NormalizedKey(e, given_key);
    bool establishes_cb = cv.position() != Position::Static || e == e->GetOwnerDocument();
    if (st.boxes_valid && clean && st.last_key == key) {
        st.last_given_key = given_key;
        HandOn(st.escaping);
        return st.box;
    }
    const bool measuring = measure || measuring_ > 0;
    if (measuring && clean) {
        for (const LayoutResult& r : st.measures) {
            if (!(r.key == key)) continue;
            if (!measure) {
                // Inside a measuring layout the parent reads the element's own state;
                // the subtree below no longer matches it.
                st.box = r.box;
                st.baseline = r.baseline;
                st.first_baseline = r.first_baseline;
                st.collapsed_top = r.collapsed_top;
                st.collapsed_bottom = r.collapsed_bottom;
                st.boxes_valid = false;
                stale_++;
            }
            HandOn(r.escaping);
            return r.box;
        }
    }
    st.layout_count++;
    st.paint_generation++;
    const int stale_before = stale_;
    if (measuring) measuring_++;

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
    if (key.forced_height >= 0.f) content_h = std::max(0.f, key.forced_height - vedge);
    else if (Definite(cv.height(), key.cb_height))
        content_h =
            std::clamp(ToContent(Resolve(cv.height(), key.cb_height, 0.f), vedge, cv), min_h, std::max(min_h, max_h));
    else if (replaced)
        content_h = std::clamp(ratio > 0.f ? content_w / ratio : intrinsic.y, min_h, std::max(min_h, max_h));

    const bool is_document = e == e->GetOwnerDocument();
    const size_t outer_abs = (!establishes_cb && !abs_stack_.empty()) ? abs_stack_.back().size() : 0;
    const size_t outer_fixed = (!is_document && !abs_stack_.empty()) ? abs_stack_.front().size() : 0;
    if (establishes_cb) abs_stack_.emplace_back();

    // Scrollbars: shown for `scroll`, and for `auto` once the content overflows.
    float bar_w = 0.f, bar_h = 0.f;
    if (st.scrollbar[0]) bar_w = Resolve(st.scrollbar[0]->State().computed.width(), content_w, 0.f);
    if (st.scrollbar[1]) bar_h = Resolve(st.scrollbar[1]->State().computed.height(), content_w, 0.f);
    // Bars shown in the last layout are assumed again, so that a pass over unchanged
    // content does not first lay everything out at the wider width.
    bool vbar = st.scrollbar[0] && (cv.overflow_y() == Overflow::Scroll ||
                                    (cv.overflow_y() == Overflow::Auto && st.scrollbar_size.x > 0.f));
    bool hbar = st.scrollbar[1] && (cv.overflow_x() == Overflow::Scroll ||
                                    (cv.overflow_x() == Overflow::Auto && st.scrollbar_size.y > 0.f));
    float used_h = 0.f;
    Vector2f extent, scroll_size;
    // Later attempts only measure the content; once the bars are known, a last attempt
    // lays it out for real (unless the first one already had them right).
    bool settled = false;
    for (int attempt = 0;; attempt++) {
        const bool trial = attempt > 0 && !settled;
        if (trial) measuring_++;
        float inner_w = std::max(0.f, content_w - (vbar ? bar_w : 0.f));
        float inner_h = content_h >= 0.f ? std::max(0.f, content_h - (hbar ? bar_h : 0.f)) : -1.f;
        extent = {};
        // Boxes handed on by an earlier attempt are handed on again.
        if (establishes_cb) abs_stack_.back().clear();
        else if (!abs_stack_.empty())
            abs_stack_.back().erase(abs_stack_.back().begin() + long(outer_abs), abs_stack_.back().end());
        if (!is_document && abs_stack_.front().size() > outer_fixed)
            abs_stack_.front().erase(abs_stack_.front().begin() + long(outer_fixed), abs_stack_.front().end());
        st.collapsed_top = st.collapsed_bottom = {};
        float children_h = IsFlex(cv.display()) ? LayoutFlex(e, ed, inner_w, inner_h, min_h, max_h, extent)
                                                : LayoutFlow(e, ed, inner_w, inner_h, extent);
        // A min- or max-height that changes the height parts the last child's bottom margin
        // from this element's: it neither passes through nor counts inside, as in browsers.
        const CollapsedMargin& through = st.collapsed_bottom;
        if (content_h < 0.f && (through.positive != 0.f || through.negative != 0.f)) {
            const float natural = children_h + (hbar ? bar_h : 0.f);
            if (natural != std::clamp(natural, min_h, std::max(min_h, max_h))) st.collapsed_bottom = {};
        }
        used_h =
            content_h >= 0.f ? content_h : std::clamp(children_h + (hbar ? bar_h : 0.f), min_h, std::max(min_h, max_h));
        float scroll_h = ed.padding[T] + extent.y + ed.padding[B];
        float scroll_w = ed.padding[L] + extent.x + ed.padding[R];
        st.box = Box(Vector2f(content_w, used_h));
        SetBoxEdges(st.box, ed);
        if (establishes_cb) {
            // Absolutely positioned boxes are placed against the final padding box and
            // add their border boxes to the scrollable overflow.
            // (The document's list grows while fixed boxes inside absolute ones are found.)
            for (size_t i = 0; i < abs_stack_.back().size(); i++) {
                const AbsoluteEntry a = abs_stack_.back()[i];
                if (!a.element) continue; // replaced by a later entry
                LayoutAbsolute(a, e);
                const ElementState& as = a.element->State();
                if (as.computed.position() == Position::Fixed) continue; // stays put while the document scrolls
                Vector2f far = as.offset + as.box.GetSize(BoxArea::Border) - Vector2f(ed.border[L], ed.border[T]);
                scroll_w = std::max(scroll_w, far.x);
                scroll_h = std::max(scroll_h, far.y);
            }
        }
        if (trial) measuring_--;
        float client_h = used_h + ed.padding[T] + ed.padding[B] - (hbar ? bar_h : 0.f);
        float client_w = content_w + ed.padding[L] + ed.padding[R] - (vbar ? bar_w : 0.f);
        scroll_size = {scroll_w, scroll_h};
        if (settled) break;
        // Content that fits with a bar also fits without it (it only gets wider).
        bool need_v = st.scrollbar[0] && (cv.overflow_y() == Overflow::Scroll ||
                                          (cv.overflow_y() == Overflow::Auto && scroll_h > client_h + 0.01f));
        bool need_h = st.scrollbar[1] && (cv.overflow_x() == Overflow::Scroll ||
                                          (cv.overflow_x() == Overflow::Auto && scroll_w > client_w + 0.01f));
        if (attempt >= 2) { // settle instead of alternating
            need_v |= vbar;
            need_h |= hbar;
        }
        if (need_v == vbar && need_h == hbar) {
            if (!trial || measuring) break;
            settled = true;
            continue;
        }
        vbar = need_v;
        hbar = need_h;
    }

    st.scrollbar_size = {vbar ? bar_w : 0.f, hbar ? bar_h : 0.f};
    Vector2f padding_size = st.box.GetSize(BoxArea::Padding);
    Vector2f client = padding_size - st.scrollbar_size;
    st.scroll_size = {std::max(client.x, scroll_size.x), std::max(client.y, scroll_size.y)};
    if (establishes_cb) abs_stack_.pop_back();
    // The boxes this layout handed to ancestors, for a later reuse to hand on again:
    // absolute ones in the innermost list above, fixed ones in the document's.
    Vector<AbsoluteEntry> escaping;
    auto escaped = [&](const Vector<AbsoluteEntry>& list, size_t from) {
        for (size_t i = from; i < list.size(); i++)
            if (list[i].element) escaping.push_back(list[i]);
    };
    if (!abs_stack_.empty()) {
        if (!establishes_cb) escaped(abs_stack_.back(), outer_abs);
        if (!is_document && (establishes_cb || abs_stack_.size() > 1)) escaped(abs_stack_.front(), outer_fixed);
    }
    if (!measuring) {
        // Scroll positions and scrollbars follow the real layout only.
        st.scroll_offset.x = std::clamp(st.scroll_offset.x, 0.f, std::max(0.f, st.scroll_size.x - client.x));
        st.scroll_offset.y = std::clamp(st.scroll_offset.y, 0.f, std::max(0.f, st.scroll_size.y - client.y));
        PlaceScrollbars(e);
    }

    if (measuring) measuring_--;
    st.layout_dirty = false;
    st.descendant_layout_dirty = false;
    LayoutResult result{key, st.box, st.baseline, st.first_baseline, st.collapsed_top, st.collapsed_bottom, escaping};
    if (st.measures.size() < kMeasuresKept) st.measures.push_back(result);
    else st.measures[st.next_measure] = result;
    st.next_measure = (st.next_measure + 1) % kMeasuresKept;
    // A measuring layout leaves the subtree as a real one would, unless something below
    // was only restored from a measurement or scrollbars were left unplaced.
    st.boxes_valid = !measuring || (stale_ == stale_before && !st.scrollbar[0] && !st.scrollbar[1]);
    st.last_key = key;
    st.last_given_key = given_key;
    st.escaping = std::move(escaping);
    if (!st.boxes_valid) stale_++;
    return st.box;
}

} // namespace layout

using namespace layout;

void Engine::MarkLayoutDirty(Element* element) {
    ElementState& st = element->State();
    st.layout_dirty = true;
    st.min_content = st.max_content = -1.f;
    st.measures.clear();
    st.next_measure = 0;
    st.text_tokens.valid = false;
    for (Element* p = element->GetParentNode(); p; p = p->GetParentNode()) {
        ElementState& ps = p->State();
        ps.descendant_layout_dirty = true;
        ps.min_content = ps.max_content = -1.f;
        ps.measures.clear();
        ps.next_measure = 0;
    }
}

void Engine::Layout(Context* context) {
    Element* root = context->GetRootElement();
    if (!root->State().descendant_layout_dirty && !root->State().layout_dirty) return;
    LayoutEngine engine(context);
    for (int i = 0; i < root->GetNumChildren(); i++)
        engine.LayoutDocument(static_cast<ElementDocument*>(root->GetChild(i)));
    root->State().layout_dirty = root->State().descendant_layout_dirty = false;
}

} // namespace detail
} // namespace Rml
