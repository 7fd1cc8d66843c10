#pragma once
// The frame every signal-processor microcode runs in: the data memory `dmem`, task
// loading and the microcode lookup, the DMA between `dmem` and game memory, and the
// vector unit's lookup tables.
#include <cstdint>
#include <cstring>

#include <halvane/os_task.h>
#include <rsp/vu.h>

// How a microcode ended.
enum class MicrocodeExitReason : int32_t {
    Finished = 1,            // the end of its work
    UnhandledJumpTarget = 3, // a jump to an address it has no code for
};

// A microcode: takes the memory image and the task's microcode text address.
using RspMicrocode = MicrocodeExitReason(uint8_t* rdram, uint32_t ucode_addr);

namespace rsp {

// The signal processor's 4 KB data memory, in the form of game memory (the byte at A is
// at A ^ 3). Shared by all tasks for the whole run and never cleared between them.
alignas(16) extern uint8_t dmem[kDmemSize];

// Lookup tables of the reciprocal and inverse-square-root vector operations, built once
// by init_rsp.
extern uint16_t rsp_reciprocal_table[512];
extern uint16_t rsp_inverse_sqrt_table[512];

inline constexpr uint32_t kTaskTypeAudio = 2;

// Where the task record and the microcode data land in `dmem`.
inline constexpr uint32_t kDmemTaskAddr = 0xFC0;
inline constexpr uint32_t kUcodeDataSize = 0xF80;

// Scalar access to `dmem` (big-endian values at any address, wrapping at 4096). An even
// address holds its halfword at the address XOR 2, a multiple of 4 its word in place.
inline uint16_t dmem_read_u16(uint32_t addr) {
    if ((addr & 1) == 0) {
        uint16_t h;
        std::memcpy(&h, dmem + ((addr & kDmemMask) ^ 2), 2);
        return h;
    }
    return static_cast<uint16_t>((dmem_byte(dmem, addr) << 8) | dmem_byte(dmem, addr + 1));
}

inline uint32_t dmem_read_u32(uint32_t addr) {
    if ((addr & 3) == 0) {
        uint32_t w;
        std::memcpy(&w, dmem + (addr & kDmemMask), 4);
        return w;
    }
    return (uint32_t(dmem_read_u16(addr)) << 16) | dmem_read_u16(addr + 2);
}

inline void dmem_write_u16(uint32_t addr, uint16_t value) {
    if ((addr & 1) == 0) {
        std::memcpy(dmem + ((addr & kDmemMask) ^ 2), &value, 2);
        return;
    }
    dmem_byte(dmem, addr) = static_cast<uint8_t>(value >> 8);
    dmem_byte(dmem, addr + 1) = static_cast<uint8_t>(value);
}

inline void dmem_write_u32(uint32_t addr, uint32_t value) {
    if ((addr & 3) == 0) {
        std::memcpy(dmem + (addr & kDmemMask), &value, 4);
        return;
    }
    dmem_write_u16(addr, static_cast<uint16_t>(value >> 16));
    dmem_write_u16(addr + 2, static_cast<uint16_t>(value));
}

// DMA as the microcode performs it: `length` is the length register (bytes minus one;
// 0xFFFFFFFF moves nothing). Byte k moves between `dmem` (mem_addr + k) mod 4096 and the
// physical game-memory address (dram_addr AND 0xFFFFF8) + k, kept inside the 16 MiB
// physical space.
void dma_read(uint8_t* rdram, uint32_t mem_addr, uint32_t dram_addr, uint32_t length);
void dma_write(uint8_t* rdram, uint32_t mem_addr, uint32_t dram_addr, uint32_t length);

// The shell's microcode lookup: the microcode of a task, or null.
struct RspMicrocodeCallbacks {
    RspMicrocode* (*get_rsp_microcode)(const Halvane::OSTask* task);
};

// Stores the shell's lookup (called once by the shell before the runtime starts).
void set_rsp_microcode_callbacks(const RspMicrocodeCallbacks& callbacks);

// The pair the shell hands the runtime start for the OS layer's Halvane::RspCallbacks.
// init_rsp builds the vector unit's lookup tables.
void init_rsp();
// Loads the task into `dmem` and runs its microcode to the end; true when it finished
// normally. The task record may lie in game memory (its fields are all whole words).
bool run_rsp_task(uint8_t* rdram, const Halvane::OSTask* task);

} // namespace rsp
