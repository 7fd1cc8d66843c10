// Small routines that object behaviours call all the time: the main random generator,
// the sound slots, opening messages, progress bits and pickups, distances and nearest
// searches, keyed chain release and the fixed-point rotation.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/utility.h>

#include <cmath>
#include <utility>

using namespace game;
using namespace game::logic;
using namespace game::util;
using namespace mips_reg;

namespace {

// One step of the main generator, or the frame counter while the mode word is set.
uint32_t draw(uint8_t* rdram) {
    // While the mode word is set, the frame counter is returned as it is and the seeds stay
    // untouched.
    if (MEM_W(kRandomMode) != 0) {
        return MEM_WU(obj::kFrameCounter);
    }
    // A grows by B, then B grows by the new A, minus 1 when A's top bit is set; the shift gives 0
    // or all ones. The top 16 bits of A are returned, so draws run from 0 to 65535. Example: A 1
    // and B 2 give A 3, B 5 and a draw of 0.
    const uint32_t a = MEM_WU(kSeedA) + MEM_WU(kSeedB);
    MEM_WU(kSeedA) = a;
    const uint32_t carry = static_cast<uint32_t>(static_cast<int32_t>(a) >> 31);
    MEM_WU(kSeedB) = MEM_WU(kSeedB) + a + carry;
    return a >> 16;
}

int32_t distance_3d(uint8_t* rdram, MipsContext* ctx, uint32_t p, uint32_t q) {
    set_reg32(ctx, a0, p);
    set_reg32(ctx, a1, q);
    call_function(rdram, ctx, kDistance3D);
    return reg32s(ctx, v0);
}

void start_sound(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t emitter, uint32_t volume) {
    set_reg32(ctx, a0, id);
    set_reg32(ctx, a1, emitter);
    set_reg32(ctx, a2, volume);
    call_function(rdram, ctx, kStartSound);
}

void plain_sound(uint8_t* rdram, MipsContext* ctx, uint32_t id) {
    set_reg32(ctx, a0, id);
    call_function(rdram, ctx, kStartPlainSound);
}

void open_message(uint8_t* rdram, MipsContext* ctx, uint32_t id) {
    set_reg32(ctx, a0, id);
    func_8005FAD8(rdram, ctx);
}

uint32_t progress_array(uint8_t* rdram, uint32_t offset) {
    return MEM_WU(kProgress) + offset;
}

void bit_call(uint8_t* rdram, MipsContext* ctx, uint32_t routine, uint32_t n, uint32_t array) {
    set_reg32(ctx, a0, n);
    set_reg32(ctx, a1, array);
    call_function(rdram, ctx, routine);
}

bool dead(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kDead) != 0;
}

constexpr int32_t kFarAway = 51200000;

} // namespace

extern "C" void func_8005D2C8(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, draw(rdram));
}

// Returns a draw modulo a0. A zero bound returns 0 without drawing, so the seeds do not move.
// Remainders take the draw's sign, so with normal draws any nonzero bound gives 0 to |n| - 1: a
// draw of 40000 with bound 6 gives 4. Only a frame-counter value with its top bit set can give a
// negative result.
extern "C" void func_8005D320(uint8_t* rdram, MipsContext* ctx) {
    const int32_t n = reg32s(ctx, a0);
    if (n == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    // The divider never traps: a frame-counter draw of INT_MIN with a bound of -1 gives
    // the console's remainder of 0 like any other pair.
    set_reg32(ctx, v0, div_s32(static_cast<int32_t>(draw(rdram)), n).remainder);
}

extern "C" void func_8005DC84(uint8_t* rdram, MipsContext* ctx) {
    start_sound(rdram, ctx, reg32(ctx, a0), reg32(ctx, a1), 255);
}

// Plays a random sound id from low to high inclusive at volume 255, swapping reversed bounds.
// Example: bounds 10 and 12 give a range of 3 and ids 10 to 12.
extern "C" void func_8005DBB8(uint8_t* rdram, MipsContext* ctx) {
    int32_t low = reg32s(ctx, a0);
    int32_t high = reg32s(ctx, a1);
    const uint32_t emitter = reg32(ctx, a2);
    if (high < low) {
        std::swap(low, high);
    }
    set_reg32(ctx, a0, static_cast<uint32_t>(high - low + 1));
    func_8005D320(rdram, ctx);
    start_sound(rdram, ctx, static_cast<uint32_t>(low) + reg32(ctx, v0), emitter, 255);
}

// Returns 1 only when the object holds no sounds and byte 1 of the record for its shape's region
// is nonzero. The region is a signed halfword used as the record index.
extern "C" void func_8005DCBC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    uint32_t result = 0;
    if (MEM_BU(object + obj::kHeldSoundCount) == 0) {
        const uint32_t shape = MEM_WU(object + obj::kShape);
        const int32_t region = MEM_H(shape + obj::shape::kRegion);
        const uint32_t record = MEM_WU(obj::kRegionRecords) + obj::kRegionRecordSize * static_cast<uint32_t>(region);
        result = MEM_BU(record + 1) != 0 ? 1 : 0;
    }
    set_reg32(ctx, v0, result);
}

// Stops the emitter's sounds. Each active slot of that emitter whose id equals a2, or any slot
// when a2 is -1, is detached, set to state 3 and given the stop byte a1. Both of the emitter's
// counts are zeroed after the scan, whichever slots matched.
extern "C" void func_8005DDC4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t emitter = reg32(ctx, a0);
    const uint8_t stop = static_cast<uint8_t>(reg32(ctx, a1));
    const int32_t id = reg32s(ctx, a2);
    for (uint32_t i = 0; i < kSoundSlotCount; i++) {
        const uint32_t slot = kSoundSlots + kSoundSlotSize * i;
        if (MEM_BU(slot + slot::kState) != 0 && MEM_WU(slot + slot::kEmitter) == emitter &&
            (id == -1 || MEM_HU(slot + slot::kId) == static_cast<uint16_t>(id))) {
            MEM_WU(slot + slot::kEmitter) = 0;
            MEM_BU(slot + slot::kState) = 3;
            MEM_BU(slot + slot::kStop) = stop;
        }
    }
    MEM_BU(emitter + obj::kSoundCount) = 0;
    MEM_BU(emitter + obj::kHeldSoundCount) = 0;
}

// Sets the volume byte of every slot whose emitter word matches, whatever the slot's state.
extern "C" void func_8005DEBC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t emitter = reg32(ctx, a0);
    const uint8_t volume = static_cast<uint8_t>(reg32(ctx, a1));
    for (uint32_t i = 0; i < kSoundSlotCount; i++) {
        const uint32_t slot = kSoundSlots + kSoundSlotSize * i;
        if (MEM_WU(slot + slot::kEmitter) == emitter) {
            MEM_BU(slot + slot::kVolume) = volume;
        }
    }
}

// Opens message a0. It marks a message open, records the id and clears the display words before
// the id checks, and lays the message out last. Ids 50 to 56 are also kept as the last counted
// message and play sound 17. Id 57 plays 75, and ids 126 to 130 and 184 to 191 play 540. Any id
// whose table entry starts with halfword 436 also plays 508.
extern "C" void func_8005FAD8(uint8_t* rdram, MipsContext* ctx) {
    const int32_t id = reg32s(ctx, a0);
    MEM_BU(kMessageOpen) = 1;
    MEM_W(kCurrentMessage) = id;
    for (const uint32_t word : kMessageDisplayWords) {
        MEM_W(word) = 0;
    }
    if (id >= 192 && id <= 197) {
        MEM_BU(kMessageByte) = 0;
    }
    const bool counted = id >= 50 && id <= 56;
    if (counted) {
        MEM_W(kLastCountedMessage) = id;
    }
    if (id == 57) {
        plain_sound(rdram, ctx, 75);
    }
    if ((id >= 126 && id <= 130) || (id >= 184 && id <= 191)) {
        plain_sound(rdram, ctx, 540);
    }
    if (counted) {
        plain_sound(rdram, ctx, 17);
    }
    if (MEM_HU(MEM_WU(kMessageTable) + kMessageEntrySize * static_cast<uint32_t>(id)) == 436) {
        plain_sound(rdram, ctx, 508);
    }
    call_function(rdram, ctx, kLayOutMessage);
}

// v0 is kTestBit's result for bit a0 of the collected array in the progress block.
extern "C" void func_8005F088(uint8_t* rdram, MipsContext* ctx) {
    bit_call(rdram, ctx, kTestBit, reg32(ctx, a0), progress_array(rdram, kCollected));
}

// Same test on the flag array of the progress block.
extern "C" void func_8005F01C(uint8_t* rdram, MipsContext* ctx) {
    bit_call(rdram, ctx, kTestBit, reg32(ctx, a0), progress_array(rdram, kFlagBits));
}

extern "C" void func_8005EFF8(uint8_t* rdram, MipsContext* ctx) {
    bit_call(rdram, ctx, kSetBit, reg32(ctx, a0), progress_array(rdram, kFlagBits));
}

// Records a pickup; a negative index only marks the set complete. Otherwise the pickup's bit is
// set, the count and its display go up by one, and the set size picks the message. Size 1
// completes at once with 39. Size 2 shows 40 for the first pickup and completes with 41 from then
// on. Size 3 shows 42 and 43, then completes with 44. Other sizes and counts past 3 show nothing.
extern "C" void func_8005F2A4(uint8_t* rdram, MipsContext* ctx) {
    const int32_t index = reg32s(ctx, a0);
    if (index < 0) {
        MEM_W(kSetComplete) = 1;
    } else {
        bit_call(rdram, ctx, kSetBit, static_cast<uint32_t>(index), progress_array(rdram, kCollected));
        const int32_t count = MEM_W(kPickupCount) + 1;
        MEM_W(kPickupCount) = count;
        MEM_HU(kPickupDisplay) = static_cast<uint16_t>(count);
        switch (MEM_W(kSetSize)) {
        case 1:
            MEM_W(kSetComplete) = 1;
            open_message(rdram, ctx, 39);
            break;
        case 2:
            if (count == 1) {
                open_message(rdram, ctx, 40);
            } else {
                MEM_W(kSetComplete) = 1;
                open_message(rdram, ctx, 41);
            }
            break;
        case 3:
            if (count == 1) {
                open_message(rdram, ctx, 42);
            } else if (count == 2) {
                open_message(rdram, ctx, 43);
            } else if (count == 3) {
                MEM_W(kSetComplete) = 1;
                open_message(rdram, ctx, 44);
            }
            break;
        default: break;
        }
    }
    // The completion flag is read as stored, so once it is set, every later call sets the current
    // level's bit in the completed sets again.
    if (MEM_W(kSetComplete) != 0) {
        call_function(rdram, ctx, kLevelIndex);
        bit_call(rdram, ctx, kSetBit, reg32(ctx, v0), progress_array(rdram, kCompletedSets));
    }
}

// Flat distance in whole units between the x and y words of two points. The differences are
// shifted before squaring, so fine gaps of 3072 and 4096 become 3 and 4 and give 5. A sum that
// wraps negative gives 100000, and the root is truncated.
extern "C" void func_800605D0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0);
    const uint32_t q = reg32(ctx, a1);
    const int32_t dx = static_cast<int32_t>(MEM_WU(p) - MEM_WU(q)) >> 10;
    const int32_t dy = static_cast<int32_t>(MEM_WU(p + 4) - MEM_WU(q + 4)) >> 10;
    const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(dx) * static_cast<uint32_t>(dx) +
                                             static_cast<uint32_t>(dy) * static_cast<uint32_t>(dy));
    int32_t result;
    if (sum == 0) {
        result = 0;
    } else if (sum < 0) {
        result = 100000;
    } else {
        result = trunc_w(std::sqrt(static_cast<double>(sum)));
    }
    set_reg32(ctx, v0, static_cast<uint32_t>(result));
}

// Returns the nearest live object of kind a2 and type a3 on list 0 to the point a1, or 0 when none
// is nearer than kFarAway. When self has that same kind and type, only objects at lower addresses
// than self count. A set home point replaces the shape for the distance, and an object with
// neither counts as distance 0. Ties keep the earlier object.
extern "C" void func_800606F8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t self = reg32(ctx, a0);
    const uint32_t point = reg32(ctx, a1);
    const uint8_t kind = static_cast<uint8_t>(reg32(ctx, a2));
    const uint8_t type = static_cast<uint8_t>(reg32(ctx, a3));
    const bool same = MEM_BU(self + obj::kKind) == kind && MEM_BU(self + obj::kType) == type;
    int32_t best_distance = kFarAway;
    uint32_t best = 0;
    uint32_t next = MEM_WU(obj::list_head(0));
    while (next != 0) {
        const uint32_t object = next;
        next = MEM_WU(object + obj::list_next(0));
        if (object == self || (same && object >= self) || dead(rdram, object)) {
            continue;
        }
        if (MEM_BU(object + obj::kKind) != kind || MEM_BU(object + obj::kType) != type) {
            continue;
        }
        int32_t distance = 0;
        if (MEM_WU(object + obj::kShape) != 0) {
            distance = distance_3d(rdram, ctx, point, MEM_WU(object + obj::kShape));
        }
        if (MEM_WU(object + obj::kHome) != 0) {
            distance = distance_3d(rdram, ctx, point, MEM_WU(object + obj::kHome));
        }
        if (distance < best_distance) {
            best_distance = distance;
            best = object;
        }
    }
    set_reg32(ctx, v0, best);
}

// Returns the nearest live object on list 6 to self's shape, skipping objects flagged
// kNotTargetable or k0x2000, or 0 when nothing is nearer than kFarAway. Both shapes must be set.
extern "C" void func_80060828(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t self = reg32(ctx, a0);
    int32_t best_distance = kFarAway;
    uint32_t best = 0;
    uint32_t next = MEM_WU(obj::list_head(6));
    while (next != 0) {
        const uint32_t object = next;
        next = MEM_WU(object + obj::list_next(6));
        if (object == self || dead(rdram, object) ||
            (MEM_WU(object + obj::kFlags2) & (obj::flag2::kNotTargetable | obj::flag2::k0x2000)) != 0) {
            continue;
        }
        const int32_t distance = distance_3d(rdram, ctx, MEM_WU(self + obj::kShape), MEM_WU(object + obj::kShape));
        if (distance < best_distance) {
            best_distance = distance;
            best = object;
        }
    }
    set_reg32(ctx, v0, best);
}

// Returns a distance, not an object: how far self's shape is from the nearest live list-6 object
// whose masked kind-type word differs from self's, or kFarAway when there is none.
extern "C" void func_800608E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t self = reg32(ctx, a0);
    const uint32_t own_kind_type = MEM_WU(self + obj::kKindTypeWord) & obj::kKindTypeMask;
    int32_t best = kFarAway;
    uint32_t next = MEM_WU(obj::list_head(6));
    while (next != 0) {
        const uint32_t object = next;
        next = MEM_WU(object + obj::list_next(6));
        if (object == self || dead(rdram, object) || (MEM_WU(self + obj::kFlags2) & obj::flag2::kNotTargetable) != 0) {
            continue;
        }
        if ((MEM_WU(object + obj::kKindTypeWord) & obj::kKindTypeMask) == own_kind_type) {
            continue;
        }
        const int32_t distance = distance_3d(rdram, ctx, MEM_WU(self + obj::kShape), MEM_WU(object + obj::kShape));
        if (distance < best) {
            best = distance;
        }
    }
    set_reg32(ctx, v0, static_cast<uint32_t>(best));
}

// Returns the first player without measuring when there is no second one. Otherwise it returns the
// nearer player, with ties going to the second.
extern "C" void func_800609A8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0);
    const uint32_t player1 = MEM_WU(obj::kPlayer1);
    const uint32_t player2 = MEM_WU(obj::kPlayer2);
    if (player2 == 0) {
        set_reg32(ctx, v0, player1);
        return;
    }
    const int32_t d1 = distance_3d(rdram, ctx, point, MEM_WU(player1 + obj::kShape));
    const int32_t d2 = distance_3d(rdram, ctx, point, MEM_WU(player2 + obj::kShape));
    set_reg32(ctx, v0, d1 < d2 ? player1 : player2);
}

// Frees every chain for the key a0 + a1. Each pass takes the last slot holding the key and
// releases its head. Passes repeat until no slot has the key or the found head is 0, so the loop
// ends only if kReleaseChain changes that slot.
extern "C" void func_80060C6C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t key = reg32(ctx, a0) + reg32(ctx, a1);
    for (;;) {
        uint32_t head = 0;
        bool found = false;
        for (uint32_t i = 0; i < kChainSlotCount; i++) {
            const uint32_t slot = kChainSlots + 8 * i;
            if (MEM_WU(slot + 4) == key) {
                head = MEM_WU(slot);
                found = true;
            }
        }
        if (!found || head == 0) {
            break;
        }
        set_reg32(ctx, a0, head);
        call_function(rdram, ctx, kReleaseChain);
    }
}

extern "C" void func_800603A4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t out = reg32(ctx, a0);
    const uint32_t angle = reg32(ctx, a1);
    const uint32_t x = reg32(ctx, a2);
    const uint32_t y = reg32(ctx, a3);
    // On the 4096-step table, c is the cosine and s the negated sine of the angle. The products
    // wrap as unsigned, and the signed shift by 14 removes the table's 16384 scale. Example: angle
    // 0 gives c 16384 and s 0, so x 2 and y 3 become (-2, -3).
    const uint32_t c = static_cast<uint32_t>(MEM_H(obj::kSineTable + 2 * ((1024 - angle) & 4095)));
    const uint32_t s = static_cast<uint32_t>(MEM_H(obj::kSineTable + 2 * ((0 - angle) & 4095)));
    MEM_W(out) = static_cast<int32_t>(y * s - x * c) >> 14;
    MEM_W(out + 4) = static_cast<int32_t>(0 - (y * c + x * s)) >> 14;
}
