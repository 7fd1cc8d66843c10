// Painting: backgrounds and borders with rounded corners, text, images, opacity,
// scissor regions for clipping overflow and transforms, sent to the render interface.
#include <algorithm>
#include <cmath>

#include <RmlUi/Core/Elements.h>

#include "Paint.h"

namespace Rml {
namespace detail {

// Geometry made for one paint generation of an element, relative to its border box.
struct PaintCache {
    uint32_t generation = 0;
    Box box;
    float opacity = -1.f;
    GeometryList geometry;
};

namespace {

RenderInterface* g_render = nullptr;

struct TextureEntry {
    TextureHandle handle = 0;
    Vector2i dimensions;
    bool loaded = false;
};
UnorderedMap<String, TextureEntry>& Textures() {
    return KeptUntilExit<UnorderedMap<String, TextureEntry>>();
}

// Opacity of 1 or more returns the colour unchanged; otherwise the alpha is scaled and rounded, so
// alpha 200 at opacity 0.5 gives 100, and a negative opacity clamps to 0 and gives alpha 0.
Colourb Fade(Colourb c, float opacity) {
    if (opacity >= 1.f) return c;
    c.alpha = byte(std::lround(float(c.alpha) * std::clamp(opacity, 0.f, 1.f)));
    return c;
}

// Points along a rounded rectangle, clockwise from the top-left corner's start. Every
// corner gets the same number of points so that an outer and an inner outline pair up.
constexpr int kCornerPoints = 8;
// Appends 4 * kCornerPoints points. Each corner sweeps a quarter turn starting at pi + c*pi/2;
// with y growing downward, corner 0 runs from its left point (angle pi) to its top point (3pi/2).
// Both ends of each arc are included, so a straight side is the segment between one corner's last
// point and the next corner's first. A zero radius gives kCornerPoints coincident points.
void RoundedOutline(Vector2f p0, Vector2f p1, const float radius[4], Vector<Vector2f>& out) {
    const float pi = 3.14159265358979f;
    // Corner centres: top-left, top-right, bottom-right, bottom-left.
    Vector2f centres[4] = {{p0.x + radius[0], p0.y + radius[0]},
                           {p1.x - radius[1], p0.y + radius[1]},
                           {p1.x - radius[2], p1.y - radius[2]},
                           {p0.x + radius[3], p1.y - radius[3]}};
    for (int c = 0; c < 4; c++) {
        float start = pi + float(c) * pi / 2.f;
        for (int i = 0; i < kCornerPoints; i++) {
            float a = start + (pi / 2.f) * float(i) / float(kCornerPoints - 1);
            out.push_back({centres[c].x + std::cos(a) * radius[c], centres[c].y + std::sin(a) * radius[c]});
        }
    }
}

// The radii scaled down together so that adjacent ones fit along each side.
void FitRadii(float r[4], Vector2f size) {
    // A single factor shrinks all four radii, so their ratios are kept.
    float f = 1.f;
    auto fit = [&](float a, float b, float len) {
        // For example, width 100 with top radii 80 and 40 gives f = 100/120, about 0.833, so the
        // radii become 66.7 and 33.3. The a + b > 0 test keeps the division away from zero.
        if (a + b > len && a + b > 0.f) f = std::min(f, len / (a + b));
    };
    fit(r[0], r[1], size.x);
    fit(r[3], r[2], size.x);
    fit(r[0], r[3], size.y);
    fit(r[1], r[2], size.y);
    // Negative radii end up as 0.
    for (int i = 0; i < 4; i++) r[i] = std::max(0.f, r[i] * f);
}

// Corners are pushed clockwise from p0 and split into triangles 0-1-2 and 0-2-3; the default UVs
// map the whole texture.
void AddQuad(Geometry& g, Vector2f p0, Vector2f p1, Colourb colour, Vector2f uv0 = {0, 0}, Vector2f uv1 = {1, 1}) {
    int base = int(g.vertices.size());
    g.vertices.push_back({p0, colour, uv0});
    g.vertices.push_back({{p1.x, p0.y}, colour, {uv1.x, uv0.y}});
    g.vertices.push_back({p1, colour, uv1});
    g.vertices.push_back({{p0.x, p1.y}, colour, {uv0.x, uv1.y}});
    for (int i : {0, 1, 2, 0, 2, 3}) g.indices.push_back(base + i);
}

// Output is in border-box coordinates, with the origin at the border's top-left corner; Draw adds
// the element's offset. Every triangle goes into the one batch returned by BatchFor.
void GenerateBackgroundBorder(const ComputedValues& cv, const Box& box, float opacity, GeometryList& out) {
    Vector2f border_size = box.GetSize(BoxArea::Border);
    if (border_size.x <= 0.f || border_size.y <= 0.f) return;
    // Side order is top, right, bottom, left, and the side loops below index bw and bc in the same
    // order.
    float bw[4] = {box.GetEdge(BoxArea::Border, BoxEdge::Top), box.GetEdge(BoxArea::Border, BoxEdge::Right),
                   box.GetEdge(BoxArea::Border, BoxEdge::Bottom), box.GetEdge(BoxArea::Border, BoxEdge::Left)};
    Colourb bc[4] = {Fade(cv.border_top_color(), opacity), Fade(cv.border_right_color(), opacity),
                     Fade(cv.border_bottom_color(), opacity), Fade(cv.border_left_color(), opacity)};
    Colourb bg = Fade(cv.background_color(), opacity);
    float radius[4] = {cv.border_top_left_radius(), cv.border_top_right_radius(), cv.border_bottom_right_radius(),
                       cv.border_bottom_left_radius()};
    FitRadii(radius, border_size);
    bool rounded = radius[0] > 0.f || radius[1] > 0.f || radius[2] > 0.f || radius[3] > 0.f;
    bool has_border = false;
    // A border is drawn only if at least one side is both wider than zero and not fully
    // transparent.
    for (int i = 0; i < 4; i++) has_border |= bw[i] > 0.f && bc[i].alpha > 0;

    Vector2f outer0{0.f, 0.f}, outer1 = border_size;
    Vector2f inner0{bw[3], bw[0]}, inner1{border_size.x - bw[1], border_size.y - bw[2]};
    // Borders wider than the box collapse the inner rectangle to zero size instead of inverting
    // it: width 10 with left and right widths of 6 gives inner0.x = 6 and inner1.x = 4, raised to
    // 6.
    inner1.x = std::max(inner1.x, inner0.x);
    inner1.y = std::max(inner1.y, inner0.y);
    // Inner radii: the outer radius less the adjoining border widths.
    float inner_radius[4] = {
        std::max(0.f, radius[0] - std::max(bw[3], bw[0])), std::max(0.f, radius[1] - std::max(bw[1], bw[0])),
        std::max(0.f, radius[2] - std::max(bw[1], bw[2])), std::max(0.f, radius[3] - std::max(bw[3], bw[2]))};

    Geometry& g = BatchFor(out, 0, -1);
    if (!rounded) {
        // The background fills only the inner (padding) rectangle, because the border trapezoids
        // cover the rest; a zero-area inner rectangle adds no quad.
        if (bg.alpha > 0 && inner1.x > inner0.x && inner1.y > inner0.y) AddQuad(g, inner0, inner1, bg);
        if (has_border) {
            // Four trapezoids meeting on the corner diagonals.
            Vector2f o[4] = {outer0, {outer1.x, outer0.y}, outer1, {outer0.x, outer1.y}};
            Vector2f in[4] = {inner0, {inner1.x, inner0.y}, inner1, {inner0.x, inner1.y}};
            for (int side = 0; side < 4; side++) {
                if (bw[side] <= 0.f || bc[side].alpha == 0) continue;
                int a = side, b = (side + 1) % 4;
                int base = int(g.vertices.size());
                g.vertices.push_back({o[a], bc[side], {}});
                g.vertices.push_back({o[b], bc[side], {}});
                g.vertices.push_back({in[b], bc[side], {}});
                g.vertices.push_back({in[a], bc[side], {}});
                for (int i : {0, 1, 2, 0, 2, 3}) g.indices.push_back(base + i);
            }
        }
        return;
    }
    // Both outlines have the same point count, so point i of outer pairs with point i of inner
    // when the border strip is built.
    Vector<Vector2f> outer, inner;
    RoundedOutline(outer0, outer1, radius, outer);
    RoundedOutline(inner0, inner1, inner_radius, inner);
    int n = int(inner.size());
    if (bg.alpha > 0) {
        // The fill is a fan from the inner rectangle's centre to each consecutive pair of outline
        // points; the last pair wraps back to point 0.
        Vector2f centre = (inner0 + inner1) * 0.5f;
        int base = int(g.vertices.size());
        g.vertices.push_back({centre, bg, {}});
        for (const Vector2f& p : inner) g.vertices.push_back({p, bg, {}});
        for (int i = 0; i < n; i++) {
            g.indices.push_back(base);
            g.indices.push_back(base + 1 + i);
            g.indices.push_back(base + 1 + (i + 1) % n);
        }
    }
    if (has_border) {
        // Each point takes the colour of the side it lies on; corners split halfway.
        // Sides in outline order: corner 0 joins left (3) to top (0), and so on.
        int base = int(g.vertices.size());
        // Each outline point gives two vertices: outer at base + 2i and inner at base + 2i + 1.
        for (int i = 0; i < n; i++) {
            int corner = i / kCornerPoints, k = i % kCornerPoints;
            // The first half of a corner's points take the preceding side's colour and the rest
            // the following side's. For example, i = 9 is corner 1 with k = 1, so it gets side 0
            // (top); i = 13 is corner 1 with k = 5, so it gets side 1 (right).
            int side = k < kCornerPoints / 2 ? (corner + 3) % 4 : corner;
            g.vertices.push_back({outer[size_t(i)], bc[side], {}});
            g.vertices.push_back({inner[size_t(i)], bc[side], {}});
        }
        for (int i = 0; i < n; i++) {
            int j = (i + 1) % n;
            int corner = i / kCornerPoints, k = i % kCornerPoints;
            int side = k < kCornerPoints / 2 ? (corner + 3) % 4 : corner;
            // A segment is skipped only when its side and both neighbouring sides have zero width,
            // so corner arcs next to a bordered side are kept. Unlike the square path, colour
            // alpha is not tested here.
            if (bw[side] <= 0.f && bw[(side + 1) % 4] <= 0.f && bw[(side + 3) % 4] <= 0.f) continue;
            int o0 = base + 2 * i, i0 = o0 + 1, o1 = base + 2 * j, i1 = o1 + 1;
            // Each segment is the quad outer i, outer j, inner j, inner i, split into two
            // triangles.
            for (int idx : {o0, o1, i1, o0, i1, i0}) g.indices.push_back(idx);
        }
    }
}

// Geometry produced here is cached by Paint, so it must depend only on the computed values, box,
// text runs and opacity. Text elements yield only their text; every other element yields its
// background and border.
void GenerateElement(Element* e, float opacity, GeometryList& out) {
    ElementState& st = e->State();
    const ComputedValues& cv = st.computed;
    if (auto* text = dynamic_cast<ElementText*>(e)) {
        (void)text;
        if (st.text_runs.empty()) return;
        FontDescription font{cv.font_family(), cv.font_style(), cv.font_weight(), cv.font_size()};
        float ascent = 0.f, descent = 0.f;
        // Run positions are shifted down by the font's ascent; when there is no metrics interface,
        // ascent stays 0 and the runs are drawn at their stored positions.
        if (FontMetricsInterface* m = GetFontMetricsInterface()) m->GetLineMetrics(font, ascent, descent);
        Colourb colour = Fade(cv.color(), opacity);
        for (const auto& run : st.text_runs)
            GenerateText(font, run.text, {run.position.x, run.position.y + ascent}, colour, cv.letter_spacing(), out);
        return;
    }
    GenerateBackgroundBorder(cv, st.box, opacity, out);
}

// Geometry made every frame: images ask for their texture each time, so that a released
// source is loaded again, and a text field's caret follows focus.
void GenerateLive(Element* e, float opacity, GeometryList& out) {
    // Only the first matching type adds geometry; other elements add nothing. The caller clears
    // the list before each call.
    if (auto* image = dynamic_cast<ElementImage*>(e)) image->GenerateGeometry(opacity, out);
    else if (auto* svg = dynamic_cast<ElementSVG*>(e)) svg->GenerateGeometry(opacity, out);
    else if (auto* input = dynamic_cast<ElementFormControlInput*>(e)) input->GenerateCaret(opacity, out);
}

// Only six entries are written: a and b go in the first column, c and d in the second, and the
// translation e, f in the last column. All other entries keep the Matrix4f default.
Matrix4f ToMatrix(const Affine& m) {
    Matrix4f r;
    r(0, 0) = m.a;
    r(1, 0) = m.b;
    r(0, 1) = m.c;
    r(1, 1) = m.d;
    r(0, 3) = m.e;
    r(1, 3) = m.f;
    return r;
}

// One Painter is made for each Render call. It mirrors the render interface's scissor and
// transform state so that repeated calls are skipped. The transforms stack must never be empty,
// because Paint and ApplyTransform read its back.
struct Painter {
    RenderInterface* ri = nullptr;
    Vector2i dimensions;
    // Current scissor in context coordinates; w < 0 means none.
    struct Rect {
        float x0, y0, x1, y1;
    };
    // Each entry is already intersected with the entry below it, so only the top is ever sent.
    Vector<Rect> scissors;
    Vector<Affine> transforms;
    bool scissor_enabled = false;
    // Holds the last rectangle passed to SetScissorRegion; it is compared before every call so
    // repeats are not sent.
    Rect applied_scissor{0, 0, -1, -1};
    Affine applied_transform;
    // Scratch list reused for each element's per-frame geometry.
    GeometryList live;
    // Open drop-down boxes, drawn once the rest of the document is.
    struct Deferred {
        Element* element;
        float opacity;
        Affine transform;
    };
    Vector<Deferred> deferred;
    // Set while deferred elements are replayed, so that Paint draws them instead of deferring them
    // again.
    bool painting_overlays = false;

    void PaintDocument(Element* doc) {
        deferred.clear();
        Paint(doc, 1.f);
        painting_overlays = true;
        for (size_t i = 0; i < deferred.size(); i++) {
            Deferred d = deferred[i];
            // The scissor stack is emptied so the overlay is not clipped by its ancestors'
            // overflow, then restored afterwards. Paint balances its own pushes and pops, so the
            // stack is empty here after the document pass anyway.
            Vector<Rect> saved_scissors = std::move(scissors);
            scissors.clear();
            ApplyScissor();
            // The stored transform is already fully composed, so it is pushed as is rather than
            // multiplied onto the current top.
            transforms.push_back(d.transform);
            ApplyTransform();
            Paint(d.element, d.opacity);
            transforms.pop_back();
            ApplyTransform();
            scissors = std::move(saved_scissors);
        }
        painting_overlays = false;
    }

    // Enabling and disabling are sent only when the state changes. The float rectangle is widened
    // to whole pixels: x0 = 10.4 and x1 = 20.2 give x = 10 and width 11. A zero or inverted
    // rectangle is sent with width or height 0.
    void ApplyScissor() {
        if (scissors.empty()) {
            if (scissor_enabled) ri->EnableScissorRegion(false);
            scissor_enabled = false;
            return;
        }
        const Rect& r = scissors.back();
        if (!scissor_enabled) ri->EnableScissorRegion(true);
        scissor_enabled = true;
        if (r.x0 != applied_scissor.x0 || r.y0 != applied_scissor.y0 || r.x1 != applied_scissor.x1 ||
            r.y1 != applied_scissor.y1) {
            int x = int(std::floor(r.x0)), y = int(std::floor(r.y0));
            ri->SetScissorRegion(x, y, std::max(0, int(std::ceil(r.x1)) - x), std::max(0, int(std::ceil(r.y1)) - y));
            applied_scissor = r;
        }
    }

    void ApplyTransform() {
        const Affine& m = transforms.back();
        if (m.a == applied_transform.a && m.b == applied_transform.b && m.c == applied_transform.c &&
            m.d == applied_transform.d && m.e == applied_transform.e && m.f == applied_transform.f)
            return;
        // An identity transform is sent as null rather than as a matrix.
        if (m.IsIdentity()) {
            ri->SetTransform(nullptr);
        } else {
            Matrix4f mat = ToMatrix(m);
            ri->SetTransform(&mat);
        }
        applied_transform = m;
    }

    // Empty batches are skipped. A batch with atlas_page of 0 or more uses that atlas page's
    // texture; otherwise it uses its own texture. The translation is passed with every batch.
    void Draw(GeometryList& list, Vector2f translation) {
        for (Geometry& g : list) {
            if (g.indices.empty()) continue;
            TextureHandle texture = g.atlas_page >= 0 ? AtlasTexture(g.atlas_page) : g.texture;
            ri->RenderGeometry(g.vertices.data(), int(g.vertices.size()), g.indices.data(), int(g.indices.size()),
                               texture, translation);
        }
    }

    void Paint(Element* e, float parent_opacity) {
        ElementState& st = e->State();
        // An element out of layout, or with display none, skips its whole subtree, children
        // included.
        if (!st.in_layout) return;
        const ComputedValues& cv = st.computed;
        if (cv.display() == Style::Display::None) return;
        // Opacity multiplies down the tree: a parent at 0.5 and a child at 0.4 give 0.2. A result
        // of zero hides the subtree.
        float opacity = parent_opacity * std::clamp(cv.opacity(), 0.f, 1.f);
        if (opacity <= 0.f) return;
        if (!painting_overlays && IsOpenOverlay(e)) {
            // The parent's opacity and the transform before the element's own are stored, because
            // the replay runs Paint again, which reapplies both.
            deferred.push_back({e, parent_opacity, transforms.back()});
            return;
        }

        Affine own;
        // The element's own transform is composed after the accumulated one, as transforms.back()
        // * own.
        bool transformed = ElementTransform(e, own);
        if (transformed) {
            transforms.push_back(transforms.back() * own);
            ApplyTransform();
        }

        Vector2f offset = AbsoluteBorderOffset(e);
        // The offset is rounded to whole pixels, so 10.6 becomes 11 and cached geometry lands on
        // the pixel grid.
        offset = {std::round(offset.x), std::round(offset.y)};
        // Hidden visibility skips only this element's own drawing; its children are still painted
        // and can be visible.
        if (cv.visibility() == Style::Visibility::Visible) {
            if (!st.paint_cache) st.paint_cache = std::make_shared<PaintCache>();
            PaintCache& cache = *st.paint_cache;
            // Opacity is baked into vertex colours by Fade, so a change in effective opacity
            // forces regeneration, as do a new paint generation and a changed box.
            if (cache.generation != st.paint_generation || cache.opacity != opacity || !(cache.box == st.box)) {
                cache.geometry.clear();
                GenerateElement(e, opacity, cache.geometry);
                cache.generation = st.paint_generation;
                cache.opacity = opacity;
                cache.box = st.box;
            }
            Draw(cache.geometry, offset);
            // Live geometry is rebuilt every frame and never cached.
            live.clear();
            GenerateLive(e, opacity, live);
            Draw(live, offset);
        }

        // Any non-visible overflow on either axis clips both axes to the padding box.
        bool clips = cv.overflow_x() != Style::Overflow::Visible || cv.overflow_y() != Style::Overflow::Visible;
        if (clips) {
            Vector2f p = offset + st.box.GetPosition(BoxArea::Padding);
            Vector2f s = st.box.GetSize(BoxArea::Padding);
            Rect r{p.x, p.y, p.x + s.x, p.y + s.y};
            // Under rotation the clip is looser than the box itself: a 10x10 box turned 45 degrees
            // is clipped to about 14.1x14.1.
            if (!transforms.back().IsIdentity()) {
                // A scissor is an axis-aligned screen rectangle: take the bounds of the mapped box.
                const Affine& m = transforms.back();
                Vector2f c[4] = {m.Apply({r.x0, r.y0}), m.Apply({r.x1, r.y0}), m.Apply({r.x1, r.y1}),
                                 m.Apply({r.x0, r.y1})};
                r = {c[0].x, c[0].y, c[0].x, c[0].y};
                for (auto& q : c)
                    r = {std::min(r.x0, q.x), std::min(r.y0, q.y), std::max(r.x1, q.x), std::max(r.y1, q.y)};
            }
            if (!scissors.empty()) {
                const Rect& o = scissors.back();
                // The rectangle is intersected with the parent's clip. A disjoint result is then
                // clamped to zero size instead of inverted, and ApplyScissor sends it as an empty
                // region.
                r = {std::max(r.x0, o.x0), std::max(r.y0, o.y0), std::min(r.x1, o.x1), std::min(r.y1, o.y1)};
                r.x1 = std::max(r.x1, r.x0);
                r.y1 = std::max(r.y1, r.y0);
            }
            scissors.push_back(r);
        }

        // In-flow children first, then positioned ones on top, then the scrollbars.
        int dom = e->GetNumChildren(), all = e->GetNumChildren(true);
        // Pass 0 paints static children and pass 1 the rest; within a pass, children keep their
        // order.
        for (int pass = 0; pass < 2; pass++)
            for (int i = 0; i < dom; i++) {
                Element* c = e->GetChild(i);
                bool positioned = c->State().computed.position() != Style::Position::Static;
                if (positioned != (pass == 1)) continue;
                // The pushed rectangle is only sent here, before each child. An element with no
                // children sends nothing, and this also restores the clip if a child changed it.
                if (clips) ApplyScissor();
                Paint(c, opacity);
            }
        // Children from dom up to all are counted only by GetNumChildren(true); they are painted
        // last, in index order.
        for (int i = dom; i < all; i++) {
            if (clips) ApplyScissor();
            Paint(e->GetChild(i), opacity);
        }

        // Popping restores the parent's clip, or disables scissoring when the stack empties.
        if (clips) {
            scissors.pop_back();
            ApplyScissor();
        }
        if (transformed) {
            transforms.pop_back();
            ApplyTransform();
        }
    }
};

} // namespace

// Each visible child of the root is painted as a document, in child order, so later documents
// cover earlier ones. Afterwards the interface is left with scissoring off and no transform.
void Engine::Render(Context* context) {
    RenderInterface* ri = g_render;
    if (!ri) return;
    Painter painter;
    painter.ri = ri;
    painter.dimensions = context->GetDimensions();
    // This base entry is what Paint and ApplyTransform read when nothing else has been pushed.
    painter.transforms.push_back(Affine{});
    Element* root = context->GetRootElement();
    for (int i = 0; i < root->GetNumChildren(); i++) {
        Element* doc = root->GetChild(i);
        if (!doc->IsVisible()) continue;
        painter.PaintDocument(doc);
    }
    if (painter.scissor_enabled) ri->EnableScissorRegion(false);
    if (!painter.applied_transform.IsIdentity()) ri->SetTransform(nullptr);
}

// Results are cached by source. A failed load is cached too, so later calls return false with no
// retry and no repeated warning until ReleaseTexture removes the entry. An empty source, or no
// interface, returns false.
bool LoadTextureSource(const String& source, TextureHandle& handle, Vector2i& dimensions) {
    if (!g_render || source.empty()) return false;
    auto& textures = Textures();
    auto it = textures.find(source);
    if (it == textures.end()) {
        TextureEntry entry;
        entry.loaded = g_render->LoadTexture(entry.handle, entry.dimensions, source);
        if (!entry.loaded) Log::Message(Log::LT_WARNING, "Could not load texture '%s'", source.c_str());
        it = textures.emplace(source, entry).first;
    }
    handle = it->second.handle;
    dimensions = it->second.dimensions;
    return it->second.loaded;
}

// Only the first call for a key uses pixels and dimensions; later calls return the cached handle
// and ignore both.
bool GenerateTextureSource(const String& key, const byte* pixels, Vector2i dimensions, TextureHandle& handle) {
    if (!g_render) return false;
    auto& textures = Textures();
    auto it = textures.find(key);
    if (it == textures.end()) {
        TextureEntry entry;
        entry.dimensions = dimensions;
        entry.loaded = g_render->GenerateTexture(entry.handle, pixels, dimensions);
        it = textures.emplace(key, entry).first;
    }
    handle = it->second.handle;
    return it->second.loaded;
}

// Also true for entries whose load or generation failed.
bool HasTextureSource(const String& key) {
    return Textures().count(key) != 0;
}

} // namespace detail

// Setting a different interface, null included, drops every cached entry without calling
// ReleaseTexture on the old one; setting the same pointer keeps the cache.
void SetRenderInterface(RenderInterface* render_interface) {
    if (render_interface != detail::g_render) {
        // Handles of the old interface mean nothing to a new one.
        detail::Textures().clear();
        detail::ForgetAtlasTextures(false);
    }
    detail::g_render = render_interface;
}
RenderInterface* GetRenderInterface() {
    return detail::g_render;
}

bool ReleaseTexture(const String& source) {
    auto& textures = detail::Textures();
    bool released = false;
    // Generated textures made from the source (SVG renderings) are keyed "source|...".
    for (auto it = textures.begin(); it != textures.end();) {
        // Matches the exact key or any key that starts with source + "|": "a.svg" matches
        // "a.svg|x" but not "a.svg2". Keys shorter than the prefix compare unequal.
        if (it->first == source || it->first.compare(0, source.size() + 1, source + "|") == 0) {
            // Without an interface, entries are erased without being released.
            if (it->second.loaded && detail::g_render) detail::g_render->ReleaseTexture(it->second.handle);
            it = textures.erase(it);
            released = true;
        } else {
            ++it;
        }
    }
    return released;
}

// Releases every loaded texture through the current interface, then empties the cache.
void ReleaseTextures() {
    auto& textures = detail::Textures();
    for (auto& [source, entry] : textures)
        if (entry.loaded && detail::g_render) detail::g_render->ReleaseTexture(entry.handle);
    textures.clear();
    detail::ForgetAtlasTextures(true);
}

// Always returns true; with no render interface it draws nothing.
bool Context::Render() {
    detail::Engine::Render(this);
    return true;
}

} // namespace Rml
