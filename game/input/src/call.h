#pragma once
#include <initializer_list>

#include <game/kit.h>

namespace game::input {

// Calls the function at `addr` with up to eight word arguments (the fifth on at sp + 0x10)
// and returns its v0.
inline uint32_t invoke(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args) {
    StackFrame frame(ctx, 0x28);
    int index = 0;
    for (uint32_t value : args) {
        if (index < 4) {
            set_reg32(ctx, 4 + index, value);
        } else {
            MEM_WU(frame.base() + 0x10 + 4 * (index - 4)) = value;
        }
        index++;
    }
    call_function(rdram, ctx, addr);
    return reg32(ctx, mips_reg::v0);
}

} // namespace game::input
