#version 450

layout(set = 0, binding = 0) uniform sampler gSampler;
layout(set = 0, binding = 2) uniform texture2D gDiffuse;
layout(set = 0, binding = 3) uniform texture2D gDirectLight;
layout(set = 0, binding = 4) uniform texture2D gIndirectLight;
layout(set = 0, binding = 5) uniform texture2D gReflection;
layout(set = 0, binding = 6) uniform texture2D gRefraction;
layout(set = 0, binding = 7) uniform texture2D gTransparent;

layout(location = 0) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;

vec4 sampled(texture2D t) {
    return textureLod(sampler2D(t, gSampler), inTexCoord, 0.0);
}

void main() {
    const vec4 d = sampled(gDiffuse);
    const vec3 gammaCorrected = pow(d.rgb, vec3(1.0 / 2.2));
    if (d.a > 0.000001) {
        const vec3 light = sampled(gDirectLight).rgb + sampled(gIndirectLight).rgb;
        const vec3 lit = pow(d.rgb * light, vec3(1.0 / 2.2));
        const vec3 color = mix(gammaCorrected, lit, d.a) + sampled(gReflection).rgb + sampled(gRefraction).rgb +
            sampled(gTransparent).rgb;
        outColor = vec4(color, 1.0);
    } else {
        outColor = vec4(gammaCorrected, 1.0);
    }
}
