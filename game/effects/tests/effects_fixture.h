#pragma once
// A fixture for the effect tests: a fresh memory image with the effect world on it, and a
// reference of the game's random generators to say which draws the routines got.
#include <game/effects/functions.h>
#include <game/effects/records.h>
#include <game/effects/testing/effects.h>
#include <game/logic/objects.h>

#include <test_support/game_memory.h>

#include <memory>

namespace effects_test {

// A generator step as both of the game's generators take it, from copies of its words.
class ReferenceGenerator {
public:
    ReferenceGenerator(uint32_t a, uint32_t b) : a_(a), b_(b) {}
    uint32_t next() {
        a_ += b_;
        b_ += a_ + (static_cast<int32_t>(a_) < 0 ? 0xFFFFFFFFu : 0u);
        return a_ >> 16;
    }
    int32_t below(int32_t n) { return static_cast<int32_t>(next()) % n; }

private:
    uint32_t a_, b_;
};

class EffectTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        world = std::make_unique<game::effects::testing::EffectWorld>(rdram, ctx);
    }
    void TearDown() override { world.reset(); }

    // The generators as they stand now: the first (Part of the utility routines) and the
    // second (the sound engine's).
    ReferenceGenerator first_generator() const {
        return {vantor::mem_wu(rdram, 0x8009E170), vantor::mem_wu(rdram, 0x8009E174)};
    }
    ReferenceGenerator second_generator() const {
        return {vantor::mem_wu(rdram, 0x8009E178), vantor::mem_wu(rdram, 0x8009E17C)};
    }

    uint32_t shape(uint32_t object) const { return vantor::mem_wu(rdram, object + game::obj::kShape); }
    uint32_t sprite(uint32_t object) const { return vantor::mem_wu(rdram, object + game::obj::kSlot18); }
    uint32_t pose(uint32_t object) const { return vantor::mem_wu(rdram, object + game::obj::kPose); }
    uint32_t material(uint32_t object) const { return vantor::mem_wu(rdram, object + game::obj::kColourAnim); }
    uint32_t data(uint32_t object) const { return vantor::mem_wu(rdram, object + game::obj::kScratch); }
    uint32_t flags(uint32_t object) const { return vantor::mem_wu(rdram, object + game::obj::kFlags); }
    bool removed(uint32_t object) const { return (flags(object) & game::obj::flag::kDead) != 0; }
    int32_t half(uint32_t addr) const { return vantor::mem_h(rdram, addr); }
    int32_t life(uint32_t object) const { return half(shape(object) + game::obj::shape::kLife); }
    int32_t alpha(uint32_t object) const { return half(shape(object) + game::obj::shape::kAlpha); }
    int32_t size(uint32_t object) const { return half(sprite(object) + game::fx::sprite::kSize); }
    game::effects::testing::Colours colours(uint32_t object) const {
        game::effects::testing::Colours c{};
        for (uint32_t k = 0; k < 6; k++) {
            c[k] = vantor::mem_bu(rdram, sprite(object) + game::fx::sprite::kColour1 + k);
        }
        return c;
    }

    // An effect (kind 7) running `routine` with life `life`, made through the real creation.
    uint32_t effect(uint32_t routine, int16_t life, uint32_t type = 40, uint8_t colour = 0) {
        world->describe_effect(type, routine, life, colour);
        return world->create(game::obj::kind::kEffect, type);
    }
    // A kind-6 object running `routine` with life counter `life`.
    uint32_t piece(uint32_t routine, int16_t life, uint32_t type = 40) {
        world->describe_piece(type, routine, life);
        return world->create(game::obj::kind::kPiece, type);
    }

    std::unique_ptr<game::effects::testing::EffectWorld> world;
};

} // namespace effects_test
