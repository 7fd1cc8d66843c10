// The ledge grab of a falling player, the hang with its alignment, climb and let-go, and
// the turn about on a climbing wall.
#include "player_fixture.h"

#include <gtest/gtest.h>

namespace ledge_test {

namespace {

using namespace game;
using player_test::PlayerFixture;
using test_support::FakeFunction;
namespace s = obj::shape;
namespace p = obj::pose;
namespace pl = obj::player;

// One whole unit in the positions, which are scaled by 1024.
constexpr int32_t kUnit = 1024;

class LedgeTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        fakes.erase(fakes.begin(), fakes.begin() + 3); // the grab, hang and shimmy fakes
        // The first three fakes were the fixture's recorders for kGrabCheck, kHang and kShimmy,
        // and registering again after they are dropped lets these tests run the player's own grab,
        // hang and shimmy.
        game::player::register_functions();
        player = make_player(1);
        MEM_W(shape(player) + s::kVelZ) = -100;
        // The hand (point 16) hangs 10 units ahead of the body and 40 up.
        hand = std::make_unique<FakeFunction>(anim::kModelPoint, [this](uint8_t* rdram, MipsContext* c) {
            const uint32_t o = reg32(c, mips_reg::a0), out = reg32(c, mips_reg::a2);
            // Only point 16 of this player is answered; any other object or point returns
            // 0xFFFFFFFF.
            if (o != player || reg32s(c, mips_reg::a1) != 16) {
                set_reg32(c, mips_reg::v0, 0xFFFFFFFF);
                return;
            }
            // The outputs are whole units (position >> 10), and the returned 16 is stored later as
            // kWallPointCode.
            MEM_W(out) = MEM_W(shape(o) + s::kX) >> 10;
            MEM_W(out + 4) = (MEM_W(shape(o) + s::kY) >> 10) - 10;
            MEM_W(out + 8) = (MEM_W(shape(o) + s::kZ) >> 10) + 40;
            set_reg32(c, mips_reg::v0, 16);
        });
        // The default is a plain ledge at distance 5, whose y of -14 lies 4 units below the hand's
        // -10 while the player is at 0.
        wall(0, -14, 40, 5, 1);
    }
    void TearDown() override {
        hand.reset();
        PlayerFixture::TearDown();
    }
    // The wall the search finds: its point (whole units), distance and plain flag; its
    // segment runs along x.
    void wall(int32_t x, int32_t y, int32_t z, int32_t distance, uint8_t plain) {
        collisions->wall.point = {x * kUnit, y * kUnit, z * kUnit};
        collisions->wall.distance = distance;
        collisions->wall.lacks_flag = plain;
        collisions->wall.direction = {1024, 0, 0};
    }
    // func_80066A10 is the grab check and returns 1 when the grab is taken.
    uint32_t grab() { return call(func_80066A10, {player}).v0_32(); }
    uint32_t player = 0;
    std::unique_ptr<FakeFunction> hand;
};

// Distance 99 is taken and 100 is not. A taken grab requests 38, selects 14, stores the wall point
// scaled by 1024, turns gravity off and clears list bit 0x100, which make_player's 0x010B sets.
TEST_F(LedgeTest, ReachOfTheGrab) {
    wall(0, -14, 40, 100, 1);
    EXPECT_EQ(grab(), 0u) << "distance 100";
    wall(0, -14, 40, 99, 1);
    EXPECT_EQ(grab(), 1u) << "distance 99";
    EXPECT_EQ(requested(player), 38u);
    EXPECT_EQ(MEM_BU(shape(player) + s::k0x6C), 14u);
    EXPECT_EQ(MEM_W(state(player) + pl::kWallPoint + 4), -14 * kUnit);
    EXPECT_EQ(MEM_W(state(player) + pl::kWallPointCode), 16);
    EXPECT_EQ(MEM_WU(player + obj::kFlags) & obj::flag::kGravity, 0u);
    EXPECT_EQ(MEM_HU(player + obj::kListsIn) & 0x100u, 0u) << "out of list 8";
    ASSERT_EQ(collisions->wall_queries.size(), 2u);
    // The player's z is 0, so a first query at z 40 shows that the search is centred on the hand.
    EXPECT_EQ(collisions->wall_queries[0][2], 40 * kUnit) << "searched around the hand";
}

// A heading 600 off rejects the plain ledge. The climbing wall is taken anyway: it requests 39,
// selects 10 and turns the heading to 1024. A form-0 player at index 1 is refused the climbing
// wall.
TEST_F(LedgeTest, PlainLedgesNeedToBeFacedClimbingWallsDoNot) {
    MEM_H(pose(player) + p::kHeading) = 600;
    EXPECT_EQ(grab(), 0u) << "a plain ledge 600 off the heading";
    wall(0, -14, 40, 5, 0);
    EXPECT_EQ(grab(), 1u) << "a climbing wall";
    EXPECT_EQ(requested(player), 39u);
    EXPECT_EQ(MEM_BU(shape(player) + s::k0x6C), 10u);
    EXPECT_EQ(MEM_HU(pose(player) + p::kHeading), 1024u) << "sideways to the wall (d = -600)";

    const uint32_t base = make_player(0, 1);
    MEM_W(shape(base) + s::kVelZ) = -100;
    player = base;
    EXPECT_EQ(grab(), 0u) << "form 0 takes no climbing wall";
}

// Four units short, the hang closes half the gap, then half of what is left, then snaps: -2, -3
// and -4 units. Pressing 0x1 climbs (41, selector 15), and pressing 0x2 lets go (13) after exactly
// one polygon query.
TEST_F(LedgeTest, HangAlignsInTwoHalfStepsThenSnapsAndClimbs) {
    MEM_W(shape(player) + s::kY) = 0;
    wall(0, -14, 40, 5, 1); // hand at y -10: 4 units short
    ASSERT_EQ(grab(), 1u);
    std::vector<int32_t> ys;
    for (int f = 0; f < 3; f++) {
        call(func_80063FBC, {player});
        ys.push_back(MEM_W(shape(player) + s::kY));
    }
    EXPECT_EQ(ys, (std::vector<int32_t>{-2 * kUnit, -3 * kUnit, -4 * kUnit}));
    input(0, 0, 0, 0, 0, 0x1);
    call(func_80063FBC, {player});
    EXPECT_EQ(requested(player), 41u);
    EXPECT_EQ(MEM_BU(shape(player) + s::k0x6C), 15u);
    input(0, 0, 0, 0, 0, 0x2);
    call(func_80063FBC, {player});
    EXPECT_EQ(requested(player), 13u) << "let go";
    EXPECT_EQ(collisions->polygon_calls, std::vector<uint32_t>{player});
}

// Pressing 0x80 starts the turn; selector 13 holds through the eight calls and then returns to 10,
// with the heading changed by 2048, half of a 4096-unit turn.
TEST_F(LedgeTest, TurningAboutOnAClimbingWallTakesEightFrames) {
    wall(0, -14, 40, 5, 0);
    ASSERT_EQ(grab(), 1u);
    set_animation(player, 39);
    const uint32_t start_heading = MEM_HU(pose(player) + p::kHeading);
    input(0, 0, 0, 0, 0, 0x80);
    call(func_80064198, {player});
    input(0, 0, 0, 0, 0, 0);
    for (int f = 1; f < 8; f++) {
        EXPECT_EQ(MEM_BU(shape(player) + s::k0x6C), 13u) << f;
        call(func_80064198, {player});
    }
    EXPECT_EQ(MEM_BU(shape(player) + s::k0x6C), 10u);
    // Masking with 0xFFFF keeps the difference right when the 16-bit heading wraps.
    EXPECT_EQ((MEM_HU(pose(player) + p::kHeading) - start_heading) & 0xFFFF, 2048u);
}

} // namespace

} // namespace ledge_test
