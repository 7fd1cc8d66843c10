#pragma once
// What the per-object routines of several areas share: the first-frame test, removal,
// halfword fields that wrap at 16 bits, words and products that wrap at 32, the sine
// table, the two random generators, a sound at an object and the plain spawn.
#include <game/logic/functions.h>
#include <game/logic/objects.h>

namespace game::logic::kit {

// Neighbours reached through the function table, so that tests can stand in for them.
inline constexpr uint32_t kSoundForAddress = 0x8005DC84; // a0 sound, a1 emitter
inline constexpr uint32_t kRandom2Address = 0x8005D3B0;  // v0 = 0..65535, the second generator

inline bool first_frame(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}
// Ends the object: the clean-up pass frees it.
inline void remove(uint8_t* rdram, uint32_t object) {
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kDead;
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
// Words that wrap on addition, and 32-bit products that wrap, as the game's multiplies do.
inline void add_word(uint8_t* rdram, uint32_t addr, int32_t delta) {
    MEM_WU(addr) = MEM_WU(addr) + static_cast<uint32_t>(delta);
}
inline int32_t mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 0xFFF));
}
inline int32_t cosine(uint8_t* rdram, uint32_t angle) {
    return sine(rdram, angle + 1024);
}

// The first generator: a draw 0..65535 and a draw 0..n-1.
inline uint32_t rand16(uint8_t* rdram, MipsContext* ctx) {
    func_8005D2C8(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}
inline int32_t rand_below(uint8_t* rdram, MipsContext* ctx, int32_t n) {
    set_reg32(ctx, mips_reg::a0, static_cast<uint32_t>(n));
    func_8005D320(rdram, ctx);
    return reg32s(ctx, mips_reg::v0);
}
// The second generator (the sound engine's): a draw 0..65535.
inline uint32_t rand2(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kRandom2Address);
    return reg32(ctx, mips_reg::v0);
}

// Sound `id` with the object as emitter, volume 255.
inline void sound_for(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t object) {
    set_reg32(ctx, mips_reg::a0, id);
    set_reg32(ctx, mips_reg::a1, object);
    call_function(rdram, ctx, kSoundForAddress);
}

// func_8006C508: a kind and type at the shape's position; v0 the object or 0.
inline uint32_t spawn_at(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t kind, uint32_t type) {
    set_reg32(ctx, mips_reg::a0, shape);
    set_reg32(ctx, mips_reg::a1, kind);
    set_reg32(ctx, mips_reg::a2, type);
    func_8006C508(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}

} // namespace game::logic::kit
