// Distances to the players and the target, the script controls, the look-ahead cycle over
// the creatures, ambience, timed hints, the struck-target cue, the hit reaction and the
// vibration request.
#include "fixture.h"

#include <game/logic/testing/fakes.h>
#include <game/logic/testing/tables.h>

#include <gtest/gtest.h>

namespace senses_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;
using logic::testing::SoundRequest;
using test_support::GameStopped;

// Fixture for the sense tests: every test starts with one player at the origin and one default
// creature whose target word holds that player's object, with the sound, plain-sound and message
// fakes in place.
class Senses : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        sounds = std::make_unique<logic::testing::SoundStarterFake>();
        plain = std::make_unique<logic::testing::PlainSoundFake>();
        // The message table is built in rdram and installed by use() only after every id has been
        // added.
        messages = std::make_unique<logic::testing::MessageTable>(rdram);
        // Ids 3 and 4 are the ones the hint test points at and 60 and 61 the ones the hit-reaction
        // test points at; each id a call may open must be in the table.
        for (uint32_t id : {1u, 2u, 3u, 4u, 60u, 61u}) {
            messages->add(id, "message");
        }
        messages->use();
        player = world->player(0, 0, 0, 0);
        c = world->creature({});
        // Written after the creature exists, so the target-dependent calls (func_8004624C,
        // func_800465F4) find the player until a test overwrites this word.
        MEM_WU(c.creature + cr::kTarget) = player.object;
    }
    // The sound fakes are released before the base teardown runs, in the reverse of their creation
    // order.
    void TearDown() override {
        plain.reset();
        sounds.reset();
        CreatureTest::TearDown();
    }
    // Collects the ids of the recorded sound requests in the order they were made.
    std::vector<uint32_t> sound_ids() const {
        std::vector<uint32_t> ids;
        for (const SoundRequest& r : sounds->requests) ids.push_back(r.id);
        return ids;
    }
    // Read as signed: the tests write -1 here before a call, so -1 afterwards means no message was
    // opened.
    int32_t current_message() const { return sw(0x801D3094); }

    std::unique_ptr<logic::testing::SoundStarterFake> sounds;
    std::unique_ptr<logic::testing::PlainSoundFake> plain;
    test_support::FakeFunction layout = logic::testing::fake_message_layout();
    std::unique_ptr<logic::testing::MessageTable> messages;
    Body player{}, c{};
};

TEST_F(Senses, DistancesToTheNearerPlayerAndTheTarget) {
    const uint32_t point = 0x80380000;
    // Coordinates are given in units shifted left by 10 (1024 per unit) and the distances come
    // back in whole units: sqrt(30² + 40² + 120²) = 130 in full and sqrt(30² + 40²) = 50 across
    // the ground.
    set_point(point, 30 << 10, 40 << 10, 120 << 10);
    EXPECT_EQ(call(func_800461CC, {point}).v0_s32(), 130);
    EXPECT_EQ(call(func_8004620C, {point}).v0_s32(), 50);
    // The target is the player itself, so the distance to the target equals the full distance,
    // 130.
    EXPECT_EQ(call(func_8004624C, {point, c.creature}).v0_s32(), 130);
    // func_8004617C answers 1 only when the distance is strictly below the limit: 131 passes,
    // while 130 (equal) and 0 do not.
    for (const auto& [limit, near] : {std::pair{131, 1}, {130, 0}, {0, 0}}) {
        EXPECT_EQ(call(func_8004617C, {point, static_cast<uint32_t>(limit)}).v0_s32(), near) << limit;
    }
    set_point(point, 0, 0, 0);
    EXPECT_EQ(call(func_8004617C, {point, 0}).v0_s32(), 0) << "limit 0, even at distance 0";

    // A player without a shape, or none at all, is at distance 0 and never near.
    MEM_WU(player.object + obj::kShape) = 0;
    EXPECT_EQ(call(func_800461CC, {point}).v0_s32(), 0);
    EXPECT_EQ(call(func_8004620C, {point}).v0_s32(), 0);
    EXPECT_EQ(call(func_8004617C, {point, 1000}).v0_s32(), 0);
    // Clearing the player-1 word removes the player altogether, and the distance is still 0 rather
    // than a stop.
    MEM_WU(obj::kPlayer1) = 0;
    EXPECT_EQ(call(func_800461CC, {point}).v0_s32(), 0);

    // The target's distance needs a target with a shape.
    for (uint32_t target : {0u, player.object}) {
        // Both a null target and the player whose shape was just cleared stop the game; the error
        // output names the function, and the recorded stop caller is the function's own address.
        MEM_WU(c.creature + cr::kTarget) = target;
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(call(func_8004624C, {point, c.creature}), GameStopped);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("func_8004624C"), std::string::npos);
        EXPECT_EQ(take_endless_stop_caller(), 0x8004624Cu);
    }
}

// func_8004626C stores the script, clears both wait halves and returns its second argument;
// func_8004627C stores mark A only and leaves the script as it was.
TEST_F(Senses, ScriptControlsStartAScriptAndSetMarkA) {
    // Nonzero values, so that the clearing is visible afterwards.
    MEM_H(c.creature + cr::kWaitCounter) = 9;
    MEM_H(c.creature + cr::kWaitThreshold) = 9;
    EXPECT_EQ(call(func_8004626C, {c.creature, 0x80501000}).v0_32(), 0x80501000u);
    EXPECT_EQ(w(c.creature + cr::kScript), 0x80501000u);
    EXPECT_EQ(h(c.creature + cr::kWaitCounter), 0);
    EXPECT_EQ(h(c.creature + cr::kWaitThreshold), 0);
    EXPECT_EQ(call(func_8004627C, {c.creature, 0x80502000}).v0_32(), 0x80502000u);
    EXPECT_EQ(w(c.creature + cr::kLoopA), 0x80502000u);
    EXPECT_EQ(w(c.creature + cr::kScript), 0x80501000u);
}

// Each call tests the first creature in list 6 that does not yet have kLookedAhead and sets
// kLookTested to 1. Once all are flagged, one call tests nothing and sets kLookTested to 0. The
// next call clears every kLookedAhead bit and tests the first creature again. A nonzero
// kLookRunning blocks the call.
TEST_F(Senses, LookAheadTestsOneCreatureACallAndStartsOverAfterTheLast) {
    // Three creatures in list 6 (after the player, which has no creature record), facing
    // -y, -x and +y (headings 0, 1024, 2048); a wall at x = -10 units.
    CreatureSpec spec;
    spec.centre = 5;
    spec.x = 0;
    spec.y = 0;
    spec.z = 2 << 10;
    // The fixture's creature is taken as the first one; the other two are created with the same
    // position and centre and differ only in heading.
    Body creatures[3] = {c, {}, {}};
    spec.heading = 1024;
    creatures[1] = world->creature(spec);
    spec.heading = 2048;
    creatures[2] = world->creature(spec);
    // Only the creature with heading 1024 points at the wall, which lies 10 units away, within its
    // 16-unit segment.
    fakes->wall_x = -(10 << 10);
    auto flags = [&](int i) { return MEM_HU(creatures[i].creature + cr::kBehaviourFlags); };
    for (int i = 0; i < 3; i++) {
        call(func_80046318);
        EXPECT_EQ(flags(i) & kLookedAhead, kLookedAhead) << i;
        EXPECT_EQ(w(kLookRunning), 0u);
        EXPECT_EQ(w(kLookTested), 1u);
        // Exactly one segment is recorded per call, so each call looks ahead for one creature
        // only.
        ASSERT_EQ(fakes->segments.size(), static_cast<size_t>(i + 1));
    }
    // The segment starts at the centre and runs 16 x the forward direction.
    EXPECT_EQ(fakes->segments[1].start, (std::array<int32_t, 3>{0, 0, (2 << 10) + (5 << 10)}));
    // 16384 is the length of the forward direction; heading 1024 points along -x, so the vector is
    // 16 × -16384 in x. The start is z plus the centre of 5 units, both shifted by 10.
    EXPECT_EQ(fakes->segments[1].vector, (std::array<int32_t, 3>{-16 * 16384, 0, 0}));
    EXPECT_EQ(flags(1) & kSomethingAhead, kSomethingAhead) << "facing the wall";
    EXPECT_EQ(flags(0) & kSomethingAhead, 0);
    EXPECT_EQ(flags(2) & kSomethingAhead, 0);

    call(func_80046318); // nothing left: no test, the tested word stays 0
    EXPECT_EQ(fakes->segments.size(), 3u);
    EXPECT_EQ(w(kLookTested), 0u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(flags(i) & kLookedAhead, kLookedAhead);
    call(func_80046318); // the cycle starts over: every bit cleared, the first tested again
    EXPECT_EQ(fakes->segments.size(), 4u);
    EXPECT_EQ(flags(0) & kLookedAhead, kLookedAhead);
    EXPECT_EQ(flags(1) & kLookedAhead, 0);
    EXPECT_EQ(flags(2) & kLookedAhead, 0);
    EXPECT_EQ(flags(1) & kSomethingAhead, kSomethingAhead) << "the look-ahead only ever sets bit 0x4";

    MEM_W(kLookRunning) = 1; // a test already running: nothing happens
    call(func_80046318);
    EXPECT_EQ(fakes->segments.size(), 4u);
}

// Checks the segment fake against the shared contract with the wall at 300 units, so the
// look-ahead expectations rest on behaviour that has been checked.
TEST_F(Senses, TheSegmentTestFakeKeepsItsContract) {
    fakes->wall_x = 300 << 10;
    segment_test_contract(rdram, ctx, 300 << 10);
}

TEST_F(Senses, AmbientSoundsOnlyInAreaSevenEvery200Frames) {
    // Frames 0 and 200 give draw 0, below 4, so sound 384 plays at the player's shape. Frame 100
    // also draws 0 but is not a multiple of 200, so nothing plays. Areas 30 and 8 play nothing
    // even on a multiple of 200.
    MEM_W(0x800A1A70) = 1; // draws give the frame counter: 0 and 200 both draw 0 mod 20
    for (const auto& [area, frame, played] :
         {std::tuple{7, 0u, true}, {7, 200u, true}, {7, 100u, false}, {30, 0u, false}, {8, 200u, false}}) {
        fakes->point_sounds.clear();
        MEM_WU(obj::kFrameCounter) = frame;
        call(func_8004609C, {static_cast<uint32_t>(area)});
        EXPECT_EQ(fakes->point_sounds.size(), played ? 1u : 0u) << area << " " << frame;
        if (played && !fakes->point_sounds.empty()) {
            EXPECT_EQ(fakes->point_sounds[0].id, 384u);
            EXPECT_EQ(fakes->point_sounds[0].point, point(player.shape));
        }
    }
    // With the generator: one draw of 20 at frame 400; sounds 384-387 for draws 0-3.
    MEM_W(0x800A1A70) = 0;
    // Frame 400 is a multiple of 200, so only the draw decides. Each seed's draw is first
    // predicted with draws_below, then compared with what the call played.
    MEM_WU(obj::kFrameCounter) = 400;
    int played = 0;
    for (uint32_t round = 0; round < 60; round++) {
        seed(round * 0x9E3779B9u, 77 + round);
        const int32_t r = draws_below({20})[0];
        fakes->point_sounds.clear();
        call(func_8004609C, {7});
        if (r < 4) {
            played++;
            ASSERT_EQ(fakes->point_sounds.size(), 1u);
            EXPECT_EQ(fakes->point_sounds[0].id, 384u + static_cast<uint32_t>(r));
        } else {
            EXPECT_TRUE(fakes->point_sounds.empty());
        }
    }
    // Proves that at least one of the 60 seeds reached the playing branch.
    EXPECT_GT(played, 0);
}

// Hint n uses state byte n - 1 and two message words at 8(n - 1) and 8(n - 1) + 4, the first for
// time 1200 and the second for 2400. Hint 2 therefore uses byte 1 and the words at 8 and 12.
TEST_F(Senses, HintsOpenTheirMessageAt1200And2400ForTheirStateOnly) {
    MEM_BU(kHintStates + 1) = 9; // hint 2 waits for state 9
    MEM_WU(kHintMessages + 8) = 3;
    MEM_WU(kHintMessages + 12) = 4;
    struct Case {
        int32_t time, state, message;
    };
    // A wrong state (8 or 10) or a time that is neither 1200 nor 2400 (1300) opens no message and
    // plays no sound.
    for (const Case k :
         {Case{1200, 9, 3}, Case{2400, 9, 4}, Case{1200, 8, -1}, Case{2400, 10, -1}, Case{1300, 9, -1}}) {
        MEM_W(0x801D3094) = -1;
        sounds->requests.clear();
        // Arguments: the time, the hint number and the current state.
        call(func_8004655C, {static_cast<uint32_t>(k.time), 2, static_cast<uint32_t>(k.state)});
        EXPECT_EQ(current_message(), k.message) << k.time << " " << k.state;
        // Opening a message always comes with sound 141 from the player's object; when no message
        // opens, no sound is requested.
        if (k.message >= 0) {
            ASSERT_EQ(sounds->requests.size(), 1u);
            EXPECT_EQ(sounds->requests[0].id, 141u);
            EXPECT_EQ(sounds->requests[0].emitter, player.object);
        } else {
            EXPECT_TRUE(sounds->requests.empty());
        }
    }
}

// A cue needs a nonzero touch byte on the target's shape and a current animation from 20 to 23 (19
// and 24 fail, touch 0 fails). A cue plays one sound from the creature and clears the touch byte.
// Without a cue the byte is left as it was.
TEST_F(Senses, AStruckTargetInAHitAnimationGivesOneCue) {
    struct Case {
        uint8_t touch, animation;
        bool cue;
    };
    for (const Case k :
         {Case{29, 20, true}, Case{1, 23, true}, Case{29, 24, false}, Case{29, 19, false}, Case{0, 21, false}}) {
        sounds->requests.clear();
        MEM_BU(player.shape + sh::k0x5D) = k.touch;
        MEM_BU(player.model + obj::anim::kCurrent) = k.animation;
        // The same seed for every case, so the predicted draw r matches the one the call makes.
        seed(1, 2);
        const int32_t r = draws_below({10})[0];
        call(func_800465F4, {c.object});
        if (k.cue) {
            ASSERT_EQ(sounds->requests.size(), 1u);
            EXPECT_EQ(sounds->requests[0].emitter, c.object);
            // Draw 0 of 10 gives 508; any other draw gives 509 or 510, and either one passes.
            if (r == 0) {
                EXPECT_EQ(sounds->requests[0].id, 508u);
            } else {
                EXPECT_GE(sounds->requests[0].id, 509u);
                EXPECT_LE(sounds->requests[0].id, 510u);
            }
            EXPECT_EQ(b(player.shape + sh::k0x5D), 0u);
        } else {
            EXPECT_TRUE(sounds->requests.empty());
            EXPECT_EQ(b(player.shape + sh::k0x5D), k.touch);
        }
    }
    // With no target the call returns without stopping the game, unlike the target distance
    // function.
    MEM_WU(c.creature + cr::kTarget) = 0;
    EXPECT_NO_THROW(call(func_800465F4, {c.object}));
}

// Health at or below 0 plays 516 (or the next id) and, for variant 2, opens that variant's
// message. Health above 0 plays 514 for striker type 4 and 517 for types 5 and 9. The sound always
// comes from the player, even when a shot parented to it did the touching.
TEST_F(Senses, TheHitReactionSoundsForTheStrikerAndOpensTheVariantsMessage) {
    const Body shot = world->thing(6, 40, 0, 0, 0);
    MEM_WU(shot.object + obj::kParent) = player.object;
    const Body hit = world->thing(2, 3, 0, 0, 0);
    MEM_W(obj::kNextGameState) = 12;
    // Variant v reads the word at 4(v - 1), so variant 2 reads the word at 4.
    MEM_WU(kHitMessages + 4 * 1) = 60; // variant 2
    // The word before the table and the word at index 255 hold 61. If variant 0 read either of
    // them, message 61 would show; the expected -1 shows that no message opens.
    MEM_WU(kHitMessages - 4) = 61;     // the word before the table
    MEM_WU(kHitMessages + 4 * 255) = 61;
    struct Case {
        uint8_t variant;
        int16_t health;
        uint8_t striker_type;
        bool through_parent;
        std::vector<uint32_t> sounds;
        int32_t message;
    };
    const std::vector<Case> cases = {
        {2, 0, 0, false, {516}, 60}, {2, -3, 0, true, {516}, 60}, {3, 0, 0, false, {516}, -1},
        {0, 0, 0, false, {516}, -1}, {2, 1, 4, false, {514}, -1}, {2, 1, 5, false, {517}, -1},
        {2, 7, 9, true, {517}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("case " + std::to_string(&k - cases.data()));
        MEM_BU(obj::kVariantTable + 12) = k.variant;
        // Health is signed, so -3 takes the same path as 0.
        MEM_H(hit.shape + sh::kLife) = k.health;
        MEM_BU(player.object + obj::kType) = k.striker_type;
        // A shot's parent counts as the striker, so both ways of touching must name the player as
        // the emitter.
        MEM_WU(hit.shape + sh::kToucher) = k.through_parent ? shot.object : player.object;
        MEM_W(0x801D3094) = -1;
        sounds->requests.clear();
        call(func_80046688, {0xDEAD0000u, hit.shape});
        ASSERT_EQ(sounds->requests.size(), 1u);
        EXPECT_EQ(sounds->requests[0].emitter, player.object);
        const uint32_t id = sounds->requests[0].id;
        // The draw is not seeded here, so either the listed id or the next one passes.
        EXPECT_TRUE(id == k.sounds[0] || id == k.sounds[0] + 1) << id;
        EXPECT_EQ(current_message(), k.message);
    }
    // No toucher, or a toucher that is no player and has no parent: nothing.
    sounds->requests.clear();
    MEM_WU(hit.shape + sh::kToucher) = 0;
    call(func_80046688, {0, hit.shape});
    MEM_WU(shot.object + obj::kParent) = 0;
    MEM_WU(hit.shape + sh::kToucher) = shot.object;
    call(func_80046688, {0, hit.shape});
    EXPECT_TRUE(sounds->requests.empty());
}

TEST_F(Senses, TheVibrationGoesToPortZeroWithMaskedValues) {
    // The port is 0, the first value is masked to its low 16 bits (0x5678) and the second to its
    // low 8 bits (0xFF).
    call(func_80046750, {0x12345678, 0x1FF});
    ASSERT_EQ(fakes->rumbles.size(), 1u);
    EXPECT_EQ(fakes->rumbles[0], (std::array<uint32_t, 3>{0, 0x5678, 0xFF}));
}

} // namespace senses_test
