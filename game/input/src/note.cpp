/*
 * Sets up a note's size and name from game registers: a0 goes to the name formatter, a1 is stored
 * as it is, and a2 is the size in bytes. A size that is not a whole number of 256-byte pages
 * stores the rounded-up size and parks the thread in the runtime's idle loop; before that, it runs
 * an optional hook that tests set through set_idle_stop_for_tests. Otherwise the formatted name is
 * cut at its first dot, with kNameHadExtension recording the cut, and passed through the code form
 * and back into kNoteName.
 */
#include <atomic>

#include <game/input/functions.h>

#include <halvane/threads.h>

#include "call.h"

using namespace game;

namespace {

constexpr uint32_t kNoteWord = 0x80128120;
constexpr uint32_t kNoteBytes = 0x8012811C;
constexpr uint32_t kNotePages = 0x8012813C;
constexpr uint32_t kNoteName = 0x80128128; // 16 bytes
constexpr uint32_t kNameHadExtension = 0x801284C9;
constexpr uint32_t kNameFormat = 0x800A9E0C;
constexpr uint32_t kFormat = 0x80035FF0;
constexpr uint32_t kTextToCodes = 0x8002AF70;
constexpr uint32_t kCodesToText = 0x8002AE28;
constexpr uint32_t kNameLength = 16;

// Null unless a test has set a hook; it is loaded each time a size parks the thread.
std::atomic<game::input::IdleStopFn> g_idle_stop{nullptr};

} // namespace

namespace game::input {

void set_idle_stop_for_tests(IdleStopFn stop) {
    g_idle_stop.store(stop);
}

} // namespace game::input

extern "C" void func_8002D6C0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t value = reg32(ctx, mips_reg::a0);
    const uint32_t size = reg32(ctx, mips_reg::a2);
    MEM_WU(kNoteWord) = reg32(ctx, mips_reg::a1);
    if ((size & 0xFF) != 0) {
        // A note is whole pages: the game stops here for good.
        MEM_WU(kNoteBytes) = (size + 0xFF) & ~0xFFu;
        if (const auto stop = g_idle_stop.load()) stop(rdram);
        vantor::run_idle_loop(rdram);
    }
    MEM_WU(kNoteBytes) = size;
    // Pages are whole on this path, so size >> 8 is exact: 0x600 gives 6.
    MEM_WU(kNotePages) = size >> 8;
    input::invoke(rdram, ctx, kFormat, {kNoteName, kNameFormat, value});
    MEM_BU(kNameHadExtension) = 0;
    // At most 16 bytes are scanned; a name with no dot in them is left whole.
    for (uint32_t i = 0; i < kNameLength; i++) {
        const uint8_t c = MEM_BU(kNoteName + i);
        if (c == 0) break;
        if (c == '.') {
            MEM_BU(kNoteName + i) = 0;
            MEM_BU(kNameHadExtension) = 1;
            break;
        }
    }
    StackFrame frame(ctx, 0x28);
    // The 16 code bytes sit at offset 0x18 of the 0x28-byte frame, filling it to its end.
    const uint32_t codes = frame.base() + 0x18;
    input::invoke(rdram, ctx, kTextToCodes, {codes, kNoteName, kNameLength});
    input::invoke(rdram, ctx, kCodesToText, {kNoteName, codes, kNameLength});
}
