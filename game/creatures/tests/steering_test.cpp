// Steering rates towards and away from points, the clamped heading and pitch, the thrust
// vector of each behaviour mode with the slow-down in turns, and the thrust applied to the
// velocity by heading and pitch.
#include "fixture.h"

#include <gtest/gtest.h>

namespace steering_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;
using Point = std::array<int32_t, 3>;

// Fixture with one default creature. The helpers read both rates from the instance, the thrust
// from the creature record and the velocity from the shape.
class Steering : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        c = world->creature({});
    }
    // Rates are read back as signed 16-bit values, so negative rates compare directly.
    int16_t heading_rate() const { return static_cast<int16_t>(h(c.instance + obj::pose::kRateHeading)); }
    int16_t pitch_rate() const { return static_cast<int16_t>(h(c.instance + obj::pose::kRatePitch)); }
    Point thrust() const { return point(c.creature + cr::kThrust); }
    Point velocity() const { return point(c.shape + sh::kVelX); }

    // Scratch addresses for the points A and B, 16 bytes apart.
    static constexpr uint32_t kA = 0x80380000, kB = 0x80380010, kRef = 0x80380100;
    Body c{};
};

// func_800459D8 returns the heading error of A - B (-1024) and sets the rate to error × rate /
// 1024; func_80045A1C returns +1024 and scales the same way. At rate 512 the -1024 error halves to
// -512.
TEST_F(Steering, TurningRatesScaleTheHeadingErrorAndTheErrorIsReturned) {
    // A at the origin, B 100 units along +x: A - B points along -x, angle -1024.
    set_point(kA, 0, 0, 0);
    set_point(kB, 100 << 10, 0, 0);
    struct Case {
        MipsFunction* f;
        int32_t rate;
        int32_t e;
        int16_t heading_rate;
    };
    for (const Case k : {Case{func_800459D8, 1024, -1024, -1024}, Case{func_800459D8, 0, -1024, 0},
                         Case{func_800459D8, 512, -1024, -512}, Case{func_80045A1C, 1024, 1024, 1024},
                         Case{func_80045A1C, 256, 1024, 256}}) {
        // A marker value, so a call that left the rate unwritten would show 77; even rate 0
        // overwrites it.
        MEM_H(c.instance + obj::pose::kRateHeading) = 77;
        EXPECT_EQ(call(k.f, {kA, kB, c.instance, static_cast<uint32_t>(k.rate)}).v0_s32(), k.e);
        EXPECT_EQ(heading_rate(), k.heading_rate) << k.rate;
    }
}

TEST_F(Steering, PitchSteeringFollowsTheRiseOfThePoint) {
    // B straight ahead (heading 0 faces -y) and 100 units up or level.
    MEM_H(c.instance + obj::pose::kPitch) = 0;
    // A lies 100 units along +y from B, so B is straight ahead at heading 0 and the heading rate
    // stays 0.
    set_point(kA, 0, 100 << 10, 0);
    set_point(kB, 0, 0, 0);
    EXPECT_EQ(call(func_80045ACC, {kA, kB, c.instance, 1024}).v0_s32(), 0);
    EXPECT_EQ(heading_rate(), 0);
    EXPECT_EQ(pitch_rate(), 0) << "level: p = angle(100, 0) = 1024, (1024 - 0 + 1024) & 4095 - 2048";
    set_point(kB, 0, 0, 100 << 10);
    call(func_80045ACC, {kA, kB, c.instance, 1024});
    // (1536 - 0 + 1024) & 4095 = 2560, and 2560 - 2048 = 512.
    EXPECT_EQ(pitch_rate(), 512) << "dz = -100: angle(100, -100) = 1536";

    // Between shapes the centre offsets raise both points.
    const Body other = world->thing(6, 0, 0, 0, 0);
    // func_80045BE8 takes two shapes and adds each one's centre offset. The other shape's centre
    // of 100 gives the same rise as the point case above, so the pitch rate is again 512.
    MEM_H(c.shape + sh::kCentre) = 0;
    set_point(c.shape, 0, 100 << 10, 0);
    MEM_H(other.shape + sh::kCentre) = 100;
    EXPECT_EQ(call(func_80045BE8, {c.shape, other.shape, c.instance, 1024}).v0_s32(), 0);
    EXPECT_EQ(pitch_rate(), 512);

    // Away from B: heading to face away and pitch mirrored.
    set_point(kB, 0, 0, 0);
    // func_80045D5C steers away: it returns the heading to B plus 2048 and sets the heading rate
    // to -2048 from heading 0.
    MEM_H(c.instance + obj::pose::kHeading) = 0;
    const int32_t g = call(func_80045D5C, {kA, kB, c.instance, 1024}).v0_s32();
    EXPECT_EQ(g, 2048) << "g = angle(0, 100) = 0, result g + 2048";
    EXPECT_EQ(heading_rate(), -2048);
    EXPECT_EQ(pitch_rate(), -2048) << "p = angle(100, 0) = 1024: (1024 + 3072) & 4095 - 2048";
}

TEST_F(Steering, AHorizontalSumBeyond32BitsTakesTheSoftwareRoot) {
    set_point(kA, 0, 0, 0);
    // dx² + dy² is summed in 32 bits; 50000² wraps to a negative number, and that wrapped value is
    // what reaches the software root fake.
    set_point(kB, 50000 << 10, 0, 0); // 50000^2 is negative as a 32-bit sum
    call(func_80045ACC, {kA, kB, c.instance, 1024});
    ASSERT_EQ(fakes->roots.size(), 1u);
    EXPECT_EQ(fakes->roots[0], static_cast<double>(static_cast<int32_t>(50000u * 50000u)));
    // 46340² = 2147395600 still fits in a signed 32-bit sum, so the root fake gets no second call.
    set_point(kB, 46340 << 10, 0, 0);
    call(func_80045ACC, {kA, kB, c.instance, 1024});
    EXPECT_EQ(fakes->roots.size(), 1u) << "a sum that fits takes the double root";
}

TEST_F(Steering, ClampedSteeringTurnsWithinTheOffsetsFromTheReference) {
    const uint32_t reference = world->block(0xB0);
    // The arguments are A, B, the instance, the reference pose, the rate and the lowest and
    // highest offsets from the reference's heading or pitch.
    auto clamped = [&](MipsFunction* f, int32_t rate, int32_t lowest, int32_t highest) {
        return call(f, {kA, kB, c.instance, reference, static_cast<uint32_t>(rate), static_cast<uint32_t>(lowest),
                        static_cast<uint32_t>(highest)})
            .v0_s32();
    };
    set_point(kA, 0, 0, 0);
    MEM_H(reference + obj::pose::kHeading) = 300;
    MEM_H(c.instance + obj::pose::kHeading) = 100;
    // The error is taken from the reference: -1024 - 300 = -1324. The result is the reference
    // value plus the error clamped into [lowest, highest], and the rate is (result - instance) ×
    // rate / 1024.
    set_point(kB, 100 << 10, 0, 0); // e = -1024 - 300
    // Offsets 0..0 give 300, so the rate is 300 - 100 = 200; offsets -500..500 clamp -1324 to
    // -500, giving -200 and a rate of -300.
    EXPECT_EQ(clamped(func_80045E9C, 1024, 0, 0), 300) << "no offset allowed: the reference's heading";
    EXPECT_EQ(heading_rate(), 200);
    EXPECT_EQ(clamped(func_80045E9C, 1024, -500, 500), -200);
    EXPECT_EQ(heading_rate(), -300);
    // At rate 512 the unclamped result is 300 - 1324 = -1024, and the rate is (-1024 - 100) / 2 =
    // -562.
    EXPECT_EQ(clamped(func_80045E9C, 512, -2000, 2000), 300 - 1324);
    EXPECT_EQ(heading_rate(), (-1324 + 200) / 2);
    // An error of exactly -2048 counts as +2048.
    MEM_H(reference + obj::pose::kHeading) = 0;
    MEM_H(c.instance + obj::pose::kHeading) = 0;
    set_point(kB, 0, 100 << 10, 0); // A - B along -y: angle 2048
    // At error -2048 the result is +2048, so a highest offset of 1000 clamps it to 1000 instead of
    // taking the lowest bound.
    EXPECT_EQ(clamped(func_80045E9C, 1024, -4096, 4096), 2048);
    EXPECT_EQ(clamped(func_80045E9C, 1024, -4096, 1000), 1000);

    // Pitch: B 100 units below A, level distance 100: p = angle(100, 100) = 512.
    set_point(kB, 0, 100 << 10, -(100 << 10));
    MEM_H(reference + obj::pose::kPitch) = 0;
    MEM_H(c.instance + obj::pose::kPitch) = 50;
    // The pitch uses 1023 and 2047, not the 1024 and 2048 of the unclamped pitch: (512 + 1023) &
    // 4095 = 1535, and 1535 - 2047 = -512. The rate is then -512 - 50 = -562.
    EXPECT_EQ(clamped(func_80045F50, 1024, -4096, 4096), -512) << "u = (512 + 1023) & 4095 - 2047";
    EXPECT_EQ(pitch_rate(), -562);
    EXPECT_EQ(clamped(func_80045F50, 1024, -100, 100), -100);
    // With no offset allowed the result is the reference's pitch 0, and the rate is 0 - 50 = -50.
    EXPECT_EQ(clamped(func_80045F50, 1024, 0, 0), 0);
    EXPECT_EQ(pitch_rate(), -50);
}

// func_80044F74 builds the thrust from the mode and the speed, then quarters x and y. Speed 4000
// gives 1000 forward (+y), and 1005/1006 add half the speed sideways. Modes 1014, 1015 and 1017
// keep the thrust they find, quartering x and y (8, 12 to 2, 3) and leaving z at 5.
TEST_F(Steering, EachBehaviourModeSetsItsThrustAndTheSlowDownQuartersIt) {
    struct Case {
        int16_t mode;
        int32_t speed;
        Point expected;
    };
    const int32_t d = 4000;
    // In the last case the side term is the negated speed: 7 / 4 = 1 in x, and -7 / 2 = -3, then
    // -3 / 4 = 0 in y, since division truncates towards zero.
    const std::vector<Case> cases = {
        {1001, d, {0, 1000, 0}},    {1016, d, {0, 1000, 0}},    {1002, d, {0, -1000, 0}},  {1003, d, {-1000, 0, 0}},
        {1004, d, {1000, 0, 0}},    {1005, d, {-1000, 500, 0}}, {1006, d, {1000, 500, 0}}, {1007, d, {-1000, 1000, 0}},
        {1008, d, {1000, 1000, 0}}, {1009, d, {0, 1000, 0}},    {1014, d, {2, 3, 5}},      {1015, d, {2, 3, 5}},
        {1017, d, {2, 3, 5}},       {1005, -7, {1, 0, 0}}, // -7 / 2 = -3 (not -4): -3 / 4 = 0
    };
    for (const Case& k : cases) {
        MEM_H(c.creature + cr::kMode) = k.mode;
        MEM_W(c.creature + cr::kSpeed) = k.speed;
        // A preset thrust, so the modes that keep it show the quartering and the untouched z.
        set_point(c.creature + cr::kThrust, 8, 12, 5);
        call(func_80044F74, {c.creature, c.shape, 0});
        EXPECT_EQ(thrust(), k.expected) << k.mode << " speed " << k.speed;
    }
}

TEST_F(Steering, WeavingJumpingAndPausingModes) {
    MEM_W(c.creature + cr::kSpeed) = 4000;
    MEM_H(c.creature + cr::kMode) = 1010;
    // Mode 1010 puts the weave table value, quartered, in x, and each call advances the weave by
    // 200.
    MEM_H(c.creature + cr::kWeave) = 1024; // c(1024) = S[2048] = 0
    call(func_80044F74, {c.creature, c.shape, 0});
    EXPECT_EQ(thrust(), (Point{0, 1000, 0}));
    EXPECT_EQ(h(c.creature + cr::kWeave), 1224);
    MEM_H(c.creature + cr::kWeave) = 0;
    call(func_80044F74, {c.creature, c.shape, 0});
    EXPECT_EQ(thrust(), (Point{4096, 1000, 0})) << "c(0) = 16384, a raw table value then scaled";
    // Mode 1011 puts the table value in z unscaled, while forward is still the quartered speed.
    MEM_H(c.creature + cr::kMode) = 1011;
    MEM_H(c.creature + cr::kWeave) = 0;
    call(func_80044F74, {c.creature, c.shape, 0});
    EXPECT_EQ(thrust(), (Point{0, 1000, 16384})) << "the up component is not scaled";

    // 1012 jumps when the draw is below the chance and the shape was hit; 1013 pauses.
    MEM_H(c.creature + cr::kJump) = 3;
    // Mode 1012 adds jump × 1024 in z only when the draw is below the chance and the shape's hit
    // byte is set. Mode 1013 zeroes the thrust when the draw is below the chance and otherwise
    // moves forward normally.
    for (const auto& [mode, chance, hit, expected] :
         {std::tuple<int16_t, int16_t, uint8_t, Point>{1012, 1024, 1, Point{0, 1000, 3072}},
          {1012, 1024, 0, Point{0, 1000, 0}},
          {1012, 0, 1, Point{0, 1000, 0}},
          {1013, 1024, 0, Point{0, 0, 0}},
          {1013, 0, 0, Point{0, 1000, 0}}}) {
        MEM_H(c.creature + cr::kMode) = mode;
        MEM_H(c.creature + cr::kModeChance) = chance;
        MEM_BU(c.shape + sh::k0x5A) = hit;
        seed(5, 6);
        call(func_80044F74, {c.creature, c.shape, 0});
        EXPECT_EQ(thrust(), expected) << mode << " " << chance << " " << int(hit);
        // The seed word changes in every case, so a draw is taken even when the chance or the hit
        // byte rules out the jump or the pause.
        EXPECT_NE(w(0x8009E170), 5u) << "one draw every frame";
    }
}

TEST_F(Steering, TheSlowDownGrowsWithTheTurnUpToAQuarterTurn) {
    MEM_H(c.creature + cr::kMode) = 1008;
    MEM_W(c.creature + cr::kSpeed) = 4000;
    struct Case {
        int16_t factor;
        int32_t turn;
        int32_t side;
    };
    // k = |factor x t| >> 10; side = (c(k) x 4000 >> 14) / 4.
    for (const Case k :
         {Case{1024, 1024, 0}, Case{2048, 2000, 0}, Case{1024, -1024, 0}, Case{512, 1024, 707}, Case{0, 1000, 1000}}) {
        MEM_H(c.creature + cr::kTurnSlow) = k.factor;
        // The third argument is the current turn.
        call(func_80044F74, {c.creature, c.shape, static_cast<uint32_t>(k.turn)});
        EXPECT_EQ(thrust()[0], k.side) << k.factor << " " << k.turn;
        EXPECT_EQ(thrust()[1], k.side) << k.factor << " " << k.turn;
    }
}

TEST_F(Steering, ThrustIsTurnedByTheHeadingAndPitchIntoTheVelocity) {
    const uint32_t v = c.creature + cr::kThrust;
    struct Case {
        MipsFunction* f;
        int16_t heading, pitch;
        Point thrust, before, after;
    };
    const int32_t d = 100;
    // Thrust is scaled by 16384 >> 12 = 4 through the heading rotation. func_800458E0 halves only
    // the old x and y and adds z unturned (5 + 7 = 12). func_800456E0 halves all three (9 to 4)
    // and also turns by pitch, so forward thrust at pitch 1024 goes up.
    const std::vector<Case> cases = {
        // Forward at heading 0 is -y: vy / 2 - 4d.
        {func_800458E0, 0, 0, {0, d, 0}, {11, 21, 5}, {5, 10 - 4 * d, 5}},
        {func_800458E0, 0, 0, {d, 0, 7}, {-11, 0, 5}, {-5 - 4 * d, 0, 12}},
        {func_800458E0, 1024, 0, {0, d, 0}, {0, 0, 0}, {-4 * d, 0, 0}},
        {func_800458E0, 0, 0, {0, -3, 0}, {0, 0, 0}, {0, 12, 0}}, // (-3 x 16384) >> 12 = -12
        {func_800456E0, 0, 0, {0, d, 0}, {11, 21, 9}, {5, 10 - 4 * d, 4}},
        {func_800456E0, 0, 0, {0, 0, d}, {0, 0, 0}, {0, 0, -4 * d}},
        {func_800456E0, 0, 1024, {0, d, 0}, {0, 0, 0}, {0, 0, 4 * d}},
        {func_800456E0, 1024, 0, {d, 0, 0}, {0, 0, 0}, {0, 4 * d, 0}},
    };
    for (const Case& k : cases) {
        MEM_H(c.instance + obj::pose::kHeading) = k.heading;
        MEM_H(c.instance + obj::pose::kPitch) = k.pitch;
        set_point(v, k.thrust[0], k.thrust[1], k.thrust[2]);
        set_point(c.shape + sh::kVelX, k.before[0], k.before[1], k.before[2]);
        // The arguments are the instance (heading and pitch), the thrust vector and the shape
        // whose velocity is updated in place.
        call(k.f, {c.instance, v, c.shape});
        EXPECT_EQ(velocity(), k.after) << (&k - cases.data());
    }
}

} // namespace steering_test
