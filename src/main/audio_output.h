#pragma once
// The shell's audio output: game samples converted to float, scaled by the volume,
// resampled to the device rate and queued on the audio device.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace shell {

// What the output needs of the playback device (SDL's queue in the program).
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual uint32_t queued_bytes() const = 0;
    virtual void queue(const void* data, uint32_t bytes) = 0;
};

class AudioOutput {
public:
    // `volume_percent` reads the main volume (0-100) for each batch of samples.
    AudioOutput(AudioSink& sink, uint32_t device_rate, std::function<float()> volume_percent);
    ~AudioOutput();

    // The game's sample rate changed: rebuilds the converter. Throws std::runtime_error
    // when no converter can be built.
    void set_frequency(uint32_t game_rate);
    // Samples as they lie in game memory: 16-bit stereo pairs with the two samples of
    // each word swapped. `count` is the number of 16-bit samples.
    void queue_samples(const int16_t* samples, uint32_t count);
    // Frames at the game's rate queued beyond a 20 ms reserve, at most 20 ms worth.
    uint32_t frames_remaining() const;

    uint32_t skip() const { return skip_; }

    // How many times the newest output is halved for a backlog of `queued_bytes`.
    static uint32_t backlog_halvings(uint64_t queued_bytes, uint32_t game_rate);

private:
    struct Converter;
    AudioSink& sink_;
    std::function<float()> volume_percent_;
    uint32_t game_rate_ = 48000;
    uint32_t device_rate_;
    uint32_t skip_ = 4;
    float history_[8] = {};
    std::vector<float> buffer_;
    std::unique_ptr<Converter> converter_;
};

} // namespace shell
