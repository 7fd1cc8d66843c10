// A frame's placement work in a large level: the table walker's slice (3,000 entries, two
// players), the step after each update for 250 placed objects in play (every one far-checked
// each frame) and the pass over 50 parked ones.
#include <game/kit.h>
#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/level/testing/world.h>
#include <game/logic/objects.h>

#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

namespace {

using namespace game;
using namespace game::place;

constexpr int kEntries = 3000, kPlaced = 300, kParked = 50;

void BM_LevelPlacementFrame(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    game::level::testing::LevelWorld world(rdram, ctx);
    world.describe(6, 2);
    world.add_player(0, 0, 0, 0);
    world.add_player(1, 1000, 0, 0);
    for (int i = 0; i < kEntries; i++) {
        game::level::testing::Placement p;
        // The placed ones lie around the players; the others beyond every spawn distance.
        p.x = static_cast<int16_t>(i < kPlaced ? (i % 20) * 100 : 5000 + (i % 230) * 100);
        p.y = static_cast<int16_t>(i < kPlaced ? (i / 20) * 100 : -10000 + (i / 230) * 1500);
        world.placements.add(6, 2, p);
    }
    world.set_up();
    std::vector<uint32_t> active;
    for (int i = 0; i < kPlaced; i++) {
        const bool parked = i >= kPlaced - kParked;
        const uint32_t q = world.objects.block(0x34);
        const uint32_t record = MEM_WU(world.entry(i) + entry::kRecord);
        set_reg32(&ctx, mips_reg::a0, record);
        set_reg32(&ctx, mips_reg::a1, q);
        func_8007C3D0(rdram, &ctx);
        const uint32_t o = world.objects.add({.kind = 6,
                                              .type = 2,
                                              .x = MEM_H(q + params::kX) * 1024,
                                              .y = MEM_H(q + params::kY) * 1024,
                                              .region = static_cast<int16_t>(parked ? 3 : 7),
                                              .lists = static_cast<uint16_t>(parked ? 0x8000 : 0x4001)});
        MEM_WU(o + obj::kPlacement) = q;
        MEM_H(o + kEntryIndex) = static_cast<int16_t>(i);
        MEM_HU(o + kFarCountdown) = 16;
        MEM_BU(o + kFarCounter) = 1; // checked every frame
        MEM_WU(world.entry(i) + entry::kObject) = o;
        MEM_HU(world.entry(i) + entry::kState) |= state::kCreated;
        if (parked) {
            MEM_HU(o + obj::kListsParked) = 0x4001;
        } else {
            active.push_back(o);
        }
    }
    for (auto _ : state) {
        set_reg32(&ctx, mips_reg::a0, 0);
        set_reg32(&ctx, mips_reg::a1, 0);
        set_reg32(&ctx, mips_reg::a2, 0);
        set_reg32(&ctx, mips_reg::a3, 0);
        func_8007C944(rdram, &ctx);
        for (const uint32_t o : active) {
            set_reg32(&ctx, mips_reg::a0, o);
            func_8007FC04(rdram, &ctx);
        }
        func_8007FB18(rdram, &ctx);
    }
    // Nothing may have changed state: the players stay near every placed object.
    for (int i = 0; i < kPlaced; i++) {
        if ((MEM_WU(world.object_of(i) + obj::kFlags) & obj::flag::kDead) != 0 || world.object_of(i) == 0) {
            state.SkipWithError("a placed object left play");
            break;
        }
    }
    state.counters["objects"] = kPlaced;
}
BENCHMARK(BM_LevelPlacementFrame)->Unit(benchmark::kMicrosecond);

} // namespace
