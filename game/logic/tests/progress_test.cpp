// Progress bits, level lookups, pickup counters, the pickup circle, message tables, the
// word wrap, the message openers and the level greeting.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>
#include <game/logic/utility.h>

#include <game/logic/testing/fakes.h>
#include <game/logic/testing/objects.h>
#include <game/logic/testing/tables.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace progress_test {

namespace {

using namespace game;
using namespace game::routines;
using namespace game::logic::testing;
using test_support::FakeFunction;
using test_support::GameMemoryTest;

// Address of the progress record the fixture places; word() reads from it.
constexpr uint32_t kRecord = 0x80320000;

class ProgressTest : public GameMemoryTest {
protected:
    // The routines are registered first and the fakes that replace some of them come after. The
    // record, the region records and the message table are then laid out in memory for the
    // routines to read.
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::logic::register_functions();
        starter.emplace(); // over the real starter just registered
        place_progress_record(rdram, kRecord);
        MEM_WU(obj::kRegionRecords) = 0x80340000; // region 0 may sound
        MEM_BU(0x80340000 + 1) = 1;
        messages.emplace(rdram);
        messages->use();
    }
    uint32_t word(uint32_t offset) { return MEM_WU(kRecord + offset); }
    // Sets collection bits 0 to count - 1 through func_8005F040. Bits already set stay set.
    void set_collection_bits(int32_t count) {
        for (int32_t n = 0; n < count; n++) call(func_8005F040, {uint32_t(n)});
    }

    std::optional<MessageTable> messages;
    std::optional<SoundStarterFake> starter;
    PlainSoundFake plain;
};

TEST_F(ProgressTest, BitPrimitivesAdvanceAWordPer32) {
    const uint32_t array = 0x80330000;
    // func_8005F1E8 sets bit n % 32 of word n / 32. func_8005F21C returns that word masked to the
    // bit rather than 0 or 1, so bit 95 gives 0x80000000.
    for (const uint32_t n : {0u, 33u, 95u}) call(func_8005F1E8, {n, array});
    EXPECT_EQ(MEM_WU(array), 1u);
    EXPECT_EQ(MEM_WU(array + 4), 2u) << "bit 33 is bit 1 of the second word";
    EXPECT_EQ(MEM_WU(array + 8), 0x80000000u);
    EXPECT_EQ(call(func_8005F21C, {33, array}).v0_32(), 2u);
    EXPECT_EQ(call(func_8005F21C, {32, array}).v0_32(), 0u);
    EXPECT_EQ(call(func_8005F21C, {95, array}).v0_32(), 0x80000000u);
}

TEST_F(ProgressTest, FixedArraysOfTheRecord) {
    MEM_W(obj::kGameState) = 0;
    // func_8005EFA4 sets an event bit only outside game state 0. Event 37 is bit 5 of word 1.
    call(func_8005EFA4, {5});
    EXPECT_EQ(word(kEventBits), 0u) << "no event bits in game state 0";
    MEM_W(obj::kGameState) = 12;
    call(func_8005EFA4, {37});
    EXPECT_EQ(word(kEventBits + 4), 1u << 5);
    EXPECT_NE(call(func_8005EFD4, {37}).v0_32(), 0u);
    // Collection bit 90 is bit 26 of word 2. func_8005EF4C counts the collection bits that are
    // set, here 1.
    call(func_8005F040, {90});
    EXPECT_EQ(word(kCollectionBits + 8), 1u << 26);
    EXPECT_NE(call(func_8005F064, {90}).v0_32(), 0u);
    EXPECT_EQ(call(func_8005F064, {89}).v0_32(), 0u);
    EXPECT_EQ(call(func_8005EF4C).v0_32(), 1u);
    // func_8005EED0 returns the hint bit's mask.
    MEM_WU(kRecord + kHintBits) = 1u << 4;
    EXPECT_NE(call(func_8005EED0, {4}).v0_32(), 0u);
    EXPECT_EQ(call(func_8005EED0, {3}).v0_32(), 0u);

    MEM_WU(kRecord + kPickupBits + 4) = 0xFFFFFF00; // bits 40 and up are not pickups
    // func_8005E9B4 sets pickup bits 0 to 39. func_8005EEF4 counts only those 40, so the preset
    // bits from 40 up add nothing.
    call(func_8005E9B4);
    EXPECT_EQ(word(kPickupBits), 0xFFFFFFFFu);
    EXPECT_EQ(word(kPickupBits + 4), 0xFFFFFFFFu);
    EXPECT_EQ(call(func_8005EEF4).v0_32(), 40u);

    // func_8005E95C fills completion bits 0 to 63 and collection bits, among them 64 to 71 in word
    // 2. The count of 73 is the earlier bit 90 plus 72 bits from this call.
    call(func_8005E95C);
    EXPECT_EQ(word(kCompletionBits), 0xFFFFFFFFu);
    EXPECT_EQ(word(kCompletionBits + 4), 0xFFFFFFFFu);
    EXPECT_EQ(word(kCompletionBits + 8), 0u) << "bits 0..63 only: the next word holds events";
    EXPECT_EQ(word(kCollectionBits + 8), 0xFFu | (1u << 26));
    EXPECT_EQ(call(func_8005EF4C).v0_32(), 73u);
}

TEST_F(ProgressTest, LevelsOpenByTheirRules) {
    // Four levels, with indices 0 to 3: one with no rule, rule 1 needing 30 collection bits, rule
    // 2 needing the level of game state 9 completed, and rule 5 with 99, which opens here.
    write_levels(rdram, {{.game_state = 7, .pickup_set = 12},
                         {.game_state = 9, .rule = 1, .value = 30},
                         {.game_state = 11, .rule = 2, .value = 9},
                         {.game_state = 13, .rule = 5, .value = 99}});
    // func_8005F1BC maps a game state to its level index; func_8005F198 does the same for the
    // current state.
    EXPECT_EQ(call(func_8005F1BC, {11}).v0_32(), 2u);
    MEM_W(obj::kGameState) = 13;
    EXPECT_EQ(call(func_8005F198).v0_32(), 3u);

    auto open = [&](int32_t index) { return call(func_8005F0DC, {uint32_t(index)}).v0_32(); };
    // An index of -1 opens, and so does a level with no rule.
    EXPECT_EQ(open(-1), 1u);
    EXPECT_EQ(open(0), 1u);
    EXPECT_EQ(open(3), 1u);
    set_collection_bits(29);
    EXPECT_EQ(open(1), 0u) << "29 of 30";
    set_collection_bits(30);
    EXPECT_EQ(open(1), 1u);
    EXPECT_EQ(open(2), 0u);
    call(func_8005F1E8, {1, kRecord + kCompletionBits}); // level index of game state 9
    EXPECT_EQ(open(2), 1u);

    // With the collection bits cleared, func_8005F0AC answers 1 for 3, 7 and 8 but 0 for 9, whose
    // entry follows level 1's rule. kOpenAll makes both checks pass.
    MEM_WU(kRecord + kCollectionBits) = 0;
    EXPECT_EQ(call(func_8005F0AC, {3}).v0_32(), 1u);
    EXPECT_EQ(call(func_8005F0AC, {7}).v0_32(), 1u);
    EXPECT_EQ(call(func_8005F0AC, {9}).v0_32(), 0u) << "entry 9 is level 1";
    EXPECT_EQ(call(func_8005F0AC, {8}).v0_32(), 1u);
    MEM_BU(kOpenAll) = 1;
    EXPECT_EQ(open(1), 1u);
    EXPECT_EQ(call(func_8005F0AC, {9}).v0_32(), 1u);
}

TEST_F(ProgressTest, LevelSearchEndsAtTheSoundTableThatFollowsTheList) {
    const test_support::FakeFunction stop = test_support::fake_endless_stop();
    // The list is 151 words long, and the word after it begins the sound table, which the third
    // case uses to hold the state.
    const uint32_t words = (routines::kLevelListEnd - routines::kLevelList) / 4;
    ASSERT_EQ(words, 151u);
    struct Case {
        const char* name;
        uint32_t at; // word of the list (or past it) that holds the state 40
        bool found;
    };
    for (const Case& c :
         {Case{"first", 0, true}, Case{"last", words - 1, true}, Case{"first word of the sound table", words, false}}) {
        SCOPED_TRACE(c.name);
        // Every word, including the one past the list, is 7, so 40 appears only once. The level
        // table, 16 bytes per index, holds pickup set 33 at that index.
        for (uint32_t i = 0; i <= words; i++) MEM_W(routines::kLevelList + 4 * i) = 7;
        MEM_W(routines::kLevelList + 4 * c.at) = 40;
        MEM_W(kLevelTable + 16 * c.at) = 33;
        MEM_W(kPickupSet) = -1;
        MEM_W(obj::kGameState) = 40;
        // Captures stderr so the line each failed search prints can be compared.
        testing::internal::CaptureStderr();
        if (c.found) {
            EXPECT_EQ(call(func_8005F1BC, {40}).v0_32(), c.at);
            EXPECT_EQ(call(func_8005F198).v0_32(), c.at);
            call(func_8005F24C);
            EXPECT_EQ(MEM_W(kPickupSet), 33);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            continue;
        }
        // State 40, placed past the list, is not found. The search, the level set-up and the
        // rule-2 check below each stop the game and print the line once, three lines in all.
        EXPECT_THROW(call(func_8005F1BC, {40}), test_support::GameStopped);
        EXPECT_THROW(call(func_8005F24C), test_support::GameStopped);
        EXPECT_EQ(MEM_W(kPickupSet), -1) << "nothing is read from the level table";
        // A level that opens when the missing state is done.
        write_levels(rdram, {{.game_state = 7, .rule = 2, .value = 40}});
        EXPECT_THROW(call(func_8005F0DC, {0}), test_support::GameStopped);
        const std::string line = "[Game] level list: game state 40 is not in the list\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line + line);
    }
}

TEST_F(ProgressTest, LevelCountersAtSetUp) {
    // The current state 8 is level 1, so the set-up takes pickup set 25 and zeroes both the
    // pickups taken and the done flag.
    write_levels(rdram, {{.game_state = 7, .pickup_set = 12}, {.game_state = 8, .pickup_set = 25}});
    MEM_W(obj::kGameState) = 8;
    MEM_W(kPickupsTaken) = 4;
    MEM_W(kLevelDone) = 1;
    MEM_HU(kPickupShown) = 9;
    call(func_8005F24C);
    EXPECT_EQ(MEM_W(kPickupSet), 25);
    EXPECT_EQ(MEM_W(kPickupsTaken), 0);
    EXPECT_EQ(MEM_W(kLevelDone), 0);
    EXPECT_EQ(MEM_HU(kPickupShown), 9u) << "kept while the player record word is 0";
    // With that word at 1, the shown count is cleared too.
    MEM_W(kPlayerRecordWord) = 1;
    call(func_8005F24C);
    EXPECT_EQ(MEM_HU(kPickupShown), 0u);
}

TEST_F(ProgressTest, MessageTableOfTheTextSet) {
    // Expected table for text sets 0 to 7. An entry of 0 marks sets for which func_8005F994 leaves
    // the preset word as it was.
    const uint32_t tables[] = {0x8009EF4C, 0x8009FA20, 0x800A04F4, 0, 0, 0x8009FA20, 0, 0};
    for (uint32_t set = 0; set < 8; set++) {
        MEM_WU(kMessageTableWord) = 0x80310000;
        MEM_BU(kTextSet) = static_cast<uint8_t>(set);
        call(func_8005F994);
        EXPECT_EQ(MEM_WU(kMessageTableWord), tables[set] != 0 ? tables[set] : 0x80310000u) << "text set " << set;
    }
}

// Columns count from 0 on the first line and from 1 after a break. A word ending past column 27
// has the space before it replaced by '|', a word with no space before it stays whole, and
// kBreakCount counts every '|' in the text, including any already there.
TEST_F(ProgressTest, WordWrap) {
    struct Case {
        std::string text, wrapped;
        int32_t breaks;
    };
    const std::string forty = std::string(10, 'a') + " " + std::string(29, 'b');
    // For example, "one two three four five six" fills 27 columns and stays on the first line.
    // After the break, "seven eight nine ten eleven" would reach 28, so "eleven" starts the third
    // line.
    for (const Case& c : std::vector<Case>{
             {forty, std::string(10, 'a') + "|" + std::string(29, 'b'), 1},
             {std::string(40, 'x'), std::string(40, 'x'), 0},
             {"a short one then a much longer part of the line", "a short one then a much|longer part of the line", 1},
             {std::string(27, 'c') + " d", std::string(27, 'c') + "|d", 1},
             // A line starts at column 1 after a break.
             {"ab|" + std::string(26, 'e') + " f", "ab|" + std::string(26, 'e') + "|f", 2},
             {"ab|" + std::string(24, 'e') + " f", "ab|" + std::string(24, 'e') + " f", 1},
             {"one two three four five six seven eight nine ten eleven twelve thirteen",
              "one two three four five six|seven eight nine ten|eleven twelve thirteen", 2},
         }) {
        // Message 4 is replaced by the case text and then wrapped in place as the current message.
        messages->add(4, c.text);
        MEM_W(kCurrentMessage) = 4;
        MEM_W(kBreakCount) = 0;
        call(func_8005FA10);
        EXPECT_EQ(messages->text(4), c.wrapped) << c.text;
        EXPECT_EQ(MEM_W(kBreakCount), c.breaks) << c.text;
    }
}

TEST_F(ProgressTest, MessageOpeners) {
    messages->add(60, "hello");
    messages->add(210, "two ten");
    messages->add(157, "hint");
    messages->add(158, "another hint");
    // An argument of 3 opens message 60 and marks a message open. Further openers through
    // func_8005ECE8 are ignored while it stays open, but func_8005EA94 opens 210 regardless.
    call(func_8005ECE8, {3});
    EXPECT_EQ(MEM_W(kCurrentMessage), 60);
    EXPECT_EQ(MEM_BU(kMessageOpen), 1u);
    call(func_8005ECE8, {150});
    EXPECT_EQ(MEM_W(kCurrentMessage), 60) << "a message is open";
    call(func_8005EA94);
    EXPECT_EQ(MEM_W(kCurrentMessage), 210);

    ObjectBuilder objects(rdram);
    const uint32_t player = objects.add({.kind = 1});
    const uint32_t other = objects.add({.kind = 1});
    MEM_WU(obj::kPlayer1) = player;
    std::vector<uint32_t> indices;
    // Records the index passed to the routine at 0x8001F938.
    FakeFunction select(0x8001F938, [&](uint8_t*, MipsContext* c) { indices.push_back(reg32(c, mips_reg::a0)); });
    // Hint 2 opens message 157, sets hint bit 2 (mask 4) and asks for sound 8 from the given
    // object. Once the bit is set, that hint plays no further sound.
    call(func_8005EE48, {2, other});
    EXPECT_EQ(MEM_W(kCurrentMessage), 157);
    EXPECT_EQ(call(func_8005EED0, {2}).v0_32(), 4u);
    ASSERT_EQ(starter->requests.size(), 1u);
    EXPECT_EQ(starter->requests[0].id, 8u);
    EXPECT_EQ(starter->requests[0].emitter, other);
    call(func_8005EE48, {2, player});
    EXPECT_EQ(starter->requests.size(), 1u) << "a hint is shown once";
    call(func_8005EE48, {3, player});
    // Over the three hint calls, the routine at 0x8001F938 saw 1 and then 0.
    EXPECT_EQ(indices, (std::vector<uint32_t>{1, 0}));
}

class PickupCircleTest : public ProgressTest {
protected:
    void SetUp() override {
        ProgressTest::SetUp();
        // A sine table of 4096 steps per turn, scaled so that 1.0 is 16384. The circle centre is
        // (1000, -500, 20) in whole units.
        for (uint32_t a = 0; a < 4096; a++) {
            MEM_H(obj::kSineTable + 2 * a) =
                static_cast<int16_t>(std::lround(16384.0 * std::sin(a * 2.0 * 3.14159265358979 / 4096.0)));
        }
        MEM_W(kCircleCentre) = 1000 << 10;
        MEM_W(kCircleCentre + 4) = -(500 << 10);
        MEM_W(kCircleCentre + 8) = 20 << 10;
        builder.emplace(rdram);
        fake_creation();
    }
    struct Spawn {
        int32_t x, y, z;
        uint32_t kind, type;
    };
    std::vector<Spawn> spawns;
    bool fail = false;
    std::optional<ObjectBuilder> builder;
    std::vector<uint32_t> made;
    // Registered over the real creation, which the fixture's set-up has just entered.
    std::optional<FakeFunction> create;
    void fake_creation() {
        // Records x, y and z from a0 to a2, the kind from a3 and the type from the fifth argument
        // at sp + 0x10. It returns a new kind-6 object with a pose, or 0 when fail is set.
        create.emplace(0x8006C460, [this](uint8_t* rdram, MipsContext* c) {
            spawns.push_back({reg32s(c, mips_reg::a0), reg32s(c, mips_reg::a1), reg32s(c, mips_reg::a2),
                              reg32(c, mips_reg::a3), MEM_WU(reg32(c, mips_reg::sp) + 0x10)});
            uint32_t object = 0;
            if (!fail) {
                object = builder->add({.kind = 6, .pose = true});
                made.push_back(object);
            }
            set_reg32(c, mips_reg::v0, object);
        });
    }
    std::vector<uint32_t> sub_records;
    // Records each object passed to the sub-record maker.
    FakeFunction make{0x8006E634, [this](uint8_t*, MipsContext* c) { sub_records.push_back(reg32(c, mips_reg::a0)); }};
};

TEST_F(PickupCircleTest, Every16thCallSpawnsOnTheCircle) {
    // kCircleCalls counts the calls, and only every 16th one spawns, at an angle of 30 times the
    // count.
    for (uint32_t i = 1; i <= 48; i++) call(func_8005F4AC, {83});
    ASSERT_EQ(spawns.size(), 3u);
    for (uint32_t k = 0; k < 3; k++) {
        // x uses the sine a quarter turn (1024) ahead, which is the cosine, and y uses the sine,
        // each times 16 around the centre. z sits 0x1E000 above the centre, and each spawned shape
        // gets its byte at +0x6F set to 1.
        const uint32_t n = 16 * (k + 1);
        const int32_t c = MEM_H(obj::kSineTable + 2 * ((30 * n + 1024) % 4096));
        const int32_t s = MEM_H(obj::kSineTable + 2 * ((30 * n) % 4096));
        EXPECT_EQ(spawns[k].x, (1000 << 10) + 16 * c);
        EXPECT_EQ(spawns[k].y, -(500 << 10) + 16 * s);
        EXPECT_EQ(spawns[k].z, (20 << 10) + 0x1E000);
        EXPECT_EQ(spawns[k].kind, 6u);
        EXPECT_EQ(spawns[k].type, 83u);
        EXPECT_EQ(MEM_BU(MEM_WU(made[k] + obj::kShape) + 0x6F), 1u);
    }
    // The angle advances by 480 units per spawn: 480 -> 960 -> 1440.
    EXPECT_EQ(spawns[0].y, -(500 << 10) + 16 * MEM_H(obj::kSineTable + 2 * 480));
    EXPECT_EQ(spawns[2].x, (1000 << 10) + 16 * MEM_H(obj::kSineTable + 2 * (1440 + 1024)));
    EXPECT_EQ(starter->requests.size(), 3u);
    EXPECT_EQ(starter->requests[0].id, 7u);
    EXPECT_EQ(MEM_WU(kCircleCalls), 48u);
}

TEST_F(PickupCircleTest, SoundsByTypeAndTheKind86Extras) {
    // Expected sounds for types 83 to 86. A count of 15 makes each call the 16th.
    const uint32_t expected[] = {7, 5, 6, 4};
    for (uint32_t t = 83; t <= 87; t++) {
        MEM_WU(kCircleCalls) = 15;
        call(func_8005F4AC, {t});
    }
    ASSERT_EQ(starter->requests.size(), 4u) << "type 87 has no sound";
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(starter->requests[k].id, expected[k]);
    // Only type 86 gets sub-records, and its mask at +0x0A gains bit 0x40.
    EXPECT_EQ(sub_records, (std::vector<uint32_t>{made[3]}));
    EXPECT_EQ(MEM_HU(made[3] + 0x0A) & 0x40, 0x40u);
    // kCircleKind86 counts kind-86 spawns and reaches 4 after these. Each one's pose byte at +0x9F
    // is the number of kind-86 spawns before it, mod 3: 0, 1, 2, then 0.
    for (int i = 0; i < 3; i++) {
        MEM_WU(kCircleCalls) = 15;
        call(func_8005F4AC, {86});
    }
    EXPECT_EQ(MEM_W(kCircleKind86), 4);
    for (uint32_t k : {3u, 5u, 6u, 7u}) {
        EXPECT_EQ(MEM_BU(MEM_WU(made[k] + obj::kPose) + 0x9F), (k == 3 ? 0u : k - 5 + 1) % 3) << k;
    }
    // A failed spawn leaves the count unchanged.
    fail = true;
    MEM_WU(kCircleCalls) = 15;
    call(func_8005F4AC, {86});
    EXPECT_EQ(MEM_W(kCircleKind86), 4) << "nothing more when the spawn fails";
}

class GreetingTest : public ProgressTest {
protected:
    void SetUp() override {
        ProgressTest::SetUp();
        MEM_W(obj::kGameState) = 12;
        messages->add(40, "first");
        messages->add(41, "second");
        // The greeting for game state 12 has first message 40 and voice 409; the second message
        // shown is 41.
        write_greeting(rdram, 12, 40, 409);
        player = ObjectBuilder(rdram).add({.kind = 1});
        MEM_WU(obj::kPlayer1) = player;
        MEM_W(kGreetingState) = 0;
    }
    // Each step is one frame of the greeting, func_8005EAB0, which moves kGreetingState from 0
    // through 1 and 2 to -1 when done.
    void step() { call(func_8005EAB0); }
    uint32_t player = 0;
};

TEST_F(GreetingTest, FirstMessageThenVoiceAndSecondAfterTheCountdown) {
    MEM_W(game::util::kRandomMode) = 1; // draws give the frame counter
    MEM_W(obj::kFrameCounter) = 2;      // even: a draw of 0
    // State 0 opens the first message, plays sound 17 from the first player and moves to state 1.
    step();
    EXPECT_EQ(MEM_W(kCurrentMessage), 40);
    EXPECT_EQ(MEM_W(kGreetingState), 1);
    ASSERT_EQ(starter->requests.size(), 1u);
    EXPECT_EQ(starter->requests[0].id, 17u);
    EXPECT_EQ(starter->requests[0].emitter, player);
    step();
    EXPECT_EQ(MEM_W(kGreetingState), 1) << "waits while the message is open";
    MEM_BU(kMessageOpen) = 0;
    int frames = 0;
    // Once the message closes, it takes one step to reach state 2, then the countdown runs from 60
    // down past 0. That is 62 steps in all, ending with the second message and the voice.
    while (MEM_W(kGreetingState) != -1 && frames < 200) {
        step();
        frames++;
    }
    EXPECT_EQ(frames, 62) << "one frame to state 2, then the countdown from 60 past 0";
    EXPECT_EQ(MEM_W(kCurrentMessage), 41);
    ASSERT_EQ(starter->requests.size(), 2u);
    EXPECT_EQ(starter->requests[1].id, 410u) << "409 becomes 410 on a draw of 0";
    // At -1 nothing more happens.
    step();
    EXPECT_EQ(starter->requests.size(), 2u);
}

TEST_F(GreetingTest, VoiceAlternatives) {
    struct Case {
        uint16_t sound;
        uint32_t draw;
        uint32_t expected;
    };
    MEM_W(game::util::kRandomMode) = 1;
    // Each case starts at state 2 with the countdown spent and the message closed, so one step
    // plays the voice. A draw of 1 keeps the sound, a draw of 0 swaps it for the case's expected
    // value, and 5, which has no alternative, is kept either way.
    for (const Case c : {Case{409, 1, 409}, Case{695, 0, 678}, Case{695, 1, 695}, Case{662, 1, 662}, Case{662, 0, 664},
                         Case{659, 0, 664}, Case{659, 1, 659}, Case{5, 0, 5}}) {
        write_greeting(rdram, 12, 40, c.sound);
        MEM_W(kGreetingState) = 2;
        MEM_W(kGreetingCountdown) = 0;
        MEM_BU(kMessageOpen) = 0;
        MEM_W(obj::kFrameCounter) = static_cast<int32_t>(c.draw);
        starter->requests.clear();
        step();
        ASSERT_EQ(starter->requests.size(), 1u) << c.sound;
        EXPECT_EQ(starter->requests[0].id, c.expected) << c.sound << " draw " << c.draw;
    }
    write_greeting(rdram, 12, 40, 0);
    MEM_W(kGreetingState) = 2;
    MEM_W(kGreetingCountdown) = 0;
    MEM_BU(kMessageOpen) = 0;
    starter->requests.clear();
    step();
    EXPECT_TRUE(starter->requests.empty()) << "value 0 has no voice";
    EXPECT_EQ(MEM_W(kCurrentMessage), 41);
}

TEST_F(GreetingTest, SuppressedAfterAPickupOrWithoutAGreeting) {
    // A pickup already taken ends the greeting at -1 before anything opens, and later steps leave
    // it there.
    MEM_W(kPickupsTaken) = 1;
    step();
    EXPECT_EQ(MEM_W(kGreetingState), -1);
    EXPECT_EQ(MEM_BU(kMessageOpen), 0u);
    MEM_W(kPickupsTaken) = 0;
    step();
    EXPECT_EQ(MEM_BU(kMessageOpen), 0u) << "stays idle";

    MEM_W(kGreetingState) = 0;
    MEM_W(obj::kGameState) = 31;
    // Game state 31 ends the greeting unless kOrbitRequest is set, which lets it open.
    write_greeting(rdram, 31, 40, 0);
    step();
    EXPECT_EQ(MEM_W(kGreetingState), -1) << "late game states without the orbit request";
    MEM_W(kGreetingState) = 0;
    MEM_BU(kOrbitRequest) = 1;
    step();
    EXPECT_EQ(MEM_W(kGreetingState), 1);

    MEM_W(kGreetingState) = 0;
    MEM_BU(kMessageOpen) = 0;
    // A first message of -1 leaves the state at 0 with nothing opened.
    write_greeting(rdram, 31, -1, 0);
    step();
    EXPECT_EQ(MEM_W(kGreetingState), 0);
    EXPECT_EQ(MEM_BU(kMessageOpen), 0u);
}

} // namespace

} // namespace progress_test
