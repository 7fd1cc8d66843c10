// The per-frame object passes: kind dispatch with the handler word, the update passes
// over the update lists, the handler pass, the level bounds check, parking.
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

using namespace game;
using namespace game::fw;
using namespace mips_reg;

namespace {

uint32_t flags_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kFlags);
}

void clear_new(uint8_t* rdram, uint32_t object) {
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) & ~obj::flag::kNew;
}

// Each pass ends an object's turn with kPlacedCheck, given the object in a0.
void placed_check(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    call_function(rdram, ctx, kPlacedCheck);
}

// The kind update and then, while flag 0x10000000 is set, the handler; kinds 1, 2 and 6
// also get their shape, creature record and pose. A handler word of 0 is not called (it
// would end the program in the function lookup): the object just goes without.
void update_and_handle(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    const uint32_t kind = MEM_BU(object + obj::kKind);
    // The kind byte indexes a table of 4-byte entry points; a zero entry means the kind has no
    // update.
    const uint32_t update = MEM_WU(kKindTable + 4 * kind);
    if (update != 0) {
        set_reg32(ctx, a0, object);
        call_function(rdram, ctx, update);
    }
    // Flags are read again after the update, so the update can turn the handler on or off for this
    // same frame.
    if ((flags_of(rdram, object) & obj::flag::kHandler) == 0) {
        return;
    }
    const uint32_t handler = MEM_WU(object + obj::kHandler);
    if (handler == 0) {
        return;
    }
    set_reg32(ctx, a0, object);
    // For other kinds a1 to a3 are not set and hold whatever earlier calls left there.
    if (kind == obj::kind::kPlayer || kind == obj::kind::kCreature || kind == obj::kind::kPiece) {
        set_reg32(ctx, a1, MEM_WU(object + obj::kShape));
        set_reg32(ctx, a2, MEM_WU(object + obj::kCreature));
        set_reg32(ctx, a3, MEM_WU(object + obj::kPose));
    }
    call_function(rdram, ctx, handler);
}

// One update pass: each object's flags and next link are read first, dead objects are
// skipped, every other one gets the kind dispatch and the placed-object check.
void update_pass(uint8_t* rdram, MipsContext* ctx, uint32_t k) {
    // The next link is saved before the object is handled, so the walk goes on even if the update
    // unlinks or relinks this object.
    uint32_t next = MEM_WU(obj::list_head(k));
    while (next != 0) {
        const uint32_t object = next;
        const uint32_t flags = flags_of(rdram, object);
        next = MEM_WU(object + obj::list_next(k));
        // Dead objects stay in the list but get neither the update nor the placed check.
        if ((flags & obj::flag::kDead) != 0) {
            continue;
        }
        set_reg32(ctx, a0, object);
        func_8006D928(rdram, ctx);
        placed_check(rdram, ctx, object);
    }
}

// Stores the wanted list mask, and func_8006D474 then moves the object into and out of lists to
// match it.
void set_wanted_and_relink(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint16_t wanted) {
    MEM_HU(object + obj::kListsWanted) = wanted;
    set_reg32(ctx, a0, object);
    func_8006D474(rdram, ctx);
}

// Compares signed, so negative coordinates work, and widens the range by kBoundsMargin at both
// ends. Example: with bounds 0..1000 and a margin of 100, -100 and 1100 are inside, while -101 is
// outside.
bool outside(uint8_t* rdram, uint32_t value, uint32_t min_word, uint32_t max_word) {
    const int32_t v = static_cast<int32_t>(value);
    return v < static_cast<int32_t>(MEM_WU(min_word) - kBoundsMargin) ||
           v > static_cast<int32_t>(MEM_WU(max_word) + kBoundsMargin);
}

} // namespace

// Runs the kind update and handler when the object is active or new, always clears the new flag,
// then does the motion step only if it is still active. A new but inactive object is therefore
// updated once and then waits.
extern "C" void func_8006D928(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    if ((flags_of(rdram, object) & (obj::flag::kActive | obj::flag::kNew)) != 0) {
        update_and_handle(rdram, ctx, object);
    }
    clear_new(rdram, object);
    // Flags are read again because the update or handler may have cleared the active flag.
    if ((flags_of(rdram, object) & obj::flag::kActive) != 0) {
        set_reg32(ctx, a0, object);
        func_8006DE84(rdram, ctx);
    }
}

// Update pass over list 7; the next two functions do the same for lists 13 and 9.
extern "C" void func_8006DCD8(uint8_t* rdram, MipsContext* ctx) {
    update_pass(rdram, ctx, 7);
}

extern "C" void func_8006DA7C(uint8_t* rdram, MipsContext* ctx) {
    update_pass(rdram, ctx, 13);
}

extern "C" void func_8006DA1C(uint8_t* rdram, MipsContext* ctx) {
    update_pass(rdram, ctx, 9);
}

// List 14 gets the kind update and handler but, unlike update_pass, no motion step; the new flag
// is cleared for every object that is not dead.
extern "C" void func_8006DB90(uint8_t* rdram, MipsContext* ctx) {
    uint32_t next = MEM_WU(obj::list_head(14));
    while (next != 0) {
        const uint32_t object = next;
        const uint32_t flags = flags_of(rdram, object);
        next = MEM_WU(object + obj::list_next(14));
        if ((flags & obj::flag::kDead) != 0) {
            continue;
        }
        if ((flags & (obj::flag::kActive | obj::flag::kNew)) != 0) {
            update_and_handle(rdram, ctx, object);
        }
        clear_new(rdram, object);
        placed_check(rdram, ctx, object);
    }
}

// List 12 runs only for active objects that are not dead, calling kTriggerUpdate for triggers and
// the handler word for the rest. The placed check runs for every object, dead or not.
extern "C" void func_8006DADC(uint8_t* rdram, MipsContext* ctx) {
    uint32_t next = MEM_WU(obj::list_head(12));
    while (next != 0) {
        const uint32_t object = next;
        const uint32_t flags = flags_of(rdram, object);
        next = MEM_WU(object + obj::list_next(12));
        if ((flags & obj::flag::kActive) != 0 && (flags & obj::flag::kDead) == 0) {
            const uint32_t target =
                MEM_BU(object + obj::kKind) == obj::kind::kTrigger ? kTriggerUpdate : MEM_WU(object + obj::kHandler);
            if (target != 0) {
                set_reg32(ctx, a0, object);
                call_function(rdram, ctx, target);
            }
            clear_new(rdram, object);
        }
        placed_check(rdram, ctx, object);
    }
}

// Bounds check over list 0. Objects without a shape are skipped, and players, companions and
// triggers are never marked. Any other object outside the widened box on any axis gets the dead
// flag and kLeftBounds, and stays in its lists.
extern "C" void func_8006E34C(uint8_t* rdram, MipsContext* ctx) {
    uint32_t next = MEM_WU(obj::list_head(0));
    while (next != 0) {
        const uint32_t object = next;
        next = MEM_WU(object + obj::list_next(0));
        const uint32_t shape = MEM_WU(object + obj::kShape);
        if (shape == 0) {
            continue;
        }
        const uint32_t kind = MEM_BU(object + obj::kKind);
        if (kind == obj::kind::kPlayer || kind == obj::kind::kCompanion || kind == obj::kind::kTrigger) {
            // A player below the lower Z bound calls kLeaveLevel with 1, again on every frame it
            // stays there.
            if (kind == obj::kind::kPlayer &&
                MEM_W(shape + obj::shape::kZ) < static_cast<int32_t>(MEM_WU(kMinZ) - kBoundsMargin)) {
                set_reg32(ctx, a0, 1);
                call_function(rdram, ctx, kLeaveLevel);
            }
            continue;
        }
        if (outside(rdram, MEM_WU(shape + obj::shape::kX), kMinX, kMaxX) ||
            outside(rdram, MEM_WU(shape + obj::shape::kY), kMinY, kMaxY) ||
            outside(rdram, MEM_WU(shape + obj::shape::kZ), kMinZ, kMaxZ)) {
            MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kDead;
            MEM_WU(object + obj::kFlags2) = MEM_WU(object + obj::kFlags2) | obj::flag2::kLeftBounds;
        }
    }
}

// Parks the object: its wanted lists are saved in kListsParked and replaced by 0x8000 alone.
// Parking twice saves 0x8000 over the first saved mask.
extern "C" void func_8006D528(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    MEM_HU(object + obj::kListsParked) = MEM_HU(object + obj::kListsWanted);
    set_wanted_and_relink(rdram, ctx, object, 0x8000);
}

// Unparks by making the saved mask wanted again and relinking.
extern "C" void func_8006D550(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    set_wanted_and_relink(rdram, ctx, object, MEM_HU(object + obj::kListsParked));
}
