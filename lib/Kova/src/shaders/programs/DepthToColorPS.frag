#version 450
// Placeholder until the depth-to-colour conversion is written: the bindings of the real
// program; writes 0. SAMPLE_COUNT above 1 reads a multisampled input.
#if SAMPLE_COUNT > 1
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

layout(location = 0) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    outColor = vec4(0.0);
}
