/*
 * Prepares memory for tests whose objects animate, touch and collide. SetUp registers the
 * routines, lays out game data, objects and animation data at fixed addresses, installs the fakes
 * and marks eight region records. The creation fake is built on the object builder, so the builder
 * must exist first. TearDown releases the fakes newest first, while the data, object and animation
 * builders remain until the fixture is destroyed. sounds() drains the voice table, so each call
 * reports only sounds started after the previous call.
 */
#pragma once
// A fixture for the animation, contact and collision tests: the object logic and the
// library's geometry registered, the sine table, an object builder with the creation
// faked, animation data, the neighbours faked, and the sounds read back from the voices.
#include <game/kit.h>
#include <game/lib/functions.h>
#include <game/logic/animation.h>
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>
#include <game/logic/utility.h>

#include <game/logic/testing/animation.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/testing/framework.h>
#include <game/logic/testing/objects.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <memory>
#include <vector>

namespace logic_test {

// One started sound as read back from a voice. The defaulted == lets tests compare whole vectors
// of them.
struct Sound {
    uint32_t id, emitter, volume;
    bool operator==(const Sound&) const = default;
};

class TouchFixture : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        // The base SetUp runs first because everything below writes into its rdram.
        GameMemoryTest::SetUp();
        game::lib::register_functions();
        game::logic::register_functions();
        data = std::make_unique<game::logic::testing::GameData>(rdram, 0x80600000);
        data->put_world(64);
        objects = std::make_unique<game::logic::testing::ObjectBuilder>(rdram, 0x80400000);
        animations = std::make_unique<game::logic::testing::AnimationData>(rdram, 0x80500000);
        create = std::make_unique<game::logic::testing::CreateObjectFake>(*objects);
        start = std::make_unique<game::logic::testing::AnimationStartFake>();
        points = std::make_unique<game::logic::testing::ModelPointFake>();
        collisions = std::make_unique<game::logic::testing::CollisionFakes>();
        hits = std::make_unique<game::logic::testing::HitFakes>();
        flow = std::make_unique<game::logic::testing::FlowFakes>();
        instance = std::make_unique<test_support::FakeFunction>(
            0x8000922C, [](uint8_t*, MipsContext* c) { game::set_reg32(c, mips_reg::v0, 0); });
        // Eight 68-byte region records with byte 1 set. The utility tests show that this byte lets
        // objects in a region play sounds.
        const uint32_t regions = objects->block(68 * 8);
        for (uint32_t r = 0; r < 8; r++) {
            vantor::mem_bu(rdram, regions + 68 * r + 1) = 1;
        }
        vantor::mem_wu(rdram, game::obj::kRegionRecords) = regions;
        // These are the seeds the utility tests use, so the first random draw in a test is 388.
        vantor::mem_wu(rdram, game::util::kSeedA) = 12341234;
        vantor::mem_wu(rdram, game::util::kSeedB) = 13123123;
    }
    void TearDown() override {
        instance.reset();
        flow.reset();
        hits.reset();
        collisions.reset();
        points.reset();
        start.reset();
        create.reset();
    }

    // The sounds started since the last call, in start order; the voices are freed.
    std::vector<Sound> sounds() {
        using namespace game::routines;
        std::vector<Sound> out;
        // Every voice with a nonzero state is reported in voice-table order and then set back to
        // state 0, so it is not reported twice.
        for (uint32_t n = 0; n < kVoiceCount; n++) {
            const uint32_t v = kVoices + kVoiceSize * n;
            if (vantor::mem_bu(rdram, v + voice::kState) != 0) {
                out.push_back({vantor::mem_hu(rdram, v + voice::kSound), vantor::mem_wu(rdram, v + voice::kEmitter),
                               vantor::mem_bu(rdram, v + voice::kVolume)});
                vantor::mem_bu(rdram, v + voice::kState) = 0;
            }
        }
        return out;
    }

    std::unique_ptr<game::logic::testing::GameData> data;
    std::unique_ptr<game::logic::testing::ObjectBuilder> objects;
    std::unique_ptr<game::logic::testing::AnimationData> animations;
    std::unique_ptr<game::logic::testing::CreateObjectFake> create;
    std::unique_ptr<game::logic::testing::AnimationStartFake> start;
    std::unique_ptr<game::logic::testing::ModelPointFake> points;
    std::unique_ptr<game::logic::testing::CollisionFakes> collisions;
    std::unique_ptr<game::logic::testing::HitFakes> hits;
    std::unique_ptr<game::logic::testing::FlowFakes> flow;
    std::unique_ptr<test_support::FakeFunction> instance;
};

} // namespace logic_test
