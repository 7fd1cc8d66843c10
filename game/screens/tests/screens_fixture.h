#pragma once
// The screens' code with every neighbour replaced by a recording fake: calls are kept in
// order with their arguments, and a few fakes do what the screens rely on (the mode switch
// keeps the first handler, the menu buttons and random numbers come from the test).
#include <game/screens/frontend.h>
#include <game/screens/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace screens_fixture {

struct Call {
    uint32_t addr, a0, a1, a2, a3, s10, s14;
    bool operator==(const Call&) const = default;
};

inline constexpr uint32_t kRequestMode = 0x8005B9E4, kModeHandler = 0x80208844, kModePending = 0x801D2AF0;
inline constexpr uint32_t kFadeOut = 0x8001550C, kFadeIn = 0x800154F0, kLayoutBox = 0x8005BAAC, kResetBox = 0x8005BBF0,
                          kSetPort = 0x8002D790, kReleaseVoices = 0x8005DE70, kWaitLoader = 0x80002E78,
                          kPlaySound = 0x8005DAA4, kPauseVoices = 0x8005E6B4, kVoicePlays = 0x8005E5F4,
                          kSetPauseMenu = 0x8005B670, kClearButtons = 0x8002D930, kSpecialState = 0x800113DC,
                          kRestoreRacers = 0x800781F4, kLeaveLevel = 0x8007B7F4, kEnterFrontEnd = 0x80018260,
                          kResetPlayers = 0x80057860, kMenuButtons = 0x8005B970, kStartValues = 0x80059348,
                          kFlowStep = 0x80056D80, kRandom = 0x8005D320;
inline constexpr uint32_t kView3D = 0x80003B98, kFrontEndState = 0x80003E68, kScreenView = 0x80000914,
                          kPicture = 0x8000C480, kEnvColour = 0x80000D64, kPrimColour = 0x80000DD8,
                          kModelScale = 0x80000D40, kDrawFlag = 0x80000DCC, kModel = 0x80000FB0, kText = 0x8001F454;

class ScreensTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::screens::register_functions();
        for (uint32_t addr :
             {kFadeOut,    kFadeIn,        kLayoutBox,    kResetBox,     kSetPort,      kReleaseVoices, kWaitLoader,
              kPlaySound,  kPauseVoices,   kVoicePlays,   kSetPauseMenu, kClearButtons, kSpecialState,  kRestoreRacers,
              kLeaveLevel, kEnterFrontEnd, kResetPlayers, kMenuButtons,  kStartValues,  kFlowStep,      kRandom,
              kView3D,     kFrontEndState, kScreenView,   kPicture,      kEnvColour,    kPrimColour,    kModelScale,
              kDrawFlag,   kModel,         kText}) {
            fake(addr);
        }
        fake(kRequestMode, [this](uint8_t* rdram, MipsContext* c) {
            if (MEM_BU(kModePending) != 0) return;
            MEM_WU(kModeHandler) = game::reg32(c, 4);
            MEM_BU(kModePending) = 1;
        });
        results[kRandom] = 1;
        results[kPlaySound] = 0xFFFFFFFF;
    }

    // Replaces the function at `addr` with a recording fake that then runs `body` and
    // returns results[addr] in v0 (unless the body sets it).
    void fake(uint32_t addr, test_support::FakeFunction::Body body = {}) {
        std::erase_if(fakes, [addr](const auto& f) { return f->addr() == addr; });
        fakes.push_back(
            std::make_unique<test_support::FakeFunction>(addr, [this, addr, body](uint8_t* r, MipsContext* c) {
                const uint32_t sp = game::reg32(c, 29);
                calls.push_back({addr, game::reg32(c, 4), game::reg32(c, 5), game::reg32(c, 6), game::reg32(c, 7),
                                 vantor::mem_wu(r, sp + 0x10), vantor::mem_wu(r, sp + 0x14)});
                game::set_reg32(c, 2, results.contains(addr) ? results[addr] : 0);
                if (body) body(r, c);
            }));
    }

    // Runs the pending mode handler the way the end of the frame does once the fade is over.
    void run_mode_switch() {
        if (b(kModePending) == 0) return;
        b(kModePending) = 0;
        call(get_function(w(kModeHandler)));
    }

    std::vector<Call> calls_to(uint32_t addr) const {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.addr == addr) out.push_back(c);
        }
        return out;
    }
    std::vector<uint32_t> first_args(uint32_t addr) const {
        std::vector<uint32_t> out;
        for (const Call& c : calls_to(addr)) out.push_back(c.a0);
        return out;
    }
    size_t count(uint32_t addr) const { return calls_to(addr).size(); }

    uint32_t& w(uint32_t addr) { return vantor::mem_wu(rdram, addr); }
    int32_t sw(uint32_t addr) { return vantor::mem_w(rdram, addr); }
    uint16_t& h(uint32_t addr) { return vantor::mem_hu(rdram, addr); }
    uint8_t& b(uint32_t addr) { return vantor::mem_bu(rdram, addr); }

    // Writes a zero-terminated string and returns its address.
    uint32_t text(uint32_t addr, const char* s) {
        uint32_t a = addr;
        for (; *s; s++, a++) b(a) = static_cast<uint8_t>(*s);
        b(a) = 0;
        return addr;
    }

    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes;
    std::vector<Call> calls;
    std::map<uint32_t, uint32_t> results;
};

} // namespace screens_fixture
