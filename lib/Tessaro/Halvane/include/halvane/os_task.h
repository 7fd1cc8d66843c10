#pragma once
// The signal-processor task record that the game hands the OS layer.
#include <cstdint>

namespace Halvane {

// The game's 64-byte signal-processor task record, sixteen words in the game library's
// order. A copy travels with a graphics task; other tasks are read in place.
struct OSTask {
    uint32_t type; // 1 graphics, 2 audio
    uint32_t flags;
    uint32_t ucode_boot;
    uint32_t ucode_boot_size;
    uint32_t ucode;
    uint32_t ucode_size;
    uint32_t ucode_data;
    uint32_t ucode_data_size;
    uint32_t dram_stack;
    uint32_t dram_stack_size;
    uint32_t output_buff;
    uint32_t output_buff_size;
    uint32_t data_ptr;
    uint32_t data_size;
    uint32_t yield_data_ptr;
    uint32_t yield_data_size;
};
static_assert(sizeof(OSTask) == 64);

} // namespace Halvane
