#pragma once
// The controller pak, emulated in the save data at offsets 0x8000 to 0xFFFF (1,024 blocks
// of 32 bytes) and inserted in controller port 0. The game's translated pak code calls
// these directly in place of the library's low-level pak access.
#include <cstdint>

#include <vantor/mips_context.h>

namespace vantor {

inline constexpr uint32_t kPakSaveOffset = 0x8000;
inline constexpr uint32_t kPakBlockSize = 32;
inline constexpr uint32_t kPakBlockCount = 1024;
inline constexpr uint32_t kBlankPakSize = 0x500; // the part of the image a format writes

// The first 1,280 bytes of a freshly formatted pak: four identification blocks and the
// two page tables of an empty card.
const uint8_t* blank_pak_image();

// Makes the next block read check the pak again and format it when it is blank; called
// whenever the save data is replaced by another file.
void reset_pak_format_check();

} // namespace vantor

extern "C" {
// 1 when the port holds the pak (port 0), else 0.
int is_controller_port_present(uint32_t port);
// a1 = port; v0 = 0 when the port holds the pak, 1 (no pak) otherwise.
void pak_port_status(uint8_t* rdram, MipsContext* ctx);
void pak_status_prologue_noop();
void pak_status_epilogue_noop();
// a1 = port, a2 = block number (low 16 bits), a3 = N64 address of 32 bytes; v0 = 0, or 1
// when the port is not 0.
void read_pak_block(uint8_t* rdram, MipsContext* ctx);
void write_pak_block(uint8_t* rdram, MipsContext* ctx);
}
