#include "audio_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

class FakeSink : public shell::AudioSink {
public:
    uint32_t queued_bytes() const override { return backlog; }
    void queue(const void* data, uint32_t bytes) override {
        EXPECT_EQ(bytes % 8, 0u) << "a part of a stereo frame was queued";
        const float* f = static_cast<const float*>(data);
        call_starts.push_back(queued.size());
        queued.insert(queued.end(), f, f + bytes / sizeof(float));
        calls++;
    }
    uint32_t backlog = 0;
    std::vector<float> queued;
    std::vector<size_t> call_starts; // index in `queued` where each call's floats begin
    int calls = 0;
};

// Samples as game memory holds them: each stereo pair word-swapped (right, left).
std::vector<int16_t> game_samples(int first, int frames) {
    std::vector<int16_t> s;
    for (int i = 0; i < frames; i++) {
        const int16_t left = static_cast<int16_t>((first + i) * 64);
        const int16_t right = static_cast<int16_t>(-(first + i) * 64);
        s.push_back(right);
        s.push_back(left);
    }
    return s;
}

std::vector<float> expected_floats(int first, int frames, float volume) {
    std::vector<float> f;
    for (int i = 0; i < frames; i++) {
        f.push_back(static_cast<int16_t>((first + i) * 64) / 32768.0f * volume);
        f.push_back(static_cast<int16_t>(-(first + i) * 64) / 32768.0f * volume);
    }
    return f;
}

TEST(AudioOutput, StreamIsContinuousAcrossCalls) {
    FakeSink sink;
    shell::AudioOutput out(sink, 48000, [] { return 50.0f; });
    auto a = game_samples(1, 100);
    auto b = game_samples(101, 100);
    out.queue_samples(a.data(), static_cast<uint32_t>(a.size()));
    out.queue_samples(b.data(), static_cast<uint32_t>(b.size()));

    // Two silent frames of the initial history lead; the last two frames wait for the next call.
    std::vector<float> expected(4, 0.0f);
    auto all = expected_floats(1, 200, 0.5f);
    expected.insert(expected.end(), all.begin(), all.end() - 4);
    ASSERT_EQ(sink.queued.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        ASSERT_FLOAT_EQ(sink.queued[i], expected[i]) << i;
    }
}

TEST(AudioOutput, BacklogKeepsEveryNthFrame) {
    struct Case {
        double seconds_queued;
        uint32_t keep_every;
    };
    for (Case c : {Case{0.09, 1}, Case{0.1, 2}, Case{0.2, 4}, Case{0.35, 8}}) {
        FakeSink sink;
        sink.backlog = static_cast<uint32_t>(c.seconds_queued * 48000) * 8;
        shell::AudioOutput out(sink, 48000, [] { return 100.0f; });
        auto s = game_samples(0, 256);
        out.queue_samples(s.data(), static_cast<uint32_t>(s.size()));
        const size_t full = 256 * 2; // floats that would be queued without a backlog
        ASSERT_EQ(sink.queued.size(), full / c.keep_every) << c.seconds_queued;
        // Output frame i is input stream frame i * keep_every (the stream starts with two history frames).
        for (size_t i = 1; i < sink.queued.size() / 2; i++) {
            const int stream_frame = static_cast<int>(i * c.keep_every) - 2;
            if (stream_frame < 0) continue; // still the silent initial history
            ASSERT_FLOAT_EQ(sink.queued[2 * i], static_cast<int16_t>(stream_frame * 64) / 32768.0f)
                << c.seconds_queued << " frame " << i;
        }
    }
}

TEST(AudioOutput, BacklogQueuesWholeFramesWhateverTheBatchLength) {
    // Each tenth of a second queued halves the batch once; 253 frames halve to no whole count.
    for (const uint32_t tenths : {1u, 2u, 3u}) {
        FakeSink sink;
        sink.backlog = tenths * 4800 * 8;
        shell::AudioOutput out(sink, 48000, [] { return 100.0f; });
        auto s = game_samples(0, 253);
        out.queue_samples(s.data(), static_cast<uint32_t>(s.size()));
        ASSERT_EQ(sink.calls, 1) << tenths;
        EXPECT_EQ(sink.queued.size() % 2, 0u) << tenths;
    }
}

TEST(AudioOutput, LongBacklogNeitherOverflowsNorShiftsPastTheWord) {
    EXPECT_EQ(shell::AudioOutput::backlog_halvings(0, 48000), 0u);
    EXPECT_EQ(shell::AudioOutput::backlog_halvings(4800 * 8, 48000), 1u);
    // 5 s at 48 kHz: the product exceeds 32 bits.
    EXPECT_EQ(shell::AudioOutput::backlog_halvings(5ull * 48000 * 8, 48000), 31u);
    EXPECT_EQ(shell::AudioOutput::backlog_halvings(5ull * 48000 * 8, 480000), 5u);
    FakeSink sink;
    sink.backlog = 5 * 48000 * 8;
    shell::AudioOutput out(sink, 48000, [] { return 100.0f; });
    auto s = game_samples(0, 448);
    out.queue_samples(s.data(), static_cast<uint32_t>(s.size()));
    EXPECT_TRUE(sink.queued.empty());
}

TEST(AudioOutput, FramesRemainingBeyondTheReserve) {
    FakeSink sink;
    shell::AudioOutput out(sink, 48000, [] { return 100.0f; });
    const uint32_t frame20ms = 48000 / 50;
    struct Case {
        uint32_t queued_frames;
        uint32_t expected;
    };
    for (Case c : {Case{0, 0}, Case{frame20ms, 0}, Case{frame20ms + 10, 10}, Case{10 * frame20ms, frame20ms}}) {
        sink.backlog = c.queued_frames * 8;
        EXPECT_EQ(out.frames_remaining(), c.expected) << c.queued_frames;
    }
}

TEST(AudioOutput, ResamplesToTheDeviceRate) {
    FakeSink sink;
    shell::AudioOutput out(sink, 48000, [] { return 100.0f; });
    out.set_frequency(32000);
    auto s = game_samples(0, 320);
    out.queue_samples(s.data(), static_cast<uint32_t>(s.size()));
    // 320 frames at 32 kHz are 480 at 48 kHz; a linear ramp stays a ramp at two-thirds the slope.
    ASSERT_EQ(sink.queued.size(), 480u * 2);
    for (size_t n = 8; n < 480; n++) {
        EXPECT_NEAR(sink.queued[2 * n] - sink.queued[2 * n - 2], 64 / 32768.0 * 2 / 3, 1e-6) << n;
    }
}

// The game switches from 32 kHz to 48 kHz mid-stream, carrying on a ramp that rises at the
// same speed in real time: the output rises evenly throughout and its length is the
// device time of all the input.
TEST(AudioOutput, RateChangeContinuesTheStream) {
    FakeSink sink;
    shell::AudioOutput out(sink, 48000, [] { return 100.0f; });
    auto ramp = [](int first, int frames, int slope) {
        std::vector<int16_t> s;
        for (int i = 0; i < frames; i++) {
            const auto v = static_cast<int16_t>((first + i) * slope);
            s.push_back(v);
            s.push_back(v);
        }
        return s;
    };
    out.set_frequency(32000);
    auto a = ramp(0, 321, 30);
    out.queue_samples(a.data(), static_cast<uint32_t>(a.size()));
    out.set_frequency(48000);
    auto b = ramp(0, 500, 20);
    for (auto& v : b) v = static_cast<int16_t>(v + 321 * 30);
    out.queue_samples(b.data(), static_cast<uint32_t>(b.size()));
    // 321 frames at 32 kHz are 481.5 device frames, 500 at 48 kHz are 500.
    ASSERT_EQ(sink.queued.size() / 2, 982u);
    // The new rate applies from the output that follows the switch (frame 482, which reads
    // the frames from two before the switch on): around it the steps may be off by up to
    // a whole step, the shift of half a frame that the switch's timing leaves open; before
    // and after, they are even.
    const double slope = 20 / 32768.0;
    for (size_t n = 8; n < 982; n++) {
        const double step = sink.queued[2 * n] - sink.queued[2 * n - 2];
        const bool at_switch = n >= 482 && n <= 486;
        EXPECT_NEAR(step, slope, (at_switch ? 1.0 : 0.01) * slope) << n;
    }
}

TEST(AudioOutput, RateOfZeroIsRefusedAndTheStreamGoesOn) {
    FakeSink sink;
    shell::AudioOutput out(sink, 48000, [] { return 100.0f; });
    auto a = game_samples(1, 100);
    out.queue_samples(a.data(), static_cast<uint32_t>(a.size()));
    try {
        out.set_frequency(0);
        FAIL() << "no error for a rate of 0";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error creating SDL audio converter");
    }
    auto b = game_samples(101, 100);
    out.queue_samples(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(sink.queued.size(), 400u);
    EXPECT_FLOAT_EQ(sink.queued.back(), -198 * 64 / 32768.0f);
}

// A sine fed in the game's batches must come out as one smooth sine: the step from
// the last frame of a batch to the first frame of the next may be no rougher than the
// steps inside the batches.
TEST(AudioOutput, BatchSeamsAreAsSmoothAsTheInterior) {
    constexpr double kPi = 3.14159265358979323846;
    struct Case {
        uint32_t game_rate;
        double tone_hz;
    };
    for (Case c : {Case{22050, 3000.0}, Case{32000, 1000.0}, Case{44100, 5000.0}, Case{48000, 3000.0}}) {
        FakeSink sink;
        shell::AudioOutput out(sink, 48000, [] { return 100.0f; });
        out.set_frequency(c.game_rate);
        const uint32_t batches[] = {441, 432, 544, 488, 460, 512, 437, 501};
        uint64_t fed = 0;
        for (int round = 0; round < 12; round++) {
            for (uint32_t frames : batches) {
                std::vector<int16_t> s;
                for (uint32_t i = 0; i < frames; i++) {
                    const double v = 16000.0 * std::sin(2 * kPi * c.tone_hz * double(fed + i) / c.game_rate);
                    const auto left = static_cast<int16_t>(std::lround(v));
                    s.push_back(static_cast<int16_t>(-left)); // right, then left: the word swap
                    s.push_back(left);
                }
                out.queue_samples(s.data(), static_cast<uint32_t>(s.size()));
                fed += frames;
            }
        }
        // Exactly the device's rate over time: one output frame per device tick of input.
        const uint64_t expected_frames = (fed * 48000 + c.game_rate - 1) / c.game_rate;
        EXPECT_EQ(sink.queued.size() / 2, expected_frames) << c.game_rate;

        // For a pure sine y[n+1] = 2cos(w) y[n] - y[n-1]; what is left is the resampling error.
        const double w = 2 * kPi * c.tone_hz / 48000;
        std::vector<float> left;
        for (size_t i = 0; i < sink.queued.size(); i += 2) {
            left.push_back(sink.queued[i]);
            ASSERT_FLOAT_EQ(sink.queued[i + 1], -sink.queued[i]) << i;
        }
        auto residual = [&](size_t n) { return std::fabs(left[n + 1] - 2 * std::cos(w) * left[n] + left[n - 1]); };
        std::vector<bool> at_seam(left.size(), false);
        for (size_t start : sink.call_starts) {
            const size_t frame = start / 2;
            for (size_t n = frame - 1; n <= frame + 1 && n < left.size(); n++) {
                at_seam[n] = true;
            }
        }
        const size_t settled = 64; // the stream begins from silence
        double interior = 0.0;
        for (size_t n = settled; n + 1 < left.size(); n++) {
            if (!at_seam[n]) interior = std::max(interior, residual(n));
        }
        ASSERT_GT(interior, 0.0);
        int seams = 0;
        for (size_t n = settled; n + 1 < left.size(); n++) {
            if (at_seam[n]) {
                seams++;
                EXPECT_LE(residual(n), 1.25 * interior + 1e-4) << c.game_rate << " frame " << n;
            }
        }
        EXPECT_GT(seams, 200) << c.game_rate;
    }
}

} // namespace
