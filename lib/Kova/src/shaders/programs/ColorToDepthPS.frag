#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Turns a colour image into depth through the N64 16-bit word both share in memory.
// SAMPLE_COUNT above 1 reads a multisampled input and keeps the nearest depth of the pixel.
#define FB_ENCODINGS_ONLY
#include "fb_common.glsl"

layout(push_constant) uniform RenderTargetCopyCB {
    uint usesHDR;
};
#if SAMPLE_COUNT > 1
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

layout(location = 0) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;

float depthOf(vec4 color) {
    return Depth16ToFloat(Float4ToRGBA16(color, 0u, usesHDR != 0u));
}

void main() {
    const ivec2 p = ivec2(gl_FragCoord.xy);
#if SAMPLE_COUNT > 1
    float depth = 1.0;
    for (int s = 0; s < SAMPLE_COUNT; s++) {
        depth = min(depth, depthOf(texelFetch(gInput, p, s)));
    }
    gl_FragDepth = depth;
#else
    gl_FragDepth = depthOf(texelFetch(gInput, p, 0));
#endif
    outColor = vec4(0.0);
}
