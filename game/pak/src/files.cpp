// File operations on an opened pak: lookup, create, delete, block reads and writes, file
// status, free space and directory use.
#include "access.h"

using namespace game;
using namespace game::pak;
using namespace game::pak::detail;
using namespace mips_reg;

namespace {

// Most links a chain can have on a pak of `banks` banks: walks stop there (a cycle).
uint32_t link_limit(uint8_t* rdram, uint32_t handle) {
    return 128 * bank_count(rdram, handle);
}

// Incoming stack argument `index` (0 = sp + 0x10) of the caller.
uint32_t stack_arg(uint8_t* rdram, MipsContext* ctx, uint32_t index) {
    return MEM_WU(sp_of(ctx) + 0x10 + 4 * index);
}

} // namespace

// Looks up a file by reading each directory block kDirectory + i and checking the port status
// after each read. Company and game code must match, and a name or extension address of 0 matches
// anything. So a call with all four zero finds the first entry whose company and game are both 0.
// The index goes to the word at number with result 0; with no match that word gets 0xFFFFFFFF and
// kInvalid is returned.
extern "C" void func_80039270(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), company = reg32(ctx, a1) & 0xFFFF, game_code = reg32(ctx, a2);
    const uint32_t name = reg32(ctx, a3), ext = stack_arg(rdram, ctx, 0), number = stack_arg(rdram, ctx, 1);
    StackFrame frame(ctx, 0x40);
    const uint32_t dir_entry = frame.base() + 0x18;
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };
    if ((MEM_WU(handle + kStatus) & kOpen) == 0) return done(kInvalid);
    if (const uint32_t code = same_pak(rdram, ctx, handle)) return done(code);
    const int32_t entries = static_cast<int32_t>(MEM_WU(handle + kDirSize));
    for (int32_t i = 0; i < entries; i++) {
        if (const uint32_t code = read_block(rdram, ctx, handle, MEM_WU(handle + kDirectory) + i, dir_entry)) {
            return done(code);
        }
        if (const uint32_t code = port_status(rdram, ctx, handle)) return done(code);
        if (MEM_HU(dir_entry + kEntryCompany) != company || MEM_WU(dir_entry + kEntryGame) != game_code) continue;
        if (name != 0 && differ(rdram, ctx, dir_entry + kEntryName, name, 16)) continue;
        if (ext != 0 && differ(rdram, ctx, dir_entry + kEntryExt, ext, 4)) continue;
        MEM_WU(number) = static_cast<uint32_t>(i);
        return done(0);
    }
    MEM_WU(number) = 0xFFFFFFFFu;
    done(kInvalid);
}

// Links up to wanted free pages of one bank's table into a chain, each linked entry holding bank *
// 256 + page. With no free page, the first-page word gets 0xFFFFFFFF and the count and open words
// are left alone. Returns 0 in every case.
extern "C" void func_8003894C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), table = reg32(ctx, a1);
    const int32_t wanted = reg32s(ctx, a2);
    const uint32_t first_out = reg32(ctx, a3), bank = stack_arg(rdram, ctx, 0) & 0xFF;
    const uint32_t count_out = stack_arg(rdram, ctx, 1), open_out = stack_arg(rdram, ctx, 2);
    set_reg32(ctx, v0, 0);
    uint32_t f = first_page(rdram, handle, bank);
    while (f < 128 && entry(rdram, table, f) != kFreePage) f++;
    if (f >= 128) {
        MEM_WU(first_out) = 0xFFFFFFFFu;
        return;
    }
    // Example for bank 1 with free pages 4, 7 and 9. With wanted 3: entry 4 = 0x107, entry 7 =
    // 0x109, entry 9 = kLastPage, open word 0. With wanted 5: it runs out at k = 128 with count 3,
    // so entry 9 stays free and page 9 is reported open for the caller to link into the next bank.
    // A wanted of 0 or less still takes one page.
    int32_t count = 1;
    uint32_t last = f, k = f + 1;
    for (; k < 128 && count < wanted; k++) {
        if (entry(rdram, table, k) == kFreePage) {
            set_entry(rdram, table, last, bank * 256 + k);
            count++;
            last = k;
        }
    }
    MEM_WU(first_out) = f;
    MEM_WU(count_out) = static_cast<uint32_t>(count);
    if (k >= 128 && count < wanted) {
        MEM_WU(open_out) = last;
    } else {
        set_entry(rdram, table, last, kLastPage);
        MEM_WU(open_out) = 0;
    }
}

// Creates a file of size bytes, rounded up to 256-byte pages, so 300 bytes take 2 pages.
extern "C" void func_80038640(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), company = reg32(ctx, a1) & 0xFFFF, game_code = reg32(ctx, a2);
    const uint32_t name = reg32(ctx, a3), ext = stack_arg(rdram, ctx, 0);
    const int32_t size = static_cast<int32_t>(stack_arg(rdram, ctx, 1));
    const uint32_t number = stack_arg(rdram, ctx, 2);
    StackFrame frame(ctx, 0x260);
    const uint32_t table = frame.base() + 0x20, previous = table + 0x100, dir_entry = previous + 0x100;
    const uint32_t out = dir_entry + 0x20; // first page, count, open last page, free bytes
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };

    if (company == 0 || game_code == 0) return done(kInvalid);
    // Without the open bit the lookup and the free-space query store nothing; a negative
    // size would count as no pages. Both are invalid arguments.
    if ((MEM_WU(handle + kStatus) & kOpen) == 0 || size < 0) return done(kInvalid);
    const int32_t pages = (size + 255) / 256;

    // The lookup by name decides existence. Any code other than 0 or kInvalid is an error, and a
    // found index means kExists.
    uint32_t code = invoke(rdram, ctx, func_80039270, {handle, company, game_code, name, ext, number});
    if (code != 0 && code != kInvalid) return done(code);
    if (MEM_WU(number) != 0xFFFFFFFFu) return done(kExists);
    // The free-space word is preset to 0 and the query's code is ignored, so a failed query reads
    // as no room for any positive size.
    MEM_WU(out + 12) = 0;
    invoke(rdram, ctx, func_80039430, {handle, out + 12});
    if (static_cast<int32_t>(MEM_WU(out + 12)) < size) return done(kNoRoom);
    // A size of 0 passes the room test but yields no page, so it is rejected here.
    if (pages == 0) return done(kInvalid);
    // A lookup with company, game, name and extension all 0 finds the first unused directory
    // entry; finding none means kDirectoryFull.
    code = invoke(rdram, ctx, func_80039270, {handle, 0, 0, 0, 0, number});
    if (code != 0 && code != kInvalid) return done(code);
    if (MEM_WU(number) == 0xFFFFFFFFu) return done(kDirectoryFull);

    int32_t remaining = pages;
    uint32_t used = 0, previous_bank = 0, previous_open = 0, first_link = 0;
    // Allocates bank by bank, skipping any bank with no free page. A bank left with an open last
    // page is kept in previous and is written only once the next bank's first page has been linked
    // into it. The first bank that gives pages supplies the file's first link. The bank that
    // finishes the count is written and ends the loop.
    for (uint32_t b = 0; b < bank_count(rdram, handle); b++) {
        if ((code = page_table(rdram, ctx, handle, table, 0, b))) return done(code);
        invoke(rdram, ctx, func_8003894C, {handle, table, static_cast<uint32_t>(remaining), out, b, out + 4, out + 8});
        const int32_t first = static_cast<int32_t>(MEM_WU(out));
        if (first == -1) continue;
        if (used > 0) {
            set_entry(rdram, previous, previous_open, b * 256 + static_cast<uint32_t>(first));
            if ((code = page_table(rdram, ctx, handle, previous, 1, previous_bank))) return done(code);
        } else {
            first_link = b * 256 + static_cast<uint32_t>(first);
        }
        const int32_t count = static_cast<int32_t>(MEM_WU(out + 4));
        if (count >= remaining) {
            remaining = 0;
            if ((code = page_table(rdram, ctx, handle, table, 1, b))) return done(code);
            break;
        }
        copy(rdram, ctx, table, previous, 256);
        previous_open = MEM_WU(out + 8);
        previous_bank = b;
        used++;
        remaining -= count;
    }
    // Pages still owed after every bank, even though free space was enough, report kDamaged.
    if (remaining > 0) return done(kDamaged);

    MEM_WU(dir_entry + kEntryGame) = game_code;
    MEM_HU(dir_entry + kEntryCompany) = static_cast<uint16_t>(company);
    MEM_HU(dir_entry + kEntryLink) = static_cast<uint16_t>(first_link);
    // Status 0 leaves the written bit clear, so reads of the new file give kNeverWritten until its
    // first write.
    MEM_BU(dir_entry + kEntryStatus) = 0;
    MEM_BU(dir_entry + 0x09) = 0;
    MEM_HU(dir_entry + 0x0A) = 0;
    copy(rdram, ctx, ext, dir_entry + kEntryExt, 4);
    copy(rdram, ctx, name, dir_entry + kEntryName, 16);
    done(write_block(rdram, ctx, handle, MEM_WU(handle + kDirectory) + MEM_WU(number), dir_entry, 0));
}

// Frees one bank's run of a chain. Starting at page, each entry is set to kFreePage and its old
// link is followed while it stays in this bank and at or past the first data page. The link where
// it stopped, such as kLastPage or a link into another bank, goes to the halfword at stop_out.
// Example: if page 20 links to 21 and 21 links to 0x103, both are freed and 0x103 is stored.
extern "C" void func_80038C1C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), table = reg32(ctx, a1);
    const uint32_t page = reg32(ctx, a2) & 0xFF, bank = reg32(ctx, a3) & 0xFF, stop_out = stack_arg(rdram, ctx, 0);
    const uint32_t first_data = MEM_WU(handle + kFirstData);
    uint32_t v = bank * 256 + page, old = 0;
    while (true) {
        if ((v & 0xFF) > 127) {
            old = v; // a page byte past the table: the caller's link test rejects it
            break;
        }
        old = entry(rdram, table, v & 0xFF);
        set_entry(rdram, table, v & 0xFF, kFreePage);
        if (old < first_data || (old >> 8) != bank) break;
        v = old;
    }
    MEM_HU(stop_out) = static_cast<uint16_t>(old);
    set_reg32(ctx, v0, 0);
}

// Deletes a file found by lookup. Its entry is read from bank 0, then the chain is freed one bank
// at a time: each bank's table is read, trimmed by func_80038C1C and written back before the stop
// link is followed. Finally the 32-byte entry is cleared and written, and that write's code is
// returned.
extern "C" void func_80038A70(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), company = reg32(ctx, a1) & 0xFFFF, game_code = reg32(ctx, a2);
    const uint32_t name = reg32(ctx, a3), ext = stack_arg(rdram, ctx, 0);
    StackFrame frame(ctx, 0x148);
    const uint32_t table = frame.base() + 0x20, dir_entry = table + 0x100, out = dir_entry + 0x20;
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };
    if (company == 0 || game_code == 0) return done(kInvalid);
    uint32_t code = invoke(rdram, ctx, func_80039270, {handle, company, game_code, name, ext, out});
    if (code != 0) return done(code);
    const uint32_t block = MEM_WU(handle + kDirectory) + MEM_WU(out);
    if ((code = select_bank0_if_needed(rdram, ctx, handle))) return done(code);
    if ((code = read_block(rdram, ctx, handle, block, dir_entry))) return done(code);
    uint32_t link = MEM_HU(dir_entry + kEntryLink);
    // Every link is tested before it is followed, and a chain longer than the pak is a loop.
    // A file without pages (link 1) has nothing to free.
    for (uint32_t steps = 0; link != kLastPage; steps++) {
        if (!valid_link(rdram, handle, link) || steps >= link_limit(rdram, handle)) return done(kDamaged);
        if ((code = page_table(rdram, ctx, handle, table, 0, link >> 8))) return done(code);
        invoke(rdram, ctx, func_80038C1C, {handle, table, link & 0xFF, link >> 8, out + 4});
        if ((code = page_table(rdram, ctx, handle, table, 1, link >> 8))) return done(code);
        link = MEM_HU(out + 4);
    }
    clear(rdram, ctx, dir_entry, 32);
    done(write_block(rdram, ctx, handle, block, dir_entry, 0));
}

// Reads (direction 0) or writes (direction 1) size bytes at offset in a file. Both must be
// multiples of 32, and size must be above 0. Of the same-pak result, only kOtherPak stops the
// transfer.
extern "C" void func_80038C90(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0);
    const int32_t file = reg32s(ctx, a1);
    const uint32_t direction = reg32(ctx, a2) & 0xFF;
    const int32_t offset = reg32s(ctx, a3), size = static_cast<int32_t>(stack_arg(rdram, ctx, 0));
    uint32_t buffer = stack_arg(rdram, ctx, 1);
    StackFrame frame(ctx, 0x140);
    const uint32_t table = frame.base() + 0x18, dir_entry = table + 0x100;
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };

    if (file < 0 || file >= static_cast<int32_t>(MEM_WU(handle + kDirSize)) || size <= 0 || size % 32 != 0 ||
        offset < 0 || offset % 32 != 0 || (MEM_WU(handle + kStatus) & kOpen) == 0) {
        return done(kInvalid);
    }
    uint32_t code = same_pak(rdram, ctx, handle);
    if (code == kOtherPak) return done(code);
    const uint32_t block_of_entry = MEM_WU(handle + kDirectory) + static_cast<uint32_t>(file);
    if ((code = select_bank0_if_needed(rdram, ctx, handle))) return done(code);
    if ((code = read_block(rdram, ctx, handle, block_of_entry, dir_entry))) return done(code);
    if (MEM_HU(dir_entry + kEntryCompany) == 0 || MEM_WU(dir_entry + kEntryGame) == 0) return done(kInvalid);
    uint32_t cur = MEM_HU(dir_entry + kEntryLink);
    // A first link of kLastPage means a file without pages and gives kInvalid; any other bad link
    // gives kDamaged.
    if (!valid_link(rdram, handle, cur)) return done(cur == kLastPage ? kInvalid : kDamaged);
    if (direction == 0 && (MEM_BU(dir_entry + kEntryStatus) & kEntryWritten) == 0) return done(kNeverWritten);

    // Holds the bank whose table is in table, so a chain that stays in one bank reads its table
    // once.
    uint32_t loaded = 0xFFFFFFFFu;
    // Moves cur to the file's next page; 0 or the code to return.
    auto next_page = [&]() -> uint32_t {
        if (loaded != (cur >> 8)) {
            if (const uint32_t read = page_table(rdram, ctx, handle, table, 0, cur >> 8)) return read;
            loaded = cur >> 8;
        }
        cur = entry(rdram, table, cur & 0xFF);
        if (!valid_link(rdram, handle, cur)) return cur == kLastPage ? kInvalid : kDamaged;
        return 0;
    };
    // A page is 256 bytes, or eight 32-byte blocks. Offset 608 gives block 19: two whole pages are
    // skipped and the transfer starts at block 3 of the third page. Stepping past the last page
    // gives kInvalid.
    uint32_t k = static_cast<uint32_t>(offset) / 32;
    for (; k >= 8; k -= 8) {
        if ((code = next_page())) return done(code);
    }
    for (int32_t n = 0; n < size / 32; n++, buffer += 32, k++) {
        if (k == 8) {
            if ((code = next_page())) return done(code);
            k = 0;
        }
        // Data blocks are addressed as page * 8 + k inside the page's bank. The bank is switched
        // only when it differs from the one the handle records.
        if (MEM_BU(handle + kBank) != (cur >> 8)) {
            if ((code = select_bank(rdram, ctx, handle, cur >> 8))) return done(code);
        }
        const uint32_t block = (cur & 0xFF) * 8 + k;
        code = direction == 0 ? read_block(rdram, ctx, handle, block, buffer)
                              : write_block(rdram, ctx, handle, block, buffer, 0);
        if (code != 0) return done(code);
    }
    // The first write sets the written bit and stores the entry back in bank 0; later writes skip
    // this step.
    if (direction == 1 && (MEM_BU(dir_entry + kEntryStatus) & kEntryWritten) == 0) {
        MEM_BU(dir_entry + kEntryStatus) |= kEntryWritten;
        if ((code = select_bank0_if_needed(rdram, ctx, handle))) return done(code);
        if ((code = write_block(rdram, ctx, handle, block_of_entry, dir_entry, 0))) return done(code);
    }
    done(port_status(rdram, ctx, handle));
}

// Reports a file's size and identity. The chain is walked while links are at or past the first
// data page, each bank's table is read only when the bank changes, and the walk must end on
// kLastPage. The record holds the size at +0 (pages times 256, so 3 pages give 768), game code at
// +4, company at +8, extension at +0x0A and name at +0x0E.
extern "C" void func_800390D0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), record = reg32(ctx, a2);
    const int32_t file = reg32s(ctx, a1);
    StackFrame frame(ctx, 0x140);
    const uint32_t table = frame.base() + 0x18, dir_entry = table + 0x100;
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };
    if (file < 0 || file >= static_cast<int32_t>(MEM_WU(handle + kDirSize)) ||
        (MEM_WU(handle + kStatus) & kOpen) == 0) {
        return done(kInvalid);
    }
    uint32_t code = same_pak(rdram, ctx, handle);
    if (code != 0) return done(code);
    if ((code = select_bank0_if_needed(rdram, ctx, handle))) return done(code);
    if ((code = read_block(rdram, ctx, handle, MEM_WU(handle + kDirectory) + static_cast<uint32_t>(file), dir_entry))) {
        return done(code);
    }
    if (MEM_HU(dir_entry + kEntryCompany) == 0 || MEM_WU(dir_entry + kEntryGame) == 0) return done(kInvalid);

    uint32_t link = MEM_HU(dir_entry + kEntryLink), count = 0, loaded = 0xFFFFFFFFu;
    const uint32_t first_data = MEM_WU(handle + kFirstData);
    while (link >= first_data) {
        // The link test of reads and writes, and a bound against loops.
        if (!valid_link(rdram, handle, link) || count >= link_limit(rdram, handle)) return done(kDamaged);
        if (loaded != (link >> 8)) {
            if ((code = page_table(rdram, ctx, handle, table, 0, link >> 8))) return done(code);
            loaded = link >> 8;
        }
        link = entry(rdram, table, link & 0xFF);
        count++;
    }
    if (link != kLastPage) return done(kDamaged);
    MEM_WU(record) = count * 256;
    MEM_WU(record + 4) = MEM_WU(dir_entry + kEntryGame);
    MEM_HU(record + 8) = MEM_HU(dir_entry + kEntryCompany);
    copy(rdram, ctx, dir_entry + kEntryExt, record + 0x0A, 4);
    copy(rdram, ctx, dir_entry + kEntryName, record + 0x0E, 16);
    done(port_status(rdram, ctx, handle));
}

// Counts free entries from each bank's first page to 127 and stores the total in bytes, 256 per
// page, so 10 free pages give 2560.
extern "C" void func_80039430(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), out = reg32(ctx, a1);
    StackFrame frame(ctx, 0x118);
    const uint32_t table = frame.base() + 0x18;
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };
    if ((MEM_WU(handle + kStatus) & kOpen) == 0) return done(kInvalid);
    uint32_t code = same_pak(rdram, ctx, handle);
    if (code != 0) return done(code);
    uint32_t free_pages = 0;
    for (uint32_t b = 0; b < bank_count(rdram, handle); b++) {
        if ((code = page_table(rdram, ctx, handle, table, 0, b))) return done(code);
        for (uint32_t k = first_page(rdram, handle, b); k < 128; k++) {
            if (entry(rdram, table, k) == kFreePage) free_pages++;
        }
    }
    MEM_WU(out) = free_pages * 256;
    done(0);
}

// Reads every directory entry from bank 0 and counts those with a nonzero company and game code.
// Both the total entry count and the used count are stored, and the port status is returned.
extern "C" void func_80039540(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), size_out = reg32(ctx, a1), used_out = reg32(ctx, a2);
    StackFrame frame(ctx, 0x40);
    const uint32_t dir_entry = frame.base() + 0x18;
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };
    if ((MEM_WU(handle + kStatus) & kOpen) == 0) return done(kInvalid);
    uint32_t code = same_pak(rdram, ctx, handle);
    if (code != 0) return done(code);
    if ((code = select_bank0_if_needed(rdram, ctx, handle))) return done(code);
    const int32_t entries = static_cast<int32_t>(MEM_WU(handle + kDirSize));
    uint32_t used = 0;
    for (int32_t i = 0; i < entries; i++) {
        if ((code = read_block(rdram, ctx, handle, MEM_WU(handle + kDirectory) + i, dir_entry))) return done(code);
        if (MEM_HU(dir_entry + kEntryCompany) != 0 && MEM_WU(dir_entry + kEntryGame) != 0) used++;
    }
    MEM_WU(used_out) = used;
    MEM_WU(size_out) = static_cast<uint32_t>(entries);
    done(port_status(rdram, ctx, handle));
}
