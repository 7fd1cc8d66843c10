#version 450
#extension GL_GOOGLE_include_directive : require
// Shows one image of the ray-tracing path. Its images are read as 32-bit float colour
// (the depth as one channel).
#include "raytracing_params.glsl"

layout(set = 0, binding = 25, std140) uniform RtParams {
    RAYTRACING_PARAMS_MEMBERS
};
layout(set = 0, binding = 46, rgba32f) uniform readonly image2D gShadingPosition;
layout(set = 0, binding = 47, rgba32f) uniform readonly image2D gShadingNormal;
layout(set = 0, binding = 48, rgba32f) uniform readonly image2D gShadingSpecular;
layout(set = 0, binding = 49, rgba32f) uniform readonly image2D gDiffuse;
layout(set = 0, binding = 50, rgba32f) uniform readonly image2D gInstanceId;
layout(set = 0, binding = 51, rgba32f) uniform readonly image2D gDirectLightAccum;
layout(set = 0, binding = 52, rgba32f) uniform readonly image2D gIndirectLightAccum;
layout(set = 0, binding = 53, rgba32f) uniform readonly image2D gReflection;
layout(set = 0, binding = 54, rgba32f) uniform readonly image2D gRefraction;
layout(set = 0, binding = 55, rgba32f) uniform readonly image2D gTransparent;
layout(set = 0, binding = 56, rgba32f) uniform readonly image2D gFlow;
layout(set = 0, binding = 57, rgba32f) uniform readonly image2D gReactiveMask;
layout(set = 0, binding = 58, rgba32f) uniform readonly image2D gLockMask;
layout(set = 0, binding = 60, r32f) uniform readonly image2D gDepth;
layout(set = 0, binding = 65, rgba32f) uniform readonly image2D gFilteredDirectLight;
layout(set = 0, binding = 66, rgba32f) uniform readonly image2D gFilteredIndirectLight;

layout(location = 0) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    const ivec2 p = ivec2(inTexCoord * resolution.xy);
    vec4 color;
    switch (visualizationMode) {
    case 1: color = imageLoad(gShadingPosition, p); break;
    case 2: color = imageLoad(gShadingNormal, p) * 0.5 + 0.5; break;
    case 3: color = imageLoad(gShadingSpecular, p); break;
    case 4: color = imageLoad(gDiffuse, p); break;
    case 5: color = imageLoad(gInstanceId, p); break;
    case 6: color = imageLoad(gDirectLightAccum, p); break;
    case 7: color = imageLoad(gFilteredDirectLight, p); break;
    case 8: color = imageLoad(gIndirectLightAccum, p); break;
    case 9: color = imageLoad(gFilteredIndirectLight, p); break;
    case 10: color = imageLoad(gReflection, p); break;
    case 11: color = imageLoad(gRefraction, p); break;
    case 12: color = imageLoad(gTransparent, p); break;
    case 13: color = imageLoad(gFlow, p); break;
    case 14: color = imageLoad(gReactiveMask, p); break;
    case 15: color = imageLoad(gLockMask, p); break;
    case 16: color = vec4(imageLoad(gDepth, p).xxx, 1.0); break;
    default: color = vec4(0.5, 0.5, 0.5, 1.0); break;
    }
    outColor = vec4(color.rgb, 1.0);
}
