// The game's sound voices on the library's sound player, the second random generator and
// an object's data blocks.
#include "manager_fixture.h"

namespace audio_test {
namespace {

using namespace game::audio;

// Fixture over ManagerTest with a four-sound bank, both levels at 5, and a first view with heading
// 0.
class Voices : public ManagerTest {
protected:
    static constexpr uint32_t kView = 0x80500000;
    static constexpr uint32_t kPoint = 0x80500100;

    void SetUp() override {
        ManagerTest::SetUp();
        make_bank(4);
        h(kSoundInfo + 0) = 20500; // two instances, class 500
        h(kSoundInfo + 2) = 9999;  // no instance
        h(kSoundInfo + 4) = 18001; // one instance, class 8001
        // A halfword of 10000 or more holds instances × 10000 + class, so 10000 is one instance of
        // class 0.
        h(kSoundInfo + 6) = 10000;
        start_up();
        b(kLevelLow) = 5;
        b(kLevelHigh) = 5;
        w(kView1Word) = kView;
        f(kView + kViewHeading) = 0.0f;
    }
    // Sound voice records are 32 bytes apart from kVoices.
    uint32_t voice(uint32_t n) { return kVoices + 32 * n; }
    // Events waiting in the sound player's queue, as (type, sound id).
    std::vector<std::pair<int16_t, int32_t>> events() {
        std::vector<std::pair<int16_t, int32_t>> out;
        const uint32_t states = w(kSoundPlayer + player::kStates);
        for (uint32_t i = w(kSoundPlayer + player::kQueue + evq::kPosted); i != 0; i = w(i)) {
            // Each posted item's event points into the player's array of 48-byte state records, so
            // its offset divided by 48 is the sound id.
            out.push_back({h(i + evq::kItemEvent), int32_t(w(i + evq::kItemEvent + event::kState) - states) / 48});
        }
        return out;
    }
    // Empties the posted queue, so events() afterwards shows only what later steps post.
    void clear_events() { call(func_8003E670, {kSoundPlayer + player::kQueue}); }
    // The state word for a sound id in the player's 48-byte records; in the tests below, 1 stands
    // for playing and 0 for stopped.
    int32_t& player_state(uint32_t id) { return sw(w(kSoundPlayer + player::kStates) + 48 * id + sstate::kState); }
    // Returns the index of the voice taken, or -1 when the sound cannot start.
    int32_t start(uint32_t snd) { return call(func_8005DAA4, {snd}).v0_s32(); }
    // Runs one frame of voice steps.
    void frame_steps() { call(func_800086CC); }
};

TEST_F(Voices, InstancesLimitHowManyStartAtOnce) {
    EXPECT_EQ(start(1), -1) << "a halfword below 10000 has no instance";
    ASSERT_EQ(start(0), 0);
    frame_steps();
    // Each started instance sets its own bit in the sound's mask byte, giving 1 and then 3.
    EXPECT_EQ(b(kInstanceMask), 1);
    ASSERT_EQ(start(0), 1);
    frame_steps();
    EXPECT_EQ(b(kInstanceMask), 3);
    EXPECT_EQ(start(0), -1) << "a third simultaneous start";
    EXPECT_EQ(b(voice(0) + svoice::kInstance), 0);
    EXPECT_EQ(b(voice(1) + svoice::kInstance), 1);
    EXPECT_EQ(b(voice(0) + svoice::kClass), 0);
    // Sound 2 takes the next voice, 2. Its class index is 1 for class 8001, against 0 for class
    // 500.
    ASSERT_EQ(start(2), 2);
    EXPECT_EQ(b(voice(2) + svoice::kClass), 1) << "class 8001";
    EXPECT_EQ(b(kVoicesBusy), 1);
}

TEST_F(Voices, StartStepPostsPitchPanVolumeAndPlayForTheInstancesId) {
    ASSERT_EQ(start(3), 0);
    // A start sets state 4, pan 64 and attenuation 255 before any step runs.
    EXPECT_EQ(b(voice(0) + svoice::kState), 4);
    EXPECT_EQ(b(voice(0) + svoice::kPan), 64);
    EXPECT_EQ(b(voice(0) + svoice::kAtten), 255);
    // Sound 3's rate halfword is entry 3 of kSoundRate.
    h(kSoundRate + 6) = 11025;
    clear_events();
    frame_steps();
    // Sound 3's id follows sound 0's two (sound 1 and 2 have none and one).
    const int32_t id = h(kIdTable + 2 * uint32_t(h(kFirstIndex + 6)));
    EXPECT_EQ(id, 3);
    // The first step posts types 4, 2, 3 and 0 for the id, sets phase 1 and a wait of 5 frames,
    // and copies the rate.
    EXPECT_EQ(events(), (std::vector<std::pair<int16_t, int32_t>>{{4, id}, {2, id}, {3, id}, {0, id}}));
    EXPECT_EQ(b(voice(0) + svoice::kPhase), 1);
    EXPECT_EQ(b(voice(0) + svoice::kWait), 5);
    EXPECT_EQ(h(voice(0) + svoice::kRate), 11025);
    // The player reports playing: parameters every frame, phase 2.
    player_state(uint32_t(id)) = 1;
    clear_events();
    frame_steps();
    EXPECT_EQ(b(voice(0) + svoice::kPhase), 2);
    EXPECT_EQ(events(), (std::vector<std::pair<int16_t, int32_t>>{{2, id}, {3, id}, {4, id}}));
}

TEST_F(Voices, InstanceTakenBehindTheMasksBackStopsTheGame) {
    ASSERT_EQ(start(3), 0);
    // Setting the state before the first step makes the instance look taken already, and the step
    // stops the game.
    player_state(3) = 1;
    EXPECT_THROW(frame_steps(), test_support::GameStopped);
}

TEST_F(Voices, WaitRunsOutWhenThePlayerNeverReportsPlaying) {
    ASSERT_EQ(start(3), 0);
    // This step posts the start events and sets the wait to 5.
    frame_steps();
    for (int k = 0; k < 4; k++) {
        frame_steps();
        EXPECT_EQ(b(voice(0) + svoice::kState), 4) << k;
    }
    // The fifth step after that frees the voice and clears its instance bit.
    frame_steps();
    EXPECT_EQ(b(voice(0) + svoice::kState), 0);
    EXPECT_EQ(b(kInstanceMask + 3), 0);
}

TEST_F(Voices, AttenuationAndPanFollowDistanceAndDirection) {
    w(kPlayer1Object) = 0x80510000;
    // Positions are whole units × 1024. At distance 1000, a rel of 1024 or 4096 gives 201 and a
    // rel of 2048 or 3072 gives 170. Pan is 0 at rel 4096 and 128 at rel 2048, and 64 at distance
    // 0 or under mono. Attenuation reaches 0 at 4209 on the first axis and at 2806 on the second,
    // and a heading of 90 or 90.9 makes direction 1024 read like direction 0.
    struct Case {
        int32_t distance;
        uint32_t direction; // listener heading 0: rel = direction + 1024
        float heading;
        uint8_t mono;
        uint8_t pan, atten;
    } cases[] = {
        {0, 1500, 0.0f, 0, 64, 255},    {1000, 0, 0.0f, 0, 64, 201},     {1000, 2048, 0.0f, 0, 64, 170},
        {1000, 3072, 0.0f, 0, 0, 201},  {1000, 1024, 0.0f, 0, 128, 170}, {4208, 0, 0.0f, 0, 64, 1},
        {4209, 0, 0.0f, 0, 64, 0},      {2805, 2048, 0.0f, 0, 64, 1},    {2806, 2048, 0.0f, 0, 64, 0},
        {1000, 3072, 0.0f, 1, 64, 201}, {1000, 1024, 90.0f, 0, 64, 201}, {1000, 1024, 90.9f, 0, 64, 201},
    };
    for (const Case& c : cases) {
        // Starts sound 3 at kPoint; it gets voice 0 each time because the previous case freed it.
        const int32_t v = call(func_8005D978, {3, kPoint}).v0_s32();
        ASSERT_EQ(v, 0);
        sw(voice(0) + svoice::kPos) = c.distance * 1024;
        direction = c.direction;
        f(kView + kViewHeading) = c.heading;
        b(kMono) = c.mono;
        // Recomputes pan and attenuation from the voice position, the direction and the listener's
        // heading.
        call(func_8005E6D8);
        EXPECT_EQ(b(voice(0) + svoice::kPan), c.pan) << c.distance << " " << c.direction << " " << c.heading;
        EXPECT_EQ(b(voice(0) + svoice::kAtten), c.atten) << c.distance << " " << c.direction;
        // Frees voice 0 for the next case.
        b(voice(0) + svoice::kState) = 0;
    }
}

TEST_F(Voices, NearerSecondPlayerIsTheListener) {
    w(kPlayer1Object) = 0x80510000;
    w(kPlayer2Object) = 0x80510100;
    sw(kPlayerCount) = 2;
    // Player 2 has the smaller listen distance, so it is the listener and its view is the one
    // read.
    sw(kListen1) = 2000 * 1024;
    sw(kListen2) = 1000 * 1024;
    w(kView2Word) = kView + 0x100;
    f(kView + 0x100 + kViewHeading) = 0.0f;
    ASSERT_EQ(call(func_8005D978, {3, kPoint}).v0_s32(), 0);
    call(func_8005E6D8);
    EXPECT_EQ(b(voice(0) + svoice::kAtten), 201) << "distance 1000 in front of player 2";
}

TEST_F(Voices, VolumeIsLevelTimesVolumeTimesAttenuationOverFifteen) {
    const struct {
        uint8_t level, volume, atten;
        uint16_t sound;
        uint32_t expected;
    } cases[] = {{5, 255, 255, 0, 21675}, {0, 255, 255, 0, 0}, {1, 1, 14, 0, 0}, {3, 255, 255, 936, 13005}};
    for (const auto& c : cases) {
        // Sounds below 936 use the low level and the rest the high level; the unused level is set
        // to 9 so that a wrong choice would show.
        b(kLevelLow) = c.sound < 936 ? c.level : 9;
        b(kLevelHigh) = c.sound >= 936 ? c.level : 9;
        b(voice(5) + svoice::kVolume) = c.volume;
        b(voice(5) + svoice::kAtten) = c.atten;
        h(voice(5) + svoice::kSound) = int16_t(c.sound);
        // 5 × 255 × 255 / 15 = 21675, and 1 × 1 × 14 / 15 truncates to 0.
        EXPECT_EQ(call(func_80009478, {voice(5)}).v0_32(), c.expected);
    }
}

TEST_F(Voices, ReleaseAllFadesStopsAndFreesAcrossFrames) {
    ASSERT_EQ(start(3), 0);
    frame_steps();
    player_state(3) = 1;
    frame_steps();
    ASSERT_EQ(b(voice(0) + svoice::kPhase), 2);
    clear_events();
    // Releasing all puts the voice in state 3 with a fade of 255.
    call(func_8005DE70);
    EXPECT_EQ(b(voice(0) + svoice::kState), 3);
    EXPECT_EQ(b(voice(0) + svoice::kFade), 255);
    // The next step drops the volume to 0 and posts a stop, type 1, for id 3 first.
    frame_steps();
    EXPECT_EQ(b(voice(0) + svoice::kVolume), 0);
    EXPECT_EQ(events().front(), (std::pair<int16_t, int32_t>{1, 3})) << "step 2 stops it in the same frame";
    player_state(3) = 0;
    // Once the player reports stopped, the voice and its instance bit are freed.
    frame_steps();
    EXPECT_EQ(b(voice(0) + svoice::kState), 0);
    EXPECT_EQ(b(kInstanceMask + 3), 0);
}

TEST_F(Voices, EmitterCountersAndUserRecordDropWhenTheVoiceEnds) {
    const uint32_t emitter = 0x80520000, body = 0x80520100;
    // The emitter's word at 0x14 names the body whose position the voice copies on each step.
    w(emitter + 0x14) = body;
    b(emitter + kEmitterVoices) = 2;
    b(emitter + kEmitterClassVoices) = 1;
    // Two records name voice 0; only the first in use one is cleared.
    b(kVoiceUsers + 8 * 1 + 4) = 0;
    b(kVoiceUsers + 8 * 1 + 5) = 1;
    b(kVoiceUsers + 8 * 2 + 4) = 0;
    b(kVoiceUsers + 8 * 2 + 5) = 1;
    // Sound 2 has one instance, of class 8001.
    ASSERT_EQ(call(func_8005D978, {2, kPoint}).v0_s32(), 0);
    w(voice(0) + svoice::kEmitter) = emitter;
    b(voice(0) + svoice::kState) = 1;
    sw(body + 4) = 77;
    frame_steps();
    EXPECT_EQ(sw(voice(0) + svoice::kPos + 4), 77) << "follows the emitter";
    const int32_t id = h(kIdTable + 2 * uint32_t(h(kFirstIndex + 4)));
    player_state(uint32_t(id)) = 1;
    frame_steps();
    player_state(uint32_t(id)) = 0;
    frame_steps();
    EXPECT_EQ(b(voice(0) + svoice::kState), 0);
    // Ending the voice takes one off the emitter's voice count and, for class 8001, one off its
    // class count.
    EXPECT_EQ(b(emitter + kEmitterVoices), 1);
    EXPECT_EQ(b(emitter + kEmitterClassVoices), 0) << "class 8001";
    EXPECT_EQ(b(kVoiceUsers + 8 * 1 + 5), 0);
    // Only the first in-use record naming voice 0 is cleared.
    EXPECT_EQ(b(kVoiceUsers + 8 * 2 + 5), 1);
}

TEST_F(Voices, RandomNumbersFromTheSeeds) {
    sw(kSeedA) = 12341234;
    sw(kSeedB) = 13123123;
    // n = 0 returns 0 without stepping the seeds.
    EXPECT_EQ(call(func_8005D3E8, {0}).v0_32(), 0u);
    EXPECT_EQ(sw(kSeedA), 12341234) << "n = 0 leaves the seeds";
    EXPECT_EQ(sw(kSeedB), 13123123);
    // A += B, then B += the new A, and the result is the new A's upper halfword: 12341234 +
    // 13123123 = 25464357, and 25464357 >> 16 = 388.
    EXPECT_EQ(call(func_8005D3B0).v0_32(), 388u);
    EXPECT_EQ(sw(kSeedA), 12341234 + 13123123);
    EXPECT_EQ(sw(kSeedB), 13123123 + 12341234 + 13123123);
    // A negative sum adds -1 to B; results stay 0-65535 and below |n|.
    sw(kSeedA) = 0x7FFFFFFF;
    sw(kSeedB) = 1;
    // 0x7FFFFFFF + 1 wraps to 0x80000000, whose upper halfword is 0x8000; B becomes 1 +
    // 0x80000000, minus the extra 1.
    EXPECT_EQ(call(func_8005D3B0).v0_32(), 0x8000u);
    EXPECT_EQ(sw(kSeedB), int32_t(1 + 0x80000000u - 1));
    // A negative n gives results from 0 to |n| − 1.
    for (int i = 0; i < 50; i++) {
        const int32_t r = call(func_8005D3E8, {uint32_t(-7)}).v0_s32();
        EXPECT_TRUE(r >= 0 && r < 7) << r;
    }
}

TEST_F(Voices, ObjectBlocksAreAllocatedInOrderUntilOneFails) {
    const uint32_t object = 0x80530000;
    std::vector<uint32_t> asked;
    bool fail_two = false;
    // The fake block allocator records its second argument (register 5) and returns 1, or 0 for
    // block 2 when fail_two is set.
    test_support::FakeFunction alloc(kAllocBlock, [&](uint8_t*, MipsContext* c) {
        asked.push_back(game::reg32(c, 5));
        game::set_reg32(c, 2, fail_two && game::reg32(c, 5) == 2 ? 0 : 1);
    });
    h(object + 0x08) = 0x0002;
    h(object + 0x0A) = 0x000E;
    // Blocks are the bits set at +0x0A but not at +0x08: 0x000E against 0x0002 leaves bits 2 and
    // 3, asked for in rising order. On success, +0x08 takes +0x0A's value.
    EXPECT_EQ(call(func_8006E634, {object}).v0_32(), 1u);
    EXPECT_EQ(asked, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(h(object + 0x08), 0x000E);
    asked.clear();
    h(object + 0x08) = 0x0002;
    fail_two = true;
    // A failing block stops the loop at once, and the call returns 0.
    EXPECT_EQ(call(func_8006E634, {object}).v0_32(), 0u);
    EXPECT_EQ(asked, (std::vector<uint32_t>{2}));
    asked.clear();
    h(object + 0x08) = int16_t(0xF001);
    h(object + 0x0A) = int16_t(0xF001);
    // Equal halfwords leave no bits to allocate, so the call returns 1 without asking for any
    // block.
    EXPECT_EQ(call(func_8006E634, {object}).v0_32(), 1u);
    EXPECT_TRUE(asked.empty());
}

} // namespace
} // namespace audio_test
