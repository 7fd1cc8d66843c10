// End to end: a one-sound raw bank builds a synthesizer and a sound player; a play event
// gives a frame's command list, which the audio microcode turns into samples.
#include "audio_fixture.h"

#include <audio_testing/bank_builder.h>
#include <audio_testing/microcode_data.h>

#include <rsp/aspMain.h>
#include <rsp/rsp.h>

#include <vantor/sections.h>

#include <cmath>
#include <cstring>

namespace audio_test {
namespace {

// Fixture that builds a bank and a sound player in simulated memory, turns frames into command
// lists, runs them through the audio microcode and reads the output buffer back.
class EndToEnd : public AudioTest {
protected:
    static constexpr uint32_t kFile = 0x80510000;
    static constexpr uint32_t kWaves = 0x80520000;
    static constexpr uint32_t kPlayer = 0x80500000;
    static constexpr uint32_t kPlayerConfig = 0x80500100;
    static constexpr uint32_t kEvent = 0x80500200;
    static constexpr uint32_t kLength = 0x80500300;
    static constexpr uint32_t kUcodeData = 0x80660000;
    static constexpr uint32_t kTask = 0x80670000;
    static constexpr uint32_t kOutput = 0x80680000;

    // The DMA stub, which masks the address to its low 29 bits, and the microcode callback must be
    // in place before any frame runs. Microcode data is written at kUcodeData, where every task
    // points.
    void SetUp() override {
        AudioTest::SetUp();
        // The game's DMA routine answers physical addresses, as the microcode reads them.
        vantor::put_function(audio_testing::kDma,
                             [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, game::reg32(c, 4) & 0x1FFFFFFF); });
        std::memset(rsp::dmem, 0, sizeof(rsp::dmem));
        rsp::init_rsp();
        // Only audio tasks are mapped to aspMain; any other task type gets nullptr.
        rsp::set_rsp_microcode_callbacks({[](const Halvane::OSTask* task) -> RspMicrocode* {
            return task->type == rsp::kTaskTypeAudio ? &aspMain : nullptr;
        }});
        write_microcode_data();
    }

    // The image reset wipes the library constants and the microcode data, so both are written
    // again. DMEM is cleared so nothing carries over from the previous run.
    void fresh_memory() {
        test_support::reset_memory_image();
        audio_testing::write_library_constants(rdram);
        write_microcode_data();
        std::memset(rsp::dmem, 0, sizeof(rsp::dmem));
    }

    void write_microcode_data() { audio_test::write_microcode_data(rdram, kUcodeData); }

    // A synthesizer, a looping raw sound of `samples` and a sound player with one state.
    void build(const std::vector<int16_t>& samples, const audio_testing::EnvelopeSpec& env, float pitch) {
        // Two voices and a pool of 32 update records.
        make_synth({.voices = 2, .updates = 32});
        audio_testing::BankBuilder bb;
        // A type 1 wave whose loop spans every sample, from 0 to the sample count.
        const size_t wave = bb.add_wave({.type = 1,
                                         .data = audio_testing::raw_bytes(samples),
                                         .loop = audio_testing::LoopSpec{0, uint32_t(samples.size()), -1}});
        const size_t snd = bb.add_sound({.envelope = env, .wave = wave});
        bb.add_bank({.instruments = {bb.add_instrument({{snd}})}});
        const auto file = bb.write(rdram, kFile, kWaves);
        // Relocation turns the file-relative offsets into addresses before the player uses the
        // sound.
        call(get_function(audio_testing::kRelocateBankFile), {kFile, kWaves});
        // One sound state, with the same config layout as the contract tests.
        sw(kPlayerConfig) = 1;
        sw(kPlayerConfig + 4) = 16;
        w(kPlayerConfig + 8) = audio_testing::kHeapRecord;
        call(get_function(audio_testing::kCreateSoundPlayer), {kPlayer, kPlayerConfig});
        // The address of the states array is read from the player after creation, and state 0 is
        // then filled by hand.
        state = w(kPlayer + player::kStates);
        w(state + sstate::kSound) = kFile + file.sounds[0];
        h(state + sstate::kPriority) = 5;
        f(state + sstate::kPitch) = pitch;
        b(state + sstate::kPan) = 64;
        h(state + sstate::kVolume) = 32767;
        // The play event, due now.
        for (uint32_t k = 0; k < 16; k += 4) w(kEvent + k) = 0;
        w(kEvent + event::kState) = state;
        // Posted with delay 0 on the player's own queue, so the first frame built runs it.
        call(func_8003E564, {kPlayer + player::kQueue, kEvent, 0});
    }

    // Builds one frame of `samples` and runs it through the microcode; returns the left channel.
    std::vector<int16_t> frame(int32_t samples, std::vector<Cmd>* list = nullptr) {
        // The output address is passed in its low 29 bits, the same masking the DMA stub applies.
        const uint32_t end =
            call(get_function(audio_testing::kBuildFrame), {kCmdList, kLength, kOutput & 0x1FFFFFFF, uint32_t(samples)})
                .v0_32();
        if (list) *list = commands(end);
        Halvane::OSTask task{};
        task.type = rsp::kTaskTypeAudio;
        task.ucode = 0x80010000;
        task.ucode_data = kUcodeData;
        task.data_ptr = kCmdList;
        // Each command is 8 bytes.
        task.data_size = 8 * w(kLength);
        EXPECT_TRUE(rsp::run_rsp_task(rdram, &task));
        std::vector<int16_t> left;
        // The output is interleaved stereo at 4 bytes per sample; the first halfword of each
        // sample is read.
        for (int32_t i = 0; i < samples; i++) left.push_back(int16_t(vantor::mem_hu(rdram, kOutput + 4 * uint32_t(i))));
        return left;
    }

    // Address of the sound state that build fills.
    uint32_t state = 0;
};

TEST_F(EndToEnd, PlayEventGivesTheChainsCommandsInOrder) {
    std::vector<int16_t> square(32);
    for (size_t i = 0; i < square.size(); i++) square[i] = i < 16 ? 12000 : -12000;
    build(square, {.attack_time = 0, .decay_time = -1}, 1.0f);
    std::vector<Cmd> list;
    frame(160, &list);
    // The opcodes after the segment, with the clears left out: load, resample, envelope
    // mix, aux mix into main, interleave, save.
    std::vector<uint32_t> order;
    for (uint32_t op : opcodes(list)) {
        // Consecutive repeats of an opcode collapse, so each one appears once in order.
        if (op == 4 || op == 5 || op == 3 || op == 12 || op == 13 || op == 6) {
            if (order.empty() || order.back() != op) order.push_back(op);
        }
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 5, 3, 12, 13, 6}));
    EXPECT_EQ(list.front(), (Cmd{0x07000000, 0}));
}

TEST_F(EndToEnd, SamplesRepeatWithThePeriodOfTheSampleOverThePitch) {
    std::vector<int16_t> square(32);
    for (size_t i = 0; i < square.size(); i++) square[i] = i < 16 ? 12000 : -12000;
    // A 32-sample square wave played at pitch p should repeat every 32 / p output samples: 32, 64
    // and 16.
    for (float pitch : {1.0f, 0.5f, 2.0f}) {
        // Each pitch starts from fresh memory so the previous bank and player are gone.
        fresh_memory();
        build(square, {.attack_time = 0, .decay_time = -1}, pitch);
        std::vector<int16_t> out = frame(480);
        const std::vector<int16_t> more = frame(480);
        out.insert(out.end(), more.begin(), more.end());
        // Rising zero crossings after the first frame's start.
        std::vector<size_t> rises;
        // Starting at index 200 skips the onset of the voice.
        for (size_t i = 200; i < out.size(); i++) {
            if (out[i - 1] < 0 && out[i] >= 0) rises.push_back(i);
        }
        ASSERT_GE(rises.size(), 3u) << pitch;
        // The mean spacing of the rises is (last - first) / (count - 1).
        const double period = double(rises.back() - rises.front()) / double(rises.size() - 1);
        EXPECT_NEAR(period, 32.0 / pitch, 0.5) << "pitch " << pitch;
        int16_t peak = 0;
        for (int16_t s : out) peak = std::max(peak, s);
        EXPECT_GT(peak, 4000) << "the voice is audible";
    }
}

TEST_F(EndToEnd, AttackRampReachesItsTargetNearItsLength) {
    const std::vector<int16_t> level(64, 16000);
    // An attack of 15 ms at 32 kHz: a ramp of 480 samples.
    build(level, {.attack_time = 15000, .decay_time = -1, .attack_level = 127}, 1.0f);
    std::vector<int16_t> out = frame(480);
    const std::vector<int16_t> more = frame(480);
    out.insert(out.end(), more.begin(), more.end());
    const double final_level = out.back();
    ASSERT_GT(final_level, 4000);
    size_t reached = 0;
    while (reached < out.size() && out[reached] < 0.95 * final_level) reached++;
    EXPECT_NEAR(double(reached), 480.0, 32.0) << "a ramp stepping per sample would arrive near 60";
    // Sample 240 lies half-way through the 480-sample ramp.
    EXPECT_LT(out[240], 0.5 * final_level) << "half-way it is still low: the ramp is exponential";
}

} // namespace
} // namespace audio_test
