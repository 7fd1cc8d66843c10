// The object-model collision: 32 moving shapes against 8 solid objects whose models have
// 200-triangle collision streams (a flat 10 x 10 grid, two triangles a cell), with the
// level's plane, inside and resolution routines of game/world. The counter gives the cost
// per triangle visited.
#include <game/kit.h>
#include <game/lib/collision_query.h>
#include <game/lib/functions.h>
#include <game/world/functions.h>

#include <test_support/collision_data.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace game;

// 32 × 8 × 200 = 51200 mover-solid-triangle visits per iteration, the basis of the per-triangle
// counter.
constexpr int kMovers = 32, kSolids = 8, kTriangles = 200;

void BM_ModelCollision(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    game::world::register_functions();
    game::lib::register_functions();
    // The model code leaves the same grid staged for every solid object.
    test_support::FakeFunction load(0x8001A5B4), pose(0x8001CB00), place(0x8001D438), transform(0x8001C2B4);
    std::vector<uint16_t> indices;
    // 121 vertices form an 11 × 11 grid 20 apart, spanning -100 to 100 on both axes; vertex 12 is
    // (-80, -80).
    for (uint16_t i = 0; i < 121; i++) {
        indices.push_back(i);
        test_support::stage_vertex(rdram, i, static_cast<int16_t>((i % 11) * 20 - 100),
                                   static_cast<int16_t>((i / 11) * 20 - 100), 0);
    }
    std::vector<std::array<uint8_t, 3>> tris;
    for (uint8_t cy = 0; cy < 10; cy++) {
        for (uint8_t cx = 0; cx < 10; cx++) {
            // v is the cell's first corner: v + 1 is the next along x, v + 11 the next along y,
            // and v + 12 the diagonal opposite. Each cell is split along that diagonal into two
            // triangles.
            const uint8_t v = static_cast<uint8_t>(cy * 11 + cx);
            tris.push_back({v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 12)});
            tris.push_back({v, static_cast<uint8_t>(v + 12), static_cast<uint8_t>(v + 11)});
        }
    }
    test_support::CollisionStream stream;
    stream.slots(indices).triangles(tris).end();
    test_support::SolidBuilder solids(rdram, 0x80500000);
    // Solids sit on a 4 × 2 grid 50·1024 apart; k = 5 is at (51200, 51200). All share the same
    // stream.
    for (int k = 0; k < kSolids; k++) {
        solids.add((k % 4) * 50 * 1024, (k / 4) * 50 * 1024, 0, 500, 0, {0, 0, 0},
                   stream); // every pair passes the pre-test
    }
    struct Mover {
        uint32_t object, shape;
    };
    std::vector<Mover> movers;
    const uint32_t base = 0x80600000;
    for (int k = 0; k < kMovers; k++) {
        // Each mover takes 0x200 bytes, with its shape at +0x100 inside that span; the object's
        // word at 0x14 points to the shape.
        const Mover m{base + 0x200 * static_cast<uint32_t>(k), base + 0x200 * static_cast<uint32_t>(k) + 0x100};
        MEM_WU(m.object + 0x14) = m.shape;
        MEM_BU(m.object + 0xE5) = 2;
        MEM_H(m.shape + 0x26) = 10;
        MEM_H(m.shape + 0x24) = 10;
        movers.push_back(m);
    }
    for (auto _ : state) {
        for (int k = 0; k < kMovers; k++) {
            const Mover& m = movers[static_cast<size_t>(k)];
            // Positions are written again every iteration, so each pass starts from the same state
            // whatever resolution moved. Mover 9 is at (20480, 20480, -5120), with -1024 in the
            // word at 0x20.
            MEM_W(m.shape + 0x00) = (k % 8) * 20 * 1024;
            MEM_W(m.shape + 0x04) = (k / 8) * 20 * 1024;
            MEM_W(m.shape + 0x08) = -5 * 1024;
            MEM_W(m.shape + 0x20) = -1024;
            set_reg32(&ctx, mips_reg::a0, m.object);
            set_reg32(&ctx, mips_reg::a1, m.shape);
            set_reg32(&ctx, mips_reg::a2, 0);
            func_80029600(rdram, &ctx);
        }
    }
    // kIsIterationInvariantRate with kInvert reports elapsed seconds ÷ (iterations × 51200), that
    // is, seconds per triangle visited.
    state.counters["per_triangle"] =
        benchmark::Counter(static_cast<double>(kMovers * kSolids * kTriangles),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModelCollision)->Unit(benchmark::kMicrosecond);

} // namespace
