#version 450
// Placeholder until the smooth-normal pass is written: the bindings and constants of the
// real program; computes nothing.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
};
layout(set = 0, binding = 1) readonly buffer SrcWorldPos { vec4 srcWorldPos[]; };
layout(set = 0, binding = 2) readonly buffer SrcCol { vec4 srcCol[]; };
layout(set = 0, binding = 3) readonly buffer SrcFaceIndices { uint srcFaceIndices[]; };
layout(set = 0, binding = 4) buffer DstWorldNorm { vec4 dstWorldNorm[]; };

void main() {
}
