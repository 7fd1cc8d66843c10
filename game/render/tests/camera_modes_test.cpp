/*
 * Tests two camera routines in game memory. func_8000FF40 resets both players' view records and
 * the level distance, upper and lower values from the game state. func_8001006C switches a
 * camera's mode byte at +0xA7 and sets its eye, look and target goals from points given in 1/1024
 * units. The fixture links one player object to its shape, camera and instance, and the two eye
 * objects to their shapes. It also plants the degrees-per-radian double and fakes sine, cosine and
 * a sound call.
 */
#include <game/render/functions.h>
#include <game/render/scene.h>

#include <cmath>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

namespace camera_modes_test {

namespace {

using namespace game::render;
using test_support::FakeFunction;

constexpr uint32_t kObj = 0x80310000, kShp = 0x80310100, kCam = 0x80310200, kInst = 0x80310400;
constexpr uint32_t kEyeObj0 = 0x80311000, kEyeObj1 = 0x80311100, kEyeShp0 = 0x80311200, kEyeShp1 = 0x80311300;
constexpr uint32_t kPoint = 0x80312000, kSecond = 0x80312010;

class CameraModesTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::render::register_functions();
        MEM_WU(kObj + 0x14) = kShp;
        MEM_WU(kObj + 0x20) = kCam;
        MEM_WU(kObj + 0x2C) = kInst;
        MEM_WU(kEyeObjects[0]) = kEyeObj0;
        MEM_WU(kEyeObjects[1]) = kEyeObj1;
        MEM_WU(kEyeObj0 + 0x14) = kEyeShp0;
        MEM_WU(kEyeObj1 + 0x14) = kEyeShp1;
        vantor::mem_write_f64(rdram, kDegreesPerRadianD, 57.29577951308232);
        // The remainders of 5 make shifts and divisions differ: the mode-0 target expects 10, -21
        // and -1, because the arithmetic shift by 10 rounds -20 * 1024 - 5 down to -21.
        MEM_W(kShp) = 10 * 1024 + 5;
        MEM_W(kShp + 4) = -20 * 1024 - 5;
        MEM_W(kShp + 8) = -1;
        // -1, 2560 and -2049 divide toward zero into 0, 2 and -2 but shift into -1, 2 and -3,
        // which tells the per-mode conversions apart.
        MEM_W(kPoint) = -1;
        MEM_W(kPoint + 4) = 2048 + 512;
        MEM_W(kPoint + 8) = -2049;
        // Divided toward zero these give -1, 0 and 4, the look goal expected in mode 4.
        MEM_W(kSecond) = -1025;
        MEM_W(kSecond + 4) = 1023;
        MEM_W(kSecond + 8) = 4096;
    }
    // Arguments go in the routine's order: mode, point, object, second point, flag.
    void set_mode(int mode, uint32_t point, uint32_t second, uint32_t flag, uint32_t object = kObj) {
        call(func_8001006C, {uint32_t(mode), point, object, second, flag});
    }
    float f(uint32_t off) { return MEM_F32(kCam + off); }
    FakeFunction sound{kSoundWithoutPosition};
    FakeFunction sine{kSine, [](uint8_t*, MipsContext* c) { c->f[0].fl = std::sin(c->f[12].fl); }};
    FakeFunction cosine{kCosine, [](uint8_t*, MipsContext* c) { c->f[0].fl = std::cos(c->f[12].fl); }};
};

TEST_F(CameraModesTest, ViewRecordResetByGameState) {
    struct Case {
        int32_t state;
        float distance, upper, lower;
    };
    // States 33, 34 and 35 have their own distances; 32, 36 and 0 all share the 800, 70 and 65
    // values.
    for (const Case& c : {Case{33, 1600, 50, 45}, Case{34, 1200, 60, 55}, Case{35, 1200, 60, 55}, Case{32, 800, 70, 65},
                          Case{36, 800, 70, 65}, Case{0, 800, 70, 65}}) {
        for (uint32_t p = 0; p < 2; p++) {
            const uint32_t rec = kViewRecords + 48 * p;
            // A distinct marker per word shows which words the reset writes: only the first 0x18
            // bytes of each 48-byte record change.
            for (uint32_t o = 0; o < 48; o += 4) MEM_WU(rec + o) = 0xAAAA0000u + o;
        }
        MEM_W(kGameState) = c.state;
        call(func_8000FF40);
        for (uint32_t p = 0; p < 2; p++) {
            const uint32_t rec = kViewRecords + 48 * p;
            EXPECT_EQ(MEM_F32(rec), c.distance) << c.state;
            EXPECT_EQ(MEM_F32(rec + 4), c.upper);
            EXPECT_EQ(MEM_F32(rec + 8), c.lower);
            EXPECT_EQ(MEM_F32(rec + 0xC), 1.0f);
            EXPECT_EQ(MEM_F32(rec + 0x10), 1.0f);
            EXPECT_EQ(MEM_W(rec + 0x14), 0);
            for (uint32_t o = 0x18; o < 48; o += 4) EXPECT_EQ(MEM_WU(rec + o), 0xAAAA0000u + o); // left alone
        }
        EXPECT_EQ(MEM_F32(kLevelDistance), c.distance);
        EXPECT_EQ(MEM_F32(kLevelUpper), c.upper);
        EXPECT_EQ(MEM_F32(kLevelLower), c.lower);
        EXPECT_EQ(MEM_F32(kTurnSpeed), 5.0f);
    }
}

TEST_F(CameraModesTest, FirstPersonGuard) {
    MEM_B(kCam + 0xAA) = 1;
    MEM_H(kInst + 4) = -1024;
    // From modes 1, 3, 4 and 5 the switch to mode 2 is refused, even though the second record's
    // still word at +0x18 is set.
    for (int current : {1, 3, 4, 5}) {
        MEM_B(kCam + 0xA7) = current;
        MEM_W(kViewRecords + 48 + 0x18) = 1;
        MEM_WU(kCurrentViewRecord) = 0;
        set_mode(2, kPoint, 0, 0);
        EXPECT_EQ(MEM_B(kCam + 0xA7), current);
        EXPECT_EQ(MEM_WU(kCurrentViewRecord), kViewRecords + 48); // the first step runs all the same
    }
    MEM_B(kCam + 0xA7) = 0;
    // From mode 0 the switch also needs that still word; with it at 0, no sound plays and the yaw
    // stays 0.
    MEM_W(kViewRecords + 48 + 0x18) = 0; // not still
    set_mode(2, 0, 0, 0);
    EXPECT_EQ(MEM_B(kCam + 0xA7), 0);
    EXPECT_EQ(sound.calls(), 0);
    EXPECT_EQ(f(camera::kYaw), 0.0f);

    MEM_W(kViewRecords + 48 + 0x18) = 1;
    set_mode(2, 0, 0, 0);
    EXPECT_EQ(MEM_B(kCam + 0xA7), 2);
    EXPECT_EQ(sound.calls(), 1);
    // The yaw matches the instance heading of -1024 of 4096 units, which is -90 degrees; the pitch
    // is set level at 90.
    EXPECT_EQ(f(camera::kYaw), -90.0f);
    EXPECT_EQ(f(camera::kPitch), 90.0f);

    // A null object does nothing at all.
    MEM_WU(kCurrentViewRecord) = 0;
    set_mode(0, kPoint, 0, 0, 0);
    EXPECT_EQ(MEM_WU(kCurrentViewRecord), 0u);
}

TEST_F(CameraModesTest, LeavingFirstPersonPlacesTheEyeGoalBehind) {
    MEM_B(kCam + 0xAA) = 0;
    MEM_B(kCam + 0xA7) = 2;
    MEM_F32(kViewRecords) = 800.0f;
    MEM_F32(kCam + camera::kHeading) = 90.0f;
    MEM_F32(kCam + camera::kEyeGoal + 8) = 77.0f;
    set_mode(0, 0, 0, 0);
    // The eye goal goes the record distance of 800 behind the heading, from the shape position
    // (10, -20). At heading 90 the angle is 270 degrees, so x is 10 + 800 = 810 and y stays about
    // -20.
    const double a = (90.0 + 180.0) / 57.29577951308232;
    EXPECT_NEAR(f(camera::kEyeGoal), 10 - 800 * std::sin(a), 1e-3);
    EXPECT_NEAR(f(camera::kEyeGoal + 4), -20 - 800 * std::cos(a), 1e-3);
    EXPECT_EQ(f(camera::kEyeGoal + 8), 77.0f);
    EXPECT_EQ(MEM_B(kCam + 0xA7), 0);
}

TEST_F(CameraModesTest, PointsPerModeDivideOrShift) {
    MEM_B(kCam + 0xAA) = 1;
    // Mode 4: goals divided toward zero; -1 becomes 0.
    MEM_B(kCam + 0xA7) = 0;
    set_mode(4, kPoint, kSecond, 0);
    EXPECT_EQ(f(camera::kEyeGoal), 0.0f);
    EXPECT_EQ(f(camera::kEyeGoal + 4), 2.0f);
    EXPECT_EQ(f(camera::kEyeGoal + 8), -2.0f);
    EXPECT_EQ(f(camera::kLookGoal), -1.0f);
    EXPECT_EQ(f(camera::kLookGoal + 4), 0.0f);
    EXPECT_EQ(f(camera::kLookGoal + 8), 4.0f);

    // Mode 3 with the flag: pending fixed eye, divided toward zero.
    set_mode(3, kPoint, kSecond, 1);
    EXPECT_EQ(f(camera::kPendingEye), 0.0f);
    EXPECT_EQ(f(camera::kPendingEye + 8), -2.0f);
    EXPECT_EQ(f(camera::kLookGoal + 8), 4.0f);

    // Mode 3 without: the eye jumps, goal by float division, pending cleared.
    set_mode(3, kPoint, 0, 0);
    // The eye shape of eye object 1 receives the point words unchanged, while the goal values are
    // -1/1024 and 2560/1024 = 2.5.
    EXPECT_EQ(MEM_W(kEyeShp1), -1);
    EXPECT_EQ(MEM_W(kEyeShp1 + 8), -2049);
    EXPECT_EQ(f(camera::kEyeGoal), -1.0f / 1024.0f);
    EXPECT_EQ(f(camera::kEyeGoal + 4), 2.5f);
    EXPECT_EQ(f(camera::kPendingEye + 8), 0.0f);

    // Mode 0: shifts round down (-1 stays -1); the look target is the object's position.
    MEM_W(kEyeShp1) = 0;
    set_mode(0, kPoint, 0, 0);
    EXPECT_EQ(f(camera::kEyeGoal), -1.0f);
    EXPECT_EQ(f(camera::kEyeGoal + 4), 2.0f);
    EXPECT_EQ(f(camera::kEyeGoal + 8), -3.0f);
    EXPECT_EQ(MEM_W(kEyeShp1), -1);
    EXPECT_EQ(MEM_W(kEyeShp1 + 4), 2048 + 512);
    EXPECT_EQ(f(camera::kTarget), 10.0f);
    EXPECT_EQ(f(camera::kTarget + 4), -21.0f);
    EXPECT_EQ(f(camera::kTarget + 8), -1.0f);
    EXPECT_EQ(MEM_W(kEyeShp0), 0); // the other player's eye stays

    // Modes 1 and 5 take no point.
    MEM_F32(kCam + camera::kEyeGoal) = 9.0f;
    // Mode 5 keeps the eye goal of 9 even though a point is passed, and the mode byte still
    // changes.
    set_mode(5, kPoint, kSecond, 0);
    EXPECT_EQ(f(camera::kEyeGoal), 9.0f);
    EXPECT_EQ(MEM_B(kCam + 0xA7), 5);
}

} // namespace

} // namespace camera_modes_test
