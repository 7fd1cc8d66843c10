// N64 framebuffer words and their GPU forms: byte order, RGBA16, RGBA32, 8-bit, 16-bit depth
// and the dither patterns. Programs that have their own constants define FB_ENCODINGS_ONLY
// before including this file and get the functions without FbCommonCB.
#ifndef FB_ENCODINGS_ONLY
layout(push_constant) uniform FbCommonCB {
    uvec2 offset;
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
};
#endif

const uint SIZ_4 = 0u;
const uint SIZ_8 = 1u;
const uint SIZ_16 = 2u;
const uint SIZ_32 = 3u;
const uint FMT_RGBA = 0u;
const uint FMT_YUV = 1u;
const uint FMT_CI = 2u;
const uint FMT_IA = 3u;
const uint FMT_I = 4u;
const uint FMT_DEPTH = 5u;

const uint DitherPatternBayer[16] = uint[16](0u, 4u, 1u, 5u, 4u, 0u, 5u, 1u, 3u, 7u, 2u, 6u, 7u, 3u, 6u, 2u);
const uint DitherPatternMagicSquare[16] = uint[16](0u, 6u, 1u, 7u, 4u, 2u, 5u, 3u, 3u, 5u, 2u, 4u, 7u, 1u, 6u, 0u);

// The first word of 'cycles' rounds of TEA over (val0, val1); the key is the one of the
// video-interface grain.
uint initRand(uint val0, uint val1, uint cycles) {
    uint v0 = val0;
    uint v1 = val1;
    uint s0 = 0u;
    for (uint n = 0u; n < cycles; n++) {
        s0 += 0x9E3779B9u;
        v0 += ((v1 << 4) + 0xA341316Cu) ^ (v1 + s0) ^ ((v1 >> 5) + 0xC8013EA4u);
        v1 += ((v0 << 4) + 0xAD90777Du) ^ (v0 + s0) ^ ((v0 >> 5) + 0x7E95761Eu);
    }
    return v0;
}

uint EndianSwapUINT16(uint v) {
    return ((v << 8) & 0xFF00u) | ((v >> 8) & 0xFFu);
}

uint EndianSwapUINT32(uint v) {
    return (v << 24) | ((v << 8) & 0xFF0000u) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

uint EndianSwapUINT(uint v, uint siz) {
    if (siz == SIZ_4 || siz == SIZ_8) {
        return v;
    }
    if (siz == SIZ_16) {
        return EndianSwapUINT16(v);
    }
    if (siz == SIZ_32) {
        return EndianSwapUINT32(v);
    }
    return 0u;
}

uint DitherPatternIndex(uvec2 p) {
    return (p.y & 3u) * 4u + (p.x & 3u);
}

uint DitherPatternValue(uint pattern, uvec2 p, uint seed) {
    if (pattern == 0u) {
        return DitherPatternMagicSquare[DitherPatternIndex(p)];
    }
    if (pattern == 1u) {
        return DitherPatternBayer[DitherPatternIndex(p)];
    }
    if (pattern == 2u) {
        return seed & 7u;
    }
    return 0u;
}

float Widen5(uint c) {
    return float((c << 3) | (c >> 2)) / 255.0;
}

vec4 RGBA16ToFloat4(uint v) {
    return vec4(Widen5((v >> 11) & 31u), Widen5((v >> 6) & 31u), Widen5((v >> 1) & 31u), float(v & 1u));
}

vec4 IA16ToFloat4(uint v) {
    const float i = float((v >> 8) & 0xFFu) / 255.0;
    return vec4(i, i, i, float(v & 0xFFu) / 255.0);
}

vec4 RGBA32ToFloat4(uint v) {
    return vec4(float(v >> 24), float((v >> 16) & 0xFFu), float((v >> 8) & 0xFFu), float(v & 0xFFu)) / 255.0;
}

vec4 I8ToFloat4(uint v) {
    return vec4(float(v & 0xFFu) / 255.0);
}

uint FloatToUINT8(float c) {
    return uint(roundEven(clamp(c, 0.0, 1.0) * 255.0));
}

// The alpha bit comes from the coverage the alpha channel carries: 8 bits, or 16 bits in
// high-dynamic-range targets.
uint Float4ToRGBA16(vec4 c, uint dither, bool usesHDR) {
    const uvec3 c8 = uvec3(roundEven(clamp(c.rgb * 255.0, vec3(0.0), vec3(255.0))));
    const uvec3 c5 = min(c8 + dither, uvec3(255u)) >> 3;
    const float range = usesHDR ? 65535.0 : 255.0;
    const uint cvg = uint(roundEven(clamp(c.a, 0.0, 1.0) * range));
    const uint alpha = ((cvg % 8u) & 4u) != 0u ? 1u : 0u;
    return (c5.r << 11) | (c5.g << 6) | (c5.b << 1) | alpha;
}

uint Float4ToRGBA32(vec4 c) {
    return (FloatToUINT8(c.r) << 24) | (FloatToUINT8(c.g) << 16) | (FloatToUINT8(c.b) << 8) | FloatToUINT8(c.a);
}

uint Float4ToUINT8(vec4 c, uint fmt, bool oddColumn) {
    if (fmt == FMT_CI || fmt == FMT_I) {
        return FloatToUINT8(oddColumn ? c.g : c.r);
    }
    return 0u;
}

vec4 UINTToFloat4(uint v, uint siz, uint fmt) {
    if (siz == SIZ_8) {
        return I8ToFloat4(v);
    }
    if (siz == SIZ_16 && fmt == FMT_RGBA) {
        return RGBA16ToFloat4(v);
    }
    if (siz == SIZ_32 && fmt == FMT_RGBA) {
        return RGBA32ToFloat4(v);
    }
    return vec4(0.0);
}

uint Float4ToUINT(vec4 c, uint siz, uint fmt, bool oddColumn, uint dither, bool usesHDR) {
    if (siz == SIZ_8) {
        return Float4ToUINT8(c, fmt, oddColumn);
    }
    if (siz == SIZ_16 && fmt == FMT_RGBA) {
        return Float4ToRGBA16(c, dither, usesHDR);
    }
    if (siz == SIZ_32 && fmt == FMT_RGBA) {
        return Float4ToRGBA32(c);
    }
    return 0u;
}

float Depth16ToFloat(uint v) {
    const uint e = (v & 0xE000u) >> 13;
    const uint m = (v & 0x1FFCu) >> 2;
    const uint z = (m << (6u - min(6u, e))) + (0x40000u - (0x40000u >> e));
    return float(z) / 262143.0;
}

// The delta-z field of the word is always 0.
uint FloatToDepth16(float depth) {
    const uint z = uint(roundEven(max(depth, 0.0) * 262143.0));
    const int e = clamp(31 - findMSB(~(z << 14)), 0, 7);
    const uint m = z >> (6u - min(6u, uint(e)));
    return (uint(e) << 13) | ((m << 2) & 0x1FFCu);
}
