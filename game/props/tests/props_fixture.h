#pragma once
// A fixture for the prop tests: a fresh memory image with the object logic registered, the
// sine table, an object builder, the placement builder and the stand-ins of the level code
// and the sound starter.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/testing/framework.h>
#include <game/logic/testing/objects.h>
#include <game/props/functions.h>
#include <game/props/records.h>
#include <game/props/testing/placement.h>

#include <test_support/game_memory.h>

#include <memory>

namespace props_test {

class PropsTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::logic::register_functions();
        game::props::register_functions();
        objects = std::make_unique<game::logic::testing::ObjectBuilder>(rdram, 0x80400000);
        game::logic::testing::GameData(rdram, 0x80600000).put_world();
        const uint32_t regions = objects->block(game::obj::kRegionRecordSize); // region 0, audible
        vantor::mem_bu(rdram, regions + 1) = 1;
        vantor::mem_wu(rdram, game::obj::kRegionRecords) = regions;
        triggers = std::make_unique<game::props::testing::TriggerFakes>();
        sounds = std::make_unique<game::logic::testing::SoundStarterFake>();
    }
    void TearDown() override {
        sounds.reset();
        triggers.reset();
    }
    uint32_t shape(uint32_t o) const { return vantor::mem_wu(rdram, o + game::obj::kShape); }
    uint32_t pose(uint32_t o) const { return vantor::mem_wu(rdram, o + game::obj::kPose); }
    std::vector<uint32_t> sound_ids() const {
        std::vector<uint32_t> ids;
        for (const auto& r : sounds->requests) ids.push_back(r.id);
        return ids;
    }

    std::unique_ptr<game::logic::testing::ObjectBuilder> objects;
    std::unique_ptr<game::props::testing::TriggerFakes> triggers;
    std::unique_ptr<game::logic::testing::SoundStarterFake> sounds;
};

} // namespace props_test
