#version 450
#extension GL_GOOGLE_include_directive : require
// Placeholder until the framebuffer write-back is written: the bindings and constants of
// the real program; computes nothing.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "fb_common.glsl"

layout(set = 0, binding = 1, r32ui) uniform writeonly uimageBuffer gOutput;
layout(set = 1, binding = 0) uniform texture2D gInput;

void main() {
}
