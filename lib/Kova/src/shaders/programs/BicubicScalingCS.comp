#version 450
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform BicubicCB {
    uvec2 InputResolution;
    uvec2 OutputResolution;
};
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

vec4 s(float x, float y, vec2 o) {
    return textureLod(sampler2D(gInput, gSampler), vec2(x, y) / o, 0.0);
}

void main() {
    const uvec2 p = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(p, OutputResolution))) {
        return;
    }
    const vec2 o = vec2(OutputResolution);
    const float a = float(p.x) - 0.5 + 17.0 / 44.0;
    const float b = float(p.x) + 1.5 - 0.25;
    const float c = float(p.y) - 0.5 + 17.0 / 44.0;
    const float d = float(p.y) + 1.5 - 0.25;
    const float w = 11.0 / 12.0;
    const vec4 result = mix(mix(s(b, d, o), s(a, d, o), w), mix(s(b, c, o), s(a, c, o), w), w);
    imageStore(gOutput, ivec2(p), result);
}
