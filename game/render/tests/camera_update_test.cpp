// The camera update of a player: the angle difference, the still test and the distance
// factor, the turn lag of mode 0 and the turn requests of mode 5, first person, the fixed
// eye with its fallback, the eased eye and target, opacity, shake, an absent region, and
// the globals two players share. Expected values are worked out here from the formulas
// with the planted game-data constants.
#include <game/render/functions.h>
#include <game/render/scene.h>
#include <game/world/functions.h>
#include <game/world/sight.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace camera_update_test {

namespace {

using namespace game::render;
using namespace game::render::camera;
using test_support::FakeFunction;

// Fixed RDRAM addresses for one player's eye, shape, camera and instance, and for a single region
// with its node, polygon and index-list blocks.
constexpr uint32_t kEyeObj = 0x80380000, kEyeShp = 0x80380100, kPlayerObj = 0x80380200, kPlayerShp = 0x80380300;
constexpr uint32_t kInst = 0x80380400, kCam = 0x80380500, kRegionArray = 0x80390000;
constexpr uint32_t kRegionNodes = 0x80391000, kRegionPolys = 0x80392000, kRegionLists = 0x80393000;
// Game-data doubles planted in SetUp; the expected values below are derived from these, so
// changing one changes the tests' formulas.
constexpr double kLagDivisor = 2.0, kDamping = 0.75, kPerRadian = 57.29577951308232;
constexpr double kLowestGoal = 0.2, kStepUp = 0.05, kStepDown = 0.1;

// One call of the follow camera: its three pointer arguments from a0 to a2, and the turn lag and
// speed globals as they stood at the call.
struct FollowCall {
    uint32_t player_shape, eye_shape, cam;
    float lag, speed;
};

class CameraUpdate : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::render::register_functions();
        game::world::register_functions();
        // Each double is written at its game-data address before any routine runs.
        for (auto [addr, value] : {std::pair{kTurnLagDivisor, kLagDivisor}, {kEyeSpringDamping, kDamping},
                                   {kDegreesPerRadianFirstPerson, kPerRadian}, {kDegreesPerRadianFixedEye, kPerRadian},
                                   {kLowestFactorGoal, kLowestGoal}, {kFactorStepUp, kStepUp},
                                   {kFactorStepDown, kStepDown}, {game::world::sight::kSampleStep, 0.1}}) {
            vantor::mem_write_f64(rdram, addr, value);
        }
        // One present region with one leaf listing polygon 0, which blocks lines of sight.
        MEM_WU(game::world::kRegions) = kRegionArray;
        MEM_W(game::world::kRegionCount) = 1;
        MEM_W(game::world::kCurrentRegion) = -1;
        MEM_BU(kRegionArray + game::world::region::kPresent) = 1;
        MEM_WU(kRegionArray + game::world::region::kCells) = kRegionNodes;
        MEM_WU(kRegionArray + game::world::region::kPolygons) = kRegionPolys;
        MEM_WU(kRegionArray + game::world::region::kIndexLists) = kRegionLists;
        // The node's six halfword bounds alternate -30000 and 30000, low then high for each pair.
        for (uint32_t k = 0; k < 6; k++) MEM_H(kRegionNodes + 2 * k) = (k & 1) ? 30000 : -30000;
        // Polygon 0 carries the solid flag, and the leaf's index list holds polygon 0 ended by
        // 0xFFFF.
        MEM_WU(kRegionPolys + 8) = game::world::kPolySolid;
        MEM_HU(kRegionLists) = 0;
        MEM_HU(kRegionLists + 2) = 0xFFFF;

        MEM_W(kCurrentView) = 0;
        MEM_WU(kEyeObject) = kEyeObj;
        MEM_WU(kEyeObj + 0x14) = kEyeShp;
        MEM_WU(kEyeShape) = kEyeShp;
        MEM_WU(kPlayerObject) = kPlayerObj;
        MEM_WU(kPlayerObjects[0]) = kPlayerObj;
        MEM_WU(kPlayerObj + 0x14) = kPlayerShp;
        MEM_WU(kPlayerObj + 0x20) = kCam;
        MEM_WU(kPlayerObj + 0x2C) = kInst;
        MEM_WU(kPlayerShape) = kPlayerShp;
        MEM_WU(kPlayerCamera) = kCam;
        call(func_8000FF40); // distance 800, factor and goal 1.0

        // The follow fake logs each call; without real_follow it only sets kCameraBusy to 1, so
        // tests can see that the follow path ran.
        fake(kFollowCameraFn, [this](uint8_t* rd, MipsContext* c) {
            uint8_t* rdram = rd;
            follows.push_back({game::reg32(c, 4), game::reg32(c, 5), game::reg32(c, 6), MEM_F32(kTurnLag),
                               MEM_F32(kTurnSpeed)});
            if (real_follow) {
                func_8000D98C(rd, c);
            } else {
                MEM_BU(kCameraBusy) = 1;
            }
        });
        // The segment-polygon test returns sight_fraction: in these tests -1 means the line is
        // clear and 0.5 means polygon 0 blocks it.
        fake(game::world::sight::kSegmentPolygonFn,
             [this](uint8_t*, MipsContext* c) { game::set_freg(c, 0, sight_fraction); });
        fake(kSine, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::sin(game::freg(c, 12))); });
        fake(kCosine, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::cos(game::freg(c, 12))); });
        // The arc tangent fake works on doubles in f12 and f14, unlike the float sine and cosine
        // fakes.
        fake(kArcTangent2, [](uint8_t*, MipsContext* c) { c->f[0].d = std::atan2(c->f[12].d, c->f[14].d); });
    }
    // The fixture owns its fakes, so they stay in place for the whole test.
    void fake(uint32_t addr, FakeFunction::Body body) {
        fakes.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    }
    // With kCurrentView at 0, the current view record is the first one.
    uint32_t view() const { return kViewRecords; }
    void place(uint32_t shape, int32_t x, int32_t y, int32_t z) {
        MEM_W(shape) = x, MEM_W(shape + 4) = y, MEM_W(shape + 8) = z;
    }
    // Runs one frame of the camera update for the current view.
    void update() { call(func_8000FCC8); }

    bool real_follow = false; // the recording fake goes on into the follow camera
    float sight_fraction = -1.0f;
    // Stays -1 until the fixed-eye test's fake records the busy byte.
    int busy_at_follow = -1;
    std::vector<FollowCall> follows;
    std::vector<std::unique_ptr<FakeFunction>> fakes;
};

TEST_F(CameraUpdate, AngleDifferenceWrapsIntoHalfATurn) {
    struct Case {
        int32_t a, b, expected;
    };
    const Case cases[] = {{0, 2048, 2048}, {2048, 0, -2048}, {4095, 1, 2},      {1, 4095, -2},
                          {0, 2049, -2047}, {2049, 0, 2047}, {0x1005, 3, -2},   {100, 100, 0},
                          {-1, 0, 1},       {3000, 900, 1996}, {900, 3000, -1996}};
    for (const Case& c : cases) {
        // Each case expects b - a, with anything past half a turn moved by 4096. (3000, 900) gives
        // -2100 + 4096 = 1996 and (0x1005, 3) gives -4098 + 4096 = -2, while exactly ±2048 is
        // kept.
        EXPECT_EQ(call(func_8005D490, {uint32_t(c.a), uint32_t(c.b)}).v0_s32(), c.expected) << c.a << " " << c.b;
    }
}

TEST_F(CameraUpdate, StillTestCountsQuietFramesAndActionsResetOnlyTheCounter) {
    struct Case {
        int32_t dx, dy, dz, dh;
        uint32_t action;
        int32_t still, frames; // after the second call, the first one counting from 0
    };
    // A move of 20480 per axis and a heading change of 5 still count as quiet; 20481 on any axis
    // or -6 in heading does not. Action bits 8 to 23 (0x100, 0x00FFFF00) reset only the
    // quiet-frame counter, while bits outside them (0xFF0000FF) do not.
    const Case cases[] = {
        {20480, -20480, 20480, 5, 0, 1, 2}, {20481, 0, 0, 0, 0, 0, 0},       {0, -20481, 0, 0, 0, 0, 0},
        {0, 0, 20481, 0, 0, 0, 0},          {0, 0, 0, -6, 0, 0, 0},         {0, 0, 0, 0, 0x100, 1, 0},
        {0, 0, 0, 0, 0x00FFFF00, 1, 0},     {0, 0, 0, 0, 0xFF0000FF, 1, 2},
    };
    for (const Case& c : cases) {
        // The counter starts at 1 and the stored position and heading at +0x20 to +0x2C start at
        // 1000, so a quiet frame leaves the counter at 2.
        MEM_W(view() + 0x1C) = 1;
        for (uint32_t i = 0; i < 4; i++) MEM_W(view() + 0x20 + 4 * i) = 1000;
        place(kPlayerShp, 1000 + c.dx, 1000 + c.dy, 1000 + c.dz);
        MEM_H(kInst + 4) = static_cast<int16_t>(1000 + c.dh);
        MEM_WU(kCam + kAction) = c.action;
        MEM_WU(kCurrentViewRecord) = view();
        call(func_8000FA94, {kInst});
        EXPECT_EQ(MEM_W(view() + 0x18), c.still) << c.dx << " " << c.dh;
        EXPECT_EQ(MEM_W(view() + 0x1C), c.frames) << c.dx << " " << c.dh << " " << c.action;
        // The stored position and heading take the new values whatever the still result.
        EXPECT_EQ(MEM_W(view() + 0x20), 1000 + c.dx);
        EXPECT_EQ(MEM_W(view() + 0x2C), 1000 + c.dh);
    }
    // First person touches nothing of the view record.
    MEM_B(kCam + kMode) = 2;
    const std::vector<uint8_t> before(rdram + (view() & 0x3FFFFFFF), rdram + (view() & 0x3FFFFFFF) + 48);
    place(kPlayerShp, 0, 0, 0);
    // A goal of 0.1 is planted because the clamp in other modes would raise it to 0.2, so an
    // unchanged record shows that no clamp ran.
    MEM_F32(view() + 0x10) = 0.1f;
    const std::vector<uint8_t> before2(rdram + (view() & 0x3FFFFFFF), rdram + (view() & 0x3FFFFFFF) + 48);
    call(func_8000FA94, {kInst});
    EXPECT_EQ(std::vector<uint8_t>(rdram + (view() & 0x3FFFFFFF), rdram + (view() & 0x3FFFFFFF) + 48), before2);
}

TEST_F(CameraUpdate, GoalClampAndFactorEasing) {
    // The float nearest 0.2, which is what the clamp stores.
    const float fifth = std::bit_cast<float>(0x3E4CCCCDu);
    struct Case {
        float factor, goal, factor_after, goal_after;
    };
    // The factor moves toward the goal by 0.1 down or 0.05 up and snaps once within one step (0.98
    // to 1.0, 0.55 to 0.5); goals below 0.2 become 0.2 and goals above 1.0 become 1.0.
    const Case cases[] = {
        {1.0f, 0.15f, static_cast<float>(1.0 - kStepDown), fifth},
        {0.25f, 0.2f, fifth, fifth}, // 0.2f lies above the double 0.2: only the clamp's float
        {0.5f, 1.5f, static_cast<float>(0.5 + kStepUp), 1.0f},
        {0.98f, 1.0f, 1.0f, 1.0f},
        {0.55f, 0.5f, 0.5f, 0.5f},
        {0.7f, 0.7f, 0.7f, 0.7f},
    };
    MEM_WU(kCurrentViewRecord) = view();
    for (const Case& c : cases) {
        MEM_F32(view() + 0x0C) = c.factor;
        MEM_F32(view() + 0x10) = c.goal;
        call(func_8000FA94, {kInst});
        EXPECT_EQ(MEM_F32(view() + 0x0C), c.factor_after) << c.factor << " " << c.goal;
        EXPECT_EQ(MEM_F32(view() + 0x10), c.goal_after) << c.factor << " " << c.goal;
    }
}

// The turn lag from the formula: d in angle units, g the shape word +0x28.
float expected_lag(int32_t d, int32_t g) {
    // Worked: d = 896 and g = 17 give l = 1024, t = 1024 and m = 16, then 256 * 1024 / 9216 = 28
    // and a lag of 14, the peak. d = 500 and g = 9 give l = 496 and m = 8, then 64 * 496 / 9216 =
    // 3 and a lag of 1.5.
    const int32_t a = std::abs(d);
    if (a < 257 || a > 1791) return 0.0f;
    const int32_t s = d < 0 ? -1 : 1;
    const int32_t l = (4 * (a - 128)) / 3;
    // Past l = 1024 the triangle falls again and turns negative after l = 2048, which is |d| =
    // 1664: d = 1700 gives t = -48 and a lag of -0.5.
    const int32_t t = l <= 1024 ? l : 2048 - l;
    const int32_t m = std::min(g >= 2 ? g - 1 : 0, 16);
    // The integer division truncates toward zero before the divide by kLagDivisor, so small
    // products give no lag at all.
    return static_cast<float>(s * (static_cast<double>((m * m * t) / 9216) / kLagDivisor));
}

TEST_F(CameraUpdate, ModeZeroTurnLagFollowsTheHeadingDifference) {
    // Heading 90 degrees is 1024 of 4096 units, so an instance heading of 1024 + d makes the
    // difference exactly d.
    MEM_F32(kCam + kHeading) = 90.0f; // 1024 angle units
    float largest = 0.0f, at_896 = 0.0f;
    // Shape words 0 and 1 give m = 0 and so no lag; 40 is capped at m = 16, the same as 17.
    for (int32_t g : {0, 1, 2, 9, 17, 40}) {
        MEM_W(kPlayerShp + 0x28) = g;
        for (int32_t d = -2048; d <= 2048; d++) {
            MEM_H(kInst + 4) = static_cast<int16_t>(1024 + d);
            follows.clear();
            MEM_F32(kTurnLag) = 0.0f;
            call(func_8000EF3C, {kPlayerShp, kEyeShp, kCam, kInst});
            const float lag = MEM_F32(kTurnLag);
            // ASSERT stops at the first mismatch instead of reporting thousands of failures.
            ASSERT_EQ(lag, expected_lag(d, g)) << d << " " << g;
            ASSERT_EQ(follows.size(), 1u);
            if (g == 17) largest = std::max(largest, lag);
            if (g == 17 && d == 896) at_896 = lag;
        }
    }
    EXPECT_GT(at_896, 0.0f);
    EXPECT_EQ(at_896, largest);
    // Edges and the sign change beyond 1664, with the full shape word.
    MEM_W(kPlayerShp + 0x28) = 17;
    for (int32_t d : {256, -256, 1792, -1792}) EXPECT_EQ(expected_lag(d, 17), 0.0f);
    // Just inside each edge the lag is nonzero, with its sign reversed at 1791 because t is
    // negative there.
    for (int32_t d : {257, 1791}) EXPECT_GT(expected_lag(d, 17) * (d > 1664 ? -1.0f : 1.0f), 0.0f) << d;
    EXPECT_LT(expected_lag(1700, 17), 0.0f);
    EXPECT_GT(expected_lag(-1700, 17), 0.0f);
    // Mode 0 leaves the turn speed at 5.
    EXPECT_EQ(MEM_F32(kTurnSpeed), 5.0f);

    // An action that holds the camera leaves the lag alone.
    MEM_WU(kCam + kAction) = 0x00010000;
    MEM_H(kInst + 4) = 1024 + 896;
    MEM_F32(kTurnLag) = 0.0f;
    call(func_8000EF3C, {kPlayerShp, kEyeShp, kCam, kInst});
    EXPECT_EQ(MEM_F32(kTurnLag), 0.0f);
}

TEST_F(CameraUpdate, ModeZeroThroughTheUpdateClearsBusyAndFollows) {
    MEM_B(kCam + kMode) = 0;
    MEM_W(kPlayerShp + 0x28) = 9;
    // With the heading at 0 the difference is 500, so the follow camera sees a lag of 1.5.
    MEM_H(kInst + 4) = 500;
    MEM_BU(kCameraBusy) = 0;
    MEM_BU(kCameraBlocked) = 1;
    update();
    ASSERT_EQ(follows.size(), 1u);
    EXPECT_EQ(follows[0].player_shape, kPlayerShp);
    EXPECT_EQ(follows[0].eye_shape, kEyeShp);
    EXPECT_EQ(follows[0].cam, kCam);
    EXPECT_EQ(follows[0].lag, expected_lag(500, 9));
    EXPECT_EQ(follows[0].speed, 5.0f);
    // The update clears kCameraBlocked and leaves the player's shape and the first view record in
    // the shared globals.
    EXPECT_EQ(MEM_BU(kCameraBlocked), 0);
    EXPECT_EQ(MEM_WU(kCameraPlayerShape), kPlayerShp);
    EXPECT_EQ(MEM_WU(kCurrentViewRecord), kViewRecords);
}

// The follow camera's goal and eye step with the collision-free switch on: the eye goal
// lies on the line from the target (1000, 2000, 30) through the last goal, 600 behind and
// 600 above, turned by `turn` radians; the eye springs from eye0 towards it and the look
// target eases a quarter of the way from the origin.
void expect_follow_step(uint8_t* rdram, uint32_t view, const int32_t (&eye0)[3], double turn) {
    EXPECT_EQ(MEM_F32(view), 800.0f);
    const float w = MEM_F32(view + 0x0C) * 800.0f;
    // atan2(0, -600) is the bearing of the last goal's offset (0, -600) from the target; the turn
    // is added in double and the sum is rounded to float.
    const float h = static_cast<float>(static_cast<double>(static_cast<float>(std::atan2(0.0, -600.0))) + turn);
    // The elevation is measured from the vertical: 600 along and 600 up give pi/4.
    const float e = static_cast<float>(std::atan2(600.0, 600.0));
    const float goal[3] = {1000.0f + w * (std::sin(h) * std::sin(e)), 2000.0f + w * (std::cos(h) * std::sin(e)),
                           30.0f + w * std::cos(e)};
    const float target[3] = {250.0f, 500.0f, 7.5f};
    int32_t eye[3];
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MEM_F32(kCam + kEyeGoal + 4 * i), goal[i]);
        // The spring takes an eighth of the gap between eye and goal in 1/1024 units, truncates
        // it, halves it by the planted follow damping of 0.5 and truncates again before moving the
        // eye.
        const float d = (static_cast<float>(eye0[i]) - 1024.0f * goal[i]) * 0.125f;
        const auto v = static_cast<int32_t>(static_cast<double>(static_cast<int32_t>(-d)) * 0.5);
        eye[i] = eye0[i] + v;
        EXPECT_EQ(MEM_W(kEyeShp + 4 * i), eye[i]);
        EXPECT_EQ(MEM_F32(kCam + kTarget + 4 * i), target[i]);
    }
    const float dx = static_cast<float>(eye[0] - 1000 * 1024), dy = static_cast<float>(eye[1] - 2000 * 1024);
    // The heading is the bearing from the target to the new eye in degrees, taken from the integer
    // eye minus the target in 1/1024 units.
    EXPECT_EQ(MEM_F32(kCam + kHeading), static_cast<float>(std::atan2(double(dx), double(dy)) * kPerRadian));
}

TEST_F(CameraUpdate, ModesZeroThreeAndFiveMoveTheEyeAndTargetThroughTheRealFollowCamera) {
    real_follow = true;
    // The follow camera's own constants are planted here, so the real routine can run.
    for (auto [addr, value] : {std::pair{kFollowRegionRate, 0.5}, {kFollowLowestElevation, 0.1},
                               {kFollowTurnPlusDivisor, 20.0}, {kFollowTurnMinusDivisor, 40.0},
                               {kFollowDegreesPerRadian, kPerRadian}, {kFollowSpringDamping, 0.5},
                               {kFollowHeadingDegrees, kPerRadian}}) {
        vantor::mem_write_f64(rdram, addr, value);
    }
    MEM_F32(kLevelDistance) = 800.0f, MEM_F32(kLevelUpper) = 70.0f, MEM_F32(kLevelLower) = 65.0f;
    MEM_WU(kPlayerObj + 0x10) = 0x80380600; // byte +41 is 0: the look target eases by a quarter
    // With the collision-free byte set, the eye goal follows the plain geometry that
    // expect_follow_step computes.
    MEM_BU(kCollisionFree) = 1;
    MEM_W(kPlayerShp + 0x28) = 9;
    // Shape +0x24 raises the look target above the player: z 0 plus 30 gives the target's 30.
    MEM_H(kPlayerShp + 0x24) = 30;
    // Mode 0 turns by the lag; mode 5 by its turn request, plus at 300 units behind; mode 3
    // falls back to the follow camera when its pending fixed eye is out of sight.
    for (int8_t mode : {0, 3, 5}) {
        SCOPED_TRACE(static_cast<int>(mode));
        MEM_B(kCam + kMode) = mode;
        // Mode 0 uses a difference of 500 for its lag; modes 3 and 5 use 300, which is beyond the
        // 256 that makes mode 5 request a turn.
        MEM_H(kInst + 4) = static_cast<int16_t>(mode == 0 ? 500 : 300);
        MEM_F32(kCam + kHeading) = 0.0f;
        MEM_F32(kTurnLag) = 0.0f;
        // The target and the eye velocities at +0x18 restart at 0 each iteration, so one spring
        // step can be predicted.
        for (uint32_t i = 0; i < 3; i++) MEM_F32(kCam + kTarget + 4 * i) = 0.0f, MEM_W(kEyeShp + 0x18 + 4 * i) = 0;
        place(kPlayerShp, 1000 * 1024, 2000 * 1024, 0);
        // The last eye goal 600 behind (-y) and 600 above the target (1000, 2000, 30).
        MEM_F32(kCam + kEyeGoal) = 1000.0f, MEM_F32(kCam + kEyeGoal + 4) = 1400.0f;
        MEM_F32(kCam + kEyeGoal + 8) = 630.0f;
        const int32_t eye0[3] = {1000 * 1024, 1300 * 1024, 700 * 1024};
        place(kEyeShp, eye0[0], eye0[1], eye0[2]);
        if (mode == 3) {
            MEM_F32(kCam + kPendingEye) = 100.0f;
            sight_fraction = 0.5f; // the pending eye is blocked
        }
        follows.clear();
        update();
        ASSERT_EQ(follows.size(), 1u);

        const float lag = mode == 0 ? expected_lag(500, 9) : 0.0f;
        EXPECT_EQ(MEM_F32(kTurnLag), lag);
        double turn = static_cast<double>(lag) / kPerRadian;
        // Mode 5 turns by its speed of 300/256, halved unless the still flag is set, over the
        // planted plus divisor of 20.
        if (mode == 5) turn = static_cast<double>((300.0f / 256.0f) * (MEM_W(view() + 0x18) != 0 ? 1.0f : 0.5f)) / 20.0;
        expect_follow_step(rdram, view(), eye0, turn);
        if (mode == 3) {
            EXPECT_EQ(MEM_F32(kCam + kPendingEye), 100.0f); // kept for the next frame
        }
    }
}

TEST_F(CameraUpdate, ModeFiveSetsTurnRequestsAndSpeed) {
    MEM_B(kCam + kMode) = 5;
    struct Step {
        int16_t d;
        uint8_t plus, minus;
        float speed;
    };
    // The speed is |d| / 256 (300 gives 1.171875, 256 gives 1). Beyond 256 units the request byte
    // for the sign is set and the other is kept, so +300 then -300 leaves both set, while 256 or
    // less clears both.
    const Step steps[] = {{300, 1, 0, 300.0f / 256.0f}, {-300, 1, 1, 300.0f / 256.0f}, {256, 0, 0, 1.0f},
                          {-257, 0, 1, 257.0f / 256.0f}, {0, 0, 0, 0.0f}};
    for (const Step& s : steps) {
        MEM_H(kInst + 4) = s.d;
        MEM_F32(kTurnLag) = 7.0f;
        update();
        EXPECT_EQ(MEM_BU(kCam + kTurnPlus), s.plus) << s.d;
        EXPECT_EQ(MEM_BU(kCam + kTurnMinus), s.minus) << s.d;
        EXPECT_EQ(MEM_F32(kTurnSpeed), s.speed) << s.d;
        // Mode 5 hands the follow camera a lag of 0 even though 7 was planted.
        EXPECT_EQ(follows.back().lag, 0.0f);
    }
    EXPECT_EQ(follows.size(), 5u);
}

TEST_F(CameraUpdate, FirstPersonKeepsPitchInRangeAndSpringsTheEye) {
    MEM_B(kCam + kMode) = 2;
    place(kPlayerShp, 100 * 1024 + 5, -50 * 1024 - 5, 20 * 1024);
    MEM_H(kPlayerShp + 0x24) = 30;
    place(kEyeShp, 0, 0, 0);
    MEM_F32(kCam + kPitch) = 90.0f;
    MEM_F32(kCam + kYaw) = 10.0f;
    MEM_F32(view() + 0x0C) = 0.5f; // the factor stays: mode 2 does not ease it
    int32_t v[3] = {0, 0, 0}, eye[3] = {0, 0, 0};
    float target[3] = {0, 0, 0};
    float yaw = 10.0f, pitch = 90.0f;
    // Yaw and pitch move by input / 12, truncated: 120 adds 10 degrees, 32767 adds 2730 and is
    // held at 175, and -32768 is held at 5.
    const int16_t inputs[][2] = {{120, 32767}, {-37, 32767}, {0, -32768}, {-32768, -32768}, {25, 600}};
    for (const auto& in : inputs) {
        MEM_H(kLookInputs) = in[0];
        MEM_H(kLookInputs + 2) = in[1];
        update();
        yaw += static_cast<float>(in[0] / 12);
        pitch = std::clamp(pitch + static_cast<float>(in[1] / 12), 5.0f, 175.0f);
        // The eye goal is the player position truncated to whole units (100 * 1024 + 5 gives 100,
        // -50 * 1024 - 5 gives -50), with z raised by the +0x24 value of 30 and by 50 more.
        const float goal[3] = {100.0f, -50.0f, 20.0f + 30.0f + 50.0f};
        const float yr = static_cast<float>(yaw / kPerRadian), pr = static_cast<float>(pitch / kPerRadian);
        // The look goal lies 800 from the eye goal along yaw and pitch: pitch 90 puts it level,
        // and pitch 5 puts it nearly straight above.
        const float look[3] = {goal[0] + -800.0f * std::sin(yr) * std::sin(pr),
                               goal[1] + -800.0f * std::cos(yr) * std::sin(pr), goal[2] + 800.0f * std::cos(pr)};
        for (int i = 0; i < 3; i++) {
            const float d = static_cast<float>(eye[i]) - 1024.0f * goal[i];
            // The velocity gains an eighth of the gap, truncated, and is then damped by 0.75 and
            // truncated again; the eye moves by minus the velocity and the target eases an eighth
            // of the way.
            v[i] = static_cast<int32_t>(static_cast<float>(v[i]) + d * 0.125f);
        }
        for (int i = 0; i < 3; i++) v[i] = static_cast<int32_t>(static_cast<double>(v[i]) * kDamping);
        for (int i = 0; i < 3; i++) {
            eye[i] -= v[i];
            target[i] = target[i] + (look[i] - target[i]) / 8.0f;
        }
        EXPECT_EQ(MEM_F32(kCam + kPitch), pitch);
        EXPECT_EQ(MEM_F32(kCam + kYaw), yaw);
        // The instance heading follows the yaw in 4096 units: for example, 20 degrees gives 227.
        EXPECT_EQ(MEM_H(kInst + 4), static_cast<int16_t>(static_cast<int32_t>(4096.0f * yaw / 360.0f)));
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(MEM_F32(kCam + kEyeGoal + 4 * i), goal[i]) << i;
            EXPECT_EQ(MEM_F32(kCam + kLookGoal + 4 * i), look[i]) << i;
            EXPECT_EQ(MEM_W(kEyeShp + 0x18 + 4 * i), v[i]) << i;
            EXPECT_EQ(MEM_W(kEyeShp + 4 * i), eye[i]) << i;
            EXPECT_EQ(MEM_F32(kCam + kTarget + 4 * i), target[i]) << i;
        }
    }
    EXPECT_EQ(MEM_F32(view() + 0x0C), 0.5f);
    EXPECT_TRUE(follows.empty());
}

TEST_F(CameraUpdate, FixedEyeWaitsForAClearLineOfSight) {
    MEM_B(kCam + kMode) = 3;
    place(kPlayerShp, 10 * 1024, 20 * 1024, 30 * 1024);
    MEM_H(kPlayerShp + 0x24) = 40;
    place(kEyeShp, 0, 0, 0);
    MEM_F32(kCam + kPendingEye) = 100.0f;
    MEM_F32(kCam + kEyeGoal) = 7.0f;
    sight_fraction = 0.5f; // blocked
    MEM_BU(kCameraBusy) = 9;
    // This fake records the busy byte as the follow camera is entered.
    fake(kFollowCameraFn, [this](uint8_t* rd, MipsContext*) {
        uint8_t* rdram = rd;
        busy_at_follow = MEM_BU(kCameraBusy);
        follows.push_back({});
        MEM_BU(kCameraBusy) = 1;
    });
    update();
    ASSERT_EQ(follows.size(), 1u);
    EXPECT_EQ(busy_at_follow, 0); // cleared before the fallback
    EXPECT_EQ(MEM_F32(kCam + kPendingEye), 100.0f);
    EXPECT_EQ(MEM_F32(kCam + kEyeGoal), 7.0f);

    sight_fraction = -1.0f; // clear
    MEM_W(game::world::kCurrentRegion) = -1;
    update();
    EXPECT_EQ(follows.size(), 1u);
    EXPECT_EQ(MEM_F32(kCam + kPendingEye), 0.0f);
    // With a clear line, the pending eye becomes the eye goal and is cleared. The look goal is the
    // player position in whole units, with z raised by the +0x24 value of 40 (30 + 40 = 70).
    EXPECT_EQ(MEM_F32(kCam + kEyeGoal), 100.0f);
    EXPECT_EQ(MEM_F32(kCam + kLookGoal), 10.0f);
    EXPECT_EQ(MEM_F32(kCam + kLookGoal + 8), 70.0f);
    // Mode 4's step ran: the eye moved one sixteenth of the way, the target one quarter.
    EXPECT_EQ(MEM_W(kEyeShp), static_cast<int32_t>(0.0f - (0.0f - 1024.0f * 100.0f) * 0.0625f));
    EXPECT_EQ(MEM_F32(kCam + kTarget + 4), 20.0f * 0.25f);
    EXPECT_EQ(MEM_BU(kCameraBusy), 1); // only the fallback clears it, and the follow camera set it
}

TEST_F(CameraUpdate, ModeFourTurnsTheHeadingByAtMostEightDegrees) {
    MEM_B(kCam + kMode) = 4;
    struct Case {
        float heading;
        int32_t ex, ey; // eye position relative to the target, whole units
        float expected_heading;
    };
    // The bearing is atan2(dx, dy) in degrees: eye due +y of the target gives 0.
    const Case cases[] = {{0.0f, 0, 100, 0.0f},   {0.0f, 100, 0, 8.0f},     {90.0f, 0, 100, 82.0f},
                          {0.0f, 100, 1000, 5.625f}, {355.0f, 0, 100, 360.0f}};
    // Cases: an eye due +x turns the heading by the full 8 degrees, and from heading 90 toward 0
    // it turns back 8 to 82. From 355 the short way is +5, which gives 360 with no wrap.
    for (const Case& c : cases) {
        MEM_F32(kCam + kHeading) = c.heading;
        for (uint32_t i = 0; i < 3; i++) MEM_F32(kCam + kTarget + 4 * i) = 0.0f;
        for (uint32_t i = 0; i < 3; i++) MEM_F32(kCam + kEyeGoal + 4 * i) = 0.0f;
        place(kEyeShp, c.ex * 1024, c.ey * 1024, 0);
        call(func_8000F68C, {kEyeShp, kCam});
        // The eye first steps one sixteenth toward the eye goal at the origin, and the bearing is
        // taken from that moved eye.
        const int32_t ex = static_cast<int32_t>(c.ex * 1024.0f - c.ex * 1024.0f * 0.0625f);
        const int32_t ey = static_cast<int32_t>(c.ey * 1024.0f - c.ey * 1024.0f * 0.0625f);
        const int32_t aim = static_cast<int32_t>(std::atan2(double(ex), double(ey)) * kPerRadian * 4096.0 / 360.0);
        // Both angles are masked to 12 bits before subtracting, and the difference is then wrapped
        // into half a turn. Heading 355 (4039 units) against an aim of 0 gives -4039 + 4096 = 57
        // units, about 5 degrees.
        int32_t d = (aim & 0xFFF) - (static_cast<int32_t>(c.heading * 4096.0f / 360.0f) & 0xFFF);
        if (d > 2048) d -= 4096;
        if (d < -2048) d += 4096;
        const float e = std::clamp(static_cast<float>(d) * 360.0f / 4096.0f, -8.0f, 8.0f);
        EXPECT_EQ(MEM_F32(kCam + kHeading), c.heading + e) << c.ex << " " << c.ey;
        EXPECT_NEAR(MEM_F32(kCam + kHeading), c.expected_heading, 0.1f) << c.ex << " " << c.ey;
    }
}

TEST_F(CameraUpdate, OpacityFollowsTheEyeDistanceFromTheRaisedPlayer) {
    MEM_B(kCam + kMode) = 1;
    MEM_H(kPlayerShp + 0x24) = 30;
    place(kPlayerShp, 0, 0, 0);
    struct Case {
        float dist;
        int expected;
    };
    const Case cases[] = {{0.0f, 0}, {800.0f / 60.0f, 0}, {100.0f, 65}, {800.0f * 0.4417f, 255}, {3000.0f, 255}};
    for (const Case& c : cases) {
        // The eye stands 80 above the player's origin, level with the raised point (30 + 50), so
        // the distance is horizontal.
        place(kEyeShp, static_cast<int32_t>(c.dist * 1024.0f), 0, 80 * 1024);
        update();
        const float dist = static_cast<float>(MEM_W(kEyeShp)) / 1024.0f;
        // Opacity is dist / 400 * 300 - 10, clamped to 0 to 255, where 400 is the distance 800
        // times 0.5: 100 gives 65, 800 / 60 gives exactly 0 and 353.36 gives just over 255.
        const float t = std::clamp(dist / (800.0f * 0.5f) * 300.0f - 10.0f, 0.0f, 255.0f);
        EXPECT_EQ(MEM_BU(kCam + kOpacity), static_cast<int>(t)) << c.dist;
        EXPECT_NEAR(MEM_BU(kCam + kOpacity), c.expected, 1) << c.dist;
    }
}

TEST_F(CameraUpdate, ShakeAlternatesAndRunsOut) {
    MEM_B(kCam + kMode) = 1;
    MEM_W(kCam + kShake) = 3;
    MEM_F32(kCam + kTarget + 8) = 100.0f;
    // With 3 shake frames, the first raises target z by 10 and the second lowers it by 5; from
    // then on it stays at 105 while the counter reaches 0.
    const float expected[] = {110.0f, 105.0f, 105.0f, 105.0f};
    for (float z : expected) {
        update();
        EXPECT_EQ(MEM_F32(kCam + kTarget + 8), z);
    }
    EXPECT_EQ(MEM_W(kCam + kShake), 0);
}

TEST_F(CameraUpdate, AnAbsentRegionFreezesAllButTheRegionAndTheStillTest) {
    MEM_B(kCam + kMode) = 0;
    MEM_BU(kRegionArray + game::world::region::kPresent) = 0;
    // Halfword +0x4E of the eye shape is cleared even when the region is absent.
    MEM_H(kEyeShp + 0x4E) = 5;
    MEM_W(kCam + kShake) = 3;
    MEM_F32(kTurnLag) = 3.0f;
    MEM_BU(kCam + kOpacity) = 77;
    place(kPlayerShp, 4096, 0, 0);
    update();
    EXPECT_EQ(MEM_H(kEyeShp + 0x4E), 0);
    EXPECT_EQ(MEM_W(view() + 0x20), 4096);
    EXPECT_TRUE(follows.empty());
    EXPECT_EQ(MEM_F32(kTurnLag), 3.0f);
    EXPECT_EQ(MEM_BU(kCam + kOpacity), 77);
    EXPECT_EQ(MEM_W(kCam + kShake), 3);
}

TEST_F(CameraUpdate, TwoPlayersLeaveTheSecondPlayersValuesInTheSharedGlobals) {
    constexpr uint32_t kCam1 = 0x80388000, kPlayer1 = 0x80388200, kInst1 = 0x80388400;
    MEM_B(kCam + kMode) = 0;
    MEM_W(kPlayerShp + 0x28) = 9;
    MEM_H(kInst + 4) = 500;
    update();
    // Player 0 in mode 0 leaves a nonzero lag in the shared global.
    EXPECT_NE(MEM_F32(kTurnLag), 0.0f);

    // View 1 gets its own player object, camera and instance but shares player 0's shape.
    MEM_W(kCurrentView) = 1;
    MEM_WU(kPlayerObject) = kPlayer1;
    MEM_WU(kPlayerObj + 0x20) = kCam;
    MEM_WU(kPlayer1 + 0x14) = kPlayerShp;
    MEM_WU(kPlayer1 + 0x20) = kCam1;
    MEM_WU(kPlayer1 + 0x2C) = kInst1;
    MEM_WU(kPlayerCamera) = kCam1;
    MEM_B(kCam1 + kMode) = 5;
    // A difference of -512 in mode 5 gives a speed of 512 / 256 = 2 and resets the lag to 0,
    // overwriting player 0's values.
    MEM_H(kInst1 + 4) = -512;
    update();
    EXPECT_EQ(MEM_F32(kTurnLag), 0.0f);
    EXPECT_EQ(MEM_F32(kTurnSpeed), 2.0f);
    EXPECT_EQ(MEM_BU(kCameraBusy), 1); // set by the follow fake for player 1
    // The current record moves to the second one, one record size further on.
    EXPECT_EQ(MEM_WU(kCurrentViewRecord), kViewRecords + kViewRecordSize);
    EXPECT_EQ(follows.back().cam, kCam1);
}

TEST_F(CameraUpdate, EveryModeStepsTwentyFramesAsItsFormulasSay) {
    // The player walks quietly for ten frames, then runs; the factor goal is 0.5, the eye
    // goal and look goal fixed, the heading starts at 30 degrees.
    for (uint8_t mode = 0; mode <= 5; mode++) {
        SCOPED_TRACE(static_cast<int>(mode));
        MEM_WU(kCam + kAction) = 0;
        follows.clear();
        call(func_8000FF40);
        for (uint32_t i = 0; i < 4; i++) MEM_W(view() + 0x20 + 4 * i) = 0;
        MEM_W(view() + 0x18) = 0, MEM_W(view() + 0x1C) = 0;
        MEM_F32(view() + 0x10) = 0.5f;
        MEM_B(kCam + kMode) = static_cast<int8_t>(mode);
        MEM_H(kPlayerShp + 0x24) = 30;
        MEM_H(kInst + 4) = 0;
        const float eye_goal[3] = {300.0f, -200.0f, 150.0f}, look_goal[3] = {10.0f, 20.0f, 30.0f};
        for (uint32_t i = 0; i < 3; i++) {
            MEM_F32(kCam + kEyeGoal + 4 * i) = eye_goal[i];
            MEM_F32(kCam + kLookGoal + 4 * i) = look_goal[i];
            MEM_F32(kCam + kTarget + 4 * i) = 0.0f;
            MEM_F32(kCam + kPendingEye + 4 * i) = 0.0f;
        }
        MEM_F32(kCam + kHeading) = 30.0f;
        MEM_F32(kCam + kPitch) = 90.0f, MEM_F32(kCam + kYaw) = 0.0f;
        place(kEyeShp, 0, 0, 100 * 1024);
        for (uint32_t i = 0; i < 3; i++) MEM_W(kEyeShp + 0x18 + 4 * i) = 0;
        int32_t player[3] = {0, 0, 0}, eye[3] = {0, 0, 100 * 1024};
        float target[3] = {0, 0, 0}, heading = 30.0f, factor = 1.0f;
        int32_t still_frames = 0;
        for (int frame = 0; frame < 20; frame++) {
            // Steps of 3000 stay under the 20480 quiet limit for ten frames; the steps of 30000
            // then break it.
            const int32_t step = frame < 10 ? 3000 : 30000;
            player[0] += step, player[1] -= step / 3;
            place(kPlayerShp, player[0], player[1], player[2]);
            update();
            const bool still = step <= 20480;
            if (mode != 2) {
                // Mode 5's turn requests are bytes of the action word: from its first frame
                // on (the heading is 341 units behind) they hold the counter at 0.
                still_frames = still && !(mode == 5 && frame > 0) ? still_frames + 1 : 0;
                // From 1.0 the factor falls by 0.1 a frame and reaches the goal of 0.5 in five
                // frames; mode 2 leaves it at 1.0.
                if (factor > 0.5f) factor = std::max(static_cast<float>(factor - kStepDown), 0.5f);
            }
            // Modes 3 and 4 share the eye and heading step. Mode 3's look target is the player in
            // whole units raised by 30, and mode 4's is the fixed look goal.
            if (mode == 3 || mode == 4) {
                float look[3] = {look_goal[0], look_goal[1], look_goal[2]};
                if (mode == 3) {
                    look[0] = static_cast<float>(player[0]) / 1024.0f;
                    look[1] = static_cast<float>(player[1]) / 1024.0f;
                    look[2] = static_cast<float>(player[2]) / 1024.0f + 30.0f;
                }
                for (int i = 0; i < 3; i++) {
                    const float e = static_cast<float>(eye[i]);
                    // Each frame the eye closes one sixteenth of its gap to the eye goal,
                    // truncated to an integer.
                    eye[i] = static_cast<int32_t>(e - (e - 1024.0f * eye_goal[i]) * 0.0625f);
                }
                const int32_t dx = eye[0] - static_cast<int32_t>(1024.0f * target[0]);
                const int32_t dy = eye[1] - static_cast<int32_t>(1024.0f * target[1]);
                const int32_t aim = static_cast<int32_t>(std::atan2(double(dx), double(dy)) * kPerRadian * 4096.0 / 360.0);
                int32_t d = (aim & 0xFFF) - (static_cast<int32_t>(heading * 4096.0f / 360.0f) & 0xFFF);
                if (d > 2048) d -= 4096;
                if (d < -2048) d += 4096;
                heading += std::clamp(static_cast<float>(d) * 360.0f / 4096.0f, -8.0f, 8.0f);
                for (int i = 0; i < 3; i++) target[i] = target[i] + (look[i] - target[i]) * 0.25f;
            }
            if (mode == 2) {
                for (int i = 0; i < 3; i++) eye[i] = MEM_W(kEyeShp + 4 * i); // checked by the first-person test
            }
            const float px = static_cast<float>(player[0]) / 1024.0f, py = static_cast<float>(player[1]) / 1024.0f;
            const float ex = static_cast<float>(eye[0]) / 1024.0f, ey = static_cast<float>(eye[1]) / 1024.0f;
            // The opacity distance runs from the eye to the player raised by 30 + 50.
            const float dz = (static_cast<float>(player[2]) / 1024.0f + 30.0f + 50.0f) - static_cast<float>(eye[2]) / 1024.0f;
            const float dist = std::sqrt((px - ex) * (px - ex) + (py - ey) * (py - ey) + dz * dz);
            const int opacity = static_cast<int>(std::clamp(dist / (800.0f * 0.5f) * 300.0f - 10.0f, 0.0f, 255.0f));
            // The checks sample the middle and the end of the quiet run, the first running frame
            // and the last frame.
            if (frame == 4 || frame == 9 || frame == 10 || frame == 19) {
                SCOPED_TRACE(frame);
                for (uint32_t i = 0; i < 3; i++) {
                    EXPECT_EQ(MEM_W(kEyeShp + 4 * i), eye[i]) << i;
                    if (mode != 2) {
                        EXPECT_EQ(MEM_F32(kCam + kTarget + 4 * i), target[i]) << i;
                    }
                }
                if (mode != 2) {
                    EXPECT_EQ(MEM_F32(kCam + kHeading), heading);
                    EXPECT_EQ(MEM_W(view() + 0x1C), still_frames);
                    EXPECT_EQ(MEM_W(view() + 0x18), still ? 1 : 0);
                    EXPECT_EQ(MEM_W(view() + 0x20), player[0]);
                }
                EXPECT_EQ(MEM_F32(view() + 0x0C), factor);
                EXPECT_EQ(MEM_BU(kCam + kOpacity), opacity);
            }
        }
        // Only modes 0 and 5 reach the follow camera, once per frame.
        const size_t follow_frames = (mode == 0 || mode == 5) ? 20 : 0;
        EXPECT_EQ(follows.size(), follow_frames);
    }
}

} // namespace

} // namespace camera_update_test
