#pragma once
// A fixture for tests of the object framework: the area's functions registered, the
// framework's neighbours faked, the record sizes and the world words put, the random
// seeds set and the framework's initialisation run.
#include <game/logic/functions.h>
#include <game/logic/utility.h>

#include <game/logic/testing/framework.h>

#include <test_support/game_memory.h>

#include <memory>

namespace logic_test {

class FrameworkFixture : public test_support::GameMemoryTest {
protected:
    // The world words as GameData::put_world takes them.
    void set_up_framework(int16_t gravity = 64, uint32_t multiplier = 1, int32_t box_min = -1000,
                          int32_t box_max = 1000) {
        GameMemoryTest::SetUp();
        game::logic::register_functions();
        fakes = std::make_unique<game::logic::testing::FrameworkFakes>(rdram);
        data = std::make_unique<game::logic::testing::GameData>(rdram);
        data->put_record_sizes();
        data->put_world(gravity, multiplier, box_min, box_max);
        vantor::mem_wu(rdram, game::util::kSeedA) = 12341234;
        vantor::mem_wu(rdram, game::util::kSeedB) = 13123123;
        call(func_8006BE00);
    }
    void TearDown() override { fakes.reset(); }

    std::unique_ptr<game::logic::testing::FrameworkFakes> fakes;
    std::unique_ptr<game::logic::testing::GameData> data;
};

} // namespace logic_test
