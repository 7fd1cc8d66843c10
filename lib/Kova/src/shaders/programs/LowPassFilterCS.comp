#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureCB {
    uvec2 TextureSize;
    vec2 TexelSize;
};
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

vec4 weightsAt(uvec2 p, uvec2 size) {
    const bool left = p.x == 0u;
    const bool right = p.x == size.x - 1u;
    const bool top = p.y == 0u;
    const bool bottom = p.y == size.y - 1u;
    if (left && top) return vec4(0.375790387, 0.237227008, 0.237227008, 0.149755582);
    if (right && top) return vec4(0.61301738, 0.0, 0.38698259, 0.0);
    if (left && bottom) return vec4(0.61301738, 0.38698259, 0.0, 0.0);
    if (right && bottom) return vec4(1.0, 0.0, 0.0, 0.0);
    if (left) return vec4(0.44197917, 0.279010415, 0.171038195, 0.107972212);
    if (right) return vec4(0.720989585, 0.0, 0.279010415, 0.0);
    if (top) return vec4(0.44197917, 0.171038195, 0.279010415, 0.107972212);
    if (bottom) return vec4(0.720989585, 0.279010415, 0.0, 0.0);
    return vec4(0.519827008, 0.201164007, 0.201164007, 0.0778469965);
}

void main() {
    const uvec2 p = gl_GlobalInvocationID.xy;
    const vec2 pf = vec2(p);
    const vec4 t0 = textureLod(sampler2D(gInput, gSampler), (pf + vec2(0.1130175, 0.1130175)) * TexelSize, 0.0);
    const vec4 t1 = textureLod(sampler2D(gInput, gSampler), (pf + vec2(1.5, 0.1130172)) * TexelSize, 0.0);
    const vec4 t2 = textureLod(sampler2D(gInput, gSampler), (pf + vec2(0.1130172, 1.5)) * TexelSize, 0.0);
    // Clamped: on the last row and column the tap has weight 0, and a fetch outside the
    // texture is undefined (a NaN there would survive the zero weight).
    const ivec2 last = ivec2(TextureSize) - 1;
    const vec4 t3 = texelFetch(gInput, min(ivec2(p) + 1, last), 0);
    const vec4 w = weightsAt(p, TextureSize);
    vec4 result;
    for (int c = 0; c < 4; c++) {
        result[c] = dot(vec4(t0[c], t1[c], t2[c], t3[c]), w);
    }
    imageStore(gOutput, ivec2(p), result);
}
