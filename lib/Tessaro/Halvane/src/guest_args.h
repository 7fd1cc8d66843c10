#pragma once
// Reading a game function's arguments from its register context.
#include <vantor/mips_context.h>

#include <cstdint>

// The low 32 bits of argument register reg (a0-a3) of a call from game code.
inline uint32_t guest_arg(const MipsContext* ctx, int reg) {
    return static_cast<uint32_t>(ctx->r[reg]);
}
