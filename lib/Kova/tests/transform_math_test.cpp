#include "kova/transform_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Kova::float4;
using Kova::float4x4;

void expectNear(const float4x4& a, const float4x4& b, float tolerance) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "[" << r << "][" << c << "]";
        }
    }
}

TEST(TransformMath, SplitViewProjectionRecoversViewAndProjection) {
    const float angle = 0.6f;
    const float c = std::cos(angle), s = std::sin(angle);
    float4x4 rotation({c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1});
    float4x4 translation = float4x4::identity();
    translation[3] = {3, -2, -10, 1};
    const float4x4 view = Kova::mul(rotation, translation);

    const float near = 1.0f, far = 100.0f, f = 1.5f, aspect = 4.0f / 3.0f;
    const float4x4 projection({f / aspect, 0, 0, 0}, {0, f, 0, 0}, {0, 0, far / (near - far), -1},
        {0, 0, near * far / (near - far), 0});

    const float4x4 combined = Kova::mul(view, projection);
    ASSERT_TRUE(Kova::hasViewInProjection(combined));
    float4x4 splitView, splitProjection;
    Kova::splitViewProjection(combined, splitView, splitProjection);
    expectNear(splitView, view, 1e-5f);
    expectNear(splitProjection, projection, 1e-4f);
}

TEST(TransformMath, SplitFallsBackOnNaNButKeepsInfinities) {
    float4x4 view, projection;
    Kova::splitViewProjection(float4x4::identity(), view, projection);
    EXPECT_EQ(view, float4x4::identity());
    EXPECT_EQ(projection, float4x4::identity());

    float4x4 m = float4x4::identity();
    m[0] = {1, 0, 2, 0};
    m[3].w = 0.5f;
    Kova::splitViewProjection(m, view, projection);
    EXPECT_TRUE(std::isinf(projection[2].z));
    EXPECT_NE(projection, m);
}

TEST(TransformMath, MatrixTests) {
    float4x4 m = float4x4::identity();
    EXPECT_TRUE(Kova::isIdentityMatrix(m));
    EXPECT_TRUE(Kova::isAffineMatrix(m));
    EXPECT_FALSE(Kova::hasViewInProjection(m));
    m[3] = {5, 6, 7, 1};
    EXPECT_FALSE(Kova::isIdentityMatrix(m));
    EXPECT_TRUE(Kova::isAffineMatrix(m));
    m[3].w = 0.0f;
    EXPECT_FALSE(Kova::isAffineMatrix(m));
    EXPECT_FALSE(Kova::hasViewInProjection(m));
    m[3].w = 0.5f;
    EXPECT_TRUE(Kova::hasViewInProjection(m));
    m[3].w = 1.0f;
    m[1].w = 1e-9f;
    EXPECT_FALSE(Kova::isAffineMatrix(m));
}

TEST(Math, ProductsAndInverse) {
    const float4x4 a({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1});
    const float4 p = Kova::mul(float4(1, 1, 1, 1), a);
    EXPECT_EQ(p, float4(3, 5, 7, 1));
    const float4x4 inv = Kova::inverse(a);
    expectNear(Kova::mul(a, inv), float4x4::identity(), 1e-6f);
    EXPECT_EQ(Kova::transpose(Kova::transpose(a)), a);
}

} // namespace
