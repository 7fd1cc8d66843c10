// The neighbours the creature tests fake, held to the same checks as the game's own
// translations of them: the ray test of the look-ahead, the software square root of the
// steering, and the set-up completion of the guard.
#include "fixture.h"

#include <game/audio/manager.h>
#include <game/creatures/testing/contracts.h>
#include <game/creatures/testing/level.h>
#include <game/lib/functions.h>
#include <game/logic/framework.h>
#include <game/logic/testing/framework.h>
#include <game/world/functions.h>
#include <game/world/sight.h>
#include <world_testing/level.h>

#include <test_support/fake_function.h>

#include <gtest/gtest.h>

namespace neighbours_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;

class Neighbours : public CreatureTest {
protected:
    // A guard-to-be: a creature whose placement and station records are still to come.
    uint32_t bare_creature() { return world->creature({}).object; }
};

TEST_F(Neighbours, TheSoftwareRootFakeAndTheGamesRootKeepOneContract) {
    software_root_contract(rdram, ctx);
    vantor::mem_write_f64(rdram, 0x800AAAB8, 0.59); // the root's seeds (game data)
    vantor::mem_write_f64(rdram, 0x800AAAC0, 0.83);
    vantor::put_function(kSoftwareRoot, func_80042F40);
    software_root_contract(rdram, ctx);
}

TEST_F(Neighbours, TheSetUpCompletionFakeAndTheGamesOwnKeepOneContract) {
    {
        LevelBuilder level(world->objects());
        LevelFakes fakes(level);
        const uint32_t ready = bare_creature();
        level.placement(rdram, ready, {});
        level.station(rdram, ready);
        complete_setup_contract(rdram, ctx, ready, true);
        fakes.setup_result = 0;
        complete_setup_contract(rdram, ctx, bare_creature(), false);
    }
    // The game's own on the object heap.
    game::logic::register_functions();
    logic::testing::FrameworkFakes framework(rdram); // the heap's memory fill among them
    logic::testing::GameData(rdram).put_record_sizes();
    func_8006BE00(rdram, &ctx);
    vantor::put_function(kCompleteSetUp, func_8006E634);
    complete_setup_contract(rdram, ctx, bare_creature(), true);
    test_support::FakeFunction no_room(game::audio::kAllocBlock,
                                       [](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, 0); });
    complete_setup_contract(rdram, ctx, bare_creature(), false);
}

TEST_F(Neighbours, TheGamesRayTestKeepsTheSegmentContract) {
    // The ray test reports an undrawn polygon met before the farthest solid one: the wall at
    // x = 300 is undrawn, with solid walls 50 units before and behind it.
    game::world::register_functions();
    world_testing::Region r;
    const std::pair<int16_t, uint32_t> walls[] = {
        {250, game::world::kPolySolid}, {300, game::world::sight::kPolyUndrawn}, {350, game::world::kPolySolid}};
    for (const auto& [x, flags] : walls) {
        const auto v = static_cast<uint16_t>(r.vertices.size());
        r.vertices.push_back({x, -100, -100});
        r.vertices.push_back({x, 100, -100});
        r.vertices.push_back({x, 0, 100});
        r.polygons.push_back({v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2), flags});
    }
    r.nodes = {world_testing::Node{-2000, 2000, -2000, 2000, -2000, 2000, 0, 0, {0, 1, 2}}};
    world_testing::build_level(rdram, &ctx, {{r}});
    vantor::mem_write_f64(rdram, game::world::sight::kSampleStep, 0.1);
    MEM_W(game::world::kCurrentRegion) = -1;
    vantor::put_function(kSegmentTest, func_8000D3C0);
    segment_test_contract(rdram, ctx, 300 << 10);
}

} // namespace neighbours_test
