// The neighbours' fakes against what the object logic relies on of them. Once a real
// translation exists, the same checks run against it in its own area's tests.
#include <game/logic/testing/contracts.h>
#include <game/logic/testing/fakes.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

namespace {

using namespace game::logic::testing;
using test_support::GameMemoryTest;

class FakeContractTest : public GameMemoryTest {};

TEST_F(FakeContractTest, Distance) {
    auto fake = fake_distance_3d();
    distance_3d_contract(rdram, ctx);
}

TEST_F(FakeContractTest, SoundStarter) {
    SoundStarterFake fake;
    sound_starter_contract(rdram, ctx);
    EXPECT_EQ(fake.requests.size(), 4u);
}

TEST_F(FakeContractTest, PlainSound) {
    PlainSoundFake fake;
    plain_sound_contract(rdram, ctx);
    EXPECT_EQ(fake.ids, (std::vector<uint32_t>{2, 3}));
}

TEST_F(FakeContractTest, MessageLayout) {
    auto fake = fake_message_layout();
    message_layout_contract(rdram, ctx);
}

TEST_F(FakeContractTest, ProgressBits) {
    ProgressBitFakes fakes;
    progress_bits_contract(rdram, ctx);
}

TEST_F(FakeContractTest, ChainRelease) {
    ChainReleaseFake fake;
    chain_release_contract(rdram, ctx);
    EXPECT_EQ(fake.heads, (std::vector<uint32_t>{0, 0x80300000}));
}

TEST_F(FakeContractTest, CreateObject) {
    ObjectBuilder objects(rdram);
    CreateObjectFake fake(objects);
    create_object_contract(rdram, ctx, 6, 3);
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].param, 0u);
}

} // namespace
