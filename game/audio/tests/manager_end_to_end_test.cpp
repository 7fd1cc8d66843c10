// End to end through the audio thread: a one-sound bank and a started voice; every
// retrace message gives an audio task whose command list runs through the audio
// microcode, and the frames reach a stand-in audio output through the runtime's
// audio-interface entries.
#include "manager_fixture.h"

#include <audio_testing/microcode_data.h>

#include <halvane/input_audio.h>
#include <halvane/os_task.h>
#include <rsp/aspMain.h>
#include <rsp/rsp.h>

#include <vantor/sections.h>

#include <algorithm>
#include <cstring>

namespace audio_test {
namespace {

constexpr uint32_t kRetrace = 0x80500000; // a retrace message
constexpr uint32_t kQuit = 0x80500010;    // the message that ends the thread
constexpr uint32_t kUcodeData = 0x800A7BD0;
constexpr uint32_t kRate = 22050;
constexpr uint32_t kPerRetrace = kRate / 50;

// The stand-in audio output: frames queued at the game's rate, drained by one retrace's
// worth each retrace; it reports what lies beyond a one-retrace reserve, at most one
// retrace's worth, as the shell's output does.
struct Output {
    std::vector<std::vector<int16_t>> frames;
    uint32_t queued = 0;
    uint32_t underruns = 0;
};
Output* g_output = nullptr;

class AudioThreadEndToEnd : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        g_output = &output;
        vantor::put_function(0x80031960, &ai_get_length_vantor);
        vantor::put_function(0x80031970, &ai_set_frequency_vantor);
        vantor::put_function(0x80031A90, &ai_set_next_buffer_vantor);
        Halvane::AudioCallbacks callbacks;
        callbacks.queue_samples = [](int16_t* samples, uint32_t count) {
            g_output->frames.emplace_back(samples, samples + count);
            g_output->queued += count / 2;
        };
        callbacks.get_frames_remaining = []() -> uint32_t {
            const uint32_t beyond = g_output->queued > kPerRetrace ? g_output->queued - kPerRetrace : 0;
            return std::min(beyond, kPerRetrace);
        };
        Halvane::set_audio_callbacks(callbacks);

        std::memset(rsp::dmem, 0, sizeof(rsp::dmem));
        rsp::init_rsp();
        rsp::set_rsp_microcode_callbacks({[](const Halvane::OSTask* task) -> RspMicrocode* {
            return task->type == rsp::kTaskTypeAudio ? &aspMain : nullptr;
        }});
        write_microcode_data();

        // The scheduler: a task posted on its command queue runs at once and its done
        // message waits on the reply queue.
        fake(0x80036320, [this](uint8_t* mem, MipsContext* c) {
            const uint32_t task = game::reg32(c, 5);
            const auto word = [&](uint32_t k) { return vantor::mem_wu(mem, task + 0x10 + 4 * k); };
            Halvane::OSTask t{};
            t.type = word(0);
            t.flags = word(1);
            t.ucode_boot = word(2);
            t.ucode_boot_size = word(3);
            t.ucode = word(4);
            t.ucode_size = word(5);
            t.ucode_data = word(6);
            t.ucode_data_size = word(7);
            t.data_ptr = word(12);
            t.data_size = word(13);
            ASSERT_TRUE(rsp::run_rsp_task(mem, &t));
            tasks++;
            reply = vantor::mem_wu(mem, task + 0x54);
        });
        fake(0x800361F0, [this](uint8_t* mem, MipsContext* c) {
            const uint32_t queue = game::reg32(c, 4), slot = game::reg32(c, 5);
            if (queue == 0x8012C290) {
                // A retrace: the output plays one retrace's worth first.
                if (retraces > 2 && output.queued < kPerRetrace) output.underruns++;
                output.queued -= std::min(output.queued, kPerRetrace);
                vantor::mem_wu(mem, slot) = retraces++ < kRetraces ? kRetrace : kQuit;
                game::set_reg32(c, 2, 0);
            } else if (queue == 0x8012C2C8) {
                ASSERT_NE(reply, 0u) << "a reply is awaited only after a task";
                vantor::mem_wu(mem, slot) = reply;
                reply = 0;
                game::set_reg32(c, 2, 0);
            } else {
                game::set_reg32(c, 2, 0xFFFFFFFFu);
            }
        });
        h(kRetrace) = 1;
        h(kQuit) = 10;
    }
    void TearDown() override {
        Halvane::set_audio_callbacks({});
        g_output = nullptr;
        ManagerTest::TearDown();
    }

    void write_microcode_data() { audio_test::write_microcode_data(rdram, kUcodeData); }

    static constexpr uint32_t kRetraces = 50;
    Output output;
    uint32_t reply = 0;
    int tasks = 0;
    uint32_t retraces = 0;
};

TEST_F(AudioThreadEndToEnd, OneSecondOfRetracesGivesContinuousStereoFrames) {
    // A square wave of period 64 samples at the output rate, looping.
    std::vector<int16_t> square(64);
    for (size_t i = 0; i < square.size(); i++) square[i] = i < 32 ? 12000 : -12000;
    make_bank(1, square);
    h(game::audio::kSoundInfo) = 10000;
    h(game::audio::kSoundRate) = int16_t(kRate);
    b(game::audio::kLevelLow) = 5;
    start_up();
    ASSERT_EQ(call(func_8005DAA4, {0}).v0_s32(), 0);

    call(func_80008B64, {0});
    EXPECT_EQ(w(kSynthesizerWord), 0u) << "the thread closed the synthesizer";

    // One task per retrace; every frame but the last is handed over by the next retrace.
    EXPECT_EQ(tasks, int(kRetraces));
    ASSERT_EQ(output.frames.size(), kRetraces - 1);
    std::vector<int16_t> left;
    size_t total = 0;
    for (size_t k = 0; k < output.frames.size(); k++) {
        const auto& frame = output.frames[k];
        ASSERT_EQ(frame.size() % 2, 0u);
        const size_t samples = frame.size() / 2;
        EXPECT_TRUE(samples % 16 == 0 && samples >= 432 && samples <= 544) << k << ": " << samples;
        total += samples;
        int16_t peak = 0;
        for (size_t i = 0; i < samples; i++) {
            // Samples lie in game memory with the two of a word swapped: left at odd indices.
            left.push_back(frame[2 * i + 1]);
            peak = std::max<int16_t>(peak, frame[2 * i + 1]);
        }
        if (k > 0) {
            EXPECT_GT(peak, 1000) << "frame " << k << " is audible";
        }
    }
    EXPECT_EQ(output.underruns, 0u) << "no gap in the output";
    EXPECT_NEAR(double(total), double(kPerRetrace) * (kRetraces - 1), 544.0) << "the output rate is kept";

    // A repeated or missing run at a frame boundary would break the square's period.
    std::vector<size_t> rises;
    for (size_t i = 600; i < left.size(); i++) {
        if (left[i - 1] < 0 && left[i] >= 0) rises.push_back(i);
    }
    ASSERT_GT(rises.size(), 100u);
    for (size_t r = 1; r < rises.size(); r++) {
        const size_t period = rises[r] - rises[r - 1];
        EXPECT_TRUE(period >= 63 && period <= 65) << "at sample " << rises[r] << ": " << period;
    }
}

} // namespace
} // namespace audio_test
