// Level set-up: per-level counters, the placement table with its defaults, the pool counts,
// regions and relative groups, the shown pickup count; the tens marks of the collected count.
#include "level.h"

#include <game/logic/functions.h>
#include <game/logic/routines.h>

#include <cstdio>
#include <vector>

using namespace game;
using namespace game::place;
using namespace mips_reg;

namespace {

// Offset of the params buffer inside a kFrame-byte stack frame. The set-up also puts its
// three-word point at base plus 0x10, which lies below this buffer.
constexpr uint32_t kLocalParams = 0x20; // a placement parameters buffer in the frame
// Size of the frame taken by the second set-up pass and by each linked step of make_relative. Both
// the buffer at 0x20 and the point at 0x10 lie inside it.
constexpr uint32_t kFrame = 0x60;

// Lists the kind-6 types that func_8007BC94 marks fixed whether or not kArrange is set. Every
// other type returns false.
bool fixed_kind6_type(uint32_t type) {
    switch (type) {
    case 3:
    case 15:
    case 83:
    case 84:
    case 85:
    case 139:
    case 140:
    case 141: return true;
    default: return false;
    }
}

// True for the game states in which func_8007BC94 gives kind-8 entries other than type 1 the
// distance 32000 instead of 3950. For example, state 5 or 22 gives true and state 7 gives false.
bool long_trigger_state(int32_t state) {
    return state <= 6 || state == 10 || state == 14 || state == 15 || state == 22 || state == 26 || state == 30;
}

// Steps 1 to 3 of the group pass on the params at `p` (decoded from `record`); `visited`
// holds the entries already made relative, so that a cycle of links ends.
void make_relative(uint8_t* rdram, MipsContext* ctx, const int32_t point[3], uint32_t p, uint32_t record, int32_t root,
                   std::vector<bool>& visited) {
    // Each coordinate is narrowed back to 16 bits. For example, an x of 100 against a point x of
    // 300 stores -200.
    MEM_H(p + params::kX) = static_cast<int16_t>(MEM_H(p + params::kX) - point[0]);
    MEM_H(p + params::kY) = static_cast<int16_t>(MEM_H(p + params::kY) - point[1]);
    MEM_H(p + params::kZ) = static_cast<int16_t>(MEM_H(p + params::kZ) - point[2]);
    // The params are flagged relative before func_8007C5E4 sees them, together with the record and
    // the root's entry.
    or_half(rdram, p + params::kOptions, option::kRelative);
    call_args(rdram, ctx, func_8007C5E4, {record, p, entry_at(rdram, static_cast<uint32_t>(root))});
    // Links are followed depth first. A link of -1, the root, an index outside the table and an
    // entry already visited are all skipped, so a cycle such as A to B to A stops after B.
    for (const uint32_t link : {params::kLink0, params::kLink1, params::kLink2, params::kLink3}) {
        const int32_t i = MEM_H(p + link);
        if (i == -1 || i == root || !valid_index(rdram, i) || visited[static_cast<size_t>(i)]) {
            continue;
        }
        // The entry is marked before the recursion, so a link back to it from deeper down is
        // skipped.
        visited[static_cast<size_t>(i)] = true;
        // Each step takes its own frame. Decoding the linked params into `local` therefore does
        // not overwrite the buffer at `p`, whose remaining links the enclosing loop still reads.
        StackFrame frame(ctx, kFrame);
        const uint32_t local = frame.base() + kLocalParams;
        const uint32_t linked = MEM_WU(entry_at(rdram, static_cast<uint32_t>(i)) + entry::kRecord);
        call_args(rdram, ctx, func_8007C3D0, {linked, local});
        make_relative(rdram, ctx, point, local, linked, root, visited);
    }
}

} // namespace

// Zeroes the nine tens-mark words, slot 8 at +32 and then 7 down to 0, and also kWord800A5974. The
// level set-up calls it before the table is built.
extern "C" void func_8007BC1C(uint8_t* rdram, MipsContext*) {
    MEM_WU(kTensMarks + 32) = 0;
    for (int k = 7; k >= 0; k--) {
        MEM_WU(kTensMarks + 4 * static_cast<uint32_t>(k)) = 0;
    }
    MEM_WU(kWord800A5974) = 0;
}

// Sets an entry's distance, fixed bit and two saved words from the kind and type in a2 and a3,
// with the decoded params in a0 and the entry in a1. For example, kind 6 type 36 gets distance
// 5214, is fixed only with kArrange, and saves value 1. Kind 8 type 1 gets distance 0 and stays
// unfixed.
extern "C" void func_8007BC94(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0);
    const uint32_t e = reg32(ctx, a1);
    const uint32_t kind = reg32(ctx, a2);
    const uint32_t type = reg32(ctx, a3);
    uint16_t distance = 3950;
    bool fixed = false;
    switch (kind) {
    case 2: fixed = true; break;
    case 6:
        if (type == 1 || type == 36) {
            distance = 5214;
        }
        fixed = fixed_kind6_type(type) || (MEM_HU(p + params::kOptions) & option::kArrange) != 0;
        break;
    case 7: distance = 2844; break;
    case 8:
        if (type == 1) {
            distance = 0;
        } else {
            distance = long_trigger_state(MEM_W(obj::kGameState)) ? 32000 : 3950;
            fixed = true;
        }
        break;
    case 9:
        distance = 2370;
        fixed = true;
        break;
    default: break;
    }
    MEM_HU(e + entry::kDistance) = distance;
    // The bit is written in both directions, so it reflects only this call's result.
    if (fixed) {
        or_half(rdram, e + entry::kState, state::kFixed);
    } else {
        clear_half(rdram, e + entry::kState, state::kFixed);
    }
    const bool lure = kind == 6 && (type == 1 || type == 36);
    MEM_WU(e + entry::kSavedValue) = lure ? 1 : 0;
    // Mode 25 is saved only for kind 6 type 3; every other kind and type gets mode 0.
    MEM_WU(e + entry::kSavedMode) = (kind == 6 && type == 3) ? 25 : 0;
}

// Starts the group pass. a0 points to the root's three point words, a1 to its params, a2 is its
// record and a3 its table index. The root's own params are walked too, so with the point taken
// from them its coordinates become 0, 0, 0.
extern "C" void func_8007C178(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point_addr = reg32(ctx, a0);
    const uint32_t p = reg32(ctx, a1);
    const uint32_t record = reg32(ctx, a2);
    const int32_t root = reg32s(ctx, a3);
    const int32_t point[3] = {MEM_W(point_addr), MEM_W(point_addr + 4), MEM_W(point_addr + 8)};
    // The visited list is sized to the table count, or to 0 when that count is negative. The root
    // is marked first, so no link leads back into it.
    std::vector<bool> visited(static_cast<size_t>(entry_count(rdram) > 0 ? entry_count(rdram) : 0), false);
    if (valid_index(rdram, root)) {
        visited[static_cast<size_t>(root)] = true;
    }
    make_relative(rdram, ctx, point, p, record, root, visited);
}

extern "C" void func_8007B8F8(uint8_t* rdram, MipsContext*) {
    const int32_t count = MEM_H(kCollected);
    // Nine marks cover the counts 0 to 89; other counts mark nothing.
    if (count < 0 || count >= 90) {
        return;
    }
    // The mark is set for count divided by 10. For example, a count of 47 sets slot 4, and every
    // count from 40 to 49 writes the same word.
    MEM_WU(kTensMarks + 4 * static_cast<uint32_t>(count / 10)) = 1;
}

// Builds a level from resource number a0. It resets counters and flags, loads the resource, turns
// its offsets into addresses, and allocates and fills the placement table. It then runs the
// per-entry pass and stores the shown pickup count.
extern "C" void func_8007BE70(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t resource_number = reg32(ctx, a0);
    MEM_WU(kWord8009EA44) = 0;
    MEM_BU(kExitRemoved) = 0;
    MEM_WU(kWord801D5364) = 0;
    MEM_WU(kWord801D5368) = 0;
    func_8005F994(rdram, ctx);
    MEM_BU(kMessageOpen) = 0;
    MEM_WU(kGreeting) = 0;
    func_8005F24C(rdram, ctx);
    const uint16_t s0 = MEM_HU(0x801D2A90), s1 = MEM_HU(0x801D2A92), s2 = MEM_HU(0x801D2A94);
    MEM_HU(0x801D2A98) = 0;
    MEM_HU(kCollected) = 0;
    MEM_HU(0x801D2AA6) = s0;
    MEM_HU(0x801D2AA8) = s1;
    MEM_HU(0x801D2AAA) = s2;
    // The tens marks are cleared together with the collected count, so the marks start fresh for
    // the level.
    func_8007BC1C(rdram, ctx);

    const uint32_t resource = call_at(rdram, ctx, kLoadResource, {resource_number});
    MEM_WU(kResource) = resource;
    // These three words hold offsets within the resource, and adding its base makes them
    // addresses. For example, offset 0x40 in a resource at 0x80200000 becomes 0x80200040. A second
    // addition would shift them again.
    for (const uint32_t w : {kRecordsWord, kTypesWord, kBlockWord}) {
        MEM_WU(resource + w) = MEM_WU(resource + w) + resource;
    }
    int32_t n = MEM_W(resource + kCountWord);
    // A table the heap can never hold is refused: N x 24 would wrap or be rounded short,
    // and the passes would write far past the block.
    const uint64_t bytes = static_cast<uint64_t>(static_cast<uint32_t>(n)) * entry::kSize;
    uint32_t block = 0;
    // A negative count also takes this branch, and a zero-byte request is still made, so kTable
    // holds whatever the allocator returns for size 0.
    if (n < 0 || bytes > 0xFFFFFFFFull) {
        std::fprintf(stderr, "[Game] level set-up: a table of %d placements cannot fit; the level has none\n", n);
        n = 0;
        MEM_W(resource + kCountWord) = 0;
        block = call_args(rdram, ctx, func_8006BF64, {0, 0});
    } else {
        block = call_args(rdram, ctx, func_8006BF64, {static_cast<uint32_t>(bytes), 0});
        // A null block with n of 0 is kept, since no pass then touches the table.
        if (block == 0 && n != 0) {
            std::fprintf(stderr,
                         "[Game] level set-up: a table of %d placements cannot fit in the heap; the level has none\n",
                         n);
            n = 0;
            MEM_W(resource + kCountWord) = 0;
        }
    }
    MEM_WU(kTable) = block;

    // Records lie back to back. func_8007C300 returns the size of each one, so the next entry's
    // record starts right after the previous record.
    uint32_t record = MEM_WU(resource + kRecordsWord);
    for (int32_t i = 0; i < n; i++) {
        const uint32_t e = block + entry::kSize * static_cast<uint32_t>(i);
        MEM_WU(e + entry::kRecord) = record;
        // State starts at 0, so the fixed bit is set only later by func_8007BC94.
        MEM_HU(e + entry::kState) = 0;
        MEM_WU(e + entry::kObject) = 0;
        record += call_args(rdram, ctx, func_8007C300, {record});
    }
    func_80062FF4(rdram, ctx);
    func_80063230(rdram, ctx);

    // One frame serves the whole pass. Each entry's record is decoded into `local` in turn,
    // replacing the previous entry's params.
    StackFrame frame(ctx, kFrame);
    const uint32_t local = frame.base() + kLocalParams;
    const uint32_t point = frame.base() + 0x10; // three words, below the params
    for (int32_t i = 0; i < n; i++) {
        const uint32_t e = block + entry::kSize * static_cast<uint32_t>(i);
        const uint32_t rec = MEM_WU(e + entry::kRecord);
        call_args(rdram, ctx, func_8007C3D0, {rec, local});
        const KindType kt = class_of(rdram, local);
        // Only kind 2 type 7 entries are counted, and only when func_8005F088 returns nonzero for
        // their param C.
        if (kt.kind == 2 && kt.type == 7 &&
            call_args(rdram, ctx, func_8005F088, {static_cast<uint32_t>(MEM_H(local + params::kParamC))}) != 0) {
            MEM_WU(kPickupsCounted) = MEM_WU(kPickupsCounted) + 1;
        }
        call_args(rdram, ctx, func_8007BC94, {local, e, kt.kind, kt.type});
        call_args(rdram, ctx, func_80063010, {kt.kind, kt.type});
        // The region comes from the decoded position before any group step changes `local`, so it
        // uses the absolute position.
        MEM_BU(e + entry::kRegion) = static_cast<uint8_t>(
            region_at(rdram, ctx, MEM_H(local + params::kX), MEM_H(local + params::kY), MEM_H(local + params::kZ)));
        // A group root copies its position into the three frame words and passes them with its own
        // index. func_8007C178 then rewrites the params in `local`, but this entry's region is
        // already stored.
        if (MEM_HU(local + params::kOptions) & option::kGroupRoot) {
            MEM_W(point) = MEM_H(local + params::kX);
            MEM_W(point + 4) = MEM_H(local + params::kY);
            MEM_W(point + 8) = MEM_H(local + params::kZ);
            call_args(rdram, ctx, func_8007C178, {point, local, rec, static_cast<uint32_t>(i)});
        }
    }

    uint32_t shown = 0;
    // In a nonzero game state the shown count is the low 16 bits of kPickupsCounted. In state 0 it
    // is func_8005EEF4's v0.
    if (MEM_W(obj::kGameState) != 0) {
        shown = MEM_WU(kPickupsCounted) & 0xFFFF;
    } else {
        func_8005EEF4(rdram, ctx);
        shown = reg32(ctx, v0);
    }
    MEM_HU(kShownCount) = static_cast<uint16_t>(shown);
    MEM_HU(kShownCopy) = static_cast<uint16_t>(shown);
}
