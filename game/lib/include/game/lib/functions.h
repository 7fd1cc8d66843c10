#pragma once
// The game's N64 library routines: 64-bit integer arithmetic, memory and string routines.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// 64-bit integer arithmetic and string compare.
void func_80043414(uint8_t* rdram, MipsContext* ctx); // unsigned division, 32-bit divisor
void func_80043318(uint8_t* rdram, MipsContext* ctx); // unsigned division, wide divisor
void func_80043650(uint8_t* rdram, MipsContext* ctx); // unsigned 64-bit quotient
void func_80043670(uint8_t* rdram, MipsContext* ctx); // unsigned 64-bit remainder
void func_800434E0(uint8_t* rdram, MipsContext* ctx); // signed 64-bit quotient
void func_800432E4(uint8_t* rdram, MipsContext* ctx); // 64-bit product
void func_80042940(uint8_t* rdram, MipsContext* ctx); // 32-bit quotient and remainder
void func_800429C4(uint8_t* rdram, MipsContext* ctx); // 64-bit quotient and remainder
void func_80043160(uint8_t* rdram, MipsContext* ctx); // string compare
// Memory and string routines.
void func_8003FA40(uint8_t* rdram, MipsContext* ctx); // memory compare (equal or not)
void func_8003FB50(uint8_t* rdram, MipsContext* ctx); // memory copy, overlap-safe
void func_8003FE70(uint8_t* rdram, MipsContext* ctx); // memory clear
void func_80035F60(uint8_t* rdram, MipsContext* ctx); // string search for a byte
void func_80035F98(uint8_t* rdram, MipsContext* ctx); // string length
void func_80035FBC(uint8_t* rdram, MipsContext* ctx); // forward byte copy
void func_80036048(uint8_t* rdram, MipsContext* ctx); // text formatter output routine
// Double-precision maths.
void func_80042CB8(uint8_t* rdram, MipsContext* ctx); // arctangent
void func_80042DD0(uint8_t* rdram, MipsContext* ctx); // arctangent of y / x over the full circle
void func_80042B00(uint8_t* rdram, MipsContext* ctx); // CORDIC vectoring
void func_800437D0(uint8_t* rdram, MipsContext* ctx); // 64-bit integer to double
void func_800436B0(uint8_t* rdram, MipsContext* ctx); // double to 64-bit integer
void func_80043270(uint8_t* rdram, MipsContext* ctx); // math error report
void func_80042F40(uint8_t* rdram, MipsContext* ctx); // double square root
void func_800438D0(uint8_t* rdram, MipsContext* ctx); // math error hook
void func_800421C0(uint8_t* rdram, MipsContext* ctx); // exponent split
void func_80042258(uint8_t* rdram, MipsContext* ctx); // floating conversion layout
// Formatted-print engine.
void func_8003FF10(uint8_t* rdram, MipsContext* ctx); // engine
void func_80040480(uint8_t* rdram, MipsContext* ctx); // one conversion
void func_80041B30(uint8_t* rdram, MipsContext* ctx); // integer digits
void func_80041D80(uint8_t* rdram, MipsContext* ctx); // floating-point digits
// Float vectors and matrices.
void func_80034E30(uint8_t* rdram, MipsContext* ctx); // float identity
void func_80035C10(uint8_t* rdram, MipsContext* ctx); // scale matrix
void func_80034E80(uint8_t* rdram, MipsContext* ctx); // fixed-point identity
void func_80034F70(uint8_t* rdram, MipsContext* ctx); // orthographic projection
void func_80035A8C(uint8_t* rdram, MipsContext* ctx); // axis-angle rotation, fixed point
void func_80034570(uint8_t* rdram, MipsContext* ctx); // look-at with reflection directions
void func_80034C3C(uint8_t* rdram, MipsContext* ctx); // point transform
void func_8003F990(uint8_t* rdram, MipsContext* ctx); // normalise in place
// Vertex transform and sprite quads.
void func_80024E8C(uint8_t* rdram, MipsContext* ctx); // place the newest vertices with the current matrix
void func_80024FAC(uint8_t* rdram, MipsContext* ctx); // sprite image load and quads
void func_80025F18(uint8_t* rdram, MipsContext* ctx); // sprite set-up of an object
void func_80026D9C(uint8_t* rdram, MipsContext* ctx); // image view with adjustable scales
// Collision shapes.
void func_80060244(uint8_t* rdram, MipsContext* ctx); // box overlap with a margin
void func_800602F8(uint8_t* rdram, MipsContext* ctx); // centre distance, whole units
void func_800438E0(uint8_t* rdram, MipsContext* ctx); // nearest touching solid object
void func_8002A8D8(uint8_t* rdram, MipsContext* ctx); // nearest object a segment passes
void func_800294C0(uint8_t* rdram, MipsContext* ctx); // carry a rider with its platform
void func_800292D4(uint8_t* rdram, MipsContext* ctx); // rotate a point in the plane
// Collision geometry streams and the object-model collision.
void func_80028570(uint8_t* rdram, MipsContext* ctx); // sphere box test of a triangle
void func_80028A9C(uint8_t* rdram, MipsContext* ctx); // column test of a triangle
void func_80028ECC(uint8_t* rdram, MipsContext* ctx); // highest floor under the sphere
void func_80029158(uint8_t* rdram, MipsContext* ctx); // model walk
void func_80029600(uint8_t* rdram, MipsContext* ctx); // object-model collision against the solid objects
void func_80029380(uint8_t* rdram, MipsContext* ctx); // rotate the query point and velocity
// Serial command blocks, byte sum, bus timing, interrupt-mask bits, raw peripheral access.
void func_80039A60(uint8_t* rdram, MipsContext* ctx); // one-port command block
void func_80039AF4(uint8_t* rdram, MipsContext* ctx); // read a one-port answer
void func_80039BF0(uint8_t* rdram, MipsContext* ctx); // byte sum
void func_8003ADA8(uint8_t* rdram, MipsContext* ctx); // copy the bus timing registers
void func_800419CC(uint8_t* rdram, MipsContext* ctx); // command blocks for all ports
void func_80041A70(uint8_t* rdram, MipsContext* ctx); // read all ports' answers
void func_8003BED0(uint8_t* rdram, MipsContext* ctx); // set interrupt-mask bits
void func_8003BF10(uint8_t* rdram, MipsContext* ctx); // clear interrupt-mask bits
void func_8003C050(uint8_t* rdram, MipsContext* ctx); // raw device read
void func_8003C1C0(uint8_t* rdram, MipsContext* ctx); // raw device write
}

namespace game::lib {
std::span<const FunctionEntry> functions();
// What an invalid collision-stream opcode runs before the runtime's idle loop (tests throw).
using IdleStopFn = void (*)(uint8_t* rdram);
void set_idle_stop_for_tests(IdleStopFn stop);
void register_functions();
} // namespace game::lib
