#pragma once
// Cleared blocks of game memory for test data, taken one after another upward.
#include <cstdint>

#include <vantor/memory.h>

namespace game::logic::testing {

class Arena {
public:
    Arena(uint8_t* rdram, uint32_t start) : rdram_(rdram), next_(start) {}

    // A cleared block of `size` bytes; the next one starts 16-aligned after it.
    uint32_t block(uint32_t size) {
        const uint32_t addr = next_;
        next_ += (size + 15) & ~15u;
        for (uint32_t i = 0; i < size; i += 4) {
            vantor::mem_wu(rdram_, addr + i) = 0;
        }
        return addr;
    }

private:
    uint8_t* rdram_;
    uint32_t next_;
};

} // namespace game::logic::testing
