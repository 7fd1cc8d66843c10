#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The vertex depth test of the extended command set: when the background depth under the
// test vertex is not farther than the vertex, every triangle of the block collapses onto
// that vertex and draws nothing; otherwise the block's indices are copied unchanged.
// SAMPLE_COUNT above 1 reads sample 0 of a multisampled depth.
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

bool collapses() {
    vec4 v = screenPos[vertexIndex];
    // A vertex without a finite position (clip w near 0) cannot be tested: it keeps the block.
    if (any(isnan(v.xyz)) || any(isinf(v.xyz))) {
        return false;
    }
    // Positions off screen read the nearest texel at the edge.
#if SAMPLE_COUNT > 1
    ivec2 size = textureSize(gBackgroundDepth);
#else
    ivec2 size = textureSize(gBackgroundDepth, 0);
#endif
    vec2 scaled = clamp(floor(v.xy * resolutionScale), vec2(0.0), vec2(max(size - 1, ivec2(0))));
    ivec2 texel = ivec2(scaled);
    float z = texelFetch(gBackgroundDepth, texel, 0).r;
    return z <= v.z;
}

void main() {
    if (collapses()) {
        for (uint k = 0u; k < indexCount; k++) {
            dstFaceIndices[dstIndexStart + k] = vertexIndex;
        }
    } else {
        for (uint k = 0u; k < indexCount; k++) {
            dstFaceIndices[dstIndexStart + k] = srcFaceIndices[srcIndexStart + k];
        }
    }
}
