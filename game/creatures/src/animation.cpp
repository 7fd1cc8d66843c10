// Starting an object's requested animation: whether it may interrupt the one showing, the
// side effects of hit animations, the search of the animation table with its group
// markers, and the level-wide pass that puts every list-6 object into animation 23.
#include <game/creatures/functions.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include <initializer_list>

#include "calls.h"

using namespace game;
using namespace game::creatures;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace an = game::obj::anim;
namespace po = game::obj::pose;

namespace {

// func_80067040 takes an object in a0 and a force flag in a1 and runs start(), which clears flag
// bits 0x700000, lets animations 23, 24 and 74 hold until a forced request for 2, and on refusal
// copies the current number back into the request. Otherwise it walks the model set's animation
// table, where a group-marker entry switches the set for the entries after it, and hands the
// matching entry and its set to start_entry. start_entry installs the set, resets phase and blend
// on a new number, picks a player's expression, moves current into previous and calls the event
// routine. A number missing from the table is retried once as a forced request for 2.
// func_800464A4 walks list 6, forcing 23 on each object whose table has it and marking the rest
// dead.
bool one_of(int32_t value, std::initializer_list<int32_t> values) {
    for (int32_t v : values) {
        if (value == v) {
            return true;
        }
    }
    return false;
}
bool in(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

// Whether an unforced request r may interrupt the current animation c (r != c).
bool accepted(uint8_t* rdram, uint32_t object, int32_t c, int32_t r) {
    // Example: current 12 lies in 11–16, so a request for 8 is accepted and one for 30 is refused.
    if (in(c, 11, 16)) {
        return one_of(r, {2, 38, 39, 69, 70, 73, 78}) || in(r, 7, 17) || in(r, 20, 22) || in(r, 25, 29);
    }
    if (in(c, 20, 22) || c == 73) {
        return one_of(r, {23, 24, 50, 51, 74});
    }
    if (one_of(c, {23, 24, 36, 37, 52, 74}) || in(c, 30, 33)) {
        return false;
    }
    if (in(c, 25, 28)) {
        return one_of(r, {11, 14, 69, 70});
    }
    if (c == 50 || c == 51) {
        return r == 52;
    }
    if (in(c, 63, 65)) {
        const uint32_t player = MEM_WU(object + obj::kPlayer);
        // During 63–65 any request passes while the player's kByteA4 is below 5; from 5 up only 37
        // and 63–65 may interrupt.
        return MEM_BU(player + obj::player::kByteA4) < 5 || r == 37 || in(r, 63, 65);
    }
    if (c == 69 || c == 70) {
        return one_of(r, {2, 30, 31}) || in(r, 7, 11) || in(r, 69, 71);
    }
    return true; // 41 and every animation not listed
}

// Passes bound in a0 and returns v0 as signed; start_entry calls it with 3 to pick one of three
// bytes in an expression row.
int32_t draw_below(uint8_t* rdram, MipsContext* ctx, int32_t bound) {
    set_reg32(ctx, a0, static_cast<uint32_t>(bound));
    func_8005D320(rdram, ctx);
    return reg32s(ctx, v0);
}

// Starts the entry `entry` of the table, found in the set `set` (step 8).
void start_entry(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t entry, uint32_t set) {
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t instance = MEM_WU(object + obj::kPose);
    const bool player = MEM_BU(object + obj::kKind) == obj::kind::kPlayer;
    const uint8_t requested = MEM_BU(model + an::kRequested);
    bool changed = false;
    // A group marker can make the found set differ from the instance's; changed then makes the
    // pose halfwords load from the new data below.
    if (set != MEM_WU(instance + po::kModel)) {
        MEM_WU(instance + po::kModel) = set;
        changed = true;
    }
    if (player && requested == 36 && MEM_BU(model + an::kCurrent) != 36) {
        MEM_H(MEM_WU(object + obj::kPlayer) + obj::player::kHalf98) = 3;
    }
    // Restarting the number already showing keeps phase and blend; only a new number clears them.
    if (MEM_BU(model + an::kCurrent) != requested) {
        MEM_WU(model + an::kPhase) = 0;
        MEM_H(model + an::kBlendTarget) = 0;
        MEM_H(model + an::kBlendTarget + 2) = 0;
        MEM_H(model + an::kBlendTarget + 4) = 0;
    }
    if (player) {
        uint32_t row = kExpressionRows;
        // Rows are 8 bytes, animation number then column k; the scan stops at the match or at a
        // zero row, whose k then serves every unlisted animation, and k 12 leaves the expression
        // alone.
        while (MEM_WU(row) != 0 && MEM_WU(row) != requested) {
            row += 8;
        }
        const uint32_t k = MEM_WU(row + 4);
        if (k != 12) {
            MEM_BU(instance + po::kExpression + 1) =
                MEM_BU(kExpressionB + 3 * k + static_cast<uint32_t>(draw_below(rdram, ctx, 3)));
            MEM_BU(instance + po::kExpression) =
                MEM_BU(kExpressionA + 3 * k + static_cast<uint32_t>(draw_below(rdram, ctx, 3)));
            MEM_BU(instance + po::kExpression + 4) = 1;
            MEM_H(instance + po::kExpression + 2) = 5;
        }
    }
    const uint32_t data = MEM_WU(entry + 4);
    MEM_WU(model + an::kCursor) = data;
    // Previous must be copied before current is overwritten; the addons timer and the check for
    // leaving 37 compare the two.
    MEM_BU(model + an::kPrevious) = MEM_BU(model + an::kCurrent);
    MEM_BU(model + an::kCurrent) = requested;
    set_reg32(ctx, a0, object);
    // The event routine runs after current is updated, so it sees the new animation; its v0
    // decides the pose hand-over below.
    call_function(rdram, ctx, kAnimationEvents);
    const uint32_t events = reg32(ctx, v0);
    if (changed) {
        MEM_WU(model + an::kPhase) = 0;
        MEM_HU(model + an::kPose) = MEM_HU(data);
        MEM_HU(model + an::kNextPose) = MEM_HU(data);
    }
    // With no events the pending pose becomes the pose and the entry's first halfword the next
    // one; when changed also held, both end at that first halfword.
    if (events == 0) {
        MEM_HU(model + an::kPose) = MEM_HU(model + an::kNextPose);
        MEM_HU(model + an::kNextPose) = MEM_HU(data);
        MEM_BU(model + an::kPackedFlag) = 1;
    }
}

void start(uint8_t* rdram, MipsContext* ctx, uint32_t object, bool force, bool fallback) {
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const int32_t r = MEM_BU(model + an::kRequested);
    const int32_t c = MEM_BU(model + an::kCurrent);
    auto set_flags = [&](uint32_t set, uint32_t clear) {
        MEM_WU(object + obj::kFlags) = (MEM_WU(object + obj::kFlags) & ~clear) | set;
    };
    auto hit_marks = [&] {
        set_flags(0, obj::flag::k0x8);
        MEM_WU(object + obj::kFlags2) = MEM_WU(object + obj::kFlags2) | 0x102000;
    };

    // 1-2.
    set_flags(0, 0x700000);
    if (MEM_BU(shape + sh::k0x6C) == 24) {
        MEM_BU(shape + sh::k0x6C) = 0;
    }
    // While 23, 24 or 74 shows, every call re-applies the hit marks and returns unless the request
    // is a forced 2; 74 also sets VelZ to -5120.
    if (one_of(c, {23, 24, 74})) {
        if (c != 74 && MEM_BU(shape + sh::k0x5A) != 0) {
            set_flags(0x1, 0);
        }
        if (c == 74) {
            MEM_W(shape + sh::kVelZ) = -5120;
        }
        hit_marks();
        if (!(force && r == 2)) {
            return;
        }
    }
    // 3-6.
    const bool hit_request = one_of(r, {20, 21, 22, 73});
    if (!hit_request) {
        MEM_BU(shape + sh::k0x5D) = 0;
    }
    bool refused = false;
    // 23, 24 and 74 are never refused, forced or not.
    if (one_of(r, {23, 24, 74})) {
        if (MEM_BU(shape + sh::k0x5A) != 0) {
            set_flags(0x1, 0);
        }
        hit_marks();
    } else if (hit_request) {
        // A hit request is refused only while 20–24, 73 or 74 shows.
        refused = in(c, 20, 24) || c == 73 || c == 74;
    } else if (!force) {
        // Forced requests skip this test, so a forced request for the current number still reaches
        // start_entry.
        refused = r == c || !accepted(rdram, object, c, r);
        if (!refused && c == 41 && r == 2) {
            set_reg32(ctx, a0, object);
            call_function(rdram, ctx, kLevelCollision);
            MEM_W(shape + sh::kVelX) = 0;
            MEM_W(shape + sh::kVelY) = 0;
            MEM_W(shape + sh::kVelZ) = 0;
        }
    }
    if (refused) {
        // Writing current back stops a refused request from lingering into the next call.
        MEM_BU(model + an::kRequested) = MEM_BU(model + an::kCurrent);
        return;
    }

    // 7.
    if (MEM_BU(object + obj::kKind) == obj::kind::kPlayer && c == 37 && r != 37) {
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, 32);
        set_reg32(ctx, a2, static_cast<uint32_t>(-1));
        func_8005DDC4(rdram, ctx);
    }

    // 8. The table, with its group markers.
    const uint32_t instance = MEM_WU(object + obj::kPose);
    uint32_t set = MEM_WU(instance + po::kModel);
    const uint8_t wanted = MEM_BU(model + an::kRequested);
    // Entries are 8 bytes, number then word at +4, ending at number 0. Example: entries 5, marker
    // pointing to S, 9; a request for 9 starts with set S instead of the instance's set.
    for (uint32_t entry = MEM_WU(set + kAnimationTable); MEM_BU(entry) != 0; entry += 8) {
        const uint8_t number = MEM_BU(entry);
        if (number == kGroupMarker) {
            set = MEM_WU(entry + 4);
        }
        if (number == wanted) {
            start_entry(rdram, ctx, object, entry, set);
            return;
        }
    }

    // 9. Not in the table: animation 2, once. A table without it cancels the request.
    if (fallback) {
        // The nested call has fallback off, so it cannot recurse again.
        MEM_BU(model + an::kRequested) = 2;
        start(rdram, ctx, object, true, false);
    } else {
        MEM_BU(model + an::kRequested) = MEM_BU(model + an::kCurrent);
    }
}

} // namespace

extern "C" void func_80067040(uint8_t* rdram, MipsContext* ctx) {
    start(rdram, ctx, reg32(ctx, a0), reg32(ctx, a1) != 0, true);
}

extern "C" void func_800464A4(uint8_t* rdram, MipsContext* ctx) {
    // next is read before the object is handled, so the walk does not depend on the object's links
    // after func_80067040 runs.
    uint32_t next = MEM_WU(obj::list_head(6));
    while (next != 0) {
        const uint32_t object = next;
        next = MEM_WU(object + obj::list_next(6));
        const uint32_t model = MEM_WU(object + obj::kAnim);
        const uint32_t instance = MEM_WU(object + obj::kPose);
        // Objects lacking an anim record, pose, set or table are skipped, and their placement half
        // is left as it is.
        if (model == 0 || instance == 0) {
            continue;
        }
        const uint32_t set = MEM_WU(instance + po::kModel);
        if (set == 0 || MEM_WU(set + kAnimationTable) == 0) {
            continue;
        }
        for (uint32_t entry = MEM_WU(set + kAnimationTable);; entry += 8) {
            if (MEM_BU(entry) == 23) {
                MEM_BU(model + an::kRequested) = 23;
                set_reg32(ctx, a0, object);
                set_reg32(ctx, a1, 1);
                func_80067040(rdram, ctx);
                break;
            }
            // Each entry is tested for 23 first, so reaching the terminator or the entry just
            // before it without 23 marks the object dead.
            if (MEM_BU(entry) == 0 || MEM_BU(entry + 8) == 0) {
                MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kDead;
                break;
            }
        }
        const uint32_t record = MEM_WU(object + obj::kPlacement);
        if (record != 0) {
            // Cleared for every object past the checks, started or marked dead.
            MEM_HU(record + placement::kHalf1E) = 0;
        }
    }
}
