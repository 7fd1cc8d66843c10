// Event queues: fixed-size items ordered by time, each holding its delay after the item
// before it; and the library's byte copy.
#include "audio_internal.h"

using namespace game;
using namespace game::audio;
using namespace game::audio::detail;
using namespace mips_reg;

// Queue initialisation: a0 = queue record, a1 = item array, a2 = item count. The record's first
// 0x14 bytes are cleared so both list heads start empty, then each of the `count` items, spaced
// kItemSize apart, is linked onto the free list; a count of zero or less leaves the free list
// empty.
extern "C" void func_8003E450(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t q = reg32(ctx, a0), items = reg32(ctx, a1);
    const int32_t count = reg32s(ctx, a2);
    for (uint32_t off = 0; off < 0x14; off += 4) MEM_WU(q + off) = 0;
    for (int32_t i = 0; i < count; i++) {
        link_insert(rdram, ctx, items + static_cast<uint32_t>(i) * evq::kItemSize, q + evq::kFree);
    }
}

// Post: a0 = queue, a1 = event, a2 = delay. Example with posted delays 10, 5 (times 10 and 15) and
// delay 12: d becomes 2 after the first item, 2 < 5, so the item gets 2, the next one 3, and the
// list reads 10, 2, 3.
extern "C" void func_8003E564(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t q = reg32(ctx, a0), ev = reg32(ctx, a1);
    const int32_t delay = reg32s(ctx, a2);
    MaskedSection masked(rdram, ctx);
    const uint32_t item = MEM_WU(q + evq::kFree);
    // With no free item the event is dropped.
    if (item == 0) return;
    link_remove(rdram, ctx, item);
    call(rdram, ctx, func_8003F850, {ev, item + evq::kItemEvent, event::kSize});
    // A kNever delay is walked like any other, but if it reaches the end of the list it is stored
    // as 0.
    const bool at_end = delay == evq::kNever;
    int32_t d = delay;
    uint32_t cur = q + evq::kPosted;
    for (;;) {
        const uint32_t next = MEM_WU(cur + link::kNext);
        if (next == 0) {
            MEM_W(item + evq::kItemDelay) = at_end ? 0 : d;
            link_insert(rdram, ctx, item, cur);
            return;
        }
        const int32_t next_delay = MEM_W(next + evq::kItemDelay);
        // Strict comparison: an equal time goes after the items already posted, so such items keep
        // their posting order.
        if (d < next_delay) {
            MEM_W(item + evq::kItemDelay) = d;
            // The following item's delay shrinks by d so its own time does not change.
            MEM_W(next + evq::kItemDelay) = next_delay - d;
            link_insert(rdram, ctx, item, cur);
            return;
        }
        d -= next_delay;
        cur = next;
    }
}

extern "C" void func_8003E4CC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t q = reg32(ctx, a0), out = reg32(ctx, a1);
    MaskedSection masked(rdram, ctx);
    const uint32_t item = MEM_WU(q + evq::kPosted);
    // Empty queue: the output's type is -1 and v0 is 0.
    if (item == 0) {
        MEM_H(out + event::kType) = -1;
        set_reg32(ctx, v0, 0);
        return;
    }
    link_remove(rdram, ctx, item);
    call(rdram, ctx, func_8003F850, {item + evq::kItemEvent, out, event::kSize});
    link_insert(rdram, ctx, item, q + evq::kFree);
    // v0 is the taken item's delay, its time after the item before it.
    set_reg32(ctx, v0, MEM_WU(item + evq::kItemDelay));
}

extern "C" void func_8003E670(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t q = reg32(ctx, a0);
    MaskedSection masked(rdram, ctx);
    for (uint32_t item = MEM_WU(q + evq::kPosted); item != 0;) {
        // The successor is read before the item is relinked onto the free list.
        const uint32_t next = MEM_WU(item + link::kNext);
        link_remove(rdram, ctx, item);
        link_insert(rdram, ctx, item, q + evq::kFree);
        item = next;
    }
}

extern "C" void func_8003E6E8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t q = reg32(ctx, a0);
    // The wanted type is the sign-extended low halfword of a1.
    const int32_t type = sext16(reg32(ctx, a1));
    MaskedSection masked(rdram, ctx);
    for (uint32_t item = MEM_WU(q + evq::kPosted); item != 0;) {
        const uint32_t next = MEM_WU(item + link::kNext);
        if (MEM_H(item + evq::kItemEvent + event::kType) == type) {
            // The removed item's delay moves to its successor, so later items keep their times:
            // delays 4, 6 with the first removed leave 10.
            if (next != 0) MEM_W(next + evq::kItemDelay) += MEM_W(item + evq::kItemDelay);
            link_remove(rdram, ctx, item);
            link_insert(rdram, ctx, item, q + evq::kFree);
        }
        item = next;
    }
}

extern "C" void func_8003F850(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t src = reg32(ctx, a0), dst = reg32(ctx, a1);
    // A zero or negative count copies nothing.
    const int32_t count = reg32s(ctx, a2);
    for (int32_t i = 0; i < count; i++) {
        MEM_BU(dst + static_cast<uint32_t>(i)) = MEM_BU(src + static_cast<uint32_t>(i));
    }
}
