// Text lines in the small font: lines broken at byte 255, menu lines centred or right-aligned,
// a wide line with a character limit, the length of a line, a settings byte, and the bounds
// readout of a model printed with them.
#include <game/draw/functions.h>

#include <game/render/functions.h>

#include <algorithm>
#include <cmath>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

constexpr uint32_t kImage = 0x8001EB90;
constexpr uint32_t kPrint = 0x80035FF0;
constexpr uint32_t kLines = 0x8001FD30;
constexpr uint32_t kDistance = 0x8001A934;
// Small-font glyph images start at index 200, offset by the glyph map entry for each character.
constexpr uint32_t kSmallGlyphs = 200;
constexpr uint8_t kLineBreak = 255;
constexpr uint32_t kSettings = 0x801D5362, kLastSetting = 0x80090D55;
// Points are 6-byte records holding x, y and z as signed 16-bit values.
constexpr uint32_t kPoints = 0x801C8C40, kPointSize = 6;
constexpr uint32_t kReadout = 0x801C3BA0;
constexpr uint32_t kRadiusFormat = 0x800A8428, kHeightFormat = 0x800A8438, kCountFormat = 0x800A8448;
constexpr uint32_t kLowFormat = 0x800A845C, kHighFormat = 0x800A8468;

// Text ends at a NUL, a line feed or a carriage return.
bool ends_text(uint8_t c) {
    return c == 0 || c == 10 || c == 13;
}

// Characters before the end of the line (and before byte 255 when it breaks lines).
int32_t line_length(uint8_t* rdram, uint32_t p, bool breaks) {
    // For example, "AB" followed by a line feed gives 2. Byte 255 counts as a character unless
    // breaks is set.
    int32_t count = 0;
    for (uint8_t c = MEM_BU(p); !ends_text(c) && !(breaks && c == kLineBreak);
         c = MEM_BU(p + static_cast<uint32_t>(count)))
        count++;
    return count;
}

// Left edge of a line of `count` characters centred on the screen.
int32_t centred_x(uint8_t* rdram, int32_t count, float advance, float hs) {
    // The width is truncated before halving. With a screen 320 wide and 10 characters of advance 8
    // at scale 1, the left edge is 160 - 40 = 120.
    const int32_t w = trunc_w(static_cast<float>(count) * advance * hs);
    return MEM_W(render::kScreenWidth) / 2 - w / 2;
}

void glyph(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y, uint8_t c) {
    set_reg32(ctx, a0, static_cast<uint32_t>(x));
    set_reg32(ctx, a1, static_cast<uint32_t>(y));
    set_reg32(ctx, a2, kSmallGlyphs + MEM_BU(kGlyphMap + c));
    call_function(rdram, ctx, kImage);
}

// Draws from p until the line ends (or `limit` characters are drawn); returns where it stopped.
uint32_t draw_line(uint8_t* rdram, MipsContext* ctx, uint32_t p, int32_t x, int32_t y, float advance, bool breaks,
                   int32_t limit = -1) {
    const float step = advance * MEM_F32(kScaleX);
    // A negative limit means no limit.
    for (int32_t drawn = 0; limit < 0 || drawn < limit; drawn++, p++) {
        const uint8_t c = MEM_BU(p);
        if (ends_text(c) || (breaks && c == kLineBreak)) break;
        if (c != ' ') glyph(rdram, ctx, x, y, c);
        // x is truncated after every step, so fractions are lost: a step of 7.5 from 0 gives 7,
        // 14, 21 and so on.
        x = trunc_w(static_cast<float>(x) + step);
    }
    // The returned position is the terminator that stopped the loop, or the first character past
    // the limit.
    return p;
}

} // namespace

extern "C" void func_8001FD30(uint8_t* rdram, MipsContext* ctx) {
    const float hs = MEM_F32(kScaleX), vs = MEM_F32(kScaleY);
    // An x of -1 centres the line. Only the first line can use a given x; every later line is
    // centred.
    int32_t x0 = sext16(reg32(ctx, a0));
    int32_t y = trunc_w(static_cast<float>(sext16(reg32(ctx, a1))) * vs);
    uint32_t p = reg32(ctx, a2);
    for (;;) {
        const int32_t x =
            x0 == -1 ? centred_x(rdram, line_length(rdram, p, true), 8.0f, hs) : trunc_w(static_cast<float>(x0) * hs);
        p = draw_line(rdram, ctx, p, x, y, 8.0f, true);
        // Drawing stops at any terminator other than byte 255. After a 255, the next line starts
        // one byte on and 8 scaled units lower.
        if (MEM_BU(p) != kLineBreak) return;
        p++;
        x0 = -1;
        y = trunc_w(static_cast<float>(y) + vs * 8.0f);
    }
}

extern "C" void func_8001F454(uint8_t* rdram, MipsContext* ctx) {
    const float hs = MEM_F32(kScaleX), vs = MEM_F32(kScaleY);
    const int32_t x0 = sext16(reg32(ctx, a0));
    const int32_t y = trunc_w(static_cast<float>(sext16(reg32(ctx, a1))) * vs);
    const uint32_t p = reg32(ctx, a2);
    // A text set of zero gives an advance of 8; any other value gives 7.
    const int32_t advance = MEM_BU(kTextSet) == 0 ? 8 : 7;
    int32_t x;
    if (x0 == -1) {
        x = centred_x(rdram, line_length(rdram, p, false), static_cast<float>(advance), hs);
    } else if ((x0 & 0x1000) != 0) {
        const int32_t right = x0 - 0x1000;
        x = trunc_w(static_cast<float>(right - advance * line_length(rdram, p, false)) * hs);
    } else {
        x = trunc_w(static_cast<float>(x0) * hs);
    }
    draw_line(rdram, ctx, p, x, y, static_cast<float>(advance), false);
}

extern "C" void func_8001F238(uint8_t* rdram, MipsContext* ctx) {
    const float hs = MEM_F32(kScaleX), vs = MEM_F32(kScaleY);
    const int32_t x0 = sext16(reg32(ctx, a0));
    const int32_t y = trunc_w(static_cast<float>(sext16(reg32(ctx, a1))) * vs);
    const uint32_t p = reg32(ctx, a2);
    const int32_t limit = reg32s(ctx, a3);
    // A limit of zero or less draws nothing. Centring still measures the whole line, not just the
    // limited part.
    if (limit <= 0) return;
    const int32_t x =
        x0 == -1 ? centred_x(rdram, line_length(rdram, p, false), 9.0f, hs) : trunc_w(static_cast<float>(x0) * hs);
    draw_line(rdram, ctx, p, x, y, 9.0f, false, limit);
}

extern "C" void func_8001F1E0(uint8_t* rdram, MipsContext* ctx) {
    // The length ignores byte 255, so a break counts as a character here.
    set_reg32(ctx, v0, static_cast<uint32_t>(line_length(rdram, reg32(ctx, a0), false)));
}

extern "C" void func_8001F938(uint8_t* rdram, MipsContext* ctx) {
    // The byte read is also kept in kLastSetting.
    const uint8_t value = MEM_BU(kSettings + reg32(ctx, a0));
    MEM_BU(kLastSetting) = value;
    set_reg32(ctx, v0, value);
}

extern "C" void func_8001A934(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = sp_of(ctx);
    // The distance is between (f12, f14, a2) and (a3, stack +0x10, stack +0x14), with the integer
    // registers carrying float bits. The result goes in f0.
    const float dx = freg(ctx, 12) - bits_to_float(reg32(ctx, a3));
    const float dy = freg(ctx, 14) - bits_to_float(MEM_WU(sp + 0x10));
    const float dz = bits_to_float(reg32(ctx, a2)) - bits_to_float(MEM_WU(sp + 0x14));
    set_freg(ctx, 0, std::sqrt(dx * dx + dy * dy + dz * dz));
}

extern "C" void func_8001A99C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // The point count comes from the model, but the points themselves are read from the fixed
    // table at kPoints.
    const uint32_t model = MEM_WU(MEM_WU(MEM_WU(object + 0x2C) + 0x0C) + 4);
    const int32_t n = MEM_H(model + 0x14);
    auto z_of = [rdram](int32_t i) {
        return static_cast<int32_t>(MEM_H(kPoints + kPointSize * static_cast<uint32_t>(i) + 4));
    };
    int32_t low = z_of(0), high = low;
    for (int32_t i = 0; i < n; i++) {
        low = std::min(low, z_of(i));
        high = std::max(high, z_of(i));
    }

    // The height of the slimmest horizontal slice: for each whole height, the farthest point.
    int32_t radius = -1, height = 0;
    // A flat or empty range leaves radius at -1 and height at 0.
    if (high > low) {
        float best = 0.0f;
        // At each integer height from low up to high, the farthest point from (0, 0, h) is found.
        // The height where that is smallest wins, and a tie keeps the lower height because the
        // test is strict.
        for (int32_t h = low; h < high; h++) {
            float farthest = 0.0f;
            for (int32_t i = 0; i < n; i++) {
                const uint32_t point = kPoints + kPointSize * static_cast<uint32_t>(i);
                // The frame supplies the two stack arguments that func_8001A934 reads at +0x10 and
                // +0x14.
                StackFrame frame(ctx, 0x20);
                set_freg(ctx, 12, 0.0f);
                set_freg(ctx, 14, 0.0f);
                set_reg32(ctx, a2, float_to_bits(static_cast<float>(h)));
                set_reg32(ctx, a3, float_to_bits(static_cast<float>(MEM_H(point))));
                MEM_WU(frame.base() + 0x10) = float_to_bits(static_cast<float>(MEM_H(point + 2)));
                MEM_WU(frame.base() + 0x14) = float_to_bits(static_cast<float>(MEM_H(point + 4)));
                call_function(rdram, ctx, kDistance);
                farthest = std::max(farthest, freg(ctx, 0));
            }
            if (h == low || farthest < best) {
                best = farthest;
                height = h;
            }
        }
        radius = trunc_w(best);
    }

    const struct {
        uint32_t format;
        int32_t value;
    } lines[] = {
        {kRadiusFormat, radius}, {kHeightFormat, height}, {kCountFormat, n}, {kLowFormat, low}, {kHighFormat, high}};
    // Each value is formatted into kReadout and drawn at x 20 through func_8001FD30. The five
    // lines fall at y 60, 70, 80, 90 and 100.
    int32_t y = 60;
    for (const auto& line : lines) {
        call_with_args(rdram, ctx, kPrint, {kReadout, line.format, static_cast<uint32_t>(line.value)});
        call_with_args(rdram, ctx, kLines, {20, static_cast<uint32_t>(y), kReadout});
        y += 10;
    }
}
