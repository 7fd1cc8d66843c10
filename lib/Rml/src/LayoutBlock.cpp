// Block flow: block-level children stacked with collapsing vertical margins.
#include "LayoutEngine.h"

namespace Rml {
namespace detail {
namespace layout {

// Blocks whose vertical margins never join those of their children.
bool IsBlockFormattingRoot(Element* e) {
    // The document, non-block displays, out-of-flow boxes, non-visible overflow and flex items all
    // start a new formatting context.
    const ComputedValues& cv = e->State().computed;
    if (e == e->GetOwnerDocument() || cv.display() != Display::Block || OutOfFlow(cv)) return true;
    if (cv.overflow_x() != Overflow::Visible || cv.overflow_y() != Overflow::Visible) return true;
    Element* parent = e->GetParentNode();
    return parent && IsFlex(parent->State().computed.display());
}

// Lays out e's in-flow content and returns its content height. Consecutive inline-level nodes are
// gathered into runs and laid out as lines by LayoutInline, while block children are stacked.
// extent grows to cover everything placed, in padding-box coordinates.
float LayoutEngine::LayoutFlow(Element* e, const Edges& ed, float inner_w, float inner_h, Vector2f& extent) {
    ElementState& st = e->State();
    Vector2f origin(ed.border[L] + ed.padding[L], ed.border[T] + ed.padding[T]);
    // Vertical margins collapse: between siblings, and with the first and last child when
    // nothing (border, padding, a new formatting context) separates them; margins that
    // pass through this element are handed to its parent.
    const bool root = IsBlockFormattingRoot(e);
    const bool through_top = !root && ed.border[T] == 0.f && ed.padding[T] == 0.f;
    // A bottom margin can only pass through when the height is automatic (inner_h below zero); a
    // fixed height separates it.
    const bool through_bottom = !root && ed.border[B] == 0.f && ed.padding[B] == 0.f && inner_h < 0.f;
    CollapsedMargin pending;
    bool at_top = true; // nothing placed yet
    float y = 0.f;
    Vector<Element*> run;
    // -1 means no baseline found yet.
    st.baseline = st.first_baseline = -1.f;
    // Lays out the gathered inline run as lines below the current position, then resets pending so
    // the next block starts without a margin above it.
    auto flush = [&] {
        if (run.empty()) return;
        // A run that opens the content, with margins passing through the top, sits at y. Any other
        // run sits below the pending margin.
        float at = (at_top && through_top) ? y : y + pending.Value();
        Vector2f run_extent;
        float h = LayoutInline(e, run, origin + Vector2f(0.f, at), inner_w, inner_h, run_extent);
        run.clear();
        // A run of only collapsed white space places nothing, so pending and at_top stay as they
        // were and margins keep collapsing across it.
        if (h <= 0.f) return; // only collapsed white space
        extent.x = std::max(extent.x, run_extent.x);
        extent.y = std::max(extent.y, at + run_extent.y);
        y = at + h;
        pending = {};
        at_top = false;
    };
    for (int i = 0, n = LayoutChildren(e); i < n; i++) {
        Element* c = e->GetChild(i);
        ElementState& cs = c->State();
        const ComputedValues& ccv = cs.computed;
        if (ccv.display() == Display::None) {
            HideSubtree(c);
            continue;
        }
        // Absolutely positioned boxes within inline content take their static position
        // from the line they are in.
        if (IsTextNode(c) || !IsBlockLevel(ccv.display()) || (OutOfFlow(ccv) && !run.empty())) {
            run.push_back(c);
            continue;
        }
        if (OutOfFlow(ccv)) {
            flush();
            // The static position is where the next in-flow box would start. With y=40 and a
            // pending margin worth 10, it is origin.y + 50.
            AddAbsolute(c, e, origin + Vector2f(0.f, y + (at_top ? 0.f : pending.Value())));
            continue;
        }
        flush();
        LayoutKey key;
        // Block children are offered the whole inner width.
        key.avail_width = key.cb_width = inner_w;
        key.cb_height = inner_h;
        LayoutElement(c, key);
        Box& box = cs.box;
        float border_w = box.GetSize(BoxArea::Border).x;
        float ml = box.GetEdge(BoxArea::Margin, BoxEdge::Left), mr = box.GetEdge(BoxArea::Margin, BoxEdge::Right);
        bool auto_l = ccv.margin_left().type == LengthPercentageAuto::Auto,
             auto_r = ccv.margin_right().type == LengthPercentageAuto::Auto;
        if (auto_l || auto_r) {
            // Unlike absolute boxes, an overflowing block gets no negative auto margins because
            // free is floored at 0. With inner_w=600, a border width of 400 and both margins auto,
            // each margin gets 100.
            float free = std::max(0.f, inner_w - border_w - (auto_l ? 0.f : ml) - (auto_r ? 0.f : mr));
            if (auto_l && auto_r) ml = mr = free / 2.f;
            else if (auto_l) ml = free;
            else mr = free;
            box.SetEdge(BoxArea::Margin, BoxEdge::Left, ml);
            box.SetEdge(BoxArea::Margin, BoxEdge::Right, mr);
        }
        Vector2f size = box.GetSize(BoxArea::Border);
        // The child's collapsed_top and collapsed_bottom carry margins handed up from its own
        // children. They are combined with its own margins before it is placed.
        CollapsedMargin top = cs.collapsed_top, bottom = cs.collapsed_bottom;
        top.Add(box.GetEdge(BoxArea::Margin, BoxEdge::Top));
        bottom.Add(box.GetEdge(BoxArea::Margin, BoxEdge::Bottom));
        // A child with no height lets its top and bottom margins collapse through it.
        const bool empty = size.y <= 0.f;
        float child_y;
        // The first placed child of an element whose top lets margins through hands its top margin
        // up to this element's collapsed_top, and it sits at the content's top.
        if (at_top && through_top) {
            st.collapsed_top.Add(top);
            child_y = y;
            if (empty) st.collapsed_top.Add(bottom);
            else {
                pending = bottom;
                at_top = false;
            }
        } else {
            // Otherwise the pending bottom margin and the child's top margin collapse into one gap
            // above the child.
            CollapsedMargin before = pending;
            before.Add(top);
            child_y = y + before.Value();
            if (empty) {
                // An empty child does not move y; its margins join pending and collapse with
                // whatever comes next.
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
        // The extent includes a positive pending margin, so trailing margins count toward the
        // content's size.
        extent.y = std::max(extent.y, y + std::max(0.f, pending.Value()));
        // baseline ends as the last child's that has one; first_baseline keeps the first one
        // found.
        if (cs.baseline >= 0.f) st.baseline = origin.y + child_y + cs.baseline;
        if (st.first_baseline < 0.f && cs.first_baseline >= 0.f)
            st.first_baseline = origin.y + child_y + cs.first_baseline;
    }
    flush();
    // A leftover margin is handed to the parent through collapsed_bottom when the bottom lets it
    // through, and otherwise adds to the height.
    if (!at_top) {
        if (through_bottom) st.collapsed_bottom = pending;
        else y += pending.Value();
    } else if (!through_top) {
        y += pending.Value();
    }
    return y;
}

} // namespace layout
} // namespace detail
} // namespace Rml
