// The cascade: matching rules, local properties, inheritance and computed values.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Internal.h"

namespace Rml {
namespace detail {
namespace {

using namespace Style;

// Converts a length property to pixels. PX and plain numbers pass through ClampLength, and DP
// values are first scaled by dp_ratio, so 10dp at a ratio of 1.5 gives 15. Any other unit, such as
// a percentage or a keyword, yields 0.
float Length(const Property& p, float dp_ratio) {
    float v = p.value.Get<float>();
    switch (p.unit) {
    case Unit::PX:
    case Unit::NUMBER: return ClampLength(v);
    case Unit::DP: return ClampLength(v * dp_ratio);
    default: return 0.f;
    }
}

// A border width in device pixels, snapped as a browser does: a width between 0 and 1 pixel
// becomes one pixel, so a thin border does not vanish at a small scale, and a wider one is
// rounded down to whole pixels. Layout and painting both use this width. The slack keeps a
// product of dp and the ratio that misses a whole pixel only by float rounding (1.8dp at
// 1800/1080 is 2.9999998) on that pixel.
float BorderWidth(const Property& p, float dp_ratio) {
    float v = Length(p, dp_ratio);
    // Zero, negative and NaN widths all fail this test and give no border, so a non-length unit,
    // which Length turns into 0, also means no border.
    if (!(v > 0.f)) return 0.f;
    if (v < 1.f) return 1.f;
    return std::floor(v * (1.f + 2.f * std::numeric_limits<float>::epsilon()));
}

// A keyword always means auto here, whichever keyword it is. Percentages keep their number,
// limited to ±kMaxPercent, for layout to resolve later against the containing size. Everything
// else becomes a pixel length.
LengthPercentageAuto ToLPA(const Property& p, float dp_ratio) {
    if (p.unit == Unit::KEYWORD) return {LengthPercentageAuto::Auto};
    if (p.unit == Unit::PERCENT)
        return {LengthPercentageAuto::Percentage, std::clamp(p.value.Get<float>(), -kMaxPercent, kMaxPercent)};
    return {LengthPercentageAuto::Length, Length(p, dp_ratio)};
}
// Like ToLPA but without auto, so a keyword falls through to Length and becomes a 0 length.
LengthPercentage ToLP(const Property& p, float dp_ratio) {
    if (p.unit == Unit::PERCENT)
        return {LengthPercentage::Percentage, std::clamp(p.value.Get<float>(), -kMaxPercent, kMaxPercent)};
    return {LengthPercentage::Length, Length(p, dp_ratio)};
}
// A keyword value selects a Nav mode from its stored int. Any other value is taken as a selector
// string, with the type set to Nav::Auto.
NavValue ToNav(const Property& p) {
    NavValue n;
    if (p.unit == Unit::KEYWORD) n.type = Nav(p.value.Get<int>());
    else {
        n.type = Nav::Auto;
        n.selector = p.value.Get<String>();
    }
    return n;
}
// Casts the keyword's stored int straight to the enum E; callers that need a range limit apply it
// themselves, as Display and Position do below.
template <typename E> E Keyword(const Property& p) {
    return E(p.value.Get<int>());
}

// One pointer per property id to the value that won the cascade, or null where nothing was
// specified. Slot 0 is never filled.
struct Inputs {
    const Property* props[NumPropertyIds] = {};
};

// Compares only the fields that RML_COMPUTED_VALUES flags as inherited, by expanding the list into
// one test per field. line_height_multiplier_ is compared as well, because children derive their
// line height from it.
bool InheritedEqual(const ComputedValues& a, const ComputedValues& b) {
#define RML_CMP(type, name, inh)                                                                                       \
    if (inh && !(a.name##_ == b.name##_)) return false;
    RML_COMPUTED_VALUES(RML_CMP)
#undef RML_CMP
    return a.line_height_multiplier_ == b.line_height_multiplier_;
}

// Whether a change between two computed states needs a new layout (colours, opacity,
// cursors and transforms only need a repaint).
bool LayoutEqual(const ComputedValues& a, const ComputedValues& b) {
    return a.margin_top_ == b.margin_top_ && a.margin_right_ == b.margin_right_ &&
           a.margin_bottom_ == b.margin_bottom_ && a.margin_left_ == b.margin_left_ &&
           a.padding_top_ == b.padding_top_ && a.padding_right_ == b.padding_right_ &&
           a.padding_bottom_ == b.padding_bottom_ && a.padding_left_ == b.padding_left_ &&
           a.border_top_width_ == b.border_top_width_ && a.border_right_width_ == b.border_right_width_ &&
           a.border_bottom_width_ == b.border_bottom_width_ && a.border_left_width_ == b.border_left_width_ &&
           a.display_ == b.display_ && a.position_ == b.position_ && a.top_ == b.top_ && a.right_ == b.right_ &&
           a.bottom_ == b.bottom_ && a.left_ == b.left_ && a.width_ == b.width_ && a.min_width_ == b.min_width_ &&
           a.max_width_ == b.max_width_ && a.height_ == b.height_ && a.min_height_ == b.min_height_ &&
           a.max_height_ == b.max_height_ && a.box_sizing_ == b.box_sizing_ && a.overflow_x_ == b.overflow_x_ &&
           a.overflow_y_ == b.overflow_y_ && a.font_family_ == b.font_family_ && a.font_style_ == b.font_style_ &&
           a.font_weight_ == b.font_weight_ && a.font_size_ == b.font_size_ && a.letter_spacing_ == b.letter_spacing_ &&
           a.line_height_ == b.line_height_ && a.text_align_ == b.text_align_ &&
           a.text_transform_ == b.text_transform_ && a.white_space_ == b.white_space_ &&
           a.flex_direction_ == b.flex_direction_ && a.flex_grow_ == b.flex_grow_ && a.flex_shrink_ == b.flex_shrink_ &&
           a.flex_basis_ == b.flex_basis_ && a.justify_content_ == b.justify_content_ &&
           a.align_items_ == b.align_items_ && a.align_self_ == b.align_self_ && a.row_gap_ == b.row_gap_ &&
           a.column_gap_ == b.column_gap_;
}

} // namespace

// Builds an element's computed values in three steps: it collects one winning Property per id from
// matched rules and local properties, converts each property to its computed form (taking
// inherited ones from the parent where nothing is specified), and then compares the result with
// the previous state. That comparison decides whether layout is marked dirty and whether children
// must be recomputed.
void Engine::ComputeElement(Element* e, const ComputedValues* parent, float dp_ratio) {
    ElementState& st = e->State();
    Inputs in;
    // MatchRules sorts rules by ascending specificity and then source order. A later rule
    // therefore overwrites an earlier rule's pointer for the same id, and the strongest rule wins.
    for (const CompiledRule* r : st.matched)
        for (const auto& [id, p] : r->rule->properties->GetProperties()) in.props[int(id)] = &p;
    // Local properties are applied after every rule, so they override all of them. Ids outside
    // 1..NumPropertyIds-1 are skipped, which keeps the array index in range.
    for (const auto& [id, p] : st.local.GetProperties())
        if (int(id) > 0 && int(id) < NumPropertyIds) in.props[int(id)] = &p;

    const ComputedValues* inherit_from = parent;

    // A function-local static, so the table of default values from StyleSheetSpecification is
    // built once, on the first call, and then shared by every element. Slot 0 is left null.
    struct Defaults {
        const Property* values[NumPropertyIds] = {};
        Defaults() {
            for (int i = 1; i < NumPropertyIds; i++)
                values[i] = &StyleSheetSpecification::GetProperty(PropertyId(i))->default_value;
        }
    };
    static const Defaults defaults;
    ComputedValues cv;
    // Returns the specified value when there is one, otherwise the property's default value.
    auto get = [&](PropertyId id) -> const Property& {
        const Property* p = in.props[int(id)];
        return p ? *p : *defaults.values[int(id)];
    };
    // Inherited properties without a specified value copy the parent's computed value.
    auto inherit = [&](PropertyId id) { return inherit_from && !in.props[int(id)]; };

    // Font size first: percentages and line-height depend on it.
    if (inherit(PropertyId::FontSize)) cv.font_size_ = inherit_from->font_size_;
    else {
        const Property& p = get(PropertyId::FontSize);
        // The root has no parent, so 12 serves as the base for percentages. Under a 16px parent,
        // 150% gives 24.
        float parent_size = inherit_from ? inherit_from->font_size_ : 12.f;
        cv.font_size_ =
            ClampLength(p.unit == Unit::PERCENT ? parent_size * p.value.Get<float>() / 100.f : Length(p, dp_ratio));
    }

    // Properties not read through inherit(), such as margins, borders and background colour, never
    // take the parent's value: when unspecified they use their default.
    cv.margin_top_ = ToLPA(get(PropertyId::MarginTop), dp_ratio);
    cv.margin_right_ = ToLPA(get(PropertyId::MarginRight), dp_ratio);
    cv.margin_bottom_ = ToLPA(get(PropertyId::MarginBottom), dp_ratio);
    cv.margin_left_ = ToLPA(get(PropertyId::MarginLeft), dp_ratio);
    cv.padding_top_ = ToLP(get(PropertyId::PaddingTop), dp_ratio);
    cv.padding_right_ = ToLP(get(PropertyId::PaddingRight), dp_ratio);
    cv.padding_bottom_ = ToLP(get(PropertyId::PaddingBottom), dp_ratio);
    cv.padding_left_ = ToLP(get(PropertyId::PaddingLeft), dp_ratio);
    cv.border_top_width_ = BorderWidth(get(PropertyId::BorderTopWidth), dp_ratio);
    cv.border_right_width_ = BorderWidth(get(PropertyId::BorderRightWidth), dp_ratio);
    cv.border_bottom_width_ = BorderWidth(get(PropertyId::BorderBottomWidth), dp_ratio);
    cv.border_left_width_ = BorderWidth(get(PropertyId::BorderLeftWidth), dp_ratio);
    cv.border_top_color_ = get(PropertyId::BorderTopColor).value.Get<Colourb>();
    cv.border_right_color_ = get(PropertyId::BorderRightColor).value.Get<Colourb>();
    cv.border_bottom_color_ = get(PropertyId::BorderBottomColor).value.Get<Colourb>();
    cv.border_left_color_ = get(PropertyId::BorderLeftColor).value.Get<Colourb>();
    cv.border_top_left_radius_ = Length(get(PropertyId::BorderTopLeftRadius), dp_ratio);
    cv.border_top_right_radius_ = Length(get(PropertyId::BorderTopRightRadius), dp_ratio);
    cv.border_bottom_right_radius_ = Length(get(PropertyId::BorderBottomRightRadius), dp_ratio);
    cv.border_bottom_left_radius_ = Length(get(PropertyId::BorderBottomLeftRadius), dp_ratio);
    {
        int d = get(PropertyId::Display).value.Get<int>();
        // A keyword value outside the known Display range falls back to Block.
        cv.display_ = (d < 0 || d > int(Display::TableCell)) ? Display::Block : Display(d);
    }
    cv.position_ = Keyword<Position>(get(PropertyId::Position));
    // Any position keyword above the fourth enum value is treated as Static.
    if (int(cv.position_) > 3) cv.position_ = Position::Static;
    cv.top_ = ToLPA(get(PropertyId::Top), dp_ratio);
    cv.right_ = ToLPA(get(PropertyId::Right), dp_ratio);
    cv.bottom_ = ToLPA(get(PropertyId::Bottom), dp_ratio);
    cv.left_ = ToLPA(get(PropertyId::Left), dp_ratio);
    cv.width_ = ToLPA(get(PropertyId::Width), dp_ratio);
    cv.height_ = ToLPA(get(PropertyId::Height), dp_ratio);
    cv.min_width_ = ToLP(get(PropertyId::MinWidth), dp_ratio);
    cv.min_height_ = ToLP(get(PropertyId::MinHeight), dp_ratio);
    cv.max_width_ = ToLPA(get(PropertyId::MaxWidth), dp_ratio);
    cv.max_height_ = ToLPA(get(PropertyId::MaxHeight), dp_ratio);
    cv.box_sizing_ = Keyword<BoxSizing>(get(PropertyId::BoxSizing));
    cv.visibility_ =
        inherit(PropertyId::Visibility) ? inherit_from->visibility_ : Keyword<Visibility>(get(PropertyId::Visibility));
    cv.overflow_x_ = Keyword<Overflow>(get(PropertyId::OverflowX));
    cv.overflow_y_ = Keyword<Overflow>(get(PropertyId::OverflowY));
    cv.background_color_ = get(PropertyId::BackgroundColor).value.Get<Colourb>();
    cv.color_ = inherit(PropertyId::Color) ? inherit_from->color_ : get(PropertyId::Color).value.Get<Colourb>();
    cv.image_color_ = get(PropertyId::ImageColor).value.Get<Colourb>();
    cv.opacity_ = get(PropertyId::Opacity).value.Get<float>();
    cv.font_family_ =
        inherit(PropertyId::FontFamily) ? inherit_from->font_family_ : get(PropertyId::FontFamily).value.Get<String>();
    cv.font_style_ =
        inherit(PropertyId::FontStyle) ? inherit_from->font_style_ : Keyword<FontStyle>(get(PropertyId::FontStyle));
    cv.font_weight_ =
        inherit(PropertyId::FontWeight) ? inherit_from->font_weight_ : Keyword<FontWeight>(get(PropertyId::FontWeight));
    cv.letter_spacing_ = inherit(PropertyId::LetterSpacing) ? inherit_from->letter_spacing_
                                                            : Length(get(PropertyId::LetterSpacing), dp_ratio);
    // An inherited multiplier is re-applied to this element's own font size: a parent with
    // line-height 1.5 and font size 10 gets 15, and a child with font size 20 that inherits it
    // gets 30. If the multiplier is not positive, the parent's absolute line height is copied
    // instead.
    if (inherit(PropertyId::LineHeight)) {
        cv.line_height_multiplier_ = inherit_from->line_height_multiplier_;
        cv.line_height_ =
            cv.line_height_multiplier_ > 0.f ? cv.line_height_multiplier_ * cv.font_size_ : inherit_from->line_height_;
    } else {
        const Property& p = get(PropertyId::LineHeight);
        if (p.unit == Unit::NUMBER || p.unit == Unit::KEYWORD) {
            // Plain numbers and keywords store a multiplier so that it can be inherited
            // proportionally, and any keyword counts as 1.2.
            cv.line_height_multiplier_ = p.unit == Unit::KEYWORD ? 1.2f : p.value.Get<float>();
            cv.line_height_ = cv.line_height_multiplier_ * cv.font_size_;
        } else if (p.unit == Unit::PERCENT) {
            // Percentages and lengths leave the multiplier at its default value in ComputedValues,
            // so children copy the resulting pixel height. For example, 150% of 16 gives 24, and a
            // child with font size 32 still inherits 24.
            cv.line_height_ = cv.font_size_ * p.value.Get<float>() / 100.f;
        } else {
            cv.line_height_ = Length(p, dp_ratio);
        }
    }
    // Applied to every branch, including the inherited and multiplied ones.
    cv.line_height_ = ClampLength(cv.line_height_);
    cv.text_align_ =
        inherit(PropertyId::TextAlign) ? inherit_from->text_align_ : Keyword<TextAlign>(get(PropertyId::TextAlign));
    cv.text_transform_ = inherit(PropertyId::TextTransform) ? inherit_from->text_transform_
                                                            : Keyword<TextTransform>(get(PropertyId::TextTransform));
    cv.white_space_ =
        inherit(PropertyId::WhiteSpace) ? inherit_from->white_space_ : Keyword<WhiteSpace>(get(PropertyId::WhiteSpace));
    cv.cursor_ = inherit(PropertyId::Cursor) ? inherit_from->cursor_ : get(PropertyId::Cursor).value.Get<String>();
    cv.drag_ = Keyword<Drag>(get(PropertyId::Drag));
    cv.tab_index_ = Keyword<TabIndex>(get(PropertyId::TabIndex));
    cv.focus_ = inherit(PropertyId::Focus) ? inherit_from->focus_ : Keyword<Focus>(get(PropertyId::Focus));
    cv.pointer_events_ = inherit(PropertyId::PointerEvents) ? inherit_from->pointer_events_
                                                            : Keyword<PointerEvents>(get(PropertyId::PointerEvents));
    cv.nav_up_ = ToNav(get(PropertyId::NavUp));
    cv.nav_right_ = ToNav(get(PropertyId::NavRight));
    cv.nav_down_ = ToNav(get(PropertyId::NavDown));
    cv.nav_left_ = ToNav(get(PropertyId::NavLeft));
    cv.flex_direction_ = Keyword<FlexDirection>(get(PropertyId::FlexDirection));
    // Flex factors are limited to 0..kMaxFlexFactor, so a negative grow or shrink acts as 0.
    cv.flex_grow_ = std::clamp(get(PropertyId::FlexGrow).value.Get<float>(), 0.f, kMaxFlexFactor);
    cv.flex_shrink_ = std::clamp(get(PropertyId::FlexShrink).value.Get<float>(), 0.f, kMaxFlexFactor);
    cv.flex_basis_ = ToLPA(get(PropertyId::FlexBasis), dp_ratio);
    cv.justify_content_ = Keyword<JustifyContent>(get(PropertyId::JustifyContent));
    cv.align_items_ = Keyword<AlignItems>(get(PropertyId::AlignItems));
    cv.align_self_ = Keyword<AlignSelf>(get(PropertyId::AlignSelf));
    cv.row_gap_ = ToLP(get(PropertyId::RowGap), dp_ratio);
    cv.column_gap_ = ToLP(get(PropertyId::ColumnGap), dp_ratio);
    // Yields nullptr unless the property holds a transform.
    cv.transform_ = get(PropertyId::Transform).value.Get<TransformPtr>();

    // Both comparisons use the previous computed values, so they have to run before st.computed is
    // overwritten.
    bool inherited_changed = !InheritedEqual(cv, st.computed);
    bool layout_changed = !LayoutEqual(cv, st.computed);
    st.computed = std::move(cv);
    // Incremented on every recomputation, even when nothing changed.
    st.paint_generation++;
    st.visible = st.computed.display_ != Display::None && st.computed.visibility_ == Visibility::Visible;
    if (layout_changed) MarkLayoutDirty(e);
    // Transforms, colours and opacity move paint and hit testing only, never boxes.
    if (inherited_changed && e->GetNumChildren(true) > 0) st.descendant_style_dirty = true;
    // An inherited change sets descendant_style_dirty on this element and properties_dirty on each
    // child. Because UpdateStyle checks descendant_style_dirty after calling ComputeElement, the
    // same pass then recomputes every child against the new parent values. The children's own
    // descendant flags carry the walk further down.
    if (inherited_changed)
        for (int i = 0, n = e->GetNumChildren(true); i < n; i++) {
            Element* c = e->GetChild(i);
            c->State().properties_dirty = true;
            c->State().descendant_style_dirty = true;
        }
}

// Walks the tree depth first, always computing a parent before its children, because
// ComputeElement reads the parent's freshly computed values.
void Engine::UpdateStyle(Element* e, float dp_ratio) {
    ElementState& st = e->State();
    // An element with none of the three flags set skips its whole subtree.
    if (!st.descendant_style_dirty && !st.definition_dirty && !st.properties_dirty) return;
    // The text node keeps whatever matched list it already has and goes straight to property
    // computation, if that is pending.
    if (st.definition_dirty && e->GetTagName() == "#text") {
        // Text has no rules of its own; it only inherits.
        st.definition_dirty = false;
    }
    if (st.definition_dirty) {
        ElementDocument* doc = e->GetOwnerDocument();
        // Without an owner document or style sheet, rules are matched against an empty compiled
        // sheet, so nothing matches.
        const CompiledStyleSheet& sheet = (doc && doc->GetStyleSheetContainer())
                                              ? doc->GetStyleSheetContainer()->GetCompiled()
                                              : EmptyCompiledSheet();
        Vector<const CompiledRule*> matched;
        MatchRules(sheet, e, matched);
        // A new match that equals the old list does not trigger recomputation, so a class change
        // that selects the same rules costs only the matching.
        if (matched != st.matched) {
            st.matched.swap(matched);
            st.properties_dirty = true;
        }
        st.definition_dirty = false;
    }
    if (st.properties_dirty) {
        Element* parent = e->GetParentNode();
        // The root gets a null parent, so it uses defaults and the 12px font-size base.
        ComputeElement(e, parent ? &parent->State().computed : nullptr, dp_ratio);
        st.properties_dirty = false;
        SyncScrollbars(e);
    }
    if (st.descendant_style_dirty) {
        // Cleared before recursing. Each child then checks its own flags, and children set dirty
        // by ComputeElement above are recomputed here.
        st.descendant_style_dirty = false;
        for (int i = 0, n = e->GetNumChildren(true); i < n; i++) UpdateStyle(e->GetChild(i), dp_ratio);
    }
}

} // namespace detail
} // namespace Rml
