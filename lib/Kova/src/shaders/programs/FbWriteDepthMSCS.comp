#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Writes sample 0 of a multisampled depth image back as N64 16-bit depth words in N64 byte order.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "fb_common.glsl"

layout(set = 0, binding = 1, r32ui) uniform writeonly uimageBuffer gOutput;
layout(set = 1, binding = 0) uniform texture2DMS gInput;

void main() {
    const uvec2 t = gl_GlobalInvocationID.xy;
    if (t.x >= resolution.x || t.y >= resolution.y) {
        return;
    }
    const uvec2 p = offset + t;
    const uint k = p.y * resolution.x + p.x;
    const float z = clamp(texelFetch(gInput, ivec2(p), 0).x, 0.0, 1.0);
    imageStore(gOutput, int(k), uvec4(EndianSwapUINT16(FloatToDepth16(z))));
}
