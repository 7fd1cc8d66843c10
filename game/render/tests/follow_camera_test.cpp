// The follow camera: the collision-free switch, the region choice of distance and band,
// the ceiling band, the distance-factor goal of a still camera, the search among the
// candidate eyes, and the eye step. Expected eyes are worked out here from the spherical
// formula with the planted game-data constants.
#include <game/lib/functions.h>
#include <game/render/functions.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/library_data.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace follow_camera_test {

namespace {

using namespace game::render;
using namespace game::render::camera;
using test_support::FakeFunction;

// Fixed addresses in emulated memory where the tests plant the player shape, the eye shape, the
// camera block, the region table, player 0 and player 0's record.
constexpr uint32_t kPlayerShp = 0x80380300, kEyeShp = 0x80380100, kCam = 0x80380500, kRegionArray = 0x80390000;
constexpr uint32_t kPlayer0 = 0x80380700, kPlayer0Record = 0x80380800;

// A plain float triple used for expected eyes and recorded sight starts; EXPECT_V3 compares it
// exactly.
struct V {
    float x, y, z;
};

class Follow : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        // The base set-up runs before anything below writes to rdram.
        GameMemoryTest::SetUp();
        game::render::register_functions();
        const std::pair<uint32_t, double> constants[] = {
            {kFollowPushRadius, 100.0},   {kFollowPushThreshold, 0.5},     {kFollowPushStep, 0.05},
            {kFollowSpringDamping, 0.5},  {kFollowHeadingDegrees, 57.29577951308232},
            {kFollowCeilingRate, 0.25},   {kFollowRegionRate, 0.5},        {kFollowLowestElevation, 0.1},
            {kFollowTurnPlusDivisor, 20.0}, {kFollowTurnMinusDivisor, 40.0},
            {kFollowDegreesPerRadian, 57.29577951308232}, {kFollowElevationDown, 0.02}, {kFollowElevationUp, 0.03},
            {kFollowClearanceMargin, 0.1}, {kFollowLowestGoal, 0.2},        {kFollowRegrowthStep, 0.01},
            {kFollowTest1, 0.3},          {kFollowMove1, 0.1},             {kFollowTest2, 0.35},
            {kFollowMove2, 0.15},         {kFollowTestElevation, 0.2},     {kFollowMove3, 0.05},
            {kFollowMove4, 0.07}};
        // Each constant is stored as a double at its game-data address, so the expectations below
        // use these same values, such as region rate 0.5, ceiling rate 0.25 and push step 0.05.
        for (auto [addr, value] : constants) vantor::mem_write_f64(rdram, addr, value);
        MEM_WU(game::world::kRegions) = kRegionArray;
        MEM_WU(kPlayerShape) = kPlayerShp;
        // Both player-shape pointers name the same shape, so the camera follows the shape passed
        // as the first argument of run().
        MEM_WU(kCameraPlayerShape) = kPlayerShp;
        MEM_WU(kCurrentViewRecord) = kViewRecords;
        MEM_WU(kPlayerObjects[0]) = kPlayer0;
        // Word 0x10 of player 0 points at its record; only byte 41 of that record is varied, in
        // the eye-step test.
        MEM_WU(kPlayer0 + 0x10) = kPlayer0Record;
        // Halfword 0x4E is 0 for the player shape and 1 for the eye shape, which is why region(0,
        // …) carries the player's values and region(1, …) the eye's in the region test.
        MEM_H(kPlayerShp + 0x4E) = 0;
        MEM_H(kEyeShp + 0x4E) = 1;
        MEM_F32(kLevelDistance) = 800.0f, MEM_F32(kLevelUpper) = 70.0f, MEM_F32(kLevelLower) = 65.0f;
        // The view record starts equal to the level values (distance 800, band 70 and 65), so
        // easing begins from them.
        MEM_F32(kViewRecords) = 800.0f, MEM_F32(kViewRecords + 4) = 70.0f, MEM_F32(kViewRecords + 8) = 65.0f;
        // Offset 0x0C is the distance factor and 0x10 its goal; at 1.0 the full distance 800 is
        // used.
        MEM_F32(kViewRecords + 0x0C) = 1.0f, MEM_F32(kViewRecords + 0x10) = 1.0f;
        // Player at (100, 200, 0) with centre 20: T = (100, 200, 20). Last eye goal straight
        // behind along -y at elevation 60 degrees (the band 65..70 asks to go up).
        place(kPlayerShp, 100, 200, 0);
        MEM_H(kPlayerShp + 0x24) = 20;
        MEM_F32(kCam + kEyeGoal) = 100.0f, MEM_F32(kCam + kEyeGoal + 4) = -500.0f;
        // The horizontal distance from T is 700 (y from 200 to -500), so the height is 700 / tan
        // 60° ≈ 404.1, and atan2(700, 404.1) measured from the vertical gives the 60° elevation.
        MEM_F32(kCam + kEyeGoal + 8) = 20.0f + 700.0f / std::tan(60.0f * 3.14159265f / 180.0f);
        fake(0x8000D538, [this](uint8_t* rd, MipsContext* c) {
            uint8_t* rdram = rd;
            const uint32_t a = game::reg32(c, 4);
            const V start = {MEM_F32(a), MEM_F32(a + 4), MEM_F32(a + 8)};
            sights.push_back(start);
            game::set_freg(c, 0, sight_at ? sight_at(start, sights.size() - 1) : 0.0f);
        });
        // Counts push calls and returns 1 in v0 only while push_moves is set.
        fake(0x80022F54, [this](uint8_t*, MipsContext* c) {
            pushes++;
            game::set_reg32(c, 2, push_moves ? 1 : 0);
        });
        fake(kSine, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::sin(game::freg(c, 12))); });
        fake(kCosine, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::cos(game::freg(c, 12))); });
        // The real arc tangent for (0, 0), which reports the domain error.
        fake(kArcTangent2, [](uint8_t* rd, MipsContext* c) {
            // Only for (0, 0) does it run the library routine, so the domain-error report checked
            // in the last test comes from real code.
            if (c->f[12].d == 0.0 && c->f[14].d == 0.0) {
                func_80042DD0(rd, c);
            } else {
                c->f[0].d = std::atan2(c->f[12].d, c->f[14].d);
            }
        });
        // Distance between the two vectors pointed to by a0 and a1.
        fake(0x8000C220, [](uint8_t* rd, MipsContext* c) {
            uint8_t* rdram = rd;
            const uint32_t a = game::reg32(c, 4), b = game::reg32(c, 5);
            float s = 0.0f;
            for (uint32_t i = 0; i < 3; i++) {
                const float d = MEM_F32(b + 4 * i) - MEM_F32(a + 4 * i);
                s += d * d;
            }
            game::set_freg(c, 0, std::sqrt(s));
        });
    }
    void fake(uint32_t addr, FakeFunction::Body body) {
        fakes.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    }
    void place(uint32_t shape, int32_t x, int32_t y, int32_t z) {
        // Positions are integers scaled by 1024, so place(s, 100, 200, 0) writes 102400, 204800
        // and 0.
        MEM_W(shape) = x * 1024, MEM_W(shape + 4) = y * 1024, MEM_W(shape + 8) = z * 1024;
    }
    void region(uint32_t r, uint16_t distance, uint16_t band) {
        // Region records are 68 bytes apart, with the distance halfword at +8 and the band
        // halfword at +10.
        MEM_HU(kRegionArray + 68 * r + 8) = distance;
        MEM_HU(kRegionArray + 68 * r + 10) = band;
    }
    // Player shape, eye shape and camera block are passed in the first three argument registers.
    void run() { call(func_8000D98C, {kPlayerShp, kEyeShp, kCam}); }
    V eye_goal() { return {MEM_F32(kCam + kEyeGoal), MEM_F32(kCam + kEyeGoal + 4), MEM_F32(kCam + kEyeGoal + 8)}; }
    // The heading and elevation the run derives from the planted eye goal.
    void angles(float& h, float& e) {
        const V g = eye_goal();
        // The heading uses atan2(dx, dy), so 0 points along +y; for the planted goal dx = 0 and dy
        // = -700, which gives π.
        h = static_cast<float>(std::atan2(double(g.x - 100.0f), double(g.y - 200.0f)));
        const float hd = std::sqrt((g.x - 100.0f) * (g.x - 100.0f) + (g.y - 200.0f) * (g.y - 200.0f));
        // Elevation is measured from the vertical: e = 0 means straight above T.
        e = static_cast<float>(std::atan2(double(hd), double(g.z - 20.0f)));
    }
    // Mirrors the spherical formula around T = (100, 200, 20); for example h = 0, e = 90° and d =
    // 800 gives (100, 1000, 20).
    static V candidate(float h, float e, float d) {
        return {100.0f + d * (std::sin(h) * std::sin(e)), 200.0f + d * (std::cos(h) * std::sin(e)),
                20.0f + d * std::cos(e)};
    }

    // The index passed is the call's position since sights was last cleared, which is why each run
    // clears sights first.
    std::function<float(V, size_t)> sight_at;
    std::vector<V> sights;
    int pushes = 0;
    bool push_moves = false;
    std::vector<std::unique_ptr<FakeFunction>> fakes;
};

// The equality is exact, so every expectation repeats the float and double rounding of the run,
// which is why casts through double appear throughout.
#define EXPECT_V3(a, b)                                                                                                \
    do {                                                                                                               \
        EXPECT_EQ((a).x, (b).x);                                                                                       \
        EXPECT_EQ((a).y, (b).y);                                                                                       \
        EXPECT_EQ((a).z, (b).z);                                                                                       \
    } while (0)

TEST_F(Follow, TheCollisionFreeSwitchPlacesTheEyeWithoutTests) {
    MEM_BU(kCollisionFree) = 1;
    // Offset 0x18 set to 1 marks the camera still.
    MEM_W(kViewRecords + 0x18) = 1; // still: the distance stays 800
    MEM_F32(kViewRecords + 0x0C) = 0.75f;
    float h, e;
    angles(h, e);
    run();
    // 0.75 × 800 = 600 along the angles derived from the planted goal.
    EXPECT_V3(eye_goal(), candidate(h, e, 0.75f * 800.0f));
    // With the collision-free byte set, no line of sight is tested and nothing is pushed.
    EXPECT_TRUE(sights.empty());
    EXPECT_EQ(pushes, 0);
}

TEST_F(Follow, RegionChoiceOfDistanceAndBandWhileMoving) {
    struct Case {
        uint16_t dp, de, up, ue;
        float distance, upper, lower;
    };
    const Case cases[] = {
        {600, 900, 40, 50, 600.0f, 45.0f, 40.0f},  {1000, 900, 40, 50, 900.0f, 55.0f, 50.0f},
        {900, 700, 40, 0, 700.0f, 70.0f, 65.0f},   {0, 0, 0, 0, 800.0f, 70.0f, 65.0f},
        {850, 750, 40, 50, 750.0f, 55.0f, 50.0f},  {900, 700, 40, 50, 700.0f, 55.0f, 50.0f},
        {700, 900, 40, 50, 900.0f, 55.0f, 50.0f},  {900, 900, 40, 50, 900.0f, 45.0f, 40.0f}, // ties: eye, player
        {700, 700, 40, 50, 700.0f, 55.0f, 50.0f},                                               // tie below: eye's
    };
    MEM_BU(kCollisionFree) = 1;
    for (const Case& c : cases) {
        region(0, c.dp, c.up);
        region(1, c.de, c.ue);
        MEM_F32(kViewRecords) = 800.0f, MEM_F32(kViewRecords + 4) = 70.0f, MEM_F32(kViewRecords + 8) = 65.0f;
        MEM_W(kViewRecords + 0x18) = 0;
        run();
        // Region rate 0.5 eases halfway: the first case gives 800 + (600 − 800) × 0.5 = 700. A
        // zero distance or band in both regions (fourth case) keeps the level's 800, 70 and 65.
        EXPECT_EQ(MEM_F32(kViewRecords), static_cast<float>(800.0 + double(c.distance - 800.0f) * 0.5)) << c.dp;
        EXPECT_EQ(MEM_F32(kViewRecords + 4), static_cast<float>(70.0 + double(c.upper - 70.0f) * 0.5)) << c.dp;
        EXPECT_EQ(MEM_F32(kViewRecords + 8), static_cast<float>(65.0 + double(c.lower - 65.0f) * 0.5)) << c.dp;
        // Still: nothing follows the regions.
        MEM_W(kViewRecords + 0x18) = 1;
        const float before = MEM_F32(kViewRecords);
        run();
        EXPECT_EQ(MEM_F32(kViewRecords), before);
    }
}

TEST_F(Follow, CeilingStateTwoEasesTheBandOnlyWithoutRegionBands) {
    MEM_BU(kCollisionFree) = 1;
    // Byte 0x5B of the player shape holds the ceiling state.
    MEM_BU(kPlayerShp + 0x5B) = 2;
    region(0, 600, 0);
    region(1, 600, 0);
    run();
    EXPECT_EQ(MEM_F32(kViewRecords), 800.0f);
    // Without region bands, the band eases at rate 0.25 toward 80 and 85: 70 + 10 × 0.25 = 72.5
    // and 65 + 20 × 0.25 = 70, while the distance stays 800.
    EXPECT_EQ(MEM_F32(kViewRecords + 4), static_cast<float>(70.0 + 10.0 * 0.25));
    EXPECT_EQ(MEM_F32(kViewRecords + 8), static_cast<float>(65.0 + 20.0 * 0.25));
    region(1, 600, 30); // a region band brings the region rule back
    run();
    // Once a region has a band, the distance eases again: 800 + (600 − 800) × 0.5 = 700.
    EXPECT_EQ(MEM_F32(kViewRecords), 700.0f);
}

TEST_F(Follow, EachSearchCandidateCanBeTheFirstClearOne) {
    MEM_W(kViewRecords + 0x18) = 0; // moving: no full-distance test
    float h, e;
    angles(h, e);
    // Below the band (60 < 65): the band test goes up by 0.03, blocked here.
    struct Case {
        size_t clear_at; // index of the first clear line of sight: 0 band, 1 candidate 0, then 2..5
        float mh, me;
    };
    // The candidates move the heading by −0.1 and +0.15, then the elevation by −0.05 and +0.07.
    const Case cases[] = {
        {2, static_cast<float>(double(h) - 0.1), e},
        {3, static_cast<float>(double(h) + 0.15), e},
        {4, h, static_cast<float>(double(e) - 0.05)},
        {5, h, static_cast<float>(double(e) + 0.07)},
    };
    const V saved = eye_goal();
    for (const Case& c : cases) {
        sights.clear();
        MEM_F32(kCam + kEyeGoal) = saved.x, MEM_F32(kCam + kEyeGoal + 4) = saved.y, MEM_F32(kCam + kEyeGoal + 8) = saved.z;
        sight_at = [&c](V, size_t i) { return i == c.clear_at ? 0.0f : 0.5f; };
        run();
        // The search stops at the first clear sight, so exactly clear_at + 1 sights are tested.
        EXPECT_EQ(sights.size(), c.clear_at + 1);
        EXPECT_V3(eye_goal(), candidate(c.mh, c.me, 800.0f));
        EXPECT_EQ(MEM_BU(kCameraBlocked), 0);
    }
    // All blocked alike: candidate 0, seven eighths of the way to the obstacle.
    sights.clear();
    MEM_F32(kCam + kEyeGoal) = saved.x, MEM_F32(kCam + kEyeGoal + 4) = saved.y, MEM_F32(kCam + kEyeGoal + 8) = saved.z;
    // Every sight is blocked at 0.5, so all six are tested.
    sight_at = [](V, size_t) { return 0.5f; };
    run();
    EXPECT_EQ(sights.size(), 6u);
    const V c0 = candidate(h, e, 800.0f);
    // q = 0.5 − 0.0625 = 0.4375, so the eye sits 0.4375 of the way from T toward candidate 0.
    const float q = 0.5f - 0.125f * 0.5f;
    const V expected = {100.0f - q * (100.0f - c0.x), 200.0f - q * (200.0f - c0.y), 20.0f - q * (20.0f - c0.z)};
    EXPECT_V3(eye_goal(), expected);
    EXPECT_EQ(MEM_BU(kCameraBlocked), 1);
}

TEST_F(Follow, AStillBusyCameraShortensTheGoalOrCountsHeldClearFrames) {
    MEM_W(kViewRecords + 0x18) = 1;
    MEM_BU(kCameraBusy) = 1;
    // 90 and 10 put the planted 60° elevation inside the band, so no band move is tried.
    MEM_F32(kViewRecords + 4) = 90.0f, MEM_F32(kViewRecords + 8) = 10.0f; // inside the band
    MEM_BU(kCam + kTurnPlus) = 1;
    MEM_F32(kTurnSpeed) = 2.0f;
    float h, e;
    angles(h, e);
    const V saved = eye_goal();
    // Full view blocked at 0.4: u = 0.5 below the factor 1.0 → goal 0.5, turning undone, candidate
    // 0 (blocked at 0.3) gives the obstacle point without a search.
    sight_at = [](V, size_t i) { return i == 0 ? 0.4f : 0.3f; };
    // A held-frame count of 5 at offset 0x14, to show the reset to 0.
    MEM_W(kViewRecords + 0x14) = 5;
    run();
    // Goal = 1.0 − 0.4 − 0.1 (clearance margin) = 0.5.
    EXPECT_EQ(MEM_F32(kViewRecords + 0x10), static_cast<float>(1.0 - double(0.4f) - 0.1));
    EXPECT_EQ(MEM_W(kViewRecords + 0x14), 0);
    EXPECT_EQ(sights.size(), 2u);
    const V c0 = candidate(h, e, 800.0f);
    // Blocked at 0.3, the eye sits 0.3 of the way from candidate 0 toward T.
    EXPECT_V3(eye_goal(), (V{c0.x + 0.3f * (100.0f - c0.x), c0.y + 0.3f * (200.0f - c0.y), c0.z + 0.3f * (20.0f - c0.z)}));

    // Factor at or below u: a held clear frame, the turning stays; the 11th one regrows.
    MEM_F32(kViewRecords + 0x0C) = 0.45f;
    // Factor and goal 0.45 are at or below u = 0.5, so the frame counts as held clear.
    MEM_F32(kViewRecords + 0x10) = 0.45f;
    MEM_W(kViewRecords + 0x14) = 0;
    for (int frame = 1; frame <= 11; frame++) {
        MEM_F32(kCam + kEyeGoal) = saved.x, MEM_F32(kCam + kEyeGoal + 4) = saved.y, MEM_F32(kCam + kEyeGoal + 8) = saved.z;
        sights.clear();
        run();
        EXPECT_EQ(MEM_W(kViewRecords + 0x14), frame);
        // Only the 11th frame adds the regrowth step, giving 0.45 + 0.01.
        EXPECT_EQ(MEM_F32(kViewRecords + 0x10), frame <= 10 ? 0.45f : static_cast<float>(double(0.45f) + 0.01)) << frame;
        // The turn keeps its step: turn speed 2 / plus divisor 20 = 0.1 radian added to the
        // heading.
        const float turned = static_cast<float>(double(h) + 2.0 / 20.0);
        const V c = candidate(turned, e, 0.45f * 800.0f);
        EXPECT_V3(eye_goal(), (V{c.x + 0.3f * (100.0f - c.x), c.y + 0.3f * (200.0f - c.y), c.z + 0.3f * (20.0f - c.z)}));
    }
}

TEST_F(Follow, EyeStepPushSpringHeadingAndLookEasing) {
    MEM_F32(kCam + kEyeGoal) = 10.0f, MEM_F32(kCam + kEyeGoal + 4) = 20.0f, MEM_F32(kCam + kEyeGoal + 8) = 30.0f;
    place(kEyeShp, 0, 0, 0);
    struct Case {
        bool moves;
        float factor, factor_after;
        uint8_t byte41;
        float divisor;
    };
    // A moving push at factor 0.8 lowers it by 0.05; at 0.5 (the threshold) it stays. Byte 41
    // equal to 38 selects divisor 8, the others 4.
    const Case cases[] = {{true, 0.8f, static_cast<float>(double(0.8f) - 0.05), 38, 8.0f},
                          {true, 0.5f, 0.5f, 37, 4.0f},
                          {false, 0.8f, 0.8f, 0, 4.0f}};
    for (const Case& c : cases) {
        push_moves = c.moves;
        MEM_F32(kViewRecords + 0x0C) = c.factor;
        MEM_BU(kPlayer0Record + 41) = c.byte41;
        place(kEyeShp, 0, 0, 0);
        // The eye's velocity words at 0x18 and the camera target are zeroed so each case starts
        // from rest.
        for (uint32_t i = 0; i < 3; i++) MEM_W(kEyeShp + 0x18 + 4 * i) = 0, MEM_F32(kCam + kTarget + 4 * i) = 0.0f;
        call(func_8000D604, {kEyeShp, kCam});
        EXPECT_EQ(MEM_F32(kViewRecords + 0x0C), c.factor_after);
        const float goal[3] = {10.0f, 20.0f, 30.0f};
        const float target[3] = {100.0f, 200.0f, 20.0f};
        for (uint32_t i = 0; i < 3; i++) {
            const float d = (0.0f - 1024.0f * goal[i]) * 0.125f;
            // For goal x = 10: d = −1280, the truncated −d is 1280, and damping 0.5 gives 640.
            const int32_t v = static_cast<int32_t>(double(static_cast<int32_t>(-d)) * 0.5);
            EXPECT_EQ(MEM_W(kEyeShp + 4 * i), v) << i;
            // The target is T divided by the divisor, such as 12.5, 25 and 2.5 for divisor 8.
            EXPECT_EQ(MEM_F32(kCam + kTarget + 4 * i), target[i] / c.divisor) << i;
        }
        const float dx = static_cast<float>(MEM_W(kEyeShp) - 100 * 1024), dy = static_cast<float>(MEM_W(kEyeShp + 4) - 200 * 1024);
        // Heading in degrees from the player to the new eye, using the same atan2(dx, dy)
        // convention.
        EXPECT_EQ(MEM_F32(kCam + kHeading), static_cast<float>(std::atan2(double(dx), double(dy)) * 57.29577951308232));
    }
    // One push per eye step, three cases.
    EXPECT_EQ(pushes, 3);
}

TEST_F(Follow, AnEyeGoalStraightAboveTheTargetTakesThirtyDegrees) {
    // The math error word is cleared so that only this run's report is seen.
    MEM_W(test_support::library::kMathErrorWord) = 0;
    MEM_BU(kCollisionFree) = 1;
    MEM_W(kViewRecords + 0x18) = 1;
    MEM_F32(kCam + kEyeGoal) = 100.0f, MEM_F32(kCam + kEyeGoal + 4) = 200.0f, MEM_F32(kCam + kEyeGoal + 8) = 500.0f;
    run();
    // The expected elevation is given as an exact float bit pattern.
    EXPECT_EQ(MEM_F32(kFollowElevation), std::bit_cast<float>(0x3F060A92u));
    EXPECT_EQ(MEM_F32(kFollowHeading), 0.0f);
    EXPECT_V3(eye_goal(), candidate(0.0f, std::bit_cast<float>(0x3F060A92u), 800.0f));
    // The heading's arc tangent of (0, 0) reports the domain error (33) and goes on with 0.
    EXPECT_EQ(MEM_W(test_support::library::kMathErrorWord), 33);
    // Next frame the goal lies behind the target: no report.
    MEM_W(test_support::library::kMathErrorWord) = 0;
    // After the first run the goal is no longer straight above T, so the heading's arc tangent
    // gets a nonzero argument.
    run();
    EXPECT_EQ(MEM_W(test_support::library::kMathErrorWord), 0);
}

} // namespace

} // namespace follow_camera_test
