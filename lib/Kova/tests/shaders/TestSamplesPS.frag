#version 450
// Writes a different grey to each sample of a multisampled target.
layout(push_constant) uniform SampleValues {
    vec4 values;
};
layout(location = 0) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    outColor = vec4(values[gl_SampleID & 3]);
}
