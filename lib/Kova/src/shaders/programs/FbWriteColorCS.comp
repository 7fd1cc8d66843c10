#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Writes a colour image back as N64 framebuffer words, dithered and in N64 byte order.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "fb_common.glsl"

layout(set = 0, binding = 1, r32ui) uniform writeonly uimageBuffer gOutput;
layout(set = 1, binding = 0) uniform texture2D gInput;

void main() {
    const uvec2 t = gl_GlobalInvocationID.xy;
    if (t.x >= resolution.x || t.y >= resolution.y) {
        return;
    }
    const uvec2 p = offset + t;
    const uint k = p.y * resolution.x + p.x;
    const vec4 color = texelFetch(gInput, ivec2(p), 0);
    const uint seed = initRand(ditherRandomSeed, k, 16u);
    const uint dither = DitherPatternValue(ditherPattern, p, seed);
    const uint word = Float4ToUINT(color, siz, fmt, (p.x & 1u) != 0u, dither, usesHDR != 0u);
    imageStore(gOutput, int(k), uvec4(EndianSwapUINT(word, siz)));
}
