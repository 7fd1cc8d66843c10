// Sound effects on voices: the free-voice search, effect starts for emitters with their
// refusals, stopping an emitter, volumes, pausing and the music ducking.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>
#include <game/logic/utility.h>

#include <game/logic/testing/objects.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace voices_test {

namespace {

using namespace game;
using namespace game::routines;
using game::logic::testing::ObjectBuilder;
using test_support::FakeFunction;
using test_support::GameMemoryTest;

// Fixture for the voice routines: it gives each test a region table, two emitters in different
// regions, two effect-table entries and a fake instance hook, so every start can be traced back to
// a known setup.
class VoicesTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::logic::register_functions();
        // The builder writes objects into rdram, which only exists after GameMemoryTest::SetUp;
        // that is why it sits in an optional filled here and not at construction.
        builder.emplace(rdram);
        regions = objects().block(0x100);
        // Region records are 68 bytes each, so record 1's flag byte is at regions + 69; the
        // emitter's region selects which record a start reads.
        MEM_WU(obj::kRegionRecords) = regions;
        MEM_BU(regions + 68 * 1 + 1) = 1; // region 1 may sound, region 0 may not
        emitter = objects().add({.x = 11, .y = -22, .z = 33, .region = 1});
        quiet = objects().add({.x = 1, .region = 0});
        // Each effect-table entry is a halfword indexed by sound number, so sound 40 is at byte
        // offset 80 and sound 41 at 82.
        MEM_HU(kEffectTable + 2 * kHeld) = 28001;   // remainder 8001: held
        MEM_HU(kEffectTable + 2 * kOneShot) = 8000; // one-shot
    }
    // For example, voice 3 lives at kVoices + 3 * kVoiceSize; the volume test uses the same
    // formula with n = 16 and with the slot before voice 0.
    static uint32_t voice_at(uint32_t n) { return kVoices + kVoiceSize * n; }
    // Any non-zero state counts as busy, so after this the free-voice search returns -1 and every
    // start is refused.
    void occupy_all() {
        for (uint32_t n = 0; n < kVoiceCount; n++) MEM_BU(voice_at(n) + voice::kState) = 2;
    }
    // Returns the voice index the start used, or -1 when it was refused; the default volume of 255
    // fits in the byte the voice keeps.
    int32_t start(uint32_t snd, uint32_t object, uint32_t volume = 255) {
        return call(func_8005D7F0, {snd, object, volume}).v0_s32();
    }

    static constexpr uint32_t kHeld = 40, kOneShot = 41;
    ObjectBuilder& objects() { return *builder; }
    std::optional<ObjectBuilder> builder;
    uint32_t regions = 0, emitter = 0, quiet = 0;
    // Each call to the hook at 0x8000922C records its a0, the sound number, and answers
    // instance_answer; the default 0 lets every start through.
    std::vector<uint32_t> instance_requests;
    uint32_t instance_answer = 0;
    FakeFunction instance{0x8000922C, [this](uint8_t*, MipsContext* c) {
                              instance_requests.push_back(reg32(c, mips_reg::a0));
                              set_reg32(c, mips_reg::v0, instance_answer);
                          }};
};

TEST_F(VoicesTest, FreeVoiceIsTheFirstWithStateZero) {
    EXPECT_EQ(call(func_8005D7B4).v0_s32(), 0);
    // Voices 0 and 1 are busy with different non-zero states, so the search skips both and stops
    // at voice 2.
    MEM_BU(voice_at(0) + voice::kState) = 3;
    MEM_BU(voice_at(1) + voice::kState) = 1;
    EXPECT_EQ(call(func_8005D7B4).v0_s32(), 2);
    occupy_all();
    EXPECT_EQ(call(func_8005D7B4).v0_s32(), -1);
}

TEST_F(VoicesTest, AStartFillsTheVoiceFromTheEmitter) {
    // Voice 0 is busy, so the start takes voice 1; its stale paused, progress and started fields
    // show that a start clears them rather than leaving them behind.
    MEM_BU(voice_at(0) + voice::kState) = 4;
    MEM_BU(voice_at(1) + voice::kPaused) = 1;
    MEM_HU(voice_at(1) + voice::kProgress) = 77;
    MEM_BU(voice_at(1) + voice::kStarted) = 9;
    EXPECT_EQ(start(kOneShot, emitter, 0x1C8), 1);
    const uint32_t v = voice_at(1);
    EXPECT_EQ(MEM_BU(v + voice::kState), 1u);
    EXPECT_EQ(MEM_BU(v + voice::kHeld), 0u);
    EXPECT_EQ(MEM_BU(v + voice::kVolume), 0xC8u) << "low byte of the volume";
    EXPECT_EQ(MEM_BU(v + voice::kPaused), 0u);
    EXPECT_EQ(MEM_HU(v + voice::kProgress), 0u);
    EXPECT_EQ(MEM_BU(v + voice::kStarted), 0u);
    EXPECT_EQ(MEM_HU(v + voice::kSound), kOneShot);
    EXPECT_EQ(MEM_WU(v + voice::kEmitter), emitter);
    EXPECT_EQ(MEM_W(v + voice::kPosition), 11);
    EXPECT_EQ(MEM_W(v + voice::kPosition + 4), -22);
    EXPECT_EQ(MEM_W(v + voice::kPosition + 8), 33);
    EXPECT_EQ(MEM_BU(emitter + obj::kSoundCount), 1u);
    EXPECT_EQ(MEM_BU(emitter + obj::kHeldSoundCount), 0u);
    EXPECT_EQ(instance_requests, (std::vector<uint32_t>{kOneShot}));

    // Voice 1 is now taken, so the next start gets voice 2; only held effects raise the emitter's
    // held count, which goes from 0 to 1 here.
    EXPECT_EQ(start(kHeld, emitter), 2);
    EXPECT_EQ(MEM_BU(voice_at(2) + voice::kHeld), 1u);
    EXPECT_EQ(MEM_BU(emitter + obj::kSoundCount), 2u);
    EXPECT_EQ(MEM_BU(emitter + obj::kHeldSoundCount), 1u);
}

TEST_F(VoicesTest, RefusedStartsLeaveVoicesAndCountersAlone) {
    // Region flag 0: a one-shot is refused, a held effect starts.
    EXPECT_EQ(start(kOneShot, quiet), -1);
    EXPECT_EQ(MEM_BU(voice_at(0) + voice::kState), 0u);
    EXPECT_EQ(MEM_BU(quiet + obj::kSoundCount), 0u);
    // The region flag refuses only one-shots: the held start on the same quiet emitter succeeds
    // and takes voice 0.
    EXPECT_EQ(start(kHeld, quiet), 0);
    // No instance (bit 7 of the answer).
    instance_answer = 0xFFFFFFFF;
    // Both 0xFFFFFFFF and 0x80 have bit 7 set, so both answers count as no instance; voice 1 stays
    // free and the emitter's counters stay at 0.
    EXPECT_EQ(start(kHeld, emitter), -1);
    instance_answer = 0x80;
    EXPECT_EQ(start(kHeld, emitter), -1);
    EXPECT_EQ(MEM_BU(voice_at(1) + voice::kState), 0u);
    // All voices busy.
    instance_answer = 0;
    occupy_all();
    EXPECT_EQ(start(kHeld, emitter), -1);
    EXPECT_EQ(MEM_BU(emitter + obj::kSoundCount), 0u);
    EXPECT_EQ(MEM_BU(emitter + obj::kHeldSoundCount), 0u);
}

TEST_F(VoicesTest, DuckingFollowsTheSixLoudSounds) {
    // func_8005D540 sets the ducking halfword to 25 for the six listed sounds and leaves it alone
    // for 638 and 0; kDucking is reset before each call, so no case carries over to the next.
    for (const uint32_t snd : {336u, 548u, 639u, 709u, 780u, 840u, 638u, 0u}) {
        MEM_HU(kDucking) = 0;
        call(func_8005D540, {snd});
        const bool loud = snd != 638 && snd != 0;
        EXPECT_EQ(MEM_HU(kDucking), loud ? 25u : 0u) << snd;
    }
    // With table entries set for 638 and 639, start itself applies the same ducking, but only
    // after it has found a voice.
    MEM_HU(kEffectTable + 2 * 639) = 9000;
    MEM_HU(kEffectTable + 2 * 638) = 9000;
    MEM_HU(kDucking) = 0;
    start(638, emitter);
    EXPECT_EQ(MEM_HU(kDucking), 0u);
    start(639, emitter);
    EXPECT_EQ(MEM_HU(kDucking), 25u);
    MEM_HU(kDucking) = 0;
    occupy_all();
    start(639, emitter);
    EXPECT_EQ(MEM_HU(kDucking), 0u) << "no voice found, no ducking";
}

TEST_F(VoicesTest, StoppingAnEmitterReleasesHeldVoicesAndDetachesOneShots) {
    const uint32_t other = objects().add({.region = 1});
    ASSERT_EQ(start(kHeld, emitter), 0);
    ASSERT_EQ(start(kOneShot, other), 1);
    ASSERT_EQ(start(kOneShot, emitter), 2);
    // Held voices on the stopped emitter enter state 3 with a release of 16, while its one-shots
    // keep playing; both lose their emitter link, and the other emitter's voice and count are
    // untouched.
    call(func_8005DD34, {emitter});
    EXPECT_EQ(MEM_BU(voice_at(0) + voice::kState), 3u);
    EXPECT_EQ(MEM_BU(voice_at(0) + voice::kRelease), 16u);
    EXPECT_EQ(MEM_WU(voice_at(0) + voice::kEmitter), 0u);
    EXPECT_EQ(MEM_BU(voice_at(2) + voice::kState), 1u) << "the one-shot plays on";
    EXPECT_EQ(MEM_WU(voice_at(2) + voice::kEmitter), 0u);
    EXPECT_EQ(MEM_WU(voice_at(1) + voice::kEmitter), other);
    EXPECT_EQ(MEM_BU(emitter + obj::kSoundCount), 0u);
    EXPECT_EQ(MEM_BU(emitter + obj::kHeldSoundCount), 0u);
    EXPECT_EQ(MEM_BU(other + obj::kSoundCount), 1u);
}

TEST_F(VoicesTest, ChanceAndRangeOfTheRandomEffect) {
    // Fixed seeds make the sequence of draws repeatable from one run to the next.
    MEM_W(game::util::kSeedA) = 12341234;
    MEM_W(game::util::kSeedB) = 13123123;
    // Chance 255 always plays; a1 == a0 always picks a0.
    for (int i = 0; i < 20; i++) call(func_8005DC14, {kOneShot, kOneShot, 255, emitter});
    // The 20 calls fill the 16 voices, and the last 4 are refused because no voice is free.
    EXPECT_EQ(MEM_BU(emitter + obj::kSoundCount), 16u) << "every call started, until the voices ran out";
    for (uint32_t n = 0; n < kVoiceCount; n++) EXPECT_EQ(MEM_HU(voice_at(n) + voice::kSound), kOneShot);
    // Chance 0 plays only on a draw of 0: with the draw pinned by the mode word.
    MEM_W(game::util::kRandomMode) = 1;
    // Freeing every voice makes voice 0 the one a successful start would take.
    for (uint32_t n = 0; n < kVoiceCount; n++) MEM_BU(voice_at(n) + voice::kState) = 0;
    MEM_W(obj::kFrameCounter) = 1;
    // The draw of 1 fails chance 0; the one-shot would be refused on the quiet region anyway.
    call(func_8005DC14, {kOneShot, kOneShot + 5, 0, quiet});
    call(func_8005DC14, {kHeld, kHeld + 1, 0, quiet});
    EXPECT_EQ(MEM_BU(voice_at(0) + voice::kState), 0u);
    // 255 * 7 = 1785, which is 0 mod 255, so chance 0 passes, and the range kHeld..kHeld + 1 then
    // picks kHeld.
    MEM_W(obj::kFrameCounter) = 255 * 7; // draw mod 255 = 0, mod 1 = 0
    call(func_8005DC14, {kHeld, kHeld + 1, 0, quiet});
    EXPECT_EQ(MEM_BU(voice_at(0) + voice::kState), 1u);
    EXPECT_EQ(MEM_HU(voice_at(0) + voice::kSound), kHeld);
}

TEST_F(VoicesTest, VolumesSaturateAndIgnoreIndicesOutsideTheVoices) {
    const uint32_t v = voice_at(3);
    struct Case {
        MipsFunction* f;
        uint8_t before;
        uint32_t amount;
        uint8_t after;
    };
    // func_8005E67C adds and stops at 255 (245 + 10 = 255, 244 + 10 = 254); func_8005E63C
    // subtracts and stops at 0 (5 - 10 = 0, 11 - 10 = 1).
    for (const Case c :
         {Case{func_8005E67C, 250, 10, 255}, Case{func_8005E67C, 200, 10, 210}, Case{func_8005E67C, 245, 10, 255},
          Case{func_8005E67C, 244, 10, 254}, Case{func_8005E63C, 5, 10, 0}, Case{func_8005E63C, 10, 10, 0},
          Case{func_8005E63C, 11, 10, 1}}) {
        MEM_BU(v + voice::kVolume) = c.before;
        call(c.f, {3, c.amount});
        EXPECT_EQ(MEM_BU(v + voice::kVolume), c.after) << int(c.before) << " by " << c.amount;
    }
    // A failed start's -1 and an index past the last voice touch nothing.
    const uint32_t below = kVoices - kVoiceSize, past = voice_at(16);
    MEM_BU(below + voice::kVolume) = 100;
    MEM_BU(past + voice::kVolume) = 100;
    // As a word, 0xFFFFFFFF is the -1 a refused start returns, and 16 is the first index past the
    // voices; neither index may write outside the voice array.
    for (const uint32_t n : {0xFFFFFFFFu, 16u}) {
        call(func_8005E63C, {n, 10});
        call(func_8005E67C, {n, 10});
    }
    EXPECT_EQ(MEM_BU(below + voice::kVolume), 100u);
    EXPECT_EQ(MEM_BU(past + voice::kVolume), 100u);
}

TEST_F(VoicesTest, SoundTestPauseAndSequenceRecords) {
    ASSERT_EQ(start(kHeld, emitter), 0);
    // func_8005E5F4 returns 1 only when the voice is active and plays the given sound; a free
    // voice and index -1 both give 0.
    EXPECT_EQ(call(func_8005E5F4, {0, kHeld}).v0_32(), 1u);
    EXPECT_EQ(call(func_8005E5F4, {0, kOneShot}).v0_32(), 0u);
    EXPECT_EQ(call(func_8005E5F4, {1, 0}).v0_32(), 0u) << "a free voice plays nothing";
    EXPECT_EQ(call(func_8005E5F4, {0xFFFFFFFF, 0}).v0_32(), 0u);

    // The flag is copied into the paused byte of every voice, whatever its state.
    call(func_8005E6B4, {1});
    for (uint32_t n = 0; n < kVoiceCount; n++) EXPECT_EQ(MEM_BU(voice_at(n) + voice::kPaused), 1u);
    call(func_8005E6B4, {0});
    for (uint32_t n = 0; n < kVoiceCount; n++) EXPECT_EQ(MEM_BU(voice_at(n) + voice::kPaused), 0u);

    for (uint32_t i = 0; i < 8; i++) {
        MEM_BU(kSequenceRecords + 8 * i) = 5;
        MEM_BU(kSequenceRecords + 8 * i + 1) = 1;
    }
    // Only byte 1 of each of the eight 8-byte sequence records is cleared; byte 0 keeps its value
    // of 5.
    call(func_8005E5D0);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(MEM_BU(kSequenceRecords + 8 * i + 1), 0u);
        EXPECT_EQ(MEM_BU(kSequenceRecords + 8 * i), 5u);
    }
}

} // namespace

} // namespace voices_test
