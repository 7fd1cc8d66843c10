// The hint creature's rotating lines and the freed creature's catch, rise and burst, through
// the kind dispatch with the real creation; the player condition test is a stand-in that
// answers by the player's current animation, checked by its contract.
#include "prop_world_fixture.h"

#include <game/logic/testing/fakes.h>
#include <game/props/testing/contracts.h>

#include <gtest/gtest.h>

namespace hints_test {

namespace {

using namespace game;
using prop_world::Made;
using prop_world::PropWorldTest;
namespace s = obj::shape;

// Routine words given to thing() for the hint creature and the freed creature.
constexpr uint32_t kHint = 0x80051AAC, kFreed = 0x800516A4;
// kProgressWord points to the progress block that holds the collected bits; kPickupCount is the
// count that a first catch raises.
constexpr uint32_t kMessageOpen = 0x800A0FCC, kProgressWord = 0x8009EA48, kPickupCount = 0x8009EA50;

class HintsTest : public PropWorldTest {
protected:
    void SetUp() override {
        PropWorldTest::SetUp();
        progress = world->builder().block(0x80);
        MEM_WU(kProgressWord) = progress;
        messages = std::make_unique<test_support::FakeFunction>(
            0x8005FAD8, [this](uint8_t*, MipsContext* c) { opened.push_back(reg32(c, mips_reg::a0)); });
        // The player condition: 1 = animation 25 or 71, 2 = not 11-14 (a stand-in).
        condition = std::make_unique<test_support::FakeFunction>(0x8007F9A8, [](uint8_t* rdram, MipsContext* c) {
            const uint32_t player = reg32(c, mips_reg::a0), n = reg32(c, mips_reg::a1);
            const uint8_t a = MEM_BU(MEM_WU(player + obj::kAnim) + obj::anim::kCurrent);
            // Condition 1 is met on animations 25 or 71 and condition 2 outside 11 to 14; any
            // other number is never met.
            const bool met = n == 1 ? (a == 25 || a == 71) : n == 2 ? (a < 11 || a > 14) : false;
            set_reg32(c, mips_reg::v0, met ? 1 : 0);
        });
        voices = std::make_unique<game::logic::testing::PlainSoundFake>();
        // The player starts at x 150 with an animation block, and kPlayer1 is made to point to it.
        player = world->builder().add({.kind = 1, .x = 150 << 10, .lists = 0, .anim = true});
        MEM_WU(obj::kPlayer1) = player;
    }
    void TearDown() override {
        voices.reset();
        condition.reset();
        messages.reset();
        PropWorldTest::TearDown();
    }
    uint32_t creature(uint32_t routine, uint16_t number, int16_t counter = -1) {
        const uint32_t o = thing(routine, counter, 210);
        const uint32_t record = world->builder().block(0x30);
        // The number at +0x18 of the placement record selects the creature's progress bit.
        MEM_HU(record + 0x18) = number;
        MEM_WU(o + obj::kPlacement) = record;
        MEM_WU(o + obj::kAnim) = world->builder().block(0x30);
        return o;
    }
    // Bit n%32 of word n/32 after the 4-byte head: n = 9 sets mask 0x200 in the word at progress +
    // 4, and n = 40 sets bit 8 at progress + 8.
    void collect(uint32_t n) { MEM_WU(progress + 4 + 4 * (n / 32)) |= 1u << (n % 32); }
    bool is_collected(uint32_t n) const { return (vantor::mem_wu(rdram, progress + 4 + 4 * (n / 32)) >> (n % 32)) & 1; }
    void animate(uint8_t a) { MEM_BU(MEM_WU(player + obj::kAnim) + obj::anim::kCurrent) = a; }
    void player_at(int32_t x) { MEM_W(shape(player) + s::kX) = x << 10; }
    uint8_t requested(uint32_t o) const {
        return vantor::mem_bu(rdram, MEM_WU(o + obj::kAnim) + obj::anim::kRequested);
    }

    uint32_t progress = 0, player = 0;
    std::vector<uint32_t> opened;
    std::unique_ptr<test_support::FakeFunction> messages, condition;
    std::unique_ptr<game::logic::testing::PlainSoundFake> voices;
};

TEST_F(HintsTest, TheConditionStandInKeepsTheContract) {
    game::props::testing::player_condition_contract(rdram, ctx, player);
}

TEST_F(HintsTest, AHintCreatureWithoutItsBitCyclesLines61To64WhileThePlayerDoesTheMove) {
    const uint32_t o = creature(kHint, 7);
    // List 1 is wanted beforehand, so the test can see the first frame drop it.
    MEM_HU(o + obj::kListsWanted) = MEM_HU(o + obj::kListsWanted) | 0x2;
    animate(3);
    world->run_frame();
    // Without its bit, the creature is drawn at alpha 150 instead of 255.
    EXPECT_EQ(alpha(o), 150);
    EXPECT_EQ(MEM_HU(o + obj::kListsWanted) & 0x2, 0) << "off list 1";
    world->run_frame();
    EXPECT_TRUE(opened.empty()) << "near, but without condition 1";
    animate(25);
    for (int k = 0; k < 5; k++) world->run_frame();
    // One line per frame, cycling 61 to 64 and wrapping back to 61, each with a voice drawn from
    // 59 to 61.
    EXPECT_EQ(opened, (std::vector<uint32_t>{61, 62, 63, 64, 61}));
    EXPECT_EQ(requested(o), 20);
    ASSERT_EQ(voices->ids.size(), 5u);
    for (uint32_t id : voices->ids) EXPECT_TRUE(id >= 59 && id <= 61) << id;
    // While a message is open, the hint creature neither speaks nor advances its cycle.
    MEM_BU(kMessageOpen) = 1;
    world->run_frame();
    EXPECT_EQ(opened.size(), 5u) << "a message is open: wait";
    MEM_BU(kMessageOpen) = 0;
    // Reach ends between 199 and 200 units; the cycle resumes at the line after the last one
    // spoken.
    player_at(200);
    world->run_frame();
    EXPECT_EQ(opened.size(), 5u) << "200 units is too far";
    player_at(199);
    world->run_frame();
    EXPECT_EQ(opened.back(), 62u);
}

TEST_F(HintsTest, AHintCreatureWithItsBitSpeaksLines46To49AndVoicesFirst) {
    collect(7);
    const uint32_t o = creature(kHint, 7);
    // Animation 71 also meets condition 1; with the bit set, the lines run from 46 to 49 at full
    // alpha.
    animate(71);
    for (int k = 0; k < 4; k++) world->run_frame();
    EXPECT_EQ(alpha(o), 255);
    EXPECT_EQ(opened, (std::vector<uint32_t>{46, 47, 48, 49}));
}

TEST_F(HintsTest, AFreedCreatureCaughtOnARevisitReleasesTheBonusRisesAndBursts) {
    collect(9);
    // The player is kept out of reach so the creature stays waiting, with life -1.
    player_at(500);
    const uint32_t o = creature(kFreed, 9);
    MEM_H(shape(o) + s::kRadius) = 20;
    for (int k = 0; k < 10; k++) world->run_frame();
    EXPECT_EQ(alpha(o), 150);
    EXPECT_EQ(life(o), -1) << "still waiting";
    EXPECT_TRUE(made->calls.empty());
    const int32_t pickups = word(kPickupCount);
    player_at(150);
    // With an even counter, one trail sparkle is made on each frame of the rise.
    MEM_W(obj::kFrameCounter) = 2; // even: a trail sparkle every frame
    int frames = 0;
    while (!removed(o) && frames < 60) {
        world->run_frame();
        frames++;
    }
    // The rise is 8 units a frame, so the top is 280 after 35 frames; the burst then places three
    // pieces at -10, 0 and +10 around it, marked -1, 0 and 1.
    EXPECT_EQ(frames, 35) << "rises 35 frames";
    EXPECT_EQ(word(kPickupCount), pickups) << "no second pickup";
    EXPECT_EQ(MEM_BU(shape(o) + s::k0x6F), 1);
    // A revisit makes one bonus object at z 300 instead of counting a second pickup.
    ASSERT_EQ(made->of(6, 143).size(), 1u);
    EXPECT_EQ(made->of(6, 143)[0].z, 300);
    const auto burst = made->of(6, 180);
    ASSERT_EQ(burst.size(), 3u);
    const int32_t top = word(shape(o) + s::kZ) >> 10;
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(marker(burst[j].object), j - 1);
        EXPECT_EQ(burst[j].z, top + (j - 1) * 10);
    }
    EXPECT_EQ(top, 35 * 8);
    const auto sparkles = made->of(7, 25);
    EXPECT_EQ(sparkles.size(), 35u + 20u) << "a trail on even frames and twenty at the burst";
    const uint32_t last = sparkles.back().object;
    // The last burst sparkle rises at 10 to 20 units, in 10-bit fixed point.
    EXPECT_GE(vel(last, 2), 10240);
    EXPECT_LT(vel(last, 2), 20480);
}

TEST_F(HintsTest, AFreedCreatureCaughtTheFirstTimeRecordsItsPickup) {
    player_at(500);
    const uint32_t o = creature(kFreed, 3);
    world->run_frame();
    EXPECT_EQ(alpha(o), 255);
    EXPECT_FALSE(is_collected(3));
    const int32_t pickups = word(kPickupCount);
    player_at(10);
    // A first catch sets the bit and raises the count, and makes no bonus object.
    world->run_frame();
    EXPECT_TRUE(is_collected(3));
    EXPECT_EQ(word(kPickupCount), pickups + 1);
    EXPECT_TRUE(made->of(6, 143).empty());
    // The rise counts down from 35 and has already used one frame.
    EXPECT_EQ(life(o), 34) << "caught and already rising";
}

} // namespace

} // namespace hints_test
