#pragma once
// A builder of synthetic levels for tests and benchmarks of the floor search: regions
// with vertices, polygons, cells and polygon lists written into game memory, the region
// array and its count, and an optional partition tree.
#include <cstdint>
#include <vector>

#include <vantor/mips_context.h>

namespace world_testing {

struct Vertex {
    int16_t x, y, z;
    uint16_t value;
};

struct Polygon {
    uint16_t v0, v1, v2;
    uint32_t flags;
};

// A cell's box and either two children or a list of polygon numbers (a leaf).
struct Cell {
    int16_t x_min, x_max, y_min, y_max, z_min, z_max;
    uint16_t first_child = 0, second_child = 0;
    std::vector<uint16_t> polygons;
};

struct Region {
    std::vector<Vertex> vertices;
    std::vector<Polygon> polygons;
    std::vector<Cell> cells;
    bool present = true;

    // A floor square of two triangles over [x0, x1] x [y0, y1] at height z, both facing
    // down (plane c < 0) as floors do; returns the first polygon's number.
    uint16_t add_floor_square(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t z, uint32_t flags,
                              uint16_t value = 128);
};

struct PartitionNode {
    float a, b, c, d;
    int16_t non_negative, negative;
};

// Writes the level from `base` on, sets the region array and count words, marks no
// region current, computes every region's planes with the game's own routine (so the
// planes are the game's), and leaves no region current again.
void build_level(uint8_t* rdram, MipsContext* ctx, const std::vector<Region>& regions, uint32_t base = 0x80400000,
                 const std::vector<PartitionNode>& tree = {});

} // namespace world_testing
