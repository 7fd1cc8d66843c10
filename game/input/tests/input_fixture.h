/*
 * Gives each controller test a game memory with the input routines registered, and a way to put a
 * recording fake at any routine address. Each fake appends a Call holding a0..a3 and three stack
 * words, sets v0 from answers (0 when the address is absent), then runs its extra body, which may
 * change memory or v0. Tests read the log through calls_to and read or write memory through the
 * short accessors.
 */
#pragma once
// Recording fakes of the runtime entries and neighbours the controller code calls.
#include <game/input/functions.h>
#include <game/input/service.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <map>
#include <memory>
#include <vector>

namespace input_test {

struct Call {
    uint32_t addr;
    uint32_t a[4];
    // The words at sp+0x10, +0x14 and +0x18, where arguments after the fourth are checked.
    uint32_t stack[3];
};

class InputTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::input::register_functions();
    }
    // Registers a fake at `addr` that records its call, runs `extra` and answers `answers[addr]`.
    void fake(uint32_t addr, test_support::FakeFunction::Body extra = {}) {
        fakes.push_back(
            std::make_unique<test_support::FakeFunction>(addr, [this, addr, extra](uint8_t* r, MipsContext* c) {
                Call call{addr, {}, {}};
                // Registers 4 to 7 are a0..a3, and register 2 is v0.
                for (int i = 0; i < 4; i++) call.a[i] = game::reg32(c, 4 + i);
                for (int i = 0; i < 3; i++) call.stack[i] = vantor::mem_wu(r, game::sp_of(c) + 0x10 + 4 * i);
                log.push_back(call);
                // v0 is set before extra runs, so an extra body can replace the answer.
                game::set_reg32(c, 2, answers.count(addr) ? answers[addr] : 0);
                if (extra) extra(r, c);
            }));
    }
    // Returns copies, in call order.
    std::vector<Call> calls_to(uint32_t addr) const {
        std::vector<Call> out;
        for (const Call& c : log) {
            if (c.addr == addr) out.push_back(c);
        }
        return out;
    }
    uint32_t w(uint32_t addr) { return vantor::mem_wu(rdram, addr); }
    uint16_t h(uint32_t addr) { return vantor::mem_hu(rdram, addr); }
    int16_t hs(uint32_t addr) { return static_cast<int16_t>(vantor::mem_hu(rdram, addr)); }
    uint8_t b(uint32_t addr) { return vantor::mem_bu(rdram, addr); }
    void set_w(uint32_t addr, uint32_t v) { vantor::mem_wu(rdram, addr) = v; }
    void set_h(uint32_t addr, uint16_t v) { vantor::mem_hu(rdram, addr) = v; }
    void set_b(uint32_t addr, uint8_t v) { vantor::mem_bu(rdram, addr) = v; }

    std::vector<Call> log;
    std::map<uint32_t, uint32_t> answers;
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes;
};

} // namespace input_test
