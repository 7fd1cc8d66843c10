#pragma once
// Game functions of boot and the main thread: the tagged heap and the float math library.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// Tagged heap.
void func_80003FF0(uint8_t* rdram, MipsContext* ctx); // initialise over a range
void func_8001E99C(uint8_t* rdram, MipsContext* ctx); // reset to the game's range
void func_80004388(uint8_t* rdram, MipsContext* ctx); // allocate (returns only with a block)
void func_8000402C(uint8_t* rdram, MipsContext* ctx); // one first-fit search
void func_8000415C(uint8_t* rdram, MipsContext* ctx); // search start = heap start
void func_8000440C(uint8_t* rdram, MipsContext* ctx); // free through a handle word
void func_80004280(uint8_t* rdram, MipsContext* ctx); // free a block
void func_80004170(uint8_t* rdram, MipsContext* ctx); // merge with the next block
void func_800041D4(uint8_t* rdram, MipsContext* ctx); // merge into the previous block
void func_8000442C(uint8_t* rdram, MipsContext* ctx); // set a block's tag
void func_800042C4(uint8_t* rdram, MipsContext* ctx); // ageing pass
void func_800044B4(uint8_t* rdram, MipsContext* ctx); // frame-driven ageing
void func_80004438(uint8_t* rdram, MipsContext* ctx); // free-all
void func_800023C4(uint8_t* rdram, MipsContext* ctx); // colour and depth buffers
// Float math and matrices.
void func_80035CF0(uint8_t* rdram, MipsContext* ctx); // sine
void func_80033D10(uint8_t* rdram, MipsContext* ctx); // cosine
void func_80035748(uint8_t* rdram, MipsContext* ctx); // rotation, scale, translation
void func_800350A0(uint8_t* rdram, MipsContext* ctx); // orthographic projection
void func_800353A0(uint8_t* rdram, MipsContext* ctx); // perspective projection
void func_800341E0(uint8_t* rdram, MipsContext* ctx); // look-at
void func_80034AE8(uint8_t* rdram, MipsContext* ctx); // look-at with reflection record
void func_80035EE4(uint8_t* rdram, MipsContext* ctx); // translation
void func_80035C70(uint8_t* rdram, MipsContext* ctx); // scaling
void func_80034B60(uint8_t* rdram, MipsContext* ctx); // float matrix product
void func_80000D40(uint8_t* rdram, MipsContext* ctx); // fixed 22.10 to float
}

namespace game::boot {
std::span<const FunctionEntry> functions();
void register_functions();

// Neighbours the matrix builders call through the function table.
inline constexpr uint32_t kFloatToFixedMatrix = 0x80034CF0;
inline constexpr uint32_t kIdentityMatrix = 0x80034E30;
inline constexpr uint32_t kSquareRoot = 0x80033D00;
inline constexpr uint32_t kLookAtReflect = 0x80034570;
} // namespace game::boot
