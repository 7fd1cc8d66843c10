// The level draw with the engine's real walk, compiled lists and passes on a synthetic
// level of three rooms in a row, checked word by word against the drawing rules; the
// contract that the level draw's other tests assume of the engine's drawing functions;
// and the compiled buffer of scrolling texture loads.
#include <game/draw/functions.h>
#include <game/render/functions.h>
#include <game/render/level.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <vantor/display_list_patches.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <render_testing/compiled_level.h>
#include <render_testing/forward_view.h>
#include <render_testing/level_cartridge.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <world_testing/level.h>

namespace level_golden_test {

namespace {

namespace render = game::render;
using Words = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kList = 0x80600000;
constexpr uint32_t kVertices = 0x80700000; // the frame's vertex stream
constexpr uint32_t kBuffers = 0x80680000;  // the compiled lists

// Rooms 0, 1, 2 along x, 1000 units each, joined by 200 x 200 openings; the eye in room 0
// looks along +x. Each room's tree: a root over a compiled leaf (node 1) and a leaf of two
// polygons (node 2), the first for the first pass, the second for the second pass. Room 1
// has fog.
world_testing::Level three_rooms() {
    world_testing::Level level;
    for (int r = 0; r < 3; r++) {
        const auto x0 = static_cast<int16_t>(1000 * r), x1 = static_cast<int16_t>(x0 + 1000);
        world_testing::Region region;
        region.nodes = {{x0, x1, 0, 1000, 0, 1000, 1, 2, {}, 0x604},
                        {x0, x1, 300, 1000, 0, 1000, 0, 0, {}, render::region_node::kCompiled},
                        {x0, x1, 300, 1000, 0, 1000, 0, 0, {0, 1}, 0x604}};
        for (int16_t v = 0; v < 4; v++) region.vertices.push_back({int16_t(x0 + 100 * v), 500, 500});
        region.polygons = {{0, 1, 2, 0x200, int16_t(r < 2 ? 0 : -1)}, {1, 3, 2, 0x604, -1}};
        // Combiner 0, vertices 0..2 into positions 0..2, one triangle, end.
        region.stream = {4, 0, 0, 0, 0, 3, 0, 2, 0, 1, 2, 3};
        level.regions.push_back(region);
    }
    level.regions[1].room = {0x20, 0x40, 0x60, 1, 1536, 3000, 6144};
    for (uint16_t r = 0; r < 2; r++) {
        world_testing::add_opening_x(level.connections, r, uint16_t(r + 1), 1000 * (r + 1), 400, 600, 400, 600);
    }
    level.textures = {{8, 8}};
    return level;
}

class LevelGolden : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::world::register_functions();
        render::register_functions();
        game::draw::register_functions();
        vantor::reset_display_list_patches();
        world_testing::build_level(rdram, &ctx, three_rooms());
        render_testing::compile_regions(rdram, &ctx, kBuffers);
        view();
        // The frame's state before the level step: forgotten setter caches and fog room.
        call(func_80023810);
        MEM_W(render::kFogRoom) = -1;
        MEM_WU(render::kListCursor) = kList;
        MEM_WU(render::kVertexCursor) = kVertices;
        // The fog position is the distance itself: 1000 (1 z + 0) / (0 z + 1000).
        MEM_F32(render::kFogA) = 1.0f;
        MEM_F32(render::kFogD) = 1000.0f;
    }

    // A 90-degree view along +x from (500, 500, 500) on a 320 x 240 screen.
    void view() {
        using namespace render;
        render_testing::put_forward_view(rdram);
        MEM_W(kViewLeft) = 0, MEM_W(kViewTop) = 0;
        MEM_W(kViewCount) = 1;
        MEM_W(kCurrentView) = 0;
        MEM_WU(kPlayerShape) = 0x80390000;
    }

    Words written(uint32_t from = kList) {
        Words out;
        for (uint32_t at = from; at < MEM_WU(render::kListCursor); at += 8) out.push_back({MEM_WU(at), MEM_WU(at + 4)});
        return out;
    }
    uint32_t record(uint32_t r) { return MEM_WU(game::world::kRegions) + 68 * r; }
    uint32_t compiled(uint32_t r) { return MEM_WU(record(r) + 44); }
};

// A slot's scissor as the scissor hook widens it: 4 pixels (16 quarter pixels) each way,
// kept inside the view.
std::pair<uint32_t, uint32_t> scissor(int left, int right, int top, int bottom) {
    const auto q = [](int v, int margin, int lo, int hi) { return uint32_t(std::clamp(4 * v + margin, lo, hi)); };
    return {0xED000000 | q(left, -16, 0, 1280) << 12 | q(top, -16, 0, 960),
            q(right, 16, 0, 1280) << 12 | q(bottom, 16, 0, 960)};
}

// The load of an 8 x 8 texture whose palette lies at `palette`.
Words texture_8x8(uint32_t palette) {
    return {{0xFD100000, palette},
            {0xE8000000, 0},
            {0xF5000100, 0x07000000},
            {0xE6000000, 0},
            {0xF0000000, 0x0703C000},
            {0xE7000000, 0},
            {0xFD500000, palette + 0x20},
            {0xF5500000, 0x0700C030},
            {0xE6000000, 0},
            {0xF3000000, 0x0700F800},
            {0xE7000000, 0},
            {0xF5400200, 0x0000C030},
            {0xF2000000, 0x0001C01C}};
}

Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(LevelGolden, CompiledListsFollowTheirRoomsFog) {
    for (uint32_t r = 0; r < 3; r++) {
        const uint32_t combiner[2] = {r == 1 ? 0xFC127FFFu : 0xFC127E24u, r == 1 ? 0xFFFFF238u : 0xFFFFF3F9u};
        Words list;
        for (uint32_t at = compiled(r); at < compiled(r) + 32; at += 8) list.push_back({MEM_WU(at), MEM_WU(at + 4)});
        EXPECT_EQ(
            list,
            (Words{{combiner[0], combiner[1]}, {0x01003006, MEM_WU(record(r) + 52)}, {0x05040200, 0}, {0xDF000000, 0}}))
            << r;
        EXPECT_EQ(MEM_WU(MEM_WU(record(r) + 40) + 4), compiled(r));
    }
}

TEST_F(LevelGolden, ViewOfThreeRooms) {
    call(func_80019220, {0});

    const Words standard_3d = {
        {0xD9C0F9FB, 0},          {0xD7000802, 0x80008000}, {0xD9FFFFFF, 0x00200405},
        {0xE3000A01, 0x00100000}, {0xFCFFFFFF, 0xFFFE793C}, {0xE3000F00, 0},
        {0xE3001001, 0x8000},     {0xE3000D01, 0},          {0xE3000C00, 0x80000},
        {0xE3001201, 0x2000},     {0xE3001402, 0xC00},      {0xE3001700, 0},
        {0xE2001E01, 0},          {0xE2001D00, 0},          {0, 0},
        {0xE3001801, 0},          {0xE3001A01, 0x20},       {0xE200001C, 0xC8112038},
    };
    const Words geometry = {{0xD9C0F9FB, 0}, {0xD9FFFFFF, 0x00210405}};
    const Words pass_geometry = {{0xD9C0F9FB, 0}, {0xD9FFFFFF, 0x00210205}};
    const std::pair<uint32_t, uint32_t> one_cycle = {0xE3000A01, 0}, two_cycle = {0xE3000A01, 0x00100000};
    const std::pair<uint32_t, uint32_t> plain_mode = {0xE200001C, 0x00552230},
                                        plain_combiner = {0xFC127E24, 0xFFFFF3F9};
    const std::pair<uint32_t, uint32_t> triangle = {0x05000204, 0};
    auto load = [](uint32_t vertex) { return std::pair<uint32_t, uint32_t>{0x01020040, kVertices + 16 * vertex}; };
    // Room 1's fog: positions 1536 and 3000; 128000 / 1464 = 87, (500 - 1536) x 256 / 1464 = -181.
    const std::pair<uint32_t, uint32_t> fog = {0xDB080000, 87u << 16 | 0xFF4Bu}, fog_colour = {0xF8000000, 0x204060FF};

    const Words expected =
        standard_3d +
        // Slot 0: room 0 over the whole view, without fog.
        Words{scissor(0, 320, 0, 240)} + geometry + Words{{0xE2001E01, 1}, one_cycle, {0xDE000000, compiled(0)}} +
        // Slot 1: room 1 through the first opening, with fog.
        Words{scissor(124, 196, 92, 148)} + geometry + Words{two_cycle, fog, fog_colour, {0xDE000000, compiled(1)}} +
        // Slot 2: room 2 through both openings.
        Words{scissor(145, 174, 108, 132)} + geometry + Words{one_cycle, {0xDE000000, compiled(2)}} +
        // The whole view for the passes.
        Words{{0xED000000, 1280 << 12 | 960}} +
        // First pass: room 0 loads texture 0; room 1 shares it; room 2's colour loads nothing.
        pass_geometry + Words{plain_mode, plain_combiner} + texture_8x8(MEM_WU(game::draw::kTextureBase)) +
        Words{load(0), triangle} +
        Words{two_cycle, {0xE200001C, 0xC8112230}, {0xFC127FFF, 0xFFFFF238}, load(3), triangle} +
        Words{one_cycle, plain_mode, plain_combiner, load(6), triangle} +
        // Second pass: its fixed state, then one polygon per room on a restarted stream.
        pass_geometry +
        Words{two_cycle,
              {0xE200001C, 0xC9124F50},
              {0xFC127FFF, 0xFFFFFE38},
              {0xE2001E01, 0},
              {0xE3001801, 0x40},
              {0xE3001A01, 0x30},
              load(9),
              triangle,
              load(12),
              triangle,
              load(15),
              triangle};
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(MEM_WU(render::kVertexCursor), kVertices + 18 * 16);
}

// What the level draw's tests assume when they replace these functions with markers: each
// appends whole commands at the cursor and leaves the slots and the visible marks alone.
TEST_F(LevelGolden, DrawingFunctionsAppendAtTheCursorAndKeepTheSlots) {
    call(func_80019220, {0});
    std::vector<uint8_t> slots;
    for (uint32_t a = render::kSlots; a < render::kSlots + 10 * render::kSlotSize; a++) slots.push_back(MEM_BU(a));
    slots.push_back(uint8_t(MEM_W(render::kSlotCount)));
    for (uint32_t r = 0; r < 3; r++) slots.push_back(MEM_BU(record(r)));
    const std::vector<uint8_t> slots_before = slots;

    for (MipsFunction* f : {func_80015D48, func_800168BC, func_80016B88}) {
        call(func_80013E90, {1});
        const uint32_t start = MEM_WU(render::kListCursor);
        const Words before = written();
        call(f);
        EXPECT_GT(MEM_WU(render::kListCursor), start);
        EXPECT_EQ((MEM_WU(render::kListCursor) - start) % 8, 0u);
        const Words after = written();
        EXPECT_EQ(Words(after.begin(), after.begin() + long(before.size())), before);
        slots.clear();
        for (uint32_t a = render::kSlots; a < render::kSlots + 10 * render::kSlotSize; a++) slots.push_back(MEM_BU(a));
        slots.push_back(uint8_t(MEM_W(render::kSlotCount)));
        for (uint32_t r = 0; r < 3; r++) slots.push_back(MEM_BU(record(r)));
        EXPECT_EQ(slots, slots_before);
    }
}

TEST_F(LevelGolden, ScrollingTextureLoadsFitTheMeasuredSize) {
    // Two scrolling textures: their loads write 14 commands each.
    world_testing::Level level;
    world_testing::Region region;
    region.nodes = {{0, 10, 0, 10, 0, 10, 0, 0, {}, render::region_node::kCompiled}};
    region.stream = {1, 0, 0, 1, 0, 1, 3};
    level.regions = {region};
    level.textures = {{8, 8, 0, 0, 1}, {16, 16, 0, 0, 3}};
    world_testing::build_level(rdram, &ctx, level);
    const uint32_t end = render_testing::compile_regions(rdram, &ctx, kBuffers);
    call(func_80013E90, {0});
    const uint32_t size = call(func_80015DFC).v0_32();
    MEM_WU(render::kListCursor) = kList;
    call(func_80015914, {0});
    ASSERT_EQ(written().size(), 1u);
    uint32_t last = compiled(0);
    while (MEM_WU(last) != 0xDF000000) last += 8;
    EXPECT_EQ(last + 8 - compiled(0), 2 * 112 + 8u);
    EXPECT_GE(size, last + 8 - compiled(0));
    EXPECT_LE(last + 8, end);
}

// The same level loaded from the cartridge and built straight in memory draws the same
// view. Rooms 0 and 1 (group 0) lie ahead of the eye; rooms 2 and 3 (group 3) behind it.
class LoadedLevel : public LevelGolden {
protected:
    static constexpr uint32_t kOracleList = 0x81000000, kOracleVertices = 0x81100000;

    static world_testing::Level four_rooms() {
        world_testing::Level level = three_rooms();
        level.regions.resize(2);
        // More polygons of every kind, so that the differences stored for them vary.
        for (auto& region : level.regions) {
            region.polygons.push_back({2, 3, 0, 0x400, 0});
            region.polygons.push_back({3, 0, 1, 0x201, 0});
            region.polygons.push_back({0, 2, 3, 0x10200, -1});
            region.polygons.push_back({3, 1, 0, 0x204, 0});
            region.nodes[2].polygons = {0, 1, 2, 3, 4, 5};
        }
        for (int r = 2; r < 4; r++) {
            world_testing::Region region = level.regions[0];
            const auto x0 = static_cast<int16_t>(-1000 * (r - 1)), x1 = static_cast<int16_t>(x0 + 1000);
            for (auto& n : region.nodes) n.x_min = x0, n.x_max = x1;
            for (auto& v : region.vertices) v.x = int16_t(v.x + x0);
            region.room.group = 3;
            level.regions.push_back(region);
        }
        level.connections.clear();
        world_testing::add_opening_x(level.connections, 0, 1, 1000, 400, 600, 400, 600);
        world_testing::add_opening_x(level.connections, 2, 0, 0, 400, 600, 400, 600);
        world_testing::add_opening_x(level.connections, 3, 2, -1000, 400, 600, 400, 600);
        return level;
    }

    using Word = std::tuple<int, uint32_t, uint32_t>; // kind of place, region, offset or value
    struct Place {
        int kind;
        uint32_t region, start, end;
    };
    // The places of a level in memory that commands name: region blocks, compiled lists,
    // the image data.
    std::vector<Place> places(const world_testing::Level& level) {
        std::vector<Place> out;
        for (uint32_t r = 0; r < 2; r++) {
            const uint32_t block = MEM_WU(record(r) + render::region_handle::kBlock);
            out.push_back({1, r, block, MEM_WU(record(r) + 64) + uint32_t(level.regions[r].stream.size())});
            out.push_back({2, r, compiled(r), compiled(r) + 64});
        }
        out.push_back({3, 0, MEM_WU(game::draw::kTextureBase), MEM_WU(game::draw::kTextureBase) + 64});
        return out;
    }
    std::vector<std::pair<uint32_t, Word>> relocated(uint32_t from, uint32_t to, const std::vector<Place>& at) {
        std::vector<std::pair<uint32_t, Word>> out;
        for (uint32_t a = from; a < to; a += 8) {
            const uint32_t w1 = MEM_WU(a + 4);
            Word word{0, 0, w1};
            for (const Place& p : at) {
                if (w1 >= p.start && w1 < p.end) word = {p.kind, p.region, w1 - p.start};
            }
            out.push_back({MEM_WU(a), word});
        }
        return out;
    }
    std::vector<std::pair<uint32_t, Word>> draw(const std::vector<Place>& at) {
        vantor::reset_display_list_patches();
        call(func_80023810);
        MEM_W(render::kFogRoom) = -1;
        MEM_WU(render::kListCursor) = kOracleList;
        MEM_WU(render::kVertexCursor) = kOracleVertices;
        call(func_80019220, {0});
        auto words = relocated(kOracleList, MEM_WU(render::kListCursor), at);
        for (uint32_t r = 0; r < 2; r++) {
            for (auto& w : relocated(compiled(r), compiled(r) + 32, at)) words.push_back(w);
        }
        for (auto& w : relocated(kOracleVertices, MEM_WU(render::kVertexCursor), at)) words.push_back(w);
        return words;
    }
};

TEST_F(LoadedLevel, DrawsAsTheLevelBuiltInMemory) {
    world_testing::Level level = four_rooms();
    world_testing::Level in_memory = level;
    in_memory.regions[2].present = in_memory.regions[3].present = false;
    world_testing::build_level(rdram, &ctx, in_memory, 0x80900000);
    render_testing::compile_regions(rdram, &ctx, 0x80A00000);
    call(func_800159CC);
    const auto built = draw(places(level));

    render_testing::LevelCartridge cartridge(rdram, &ctx);
    game::draw::register_functions();
    cartridge.put(level, 20, {0, 1, 3});
    call(func_80017D48, {20});
    EXPECT_EQ(MEM_BU(record(2) + 3), 0);
    const auto loaded = draw(places(level));
    ASSERT_GT(built.size(), 60u);
    EXPECT_EQ(loaded, built);
}

} // namespace

} // namespace level_golden_test
