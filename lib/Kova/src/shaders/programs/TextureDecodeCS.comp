#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Decodes a texture held in TMEM (one byte per texel of the TMEM image) into RGBA.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#define FB_ENCODINGS_ONLY
#include "fb_common.glsl"

layout(push_constant) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
};
layout(set = 0, binding = 1) uniform utexture1D TMEM;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D RGBA32;

uint tmemByte(uint a) {
    return texelFetch(TMEM, int(a & 4095u), 0).x & 0xFFu;
}

// TMEM address of byte i of a texture row y: odd rows swap the 32-bit words of the row in pairs.
uint texelAddress(uint i, uint y, uint mask) {
    uint a = address + i;
    if ((y & 1u) != 0u) {
        const uint r = stride != 0u ? (i / stride) * stride : 0u;
        a = address + r + ((((i - r) / 4u) ^ 1u) * 4u) + (i & 3u);
    }
    return a & mask;
}

uint paletteEntry(uint index) {
    const uint e = 2048u + index * 8u;
    return (tmemByte(e) << 8) | tmemByte(e + 1u);
}

vec4 widen(uvec4 v) {
    return vec4(v) / 255.0;
}

void main() {
    const uvec2 t = gl_GlobalInvocationID.xy;
    if (t.x >= Resolution.x || t.y >= Resolution.y) {
        return;
    }
    const bool rgba32 = fmt == FMT_RGBA && siz == SIZ_32;
    const uint size = rgba32 ? SIZ_16 : siz;
    const uint i = t.y * stride + uint((int(t.x) << size) >> 1);
    const uint mask = (rgba32 || tlut != 0u) ? 2047u : 4095u;
    const uint a0 = texelAddress(i, t.y, mask);
    const uint a1 = texelAddress(i + 1u, t.y, mask);
    const uint b0 = tmemByte(a0);
    const uint b1 = tmemByte(a1);
    const uint n = (t.x & 1u) == 0u ? (b0 >> 4) : (b0 & 15u);
    uint b2;
    uint b3;
    if (rgba32) {
        b2 = tmemByte(a0 | 2048u);
        b3 = tmemByte(a1 | 2048u);
    } else {
        b2 = tmemByte(texelAddress(i + 2u, t.y, mask));
        b3 = tmemByte(texelAddress(i + 3u, t.y, mask));
    }

    vec4 result = vec4(0.0, 0.0, 0.0, 1.0);
    if (tlut != 0u) {
        const uint v = paletteEntry(siz == SIZ_4 ? (palette << 4) + n : b0);
        if (tlut == 0x8000u) {
            result = RGBA16ToFloat4(v);
        } else if (tlut == 0xC000u) {
            result = IA16ToFloat4(v);
        }
    } else if (siz == SIZ_32) {
        if (fmt == FMT_RGBA) {
            result = widen(uvec4(b0, b1, b2, b3));
        } else if (fmt == FMT_CI || fmt == FMT_IA || fmt == FMT_I) {
            result = (t.x & 1u) != 0u ? widen(uvec4(b0, b1, b0, b1)) : widen(uvec4(b2, b3, b2, b3));
        }
    } else if (siz == SIZ_16) {
        if (fmt == FMT_RGBA) {
            result = RGBA16ToFloat4((b0 << 8) | b1);
        } else if (fmt == FMT_IA) {
            result = widen(uvec4(b0, b0, b0, b1));
        } else if (fmt == FMT_CI || fmt == FMT_I) {
            result = widen(uvec4(b0, b1, b0, b1));
        }
    } else if (siz == SIZ_8) {
        if (fmt == FMT_IA) {
            const uint h = b0 >> 4;
            const uint l = b0 & 15u;
            result = widen(uvec4((h << 4) | h, (h << 4) | h, (h << 4) | h, (l << 4) | l));
        } else if (fmt == FMT_RGBA || fmt == FMT_CI || fmt == FMT_I) {
            result = widen(uvec4(b0));
        }
    } else if (siz == SIZ_4) {
        if (fmt == FMT_IA) {
            const uint j = n & 14u;
            const uint intensity = (j << 4) | (j << 1) | (j >> 2);
            result = widen(uvec4(intensity, intensity, intensity, (n & 1u) != 0u ? 255u : 0u));
        } else if (fmt == FMT_CI) {
            result = widen(uvec4((palette << 4) | n));
        } else if (fmt == FMT_RGBA || fmt == FMT_I) {
            result = widen(uvec4((n << 4) | n));
        }
    }
    imageStore(RGBA32, ivec2(t), result);
}
