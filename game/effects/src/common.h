#pragma once
// What the effect routines share: the object's records, halfword fields that wrap at 16
// bits, the first-frame test, removal, the sine table and the random draws.
#include <game/effects/functions.h>
#include <game/effects/records.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

namespace game::fx {

namespace s = obj::shape;

inline uint32_t flags_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kFlags);
}
inline bool first_frame(uint8_t* rdram, uint32_t object) {
    return (flags_of(rdram, object) & obj::flag::kNew) != 0;
}
// Ends the object: the clean-up pass frees it.
inline void remove(uint8_t* rdram, uint32_t object) {
    MEM_WU(object + obj::kFlags) = flags_of(rdram, object) | obj::flag::kDead;
}

// Signed halfword fields; stores keep the low 16 bits.
inline int32_t half(uint8_t* rdram, uint32_t addr) {
    return MEM_H(addr);
}
inline void set_half(uint8_t* rdram, uint32_t addr, int32_t value) {
    MEM_H(addr) = static_cast<int16_t>(value);
}
inline void add_half(uint8_t* rdram, uint32_t addr, int32_t delta) {
    MEM_H(addr) = static_cast<int16_t>(MEM_H(addr) + delta);
}

inline int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 0xFFF));
}
inline int32_t cosine(uint8_t* rdram, uint32_t angle) {
    return sine(rdram, angle + 1024);
}

// One draw of the first generator, 0..65535.
inline uint32_t rand16(uint8_t* rdram, MipsContext* ctx) {
    func_8005D2C8(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}
// One bounded draw of the first generator, 0..n-1.
inline int32_t rand_below(uint8_t* rdram, MipsContext* ctx, int32_t n) {
    set_reg32(ctx, mips_reg::a0, static_cast<uint32_t>(n));
    func_8005D320(rdram, ctx);
    return reg32s(ctx, mips_reg::v0);
}
// The second generator: a plain draw and a bounded one.
inline uint32_t rand2(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kRandom2);
    return reg32(ctx, mips_reg::v0);
}
inline int32_t rand2_below(uint8_t* rdram, MipsContext* ctx, int32_t n) {
    set_reg32(ctx, mips_reg::a0, static_cast<uint32_t>(n));
    call_function(rdram, ctx, kRandom2Below);
    return reg32s(ctx, mips_reg::v0);
}

// Sound `id` with the object as emitter, volume 255.
inline void sound_for(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t object) {
    set_reg32(ctx, mips_reg::a0, id);
    set_reg32(ctx, mips_reg::a1, object);
    call_function(rdram, ctx, kSoundFor);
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
// func_8006C508: a kind and type at the shape's position.
inline uint32_t spawn_at(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t kind, uint32_t type) {
    set_reg32(ctx, mips_reg::a0, shape);
    set_reg32(ctx, mips_reg::a1, kind);
    set_reg32(ctx, mips_reg::a2, type);
    func_8006C508(rdram, ctx);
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
// A 32-bit word of a record that wraps on addition.
inline void add_word(uint8_t* rdram, uint32_t addr, int32_t delta) {
    MEM_WU(addr) = MEM_WU(addr) + static_cast<uint32_t>(delta);
}
// 32-bit products that wrap, as the game's multiplies do.
inline int32_t mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

} // namespace game::fx
