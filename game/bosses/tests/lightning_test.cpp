// The lightning emitter: its children, its bolts and what it leaves behind.
#include <game/bosses/functions.h>
#include <game/creatures/functions.h>
#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/handlers.h>
#include <game/logic/objects.h>
#include <game/render/scene.h>

#include <test_support/game_memory.h>

#include <vantor/sections.h>

#include <gtest/gtest.h>

#include "boss_fixture.h"

#include <cstdlib>

namespace lightning_test {

using namespace boss_test;

// One recorded call of the fake jagged-bolt function: the chain it drew on, both ends and the
// segment count.
struct Bolt {
    uint32_t chain;
    Point start, end;
    uint32_t segments;
};

class Lightning : public boss_test::BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        MEM_WU(0x8009E170) = 777;
        MEM_WU(0x8009E174) = 999;
        // Two 0x40-byte blocks that the fake builder hands out in turn as the chains.
        chains = {world->block(0x40), world->block(0x40)};
        // Records a0 to a3 of each build call and returns chains[(n - 1) % 2] for the n-th call,
        // so the two chains alternate.
        builder = std::make_unique<test_support::FakeFunction>(bosses::kChainBuilder, [this](uint8_t*, MipsContext* c) {
            built.push_back(
                {reg32(c, mips_reg::a0), reg32(c, mips_reg::a1), reg32(c, mips_reg::a2), reg32(c, mips_reg::a3)});
            set_reg32(c, mips_reg::v0, chains[(built.size() - 1) % 2]);
        });
        // Under the MIPS convention, arguments past the fourth are on the stack from sp + 0x10. So
        // a1 is the chain, a2 and a3 with sp + 0x10 give the start, sp + 0x14 to 0x1C the end, and
        // sp + 0x20 the segment count.
        bolt =
            std::make_unique<test_support::FakeFunction>(bosses::kJaggedBolt, [this](uint8_t* rdram, MipsContext* c) {
                const uint32_t sp = reg32(c, mips_reg::sp);
                bolts.push_back({reg32(c, mips_reg::a1),
                                 {reg32s(c, mips_reg::a2), reg32s(c, mips_reg::a3), MEM_W(sp + 0x10)},
                                 {MEM_W(sp + 0x14), MEM_W(sp + 0x18), MEM_W(sp + 0x1C)},
                                 MEM_WU(sp + 0x20)});
            });
        // Child table: points 1 to 6, types 201 to 206.
        for (uint32_t k = 0; k < 6; k++) {
            MEM_WU(0x800B8390 + 8 * k) = k + 1;
            MEM_WU(0x800B8390 + 8 * k + 4) = 0x1200 + 201 + k;
        }
        device = hw->object(0x80074E50, 6, 50, 1000 << 10, 2000 << 10, 300 << 10);
        // The centre of 40 raises the bolt start from z 300 to 340. The radius of 100 puts the
        // bolt ends about 2R = 200 units away horizontally.
        MEM_H(device.shape + sh::kRadius) = 100;
        MEM_H(device.shape + sh::kCentre) = 40;
        MEM_HU(device.shape + sh::kHalf50) = 11;
        MEM_HU(device.shape + sh::kHalf52) = 22;
    }
    void TearDown() override {
        bolt.reset();
        builder.reset();
        BossTest::TearDown();
    }
    // Bit 0x1000000 of the word at 0x2C is the chain's drawn flag.
    bool drawn(uint32_t chain) const { return (MEM_WU(chain + 0x2C) & 0x1000000) != 0; }

    std::unique_ptr<test_support::FakeFunction> builder, bolt;
    std::array<uint32_t, 2> chains{};
    std::vector<std::array<uint32_t, 4>> built;
    std::vector<Bolt> bolts;
    Body device{};
};

// The first update plays sound 911 and builds the chains with (device, 4, 10, 16) and (device, 5,
// 11, 16). It stores them at 0x800A5100 and 0x800A5104 and spawns the children at their points;
// the type 205 child copies kHalf52 = 22.
TEST_F(Lightning, FirstUpdateBuildsTwoChainsAndItsChildrenAtTheirPoints) {
    hw->set_point(device.object, 2, {5, 6, 7});
    hw->set_point(device.object, 5, {8, 9, 10});
    MEM_H(device.shape + sh::kLife) = 50;
    hw->run(device.object);
    ASSERT_EQ(hw->sounds.size(), 1u);
    EXPECT_EQ(hw->sounds[0].id, 911u);
    EXPECT_EQ(built, (std::vector<std::array<uint32_t, 4>>{{device.object, 4, 10, 16}, {device.object, 5, 11, 16}}));
    EXPECT_EQ(MEM_WU(0x800A5100), chains[0]);
    EXPECT_EQ(MEM_WU(0x800A5104), chains[1]);
    ASSERT_EQ(hw->spawns.size(), 2u);
    EXPECT_EQ(hw->spawns[0].type, 202u);
    EXPECT_EQ(hw->spawns[0].at, (Point{5 << 10, 6 << 10, 7 << 10}));
    EXPECT_EQ(hw->spawns[1].type, 205u);
    EXPECT_EQ(hw->spawns[1].parent, device.object);
    EXPECT_EQ(MEM_HU(MEM_WU(hw->spawns[1].object + obj::kShape) + sh::kHalf52), 22);
    hw->run(device.object, 3);
    EXPECT_EQ(built.size(), 2u) << "only once";
}

// Twenty frames give 40 bolts, alternating chain 0 and chain 1, each starting at (1000, 2000, 340)
// with 16 segments.
TEST_F(Lightning, TwoBoltsAFrameEndingWithin2RAroundTheCentre) {
    MEM_H(device.shape + sh::kLife) = 50;
    hw->run(device.object, 20);
    ASSERT_EQ(bolts.size(), 40u);
    bool independent = false;
    for (size_t i = 0; i < bolts.size(); i++) {
        const Bolt& b = bolts[i];
        EXPECT_EQ(b.chain, chains[i % 2]);
        EXPECT_EQ(b.start, (Point{1000, 2000, 340}));
        EXPECT_EQ(b.segments, 16u);
        for (int axis = 0; axis < 3; axis++) EXPECT_LE(std::abs(b.end[axis] - b.start[axis]), 200);
        // The horizontal end lies on a circle of 2R; the height comes from its own angle.
        const int32_t dx = b.end[0] - b.start[0], dy = b.end[1] - b.start[1];
        // The tolerance of 2 allows for integer rounding of the circle of radius 2R = 200.
        EXPECT_NEAR(std::hypot(dx, dy), 200.0, 2.0);
        // If any bolt's height offset differs from its x offset, the height uses an angle of its
        // own.
        if (std::abs(b.end[2] - b.start[2]) != std::abs(dx)) independent = true;
    }
    EXPECT_TRUE(independent);
    EXPECT_TRUE(drawn(chains[0]));
    EXPECT_TRUE(drawn(chains[1]));
}

// With life 1, the first run draws no bolts and clears only the drawn bit, so 0x5 survives. It
// leaves one type 116 object at the device's position, then exactly one type 181 on the 100th run,
// and neither repeats.
TEST_F(Lightning, GoesDarkAtZeroAndLeavesItsObjects100FramesApart) {
    MEM_H(device.shape + sh::kLife) = 1;
    MEM_WU(chains[0] + 0x2C) = 0x1000000 | 0x5;
    hw->run(device.object);
    EXPECT_TRUE(bolts.empty());
    EXPECT_FALSE(drawn(chains[0]));
    EXPECT_EQ(MEM_WU(chains[0] + 0x2C), 0x5u);
    ASSERT_EQ(hw->of(6, 116).size(), 1u);
    EXPECT_EQ(hw->of(6, 116)[0].at, (Point{1000 << 10, 2000 << 10, 300 << 10}));
    hw->run(device.object, 99);
    EXPECT_TRUE(hw->of(6, 181).empty());
    hw->run(device.object);
    ASSERT_EQ(hw->of(6, 181).size(), 1u);
    EXPECT_EQ(hw->of(6, 181)[0].at, (Point{170 << 10, -625 << 10, 1640 << 10}));
    hw->run(device.object, 10);
    EXPECT_EQ(hw->of(6, 116).size(), 1u);
    EXPECT_EQ(hw->of(6, 181).size(), 1u);
}

// With chain 1 missing, the device runs without throwing and the test expects two bolts in all,
// from chain 0 only.
TEST_F(Lightning, AChainThatCouldNotBeBuiltIsLeftAlone) {
    chains[1] = 0;
    MEM_H(device.shape + sh::kLife) = 3;
    EXPECT_NO_THROW(hw->run(device.object, 5));
    EXPECT_EQ(bolts.size(), 2u) << "two frames, one chain";
}

} // namespace lightning_test
