// The envelope mixer: updates inside and beyond a pull's span, volume ramps per group of
// 8 samples, the commands of a sub-frame.
#include "audio_fixture.h"

#include <cmath>

namespace audio_test {
namespace {

class EnvMixerTest : public AudioTest {
protected:
    static constexpr uint32_t kMixer = 0x80500000;
    static constexpr uint32_t kBuffer = 0x80500800;
    static constexpr uint32_t kFrac = 0x80500810;

    void SetUp() override {
        AudioTest::SetUp();
        synth = make_synth({.voices = 1, .updates = 8});
        sources = std::make_unique<StandInSources>(rdram);
        call(func_8003C88C, {kMixer, audio_testing::kHeapRecord});
        call(func_8003DCA0, {kMixer, param::kSetSource, StandInSources::filter(0)});
        h(kBuffer) = 0;
    }
    // Posts an update record from the pool.
    uint32_t post(int32_t time, int16_t type, uint32_t data = 0, uint32_t data2 = 0) {
        // A zero record means the pool, 8 records here, is exhausted.
        const uint32_t rec = call(func_80032D4C).v0_32();
        EXPECT_NE(rec, 0u);
        sw(rec + update::kTime) = time;
        h(rec + update::kType) = type;
        w(rec + update::kData) = data;
        w(rec + update::kData2) = data2;
        call(func_8003DCA0, {kMixer, param::kAddUpdate, rec});
        return rec;
    }
    // A start with all parameters: volume, pan, effect mix, ramp length, wave table.
    uint32_t post_start(int32_t time, int16_t volume, uint8_t pan, uint8_t fx, int32_t length) {
        // The data word carries the bit pattern of 1.0f.
        const uint32_t rec = post(time, param::kStartWithParams, std::bit_cast<uint32_t>(1.0f));
        h(rec + update::kUnity) = 0;
        h(rec + update::kVolume) = volume;
        b(rec + update::kPan) = pan;
        b(rec + update::kFxMix) = fx;
        sw(rec + update::kLength) = length;
        w(rec + update::kWave) = 0x80123400;
        return rec;
    }
    uint32_t pull_mixer(int32_t count, int32_t time) { return pull(func_8003D7A0, kMixer, kBuffer, count, time); }
    // Gain is volume times the equal-power table entry at pan p, shifted right by 15. The left
    // channel uses p and the right uses 127 - p, as the start test shows.
    int32_t g(int32_t volume, int p) { return (volume * audio_testing::equal_power_entry(p)) >> 15; }

    // The integer part of the rate comes back in v0 and its 16-bit fraction is stored at kFrac;
    // from and to go in as doubles.
    int16_t rate(double from, double to, int32_t count) {
        CallArgs args{{0, 0, 0, 0, uint32_t(count), kFrac}, {}, {}, from, to};
        return int16_t(call(func_8003E14C, args).v0_32());
    }
    // Multiplies volume by rate_int + frac / 65536 once for each whole group of 8 samples.
    float ramp(float volume, int32_t samples, int16_t rate_int, uint16_t frac) {
        CallArgs args{{0, uint32_t(samples), uint32_t(int32_t(rate_int)), frac}, volume, {}, {}, {}};
        return call(func_8003E3CC, args).f0;
    }

    using CallArgs = test_support::CallArgs;
    uint32_t synth = 0;
    std::unique_ptr<StandInSources> sources;
};

TEST_F(EnvMixerTest, RampRateIsARatioPerEightSamples) {
    // With count 0 the rate jumps: a target at or above the start gives the maximum 0x7FFF with
    // fraction 0xFFFF, and a lower one gives 0.
    EXPECT_EQ(rate(100.0, 100.0, 0), 0x7FFF);
    EXPECT_EQ(h(kFrac), int16_t(0xFFFF));
    EXPECT_EQ(rate(200.0, 100.0, 0), 0);
    EXPECT_EQ(h(kFrac), 0);

    struct Case {
        double from, to;
        int32_t count;
    };
    for (const Case& c : {Case{1000, 2000, 64}, Case{1, 23170, 448}, Case{30000, 1, 448}, Case{8000, 8000, 160}}) {
        const int16_t r = rate(c.from, c.to, c.count);
        const double per8 = r + uint16_t(h(kFrac)) / 65536.0;
        // The ratio per 8 samples is (to / from)^(8 / count). For example, 1000 to 2000 over 64
        // samples gives 2^(1/8), about 1.0905.
        const double wanted = std::pow(c.to / c.from, 8.0 / c.count);
        EXPECT_NEAR(per8, wanted, wanted * 0.02) << c.from << " -> " << c.to << " over " << c.count;
        // Applied count / 8 times, the ramp ends near its target.
        EXPECT_NEAR(ramp(float(c.from), c.count, r, uint16_t(h(kFrac))), c.to, c.to * 0.1 + 2);
    }
}

TEST_F(EnvMixerTest, RampValueStepsOncePerEightSamples) {
    EXPECT_EQ(ramp(1000.0f, 7, 2, 0), 1000.0f) << "below 8 samples: unchanged";
    EXPECT_EQ(ramp(1000.0f, 0, 2, 0), 1000.0f);
    // 8 samples make one step: 1000 * 2.
    EXPECT_EQ(ramp(1000.0f, 8, 2, 0), 2000.0f);
    EXPECT_EQ(ramp(1000.0f, 15, 2, 0), 2000.0f);
    // 24 samples make three steps, 1000 * 2^3 = 8000, while 15 samples still made only one.
    EXPECT_EQ(ramp(1000.0f, 24, 2, 0), 8000.0f);
    // A rate of 0 + 0x8000 / 65536 = 0.5 applied twice over 16 samples takes 1024 to 256.
    EXPECT_EQ(ramp(1024.0f, 16, 0, 0x8000), 256.0f);
}

TEST_F(EnvMixerTest, MantissaAndExponentHelpers) {
    const uint32_t e = 0x80500820;
    CallArgs args{{0, 0, e}, {}, {}, 12.0, {}};
    // Splits 12 into mantissa 0.75 and exponent 4 (0.75 * 2^4 = 12), writing the exponent to e.
    EXPECT_EQ(call(func_8003E048, args).d0, 0.75);
    EXPECT_EQ(sw(e), 4);
    args.d12 = 0.0;
    sw(e) = 99;
    EXPECT_EQ(call(func_8003E048, args).d0, 0.0);
    EXPECT_EQ(sw(e), 0);
    args.d12 = -0.1;
    // -0.1 = -0.8 * 2^-3.
    EXPECT_EQ(call(func_8003E048, args).d0, -0.8);
    EXPECT_EQ(sw(e), -3);

    // The inverse: 0.75 * 2^4 = 12, and exponent 0 leaves the mantissa as it is.
    EXPECT_EQ(call(func_8003E128, CallArgs{{0, 0, 4}, {}, {}, 0.75, {}}).d0, 12.0);
    EXPECT_EQ(call(func_8003E128, CallArgs{{0, 0, 0}, {}, {}, 0.75, {}}).d0, 0.75);
}

TEST_F(EnvMixerTest, CreationSetsTheRestingState) {
    // Creation sets filter type 4 and sets volumes and rates to 1 rather than 0, with the first
    // flag set and no motion.
    EXPECT_EQ(sw(kMixer + filter::kType), 4);
    EXPECT_EQ(h(kMixer + mixer::kVolume), 1);
    EXPECT_EQ(h(kMixer + mixer::kLeft), 1);
    EXPECT_EQ(h(kMixer + mixer::kRightTarget), 1);
    EXPECT_EQ(h(kMixer + mixer::kLeftRate), 1);
    EXPECT_EQ(sw(kMixer + mixer::kFirst), 1);
    EXPECT_EQ(sw(kMixer + mixer::kMotion), 0);
    EXPECT_NE(w(kMixer + mixer::kState), 0u);
    // A stopped mixer builds nothing.
    EXPECT_EQ(pull_mixer(160, 0), kCmdList);
    EXPECT_TRUE(sources->pulls.empty());
}

TEST_F(EnvMixerTest, StartWithRampLengthZeroSetsTheFinalVolumesAndEmitsTheSubFrame) {
    post_start(0, 20000, 32, 10, 0);
    const uint32_t end = pull_mixer(160, 0);
    // The volume is squared in Q15: 20000 * 20000 >> 15 = 12207.
    const int32_t volume = (20000 * 20000) >> 15;
    const int32_t left = g(volume, 32), right = g(volume, 127 - 32);
    EXPECT_EQ(h(kMixer + mixer::kLeft), left);
    EXPECT_EQ(h(kMixer + mixer::kRight), right);
    EXPECT_EQ(sw(kMixer + mixer::kMotion), 1);
    ASSERT_GE(sources->params.size(), 3u) << "wave table, start and pitch reach the source";
    EXPECT_EQ(sources->params[0].id, param::kSetWaveTable);
    EXPECT_EQ(sources->params[1].id, param::kStart);
    EXPECT_EQ(sources->params[2].id, param::kSetPitch);
    const uint32_t state = w(kMixer + mixer::kState) & 0x1FFFFFFF;
    const uint16_t frac_l = uint16_t(h(kMixer + mixer::kLeftFrac)), frac_r = uint16_t(h(kMixer + mixer::kRightFrac));
    EXPECT_EQ(h(kMixer + mixer::kLeftRate), 0x7FFF) << "length 0: at the target at once";
    // The expected sub-frame is the marker and two setup commands, then volume and rate commands
    // for left and right. Next comes the effect mix from the table at 10 and 117 (127 - 10). Last
    // is the command carrying the physical address of the mixer state.
    EXPECT_EQ(commands(end), (std::vector<Cmd>{marker(0, 160),
                                               {0x08000000, 0x04400140},
                                               {0x08080580, 0x06C00800},
                                               {0x09060000 | uint32_t(left), 0},
                                               {0x09040000 | uint32_t(right), 0},
                                               {0x09020000 | uint32_t(left), 0x7FFF0000u | frac_l},
                                               {0x09000000 | uint32_t(right), 0x7FFF0000u | frac_r},
                                               {0x09080000u | uint32_t(uint16_t(audio_testing::equal_power_entry(10))),
                                                uint32_t(uint16_t(audio_testing::equal_power_entry(117)))},
                                               {0x03090000, state}}));
    // With no update pending, the volume commands are left out, and the final command's second
    // byte goes from 0x09 to 0x08.
    const uint32_t end2 = pull_mixer(160, 160);
    EXPECT_EQ(
        commands(end2),
        (std::vector<Cmd>{marker(0, 160), {0x08000000, 0x04400140}, {0x08080580, 0x06C00800}, {0x03080000, state}}))
        << "volumes are sent only after a change";
}

TEST_F(EnvMixerTest, UpdateBeyondTheSpanStaysQueued) {
    post_start(100, 20000, 64, 0, 0);
    const uint32_t later = post(100 + 200, param::kPan, 10);
    pull_mixer(160, 100);
    // The pull covers samples 100 to 260. The pan update at 300 lies outside it, so it stays at
    // the head of the queue.
    EXPECT_EQ(w(kMixer + mixer::kHead), later) << "200 samples after the pull's time: not in this pull";
    EXPECT_EQ(h(kMixer + mixer::kPan), 64);
    sources->pulls.clear();
    // This pull covers 260 to 420. The update at 300 is 40 samples in, so the source is pulled for
    // 40 samples, the pan changes, then 120 more are pulled and the queue empties.
    pull_mixer(160, 260);
    EXPECT_EQ(w(kMixer + mixer::kHead), 0u);
    EXPECT_EQ(w(kMixer + mixer::kTail), 0u);
    EXPECT_EQ(h(kMixer + mixer::kPan), 10);
    ASSERT_EQ(sources->pulls.size(), 2u) << "audio up to the update, then the rest";
    EXPECT_EQ(sources->pulls[0].count, 40);
    EXPECT_EQ(sources->pulls[1].count, 120);
}

TEST_F(EnvMixerTest, VolumeUpdateMidRampStartsANewSegmentFromTheEstimatedVolume) {
    // A full-volume start ramping over 448 samples, followed at sample 160 by a volume change with
    // its own 448-sample ramp.
    post_start(0, 32767, 64, 0, 448);
    post(160, param::kVolume, 16000, 448);
    pull_mixer(320, 0);
    // Ramp from 1 to g(32766, 64) over 448 samples; after 160 samples (20 steps of 8).
    const double target = g((32767 * 32767) >> 15, 64);
    // The exponential ramp from 1 to the target, after 160 of its 448 samples, stands at
    // target^(160 / 448).
    const double expected = std::pow(target, 160.0 / 448.0);
    EXPECT_NEAR(h(kMixer + mixer::kLeft), expected, expected * 0.1);
    EXPECT_EQ(sw(kMixer + mixer::kLength), 448);
    EXPECT_EQ(sw(kMixer + mixer::kPosition), 160) << "the new segment's position after the rest of the pull";
    // The new target is squared in Q15: 16000 * 16000 >> 15 = 7812.
    EXPECT_EQ(h(kMixer + mixer::kVolume), (16000 * 16000) >> 15);
}

TEST_F(EnvMixerTest, CurrentVolumesNeverStayZero) {
    // Volume 0 and then pan 0 would give zero gains, but the mixer holds the current volumes at 1.
    post_start(0, 0, 64, 0, 0);
    post(0, param::kPan, 0);
    pull_mixer(16, 0);
    EXPECT_EQ(h(kMixer + mixer::kLeft), 1);
    EXPECT_EQ(h(kMixer + mixer::kRight), 1);
}

TEST_F(EnvMixerTest, StopResetsAndFreeRetiresThePhysicalVoice) {
    post_start(0, 20000, 64, 0, 0);
    post(32, param::kStopVoice);
    // pv is read from the free list before the call that follows. Its steal offset is then set so
    // the free can be seen clearing it.
    const uint32_t pv = w(synth + syn::kFreeList);
    call(func_80033138, {synth, kBuffer + 0x40, 0});
    sw(pv + pvoice::kStealOffset) = 512;
    post(48, param::kFreeVoice, pv);
    pull_mixer(64, 0);
    EXPECT_EQ(sw(kMixer + mixer::kMotion), 0);
    EXPECT_EQ(sw(kMixer + mixer::kFirst), 1);
    // A stop at 32 in a 64-sample pull gives one pull of 32 and none after, since the mixer is
    // stopped.
    EXPECT_EQ(sources->pulls.size(), 1u) << "32 samples before the stop, none after";
    EXPECT_EQ(sw(pv + pvoice::kStealOffset), 0);
    EXPECT_EQ(w(synth + syn::kRetiredList), pv);
    int records = 0;
    // Walks the pool through each record's word 0 link.
    for (uint32_t r = w(synth + syn::kUpdatePool); r != 0; r = w(r)) records++;
    EXPECT_EQ(records, 8) << "every record went back to the pool";
}

} // namespace
} // namespace audio_test
