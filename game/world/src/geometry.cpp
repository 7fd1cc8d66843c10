// Geometry helpers: vectors of three floats, planes through three points, distances,
// line and plane intersection, the nearest point of a segment, the triangle test seen
// from above, and the byte loops behind the game's memory copy and fill.
#include <game/world/functions.h>

#include <cmath>

#include "geometry_internal.h"

using namespace game;
using namespace game::world;
using namespace mips_reg;

namespace game::world::detail {

Vec3 read_vec(uint8_t* rdram, uint32_t addr) {
    return {MEM_F32(addr), MEM_F32(addr + 4), MEM_F32(addr + 8)};
}

void write_vec(uint8_t* rdram, uint32_t addr, Vec3 v) {
    MEM_F32(addr) = v.x;
    MEM_F32(addr + 4) = v.y;
    MEM_F32(addr + 8) = v.z;
}

// Signed words are converted to float without the 1/1024 scaling.
Vec3 read_int_point(uint8_t* rdram, uint32_t addr) {
    return {static_cast<float>(MEM_W(addr)), static_cast<float>(MEM_W(addr + 4)), static_cast<float>(MEM_W(addr + 8))};
}

float square_root(uint8_t* rdram, MipsContext* ctx, float x) {
    set_freg(ctx, 12, x);
    func_80033D00(rdram, ctx);
    return freg(ctx, 0);
}

// Takes the cross product (p1 - p0) x (p2 - p0). For example, (0,0,0), (1,0,0) and (0,1,0) give
// (0, 0, 1). Collinear or repeated points give a zero vector, which is returned unnormalised.
Vec3 unit_normal(uint8_t* rdram, MipsContext* ctx, const Vec3 p[3]) {
    const Vec3 e1 = sub(p[1], p[0]), e2 = sub(p[2], p[0]);
    Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e2.z * e1.x, e1.x * e2.y - e2.x * e1.y};
    const float len = square_root(rdram, ctx, n.y * n.y + n.x * n.x + n.z * n.z);
    if (len != 0.0f) {
        n = {n.x / len, n.y / len, n.z / len};
    }
    return n;
}

// d = -n·p0, so the plane evaluates to zero at p0. The points (0,0,0), (1,0,0) and (0,1,0) give
// (0, 0, 1, 0). A zero normal leaves out unwritten.
void plane_through(uint8_t* rdram, MipsContext* ctx, const Vec3 p[3], uint32_t out) {
    const Vec3 n = unit_normal(rdram, ctx, p);
    const float len = square_root(rdram, ctx, dot(n, n));
    if (len == 0.0f) {
        return;
    }
    MEM_F32(out) = n.x / len;
    MEM_F32(out + 4) = n.y / len;
    MEM_F32(out + 8) = n.z / len;
    MEM_F32(out + 12) = -(p[0].x * n.x + p[0].y * n.y + p[0].z * n.z) / len;
}

float cosine_to_angle(uint8_t* rdram, float cosine) {
    // Maps a cosine from -1 to 1 onto an index from 0 to 4096, clamped to 4095. So -1 gives 0, 0
    // gives 2048 and 1 gives 4095.
    float x = (cosine + 1.0f) * 2048.0f;
    // A NaN cosine (from a zero-length vector) would index far outside the table; it
    // takes the first entry, as a cosine below -1 does.
    if (x < 0.0f || std::isnan(x)) {
        x = 0.0f;
    } else if (x > 4095.0f) {
        x = 4095.0f;
    }
    const uint32_t i = static_cast<uint32_t>(trunc_w(x));
    return MEM_F32(kCosineToAngle + 4 * i);
}

// Treats (u, w) as points measured from the tested point and counts the edges that cross the
// positive u axis. An odd count means inside. Because the split is on w < 0, a w of zero counts on
// the non-negative side.
bool odd_crossings(const float u[3], const float w[3]) {
    static constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    int crossings = 0;
    for (const auto& edge : kEdges) {
        const int k = edge[0], m = edge[1];
        if ((w[k] < 0.0f) == (w[m] < 0.0f)) {
            continue;
        }
        if (u[k] >= 0.0f && u[m] >= 0.0f) {
            crossings++;
        } else if ((u[k] >= 0.0f || u[m] >= 0.0f) && w[m] - w[k] != 0.0f) {
            // This is u where the edge meets w = 0. For example, the triangle (1,-1), (1,1),
            // (-2,0) has one crossing on edge 0-1, while edge 2-0 meets the axis at u = -2, so the
            // point is inside.
            if (u[k] - (u[m] - u[k]) * w[k] / (w[m] - w[k]) > 0.0f) {
                crossings++;
            }
        }
    }
    return (crossings & 1) != 0;
}

bool inside_from_above(const Vec3 p[3], float x, float y) {
    float u[3], w[3];
    for (int k = 0; k < 3; k++) {
        u[k] = p[k].x - x;
    }
    // The bounding box rejects points early in x and then in y. Points that lie exactly on a box
    // edge pass on to the crossing test.
    if (std::min({u[0], u[1], u[2]}) > 0.0f || std::max({u[0], u[1], u[2]}) < 0.0f) {
        return false;
    }
    for (int k = 0; k < 3; k++) {
        w[k] = p[k].y - y;
    }
    if (std::min({w[0], w[1], w[2]}) > 0.0f || std::max({w[0], w[1], w[2]}) < 0.0f) {
        return false;
    }
    return odd_crossings(u, w);
}

} // namespace game::world::detail

using namespace game::world::detail;

// Copies count bytes from a1 to a0, one byte at a time from the lowest address upward. A count of
// zero copies nothing.
extern "C" void func_800097A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t dst = reg32(ctx, a0), src = reg32(ctx, a1), count = reg32(ctx, a2);
    for (uint32_t i = 0; i < count; i++) {
        MEM_BU(dst + i) = MEM_BU(src + i);
    }
}

extern "C" void func_80009828(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t dst = reg32(ctx, a0), count = reg32(ctx, a2);
    // Only the low byte of a1 is written, count times, starting at a0.
    const uint8_t value = static_cast<uint8_t>(reg32(ctx, a1));
    for (uint32_t i = 0; i < count; i++) {
        MEM_BU(dst + i) = value;
    }
}

extern "C" void func_80033D00(uint8_t*, MipsContext* ctx) {
    // Reads f12 and returns its square root in f0. A negative input gives NaN.
    set_freg(ctx, 0, std::sqrt(freg(ctx, 12)));
}

extern "C" void func_8000C334(uint8_t* rdram, MipsContext* ctx) {
    // Stores the vector at a1 minus the vector at a2 into a0.
    write_vec(rdram, reg32(ctx, a0), sub(read_vec(rdram, reg32(ctx, a1)), read_vec(rdram, reg32(ctx, a2))));
}

extern "C" void func_8000C220(uint8_t* rdram, MipsContext* ctx) {
    const Vec3 d = sub(read_vec(rdram, reg32(ctx, a1)), read_vec(rdram, reg32(ctx, a0)));
    set_freg(ctx, 0, square_root(rdram, ctx, dot(d, d)));
}

// Normalises the vector at a0 in place. A zero vector is left as it is.
extern "C" void func_8000C27C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t addr = reg32(ctx, a0);
    const Vec3 v = read_vec(rdram, addr);
    const float len = square_root(rdram, ctx, dot(v, v));
    if (len != 0.0f) {
        write_vec(rdram, addr, {v.x / len, v.y / len, v.z / len});
    }
}

extern "C" void func_80009ECC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t tri = reg32(ctx, a0);
    // The three float vertices are 12 bytes apart. The unit normal is written to a1.
    const Vec3 p[3] = {read_vec(rdram, tri), read_vec(rdram, tri + 12), read_vec(rdram, tri + 24)};
    write_vec(rdram, reg32(ctx, a1), unit_normal(rdram, ctx, p));
}

extern "C" void func_80009FE0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t tri = reg32(ctx, a0);
    // The same as func_80009ECC, except that the vertices are stored as signed words.
    const Vec3 p[3] = {read_int_point(rdram, tri), read_int_point(rdram, tri + 12), read_int_point(rdram, tri + 24)};
    write_vec(rdram, reg32(ctx, a1), unit_normal(rdram, ctx, p));
}

extern "C" void func_8000A118(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t tri = reg32(ctx, a0);
    const Vec3 p[3] = {read_vec(rdram, tri), read_vec(rdram, tri + 12), read_vec(rdram, tri + 24)};
    plane_through(rdram, ctx, p, reg32(ctx, a1));
}

extern "C" void func_8000A214(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t tri = reg32(ctx, a0);
    const Vec3 p[3] = {read_int_point(rdram, tri), read_int_point(rdram, tri + 12), read_int_point(rdram, tri + 24)};
    plane_through(rdram, ctx, p, reg32(ctx, a1));
}

// Returns a*x + b*y + c*z + d for the point at a0 and the plane at a1. With a unit normal, this is
// the signed distance to the plane.
extern "C" void func_8000A5C4(uint8_t* rdram, MipsContext* ctx) {
    const Vec3 p = read_vec(rdram, reg32(ctx, a0));
    const uint32_t plane = reg32(ctx, a1);
    const float a = MEM_F32(plane), b = MEM_F32(plane + 4), c = MEM_F32(plane + 8), d = MEM_F32(plane + 12);
    set_freg(ctx, 0, ((b * p.y + a * p.x) + c * p.z) + d);
}

extern "C" void func_8000A8BC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t out = reg32(ctx, a0), plane = reg32(ctx, a1);
    const Vec3 pa = read_vec(rdram, reg32(ctx, a2)), pb = read_vec(rdram, reg32(ctx, a3));
    const float a = MEM_F32(plane), b = MEM_F32(plane + 4), c = MEM_F32(plane + 8), d = MEM_F32(plane + 12);
    const Vec3 dir = sub(pb, pa);
    const float den = a * dir.x + b * dir.y + c * dir.z;
    if (den != 0.0f) {
        // t is not limited to the segment, so the whole line through pa and pb is intersected. A
        // line parallel to the plane copies kFallbackPoint instead.
        const float t = -(a * pa.x + b * pa.y + c * pa.z + d) / den;
        write_vec(rdram, out, {pa.x + t * dir.x, pa.y + t * dir.y, pa.z + t * dir.z});
    } else {
        write_vec(rdram, out, read_vec(rdram, kFallbackPoint));
    }
    set_reg32(ctx, v0, out);
}

// Finds the point of segment pa-pb nearest to p, writing it to out and the distance to out+12 and
// f0. When the nearest point is an endpoint, the distance is negated. A segment or offset of zero
// length gives kNoNearestPoint.
extern "C" void func_8000A5FC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t out = reg32(ctx, a0);
    const Vec3 p = read_vec(rdram, reg32(ctx, a1));
    const Vec3 pa = read_vec(rdram, reg32(ctx, a2)), pb = read_vec(rdram, reg32(ctx, a3));
    auto length = [&](Vec3 v) { return square_root(rdram, ctx, dot(v, v)); };

    float distance;
    // A dot product of zero or less means p lies beyond pb, so pb is the nearest point.
    if (dot(sub(pb, pa), sub(pb, p)) <= 0.0f) {
        write_vec(rdram, out, pb);
        distance = -length(sub(p, pb));
    } else if (dot(sub(pa, pb), sub(pa, p)) <= 0.0f) {
        write_vec(rdram, out, pa);
        distance = -length(sub(p, pa));
    } else {
        const Vec3 ab = sub(pb, pa), ap = sub(p, pa);
        const float l = length(ab), m = length(ap);
        if (l * m == 0.0f) {
            distance = kNoNearestPoint;
        } else {
            const float cosine = dot(ab, ap) / (l * m);
            const float angle = cosine_to_angle(rdram, cosine);
            set_freg(ctx, 12, angle);
            call_function(rdram, ctx, kCosine);
            // For example, pa = (0,0,0), pb = (10,0,0) and p = (4,3,0) give l = 10, m = 5 and a
            // cosine of 0.8. If f0 returns 0.8, then t = 0.4, the foot is (4,0,0) and the distance
            // is 3.
            const float t = m * freg(ctx, 0) / l;
            const Vec3 foot{pa.x + t * ab.x, pa.y + t * ab.y, pa.z + t * ab.z};
            write_vec(rdram, out, foot);
            distance = length(sub(p, foot));
        }
    }
    MEM_F32(out + 12) = distance;
    set_freg(ctx, 0, distance);
}

extern "C" void func_800098B8(uint8_t* rdram, MipsContext* ctx) {
    set_freg(ctx, 0, cosine_to_angle(rdram, freg(ctx, 12)));
}

extern "C" void func_8000AECC(uint8_t* rdram, MipsContext* ctx) {
    const Vec3 p[3] = {read_int_point(rdram, kScratchTriangle), read_int_point(rdram, kScratchTriangle + 12),
                       read_int_point(rdram, kScratchTriangle + 24)};
    // The triangle is read as signed words from kScratchTriangle, and the point comes from f12 and
    // f14.
    set_reg32(ctx, v0, inside_from_above(p, freg(ctx, 12), freg(ctx, 14)) ? 1 : 0);
}

// Estimates the distance between two bodies as the largest axis difference plus a quarter of the
// other two. z is measured at the centres, z + 1024*offset. For example, dx = 4096, dy = 1024 and
// dz = 0 give 4352. v0 returns the exact |dz|.
extern "C" void func_8000C38C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), q = reg32(ctx, a1);
    auto abs_diff = [](int32_t a, int32_t b) {
        // The subtraction is done in unsigned arithmetic so it wraps instead of overflowing.
        const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
        return d < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(d)) : d;
    };
    const float dx = static_cast<float>(abs_diff(MEM_W(p + body::kX), MEM_W(q + body::kX)));
    const float dy = static_cast<float>(abs_diff(MEM_W(p + body::kY), MEM_W(q + body::kY)));
    const int32_t zp = static_cast<int32_t>(static_cast<uint32_t>(MEM_W(p + body::kZ)) +
                                            1024u * static_cast<uint32_t>(MEM_H(p + body::kCentreOffset)));
    const int32_t zq = static_cast<int32_t>(static_cast<uint32_t>(MEM_W(q + body::kZ)) +
                                            1024u * static_cast<uint32_t>(MEM_H(q + body::kCentreOffset)));
    const int32_t dz_int = abs_diff(zp, zq);
    const float dz = static_cast<float>(dz_int);
    float largest, m1, m2;
    if (dx >= dy && dx >= dz) {
        largest = dx, m1 = dy, m2 = dz;
    } else if (dy >= dz) {
        largest = dy, m1 = dx, m2 = dz;
    } else {
        largest = dz, m1 = dx, m2 = dy;
    }
    set_freg(ctx, 0, (m1 + m2) * 0.25f + largest);
    set_reg32(ctx, v0, static_cast<uint32_t>(dz_int));
}
