// Shared by the two video-interface pixel shaders.
layout(push_constant) uniform VideoInterfaceCB {
    vec2 videoResolution;
    vec2 textureResolution;
    float gamma;
    uint filmGrain;
    uint grainSeed;
    float fbWidth;
    float fbHeight;
};
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform sampler gSampler;

layout(location = 0) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;

// The first word of 16 rounds of TEA over (val0, val1) with a fixed key.
uint initRand(uint val0, uint val1) {
    uint v0 = val0;
    uint v1 = val1;
    uint s0 = 0u;
    for (int n = 0; n < 16; n++) {
        s0 += 0x9E3779B9u;
        v0 += ((v1 << 4) + 0xA341316Cu) ^ (v1 + s0) ^ ((v1 >> 5) + 0xC8013EA4u);
        v1 += ((v0 << 4) + 0xAD90777Du) ^ (v0 + s0) ^ ((v0 >> 5) + 0x7E95761Eu);
    }
    return v0;
}

float nextRand(inout uint s) {
    s = 1664525u * s + 1013904223u;
    return float(s & 0x00FFFFFFu) / float(0x01000000u);
}

// Samples the video image at texture position t (steps 2 to 6 of both shaders); grain is
// the framebuffer position of the film grain.
vec4 videoColor(vec2 t, vec2 grainPosition) {
    const vec2 limit = videoResolution / textureResolution;
    const vec2 halfTexel = 0.5 / textureResolution;
    const vec2 outside = step(limit, t);
    vec4 color = textureLod(sampler2D(gInput, gSampler), clamp(t, halfTexel, limit - halfTexel), 0.0);
    color = pow(color, vec4(gamma));
    if (filmGrain != 0u) {
        const uvec2 q = uvec2(grainPosition);
        uint seed = initRand(grainSeed, q.y * 65536u + q.x);
        const float r1 = nextRand(seed);
        const float r2 = nextRand(seed);
        const float r3 = nextRand(seed);
        color.rgb += (vec3(r1, r2, r3) - 0.5) * (7.0 / 255.0);
    }
    color.rgb *= max(1.0 - outside.x - outside.y, 0.0);
    return vec4(color.rgb, 1.0);
}
