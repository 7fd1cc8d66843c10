/*
 * Builds display lists through chained calls that each append one (word0, word1) pair, three for
 * textureRect, to an internal vector, which write copies into the memory image unchanged. The
 * static put helpers lay out the vertex, matrix and viewport records that matrix, viewport and
 * vertices commands point at, storing each 16-bit field at its address XOR 2 so a host-order word
 * image holds it in the record's halfword order. Commands carry raw addresses, so those records
 * must be placed where the commands point.
 */
#pragma once
// Builds F3DEX2-encoded display lists (with the shared RDP commands and the renderer's
// marked no-op and extended commands) as native (word0, word1) pairs, and writes them or
// the records they point at into a memory image whose words are in host order.
#include <cstdint>
#include <cstring>
#include <vector>

namespace test_support {

class DisplayListBuilder {
public:
    struct Command {
        uint32_t word0;
        uint32_t word1;
    };

    // Fills the low 24 bits of the no-op's word0 in enableExtended; it fits in 24 bits, so the
    // 0xE0 opcode byte stays intact.
    static constexpr uint32_t Marker = 0x4B5664;
    // Default top byte of extended commands; enableExtended passes it in the low byte of word1,
    // beside sub-command 1 at bit 28.
    static constexpr uint8_t ExtendedOpcode = 0x64;

    const std::vector<Command>& commands() const { return list; }
    size_t size() const { return list.size(); }
    void clear() { list.clear(); }

    DisplayListBuilder& raw(uint32_t word0, uint32_t word1) {
        list.push_back({word0, word1});
        return *this;
    }

    // The renderer's marked no-op: sub-command 1 switches the extended commands on.
    DisplayListBuilder& enableExtended(uint8_t opcode = ExtendedOpcode) {
        return raw(0xE0000000u | Marker, (1u << 28) | opcode);
    }
    // The index keeps only 24 bits: index 5 with the default opcode gives word0 0x64000005.
    DisplayListBuilder& extended(uint32_t index, uint32_t word1 = 0, uint8_t opcode = ExtendedOpcode) {
        return raw((uint32_t(opcode) << 24) | (index & 0xFFFFFF), word1);
    }
    // Extended scissor with origins, then its rectangle in quarter pixels.
    DisplayListBuilder& alignedScissor(uint32_t mode, uint32_t leftOrigin, uint32_t rightOrigin, int32_t ulx,
                                       int32_t uly, int32_t lrx, int32_t lry) {
        // Mode takes bits 0-1, the left origin bits 2-13, the right origin bits 14-25; wider
        // values are cut to their field.
        extended(5, (mode & 3) | ((leftOrigin & 0xFFF) << 2) | ((rightOrigin & 0xFFF) << 14));
        // pack keeps the low 16 bits of each coordinate, so negative quarter-pixel values are
        // stored as two's complement.
        return raw(pack(ulx, uly), pack(lrx, lry));
    }

    // Geometry.
    DisplayListBuilder& matrix(uint32_t address, uint8_t params) { return raw(0xDA380000u | params, address); }
    DisplayListBuilder& viewport(uint32_t address) { return raw(0xDC080008u, address); }
    DisplayListBuilder& vertices(uint32_t address, uint32_t count, uint32_t first) {
        // Count sits at bits 12-19 and the end index (first + count) doubled at bits 1-7: count 3
        // from 0 gives 0x01003006.
        return raw(0x01000000u | ((count & 0xFF) << 12) | (((first + count) & 0x7F) << 1), address);
    }
    DisplayListBuilder& triangle(uint32_t a, uint32_t b, uint32_t c) {
        // Each index is doubled by index(): vertices 1, 2, 3 give word0 0x05020406.
        return raw(0x05000000u | (index(a) << 16) | (index(b) << 8) | index(c), 0);
    }
    DisplayListBuilder& triangles(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
        return raw(0x06000000u | (index(a) << 16) | (index(b) << 8) | index(c),
                   (index(d) << 16) | (index(e) << 8) | index(f));
    }
    DisplayListBuilder& geometryMode(uint32_t clear, uint32_t set) {
        // Clear is inverted into an AND mask: clear 0 gives 0xD9FFFFFF, which keeps every bit,
        // then set is ORed in.
        return raw(0xD9000000u | (~clear & 0xFFFFFF), set);
    }
    DisplayListBuilder& texture(uint32_t tile, uint32_t levels, bool on, uint16_t s, uint16_t t) {
        // Levels take bits 11-13, the tile bits 8-10, and on sets bit 1; s and t share word1.
        return raw(0xD7000000u | ((levels & 7) << 11) | ((tile & 7) << 8) | (on ? 2u : 0u), (uint32_t(s) << 16) | t);
    }
    DisplayListBuilder& call(uint32_t address) { return raw(0xDE000000u, address); }
    DisplayListBuilder& end() { return raw(0xDF000000u, 0); }

    // RDP.
    DisplayListBuilder& otherMode(uint32_t high, uint32_t low) { return raw(0xEF000000u | (high & 0xFFFFFF), low); }
    DisplayListBuilder& combine(uint32_t word0Low, uint32_t word1) {
        return raw(0xFC000000u | (word0Low & 0xFFFFFF), word1);
    }
    DisplayListBuilder& colorImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
        // Width is stored minus one: 320 gives 0x13F. fmt and siz are shifted unmasked, so they
        // must fit 3 and 2 bits or they reach the opcode byte.
        return raw(0xFF000000u | (fmt << 21) | (siz << 19) | ((width - 1) & 0xFFF), address);
    }
    DisplayListBuilder& depthImage(uint32_t address) { return raw(0xFE000000u, address); }
    DisplayListBuilder& textureImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
        return raw(0xFD000000u | (fmt << 21) | (siz << 19) | ((width - 1) & 0xFFF), address);
    }
    DisplayListBuilder& tile(uint32_t tile, uint32_t fmt, uint32_t siz, uint32_t line, uint32_t tmem,
                             uint32_t masks = 0, uint32_t maskt = 0) {
        // Line and tmem keep 9 bits each; the mask fields go in word1 with the tile.
        return raw(0xF5000000u | (fmt << 21) | (siz << 19) | ((line & 0x1FF) << 9) | (tmem & 0x1FF),
                   ((tile & 7) << 24) | ((maskt & 15) << 14) | ((masks & 15) << 4));
    }
    DisplayListBuilder& loadTile(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
        return raw(0xF4000000u | (uls << 12) | ult, ((tile & 7) << 24) | (lrs << 12) | lrt);
    }
    DisplayListBuilder& loadBlock(uint32_t tile, uint32_t lrs, uint32_t dxt) {
        return raw(0xF3000000u, ((tile & 7) << 24) | (lrs << 12) | dxt);
    }
    DisplayListBuilder& tileSize(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
        return raw(0xF2000000u | (uls << 12) | ult, ((tile & 7) << 24) | (lrs << 12) | lrt);
    }
    DisplayListBuilder& fillColor(uint32_t value) { return raw(0xF7000000u, value); }
    DisplayListBuilder& primColor(uint32_t rgba) { return raw(0xFA000000u, rgba); }
    DisplayListBuilder& fillRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
        // Lower-right goes in word0 and upper-left in word1, the reverse of scissor; coordinates
        // are not masked, so each must fit 12 bits.
        return raw(0xF6000000u | (lrx << 12) | lry, (ulx << 12) | uly);
    }
    // Texture rectangle in quarter pixels with its two half-commands.
    DisplayListBuilder& textureRect(uint32_t tile, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, int16_t s,
                                    int16_t t, int16_t dsdx, int16_t dtdy) {
        // Emits three commands that must stay adjacent: the rectangle, then s/t, then the
        // per-pixel steps, each pair as 16-bit halves.
        raw(0xE4000000u | (lrx << 12) | lry, ((tile & 7) << 24) | (ulx << 12) | uly);
        raw(0xE1000000u, (uint32_t(uint16_t(s)) << 16) | uint16_t(t));
        return raw(0xF1000000u, (uint32_t(uint16_t(dsdx)) << 16) | uint16_t(dtdy));
    }
    DisplayListBuilder& scissor(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
        return raw(0xED000000u | (ulx << 12) | uly, (lrx << 12) | lry);
    }
    DisplayListBuilder& pipeSync() { return raw(0xE7000000u, 0); }
    DisplayListBuilder& fullSync() { return raw(0xE9000000u, 0); }

    void write(uint8_t* rdram, uint32_t address) const {
        // Copies the list in host order, 8 bytes per command; the image must have room from
        // address onward.
        std::memcpy(rdram + address, list.data(), list.size() * sizeof(Command));
    }

    // N64 records: 16-bit fields live at address ^ 2, bytes at address ^ 3.
    static void putHalf(uint8_t* rdram, uint32_t address, int32_t value) {
        // Keeps only the low 16 bits of value.
        const int16_t half = int16_t(value);
        std::memcpy(rdram + (address ^ 2), &half, 2);
    }
    static void putWord(uint8_t* rdram, uint32_t address, uint32_t value) { std::memcpy(rdram + address, &value, 4); }
    // Lays out a 16-byte record; halfwords at offsets 6 and 14 are left untouched, and the color
    // word is written without swizzling.
    static void putVertex(uint8_t* rdram, uint32_t address, int x, int y, int z, int s, int t, uint32_t rgba) {
        putHalf(rdram, address, x);
        putHalf(rdram, address + 2, y);
        putHalf(rdram, address + 4, z);
        putHalf(rdram, address + 8, s);
        putHalf(rdram, address + 10, t);
        putWord(rdram, address + 12, rgba);
    }
    // A fixed-point matrix from row-major floats.
    static void putMatrix(uint8_t* rdram, uint32_t address, const float (&m)[16]) {
        for (uint32_t i = 0; i < 16; i++) {
            const double scaled = double(m[i]) * 65536.0;
            // Rounds half away from zero: 0.5 scales to 32768, -0.5 to -32768.
            const int32_t fixed = int32_t(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
            // Integer halves fill the first 32 bytes and fractions the next 32; the arithmetic
            // shift keeps the sign, so -0.5 stores -1 then 0x8000.
            putHalf(rdram, address + 2 * i, fixed >> 16);
            putHalf(rdram, address + 32 + 2 * i, fixed & 0xFFFF);
        }
    }
    static void putViewport(uint8_t* rdram, uint32_t address, int sx, int sy, int sz, int tx, int ty, int tz) {
        // Scale and translate each take three halfwords plus a zero pad, 16 bytes in all.
        const int values[8] = {sx, sy, sz, 0, tx, ty, tz, 0};
        for (uint32_t i = 0; i < 8; i++) {
            putHalf(rdram, address + 2 * i, values[i]);
        }
    }

private:
    // Masks to 7 bits, then doubles, matching the doubled indices the vertices command encodes.
    static uint32_t index(uint32_t vertex) { return (vertex & 0x7F) << 1; }
    static uint32_t pack(int32_t high, int32_t low) { return (uint32_t(uint16_t(high)) << 16) | uint16_t(low); }

    std::vector<Command> list;
};

} // namespace test_support
