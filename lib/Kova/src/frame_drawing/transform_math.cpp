#include "kova/transform_math.h"

#include <cmath>

namespace Kova {

bool isAffineMatrix(const float4x4& m) {
    return m[0].w == 0.0f && m[1].w == 0.0f && m[2].w == 0.0f && m[3].w == 1.0f;
}

bool isIdentityMatrix(const float4x4& m) {
    return m == float4x4::identity();
}

bool hasViewInProjection(const float4x4& m) {
    return std::abs(m[3].w) >= 1e-6f && std::abs(1.0f - m[3].w) >= 1e-6f;
}

void splitViewProjection(const float4x4& m, float4x4& view, float4x4& projection) {
    float4x4 v = float4x4::identity();
    float4x4 p = float4x4::identity();
    p[2].w = -1.0f;
    p[3].w = 0.0f;
    for (int i = 0; i < 4; i++) {
        v[i].z = -m[i].w;
    }
    p[2].z = m[0].z / -m[0].w;
    p[3].z = m[3].z - p[2].z * v[3].z;
    p[0].x = length(float3(m[0].x, m[1].x, m[2].x));
    p[1].y = length(float3(m[0].y, m[1].y, m[2].y));
    for (int i = 0; i < 4; i++) {
        v[i].x = m[i].x / p[0].x;
        v[i].y = m[i].y / p[1].y;
    }
    bool anyNaN = false;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            anyNaN = anyNaN || std::isnan(v[r][c]) || std::isnan(p[r][c]);
        }
    }
    if (anyNaN) {
        view = float4x4::identity();
        projection = m;
    } else {
        view = v;
        projection = p;
    }
}

} // namespace Kova
