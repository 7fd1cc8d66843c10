#pragma once
// Fakes for the boot and main-loop tests: runtime entries and neighbours that record
// their calls, and thread seams that end the game's endless loops.
#include <game/boot/frame.h>

#include <test_support/fake_function.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace boot_test {

// One recorded call: the function's address, a0-a3 and the stack words at sp + 0x10,
// 0x14 and 0x18.
struct Call {
    uint32_t addr;
    uint32_t a[4];
    uint32_t stack[3];
};

// Thrown by the test seams to leave a loop that never ends in the game.
struct LeaveLoop {};

class CallLog {
public:
    // Registers a recording fake at each address; `extra` runs after recording.
    void fake(uint32_t addr, test_support::FakeFunction::Body extra = {});
    void fake_all(std::initializer_list<uint32_t> addrs) {
        for (const uint32_t a : addrs) {
            fake(a);
        }
    }
    std::vector<Call> calls_to(uint32_t addr) const;
    // Index of the first call to `addr` in the log, -1 when none.
    int first(uint32_t addr) const;
    const std::vector<Call>& all() const { return calls_; }
    void clear() { calls_.clear(); }

private:
    std::vector<Call> calls_;
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// Installs the seams for the lifetime of the object.
class Seams {
public:
    Seams(game::boot::YieldFn yield, game::boot::ParkFn park) { game::boot::set_thread_seams(yield, park); }
    ~Seams() { game::boot::reset_thread_seams(); }
};

// A park seam that throws LeaveLoop.
void park_by_throwing(uint8_t* rdram);

} // namespace boot_test
