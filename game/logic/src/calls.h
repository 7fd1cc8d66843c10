#pragma once
// Calls shared by the framework's functions: one object in a0, and the child creation.
#include <game/kit.h>
#include <game/logic/functions.h>

namespace game::fw {

// Calls `f` with `object` in a0 and returns its v0.
inline uint32_t call_object(uint8_t* rdram, MipsContext* ctx, MipsFunction* f, uint32_t object) {
    set_reg32(ctx, mips_reg::a0, object);
    f(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}

// The same through the function table.
inline uint32_t call_object_at(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t object) {
    set_reg32(ctx, mips_reg::a0, object);
    call_function(rdram, ctx, addr);
    return reg32(ctx, mips_reg::v0);
}

// func_8006C348: a child at a 1/1024-unit position with a parent.
inline void spawn_child(uint8_t* rdram, MipsContext* ctx, uint32_t x, uint32_t y, uint32_t z, uint32_t kind,
                        uint32_t type, uint32_t parent) {
    StackFrame frame(ctx, 0x18);
    set_reg32(ctx, mips_reg::a0, x);
    set_reg32(ctx, mips_reg::a1, y);
    set_reg32(ctx, mips_reg::a2, z);
    set_reg32(ctx, mips_reg::a3, kind);
    MEM_WU(frame.base() + 0x10) = type;
    MEM_WU(frame.base() + 0x14) = parent;
    func_8006C348(rdram, ctx);
}

} // namespace game::fw
