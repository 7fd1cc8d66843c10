/*
 * Matrix helpers for row-vector 4x4 matrices, whose translation sits in row 3 and whose projective
 * terms sit in the w column. decomposeMatrix splits a matrix into translation, scale, skew, a
 * rotation quaternion and perspective, and composeMatrix rebuilds one from those parts.
 * blendDecompositions and blendMatrixComponents interpolate between two frames.
 * TransformInterpolation keeps the decompositions of the last two matrices in alternating slots,
 * plus per-component flags set by its step methods. Its blend falls back to plain component
 * blending when decomposition is off or fails.
 */
#include "kova/transform_math.h"

#include <algorithm>
#include <cmath>

namespace Kova {

bool isAffineMatrix(const float4x4& m) {
    return m[0].w == 0.0f && m[1].w == 0.0f && m[2].w == 0.0f && m[3].w == 1.0f;
}

bool isIdentityMatrix(const float4x4& m) {
    return m == float4x4::identity();
}

bool hasViewInProjection(const float4x4& m) {
    // Zero means a pure perspective projection and one means an affine matrix. Any other w term is
    // taken as a view mixed into the projection.
    return std::abs(m[3].w) >= 1e-6f && std::abs(1.0f - m[3].w) >= 1e-6f;
}

// Assumes m is a view times a projection whose z row sends -z into w and whose w column is
// otherwise zero. Then m[i].w equals -v[i].z, which gives the view's z column.
void splitViewProjection(const float4x4& m, float4x4& view, float4x4& projection) {
    float4x4 v = float4x4::identity();
    float4x4 p = float4x4::identity();
    p[2].w = -1.0f;
    p[3].w = 0.0f;
    for (int i = 0; i < 4; i++) {
        v[i].z = -m[i].w;
    }
    // Row 0 of the view has no translation, so m[0].z equals v[0].z times p[2].z. Row 3 adds
    // p[3].z through the view's translation.
    p[2].z = m[0].z / -m[0].w;
    p[3].z = m[3].z - p[2].z * v[3].z;
    // The x and y scales are the lengths of the first three rows' x and y terms, which treats the
    // view rotation as orthonormal.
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
    // A 0/0, for example when m[0].w and m[0].z are both zero, gives NaN. The split is then
    // abandoned, with an identity view and m as the projection.
    if (anyNaN) {
        view = float4x4::identity();
        projection = m;
    } else {
        view = v;
        projection = p;
    }
}

} // namespace Kova

namespace Kova {

namespace {

constexpr float Epsilon = 1.1920929e-7f;

float3 lerp3(const float3& a, const float3& b, float t) {
    return a + (b - a) * t;
}

float4 lerp4(const float4& a, const float4& b, float t) {
    return a + (b - a) * t;
}

// The polynomial arc cosine and sine of the blend; the same on every machine.
float acosApprox(float c) {
    // Evaluates the polynomial on |c|, then mirrors negative input with acos(-x) = pi - acos(x).
    const float x = std::abs(c);
    const float p =
        ((((-0.0043601324f * x + 0.019467467f) * x - 0.045130268f) * x + 0.08797309f) * x - 0.21453293f) * x +
        1.5707964f;
    const float r = p * std::sqrt(1.0f - x);
    return c < 0.0f ? 3.14159265f - r : r;
}

float sinApprox(float x) {
    constexpr float Pi = 3.14159265f;
    constexpr float Turn = 6.2831855f;
    // Removes the nearest whole turn, leaving x in [-pi, pi], then folds it into [-pi/2, pi/2]
    // with sin(pi - x) = sin(x). For example, 2.0 becomes about 1.1416 before the odd polynomial.
    x -= std::round(x / Turn) * Turn;
    if (x < -Pi / 2.0f) {
        x = -Pi - x;
    } else if (x > Pi / 2.0f) {
        x = Pi - x;
    }
    const float x2 = x * x;
    return x * (1.0f + x2 * (-0.16665578f + x2 * (0.008310938f - 0.00018447748f * x2)));
}

// Cofactor expansion along row 0, with the 2x2 minors a to f taken from rows 2 and 3.
float determinant(const float4x4& m) {
    const float a = m[2].z * m[3].w - m[2].w * m[3].z;
    const float b = m[2].y * m[3].w - m[2].w * m[3].y;
    const float c = m[2].y * m[3].z - m[2].z * m[3].y;
    const float d = m[2].x * m[3].w - m[2].w * m[3].x;
    const float e = m[2].x * m[3].z - m[2].z * m[3].x;
    const float f = m[2].x * m[3].y - m[2].y * m[3].x;
    return m[0].x * (m[1].y * a - m[1].z * b + m[1].w * c) - m[0].y * (m[1].x * a - m[1].z * d + m[1].w * e) +
           m[0].z * (m[1].x * b - m[1].y * d + m[1].w * f) - m[0].w * (m[1].x * c - m[1].y * e + m[1].z * f);
}

} // namespace

float4x4 translationMatrix(const float4& t) {
    float4x4 m;
    m[3] = {t.x, t.y, t.z, 1.0f};
    return m;
}

float4x4 rotationMatrixX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {{1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}, {0, 0, 0, 1}};
}

float4x4 rotationMatrixY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {{c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}, {0, 0, 0, 1}};
}

float4x4 upper3x3(const float4x4& m) {
    return {{m[0].xyz(), 0}, {m[1].xyz(), 0}, {m[2].xyz(), 0}, {0, 0, 0, 1}};
}

// Sums the absolute element differences. For example, identity against a translation by (1, 2, 0)
// gives 3.
float matrixDistance(const float4x4& a, const float4x4& b) {
    float sum = 0.0f;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            sum += std::abs(a[r][c] - b[r][c]);
        }
    }
    return sum;
}

float4x4 lerpMatrix(const float4x4& a, const float4x4& b, float t) {
    return {lerp4(a[0], b[0], t), lerp4(a[1], b[1], t), lerp4(a[2], b[2], t), lerp4(a[3], b[3], t)};
}

float4x4 blendMatrixComponents(const float4x4& prev, const float4x4& cur, bool position, bool rotation,
                               bool perspective, float t) {
    float4x4 m;
    for (int i = 0; i < 4; i++) {
        // Rows 0 to 2 carry rotation and scale, and row 3 carries translation. Their w terms stay
        // from cur unless perspective is blended.
        const bool blendRow = i < 3 ? rotation : position;
        m[i] = float4(blendRow ? lerp3(prev[i].xyz(), cur[i].xyz(), t) : cur[i].xyz(), cur[i].w);
        if (perspective) {
            m[i].w = prev[i].w + (cur[i].w - prev[i].w) * t;
        }
    }
    return m;
}

MatrixDecomposition decomposeMatrix(const float4x4& input) {
    MatrixDecomposition d;
    // When the w scale is near zero, or the upper part below is singular, the decomposition is
    // returned without valid being set.
    if (std::abs(input[3].w) < Epsilon) {
        return d;
    }
    float4x4 m = input;
    const float w = input[3].w;
    // Divides every element by w, so the matrix has m[3].w of one before it is split.
    for (int i = 0; i < 4; i++) {
        for (int c = 0; c < 4; c++) {
            m[i][c] = input[i][c] / w;
        }
    }
    float4x4 p = m;
    p[0].w = p[1].w = p[2].w = 0.0f;
    p[3].w = 1.0f;
    if (std::abs(determinant(p)) < Epsilon) {
        return d;
    }
    // No perspective gives (0, 0, 0, 1). Otherwise the w column is solved through the inverse of
    // the matrix with that column cleared.
    if (std::abs(m[0].w) < Epsilon && std::abs(m[1].w) < Epsilon && std::abs(m[2].w) < Epsilon) {
        d.perspective = {0, 0, 0, 1};
    } else {
        d.perspective = mul(float4(m[0].w, m[1].w, m[2].w, m[3].w), inverse(p));
    }
    d.translation = m[3];

    // Gram-Schmidt on the three rows: each length becomes a scale and each projection removed
    // becomes a skew. Each skew is divided by the later scale so composeMatrix can add it back.
    float3 r0 = m[0].xyz(), r1 = m[1].xyz(), r2 = m[2].xyz();
    d.scale.x = length(r0);
    r0 = r0 * (1.0f / d.scale.x);
    d.skew.z = dot(r0, r1);
    r1 = r1 - r0 * d.skew.z;
    d.scale.y = length(r1);
    r1 = r1 * (1.0f / d.scale.y);
    d.skew.z /= d.scale.y;
    d.skew.y = dot(r0, r2);
    r2 = r2 - r0 * d.skew.y;
    d.skew.x = dot(r1, r2);
    r2 = r2 - r1 * d.skew.x;
    d.scale.z = length(r2);
    r2 = r2 * (1.0f / d.scale.z);
    d.skew.y /= d.scale.z;
    d.skew.x /= d.scale.z;

    // A negative triple product means a mirror. Negating all three scales and rows leaves a proper
    // rotation and sets flipped.
    if (dot(r0, cross(r1, r2)) < 0.0f) {
        d.scale.x = -d.scale.x;
        d.scale.y = -d.scale.y;
        d.scale.z = -d.scale.z;
        r0 = r0 * -1.0f;
        r1 = r1 * -1.0f;
        r2 = r2 * -1.0f;
        d.flipped = true;
    }

    const float3 rows[3] = {r0, r1, r2};
    // Builds the quaternion from the rotation rows. The trace branch serves positive traces:
    // identity gives root 2, h 0.25 and (0, 0, 0, 1). Otherwise the largest diagonal element picks
    // the axis, which keeps the square root away from zero.
    const float trace = r0.x + r1.y + r2.z;
    if (trace > 0.0f) {
        const float root = std::sqrt(trace + 1.0f);
        const float h = 0.5f / root;
        d.rotation = {h * (r1.z - r2.y), h * (r2.x - r0.z), h * (r0.y - r1.x), 0.5f * root};
    } else {
        static constexpr int next[3] = {1, 2, 0};
        int i = 0;
        if (r1.y > r0.x) {
            i = 1;
        }
        if (r2.z > rows[i][i]) {
            i = 2;
        }
        const int j = next[i], k = next[j];
        const float root = std::sqrt(rows[i][i] - rows[j][j] - rows[k][k] + 1.0f);
        const float h = 0.5f / root;
        d.rotation[i] = 0.5f * root;
        d.rotation[j] = h * (rows[i][j] + rows[j][i]);
        d.rotation[k] = h * (rows[i][k] + rows[k][i]);
        d.rotation.w = h * (rows[j][k] - rows[k][j]);
    }
    d.valid = true;
    return d;
}

float4x4 composeMatrix(const MatrixDecomposition& d) {
    float4x4 m;
    // Rebuilds in the reverse order of decomposition: perspective, translation, rotation, skew,
    // then scale, each applied to the rows built so far.
    for (int i = 0; i < 4; i++) {
        m[i].w = d.perspective[i];
    }
    const float4& t = d.translation;
    m[3] = m[0] * t.x + m[1] * t.y + m[2] * t.z + m[3];

    const float x = d.rotation.x, y = d.rotation.y, z = d.rotation.z, w = d.rotation.w;
    // Rows of the rotation matrix for quaternion (x, y, z, w), multiplied into the upper three
    // rows.
    const float3 q[3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                         {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                         {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    const float4 old[3] = {m[0], m[1], m[2]};
    for (int i = 0; i < 3; i++) {
        m[i] = old[0] * q[i].x + old[1] * q[i].y + old[2] * q[i].z;
    }

    if (d.skew.x != 0.0f) {
        m[2] = m[2] + m[1] * d.skew.x;
    }
    if (d.skew.y != 0.0f) {
        m[2] = m[2] + m[0] * d.skew.y;
    }
    if (d.skew.z != 0.0f) {
        m[1] = m[1] + m[0] * d.skew.z;
    }
    m[0] = m[0] * d.scale.x;
    m[1] = m[1] * d.scale.y;
    m[2] = m[2] * d.scale.z;
    return m;
}

MatrixDecomposition blendDecompositions(const MatrixDecomposition& prev, const MatrixDecomposition& cur, float t,
                                        bool position, bool rotation, bool scale, bool skew, bool perspective) {
    MatrixDecomposition out;
    auto blendXyz = [t](const float4& a, const float4& b, bool on) {
        // An enabled component blends x, y and z but keeps prev's w. A disabled component takes
        // cur unchanged.
        return on ? float4(lerp3(a.xyz(), b.xyz(), t), a.w) : b;
    };
    out.translation = blendXyz(prev.translation, cur.translation, position);
    out.scale = blendXyz(prev.scale, cur.scale, scale);
    out.skew = blendXyz(prev.skew, cur.skew, skew);
    out.perspective = perspective ? lerp4(prev.perspective, cur.perspective, t) : cur.perspective;
    if (rotation) {
        const float4 q0 = prev.rotation;
        float4 q1 = cur.rotation;
        // Negating q1 when the dot is not positive takes the shorter way round. A NaN dot also
        // takes this branch.
        if (!(dot(q0, q1) > 0.0f)) {
            q1 = q1 * -1.0f;
        }
        const float c = std::clamp(dot(q0, q1), -1.0f, 1.0f);
        const float theta = acosApprox(c);
        const float s = sinApprox(theta);
        // The weight comes from the approximate sine and arc cosine. When theta is zero the sine
        // is zero and t is used directly. The result is renormalised because the weighted sum is
        // not unit length.
        const float f = s == 0.0f ? t : sinApprox(t * theta) / s;
        const float4 q = q0 + (q1 - q0) * f;
        out.rotation = q * (1.0f / std::sqrt(dot(q, q)));
    } else {
        out.rotation = cur.rotation;
    }
    // The blend is a fresh decomposition, so it is marked valid and unmirrored whatever its
    // inputs.
    out.flipped = false;
    out.valid = true;
    return out;
}

void TransformInterpolation::reset() {
    decompositions[0] = MatrixDecomposition{};
    decompositions[1] = MatrixDecomposition{};
    positionDelta = {};
    newestSlot = 0;
    interpolatePosition = false;
    interpolateRotation = false;
    interpolateScale = false;
    interpolateSkew = false;
    interpolatePerspective = false;
    // decomposed starts true with both slots reset, so blend relies on decompositionStep to fill
    // them.
    decomposed = true;
}

void TransformInterpolation::positionStep(const float4x4& prev, const float4x4& cur, uint8_t mode) {
    // Mode 1 forces interpolation on, any mode other than 1 or 2 forces it off, and either clears
    // the remembered step. Mode 2 decides from the motion.
    if (mode != 2) {
        interpolatePosition = mode == 1;
        positionDelta = {};
        return;
    }
    const float4 d = cur[3] - prev[3];
    const float lenNew = length(d.xyz());
    const float lenOld = length(positionDelta.xyz());
    const float4 dir = d * (1.0f / std::max(lenNew, 1e-6f));
    const float4 oldDir = positionDelta * (1.0f / std::max(lenOld, 1e-6f));
    const float c = dot(oldDir.xyz(), dir.xyz());
    // Divides the new step length by the cosine to the previous step. A previous step of length 1
    // and a new one of 2 in the same direction give r of 2, so it interpolates. A new step of 20
    // gives r of 20, and 20 over 1 is 20, so it does not. With no previous step the cosine is
    // zero, so only a step under 5e-6 interpolates.
    const float r = lenNew / std::max(c, 1e-6f);
    interpolatePosition = r < 5.0f || r / std::max(lenOld, 1e-6f) < 10.0f;
    positionDelta = d;
}

void TransformInterpolation::rotationScaleSkewStep(const float4x4&, const float4x4&, uint8_t rotationMode,
                                                   uint8_t scaleMode, uint8_t skewMode) {
    // Scale and skew follow their own mode 1 alone. Their mode 2 counts only when rotation mode is
    // 2 as well. The matrices are unused.
    interpolateScale = scaleMode == 1;
    interpolateSkew = skewMode == 1;
    if (rotationMode != 2) {
        interpolateRotation = rotationMode == 1;
        return;
    }
    interpolateRotation = true;
    interpolateScale = interpolateScale || scaleMode == 2;
    interpolateSkew = interpolateSkew || skewMode == 2;
}

void TransformInterpolation::perspectiveStep(uint8_t mode) {
    interpolatePerspective = mode == 1;
}

void TransformInterpolation::decompositionStep(const float4x4& cur, bool decompose) {
    // Writes over the older slot, so after each call the two slots hold the latest matrix and the
    // one before it.
    const uint8_t slot = uint8_t(1 - newestSlot);
    decompositions[slot] = decompose ? decomposeMatrix(cur) : MatrixDecomposition{};
    newestSlot = slot;
    decomposed = decompose;
}

float4x4 TransformInterpolation::blend(float t, const float4x4& prev, const float4x4& cur) const {
    const MatrixDecomposition& newest = decompositions[newestSlot];
    MatrixDecomposition older = decompositions[1 - newestSlot];
    // Falls back to component blending of the raw matrices when decomposition is off or either
    // frame failed to decompose.
    if (!decomposed || !newest.valid || !older.valid) {
        return blendMatrixComponents(prev, cur, interpolatePosition, interpolateRotation, interpolatePerspective, t);
    }
    if (older.flipped != newest.flipped) {
        // A half-turn about one axis with two scale signs negated is the same matrix: pick
        // the representation whose rotation lies closest to the newest one.
        constexpr float k = 0.99999988f;
        const float4 q = older.rotation;
        const float4 s = older.scale;
        const float4 rotations[3] = {{k * q.w, k * q.z, -k * q.y, -k * q.x},
                                     {-k * q.z, k * q.w, k * q.x, -k * q.y},
                                     {k * q.y, -k * q.x, k * q.w, -k * q.z}};
        const float4 scales[3] = {{s.x, -s.y, -s.z, s.w}, {-s.x, s.y, -s.z, s.w}, {-s.x, -s.y, s.z, s.w}};
        float best = std::abs(dot(q, newest.rotation));
        for (int i = 0; i < 3; i++) {
            const float candidate = std::abs(dot(rotations[i], newest.rotation));
            if (candidate > best) {
                best = candidate;
                older.rotation = rotations[i];
                older.scale = scales[i];
            }
        }
    }
    // older stands for prev and newest stands for cur. The prev and cur matrices are used only in
    // the fallback above.
    return composeMatrix(blendDecompositions(older, newest, t, interpolatePosition, interpolateRotation,
                                             interpolateScale, interpolateSkew, interpolatePerspective));
}

// A degenerate projection's not-a-number gives the floor.
float projectionNear(const float4x4& m) {
    return std::max(1e-5f, (m[3].z + m[3].w) / (m[2].z + m[2].w));
}

// Take an OpenGL-style projection with p[2].z = A, p[2].w = -1 and p[3].z = B. Near is then
// B/(A-1) and far is B/(A+1). For example, near 1 and far 3 give A of -2 and B of -3, so 1 and 3
// come back.
float projectionFar(const float4x4& m) {
    return std::max(1e-4f, (m[3].z - m[3].w) / (m[2].z - m[2].w));
}

float projectionFieldOfView(const float4x4& m) {
    // With m[2].w of -1 and m[1].y the cotangent of half the vertical angle, this returns the full
    // angle, floored at 0.01.
    return std::max(0.01f, 2.0f * std::atan(-m[2].w / m[1].y));
}

float2 barycentric2D(const float2& p, const float2& a, const float2& b, const float2& c) {
    auto area = [](const float2& u, const float2& v, const float2& w) {
        return (v.x - u.x) * (w.y - u.y) - (w.x - u.x) * (v.y - u.y);
    };
    const float total = area(a, b, c);
    // The pair holds the weights of b and c, and a's weight is one minus both. For example, a
    // (0,0), b (1,0), c (0,1) and p (0.25, 0.5) give (0.25, 0.5).
    return {area(c, a, p) / total, area(a, b, p) / total};
}

float RandomGenerator::next() {
    // A linear congruential step. The low 24 bits scaled by 2^-24 give a value in [0, 1).
    state = state * 1664525u + 1013904223u;
    return float(state & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

} // namespace Kova
