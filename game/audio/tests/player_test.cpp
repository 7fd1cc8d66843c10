// The sound player's event handling on a synthesizer built from a one-sound bank.
#include "audio_fixture.h"

#include <audio_testing/bank_builder.h>

namespace audio_test {
namespace {

class PlayerTest : public AudioTest {
protected:
    // Fixed addresses for the player, its configuration, the event being handled, the bank file
    // and its wave data.
    static constexpr uint32_t kPlayer = 0x80500000;
    static constexpr uint32_t kPlayerConfig = 0x80500100;
    static constexpr uint32_t kEvent = 0x80500200;
    static constexpr uint32_t kFile = 0x80510000;
    static constexpr uint32_t kWaves = 0x80520000;

    // Builds a two-voice synthesizer and a one-sound bank on a 4000-byte raw wave. It then creates
    // the player with room for `events` queue items and fills in the first player state.
    void build(const audio_testing::EnvelopeSpec& env, uint8_t sound_pan = 64, int32_t events = 16) {
        synth = make_synth({.voices = 2, .updates = 64});
        audio_testing::BankBuilder bb;
        const size_t wave = bb.add_wave({.type = 1, .data = std::vector<uint8_t>(4000)});
        const size_t snd = bb.add_sound({.envelope = env, .wave = wave, .pan = sound_pan, .volume = 100});
        bb.add_bank({.instruments = {bb.add_instrument({{snd}})}});
        const auto file = bb.write(rdram, kFile, kWaves);
        call(get_function(audio_testing::kRelocateBankFile), {kFile, kWaves});
        sound = kFile + file.sounds[0];
        sw(kPlayerConfig) = 2;
        sw(kPlayerConfig + 4) = events;
        w(kPlayerConfig + 8) = audio_testing::kHeapRecord;
        call(get_function(audio_testing::kCreateSoundPlayer), {kPlayer, kPlayerConfig});
        // The states word points to the first state; the next one follows at sstate::kSize.
        state = w(kPlayer + player::kStates);
        w(state + sstate::kSound) = sound;
        h(state + sstate::kPriority) = 5;
        f(state + sstate::kPitch) = 1.0f;
        b(state + sstate::kPan) = 64;
        b(state + sstate::kFxMix) = 0;
        h(state + sstate::kVolume) = 25800;
        sw(state + sstate::kState) = 0;
    }
    // Clears the 16-byte event, fills in its type, state and data word, then runs the player's
    // event handler on it. An st of 0 means the built state.
    void handle(int16_t type, uint32_t data = 0, uint32_t st = 0) {
        for (uint32_t k = 0; k < 16; k += 4) w(kEvent + k) = 0;
        h(kEvent + event::kType) = type;
        w(kEvent + event::kState) = st != 0 ? st : state;
        w(kEvent + event::kData) = data;
        call(func_800320EC, {kPlayer, kEvent});
    }
    // Queued events (type, state, delay) of the player.
    struct Queued {
        int16_t type;
        uint32_t state;
        int32_t delay;
        bool operator==(const Queued&) const = default;
    };
    std::vector<Queued> queued() {
        std::vector<Queued> out;
        // Posted items link through their first word and carry a copy of their event. Each delay
        // is relative to the item before, as the release test shows.
        for (uint32_t i = w(kPlayer + player::kQueue + evq::kPosted); i != 0; i = w(i)) {
            out.push_back({h(i + evq::kItemEvent), w(i + evq::kItemEvent + event::kState), sw(i + evq::kItemDelay)});
        }
        return out;
    }
    uint32_t pv() { return w(state + voice::kPhysical); }
    // The data of the updates of one type on the voice's mixer.
    std::vector<uint32_t> updates_of(int16_t type, uint32_t field = update::kData) {
        std::vector<uint32_t> out;
        for (uint32_t r = w(pv() + pvoice::kMixer + mixer::kHead); r != 0; r = w(r)) {
            if (h(r + update::kType) == type) out.push_back(w(r + field));
        }
        return out;
    }

    uint32_t synth = 0, sound = 0, state = 0;
};

// Creation registers the player on the synthesizer and holds the periodic event, type 5, due in
// 16000. Nothing is posted yet.
TEST_F(PlayerTest, CreationQueuesThePeriodicEvent) {
    build({});
    EXPECT_EQ(w(synth + syn::kPlayers), kPlayer);
    EXPECT_EQ(h(kPlayer + player::kEvent), 5);
    EXPECT_EQ(sw(kPlayer + player::kNextDelay), 16000);
    EXPECT_TRUE(queued().empty());
}

TEST_F(PlayerTest, PlayStartsTheVoiceAndSchedulesTheDecay) {
    // Worked numbers: the volume is 25800 × attack level 100 / 127. The 20000 attack gives a
    // 640-sample ramp, and at pitch 2.0 (bits 0x40000000) a decay event after 20000 / 2 = 10000.
    build({.attack_time = 20000, .decay_time = 100000, .release_time = 50000, .attack_level = 100, .decay_level = 50});
    f(state + sstate::kPitch) = 2.0f;
    handle(0);
    EXPECT_EQ(sw(state + sstate::kState), 1);
    ASSERT_NE(pv(), 0u);
    EXPECT_EQ(updates_of(param::kStartVoice), std::vector<uint32_t>{w(sound + sound::kWaveTable)});
    EXPECT_EQ(updates_of(param::kVolume), std::vector<uint32_t>{25800 * 100 / 127});
    EXPECT_EQ(updates_of(param::kVolume, update::kData2), std::vector<uint32_t>{640}) << "20 ms at 32 kHz";
    EXPECT_EQ(updates_of(param::kSetPitch), std::vector<uint32_t>{0x40000000});
    EXPECT_EQ(updates_of(param::kPan), std::vector<uint32_t>{64});
    EXPECT_EQ(queued(), (std::vector<Queued>{{6, state, 10000}})) << "the attack time scaled by the pitch";

    // A second play while playing, or a play without a sound, does nothing.
    handle(0);
    EXPECT_EQ(updates_of(param::kStartVoice).size(), 1u);
    // build gives the state after the built one no sound.
    const uint32_t other = state + sstate::kSize;
    handle(0, 0, other);
    EXPECT_EQ(w(other + voice::kPhysical), 0u);
    EXPECT_EQ(queued().size(), 1u);
}

TEST_F(PlayerTest, PanIsTheSumAroundTheCentreClamped) {
    struct Case {
        uint8_t sound_pan, state_pan;
        uint32_t played;
    };
    // The played pan is sound pan + state pan − 64, clamped to 0..127. So 100 + 100 − 64 = 136
    // gives 127, 10 + 20 − 64 = −34 gives 0, and 64 + 70 − 64 = 70.
    for (const Case& c : {Case{100, 100, 127}, Case{10, 20, 0}, Case{64, 70, 70}}) {
        build({}, c.sound_pan);
        b(state + sstate::kPan) = c.state_pan;
        handle(0);
        EXPECT_EQ(updates_of(param::kPan), std::vector<uint32_t>{c.played})
            << int(c.sound_pan) << "+" << int(c.state_pan);
        // Memory is big-endian, so the byte at +0x08 is the data word's top byte. The new pan
        // plays as sound pan + 127 − 64, clamped.
        handle(2, 0x7F000000 >> 24 << 24); // pan event: the byte at +0x08
        EXPECT_EQ(b(state + sstate::kPan), 0x7F);
        EXPECT_EQ(updates_of(param::kPan).back(), uint32_t(std::clamp(c.sound_pan + 127 - 64, 0, 127)));
        w(kSynthesizerWord) = 0;
    }
}

TEST_F(PlayerTest, PitchBelowTheFloorBecomesATenThousandth) {
    build({});
    // A pitch of 0 or below is stored as 0x38D1B717, the floor the test's name describes.
    handle(4, std::bit_cast<uint32_t>(0.0f));
    EXPECT_EQ(w(state + sstate::kPitch), 0x38D1B717u);
    EXPECT_EQ(pv(), 0u) << "not playing: only the state changes";
    handle(0);
    EXPECT_EQ(updates_of(param::kSetPitch), std::vector<uint32_t>{0x38D1B717u});
    // Now that the voice plays, the negative pitch and 1.5 (bits 0x3FC00000) each add one
    // set-pitch update.
    handle(4, std::bit_cast<uint32_t>(-3.0f));
    handle(4, std::bit_cast<uint32_t>(1.5f));
    EXPECT_EQ(updates_of(param::kSetPitch), (std::vector<uint32_t>{0x38D1B717u, 0x38D1B717u, 0x3FC00000u}));
}

TEST_F(PlayerTest, DecayOfMinusOneSustainsUntilReleased) {
    build({.attack_time = 1000, .decay_time = -1, .release_time = 2000, .attack_level = 127, .decay_level = 60});
    handle(0);
    const size_t volumes = updates_of(param::kVolume).size();
    call(func_8003E670, {kPlayer + player::kQueue});
    // The decay is delivered by hand. With a decay time of −1 it sets no volume and posts no
    // release.
    handle(6);
    EXPECT_EQ(updates_of(param::kVolume).size(), volumes);
    EXPECT_TRUE(queued().empty());
    // Release ramps to 0, sets state 2 and posts type 7 after the 2000 release time at pitch 1.
    handle(1);
    EXPECT_EQ(updates_of(param::kVolume).back(), 0u);
    EXPECT_EQ(sw(state + sstate::kState), 2);
    EXPECT_EQ(queued(), (std::vector<Queued>{{7, state, 2000}}));
}

TEST_F(PlayerTest, DecayRampsToTheDecayLevelAndSchedulesTheRelease) {
    build({.attack_time = 1000, .decay_time = 3000, .release_time = 2000, .attack_level = 127, .decay_level = 60});
    handle(0);
    call(func_8003E670, {kPlayer + player::kQueue});
    handle(6);
    // 25800 × 60 / 127 = 12188. The release follows after the 3000 decay time.
    EXPECT_EQ(updates_of(param::kVolume).back(), uint32_t(25800 * 60 / 127));
    EXPECT_EQ(queued(), (std::vector<Queued>{{1, state, 3000}}));
    // The shift by 16 puts the volume in the data word's top half. The new level keeps the decay
    // factor: 10000 × 60 / 127.
    handle(3, 10000u << 16); // volume event: the halfword at +0x08
    EXPECT_EQ(h(state + sstate::kVolume), 10000);
    EXPECT_EQ(updates_of(param::kVolume).back(), uint32_t(10000 * 60 / 127));
    // Times become samples at 32 per 1000, as 20000 gave 640 in the play test.
    EXPECT_EQ(updates_of(param::kVolume, update::kData2).back(), 32u) << "1000 us ramp";
}

TEST_F(PlayerTest, ReleaseWithoutReleaseTimeEndsAtOnceAndPurgesItsEvents) {
    build({.attack_time = 1000, .decay_time = 5000, .release_time = 0});
    handle(0);
    const uint32_t other = state + sstate::kSize;
    for (uint32_t k = 0; k < 16; k += 4) w(kEvent + k) = 0;
    h(kEvent) = 8;
    w(kEvent + 4) = other;
    // The queue stores delays relative to the item before, so the 4000 shows as 3000 after the
    // decay's 1000.
    call(func_8003E564, {kPlayer + player::kQueue, kEvent, 4000});
    ASSERT_EQ(queued(), (std::vector<Queued>{{6, state, 1000}, {8, other, 3000}}));
    const uint32_t voice_pv = pv();
    // With a release time of 0 the voice ends at once and its pending decay is removed. The
    // removed 1000 goes back onto the next item, restoring 4000.
    handle(1);
    EXPECT_EQ(sw(state + sstate::kState), 0);
    EXPECT_EQ(w(state + voice::kPhysical), 0u);
    EXPECT_EQ(w(synth + syn::kRetiredList), voice_pv) << "freed at once (no steal offset)";
    EXPECT_EQ(queued(), (std::vector<Queued>{{8, other, 4000}})) << "its decay removed, the other's time kept";
}

TEST_F(PlayerTest, ScaledTimes) {
    build({});
    struct Case {
        int32_t time;
        float pitch;
        int32_t scaled;
    };
    for (const Case& c : {Case{1000, 0.5f, 2000}, Case{1000, 3.0f, 333}, Case{-600, 2.0f, -300},
                          Case{1000000, 0.0001f, 0x7FFFFFFF}, Case{0x7FFFFFFF, 1.0f, 0x7FFFFFFF}}) {
        // The time is divided by the pitch, truncated and saturated: 1000 / 3 gives 333, and 1000
        // / 0.0001 overflows to 0x7FFFFFFF.
        EXPECT_EQ(call(func_800325EC, {uint32_t(c.time), std::bit_cast<uint32_t>(c.pitch)}).v0_s32(), c.scaled)
            << c.time << " / " << c.pitch;
    }
}

TEST_F(PlayerTest, HandlerRepostsThePeriodicEventAndRunsEverythingDue) {
    build({.attack_time = 1000, .decay_time = 5000, .release_time = 0});
    // Due now: a play; the held event is the periodic one.
    for (uint32_t k = 0; k < 16; k += 4) w(kEvent + k) = 0;
    w(kEvent + 4) = state;
    // A zeroed event is type 0, a play, posted with no delay.
    call(func_8003E564, {kPlayer + player::kQueue, kEvent, 0});
    // The handler runs the play and returns the time to the decay. It holds the decay's type 6 and
    // re-posts the periodic event, whose 16000 is stored as 15000 after the decay's 1000.
    EXPECT_EQ(call(func_80032068, {kPlayer}).v0_s32(), 0 + 1000) << "the decay is next";
    EXPECT_EQ(sw(state + sstate::kState), 1);
    EXPECT_EQ(h(kPlayer + player::kEvent), 6);
    EXPECT_EQ(queued(), (std::vector<Queued>{{5, 0, 15000}}));
    EXPECT_EQ(sw(kPlayer + player::kTime), 1000);
}

TEST_F(PlayerTest, LostPeriodicEventDoesNotHangTheHandler) {
    build({}, 64, 3);
    // Fill every free item: the periodic event's re-post will be lost.
    for (int i = 0; i < 3; i++) {
        for (uint32_t k = 0; k < 16; k += 4) w(kEvent + k) = 0;
        h(kEvent) = 8;
        w(kEvent + 4) = state;
        call(func_8003E564, {kPlayer + player::kQueue, kEvent, 0});
    }
    // After running the three, the handler still returns the full 16000 and holds type 5 again,
    // although its re-post found no free item.
    EXPECT_EQ(call(func_80032068, {kPlayer}).v0_s32(), 16000);
    EXPECT_EQ(h(kPlayer + player::kEvent), 5) << "the periodic event is back";
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(call(func_80032068, {kPlayer}).v0_s32(), 16000) << "and keeps going";
    EXPECT_EQ(queued().size(), 0u);
}

} // namespace
} // namespace audio_test
