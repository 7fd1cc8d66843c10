/*
 * Defines value types float2, float3 and float4, with componentwise arithmetic, dot and cross
 * products, and a 4x4 float matrix built from four float4 rows. Every constructor and every
 * operator except length is constexpr, so the helpers can run at compile time. The matrix helpers
 * (mul, transpose, inverse) all index rows through operator[], so the row layout set by float4x4
 * is what they work on.
 */
#pragma once

// Small vector and matrix types shared by the renderer. Matrices are four float4 rows in
// row-vector convention: a point is multiplied from the left (p x M), the translation is
// the fourth row, and A x B applies A first.

#include <cmath>
#include <cstdint>

namespace Kova {

struct float2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr float2() = default;
    constexpr float2(float x, float y) : x(x), y(y) {}
    // Index 0 gives x and every other index gives y; no index is rejected.
    constexpr float& operator[](int i) { return i == 0 ? x : y; }
    constexpr float operator[](int i) const { return i == 0 ? x : y; }
    friend constexpr bool operator==(const float2&, const float2&) = default;
};

struct float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr float3() = default;
    constexpr float3(float x, float y, float z) : x(x), y(y), z(z) {}
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    friend constexpr bool operator==(const float3&, const float3&) = default;
};

struct float4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr float4() = default;
    constexpr float4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    // With the translation in the fourth row, w = 1 makes mul pick up the translation (a point)
    // and w = 0 leaves it out (a direction).
    constexpr float4(const float3& v, float w) : x(v.x), y(v.y), z(v.z), w(w) {}
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr float3 xyz() const { return {x, y, z}; }
    friend constexpr bool operator==(const float4&, const float4&) = default;
};

constexpr float2 operator+(const float2& a, const float2& b) {
    return {a.x + b.x, a.y + b.y};
}
constexpr float2 operator-(const float2& a, const float2& b) {
    return {a.x - b.x, a.y - b.y};
}
constexpr float2 operator*(const float2& a, float s) {
    return {a.x * s, a.y * s};
}

constexpr float3 operator+(const float3& a, const float3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr float3 operator-(const float3& a, const float3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr float3 operator*(const float3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
constexpr float dot(const float3& a, const float3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Right-handed order: cross((1,0,0), (0,1,0)) gives (0·0 − 0·1, 0·0 − 1·0, 1·1 − 0·0) = (0,0,1).
constexpr float3 cross(const float3& a, const float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(const float3& v) {
    return std::sqrt(dot(v, v));
}

constexpr float4 operator+(const float4& a, const float4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr float4 operator-(const float4& a, const float4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
constexpr float4 operator*(const float4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
// Componentwise product, not a dot product; mul uses the float4-times-scalar overload instead.
constexpr float4 operator*(const float4& a, const float4& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
constexpr float dot(const float4& a, const float4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

struct float4x4 {
    // A default-constructed matrix is the identity, not zero; zero() is the way to get an all-zero
    // matrix.
    float4 rows[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    constexpr float4x4() = default;
    constexpr float4x4(const float4& r0, const float4& r1, const float4& r2, const float4& r3) : rows{r0, r1, r2, r3} {}
    static constexpr float4x4 identity() { return {}; }
    static constexpr float4x4 zero() { return {{}, {}, {}, {}}; }
    // Sixteen floats in row-major order.
    static constexpr float4x4 fromArray(const float* m) {
        return {{m[0], m[1], m[2], m[3]},
                {m[4], m[5], m[6], m[7]},
                {m[8], m[9], m[10], m[11]},
                {m[12], m[13], m[14], m[15]}};
    }

    constexpr float4& operator[](int r) { return rows[r]; }
    constexpr const float4& operator[](int r) const { return rows[r]; }
    friend constexpr bool operator==(const float4x4&, const float4x4&) = default;
};
// The assertion rules out padding, so the 16 floats lie contiguously in the same row-major order
// that fromArray reads.
static_assert(sizeof(float4x4) == 64);

// Row vector times matrix: the sum over k of v[k] x row k.
constexpr float4 mul(const float4& v, const float4x4& m) {
    // Example: v = (1,2,3,1) and an identity matrix with row 3 = (10,20,30,1) give (11,22,33,1);
    // with w = 0 row 3 adds nothing.
    return m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w;
}

// A x B: applies A first.
constexpr float4x4 mul(const float4x4& a, const float4x4& b) {
    // Row i of the product is row i of A carried through B, so mul(mul(v, A), B) equals mul(v,
    // mul(A, B)).
    return {mul(a[0], b), mul(a[1], b), mul(a[2], b), mul(a[3], b)};
}

constexpr float4x4 transpose(const float4x4& m) {
    // Row i of the result holds column i of m, read down the four rows.
    return {{m[0].x, m[1].x, m[2].x, m[3].x},
            {m[0].y, m[1].y, m[2].y, m[3].y},
            {m[0].z, m[1].z, m[2].z, m[3].z},
            {m[0].w, m[1].w, m[2].w, m[3].w}};
}

// General inverse by cofactors; a singular matrix gives a matrix of infinities or NaNs.
float4x4 inverse(const float4x4& m);

} // namespace Kova
