#pragma once
// A fixture for the prop tests: a fresh memory image with the effect world on it (the object
// framework, kind dispatch and update pass, recorded sounds, the model point stand-in), the
// prop routines registered, the real creation wrapped so that each call is recorded, and a
// reference of the game's random generators.
#include <game/creatures/testing/creature.h>
#include <game/effects/testing/effects.h>
#include <game/render/scene.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/props/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <memory>
#include <vector>

namespace prop_world {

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

struct Made {
    int32_t x, y, z; // whole units
    uint32_t kind, type;
    int32_t region;  // as passed
    uint32_t object; // 0 when the creation failed
};

// The real creation at its function-table address, recording every call; `fail` makes
// the calls answer 0 without creating anything.
class RecordedCreation {
public:
    RecordedCreation()
        : fake_(0x8006C768, [this](uint8_t* rdram, MipsContext* c) {
              using game::reg32;
              const uint32_t sp = game::reg32(c, mips_reg::sp);
              Made m{game::reg32s(c, mips_reg::a0),
                     game::reg32s(c, mips_reg::a1),
                     game::reg32s(c, mips_reg::a2),
                     reg32(c, mips_reg::a3) & 0xFF,
                     vantor::mem_wu(rdram, sp + 0x10) & 0xFF,
                     static_cast<int16_t>(vantor::mem_w(rdram, sp + 0x18)),
                     0};
              if (fail) {
                  game::set_reg32(c, mips_reg::v0, 0);
              } else {
                  func_8006C768(rdram, c);
                  m.object = reg32(c, mips_reg::v0);
              }
              calls.push_back(m);
          }) {}
    std::vector<Made> calls;
    bool fail = false;
    // The calls of a kind and type.
    std::vector<Made> of(uint32_t kind, uint32_t type) const {
        std::vector<Made> out;
        for (const Made& m : calls) {
            if (m.kind == kind && m.type == type) out.push_back(m);
        }
        return out;
    }

private:
    test_support::FakeFunction fake_;
};

// The 3D distance of the nearest-object search, not translated yet.
struct DistanceFake {
    test_support::FakeFunction fake = game::logic::testing::fake_distance_3d();
};

class PropWorldTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        world = std::make_unique<game::effects::testing::EffectWorld>(rdram, ctx);
        game::props::register_functions();
        // The steering's angle of a vector is the game's own, on its table.
        game::creatures::testing::CreatureWorld::put_arc_tangent_table(rdram);
        vantor::put_function(0x80061028, func_80061028);
        vantor::mem_w(rdram, game::obj::kFrameCounter) = 1;
        // Every kind-7 type the props make, without a routine of its own.
        for (uint32_t type : {5, 6, 7, 25, 26, 61, 68, 74, 35, 36, 42, 59, 62, 63, 75, 76, 80, 84, 88, 89, 90, 91}) {
            world->describe_effect(type, 0, 30, 0, 0x40, game::effects::testing::kEffectSlots);
        }
        // And the kind-6 ones, with a model instance.
        for (uint32_t type : {6, 34, 73, 130, 136, 142, 143, 165, 180}) {
            world->describe_piece(type, 0, 30, 0x40);
        }
        made = std::make_unique<RecordedCreation>();
        distance = std::make_unique<DistanceFake>();
    }
    void TearDown() override {
        distance.reset();
        made.reset();
        world.reset();
    }

    ReferenceGenerator first_generator() const {
        return {vantor::mem_wu(rdram, 0x8009E170), vantor::mem_wu(rdram, 0x8009E174)};
    }
    ReferenceGenerator second_generator() const {
        return {vantor::mem_wu(rdram, 0x8009E178), vantor::mem_wu(rdram, 0x8009E17C)};
    }

    // A kind-6 object of `type` running `routine`, its life counter `life`, at a whole-unit
    // position, made through the real creation (not recorded).
    uint32_t thing(uint32_t routine, int16_t life, uint32_t type = 200, int32_t x = 0, int32_t y = 0, int32_t z = 0) {
        world->describe_piece(type, routine, life);
        const size_t before = made->calls.size();
        const uint32_t o = world->create(game::obj::kind::kPiece, type, x, y, z);
        made->calls.resize(before);
        return o;
    }

    uint32_t shape(uint32_t o) const { return vantor::mem_wu(rdram, o + game::obj::kShape); }
    uint32_t pose(uint32_t o) const { return vantor::mem_wu(rdram, o + game::obj::kPose); }
    uint32_t data(uint32_t o) const { return vantor::mem_wu(rdram, o + game::obj::kScratch); }
    uint32_t flags(uint32_t o) const { return vantor::mem_wu(rdram, o + game::obj::kFlags); }
    bool removed(uint32_t o) const { return (flags(o) & game::obj::flag::kDead) != 0; }
    int32_t half(uint32_t addr) const { return vantor::mem_h(rdram, addr); }
    int32_t word(uint32_t addr) const { return vantor::mem_w(rdram, addr); }
    int32_t life(uint32_t o) const { return half(shape(o) + game::obj::shape::kLife); }
    int32_t marker(uint32_t o) const { return half(shape(o) + game::obj::shape::k0x68); }
    int32_t alpha(uint32_t o) const { return half(shape(o) + game::obj::shape::kAlpha); }
    int32_t vel(uint32_t o, int axis) const { return word(shape(o) + game::obj::shape::kVelX + 4 * axis); }
    void set_vel(uint32_t o, int32_t x, int32_t y, int32_t z) {
        for (int k = 0; k < 3; k++) {
            vantor::mem_w(rdram, shape(o) + game::obj::shape::kVelX + 4 * k) = k == 0 ? x : k == 1 ? y : z;
        }
    }
    int32_t pose_half(uint32_t o, uint32_t field) const { return half(pose(o) + field); }
    void set_marker(uint32_t o, int16_t v) { vantor::mem_h(rdram, shape(o) + game::obj::shape::k0x68) = v; }
    void set_life(uint32_t o, int16_t v) { vantor::mem_h(rdram, shape(o) + game::obj::shape::kLife) = v; }
    int32_t sine(uint32_t a) const { return half(game::obj::kSineTable + 2 * (a & 0xFFF)); }
    int32_t cosine(uint32_t a) const { return sine(a + 1024); }
    // The sounds played so far, by id.
    std::vector<uint32_t> sound_ids() const {
        std::vector<uint32_t> ids;
        for (const auto& s : world->sounds) ids.push_back(s.id);
        return ids;
    }

    std::unique_ptr<game::effects::testing::EffectWorld> world;
    std::unique_ptr<RecordedCreation> made;
    std::unique_ptr<DistanceFake> distance;
};

} // namespace prop_world
