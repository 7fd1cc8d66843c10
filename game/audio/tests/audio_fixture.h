#pragma once
// Fixture of the audio library's tests: the library and its neighbours, the DMA
// callbacks and the library's data constants in a fresh memory image; command-list
// reading for golden comparisons.
#include <game/audio/functions.h>
#include <game/audio/records.h>

#include <audio_testing/fakes.h>
#include <audio_testing/synth_setup.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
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

// Source filters standing in for a filter's input: each pull is recorded and leaves one
// marker command {0xEE000000 | count, filter}; set-parameter calls are recorded.
class StandInSources {
public:
    static constexpr uint32_t kPull = 0x80000500;
    static constexpr uint32_t kSet = 0x80000510;
    static constexpr uint32_t kBase = 0x80580000; // filters, 0x20 apart

    struct Pull {
        uint32_t filter;
        int32_t count;
        int32_t time;
    };
    struct Param {
        uint32_t filter;
        int32_t id;
        uint32_t value;
    };

    explicit StandInSources(uint8_t* rdram) {
        pull_ = std::make_unique<test_support::FakeFunction>(kPull, [this](uint8_t* mem, MipsContext* c) {
            const uint32_t filt = game::reg32(c, 4);
            const int32_t count = game::reg32s(c, 6);
            pulls.push_back({filt, count, game::reg32s(c, 7)});
            const uint32_t cmd = vantor::mem_wu(mem, game::sp_of(c) + 0x10);
            vantor::mem_wu(mem, cmd) = 0xEE000000u | uint32_t(count);
            vantor::mem_wu(mem, cmd + 4) = filt;
            game::set_reg32(c, 2, cmd + 8);
        });
        set_ = std::make_unique<test_support::FakeFunction>(kSet, [this](uint8_t*, MipsContext* c) {
            params.push_back({game::reg32(c, 4), game::reg32s(c, 5), game::reg32(c, 6)});
        });
        for (uint32_t i = 0; i < 4; i++) {
            vantor::mem_wu(rdram, filter(i) + game::audio::filter::kPull) = kPull;
            vantor::mem_wu(rdram, filter(i) + game::audio::filter::kSetParam) = kSet;
        }
    }
    static uint32_t filter(uint32_t i) { return kBase + 0x20 * i; }

    std::vector<Pull> pulls;
    std::vector<Param> params;

private:
    std::unique_ptr<test_support::FakeFunction> pull_, set_;
};

inline Cmd marker(uint32_t source, uint32_t count) {
    return {0xEE000000u | count, StandInSources::filter(source)};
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
