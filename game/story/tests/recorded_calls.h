#pragma once
// A game-memory fixture whose fakes of neighbouring functions record every call: the
// address, a0-a3 and the first stack word.
#include <game/kit.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <memory>
#include <vector>

namespace story_test {

struct Call {
    uint32_t addr, a0, a1, a2, a3, s0;
};

class RecordedCallsTest : public test_support::GameMemoryTest {
protected:
    // Fakes the function at `addr`: records the call, then runs `extra` if given.
    void fake(uint32_t addr, test_support::FakeFunction::Body extra = {}) {
        fakes.push_back(
            std::make_unique<test_support::FakeFunction>(addr, [this, addr, extra](uint8_t* r, MipsContext* c) {
                calls.push_back({addr, game::reg32(c, 4), game::reg32(c, 5), game::reg32(c, 6), game::reg32(c, 7),
                                 vantor::mem_wu(r, game::sp_of(c) + 0x10)});
                if (extra) extra(r, c);
            }));
    }
    std::vector<Call> calls_to(uint32_t addr) const {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.addr == addr) out.push_back(c);
        }
        return out;
    }

    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes;
    std::vector<Call> calls;
};

} // namespace story_test
