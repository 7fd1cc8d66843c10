#pragma once
// Reads display-list commands back from game memory: the commands between two cursors as
// (w0, w1) pairs, or those written since the last read at the cursor word.
#include <cstdint>
#include <utility>
#include <vector>

#include <vantor/memory.h>

namespace test_support {

using Command = std::pair<uint32_t, uint32_t>;

// The commands in [from, to), 8 bytes each.
inline std::vector<Command> read_display_list(uint8_t* rdram, uint32_t from, uint32_t to) {
    std::vector<Command> out;
    for (uint32_t a = from; a + 8 <= to; a += 8) {
        out.emplace_back(MEM_WU(a), MEM_WU(a + 4));
    }
    return out;
}

// Follows the cursor word: each take() returns what was written since the previous one.
class DisplayListReader {
public:
    DisplayListReader(uint8_t* rdram, uint32_t cursor_word)
        : rdram_(rdram), cursor_word_(cursor_word), mark_(cursor()) {}

    std::vector<Command> take() {
        const uint32_t end = cursor();
        std::vector<Command> out = read_display_list(rdram_, mark_, end);
        mark_ = end;
        return out;
    }

private:
    uint32_t cursor() const {
        uint8_t* rdram = rdram_;
        return MEM_WU(cursor_word_);
    }
    uint8_t* rdram_;
    uint32_t cursor_word_;
    uint32_t mark_;
};

} // namespace test_support
