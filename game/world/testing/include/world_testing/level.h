#pragma once
// The builder of synthetic levels for the tests and benchmarks of the floor search, the
// visibility walk and the level drawing: regions with box trees (node flags and leaf
// polygon lists), vertices, polygons and node byte streams, one room record per region with
// its fog fields, connections with their corners and planes, a partition tree and texture
// records, written into game memory with the words that name them.
#include <cstdint>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/synthetic_rom.h>

namespace world_testing {

// The N64 vertex form: position, a flag halfword, texture coordinates, colour or normal.
struct Vertex {
    int16_t x, y, z;
    uint16_t value = 0;
    int16_t s = 0, t = 0;
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct Polygon {
    uint16_t v0, v1, v2;
    uint32_t flags;
    int16_t texture = 0;
};

// A node's box and either two children or, for a leaf (first child 0), its polygon list.
struct Node {
    int16_t x_min, x_max, y_min, y_max, z_min, z_max;
    uint16_t first_child = 0, second_child = 0;
    std::vector<uint16_t> polygons = {};
    uint32_t flags = 0;
};

// The room record's fields that the engine reads once the level is in memory.
struct Room {
    uint8_t fog_red = 0, fog_green = 0, fog_blue = 0;
    uint8_t fog_mode = 0;
    uint16_t fog_near = 0, fog_far = 0, fog_limit = 0;
    int8_t backdrop = -1;
    uint8_t group = 0;
    uint16_t camera_distance = 0, camera_elevation = 0; // the follow camera's, 0 = the level's
};

struct Region {
    std::vector<Node> nodes = {};
    uint16_t kind = 0; // the room's kind; the region record keeps its low byte
    bool present = true;
    std::vector<Vertex> vertices = {};
    std::vector<Polygon> polygons = {};
    std::vector<uint8_t> stream = {}; // the node byte stream of the compiled lists
    Room room = {};

    // A floor square of two triangles over [x0, x1] x [y0, y1] at height z, both facing
    // down (plane c < 0) as floors do; returns the first polygon's number.
    uint16_t add_floor_square(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t z, uint32_t flags,
                              uint16_t value = 128);
};

struct Connection {
    uint16_t from, to;
    bool open = true;
    int32_t corners[4][3];
    float plane[4];              // normal x, y, z, offset
    uint16_t tree_node = 0xFFFF; // partition node whose plane the loader takes, 0xFFFF none
};

struct PartitionNode {
    float a, b, c, d;
    int16_t non_negative, negative;
};

// A texture record; its palette and texels are reserved in the texture data: texels zero,
// and every palette entry `colour` (RGBA 5551), so the texture shows that one colour.
struct Texture {
    int16_t width = 16, height = 16;
    uint32_t flags = 0;
    uint8_t id = 0, scroll = 0, frames = 0, frame_length = 0;
    uint16_t colour = 0;
};

struct Level {
    std::vector<Region> regions = {};
    std::vector<Connection> connections = {};
    std::vector<PartitionNode> partition = {};
    std::vector<Texture> textures = {};
};

// Writes the level from `base` on and sets the words that name its parts: the region and
// room arrays and count, the connections (sorted by their region on this side, stably, so
// that each region's records form one range) and count, the partition tree, the texture
// records, count and data base. Each region's vertices, nodes, leaf lists, polygons and
// stream lie in one block, as a region block is loaded; its node spheres, polygon planes,
// node states and list table have their own blocks, and the compiled buffer is left to the
// compiler. Every present region's polygon planes are computed with the game's own routine.
// Leaves no region current; returns the first address after the level.
uint32_t build_level(uint8_t* rdram, MipsContext* ctx, const Level& level, uint32_t base = 0x80400000);

// Writes `level` into a cartridge image as the level of game state `state`: the level
// table's entry (`offset` from the level data area at ROM address `area`), the area word and
// the three halfwords the first polygon is offset by (`polygon_base`), all game data of the
// boot segment; at area + offset the header, the room records, the five parts and one block
// per region (polygons stored as differences from the one before), packed as EDL blocks by
// `methods` (region r by methods[r % size], the parts by methods[0]). Returns the ROM offset
// just after the level. The part of item placements and types are empty.
uint32_t write_level_image(test_support::SyntheticRom& rom, const Level& level, uint32_t state, uint32_t area,
                           uint32_t offset, const uint16_t (&polygon_base)[3], const std::vector<int>& methods = {0});

// The two records of a rectangular opening in the wall x = `x` between region `low` (on the
// side x < `x`) and region `high`: each record's plane is positive on its own region's side,
// and its corners wind so that the planes through the eye and two corners face inwards.
void add_opening_x(std::vector<Connection>& out, uint16_t low, uint16_t high, int32_t x, int32_t y0, int32_t y1,
                   int32_t z0, int32_t z1);
// The same for a wall y = `y` (region `low` on the side y < `y`).
void add_opening_y(std::vector<Connection>& out, uint16_t low, uint16_t high, int32_t y, int32_t x0, int32_t x1,
                   int32_t z0, int32_t z1);

// The openings of the room at (`row`, `column`) of a grid of `rows` x `columns` rooms 1000
// units square (region columns * row + column over [1000 * column, +1000] x [1000 * row, +1000])
// to its neighbours at the next column and the next row: 200 x 200 in the middle of each wall.
void add_grid_openings(std::vector<Connection>& out, int rows, int columns, int row, int column);

// A box tree over [x0, x1] x [y0, y1] x [z0, z1]: the root, then halves along x, y, z in
// turn down to `depth` levels (depth 0 = the root alone).
std::vector<Node> box_tree(int16_t x0, int16_t x1, int16_t y0, int16_t y1, int16_t z0, int16_t z1, int depth);

} // namespace world_testing
