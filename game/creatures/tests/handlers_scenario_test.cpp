// A level's frame loop over the update pass of list 14: creatures and objects with type
// handlers meet a player who walks through them.
#include "handler_fixture.h"

#include <game/logic/framework.h>
#include <game/logic/functions.h>

namespace handlers_scenario_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;

// Fixture that drives the update pass over list 14 one frame at a time, with a maker installed
// that answers the base's spawn request by building the gunner.
class HandlerScenario : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        // The fake for fw::kPlacedCheck lives for the whole test; TearDown releases it before the
        // base fixture tears down.
        placed = std::make_unique<test_support::FakeFunction>(fw::kPlacedCheck);
        // The base's rider comes out as a gunner creature of kind 6 on the player.
        hw->maker = [this](uint32_t kind, uint32_t type, const Point& at) -> uint32_t {
            // Only kind 6, type 95 is built here; any other request returns 0 and nothing is
            // spawned.
            if (kind != 6 || type != 95) return 0;
            CreatureSpec spec;
            spec.type = 95;
            spec.x = at[0];
            spec.y = at[1];
            spec.z = at[2];
            const Body g = hw->creature(0x80053A0C, spec);
            MEM_BU(g.object + obj::kKind) = 6;
            MEM_H(g.shape + sh::kLife) = 3;
            // The gunner is aimed at the fixture's player object as it stands when the maker runs.
            MEM_WU(g.creature + cr::kTarget) = player.object;
            // Facing +x, where the player comes from.
            set_reg32(&ctx, mips_reg::a0, static_cast<uint32_t>(-1000));
            set_reg32(&ctx, mips_reg::a1, 0);
            func_80061028(rdram, &ctx);
            // The angle function's v0 result is narrowed to 16 bits to fit the heading field.
            MEM_H(g.instance + ps::kHeading) = static_cast<int16_t>(reg32s(&ctx, mips_reg::v0));
            // Point 4 takes the spawn position with its low 10 bits dropped; for example, the base
            // at -300 << 10 gives -300, and the height is fixed at 10.
            hw->set_point(g.object, 4, {at[0] >> 10, at[1] >> 10, 10});
            // Linking into list 14 lets the next frames' update pass reach the gunner. Recording
            // it in gunner lets the test check that the spawn happened.
            world->objects().link(g.object, 14);
            gunner = g;
            return g.object;
        };
    }
    void TearDown() override {
        placed.reset();
        HandlerTest::TearDown();
    }
    // Every scenario body goes into list 14, the list that frame() updates.
    Body add(const Body& b) {
        world->objects().link(b.object, 14);
        return b;
    }
    // One frame is one call of the update pass, then an increment of the word at 0x800A3444, in
    // that order.
    void frame() {
        call(func_8006DB90);
        MEM_WU(0x800A3444) = MEM_WU(0x800A3444) + 1;
    }
    std::unique_ptr<test_support::FakeFunction> placed;
    Body gunner{};
};

TEST_F(HandlerScenario, APlayerWalksThroughTheLevel) {
    seed(1, 2);
    // Along the player's path (x from 3000 down to -1000, y = 0):
    Body pursuer = add(creature(0x80053FF4));
    set_point(pursuer.shape, 2000 << 10, 300 << 10, 0);
    Body base = add(hw->object(0x80053DB4, 6, 96, 0, 0, 0));
    // The base carries placement index 5, and its point 22 sits at its own position.
    MEM_HU(base.object + obj::kPlacementIndex) = 5;
    set_point(base.shape, -300 << 10, 0, 0);
    hw->set_point(base.object, 22, {-300, 0, 10});
    Body sleeper = add(creature(0x80056190));
    set_point(sleeper.shape, 1000 << 10, 100 << 10, 0);
    Body egg = add(hw->object(0x800540D8, 6, 3, 1500 << 10, -200 << 10, 0));
    Body rock = add(hw->object(0x8005461C, 6, 3, 500 << 10, 0, 300 << 10));
    Body bomb = add(hw->object(0x80055BD0, 6, 3, 0, 5000 << 10, 0));
    // The bomb's points 22 to 25 each lie at (code * 10, 5000, 0); for example, code 22 gives
    // (220, 5000, 0).
    for (uint32_t code = 22; code <= 25; code++) hw->set_point(bomb.object, code, {int32_t(code) * 10, 5000, 0});
    Body chime = add(hw->object(0x80053878, 6, 3, 0, 0, 0));

    std::vector<int32_t> pursuer_speeds;
    bool sleeper_woke = false;
    int32_t x = 3000;
    // The player stands at x = 3000 - 20 * f for each frame f, so the last of the 200 frames puts
    // it at -980.
    for (int f = 0; f < 200; f++) {
        player_at(x, 0);
        x -= 20;
        frame();
        const int32_t speed = sw(pursuer.creature + cr::kSpeed);
        // Only changes are recorded, so the vector holds the runs of equal speed in order.
        if (pursuer_speeds.empty() || pursuer_speeds.back() != speed) pursuer_speeds.push_back(speed);
        // The test plays the part of the animation player: a request for 52 is shown once and
        // marks the wake-up, and a request for 50 is shown whenever it comes.
        if (b(sleeper.model + an::kRequested) == 52 && !sleeper_woke) {
            sleeper_woke = true;
            MEM_BU(sleeper.model + an::kCurrent) = 52;
        }
        if (b(sleeper.model + an::kRequested) == 50) MEM_BU(sleeper.model + an::kCurrent) = 50;
    }
    // Fast while far, slow once the player is within 500.
    EXPECT_EQ(pursuer_speeds, (std::vector<int32_t>{0x3000, 0x1800, 0x3000}));
    EXPECT_TRUE(sleeper_woke);
    EXPECT_EQ(hw->of(2, 26).size(), 1u) << "the egg hatched";
    EXPECT_NE(w(egg.object + obj::kFlags) & obj::flag::kDead, 0u);
    // Both bits of 0x104 must be set, not just one of them.
    EXPECT_EQ(w(rock.object + obj::kFlags) & 0x104, 0x104u) << "the rock shook and fell";
    EXPECT_NE(w(bomb.object + obj::kFlags) & obj::flag::kDead, 0u) << "the fuse burnt down";
    EXPECT_EQ(hw->of(6, 11).size(), 1u);
    // Over all 200 frames, exactly one sound call comes from the chime.
    EXPECT_EQ(std::count_if(hw->sounds.begin(), hw->sounds.end(),
                            [&](const SoundCall& s) { return s.emitter == chime.object; }),
              1);
    // ASSERT rather than EXPECT, because the next check relies on the gunner having been spawned.
    ASSERT_NE(gunner.object, 0u) << "the base spawned its gunner";
    EXPECT_FALSE(hw->of(6, 8).empty()) << "the gunner fired at the player in front of it";
}

} // namespace handlers_scenario_test
