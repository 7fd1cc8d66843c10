// The visibility walk and node culling of one view on a synthetic level of 80 rooms: eight
// corridors of ten rooms, each room with a box tree of 127 nodes; the eye looks down the
// first corridor (ten rooms reached, side openings clipped away). Then the two polygon
// passes of that view, with 300 polygons in each room (3000 in the ten rooms seen).
#include <game/draw/functions.h>
#include <game/render/functions.h>
#include <game/render/level.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <test_support/game_memory.h>
#include <render_testing/forward_view.h>
#include <world_testing/level.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace game::render;

constexpr uint32_t kList = 0x80700000, kVertexStream = 0x80780000;

void call1(uint8_t* rdram, MipsContext& ctx, MipsFunction* f, uint32_t a0, uint32_t a1 = 0) {
    ctx.r[4] = a0;
    ctx.r[5] = a1;
    f(rdram, &ctx);
}

// A room's polygons: a strip over 302 vertices (each polygon shares two corners with the
// one before), spread over the leaves of its tree in runs; every eighth polygon is drawn
// by the second pass, and the texture changes every ten polygons.
void add_polygons(world_testing::Region& region, int16_t x0, int16_t y0, int count) {
    for (int v = 0; v < count + 2; v++) {
        region.vertices.push_back({int16_t(x0 + 3 * v), int16_t(y0 + 500), int16_t(100 + (v & 1) * 50)});
    }
    std::vector<size_t> leaves;
    for (size_t n = 0; n < region.nodes.size(); n++) {
        region.nodes[n].flags = 0x604;
        if (region.nodes[n].first_child == 0) leaves.push_back(n);
    }
    for (int p = 0; p < count; p++) {
        const uint32_t flags = p % 8 == 7 ? 0x604 : 0x200;
        region.polygons.push_back({uint16_t(p), uint16_t(p + 1), uint16_t(p + 2), flags, int16_t((p / 10) % 4)});
        region.nodes[leaves[size_t(p) * leaves.size() / size_t(count)]].polygons.push_back(uint16_t(p));
    }
}

// The level, the view and one walk; with `polygons` each room gets that many polygons.
void set_up_view(uint8_t* rdram, MipsContext& ctx, int polygons) {
    game::world::register_functions();
    game::render::register_functions();
    game::draw::register_functions();
    world_testing::Level level;
    for (int row = 0; row < 8; row++) {
        for (int room = 0; room < 10; room++) {
            const auto x0 = static_cast<int16_t>(1000 * room), y0 = static_cast<int16_t>(1000 * row);
            world_testing::Region region;
            region.nodes = world_testing::box_tree(x0, int16_t(x0 + 1000), y0, int16_t(y0 + 1000), 0, 1000, 6);
            if (polygons > 0) add_polygons(region, x0, y0, polygons);
            level.regions.push_back(region);
            world_testing::add_grid_openings(level.connections, 8, 10, row, room);
        }
    }
    level.textures = {{16, 16}, {32, 32}, {16, 32}, {8, 8}};
    world_testing::build_level(rdram, &ctx, level);
    for (uint32_t r = 0; r < level.regions.size(); r++) {
        call1(rdram, ctx, func_80013E90, r);
        func_80015284(rdram, &ctx);
    }

    render_testing::put_forward_view(rdram);
    MEM_WU(kPlayerShape) = 0x80390000;
}

// The walk and culling of the level draw.
void walk(uint8_t* rdram, MipsContext& ctx) {
    func_800191A8(rdram, &ctx);
    call1(rdram, ctx, func_80013E90, 0);
    for (uint32_t i = 0; i < 20; i++) MEM_WU(kPlaneSets + 4 * i) = MEM_WU(kViewPlanes + 4 * i);
    MEM_W(kPlaneCounts) = 5;
    call1(rdram, ctx, func_800189F4, 0);
    call1(rdram, ctx, func_80018DB4, 0, 0);
    MEM_WU(kCurPlaneSet) = kViewPlanes;
    MEM_W(kCurPlaneCount) = 5;
    call1(rdram, ctx, func_80013E90, 0);
    func_80014CAC(rdram, &ctx);
}

void BM_VisibilityWalkOneView(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    set_up_view(rdram, ctx, 0);
    for (auto _ : state) {
        walk(rdram, ctx);
        benchmark::DoNotOptimize(MEM_W(kSlotCount));
    }
    if (MEM_W(kSlotCount) != 10) {
        state.SkipWithError("the walk did not reach the ten rooms of the corridor");
    }
}
BENCHMARK(BM_VisibilityWalkOneView);

// Both polygon passes of the view: about 3000 polygons in ten rooms, through the vertex
// batch, the cached setters and the texture loads.
void BM_LevelPassesOneView(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    set_up_view(rdram, ctx, 300);
    walk(rdram, ctx);
    uint32_t commands = 0;
    for (auto _ : state) {
        func_80023810(rdram, &ctx);
        MEM_W(kFogRoom) = -1;
        MEM_WU(kListCursor) = kList;
        MEM_WU(kVertexCursor) = kVertexStream;
        func_800168BC(rdram, &ctx);
        func_80016B88(rdram, &ctx);
        commands = (MEM_WU(kListCursor) - kList) / 8;
        benchmark::DoNotOptimize(commands);
    }
    state.counters["commands"] = commands;
    state.counters["vertices"] = (MEM_WU(kVertexCursor) - kVertexStream) / 16;
    if (MEM_W(kSlotCount) != 10 || commands < 3000) {
        state.SkipWithError("the passes did not draw the ten rooms of the corridor");
    }
}
BENCHMARK(BM_LevelPassesOneView)->Unit(benchmark::kMicrosecond);

} // namespace
