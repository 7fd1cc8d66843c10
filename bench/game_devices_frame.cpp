// One frame of the level devices: 100 waypoint followers on a ring of 24 waypoints and 50
// devices (switch-driven gates, on/off platforms, path platforms, lifts and swings) in a level
// set up from its placement resource, each run once as the frame's update pass runs it.
#include <game/draw/functions.h>
#include <game/kit.h>
#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/level/testing/world.h>
#include <game/logic/framework.h>
#include <game/logic/objects.h>
#include <game/props/functions.h>
#include <game/props/records.h>

#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace game;
namespace pp = place::params;
namespace path = props::path;

constexpr int kWaypoints = 24, kFollowers = 100, kDevices = 50;

// Routine and object pairs are resolved once during setup, so the timed loop only loads registers
// and calls.
struct Runner {
    MipsFunction* routine;
    uint32_t object;
};

void BM_DevicesFrame(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    props::register_functions();
    level::testing::LevelWorld world(rdram, ctx);
    vantor::put_function(0x80060528, func_80060528);
    // Entry 9 of the record-size table (4 bytes an entry) is set to the path record size.
    MEM_WU(fw::kRecordSizes + 4 * 9) = path::kSize;
    const uint16_t slots = (1u << 2) | (1u << 4) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 11);
    // Type 40, used for the waypoints, gets only slots 2, 6 and 11.
    for (const uint32_t type : {0u, 5u, 7u, 9u, 60u, 80u, 119u}) world.describe(6, type, slots);
    world.describe(6, 40, (1u << 2) | (1u << 6) | (1u << 11));
    world.add_player(0, 0, 0, 0);

    // A ring of waypoints 2000 units across, each linked on to the next two.
    for (int k = 0; k < kWaypoints; k++) {
        level::testing::Placement p;
        // The angle is 2π·k/24 radians. For example, k=6 gives a quarter turn and the point (0,
        // 1000), since the tiny cosine truncates to 0.
        const double a = 6.2831853 * k / kWaypoints;
        p.x = static_cast<int16_t>(1000 * std::cos(a));
        p.y = static_cast<int16_t>(1000 * std::sin(a));
        // The links wrap around the ring: waypoint 23 links to 0 and 1.
        p.links[0] = static_cast<int16_t>((k + 1) % kWaypoints);
        p.links[1] = static_cast<int16_t>((k + 2) % kWaypoints);
        p.b = static_cast<int16_t>(k % 3 == 0 ? 5 : 0);
        // Waypoint entries are not kept in entries, so no runner is made for them.
        world.placements.add(6, 40, p.auto_flags());
    }
    std::vector<std::pair<uint32_t, int>> kinds;
    for (int k = 0; k < kFollowers; k++) kinds.push_back({k % 2 == 0 ? 0u : 5u, k});
    const uint32_t device_types[5] = {7, 9, 119, 60, 80};
    // The device types cycle, giving 10 of each of the five.
    for (int k = 0; k < kDevices; k++) kinds.push_back({device_types[k % 5], k});
    std::vector<int> entries;
    for (const auto& [type, k] : kinds) {
        level::testing::Placement p;
        // k restarts for each group, so follower k and device k share a position. k=30, for
        // example, gives -900 + 1110%1800 = 210.
        p.x = static_cast<int16_t>(-900 + (k * 37) % 1800);
        p.y = static_cast<int16_t>(-900 + (k * 53) % 1800);
        if (type == 60) {
            p.c = 1;
            // Only type 60 gets c=1 and links to waypoints 0 and 1.
            p.links[2] = 0;
            p.links[3] = 1;
        }
        // entries stays aligned with kinds, which the dispatch below relies on.
        entries.push_back(world.placements.add(6, type, p.auto_flags()));
    }
    world.set_up();
    std::vector<Runner> runners;
    for (size_t i = 0; i < entries.size(); i++) {
        set_reg32(&ctx, mips_reg::a0, static_cast<uint32_t>(entries[i]));
        // The placement entry goes in through a0, and the created object comes back in v0. A zero
        // result aborts the benchmark.
        func_8007D768(rdram, &ctx);
        const uint32_t o = reg32(&ctx, mips_reg::v0);
        if (o == 0) {
            state.SkipWithError("a device was not created");
            return;
        }
        const uint32_t p = MEM_WU(o + obj::kSlot30);
        // Every object, devices included, gets its path record started on waypoint i % 24 at speed
        // 512 before it is bound to the object.
        MEM_H(p + path::kCurrent) = static_cast<int16_t>(i % kWaypoints);
        MEM_H(p + path::kSpeed) = 512;
        set_reg32(&ctx, mips_reg::a0, p);
        set_reg32(&ctx, mips_reg::a1, o);
        func_8006215C(rdram, &ctx);
        const uint32_t type = kinds[i].first;
        // Any type not listed, that is followers of type 0 or 5, runs func_80061688.
        MipsFunction* routine = type == 7     ? func_8007A944
                                : type == 9   ? func_8007B04C
                                : type == 119 ? func_8007B248
                                : type == 60  ? func_8007B35C
                                : type == 80  ? func_8007A304
                                              : func_80061688;
        runners.push_back({routine, o});
    }
    for (auto _ : state) {
        for (const Runner& r : runners) {
            set_reg32(&ctx, mips_reg::a0, r.object);
            set_reg32(&ctx, mips_reg::a1, MEM_WU(r.object + obj::kShape));
            set_reg32(&ctx, mips_reg::a2,
                      r.routine == func_80061688 ? MEM_WU(r.object + obj::kPose) : MEM_WU(r.object + obj::kCreature));
            set_reg32(&ctx, mips_reg::a3, MEM_WU(r.object + obj::kPose));
            r.routine(rdram, &ctx);
        }
        // The fakes' recordings are cleared every frame, so they do not grow across iterations.
        world.fakes->emitter_sounds.clear();
        world.fakes->fired.clear();
        world.fakes->views.clear();
    }
    // Items per iteration equal the runner count, 150.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(runners.size()));
}
BENCHMARK(BM_DevicesFrame)->Unit(benchmark::kMicrosecond);

} // namespace
