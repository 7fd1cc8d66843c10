/*
 * Tests Kova's float4x4 helpers: splitting a combined view-projection matrix, classifying
 * matrices, and decomposing an affine matrix into translation, rotation, scale, skew and
 * perspective and composing it back. TransformInterpolation is covered too: per component it
 * decides from two frames' matrices and a mode whether to blend, stores decompositions in two
 * slots, and blends them. Matrices use row vectors, so a point multiplies on the left and
 * translation sits in row 3. Tolerances widen where entries grow large.
 */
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
            // Streams the row and column, so a failing element can be told from the others.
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
    // The view rotates about y and then translates; it is row-vector order, so the rotation
    // applies first.
    const float4x4 view = Kova::mul(rotation, translation);

    const float near = 1.0f, far = 100.0f, f = 1.5f, aspect = 4.0f / 3.0f;
    // A perspective whose [2][3] of -1 puts -z into w, so the product has a view in its
    // projection.
    const float4x4 projection({f / aspect, 0, 0, 0}, {0, f, 0, 0}, {0, 0, far / (near - far), -1},
                              {0, 0, near * far / (near - far), 0});

    const float4x4 combined = Kova::mul(view, projection);
    ASSERT_TRUE(Kova::hasViewInProjection(combined));
    float4x4 splitView, splitProjection;
    Kova::splitViewProjection(combined, splitView, splitProjection);
    expectNear(splitView, view, 1e-5f);
    // The projection's tolerance is wider because its depth entries are much larger than the
    // view's.
    expectNear(splitProjection, projection, 1e-4f);
}

TEST(TransformMath, SplitFallsBackOnNaNButKeepsInfinities) {
    float4x4 view, projection;
    // Identity holds no view to split off, so both outputs fall back to identity.
    Kova::splitViewProjection(float4x4::identity(), view, projection);
    EXPECT_EQ(view, float4x4::identity());
    EXPECT_EQ(projection, float4x4::identity());

    float4x4 m = float4x4::identity();
    m[0] = {1, 0, 2, 0};
    m[3].w = 0.5f;
    Kova::splitViewProjection(m, view, projection);
    // The infinite depth entry is kept rather than replaced by the fallback, so the projection
    // differs from m.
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
    // With a w of 0.5 in row 3, the matrix counts as having a view in its projection.
    EXPECT_TRUE(Kova::hasViewInProjection(m));
    m[3].w = 1.0f;
    m[1].w = 1e-9f;
    // Even 1e-9 in the w column makes the matrix non-affine, so the check has no tolerance.
    EXPECT_FALSE(Kova::isAffineMatrix(m));
}

TEST(Math, ProductsAndInverse) {
    const float4x4 a({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1});
    const float4 p = Kova::mul(float4(1, 1, 1, 1), a);
    // Row-vector product: x = 1*2 + 1 = 3, y = 1*3 + 2 = 5, z = 1*4 + 3 = 7.
    EXPECT_EQ(p, float4(3, 5, 7, 1));
    const float4x4 inv = Kova::inverse(a);
    expectNear(Kova::mul(a, inv), float4x4::identity(), 1e-6f);
    EXPECT_EQ(Kova::transpose(Kova::transpose(a)), a);
}

// Rotation about an arbitrary axis, non-uniform scale, skew and translation: an affine
// matrix with every component.
float4x4 affine(float angle, float4 scale, float shear, float4 translation) {
    const float4x4 rotation = Kova::mul(Kova::rotationMatrixX(angle), Kova::rotationMatrixY(angle * 0.7f));
    float4x4 s = float4x4::identity();
    s[0].x = scale.x;
    s[1].y = scale.y;
    s[2].z = scale.z;
    float4x4 skew = float4x4::identity();
    // Shear in [1].x feeds y into x.
    skew[1].x = shear;
    // In row-vector order the skew applies first, then scale, rotation and translation.
    return Kova::mul(Kova::mul(Kova::mul(skew, s), rotation), Kova::translationMatrix(translation));
}

TEST(TransformMath, DecomposeAndComposeRoundTrip) {
    const float4x4 cases[] = {
        float4x4::identity(),
        affine(0.4f, {1, 2, 3, 0}, 0.0f, {4, 5, 6, 0}),
        affine(2.9f, {0.5f, 0.5f, 7, 0}, 0.3f, {-40, 0, 12, 0}),
        affine(-1.2f, {3, -2, 1, 0}, -0.5f, {0, 0, 0, 0}), // one negative scale: flipped
        Kova::rotationMatrixY(3.14159f),                   // trace below 0
    };
    for (const float4x4& m : cases) {
        const Kova::MatrixDecomposition d = Kova::decomposeMatrix(m);
        ASSERT_TRUE(d.valid);
        EXPECT_NEAR(Kova::dot(d.rotation, d.rotation), 1.0f, 1e-5f);
        // The tolerance scales with the matrix's size, its distance from zero: 2e-5 for every unit
        // of total magnitude.
        expectNear(Kova::composeMatrix(d), m, 2e-5f * (1.0f + Kova::matrixDistance(m, float4x4::zero())));
    }
    // A uniform scale by -1 is flipped, with a negated scale, and comes back as it was.
    float4x4 negative = float4x4::identity();
    negative[0].x = negative[1].y = negative[2].z = -1.0f;
    const Kova::MatrixDecomposition d = Kova::decomposeMatrix(negative);
    ASSERT_TRUE(d.valid);
    EXPECT_TRUE(d.flipped);
    // A negative determinant is kept as flipped with every scale negated, not as a rotation.
    EXPECT_EQ(d.scale.xyz(), Kova::float3(-1, -1, -1));
    expectNear(Kova::composeMatrix(d), negative, 1e-6f);
    // The result is the matrix divided by its w.
    float4x4 scaled = affine(0.4f, {1, 2, 3, 0}, 0.0f, {4, 5, 6, 0});
    for (auto& row : scaled.rows) {
        row = row * 2.0f;
    }
    // Doubling every row doubles [3].w too; the decomposition divides by it, so composing gives
    // back the undoubled matrix.
    expectNear(Kova::composeMatrix(Kova::decomposeMatrix(scaled)), affine(0.4f, {1, 2, 3, 0}, 0.0f, {4, 5, 6, 0}),
               1e-5f);
}

TEST(TransformMath, DecomposeFailsAndPerspectiveKeepsOnlyTheXyzColumns) {
    float4x4 noW = float4x4::identity();
    noW[3].w = 0.0f;
    // A zero w, like a zero row, makes the decomposition invalid.
    EXPECT_FALSE(Kova::decomposeMatrix(noW).valid);
    float4x4 singular = float4x4::identity();
    singular[2] = {0, 0, 0, 0};
    EXPECT_FALSE(Kova::decomposeMatrix(singular).valid);

    const float4x4 m({1, 0, 0, 0.1f}, {0, 1, 0, 0.2f}, {0, 0, 1, 0.3f}, {4, 5, 6, 1});
    const Kova::MatrixDecomposition d = Kova::decomposeMatrix(m);
    ASSERT_TRUE(d.valid);
    // Perspective x is the w column less the translation: 0.1 - 4 = -3.9, and likewise -4.8 and
    // -5.7.
    EXPECT_NEAR(d.perspective.x, -3.9f, 1e-5f);
    EXPECT_NEAR(d.perspective.y, -4.8f, 1e-5f);
    EXPECT_NEAR(d.perspective.z, -5.7f, 1e-5f);
    EXPECT_NEAR(d.perspective.w, 1.0f, 1e-5f);
    const float4x4 composed = Kova::composeMatrix(d);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(composed[r][c], m[r][c], 1e-5f) << r << "," << c;
        }
    }
    // Composing puts perspective.xyz in rows 0 to 2 and, in row 3, 1 + 4(-3.9) + 5(-4.8) + 6(-5.7)
    // = -72.8, so the w column differs from m's.
    const float wColumn[4] = {-3.9f, -4.8f, -5.7f, -72.8f};
    for (int r = 0; r < 4; r++) {
        EXPECT_NEAR(composed[r].w, wColumn[r], 1e-4f) << r;
    }
}

TEST(TransformMath, PositionStepFollowsSteadyMoves) {
    const float4x4 origin = float4x4::identity();
    auto moved = [](float x) { return Kova::translationMatrix({x, 0, 0, 0}); };
    struct Case {
        float step;
        bool blended;
    };
    // After a step of length 1 along x: 4 passes the first test, 6 the second, 20 neither.
    for (const Case& c : {Case{4, true}, Case{6, true}, Case{20, false}}) {
        Kova::TransformInterpolation record;
        record.reset();
        // Gives the record a stored step of length 1 for the second step to be compared against;
        // positionDelta then holds the latest step.
        record.positionStep(origin, moved(1), 2);
        record.positionStep(moved(1), moved(1 + c.step), 2);
        EXPECT_EQ(record.interpolatePosition, c.blended) << c.step;
        EXPECT_EQ(record.positionDelta, float4(c.step, 0, 0, 0));
    }
    // Without a stored step only a tiny move is blended; a reversal is not.
    Kova::TransformInterpolation record;
    record.reset();
    // After reset there is no stored step; a move of 1e-6 still counts as blended.
    record.positionStep(origin, moved(1e-6f), 2);
    EXPECT_TRUE(record.interpolatePosition);
    record.reset();
    record.positionStep(origin, moved(0.01f), 2);
    EXPECT_FALSE(record.interpolatePosition);
    // Moving back to where it came from reverses the step, which is not blended.
    record.positionStep(moved(0.01f), moved(0.0f), 2);
    EXPECT_FALSE(record.interpolatePosition);
    // Fixed modes decide alone and forget the step.
    record.positionStep(origin, moved(100), 1);
    // Mode 1 blends even a move of 100 and clears positionDelta; mode 0 below never blends.
    EXPECT_TRUE(record.interpolatePosition);
    EXPECT_EQ(record.positionDelta, float4());
    record.positionStep(origin, moved(0), 0);
    EXPECT_FALSE(record.interpolatePosition);
}

TEST(TransformMath, ModeStepsAndReset) {
    Kova::TransformInterpolation record;
    record.prevIndex = 9;
    record.matched = 1;
    // The three modes are for rotation, scale and skew; two identical matrices in automatic mode 2
    // blend both rotation and scale.
    record.rotationScaleSkewStep(float4x4(), float4x4(), 2, 2, 0);
    EXPECT_TRUE(record.interpolateRotation);
    EXPECT_TRUE(record.interpolateScale);
    EXPECT_FALSE(record.interpolateSkew);
    record.rotationScaleSkewStep(float4x4(), float4x4(), 0, 2, 1);
    EXPECT_FALSE(record.interpolateRotation);
    EXPECT_FALSE(record.interpolateScale); // automatic scale follows an automatic rotation only
    EXPECT_TRUE(record.interpolateSkew);
    record.perspectiveStep(2);
    EXPECT_FALSE(record.interpolatePerspective);
    record.perspectiveStep(1);
    EXPECT_TRUE(record.interpolatePerspective);
    record.decompositionStep(float4x4(), false);
    // reset() sets decomposed true, clears the perspective flag and newestSlot, and leaves
    // prevIndex and matched as they were.
    record.reset();
    EXPECT_TRUE(record.decomposed);
    EXPECT_FALSE(record.interpolatePerspective);
    EXPECT_EQ(record.newestSlot, 0);
    EXPECT_EQ(record.prevIndex, 9u);
    EXPECT_EQ(record.matched, 1);
}

TEST(TransformMath, BlendOfDecompositions) {
    const float4x4 prev = affine(0.2f, {1, 1, 1, 0}, 0.0f, {0, 0, 0, 0});
    const float4x4 cur = affine(1.0f, {2, 3, 4, 0}, 0.0f, {10, 20, 30, 0});
    Kova::TransformInterpolation record;
    record.reset();
    record.positionStep(prev, cur, 1);
    record.rotationScaleSkewStep(prev, cur, 1, 1, 1);
    record.decompositionStep(prev, true);
    record.decompositionStep(cur, true);
    EXPECT_EQ(record.newestSlot, 0);
    // With translation, rotation, scale and skew set to blend, weight 0 gives prev and weight 1
    // gives cur; at 0.5 the translation is midway, (0+10)/2 = 5 and (0+30)/2 = 15.
    expectNear(record.blend(0.0f, prev, cur), prev, 1e-4f);
    expectNear(record.blend(1.0f, prev, cur), cur, 1e-4f);
    const float4x4 middle = record.blend(0.5f, prev, cur);
    EXPECT_NEAR(middle[3].x, 5.0f, 1e-4f);
    EXPECT_NEAR(middle[3].z, 15.0f, 1e-4f);

    // The rotation at t 0 is prev's, at t 1 cur's with the sign of the shorter arc.
    Kova::MatrixDecomposition a = Kova::decomposeMatrix(prev), b = Kova::decomposeMatrix(cur);
    // The negated quaternion is the same rotation; blending returns the original sign at weight 1,
    // so the arc taken is the shorter one from a.
    b.rotation = b.rotation * -1.0f;
    const Kova::MatrixDecomposition at0 = Kova::blendDecompositions(a, b, 0.0f, true, true, true, true, true);
    const Kova::MatrixDecomposition at1 = Kova::blendDecompositions(a, b, 1.0f, true, true, true, true, true);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(at0.rotation[i], a.rotation[i], 1e-6f);
        EXPECT_NEAR(at1.rotation[i], -b.rotation[i], 1e-5f);
    }

    // Identical decompositions give the same matrix at every weight.
    record.decompositionStep(cur, true);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        expectNear(record.blend(t, cur, cur), cur, 1e-4f);
    }
}

TEST(TransformMath, BlendFallsBackToComponents) {
    const float4x4 prev = Kova::translationMatrix({0, 0, 0, 0});
    float4x4 cur = Kova::translationMatrix({10, 0, 0, 0});
    cur[0] = {2, 0, 0, 0.5f};
    Kova::TransformInterpolation record;
    record.reset();
    record.positionStep(prev, cur, 1);
    record.decompositionStep(prev, true);
    float4x4 invalid = cur;
    invalid[3].w = 0.0f;
    // The w of 0 makes this decomposition invalid, so blend() falls back to blending components,
    // with only position enabled.
    record.decompositionStep(invalid, true);
    const float4x4 blended = record.blend(0.5f, prev, cur);
    EXPECT_EQ(blended, Kova::blendMatrixComponents(prev, cur, true, false, false, 0.5f));
    EXPECT_EQ(blended[3], float4(5, 0, 0, 1));
    EXPECT_EQ(blended[0], cur[0]); // rotation rows not blended, w column cur's
    const float4x4 all = Kova::blendMatrixComponents(prev, cur, false, true, true, 0.5f);
    // Blending all but translation takes each element of row 0 midway: (1+2)/2 = 1.5, and the w
    // column too, (0+0.5)/2 = 0.25.
    EXPECT_EQ(all[0], float4(1.5f, 0, 0, 0.25f));
    EXPECT_EQ(all[3], cur[3]);
}

TEST(TransformMath, FlippedPartnersBlendThroughAHalfTurn) {
    // The same mirrored matrix reached from a decomposition that is flipped and one that
    // is not: blending them must not spin the transform.
    float4x4 mirrored = Kova::rotationMatrixY(0.3f);
    // Negating one row gives a negative determinant, a mirror image.
    mirrored[1] = mirrored[1] * -1.0f;
    Kova::TransformInterpolation record;
    record.reset();
    record.rotationScaleSkewStep(mirrored, mirrored, 1, 1, 1);
    record.decompositionStep(mirrored, true);
    ASSERT_TRUE(record.decompositions[record.newestSlot].flipped);
    record.decompositionStep(mirrored, true);
    // Give the older slot the equivalent unflipped form: a half-turn about y with x and z negated.
    Kova::MatrixDecomposition& older = record.decompositions[1 - record.newestSlot];
    const float4 q = older.rotation;
    older.rotation = {q.z, -q.w, -q.x, q.y}; // q times a half-turn about y, negated
    older.scale = {-older.scale.x, older.scale.y, -older.scale.z, 0};
    older.flipped = false;
    expectNear(Kova::composeMatrix(older), mirrored, 1e-5f);
    // Both slots compose to the same matrix, and the midpoint must stay on it.
    expectNear(record.blend(0.5f, mirrored, mirrored), mirrored, 1e-4f);
}

TEST(TransformMath, InspectorHelpers) {
    Kova::RandomGenerator random;
    // The first output is the low 24 bits of the new state divided by 2^24.
    EXPECT_NEAR(random.next(), float(1013904223u & 0xFFFFFF) / 16777216.0f, 0.0f);
    EXPECT_NEAR(float(1013904223u & 0xFFFFFF) / 16777216.0f, 0.4334f, 1e-4f);
    EXPECT_EQ(random.state, 1013904223u);
    const Kova::float2 w = Kova::barycentric2D({0.25f, 0.25f}, {0, 0}, {1, 0}, {0, 1});
    // In this unit right triangle the weights of the second and third vertices equal the point's
    // coordinates.
    EXPECT_FLOAT_EQ(w.x, 0.25f);
    EXPECT_FLOAT_EQ(w.y, 0.25f);
    const float near = 1.0f, far = 100.0f, f = 1.0f / std::tan(0.5f);
    const float4x4 projection({f, 0, 0, 0}, {0, f, 0, 0}, {0, 0, far / (near - far), -1},
                              {0, 0, near * far / (near - far), 0});
    // f = 1 / tan(0.5) gives a field of view of 2 * 0.5 = 1 radian.
    EXPECT_NEAR(Kova::projectionFieldOfView(projection), 1.0f, 1e-5f);
    // A projection without depth terms (0 / 0) gives the floors, not a camera of NaN planes.
    EXPECT_EQ(Kova::projectionNear(float4x4::zero()), 1e-5f);
    EXPECT_EQ(Kova::projectionFar(float4x4::zero()), 1e-4f);
    // 6 is |1| + |-2| + |3|, the sum of the absolute element differences.
    EXPECT_EQ(Kova::matrixDistance(float4x4::identity(), Kova::translationMatrix({1, -2, 3, 0})), 6.0f);
    // upper3x3 drops the translation row.
    EXPECT_EQ(Kova::upper3x3(Kova::translationMatrix({1, 2, 3, 0})), float4x4::identity());
    EXPECT_EQ(Kova::lerpMatrix(float4x4::zero(), float4x4::identity(), 0.5f)[1], float4(0, 0.5f, 0, 0));
}

} // namespace
