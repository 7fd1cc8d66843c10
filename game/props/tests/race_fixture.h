#pragma once
// A race level for the race tests: players with their state and placement records, a looped
// route of waypoints, lap gates, the rival with its path state, the course data, and the
// stand-ins of the race's neighbours (sounds, messages, views, the tune, leaving the level,
// the entry objects and the path follower's next waypoint).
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

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace race_test {

using namespace game;
using namespace game::creatures::testing;
using test_support::FakeFunction;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;
namespace pr = game::props::race;
namespace ef = game::props::race::entrant_field;

struct Racer {
    uint32_t object, shape, pose, state; // state: the player's state record (players only)
};

class RaceTest : public test_support::GameMemoryTest {
protected:
    static constexpr uint32_t kController = 0x80075E00;
    static constexpr int16_t kFirstWaypoint = 10; // placement entries 10, 11, ... are the route

    void SetUp() override {
        GameMemoryTest::SetUp();
        vantor::put_function(0x80061028, func_80061028);
        vantor::put_function(0x800602F8, func_800602F8);
        world = std::make_unique<CreatureWorld>(rdram);
        fakes = std::make_unique<CreatureFakes>();
        hw = std::make_unique<HandlerWorld>(rdram, ctx, *world);
        props::register_functions();
        route = std::make_unique<props::testing::RouteFakes>();
        voices = std::make_unique<logic::testing::SoundStarterFake>();
        auto fake = [this](uint32_t addr, FakeFunction::Body body) {
            stand_ins.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
        };
        fake(0x8005FAD8, [this](uint8_t* rdram, MipsContext* c) {
            messages.push_back(reg32(c, mips_reg::a0));
            MEM_BU(pr::kMessageOpen) = 1;
        });
        fake(0x8001006C, [this](uint8_t* rdram, MipsContext* c) {
            views.push_back(
                {reg32(c, mips_reg::a0), reg32(c, mips_reg::a1), reg32(c, mips_reg::a2), MEM_WU(sp_of(c) + 0x10)});
        });
        fake(0x80011144, [this](uint8_t*, MipsContext*) { tunes.push_back(1); });
        fake(0x8001117C, [this](uint8_t*, MipsContext*) { tunes.push_back(0); });
        fake(0x8007B7F4, [this](uint8_t*, MipsContext*) { left_level++; });
        level(14);
        course_data();
        MEM_W(pr::kFirst) = MEM_W(pr::kSecond) = MEM_W(pr::kThird) = -1;
    }
    void TearDown() override {
        stand_ins.clear();
        voices.reset();
        route.reset();
        hw.reset();
        fakes.reset();
    }

    void level(int32_t n) {
        MEM_W(0x8009AD58) = n;
        MEM_W(0x8009AD5C) = n;
    }
    // Course blocks (base speed 16, speed factor 64 within 40..120, bursts), the rank table
    // (ranks from 1) and best times of 2:00.0.
    void course_data() {
        for (uint32_t c = 0; c < 6; c++) {
            const uint32_t b = pr::kCourseBlocks + pr::kCourseBlockSize * c;
            const int32_t words[8] = {16, 64, 40, 120, 2, 3, 0x800, 0x4000};
            for (uint32_t k = 0; k < 8; k++) MEM_W(b + 4 * k) = words[k];
            MEM_W(pr::kBestTimes + 12 * c) = 2;
            MEM_W(pr::kBestTimes + 12 * c + 4) = 0;
            MEM_W(pr::kBestTimes + 12 * c + 8) = 0;
        }
        for (uint32_t m = 0; m < 8; m++) {
            // bit 0: 0 ahead of 1; bit 1: 0 ahead of 2; bit 2: 1 ahead of 2.
            const bool a01 = m & 1, a02 = m & 2, a12 = m & 4;
            const int r0 = 1 + !a01 + !a02, r1 = 1 + a01 + !a12, r2 = 1 + a02 + a12;
            MEM_BU(pr::kRankTable + 3 * m) = static_cast<uint8_t>(r2);
            MEM_BU(pr::kRankTable + 3 * m + 1) = static_cast<uint8_t>(r0);
            MEM_BU(pr::kRankTable + 3 * m + 2) = static_cast<uint8_t>(r1);
        }
        const uint8_t one[2][3] = {{2, 1, 0}, {1, 2, 0}};
        for (uint32_t k = 0; k < 2; k++) {
            for (uint32_t b = 0; b < 3; b++) MEM_BU(pr::kRankTable + 3 * (8 + k) + b) = one[k][b];
        }
    }

    uint32_t params(uint32_t object) {
        const uint32_t q = world->block(44);
        for (uint32_t k = 0; k < 4; k++) MEM_H(q + 0x0C + 2 * k) = -1;
        MEM_WU(object + obj::kPlacement) = q;
        return q;
    }
    uint32_t with_home(uint32_t object, int32_t x, int32_t y, int32_t z) {
        const uint32_t home = world->block(0x20);
        MEM_W(home) = x;
        MEM_W(home + 4) = y;
        MEM_W(home + 8) = z;
        MEM_WU(object + obj::kHome) = home;
        return home;
    }
    // Player n at (x, y) whole units, with a state record and a placement record whose link 3
    // names the first waypoint.
    Racer player(int n, int32_t x, int32_t y, uint8_t character = 1) {
        const Body b = world->player(n, x << 10, y << 10, 0);
        const uint32_t state = world->block(0xC0);
        MEM_WU(b.object + obj::kPlayer) = state;
        MEM_BU(state + pr::racer::kCharacter) = character;
        MEM_H(b.shape + sh::kRadius) = 20;
        MEM_H(params(b.object) + 0x12) = kFirstWaypoint;
        return {b.object, b.shape, b.instance, state};
    }
    // The route: waypoints at the points, each linking to the next, the last to the first.
    void waypoints(const std::vector<std::array<int32_t, 2>>& points, bool loop = true) {
        for (size_t k = 0; k < points.size(); k++) {
            const Body b = world->thing(obj::kind::kTrigger, 1, points[k][0] << 10, points[k][1] << 10, 0);
            with_home(b.object, points[k][0] << 10, points[k][1] << 10, 0);
            const int16_t next = static_cast<int16_t>(kFirstWaypoint + (k + 1 == points.size() ? 0 : k + 1));
            MEM_H(params(b.object) + 0x0C) = loop || k + 1 < points.size() ? next : -1;
            route->entries[kFirstWaypoint + static_cast<int32_t>(k)] = b.object;
            route_points.push_back(b.object);
        }
    }
    uint32_t waypoint_params(size_t k) const { return MEM_WU(route_points.at(k) + obj::kPlacement); }
    // A lap gate: a trigger zone with the race-gate effect and index d.
    uint32_t gate(int16_t d, int32_t x, int32_t y) {
        const Body b = world->thing(obj::kind::kTrigger, 0, x << 10, y << 10, 0);
        with_home(b.object, x << 10, y << 10, 0);
        const uint32_t q = params(b.object);
        MEM_H(q + 0x18) = 22;
        MEM_H(q + 0x1A) = d;
        gates.push_back(b.object);
        return b.object;
    }
    // The rival at (x, y), heading for the first waypoint.
    Racer rival(int32_t x, int32_t y) {
        const Body b = world->thing(obj::kind::kCreature, 40, x << 10, y << 10, 0);
        MEM_WU(b.object + obj::kFlags) |= obj::flag::kNew | obj::flag::kHandler;
        MEM_WU(b.object + obj::kHandler) = kController;
        const uint32_t creature = world->block(0x130);
        MEM_WU(b.object + obj::kCreature) = creature;
        const uint32_t path = world->block(0x70);
        MEM_WU(b.object + obj::kSlot30) = path;
        MEM_H(path + pr::path::kWaypoint) = kFirstWaypoint;
        MEM_H(path + pr::path::kFactor) = 79;
        if (!route_points.empty()) {
            const uint32_t home = MEM_WU(route_points[0] + obj::kHome);
            for (uint32_t k = 0; k < 12; k += 4) MEM_W(path + pr::path::kEnd + k) = MEM_W(home + k);
        }
        MEM_W(path + pr::path::kLast) = 0x20000000;
        return {b.object, b.shape, b.instance, 0};
    }
    // One update of the controller, as the list update calls the rival's handler.
    void control(const Racer& r) {
        set_reg32(&ctx, mips_reg::a0, r.object);
        set_reg32(&ctx, mips_reg::a1, r.shape);
        set_reg32(&ctx, mips_reg::a2, MEM_WU(r.object + obj::kCreature));
        set_reg32(&ctx, mips_reg::a3, r.pose);
        get_function(kController)(rdram, &ctx);
        MEM_WU(r.object + obj::kFlags) &= ~obj::flag::kNew;
    }
    // Entrant i's update with its index and record in the game words.
    void entrant_update(uint32_t i, uint32_t object) {
        MEM_WU(pr::kCurrentIndex) = i;
        MEM_WU(pr::kCurrentRecord) = pr::entrant(i);
        call(func_80076E8C, {object});
    }
    // What the level events' zone effect 22 does for an object that enters gate d.
    void enter_gate(uint32_t object, int32_t d) {
        const uint32_t zone = object == MEM_WU(obj::kPlayer1)   ? pr::kEntrant0
                              : object == MEM_WU(obj::kPlayer2) ? pr::kEntrant1
                                                                : pr::kEntrant2;
        if (MEM_W(zone) != d) {
            MEM_W(zone + 4) = MEM_W(zone);
            MEM_W(zone) = d;
        }
        MEM_BU(object + obj::kByteE2) = 1;
        MEM_W(object + obj::kWordD0) = 0;
    }
    size_t sounds_of(uint32_t id) const {
        size_t n = 0;
        for (const SoundCall& s : hw->sounds) n += s.id == id;
        return n;
    }
    int32_t w(uint32_t addr) const { return vantor::mem_w(rdram, addr); }
    uint8_t b(uint32_t addr) const { return vantor::mem_bu(rdram, addr); }

    struct ViewCall {
        uint32_t mode, a1, player, stack;
    };
    std::unique_ptr<CreatureWorld> world;
    std::unique_ptr<CreatureFakes> fakes;
    std::unique_ptr<HandlerWorld> hw;
    std::unique_ptr<props::testing::RouteFakes> route;
    std::unique_ptr<logic::testing::SoundStarterFake> voices;
    std::vector<std::unique_ptr<FakeFunction>> stand_ins;
    std::vector<uint32_t> messages;
    std::vector<ViewCall> views;
    std::vector<int> tunes; // 1 started, 0 stopped
    int left_level = 0;
    std::vector<uint32_t> route_points, gates;
};

} // namespace race_test
