// Collision of spheres with the level's polygons: the query record, the walks of a
// region's box tree with the query box, the exact point-triangle distance, the push-out
// responses of walls, steps and ground, the object collision with its neighbouring
// regions, and the ground check.
#include <game/world/collision.h>
#include <game/world/functions.h>

#include "cell_walk.h"

#include <algorithm>
#include <cmath>

using namespace game;
using namespace game::world;
using namespace game::world::collision;
using namespace mips_reg;

namespace {

// Called with a0 = point address and a1 = connection index; the distance comes back in f0.
// walk_neighbours enters the region beyond a connection only when the reach is strictly greater
// than this distance, so a NaN distance never enters.
constexpr uint32_t kConnectionDistance = 0x800187D8; // a0 = point, a1 = connection; f0
constexpr uint32_t kSquareRoot = 0x80042F40;
// The word holds the address of the connection array; each record is 72 bytes, and the s16 at +2
// is the region on the far side.
constexpr uint32_t kConnections = 0x80133A50; // word: 72-byte connection records
constexpr uint32_t kConnectionSize = 72, kConnectionOther = 2;
// Halfword offsets in a 68-byte region record: the index of its first connection and how many
// follow.
constexpr uint32_t kRegionFirstConnection = 16, kRegionConnectionCount = 18;

float f32(uint8_t* rdram, uint32_t addr) {
    return MEM_F32(addr);
}

uint32_t region_record(uint8_t* rdram, int32_t r) {
    return MEM_WU(kRegions) + kRegionSize * static_cast<uint32_t>(r);
}

// A region counts as loaded when the byte at +3 of its record is nonzero. Callers check this
// before make_current, because walks read the region's cell, polygon and vertex arrays.
bool present(uint8_t* rdram, int32_t r) {
    return MEM_BU(region_record(rdram, r) + region::kPresent) != 0;
}

// Every walk reads the kCur* words that func_80013E90 fills from the region record, so this must
// run before each walk. After walk_neighbours, the last neighbour walked stays current.
void make_current(uint8_t* rdram, MipsContext* ctx, int32_t r) {
    set_reg32(ctx, a0, static_cast<uint32_t>(r));
    func_80013E90(rdram, ctx);
}

// Walks the current region's tree with the query box and answers each polygon that has
// all the bits of `need` and none of `refuse`.
void walk(uint8_t* rdram, MipsContext* ctx, uint32_t need, uint32_t refuse, uint32_t caller) {
    // The box comes from the kBox scratch words, so the caller must fill them first; both
    // func_80022F54 and func_800231B0 do. The box is x min, x max, y min, y max, z min, z max.
    const int32_t box[6] = {MEM_W(kBox),      MEM_W(kBox + 4),  MEM_W(kBox + 8),
                            MEM_W(kBox + 12), MEM_W(kBox + 16), MEM_W(kBox + 20)};
    detail::walk_cells(rdram, ctx, box, "collision walk of region", caller, [&](uint32_t polygon) {
        const uint32_t flags = MEM_WU(MEM_WU(kCurPolygons) + kPolygonSize * polygon + 8);
        // For example, with need 0x100 and refuse 0x800, flags 0x180 pass and flags 0x900 are
        // skipped.
        if ((flags & need) != need || (flags & refuse) != 0) return;
        set_reg32(ctx, a0, polygon);
        // v0 = 1 means the triangle's bounds meet the query box and func_80022800 has filled the
        // scratch triangle, plane, texture and polygon-flag words that func_8002255C then reads.
        func_80022800(rdram, ctx);
        if (reg32(ctx, v0) == 1) func_8002255C(rdram, ctx);
    });
}

// The query's walk of the other regions of the current one's connections that a sphere
// of radius `reach` at `point` enters. A region beyond a connection that is not in
// memory is skipped.
void walk_neighbours(uint8_t* rdram, MipsContext* ctx, int32_t region, uint32_t point, float reach,
                     void (*walk_fn)(uint8_t*, MipsContext*)) {
    const uint32_t rec = region_record(rdram, region);
    const uint32_t first = MEM_HU(rec + kRegionFirstConnection), n = MEM_HU(rec + kRegionConnectionCount);
    // Connections are stored consecutively, so the region's connections are the indexes first
    // through first + n - 1.
    for (uint32_t k = first; k < first + n; k++) {
        set_reg32(ctx, a0, point);
        set_reg32(ctx, a1, k);
        call_function(rdram, ctx, kConnectionDistance);
        if (!(reach > freg(ctx, 0))) continue;
        const int32_t other = MEM_H(MEM_WU(kConnections) + kConnectionSize * k + kConnectionOther);
        if (!present(rdram, other)) continue;
        make_current(rdram, ctx, other);
        walk_fn(rdram, ctx);
    }
}

// The terms of the point-triangle distance.
struct Terms {
    // For base B, edges E0 and E1, and D = B - P: a = E0·E0, b = E0·E1, c = E1·E1, d = E0·D, e =
    // E1·D, f = D·D. The squared distance to B + sE0 + tE1 is then as² + 2bst + ct² + 2ds + 2et +
    // f. det = ac - b² is zero when the edges are parallel or of zero length.
    float a, b, c, d, e, f, det;
};

// The triangle is nine floats: the base point at +0, the first edge at +12 and the second edge at
// +24.
Terms terms(uint8_t* rdram, uint32_t p, uint32_t tri) {
    const float bx = f32(rdram, tri), by = f32(rdram, tri + 4), bz = f32(rdram, tri + 8);
    const float e0x = f32(rdram, tri + 12), e0y = f32(rdram, tri + 16), e0z = f32(rdram, tri + 20);
    const float e1x = f32(rdram, tri + 24), e1y = f32(rdram, tri + 28), e1z = f32(rdram, tri + 32);
    const float dx = bx - f32(rdram, p), dy = by - f32(rdram, p + 4), dz = bz - f32(rdram, p + 8);
    Terms t;
    t.a = (e0x * e0x + e0y * e0y) + e0z * e0z;
    t.b = (e0x * e1x + e0y * e1y) + e0z * e1z;
    t.c = (e1x * e1x + e1y * e1y) + e1z * e1z;
    t.d = (e0x * dx + e0y * dy) + e0z * dz;
    t.e = (e1x * dx + e1y * dy) + e1z * dz;
    t.f = (dx * dx + dy * dy) + dz * dz;
    t.det = t.a * t.c - t.b * t.b;
    return t;
}

constexpr float kDegenerateDistance = 500.0f;

} // namespace

// Takes the point in a0 and the triangle in a1, writes s through a2 and t through a3, and returns
// the distance in f0. On the degenerate early return, s and t are left unwritten.
extern "C" void func_80021E30(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), tri = reg32(ctx, a1), s_out = reg32(ctx, a2), t_out = reg32(ctx, a3);
    const Terms k = terms(rdram, p, tri);
    if (k.det == 0.0f) {
        set_freg(ctx, 0, kDegenerateDistance);
        return;
    }
    const float a = k.a, b = k.b, c = k.c, d = k.d, e = k.e, f = k.f;
    const float one = static_cast<float>(vantor::mem_read_f64(rdram, kOneConstant));
    // This is the unconstrained minimum of the quadratic. Worked case: base at the origin, E0 =
    // (1,0,0), E1 = (0,1,0), P = (0.25,0.25,1). That gives d = e = -0.25, f = 1.125 and det = 1,
    // so s = t = 0.25. This lies inside the triangle, general() gives 1.0, and the distance is 1.
    float s = (b * e - c * d) / k.det, t = (b * d - a * e) / k.det;
    float sqr;
    auto general = [&] { return s * (a * s + b * t + 2.0f * d) + t * (b * s + c * t + 2.0f * e) + f; };
    // Along the edge t = 0 and along s = 0.
    auto edge_s = [&] {
        t = 0.0f;
        if (d >= 0.0f) {
            s = 0.0f;
            sqr = f;
        } else if (-d >= a) {
            s = 1.0f;
            sqr = a + 2.0f * d + f;
        } else {
            s = -d / a;
            sqr = d * s + f;
        }
    };
    auto edge_t = [&] {
        s = 0.0f;
        if (e >= 0.0f) {
            t = 0.0f;
            sqr = f;
        } else if (-e >= c) {
            t = 1.0f;
            sqr = c + 2.0f * e + f;
        } else {
            t = -e / c;
            sqr = e * t + f;
        }
    };
    if (s + t <= one) {
        if (s < 0.0f) {
            if (t < 0.0f && d < 0.0f) {
                edge_s(); // region 4, nearer along t = 0
            } else {
                edge_t(); // regions 3 and 4
            }
        } else if (t < 0.0f) {
            edge_s(); // region 5
        } else {
            sqr = general(); // region 0
        }
    } else if (s < 0.0f) { // region 2
        // Here s < 0 and s + t > 1. If c + e > b + d, the squared distance falls toward s along
        // the edge s + t = 1, so the minimum is on that edge. Otherwise it is the corner t = 1 or
        // lies along s = 0.
        const float tmp0 = b + d, tmp1 = c + e;
        if (tmp1 > tmp0) {
            const float numer = tmp1 - tmp0, denom = a - 2.0f * b + c;
            if (numer >= denom) {
                s = 1.0f;
                t = 0.0f;
                sqr = a + 2.0f * d + f;
            } else {
                s = numer / denom;
                t = 1.0f - s;
                sqr = general();
            }
        } else if (tmp1 <= 0.0f) {
            s = 0.0f;
            t = 1.0f;
            sqr = c + 2.0f * e + f;
        } else {
            edge_t();
        }
    } else if (t < 0.0f) { // region 6
        const float tmp0 = b + e, tmp1 = a + d;
        if (tmp1 > tmp0) {
            const float numer = tmp1 - tmp0, denom = a - 2.0f * b + c;
            if (numer >= denom) {
                t = 1.0f;
                s = 0.0f;
                sqr = c + 2.0f * e + f;
            } else {
                t = numer / denom;
                s = 1.0f - t;
                sqr = general();
            }
        } else if (tmp1 <= 0.0f) {
            t = 0.0f;
            s = 1.0f;
            sqr = a + 2.0f * d + f;
        } else {
            edge_s();
        }
    } else { // region 1
        // Here s + t > 1 with both parameters non-negative, so the minimum lies on the edge s + t
        // = 1. denom is |E0 - E1|², and s = numer/denom is clamped to [0,1].
        const float numer = c + e - b - d;
        if (numer <= 0.0f) {
            s = 0.0f;
            t = 1.0f;
            sqr = c + 2.0f * e + f;
        } else {
            const float denom = a - 2.0f * b + c;
            if (numer >= denom) {
                s = 1.0f;
                t = 0.0f;
                sqr = a + 2.0f * d + f;
            } else {
                s = numer / denom;
                t = 1.0f - s;
                sqr = general();
            }
        }
    }
    MEM_F32(s_out) = s;
    MEM_F32(t_out) = t;
    // fabs absorbs a slightly negative squared distance from rounding. A NaN goes to the game's
    // square root at kSquareRoot, with its double argument in f12 and its result in f0.
    const double value = std::fabs(static_cast<double>(sqr));
    double root;
    if (std::isnan(value)) {
        ctx->f[12].d = value;
        call_function(rdram, ctx, kSquareRoot);
        root = ctx->f[0].d;
    } else {
        root = std::sqrt(value);
    }
    set_freg(ctx, 0, static_cast<float>(root));
}

// Takes the sphere centre in a0 and the radius's bits in a1. It returns the distance in f0, or r +
// 1 when there is no contact, so the caller's test d >= r rejects that case.
extern "C" void func_8002238C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0);
    const float r = bits_to_float(reg32(ctx, a1));
    StackFrame frame(ctx, 0x48);
    // The float triangle (base and two edges) and the s and t outputs live in a 0x48-byte stack
    // frame. The corners come from the integer scratch triangle that func_80022800 filled.
    const uint32_t tri = frame.base() + 0x18, s = frame.base() + 0x3C, t = frame.base() + 0x40;
    float corner[3][3];
    for (uint32_t i = 0; i < 3; i++) {
        for (uint32_t k = 0; k < 3; k++) corner[i][k] = static_cast<float>(MEM_W(kScratchTriangle + 12 * i + 4 * k));
    }
    for (uint32_t k = 0; k < 3; k++) {
        MEM_F32(tri + 4 * k) = corner[0][k];
        MEM_F32(tri + 12 + 4 * k) = corner[1][k] - corner[0][k];
        MEM_F32(tri + 24 + 4 * k) = corner[2][k] - corner[0][k];
    }
    // A degenerate triangle has no nearest point: no contact, whatever the radius.
    if (terms(rdram, p, tri).det == 0.0f) {
        set_freg(ctx, 0, r + 1.0f);
        return;
    }
    set_reg32(ctx, a0, p);
    set_reg32(ctx, a1, tri);
    set_reg32(ctx, a2, s);
    set_reg32(ctx, a3, t);
    func_80021E30(rdram, ctx);
    const float d = freg(ctx, 0);
    if (d >= r) {
        set_freg(ctx, 0, r + 1.0f);
        return;
    }
    // The nearest point is base + s·E0 + t·E1. kPush starts as the vector from the centre to that
    // point and is then normalised in place.
    for (uint32_t k = 0; k < 3; k++) {
        const float q = corner[0][k] + MEM_F32(s) * MEM_F32(tri + 12 + 4 * k) + MEM_F32(t) * MEM_F32(tri + 24 + 4 * k);
        MEM_F32(kNearest + 4 * k) = q;
        MEM_F32(kPush + 4 * k) = q - MEM_F32(p + 4 * k);
    }
    set_reg32(ctx, a0, kPush);
    func_8000C27C(rdram, ctx);
    set_freg(ctx, 0, d);
}

// Takes the polygon index in a0 and returns v0 = 0 when the triangle's bounds miss the query box
// on any axis. For example, a triangle whose x runs from 100 to 200 misses a box whose x runs from
// 210 to 250.
extern "C" void func_80022800(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t n = reg32(ctx, a0);
    const uint32_t polygon = MEM_WU(kCurPolygons) + kPolygonSize * n;
    int32_t c[3][3];
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t v = MEM_WU(kCurVertices) + kVertexSize * MEM_HU(polygon + 2 * i);
        for (uint32_t k = 0; k < 3; k++) c[i][k] = MEM_H(v + 2 * k);
    }
    for (uint32_t k = 0; k < 3; k++) {
        const int32_t lo = std::min({c[0][k], c[1][k], c[2][k]}), hi = std::max({c[0][k], c[1][k], c[2][k]});
        if (hi < MEM_W(kBox + 8 * k) || lo > MEM_W(kBox + 8 * k + 4)) {
            set_reg32(ctx, v0, 0);
            return;
        }
    }
    for (uint32_t i = 0; i < 3; i++) {
        for (uint32_t k = 0; k < 3; k++) MEM_W(kScratchTriangle + 12 * i + 4 * k) = c[i][k];
    }
    // The halfword at +6 is sign-extended into kTexture. The polygon's 16-byte plane and its flag
    // word are copied beside it, so the response needs no polygon index.
    MEM_W(kTexture) = MEM_H(polygon + 6);
    const uint32_t plane = MEM_WU(kCurPlanes) + kPlaneSize * n;
    for (uint32_t i = 0; i < 16; i += 4) MEM_WU(kPlane + i) = MEM_WU(plane + i);
    MEM_WU(kQuery + query::kPolygonFlags) = MEM_WU(polygon + 8);
    set_reg32(ctx, v0, 1);
}

extern "C" void func_8002255C(uint8_t* rdram, MipsContext* ctx) {
    const float radius = MEM_F32(kQuery + query::kRadius);
    set_reg32(ctx, a0, kQuery + query::kCentre);
    set_reg32(ctx, a1, float_to_bits(radius));
    func_8002238C(rdram, ctx);
    const float d = freg(ctx, 0);
    if (d >= radius) return;
    const float depth = radius - d;
    // kPush becomes the penetration vector. For example, radius 10 at distance 4 gives depth 6; a
    // unit push of (0,0,-1) becomes (0,0,-6), and subtracting it raises the centre by 6.
    for (uint32_t k = 0; k < 12; k += 4) MEM_F32(kPush + k) = MEM_F32(kPush + k) * depth;
    MEM_BU(kQuery + query::kTouched) = 1;

    const uint32_t centre = kQuery + query::kCentre, velocity = kQuery + query::kVelocity;
    auto sub = [&](uint32_t addr, float value) { MEM_F32(addr) = MEM_F32(addr) - value; };
    const float px = MEM_F32(kPush), py = MEM_F32(kPush + 4);
    if (MEM_WU(kQuery + query::kPolygonFlags) & kPolyStep) {
        const int32_t top =
            std::max({MEM_W(kScratchTriangle + 8), MEM_W(kScratchTriangle + 20), MEM_W(kScratchTriangle + 32)});
        // The step's limit is its highest corner raised by the query's centre offset, truncated.
        // For example, top 100 and offset 20 give 120. A centre below that climbs the step instead
        // of being stopped.
        const float limit = static_cast<float>(trunc_w(MEM_F32(kQuery + query::kOffset) + static_cast<float>(top)));
        if (MEM_F32(centre + 8) < limit) {
            MEM_BU(kQuery + query::kLanded) = 1;
            // Forcing the push's third component non-positive means the subtraction only ever
            // raises the centre. The x and y velocity are left alone, so the body keeps its
            // horizontal motion over the step.
            MEM_F32(kPush + 8) = -std::fabs(MEM_F32(kPush + 8));
            const float pz = MEM_F32(kPush + 8);
            sub(centre, px);
            sub(centre + 4, py);
            sub(velocity + 8, pz);
            sub(centre + 8, pz);
            return;
        }
    }
    const float pz = MEM_F32(kPush + 8);
    // A plane whose third normal component is below the game-data limit takes this ground branch.
    // Fast upward velocity above 2048, or a centre outside the triangle, gives no push at all.
    if (static_cast<double>(MEM_F32(kPlane + 8)) < vantor::mem_read_f64(rdram, kGroundNormalLimit)) {
        if (MEM_F32(velocity + 8) > 2048.0f) return;
        set_freg(ctx, 12, MEM_F32(centre));
        set_freg(ctx, 14, MEM_F32(centre + 4));
        func_8000AECC(rdram, ctx);
        if (reg32(ctx, v0) == 0) return;
        MEM_BU(kQuery + query::kLanded) = 1;
        // Without the 0x4000 query flag, landing zeroes the vertical velocity and lifts only the
        // centre. With the flag, it falls through to the full push below.
        if ((MEM_WU(kQuery + query::kFlags) & kQueryWallPush) == 0) {
            MEM_F32(velocity + 8) = 0.0f;
            sub(centre + 8, pz);
            return;
        }
    }
    // Velocity changes by the same push as the centre. func_800231B0 and func_80022F54 both detect
    // contact from this velocity change.
    sub(velocity, px);
    sub(velocity + 4, py);
    sub(centre, px);
    sub(centre + 4, py);
    sub(velocity + 8, pz);
    sub(centre + 8, pz);
}

extern "C" void func_80022A48(uint8_t* rdram, MipsContext* ctx) {
    walk(rdram, ctx, kPolySolid, 0, 0x80022A48);
}

extern "C" void func_80022BF4(uint8_t* rdram, MipsContext* ctx) {
    walk(rdram, ctx, kPolySolid, kPolyNotForCamera, 0x80022BF4);
}

extern "C" void func_80022DA8(uint8_t* rdram, MipsContext* ctx) {
    walk(rdram, ctx, kPolySolidForFlagged, 0, 0x80022DA8);
}

// Takes a point in a0 (three floats) and a radius's bits in a1. It returns v0 = 1 and overwrites
// the point when some polygon pushed it. It returns v0 = 0, leaving the point unchanged, when
// nothing pushed it or its region is not loaded.
extern "C" void func_80022F54(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0);
    const float r = bits_to_float(reg32(ctx, a1));
    const float x = MEM_F32(p), y = MEM_F32(p + 4), z = MEM_F32(p + 8);
    set_freg(ctx, 12, x);
    set_freg(ctx, 14, y);
    set_reg32(ctx, a2, float_to_bits(z));
    func_800153E4(rdram, ctx);
    const int32_t region = reg32s(ctx, v0);
    if (!present(rdram, region)) {
        set_reg32(ctx, v0, 0);
        return;
    }
    const float c[3] = {x, y, z};
    for (uint32_t k = 0; k < 3; k++) {
        MEM_W(kBox + 8 * k) = trunc_w(c[k] - r);
        MEM_W(kBox + 8 * k + 4) = trunc_w(c[k] + r);
    }
    MEM_BU(kQuery + query::kTouched) = 0;
    MEM_BU(kQuery + query::kLanded) = 0;
    for (uint32_t k = 0; k < 3; k++) {
        MEM_F32(kQuery + query::kCentre + 4 * k) = c[k];
        // The velocity starts at zero, so any push shows up as a nonzero velocity; that is how
        // moved is judged below.
        MEM_F32(kQuery + query::kVelocity + 4 * k) = 0.0f;
    }
    MEM_F32(kQuery + query::kOffset) = 0.0f;
    MEM_F32(kQuery + query::kRadius) = r;
    MEM_WU(kQuery + query::kFlags) = kQueryWallPush;
    make_current(rdram, ctx, region);
    func_80022BF4(rdram, ctx);
    walk_neighbours(rdram, ctx, region, p, r, func_80022BF4);
    bool moved = false;
    for (uint32_t k = 0; k < 3; k++) moved = moved || MEM_F32(kQuery + query::kVelocity + 4 * k) != 0.0f;
    if (moved) {
        for (uint32_t k = 0; k < 12; k += 4) MEM_F32(p + k) = MEM_F32(kQuery + query::kCentre + k);
    }
    set_reg32(ctx, v0, moved ? 1 : 0);
}

// Takes the object in a0; the word at +0x14 is its shape, which is read with the body field
// offsets. Contact is cleared before the early return, so an object in an unloaded region reports
// no contact.
extern "C" void func_800231B0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t o = reg32(ctx, a0);
    const uint32_t s = MEM_WU(o + object::kShape);
    MEM_BU(s + shape::kContact) = 0;
    const int32_t region = MEM_H(s + body::kRegion);
    if (!present(rdram, region)) return;
    const int32_t g = MEM_H(s + body::kRadius);
    // A radius above kMaxRadius is capped, and the centre is lowered by the excess so the lowest
    // point stays put. For example, radius 200 gives e = 40 and r = 160, and the bottom stays at Z
    // + offset - 200.
    const int32_t e = g > kMaxRadius ? g - kMaxRadius : 0;
    const int32_t r = g - e;
    // Positions are in 1/1024 units, and integer division truncates toward zero: -1500 gives -1.
    const int32_t X = MEM_W(s) / 1024, Y = MEM_W(s + 4) / 1024, Z = MEM_W(s + 8) / 1024;
    const int32_t centre_height = MEM_H(s + body::kCentreOffset);
    const int32_t zc = centre_height + Z - e;
    const int32_t box[6] = {X - r, X + r, Y - r, Y + r, zc - r, zc + r};
    for (uint32_t i = 0; i < 6; i++) MEM_W(kBox + 4 * i) = box[i];

    const float offset = static_cast<float>(centre_height - e);
    MEM_F32(kQuery + query::kOffset) = offset;
    // The query starts from the shape's landed byte, and the response only ever sets it. This
    // function therefore never clears landed.
    MEM_BU(kQuery + query::kLanded) = MEM_BU(s + shape::kLanded);
    MEM_BU(kQuery + query::kTouched) = 0;
    MEM_BU(kQuery + query::kExtra) = 0;
    float shape_velocity[3];
    for (uint32_t k = 0; k < 3; k++) {
        const float c = static_cast<float>(MEM_W(s + 4 * k)) / 1024.0f;
        MEM_F32(kQuery + query::kCentre + 4 * k) = k == 2 ? c + offset : c;
        shape_velocity[k] = static_cast<float>(MEM_W(s + shape::kVelocity + 4 * k)) / 1024.0f;
        MEM_F32(kQuery + query::kVelocity + 4 * k) = shape_velocity[k];
    }
    MEM_F32(kQuery + query::kRadius) = static_cast<float>(r);
    const uint32_t flags = MEM_WU(o);
    MEM_WU(kQuery + query::kFlags) = flags;
    // Object flag 0x10 selects the walk of polygons with 0x1000; all other objects collide with
    // 0x100 polygons.
    void (*const walk_fn)(uint8_t*, MipsContext*) = (flags & 0x10) ? func_80022DA8 : func_80022A48;
    make_current(rdram, ctx, region);
    walk_fn(rdram, ctx);
    {
        StackFrame frame(ctx, 0x28);
        // The neighbour test uses the uncapped radius g, and a centre without the e lowering. The
        // kBox used inside each neighbour stays the capped box built above.
        const uint32_t p = frame.base() + 0x18;
        MEM_F32(p) = static_cast<float>(X);
        MEM_F32(p + 4) = static_cast<float>(Y);
        MEM_F32(p + 8) = static_cast<float>(Z + centre_height);
        walk_neighbours(rdram, ctx, region, p, static_cast<float>(g), walk_fn);
    }

    // A velocity changed by any push means contact.
    for (uint32_t k = 0; k < 3; k++) {
        if (MEM_F32(kQuery + query::kVelocity + 4 * k) != shape_velocity[k]) MEM_BU(s + shape::kContact) = 1;
    }
    if ((flags & 0x20000) && MEM_BU(s + shape::kContact) != 0 && MEM_H(s + shape::kResetOnContact) > 0) {
        MEM_H(s + shape::kResetOnContact) = -1;
    }
    // kPushSum accumulates each object's velocity change until func_80023700 clears it.
    // func_8002371C reads it afterwards, so the order is: reset, the collisions, then the ground
    // check.
    for (uint32_t k = 0; k < 3; k++) {
        MEM_F32(kPushSum + 4 * k) =
            MEM_F32(kPushSum + 4 * k) + (MEM_F32(kQuery + query::kVelocity + 4 * k) - shape_velocity[k]);
    }
    MEM_BU(s + shape::kLanded) = MEM_BU(kQuery + query::kLanded);
    MEM_BU(s + shape::kExtra) = MEM_BU(kQuery + query::kExtra);
    MEM_W(s) = trunc_w(MEM_F32(kQuery + query::kCentre) * 1024.0f);
    MEM_W(s + 4) = trunc_w(MEM_F32(kQuery + query::kCentre + 4) * 1024.0f);
    // The offset added to the query's z is removed before converting back to 1/1024 units with
    // truncation.
    MEM_W(s + 8) = trunc_w((MEM_F32(kQuery + query::kCentre + 8) - offset) * 1024.0f);
    for (uint32_t k = 0; k < 3; k++) {
        MEM_W(s + shape::kVelocity + 4 * k) = trunc_w(MEM_F32(kQuery + query::kVelocity + 4 * k) * 1024.0f);
    }
}

extern "C" void func_80023700(uint8_t* rdram, MipsContext*) {
    for (uint32_t k = 0; k < 12; k += 4) MEM_F32(kPushSum + k) = 0.0f;
}

// Object flag 0x40000 skips the check. kPushSum is normalised in place, so the final test compares
// the z of the push's unit direction.
extern "C" void func_8002371C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t o = reg32(ctx, a0);
    if (MEM_WU(o) & 0x40000) return;
    const uint32_t s = MEM_WU(o + object::kShape);
    set_reg32(ctx, a0, kPushSum);
    func_8000C27C(rdram, ctx);
    // With floor rule 0x400, the shape is clamped up to its floor height. It lands when it is
    // within 10240 (10 whole units) above the floor, its vertical velocity is at most 2048, and
    // the byte at +0x55 is nonzero.
    if (MEM_H(o + object::kFloorRule) & 0x400) {
        const int32_t floor = MEM_W(s + body::kFloorHeight);
        if (MEM_W(s + 8) < floor) MEM_W(s + 8) = floor;
        if (MEM_BU(s + shape::kLanded) != 0) return;
        if (MEM_W(s + 8) - floor < 10240 && MEM_W(s + shape::kVelocity + 8) <= 2048 && MEM_BU(s + body::kSlope) != 0) {
            MEM_BU(s + shape::kLanded) = 1;
            MEM_W(s + shape::kVelocity + 8) = 0;
        }
    }
    if (MEM_BU(s + shape::kLanded) == 0 &&
        static_cast<double>(MEM_F32(kPushSum + 8)) > vantor::mem_read_f64(rdram, kLandedPushZ)) {
        MEM_BU(s + shape::kLanded) = 1;
        MEM_W(s + shape::kVelocity + 8) = 0;
    }
}

// Does nothing and leaves every register as it was.
extern "C" void func_8002478C(uint8_t*, MipsContext*) {}
