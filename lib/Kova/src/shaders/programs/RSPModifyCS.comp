#version 450
// The recorded vertex modifications applied to the processed screen positions. Each entry
// is two words: the vertex number times two (plus one for a depth edit) and the raw value,
// x and y in signed quarter pixels or z in 1/65536.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPModifyCB {
    uint modifyCount;
};
layout(set = 0, binding = 1) uniform utextureBuffer srcModifyPos;
layout(set = 0, binding = 2) buffer ScreenPos {
    vec4 screenPos[];
};

void main() {
    uint m = gl_GlobalInvocationID.x;
    if (m >= modifyCount) {
        return;
    }
    uint a = texelFetch(srcModifyPos, int(2 * m)).r;
    uint b = texelFetch(srcModifyPos, int(2 * m + 1)).r;
    uint v = a >> 1;
    // An entry past the processed vertices has nothing to change.
    if (v >= uint(screenPos.length())) {
        return;
    }
    if ((a & 1u) != 0u) {
        screenPos[v].z = float(b) / 65536.0;
    } else {
        screenPos[v].x = float(int(b) >> 16) * 0.25;
        screenPos[v].y = float(bitfieldExtract(int(b), 0, 16)) * 0.25;
    }
}
