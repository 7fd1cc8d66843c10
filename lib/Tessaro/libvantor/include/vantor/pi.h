#pragma once
// The cartridge: its image in host memory and the peripheral-interface DMA through
// which the game reads it.
#include <cstdint>
#include <span>
#include <vector>

#include <vantor/mips_context.h>

namespace vantor {

inline constexpr uint32_t kCartRomBase = 0x10000000;  // physical address of ROM byte 0
inline constexpr uint32_t kCartSramBase = 0x08000000; // physical address of save byte 0

// Makes `image` (in stored ".z64" byte order) the ROM image. Called before the game's
// entry runs: at game start and after mods patched the ROM.
void set_rom_image(std::vector<uint8_t>&& image);
// The whole ROM image, for readers such as ROM patching.
std::span<const uint8_t> get_rom_span();
// Counts the images set so far: a changed count tells that the image was replaced.
uint64_t rom_image_generation();

// Copies `length` bytes of the ROM at `cart_addr` to game memory at `ram_addr`, without
// a completion message. Bytes outside the image read as 0.
void copy_from_rom(uint8_t* rdram, uint32_t ram_addr, uint32_t cart_addr, uint32_t length);

// One transfer between a physical cartridge address and game memory, done at once on
// the calling thread; its completion is posted to `reply_queue`. Direction 0 reads from
// the cartridge, any other value writes to it. ROM reads past the end of the image give
// zero bytes; SRAM transfers are clipped to the save data.
void do_dma(uint8_t* rdram, uint32_t reply_queue, uint32_t ram_addr, uint32_t phys_addr, uint32_t length,
            uint32_t direction);

} // namespace vantor

// The game library's DMA request: a2 direction, a3 cartridge address, RAM address,
// length and reply queue at sp + 0x10, 0x14, 0x18. Always addresses the ROM; v0 = 0.
extern "C" void pi_start_dma_vantor(uint8_t* rdram, MipsContext* ctx);
