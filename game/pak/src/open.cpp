// Opening a pak and keeping its ID area: the memory test, the repair of a damaged ID
// block from its copies, the rebuild with a fresh bank count, and the re-check.
#include "access.h"

#include <vantor/pak.h>

using namespace game;
using namespace game::pak;
using namespace game::pak::detail;
using namespace mips_reg;

namespace {

// These are the block numbers that hold copies of the ID block. Block 1 is the one open and the
// re-check read first.
constexpr uint32_t kIdCopies[4] = {1, 3, 4, 6};

bool checksums_valid(uint8_t* rdram, MipsContext* ctx, uint32_t id) {
    // The frame gives func_80039C24 room for its two 16-bit sums at +0x18 and +0x1A; both must
    // match the stored pair.
    StackFrame frame(ctx, 0x20);
    const uint32_t sums = frame.base() + 0x18;
    invoke(rdram, ctx, func_80039C24, {id, sums, sums + 2});
    return MEM_HU(sums) == MEM_HU(id + kIdSumA) && MEM_HU(sums + 2) == MEM_HU(id + kIdSumB);
}

// Fills the handle from an ID block and reads the label (open's steps 7 and 8).
uint32_t fill_handle(uint8_t* rdram, MipsContext* ctx, uint32_t handle, uint32_t id) {
    // The 32-byte ID block is copied whole into the handle before the layout fields are derived
    // from it.
    copy(rdram, ctx, id, handle + kIdCopy, 32);
    const uint32_t banks = MEM_BU(id + kIdBankCount);
    MEM_WU(handle + kIdByte1B) = MEM_BU(id + kIdByte);
    MEM_WU(handle + kDirSize) = 16;
    MEM_WU(handle + kTables) = 8;
    MEM_BU(handle + kBanks) = static_cast<uint8_t>(banks);
    // The layout grows with the bank count. For example, 1 bank gives first data 5, backups at 16
    // and directory at 24, beside the fixed 16 and 8.
    MEM_WU(handle + kFirstData) = 2 * banks + 3;
    MEM_WU(handle + kBackups) = 8 * banks + 8;
    MEM_WU(handle + kDirectory) = 16 * banks + 8;
    // The label is read from block 7, and that read's status is the return value.
    return read_block(rdram, ctx, handle, 7, handle + kLabel);
}

} // namespace

extern "C" void func_80039640(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t queue = reg32(ctx, a0), handle = reg32(ctx, a1), port = reg32(ctx, a2);
    StackFrame frame(ctx, 0x60);
    const uint32_t id_a = frame.base() + 0x20, id_c = frame.base() + 0x40;
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };

    pak_status_prologue_noop();
    const uint32_t status = invoke(rdram, ctx, pak_hooks().port_status, {queue, port});
    pak_status_epilogue_noop();
    // A non-zero port status is returned before the handle is written.
    if (status != 0) return done(status);

    MEM_WU(handle + kQueue) = queue;
    MEM_WU(handle + kPort) = port;
    // The status is cleared so flags from an earlier open of this handle do not carry over.
    MEM_WU(handle + kStatus) = 0;
    // The memory test runs before any ID block is trusted.
    if (const uint32_t code = invoke(rdram, ctx, func_80039838, {handle})) return done(code);
    if (const uint32_t code = select_bank(rdram, ctx, handle, 0)) return done(code);
    if (const uint32_t code = read_block(rdram, ctx, handle, 1, id_a)) return done(code);

    // A bad primary checksum is repaired from the copies, and the repair leaves the good copy in
    // id_a. If the repair fails, the handle is marked damaged so that func_80039910 will still
    // accept it.
    if (!checksums_valid(rdram, ctx, id_a)) {
        if (const uint32_t code = invoke(rdram, ctx, func_80039F54, {handle, id_a})) {
            MEM_WU(handle + kStatus) |= kIdDamaged;
            return done(code);
        }
    }
    uint32_t id = id_a;
    // With flag bit 0 clear, the ID is rebuilt into id_c. A rebuilt ID that still has the bit
    // clear found no banks and is rejected as unusable.
    if ((MEM_HU(id_a + kIdFlags) & 1) == 0) {
        const uint32_t code = invoke(rdram, ctx, func_80039C68, {handle, id_a, id_c});
        if (code == kNoValidId) {
            MEM_WU(handle + kStatus) |= kIdDamaged;
            return done(code);
        }
        if (code != 0) return done(code);
        if ((MEM_HU(id_c + kIdFlags) & 1) == 0) return done(kUnusable);
        id = id_c;
    }
    if (const uint32_t code = fill_handle(rdram, ctx, handle, id)) return done(code);
    const uint32_t code = invoke(rdram, ctx, func_80041130, {handle});
    // kOpen is set even when func_80041130 fails, and that call's code becomes the result.
    MEM_WU(handle + kStatus) |= kOpen;
    done(code);
}

extern "C" void func_80039838(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0);
    StackFrame frame(ctx, 0x78);
    const uint32_t saved = frame.base() + 0x18, pattern = frame.base() + 0x38, back = frame.base() + 0x58;
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };
    if (const uint32_t code = select_bank(rdram, ctx, handle, 0)) return done(code);
    // Block 0 is saved first so it can be written back after the test pattern.
    if (const uint32_t code = read_block(rdram, ctx, handle, 0, saved)) return done(code);
    for (uint32_t i = 0; i < 32; i++) MEM_BU(pattern + i) = static_cast<uint8_t>(i);
    if (const uint32_t code = write_block(rdram, ctx, handle, 0, pattern, 0)) return done(code);
    if (const uint32_t code = read_block(rdram, ctx, handle, 0, back)) return done(code);
    // On a mismatch the function returns before the saved block is written back.
    if (differ(rdram, ctx, pattern, back, 32)) return done(kUnusable);
    done(write_block(rdram, ctx, handle, 0, saved, 0));
}

extern "C" void func_80039F54(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), buffer = reg32(ctx, a1);
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };
    if (const uint32_t code = select_bank0_if_needed(rdram, ctx, handle)) return done(code);
    uint32_t source = 0;
    // Copies are tried in the order 3, 4, 6; the first with valid checksums becomes the source,
    // and it stays in `buffer` for the caller.
    for (uint32_t block : {3u, 4u, 6u}) {
        if (const uint32_t code = read_block(rdram, ctx, handle, block, buffer)) return done(code);
        if (checksums_valid(rdram, ctx, buffer)) {
            source = block;
            break;
        }
    }
    if (source == 0) return done(kNoValidId);
    // Every other copy block is rewritten from the source, including block 1. For example, source
    // 4 writes blocks 1, 3 and 6.
    for (uint32_t block : kIdCopies) {
        if (block == source) continue;
        if (const uint32_t code = write_block(rdram, ctx, handle, block, buffer, 1)) return done(code);
    }
    done(0);
}

extern "C" void func_80039C68(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), src = reg32(ctx, a1), dst = reg32(ctx, a2);
    StackFrame frame(ctx, 0x60);
    const uint32_t work = frame.base() + 0x18, verify = frame.base() + 0x38;
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };

    // Carried-over fields first: the destination may be the source.
    uint8_t identity[16];
    for (uint32_t i = 0; i < 16; i++) identity[i] = MEM_BU(src + 8 + i);
    const uint32_t flags = MEM_HU(src + kIdFlags);
    const uint8_t byte_1b = MEM_BU(src + kIdByte);
    // The first word is set to all ones and the second to the current count, while bytes 8 to 23
    // keep the source's identity.
    MEM_WU(dst) = 0xFFFFFFFFu;
    call_function(rdram, ctx, kGetCount);
    MEM_WU(dst + 4) = reg32(ctx, v0);
    for (uint32_t i = 0; i < 16; i++) MEM_BU(dst + 8 + i) = identity[i];

    if (const uint32_t code = select_bank0_if_needed(rdram, ctx, handle)) return done(code);
    uint32_t banks = 0;
    while (true) {
        if (const uint32_t code = select_bank(rdram, ctx, handle, banks)) return done(code);
        if (const uint32_t code = read_block(rdram, ctx, handle, 0, work)) return done(code);
        // Each bank gets a marker byte of its number with 0x80 set, and the other 31 bytes are
        // inverted. A readback that differs means the bank is absent.
        MEM_BU(work) = static_cast<uint8_t>(banks | 0x80);
        for (uint32_t i = 1; i < 32; i++) MEM_BU(work + i) = static_cast<uint8_t>(~MEM_BU(work + i));
        if (const uint32_t code = write_block(rdram, ctx, handle, 0, work, 0)) return done(code);
        if (const uint32_t code = read_block(rdram, ctx, handle, 0, verify)) return done(code);
        if (differ(rdram, ctx, work, verify, 32)) break;
        // Bank 0's marker is 0x80. If writing bank n changed it, bank n maps onto bank 0's memory
        // and is not counted.
        if (banks > 0) {
            if (const uint32_t code = select_bank(rdram, ctx, handle, 0)) return done(code);
            if (const uint32_t code = read_block(rdram, ctx, handle, 0, verify)) return done(code);
            if (MEM_BU(verify) != 0x80) break; // this bank reaches bank 0's memory
        }
        // `banks` counts the banks that passed, up to 62. For example, a one-bank pak passes bank
        // 0, then bank 1 aliasing bank 0 changes 0x80 to 0x81, so the count stays 1.
        if (++banks == 62) break;
    }
    if (const uint32_t code = select_bank0_if_needed(rdram, ctx, handle)) return done(code);

    MEM_BU(dst + kIdBankCount) = static_cast<uint8_t>(banks);
    // Bit 0 is set only when at least one bank passed; a count of 0 leaves it clear, which the
    // callers reject.
    MEM_HU(dst + kIdFlags) = static_cast<uint16_t>((flags & ~1u) | (banks > 0 ? 1u : 0u));
    MEM_BU(dst + kIdByte) = byte_1b;
    invoke(rdram, ctx, func_80039C24, {dst, dst + kIdSumA, dst + kIdSumB});
    for (uint32_t block : kIdCopies) {
        if (const uint32_t code = write_block(rdram, ctx, handle, block, dst, 1)) return done(code);
    }
    // After all four copies are written, only block 1 is read back to verify the rebuilt ID.
    if (const uint32_t code = read_block(rdram, ctx, handle, 1, verify)) return done(code);
    done(differ(rdram, ctx, verify, dst, 32) ? kUnusable : 0);
}

extern "C" void func_8003A0B8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0);
    StackFrame frame(ctx, 0x60);
    const uint32_t id_a = frame.base() + 0x20, id_c = frame.base() + 0x40;
    auto done = [&](uint32_t code) { set_reg32(ctx, v0, code); };
    // The re-check repeats open's ID handling without the port status or memory test.
    if (const uint32_t code = select_bank0_if_needed(rdram, ctx, handle)) return done(code);
    if (const uint32_t code = read_block(rdram, ctx, handle, 1, id_a)) return done(code);
    uint32_t id = id_a;
    if (!checksums_valid(rdram, ctx, id_a)) {
        const uint32_t code = invoke(rdram, ctx, func_80039F54, {handle, id_a});
        if (code == kNoValidId) {
            // When no copy is valid, the ID is rebuilt from id_a into id_c instead of failing.
            if (const uint32_t rebuilt = invoke(rdram, ctx, func_80039C68, {handle, id_a, id_c})) return done(rebuilt);
            id = id_c;
        } else if (code != 0) {
            return done(code);
        }
    }
    if ((MEM_HU(id + kIdFlags) & 1) == 0) {
        if (const uint32_t code = invoke(rdram, ctx, func_80039C68, {handle, id, id_c})) return done(code);
        if ((MEM_HU(id_c + kIdFlags) & 1) == 0) return done(kUnusable);
        id = id_c;
    }
    done(fill_handle(rdram, ctx, handle, id));
}

extern "C" void func_80039910(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0);
    // Only a handle that was opened, or that failed with a damaged ID, may be re-checked.
    if ((MEM_WU(handle + kStatus) & (kOpen | kIdDamaged)) == 0) return set_reg32(ctx, v0, kInvalid);
    const uint32_t code = invoke(rdram, ctx, func_8003A0B8, {handle});
    // A successful re-check clears the damaged mark but does not set kOpen.
    if (code == 0) MEM_WU(handle + kStatus) &= ~kIdDamaged;
    set_reg32(ctx, v0, code);
}
