// Pieces of the object pass: integer distance, sphere and object visibility, the draw-list
// sort, the distance fade, the five-frame flag and the model assignment.
#include "draw_fixture.h"

#include <game/draw/model.h>
#include <game/logic/testing/contracts.h>
#include <game/render/level.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <algorithm>
#include <random>

namespace object_draw_test {

namespace {

using namespace game::draw;
namespace render = game::render;

// Fixture for the object-pass pieces: it writes view planes and draw-list entries straight into
// guest memory and reads results back from the same places the functions under test use.
class ObjectPieces : public draw_test::DrawTest {
protected:
    // Registers the world functions on top of the base fixture's setup, so the functions under
    // test can reach them.
    void SetUp() override {
        DrawTest::SetUp();
        game::world::register_functions();
    }

    // A float view of guest memory, returned by reference so that assignments land in rdram.
    float& f(uint32_t addr) { return vantor::mem_f32(rdram, addr); }

    // Each plane takes 16 bytes at kViewPlanes: normal x, y, z, then offset d, all floats. The
    // tests read a plane as normal · p + d >= 0, so normal +x with d = 100 keeps x >= -100.
    void put_plane(uint32_t index, float nx, float ny, float nz, float d) {
        const uint32_t at = render::kViewPlanes + 16 * index;
        f(at) = nx;
        f(at + 4) = ny;
        f(at + 8) = nz;
        f(at + 12) = d;
    }

    // Four side planes that hold everything: normal +x, offset 1000.
    void open_planes() {
        // All five plane slots get normal +x and offset 1000, so each holds x >= -1000; a test
        // then overrides single planes to close one side.
        for (uint32_t i = 0; i < 5; i++) put_plane(i, 1, 0, 0, 1000);
    }

    // A draw-list entry is 12 bytes. Word 0 holds the marker 0x100 + i and word 1 the payload
    // 0x80500000 + i, so after a sort each entry's origin can be traced; word 2 is the signed sort
    // key.
    void put_keys(const std::vector<int32_t>& keys) {
        for (uint32_t i = 0; i < keys.size(); i++) {
            const uint32_t at = kDrawList + 12 * i;
            w(at) = 0x100 + i; // kind byte and region byte follow the entry
            w(at + 4) = 0x80500000 + i;
            sw(at + 8) = keys[i];
        }
    }
    // Reads back the signed keys of the first n entries, in list order.
    std::vector<int32_t> keys(uint32_t n) {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < n; i++) out.push_back(sw(kDrawList + 12 * i + 8));
        return out;
    }
};

// The shared distance contract is checked against the same memory and context.
TEST_F(ObjectPieces, DistanceFollowsTheContract) {
    game::logic::testing::distance_3d_contract(rdram, ctx);
}

// Each case puts p at (dx, dy, dz) and q at the origin, so the result is the length of p. The
// expected values are the integer square roots of the sum of squares after it wraps to 32 bits:
// 46340² = 2147395600 gives 46340, 65539² + 4² wraps to 393241 whose root truncates to 627, and
// 1.8e9 gives 42426.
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
        // q is zeroed again for each case, so the distance is measured from the origin.
        for (uint32_t i = 0; i < 12; i += 4) w(q + i) = 0;
        // Positions are stored as whole units times 1024, the fixed-point form the function reads.
        sw(p) = c.dx * 1024;
        sw(p + 4) = c.dy * 1024;
        sw(p + 8) = c.dz * 1024;
        EXPECT_EQ(call(func_80060528, {p, q}).v0_32(), c.expected) << c.dx << ", " << c.dy;
    }
}

// The expected values match a fade cap of 255 × (3500 − d) / 500 that is applied only when it is
// below the given alpha: at 3100 the cap is 204, at 3250 about 128, and from 3500 on it is 0.
// Alphas under the cap, such as 90 at 3250, come back unchanged.
TEST_F(ObjectPieces, DistanceFade) {
    struct Case {
        float d;
        int32_t alpha;
        int32_t expected;
    };
    for (const Case c : {Case{3000.0f, 200, 200}, Case{100.0f, -3, -3}, Case{3250.0f, 255, 128},
                         Case{3250.0f, 90, 90}, Case{3500.0f, 255, 0}, Case{3500.5f, 255, 0},
                         Case{3100.0f, 100, 100}, Case{3100.0f, 255, 204}}) {
        // The alpha goes in the second integer argument as its low halfword and the distance in
        // the float argument. -3 is passed as 0xFFFD and must come back as -3, so the alpha is
        // read as a signed halfword.
        test_support::CallArgs args{{0, static_cast<uint32_t>(c.alpha) & 0xFFFF}, c.d, {}, {}, {}};
        EXPECT_EQ(test_support::call_function(rdram, ctx, func_8001BBB0, args).v0_s32(), c.expected)
            << c.d << ", " << c.alpha;
    }
}

// The range passed is the first and last index, both included: {0, 3} sorts four entries.
TEST_F(ObjectPieces, SortOrdersKeysAndKeepsEntriesWhole) {
    put_keys({5, 1, 5, 3});
    call(func_8001B508, {0, 3});
    EXPECT_EQ(keys(4), (std::vector<int32_t>{1, 3, 5, 5}));
    // Key 1 started at index 1, so its marker 0x101 and payload 0x80500001 must move with it to
    // position 0; key 3 from index 3 must move to position 1.
    EXPECT_EQ(w(kDrawList + 4), 0x80500001u); // the entry with key 1 came along whole
    EXPECT_EQ(w(kDrawList), 0x101u);
    EXPECT_EQ(w(kDrawList + 12 + 4), 0x80500003u);

    // 300 keys drawn from [-1000, 999] for each seed, so duplicate keys are likely, and the keys
    // must match std::sort's order.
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
            // The payload's low bits give the entry's original index. The seen flags reject
            // repeats, so the 300 entries must form a permutation of the input, each with its own
            // marker and key.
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
    // The keys are distinct and ascending from -5 over the full list, so the sorted result must
    // equal the input.
    for (uint32_t i = 0; i < ordered.size(); i++) ordered[i] = static_cast<int32_t>(i) - 5;
    put_keys(ordered);
    call(func_8001B508, {0, kDrawListMax - 1});
    EXPECT_EQ(keys(kDrawListMax), ordered);
}

// A single element, a start past the end, and an end of -1 passed as 0xFFFFFFFF must all leave {9,
// 2} unsorted. For the last case to pass, the bounds must be compared as signed values.
TEST_F(ObjectPieces, SortLeavesEmptyAndSingleRangesAlone) {
    put_keys({9, 2});
    call(func_8001B508, {0, 0});
    call(func_8001B508, {1, 0});
    call(func_8001B508, {0, static_cast<uint32_t>(-1)});
    EXPECT_EQ(keys(2), (std::vector<int32_t>{9, 2}));
}

// With the last key, 5, as pivot, {4, 8, 1, 9, 5} partitions into two smaller keys, the pivot at
// index 2 (the returned value) and two larger keys.
TEST_F(ObjectPieces, PartitionPlacesThePivot) {
    put_keys({4, 8, 1, 9, 5});
    EXPECT_EQ(call(func_8001B340, {0, 4}).v0_32(), 2u);
    const std::vector<int32_t> k = keys(5);
    EXPECT_EQ(k[2], 5);
    for (uint32_t i = 0; i < 2; i++) EXPECT_LT(k[i], 5);
    for (uint32_t i = 3; i < 5; i++) EXPECT_GT(k[i], 5);
}

// The centre is at x = -110 and plane 2 keeps x >= -100, so the sphere is 10 outside. Radius 10
// just reaches the plane and counts as visible, while radius 9 does not, so touching is inside.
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
    // Plane 4 rejects every point, yet the result stays 1, which shows that only planes 0 to 3 are
    // consulted.
    put_plane(4, 1, 0, 0, -5000);
    EXPECT_EQ(call(func_8001B560, {centre, 1}).v0_32(), 1u);
    // Normal (0, 0, -1) with d = -1 gives -z - 1 >= 0. At z = 0 with radius 0 this is -1, so the
    // sphere is outside.
    put_plane(3, 0, 0, -1, -1); // z <= -1: a point at z = 0 is outside
    EXPECT_EQ(call(func_8001B560, {centre, 0}).v0_32(), 0u);
}

// Builds one object that is visible by default. Its kind byte at 0xE5 is 2, its shape lies in
// region 3 (regions are 68-byte records whose first byte is the visibility flag), and its instance
// carries three scales in 1024ths. The model header holds the bounding centre and radius.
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
        // -4096 would be 4.0 in magnitude, yet the expected centre and radius use 2.0, so the
        // largest scale is taken as a signed value.
        h(kInstance + 0xA6) = -4096;
        h(kHeader + 0x24) = 5;  // centre 10 units up at scale 2
        h(kHeader + 0x26) = 10; // radius 20 at scale 2
        sw(kShape) = 0;
        sw(kShape + 4) = 0;
        // The object stands at z = -30 units, which puts its sphere's centre at -30 + 5 × 2 = -20.
        sw(kShape + 8) = -30 * 1024;
    }
    // Returns the visibility result for the fixture's object from v0.
    uint32_t visible() { return call(func_8001B5EC, {kObject}).v0_32(); }
};

// With region 3 hidden the result is 0 and no recorded call happens, so the model's residency call
// is skipped entirely.
TEST_F(Visibility, RegionFlagDecidesFirst) {
    EXPECT_EQ(visible(), 1u);
    calls.clear();
    b(kRegions + 68 * 3) = 0;
    EXPECT_EQ(visible(), 0u);
    EXPECT_TRUE(calls.empty()); // the model is not touched for a hidden region
}

// With scale 2 the centre offset is 5 × 2 = 10 and the radius is 10 × 2 = 20.
TEST_F(Visibility, SphereUsesScaledCentreAndRadius) {
    // Plane 1: z >= 0. Centre z = -30 + 10 = -20, radius 20: touching from outside.
    put_plane(1, 0, 0, 1, 0);
    EXPECT_EQ(visible(), 1u);
    // The arithmetic shift floors toward minus infinity, so one unit below -30 × 1024 gives -31, a
    // centre of -21, and a sphere that stops one unit short of z = 0.
    sw(kShape + 8) = -30 * 1024 - 1; // >> 10 gives -31: one unit beyond
    EXPECT_EQ(visible(), 0u);
    h(kInstance + 0xA4) = 1024; // the largest scale is now 1.0: centre -26, radius 10
    sw(kShape + 8) = -10 * 1024;
    EXPECT_EQ(visible(), 1u); // -5 with radius 10
    sw(kShape + 8) = -20 * 1024;
    EXPECT_EQ(visible(), 0u); // -15 with radius 10
}

// Plane 0 with d = -1e6 keeps only x >= 1e6, so the ordinary object is culled.
TEST_F(Visibility, SceneNodeSkipsTheSphere) {
    put_plane(0, 1, 0, 0, -1e6f); // everything is outside
    EXPECT_EQ(visible(), 0u);
    // Kind 7 with no instance is accepted although the plane rejects everything, so the sphere
    // test is not applied to it.
    b(kObject + 0xE5) = 7;
    w(kObject + 0x2C) = 0; // a node has no model instance
    EXPECT_EQ(visible(), 1u);
}

// Flag 0x4000 in the object's first word switches to its placement. Halfwords at 46 and 48 name
// connections 2 and 5 (72 bytes each), whose first halfwords name regions 7 and 8. The object is
// visible when either of those regions is flagged, and region 3 alone no longer suffices.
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

// While the counter at 0x9C is nonzero it counts down and sets the byte at 0x9E without drawing a
// random number. At zero a random value is drawn: 151 leaves the counter at 0, while 150 restarts
// it at 5 and clears the flag.
TEST_F(ObjectPieces, FiveFrameFlag) {
    const uint32_t instance = 0x80400000;
    uint32_t random_value = 0;
    // The random function is replaced by one that returns random_value in v0 (register 2).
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

// The list is chosen by the state value 3 from the table at 0x8008B168, and the slot's low
// halfword 6 picks the word at list + 24, the model. The assignment stores the shape in a global,
// the model in the instance, and copies the header halfwords at 36 and 38 into the shape.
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
    // 0x10006 must select slot 6: only its low halfword is used.
    call(func_800182A0, {0, instance, shape, 0x10006}); // the slot is a signed halfword
    EXPECT_EQ(w(0x8008B238), shape);
    EXPECT_EQ(w(instance + 0xC), model);
    EXPECT_EQ(h(shape + 36), -12);
    EXPECT_EQ(h(shape + 38), 345);
    ASSERT_EQ(calls.size(), 1u); // the model was made resident (already resident: retagged)
    // The single residency call receives the address of the model's handle word.
    EXPECT_EQ(calls[0].a0, model + game::model::record::kHandle);
}

} // namespace

} // namespace object_draw_test

namespace object_quads_test {

namespace {

using namespace game::draw;
namespace render = game::render;
using draw_test::Words;

// Quad fixture: the vertex cursor starts at kVertices, the call at 0x8001E764 returns kImageData
// in v0 as the image address, and image 15 is 32 × 32, the size the shadow tests draw with.
class Quads : public draw_test::DrawTest {
protected:
    static constexpr uint32_t kVertices = 0x80500000;
    static constexpr uint32_t kImageData = 0x80510000;

    void SetUp() override {
        DrawTest::SetUp();
        game::render::register_functions();
        w(render::kVertexCursor) = kVertices;
        record(0x8001E764, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, kImageData); });
        put_image(15, 32, 32);
    }

    // Resource entries are kResourceSize bytes apart, indexed by id; each gets offset 0x1000 and
    // the given width and height.
    void put_image(uint32_t id, uint16_t width, uint16_t height) {
        const uint32_t entry = kResources + kResourceSize * id;
        w(entry + resource::kOffset) = 0x1000;
        vantor::mem_hu(rdram, entry + resource::kWidth) = width;
        vantor::mem_hu(rdram, entry + resource::kHeight) = height;
    }
    // Counts the commands in a list whose first word equals w0.
    size_t count(const Words& list, uint32_t w0) {
        return static_cast<size_t>(std::count_if(list.begin(), list.end(), [&](auto& c) { return c.first == w0; }));
    }
    // Vertices are 16 bytes each; this reads the signed halfword at the given offset of one
    // vertex.
    int16_t vh(uint32_t vertex, uint32_t offset) { return h(kVertices + 16 * vertex + offset); }
};

// The 64 × 16 image gives a tile of (64 − 1) × 4 = 252 by (16 − 1) × 4 = 60 in the last command.
// The image id and a texture source of 2 are remembered, and a repeated image writes nothing until
// the source changes.
TEST_F(Quads, ImageTextureCommandsAndReuse) {
    put_image(20, 64, 16);
    call(func_80021430, {20});
    const Words expected{{0xFD100000, kImageData},
                         {0xE8000000, 0},
                         {0xF5000100, 0x07000000},
                         {0xE6000000, 0},
                         {0xF0000000, 0x0703C000},
                         {0xE7000000, 0},
                         {0xFD900000, kImageData + 32},
                         {0xF5900000, 0x07000000 | 4 << 14 | 6 << 4},
                         {0xE6000000, 0},
                         {0xF3000000, 0x07000000 | 255 << 12 | 512}, // 1024 texels: 256 words; 4 words a line
                         {0xE7000000, 0},
                         {0xF5800000 | 4 << 9, 4 << 14 | 6 << 4},
                         {0xF2000000, 252 << 12 | 60}};
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(w(kLastTexture), 20u);
    EXPECT_EQ(w(kLastTextureSource), 2u);
    call(func_80021430, {20}); // the same image: nothing more
    EXPECT_EQ(written().size(), expected.size());
    // Clearing the remembered source forces the same commands to be written again in full.
    w(kLastTextureSource) = 0; // a level texture came in between
    call(func_80021430, {20});
    EXPECT_EQ(written().size(), 2 * expected.size());
}

// Nine quads: one load of 32 vertices covers eight quads (16 triangle commands), and a second load
// starting 8 × 64 bytes later serves the ninth, 2 + 18 commands in all. Triangle indices are
// doubled vertex slots.
TEST_F(Quads, QuadsShareThirtyTwoVertexLoads) {
    call(func_80024480);
    call(func_800245E0, {9});
    const Words list = written();
    ASSERT_EQ(list.size(), 2u + 18u);
    EXPECT_EQ(list[0], (std::pair<uint32_t, uint32_t>{0x01020040, kVertices}));
    EXPECT_EQ(list[1].first, 0x05000204u);
    EXPECT_EQ(list[2].first, 0x05000406u);
    EXPECT_EQ(list[3].first, 0x050C080Au); // slot 4: (6, 4, 5) (doubled)
    EXPECT_EQ(list[4].first, 0x050E080Cu); // (7, 4, 6)
    EXPECT_EQ(list[17], (std::pair<uint32_t, uint32_t>{0x01020040, kVertices + 8 * 64}));
    EXPECT_EQ(list[18].first, 0x05000204u);
    EXPECT_EQ(vantor::mem_hu(rdram, render::kLoadedVertices), 28u);
}

// Each shadow object points through +0x14 to a shape at (100, -50, height) with radius 9 at 0x26.
class Shadows : public Quads {
protected:
    static constexpr uint32_t kObjects = 0x80420000, kShapes = 0x80440000;

    // Objects linked into the shadow list, radius 9, at height z over ground 0.
    void add_shadows(const std::vector<int32_t>& heights) {
        // The list starts at the word 0x801D5D08 and continues through each object's +0x98 field;
        // each new object is written into the previous link, so the list keeps the order given.
        uint32_t* link = &w(0x801D5D08);
        for (uint32_t i = 0; i < heights.size(); i++) {
            const uint32_t o = kObjects + 0x100 * i, s = kShapes + 0x100 * i;
            *link = o;
            link = &w(o + 0x98);
            w(o + 0x14) = s;
            sw(s) = 100 << 10;
            sw(s + 4) = -50 << 10;
            sw(s + 8) = heights[i] << 10;
            sw(s + 0x34) = 0;
            h(s + 0x26) = 9;
            h(s + 0x4C) = 0x1280; // only the low byte is the alpha
        }
    }
};

// The shadow at height 65 is smaller than one unit and is dropped, and the third is excluded by
// flag 0x10, so only one vertex load is written. The four vertices advance the cursor by 4 × 16 =
// 64 bytes.
TEST_F(Shadows, SizeShrinksWithHeightAndStopsBelowOne) {
    add_shadows({64, 65, 0});
    w(kObjects + 0x200) = 0x10; // no ground shadow
    call(func_80011F28);
    EXPECT_EQ(sw(kLastRenderState), -1);
    const Words list = written();
    ASSERT_EQ(count(list, 0x01020040), 1u); // only the first object
    EXPECT_EQ(list.back(), (std::pair<uint32_t, uint32_t>{0x6400000D, 1})); // the shadow's group closes
    EXPECT_EQ(std::count(list.begin(), list.end(), std::pair<uint32_t, uint32_t>{0xFA000000, 0x80}), 1);
    // Size exactly 1 at height 64 = 8 x (9 - 1): a square from 99 to 101 at the ground.
    EXPECT_EQ(vh(0, 0), 99);
    EXPECT_EQ(vh(0, 2), -49);
    EXPECT_EQ(vh(0, 4), 0);
    EXPECT_EQ(vh(2, 0), 101);
    EXPECT_EQ(vh(2, 2), -51);
    EXPECT_EQ(vh(2, 8), 0xC00);
    EXPECT_EQ(vh(2, 10), 0xC00);
    EXPECT_EQ(w(render::kVertexCursor), kVertices + 64);
}

// Each shadow is its own object group, and the runtime's group opening starts a new vertex
// load so that the group holds its vertices: nine shadows load nine times (without groups
// the emitter shares one load among eight quads, see QuadsShareThirtyTwoVertexLoads).
TEST_F(Shadows, EachShadowIsItsOwnGroup) {
    // At height 0 the half-size is the full radius 9. The ninth shadow starts at vertex 8 × 4 =
    // 32, with x from 100 − 9 = 91 to 100 + 9 = 109.
    add_shadows(std::vector<int32_t>(9, 0));
    call(func_80011F28);
    const Words list = written();
    EXPECT_EQ(count(list, 0x01020040), 9u);
    EXPECT_EQ(count(list, 0x6400000D), 9u);
    // Some command must carry the first object's address cut to 24 bits with 0x50 in the top byte.
    EXPECT_NE(std::find_if(list.begin(), list.end(), [](auto& c) { return c.second == ((kObjects & 0xFFFFFF) | 0x50000000); }),
              list.end());
    EXPECT_EQ(count(list, 0xFA000000), 1u + 9u);
    // The shadow image was loaded once, before the quads.
    EXPECT_EQ(count(list, 0xFD900000), 1u);
    EXPECT_EQ(w(kLastTexture), 15u);
    EXPECT_EQ(vh(8 * 4, 0), 91);
    EXPECT_EQ(vh(8 * 4 + 1, 0), 109);
}

// A scene node (flag 0x80000) at (10, 20, 30). The extra 1023 in z is a fraction that truncates
// away, and the expected z is 30. Its look names image 30 (16 × 16), half-size 5 and six colour
// bytes 0x10 to 0x60, and the shape's alpha is 200.
class SceneNodes : public Quads {
protected:
    static constexpr uint32_t kNode = 0x80420000, kShape = 0x80420200, kLook = 0x80420300;
    void SetUp() override {
        Quads::SetUp();
        put_image(30, 16, 16);
        w(kNode) = 0x80000;
        w(kNode + 0x14) = kShape;
        w(kNode + 0x18) = kLook;
        sw(kShape) = 10 << 10;
        sw(kShape + 4) = 20 << 10;
        sw(kShape + 8) = (30 << 10) + 1023;
        h(kShape + 0x4C) = 200;
        vantor::mem_hu(rdram, kLook + 2) = 30;
        h(kLook + 6) = 5;
        for (uint32_t i = 0; i < 6; i++) b(kLook + 0x0A + i) = static_cast<uint8_t>(0x10 * (i + 1));
    }
};

// At 3250 the alpha of 200 is capped to 128 (0x80). The square spans x from 10 − 5 = 5 and y up to
// 20 + 5 = 25, the primitive colour takes the first three look bytes and the environment colour
// the last three.
TEST_F(SceneNodes, SpriteSquareInItsGroupAndTextureReuse) {
    call(func_80026D18, {kNode, game::float_to_bits(3250.0f)});
    Words first = written();
    EXPECT_EQ(first.front().first & 0xFF000000, 0x64000000u) << "opens the node's group";
    EXPECT_NE(std::find(first.begin(), first.end(), std::pair<uint32_t, uint32_t>{0xFA000000, 0x10203080}),
              first.end()); // faded to 128
    EXPECT_NE(std::find(first.begin(), first.end(), std::pair<uint32_t, uint32_t>{0xFB000000, 0x405060FF}),
              first.end());
    EXPECT_EQ(count(first, 0xFD900000), 1u);
    EXPECT_EQ(w(kLastRenderState), 8u);
    EXPECT_EQ(vh(0, 0), 5);
    EXPECT_EQ(vh(0, 2), 25);
    EXPECT_EQ(vh(0, 4), 30);
    EXPECT_EQ(b(kVertices + 15), 0u);
    EXPECT_EQ(b(kVertices + 16 + 15), 0x7Fu);
    EXPECT_EQ(vh(2, 8), 0x1000);

    // A second square with the same image: no texture and no state commands.
    w(render::kListCursor) = kList;
    w(kNode + 4) = 0x20000000; // the shape's alpha unfaded
    b(kLook) = 0x80;           // white
    call(func_80026D18, {kNode, game::float_to_bits(3250.0f)});
    const Words second = written();
    EXPECT_EQ(count(second, 0xFD900000) + count(second, 0xFD100000), 0u);
    EXPECT_EQ(count(second, 0xD9C0F9FB), 0u);
    // The white colour with the unfaded alpha 200 shows up as 0xFFFFFFC8.
    EXPECT_NE(std::find(second.begin(), second.end(), std::pair<uint32_t, uint32_t>{0xFA000000, 0xFFFFFFC8}),
              second.end());
}

// The model draw at 0x8001C0FC is recorded rather than run, so its flags can be read. The object's
// shape is in room 1, whose light bytes at +39 are 200, 201, 202, and its look colours are 1 to 6.
class ObjectModel : public Quads {
protected:
    static constexpr uint32_t kObject = 0x80420000, kShape = 0x80420200, kLook = 0x80420300;
    static constexpr uint32_t kCamera = 0x80420400, kRooms = 0x80430000;
    void SetUp() override {
        Quads::SetUp();
        record(0x8001C0FC);
        w(kObject + 0x14) = kShape;
        w(kObject + 0x18) = kLook;
        w(kObject + 0x20) = kCamera;
        b(kObject + 0xE5) = 2;
        h(kShape + 0x4C) = 255;
        h(kShape + 0x4E) = 1;
        b(kShape + 0x53) = 128;
        w(kRoomsWord) = kRooms;
        for (uint32_t i = 0; i < 6; i++) b(kRooms + 64 + 39 + i) = static_cast<uint8_t>(i < 3 ? 200 + i : 255);
        for (uint32_t i = 0; i < 6; i++) b(kLook + 0x0A + i) = static_cast<uint8_t>(i + 1);
    }
    // Draws the object at distance d and returns the flags given to the single model draw together
    // with the last primitive or environment colour written, so a later command overrides an
    // earlier one.
    std::pair<uint32_t, uint32_t> draw(float d) {
        w(render::kListCursor) = kList;
        calls.clear();
        call(func_8001BD5C, {kObject, game::float_to_bits(d)});
        EXPECT_EQ(calls_to(0x8001C0FC).size(), 1u);
        const uint32_t flags = calls_to(0x8001C0FC).empty() ? 0 : calls_to(0x8001C0FC)[0].a1;
        uint32_t colour = 0;
        for (auto& c : written()) {
            if (c.first == 0xFB000000 || c.first == 0xFA000000) colour = c.second;
        }
        return {flags, colour};
    }
};

TEST_F(ObjectModel, ColoursAndDrawFlags) {
    using P = std::pair<uint32_t, uint32_t>;
    // With the shape's brightness of 128: 200 × 128 >> 8 = 100 and 202 × 128 >> 8 = 101, which
    // gives 0x646465.
    EXPECT_EQ(draw(100), (P{1, 0x646465FF})); // room light x 128 >> 8
    EXPECT_EQ(w(kLastRenderState), 1u);
    w(kObject + 4) = 0x40000000; // full brightness: 255 gives 254 of 255
    b(kRooms + 64 + 39) = 255;
    EXPECT_EQ(draw(100), (P{1, 0xFEC8C9FF}));
    b(kShape + 0x5B) = 1; // the second light, while the eye is over a flagged surface
    b(0x80087140) = 1;
    EXPECT_EQ(draw(100), (P{1, 0xFEFEFEFF}));
    // At 3250 the alpha is capped to 0x80 and the draw flags become 2.
    EXPECT_EQ(draw(3250), (P{2, 0xFEFEFE80})); // faded
    w(kObject + 4) = 0x80000000; // silhouette
    EXPECT_EQ(draw(100), (P{0x20, 0xFFFFFFFF}));
    w(kObject + 4) = 0;
    // In colour-pair mode the environment colour is built from look bytes 4 to 6 and the primitive
    // colour from bytes 1 to 3 with alpha 0x40, the low byte of 0x0140; the flags are 4.
    w(kObject) = 0x20000; // colour pair, alpha from the shape's low byte
    h(kShape + 0x4C) = 0x0140;
    EXPECT_EQ(draw(100), (P{4, 0x040506FF}));
    EXPECT_EQ(count(written(), 0xFA000000), 1u);
    EXPECT_NE(std::find(written().begin(), written().end(), P{0xFA000000, 0x01020340}), written().end());
}

// The camera's byte at 0xA5 supplies alpha 64 only while view 1 is current; in view 0 the object
// is drawn opaque with flags 1.
TEST_F(ObjectModel, OwnPlayerIsTranslucentInItsOwnView) {
    b(kObject + 0xE5) = 1;
    b(kCamera + 0xA5) = 64;
    b(kCamera + 0xAA) = 1;
    w(render::kCurrentView) = 1;
    EXPECT_EQ(draw(100), (std::pair<uint32_t, uint32_t>{2, 0x64646540}));
    w(render::kCurrentView) = 0;
    EXPECT_EQ(draw(100).first, 1u);
}

} // namespace

} // namespace object_quads_test

namespace items_test {

namespace {

using namespace game::draw;
namespace render = game::render;
using draw_test::Words;

// Item fixture: records 0x80024E8C, whose first argument is the vertex count and second the item's
// x as a float. It opens all five planes to x >= -1000 and marks the level as having items. Type 1
// describes a quad with image 2 and radius 10, and item 0 sits at (7, -8, 9).
class Items : public draw_test::DrawTest {
protected:
    static constexpr uint32_t kVertices = 0x80500000, kPlacementsAt = 0x80420000, kTypes = 0x80421000;
    static constexpr uint32_t kImages = 0x80422000, kImageBase = 0x80430000, kRegions = 0x80423000;

    void SetUp() override {
        DrawTest::SetUp();
        game::render::register_functions();
        record(0x80024E8C);
        w(render::kVertexCursor) = kVertices;
        w(render::kPlacements) = kPlacementsAt;
        w(render::kItemTypes) = kTypes;
        w(kTextureTable) = kImages;
        w(kTextureBase) = kImageBase;
        w(kRegionsWord) = kRegions;
        w(0x801C8B1C) = 1;
        for (uint32_t i = 0; i < 5; i++) {
            const uint32_t at = render::kViewPlanes + 16 * i;
            vantor::mem_f32(rdram, at) = 1.0f;
            vantor::mem_f32(rdram, at + 12) = 1000.0f;
        }
        // Type 1: a quad from (-4, 0) to (4, 20) at z 3, image 2, radius 10.
        h(kTypes + 14 + 0) = -4;
        h(kTypes + 14 + 2) = 4;
        h(kTypes + 14 + 4) = 0;
        h(kTypes + 14 + 6) = 20;
        h(kTypes + 14 + 8) = 3;
        h(kTypes + 14 + 10) = 2;
        h(kTypes + 14 + 12) = 10;
        w(kImages + 32 + 4) = 0x100;
        put_item(0, 7, -8, 9);
    }
    // Placements are 8 bytes: x, then z, then y as halfwords, and the type byte at +6.
    void put_item(uint32_t index, int16_t x, int16_t y, int16_t z) {
        const uint32_t at = kPlacementsAt + 8 * index;
        h(at) = x;
        h(at + 2) = z;
        h(at + 4) = y;
        b(at + 6) = 1;
    }
    // Sets the width and height of the image entry read at kImages + 32.
    void image(uint16_t width, uint16_t height) {
        vantor::mem_hu(rdram, kImages + 32) = width;
        vantor::mem_hu(rdram, kImages + 34) = height;
    }
    size_t count(const Words& list, uint32_t w0) {
        return static_cast<size_t>(std::count_if(list.begin(), list.end(), [&](auto& c) { return c.first == w0; }));
    }
    int16_t vh(uint32_t vertex, uint32_t offset) { return h(kVertices + 16 * vertex + offset); }
};

// For 8 × 512 the tile is (8 − 1) × 4 = 28 by (512 − 1) × 4 = 2044. Item 0 opens group 0x52000000,
// and vertex 0 takes the quad's low x, high y and z (-4, 20, 3).
TEST_F(Items, SmallImageInOnePieceAndReused) {
    image(8, 512);
    call(func_80026164, {0});
    const Words list = written();
    EXPECT_EQ(list.front(), (std::pair<uint32_t, uint32_t>{0x6400000C, 0x52000000}));
    EXPECT_EQ(count(list, 0xF3000000), 1u);
    const auto load = std::find_if(list.begin(), list.end(), [](auto& c) { return c.first == 0xF3000000; });
    EXPECT_EQ(load->second, 0x07000000u | 1023u << 12 | 2048u);
    EXPECT_NE(std::find(list.begin(), list.end(), std::pair<uint32_t, uint32_t>{0xFD100000, kImageBase + 0x100}),
              list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), std::pair<uint32_t, uint32_t>{0xF2000000, 28u << 12 | 2044u}),
              list.end());
    EXPECT_EQ(w(kLastRenderState), 3u);
    EXPECT_EQ(vh(0, 0), -4);
    EXPECT_EQ(vh(0, 2), 20);
    EXPECT_EQ(vh(0, 4), 3);
    EXPECT_EQ(vh(2, 8), 512);
    EXPECT_EQ(vantor::mem_hu(rdram, kVertices + 32 + 10), 0x8000u); // 512 x 64, kept to a halfword
    ASSERT_EQ(calls_to(0x80024E8C).size(), 1u);
    EXPECT_EQ(calls_to(0x80024E8C)[0].a0, 4u);
    EXPECT_EQ(calls_to(0x80024E8C)[0].a1, game::float_to_bits(7.0f));

    // A repeated image writes no texture or render-state commands.
    w(render::kListCursor) = kList;
    call(func_80026164, {0}); // the same image again: no state, no texture
    EXPECT_EQ(count(written(), 0xFD100000), 0u);
    EXPECT_EQ(count(written(), 0xD9FFFFFF), 0u);
}

// Every band sets the palette once and is followed by a single vertex call covering 4 vertices per
// band.
TEST_F(Items, LargeImagesGoInBands) {
    struct Case {
        uint16_t width, height;
        size_t bands;
    };
    // 8192 / (4096 - 16) + 1 = 3; a 4096-wide image divides by zero: no trap, one band.
    for (const Case c : {Case{16, 512, 3}, Case{64, 128, 3}, Case{4096, 2, 1}}) {
        w(render::kListCursor) = kList;
        w(render::kVertexCursor) = kVertices;
        calls.clear();
        image(c.width, c.height);
        call(func_80026164, {0});
        const Words list = written();
        EXPECT_EQ(count(list, 0xF0000000), 1u) << c.width; // one palette
        EXPECT_EQ(count(list, 0xF3000000), c.bands) << c.width;
        EXPECT_EQ(sw(kLastTextureSource), -1);
        ASSERT_EQ(calls_to(0x80024E8C).size(), 1u);
        EXPECT_EQ(calls_to(0x80024E8C)[0].a0, 4 * c.bands);
        // The bands join up: each starts where the last ended and the last ends at y low.
        for (uint32_t k = 1; k < c.bands; k++) EXPECT_EQ(vh(4 * k, 2), vh(4 * k - 1, 2)) << c.width;
        EXPECT_EQ(vh(0, 2), 20);
        EXPECT_EQ(vh(4 * static_cast<uint32_t>(c.bands) - 1, 2), 0) << c.width;
    }
    // 16 x 512 in three bands of 170 rows: texels advance by 170 rows of 8 bytes.
    image(16, 512);
    w(render::kListCursor) = kList;
    call(func_80026164, {0});
    std::vector<uint32_t> sources;
    for (auto& c : written()) {
        if (c.first == 0xFD500000) sources.push_back(c.second);
    }
    // The texels start 32 bytes past the image's offset 0x100 from kTextureBase.
    const uint32_t texels = kImageBase + 0x100 + 32;
    EXPECT_EQ(sources, (std::vector<uint32_t>{texels, texels + 170 * 8, texels + 340 * 8}));
}

// Region 0 covers items from 0 to 1 and region 1 covers items from 1 to 2, and only region 1 is
// visible. Item 2 at x = -1100 lies 100 beyond plane 0, more than its radius 10, so only item 1
// opens a group.
TEST_F(Items, VisibleRegionsAndTheSphereTest) {
    image(8, 8);
    w(kRegionCount) = 2;
    b(kRegions + 68) = 1; // region 1 is visible, region 0 not
    vantor::mem_hu(rdram, kRegions + 12) = 0;
    vantor::mem_hu(rdram, kRegions + 14) = 1;
    vantor::mem_hu(rdram, kRegions + 68 + 12) = 1;
    vantor::mem_hu(rdram, kRegions + 68 + 14) = 2;
    put_item(1, 500, 0, 0);
    put_item(2, -1100, 0, 0); // x >= -1000 on plane 0: behind it beyond the radius 10
    // Behind only the fifth plane: still drawn.
    vantor::mem_f32(rdram, render::kViewPlanes + 64 + 12) = -1e6f;
    call(func_80016E60);
    const Words list = written();
    EXPECT_EQ(count(list, 0x6400000C), 1u);
    EXPECT_EQ(list.front().second, 0x52000001u);

    w(render::kListCursor) = kList;
    // With the items word cleared the pass writes no commands at all.
    w(0x801C8B1C) = 0; // the level has no items
    call(func_80016E60);
    EXPECT_TRUE(written().empty());
}

} // namespace

} // namespace items_test
