// Collectibles one frame at a time: the token's opacity by player form, its sinking, rise
// and bobbing; the dropped item's blink and settling; the large token growing in and being
// remembered; the returned collectible's hand-over, flight home and arrival with its group
// sounds; the carrier's guidance.
#include "devices_fixture.h"

#include <game/logic/routines.h>
#include <game/logic/utility.h>

#include <gtest/gtest.h>

namespace collectibles_test {

namespace {

using namespace game;
using devices_test::DevicesTest;
namespace pp = place::params;
namespace sh = obj::shape;
namespace po = obj::pose;

// kRiseTable holds words indexed by the token's remaining life, 0 to 20. kScaleTable holds the
// returned collectible's scale, indexed by flight frame.
constexpr uint32_t kRiseTable = 0x800A548C, kScaleTable = 0x80094D1C;
constexpr uint32_t kHandOver = 0x800A5BCC, kCarrier = 0x80208840, kStand = 0x801D305C, kStandHeading = 0x801D5CD4;
constexpr uint32_t kInPlace = 0x800A54FC, kCooldown = 0x800A54E8, kLastReturned = 0x800A54F8, kNotInPlace = 0x800A3694;
// kMode is the shape byte 0x6F: 1 asks for collection, and 2 is set once collection has started.
constexpr uint32_t kMode = sh::k0x6F;

class CollectiblesTest : public DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        // A fresh progress block, whose bit arrays are reached through the kEventBits, kHintBits
        // and kCollectionBits offsets.
        progress = objects->block(0x40);
        vantor::mem_wu(rdram, util::kProgress) = progress;
        vantor::mem_w(rdram, obj::kGameState) = 2;
        vantor::mem_wu(rdram, util::kMessageTable) = objects->block(12 * 256);
        // Entry t holds 100 + t. The collected token uses the table backwards, so life L rises to
        // entry 20 - L, which is 120 - L units.
        for (int32_t t = 0; t <= 20; t++) set_w(kRiseTable + 4 * static_cast<uint32_t>(t), 100 + t);
        // The message lay-out is replaced by a fake, so showing message 210 only records it.
        layout = std::make_unique<test_support::FakeFunction>(logic::kLayOutMessage);
    }
    void TearDown() override {
        layout.reset();
        DevicesTest::TearDown();
    }
    // Bit n of a progress array is bit n % 32 of its word at 4 × (n / 32). For example, bit 40 is
    // bit 8 of the second word.
    void set_bit(uint32_t array, int32_t bit) {
        const uint32_t word = progress + array + 4 * static_cast<uint32_t>(bit / 32);
        vantor::mem_wu(rdram, word) = w(word) | (1u << (bit % 32));
    }
    bool bit(uint32_t array, int32_t bit) const {
        return (w(progress + array + 4 * static_cast<uint32_t>(bit / 32)) >> (bit % 32)) & 1;
    }
    uint32_t flags(uint32_t o) const { return w(o + obj::kFlags); }
    uint32_t progress = 0;
    std::unique_ptr<test_support::FakeFunction> layout;
};

TEST_F(CollectiblesTest, AColouredTokenIsOpaqueOnlyForItsOwnPlayerForm) {
    struct Case {
        uint8_t type;
        int form1, form2; // -1: no second player
        int16_t alpha;
    };
    std::vector<Case> cases;
    // With one player, type 78 is opaque only for forms 1 and 6 and shows at 64 otherwise.
    for (int form = 0; form < 10; form++) cases.push_back({78, form, -1, int16_t(form == 1 || form == 6 ? 255 : 64)});
    // With two players, either one's form can make it opaque. Type 81 accepts form 4 or 9; type 50
    // ignores forms.
    cases.push_back({78, 2, 6, 255});
    cases.push_back({81, 4, 9, 255});
    cases.push_back({81, 3, 2, 64});
    cases.push_back({50, 3, -1, 255});
    for (const Case& c : cases) {
        player(0, 0, 0, 0, static_cast<uint8_t>(c.form1));
        // Clearing the second-player word keeps a second player from an earlier case out of the
        // one-player cases.
        vantor::mem_wu(rdram, obj::kPlayer2) = 0;
        if (c.form2 >= 0) player(1, 0, 0, 0, static_cast<uint8_t>(c.form2));
        const uint32_t t = thing(6, c.type, 0, 0, 0);
        call(func_80079138, {t});
        EXPECT_EQ(h(shape(t) + sh::kAlpha), c.alpha) << int(c.type) << " for forms " << c.form1 << ", " << c.form2;
    }
}

TEST_F(CollectiblesTest, ATokenBobsWithTheFrameAndARaisedOneSinksTenUnitsAFrame) {
    const uint32_t t = thing(6, 50, 0, 0, 100);
    vantor::mem_w(rdram, obj::kFrameCounter) = 8 + 32 * 5; // a quarter turn: the top
    call(func_80079138, {t});
    // At the top of the bob the token stands 1 unit (1024) above its spot.
    EXPECT_EQ(ws(shape(t) + sh::kZ), 100 * 1024 + 1024);

    const uint32_t raised = thing(6, 50, 0, 0, 130);
    set_h(shape(raised) + sh::kRadius, 10);
    set_w(shape(raised) + sh::kFloor, 100 * 1024);
    // The rest height comes to 120 units: floor 100 plus radius 10 minus a raise of -10.
    set_w(shape(raised) + sh::kRaise, -10 * 1024); // rest height 120 units
    vantor::mem_w(rdram, obj::kFrameCounter) = 0;
    std::vector<int32_t> heights;
    for (int k = 0; k < 3; k++) {
        call(func_80079138, {raised});
        heights.push_back(ws(shape(raised) + sh::kZ) / 1024);
    }
    // From 130 units the first call sinks 10 units to exactly 120, and later calls hold it there.
    EXPECT_EQ(heights, (std::vector<int32_t>{120, 120, 120}));
    set_w(shape(raised) + sh::kZ, 121 * 1024);
    call(func_80079138, {raised});
    // 121 units is above the rest height, so it drops a full 10 units to 111.
    EXPECT_EQ(ws(shape(raised) + sh::kZ), 111 * 1024);
}

TEST_F(CollectiblesTest, ACollectedTokenRisesAndFadesOverTwentyFrames) {
    const uint32_t t = thing(6, 50, 0, 0, 0);
    objects->link(t, 2);
    objects->link(t, 8);
    // Flags 0x20000104 with lists 2 and 8 linked. Collection must clear 0x20000104 and set 0x80.
    vantor::mem_wu(rdram, t + obj::kFlags) = 0x20000104;
    set_h(shape(t) + sh::kRadius, 10);
    vantor::mem_bu(rdram, shape(t) + kMode) = 1;
    call(func_80079138, {t});
    EXPECT_EQ(flags(t) & 0x20000184u, 0x80u);
    EXPECT_EQ(vantor::mem_hu(rdram, t + obj::kListsWanted) & 0x0104, 0);
    EXPECT_EQ(vantor::mem_hu(rdram, t + obj::kListsIn) & 0x0104, 0) << "the lists were synced";
    EXPECT_EQ(h(shape(t) + sh::kLife), 20);
    EXPECT_EQ(vantor::mem_bu(rdram, shape(t) + kMode), 2);
    EXPECT_EQ(h(shape(t) + sh::kAlpha), 255);

    struct Step {
        int16_t life, alpha;
    };
    // Alpha stays 255 down to life 5, then follows 60 × life: 240 at 4, 60 at 1 and 0 at 0.
    for (const Step s : {Step{20, 255}, Step{5, 255}, Step{4, 240}, Step{1, 60}, Step{0, 0}}) {
        set_h(shape(t) + sh::kLife, s.life);
        // z is reset each step so each result reflects that call alone.
        set_w(shape(t) + sh::kZ, 0);
        call(func_80079138, {t});
        EXPECT_EQ(ws(shape(t) + sh::kZ), (120 - s.life) * 1024) << "the rise table backwards, life " << s.life;
        EXPECT_EQ(h(shape(t) + sh::kAlpha), s.alpha);
    }
}

TEST_F(CollectiblesTest, ASpilledItemBlinksFasterAsItsLifeRunsOutAndStopsBlinkingAtNine) {
    const uint32_t item = thing(6, 130, 0, 0, 0);
    set_h(shape(item) + sh::k0x68, 1);
    set_w(shape(item) + sh::kVelX, 50 * 1024);
    // Drop style 1 at 50 units a frame leaves life 89 after the timers, k0x6A 19, k0x44 901 and
    // look 1.
    run(func_800796A8, item);
    EXPECT_EQ(h(shape(item) + sh::kLife), 89) << "a 90-frame life, counted down by the timers";
    EXPECT_EQ(h(shape(item) + sh::k0x6A), 19);
    EXPECT_EQ(h(shape(item) + sh::k0x44), 901);
    EXPECT_EQ(vantor::mem_bu(rdram, pose(item) + po::kLook), 1);
    struct Case {
        int16_t life;
        bool lit;
    };
    // The lit flag 0x80 alternates in runs of nine and eight from life 89 down to 71. At life 10
    // and below it stays off.
    for (const Case c : {Case{89, true}, Case{81, false}, Case{80, true}, Case{72, false}, Case{71, true},
                         Case{11, true}, Case{10, false}, Case{9, false}, Case{5, false}, Case{0, false}}) {
        set_h(shape(item) + sh::kLife, c.life);
        call(func_800793A4, {item});
        EXPECT_EQ((flags(item) & 0x80) != 0, c.lit) << c.life;
    }
    // Mode 2 freezes the lit flag whatever the life.
    vantor::mem_bu(rdram, shape(item) + kMode) = 2;
    set_h(shape(item) + sh::kLife, 81);
    const uint32_t before = flags(item) & 0x80;
    call(func_800793A4, {item});
    EXPECT_EQ(flags(item) & 0x80, before) << "no blinking once collected";
}

TEST_F(CollectiblesTest, ASpilledItemTakesItsLookFromHowItWasDroppedAndSettlesWhenSlow) {
    // Each drop style (3, 5, 2) pins its own look and life. Style 2 lives 209 frames instead of
    // 89.
    for (const auto& [how, look, life] : {std::tuple{3, 2, 89}, std::tuple{5, 0, 89}, std::tuple{2, 1, 209}}) {
        const uint32_t item = thing(6, 130, 0, 0, 0);
        objects->link(item, 8);
        vantor::mem_wu(rdram, item + obj::kFlags) = flags(item) | 0x104;
        set_h(shape(item) + sh::k0x68, static_cast<int16_t>(how));
        // At 1 unit a frame the item counts as slow, so it settles in this one run: flags 0x104
        // and the wanted list 0x100 are cleared, and the heading ends at 64.
        set_w(shape(item) + sh::kVelX, 1024);
        run(func_800796A8, item);
        EXPECT_EQ(vantor::mem_bu(rdram, pose(item) + po::kLook), look) << how;
        EXPECT_EQ(h(shape(item) + sh::kLife), life) << how;
        EXPECT_EQ(flags(item) & 0x104, 0u) << "1 unit a frame: settled";
        EXPECT_EQ(vantor::mem_hu(rdram, item + obj::kListsWanted) & 0x100, 0);
        EXPECT_EQ(h(pose(item) + po::kHeading), 64);
    }
}

TEST_F(CollectiblesTest, ALargeTokenGrowsIntoViewInFourFramesWithAFlashOnTheFirst) {
    const uint32_t t = thing(6, 147, 0, 0, 0);
    set_h(shape(t) + sh::kRadius, 20);
    set_h(shape(t) + sh::kLife, -1);
    std::vector<int32_t> scales;
    // The scale grows 256 a frame up to 1024, and one kind 7, type 6 flash comes only on the first
    // frame.
    for (int k = 0; k < 5; k++) {
        run(func_800794D0, t);
        scales.push_back(h(pose(t) + po::kScaleX));
        EXPECT_EQ(h(pose(t) + po::kScaleZ), scales.back());
    }
    EXPECT_EQ(scales, (std::vector<int32_t>{256, 512, 768, 1024, 1024}));
    EXPECT_EQ(made(7, 6).size(), 1u);
    // The raise is twice the radius below, -20 × 2048, and the heading turns 64 a frame: 320 after
    // five.
    EXPECT_EQ(ws(shape(t) + sh::kRaise), -20 * 2048) << "types 146-152 start raised";
    EXPECT_EQ(h(pose(t) + po::kHeading), 5 * 64);

    // With level->inactive set to {0}, this token is set to full scale in one frame and makes no
    // flash.
    level->inactive = {0};
    const uint32_t away = thing(6, 50, 0, 0, 0);
    run(func_800794D0, away);
    EXPECT_EQ(h(pose(away) + po::kScaleY), 1024) << "out of sight: at once";
    EXPECT_EQ(made(7, 6).size(), 1u);
}

TEST_F(CollectiblesTest, ATakenType86TokenIsRememberedAndDoesNotComeBack) {
    const uint32_t t = thing(6, 86, 0, 0, 0);
    // Param C 40 is the event bit the token sets when its life runs out.
    set_param(t, pp::kParamC, 40);
    set_h(shape(t) + sh::kLife, 2);
    run(func_800794D0, t);
    EXPECT_FALSE(bit(routines::kEventBits, 40));
    run(func_800794D0, t);
    // The third run takes the life below 0: the token is removed and event bit 40 is set.
    run(func_800794D0, t); // the timers take its life below 0
    EXPECT_TRUE(removed(t));
    EXPECT_TRUE(bit(routines::kEventBits, 40));

    const uint32_t again = thing(6, 86, 0, 0, 0);
    set_param(again, pp::kParamC, 40);
    // With bit 40 already set, the token is removed before it turns at all, leaving heading 0.
    run(func_800794D0, again);
    EXPECT_TRUE(removed(again)) << "at once";
    EXPECT_EQ(h(pose(again) + po::kHeading), 0);
}

TEST_F(CollectiblesTest, AType164TokenGoesWhileItsHintBitIsSet) {
    const uint32_t t = thing(6, 164, 0, 0, 0);
    // Param B 9 names the hint bit; the token stays until that bit is set.
    set_param(t, pp::kParamB, 9);
    set_h(shape(t) + sh::kLife, -1);
    run(func_800794D0, t);
    EXPECT_FALSE(removed(t));
    set_bit(routines::kHintBits, 9);
    run(func_800794D0, t);
    EXPECT_TRUE(removed(t));
}

class ReturnedTest : public CollectiblesTest {
protected:
    // A type 90 collectible whose param C is its collection number b.
    uint32_t returned(int32_t b, int32_t x, int32_t y, int32_t z) {
        const uint32_t o = thing(6, 90, x, y, z);
        set_param(o, pp::kParamC, b);
        return o;
    }
    // A carrier on its stand, facing the wanted way.
    uint32_t carrier_in_place() {
        // The carrier is a kind 2, type 3 thing at 500 units on x. Its stand position and heading
        // (700) are copied from it so it starts exactly in place.
        const uint32_t c = thing(2, 3, 500, 0, 0);
        set_new(c, false);
        for (uint32_t i = 0; i < 3; i++) set_w(kStand + 4 * i, ws(shape(c) + 4 * i));
        vantor::mem_bu(rdram, shape(c) + sh::k0x5A) = 1;
        // Animation 4 is written as the carrier's current animation; the guidance test requests
        // the same value.
        vantor::mem_bu(rdram, w(c + obj::kAnim) + obj::anim::kCurrent) = 4;
        set_h(shape(c) + sh::kCentre, 30);
        set_h(shape(c) + sh::kRadius, 20);
        set_h(pose(c) + po::kHeading, 700);
        set_w(kStandHeading, 700);
        vantor::mem_wu(rdram, kCarrier) = c;
        set_w(kHandOver, 1);
        return c;
    }
    // The collectible's state is the word at +0x18 of its scratch block.
    uint32_t state(uint32_t o) const { return w(scratch(o) + 0x18); }
};

TEST_F(ReturnedTest, ItsFirstFrameKnowsWhetherItIsInPlaceCarriedOrNotYetFound) {
    // Collection bit 3 makes object 3 already placed (state 4). Event bit 4 makes object 4 carried
    // (state 0). Object 5 has neither bit and is removed.
    set_bit(routines::kCollectionBits, 3);
    set_bit(routines::kEventBits, 4);
    const uint32_t placed = returned(3, 0, 0, 0), carried = returned(4, 0, 0, 0), unseen = returned(5, 0, 0, 0);
    vantor::mem_wu(rdram, carried + obj::kFlags) = flags(carried) | 0x80;
    run(func_80079928, placed);
    EXPECT_EQ(state(placed), 4u);
    run(func_80079928, carried);
    EXPECT_EQ(state(carried), 0u);
    EXPECT_EQ(flags(carried) & 0x80, 0u);
    // A carried one clears its 0x80 flag and sets kNotInPlace to 1. The placed one leaves
    // kNotInPlace at 0 when run later.
    EXPECT_EQ(ws(kNotInPlace), 1);
    set_w(kNotInPlace, 0);
    run(func_80079928, unseen);
    EXPECT_TRUE(removed(unseen));
    // Removing the unseen one records its number 5 in kLastReturned.
    EXPECT_EQ(ws(kLastReturned), 5);
    run(func_80079928, placed);
    EXPECT_EQ(ws(kNotInPlace), 0) << "in place";
}

TEST_F(ReturnedTest, TheCarrierInPlaceHandsItOverAndItSetsOffForHome) {
    set_bit(routines::kEventBits, 4);
    const uint32_t o = returned(4, 10, 20, 30);
    set_h(pose(o) + po::kHeading, 99);
    run(func_80079928, o);
    const uint32_t c = carrier_in_place();
    // While the cooldown is non-zero, kInPlace becomes 1 but the hand-over waits, leaving state 0.
    set_w(kCooldown, 1);
    run(func_80079928, o);
    EXPECT_EQ(ws(kInPlace), 1);
    EXPECT_EQ(state(o), 0u) << "the cooldown runs";
    set_w(kCooldown, 0);
    run(func_80079928, o);
    EXPECT_EQ(state(o), 1u);
    const uint32_t m = scratch(o);
    // The scratch block keeps home: x at +0, z at +8 and heading at +0x14.
    EXPECT_EQ(ws(m), 10 * 1024) << "home is where it was";
    EXPECT_EQ(ws(m + 8), 30 * 1024);
    EXPECT_EQ(ws(m + 0x14), 99);
    EXPECT_EQ(ws(shape(o)), 500 * 1024);
    // The collectible is moved onto the carrier at a height of 50 units: the carrier's centre 30
    // plus radius 20.
    EXPECT_EQ(ws(shape(o) + 8), 50 * 1024) << "on top of the carrier";
    EXPECT_EQ(h(pose(o) + po::kHeading), 700);
    // The hand-over sets the cooldown to 60, the scale to 0 and flag 0x80, plays 324, and writes
    // 37 to the carrier's byte 0x6C.
    EXPECT_EQ(ws(kCooldown), 60);
    EXPECT_EQ(h(pose(o) + po::kScaleX), 0);
    EXPECT_NE(flags(o) & 0x80, 0u);
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{324}));
    EXPECT_EQ(vantor::mem_bu(rdram, shape(c) + sh::k0x6C), 37);
}

TEST_F(ReturnedTest, TheGuidanceWalksTheCarrierOntoItsStand) {
    set_bit(routines::kEventBits, 4);
    const uint32_t o = returned(4, 0, 0, 0);
    const uint32_t c = carrier_in_place();
    set_w(kCooldown, 5);
    // The carrier is 30 units along x and 14 units along y off its stand. Each frame moves it a
    // seventh of the way back.
    move(c, 530, 14, 0);
    set_h(pose(c) + po::kHeading, 100);
    vantor::mem_bu(rdram, w(c + obj::kAnim) + obj::anim::kCurrent) = 2;
    set_w(shape(c) + sh::kVelX, 999);
    run(func_80079928, o);
    EXPECT_EQ(ws(shape(c)), 530 * 1024 - 30 * 1024 / 7);
    EXPECT_EQ(ws(shape(c) + 4), 14 * 1024 - 14 * 1024 / 7);
    // The heading closes 600 toward the stand's 700 by a thirtieth of the gap, giving 120.
    EXPECT_EQ(h(pose(c) + po::kHeading), 100 + 600 / 30);
    EXPECT_EQ(vel(c, 0), 0);
    EXPECT_EQ(vantor::mem_bu(rdram, w(c + obj::kAnim) + obj::anim::kRequested), 4);
    ASSERT_EQ(level->animations.size(), 1u);
    EXPECT_EQ(level->animations[0].a0, c);
    // The guidance zeroes x velocity, requests animation 4 and makes one animation call with
    // (carrier, 1). kInPlace stays 0.
    EXPECT_EQ(level->animations[0].a1, 1u);
    EXPECT_EQ(ws(kInPlace), 0);

    // 100 units off is beyond the guidance's reach, so the carrier is left where it is.
    move(c, 600, 0, 0);
    run(func_80079928, o);
    EXPECT_EQ(ws(shape(c)), 600 * 1024) << "too far to guide";

    // With no hand-over pending, the carrier's byte 0x6C is cleared.
    set_w(kHandOver, 0);
    run(func_80079928, o);
    EXPECT_EQ(vantor::mem_bu(rdram, shape(c) + sh::k0x6C), 0);
}

TEST_F(ReturnedTest, AHandOverWithoutItsCarrierDoesNothingThatFrame) {
    set_bit(routines::kEventBits, 4);
    const uint32_t o = returned(4, 0, 0, 0);
    // Hand-over and kInPlace are set but no carrier is registered, so the frame changes nothing.
    set_w(kHandOver, 1);
    set_w(kInPlace, 1);
    run(func_80079928, o);
    EXPECT_EQ(state(o), 0u);
    EXPECT_EQ(ws(kInPlace), 1) << "left as it was";
    EXPECT_TRUE(sound_ids().empty());
}

TEST_F(ReturnedTest, ItFliesHomeRisingFirstThenAtUpToNineteenTimesItsDirection) {
    // The scale table rises 64 a frame up to 1024.
    for (int32_t t = 0; t < 400; t++) set_w(kScaleTable + 4 * static_cast<uint32_t>(t), std::min(1024, t * 64));
    set_bit(routines::kEventBits, 4);
    const uint32_t o = returned(4, 0, 0, 0);
    run(func_80079928, o);
    const uint32_t m = scratch(o);
    // Home is 3000 units along x, and state 1 is the flight.
    set_w(m, 3000 * 1024); // home, far along x
    set_w(m + 0x18, 1);
    struct Step {
        int32_t t, vx, vz, heading_rate, scale;
    };
    for (const Step s :
         {Step{10, 0, (110 / 2) * 1024, 0, 640}, Step{20, 0, 0, 0, 1024}, Step{95, 1024 * 18, 0, 18 * 32, 1024},
          Step{96, 1024 * 19, 0, 19 * 32, 1024}, Step{300, 1024 * 19, 0, 19 * 32, 1024}}) {
        // The flight frame at +0x1C is set directly to jump to each point of the flight. The run
        // must advance it by one.
        set_w(m + 0x1C, s.t);
        set_w(shape(o) + sh::kVelX, 0);
        set_w(shape(o) + sh::kVelZ, 0);
        set_h(pose(o) + po::kRateHeading, 0);
        set_h(pose(o) + po::kScaleX, 0);
        creations->calls.clear();
        run(func_80079928, o);
        EXPECT_EQ(vel(o, 0), s.vx) << "frame " << s.t;
        EXPECT_EQ(vel(o, 2), s.vz) << "frame " << s.t;
        EXPECT_EQ(h(pose(o) + po::kRateHeading), s.heading_rate) << "frame " << s.t;
        EXPECT_EQ(h(pose(o) + po::kScaleX), s.scale);
        EXPECT_EQ(ws(m + 0x1C), s.t + 1);
        EXPECT_EQ(made(7, 25).size(), 1u) << "a sparkle every frame of the flight";
    }
}

TEST_F(ReturnedTest, NearHomeItSlowsItsTurnAndLandsCompletingItsGroups) {
    struct Case {
        std::vector<int32_t> already;
        std::vector<uint32_t> sounds;
        bool message;
    };
    std::vector<int32_t> all_but_7;
    for (int32_t b = 0; b < 12; b++) {
        if (b != 7) all_but_7.push_back(b);
    }
    // Returning number 7: when 0 to 11 except 7 are already in, it plays 325, 326 and 327 and
    // shows message 210; with 4, 5 and 6 in, 325 and 326; with the other eight in, 325 only.
    for (const Case& c : {Case{all_but_7, {325, 326, 327}, true}, Case{{4, 5, 6}, {325, 326}, false},
                          Case{{0, 1, 2, 3, 8, 9, 10, 11}, {325}, false}}) {
        // The three collection words are zeroed so each case starts from its own list alone.
        for (uint32_t k = 0; k < 3; k++) vantor::mem_wu(rdram, progress + routines::kCollectionBits + 4 * k) = 0;
        for (const int32_t b : c.already) set_bit(routines::kCollectionBits, b);
        set_bit(routines::kEventBits, 7);
        vantor::mem_bu(rdram, util::kMessageOpen) = 0;
        set_w(util::kCurrentMessage, 0);
        sounds->requests.clear();
        const uint32_t o = returned(7, 0, 0, 0);
        run(func_80079928, o);
        const uint32_t m = scratch(o);
        set_w(m + 0x18, 1);
        set_w(m, 100 * 1024);
        set_w(m + 0x0C, 500); // home roll
        run(func_80079928, o);
        EXPECT_EQ(vel(o, 0), 1024 * 19);
        // Far from home, the roll rate is a tenth of the remaining roll: 500 / 10 = 50.
        EXPECT_EQ(h(pose(o) + po::kRateRoll), 50) << "a tenth of the way";
        // At 5 units from home it lands: state 4, snapped to home with roll 20, x velocity 0, and
        // collection bit 7 set.
        set_w(m, 5 * 1024);
        set_w(m + 0x0C, 20);
        run(func_80079928, o);
        EXPECT_EQ(state(o), 4u);
        EXPECT_EQ(ws(shape(o)), 5 * 1024);
        EXPECT_EQ(h(pose(o) + po::kRoll), 20);
        EXPECT_EQ(vel(o, 0), 0);
        EXPECT_TRUE(bit(routines::kCollectionBits, 7));
        EXPECT_EQ(sound_ids(), c.sounds);
        EXPECT_EQ(ws(util::kCurrentMessage), c.message ? 210 : 0);
    }
}

TEST_F(CollectiblesTest, TheTierCountOfANegativeNumberCountsNothing) {
    // All twelve event bits are set, so only the number in kLastReturned decides what is counted.
    for (int32_t b = 0; b < 12; b++) set_bit(routines::kEventBits, b);
    // A negative number counts nothing: all three counters from 0x800A54EC stay 0.
    set_w(kLastReturned, -1);
    call(func_80079750, {});
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(ws(0x800A54EC + 4 * k), 0);
    // Number 11 gives 4 in each of the three counters.
    set_w(kLastReturned, 11);
    call(func_80079750, {});
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(ws(0x800A54EC + 4 * k), 4);
}

} // namespace

} // namespace collectibles_test
