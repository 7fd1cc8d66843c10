// Screen images: resources drawn as texture rectangles in 4-bit strips, 8-bit tiles and
// 8-bit strips, the scaled and centred member, the text-box frame with its blinking
// portrait, and the screen-space scissors set before a group of images.
#include <game/draw/functions.h>

#include <game/render/functions.h>

#include <algorithm>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

// Called with an image id, it returns the palette address. 4-bit texels follow 0x20 bytes later
// (16 two-byte colours), 8-bit texels 0x200 bytes later (256 colours).
constexpr uint32_t kResourceData = 0x8001E764;
constexpr uint32_t kAnimatedId = 0x8001E9E8;
constexpr uint32_t kRandom = 0x8005D3B0;
constexpr uint32_t kImageById = 0x8000CC68;
constexpr uint32_t kState3D = 0x80023E68, kState2D = 0x80021364, kCycleType = 0x8002389C;
constexpr uint32_t kCombiner = 0x800239CC, kTextureLut = 0x80023E24;
constexpr uint32_t kSizeScaleY = 0x8008235C;
constexpr uint32_t kStepConstants = 0x800A7F60; // two doubles of game data
// The countdown holds the closed-eye frames still to come; the flag makes func_8002425C draw the
// closed-eyes portrait.
constexpr uint32_t kBlinkCountdown = 0x80090E11, kEyesClosed = 0x80090E10;
constexpr uint32_t kTextBoxFrame = 75;

using render::write_command;

uint32_t call(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t x = 0, uint32_t y = 0, uint32_t z = 0) {
    set_reg32(ctx, a0, x);
    set_reg32(ctx, a1, y);
    set_reg32(ctx, a2, z);
    call_function(rdram, ctx, addr);
    return reg32(ctx, v0);
}

// Resource entries are 16 bytes, with the width halfword at +8 and the height at +10.
uint32_t width_of(uint8_t* rdram, uint32_t id) {
    return MEM_HU(kResources + 16 * id + 8);
}
uint32_t height_of(uint8_t* rdram, uint32_t id) {
    return MEM_HU(kResources + 16 * id + 10);
}

// Loads a 16- or 256-colour palette: the load's count field is (entries - 1) * 4 at bit 12, which
// is 0x3C for 16 and 0x3FC for 256.
void load_palette(uint8_t* rdram, uint32_t palette, bool colours256) {
    write_command(rdram, 0xFD100000, palette);
    write_command(rdram, 0xE8000000, 0);
    write_command(rdram, 0xF5000100, 0x07000000);
    write_command(rdram, 0xE6000000, 0);
    write_command(rdram, 0xF0000000, colours256 ? 0x073FC000 : 0x0703C000);
    write_command(rdram, 0xE7000000, 0);
}

// How much the texture start moves when an edge lies before the screen's.
int32_t clip_amount(int32_t edge, int32_t step) {
    // The edge is in quarter pixels and the step in 1/1024 texel per pixel, so the product shifted
    // right by 7 is in 1/32 texel. For example, edge -40 (10 pixels off) with step 1024 gives
    // -320, 10 texels. Only a result pointing into the image is kept.
    const int32_t p = (static_cast<int16_t>(edge) * static_cast<int16_t>(step)) >> 7;
    return static_cast<int16_t>(step) >= 0 ? std::min(p, 0) : std::max(p, 0);
}

uint32_t corner(int32_t quarter) {
    // Negative coordinates become 0; the rest keep their low 12 bits.
    return static_cast<int16_t>(quarter) < 0 ? 0 : static_cast<uint32_t>(quarter) & 0xFFF;
}

struct Rect {
    int32_t ulx, uly, lrx, lry;
};

// Texture rectangle in its clipping form. `above` says whether the top edge is above the
// screen (callers test it on different values).
void texture_rect(uint8_t* rdram, const Rect& r, uint32_t s, uint32_t t, int32_t dsdx, int32_t dtdy, bool above) {
    // s moves when the left edge is negative; t moves only when `above` is set, since
    // func_800273E8 clips t itself.
    if (static_cast<int16_t>(r.ulx) < 0) s -= static_cast<uint32_t>(clip_amount(r.ulx, dsdx));
    if (above) t -= static_cast<uint32_t>(clip_amount(r.uly, dtdy));
    // The command word holds the lower-right corner and the second word the upper-left; s, t and
    // the two steps follow as extra words.
    write_command(rdram, 0xE4000000 | corner(r.lrx) << 12 | corner(r.lry), corner(r.ulx) << 12 | corner(r.uly));
    write_command(rdram, 0xE1000000, s << 16 | (t & 0xFFFF));
    write_command(rdram, 0xF1000000, static_cast<uint32_t>(dsdx) << 16 | (static_cast<uint32_t>(dtdy) & 0xFFFF));
}

void load_4bit_strip(uint8_t* rdram, uint32_t texels, uint32_t w, uint32_t rows, bool intensity) {
    // Loads the strip as 16-bit units of four 4-bit texels, at most 2048 units. dxt is 2048
    // divided by the row's 64-bit words, rounded up: w = 64 has 4 words, so dxt is 512 and line is
    // 4.
    const uint32_t l = std::min((w * rows + 3) >> 2, 2048u);
    const uint32_t dxt = w / 16 >= 1 ? (2047 + w / 16) / (w / 16) : 2048;
    const uint32_t line = ((w >> 1) + 7) >> 3;
    write_command(rdram, intensity ? 0xFD900000 : 0xFD500000, texels);
    write_command(rdram, intensity ? 0xF5900000 : 0xF5500000, 0x07080200);
    write_command(rdram, 0xE6000000, 0);
    write_command(rdram, 0xF3000000, 0x07000000 | ((l - 1) & 0xFFF) << 12 | dxt);
    write_command(rdram, 0xE7000000, 0);
    write_command(rdram, (intensity ? 0xF5800000 : 0xF5400000) | (line & 0x1FF) << 9, 0x00080200);
    // Tile size in quarter texels: w = 64 with 32 rows gives 252 and 124.
    write_command(rdram, 0xF2000000, (((w - 1) * 4) & 0xFFF) << 12 | (((rows - 1) * 4) & 0xFFF));
}

// Float to a 32-bit field: values of 2^31 and above wrap as unsigned.
uint32_t to_field(float value) {
    // Values from 2^31 up to 2^32 go through int64 so their unsigned bits survive; all others go
    // through trunc_w.
    if (value >= 2147483648.0f && value < 4294967296.0f) return static_cast<uint32_t>(static_cast<int64_t>(value));
    return static_cast<uint32_t>(trunc_w(value));
}

void screen_scissor(uint8_t* rdram, MipsContext* ctx, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Pixel edges become 12-bit quarter pixels, so 16 becomes 64; the scissor is followed by
    // kState3D, kCycleType with 0 and kState2D, in that order.
    auto q = [](int32_t v) { return static_cast<uint32_t>(trunc_w(static_cast<float>(v) * 4.0f)) & 0xFFF; };
    write_command(rdram, 0xED000000 | q(left) << 12 | q(top), q(right) << 12 | q(bottom));
    call(rdram, ctx, kState3D);
    call(rdram, ctx, kCycleType, 0);
    call(rdram, ctx, kState2D);
}

} // namespace

// Draws image a2 at pixel (a0, a1) after kAnimatedId maps it, returning at once for id 0. Width is
// scaled by kScaleX and height by kSizeScaleY, the address hud.cpp halves as its third scale.
extern "C" void func_8001EB90(uint8_t* rdram, MipsContext* ctx) {
    const int32_t x = reg32s(ctx, a0), y = reg32s(ctx, a1);
    const uint32_t id = call(rdram, ctx, kAnimatedId, reg32(ctx, a2) & 0xFFFF, 0);
    if (id == 0) return;
    const uint32_t w = width_of(rdram, id), h = height_of(rdram, id);
    const float hs = MEM_F32(kScaleX), vs2 = MEM_F32(kSizeScaleY);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // This reduces to 1024 / hs: scale 1 gives 1024, one texel per pixel, and 0.5 gives 2048.
    const int32_t dsdx = trunc_w(fw * 1024.0f / hs / fw);
    const int32_t dtdy = trunc_w(fh * 1024.0f / vs2 / fh);
    const int32_t xr = trunc_w(static_cast<float>(x) + hs * fw);

    // Each strip holds at most 4096 texels: 64 x 128 gives n = 2 strips of 64 rows, and n is 0
    // only when w or h is 0.
    const int32_t n = static_cast<int32_t>((w * h + 4095) / 4096);
    if (n == 0) do_break(0x8001ECB0);
    const int32_t r = static_cast<int32_t>(h) / n;
    const int32_t quarters = trunc_w(fh * vs2 * 4.0f);
    // The screen height in quarter pixels is split evenly among strips, and the last strip takes
    // whatever rows and quarters remain.
    const int32_t q = quarters / n;

    const uint32_t palette = call(rdram, ctx, kResourceData, id);
    load_palette(rdram, palette, false);
    uint32_t texels = palette + 0x20;
    int32_t rows_left = static_cast<int32_t>(h), quarters_left = quarters;
    int32_t top = y * 4;
    for (int32_t k = 0; k < n; k++) {
        const int32_t rows = std::min(r, rows_left);
        load_4bit_strip(rdram, texels, w, static_cast<uint32_t>(rows), false);
        const int32_t height = std::min(q, quarters_left);
        texture_rect(rdram, {x * 4, top, xr * 4, top + height}, 0, 0, dsdx, dtdy, top < 0);
        // The texel address advances by the strip's size, w * rows / 2 bytes for 4-bit texels,
        // rounded down to a multiple of 4.
        texels += (w * static_cast<uint32_t>(rows) / 8) * 4;
        top += height;
        rows_left -= rows;
        quarters_left -= height;
    }
}

// Draws the image whose id is the stack word at +0x10, centred on (f12, f14), with scales as float
// bits in a2 and a3. Flag bit 2 at +0x14 flips horizontally and bit 3 vertically; the byte at
// +0x18 picks the intensity load format. All sizes are in quarter pixels.
extern "C" void func_800273E8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = sp_of(ctx);
    const float x = freg(ctx, 12), y = freg(ctx, 14);
    const float scale_x = bits_to_float(reg32(ctx, a2)), scale_y = bits_to_float(reg32(ctx, a3));
    const uint32_t id = MEM_WU(sp + 0x10) & 0xFFFF;
    const uint32_t flags = MEM_WU(sp + 0x14);
    const bool intensity = (MEM_WU(sp + 0x18) & 0xFF) != 0;

    MEM_W(kLastTexture) = -1;
    MEM_W(kLastTextureSource) = -1;
    const uint32_t w = width_of(rdram, id), h = height_of(rdram, id);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float qx = 4.0f * x, qy = 4.0f * y, sx = 4.0f * scale_x, sy = 4.0f * scale_y;
    const float hw = sx * fw / 2.0f, hh = sy * fh / 2.0f;
    // Nothing is drawn when both half sizes are under one pixel (4 quarters).
    if (hw < 4.0f && hh < 4.0f) return;
    const float left = qx - hw, right = qx + hw, top = qy - hh, bottom = qy + hh;
    // Since right - left is sx * w, this comes to 1024 / scale_x in 1/1024 texel steps.
    float dsdx = fw * 4096.0f / (right - left);
    float dtdy = fh * 4096.0f / (bottom - top);
    uint32_t s0 = 0;
    if (flags & (1u << 2)) {
        dsdx = -dsdx;
        // A horizontal flip starts s at the last column, (w - 1) * 32 in 1/32 texel, and uses a
        // negative step.
        s0 = (w - 1) * 32;
    }
    const bool mirrored = (flags & (1u << 3)) != 0;
    if (mirrored) dtdy = -dtdy;

    const uint32_t palette = call(rdram, ctx, kResourceData, id);
    load_palette(rdram, palette, false);
    uint32_t texels = palette + 0x20;
    int32_t rps = w == 0 ? 0 : static_cast<int32_t>(4096 / w);
    // Rows per strip are 4096 / w made odd. Strips share one row, as texels advance rows - 1 rows
    // and remaining drops by the same, so w = 64, h = 100 draws 63 rows then 38.
    if (rps % 2 == 0) rps -= 1;
    // A strip must move on by at least one row, or the loop would never end.
    if (rps < 2) return;
    int32_t remaining = 4 * static_cast<int32_t>(h);
    const int32_t step_s = trunc_w(dsdx), step_t = trunc_w(dtdy);
    const float k = 4.0f * fh / (sy * fh);

    // A vertical mirror builds the strips upward from the bottom edge.
    float edge = mirrored ? bottom : top;
    for (;;) {
        const int32_t rows4 = std::min(4 * rps, remaining);
        remaining -= rows4 - 4;
        const int32_t rows = rows4 / 4;
        load_4bit_strip(rdram, texels, w, static_cast<uint32_t>(rows), intensity);
        const float span = static_cast<float>(rows - 1) * sy;
        const float strip_top = mirrored ? edge - span : edge;
        // f is strip_top's fraction in 1/32 pixel. t starts at (31 - f) * k with k = 4 / sy, and a
        // mirrored strip counts back from 32 * (rows - 2).
        const int32_t f = trunc_w(8.0f * strip_top) & 31;
        float t = static_cast<float>(31 - f) * k;
        if (mirrored) t = static_cast<float>(32 * (rows - 2)) - t;
        const Rect rect{trunc_w(left), trunc_w(strip_top), trunc_w(right), trunc_w(mirrored ? edge : edge + span)};
        // Top clipping is applied to the float t here, so texture_rect is passed false.
        if (strip_top < 0.0f) t -= static_cast<float>(clip_amount(rect.uly, step_t));
        texture_rect(rdram, rect, s0, to_field(t), step_s, step_t, false);
        // The loop ends when 4 quarters remain, that single row being the last strip's shared one.
        if (remaining <= 4) break;
        texels += (w * static_cast<uint32_t>(rows - 1) / 8) * 4;
        edge = mirrored ? edge - span : edge + span;
    }
}

// Draws an 8-bit image in 32 x 32 texel tiles, each drawn as a 32-pixel square (128 quarters) at
// one texel per pixel; it returns before drawing when w or h is 0.
extern "C" void func_8000C480(uint8_t* rdram, MipsContext* ctx) {
    const int32_t x = reg32s(ctx, a0), y = reg32s(ctx, a1);
    const uint32_t id = reg32(ctx, a2) & 0xFFFF;
    const uint32_t palette = call(rdram, ctx, kResourceData, id);
    call(rdram, ctx, kTextureLut, 0x8000);
    load_palette(rdram, palette, true);
    const uint32_t texels = palette + 0x200;
    const uint32_t w = width_of(rdram, id), h = height_of(rdram, id);
    if (w == 0 || h == 0) return;
    for (uint32_t c = 0; c < w; c += 32) {
        for (uint32_t r = 0; r < h; r += 32) {
            const uint32_t from = ((4 * c) & 0xFFF) << 12 | ((4 * r) & 0xFFF);
            const uint32_t to = ((4 * (c + 32)) & 0xFFF) << 12 | ((4 * (r + 32)) & 0xFFF);
            // The image line is w texels wide, so each tile's corners index the whole image.
            write_command(rdram, 0xFD080000 | ((w - 1) & 0xFFF), texels);
            write_command(rdram, 0xF5080A00, 0x07014050);
            write_command(rdram, 0xE6000000, 0);
            write_command(rdram, 0xF4000000 | from, 0x07000000 | to);
            write_command(rdram, 0xE7000000, 0);
            write_command(rdram, 0xF5080A00, 0x00014050);
            write_command(rdram, 0xF2000000 | from, to);
            const int32_t left = (x + static_cast<int32_t>(c)) * 4, top = (y + static_cast<int32_t>(r)) * 4;
            texture_rect(rdram, {left, top, left + 128, top + 128}, 0, 0, 0x400, 0x400, top < 0);
        }
    }
}

// Draws an 8-bit image in 16-row bands, each 64 quarters (16 pixels) high, with the horizontal
// step taken from the scale and the two doubles at kStepConstants.
extern "C" void func_8000C83C(uint8_t* rdram, MipsContext* ctx) {
    const int32_t x = reg32s(ctx, a0), y = reg32s(ctx, a1);
    const uint32_t id = reg32(ctx, a2) & 0xFFFF;
    const uint32_t palette = call(rdram, ctx, kResourceData, id);
    call(rdram, ctx, kTextureLut, 0x8000);
    load_palette(rdram, palette, true);
    const uint32_t texels = palette + 0x200;
    const float hs = MEM_F32(kScaleX);
    const double k0 = vantor::mem_read_f64(rdram, kStepConstants);
    const double k1 = vantor::mem_read_f64(rdram, kStepConstants + 8);
    // k0 cancels out, leaving k1 / hs, truncated.
    const int32_t dsdx = trunc_w(k0 / (static_cast<double>(hs) * k0) * k1);
    const int32_t right = trunc_w(static_cast<float>(4 * x) + hs * 256.0f);
    const uint32_t w = width_of(rdram, id), h = height_of(rdram, id);
    if (h == 0) return;
    for (uint32_t r = 0; r < h; r += 16) {
        const uint32_t from = (4 * r) & 0xFFF, to = (4 * (r + 16)) & 0xFFF;
        write_command(rdram, 0xFD080000 | ((w - 1) & 0xFFF), texels);
        write_command(rdram, 0xF5081200, 0x07010060);
        write_command(rdram, 0xE6000000, 0);
        write_command(rdram, 0xF4000000 | from, 0x07100000 | to);
        write_command(rdram, 0xE7000000, 0);
        write_command(rdram, 0xF5081200, 0x00010060);
        write_command(rdram, 0xF2000000 | from, 0x00100000 | to);
        const int32_t top = 4 * (y + static_cast<int32_t>(r));
        texture_rect(rdram, {4 * x, top, right, top + 64}, 0, 0, dsdx, 0x400, top < 0);
    }
}

// Draws frame image 75 centred at the scaled (a0, a1) through func_800273E8. When a2 is nonzero it
// then draws that portrait 77 scaled units right and 32 up, with portrait a2 + 1 drawn over it
// while the eyes are closed.
extern "C" void func_8002425C(uint8_t* rdram, MipsContext* ctx) {
    const float hs = MEM_F32(kScaleX), vs = MEM_F32(kScaleY);
    const int32_t x = trunc_w(hs * static_cast<float>(reg32s(ctx, a0)));
    const int32_t y = trunc_w(vs * static_cast<float>(reg32s(ctx, a1)));
    const uint32_t portrait = reg32(ctx, a2);

    // A random value divisible by 25 starts a countdown of 2, so the next two frames draw closed
    // eyes. The state advances even when no portrait is drawn.
    if (MEM_BU(kBlinkCountdown) == 0) {
        MEM_BU(kEyesClosed) = 0;
        if (call(rdram, ctx, kRandom) % 25 == 0) MEM_BU(kBlinkCountdown) = 2;
    } else {
        MEM_BU(kEyesClosed) = 1;
        MEM_BU(kBlinkCountdown) = static_cast<uint8_t>(MEM_BU(kBlinkCountdown) - 1);
    }

    call(rdram, ctx, kState3D);
    call(rdram, ctx, kCycleType, 0);
    call(rdram, ctx, kState2D);
    call(rdram, ctx, kCombiner, 22);
    // The frame is drawn with primitive alpha 0x7F under combiner 22; combiner 6 is set
    // afterwards.
    write_command(rdram, 0xFA000000, 0x0000007F);

    const uint32_t frame = call(rdram, ctx, kAnimatedId, kTextBoxFrame, 0);
    {
        // Builds func_800273E8's stack arguments: the frame image, flags 0 and intensity 0, with
        // scales hs and vs.
        StackFrame stack(ctx, 0x20);
        MEM_WU(stack.base() + 0x10) = frame;
        MEM_WU(stack.base() + 0x14) = 0;
        MEM_WU(stack.base() + 0x18) = 0;
        set_freg(ctx, 12, static_cast<float>(x));
        set_freg(ctx, 14, static_cast<float>(y));
        set_reg32(ctx, a2, float_to_bits(hs));
        set_reg32(ctx, a3, float_to_bits(vs));
        call_function(rdram, ctx, 0x800273E8);
    }

    call(rdram, ctx, kCombiner, 6);
    if (portrait == 0) return;
    const uint32_t px = static_cast<uint32_t>(trunc_w(static_cast<float>(x) + hs * 77.0f));
    const uint32_t py = static_cast<uint32_t>(trunc_w(static_cast<float>(y) - vs * 32.0f));
    call(rdram, ctx, kImageById, px, py, portrait);
    if (MEM_BU(kEyesClosed) != 0) call(rdram, ctx, kImageById, px, py, portrait + 1);
}

// Scissors to the screen less the X and Y margins on each side.
extern "C" void func_80024158(uint8_t* rdram, MipsContext* ctx) {
    const int32_t mx = MEM_W(render::kMarginX), my = MEM_W(render::kMarginY);
    screen_scissor(rdram, ctx, mx, my, MEM_W(render::kScreenWidth) - mx, MEM_W(render::kScreenHeight) - my);
}

// Scissors to the current view's rectangle.
extern "C" void func_80024078(uint8_t* rdram, MipsContext* ctx) {
    screen_scissor(rdram, ctx, MEM_W(render::kViewLeft), MEM_W(render::kViewTop), MEM_W(render::kViewRight),
                   MEM_W(render::kViewBottom));
}
