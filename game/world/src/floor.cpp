// Regions of the level and the search for the floor under and the ceiling over a body:
// making a region current, the partition tree, the cell tree, polygon planes and tests,
// and the searches in one region, over all regions and on platform objects.
#include <game/world/functions.h>

#include <cmath>
#include <cstdio>

#include "geometry_internal.h"

using namespace game;
using namespace game::world;
using namespace game::world::detail;
using namespace mips_reg;

namespace {

// Plane coefficients a, b, c and d, such that a*x + b*y + c*z + d is zero for points on the plane.
// One Plane is kept per polygon in the current region's plane table.
struct Plane {
    float a, b, c, d;
};

// Reads from the plane table of whichever region is current. The region must be made current
// before the polygon index means anything.
Plane read_plane(uint8_t* rdram, uint32_t poly) {
    const uint32_t addr = MEM_WU(kCurPlanes) + kPlaneSize * poly;
    return {MEM_F32(addr), MEM_F32(addr + 4), MEM_F32(addr + 8), MEM_F32(addr + 12)};
}

uint32_t polygon_addr(uint8_t* rdram, uint32_t poly) {
    return MEM_WU(kCurPolygons) + kPolygonSize * poly;
}

// The polygon's flag word is at offset 8 of its record. The searches test kPolyCeiling, kPolySolid
// and kPolyMarks in it.
uint32_t polygon_flags(uint8_t* rdram, uint32_t poly) {
    return MEM_WU(polygon_addr(rdram, poly) + 8);
}

// A polygon record begins with halfword vertex indices. The k-th index is at byte 2*k and is
// scaled by kVertexSize into the current vertex table.
uint32_t vertex_addr(uint8_t* rdram, uint32_t poly, uint32_t k) {
    return MEM_WU(kCurVertices) + kVertexSize * MEM_HU(polygon_addr(rdram, poly) + 2 * k);
}

// Vertex coordinates are stored as signed 16-bit whole units at offsets 0, 2 and 4, and are
// widened to float here.
Vec3 vertex(uint8_t* rdram, uint32_t poly, uint32_t k) {
    const uint32_t v = vertex_addr(rdram, poly, k);
    return {static_cast<float>(MEM_H(v)), static_cast<float>(MEM_H(v + 2)), static_cast<float>(MEM_H(v + 4))};
}

// Passes the region through a0 to func_80013E90. That call returns at once when the region is
// already current.
void make_current(uint8_t* rdram, MipsContext* ctx, int32_t r) {
    set_reg32(ctx, a0, static_cast<uint32_t>(r));
    func_80013E90(rdram, ctx);
}

uint32_t cell_addr(uint8_t* rdram, uint32_t c) {
    return MEM_WU(kCurCells) + kCellSize * c;
}

constexpr uint32_t kMaxCollected = 128; // the list ends at the cache word 0x801C8C38

// Collects the leaf cells below cell c whose boxes hold (x, y). A walk deeper than the tree
// has cells (a cycle in the data) or a list that would run past its 128 entries stops the
// game; false then.
bool walk_cells(uint8_t* rdram, MipsContext* ctx, uint32_t c, int32_t x, int32_t y, uint32_t depth = 1) {
    // Depth starts at 1 for the root cell. A tree reported to have N cells may therefore be walked
    // N levels deep before the stop.
    const uint32_t count = MEM_WU(kCurField14);
    if (depth > count) {
        stop_at_tree_cycle(rdram, ctx, 0x8000B498, count);
        return false;
    }
    const uint32_t cell = cell_addr(rdram, c);
    // The box test covers x and y only, is inclusive on every edge, and works in whole units.
    // Height is not checked here.
    if (MEM_H(cell + cell::kXMin) <= x && x <= MEM_H(cell + cell::kXMax) && MEM_H(cell + cell::kYMin) <= y &&
        y <= MEM_H(cell + cell::kYMax)) {
        // A first child of zero marks a leaf cell. An inner cell has both its children walked.
        const uint32_t first = MEM_HU(cell + cell::kFirstChild);
        if (first != 0) {
            // The && stops the walk as soon as a subtree reports a stop, so false travels straight
            // back to the caller.
            return walk_cells(rdram, ctx, first, x, y, depth + 1) &&
                   walk_cells(rdram, ctx, MEM_HU(cell + cell::kSecondChild), x, y, depth + 1);
        }
        // Leaf cells are appended as halfword indices to kCollectedCells, and kCollectedCount
        // holds the length of the list.
        const uint32_t collected = MEM_WU(kCollectedCount);
        if (collected >= kMaxCollected) {
            std::fprintf(stderr, "[Game] func_8000B498: more than %u cells of region %d hold the point\n",
                         kMaxCollected, MEM_W(kCurrentRegion));
            call_endless_stop(rdram, ctx, 0x8000B498);
            return false;
        }
        MEM_HU(kCollectedCells + 2 * collected) = static_cast<uint16_t>(c);
        MEM_WU(kCollectedCount) = collected + 1;
    }
    return true;
}

void collect_cells(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y) {
    // The count is reset first, so every search starts from an empty list. func_8000B498, by
    // contrast, appends to whatever list is already there.
    MEM_WU(kCollectedCount) = 0;
    walk_cells(rdram, ctx, 0, x, y);
}

// The polygon list of a collected leaf cell.
uint32_t cell_list(uint8_t* rdram, uint32_t i) {
    // In a leaf cell the kSecondChild field is not a child. It is an offset in halfwords into the
    // index lists, and the list it points to ends at kListEnd.
    const uint32_t c = MEM_HU(kCollectedCells + 2 * i);
    return MEM_WU(kCurIndexLists) + 2 * MEM_HU(cell_addr(rdram, c) + cell::kSecondChild);
}

bool holds_from_above(uint8_t* rdram, uint32_t poly, float x, float y) {
    // Only the first three vertices are used, so the polygon is treated as a triangle projected
    // onto the x-y plane.
    const Vec3 p[3] = {vertex(rdram, poly, 0), vertex(rdram, poly, 1), vertex(rdram, poly, 2)};
    return inside_from_above(p, x, y);
}

// Projects the triangle onto the two axes that remain after dropping the axis where the normal is
// largest, so a steep or vertical polygon does not flatten to a line. For example, a normal of (0,
// 0, 1) drops z and tests in x and y. When |a| equals |b| and both exceed |c|, the code takes the
// middle branch and drops y.
bool holds_along_axis(uint8_t* rdram, uint32_t poly, Vec3 point) {
    const Plane pl = read_plane(rdram, poly);
    const float aa = std::fabs(pl.a), ab = std::fabs(pl.b), ac = std::fabs(pl.c);
    float u[3], w[3];
    for (uint32_t k = 0; k < 3; k++) {
        const Vec3 v = vertex(rdram, poly, k);
        if (aa > ab && aa > ac) {
            u[k] = v.y - point.y;
            w[k] = v.z - point.z;
        } else if (ab > ac) {
            u[k] = v.x - point.x;
            w[k] = v.z - point.z;
        } else {
            u[k] = v.x - point.x;
            w[k] = v.y - point.y;
        }
    }
    return odd_crossings(u, w);
}

// The polygon's height at (x, y), from its vertex 0 and its plane.
float height_at(uint8_t* rdram, uint32_t poly, float x, float y) {
    // Solves a*x + b*y + c*z + d = 0 for z, measured from vertex 0. For example, with a/c = 1, b =
    // 0 and vertex 0 at (10, 0, 5), the point x = 8 gives h = 5 + 1*2 = 7.
    const Plane pl = read_plane(rdram, poly);
    const Vec3 q = vertex(rdram, poly, 0);
    return q.z + (pl.a / pl.c) * (q.x - x) + (pl.b / pl.c) * (q.y - y);
}

// A polygon takes part in any search only if it carries at least one of these two flags.
constexpr uint32_t kSearchable = kPolyCeiling | kPolySolid;
constexpr uint16_t kListEnd = 0xFFFF;

int32_t current_region(uint8_t* rdram) {
    return MEM_W(kCurrentRegion);
}

int32_t body_z_whole(uint8_t* rdram, uint32_t b) {
    // Positions are kept in 1/1024 units. The shift rounds toward minus infinity, so -1 becomes
    // -1, whereas the /1024 used in func_8000B58C would give 0.
    return MEM_W(b + body::kZ) >> 10;
}

// Calls func_8000B2F4 with x and y passed as float bits in a1 and a2. The result it returns is
// clamped to the range 64 to 255.
int32_t floor_value(uint8_t* rdram, MipsContext* ctx, uint32_t poly, float x, float y) {
    set_reg32(ctx, a0, poly);
    set_reg32(ctx, a1, float_to_bits(x));
    set_reg32(ctx, a2, float_to_bits(y));
    func_8000B2F4(rdram, ctx);
    return reg32s(ctx, v0);
}

// Mode 0 runs the floor search. Any other mode runs the ceiling search. The body's address goes in
// a0.
void search(uint8_t* rdram, MipsContext* ctx, uint32_t mode, uint32_t b) {
    set_reg32(ctx, a0, b);
    (mode == 0 ? func_8000B90C : func_8000BF68)(rdram, ctx);
}

} // namespace

// Copies the region record's table pointers and counts into the kCur* words, which every polygon,
// cell and vertex helper reads. Switching to a region whose present byte is zero calls
// kEndlessStop instead. When the region is already current, the function returns before the
// present byte is rewritten to 0xFF.
extern "C" void func_80013E90(uint8_t* rdram, MipsContext* ctx) {
    const int32_t r = reg32s(ctx, a0);
    if (current_region(rdram) == r) {
        return;
    }
    const uint32_t rec = MEM_WU(kRegions) + kRegionSize * static_cast<uint32_t>(r);
    if (MEM_BU(rec + region::kPresent) == 0) {
        call_function(rdram, ctx, kEndlessStop);
        return;
    }
    MEM_BU(rec + region::kPresent) = 0xFF;
    MEM_W(kCurrentRegion) = r;
    // This halfword becomes the cell-count limit that walk_cells checks its depth against.
    MEM_WU(kCurField14) = MEM_HU(rec + region::kField14);
    MEM_WU(kCurPolygonCount) = MEM_HU(rec + region::kPolygonCount);
    MEM_WU(kCurField18) = MEM_WU(rec + region::kField18);
    MEM_WU(kCurPlanes) = MEM_WU(rec + region::kPlanes);
    MEM_WU(kCurField24) = MEM_WU(rec + region::kField24);
    MEM_WU(kCurField28) = MEM_WU(rec + region::kField28);
    MEM_WU(kCurField2C) = MEM_WU(rec + region::kField2C);
    MEM_WU(kCurCells) = MEM_WU(rec + region::kCells);
    MEM_WU(kCurVertices) = MEM_WU(rec + region::kVertices);
    MEM_WU(kCurPolygons) = MEM_WU(rec + region::kPolygons);
    MEM_WU(kCurIndexLists) = MEM_WU(rec + region::kIndexLists);
    MEM_WU(kCurField40) = MEM_WU(rec + region::kField40);
}

// Finds the region that holds a point by walking a tree of planes from node 0. The point arrives
// as x in f12, y in f14 and z as float bits in a2. A level with exactly one region answers 0
// without reading the tree.
extern "C" void func_800153E4(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_W(kRegionCount) == 1) {
        set_reg32(ctx, v0, 0);
        return;
    }
    const float x = freg(ctx, 12), y = freg(ctx, 14), z = bits_to_float(reg32(ctx, a2));
    const uint32_t nodes = MEM_WU(kPartitionTree);
    int32_t child = 0;
    do {
        const uint32_t node = nodes + kNodeSize * static_cast<uint32_t>(child);
        // The coefficient at +4 multiplies z and the one at +8 multiplies y, which is not the a,
        // b, c order of a polygon plane.
        const float s = MEM_F32(node) * x + MEM_F32(node + 4) * z + MEM_F32(node + 8) * y + MEM_F32(node + 12);
        // The negative side takes the child at 0x12. Zero or positive takes the child at 0x10. A
        // positive child is the next node to visit, and a child of zero or less ends the walk with
        // region -child, so a child of -3 gives region 3.
        child = s < 0.0f ? MEM_H(node + 0x12) : MEM_H(node + 0x10);
    } while (child > 0);
    set_reg32(ctx, v0, static_cast<uint32_t>(-child));
}

extern "C" void func_8000B740(uint8_t* rdram, MipsContext* ctx) {
    collect_cells(rdram, ctx, reg32s(ctx, a0), reg32s(ctx, a1));
}

// Walks from the cell given in the low 16 bits of a0, starting at depth 1. It does not reset the
// collected list first.
extern "C" void func_8000B498(uint8_t* rdram, MipsContext* ctx) {
    walk_cells(rdram, ctx, reg32(ctx, a0) & 0xFFFF, reg32s(ctx, a1), reg32s(ctx, a2));
}

// Rebuilds the plane of every polygon in the current region. A triangle with two equal vertices
// has no normal, and plane_through would leave its entry unwritten, so it is given the fixed plane
// (0, 0, 1, 1) instead.
extern "C" void func_8000A31C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t count = MEM_WU(kCurPolygonCount);
    for (uint32_t i = 0; i < count; i++) {
        const Vec3 p[3] = {vertex(rdram, i, 0), vertex(rdram, i, 1), vertex(rdram, i, 2)};
        auto same = [](Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
        const uint32_t out = MEM_WU(kCurPlanes) + kPlaneSize * i;
        if (same(p[0], p[1]) || same(p[0], p[2]) || same(p[1], p[2])) {
            MEM_F32(out) = 0.0f;
            MEM_F32(out + 4) = 0.0f;
            MEM_F32(out + 8) = 1.0f;
            MEM_F32(out + 12) = 1.0f;
        } else {
            plane_through(rdram, ctx, p, out);
        }
    }
}

extern "C" void func_80009938(uint8_t* rdram, MipsContext* ctx) {
    // Returns 1 in v0 when the point stored at a1 falls inside polygon a0 under the projected
    // test. The test does not check that the point lies on the plane.
    set_reg32(ctx, v0, holds_along_axis(rdram, reg32(ctx, a0), read_vec(rdram, reg32(ctx, a1))) ? 1 : 0);
}

// Intersects the segment s + t*v, for t from 0 to 1, with the polygon's plane, and returns t in
// f0. It returns -1 when v is parallel to the plane, when t falls outside the range, or when the
// hit point is outside the polygon.
extern "C" void func_80009D98(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t poly = reg32(ctx, a0);
    const Vec3 s = read_vec(rdram, reg32(ctx, a1)), v = read_vec(rdram, reg32(ctx, a2));
    const Plane pl = read_plane(rdram, poly);
    float result = -1.0f;
    const float den = pl.a * v.x + pl.b * v.y + pl.c * v.z;
    if (den != 0.0f) {
        // For example, the plane (0, 0, 1, 0) with s.z = 10 and v.z = -20 gives den = -20 and t =
        // -10 / -20 = 0.5, so the hit point is at z = 0.
        const float t = -(pl.a * s.x + pl.b * s.y + pl.c * s.z + pl.d) / den;
        if (!(t < 0.0f || t > 1.0f) && holds_along_axis(rdram, poly, {s.x + t * v.x, s.y + t * v.y, s.z + t * v.z})) {
            result = t;
        }
    }
    set_freg(ctx, 0, result);
}

extern "C" void func_8000A9F4(uint8_t* rdram, MipsContext* ctx) {
    // a0 holds the polygon, and a1 and a2 hold x and y as float bits. v0 is 1 when the polygon
    // covers the point seen from above.
    const bool inside =
        holds_from_above(rdram, reg32(ctx, a0), bits_to_float(reg32(ctx, a1)), bits_to_float(reg32(ctx, a2)));
    set_reg32(ctx, v0, inside ? 1 : 0);
}

// The floor search for the body at a0 in the current region. It finds the highest polygon with a
// negative plane c that lies at or below the body's centre.
extern "C" void func_8000B90C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t b = reg32(ctx, a0);
    const int32_t ix = MEM_W(b + body::kX) >> 10, iy = MEM_W(b + body::kY) >> 10;
    const float x = static_cast<float>(ix), y = static_cast<float>(iy);
    // The probe height is the body's z plus its centre offset, so any floor up to the body's
    // centre counts.
    const float z = static_cast<float>(body_z_whole(rdram, b) + MEM_H(b + body::kCentreOffset));
    collect_cells(rdram, ctx, ix, iy);
    // Starting one below the region's lowest height lets any polygon within the region's range
    // beat the start value.
    float best = static_cast<float>(MEM_H(cell_addr(rdram, 0) + cell::kZMin) - 1);
    int32_t found = -1;
    // The collected cells are visited from the last to the first.
    for (uint32_t i = MEM_WU(kCollectedCount); i-- > 0;) {
        for (uint32_t list = cell_list(rdram, i); MEM_HU(list) != kListEnd; list += 2) {
            const uint32_t poly = MEM_HU(list);
            const uint32_t flags = polygon_flags(rdram, poly);
            if (!(read_plane(rdram, poly).c < 0.0f) || (flags & kSearchable) == 0 ||
                !holds_from_above(rdram, poly, x, y)) {
                continue;
            }
            const float h = height_at(rdram, poly, x, y);
            // When h is NaN, both comparisons fail and the polygon is skipped.
            if (!(h <= z && h > best)) {
                continue;
            }
            // A ceiling-flagged polygon found here is written to the body's ceiling fields and
            // does not move best. When several qualify, the last one visited is kept. Its polygon
            // being set makes func_8000B770 skip its own search.
            if (flags & kPolyCeiling) {
                MEM_H(b + body::kCeilingPolygon) = static_cast<int16_t>(poly);
                MEM_BU(b + body::kCeilingRegion) = static_cast<uint8_t>(current_region(rdram));
                MEM_W(b + body::kCeilingHeight) = trunc_w(h * 1024.0f);
            } else {
                found = static_cast<int32_t>(poly);
                best = h;
            }
        }
    }
    if (found < 0) {
        // When no floor is found, only the height is written. The body's floor polygon and floor
        // region keep their old values.
        MEM_WU(b + body::kFloorHeight) = kNoFloor;
        return;
    }
    const uint32_t poly = static_cast<uint32_t>(found);
    MEM_HU(b + body::kFloorValue) = static_cast<uint16_t>(floor_value(rdram, ctx, poly, x, y));
    MEM_H(b + body::kFloorPolygon) = static_cast<int16_t>(poly);
    MEM_BU(b + body::kFloorRegion) = static_cast<uint8_t>(current_region(rdram));
    // The height is stored in 1/1024 units and truncated, so a best of 12.5 is stored as 12800.
    MEM_W(b + body::kFloorHeight) = trunc_w(best * 1024.0f);
    // kSlope is set when the plane's c is below the double stored at kSteepSlope.
    MEM_BU(b + body::kSlope) =
        vantor::mem_read_f64(rdram, kSteepSlope) > static_cast<double>(read_plane(rdram, poly).c) ? 1 : 0;
}

// The ceiling search for the body at a0 in the current region. It finds the lowest searchable
// polygon at or above two whole units over the body's z. Neither the sign of the plane nor the
// ceiling flag is checked.
extern "C" void func_8000BF68(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t b = reg32(ctx, a0);
    const int32_t ix = MEM_W(b + body::kX) >> 10, iy = MEM_W(b + body::kY) >> 10;
    const float x = static_cast<float>(ix), y = static_cast<float>(iy);
    const float z = static_cast<float>(body_z_whole(rdram, b) + 2);
    collect_cells(rdram, ctx, ix, iy);
    // Starting one above the region's highest height lets any polygon within range beat the start
    // value.
    float best = static_cast<float>(MEM_H(cell_addr(rdram, 0) + cell::kZMax) + 1);
    int32_t found = -1;
    const uint32_t cells = MEM_WU(kCollectedCount);
    for (uint32_t i = 0; i < cells; i++) {
        for (uint32_t list = cell_list(rdram, i); MEM_HU(list) != kListEnd; list += 2) {
            const uint32_t poly = MEM_HU(list);
            if ((polygon_flags(rdram, poly) & kSearchable) == 0 || !holds_from_above(rdram, poly, x, y)) {
                continue;
            }
            const float h = height_at(rdram, poly, x, y);
            // Because the test is strictly below best, the first polygon met at a given height is
            // the one kept.
            if (z <= h && h < best) {
                found = static_cast<int32_t>(poly);
                best = h;
            }
        }
    }
    if (found < 0) {
        MEM_WU(b + body::kCeilingHeight) = kNoCeiling;
        return;
    }
    MEM_H(b + body::kCeilingPolygon) = static_cast<int16_t>(found);
    MEM_BU(b + body::kCeilingRegion) = static_cast<uint8_t>(current_region(rdram));
    MEM_W(b + body::kCeilingHeight) = trunc_w(best * 1024.0f);
}

// Runs the search given by mode (a0) for the body at a1 in every region present whose root box
// holds the body. The search is then repeated in the best region, so the body's fields and the
// current region match that region.
extern "C" void func_8000B58C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t mode = reg32(ctx, a0), b = reg32(ctx, a1);
    // The division truncates toward zero, unlike the >> 10 in the searches. For negative
    // coordinates the two can differ by one.
    const int32_t x = MEM_W(b + body::kX) / 1024, y = MEM_W(b + body::kY) / 1024, z = MEM_W(b + body::kZ) / 1024;
    const uint32_t result_field = mode == 0 ? body::kFloorHeight : body::kCeilingHeight;
    int32_t best = static_cast<int32_t>(mode == 0 ? kNoFloor : kNoCeiling);
    int32_t kept = -1;
    const int32_t count = MEM_W(kRegionCount);
    for (int32_t r = 0; r < count; r++) {
        const uint32_t rec = MEM_WU(kRegions) + kRegionSize * static_cast<uint32_t>(r);
        // Regions that are not present are skipped, because making one current would stop the
        // game.
        if (MEM_BU(rec + region::kPresent) == 0) {
            continue;
        }
        make_current(rdram, ctx, r);
        const uint32_t root = cell_addr(rdram, 0);
        const bool inside = MEM_H(root + cell::kXMin) <= x && x <= MEM_H(root + cell::kXMax) &&
                            MEM_H(root + cell::kYMin) <= y && y <= MEM_H(root + cell::kYMax);
        // A floor needs the body to be at or above the region's lowest height. A ceiling needs it
        // to be at or below the region's highest height.
        const bool in_height = mode == 0 ? z >= MEM_H(root + cell::kZMin) : z <= MEM_H(root + cell::kZMax);
        if (!inside || !in_height) {
            continue;
        }
        // Each search overwrites the body's result fields, so the value is read back straight
        // away. A later region whose result only ties with the best does not replace it.
        search(rdram, ctx, mode, b);
        const int32_t result = MEM_W(b + result_field);
        if (mode == 0 ? result > best : result < best) {
            best = result;
            kept = r;
        }
    }
    if (kept >= 0) {
        // The repeat is needed because the fields now hold the last region's result, not the best
        // region's. When no region is kept, they keep that last result.
        make_current(rdram, ctx, kept);
        search(rdram, ctx, mode, b);
    }
}

// Updates the floor of the body at a0. It searches the body's own region first, then every region,
// then the platform objects.
extern "C" void func_8000B840(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t b = reg32(ctx, a0);
    make_current(rdram, ctx, MEM_H(b + body::kRegion));
    // Clearing the ceiling polygon lets the floor search record a ceiling-flagged polygon, and
    // lets func_8000B770 search again when none was recorded.
    MEM_H(b + body::kCeilingPolygon) = -1;
    MEM_BU(b + body::kOnMarked) = 0;
    MEM_BU(b + body::kSlope) = 0;

    search(rdram, ctx, 0, b);
    if (MEM_WU(b + body::kFloorHeight) == kNoFloor) {
        set_reg32(ctx, a0, 0);
        set_reg32(ctx, a1, b);
        func_8000B58C(rdram, ctx);
    }
    if (MEM_WU(b + body::kFloorHeight) != kNoFloor) {
        // The floor region has to be made current because polygon_flags reads the current region's
        // tables.
        make_current(rdram, ctx, MEM_BU(b + body::kFloorRegion));
        if (polygon_flags(rdram, static_cast<uint16_t>(MEM_H(b + body::kFloorPolygon))) & kPolyMarks) {
            MEM_BU(b + body::kOnMarked) = 1;
        }
    }
    set_reg32(ctx, a0, b);
    // Platform objects may raise the floor further, and they set the floor polygon to -1 when they
    // do.
    func_80029B94(rdram, ctx);
    if (MEM_WU(b + body::kFloorHeight) == kNoFloor) {
        MEM_H(b + body::kFloorPolygon) = -1;
    } else {
        // kFloorFound is only ever set here, never cleared.
        MEM_BU(b + body::kFloorFound) = 1;
    }
}

// Finds the ceiling for the body at a0. It returns at once when a ceiling polygon was already
// recorded, such as one the floor search met.
extern "C" void func_8000B770(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t b = reg32(ctx, a0);
    if (MEM_H(b + body::kCeilingPolygon) != -1) {
        return;
    }
    make_current(rdram, ctx, MEM_H(b + body::kRegion));
    search(rdram, ctx, 1, b);
    if (MEM_WU(b + body::kCeilingHeight) == kNoCeiling) {
        set_reg32(ctx, a0, 1);
        set_reg32(ctx, a1, b);
        func_8000B58C(rdram, ctx);
    }
    // The polygon, not the height, is tested. A failed search writes only the height, so the
    // polygon is still the -1 it had to be to get this far.
    if (MEM_H(b + body::kCeilingPolygon) == -1) {
        MEM_WU(b + body::kCeilingHeight) = kNoCeiling;
        return;
    }
    make_current(rdram, ctx, MEM_BU(b + body::kCeilingRegion));
    // A ceiling polygon whose plane c is positive has its height raised by 102400, which is 100
    // whole units.
    if (read_plane(rdram, static_cast<uint16_t>(MEM_H(b + body::kCeilingPolygon))).c > 0.0f) {
        MEM_WU(b + body::kCeilingHeight) = MEM_WU(b + body::kCeilingHeight) + 102400u;
    }
}

// Raises the floor of the body at a0 to the top of any platform object beneath it. It walks the
// list that starts at kPlatformList.
extern "C" void func_80029B94(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t b = reg32(ctx, a0);
    // The floor is tracked locally, so each platform is measured against the highest floor found
    // so far.
    int32_t floor = MEM_W(b + body::kFloorHeight);
    const int64_t bx = MEM_W(b + body::kX), by = MEM_W(b + body::kY);
    const int64_t b_centre = int64_t(MEM_W(b + body::kZ)) + 1024 * int64_t(MEM_H(b + body::kCentreOffset));
    uint32_t object = MEM_WU(kPlatformList);
    while (object != 0) {
        const uint32_t o = object;
        // The next link is read before any checks, so the continue statements still advance
        // through the list.
        object = MEM_WU(o + kObjectNext);
        const uint32_t h = MEM_WU(o + kObjectBody);
        // Objects with bit 0x10 set are skipped, and so is any object whose body is the body being
        // updated.
        if ((MEM_WU(o + kObjectFlags) & 0x10) != 0 || h == b) {
            continue;
        }
        // Sums are done in 64 bits, so adding the radius to positions in 1/1024 units cannot
        // overflow.
        const int64_t r = 1024 * int64_t(MEM_H(h + body::kRadius));
        const int64_t hx = MEM_W(h + body::kX), hy = MEM_W(h + body::kY);
        const int64_t h_centre = int64_t(MEM_W(h + body::kZ)) + 1024 * int64_t(MEM_H(h + body::kCentreOffset));
        // The body must be within the platform's radius in x and y, its centre must be no more
        // than one radius below the platform's centre, and the platform's top must not be below
        // the current floor.
        if (bx < hx - r || bx > hx + r || by < hy - r || by > hy + r || b_centre < h_centre - r ||
            h_centre + r < floor) {
            continue;
        }
        const uint32_t model = MEM_WU(MEM_WU(o + kObjectModel) + 0x0C);
        set_reg32(ctx, a0, model);
        call_function(rdram, ctx, kLoadModel);
        set_reg32(ctx, a0, o);
        set_reg32(ctx, a1, 0xFFFFFFFF);
        call_function(rdram, ctx, kPoseModel);
        set_reg32(ctx, a0, o);
        call_function(rdram, ctx, kPlaceModel);
        set_reg32(ctx, a0, o);
        call_function(rdram, ctx, kTransformModel);

        // The difference is taken in unsigned arithmetic, so it wraps instead of overflowing, and
        // is then divided by 1024, truncating toward zero.
        auto rel = [&](uint32_t field) {
            return static_cast<int32_t>(static_cast<uint32_t>(MEM_W(b + field)) -
                                        static_cast<uint32_t>(MEM_W(h + field))) /
                   1024;
        };
        MEM_F32(kPlatformScratch + 0) = static_cast<float>(rel(body::kX));
        MEM_F32(kPlatformScratch + 4) = static_cast<float>(rel(body::kY));
        MEM_F32(kPlatformScratch + 8) = static_cast<float>(rel(body::kZ) + MEM_H(b + body::kCentreOffset));
        // The collision stream may set this byte, and it is copied to kSlope when this platform
        // becomes the floor.
        MEM_BU(kPlatformScratch + 0x2E) = 0;
        const uint32_t data = MEM_WU(model + 4);
        set_reg32(ctx, a0, data + 8 * MEM_HU(data + 4));
        call_function(rdram, ctx, kCollisionStream);
        const int32_t v = reg32s(ctx, v0);
        // The stream's result in v0 is relative to the platform. The platform's z is added as a
        // float before truncation, so for example v = 3 and z = 5.5 units give 8, stored as 8192.
        const int32_t top = trunc_w(static_cast<float>(v) + static_cast<float>(MEM_W(h + body::kZ)) / 1024.0f);
        const int32_t top_fine = static_cast<int32_t>(static_cast<uint32_t>(top) * 1024u);
        if (floor < top_fine) {
            floor = top_fine;
            MEM_W(b + body::kFloorHeight) = floor;
            // A platform floor is not a level polygon, so the floor polygon is set to -1.
            MEM_H(b + body::kFloorPolygon) = -1;
            MEM_BU(b + body::kSlope) = MEM_BU(kPlatformScratch + 0x2E);
        }
    }
}

// Interpolates a per-vertex value over the polygon at (x, y). Each vertex's third coordinate is
// the unsigned halfword at offset 6, not z. The result is clamped to 64 to 255, so three vertices
// that all hold 300 give 255.
extern "C" void func_8000B2F4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t poly = reg32(ctx, a0);
    const float x = bits_to_float(reg32(ctx, a1)), y = bits_to_float(reg32(ctx, a2));
    Vec3 p[3];
    for (uint32_t k = 0; k < 3; k++) {
        const uint32_t v = vertex_addr(rdram, poly, k);
        p[k] = {static_cast<float>(MEM_H(v)), static_cast<float>(MEM_H(v + 2)), static_cast<float>(MEM_HU(v + 6))};
    }
    const Vec3 n = unit_normal(rdram, ctx, p);
    float value = (n.x / n.z) * (p[0].x - x) + (n.y / n.z) * (p[0].y - y) + p[0].z;
    if (value > 255.0f) {
        value = 255.0f;
    } else if (value < 64.0f) {
        value = 64.0f;
    }
    set_reg32(ctx, v0, static_cast<uint32_t>(sext16(static_cast<uint32_t>(trunc_w(value)))));
}

extern "C" void func_8000BC7C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0);
    // Takes the floor height under the three signed 1/1024-unit words at a0, using its own z with
    // no centre offset. The division truncates toward zero.
    const float x = static_cast<float>(MEM_W(p) / 1024), y = static_cast<float>(MEM_W(p + 4) / 1024);
    const float z = static_cast<float>(MEM_W(p + 8) / 1024);
    set_freg(ctx, 12, x);
    set_freg(ctx, 14, y);
    set_reg32(ctx, a2, float_to_bits(z));
    // func_800153E4 reads f12, f14 and a2, which is why they are set just before the call. Its
    // region result in v0 is then made current.
    func_800153E4(rdram, ctx);
    make_current(rdram, ctx, reg32s(ctx, v0));
    collect_cells(rdram, ctx, trunc_w(x), trunc_w(y));
    float best = static_cast<float>(MEM_H(cell_addr(rdram, 0) + cell::kZMin) - 1);
    bool found = false;
    for (uint32_t i = MEM_WU(kCollectedCount); i-- > 0;) {
        for (uint32_t list = cell_list(rdram, i); MEM_HU(list) != kListEnd; list += 2) {
            const uint32_t poly = MEM_HU(list);
            const uint32_t flags = polygon_flags(rdram, poly);
            // This follows the same rules as the floor search, except that ceiling-flagged
            // polygons are left out and no body is written.
            if (!(read_plane(rdram, poly).c < 0.0f) || (flags & kSearchable) == 0 || (flags & kPolyCeiling) != 0 ||
                !holds_from_above(rdram, poly, x, y)) {
                continue;
            }
            const float h = height_at(rdram, poly, x, y);
            if (h <= z && h > best) {
                found = true;
                best = h;
            }
        }
    }
    // v0 holds the height in 1/1024 units, or kNoFloor when nothing qualified.
    set_reg32(ctx, v0, found ? static_cast<uint32_t>(trunc_w(best * 1024.0f)) : kNoFloor);
}
