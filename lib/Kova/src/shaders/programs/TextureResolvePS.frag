#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The mean of all samples of a multisampled texture; SAMPLE_COUNT is given at build time.

layout(push_constant) uniform TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
};
layout(set = 0, binding = 1) uniform texture2DMS gInput;

layout(location = 0) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    const ivec2 p = ivec2(inTexCoord * uvScale + uvScroll);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < SAMPLE_COUNT; i++) {
        sum += texelFetch(gInput, p, i);
    }
    outColor = sum * (1.0 / float(SAMPLE_COUNT));
}
