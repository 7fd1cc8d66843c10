#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
};
layout(set = 0, binding = 1) uniform texture2D HDRTexture;
layout(set = 0, binding = 2) buffer LuminanceHistogramBuffer {
    uint LuminanceHistogram[];
};

shared uint histogramShared[64];

void main() {
    const uint local = gl_LocalInvocationIndex;
    histogramShared[local] = 0u;
    barrier();
    const uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x < inputWidth && p.y < inputHeight) {
        const float l = dot(texelFetch(HDRTexture, ivec2(p), 0).rgb, vec3(0.2127, 0.7152, 0.0722));
        uint bin = 0u;
        if (l >= 0.000001) {
            bin = uint(clamp((l - minLuminance) * oneOverLuminanceRange, 0.0, 1.0) * 62.0 + 1.0);
        }
        atomicAdd(histogramShared[bin], 1u);
    }
    barrier();
    atomicAdd(LuminanceHistogram[local], histogramShared[local]);
}
