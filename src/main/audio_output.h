#pragma once
// The shell's audio output: game samples converted to float, scaled by the volume,
// resampled to the device rate and queued on the audio device.
#include <cstdint>
#include <functional>
#include <vector>

namespace shell {

// What the output needs of the playback device (SDL's queue in the program).
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual uint32_t queued_bytes() const = 0;
    virtual void queue(const void* data, uint32_t bytes) = 0;
};

// The game hands its samples over in batches of a few hundred frames. They are resampled
// as one continuous stream: the resampler keeps the last input frames and its exact
// fractional position between batches, so batch boundaries leave no trace in the output
// and the device receives exactly `device_rate` frames per `game_rate` frames of input.
class AudioOutput {
public:
    // `volume_percent` reads the main volume (0-100) for each batch of samples.
    AudioOutput(AudioSink& sink, uint32_t device_rate, std::function<float()> volume_percent);

    // The game's sample rate changed; the stream continues where it is. Throws
    // std::runtime_error for a rate of 0.
    void set_frequency(uint32_t game_rate);
    // Samples as they lie in game memory: 16-bit stereo pairs with the two samples of
    // each word swapped. `count` is the number of 16-bit samples.
    void queue_samples(const int16_t* samples, uint32_t count);
    // Frames at the game's rate queued beyond a 20 ms reserve, at most 20 ms worth.
    uint32_t frames_remaining() const;

    // How many times the newest output is halved for a backlog of `queued_bytes`.
    static uint32_t backlog_halvings(uint64_t queued_bytes, uint32_t game_rate);

    // Input frames the resampler keeps from one batch to the next.
    static constexpr uint32_t kHistoryFrames = 3;

private:
    AudioSink& sink_;
    std::function<float()> volume_percent_;
    uint32_t game_rate_ = 48000;
    uint32_t device_rate_;
    // Position of the next output frame in the input, in units of 1/device_rate of an
    // input frame, counted from the first frame of the history.
    uint64_t position_;
    float history_[2 * kHistoryFrames] = {};
    std::vector<float> input_;
    std::vector<float> output_;
};

} // namespace shell
