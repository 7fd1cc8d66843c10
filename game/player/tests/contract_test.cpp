// What the player code relies on of its neighbours, checked against the fakes of its tests
// and against the real translations of those neighbours.
#include "player_fixture.h"

#include <game/draw/functions.h>
#include <game/play/functions.h>
#include <game/render/functions.h>
#include <game/world/collision.h>
#include <game/world/functions.h>

#include <gtest/gtest.h>

namespace player_contract_test {

namespace {

using namespace game;

uint32_t call_at(uint8_t* rdram, MipsContext& ctx, uint32_t addr, std::vector<uint32_t> ints) {
    return test_support::call_function(rdram, ctx, get_function(addr), {std::move(ints), {}, {}, {}, {}}).v0_32();
}

// func_8005D490: the shortest signed difference a1 - a0 of two 12-bit angles.
void angle_difference_contract(uint8_t* rdram, MipsContext& ctx) {
    struct Case {
        uint32_t from, to;
        int32_t difference;
    };
    for (const Case c :
         {Case{0, 100, 100}, Case{4000, 100, 196}, Case{100, 4000, -196}, Case{1024, 0, -1024}, Case{5, 5, 0}}) {
        EXPECT_EQ(static_cast<int32_t>(call_at(rdram, ctx, player::kAngleDifference, {c.from, c.to})), c.difference)
            << c.from << " -> " << c.to;
    }
    const int32_t half = static_cast<int32_t>(call_at(rdram, ctx, player::kAngleDifference, {0, 2048}));
    EXPECT_TRUE(half == 2048 || half == -2048) << half;
}

// func_800125A8 as the player calls it (variant 2, type 4, a3 0): an effect of its own that
// leaves the player's shape and the stack as they were.
void trail_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object) {
    const uint32_t shape = MEM_WU(object + obj::kShape);
    std::array<uint32_t, 24> before{};
    for (uint32_t i = 0; i < before.size(); i++) {
        before[i] = MEM_WU(shape + 4 * i);
    }
    const uint32_t sp = reg32(&ctx, mips_reg::sp);
    call_at(rdram, ctx, player::kTrail, {object, 2, 4, 0});
    EXPECT_EQ(reg32(&ctx, mips_reg::sp), sp);
    for (uint32_t i = 0; i < before.size(); i++) {
        EXPECT_EQ(MEM_WU(shape + 4 * i), before[i]) << "shape word " << i;
    }
}

// func_80012360 for an object without a model instance: -1, so the player's point test
// fails, and the shape's position in whole units.
void model_point_without_pose_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object) {
    const uint32_t buffer = 0x80380000, shape = MEM_WU(object + obj::kShape);
    ASSERT_EQ(MEM_WU(object + obj::kPose), 0u);
    for (const uint32_t code : {7u, 13u, 20u}) {
        EXPECT_EQ(static_cast<int32_t>(call_at(rdram, ctx, anim::kModelPoint, {object, code, buffer})), -1);
        EXPECT_EQ(MEM_W(buffer), MEM_W(shape + obj::shape::kX) >> 10);
        EXPECT_EQ(MEM_W(buffer + 4), MEM_W(shape + obj::shape::kY) >> 10);
        EXPECT_EQ(MEM_W(buffer + 8), MEM_W(shape + obj::shape::kZ) >> 10);
    }
}

class PlayerContractTest : public player_test::PlayerFixture {};

TEST_F(PlayerContractTest, AngleDifference) {
    angle_difference_contract(rdram, ctx);
}

// func_8004B97C: an effect object of kind 7, type 67 at the object's shape.
TEST_F(PlayerContractTest, EffectOwner) {
    const uint32_t o = make_player(2);
    MEM_W(shape(o) + obj::shape::kX) = 40 * 1024;
    call(get_function(player::kEffectOwner), {o, pose(o)});
    ASSERT_EQ(create->calls.size(), 1u);
    EXPECT_EQ(create->calls[0].kind & 0xFF, 7u);
    EXPECT_EQ(create->calls[0].type, 67u);
    EXPECT_EQ(create->calls[0].x, 40);
}

TEST_F(PlayerContractTest, Trail) {
    const uint32_t o = make_player(0);
    trail_contract(rdram, ctx, o);
    EXPECT_EQ(trails, std::vector<uint32_t>{o});
}

TEST_F(PlayerContractTest, GroundCheck) {
    game::logic::testing::ground_check_contract(rdram, ctx);
}

TEST_F(PlayerContractTest, ModelPointWithoutPose) {
    const uint32_t o = objects->add({.kind = 1, .x = 9 << 10, .y = -3 << 10, .z = 4 << 10});
    model_point_without_pose_contract(rdram, ctx, o);
}

// The same checks against the real translations of the neighbours.
class RealNeighbourTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::lib::register_functions();
        game::logic::register_functions();
        game::world::register_functions();
        game::render::register_functions();
        game::play::register_functions();
        game::draw::register_functions();
    }
};

TEST_F(RealNeighbourTest, AngleDifference) {
    angle_difference_contract(rdram, ctx);
}

TEST_F(RealNeighbourTest, ModelPointWithoutPose) {
    game::logic::testing::ObjectBuilder objects(rdram, 0x80400000);
    const uint32_t o = objects.add({.kind = 1, .x = 9 << 10, .y = -3 << 10, .z = 4 << 10});
    model_point_without_pose_contract(rdram, ctx, o);
}

// The trail joins the player's points 20 and 21 under the key object + 2, and a player
// without those points leaves no segment.
TEST_F(RealNeighbourTest, Trail) {
    game::logic::testing::ObjectBuilder objects(rdram, 0x80400000);
    game::logic::testing::ModelPointFake points;
    call(func_80060AE0);
    MEM_BU(play::kEffectTypes + 8 * 4) = 8;
    const uint32_t bare = objects.add({.kind = 1, .anim = true, .pose = true});
    trail_contract(rdram, ctx, bare);
    for (uint32_t i = 0; i < play::kChainSlotCount; i++) {
        EXPECT_EQ(MEM_WU(play::kChainSlots + 8 * i), 0u) << "no points, no segment";
    }
    const uint32_t o = objects.add({.kind = 1, .anim = true, .pose = true});
    points.set(o, 20, {10, 20, 30});
    points.set(o, 21, {10, 20, 50});
    trail_contract(rdram, ctx, o);
    ASSERT_EQ(MEM_WU(play::kChainSlots + 4), o + 2);
    const uint32_t n = MEM_WU(play::kChainSlots);
    ASSERT_NE(n, 0u);
    EXPECT_EQ(MEM_F32(n + play::node::kA + 8), 30.0f);
    EXPECT_EQ(MEM_F32(n + play::node::kB + 8), 50.0f);
    EXPECT_EQ(MEM_BU(n + play::node::kType), 4u);
}

// The push-sum reset and the ground check of the collision pass.
TEST_F(RealNeighbourTest, Collision) {
    game::logic::testing::GameData data(rdram, 0x80600000);
    data.put_world(64);
    game::logic::testing::normal_reset_contract(rdram, ctx);
    game::logic::testing::ground_check_contract(rdram, ctx);
}

} // namespace

} // namespace player_contract_test
