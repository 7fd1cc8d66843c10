// Lines of sight: the regions along a segment and its box, the walk of each region once
// per run of repeats, the polygon filters and the largest fraction, the pending-node
// limit, the ray test's two classes, and the solid objects' box test in their own frame.
#include <game/world/functions.h>
#include <game/world/sight.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sight_test {

namespace {

using namespace game::world;
using namespace game::world::sight;
using test_support::FakeFunction;

constexpr uint32_t kRegionArray = 0x80400000, kRegionData = 0x80410000;
constexpr uint32_t kStart = 0x80380000, kVector = 0x80380010, kResult = 0x80380020;
constexpr uint32_t kObjects = 0x80390000;

// In these tests a leaf has first 0, and its second is the halfword offset of its polygon list.
// Lists {0}, {1}, {2} start at offsets 0, 2 and 4 because each ends with 0xFFFF.
struct TreeNode {
    int16_t box[6]; // x min, x max, z min, z max, y min, y max as stored
    uint16_t first, second;
};

class Sight : public test_support::GameMemoryTest {
protected:
    // The per-polygon segment body logs the pair (kCurrentRegion, a0) and returns the fraction set
    // in fractions, or -1 for no hit. The region-of-point body answers region_at(f12). The
    // rotation body only records its three angles. The endless stop throws GameStopped.
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::world::register_functions();
        vantor::mem_write_f64(rdram, kSampleStep, 0.1);
        MEM_WU(kRegions) = kRegionArray;
        MEM_W(kCurrentRegion) = -1;
        fake(kRegionOfPointFn, [this](uint8_t*, MipsContext* c) {
            game::set_reg32(c, 2, static_cast<uint32_t>(region_at(game::freg(c, 12))));
        });
        fake(kSegmentPolygonFn, [this](uint8_t* rd, MipsContext* c) {
            uint8_t* rdram = rd;
            const int32_t region = MEM_W(kCurrentRegion);
            const uint32_t polygon = game::reg32(c, 4);
            tested.emplace_back(region, polygon);
            auto it = fractions.find({region, polygon});
            game::set_freg(c, 0, it == fractions.end() ? -1.0f : it->second);
        });
        fake(game::kEndlessStop, [](uint8_t*, MipsContext*) { throw test_support::GameStopped(); });
        fake(kLoadModel, [this](uint8_t*, MipsContext* c) { loaded.push_back(game::reg32(c, 4)); });
        fake(kRotateScratchFn, [this](uint8_t*, MipsContext* c) {
            angles = {game::freg(c, 12), game::freg(c, 14), game::bits_to_float(game::reg32(c, 6))};
        });
    }
    // Kept in fakes, so each installed body lasts as long as the fixture.
    void fake(uint32_t addr, FakeFunction::Body body) {
        fakes.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    }

    // Region r: the nodes, and polygons with their flags, each leaf listing `leaf_lists`.
    void region(uint32_t r, const std::vector<TreeNode>& nodes, const std::vector<uint32_t>& flags,
                const std::vector<std::vector<uint16_t>>& leaf_lists, bool present = true) {
        // Region r gets its own 0x10000 block. Nodes sit at its start, polygons from 0x4000 with
        // their flags at byte 8, and leaf lists from 0x8000, packed back to back.
        const uint32_t rec = kRegionArray + kRegionSize * r;
        const uint32_t base = kRegionData + 0x10000 * r;
        const uint32_t node_at = base, poly_at = base + 0x4000, list_at = base + 0x8000;
        MEM_BU(rec + region::kPresent) = present ? 1 : 0;
        MEM_WU(rec + region::kCells) = node_at;
        MEM_WU(rec + region::kPolygons) = poly_at;
        MEM_WU(rec + region::kIndexLists) = list_at;
        for (uint32_t i = 0; i < nodes.size(); i++) {
            const uint32_t n = node_at + kCellSize * i;
            for (uint32_t k = 0; k < 6; k++) MEM_H(n + 2 * k) = nodes[i].box[k];
            MEM_HU(n + cell::kFirstChild) = nodes[i].first;
            MEM_HU(n + cell::kSecondChild) = nodes[i].second;
        }
        for (uint32_t i = 0; i < flags.size(); i++) MEM_WU(poly_at + kPolygonSize * i + 8) = flags[i];
        uint32_t at = list_at;
        for (const auto& list : leaf_lists) {
            for (uint16_t p : list) {
                MEM_HU(at) = p;
                at += 2;
            }
            MEM_HU(at) = 0xFFFF;
            at += 2;
        }
    }
    // One leaf over a big box listing every polygon.
    void single_leaf_region(uint32_t r, const std::vector<uint32_t>& flags) {
        std::vector<uint16_t> all;
        for (uint16_t i = 0; i < flags.size(); i++) all.push_back(i);
        region(r, {{{-5000, 5000, -5000, 5000, -5000, 5000}, 0, 0}}, flags, {all});
    }
    void segment(float sx, float sy, float sz, float vx, float vy, float vz) {
        MEM_F32(kStart) = sx, MEM_F32(kStart + 4) = sy, MEM_F32(kStart + 8) = sz;
        MEM_F32(kVector) = vx, MEM_F32(kVector + 4) = vy, MEM_F32(kVector + 8) = vz;
    }
    int count_tested(int32_t region, uint32_t polygon) const {
        int n = 0;
        for (const auto& t : tested) n += (t.first == region && t.second == polygon) ? 1 : 0;
        return n;
    }

    // An object at whole-unit position with a model box.
    void object(uint32_t i, uint32_t flags, int32_t x, int32_t y, int32_t z, int16_t radius,
                std::array<int16_t, 6> box, std::array<int16_t, 3> turn = {0, 0, 0}) {
        // Each object takes 0x400 bytes, with body, instance, model and header at fixed offsets
        // inside. Objects are chained from kPlatformList through kObjectNext, so they must be made
        // in index order from 0.
        const uint32_t obj = kObjects + 0x400 * i, shape = obj + 0x100, inst = obj + 0x200, model = obj + 0x280;
        const uint32_t header = obj + 0x300;
        MEM_WU(obj + kObjectFlags) = flags;
        MEM_WU(obj + kObjectBody) = shape;
        MEM_WU(obj + kObjectModel) = inst;
        MEM_WU(obj + kObjectNext) = 0;
        if (i > 0) MEM_WU(kObjects + 0x400 * (i - 1) + kObjectNext) = obj;
        else MEM_WU(kPlatformList) = obj;
        MEM_W(shape + body::kX) = x * 1024, MEM_W(shape + body::kY) = y * 1024, MEM_W(shape + body::kZ) = z * 1024;
        MEM_H(shape + body::kRadius) = radius;
        for (uint32_t k = 0; k < 3; k++) MEM_H(inst + 2 * k) = turn[k];
        MEM_WU(inst + kInstanceModel) = model;
        MEM_WU(model + 4) = header;
        for (uint32_t k = 0; k < 6; k++) MEM_H(header + kModelBox + 2 * k) = box[k];
    }

    std::function<int32_t(float)> region_at = [](float) { return 0; };
    // Keyed by (region, polygon); any pair not present reports -1, meaning no hit.
    std::map<std::pair<int32_t, uint32_t>, float> fractions;
    std::vector<std::pair<int32_t, uint32_t>> tested;
    std::vector<uint32_t> loaded;
    std::array<float, 3> angles{};
    std::vector<std::unique_ptr<FakeFunction>> fakes;
};

TEST_F(Sight, ASegmentInsideOneRegionListsItTenTimesAndWalksItOnce) {
    single_leaf_region(0, {kPolySolid});
    segment(-1.5f, 2.7f, 3.0f, 3.0f, -1.0f, 0.0f);
    call(func_8000CED8, {kStart, kVector});
    for (uint32_t k = 0; k < kSamples; k++) EXPECT_EQ(MEM_W(kSegmentRegions + 4 * k), 0) << k;
    // The start (-1.5, 2.7, 3) plus (3, -1, 0) ends at (1.5, 1.7, 3). Every sample is in region 0,
    // yet its polygon is tested once.
    EXPECT_EQ(count_tested(0, 0), 1);
    // The box truncates towards zero: x -1.5..1.5, y 1.7..2.7, z 3..3.
    const int32_t box[6] = {-1, 1, 1, 2, 3, 3};
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(MEM_W(kSegmentBox + 4 * i), box[i]) << i;
}

TEST_F(Sight, OnlyConsecutiveRepeatsAreSkippedAndAbsentRegionsAreNotWalked) {
    single_leaf_region(0, {kPolySolid});
    single_leaf_region(1, {kPolySolid});
    single_leaf_region(2, {kPolySolid});
    MEM_BU(kRegionArray + kRegionSize * 2 + region::kPresent) = 0;
    // Samples at x = 0, 1, ..., 9: regions 0 0 0 1 1 2 0 0 0 0.
    region_at = [](float x) { return x < 2.5f ? 0 : x < 4.5f ? 1 : x < 5.5f ? 2 : 0; };
    segment(0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f);
    call(func_8000CED8, {kStart, kVector});
    const int32_t expected[10] = {0, 0, 0, 1, 1, 2, 0, 0, 0, 0};
    for (uint32_t k = 0; k < kSamples; k++) EXPECT_EQ(MEM_W(kSegmentRegions + 4 * k), expected[k]) << k;
    // Region 0 is walked again after the runs of 1 and 2, so its polygon counts twice. Region 2 is
    // listed but marked absent, so it is not walked.
    EXPECT_EQ(count_tested(0, 0), 2);
    EXPECT_EQ(count_tested(1, 0), 1);
    EXPECT_EQ(count_tested(2, 0), 0);
}

TEST_F(Sight, BlockingPolygonsGiveTheLargestFractionUpToTheEnd) {
    // Polygon flags: blocking, blocking, see-through, undrawn, blocking, blocking.
    single_leaf_region(0, {kPolySolid, kPolySolid, kPolySolid | kPolySightClear, kPolyUndrawn, kPolySolid,
                           kPolySolid});
    struct Case {
        std::vector<float> f; // fractions of polygons 0..5
        float blocking, undrawn;
    };
    // Trace of the second case: polygon 2 is sight-clear and polygon 3 undrawn, so func_8000CED8
    // keeps only polygon 0's 0.3. func_8000D150 takes polygon 3's 0.8. A fraction of exactly 1 is
    // kept, one above 1 is dropped, and no hit gives 0.
    const Case cases[] = {
        {{0.3f, 0.7f, -1.0f, -1.0f, -1.0f, -1.0f}, 0.7f, 0.0f},
        {{0.3f, -1.0f, 0.9f, 0.8f, -1.0f, -1.0f}, 0.3f, 0.8f}, // filtered classes
        {{1.0f, 0.2f, -1.0f, -1.0f, -1.0f, -1.0f}, 1.0f, 0.0f}, // the end counts
        {{1.5f, 0.2f, -1.0f, -1.0f, -1.0f, -1.0f}, 0.2f, 0.0f}, // beyond it does not
        {{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f}, 0.0f, 0.0f},
    };
    segment(0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f);
    for (const Case& c : cases) {
        for (uint32_t p = 0; p < 6; p++) fractions[{0, p}] = c.f[p];
        MEM_W(kCurrentRegion) = -1;
        EXPECT_EQ(call(func_8000CED8, {kStart, kVector}).f0, c.blocking) << c.f[0] << " " << c.f[1];
        EXPECT_EQ(call(func_8000D150, {kStart, kVector}).f0, c.undrawn) << c.f[0] << " " << c.f[1];
    }
}

TEST_F(Sight, NodesOutsideTheSegmentBoxAreDropped) {
    // Root over everything; its first child is a leaf near the segment, its second a leaf far
    // away along y; a third leaf under the near one is out of reach along z.
    region(0,
           {{{-100, 100, -100, 100, -100, 100}, 1, 2},
            {{0, 10, -1, 1, 0, 0}, 0, 0},
            {{0, 10, -1, 1, 50, 60}, 0, 2},
            {{0, 10, 20, 30, 0, 10}, 0, 4}},
           {kPolySolid, kPolySolid, kPolySolid}, {{0}, {1}, {2}});
    segment(1.0f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f);
    call(func_8000CED8, {kStart, kVector});
    EXPECT_EQ(count_tested(0, 0), 1);
    EXPECT_EQ(count_tested(0, 1), 0);
    EXPECT_EQ(count_tested(0, 2), 0);
}

// A chain of `inner` inner nodes, each going on with the next and leaving a leaf pending.
std::vector<TreeNode> chain(uint16_t inner) {
    std::vector<TreeNode> nodes;
    for (uint16_t i = 0; i < inner; i++) {
        const uint16_t next = static_cast<uint16_t>(2 * i + 1);
        nodes.push_back({{-10, 10, -10, 10, -10, 10}, static_cast<uint16_t>(next + 1), next});
        nodes.push_back({{-10, 10, -10, 10, -10, 10}, 0, 0});
    }
    nodes.push_back({{-10, 10, -10, 10, -10, 10}, 0, 0});
    return nodes;
}

TEST_F(Sight, TreesBeyondTheirPendingLimitStopTheGameWithOneLine) {
    segment(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    region(0, chain(128), {kPolySolid}, {{0}});
    call(func_8000CED8, {kStart, kVector});
    EXPECT_EQ(count_tested(0, 0), 129); // every leaf of the deepest tree that fits

    // One more inner node overflows the pending limit. The endless stop throws, exactly one line
    // is logged, and the recorded caller is 0x8000CED8.
    region(0, chain(129), {kPolySolid}, {{0}});
    MEM_W(kCurrentRegion) = -1;
    testing::internal::CaptureStderr();
    EXPECT_THROW(call(func_8000CED8, {kStart, kVector}), test_support::GameStopped);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("more than 128 pending nodes"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(game::take_endless_stop_caller(), 0x8000CED8u);
}

TEST_F(Sight, TheRayTestReportsAnUndrawnHitOnlyBeforeABlockingOne) {
    single_leaf_region(0, {kPolySolid, kPolyUndrawn});
    // The raw words 5 × 1024 + 1023 and -4096 × 1024 are taken as whole units, 5 and -4096.
    for (uint32_t i = 0; i < 3; i++) MEM_W(kStart + 4 * i) = 5 * 1024 + 1023;
    MEM_W(kVector) = -4096 * 1024, MEM_W(kVector + 4) = 0, MEM_W(kVector + 8) = 0;
    struct Case {
        float solid, undrawn;
        uint32_t word;
        int32_t v0;
    };
    // v0 is the nearer hit in 1024ths, truncated: 0.4 × 1024 = 409.6 gives 409. An undrawn hit
    // before a blocking one sets the word to 1, and an undrawn hit with no blocking one gives 0.
    // The word is written in every case, replacing the 7.
    const Case cases[] = {
        {0.6f, 0.4f, 1, 409},
        {-1.0f, 0.4f, 0, 0},
        {0.3f, 0.4f, 0, 307},
        {0.6f, -1.0f, 0, 614},
    };
    for (const Case& c : cases) {
        fractions[{0, 0}] = c.solid;
        fractions[{0, 1}] = c.undrawn;
        MEM_W(kCurrentRegion) = -1;
        MEM_W(kResult) = 7;
        EXPECT_EQ(call(func_8000D3C0, {kStart, kVector, kResult}).v0_s32(), c.v0) << c.solid;
        EXPECT_EQ(MEM_WU(kResult), c.word) << c.solid;
    }
    // The words were taken as whole units: start (5, 5, 5), vector (-4096, 0, 0).
    EXPECT_EQ(MEM_W(kSegmentBox), -4091);
    EXPECT_EQ(MEM_W(kSegmentBox + 4), 5);
}

TEST_F(Sight, AnObjectBoxIsHitOnItsFaceEdgeInItsOwnFrame) {
    single_leaf_region(0, {});
    // Box x -10..10, y -10..10, z 0..20 around an object at (100, 0, 0); the segment comes
    // down from below onto the z minimum face.
    object(0, 0, 100, 0, 0, 40, {-10, 10, -10, 10, 0, 20}, {1000, -1000, 4095});
    struct Case {
        float x;
        float expected;
    };
    const Case cases[] = {{110.0f, 0.5f}, {110.5f, 0.0f}, {100.0f, 0.5f}, {89.5f, 0.0f}};
    for (const Case& c : cases) {
        segment(c.x, 0.0f, -10.0f, 0.0f, 0.0f, 20.0f);
        call(func_8000CCB0, {kStart, kVector});
        EXPECT_EQ(call(func_80029DEC, {kStart, kVector}).f0, c.expected) << c.x;
    }
    // Angles in whole degrees (1000 × 360 ÷ 4096 truncated = 87), turned back.
    EXPECT_EQ(angles[0], -87.0f);
    EXPECT_EQ(angles[1], 87.0f);
    EXPECT_EQ(angles[2], -359.0f);
    EXPECT_EQ(MEM_F32(kLocalVector + 8), 20.0f);
    // One model load for each of the four func_80029DEC calls.
    EXPECT_EQ(loaded.size(), 4u);

    // Through the whole box along x the far face is the hit reported.
    segment(80.0f, 0.0f, 5.0f, 40.0f, 0.0f, 0.0f);
    call(func_8000CCB0, {kStart, kVector});
    // Going from x 80 to 120 crosses the faces at 90 and 110, fractions 0.25 and 0.75, and the far
    // one is reported.
    EXPECT_EQ(call(func_8000D51C, {kStart, kVector}).f0, 0.75f);
}

TEST_F(Sight, ObjectsSkippedByFlagsRecordsOrTheirSphere) {
    single_leaf_region(0, {});
    const std::array<int16_t, 6> box = {-10, 10, -10, 10, -10, 10};
    object(0, 0x10, 0, 0, 0, 20, box);
    object(1, 0x4000000, 0, 0, 0, 20, box);
    object(2, 0, 0, 0, 0, 20, box);
    object(3, 0, 0, 0, 0, 20, box);
    object(4, 0, 0, 0, 31, 20, box); // sphere z 11..51 misses the segment box 0..10
    object(5, 0x1, 30, 0, 0, 20, box); // sphere x 10..50 touches it: tested (and missed)
    // Objects 0 and 1 are skipped by their flags, object 2 by a zero body and object 3 by a zero
    // model. Flag 0x1 does not skip object 5, so only its model is loaded.
    MEM_WU(kObjects + 0x800 + kObjectBody) = 0;
    MEM_WU(kObjects + 0xC00 + kObjectModel) = 0;
    segment(-5.0f, -5.0f, 0.0f, 15.0f, 15.0f, 10.0f);
    call(func_8000CCB0, {kStart, kVector});
    EXPECT_EQ(call(func_80029DEC, {kStart, kVector}).f0, 0.0f);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], kObjects + 0x1400 + 0x280);
}

TEST_F(Sight, TheLineOfSightTakesTheLargerOfPolygonsAndObjects) {
    single_leaf_region(0, {kPolySolid});
    object(0, 0, 50, 0, 0, 20, {-10, 10, -10, 10, -10, 10});
    segment(0.0f, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f); // object faces at 0.4 and 0.6
    struct Case {
        float polygon, expected;
    };
    // Polygon 0.3 loses to the object's far face at 0.6, 0.9 beats it, and no polygon hit leaves
    // 0.6.
    const Case cases[] = {{0.3f, 0.6f}, {0.9f, 0.9f}, {-1.0f, 0.6f}};
    for (const Case& c : cases) {
        fractions[{0, 0}] = c.polygon;
        MEM_W(kCurrentRegion) = -1;
        EXPECT_EQ(call(func_8000D538, {kStart, kVector}).f0, c.expected) << c.polygon;
    }
    MEM_WU(kPlatformList) = 0;
    fractions[{0, 0}] = -1.0f;
    EXPECT_EQ(call(func_8000D538, {kStart, kVector}).f0, 0.0f);
}

} // namespace

} // namespace sight_test
