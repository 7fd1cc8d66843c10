// The display-list writer: cached render-state setters, colours, the standard render
// states, the fills of the colour and depth images, and the triangle emitter.
#include <game/render/functions.h>

#include <vantor/display_list_patches.h>

using namespace game;
using namespace game::render;
using namespace mips_reg;

namespace {

constexpr uint32_t kNoop = 0x00000000;
constexpr uint32_t kVertexLoad30 = 0x0101E03C; // 30 vertices into slots 0 to 29
constexpr uint32_t kTriangle = 0x05000000;
// Written for a triangle in slot 0 of a load, in place of the word that func_800244AC builds from
// the slot.
constexpr uint32_t kFirstTriangle = 0x05000204;
constexpr uint32_t kGeometryMode = 0xD9000000;
constexpr uint32_t kTexture = 0xD7000802;
constexpr uint32_t kTextureScale = 0x80008000;
constexpr uint32_t kPipeSync = 0xE7000000;
constexpr uint32_t kFillRect = 0xF6000000;
constexpr uint32_t kFillColour = 0xF7000000;
constexpr uint32_t kPrimColour = 0xFA000000;
constexpr uint32_t kEnvColour = 0xFB000000;
constexpr uint32_t kDepthImage = 0xFE000000;
constexpr uint32_t kColourImage16 = 0xFF100000;
constexpr uint32_t kColourImage32 = 0xFF180000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Values for the cycle-type setter func_8002389C; every fill in this file selects the fill cycle
// first.
constexpr uint32_t kCycleOne = 0, kCycleTwo = 0x100000, kCycleFill = 0x300000;
// Each load brings in 30 vertices, enough for 10 triangles, and the stream advances 16 bytes per
// vertex, so 48 per triangle.
constexpr uint32_t kVerticesPerLoad = 30;
constexpr uint32_t kVertexSize = 16;

struct Preset {
    uint32_t w0, w1;
};
// Indexed by the preset number passed to func_800239CC; each entry is the two words of one
// command, and numbers from 32 up have no entry.
constexpr Preset kCombinerPresets[32] = {
    {0xFC147E28, 0x44FE7339}, {0xFC309661, 0x552EFF7F}, {0xFC11FE23, 0xFFFFF7FB}, {0xFCFFFFFF, 0xFFFDF6FB},
    {0xFC1219FF, 0xFFFFFE38}, {0xFC327FFF, 0xFFFFFA38}, {0xFCFFFFFF, 0xFFFCF279}, {0xFC127FFF, 0xFFFFF838},
    {0xFC11FE23, 0xFFFFF3F9}, {0xFCFFFFFF, 0xFFFE793C}, {0xFC121824, 0xFF33FFFF}, {0xFC121BFF, 0xFFFFFE38},
    {0xFC3097FF, 0x5FFEFE38}, {0xFC141A28, 0xFF37FFFF}, {0xFCFFFFFF, 0xFFFE7838}, {0xFC121804, 0xFF13FFFF},
    {0xFC121A05, 0xFFFFFFF8}, {0xFC327E05, 0xFFFFFBF8}, {0xFC127FFF, 0xFFFFFE38}, {0xFC121824, 0xFF33FFFF},
    {0xFC327E64, 0xFFFFFBFD}, {0xFC327E64, 0xFFFFF9FC}, {0xFCFF97FF, 0xFF2DFEFF}, {0xFC327FFF, 0xFFFFFA38},
    {0xFC127FFF, 0xFFFFF238}, {0xFCFFFFFF, 0xFFFCF238}, {0xFC127E05, 0xFFFFF3F8}, {0xFC119623, 0xFF2FFFFF},
    {0xFC119623, 0xFF2FFFFF}, {0xFCFFFFFF, 0xFFFDF638}, {0xFC127E24, 0xFFFFF3F9}, {0xFC127E24, 0xFFFFFFFF},
};

// One cached mode: writes (w0, value) unless the cache already holds the value.
void cached(uint8_t* rdram, uint32_t cache, uint32_t w0, uint32_t value) {
    // The cache word holds the last value written for this mode. After func_80023810 it is
    // 0xFFFFFFFF, so the next call writes unless it asks for that same value.
    if (MEM_WU(cache) == value) {
        return;
    }
    MEM_WU(cache) = value;
    write_command(rdram, w0, value);
}

// Any nonzero byte selects the 32-bit colour image and colour words; zero selects the 16-bit ones.
bool colour_32bit(uint8_t* rdram) {
    return MEM_BU(kColour32Bit) != 0;
}

uint32_t fill_rect_w0(uint32_t right, uint32_t bottom) {
    // The right edge goes into bits 14 to 23 and bottom times four into the low 12 bits, so each
    // keeps 10 bits; for a 320 x 240 screen, right 319 and bottom 239 give 0xF64FC3BC.
    return kFillRect | ((right << 14) & 0xFFC000) | ((bottom * 4) & 0xFFF);
}
uint32_t fill_rect_w1(uint32_t left, uint32_t top) {
    return ((left << 14) & 0xFFC000) | ((top * 4) & 0xFFC);
}

// A fill rectangle over the whole screen.
void fill_screen(uint8_t* rdram) {
    // The right and bottom edges are inclusive, hence width and height minus one.
    const uint32_t w = MEM_WU(kScreenWidth), h = MEM_WU(kScreenHeight);
    write_command(rdram, fill_rect_w0(w - 1, h - 1), fill_rect_w1(0, 0));
}

// Runs the game's translation with the address in a0 and returns its v0; a0 is left overwritten.
uint32_t virtual_to_physical(uint8_t* rdram, MipsContext* ctx, uint32_t addr) {
    set_reg32(ctx, a0, addr);
    call_function(rdram, ctx, kVirtualToPhysical);
    return reg32(ctx, v0);
}

// The depth clear's body without its pipe sync and depth image.
void fill_depth(uint8_t* rdram, MipsContext* ctx, uint32_t depth) {
    // Selects the fill cycle and clears both render-mode words, then points the 16-bit colour
    // image at the depth buffer so the screen fill writes 0xFFFCFFFC over it. The colour image
    // stays on the depth buffer until func_80003430 sets it back.
    call_setter(rdram, ctx, func_8002389C, kCycleFill);
    call_setter(rdram, ctx, func_80023968, 0, 0);
    write_command(rdram, kColourImage16 | (MEM_WU(kScreenWidth) - 1), depth);
    write_command(rdram, kFillColour, 0xFFFCFFFC);
    fill_screen(rdram);
}

} // namespace

// The word at kListCursor holds the next free address; each command is two words, so the cursor
// grows by 8 and commands land in call order.
void game::render::write_command(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    const uint32_t cursor = MEM_WU(kListCursor);
    MEM_WU(cursor) = w0;
    MEM_WU(cursor + 4) = w1;
    MEM_WU(kListCursor) = cursor + 8;
}

// Puts a and b in a0 and a1, then runs the setter; a1 is set even for setters that read only a0.
void game::render::call_setter(uint8_t* rdram, MipsContext* ctx, MipsFunction* setter, uint32_t a, uint32_t b) {
    set_reg32(ctx, a0, a);
    set_reg32(ctx, a1, b);
    setter(rdram, ctx);
}

// ---- Cached setters ------------------------------------------------------------------

extern "C" void func_8002389C(uint8_t* rdram, MipsContext* ctx) {
    // Each single-word setter hands a0 to cached with its own cache word and command word, so a
    // repeated value adds nothing to the list.
    cached(rdram, kCacheCycleType, 0xE3000A01, reg32(ctx, a0));
}

extern "C" void func_80023E24(uint8_t* rdram, MipsContext* ctx) {
    cached(rdram, kCacheTextureLut, 0xE3001001, reg32(ctx, a0));
}

extern "C" void func_80023858(uint8_t* rdram, MipsContext* ctx) {
    cached(rdram, kCachePerspective, 0xE3000C00, reg32(ctx, a0));
}

extern "C" void func_80023924(uint8_t* rdram, MipsContext* ctx) {
    cached(rdram, kCacheAlphaCompare, 0xE2001E01, reg32(ctx, a0));
}

extern "C" void func_800238E0(uint8_t* rdram, MipsContext* ctx) {
    cached(rdram, kCacheDepthSource, 0xE2001D00, reg32(ctx, a0));
}

extern "C" void func_80023968(uint8_t* rdram, MipsContext* ctx) {
    // Both words share one command. It is written when either word differs from its cache, with
    // the two ORed into w1, so 0xC8000000 and 0x112038 give 0xC8112038.
    const uint32_t cycle1 = reg32(ctx, a0), cycle2 = reg32(ctx, a1);
    if (MEM_WU(kCacheRenderMode1) == cycle1 && MEM_WU(kCacheRenderMode2) == cycle2) {
        return;
    }
    MEM_WU(kCacheRenderMode1) = cycle1;
    MEM_WU(kCacheRenderMode2) = cycle2;
    write_command(rdram, 0xE200001C, cycle1 | cycle2);
}

extern "C" void func_800239CC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t preset = reg32(ctx, a0);
    // The cache takes the preset even when it is 32 or more and nothing is written, so a repeat of
    // that number is skipped too.
    if (MEM_WU(kCacheCombiner) == preset) {
        return;
    }
    if (preset < 32) {
        write_command(rdram, kCombinerPresets[preset].w0, kCombinerPresets[preset].w1);
    }
    MEM_WU(kCacheCombiner) = preset;
}

// Sets all eight cache words to 0xFFFFFFFF so that each cached setter writes its command on its
// next call.
extern "C" void func_80023810(uint8_t* rdram, MipsContext*) {
    for (uint32_t cache : {kCacheCycleType, kCacheTextureLut, kCachePerspective, kCacheAlphaCompare, kCacheDepthSource,
                           kCacheRenderMode1, kCacheRenderMode2, kCacheCombiner}) {
        MEM_WU(cache) = 0xFFFFFFFF;
    }
}

// ---- Colours -------------------------------------------------------------------------

extern "C" void func_80000DD8(uint8_t* rdram, MipsContext* ctx) {
    // Primitive colour from a0 to a3, written on each call with no cache.
    write_command(rdram, kPrimColour, colour_word(reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3)));
}

extern "C" void func_80000D64(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t r = reg32(ctx, a0), g = reg32(ctx, a1), b = reg32(ctx, a2), a = reg32(ctx, a3);
    write_command(rdram, kEnvColour, colour_word(r, g, b, a));
    // The four components are also kept as bytes, each cut to its low 8 bits.
    MEM_BU(kKeptRed) = static_cast<uint8_t>(r);
    MEM_BU(kKeptGreen) = static_cast<uint8_t>(g);
    MEM_BU(kKeptBlue) = static_cast<uint8_t>(b);
    MEM_BU(kKeptAlpha) = static_cast<uint8_t>(a);
}

extern "C" void func_80000E20(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t prim = colour_word(reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3));
    // The four environment components are the fifth to eighth arguments, read from the caller's
    // stack at sp + 0x10 upward; only the first is masked to 8 bits. Both colours are built before
    // the setter calls overwrite a0 and a1.
    const uint32_t sp = sp_of(ctx);
    const uint32_t env = colour_word(MEM_WU(sp + 0x10) & 0xFF, MEM_WU(sp + 0x14), MEM_WU(sp + 0x18), MEM_WU(sp + 0x1C));
    // Texture LUT value 0 and combiner preset 1 are set before the two colours. Unlike
    // func_80000D64, this does not keep the environment colour.
    call_setter(rdram, ctx, func_80023E24, 0);
    call_setter(rdram, ctx, func_800239CC, 1);
    write_command(rdram, kPrimColour, prim);
    write_command(rdram, kEnvColour, env);
}

// ---- Standard render states ----------------------------------------------------------

extern "C" void func_80023E68(uint8_t* rdram, MipsContext* ctx) {
    // Commands written here through write_command directly bypass the caches and are appended on
    // every call; only the setter calls can be skipped.
    write_command(rdram, kGeometryMode | 0xC0F9FB, 0);
    write_command(rdram, kTexture, kTextureScale);
    write_command(rdram, kGeometryMode | 0xFFFFFF, 0x00200405);
    call_setter(rdram, ctx, func_8002389C, kCycleTwo);
    call_setter(rdram, ctx, func_800239CC, 9);
    write_command(rdram, 0xE3000F00, 0);
    call_setter(rdram, ctx, func_80023E24, 0x8000);
    write_command(rdram, 0xE3000D01, 0);
    call_setter(rdram, ctx, func_80023858, 0x80000);
    write_command(rdram, 0xE3001201, 0x2000);
    write_command(rdram, 0xE3001402, 0xC00);
    write_command(rdram, 0xE3001700, 0);
    call_setter(rdram, ctx, func_80023924, 0);
    call_setter(rdram, ctx, func_800238E0, 0);
    write_command(rdram, kNoop, 0);
    // These two commands take swapped values between 32-bit and 16-bit colour.
    if (colour_32bit(rdram)) {
        write_command(rdram, 0xE3001801, 0xC0);
        write_command(rdram, 0xE3001A01, 0);
    } else {
        write_command(rdram, 0xE3001801, 0);
        write_command(rdram, 0xE3001A01, 0x20);
    }
    // The render mode is set last, after the cycle type and the combiner.
    call_setter(rdram, ctx, func_80023968, 0xC8000000, 0x112038);
}

extern "C" void func_80021364(uint8_t* rdram, MipsContext* ctx) {
    // Begins with a pipe sync and ends with a white primitive colour.
    write_command(rdram, kPipeSync, 0);
    write_command(rdram, kGeometryMode | 0xC0F9FB, 0);
    write_command(rdram, kGeometryMode | 0xFFFFFF, 0x00200004);
    call_setter(rdram, ctx, func_80023E24, 0x8000);
    call_setter(rdram, ctx, func_80023968, 0x404240, 0x104240);
    call_setter(rdram, ctx, func_80023924, 1);
    call_setter(rdram, ctx, func_80023858, 0);
    call_setter(rdram, ctx, func_800239CC, 28);
    write_command(rdram, kPrimColour, kWhite);
}

extern "C" void func_80003E68(uint8_t* rdram, MipsContext* ctx) {
    // The second call finds the caches already holding its values, so it appends only the uncached
    // commands. Then one-cycle mode replaces the two-cycle type before func_80021364.
    func_80023E68(rdram, ctx);
    func_80023E68(rdram, ctx);
    call_setter(rdram, ctx, func_8002389C, kCycleOne);
    func_80021364(rdram, ctx);
    write_command(rdram, kPrimColour, kWhite);
}

extern "C" void func_8000085C(uint8_t* rdram, MipsContext* ctx) {
    // Sets its state without a pipe sync, and also clears the kSpecialRender byte.
    write_command(rdram, kGeometryMode | 0xC0F9FB, 0);
    write_command(rdram, kGeometryMode | 0xFFFFFF, 0x00210405);
    call_setter(rdram, ctx, func_800239CC, 4);
    call_setter(rdram, ctx, func_8002389C, kCycleTwo);
    call_setter(rdram, ctx, func_80023924, 0);
    call_setter(rdram, ctx, func_800238E0, 0);
    call_setter(rdram, ctx, func_80023858, 0x80000);
    write_command(rdram, kEnvColour, kWhite);
    call_setter(rdram, ctx, func_80023E24, 0x8000);
    MEM_BU(kSpecialRender) = 0;
}

// ---- Fills ---------------------------------------------------------------------------

extern "C" void func_80003430(uint8_t* rdram, MipsContext* ctx) {
    // The pipe sync and the fill cycle type come before the colour image changes.
    write_command(rdram, kPipeSync, 0);
    call_setter(rdram, ctx, func_8002389C, kCycleFill);
    const uint32_t format = colour_32bit(rdram) ? kColourImage32 : kColourImage16;
    // kColourBuffers holds one word per frame, indexed by kFrameIndex. XOR with 0x80000000 flips
    // the top bit, so 0x80200000 becomes 0x00200000. The low bits of w0 carry the screen width
    // minus one.
    const uint32_t buffer = MEM_WU(kColourBuffers + 4 * MEM_WU(kFrameIndex)) ^ 0x80000000;
    write_command(rdram, format | (MEM_WU(kScreenWidth) - 1), buffer);
}

extern "C" void func_800036E8(uint8_t* rdram, MipsContext* ctx) {
    func_80003430(rdram, ctx);
    // Clears the whole frame buffer with one packed colour for each format.
    write_command(rdram, kFillColour, colour_32bit(rdram) ? 0x000000FF : 0x00010001);
    fill_screen(rdram);
}

extern "C" void func_80003784(uint8_t* rdram, MipsContext* ctx) {
    // Background colours take three bytes per view, picked by kCurrentView.
    const uint32_t entry = kBackgrounds + 3 * MEM_WU(kCurrentView);
    const uint32_t r = MEM_BU(entry), g = MEM_BU(entry + 1), b = MEM_BU(entry + 2);
    uint32_t colour;
    if (colour_32bit(rdram)) {
        colour = (r << 24) | (g << 16) | (b << 8) | 0xFF;
    } else {
        // The 16-bit pixel is packed twice into one word; r, g and b of 0xFF give 0xFFFF, so the
        // colour is 0xFFFFFFFF.
        const uint32_t pixel = ((r << 8) & 0xF800) | ((g >> 3) << 6) | (b >> 2) | 1;
        colour = (pixel << 16) | pixel;
    }
    // Fills only the view rectangle, with right and bottom inclusive, into whatever colour image
    // the list last set.
    call_setter(rdram, ctx, func_8002389C, kCycleFill);
    call_setter(rdram, ctx, func_80023968, 0, 0);
    write_command(rdram, kFillColour, colour);
    write_command(rdram, fill_rect_w0(MEM_WU(kViewRight) - 1, MEM_WU(kViewBottom) - 1),
                  fill_rect_w1(MEM_WU(kViewLeft), MEM_WU(kViewTop)));
}

extern "C" void func_8000330C(uint8_t* rdram, MipsContext* ctx) {
    write_command(rdram, kPipeSync, 0);
    // The depth image and the fill both use the physical address of the buffer held at
    // kDepthBuffer; afterwards the colour image is left on the depth buffer.
    const uint32_t depth = virtual_to_physical(rdram, ctx, MEM_WU(kDepthBuffer));
    write_command(rdram, kDepthImage, depth);
    fill_depth(rdram, ctx, depth);
}

extern "C" void func_800034EC(uint8_t* rdram, MipsContext* ctx) {
    // Clears depth with no pipe sync or depth image command of its own, then func_80003430 puts
    // the colour image back on the frame buffer.
    fill_depth(rdram, ctx, virtual_to_physical(rdram, ctx, MEM_WU(kDepthBuffer)));
    func_80003430(rdram, ctx);
}

extern "C" void func_800035D0(uint8_t* rdram, MipsContext* ctx) {
    func_80003430(rdram, ctx);
    const uint8_t state = MEM_BU(kScreenState);
    // State 11 only sets the colour image. State 15 fills the screen with 0x10851085 before the
    // 0x00010001 fill that every state other than 11 gets.
    if (state == 11) {
        return;
    }
    if (state == 15) {
        write_command(rdram, kFillColour, 0x10851085);
        fill_screen(rdram);
    }
    write_command(rdram, kFillColour, 0x00010001);
    fill_screen(rdram);
}

// ---- Vertex stream and triangles -----------------------------------------------------

extern "C" void func_80024480(uint8_t* rdram, MipsContext* ctx) {
    // Starts a stream at kVertexCursor: the load counter, the triangle slot and kStreamCleared go
    // to zero, and the start address is returned in v0.
    const uint32_t start = MEM_WU(kVertexCursor);
    MEM_WU(kStreamAddress) = start;
    MEM_HU(kLoadedVertices) = 0;
    MEM_HU(kStreamCleared) = 0;
    MEM_HU(kTriangleSlot) = 0;
    set_reg32(ctx, v0, start);
}

extern "C" void func_800244AC(uint8_t* rdram, MipsContext* ctx) {
    // The count is the low 16 bits of a0, sign-extended. Zero or a negative count writes no
    // triangles but still opens and closes the transform group.
    const int32_t count = sext16(reg32(ctx, a0));
    vantor::open_pending_transform_group(rdram);
    for (int32_t i = 0; i < count; i++) {
        // With no vertices left, this loads the next 30 from the stream address and restarts at
        // slot 0. After 10 triangles the stream has moved 480 bytes, onto the next 30 vertices.
        if (MEM_HU(kLoadedVertices) == 0) {
            write_command(rdram, kVertexLoad30, MEM_WU(kStreamAddress));
            MEM_HU(kLoadedVertices) = kVerticesPerLoad;
            MEM_HU(kTriangleSlot) = 0;
        }
        const uint32_t n = MEM_HU(kTriangleSlot);
        const uint32_t w0 =
            n == 0 ? kFirstTriangle : kTriangle | ((2 * (n + 2)) << 16) | ((2 * n) << 8) | (2 * (n + 1));
        write_command(rdram, w0, 0);
        MEM_HU(kTriangleSlot) = static_cast<uint16_t>(n + 3);
        MEM_HU(kLoadedVertices) = static_cast<uint16_t>(MEM_HU(kLoadedVertices) - 3);
        MEM_WU(kStreamAddress) = MEM_WU(kStreamAddress) + 3 * kVertexSize;
    }
    vantor::close_pending_transform_group(rdram);
}
