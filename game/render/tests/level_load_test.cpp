// Level loading from a synthetic cartridge: the header and the words set from the parts, the
// regions of group 0 with their records and heap blocks, the polygon deltas, the connections,
// region groups streamed in and out, and the limits that stop the game.
#include <game/boot/heap.h>
#include <game/render/functions.h>
#include <game/render/level.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <render_testing/level_cartridge.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <world_testing/level.h>

namespace level_load_test {

namespace {

using namespace game::render;
using test_support::FakeFunction;
using test_support::GameStopped;
using world_testing::Level;
using world_testing::Region;

constexpr uint32_t kState = 12;

// A room of the given group: a root over two leaves, polygons over its vertices, a stream
// for the compiled leaf.
Region room(int16_t x0, uint8_t group, int polygons = 4) {
    Region r;
    r.nodes = {{x0, int16_t(x0 + 1000), 0, 1000, 0, 1000, 1, 2, {}, 0x604},
               {x0, int16_t(x0 + 1000), 0, 1000, 0, 1000, 0, 0, {}, region_node::kCompiled},
               {x0, int16_t(x0 + 1000), 0, 1000, 0, 1000, 0, 0, {}, 0x604}};
    for (int v = 0; v < polygons + 2; v++) {
        r.vertices.push_back({int16_t(x0 + 10 * v), int16_t(100 + v), int16_t(50 + 30 * (v & 1))});
    }
    for (int p = 0; p < polygons; p++) {
        r.polygons.push_back(
            {uint16_t(p + 2), uint16_t(p), uint16_t(p + 1), uint32_t(0x200 << (p & 1)), int16_t(p - 1)});
        r.nodes[2].polygons.push_back(uint16_t(p));
    }
    r.stream = {5, 1, 2, 3, 0, 0, 1, 3, 0, 2, 0, 1, 2, 3};
    r.room.group = group;
    r.room.fog_mode = 2;
    r.room.backdrop = 4;
    r.kind = 0x101;
    return r;
}

class LevelLoadTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        cartridge = std::make_unique<render_testing::LevelCartridge>(rdram, &ctx);
        MEM_WU(kListCursor) = 0x81000000;
    }
    void load(uint32_t state = kState) { call(func_80017D48, {state}); }
    uint32_t record(uint32_t r) { return MEM_WU(game::world::kRegions) + 68 * r; }
    // The size word of the heap block whose data a handle names.
    uint32_t block_size(uint32_t handle) { return MEM_WU(MEM_WU(handle) - 16); }
    // Whether the block of a handle was allocated for `request` bytes: the header and the
    // request rounded to 16, or up to 16 bytes more when a free block is handed out whole.
    bool holds(uint32_t handle, uint32_t request) {
        const uint32_t taken = (request + 31) & ~15u;
        return block_size(handle) == taken || block_size(handle) == taken + 16;
    }

    // Every block in use whose handle word lies in [from, to).
    std::vector<uint32_t> blocks_owned_by(uint32_t from, uint32_t to) {
        std::vector<uint32_t> out;
        for (uint32_t b = MEM_WU(game::heap::kHeapStart); b < MEM_WU(game::heap::kHeapEnd); b += MEM_WU(b)) {
            const uint32_t handle = MEM_WU(b + game::heap::kHandle);
            if (MEM_HU(b + game::heap::kFreeFlag) == 0 && handle >= from && handle < to) out.push_back(b);
        }
        return out;
    }

    std::unique_ptr<render_testing::LevelCartridge> cartridge;
};

TEST_F(LevelLoadTest, HeaderPartsAndRegionsOfGroupZero) {
    Level level;
    level.regions = {room(0, 0), room(1000, 0, 6), room(2000, 5)};
    level.regions[1].room = {1, 2, 3, 1, 900, 0, 4000, 7, 0, 700, 25};
    world_testing::add_opening_x(level.connections, 0, 1, 1000, 400, 600, 400, 600);
    level.partition = {{1, 0, 0, -1000, 1, 0}, {0, 1, 0, -50, -2, -1}};
    level.textures = {{16, 16}, {8, 8, 0, 9}, {32, 32}};
    cartridge->put(level, kState, {0, 1, 3});
    // Sizes of the empty placement and item-type parts that only their counts read: the
    // placements by an unsigned shift, the item types by 14.
    const uint32_t header = render_testing::LevelCartridge::position(kState);
    cartridge->rom.put_u32(header + level_header::kPlacementsSize, 0xFFFFFFF8);
    cartridge->rom.put_u32(header + level_header::kItemTypesSize, 28);
    load();

    EXPECT_EQ(MEM_W(game::world::kCurrentRegion), 1); // the last region loaded
    EXPECT_EQ(MEM_WU(game::world::kRegionCount), 3u);
    EXPECT_EQ(MEM_WU(kTextureRecordCount), 3u);
    EXPECT_EQ(MEM_WU(game::world::kRegions), MEM_WU(kRegionsHandle));
    EXPECT_EQ(MEM_WU(kRooms), MEM_WU(kRoomsHandle));
    EXPECT_TRUE(holds(kRegionsHandle, 3 * 68));
    EXPECT_TRUE(holds(kRoomsHandle, 3 * 64));
    EXPECT_EQ(MEM_BU(MEM_WU(kRooms) + 64 + room::kFogRed), 1);

    EXPECT_EQ(MEM_WU(kTextureRecords), MEM_WU(kTexturesHandle));
    EXPECT_EQ(MEM_WU(kTextureData), MEM_WU(kTexturesHandle) + 48); // after the three records
    EXPECT_EQ(MEM_BU(MEM_WU(kTextureRecords) + 16 + 12), 9);
    EXPECT_EQ(MEM_WU(kConnections), MEM_WU(kConnectionsHandle));
    EXPECT_EQ(MEM_WU(kConnectionCount), 2u);
    EXPECT_EQ(MEM_WU(game::world::kPartitionTree), MEM_WU(kTreeHandle));
    EXPECT_EQ(MEM_WU(kTreeCount), 2u);
    EXPECT_EQ(MEM_F32(MEM_WU(game::world::kPartitionTree) + 20 + 12), -50.0f);
    EXPECT_EQ(MEM_WU(kPlacements), MEM_WU(kPlacementsHandle));
    EXPECT_EQ(MEM_WU(kPlacementCount), 0x1FFFFFFFu);
    EXPECT_EQ(MEM_WU(kItemTypes), MEM_WU(kItemTypesHandle));
    EXPECT_EQ(MEM_WU(kItemTypeCount), 2u);
    for (uint32_t w : kLowBounds) EXPECT_EQ(MEM_WU(w), 0xFE0C0000u);
    for (uint32_t w : kHighBounds) EXPECT_EQ(MEM_WU(w), 0x01F40000u);

    // Regions 0 and 1 are loaded; region 2 (group 5) waits.
    EXPECT_EQ(MEM_BU(record(0) + 3), 0xFF);
    EXPECT_EQ(MEM_BU(record(1) + 3), 0xFF);
    EXPECT_EQ(MEM_BU(record(2) + 3), 0);
    const uint32_t rec = record(1);
    EXPECT_EQ(MEM_BU(rec + region_field::kKind), 0x01);  // the low byte of the kind
    EXPECT_EQ(MEM_BU(rec + region_field::kBackdrop), 7); // this room's byte +0x2D
    EXPECT_EQ(MEM_HU(rec + region_field::kCameraDistance), 700);
    EXPECT_EQ(MEM_HU(rec + region_field::kCameraElevation), 25);
    EXPECT_EQ(MEM_HU(rec + 20), 3);
    EXPECT_EQ(MEM_HU(rec + 22), 6);
    const uint32_t block = MEM_WU(rec + region_handle::kBlock);
    EXPECT_EQ(MEM_WU(rec + 52), block);
    EXPECT_EQ(MEM_H(block), 1000);            // the first vertex's x
    EXPECT_EQ(MEM_H(MEM_WU(rec + 48)), 1000); // the root's x minimum
    EXPECT_EQ(MEM_BU(MEM_WU(rec + 64)), 5);   // the stream's first opcode
    EXPECT_TRUE(holds(rec + region_handle::kPlanes, 16 * 6));
    EXPECT_TRUE(holds(rec + region_handle::kSpheres, 16 * 3));
    EXPECT_TRUE(holds(rec + region_handle::kStates, 3));
    EXPECT_TRUE(holds(rec + region_handle::kListTable, 4 * 3));
    EXPECT_TRUE(holds(rec + region_handle::kCompiled, 4 * 8)); // the measured lists
    for (uint32_t h = region_handle::kSpheres; h <= region_handle::kCompiled; h += 4) {
        EXPECT_EQ(MEM_BU(MEM_WU(rec + h) - 2), 200) << h; // tag
    }
    // The compiled list of node 1: colour, vertex load, end.
    const uint32_t list = MEM_WU(MEM_WU(rec + region_handle::kListTable) + 4);
    EXPECT_EQ(list, MEM_WU(rec + region_handle::kCompiled));
    EXPECT_EQ(MEM_WU(list), 0xFA000000u);
    EXPECT_EQ(MEM_WU(list + 12), block + 16); // vertex 1 on
    // The node spheres and polygon planes are computed.
    EXPECT_EQ(MEM_F32(MEM_WU(rec + region_handle::kSpheres)), 1500.0f);
    const uint32_t plane = MEM_WU(rec + region_handle::kPlanes);
    EXPECT_NE(MEM_WU(plane) | MEM_WU(plane + 4) | MEM_WU(plane + 8), 0u);
    // The fog fields are normalised: mode 1 with near 900 gets 1536, far the limit; the
    // other rooms (mode 2) get the limit 2688.
    EXPECT_EQ(MEM_HU(MEM_WU(kRooms) + 64 + room::kFogNear), 1536);
    EXPECT_EQ(MEM_HU(MEM_WU(kRooms) + 64 + room::kFogFar), 4000);
    EXPECT_EQ(MEM_HU(MEM_WU(kRooms) + room::kFogLimit), 2688);
    EXPECT_EQ(MEM_WU(kHalfFogLimit), 2000u);
}

TEST_F(LevelLoadTest, PolygonDifferencesFromTheBaseAndThePreviousPolygon) {
    // Decoding by the Part's rule: base (5, 7, 9), then the previous absolute indexes; the
    // texture and flags as running sums from 0.
    Level level;
    level.regions = {room(0, 0, 2)};
    world_testing::build_level(rdram, &ctx, level, 0x80900000);
    for (uint32_t k = 0; k < 3; k++) MEM_HU(kPolygonBase + 2 * k) = uint16_t(5 + 2 * k);
    call(func_80013E90, {0});
    const uint32_t polygons = MEM_WU(record(0) + 56);
    const uint16_t stored[2][4] = {{1, 1, 1, 3}, {2, 0xFFFF, 0, 0xFFFF}};
    const uint32_t stored_flags[2] = {0x200, 0x100};
    for (uint32_t p = 0; p < 2; p++) {
        for (uint32_t k = 0; k < 4; k++) MEM_HU(polygons + 12 * p + 2 * k) = stored[p][k];
        MEM_WU(polygons + 12 * p + 8) = stored_flags[p];
    }
    call(func_80017A90);
    const uint16_t absolute[2][4] = {{6, 8, 10, 3}, {8, 7, 10, 2}};
    const uint32_t flags[2] = {0x200, 0x300};
    for (uint32_t p = 0; p < 2; p++) {
        for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(MEM_HU(polygons + 12 * p + 2 * k), absolute[p][k]) << p << k;
        EXPECT_EQ(MEM_WU(polygons + 12 * p + 8), flags[p]);
    }

    // Through the cartridge: the level's polygons come back as they were built.
    level.regions = {room(0, 0, 5)};
    const uint16_t base[3] = {500, 7, 65000};
    cartridge->put(level, kState, {0}, base);
    load();
    const uint32_t loaded = MEM_WU(record(0) + 56);
    for (uint32_t p = 0; p < 5; p++) {
        const world_testing::Polygon& want = level.regions[0].polygons[p];
        const uint32_t a = loaded + 12 * p;
        EXPECT_EQ(MEM_HU(a), want.v0) << p;
        EXPECT_EQ(MEM_HU(a + 2), want.v1) << p;
        EXPECT_EQ(MEM_HU(a + 4), want.v2) << p;
        EXPECT_EQ(MEM_H(a + 6), want.texture) << p;
        EXPECT_EQ(MEM_WU(a + 8), want.flags) << p;
    }
}

// Connection records written straight into memory, as part 2 leaves them.
class ConnectionsTest : public LevelLoadTest {
protected:
    static constexpr uint32_t kRecords = 0x80900000, kTree = 0x80901000;
    void SetUp() override {
        LevelLoadTest::SetUp();
        Level level;
        level.regions.resize(4);
        world_testing::build_level(rdram, &ctx, level, 0x80910000);
        MEM_WU(kConnections) = kRecords;
        MEM_WU(game::world::kPartitionTree) = kTree;
    }
    // Record i: region `from`, a quadrilateral in the wall x = `x`, tree node `node`.
    void put(uint32_t i, uint16_t from, int32_t x, uint16_t node = 0xFFFF) {
        const uint32_t a = kRecords + 72 * i;
        MEM_HU(a + connection::kFrom) = from;
        MEM_HU(a + connection::kTo) = uint16_t(100 + i); // tells the records apart
        MEM_HU(a + connection::kTreeNode) = node;
        const int32_t corners[4][3] = {{x, 0, 0}, {x, 0, 10}, {x, 10, 10}, {x, 10, 0}};
        for (uint32_t k = 0; k < 12; k++) MEM_W(a + connection::kCorners + 4 * k) = corners[k / 3][k % 3];
    }
    std::vector<uint32_t> order(uint32_t count) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < count; i++) out.push_back(MEM_HU(kRecords + 72 * i + connection::kTo) - 100u);
        return out;
    }
    std::pair<uint32_t, uint32_t> range(uint32_t r) {
        return {MEM_HU(record(r) + region_field::kFirstConnection), MEM_HU(record(r) + region_field::kConnectionCount)};
    }
};

TEST_F(ConnectionsTest, SortedByRegionKeepingEqualRegionsInOrder) {
    const uint16_t from[6] = {2, 0, 2, 1, 0, 2};
    for (uint32_t i = 0; i < 6; i++) put(i, from[i], 10 * int32_t(i));
    MEM_HU(record(3) + region_field::kConnectionCount) = 9; // cleared: region 3 has none
    MEM_WU(kConnectionCount) = 6;
    call(func_80019B2C);
    EXPECT_EQ(order(6), (std::vector<uint32_t>{1, 4, 3, 0, 2, 5}));
    EXPECT_EQ(range(0), (std::pair<uint32_t, uint32_t>{0, 2}));
    EXPECT_EQ(range(1), (std::pair<uint32_t, uint32_t>{2, 1}));
    EXPECT_EQ(range(2), (std::pair<uint32_t, uint32_t>{3, 3}));
    EXPECT_EQ(range(3), (std::pair<uint32_t, uint32_t>{0, 0}));
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(MEM_BU(kRecords + 72 * i + connection::kOpen), 1) << i;
    // Whole records move: record 0 (to 101) kept its corners at x = 10.
    EXPECT_EQ(MEM_W(kRecords + connection::kCorners), 10);

    // One record: no sort, its region gets it; none: nothing at all.
    put(0, 3, 0);
    put(1, 0, 0);
    MEM_WU(kConnectionCount) = 1;
    call(func_80019B2C);
    EXPECT_EQ(range(3), (std::pair<uint32_t, uint32_t>{0, 1}));
    EXPECT_EQ(range(0), (std::pair<uint32_t, uint32_t>{0, 0}));
    MEM_WU(kConnectionCount) = 0;
    MEM_BU(kRecords + connection::kOpen) = 0;
    call(func_80019B2C);
    EXPECT_EQ(range(3), (std::pair<uint32_t, uint32_t>{0, 0}));
    EXPECT_EQ(MEM_BU(kRecords + connection::kOpen), 0);
}

TEST_F(ConnectionsTest, PlaneFromTheCornersOrFromTheTreeOnTheComputedSide) {
    // A slanted opening: the plane through its first three corners, against doubles.
    put(0, 0, 0);
    const int32_t corners[3][3] = {{0, 0, 0}, {30, 5, 40}, {-7, 60, 11}};
    for (uint32_t k = 0; k < 9; k++) MEM_W(kRecords + connection::kCorners + 4 * k) = corners[k / 3][k % 3];
    // Two walls x = 50 whose tree nodes face either way.
    put(1, 1, 50, 0);
    put(2, 1, 50, 1);
    auto node = [&](uint32_t n, float a, float c, float b, float d) {
        MEM_F32(kTree + 20 * n) = a, MEM_F32(kTree + 20 * n + 4) = c, MEM_F32(kTree + 20 * n + 8) = b;
        MEM_F32(kTree + 20 * n + 12) = d;
    };
    node(0, 0.5f, 0.25f, 0.125f, 7.0f);
    node(1, 0.5f, 0.25f, 0.125f, -7.0f);
    MEM_WU(kConnectionCount) = 3;
    call(func_80019B2C);

    double u[3], v[3];
    for (int k = 0; k < 3; k++) u[k] = corners[1][k] - corners[0][k], v[k] = corners[2][k] - corners[0][k];
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const uint32_t plane = kRecords + connection::kPlane;
    for (int k = 0; k < 3; k++) EXPECT_NEAR(MEM_F32(plane + 4 * k), n[k] / len, 1e-5) << k;
    EXPECT_NEAR(MEM_F32(plane + 12), 0.0, 1e-4);

    // The computed plane of the wall x = 50 (normal -x) has the offset 50: the node with
    // offset 7 is kept, the one with -7 turned over; x, y, z come from the node's +0, +8, +4.
    const float kept[4] = {0.5f, 0.125f, 0.25f, 7.0f}, flipped[4] = {-0.5f, -0.125f, -0.25f, 7.0f};
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(MEM_F32(kRecords + 72 + connection::kPlane + 4 * k), kept[k]) << k;
        EXPECT_EQ(MEM_F32(kRecords + 144 + connection::kPlane + 4 * k), flipped[k]) << k;
    }
    // Without a node the same wall keeps the computed plane.
    put(1, 1, 50);
    call(func_80019B2C);
    EXPECT_EQ(MEM_F32(kRecords + 72 + connection::kPlane), -1.0f);
    EXPECT_EQ(MEM_F32(kRecords + 72 + connection::kPlane + 12), 50.0f);
}

TEST_F(LevelLoadTest, GroupsStreamInAndOut) {
    Level level;
    level.regions = {room(0, 0), room(1000, 0), room(2000, 3), room(3000, 3)};
    cartridge->put(level, kState, {1});
    load();
    MEM_WU(kGameState) = kState;
    const uint32_t regions_from = record(0), regions_to = record(4);
    EXPECT_EQ(blocks_owned_by(regions_from, regions_to).size(), 12u);

    call(func_80013DE4, {3});
    EXPECT_EQ(cartridge->frame_waits(), 1);
    EXPECT_EQ(MEM_BU(record(0) + 3), 0);
    EXPECT_EQ(MEM_BU(record(1) + 3), 0);
    EXPECT_EQ(MEM_BU(record(2) + 3), 0xFF);
    EXPECT_EQ(MEM_BU(record(3) + 3), 0xFF);
    // No block of an unloaded region is left; the group's twelve are there.
    EXPECT_TRUE(blocks_owned_by(record(0), record(2)).empty());
    EXPECT_EQ(blocks_owned_by(record(2), record(4)).size(), 12u);
    EXPECT_EQ(MEM_H(MEM_WU(record(3) + 52)), 3000);

    // Group 0 comes back on request, and the heap holds the same twelve blocks again.
    call(func_80013DE4, {0});
    EXPECT_EQ(MEM_BU(record(0) + 3), 0xFF);
    EXPECT_EQ(MEM_BU(record(2) + 3), 0);
    EXPECT_EQ(blocks_owned_by(regions_from, regions_to).size(), 12u);
    EXPECT_EQ(MEM_H(MEM_WU(record(1) + 52)), 1000);
}

TEST_F(LevelLoadTest, TooManyRegionsOrPolygonsAndImpossibleSizesStop) {
    FakeFunction stop = test_support::fake_endless_stop();
    Level level;
    level.regions.resize(81);
    cartridge->put(level, kState);
    testing::internal::CaptureStderr();
    EXPECT_THROW(load(), GameStopped);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Game] level of state 12: 81 regions, more than 80\n");

    level.regions = {room(0, 0), room(1000, 0)};
    cartridge->put(level, kState);
    const uint32_t room1 = render_testing::LevelCartridge::position(kState) + 72 + 64;
    cartridge->rom.put_u16(room1 + 6, 16201);
    testing::internal::CaptureStderr();
    EXPECT_THROW(load(), GameStopped);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Game] level of state 12: region 1 has 16201 polygons, more than 16200\n");
    EXPECT_EQ(MEM_BU(record(0) + 3), 0xFF); // region 0 was loaded before

    // Part 2 claiming an unpacked size the heap cannot give.
    cartridge->put(level, kState);
    const uint32_t part2 =
        render_testing::LevelCartridge::position(kState) + MEM_WU(kLevelHeader + level_header::kConnectionsOffset);
    cartridge->rom.put_u32(part2 + 8, 0xFFFFFFF0);
    testing::internal::CaptureStderr();
    EXPECT_THROW(load(), GameStopped);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("4294967280 bytes"), std::string::npos);
}

} // namespace

} // namespace level_load_test
