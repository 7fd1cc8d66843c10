#pragma once
// Call helpers shared by the boot, main-loop and ROM-loading functions.
#include <initializer_list>

#include <game/boot/frame.h>
#include <game/kit.h>

namespace game::boot::detail {

// Sets a0 onward from `args` (at most four) and calls the function at `addr` through
// the function table.
inline void call_at(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args = {}) {
    int reg = mips_reg::a0;
    for (const uint32_t a : args) {
        set_reg32(ctx, reg++, a);
    }
    call_function(rdram, ctx, addr);
}

// Creates a game thread through the runtime (stack top and priority on the stack).
inline void create_thread(uint8_t* rdram, MipsContext* ctx, uint32_t record, uint32_t id, uint32_t entry, uint32_t arg,
                          uint32_t stack_top, uint32_t priority) {
    StackFrame frame(ctx, 0x20);
    MEM_WU(frame.base() + 0x10) = stack_top;
    MEM_WU(frame.base() + 0x14) = priority;
    call_at(rdram, ctx, kCreateThread, {record, id, entry, arg});
}

inline void start_thread(uint8_t* rdram, MipsContext* ctx, uint32_t record) {
    call_at(rdram, ctx, kStartThread, {record});
}

inline void set_black(uint8_t* rdram, MipsContext* ctx, uint32_t black) {
    call_at(rdram, ctx, kViSetBlack, {black});
}

// The seams of functions/seams.cpp.
void yield(uint8_t* rdram);
[[noreturn]] void park(uint8_t* rdram);
void frame_list_begin(uint8_t* rdram);
void frame_list_end(uint8_t* rdram);

} // namespace game::boot::detail
