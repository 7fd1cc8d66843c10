#pragma once
// Fixture of the audio library's tests: the library, its neighbours' stand-ins, the DMA
// callbacks and the library's data constants in a fresh memory image; command-list
// reading for golden comparisons.
#include <game/audio/functions.h>
#include <game/audio/records.h>

#include <audio_testing/fakes.h>
#include <audio_testing/synth_setup.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

namespace audio_test {

using namespace game::audio;

struct Cmd {
    uint32_t w0;
    uint32_t w1;
    bool operator==(const Cmd&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Cmd& c) {
    char text[32];
    std::snprintf(text, sizeof(text), "{%08X %08X}", c.w0, c.w1);
    return os << text;
}

class AudioTest : public test_support::GameMemoryTest {
protected:
    static constexpr uint32_t kCmdList = 0x80600000;

    void SetUp() override {
        GameMemoryTest::SetUp();
        audio_testing::install_audio_world();
        audio_testing::install_dma();
        audio_testing::write_library_constants(rdram);
    }

    uint32_t& w(uint32_t addr) { return vantor::mem_wu(rdram, addr); }
    int32_t& sw(uint32_t addr) { return vantor::mem_w(rdram, addr); }
    int16_t& h(uint32_t addr) { return vantor::mem_h(rdram, addr); }
    uint8_t& b(uint32_t addr) { return vantor::mem_bu(rdram, addr); }
    float& f(uint32_t addr) { return vantor::mem_f32(rdram, addr); }

    // The commands between kCmdList (or `from`) and `end`.
    std::vector<Cmd> commands(uint32_t end, uint32_t from = kCmdList) {
        std::vector<Cmd> out;
        for (uint32_t a = from; a < end; a += 8) out.push_back({w(a), w(a + 4)});
        return out;
    }
    // The opcodes of a command list.
    static std::vector<uint32_t> opcodes(const std::vector<Cmd>& list) {
        std::vector<uint32_t> out;
        for (const Cmd& c : list) out.push_back(c.w0 >> 24);
        return out;
    }

    // Calls a pull function: filter, buffer halfword address, count, sample time; the
    // commands go to kCmdList. Returns the end pointer.
    uint32_t pull(MipsFunction* fn, uint32_t filter, uint32_t buffer, int32_t count, int32_t time = 0) {
        return call(fn, {filter, buffer, uint32_t(count), uint32_t(time), kCmdList}).v0_32();
    }

    // A synthesizer built by the creation stand-in from `config`.
    uint32_t make_synth(const audio_testing::SynthConfig& config = {}) {
        audio_testing::write_synth_config(rdram, config);
        call(get_function(audio_testing::kCreateSynth), {audio_testing::kSynthAddr, audio_testing::kConfigAddr});
        return audio_testing::kSynthAddr;
    }
};

} // namespace audio_test
