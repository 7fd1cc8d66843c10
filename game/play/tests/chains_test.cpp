// Effect chains: the node pool and slots, segment starts from two model points, the
// per-frame ageing and motion, and the quads drawn through the nodes.
#include <game/play/functions.h>
#include <game/render/functions.h>

#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <game/logic/testing/contracts.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

namespace chains_test {

namespace {

using namespace game::play;
using game::reg32;
using game::set_reg32;
using namespace mips_reg;

constexpr uint32_t kObject = 0x80400000;
// These are the fixed start addresses of the display list and the vertex buffer. commands() and
// the vertex checks read what a draw wrote from them.
constexpr uint32_t kList = 0x80600000, kVertices = 0x80700000;
struct Point3 {
    int32_t x, y, z;
};

// SetUp registers the play and render functions and builds the node pool. It also stocks the model
// points and points both render cursors at the fixed buffers.
class Chains : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        register_functions();
        game::render::register_functions();
        // func_80060AE0 builds the free node list. Tests call it again to rebuild the pool, which
        // returns every node to the free list, even one that a release left unlinked.
        call(func_80060AE0);
        // Model points 9/10 (variant 0), 11/12 (variant 1) of every object.
        points[9] = {100, 200, 300};
        points[10] = {92, 184, 308};
        points[11] = {0, 0, 0};
        points[12] = {-8, 0, 8};
        // The value -1 makes the first draw write its render state. After that the draw leaves 4
        // here, and a second draw writes no state.
        MEM_W(0x801C8AB8) = -1;
        MEM_WU(game::render::kListCursor) = kList;
        MEM_WU(game::render::kVertexCursor) = kVertices;
    }

    // Effect type `t`: lifetime, motion flags, colour.
    void type(uint32_t t, uint8_t life, uint8_t motion, uint8_t r = 10, uint8_t g = 20, uint8_t b = 30) {
        const uint32_t at = kEffectTypes + 8 * t;
        MEM_BU(at) = life;
        MEM_BU(at + 1) = motion;
        MEM_BU(at + 4) = r;
        MEM_BU(at + 5) = g;
        MEM_BU(at + 6) = b;
    }

    void start(uint32_t object, uint32_t variant, int32_t t) {
        // A negative type travels as its two's-complement word, so -1 is passed as 0xFFFFFFFF.
        call(func_800125A8, {object, variant, static_cast<uint32_t>(t)});
    }

    uint32_t free_count() {
        uint32_t n = 0;
        // This walks the free list through each node's first word. The bound stops a cyclic list
        // after kNodeCount + 1 steps.
        for (uint32_t at = MEM_WU(kFreeNodes); at != 0 && n <= kNodeCount; at = MEM_WU(at)) n++;
        return n;
    }
    uint32_t chain_length(uint32_t slot) {
        uint32_t n = 0;
        // Slot records are 8 bytes: the chain head word, then the key word.
        for (uint32_t at = MEM_WU(kChainSlots + 8 * slot); at != 0 && n <= kNodeCount; at = MEM_WU(at)) n++;
        return n;
    }
    // Reads component `axis` (0 for x, 1 for y, 2 for z) of the three-float field at node `n`.
    float f(uint32_t n, uint32_t field, uint32_t axis) { return MEM_F32(n + field + 4 * axis); }

    std::vector<std::pair<uint32_t, uint32_t>> commands() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        // Each display command is two words, so the list is stepped 8 bytes at a time up to the
        // cursor.
        for (uint32_t at = kList; at < MEM_WU(game::render::kListCursor); at += 8) {
            out.push_back({MEM_WU(at), MEM_WU(at + 4)});
        }
        return out;
    }

    std::map<uint32_t, Point3> points;
    // The fake looks up the point index in a1, writes its three words at a2 and returns the index
    // in v0. An unknown index returns 0xFFFFFFFF, which start() treats as a missing point.
    test_support::FakeFunction model_point{0x80012360, [this](uint8_t* rdram, MipsContext* c) {
                                               const auto it = points.find(reg32(c, a1));
                                               if (it == points.end()) return set_reg32(c, v0, 0xFFFFFFFFu);
                                               const uint32_t out = reg32(c, a2);
                                               MEM_W(out) = it->second.x;
                                               MEM_W(out + 4) = it->second.y;
                                               MEM_W(out + 8) = it->second.z;
                                               set_reg32(c, v0, it->first);
                                           }};
};

TEST_F(Chains, PoolAndSlots) {
    type(1, 20, 0);
    // Every start uses one key, so the whole pool lands on one chain in slot 0.
    for (uint32_t i = 0; i < kNodeCount; i++) start(kObject, 0, 1);
    EXPECT_EQ(MEM_WU(kFreeNodes), 0u);
    EXPECT_EQ(chain_length(0), kNodeCount);
    EXPECT_EQ(MEM_WU(kChainSlots + 4), kObject);
    const uint32_t head = MEM_WU(kChainSlots);
    // With the free list empty, another start leaves the chain untouched.
    start(kObject, 0, 1);
    EXPECT_EQ(MEM_WU(kChainSlots), head) << "the 129th start does nothing";
    EXPECT_EQ(chain_length(0), kNodeCount);

    // A 33rd key finds no slot, and its node goes back to the free list.
    call(func_80060AE0);
    // The low 26 bits are 0x00FFFFFF and the top six bits are ones. The k == 0 check shows that
    // taking a node rewrites only the top six bits.
    MEM_WU(kNodePool + node::kBits) = 0x00FFFFFFu | 0xFC000000u; // slot bits replaced, the rest kept
    for (uint32_t k = 0; k < 32; k++) {
        // func_800124A8 takes a key in a0 and returns a node linked into that key's slot, or 0.
        const uint32_t taken = call(func_800124A8, {0x1000 + k}).v0_32();
        ASSERT_NE(taken, 0u);
        // The slot index is kept in the node's top six bits, so the k-th new key goes to slot k.
        EXPECT_EQ(MEM_WU(taken + node::kBits) >> 26, k);
        if (k == 0) {
            EXPECT_EQ(MEM_WU(taken + node::kBits) & 0x03FFFFFFu, 0x00FFFFFFu);
        }
    }
    const uint32_t first_free = MEM_WU(kFreeNodes);
    // Once every slot is taken, the node is pushed back as the head of the free list, so the head
    // and the count are as before the call.
    EXPECT_EQ(call(func_800124A8, {0x2000}).v0_32(), 0u);
    EXPECT_EQ(MEM_WU(kFreeNodes), first_free);
    EXPECT_EQ(free_count(), kNodeCount - 32);
    // A known key goes on its chain, newest first.
    const uint32_t again = call(func_800124A8, {0x1005}).v0_32();
    EXPECT_EQ(MEM_WU(kChainSlots + 8 * 5), again);
    EXPECT_EQ(chain_length(5), 2u);
}

TEST_F(Chains, ASegmentJoinsTheTwoPointsOfItsVariant) {
    type(3, 4, 1);
    // Both phases are the frame counter times the phase scale: 10 × 2.5 = 25.
    MEM_W(kFrameCounter) = 10;
    vantor::mem_write_f64(rdram, kPhaseScale, 2.5);
    start(kObject, 0, -1);
    EXPECT_EQ(MEM_WU(kChainSlots), 0u) << "type -1 does nothing";
    points.erase(12);
    start(kObject, 1, 3);
    EXPECT_EQ(MEM_WU(kChainSlots), 0u) << "a missing point does nothing";
    EXPECT_EQ(free_count(), kNodeCount);

    // Variant 0 joins points 9 and 10: A is point 9 and B is point 10.
    start(kObject, 0, 3);
    const uint32_t n = MEM_WU(kChainSlots);
    ASSERT_NE(n, 0u);
    EXPECT_EQ(MEM_WU(kChainSlots + 4), kObject);
    EXPECT_EQ(MEM_WU(n + node::kKey), kObject);
    EXPECT_EQ(MEM_BU(n + node::kType), 3u);
    EXPECT_EQ(MEM_H(n + node::kLife), 4);
    EXPECT_EQ(MEM_H(n + node::kPhase1), 25);
    EXPECT_EQ(MEM_H(n + node::kPhase2), 25);
    EXPECT_NE(MEM_WU(n + node::kBits) & node::kDrawable, 0u);
    // The step is (A − B) / (2 × lifetime): (8, 16, −8) / 8 = (1, 2, −1).
    const float a[3] = {100, 200, 300}, b[3] = {92, 184, 308}, d[3] = {1, 2, -1};
    for (uint32_t k = 0; k < 3; k++) {
        EXPECT_EQ(f(n, node::kA, k), a[k]);
        EXPECT_EQ(f(n, node::kB, k), b[k]);
        EXPECT_EQ(f(n, node::kStep, k), d[k]);
    }
}

TEST_F(Chains, AnUnknownVariantIsLoggedBeforeTheGameStops) {
    auto stop = test_support::fake_endless_stop();
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(start(kObject, 3, 1), test_support::GameStopped);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("0x80400000"), std::string::npos) << said;
    EXPECT_NE(said.find("variant 3"), std::string::npos) << said;
}

TEST_F(Chains, EndBClosesOnEndAAndTheNodeIsFreedAfterItsLifetime) {
    type(3, 4, 1);
    start(kObject, 0, 3);
    const uint32_t n = MEM_WU(kChainSlots);
    // With motion 1 only B moves, by 2 × step a frame. B.x goes 92, 94, 96, 98, 100 and meets A
    // exactly as the lifetime reaches 0.
    for (int i = 0; i < 4; i++) call(func_80012824);
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(f(n, node::kB, k), f(n, node::kA, k)) << k;
    EXPECT_EQ(MEM_H(n + node::kLife), 0);
    EXPECT_EQ(MEM_WU(kChainSlots), n);
    // A node is freed on the frame that finds its lifetime already at 0, not on the frame it
    // reaches 0.
    call(func_80012824);
    EXPECT_EQ(MEM_WU(kChainSlots), 0u);
    EXPECT_EQ(MEM_WU(kFreeNodes), n);
    EXPECT_EQ(free_count(), kNodeCount);
}

TEST_F(Chains, BothEndsCloseAndTheLastNodeOfALongerChainIsUnlinked) {
    // Motion 4 moves both ends, each by one step a frame. The older node has lifetime 2, so its
    // step is (A − B) / 4.
    type(5, 2, 4);
    type(6, 9, 0);
    start(kObject, 0, 5); // older, expires first
    start(kObject, 0, 6);
    // Chains are newest first, so the head's first word links to the older node.
    const uint32_t newer = MEM_WU(kChainSlots), older = MEM_WU(newer);
    call(func_80012824);
    EXPECT_EQ(f(older, node::kA, 0), 100.0f - 2.0f); // D.x = 8 / 4
    EXPECT_EQ(f(older, node::kB, 0), 92.0f + 2.0f);
    call(func_80012824);
    call(func_80012824);
    EXPECT_EQ(MEM_WU(newer), 0u) << "the expired last node is unlinked";
    EXPECT_EQ(MEM_WU(kChainSlots), newer);
    EXPECT_EQ(MEM_WU(kFreeNodes), older);
}

TEST_F(Chains, AnExpiringNodeWithSuccessorsTakesThemAlongAndLosesTheNewerOnes) {
    // The middle node, of type 5, expires after one frame, while it still has the oldest node
    // after it.
    type(5, 1, 0);
    type(6, 9, 0);
    start(kObject, 0, 6); // oldest
    start(kObject, 0, 5); // expires first
    start(kObject, 0, 6); // newest
    call(func_80012824);
    call(func_80012824);
    EXPECT_EQ(MEM_WU(kChainSlots), 0u) << "the slot is emptied";
    // The two from the expiring node on are free again; the newest node is not, until the
    // pool is rebuilt.
    EXPECT_EQ(free_count(), kNodeCount - 1);
    call(func_80060AE0);
    EXPECT_EQ(free_count(), kNodeCount);
}

TEST_F(Chains, AFrozenChainKeepsItsNodesAndIsStillDrawn) {
    // Motion 3 leaves a node's bytes unchanged, lifetime included, so the node never expires.
    type(7, 5, 3);
    start(kObject, 0, 7);
    start(kObject, 0, 7);
    const uint32_t head = MEM_WU(kChainSlots);
    const std::vector<uint8_t> before(rdram + (kNodePool ^ 0x80000000u),
                                      rdram + ((kNodePool + kNodeSize * kNodeCount) ^ 0x80000000u));
    for (int i = 0; i < 10; i++) call(func_80012824);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), rdram + (kNodePool ^ 0x80000000u)));
    EXPECT_EQ(MEM_WU(kChainSlots), head);
    call(func_80012C00);
    // Two nodes draw six 16-byte vertices: two for the head and four for the second node.
    EXPECT_EQ(MEM_WU(game::render::kVertexCursor), kVertices + 16 * 6);
}

TEST_F(Chains, TheWobbleFollowsTheGamesSineAndRandomSource) {
    type(8, 17, 2);
    MEM_W(kFrameCounter) = 100;
    // Phase 1 is 100 × 0.5 = 50. Phase 2 is then overwritten with 90, so sine and cosine get
    // different inputs.
    vantor::mem_write_f64(rdram, kPhaseScale, 0.5);    // phases 50
    vantor::mem_write_f64(rdram, kPhaseDivisor, 64.0); // K
    start(kObject, 0, 8);
    const uint32_t n = MEM_WU(kChainSlots);
    MEM_H(n + node::kPhase2) = 90;
    std::vector<uint32_t> randoms = {12345, 7};
    std::vector<float> sines, cosines;
    // The random source returns the queued values in order, one per call.
    test_support::FakeFunction random(0x8005D3B0, [&](uint8_t*, MipsContext* c) {
        set_reg32(c, v0, randoms.front());
        randoms.erase(randoms.begin());
    });
    test_support::FakeFunction sine(0x80035CF0, [&](uint8_t*, MipsContext* c) {
        sines.push_back(game::freg(c, 12));
        game::set_freg(c, 0, 0.75f);
    });
    test_support::FakeFunction cosine(0x80033D10, [&](uint8_t*, MipsContext* c) {
        cosines.push_back(game::freg(c, 12));
        game::set_freg(c, 0, -0.8f);
    });
    // D = (8, 16, -8) / 34.
    const float dx = 8.0f / 34.0f, dy = 16.0f / 34.0f, dz = -8.0f / 34.0f;

    // Lifetime 16 after the decrement: amplitude 18 - 16 = 2; r = 12345 mod 10 + 1 = 6;
    // sx = trunc(2 x 0.75) = 1, cy = trunc(2 x -0.8) = -1.
    call(func_80012824);
    // The sine input is (lifetime × 20 + phase 1) / K, and the cosine input uses phase 2 in the
    // same way.
    EXPECT_EQ(sines, (std::vector<float>{static_cast<float>((16 * 20 + 50) / 64.0)}));
    EXPECT_EQ(cosines, (std::vector<float>{static_cast<float>((16 * 20 + 90) / 64.0)}));
    // Motion 2 adds the wobble (sx, cy, r) to both ends, and also closes the ends by 2 × D each.
    EXPECT_EQ(f(n, node::kA, 0), 100.0f + (1.0f - 2.0f * dx));
    EXPECT_EQ(f(n, node::kA, 1), 200.0f + (-1.0f - 2.0f * dy));
    EXPECT_EQ(f(n, node::kA, 2), (300.0f + 6.0f) - 2.0f * dz);
    EXPECT_EQ(f(n, node::kB, 0), 92.0f + (1.0f + 2.0f * dx));
    EXPECT_EQ(f(n, node::kB, 1), 184.0f + (-1.0f + 2.0f * dy));
    EXPECT_EQ(f(n, node::kB, 2), (308.0f + 6.0f) + 2.0f * dz);

    // Below lifetime 15 the amplitude is 3: r = 8, sx = trunc(2.25) = 2, cy = trunc(-2.4) = -2.
    MEM_H(n + node::kLife) = 11;
    const float ax = f(n, node::kA, 0), ay = f(n, node::kA, 1), bz = f(n, node::kB, 2);
    call(func_80012824);
    EXPECT_EQ(sines.back(), static_cast<float>((10 * 20 + 50) / 64.0));
    EXPECT_EQ(f(n, node::kA, 0), ax + (2.0f - 2.0f * dx));
    EXPECT_EQ(f(n, node::kA, 1), ay + (-2.0f - 2.0f * dy));
    EXPECT_EQ(f(n, node::kB, 2), (bz + 8.0f) + 2.0f * dz);
}

TEST_F(Chains, AChainOfNNodesDrawsNMinusOneQuads) {
    // Type 3 has lifetime 40 and colour (11, 22, 33), and it does not move.
    type(3, 40, 0, 11, 22, 33);
    start(kObject, 0, 3);
    call(func_80012C00);
    EXPECT_EQ(MEM_WU(game::render::kVertexCursor), kVertices) << "one node draws nothing";
    EXPECT_TRUE(commands().empty());

    start(kObject, 0, 3);
    start(kObject, 0, 3);
    const uint32_t head = MEM_WU(kChainSlots);
    // Each vertex's alpha is the factor times that node's own lifetime: 6 × 20 = 120 for the head
    // and 6 × 30 = 180 for the second node.
    MEM_H(head + node::kLife) = 20; // factor 127 / 20 = 6
    MEM_H(MEM_WU(head) + node::kLife) = 30;
    MEM_F32(head + node::kA) = -3.75f;
    call(func_80012C00);
    EXPECT_EQ(MEM_WU(game::render::kVertexCursor), kVertices + 16 * 10);
    // Head: A, B; each later node: A, B, A, B.
    const uint32_t second = MEM_WU(head);
    const std::vector<std::tuple<uint32_t, uint32_t, uint8_t>> expected = {
        {head, node::kA, 120},   {head, node::kB, 120},   {second, node::kA, 180},
        {second, node::kB, 180}, {second, node::kA, 180}, {second, node::kB, 180}};
    for (uint32_t i = 0; i < expected.size(); i++) {
        const auto [n, field, alpha] = expected[i];
        const uint32_t v = kVertices + 16 * i;
        EXPECT_EQ(MEM_H(v), static_cast<int16_t>(std::trunc(f(n, field, 0)))) << i;
        EXPECT_EQ(MEM_H(v + 2), static_cast<int16_t>(f(n, field, 1))) << i;
        EXPECT_EQ(MEM_H(v + 4), static_cast<int16_t>(f(n, field, 2))) << i;
        EXPECT_EQ(MEM_WU(v + 8), 0u);
        EXPECT_EQ(MEM_WU(v + 12), (11u << 24) | (22u << 16) | (33u << 8) | alpha) << i;
    }
    // A.x of −3.75 is truncated toward zero to −3, not floored to −4.
    EXPECT_EQ(MEM_H(kVertices), -3);
    const auto list = commands();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0], std::make_pair(0xD9C0F9FBu, 0u));
    EXPECT_EQ(list[1], std::make_pair(0xD9FFFFFFu, 0x00200005u));
    // After the first draw the marker holds 4, so the next draw skips the render state.
    EXPECT_EQ(MEM_WU(0x801C8AB8), 4u);
    // The last five commands: one load and two quads.
    ASSERT_GE(list.size(), 5u);
    // The tail is a vertex load from kVertices followed by four commands, two for each quad.
    const std::vector<std::pair<uint32_t, uint32_t>> quads(list.end() - 5, list.end());
    EXPECT_EQ(quads, (std::vector<std::pair<uint32_t, uint32_t>>{
                         {0x01020040, kVertices}, {0x05000206, 0}, {0x05000604, 0}, {0x050E080A, 0}, {0x050C080E, 0}}));

    // The render state is written once while the marker holds.
    const size_t first_size = list.size();
    call(func_80012C00);
    // The second draw adds only the load and the four quad commands.
    EXPECT_EQ(commands().size(), first_size + 5);
}

TEST_F(Chains, TypesTenAndElevenDrawAtAlpha164) {
    for (uint32_t t : {10u, 11u}) {
        // Rebuilding the pool and resetting the vertex cursor gives both types the same starting
        // state.
        call(func_80060AE0);
        MEM_WU(game::render::kVertexCursor) = kVertices;
        type(t, 60, 0);
        // The middle node's lifetime is set to 1. With lifetime × factor it would be nearly
        // transparent, so alpha 164 on every vertex shows these two types use a fixed alpha.
        for (int i = 0; i < 3; i++) start(kObject, 0, static_cast<int32_t>(t));
        MEM_H(MEM_WU(MEM_WU(kChainSlots)) + node::kLife) = 1;
        call(func_80012C00);
        // Byte 15 of each 16-byte vertex is the alpha, the last byte of its colour word.
        for (uint32_t v = 0; v < 10; v++) EXPECT_EQ(MEM_BU(kVertices + 16 * v + 15), 164u) << t << " " << v;
    }
}

TEST_F(Chains, NineQuadsLoadTwoBatchesOf32Vertices) {
    call(func_80024480);
    call(func_80024794, {9});
    const auto list = commands();
    ASSERT_EQ(list.size(), 2u + 18u);
    EXPECT_EQ(list[0], std::make_pair(0x01020040u, kVertices));
    // Eight quads of four 16-byte vertices fill one batch of 32, so the second load starts 8 × 64
    // bytes in.
    EXPECT_EQ(list[17], std::make_pair(0x01020040u, kVertices + 8 * 64));
    EXPECT_EQ(list[3], std::make_pair(0x05000000u | 14u << 16 | 8u << 8 | 10u, 0u));   // e = 4
    EXPECT_EQ(list[16], std::make_pair(0x05000000u | 60u << 16 | 56u << 8 | 62u, 0u)); // e = 28, second
    EXPECT_EQ(list[18], std::make_pair(0x05000206u, 0u));
    EXPECT_EQ(MEM_HU(game::render::kLoadedVertices), 28u);
    // The stream address has moved past all nine quads: 9 × 64 bytes.
    EXPECT_EQ(MEM_WU(game::render::kStreamAddress), kVertices + 9 * 64);
}

TEST_F(Chains, ReleaseContract) {
    game::logic::testing::chain_release_contract(rdram, ctx);
}

} // namespace

} // namespace chains_test
