#version 450
// World-space positions, normals and velocities of one range of the workload's vertices,
// for frame interpolation: the position blended back along its velocity by each frame's
// weight through this frame's and the previous frame's world matrix.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};
layout(set = 0, binding = 1) uniform textureBuffer srcPos;
layout(set = 0, binding = 2) uniform textureBuffer srcVel;
layout(set = 0, binding = 3) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 4) uniform utextureBuffer srcIndices;
layout(set = 0, binding = 5) readonly buffer WorldMats { mat4 worldMats[]; };
layout(set = 0, binding = 6) readonly buffer InvTWorldMats { mat4 invTWorldMats[]; };
layout(set = 0, binding = 7) readonly buffer PrevWorldMats { mat4 prevWorldMats[]; };
layout(set = 0, binding = 8) buffer DstPos { vec4 dstPos[]; };
layout(set = 0, binding = 9) buffer DstNorm { vec4 dstNorm[]; };
layout(set = 0, binding = 10) buffer DstVel { vec4 dstVel[]; };

vec3 read3(textureBuffer source, uint i) {
    return vec3(texelFetch(source, int(3 * i)).r, texelFetch(source, int(3 * i + 1)).r,
                texelFetch(source, int(3 * i + 2)).r);
}

void main() {
    uint t = gl_GlobalInvocationID.x;
    if (t >= vertexCount) {
        return;
    }
    uint i = vertexStart + t;
    uint index = texelFetch(srcIndices, int(i)).r;
    vec3 position = read3(srcPos, i);
    vec3 velocity = read3(srcVel, i);
    vec4 P = worldMats[index] * vec4(position - velocity * (1.0 - curFrameWeight), 1.0);
    vec4 previous = prevWorldMats[index] * vec4(position - velocity * (1.0 - prevFrameWeight), 1.0);

    vec3 n = vec3(texelFetch(srcNorm, int(4 * i)).r, texelFetch(srcNorm, int(4 * i + 1)).r,
                  texelFetch(srcNorm, int(4 * i + 2)).r);
    vec4 normal = vec4(0.0, 0.0, 0.0, 1.0);
    if (n != vec3(0.0)) {
        vec3 transformed = (invTWorldMats[index] * vec4(n, 0.0)).xyz;
        float lengthSquared = dot(transformed, transformed);
        normal.xyz = lengthSquared > 0.0 ? transformed * inversesqrt(lengthSquared) : transformed;
    }

    dstPos[i] = P;
    dstNorm[i] = normal;
    dstVel[i] = P - previous;
}
