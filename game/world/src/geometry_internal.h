#pragma once
// Host-side pieces shared by the geometry helpers and the floor search.
#include <algorithm>
#include <cstdint>

#include <game/kit.h>

namespace game::world::detail {

struct Vec3 {
    float x, y, z;
};

inline Vec3 sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 read_vec(uint8_t* rdram, uint32_t addr);
void write_vec(uint8_t* rdram, uint32_t addr, Vec3 v);
Vec3 read_int_point(uint8_t* rdram, uint32_t addr);
float square_root(uint8_t* rdram, MipsContext* ctx, float x);
// The unit normal of (P1 - P0) x (P2 - P0); all zeros for a degenerate triangle.
Vec3 unit_normal(uint8_t* rdram, MipsContext* ctx, const Vec3 p[3]);
// Writes the plane through the three points at `out`; nothing when they are collinear.
void plane_through(uint8_t* rdram, MipsContext* ctx, const Vec3 p[3], uint32_t out);
float cosine_to_angle(uint8_t* rdram, float cosine);
// The crossing count of the triangle tests, on coordinates relative to the point.
bool odd_crossings(const float u[3], const float w[3]);
// The triangle test seen from above, with its bounding rejections.
bool inside_from_above(const Vec3 p[3], float x, float y);

} // namespace game::world::detail
