#pragma once
#include <initializer_list>

#include <game/kit.h>

namespace game::input {

// Calls the function at `addr` with up to eight word arguments (the fifth on at sp + 0x10)
// and returns its v0.
inline uint32_t invoke(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args) {
    return call_with_args(rdram, ctx, addr, args, 0x28);
}

} // namespace game::input
