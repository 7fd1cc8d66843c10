// The display-list writer over a typical frame (about 2,000 commands through the cached
// setters, the colours, the triangle emitter and the tracked groups), and the floor
// search under bodies on a synthetic level of 512 polygons.
#include <game/render/functions.h>
#include <game/world/functions.h>

#include <vantor/display_list_patches.h>

#include <test_support/game_memory.h>
#include <world_testing/level.h>

#include <benchmark/benchmark.h>

namespace {

using namespace game::render;

// Base of the display list: every iteration rewinds the list cursor to it, and the command count
// is the cursor's advance from here in 8-byte steps.
constexpr uint32_t kList = 0x80200000;

// Loads registers 4 to 7 (a0 to a3) and calls f; omitted arguments are written as zero, so no
// register carries a value over from the previous call.
void set(uint8_t* rdram, MipsContext& ctx, MipsFunction* f, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0,
         uint32_t a3 = 0) {
    ctx.r[4] = a0;
    ctx.r[5] = a1;
    ctx.r[6] = a2;
    ctx.r[7] = a3;
    f(rdram, &ctx);
}

// One frame: the header, the 3D state, 150 objects each with a tracked group, its render
// state (half of it cached), a colour and 4 to 11 triangles, the 2D state, the frame end.
void BM_FrameDisplayList(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    vantor::reset_display_list_patches();
    MEM_WU(kVertexCursor) = 0x80300000;
    uint32_t commands = 0;
    for (auto _ : state) {
        // Rewinding here makes each iteration write the same frame over the same memory, so the
        // count taken at the end describes one frame.
        MEM_WU(kListCursor) = kList;
        vantor::begin_frame_display_list(rdram);
        func_80023810(rdram, &ctx);
        func_80023E68(rdram, &ctx);
        func_80024480(rdram, &ctx);
        for (uint32_t i = 0; i < 150; i++) {
            // Keys cycle through 0 to 15: with 150 objects, keys 0 to 5 are used ten times and
            // keys 6 to 15 nine times. Positions step by 4096, up to 149 * 4096 = 610304.
            vantor::set_tracked_object_key(rdram, static_cast<int32_t>(i & 15));
            vantor::set_tracked_object_position(rdram, static_cast<int32_t>(i * 4096), 0);
            vantor::begin_tracked_object_group(rdram);
            set(rdram, ctx, func_800239CC, (i & 1) != 0 ? 9u : 4u);
            set(rdram, ctx, func_80023968, 0xC8000000, (i & 3) != 0 ? 0x112038u : 0x112078u);
            set(rdram, ctx, func_8002389C, 0x100000);
            set(rdram, ctx, func_80023924, i & 1);
            set(rdram, ctx, func_80000DD8, i, 255 - i, 128, 255);
            set(rdram, ctx, func_800244AC, 4 + (i % 8));
        }
        func_80021364(rdram, &ctx);
        vantor::match_tracked_objects(rdram);
        // The cursor's advance over the base, in 8-byte commands; for example an advance of 16000
        // bytes gives 2000 commands.
        commands = (MEM_WU(kListCursor) - kList) / 8;
        benchmark::DoNotOptimize(commands);
    }
    state.counters["commands"] = commands;
}
BENCHMARK(BM_FrameDisplayList)->Unit(benchmark::kMicrosecond);

// A 400 x 400 level of 16 x 16 squares (512 polygons) under a cell tree of 16 strips.
std::vector<world_testing::Region> grid_level() {
    world_testing::Region r;
    std::vector<std::vector<uint16_t>> strips(16);
    for (int16_t gx = 0; gx < 16; gx++) {
        for (int16_t gy = 0; gy < 16; gy++) {
            const auto x0 = static_cast<int16_t>(gx * 25), y0 = static_cast<int16_t>(gy * 25);
            // Floor heights range from 0 to 39; for gx = 3, gy = 5 the height is (21 + 15) % 40 =
            // 36.
            const auto z = static_cast<int16_t>((gx * 7 + gy * 3) % 40);
            // Both the returned index and the next one go into the column's strip, so each square
            // gives two polygons: 32 per strip, 512 in all.
            const uint16_t p = r.add_floor_square(x0, y0, static_cast<int16_t>(x0 + 25), static_cast<int16_t>(y0 + 25),
                                                  z, game::world::kPolySolid, static_cast<uint16_t>(100 + gx));
            strips[static_cast<size_t>(gx)].push_back(p);
            strips[static_cast<size_t>(gx)].push_back(static_cast<uint16_t>(p + 1));
        }
    }
    // Binary splits: nodes 0..14 inner, 15..30 leaves (strip i at node 15 + i).
    r.nodes.resize(31);
    // Nodes are laid out as a heap: node c has children 2c + 1 and 2c + 2.
    for (uint16_t c = 0; c < 31; c++) {
        int depth = 0;
        // depth is floor(log2(c + 1)): 0 for the root, 1 for nodes 1 and 2, 4 for nodes 15 to 30.
        for (uint32_t n = c + 1u; n > 1; n >>= 1) {
            depth++;
        }
        const int width = 16 >> depth;
        // For c = 5: depth 2, width 4, first_strip (6 - 4) * 4 = 8, so the cell covers strips 8 to
        // 11, x 200 to 300.
        const int first_strip = (c + 1 - (1 << depth)) * width;
        auto& cell = r.nodes[c];
        cell.x_min = static_cast<int16_t>(first_strip * 25);
        cell.x_max = static_cast<int16_t>((first_strip + width) * 25);
        // Every cell spans the whole y range and a z range below and above all floors, so only x
        // separates the cells.
        cell.y_min = 0;
        cell.y_max = 400;
        cell.z_min = -100;
        cell.z_max = 500;
        if (c < 15) {
            cell.first_child = static_cast<uint16_t>(2 * c + 1);
            cell.second_child = static_cast<uint16_t>(2 * c + 2);
        } else {
            cell.polygons = strips[static_cast<size_t>(c - 15)];
        }
    }
    return {r};
}

void BM_FloorSearch10000(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    world_testing::build_level(rdram, &ctx, {grid_level()});
    ctx.r[4] = 0;
    func_80013E90(rdram, &ctx);
    constexpr uint32_t kBody = 0x80380000;
    // A fixed seed gives the same 10000 points on every run.
    uint32_t seed = 12345;
    std::vector<std::pair<int32_t, int32_t>> points(10000);
    for (auto& p : points) {
        seed = seed * 1103515245u + 12345u;
        // The shift drops the low bits of the seed; the modulo keeps each coordinate in 0 to 399 *
        // 1024 - 1.
        p.first = static_cast<int32_t>((seed >> 8) % (399 * 1024));
        seed = seed * 1103515245u + 12345u;
        p.second = static_cast<int32_t>((seed >> 8) % (399 * 1024));
    }
    int64_t found = 0;
    for (auto _ : state) {
        for (const auto& p : points) {
            MEM_W(kBody + game::world::body::kX) = p.first;
            MEM_W(kBody + game::world::body::kY) = p.second;
            // The body starts at height 100 * 1024, above every floor (the highest is 39).
            MEM_W(kBody + game::world::body::kZ) = 100 * 1024;
            ctx.r[4] = kBody;
            func_8000B90C(rdram, &ctx);
            found += MEM_WU(kBody + game::world::body::kFloorHeight) != game::world::kNoFloor;
        }
    }
    benchmark::DoNotOptimize(found);
    // found sums over all iterations, so dividing by the iteration count gives the floors found in
    // one pass over the points.
    state.counters["floors_found_per_run"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FloorSearch10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
