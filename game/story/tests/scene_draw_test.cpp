// Scene character models (posing, vertex transform, polygon runs with their colours and
// textures), the caption box's placement and the fade overlay.
#include <game/story/functions.h>
#include <game/story/scene.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include "recorded_calls.h"

#include <cmath>
#include <memory>
#include <vector>

namespace scene_draw_test {

namespace {

using namespace game::story;
using story_test::Call;
using test_support::FakeFunction;

// Scene record at a fixed test address; SetUp stores it in kSceneRecordWord so the functions under
// test find it.
constexpr uint32_t kRecord = 0x80400000;
constexpr uint32_t kList = 0x80500000;
// Vertex output buffer. Its address goes in the word at 0x801335B8, which the draw advances by 16
// bytes per vertex written.
constexpr uint32_t kVerts = 0x80510000;
// Five part buffers, 0x1000 apart, whose addresses fill the character's first five words. As the
// tests use them, part 0 holds vertices (8 bytes each, colour halfword at +6). Part 1 holds
// polygon records, part 2 child bytes per node, part 3 node offsets, and part 4 per-node vertex
// lists.
constexpr uint32_t kPart0 = 0x80420000;
constexpr uint32_t kPart1 = 0x80421000;
constexpr uint32_t kPart2 = 0x80422000;
constexpr uint32_t kPart3 = 0x80423000;
constexpr uint32_t kPart4 = 0x80424000;
constexpr uint32_t kCh = kRecord + kCharacters;
// Transformed vertex table, three halfwords (6 bytes) per vertex. The transform fills it and the
// polygon draw reads it.
constexpr uint32_t kTable = kRecord + 0x204;
// Node matrices, 64 bytes each, as 4 by 4 floats in row order, with translation at 48–56 and W at
// 60.
constexpr uint32_t kMatrices = kRecord + 0x1E64;

class SceneDraw : public story_test::RecordedCallsTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        register_functions();
        for (uint32_t addr : {0x80024480u, 0x800244ACu, 0x800239CCu, 0x80014CD8u, 0x8002425Cu, 0x80024158u, 0x8002389Cu,
                              0x80023968u, 0x800238E0u, 0x80023858u, 0x80023924u, 0x80023E24u, 0x800273E8u}) {
            fake(addr);
        }
        // The text routine returns 5 in v0; the caption test finds that value stored in
        // kBreaksPassed.
        fake(0x8001F950, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, 5); });
        vantor::mem_wu(rdram, kSceneRecordWord) = kRecord;
        vantor::mem_wu(rdram, 0x801D06C0) = kList;
        vantor::mem_wu(rdram, 0x801335B8) = kVerts;
        // Character word k points at part k.
        for (uint32_t k = 0; k < 5; k++) set_w(kCh + 4 * k, kPart0 + 0x1000 * k);
    }
    void set_w(uint32_t a, uint32_t v) { vantor::mem_wu(rdram, a) = v; }
    void set_h(uint32_t a, int32_t v) { vantor::mem_hu(rdram, a) = static_cast<uint16_t>(v); }
    uint32_t w(uint32_t a) { return vantor::mem_wu(rdram, a); }
    uint16_t h(uint32_t a) { return vantor::mem_hu(rdram, a); }
    uint8_t b(uint32_t a) { return vantor::mem_bu(rdram, a); }
    float fl(uint32_t a) { return vantor::mem_f32(rdram, a); }
    void set_f(uint32_t a, float v) { vantor::mem_f32(rdram, a) = v; }

    // Polygon records: flat {i0, i1, i2, kind}, textured {i0, i1, i2, kind, texture, s0..t2}.
    void polygons(const std::vector<std::vector<int32_t>>& list) {
        // Halfwords are written back to back into part 1, and kChPolygons gets the record count. A
        // flat record is therefore 4 halfwords and a textured one 11.
        uint32_t at = kPart1;
        for (const auto& p : list) {
            for (int32_t v : p) {
                set_h(at, v);
                at += 2;
            }
        }
        set_h(kCh + kChPolygons, static_cast<int32_t>(list.size()));
    }
};

TEST_F(SceneDraw, FlatPolygonColoursAndVertices) {
    // Vertex 2: colour R 31, G 1, B 2; transformed (10, 20, 30).
    set_h(kPart0 + 16 + 6, (31 << 10) | (1 << 5) | 2);
    set_h(kTable + 12, 10);
    set_h(kTable + 14, 20);
    set_h(kTable + 16, 30);
    // Three polygons, all on vertex 2; the second and third share kind 0xFC00.
    polygons({{2, 2, 2, -1}, {2, 2, 2, static_cast<int16_t>(0xFC00)}, {2, 2, 2, static_cast<int16_t>(0xFC00)}});
    call(func_80004F00, {kCh});
    // The first kind -1 equals the starting last kind: no preset, no colour.
    ASSERT_EQ(calls_to(0x800239CC).size(), 1u);
    EXPECT_EQ(calls_to(0x800239CC)[0].a0, 17u);
    EXPECT_EQ(w(kList), 0xFA000000u);
    EXPECT_EQ(w(kList + 4), 0xF8000000u);
    EXPECT_EQ(w(0x801D06C0), kList + 8);
    const auto runs = calls_to(0x800244AC);
    std::vector<uint32_t> counts;
    for (const Call& c : runs) counts.push_back(c.a0);
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 2}));
    // Three polygons of three vertices at 16 bytes each move the vertex pointer by 9 * 16. The
    // first output vertex swaps y and z and scales each 5-bit channel by 8 (31 to 248, 1 to 8, 2
    // to 16), with alpha 0.
    EXPECT_EQ(w(0x801335B8), kVerts + 9 * 16);
    EXPECT_EQ(h(kVerts), 10);
    EXPECT_EQ(h(kVerts + 2), 30) << "z up";
    EXPECT_EQ(h(kVerts + 4), 20);
    EXPECT_EQ(b(kVerts + 0x0C), 248);
    EXPECT_EQ(b(kVerts + 0x0D), 8);
    EXPECT_EQ(b(kVerts + 0x0E), 16);
    EXPECT_EQ(b(kVerts + 0x0F), 0);
}

TEST_F(SceneDraw, TexturedRunsLoadOnEachChangeWithTheSwap) {
    // Texture 5 is replaced by 9 wherever it is loaded.
    vantor::mem_bu(rdram, kCh + kChSwapFrom) = 5;
    vantor::mem_bu(rdram, kCh + kChSwapTo) = 9;
    polygons({{0, 1, 2, 0, 5, 1, 2, 3, 4, 5, 6},
              {0, 1, 2, 0, 7, 0, 0, 0, 0, 0, 0},
              {0, 1, 2, 0, 5, 0, 0, 0, 0, 0, 0},
              {0, 1, 2, 0, 5, 0, 0, 0, 0, 0, 0},
              {0, 1, 2, 0, 255, 0, 0, 0, 0, 0, 0}});
    call(func_80004F00, {kCh});
    std::vector<uint32_t> loads, counts;
    for (const Call& c : calls_to(0x80014CD8)) loads.push_back(c.a0);
    for (const Call& c : calls_to(0x800244AC)) counts.push_back(c.a0);
    // A load happens only when the texture differs from the previous polygon's. The two
    // consecutive 5s share one load, each 5 loads as 9, and 7 and 255 load as themselves.
    EXPECT_EQ(loads, (std::vector<uint32_t>{9, 7, 9, 255}));
    EXPECT_EQ(counts, (std::vector<uint32_t>{0, 0, 1, 1, 2, 1}));
    EXPECT_EQ(calls_to(0x800239CC).size(), 1u);
    // Textured drawing uses preset 16, where flat drawing used 17. Texture coordinates are
    // multiplied by 64: s0 = 1 gives 64, t0 = 2 gives 128, and vertex 2's t2 = 6 gives 384 at
    // kVerts + 32 + 0x0A.
    EXPECT_EQ(calls_to(0x800239CC)[0].a0, 16u);
    EXPECT_EQ(h(kVerts + 8), 64);
    EXPECT_EQ(h(kVerts + 0x0A), 128);
    EXPECT_EQ(h(kVerts + 32 + 0x0A), 384);
}

TEST_F(SceneDraw, TransformKeepsEntriesWhereWIsZero) {
    set_h(kCh + kChNodes, 2);
    // Node 0 carries vertex 0, node 1 carries vertex 1.
    set_h(kPart4, 1);
    set_h(kPart4 + 2, 0);
    set_h(kPart4 + 4, 1);
    set_h(kPart4 + 6, 1);
    // Vertex 0 is (3, 4, 5); vertex 1 has x = 7.
    set_h(kPart0, 3);
    set_h(kPart0 + 2, 4);
    set_h(kPart0 + 4, 5);
    set_h(kPart0 + 8, 7);
    // Node 0: identity with translation (1, 2, 3) and W = 2; node 1: all zero (W = 0).
    for (uint32_t i = 0; i < 4; i++) set_f(kMatrices + 20 * i, 1.0f);
    set_f(kMatrices + 60, 2.0f);
    set_f(kMatrices + 48, 1.0f);
    set_f(kMatrices + 52, 2.0f);
    set_f(kMatrices + 56, 3.0f);
    // 99 marks vertex 1's entry, so the test can see that it is left untouched.
    set_h(kTable + 6, 99);
    call(func_80004A28, {kCh});
    EXPECT_EQ(h(kTable), 2); // (3 + 1) / 2
    // (4 + 2) / 2 and (5 + 3) / 2, as in the x check above.
    EXPECT_EQ(h(kTable + 2), 3);
    EXPECT_EQ(h(kTable + 4), 4);
    EXPECT_EQ(h(kTable + 6), 99);
}

TEST_F(SceneDraw, PosingChainsNodesToTheirParents) {
    // The sin and cos fakes read f12 and return in f0. The 0x80034B60 fake multiplies the 4 by 4
    // matrices at a0 and a1 into a2, row by column.
    fake(0x80035CF0, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::sin(game::freg(c, 12))); });
    fake(0x80033D10, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::cos(game::freg(c, 12))); });
    fake(0x80034B60, [this](uint8_t*, MipsContext* c) {
        const uint32_t a = game::reg32(c, 4), m = game::reg32(c, 5), out = game::reg32(c, 6);
        for (uint32_t r = 0; r < 4; r++) {
            for (uint32_t k = 0; k < 4; k++) {
                float sum = 0;
                for (uint32_t j = 0; j < 4; j++) sum += fl(a + 16 * r + 4 * j) * fl(m + 16 * j + 4 * k);
                set_f(out + 16 * r + 4 * k, sum);
            }
        }
    });
    // Holds the degree-to-radian factor π/180.
    set_f(0x800912D0, static_cast<float>(M_PI / 180.0));
    set_h(kCh + kChNodes, 2);
    vantor::mem_bu(rdram, kPart2) = 1; // node 0 has child 1
    vantor::mem_bu(rdram, kPart2 + 1) = 1;
    vantor::mem_bu(rdram, kPart2 + 2) = 0;
    set_h(kPart3 + 6, 10);                              // node 1 offset x
    set_w(kCh + kChRoot, static_cast<uint32_t>(-2047)); // -1.99 units: truncated to -1
    // Position x of 100 goes in f12 and y of 0 in f14, as func_800052F0 passes them. a2 carries z
    // and a3 the character.
    game::set_freg(&ctx, 12, 100.0f);
    game::set_freg(&ctx, 14, 0.0f);
    call(func_80004BDC, {0, 0, game::float_to_bits(0.0f), kCh});
    // No rotation: node 0 translates by root + position, node 1 by that plus its offset.
    EXPECT_FLOAT_EQ(fl(kMatrices + 48), 99.0f);
    EXPECT_FLOAT_EQ(fl(kMatrices + 64 + 48), 109.0f);
    // Node 1's matrix starts 64 bytes after node 0's; its first diagonal entry and its W are both
    // 1.
    EXPECT_FLOAT_EQ(fl(kMatrices + 64), 1.0f);
    EXPECT_FLOAT_EQ(fl(kMatrices + 64 + 60), 1.0f);
}

TEST_F(SceneDraw, CaptionPlacement) {
    struct Case {
        int32_t breaks, passed;
        uint32_t y, hidden;
    };
    // In every case the fifth argument (s0, the first stack word) is kBreaksPassed minus
    // kCaptionTime, for example 100 - 3 = 97 and 2 - 3 = -1. The y in a1 steps down by 6 per break
    // for 0–2 breaks.
    const Case cases[] = {{0, 100, 194, 97},
                          {1, 100, 188, 97},
                          {2, 0, 182, static_cast<uint32_t>(-3)},
                          {3, 4, 158, 1},
                          {3, 2, 182, static_cast<uint32_t>(-1)}};
    // A nonzero caption time is needed for anything to be drawn; with 0 the function makes no
    // calls, as the final check shows.
    vantor::mem_hu(rdram, kRecord + kCaptionTime) = 3;
    vantor::mem_wu(rdram, kRecord + kShown) = 7;
    for (const Case& c : cases) {
        calls.clear();
        set_w(kRecord + kBreaks, static_cast<uint32_t>(c.breaks));
        set_w(kRecord + kBreaksPassed, static_cast<uint32_t>(c.passed));
        call(func_8000541C);
        const auto text = calls_to(0x8001F950);
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text[0].a0, 0xFFFFFFFFu);
        EXPECT_EQ(text[0].a1, c.y) << c.breaks << "/" << c.passed;
        EXPECT_EQ(text[0].a2, kRecord + kCaption);
        EXPECT_EQ(text[0].a3, 7u);
        EXPECT_EQ(text[0].s0, c.hidden) << c.breaks << "/" << c.passed;
        // The 5 comes from the text fake's v0 and is stored whatever passed count was preset.
        EXPECT_EQ(w(kRecord + kBreaksPassed), 5u);
        // Each case passes 201 as a1 to the first 0x8002425C call and ends with a call to
        // 0x80024158.
        EXPECT_EQ(calls_to(0x8002425C).at(0).a1, 201u);
        EXPECT_EQ(calls.back().addr, 0x80024158u);
    }
    calls.clear();
    vantor::mem_hu(rdram, kRecord + kCaptionTime) = 0;
    call(func_8000541C);
    EXPECT_TRUE(calls.empty());
}

TEST_F(SceneDraw, FadeOverlay) {
    call(func_800069DC);
    // With a fade of 0 the overlay makes no calls.
    EXPECT_TRUE(calls.empty());
    // The fade is truncated to an integer and only its low byte goes in the colour word: 0.5 gives
    // 0, and 300.7 gives 300 & 0xFF = 44.
    set_f(kRecord + kFade, 0.5f);
    call(func_800069DC);
    EXPECT_EQ(w(kList), 0xD9C0F9FBu);
    EXPECT_EQ(w(kList + 12), 0x00200004u);
    EXPECT_EQ(w(kList + 16), 0xFA000000u);
    EXPECT_EQ(w(kList + 20), 0u) << "alpha 0";
    EXPECT_EQ(w(kList + 24), 0xFB000000u);
    const auto image = calls_to(0x800273E8);
    ASSERT_EQ(image.size(), 1u);
    // The image call gets 52.0 and 88.0 as float bits in a2 and a3, and 10 as its fifth argument.
    EXPECT_EQ(image[0].a2, game::float_to_bits(52.0f));
    EXPECT_EQ(image[0].a3, game::float_to_bits(88.0f));
    EXPECT_EQ(image[0].s0, 10u);
    set_f(kRecord + kFade, 300.7f);
    call(func_800069DC);
    // The previous call wrote four entries (32 bytes), so this call's colour entry is at kList +
    // 48.
    EXPECT_EQ(w(kList + 48 + 4), 300u & 0xFF);
}

} // namespace

namespace {

using namespace game::story;

// Also fakes every routine that func_800055B0 calls, so the frame functions run alone.
// func_80004948 and func_800047A8 are still called directly below and run their own code.
class SceneFrame : public SceneDraw {
protected:
    void SetUp() override {
        SceneDraw::SetUp();
        for (uint32_t addr : {0x80035EE4u, 0x80035C70u, 0x800353A0u, 0x800341E0u, 0x80023E68u, 0x80010C70u, 0x800140FCu,
                              0x80014A14u, 0x80019220u, 0x8001B7F8u, 0x80023968u, 0x800047A8u, 0x80004948u, 0x800052F0u,
                              0x80004A04u, 0x800069DCu, 0x8000541Cu, 0x80004BDCu, 0x80004A28u, 0x80004F00u}) {
            fake(addr);
        }
        // Matrix block base, so that entries carrying block addresses can be checked; for example,
        // block + 640 - 0x80000000 is 0x00600280.
        set_w(0x801D0760, 0x80600000);
    }
    // Calls to the given addresses in the order they happened; all other calls are dropped.
    std::vector<uint32_t> order(std::initializer_list<uint32_t> among) {
        std::vector<uint32_t> out;
        for (const Call& c : calls) {
            for (uint32_t a : among) {
                if (c.addr == a) out.push_back(a);
            }
        }
        return out;
    }
};

TEST_F(SceneFrame, NothingWhileTheLevelIsHiddenAndTheSkipsFadeCoversTheCaption) {
    call(func_800055B0);
    EXPECT_TRUE(calls.empty());
    // The cursor is still kList, so the hidden frame wrote no entries.
    EXPECT_EQ(w(0x801D06C0), kList);
    vantor::mem_bu(rdram, kRecord + kLevelShown) = 1;
    call(func_800055B0);
    EXPECT_EQ(order({0x800047A8, 0x80004948, 0x800052F0, 0x80004A04, 0x800069DC, 0x8000541C}),
              (std::vector<uint32_t>{0x800047A8, 0x80004948, 0x800052F0, 0x80004A04, 0x800069DC, 0x8000541C}));
    // The far word is set to 0x8000. The list starts with the 0xE7000000 entry, and its second
    // entry points at block + 640 without the KSEG0 base. The viewport entry is fourth.
    EXPECT_EQ(w(0x801CD480), 0x8000u);
    EXPECT_EQ(w(kList), 0xE7000000u);
    EXPECT_EQ(w(kList + 8), 0xDA380003u);
    EXPECT_EQ(w(kList + 12), 0x80600000u + 640 - 0x80000000u);
    EXPECT_EQ(w(kList + 24), 0xDC080008u);
    calls.clear();
    vantor::mem_bu(rdram, kRecord + kSkipping) = 1;
    call(func_800055B0);
    // While skipping, the caption is drawn before the fade.
    EXPECT_EQ(order({0x800069DC, 0x8000541C}), (std::vector<uint32_t>{0x8000541C, 0x800069DC}));
}

TEST_F(SceneFrame, CameraTakesSceneYAsWorldZ) {
    // Eye (1, 2, 3) in scene axes should land as world (1, 3, 2). The target's scene y of 8
    // becomes world z, the third target word.
    set_f(kRecord + kEye, 1.0f);
    set_f(kRecord + kEye + 4, 2.0f);
    set_f(kRecord + kEye + 8, 3.0f);
    set_f(kRecord + kTarget + 4, 8.0f);
    set_w(0x801D3118, 0x80610000);
    // The viewer word is copied from offset 0x14 of the structure that kViewerSource points to.
    set_w(0x80610014, 0x1234);
    call(func_80004948);
    EXPECT_EQ(fl(0x801D0768), 1.0f);
    EXPECT_EQ(fl(0x80130CAC), 3.0f);
    EXPECT_EQ(fl(0x801335CC), 2.0f);
    EXPECT_EQ(fl(0x801329B0), 8.0f);
    EXPECT_EQ(w(0x800A345C), 0x1234u);
    EXPECT_EQ(calls_to(0x80019220).at(0).a0, 0u);
    call(func_800047A8);
    const auto look = calls_to(0x800341E0);
    ASSERT_EQ(look.size(), 1u);
    // The look-at receives halved world coordinates: eye x of 1 becomes 0.5, and eye world y
    // (scene z 3) becomes 1.5. The first stack word is target x, 0 halved.
    EXPECT_EQ(look[0].a1, game::float_to_bits(0.5f));
    EXPECT_EQ(look[0].a2, game::float_to_bits(1.5f));
    EXPECT_EQ(look[0].s0, game::float_to_bits(0.0f));
    EXPECT_EQ(calls_to(0x800353A0).at(0).a1, kRecord + 0x1A6);
}

TEST_F(SceneFrame, OnlyLoadedCharactersArePosedAndDrawn) {
    // Only slot 2 is marked loaded, so exactly one pose call is expected. Its z of -7, stored as a
    // signed halfword, arrives as -7.0 in a2.
    const uint32_t ch2 = kRecord + kCharacters + 2 * kCharacterSize;
    vantor::mem_bu(rdram, ch2 + kChLoaded) = 1;
    set_h(ch2 + kChX + 4, -7);
    call(func_800052F0);
    const auto pose = calls_to(0x80004BDC);
    ASSERT_EQ(pose.size(), 1u);
    EXPECT_EQ(pose[0].a3, ch2);
    EXPECT_EQ(pose[0].a2, game::float_to_bits(-7.0f));
    EXPECT_EQ(calls_to(0x80004F00).at(0).a0, ch2);
}

} // namespace

} // namespace scene_draw_test
