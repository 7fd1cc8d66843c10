// The object pass with the engine's real visibility, distance, sort, sorted level polygons,
// shadows, sprite squares and object colours on a small scene: what is drawn at once,
// then the shadows, then the sorted entries from far to near.
#include "draw_fixture.h"

#include <game/render/level.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <vantor/display_list_patches.h>

#include <world_testing/level.h>

#include <algorithm>
#include <string>

namespace object_pass_test {

namespace {

using namespace game::draw;
namespace render = game::render;

// Fixture for the object pass. It builds a one-region level with two polygons and registers the
// world, render and draw functions, so the pass runs those modules' registered code. Only a few
// neighbours are recorded, and only one of them is faked.
class ObjectPass : public draw_test::DrawTest {
protected:
    static constexpr uint32_t kObjects = 0x80420000, kShapes = 0x80440000, kInstances = 0x80460000;
    static constexpr uint32_t kModel = 0x80470000, kHeader = 0x80471000, kLook = 0x80472000;
    static constexpr uint32_t kEye = 0x80473000, kVertices = 0x80700000;

    void SetUp() override {
        DrawTest::SetUp();
        game::world::register_functions();
        render::register_functions();
        game::draw::register_functions();
        // Each test starts with no display-list patches carried over from an earlier one.
        vantor::reset_display_list_patches();
        world_testing::Level level;
        world_testing::Region region;
        // Three vertices sit at x 1500 and three at 2500. The test expects the keys 1498 and 2497,
        // which are each x minus the polygon's last field (-2 and -3).
        region.nodes = {{0, 1, 0, 1, 0, 1, 0, 0, {0, 1}, 0x9}};
        for (int i = 0; i < 3; i++) region.vertices.push_back({1500, 0, 0});
        for (int i = 0; i < 3; i++) region.vertices.push_back({2500, 0, 0});
        region.polygons = {{0, 1, 2, 0x1, -2}, {3, 4, 5, 0x1, -3}};
        level.regions.push_back(region);
        world_testing::build_level(rdram, &ctx, level);
        b(w(kRegionsWord)) = 1;
        // Both cursors point at fixed buffers, so written() can read back the commands and the
        // vertex checks can read back h(kVertices).
        w(render::kListCursor) = kList;
        w(render::kVertexCursor) = kVertices;
        w(render::kEyeShape) = kEye;
        // All five view planes get the same two floats, spaced 16 bytes apart.
        for (uint32_t i = 0; i < 5; i++) {
            vantor::mem_f32(rdram, render::kViewPlanes + 16 * i) = 1.0f;
            vantor::mem_f32(rdram, render::kViewPlanes + 16 * i + 12) = 1e6f;
        }
        w(kModel + 4) = kHeader;
        h(kHeader + 0x26) = 10;
        record(0x8000442C); // the resident model is retagged
        record(0x80012C00); // effect chains
        // The faked neighbour hands back a fixed address in v0 and does nothing else.
        record(0x8001E764, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, 0x80474000); });
        // Resources 30 and 15 are given 16 by 16 sizes; the node's look later picks resource 30
        // through kLook + 2.
        vantor::mem_hu(rdram, kResources + kResourceSize * 30 + resource::kWidth) = 16;
        vantor::mem_hu(rdram, kResources + kResourceSize * 30 + resource::kHeight) = 16;
        w(kResources + kResourceSize * 30) = 0x100;
        vantor::mem_hu(rdram, kResources + kResourceSize * 15 + resource::kWidth) = 16;
        vantor::mem_hu(rdram, kResources + kResourceSize * 15 + resource::kHeight) = 16;
        w(kResources + kResourceSize * 15) = 0x100;
        // Both addresses are recorded so their real code never runs. Only 0x8001C0FC logs an
        // event, tagged with the list cursor at that moment, so it can be merged with list words
        // by position. Its label is the object's letter from a0 and the number in a1.
        for (uint32_t at : {0x8001CF20u, 0x8001C0FCu}) {
            record(at, [this, at](uint8_t*, MipsContext* c) {
                if (at == 0x8001C0FC) {
                    events.push_back({w(render::kListCursor), "model " + name(game::reg32(c, 4)) + " " +
                                                                    std::to_string(game::reg32(c, 5))});
                }
            });
        }
    }

    // Object i at x whole units from the eye.
    uint32_t add(uint32_t i, uint8_t kind, int32_t x, int16_t alpha) {
        // Each index owns a separate 0x100-byte object, shape and instance block, so objects 0 to
        // 4 never overlap.
        const uint32_t o = kObjects + 0x100 * i, s = kShapes + 0x100 * i, m = kInstances + 0x100 * i;
        w(o) = 0x80;
        w(o + 0x14) = s;
        w(o + 0x18) = kLook;
        w(o + 0x2C) = m;
        b(o + 0xE5) = kind;
        // Prepends the object, so the list holds them in reverse order of creation.
        w(o + 0x48) = w(kObjectHead);
        w(kObjectHead) = o;
        // Distance is stored in 1/1024 units: add(0, 2, 500, ...) stores 512000.
        sw(s) = x * 1024;
        h(s + 0x4C) = alpha;
        b(s + 0x53) = 255;
        w(m + 0xC) = kModel;
        for (uint32_t k = 0; k < 3; k++) h(m + 0xA2 + 2 * k) = 1024;
        return o;
    }
    // Maps an object address back to a letter by its block index; for example, kObjects + 0x200
    // gives "C".
    std::string name(uint32_t o) { return std::string(1, char('A' + (o - kObjects) / 0x100)); }

    // Pairs of list-cursor address and label; sorting them by address yields the order of drawing.
    std::vector<std::pair<uint32_t, std::string>> events;
};

TEST_F(ObjectPass, NearOpaqueFirstThenShadowsThenFarToNear) {
    const uint32_t a = add(0, 2, 500, 255);  // near and opaque: at once
    add(1, 2, 1000, 100);                    // translucent: sorted at 1000
    add(2, 2, 3200, 255);                    // beyond 3000: sorted at 3200, faded
    const uint32_t n = add(3, 7, 2000, 255); // scene node: sorted at 2000
    add(4, 2, 3600, 255);                    // beyond 3500: dropped
    // Adds bit 0x80000 to object D's flags on top of the 0x80 set by add.
    w(n) = 0x80080;
    vantor::mem_hu(rdram, kLook + 2) = 30;
    // This 4 is the offset that places the node's square at 2000 - 4 = 1996.
    h(kLook + 6) = 4;
    w(0x801D5D08) = a; // A casts a shadow
    // Halfword 9 in shape A gives the shadow's first corner 500 - 9 = 491.
    h(kShapes + 0x26) = 9;

    call(func_8001B7F8);

    const draw_test::Words list = written();
    for (uint32_t i = 0; i < list.size(); i++) {
        const uint32_t at = kList + 8 * i;
        // Only the top byte of the second word tells a shadow marker (0x50) from a node marker
        // (0x51).
        if (list[i].first == 0x6400000C && (list[i].second >> 24) == 0x50) events.push_back({at, "shadow"});
        if (list[i].first == 0x6400000C && (list[i].second >> 24) == 0x51) events.push_back({at, "node"});
        if (list[i] == std::pair<uint32_t, uint32_t>{0xFA000000, 0xF8F8F0FF}) events.push_back({at, "polygon 1498"});
        if (list[i] == std::pair<uint32_t, uint32_t>{0xFA000000, 0xF8F8E8FF}) events.push_back({at, "polygon 2497"});
    }
    // The sort is stable, so events that share an address keep their insertion order: model events
    // logged during the call come before markers found in the list scan.
    std::stable_sort(events.begin(), events.end(), [](auto& x, auto& y) { return x.first < y.first; });
    std::vector<std::string> order;
    for (auto& e : events) order.push_back(e.second);
    EXPECT_EQ(order, (std::vector<std::string>{"model A 1", "shadow", "model C 2", "polygon 2497", "node",
                                               "polygon 1498", "model B 2"}));
    // The shadow's corners come first in the vertex stream (500 - 9), then the polygon with
    // key 2497, then the node's square (2000 - 4).
    EXPECT_EQ(h(kVertices), 491);
    // The polygon's vertices start 64 bytes in, after the shadow's corners, and the node's square
    // starts 48 bytes after that.
    EXPECT_EQ(h(kVertices + 64), 2500);
    EXPECT_EQ(h(kVertices + 64 + 48), 1996);
}

} // namespace

} // namespace object_pass_test
