// Text: small-font lines with a character limit, line breaks, hidden lines and button
// symbols; large-font lines of the heads-up display; formatted print into memory.
#include <game/draw/functions.h>

#include <game/render/functions.h>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

constexpr uint32_t kImage = 0x8001EB90;
constexpr uint32_t kPrintEngine = 0x8003FF10;
constexpr uint32_t kCopyOut = 0x80036048;
constexpr uint32_t kSymbols = 0x80090D4C; // rows of three bytes for '[', '{' and ']'
constexpr uint32_t kSymbolRow = 0x80090D55;
constexpr uint32_t kFinished = 0x801C8AA0;
constexpr uint32_t kCentreFraction = 0x800A8570; // double
constexpr uint8_t kLineBreak = 255;
constexpr uint32_t kSmallGlyphs = 200, kLargeGlyphs = 142;
constexpr uint32_t kCentredState = 21;

// Only byte 255 lets the small-font loop go on to the next line; 0 also marks the whole string
// finished.
bool ends_line(uint8_t c) {
    return c == 0 || c == 10 || c == 13 || c == kLineBreak;
}

// Passes x, y and the image id in a0 to a2, so the caller's argument registers in ctx are
// overwritten at every glyph.
void draw_image(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y, uint32_t id) {
    set_reg32(ctx, a0, static_cast<uint32_t>(x));
    set_reg32(ctx, a1, static_cast<uint32_t>(y));
    set_reg32(ctx, a2, id);
    call_function(rdram, ctx, kImage);
}

// Swaps '[', '{' and ']' for the three bytes of the row picked at kSymbolRow: a row byte of 2
// reads kSymbols + 6 to + 8. Any other character comes back unchanged and is then looked up in
// kGlyphMap.
uint8_t with_symbol(uint8_t* rdram, uint8_t c) {
    const uint32_t row = kSymbols + 3u * MEM_BU(kSymbolRow);
    switch (c) {
    case '[': return MEM_BU(row);
    case '{': return MEM_BU(row + 1);
    case ']': return MEM_BU(row + 2);
    default: return c;
    }
}

} // namespace

// Draws small-font text: a0 is x (16-bit, -1 centres each line), a1 y, a2 the string, a3 the most
// characters drawn, and the word at sp + 0x10 a count of hidden lines. Returns in v0 the number of
// 255 breaks passed.
extern "C" void func_8001F950(uint8_t* rdram, MipsContext* ctx) {
    const float hs = MEM_F32(kScaleX), vs = MEM_F32(kScaleY);
    const int32_t x0 = sext16(reg32(ctx, a0));
    uint32_t p = reg32(ctx, a2);
    const int32_t limit = reg32s(ctx, a3);
    // Glyphs are drawn only while this is negative, and it drops by one at each break: 1 hides the
    // first two lines, -1 hides none.
    int32_t hidden = MEM_W(sp_of(ctx) + 0x10);
    bool centre = x0 == -1;
    float x = centre ? 0.0f : static_cast<float>(trunc_w(static_cast<float>(x0) * hs));
    float y = static_cast<float>(trunc_w(static_cast<float>(sext16(reg32(ctx, a1))) * vs));
    MEM_BU(kFinished) = 0;
    uint32_t breaks = 0;
    // Counts characters over all lines and is never reset at a break, so the limit caps the whole
    // string; when it stops a line early the byte there is not 255 and drawing ends.
    int32_t i = 0;
    for (;;) {
        if (centre) {
            int32_t count = 0;
            while (!ends_line(MEM_BU(p + static_cast<uint32_t>(count)))) count++;
            // Each cell is 8 units scaled by hs: "HI" at hs 1 gives 16, so on a 320-wide screen in
            // state 21 x is 160 - 8 = 152.
            const int32_t width = static_cast<int16_t>(trunc_w(hs * static_cast<float>(8 * count)));
            const int32_t screen = MEM_W(render::kScreenWidth);
            if (MEM_BU(render::kScreenState) == kCentredState) {
                x = static_cast<float>(screen / 2 - width / 2);
            } else {
                const double k = vantor::mem_read_f64(rdram, kCentreFraction);
                x = static_cast<float>(k * static_cast<double>(screen) - static_cast<double>(width / 2));
            }
        }
        while (!ends_line(MEM_BU(p)) && i < limit) {
            const uint8_t c = MEM_BU(p);
            if (hidden < 0 && c != ' ') {
                const uint8_t glyph = MEM_BU(kGlyphMap + with_symbol(rdram, c));
                draw_image(rdram, ctx, trunc_w(x), trunc_w(y), kSmallGlyphs + glyph);
            }
            x += hs * 8.0f;
            p++;
            i++;
        }
        const uint8_t at = MEM_BU(p);
        if (at == 0) MEM_BU(kFinished) = 1;
        if (at != kLineBreak) break;
        y += vs * 12.0f;
        // Every line after a break is centred, even when the first line was placed at x0.
        centre = true;
        p++;
        breaks++;
        hidden--;
    }
    set_reg32(ctx, v0, breaks);
}

// Draws large-font text: a0 is x (-1 centres on half the screen width), a1 y, a2 the string; cells
// are 16 units and only 0, 10 and 13 end the line.
extern "C" void func_8001F73C(uint8_t* rdram, MipsContext* ctx) {
    const float hs = MEM_F32(kScaleX), vs = MEM_F32(kScaleY);
    const int32_t x0 = sext16(reg32(ctx, a0));
    uint32_t p = reg32(ctx, a2);
    const int32_t y = static_cast<int16_t>(trunc_w(static_cast<float>(sext16(reg32(ctx, a1))) * vs));
    int32_t x;
    if (x0 == -1) {
        int32_t count = 0;
        for (uint8_t c = MEM_BU(p); c != 0 && c != 10 && c != 13; c = MEM_BU(p + static_cast<uint32_t>(count))) count++;
        const int32_t width = static_cast<int16_t>(trunc_w(hs * static_cast<float>(16 * count)));
        x = MEM_W(render::kScreenWidth) / 2 - width / 2;
    } else {
        x = trunc_w(static_cast<float>(x0) * hs);
    }
    for (uint8_t c = MEM_BU(p); c != 0 && c != 10 && c != 13; c = MEM_BU(++p)) {
        if (c != ' ')
            draw_image(rdram, ctx, x, y,
                       static_cast<uint32_t>(static_cast<int8_t>(c) + static_cast<int32_t>(kLargeGlyphs)));
        // x is an integer truncated after every step, so unlike the small font a fractional
        // advance loses its remainder at each cell.
        x = trunc_w(static_cast<float>(x) + hs * 16.0f);
    }
}

// Formats into memory: a0 is the destination, a1 the format, a2 on the arguments. Returns the
// engine's count in v0 and, when it is not negative, writes a terminating 0 at destination +
// count.
extern "C" void func_80035FF0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = sp_of(ctx);
    const uint32_t destination = reg32(ctx, a0);
    // The format's arguments follow each other in memory from the caller's argument area.
    MEM_WU(sp + 4) = reg32(ctx, a1);
    MEM_WU(sp + 8) = reg32(ctx, a2);
    MEM_WU(sp + 12) = reg32(ctx, a3);
    int32_t count;
    {
        StackFrame frame(ctx, 0x18);
        set_reg32(ctx, a0, kCopyOut);
        set_reg32(ctx, a1, destination);
        set_reg32(ctx, a2, MEM_WU(sp + 4));
        set_reg32(ctx, a3, sp + 8);
        call_function(rdram, ctx, kPrintEngine);
        count = reg32s(ctx, v0);
    }
    if (count >= 0) MEM_BU(destination + static_cast<uint32_t>(count)) = 0;
    set_reg32(ctx, v0, static_cast<uint32_t>(count));
}
