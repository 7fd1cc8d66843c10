// Regions and visibility: node spheres, the point query on the visible part of a region's
// tree, door binding and opening; the per-frame region reset and slots, the walk through
// open connections with its polygon clipping and plane sets, node culling, the screen
// projection and the rectangles of the openings.
#include <game/render/functions.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <algorithm>

using namespace game;
using namespace game::render;
using namespace mips_reg;

namespace {

namespace node {
// Box bounds are signed halfwords stored in x, z, y order. The two child indices follow; a first
// child of 0 marks a leaf.
constexpr uint32_t kXMin = 0, kXMax = 2, kZMin = 4, kZMax = 6, kYMin = 8, kYMax = 10; // s16
constexpr uint32_t kFirst = 12, kSecond = 14;                                         // u16
} // namespace node

namespace rgn {
// Byte offsets in a region record. kSlot holds 0xFF while no slot is assigned.
constexpr uint32_t kVisible = 0, kKind = 2, kSlot = 4, kStatesReady = 6;
constexpr uint32_t kFirstConnection = 16, kConnectionCount = 18;
} // namespace rgn

namespace conn {
// Connection record: from-region and to-region halfwords, an open byte, then four corners of three
// signed words at offset 8.
constexpr uint32_t kFrom = 0, kTo = 2, kOpen = 4, kCorners = 8;
} // namespace conn

// Offsets in a door object that hold the indices of the nearest connection and of its reverse.
constexpr uint32_t kDoorNear = 46, kDoorReverse = 48;
constexpr uint32_t kShapeRegion = 0x4E;

// Per-node states: culled, partly visible (so children are examined), or whole (nothing below
// needs testing).
constexpr uint8_t kCulled = 1, kPartly = 2, kWhole = 0;

// These helpers read their base pointers from globals on every call, so they always follow
// whatever those globals hold at that moment.
uint32_t region_record(uint8_t* rdram, uint32_t region) {
    return MEM_WU(world::kRegions) + world::kRegionSize * region;
}

uint32_t node_addr(uint8_t* rdram, uint32_t n) {
    return MEM_WU(world::kCurCells) + world::kNodeSize * n;
}

uint32_t state_addr(uint8_t* rdram, uint32_t n) {
    return MEM_WU(kCurNodeStates) + n;
}

uint32_t connection(uint8_t* rdram, uint32_t c) {
    return MEM_WU(kConnections) + kConnectionSize * c;
}

// The bound is sign-extended from its halfword.
int32_t box(uint8_t* rdram, uint32_t n, uint32_t off) {
    return MEM_H(node_addr(rdram, n) + off);
}

// Returns func_8000A5C4's result from float register 0. The cull walk takes only a value above 0
// as positive, while the clipper counts 0 as inside.
float plane_distance(uint8_t* rdram, MipsContext* ctx, uint32_t point, uint32_t plane) {
    set_reg32(ctx, a0, point);
    set_reg32(ctx, a1, plane);
    func_8000A5C4(rdram, ctx);
    return freg(ctx, 0);
}

float distance(uint8_t* rdram, MipsContext* ctx, uint32_t p, uint32_t q) {
    set_reg32(ctx, a0, p);
    set_reg32(ctx, a1, q);
    func_8000C220(rdram, ctx);
    return freg(ctx, 0);
}

void make_current(uint8_t* rdram, MipsContext* ctx, uint32_t region) {
    set_reg32(ctx, a0, region);
    func_80013E90(rdram, ctx);
}

// The plane through three points, written at `out` by the game's plane routine.
void plane_through(uint8_t* rdram, MipsContext* ctx, uint32_t scratch, uint32_t a, uint32_t b, uint32_t c,
                   uint32_t out) {
    // Copies a to offset 0, b to 12 and c to 24. This is the same triangle layout func_80014A14
    // uses.
    for (uint32_t i = 0; i < 3; i++) {
        MEM_F32(scratch + 4 * i) = MEM_F32(a + 4 * i);
        MEM_F32(scratch + 12 + 4 * i) = MEM_F32(b + 4 * i);
        MEM_F32(scratch + 24 + 4 * i) = MEM_F32(c + 4 * i);
    }
    set_reg32(ctx, a0, scratch);
    set_reg32(ctx, a1, out);
    func_8000A118(rdram, ctx);
}

// A polygon is a signed count byte, then 12-byte points starting at offset 4. Point 2 is at +28.
uint32_t portal_point(uint32_t polygon, uint32_t i) {
    return polygon + 4 + 12 * i;
}

// Used as the depth limit of the tree walks. On a real tree, a walk can never go deeper than there
// are nodes.
uint32_t node_count(uint8_t* rdram) {
    return MEM_WU(world::kCurField14);
}

// Depths of the recursive tree walks (one game thread runs at a time).
thread_local uint32_t t_query_depth = 0, t_whole_depth = 0, t_cull_depth = 0;

} // namespace

// ---- Regions, trees and connections --------------------------------------------------

extern "C" void func_80015284(uint8_t* rdram, MipsContext* ctx) {
    // Only the low 16 bits of the word are used as the count. Each sphere's centre is the
    // truncated integer midpoint of the box, and its radius is the distance from the minimum
    // corner to that centre. Spheres are 16 bytes: centre, then radius.
    const uint32_t count = static_cast<uint16_t>(MEM_W(world::kCurField14));
    StackFrame frame(ctx, 0x30);
    const uint32_t corner = frame.base() + 0x18, centre = frame.base() + 0x24;
    for (uint32_t i = 0; i < count; i++) {
        const int32_t x0 = box(rdram, i, node::kXMin), x1 = box(rdram, i, node::kXMax);
        const int32_t y0 = box(rdram, i, node::kYMin), y1 = box(rdram, i, node::kYMax);
        const int32_t z0 = box(rdram, i, node::kZMin), z1 = box(rdram, i, node::kZMax);
        MEM_F32(corner) = static_cast<float>(x0);
        MEM_F32(corner + 4) = static_cast<float>(y0);
        MEM_F32(corner + 8) = static_cast<float>(z0);
        MEM_F32(centre) = static_cast<float>((x0 + x1) / 2);
        MEM_F32(centre + 4) = static_cast<float>((y0 + y1) / 2);
        MEM_F32(centre + 8) = static_cast<float>((z0 + z1) / 2);
        const float radius = distance(rdram, ctx, corner, centre);
        const uint32_t sphere = MEM_WU(world::kCurField18) + 16 * i;
        MEM_F32(sphere) = MEM_F32(centre);
        MEM_F32(sphere + 4) = MEM_F32(centre + 4);
        MEM_F32(sphere + 8) = MEM_F32(centre + 8);
        MEM_F32(sphere + 12) = radius;
    }
}

extern "C" void func_80014848(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t n = reg32(ctx, a0);
    const float x = bits_to_float(reg32(ctx, a1)), y = bits_to_float(reg32(ctx, a2)), z = bits_to_float(reg32(ctx, a3));
    const TreeDepth depth(t_query_depth);
    if (depth.beyond(node_count(rdram))) {
        stop_at_tree_cycle(rdram, ctx, 0x80014848, node_count(rdram));
        return;
    }
    // Returns 1 when the point lies inside the node's box, bounds included, and the node is not
    // culled. Partly visible inner nodes pass the question on to their children: the second child
    // is asked only if the first did not return 1. Whole nodes and leaves answer from their own
    // box alone.
    const uint8_t state = MEM_BU(state_addr(rdram, n));
    uint32_t result = 0;
    if (state != kCulled &&
        !(x < box(rdram, n, node::kXMin) || x > box(rdram, n, node::kXMax) || y < box(rdram, n, node::kYMin) ||
          y > box(rdram, n, node::kYMax) || z < box(rdram, n, node::kZMin) || z > box(rdram, n, node::kZMax))) {
        result = 1;
        const uint32_t first = static_cast<uint16_t>(MEM_H(node_addr(rdram, n) + node::kFirst));
        if (state == kPartly && first != 0) {
            // The frame is reserved before the nested calls, as around every recursive call here.
            StackFrame frame(ctx, 0x18);
            set_reg32(ctx, a0, first);
            set_reg32(ctx, a1, float_to_bits(x));
            set_reg32(ctx, a2, float_to_bits(y));
            set_reg32(ctx, a3, float_to_bits(z));
            func_80014848(rdram, ctx);
            result = reg32(ctx, v0);
            if (result != 1) {
                set_reg32(ctx, a0, static_cast<uint16_t>(MEM_H(node_addr(rdram, n) + node::kSecond)));
                set_reg32(ctx, a1, float_to_bits(x));
                set_reg32(ctx, a2, float_to_bits(y));
                set_reg32(ctx, a3, float_to_bits(z));
                func_80014848(rdram, ctx);
                result = reg32(ctx, v0);
            }
        }
    }
    set_reg32(ctx, v0, result);
}

extern "C" void func_80019928(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t door = reg32(ctx, a3);
    StackFrame frame(ctx, 0x30);
    const uint32_t point = frame.base() + 0x18, centre = frame.base() + 0x24;
    // The point comes in 1/1024 units, so 2048 becomes 2.0.
    MEM_F32(point) = static_cast<float>(reg32s(ctx, a0)) * (1.0f / 1024.0f);
    MEM_F32(point + 4) = static_cast<float>(reg32s(ctx, a1)) * (1.0f / 1024.0f);
    MEM_F32(point + 8) = static_cast<float>(reg32s(ctx, a2)) * (1.0f / 1024.0f);
    const uint32_t count = MEM_WU(kConnectionCount);
    // Each connection's centre is the average of its four corners. The nearest one under 65536
    // wins, and a tie keeps the earlier index.
    float best_distance = 65536.0f;
    int32_t best = -1;
    for (uint32_t c = 0; c < count; c++) {
        const uint32_t rec = connection(rdram, c);
        for (uint32_t i = 0; i < 3; i++) {
            float sum = 0.0f;
            for (uint32_t k = 0; k < 4; k++) {
                sum = sum + static_cast<float>(MEM_W(rec + conn::kCorners + 12 * k + 4 * i));
            }
            MEM_F32(centre + 4 * i) = sum / 4.0f;
        }
        const float d = distance(rdram, ctx, point, centre);
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<int32_t>(c);
        }
    }
    if (best < 0) {
        // No connection is near: there is no record to read the regions from.
        call_endless_stop(rdram, ctx, 0x80019928);
        return;
    }
    const uint32_t rec = connection(rdram, static_cast<uint32_t>(best));
    const uint16_t from = static_cast<uint16_t>(MEM_H(rec + conn::kFrom));
    const uint16_t to = static_cast<uint16_t>(MEM_H(rec + conn::kTo));
    int32_t reverse = -1;
    // Looks for the connection with from and to swapped. When several match, the last one is kept.
    for (uint32_t c = 0; c < count; c++) {
        const uint32_t other = connection(rdram, c);
        if (static_cast<uint16_t>(MEM_H(other + conn::kFrom)) == to &&
            static_cast<uint16_t>(MEM_H(other + conn::kTo)) == from) {
            reverse = static_cast<int32_t>(c);
        }
    }
    if (reverse < 0) {
        call_endless_stop(rdram, ctx, 0x80019928);
        return;
    }
    MEM_H(door + kDoorNear) = static_cast<int16_t>(best);
    MEM_H(door + kDoorReverse) = static_cast<int16_t>(reverse);
}

extern "C" void func_80019890(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t door = reg32(ctx, a0);
    // Any nonzero a1 is stored as 1. Both directions are set, so the walk sees the same state from
    // either region.
    const uint8_t open = reg32(ctx, a1) != 0 ? 1 : 0;
    MEM_BU(connection(rdram, static_cast<uint16_t>(MEM_H(door + kDoorNear))) + conn::kOpen) = open;
    MEM_BU(connection(rdram, static_cast<uint16_t>(MEM_H(door + kDoorReverse))) + conn::kOpen) = open;
}

// ---- Visibility walk ---------------------------------------------------------------------

extern "C" void func_800191A8(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    // Clears the slot count, and marks every region not visible, with states not ready and no
    // slot. This has to happen before each walk.
    MEM_W(kSlotCount) = 0;
    const uint32_t count = MEM_WU(world::kRegionCount);
    for (uint32_t r = 0; r < count; r++) {
        const uint32_t rec = region_record(rdram, r);
        MEM_BU(rec + rgn::kVisible) = 0;
        MEM_BU(rec + rgn::kStatesReady) = 0;
        MEM_BU(rec + rgn::kSlot) = 0xFF;
    }
}

extern "C" void func_800189F4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t region = reg32(ctx, a0);
    const uint32_t rec = region_record(rdram, region);
    // Slots are given out on first use, in the order regions are reached. The slot's first byte
    // records the region, and v0 returns the slot's address.
    if (MEM_BU(rec + rgn::kSlot) == 0xFF) {
        const int32_t count = MEM_W(kSlotCount);
        if (count == static_cast<int32_t>(kMaxSlots)) {
            call_endless_stop(rdram, ctx, 0x800189F4);
            return;
        }
        MEM_BU(rec + rgn::kSlot) = static_cast<uint8_t>(count);
        MEM_BU(kSlots + kSlotSize * static_cast<uint32_t>(count)) = static_cast<uint8_t>(region);
        MEM_W(kSlotCount) = count + 1;
    }
    set_reg32(ctx, v0, kSlots + kSlotSize * static_cast<uint32_t>(MEM_B(rec + rgn::kSlot)));
}

extern "C" void func_80014C24(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t rec = region_record(rdram, reg32(ctx, a0));
    // Runs once per region between resets. Without this flag, a second visit would set every node
    // back to culled and lose the states the cull walk had already opened. It writes through the
    // current node-state pointer, so a0 should name the current region.
    if (MEM_BU(rec + rgn::kStatesReady) != 0) {
        return;
    }
    const uint32_t count = static_cast<uint16_t>(MEM_W(world::kCurField14));
    for (uint32_t n = 0; n < count; n++) {
        MEM_BU(state_addr(rdram, n)) = kCulled;
    }
    MEM_BU(rec + rgn::kStatesReady) = 1;
}

extern "C" void func_800144A4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t n = reg32(ctx, a0);
    const TreeDepth depth(t_whole_depth);
    if (depth.beyond(node_count(rdram))) {
        stop_at_tree_cycle(rdram, ctx, 0x800144A4, node_count(rdram));
        return;
    }
    // Marks the node whole and then does the same for every node below it.
    MEM_BU(state_addr(rdram, n)) = kWhole;
    const uint32_t first = static_cast<uint16_t>(MEM_H(node_addr(rdram, n) + node::kFirst));
    if (first != 0) {
        const uint32_t second = static_cast<uint16_t>(MEM_H(node_addr(rdram, n) + node::kSecond));
        StackFrame frame(ctx, 0x18);
        set_reg32(ctx, a0, first);
        func_800144A4(rdram, ctx);
        set_reg32(ctx, a0, second);
        func_800144A4(rdram, ctx);
    }
}

extern "C" void func_80014510(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t n = reg32(ctx, a0);
    const TreeDepth depth(t_cull_depth);
    if (depth.beyond(node_count(rdram))) {
        stop_at_tree_cycle(rdram, ctx, 0x80014510, node_count(rdram));
        return;
    }
    // Nodes already marked whole are skipped.
    if (MEM_BU(state_addr(rdram, n)) == kWhole) {
        return;
    }
    StackFrame frame(ctx, 0x78);
    const uint32_t corners = frame.base() + 0x18; // eight points of three floats
    const float xs[2] = {static_cast<float>(box(rdram, n, node::kXMin)),
                         static_cast<float>(box(rdram, n, node::kXMax))};
    const float ys[2] = {static_cast<float>(box(rdram, n, node::kYMin)),
                         static_cast<float>(box(rdram, n, node::kYMax))};
    const float zs[2] = {static_cast<float>(box(rdram, n, node::kZMin)),
                         static_cast<float>(box(rdram, n, node::kZMax))};
    // Bit 0 of k picks the x bound, bit 1 the y bound and bit 2 the z bound. For example, k = 5
    // gives (xMax, yMin, zMax).
    for (uint32_t k = 0; k < 8; k++) {
        MEM_F32(corners + 12 * k) = xs[k & 1];
        MEM_F32(corners + 12 * k + 4) = ys[(k >> 1) & 1];
        MEM_F32(corners + 12 * k + 8) = zs[(k >> 2) & 1];
    }
    const uint32_t planes = MEM_WU(kCurPlaneSet);
    const int32_t count = MEM_W(kCurPlaneCount);
    int32_t all = 2;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t plane = planes + 16 * static_cast<uint32_t>(i);
        int c = 0;
        for (uint32_t k = 0; k < 8; k++) {
            if (plane_distance(rdram, ctx, corners + 12 * k, plane) > 0.0f) {
                c++;
            }
        }
        // If no corner is above a plane, the node is left in the culled state that func_80014C24
        // set, and its children are not visited.
        if (c == 0) {
            return;
        }
        if (c == 8) {
            all++;
        }
    }
    if (all == count) {
        set_reg32(ctx, a0, n);
        func_800144A4(rdram, ctx);
        return;
    }
    // A leaf with no children to refine is set to whole straight away.
    MEM_BU(state_addr(rdram, n)) = kPartly;
    const uint32_t first = static_cast<uint16_t>(MEM_H(node_addr(rdram, n) + node::kFirst));
    if (first == 0) {
        MEM_BU(state_addr(rdram, n)) = kWhole;
        return;
    }
    const uint32_t second = static_cast<uint16_t>(MEM_H(node_addr(rdram, n) + node::kSecond));
    set_reg32(ctx, a0, first);
    func_80014510(rdram, ctx);
    set_reg32(ctx, a0, second);
    func_80014510(rdram, ctx);
}

// Prepares the current region's states, then culls its tree from root node 0 against the current
// plane set. The plane set must be chosen before this call.
extern "C" void func_80014CAC(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, a0, MEM_WU(world::kCurrentRegion));
    func_80014C24(rdram, ctx);
    set_reg32(ctx, a0, 0);
    func_80014510(rdram, ctx);
}

extern "C" void func_80018348(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t polygon = reg32(ctx, a0), out = reg32(ctx, a1);
    const int32_t n = MEM_B(polygon);
    StackFrame frame(ctx, 0x40);
    const uint32_t scratch = frame.base() + 0x18;
    // A set holds kMaxPlanes planes: further planes are dropped (fewer planes only draw more).
    uint32_t made = 0;
    // Each edge gives a plane through the eye, the edge's next point and its current point. Then
    // come planes through three view-volume corners and through the polygon's first three points.
    // A quad gives 6 planes when kMaxPlanes allows. v0 returns how many planes were made.
    for (int32_t i = 0; i < n && made < kMaxPlanes; i++, made++) {
        plane_through(rdram, ctx, scratch, kEyePoint, portal_point(polygon, static_cast<uint32_t>((i + 1) % n)),
                      portal_point(polygon, static_cast<uint32_t>(i)), out + 16 * made);
    }
    if (made < kMaxPlanes) {
        plane_through(rdram, ctx, scratch, kVolumeCorners[0], kVolumeCorners[2], kVolumeCorners[1], out + 16 * made);
        made++;
    }
    if (made < kMaxPlanes) {
        plane_through(rdram, ctx, scratch, portal_point(polygon, 0), portal_point(polygon, 2), portal_point(polygon, 1),
                      out + 16 * made);
        made++;
    }
    set_reg32(ctx, v0, made);
}

extern "C" void func_80018518(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t plane = reg32(ctx, a0), in = reg32(ctx, a1), out = reg32(ctx, a2);
    // A point is inside when its distance is at least 0, and the inside flags are kept in the
    // global kInsideFlags. v0 returns 0 when nothing was clipped: the input is empty, fully
    // inside, or the result would be too large. In that case the output count is 0 and the caller
    // keeps the input.
    MEM_B(out) = 0;
    const int32_t n = MEM_B(in);
    set_reg32(ctx, v0, 0);
    if (n <= 0) {
        return;
    }
    bool outside = false;
    for (int32_t i = 0; i < n; i++) {
        const bool inside = plane_distance(rdram, ctx, portal_point(in, static_cast<uint32_t>(i)), plane) >= 0.0f;
        MEM_BU(kInsideFlags + static_cast<uint32_t>(i)) = inside ? 1 : 0;
        outside = outside || !inside;
    }
    if (!outside) {
        return;
    }
    auto inside = [&](int32_t i) { return MEM_BU(kInsideFlags + static_cast<uint32_t>(i % n)) != 0; };
    // A result with more points than a polygon holds drops this plane: the opening stays as
    // it was, which only shows more.
    int32_t needed = 0;
    // An edge starting inside adds one point. An edge going from outside to inside adds two. An
    // edge starting inside that leaves adds only its crossing point, which is already covered by
    // the one.
    for (int32_t i = 1; i <= n; i++) {
        needed += inside(i - 1) ? 1 : (inside(i) ? 2 : 0);
    }
    if (needed > static_cast<int32_t>(kMaxPortalPoints)) {
        return;
    }
    int32_t count = 0;
    auto append_intersection = [&](uint32_t a, uint32_t b) {
        set_reg32(ctx, a0, portal_point(out, static_cast<uint32_t>(count)));
        set_reg32(ctx, a1, plane);
        set_reg32(ctx, a2, a);
        set_reg32(ctx, a3, b);
        func_8000A8BC(rdram, ctx);
        MEM_B(out) = static_cast<int8_t>(++count);
    };
    auto append_point = [&](uint32_t p) {
        const uint32_t to = portal_point(out, static_cast<uint32_t>(count));
        for (uint32_t k = 0; k < 3; k++) {
            MEM_F32(to + 4 * k) = MEM_F32(p + 4 * k);
        }
        MEM_B(out) = static_cast<int8_t>(++count);
    };
    // For example, a quad with points 0 and 1 inside and points 2 and 3 outside gives p1, the 1→2
    // crossing, the 3→0 crossing and p0. That is 4 points, matching `needed`. If every point is
    // outside, the output has 0 points and v0 is 1.
    for (int32_t i = 1; i <= n; i++) {
        const uint32_t current = portal_point(in, static_cast<uint32_t>(i - 1));
        const uint32_t next = portal_point(in, static_cast<uint32_t>(i % n));
        const bool ci = inside(i - 1), ni = inside(i);
        if (ci && ni) {
            append_point(next);
        } else if (ci) {
            append_intersection(current, next);
        } else if (ni) {
            append_intersection(current, next);
            append_point(next);
        }
    }
    set_reg32(ctx, v0, 1);
}

extern "C" void func_80018828(uint8_t* rdram, MipsContext* ctx) {
    // The connection index moves to a1 and the eye point goes in a0. The result is 1 when
    // func_800187D8 returns 0 or less, and the walk then skips that connection.
    set_reg32(ctx, a1, reg32(ctx, a0));
    set_reg32(ctx, a0, kEyePoint);
    func_800187D8(rdram, ctx);
    set_reg32(ctx, v0, freg(ctx, 0) <= 0.0f ? 1 : 0);
}

extern "C" void func_80018870(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t out = reg32(ctx, a0), p = reg32(ctx, a1);
    const float x = MEM_F32(p), y = MEM_F32(p + 4), z = MEM_F32(p + 8);
    auto m = [&](uint32_t i) { return MEM_F32(kViewProjection + 4 * i); };
    // The point is multiplied as a row vector by the matrix, with elements 12–14 added as the
    // offset. Dividing by w and scaling by the half-size puts it on screen, with y flipped. For
    // example, cx/w = 0.5 with half-width 160 and centre 160 gives x = 240. When w is 0 the output
    // is left unchanged.
    const float cx = ((x * m(0) + y * m(4)) + z * m(8)) + m(12);
    const float cy = ((x * m(1) + y * m(5)) + z * m(9)) + m(13);
    const float cz = ((x * m(2) + y * m(6)) + z * m(10)) + m(14);
    const float w = ((x * m(3) + y * m(7)) + z * m(11)) + m(15);
    if (w == 0.0f) {
        return;
    }
    MEM_F32(out) = (cx / w) * MEM_F32(kHalfWidth) + MEM_F32(kViewportCentreX);
    MEM_F32(out + 4) = -(cy / w) * MEM_F32(kHalfHeight) + MEM_F32(kViewportCentreY);
    MEM_F32(out + 8) = cz / w;
}

extern "C" void func_80018ADC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t polygon = reg32(ctx, a0), region = reg32(ctx, a1);
    set_reg32(ctx, a0, region);
    func_800189F4(rdram, ctx);
    const uint32_t slot = reg32(ctx, v0);
    // The rectangle starts inverted so that the first projected point sets all four sides. Each
    // point is halved before projection.
    int32_t left = MEM_W(kScreenWidth), top = MEM_W(kScreenHeight), right = 0, bottom = 0;
    StackFrame frame(ctx, 0x30);
    const uint32_t half = frame.base() + 0x18, screen = frame.base() + 0x24;
    const int32_t n = MEM_B(polygon);
    for (int32_t i = 0; i < n; i++) {
        const uint32_t p = portal_point(polygon, static_cast<uint32_t>(i));
        MEM_F32(half) = MEM_F32(p) / 2.0f;
        MEM_F32(half + 4) = MEM_F32(p + 4) / 2.0f;
        MEM_F32(half + 8) = MEM_F32(p + 8) / 2.0f;
        set_reg32(ctx, a0, screen);
        set_reg32(ctx, a1, half);
        func_80018870(rdram, ctx);
        const float sx = MEM_F32(screen), sy = MEM_F32(screen + 4);
        const float fl = static_cast<float>(left), fr = static_cast<float>(right);
        const float ft = static_cast<float>(top), fb = static_cast<float>(bottom);
        left = trunc_w(sx < fl ? sx : fl);
        right = trunc_w(sx > fr ? sx : fr);
        top = trunc_w(sy < ft ? sy : ft);
        bottom = trunc_w(sy > fb ? sy : fb);
    }
    // Adds a 4-pixel border, then clips to the current view's rectangle.
    left -= 4, top -= 4, right += 4, bottom += 4;
    left = std::max(left, MEM_W(kViewLeft));
    top = std::max(top, MEM_W(kViewTop));
    right = std::min(right, MEM_W(kViewRight));
    bottom = std::min(bottom, MEM_W(kViewBottom));
    // Slot halfwords are left at 2, right at 4, top at 6 and bottom at 8. func_80018DB4 marks a
    // region visible only after this call for it, so the first opening into a region overwrites
    // the rectangle. Later openings are merged by union.
    if (MEM_BU(region_record(rdram, region) + rgn::kVisible) != 0) {
        MEM_H(slot + 4) = static_cast<int16_t>(std::max<int32_t>(MEM_H(slot + 4), right));
        MEM_H(slot + 8) = static_cast<int16_t>(std::max<int32_t>(MEM_H(slot + 8), bottom));
        MEM_H(slot + 2) = static_cast<int16_t>(std::min<int32_t>(MEM_H(slot + 2), left));
        MEM_H(slot + 6) = static_cast<int16_t>(std::min<int32_t>(MEM_H(slot + 6), top));
    } else {
        MEM_H(slot + 2) = static_cast<int16_t>(left);
        MEM_H(slot + 4) = static_cast<int16_t>(right);
        MEM_H(slot + 6) = static_cast<int16_t>(top);
        MEM_H(slot + 8) = static_cast<int16_t>(bottom);
    }
}

extern "C" void func_80018DB4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t r = reg32(ctx, a0);
    const int32_t d = reg32s(ctx, a1);
    const uint32_t depth_byte = kRegionDepths + r;
    // Keeps the smallest depth+1 at which the region has been reached, where 0 or below means not
    // set. If it is reached at depth 3, the byte is 4; a later visit at depth 1 lowers it to 2.
    if (MEM_B(depth_byte) <= 0 || MEM_B(depth_byte) > d + 1) {
        MEM_B(depth_byte) = static_cast<int8_t>(d + 1);
    }
    const uint32_t rec = region_record(rdram, r);
    MEM_BU(rec + rgn::kVisible) = 1;
    // Regions are not marked visited, so loops between regions are bounded only by this depth
    // limit.
    if (d >= static_cast<int32_t>(kMaxWalkDepth)) {
        call_endless_stop(rdram, ctx, 0x80018DB4);
        return;
    }
    StackFrame frame(ctx, 0x18);
    // Polygons and plane sets are indexed by depth. The nested call works at d+1 and so leaves
    // this level's buffers intact for the rest of the loop.
    const uint32_t polygon = kPortals + kPortalSize * static_cast<uint32_t>(d);
    const uint32_t planes = kPlaneSets + kPlaneSetSize * static_cast<uint32_t>(d);
    const uint32_t next_planes = kPlaneSets + kPlaneSetSize * static_cast<uint32_t>(d + 1);
    auto first = [&] { return static_cast<uint32_t>(static_cast<uint16_t>(MEM_H(rec + rgn::kFirstConnection))); };
    auto count = [&] { return static_cast<uint32_t>(static_cast<uint16_t>(MEM_H(rec + rgn::kConnectionCount))); };
    for (uint32_t c = first(); c < first() + count(); c++) {
        const uint32_t crec = connection(rdram, c);
        const uint32_t t = static_cast<uint16_t>(MEM_H(crec + conn::kTo));
        // Closed connections, and those leading back into the same region, are skipped.
        if (MEM_BU(crec + conn::kOpen) == 0 || t == r) {
            continue;
        }
        set_reg32(ctx, a0, c);
        func_80018828(rdram, ctx);
        if (reg32(ctx, v0) == 1) {
            continue;
        }
        // The four corners are loaded as a 4-point polygon from their signed words.
        MEM_B(polygon) = 4;
        for (uint32_t k = 0; k < 12; k++) {
            MEM_F32(polygon + 4 + 4 * k) = static_cast<float>(MEM_W(crec + conn::kCorners + 4 * k));
        }
        const int32_t plane_count = MEM_W(kPlaneCounts + 4 * static_cast<uint32_t>(d));
        // Each plane of this level's set clips the polygon in turn. A clipped result replaces it
        // in full, including its count byte.
        for (int32_t i = 0; i < plane_count; i++) {
            set_reg32(ctx, a0, planes + 16 * static_cast<uint32_t>(i));
            set_reg32(ctx, a1, polygon);
            set_reg32(ctx, a2, kClipBuffer);
            func_80018518(rdram, ctx);
            if (reg32(ctx, v0) == 1) {
                for (uint32_t k = 0; k < kPortalSize; k += 4) {
                    MEM_WU(polygon + k) = MEM_WU(kClipBuffer + k);
                }
            }
        }
        if (MEM_B(polygon) == 0) {
            continue;
        }
        // Set only while the byte is 0, so the first connection that qualifies is kept. The value
        // is 2 when the destination has kind 1. It is 3 when this region has kind 1 and the
        // destination is the player shape's region.
        if (MEM_BU(kWeatherByte) == 0) {
            if (MEM_BU(region_record(rdram, t) + rgn::kKind) == 1) {
                MEM_WU(kWeatherConnection) = crec;
                MEM_BU(kWeatherByte) = 2;
            } else if (MEM_BU(rec + rgn::kKind) == 1 &&
                       static_cast<int32_t>(t) == MEM_H(MEM_WU(kPlayerShape) + kShapeRegion)) {
                MEM_WU(kWeatherConnection) = crec;
                MEM_BU(kWeatherByte) = 3;
            }
        }
        // Order matters here: the next plane set and its count come from the clipped polygon, and
        // the rectangle is grown from it. Then the destination is made current with that plane set
        // before its tree is culled and the walk goes one level deeper.
        set_reg32(ctx, a0, polygon);
        set_reg32(ctx, a1, next_planes);
        func_80018348(rdram, ctx);
        MEM_W(kPlaneCounts + 4 * static_cast<uint32_t>(d + 1)) = reg32s(ctx, v0);
        set_reg32(ctx, a0, polygon);
        set_reg32(ctx, a1, t);
        func_80018ADC(rdram, ctx);
        make_current(rdram, ctx, t);
        MEM_WU(kCurPlaneSet) = next_planes;
        MEM_W(kCurPlaneCount) = MEM_W(kPlaneCounts + 4 * static_cast<uint32_t>(d + 1));
        func_80014CAC(rdram, ctx);
        set_reg32(ctx, a0, t);
        set_reg32(ctx, a1, static_cast<uint32_t>(d + 1));
        func_80018DB4(rdram, ctx);
    }
}
