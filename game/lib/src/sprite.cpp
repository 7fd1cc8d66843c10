// Sprites: the vertex transform that places freshly written vertices with the current
// matrix, the sprite set-up of an object and the quads of a 4-bit image, loaded whole or,
// when it does not fit in texture memory, strip by strip.
#include <game/lib/functions.h>

#include <bit>

using namespace game;
using namespace mips_reg;

namespace {

// Word holding the address where the next display-list command goes; command() writes there and
// advances it.
constexpr uint32_t kDisplayList = 0x801D06C0;
// Address just past the last vertex written; vertices are 16 bytes each, and the transform walks
// backwards from here.
constexpr uint32_t kVertexCursor = 0x801335B8;
// Cached render set-up; when it already equals kSpriteState, the sprite set-up calls are skipped.
constexpr uint32_t kRenderState = 0x801C8AB8;
constexpr int32_t kSpriteState = 9;
// Together with kLoadedImage, records which image texture memory holds; state 9 with a matching id
// lets a whole-image draw skip its reload, and -1 forces the next one to reload.
constexpr uint32_t kLoadState = 0x801CFE00;
constexpr uint32_t kLoadedImage = 0x8012C0C0;
constexpr uint32_t kMatrices = 0x80132098;
constexpr uint32_t kMatrixIndex = 0x8012F36C;
constexpr uint32_t kMatrixBank = 0x800A3468;
constexpr uint32_t kResources = 0x800A5BF0;

constexpr uint32_t kMarkQuadStart = 0x80024480;
constexpr uint32_t kAnimatedImage = 0x8001E9E8;
constexpr uint32_t kImageData = 0x8001E764;
constexpr uint32_t kEmitQuads = 0x800245E0;
constexpr uint32_t kCycleType = 0x8002389C;
constexpr uint32_t kDepthSource = 0x800238E0;
constexpr uint32_t kPerspective = 0x80023858;
constexpr uint32_t kAlphaCompare = 0x80023924;
constexpr uint32_t kRenderMode = 0x80023968;
constexpr uint32_t kPaletteMode = 0x80023E24;
constexpr uint32_t kCombiner = 0x800239CC;
constexpr uint32_t kDrawImage = 0x800273E8;
constexpr uint32_t kFormatText = 0x80035FF0;
constexpr uint32_t kDrawText = 0x8001FD30;

constexpr uint32_t kViewScaleX = 0x80090E24, kViewScaleY = 0x80090E28; // floats
constexpr uint32_t kViewFormatX = 0x800A8660, kViewFormatY = 0x800A866C;
constexpr uint32_t kViewSmallest = 0x800A8678; // double
constexpr uint32_t kViewImage = 18;

// Appends one two-word command at the list pointer, then moves the pointer on by 8 bytes.
void command(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    const uint32_t p = MEM_WU(kDisplayList);
    MEM_W(p) = w0;
    MEM_W(p + 4) = w1;
    MEM_W(kDisplayList) = p + 8;
}

// Overwrites a0 and a1 (a1 defaults to 0) before the call, so earlier argument values are lost;
// the result is read from v0.
uint32_t call(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t arg0, uint32_t arg1 = 0) {
    set_reg32(ctx, a0, arg0);
    set_reg32(ctx, a1, arg1);
    call_function(rdram, ctx, addr);
    return reg32(ctx, v0);
}

void geometry_mode(uint8_t* rdram) {
    command(rdram, 0xD9C0F9FB, 0x00000000);
    command(rdram, 0xD9FFFFFF, 0x00200004);
}

// w is the width in texels; it decides the load size, the row stride and the s range of the quads.
struct Image {
    uint32_t kind; // 0 colour-indexed, 1 intensity-alpha
    int32_t w;
};

// Loads r rows of 4-bit texels from A into tile 0 with the tile size covering `size_rows`.
void load_rows(uint8_t* rdram, const Image& image, uint32_t address, int32_t r, int32_t size_rows) {
    const int32_t w = image.w;
    command(rdram, image.kind == 0 ? 0xFD500000 : 0xFD900000, address);
    command(rdram, image.kind == 0 ? 0xF5500000 : 0xF5900000, 0x07080200);
    command(rdram, 0xE6000000, 0);
    // Index of the last 4-texel group loaded, capped at 2047. Example: w=32, r=16 gives (512+3)>>2
    // = 128, minus 1 = 127.
    int32_t last = ((w * r + 3) >> 2) - 1;
    if (last > 2047) last = 2047;
    const int32_t words = w / 16;
    // Rounded-up step of 2048 divided by the row's 16-texel groups; w=32 gives 2 groups and a step
    // of 1024. Widths under 16 use 2048.
    const int32_t step = words < 1 ? 2048 : (2048 + words - 1) / words;
    command(rdram, 0xF3000000,
            (7u << 24) | ((static_cast<uint32_t>(last) & 0xFFF) << 12) | (static_cast<uint32_t>(step) & 0xFFF));
    command(rdram, 0xE7000000, 0);
    // Row length in 8-byte units of 4-bit data: w=32 is 16 bytes, so (16+7)>>3 = 2.
    const uint32_t line = static_cast<uint32_t>(((w / 2) + 7) >> 3);
    command(rdram, (image.kind == 0 ? 0xF5400000 : 0xF5800000) | ((line & 0x1FF) << 9), 0x00080200);
    // Tile extent in quarter texels: w=32 and 16 rows give 124 and 60.
    command(rdram, 0xF2000000,
            ((static_cast<uint32_t>((w - 1) << 2) & 0xFFF) << 12) |
                (static_cast<uint32_t>((size_rows - 1) << 2) & 0xFFF));
}

} // namespace

extern "C" void func_80024E8C(uint8_t* rdram, MipsContext* ctx) {
    const int32_t n = reg32s(ctx, a0);
    const float ox = bits_to_float(reg32(ctx, a1)), oy = bits_to_float(reg32(ctx, a2)),
                oz = bits_to_float(reg32(ctx, a3));
    // Matrix of 64 bytes picked by index plus 128 bytes per bank step; index 1 in bank 1 starts
    // 192 bytes past kMatrices.
    const uint32_t m = kMatrices + 64 * MEM_WU(kMatrixIndex) + 128 * MEM_WU(kMatrixBank);
    auto e = [&](int r, int c) { return MEM_F32(m + 16 * static_cast<uint32_t>(r) + 4 * static_cast<uint32_t>(c)); };
    const uint32_t cursor = MEM_WU(kVertexCursor);
    // Covers the n vertices just below the cursor, newest first, changing each in place.
    for (int32_t k = 1; k <= n; k++) {
        const uint32_t v = cursor - 16 * static_cast<uint32_t>(k);
        const float x = static_cast<float>(MEM_H(v)), y = static_cast<float>(MEM_H(v + 2)),
                    z = static_cast<float>(MEM_H(v + 4));
        // The float sums are formed in this order (y term, then x, then z, then the offset), which
        // fixes their rounding.
        const float nx = ((y * e(1, 0) + x * e(0, 0)) + z * e(2, 0)) + ox;
        const float ny = ((y * e(1, 1) + x * e(0, 1)) + z * e(2, 1)) + oy;
        const float nz = (z * e(2, 2) + y * e(1, 2)) + oz;
        // Results are truncated toward zero and stored back as 16-bit coordinates.
        MEM_H(v) = static_cast<int16_t>(trunc_w(nx));
        MEM_H(v + 2) = static_cast<int16_t>(trunc_w(ny));
        MEM_H(v + 4) = static_cast<int16_t>(trunc_w(nz));
    }
}

extern "C" void func_80024FAC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t d = reg32(ctx, a0);
    const uint32_t shape = reg32(ctx, a1);
    const Image image0{reg32(ctx, a2), 0};
    call_function(rdram, ctx, kMarkQuadStart);
    const uint32_t id = call(rdram, ctx, kAnimatedImage, static_cast<uint32_t>(MEM_H(d + 2)), d);
    const uint32_t texture = call(rdram, ctx, kImageData, id);
    int32_t quads = 0;

    const int32_t scale = MEM_H(d + 6);
    // Half-width in vertex units: a width byte of 16 at scale 256 gives 8192>>9 = 16. h is found
    // the same way from the height byte.
    const int32_t hw = (2 * MEM_BU(d + 8) * scale) >> 9;
    const int32_t h = (2 * MEM_BU(d + 9) * scale) >> 9;
    // Vertical centre offset, taken from the shape's field at 0x24 scaled by -h and shifted down
    // by 10.
    const int32_t c = (-h * MEM_H(shape + 0x24)) >> 10;
    // Resource entries are 16 bytes each; the image width and height in texels sit at +8 and +0xA.
    const uint32_t entry = kResources + 16 * id;
    const int32_t w = MEM_HU(entry + 8), ht = MEM_HU(entry + 0xA);
    const Image image{image0.kind, w};

    // Writes four vertices (x, y, z=0, s, t) at the cursor, moves the cursor past them and emits
    // them as one quad. Both s and t use 64 units per texel.
    auto quad = [&](int32_t bottom, int32_t top, int32_t t_bottom, int32_t t_top) {
        uint32_t v = MEM_WU(kVertexCursor);
        const int32_t xs[4] = {-hw, hw, hw, -hw};
        const int32_t ys[4] = {bottom, bottom, top, top};
        const int32_t ss[4] = {0, w * 64, w * 64, 0};
        const int32_t ts[4] = {t_bottom, t_bottom, t_top, t_top};
        for (int i = 0; i < 4; i++, v += 16) {
            MEM_H(v) = static_cast<int16_t>(xs[i]);
            MEM_H(v + 2) = static_cast<int16_t>(ys[i]);
            MEM_H(v + 4) = 0;
            MEM_H(v + 8) = static_cast<int16_t>(ss[i]);
            MEM_H(v + 10) = static_cast<int16_t>(ts[i]);
        }
        MEM_W(kVertexCursor) = v;
        quads++;
        call(rdram, ctx, kEmitQuads, 1);
    };

    // Images of up to 4096 texels load whole; a cache hit skips every load command.
    if (w * ht <= 4096) {
        if (!(MEM_W(kLoadState) == 9 && MEM_WU(kLoadedImage) == id)) {
            MEM_W(kLoadState) = 9;
            MEM_W(kLoadedImage) = id;
            // Only colour-indexed images load a palette, from the texture address itself; the rows
            // start 32 bytes further on.
            if (image.kind == 0) {
                command(rdram, 0xFD100000, texture);
                command(rdram, 0xE8000000, 0);
                command(rdram, 0xF5000100, 0x07000000);
                command(rdram, 0xE6000000, 0);
                command(rdram, 0xF0000000, 0x0703C000);
                command(rdram, 0xE7000000, 0);
            }
            load_rows(rdram, image, texture + 32, ht, ht);
        }
        quad(c - h, c + h, 0, ht * 64);
    } else if (w < 4096) {
        // An image 4096 or more texels wide has no strip height that fits; it is not drawn.
        MEM_W(kLoadState) = -1;
        MEM_W(kLoadedImage) = -1;
        // Strip count: w=64 and ht=128 give 8192/4032 = 2, plus 1 = 3 strips.
        const int32_t strips = (w * ht) / (4096 - w) + 1;
        // Texel rows per strip in 1/64 units: 8192/3 = 2730 (42 rows and 42/64). leftover (8192 -
        // 8190 = 2) goes to the closing quad.
        const int32_t rows = (64 * ht) / strips;
        const int32_t leftover = 64 * ht - rows * strips;
        // step is negative, so each quad runs upward from c+b to c+b-step, and b rises from -2h by
        // the same amount each pass.
        const int32_t step = (-2 * h) / strips;
        int32_t b = -2 * h;
        int32_t f = 0;
        uint32_t address = texture + 32;
        for (int32_t i = 0; i < strips; i++) {
            // Loads one more whole row than the strip spans so that its partial last row is in
            // texture memory.
            load_rows(rdram, image, address, (rows >> 6) + 1, (rows >> 6) + 1);
            quad(c + b, c + b - step, f, f + rows);
            b -= step;
            // Moves past the whole rows used, at w/2 bytes per row of 4-bit texels; f keeps the
            // fractional row. With rows=2730 the first pass advances 42 rows and leaves f=42.
            address += static_cast<uint32_t>(((f + rows) >> 6) * (w / 2));
            f = (f + rows) & 63;
        }
        load_rows(rdram, image, address, rows >> 6, rows >> 6);
        quad(c + b, c + b - step, f, leftover);
    }

    // Passes 4 vertices per quad and the shape's fixed-point position (shifted down by 10) as the
    // offset, so only the vertices written here are transformed.
    set_reg32(ctx, a0, static_cast<uint32_t>(4 * quads));
    set_reg32(ctx, a1, float_to_bits(static_cast<float>(MEM_W(shape) >> 10)));
    set_reg32(ctx, a2, float_to_bits(static_cast<float>(MEM_W(shape + 4) >> 10)));
    set_reg32(ctx, a3, float_to_bits(static_cast<float>(MEM_W(shape + 8) >> 10)));
    func_80024E8C(rdram, ctx);
}

extern "C" void func_80025F18(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t alpha = reg32(ctx, a1);
    const uint32_t d = MEM_WU(object + 0x18);
    const uint32_t shape = MEM_WU(object + 0x14);
    const int32_t scale = MEM_H(d + 6);
    // Returns without drawing when the scaled width or height rounds to zero or less; a width byte
    // of 3 at scale 256 gives 768>>10 = 0.
    if (((MEM_BU(d + 8) * scale) >> 10) <= 0 || ((MEM_BU(d + 9) * scale) >> 10) <= 0) {
        return;
    }
    if (MEM_W(kRenderState) != kSpriteState) {
        geometry_mode(rdram);
        call(rdram, ctx, kCycleType, 0);
        call(rdram, ctx, kDepthSource, 0);
        call(rdram, ctx, kPerspective, 0x80000);
        call(rdram, ctx, kAlphaCompare, 0);
        call(rdram, ctx, kRenderMode, 0x00404B50, 0x00104B50);
        MEM_W(kRenderState) = kSpriteState;
    }
    // Colour from d+10..12, with the low byte of the alpha argument.
    auto primitive = [&]() {
        command(rdram, 0xFA000000,
                (uint32_t(MEM_BU(d + 10)) << 24) | (uint32_t(MEM_BU(d + 11)) << 16) | (uint32_t(MEM_BU(d + 12)) << 8) |
                    (alpha & 0xFF));
    };
    uint32_t kind;
    // Bit 0x20000 of the object's first word selects the intensity-alpha image; only the other
    // kind sets the primitive colour at this point.
    if (MEM_WU(object) & 0x20000) {
        call(rdram, ctx, kPaletteMode, 0);
        call(rdram, ctx, kCombiner, 1);
        kind = 1;
    } else {
        call(rdram, ctx, kPaletteMode, 0x8000);
        call(rdram, ctx, kCombiner, 27);
        kind = 0;
        primitive();
    }
    call(rdram, ctx, kAnimatedImage, static_cast<uint32_t>(MEM_H(d + 2)), object);
    // A non-negative first byte of d sets the primitive colour again and a second colour from
    // d+13..15 at full alpha.
    if (MEM_B(d) >= 0) {
        primitive();
        command(rdram, 0xFB000000,
                (uint32_t(MEM_BU(d + 13)) << 24) | (uint32_t(MEM_BU(d + 14)) << 16) | (uint32_t(MEM_BU(d + 15)) << 8) |
                    0xFF);
    }
    set_reg32(ctx, a0, d);
    set_reg32(ctx, a1, shape);
    set_reg32(ctx, a2, kind);
    func_80024FAC(rdram, ctx);
}

extern "C" void func_80026D9C(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, kCycleType, 0);
    geometry_mode(rdram);
    call(rdram, ctx, kAlphaCompare, 1);
    call(rdram, ctx, kPaletteMode, 0x8000);
    call(rdram, ctx, kCombiner, 0);
    call(rdram, ctx, kRenderMode, 0x004041C8, 0x001041C8);
    call(rdram, ctx, kDepthSource, 4);
    call(rdram, ctx, kPerspective, 0);

    StackFrame frame(ctx, 0x68);
    // The text buffer sits 0x20 into the reserved frame; offsets 0x10 to 0x18 carry the stack
    // arguments of the image draw.
    const uint32_t text = frame.base() + 0x20; // 64-byte line
    set_freg(ctx, 12, 160.0f);
    set_freg(ctx, 14, 120.0f);
    set_reg32(ctx, a2, MEM_WU(kViewScaleX));
    set_reg32(ctx, a3, MEM_WU(kViewScaleY));
    MEM_W(frame.base() + 0x10) = kViewImage;
    MEM_W(frame.base() + 0x14) = float_to_bits(0.0f);
    MEM_W(frame.base() + 0x18) = float_to_bits(0.0f);
    call_function(rdram, ctx, kDrawImage);

    const uint32_t scales[2] = {kViewScaleX, kViewScaleY};
    const uint32_t formats[2] = {kViewFormatX, kViewFormatY};
    const uint32_t rows[2] = {20, 28};
    for (int i = 0; i < 2; i++) {
        // Each scale is widened to double and passed as a register pair in a2/a3, the form the
        // formatting call reads.
        const uint64_t value = std::bit_cast<uint64_t>(static_cast<double>(MEM_F32(scales[i])));
        set_reg32(ctx, a0, text);
        set_reg32(ctx, a1, formats[i]);
        set_reg_pair(ctx, a2, value);
        call_function(rdram, ctx, kFormatText);
        set_reg32(ctx, a0, 20);
        set_reg32(ctx, a1, rows[i]);
        set_reg32(ctx, a2, text);
        call_function(rdram, ctx, kDrawText);
    }
    // Values are drawn before this clamp, so the text shows the unclamped scales; any scale below
    // the stored minimum is then set to 0.01.
    const double smallest = std::bit_cast<double>(MEM_D(kViewSmallest));
    for (uint32_t scale : scales) {
        if (static_cast<double>(MEM_F32(scale)) < smallest) {
            MEM_F32(scale) = 0.01f;
        }
    }
}
