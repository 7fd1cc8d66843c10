// The volume check run by every open: directory entries that are half-filled or whose
// page chains break, loop or join another chain are deleted, then every bank's page table
// is rebuilt from the surviving chains so that unreachable pages become free.
#include "access.h"

using namespace game;
using namespace game::pak;
using namespace game::pak::detail;
using namespace mips_reg;

namespace {

// Work area of the check.
constexpr uint32_t kWorkTable = 0x000; // 256 bytes
// func_800416E8 compares this tag before reading, so each bank's table is loaded into kWorkTable
// only once across a run of lookups. func_80041590 resets it to 0xFF because it never fills
// kWorkTable itself.
constexpr uint32_t kWorkTag = 0x100;   // byte: bank of the table held, 0xFF none
// Holds one byte per link slot, indexed from a link's bank and page. Bit g % 8 is set when bank
// g's table holds a data link into another bank that lands on that slot.
constexpr uint32_t kWorkMap = 0x101;   // 256 bytes
// 0x201 is the 256-byte table, the tag byte and the 256-byte map laid end to end.
constexpr uint32_t kWorkSize = 0x208;  // 0x201 rounded up

// A page-table read the check accepts: success, or both copies damaged (it goes on with
// the bytes read).
bool table_read_ok(uint32_t code) {
    return code == 0 || code == kDamaged;
}

} // namespace

// Builds the cross-bank map. It reads each bank's table into a stack buffer. For every entry from
// the bank's first_page to 127 that links into another bank at or above first_data, it sets bit g
// % 8 in that link's map byte. For example, bank 0 holding 0x0105 sets bit 0 of byte (1 * 32 +
// 0x41 % 32) % 256 = 33. Answers 0, or the first read code that is neither 0 nor kDamaged.
extern "C" void func_80041590(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), work = reg32(ctx, a1);
    StackFrame frame(ctx, 0x118);
    const uint32_t table = frame.base() + 0x18;
    for (uint32_t i = 0; i < 256; i++) MEM_BU(work + kWorkMap + i) = 0;
    MEM_BU(work + kWorkTag) = 0xFF;
    const uint32_t first_data = MEM_WU(handle + kFirstData);
    for (uint32_t g = 0; g < bank_count(rdram, handle); g++) {
        const uint32_t code = page_table(rdram, ctx, handle, table, 0, g);
        if (!table_read_ok(code)) return set_reg32(ctx, v0, code);
        for (uint32_t k = first_page(rdram, handle, g); k < 128; k++) {
            const uint32_t v = entry(rdram, table, k);
            // Values below first_data are chain markers, not links. Same-bank links are left out
            // because func_800416E8 scans the link's own bank anyway.
            if (v >= first_data && (v >> 8) != g) {
                MEM_BU(work + kWorkMap + (((v >> 8) * 32 + ((v >> 2) % 32)) % 256)) |=
                    static_cast<uint8_t>(1u << (g % 8));
            }
        }
    }
    set_reg32(ctx, v0, 0);
}

// Counts the table entries equal to the link in a1's upper halfword, stopping at two. It scans the
// link's own bank and each bank whose map bit is set, and reuses kWorkTable while the tag matches.
// Answers 0, 1, 2 for two or more, or a failing read code.
extern "C" void func_800416E8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), v = reg32(ctx, a1) >> 16, work = reg32(ctx, a2);
    const uint32_t c = v >> 8;
    const uint32_t map = MEM_BU(work + kWorkMap + ((c % 8) * 32 + (v >> 2) % 64) % 256);
    uint32_t count = 0;
    for (uint32_t g = 0; g < bank_count(rdram, handle); g++) {
        if (g != c && (map & (1u << (g % 8))) == 0) continue;
        if (MEM_BU(work + kWorkTag) != g) {
            const uint32_t code = page_table(rdram, ctx, handle, work + kWorkTable, 0, g);
            if (!table_read_ok(code)) return set_reg32(ctx, v0, code);
            MEM_BU(work + kWorkTag) = static_cast<uint8_t>(g);
        }
        if (count <= 1) {
            for (uint32_t k = first_page(rdram, handle, g); k < 128 && count < 2; k++) {
                if (entry(rdram, work + kWorkTable, k) == v) count++;
            }
        }
        // A second pointer to one page means two chains join or one loops, and no later bank can
        // change that answer.
        if (count > 1) return set_reg32(ctx, v0, 2);
    }
    set_reg32(ctx, v0, count);
}

extern "C" void func_80041130(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0);
    StackFrame frame(ctx, 0x18 + kWorkSize + 0x20 + 0x100 + 0x100 + 0x40);
    const uint32_t work = frame.base() + 0x18;
    const uint32_t dir_entry = work + kWorkSize;
    const uint32_t table = dir_entry + 0x20; // pass 1's table, then the old table O
    const uint32_t fresh = table + 0x100;    // the new table N
    const uint32_t links = fresh + 0x100;    // F: 16 halfwords
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };

    uint32_t code = same_pak(rdram, ctx, handle);
    if (code == kOtherPak) code = invoke(rdram, ctx, func_8003A0B8, {handle});
    if (code != 0) return done(code);
    if (const uint32_t map = invoke(rdram, ctx, func_80041590, {handle, work})) return done(map);

    const uint32_t first_data = MEM_WU(handle + kFirstData);
    const int32_t entries = static_cast<int32_t>(MEM_WU(handle + kDirSize));
    const uint32_t directory = MEM_WU(handle + kDirectory);
    uint32_t deleted = 0;
    // Bank of the table now held in table. The all-ones start forces the first read.
    uint32_t table_bank = 0xFFFFFFFFu;
    for (int32_t i = 0; i < entries; i++) {
        if (const uint32_t read = read_block(rdram, ctx, handle, directory + i, dir_entry)) return done(read);
        const bool has_game = MEM_WU(dir_entry + kEntryGame) != 0;
        const bool has_company = MEM_HU(dir_entry + kEntryCompany) != 0;
        if (!has_game && !has_company) continue;
        // An entry with only one of the two codes set is deleted without walking its chain.
        bool keep = has_game && has_company;
        if (keep) {
            uint32_t link = MEM_HU(dir_entry + kEntryLink);
            // A chain's first page must have no pointer to it (0), and each later page exactly
            // one, from its predecessor. In the volume test, entry 5 starts at page 6, which page
            // 5 points to (1, not 0). Entries 3 and 4 both reach page 9, which two pages point to
            // (2, not 1). So all three entries go.
            uint32_t expected = 0;
            while (keep && valid_link(rdram, handle, link)) {
                if (table_bank != (link >> 8)) {
                    const uint32_t read = page_table(rdram, ctx, handle, table, 0, link >> 8);
                    if (!table_read_ok(read)) return done(read);
                    table_bank = link >> 8;
                }
                // Shifted up because func_800416E8 takes the link from the upper halfword of a1.
                if (invoke(rdram, ctx, func_800416E8, {handle, link << 16, work}) != expected) {
                    keep = false;
                    break;
                }
                link = entry(rdram, table, link & 0xFF);
                expected = 1;
            }
            // A walk that stops on any link other than kLastPage deletes the entry. A link of
            // kLastPage from the start keeps an entry with no pages.
            keep = keep && link == kLastPage;
        }
        if (!keep) {
            clear(rdram, ctx, dir_entry, 32);
            if (const uint32_t sel = select_bank0_if_needed(rdram, ctx, handle)) return done(sel);
            if (const uint32_t write = write_block(rdram, ctx, handle, directory + i, dir_entry, 0)) return done(write);
            deleted++;
        }
    }

    // Only the first 16 entries get a slot in links, so chains of later entries keep no pages in
    // the rebuilt table.
    const int32_t listed = entries < 16 ? entries : 16;
    for (int32_t i = 0; i < 16; i++) MEM_HU(links + 2 * i) = 0;
    for (int32_t i = 0; i < listed; i++) {
        // Read again after the deletions: a deleted entry now reads as zeros, so its slot holds 0
        // and reaches nothing.
        if (const uint32_t read = read_block(rdram, ctx, handle, directory + i, dir_entry)) return done(read);
        const uint32_t link = MEM_HU(dir_entry + kEntryLink);
        const bool used = MEM_WU(dir_entry + kEntryGame) != 0 && MEM_HU(dir_entry + kEntryCompany) != 0;
        MEM_HU(links + 2 * i) = static_cast<uint16_t>(used && link >= (first_data & 0xFFFF) ? link : 0);
    }

    for (uint32_t b = 0; b < bank_count(rdram, handle); b++) {
        const uint32_t read = page_table(rdram, ctx, handle, table, 0, b);
        if (!table_read_ok(read)) return done(read);
        const uint32_t s = first_page(rdram, handle, b);
        // Pages below the bank's first_page are copied and every other page starts free. A page
        // that no surviving chain reaches, like page 10 in the volume test, therefore stays free.
        for (uint32_t p = 0; p < 128; p++) set_entry(rdram, fresh, p, p < s ? entry(rdram, table, p) : kFreePage);
        for (int32_t i = 0; i < listed; i++) {
            uint32_t link = MEM_HU(links + 2 * i);
            if ((link >> 8) != b) continue;
            // At most one step per page: a chain the first pass let through cannot loop, but
            // a table changed under the check must not hang it.
            for (uint32_t steps = 0; steps < 128 && link >= first_data && (link >> 8) == b; steps++) {
                const uint32_t p = link & 0xFF;
                if (p > 127) break;
                const uint32_t next = entry(rdram, table, p);
                set_entry(rdram, fresh, p, next);
                link = next;
            }
            // Stores where the walk stopped, so the pass for a later bank picks up a chain that
            // crossed into it.
            MEM_HU(links + 2 * i) = static_cast<uint16_t>(link);
        }
        if (const uint32_t write = page_table(rdram, ctx, handle, fresh, 1, b)) return done(write);
    }

    // The bit reflects only this check: a clean run clears it.
    if (deleted > 0) {
        MEM_WU(handle + kStatus) |= kEntriesDeleted;
    } else {
        MEM_WU(handle + kStatus) &= ~kEntriesDeleted;
    }
    done(0);
}
