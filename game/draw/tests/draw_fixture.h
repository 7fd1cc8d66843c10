#pragma once
// Game memory with a display list to write into, fakes that record the engine neighbours
// they stand for, and readers of the commands written.
#include <game/draw/functions.h>
#include <game/render/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace draw_test {

using Words = std::vector<std::pair<uint32_t, uint32_t>>;

struct Call {
    uint32_t addr, a0, a1;
    bool operator==(const Call&) const = default;
};

class DrawTest : public test_support::GameMemoryTest {
protected:
    static constexpr uint32_t kList = 0x80600000;

    void SetUp() override {
        GameMemoryTest::SetUp();
        game::draw::register_functions();
        w(game::render::kListCursor) = kList;
    }

    uint32_t& w(uint32_t addr) { return vantor::mem_wu(rdram, addr); }
    int32_t& sw(uint32_t addr) { return vantor::mem_w(rdram, addr); }
    int16_t& h(uint32_t addr) { return vantor::mem_h(rdram, addr); }
    uint8_t& b(uint32_t addr) { return vantor::mem_bu(rdram, addr); }

    // The commands written since the cursor was set to kList.
    Words written() {
        Words out;
        for (uint32_t at = kList; at < w(game::render::kListCursor); at += 8) out.push_back({w(at), w(at + 4)});
        return out;
    }

    // A fake that records its calls (a0, a1) and then runs `then`.
    void record(uint32_t addr, test_support::FakeFunction::Body then = {}) {
        fakes.push_back(
            std::make_unique<test_support::FakeFunction>(addr, [this, addr, then](uint8_t* mem, MipsContext* c) {
                calls.push_back({addr, game::reg32(c, 4), game::reg32(c, 5)});
                if (then) then(mem, c);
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

} // namespace draw_test
