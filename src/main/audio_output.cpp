#include "audio_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace shell {

AudioOutput::AudioOutput(AudioSink& sink, uint32_t device_rate, std::function<float()> volume_percent)
    : sink_(sink), volume_percent_(std::move(volume_percent)), device_rate_(device_rate),
      position_(uint64_t(device_rate)) {
    if (device_rate_ == 0) {
        std::printf("Error creating SDL audio converter: %s\n", "device sample rate is 0");
        throw std::runtime_error("Error creating SDL audio converter");
    }
    set_frequency(game_rate_);
}

void AudioOutput::set_frequency(uint32_t game_rate) {
    // A rate of 0 would never advance the stream (and divides the backlog counts).
    if (game_rate == 0) {
        std::printf("Error creating SDL audio converter: %s\n", "game sample rate is 0");
        throw std::runtime_error("Error creating SDL audio converter");
    }
    // The position is a fraction of an input frame, whatever the rate: the stream goes on
    // from where it is, only the step changes.
    game_rate_ = game_rate;
}

uint32_t AudioOutput::backlog_halvings(uint64_t queued_bytes, uint32_t game_rate) {
    // Tenths of a second queued, counting the device's bytes as 8-byte frames at the
    // game's rate. 64-bit so that long backlogs cannot overflow.
    const uint64_t tenths = ((queued_bytes / 8) * 1000000 / game_rate) / 100000;
    // Beyond 31 halvings nothing of a batch would be left anyway.
    return static_cast<uint32_t>(std::min<uint64_t>(tenths, 31));
}

void AudioOutput::queue_samples(const int16_t* samples, uint32_t count) {
    const uint32_t frames = count / 2;
    const size_t input_frames = size_t(kHistoryFrames) + frames;
    if (input_.size() < 2 * input_frames) {
        input_.resize(2 * input_frames);
    }
    float* in = input_.data();
    std::memcpy(in, history_, sizeof(history_));

    const float volume = volume_percent_() / 100.0f;
    float* fresh = in + 2 * kHistoryFrames;
    for (uint32_t k = 0; k < frames; k++) {
        fresh[2 * k] = samples[2 * k + 1] / 32768.0f * volume;
        fresh[2 * k + 1] = samples[2 * k] / 32768.0f * volume;
    }
    std::memcpy(history_, in + 2 * (input_frames - kHistoryFrames), sizeof(history_));

    // Output frame at input position p = i + f (f in [0, 1)) interpolates the four frames
    // i - 1 .. i + 2 with a cubic Hermite curve, which passes through frame i at f = 0: at
    // equal rates the samples pass unchanged, two frames late. Frame i + 2 must be in this
    // batch, so positions run up to (but not including) frame `frames` + 1; the rest waits
    // for the next batch, whose first frames continue the same positions.
    const uint64_t rate = device_rate_;
    const uint64_t step = game_rate_;
    const uint64_t end = (uint64_t(frames) + 1) * rate;
    uint64_t p = position_;
    const uint64_t produced = p < end ? (end - p + step - 1) / step : 0;
    if (output_.size() < 2 * produced) {
        output_.resize(2 * produced);
    }
    float* out = output_.data();
    const float inv_rate = 1.0f / static_cast<float>(rate);
    if (step == rate && p % rate == 0) {
        // Equal rates on whole frames: the samples pass as they are.
        std::memcpy(out, in + 2 * (p / rate), produced * 2 * sizeof(float));
        p += produced * step;
    } else {
        for (uint64_t n = 0; n < produced; n++, p += step) {
            const uint64_t i = p / rate;
            const float f = static_cast<float>(p - i * rate) * inv_rate;
            const float* x = in + 2 * (i - 1);
            for (int c = 0; c < 2; c++) {
                const float xm = x[c], x0 = x[2 + c], x1 = x[4 + c], x2 = x[6 + c];
                const float c1 = 0.5f * (x1 - xm);
                const float c2 = xm - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
                const float c3 = 0.5f * (x2 - xm) + 1.5f * (x0 - x1);
                out[2 * n + c] = ((c3 * f + c2) * f + c1) * f + x0;
            }
        }
    }
    position_ = p - uint64_t(frames) * rate;

    // Whole frames only: a part of a frame would shift every later sample of the device's
    // stream off its place.
    uint64_t kept = produced;
    const uint32_t halvings = backlog_halvings(sink_.queued_bytes(), game_rate_);
    if (halvings > 0) {
        kept = produced >> halvings;
        const uint64_t stride = uint64_t(2) << halvings; // floats between kept frames
        for (uint64_t i = 0; i < kept; i++) {
            out[2 * i] = out[i * stride];
            out[2 * i + 1] = out[i * stride + 1];
        }
    }
    const uint64_t bytes = kept * 8;
    if (bytes > 0) {
        sink_.queue(out, static_cast<uint32_t>(bytes));
    }
}

uint32_t AudioOutput::frames_remaining() const {
    const uint64_t x = uint64_t(sink_.queued_bytes()) * game_rate_ / device_rate_;
    const uint64_t b = game_rate_ / 50;
    if (x > 8 * b) {
        return static_cast<uint32_t>(std::min<uint64_t>(b, (x - 8 * b) / 8));
    }
    return 0;
}

} // namespace shell
