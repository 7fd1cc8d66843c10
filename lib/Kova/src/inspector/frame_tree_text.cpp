/*
 * Turns packed register words and draw data records into TreeLines, the indented text lists the
 * inspector tree renders. bits() pulls out bit fields, and small lookup tables map them to names;
 * values with no table entry print as Unknown with their number. analyzeBlender classifies the
 * blender setup held in the low and high other mode words, and otherModeLowLines reports that
 * result next to the raw fields. The remaining functions format tiles, loads, framebuffer
 * operations, vertices and triangles, checking indices against the shared DrawData lists, while
 * viewportRect and selectWarning supply the geometry and selection logic used by the tree walk.
 */
#include "kova/frame_tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kova/framebuffer_manager.h"
#include "kova/rdp.h"
#include "kova/state.h"
#include "kova/vi.h"
#include "kova/workload.h"

namespace Kova {

namespace {

// Extracts count bits starting at bit first; bits(0xABCD, 4, 8) is 0xBC. count must stay below 32
// because 1u << 32 is undefined, and every call here uses at most 12.
uint32_t bits(uint32_t word, uint32_t first, uint32_t count) { return (word >> first) & ((1u << count) - 1); }

// Unified colour combiner input names, indexed by the values the unified functions return. Entries
// 19 and 20 are the one and zero constants named just below.
const char* const ColorInputNames[] = {
    "C_COMBINED",       "C_TEXEL0",       "C_TEXEL1",          "C_PRIMITIVE",    "C_SHADE",        "C_ENVIRONMENT",
    "C_KEY_CENTER",     "C_KEY_SCALE",    "C_COMBINED_ALPHA",  "C_TEXEL0_ALPHA", "C_TEXEL1_ALPHA", "C_PRIMITIVE_ALPHA",
    "C_SHADE_ALPHA",    "C_ENV_ALPHA",    "C_LOD_FRACTION",    "C_PRIM_LOD_FRAC", "C_NOISE",       "C_K4",
    "C_K5",             "C_ONE",          "C_ZERO"};
constexpr uint32_t InputOne = 19;
constexpr uint32_t InputZero = 20;

// Each combiner slot encodes its inputs differently, so these functions map a raw slot selector to
// the unified index. Selectors 0 to 5 mean the same in every slot. Above that, A maps 6 to C_ONE
// and 7 to C_NOISE, B maps 6 to C_KEY_CENTER and 7 to C_K4, and anything higher becomes C_ZERO.
uint32_t unifiedA(uint32_t raw) { return raw <= 5 ? raw : raw == 6 ? InputOne : raw == 7 ? 16 : InputZero; }
uint32_t unifiedB(uint32_t raw) { return raw <= 5 ? raw : raw == 6 ? 6 : raw == 7 ? 17 : InputZero; }
// C has 5-bit selectors. Values 6 to 15 go through the middle table, so 6 gives C_KEY_SCALE and 15
// gives C_K5, and 16 to 31 give C_ZERO.
uint32_t unifiedC(uint32_t raw) {
    static const uint32_t middle[] = {7, 8, 9, 10, 11, 12, 13, 14, 15, 18};
    return raw <= 5 ? raw : raw <= 15 ? middle[raw - 6] : InputZero;
}
// D maps 6 to C_ONE and everything above to C_ZERO. None of the four mappings returns more than
// 20.
uint32_t unifiedD(uint32_t raw) { return raw <= 5 ? raw : raw == 6 ? InputOne : InputZero; }

// Alpha names are indexed directly by the 3-bit selectors. The C slot has its own table because
// its entries 0 and 6 differ from the other slots.
const char* const AlphaNames[] = {"A_COMBINED", "A_TEXEL0",      "A_TEXEL1", "A_PRIMITIVE",
                                  "A_SHADE",    "A_ENVIRONMENT", "A_ONE",    "A_ZERO"};
const char* const AlphaCNames[] = {"A_LOD_FRACTION", "A_TEXEL0",      "A_TEXEL1",        "A_PRIMITIVE",
                                   "A_SHADE",        "A_ENVIRONMENT", "A_PRIM_LOD_FRAC", "A_ZERO"};

// Prints each input name with its raw selector in parentheses, in the combiner's (A - B) * C + D
// shape.
std::string formula(const char* a, uint32_t ra, const char* b, uint32_t rb, const char* c, uint32_t rc, const char* d,
                    uint32_t rd) {
    return formatString("(%s(%u) - %s(%u)) * %s(%u) + %s(%u)", a, ra, b, rb, c, rc, d, rd);
}

const char* const BlenderPM[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
const char* const BlenderA[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
const char* const BlenderB[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};

struct BlenderCycle {
    uint32_t p, a, m, b;
};
// The two blender cycles interleave their 2-bit fields in the low other mode word. Cycle 0 uses
// bits 30, 26, 22 and 18 for P, A, M and B; any other cycle value reads bits 28, 24, 20 and 16.
BlenderCycle blenderCycle(uint32_t otherModeL, uint32_t cycle) {
    return cycle == 0 ? BlenderCycle{bits(otherModeL, 30, 2), bits(otherModeL, 26, 2), bits(otherModeL, 22, 2),
                                     bits(otherModeL, 18, 2)}
                      : BlenderCycle{bits(otherModeL, 28, 2), bits(otherModeL, 24, 2), bits(otherModeL, 20, 2),
                                     bits(otherModeL, 16, 2)};
}

constexpr uint32_t BlendFramebufferColor = 1;
constexpr uint32_t BlendZero = 3;

// passthrough is set when either product takes a zero factor, or when P equals M with B as
// ONE_MINUS_A, since P*A + P*(1 - A) is just P. numerator is set for any other B, because the
// weights can then sum past one; A as CC_ALPHA with B as ONE gives A + 1. framebuffer is set when
// P or M reads the framebuffer colour.
void cycleFlags(const BlenderCycle& c, bool& passthrough, bool& numerator, bool& framebuffer) {
    passthrough = c.a == BlendZero || c.b == BlendZero || (c.p == c.m && c.b == 0);
    numerator = !passthrough && c.b != 0;
    framebuffer = c.p == BlendFramebufferColor || c.m == BlendFramebufferColor;
}

// Known formats return a literal. An unknown one is formatted into the caller's string and a
// pointer into it is returned, so that pointer is valid only while the string lives unchanged.
// Format 1 is not listed and gives Unknown (1).
const char* formatName(uint32_t fmt, std::string& unknown) {
    switch (fmt) {
    case 0:
        return "G_IM_FMT_RGBA";
    case 2:
        return "G_IM_FMT_CI";
    case 3:
        return "G_IM_FMT_IA";
    case 4:
        return "G_IM_FMT_I";
    default:
        unknown = formatString("Unknown (%d)", int(fmt));
        return unknown.c_str();
    }
}

// The returned std::string copies the characters before the local buffer they may point into is
// destroyed.
std::string formatText(uint32_t fmt) {
    std::string unknown;
    return formatName(fmt, unknown);
}

// Pixel sizes and addressing modes are 2-bit values; anything from 4 up prints as Unknown with its
// number.
std::string sizeText(uint32_t siz) {
    static const char* const names[] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    return siz < 4 ? names[siz] : formatString("Unknown (%d)", int(siz));
}

std::string addressingText(uint32_t mode) {
    static const char* const names[] = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP", "G_TX_MIRROR | G_TX_CLAMP"};
    return mode < 4 ? names[mode] : formatString("Unknown (%d)", int(mode));
}

// Appends one line. Leaving both text and value empty makes emit draw a blank line.
void add(TreeLines& lines, uint32_t indent, std::string text, std::string value = {}) {
    lines.push_back({indent, std::move(text), std::move(value)});
}

// Splits a burst register into four fields of 8, 8, 4 and 10 bits at bits 0, 8, 16 and 20.
void burstLines(TreeLines& lines, uint32_t indent, uint32_t burst) {
    add(lines, indent, formatString("H Sync Width: %u", bits(burst, 0, 8)));
    add(lines, indent, formatString("Color Width: %u", bits(burst, 8, 8)));
    add(lines, indent, formatString("V Sync Width: %u", bits(burst, 16, 4)));
    add(lines, indent, formatString("Color Start: %u", bits(burst, 20, 10)));
}

// The scale is 1024 divided by the low 12 bits, so a field of 512 gives 2.0. The offset is bits 16
// to 27 divided by 1024, so 0x400 gives 1.0.
void transformLines(TreeLines& lines, const char* scaleLabel, const char* offsetLabel, uint32_t reg) {
    // A scale of 0 divides to infinity, which is what the register means: no stepping.
    const float scale = 1024.0f / float(bits(reg, 0, 12));
    add(lines, 1, formatString(scaleLabel, double(scale)));
    add(lines, 1, formatString(offsetLabel, double(float(bits(reg, 16, 12)) / 1024.0f)));
}

// std::round rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int32_t roundHalfAway(float value) { return int32_t(std::round(value)); }

} // namespace

// An index past the table gives C_UNKNOWN. The unified mappings never produce one, so this guard
// only matters for other callers.
const char* colorCombinerInputName(uint32_t input) {
    return input < std::size(ColorInputNames) ? ColorInputNames[input] : "C_UNKNOWN";
}

// Reads the four selectors for the requested cycle from their fixed positions in the two words;
// cycle 0 uses the higher fields, and any other cycle value reads the cycle 1 fields. C is 5 bits
// and D is 3 bits wide, so their raw values stay within 31 and 7 before mapping.
std::string colorCombinerText(uint32_t combineL, uint32_t combineH, uint32_t cycle) {
    const uint32_t a = cycle == 0 ? bits(combineL, 20, 4) : bits(combineL, 5, 4);
    const uint32_t b = cycle == 0 ? bits(combineH, 28, 4) : bits(combineH, 24, 4);
    const uint32_t c = cycle == 0 ? bits(combineL, 15, 5) : bits(combineL, 0, 5);
    const uint32_t d = cycle == 0 ? bits(combineH, 15, 3) : bits(combineH, 6, 3);
    return formula(colorCombinerInputName(unifiedA(a)), a, colorCombinerInputName(unifiedB(b)), b,
                   colorCombinerInputName(unifiedC(c)), c, colorCombinerInputName(unifiedD(d)), d);
}

// All four alpha selectors are 3 bits, so they index the 8-entry tables directly with no mapping.
// The cycle 1 A and C fields live in the high word.
std::string alphaCombinerText(uint32_t combineL, uint32_t combineH, uint32_t cycle) {
    const uint32_t a = cycle == 0 ? bits(combineL, 12, 3) : bits(combineH, 21, 3);
    const uint32_t b = cycle == 0 ? bits(combineH, 12, 3) : bits(combineH, 3, 3);
    const uint32_t c = cycle == 0 ? bits(combineL, 9, 3) : bits(combineH, 18, 3);
    const uint32_t d = cycle == 0 ? bits(combineH, 9, 3) : bits(combineH, 0, 3);
    return formula(AlphaNames[a], a, AlphaNames[b], b, AlphaCNames[c], c, AlphaNames[d], d);
}

// Cycle type 0 uses one blender cycle and type 1 uses two; types 2 and 3 use none. Without the
// force blend bit the last used cycle is not computed. A two-cycle call therefore computes one
// cycle, and a one-cycle call computes none and returns with the remaining fields untouched.
BlenderAnalysis analyzeBlender(uint32_t otherModeL, uint32_t otherModeH) {
    BlenderAnalysis result;
    const uint32_t cycleType = bits(otherModeH, 20, 2);
    result.cyclesUsed = cycleType == 1 ? 2 : cycleType == 0 ? 1 : 0;
    const bool forceBlend = bits(otherModeL, 14, 1) != 0;
    result.cyclesComputed = forceBlend ? result.cyclesUsed : std::max(result.cyclesUsed - 1, 0);
    if (result.cyclesComputed == 0) {
        return result;
    }
    const BlenderCycle c0 = blenderCycle(otherModeL, 0);
    cycleFlags(c0, result.passthrough[0], result.numeratorOverflow[0], result.usesFramebuffer[0]);
    // With a single computed cycle, emulation is simple unless that cycle both reads the
    // framebuffer and can overflow its numerator.
    if (result.cyclesComputed == 1) {
        result.simpleEmulation = !(result.usesFramebuffer[0] && result.numeratorOverflow[0]);
        return result;
    }
    const BlenderCycle c1 = blenderCycle(otherModeL, 1);
    cycleFlags(c1, result.passthrough[1], result.numeratorOverflow[1], result.usesFramebuffer[1]);
    // With two cycles, simple emulation is ruled out by a non-passthrough framebuffer read in
    // cycle 0 or an overflowing framebuffer read in cycle 1. Otherwise simpleEmulation keeps the
    // value it already had.
    if ((result.usesFramebuffer[0] && !result.passthrough[0]) ||
        (result.usesFramebuffer[1] && result.numeratorOverflow[1])) {
        result.simpleEmulation = false;
        // Approximation 1 needs both cycles to take M from the framebuffer, with P, A and B all at
        // index 0. Approximation 2 needs framebuffer M and B at index 0 in both cycles, P at 0 in
        // cycle 1, and a cycle 0 P that is not the framebuffer. Any other case leaves
        // approximation as it was.
        const bool bothFramebuffer = c0.m == BlendFramebufferColor && c1.m == BlendFramebufferColor;
        if (bothFramebuffer && c0.p == 0 && c1.p == 0 && c0.a == 0 && c1.a == 0 && c0.b == 0 && c1.b == 0) {
            result.approximation = 1;
        } else if (bothFramebuffer && c1.b == 0 && c0.b == 0 && c1.p == 0 && c0.p != BlendFramebufferColor) {
            result.approximation = 2;
        }
    }
    return result;
}

// Lists the low-word fields, then the blender analysis, then both blender cycles. The high word is
// used only by the analysis.
TreeLines otherModeLowLines(uint32_t omL, uint32_t omH) {
    TreeLines lines;
    static const char* const alphaCompare[] = {"G_AC_NONE", "G_AC_THRESHOLD", "UNKNOWN", "G_AC_DITHER"};
    static const char* const coverage[] = {"CVG_DST_CLAMP", "CVG_DST_WRAP", "CVG_DST_FULL", "CVG_DST_SAVE"};
    static const char* const zMode[] = {"ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"};
    add(lines, 0, std::string("Alpha compare: ") + alphaCompare[bits(omL, 0, 2)]);
    add(lines, 0, std::string("Coverage destination: ") + coverage[bits(omL, 8, 2)]);
    add(lines, 0, formatString("Coverage multiply alpha: %d", int(bits(omL, 12, 1))));
    add(lines, 0, formatString("Alpha coverage select: %d", int(bits(omL, 13, 1))));
    add(lines, 0, formatString("Color on coverage: %d", int(bits(omL, 7, 1))));
    add(lines, 0, formatString("Anti-aliasing enabled: %d", int(bits(omL, 3, 1))));
    add(lines, 0, bits(omL, 2, 1) ? "Z source: G_ZS_PRIM" : "Z source: G_ZS_PIXEL");
    add(lines, 0, formatString("Z compare: %d", int(bits(omL, 4, 1))));
    add(lines, 0, formatString("Z update: %d", int(bits(omL, 5, 1))));
    add(lines, 0, std::string("Z mode: ") + zMode[bits(omL, 10, 2)]);
    add(lines, 0, formatString("Force blender: %d", int(bits(omL, 14, 1))));

    const BlenderAnalysis analysis = analyzeBlender(omL, omH);
    add(lines, 0, formatString("Blender cycles used: %d", analysis.cyclesUsed));
    add(lines, 0, formatString("Blender cycles computed: %d", analysis.cyclesComputed));
    add(lines, 0, formatString("Blender simple emulation: %d", analysis.simpleEmulation ? 1 : 0));
    if (!analysis.simpleEmulation) {
        add(lines, 0, formatString("Blender approximation: %d", analysis.approximation));
    }
    for (uint32_t m = 0; m < 2; m++) {
        const BlenderCycle c = blenderCycle(omL, m);
        add(lines, 0, formatString("Cycle #%d:", int(m)));
        add(lines, 1, formatString("P: %s", BlenderPM[c.p]));
        add(lines, 1, formatString("M: %s", BlenderPM[c.m]));
        add(lines, 1, formatString("A: %s", BlenderA[c.a]));
        add(lines, 1, formatString("B: %s", BlenderB[c.b]));
        std::string suffix;
        // The normalising divisor is appended only to the last computed cycle. With cyclesComputed
        // at 2 it goes on cycle #1, and with 0 it goes on neither.
        if (int32_t(m) + 1 == analysis.cyclesComputed) {
            suffix = formatString(" / (%s + %s)", BlenderA[c.a], BlenderB[c.b]);
        }
        add(lines, 1, formatString("Color = (%s * %s + %s * %s)", BlenderPM[c.p], BlenderA[c.a], BlenderPM[c.m],
                                   BlenderB[c.b]),
            suffix);
        // The per-cycle flags are shown only when simple emulation is ruled out.
        if (!analysis.simpleEmulation) {
            add(lines, 1, formatString("Passthrough: %d", analysis.passthrough[m] ? 1 : 0));
            add(lines, 1, formatString("Numerator can overflow: %d", analysis.numeratorOverflow[m] ? 1 : 0));
            add(lines, 1, formatString("Uses framebuffer color: %d", analysis.usesFramebuffer[m] ? 1 : 0));
        }
    }
    return lines;
}

// Each field here is a 2-bit or 1-bit value, so every table lookup stays within its four entries.
TreeLines otherModeHighLines(uint32_t omH) {
    TreeLines lines;
    static const char* const cycle[] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
    static const char* const filter[] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
    static const char* const detail[] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
    static const char* const lut[] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
    static const char* const alphaDither[] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
    static const char* const rgbDither[] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
    add(lines, 0, "Cycle type:", cycle[bits(omH, 20, 2)]);
    add(lines, 0, "Texture filtering:", filter[bits(omH, 12, 2)]);
    add(lines, 0, "Texture detail:", detail[bits(omH, 17, 2)]);
    add(lines, 0, "Texture LUT:", lut[bits(omH, 14, 2)]);
    add(lines, 0, "Alpha Dither:", alphaDither[bits(omH, 4, 2)]);
    add(lines, 0, "RGB Dither:", rgbDither[bits(omH, 6, 2)]);
    add(lines, 0, formatString("Combiner key: %s", bits(omH, 8, 1) ? "G_CK_KEY" : "G_CK_NONE"));
    add(lines, 0, formatString("Texture LOD: %s", bits(omH, 16, 1) ? "G_TL_LOD" : "G_TL_TILE"));
    add(lines, 0, formatString("Texture perspective: %s", bits(omH, 19, 1) ? "G_TP_PERSP" : "G_TP_NONE"));
    return lines;
}

// Culling and smooth shading are read through masks stored on the call rather than fixed bit
// positions. The cull line shows the masked value itself, not a 0 or 1.
TreeLines geometryModeLines(const DrawCall& call) {
    TreeLines lines;
    const uint32_t g = call.geometryMode;
    add(lines, 0, formatString("Lighting: %d", int(bits(g, 17, 1))));
    add(lines, 0, formatString("Point lighting: %d", int(bits(g, 22, 1))));
    add(lines, 0, formatString("Texture gen: %d", int(bits(g, 18, 1))));
    add(lines, 0, formatString("Texture gen linear: %d", int(bits(g, 19, 1))));
    add(lines, 0, formatString("Fog: %d", int(bits(g, 16, 1))));
    add(lines, 0, formatString("Cull flags: %u", g & call.cullBothMask));
    add(lines, 0, formatString("Shading: %u", bits(g, 2, 1)));
    add(lines, 0, formatString("Shading smooth: %u", (g & call.shadingSmoothMask) != 0 ? 1u : 0u));
    return lines;
}

// Builds a flat list with group headings at indent 0 and their fields at indent 1. The burst and
// transform helpers add indent 1 lines under whichever heading precedes them.
TreeLines viLines(const VI& vi) {
    TreeLines lines;
    static const char* const types[] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    static const char* const aaModes[] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY", "Unknown"};
    const uint32_t s = vi.status;
    add(lines, 0, "Status:");
    add(lines, 1, "Type:", types[bits(s, 0, 2)]);
    add(lines, 1, formatString("Gamma Dither Enable: %u", bits(s, 2, 1)));
    add(lines, 1, formatString("Gamma Correction Enable: %u", bits(s, 3, 1)));
    add(lines, 1, formatString("Divot Enable: %u", bits(s, 4, 1)));
    add(lines, 1, formatString("V Bus Clock Enable: %u", bits(s, 5, 1)));
    add(lines, 1, formatString("Serrate: %u", bits(s, 6, 1)));
    add(lines, 1, formatString("Test Mode: %u", bits(s, 7, 1)));
    add(lines, 1, "Anti-Aliasing Mode:", aaModes[bits(s, 8, 2)]);
    add(lines, 1, formatString("Reserved: %u", bits(s, 10, 1)));
    add(lines, 1, formatString("Diagnostics: %u", bits(s, 11, 1)));
    add(lines, 1, formatString("Pixel Advance: %u", bits(s, 12, 4)));
    add(lines, 1, formatString("Dither Filter: %u", bits(s, 16, 1)));
    add(lines, 0, formatString("Origin: %u / 0x%X", vi.origin, vi.origin));
    add(lines, 0, formatString("Width: %u", vi.width));
    add(lines, 0, formatString("Intr: %u", vi.intr));
    add(lines, 0, formatString("V Current Line: %u", vi.current));
    add(lines, 0, "Burst:");
    burstLines(lines, 1, vi.burst);
    add(lines, 0, formatString("V Sync: %u", vi.vSync));
    add(lines, 0, "H Sync:");
    add(lines, 1, formatString("H Sync: %u", bits(vi.hSync, 0, 12)));
    add(lines, 1, formatString("Leap: %u", bits(vi.hSync, 16, 5)));
    add(lines, 0, "Leap:");
    add(lines, 1, formatString("Leap A: %u", bits(vi.leap, 16, 12)));
    add(lines, 1, formatString("Leap B: %u", bits(vi.leap, 0, 12)));
    add(lines, 0, "H Region:");
    add(lines, 1, formatString("H Start: %u", bits(vi.hVideo, 16, 10)));
    add(lines, 1, formatString("H End: %u", bits(vi.hVideo, 0, 10)));
    add(lines, 0, "V Region:");
    add(lines, 1, formatString("V Start: %u", bits(vi.vVideo, 16, 10)));
    add(lines, 1, formatString("V End: %u", bits(vi.vVideo, 0, 10)));
    add(lines, 0, "V Burst:");
    burstLines(lines, 1, vi.vBurst);
    add(lines, 0, "X Transform:");
    transformLines(lines, "X Scale: %f", "X Offset: %f", vi.xScale);
    add(lines, 0, "Y Transform:");
    transformLines(lines, "Y Scale: %f", "Y Offset: %f", vi.yScale);
    return lines;
}

TreeLines framebufferPairLines(const FramebufferPair& pair) {
    TreeLines lines;
    static const char* const reasons[] = {"The next framebuffer pair samples from this color image.",
                                          "The next framebuffer pair samples from this depth image.",
                                          "The color image was changed.", "The depth image was changed.",
                                          "All display lists were processed."};
    // Flush reasons 1 to 5 index the table with an offset of one; 0 or anything above 5 prints the
    // fallback text.
    const bool known = pair.flushReason >= 1 && pair.flushReason <= 5;
    add(lines, 0, formatString("Display List Address: 0x%08X", pair.displayListAddress));
    add(lines, 0, formatString("Display List Counter: %llu", (unsigned long long)pair.displayListCounter));
    add(lines, 0, "Flush Reason:", known ? reasons[pair.flushReason - 1] : "No valid reason provided.");
    // Empty lines become blank rows in emit, separating the header from the colour and depth
    // groups.
    add(lines, 0, "");
    add(lines, 0, "Color:");
    add(lines, 1, formatString("Address: %u / 0x%X", pair.colorImageAddress, pair.colorImageAddress));
    add(lines, 1, "Color format:", formatText(pair.colorImageFmt));
    add(lines, 1, "Pixel size:", sizeText(pair.colorImageSiz));
    add(lines, 1, formatString("Width: %u", uint32_t(pair.colorImageWidth)));
    add(lines, 0, "Depth:");
    add(lines, 1, formatString("Address: %u / 0x%X", pair.depthImageAddress, pair.depthImageAddress));
    add(lines, 1, formatString("Read: %d", int(pair.depthRead)));
    add(lines, 1, formatString("Write: %d", int(pair.depthWrite)));
    const QuarterPixelRect& c = pair.drawColorRect;
    const QuarterPixelRect& d = pair.drawDepthRect;
    add(lines, 0, formatString("Draw Color Area: %d %d %d %d", c.ulx, c.uly, c.lrx, c.lry));
    add(lines, 0, formatString("Draw Depth Area: %d %d %d %d", d.ulx, d.uly, d.lrx, d.lry));
    add(lines, 0, "");
    return lines;
}

const char* framebufferOperationKindName(uint32_t type) {
    switch (type) {
    case FramebufferOperation::WriteChanges:
        return "WriteChanges";
    case FramebufferOperation::CreateTileCopy:
        return "CreateTileCopy";
    case FramebufferOperation::ReinterpretTile:
        return "ReinterpretTile";
    default:
        return "Unknown";
    }
}

// Each kind prints its own fields. The tile copy and reinterpret kinds decode extra parameters
// through the operation's accessors, and an unrecognised kind yields an empty list.
TreeLines framebufferOperationLines(const FramebufferOperation& operation) {
    TreeLines lines;
    const auto id = (unsigned long long)operation.id;
    switch (operation.type) {
    case FramebufferOperation::WriteChanges:
        add(lines, 0, formatString("Address: 0x%08X", operation.address));
        add(lines, 0, formatString("Tile ID: %llu", id));
        break;
    case FramebufferOperation::CreateTileCopy: {
        const TileCopyKey key = operation.key();
        add(lines, 0, formatString("Address (Operation): 0x%08X", operation.address));
        add(lines, 0, formatString("Tile ID: %llu", id));
        add(lines, 0, formatString("Address (Tile): 0x%08X", key.address));
        add(lines, 0, formatString("Left: %u", key.left));
        add(lines, 0, formatString("Top: %u", key.top));
        add(lines, 0, formatString("Right: %u", key.right));
        add(lines, 0, formatString("Bottom: %u", key.bottom));
        add(lines, 0, "Pixel Size:", sizeText(key.siz));
        add(lines, 0, "Pixel Format:", formatText(key.fmt));
        break;
    }
    case FramebufferOperation::ReinterpretTile: {
        const ReinterpretParams p = operation.reinterpretParams();
        add(lines, 0, formatString("Source Tile ID: %llu", (unsigned long long)p.sourceId));
        add(lines, 0, "Source Pixel Size:", sizeText(p.sourceSiz));
        add(lines, 0, "Source Pixel Format:", formatText(p.sourceFmt));
        add(lines, 0, formatString("Destination Tile ID: %llu", (unsigned long long)p.destinationId));
        add(lines, 0, "Destination Pixel Size:", sizeText(p.destinationSiz));
        add(lines, 0, "Destination Pixel Format:", formatText(p.destinationFmt));
        add(lines, 0, formatString("UL Scale S: %d", int(p.ulScaleS)));
        add(lines, 0, formatString("UL Scale T: %d", int(p.ulScaleT)));
        add(lines, 0, formatString("Texel Shift: %u %u", p.texelShift[0], p.texelShift[1]));
        add(lines, 0, formatString("Texel Mask: 0x%X 0x%X", p.texelMask[0], p.texelMask[1]));
        add(lines, 0, formatString("TLUT Hash: 0x%016llx", (unsigned long long)p.tlutHash));
        break;
    }
    default:
        break;
    }
    return lines;
}

// Returns an empty list when the id is not a known tile copy. Otherwise the first line is an
// indent 0 header, which the tree uses as the node label, and the rest sit at indent 1.
TreeLines tileCopyLines(const FramebufferManager& framebuffers, uint64_t id) {
    TreeLines lines;
    const auto found = framebuffers.tileCopies.find(id);
    if (found == framebuffers.tileCopies.end()) {
        return lines;
    }
    const TileCopy& copy = found->second;
    add(lines, 0, formatString("Tile Copy ID %llu", (unsigned long long)id));
    add(lines, 1, formatString("Address %u / 0x%X", copy.address, copy.address));
    add(lines, 1, formatString("Left %u", copy.left));
    add(lines, 1, formatString("Top %u", copy.top));
    add(lines, 1, formatString("Width %u", copy.width));
    add(lines, 1, formatString("Height %u", copy.height));
    return lines;
}

TreeLines callTileLines(const DrawCallTile& callTile) {
    TreeLines lines;
    const LoadTile& t = callTile.tile;
    add(lines, 0, "Addressing S", addressingText(t.cms));
    add(lines, 0, "Addressing T", addressingText(t.cmt));
    add(lines, 0, formatString("Mask S %u", uint32_t(t.masks)));
    add(lines, 0, formatString("Mask T %u", uint32_t(t.maskt)));
    add(lines, 0, formatString("Shift S %u", uint32_t(t.shifts)));
    add(lines, 0, formatString("Shift T %u", uint32_t(t.shiftt)));
    add(lines, 0, formatString("Upper left S %u (%0.2f)", uint32_t(t.uls), t.uls / 4.0));
    add(lines, 0, formatString("Upper left T %u (%0.2f)", uint32_t(t.ult), t.ult / 4.0));
    add(lines, 0, formatString("Lower right S %u (%0.2f)", uint32_t(t.lrs), t.lrs / 4.0));
    add(lines, 0, formatString("Lower right T %u (%0.2f)", uint32_t(t.lrt), t.lrt / 4.0));
    add(lines, 0, "Color format:", formatText(t.fmt));
    add(lines, 0, "Pixel size:", sizeText(t.siz));
    add(lines, 0, formatString("Line %u", uint32_t(t.line)));
    add(lines, 0, formatString("TMEM %u", uint32_t(t.tmem)));
    add(lines, 0, formatString("Palette %u", uint32_t(t.palette)));
    add(lines, 0, formatString("Sample Width %u", uint32_t(callTile.sampleWidth)));
    add(lines, 0, formatString("Sample Height %u", uint32_t(callTile.sampleHeight)));
    // The texcoord range is shown only when it is non-empty on both axes, so a record with max
    // below min on either axis prints no range.
    if (callTile.maxS >= callTile.minS && callTile.maxT >= callTile.minT) {
        add(lines, 0, formatString("Min Texcoord: %d %d", callTile.minS, callTile.minT));
        add(lines, 0, formatString("Max Texcoord: %d %d", callTile.maxS, callTile.maxT));
    }
    return lines;
}

// Shows the texture image, the tile state and the load itself as three groups. The coordinates
// lambda writes at indent 2, under the type line.
TreeLines loadOperationLines(const LoadOperation& operation) {
    TreeLines lines;
    const TextureImage& image = operation.textureImage;
    add(lines, 0, "Texture");
    add(lines, 1, formatString("Address: 0x%08X", image.address));
    add(lines, 1, "Color format:", formatText(image.fmt));
    add(lines, 1, "Pixel size:", sizeText(image.siz));
    add(lines, 1, formatString("Width: %u", uint32_t(image.width)));
    add(lines, 0, "Tile");
    const LoadTile& t = operation.tile;
    add(lines, 1, "Addressing S", addressingText(t.cms));
    add(lines, 1, "Addressing T", addressingText(t.cmt));
    add(lines, 1, formatString("Mask S %u", uint32_t(t.masks)));
    add(lines, 1, formatString("Mask T %u", uint32_t(t.maskt)));
    add(lines, 1, formatString("Shift S %u", uint32_t(t.shifts)));
    add(lines, 1, formatString("Shift T %u", uint32_t(t.shiftt)));
    add(lines, 1, formatString("Upper left S %u (%0.2f)", uint32_t(t.uls), t.uls / 4.0));
    add(lines, 1, formatString("Upper left T %u (%0.2f)", uint32_t(t.ult), t.ult / 4.0));
    add(lines, 1, formatString("Lower right S %u (%0.2f)", uint32_t(t.lrs), t.lrs / 4.0));
    add(lines, 1, formatString("Lower right T %u (%0.2f)", uint32_t(t.lrt), t.lrt / 4.0));
    add(lines, 1, "Color format:", formatText(t.fmt));
    add(lines, 1, "Pixel size:", sizeText(t.siz));
    add(lines, 1, formatString("Line %u", uint32_t(t.line)));
    add(lines, 1, formatString("TMEM %u", uint32_t(t.tmem)));
    add(lines, 1, formatString("Palette %u", uint32_t(t.palette)));
    add(lines, 0, "Operation");
    const auto coordinates = [&](bool lowerRightT) {
        add(lines, 2, formatString("Tile #%u", uint32_t(operation.tileIndex)));
        add(lines, 2, formatString("Upper left S %u (%0.2f)", uint32_t(operation.uls), operation.uls / 4.0));
        add(lines, 2, formatString("Upper left T %u (%0.2f)", uint32_t(operation.ult), operation.ult / 4.0));
        add(lines, 2, formatString("Lower right S %u (%0.2f)", uint32_t(operation.lrs), operation.lrs / 4.0));
        if (lowerRightT) {
            add(lines, 2, formatString("Lower right T %u (%0.2f)", uint32_t(operation.lrt), operation.lrt / 4.0));
        }
    };
    switch (operation.type) {
    case LoadOperation::Tile:
    case LoadOperation::TLUT:
        add(lines, 1, "Type:", operation.type == LoadOperation::Tile ? "Tile" : "TLUT");
        coordinates(true);
        break;
    case LoadOperation::Block:
        add(lines, 1, "Type:", "Block");
        coordinates(false);
        // A block load carries its dxt where a tile load has the lower right T.
        add(lines, 2, formatString("DXT %u", uint32_t(operation.lrt)));
        break;
    default:
        // An unrecognised type prints a bare Type: line with no value and no coordinates.
        add(lines, 1, "Type:");
        break;
    }
    return lines;
}

// Returns an empty list when no attribute bit is set. Otherwise it lists, under one heading, the
// name of each set bit among bits 0 to 27.
TreeLines drawAttributeLines(uint32_t attributes) {
    TreeLines lines;
    const DrawAttributes changed(attributes);
    if (!changed.any()) {
        return lines;
    }
    add(lines, 0, "Draw Attributes Changed");
    for (uint32_t bit = 0; bit < 28; bit++) {
        if (changed.isSet(bit)) {
            add(lines, 1, drawAttributeName(bit));
        }
    }
    return lines;
}

std::string transformGroupLine(const TransformGroup& g) {
    return formatString("0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u "
                        "ASPECT %u EDIT %u)",
                        g.id, uint32_t(g.position), uint32_t(g.rotation), uint32_t(g.scale), uint32_t(g.skew),
                        uint32_t(g.perspective), uint32_t(g.vertex), uint32_t(g.texcoord), uint32_t(g.tile),
                        uint32_t(g.lookAt), uint32_t(g.order), uint32_t(g.aspect), uint32_t(g.editable));
}

// A pixel size of 3, which sizeText names G_IM_SIZ_32b, unpacks four 8-bit channels from the top
// byte down. Any other size reads a 5-5-5-1 value from the low 16 bits. widen repeats the top bits
// in the low ones, so 31 becomes 255 and 16 becomes 132, about 0.518. Alpha is the lowest bit, so
// it is 0 or 1.
float4 unpackFillColor(uint32_t fillColor, uint8_t colorImageSiz) {
    if (colorImageSiz == 3) {
        return {float((fillColor >> 24) & 0xFF) / 255.0f, float((fillColor >> 16) & 0xFF) / 255.0f,
                float((fillColor >> 8) & 0xFF) / 255.0f, float(fillColor & 0xFF) / 255.0f};
    }
    const auto widen = [](uint32_t five) { return float((five << 3) | (five >> 2)) / 255.0f; };
    return {widen(bits(fillColor, 11, 5)), widen(bits(fillColor, 6, 5)), widen(bits(fillColor, 1, 5)),
            float(fillColor & 1)};
}

TreeLines callParameterLines(const FramebufferPair& pair, const DrawCall& call) {
    TreeLines lines;
    const RDPParams& p = call.rdpParams;
    const auto color = [&](const char* format, const float4& c) {
        add(lines, 0, formatString(format, double(c.x), double(c.y), double(c.z), double(c.w)));
    };
    color("Prim color: %f %f %f %f", p.primColor);
    float lod[2] = {};
    float depth[2] = {};
    // The LOD and depth pairs are copied into local float arrays, two values each, before
    // printing.
    std::memcpy(lod, p.primLOD, sizeof(lod));
    std::memcpy(depth, p.primDepth, sizeof(depth));
    add(lines, 0, formatString("Prim LOD (Frac/Min): %f %f", double(lod[0]), double(lod[1])));
    add(lines, 0, formatString("Prim depth (Z/DZ): %f %f", double(depth[0]), double(depth[1])));
    color("Env color: %f %f %f %f", p.envColor);
    color("Fog color: %f %f %f %f", p.fogColor);
    color("Fill color: %f %f %f %f", unpackFillColor(call.fillColor, pair.colorImageSiz));
    color("Blend color: %f %f %f %f", p.blendColor);
    add(lines, 0, formatString("Convert K: %d %d %d %d %d %d", p.convertK[0], p.convertK[1], p.convertK[2],
                               p.convertK[3], p.convertK[4], p.convertK[5]));
    add(lines, 0, formatString("Key center: %f %f %f", double(p.keyCenter.x), double(p.keyCenter.y),
                               double(p.keyCenter.z)));
    add(lines, 0,
        formatString("Key scale: %f %f %f", double(p.keyScale.x), double(p.keyScale.y), double(p.keyScale.z)));
    const QuarterPixelRect& s = call.scissor;
    add(lines, 0, formatString("Scissor: %d %d %d %d", s.ulx, s.uly, s.lrx, s.lry));
    add(lines, 0, formatString("Scissor Mode: %u", uint32_t(call.scissorMode)));
    return lines;
}

// Walks faceIndices from faceIndexStart, three entries per triangle, with the end computed in 64
// bits. Each vertex index is checked against every per-vertex list, using strides of 3 for
// positions, 2 for texcoords and 4 for colour bytes. Index 5 needs posFloats 15 to 17, tcFloats 10
// and 11, and colBytes 20 to 23. A vertex missing from any list is skipped and the walk continues.
TreeLines vertexContentLines(const Workload& workload, const DrawCall& call) {
    TreeLines lines;
    const DrawData& d = workload.drawData;
    const uint64_t end = uint64_t(call.faceIndexStart) + uint64_t(call.triangleCount) * 3;
    for (uint64_t m = call.faceIndexStart; m < end && m < d.faceIndices.size(); m++) {
        const uint32_t v = d.faceIndices[m];
        const size_t i = v;
        if (i * 3 + 2 >= d.posFloats.size() || i * 2 + 1 >= d.tcFloats.size() || i * 4 + 3 >= d.colBytes.size() ||
            i >= d.viewProjIndices.size() || i >= d.worldIndices.size() || i >= d.fogIndices.size() ||
            i >= d.lightIndices.size() || i >= d.lightCounts.size() || i >= d.lookAtIndices.size() ||
            i >= d.triPosFloats.size() || i >= d.screenPosFloats.size()) {
            continue;
        }
        const float4& tf = d.triPosFloats[i];
        const float4& scr = d.screenPosFloats[i];
        add(lines, 0,
            formatString("#%u: INDEX %u POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD "
                         "%u FOG %u LIGHT %u/%u LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
                         uint32_t(m), v, double(d.posFloats[i * 3]), double(d.posFloats[i * 3 + 1]),
                         double(d.posFloats[i * 3 + 2]), double(d.tcFloats[i * 2]), double(d.tcFloats[i * 2 + 1]),
                         uint32_t(d.colBytes[i * 4]), uint32_t(d.colBytes[i * 4 + 1]),
                         uint32_t(d.colBytes[i * 4 + 2]), uint32_t(d.colBytes[i * 4 + 3]),
                         uint32_t(d.viewProjIndices[i]), uint32_t(d.worldIndices[i]), uint32_t(d.fogIndices[i]),
                         uint32_t(d.lightIndices[i]), uint32_t(d.lightCounts[i]), uint32_t(d.lookAtIndices[i]),
                         double(tf.x), double(tf.y), double(tf.z), double(tf.w), double(scr.x), double(scr.y),
                         double(scr.z)));
    }
    return lines;
}

// Reads raw per-corner data from rawIndexStart, three corners per triangle, with strides of 4 for
// positions and colours and 2 for texcoords, so corner 2 uses triPosRaw 8 to 11. Unlike the vertex
// view, the first corner past the end of any list stops the walk.
TreeLines triangleContentLines(const Workload& workload, const DrawCall& call) {
    TreeLines lines;
    const DrawData& d = workload.drawData;
    const uint64_t end = uint64_t(call.rawIndexStart) + uint64_t(call.triangleCount) * 3;
    for (uint64_t m = call.rawIndexStart; m < end; m++) {
        if (m * 4 + 3 >= d.triPosRaw.size() || m * 2 + 1 >= d.triTcRaw.size() || m * 4 + 3 >= d.triColorRaw.size()) {
            break;
        }
        const float* pos = &d.triPosRaw[m * 4];
        const float* tc = &d.triTcRaw[m * 2];
        const float* col = &d.triColorRaw[m * 4];
        add(lines, 0,
            formatString("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f", uint32_t(m),
                         double(pos[0]), double(pos[1]), double(pos[2]), double(pos[3]), double(tc[0]), double(tc[1]),
                         double(col[0]), double(col[1]), double(col[2]), double(col[3])));
    }
    return lines;
}

// Each corner is translate minus clip ratio times scale, multiplied by 4 for quarter pixels and
// then rounded. With translate 160, scale 160 and x clip ratios -1 and 1, the corners are 1280 and
// 0. The min and max calls sort the corners, so even a negative scale yields upper left
// coordinates no greater than lower right.
QuarterPixelRect viewportRect(const RSPViewport& viewport, const int16_t clipRatios[4]) {
    const float3& s = viewport.scale;
    const float3& t = viewport.translate;
    const int32_t x0 = roundHalfAway(4.0f * (t.x - float(clipRatios[0]) * s.x));
    const int32_t y0 = roundHalfAway(4.0f * (t.y - float(clipRatios[1]) * s.y));
    const int32_t x1 = roundHalfAway(4.0f * (t.x - float(clipRatios[2]) * s.x));
    const int32_t y1 = roundHalfAway(4.0f * (t.y - float(clipRatios[3]) * s.y));
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Kind 2 carries the pair, projection and call directly and clears the load and tile selections to
// -1. Kinds 0 and 1 carry a load or tile index and search for a call whose load or tile range
// contains it. Any other kind does nothing.
void selectWarning(DebuggerState& debugger, const Workload& workload, const WorkloadWarning& warning) {
    if (warning.kind == 2) {
        debugger.selectedPair = warning.values[0];
        debugger.selectedProjection = warning.values[1];
        debugger.selectedCall = warning.values[2];
        debugger.selectedLoadIndex = -1;
        debugger.selectedTileIndex = -1;
        debugger.openSelection = true;
        return;
    }
    if (warning.kind != 0 && warning.kind != 1) {
        return;
    }
    const uint32_t index = warning.values[0];
    for (uint32_t p = 0; p < workload.pairCount && p < workload.framebufferPairs.size(); p++) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
            const Projection& projection = pair.projections[j];
            for (uint32_t c = 0; c < projection.drawCallCount && c < projection.drawCalls.size(); c++) {
                const DrawCall& call = projection.drawCalls[c];
                const uint64_t start = warning.kind == 1 ? call.tileIndex : call.loadIndex;
                const uint64_t count = warning.kind == 1 ? call.tileCount : call.loadCount;
                // start + count is computed in 64 bits, so it cannot wrap. The search continues
                // after a match, so when ranges overlap the last matching call is selected; with
                // no match the selection stays unchanged.
                if (index >= start && index < start + count) {
                    debugger.selectedPair = p;
                    debugger.selectedProjection = j;
                    debugger.selectedCall = c;
                    debugger.openSelection = true;
                    if (warning.kind == 1) {
                        debugger.selectedTileIndex = int32_t(index);
                    } else {
                        debugger.selectedLoadIndex = int32_t(index);
                    }
                }
            }
        }
    }
}

} // namespace Kova
