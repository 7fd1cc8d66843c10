/*
 * Tests the world code's region, cell, plane, floor and ceiling searches by calling game functions
 * in game memory and reading back what they write. Each test builds a level from Region
 * descriptions and an optional partition tree with build. It places a body record at kBody with
 * place, calls a function by name, and checks the body's fields or the current-region words.
 * two_cell_level supplies shared geometry, and SetUp writes the slope threshold that the floor
 * search compares against. The platform tests replace the model and collision functions through
 * FakeFunction, then run the same search again against game/lib's real collision code.
 */
#include <game/lib/collision_query.h>
#include <game/lib/functions.h>
#include <game/world/collision.h>
#include <game/world/functions.h>

#include <gtest/gtest.h>

#include <string>

#include <test_support/collision_data.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <world_testing/level.h>

namespace floor_test {

namespace {

using namespace game::world;
using test_support::CallArgs;
using test_support::FakeFunction;
using world_testing::Node;
using world_testing::Region;

// Address of the body record that place fills in and that the floor and ceiling functions read and
// update.
constexpr uint32_t kBody = 0x80380000;
// Slope threshold that SetUp writes at kSteepSlope; kSlope becomes 1 only when this value is
// strictly greater than the floor plane's c, which is -1 for these squares.
constexpr double kSteep = -0.5;

// Region 0: a 200 x 100 root cell split into two leaves at x = 100. The left leaf holds a
// floor at 10 (polygons 0, 1) and a copy of polygon 0 (2); the right leaf a flag-0x20
// square at 25 (3, 4) listed before a floor at 20 (5, 6), and a ceiling at 60 (7, 8).
// Region 1 lies apart, over [300, 400] x [0, 100], with a floor at 40.
std::vector<Region> two_cell_level(bool up_facing_ceiling = false) {
    // add_floor_square adds two polygons per square. Its last argument is the floor value that
    // FloorSearchInTheCurrentRegion reads back as 128.
    Region left_right;
    left_right.add_floor_square(0, 0, 100, 100, 10, kPolySolid | kPolyMarks, 128);
    // Duplicates polygon 0 as polygon 2, so that two polygons tie on height and the lower index
    // can be seen to win.
    left_right.polygons.push_back(left_right.polygons[0]);
    // The flag-0x20 square sits below the floor at 20 in polygon order, so the floor searches must
    // step over it.
    left_right.add_floor_square(100, 0, 200, 100, 25, kPolyCeiling);
    left_right.add_floor_square(100, 0, 200, 100, 20, kPolySolid);
    left_right.add_floor_square(100, 0, 200, 100, 60, kPolySolid);
    if (up_facing_ceiling) {
        // Swapping two vertices reverses the winding, which flips the plane's c from -1 to 1, as
        // RegionPlanes checks.
        for (uint32_t p : {7u, 8u}) {
            std::swap(left_right.polygons[p].v1, left_right.polygons[p].v2);
        }
    }
    // Each node gives x, y and z bounds, two child indices (0, 0 on a leaf) and the leaf's polygon
    // indices. The root's children are nodes 1 and 2.
    left_right.nodes = {
        Node{0, 200, 0, 100, -100, 500, 1, 2, {}},
        Node{0, 100, 0, 100, -100, 500, 0, 0, {0, 1, 2}},
        Node{100, 200, 0, 100, -100, 500, 0, 0, {3, 4, 5, 6, 7, 8}},
    };
    // Polygon indices are local to each region, so this region's square is again polygons 0 and 1.
    Region apart;
    apart.add_floor_square(300, 0, 400, 100, 40, kPolySolid);
    apart.nodes = {Node{300, 400, 0, 100, -100, 500, 0, 0, {0, 1}}};
    // A region's number is its position in this vector.
    return {left_right, apart};
}

class FloorTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        // Written before every test; some tests overwrite it to move the threshold.
        vantor::mem_write_f64(rdram, kSteepSlope, kSteep);
    }
    // tree is the partition tree that func_800153E4 walks to map a point to a region; it is empty
    // unless a test needs it.
    void build(const std::vector<Region>& regions, const std::vector<world_testing::PartitionNode>& tree = {}) {
        world_testing::build_level(rdram, &ctx, {regions, {}, tree});
    }
    // Takes whole units and scales them by 1024 into the body's fixed-point fields. It resets both
    // polygon fields to -1 because func_8000B770 keeps a ceiling whose polygon is already set.
    void place(int32_t x, int32_t y, int32_t z, int16_t region = 0, int16_t centre = 0) {
        MEM_W(kBody + body::kX) = x * 1024;
        MEM_W(kBody + body::kY) = y * 1024;
        MEM_W(kBody + body::kZ) = z * 1024;
        MEM_H(kBody + body::kCentreOffset) = centre;
        MEM_H(kBody + body::kRegion) = region;
        MEM_H(kBody + body::kFloorPolygon) = -1;
        MEM_H(kBody + body::kCeilingPolygon) = -1;
    }
    // Heights come back in the same 1024-per-unit fixed point, so a floor at 10 reads as 10240.
    int32_t floor_height() { return MEM_W(kBody + body::kFloorHeight); }
    int32_t ceiling_height() { return MEM_W(kBody + body::kCeilingHeight); }
};

TEST_F(FloorTest, MakingARegionCurrentCopiesItsWordsOnce) {
    build(two_cell_level());
    // Region 1's record, one kRegionSize stride past the start of the region table.
    const uint32_t rec = MEM_WU(kRegions) + kRegionSize;
    call(func_80013E90, {1});
    EXPECT_EQ(MEM_W(kCurrentRegion), 1);
    EXPECT_EQ(MEM_BU(rec + region::kPresent), 0xFF);
    EXPECT_EQ(MEM_WU(kCurCells), MEM_WU(rec + region::kCells));
    EXPECT_EQ(MEM_WU(kCurPolygonCount), 2u);

    // Current already: neither the present byte nor the record is looked at again.
    MEM_BU(rec + region::kPresent) = 0;
    // A marker value that would be overwritten if the record were copied again.
    MEM_WU(kCurCells) = 0x12345678;
    call(func_80013E90, {1});
    EXPECT_EQ(MEM_WU(kCurCells), 0x12345678u);

    auto stop = test_support::fake_endless_stop();
    EXPECT_THROW(call(func_80013E90, {0}); call(func_80013E90, {1}), test_support::GameStopped);
}

TEST_F(FloorTest, RegionOfAPointThroughThePartitionTree) {
    // Node 0 splits at x = 100; node 1 (x >= 100) splits by height at 50 (the second float
    // multiplies the height): above is region 2, below region 1.
    build(two_cell_level(), {{1, 0, 0, -100, 1, 0}, {0, 1, 0, -50, -2, -1}});
    // At least two regions are needed before the tree is consulted, as the second half of this
    // test shows.
    MEM_W(kRegionCount) = 3;
    auto region_of = [&](float x, float y, float z) {
        // z travels as raw float bits in the third integer argument, while x and y go as floats.
        return call(func_800153E4, CallArgs{{0, 0, std::bit_cast<uint32_t>(z)}, x, y, {}, {}}).v0_32();
    };
    // Read against the results, a child above 0 names a node and a child v of 0 or less names
    // region -v. For example, (150, 0, 10) goes right at node 0 because 150 - 100 > 0, then below
    // at node 1, reaching child -1, which is region 1.
    EXPECT_EQ(region_of(50, 500, 500), 0u);
    EXPECT_EQ(region_of(150, 0, 10), 1u);
    EXPECT_EQ(region_of(150, 0, 60), 2u);
    EXPECT_EQ(region_of(100, 0, 50), 2u); // side values of 0 take the non-negative child

    // With a count of 1 the result is region 0 without any tree read.
    MEM_W(kRegionCount) = 1;
    MEM_WU(kPartitionTree) = 0; // reading the tree would fault
    EXPECT_EQ(region_of(150, 0, 60), 0u);
}

TEST_F(FloorTest, CellsOnABorderAreBothCollected) {
    build(two_cell_level());
    call(func_80013E90, {0});
    // x = 100 lies on the closing edge of the left leaf and the opening edge of the right one, so
    // bounds are inclusive and both leaves, nodes 1 and 2, are listed.
    call(func_8000B740, {100, 50});
    ASSERT_EQ(MEM_WU(kCollectedCount), 2u);
    EXPECT_EQ(MEM_HU(kCollectedCells), 1);
    EXPECT_EQ(MEM_HU(kCollectedCells + 2), 2);
    // 201 is past the root's x range, so nothing is collected.
    call(func_8000B740, {201, 50});
    EXPECT_EQ(MEM_WU(kCollectedCount), 0u);
}

TEST_F(FloorTest, CyclicCellTreesAndOverfullListsStop) {
    auto stop = test_support::fake_endless_stop();
    // The list holds 128 two-byte cell numbers, so a guard word sits right after it to catch an
    // overrun.
    const uint32_t after_list = kCollectedCells + 2 * 128; // the word after the list
    auto collect_stops = [&](std::vector<Node> nodes, const std::string& line) {
        Region r;
        r.nodes = std::move(nodes);
        build({r});
        call(func_80013E90, {0});
        MEM_WU(after_list) = 0x5AFE5AFE;
        testing::internal::CaptureStderr();
        EXPECT_THROW(call(func_8000B740, {5, 5}), test_support::GameStopped);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        EXPECT_EQ(MEM_WU(after_list), 0x5AFE5AFEu);
        // Whatever the stop, the count never passes the list's size.
        EXPECT_LE(MEM_WU(kCollectedCount), 128u);
    };
    // A cell that is its own first child.
    collect_stops({Node{0, 10, 0, 10, 0, 10, 1, 2}, Node{0, 10, 0, 10, 0, 10, 1, 2}, Node{0, 10, 0, 10, 0, 10}},
                  "[Game] func_8000B498: the tree of region 0 is deeper than its 3 nodes\n");
    // A cycle through second children: 1 -> (2, 1); every round adds leaf 2 once more.
    collect_stops({Node{0, 10, 0, 10, 0, 10, 1, 1}, Node{0, 10, 0, 10, 0, 10, 2, 1}, Node{0, 10, 0, 10, 0, 10}},
                  "[Game] func_8000B498: the tree of region 0 is deeper than its 3 nodes\n");
    // A sound tree with more than 128 leaves over the point: the list is full.
    std::vector<Node> wide = {Node{0, 10, 0, 10, 0, 10, 1, 2}};
    // Nodes 1 to 149 are inner nodes with children 2i+1 and 2i+2, and nodes 150 to 300 are leaves.
    // That makes 151 leaves sharing one box, more than the 128 the list can hold.
    for (uint16_t i = 1; i < 301; i++) {
        const bool inner = i < 150;
        wide.push_back(Node{0, 10, 0, 10, 0, 10, uint16_t(inner ? 2 * i + 1 : 0), uint16_t(inner ? 2 * i + 2 : 0)});
    }
    collect_stops(wide, "[Game] func_8000B498: more than 128 cells of region 0 hold the point\n");
}

TEST_F(FloorTest, RegionPlanes) {
    build(two_cell_level(true));
    call(func_80013E90, {0});
    // One 16-byte plane (a, b, c, d) per polygon. Polygon 0 gets c = -1 and d = 10, so -z + 10 = 0
    // at its height.
    const uint32_t planes = MEM_WU(kCurPlanes);
    EXPECT_EQ(MEM_F32(planes + 8), -1.0f);
    EXPECT_EQ(MEM_F32(planes + 12), 10.0f);
    EXPECT_EQ(MEM_F32(planes + 16 * 7 + 8), 1.0f); // the up-facing square
    // A polygon with two equal vertices gets the plane (0, 0, 1, 1).
    MEM_HU(MEM_WU(kCurPolygons) + 2) = MEM_HU(MEM_WU(kCurPolygons));
    // Copies the polygon's first vertex index over its second, making it degenerate; func_8000A31C
    // recomputes the current region's planes.
    call(func_8000A31C);
    EXPECT_EQ(MEM_F32(planes), 0.0f);
    EXPECT_EQ(MEM_F32(planes + 8), 1.0f);
    EXPECT_EQ(MEM_F32(planes + 12), 1.0f);
}

TEST_F(FloorTest, FloorSearchInTheCurrentRegion) {
    build(two_cell_level());
    call(func_80013E90, {0});
    // (30, 40) lies inside polygon 0, since 30 + 40 ≤ 100.
    place(30, 40, 30);
    call(func_8000B90C, {kBody});
    EXPECT_EQ(floor_height(), 10 * 1024);
    EXPECT_EQ(MEM_H(kBody + body::kFloorPolygon), 0); // its copy (2) ties and loses
    EXPECT_EQ(MEM_BU(kBody + body::kFloorRegion), 0);
    EXPECT_EQ(MEM_HU(kBody + body::kFloorValue), 128);
    EXPECT_EQ(MEM_BU(kBody + body::kSlope), 1); // the data's -0.5 is greater than c = -1

    // A body at the floor's exact height still finds that floor.
    place(30, 40, 10); // exactly at the floor's height
    call(func_8000B90C, {kBody});
    EXPECT_EQ(floor_height(), 10 * 1024);
    place(30, 40, 9, 0, 1); // the centre offset lifts the body to it
    call(func_8000B90C, {kBody});
    EXPECT_EQ(floor_height(), 10 * 1024);
    // One unit below the floor, with no centre offset, the body finds nothing and gets kNoFloor.
    place(30, 40, 9);
    call(func_8000B90C, {kBody});
    EXPECT_EQ(static_cast<uint32_t>(floor_height()), kNoFloor);

    // The flag-0x20 square above the floor becomes the ceiling; the floor stays at 20.
    place(150, 40, 30);
    // A body at 30 in the right leaf sees the floor at 20, the flag-0x20 square at 25, and the
    // ceiling at 60.
    call(func_8000B90C, {kBody});
    EXPECT_EQ(floor_height(), 20 * 1024);
    EXPECT_EQ(MEM_H(kBody + body::kFloorPolygon), 5);
    EXPECT_EQ(ceiling_height(), 25 * 1024);
    EXPECT_EQ(MEM_H(kBody + body::kCeilingPolygon), 3);

    // Polygon 5's c is -1: -1.5 is not greater, -1.0 is equal, and 0.0 is greater, so only the
    // last gives kSlope 1.
    vantor::mem_write_f64(rdram, kSteepSlope, -1.5);
    call(func_8000B90C, {kBody});
    EXPECT_EQ(MEM_BU(kBody + body::kSlope), 0);
    vantor::mem_write_f64(rdram, kSteepSlope, -1.0); // equal: not greater
    call(func_8000B90C, {kBody});
    EXPECT_EQ(MEM_BU(kBody + body::kSlope), 0);
    vantor::mem_write_f64(rdram, kSteepSlope, 0.0);
    call(func_8000B90C, {kBody});
    EXPECT_EQ(MEM_BU(kBody + body::kSlope), 1);
}

TEST_F(FloorTest, FloorOfABodyFallsBackToAllRegions) {
    build(two_cell_level());
    // x = 350 is outside region 0's cells, so the search in the recorded region fails and every
    // region is searched.
    place(350, 50, 100, 0); // recorded in region 0 but standing over region 1
    call(func_8000B840, {kBody});
    EXPECT_EQ(floor_height(), 40 * 1024);
    EXPECT_EQ(MEM_BU(kBody + body::kFloorRegion), 1);
    EXPECT_EQ(MEM_W(kCurrentRegion), 1);
    EXPECT_EQ(MEM_BU(kBody + body::kFloorFound), 1);
    // Region 1's floor carries only kPolySolid, so the marked byte stays 0.
    EXPECT_EQ(MEM_BU(kBody + body::kOnMarked), 0);

    place(30, 40, 30, 0);
    call(func_8000B840, {kBody});
    EXPECT_EQ(MEM_BU(kBody + body::kOnMarked), 1); // polygon 0 carries flag 0x10

    // x = 250 falls in the gap between region 0 (up to 200) and region 1 (from 300).
    place(250, 50, 100, 1); // over no polygon of any region
    // Stale values that the failed search must overwrite or leave untouched, as the expectations
    // show.
    MEM_H(kBody + body::kFloorPolygon) = 3;
    MEM_BU(kBody + body::kFloorFound) = 0;
    call(func_8000B840, {kBody});
    EXPECT_EQ(static_cast<uint32_t>(floor_height()), kNoFloor);
    EXPECT_EQ(MEM_H(kBody + body::kFloorPolygon), -1);
    EXPECT_EQ(MEM_BU(kBody + body::kFloorFound), 0);
}

TEST_F(FloorTest, SearchOverAllRegionsSkipsAbsentOnesAndKeepsTheHighest) {
    auto level = two_cell_level();
    // The copy keeps region 1's node tree, so its new square at 70 covers the same x and y ground.
    Region overlap = level[1];
    overlap.vertices.clear();
    overlap.polygons.clear();
    overlap.add_floor_square(300, 0, 400, 100, 70, kPolySolid);
    level.push_back(overlap); // region 2 over region 1, higher
    level.push_back(overlap); // region 3: same height, later: the tie keeps region 2
    level[3].vertices[0].z = 70;
    build(level);
    place(350, 50, 100);
    // Among regions whose floors lie under the body, the highest wins, and on equal heights the
    // earlier region is kept.
    call(func_8000B58C, {0, kBody});
    EXPECT_EQ(floor_height(), 70 * 1024);
    EXPECT_EQ(MEM_BU(kBody + body::kFloorRegion), 2);
    EXPECT_EQ(MEM_W(kCurrentRegion), 2);

    // With both present bytes cleared, regions 2 and 3 are skipped and region 1's floor at 40 is
    // found.
    MEM_BU(MEM_WU(kRegions) + 2 * kRegionSize + region::kPresent) = 0;
    MEM_BU(MEM_WU(kRegions) + 3 * kRegionSize + region::kPresent) = 0;
    call(func_8000B58C, {0, kBody});
    EXPECT_EQ(floor_height(), 40 * 1024);
}

TEST_F(FloorTest, CeilingOfABody) {
    for (bool up_facing : {false, true}) {
        SCOPED_TRACE(up_facing ? "up-facing" : "down-facing");
        build(two_cell_level(up_facing));
        place(150, 40, 30);
        // func_8000B770 passes over the flag-0x20 square at 25, which lies below the body, and
        // picks polygon 7.
        call(func_8000B770, {kBody});
        EXPECT_EQ(MEM_H(kBody + body::kCeilingPolygon), 7);
        // With the winding swapped, the expected height is 102400 above 60 * 1024, which is 100
        // more units.
        EXPECT_EQ(ceiling_height(), 60 * 1024 + (up_facing ? 102400 : 0));
    }
    // These checks run on the up-facing level left by the loop's last build, which explains the +
    // 102400.
    place(150, 40, 58); // 58 + 2 reaches the ceiling exactly
    call(func_8000B770, {kBody});
    EXPECT_EQ(ceiling_height(), 60 * 1024 + 102400);
    place(150, 40, 59);
    call(func_8000B770, {kBody});
    EXPECT_EQ(static_cast<uint32_t>(ceiling_height()), kNoCeiling);
    EXPECT_EQ(MEM_H(kBody + body::kCeilingPolygon), -1);
    // A known ceiling is kept.
    MEM_H(kBody + body::kCeilingPolygon) = 4;
    MEM_W(kBody + body::kCeilingHeight) = 1234;
    call(func_8000B770, {kBody});
    EXPECT_EQ(ceiling_height(), 1234);
}

TEST_F(FloorTest, FloorValueIsInterpolatedAndClamped) {
    build(two_cell_level());
    call(func_80013E90, {0});
    const uint32_t vertices = MEM_WU(kCurVertices);
    struct Case {
        uint16_t v0, v1, v2;
        int32_t expected;
    };
    // Polygon 0's vertices: (0, 0), (0, 100), (100, 0); the value at (30, 40).
    const Case cases[] = {{200, 200, 200, 200}, {10, 10, 10, 64}, {300, 300, 300, 255}, {100, 200, 150, 155}};
    for (const Case& c : cases) {
        // Vertices are 16 bytes apart, and each vertex's value is the halfword at offset 6.
        MEM_HU(vertices + 6) = c.v0;
        MEM_HU(vertices + 16 + 6) = c.v1;
        MEM_HU(vertices + 32 + 6) = c.v2;
        // Arguments are polygon 0 and the point (30, 40) as float bits.
        const auto r = call(func_8000B2F4, {0, std::bit_cast<uint32_t>(30.0f), std::bit_cast<uint32_t>(40.0f)});
        EXPECT_EQ(r.v0_s32(), c.expected) << c.v0 << " " << c.v1 << " " << c.v2;
    }
}

TEST_F(FloorTest, FloorUnderAPointPassesOverCeilingPolygons) {
    // This one-node tree sends x ≥ 300 to region 1 and everything else to region 0.
    build(two_cell_level(), {{1, 0, 0, -300, -1, 0}});
    // func_8000BC7C reads a point as three 1024-scaled words at the given address.
    MEM_W(0x80390000) = 150 * 1024;
    MEM_W(0x80390004) = 40 * 1024;
    MEM_W(0x80390008) = 30 * 1024;
    EXPECT_EQ(call(func_8000BC7C, {0x80390000}).v0_32(), 20u * 1024);
    // At 15, the floor at 20 and the flag-0x20 square at 25 are both above the point, and that
    // square does not count as a floor.
    MEM_W(0x80390008) = 15 * 1024;
    EXPECT_EQ(call(func_8000BC7C, {0x80390000}).v0_32(), kNoFloor);
    MEM_W(0x80390000) = 350 * 1024;
    MEM_W(0x80390008) = 45 * 1024;
    EXPECT_EQ(call(func_8000BC7C, {0x80390000}).v0_32(), 40u * 1024);
    // Finding the floor in region 1 makes it the current region.
    EXPECT_EQ(MEM_W(kCurrentRegion), 1);
}

TEST_F(FloorTest, PolygonTestsAlongTheMainAxisAndSegments) {
    build(two_cell_level());
    call(func_80013E90, {0});
    auto put = [&](uint32_t addr, float x, float y, float z) {
        MEM_F32(addr) = x;
        MEM_F32(addr + 4) = y;
        MEM_F32(addr + 8) = z;
    };
    put(0x80390000, 30, 40, 10);
    // func_80009938 tests the point in polygon 0. (30, 40) is inside because 30 + 40 ≤ 100, while
    // (80, 40) is outside because the sum is 120.
    EXPECT_EQ(call(func_80009938, {0, 0x80390000}).v0_32(), 1u);
    put(0x80390000, 80, 40, 10);
    EXPECT_EQ(call(func_80009938, {0, 0x80390000}).v0_32(), 0u);
    EXPECT_EQ(call(func_8000A9F4, {0, std::bit_cast<uint32_t>(30.0f), std::bit_cast<uint32_t>(40.0f)}).v0_32(), 1u);

    put(0x80390000, 30, 40, 30);
    put(0x80390010, 0, 0, -40); // down through the floor at 10, halfway along
    // func_80009D98 returns in f0 the fraction along the direction at which the plane is met, and
    // -1 when there is no hit. From 30 going down 40, height 10 is reached at 20/40 = 0.5.
    EXPECT_EQ(call(func_80009D98, {0, 0x80390000, 0x80390010}).f0, 0.5f);
    put(0x80390010, 0, 0, -10); // too short
    EXPECT_EQ(call(func_80009D98, {0, 0x80390000, 0x80390010}).f0, -1.0f);
    put(0x80390010, 10, 0, 0); // parallel
    EXPECT_EQ(call(func_80009D98, {0, 0x80390000, 0x80390010}).f0, -1.0f);
    put(0x80390000, 80, 40, 30);
    put(0x80390010, 0, 0, -40); // meets the plane outside the polygon
    EXPECT_EQ(call(func_80009D98, {0, 0x80390000, 0x80390010}).f0, -1.0f);
}

TEST_F(FloorTest, PlatformObjectsRaiseTheFloor) {
    build(two_cell_level());
    constexpr uint32_t kObject = 0x80398000, kHost = 0x80399000, kInstance = 0x8039A000, kModel = 0x8039B000;
    constexpr uint32_t kData = 0x8039C000;
    // A chain of platform objects: object to host body and model instance, instance to model, and
    // model to data. The collision stream starts 24 bytes into the data.
    MEM_WU(kPlatformList) = kObject;
    MEM_WU(kObject + kObjectNext) = 0;
    MEM_WU(kObject + kObjectBody) = kHost;
    MEM_WU(kObject + kObjectModel) = kInstance;
    MEM_WU(kInstance + 0x0C) = kModel;
    MEM_WU(kModel + 4) = kData;
    MEM_HU(kData + 4) = 3;
    MEM_W(kHost + body::kX) = 40 * 1024;
    MEM_W(kHost + body::kY) = 40 * 1024;
    MEM_W(kHost + body::kZ) = 12 * 1024;
    MEM_H(kHost + body::kRadius) = 20;

    uint32_t stream = 0;
    float scratch_z = 0;
    FakeFunction load(kLoadModel), pose(kPoseModel), place_model(kPlaceModel), transform(kTransformModel);
    // Records the stream address passed in a0 and the z that the caller wrote to the scratch area,
    // sets the scratch byte that the static_assert below ties to kSteep, and returns 5.
    FakeFunction collide(kCollisionStream, [&](uint8_t* rdram, MipsContext* ctx) {
        stream = static_cast<uint32_t>(ctx->r[4]);
        scratch_z = MEM_F32(kPlatformScratch + 8);
        MEM_BU(kPlatformScratch + 0x2E) = 1;
        ctx->r[2] = 5; // five units above the platform's body
    });
    place(30, 40, 30);
    call(func_8000B840, {kBody});
    EXPECT_EQ(collide.calls(), 1);
    EXPECT_EQ(stream, kData + 24);
    // 18 is the body's z (30) minus the host's z (12): the point is passed relative to the
    // platform.
    EXPECT_EQ(scratch_z, 18.0f);
    // 17 is the host's z (12) plus the returned 5. It lies above the polygon floor at 10, so it
    // wins, and no polygon is recorded.
    EXPECT_EQ(floor_height(), 17 * 1024);
    EXPECT_EQ(MEM_H(kBody + body::kFloorPolygon), -1);
    EXPECT_EQ(MEM_BU(kBody + body::kSlope), 1);
    EXPECT_EQ(MEM_BU(kBody + body::kFloorFound), 1);

    // Out of reach sideways, or marked with flag 0x10: the platform is not asked.
    place(70, 40, 30);
    call(func_8000B840, {kBody});
    // An object flag of 0x10 makes the search skip the platform even within reach.
    MEM_WU(kObject + kObjectFlags) = 0x10;
    place(30, 40, 30);
    call(func_8000B840, {kBody});
    EXPECT_EQ(collide.calls(), 1);
    EXPECT_EQ(floor_height(), 10 * 1024);
}

// game/lib's names of the query record and this area's name the same fields.
static_assert(game::query::kRecord == game::world::collision::kQuery);
static_assert(game::query::kVelX == game::world::collision::kQuery + game::world::collision::query::kVelocity);
static_assert(game::query::kHeightOffset == game::world::collision::kQuery + game::world::collision::query::kOffset);
static_assert(game::query::kRadius == game::world::collision::kQuery + game::world::collision::query::kRadius);
static_assert(game::query::kHit == game::world::collision::kQuery + game::world::collision::query::kLanded);
static_assert(game::query::kContact == game::world::collision::kQuery + game::world::collision::query::kTouched);
static_assert(game::query::kSteep == game::world::collision::kQuery + game::world::collision::query::kExtra);
// Ties the byte written by the collide lambda above to game/lib's kSteep field.
static_assert(game::query::kSteep == game::world::kPlatformScratch + 0x2E);

// The stand-in above against the real floor search of game/lib: one flat triangle 5 units
// above the platform's body, staged by the model code's stand-ins.
TEST_F(FloorTest, PlatformObjectsWithTheRealFloorSearch) {
    build(two_cell_level());
    // Registers the real world and game/lib functions, so only the model calls below are replaced.
    game::world::register_functions();
    game::lib::register_functions();
    constexpr uint32_t kObject = 0x80398000, kHost = 0x80399000, kInstance = 0x8039A000, kModel = 0x8039B000;
    constexpr uint32_t kData = 0x8039C000;
    MEM_WU(kPlatformList) = kObject;
    MEM_WU(kObject + kObjectNext) = 0;
    MEM_WU(kObject + kObjectBody) = kHost;
    MEM_WU(kObject + kObjectModel) = kInstance;
    MEM_WU(kInstance + 0x0C) = kModel;
    MEM_WU(kModel + 4) = kData;
    MEM_HU(kData + 4) = 3;
    // One triangle over slots 0, 1, 2, written where the earlier test saw the stream address.
    test_support::CollisionStream().slots({0, 1, 2}).triangles({{0, 1, 2}}).end().write(rdram, kData + 24);
    MEM_W(kHost + body::kX) = 40 * 1024;
    MEM_W(kHost + body::kY) = 40 * 1024;
    MEM_W(kHost + body::kZ) = 12 * 1024;
    MEM_H(kHost + body::kRadius) = 20;
    FakeFunction load(kLoadModel), place_model(kPlaceModel), transform(kTransformModel);
    FakeFunction pose(kPoseModel, [](uint8_t* rdram, MipsContext*) {
        // The triangle spans (-50, -50), (50, -50) and (0, 50) at height 5. The body's offset from
        // the host, (-10, 0), falls inside it because the edges cross y = 0 at x = -25 and 25.
        test_support::stage_vertex(rdram, 0, -50, -50, 5);
        test_support::stage_vertex(rdram, 1, 50, -50, 5);
        test_support::stage_vertex(rdram, 2, 0, 50, 5);
    });
    place(30, 40, 30);
    call(func_8000B840, {kBody});
    // Same result as the replaced collision code: 12 + 5 = 17 units.
    EXPECT_EQ(floor_height(), 17 * 1024);
    EXPECT_EQ(MEM_H(kBody + body::kFloorPolygon), -1);
}

} // namespace

} // namespace floor_test
