#pragma once
// State of one aspMain call and the pieces its command handlers share.
#include <cstdint>

#include <rsp/aspMain.h>
#include <rsp/rsp.h>
#include <rsp/vu.h>

namespace rsp::asp {

// Where the microcode continues after a jump.
enum class Flow {
    Loop,          // back to the command loop's end-of-command test
    Fetch,         // fetch the next command at once
    AfterTransfer, // the command pointer restarts at the command buffer
    Start,         // the task starts over
    Unhandled,     // a jump target without code: the task ends
};

// Scalar registers the microcode keeps its values in (shown by the register dump).
namespace reg {
inline constexpr int kListAddr = 16;  // address of the next command in game memory
inline constexpr int kRemaining = 17; // bytes of the list not yet fetched
inline constexpr int kChunk = 18;     // bytes of the current chunk not yet fetched
inline constexpr int kCommand = 19;   // `dmem` address of the next command
inline constexpr int kDmaMem = 20;    // last DMA: `dmem` side
inline constexpr int kDmaDram = 21;   //           game-memory side
inline constexpr int kDmaLength = 22; //           length register
inline constexpr int kW0 = 24;
inline constexpr int kW1 = 25;
inline constexpr int kTarget = 26; // last jump target
inline constexpr int kIn = 4;      // a handler's input address
inline constexpr int kOut = 5;     // a handler's output address
inline constexpr int kCount = 6;   // a handler's byte count
inline constexpr int kAux = 7;     // a handler's second input or state address
inline constexpr int kFlags = 8;
inline constexpr int kParam = 9; // a handler's 16-bit parameter
} // namespace reg

struct Asp {
    uint8_t* rdram = nullptr;
    uint32_t r[32] = {};
    VectorUnit vu{};

    uint32_t w0() const { return r[reg::kW0]; }
    uint32_t w1() const { return r[reg::kW1]; }
    uint32_t flags() const { return (r[reg::kW0] >> 16) & 0xFF; }

    // The game-memory address of a segmented address.
    uint32_t segmented(uint32_t address) const {
        return dmem_read_u32(layout::kSegments + 4 * (address >> 24)) + (address & 0xFFFFFF);
    }

    void dma_in(uint32_t mem_addr, uint32_t dram_addr, uint32_t length) {
        r[reg::kDmaMem] = mem_addr;
        r[reg::kDmaDram] = dram_addr;
        r[reg::kDmaLength] = length;
        dma_read(rdram, mem_addr, dram_addr, length);
    }
    void dma_out(uint32_t mem_addr, uint32_t dram_addr, uint32_t length) {
        r[reg::kDmaMem] = mem_addr;
        r[reg::kDmaDram] = dram_addr;
        r[reg::kDmaLength] = length;
        dma_write(rdram, mem_addr, dram_addr, length);
    }

    // Indirect jump through the microcode's single dispatch; `line` names the jump site.
    Flow jump(uint32_t target, int line);
};

// A buffer offset of a command as a `dmem` address (16-bit sum; wrapped on use).
inline uint32_t buffer_address(uint32_t offset) {
    return (offset + layout::kBufferBase) & 0xFFFF;
}

// Command handlers.
Flow clear_buffer(Asp& a);
Flow load_buffer(Asp& a);
Flow save_buffer(Asp& a);
Flow load_adpcm_table(Asp& a);
Flow set_segment(Asp& a);
Flow set_buffers(Asp& a);
Flow set_volume(Asp& a);
Flow dmem_move(Asp& a);
Flow set_loop(Asp& a);
Flow mix(Asp& a);
Flow interleave(Asp& a);
Flow adpcm_decode(Asp& a);
// The continuation after the decoder's state transfer.
Flow adpcm_decode_frames(Asp& a);
Flow pole_filter(Asp& a);
// The continuation after the filter's state transfer.
Flow pole_filter_groups(Asp& a);
Flow resample(Asp& a);
// The continuation after the resampler's state transfer.
Flow resample_blocks(Asp& a);
Flow envelope_mixer(Asp& a);
// The continuation after the mixer's state transfer.
Flow envelope_mixer_groups(Asp& a);

} // namespace rsp::asp
