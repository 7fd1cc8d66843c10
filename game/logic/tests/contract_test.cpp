// The neighbours' fakes against what the object logic relies on of them. Once a real
// translation exists, the same checks run against it in its own area's tests.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>
#include <game/lib/functions.h>
#include <game/logic/testing/animation.h>
#include <game/logic/testing/contracts.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/testing/framework.h>
#include <game/logic/testing/objects.h>

#include <test_support/fake_function.h>
#include <test_support/library_data.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

namespace contract_test {

namespace {

using namespace game::logic::testing;
using test_support::GameMemoryTest;

// Runs shared contract checks against the test fakes and against this area's own translations of
// the same neighbours. Each test puts a fake in scope or registers the area's functions, then
// calls the matching *_contract function with rdram and ctx. Fakes are locals, so they are in
// place only for the one contract call in their test. The fixture classes differ in setup only:
// TouchFakeContractTest and RealContractTest call register_functions before the test body, and
// FakeContractTest does not. Some tests also check what the fake recorded during the contract.
class FakeContractTest : public GameMemoryTest {};

TEST_F(FakeContractTest, Distance) {
    auto fake = fake_distance_3d();
    distance_3d_contract(rdram, ctx);
}

TEST_F(FakeContractTest, SoundStarter) {
    SoundStarterFake fake;
    sound_starter_contract(rdram, ctx);
    // The contract makes four requests, and the fake records each of them.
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
    // The fake records every released head in order, a zero head included.
    EXPECT_EQ(fake.heads, (std::vector<uint32_t>{0, 0x80300000}));
}

TEST_F(FakeContractTest, CreateObject) {
    ObjectBuilder objects(rdram);
    CreateObjectFake fake(objects);
    create_object_contract(rdram, ctx, 6, 3);
    ASSERT_EQ(fake.calls.size(), 1u);
    // The contract asks for kind 6, type 3, and the single recorded call must carry param 0.
    EXPECT_EQ(fake.calls[0].param, 0u);
}

TEST_F(FakeContractTest, FlatDistanceOfTheFrameworkFakes) {
    game::logic::testing::FrameworkFakes fakes(rdram);
    flat_distance_contract(rdram, ctx);
}

// The neighbours of the animation, contact and collision code.
class TouchFakeContractTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::logic::register_functions();
    }
};

TEST_F(TouchFakeContractTest, AnimationStart) {
    AnimationStartFake fake;
    animation_start_contract(rdram, ctx);
}

TEST_F(TouchFakeContractTest, ModelPoints) {
    ModelPointFake fake;
    ObjectBuilder objects(rdram);
    // One object has a pose with model point 3 set to (5, 6, 7). The other has no pose and sits at
    // X 9, Z -4 in whole units, shifted by 10 to stored units.
    const uint32_t with = objects.add({.pose = true});
    const uint32_t without = objects.add({.x = 9 << 10, .z = -4 << 10});
    fake.set(with, 3, {5, 6, 7});
    model_point_contract(rdram, ctx, with, without);
}

TEST_F(TouchFakeContractTest, HitNeighbours) {
    HitFakes fakes;
    AnimationStartFake start;
    target_distance_contract(rdram, ctx);
    knock_down_contract(rdram, ctx);
    square_root_contract(rdram, ctx);
}

TEST_F(TouchFakeContractTest, Particles) {
    HitFakes fakes;
    particles_contract(rdram, ctx);
}

TEST_F(TouchFakeContractTest, CollisionNeighbours) {
    CollisionFakes fakes;
    solid_response_contract(rdram, ctx);
    normal_reset_contract(rdram, ctx);
    ground_check_contract(rdram, ctx);
    wall_search_nothing_contract(rdram, ctx);
}

TEST_F(TouchFakeContractTest, SceneStart) {
    FlowFakes fakes;
    scene_start_contract(rdram, ctx);
}

// The same checks against this area's own translations of those neighbours.
class RealContractTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::logic::register_functions();
    }
};

TEST_F(RealContractTest, SoundStarter) {
    // The callee of the real sound starter is replaced for this test so that it always returns 0
    // in v0.
    test_support::FakeFunction instance(0x8000922C,
                                        [](uint8_t*, MipsContext* c) { game::set_reg32(c, mips_reg::v0, 0); });
    sound_starter_contract(rdram, ctx);
}

TEST_F(RealContractTest, MessageLayout) {
    message_layout_contract(rdram, ctx);
}

TEST_F(RealContractTest, ProgressBits) {
    progress_bits_contract(rdram, ctx);
}

TEST_F(RealContractTest, FlatDistance) {
    flat_distance_contract(rdram, ctx);
}

TEST_F(RealContractTest, Kind9SetUp) {
    using namespace game;
    // The routine at this address returns 1, and the template for type 2 (16-byte entries) is
    // marked active with bits 2 and 11 in its half word at +0x0A.
    test_support::FakeFunction make(0x8006E634, [](uint8_t*, MipsContext* c) { game::set_reg32(c, mips_reg::v0, 1); });
    const uint32_t entry = routines::kKind9Templates + 16 * 2;
    MEM_WU(entry) = obj::flag::kActive;
    MEM_HU(entry + 0x0A) = (1u << 2) | (1u << 11);
    ObjectBuilder objects(rdram);
    kind9_setup_contract(rdram, ctx, objects.add({.kind = 9, .type = 2}));
}

// What other areas' fakes of the event loop and the default animation start must do, and
// the library's square root.
TEST_F(RealContractTest, EventLoop) {
    event_loop_contract(rdram, ctx);
}

TEST_F(RealContractTest, DefaultAnimation) {
    AnimationStartFake start;
    default_animation_contract(rdram, ctx);
}

TEST_F(RealContractTest, SquareRootOfTheLibrary) {
    // The library's routines and data are put in place first, so the two doubles written next
    // overwrite whatever put_library_data left at those addresses.
    game::lib::register_functions();
    test_support::library::put_library_data(rdram);
    vantor::mem_write_f64(rdram, 0x800AAAB8, 0.59); // seeds of its two Newton steps
    vantor::mem_write_f64(rdram, 0x800AAAC0, 0.83);
    square_root_contract(rdram, ctx);
}

} // namespace

} // namespace contract_test
