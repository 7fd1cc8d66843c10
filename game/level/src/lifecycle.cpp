// Life of a placed object: activation through links and triggers, parking and waking,
// the far check and despawn, deletion bookkeeping and respawns.
#include "level.h"

#include <game/logic/functions.h>
#include <game/logic/routines.h>

using namespace game;
using namespace game::place;
using namespace mips_reg;

namespace {

// The offset inside the temporary stack frame where respawn decodes the record into placement
// params.
constexpr uint32_t kLocalParams = 0x20;
// The number of bytes that respawn reserves on the emulated stack for its lifetime.
constexpr uint32_t kFrame = 0x60;
// The kListsWanted value that is checked before an object is parked at respawn or unparked at
// despawn.
constexpr uint32_t kParkedLists = 0x8000;

// The entry of a placed object, 0 when it has none.
uint32_t entry_of(uint8_t* rdram, uint32_t object) {
    // The entry index is a signed halfword, so -1 or an index at or past the count gives 0.
    const int32_t i = MEM_H(object + kEntryIndex);
    return valid_index(rdram, i) ? entry_at(rdram, static_cast<uint32_t>(i)) : 0;
}

// The object's position: its shape, else its home-position record.
uint32_t position_of(uint8_t* rdram, uint32_t object) {
    const uint32_t s = shape_of(rdram, object);
    return s != 0 ? s : MEM_WU(object + obj::kHome);
}

// An object without a shape always counts as being in an active region. Otherwise its shape's
// region indexes kActiveRegions, and a positive byte there means active.
bool region_active(uint8_t* rdram, uint32_t object) {
    const uint32_t s = shape_of(rdram, object);
    if (s == 0) {
        return true;
    }
    return MEM_B(kActiveRegions + static_cast<uint32_t>(MEM_H(s + obj::shape::kRegion))) > 0;
}

void unpark(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    call_args(rdram, ctx, func_8006D550, {object});
}

void park(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    call_args(rdram, ctx, func_8006D528, {object});
}

// Respawn of a deleted kind-2, 6 or 7 object from its entry e, dormant for `countdown`.
void respawn(uint8_t* rdram, MipsContext* ctx, uint32_t e, int32_t index, int16_t countdown) {
    // The entry is marked as not created before a new object is made from its record.
    clear_half(rdram, e + entry::kState, state::kCreated);
    // The frame lasts until respawn returns. `local` points kLocalParams into it, and
    // func_8007C3D0 decodes the entry's record there so that class_of and func_8007CD9C can read
    // it.
    StackFrame frame(ctx, kFrame);
    const uint32_t local = frame.base() + kLocalParams;
    call_args(rdram, ctx, func_8007C3D0, {MEM_WU(e + entry::kRecord), local});
    const KindType kt = class_of(rdram, local);
    const uint32_t fresh =
        call_args(rdram, ctx, func_8007CD9C, {kt.kind, kt.type, local, static_cast<uint32_t>(index)});
    // If creation fails, the entry stays marked not created and nothing is parked or flagged.
    if (fresh == 0) {
        return;
    }
    // The dormancy countdown goes into the new object's params. func_8007FB18 lowers it once per
    // pass before it considers waking the object.
    if (params_of(rdram, fresh) != 0) {
        MEM_H(params_of(rdram, fresh) + params::kDormancy) = countdown;
    }
    // The object is parked unless its lists already equal kParkedLists. The parked flag is set in
    // either case.
    if (MEM_HU(fresh + obj::kListsWanted) != kParkedLists) {
        park(rdram, ctx, fresh);
    }
    or_word(rdram, fresh + obj::kFlags2, obj::flag2::kParked);
}

} // namespace

extern "C" void func_8007FA84(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    // For modes up to 2 the current value is toggled: 0 becomes 1 and anything else becomes 0. For
    // example, mode 1 with current 5 gives 0. Higher modes return the current value unchanged.
    const uint32_t mode = reg32(ctx, a0) & 0xFF;
    const uint32_t current = reg32(ctx, a1);
    set_reg32(ctx, v0, mode <= 2 ? (current == 0 ? 1u : 0u) : current);
}

extern "C" void func_8007D810(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t q = params_of(rdram, object);
    if (q == 0) {
        return;
    }
    // The fire-at-creation counter drops by one per call while it is positive. Links fire only on
    // the step that reaches 0, so a counter of 2 fires on the second call.
    if ((MEM_HU(q + params::kOptions) & option::kFireAtCreation) && MEM_H(q + params::kCounter) > 0) {
        MEM_H(q + params::kCounter) = static_cast<int16_t>(MEM_H(q + params::kCounter) - 1);
        if (MEM_H(q + params::kCounter) == 0) {
            call_at(rdram, ctx, kFireLinks, {object});
        }
    }
    const uint32_t mode = MEM_BU(object + kActMode);
    // In mode 2, value 0 sets the active flag, value 1 clears it, and other values leave it alone.
    // Modes 25 and 26 always set it, and any other mode changes nothing.
    if (mode == 2) {
        const uint32_t value = MEM_WU(object + kActValue);
        if (value == 0) {
            or_word(rdram, object + obj::kFlags, obj::flag::kActive);
        } else if (value == 1) {
            MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) & ~obj::flag::kActive;
        }
    } else if (mode == 25 || mode == 26) {
        or_word(rdram, object + obj::kFlags, obj::flag::kActive);
    }
}

extern "C" void func_8007D8D4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // The delay is decremented first, so a delay of 1 applies the pending value and mode on this
    // call. Callers here call this only while the delay is non-zero.
    MEM_H(object + kDelay) = static_cast<int16_t>(MEM_H(object + kDelay) - 1);
    if (MEM_H(object + kDelay) == 0) {
        MEM_WU(object + kActValue) = MEM_WU(object + kPendingValue);
        MEM_BU(object + kActMode) = MEM_BU(object + kPendingMode);
        call_args(rdram, ctx, func_8007D810, {object});
    }
}

extern "C" void func_8007D914(uint8_t* rdram, MipsContext* ctx) {
    // a0 is taken as a sign-extended halfword index, a2 as its low byte and a3 as its low 16 bits.
    // An index outside the table returns 0 and changes nothing.
    const int32_t i = static_cast<int16_t>(reg32(ctx, a0));
    uint32_t value = reg32(ctx, a1);
    const uint32_t mode = reg32(ctx, a2) & 0xFF;
    uint32_t delay = reg32(ctx, a3) & 0xFFFF;
    if (!valid_index(rdram, i)) {
        set_reg32(ctx, v0, 0);
        return;
    }
    uint32_t object = MEM_WU(entry_at(rdram, static_cast<uint32_t>(i)) + entry::kObject);
    // A parked object is woken at once: its dormancy is zeroed, it is unparked, and its flag is
    // dropped. The delay is forced to 0 so that this activation applies immediately.
    if (object != 0 && (MEM_WU(object + obj::kFlags2) & obj::flag2::kParked)) {
        if (params_of(rdram, object) != 0) {
            MEM_H(params_of(rdram, object) + params::kDormancy) = 0;
        }
        unpark(rdram, ctx, object);
        MEM_WU(object + obj::kFlags2) = MEM_WU(object + obj::kFlags2) & ~obj::flag2::kParked;
        delay = 0;
    } else if (object == 0) {
        // An entry with no object gets one from func_8007D768. If that fails, the result is 0 and
        // nothing is stored.
        object = call_args(rdram, ctx, func_8007D768, {static_cast<uint32_t>(i)});
        if (object == 0) {
            set_reg32(ctx, v0, 0);
            return;
        }
    }
    // Value 2 means a toggle of the object's current value through func_8007FA84. For example,
    // mode 0 with current 0 stores 1.
    if (value == 2) {
        value = call_args(rdram, ctx, func_8007FA84, {mode, MEM_WU(object + kActValue)});
    }
    // A non-zero delay stores the value and mode as pending, and func_8007D8D4 applies them when
    // the delay runs out.
    if (delay != 0) {
        MEM_HU(object + kDelay) = static_cast<uint16_t>(delay);
        MEM_WU(object + kPendingValue) = value;
        MEM_BU(object + kPendingMode) = static_cast<uint8_t>(mode);
    } else {
        MEM_WU(object + kActValue) = value;
        MEM_BU(object + kActMode) = static_cast<uint8_t>(mode);
        call_args(rdram, ctx, func_8007D810, {object});
    }
    // Returns the object that was activated, whether it was found, woken or newly made.
    set_reg32(ctx, v0, object);
}

extern "C" void func_8007FBF0(uint8_t* rdram, MipsContext* ctx) {
    const int32_t region = reg32s(ctx, a0);
    // a0 is a signed region index into kActiveRegions, and the result is 1 when its byte is
    // positive.
    set_reg32(ctx, v0, MEM_B(kActiveRegions + static_cast<uint32_t>(region)) > 0 ? 1 : 0);
}

extern "C" void func_8007FADC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t s = shape_of(rdram, object);
    // Objects without a shape and kind-1 objects always wake. Any other object wakes only when the
    // nearer-player distance is at least 400.
    bool wake = s == 0 || MEM_BU(object + obj::kKind) == 1;
    if (!wake) {
        wake = call_at(rdram, ctx, kNearerPlayerDistance, {s}) >= 400;
    }
    set_reg32(ctx, v0, wake ? 1 : 0);
}

extern "C" void func_8007FC8C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // Objects flagged as never despawned, and dead objects, are skipped entirely.
    if ((MEM_WU(object + obj::kFlags2) & obj::flag2::kNeverDespawned) ||
        (MEM_WU(object + obj::kFlags) & obj::flag::kDead)) {
        return;
    }
    // While the far counter is 0, the distance is checked only when the countdown reaches 0, after
    // which it restarts at 16. Once the counter is non-zero, every call checks.
    if (MEM_BU(object + kFarCounter) == 0) {
        MEM_HU(object + kFarCountdown) = static_cast<uint16_t>(MEM_HU(object + kFarCountdown) - 1);
        if (MEM_HU(object + kFarCountdown) != 0) {
            return;
        }
        MEM_HU(object + kFarCountdown) = 16;
    }
    const uint32_t e = entry_of(rdram, object);
    // With no entry the limit is 3950. Otherwise it is the entry's distance plus 474, so a
    // distance of 100 gives 574. The limit is compared with the distance shifted right by 10.
    const int32_t limit = e == 0 ? 3950 : static_cast<int32_t>(MEM_HU(e + entry::kDistance)) + 474;
    const uint32_t here = position_of(rdram, object);
    // The players present are measured; with none the object counts as near.
    int32_t d = 0;
    bool measured = false;
    for (const uint32_t word : {obj::kPlayer1, obj::kPlayer2}) {
        const uint32_t player = MEM_WU(word);
        if (player == 0) {
            continue;
        }
        // Keeps the smallest distance from this object's position to any present player's shape.
        const int32_t dp = static_cast<int32_t>(call_args(rdram, ctx, func_800601E8, {here, shape_of(rdram, player)}));
        if (!measured || dp < d) {
            d = dp;
        }
        measured = true;
    }
    // A near check resets the counter to 0 and the increment below makes it 1. After that, 44 far
    // checks in a row bring it to 45, which passes 44 and despawns the object.
    if ((d >> 10) < limit) {
        MEM_BU(object + kFarCounter) = 0;
    }
    MEM_BU(object + kFarCounter) = static_cast<uint8_t>(MEM_BU(object + kFarCounter) + 1);
    if (MEM_BU(object + kFarCounter) <= 44) {
        return;
    }
    const uint32_t q = params_of(rdram, object);
    if (q != 0 && e != 0) {
        // A pending delayed activation is applied first by forcing the delay to 1. The entry is
        // then detached and marked not created, and it keeps the activation value and mode.
        if (MEM_H(object + kDelay) != 0) {
            MEM_H(object + kDelay) = 1;
            call_args(rdram, ctx, func_8007D8D4, {object});
        }
        MEM_WU(e + entry::kObject) = 0;
        clear_half(rdram, e + entry::kState, state::kCreated);
        MEM_WU(e + entry::kSavedValue) = MEM_WU(object + kActValue);
        MEM_WU(e + entry::kSavedMode) = MEM_BU(object + kActMode);
        // Position words become whole units through a shift right by 10, so 0x2800 gives 10. They
        // go into the params, and func_8007C5E4 writes them back into the entry's record.
        MEM_H(q + params::kX) = static_cast<int16_t>(MEM_W(here + 0) >> 10);
        MEM_H(q + params::kY) = static_cast<int16_t>(MEM_W(here + 4) >> 10);
        MEM_H(q + params::kZ) = static_cast<int16_t>(MEM_W(here + 8) >> 10);
        call_args(rdram, ctx, func_8007C5E4, {MEM_WU(e + entry::kRecord), q, e});
    }
    or_word(rdram, object + obj::kFlags, obj::flag::kDead);
    or_word(rdram, object + obj::kFlags2, 0x9000);
    // An object whose lists equal kParkedLists is unparked as it dies.
    if (MEM_HU(object + obj::kListsWanted) == kParkedLists) {
        unpark(rdram, ctx, object);
    }
}

extern "C" void func_8007FC04(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // A pending delay ticks before anything else. Objects that are never parked, dead, shapeless
    // or in an active region go on to the far check, and all others are parked.
    if (MEM_H(object + kDelay) != 0) {
        call_args(rdram, ctx, func_8007D8D4, {object});
    }
    if ((MEM_WU(object + obj::kFlags2) & obj::flag2::kNeverParked) ||
        (MEM_WU(object + obj::kFlags) & obj::flag::kDead) || region_active(rdram, object)) {
        call_args(rdram, ctx, func_8007FC8C, {object});
    } else {
        park(rdram, ctx, object);
    }
}

extern "C" void func_8007FB18(uint8_t* rdram, MipsContext* ctx) {
    // The next link is read before the body runs, and the walk follows that saved link.
    uint32_t object = MEM_WU(obj::list_head(15));
    while (object != 0) {
        const uint32_t next = MEM_WU(object + obj::list_next(15));
        if (MEM_WU(object + obj::kFlags2) & obj::flag2::kParked) {
            const uint32_t q = params_of(rdram, object);
            // A parked object without params counts as dormancy 0 and is considered for waking at
            // once. With params, a dormancy of 3 is first considered on the third pass.
            const int16_t left = q != 0 ? static_cast<int16_t>(MEM_H(q + params::kDormancy) - 1) : int16_t(0);
            if (q != 0) {
                MEM_H(q + params::kDormancy) = left;
            }
            if (left <= 0) {
                if (call_args(rdram, ctx, func_8007FADC, {object}) != 0) {
                    unpark(rdram, ctx, object);
                    MEM_WU(object + obj::kFlags2) = MEM_WU(object + obj::kFlags2) & ~obj::flag2::kParked;
                }
                if (q != 0) {
                    // Dormancy is reset to 0 whether or not the object woke, so it never goes
                    // below 0 across passes.
                    MEM_H(q + params::kDormancy) = 0;
                }
            }
        } else {
            // An unparked object is unparked again when its region is active, and then it gets the
            // far check.
            if (region_active(rdram, object)) {
                unpark(rdram, ctx, object);
            }
            call_args(rdram, ctx, func_8007FC8C, {object});
        }
        object = next;
    }
}

extern "C" void func_8007DF50(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t o = reg32(ctx, a0);
    const uint32_t dying = reg32(ctx, a1);
    // A child of the dying object is killed, flagged as left-bounds, and re-parented to player 1.
    if (MEM_WU(o + obj::kParent) == dying) {
        or_word(rdram, o + obj::kFlags, obj::flag::kDead);
        or_word(rdram, o + obj::kFlags2, obj::flag2::kLeftBounds);
        MEM_WU(o + obj::kParent) = MEM_WU(obj::kPlayer1);
    }
    const uint32_t ai = MEM_WU(o + obj::kCreature);
    // A kind-2 object that targets the dying object gets a new target from func_800609A8 for its
    // own shape.
    if (MEM_BU(o + obj::kKind) == 2 && ai != 0 && MEM_WU(ai + obj::creature::kTarget) == dying) {
        MEM_WU(ai + obj::creature::kTarget) = call_args(rdram, ctx, func_800609A8, {shape_of(rdram, o)});
    }
}

extern "C" void func_8007DFCC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t dying = reg32(ctx, a0);
    // Only objects with the has-children flag cause a walk, and it covers lists 0 and 15.
    if ((MEM_WU(dying + obj::kFlags) & obj::flag::kHasChildren) == 0) {
        return;
    }
    for (const uint32_t k : {0u, 15u}) {
        uint32_t o = MEM_WU(obj::list_head(k));
        while (o != 0) {
            const uint32_t next = MEM_WU(o + obj::list_next(k));
            call_args(rdram, ctx, func_8007DF50, {o, dying});
            o = next;
        }
    }
}

extern "C" void func_8007DCB0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    call_args(rdram, ctx, func_8007DFCC, {object});
    call_args(rdram, ctx, func_800633C8, {object});
    const uint32_t q = params_of(rdram, object);
    const uint32_t e = entry_of(rdram, object);
    const uint32_t kind = MEM_BU(object + obj::kKind);
    const uint32_t type = MEM_BU(object + obj::kType);
    // The entry loses its object, and kind-8 objects also clear its created bit. A kind-6, type-15
    // object is detached even without params and loses its left-bounds flag, so the steps below
    // still run for it.
    if (q != 0 && e != 0) {
        MEM_WU(e + entry::kObject) = 0;
        if (kind == 8) {
            clear_half(rdram, e + entry::kState, state::kCreated);
        }
    }
    if (kind == 6 && type == 15 && e != 0) {
        MEM_WU(e + entry::kObject) = 0;
        MEM_WU(object + obj::kFlags2) = MEM_WU(object + obj::kFlags2) & ~obj::flag2::kLeftBounds;
        clear_half(rdram, e + entry::kState, state::kCreated);
    }
    // A left-bounds object stops here: no links fire and no respawn happens.
    if (MEM_WU(object + obj::kFlags2) & obj::flag2::kLeftBounds) {
        return;
    }
    if (kind == 2) {
        call_args(rdram, ctx, func_80062E6C, {object});
    }
    if (q == 0) {
        return;
    }
    if (MEM_HU(q + params::kOptions) & option::kFireOnDeletion) {
        call_at(rdram, ctx, kFireLinks, {object});
    }
    if (e == 0) {
        return;
    }
    if ((kind == 8 && type == 0 && MEM_H(q + params::kParamC) == 3) || (kind == 2 && type == 42)) {
        clear_half(rdram, e + entry::kState, state::kCreated);
    }
    if (kind == 2 || kind == 6 || kind == 7) {
        // A respawn value of -1 respawns without limit, and 0 never respawns. A positive value is
        // lowered, with a result of 1 snapped to 0. So 3 gives two respawns, while 1 and 2 each
        // give one.
        int16_t w = MEM_H(q + params::kRespawn);
        if (w == -1 || w > 0) {
            if (w > 0) {
                w = static_cast<int16_t>(w - 1);
                if (w == 1) {
                    w = 0;
                }
                MEM_H(q + params::kRespawn) = w;
            }
            // The record is updated from the params first, and respawn then decodes it again into
            // its own frame.
            call_args(rdram, ctx, func_8007C5E4, {MEM_WU(e + entry::kRecord), q, e});
            respawn(rdram, ctx, e, MEM_H(object + kEntryIndex), MEM_H(q + params::kRespawnDormancy));
        }
    }
}
