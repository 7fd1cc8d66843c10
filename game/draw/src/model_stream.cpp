// Model command streams: the vertex count of a stream, the interpreter that turns its
// vertex lists, triangles and material switches into vertices and display-list commands,
// and the model texture loads with their variant lookup.
#include <game/draw/functions.h>
#include <game/draw/model.h>

#include <game/render/functions.h>

#include <algorithm>
#include <cstdio>

using namespace game;
using namespace game::model;
using namespace mips_reg;

namespace {

using render::write_command;

constexpr uint32_t kRenderMode = 0x80023968, kCombiner = 0x800239CC;

enum Command : uint8_t {
    kShortVertices = 0,
    kLongVertices = 1,
    kPalette = 2,
    kTexture = 4,
    kTriangles = 6,
    kEnd = 7,
    kPrimColour = 13,
    kMappingOn = 14,
    kMappingOff = 15,
};

// Draw flags.
constexpr uint32_t kOpaque = 0x01, kFaded = 0x02, kTinted = 0x04, kUnfogged = 0x08, kVerticesWritten = 0x10,
                   kNoMaterials = 0x20;

// Logs the stream offset and the bad byte, then hands the caller's address to call_endless_stop.
// Both interpreters return right after it, so v0 is not set on this path.
void stop_at(uint8_t* rdram, MipsContext* ctx, uint32_t caller, uint32_t at, uint32_t byte) {
    std::fprintf(stderr, "[Game] model stream at 0x%08X: invalid command byte %u\n", at, byte);
    call_endless_stop(rdram, ctx, caller);
}

// Passes the two mode words in a0 and a1 to the function at kRenderMode.
void render_mode(uint8_t* rdram, MipsContext* ctx, uint32_t first, uint32_t second) {
    set_reg32(ctx, a0, first);
    set_reg32(ctx, a1, second);
    call_function(rdram, ctx, kRenderMode);
}

// Passes the preset number in a0 to the function at kCombiner.
void combiner(uint8_t* rdram, MipsContext* ctx, uint32_t preset) {
    set_reg32(ctx, a0, preset);
    call_function(rdram, ctx, kCombiner);
}

// Resolves the texture number to its variant index through func_8001DF10, then returns that
// entry's address: the table base plus kSize times the index in v0.
uint32_t texture_entry(uint8_t* rdram, MipsContext* ctx, uint32_t number, uint32_t inst) {
    set_reg32(ctx, a0, number);
    set_reg32(ctx, a1, inst);
    func_8001DF10(rdram, ctx);
    return MEM_WU(kTextureTableWord) + texture::kSize * reg32(ctx, v0);
}

// Returns log2 of the side when it is a power of two from 1 to 64, and 7 for any other side. For
// example, 32 gives 5, while 48 and 128 both give 7.
uint32_t mask_of(int32_t side) {
    for (uint32_t mask = 0; mask <= 6; mask++) {
        if (side == (1 << mask)) return mask;
    }
    return 7;
}

// Writes the command pair that undoes the pair written by kMappingOn. Both kMappingOff and kEnd
// use it.
void mapping_off(uint8_t* rdram) {
    write_command(rdram, 0xD9F9FFFF, 0x00000000);
    write_command(rdram, 0xD7000002, 0x80008000);
}

// Writes the n entries of a vertex list at the vertex cursor.
void write_vertices(uint8_t* rdram, uint32_t entries, uint32_t n, uint32_t entry_size, uint32_t positions) {
    // The cursor is read once and stored back after the loop, and each vertex takes 16 bytes.
    uint32_t cursor = MEM_WU(render::kVertexCursor);
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t e = entries + entry_size * k;
        // A 6-byte entry starts with a one-byte position index. A 7-byte entry starts with a
        // big-endian 16-bit index. Both then carry two signed coordinate bytes and three colour
        // bytes.
        uint32_t index = MEM_BU(e);
        uint32_t at = e + 1;
        if (entry_size == 7) {
            index = index << 8 | MEM_BU(e + 1);
            at = e + 2;
        }
        // Positions are three s16 values, so each one takes 6 bytes.
        const uint32_t position = positions + 6 * index;
        MEM_H(cursor) = MEM_H(position);
        MEM_H(cursor + 2) = MEM_H(position + 2);
        MEM_H(cursor + 4) = MEM_H(position + 4);
        // The coordinate bytes are read signed and scaled by 64. For example, a byte of -2 gives
        // -128 and a byte of 3 gives 192.
        MEM_H(cursor + 8) = static_cast<int16_t>(MEM_B(at) * 64);
        MEM_H(cursor + 10) = static_cast<int16_t>(MEM_B(at + 1) * 64);
        MEM_BU(cursor + 12) = MEM_BU(at + 2);
        MEM_BU(cursor + 13) = MEM_BU(at + 3);
        MEM_BU(cursor + 14) = MEM_BU(at + 4);
        // The fourth colour byte is always 255, and the halfword at +6 is left untouched.
        MEM_BU(cursor + 15) = 255;
        cursor += 16;
    }
    MEM_WU(render::kVertexCursor) = cursor;
}

} // namespace

// Counts the vertices of the stream at a0. It adds up n over every vertex list, skips the operands
// of every other command, and returns the total in v0 at kEnd. For example, the bytes 0, v, 3,
// eighteen entry bytes, 7 return 3.
extern "C" void func_8001D5A8(uint8_t* rdram, MipsContext* ctx) {
    uint32_t p = reg32(ctx, a0);
    uint32_t count = 0;
    for (;;) {
        const uint32_t at = p;
        const uint32_t command = MEM_BU(p++);
        switch (command) {
        case kShortVertices:
        case kLongVertices: {
            // p has already stepped past the command byte, so p holds the first-vertex byte and p
            // + 1 holds the count.
            const uint32_t n = MEM_BU(p + 1);
            count += n;
            // Skips the two header bytes and n entries of 6 or 7 bytes each.
            p += 2 + (command == kShortVertices ? 6 : 7) * n;
            break;
        }
        case kPalette:
        case kTexture: p += 1; break;
        // A triangle list is a count byte followed by three index bytes per triangle.
        case kTriangles: p += 1 + 3 * MEM_BU(p); break;
        case kPrimColour: p += 2; break;
        case 3:
        case 5:
        case kMappingOn:
        case kMappingOff: break;
        case kEnd: set_reg32(ctx, v0, count); return;
        default: stop_at(rdram, ctx, 0x8001D5A8, at, command); return;
        }
    }
}

// Interprets the stream at a0. a1 is the position array, a2 the draw flags and a3 the model
// instance. Commands are read until kEnd, and vertices and display-list commands are written along
// the way.
extern "C" void func_8001D68C(uint8_t* rdram, MipsContext* ctx) {
    uint32_t p = reg32(ctx, a0);
    const uint32_t positions = reg32(ctx, a1), flags = reg32(ctx, a2), inst = reg32(ctx, a3);
    // Records whether the kMappingOn pair is in effect. Repeated on or off commands then emit
    // nothing, and kEnd can restore the state.
    bool mapping = false;
    for (;;) {
        const uint32_t at = p;
        const uint32_t command = MEM_BU(p++);
        switch (command) {
        case kShortVertices:
        case kLongVertices: {
            const uint32_t v = MEM_BU(p), n = MEM_BU(p + 1);
            const uint32_t entry_size = command == kShortVertices ? 6 : 7;
            p += 2;
            // The stream address moves on by 16 bytes per vertex even when kVerticesWritten skips
            // writing the vertex data.
            const uint32_t load = MEM_WU(render::kStreamAddress);
            // n goes into the bits from 12 up, and (v + n) * 2 goes into the low byte. For
            // example, v = 4 and n = 3 give 0x0100300E.
            write_command(rdram, 0x01000000 | n << 12 | (((v + n) * 2) & 0xFF), load);
            MEM_WU(render::kStreamAddress) = load + 16 * n;
            // With kVerticesWritten set, the entries are not copied, but they are still stepped
            // over below.
            if ((flags & kVerticesWritten) == 0) write_vertices(rdram, p, n, entry_size, positions);
            p += entry_size * n;
            break;
        }
        case kPalette: {
            const uint32_t t = MEM_BU(p++);
            // Under kNoMaterials the operand byte is still consumed, so the stream stays aligned.
            if (flags & kNoMaterials) break;
            set_reg32(ctx, a0, t);
            set_reg32(ctx, a1, inst);
            func_8001E018(rdram, ctx);
            break;
        }
        case kTexture: {
            const uint32_t t = MEM_BU(p++);
            if (flags & kNoMaterials) break;
            set_reg32(ctx, a0, t);
            set_reg32(ctx, a1, inst);
            set_reg32(ctx, a2, flags);
            func_8001E108(rdram, ctx);
            // func_8001E108 returns bit 2 of the texture's flags. That bit selects the second
            // render-mode word and combiner 26 in the opaque case.
            const bool edges = reg32(ctx, v0) != 0;
            // Only the first matching case applies, in this order: tinted, opaque, faded, then
            // unfogged without the bit. Any other combination leaves the mode and combiner
            // unchanged.
            if (flags & kTinted) {
                combiner(rdram, ctx, 12);
            } else if (flags & kOpaque) {
                render_mode(rdram, ctx, 0xC8000000, edges ? 0x00113278 : 0x00112230);
                combiner(rdram, ctx, edges ? 26 : 16);
            } else if (flags & kFaded) {
                render_mode(rdram, ctx, 0xC8000000, 0x001049D8);
                combiner(rdram, ctx, 16);
            } else if ((flags & kUnfogged) && !edges) {
                render_mode(rdram, ctx, 0x0C084000, 0x03024000);
                combiner(rdram, ctx, 10);
            }
            // The texture number and source 1 are recorded after every texture command that is not
            // skipped by kNoMaterials.
            MEM_WU(kCurrentTexture) = t;
            MEM_WU(kTextureSource) = 1;
            break;
        }
        case kTriangles: {
            const uint32_t n = MEM_BU(p++);
            for (uint32_t k = 0; k < n; k++, p += 3) {
                // Indices wrap modulo 128 and are doubled into the command bytes. For example, the
                // bytes 3, 4, 5 give 0x05060810.
                const uint32_t i0 = MEM_BU(p) % 128, i1 = MEM_BU(p + 1) % 128, i2 = MEM_BU(p + 2) % 128;
                write_command(rdram, 0x05000000 | (i0 * 2) << 16 | (i1 * 2) << 8 | i2 * 2, 0);
            }
            break;
        }
        case kPrimColour: {
            // The colour is a big-endian halfword with 5 bits per channel, red at bits 10 to 14.
            // Each channel is multiplied by 8. For example, 0x7FFF gives 248 in each channel, the
            // word 0xF8F8F800, and an alpha byte of 0.
            const uint32_t c = static_cast<uint32_t>(MEM_BU(p)) << 8 | MEM_BU(p + 1);
            p += 2;
            if (flags & kNoMaterials) break;
            const uint32_t r = (c >> 10) & 31, g = (c >> 5) & 31, b = c & 31;
            write_command(rdram, 0xFA000000, (r * 8) << 24 | (g * 8) << 16 | (b * 8) << 8);
            // Combiner 17 is chosen only when the draw is not unfogged. A render mode is set only
            // for opaque or faded draws.
            if ((flags & kUnfogged) == 0) combiner(rdram, ctx, 17);
            if (flags & kOpaque) {
                render_mode(rdram, ctx, 0xC8000000, 0x00112038);
            } else if (flags & kFaded) {
                render_mode(rdram, ctx, 0xC8000000, 0x001049D8);
            }
            break;
        }
        case kMappingOn:
            if (!mapping) {
                write_command(rdram, 0xD9FFFFFF, 0x00060000);
                write_command(rdram, 0xD7000002, 0x0FC00FC0);
                mapping = true;
            }
            break;
        case kMappingOff:
            if (mapping) {
                mapping_off(rdram);
                mapping = false;
            }
            break;
        case kEnd:
            // Restores the mapping state if the stream ended with mapping still on. This function
            // sets no return value.
            if (mapping) mapping_off(rdram);
            return;
        default: stop_at(rdram, ctx, 0x8001D68C, at, command); return;
        }
    }
}

// Picks the table index to draw for texture a0 on instance a1. When flag bits 0 and 1 are both
// clear, the number itself is returned in v0.
extern "C" void func_8001DF10(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t t = reg32(ctx, a0) & 0xFF, inst = reg32(ctx, a1);
    const uint32_t table = MEM_WU(kTextureTableWord);
    const uint32_t flags = MEM_HU(table + texture::kSize * t + texture::kFlags);
    if ((flags & 3) == 0) {
        set_reg32(ctx, v0, t);
        return;
    }
    uint32_t f = 0, key = 0;
    if (flags & texture::kVariantByStream) {
        const uint32_t stream = MEM_BU(inst + instance::kStream);
        // Stream bytes 0, 1 and 2 are kept as f, and any other value becomes 0.
        f = stream < 3 ? stream : 0;
        if (MEM_B(inst + instance::kFiveFrame) != 0) {
            // When the five-frame byte is set, the key is f + 4. Otherwise it is variant byte A,
            // or f + 1 when that byte is 0.
            key = f + 4;
        } else {
            key = MEM_BU(inst + instance::kVariantA);
            if (key == 0) key = f + 1;
        }
    }
    // kVariantByByte overrides any key chosen above with variant byte B.
    if (flags & texture::kVariantByByte) key = MEM_BU(inst + instance::kVariantB);
    auto search = [&](uint32_t wanted) -> int32_t {
        // Scans only the first kVariantEntries entries. Keys are sign-extended before the compare,
        // so an entry with a negative key never matches the wanted value, which is at most 0xFFFF.
        for (uint32_t i = 0; i < texture::kVariantEntries; i++) {
            if (static_cast<uint32_t>(MEM_H(table + texture::kSize * i + texture::kKey)) == wanted) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    };
    int32_t found = search(key);
    // With nothing found and a nonzero f, the search retries with f taken off the key. For
    // example, f = 2 with variant A at 0 searches key 3 and then key 1. With the five-frame byte
    // set it searches 6 and then 4.
    if (found < 0 && f != 0) found = search((key - f) & 0xFFFF);
    // When no key matches, the original texture number is returned.
    set_reg32(ctx, v0, found < 0 ? t : static_cast<uint32_t>(found));
}

extern "C" void func_8001E018(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t entry = texture_entry(rdram, ctx, reg32(ctx, a0) & 0xFF, reg32(ctx, a1));
    // The palette sits at the start of the entry's data. func_8001E108 reads the image from 32
    // bytes past this same address.
    const uint32_t palette = MEM_WU(kTextureDataWord) + MEM_WU(entry + texture::kOffset);
    write_command(rdram, 0xFD100000, palette);
    write_command(rdram, 0xE8000000, 0);
    write_command(rdram, 0xF5000100, 0x07000000);
    write_command(rdram, 0xE6000000, 0);
    write_command(rdram, 0xF0000000, 0x0703C000);
    write_command(rdram, 0xE7000000, 0);
}

// Loads the image and tile settings of texture a0 for instance a1 under draw flags a2. It returns
// bit 2 of the texture's flags in v0.
extern "C" void func_8001E108(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t draw_flags = reg32(ctx, a2);
    const uint32_t entry = texture_entry(rdram, ctx, reg32(ctx, a0) & 0xFF, reg32(ctx, a1));
    // Width is read as signed and height as unsigned.
    const int32_t w = MEM_H(entry + texture::kWidth);
    const int32_t h = MEM_HU(entry + texture::kHeight);
    const uint32_t flags = MEM_HU(entry + texture::kFlags);
    const uint32_t masks = mask_of(w), maskt = mask_of(h);
    const uint32_t counter = MEM_WU(kFrameCounter);

    uint32_t data = MEM_WU(kTextureDataWord) + 32 + MEM_WU(entry + texture::kOffset);
    if (flags & texture::kAnimated) {
        // A frames field of -1 gives a divisor of 0: the divider's remainder is then the counter.
        const uint32_t frames = static_cast<uint32_t>(MEM_H(entry + texture::kFrames) + 1);
        // The frame is the frame counter modulo (frames field + 1), and each frame takes w * h / 2
        // bytes. For example, a frames field of 3 at counter 10 gives frame 2. For a 32x32 texture
        // that is an offset of 1024.
        const uint32_t frame = div_u32(counter, frames).remainder;
        data += frame * static_cast<uint32_t>(w * h / 2);
    }
    // Wrap-scroll textures get 0 in both mode fields, and all others get 2.
    const uint32_t cm = (flags & texture::kWrapScroll) ? 0 : 2;
    const uint32_t modes = cm << 18 | maskt << 14 | cm << 8 | masks << 4;
    const bool intensity = (draw_flags & kTinted) != 0;
    // The texel count divided by 4 and rounded up, capped at 2048, minus 1. For example, 32x32
    // gives 255.
    const uint32_t words = static_cast<uint32_t>(std::min((w * h + 3) / 4, 2048) - 1) & 0xFFF;
    const int32_t per_line = w / 16;
    // For example, w = 32 gives a per_line of 2 and a dxt of 1024. Widths below 16 give 0x800.
    const uint32_t dxt = per_line == 0 ? 0x800 : static_cast<uint32_t>(div_s32(2047 + per_line, per_line).quotient);
    // For example, w = 32 gives (16 + 7) / 8 = 2.
    const uint32_t line = static_cast<uint32_t>((w / 2 + 7) / 8) & 0x1FF;

    // The tinted flag switches all three format words to their alternate form.
    write_command(rdram, intensity ? 0xFD900000 : 0xFD500000, data);
    write_command(rdram, intensity ? 0xF5900000 : 0xF5500000, 0x07000000 | modes);
    write_command(rdram, 0xE6000000, 0);
    write_command(rdram, 0xF3000000, 0x07000000 | words << 12 | (dxt & 0xFFF));
    write_command(rdram, 0xE7000000, 0);
    write_command(rdram, (intensity ? 0xF5800000 : 0xF5400000) | line << 9, modes);
    // Both tile sizes are (side - 1) * 4 in 12-bit fields. For example, 32x32 packs to 0x07C07C.
    write_command(rdram, 0xF2000000,
                  (static_cast<uint32_t>((w - 1) * 4) & 0xFFF) << 12 | (static_cast<uint32_t>((h - 1) * 4) & 0xFFF));
    if (flags & texture::kWrapScroll) {
        const uint32_t speed = static_cast<uint32_t>(MEM_H(entry + texture::kScroll));
        // The mask wraps the offset only when h is a power of two. For example, h = 32, speed 1
        // and counter 100 give 200 & 127 = 72.
        const uint32_t s = (2 * speed * counter) & static_cast<uint32_t>(4 * h - 1);
        write_command(rdram, 0xF2000000 | (s & 0xFFE),
                      ((static_cast<uint32_t>(w) << 12) & 0xFFF000) | ((s + static_cast<uint32_t>(h)) & 0xFFF));
    }
    // Returns bit 2 of the texture's flags. func_8001D68C reads it as its edges choice.
    set_reg32(ctx, v0, (flags >> 2) & 1);
}
