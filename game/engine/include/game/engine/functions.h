#pragma once
// Game functions of the engine: unpacking of EDL blocks.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
void func_80013A38(uint8_t* rdram, MipsContext* ctx); // parse and unpack (result in state +0x1C)
void func_80013A9C(uint8_t* rdram, MipsContext* ctx); // header parse
void func_80013B54(uint8_t* rdram, MipsContext* ctx); // size word in the machine's byte order
void func_800139A8(uint8_t* rdram, MipsContext* ctx); // method 0, stored
void func_80012F10(uint8_t* rdram, MipsContext* ctx); // methods 1 and 2, Huffman
// Method 3, byte-oriented: a0 = block, a1 = destination. Also leaves 0 or the
// damaged-data result in v0, which the dispatcher stores in the state record.
void func_8003AA74(uint8_t* rdram, MipsContext* ctx);
void func_80013B94(uint8_t* rdram, MipsContext* ctx); // unpacked size of a block, 0 when bad
// a0 = block in memory, a1 = destination; v0 = the decoder's result, negative on failure.
void func_80013BCC(uint8_t* rdram, MipsContext* ctx);
}

namespace game::engine {
std::span<const FunctionEntry> functions();
void register_functions();
} // namespace game::engine
