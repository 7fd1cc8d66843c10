// The placement table walk and the creation of placed objects; the spawn entry points and
// the small routines around them.
#include "level.h"

#include <game/logic/functions.h>
#include <game/logic/routines.h>

#include <cmath>
#include <cstdio>

using namespace game;
using namespace game::place;
using namespace mips_reg;

namespace {

constexpr uint32_t kLocalParams = 0x20;
constexpr uint32_t kFrame = 0x60;

int32_t abs32(uint32_t difference) {
    const int32_t d = static_cast<int32_t>(difference);
    return d < 0 ? static_cast<int32_t>(0u - difference) : d;
}

// Chebyshev distance (1/1024 units) from a point to an object's shape position.
int32_t chebyshev(uint8_t* rdram, const uint32_t point[3], uint32_t object) {
    const uint32_t s = shape_of(rdram, object);
    int32_t d = abs32(point[0] - MEM_WU(s + obj::shape::kX));
    const int32_t dy = abs32(point[1] - MEM_WU(s + obj::shape::kY));
    const int32_t dz = abs32(point[2] - MEM_WU(s + obj::shape::kZ));
    if (dy > d) {
        d = dy;
    }
    if (dz > d) {
        d = dz;
    }
    return d;
}

// The walker's distance test on entry e: free, and the nearer player within its spawn
// distance (the position read straight from the packed record).
bool due(uint8_t* rdram, uint32_t e) {
    // A created entry is never due, whatever the player distances, so each entry is created at
    // most once until its state bit is cleared again.
    if (MEM_HU(e + entry::kState) & state::kCreated) {
        return false;
    }
    const uint32_t r = MEM_WU(e + entry::kRecord);
    // The record holds its position after the flags halfword as x, the third coordinate, then the
    // second, so +6 is read before +4 to build (x, y, z); each is sign-extended and shifted into
    // 1/1024 units, e.g. -3 becomes 0xFFFFF400.
    const uint32_t point[3] = {static_cast<uint32_t>(MEM_H(r + 2)) << 10, static_cast<uint32_t>(MEM_H(r + 6)) << 10,
                               static_cast<uint32_t>(MEM_H(r + 4)) << 10};
    // With no players present d stays 0, so any entry with a nonzero spawn distance counts as due.
    int32_t d = 0;
    const uint32_t p1 = MEM_WU(obj::kPlayer1), p2 = MEM_WU(obj::kPlayer2);
    if (p1 != 0) {
        d = chebyshev(rdram, point, p1);
    }
    if (p2 != 0) {
        const int32_t d2 = chebyshev(rdram, point, p2);
        if (d2 < d) {
            d = d2;
        }
    }
    // The distance is compared in whole units and strictly: d = 5000 gives 4, so a spawn distance
    // of 5 is due and one of 4 is not.
    return (d >> 10) < static_cast<int32_t>(MEM_HU(e + entry::kDistance));
}

// func_8006C348: a child at a 1/1024 position.
uint32_t spawn_child(uint8_t* rdram, MipsContext* ctx, uint32_t x, uint32_t y, uint32_t z, uint32_t kind, uint32_t type,
                     uint32_t parent) {
    return call_with_args(rdram, ctx, 0x8006C348, {x, y, z, kind, type, parent});
}

// Kind-8 trigger zones of type 0: the marker of an exit or a restart point, the piece of
// effect 23.
void trigger_markers(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t q) {
    // The home block holds x, y and z words at +0, +4 and +8 and the heading halfword at +0x10,
    // which the rotation step of func_8007CD9C filled in.
    const uint32_t home = MEM_WU(object + obj::kHome);
    const int32_t effect = MEM_H(q + params::kParamC);
    const int32_t d = MEM_H(q + params::kParamD);
    const uint32_t hx = MEM_WU(home), hy = MEM_WU(home + 4), hz = MEM_WU(home + 8);
    const int32_t game_state = MEM_W(obj::kGameState);
    // For effect 3 the marker appears when func_8005F0DC answers nonzero for param D or the game
    // state is 7 or more; otherwise the exit flag is raised and the zone itself is killed.
    if (effect == 3) {
        if (call_args(rdram, ctx, func_8005F0DC, {static_cast<uint32_t>(d)}) != 0 || game_state >= 7) {
            // 0x19000 is 100 whole units above the home position; the marker is a kind 7, type 73
            // child of the zone.
            const uint32_t marker = spawn_child(rdram, ctx, hx, hy, hz + 0x19000, 7, 73, object);
            if (marker != 0) {
                const uint32_t tint = MEM_WU(marker + obj::kSlot18);
                if (tint != 0) {
                    // The respawn dormancy maps 0, 1 and 2 to tints 2, 1 and 0; any other value
                    // leaves the tint byte as it was created.
                    switch (MEM_H(q + params::kRespawnDormancy)) {
                    case 0: MEM_BU(tint) = 2; break;
                    case 1: MEM_BU(tint) = 1; break;
                    case 2: MEM_BU(tint) = 0; break;
                    default: break;
                    }
                    // A later game state or a param D of 0 overrides the mapped tint with 17.
                    if (game_state > 6 || d == 0) {
                        MEM_BU(tint) = 17;
                    }
                }
                // The colour is applied even when the marker has no tint slot.
                call_at(rdram, ctx, kApplyColour, {marker});
            }
        } else {
            MEM_BU(kExitRemoved) = 1;
            kill(rdram, object);
        }
    } else if (effect == 4) {
        spawn_child(rdram, ctx, hx, hy, hz + 0x19000, 6, 87, object);
    } else if (effect == 23 && MEM_H(q + params::kParamA) == 14) {
        // The effect-23 piece sits exactly at the home position and takes the home heading when it
        // has a pose.
        const uint32_t piece = spawn_child(rdram, ctx, hx, hy, hz, 6, 167, object);
        if (piece != 0 && MEM_WU(piece + obj::kPose) != 0) {
            MEM_HU(MEM_WU(piece + obj::kPose) + obj::pose::kHeading) = MEM_HU(home + 0x10);
        }
    }
}

// Whether the four-point list holds the pair of the entry nearest to a shape (the look-up's
// own test, repeated so that a missing pair names the placement before the game stops).
bool four_point_pair_exists(uint8_t* rdram, uint32_t s) {
    // Each list entry is 72 bytes: two halfwords naming its pair at +0 and +2, then four corner
    // points of three words each from +8.
    const uint32_t list = MEM_WU(kFourPoints);
    const uint32_t count = MEM_WU(kFourPointCount);
    // The shape position is in 1/1024 units and the corners are averaged in whole units, so the
    // point is scaled down before comparing.
    const float p[3] = {static_cast<float>(MEM_W(s + obj::shape::kX)) / 1024.0f,
                        static_cast<float>(MEM_W(s + obj::shape::kY)) / 1024.0f,
                        static_cast<float>(MEM_W(s + obj::shape::kZ)) / 1024.0f};
    // Only entries whose corner centre lies under 65536 units away can be chosen; the strict
    // comparison keeps the first of equally near entries, and an empty list leaves best at -1.
    float best_distance = 65536.0f;
    int64_t best = -1;
    for (uint32_t c = 0; c < count; c++) {
        const uint32_t e = list + 72 * c;
        float d2 = 0.0f;
        for (uint32_t i = 0; i < 3; i++) {
            float sum = 0.0f;
            for (uint32_t k = 0; k < 4; k++) {
                sum += static_cast<float>(MEM_W(e + 8 + 12 * k + 4 * i));
            }
            const float d = sum / 4.0f - p[i];
            d2 += d * d;
        }
        if (std::sqrt(d2) < best_distance) {
            best_distance = std::sqrt(d2);
            best = c;
        }
    }
    if (best < 0) {
        return false;
    }
    const uint32_t near = list + 72 * static_cast<uint32_t>(best);
    for (uint32_t c = 0; c < count; c++) {
        const uint32_t e = list + 72 * c;
        // An entry is the pair when its two halfwords are the nearest entry's two in swapped
        // order.
        if (MEM_HU(e) == MEM_HU(near + 2) && MEM_HU(e + 2) == MEM_HU(near)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Answers 1 only for a non-null kind-6 object whose parked flag is set, and 0 for anything else,
// null included.
extern "C" void func_8007B8C8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const bool dormant =
        object != 0 && MEM_BU(object + obj::kKind) == 6 && (MEM_WU(object + obj::kFlags2) & obj::flag2::kParked) != 0;
    set_reg32(ctx, v0, dormant ? 1 : 0);
}

// Records a kind-6 object of type 1 or 36 into the word at a1, and always returns a0 unchanged,
// null included.
extern "C" void func_8007DA18(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t word = reg32(ctx, a1);
    if (object != 0 && MEM_BU(object + obj::kKind) == 6) {
        const uint32_t type = MEM_BU(object + obj::kType);
        if (type == 1 || type == 36) {
            MEM_WU(word) = object;
        }
    }
    set_reg32(ctx, v0, object);
}

// The walker's spawn-distance test exposed as a function of the entry address in a0.
extern "C" void func_8007C838(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, due(rdram, reg32(ctx, a0)) ? 1 : 0);
}

extern "C" void func_8007BC44(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // Only kind-6 objects with flag 0x4000 take part in the four-point look-up; everything else
    // returns without touching v0.
    if (MEM_BU(object + obj::kKind) != 6 || (MEM_WU(object + obj::kFlags) & 0x4000) == 0) {
        return;
    }
    const uint32_t s = shape_of(rdram, object);
    const uint32_t q = params_of(rdram, object);
    // The pair test runs first so that the diagnostic names the placement entry before the look-up
    // below stops the game.
    if (!four_point_pair_exists(rdram, s)) {
        std::fprintf(stderr, "[Game] placement entry %d: the four-point list has no pair for its nearest entry\n",
                     MEM_H(object + kEntryIndex));
    }
    // func_80019928 stores the nearest entry and its pair at R +0x2E and +0x30 (and stops the
    // game when the pair is missing).
    call_at(rdram, ctx, kFourPointLookup,
            {MEM_WU(s + obj::shape::kX), MEM_WU(s + obj::shape::kY), MEM_WU(s + obj::shape::kZ), q});
}

// Creates or moves the object of placement entry i (a3, sign-extended from 16 bits) from params
// record p (a2), which it may edit in place; v0 is the object or 0.
extern "C" void func_8007CD9C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t kind = reg32(ctx, a0);
    const uint32_t type = reg32(ctx, a1);
    const uint32_t p = reg32(ctx, a2);
    const int32_t i = static_cast<int16_t>(reg32(ctx, a3));
    // v0 is cleared first so that each early return answers no object.
    set_reg32(ctx, v0, 0);
    if (!valid_index(rdram, i)) {
        return;
    }
    const uint32_t e = entry_at(rdram, static_cast<uint32_t>(i));
    const uint16_t options = MEM_HU(p + params::kOptions);
    const bool trigger1 = kind == 8 && type == 1;
    // 1-2. Entry state and on-demand placements.
    if (MEM_WU(kRestartMode) == 0 && ((options & option::kRelative) == 0 || trigger1) &&
        (MEM_HU(e + entry::kState) & (state::kCreated | state::kBlocked)) != 0) {
        // Outside restart mode a created or blocked entry is not made again; relative placements
        // other than kind 8, type 1 never link to their entry, so they skip this test and can be
        // created repeatedly.
        return;
    }
    // On-demand placements are left to func_8007D768 and func_8007D6A0, which clear this bit on
    // their local copy before calling.
    if (options & option::kOnDemand) {
        return;
    }
    // 3. Group position.
    if (kind != 8 && type != 1) {
        // A group root stores the pending origin as the group position; later relative placements
        // add it, e.g. a group X of 0x5000 (20 units) and a param x of 3 give 23. Any kind 8 or
        // any type 1 skips both.
        if (options & option::kGroupRoot) {
            MEM_WU(kGroupX) = MEM_WU(kPendingX);
            MEM_WU(kGroupY) = MEM_WU(kPendingY);
            MEM_WU(kGroupZ) = MEM_WU(kPendingZ);
        }
        if (options & option::kRelative) {
            // The arithmetic shift floors the group position to whole units before the result is
            // cut to 16 bits.
            MEM_H(p + params::kX) = static_cast<int16_t>(MEM_H(p + params::kX) + (MEM_W(kGroupX) >> 10));
            MEM_H(p + params::kY) = static_cast<int16_t>(MEM_H(p + params::kY) + (MEM_W(kGroupY) >> 10));
            MEM_H(p + params::kZ) = static_cast<int16_t>(MEM_H(p + params::kZ) + (MEM_W(kGroupZ) >> 10));
        }
    }
    // 4. Players and companions already present are moved.
    uint32_t object = 0;
    // Kinds 1 and 5 reuse the existing player or companion chosen by the selector byte instead of
    // creating one.
    if (kind == 1 || kind == 5) {
        const bool second = MEM_BU(obj::kPlayerSelector) != 0;
        const uint32_t player = MEM_WU(second ? obj::kPlayer2 : obj::kPlayer1);
        const uint32_t companion = MEM_WU(second ? obj::kCompanion2 : obj::kCompanion1);
        uint32_t target = companion;
        if (kind == 1) {
            // Only players take the walk's Y offset, and it is added to the params themselves, so
            // the object's params copy sees it too.
            MEM_H(p + params::kY) = static_cast<int16_t>(MEM_H(p + params::kY) + MEM_W(kPlayerYOffset));
            target = player;
            if (player != 0) {
                MEM_HU(0x801D2A84) = 50;
                MEM_HU(0x801D2A9A) = 50;
            }
        }
        if (target != 0) {
            const uint32_t s = shape_of(rdram, target);
            // Whole-unit params become 1/1024 shape units, and the velocity is zeroed so the moved
            // object starts at rest.
            MEM_W(s + obj::shape::kX) = MEM_H(p + params::kX) * 1024;
            MEM_W(s + obj::shape::kY) = MEM_H(p + params::kY) * 1024;
            MEM_W(s + obj::shape::kZ) = MEM_H(p + params::kZ) * 1024;
            MEM_W(s + obj::shape::kVelX) = 0;
            MEM_W(s + obj::shape::kVelY) = 0;
            MEM_W(s + obj::shape::kVelZ) = 0;
            if (kind == 5) {
                call_with_args(rdram, ctx, kViewUpdate, {0, s, player, 0, 0});
            }
            // A moved object skips creation but still goes through the linking and set-up steps
            // below.
            object = target;
        }
    }
    if (object == 0) {
        // 5-6. Create, with the params and path sub-records.
        const int32_t region = (options & (option::kGroupRoot | option::kRelative)) ? -1 : MEM_BU(e + entry::kRegion);
        // Group roots and relative placements are created with region -1, other placements with
        // their entry's region byte; a failed creation returns with v0 still 0.
        object = call_with_args(
            rdram, ctx, 0x8006C768,
            {static_cast<uint32_t>(MEM_H(p + params::kX)), static_cast<uint32_t>(MEM_H(p + params::kY)),
             static_cast<uint32_t>(MEM_H(p + params::kZ)), kind, type, p, static_cast<uint32_t>(region)});
        if (object == 0) {
            return;
        }
        // Slot bit 0x40 is always requested, and 0x200 as well for arranged placements.
        or_half(rdram, object + obj::kSlotsWanted, (options & option::kArrange) ? 0x240 : 0x40);
        // When the set-up at 0x8006E634 fails, the object is disposed of by func_8006C3C4 and v0,
        // overwritten by these calls, is cleared again.
        if (call_at(rdram, ctx, 0x8006E634, {object}) == 0) {
            call_args(rdram, ctx, func_8006C3C4, {object});
            set_reg32(ctx, v0, 0);
            return;
        }
    }
    // 7. The object's own copy of the params (a player set up elsewhere may have none).
    const uint32_t q = params_of(rdram, object);
    if (q != 0) {
        call_args(rdram, ctx, func_8007CD74, {q, p});
    }
    // Later steps read the object's own params when it has them and fall back to the caller's
    // record.
    const uint32_t qp = q != 0 ? q : p;
    // 8. Link to the entry.
    if ((options & option::kRelative) == 0 || trigger1) {
        // The same condition as the state test: only linked entries are marked created, so the
        // walker and func_8007D768 find the object again.
        MEM_WU(e + entry::kObject) = object;
        or_half(rdram, e + entry::kState, state::kCreated);
    }
    // The object carries its entry index and the entry's saved activation value and mode, which
    // the step below uses.
    MEM_H(object + kEntryIndex) = static_cast<int16_t>(i);
    MEM_WU(object + kActValue) = MEM_WU(e + entry::kSavedValue);
    MEM_BU(object + kActMode) = static_cast<uint8_t>(MEM_WU(e + entry::kSavedMode));
    // 9. Marker child.
    const uint32_t s = shape_of(rdram, object);
    if ((options & option::kMarkerChild) && MEM_WU(object + obj::kAnim) != 0 && s != 0) {
        MEM_BU(s + obj::shape::kTeleport) = 19;
        // The marker child, kind 9 type 1, sits above the shape by twice its centre in whole
        // units: a centre of 3 adds 6144.
        spawn_child(rdram, ctx, MEM_WU(s + obj::shape::kX), MEM_WU(s + obj::shape::kY),
                    MEM_WU(s + obj::shape::kZ) + 2048u * static_cast<uint32_t>(MEM_H(s + obj::shape::kCentre)), 9, 1,
                    object);
    }
    // 10. Creatures.
    if (kind == 2) {
        const int32_t b = MEM_H(qp + params::kParamB);
        // A type-42 creature is killed when func_8005EEF4 answers under 40 or the progress check
        // says so for param B of -1, or when func_8005F0AC answers 0 for any other B; the steps
        // below still run on it.
        if (type == 42) {
            bool closed = false;
            if (b == -1) {
                func_8005EEF4(rdram, ctx);
                closed = reg32s(ctx, v0) < 40;
                if (!closed) {
                    const uint32_t level = call_args(rdram, ctx, func_8005F1BC, {36});
                    const uint32_t progress = MEM_WU(0x8009EA48);
                    closed = call_args(rdram, ctx, func_8005F21C, {level, progress + 0x0C}) != 0;
                }
            } else {
                closed = call_args(rdram, ctx, func_8005F0AC, {static_cast<uint32_t>(b)}) == 0;
            }
            if (closed) {
                kill(rdram, object);
            }
        }
        const uint32_t ai = MEM_WU(object + obj::kCreature);
        const int32_t c = MEM_H(qp + params::kParamC), d = MEM_H(qp + params::kParamD);
        if (ai != 0 && c != 0) {
            // Params C and D scale by 15.8, e.g. C = 10 gives a wake distance of 158; zero leaves
            // the creature's value as created.
            MEM_WU(ai + obj::creature::kWakeDistance) = div_s32(c * 158, 10).quotient;
        }
        if (ai != 0 && d != 0) {
            MEM_WU(ai + obj::creature::kLeash) = div_s32(d * 158, 10).quotient;
            if (d == 1) {
                or_word(rdram, object + obj::kFlags2, 0x40);
            }
        }
    }
    // 11. Kind 6, type 86.
    const uint32_t pose = MEM_WU(object + obj::kPose);
    if (kind == 6 && type == 86 && pose != 0) {
        // Only the low byte of the next start point fits the look byte.
        MEM_BU(pose + obj::pose::kLook) = static_cast<uint8_t>(MEM_WU(kNextStartPoint));
    }
    // 12. Rotation.
    const int16_t r0 = MEM_H(qp + params::kR0), r1 = MEM_H(qp + params::kR1), r2 = MEM_H(qp + params::kR2);
    if (pose != 0) {
        // Kinds 1 and 2 keep two copies of the rotation, at +0 and +6, with the heading as 2048 -
        // r1 (r1 = 512 gives 1536); other poses hold one copy with -r1.
        if (kind == 1 || kind == 2) {
            MEM_H(pose + 0x00) = r0;
            MEM_H(pose + 0x06) = r0;
            MEM_H(pose + 0x02) = r2;
            MEM_H(pose + 0x08) = r2;
            MEM_H(pose + 0x04) = static_cast<int16_t>(2048 - r1);
            MEM_H(pose + 0x0A) = static_cast<int16_t>(2048 - r1);
        } else {
            MEM_H(pose + 0x00) = r0;
            MEM_H(pose + 0x02) = r2;
            MEM_H(pose + 0x04) = static_cast<int16_t>(-r1);
        }
    } else if (MEM_WU(object + obj::kHome) != 0) {
        const uint32_t home = MEM_WU(object + obj::kHome);
        // Without a pose the rotation goes to the home block, where trigger_markers reads the
        // heading at +0x10.
        MEM_H(home + 0x0C) = r0;
        MEM_H(home + 0x0E) = r2;
        MEM_H(home + 0x10) = static_cast<int16_t>(-r1);
    }
    // 13. Trigger zones.
    if (kind == 8 && type == 0 && MEM_WU(object + obj::kHome) != 0) {
        trigger_markers(rdram, ctx, object, qp);
    }
    // 14-16.
    if (options & option::kArrange) {
        call_at(rdram, ctx, kArrangeLinked, {object});
    }
    // Links fire at creation only for a live object whose params counter is 0.
    if ((options & option::kFireAtCreation) && (MEM_WU(object + obj::kFlags) & obj::flag::kDead) == 0 &&
        MEM_H(qp + params::kCounter) == 0) {
        call_at(rdram, ctx, kFireLinks, {object});
    }
    if (kind == 6 && (MEM_WU(object + obj::kFlags) & 0x4000) != 0 && q != 0) {
        // The four-point look-up needs the object's own params, since it writes into them.
        call_args(rdram, ctx, func_8007BC44, {object});
    }
    // 17. Dormant start.
    if (MEM_H(qp + params::kDormancy) != 0) {
        // A dormant start parks the object; for kind 6 this also makes func_8007B8C8 answer 1
        // below.
        or_word(rdram, object + obj::kFlags2, obj::flag2::kParked);
        call_args(rdram, ctx, func_8006D528, {object});
    }
    // 18-19.
    if (MEM_BU(object + kActMode) == 2 && MEM_WU(object + kActValue) == 1) {
        // A saved mode 2 with value 1 starts the object inactive.
        MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) & ~obj::flag::kActive;
    }
    if (options & option::kFlags4000000) {
        or_word(rdram, object + obj::kFlags, 0x4000000);
    }
    if (options & option::kListMask) {
        // 0xBF7F clears list bits 0x4000 and 0x0080; 0x4000 is then set again, so only 0x0080 ends
        // up removed before func_8006D474.
        MEM_HU(object + obj::kListsWanted) =
            static_cast<uint16_t>((MEM_HU(object + obj::kListsWanted) & 0xBF7F) | 0x4000);
        call_args(rdram, ctx, func_8006D474, {object});
    }
    if (options & option::kFlags2_8000) {
        or_word(rdram, object + obj::kFlags2, 0x8000);
    }
    if (options & option::kFlags2_200000) {
        or_word(rdram, object + obj::kFlags2, 0x200000);
    }
    // 20-21.
    if ((MEM_WU(object + obj::kFlags2) & obj::flag2::kRandomLook) && pose != 0) {
        // The look comes from the entry index's low two bits: entry 13 looks 1.
        MEM_BU(pose + obj::pose::kLook) = static_cast<uint8_t>(i & 3);
    }
    // Parked kind-6 pieces get shape halfword 0x68 set to 1.
    if (call_args(rdram, ctx, func_8007B8C8, {object}) != 0 && s != 0) {
        MEM_H(s + obj::shape::k0x68) = 1;
    }
    set_reg32(ctx, v0, object);
}

// a0 asks for the whole table, a1 and a2 select player or companion entries, and a3 is the start
// point those must match.
extern "C" void func_8007C944(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t whole = reg32(ctx, a0);
    const uint32_t players = reg32(ctx, a1);
    const uint32_t companions = reg32(ctx, a2);
    const int32_t start = reg32s(ctx, a3);
    MEM_W(kPlayerYOffset) = 0;
    // In game state 0 with the swap byte set, kinds 1 and 5 count as the second player's and
    // companion's instead of kinds 11 and 10.
    const bool swap = MEM_W(obj::kGameState) == 0 && MEM_BU(kSwapKinds) != 0;
    const uint32_t second_player = swap ? 1 : 11, second_companion = swap ? 5 : 10;
    const int32_t n = entry_count(rdram);
    int32_t first = 0, end = n;
    if (whole != 0) {
        MEM_W(kSlice) = 0;
    } else {
        const int32_t s = MEM_W(kSlice);
        // The table is split into 30 slices, one per call: with 95 entries the step is 3, slice 5
        // covers 15 to 17, and slice 29 takes 87 to 94; under 30 entries, slices 0 to 28 are empty
        // and slice 29 holds them all.
        const int32_t step = n / 30;
        first = s * step;
        end = s == 29 ? n : step * (s + 1);
        MEM_W(kSlice) = s + 1 >= 30 ? 0 : s + 1;
    }
    // The distance test applies only to ordinary walks; player and companion walks create their
    // entries wherever the players are.
    const bool distance_test = players == 0 && companions == 0;
    // The frame on the game stack holds one local params record, unpacked afresh for each entry by
    // func_8007C3D0 and possibly edited by func_8007CD9C.
    StackFrame frame(ctx, kFrame);
    const uint32_t local = frame.base() + kLocalParams;
    for (int32_t i = first; i < end; i++) {
        const uint32_t e = entry_at(rdram, static_cast<uint32_t>(i));
        if (distance_test && !due(rdram, e)) {
            continue;
        }
        call_args(rdram, ctx, func_8007C3D0, {MEM_WU(e + entry::kRecord), local});
        KindType kt = class_of(rdram, local);
        const int32_t a = MEM_H(local + params::kParamA);
        const bool player_kind = kt.kind == 1 || kt.kind == 11;
        const bool companion_kind = kt.kind == 5 || kt.kind == 10;
        if (players == 0 ? player_kind : !player_kind) {
            continue;
        }
        if (companions == 0 ? companion_kind : !companion_kind) {
            continue;
        }
        if (players != 0 || companions != 0) {
            // The highest start point is taken over every player or companion entry seen,
            // including those of other start points.
            if (a > MEM_B(kHighestStart)) {
                MEM_B(kHighestStart) = static_cast<int8_t>(a);
            }
            if (a != start) {
                continue;
            }
        }
        const bool second = kt.kind == second_player || kt.kind == second_companion;
        // With one player the second player's and companion's entries are skipped; with two, the
        // selector byte tells func_8007CD9C whose object to move.
        if (MEM_W(kPlayerCount) >= 2) {
            MEM_BU(obj::kPlayerSelector) = second ? 1 : 0;
        } else {
            MEM_BU(obj::kPlayerSelector) = 0;
            if (second) {
                continue;
            }
        }
        // Kinds 10 and 11 are created as companion kind 5 and player kind 1.
        if (kt.kind == 10) {
            kt.kind = 5;
        } else if (kt.kind == 11) {
            kt.kind = 1;
        }
        call_args(rdram, ctx, func_8007CD9C, {kt.kind, kt.type, local, static_cast<uint32_t>(i)});
    }
}

// Returns the entry's object if it has one; otherwise it creates it even when it is on-demand,
// since the bit is cleared only on the local copy.
extern "C" void func_8007D768(uint8_t* rdram, MipsContext* ctx) {
    const int32_t i = static_cast<int16_t>(reg32(ctx, a0));
    if (!valid_index(rdram, i)) {
        set_reg32(ctx, v0, 0);
        return;
    }
    const uint32_t e = entry_at(rdram, static_cast<uint32_t>(i));
    const uint32_t existing = MEM_WU(e + entry::kObject);
    if (existing != 0) {
        set_reg32(ctx, v0, existing);
        return;
    }
    StackFrame frame(ctx, kFrame);
    const uint32_t local = frame.base() + kLocalParams;
    call_args(rdram, ctx, func_8007C3D0, {MEM_WU(e + entry::kRecord), local});
    clear_half(rdram, local + params::kOptions, option::kOnDemand);
    const KindType kt = class_of(rdram, local);
    call_args(rdram, ctx, func_8007CD9C, {kt.kind, kt.type, local, static_cast<uint32_t>(i)});
}

// Clearing the created and blocked bits lets the entry be made again; the new object's params are
// then marked on-demand so ordinary walks leave it alone.
extern "C" void func_8007D6A0(uint8_t* rdram, MipsContext* ctx) {
    const int32_t i = static_cast<int16_t>(reg32(ctx, a0));
    if (!valid_index(rdram, i)) {
        set_reg32(ctx, v0, 0);
        return;
    }
    const uint32_t e = entry_at(rdram, static_cast<uint32_t>(i));
    clear_half(rdram, e + entry::kState, state::kCreated | state::kBlocked);
    StackFrame frame(ctx, kFrame);
    const uint32_t local = frame.base() + kLocalParams;
    call_args(rdram, ctx, func_8007C3D0, {MEM_WU(e + entry::kRecord), local});
    clear_half(rdram, local + params::kOptions, option::kOnDemand);
    const KindType kt = class_of(rdram, local);
    const uint32_t object = call_args(rdram, ctx, func_8007CD9C, {kt.kind, kt.type, local, static_cast<uint32_t>(i)});
    if (object != 0 && params_of(rdram, object) != 0) {
        or_half(rdram, params_of(rdram, object) + params::kOptions, option::kOnDemand);
    }
    set_reg32(ctx, v0, object);
}

// Answers the on-demand bit for a valid entry with no object, and 0 for an invalid index or an
// entry that already has one.
extern "C" void func_8007D654(uint8_t* rdram, MipsContext* ctx) {
    const int32_t i = static_cast<int16_t>(reg32(ctx, a0));
    uint32_t result = 0;
    if (valid_index(rdram, i)) {
        const uint32_t e = entry_at(rdram, static_cast<uint32_t>(i));
        if (MEM_WU(e + entry::kObject) == 0) {
            StackFrame frame(ctx, kFrame);
            const uint32_t local = frame.base() + kLocalParams;
            call_args(rdram, ctx, func_8007C3D0, {MEM_WU(e + entry::kRecord), local});
            result = MEM_HU(local + params::kOptions) & option::kOnDemand;
        }
    }
    set_reg32(ctx, v0, result);
}
