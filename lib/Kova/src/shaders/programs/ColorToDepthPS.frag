#version 450
// Placeholder until the colour-to-depth conversion is written: the bindings and constants
// of the real program; writes depth 0. SAMPLE_COUNT above 1 reads a multisampled input.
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

void main() {
    gl_FragDepth = 0.0;
    outColor = vec4(0.0);
}
