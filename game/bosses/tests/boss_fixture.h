#pragma once
// The fixture of the boss-part tests: a fresh memory image with the creature world, the
// stand-ins of the creature code's neighbours and the handler world on it, the arc tangent
// at its table address and the boss routines registered.
#include <game/bosses/functions.h>
#include <game/creatures/functions.h>
#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/handlers.h>
#include <game/logic/functions.h>
#include <game/render/scene.h>

#include <test_support/game_memory.h>

#include <vantor/sections.h>

#include <memory>

#include <gtest/gtest.h>

namespace boss_test {

class BossTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        vantor::put_function(game::creatures::kAngleOf, func_80061028);
        world = std::make_unique<game::creatures::testing::CreatureWorld>(rdram);
        fakes = std::make_unique<game::creatures::testing::CreatureFakes>();
        hw = std::make_unique<game::creatures::testing::HandlerWorld>(rdram, ctx, *world);
        game::bosses::register_functions();
    }
    // The handler world and the stand-ins go before the memory image.
    void TearDown() override {
        hw.reset();
        fakes.reset();
    }

    std::unique_ptr<game::creatures::testing::CreatureWorld> world;
    std::unique_ptr<game::creatures::testing::CreatureFakes> fakes;
    std::unique_ptr<game::creatures::testing::HandlerWorld> hw;
};

} // namespace boss_test

#include <game/bosses/fight.h>
#include <game/bosses/testing/arena.h>
#include <game/bosses/testing/bursts.h>
#include <game/logic/objects.h>

namespace boss_test {

// A fight: the arena on the handler world, the recording stand-ins of the fight's
// neighbours and of the bursts, and the first player (with a player record) as the target.
class FightTest : public BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        fight = std::make_unique<game::bosses::testing::FightFakes>(*world);
        bursts = std::make_unique<game::bosses::testing::BurstFakes>();
        arena = std::make_unique<game::bosses::testing::Arena>(rdram, ctx, *world, *hw);
        player = world->player(0, 0, -1000 << 10, 0);
        MEM_WU(player.object + game::obj::kPlayer) = world->block(0xC0);
    }
    void TearDown() override {
        arena.reset();
        bursts.reset();
        fight.reset();
        BossTest::TearDown();
    }
    // Draws follow the frame counter: rand(n) = counter % n, rand16 = counter.
    void draws_follow_frames() { MEM_WU(0x800A1A70) = 1; }
    void aim_at(const game::creatures::testing::Body& boss, uint32_t target) {
        MEM_WU(boss.creature + game::obj::creature::kTarget) = target;
    }
    void at(const game::creatures::testing::Body& b, int32_t x, int32_t y) {
        MEM_W(b.shape + game::obj::shape::kX) = x << 10;
        MEM_W(b.shape + game::obj::shape::kY) = y << 10;
    }
    uint8_t state(const game::creatures::testing::Body& b) const { return MEM_BU(b.shape + game::obj::shape::k0x6C); }
    void set_state(const game::creatures::testing::Body& b, uint8_t s) {
        MEM_BU(b.shape + game::obj::shape::k0x6C) = s;
    }
    int32_t slot(const game::creatures::testing::Body& b, uint32_t field) const {
        return MEM_W(MEM_WU(b.object + game::obj::kScratch) + field);
    }
    void set_slot(const game::creatures::testing::Body& b, uint32_t field, int32_t v) {
        MEM_W(MEM_WU(b.object + game::obj::kScratch) + field) = v;
    }
    int16_t life(const game::creatures::testing::Body& b) const { return MEM_H(b.shape + game::obj::shape::kLife); }
    uint32_t script(const game::creatures::testing::Body& b) const {
        return MEM_WU(b.creature + game::obj::creature::kScript);
    }
    bool dead(uint32_t object) const { return (MEM_WU(object + game::obj::kFlags) & game::obj::flag::kDead) != 0; }
    std::vector<uint32_t> sound_ids() const {
        std::vector<uint32_t> out;
        for (const auto& s : hw->sounds) out.push_back(s.id);
        return out;
    }
    bool played(uint32_t id) const {
        for (const auto& s : hw->sounds) {
            if (s.id == id) return true;
        }
        return false;
    }

    std::unique_ptr<game::bosses::testing::FightFakes> fight;
    std::unique_ptr<game::bosses::testing::BurstFakes> bursts;
    std::unique_ptr<game::bosses::testing::Arena> arena;
    game::creatures::testing::Body player{};
};

} // namespace boss_test
