#pragma once

// Matrix tests, the separation of a combined view-projection matrix, and the decomposition,
// composition and blending of transforms used to draw frames between two game frames.

#include "kova/math.h"

namespace Kova {

// m[0].w, m[1].w and m[2].w exactly 0 and m[3].w exactly 1.
bool isAffineMatrix(const float4x4& m);
bool isIdentityMatrix(const float4x4& m);
// The projection carries a view transform: m[3].w is neither 0 nor 1.
bool hasViewInProjection(const float4x4& m);

// Splits a game projection that has a view transform multiplied in into a view matrix
// and a perspective projection. When the split produces a NaN, view is the identity and
// projection the input.
void splitViewProjection(const float4x4& m, float4x4& view, float4x4& projection);

// A 3x3 matrix is returned as a float4x4 whose first three rows carry w 0 and whose fourth
// row is (0, 0, 0, 1).
float4x4 translationMatrix(const float4& t);
float4x4 rotationMatrixX(float angle);
float4x4 rotationMatrixY(float angle);
float4x4 upper3x3(const float4x4& m);
// Sum of the 16 absolute element differences.
float matrixDistance(const float4x4& a, const float4x4& b);
// a + (b - a) x t, element by element.
float4x4 lerpMatrix(const float4x4& a, const float4x4& b, float t);
// Blends the rotation rows, the translation row and the w column separately; parts that are
// not blended come from cur.
float4x4 blendMatrixComponents(const float4x4& prev, const float4x4& cur, bool position, bool rotation,
                               bool perspective, float t);

struct MatrixDecomposition {
    float4 rotation;    // unit quaternion (x, y, z, w)
    float4 scale;       // x, y, z
    float4 skew;        // x: row 2 by row 1, y: row 2 by row 0, z: row 1 by row 0
    float4 translation; // x, y, z, and w 1
    float4 perspective; // (0, 0, 0, 1) without perspective
    bool flipped = false;
    bool valid = false;
};

// Splits a matrix into translation, rotation, scale, skew and perspective; valid is false
// when the matrix cannot be split (w of the translation row 0, or a singular matrix).
MatrixDecomposition decomposeMatrix(const float4x4& m);
float4x4 composeMatrix(const MatrixDecomposition& d);
// The components whose flag is set are blended from prev to cur at weight t; the others
// are cur's. Rotations are blended along the shorter arc.
MatrixDecomposition blendDecompositions(const MatrixDecomposition& prev, const MatrixDecomposition& cur, float t,
                                        bool position, bool rotation, bool scale, bool skew, bool perspective);

// What may be blended of one transform between the previous game frame and the current
// one, and its last two decompositions. Modes: 0 off, 1 on, 2 automatic.
struct TransformInterpolation {
    MatrixDecomposition decompositions[2] = {};
    float4 positionDelta;
    uint8_t newestSlot = 0;
    bool interpolatePosition = false;
    bool interpolateRotation = false;
    bool interpolateScale = false;
    bool interpolateSkew = false;
    bool interpolatePerspective = false;
    bool decomposed = true;
    uint32_t prevIndex = 0;
    uint8_t matched = 0;

    // Back to the values above, keeping prevIndex and matched.
    void reset();
    // Automatic mode blends a transform that keeps moving along its last direction, unless
    // it jumps far relative to its last step.
    void positionStep(const float4x4& prev, const float4x4& cur, uint8_t mode);
    void rotationScaleSkewStep(const float4x4& prev, const float4x4& cur, uint8_t rotationMode, uint8_t scaleMode,
                               uint8_t skewMode);
    void perspectiveStep(uint8_t mode);
    // Decomposes cur into the slot of the older decomposition (or clears it).
    void decompositionStep(const float4x4& cur, bool decompose);
    // The transform at weight t between prev (0) and cur (1).
    float4x4 blend(float t, const float4x4& prev, const float4x4& cur) const;
};

float projectionNear(const float4x4& m);
float projectionFar(const float4x4& m);
float projectionFieldOfView(const float4x4& m);
// The weights of b and c of point p in the triangle (a, b, c).
float2 barycentric2D(const float2& p, const float2& a, const float2& b, const float2& c);

struct RandomGenerator {
    uint32_t state = 0;

    // A value in [0, 1) from a 32-bit linear congruential step.
    float next();
};

} // namespace Kova
