#version 450
#extension GL_GOOGLE_include_directive : require
// The RSP's vertex stage for one range of the workload's vertices: transform (positions
// blended back along their velocities by the displayed frame's weight), fog alpha,
// texture-coordinate generation from the look-at directions, directional and point
// lights, and the viewport. Matrices are read as stored: element 4c + r is row r, column c.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
#include "rsp_records.glsl"

layout(push_constant) uniform RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};
layout(set = 0, binding = 1) uniform textureBuffer srcPos;
layout(set = 0, binding = 2) uniform textureBuffer srcVel;
layout(set = 0, binding = 3) uniform textureBuffer srcTc;
layout(set = 0, binding = 4) uniform textureBuffer srcTcVel;
layout(set = 0, binding = 5) uniform utextureBuffer srcCol;
layout(set = 0, binding = 6) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 7) uniform utextureBuffer srcViewProjIndices;
layout(set = 0, binding = 8) uniform utextureBuffer srcWorldIndices;
layout(set = 0, binding = 9) uniform utextureBuffer srcFogIndices;
layout(set = 0, binding = 10) uniform utextureBuffer srcLightIndices;
layout(set = 0, binding = 11) uniform utextureBuffer srcLightCounts;
layout(set = 0, binding = 12) uniform utextureBuffer srcLookAtIndices;
layout(set = 0, binding = 13) readonly buffer RspViewportVector { RSPViewport rspViewportVector[]; };
layout(set = 0, binding = 14) readonly buffer RspFogVector { RSPFog rspFogVector[]; };
layout(set = 0, binding = 15) readonly buffer RspLightVector { RSPLight rspLightVector[]; };
layout(set = 0, binding = 16) readonly buffer RspLookAtVector { RSPLookAt rspLookAtVector[]; };
layout(set = 0, binding = 17) readonly buffer ViewProjTransforms { mat4 viewProjTransforms[]; };
layout(set = 0, binding = 18) readonly buffer WorldTransforms { mat4 worldTransforms[]; };
layout(set = 0, binding = 19) buffer DstPos { vec4 dstPos[]; };
layout(set = 0, binding = 20) buffer DstTc { vec2 dstTc[]; };
layout(set = 0, binding = 21) buffer DstCol { vec4 dstCol[]; };

vec3 read3(textureBuffer source, uint i) {
    return vec3(texelFetch(source, int(3 * i)).r, texelFetch(source, int(3 * i + 1)).r,
                texelFetch(source, int(3 * i + 2)).r);
}

vec2 read2(textureBuffer source, uint i) {
    return vec2(texelFetch(source, int(2 * i)).r, texelFetch(source, int(2 * i + 1)).r);
}

uint readIndex(utextureBuffer source, uint i) {
    return texelFetch(source, int(i)).r;
}

vec3 vector3(float v[3]) {
    return vec3(v[0], v[1], v[2]);
}

// A direction of the world's space taken into the vertex's own space (the transposed
// upper 3x3 of the world matrix), normalised unless it has no length.
vec3 objectDirection(mat3 worldTransposed, vec3 direction) {
    vec3 d = worldTransposed * direction;
    float lengthSquared = dot(d, d);
    return lengthSquared > 0.0 ? d * inversesqrt(lengthSquared) : d;
}

void main() {
    uint t = gl_GlobalInvocationID.x;
    if (t >= vertexCount) {
        return;
    }
    uint i = vertexStart + t;
    float w1 = 1.0 - curFrameWeight;
    uint viewProjIndex = readIndex(srcViewProjIndices, i);
    mat4 V = viewProjTransforms[viewProjIndex];
    mat4 W = worldTransforms[readIndex(srcWorldIndices, i)];
    mat3 Wt = transpose(mat3(W));
    vec3 n = vec3(texelFetch(srcNorm, int(4 * i)).r, texelFetch(srcNorm, int(4 * i + 1)).r,
                  texelFetch(srcNorm, int(4 * i + 2)).r) * (1.0 / 127.0);
    uvec4 col = uvec4(texelFetch(srcCol, int(4 * i)).r, texelFetch(srcCol, int(4 * i + 1)).r,
                      texelFetch(srcCol, int(4 * i + 2)).r, texelFetch(srcCol, int(4 * i + 3)).r);

    vec3 p = read3(srcPos, i) - read3(srcVel, i) * w1;
    vec4 clip = V * (W * vec4(p, 1.0));

    // Alpha: the vertex's own, or fog from the depth.
    float alpha;
    uint fogIndex = readIndex(srcFogIndices, i);
    if (fogIndex > 0u) {
        RSPFog fog = rspFogVector[fogIndex - 1u];
        alpha = clamp((max(clip.z, 0.0) / clip.w * fog.mul + fog.offset) / 255.0, 0.0, 1.0);
    } else {
        alpha = float(col.a) / 255.0;
    }

    // Texture coordinates: the loaded ones, or generated from the normal.
    vec2 tc;
    uint lookAtIndex = readIndex(srcLookAtIndices, i);
    if ((lookAtIndex & 1u) == 0u) {
        tc = read2(srcTc, i) - read2(srcTcVel, i) * w1;
    } else {
        RSPLookAt look = rspLookAtVector[lookAtIndex >> 2];
        vec2 uv = vec2(dot(n, objectDirection(Wt, vector3(look.x))), dot(n, objectDirection(Wt, vector3(look.y))));
        uv = clamp(uv, -1.0, 1.0);
        vec2 generated = (lookAtIndex & 2u) != 0u ? acos(-uv) * 325.94931 : (uv + 1.0) * 512.0;
        tc = read2(srcTc, i) * (1.0 / 65536.0) * generated;
    }

    // Colour: the vertex's own, or the ambient light plus every light of the vertex.
    vec3 rgb;
    uint lightCount = readIndex(srcLightCounts, i);
    if (lightCount == 0u) {
        rgb = vec3(col.rgb) / 255.0;
    } else {
        uint first = readIndex(srcLightIndices, i);
        vec3 sum = vector3(rspLightVector[first + lightCount - 1u].col);
        vec3 q = (W * vec4(p, 1.0)).xyz;
        for (uint k = first; k + 1u < first + lightCount; k++) {
            RSPLight light = rspLightVector[k];
            vec3 lightColor = vector3(light.col);
            vec3 posDir = vector3(light.posDir);
            if (light.kc == 0u) {
                sum += lightColor * max(dot(n, objectDirection(Wt, posDir)), 0.0);
            } else {
                vec3 d = posDir - q;
                float r = sqrt(d.x * d.x + d.y * d.y + 2.0 * d.z * d.z);
                vec3 dir = r > 0.0 ? d / r : d;
                float s = clamp(dot(n, Wt * dir) * 4.0, 0.0, 1.0);
                float a = 1.0 / (0.5 + float(light.kc) / 16.0 + float(light.kl) * r / 32768.0 +
                                 float(light.kq) * r * r / 524288.0);
                // The microcode's reciprocal wraps at 1 + 2^-20.
                a = mod(a, 1.00000095);
                sum += lightColor * s * a;
            }
        }
        rgb = min(sum, vec3(1.0));
    }

    // Viewport.
    float w = clip.w == 0.0 ? 0.000001 : clip.w;
    RSPViewport viewport = rspViewportVector[viewProjIndex];
    vec3 screen = vec3(clip.x / w, clip.y / -w, clip.z / w) * vector3(viewport.scale) + vector3(viewport.translate);

    dstPos[i] = vec4(screen, w);
    dstTc[i] = tc;
    dstCol[i] = vec4(rgb, alpha);
}
