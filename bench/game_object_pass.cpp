// The object pass of one view at its sorting worst case: 468 sorted level polygons and 300
// translucent objects whose distances grow in list order, so that the 768 entries of the
// draw list are already in order for the sort's last-element pivot. The model draw and the
// object matrix stand in as empty functions: only the pass's own work is measured.
#include <game/draw/functions.h>
#include <game/render/functions.h>
#include <game/render/level.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <world_testing/level.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kList = 0x80700000, kVertexStream = 0x80780000;
constexpr uint32_t kObjects = 0x80A00000, kShapes = 0x80A40000, kInstances = 0x80A80000;
constexpr uint32_t kModel = 0x80AC0000, kHeader = 0x80AC0100, kEye = 0x80AC0200;
constexpr uint32_t kPolygons = 468, kObjectCount = 300;

void BM_ObjectPassSortedWorstCase(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    game::world::register_functions();
    game::render::register_functions();
    game::draw::register_functions();
    std::vector<std::unique_ptr<test_support::FakeFunction>> stand_ins;
    for (uint32_t addr : {0x8001CF20u, 0x8001C0FCu, 0x80012C00u, 0x8000442Cu}) {
        stand_ins.push_back(std::make_unique<test_support::FakeFunction>(addr, [](uint8_t*, MipsContext*) {}));
    }
    stand_ins.push_back(std::make_unique<test_support::FakeFunction>(
        0x8001E764, [](uint8_t*, MipsContext* c) { game::set_reg32(c, mips_reg::v0, 0x804D0000); }));

    world_testing::Level level;
    world_testing::Region region;
    region.nodes = {{0, 1, 0, 1, 0, 1, 0, 0, {}, 0x1}};
    for (uint32_t p = 0; p < kPolygons; p++) {
        for (int k = 0; k < 3; k++) region.vertices.push_back({int16_t(10 + 4 * p), 0, 0});
        region.polygons.push_back({uint16_t(3 * p), uint16_t(3 * p + 1), uint16_t(3 * p + 2), 0x1, -1});
        region.nodes[0].polygons.push_back(uint16_t(p));
    }
    level.regions.push_back(region);
    world_testing::build_level(rdram, &ctx, level);
    MEM_BU(MEM_WU(game::draw::kRegionsWord)) = 1;
    MEM_WU(game::render::kEyeShape) = kEye;
    for (uint32_t i = 0; i < 5; i++) {
        MEM_F32(game::render::kViewPlanes + 16 * i) = 1.0f;
        MEM_F32(game::render::kViewPlanes + 16 * i + 12) = 1e6f;
    }
    MEM_WU(kModel + 4) = kHeader;
    MEM_H(kHeader + 0x26) = 10;
    // Linked so that the list runs from the nearest (2000) to the farthest.
    uint32_t next = 0;
    for (uint32_t i = kObjectCount; i-- > 0;) {
        const uint32_t o = kObjects + 0x100 * i, s = kShapes + 0x100 * i, m = kInstances + 0x100 * i;
        MEM_WU(o) = 0x80;
        MEM_WU(o + 0x14) = s;
        MEM_WU(o + 0x2C) = m;
        MEM_BU(o + 0xE5) = 2;
        MEM_WU(o + 0x48) = next;
        next = o;
        MEM_W(s) = static_cast<int32_t>(2000 + 4 * i) * 1024;
        MEM_H(s + 0x4C) = 100;
        MEM_WU(m + 0xC) = kModel;
        for (uint32_t k = 0; k < 3; k++) MEM_H(m + 0xA2 + 2 * k) = 1024;
    }
    MEM_WU(game::draw::kObjectHead) = next;

    for (auto _ : state) {
        MEM_WU(game::render::kListCursor) = kList;
        MEM_WU(game::render::kVertexCursor) = kVertexStream;
        func_8001B7F8(rdram, &ctx);
    }
    if (MEM_WU(game::draw::kDrawCount) != kPolygons + kObjectCount) {
        state.SkipWithError(("the draw list holds " + std::to_string(MEM_WU(game::draw::kDrawCount)) + " entries, not 768").c_str());
    }
}
BENCHMARK(BM_ObjectPassSortedWorstCase)->Unit(benchmark::kMicrosecond);

} // namespace
