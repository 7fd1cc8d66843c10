// Swimming: the air supply and drowning, forms that keep their air, floating up to the
// surface, and the dive from the surface.
#include "player_fixture.h"

#include <gtest/gtest.h>

namespace swimming_test {

namespace {

using namespace game;
using player_test::PlayerFixture;
using test_support::FakeFunction;
namespace s = obj::shape;
namespace p = obj::pose;
namespace pl = obj::player;

// Calls func_80065550 once per swim() on a form 1 player in animation 69. The surface is at 100
// units.
class SwimmingTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        fakes.erase(fakes.begin() + 3); // the swimming fake
        game::player::register_functions();
        // An empty fake at 0x8001DD2C is installed for the swimmer's calls there.
        facing = std::make_unique<FakeFunction>(0x8001DD2C);
        swimmer = make_player(1);
        set_animation(swimmer, 69);
        MEM_W(shape(swimmer) + s::kSurface) = 100 * 1024;
    }
    void TearDown() override {
        facing.reset();
        PlayerFixture::TearDown();
    }
    void swim() { call(func_80065550, {swimmer}); }
    // The player's air, which each swim() under water takes down by 1.
    int16_t air() { return MEM_H(state(swimmer) + pl::kHalf9E); }
    std::unique_ptr<FakeFunction> facing;
    uint32_t swimmer = 0;
};

// Shape byte 0x5B of 2 means under water. The air goes from 200 to 199 in one call, and the value
// is mirrored to the status AirA word.
TEST_F(SwimmingTest, AirRunsOutUnderWater) {
    MEM_BU(shape(swimmer) + s::k0x5B) = 2;
    MEM_H(state(swimmer) + pl::kHalf9E) = 200;
    swim();
    EXPECT_EQ(air(), 199);
    EXPECT_EQ(MEM_H(player::kStatus + player::kStatusAirA), 199);
    std::vector<int16_t> warned;
    int frames = 0;
    while (requested(swimmer) != 74 && frames < 300) {
        swim();
        frames++;
        // Every sound heard must be 292, with the air recorded at the time. Warnings come every
        // 20, from 180 down to 0.
        for (const uint32_t id : sounds()) {
            EXPECT_EQ(id, 292u);
            warned.push_back(air());
        }
    }
    EXPECT_EQ(warned, (std::vector<int16_t>{180, 160, 140, 120, 100, 80, 60, 40, 20, 0}));
    EXPECT_EQ(air(), 0);
    // Drowning requests animation 74 and records one knock-down with an item count of -1.
    ASSERT_EQ(hits->knock_downs.size(), 1u);
    EXPECT_EQ(hits->knock_downs[0].items, -1);

    // Byte 0x5B at 1, out of the deep, refills the air to 2000.
    MEM_BU(shape(swimmer) + s::k0x5B) = 1;
    swim();
    EXPECT_EQ(air(), 2000) << "refilled out of the deep";
}

// Under water, forms 4 and 9 keep all 500 of their air, while form 2 loses 1 a call.
TEST_F(SwimmingTest, FormsFourAndNineKeepTheirAir) {
    MEM_BU(shape(swimmer) + s::k0x5B) = 2;
    for (const uint8_t form : {4, 9, 2}) {
        MEM_BU(swimmer + obj::kType) = form;
        MEM_H(state(swimmer) + pl::kHalf9E) = 500;
        swim();
        EXPECT_EQ(air(), form == 2 ? 499 : 500) << int(form);
    }
}

TEST_F(SwimmingTest, FloatingUpToTheSurface) {
    MEM_BU(shape(swimmer) + s::k0x5B) = 1;
    MEM_W(shape(swimmer) + s::kZ) = (100 - 20 - 2) * 1024; // the centre 2 units under the surface
    swim();
    // With the centre 2048 below the surface, each call adds 716 to the upward speed: 716, then
    // 1432.
    EXPECT_EQ(MEM_W(shape(swimmer) + s::kVelZ), 716);
    swim();
    EXPECT_EQ(MEM_W(shape(swimmer) + s::kVelZ), 1432);
    // Here the centre is 500 above the surface. The speed is clamped to that distance, -500, not a
    // step of 716.
    MEM_W(shape(swimmer) + s::kZ) = (100 - 20) * 1024 + 500;
    swim();
    EXPECT_EQ(MEM_W(shape(swimmer) + s::kVelZ), -500) << "clamped to the distance";
}

// The swimmer starts at the surface, pitched at 512, and holds 0x8 for one call.
TEST_F(SwimmingTest, DiveFromTheSurface) {
    MEM_BU(shape(swimmer) + s::k0x5B) = 1;
    MEM_W(shape(swimmer) + s::kZ) = (100 - 20) * 1024;
    MEM_H(pose(swimmer) + p::kPitch) = 512;
    input(0, 0, 0, 0, 0x8, 0);
    swim();
    // The dive sets shape byte 0x6C to 25 and byte 0x6D to 10, the number of pushes.
    EXPECT_EQ(MEM_BU(shape(swimmer) + s::k0x6C), 25u);
    EXPECT_EQ(MEM_BU(shape(swimmer) + s::k0x6D), 10u);
    int turning = 0;
    // The pitch turns down by 80 a call. It takes 19 more calls to reach -944 or below.
    while (MEM_H(pose(swimmer) + p::kPitch) > -944 && turning < 40) {
        swim();
        turning++;
    }
    EXPECT_EQ(turning, 19) << "80 a frame from 512";
    const int32_t vz = MEM_W(shape(swimmer) + s::kVelZ);
    // Clears the sounds heard so far, so only those of the pushes are checked below.
    sounds();
    for (int f = 0; f < 10; f++) {
        swim();
    }
    // Each of the ten pushes takes 3072 from the vertical speed while the pitch holds at -1024.
    // Sound 284 plays only once.
    EXPECT_EQ(MEM_W(shape(swimmer) + s::kVelZ), vz - 10 * 3072);
    EXPECT_EQ(MEM_H(pose(swimmer) + p::kPitch), -1024);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{284});
    swim();
    EXPECT_NE(MEM_BU(shape(swimmer) + s::k0x6C), 25u) << "the dive is over";
}

} // namespace

} // namespace swimming_test
