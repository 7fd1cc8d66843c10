// Surfaces: flowing floors and ceilings, the ceiling states over a ceiling-walk floor, the
// eased value, and the nearest level edge.
#include <game/world/collision.h>
#include <game/world/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <world_testing/level.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace surfaces_test {

namespace {

using namespace game::world;
using test_support::FakeFunction;
using world_testing::Node;
using world_testing::Region;

constexpr uint32_t kObject = 0x80380000, kShape = 0x80380100;
constexpr uint32_t kPoint = 0x80380200, kResult = 0x80380300;

class Surfaces : public test_support::GameMemoryTest {
protected:
    // The table at 0x801D3340 holds 16384 × sin(i / 4096 of a turn), so index 1024 is 16384. The
    // body at 0x80061028 logs a0 and a1 and returns angles[n - 1] on the n-th call, and at()
    // throws if too few angles are queued.
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::world::register_functions();
        for (uint32_t i = 0; i < 4096; i++) {
            MEM_H(0x801D3340 + 2 * i) =
                static_cast<int16_t>(std::lround(16384.0 * std::sin(2.0 * std::numbers::pi * i / 4096.0)));
        }
        fake(0x80061028, [this](uint8_t*, MipsContext* c) {
            angle_args.push_back({game::reg32s(c, 4), game::reg32s(c, 5)});
            game::set_reg32(c, 2, static_cast<uint32_t>(angles.at(angle_args.size() - 1)));
        });
        fake(0x8001CEC0, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, 0.0f); });
        fake(game::kEndlessStop, [](uint8_t*, MipsContext*) { throw test_support::GameStopped(); });
    }
    void fake(uint32_t addr, FakeFunction::Body body) {
        fakes.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    }

    // Region 0: a flowing floor square over [0, 1000]^2 at height 0 (polygons 0, 1) with
    // texture 3, its first edge from (0, 0) to (0, 1000) with texture (s, t) from (0, 0)
    // to (64, 32).
    void build() {
        Region r;
        r.add_floor_square(0, 0, 1000, 1000, 0, kPolySolid | 0x200);
        for (world_testing::Polygon& p : r.polygons) p.texture = 3;
        r.vertices[1].s = 64;
        r.vertices[1].t = 32;
        r.nodes = {Node{-2000, 2000, -2000, 2000, -2000, 2000, 0, 0, {0, 1}}};
        world_testing::Level level{{r}};
        level.textures.resize(4);
        level.textures[3].flags = 4;
        level.textures[3].scroll = 5;
        world_testing::build_level(rdram, &ctx, level);
    }
    // Rewrites the flags and push speed of texture record i of the level in memory.
    void texture(uint32_t i, uint32_t flags, uint8_t speed) {
        MEM_WU(MEM_WU(0x801329BC) + 16 * i + 8) = flags;
        MEM_BU(MEM_WU(0x801329BC) + 16 * i + 13) = speed;
    }
    // An object standing on polygon 0 (its floor kept), at whole-unit height z.
    void place(int32_t z) {
        MEM_WU(0x801D5D08) = kObject;
        MEM_WU(kObject + 0x98) = 0;
        MEM_WU(kObject + 0x14) = kShape;
        MEM_H(kObject + 0x3E) = 0x4000;
        MEM_W(kShape) = 500 * 1024;
        MEM_W(kShape + 4) = 500 * 1024;
        MEM_W(kShape + 8) = z * 1024;
        MEM_H(kShape + body::kRadius) = 20;
        MEM_H(kShape + body::kCentreOffset) = 10;
        MEM_H(kShape + body::kRegion) = 0;
        MEM_BU(kShape + body::kFloorFound) = 1;
        MEM_BU(kShape + body::kFloorRegion) = 0;
        MEM_H(kShape + body::kFloorPolygon) = 0;
        MEM_BU(kShape + body::kCeilingRegion) = 0;
        MEM_H(kShape + body::kCeilingPolygon) = -1;
        MEM_BU(kShape + 0x5A) = 1;
    }

    std::vector<int32_t> angles;
    std::vector<std::array<int32_t, 2>> angle_args;
    std::vector<std::unique_ptr<FakeFunction>> fakes;
};

TEST_F(Surfaces, AFlowingFloorPushesAlongItsTextureDirection) {
    build();
    place(0);
    angles = {100, 612}; // edge angle, texture angle: flow angle 512 (an eighth of a turn)
    call(func_80011CC4);
    // The angle routine gets the edge's (dx, dy) as (0, 1000 << 10), then the texture's (t, s)
    // difference (32 << 10, 64 << 10).
    EXPECT_EQ(angle_args, (std::vector<std::array<int32_t, 2>>{{0, 1000 << 10}, {32 << 10, 64 << 10}}));
    // Index 1536 is 512 + 1024, the cosine at 512. Worked: 16384 × 0.7071 rounds to 11585, and / 4
    // gives 2896, so x and y each gain 5 × 2896 = 14480.
    const int32_t c = MEM_H(0x801D3340 + 2 * 1536) / 4, s = MEM_H(0x801D3340 + 2 * 512) / 4;
    EXPECT_EQ(MEM_W(kShape), 500 * 1024 + 5 * c);
    EXPECT_EQ(MEM_W(kShape + 4), 500 * 1024 + 5 * s);
    EXPECT_EQ(MEM_W(0x80127E20), 3) << "the texture looked up";

    struct Case {
        const char* what;
        uint32_t flags;
        uint8_t speed;
        uint8_t landed;
    };
    for (const Case& k : {Case{"speed 0", 4, 0, 1}, Case{"never pushes", 0x40000004, 5, 1},
                          Case{"not a flowing texture", 0, 5, 1}, Case{"not landed", 4, 5, 0}}) {
        texture(3, k.flags, k.speed);
        place(0);
        MEM_BU(kShape + 0x5A) = k.landed;
        angle_args.clear();
        call(func_80011CC4);
        EXPECT_EQ(MEM_W(kShape), 500 * 1024) << k.what;
        EXPECT_EQ(MEM_W(kShape + 4), 500 * 1024) << k.what;
    }
}

TEST_F(Surfaces, CeilingStatesOverACeilingWalkFloor) {
    build();
    place(100); // top 120, centre height 10: the sphere spans 110 .. 130
    MEM_BU(kShape + body::kOnMarked) = 1;
    MEM_H(kShape + body::kCeilingPolygon) = 1; // found: the search keeps it
    texture(3, 0, 0);                          // nothing flows
    struct Step {
        int32_t ceiling;
        uint8_t state;
        int32_t vx_after;
    };
    // Touching first clears the horizontal velocity, once; staying in contact keeps it.
    for (const Step& s : {Step{125, 1, 0}, Step{125, 1, 77}, Step{200, 2, 77}, Step{100, 0, 77}, Step{125, 1, 0}}) {
        MEM_W(kShape + 0x18) = 77;
        MEM_W(kShape + body::kCeilingHeight) = s.ceiling * 1024;
        call(func_80011CC4);
        EXPECT_EQ(MEM_BU(kShape + 0x5B), s.state) << s.ceiling;
        EXPECT_EQ(MEM_W(kShape + 0x18), s.vx_after) << s.ceiling;
    }
    // A flowing ceiling pushes in states 1 and 2; no ceiling polygon, no push.
    texture(3, 4, 5);
    angles = {0, 0, 0, 0};
    MEM_W(kShape + body::kCeilingHeight) = 200 * 1024;
    call(func_80011CC4);
    // With every angle 0 the push runs along x: table index 1024 gives 16384 / 4 = 4096, times
    // speed 5.
    EXPECT_EQ(MEM_W(kShape), 500 * 1024 + 5 * 4096);
    place(100);
    MEM_BU(kShape + body::kOnMarked) = 1;
    MEM_H(kObject + 0x3E) = 0x4000;
    MEM_H(kShape + body::kCeilingPolygon) = -1;
    MEM_W(kShape + body::kCeilingHeight) = 200 * 1024;
    angle_args.clear();
    call(func_80011CC4);
    EXPECT_TRUE(angle_args.empty());
}

TEST_F(Surfaces, EasedValueMovesByEight) {
    build();
    place(0);
    texture(3, 0, 0);
    MEM_H(kShape + 0x50) = 20;
    std::vector<int16_t> seen;
    for (int i = 0; i < 3; i++) {
        call(func_80011CC4);
        seen.push_back(MEM_H(kShape + 0x52));
    }
    // The value at 0x52 steps toward the target at 0x50 by at most 8 per call: 8, 16, then only 4
    // more to reach 20. With 0x40000 in the object's first word it jumps straight to -100.
    EXPECT_EQ(seen, (std::vector<int16_t>{8, 16, 20}));
    MEM_H(kShape + 0x50) = -100;
    MEM_WU(kObject) = 0x40000;
    call(func_80011CC4);
    EXPECT_EQ(MEM_H(kShape + 0x52), -100);
}

// ---- Nearest edge ------------------------------------------------------------------------

class Edges : public Surfaces {
protected:
    void SetUp() override {
        Surfaces::SetUp();
        // The edge query: nearest point of segment a-b to p, distance negative behind a.
        fake(0x8000A5FC, [](uint8_t* rdram, MipsContext* c) {
            const uint32_t out = game::reg32(c, 4), p = game::reg32(c, 5), a = game::reg32(c, 6), b = game::reg32(c, 7);
            // u = (p - a) · (b - a) / |b - a|², clamped to 0..1, gives the foot a + u(b - a). Its
            // distance is written at out + 12 and returned in f0.
            double u_num = 0, len = 0;
            for (uint32_t k = 0; k < 3; k++) {
                const double ab = MEM_F32(b + 4 * k) - MEM_F32(a + 4 * k);
                u_num += (MEM_F32(p + 4 * k) - MEM_F32(a + 4 * k)) * ab;
                len += ab * ab;
            }
            const double u = std::clamp(u_num / len, 0.0, 1.0);
            double d2 = 0;
            for (uint32_t k = 0; k < 3; k++) {
                const double q = MEM_F32(a + 4 * k) + u * (MEM_F32(b + 4 * k) - MEM_F32(a + 4 * k));
                MEM_F32(out + 4 * k) = static_cast<float>(q);
                d2 += (MEM_F32(p + 4 * k) - q) * (MEM_F32(p + 4 * k) - q);
            }
            const float d = static_cast<float>(std::sqrt(d2)) * (u_num < 0 ? -1.0f : 1.0f);
            MEM_F32(out + 12) = d;
            game::set_freg(c, 0, d);
        });
    }
    // Two leaves split at x = 100. Polygon 0 (left, not an edge, flag 0x40), polygon 1
    // (left, edge from (0, 0, 0) to (100, 0, 0)), polygon 2 (right, edge from (150, 0, 0)
    // to (150, 100, 0), flag 0x40).
    void build_edges() {
        Region r;
        r.vertices = {{10, 10, 5, 0}, {20, 10, 5, 0}, {10, 20, 5, 0},   {0, 0, 0, 0},  {100, 0, 0, 0},
                      {0, 50, 0, 0},  {150, 0, 0, 0}, {150, 100, 0, 0}, {200, 0, 0, 0}};
        r.polygons = {{0, 1, 2, 0x40}, {3, 4, 5, 0x80000}, {6, 7, 8, 0x80040}};
        r.nodes = {Node{0, 300, 0, 300, -50, 50, 1, 2, {}}, Node{0, 100, 0, 100, -50, 50, 0, 0, {0, 1}},
                   Node{100, 300, 0, 300, -50, 50, 0, 0, {2}}};
        world_testing::build_level(rdram, &ctx, {{r}});
    }
    // The point is in raw units and the half size in whole units. The eight result words are
    // preset to 0x5555 so that any left unwritten stand out.
    void search(int32_t x, int32_t y, int32_t z, uint32_t half) {
        MEM_W(kPoint) = x;
        MEM_W(kPoint + 4) = y;
        MEM_W(kPoint + 8) = z;
        for (uint32_t i = 0; i < 32; i += 4) MEM_W(kResult + i) = 0x5555;
        call(func_80021820, {kPoint, half, kResult});
    }
    // The nearest point comes first in raw units, then the distance at byte 12 in whole units. A
    // flag byte follows at 16 and a direction at 20..28.
    std::array<int32_t, 4> point_and_distance() {
        return {MEM_W(kResult), MEM_W(kResult + 4), MEM_W(kResult + 8), MEM_W(kResult + 12)};
    }
    std::array<int32_t, 4> flag_and_direction() {
        return {MEM_BU(kResult + 16), MEM_W(kResult + 20), MEM_W(kResult + 24), MEM_W(kResult + 28)};
    }
};

TEST_F(Edges, NearestEdgeInReach) {
    build_edges();
    search(50 * 1024, 30 * 1024 + 1023, 0, 40);
    // The foot on polygon 1's edge (0,0,0)-(100,0,0) is (50,0,0). A y of 30 × 1024 + 1023 gives
    // distance 30, and the direction is first vertex minus second, (0 - 100, 0, 0).
    EXPECT_EQ(point_and_distance(), (std::array<int32_t, 4>{50 * 1024, 0, 0, 30}));
    EXPECT_EQ(flag_and_direction(), (std::array<int32_t, 4>{1, -100, 0, 0}));
    EXPECT_EQ(MEM_W(0x801335A0), 10);
    EXPECT_EQ(MEM_W(0x801335A4), 90);

    // A point behind the edge's start: its distance is negative and counts by magnitude.
    search(-20 * 1024, 0, 0, 40);
    EXPECT_EQ(point_and_distance(), (std::array<int32_t, 4>{0, 0, 0, 20}));
}

TEST_F(Edges, HalfSizeZeroFindsAnEdgeOnTheBoxBorder) {
    build_edges();
    search(300 * 1024, 50 * 1024, 0, 0); // on the right leaf's border x = 300
    // Half size 0 still reaches the right leaf. There the edge (150,0)-(150,100) has foot (150,50)
    // at distance 150, and direction (0, 0 - 100, 0).
    EXPECT_EQ(point_and_distance(), (std::array<int32_t, 4>{150 * 1024, 50 * 1024, 0, 150}));
    EXPECT_EQ(flag_and_direction(), (std::array<int32_t, 4>{0, 0, -100, 0}));
}

TEST_F(Edges, NoEdgeInReachReportsPolygonZero) {
    build_edges();
    search(50 * 1024, 280 * 1024, 0, 10); // no leaf in reach
    // With no leaf in reach the distance stays 9999 and the point stays zero.
    EXPECT_EQ(point_and_distance(), (std::array<int32_t, 4>{0, 0, 0, 9999}));
    EXPECT_EQ(flag_and_direction(), (std::array<int32_t, 4>{0, -10, 0, 0})) << "polygon 0: flag 0x40, (10 - 20, 0, 0)";
}

} // namespace

} // namespace surfaces_test
