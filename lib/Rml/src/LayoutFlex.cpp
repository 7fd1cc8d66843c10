// Flexbox: a single line of flex items.
#include "LayoutEngine.h"

namespace Rml {
namespace detail {
namespace layout {

// Whether laying `e` out at a fixed height equal to its automatic one gives the same
// boxes: block flow whose children take no percentage of its height, as a size or as
// a relative offset (flex containers,
// scroll containers and inline elements with children of their own are not checked
// further and count as telling the difference).
bool HeightBlind(Element* e) {
    // Any scrollbar, or a flex display, counts as telling fixed from automatic height.
    const ElementState& st = e->State();
    if (IsFlex(st.computed.display()) || st.scrollbar[0] || st.scrollbar[1]) return false;
    for (int i = 0, n = LayoutChildren(e); i < n; i++) {
        Element* c = e->GetChild(i);
        if (IsTextNode(c)) continue;
        const ComputedValues& ccv = c->State().computed;
        if (ccv.display() == Display::None) continue;
        if (ccv.height().type == LengthPercentageAuto::Percentage ||
            ccv.min_height().type == LengthPercentage::Percentage ||
            ccv.max_height().type == LengthPercentageAuto::Percentage)
            return false;
        if (ccv.position() == Position::Relative && (ccv.top().type == LengthPercentageAuto::Percentage ||
                                                     ccv.bottom().type == LengthPercentageAuto::Percentage))
            return false;
        // Inline elements with children are not looked into and count as height-sensitive.
        if (ccv.display() == Display::Inline && c->GetNumChildren() > 0) return false;
    }
    return true;
}

// Runs a single line of flex items in four phases. Items are collected with base and hypothetical
// main sizes, flexible lengths are resolved by repeated freezing, cross sizes are laid out with
// stretching and baseline alignment, and items are finally placed along the main axis. Returns the
// line's cross size for rows and the main size for columns; extent grows to cover every item.
float LayoutEngine::LayoutFlex(Element* e, const Edges& ed, float inner_w, float inner_h, float min_h, float max_h,
                               Vector2f& extent) {
    const ComputedValues& cv = e->State().computed;
    const bool row = cv.flex_direction() == FlexDirection::Row || cv.flex_direction() == FlexDirection::RowReverse;
    const bool reverse =
        cv.flex_direction() == FlexDirection::RowReverse || cv.flex_direction() == FlexDirection::ColumnReverse;
    // Reversed directions start at the right or bottom, margins included.
    const int main_start_side = row ? (reverse ? R : L) : (reverse ? B : T);
    const int main_end_side = row ? (reverse ? L : R) : (reverse ? T : B);
    Vector2f origin(ed.border[L] + ed.padding[L], ed.border[T] + ed.padding[T]);
    // -1 means no baseline.
    e->State().baseline = e->State().first_baseline = -1.f;

    // base is the flex base size and hyp is base clamped to min_main/max_main, both as border-box
    // sizes. target is the resolved main size, and inner_base is base without edges, used to weigh
    // shrinking.
    struct Item {
        Element* el;
        Edges ed;
        float base, hyp, target, min_main, max_main, inner_base;
        bool frozen = false;
        float margin_main_start, margin_main_end, margin_cross_start, margin_cross_end;
        bool auto_main_start, auto_main_end, auto_cross_start, auto_cross_end;
        float cross = 0.f; // border-box cross size
        bool text = false; // an anonymous item holding a text node
        float text_width = 0.f;
        AlignItems align = AlignItems::Stretch; // align-self, or the container's align-items
        bool content_base = false;              // the base size is the item's laid-out content height
    };
    Vector<Item> items;
    items.reserve(size_t(LayoutChildren(e)));
    // Text items never stretch. An element stretches only with stretch alignment, an auto cross
    // size and no auto cross margins.
    auto stretches = [&](const Item& it) {
        if (it.text) return false;
        const ComputedValues& ccv = it.el->State().computed;
        const auto& cross_size = row ? ccv.height() : ccv.width();
        return it.align == AlignItems::Stretch && cross_size.type == LengthPercentageAuto::Auto &&
               !it.auto_cross_start && !it.auto_cross_end;
    };
    // The border-box cross size of a stretched item on a line of `line_cross`.
    auto stretched_size = [&](const Item& it, float line_cross) {
        // Line cross minus the cross margins, clamped to the item's min and max cross sizes in
        // border-box terms and never below its edges. With a line of 100, margins 5+5, edges 4 and
        // no min or max, the result is 90.
        const ComputedValues& ccv = it.el->State().computed;
        float edges = row ? it.ed.V() : it.ed.H();
        const auto& min_c = row ? ccv.min_height() : ccv.min_width();
        const auto& max_c = row ? ccv.max_height() : ccv.max_width();
        float cb = row ? inner_h : inner_w;
        float lo =
            std::max(edges, ccv.box_sizing() == BoxSizing::BorderBox ? Resolve(min_c, cb) : Resolve(min_c, cb) + edges);
        // Only a definite max applies. A max below the min is lifted to it in the clamp.
        float hi = (max_c.type != LengthPercentageAuto::Auto && Definite(max_c, cb))
                       ? (ccv.box_sizing() == BoxSizing::BorderBox ? Resolve(max_c, cb, kInf)
                                                                   : Resolve(max_c, cb, kInf) + edges)
                       : kInf;
        return std::clamp(line_cross - it.margin_cross_start - it.margin_cross_end, lo, std::max(lo, hi));
    };
    for (int i = 0, n = LayoutChildren(e); i < n; i++) {
        Element* c = e->GetChild(i);
        const ComputedValues& ccv = c->State().computed;
        if (ccv.display() == Display::None) {
            HideSubtree(c);
            continue;
        }
        if (IsTextNode(c)) {
            // Text directly in a flex container is an anonymous item of its own.
            InlineBuilder probe;
            // A throwaway builder tokenises the text so an item holding only collapsible spaces is
            // dropped instead of becoming an item.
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
            it.align = cv.align_items();
            if (row) {
                // For rows the base is the max-content width. For columns it is the height the
                // text takes at min(max-content width, inner width).
                it.base = MaxContentWidth(c);
            } else {
                Vector2f text_extent;
                it.base = LayoutInline(e, {c}, origin, std::min(MaxContentWidth(c), inner_w), inner_h, text_extent);
            }
            // Anonymous items keep their automatic minimum size: their content's.
            it.min_main = row ? MinContentWidth(c) : it.base;
            it.max_main = kInf;
            it.hyp = std::max(it.base, it.min_main);
            it.inner_base = it.base;
            items.push_back(it);
            continue;
        }
        if (OutOfFlow(ccv)) {
            AddAbsolute(c, e, origin);
            continue;
        }
        Item it{};
        it.el = c;
        // Converts AlignSelf to AlignItems by shifting its value down one. The code relies on
        // AlignSelf's values after Auto matching AlignItems' order.
        it.align = ccv.align_self() == AlignSelf::Auto ? cv.align_items() : AlignItems(int(ccv.align_self()) - 1);
        // Margins and padding on both axes resolve percentages against the container's inner
        // width.
        it.ed = ComputeEdges(ccv, inner_w);
        const float main_edges = row ? it.ed.H() : it.ed.V();
        const float main_cb = row ? inner_w : inner_h;
        const auto& main_size = row ? ccv.width() : ccv.height();
        it.margin_main_start = it.ed.margin[main_start_side];
        it.margin_main_end = it.ed.margin[main_end_side];
        it.margin_cross_start = row ? it.ed.margin[T] : it.ed.margin[L];
        it.margin_cross_end = row ? it.ed.margin[B] : it.ed.margin[R];
        it.auto_main_start = it.ed.margin_auto[main_start_side];
        it.auto_main_end = it.ed.margin_auto[main_end_side];
        it.auto_cross_start = it.ed.margin_auto[row ? T : L];
        it.auto_cross_end = it.ed.margin_auto[row ? B : R];
        // Converts a main size to the border box. Under border-box sizing the item's edges act as
        // a floor.
        auto to_border = [&](float v) {
            return ccv.box_sizing() == BoxSizing::BorderBox ? std::max(v, main_edges) : v + main_edges;
        };

        const auto& basis = ccv.flex_basis();
        // The base size comes from a definite flex-basis, else a definite main size, else content:
        // the max-content width for rows, or a measuring layout's height for columns.
        if (Definite(basis, main_cb)) {
            it.base = to_border(Resolve(basis, main_cb, 0.f));
        } else if (Definite(main_size, main_cb)) {
            it.base = to_border(Resolve(main_size, main_cb, 0.f));
        } else if (row) {
            it.base = MaxContentWidth(c);
        } else {
            // Content height at the item's final cross size.
            LayoutKey key;
            key.avail_width = key.cb_width = inner_w;
            key.cb_height = inner_h;
            const bool stretch = stretches(it);
            key.shrink_to_fit = !stretch;
            key.forced_width = stretch ? stretched_size(it, inner_w) : -1.f;
            // The layout is only a measurement; content_base records that base is a laid-out
            // height, so it can be kept later.
            it.base = LayoutElement(c, key, true).GetSize(BoxArea::Border).y;
            it.content_base = true;
        }
        const auto& min_size = row ? ccv.min_width() : ccv.min_height();
        const auto& max_size = row ? ccv.max_width() : ccv.max_height();
        // A percentage min against an unknown base resolves to 0, so min_main is at least the
        // item's edges.
        it.min_main = std::max(main_edges, to_border(Resolve(min_size, main_cb)));
        it.max_main = (max_size.type != LengthPercentageAuto::Auto && Definite(max_size, main_cb))
                          ? to_border(Resolve(max_size, main_cb, kInf))
                          : kInf;
        // A max below the min is raised to it, keeping the clamp range valid.
        it.max_main = std::max(it.max_main, it.min_main);
        it.hyp = std::clamp(it.base, it.min_main, it.max_main);
        it.inner_base = std::max(0.f, it.base - main_edges);
        items.push_back(it);
    }

    const float gap = row ? Resolve(cv.column_gap(), inner_w) : Resolve(cv.row_gap(), inner_h);
    const size_t n = items.size();
    // For example, three items with a gap of 10 take 20 in gaps.
    float total_gaps = n > 1 ? gap * float(n - 1) : 0.f;
    float sum_hyp = total_gaps;
    for (const Item& it : items) sum_hyp += it.hyp + it.margin_main_start + it.margin_main_end;
    // Rows use the inner width and columns a definite height. Otherwise a column is as tall as its
    // items' outer hypothetical sizes, kept between min_h and max_h.
    float avail_main;
    if (row) avail_main = inner_w;
    else if (inner_h >= 0.f) avail_main = inner_h;
    else avail_main = std::clamp(sum_hyp, min_h, std::max(min_h, max_h));

    // Resolve flexible lengths.
    const bool growing = sum_hyp < avail_main;
    for (Item& it : items) {
        const ComputedValues& ccv = it.el->State().computed;
        float factor = growing ? ccv.flex_grow() : ccv.flex_shrink();
        // Items that cannot flex in the chosen direction freeze at hyp. That covers a zero factor,
        // a base already cut down by the max while growing, and a base already raised by the min
        // while shrinking.
        if (factor <= 0.f || (growing && it.base > it.hyp) || (!growing && it.base < it.hyp)) {
            it.frozen = true;
            it.target = it.hyp;
        }
    }
    // Frozen items count at their target, and unfrozen ones at their base when the flag is set.
    auto outer_sum = [&](bool use_base_for_unfrozen) {
        float s = total_gaps;
        for (const Item& it : items)
            s +=
                (it.frozen || !use_base_for_unfrozen ? it.target : it.base) + it.margin_main_start + it.margin_main_end;
        return s;
    };
    const float initial_free = avail_main - outer_sum(true);
    // Each round sizes every unfrozen item and freezes some of them; 64 rounds bound the loop.
    for (int round = 0; round < 64; round++) {
        bool any = false;
        for (const Item& it : items) any |= !it.frozen;
        if (!any) break;
        float free = avail_main - outer_sum(true);
        float factor_sum = 0.f;
        for (const Item& it : items)
            if (!it.frozen)
                factor_sum += growing ? it.el->State().computed.flex_grow() : it.el->State().computed.flex_shrink();
        // Factors summing below 1 share out only that fraction of the initial free space. A lone
        // item with flex-grow 0.5 and 200 free grows by 100.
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
            // Growth follows flex-grow. With 120 free and factors 1 and 2, the items grow by 40
            // and 80.
            if (growing && factor_sum > 0.f) t = it.base + free * ccv.flex_grow() / factor_sum;
            // Shrinking is weighed by flex-shrink times inner_base. With -60 free, inner bases 100
            // and 200 and shrink 1 each, the items lose 20 and 40.
            if (!growing && scaled_sum > 0.f) t = it.base + free * (ccv.flex_shrink() * it.inner_base) / scaled_sum;
            float clamped = std::clamp(t, it.min_main, it.max_main);
            // The summed clamp correction is positive when min clamps dominate and negative when
            // max clamps do.
            violation += clamped - t;
            it.target = clamped;
        }
        for (Item& it : items) {
            if (it.frozen) continue;
            float unclamped_dir = 0.f;
            if (it.target <= it.min_main + 1e-4f) unclamped_dir = 1.f;
            else if (it.target >= it.max_main - 1e-4f) unclamped_dir = -1.f;
            // With no correction every item freezes. Otherwise only items pinned at the dominating
            // limit freeze, and the rest are redistributed next round.
            if (std::abs(violation) < 1e-4f || (violation > 0.f && unclamped_dir > 0.f) ||
                (violation < 0.f && unclamped_dir < 0.f))
                it.frozen = true;
        }
    }

    // Cross sizes.
    const float cross_avail = row ? inner_h : inner_w;
    // Lays the text item out as lines at `at`, text_width wide, and returns its height.
    auto layout_text = [&](Item& it, Vector2f at) {
        Vector2f text_extent;
        float h = LayoutInline(e, {it.el}, at, it.text_width, inner_h, text_extent);
        return h;
    };
    // `measure`: only the item's size is wanted now; it is laid out again once the
    // line's cross size is known.
    auto layout_item = [&](Item& it, float forced_cross, bool measure) {
        if (it.text) {
            // A text item's width is its main target in rows. In columns it is the forced cross
            // size, or its max-content width capped at the inner width.
            it.text_width =
                row ? it.target : (forced_cross >= 0.f ? forced_cross : std::min(MaxContentWidth(it.el), inner_w));
            float h = layout_text(it, origin);
            it.cross = row ? h : it.text_width;
            return;
        }
        const ComputedValues& ccv = it.el->State().computed;
        LayoutKey key;
        key.cb_width = inner_w;
        key.cb_height = inner_h;
        if (row) {
            // In rows the main size is forced to target, and forced_cross becomes the forced
            // height when it is not negative.
            key.avail_width = key.forced_width = it.target;
            key.forced_height = forced_cross;
        } else {
            key.avail_width = inner_w;
            // An item that kept its content height, and whose content cannot tell a fixed
            // height from an automatic one, keeps the layout made when it was measured.
            const bool kept = it.content_base && std::abs(it.target - it.base) <= 1e-3f && HeightBlind(it.el);
            key.forced_height = kept ? -1.f : it.target;
            bool stretch = ccv.width().type == LengthPercentageAuto::Auto && it.align == AlignItems::Stretch &&
                           !it.auto_cross_start && !it.auto_cross_end;
            key.shrink_to_fit = !stretch && forced_cross < 0.f;
            key.forced_width = forced_cross;
        }
        Vector2f size = LayoutElement(it.el, key, measure).GetSize(BoxArea::Border);
        it.cross = row ? size.y : size.x;
    };
    // A line of known cross size (every column, rows of definite height) stretches its
    // items in one go; otherwise stretched items are measured first.
    float line_cross = 0.f;
    for (Item& it : items) {
        // A known cross size lets stretched items be laid out final at once. Otherwise stretching
        // items are only measured, and the others laid out fully.
        if (stretches(it) && cross_avail >= 0.f) layout_item(it, stretched_size(it, cross_avail), false);
        else layout_item(it, -1.f, stretches(it));
        line_cross = std::max(line_cross, it.cross + it.margin_cross_start + it.margin_cross_end);
    }
    // A definite cross space sets the line's size; a row of automatic height is kept between min_h
    // and max_h.
    if (cross_avail >= 0.f) line_cross = cross_avail;
    else if (row) line_cross = std::clamp(line_cross, min_h, std::max(min_h, max_h));
    // With the line's size now known, stretching items are laid out again at the line's cross
    // size.
    if (cross_avail < 0.f)
        for (Item& it : items) {
            if (!stretches(it)) continue;
            // An item as tall as the line, whose content cannot tell a fixed height from an
            // automatic one, keeps the layout it was measured with.
            const float stretched = stretched_size(it, line_cross);
            // An item already at the stretched size with height-blind content is laid out without
            // a forced size, so its measured layout can stand.
            const bool kept = std::abs(stretched - it.cross) <= 1e-4f && HeightBlind(it.el);
            layout_item(it, kept ? -1.f : stretched, false);
        }

    // Baseline alignment (rows): first baselines line up; items without text use
    // their bottom border edge.
    bool by_baseline = false;
    // Baseline alignment applies only to rows.
    if (row)
        for (const Item& it : items) by_baseline |= it.align == AlignItems::Baseline;
    float max_baseline = 0.f;
    // The distance from the line's cross start to the item's baseline, margin included. Text uses
    // ascent plus the upper half of its leading. Elements use first_baseline, or their cross size
    // (the bottom border edge) when they have none.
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
        for (const Item& it : items)
            if (it.align == AlignItems::Baseline) max_baseline = std::max(max_baseline, item_baseline(it));
        // An automatic cross size grows so shifted items fit. With baselines 20 and 30, an item
        // whose baseline is 20 and cross 50 needs 30-20+50=60.
        if (cross_avail < 0.f) {
            float needed = line_cross;
            for (const Item& it : items)
                if (it.align == AlignItems::Baseline)
                    needed = std::max(needed, max_baseline - item_baseline(it) + it.margin_cross_start + it.cross +
                                                  it.margin_cross_end);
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
    // Positive free space goes to auto main margins before justify-content is considered. With 90
    // free and 3 auto margins, each gets 30.
    if (auto_margins > 0 && free > 0.f) {
        auto_margin = free / float(auto_margins);
    } else {
        switch (cv.justify_content()) {
        // A negative free space moves the start back, so overflowing items spill out at the start
        // side.
        case JustifyContent::FlexEnd: start = free; break;
        case JustifyContent::Center: start = free / 2.f; break;
        case JustifyContent::SpaceBetween:
            if (n > 1 && free > 0.f) between += free / float(n - 1);
            break;
        // Without room to share, the spaced modes start at the start edge.
        case JustifyContent::SpaceAround:
            if (free > 0.f && n > 0) {
                between += free / float(n);
                start = free / float(n) / 2.f;
            }
            break;
        // With 120 free and 3 items, each of the four spaces is 30.
        case JustifyContent::SpaceEvenly:
            if (free > 0.f && n > 0) {
                between += free / float(n + 1);
                start = free / float(n + 1);
            }
            break;
        default: break;
        }
    }
    float pos = start;
    // The container's baseline is its first item's (or that item's bottom edge).
    float container_baseline = -1.f;
    for (Item& it : items) {
        float m_start = it.margin_main_start + (it.auto_main_start ? auto_margin : 0.f);
        float m_end = it.margin_main_end + (it.auto_main_end ? auto_margin : 0.f);
        float main_pos = pos + m_start;
        // Reversed lines mirror the position. With avail_main=500, the first item with a target of
        // 100 at position 0 lands at 400.
        if (reverse) main_pos = avail_main - main_pos - it.target;
        pos += m_start + it.target + m_end + between;

        float free_cross = line_cross - it.cross - it.margin_cross_start - it.margin_cross_end;
        float cross_pos = it.margin_cross_start;
        if (it.auto_cross_start || it.auto_cross_end) {
            // Auto cross margins split the leftover, treated as 0 when negative. With 40 free and
            // both margins auto, the item moves down by 20.
            float share = std::max(0.f, free_cross) / float(int(it.auto_cross_start) + int(it.auto_cross_end));
            if (it.auto_cross_start) cross_pos += share;
        } else {
            switch (it.align) {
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
            // The text is laid out again at its final position; earlier layouts used origin.
            layout_text(it, origin + p);
            Vector2f size = row ? Vector2f(it.target, it.cross) : Vector2f(it.cross, it.target);
            extent.x = std::max(extent.x, p.x + size.x);
            extent.y = std::max(extent.y, p.y + size.y);
            if (container_baseline < 0.f)
                container_baseline = origin.y + p.y + item_baseline(it) - it.margin_cross_start;
            continue;
        }
        // Record used auto margins in the box.
        Box& box = it.el->State().box;
        // Auto margins resolved here are written into the box so it holds the used values.
        if (it.auto_main_start) box.SetEdge(BoxArea::Margin, BoxEdge(main_start_side), m_start);
        if (it.auto_main_end) box.SetEdge(BoxArea::Margin, BoxEdge(main_end_side), m_end);
        SetChildOffset(it.el, e, origin + p);
        ApplyRelative(it.el, inner_w, inner_h);
        Vector2f size = box.GetSize(BoxArea::Border);
        // The margin at the far end of the main axis: the start margin when reversed, since the
        // start side is then right or bottom.
        const float far_main = reverse ? m_start : m_end;
        extent.x = std::max(extent.x, p.x + size.x + (row ? far_main : it.margin_cross_end));
        extent.y = std::max(extent.y, p.y + size.y + (row ? it.margin_cross_end : far_main));
        if (container_baseline < 0.f) {
            float b = it.el->State().first_baseline;
            container_baseline = origin.y + p.y + (b >= 0.f ? b : size.y);
        }
    }
    e->State().baseline = e->State().first_baseline = container_baseline;
    // Rows report the line's cross size as the content height; columns report the main size.
    return row ? line_cross : avail_main;
}

} // namespace layout
} // namespace detail
} // namespace Rml
