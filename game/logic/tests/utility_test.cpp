/*
 * Tests the game's utility routines directly against memory: the seeded random generator and its
 * frame-counter mode, sound-slot requests and stops, message opening and pickup counting, progress
 * bits, distance measures, nearest-object searches, keyed chain release, and rotation by the sine
 * table. UtilityTest supplies fixed seeds and slot addresses. MessageTest adds a message table, a
 * progress record and level index 5, and SearchTest adds an object builder and a faked 3D
 * distance. Each test writes its inputs, calls one routine and reads the outputs back.
 */
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/utility.h>

#include <game/logic/testing/fakes.h>
#include <game/logic/testing/objects.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

namespace utility_test {

namespace {

using namespace game;
using namespace game::util;
using game::logic::testing::ObjectBuilder;
using game::logic::testing::ObjectSpec;
using test_support::FakeFunction;
using test_support::GameMemoryTest;

class UtilityTest : public GameMemoryTest {
protected:
    // Puts the generator in a known state, after which the draws come out as 388, 977 and 2543.
    void seed() {
        MEM_W(kSeedA) = 12341234;
        MEM_W(kSeedB) = 13123123;
    }
    // Sound slots are fixed-size records laid one after another from kSoundSlots.
    uint32_t slot(uint32_t i) { return kSoundSlots + kSoundSlotSize * i; }
};

// ---- Random numbers ---------------------------------------------------------------

TEST_F(UtilityTest, TheGeneratorStepsFromTheGameSeeds) {
    seed();
    EXPECT_EQ(call(func_8005D2C8).v0_32(), 388u);
    EXPECT_EQ(call(func_8005D2C8).v0_32(), 977u);
    EXPECT_EQ(call(func_8005D2C8).v0_32(), 2543u);
}

TEST_F(UtilityTest, TheCarryIsMinusOneWhenTheNewFirstWordIsNegative) {
    // One step makes 0x7FFFFFFF negative, so the second word takes a carry of -1, as the trailing
    // comment works out.
    MEM_WU(kSeedA) = 0x7FFFFFFF;
    MEM_WU(kSeedB) = 1;
    EXPECT_EQ(call(func_8005D2C8).v0_32(), 0x8000u);
    EXPECT_EQ(MEM_WU(kSeedA), 0x80000000u);
    EXPECT_EQ(MEM_WU(kSeedB), 0x80000000u); // 1 + 0x80000000 - 1
}

TEST_F(UtilityTest, TheModeWordTurnsDrawsIntoTheFrameCounter) {
    seed();
    // Mode 1 makes draws return the frame counter and bounded draws its remainder (4321 % 1000
    // gives 321); the seeds are left untouched.
    MEM_W(kRandomMode) = 1;
    MEM_W(obj::kFrameCounter) = 4321;
    EXPECT_EQ(call(func_8005D2C8).v0_32(), 4321u);
    EXPECT_EQ(call(func_8005D320, {1000}).v0_32(), 321u);
    EXPECT_EQ(MEM_W(kSeedA), 12341234);
    EXPECT_EQ(MEM_W(kSeedB), 13123123);
}

TEST_F(UtilityTest, BoundedDrawsUseTheSignedRemainderForEveryBound) {
    // Draws are consumed in order. The bound-1 call uses 388. The bound-100 call uses 977 and
    // gives 77. The bound -7 call uses 2543 and gives 2, since the remainder takes the dividend's
    // sign.
    seed();
    EXPECT_EQ(call(func_8005D320, {0}).v0_32(), 0u);
    EXPECT_EQ(MEM_W(kSeedA), 12341234) << "a bound of 0 does not advance the generator";
    EXPECT_EQ(call(func_8005D320, {1}).v0_32(), 0u);
    EXPECT_NE(MEM_W(kSeedA), 12341234) << "a bound of 1 does";
    EXPECT_EQ(call(func_8005D320, {100}).v0_32(), 77u);       // 977 % 100
    EXPECT_EQ(call(func_8005D320, {0xFFFFFFF9}).v0_s32(), 2); // 2543 % -7

    // In mode 1 the counter is the dividend: -10 % 3 is -1, INT32_MIN % -1 answers 0 rather than
    // overflowing, INT32_MIN % 7 is -2, 5 % INT32_MIN is 5, and a bound of 0 yields 0.
    MEM_W(kRandomMode) = 1;
    struct Case {
        int32_t counter, bound, remainder;
    };
    for (const Case c :
         {Case{-10, 3, -1}, Case{INT32_MIN, -1, 0}, Case{INT32_MIN, 7, -2}, Case{5, INT32_MIN, 5}, Case{-7, 0, 0}}) {
        MEM_W(obj::kFrameCounter) = c.counter;
        EXPECT_EQ(call(func_8005D320, {static_cast<uint32_t>(c.bound)}).v0_s32(), c.remainder)
            << c.counter << " % " << c.bound;
    }
}

// ---- Sound slots ------------------------------------------------------------------

TEST_F(UtilityTest, SoundsForAnEmitterPlayAtFullVolumeAndRangesDrawOnce) {
    ObjectBuilder objects(rdram);
    const uint32_t emitter = objects.add({});
    game::logic::testing::SoundStarterFake starter;
    const uint32_t regions = objects.block(0x100);
    MEM_WU(obj::kRegionRecords) = regions;
    // Byte 1 of region record 0 is set; the next test shows this byte gating sound.
    MEM_BU(regions + 1) = 1;

    // A single sound returns 0 and requests id 300 at full volume.
    EXPECT_EQ(call(func_8005DC84, {300, emitter}).v0_32(), 0u);
    seed();
    // Ranged sounds draw once over the range whichever bound comes first. With the first draw 388,
    // both orders give 10 + 388 % 11 = 13.
    call(func_8005DBB8, {20, 10, emitter});
    const uint32_t high_first = starter.requests.back().id;
    seed();
    call(func_8005DBB8, {10, 20, emitter});
    EXPECT_EQ(starter.requests.back().id, high_first);
    EXPECT_EQ(high_first, 10u + 388u % 11u);
    seed();
    // Equal bounds still spend a draw, leaving seed A at its value after one step.
    call(func_8005DBB8, {7, 7, emitter});
    EXPECT_EQ(starter.requests.back().id, 7u);
    EXPECT_EQ(MEM_W(kSeedA), 25464357) << "equal bounds still draw once";
    for (const auto& r : starter.requests) {
        EXPECT_EQ(r.emitter, emitter);
        EXPECT_EQ(r.volume, 255u);
    }
    EXPECT_EQ(starter.requests.front().id, 300u);
}

TEST_F(UtilityTest, AnObjectMaySoundOnlyWithoutHeldSoundsInASoundingRegion) {
    ObjectBuilder objects(rdram);
    const uint32_t regions = objects.block(0x200);
    MEM_WU(obj::kRegionRecords) = regions;
    // Byte 1 of region record 2 is set and that of record 1 is not, so loud may sound and quiet
    // may not. Any held sound blocks sounding before the shape is read.
    MEM_BU(regions + 68 * 2 + 1) = 1;
    const uint32_t loud = objects.add({.region = 2});
    const uint32_t quiet = objects.add({.region = 1});
    const uint32_t shapeless = objects.add({.shape = false});
    MEM_BU(shapeless + obj::kHeldSoundCount) = 1;
    EXPECT_EQ(call(func_8005DCBC, {loud}).v0_32(), 1u);
    EXPECT_EQ(call(func_8005DCBC, {quiet}).v0_32(), 0u);
    EXPECT_EQ(call(func_8005DCBC, {shapeless}).v0_32(), 0u) << "the shape is not read while held sounds play";
    MEM_BU(loud + obj::kHeldSoundCount) = 1;
    EXPECT_EQ(call(func_8005DCBC, {loud}).v0_32(), 0u);
}

TEST_F(UtilityTest, StoppingAnEmittersSoundsMarksItsBusySlotsAndZeroesBothCounters) {
    const uint32_t emitter = 0x80400000;
    const uint32_t other = 0x80400100;
    struct SlotSetup {
        uint32_t emitter;
        uint8_t state;
        uint16_t id;
    };
    // The five slots cover matching and other emitters, idle state 0 and busy states.
    const SlotSetup setup[] = {{emitter, 1, 10}, {emitter, 1, 11}, {emitter, 0, 11}, {other, 1, 11}, {emitter, 3, 10}};
    auto prepare = [&] {
        for (uint32_t i = 0; i < 5; i++) {
            MEM_WU(slot(i) + slot::kEmitter) = setup[i].emitter;
            MEM_BU(slot(i) + slot::kState) = setup[i].state;
            MEM_HU(slot(i) + slot::kId) = setup[i].id;
            MEM_BU(slot(i) + slot::kStop) = 0;
        }
        MEM_BU(emitter + obj::kSoundCount) = 3;
        MEM_BU(emitter + obj::kHeldSoundCount) = 1;
    };
    struct Case {
        int32_t id;
        bool stopped[5];
    };
    // With id 11 only slot 1 stops: slot 2 is idle and slot 3 belongs to another emitter. With -1,
    // slots 0, 1 and 4 stop. The stop byte gets 0x20, matching the low byte of the 0x120 argument.
    for (const Case c : {Case{11, {false, true, false, false, false}}, Case{-1, {true, true, false, false, true}}}) {
        prepare();
        call(func_8005DDC4, {emitter, 0x120, static_cast<uint32_t>(c.id)});
        for (uint32_t i = 0; i < 5; i++) {
            SCOPED_TRACE(i);
            if (c.stopped[i]) {
                EXPECT_EQ(MEM_WU(slot(i) + slot::kEmitter), 0u);
                EXPECT_EQ(MEM_BU(slot(i) + slot::kState), 3u);
                EXPECT_EQ(MEM_BU(slot(i) + slot::kStop), 0x20u);
            } else {
                EXPECT_EQ(MEM_WU(slot(i) + slot::kEmitter), setup[i].emitter);
                EXPECT_EQ(MEM_BU(slot(i) + slot::kState), setup[i].state);
            }
        }
        // Both counters are cleared in either case, however many slots stopped.
        EXPECT_EQ(MEM_BU(emitter + obj::kSoundCount), 0u);
        EXPECT_EQ(MEM_BU(emitter + obj::kHeldSoundCount), 0u);
    }
}

TEST_F(UtilityTest, EmitterVolumeReachesEverySlotOfTheEmitterWhateverItsState) {
    MEM_WU(slot(0) + slot::kEmitter) = 0x80400000;
    MEM_WU(slot(4) + slot::kEmitter) = 0x80400000;
    MEM_BU(slot(4) + slot::kState) = 1;
    MEM_WU(slot(5) + slot::kEmitter) = 0x80400100;
    MEM_BU(slot(5) + slot::kVolume) = 9;
    // 0x1C8 reaches the slots as 0xC8, its low byte, for slot 0 in state 0 and slot 4 in state 1
    // alike. Slot 5, which belongs to another emitter, keeps 9.
    call(func_8005DEBC, {0x80400000, 0x1C8});
    EXPECT_EQ(MEM_BU(slot(0) + slot::kVolume), 0xC8u);
    EXPECT_EQ(MEM_BU(slot(4) + slot::kVolume), 0xC8u);
    EXPECT_EQ(MEM_BU(slot(5) + slot::kVolume), 9u);
}

// ---- Messages and pickups ---------------------------------------------------------

class MessageTest : public UtilityTest {
protected:
    void SetUp() override {
        UtilityTest::SetUp();
        MEM_WU(kMessageTable) = kTable;
        MEM_WU(kProgress) = kProgressRecord;
        // Game state 17 is found at entry 5 of the level list, making the current level index 5;
        // the pickup tests expect bit 5 in the completed sets.
        MEM_W(obj::kGameState) = 17;
        MEM_W(game::logic::testing::kLevelList + 4 * 5) = 17; // level index 5
    }
    static constexpr uint32_t kTable = 0x80300000;
    static constexpr uint32_t kProgressRecord = 0x80310000;
    game::logic::testing::PlainSoundFake sounds;
    FakeFunction layout{game::logic::kLayOutMessage};
    game::logic::testing::ProgressBitFakes bits;
};

// Every case clears the display words, opens the message and lays it out once. Only ids 192–197
// clear the message byte, and only ids 50–56 become the last counted message. Entry 60 of the
// 12-byte message table is filled for case 60.
TEST_F(MessageTest, OpeningAMessageResetsTheDisplayAndRequestsItsSounds) {
    struct Case {
        int32_t id;
        std::vector<uint32_t> sounds;
    };
    MEM_HU(kTable + 12 * 60) = 436;
    for (const Case& c : {Case{57, {75}}, Case{52, {17}}, Case{190, {540}}, Case{126, {540}}, Case{194, {}},
                          Case{60, {508}}, Case{49, {}}}) {
        SCOPED_TRACE(c.id);
        sounds.ids.clear();
        const int layouts = layout.calls();
        for (const uint32_t word : kMessageDisplayWords) {
            MEM_W(word) = 9;
        }
        MEM_BU(kMessageByte) = 9;
        MEM_W(kLastCountedMessage) = 1;
        MEM_BU(kMessageOpen) = 0;
        call(func_8005FAD8, {static_cast<uint32_t>(c.id)});
        EXPECT_EQ(sounds.ids, c.sounds);
        EXPECT_EQ(layout.calls(), layouts + 1);
        EXPECT_EQ(MEM_BU(kMessageOpen), 1u);
        EXPECT_EQ(MEM_W(kCurrentMessage), c.id);
        for (const uint32_t word : kMessageDisplayWords) {
            EXPECT_EQ(MEM_W(word), 0);
        }
        EXPECT_EQ(MEM_BU(kMessageByte), c.id >= 192 && c.id <= 197 ? 0u : 9u);
        EXPECT_EQ(MEM_W(kLastCountedMessage), c.id >= 50 && c.id <= 56 ? c.id : 1);
    }
}

TEST_F(MessageTest, PickupsCountOpenTheSetMessagesAndMarkTheLevelComplete) {
    struct Case {
        int32_t size, before, index;
        int32_t message; // -1: none opened
        bool complete;
    };
    // The messages fit one pattern. The first message for a set of size n is 39 + n(n−1)/2, giving
    // 39, 40 and 42, and the count before the pickup moves on from there up to the set's last
    // message. So size 2 after 4 pickups still gives 41, and size 5 opens nothing. Index -1
    // collects nothing and leaves the count as it was.
    const Case cases[] = {
        {1, 0, 3, 39, true},  {2, 0, 3, 40, false}, {2, 1, 3, 41, true},  {2, 4, 3, 41, true},  {3, 0, 3, 42, false},
        {3, 1, 3, 43, false}, {3, 2, 3, 44, true},  {5, 0, 3, -1, false}, {3, 0, -1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " before " << c.before << " index " << c.index);
        for (uint32_t i = 0; i < 0x40; i += 4) {
            MEM_WU(kProgressRecord + i) = 0;
        }
        MEM_W(kSetSize) = c.size;
        MEM_W(kPickupCount) = c.before;
        MEM_W(kSetComplete) = 0;
        MEM_W(kCurrentMessage) = -1;
        call(func_8005F2A4, {static_cast<uint32_t>(c.index)});
        EXPECT_EQ(MEM_W(kCurrentMessage), c.message);
        EXPECT_EQ(MEM_W(kSetComplete) != 0, c.complete);
        EXPECT_EQ(MEM_WU(kProgressRecord + kCompletedSets), c.complete ? 1u << 5 : 0u);
        if (c.index >= 0) {
            EXPECT_EQ(MEM_WU(kProgressRecord + kCollected), 1u << c.index);
            EXPECT_EQ(MEM_W(kPickupCount), c.before + 1);
            EXPECT_EQ(MEM_HU(kPickupDisplay), static_cast<uint16_t>(c.before + 1));
        } else {
            EXPECT_EQ(MEM_WU(kProgressRecord + kCollected), 0u);
            EXPECT_EQ(MEM_W(kPickupCount), c.before);
        }
    }
}

TEST_F(MessageTest, AFourthPickupOfACompleteSetOpensNothingButMarksTheLevelAgain) {
    MEM_W(kSetSize) = 3;
    MEM_W(kPickupCount) = 3;
    MEM_W(kSetComplete) = 1;
    MEM_W(kCurrentMessage) = -1;
    // Index 40 lands in the second collected word at bit 8 (40 = 32 + 8). With the set already
    // complete, no message opens, but bit 5 is set again.
    call(func_8005F2A4, {40});
    EXPECT_EQ(MEM_W(kCurrentMessage), -1);
    EXPECT_EQ(MEM_WU(kProgressRecord + kCollected + 4), 1u << 8);
    EXPECT_EQ(MEM_WU(kProgressRecord + kCompletedSets), 1u << 5);
}

TEST_F(MessageTest, ProgressFlagsAndCollectedBitsUseTheirOwnArrays) {
    // Flag 33 is word 1, bit 1 of the flag array, hence the value 2. Collected bits live in
    // another array, so flag 33 does not read as collected while collected bit 4 (0x10) does.
    call(func_8005EFF8, {33});
    EXPECT_EQ(MEM_WU(kProgressRecord + kFlagBits + 4), 2u);
    EXPECT_NE(call(func_8005F01C, {33}).v0_32(), 0u);
    EXPECT_EQ(call(func_8005F01C, {32}).v0_32(), 0u);
    EXPECT_EQ(call(func_8005F088, {33}).v0_32(), 0u);
    MEM_WU(kProgressRecord + kCollected) = 0x10;
    EXPECT_NE(call(func_8005F088, {4}).v0_32(), 0u);
}

// ---- Distances and searches -------------------------------------------------------

TEST_F(UtilityTest, HorizontalDistanceInWholeUnitsWithTheOverflowAnswer) {
    struct Case {
        int32_t dx, dy; // 1/1024 units
        uint32_t expected;
    };
    // 46340 is the largest whole distance whose square fits in a signed 32-bit word, so one unit
    // more returns the 100000 answer. Fractions floor: 1023 fine units give 0, while -1 gives -1,
    // whose square is 1. The z word of 999999 is ignored.
    for (const Case c : {Case{46340 * 1024, 0, 46340}, Case{46341 * 1024, 0, 100000}, Case{0, 0, 0},
                         Case{-3 * 1024, 4 * 1024, 5}, Case{1023, 1023, 0}, Case{-1, 0, 1}}) {
        MEM_W(0x80300000) = c.dx;
        MEM_W(0x80300004) = c.dy;
        MEM_W(0x80300008) = 999999;
        EXPECT_EQ(call(func_800605D0, {0x80300000, 0x80300010}).v0_32(), c.expected) << c.dx << ", " << c.dy;
    }
}

class SearchTest : public UtilityTest {
protected:
    void SetUp() override {
        UtilityTest::SetUp();
        point = objects.block(12);
    }
    ObjectBuilder objects{test_support::shared_memory_image()};
    FakeFunction distance = game::logic::testing::fake_distance_3d();
    uint32_t point = 0;
};

// Because self is of the searched kind, it only considers objects at lower addresses than its own,
// so from self the answer is low at 50 units, and from low it is nothing. A caller of another kind
// sees them all: self and high tie, and the lower address wins. Type 4 never matches type 3.
TEST_F(SearchTest, NearestOfAKindSkipsHigherAddressesWhenTheCallerIsOfThatKind) {
    const uint32_t low = objects.add({.kind = 6, .type = 3, .x = 50 << 10});
    const uint32_t self = objects.add({.kind = 6, .type = 3, .x = 0});
    const uint32_t high = objects.add({.kind = 6, .type = 3});
    objects.add({.kind = 6, .type = 4, .x = 0});
    EXPECT_EQ(call(func_800606F8, {self, point, 6, 3}).v0_32(), low);
    EXPECT_EQ(call(func_800606F8, {low, point, 6, 3}).v0_32(), 0u);
    const uint32_t stranger = objects.add({.kind = 2, .type = 3});
    EXPECT_EQ(call(func_800606F8, {stranger, point, 6, 3}).v0_32(), self) << "first of equal distances wins";
    MEM_WU(self + obj::kFlags) = obj::flag::kDead;
    EXPECT_EQ(call(func_800606F8, {stranger, point, 6, 3}).v0_32(), high) << "dead objects are not found";
}

// b's home point at 5 units beats a's position at 10, even though b itself stands at 20.
TEST_F(SearchTest, NearestOfAKindMeasuresToTheHomePointWhenThereIsOne) {
    const uint32_t stranger = objects.add({.kind = 2});
    const uint32_t a = objects.add({.kind = 6, .type = 1, .x = 10 << 10});
    const uint32_t b = objects.add({.kind = 6, .type = 1, .x = 20 << 10, .home = true});
    MEM_W(MEM_WU(b + obj::kHome)) = 5 << 10;
    EXPECT_EQ(call(func_800606F8, {stranger, point, 6, 1}).v0_32(), b);
    const uint32_t shapeless = objects.add({.kind = 6, .type = 2, .shape = false});
    EXPECT_EQ(call(func_800606F8, {stranger, point, 6, 2}).v0_32(), shapeless) << "distance 0";
    (void)a;
}

TEST_F(SearchTest, ListSixSearchesSkipUntargetableAndLikeObjects) {
    // All candidates join list 6 (lists 0x41). func_80060828 passes over hidden at 1 unit and
    // skipped at 2 and returns twin at 3, then far once twin is dead. Setting the byte at
    // kKindTypeWord does not change these results.
    const uint32_t self = objects.add({.kind = 2, .type = 1, .lists = 0x41});
    const uint32_t hidden = objects.add({.kind = 2, .type = 2, .x = 1 << 10, .lists = 0x41, .flags2 = 0x08000000});
    const uint32_t skipped = objects.add({.kind = 2, .type = 2, .x = 2 << 10, .lists = 0x41, .flags2 = 0x2000});
    const uint32_t twin = objects.add({.kind = 2, .type = 1, .x = 3 << 10, .lists = 0x41});
    const uint32_t far = objects.add({.kind = 6, .type = 1, .x = 9 << 10, .lists = 0x41});
    MEM_BU(self + obj::kKindTypeWord) = 0x55; // the outer bytes do not count
    EXPECT_EQ(call(func_80060828, {self}).v0_32(), twin);
    EXPECT_EQ(call(func_800608E0, {self}).v0_32(), 1u) << "hidden is measured here, twin is not";
    MEM_WU(self + obj::kFlags2) = 0x08000000;
    EXPECT_EQ(call(func_800608E0, {self}).v0_32(), 51200000u);
    MEM_WU(self + obj::kFlags2) = 0;
    MEM_WU(twin + obj::kFlags) = obj::flag::kDead;
    EXPECT_EQ(call(func_80060828, {self}).v0_32(), far);
    (void)hidden;
    (void)skipped;
}

TEST_F(SearchTest, TheNearerPlayerTiesToPlayerTwo) {
    // With p1 at +10 and p2 at -10 the origin is equally far from both, and player two wins.
    // Moving the point one unit toward p1 makes p1 nearer.
    const uint32_t p1 = objects.add({.kind = 1, .x = 10 << 10});
    const uint32_t p2 = objects.add({.kind = 1, .x = -(10 << 10)});
    MEM_WU(obj::kPlayer1) = p1;
    EXPECT_EQ(call(func_800609A8, {point}).v0_32(), p1) << "no second player";
    MEM_WU(obj::kPlayer2) = p2;
    EXPECT_EQ(call(func_800609A8, {point}).v0_32(), p2);
    MEM_W(point) = 1 << 10;
    EXPECT_EQ(call(func_800609A8, {point}).v0_32(), p1);
}

TEST_F(UtilityTest, KeyedChainsAreReleasedThroughTheChainRoutine) {
    game::logic::testing::ChainReleaseFake release;
    // Slot 3 and slot 7 share the key; the last one is taken, after which its head is 0.
    const uint32_t node_a = 0x80300000, node_b = 0x80300040;
    MEM_WU(node_a) = node_b;
    MEM_WU(node_b + 0x2C) = 7u << 26;
    MEM_WU(kChainSlots + 8 * 7) = node_a;
    MEM_WU(kChainSlots + 8 * 7 + 4) = 0x130;
    MEM_WU(kChainSlots + 8 * 3) = 0x80300080;
    MEM_WU(kChainSlots + 8 * 3 + 4) = 0x130;
    // The routine looks for the key 0x100 | 0x30 = 0x130, held by slots 3 and 7. Slot 7 is
    // released: its head goes to the chain routine and the slot is cleared, while slot 3 keeps its
    // head.
    call(func_80060C6C, {0x100, 0x30});
    EXPECT_EQ(release.heads, std::vector<uint32_t>{node_a});
    EXPECT_EQ(MEM_WU(kChainSlots + 8 * 7), 0u);
    EXPECT_EQ(MEM_WU(kChainSlots + 8 * 3), 0x80300080u);
    call(func_80060C6C, {0x100, 0x31});
    EXPECT_EQ(release.heads.size(), 1u) << "no slot has the key";
}

TEST_F(UtilityTest, RotationTurnsByHalfATurnMinusTheAngle) {
    // A 4096-step sine table scaled by 16384 covers one full turn.
    for (uint32_t k = 0; k < 4096; k++) {
        MEM_H(obj::kSineTable + 2 * k) =
            static_cast<int16_t>(std::lround(std::sin(k * 2 * std::numbers::pi / 4096) * 16384));
    }
    struct Case {
        uint32_t angle;
        int32_t x, y, rx, ry;
    };
    // The point turns by 2048 − angle. Angle 0 turns half a turn, taking (3, −5) to (−3, 5).
    // Angles 1024 and 5120 both turn a quarter, so angles wrap at 4096, and 2048 turns nothing.
    // Angle 512 turns by 1536, giving components of about −0.71 and 0.71, which come out as −1 and
    // 0, consistent with flooring.
    for (const Case c : {Case{0, 3, -5, -3, 5}, Case{1024, 3, -5, 5, 3}, Case{4096 + 1024, 3, -5, 5, 3},
                         Case{2048, 7, 9, 7, 9}, Case{512, 1, 0, -1, 0}}) {
        call(func_800603A4, {0x80300000, c.angle, static_cast<uint32_t>(c.x), static_cast<uint32_t>(c.y)});
        EXPECT_EQ(MEM_W(0x80300000), c.rx) << c.angle;
        EXPECT_EQ(MEM_W(0x80300004), c.ry) << c.angle;
    }
}

} // namespace

} // namespace utility_test
