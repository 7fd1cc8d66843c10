#version 450
#extension GL_GOOGLE_include_directive : require
// Placeholder until the RSP vertex transform is written: the bindings and constants of
// the real program; computes nothing.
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

void main() {
}
