#version 450
// Smooth world normals over a run of triangles: each corner takes the normalised sum of
// the face normals of every triangle that has a corner within one unit of it and of the
// same colour.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
};
layout(set = 0, binding = 1) readonly buffer SrcWorldPos { vec4 srcWorldPos[]; };
layout(set = 0, binding = 2) readonly buffer SrcCol { vec4 srcCol[]; };
layout(set = 0, binding = 3) readonly buffer SrcFaceIndices { uint srcFaceIndices[]; };
layout(set = 0, binding = 4) buffer DstWorldNorm { vec4 dstWorldNorm[]; };

// Normalised, or unchanged when it has no length (a degenerate triangle adds nothing).
vec3 safeNormalize(vec3 v) {
    float lengthSquared = dot(v, v);
    return lengthSquared > 0.0 ? v * inversesqrt(lengthSquared) : v;
}

void main() {
    uint t = gl_GlobalInvocationID.x;
    if (3u * t >= indexCount) {
        return;
    }
    uint triangleCount = indexCount / 3u;
    for (uint k = 0u; k < 3u; k++) {
        uint a = srcFaceIndices[indexStart + 3u * t + k];
        vec3 position = srcWorldPos[a].xyz;
        vec4 color = srcCol[a];
        vec3 sum = vec3(0.0);
        for (uint T = 0u; T < triangleCount; T++) {
            uint base = indexStart + 3u * T;
            uint c0 = srcFaceIndices[base];
            uint c1 = srcFaceIndices[base + 1u];
            uint c2 = srcFaceIndices[base + 2u];
            vec3 P0 = srcWorldPos[c0].xyz;
            vec3 P1 = srcWorldPos[c1].xyz;
            vec3 P2 = srcWorldPos[c2].xyz;
            vec3 face = safeNormalize(cross(P1 - P0, P2 - P0));
            uint corners[3] = uint[3](c0, c1, c2);
            for (uint j = 0u; j < 3u; j++) {
                vec3 d = srcWorldPos[corners[j]].xyz - position;
                if (dot(d, d) <= 1.0 && srcCol[corners[j]] == color) {
                    sum += face;
                }
            }
        }
        dstWorldNorm[a] = vec4(safeNormalize(sum), 1.0);
    }
}
