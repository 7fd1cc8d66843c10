// Geometry queries, scrolling, transforms and hit testing.
#include <algorithm>
#include <cmath>

#include "Internal.h"

namespace Rml {
namespace detail {
namespace {

using namespace Style;

} // namespace

// Finds where elements sit in context coordinates, applies their 2D transforms, scrolls them and
// finds the element under a point. AbsoluteBorderOffset walks the offset_parent chain, adding
// offsets and taking away each parent's scroll. ElementTransform builds an affine matrix about the
// border-box centre from the computed transform primitives, and MapInto uses its inverse to carry
// a point into an element's untransformed space. HitTest recurses from a root, mapping the point
// through each transform on the way down, and Context::GetElementAtPoint runs it over documents
// and their open overlays. SetScroll clamps a scroll offset, moves the slider and dispatches
// Scroll, and the Element getters and ScrollIntoView build on it.
bool Affine::Invert(Affine& out) const {
    float det = a * d - b * c;
    // A near-zero determinant counts as singular, so callers such as MapInto treat the element as
    // unhittable rather than divide by it.
    if (std::abs(det) < 1e-12f) return false;
    float id = 1.f / det;
    // With x' = a·x + c·y + e and y' = b·x + d·y + f, this is the inverse linear part followed by
    // the negated, inverse-mapped translation; for example {2,0,0,2,10,0} gives det 4 and
    // {0.5,0,0,0.5,-5,0}, which maps 12 back to 1.
    out = {d * id, -b * id, -c * id, a * id, (c * f - d * e) * id, (b * e - a * f) * id};
    return true;
}

// Sums each element's offset up the offset_parent chain and subtracts each parent's scroll offset
// unless the child sets ignore_parent_scroll; a child at (10,20) in a parent at (100,0) scrolled
// by (0,5) ends at (110,15). The result is not rounded; GetAbsoluteOffset rounds it.
Vector2f AbsoluteBorderOffset(const Element* e) {
    Vector2f pos;
    for (const Element* p = e; p;) {
        const ElementState& st = p->State();
        pos += st.offset;
        const Element* parent = st.offset_parent;
        if (parent && !st.ignore_parent_scroll) pos -= parent->State().scroll_offset;
        p = parent;
    }
    return pos;
}

namespace {
float Round(float v) {
    return std::round(v);
}
} // namespace

// The element's transform in context coordinates, about the centre of its border box.
// Translations are kept on whole pixels.
bool ElementTransform(const Element* e, Affine& out) {
    const ElementState& st = e->State();
    const TransformPtr& t = st.computed.transform();
    // False means no transform, and MapInto then leaves the point as it is.
    if (!t || t->GetPrimitives().empty()) return false;
    Vector2f size = st.box.GetSize(BoxArea::Border);
    float ratio = e->GetDensityIndependentPixelRatio();
    // Percentages resolve against the border-box size on the same axis (50% of a 200px width is
    // 100), dp is scaled by the density ratio, and any other unit is taken as its bare number.
    auto length = [&](const NumericValue& v, float base) {
        switch (v.unit) {
        case Unit::PERCENT: return base * v.number / 100.f;
        case Unit::DP: return v.number * ratio;
        default: return v.number;
        }
    };
    Affine m;
    for (const TransformPrimitive& p : t->GetPrimitives()) {
        Affine step;
        switch (p.type) {
        case TransformPrimitive::TRANSLATE2D:
            step.e = length(p.translate_2d.values[0], size.x);
            step.f = length(p.translate_2d.values[1], size.y);
            break;
        case TransformPrimitive::SCALE2D:
            step.a = p.scale_2d.values[0];
            step.d = p.scale_2d.values[1];
            break;
        case TransformPrimitive::ROTATE2D: {
            // Any angle unit other than RAD is read as degrees, so 90 becomes about 1.5708.
            float rad = p.rotate_2d.values[0].number *
                        (p.rotate_2d.values[0].unit == Unit::RAD ? 1.f : 3.14159265358979f / 180.f);
            // With y pointing down, a positive angle turns the element clockwise on screen.
            step.a = std::cos(rad);
            step.b = std::sin(rad);
            step.c = -std::sin(rad);
            step.d = std::cos(rad);
            break;
        }
        }
        // Each step is multiplied on the right, so it acts on the point before the primitives
        // listed ahead of it; primitive types without a case contribute an unchanged step.
        m = m * step;
    }
    // Only the composed translation is rounded, after all steps, so 10.4 becomes 10 while scale
    // and rotation stay exact.
    m.e = Round(m.e);
    m.f = Round(m.f);
    // Conjugating by the centre makes m act about the border-box centre: a 50×50 box at (100,100)
    // has origin (125,125), and a scale of 2 sends (150,125) to (175,125).
    Vector2f origin = AbsoluteBorderOffset(e) + size * 0.5f;
    Affine to{1, 0, 0, 1, origin.x, origin.y}, from{1, 0, 0, 1, -origin.x, -origin.y};
    out = to * m * from;
    return true;
}

namespace {

bool InsideBorderBox(const Element* e, Vector2f p) {
    Vector2f pos = AbsoluteBorderOffset(e);
    Vector2f size = e->State().box.GetSize(BoxArea::Border);
    // The test is half-open: left and top edges hit, right and bottom do not, and a zero-sized box
    // never hits.
    return p.x >= pos.x && p.y >= pos.y && p.x < pos.x + size.x && p.y < pos.y + size.y;
}

bool InsidePaddingBox(const Element* e, Vector2f p) {
    const Box& box = e->State().box;
    // The padding box's position is relative to the border box, so it is added to the absolute
    // border offset.
    Vector2f pos = AbsoluteBorderOffset(e) + box.GetPosition(BoxArea::Padding);
    Vector2f size = box.GetSize(BoxArea::Padding);
    return p.x >= pos.x && p.y >= pos.y && p.x < pos.x + size.x && p.y < pos.y + size.y;
}

// Maps a context point into the element's untransformed space.
bool MapInto(const Element* e, Vector2f& p) {
    Affine m, inv;
    if (!ElementTransform(e, m)) return true;
    // A singular transform, such as a scale of 0, makes the whole element unreachable.
    if (!m.Invert(inv)) return false;
    p = inv.Apply(p);
    return true;
}

Element* HitTest(Element* e, Vector2f p, const Element* ignore) {
    // Returning before the children means the ignored element's whole subtree is skipped too.
    if (e == ignore) return nullptr;
    const ElementState& st = e->State();
    if (!st.in_layout || e->GetTagName() == "#text") return nullptr;
    const ComputedValues& cv = st.computed;
    // p is a local copy, so the mapped point reaches only this element's subtree; nested
    // transforms add up as the recursion goes down.
    if (!MapInto(e, p)) return nullptr;
    bool clips = cv.overflow_x() != Overflow::Visible || cv.overflow_y() != Overflow::Visible;
    bool inside = InsideBorderBox(e, p);
    // Only a clipping element prunes its subtree when the point lies outside it; a non-clipping
    // one still lets overflowing children be hit.
    if (clips && !inside) return nullptr;
    // Topmost first: scrollbars, then positioned children, then the rest, each in reverse order.
    int n = e->GetNumChildren(true), dom = e->GetNumChildren();
    // Indices from dom up to n are the extra children that only GetNumChildren(true) counts.
    for (int i = n; i-- > dom;)
        if (Element* hit = HitTest(e->GetChild(i), p, ignore)) return hit;
    for (int pass = 0; pass < 2; pass++)
        for (int i = dom; i-- > 0;) {
            Element* c = e->GetChild(i);
            bool positioned = c->State().computed.position() != Position::Static;
            // Pass 0 takes positioned children and pass 1 static ones, so any positioned child
            // wins over any static sibling whatever their order.
            if (positioned != (pass == 0)) continue;
            // The border area of a clipping element does not reach its positioned children.
            if (clips && !InsidePaddingBox(e, p) && positioned) continue;
            if (Element* hit = HitTest(c, p, ignore)) return hit;
        }
    // The element itself needs the point inside it, pointer events and visibility, but its
    // children were searched either way, so a hidden parent can still yield a visible child.
    if (inside && cv.pointer_events() != PointerEvents::None && cv.visibility() == Visibility::Visible) return e;
    return nullptr;
}

bool IsScrollContainer(const ComputedValues& cv) {
    // Hidden overflow counts here, so ScrollIntoView moves such elements, while the wheel in
    // Input.cpp only moves auto and scroll ones.
    return cv.overflow_x() == Overflow::Auto || cv.overflow_x() == Overflow::Scroll ||
           cv.overflow_y() == Overflow::Auto || cv.overflow_y() == Overflow::Scroll ||
           cv.overflow_x() == Overflow::Hidden || cv.overflow_y() == Overflow::Hidden;
}

void SetScroll(Element* e, int axis, float value) {
    ElementState& st = e->State();
    Vector2f client = st.box.GetSize(BoxArea::Padding) - st.scrollbar_size;
    // The range is the scroll size minus the client size (padding less scrollbar): scroll_size 500
    // in a 200px client gives max 300, so 350 clamps to 300 and negative values to 0.
    float max = std::max(0.f, (axis == 0 ? st.scroll_size.x - client.x : st.scroll_size.y - client.y));
    float v = std::clamp(value, 0.f, max);
    float& cur = axis == 0 ? st.scroll_offset.x : st.scroll_offset.y;
    // An unchanged offset sends no Scroll event and leaves the slider alone.
    if (v == cur) return;
    cur = v;
    // Move the slider of the scrollbar along.
    Element* bar = st.scrollbar[axis == 0 ? 1 : 0];
    if (bar && bar->State().in_layout) {
        float length = axis == 0 ? bar->State().box.GetSize().x : bar->State().box.GetSize().y;
        for (int i = 0; i < bar->GetNumChildren(); i++) {
            Element* part = bar->GetChild(i);
            if (part->GetTagName() != "sliderbar") continue;
            Vector2f size = part->State().box.GetSize();
            float bar_len = axis == 0 ? size.x : size.y;
            // The slider moves in proportion: bar 200, slider 50, v 150 of max 300 puts it at 75;
            // with max 0 it stays at 0.
            float at = max > 0.f ? (length - bar_len) * v / max : 0.f;
            part->State().offset = axis == 0 ? Vector2f(at, 0.f) : Vector2f(0.f, at);
        }
    }
    e->DispatchEvent(EventId::Scroll, {});
}

} // namespace
} // namespace detail

using detail::AbsoluteBorderOffset;

const Box& Element::GetBox() const {
    return state_->box;
}

Vector2f Element::GetAbsoluteOffset(BoxArea area) {
    Vector2f pos = AbsoluteBorderOffset(this);
    // The border offset is rounded to whole pixels before the box-area position is added, and Auto
    // is read as Content.
    pos = {std::round(pos.x), std::round(pos.y)};
    return pos + state_->box.GetPosition(area == BoxArea::Auto ? BoxArea::Content : area);
}
Vector2f Element::GetRelativeOffset(BoxArea area) {
    // Unlike GetAbsoluteOffset, nothing is rounded and the area is passed through as given.
    return state_->offset + state_->box.GetPosition(area);
}
float Element::GetAbsoluteLeft() {
    return GetAbsoluteOffset(BoxArea::Border).x;
}
float Element::GetAbsoluteTop() {
    return GetAbsoluteOffset(BoxArea::Border).y;
}
float Element::GetOffsetLeft() {
    return state_->offset.x;
}
float Element::GetOffsetTop() {
    return state_->offset.y;
}
float Element::GetOffsetWidth() {
    return state_->box.GetSize(BoxArea::Border).x;
}
float Element::GetOffsetHeight() {
    return state_->box.GetSize(BoxArea::Border).y;
}
Element* Element::GetOffsetParent() {
    return state_->offset_parent;
}
float Element::GetClientLeft() {
    // The left border width, which is where the padding box starts.
    return state_->box.GetEdge(BoxArea::Border, BoxEdge::Left);
}
float Element::GetClientTop() {
    return state_->box.GetEdge(BoxArea::Border, BoxEdge::Top);
}
float Element::GetClientWidth() {
    return state_->box.GetSize(BoxArea::Padding).x - state_->scrollbar_size.x;
}
float Element::GetClientHeight() {
    return state_->box.GetSize(BoxArea::Padding).y - state_->scrollbar_size.y;
}
float Element::GetScrollLeft() {
    return state_->scroll_offset.x;
}
float Element::GetScrollTop() {
    return state_->scroll_offset.y;
}
void Element::SetScrollLeft(float scroll_left) {
    detail::SetScroll(this, 0, scroll_left);
}
void Element::SetScrollTop(float scroll_top) {
    detail::SetScroll(this, 1, scroll_top);
}
float Element::GetScrollWidth() {
    // Never less than the client width, even when the content is smaller.
    return std::max(state_->scroll_size.x, GetClientWidth());
}
float Element::GetScrollHeight() {
    return std::max(state_->scroll_size.y, GetClientHeight());
}

void Element::ScrollIntoView(bool align_with_top) {
    ScrollIntoViewOptions options;
    // true aligns the top edge, false the bottom; horizontally the element only moves as far as
    // needed.
    options.vertical = align_with_top ? ScrollAlignment::Start : ScrollAlignment::End;
    options.horizontal = ScrollAlignment::Nearest;
    ScrollIntoView(options);
}

void Element::ScrollIntoView(const ScrollIntoViewOptions& options) {
    // Smooth scrolling is applied at once: the final position is the same.
    for (Element* scroller = parent_; scroller; scroller = scroller->parent_) {
        const detail::ElementState& ss = scroller->State();
        if (!ss.in_layout || !detail::IsScrollContainer(ss.computed)) continue;
        Vector2f self = AbsoluteBorderOffset(this);
        Vector2f size = state_->box.GetSize(BoxArea::Border);
        Vector2f client_pos =
            AbsoluteBorderOffset(scroller) + Vector2f(scroller->GetClientLeft(), scroller->GetClientTop());
        Vector2f client(scroller->GetClientWidth(), scroller->GetClientHeight());
        for (int axis = 0; axis < 2; axis++) {
            // start is measured from the top-left corner of the scroller's client area, inside its
            // border.
            float start = (axis == 0 ? self.x - client_pos.x : self.y - client_pos.y);
            float len = axis == 0 ? size.x : size.y;
            float view = axis == 0 ? client.x : client.y;
            ScrollAlignment align = axis == 0 ? options.horizontal : options.vertical;
            float delta = 0.f;
            switch (align) {
            case ScrollAlignment::Start: delta = start; break;
            // End lines up the far edges: start 300, length 40 and view 200 give a delta of 140.
            case ScrollAlignment::End: delta = start + len - view; break;
            case ScrollAlignment::Center: delta = start + len / 2.f - view / 2.f; break;
            case ScrollAlignment::Nearest:
                if (start < 0.f) delta = start;
                else if (start + len > view) delta = std::min(start + len - view, start);
                break;
            }
            if (delta != 0.f) {
                float current = axis == 0 ? scroller->GetScrollLeft() : scroller->GetScrollTop();
                // SetScroll clamps, so a delta past the range stops at the edge.
                detail::SetScroll(scroller, axis, current + delta);
            }
        }
    }
}

bool Element::IsPointWithinElement(Vector2f point) {
    if (!state_->in_layout) return false;
    Vector<Element*> chain;
    for (Element* e = this; e; e = e->parent_) chain.push_back(e);
    // Transforms are applied from the root down, outermost first; a singular one anywhere gives
    // false.
    for (size_t i = chain.size(); i-- > 0;)
        if (!detail::MapInto(chain[i], point)) return false;
    // Only this element's own border box is tested; ancestors' clipping is not checked.
    return detail::InsideBorderBox(this, point);
}

Element* Context::GetElementAtPoint(Vector2f point, const Element* ignore_element, Element* element) const {
    if (element) {
        // Map the point through the transforms above the given element first.
        Vector<Element*> chain;
        // The given element is left out of the chain because HitTest maps through its own
        // transform.
        for (Element* e = element->GetParentNode(); e; e = e->GetParentNode()) chain.push_back(e);
        for (size_t i = chain.size(); i-- > 0;)
            if (!detail::MapInto(chain[i], point)) return nullptr;
        return detail::HitTest(element, point, ignore_element);
    }
    // Documents are tried last child first, so the topmost one wins.
    for (int i = root_->GetNumChildren(); i-- > 0;) {
        Element* doc = root_->GetChild(i);
        if (!doc->IsVisible()) continue;
        // An open drop-down box lies above everything else of its document.
        Vector<ObserverPtr<Element>> overlays = detail::OpenOverlays();
        for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
            if (Element* box = it->get(); box && box->GetOwnerDocument() == doc && box->IsVisible(true))
                if (Element* hit = GetElementAtPoint(point, ignore_element, box)) return hit;
        if (Element* hit = detail::HitTest(doc, point, ignore_element)) return hit;
    }
    return nullptr;
}

} // namespace Rml
