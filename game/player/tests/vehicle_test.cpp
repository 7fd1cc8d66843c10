// The vehicle forms: throttle, boost and brake, the engine shake, the engine voice and the
// start that found no voice; free flight.
#include "player_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace vehicle_test {

namespace {

using namespace game;
using player_test::PlayerFixture;
namespace s = obj::shape;
namespace p = obj::pose;
namespace pl = obj::player;
namespace veh = player::vehicle;

// Calls func_800634FC on a form 10 player with surface factor 256. drive() holds the same buttons
// for the given number of frames.
class VehicleTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        fakes.erase(fakes.begin() + 4); // the vehicle fake
        game::player::register_functions();
        car = make_player(10);
        MEM_W(player::kSurfaceFactors) = 256;
    }
    void drive(uint32_t held, int frames = 1) {
        input(0, 0, 0, 0, held, 0);
        for (int f = 0; f < frames; f++) {
            call(func_800634FC, {car});
        }
    }
    int32_t speed() { return MEM_W(state(car) + veh::kSpeed); }
    uint32_t car = 0;
};

// Throttle 0x1 adds 1 a frame and caps the speed at 80. Releasing it takes off 1.
TEST_F(VehicleTest, ThrottleBoostAndBrake) {
    std::vector<int32_t> speeds;
    for (int f = 0; f < 81; f++) {
        drive(0x1);
        speeds.push_back(speed());
    }
    EXPECT_EQ(speeds[0], 1);
    EXPECT_EQ(speeds[1], 2);
    EXPECT_EQ(speeds[79], 80);
    EXPECT_EQ(speeds[80], 80) << "at most 80 without a boost";
    drive(0);
    EXPECT_EQ(speed(), 79) << "released";
    // One frame of 0x2 takes the speed from 79 to 75.
    drive(0x2);
    EXPECT_EQ(speed(), 75) << "brake and release";
    // With a boost word set, one frame lifts 75 to 80. Ten more add 5 each until 110 caps it.
    MEM_W(state(car) + veh::kBoost) = 100;
    drive(0x1);
    EXPECT_EQ(speed(), 80);
    drive(0x1, 10);
    EXPECT_EQ(speed(), 110) << "boosting rises by 5 up to 110";
    MEM_W(state(car) + veh::kBoost) = 0;
    MEM_W(player::kSurfaceFactors) = 64; // sqrt(64 x 256) = 128: half speed
    drive(0x1);
    EXPECT_EQ(speed(), 40);
}

// At rest each frame moves the height by at most 6826 either way. At least one of ten frames must
// move it.
TEST_F(VehicleTest, EngineShakeStopsAtFullSpeed) {
    bool moved = false;
    for (int f = 0; f < 10; f++) {
        const int32_t before = MEM_W(shape(car) + s::kZ);
        drive(0);
        const int32_t jitter = MEM_W(shape(car) + s::kZ) - before;
        EXPECT_LE(std::abs(jitter), 6826);
        moved = moved || jitter != 0;
    }
    EXPECT_TRUE(moved) << "the engine shakes at rest";
    // At speed 80 one throttle frame leaves the height unchanged.
    MEM_W(state(car) + veh::kSpeed) = 80;
    const int32_t before = MEM_W(shape(car) + s::kZ);
    drive(0x1);
    EXPECT_EQ(MEM_W(shape(car) + s::kZ), before) << "no shake at 80";
}

// After one frame at rest, the engine voice's record holds 536 at +0x0C, 7500 at +0x0A and 100 at
// +0x03.
TEST_F(VehicleTest, EngineVoiceFollowsTheSpeed) {
    drive(0);
    const uint32_t voice = MEM_BU(state(car) + veh::kEngineVoice);
    ASSERT_LT(voice, 16u);
    const uint32_t record = 0x801D2460 + 32 * voice;
    EXPECT_EQ(MEM_HU(record + 0x0C), 536u);
    EXPECT_EQ(MEM_HU(record + 0x0A), 7500u);
    EXPECT_EQ(MEM_BU(record + 0x03), 100u);
    MEM_W(state(car) + veh::kBoost) = 100;
    // Twenty-two boosted frames reach 110, where +0x0A is 50 * (110 * 100 / 110) + 7500 = 12500.
    drive(0x1, 22);
    ASSERT_EQ(speed(), 110);
    EXPECT_EQ(MEM_HU(record + 0x0A), 12500u);
    EXPECT_EQ(MEM_BU(record + 0x03), 133u);
}

// With byte +2 set in all 16 voice records, starting the engine finds no voice.
TEST_F(VehicleTest, AnEngineWithoutAVoiceWritesNoVoice) {
    for (uint32_t v = 0; v < 16; v++) {
        MEM_BU(0x801D2460 + 32 * v + 2) = 1; // every voice busy
    }
    // The record that index 255 would point to is filled with marker words. They must come through
    // unchanged.
    const uint32_t beyond = 0x801D2460 + 32 * 255;
    MEM_WU(beyond + 0x00) = 0x11223344;
    MEM_WU(beyond + 0x08) = 0x55667788;
    drive(0x1, 3);
    EXPECT_EQ(MEM_BU(state(car) + veh::kEngineVoice), 255u) << "the failed start's -1";
    EXPECT_EQ(MEM_WU(beyond + 0x00), 0x11223344u);
    EXPECT_EQ(MEM_WU(beyond + 0x08), 0x55667788u);
}

// Vehicle phase 1 makes the vehicle hover instead of drive. Throttle adds no speed, though bit 1
// of the buttons is still recorded.
TEST_F(VehicleTest, HoveringOutsideTheDrivingPhases) {
    MEM_W(player::kVehiclePhase) = 1;
    MEM_W(shape(car) + s::kZ) = 5000;
    MEM_WU(player::kFrameCounter) = 4; // angle 512: sine 11585
    drive(0x1);
    // 5000 + 11585 + 5792 = 22377, the sine plus half of it added to the height.
    EXPECT_EQ(MEM_W(shape(car) + s::kZ), 5000 + 11585 + (11585 >> 1));
    EXPECT_EQ(speed(), 0) << "no throttle while hovering";
    EXPECT_EQ(MEM_BU(state(car) + veh::kButtons) & 1u, 1u);
}

// The second player is driven by func_80065F4C. Holding 0x2 puts its height at 20480, 20 units,
// and clears its x speed.
TEST_F(VehicleTest, FreeFlight) {
    const uint32_t flyer = make_player(1, 1);
    MEM_W(shape(flyer) + s::kVelX) = 99;
    input(1, 0, 0, 0, 0x2, 0);
    call(func_80065F4C, {flyer});
    EXPECT_EQ(MEM_W(shape(flyer) + s::kZ), 20480);
    EXPECT_EQ(MEM_W(shape(flyer) + s::kVelX), 0);
    MEM_H(pose(flyer) + p::kHeading) = 1024;
    // The view yaw is made infinite, to check that its conversion still gives one defined angle.
    MEM_F32(state(flyer) + pl::kViewYaw) = std::numeric_limits<float>::infinity();
    input(1, 0, 64, 64, 0x1, 0);
    call(func_80065F4C, {flyer});
    EXPECT_EQ(MEM_W(shape(flyer) + s::kZ), 0);
    // With heading 1024 and a stick of 64, the x step is ((16384 * 64) >> 8) = 4096, times 10,
    // going negative: -40960.
    EXPECT_EQ(MEM_W(shape(flyer) + s::kX), -((16384 * 64) >> 8) * 10);
    // (1024 + 0x7FFFFFFF) & 0xFFF = 1023. So the infinite yaw must have converted to 0x7FFFFFFF.
    EXPECT_EQ(targets.back(), (1024u + 0x7FFFFFFFu) & 0xFFFu)
        << "an infinite view yaw converts to the one defined answer";
}

} // namespace

} // namespace vehicle_test
