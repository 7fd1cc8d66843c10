#pragma once
// A builder of synthetic levels for tests and benchmarks of the visibility walk: regions
// with box trees, node spheres and node states, kinds, and connections with their corners
// and planes, written into game memory with the region and connection arrays and counts.
#include <cstdint>
#include <vector>

#include <vantor/mips_context.h>

namespace render_testing {

struct Node {
    int16_t x_min, x_max, y_min, y_max, z_min, z_max;
    uint16_t first_child = 0, second_child = 0;
};

struct Region {
    std::vector<Node> nodes;
    uint8_t kind = 0;
    bool present = true;
};

struct Connection {
    uint16_t from, to;
    bool open = true;
    int32_t corners[4][3];
    float plane[4]; // normal x, y, z, offset
};

// The two records of a rectangular opening in the wall x = `x` between region `low` (on the
// side x < `x`) and region `high`: each record's plane is positive on its own region's side,
// and its corners wind so that the planes through the eye and two corners face inwards.
void add_opening_x(std::vector<Connection>& out, uint16_t low, uint16_t high, int32_t x, int32_t y0, int32_t y1,
                   int32_t z0, int32_t z1);
// The same for a wall y = `y` (region `low` on the side y < `y`).
void add_opening_y(std::vector<Connection>& out, uint16_t low, uint16_t high, int32_t y, int32_t x0, int32_t x1,
                   int32_t z0, int32_t z1);

// Writes the level from `base` on. Connections are sorted by their region on this side
// (stable), so each region's records form one range. Sets the region array, count, the
// connection array and count, and leaves no region current.
void build_walk_level(uint8_t* rdram, const std::vector<Region>& regions, std::vector<Connection> connections,
                      uint32_t base = 0x80400000);

// A box tree over [x0, x1] x [y0, y1] x [z0, z1]: the root, then halves along x, y, z in
// turn down to `depth` levels (depth 0 = the root alone).
std::vector<Node> box_tree(int16_t x0, int16_t x1, int16_t y0, int16_t y1, int16_t z0, int16_t z1, int depth);

} // namespace render_testing
