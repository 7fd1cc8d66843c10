// Inline formatting: text and atomic inline boxes broken into line boxes.
#include "LayoutEngine.h"

namespace Rml {
namespace detail {
namespace layout {

// Returns s unchanged for None; otherwise only ASCII letters change case. For Capitalize,
// word_start is recomputed after each character: a letter, digit, byte >= 0x80 or apostrophe
// continues the word, and anything else starts a new one. So "don't stop" becomes "Don't Stop",
// and a lowercase ASCII letter inside a multibyte UTF-8 word is not capitalized.
String TransformText(const String& s, TextTransform t) {
    if (t == TextTransform::None) return s;
    String out = s;
    bool word_start = true;
    for (char& c : out) {
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Adding or subtracting 32 moves between the ASCII lowercase and uppercase ranges.
        if (t == TextTransform::Uppercase && c >= 'a' && c <= 'z') c = char(c - 32);
        else if (t == TextTransform::Lowercase && c >= 'A' && c <= 'Z') c = char(c + 32);
        else if (t == TextTransform::Capitalize && word_start && c >= 'a' && c <= 'z') c = char(c - 32);
        word_start = !(alpha || (c >= '0' && c <= '9') || (unsigned char)c >= 0x80 || c == '\'');
    }
    return out;
}

// The cache is only valid for one value of last_space on entry, because collapsing depends on
// whether earlier text ended in a space. After "a " the node " b" yields no leading Space token,
// but it does when it starts a line.
void InlineBuilder::AddText(Element* node) {
    text_nodes.push_back(node);
    // Splitting and measuring the text is done once until the node changes.
    TextTokens& cache = node->State().text_tokens;
    // The tokens are rebuilt when the node changed or when the preceding-space state differs from
    // the one the cache was built with.
    if (!cache.valid || cache.after_space != last_space) {
        cache.valid = true;
        cache.after_space = last_space;
        cache.tokens.clear();
        // MakeTextTokens appends to tokens, so the emptied cache vector is swapped in to receive
        // the new tokens. Swapping back restores the tokens gathered so far without copying them.
        std::swap(tokens, cache.tokens);
        MakeTextTokens(node);
        std::swap(tokens, cache.tokens);
        // last_space now holds the state at the node's end, and the next node's collapsing depends
        // on it.
        cache.ends_in_space = last_space;
    }
    tokens.insert(tokens.end(), cache.tokens.begin(), cache.tokens.end());
    // This restores the end state on a cache hit too, so the following node collapses correctly.
    last_space = cache.ends_in_space;
}

// The white-space mode picks three switches. Normal collapses and wraps. Nowrap collapses but does
// not wrap. Pre keeps newlines only. Prewrap keeps newlines and wraps. Preline does all three.
void InlineBuilder::MakeTextTokens(Element* node) {
    const ComputedValues& cv = node->State().computed;
    WhiteSpace ws = cv.white_space();
    bool collapse = ws == WhiteSpace::Normal || ws == WhiteSpace::Nowrap || ws == WhiteSpace::Preline;
    bool keep_newlines = ws == WhiteSpace::Pre || ws == WhiteSpace::Prewrap || ws == WhiteSpace::Preline;
    bool wrap = ws == WhiteSpace::Normal || ws == WhiteSpace::Prewrap || ws == WhiteSpace::Preline;
    String text = TransformText(static_cast<ElementText*>(node)->GetText(), cv.text_transform());
    // Every space of the node has the same width: it is measured once.
    float space_width = -1.f;
    // The space width is measured lazily, so a node with no whitespace never measures a space.
    auto space = [&] {
        if (space_width < 0.f) space_width = Measure(node, " ");
        return space_width;
    };
    size_t word_begin = 0; // the word being gathered runs from here to the current character
    // Emits text[word_begin, word_end) as a measured Word; two adjacent whitespace characters give
    // an empty range and emit nothing.
    auto flush_word = [&](size_t word_end) {
        if (word_end == word_begin) return;
        Token t{Token::Word, node, text.substr(word_begin, word_end - word_begin)};
        t.width = Measure(node, t.text);
        tokens.push_back(std::move(t));
        last_space = false;
    };
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        // Any other character just extends the current word.
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) continue;
        flush_word(i);
        word_begin = i + 1;
        // A kept newline becomes a Break. Under Preline, last_space becomes true so spaces after
        // the newline collapse away; under Pre and Prewrap they stay.
        if (c == '\n' && keep_newlines) {
            tokens.push_back(Token{Token::Break, node, ""});
            last_space = collapse;
            continue;
        }
        // Any whitespace run, including newlines that are not kept, becomes one Space. Because
        // last_space carries across nodes, a run spanning nodes also yields one Space: "a  \t b"
        // gives Word, Space, Word.
        if (collapse) {
            if (last_space) continue;
            Token t{Token::Space, node, " "};
            t.width = space();
            t.wrap = wrap;
            tokens.push_back(std::move(t));
            last_space = true;
        } else {
            // Preserved whitespace gives one non-collapsible token per character; \r and \f become
            // a plain space.
            Token t{Token::Space, node, c == '\t' ? String("\t") : String(" ")};
            t.width = space();
            // tab holds the tab interval only; the real width depends on the x position and is set
            // during line breaking.
            if (c == '\t') t.tab = 8.f * t.width; // tab stops every eight spaces
            t.wrap = wrap;
            t.collapsible = false;
            tokens.push_back(std::move(t));
            last_space = false;
        }
    }
    // Emits the trailing word, if any.
    flush_word(text.size());
}

// Breaks the tokens of nodes into lines within inner_w, places atomic and absolutely positioned
// boxes and text runs, sets the boxes of text nodes and spans, grows extent, and returns the total
// height of the lines.
float LayoutEngine::LayoutInline(Element* e, const Vector<Element*>& nodes, Vector2f origin, float inner_w,
                                 float inner_h, Vector2f& extent) {
    // An atomic box in the text lays itself out (and its own text) one level deeper.
    if (inline_depth_ == inline_scratch_.size()) inline_scratch_.push_back(std::make_unique<InlineScratch>());
    InlineScratch& scratch = *inline_scratch_[inline_depth_];
    scratch.Reset();
    // The guard decrements the depth on every exit from this function.
    struct Level {
        size_t& depth;
        explicit Level(size_t& d) : depth(d) { depth++; }
        ~Level() { depth--; }
    } level(inline_depth_);
    InlineBuilder& b = scratch.builder;
    for (Element* n : nodes)
        b.Add(n, [&](Element* atomic) {
            LayoutKey key;
            key.avail_width = key.cb_width = inner_w;
            key.cb_height = inner_h;
            key.shrink_to_fit = true;
            LayoutElement(atomic, key);
            const Box& box = atomic->State().box;
            return box.GetSize(BoxArea::Margin).x;
        });

    const ComputedValues& ccv = e->State().computed;
    float strut_a, strut_d;
    // The container's own font metrics act as a strut, giving every line with content a minimum
    // height.
    Fonts().GetLineMetrics(FontOf(ccv), strut_a, strut_d);
    // Gives a token's extent above and below the baseline. For an atomic box with margin height
    // 40, top margin 5 and baseline 20, above is 25 and below is 15. Without a usable baseline,
    // above is the whole height and below is 0.
    auto vertical = [&](const Token& t, float& above, float& below) {
        if (t.kind == Token::Atomic) {
            const ElementState& s = t.node->State();
            float h = s.box.GetSize(BoxArea::Margin).y;
            float mt = s.box.GetEdge(BoxArea::Margin, BoxEdge::Top);
            // An inline-block that clips its content, or one without lines, sits on its
            // bottom margin edge.
            const bool clips =
                s.computed.display() == Display::InlineBlock &&
                (s.computed.overflow_x() != Overflow::Visible || s.computed.overflow_y() != Overflow::Visible);
            above = s.baseline >= 0.f && !clips ? mt + s.baseline : h;
            below = h - above;
            return;
        }
        const ComputedValues& cv = t.node->State().computed;
        float a, d;
        Fonts().GetLineMetrics(FontOf(cv), a, d);
        SplitLeading(cv.line_height(), a, d, above, below);
    };

    // Break into lines: [begin, end) token ranges.
    using Line = InlineScratch::Line;
    Vector<Line>& lines = scratch.lines;
    {
        size_t start = 0;
        float x = 0.f;
        // The breaking is greedy: on overflow, the line ends at the most recent break opportunity.
        size_t last_break = SIZE_MAX; // index of a space (or atomic) where the line may break
        bool break_is_space = false;
        for (size_t i = 0; i < b.tokens.size(); i++) {
            Token& t = b.tokens[i];
            // A forced break ends the line just before the Break token, which belongs to no line.
            if (t.kind == Token::Break) {
                lines.push_back({start, i, true});
                start = i + 1;
                x = 0.f;
                last_break = SIZE_MAX;
                continue;
            }
            if (t.kind == Token::Absolute) continue;
            if (t.kind == Token::Space) {
                // This zero width stays on the token, so the later placement also gives that space
                // no room.
                if (i == start && t.collapsible) { // leading collapsible space
                    t.width = 0.f;
                    continue;
                }
                // The width of a tab depends on where it starts on the line.
                if (t.tab > 0.f) t.width = TabWidth(x, t.tab);
                x += t.width;
                if (t.wrap) {
                    last_break = i;
                    break_is_space = true;
                }
                continue;
            }
            // There is a break opportunity before an atomic box when no space precedes it; a
            // preceding space already offers one.
            if (t.kind == Token::Atomic && i > start && b.tokens[i - 1].kind != Token::Space) {
                last_break = i;
                break_is_space = false;
            }
            // The 0.01 absorbs float error. Without an opportunity on the current line the token
            // overflows, so a single long word stays on its line.
            if (x + t.width > inner_w + 0.01f && last_break != SIZE_MAX && last_break >= start) {
                size_t end = last_break;
                if (break_is_space) {
                    // Absolutely positioned boxes right after the space stay on the line
                    // it ends, with the space hanging at its end (as browsers do).
                    size_t after = end + 1;
                    while (after < i && b.tokens[after].kind == Token::Absolute) after++;
                    if (after > end + 1) end = after;
                }
                lines.push_back({start, end, false});
                // Breaking at a space skips the space: with tokens "aa", " ", "bb" overflowing at
                // "bb", the line is [0,1) and the next starts at 2. If absolutes follow the space,
                // the line keeps them and the next starts after them.
                start = break_is_space && end == last_break ? end + 1 : end;
                x = 0.f;
                // Tokens already passed that moved to the new line count toward its width.
                for (size_t k = start; k < i; k++) x += b.tokens[k].width;
                last_break = SIZE_MAX;
            }
            x += t.width;
        }
        // The last line is always added, even when empty.
        lines.push_back({start, b.tokens.size(), false});
    }

    // Place the lines.
    for (Element* node : b.text_nodes) node->State().text_runs.clear();
    float y = 0.f;
    using Rect = InlineScratch::Rect;
    Vector<Rect>& token_rects = scratch.token_rects;
    token_rects.resize(b.tokens.size());
    float last_baseline = -1.f, first_baseline = -1.f;
    for (size_t li = 0; li < lines.size(); li++) {
        Line& line = lines[li];
        // Collapsible spaces at the end of a line hang and take no room, also when only
        // absolutely positioned boxes follow them: those are placed before the space.
        size_t content_end = line.end;
        // Scans backward past absolutes, so trailing collapsible spaces are excluded even when
        // absolutes follow them.
        for (size_t k = line.end; k > line.begin; k--) {
            const Token& t = b.tokens[k - 1];
            if (t.kind == Token::Space && t.collapsible) content_end = k - 1;
            else if (t.kind != Token::Absolute) break;
        }
        // A line holding only collapsible spaces and absolutes has no content; unless forced, it
        // takes no height.
        bool has_content = false;
        float width = 0.f;
        int spaces = 0;
        for (size_t k = line.begin; k < content_end; k++) {
            const Token& t = b.tokens[k];
            if (t.kind == Token::Word || t.kind == Token::Atomic || t.kind == Token::Edge ||
                (t.kind == Token::Space && !t.collapsible))
                has_content = true;
            width += t.width;
            if (t.kind == Token::Space) spaces++;
        }
        // Absolutely positioned boxes in the line get their static position: after the
        // content before them, or below the line if they are block-level.
        auto place_absolutes = [&](float line_top, float line_bottom, const Vector<float>* xs) {
            bool content_before = false;
            for (size_t k = line.begin; k < line.end; k++) {
                const Token& t = b.tokens[k];
                if (t.kind != Token::Absolute) {
                    content_before |= t.kind == Token::Word || t.kind == Token::Atomic || t.kind == Token::Edge;
                    continue;
                }
                Display d = t.node->State().computed.display();
                bool block_level = IsBlockLevel(d);
                Vector2f at = block_level ? Vector2f(0.f, content_before ? line_bottom : line_top)
                                          : Vector2f(xs ? (*xs)[k - line.begin] : 0.f, line_top);
                AddAbsolute(t.node, e, origin + at);
            }
        };
        if (!has_content && !line.forced) {
            place_absolutes(y, y, nullptr);
            continue;
        }
        float above, below;
        // Ascent and descent start from the strut and grow to cover every token up to content_end.
        SplitLeading(ccv.line_height(), strut_a, strut_d, above, below);
        for (size_t k = line.begin; k < content_end; k++) {
            if (b.tokens[k].kind == Token::Absolute) continue;
            float a, d;
            vertical(b.tokens[k], a, d);
            above = std::max(above, a);
            below = std::max(below, d);
        }
        float x = 0.f, extra_per_space = 0.f;
        float free = inner_w - width;
        // The last line and lines ended by a forced break are not justified.
        bool last = li + 1 == lines.size() || line.forced;
        switch (ccv.text_align()) {
        case TextAlign::Right: x = free; break;
        case TextAlign::Center: x = free / 2.f; break;
        case TextAlign::Justify:
            // For example, 30 of free width over 3 spaces widens each space by 10.
            if (!last && spaces > 0 && free > 0.f) extra_per_space = free / float(spaces);
            break;
        default: break;
        }
        float baseline = y + above;
        Vector<float>& token_x = scratch.token_x;
        // token_x records each token's x for place_absolutes.
        token_x.assign(line.end - line.begin, 0.f);
        for (size_t k = line.begin; k < line.end; k++) {
            Token& t = b.tokens[k];
            token_x[k - line.begin] = x;
            // Tokens past content_end, such as hanging spaces and absolutes after them, get zero
            // width.
            float w = k < content_end ? t.width + (t.kind == Token::Space ? extra_per_space : 0.f) : 0.f;
            if (t.kind == Token::Edge) {
                // The element's box starts after its margin and ends before it.
                const ComputedValues& cv = t.node->State().computed;
                // The edge's rect spans the font's ascent and descent around the baseline;
                // std::max keeps its width from going negative.
                Edges ed = ComputeEdges(cv, -1.f);
                float a, d;
                Fonts().GetLineMetrics(FontOf(cv), a, d);
                float x0 = origin.x + x + (t.start ? ed.margin[L] : 0.f),
                      x1 = origin.x + x + w - (t.start ? 0.f : ed.margin[R]);
                token_rects[k].Add(x0, origin.y + baseline - a, std::max(x0, x1), origin.y + baseline + d);
            } else if (t.kind == Token::Atomic) {
                ElementState& s = t.node->State();
                float a, d;
                vertical(t, a, d);
                // The margin box's top sits at baseline minus above, and the offset adds the
                // margin to reach the border box.
                Vector2f pos = origin + Vector2f(x + s.box.GetEdge(BoxArea::Margin, BoxEdge::Left),
                                                 baseline - a + s.box.GetEdge(BoxArea::Margin, BoxEdge::Top));
                SetChildOffset(t.node, e, pos);
                ApplyRelative(t.node, inner_w, inner_h);
                Vector2f size = s.box.GetSize(BoxArea::Border);
                token_rects[k].Add(pos.x, pos.y, pos.x + size.x, pos.y + size.y);
            } else if (t.kind == Token::Word || t.kind == Token::Space) {
                const ComputedValues& cv = t.node->State().computed;
                float a, d;
                Fonts().GetLineMetrics(FontOf(cv), a, d);
                Vector2f pos = origin + Vector2f(x, baseline - a);
                token_rects[k].Add(pos.x, pos.y, pos.x + w, pos.y + a + d);
                // Tab tokens and hanging tokens add no text run.
                if (k < content_end && t.tab <= 0.f) {
                    auto& runs = t.node->State().text_runs;
                    // Consecutive pieces of one node on one line form one run.
                    if (!runs.empty() && k > line.begin && b.tokens[k - 1].node == t.node &&
                        b.tokens[k - 1].tab <= 0.f && std::abs(runs.back().position.y - pos.y) < 0.001f &&
                        extra_per_space == 0.f) {
                        runs.back().text += t.text;
                        runs.back().width += w;
                    } else {
                        runs.push_back({t.text, pos, w});
                    }
                }
            }
            x += w;
        }
        float line_h = above + below;
        place_absolutes(y, y + line_h, &token_x);
        // x includes the alignment offset, so right-aligned lines report the full inner width.
        extent.x = std::max(extent.x, x);
        last_baseline = baseline;
        if (first_baseline < 0.f) first_baseline = baseline;
        y += line_h;
    }
    extent.y = std::max(extent.y, y);
    // The baseline comes from the last line; first_baseline is set only if no earlier call set it
    // for this element.
    if (last_baseline >= 0.f) e->State().baseline = origin.y + last_baseline;
    if (first_baseline >= 0.f && e->State().first_baseline < 0.f) e->State().first_baseline = origin.y + first_baseline;

    // Boxes of text nodes and inline elements: the bounds of their pieces, relative to
    // the block container.
    auto place_bounds = [&](Element* node, const Rect& r) {
        ElementState& s = node->State();
        s.in_layout = true;
        Vector2f pos = r.x0 <= r.x1 ? Vector2f(r.x0, r.y0) : origin;
        Vector2f size = r.x0 <= r.x1 ? Vector2f(r.x1 - r.x0, r.y1 - r.y0) : Vector2f();
        s.box = Box(size);
        SetChildOffset(node, e, pos);
        for (auto& run : s.text_runs) run.position -= pos;
        s.paint_generation++;
        s.boxes_valid = false; // placed by the container, never reused on its own
        s.layout_dirty = s.descendant_layout_dirty = false;
    };
    // Break tokens are skipped since they get no rect, and empty token rects are ignored.
    for (Element* node : b.text_nodes) {
        Rect r;
        for (size_t k = 0; k < b.tokens.size(); k++)
            if (b.tokens[k].node == node && b.tokens[k].kind != Token::Break) {
                const Rect& t = token_rects[k];
                if (t.x0 <= t.x1) r.Add(t.x0, t.y0, t.x1, t.y1);
            }
        place_bounds(node, r);
    }
    // Each span covers the tokens from its start to its end, so its rect is the union of theirs.
    for (const auto& span : b.spans) {
        Rect r;
        for (size_t k = span.begin; k < span.end; k++) {
            const Rect& t = token_rects[k];
            if (t.x0 <= t.x1) r.Add(t.x0, t.y0, t.x1, t.y1);
        }
        if (r.x0 <= r.x1) { // vertical padding and borders reach beyond the line
            Edges ed = ComputeEdges(span.element->State().computed, -1.f);
            r.y0 -= ed.padding[T] + ed.border[T];
            r.y1 += ed.padding[B] + ed.border[B];
        }
        place_bounds(span.element, r);
    }
    // Only the lines count toward the height; vertical padding of spans does not add to it.
    return y;
}

} // namespace layout
} // namespace detail
} // namespace Rml
