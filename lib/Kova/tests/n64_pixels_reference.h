/*
 * Reproduces on the CPU the pixel conversions that tests check the GPU results against. It covers
 * packing a float colour into 8-, 16- or 32-bit framebuffer words with endian swapping and dither,
 * encoding and decoding 16-bit depth, and reading one texel from a 4096-byte TMEM image. The
 * helpers are free functions with no shared state, and most round through nearest so their results
 * round the same way. TmemTexture holds a pointer to TMEM plus the tile parameters and answers
 * texel queries from them.
 */
#pragma once

// CPU forms of the N64 framebuffer and TMEM encodings that the pixel programs compute on
// the GPU, written independently of the shaders to check them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace n64_reference {

struct Color {
    float r, g, b, a;
};

inline uint32_t nearest(float v) {
    return uint32_t(std::nearbyint(v)); // the default rounding mode: ties to even
}

// The first word of 16 TEA rounds, with the key of the shaders.
inline uint32_t initRand(uint32_t v0, uint32_t v1) {
    uint32_t s0 = 0;
    for (int n = 0; n < 16; n++) {
        s0 += 0x9E3779B9u;
        v0 += ((v1 << 4) + 0xA341316Cu) ^ (v1 + s0) ^ ((v1 >> 5) + 0xC8013EA4u);
        v1 += ((v0 << 4) + 0xAD90777Du) ^ (v0 + s0) ^ ((v0 >> 5) + 0x7E95761Eu);
    }
    return v0;
}

// Sizes 0 and 1 pass unchanged, 2 swaps the two low bytes (0x1234 gives 0x3412), 3 reverses all
// four bytes, and any other size yields 0.
inline uint32_t endianSwap(uint32_t v, uint32_t siz) {
    switch (siz) {
    case 0:
    case 1: return v;
    case 2: return ((v << 8) & 0xFF00u) | ((v >> 8) & 0xFFu);
    case 3: return (v << 24) | ((v << 8) & 0xFF0000u) | ((v >> 8) & 0xFF00u) | (v >> 24);
    default: return 0;
    }
}

inline uint32_t ditherValue(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed) {
    static constexpr std::array<uint32_t, 16> bayer = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};
    static constexpr std::array<uint32_t, 16> magic = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    // The entry comes from the pixel's place in a 4x4 tile, e.g. x=5, y=2 gives 2*4+1=9; pattern 2
    // uses the low three bits of seed instead, and other patterns give 0.
    const uint32_t i = (y & 3) * 4 + (x & 3);
    switch (pattern) {
    case 0: return magic[i];
    case 1: return bayer[i];
    case 2: return seed & 7;
    default: return 0;
    }
}

// Channel values 0 to 255 of the 16-bit word's colour, and its alpha bit as 0 or 255.
inline std::array<uint32_t, 4> rgba16Bytes(uint32_t v) {
    // Copies a 5-bit channel's top bits into the low bits so the ends map exactly: 31 gives
    // 248|7=255 and 0 gives 0.
    auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
    return {widen((v >> 11) & 31), widen((v >> 6) & 31), widen((v >> 1) & 31), (v & 1) ? 255u : 0u};
}

inline Color rgba16ToColor(uint32_t v) {
    const auto b = rgba16Bytes(v);
    return {float(b[0]) / 255.0f, float(b[1]) / 255.0f, float(b[2]) / 255.0f, float(b[3]) / 255.0f};
}

inline uint32_t floatToByte(float c) {
    return nearest(std::clamp(c, 0.0f, 1.0f) * 255.0f);
}

inline uint32_t colorToRgba16(const Color& c, uint32_t dither, bool usesHDR) {
    auto channel = [dither](float v) {
        // Dither is added after rounding to 8 bits and saturated at 255 before the low three bits
        // drop, e.g. 0.5 rounds to 128, plus 3 is 131, and 131>>3=16.
        const uint32_t c8 = nearest(std::clamp(v * 255.0f, 0.0f, 255.0f));
        return std::min(c8 + dither, 255u) >> 3;
    };
    const uint32_t cvg = nearest(std::clamp(c.a, 0.0f, 1.0f) * (usesHDR ? 65535.0f : 255.0f));
    // The alpha bit is bit 2 of the scaled coverage, e.g. alpha 1.0 without HDR gives 255, which
    // has bit 2 set.
    const uint32_t alpha = ((cvg % 8) & 4) != 0 ? 1 : 0;
    return (channel(c.r) << 11) | (channel(c.g) << 6) | (channel(c.b) << 1) | alpha;
}

inline uint32_t colorToWord(const Color& c, uint32_t siz, uint32_t fmt, bool oddColumn, uint32_t dither, bool usesHDR) {
    // Only formats 2 and 4 write an 8-bit word, and odd columns take green rather than red.
    if (siz == 1) {
        return (fmt == 2 || fmt == 4) ? floatToByte(oddColumn ? c.g : c.r) : 0;
    }
    if (siz == 2 && fmt == 0) {
        return colorToRgba16(c, dither, usesHDR);
    }
    if (siz == 3 && fmt == 0) {
        return (floatToByte(c.r) << 24) | (floatToByte(c.g) << 16) | (floatToByte(c.b) << 8) | floatToByte(c.a);
    }
    return 0;
}

inline float depth16ToFloat(uint32_t v) {
    const uint32_t e = (v & 0xE000u) >> 13;
    const uint32_t m = (v & 0x1FFCu) >> 2;
    // e is the top 3 bits and m the next 11; m is shifted by 6-e (no shift for e of 6 or 7) and
    // the start of segment e is added, e.g. e=1 adds 0x40000-0x20000=0x20000.
    const uint32_t z = (m << (6 - std::min(6u, e))) + (0x40000u - (0x40000u >> e));
    return float(z) / 262143.0f;
}

inline uint32_t floatToDepth16(float depth) {
    const uint32_t z = nearest(std::max(depth, 0.0f) * 262143.0f);
    // Leading one bits of the 18-bit value, at most 7.
    uint32_t e = 0;
    while (e < 7 && (z & (0x20000u >> e)) != 0) {
        e++;
    }
    const uint32_t m = z >> (6 - std::min(6u, e));
    // Masking m<<2 keeps m's low 11 bits, which drops the leading ones already counted in e.
    return (e << 13) | ((m << 2) & 0x1FFCu);
}

// The texel (x, y) of a texture in TMEM as four channel values 0 to 255 (the YUV and
// unknown rows and unknown palettes give 0, 0, 0, 255).
struct TmemTexture {
    const uint8_t* tmem; // 4096 bytes
    uint32_t fmt, siz, address, stride, tlut, palette;

    std::array<uint32_t, 4> texel(uint32_t x, uint32_t y) const {
        const bool rgba32 = fmt == 0 && siz == 3;
        const uint32_t size = rgba32 ? 2 : siz;
        // x is scaled by 2^size/2, so 4-bit texels share bytes (x=5 at siz 0 gives offset 2), and
        // RGBA32 steps like 16-bit because its halves sit in two banks.
        const uint32_t i = y * stride + uint32_t((int32_t(x) << size) >> 1);
        // Palette images and RGBA32 use only the low 2048 bytes for texels, so their addresses
        // wrap there.
        const uint32_t mask = (rgba32 || tlut != 0) ? 2047 : 4095;
        auto at = [&](uint32_t j) {
            uint32_t a = address + j;
            if (y & 1) {
                const uint32_t r = stride != 0 ? (j / stride) * stride : 0;
                // On odd rows each 4-byte word of the row trades places with its neighbour (word
                // index XOR 1), keeping the byte's place in the word.
                a = address + r + (((j - r) / 4) ^ 1) * 4 + (j & 3);
            }
            return a & mask;
        };
        const uint32_t b0 = tmem[at(i)], b1 = tmem[at(i + 1)];
        const uint32_t n = (x & 1) ? (b0 & 15) : (b0 >> 4);
        // RGBA32 keeps its second byte pair 2048 bytes above the first, at the same offset.
        const uint32_t b2 = rgba32 ? tmem[at(i) | 2048] : tmem[at(i + 2)];
        const uint32_t b3 = rgba32 ? tmem[at(i + 1) | 2048] : tmem[at(i + 3)];
        if (tlut != 0) {
            // Palette entries are 8 bytes apart from 2048; 4-bit texels index by palette and
            // nibble, 8-bit texels by b0.
            const uint32_t e = 2048 + (siz == 0 ? (palette << 4) + n : b0) * 8;
            const uint32_t v = (uint32_t(tmem[e & 4095]) << 8) | tmem[(e + 1) & 4095];
            if (tlut == 0x8000) {
                return rgba16Bytes(v);
            }
            if (tlut == 0xC000) {
                return {v >> 8, v >> 8, v >> 8, v & 0xFF};
            }
            return {0, 0, 0, 255};
        }
        const bool ciOrI = fmt == 2 || fmt == 4;
        switch (siz) {
        case 3:
            if (fmt == 0) {
                return {b0, b1, b2, b3};
            }
            if (ciOrI || fmt == 3) {
                return (x & 1) ? std::array<uint32_t, 4>{b0, b1, b0, b1} : std::array<uint32_t, 4>{b2, b3, b2, b3};
            }
            break;
        case 2:
            if (fmt == 0) {
                return rgba16Bytes((b0 << 8) | b1);
            }
            if (fmt == 3) {
                return {b0, b0, b0, b1};
            }
            if (ciOrI) {
                return {b0, b1, b0, b1};
            }
            break;
        case 1:
            if (fmt == 3) {
                // Each nibble is widened by repeating it, e.g. 0xA5 gives 0xAA and 0x55.
                const uint32_t h = ((b0 >> 4) << 4) | (b0 >> 4), l = ((b0 & 15) << 4) | (b0 & 15);
                return {h, h, h, l};
            }
            if (fmt == 0 || ciOrI) {
                return {b0, b0, b0, b0};
            }
            break;
        case 0:
            if (fmt == 3) {
                // The nibble's top three bits widen to 8 bits by repetition and its low bit
                // becomes alpha; n=15 gives j=14 and i8=224|28|3=255.
                const uint32_t j = n & 14, i8 = (j << 4) | (j << 1) | (j >> 2);
                return {i8, i8, i8, (n & 1) ? 255u : 0u};
            }
            if (fmt == 2) {
                const uint32_t v = std::min((palette << 4) | n, 255u); // the 8-bit image saturates
                return {v, v, v, v};
            }
            if (fmt == 0 || fmt == 4) {
                return {(n << 4) | n, (n << 4) | n, (n << 4) | n, (n << 4) | n};
            }
            break;
        default: break;
        }
        return {0, 0, 0, 255};
    }
};

} // namespace n64_reference
