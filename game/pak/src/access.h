#pragma once
// Shared helpers of the pak routines: hook calls with the handle's queue and port, calls
// to other game routines with stack arguments, and big-endian fields of pak buffers.
#include <game/lib/functions.h>
#include <game/pak/functions.h>

#include <initializer_list>

namespace game::pak::detail {

// Calls `fn` with a0.. from `args` (the fifth and later at sp + 0x10, ...) and returns v0.
uint32_t invoke(uint8_t* rdram, MipsContext* ctx, MipsFunction* fn, std::initializer_list<uint32_t> args);

uint32_t read_block(uint8_t* rdram, MipsContext* ctx, uint32_t handle, uint32_t block, uint32_t buffer);
uint32_t write_block(uint8_t* rdram, MipsContext* ctx, uint32_t handle, uint32_t block, uint32_t buffer,
                     uint32_t fifth = 0);
uint32_t port_status(uint8_t* rdram, MipsContext* ctx, uint32_t handle);

uint32_t select_bank(uint8_t* rdram, MipsContext* ctx, uint32_t handle, uint32_t bank);
// Selects bank 0 when another bank is selected.
uint32_t select_bank0_if_needed(uint8_t* rdram, MipsContext* ctx, uint32_t handle);
uint32_t page_table(uint8_t* rdram, MipsContext* ctx, uint32_t handle, uint32_t table, uint32_t direction,
                    uint32_t bank);
uint32_t same_pak(uint8_t* rdram, MipsContext* ctx, uint32_t handle);

void copy(uint8_t* rdram, MipsContext* ctx, uint32_t src, uint32_t dst, uint32_t count);
bool differ(uint8_t* rdram, MipsContext* ctx, uint32_t a, uint32_t b, uint32_t count);
void clear(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t count);

inline uint32_t entry(uint8_t* rdram, uint32_t table, uint32_t page) {
    return MEM_HU(table + 2 * page);
}
inline void set_entry(uint8_t* rdram, uint32_t table, uint32_t page, uint32_t value) {
    MEM_HU(table + 2 * page) = static_cast<uint16_t>(value);
}
// First page a bank's table describes: the first data page in bank 0, page 1 elsewhere.
inline uint32_t first_page(uint8_t* rdram, uint32_t handle, uint32_t bank) {
    return bank == 0 ? MEM_WU(handle + kFirstData) : 1;
}
inline uint32_t bank_count(uint8_t* rdram, uint32_t handle) {
    return MEM_BU(handle + kBanks);
}
// A link into a data page: at least the first data page, a bank below the count, a page
// in 1..127.
inline bool valid_link(uint8_t* rdram, uint32_t handle, uint32_t link) {
    const uint32_t page = link & 0xFF;
    return link >= (MEM_WU(handle + kFirstData) & 0xFFFF) && (link >> 8) < bank_count(rdram, handle) && page >= 1 &&
           page <= 127;
}

} // namespace game::pak::detail
