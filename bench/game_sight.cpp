// One camera line of sight across a level of ten regions side by side, each a floor of
// 200 polygons under a box tree, with 50 solid objects along the way: the regions of the
// ten sample points, the tree walks with the segment box, and the objects' sphere pruning
// and box tests. Then one follow-camera run in the same level in its worst case: every
// line of sight blocked, so that it makes all seven tests.
#include <game/world/functions.h>
#include <game/world/sight.h>
#include <game/render/functions.h>
#include <game/render/scene.h>

#include <cmath>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <world_testing/level.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using world_testing::Node;
using world_testing::Region;

constexpr uint32_t kObjects = 0x80A00000, kStart = 0x80B00000, kVector = 0x80B00010;
constexpr int kRegionCount = 10, kSquares = 10, kSide = 100;

// Nodes over the squares [c0, c1) x [0, kSquares) of region `r`; returns the node's index.
uint16_t add_nodes(Region& region, int r, int c0, int c1) {
    const auto index = static_cast<uint16_t>(region.nodes.size());
    region.nodes.push_back(Node{static_cast<int16_t>(r * 1000 + c0 * kSide),
                                static_cast<int16_t>(r * 1000 + c1 * kSide), 0, static_cast<int16_t>(kSquares * kSide),
                                -10, 10});
    if (c1 - c0 == 1) {
        for (int row = 0; row < kSquares; row++) {
            const auto first = static_cast<uint16_t>(2 * (c0 * kSquares + row));
            region.nodes[index].polygons.push_back(first);
            region.nodes[index].polygons.push_back(static_cast<uint16_t>(first + 1));
        }
        return index;
    }
    const int m = (c0 + c1) / 2;
    const uint16_t a = add_nodes(region, r, c0, m);
    const uint16_t b = add_nodes(region, r, m, c1);
    region.nodes[index].first_child = a;
    region.nodes[index].second_child = b;
    return index;
}

void build(uint8_t* rdram, MipsContext& ctx) {
    test_support::reset_memory_image();
    game::world::register_functions();
    vantor::mem_write_f64(rdram, game::world::sight::kSampleStep, 0.1);
    world_testing::Level level;
    for (int r = 0; r < kRegionCount; r++) {
        Region region;
        for (int c = 0; c < kSquares; c++) {
            for (int row = 0; row < kSquares; row++) {
                region.add_floor_square(static_cast<int16_t>(r * 1000 + c * kSide), static_cast<int16_t>(row * kSide),
                                        static_cast<int16_t>(r * 1000 + (c + 1) * kSide),
                                        static_cast<int16_t>((row + 1) * kSide), 0, game::world::kPolySolid);
            }
        }
        add_nodes(region, r, 0, kSquares);
        level.regions.push_back(region);
    }
    // A chain of planes x = 1000, 2000, ...: below each, the region on its low side.
    for (int k = 0; k < kRegionCount - 1; k++) {
        const auto next = static_cast<int16_t>(k + 1 < kRegionCount - 1 ? k + 1 : -(kRegionCount - 1));
        level.partition.push_back(
            {1.0f, 0.0f, 0.0f, static_cast<float>(-1000 * (k + 1)), next, static_cast<int16_t>(-k)});
    }
    world_testing::build_level(rdram, &ctx, level);
    // 50 objects on the floor along the way, each with a tall box that the segment crosses.
    for (uint32_t i = 0; i < 50; i++) {
        const uint32_t obj = kObjects + 0x400 * i, shape = obj + 0x100, inst = obj + 0x200, model = obj + 0x280;
        const uint32_t header = obj + 0x300;
        MEM_WU(obj + 0x14) = shape;
        MEM_WU(obj + 0x2C) = inst;
        MEM_WU(obj + 0x80) = i + 1 < 50 ? obj + 0x400 : 0;
        MEM_W(shape) = static_cast<int32_t>(100 + 200 * i) * 1024;
        MEM_W(shape + 4) = static_cast<int32_t>(104 + 16 * i) * 1024; // on the segment's way
        MEM_H(shape + 0x26) = 30;
        MEM_WU(inst + 0x0C) = model;
        MEM_WU(model + 4) = header;
        const int16_t box[6] = {-20, 20, -20, 20, 0, 400};
        for (uint32_t k = 0; k < 6; k++) MEM_H(header + 0x18 + 2 * k) = box[k];
    }
    MEM_WU(game::world::kPlatformList) = kObjects;
}

// The level of build() in game memory, with the model loader and the scratch rotation faked.
struct SightLevel {
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx{};
    test_support::FakeFunction load{game::world::kLoadModel};
    test_support::FakeFunction rotate{game::world::sight::kRotateScratchFn};

    SightLevel() {
        test_support::init_context(ctx);
        build(rdram, ctx);
    }
};

void BM_LineOfSight(benchmark::State& state) {
    SightLevel level;
    uint8_t* rdram = level.rdram;
    MipsContext& ctx = level.ctx;
    // The eye of a far camera: from above region 0 down across the whole level.
    MEM_F32(kStart) = 50.0f, MEM_F32(kStart + 4) = 100.0f, MEM_F32(kStart + 8) = 400.0f;
    MEM_F32(kVector) = 9900.0f, MEM_F32(kVector + 4) = 800.0f,
    MEM_F32(kVector + 8) = -470.0f; // reaches the floor in region 8
    for (auto _ : state) {
        ctx.r[4] = kStart;
        ctx.r[5] = kVector;
        func_8000D538(rdram, &ctx);
        benchmark::ClobberMemory();
    }
    if (!(game::freg(&ctx, 0) > 0.8f)) state.SkipWithError("the segment should meet the floor of region 8");
}
BENCHMARK(BM_LineOfSight);

void BM_FollowCameraAllBlocked(benchmark::State& state) {
    SightLevel level;
    uint8_t* rdram = level.rdram;
    MipsContext& ctx = level.ctx;
    game::render::register_functions();
    // Host sine, cosine and arc tangent: the camera's own work and its tests are measured.
    test_support::FakeFunction sine(
        game::render::kSine, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::sin(game::freg(c, 12))); });
    test_support::FakeFunction cosine(
        game::render::kCosine, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::cos(game::freg(c, 12))); });
    test_support::FakeFunction atan2(game::render::kArcTangent2,
                                     [](uint8_t*, MipsContext* c) { c->f[0].d = std::atan2(c->f[12].d, c->f[14].d); });
    for (auto [addr, value] : {std::pair{game::render::kFollowPushRadius, 100.0},
                               {game::render::kFollowPushThreshold, 0.5},
                               {game::render::kFollowPushStep, 0.05},
                               {game::render::kFollowSpringDamping, 0.5},
                               {game::render::kFollowHeadingDegrees, 57.29577951308232},
                               {game::render::kFollowRegionRate, 0.1},
                               {game::render::kFollowLowestElevation, 0.1},
                               {game::render::kFollowTurnPlusDivisor, 20.0},
                               {game::render::kFollowTurnMinusDivisor, 20.0},
                               {game::render::kFollowDegreesPerRadian, 57.29577951308232},
                               {game::render::kFollowElevationDown, 0.02},
                               {game::render::kFollowElevationUp, 0.02},
                               {game::render::kFollowClearanceMargin, 0.1},
                               {game::render::kFollowLowestGoal, 0.2},
                               {game::render::kFollowTest1, 0.3},
                               {game::render::kFollowMove1, 0.1},
                               {game::render::kFollowTest2, 0.3},
                               {game::render::kFollowMove2, 0.1},
                               {game::render::kFollowTestElevation, 0.2},
                               {game::render::kFollowMove3, 0.05},
                               {game::render::kFollowMove4, 0.05}}) {
        vantor::mem_write_f64(rdram, addr, value);
    }
    // The player stands in region 4 inside the tall box of object 24 (x 4900, y 488): every
    // segment towards it meets the box. Still, not busy, the elevation below its band.
    constexpr uint32_t kPlayerShape = 0x80A20000, kEyeShape = 0x80A20100, kCam = 0x80A20200, kPlayer0 = 0x80A20400;
    MEM_W(kPlayerShape) = 4900 * 1024, MEM_W(kPlayerShape + 4) = 488 * 1024, MEM_W(kPlayerShape + 8) = 0;
    MEM_H(kPlayerShape + 0x24) = 20;
    MEM_H(kPlayerShape + 0x4E) = 4;
    MEM_W(kEyeShape) = 4900 * 1024, MEM_W(kEyeShape + 4) = -100 * 1024, MEM_W(kEyeShape + 8) = 300 * 1024;
    MEM_H(kEyeShape + 0x4E) = 4;
    MEM_WU(game::render::kPlayerShape) = kPlayerShape;
    MEM_WU(game::render::kCameraPlayerShape) = kPlayerShape;
    MEM_WU(game::render::kPlayerObjects[0]) = kPlayer0;
    MEM_WU(kPlayer0 + 0x10) = kPlayer0 + 0x40;
    const uint32_t view = game::render::kViewRecords;
    MEM_WU(game::render::kCurrentViewRecord) = view;
    MEM_F32(view) = 800.0f, MEM_F32(view + 4) = 30.0f, MEM_F32(view + 8) = 25.0f;
    MEM_F32(view + 0x0C) = 1.0f, MEM_F32(view + 0x10) = 1.0f;
    MEM_W(view + 0x18) = 1;
    float blocked = 0.0f;
    for (auto _ : state) {
        MEM_F32(kCam + 0x58) = 4900.0f, MEM_F32(kCam + 0x5C) = -200.0f, MEM_F32(kCam + 0x60) = 420.0f;
        MEM_BU(game::render::kCameraBusy) = 0;
        MEM_BU(game::render::kCameraBlocked) = 0;
        ctx.r[4] = kPlayerShape;
        ctx.r[5] = kEyeShape;
        ctx.r[6] = kCam;
        func_8000D98C(rdram, &ctx);
        blocked += static_cast<float>(MEM_BU(game::render::kCameraBlocked));
        benchmark::ClobberMemory();
    }
    if (blocked != static_cast<float>(state.iterations())) state.SkipWithError("a candidate was clear");
}
BENCHMARK(BM_FollowCameraAllBlocked);

} // namespace
