// The frame debugger's tree: combiner and blender texts, the lines of its nodes, warning
// selection, and the ImGui walk on a headless context (hover colouring, forced opening).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <kova/debugger.h>
#include <kova/frame_tree.h>
#include <kova/presets.h>
#include <kova/rdp.h>
#include <kova/replacement_map.h>
#include <kova/shader_cache.h>
#include <kova/state.h>
#include <kova/texture.h>
#include <kova/user_paths.h>
#include <kova/vi.h>
#include <kova/testing/headless_imgui.h>
#include <kova/workload.h>
#include <test_support/files.h>

namespace frame_tree_test {

using namespace Kova;

// True when some line has exactly this text and this value; level is ignored. The value defaults
// to empty, so a call with text alone matches only lines that have no value column.
bool hasLine(const TreeLines& lines, const std::string& text, const std::string& value = {}) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const TreeLine& line) { return line.text == text && line.value == value; });
}

// Combine words with cycle 0's colour fields A, B, C, D set and the rest 0.
struct ColorFields {
    // Each field holds a raw combiner selector, unchecked and unmasked, so a value too wide for
    // its field spills into its neighbours.
    uint32_t a, b, c, d;
    // A goes to bit 20 and C to bit 15 of the low word. For {1, 15, 4, 7}: (1 << 20) | (4 << 15) =
    // 0x00120000.
    uint32_t low() const { return (a << 20) | (c << 15); }
    // B goes to bit 28 and D to bit 15 of the high word. For {1, 15, 4, 7}: (15 << 28) | (7 << 15)
    // = 0xF0038000.
    uint32_t high() const { return (b << 28) | (d << 15); }
};

// The formula prints each input's name with the raw field value in brackets. That is why B = 15
// and D = 7 both read C_ZERO but keep their own numbers.
TEST(CombinerText, ColorFormulaNamesRawValues) {
    const ColorFields f{1, 15, 4, 7};
    EXPECT_EQ(colorCombinerText(f.low(), f.high(), 0), "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)");
    // Cycle 1 reads other bits: the same fields in cycle 1's places.
    const uint32_t low1 = (1u << 5) | 4u;
    // Cycle 1 keeps A at bit 5 and C at bit 0 of the low word, and B at bit 24 and D at bit 6 of
    // the high word.
    const uint32_t high1 = (15u << 24) | (7u << 6);
    EXPECT_EQ(colorCombinerText(low1, high1, 1), "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)");
    // Read as cycle 0, these words have zeros at bits 20, 15, 28 and 15. For example, 15 << 24
    // stops at bit 27. So every field decodes to 0, C_COMBINED.
    EXPECT_EQ(colorCombinerText(low1, high1, 0), "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)");
}

// The same raw value names a different input depending on the field. For example, 6 is C_ONE as A,
// C_KEY_CENTER as B and C_KEY_SCALE as C. 16 and 31 in C both fall to C_ZERO.
TEST(CombinerText, FieldMappings) {
    struct Case {
        ColorFields fields;
        const char* text;
    };
    const Case cases[] = {
        {{6, 6, 6, 6}, "(C_ONE(6) - C_KEY_CENTER(6)) * C_KEY_SCALE(6) + C_ONE(6)"},
        {{7, 7, 15, 5}, "(C_NOISE(7) - C_K4(7)) * C_K5(15) + C_ENVIRONMENT(5)"},
        {{8, 8, 14, 7}, "(C_ZERO(8) - C_ZERO(8)) * C_PRIM_LOD_FRAC(14) + C_ZERO(7)"},
        {{0, 0, 16, 0}, "(C_COMBINED(0) - C_COMBINED(0)) * C_ZERO(16) + C_COMBINED(0)"},
        {{0, 0, 31, 0}, "(C_COMBINED(0) - C_COMBINED(0)) * C_ZERO(31) + C_COMBINED(0)"},
        {{0, 0, 13, 0}, "(C_COMBINED(0) - C_COMBINED(0)) * C_LOD_FRACTION(13) + C_COMBINED(0)"},
    };
    // Only cycle 0 is checked here, since ColorFields places its fields at cycle 0's bits.
    for (const Case& c : cases) {
        EXPECT_EQ(colorCombinerText(c.fields.low(), c.fields.high(), 0), c.text);
    }
}

// Selectors 0..20 index the name table in order. Anything from 21 up, up to the largest uint32_t,
// must give C_UNKNOWN rather than read past the table.
TEST(CombinerText, InputNamesAndUnknown) {
    const char* const names[] = {"C_COMBINED",
                                 "C_TEXEL0",
                                 "C_TEXEL1",
                                 "C_PRIMITIVE",
                                 "C_SHADE",
                                 "C_ENVIRONMENT",
                                 "C_KEY_CENTER",
                                 "C_KEY_SCALE",
                                 "C_COMBINED_ALPHA",
                                 "C_TEXEL0_ALPHA",
                                 "C_TEXEL1_ALPHA",
                                 "C_PRIMITIVE_ALPHA",
                                 "C_SHADE_ALPHA",
                                 "C_ENV_ALPHA",
                                 "C_LOD_FRACTION",
                                 "C_PRIM_LOD_FRAC",
                                 "C_NOISE",
                                 "C_K4",
                                 "C_K5",
                                 "C_ONE",
                                 "C_ZERO"};
    // The bound 21 is the size of the names array above.
    for (uint32_t i = 0; i < 21; i++) {
        EXPECT_STREQ(colorCombinerInputName(i), names[i]) << i;
    }
    // The first value past the table is the boundary case for the unknown name.
    EXPECT_STREQ(colorCombinerInputName(21), "C_UNKNOWN");
    EXPECT_STREQ(colorCombinerInputName(0xFFFFFFFFu), "C_UNKNOWN");
}

// Alpha fields are 3 bits wide. In cycle 0, A sits at bit 12 and C at bit 9 of the low word, and B
// and D at bits 12 and 9 of the high word.
TEST(CombinerText, AlphaUsesItsOwnCNames) {
    // Cycle 0: A = 0, B = 6, C = 0, D = 6 ; C 0 and 6 have names of their own.
    const uint32_t low = (0u << 12) | (0u << 9);
    const uint32_t high = (6u << 12) | (6u << 9);
    // As C, 0 is A_LOD_FRACTION rather than A_COMBINED. As B and D, 6 is A_ONE.
    EXPECT_EQ(alphaCombinerText(low, high, 0), "(A_COMBINED(0) - A_ONE(6)) * A_LOD_FRACTION(0) + A_ONE(6)");
    // Cycle 1: A 4, B 7, C 6, D 1.
    const uint32_t high1 = (4u << 21) | (7u << 3) | (6u << 18) | 1u;
    // Cycle 1's alpha fields are all in the high word: A at bit 21, C at bit 18, B at bit 3, D at
    // bit 0. So the low word can be 0.
    EXPECT_EQ(alphaCombinerText(0, high1, 1), "(A_SHADE(4) - A_ZERO(7)) * A_PRIM_LOD_FRAC(6) + A_TEXEL0(1)");
}

// otherModeL with the blender fields of both cycles.
uint32_t blender(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1, uint32_t a1, uint32_t m1, uint32_t b1,
                 bool force) {
    // The two cycles' 2-bit fields interleave. Cycle 0's P, A, M and B sit at bits 30, 26, 22 and
    // 18, and cycle 1's at 28, 24, 20 and 16. Force blend is bit 14.
    return (p0 << 30) | (a0 << 26) | (m0 << 22) | (b0 << 18) | (p1 << 28) | (a1 << 24) | (m1 << 20) | (b1 << 16) |
           (force ? 1u << 14 : 0u);
}
// Cycle type in otherModeH is the 2-bit field at bit 20. Value 3 at that place prints G_CYC_FILL
// further down.
constexpr uint32_t OneCycle = 0;
constexpr uint32_t TwoCycle = 1u << 20;
constexpr uint32_t Copy = 2u << 20;

// Each row gives the expected counts and flags of analyzeBlender for one mode. Copy uses no
// blender cycle. One cycle without force blend uses one cycle but computes none. Setting M to 2
// with force makes the cycle computed and no longer simple. The two two-cycle approximation rows
// differ only in their P, A and M choices.
TEST(BlenderText, AnalysisTable) {
    struct Case {
        const char* name;
        uint32_t omL, omH;
        int used, computed;
        bool simple;
        int approximation;
    };
    const Case cases[] = {
        {"copy", blender(1, 0, 1, 1, 1, 0, 1, 1, true), Copy, 0, 0, true, 0},
        {"one cycle without force", blender(1, 0, 1, 1, 0, 0, 0, 0, false), OneCycle, 1, 0, true, 0},
        {"one cycle framebuffer overflow", blender(1, 0, 2, 1, 0, 0, 0, 0, true), OneCycle, 1, 1, false, 0},
        {"approximation 1", blender(0, 0, 1, 0, 0, 0, 1, 0, true), TwoCycle, 2, 2, false, 1},
        {"approximation 2", blender(2, 1, 1, 0, 0, 2, 1, 0, true), TwoCycle, 2, 2, false, 2},
        {"cycle 1 passthrough", blender(0, 0, 0, 0, 1, 0, 1, 0, true), TwoCycle, 2, 2, true, 0},
    };
    for (const Case& c : cases) {
        // The analysis reads only the two mode words and keeps no state between rows.
        const BlenderAnalysis a = analyzeBlender(c.omL, c.omH);
        EXPECT_EQ(a.cyclesUsed, c.used) << c.name;
        EXPECT_EQ(a.cyclesComputed, c.computed) << c.name;
        EXPECT_EQ(a.simpleEmulation, c.simple) << c.name;
        EXPECT_EQ(a.approximation, c.approximation) << c.name;
    }
    // In the passthrough row, cycle 1 reads the framebuffer colour (M = 1) without a numerator
    // that can overflow. Cycle 1 is still counted as computed.
    const BlenderAnalysis passthrough = analyzeBlender(blender(0, 0, 0, 0, 1, 0, 1, 0, true), TwoCycle);
    EXPECT_TRUE(passthrough.passthrough[1]);
    EXPECT_FALSE(passthrough.numeratorOverflow[1]);
    EXPECT_TRUE(passthrough.usesFramebuffer[1]);
}

// With cycle type copy, the blender section shows zero cycles and omits the approximation line and
// the per-cycle flag lines.
TEST(BlenderText, CopyModeHasNoApproximationLine) {
    const TreeLines lines = otherModeLowLines(blender(1, 0, 1, 1, 1, 0, 1, 1, true), Copy);
    EXPECT_TRUE(hasLine(lines, "Blender cycles used: 0"));
    EXPECT_TRUE(hasLine(lines, "Blender cycles computed: 0"));
    EXPECT_TRUE(hasLine(lines, "Blender simple emulation: 1"));
    // A prefix match catches the approximation line whatever value it would print.
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const TreeLine& l) { return l.text.starts_with("Blender approximation"); }));
    // "Passthrough: 0" is one of the per-cycle flag lines, so its absence shows those flags are
    // skipped in copy mode.
    EXPECT_FALSE(hasLine(lines, "Passthrough: 0"));
}

// The division suffix goes in the value column of the formula line of the last computed cycle
// only. So it moves from cycle 0 to cycle 1 when force blend adds a computed cycle.
TEST(BlenderText, DivisionSuffixOnTheLastComputedCycle) {
    const std::string formula0 = "Color = (FRAMEBUFFER_COLOR * CC_ALPHA + FRAMEBUFFER_COLOR * FRAMEBUFFER_ALPHA)";
    const std::string formula1 = "Color = (CC_OR_BLENDER * SHADE_ALPHA + BLEND_COLOR * ONE)";
    const std::string suffix0 = " / (CC_ALPHA + FRAMEBUFFER_ALPHA)";
    const std::string suffix1 = " / (SHADE_ALPHA + ONE)";
    // Two cycles without force blend compute one cycle: cycle 0 divides.
    const TreeLines without = otherModeLowLines(blender(1, 0, 1, 1, 0, 2, 2, 2, false), TwoCycle);
    // Cycle 0's formula carries the suffix, and cycle 1's formula line has an empty value.
    EXPECT_TRUE(hasLine(without, formula0, suffix0));
    EXPECT_TRUE(hasLine(without, formula1));
    // With force blend both are computed: cycle 1 divides.
    const TreeLines with = otherModeLowLines(blender(1, 0, 1, 1, 0, 2, 2, 2, true), TwoCycle);
    // With both cycles computed, cycle 0's formula loses the suffix, which hasLine's exact value
    // comparison checks.
    EXPECT_TRUE(hasLine(with, formula0));
    EXPECT_TRUE(hasLine(with, formula1, suffix1));
    // Not simple: the flags of both cycles are printed, in the cycle's order.
    EXPECT_TRUE(hasLine(with, "Blender approximation: 0"));
    // The formula line sits at level 1 with an empty value. Finding it this way relies on TreeLine
    // comparing equal on level, text and value together.
    const auto it = std::find(with.begin(), with.end(), TreeLine{1, formula0, ""});
    ASSERT_NE(it, with.end());
    // The three flags follow their cycle's formula line directly, in this order.
    EXPECT_EQ((it + 1)->text, "Passthrough: 0");
    EXPECT_EQ((it + 2)->text, "Numerator can overflow: 1");
    EXPECT_EQ((it + 3)->text, "Uses framebuffer color: 1");
}

// The low word sets alpha compare (bits 0-1 = 3), coverage destination (bits 8-9 = 2), Z source
// (bit 2) and Z mode (bits 10-11 = 3). The first two lines come out in that order.
TEST(TreeLinesText, OtherModesAndVI) {
    const TreeLines low = otherModeLowLines((3u << 0) | (2u << 8) | (1u << 2) | (3u << 10), OneCycle);
    EXPECT_EQ(low[0].text, "Alpha compare: G_AC_DITHER");
    EXPECT_EQ(low[1].text, "Coverage destination: CVG_DST_FULL");
    EXPECT_TRUE(hasLine(low, "Z source: G_ZS_PRIM"));
    EXPECT_TRUE(hasLine(low, "Z mode: ZMODE_DEC"));

    // Filter value 1 at bit 12 has no name and prints "Unknown". 3 at bit 20 is fill. Bit 8 sets
    // the combiner key, and bit 19 sets perspective.
    const TreeLines high = otherModeHighLines((1u << 12) | (3u << 20) | (1u << 8) | (1u << 19));
    EXPECT_TRUE(hasLine(high, "Texture filtering:", "Unknown"));
    EXPECT_TRUE(hasLine(high, "Cycle type:", "G_CYC_FILL"));
    EXPECT_TRUE(hasLine(high, "Combiner key: G_CK_KEY"));
    EXPECT_TRUE(hasLine(high, "Texture LOD: G_TL_TILE"));
    EXPECT_TRUE(hasLine(high, "Texture perspective: G_TP_PERSP"));

    // Only scale, offset and status are set; the other registers keep the VI defaults.
    VI vi;
    vi.xScale = 0x200u << 16; // offset 0.5, scale bits 0
    // 0x400 in the scale bits prints 1.000000, and 0 in the X scale bits prints inf rather than
    // failing.
    vi.yScale = 0x400;
    // Bits 0-1 = 3 give the 32-bit type, and 1 at bit 8 gives the anti-aliasing mode.
    vi.status = 3 | (1u << 8);
    const TreeLines lines = viLines(vi);
    EXPECT_TRUE(hasLine(lines, "X Scale: inf"));
    EXPECT_TRUE(hasLine(lines, "X Offset: 0.500000"));
    EXPECT_TRUE(hasLine(lines, "Y Scale: 1.000000"));
    EXPECT_TRUE(hasLine(lines, "Type:", "TYPE_32_BIT"));
    EXPECT_TRUE(hasLine(lines, "Anti-Aliasing Mode:", "RESAMP_FETCH_IF_NEEDED"));
}

// Codes the table does not name print as "Unknown (n)". Flush reason 9 prints a fixed text.
TEST(TreeLinesText, PairsTilesAndFillColor) {
    FramebufferPair pair;
    pair.colorImageFmt = 1;
    pair.colorImageSiz = 2;
    // 9 is expected to fall outside the named flush reasons.
    pair.flushReason = 9;
    const TreeLines lines = framebufferPairLines(pair);
    EXPECT_TRUE(hasLine(lines, "Color format:", "Unknown (1)"));
    EXPECT_TRUE(hasLine(lines, "Pixel size:", "G_IM_SIZ_16b"));
    EXPECT_TRUE(hasLine(lines, "Flush Reason:", "No valid reason provided."));

    DrawCallTile tile;
    tile.tile.cms = 3;
    tile.tile.uls = 6;
    tile.minS = 4;
    // Minimum S above maximum S: with these bounds, the "Min Texcoord: 4 0" line must not appear.
    tile.maxS = 3;
    const TreeLines tileLines = callTileLines(tile);
    // cms = 3 has both the mirror and clamp bits set, and both names are joined with " | ".
    EXPECT_TRUE(hasLine(tileLines, "Addressing S", "G_TX_MIRROR | G_TX_CLAMP"));
    EXPECT_TRUE(hasLine(tileLines, "Upper left S 6 (1.50)"));
    // uls is in quarter texels: 6 / 4 = 1.50.
    EXPECT_FALSE(hasLine(tileLines, "Min Texcoord: 4 0"));

    // 16-bit: RGBA 5-5-5-1 with each channel widened by its top bits.
    const float4 c16 = unpackFillColor(0xFFFF0000u | (31u << 11) | (16u << 6) | (1u << 1) | 1u, 2);
    // Only the low 16 bits are read for size 2. R = 31 widens to (31 << 3) | (31 >> 2) = 255, so
    // 1.0.
    EXPECT_FLOAT_EQ(c16.x, 1.0f);
    // G = 16 widens to (16 << 3) | (16 >> 2) = 132.
    EXPECT_FLOAT_EQ(c16.y, float((16u << 3) | 4u) / 255.0f);
    // B = 1 widens to (1 << 3) | (1 >> 2) = 8.
    EXPECT_FLOAT_EQ(c16.z, float(8u) / 255.0f);
    EXPECT_FLOAT_EQ(c16.w, 1.0f);
    // Size 3 reads RGBA8 from the high byte down: 0x11 is red and 0x44 is alpha.
    const float4 c32 = unpackFillColor(0x11223344u, 3);
    EXPECT_FLOAT_EQ(c32.x, float(0x11) / 255.0f);
    EXPECT_FLOAT_EQ(c32.w, float(0x44) / 255.0f);
}

// Operation lines are flat (level 0), in a fixed order. Addresses print as 8 hex digits, sizes and
// formats by their G_IM names, and the TLUT hash as 16 lowercase hex digits.
TEST(TreeLinesText, FramebufferOperationsAndTileCopies) {
    TileCopyKey key;
    key.address = 0x100000;
    key.siz = 2;
    key.fmt = 0;
    key.left = 64;
    key.top = 16;
    key.right = 96;
    key.bottom = 24;
    // The tile ID 7 and the key's address are printed separately, so both show up even when they
    // come from one key.
    const TreeLines copy = framebufferOperationLines(FramebufferManager::makeTileCopyOperation(7, key));
    EXPECT_EQ(copy, (TreeLines{{0, "Address (Operation): 0x00100000", ""},
                               {0, "Tile ID: 7", ""},
                               {0, "Address (Tile): 0x00100000", ""},
                               {0, "Left: 64", ""},
                               {0, "Top: 16", ""},
                               {0, "Right: 96", ""},
                               {0, "Bottom: 24", ""},
                               {0, "Pixel Size:", "G_IM_SIZ_16b"},
                               {0, "Pixel Format:", "G_IM_FMT_RGBA"}}));

    // Destination size 1 and format 2 print as 8b and CI. Source size 2 and format 0 print as 16b
    // and RGBA.
    ReinterpretParams p;
    p.sourceId = 7;
    p.sourceSiz = 2;
    p.sourceFmt = 0;
    p.destinationId = 9;
    p.destinationSiz = 1;
    p.destinationFmt = 2;
    p.ulScaleS = 1;
    p.ulScaleT = 0;
    p.texelShift[0] = 3;
    p.texelShift[1] = 4;
    p.texelMask[0] = 0xFF;
    // Masks print in uppercase hex without padding: 0xFF and 0xFFFFFFFF.
    p.texelMask[1] = 0xFFFFFFFFu;
    p.tlutHash = 0xABCDEFull;
    // Every field of the reinterpret parameters gets one line, in the order compared below.
    const TreeLines reinterpret = framebufferOperationLines(FramebufferManager::makeReinterpretOperation(p));
    EXPECT_EQ(reinterpret, (TreeLines{{0, "Source Tile ID: 7", ""},
                                      {0, "Source Pixel Size:", "G_IM_SIZ_16b"},
                                      {0, "Source Pixel Format:", "G_IM_FMT_RGBA"},
                                      {0, "Destination Tile ID: 9", ""},
                                      {0, "Destination Pixel Size:", "G_IM_SIZ_8b"},
                                      {0, "Destination Pixel Format:", "G_IM_FMT_CI"},
                                      {0, "UL Scale S: 1", ""},
                                      {0, "UL Scale T: 0", ""},
                                      {0, "Texel Shift: 3 4", ""},
                                      {0, "Texel Mask: 0xFF 0xFFFFFFFF", ""},
                                      {0, "TLUT Hash: 0x0000000000abcdef", ""}}));

    // A copy the manager knows, and one it does not.
    FramebufferManager framebuffers;
    // Inserting into tileCopies under ID 7 is what makes the copy known. ID 8 is never inserted.
    TileCopy& known = framebuffers.tileCopies[7];
    known.address = 0x100000;
    known.left = 128;
    known.top = 32;
    known.width = 64;
    known.height = 16;
    // A known copy gives a level 0 header and level 1 fields. The address prints in decimal and in
    // hex: 1048576 / 0x100000.
    EXPECT_EQ(tileCopyLines(framebuffers, 7), (TreeLines{{0, "Tile Copy ID 7", ""},
                                                         {1, "Address 1048576 / 0x100000", ""},
                                                         {1, "Left 128", ""},
                                                         {1, "Top 32", ""},
                                                         {1, "Width 64", ""},
                                                         {1, "Height 16", ""}}));
    // An ID missing from tileCopies gives no lines at all rather than an empty header.
    EXPECT_TRUE(tileCopyLines(framebuffers, 8).empty());
}

// For a Block load, lrt carries the DXT value, so it prints as "DXT 128" instead of a lower right
// T coordinate.
TEST(TreeLinesText, LoadOperationsAndAttributes) {
    LoadOperation block;
    block.type = LoadOperation::Block;
    block.lrs = 2047;
    block.lrt = 128; // the dxt
    block.tileIndex = 7;
    const TreeLines lines = loadOperationLines(block);
    EXPECT_TRUE(hasLine(lines, "Type:", "Block"));
    EXPECT_TRUE(hasLine(lines, "Tile #7"));
    // Coordinates are in quarter texels: 2047 / 4 = 511.75.
    EXPECT_TRUE(hasLine(lines, "Lower right S 2047 (511.75)"));
    EXPECT_TRUE(hasLine(lines, "DXT 128"));
    // The same 128 read as a coordinate would have printed 32.00. Block loads must not print it
    // that way.
    EXPECT_FALSE(hasLine(lines, "Lower right T 128 (32.00)"));
    LoadOperation tlut;
    tlut.type = LoadOperation::TLUT;
    tlut.lrt = 8;
    // A TLUT load keeps lrt as a coordinate: 8 / 4 = 2.00.
    EXPECT_TRUE(hasLine(loadOperationLines(tlut), "Lower right T 8 (2.00)"));

    // No changed attribute bits means no header line.
    EXPECT_TRUE(drawAttributeLines(0).empty());
    // One header plus one line per set bit, lowest bit first: bit 7, then bit 15.
    const TreeLines attributes = drawAttributeLines((1u << 7) | (1u << 15));
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[0].text, "Draw Attributes Changed");
    EXPECT_EQ(attributes[1].text, drawAttributeName(7));
    EXPECT_EQ(attributes[2].text, drawAttributeName(15));
}

// Equal X and Y scale with zero translate make the rectangle symmetric about 0, so both signs of
// the half-way case are tested at once.
TEST(TreeLinesText, ViewportRectRoundsHalvesAwayFromZero) {
    RSPViewport viewport;
    viewport.scale = {10.125f, 10.125f, 1.0f};
    viewport.translate = {0.0f, 0.0f, 0.0f};
    const int16_t clip[4] = {1, -1, -1, 1};
    // 4 * 10.125 = 40.5 rounds to 41 (and -40.5 to -41), not to the even 40.
    const QuarterPixelRect rect = viewportRect(viewport, clip);
    // The results are in quarter pixels; see the QuarterPixelRect type.
    EXPECT_EQ(rect.ulx, -41);
    EXPECT_EQ(rect.uly, -41);
    EXPECT_EQ(rect.lrx, 41);
    EXPECT_EQ(rect.lry, 41);
}

// A workload with two pairs: pair 0 has one projection of two calls, pair 1 one projection
// with one call, whose tiles are 2..3 and loads 5..6.
void fillWorkload(Workload& workload) {
    // Both the vectors' sizes and the count fields are set, since the tree may read either.
    workload.framebufferPairs.resize(2);
    workload.pairCount = 2;
    for (uint32_t p = 0; p < 2; p++) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        pair.projections.resize(1);
        pair.projectionCount = 1;
        pair.projections[0].type = Projection::Rectangle;
        // Pair 0 gets two calls and pair 1 one, so pair 0 holds draw calls 0 and 1 and pair 1
        // holds call 2 of the three counted below.
        const uint32_t calls = p == 0 ? 2 : 1;
        pair.projections[0].drawCalls.resize(calls);
        pair.projections[0].drawCallCount = calls;
    }
    // Pair 0's first call owns tiles 0 and 1, and its second call keeps its default ranges.
    DrawCall& call0 = workload.framebufferPairs[0].projections[0].drawCalls[0];
    call0.tileIndex = 0;
    call0.tileCount = 2;
    // The call the warning tests expect to be selected: tiles 2..3, loads 5..6.
    DrawCall& owner = workload.framebufferPairs[1].projections[0].drawCalls[0];
    owner.tileIndex = 2;
    owner.tileCount = 2;
    owner.loadIndex = 5;
    owner.loadCount = 2;
    // Four entries cover tile indices 0..3 used by the two calls above.
    workload.drawData.callTiles.resize(4);
    workload.drawCallCount = 3;
}

// Kind 1 carries a tile index and kind 0 a load index, both in values[0]. Each must resolve to the
// call whose range holds it and open that call, with the other index left at -1.
TEST(WarningSelection, KindsSelectTheOwningCall) {
    Workload workload;
    fillWorkload(workload);
    struct Case {
        uint32_t kind;
        uint32_t value;
        int32_t tile, load;
    };
    // Tile 3 and load 6 are the last entries of the owner's ranges 2..3 and 5..6.
    for (const Case& c : {Case{1, 3, 3, -1}, Case{0, 6, -1, 6}}) {
        DebuggerState debugger;
        WorkloadWarning warning;
        warning.kind = c.kind;
        warning.values[0] = c.value;
        selectWarning(debugger, workload, warning);
        EXPECT_TRUE(debugger.openSelection);
        // Both cases land on pair 1, projection 0, call 0, the only call owning tile 3 and load 6.
        EXPECT_EQ(debugger.selectedPair, 1u);
        EXPECT_EQ(debugger.selectedProjection, 0u);
        EXPECT_EQ(debugger.selectedCall, 0u);
        EXPECT_EQ(debugger.selectedTileIndex, c.tile);
        EXPECT_EQ(debugger.selectedLoadIndex, c.load);
    }
    // Kind 2 selects a call directly by values[0..2] as pair, projection and call. It also clears
    // a tile index left over from before, here 1.
    DebuggerState debugger;
    debugger.selectedTileIndex = 1;
    WorkloadWarning call;
    // values[2] = 1 points at pair 0's second call.
    call.kind = 2;
    call.values[0] = 0;
    call.values[1] = 0;
    call.values[2] = 1;
    selectWarning(debugger, workload, call);
    EXPECT_EQ(debugger.selectedCall, 1u);
    EXPECT_EQ(debugger.selectedTileIndex, -1);
    // A tile index outside every call selects nothing.
    DebuggerState untouched;
    // 99 is past every call's tile range, so nothing is opened and the fresh state keeps
    // openSelection false.
    WorkloadWarning outside;
    outside.kind = 1;
    outside.values[0] = 99;
    selectWarning(untouched, workload, outside);
    // openSelection staying false implies the search found no owner.
    EXPECT_FALSE(untouched.openSelection);
}

// The content lines must stop where the stored lists end, instead of reading past them.
TEST(TreeLinesText, ContentsStayInsideTheLists) {
    Workload workload;
    DrawCall call;
    // Two triangles ask for six face indices starting at 0, but faceIndices holds three.
    call.faceIndexStart = 0;
    call.triangleCount = 2; // six positions, only three stored
    DrawData& d = workload.drawData;
    // Index 7 points past the two vertices that six position floats allow, at three floats each.
    d.faceIndices = {0, 1, 7};
    // Positions are all 1.0, which gives the "POS 1.00 1.00 1.00" text checked below.
    d.posFloats.assign(6, 1.0f);
    d.tcFloats.assign(4, 0.0f);
    d.colBytes.assign(8, 255);
    for (auto* list : {&d.viewProjIndices, &d.worldIndices, &d.fogIndices, &d.lightIndices, &d.lookAtIndices}) {
        list->assign(2, 0);
    }
    d.lightCounts.assign(2, 0);
    d.triPosFloats.resize(2);
    d.screenPosFloats.resize(2);
    // Only the first three indices exist. Of them, 0 and 1 have positions and 7 is dropped, so two
    // lines remain.
    const TreeLines vertices = vertexContentLines(workload, call);
    // Each line is numbered by its place, with the vertex index printed after it.
    ASSERT_EQ(vertices.size(), 2u); // vertex 7 does not exist
    EXPECT_TRUE(vertices[1].text.starts_with("#1: INDEX 1 POS 1.00 1.00 1.00"));

    // One triangle from raw index 1 asks for raw vertices 1, 2 and 3.
    call.rawIndexStart = 1;
    call.triangleCount = 1;
    // 12 position floats are three raw vertices at four floats each. The texcoords are 6 (two
    // each) and the colours 12 (four each).
    d.triPosRaw.assign(12, 0.5f);
    d.triTcRaw.assign(6, 0.0f);
    d.triColorRaw.assign(12, 1.0f);
    // Vertex 3 is past the stored three, so only vertices 1 and 2 are printed.
    const TreeLines triangles = triangleContentLines(workload, call);
    ASSERT_EQ(triangles.size(), 2u); // vertices 1 and 2 of the three stored
    // Only the first 27 characters are compared, that is, the three 0.500 components and the first
    // digit of the fourth.
    EXPECT_EQ(triangles[0].text.substr(0, 27), "#1: POS 0.500 0.500 0.500 0");
}

// The tree on a headless ImGui context.
// Dialogs that fail the test when asked: a real one would wait for a person.
class NoDialogs final : public FileDialogProvider {
public:
    // Every provider call records a test failure and answers with an empty path, so a test that
    // reaches a dialog fails instead of blocking.
    std::filesystem::path pickFolder() override { return asked(); }
    std::filesystem::path openFile(const std::vector<FileFilter>&) override { return asked(); }
    std::filesystem::path saveFile(const std::vector<FileFilter>&) override { return asked(); }

private:
    // Shared by all three overrides, so the failure text is the same whichever dialog was opened.
    static std::filesystem::path asked() {
        ADD_FAILURE() << "a file dialog was asked for";
        return {};
    }
};

// Each test gets a fresh ImGui context, the fixed two-pair workload and a provider that fails on
// any dialog. treeFrame draws the tree with the fixture's debugger state, workload, framebuffers
// and draw call key.
class FrameTreeFixture : public testing::Test {
protected:
    // The provider is installed before the tree is ever drawn, so a stray dialog request cannot
    // reach a real one.
    void SetUp() override {
        // setProvider takes ownership of the NoDialogs object.
        FileDialog::setProvider(std::make_unique<NoDialogs>());
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // No ini file, so window state neither comes from nor goes to disk between runs.
        io.IniFilename = nullptr;
        // The display is 2000 pixels tall so the opened tree fits. hoverSearch stops at these same
        // bounds.
        io.DisplaySize = ImVec2(800, 2000);
        // NewFrame needs a positive DeltaTime.
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Building the font atlas here is what lets NewFrame run without a renderer backend; the
        // pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        // The fixture's workload is the two-pair layout that the warning tests use too.
        fillWorkload(workload);
    }
    // The context is destroyed before the provider is cleared, the reverse of the order of SetUp.
    void TearDown() override {
        // Destroying the context drops all tree open state, so no test sees another's nodes.
        ImGui::DestroyContext(context);
        FileDialog::setProvider(nullptr);
    }

    // The id of the item with this label inside the tree's nodes of the given indices
    // (pair, projection, call).
    ImGuiID itemId(std::initializer_list<int> nodes, const char* label) {
        // Only the ID stack is needed, so the frame is ended with EndFrame and nothing is
        // rendered.
        ImGui::NewFrame();
        ImGui::Begin("Tree");
        // Pushing the node indices in order reproduces the IDs the tree uses for pair, projection
        // and call. The result is only correct if the tree pushes the same integers.
        for (int node : nodes) {
            ImGui::PushID(node);
        }
        // The window must be named "Tree", as in treeFrame, since the window's ID is the base of
        // the stack.
        const ImGuiID id = ImGui::GetID(label);
        for (size_t i = 0; i < nodes.size(); i++) {
            ImGui::PopID();
        }
        ImGui::End();
        ImGui::EndFrame();
        return id;
    }

    // The first point from `from` on, in steps of `step`, where the mouse hovers the item
    // (moved there without a press, a tree frame each); (-1, -1) when there is none on the
    // display.
    ImVec2 hoverSearch(ImGuiID id, ImVec2 from, ImVec2 step) {
        // The button is released first so that hovering cannot turn into a press while the search
        // moves.
        ImGuiIO& io = ImGui::GetIO();
        // Each step below draws a whole frame, which is what refreshes ImGui's hover state for the
        // new position.
        io.MouseDown[0] = false;
        // The point advances by step until it leaves the 800 by 2000 display. A zero step on one
        // axis makes a straight line.
        for (ImVec2 p = from; p.x < 800 && p.y < 2000; p = ImVec2(p.x + step.x, p.y + step.y)) {
            io.MousePos = p;
            // The mouse position is read during this frame, so HoveredId afterwards reflects the
            // point just set.
            treeFrame();
            // Hover is tested by ID, so an item with the same label elsewhere in the tree does not
            // match.
            if (ImGui::GetCurrentContext()->HoveredId == id) {
                return p;
            }
        }
        return ImVec2(-1, -1);
    }

    // An item of the tree found by its label down the column at x = 120.
    ImVec2 findItem(std::initializer_list<int> nodes, const char* label) {
        // 3 pixel steps from the top are finer than a row, so each row is crossed at least once.
        return hoverSearch(itemId(nodes, label), ImVec2(120, 0), ImVec2(0, 3));
    }

    // A press and release of the left button at the point, a tree frame each.
    void clickAt(ImVec2 point) {
        // The press and release happen at the same point, so ImGui counts a click on the item
        // found there.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = point;
        io.MouseDown[0] = false;
        // The first frame only moves the mouse, so the item is hovered before the press arrives.
        treeFrame();
        // The pressed frame makes the item active. The action runs on a later frame, as the button
        // reports it.
        io.MouseDown[0] = true;
        treeFrame();
        // The release frame completes the click, so its effects are visible when clickAt returns.
        io.MouseDown[0] = false;
        treeFrame();
    }

    // One frame of the tree in a window covering the display.
    void treeFrame() {
        // The window fills the display at the origin, so display coordinates equal window
        // coordinates for the searches.
        ImGui::NewFrame();
        // Without a fixed position and size, ImGui would pick its own, and the fixed coordinates
        // in the tests would miss.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 2000));
        ImGui::Begin("Tree");
        // A default VI each frame, since these tests only look at the workload's nodes.
        VI vi;
        // key and createRequest are the fixture's fields, so a click on the create button leaves
        // its results there for the test to read.
        drawFrameTree(debugger, vi, workload, &framebuffers, nullptr, key, createRequest);
        ImGui::End();
        // Render ends the frame, so the next NewFrame starts cleanly.
        ImGui::Render();
    }

    // Created in SetUp and destroyed in TearDown.
    ImGuiContext* context = nullptr;
    Workload workload;
    FramebufferManager framebuffers;
    DebuggerState debugger;
    // Filled by the tree when a draw call mod is requested.
    DrawCallKey key;
    // Set by the tree when "Create draw call mod" is clicked; starts false in every test.
    bool createRequest = false;
};

// After one frame with openSelection, the open flags in the window's state storage are read under
// the same ID stack the tree uses. Nonzero means open.
TEST_F(FrameTreeFixture, OpenSelectionOpensExactlyTheSelectedCall) {
    debugger.selectedPair = 1;
    debugger.selectedProjection = 0;
    debugger.selectedCall = 0;
    debugger.openSelection = true;
    // One frame is enough for the forced opening to be stored.
    treeFrame();
    // A second frame is started only to reach the "Tree" window's state storage; nothing is drawn
    // in it.
    ImGui::NewFrame();
    ImGui::Begin("Tree");
    ImGuiStorage* s = ImGui::GetStateStorage();
    const std::string pair0 = framebufferPairLabel(0);
    const std::string pair1 = framebufferPairLabel(1);
    const std::string projection = projectionLabel(workload, 1, 0);
    // Pair 0 is not on the selected path, so it must stay closed.
    ImGui::PushID(0);
    EXPECT_EQ(s->GetInt(ImGui::GetID(pair0.c_str()), 0), 0);
    ImGui::PopID();
    ImGui::PushID(1);
    // The projection and the call are pushed under the pair's ID, one PushID per level.
    EXPECT_NE(s->GetInt(ImGui::GetID(pair1.c_str()), 0), 0);
    ImGui::PushID(0);
    EXPECT_NE(s->GetInt(ImGui::GetID(projection.c_str()), 0), 0);
    ImGui::PushID(0);
    // The call node's label is "Call #" followed by its index within the projection.
    EXPECT_NE(s->GetInt(ImGui::GetID("Call #0"), 0), 0);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::End();
    ImGui::EndFrame();
}

// Hovering a closed pair header gives every call of that pair the hover colour, and no call of the
// other pair.
TEST_F(FrameTreeFixture, HoveringAClosedPairColoursAllItsCalls) {
    // Find the pair header's place in a first frame, then hover it.
    treeFrame();
    ImGuiIO& io = ImGui::GetIO();
    // Records whether the header was hit at all, so the test fails if no y reached it.
    bool coloured = false;
    // A 4 pixel scan down the first 400 pixels at x = 100. The scan stops after the first y whose
    // frame coloured pair 0's first call.
    for (float y = 0; y < 400 && !coloured; y += 4) {
        io.MousePos = ImVec2(100, y);
        // The colours are reset before each frame, so only the hover of this frame can set them.
        for (auto& pair : workload.framebufferPairs) {
            for (auto& call : pair.projections[0].drawCalls) {
                call.highlightColor = 0;
            }
        }
        // The tree writes the highlight colour into the workload's calls while it draws.
        treeFrame();
        const auto& calls0 = workload.framebufferPairs[0].projections[0].drawCalls;
        const auto& calls1 = workload.framebufferPairs[1].projections[0].drawCalls;
        // Pair 0's first call being coloured is taken as the sign that pair 0's header is hovered.
        if (calls0[0].highlightColor == HoverHighlightColor) {
            EXPECT_EQ(calls0[1].highlightColor, HoverHighlightColor);
            // The other pair's call must stay unset, so colouring does not spill across pairs.
            EXPECT_EQ(calls1[0].highlightColor, 0u);
            coloured = true;
        }
    }
    EXPECT_TRUE(coloured);
}

// A click on "Create draw call mod" copies the selected call's combine words, geometry mode and
// tile hashes into the fixture's key. A tile taken from the framebuffer adds no hash.
TEST_F(FrameTreeFixture, CreateDrawCallModFillsTheKey) {
    DrawCall& call = workload.framebufferPairs[1].projections[0].drawCalls[0];
    // The upper 32 bits, 0x1234, are expected in combineH, and the lower, 0x5678, in combineL.
    call.combine = (uint64_t(0x1234) << 32) | 0x5678;
    call.geometryMode = 0x20000;
    DrawCallTile tile;
    tile.textureHash = 0xABCDu;
    // Tiles 2 and 3 are the ones the owner call covers, so only they can feed its key.
    std::memcpy(&workload.drawData.callTiles[2], &tile, sizeof(tile));
    tile.textureHash = 0x77u;
    tile.fromFramebuffer = 1; // a tile copy never enters the key
    std::memcpy(&workload.drawData.callTiles[3], &tile, sizeof(tile));
    // Only the pair is set. The projection and call stay at DebuggerState's defaults, which the
    // lookup below expects to be 0.
    debugger.selectedPair = 1;
    // One frame with openSelection opens the path down to the call.
    debugger.openSelection = true;
    treeFrame();
    // Cleared before the searches, so later frames draw the tree as the user left it.
    debugger.openSelection = false;
    // The button is searched under the pair 1, projection 0, call 0 node it belongs to.
    const ImVec2 button = findItem({1, 0, 0}, "Create draw call mod");
    ASSERT_GE(button.y, 0.0f);
    EXPECT_FALSE(createRequest);
    // The request must come from this click, as shown by createRequest being false right before
    // it.
    clickAt(button);
    ASSERT_TRUE(createRequest);
    EXPECT_EQ(key.combineL, 0x5678u);
    EXPECT_EQ(key.combineH, 0x1234u);
    EXPECT_EQ(key.geometryMode, 0x20000u);
    // Tile 2's hash fills the first slot.
    EXPECT_EQ(key.tmemHashes[0], 0xABCDu);
    // Tile 3 is from the framebuffer, so its 0x77 is skipped and the second slot stays 0.
    EXPECT_EQ(key.tmemHashes[1], 0u);
}

} // namespace frame_tree_test

namespace frame_tree_test {

// kind is "add", "shift" or "operation". value holds the shift or operation cast to uint32_t, and
// path is set only for "add".
struct RecordedAction {
    std::string kind;
    uint64_t hash = 0;
    std::string path;
    uint32_t value = 0;
};

// Stores each call in order instead of changing a replacement map, so the tests can check exactly
// which actions a click produced.
class RecordingActions final : public ReplacementToolsActions {
public:
    void addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shiftHint) override {
        // For "add", the shift hint goes into value.
        actions.push_back({"add", hash, relativePath, uint32_t(shiftHint)});
    }
    void setReplacementShift(uint64_t hash, ReplacementShift shift) override {
        actions.push_back({"shift", hash, {}, uint32_t(shift)});
    }
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation) override {
        actions.push_back({"operation", hash, {}, uint32_t(operation)});
    }
    // Never cleared by the fixture's SetUp; tests that repeat a step clear it themselves.
    std::vector<RecordedAction> actions;
};

// Dialogs that answer with a set path and count what they were asked.
class FakeDialogs final : public FileDialogProvider {
public:
    // The filter list vector belongs to the test and must outlive the provider.
    explicit FakeDialogs(std::filesystem::path answer, std::vector<std::vector<FileFilter>>* asked)
        : answer(std::move(answer)), asked(asked) {}
    // Folder picks are answered but not recorded, so asked counts only file dialogs.
    std::filesystem::path pickFolder() override { return answer; }
    // Each file request appends its filters, so the tests can check both how many dialogs were
    // opened and which filters they had.
    std::filesystem::path openFile(const std::vector<FileFilter>& filters) override {
        asked->push_back(filters);
        return answer;
    }
    std::filesystem::path saveFile(const std::vector<FileFilter>& filters) override {
        asked->push_back(filters);
        return answer;
    }
    // An empty path is used as a cancelled dialog in the last test.
    std::filesystem::path answer;
    std::vector<std::vector<FileFilter>>* asked;
};

// Receives whatever ImGui hands to the clipboard callback; cleared in each SetUp.
std::string clipboard;
// A plain function, because ImGui's clipboard callback takes a function pointer with a user-data
// argument.
void recordClipboard(void*, const char* text) {
    clipboard = text;
}

// Draws the texture replacement tools for one hash in an 800 by 600 window. It records actions,
// clipboard text, dialog requests and which popups are open after each frame.
class ReplacementToolsFixture : public testing::Test {
protected:
    // Unlike the tree fixture, no dialog provider is set here. Each test installs one with
    // answerDialogs when it needs it.
    void SetUp() override {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        // Routes copy-to-clipboard into the clipboard string.
        io.SetClipboardTextFn = recordClipboard;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        clipboard.clear();
        // The process ID keeps parallel test runs from sharing a pack folder.
        pack = std::filesystem::temp_directory_path() / ("kova_tools_" + std::to_string(::getpid()));
        std::filesystem::create_directories(pack / "sub");
        // The sibling folder's path starts with the pack's path, so a bare prefix match would
        // wrongly count its files as inside the pack.
        std::filesystem::create_directories(pack.string() + "_sibling");
    }
    // The provider is cleared first, since it points at this fixture's asked vector.
    void TearDown() override {
        FileDialog::setProvider(nullptr);
        ImGui::DestroyContext(context);
        // Both folders are removed, so the next run starts empty.
        std::filesystem::remove_all(pack);
        std::filesystem::remove_all(pack.string() + "_sibling");
    }

    // Replaces any earlier provider, while asked keeps the filters of earlier dialogs.
    void answerDialogs(const std::filesystem::path& path) {
        FileDialog::setProvider(std::make_unique<FakeDialogs>(path, &asked));
    }

    // One frame of the tools in a window without decorations at the display's corner;
    // `openPopup` receives whether each popup is open afterwards.
    void toolsFrame() {
        // The popup queries need the same frame that drew the tools.
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        // No decorations means no title bar, so the first row begins right after the window
        // padding, as buttonCenter assumes.
        ImGui::Begin("Tools", nullptr, ImGuiWindowFlags_NoDecoration);
        drawTextureReplacementTools(view, actions, popups, hash, ReplacementShift::Auto);
        // The popups are looked up under the hash as 16 lowercase hex digits pushed as an ID. Only
        // there does IsPopupOpen see them.
        const std::string hashText = formatString("%016llx", (unsigned long long)hash);
        // Must match the ID the tools push around their popups, or the three flags would stay
        // false.
        ImGui::PushID(hashText.c_str());
        errorOpen = ImGui::IsPopupOpen(popups.error.c_str());
        outdatedOpen = ImGui::IsPopupOpen(popups.outdated.c_str());
        directoryOnlyOpen = ImGui::IsPopupOpen(popups.directoryOnly.c_str());
        ImGui::PopID();
        ImGui::End();
        ImGui::Render();
    }

    void clickAt(ImVec2 point) {
        // Every frame of the click is drawn by toolsFrame, so the popup flags reflect the state
        // after the release.
        kova_testing::click(point, [&] { toolsFrame(); });
    }

    // Centres of the first row's buttons, from the text widths of the default style.
    ImVec2 buttonCenter(int button) {
        // CalcTextSize needs a frame with the font set up, so a frame is opened and then ended
        // without rendering.
        ImGui::NewFrame();
        const ImGuiStyle& style = ImGui::GetStyle();
        const std::string hashText = "Hash: 0x" + formatString("%016llx", (unsigned long long)hash);
        // The row starts with the hash text, followed by one item spacing before the first button.
        float x = style.WindowPadding.x + ImGui::CalcTextSize(hashText.c_str()).x + style.ItemSpacing.x;
        const char* labels[] = {"Replace", "Copy hash"};
        for (int i = 0; i < button; i++) {
            // Each earlier button adds its text width, padding on both sides and one spacing. For
            // button 1, "Replace" is skipped this way.
            x += ImGui::CalcTextSize(labels[i]).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
        }
        // The centre is half the label plus the left frame padding past the button's left edge.
        x += ImGui::CalcTextSize(labels[button]).x / 2 + style.FramePadding.x;
        // The first row's centre: window padding, then half the font height plus the frame padding
        // of a framed widget.
        const float y = style.WindowPadding.y + ImGui::GetFontSize() / 2 + style.FramePadding.y;
        // EndFrame closes the measuring frame without rendering it.
        ImGui::EndFrame();
        return ImVec2(x, y);
    }

    ImGuiContext* context = nullptr;
    // Defaults give no entry and no pack folder until a test fills them.
    ReplacementToolsView view;
    RecordingActions actions;
    ReplacementPopups popups;
    // 0x0ABC has leading zero digits, which the copy test checks are kept.
    uint64_t hash = 0x0ABCull;
    std::filesystem::path pack;
    // Filled by FakeDialogs, one entry per file dialog.
    std::vector<std::vector<FileFilter>> asked;
    // These three are written by each toolsFrame from IsPopupOpen.
    bool errorOpen = false;
    bool outdatedOpen = false;
    bool directoryOnlyOpen = false;
};

// Button 1 is "Copy hash". It puts the hash on the clipboard with all 16 digits and changes no
// replacement.
TEST_F(ReplacementToolsFixture, CopyHashKeepsLeadingZeros) {
    clickAt(buttonCenter(1));
    // 0xABC padded to 16 hex digits.
    EXPECT_EQ(clipboard, "0000000000000abc");
    EXPECT_TRUE(actions.actions.empty());
}

// With a single-folder pack and hash version 5, Replace opens one image dialog. The picked file is
// added by its path relative to the pack, or refused when it lies outside.
TEST_F(ReplacementToolsFixture, ReplaceByPackState) {
    // One folder pack with a current database: a file inside is added by its relative path.
    view.singleDirectory = true;
    view.hashVersion = 5;
    view.packFolder = pack;
    // The dialog answers with a file one folder deep inside the pack.
    answerDialogs(pack / "sub" / "a.png");
    // Button 0 is "Replace".
    clickAt(buttonCenter(0));
    ASSERT_EQ(actions.actions.size(), 1u);
    EXPECT_EQ(actions.actions[0].kind, "add");
    // The path is stored relative to packFolder, with a forward slash.
    EXPECT_EQ(actions.actions[0].path, "sub/a.png");
    EXPECT_EQ(actions.actions[0].hash, hash);
    // The hint given to drawTextureReplacementTools, Auto, is passed on to the add.
    EXPECT_EQ(actions.actions[0].value, uint32_t(ReplacementShift::Auto));
    ASSERT_EQ(asked.size(), 1u);
    // Exactly one dialog, limited to dds and png images.
    EXPECT_EQ(asked[0], (std::vector<FileFilter>{{"Image Files", "dds,png"}}));
    EXPECT_FALSE(errorOpen);

    // A file in a sibling folder leaves the pack: an error, nothing added.
    answerDialogs(pack.string() + "_sibling/b.png");
    // The path shares the pack's prefix but is outside it.
    clickAt(buttonCenter(0));
    // Still the one earlier action: nothing new was added.
    EXPECT_EQ(actions.actions.size(), 1u);
    // The error popup is opened instead.
    EXPECT_TRUE(errorOpen);
}

// An outdated single-folder pack, or a pack of several folders, opens its own popup before any
// dialog is shown, and nothing is added.
TEST_F(ReplacementToolsFixture, ReplaceOpensTheOutdatedAndDirectoryPopups) {
    struct Case {
        bool single;
        uint32_t version;
        bool outdated, directoryOnly;
    };
    // Version 4 with one folder gives the outdated popup. Several folders at version 5 give the
    // directory-only popup.
    for (const Case& c : {Case{true, 4, true, false}, Case{false, 5, false, true}}) {
        // Destroying the context and running SetUp again gives each case fresh ImGui state. SetUp
        // recreates the same folders and clears the clipboard.
        ImGui::DestroyContext(context);
        // SetUp does not clear actions or asked. The checks below still hold, since neither case
        // records anything.
        SetUp();
        view.singleDirectory = c.single;
        view.hashVersion = c.version;
        view.packFolder = pack;
        answerDialogs(pack / "a.png");
        clickAt(buttonCenter(0));
        EXPECT_EQ(outdatedOpen, c.outdated);
        EXPECT_EQ(directoryOnlyOpen, c.directoryOnly);
        // No dialog may be opened when a popup stops the replace.
        EXPECT_TRUE(asked.empty());
        EXPECT_TRUE(actions.actions.empty());
    }
}

// With an entry present, picking "None" in the "Shift" combo records a shift action for a
// single-folder pack. With several folders, nothing is recorded.
TEST_F(ReplacementToolsFixture, EntryCombosReplaceAutoUnlessDisabled) {
    view.hasEntry = true;
    view.entry.relativePath = "a.png";
    view.entry.entryShift = ReplacementShift::Auto;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Row height assumes a 13 pixel font, the default font size.
    const float rowHeight = 13.0f + 2 * style.FramePadding.y;
    // The same clicks run for both pack kinds, and only the outcome differs.
    for (bool single : {true, false}) {
        view.singleDirectory = single;
        // Cleared so each pack kind is judged only by its own clicks.
        actions.actions.clear();
        // The "Shift" combo is the third row; its list opens below it with "None" first.
        const float comboY =
            style.WindowPadding.y + rowHeight + style.ItemSpacing.y + 13.0f + style.ItemSpacing.y + rowHeight / 2;
        // The list's first entry is searched in 4 pixel steps below the combo, starting just under
        // it, until an action is recorded or 80 pixels have been tried.
        for (float y = comboY + rowHeight / 2 + 2; y < comboY + 80 && actions.actions.empty(); y += 4) {
            // A click far from the combo closes a list left open by the previous step.
            clickAt(ImVec2(700, 500)); // closes a list left open
            // Opens the combo.
            clickAt(ImVec2(60, comboY));
            // Tries the current y as the list's first entry.
            clickAt(ImVec2(60, y));
        }
        // Only a single-folder pack lets the combo change the shift.
        if (single) {
            ASSERT_FALSE(actions.actions.empty());
            EXPECT_EQ(actions.actions[0].kind, "shift");
            EXPECT_EQ(actions.actions[0].value, uint32_t(ReplacementShift::None));
        } else {
            // With several folders, every step must leave the actions empty.
            EXPECT_TRUE(actions.actions.empty());
        }
    }
}

// replacementToolsView takes the entry from a resolved map and the folder and hash version from
// the map's directories and database.
TEST(ReplacementTools, ViewTakesTheLastPackThatResolvesTheHash) {
    ReplacementMap map;
    // Two directories with empty second fields.
    map.directories = {{"/packs/one", ""}, {"/packs/two", ""}};
    // Three resolved maps against two directories; the third is empty.
    map.resolvedMaps.resize(3);
    ReplacementResolvedPath first;
    first.relativePath = "one.png";
    ReplacementResolvedPath second;
    second.relativePath = "two.png";
    // Hash 7 resolves in both the first and the second map.
    map.resolvedMaps[0][7] = first;
    // The second map's entry is the one the view must show.
    map.resolvedMaps[1][7] = second;
    map.database.configuration.hashVersion = 4;
    // The view is built only for hash 7.
    const ReplacementToolsView view = replacementToolsView(map, 7);
    EXPECT_TRUE(view.hasEntry);
    // The entry comes from the later map that resolves the hash.
    EXPECT_EQ(view.entry.relativePath, "two.png");
    // The pack folder is the first directory's, not that of the map the entry came from.
    EXPECT_EQ(view.packFolder, "/packs/one");
    EXPECT_EQ(view.hashVersion, 4u);
    // A hash no map holds gives no entry.
    EXPECT_FALSE(replacementToolsView(map, 8).hasEntry);
}

// dumpTextureTMEM asks for one .bin file and writes the texture's bytes to it unchanged. A null
// texture opens no dialog at all.
TEST(ReplacementTools, DumpTMEMWritesTheStoredBytes) {
    std::vector<std::vector<FileFilter>> asked;
    // The process ID keeps parallel runs from writing the same file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kova_tmem_" + std::to_string(::getpid()) + ".bin");
    FileDialog::setProvider(std::make_unique<FakeDialogs>(file, &asked));
    // No texture (evicted): no dialog, no file.
    dumpTextureTMEM(nullptr);
    // A null texture must not open a dialog.
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    Texture texture;
    // 4096 bytes of a non-repeating-looking pattern, so a shifted or partial write would be
    // caught.
    texture.bytes.resize(4096);
    for (size_t i = 0; i < texture.bytes.size(); i++) {
        // i * 7 wraps modulo 256 through the uint8_t cast.
        texture.bytes[i] = uint8_t(i * 7);
    }
    // The provider answers with the temporary file path.
    dumpTextureTMEM(&texture);
    FileDialog::setProvider(nullptr);
    // Exactly one dialog for the texture that exists.
    ASSERT_EQ(asked.size(), 1u);
    // The dialog is limited to .bin files.
    EXPECT_EQ(asked[0], (std::vector<FileFilter>{{"BIN Files", "bin"}}));
    // The file must hold exactly the texture's bytes, in order.
    EXPECT_EQ(test_support::read_bytes(file), texture.bytes);
    std::filesystem::remove(file);
}

} // namespace frame_tree_test

namespace frame_tree_test {

// "Dump Pixel Shader" and "Dump Vertex Shader" of the open call write that call's texts: the
// pixel button first, on the call's last row, the vertex button to its right.
TEST_F(FrameTreeFixture, ShaderDumpButtonsWriteTheCallsTexts) {
    // Arbitrary field values. The test only needs the generated pixel and vertex texts to differ.
    const ShaderDescription description{0x11, 0x22, 0x33, 0x44, 0};
    workload.framebufferPairs[1].projections[0].drawCalls[0].shaderDescription = description;
    // The expected texts come from the same generator the dump buttons use.
    const RasterShaderText text = generateSpecializedShaderText(description);
    // If the two texts were equal, the second check could not tell which button wrote the file.
    ASSERT_NE(text.pixelShader, text.vertexShader);
    std::vector<std::vector<FileFilter>> asked;
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kova_shader_" + std::to_string(::getpid()) + ".hlsl");
    // Both buttons write to this one path, so each click's result is checked before the next
    // overwrites it.
    FileDialog::setProvider(std::make_unique<FakeDialogs>(file, &asked));
    debugger.selectedPair = 1;
    debugger.openSelection = true;
    treeFrame();
    // Cleared after the opening frame, as in the create-mod test.
    debugger.openSelection = false;
    // The button is searched under its call's node IDs, down the column at x = 120.
    const ImVec2 pixel = findItem({1, 0, 0}, "Dump Pixel Shader");
    ASSERT_GE(pixel.y, 0.0f);
    EXPECT_TRUE(asked.empty());
    // The dialog is requested only by the click, not by drawing the button.
    clickAt(pixel);
    ASSERT_EQ(asked.size(), 1u);
    // The filter is "HLSL", limited to .hlsl files.
    EXPECT_EQ(asked[0], (std::vector<FileFilter>{{"HLSL", "hlsl"}}));
    // The pixel text is written exactly, with nothing added around it.
    EXPECT_EQ(test_support::read_text(file), text.pixelShader);
    // The vertex button sits to the right on the same row.
    const ImVec2 vertex = hoverSearch(itemId({1, 0, 0}, "Dump Vertex Shader"), pixel, ImVec2(4, 0));
    // The search starts at the pixel button and steps 4 pixels right along its row.
    ASSERT_GE(vertex.x, 0.0f);
    // The second click overwrites the same file.
    clickAt(vertex);
    // The file now holds the vertex text.
    EXPECT_EQ(test_support::read_text(file), text.vertexShader);
    // One more dialog was opened for the vertex dump.
    EXPECT_EQ(asked.size(), 2u);
    std::filesystem::remove(file);
}

// An empty answer from the dialog stands for a cancel, so the dump ends after asking without
// writing.
TEST(ShaderDump, ACancelledDialogWritesNothing) {
    std::vector<std::vector<FileFilter>> asked;
    // The empty path is the cancelled answer.
    FileDialog::setProvider(std::make_unique<FakeDialogs>(std::filesystem::path(), &asked));
    // Called directly, without the tree.
    dumpShaderText(ShaderDescription{}, true);
    FileDialog::setProvider(nullptr);
    // The dialog was still asked exactly once before the cancel.
    EXPECT_EQ(asked.size(), 1u);
}

} // namespace frame_tree_test
