// Object pools by kind and type, the items an object drops when it is cleaned up, the
// raising of dropped items and the counting of a level's collectable items.
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

using namespace game;
using namespace game::fw;
using namespace mips_reg;

namespace {

// The pool entry of a kind and the type entry of a type, or 0 where the pool table or
// the kind's type array has no such entry.
uint32_t pool_entry(uint32_t kind) {
    // Each pool entry is 8 bytes, so kind 3 is at kPools + 24. Returning 0 for a kind at or past
    // kPoolCount lets every caller test one value for "no pool".
    return kind < kPoolCount ? kPools + 8 * kind : 0;
}

// The type count is a byte at entry + kTypeCount, and the type array's address is a word at entry
// + kTypes, with 8 bytes per type. A type equal to the count is already out of range, so with 4
// types only types 0 to 3 get an entry.
uint32_t type_entry(uint8_t* rdram, uint32_t entry, uint32_t type) {
    if (type >= MEM_BU(entry + pool::kTypeCount)) {
        return 0;
    }
    return MEM_WU(entry + pool::kTypes) + 8 * type;
}

// A limit byte of 0 means no limit, so such a counter is never full. Otherwise the counter is full
// when the live count equals the limit.
bool full(uint8_t* rdram, uint32_t count_byte, uint32_t limit_byte) {
    return MEM_BU(limit_byte) != 0 && MEM_BU(count_byte) == MEM_BU(limit_byte);
}

// a0 and a1 still hold the caller's kind and type at this point, because nothing in func_800632A8
// writes them before this call. The record in v0 is 0 when func_8006E4E8 gives none.
uint32_t new_record(uint8_t* rdram, MipsContext* ctx) {
    func_8006E4E8(rdram, ctx);
    return reg32(ctx, v0);
}

// The piece's record from func_8006C508 goes straight to func_80062E20, which returns at once on a
// zero record. A failed creation therefore raises nothing.
void drop(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t type, uint32_t raise) {
    set_reg32(ctx, a0, shape);
    set_reg32(ctx, a1, obj::kind::kPiece);
    set_reg32(ctx, a2, type);
    func_8006C508(rdram, ctx);
    const uint32_t item = reg32(ctx, v0);
    set_reg32(ctx, a0, item);
    set_reg32(ctx, a1, raise);
    func_80062E20(rdram, ctx);
}

} // namespace

// Returns in v0 a record for the kind in a0 and the type in a1, only the low byte of each being
// used. It returns 0 when no record can be given, and in one case it returns an existing member of
// the pool instead of a new record.
extern "C" void func_800632A8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t kind = reg32(ctx, a0) & 0xFF;
    const uint32_t type = reg32(ctx, a1) & 0xFF;
    // A kind beyond the pool table is refused rather than read past it.
    const uint32_t entry = pool_entry(kind);
    if (entry == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    // A kind with no type array is not pooled: it gets a record with no limits checked and no
    // counters raised.
    if (MEM_WU(entry + pool::kTypes) == 0) {
        set_reg32(ctx, v0, new_record(rdram, ctx));
        return;
    }
    const uint32_t te = type_entry(rdram, entry, type);
    // An unknown type and a kind whose total limit is reached are both refused before the type's
    // own limit is looked at.
    if (te == 0 || full(rdram, entry + pool::kLive, entry + pool::kLimit)) {
        set_reg32(ctx, v0, 0);
        return;
    }
    // The type is at its limit. Mode 1 types hand back their oldest live member, reusing it
    // instead of failing. New members are pushed at the chain's front, so the last link is the
    // oldest: with chain C->B->A this returns A. The counts are left as they are. Other modes
    // return 0.
    if (full(rdram, te + pool_type::kLive, te + pool_type::kLimit)) {
        uint32_t oldest = 0;
        if (MEM_BU(te + pool_type::kMode) == 1) {
            oldest = MEM_WU(te + pool_type::kChain);
            while (oldest != 0 && MEM_WU(oldest + obj::kPoolLink) != 0) {
                oldest = MEM_WU(oldest + obj::kPoolLink);
            }
        }
        set_reg32(ctx, v0, oldest);
        return;
    }
    const uint32_t object = new_record(rdram, ctx);
    if (object == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    // Mode 1 keeps its members in a chain through kPoolLink, newest first, which is what the
    // oldest-member search above relies on.
    if (MEM_BU(te + pool_type::kMode) == 1) {
        MEM_WU(object + obj::kPoolLink) = MEM_WU(te + pool_type::kChain);
        MEM_WU(te + pool_type::kChain) = object;
    }
    // Both counters rise only after a record was actually obtained. A failed func_8006E4E8
    // therefore leaves the counts matching the live objects.
    MEM_BU(te + pool_type::kLive) = MEM_BU(te + pool_type::kLive) + 1;
    MEM_BU(entry + pool::kLive) = MEM_BU(entry + pool::kLive) + 1;
    set_reg32(ctx, v0, object);
}

// Undoes the counting that func_800632A8 did for the object in a0, finding its pool and type entry
// from the object's own kind and type bytes.
extern "C" void func_800633C8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t entry = pool_entry(MEM_BU(object + obj::kKind));
    if (entry == 0 || MEM_WU(entry + pool::kTypes) == 0) {
        return;
    }
    const uint32_t te = type_entry(rdram, entry, MEM_BU(object + obj::kType));
    // When neither the kind nor the type has a limit, nothing is uncounted here.
    if (te == 0 || (MEM_BU(entry + pool::kLimit) == 0 && MEM_BU(te + pool_type::kLimit) == 0)) {
        return;
    }
    if (MEM_BU(te + pool_type::kMode) == 1) {
        // With one live member the chain can only be this object, so the head is cleared without a
        // search.
        if (MEM_BU(te + pool_type::kLive) == 1) {
            MEM_WU(te + pool_type::kChain) = 0;
        } else {
            // link holds the address of a link word: first the head, then each member's kPoolLink.
            // Writing through it unlinks the object whether it is first in the chain or further
            // along.
            uint32_t link = te + pool_type::kChain;
            while (MEM_WU(link) != 0 && MEM_WU(link) != object) {
                link = MEM_WU(link) + obj::kPoolLink;
            }
            if (MEM_WU(link) == object) {
                MEM_WU(link) = MEM_WU(object + obj::kPoolLink);
            }
        }
    }
    // These clamps keep a byte counter already at 0 from wrapping to 255 on the decrement below.
    if (MEM_BU(te + pool_type::kLive) == 0) {
        MEM_BU(te + pool_type::kLive) = 1;
    }
    if (MEM_BU(entry + pool::kLive) == 0) {
        MEM_BU(entry + pool::kLive) = 1;
    }
    MEM_BU(te + pool_type::kLive) = MEM_BU(te + pool_type::kLive) - 1;
    MEM_BU(entry + pool::kLive) = MEM_BU(entry + pool::kLive) - 1;
}

// Empties every pooled kind's counters and chains without touching the objects themselves. The
// pooling state is then as if no records had been handed out.
extern "C" void func_80063230(uint8_t* rdram, MipsContext*) {
    for (uint32_t kind = 0; kind < kPoolCount; kind++) {
        const uint32_t entry = kPools + 8 * kind;
        const uint32_t types = MEM_WU(entry + pool::kTypes);
        if (types == 0) {
            continue;
        }
        MEM_BU(entry + pool::kLive) = 0;
        for (uint32_t t = 0; t < MEM_BU(entry + pool::kTypeCount); t++) {
            MEM_BU(types + 8 * t + pool_type::kLive) = 0;
            MEM_WU(types + 8 * t + pool_type::kChain) = 0;
        }
    }
}

// Drops items only once the object's life, read as a signed half, is 0 or below. The drop table
// has 4 item bytes per type, and a zero byte is an empty slot. Slot i is raised by 0x14000 * (i +
// 1), so slot 0 rises 0x14000 and slot 3 rises 0x50000, which keeps the pieces from sitting on top
// of one another.
extern "C" void func_80062E6C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    if (MEM_H(shape + obj::shape::kLife) > 0) {
        return;
    }
    const uint32_t type = MEM_BU(object + obj::kType);
    for (uint32_t i = 0; i < 4; i++) {
        const uint32_t item = MEM_BU(kDrops + 4 * type + i);
        if (item != 0) {
            drop(rdram, ctx, shape, item, 0x14000 * (i + 1));
        }
    }
    const uint32_t player = MEM_WU(obj::kPlayer1);
    // Type 25 adds four pieces of item 85 when player 1's type byte is 1 or 6. They are raised
    // 0x28000, 0x3C000, 0x50000 and 0x64000.
    if (player != 0 && type == 25 && (MEM_BU(player + obj::kType) == 1 || MEM_BU(player + obj::kType) == 6)) {
        for (uint32_t i = 0; i < 4; i++) {
            drop(rdram, ctx, shape, 85, 0x14000 * (i + 2));
        }
    }
}

// Lifts the shape by raise on kZ and stores the negated raise in kRaise: a raise of 0x14000 stores
// 0xFFFEC000. It also gives the shape 250 life and sets the fade and never-parked flags.
extern "C" void func_80062E20(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t raise = reg32(ctx, a1);
    if (object == 0) {
        return;
    }
    const uint32_t shape = MEM_WU(object + obj::kShape);
    MEM_WU(shape + obj::shape::kRaise) = 0 - raise;
    MEM_H(shape + obj::shape::kLife) = 250;
    MEM_WU(shape + obj::shape::kZ) = MEM_WU(shape + obj::shape::kZ) + raise;
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kFade;
    MEM_WU(object + obj::kFlags2) = MEM_WU(object + obj::kFlags2) | obj::flag2::kNeverParked;
}

// Clears the three counters that func_80063010 adds to. It is called before a level's placements
// are counted.
extern "C" void func_80062FF4(uint8_t* rdram, MipsContext*) {
    MEM_WU(kItemsU) = 0;
    MEM_WU(kItemsT) = 0;
    MEM_WU(kItemsT2) = 0;
}

// A creature counts every item in its drop table, the same kDrops rows func_80062E6C drops from.
// An effect counts its own type as an item. Item 0x54 is added to both kItemsT and kItemsT2, and
// 0x55 is added to kItemsU.
extern "C" void func_80063010(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t kind = reg32(ctx, a0) & 0xFF;
    const uint32_t type = reg32(ctx, a1) & 0xFF;
    auto count = [&](uint32_t item) {
        if (item == 0x55) {
            MEM_WU(kItemsU) = MEM_WU(kItemsU) + 1;
        } else if (item == 0x54) {
            MEM_WU(kItemsT) = MEM_WU(kItemsT) + 1;
            MEM_WU(kItemsT2) = MEM_WU(kItemsT2) + 1;
        }
    };
    if (kind == obj::kind::kCreature) {
        for (uint32_t i = 0; i < 4; i++) {
            count(MEM_BU(kDrops + 4 * type + i));
        }
    } else if (kind == obj::kind::kEffect) {
        count(type);
    }
}

// The player number selects the input record, whose held word is at offset 0x10. Bits 13 and 14 of
// that word are copied as 0 or 1 into two bytes of the player record: a held word of 0x6000 sets
// both.
extern "C" void func_80063490(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = reg32(ctx, a0);
    const uint32_t player = MEM_BU(record + obj::player::kNumber);
    const uint32_t held = MEM_WU(kInputRecords + kInputSize * player + 0x10);
    MEM_BU(record + obj::player::kByteAD) = static_cast<uint8_t>((held >> 13) & 1);
    MEM_BU(record + obj::player::kByteAE) = static_cast<uint8_t>((held >> 14) & 1);
}
