#pragma once
// The fixture of the per-type handler tests: the creature fixture with the handler world,
// a first player, and draws that can be pinned to the frame counter.
#include "fixture.h"

#include <game/creatures/testing/handlers.h>

#include <gtest/gtest.h>

namespace game::creatures::testing {

namespace ps = game::obj::pose;
namespace an = game::obj::anim;

class HandlerTest : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        hw = std::make_unique<HandlerWorld>(rdram, ctx, *world);
        seed(0x12345678, 0x9ABCDEF1);
        player = world->player(0, 5000 << 10, 0, 0);
    }
    void TearDown() override {
        hw.reset();
        CreatureTest::TearDown();
    }
    // While pinned, rand(n) gives the frame counter modulo n (and rand16 the counter).
    void pin_draws(uint32_t frame) {
        MEM_WU(0x800A1A70) = 1;
        MEM_WU(0x800A3444) = frame;
    }
    void set_frame(uint32_t frame) { MEM_WU(0x800A3444) = frame; }
    // A creature with the handler, targeting the first player.
    Body creature(uint32_t handler, uint8_t type = 3, int16_t heading = 0) {
        CreatureSpec spec;
        spec.type = type;
        spec.heading = heading;
        const Body c = hw->creature(handler, spec);
        MEM_WU(c.creature + cr::kTarget) = player.object;
        return c;
    }
    void player_at(int32_t x, int32_t y, int32_t z = 0) { set_point(player.shape, x << 10, y << 10, z << 10); }

    std::unique_ptr<HandlerWorld> hw;
    Body player{};
};

} // namespace game::creatures::testing
