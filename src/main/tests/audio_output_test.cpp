#include "audio_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class FakeSink : public shell::AudioSink {
public:
    uint32_t queued_bytes() const override { return backlog; }
    void queue(const void* data, uint32_t bytes) override {
        const float* f = static_cast<const float*>(data);
        queued.insert(queued.end(), f, f + bytes / sizeof(float));
        calls++;
    }
    uint32_t backlog = 0;
    std::vector<float> queued;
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
    EXPECT_EQ(out.skip(), 4u);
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
    EXPECT_EQ(out.skip(), 6u);
    auto s = game_samples(0, 320);
    out.queue_samples(s.data(), static_cast<uint32_t>(s.size()));
    // 328 frames at 32 kHz become about 492 at 48 kHz, less the 6 skipped floats' worth at both ends.
    EXPECT_NEAR(static_cast<double>(sink.queued.size()), 328 * 1.5 * 2 - 12, 24);
}

} // namespace
