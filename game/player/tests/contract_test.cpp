// What the player code relies on of its neighbours, checked against the fakes of its tests.
#include "player_fixture.h"

#include <gtest/gtest.h>

namespace player_contract_test {

namespace {

using namespace game;

// func_8005D490: the shortest signed difference a1 - a0 of two 12-bit angles.
void angle_difference_contract(uint8_t* rdram, MipsContext& ctx) {
    struct Case {
        uint32_t from, to;
        int32_t difference;
    };
    for (const Case c :
         {Case{0, 100, 100}, Case{4000, 100, 196}, Case{100, 4000, -196}, Case{1024, 0, -1024}, Case{5, 5, 0}}) {
        EXPECT_EQ(test_support::call_function(rdram, ctx, get_function(player::kAngleDifference),
                                              {{c.from, c.to}, {}, {}, {}, {}})
                      .v0_s32(),
                  c.difference)
            << c.from << " -> " << c.to;
    }
    const int32_t half =
        test_support::call_function(rdram, ctx, get_function(player::kAngleDifference), {{0, 2048}, {}, {}, {}, {}})
            .v0_s32();
    EXPECT_TRUE(half == 2048 || half == -2048) << half;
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

} // namespace

} // namespace player_contract_test
