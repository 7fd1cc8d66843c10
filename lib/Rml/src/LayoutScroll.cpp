// Scrollbar elements of scroll containers.
#include "LayoutEngine.h"

namespace Rml {
namespace detail {
namespace layout {

// For each axis sizes the container's bar and places it and its parts by tag name: axis 0 is the
// vertical bar (thickness from scrollbar_size.x, running down the right edge) and axis 1 is the
// horizontal bar (thickness from scrollbar_size.y, along the bottom), matching the tag order
// SyncScrollbars uses when it creates them.
void LayoutEngine::PlaceScrollbars(Element* e) {
    ElementState& st = e->State();
    for (int axis = 0; axis < 2; axis++) {
        Element* bar = st.scrollbar[axis];
        if (!bar) continue;
        float thickness = axis == 0 ? st.scrollbar_size.x : st.scrollbar_size.y;
        ElementState& bs = bar->State();
        // Set before the thickness test, so bars that are about to be hidden carry the flag too.
        bs.ignore_parent_scroll = true;
        // A thickness of zero or less hides the bar's whole subtree and skips its layout for this
        // axis.
        if (thickness <= 0.f) {
            HideSubtree(bar);
            continue;
        }
        bs.in_layout = true;
        Vector2f padding = st.box.GetSize(BoxArea::Padding);
        Vector2f border_origin(st.box.GetEdge(BoxArea::Border, BoxEdge::Left),
                               st.box.GetEdge(BoxArea::Border, BoxEdge::Top));
        // Both thicknesses are taken off the padding size: padding 200x100 with scrollbar_size
        // (12, 0) gives client 188x100, so the vertical bar is 12x100.
        Vector2f client = padding - st.scrollbar_size;
        Vector2f size = axis == 0 ? Vector2f(thickness, client.y) : Vector2f(client.x, thickness);
        bs.box = Box(size);
        // Offsets start at the border's top-left edge: the vertical bar sits at x = client.x and
        // the horizontal one at y = client.y, which in the example puts the vertical bar 188 px
        // in.
        SetChildOffset(bar, e, border_origin + (axis == 0 ? Vector2f(client.x, 0.f) : Vector2f(0.f, client.y)));
        bs.boxes_valid = false;
        // length is the bar's extent along its axis, visible the client extent, total the
        // scrollable content size and offset the current scroll position on that axis.
        float length = axis == 0 ? size.y : size.x;
        float visible = axis == 0 ? client.y : client.x;
        float total = axis == 0 ? st.scroll_size.y : st.scroll_size.x;
        float offset = axis == 0 ? st.scroll_offset.y : st.scroll_offset.x;
        for (int i = 0; i < bar->GetNumChildren(); i++) {
            Element* part = bar->GetChild(i);
            ElementState& ps = part->State();
            // Parts with display none leave layout but are still given a box below.
            ps.in_layout = ps.computed.display() != Display::None;
            ps.boxes_valid = false;
            const String& tag = part->GetTagName();
            Vector2f psize = size, ppos;
            if (tag == "sliderbar") {
                // The thumb covers the visible share of the track but is never shorter than
                // min(length, thickness): length 100, visible 100, total 400 gives 25, and max(12,
                // 25) keeps 25; with no content size it fills the track.
                float bar_len = total > 0.f ? std::max(std::min(length, thickness), length * visible / total) : length;
                // When visible exceeds total the ratio passes 1, so the thumb is clamped to the
                // track length.
                bar_len = std::min(bar_len, length);
                float travel = std::max(0.f, total - visible);
                // Position scales the free track by how far the content is scrolled: travel 300
                // and offset 150 give (100 - 25) * 150 / 300 = 37.5; with nothing to scroll the
                // thumb stays at 0.
                float at = travel > 0.f ? (length - bar_len) * offset / travel : 0.f;
                psize = axis == 0 ? Vector2f(thickness, bar_len) : Vector2f(bar_len, thickness);
                ppos = axis == 0 ? Vector2f(0.f, at) : Vector2f(at, 0.f);
            } else if (tag == "sliderarrowdec" || tag == "sliderarrowinc") {
                // Arrows take their own computed width and height; the decrement arrow stays at
                // the bar's origin while the increment arrow is pushed into the far corner. Any
                // other part, such as the track, keeps the whole bar size at offset zero.
                psize = {Resolve(ps.computed.width(), 0.f, 0.f), Resolve(ps.computed.height(), 0.f, 0.f)};
                if (tag == "sliderarrowinc") ppos = size - psize;
            }
            ps.box = Box(psize);
            SetChildOffset(part, bar, ppos);
        }
    }
}

} // namespace layout

using namespace layout;

// Creates or removes the two bar elements so that each exists exactly when overflow on its axis is
// auto or scroll; want[0] comes from overflow-y because slot 0 holds the vertical bar.
void Engine::SyncScrollbars(Element* e) {
    ElementState& st = e->State();
    const ComputedValues& cv = st.computed;
    bool want[2] = {cv.overflow_y() == Overflow::Auto || cv.overflow_y() == Overflow::Scroll,
                    cv.overflow_x() == Overflow::Auto || cv.overflow_x() == Overflow::Scroll};
    const char* tags[2] = {"scrollbarvertical", "scrollbarhorizontal"};
    // Text nodes never get bars.
    if (IsTextNode(e)) return;
    // Scrollbars and their parts never scroll themselves, whatever the style sheet says
    // (`* { overflow: auto; }` would otherwise give every bar bars of its own, forever).
    for (Element* part = e; part && part->GetParentNode(); part = part->GetParentNode()) {
        const ElementState& ps = part->GetParentNode()->State();
        // Any ancestor that is a bar of its own parent clears both wishes, and the walk runs to
        // the root, so parts nested inside a bar are covered as well.
        if (ps.scrollbar[0] == part || ps.scrollbar[1] == part) want[0] = want[1] = false;
    }
    for (int axis = 0; axis < 2; axis++) {
        // Nothing to do when the bar's presence already matches what is wanted.
        if (want[axis] == (st.scrollbar[axis] != nullptr)) continue;
        auto& list = e->non_dom_children_;
        if (want[axis]) {
            // A new bar is built with its four parts in the order track, thumb, decrement arrow,
            // increment arrow before it is attached, and the pointer that AppendChild returns is
            // kept in the state slot.
            ElementPtr bar = Factory::InstanceElement(e, tags[axis], tags[axis], {});
            for (const char* part : {"slidertrack", "sliderbar", "sliderarrowdec", "sliderarrowinc"})
                bar->AppendChild(Factory::InstanceElement(bar.get(), part, part, {}));
            st.scrollbar[axis] = e->AppendChild(std::move(bar), false);
        } else {
            Element* bar = st.scrollbar[axis];
            // The slot is cleared first, then the owning pointer is looked up in
            // non_dom_children_, moved out and erased, with its parent link cut before that
            // pointer leaves scope.
            st.scrollbar[axis] = nullptr;
            for (auto it = list.begin(); it != list.end(); ++it)
                if (it->get() == bar) {
                    ElementPtr owned = std::move(*it);
                    list.erase(it);
                    owned->parent_ = nullptr;
                    break;
                }
            // The bar no longer takes space, so the container must be laid out again.
            MarkLayoutDirty(e);
        }
    }
}

} // namespace detail
} // namespace Rml
