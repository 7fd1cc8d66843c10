#include <world_testing/level.h>

#include <game/world/functions.h>

namespace world_testing {

using namespace game::world;

uint16_t Region::add_floor_square(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t z, uint32_t flags,
                                  uint16_t value) {
    const auto first = static_cast<uint16_t>(vertices.size());
    vertices.push_back({x0, y0, z, value});
    vertices.push_back({x0, y1, z, value});
    vertices.push_back({x1, y0, z, value});
    vertices.push_back({x1, y1, z, value});
    const auto poly = static_cast<uint16_t>(polygons.size());
    polygons.push_back({first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2), flags});
    polygons.push_back(
        {static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 3), flags});
    return poly;
}

void build_level(uint8_t* rdram, MipsContext* ctx, const std::vector<Region>& regions, uint32_t base,
                 const std::vector<PartitionNode>& tree) {
    uint32_t at = base;
    auto take = [&](uint32_t bytes) {
        const uint32_t start = at;
        at += (bytes + 15) & ~15u;
        return start;
    };
    const uint32_t records = take(kRegionSize * static_cast<uint32_t>(regions.size()));
    for (uint32_t r = 0; r < regions.size(); r++) {
        const Region& region = regions[r];
        const uint32_t rec = records + kRegionSize * r;
        const uint32_t vertices = take(kVertexSize * static_cast<uint32_t>(region.vertices.size()));
        for (uint32_t i = 0; i < region.vertices.size(); i++) {
            const Vertex& v = region.vertices[i];
            const uint32_t a = vertices + kVertexSize * i;
            MEM_H(a) = v.x;
            MEM_H(a + 2) = v.y;
            MEM_H(a + 4) = v.z;
            MEM_HU(a + 6) = v.value;
        }
        const uint32_t polygons = take(kPolygonSize * static_cast<uint32_t>(region.polygons.size()));
        for (uint32_t i = 0; i < region.polygons.size(); i++) {
            const Polygon& p = region.polygons[i];
            const uint32_t a = polygons + kPolygonSize * i;
            MEM_HU(a) = p.v0;
            MEM_HU(a + 2) = p.v1;
            MEM_HU(a + 4) = p.v2;
            MEM_WU(a + 8) = p.flags;
        }
        const uint32_t planes = take(kPlaneSize * static_cast<uint32_t>(region.polygons.size()));
        uint32_t list_words = 0;
        for (const Cell& c : region.cells) {
            list_words += c.first_child == 0 ? static_cast<uint32_t>(c.polygons.size()) + 1 : 0;
        }
        const uint32_t lists = take(2 * list_words);
        const uint32_t cells = take(kCellSize * static_cast<uint32_t>(region.cells.size()));
        uint32_t list_at = 0;
        for (uint32_t i = 0; i < region.cells.size(); i++) {
            const Cell& c = region.cells[i];
            const uint32_t a = cells + kCellSize * i;
            MEM_H(a + cell::kXMin) = c.x_min;
            MEM_H(a + cell::kXMax) = c.x_max;
            MEM_H(a + cell::kYMin) = c.y_min;
            MEM_H(a + cell::kYMax) = c.y_max;
            MEM_H(a + cell::kZMin) = c.z_min;
            MEM_H(a + cell::kZMax) = c.z_max;
            MEM_HU(a + cell::kFirstChild) = c.first_child;
            if (c.first_child != 0) {
                MEM_HU(a + cell::kSecondChild) = c.second_child;
                continue;
            }
            MEM_HU(a + cell::kSecondChild) = static_cast<uint16_t>(list_at);
            for (uint16_t p : c.polygons) {
                MEM_HU(lists + 2 * list_at++) = p;
            }
            MEM_HU(lists + 2 * list_at++) = 0xFFFF;
        }
        MEM_BU(rec + region::kPresent) = region.present ? 1 : 0;
        MEM_HU(rec + region::kPolygonCount) = static_cast<uint16_t>(region.polygons.size());
        MEM_WU(rec + region::kPlanes) = planes;
        MEM_WU(rec + region::kCells) = cells;
        MEM_WU(rec + region::kVertices) = vertices;
        MEM_WU(rec + region::kPolygons) = polygons;
        MEM_WU(rec + region::kIndexLists) = lists;
    }
    const uint32_t nodes = take(kNodeSize * static_cast<uint32_t>(tree.size()));
    for (uint32_t i = 0; i < tree.size(); i++) {
        const uint32_t a = nodes + kNodeSize * i;
        MEM_F32(a) = tree[i].a;
        MEM_F32(a + 4) = tree[i].b;
        MEM_F32(a + 8) = tree[i].c;
        MEM_F32(a + 12) = tree[i].d;
        MEM_H(a + 0x10) = tree[i].non_negative;
        MEM_H(a + 0x12) = tree[i].negative;
    }
    MEM_WU(kPartitionTree) = tree.empty() ? 0 : nodes;
    MEM_WU(kRegions) = records;
    MEM_W(kRegionCount) = static_cast<int32_t>(regions.size());

    for (uint32_t r = 0; r < regions.size(); r++) {
        if (!regions[r].present) {
            continue;
        }
        MEM_W(kCurrentRegion) = -1;
        ctx->r[4] = r;
        func_80013E90(rdram, ctx);
        func_8000A31C(rdram, ctx);
    }
    MEM_W(kCurrentRegion) = -1;
}

} // namespace world_testing
