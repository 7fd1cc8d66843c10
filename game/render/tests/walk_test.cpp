#include <game/render/functions.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <render_testing/forward_view.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <world_testing/level.h>

namespace walk_test {

namespace {

using namespace game::render;
using test_support::FakeFunction;
using test_support::GameStopped;
using world_testing::Connection;
using world_testing::Node;
using world_testing::Region;

constexpr uint32_t kPlayerShp = 0x80390000;

struct Rect {
    int left, right, top, bottom;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.left << ", " << r.right << ", " << r.top << ", " << r.bottom << ")";
}

class WalkTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::world::register_functions();
        game::render::register_functions();
        // Projection entries the view leaves alone are zero.
        for (uint32_t i = 0; i < 16; i++) MEM_F32(kViewProjection + 4 * i) = 0.0f;
        render_testing::put_forward_view(rdram);
        MEM_W(kViewLeft) = 0;
        MEM_W(kViewTop) = 0;
        MEM_WU(kPlayerShape) = kPlayerShp;
        MEM_H(kPlayerShp + 0x4E) = 0;
    }

    // Four rooms along x, 1000 units each; openings of 200 x 200 in the middle of each wall.
    void corridor(bool door_1_2_open = true, bool direct_0_2 = false) {
        for (int r = 0; r < 4; r++) {
            const auto x0 = static_cast<int16_t>(1000 * r);
            Region region;
            region.nodes = {{x0, static_cast<int16_t>(x0 + 1000), 0, 1000, 0, 1000, 1, 2},
                            {x0, static_cast<int16_t>(x0 + 1000), 0, 300, 0, 1000},
                            {x0, static_cast<int16_t>(x0 + 1000), 300, 1000, 0, 1000}};
            regions_.push_back(region);
        }
        for (uint16_t r = 0; r < 3; r++) {
            world_testing::add_opening_x(conns_, r, uint16_t(r + 1), 1000 * (r + 1), 400, 600, 400, 600);
        }
        if (!door_1_2_open) {
            conns_[2].open = false;
            conns_[3].open = false;
        }
        if (direct_0_2) {
            world_testing::add_opening_x(conns_, 0, 2, 1000, 650, 750, 400, 600);
        }
        world_testing::build_level(rdram, &ctx, {regions_, conns_});
    }

    // What the level draw does around the walk.
    void level_draw(uint32_t start) {
        call(func_800191A8);
        call(func_80013E90, {start});
        for (uint32_t i = 0; i < 20; i++) MEM_WU(kPlaneSets + 4 * i) = MEM_WU(kViewPlanes + 4 * i);
        MEM_W(kPlaneCounts) = 5;
        const uint32_t slot = call(func_800189F4, {start}).v0_32();
        MEM_H(slot + 2) = 0;
        MEM_H(slot + 4) = 320;
        MEM_H(slot + 6) = 0;
        MEM_H(slot + 8) = 240;
        call(func_80018DB4, {start, 0});
        MEM_WU(kCurPlaneSet) = kViewPlanes;
        MEM_W(kCurPlaneCount) = 5;
        call(func_80013E90, {start});
        call(func_80014CAC);
    }
    uint32_t region(uint32_t r) { return MEM_WU(game::world::kRegions) + 68 * r; }
    int depth(uint32_t r) { return MEM_B(kRegionDepths + r); }
    Rect rect_of(uint32_t r) {
        const uint32_t s = kSlots + 10 * MEM_BU(region(r) + 4);
        return {MEM_H(s + 2), MEM_H(s + 4), MEM_H(s + 6), MEM_H(s + 8)};
    }
    std::vector<int> states(uint32_t r) {
        std::vector<int> out;
        const uint32_t base = MEM_WU(region(r) + 36);
        for (uint32_t n = 0; n < MEM_HU(region(r) + 20); n++) out.push_back(MEM_BU(base + n));
        return out;
    }
    std::vector<Region> regions_;
    std::vector<Connection> conns_;
};

TEST_F(WalkTest, CorridorMarksDepthsSlotsRectanglesAndCulls) {
    corridor();
    level_draw(0);
    EXPECT_EQ(MEM_W(kSlotCount), 4);
    for (uint32_t r = 0; r < 4; r++) {
        EXPECT_EQ(MEM_BU(region(r)), 1) << r;
        EXPECT_EQ(depth(r), int(r) + 1) << r;
        EXPECT_EQ(MEM_BU(kSlots + 10 * r), r); // slots in the order reached
    }
    EXPECT_EQ(rect_of(0), (Rect{0, 320, 0, 240}));
    EXPECT_EQ(rect_of(1), (Rect{124, 196, 92, 148}));
    EXPECT_EQ(rect_of(2), (Rect{145, 174, 108, 132}));
    EXPECT_EQ(rect_of(3), (Rect{149, 170, 111, 128}));
    // The low strip (y below 300) of the far rooms lies outside the narrowed view.
    EXPECT_EQ(states(3), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(states(2), (std::vector<int>{2, 1, 0}));
    // In the start room the view planes alone decide: everything ahead is partly in view.
    EXPECT_EQ(states(0), (std::vector<int>{2, 0, 0}));
}

TEST_F(WalkTest, ClosedDoorHidesWhatIsBehindIt) {
    corridor(false);
    level_draw(0);
    EXPECT_EQ(MEM_W(kSlotCount), 2);
    EXPECT_EQ(MEM_BU(region(2)), 0);
    EXPECT_EQ(MEM_BU(region(3)), 0);
    EXPECT_EQ(depth(2), 0);
    EXPECT_EQ(MEM_BU(region(2) + 4), 0xFF);

    // Opening the door sets both records; the walk then reaches the far rooms again.
    MEM_H(0x80380000 + 46) = 2;
    MEM_H(0x80380000 + 48) = 3;
    call(func_80019890, {0x80380000, 5});
    level_draw(0);
    EXPECT_EQ(MEM_W(kSlotCount), 4);
    call(func_80019890, {0x80380000, 0});
    EXPECT_EQ(MEM_BU(MEM_WU(kConnections) + 2 * 72 + 4), 0);
    EXPECT_EQ(MEM_BU(MEM_WU(kConnections) + 3 * 72 + 4), 0);
}

TEST_F(WalkTest, RegionReachedTwiceGetsTheUnionAndTheSmallerDepth) {
    corridor(true, true);
    level_draw(0);
    EXPECT_EQ(depth(2), 2); // first at depth 2 through room 1, then at depth 1 directly
    EXPECT_EQ(depth(3), 4);
    EXPECT_EQ(rect_of(2), (Rect{145, 244, 92, 148}));
    EXPECT_EQ(MEM_W(kSlotCount), 4);
}

TEST_F(WalkTest, WeatherBookkeeping) {
    corridor();
    // Room 2 is of the special kind: the first opening into it is remembered.
    MEM_BU(region(2) + 2) = 1;
    MEM_BU(kWeatherByte) = 0;
    level_draw(0);
    EXPECT_EQ(MEM_BU(kWeatherByte), 2);
    EXPECT_EQ(MEM_WU(kWeatherConnection), MEM_WU(kConnections) + 2 * 72);

    // From a special room into the player's room.
    MEM_BU(region(2) + 2) = 0;
    MEM_BU(region(0) + 2) = 1;
    MEM_H(kPlayerShp + 0x4E) = 1;
    MEM_BU(kWeatherByte) = 0;
    level_draw(0);
    EXPECT_EQ(MEM_BU(kWeatherByte), 3);
    EXPECT_EQ(MEM_WU(kWeatherConnection), MEM_WU(kConnections));
}

TEST_F(WalkTest, EyeOnAConnectionPlaneDoesNotLookThrough) {
    corridor();
    MEM_F32(kEyePoint) = 1000.0f; // on the wall of the first opening
    EXPECT_EQ(call(func_80018828, {0}).v0, 1u);
    MEM_F32(kEyePoint) = 999.5f;
    EXPECT_EQ(call(func_80018828, {0}).v0, 0u);
    MEM_F32(kEyePoint) = 1000.0f;
    level_draw(0);
    EXPECT_EQ(MEM_W(kSlotCount), 1);
    EXPECT_EQ(MEM_BU(region(1)), 0);
}

TEST_F(WalkTest, EleventhRegionAndDepthTwentyThreeStop) {
    std::vector<Region> many(12, Region{{{0, 10, 0, 10, 0, 10}}});
    world_testing::build_level(rdram, &ctx, {many});
    FakeFunction stop = test_support::fake_endless_stop();
    call(func_800191A8);
    for (uint32_t r = 0; r < 10; r++) EXPECT_EQ(call(func_800189F4, {r}).v0_32(), kSlots + 10 * r);
    EXPECT_EQ(call(func_800189F4, {3}).v0_32(), kSlots + 30); // a region keeps its slot
    EXPECT_THROW(call(func_800189F4, {10}), GameStopped);

    EXPECT_THROW(call(func_80018DB4, {5, 23}), GameStopped);
    EXPECT_EQ(MEM_BU(region(5)), 1);
    EXPECT_EQ(depth(5), 24);
    call(func_80018DB4, {6, 22}); // no connections: returns
    EXPECT_EQ(depth(6), 23);
}

TEST_F(WalkTest, NodeCullingCountsFromTwo) {
    // One node fully inside three planes and cut by two: taken whole with its children.
    std::vector<Region> level(1);
    level[0].nodes = world_testing::box_tree(0, 100, 0, 100, 0, 100, 2);
    world_testing::build_level(rdram, &ctx, {level});
    call(func_80013E90, {0});
    const uint32_t set = 0x80370000;
    auto plane = [&](uint32_t i, float a, float b, float c, float d) {
        MEM_F32(set + 16 * i) = a;
        MEM_F32(set + 16 * i + 4) = b;
        MEM_F32(set + 16 * i + 8) = c;
        MEM_F32(set + 16 * i + 12) = d;
    };
    plane(0, 1, 0, 0, 10);  // x > -10: all corners
    plane(1, 0, 1, 0, 10);  // all
    plane(2, 0, 0, 1, 10);  // all
    plane(3, -1, 0, 0, 50); // x < 50: cut
    plane(4, 0, -1, 0, 50); // y < 50: cut
    MEM_WU(kCurPlaneSet) = set;
    MEM_W(kCurPlaneCount) = 5;
    call(func_800191A8);
    call(func_80014CAC);
    EXPECT_EQ(states(0), std::vector<int>(7, 0));

    // All corners inside every one of five planes: the count reaches 7, not 5; the
    // leaves still end visible one by one.
    plane(3, -1, 0, 0, 200);
    plane(4, 0, -1, 0, 200);
    call(func_800191A8);
    call(func_80014CAC);
    EXPECT_EQ(states(0), (std::vector<int>{2, 2, 2, 0, 0, 0, 0}));

    // No planes: every inner node partly visible, every leaf visible.
    MEM_W(kCurPlaneCount) = 0;
    call(func_800191A8);
    call(func_80014CAC);
    EXPECT_EQ(states(0), (std::vector<int>{2, 2, 2, 0, 0, 0, 0}));

    // A plane with no corner inside culls: the node keeps state 1.
    plane(0, 1, 0, 0, -200);
    MEM_W(kCurPlaneCount) = 1;
    call(func_800191A8);
    call(func_80014CAC);
    EXPECT_EQ(states(0), std::vector<int>(7, 1));
    // A second plane set in the same frame only adds visible nodes.
    plane(0, 1, 0, 0, -60); // x > 60: only the upper half along x
    call(func_80014CAC);
    EXPECT_EQ(states(0)[0], 2);
    EXPECT_EQ(states(0)[1], 1);
}

TEST_F(WalkTest, CyclicNodeTreesStopTheWalks) {
    // Node 1 is its own first child.
    std::vector<Region> level(1);
    level[0].nodes = {{0, 100, 0, 100, 0, 100, 1, 2}, {0, 50, 0, 100, 0, 100, 1, 2}, {50, 100, 0, 100, 0, 100, 0, 1}};
    world_testing::build_level(rdram, &ctx, {level});
    call(func_80013E90, {0});
    FakeFunction stop = test_support::fake_endless_stop();
    const uint32_t state_bytes = MEM_WU(region(0) + 36);
    for (uint32_t n = 0; n < 3; n++) MEM_BU(state_bytes + n) = 2;
    const std::string line = "[Game] func_%08X: the tree of region 0 is deeper than its 3 nodes\n";
    auto expect_stop = [&](MipsFunction* f, std::initializer_list<uint32_t> args, uint32_t addr) {
        testing::internal::CaptureStderr();
        EXPECT_THROW(call(f, args), GameStopped);
        char text[128];
        std::snprintf(text, sizeof(text), line.c_str(), addr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), text);
    };
    expect_stop(func_80014848,
                {0, std::bit_cast<uint32_t>(10.0f), std::bit_cast<uint32_t>(10.0f), std::bit_cast<uint32_t>(10.0f)},
                0x80014848);
    expect_stop(func_800144A4, {0}, 0x800144A4);
    for (uint32_t n = 0; n < 3; n++) MEM_BU(state_bytes + n) = 2; // the stop above left some at 0
    MEM_W(kCurPlaneCount) = 0;                                    // no planes: every inner node is partly visible
    expect_stop(func_80014510, {0}, 0x80014510);
    // The depth counts are back at zero: a sound tree walks as before.
    level[0].nodes = world_testing::box_tree(0, 100, 0, 100, 0, 100, 2);
    world_testing::build_level(rdram, &ctx, {level});
    call(func_80013E90, {0});
    call(func_800191A8);
    call(func_80014CAC);
    EXPECT_EQ(states(0), (std::vector<int>{2, 2, 2, 0, 0, 0, 0}));
}

TEST_F(WalkTest, NodeSpheresAndPointInTheVisibleTree) {
    std::vector<Region> level(1);
    level[0].nodes = {{-3, 0, 0, 5, -4, -1, 1, 2}, {-3, -2, 0, 5, -4, -1}, {-2, 0, 0, 5, -4, -1}};
    world_testing::build_level(rdram, &ctx, {level});
    call(func_80013E90, {0});
    call(func_80015284);
    const uint32_t spheres = MEM_WU(region(0) + 24);
    EXPECT_EQ(MEM_F32(spheres), -1.0f); // -3 / 2 toward zero
    EXPECT_EQ(MEM_F32(spheres + 4), 2.0f);
    EXPECT_EQ(MEM_F32(spheres + 8), -2.0f);
    EXPECT_FLOAT_EQ(MEM_F32(spheres + 12), std::sqrt(4.0f + 4.0f + 4.0f));
    EXPECT_EQ(MEM_F32(spheres + 16), -2.0f); // (-3 + -2) / 2

    const uint32_t st = MEM_WU(region(0) + 36);
    auto query = [&](float x, float y, float z) {
        return call(func_80014848,
                    {0, std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z)})
            .v0_32();
    };
    MEM_BU(st) = 0;
    MEM_BU(st + 1) = 1;
    MEM_BU(st + 2) = 1;
    EXPECT_EQ(query(-2.5f, 1, -2), 1u); // wholly visible: children not visited
    EXPECT_EQ(query(0, 5, -1), 1u);     // bounds count as inside
    EXPECT_EQ(query(0.5f, 1, -2), 0u);
    MEM_BU(st) = 2;
    EXPECT_EQ(query(-2.5f, 1, -2), 0u);
    MEM_BU(st + 2) = 0;
    EXPECT_EQ(query(-2.0f, 1, -2), 1u); // first child culled, second answers
    MEM_BU(st) = 1;
    EXPECT_EQ(query(-1, 1, -2), 0u);
}

TEST_F(WalkTest, DoorBindingNearestAndReverse) {
    corridor();
    FakeFunction stop = test_support::fake_endless_stop();
    const uint32_t door = 0x80380000;
    // Near the second wall (x = 2000): records 2 (1 -> 2) and 3 (2 -> 1).
    call(func_80019928, {1990 * 1024, 500 * 1024, 500 * 1024, door});
    EXPECT_EQ(MEM_H(door + 46), 2);
    EXPECT_EQ(MEM_H(door + 48), 3);

    // A tie keeps the earlier record.
    call(func_80019928, {3000 * 1024, 500 * 1024, 500 * 1024, door});
    EXPECT_EQ(MEM_H(door + 46), 4);
    EXPECT_EQ(MEM_H(door + 48), 5);

    // No reverse record: the game stops.
    MEM_H(MEM_WU(kConnections) + 5 * 72 + 2) = 3;
    MEM_H(door + 46) = 77;
    EXPECT_THROW(call(func_80019928, {3000 * 1024, 500 * 1024, 500 * 1024, door}), GameStopped);
    EXPECT_EQ(MEM_H(door + 46), 77);

    // No connection at all: the game stops without reading a record before the array.
    MEM_WU(kConnectionCount) = 0;
    MEM_WU(kConnections) = 0x80000000; // a record before it would lie outside the image
    EXPECT_THROW(call(func_80019928, {0, 0, 0, door}), GameStopped);
    EXPECT_EQ(MEM_H(door + 46), 77);
}

TEST_F(WalkTest, ClipTableAndOverClippedOpenings) {
    const uint32_t in = 0x80360000, plane = 0x80361000;
    auto put = [&](uint32_t poly, const std::vector<std::array<float, 3>>& pts) {
        MEM_B(poly) = static_cast<int8_t>(pts.size());
        for (uint32_t i = 0; i < pts.size(); i++)
            for (uint32_t k = 0; k < 3; k++) MEM_F32(poly + 4 + 12 * i + 4 * k) = pts[i][k];
    };
    auto points = [&](uint32_t poly) {
        std::vector<std::array<float, 3>> out;
        for (int i = 0; i < MEM_B(poly); i++)
            out.push_back({MEM_F32(poly + 4 + 12 * i), MEM_F32(poly + 8 + 12 * i), MEM_F32(poly + 12 + 12 * i)});
        return out;
    };
    auto set_plane = [&](float a, float b, float c, float d) {
        MEM_F32(plane) = a;
        MEM_F32(plane + 4) = b;
        MEM_F32(plane + 8) = c;
        MEM_F32(plane + 12) = d;
    };
    put(in, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    // All inside (a vertex on the plane counts as inside): nothing clipped.
    set_plane(1, 0, 0, 0);
    EXPECT_EQ(call(func_80018518, {plane, in, kClipBuffer}).v0, 0u);
    EXPECT_EQ(MEM_B(kClipBuffer), 0);
    // x <= 2 kept: in-out gives the intersection, out-out nothing, out-in intersection then next.
    set_plane(-1, 0, 0, 2);
    EXPECT_EQ(call(func_80018518, {plane, in, kClipBuffer}).v0, 1u);
    using P = std::array<float, 3>;
    EXPECT_EQ(points(kClipBuffer), (std::vector<P>{{2, 0, 0}, {2, 4, 0}, {0, 4, 0}, {0, 0, 0}}));
    // All outside: an empty result.
    set_plane(-1, 0, 0, -10);
    EXPECT_EQ(call(func_80018518, {plane, in, kClipBuffer}).v0, 1u);
    EXPECT_EQ(MEM_B(kClipBuffer), 0);
    MEM_B(in) = 0;
    EXPECT_EQ(call(func_80018518, {plane, in, kClipBuffer}).v0, 0u);

    // Nine points clipped at one corner would need ten: the plane is dropped and the
    // word after the clip buffer stays untouched.
    std::vector<P> nine;
    for (int i = 0; i < 9; i++) {
        const double a = 2 * 3.14159265358979 * i / 9;
        nine.push_back({static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a)), 0.0f});
    }
    put(in, nine);
    MEM_WU(kClipBuffer + kPortalSize) = 0x5AFE5AFE;
    set_plane(-1, 0, 0, 90); // cuts off the vertex at (100, 0)
    EXPECT_EQ(call(func_80018518, {plane, in, kClipBuffer}).v0, 0u);
    EXPECT_EQ(MEM_B(kClipBuffer), 0);
    EXPECT_EQ(MEM_WU(kClipBuffer + kPortalSize), 0x5AFE5AFEu);

    // Plane sets: n + 2 planes, at most ten.
    const uint32_t out = 0x80362000;
    put(in, {{1000, 400, 400}, {1000, 400, 600}, {1000, 600, 600}, {1000, 600, 400}});
    EXPECT_EQ(call(func_80018348, {in, out}).v0, 6u);
    // Each plane through the eye and an edge has the opening's centre on its positive side.
    for (uint32_t p = 0; p < 6; p++) {
        const float d = MEM_F32(out + 16 * p) * 1001 + MEM_F32(out + 16 * p + 4) * 500 +
                        MEM_F32(out + 16 * p + 8) * 500 + MEM_F32(out + 16 * p + 12);
        EXPECT_GT(d, 0.0f) << p;
    }
    put(in, nine);
    MEM_WU(out + 160) = 0x5AFE5AFE;
    EXPECT_EQ(call(func_80018348, {in, out}).v0, 10u);
    EXPECT_EQ(MEM_WU(out + 160), 0x5AFE5AFEu);
}

TEST_F(WalkTest, ProjectionKeepsTheOutputWhenWIsZero) {
    const uint32_t out = 0x80360000, p = 0x80360100;
    MEM_F32(p) = 500;
    MEM_F32(p + 4) = 300;
    MEM_F32(p + 8) = 200;
    call(func_80018870, {out, p});
    EXPECT_EQ(MEM_F32(out), 160.0f + 50.0f / 250.0f * 160.0f);
    EXPECT_EQ(MEM_F32(out + 4), 120.0f - (-50.0f / 250.0f) * 120.0f);
    EXPECT_EQ(MEM_F32(out + 8), 1.0f / 250.0f);
    MEM_F32(p) = 250;
    MEM_F32(out) = 7;
    call(func_80018870, {out, p});
    EXPECT_EQ(MEM_F32(out), 7.0f);
}

} // namespace

} // namespace walk_test
