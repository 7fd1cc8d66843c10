#pragma once
// What the effect routines share beyond the common routine kit of the logic area: the
// object's flags, the second generator's bounded draw, routine calls and spawns.
#include <game/effects/functions.h>
#include <game/effects/records.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routine_kit.h>

namespace game::fx {

using namespace game::logic::kit;
namespace s = obj::shape;

inline uint32_t flags_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kFlags);
}
// The second generator's draw 0..n-1.
inline int32_t rand2_below(uint8_t* rdram, MipsContext* ctx, int32_t n) {
    set_reg32(ctx, mips_reg::a0, static_cast<uint32_t>(n));
    call_function(rdram, ctx, kRandom2Below);
    return reg32s(ctx, mips_reg::v0);
}

// Calls an effect routine that takes the object in a0 (and, for the colour source, a1).
inline void call_object(uint8_t* rdram, MipsContext* ctx, MipsFunction* f, uint32_t object) {
    set_reg32(ctx, mips_reg::a0, object);
    f(rdram, ctx);
}

} // namespace game::fx

namespace game::fx {

// func_8006C5A0: a kind and type at the shape's x and y and at `height` (1/1024 units).
inline uint32_t spawn_at_height(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t height, uint32_t kind,
                                uint32_t type) {
    set_reg32(ctx, mips_reg::a0, shape);
    set_reg32(ctx, mips_reg::a1, height);
    set_reg32(ctx, mips_reg::a2, kind);
    set_reg32(ctx, mips_reg::a3, type);
    func_8006C5A0(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}
// Calls `f` directly with word arguments: a0-a3, the rest at sp + 0x10, + 0x14, ... of a
// frame lowered for the call; gives v0.
inline uint32_t call_args(uint8_t* rdram, MipsContext* ctx, MipsFunction* f, std::initializer_list<uint32_t> args) {
    StackFrame frame(ctx, 0x20);
    int index = 0;
    for (uint32_t value : args) {
        if (index < 4) {
            set_reg32(ctx, mips_reg::a0 + index, value);
        } else {
            MEM_WU(frame.base() + 0x10 + 4 * (index - 4)) = value;
        }
        index++;
    }
    f(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}

} // namespace game::fx
