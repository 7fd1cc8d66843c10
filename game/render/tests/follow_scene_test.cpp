// The follow camera in a level: a player walked around a pillar in the first of two
// rooms and on into the second, with the real lines of sight and the real point push-out.
// Each frame the eye must end clear of the level's solid polygons, and the blocked byte
// must be set exactly on the frames where the five candidate eyes were all blocked.
#include <game/render/functions.h>
#include <game/render/scene.h>
#include <game/world/collision.h>
#include <game/world/functions.h>
#include <game/world/sight.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <world_testing/level.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace follow_scene_test {

namespace {

using namespace game::render;
using namespace game::render::camera;
using test_support::FakeFunction;
using world_testing::Node;
using world_testing::Region;

constexpr uint32_t kPlayerShp = 0x80380300, kEyeShp = 0x80380100, kCam = 0x80380500, kPoint = 0x80380600;
constexpr uint32_t kPlayer0 = 0x80380700, kPlayer0Record = 0x80380800;
constexpr int16_t kPillar[4] = {400, 600, 400, 600}; // x min, x max, y min, y max; 0 to 600 high

class FollowScene : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::render::register_functions();
        game::world::register_functions();
        const std::pair<uint32_t, double> constants[] = {
            {kFollowPushRadius, 100.0},   {kFollowPushThreshold, 0.5},     {kFollowPushStep, 0.05},
            {kFollowSpringDamping, 0.5},  {kFollowHeadingDegrees, 57.29577951308232},
            {kFollowCeilingRate, 0.25},   {kFollowRegionRate, 0.5},        {kFollowLowestElevation, 0.1},
            {kFollowTurnPlusDivisor, 20.0}, {kFollowTurnMinusDivisor, 40.0},
            {kFollowDegreesPerRadian, 57.29577951308232}, {kFollowElevationDown, 0.02}, {kFollowElevationUp, 0.03},
            {kFollowClearanceMargin, 0.1}, {kFollowLowestGoal, 0.2},        {kFollowRegrowthStep, 0.01},
            {kFollowTest1, 0.3},          {kFollowMove1, 0.1},             {kFollowTest2, 0.35},
            {kFollowMove2, 0.15},         {kFollowTestElevation, 0.2},     {kFollowMove3, 0.05},
            {kFollowMove4, 0.07},         {game::world::sight::kSampleStep, 0.1},
            {game::world::collision::kOneConstant, 1.0}, {game::world::collision::kGroundNormalLimit, -0.5},
            {game::world::collision::kLandedPushZ, 0.5}};
        for (auto [addr, value] : constants) vantor::mem_write_f64(rdram, addr, value);

        // Room 0 over [0, 1000] x [0, 1000] with the pillar, room 1 over [1000, 2000] beyond an
        // opening in the wall x = 1000.
        Region r0;
        r0.add_floor_square(0, 0, 1000, 1000, 0, game::world::kPolySolid);
        const int16_t x0 = kPillar[0], x1 = kPillar[1], y0 = kPillar[2], y1 = kPillar[3];
        const int16_t corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (uint32_t i = 0; i < 4; i++) {
            const auto w = static_cast<uint16_t>(r0.vertices.size());
            const auto* a = corners[i];
            const auto* b = corners[(i + 1) % 4];
            r0.vertices.push_back({a[0], a[1], 0});
            r0.vertices.push_back({b[0], b[1], 0});
            r0.vertices.push_back({a[0], a[1], 600});
            r0.vertices.push_back({b[0], b[1], 600});
            r0.polygons.push_back({w, static_cast<uint16_t>(w + 1), static_cast<uint16_t>(w + 2), game::world::kPolySolid});
            r0.polygons.push_back({static_cast<uint16_t>(w + 1), static_cast<uint16_t>(w + 3),
                                   static_cast<uint16_t>(w + 2), game::world::kPolySolid});
        }
        std::vector<uint16_t> all;
        for (uint16_t i = 0; i < r0.polygons.size(); i++) all.push_back(i);
        r0.nodes = {Node{0, 1000, 0, 1000, -100, 1200, 0, 0, all}};
        Region r1;
        r1.add_floor_square(1000, 0, 2000, 1000, 0, game::world::kPolySolid);
        r1.nodes = {Node{1000, 2000, 0, 1000, -100, 1200, 0, 0, {0, 1}}};
        world_testing::Level level{{r0, r1}, {}, {{1.0f, 0.0f, 0.0f, -1000.0f, -1, 0}}};
        world_testing::add_opening_x(level.connections, 0, 1, 1000, 0, 1000, -100, 1200);
        world_testing::build_level(rdram, &ctx, level, 0x80400000);

        fake(0x800187D8, [](uint8_t* rdram, MipsContext* c) {
            const float x = MEM_F32(game::reg32(c, 4));
            game::set_freg(c, 0, game::reg32(c, 5) == 0 ? 1000.0f - x : x - 1000.0f);
        });
        fake(kLineOfSightFn, [this](uint8_t* rd, MipsContext* c) {
            func_8000D538(rd, c);
            sights.push_back(game::freg(c, 0));
        });
        fake(kSine, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::sin(game::freg(c, 12))); });
        fake(kCosine, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::cos(game::freg(c, 12))); });
        fake(kArcTangent2, [](uint8_t*, MipsContext* c) { c->f[0].d = std::atan2(c->f[12].d, c->f[14].d); });

        MEM_WU(kPlayerShape) = kPlayerShp;
        MEM_WU(kCameraPlayerShape) = kPlayerShp;
        MEM_WU(kCurrentViewRecord) = kViewRecords;
        MEM_WU(kPlayerObjects[0]) = kPlayer0;
        MEM_WU(kPlayer0 + 0x10) = kPlayer0Record;
        MEM_H(kPlayerShp + 0x24) = 20;
        MEM_F32(kLevelDistance) = 800.0f, MEM_F32(kLevelUpper) = 70.0f, MEM_F32(kLevelLower) = 65.0f;
        MEM_F32(kViewRecords) = 800.0f, MEM_F32(kViewRecords + 4) = 70.0f, MEM_F32(kViewRecords + 8) = 65.0f;
        MEM_F32(kViewRecords + 0x0C) = 1.0f, MEM_F32(kViewRecords + 0x10) = 1.0f;
    }
    void fake(uint32_t addr, FakeFunction::Body body) {
        fakes.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    }

    std::vector<float> sights;
    std::vector<std::unique_ptr<FakeFunction>> fakes;
};

TEST_F(FollowScene, TheEyeStaysClearAndTheBlockedByteMarksFullyBlockedFrames) {
    // The player walks east along the pillar's south face, 60 units from it, and on through
    // the opening into room 1; the eye starts north of the pillar, so that the first frame
    // finds all five candidates blocked.
    auto path = [](int f, float& x, float& y) {
        x = 500.0f + 4.0f * static_cast<float>(f);
        y = 340.0f;
    };
    MEM_F32(kCam + kEyeGoal) = 500.0f, MEM_F32(kCam + kEyeGoal + 4) = 1300.0f, MEM_F32(kCam + kEyeGoal + 8) = 400.0f;
    MEM_W(kEyeShp) = 500 * 1024, MEM_W(kEyeShp + 4) = 1300 * 1024, MEM_W(kEyeShp + 8) = 400 * 1024;
    float x, y;
    int blocked_frames = 0, clear_frames = 0;
    for (int f = 0; f < 300; f++) {
        path(f, x, y);
        MEM_W(kPlayerShp) = static_cast<int32_t>(x * 1024.0f);
        MEM_W(kPlayerShp + 4) = static_cast<int32_t>(y * 1024.0f);
        MEM_W(kPlayerShp + 8) = 0;
        MEM_H(kPlayerShp + 0x4E) = x < 1000.0f ? 0 : 1;
        MEM_H(kEyeShp + 0x4E) = MEM_W(kEyeShp) < 1000 * 1024 ? 0 : 1;
        MEM_BU(kCameraBlocked) = 0;
        sights.clear();
        call(func_8000D98C, {kPlayerShp, kEyeShp, kCam});

        // The search ran to its end exactly when five or more tests ran and the last five
        // (candidates 0 to 4) were all blocked.
        const size_t n = sights.size();
        bool all_blocked = n >= 5;
        for (size_t i = n >= 5 ? n - 5 : 0; i < n && all_blocked; i++) all_blocked = sights[i] != 0.0f;
        EXPECT_EQ(MEM_BU(kCameraBlocked), all_blocked ? 1 : 0) << "frame " << f;
        (all_blocked ? blocked_frames : clear_frames)++;

        const float ex = static_cast<float>(MEM_W(kEyeShp)) / 1024.0f;
        const float ey = static_cast<float>(MEM_W(kEyeShp + 4)) / 1024.0f;
        const float ez = static_cast<float>(MEM_W(kEyeShp + 8)) / 1024.0f;
        MEM_F32(kPoint) = ex, MEM_F32(kPoint + 4) = ey, MEM_F32(kPoint + 8) = ez;
        EXPECT_EQ(call(func_80022F54, {kPoint, game::float_to_bits(1.0f)}).v0_32(), 0u) << "frame " << f;
        EXPECT_EQ(MEM_F32(kPoint), ex) << "frame " << f;
        EXPECT_EQ(MEM_F32(kPoint + 4), ey) << "frame " << f;
        EXPECT_EQ(MEM_F32(kPoint + 8), ez) << "frame " << f;
        // The eye springs freely towards its goal (it may cross the pillar when the goal
        // jumps to its other side), but the goal itself never lies inside the pillar.
        const float gx = MEM_F32(kCam + kEyeGoal), gy = MEM_F32(kCam + kEyeGoal + 4), gz = MEM_F32(kCam + kEyeGoal + 8);
        EXPECT_FALSE(gx > kPillar[0] && gx < kPillar[1] && gy > kPillar[2] && gy < kPillar[3] && gz < 600.0f)
            << "frame " << f;
        EXPECT_GT(ez, 0.0f) << "frame " << f;
    }
    // The walk sees both outcomes.
    EXPECT_GT(blocked_frames, 0);
    EXPECT_GT(clear_frames, 0);
}

} // namespace

} // namespace follow_scene_test
