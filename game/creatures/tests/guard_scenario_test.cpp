// 600 frames of two scripted creatures through the whole update (interpreter, follow and
// move steps, territory, steering and thrust) against a player who comes, leaves and comes
// back: a territorial guard and a leashed chaser. The frame's motion (velocity into
// position, heading rate into heading, the requested animation shown) is this test's.
#include "fixture.h"

#include <game/creatures/testing/level.h>
#include <game/lib/functions.h>

#include <gtest/gtest.h>

#include <cmath>

namespace guard_scenario_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;
using Point = std::array<int32_t, 3>;
namespace st = game::creatures::station;
namespace pl = game::creatures::placement;

class GuardScenario : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        vantor::put_function(kCentreDistance, func_800602F8);
        level = std::make_unique<LevelBuilder>(world->objects());
        level_fakes = std::make_unique<LevelFakes>(*level);
    }
    void TearDown() override {
        level_fakes.reset();
        CreatureTest::TearDown();
    }
    uint32_t chase_script(uint32_t base, int32_t speed, int32_t wait) {
        ScriptAssembler s(base);
        s.label("a").op(op::kMarkA).op(op::kTurnRate, {400}).op(op::kSpeed, {speed}).op(op::kMoveState, {2001, 1});
        s.op(op::kAttackMode, {0}).op(op::kWaitFrames, {wait}).op(op::kBackToA);
        return s.put(rdram);
    }
    Body creature(int32_t x, int32_t y, uint32_t script) {
        CreatureSpec spec;
        spec.x = x << 10;
        spec.y = y << 10;
        spec.script = script;
        const Body c = world->creature(spec);
        MEM_WU(c.creature + cr::kTarget) = player.object;
        MEM_BU(c.model + obj::anim::kCurrent) = 3;
        return c;
    }
    // The frame's motion: what the motion step and the animation start do for these tests.
    void move(const Body& c) {
        for (uint32_t i = 0; i < 12; i += 4) {
            MEM_W(c.shape + i) = MEM_W(c.shape + i) + MEM_W(c.shape + sh::kVelX + i);
        }
        MEM_H(c.instance + obj::pose::kHeading) = static_cast<int16_t>(
            (MEM_H(c.instance + obj::pose::kHeading) + MEM_H(c.instance + obj::pose::kRateHeading)) & 4095);
        MEM_BU(c.model + obj::anim::kCurrent) = MEM_BU(c.model + obj::anim::kRequested);
        MEM_W(c.shape + sh::k0x28) = MEM_W(c.shape + sh::kVelX) != 0 || MEM_W(c.shape + sh::kVelY) != 0;
        for (uint32_t i = 0; i < 12; i += 4) {
            MEM_W(c.shape + sh::kVelX + i) = MEM_W(c.shape + sh::kVelX + i) * 3 / 4; // friction
        }
    }
    int32_t flat(const Point& p, const Point& q) const {
        return static_cast<int32_t>(std::hypot((p[0] - q[0]) >> 10, (p[1] - q[1]) >> 10));
    }
    // The horizontal thrust as Part of the steering describes it, from the velocity before.
    Point thrusted(const Point& v, const Point& m, int32_t heading) const {
        const int32_t c = MEM_H(obj::kSineTable + 2 * ((heading + 1024) & 4095));
        const int32_t s = MEM_H(obj::kSineTable + 2 * (heading & 4095));
        auto r = [](int32_t q) { return (q >> 12) & ~3; };
        return {v[0] / 2 - r(m[0] * c) - r(m[1] * s), v[1] / 2 - r(-m[0] * s) - r(m[1] * c), v[2] + m[2]};
    }

    std::unique_ptr<LevelBuilder> level;
    std::unique_ptr<LevelFakes> level_fakes;
    Body player{};
};

TEST_F(GuardScenario, TheGuardKeepsItsTerritoryAndTheChaserItsLeash) {
    player = world->player(0, 0, 0, 0);
    // The guard: home (0, 0), territory 600, leash 1200; its station sends it back to (40, 40), where
    // the linked entry's actions set its speed to 3 and its shape byte +0x6C to 5.
    const Body guard = creature(0, 0, chase_script(0x80500000, 5, 150));
    level->placement(rdram, guard.object, {.flags_b = pl::kTerritorial, .linked_entry = 2});
    const uint32_t z = level->station(rdram, guard.object);
    MEM_H(z + st::kEntry) = 2;
    set_point(z + st::kDestination, 40 << 10, 40 << 10, 0);
    level->linked(rdram, 2, {.actions = {{{6, 3 << 10}, {4, 5}, {0, 0}}}}, {0, 0, 0});
    MEM_W(guard.creature + cr::kTerritory) = 600;
    MEM_W(guard.creature + cr::kLeash) = 1200;
    // The chaser: home (350, -100), leash 400.
    const Body chaser = creature(350, -100, chase_script(0x80501000, 6, 60));
    MEM_W(chaser.creature + cr::kLeash) = 400;
    const Point chaser_home{350 << 10, -(100 << 10), 0};

    int pursued = 0, went_home = -1, home_goal = -1, arrived = -1, at_station = 0, chaser_home_frames = 0,
        leash_checks = 0;
    int32_t chaser_farthest = 0;
    for (int frame = 0; frame < 600; frame++) {
        // The player: near the guard (inside its territory and the chaser's leash), then far
        // away on the other side, then back.
        const double t = frame / 30.0;
        Point where{};
        if (frame < 200) {
            where = {static_cast<int32_t>((350 + 150 * std::cos(t)) * 1024),
                     static_cast<int32_t>(150 * std::sin(t) * 1024), 0};
        } else if (frame < 400) {
            where = {(3000 + frame) << 10, 500 << 10, 0};
        } else {
            where = {(200 + frame - 400) << 10, 0, 0};
        }
        set_point(player.shape, where[0], where[1], where[2]);

        const Point guard_velocity = point(guard.shape + sh::kVelX);
        call(func_80044764, {guard.object});
        const int32_t state = h(guard.creature + cr::kMoveState);
        SCOPED_TRACE("frame " + std::to_string(frame));

        if (frame < 200 && frame > 30) {
            // In the territory the guard pursues: it steers at its base point, which is the
            // goal, and thrusts by its heading.
            EXPECT_EQ(state, 2001);
            EXPECT_EQ(point(guard.creature + cr::k0x18), point(guard.creature + cr::kGoal));
            if (frame % 25 == 0) {
                EXPECT_EQ(point(guard.shape + sh::kVelX), thrusted(guard_velocity, point(guard.creature + cr::kThrust),
                                                                   h(guard.instance + obj::pose::kHeading)));
            }
            pursued++;
        }
        if (frame >= 200 && went_home < 0 && state == 2006) {
            went_home = frame;
        }
        if (went_home >= 0 && home_goal < 0 && point(guard.creature + cr::kGoal) == point(guard.creature + cr::kHome)) {
            home_goal = frame; // the move countdown re-bases the move on home
        }
        if (went_home >= 0 && arrived < 0 && state == 2007) {
            arrived = frame;
            EXPECT_EQ(h(guard.creature + cr::kMode), 1001);
            EXPECT_EQ(point(guard.creature + cr::kGoal), (Point{40 << 10, 40 << 10, 0}));
            EXPECT_LE(flat(point(guard.shape), {0, 0, 0}), 256) << "within 256 units of home";
            EXPECT_EQ(point(guard.creature + cr::kHome), point(guard.shape)) << "home is where it arrived";
        }
        if (arrived >= 0 && frame < 400 && flat(point(guard.shape), {40 << 10, 40 << 10, 0}) < 128) {
            // At the station the arrival actions have run.
            EXPECT_EQ(sw(guard.creature + cr::kSpeed), 3 << 10) << "action 6";
            EXPECT_EQ(b(guard.shape + sh::k0x6C), 5u) << "action 4";
            at_station++;
        }
        if (frame > 500) {
            EXPECT_EQ(state, 2001) << "the player is back inside the territory";
        }

        const int32_t counter_before = h(chaser.creature + cr::kLeashCounter);
        call(func_80044764, {chaser.object});
        const int32_t chaser_state = h(chaser.creature + cr::kMoveState);
        const int32_t from_home = flat(point(chaser.shape), chaser_home);
        chaser_farthest = std::max(chaser_farthest, from_home);
        if (frame >= 200 && frame < 400) {
            chaser_home_frames += chaser_state == 2006;
            if (counter_before > 0 && from_home >= 256) {
                EXPECT_EQ(chaser_state, 2006) << "the leash calls it home";
                leash_checks++;
            }
        }
        if (frame > 420 && flat(where, chaser_home) <= 400) {
            EXPECT_EQ(h(chaser.creature + cr::kLeashCounter), 0);
            EXPECT_NE(chaser_state, 2006);
        }
        move(guard);
        move(chaser);
    }
    EXPECT_GT(pursued, 100);
    EXPECT_GE(went_home, 200);
    EXPECT_GE(home_goal, went_home);
    EXPECT_LE(home_goal, went_home + 25);
    EXPECT_GT(arrived, went_home);
    EXPECT_GT(at_station, 10);
    EXPECT_FALSE(level_fakes->groups.empty()) << "the station's group was activated on arrival";
    EXPECT_GT(chaser_home_frames, 0);
    EXPECT_GT(leash_checks, 0);
    EXPECT_LT(chaser_farthest, 400 + 150) << "the chaser turns back at its leash";
}

} // namespace guard_scenario_test
