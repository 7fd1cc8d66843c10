// Geometry routines and the small routines (easing, seeds, the kind-9 template, chain
// nodes, the first player's copy and the state handlers).
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>
#include <game/logic/utility.h>

#include <game/logic/testing/objects.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace geometry_test {

namespace {

using namespace game;
using namespace game::routines;
using game::logic::testing::ObjectBuilder;
using test_support::FakeFunction;
using test_support::GameMemoryTest;

// The fixture registers the game routines once the memory fixture is ready, so each call below
// runs them against a fresh memory image.
class GeometryTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::logic::register_functions();
    }
    // Writes three consecutive 32-bit words, the x, y and z of a vector. p and q are 16 bytes
    // apart, which leaves room for two 12-byte vectors.
    void put(uint32_t addr, int32_t x, int32_t y, int32_t z) {
        MEM_W(addr) = x;
        MEM_W(addr + 4) = y;
        MEM_W(addr + 8) = z;
    }
    static constexpr uint32_t p = 0x80300000, q = 0x80300010;
};

TEST_F(GeometryTest, ApproximateLengths) {
    struct Case {
        int32_t x, y, z, expected;
    };
    // Three-axis cases: the expected value is the largest magnitude times 962, plus the middle one
    // times 398, plus the smallest times 305, all shifted right by 10. So {-3, 4, 0} gives (3848 +
    // 1194) >> 10 = 4, and the signs do not matter.
    for (const Case c : {Case{-3, 4, 0, 4}, Case{0, 0, 0, 0}, Case{1024, 0, 0, 962}, Case{0, 0, -1024, 962},
                         Case{1024, 1024, 1024, (962 + 398 + 305) * 1024 >> 10},
                         Case{-100, 300, -200, (962 * 300 + 398 * 200 + 305 * 100) >> 10}}) {
        EXPECT_EQ(call(func_80060080, {uint32_t(c.x), uint32_t(c.y), uint32_t(c.z)}).v0_s32(), c.expected)
            << c.x << "," << c.y << "," << c.z;
    }
    // Two-axis cases weight the larger magnitude by 983 and the smaller by 407, so {1024, 0} gives
    // 983.
    for (const Case c : {Case{0, 0, 0, 0}, Case{1024, 0, 0, 983}, Case{0, -1024, 0, 983},
                         Case{-300, 400, 0, (983 * 400 + 407 * 300) >> 10}}) {
        EXPECT_EQ(call(func_80060128, {uint32_t(c.x), uint32_t(c.y)}).v0_s32(), c.expected) << c.x << "," << c.y;
    }
}

// The per-axis differences are 6000, 9000 and 49900. Both routines are expected to return the
// largest absolute difference whichever point comes first.
TEST_F(GeometryTest, LargestDifferenceInBothCopies) {
    put(p, 5000, -7000, 100);
    put(q, -1000, 2000, 50000);
    for (MipsFunction* f : {func_8006018C, func_800601E8}) {
        EXPECT_EQ(call(f, {p, q}).v0_32(), 49900u);
        EXPECT_EQ(call(f, {q, p}).v0_32(), 49900u);
    }
}

TEST_F(GeometryTest, WholeUnitLengthsAndTheOverflowAnswer) {
    // Coordinates are in 1/1024 units. Here 3, -4 and 12 whole units give a length of 13, while
    // func_800604BC, which uses only x and y, gives 5.
    put(p, 3 << 10, -(4 << 10), 12 << 10);
    EXPECT_EQ(call(func_8006043C, {p}).v0_s32(), 13);
    EXPECT_EQ(call(func_800604BC, {p}).v0_s32(), 5);
    put(p, 1023, 1023, 1023);
    EXPECT_EQ(call(func_8006043C, {p}).v0_s32(), 0) << "coordinates shift to whole units first";
    put(p, -1, 0, 0);
    EXPECT_EQ(call(func_8006043C, {p}).v0_s32(), 1) << "an arithmetic shift: -1 stays -1";
    // Sums of squares past 2^31: the far-away answer, as the horizontal distance gives.
    put(p, 50000 << 10, 0, 0);
    put(q, 0, 0, 0);
    EXPECT_EQ(call(func_80060668, {p, q}).v0_s32(), 100000);
    EXPECT_EQ(call(func_8006043C, {p}).v0_s32(), 100000);
    EXPECT_EQ(call(func_800604BC, {p}).v0_s32(), 100000);
    // 46340 squared is 2147395600, still under 2^31, so this length comes back exact.
    put(p, 46340 << 10, 0, 0);
    EXPECT_EQ(call(func_80060668, {p, q}).v0_s32(), 46340);
    // The difference is 3, 4 and 999 whole units, and the answer 5 shows that func_80060668 leaves
    // z out.
    put(p, 10 << 10, 20 << 10, 0);
    put(q, 13 << 10, 24 << 10, 999 << 10);
    EXPECT_EQ(call(func_80060668, {p, q}).v0_s32(), 5);
}

TEST_F(GeometryTest, NormaliserNeverDividesByZero) {
    struct Case {
        int32_t x, y, z, ex, ey, ez;
    };
    // Each component is divided by the length in whole units, truncated toward zero. (3<<10, 0,
    // -(4<<10)) has length 5, so 3072/5 = 614 and -4096/5 = -819. A vector under one whole unit,
    // like (500, -700, 900), has length 0 and is copied unchanged. In the last case the overflow
    // answer 100000 is the divisor.
    for (const Case c :
         {Case{0, 0, 0, 0, 0, 0}, Case{2048, 0, 0, 1024, 0, 0}, Case{500, -700, 900, 500, -700, 900},
          Case{3 << 10, 0, -(4 << 10), 614, 0, -819}, Case{50000 << 10, 0, 0, (50000 << 10) / 100000, 0, 0}}) {
        put(p, c.x, c.y, c.z);
        call(func_8005D180, {p, q});
        EXPECT_EQ(MEM_W(q), c.ex) << c.x;
        EXPECT_EQ(MEM_W(q + 4), c.ey);
        EXPECT_EQ(MEM_W(q + 8), c.ez);
    }
    // The length is 10, so 6144/10 = 614 and 8192/10 = 819.
    put(p, 0, 6 << 10, 8 << 10);
    call(func_8005D180, {p, p});
    EXPECT_EQ(MEM_W(p + 4), 614);
    EXPECT_EQ(MEM_W(p + 8), 819) << "in place: the source is read before the destination is written";
}

TEST_F(GeometryTest, DirectionAngles) {
    std::vector<std::pair<int32_t, int32_t>> asked;
    int32_t answer = 4000;
    // Replaces the routine at 0x80061028 and records its a0 and a1. The recorded pairs show that
    // it receives p minus q in x and y, (5000, -200), on each of the three calls.
    FakeFunction atan(0x80061028, [&](uint8_t*, MipsContext* c) {
        asked.emplace_back(reg32s(c, mips_reg::a0), reg32s(c, mips_reg::a1));
        set_reg32(c, mips_reg::v0, static_cast<uint32_t>(answer));
    });
    put(p, 7000, 100, 0);
    put(q, 2000, 300, 0);
    const uint32_t pose = 0x80300100;
    MEM_H(pose + 4) = 100;
    // With the fake answering 4000 and 100 at pose + 4, the expected -3900 is 100 minus 4000.
    EXPECT_EQ(call(func_80060A88, {pose, p, q}).v0_s32(), -3900);
    answer = 0x12345;
    // Only the low 16 bits of the answer are kept, sign-extended, so 0xF000 reads as -4096.
    EXPECT_EQ(call(func_80060A50, {p, q}).v0_s32(), 0x2345) << "kept as a signed halfword";
    answer = 0xF000;
    EXPECT_EQ(call(func_80060A50, {p, q}).v0_s32(), -4096);
    EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{5000, -200}, {5000, -200}, {5000, -200}}));
}

TEST_F(GeometryTest, DistanceToTheNearerPlayer) {
    ObjectBuilder objects(rdram);
    // The player stands at (30, 40) whole units and the point at (0, 0, 999), so the horizontal
    // distance is 50 and z plays no part.
    const uint32_t player = objects.add({.kind = 1, .x = 30 << 10, .y = 40 << 10});
    MEM_WU(obj::kPlayer1) = player;
    put(p, 0, 0, 999 << 10);
    EXPECT_EQ(call(func_80060A20, {p}).v0_s32(), 50);
}

TEST_F(GeometryTest, ArcTangentTableFromTheRadians) {
    // Radians for atan(i / 512), for i from 0 to 512, are placed where func_80060FC8 reads them.
    for (uint32_t i = 0; i <= 512; i++) {
        MEM_F32(kAtanRadians + 4 * i) = std::atan(static_cast<float>(i) / 512.0f);
    }
    call(func_80060FC8);
    for (uint32_t i = 0; i <= 512; i++) {
        const float rad = std::atan(static_cast<float>(i) / 512.0f);
        // The table holds angles at 2048 per pi radians, which is 4096 per turn, truncated to 16
        // bits; atan(1) = pi/4 becomes 512.
        const float value = 2048.0f * rad / 3.1415927f;
        EXPECT_EQ(MEM_H(kAtanTable + 2 * i), static_cast<int16_t>(value)) << i;
    }
    EXPECT_EQ(MEM_H(kAtanTable), 0);
    EXPECT_EQ(MEM_H(kAtanTable + 2 * 512), 512) << "atan(1) is an eighth of a turn";
}

// ---- Easing, seeds and small routines ---------------------------------------------

TEST_F(GeometryTest, EasingSnapsWithinLessThan512) {
    struct Case {
        int32_t current, target, shift, expected;
    };
    // Each step adds (target - current) >> shift, unless the gap is under 512 either way, in which
    // case the target itself is returned. So 0 to 511 snaps, and 0 to 512 with shift 3 moves 64.
    // The shift is arithmetic, so -1001 >> 1 is -501, not -500.
    for (const Case c : {Case{0, 511, 3, 511}, Case{0, 512, 3, 64}, Case{1000, 0, 1, 500}, Case{0, -1000, 1, -500},
                         Case{0, -511, 1, -511}, Case{0, -512, 1, -256}, Case{100, 100, 1, 100},
                         Case{0, -1001, 1, -501}, Case{160 * 256, 150 * 256, 1, 155 * 256}}) {
        EXPECT_EQ(call(func_8005C654, {uint32_t(c.current), uint32_t(c.target), uint32_t(c.shift)}).v0_s32(),
                  c.expected)
            << c.current << " -> " << c.target << " >> " << c.shift;
    }
}

TEST_F(GeometryTest, SeedsOfBothGenerators) {
    // func_8005D45C writes the same two seed words into the pairs of both generators.
    call(func_8005D45C);
    EXPECT_EQ(MEM_W(kSeedA0), 12341234);
    EXPECT_EQ(MEM_W(kSeedA1), 13123123);
    EXPECT_EQ(MEM_W(kSeedB0), 12341234);
    EXPECT_EQ(MEM_W(kSeedB1), 13123123);
    EXPECT_EQ(call(func_8005D2C8).v0_32(), 388u) << "the main generator's first draw from the seeds";
}

TEST_F(GeometryTest, Kind9TemplateAppliedOnlyWhenTheSubRecordsAreMade) {
    ObjectBuilder objects(rdram);
    const uint32_t object = objects.add({.kind = 9, .type = 3, .flags = 0x11, .flags2 = 0x22});
    // Templates are 16 bytes each, indexed by the object's type (3 here). The words at +0, +4 and
    // +0x0C go to the object's +0, +4 and +0xC4, and the halfwords at +8 and +0x0A go to +0x3E and
    // +0x0A.
    const uint32_t entry = kKind9Templates + 16 * 3;
    MEM_WU(entry) = 0xA0000001;
    MEM_WU(entry + 4) = 0xB0000002;
    MEM_HU(entry + 8) = 0x1234;
    MEM_HU(entry + 0x0A) = 0x0804;
    MEM_WU(entry + 0x0C) = 0x80123450;
    uint32_t made = 0;
    std::vector<uint32_t> asked;
    // Replaces the sub-record maker. It records the halfword at +0x0A of the object it is given
    // and returns made, which is 0 (failure) on the first call.
    FakeFunction make(0x8006E634, [&](uint8_t* rdram, MipsContext* c) {
        asked.push_back(MEM_HU(reg32(c, mips_reg::a0) + 0x0A));
        set_reg32(c, mips_reg::v0, made);
    });
    // On failure the result is 0 and the words at +0, +4 and +0xC4 keep their values. The first
    // recorded mask shows that +0x0A was already written before the maker ran.
    EXPECT_EQ(call(func_8005CE78, {object}).v0_32(), 0u);
    EXPECT_EQ(MEM_WU(object), 0x11u) << "flags untouched on failure";
    EXPECT_EQ(MEM_WU(object + 4), 0x22u);
    EXPECT_EQ(MEM_WU(object + 0xC4), 0u);
    made = 1;
    EXPECT_EQ(call(func_8005CE78, {object}).v0_32(), 1u);
    EXPECT_EQ(MEM_WU(object), 0xA0000001u);
    EXPECT_EQ(MEM_WU(object + 4), 0xB0000002u);
    EXPECT_EQ(MEM_HU(object + 0x3E), 0x1234u);
    EXPECT_EQ(MEM_HU(object + 0x0A), 0x0804u);
    EXPECT_EQ(MEM_WU(object + 0xC4), 0x80123450u);
    EXPECT_EQ(asked, (std::vector<uint32_t>{0x0804, 0x0804})) << "the mask is stored before the sub-records are made";
}

TEST_F(GeometryTest, ChainNodesForAKey) {
    // The free-list fake hands out the two nodes in order, then 0.
    std::vector<uint32_t> nodes = {0x80300200, 0x80300300};
    std::vector<uint32_t> keys;
    FakeFunction take(0x800124A8, [&](uint8_t*, MipsContext* c) {
        keys.push_back(reg32(c, mips_reg::a0));
        uint32_t node = 0;
        if (!nodes.empty()) {
            node = nodes.front();
            nodes.erase(nodes.begin());
        }
        set_reg32(c, mips_reg::v0, node);
    });
    // Preset bits in the second node's word at +0x2C, checked after the call.
    MEM_WU(0x80300300 + 0x2C) = 0x7C000000;
    // The first two arguments combine into the key 0x1234 given to the taker. The low byte of the
    // third, 0xFE, lands at +0x2D, and the last argument is the count.
    EXPECT_EQ(call(func_80060B6C, {0x1000, 0x234, 0x1FE, 0}).v0_32(), 0u);
    EXPECT_TRUE(keys.empty()) << "a count of 0 takes nothing";
    // With a count of 3 and only two nodes, the taker is asked three times, the third answering 0,
    // and the last node filled is returned.
    EXPECT_EQ(call(func_80060B6C, {0x1000, 0x234, 0x1FE, 3}).v0_32(), 0x80300300u);
    EXPECT_EQ(keys, (std::vector<uint32_t>{0x1234, 0x1234, 0x1234})) << "stops when none is left";
    for (const uint32_t node : {0x80300200u, 0x80300300u}) {
        EXPECT_EQ(MEM_BU(node + 0x2D), 0xFEu);
        EXPECT_EQ(MEM_HU(node + 0x32), 127u);
        EXPECT_EQ(MEM_WU(node + 0x28), 0x1234u);
    }
    // The byte at +0x2D is bits 16 to 23 of the word at +0x2C. So 0x7C000000 becomes 0x7DFE0000:
    // the preset top bits stay, and bit 24 is added.
    EXPECT_EQ(MEM_WU(0x80300300 + 0x2C), 0x7D000000u | (0xFEu << 16)) << "slot bits kept, bit 24 set";
    EXPECT_EQ(call(func_80060B6C, {0x1000, 0x234, 1, 2}).v0_32(), 0u) << "free list empty";
}

TEST_F(GeometryTest, FirstPlayerCopyAndStateHandlers) {
    // With no first player, func_80061608 leaves the focus object at 0.
    call(func_80061608);
    EXPECT_EQ(MEM_WU(kFocusObject), 0u) << "no player: nothing";
    ObjectBuilder objects(rdram);
    const uint32_t player = objects.add({.kind = 1, .x = 1, .y = -2, .z = 3});
    MEM_WU(obj::kPlayer1) = player;
    call(func_80061608);
    EXPECT_EQ(MEM_W(kFocusPoint), 1);
    EXPECT_EQ(MEM_W(kFocusPoint + 4), -2);
    EXPECT_EQ(MEM_W(kFocusPoint + 8), 3);
    EXPECT_EQ(MEM_WU(kFocusObject), player);

    // Next states for game states 1 to 6. Other states leave kNextState at its preset 99, yet the
    // handler still returns 1, sets the screen state to 16 and sets kWorldStopped.
    const int32_t next[] = {10, 14, 15, 22, 26, 30};
    for (int32_t state = 0; state <= 8; state++) {
        MEM_W(obj::kGameState) = state;
        MEM_W(kNextState) = 99;
        MEM_BU(kScreenState) = 0;
        MEM_BU(kWorldStopped) = 0;
        EXPECT_EQ(call(func_8005EA18).v0_32(), 1u);
        EXPECT_EQ(MEM_W(kNextState), state >= 1 && state <= 6 ? next[state - 1] : 99) << state;
        EXPECT_EQ(MEM_BU(kScreenState), 16u);
        EXPECT_EQ(MEM_BU(kWorldStopped), 1u);
    }
    // func_8005E950 clears the next state.
    call(func_8005E950);
    EXPECT_EQ(MEM_W(kNextState), 0);

    std::vector<uint32_t> order;
    // The three fakes only log their addresses, so the vector shows the order in which
    // func_800629D0 calls them.
    FakeFunction release(0x8005DE70, [&](uint8_t*, MipsContext*) { order.push_back(0x8005DE70); });
    FakeFunction wait(0x80002E78, [&](uint8_t*, MipsContext*) { order.push_back(0x80002E78); });
    FakeFunction values(0x80059348, [&](uint8_t*, MipsContext*) { order.push_back(0x80059348); });
    call(func_800629D0);
    EXPECT_EQ(order, (std::vector<uint32_t>{0x8005DE70, 0x80002E78, 0x80059348}));
}

} // namespace

} // namespace geometry_test
