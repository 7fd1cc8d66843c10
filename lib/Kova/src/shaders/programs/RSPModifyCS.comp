#version 450
// Placeholder until the RSP vertex modification is written: the bindings and constants
// of the real program; computes nothing.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPModifyCB {
    uint modifyCount;
};
layout(set = 0, binding = 1, r32ui) uniform readonly uimageBuffer srcModifyPos;
layout(set = 0, binding = 2) buffer ScreenPos {
    vec4 screenPos[];
};

void main() {
}
