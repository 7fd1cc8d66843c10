#version 450
// Placeholder until the vertex depth test is written: the bindings and constants of the
// real program; computes nothing. SAMPLE_COUNT above 1 reads a multisampled depth.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPVertexTestZCB {
    vec2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
};
layout(set = 0, binding = 1) readonly buffer ScreenPos { vec4 screenPos[]; };
layout(set = 0, binding = 2) readonly buffer SrcFaceIndices { uint srcFaceIndices[]; };
layout(set = 0, binding = 3) buffer DstFaceIndices { uint dstFaceIndices[]; };
layout(set = 1, binding = 0) uniform FbParams { uvec4 fbParamsWords[1]; };
#if SAMPLE_COUNT > 1
layout(set = 1, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 1, binding = 2) uniform texture2D gBackgroundDepth;
#endif

void main() {
}
