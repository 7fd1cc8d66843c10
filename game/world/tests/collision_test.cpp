// Collision with the level's polygons: the point-triangle distance against a double
// reference, the responses of walls, steps and ground, the object collision with its
// capped sphere and its neighbours, the point push-out, the ground check and the walk's
// pending-node limit.
#include <game/world/collision.h>
#include <game/world/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/model_collision.h>
#include <world_testing/level.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace collision_test {

namespace {

using namespace game::world;
using namespace game::world::collision;
using test_support::FakeFunction;
using world_testing::Node;
using world_testing::Region;

constexpr uint32_t kObject = 0x80380000, kShape = 0x80380100, kPoint = 0x80380200, kTri = 0x80380300;

// ---- Point-triangle distance ------------------------------------------------------------

using V = std::array<double, 3>;
V sub(V a, V b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(V a, V b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double dist_segment(V p, V a, V b) {
    const V ab = sub(b, a);
    double u = dot(sub(p, a), ab) / dot(ab, ab);
    u = std::clamp(u, 0.0, 1.0);
    const V q = {a[0] + u * ab[0], a[1] + u * ab[1], a[2] + u * ab[2]};
    return std::sqrt(dot(sub(p, q), sub(p, q)));
}

// The distance by brute force: the plane projection when it falls inside, else the
// nearest of the three edges. Also the region of the unconstrained (s, t).
double reference(V p, V b, V e0, V e1, int* region) {
    const double a = dot(e0, e0), bb = dot(e0, e1), c = dot(e1, e1);
    const V dp = sub(b, p);
    const double d = dot(e0, dp), e = dot(e1, dp), det = a * c - bb * bb;
    const double s = (bb * e - c * d) / det, t = (bb * d - a * e) / det;
    *region = s + t <= 1 ? (s < 0 ? (t < 0 ? 4 : 3) : (t < 0 ? 5 : 0)) : (s < 0 ? 2 : (t < 0 ? 6 : 1));
    if (s >= 0 && t >= 0 && s + t <= 1) {
        const V q = {b[0] + s * e0[0] + t * e1[0], b[1] + s * e0[1] + t * e1[1], b[2] + s * e0[2] + t * e1[2]};
        return std::sqrt(dot(sub(p, q), sub(p, q)));
    }
    const V c1 = {b[0] + e0[0], b[1] + e0[1], b[2] + e0[2]}, c2 = {b[0] + e1[0], b[1] + e1[1], b[2] + e1[2]};
    return std::min({dist_segment(p, b, c1), dist_segment(p, b, c2), dist_segment(p, c1, c2)});
}

class Collision : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::world::register_functions();
        vantor::mem_write_f64(rdram, kOneConstant, 1.0);
        vantor::mem_write_f64(rdram, kGroundNormalLimit, -0.5);
        vantor::mem_write_f64(rdram, kLandedPushZ, 0.5);
        fake(0x800187D8, [this](uint8_t*, MipsContext* c) {
            reaches.push_back(game::reg32(c, 5));
            game::set_freg(c, 0, connection_distance);
        });
        fake(game::kEndlessStop, [](uint8_t*, MipsContext*) { throw test_support::GameStopped(); });
    }
    void fake(uint32_t addr, FakeFunction::Body body) {
        fakes.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    }
    float distance(V p, V b, V e0, V e1, float* s = nullptr, float* t = nullptr) {
        for (uint32_t k = 0; k < 3; k++) {
            MEM_F32(kPoint + 4 * k) = static_cast<float>(p[k]);
            MEM_F32(kTri + 4 * k) = static_cast<float>(b[k]);
            MEM_F32(kTri + 12 + 4 * k) = static_cast<float>(e0[k]);
            MEM_F32(kTri + 24 + 4 * k) = static_cast<float>(e1[k]);
        }
        const float r = call(func_80021E30, {kPoint, kTri, kTri + 36, kTri + 40}).f0;
        if (s) *s = MEM_F32(kTri + 36);
        if (t) *t = MEM_F32(kTri + 40);
        return r;
    }

    // Region 0: a floor over [0, 1000] x [0, 1000] at height 0 (polygons 0, 1), a wall in
    // the plane x = 600 (2, 3), a step polygon over [200, 400] x [0, 1000] at height 100
    // (4, 5). Region 1 lies beyond a connection; present unless told otherwise.
    void build(bool neighbour_present = true) {
        Region r0;
        r0.add_floor_square(0, 0, 1000, 1000, 0, kPolySolid);
        const auto w = static_cast<uint16_t>(r0.vertices.size());
        r0.vertices.push_back({600, 0, 0, 0});
        r0.vertices.push_back({600, 1000, 0, 0});
        r0.vertices.push_back({600, 0, 500, 0});
        r0.vertices.push_back({600, 1000, 500, 0});
        r0.polygons.push_back({w, static_cast<uint16_t>(w + 2), static_cast<uint16_t>(w + 1), kPolySolid});
        r0.polygons.push_back(
            {static_cast<uint16_t>(w + 1), static_cast<uint16_t>(w + 2), static_cast<uint16_t>(w + 3), kPolySolid});
        r0.add_floor_square(200, 0, 400, 1000, 100, kPolySolid | kPolyStep);
        r0.nodes = {Node{-2000, 2000, -2000, 2000, -2000, 2000, 0, 0, {0, 1, 2, 3, 4, 5}}};
        Region r1;
        r1.add_floor_square(1000, 0, 2000, 1000, 0, kPolySolid);
        r1.nodes = {Node{1000, 2000, 0, 1000, -100, 100, 0, 0, {0, 1}}};
        r1.present = neighbour_present;
        // Region 0's only connection (0) leads to region 1.
        world_testing::Level level{{r0, r1}, {}, {{0.0f, 0.0f, 0.0f, 1.0f, 0, 0}}};
        world_testing::add_opening_x(level.connections, 0, 1, 1000, 0, 1000, -100, 100);
        world_testing::build_level(rdram, &ctx, level, 0x80400000);
    }

    // A shape at whole-unit (x, y, z) with velocity (1/1024 units) and radius.
    void place(int32_t x, int32_t y, int32_t z, std::array<int32_t, 3> v, int16_t radius, int16_t centre = 0) {
        MEM_WU(kObject + object::kShape) = kShape;
        MEM_W(kShape) = x * 1024;
        MEM_W(kShape + 4) = y * 1024;
        MEM_W(kShape + 8) = z * 1024;
        for (uint32_t k = 0; k < 3; k++) MEM_W(kShape + shape::kVelocity + 4 * k) = v[k];
        MEM_H(kShape + body::kRadius) = radius;
        MEM_H(kShape + body::kCentreOffset) = centre;
        MEM_H(kShape + body::kRegion) = 0;
    }
    std::array<int32_t, 3> position() { return {MEM_W(kShape) / 1024, MEM_W(kShape + 4) / 1024, MEM_W(kShape + 8)}; }

    std::vector<uint32_t> reaches;
    float connection_distance = 1e9f;
    std::vector<std::unique_ptr<FakeFunction>> fakes;
};

TEST_F(Collision, PointTriangleDistanceMatchesABruteForceReference) {
    std::mt19937 random(99);
    std::uniform_real_distribution<double> coord(-100.0, 100.0);
    std::set<int> regions;
    for (int i = 0; i < 10000; i++) {
        V p, b, e0, e1;
        for (int k = 0; k < 3; k++) {
            p[k] = std::round(coord(random));
            b[k] = std::round(coord(random));
            e0[k] = std::round(coord(random));
            e1[k] = std::round(coord(random));
        }
        int region = 0;
        const double expected = reference(p, b, e0, e1, &region);
        if (!std::isfinite(expected)) continue;
        regions.insert(region);
        const float got = distance(p, b, e0, e1);
        ASSERT_NEAR(got, expected, 2e-3 * (1.0 + expected) + 0.02) << "triangle " << i << " region " << region;
    }
    EXPECT_EQ(regions.size(), 7u) << "every region met";
}

TEST_F(Collision, DegenerateTrianglesAreNoContact) {
    float s = 7.0f, t = 7.0f;
    MEM_F32(kTri + 36) = 7.0f;
    EXPECT_EQ(distance({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {4, 4, 4}, &s, &t), 500.0f);
    EXPECT_EQ(s, 7.0f) << "s and t are not written";
    // Even a sphere larger than 500 is not touched by it.
    for (uint32_t k = 0; k < 9; k++) MEM_W(0x801C3B68 + 4 * k) = static_cast<int32_t>(k / 3);
    for (uint32_t k = 0; k < 3; k++) MEM_F32(kPoint + 4 * k) = 0.0f;
    EXPECT_EQ(call(func_8002238C, {kPoint, game::float_to_bits(800.0f)}).f0, 801.0f);
}

TEST_F(Collision, ObjectSlidesAlongAWallAndStandsOnTheFloor) {
    build();
    MEM_H(kShape + 0x68) = 5;
    // 10 units from the wall with radius 40, moving into it at 20 units a frame.
    place(550, 500, 40, {20 * 1024, 0, 0}, 40);
    MEM_WU(kObject) = 0x20000;
    call(func_80023700);
    call(func_800231B0, {kObject});
    // The sphere (radius 40 at centre height 0) touches the floor at its bottom (exactly 40:
    // no push) and the wall at 50 - 40 = ... it is 50 from the wall: no contact yet.
    EXPECT_EQ(MEM_BU(kShape + shape::kContact), 0);
    place(570, 500, 41, {20 * 1024, 5 * 1024, 0}, 40);
    call(func_800231B0, {kObject});
    EXPECT_EQ(MEM_BU(kShape + shape::kContact), 1);
    EXPECT_EQ(MEM_H(kShape + 0x68), -1) << "flag 0x20000 resets it on contact";
    // Pushed back to 40 from the wall: x = 560; the velocity into the wall is removed,
    // the sideways one stays.
    EXPECT_EQ(MEM_W(kShape) / 1024, 560);
    EXPECT_EQ(MEM_W(kShape + 4), 500 * 1024);
    EXPECT_NEAR(MEM_W(kShape + shape::kVelocity) / 1024.0, 10.0, 0.01);
    EXPECT_EQ(MEM_W(kShape + shape::kVelocity + 4), 5 * 1024);
    EXPECT_NEAR(MEM_F32(kPushSum), -10.0f, 0.01f);
}

TEST_F(Collision, DistanceEqualToTheRadiusDoesNotPush) {
    build();
    place(100, 500, 40, {0, 0, -1024}, 40);
    call(func_800231B0, {kObject});
    EXPECT_EQ(MEM_W(kShape + 8), 40 * 1024);
    EXPECT_EQ(MEM_W(kShape + shape::kVelocity + 8), -1024);
    EXPECT_EQ(MEM_BU(kQuery + query::kTouched), 0);
}

TEST_F(Collision, GroundPolygons) {
    build();
    struct Case {
        const char* what;
        int32_t vz;       // velocity z, 1/1024 units
        int32_t x;        // whole units
        uint32_t flags;   // object flags
        int32_t z_after;  // whole units, 1/1024 truncated
        int32_t vz_after; // 1/1024 units
        int32_t vx_after; // 1/1024 units
        uint8_t landed, touched;
    };
    for (const Case& c : {
             Case{"lands: velocity z cleared, lifted", -1024, 100, 0, 40, 0, 3 * 1024, 1, 1},
             Case{"rising faster than 2048: no push", 2049 * 1024, 100, 0, 30, 2049 * 1024, 3 * 1024, 0, 1},
             Case{"query flag 0x4000: pushes like a wall", -1024, 100, 0x4000, 40, 9 * 1024, 3 * 1024, 1, 1},
             Case{"outside the outline seen from above: no push", -1024, -20, 0, 30, -1024, 3 * 1024, 0, 1},
         }) {
        place(c.x, 500, 30, {3 * 1024, 0, c.vz}, 40);
        MEM_BU(kShape + shape::kLanded) = 0;
        MEM_WU(kObject) = c.flags;
        call(func_800231B0, {kObject});
        EXPECT_EQ(MEM_W(kShape + 8) / 1024, c.z_after) << c.what;
        EXPECT_EQ(MEM_W(kShape + shape::kVelocity + 8), c.vz_after) << c.what;
        EXPECT_EQ(MEM_W(kShape + shape::kVelocity), c.vx_after) << c.what;
        EXPECT_EQ(MEM_BU(kShape + shape::kLanded), c.landed) << c.what;
        EXPECT_EQ(MEM_BU(kQuery + query::kTouched), c.touched) << c.what;
    }
}

TEST_F(Collision, AStepPushesOnlyUpAndKeepsTheHorizontalVelocity) {
    build();
    // Under the step's top (100) at z 80 with radius 40: lifted by the 20 it sinks in.
    // (Away from the diagonal the step's other triangle shares.)
    place(250, 200, 80, {7 * 1024, -2 * 1024, -1024}, 40);
    call(func_800231B0, {kObject});
    EXPECT_EQ(MEM_BU(kShape + shape::kLanded), 1);
    EXPECT_EQ(MEM_W(kShape + 8), 100 * 1024);
    EXPECT_EQ(MEM_W(kShape + shape::kVelocity + 8), 19 * 1024);
    EXPECT_EQ(MEM_W(kShape + shape::kVelocity), 7 * 1024);
    EXPECT_EQ(MEM_W(kShape + shape::kVelocity + 4), -2 * 1024);
    EXPECT_EQ(MEM_W(kShape), 250 * 1024);
}

TEST_F(Collision, ALargeShapeCollidesAs160ButReachesNeighboursWith200) {
    build();
    place(100, 500, 500, {0, 0, 0}, 200, 100);
    connection_distance = 199.0f;
    call(func_800231B0, {kObject});
    // The query box around the capped sphere: radius 160, centre 100 + 500 - 40.
    EXPECT_EQ(MEM_W(kBox), 100 - 160);
    EXPECT_EQ(MEM_W(kBox + 4), 100 + 160);
    EXPECT_EQ(MEM_W(kBox + 16), 560 - 160);
    EXPECT_EQ(MEM_W(kBox + 20), 560 + 160);
    EXPECT_EQ(MEM_F32(kQuery + query::kRadius), 160.0f);
    EXPECT_EQ(MEM_F32(kQuery + query::kOffset), 60.0f);
    EXPECT_EQ(MEM_W(kCurrentRegion), 1) << "199 is within the full radius: region 1 walked";
    EXPECT_EQ(reaches, (std::vector<uint32_t>{0}));

    connection_distance = 200.0f;
    call(func_80013E90, {0});
    call(func_800231B0, {kObject});
    EXPECT_EQ(MEM_W(kCurrentRegion), 0) << "200 is not within 200";
}

TEST_F(Collision, AnUnloadedNeighbourIsSkipped) {
    build(false);
    connection_distance = 0.0f;
    place(100, 500, 41, {0, 0, -1024}, 40);
    call(func_800231B0, {kObject}); // would stop the game in the region switch
    EXPECT_EQ(MEM_W(kCurrentRegion), 0);
    EXPECT_EQ(MEM_W(kShape + 8) / 1024, 41);

    for (uint32_t k = 0; k < 3; k++) MEM_F32(kPoint + 4 * k) = k == 2 ? 20.0f : 100.0f;
    EXPECT_EQ(call(func_80022F54, {kPoint, game::float_to_bits(40.0f)}).v0_32(), 1u);
    EXPECT_EQ(MEM_W(kCurrentRegion), 0);
}

TEST_F(Collision, PointPushOut) {
    build();
    // In the floor: pushed up by 20 (flag 0x4000: ground pushes like a wall).
    for (uint32_t k = 0; k < 3; k++) MEM_F32(kPoint + 4 * k) = k == 2 ? 20.0f : 100.0f;
    EXPECT_EQ(call(func_80022F54, {kPoint, game::float_to_bits(40.0f)}).v0_32(), 1u);
    EXPECT_FLOAT_EQ(MEM_F32(kPoint + 8), 40.0f);
    EXPECT_EQ(MEM_BU(kQuery + query::kLanded), 1);
    // Clear of everything: not moved.
    MEM_F32(kPoint + 8) = 100.0f;
    EXPECT_EQ(call(func_80022F54, {kPoint, game::float_to_bits(40.0f)}).v0_32(), 0u);
    EXPECT_FLOAT_EQ(MEM_F32(kPoint + 8), 100.0f);
}

TEST_F(Collision, PushesThatCancelReportNoMove) {
    // Walls at x = 0 and x = 70 around a sphere of radius 40 at x = 30: the first pushes
    // it 10 towards +x, the second 10 back.
    Region r;
    for (int16_t x : {0, 70}) {
        const auto w = static_cast<uint16_t>(r.vertices.size());
        r.vertices.push_back({x, -100, -100, 0});
        r.vertices.push_back({x, 100, -100, 0});
        r.vertices.push_back({x, 0, 100, 0});
        r.polygons.push_back({w, static_cast<uint16_t>(w + 1), static_cast<uint16_t>(w + 2), kPolySolid});
    }
    r.nodes = {Node{-200, 200, -200, 200, -200, 200, 0, 0, {0, 1}}};
    world_testing::build_level(rdram, &ctx, {{r}});
    MEM_F32(kPoint) = 30.0f;
    MEM_F32(kPoint + 4) = 0.0f;
    MEM_F32(kPoint + 8) = 0.0f;
    EXPECT_EQ(call(func_80022F54, {kPoint, game::float_to_bits(40.0f)}).v0_32(), 0u);
    EXPECT_EQ(MEM_BU(kQuery + query::kTouched), 1);
}

TEST_F(Collision, GroundCheck) {
    struct Case {
        const char* what;
        int32_t above, vz;
        uint8_t slope;
        int16_t rule;
        float push_z;
        uint32_t flags;
        uint8_t landed;
        int32_t z_after;
    };
    for (const Case& c : {
             Case{"10239 above, 2048 up", 10239, 2048, 1, 0x400, 0, 0, 1, 10239},
             Case{"10240 above", 10240, 2048, 1, 0x400, 0, 0, 0, 10240},
             Case{"2049 up", 10239, 2049, 1, 0x400, 0, 0, 0, 10239},
             Case{"byte +0x55 clear", 0, 0, 0, 0x400, 0, 0, 0, 0},
             Case{"floor rule off", 0, 0, 1, 0, 0, 0, 0, 0},
             Case{"below the floor: lifted", -5000, 0, 1, 0x400, 0, 0, 1, 0},
             Case{"push sum upward", 50000, 0, 0, 0, 3.0f, 0, 1, 50000},
             Case{"push sum too flat", 50000, 0, 0, 0, 0.0f, 0, 0, 50000},
             Case{"flag 0x40000", -5000, 0, 1, 0x400, 3.0f, 0x40000, 0, -5000},
         }) {
        MEM_WU(kObject) = c.flags;
        MEM_WU(kObject + object::kShape) = kShape;
        MEM_H(kObject + object::kFloorRule) = c.rule;
        MEM_W(kShape + body::kFloorHeight) = 7000;
        MEM_W(kShape + 8) = 7000 + c.above;
        MEM_W(kShape + shape::kVelocity + 8) = c.vz;
        MEM_BU(kShape + body::kSlope) = c.slope;
        MEM_BU(kShape + shape::kLanded) = 0;
        MEM_F32(kPushSum) = 1.0f;
        MEM_F32(kPushSum + 4) = 0.0f;
        MEM_F32(kPushSum + 8) = c.push_z;
        call(func_8002371C, {kObject});
        EXPECT_EQ(MEM_BU(kShape + shape::kLanded), c.landed) << c.what;
        EXPECT_EQ(MEM_W(kShape + 8), 7000 + c.z_after) << c.what;
        if (c.landed) {
            EXPECT_EQ(MEM_W(kShape + shape::kVelocity + 8), 0) << c.what;
        }
    }
}

TEST_F(Collision, TreesBeyondTheirPendingLimitStopTheGame) {
    // A chain of 130 inner nodes, each going on with the next and leaving a leaf pending:
    // the walk would keep 130 leaves pending.
    Region r;
    r.add_floor_square(0, 0, 10, 10, 0, kPolySolid);
    for (uint16_t i = 0; i < 130; i++) {
        const uint16_t next = static_cast<uint16_t>(2 * i + 1);
        r.nodes.push_back(Node{0, 10, 0, 10, -10, 10, static_cast<uint16_t>(next + 1), next, {}});
        r.nodes.push_back(Node{0, 10, 0, 10, -10, 10, 0, 0, {0}});
    }
    r.nodes.back() = Node{0, 10, 0, 10, -10, 10, 0, 0, {0}};
    r.nodes.push_back(Node{0, 10, 0, 10, -10, 10, 0, 0, {0}});
    world_testing::build_level(rdram, &ctx, {{r}});
    call(func_80013E90, {0});
    for (uint32_t i = 0; i < 6; i++) MEM_W(kBox + 4 * i) = (i & 1) ? 10 : -10;
    testing::internal::CaptureStderr();
    EXPECT_THROW(call(func_80022A48), test_support::GameStopped);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("more than 128 pending nodes"), std::string::npos) << log;
}

// What the object-model collision (game/lib) relies on of the push.
TEST_F(Collision, TheSpherePushKeepsTheModelCollisionsContract) {
    test_support::collision::sphere_push_contract(rdram, ctx);
}

} // namespace

} // namespace collision_test

namespace collision_scene_test {

namespace {

using namespace game::world;
using namespace game::world::collision;
using world_testing::Node;
using world_testing::Region;

constexpr uint32_t kObject = 0x80380000, kShape = 0x80380100;

// Region 0: a floor over [0, 1000] x [0, 1000] at 0, a wall in the plane y = 800, and a
// step over [600, 1000] x [0, 1000] at 20. Region 1: a floor over [1000, 2000] x
// [0, 1000] at 20. The connection between them is the plane x = 1000.
class Scene : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::world::register_functions();
        vantor::mem_write_f64(rdram, kOneConstant, 1.0);
        vantor::mem_write_f64(rdram, kGroundNormalLimit, -0.5);
        vantor::mem_write_f64(rdram, kLandedPushZ, 0.5);
        distance = std::make_unique<test_support::FakeFunction>(0x800187D8, [](uint8_t* rdram, MipsContext* c) {
            const float x = MEM_F32(game::reg32(c, 4));
            game::set_freg(c, 0, game::reg32(c, 5) == 0 ? 1000.0f - x : x - 1000.0f);
        });
        Region r0;
        r0.add_floor_square(0, 0, 1000, 1000, 0, kPolySolid);
        const auto w = static_cast<uint16_t>(r0.vertices.size());
        r0.vertices.push_back({0, 800, 0, 0});
        r0.vertices.push_back({1000, 800, 0, 0});
        r0.vertices.push_back({0, 800, 500, 0});
        r0.vertices.push_back({1000, 800, 500, 0});
        r0.polygons.push_back({w, static_cast<uint16_t>(w + 1), static_cast<uint16_t>(w + 2), kPolySolid});
        r0.polygons.push_back(
            {static_cast<uint16_t>(w + 1), static_cast<uint16_t>(w + 3), static_cast<uint16_t>(w + 2), kPolySolid});
        r0.add_floor_square(600, 0, 1000, 1000, 20, kPolySolid | kPolyStep);
        r0.nodes = {Node{0, 1000, 0, 1000, -100, 600, 1, 2, {}}, Node{0, 600, 0, 1000, -100, 600, 0, 0, {0, 1, 2, 3}},
                    Node{600, 1000, 0, 1000, -100, 600, 0, 0, {0, 1, 2, 3, 4, 5}}};
        Region r1;
        r1.add_floor_square(1000, 0, 2000, 1000, 20, kPolySolid);
        r1.nodes = {Node{1000, 2000, 0, 1000, -100, 600, 0, 0, {0, 1}}};
        // Connection 0 leads from region 0 to 1, connection 1 back.
        world_testing::Level level{{r0, r1}, {}, {{1.0f, 0.0f, 0.0f, -1000.0f, -1, 0}}};
        world_testing::add_opening_x(level.connections, 0, 1, 1000, 0, 1000, -100, 600);
        world_testing::build_level(rdram, &ctx, level, 0x80400000);
    }

    struct Frame {
        int32_t x, y, z; // 1/1024 units
        bool landed;
        int16_t region;
    };

    // One frame of the object step: gravity, movement, collision, ground check and the
    // region under the object.
    Frame step() {
        MEM_BU(kShape + shape::kLanded) = 0;
        MEM_W(kShape + shape::kVelocity + 8) = MEM_W(kShape + shape::kVelocity + 8) - 1024;
        for (uint32_t k = 0; k < 3; k++) MEM_W(kShape + 4 * k) = MEM_W(kShape + 4 * k) + MEM_W(kShape + 0x18 + 4 * k);
        call(func_80023700);
        call(func_800231B0, {kObject});
        call(func_8002371C, {kObject});
        test_support::CallArgs args;
        args.f12 = static_cast<float>(MEM_W(kShape) / 1024);
        args.f14 = static_cast<float>(MEM_W(kShape + 4) / 1024);
        args.ints = {0, 0, game::float_to_bits(static_cast<float>(MEM_W(kShape + 8) / 1024))};
        MEM_H(kShape + body::kRegion) = static_cast<int16_t>(call(func_800153E4, args).v0_32());
        return {MEM_W(kShape), MEM_W(kShape + 4), MEM_W(kShape + 8), MEM_BU(kShape + shape::kLanded) != 0,
                MEM_H(kShape + body::kRegion)};
    }

    std::unique_ptr<test_support::FakeFunction> distance;
};

TEST_F(Scene, ASphereLandsSlidesAlongAWallClimbsAStepAndCrossesIntoTheNextRegion) {
    MEM_WU(kObject + object::kShape) = kShape;
    MEM_W(kShape) = 0;
    MEM_W(kShape + 4) = 600 * 1024;
    MEM_W(kShape + 8) = 300 * 1024;
    MEM_W(kShape + 0x18) = 20 * 1024;
    MEM_W(kShape + 0x1C) = 8 * 1024;
    MEM_H(kShape + body::kRadius) = 40;
    MEM_H(kShape + body::kCentreOffset) = 40;
    std::vector<Frame> frames;
    for (int i = 0; i < 60; i++) frames.push_back(step());

    // Falling until frame 23, where it lands on the floor at 0.
    for (int i = 1; i < 23; i++) {
        EXPECT_LT(frames[i].z, frames[i - 1].z) << i;
        EXPECT_FALSE(frames[i].landed) << i;
    }
    EXPECT_TRUE(frames[23].landed);
    EXPECT_EQ(frames[23].z, 0);
    // The wall at y = 800 stops it 40 (its radius) short and it slides along at full speed.
    for (int i = 0; i < 60; i++) EXPECT_LE(frames[i].y, 760 * 1024) << i;
    for (int i = 20; i < 60; i++) EXPECT_GE(frames[i].y, 759 * 1024) << i;
    EXPECT_NEAR(frames[27].x - frames[26].x, 20 * 1024, 2) << "the float round trip may lose the last 1/1024";
    // The step at x = 600 lifts it; over the step it never sinks below the step's top.
    EXPECT_GT(frames[28].z, 0);
    EXPECT_TRUE(frames[28].landed) << "step polygons land";
    for (int i = 28; i < 60; i++) {
        if (frames[i].x >= 640 * 1024) {
            EXPECT_GE(frames[i].z, 20 * 1024 - 1) << i;
        }
    }
    // Through the connection into region 1, standing on its floor at 20.
    for (int i = 0; i < 50; i++) EXPECT_EQ(frames[i].region, 0) << i;
    for (int i = 50; i < 60; i++) {
        EXPECT_EQ(frames[i].region, 1) << i;
        EXPECT_TRUE(frames[i].landed) << i;
        EXPECT_NEAR(frames[i].z, 20 * 1024, 1) << i;
    }
    EXPECT_NEAR(frames[59].x - frames[58].x, 20 * 1024, 2);
    EXPECT_GT(frames[59].x, 1180 * 1024);
}

} // namespace

} // namespace collision_scene_test
