#pragma once
// The box of an element: content size and the padding, border and margin edges.
#include "Types.h"

namespace Rml {

enum class BoxArea : uint8_t { Margin, Border, Padding, Content, Auto };
enum class BoxEdge : uint8_t { Top, Right, Bottom, Left };
enum class BoxDirection : uint8_t { Vertical, Horizontal };

class Box {
public:
    Box() = default;
    explicit Box(Vector2f content) : content_(content) {}

    // Top-left of the area relative to the border box's top-left.
    Vector2f GetPosition(BoxArea area = BoxArea::Content) const;
    Vector2f GetSize(BoxArea area = BoxArea::Content) const;
    void SetContent(Vector2f content) { content_ = content; }
    void SetEdge(BoxArea area, BoxEdge edge, float size) { edges_[int(area)][int(edge)] = size; }
    float GetEdge(BoxArea area, BoxEdge edge) const { return edges_[int(area)][int(edge)]; }
    // Sum of the edges from the given area outward... of `area` inward up to the content.
    float GetCumulativeEdge(BoxArea area, BoxEdge edge) const;
    float GetSizeAcross(BoxDirection direction, BoxArea area_outer, BoxArea area_inner = BoxArea::Content) const;
    bool operator==(const Box& o) const;

private:
    Vector2f content_;
    float edges_[3][4] = {};
};

} // namespace Rml
