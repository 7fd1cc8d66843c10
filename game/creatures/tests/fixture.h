#pragma once
// The fixture of the creature tests: a fresh memory image with the builder's tables, the
// game's own arc tangent, and fakes of the other neighbours.
#include <game/creatures/functions.h>
#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/script.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/render/scene.h>

#include <test_support/game_memory.h>

#include <vantor/sections.h>

namespace game::creatures::testing {

namespace cr = game::obj::creature;
namespace sh = game::obj::shape;

class CreatureTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        vantor::put_function(kAngleOf, func_80061028);
        world = std::make_unique<CreatureWorld>(rdram);
        fakes = std::make_unique<CreatureFakes>();
    }
    void TearDown() override {
        fakes.reset();
        take_endless_stop_caller();
    }

    uint32_t w(uint32_t addr) const { return MEM_WU(addr); }
    int32_t sw(uint32_t addr) const { return MEM_W(addr); }
    int32_t h(uint32_t addr) const { return MEM_H(addr); }
    uint32_t b(uint32_t addr) const { return MEM_BU(addr); }
    void set_point(uint32_t addr, int32_t x, int32_t y, int32_t z) {
        MEM_W(addr) = x;
        MEM_W(addr + 4) = y;
        MEM_W(addr + 8) = z;
    }
    std::array<int32_t, 3> point(uint32_t addr) const { return {MEM_W(addr), MEM_W(addr + 4), MEM_W(addr + 8)}; }

    // Seeds the main random generator.
    void seed(uint32_t a, uint32_t b_) {
        MEM_WU(0x8009E170) = a;
        MEM_WU(0x8009E174) = b_;
    }
    // The next draw below `n` of the game's generator, taken from a copy of its words so
    // that the generator itself does not move.
    std::vector<int32_t> draws_below(const std::vector<int32_t>& bounds) {
        const uint32_t a = MEM_WU(0x8009E170), b_ = MEM_WU(0x8009E174);
        std::vector<int32_t> out;
        for (int32_t n : bounds) {
            out.push_back(call(func_8005D320, {static_cast<uint32_t>(n)}).v0_s32());
        }
        seed(a, b_);
        return out;
    }

    std::unique_ptr<CreatureWorld> world;
    std::unique_ptr<CreatureFakes> fakes;
};

} // namespace game::creatures::testing
