// Pieces of the object pass: integer distance, sphere and object visibility, the draw-list
// sort, the distance fade, the five-frame flag and the model assignment.
#include "draw_fixture.h"

#include <game/draw/model.h>
#include <game/logic/testing/contracts.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <algorithm>
#include <random>

namespace object_draw_test {

namespace {

using namespace game::draw;
namespace render = game::render;

class ObjectPieces : public draw_test::DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        game::world::register_functions();
    }

    float& f(uint32_t addr) { return vantor::mem_f32(rdram, addr); }

    void put_plane(uint32_t index, float nx, float ny, float nz, float d) {
        const uint32_t at = render::kViewPlanes + 16 * index;
        f(at) = nx;
        f(at + 4) = ny;
        f(at + 8) = nz;
        f(at + 12) = d;
    }

    // Four side planes that hold everything: normal +x, offset 1000.
    void open_planes() {
        for (uint32_t i = 0; i < 5; i++) put_plane(i, 1, 0, 0, 1000);
    }

    void put_keys(const std::vector<int32_t>& keys) {
        for (uint32_t i = 0; i < keys.size(); i++) {
            const uint32_t at = kDrawList + 12 * i;
            w(at) = 0x100 + i; // kind byte and region byte follow the entry
            w(at + 4) = 0x80500000 + i;
            sw(at + 8) = keys[i];
        }
    }
    std::vector<int32_t> keys(uint32_t n) {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < n; i++) out.push_back(sw(kDrawList + 12 * i + 8));
        return out;
    }
};

TEST_F(ObjectPieces, DistanceFollowsTheContract) {
    game::logic::testing::distance_3d_contract(rdram, ctx);
}

TEST_F(ObjectPieces, DistanceUsesTheWrappedSumOfSquares) {
    const uint32_t p = 0x80300000, q = 0x80300010;
    struct Case {
        int32_t dx, dy, dz; // whole units
        uint32_t expected;
    };
    for (const Case c : {
             Case{46340, 0, 0, 46340},    // 2147395600 still fits
             Case{46341, 0, 0, 100000},   // 2147488281 wraps negative
             Case{65536, 0, 0, 0},        // 2^32 wraps to 0
             Case{65539, 4, 0, 627},      // 2^32 + 393225 + 16 wraps to 393241
             Case{-30000, 30000, 0, 42426}, // 1.8e9 fits
         }) {
        for (uint32_t i = 0; i < 12; i += 4) w(q + i) = 0;
        sw(p) = c.dx * 1024;
        sw(p + 4) = c.dy * 1024;
        sw(p + 8) = c.dz * 1024;
        EXPECT_EQ(call(func_80060528, {p, q}).v0_32(), c.expected) << c.dx << ", " << c.dy;
    }
}

TEST_F(ObjectPieces, DistanceFade) {
    struct Case {
        float d;
        int32_t alpha;
        int32_t expected;
    };
    for (const Case c : {Case{3000.0f, 200, 200}, Case{100.0f, -3, -3}, Case{3250.0f, 255, 128},
                         Case{3250.0f, 90, 90}, Case{3500.0f, 255, 0}, Case{3500.5f, 255, 0},
                         Case{3100.0f, 100, 100}, Case{3100.0f, 255, 204}}) {
        test_support::CallArgs args{{0, static_cast<uint32_t>(c.alpha) & 0xFFFF}, c.d, {}, {}, {}};
        EXPECT_EQ(test_support::call_function(rdram, ctx, func_8001BBB0, args).v0_s32(), c.expected)
            << c.d << ", " << c.alpha;
    }
}

TEST_F(ObjectPieces, SortOrdersKeysAndKeepsEntriesWhole) {
    put_keys({5, 1, 5, 3});
    call(func_8001B508, {0, 3});
    EXPECT_EQ(keys(4), (std::vector<int32_t>{1, 3, 5, 5}));
    EXPECT_EQ(w(kDrawList + 4), 0x80500001u); // the entry with key 1 came along whole
    EXPECT_EQ(w(kDrawList), 0x101u);
    EXPECT_EQ(w(kDrawList + 12 + 4), 0x80500003u);

    for (uint32_t seed : {1u, 7u, 42u}) {
        std::mt19937 random(seed);
        std::vector<int32_t> input(300);
        for (int32_t& k : input) k = static_cast<int32_t>(random() % 2000) - 1000;
        put_keys(input);
        call(func_8001B508, {0, 299});
        std::vector<int32_t> expected = input;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys(300), expected) << seed;
        // Every entry is still there with its own key and payload.
        std::vector<bool> seen(300);
        for (uint32_t i = 0; i < 300; i++) {
            const uint32_t at = kDrawList + 12 * i;
            const uint32_t index = w(at + 4) - 0x80500000;
            ASSERT_LT(index, 300u);
            EXPECT_FALSE(seen[index]);
            seen[index] = true;
            EXPECT_EQ(w(at), 0x100 + index);
            EXPECT_EQ(sw(at + 8), input[index]);
        }
    }

    // Already in order (the last-element pivot's worst case) and the full list.
    std::vector<int32_t> ordered(kDrawListMax);
    for (uint32_t i = 0; i < ordered.size(); i++) ordered[i] = static_cast<int32_t>(i) - 5;
    put_keys(ordered);
    call(func_8001B508, {0, kDrawListMax - 1});
    EXPECT_EQ(keys(kDrawListMax), ordered);
}

TEST_F(ObjectPieces, SortLeavesEmptyAndSingleRangesAlone) {
    put_keys({9, 2});
    call(func_8001B508, {0, 0});
    call(func_8001B508, {1, 0});
    call(func_8001B508, {0, static_cast<uint32_t>(-1)});
    EXPECT_EQ(keys(2), (std::vector<int32_t>{9, 2}));
}

TEST_F(ObjectPieces, PartitionPlacesThePivot) {
    put_keys({4, 8, 1, 9, 5});
    EXPECT_EQ(call(func_8001B340, {0, 4}).v0_32(), 2u);
    const std::vector<int32_t> k = keys(5);
    EXPECT_EQ(k[2], 5);
    for (uint32_t i = 0; i < 2; i++) EXPECT_LT(k[i], 5);
    for (uint32_t i = 3; i < 5; i++) EXPECT_GT(k[i], 5);
}

TEST_F(ObjectPieces, SphereTestUsesTheFirstFourPlanes) {
    const uint32_t centre = 0x80300000;
    open_planes();
    f(centre) = -110;
    f(centre + 4) = 0;
    f(centre + 8) = 0;
    // Plane 2: x >= -100. The sphere of radius 10 at x = -110 touches it from outside.
    put_plane(2, 1, 0, 0, 100);
    EXPECT_EQ(call(func_8001B560, {centre, 10}).v0_32(), 1u);
    EXPECT_EQ(call(func_8001B560, {centre, 9}).v0_32(), 0u);
    // Behind the fifth plane only: still drawn.
    open_planes();
    put_plane(4, 1, 0, 0, -5000);
    EXPECT_EQ(call(func_8001B560, {centre, 1}).v0_32(), 1u);
    put_plane(3, 0, 0, -1, -1); // z <= -1: a point at z = 0 is outside
    EXPECT_EQ(call(func_8001B560, {centre, 0}).v0_32(), 0u);
}

class Visibility : public ObjectPieces {
protected:
    static constexpr uint32_t kObject = 0x80400000, kShape = 0x80400200, kInstance = 0x80400300;
    static constexpr uint32_t kModel = 0x80400400, kHeader = 0x80400500, kRegions = 0x80410000;
    static constexpr uint32_t kConnections = 0x80411000, kPlacement = 0x80412000;

    void SetUp() override {
        ObjectPieces::SetUp();
        record(0x8000442C); // the resident model is only retagged
        w(kRegionsWord) = kRegions;
        w(render::kConnections) = kConnections;
        open_planes();
        w(kObject + 0x14) = kShape;
        w(kObject + 0x2C) = kInstance;
        w(kObject + 0x24) = kPlacement;
        b(kObject + 0xE5) = 2;
        h(kShape + 0x4E) = 3;
        b(kRegions + 68 * 3) = 1;
        w(kInstance + 0xC) = kModel;
        w(kModel + game::model::record::kHandle) = kHeader;
        h(kInstance + 0xA2) = 1024;
        h(kInstance + 0xA4) = 2048; // the largest scale: 2.0
        h(kInstance + 0xA6) = -4096;
        h(kHeader + 0x24) = 5;  // centre 10 units up at scale 2
        h(kHeader + 0x26) = 10; // radius 20 at scale 2
        sw(kShape) = 0;
        sw(kShape + 4) = 0;
        sw(kShape + 8) = -30 * 1024;
    }
    uint32_t visible() { return call(func_8001B5EC, {kObject}).v0_32(); }
};

TEST_F(Visibility, RegionFlagDecidesFirst) {
    EXPECT_EQ(visible(), 1u);
    calls.clear();
    b(kRegions + 68 * 3) = 0;
    EXPECT_EQ(visible(), 0u);
    EXPECT_TRUE(calls.empty()); // the model is not touched for a hidden region
}

TEST_F(Visibility, SphereUsesScaledCentreAndRadius) {
    // Plane 1: z >= 0. Centre z = -30 + 10 = -20, radius 20: touching from outside.
    put_plane(1, 0, 0, 1, 0);
    EXPECT_EQ(visible(), 1u);
    sw(kShape + 8) = -30 * 1024 - 1; // >> 10 gives -31: one unit beyond
    EXPECT_EQ(visible(), 0u);
    h(kInstance + 0xA4) = 1024; // the largest scale is now 1.0: centre -26, radius 10
    sw(kShape + 8) = -10 * 1024;
    EXPECT_EQ(visible(), 1u); // -5 with radius 10
    sw(kShape + 8) = -20 * 1024;
    EXPECT_EQ(visible(), 0u); // -15 with radius 10
}

TEST_F(Visibility, SceneNodeSkipsTheSphere) {
    put_plane(0, 1, 0, 0, -1e6f); // everything is outside
    EXPECT_EQ(visible(), 0u);
    b(kObject + 0xE5) = 7;
    w(kObject + 0x2C) = 0; // a node has no model instance
    EXPECT_EQ(visible(), 1u);
}

TEST_F(Visibility, PlacedObjectsUseTheirConnections) {
    w(kObject) = 0x4000;
    h(kPlacement + 46) = 2;
    h(kPlacement + 48) = 5;
    h(kConnections + 72 * 2) = 7;
    h(kConnections + 72 * 5) = 8;
    b(kRegions + 68 * 3) = 1; // the shape's own region no longer counts
    EXPECT_EQ(visible(), 0u);
    b(kRegions + 68 * 8) = 1;
    EXPECT_EQ(visible(), 1u);
    b(kRegions + 68 * 8) = 0;
    b(kRegions + 68 * 7) = 1;
    EXPECT_EQ(visible(), 1u);
}

TEST_F(ObjectPieces, FiveFrameFlag) {
    const uint32_t instance = 0x80400000;
    uint32_t random_value = 0;
    record(render::kRandom, [&](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, random_value); });

    h(instance + 0x9C) = 2;
    call(func_8001BC74, {instance});
    EXPECT_EQ(b(instance + 0x9E), 1u);
    EXPECT_EQ(h(instance + 0x9C), 1);
    EXPECT_TRUE(calls.empty());
    call(func_8001BC74, {instance});
    EXPECT_EQ(h(instance + 0x9C), 0);

    random_value = 151;
    call(func_8001BC74, {instance});
    EXPECT_EQ(b(instance + 0x9E), 0u);
    EXPECT_EQ(h(instance + 0x9C), 0);
    random_value = 150;
    call(func_8001BC74, {instance});
    EXPECT_EQ(b(instance + 0x9E), 0u);
    EXPECT_EQ(h(instance + 0x9C), 5);
}

TEST_F(ObjectPieces, ModelAssignmentUsesTheStatesList) {
    const uint32_t list = 0x80400100, instance = 0x80400200, shape = 0x80400400;
    const uint32_t model = 0x80400600, header = 0x80400700;
    record(0x8000442C);
    w(0x8008B168 + 4 * 3) = list;
    w(0x8009AD58) = 3;
    w(list + 4 * 6) = model;
    w(model + game::model::record::kHandle) = header;
    h(header + 36) = -12;
    h(header + 38) = 345;
    call(func_800182A0, {0, instance, shape, 0x10006}); // the slot is a signed halfword
    EXPECT_EQ(w(0x8008B238), shape);
    EXPECT_EQ(w(instance + 0xC), model);
    EXPECT_EQ(h(shape + 36), -12);
    EXPECT_EQ(h(shape + 38), 345);
    ASSERT_EQ(calls.size(), 1u); // the model was made resident (already resident: retagged)
    EXPECT_EQ(calls[0].a0, model + game::model::record::kHandle);
}

} // namespace

} // namespace object_draw_test
