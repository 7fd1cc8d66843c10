#include "audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace shell {

struct AudioOutput::Converter {
    SDL_AudioCVT cvt{};
};

AudioOutput::AudioOutput(AudioSink& sink, uint32_t device_rate, std::function<float()> volume_percent)
    : sink_(sink), volume_percent_(std::move(volume_percent)), device_rate_(device_rate),
      converter_(std::make_unique<Converter>()) {
    set_frequency(game_rate_);
}

AudioOutput::~AudioOutput() = default;

void AudioOutput::set_frequency(uint32_t game_rate) {
    game_rate_ = game_rate;
    if (SDL_BuildAudioCVT(&converter_->cvt, AUDIO_F32LSB, 2, static_cast<int>(game_rate), AUDIO_F32LSB, 2,
                          static_cast<int>(device_rate_)) < 0) {
        std::printf("Error creating SDL audio converter: %s\n", SDL_GetError());
        throw std::runtime_error("Error creating SDL audio converter");
    }
    skip_ = device_rate_ * 4 / game_rate;
}

uint32_t AudioOutput::backlog_halvings(uint64_t queued_bytes, uint32_t game_rate) {
    // Tenths of a second queued, counting the device's bytes as 8-byte frames at the
    // game's rate. 64-bit so that long backlogs cannot overflow.
    const uint64_t tenths = ((queued_bytes / 8) * 1000000 / game_rate) / 100000;
    // Beyond 31 halvings nothing of a batch would be left anyway.
    return static_cast<uint32_t>(std::min<uint64_t>(tenths, 31));
}

void AudioOutput::queue_samples(const int16_t* samples, uint32_t count) {
    SDL_AudioCVT& cvt = converter_->cvt;
    const size_t mult = static_cast<size_t>(std::max(cvt.len_mult, 1));
    const size_t needed = std::max<size_t>(count + 8, (count + 8) * mult);
    if (buffer_.size() < needed) {
        buffer_.resize(needed, 0.0f);
    }
    float* buffer = buffer_.data();
    std::memcpy(buffer, history_, sizeof(history_));

    const float volume = volume_percent_() / 100.0f;
    for (uint32_t k = 0; k < count / 2; k++) {
        buffer[8 + 2 * k] = samples[2 * k + 1] / 32768.0f * volume;
        buffer[8 + 2 * k + 1] = samples[2 * k] / 32768.0f * volume;
    }
    std::memcpy(history_, buffer + count, sizeof(history_));

    cvt.buf = reinterpret_cast<Uint8*>(buffer);
    cvt.len = static_cast<int>((count + 8) * sizeof(float));
    if (SDL_ConvertAudio(&cvt) < 0) {
        std::printf("Error using SDL audio converter: %s\n", SDL_GetError());
        throw std::runtime_error("Error using SDL audio converter");
    }

    float* start = buffer + skip_;
    const uint64_t converted = static_cast<uint64_t>(cvt.len_cvt);
    if (converted <= uint64_t(8) * skip_) {
        return;
    }
    uint64_t bytes = converted - uint64_t(8) * skip_;

    const uint32_t halvings = backlog_halvings(sink_.queued_bytes(), game_rate_);
    if (halvings > 0) {
        bytes >>= halvings;
        const uint64_t frames = bytes / 8;
        const uint64_t stride = uint64_t(2) << halvings; // floats between kept frames
        for (uint64_t i = 0; i < frames; i++) {
            start[2 * i] = start[i * stride];
            start[2 * i + 1] = start[i * stride + 1];
        }
    }
    if (bytes > 0) {
        sink_.queue(start, static_cast<uint32_t>(bytes));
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
