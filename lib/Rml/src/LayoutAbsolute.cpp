// Absolutely positioned boxes, placed against their containing block.
#include "LayoutEngine.h"

namespace Rml {
namespace detail {
namespace layout {

// Places one absolutely positioned element against its containing block `cb`. Insets and
// percentages resolve against cb's padding-box size, and the element is laid out for that key.
// Auto margins are then settled only where both opposite insets are set. The offset is stored
// relative to cb's border-box origin.
void LayoutEngine::LayoutAbsolute(const AbsoluteEntry& entry, Element* cb) {
    Element* a = entry.element;
    const ComputedValues& cv = a->State().computed;
    const Box& cbox = cb->State().box;
    Vector2f padding = cbox.GetSize(BoxArea::Padding);
    const float W = padding.x, H = padding.y;
    // The border widths are the padding box's offset from cb's border-box corner. Positions below
    // are worked out in padding-box terms and shifted back by this origin when the offset is
    // stored.
    Vector2f cb_origin(cbox.GetEdge(BoxArea::Border, BoxEdge::Left), cbox.GetEdge(BoxArea::Border, BoxEdge::Top));

    // Static position in the containing block's padding-box coordinates.
    Vector2f stat = entry.static_position;
    // The recorded static position is relative to static_parent. Adding each offset up the
    // offset_parent chain brings it into cb's coordinates; if the chain never meets cb, the walk
    // stops at a null parent.
    for (Element* p = entry.static_parent; p && p != cb; p = p->State().offset_parent) stat += p->State().offset;
    stat -= cb_origin;

    Edges ed = ComputeEdges(cv, W);
    // NaN marks an auto inset, or a percentage of an unknown base; the has_* flags below test for
    // it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float left = Resolve(cv.left(), W, nan), right = Resolve(cv.right(), W, nan);
    float top = Resolve(cv.top(), H, nan), bottom = Resolve(cv.bottom(), H, nan);
    bool has_l = !std::isnan(left), has_r = !std::isnan(right), has_t = !std::isnan(top), has_b = !std::isnan(bottom);

    LayoutKey key;
    key.cb_width = W;
    key.cb_height = H;
    // Only insets that are set take room. For example, W=500 with left=20 and right=30 leaves 450.
    key.avail_width = W - (has_l ? left : 0.f) - (has_r ? right : 0.f);
    bool width_auto = !Definite(cv.width(), W);
    bool height_auto = !Definite(cv.height(), H);
    // An auto width between two set insets fills the gap. With W=500, left=20, right=30 and
    // margins 10+10, the forced width is 430, and it never goes below zero.
    if (width_auto && has_l && has_r) key.forced_width = std::max(0.f, W - left - right - ed.MarginH());
    if (height_auto && has_t && has_b) key.forced_height = std::max(0.f, H - top - bottom - ed.MarginV());
    // Shrink-to-fit applies only to an auto width that the both-insets case above left unforced.
    key.shrink_to_fit = width_auto && key.forced_width < 0.f;
    LayoutElement(a, key);
    Box& box = a->State().box;
    Vector2f size = box.GetSize(BoxArea::Border);

    float ml = ed.margin[L], mr = ed.margin[R], mt = ed.margin[T], mb = ed.margin[B];
    // Auto margins share the leftover only when both insets and the width are fixed. With W=500,
    // insets 0, size.x=300 and both margins auto, free=200 and each margin gets 100. A negative
    // free is used as is.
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
    // A left inset wins, then a right inset measured back from the far edge, else the static
    // position. With W=500, right=30, mr=10 and width 200, x=260.
    float x = has_l ? left + ml : has_r ? W - right - mr - size.x : stat.x + ml;
    float y = has_t ? top + mt : has_b ? H - bottom - mb - size.y : stat.y + mt;
    SetChildOffset(a, cb, cb_origin + Vector2f(x, y));
}

} // namespace layout
} // namespace detail
} // namespace Rml
