/*
 * Lays out walkable level data straight into RDRAM for tests. The two opening helpers each append
 * a pair of open connections through one axis-aligned rectangle, one for each direction, with
 * reversed corner order and a negated plane. build_walk_level sorts the connections by source
 * region and carves region records, connection records and per-region node, sphere and state
 * blocks out of memory from base in 16-byte steps. It fills them and points the world globals at
 * them. box_tree makes a node array for such a region by halving a box level by level.
 */
#include <render_testing/walk_level.h>

#include <game/render/scene.h>
#include <game/world/functions.h>

#include <algorithm>

namespace render_testing {

using namespace game::world;
using game::render::kConnectionCount;
using game::render::kConnections;
using game::render::kConnectionSize;

void add_opening_x(std::vector<Connection>& out, uint16_t low, uint16_t high, int32_t x, int32_t y0, int32_t y1,
                   int32_t z0, int32_t z1) {
    // The low-to-high side gets plane (-1, 0, 0, x): at x = 100 that is -X + 100, which is zero on
    // the opening; the reverse side negates all four terms.
    out.push_back(
        {low, high, true, {{x, y0, z0}, {x, y0, z1}, {x, y1, z1}, {x, y1, z0}}, {-1.0f, 0.0f, 0.0f, float(x)}});
    out.push_back(
        {high, low, true, {{x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}}, {1.0f, 0.0f, 0.0f, -float(x)}});
}

void add_opening_y(std::vector<Connection>& out, uint16_t low, uint16_t high, int32_t y, int32_t x0, int32_t x1,
                   int32_t z0, int32_t z1) {
    out.push_back(
        {low, high, true, {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, {0.0f, -1.0f, 0.0f, float(y)}});
    out.push_back(
        {high, low, true, {{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}, {0.0f, 1.0f, 0.0f, -float(y)}});
}

void build_walk_level(uint8_t* rdram, const std::vector<Region>& regions, std::vector<Connection> connections,
                      uint32_t base) {
    // A stable sort keeps the caller's order among connections of one region and makes each
    // region's connections one contiguous run, which the region record below describes only by
    // first index and count.
    std::stable_sort(connections.begin(), connections.end(),
                     [](const Connection& a, const Connection& b) { return a.from < b.from; });
    uint32_t at = base;
    // Bump allocator: returns the current address and advances by the size rounded up to 16, so 20
    // bytes move it by 32 and 0 bytes not at all.
    auto take = [&](uint32_t bytes) {
        const uint32_t start = at;
        at += (bytes + 15) & ~15u;
        return start;
    };
    const uint32_t records = take(kRegionSize * static_cast<uint32_t>(regions.size()));
    // Space is taken for one record more than the loop below writes.
    const uint32_t conns = take(kConnectionSize * static_cast<uint32_t>(connections.size() + 1));
    for (uint32_t r = 0; r < regions.size(); r++) {
        const Region& region = regions[r];
        const uint32_t rec = records + kRegionSize * r;
        const auto count = static_cast<uint32_t>(region.nodes.size());
        // Node blocks follow both tables, one per region in region order.
        const uint32_t nodes = take(kNodeSize * count);
        for (uint32_t i = 0; i < count; i++) {
            const Node& n = region.nodes[i];
            const uint32_t a = nodes + kNodeSize * i;
            MEM_H(a + 0) = n.x_min;
            MEM_H(a + 2) = n.x_max;
            MEM_H(a + 4) = n.z_min;
            MEM_H(a + 6) = n.z_max;
            MEM_H(a + 8) = n.y_min;
            MEM_H(a + 10) = n.y_max;
            MEM_HU(a + 12) = n.first_child;
            MEM_HU(a + 14) = n.second_child;
        }
        // A region with no connections keeps both its first index and its count at 0.
        uint32_t first = 0, in_region = 0;
        for (uint32_t c = 0; c < connections.size(); c++) {
            if (connections[c].from == r) {
                first = in_region == 0 ? c : first;
                in_region++;
            }
        }
        MEM_BU(rec + 2) = region.kind;
        MEM_BU(rec + 3) = region.present ? 1 : 0;
        MEM_BU(rec + 4) = 0xFF;
        MEM_HU(rec + 16) = static_cast<uint16_t>(first);
        MEM_HU(rec + 18) = static_cast<uint16_t>(in_region);
        MEM_HU(rec + 20) = static_cast<uint16_t>(count);
        // These two blocks are only reserved here, 16 bytes per node for spheres and one byte per
        // node for states.
        MEM_WU(rec + 24) = take(16 * count); // node spheres
        MEM_WU(rec + 36) = take(count);      // node states
        MEM_WU(rec + 48) = nodes;
    }
    for (uint32_t c = 0; c < connections.size(); c++) {
        const Connection& k = connections[c];
        const uint32_t a = conns + kConnectionSize * c;
        MEM_HU(a + 0) = k.from;
        MEM_HU(a + 2) = k.to;
        MEM_BU(a + 4) = k.open ? 1 : 0;
        for (uint32_t i = 0; i < 4; i++) {
            for (uint32_t j = 0; j < 3; j++) {
                // Each corner is three 32-bit words from +8, so the four corners fill +8 to +55
                // and the four plane floats start at +56.
                MEM_W(a + 8 + 12 * i + 4 * j) = k.corners[i][j];
            }
            MEM_F32(a + 56 + 4 * i) = k.plane[i];
        }
    }
    MEM_WU(kRegions) = records;
    MEM_W(kRegionCount) = static_cast<int32_t>(regions.size());
    MEM_WU(kConnections) = conns;
    MEM_WU(kConnectionCount) = static_cast<uint32_t>(connections.size());
    MEM_W(kCurrentRegion) = -1;
}

std::vector<Node> box_tree(int16_t x0, int16_t x1, int16_t y0, int16_t y1, int16_t z0, int16_t z1, int depth) {
    std::vector<Node> nodes;
    struct Pending {
        uint32_t index;
        int16_t b[6];
        int level;
    };
    nodes.push_back({x0, x1, y0, y1, z0, z1});
    std::vector<Pending> todo = {{0, {x0, x1, y0, y1, z0, z1}, 0}};
    while (!todo.empty()) {
        const Pending p = todo.back();
        todo.pop_back();
        // Boxes at the requested depth stay leaves, so depth 0 gives one node and depth d gives
        // 2^(d+1) - 1 nodes.
        if (p.level >= depth) {
            continue;
        }
        const int axis = p.level % 3;
        // Integer division truncates toward zero: bounds -5 and 0 split at -2.
        const auto mid = static_cast<int16_t>((p.b[2 * axis] + p.b[2 * axis + 1]) / 2);
        int16_t lo[6], hi[6];
        std::copy(p.b, p.b + 6, lo);
        std::copy(p.b, p.b + 6, hi);
        // The lower half ends and the upper half starts at mid, so the two siblings share the
        // splitting plane.
        lo[2 * axis + 1] = mid;
        hi[2 * axis] = mid;
        const auto first = static_cast<uint16_t>(nodes.size());
        nodes[p.index].first_child = first;
        nodes[p.index].second_child = static_cast<uint16_t>(first + 1);
        nodes.push_back({lo[0], lo[1], lo[2], lo[3], lo[4], lo[5]});
        nodes.push_back({hi[0], hi[1], hi[2], hi[3], hi[4], hi[5]});
        todo.push_back({first, {lo[0], lo[1], lo[2], lo[3], lo[4], lo[5]}, p.level + 1});
        todo.push_back({static_cast<uint32_t>(first + 1), {hi[0], hi[1], hi[2], hi[3], hi[4], hi[5]}, p.level + 1});
    }
    return nodes;
}

} // namespace render_testing
