// Objects of a view: the engine's visibility, distance, matrix, model and sort functions
// are fakes; the test checks which objects are drawn at once, which go into the sorted
// list, the far-to-near order, the limits at 3500 and 3000, and the full list.
#include "draw_fixture.h"

#include <algorithm>
#include <bit>
#include <set>

namespace objects_test {

namespace {

using namespace game::draw;
using draw_test::Call;
using draw_test::Words;
namespace render = game::render;

constexpr uint32_t kRegionEntries = 0x80016FB8, kPlacedItems = 0x80016E60, kVisible = 0x8001B5EC;
constexpr uint32_t kDistanceOf = 0x80060528, kMatrix = 0x8001CF20, kModel = 0x8001BD5C, kNode = 0x80026D18;
constexpr uint32_t kTriangles = 0x8001732C, kSort = 0x8001B508, kQuads = 0x80011F28, kChains = 0x80012C00;
const std::pair<uint32_t, uint32_t> kPop{0xD8380002, 0x40};
const std::pair<uint32_t, uint32_t> kCloseGroup{0x6400000D, 1}; // the renderer's group end

class Objects : public draw_test::DrawTest {
protected:
    static constexpr uint32_t kObjects = 0x80420000; // 0x200 bytes per object
    static constexpr uint32_t kBodies = 0x80440000;  // 0x100 bytes per body, distance at +0x60
    static constexpr uint32_t kPlayers = 0x80460000;
    static constexpr uint32_t kViewer = 0x80470000;

    void SetUp() override {
        DrawTest::SetUp();
        w(kViewerWord) = kViewer;
        w(render::kCurrentView) = 0;
        record(kRegionEntries, [this](uint8_t* mem, MipsContext*) {
            for (auto [region, d] : region_entries) {
                const uint32_t n = vantor::mem_wu(mem, kDrawCount);
                vantor::mem_bu(mem, kDrawList + 12 * n) = 1;
                vantor::mem_bu(mem, kDrawList + 12 * n + 1) = uint8_t(region);
                vantor::mem_w(mem, kDrawList + 12 * n + 8) = d;
                vantor::mem_wu(mem, kDrawCount) = n + 1;
            }
        });
        record(kPlacedItems);
        record(kVisible, [this](uint8_t*, MipsContext* c) {
            game::set_reg32(c, 2, hidden.count(game::reg32(c, 4)) ? 0x100 : 0x101);
        });
        record(kDistanceOf, [](uint8_t* mem, MipsContext* c) {
            game::set_reg32(c, 2, vantor::mem_wu(mem, game::reg32(c, 5) + 0x60));
        });
        record(kSort, [](uint8_t* mem, MipsContext* c) {
            const int32_t first = game::reg32s(c, 4), last = game::reg32s(c, 5);
            struct E {
                uint32_t w0, w1, d;
            };
            std::vector<E> entries;
            for (int32_t i = first; i <= last; i++) {
                const uint32_t at = kDrawList + 12 * uint32_t(i);
                entries.push_back({vantor::mem_wu(mem, at), vantor::mem_wu(mem, at + 4), vantor::mem_wu(mem, at + 8)});
            }
            std::stable_sort(entries.begin(), entries.end(),
                             [](const E& x, const E& y) { return int32_t(x.d) < int32_t(y.d); });
            for (size_t k = 0; k < entries.size(); k++) {
                const uint32_t at = kDrawList + 12 * (uint32_t(first) + uint32_t(k));
                vantor::mem_wu(mem, at) = entries[k].w0;
                vantor::mem_wu(mem, at + 4) = entries[k].w1;
                vantor::mem_wu(mem, at + 8) = entries[k].d;
            }
        });
        // Drawing neighbours leave {address, a0} (and the model its distance) in the list.
        for (uint32_t addr : {kMatrix, kModel, kNode, kTriangles, kQuads, kChains}) {
            record(addr, [addr](uint8_t* mem, MipsContext* c) {
                render::write_command(mem, addr, game::reg32(c, 4));
                if (addr == kModel || addr == kNode) render::write_command(mem, 0, game::reg32(c, 5));
            });
        }
    }

    // Object i of the given kind at distance d, drawable, with an opaque body; linked in
    // the order of creation.
    uint32_t object(uint32_t i, uint8_t kind, int32_t d) {
        const uint32_t o = kObjects + 0x200 * i, body = kBodies + 0x100 * i;
        w(o + object::kFlags) = 0x80;
        w(o + object::kBody) = body;
        b(o + object::kKind) = kind;
        sw(body + 0x60) = d;
        h(body + kBodyOpacity) = 255;
        w(o + object::kNext) = 0;
        if (last != 0) {
            w(last + object::kNext) = o;
        } else {
            w(kObjectHead) = o;
        }
        last = o;
        return o;
    }
    uint32_t player(uint32_t o, uint8_t view, uint8_t a5) {
        const uint32_t p = kPlayers + (o - kObjects);
        w(o + object::kPlayer) = p;
        b(p + kPlayerView) = view;
        b(p + kPlayerHidden) = a5;
        return p;
    }
    static uint32_t fbits(int32_t d) { return std::bit_cast<uint32_t>(float(d)); }
    static Words drawn(uint32_t o, int32_t d) { return {{kMatrix, o}, {kModel, o}, {0, fbits(d)}, kPop, kCloseGroup}; }
    // The objects drawn (at once or from the list) in the order drawn.
    std::vector<uint32_t> drawn_objects() {
        std::vector<uint32_t> out;
        for (const auto& [w0, w1] : written()) {
            if (w0 == kMatrix) out.push_back(w1);
        }
        return out;
    }
    void draw() { call(func_8001B7F8); }

    uint32_t last = 0;
    std::set<uint32_t> hidden;
    std::vector<std::pair<uint8_t, int32_t>> region_entries;
};

TEST_F(Objects, NearOpaqueAtOnceTheRestFarToNear) {
    region_entries = {{4, 1200}};
    const uint32_t near = object(0, 2, 100);
    const uint32_t node = object(1, 7, 500);
    const uint32_t far = object(2, 4, 3200);
    const uint32_t translucent = object(3, 6, 50);
    h(kBodies + 0x300 + kBodyOpacity) = 128;
    const uint32_t invisible = object(4, 2, 10);
    hidden.insert(invisible);
    object(5, 3, 10); // kinds 3, 5, 8 to 11 are drawn elsewhere
    const uint32_t off = object(6, 2, 10);
    w(off) = 0x80 | 0x40000;
    w(kLastTexture) = w(kLastTextureSource) = w(kLastRenderState) = w(kLastModel) = 5;

    draw();
    Words expected = drawn(near, 100);
    expected.push_back({kQuads, 0});
    for (const auto& part : {drawn(far, 3200), Words{{kTriangles, 2}}, Words{{kNode, node}, {0, fbits(500)}},
                             drawn(translucent, 50), Words{{kChains, 0}}}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(w(kDrawCount), 4u);
    EXPECT_EQ(calls_to(kSort), (std::vector<Call>{{kSort, 0, 3}}));
    for (uint32_t word : {kLastTexture, kLastTextureSource, kLastRenderState, kLastModel})
        EXPECT_EQ(w(word), 0xFFFFFFFF);
}

TEST_F(Objects, DistanceLimits) {
    struct Case {
        int32_t d;
        uint32_t flags2;
        bool kept, at_once;
    };
    const Case cases[] = {
        {2999, 0, true, true},   {3000, 0, true, false},           {3500, 0, true, false},
        {3501, 0, false, false}, {90000, 0x20000000, true, false},
    };
    for (const Case& c : cases) {
        last = 0;
        const uint32_t o = object(0, 12, c.d);
        w(o + object::kFlags2) = c.flags2;
        w(render::kListCursor) = kList;
        draw();
        EXPECT_EQ(drawn_objects().size(), c.kept ? 1u : 0u) << c.d;
        EXPECT_EQ(w(kDrawCount), c.kept && !c.at_once ? 1u : 0u) << c.d;
    }
}

TEST_F(Objects, ImmediateDrawingNeedsAnOpaqueBodyAndNoListFlag) {
    object(0, 2, 10);
    h(kBodies + kBodyOpacity) = 254;
    const uint32_t flagged = object(1, 2, 10);
    w(flagged) = 0x80 | 0x20000;
    draw();
    EXPECT_EQ(w(kDrawCount), 2u);
}

TEST_F(Objects, PlayerObjectsByView) {
    w(render::kCurrentView) = 1;
    const uint32_t own = object(0, 1, 10);
    player(own, 1, 0);
    const uint32_t other = object(1, 1, 10);
    player(other, 0, 0);
    const uint32_t own_shown = object(2, 1, 10);
    player(own_shown, 1, 255);
    const uint32_t own_far = object(3, 1, 3400);
    player(own_far, 1, 0);
    draw();
    // The current view's player goes into the list even when near; the others are drawn
    // like kinds 2, 4, 6 and 12.
    EXPECT_EQ(w(kDrawCount), 2u);
    EXPECT_EQ(w(kDrawList + 4), own);
    EXPECT_EQ(drawn_objects(), (std::vector<uint32_t>{other, own_shown, own_far, own}));
}

TEST_F(Objects, EmptyListStillDrawsQuadsAndChains) {
    draw();
    EXPECT_EQ(written(), (Words{{kQuads, 0}, {kChains, 0}}));
    EXPECT_EQ(calls_to(kSort), (std::vector<Call>{{kSort, 0, 0xFFFFFFFF}}));
}

TEST_F(Objects, AFullListTakesNoMoreObjects) {
    // Region entries fill the list: objects must not be added past it, where the game
    // keeps its newly-pressed-buttons table.
    constexpr uint32_t kAfter = kDrawList + 768 * 12;
    for (uint32_t i = 0; i < 12; i++) b(kAfter + i) = uint8_t(0xA0 + i);
    region_entries.assign(768, {1, 5000});
    object(0, 7, 10);
    object(1, 2, 10); // near and opaque: would be drawn at once
    draw();
    EXPECT_EQ(w(kDrawCount), 768u);
    for (uint32_t i = 0; i < 12; i++) EXPECT_EQ(b(kAfter + i), 0xA0 + i) << i;
    EXPECT_TRUE(drawn_objects().empty());
    EXPECT_TRUE(calls_to(kVisible).empty());

    // Objects fill the last free entries: the walk stops once the list is full.
    region_entries.assign(766, {1, 5000});
    last = 0;
    calls.clear();
    w(render::kListCursor) = kList;
    object(0, 7, 10);
    object(1, 12, 3100);
    object(2, 12, 10);
    draw();
    EXPECT_EQ(w(kDrawCount), 768u);
    EXPECT_EQ(calls_to(kVisible).size(), 2u);
    for (uint32_t i = 0; i < 12; i++) EXPECT_EQ(b(kAfter + i), 0xA0 + i) << i;
}

} // namespace

} // namespace objects_test
