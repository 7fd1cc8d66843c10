#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Reads a framebuffer's colour image as the game would read its memory under another
// pixel size or format.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#define FB_ENCODINGS_ONLY
#include "fb_common.glsl"

layout(push_constant) uniform FbReinterpretCB {
    uvec2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uvec2 ditherOffset;
    uint usesHDR;
};
layout(set = 0, binding = 1) uniform texture2D gInputColor;
layout(set = 0, binding = 2) uniform utexture2D gInputTLUT;
layout(set = 0, binding = 3, rgba8) uniform writeonly image2D gOutput;

uint tlutByte(uint a) {
    return texelFetch(gInputTLUT, ivec2(int(a & 4095u), 0), 0).x & 0xFFu;
}

uint widenNibble(uint n) {
    return (n << 4) | n;
}

void main() {
    const uvec2 t = gl_GlobalInvocationID.xy;
    if (t.x >= resolution.x || t.y >= resolution.y) {
        return;
    }
    const vec4 c = texelFetch(gInputColor, ivec2(int(floor(float(t.x) * sampleScale)), int(t.y)), 0);
    const bool odd = (t.x & 1u) != 0u;
    vec4 result = c;
    if (srcFmt == FMT_RGBA && srcSiz == SIZ_16 && dstSiz == SIZ_8 && tlutFormat > 0u) {
        const uvec2 p = t + ditherOffset;
        const uint seed = initRand(ditherRandomSeed, p.y * resolution.x + p.x, 16u);
        const uint dither = DitherPatternValue(ditherPattern, p, seed);
        const uint w = Float4ToRGBA16(c, dither, usesHDR != 0u);
        const uint index = odd ? (w & 0xFFu) : ((w >> 8) & 0xFFu);
        const uint e = 2048u + index * 8u;
        const uint v = (tlutByte(e) << 8) | tlutByte(e + 1u);
        if (tlutFormat - 1u == 0x8000u) {
            result = RGBA16ToFloat4(v);
        } else if (tlutFormat - 1u == 0xC000u) {
            result = IA16ToFloat4(v);
        } else {
            result = vec4(0.0, 0.0, 0.0, 1.0);
        }
    } else if (srcSiz == SIZ_8 && (dstFmt == FMT_CI || dstFmt == FMT_I) && dstSiz == SIZ_8) {
        result = vec4(float(FloatToUINT8(odd ? c.g : c.r)) / 255.0);
    } else if (srcSiz == SIZ_8 && dstFmt == FMT_IA && dstSiz == SIZ_8) {
        const uint v = FloatToUINT8(odd ? c.g : c.r);
        const float h = float(widenNibble(v >> 4)) / 255.0;
        result = vec4(h, h, h, float(widenNibble(v & 15u)) / 255.0);
    } else if (srcFmt == FMT_RGBA && srcSiz == SIZ_16 && dstFmt == FMT_IA && dstSiz == SIZ_16) {
        const uvec4 q = uvec4(roundEven(clamp(c * 1023.0, vec4(0.0), vec4(1023.0))));
        const uint w = (q.r << 22) | (q.g << 12) | (q.b << 2) | (q.a > 0u ? 3u : 0u);
        const float i = float(w >> 16) / 65535.0;
        result = vec4(i, i, i, float(w & 0xFFFFu) / 65535.0);
    }
    imageStore(gOutput, ivec2(t), result);
}
