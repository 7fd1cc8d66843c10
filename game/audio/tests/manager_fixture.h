#pragma once
// Fixture of the audio manager's tests: the manager and the sound library on a fresh
// memory image, with recording fakes of the runtime entries it calls (queues, threads,
// cartridge transfers, the audio interface's length and next buffer), the scheduler's
// entries, the ROM read that delivers a synthetic sound bank, and the voice neighbours
// of other areas.
#include "audio_fixture.h"

#include <game/audio/manager.h>

#include <audio_testing/bank_builder.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace audio_test {

struct StopForGood : std::exception {};

class ManagerTest : public AudioTest {
protected:
    // The library's sound player record (the game data's word 0x800827D0 names it).
    static constexpr uint32_t kSoundPlayer = 0x80300000;
    // Where the ROM's wave data is staged for the cartridge-transfer fake.
    static constexpr uint32_t kWaveStage = 0x80340000;
    static constexpr uint32_t kSampleRom = 0x126E6C0;
    static constexpr uint32_t kSynthConfig = 0x80127D40;
    static constexpr uint32_t kStartConfig = 0x80127D64;
    static constexpr uint32_t kScheduler = 0x801CD640;
    static constexpr uint32_t kFrames = 0x8012C0D0;
    static constexpr uint32_t kLists = 0x8012C0C8;

    struct Transfer {
        uint32_t block, cart, ram, length, queue;
    };
    struct Sent {
        uint32_t queue, message;
    };

    void SetUp() override {
        AudioTest::SetUp();
        game::audio::set_idle_stop([](uint8_t*) { throw StopForGood{}; });
        fake(0x80031970, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, game::reg32(c, 4)); });
        fake(0x80031960, [this](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, queued_bytes); });
        fake(0x80031A90, [this](uint8_t*, MipsContext* c) {
            handed.push_back({game::reg32(c, 4), game::reg32(c, 5)});
        });
        fake(0x800318B0, [this](uint8_t* mem, MipsContext* c) {
            const uint32_t sp = game::sp_of(c);
            const Transfer t{game::reg32(c, 4), game::reg32(c, 7), vantor::mem_wu(mem, sp + 0x10),
                             vantor::mem_wu(mem, sp + 0x14), vantor::mem_wu(mem, sp + 0x18)};
            for (uint32_t i = 0; t.cart >= kSampleRom && i < t.length; i++) {
                vantor::mem_bu(mem, t.ram + i) = vantor::mem_bu(mem, kWaveStage + (t.cart - kSampleRom) + i);
            }
            transfers.push_back(t);
        });
        fake(0x80036080, [this](uint8_t*, MipsContext* c) { queues.push_back(game::reg32(c, 4)); });
        fake(0x80036320, [this](uint8_t*, MipsContext* c) { sent.push_back({game::reg32(c, 4), game::reg32(c, 5)}); });
        fake(0x800361F0, [this](uint8_t*, MipsContext* c) {
            receives++;
            game::set_reg32(c, 2, 0xFFFFFFFFu);
        });
        fake(0x800370B0, [this](uint8_t*, MipsContext*) { threads_created++; });
        fake(0x80037270, [](uint8_t*, MipsContext*) {});
        fake(0x80036730, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, game::reg32(c, 4) + 0x78); });
        fake(0x80036648, [](uint8_t*, MipsContext*) {});
        fake(0x80002264, [this](uint8_t* mem, MipsContext* c) {
            bank_file = bank.write(mem, game::reg32(c, 4), kWaveStage);
            game::set_reg32(c, 2, 1);
        });
        // Voice neighbours of other areas, as their descriptions give them.
        fake(game::audio::kFreeVoice, [](uint8_t* mem, MipsContext* c) {
            for (uint32_t n = 0; n < 16; n++) {
                if (vantor::mem_bu(mem, game::audio::kVoices + 32 * n + 2) == 0) return game::set_reg32(c, 2, n);
            }
            game::set_reg32(c, 2, 0xFFFFFFFFu);
        });
        fake(game::audio::kSoundHook, [](uint8_t*, MipsContext*) {});
        fake(game::audio::kDistance, [](uint8_t* mem, MipsContext* c) {
            int32_t sum = 0;
            for (uint32_t k = 0; k < 3; k++) {
                const int32_t d = (vantor::mem_w(mem, game::reg32(c, 4) + 4 * k) >> 10) -
                                  (vantor::mem_w(mem, game::reg32(c, 5) + 4 * k) >> 10);
                sum += d * d;
            }
            game::set_reg32(c, 2, sum < 0 ? 100000u : uint32_t(std::sqrt(double(sum))));
        });
        fake(game::audio::kDirection, [this](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, direction); });
        w(game::audio::kPlayerWord) = kSoundPlayer;
        // The effect the manager's synthesizer configuration chooses (type 1): one short
        // section.
        audio_testing::write_reverb_table(rdram, audio_testing::kReverbTable[0], 512, {{8, 16, 0, 0, 0x100, 0, 0, 0}});
    }
    void TearDown() override { game::audio::set_idle_stop(nullptr); }

    void fake(uint32_t addr, test_support::FakeFunction::Body body) {
        fakes_.push_back(std::make_unique<test_support::FakeFunction>(addr, std::move(body)));
    }

    // A bank of one instrument with `sounds` raw sounds of `length` samples each.
    void make_bank(uint32_t sounds, const std::vector<int16_t>& samples = std::vector<int16_t>(64, 1000)) {
        const size_t wave = bank.add_wave({.type = 1,
                                           .data = audio_testing::raw_bytes(samples),
                                           .loop = audio_testing::LoopSpec{0, uint32_t(samples.size()), -1}});
        audio_testing::InstrumentSpec inst;
        for (uint32_t i = 0; i < sounds; i++) inst.sounds.push_back(bank.add_sound({.wave = wave}));
        bank.add_bank({.instruments = {bank.add_instrument(inst)}, .sample_rate = 22050});
    }

    // The game's start-up call of the audio manager.
    void start_up() {
        w(kStartConfig) = 22050;
        w(kStartConfig + 4) = 1;
        w(kStartConfig + 8) = 2048;
        call(func_800086FC, {kScheduler, kSynthConfig, 39, kStartConfig, 32, 1024, 50});
    }

    uint32_t frame(uint32_t k) { return w(kFrames + 4 * k); }

    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
    test_support::FakeFunction stop_ = test_support::fake_endless_stop();
    audio_testing::BankBuilder bank;
    audio_testing::BankFile bank_file;
    uint32_t queued_bytes = 0;
    uint32_t direction = 0;
    int receives = 0;
    int threads_created = 0;
    std::vector<std::pair<uint32_t, uint32_t>> handed;
    std::vector<Transfer> transfers;
    std::vector<uint32_t> queues;
    std::vector<Sent> sent;
};

} // namespace audio_test
