/*
 * Records calls to faked game functions so tests can check what the code under test called and
 * with which arguments. Each fake's body saves the function address, a0-a3 and three stack words
 * into the shared log, then runs any extra behaviour the test supplied. calls_to and first search
 * that log by address, and park_by_throwing is the seam that ends an endless loop by throwing.
 */
#include "boot_fakes.h"

#include <game/kit.h>

namespace boot_test {

void CallLog::fake(uint32_t addr, test_support::FakeFunction::Body extra) {
    fakes_.push_back(
        std::make_unique<test_support::FakeFunction>(addr, [this, addr, extra](uint8_t* rdram, MipsContext* ctx) {
            Call c{addr, {}, {}};
            for (int i = 0; i < 4; i++) {
                c.a[i] = game::reg32(ctx, mips_reg::a0 + i);
            }
            const uint32_t sp = game::sp_of(ctx);
            for (uint32_t i = 0; i < 3; i++) {
                // Under the MIPS o32 convention, arguments after the fourth sit on the caller's
                // stack starting at sp + 0x10, so these are the fifth to seventh argument words.
                c.stack[i] = MEM_WU(sp + 0x10 + 4 * i);
            }
            calls_.push_back(c);
            if (extra) {
                extra(rdram, ctx);
            }
        }));
}

std::vector<Call> CallLog::calls_to(uint32_t addr) const {
    std::vector<Call> out;
    for (const Call& c : calls_) {
        if (c.addr == addr) {
            out.push_back(c);
        }
    }
    return out;
}

int CallLog::first(uint32_t addr) const {
    for (size_t i = 0; i < calls_.size(); i++) {
        if (calls_[i].addr == addr) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void park_by_throwing(uint8_t*) {
    throw LeaveLoop{};
}

} // namespace boot_test
