#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Decodes every framebuffer word into the change textures and marks every pixel changed.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "fb_common.glsl"

layout(set = 0, binding = 1) uniform utextureBuffer gNewInput;
// binding 2 (the previous input) is not read by this program.
layout(set = 0, binding = 3) buffer OutputCount {
    uint gOutputCount[];
};
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D gOutputChangeColor;
layout(set = 1, binding = 1, r32f) uniform writeonly image2D gOutputChangeDepth;
layout(set = 1, binding = 2, r8ui) uniform writeonly uimage2D gOutputChangeBoolean;

void main() {
    const uvec2 t = gl_GlobalInvocationID.xy;
    if (t.x >= resolution.x || t.y >= resolution.y) {
        return;
    }
    const int k = int(t.y * resolution.x + t.x);
    const ivec2 q = ivec2(offset + t);
    const uint s = EndianSwapUINT(texelFetch(gNewInput, k).x, siz);
    if (fmt == FMT_DEPTH) {
        imageStore(gOutputChangeDepth, q, vec4(Depth16ToFloat(s)));
    } else {
        imageStore(gOutputChangeColor, q, UINTToFloat4(s, siz, fmt));
    }
    imageStore(gOutputChangeBoolean, q, uvec4(1u));
}
