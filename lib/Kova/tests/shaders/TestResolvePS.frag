#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The average of the samples of a multisampled colour target, as floats.
layout(push_constant) uniform Constants {
    int sampleCount;
};
layout(set = 0, binding = 0) uniform texture2DMS gInput;
layout(location = 0) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    const ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < sampleCount; i++) {
        sum += texelFetch(gInput, p, i);
    }
    outColor = sum / float(sampleCount);
}
