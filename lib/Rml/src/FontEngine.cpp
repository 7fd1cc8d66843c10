// Font faces and glyphs through FreeType, the glyph atlas, text measuring and text quads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include "Paint.h"

namespace Rml {
namespace detail {
// Declared here and called each time the set of faces changes, so that text already laid out is
// measured again with the new faces.
void InvalidateTextLayout();
namespace {

// Atlas pages are square RGBA bitmaps of this many pixels a side. Glyph placement, the size limits
// and the texture coordinates all divide by it.
constexpr int kPageSize = 1024;

// Pair kerning from the font's glyph positioning table (the 'kern' feature's pair
// adjustments), read with bounds checks throughout.
class PairKerning {
public:
    // Reads the table in two calls: first for its length, then into the buffer. Offsets 6 and 8 of
    // the header hold the feature list and the lookup list. Every read goes through U16, which
    // yields 0 past the end, so a malformed offset ends a loop instead of reading outside the
    // buffer.
    void Load(FT_Face face) {
        FT_ULong length = 0;
        if (FT_Load_Sfnt_Table(face, TTAG_GPOS, 0, nullptr, &length) != 0 || length < 10 || length > (64u << 20))
            return;
        data_.resize(length);
        if (FT_Load_Sfnt_Table(face, TTAG_GPOS, 0, data_.data(), &length) != 0) {
            data_.clear();
            return;
        }
        size_t features = U16(6), lookups = U16(8);
        Vector<int> indices;
        // Feature records are 6 bytes each: a 4-byte tag, then an offset from the feature list.
        // The cap of 4096 bounds the work on any count.
        for (size_t i = 0, n = U16(features); i < n && i < 4096; i++) {
            size_t rec = features + 2 + i * 6;
            if (rec + 6 > data_.size() || std::memcmp(&data_[rec], "kern", 4) != 0) continue;
            size_t feature = features + U16(rec + 4);
            for (size_t k = 0, m = U16(feature + 2); k < m && k < 4096; k++) {
                int index = int(U16(feature + 4 + k * 2));
                // Several 'kern' features (one per script or language) often name the same
                // lookups, so each lookup index is kept once.
                if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
            }
        }
        // Sorting applies the lookups in lookup-list order, whatever order the features listed
        // them in.
        std::sort(indices.begin(), indices.end());
        for (int index : indices) {
            if (size_t(index) >= U16(lookups)) continue;
            // A lookup starts with its type, then flags, then a subtable count at +4 and the
            // subtable offsets from +6.
            size_t lookup = lookups + U16(lookups + 2 + size_t(index) * 2);
            size_t type = U16(lookup);
            Vector<size_t> subtables;
            for (size_t k = 0, m = U16(lookup + 4); k < m && k < 4096; k++) {
                size_t sub = lookup + U16(lookup + 6 + k * 2);
                // Type 9 is an extension lookup. It is kept only when it is format 1 and wraps
                // type 2 (pair adjustment), following its 32-bit offset to the real subtable.
                if (type == 9 && U16(sub) == 1 && U16(sub + 2) == 2) subtables.push_back(sub + U32(sub + 4));
                else if (type == 2) subtables.push_back(sub);
            }
            if (!subtables.empty()) lookups_.push_back(std::move(subtables));
        }
        // The table bytes are dropped when no pair lookup was found, so a face without usable
        // pairs holds no buffer.
        if (lookups_.empty()) data_.clear();
    }
    bool Present() const { return !lookups_.empty(); }
    // The first glyph's advance adjustment in design units.
    int Get(unsigned left, unsigned right) const {
        // Within one lookup, only the first subtable that has the pair counts. Matches from
        // separate lookups add up.
        int total = 0;
        for (const auto& lookup : lookups_)
            for (size_t sub : lookup) {
                int value = 0;
                if (Pair(sub, left, right, value)) {
                    total += value;
                    break;
                }
            }
        return total;
    }

private:
    // Big-endian read of two bytes; any read that would pass the end gives 0.
    size_t U16(size_t at) const { return at + 2 <= data_.size() ? size_t(data_[at]) << 8 | data_[at + 1] : 0; }
    size_t U32(size_t at) const { return U16(at) << 16 | U16(at + 2); }
    // Each set bit of the low byte of a value format adds one 2-byte field. For example, format
    // 0x0005 (x placement and x advance) gives 4 bytes.
    static int ValueSize(size_t format) { return 2 * __builtin_popcount(unsigned(format & 0xFF)); }
    // The x advance in a value record, 0 when the record has none.
    int XAdvance(size_t record, size_t format) const {
        if (!(format & 4)) return 0;
        // The x advance follows the x placement (bit 1) and y placement (bit 2) when those are
        // present. With format 5 it sits at record + 2.
        size_t at = record + ((format & 1) ? 2 : 0) + ((format & 2) ? 2 : 0);
        return int(int16_t(uint16_t(U16(at))));
    }
    // Gives the coverage index of the glyph, or -1 when it is not covered. Format 1
    // binary-searches a sorted glyph array. Format 2 searches 6-byte ranges (first glyph, last
    // glyph, first index); for example, range 10..20 starting at index 5 maps glyph 12 to 7.
    int Coverage(size_t table, unsigned glyph) const {
        size_t format = U16(table);
        if (format == 1) {
            size_t lo = 0, hi = U16(table + 2);
            while (lo < hi) {
                size_t mid = (lo + hi) / 2;
                size_t g = U16(table + 4 + mid * 2);
                if (g == glyph) return int(mid);
                if (g < glyph) lo = mid + 1;
                else hi = mid;
            }
        } else if (format == 2) {
            size_t lo = 0, hi = U16(table + 2);
            while (lo < hi) {
                size_t mid = (lo + hi) / 2, rec = table + 4 + mid * 6;
                if (glyph < U16(rec)) hi = mid;
                else if (glyph > U16(rec + 2)) lo = mid + 1;
                else return int(U16(rec + 4) + glyph - U16(rec));
            }
        }
        return -1;
    }
    // Format 1 lists classes for a run of glyphs from a start glyph. Format 2 uses ranges like the
    // coverage table. Any glyph not listed is class 0.
    size_t Class(size_t table, unsigned glyph) const {
        size_t format = U16(table);
        if (format == 1) {
            size_t start = U16(table + 2), count = U16(table + 4);
            return glyph >= start && glyph < start + count ? U16(table + 6 + (glyph - start) * 2) : 0;
        }
        if (format == 2) {
            size_t lo = 0, hi = U16(table + 2);
            while (lo < hi) {
                size_t mid = (lo + hi) / 2, rec = table + 4 + mid * 6;
                if (glyph < U16(rec)) hi = mid;
                else if (glyph > U16(rec + 2)) lo = mid + 1;
                else return U16(rec + 4);
            }
        }
        return 0;
    }
    // Format 1 keeps, for each covered first glyph, a set of records sorted by second glyph: the
    // second glyph, then value 1, then value 2. Format 2 keeps a matrix of value pairs indexed by
    // the two glyphs' classes. In both formats only value 1's x advance is used.
    bool Pair(size_t sub, unsigned left, unsigned right, int& value) const {
        size_t format = U16(sub);
        int covered = Coverage(sub + U16(sub + 2), left);
        if (covered < 0) return false;
        size_t f1 = U16(sub + 4), f2 = U16(sub + 6);
        size_t s1 = size_t(ValueSize(f1)), s2 = size_t(ValueSize(f2));
        if (format == 1) {
            if (size_t(covered) >= U16(sub + 8)) return false;
            size_t set = sub + U16(sub + 10 + size_t(covered) * 2);
            // The first U16 of a pair set is its record count. Each record is the 2-byte glyph
            // followed by both value records.
            size_t lo = 0, hi = U16(set), stride = 2 + s1 + s2;
            while (lo < hi) {
                size_t mid = (lo + hi) / 2, rec = set + 2 + mid * stride;
                size_t g = U16(rec);
                if (g == right) {
                    value = XAdvance(rec + 2, f1);
                    return true;
                }
                if (g < right) lo = mid + 1;
                else hi = mid;
            }
            return false;
        }
        if (format == 2) {
            size_t c1 = Class(sub + U16(sub + 8), left), c2 = Class(sub + U16(sub + 10), right);
            size_t n1 = U16(sub + 12), n2 = U16(sub + 14);
            if (c1 >= n1 || c2 >= n2) return false;
            // Worked example: with n2 = 3, c1 = 2, c2 = 1 and s1 + s2 = 2, the record is at sub +
            // 16 + 7 * 2 = sub + 30.
            value = XAdvance(sub + 16 + (c1 * n2 + c2) * (s1 + s2), f1);
            return true;
        }
        return false;
    }

    Vector<byte> data_;
    // For each kept lookup, the absolute offsets of its pair subtables, in lookup index order.
    Vector<Vector<size_t>> lookups_;
};

// Owns its FT_Face until ReleaseFontResources. Fallback faces are never picked as a primary face.
// units_per_em stays 1000 when the font reports 0, so scaling never divides by zero.
struct Face {
    FT_Face face = nullptr;
    PairKerning gpos;
    String family; // lower case
    String alias;  // lower case: the file's name without folder and extension
    Style::FontStyle style = Style::FontStyle::Normal;
    Style::FontWeight weight = Style::FontWeight::Normal;
    bool fallback = false;
    float units_per_em = 1000.f;
};

// Missing code points are cached too, with present false and index 0. A page of -1 means the glyph
// advances the pen but draws no quad.
struct Glyph {
    bool present = false; // the face has the code point
    unsigned index = 0;   // glyph index in the face
    float advance = 0.f;
    int left = 0, top = 0, width = 0, height = 0; // bitmap placement relative to the pen on the baseline
    int page = -1, x = 0, y = 0;                  // place in the atlas
};

// One face at one size.
struct Instance {
    Face* face = nullptr;
    int size64 = 0; // size in 1/64 px
    float ascent = 0.f, descent = 0.f;
    std::unordered_map<char32_t, Glyph> glyphs;
    // Caches both found and zero adjustments, so each pair is looked up in the font once per
    // instance.
    std::unordered_map<uint64_t, float> kerning; // by glyph index pair
};

// The kerning between two glyphs of one instance, from the face's kerning table.
float Kerning(Instance* inst, unsigned left, unsigned right) {
    Face* face = inst->face;
    // Index 0 is the missing glyph, and pairs with it get no kerning.
    if ((!face->gpos.Present() && !FT_HAS_KERNING(face->face)) || left == 0 || right == 0) return 0.f;
    uint64_t key = uint64_t(left) << 32 | right;
    auto it = inst->kerning.find(key);
    if (it != inst->kerning.end()) return it->second;
    // The positioning table when the font has one (as text shapers do), else the old kerning table.
    float units = 0.f;
    FT_Vector delta{0, 0};
    if (face->gpos.Present()) units = float(face->gpos.Get(left, right));
    else if (FT_Get_Kerning(face->face, left, right, FT_KERNING_UNSCALED, &delta) == 0) units = float(delta.x);
    // Design units to pixels: for example, -50 units at 16 px (size64 1024) on a 1000-unit em
    // gives -50 * 1024 / 64 / 1000 = -0.8 px.
    float k = units * float(inst->size64) / 64.f / face->units_per_em;
    inst->kerning.emplace(key, k);
    return k;
}

struct Page {
    // Every pixel is stored white, with the glyph's coverage in alpha, so the vertex colour tints
    // the text.
    Vector<byte> pixels = Vector<byte>(size_t(kPageSize) * kPageSize * 4, 0);
    // Shelf packing state: the next x on the current shelf, that shelf's top, and its tallest
    // glyph so far, each height including its 1-pixel gutter.
    int shelf_x = 0, shelf_y = 0, shelf_h = 0;
    bool dirty = false;
    TextureHandle texture = 0;
    bool has_texture = false;
    bool attempted = false; // a refused upload is tried again only when glyphs are added
};

// A font description resolved to its instance and the fallback instances of its size.
struct Resolved {
    Instance* primary = nullptr;
    Vector<Instance*> fallbacks;
};

struct Metrics : FontMetricsInterface {
    float GetStringWidth(const FontDescription& font, const char* text, size_t length, float letter_spacing) override;
    void GetLineMetrics(const FontDescription& font, float& ascent, float& descent) override;
};

// Instances and pages are held through unique pointers, so the Instance pointers kept in Resolved
// stay valid as the maps and vectors grow.
struct FontState {
    FT_Library library = nullptr;
    Vector<UniquePtr<Face>> faces;
    std::map<std::pair<Face*, int>, UniquePtr<Instance>> instances;
    struct Key {
        String family;
        Style::FontStyle style;
        Style::FontWeight weight;
        int size64;
        bool operator<(const Key& o) const {
            return std::tie(family, style, weight, size64) < std::tie(o.family, o.style, o.weight, o.size64);
        }
    };
    // Nodes of std::map do not move on insertion, which lets last point into this map until
    // ClearCaches empties it.
    std::map<Key, Resolved> resolved;
    Vector<UniquePtr<Page>> pages;
    Metrics metrics;
    int rasterised = 0;
    int uploads = 0;
    // The last description resolved: text is mostly measured in runs of one font.
    Key last_key{"", Style::FontStyle::Normal, Style::FontWeight::Normal, -1};
    Resolved* last = nullptr;
};
// Every function reaches the one shared font state through this accessor.
FontState& F() {
    return KeptUntilExit<FontState>();
}

// For example, "\"Open Sans\", serif" becomes "open sans". Only the first name is tried; the rest
// of the list is ignored.
String NormaliseFamily(const String& family) {
    // The first name of a list, without quotes, in lower case.
    String s = family;
    size_t comma = s.find(',');
    if (comma != String::npos) s.resize(comma);
    s = Trim(s);
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        s = s.substr(1, s.size() - 2);
    return ToLower(s);
}

Instance* GetInstance(Face* face, int size64) {
    // Using operator[] inserts an empty slot on first use, which is then filled once. Later calls
    // return the same instance and its glyph cache.
    auto& slot = F().instances[{face, size64}];
    if (!slot) {
        slot = std::make_unique<Instance>();
        slot->face = face;
        slot->size64 = size64;
        // Ascent and descent as browsers take them: the face's values scaled and rounded.
        float scale = float(size64) / 64.f / face->units_per_em;
        // For example, an ascender of 800 units on a 1000-unit em at 16 px gives 12.8, which
        // rounds to 13.
        slot->ascent = std::round(float(face->face->ascender) * scale);
        slot->descent = std::round(float(-face->face->descender) * scale);
    }
    return slot.get();
}

int WeightDistance(Style::FontWeight a, Style::FontWeight b) {
    // Asking for Auto weight is scored as asking for Normal.
    if (a == Style::FontWeight::Auto) a = Style::FontWeight::Normal;
    return std::abs(int(a) - int(b));
}

Resolved* Resolve(const FontDescription& font) {
    FontState& s = F();
    // The size is rounded to 1/64 px, with negatives clamped to 0. For example, 13.3 px gives 851.
    // A size of 0 leaves primary null and fallbacks empty, which every caller checks.
    int size64 = int(std::lround(std::max(font.size, 0.f) * 64.f));
    if (s.last && s.last_key.size64 == size64 && s.last_key.style == font.style && s.last_key.weight == font.weight &&
        s.last_key.family == font.family)
        return s.last;
    // The key keeps the family as given, not normalised. Different spellings of one family get
    // separate entries that resolve to the same instances.
    FontState::Key key{font.family, font.style, font.weight, size64};
    auto it = s.resolved.find(key);
    if (it == s.resolved.end()) {
        Resolved r;
        String family = NormaliseFamily(font.family);
        // Best match in the family: style first, then the nearest weight. A family that
        // is not loaded falls back to the first face that is not a fallback face.
        Face* best = nullptr;
        int best_score = 1 << 30;
        for (auto& f : s.faces) {
            if (f->fallback || (f->family != family && f->alias != family)) continue;
            // A wrong style adds 10000 to the weight distance. The strict comparison keeps the
            // earliest loaded face on ties.
            int score = (f->style != font.style ? 10000 : 0) + WeightDistance(font.weight, f->weight);
            if (score < best_score) best_score = score, best = f.get();
        }
        if (!best)
            for (auto& f : s.faces)
                if (!f->fallback) {
                    best = f.get();
                    break;
                }
        if (best && size64 > 0) r.primary = GetInstance(best, size64);
        // Every fallback face is included in load order, and InstanceFor tries them in that order.
        for (auto& f : s.faces)
            if (f->fallback && size64 > 0) r.fallbacks.push_back(GetInstance(f.get(), size64));
        it = s.resolved.emplace(key, std::move(r)).first;
    }
    s.last_key = key;
    s.last = &it->second;
    return s.last;
}

bool PlaceInAtlas(int w, int h, int& page, int& x, int& y) {
    FontState& s = F();
    // A glyph must fit with a 1-pixel gutter on each side.
    if (w + 2 > kPageSize || h + 2 > kPageSize) return false;
    for (int attempt = 0; attempt < 2; attempt++) {
        // Only the last page is ever filled. The second attempt always opens a fresh page, and
        // space left on earlier pages is not revisited.
        if (s.pages.empty() || attempt == 1) s.pages.push_back(std::make_unique<Page>());
        Page& p = *s.pages.back();
        // For example, a 10 px wide glyph at shelf_x 1015 needs 1015 + 10 + 1 > 1024, so a new
        // shelf starts under the tallest glyph of this one.
        if (p.shelf_x + w + 1 > kPageSize) {
            p.shelf_y += p.shelf_h + 1;
            p.shelf_x = 0;
            p.shelf_h = 0;
        }
        if (p.shelf_y + h + 1 > kPageSize) continue;
        page = int(s.pages.size()) - 1;
        // The +1 leaves an empty pixel between neighbours, so sampling at a glyph's edge does not
        // pick up the next glyph.
        x = p.shelf_x + 1;
        y = p.shelf_y + 1;
        p.shelf_x += w + 1;
        p.shelf_h = std::max(p.shelf_h, h + 1);
        return true;
    }
    return false;
}

// The glyph of the instance for the code point, loaded and rasterised on first use.
const Glyph& GetGlyph(Instance* inst, char32_t cp) {
    // Glyph references stay valid after later insertions, because unordered_map rehashing does not
    // move its elements. InstanceFor relies on this when it keeps a pointer while other glyphs are
    // loaded.
    auto it = inst->glyphs.find(cp);
    if (it != inst->glyphs.end()) return it->second;
    Glyph g;
    FT_Face face = inst->face->face;
    FT_UInt index = FT_Get_Char_Index(face, FT_ULong(cp));
    FT_Fixed design_advance = 0;
    if (index != 0 && FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &design_advance) == 0) {
        g.present = true;
        g.index = index;
        // The advance scaled from design units, unhinted, as browsers place glyphs.
        g.advance = float(design_advance) * float(inst->size64) / 64.f / inst->face->units_per_em;
        // Glyphs larger than an atlas page are measured but never rasterised: a huge
        // font size would otherwise ask FreeType for a bitmap of any size.
        bool small = inst->size64 < (kPageSize - 2) * 64;
        // The FT_Face is shared by all instances of the face, so its size is set again before each
        // glyph is loaded. At 72 dpi, size64 in 26.6 points equals pixels.
        if (small && FT_Set_Char_Size(face, 0, FT_F26Dot6(inst->size64), 72, 72) == 0 &&
            FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) == 0) {
            const FT_Glyph_Metrics& gm = face->glyph->metrics;
            // The outline metrics are in 26.6 units, so dividing by 64 checks the bitmap size
            // before FreeType renders it.
            bool fits = gm.width / 64 + 2 < kPageSize && gm.height / 64 + 2 < kPageSize;
            if (fits && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& bm = face->glyph->bitmap;
                g.left = face->glyph->bitmap_left;
                g.top = face->glyph->bitmap_top;
                g.width = int(bm.width);
                g.height = int(bm.rows);
                // Blank glyphs such as spaces, and bitmaps the atlas cannot place, keep page -1.
                // They still advance the pen.
                if (g.width > 0 && g.height > 0 && PlaceInAtlas(g.width, g.height, g.page, g.x, g.y)) {
                    Page& p = *F().pages[size_t(g.page)];
                    for (int row = 0; row < g.height; row++)
                        for (int col = 0; col < g.width; col++) {
                            byte v = 0;
                            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) v = bm.buffer[row * bm.pitch + col];
                            else if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                                v = (bm.buffer[row * bm.pitch + col / 8] >> (7 - col % 8)) & 1 ? 255 : 0;
                            byte* px = &p.pixels[(size_t(g.y + row) * kPageSize + size_t(g.x + col)) * 4];
                            px[0] = px[1] = px[2] = 255;
                            px[3] = v;
                        }
                    // Marks the page for upload on the next AtlasTexture call.
                    p.dirty = true;
                    F().rasterised++;
                } else {
                    g.page = -1;
                }
            }
        }
    }
    return inst->glyphs.emplace(cp, g).first->second;
}

// The instance that draws the code point: the primary face, else the first fallback
// face that has it, else the primary face's missing-glyph box.
Instance* InstanceFor(Resolved* r, char32_t cp, const Glyph*& glyph) {
    // Needs a non-null primary; both callers return early without one.
    glyph = &GetGlyph(r->primary, cp);
    if (glyph->present) return r->primary;
    for (Instance* f : r->fallbacks) {
        const Glyph& g = GetGlyph(f, cp);
        if (g.present) {
            glyph = &g;
            return f;
        }
    }
    return r->primary;
}

float Metrics::GetStringWidth(const FontDescription& font, const char* text, size_t length, float letter_spacing) {
    Resolved* r = Resolve(font);
    const char* p = text;
    const char* end = text + length;
    float width = 0.f;
    // Without any usable face, each code point still counts its letter spacing, so the widths stay
    // consistent with the character count.
    if (!r->primary) {
        while (p < end) NextCodePoint(p, end), width += letter_spacing;
        return width;
    }
    Instance* prev_inst = nullptr;
    unsigned prev = 0;
    while (p < end) {
        char32_t cp = NextCodePoint(p, end);
        const Glyph* g;
        Instance* inst = InstanceFor(r, cp, g);
        // Kerning applies only between neighbours drawn from the same instance. The first glyph
        // has no previous instance, so it gets none.
        if (inst == prev_inst) width += Kerning(inst, prev, g->index);
        // For example, "AV" with advances of 10.7, kerning of -0.8 and spacing of 1 gives 10.7 + 1
        // - 0.8 + 10.7 + 1 = 22.6. The total is not rounded.
        width += g->advance + letter_spacing;
        prev_inst = inst;
        prev = g->index;
    }
    return width;
}

void Metrics::GetLineMetrics(const FontDescription& font, float& ascent, float& descent) {
    Resolved* r = Resolve(font);
    if (!r->primary) {
        // With no face, these are rough proportions of the size: for example, size 20 gives an
        // ascent of 16 and a descent of 4.
        ascent = font.size * 0.8f;
        descent = font.size * 0.2f;
        return;
    }
    ascent = r->primary->ascent;
    descent = r->primary->descent;
}

// Only the description-to-instance cache is dropped. Instances, their glyphs and the atlas
// survive, so new resolutions reuse rasterised glyphs.
void ClearCaches() {
    FontState& s = F();
    s.resolved.clear();
    s.last = nullptr;
}

} // namespace

char32_t NextCodePoint(const char*& p, const char* end) {
    auto b = [&](int i) { return static_cast<unsigned char>(p[i]); };
    unsigned char c = b(0);
    // The lead byte gives the sequence length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives
    // 3 and 11110xxx gives 4. Any other lead byte counts as invalid.
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A bad lead byte or a sequence cut off by end yields U+FFFD and skips only one byte, so the
    // next byte is decoded afresh. Callers must have p < end.
    if (n == 0 || p + n > end) {
        p++;
        return 0xFFFD;
    }
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int i = 1; i < n; i++) {
        if ((b(i) & 0xC0) != 0x80) {
            p++;
            return 0xFFFD;
        }
        // For example, E2 82 AC gives 2, then (2 << 6) | 2 = 0x82, then (0x82 << 6) | 0x2C =
        // 0x20AC.
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    p += n;
    return cp;
}

Geometry& BatchFor(GeometryList& list, TextureHandle texture, int atlas_page) {
    // Consecutive glyphs on the same page share one batch. Each change of page starts a new batch,
    // so text alternating between pages yields many batches.
    if (list.empty() || list.back().texture != texture || list.back().atlas_page != atlas_page) {
        list.emplace_back();
        list.back().texture = texture;
        list.back().atlas_page = atlas_page;
    }
    return list.back();
}

void GenerateText(const FontDescription& font, const String& text, Vector2f origin, Colourb colour,
                  float letter_spacing, GeometryList& out) {
    if (F().faces.empty()) return;
    Resolved* r = Resolve(font);
    if (!r->primary) return;
    const char* p = text.data();
    const char* end = p + text.size();
    float pen = origin.x;
    // The baseline is rounded once, while the pen keeps its fraction and each quad is snapped. For
    // example, a pen at 10.6 with left 1 puts x0 at 12, keeping glyph bitmaps aligned to pixels.
    float baseline = std::round(origin.y);
    Instance* prev_inst = nullptr;
    unsigned prev = 0;
    while (p < end) {
        char32_t cp = NextCodePoint(p, end);
        const Glyph* g;
        Instance* inst = InstanceFor(r, cp, g);
        if (inst == prev_inst) pen += Kerning(inst, prev, g->index);
        prev_inst = inst;
        prev = g->index;
        if (g->page >= 0) {
            float x0 = std::round(pen) + float(g->left), y0 = baseline - float(g->top);
            float x1 = x0 + float(g->width), y1 = y0 + float(g->height);
            const float inv = 1.f / float(kPageSize);
            float u0 = float(g->x) * inv, v0 = float(g->y) * inv;
            float u1 = float(g->x + g->width) * inv, v1 = float(g->y + g->height) * inv;
            // The texture stays 0 here, and the batch carries only its atlas page index.
            Geometry& batch = BatchFor(out, 0, g->page);
            int base = int(batch.vertices.size());
            batch.vertices.push_back({{x0, y0}, colour, {u0, v0}});
            batch.vertices.push_back({{x1, y0}, colour, {u1, v0}});
            batch.vertices.push_back({{x1, y1}, colour, {u1, v1}});
            batch.vertices.push_back({{x0, y1}, colour, {u0, v1}});
            // Two triangles, (0, 1, 2) and (0, 2, 3), cover the quad, with the corners in
            // clockwise screen order from the top left.
            for (int i : {0, 1, 2, 0, 2, 3}) batch.indices.push_back(base + i);
        }
        pen += g->advance + letter_spacing;
    }
}

TextureHandle AtlasTexture(int page) {
    FontState& s = F();
    if (page < 0 || size_t(page) >= s.pages.size()) return 0;
    Page& p = *s.pages[size_t(page)];
    RenderInterface* ri = GetRenderInterface();
    if (!ri) return 0;
    // Uploads when glyphs were added or no upload was tried yet. After a refused upload, attempted
    // stays true, so it is retried only once the page is dirty again.
    if (p.dirty || !p.attempted) {
        // The old texture is released before the whole page is generated again.
        if (p.has_texture) ri->ReleaseTexture(p.texture);
        p.has_texture = ri->GenerateTexture(p.texture, p.pixels.data(), Vector2i(kPageSize, kPageSize));
        if (!p.has_texture) p.texture = 0;
        p.dirty = false;
        p.attempted = true;
        s.uploads++;
    }
    return p.texture;
}

// With release false, the handles are dropped without calling the render interface. Either way,
// the next AtlasTexture call for each page uploads again.
void ForgetAtlasTextures(bool release) {
    RenderInterface* ri = GetRenderInterface();
    for (auto& p : F().pages) {
        if (release && ri && p->has_texture) ri->ReleaseTexture(p->texture);
        p->has_texture = false;
        p->attempted = false;
        p->texture = 0;
    }
}

} // namespace detail

namespace {
bool AddFace(const String& path, const String* family, Style::FontStyle style, bool style_given,
             Style::FontWeight weight, bool fallback) {
    using namespace detail;
    FontState& s = F();
    // FreeType is started on the first face added, and again after ReleaseFontResources.
    if (!s.library && FT_Init_FreeType(&s.library) != 0) {
        Log::Message(Log::LT_ERROR, "Font engine could not start FreeType");
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(s.library, path.c_str(), 0, &face) != 0) {
        Log::Message(Log::LT_ERROR, "Failed to load font face from '%s'", path.c_str());
        return false;
    }
    // Only scalable faces are accepted, because advances and kerning are scaled from design units.
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        Log::Message(Log::LT_ERROR, "Font face '%s' is not scalable", path.c_str());
        return false;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    auto f = std::make_unique<Face>();
    f->face = face;
    // The given family, else the family the file names, kept in lower case to match
    // NormaliseFamily.
    f->family = ToLower(family ? *family : String(face->family_name ? face->family_name : ""));
    if (!family) {
        // A face loaded by path alone is found by its file's name too ("promptfont.ttf"
        // answers to the family "promptfont", whatever family the file names).
        size_t slash = path.find_last_of("/\\");
        String stem = path.substr(slash == String::npos ? 0 : slash + 1);
        size_t dot = stem.find_last_of('.');
        if (dot != String::npos && dot > 0) stem.resize(dot);
        f->alias = ToLower(stem);
    }
    // A style passed in wins; otherwise the face's italic flag decides.
    f->style = style_given                                  ? style
               : (face->style_flags & FT_STYLE_FLAG_ITALIC) ? Style::FontStyle::Italic
                                                            : Style::FontStyle::Normal;
    // Auto takes Bold or Normal from the face's bold flag.
    f->weight = weight != Style::FontWeight::Auto          ? weight
                : (face->style_flags & FT_STYLE_FLAG_BOLD) ? Style::FontWeight::Bold
                                                           : Style::FontWeight::Normal;
    f->fallback = fallback;
    f->units_per_em = face->units_per_EM > 0 ? float(face->units_per_EM) : 1000.f;
    f->gpos.Load(face);
    s.faces.push_back(std::move(f));
    // A new face can change which face a description resolves to, so resolutions are dropped.
    ClearCaches();
    // The built-in metrics are installed only when no other metrics interface is set.
    if (!GetFontMetricsInterface()) SetFontMetricsInterface(&s.metrics);
    InvalidateTextLayout();
    return true;
}
} // namespace

// Family and style come from the font file itself, and the file's name also becomes an alias.
bool LoadFontFace(const String& file_path, bool fallback_face, Style::FontWeight weight) {
    return AddFace(file_path, nullptr, Style::FontStyle::Normal, false, weight, fallback_face);
}

bool LoadFontFace(const String& file_path, const String& family, Style::FontStyle style, Style::FontWeight weight,
                  bool fallback_face) {
    return AddFace(file_path, &family, style, true, weight, fallback_face);
}

// Textures are released before their pages, and instances are dropped before the faces they point
// to. All faces are closed before FreeType itself.
void ReleaseFontResources() {
    using namespace detail;
    FontState& s = F();
    ForgetAtlasTextures(true);
    s.pages.clear();
    ClearCaches();
    s.instances.clear();
    for (auto& f : s.faces) FT_Done_Face(f->face);
    s.faces.clear();
    // The metrics interface is cleared only when it is this engine's own.
    if (GetFontMetricsInterface() == &s.metrics) SetFontMetricsInterface(nullptr);
    InvalidateTextLayout();
    if (s.library) FT_Done_FreeType(s.library);
    s.library = nullptr;
}

namespace FontEngine {
// Both counters only grow; nothing here resets them, not even ReleaseFontResources.
int GetRasterisedGlyphCount() {
    return detail::F().rasterised;
}
int GetAtlasUploadCount() {
    return detail::F().uploads;
}
} // namespace FontEngine

} // namespace Rml
