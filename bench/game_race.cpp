// One race frame: the race controller with its three entrants (two players and the rival,
// each looking up its nearest waypoint) and the rival's route step, on a course of 200
// waypoints.
#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/handlers.h>
#include <game/lib/functions.h>
#include <game/logic/objects.h>
#include <game/logic/testing/fakes.h>
#include <game/props/functions.h>
#include <game/props/race.h>
#include <game/props/testing/race.h>
#include <game/render/scene.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <vantor/sections.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using namespace game;
using namespace game::creatures::testing;
namespace pr = game::props::race;
namespace sh = game::obj::shape;

void BM_RaceFrame200Waypoints(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    // Places two functions at their addresses directly.
    vantor::put_function(0x80061028, func_80061028);
    vantor::put_function(0x800602F8, func_800602F8);
    CreatureWorld world(rdram);
    CreatureFakes fakes;
    HandlerWorld hw(rdram, ctx, world);
    props::register_functions();
    props::testing::RouteFakes route;
    logic::testing::SoundStarterFake voices;
    std::vector<std::unique_ptr<test_support::FakeFunction>> quiet;
    // Five callees with no body.
    for (uint32_t addr : {0x8005FAD8u, 0x8001006Cu, 0x80011144u, 0x8001117Cu, 0x8007B7F4u}) {
        quiet.push_back(std::make_unique<test_support::FakeFunction>(addr));
    }
    MEM_W(0x8009AD58) = 14;
    MEM_W(0x8009AD5C) = 14;

    // 200 waypoints on a circle of 4000 units, each linking to the next.
    constexpr int kPoints = 200;
    // The waypoints fill route entries 10..209.
    constexpr int16_t kFirst = 10;
    // Point k lies on a 4000-unit circle at angle 2πk/200, scaled by 1024. For k = 50 this gives
    // (0, 4000 << 10), since the cosine term truncates to 0.
    auto point = [](int k) {
        const double a = 2 * std::numbers::pi * k / kPoints;
        return std::array<int32_t, 2>{static_cast<int32_t>(4000 * std::cos(a)) << 10,
                                      static_cast<int32_t>(4000 * std::sin(a)) << 10};
    };
    // Gives the object a 44-byte block, sets the four halves at 0x0C..0x12 to -1, and links the
    // block at kPlacement.
    auto params = [&](uint32_t object) {
        const uint32_t q = world.block(44);
        for (uint32_t k = 0; k < 4; k++) MEM_H(q + 0x0C + 2 * k) = -1;
        MEM_WU(object + obj::kPlacement) = q;
        return q;
    };
    for (int k = 0; k < kPoints; k++) {
        const auto p = point(k);
        const Body w = world.thing(obj::kind::kTrigger, 1, p[0], p[1], 0);
        const uint32_t home = world.block(0x20);
        MEM_W(home) = p[0];
        MEM_W(home + 4) = p[1];
        MEM_WU(w.object + obj::kHome) = home;
        // Waypoint k links to entry 10 + (k + 1) % 200, so waypoint 199 links back to entry 10 and
        // closes the circle.
        MEM_H(params(w.object) + 0x0C) = static_cast<int16_t>(kFirst + (k + 1) % kPoints);
        route.entries[kFirst + k] = w.object;
    }
    // Four more triggers of type 0 at points 0, 50, 100 and 150, each with 22 at 0x18 and its
    // index d at 0x1A.
    for (int16_t d = 0; d < 4; d++) {
        const auto p = point(d * kPoints / 4);
        const Body g = world.thing(obj::kind::kTrigger, 0, p[0], p[1], 0);
        const uint32_t home = world.block(0x20);
        MEM_W(home) = p[0];
        MEM_W(home + 4) = p[1];
        MEM_WU(g.object + obj::kHome) = home;
        const uint32_t q = params(g.object);
        MEM_H(q + 0x18) = 22;
        MEM_H(q + 0x1A) = d;
    }
    std::vector<Body> players;
    // The players stand at points 0 and 1, with radius 20 and 10 in parameter half 0x12.
    for (int n = 0; n < 2; n++) {
        const auto p = point(n);
        const Body b = world.player(n, p[0], p[1], 0);
        MEM_WU(b.object + obj::kPlayer) = world.block(0xC0);
        MEM_H(b.shape + sh::kRadius) = 20;
        MEM_H(params(b.object) + 0x12) = kFirst;
        players.push_back(b);
    }
    // The rival stands 300 units (300 << 10) below point 0 on y and is flagged kNew for its first
    // call.
    const Body rival = world.thing(obj::kind::kCreature, 40, point(0)[0], point(0)[1] - (300 << 10), 0);
    MEM_WU(rival.object + obj::kFlags) |= obj::flag::kNew;
    MEM_WU(rival.object + obj::kCreature) = world.block(0x130);
    const uint32_t path = world.block(0x70);
    MEM_WU(rival.object + obj::kSlot30) = path;
    // The path starts at waypoint 10 and ends at point 0.
    MEM_H(path + pr::path::kWaypoint) = kFirst;
    MEM_H(path + pr::path::kFactor) = 79;
    MEM_W(path + pr::path::kEnd) = point(0)[0];
    MEM_W(path + pr::path::kEnd + 4) = point(0)[1];
    MEM_W(path + pr::path::kLast) = 0x20000000;
    // Six course blocks, each holding the same eight words.
    for (uint32_t c = 0; c < 6; c++) {
        const int32_t words[8] = {16, 64, 40, 120, 2, 3, 0x800, 0x4000};
        for (uint32_t k = 0; k < 8; k++) MEM_W(pr::kCourseBlocks + pr::kCourseBlockSize * c + 4 * k) = words[k];
    }

    // One frame runs the rival's step and then clears kNew, so only the first call sees that flag.
    // It then adds the velocity to the three position words at 0, 4 and 8, and raises the frame
    // counter.
    auto frame = [&] {
        test_support::call_function(
            rdram, ctx, func_80075E00,
            {{rival.object, rival.shape, MEM_WU(rival.object + obj::kCreature), rival.instance}, {}, {}, {}, {}});
        MEM_WU(rival.object + obj::kFlags) &= ~obj::flag::kNew;
        for (uint32_t k = 0; k < 12; k += 4) {
            MEM_W(rival.shape + k) = MEM_W(rival.shape + k) + MEM_W(rival.shape + sh::kVelX + k);
        }
        MEM_WU(pr::kFrame) = MEM_WU(pr::kFrame) + 1;
    };
    // The set-up call runs before timing starts; the state is zeroed afterwards, before the loop.
    frame(); // set-up
    MEM_W(pr::kState) = 0;
    int n = 0;
    for (auto _ : state) {
        // Player 0 moves one waypoint every four frames and wraps back to the start after 800
        // frames.
        const auto p = point(n / 4 % kPoints);
        MEM_W(players[0].shape + sh::kX) = p[0];
        MEM_W(players[0].shape + sh::kY) = p[1];
        frame();
        n++;
    }
    state.counters["waypoints"] = kPoints;
}
BENCHMARK(BM_RaceFrame200Waypoints)->Unit(benchmark::kMicrosecond);

} // namespace
