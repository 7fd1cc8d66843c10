// Format, pak handle and block access: bank selection, ID checksums, page tables with
// their one-table cache, and the same-pak test.
#include "access.h"

#include <vantor/pak.h>

using namespace game;
using namespace game::pak;
using namespace game::pak::detail;
using namespace mips_reg;

namespace game::pak {

PakHooks runtime_pak_hooks() {
    return {&read_pak_block, &write_pak_block, &pak_port_status};
}

// Built once on first use and handed out by non-const reference. read_block, write_block and
// port_status fetch their hook on every call, so a replaced entry applies to the next access.
PakHooks& pak_hooks() {
    static PakHooks hooks = runtime_pak_hooks();
    return hooks;
}

// Empties the one-table cache: func_8003A33C serves a read from the cache only when the handle's
// port equals this word.
void forget_cached_page_table(uint8_t* rdram) {
    MEM_WU(kCachePort) = 0xFFFFFFFFu;
}

} // namespace game::pak

namespace game::pak::detail {

// Frame size is 0x10 plus 4 per argument past the fourth, rounded up to 8, and at least 0x18: six
// arguments give 0x18, seven give 0x20. Arguments past the fourth go at the new sp + 0x10, where
// the callee's stack_arg reads them.
uint32_t invoke(uint8_t* rdram, MipsContext* ctx, MipsFunction* fn, std::initializer_list<uint32_t> args) {
    const uint32_t extra = args.size() > 4 ? static_cast<uint32_t>(args.size()) - 4 : 0;
    StackFrame frame(ctx, (0x10 + 4 * extra + 7) / 8 * 8 < 0x18 ? 0x18 : (0x10 + 4 * extra + 7) / 8 * 8);
    int index = 0;
    for (uint32_t value : args) {
        if (index < 4) {
            set_reg32(ctx, a0 + index, value);
        } else {
            MEM_WU(frame.base() + 0x10 + 4 * (index - 4)) = value;
        }
        index++;
    }
    fn(rdram, ctx);
    return reg32(ctx, v0);
}

// Only the low 16 bits of the block number reach the hook, after the handle's queue and port
// words.
uint32_t read_block(uint8_t* rdram, MipsContext* ctx, uint32_t handle, uint32_t block, uint32_t buffer) {
    return invoke(rdram, ctx, pak_hooks().read_block,
                  {MEM_WU(handle + kQueue), MEM_WU(handle + kPort), block & 0xFFFF, buffer});
}

uint32_t write_block(uint8_t* rdram, MipsContext* ctx, uint32_t handle, uint32_t block, uint32_t buffer,
                     uint32_t fifth) {
    return invoke(rdram, ctx, pak_hooks().write_block,
                  {MEM_WU(handle + kQueue), MEM_WU(handle + kPort), block & 0xFFFF, buffer, fifth});
}

uint32_t port_status(uint8_t* rdram, MipsContext* ctx, uint32_t handle) {
    return invoke(rdram, ctx, pak_hooks().port_status, {MEM_WU(handle + kQueue), MEM_WU(handle + kPort)});
}

uint32_t select_bank(uint8_t* rdram, MipsContext* ctx, uint32_t handle, uint32_t bank) {
    return invoke(rdram, ctx, func_80039B80, {handle, bank});
}

// Trusts the handle's bank byte, which func_80039B80 changes only on success. With bank 0 already
// selected, nothing is accessed and 0 is returned.
uint32_t select_bank0_if_needed(uint8_t* rdram, MipsContext* ctx, uint32_t handle) {
    return MEM_BU(handle + kBank) != 0 ? select_bank(rdram, ctx, handle, 0) : 0;
}

uint32_t page_table(uint8_t* rdram, MipsContext* ctx, uint32_t handle, uint32_t table, uint32_t direction,
                    uint32_t bank) {
    return invoke(rdram, ctx, func_8003A33C, {handle, table, direction, bank});
}

uint32_t same_pak(uint8_t* rdram, MipsContext* ctx, uint32_t handle) {
    return invoke(rdram, ctx, func_8003A284, {handle});
}

void copy(uint8_t* rdram, MipsContext* ctx, uint32_t src, uint32_t dst, uint32_t count) {
    invoke(rdram, ctx, func_8003FB50, {src, dst, count});
}

bool differ(uint8_t* rdram, MipsContext* ctx, uint32_t a, uint32_t b, uint32_t count) {
    return invoke(rdram, ctx, func_8003FA40, {a, b, count}) != 0;
}

void clear(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t count) {
    invoke(rdram, ctx, func_8003FE70, {addr, count});
}

} // namespace game::pak::detail

namespace {

// Sum modulo 256 of a table's bytes from entry `first` to entry 127.
uint32_t table_sum(uint8_t* rdram, uint32_t table, uint32_t first) {
    uint32_t sum = 0;
    // Entry first starts at byte 2 * first, so first 5 sums bytes 10..255. Byte 1, which holds the
    // stored sum, is outside the range whenever first is at least 1.
    for (uint32_t i = 2 * first; i < 256; i++) sum += MEM_BU(table + i);
    return sum & 0xFF;
}

} // namespace

// The bank number fills a 32-byte buffer that is written to the bank-register block. After a
// failed write the handle still names the previous bank.
extern "C" void func_80039B80(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), bank = reg32(ctx, a1) & 0xFF;
    StackFrame frame(ctx, 0x40);
    const uint32_t buffer = frame.base() + 0x20;
    for (uint32_t i = 0; i < 32; i++) MEM_BU(buffer + i) = static_cast<uint8_t>(bank);
    const uint32_t code = write_block(rdram, ctx, handle, kBankRegister, buffer, 0);
    if (code == 0) MEM_BU(handle + kBank) = static_cast<uint8_t>(bank);
    set_reg32(ctx, v0, code);
}

// Sums 14 big-endian halfwords. One total adds each halfword and the other adds its complement,
// both modulo 65536, so 0x1234 adds 0x1234 to one and 0xEDCB to the other. Always returns 0.
extern "C" void func_80039C24(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t id = reg32(ctx, a0), sum_a = reg32(ctx, a1), sum_b = reg32(ctx, a2);
    MEM_HU(sum_a) = 0;
    MEM_HU(sum_b) = 0;
    for (uint32_t k = 0; k < 0x1C; k += 2) {
        const uint32_t half = (uint32_t(MEM_BU(id + k)) << 8) | MEM_BU(id + k + 1);
        MEM_HU(sum_a) = static_cast<uint16_t>(MEM_HU(sum_a) + half);
        MEM_HU(sum_b) = static_cast<uint16_t>(MEM_HU(sum_b) + (0xFFFF - half));
    }
    set_reg32(ctx, v0, 0);
}

// Direction 0 reads a bank's 256-byte page table and 1 writes it. The table is eight 32-byte
// blocks in bank 0, with a primary and a backup copy, each 8 * bank blocks past its base. Only
// reads use the cache, and only for the same bank and port.
extern "C" void func_8003A33C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), table = reg32(ctx, a1);
    const uint32_t direction = reg32(ctx, a2) & 0xFF, bank = reg32(ctx, a3) & 0xFF;
    const uint32_t port = MEM_WU(handle + kPort);
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };

    if (direction == 0 && bank == MEM_BU(kCacheBank) && port == MEM_WU(kCachePort)) {
        copy(rdram, ctx, kCacheTable, table, 256);
        return done(0);
    }
    if (MEM_BU(handle + kBank) != 0) {
        if (const uint32_t code = select_bank(rdram, ctx, handle, 0)) return done(code);
    }
    const uint32_t first = first_page(rdram, handle, bank);
    const uint32_t primary = 8 * bank + MEM_WU(handle + kTables);
    const uint32_t backup = 8 * bank + MEM_WU(handle + kBackups);
    if (direction == 1) {
        // The checksum goes into byte 1 first, so both copies carry it. Only a failing backup
        // write is returned.
        MEM_BU(table + 1) = static_cast<uint8_t>(table_sum(rdram, table, first));
        for (uint32_t k = 0; k < 8; k++) {
            write_block(rdram, ctx, handle, primary + k, table + 32 * k, 0);
            if (const uint32_t code = write_block(rdram, ctx, handle, backup + k, table + 32 * k, 0)) {
                return done(code);
            }
        }
    } else {
        for (uint32_t k = 0; k < 8; k++) {
            if (const uint32_t code = read_block(rdram, ctx, handle, primary + k, table + 32 * k)) return done(code);
        }
        // A bad primary falls back to the backup, which is read without error checks. A good
        // backup is copied over the primary; a bad one gives kDamaged and leaves the cache alone.
        if (table_sum(rdram, table, first) != MEM_BU(table + 1)) {
            for (uint32_t k = 0; k < 8; k++) read_block(rdram, ctx, handle, backup + k, table + 32 * k);
            if (table_sum(rdram, table, first) != MEM_BU(table + 1)) return done(kDamaged);
            for (uint32_t k = 0; k < 8; k++) write_block(rdram, ctx, handle, primary + k, table + 32 * k, 0);
        }
    }
    // Written tables are cached too, under their bank and port.
    copy(rdram, ctx, table, kCacheTable, 256);
    MEM_BU(kCacheBank) = static_cast<uint8_t>(bank);
    MEM_WU(kCachePort) = port;
    done(0);
}

// A first kOtherPak from the bank switch or from the read of block 1 is retried once. Block 1 is
// then compared with the handle's 32-byte ID copy, and a difference reports kOtherPak.
extern "C" void func_8003A284(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0);
    StackFrame frame(ctx, 0x40);
    const uint32_t buffer = frame.base() + 0x20;
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };
    if (MEM_BU(handle + kBank) != 0) {
        uint32_t code = select_bank(rdram, ctx, handle, 0);
        if (code == kOtherPak) code = select_bank(rdram, ctx, handle, 0);
        if (code != 0) return done(code);
    }
    uint32_t code = read_block(rdram, ctx, handle, 1, buffer);
    if (code == kOtherPak) code = read_block(rdram, ctx, handle, 1, buffer);
    if (code != 0) return done(code);
    done(differ(rdram, ctx, buffer, handle + kIdCopy, 32) ? kOtherPak : 0);
}
