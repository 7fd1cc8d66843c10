#version 450
#extension GL_GOOGLE_include_directive : require
// Placeholder until the framebuffer-change detection is written: the bindings and
// constants of the real program; computes nothing.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "fb_common.glsl"

layout(set = 0, binding = 1, r32ui) uniform readonly uimageBuffer gNewInput;
layout(set = 0, binding = 2, r32ui) uniform readonly uimageBuffer gCurInput;
layout(set = 0, binding = 3) buffer OutputCount {
    uint gOutputCount[];
};
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D gOutputChangeColor;
layout(set = 1, binding = 1, r32f) uniform writeonly image2D gOutputChangeDepth;
layout(set = 1, binding = 2, r8ui) uniform writeonly uimage2D gOutputChangeBoolean;

void main() {
}
