#version 450
// Placeholder until the framebuffer reinterpretation is written: the bindings and
// constants of the real program; computes nothing.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform FbReinterpretCB {
    uvec2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uvec2 ditherOffset;
    uint usesHDR;
};
layout(set = 0, binding = 1) uniform texture2D gInputColor;
layout(set = 0, binding = 2) uniform utexture2D gInputTLUT;
layout(set = 0, binding = 3, rgba8) uniform writeonly image2D gOutput;

void main() {
}
