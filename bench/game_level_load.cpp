// Loading a game state's level from the cartridge: a synthetic level of 80 rooms, every
// block packed with method 1, each room with a box tree of 127 nodes, 150 polygons and
// eight compiled lists; the heap is reset before each load.
#include <game/boot/functions.h>
#include <game/render/functions.h>
#include <game/render/level.h>
#include <game/world/functions.h>

#include <render_testing/level_cartridge.h>
#include <test_support/game_memory.h>
#include <world_testing/level.h>

#include <benchmark/benchmark.h>

namespace {

using namespace game::render;

// The same value names the game state the level is stored under and the a0 passed to the loader.
constexpr uint32_t kState = 7;

// Rooms lie in an 8 × 10 grid of 1000-unit squares; row 2, room 3 has its origin at (3000, 2000).
world_testing::Level eighty_rooms() {
    world_testing::Level level;
    for (int row = 0; row < 8; row++) {
        for (int room = 0; room < 10; room++) {
            const auto x0 = static_cast<int16_t>(1000 * room), y0 = static_cast<int16_t>(1000 * row);
            world_testing::Region region;
            // Box tree over the room's square, with z from 0 to 1000 and 6 as the last argument.
            region.nodes = world_testing::box_tree(x0, int16_t(x0 + 1000), y0, int16_t(y0 + 1000), 0, 1000, 6);
            // x steps by 6 up to x0 + 906, y cycles through nine values 7 apart, and z takes 0,
            // 40, 80 or 120 from v & 3.
            for (int v = 0; v < 152; v++) {
                region.vertices.push_back({int16_t(x0 + 6 * v), int16_t(y0 + 7 * (v % 9)), int16_t(40 * (v & 3))});
            }
            uint32_t leaf = 0;
            for (auto& node : region.nodes) {
                node.flags = 0x604;
                // Every node first gets 0x604. Only nodes with no first child go on to get a
                // compiled stream or polygons.
                if (node.first_child != 0) continue;
                // The 1st, 9th, 17th and later leaves in this pattern become compiled: they get
                // ten stream values and no polygons.
                if (leaf++ % 8 == 0) {
                    node.flags = region_node::kCompiled;
                    region.stream.insert(region.stream.end(), {0, 0, 0, 3, 0, 2, 0, 1, 2, 3});
                    continue;
                }
                // Other leaves take up to three polygons each until the room reaches 150. Polygon
                // p uses vertices p to p + 2, so p = 149 reaches vertex 151, the last of 152.
                // Polygons with p % 8 == 7 get 0x604 and the rest 0x200; the last field is (p /
                // 10) % 4, so p = 37 gives 3.
                for (int k = 0; k < 3 && region.polygons.size() < 150; k++) {
                    const auto p = static_cast<uint16_t>(region.polygons.size());
                    node.polygons.push_back(p);
                    region.polygons.push_back(
                        {p, uint16_t(p + 1), uint16_t(p + 2), p % 8 == 7 ? 0x604u : 0x200u, int16_t((p / 10) % 4)});
                }
            }
            level.regions.push_back(region);
            world_testing::add_grid_openings(level.connections, 8, 10, row, room);
        }
    }
    level.textures = {{16, 16}, {32, 32}, {16, 32}, {8, 8}};
    return level;
}

void BM_LoadLevelOf80Rooms(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    render_testing::LevelCartridge cartridge(rdram, &ctx);
    cartridge.put(eighty_rooms(), kState, {1});
    // The list cursor is set once, before timing, and is not restored between loads.
    MEM_WU(kListCursor) = 0x81000000;
    for (auto _ : state) {
        // The heap is rebuilt before each load so every iteration allocates from the same starting
        // point.
        func_8001E99C(rdram, &ctx); // the heap over the game's range again
        ctx.r[4] = kState;
        func_80017D48(rdram, &ctx);
        benchmark::DoNotOptimize(MEM_WU(game::world::kRegions));
    }
    uint32_t loaded = 0;
    // Region records are 68 bytes apart, and a nonzero byte 3 counts as loaded. Any count other
    // than 80 marks the run as failed.
    for (uint32_t r = 0; r < 80; r++) loaded += MEM_BU(MEM_WU(game::world::kRegions) + 68 * r + 3) != 0 ? 1 : 0;
    state.counters["regions"] = loaded;
    if (loaded != 80) state.SkipWithError("not every room was loaded");
}
BENCHMARK(BM_LoadLevelOf80Rooms)->Unit(benchmark::kMillisecond);

} // namespace
