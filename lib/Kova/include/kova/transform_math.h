#pragma once

// Matrix tests and the separation of a combined view-projection matrix.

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

} // namespace Kova
