// Level geometry: the fog fields of the rooms and the fog words of a room, the vertex batch
// of the polygon passes, the passes' node and polygon selection with their texture cache,
// the pass stack's limit, and the flag change of a texture record.
#include <game/render/functions.h>
#include <game/render/level.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <world_testing/level.h>

namespace level_geometry_test {

namespace {

using namespace game::render;
using test_support::FakeFunction;
using world_testing::Node;
using world_testing::Polygon;
using world_testing::Region;
using Words = std::vector<std::pair<uint32_t, uint32_t>>;

// Start of the command list: SetUp and every pass point the list cursor here, and written() reads
// 8-byte word pairs from here up to the cursor.
constexpr uint32_t kList = 0x80600000;
constexpr uint32_t kStream = 0x80700000; // the frame's vertex stream

// Registers the world and render functions, replaces the texture load with a recorder, and points
// both cursors at their buffers before each test runs.
class LevelGeometryTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::world::register_functions();
        game::render::register_functions();
        // The fake logs register 4 as a signed value, so a texture index such as -3 keeps its sign
        // in loads.
        texture_load = std::make_unique<FakeFunction>(
            kTextureLoad, [this](uint8_t*, MipsContext* c) { loads.push_back(game::reg32s(c, 4)); });
        MEM_WU(kListCursor) = kList;
        MEM_WU(kVertexCursor) = kStream;
        // No fog room is cached yet; func_80015B4C writes fog words only when its room differs
        // from this cached one, as RoomFogWordsAndTheFogRoomCache shows.
        MEM_W(kFogRoom) = -1;
        call(func_80023810);
    }

    void build(const std::vector<Region>& regions) { world_testing::build_level(rdram, &ctx, {regions}); }
    // Region records are 68 bytes apart from the address stored at kRegions; the tests below read
    // node states at offset 36, the call table at 40, nodes at 48 and vertices at 52.
    uint32_t record(uint32_t r) { return MEM_WU(game::world::kRegions) + 68 * r; }
    // Room records are 64 bytes apart; the fog fields are read through the room:: offsets.
    uint32_t room(uint32_t r) { return MEM_WU(kRooms) + 64 * r; }
    // Each command is two 32-bit words, so the walk steps 8 bytes until it reaches the current
    // list cursor.
    Words written(uint32_t from = kList) {
        Words out;
        for (uint32_t at = from; at < MEM_WU(kListCursor); at += 8) out.push_back({MEM_WU(at), MEM_WU(at + 4)});
        return out;
    }

    // Held as a member so the fake stays installed for the fixture's lifetime.
    std::unique_ptr<FakeFunction> texture_load;
    std::vector<int32_t> loads;
};

// ---- Fog -------------------------------------------------------------------------------

TEST_F(LevelGeometryTest, FogFieldsAreNormalisedAtLoad) {
    // One row gives a room's fog fields as built and the values func_80015B4C's loader,
    // func_800159CC, leaves in them.
    struct Case {
        uint8_t mode;
        uint16_t near, far, limit;
        uint8_t mode_after;
        uint16_t near_after, far_after, limit_after;
    };
    // A near below 1536 is raised to 1536, and mode 2 then sets far and limit to near + 1152: 500
    // becomes 1536 with 2688, and 2000 stays with 3152.
    const Case cases[] = {
        {0, 700, 800, 0, 0, 0, 800, 6144},         // limit 0 becomes 6144; mode 0 loses its near
        {2, 500, 9000, 3000, 2, 1536, 2688, 2688}, // far and limit follow the raised near
        {2, 2000, 0, 0, 2, 2000, 3152, 3152},
        {1, 1200, 900, 1000, 0, 0, 900, 1000},      // the limit is nearer than the raised near
        {1, 0, 77, 3000, 1, 0, 77, 3000},           // near 0: left alone
        {1, 100, 0, 4000, 1, 1536, 4000, 4000},     // far 0 becomes the limit
        {1, 2000, 5000, 4000, 1, 2000, 4000, 4000}, // far beyond the limit
        {1, 2000, 3000, 4000, 1, 2000, 3000, 4000},
        {3, 900, 1000, 5000, 0, 0, 1000, 5000}, // unknown modes lose their fog
    };
    std::vector<Region> regions(std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        // Every region is left not present; the fog fields are still normalised.
        regions[i].present = false;
        regions[i].room.fog_mode = c.mode;
        regions[i].room.fog_near = c.near;
        regions[i].room.fog_far = c.far;
        regions[i].room.fog_limit = c.limit;
    }
    build(regions);
    call(func_800159CC);
    for (uint32_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        EXPECT_EQ(MEM_BU(room(i) + room::kFogMode), c.mode_after) << i;
        EXPECT_EQ(MEM_HU(room(i) + room::kFogNear), c.near_after) << i;
        EXPECT_EQ(MEM_HU(room(i) + room::kFogFar), c.far_after) << i;
        EXPECT_EQ(MEM_HU(room(i) + room::kFogLimit), c.limit_after) << i;
    }
    // With these rooms the stored half is 6144 / 2 = 3072.
    EXPECT_EQ(MEM_WU(kHalfFogLimit), 6144u / 2);

    // With no regions, the stale 99 planted below is reset to 0.
    build({});
    MEM_WU(kHalfFogLimit) = 99;
    call(func_800159CC);
    EXPECT_EQ(MEM_WU(kHalfFogLimit), 0u);
}

TEST_F(LevelGeometryTest, RoomFogWordsAndTheFogRoomCache) {
    std::vector<Region> regions(3, Region{});
    // Colour 10, 20, 30 shows up below as the bytes 0A 14 1E followed by FF in the second word.
    regions[0].room = {10, 20, 30, 0};
    regions[1].room = {1, 2, 3, 1, 1536, 3000, 6144};
    build(regions);

    call(func_80015B4C, {0});
    EXPECT_EQ(written(), (Words{{0xDB080000, 0x7D008400}, {0xF8000000, 0x0A141EFF}}));
    // Room 0 is now the cached fog room, so a second call for it adds no words.
    call(func_80015B4C, {0}); // cached: nothing
    EXPECT_EQ(written().size(), 2u);
    EXPECT_EQ(MEM_W(kFogRoom), 0);

    // Planted projection floats: the fog position is 1000 (A z + B) / (C z + D), here z.
    const float a = 1.0f, b = 0.0f, c = 0.0f, d = 1000.0f;
    MEM_F32(kFogA) = a, MEM_F32(kFogB) = b, MEM_F32(kFogC) = c, MEM_F32(kFogD) = d;
    // With A = 1, B = 0, C = 0 and D = 1000, position(z) = 1000 z / 1000 = z.
    auto position = [&](double z) { return 1000.0 * (double(a) * z + double(b)) / (double(c) * z + double(d)); };
    const double near = position(1536), far = position(3000);
    // far - near = 3000 - 1536 = 1464, so 128000 / 1464 = 87.4 truncates to 87.
    const auto multiplier = static_cast<uint32_t>(static_cast<int64_t>(128000.0 / (far - near)));
    // (500 - 1536) x 256 / 1464 = -181.2 truncates to -181, whose low 16 bits are 0xFF4B.
    const auto offset = static_cast<uint32_t>(static_cast<int64_t>((500.0 - near) * 256.0 / (far - near)));
    // Rewinding the cursor makes written() show only this call's words.
    MEM_WU(kListCursor) = kList;
    call(func_80015B4C, {1});
    EXPECT_EQ(written(), (Words{{0xDB080000, multiplier << 16 | (offset & 0xFFFF)}, {0xF8000000, 0x010203FF}}));
    EXPECT_EQ(written()[0].second, 87u << 16 | 0xFF4Bu); // 87.4 and -181.2

    // A multiplier of 2^31 wraps into the unsigned range: its low half is 0, not 0xFFFF.
    // With A = 2^-24 the positions of 1536 and 1537 lie 1000 x 2^-24 apart, and the offset
    // comes to 16381 x 2^17.
    MEM_F32(kFogA) = std::ldexp(1.0f, -24), MEM_F32(kFogC) = 0.0f, MEM_F32(kFogD) = 1.0f;
    MEM_HU(room(1) + room::kFogFar) = 1537;
    // Room 1 is the cached room, so without forgetting it the call below would write nothing.
    call(func_80015B3C);
    MEM_WU(kListCursor) = kList;
    call(func_80015B4C, {1});
    // Both halves are 0: 2^31 shifted left by 16 leaves no bits in 32, and 16381 x 2^17 has none
    // in its low 16.
    EXPECT_EQ(written()[0], (std::pair<uint32_t, uint32_t>{0xDB080000, 0}));

    // Forgetting the fog room writes the fog again.
    call(func_80015B3C);
    // The cursor is not rewound, so the two new words follow the two written above.
    call(func_80015B4C, {1});
    EXPECT_EQ(written().size(), 4u);
}

TEST_F(LevelGeometryTest, FogPosition) {
    MEM_F32(kFogA) = 2.0f, MEM_F32(kFogB) = 6.0f, MEM_F32(kFogC) = 0.5f, MEM_F32(kFogD) = 1.0f;
    // z = 4 gives (2 x 4 + 6) / (0.5 x 4 + 1) = 14 / 3, scaled by 1000; the distance goes in the
    // float field of CallArgs.
    EXPECT_EQ(call(func_80015ADC, test_support::CallArgs{{}, 4.0f, {}, {}, {}}).f0, 1000.0f * 14.0f / 3.0f);
    // Here w = 0.5 x -2 + 1 = 0, so no division takes place.
    EXPECT_EQ(call(func_80015ADC, test_support::CallArgs{{}, -2.0f, {}, {}, {}}).f0,
              -2.0f);     // w = 0: the distance itself
    MEM_F32(kFogD) = NAN; // w NaN counts as not 0
    EXPECT_TRUE(std::isnan(call(func_80015ADC, test_support::CallArgs{{}, 4.0f, {}, {}, {}}).f0));
}

// ---- Vertex batch ----------------------------------------------------------------------

class BatchTest : public LevelGeometryTest {
protected:
    // One region of 40 vertices (x = 100 + index) and a polygon record to fill.
    void SetUp() override {
        LevelGeometryTest::SetUp();
        Region r;
        // x = 100 + index lets stream_x() tell which region vertex was copied into the stream.
        for (int16_t i = 0; i < 40; i++) r.vertices.push_back({int16_t(100 + i), 7, 9, 0, 1, 2, 3, 4, 5, 6});
        r.nodes = {{0, 1, 0, 1, 0, 1}};
        build({r});
        // Makes region 0 current, as build() in level_lists_test also does, before the batch reads
        // its vertices.
        call(func_80013E90, {0});
        call(func_80024480);
        call(func_80016584);
    }
    // Writes the three corner vertex indexes into a polygon record at a fixed address and returns
    // how many 8-byte commands the emit added.
    uint32_t emit(uint16_t c0, uint16_t c1, uint16_t c2) {
        constexpr uint32_t kPolygon = 0x80380000;
        MEM_HU(kPolygon) = c0, MEM_HU(kPolygon + 2) = c1, MEM_HU(kPolygon + 4) = c2;
        const uint32_t before = MEM_WU(kListCursor);
        call(func_800166D4, {kPolygon});
        return (MEM_WU(kListCursor) - before) / 8;
    }
    std::vector<int> stream_x() {
        std::vector<int> out;
        // Stream vertices are 16 bytes each with x as the first halfword.
        for (uint32_t at = kStream; at < MEM_WU(kVertexCursor); at += 16) out.push_back(MEM_H(at));
        return out;
    }
};

TEST_F(BatchTest, LoadsOncePerBatchAndRotatesTheTriangle) {
    EXPECT_EQ(emit(4, 5, 6), 2u);
    EXPECT_EQ(written(), (Words{{0x01020040, kStream}, {0x05000204, 0}}));
    EXPECT_EQ(stream_x(), (std::vector<int>{104, 105, 106}));
    // The first streamed vertex is a word-for-word copy of region vertex 4, which lies 4 x 16 = 64
    // bytes into the region's vertex array.
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(MEM_WU(kStream + 4 * k), MEM_WU(MEM_WU(record(0) + 52) + 64 + 4 * k));

    // All three corners present: no vertex, no load; the rotations by the first corner.
    const uint32_t from = MEM_WU(kListCursor);
    EXPECT_EQ(emit(5, 6, 4), 1u); // q = 1, 2, 0: (q1, q2, 1)
    EXPECT_EQ(emit(6, 4, 5), 1u); // q = 2, 0, 1: (q2, q0, q1)
    EXPECT_EQ(emit(4, 6, 5), 1u); // q = 0, 2, 1: (0, q1, q2)
    EXPECT_EQ(written(from), (Words{{0x05040002, 0}, {0x05020400, 0}, {0x05000402, 0}}));
    // Three vertices are in the batch; the three rotated triangles reused them and added none.
    EXPECT_EQ(MEM_WU(kBatchCount), 3u);
    // func_80016590 gives a vertex's position in the batch: vertex 6 sits at 2, and vertex 7 was
    // never loaded, so it gives -1.
    EXPECT_EQ(call(func_80016590, {6}).v0_s32(), 2);
    EXPECT_EQ(call(func_80016590, {7}).v0_s32(), -1);
}

TEST_F(BatchTest, ThirtyPlusTwoStartsANewBatchThirtyPlusOneFits) {
    // Ten triangles of fresh vertices fill batch positions 0 to 29.
    for (uint16_t i = 0; i < 10; i++) emit(uint16_t(3 * i), uint16_t(3 * i + 1), uint16_t(3 * i + 2));
    ASSERT_EQ(MEM_WU(kBatchCount), 30u);
    // Vertex 0 is already in the batch, but 30 and 31 are new, and 30 + 2 = 32 exceeds the batch,
    // so the batch closes and 0, 30 and 31 are loaded again.
    EXPECT_EQ(emit(0, 30, 31), 2u); // 30 + 2 = 32: closed, reloaded, all three corners anew
    EXPECT_EQ(written().back(), (std::pair<uint32_t, uint32_t>{0x05000204, 0}));
    EXPECT_EQ(written()[written().size() - 2], (std::pair<uint32_t, uint32_t>{0x01020040, kStream + 30 * 16}));
    EXPECT_EQ(MEM_WU(kBatchCount), 3u);
    // The new batch begins right after the 30 vertices of the closed one.
    EXPECT_EQ(MEM_WU(kStreamAddress), kStream + 30 * 16);
    EXPECT_EQ(stream_x().size(), 33u);

    // After func_8001669C the next batch starts at the stream's end, 33 x 16 bytes in.
    call(func_8001669C);
    EXPECT_EQ(MEM_WU(kStreamAddress), kStream + 33 * 16);
    for (uint16_t i = 0; i < 10; i++) emit(uint16_t(3 * i), uint16_t(3 * i + 1), uint16_t(3 * i + 2));
    EXPECT_EQ(emit(0, 1, 30), 1u); // 30 + 1 fits
    EXPECT_EQ(MEM_WU(kBatchCount), 31u);
    // Batch slot 30 records region vertex 30, the one new vertex of the last triangle.
    EXPECT_EQ(MEM_WU(kBatchIndexes + 4 * 30), 30u);
}

// ---- Passes ----------------------------------------------------------------------------

// Polygon p of a region draws vertices 3p .. 3p + 2, whose x is 1000 r + p: the vertex
// stream tells which polygons were emitted, in order.
Region pass_region(uint32_t r, const std::vector<std::pair<uint32_t, int16_t>>& polygons, std::vector<Node> nodes) {
    Region region;
    for (uint32_t p = 0; p < polygons.size(); p++) {
        for (int k = 0; k < 3; k++) region.vertices.push_back({int16_t(1000 * r + p), 0, 0});
        // Each polygon also carries the flag word and the signed texture index from its pair.
        region.polygons.push_back(
            {uint16_t(3 * p), uint16_t(3 * p + 1), uint16_t(3 * p + 2), polygons[p].first, polygons[p].second});
    }
    region.nodes = std::move(nodes);
    return region;
}

class PassTest : public LevelGeometryTest {
protected:
    std::vector<int> emitted() {
        std::vector<int> out;
        // Each emitted polygon adds three 16-byte vertices, so reading every 48 bytes gives the
        // first corner's x, 1000 r + p.
        for (uint32_t at = kStream; at < MEM_WU(kVertexCursor); at += 48) out.push_back(MEM_H(at));
        return out;
    }
    // Rewinds both cursors and clears the load log so each pass is seen on its own.
    void pass(MipsFunction* f) {
        MEM_WU(kVertexCursor) = kStream;
        MEM_WU(kListCursor) = kList;
        loads.clear();
        call(f);
    }
    // Byte 0 of a region record is its visibility flag.
    void visible(uint32_t r, bool on = true) { MEM_BU(record(r)) = on ? 1 : 0; }
    // The node state bytes are an array at record + 36, indexed by node.
    void state(uint32_t r, uint32_t n, uint8_t s) { MEM_BU(MEM_WU(record(r) + 36) + n) = s; }
};

TEST_F(PassTest, NodeAndPolygonSelectionOfBothPasses) {
    // Region 0: leaf 1 holds the polygons 0-8, leaf 2 (flags without 0x600 or 0x4) holds 9.
    // Region 1 is not visible; region 2's leaf is culled.
    const std::vector<std::pair<uint32_t, int16_t>> flags = {
        {0x200, 3}, {0x400, 3},   {0x10200, 3}, {0x201, 3}, {0x208, 3},
        {0x204, 3}, {0x40604, 3}, {0x4, 3},     {0x604, 3}, {0x200, 3},
    };
    const std::vector<Node> tree = {{0, 1, 0, 1, 0, 1, 1, 2, {}, 0x604},
                                    {0, 1, 0, 1, 0, 1, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0x604},
                                    {0, 1, 0, 1, 0, 1, 0, 0, {9}, 0x10000009}};
    build({pass_region(0, flags, tree), pass_region(1, flags, tree), pass_region(2, flags, tree)});
    visible(0);
    visible(2);
    state(2, 1, kNodeCulled);

    // Only region 0 contributes; the first pass keeps 0x200, 0x400 and 0x10200, and leaves out
    // 0x201, 0x208 and 0x204.
    pass(func_800168BC);
    EXPECT_EQ(emitted(), (std::vector<int>{0, 1, 2}));
    // The second pass keeps 0x204 and 0x604, and drops 0x4, which lacks 0x600, and 0x40604.
    pass(func_80016B88);
    EXPECT_EQ(emitted(), (std::vector<int>{5, 8}));

    // A node entered by the first pass only: its second-pass polygon is not reached.
    MEM_WU(MEM_WU(record(0) + 48) + 20 + 16) = 0x600;
    pass(func_80016B88);
    EXPECT_TRUE(emitted().empty());
    pass(func_800168BC);
    EXPECT_EQ(emitted(), (std::vector<int>{0, 1, 2}));
}

TEST_F(PassTest, TexturesLoadOnChangeAcrossRegions) {
    const std::vector<Node> leaf = {{0, 1, 0, 1, 0, 1, 0, 0, {0, 1, 2}, 0x600}};
    build({pass_region(0, {{0x200, 4}, {0x200, 4}, {0x200, 5}}, leaf),
           pass_region(1, {{0x200, 5}, {0x200, -3}, {0x200, 4}}, leaf)});
    visible(0);
    visible(1);
    pass(func_800168BC);
    // The last texture carries over from region 0 to region 1, so region 1's texture 5 loads
    // nothing.
    EXPECT_EQ(loads, (std::vector<int32_t>{4, 5, -3, 4})); // region 1's first polygon shares texture 5
    EXPECT_EQ(MEM_W(kLastTexture), 4);
    pass(func_800168BC); // each pass starts without a texture
    EXPECT_EQ(loads.front(), 4);
}

TEST_F(PassTest, RegionStateOfTheFirstPassAndTheFixedStateOfTheSecond) {
    const std::vector<Node> leaf = {{0, 1, 0, 1, 0, 1, 0, 0, {}, 0x604}};
    std::vector<Region> regions = {pass_region(0, {}, leaf), pass_region(1, {}, leaf)};
    // Mode 2 with near 1536 and far 2688 is already normalised: the two lie 1152 apart.
    regions[1].room = {9, 8, 7, 2, 1536, 2688, 2688};
    build(regions);
    visible(0);
    visible(1);
    pass(func_800168BC);
    // Region 1's fog position is the distance itself (w = 0): multiplier 128000 / 1152 = 111,
    // offset (500 - 1536) x 256 / 1152 = -230.
    EXPECT_EQ(written(), (Words{
                             {0xD9C0F9FB, 0},
                             {0xD9FFFFFF, 0x00210205}, // front faces culled
                             {0xE3000A01, 0},          // region 0: no fog
                             {0xE200001C, 0x00552230},
                             {0xFC127E24, 0xFFFFF3F9},
                             {0xE3000A01, 0x00100000}, // region 1: fog
                             {0xE200001C, 0xC8112230},
                             {0xFC127FFF, 0xFFFFF238},
                             {0xDB080000, 111u << 16 | 0xFF1Au},
                             {0xF8000000, 0x090807FF},
                         }));

    // The second pass writes one fixed state and no per-region fog words, although region 1 has
    // fog.
    pass(func_80016B88);
    EXPECT_EQ(written(), (Words{
                             {0xD9C0F9FB, 0},
                             {0xD9FFFFFF, 0x00210205},
                             {0xE200001C, 0xC9124F50},
                             {0xFC127FFF, 0xFFFFFE38},
                             {0xE3001001, 0x8000},
                             {0xE2001E01, 0},
                             {0xE2001D00, 0},
                             {0xE3000C00, 0x00080000},
                             {0xE3001801, 0x40}, // colour dither
                             {0xE3001A01, 0x30}, // alpha dither
                         }));
}

TEST_F(PassTest, TreesBeyondThePassStackStopTheGame) {
    // A chain of inner nodes whose second children are one shared leaf: every inner node
    // leaves one pending node.
    auto chain = [](uint16_t inner) {
        std::vector<Node> nodes;
        // Inner node k has node k + 1 as first child and the shared leaf, index inner, as second.
        for (uint16_t k = 0; k < inner; k++) nodes.push_back({0, 1, 0, 1, 0, 1, uint16_t(k + 1), inner, {}, 0x600});
        nodes.push_back({0, 1, 0, 1, 0, 1, 0, 0, {0}, 0x600});
        return nodes;
    };
    // Region 0 leaves 130 pending nodes at the deepest point, within the stack; region 1 leaves
    // 131, one too many.
    build({pass_region(0, {{0x200, 0}}, chain(130)), pass_region(1, {{0x200, 0}}, chain(131))});
    visible(0);
    pass(func_800168BC);
    size_t triangles = 0;
    // Triangle commands are counted by a top byte of 0x05.
    for (auto [w0, w1] : written()) triangles += (w0 >> 24) == 0x05 ? 1 : 0;
    EXPECT_EQ(triangles, 131u); // the bottom leaf, then the 130 pending ones

    visible(1);
    // With the stop faked, the game's halt surfaces as GameStopped and its message goes to stderr.
    FakeFunction stop = test_support::fake_endless_stop();
    testing::internal::CaptureStderr();
    EXPECT_THROW(pass(func_800168BC), test_support::GameStopped);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Game] level pass: the box tree of region 1 needs more than 130 pending nodes\n");
}

// ---- Sorted polygons -------------------------------------------------------------------

class SortedTest : public PassTest {
protected:
    static constexpr uint32_t kEntries = 0x801CD8F0, kCount = 0x8012BEA8, kEye = 0x80500000;
    void SetUp() override {
        PassTest::SetUp();
        MEM_WU(kEyeShape) = kEye;
        // The distance is the centroid's x in whole units: the fixture's x is 1000 r + p.
        distance = std::make_unique<FakeFunction>(0x80060528, [](uint8_t* mem, MipsContext* c) {
            EXPECT_EQ(game::reg32(c, 4), kEye);
            game::set_reg32(c, 2, static_cast<uint32_t>(vantor::mem_w(mem, game::reg32(c, 5)) >> 10));
        });
    }
    // Mirrors a 12-byte list entry: the kind byte, the region byte, the polygon index word and the
    // signed key.
    struct Entry {
        uint32_t kind, region, index;
        int32_t key;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries() {
        std::vector<Entry> out;
        for (uint32_t i = 0; i < MEM_WU(kCount); i++) {
            const uint32_t at = kEntries + 12 * i;
            out.push_back({MEM_BU(at), MEM_BU(at + 1), MEM_WU(at + 4), MEM_W(at + 8)});
        }
        return out;
    }
    std::unique_ptr<FakeFunction> distance;
};

TEST_F(SortedTest, VisibleRegionsListTheirSortedPolygons) {
    const std::vector<Node> leaf = {{0, 1, 0, 1, 0, 1, 0, 0, {0, 1, 2, 3, 4}, 0x9}};
    build({pass_region(0, {{0x1, 3}, {0x40009, 3}, {0x8, 5}, {0x600, 0}, {0x2, 1}}, leaf),
           pass_region(1, {{0x1, 3}}, leaf), pass_region(2, {{0x9, -2}}, leaf)});
    visible(0);
    visible(2);
    call(func_80016FB8);
    // The key is the distance plus the texture: polygon 2 of region 0 at x 2 with texture 5 gives
    // 7, and region 2's polygon at 2000 with -2 gives 1998; flags 0x40009, 0x600 and 0x2 are not
    // listed.
    EXPECT_EQ(entries(), (std::vector<Entry>{{1, 0, 0, 0 + 3}, {1, 0, 2, 2 + 5}, {1, 2, 0, 2000 - 2}}));

    // Equal distances, textures 3 and 5: keys two apart.
    build({pass_region(0, {{0x1, 3}, {0x1, 5}}, leaf)});
    for (uint32_t v = 0; v < 6; v++) MEM_H(MEM_WU(game::world::kCurVertices) + 16 * v) = 40; // same centroid
    visible(0);
    // The walk appends from kCount, as TheFullListEndsTheWalk shows, so the list is emptied before
    // the second walk.
    MEM_WU(kCount) = 0;
    call(func_80016FB8);
    ASSERT_EQ(entries().size(), 2u);
    EXPECT_EQ(entries()[1].key - entries()[0].key, 2);
}

TEST_F(SortedTest, TheFullListEndsTheWalk) {
    const std::vector<Node> leaf = {{0, 1, 0, 1, 0, 1, 0, 0, {0, 1}, 0x1}};
    build({pass_region(0, {{0x1, 0}, {0x1, 0}}, leaf), pass_region(1, {{0x1, 0}}, leaf)});
    visible(0);
    visible(1);
    MEM_WU(kCount) = 767;
    call(func_80016FB8);
    // With one slot left at 767, only region 0's first polygon fits; its second polygon and region
    // 1 are not added.
    EXPECT_EQ(MEM_WU(kCount), 768u);
    EXPECT_EQ(MEM_WU(kEntries + 12 * 767 + 4), 0u);
}

TEST_F(SortedTest, DrawingStatesTexturesAndCorners) {
    const std::vector<Node> leaf = {{0, 1, 0, 1, 0, 1, 0, 0, {0, 1, 2, 3, 4}, 0x9}};
    // 0x7C1F: red 31, green 0, blue 31 as a colour.
    build({pass_region(0, {{0x1, 4}, {0x1, int16_t(0x8000 | 0x7C1F)}, {0x2, 4}, {0x8, 6}, {0x8, 6}}, leaf)});
    visible(0);
    // Vertices 0 to 2 get 10, 11 and 12 in their second halfword so the corner order can be read
    // back.
    for (uint32_t v = 0; v < 3; v++) MEM_H(MEM_WU(game::world::kCurVertices) + 16 * v + 2) = int16_t(v + 10);
    MEM_W(0x801C8AB8) = -1;
    MEM_W(0x801CFE00) = -1;
    auto draw = [&](uint32_t polygon) {
        MEM_WU(kListCursor) = kList;
        MEM_WU(kVertexCursor) = kStream;
        // The top byte is the kind and the next one the region, as entries() reads them.
        MEM_WU(kEntries + 12 * 0) = 0x01000000; // kind 1, region 0
        MEM_WU(kEntries + 4) = polygon;
        call(func_8001732C, {0});
        return written();
    };
    auto count = [](const Words& list, uint32_t w0) {
        return std::count_if(list.begin(), list.end(), [&](auto& c) { return c.first == w0; });
    };
    Words list = draw(0);
    EXPECT_EQ(count(list, 0xD9C0F9FB), 1);
    EXPECT_NE(std::find(list.begin(), list.end(), std::pair<uint32_t, uint32_t>{0xFB000000, 0xFFFFFFA0}), list.end());
    EXPECT_EQ(loads, (std::vector<int32_t>{4}));
    EXPECT_EQ(MEM_W(0x801CFE00), 0);
    // Corners 2, 1, 0 with the flag halfword cleared.
    EXPECT_EQ(MEM_H(kStream + 2), 12);
    EXPECT_EQ(MEM_H(kStream + 32 + 2), 10);
    EXPECT_EQ(MEM_H(kStream + 6), 0);

    list = draw(1); // the same marker: no state; a colour and no texture load
    EXPECT_EQ(count(list, 0xD9C0F9FB), 0);
    // 31 scaled by 8 gives 0xF8 for red and blue, with 0 for green and an alpha of FF.
    EXPECT_NE(std::find(list.begin(), list.end(), std::pair<uint32_t, uint32_t>{0xFA000000, 0xF800F8FF}), list.end());
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_EQ(MEM_W(kLastTexture), 4);

    list = draw(2); // marker 6 once, texture 4 is still loaded
    EXPECT_EQ(count(list, 0xD9C0F9FB), 1);
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_EQ(count(draw(2), 0xD9C0F9FB), 0);
    list = draw(3); // marker 7 once
    EXPECT_EQ(count(list, 0xD9C0F9FB), 1);
    EXPECT_EQ(count(list, 0xFB000000), 0);
    EXPECT_EQ(count(draw(4), 0xD9C0F9FB), 0);
    // Only textures 4 and 6 were loaded across all the draws.
    EXPECT_EQ(loads, (std::vector<int32_t>{4, 6}));
    EXPECT_EQ(MEM_W(0x801C8AB8), 7);
}

TEST_F(LevelGeometryTest, RegionRenderStateAndCompiledCalls) {
    Region plain, fog;
    plain.nodes = {{0, 1, 0, 1, 0, 1, 0, 0, {}, region_node::kCompiled}};
    fog = plain;
    fog.room = {4, 5, 6, 1, 1536, 2048, 6144};
    build({plain, fog});
    // Each region's call table gets a distinct first entry, so each 0xDE word below names its
    // region.
    for (uint32_t r = 0; r < 2; r++) MEM_WU(MEM_WU(record(r) + 40)) = 0x80500000 + r;
    call(func_80013E90, {0});
    call(func_80015D48);
    call(func_80013E90, {1});
    call(func_80015D48);
    EXPECT_EQ(written(), (Words{
                             {0xD9C0F9FB, 0},
                             {0xD9FFFFFF, 0x00210405},
                             {0xE2001E01, 1},
                             {0xE3000A01, 0},
                             {0xDE000000, 0x80500000},
                             {0xD9C0F9FB, 0},
                             {0xD9FFFFFF, 0x00210405},
                             {0xE3000A01, 0x00100000},
                             {0xDB080000, 250u << 16 | 0xFDFAu}, // w = 0: 128000 / 512, -1036 x 256 / 512
                             {0xF8000000, 0x040506FF},
                             {0xDE000000, 0x80500001},
                         }));
}

// ---- Texture records -------------------------------------------------------------------

TEST_F(LevelGeometryTest, FlagChangeOfTheFirstMatchingTextureRecord) {
    world_testing::Level level;
    level.textures = {{16, 16, 0x1, 7}, {16, 16, 0x3, 99}, {16, 16, 0x3, 99}};
    world_testing::build_level(rdram, &ctx, level);
    // Texture records are 16 bytes apart with their flag word at offset 8.
    auto flags = [&](uint32_t i) { return MEM_WU(MEM_WU(kTextureRecords) + 16 * i + 8); };
    // The arguments are an id, the bits to set and the bits to clear: record 1's 0x3 loses 0x1 and
    // gains 0x40000000, giving 0x40000002, while record 2, with the same id, stays 0x3.
    call(func_80015228, {99, 0x40000000, 0x1});
    EXPECT_EQ(flags(0), 0x1u);
    EXPECT_EQ(flags(1), 0x40000002u);
    EXPECT_EQ(flags(2), 0x3u);
    call(func_80015228, {5, 0xFF, 0xFF}); // no record: nothing
    EXPECT_EQ(flags(0), 0x1u);
    // With the count at 0 no record is searched, so record 0, id 7, keeps 0x1 instead of gaining
    // 0x10.
    MEM_W(kTextureRecordCount) = 0;
    call(func_80015228, {7, 0x10, 0});
    EXPECT_EQ(flags(0), 0x1u);
}

} // namespace

} // namespace level_geometry_test
