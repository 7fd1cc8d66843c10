// The spider on its thread: waiting, dropping, bobbing, climbing, and the thread strip.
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

namespace spider_test {

using namespace boss_test;

// Fixture for the spider on its thread. It builds a three-node chain whose first words link each
// node to the next. It fakes the chain builder so each call records its a1, a2 and a3 and returns
// nodes[0]. The player starts 1000 units off in x, the spider rests at z 500 units, and its point
// 22 is at (3, 4, 450).
class Spider : public boss_test::BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        for (int i = 0; i < 3; i++) nodes[i] = world->block(0x40);
        MEM_WU(nodes[0]) = nodes[1];
        MEM_WU(nodes[1]) = nodes[2];
        // The fake stays in place for the whole test; TearDown drops it before the base fixture's
        // own teardown runs.
        builder = std::make_unique<test_support::FakeFunction>(bosses::kChainBuilder, [this](uint8_t*, MipsContext* c) {
            built.push_back({reg32(c, mips_reg::a1), reg32(c, mips_reg::a2), reg32(c, mips_reg::a3)});
            set_reg32(c, mips_reg::v0, nodes[0]);
        });
        // Positions are 10-bit fixed point, so 1000 << 10 is 1000 units.
        player = world->player(0, 1000 << 10, 0, 0);
        MEM_H(player.shape + sh::kRadius) = 10;
        spider = hw->object(0x80071AEC, 2, 40, 0, 0, 500 << 10);
        MEM_H(spider.shape + sh::kRadius) = 5;
        hw->set_point(spider.object, 22, {3, 4, 450});
    }
    void TearDown() override {
        builder.reset();
        BossTest::TearDown();
    }
    // The spider's state is the first word of the record that the object's scratch word points at.
    int32_t state() const { return MEM_W(MEM_WU(spider.object + obj::kScratch)); }
    int32_t z() const { return MEM_W(spider.shape + sh::kZ); }
    // Node fields store floats as raw bits, so they are read as words and converted.
    float node_f(int i, uint32_t field) const { return bits_to_float(MEM_WU(nodes[i] + field)); }

    std::unique_ptr<test_support::FakeFunction> builder;
    std::array<uint32_t, 3> nodes{};
    std::vector<std::array<uint32_t, 3>> built;
    Body player{}, spider{};
};

// Player x 151 leaves the spider waiting in state 3, and 150 starts the drop. The drop target is
// 25 units, so 475 units are covered at 50 a frame before the bob, the climb and the return to
// rest.
TEST_F(Spider, DropsAt150BobsFor50FramesAndClimbsBack) {
    hw->run(spider.object);
    EXPECT_EQ(built, (std::vector<std::array<uint32_t, 3>>{{4, 12, 3}}));
    EXPECT_EQ(MEM_WU(spider.object + obj::kParent), nodes[0]);
    EXPECT_EQ(MEM_H(spider.instance + obj::pose::kScaleZ), 512);
    MEM_W(player.shape + sh::kX) = 151 << 10;
    hw->run(spider.object);
    EXPECT_EQ(state(), 3);
    MEM_W(player.shape + sh::kX) = 150 << 10;
    hw->run(spider.object);
    EXPECT_EQ(state(), 2);
    // Target: player z 0 + radius 10 x 2048 + own radius 5 x 1024 = 25 units.
    EXPECT_EQ(MEM_W(MEM_WU(spider.object + obj::kScratch) + 0xC), 25 << 10);
    // The frame that starts the drop already moves it by 51200, which is 50 << 10.
    EXPECT_EQ(z(), (500 << 10) - 51200);
    EXPECT_EQ(MEM_BU(spider.model + an::kRequested), 25u);
    // The count starts at 1 because the switching frame already counted as a drop frame.
    int drop_frames = 1;
    while (state() == 2) {
        hw->run(spider.object);
        drop_frames++;
    }
    EXPECT_EQ(drop_frames, 11); // 475 units at 50 a frame
    EXPECT_EQ(state(), 1);
    // The frame that ended the drop is bob frame 1, so 48 more frames keep state 1.
    hw->run(spider.object, 48);
    EXPECT_EQ(state(), 1);
    hw->run(spider.object);
    EXPECT_EQ(state(), 0) << "the 50th frame of the bob starts the climb";
    // Moving the player out of range stops a fresh drop once the climb ends.
    MEM_W(player.shape + sh::kX) = 1000 << 10;
    while (state() == 0) hw->run(spider.object);
    hw->run(spider.object);
    EXPECT_EQ(z(), 500 << 10) << "back at its rest height";
}

TEST_F(Spider, ATargetAboveTheRestHeightBobsAtOnce) {
    MEM_W(player.shape + sh::kZ) = 600 << 10;
    MEM_W(player.shape + sh::kX) = 100 << 10;
    hw->run(spider.object);
    EXPECT_EQ(state(), 1);
    // The target is 600 + 10 x 2048/1024 + 5 = 625 units, plus sine-table entry 1224 as the bob
    // offset, so no drop frames pass.
    EXPECT_EQ(z(), (600 << 10) + (10 << 11) + (5 << 10) + MEM_H(obj::kSineTable + 2 * 1224));
}

// Each node holds two points (3, 4, z) and (8, 9, z), five units apart in x and y. Their z steps
// evenly from 500 at the rest height to 450 at point 22: 500, 475, 450.
TEST_F(Spider, ThreadIsAFiveUnitStripFromTheRestHeightToPoint22) {
    MEM_W(player.shape + sh::kX) = 100 << 10;
    hw->run(spider.object);
    EXPECT_NE(MEM_WU(nodes[0] + 0x2C) & 0x1000000, 0u);
    const float zs[] = {500.0f, 475.0f, 450.0f};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(node_f(i, 0x04), 3.0f) << i;
        EXPECT_EQ(node_f(i, 0x08), 4.0f);
        EXPECT_EQ(node_f(i, 0x0C), zs[i]);
        EXPECT_EQ(node_f(i, 0x10), 8.0f);
        EXPECT_EQ(node_f(i, 0x14), 9.0f);
        EXPECT_EQ(node_f(i, 0x18), zs[i]);
    }
}

// The strip is called directly with count 3 from z 100 down to 0, so node 1 sits at the midpoint
// 50. Because nodes[1]'s link is 0, nodes[2] is never written.
TEST_F(Spider, SkewedStripAndAShortChain) {
    MEM_WU(nodes[1]) = 0; // two nodes for a count of 3
    test_support::call_function(rdram, ctx, func_80071DA4,
                                {{0, nodes[0], 10, 20, 100, 10, 20, 0, 3, 2, 5}, {}, {}, {}, {}});
    EXPECT_EQ(node_f(1, 0x04), 8.0f);
    EXPECT_EQ(node_f(1, 0x10), 17.0f);
    EXPECT_EQ(node_f(1, 0x0C), 50.0f);
    EXPECT_EQ(MEM_WU(nodes[2] + 0x04), 0u) << "the chain ended";
}

using SpiderDeath = Spider;

// With a count of 1 the step divisor is zero, and the game's division trap ends the process with
// exit code 1.
TEST_F(SpiderDeath, ASingleNodeThreadIsTheGamesDivisionTrap) {
    EXPECT_EXIT(test_support::call_function(rdram, ctx, func_80071DA4,
                                            {{0, nodes[0], 0, 0, 100, 0, 0, 0, 1, 0, 5}, {}, {}, {}, {}}),
                testing::ExitedWithCode(1), "");
}

} // namespace spider_test
