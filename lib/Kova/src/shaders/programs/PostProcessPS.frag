#version 450
#extension GL_GOOGLE_include_directive : require
#include "raytracing_params.glsl"

layout(set = 0, binding = 0, std140) uniform RtParams {
    RAYTRACING_PARAMS_MEMBERS
};
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform texture2D gFlow;
layout(set = 0, binding = 3) uniform texture2D gLumaAvg;
layout(set = 0, binding = 4) uniform sampler gSampler;

layout(location = 0) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec3 color = textureLod(sampler2D(gInput, gSampler), inTexCoord, 0.0).rgb;
    const vec2 flow = textureLod(sampler2D(gFlow, gSampler), inTexCoord, 0.0).xy / resolution.xy;
    if (motionBlurStrength > 0.0 && motionBlurSamples > 0u && length(flow) > 0.000001) {
        const float n = float(motionBlurSamples);
        vec3 sum = vec3(0.0);
        for (uint i = 0u; i < motionBlurSamples; i++) {
            const vec2 uv = clamp(inTexCoord - flow * motionBlurStrength * 0.5 + flow * float(i) * motionBlurStrength / n,
                0.0, 1.0);
            sum += textureLod(sampler2D(gInput, gSampler), uv, 0.0).rgb;
        }
        color = sum / n;
    }
    color = max(color, vec3(0.0));
    const float luma = textureLod(sampler2D(gLumaAvg, gSampler), vec2(0.0), 0.0).x;
    color = (color * tonemapExposure / luma - tonemapBlack) / (tonemapWhite - tonemapBlack);
    outColor = clamp(vec4(color, 1.0), 0.0, 1.0);
}
