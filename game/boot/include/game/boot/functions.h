#pragma once
// Game functions of boot and the main thread: entry, threads and start-up, the game
// library's scheduler creation, the main loop and its frames, ROM loading, the tagged heap
// and the float math library.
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
// Entry, boot, threads and start-up.
void func_80000400(uint8_t* rdram, MipsContext* ctx); // game entry
void func_800019B0(uint8_t* rdram, MipsContext* ctx); // boot: idle thread
void func_800021CC(uint8_t* rdram, MipsContext* ctx); // idle thread (never returns)
void func_8000200C(uint8_t* rdram, MipsContext* ctx); // main thread (never returns)
void func_8005D4F0(uint8_t* rdram, MipsContext* ctx); // sound reset
void func_800091A4(uint8_t* rdram, MipsContext* ctx); // audio start
void func_8006D060(uint8_t* rdram, MipsContext* ctx); // settings defaults
void func_800024F8(uint8_t* rdram, MipsContext* ctx); // working VI mode records
void func_80002320(uint8_t* rdram, MipsContext* ctx); // retrace synchronisation
void func_80009848(uint8_t* rdram, MipsContext* ctx); // memory fill
void func_800097C8(uint8_t* rdram, MipsContext* ctx); // memory copy
// The game library's scheduler: creation, command queue, clients.
void func_80036500(uint8_t* rdram, MipsContext* ctx);
void func_80036730(uint8_t* rdram, MipsContext* ctx);
void func_80036648(uint8_t* rdram, MipsContext* ctx);
// Main loop, frames and the service thread.
void func_80001C9C(uint8_t* rdram, MipsContext* ctx); // main loop (never returns)
void func_80001AAC(uint8_t* rdram, MipsContext* ctx); // logic step
void func_8006CD74(uint8_t* rdram, MipsContext* ctx); // update dispatcher
void func_8006CC30(uint8_t* rdram, MipsContext* ctx); // draw dispatcher
void func_800038FC(uint8_t* rdram, MipsContext* ctx); // frame begin with clears
void func_80002F20(uint8_t* rdram, MipsContext* ctx); // frame record open
void func_800030C0(uint8_t* rdram, MipsContext* ctx); // frame end and hand-over
void func_80015524(uint8_t* rdram, MipsContext* ctx); // fade step
void func_80015658(uint8_t* rdram, MipsContext* ctx); // fade overlay
void func_80001BDC(uint8_t* rdram, MipsContext* ctx); // VI mode countdown
void func_800029DC(uint8_t* rdram, MipsContext* ctx); // display-mode switch
void func_80002EA8(uint8_t* rdram, MipsContext* ctx); // screen state 22
void func_80002EE4(uint8_t* rdram, MipsContext* ctx); // screen state 32
void func_80010B68(uint8_t* rdram, MipsContext* ctx); // split viewports
void func_80001E18(uint8_t* rdram, MipsContext* ctx); // service thread (never returns)
void func_80001C70(uint8_t* rdram, MipsContext* ctx); // black while the mode changes
void func_80017860(uint8_t* rdram, MipsContext* ctx); // endless stop (never returns)
void func_80001A0C(uint8_t* rdram, MipsContext* ctx); // wait until no frame is pending
void func_80002E78(uint8_t* rdram, MipsContext* ctx); // wait for the flag word
void func_80001B9C(uint8_t* rdram, MipsContext* ctx); // reset the counters
void func_80013FC0(uint8_t* rdram, MipsContext* ctx); // empty
void func_80013FD0(uint8_t* rdram, MipsContext* ctx); // empty
void func_80013FD8(uint8_t* rdram, MipsContext* ctx); // empty
void func_80013FE0(uint8_t* rdram, MipsContext* ctx); // empty
void func_80013FE8(uint8_t* rdram, MipsContext* ctx); // empty
void func_80080030(uint8_t* rdram, MipsContext* ctx); // empty
// ROM loading and resources.
void func_80002264(uint8_t* rdram, MipsContext* ctx); // ROM read
void func_80013BFC(uint8_t* rdram, MipsContext* ctx); // load an EDL block
void func_8001E764(uint8_t* rdram, MipsContext* ctx); // resource by id
void func_8001E740(uint8_t* rdram, MipsContext* ctx); // clear the resource handles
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
