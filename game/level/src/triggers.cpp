// Trigger zones: the finders, the player conditions, the collected-count gates, the trigger
// update with its state byte, and the level events it runs when it fires.
#include "level.h"

#include <game/logic/functions.h>
#include <game/logic/routines.h>

using namespace game;
using namespace game::place;
using namespace mips_reg;

namespace {

// Result slots of the trigger update, in its frame.
constexpr uint32_t kPlayerSlot = 0x18;
// The player slot receives a player found by the player finders. The other slot receives a list
// object, a kind-6 object or a companion, or a player copied in by other_else_player or teleport.
constexpr uint32_t kOtherSlot = 0x1C;
// Frame size for the trigger update; both slots at 0x18 and 0x1C lie inside its 0x28 bytes.
constexpr uint32_t kTriggerFrame = 0x28;

// The box test: every coordinate difference within r whole units.
bool in_box(uint8_t* rdram, uint32_t p, uint32_t q, int32_t r) {
    // r whole units are r times 1024. The product is taken in 64 bits so a large r cannot
    // overflow; for example, r 400 allows differences up to 409600 either way.
    const int64_t limit = static_cast<int64_t>(r) * 1024;
    for (uint32_t k = 0; k < 12; k += 4) {
        // Each word difference wraps in 32 bits and is then read as signed, for the three words at
        // offsets 0, 4 and 8.
        const int64_t d = static_cast<int32_t>(MEM_WU(p + k) - MEM_WU(q + k));
        if (d < -limit || d > limit) {
            return false;
        }
    }
    return true;
}

// A candidate qualifies when its shape passes the box test and lies nearer than r.
bool qualifies(uint8_t* rdram, MipsContext* ctx, uint32_t candidate, uint32_t point, int32_t r) {
    // A missing object or one without a shape never qualifies. The box test rejects a candidate
    // before kDistance3D is called, and the distance must then be strictly below r.
    if (candidate == 0) {
        return false;
    }
    const uint32_t s = shape_of(rdram, candidate);
    if (s == 0 || !in_box(rdram, point, s, r)) {
        return false;
    }
    return static_cast<int32_t>(call_at(rdram, ctx, kDistance3D, {point, s})) < r;
}

// The distance test comes first; func_8007F9A8 then checks the player's animation against cond.
bool player_qualifies(uint8_t* rdram, MipsContext* ctx, uint32_t player, uint32_t point, int32_t r, uint32_t cond) {
    return qualifies(rdram, ctx, player, point, r) && call_args(rdram, ctx, func_8007F9A8, {player, cond}) != 0;
}

// An object with no shape reads 0 here and so is never forming.
bool forming(uint8_t* rdram, uint32_t object) {
    const uint32_t s = shape_of(rdram, object);
    const uint32_t t = s != 0 ? MEM_BU(s + obj::shape::kTeleport) : 0;
    return t == 19 || t == 20 || t == 21;
}

// Spawns at the three words at `point` with the given kind, type and parent. Callers treat the
// result as the child object, or 0.
uint32_t spawn_child(uint8_t* rdram, MipsContext* ctx, uint32_t point, uint32_t kind, uint32_t type, uint32_t parent) {
    return call_with_args(rdram, ctx, 0x8006C348,
                          {MEM_WU(point), MEM_WU(point + 4), MEM_WU(point + 8), kind, type, parent});
}

void view(uint8_t* rdram, MipsContext* ctx, uint32_t mode, uint32_t a1, uint32_t player, uint32_t a3) {
    call_with_args(rdram, ctx, kViewUpdate, {mode, a1, player, a3, 1});
}

void clear_velocity(uint8_t* rdram, uint32_t object) {
    const uint32_t s = shape_of(rdram, object);
    if (s != 0) {
        MEM_W(s + obj::shape::kVelX) = 0;
        MEM_W(s + obj::shape::kVelY) = 0;
        MEM_W(s + obj::shape::kVelZ) = 0;
    }
}

// The angle wraps to 12 bits, so 4096 and 0 read the same entry. Callers add 1024 to obtain the
// companion cosine value.
int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 0xFFF));
}

// The object of a placement link: spawned or found; 0 for no link or a link outside the table.
uint32_t linked_object(uint8_t* rdram, MipsContext* ctx, int32_t link) {
    // A link of -1 fails valid_index, so an unset link yields 0 without calling func_8007D768.
    if (!valid_index(rdram, link)) {
        return 0;
    }
    return call_args(rdram, ctx, func_8007D768, {static_cast<uint32_t>(link)});
}

// View changes go to the player slot's object, or to both players when both fired.
void view_for_firers(uint8_t* rdram, MipsContext* ctx, uint32_t mode, uint32_t a1, uint32_t a3, uint32_t f, bool both) {
    // With both flag set, the given firer f is ignored and each player gets the same mode and
    // arguments.
    if (both) {
        view(rdram, ctx, mode, a1, MEM_WU(obj::kPlayer1), a3);
        view(rdram, ctx, mode, a1, MEM_WU(obj::kPlayer2), a3);
    } else {
        view(rdram, ctx, mode, a1, f, a3);
    }
}

// All three must hold: the kHalf9C half at least 10, kByteB5 not 1, and shape byte 0x6C not 34.
bool ready_to_teleport(uint8_t* rdram, uint32_t player) {
    const uint32_t state = MEM_WU(player + obj::kPlayer);
    const uint32_t s = shape_of(rdram, player);
    return MEM_H(state + obj::player::kHalf9C) >= 10 && MEM_BU(state + obj::player::kByteB5) != 1 &&
           MEM_BU(s + obj::shape::k0x6C) != 34;
}

// Teleport (effects 10 and 27); false when the update ends before the links fire.
bool teleport(uint8_t* rdram, MipsContext* ctx, uint32_t t, uint32_t q, uint32_t slots, int32_t code) {
    // The state byte is reset first, so a later update can fire the trigger again even when this
    // call stops early.
    MEM_BU(q + params::kTriggerState) = 0;
    const uint32_t p1 = MEM_WU(obj::kPlayer1), p2 = MEM_WU(obj::kPlayer2);
    const bool both = MEM_WU(kBothPlayers) != 0;
    const int32_t cond = MEM_H(q + params::kParamA);
    // With two players present, effect 10 waits until both are inside unless cond is 8, while
    // effect 27 goes on with one. Returning true still lets the links fire.
    if (p2 != 0 && !both && code == 10 && cond != 8) {
        return true;
    }
    // Nothing moves until every present player is ready, but the links still fire.
    if (p1 == 0 || !ready_to_teleport(rdram, p1) || (p2 != 0 && !ready_to_teleport(rdram, p2))) {
        return true;
    }
    const uint32_t home = MEM_WU(t + obj::kHome);
    // One pass is made for a single player or cond 8, and two otherwise. For example, two players
    // with cond 0 make two passes, and the second moves player 2.
    const int passes = (p2 == 0 || cond == 8) ? 1 : 2;
    for (int k = 0; k < passes; k++) {
        uint32_t mover = 0;
        // Pass 0 moves whatever the other slot already holds, falling back to player 1. Pass 1
        // moves player 2. The mover is stored in the other slot either way.
        if (k == 0) {
            mover = MEM_WU(slots + kOtherSlot);
            if (mover == 0) {
                mover = p1;
                MEM_WU(slots + kOtherSlot) = p1;
            }
        } else {
            mover = p2;
            MEM_WU(slots + kOtherSlot) = p2;
        }
        // When the players were not found together, only the mover equal to the player slot goes
        // on. A lone player, both players or cond 8 lets every mover through.
        if (!(p2 == 0 || both || cond == 8 || mover == MEM_WU(slots + kPlayerSlot))) {
            continue;
        }
        // With cond 0 the player search is repeated around home with the magnitude of B, or 400
        // when B is 0. Finding no player there ends the update without firing links.
        if (cond == 0) {
            int32_t r = MEM_H(q + params::kParamB);
            r = r < 0 ? -r : r;
            if (r == 0) {
                r = 400;
            }
            if (call_args(rdram, ctx, func_8007F568, {home, static_cast<uint32_t>(r), 0, slots + kPlayerSlot}) == 0) {
                return false;
            }
        }
        if (forming(rdram, mover)) {
            continue;
        }
        // The destination is link 3's object. That object's own link 3 supplies an optional second
        // point.
        const uint32_t d1 = linked_object(rdram, ctx, MEM_H(q + params::kLink3));
        if (d1 == 0) {
            clear_velocity(rdram, mover);
            continue;
        }
        const uint32_t d1_params = params_of(rdram, d1);
        const uint32_t d2 = d1_params != 0 ? linked_object(rdram, ctx, MEM_H(d1_params + params::kLink3)) : 0;
        const uint32_t d1_home = MEM_WU(d1 + obj::kHome);
        // A kind-6 mover is placed at the destination's home at once, with no child spawned.
        if (MEM_BU(mover + obj::kKind) == 6) {
            const uint32_t s = shape_of(rdram, mover);
            MEM_WU(s + obj::shape::kX) = MEM_WU(d1_home);
            MEM_WU(s + obj::shape::kY) = MEM_WU(d1_home + 4);
            MEM_WU(s + obj::shape::kZ) = MEM_WU(d1_home + 8);
            clear_velocity(rdram, mover);
            continue;
        }
        // Any other mover gets a kind 9, type 10 child at its shape. The child's scratch record
        // receives the start point, the angle and the end point.
        const uint32_t child = spawn_child(rdram, ctx, shape_of(rdram, mover), 9, 10, mover);
        const uint32_t rec = child != 0 ? MEM_WU(child + obj::kScratch) : 0;
        if (rec == 0) {
            clear_velocity(rdram, mover);
            continue;
        }
        // The angle is 2048 minus the destination's kR1. For example, a kR1 of 0 gives 2048 and a
        // kR1 of 1024 gives 1024; a missing params block counts as 0.
        const uint32_t a = static_cast<uint32_t>(2048 - (d1_params != 0 ? MEM_H(d1_params + params::kR1) : 0));
        const int32_t sin_a = sine(rdram, a), cos_a = sine(rdram, a + 1024);
        MEM_WU(rec + 0x10) = a;
        // On the second pass the start is shifted by 8 times the cosine and sine values, so it
        // lies apart from the first mover's start.
        MEM_WU(rec + 0x00) = MEM_WU(d1_home) + (k == 1 ? static_cast<uint32_t>(8 * cos_a) : 0);
        MEM_WU(rec + 0x04) = MEM_WU(d1_home + 4) + (k == 1 ? static_cast<uint32_t>(8 * sin_a) : 0);
        MEM_WU(rec + 0x08) = MEM_WU(d1_home + 8);
        const uint32_t d2_home = d2 != 0 ? MEM_WU(d2 + obj::kHome) : 0;
        // Without a second destination the end point is the first home shifted by 20 times the
        // sine and cosine values, with 0x32000 added to its third word.
        if (d2_home != 0) {
            MEM_WU(rec + 0x14) = MEM_WU(d2_home);
            MEM_WU(rec + 0x18) = MEM_WU(d2_home + 4);
            MEM_WU(rec + 0x1C) = MEM_WU(d2_home + 8);
        } else {
            MEM_WU(rec + 0x14) = MEM_WU(d1_home) + static_cast<uint32_t>(20 * sin_a);
            MEM_WU(rec + 0x18) = MEM_WU(d1_home + 4) + static_cast<uint32_t>(20 * cos_a);
            MEM_WU(rec + 0x1C) = MEM_WU(d1_home + 8) + 0x32000;
        }
        clear_velocity(rdram, mover);
    }
    return true;
}

// Reads byte 0xA7 of the player's state. Values 0 and 2 count as off, and a missing player is off
// too.
bool view_flag(uint8_t* rdram, uint32_t player) {
    if (player == 0) {
        return false;
    }
    const uint8_t b = MEM_BU(MEM_WU(player + obj::kPlayer) + 0xA7);
    return b != 0 && b != 2;
}

// With both players, the one nearer to home is followed; on equal distances player 1 wins, since
// the test is strictly less. The other player's view is reset with mode 0 when its flag is set.
void view_follow(uint8_t* rdram, MipsContext* ctx, uint32_t q, uint32_t home, uint32_t f, bool both) {
    const uint32_t p1 = MEM_WU(obj::kPlayer1), p2 = MEM_WU(obj::kPlayer2);
    const bool f1 = view_flag(rdram, p1), f2 = view_flag(rdram, p2);
    uint32_t followed = f;
    if (both) {
        const int32_t d1 = static_cast<int32_t>(call_at(rdram, ctx, kDistance3D, {home, shape_of(rdram, p1)}));
        const int32_t d2 = static_cast<int32_t>(call_at(rdram, ctx, kDistance3D, {home, shape_of(rdram, p2)}));
        followed = d2 < d1 ? p2 : p1;
        if (followed == p2 && f1) {
            view(rdram, ctx, 0, 0, p1, 0);
        } else if (followed == p1 && f2) {
            view(rdram, ctx, 0, 0, p2, 0);
        }
    }
    MEM_WU(kFollowedPlayer) = followed;
    if (followed == 0) {
        return;
    }
    // Beyond 120 from home, the followed player's view and, with both players, each flagged
    // player's view return to mode 0. No anchor is stored in that case.
    if (static_cast<int32_t>(call_at(rdram, ctx, kDistance3D, {home, shape_of(rdram, followed)})) > 120) {
        if (followed == p1 ? f1 : f2) {
            view(rdram, ctx, 0, 0, followed, 0);
        }
        if (both) {
            if (f1) {
                view(rdram, ctx, 0, 0, p1, 0);
            }
            if (f2) {
                view(rdram, ctx, 0, 0, p2, 0);
            }
        }
        return;
    }
    // Within 120, the view is aimed at link 3's home with mode 3. The anchor takes home's three
    // words and its angle half plus 2048, which is half of the 4096 steps the sine table wraps at.
    const uint32_t target = linked_object(rdram, ctx, MEM_H(q + params::kLink3));
    if (target != 0) {
        view(rdram, ctx, 3, MEM_WU(target + obj::kHome), followed, 0);
    }
    if (MEM_WU(kViewFlagWord) != 0) {
        MEM_WU(kViewFlag) = 1;
    }
    MEM_WU(kAnchorX) = MEM_WU(home);
    MEM_WU(kAnchorY) = MEM_WU(home + 4);
    MEM_WU(kAnchorZ) = MEM_WU(home + 8);
    MEM_W(kAnchorAngle) = MEM_H(home + 0x10) + 2048;
}

// Leave the level (effect 3).
void leave(uint8_t* rdram, MipsContext* ctx, uint32_t q, int32_t d) {
    MEM_BU(q + params::kTriggerState) = 0;
    const uint32_t p1 = MEM_WU(obj::kPlayer1), p2 = MEM_WU(obj::kPlayer2);
    // With two players, leaving needs both inside at once; otherwise only the state byte reset
    // happens.
    if (p2 != 0 && MEM_WU(kBothPlayers) == 0) {
        return;
    }
    // A non-negative D picks the Dth word of kLevelList as the next state. A negative D instead
    // saves the current state and starts scene 8 with 2.
    if (d >= 0) {
        MEM_WU(obj::kNextGameState) = MEM_WU(kLevelList + 4 * static_cast<uint32_t>(d));
        MEM_W(kNextStartPoint) = MEM_H(q + params::kRespawnDormancy);
    }
    for (const uint32_t player : {p1, p2}) {
        if (player == 0 || forming(rdram, player)) {
            continue;
        }
        spawn_child(rdram, ctx, shape_of(rdram, player), 9, 10, player);
        // Only player 1's pass requests the scene or mode, so two players do not request it twice.
        // Each present player that is not forming still gets a child.
        if (player == p1) {
            if (d < 0) {
                MEM_WU(kReturnState) = MEM_WU(obj::kGameState);
                call_at(rdram, ctx, kStartScene, {8, 2});
            } else {
                call_at(rdram, ctx, kRequestMode, {0x8007E04C});
            }
        }
    }
}

// The object of the other slot, else the player slot (stored into the other slot).
uint32_t other_else_player(uint8_t* rdram, uint32_t slots) {
    if (MEM_WU(slots + kOtherSlot) == 0) {
        MEM_WU(slots + kOtherSlot) = MEM_WU(slots + kPlayerSlot);
    }
    return MEM_WU(slots + kOtherSlot);
}

// Runs the effect of a firing trigger; false when its links must not fire.
bool run_effect(uint8_t* rdram, MipsContext* ctx, uint32_t t, uint32_t q, uint32_t slots) {
    // C picks the effect and D is its argument. Codes without a case do nothing, but the links
    // still fire.
    const int32_t code = MEM_H(q + params::kParamC);
    const int32_t d = MEM_H(q + params::kParamD);
    const uint32_t home = MEM_WU(t + obj::kHome);
    const uint32_t f = MEM_WU(slots + kPlayerSlot);
    const bool both = MEM_WU(kBothPlayers) != 0;
    switch (code) {
    case 3: leave(rdram, ctx, q, d); break;
    case 4:
        MEM_WU(kRestartX) = MEM_WU(home);
        MEM_WU(kRestartY) = MEM_WU(home + 4);
        MEM_WU(kRestartZ) = MEM_WU(home + 8);
        // The start point is D narrowed to a byte.
        MEM_BU(kStartPoint) = static_cast<uint8_t>(d);
        break;
    case 5:
        if (const uint32_t o = other_else_player(rdram, slots); o != 0) {
            kill(rdram, o);
        }
        break;
    case 6:
        // A positive B means the message has not yet been shown. Negating it makes the message a
        // one-off; for example, B 5 becomes -5 and the next firing skips it.
        if (MEM_H(q + params::kParamB) >= 1) {
            MEM_H(q + params::kParamB) = static_cast<int16_t>(-MEM_H(q + params::kParamB));
            call_at(rdram, ctx, kOneOffMessage, {static_cast<uint32_t>(d)});
        }
        break;
    case 7: call_args(rdram, ctx, func_8007B864, {static_cast<uint32_t>(d)}); break;
    case 8: call_args(rdram, ctx, func_8007B85C, {static_cast<uint32_t>(d)}); break;
    case 10:
    // Teleport is the only effect that can return false and keep the links from firing.
    case 27: return teleport(rdram, ctx, t, q, slots, code);
    case 11:
        if (const uint32_t o = linked_object(rdram, ctx, MEM_H(q + params::kLink3)); o != 0) {
            view_for_firers(rdram, ctx, 3, MEM_WU(o + obj::kHome), 0, f, both);
        }
        break;
    case 12: view_for_firers(rdram, ctx, 0, 0, 0, f, both); break;
    case 13: {
        const uint32_t first = linked_object(rdram, ctx, MEM_H(q + params::kLink3));
        const uint32_t second = linked_object(rdram, ctx, MEM_H(q + params::kLink2));
        if (first != 0 && second != 0) {
            view_for_firers(rdram, ctx, 4, MEM_WU(first + obj::kHome), MEM_WU(second + obj::kHome), f, both);
        }
        break;
    }
    case 14: MEM_W(kSwitch14) = d; break;
    case 15: MEM_W(kSwitch15) = d; break;
    case 16: call_at(rdram, ctx, kDisplayBits, {99, 0x40000000, 0}); break;
    case 17: call_at(rdram, ctx, kDisplayBits, {99, 0, 0x40000000}); break;
    case 18:
        // The other slot only; a trigger fired by a player leaves it empty.
        if (const uint32_t o = MEM_WU(slots + kOtherSlot); o != 0 && shape_of(rdram, o) != 0) {
            const uint32_t s = shape_of(rdram, o);
            // D whole units are D times 1024 added to the z velocity; for example, D 3 adds 3072.
            MEM_W(s + obj::shape::kVelZ) = MEM_W(s + obj::shape::kVelZ) + d * 1024;
        }
        break;
    case 19: call_at(rdram, ctx, kPositionedSound, {MEM_WU(kEffectSounds + 4 * static_cast<uint32_t>(d)), home}); break;
    case 20: view_follow(rdram, ctx, q, home, f, both); break;
    case 21:
        // An object with a shape has its life set to 0, and one without a shape is killed. Either
        // way, a present animation is asked for 23.
        if (const uint32_t o = other_else_player(rdram, slots); o != 0) {
            if (shape_of(rdram, o) != 0) {
                MEM_H(shape_of(rdram, o) + obj::shape::kLife) = 0;
            } else {
                kill(rdram, o);
            }
            if (MEM_WU(o + obj::kAnim) != 0) {
                MEM_BU(MEM_WU(o + obj::kAnim) + obj::anim::kRequested) = 23;
            }
        }
        break;
    case 22:
        // The previous zone value is kept at zone plus 4 only when D differs, so firing twice with
        // the same D keeps the older value. Mode 1 with value 0 is the pair the trigger update
        // checks on its own object.
        if (const uint32_t o = other_else_player(rdram, slots); o != 0) {
            const uint32_t zone = o == MEM_WU(obj::kPlayer1)   ? kZoneP1
                                  : o == MEM_WU(obj::kPlayer2) ? kZoneP2
                                                               : kZoneOther;
            if (MEM_W(zone) != d) {
                MEM_WU(zone + 4) = MEM_WU(zone);
                MEM_W(zone) = d;
            }
            MEM_BU(o + kActMode) = 1;
            MEM_WU(o + kActValue) = 0;
        }
        break;
    // A D of 0 is replaced by 150.
    case 23: MEM_W(kValue23) = d == 0 ? 150 : d; break;
    case 24:
        // The flag is 1 whenever the player slot differs from player 1, including when the slot is
        // empty while player 1 exists.
        MEM_WU(kNotFirstPlayer) = f != MEM_WU(obj::kPlayer1) ? 1 : 0;
        func_8007B7D8(rdram, ctx);
        break;
    default: break;
    }
    return true;
}

// Message and sound of a refused collected-count gate.
void refuse(uint8_t* rdram, MipsContext* ctx, int32_t message, uint32_t sound, uint32_t position) {
    // While another message is open, a refusal adds no message, panel or sound.
    if (MEM_BU(kMessageOpen) != 0) {
        return;
    }
    call_at(rdram, ctx, kOpenMessage, {static_cast<uint32_t>(message)});
    call_at(rdram, ctx, kShowPanel, {0, 2});
    call_at(rdram, ctx, kPositionedSound, {sound, position});
}

uint32_t sound_class(uint8_t* rdram) {
    return MEM_BU(kSoundClasses + MEM_WU(obj::kNextGameState));
}

// The gates that flip the radius sign when they open.
void gate(uint8_t* rdram, MipsContext* ctx, int32_t base, bool second_table) {
    const uint32_t object = reg32(ctx, a0);
    const int32_t n = reg32s(ctx, a1);
    const uint32_t q = params_of(rdram, object);
    const uint32_t home = MEM_WU(object + obj::kHome);
    if (MEM_H(kCollected) >= n) {
        if (MEM_H(q + params::kParamB) > 0) {
            call_at(rdram, ctx, kPositionedSound, {15, home});
            MEM_H(q + params::kParamB) = static_cast<int16_t>(-MEM_H(q + params::kParamB));
        }
        set_reg32(ctx, v0, 1);
        return;
    }
    const uint32_t k = sound_class(rdram);
    uint32_t sound = MEM_WU(kGateSounds + 4 * k);
    // Only the second table replaces class 2's sound: 639 when the next state is 12, and 548
    // otherwise.
    if (second_table && k == 2) {
        sound = MEM_W(obj::kNextGameState) == 12 ? 639 : 548;
    }
    refuse(rdram, ctx, static_cast<int32_t>(div_s32(n - 10, 5).quotient) + base, sound, home);
    set_reg32(ctx, v0, 0);
}

// Shows a refusal message unless one is open.
void message_unless_open(uint8_t* rdram, MipsContext* ctx, uint32_t message) {
    if (MEM_BU(kMessageOpen) == 0) {
        call_at(rdram, ctx, kOpenMessage, {message});
    }
}

// func_8005F1BC maps 36 to a level, and func_8005F21C tests that level against the word at
// 0x8009EA48 plus 0x0C.
bool completion_of_state_36(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t level = call_args(rdram, ctx, func_8005F1BC, {36});
    return call_args(rdram, ctx, func_8005F21C, {level, MEM_WU(0x8009EA48) + 0x0C}) != 0;
}

uint32_t form_of(uint8_t* rdram, uint32_t player) {
    // A missing player reads 0, so it counts as below 5.
    return player != 0 ? MEM_BU(player + obj::kType) : 0;
}

// The search of the trigger update; true when the trigger may go on to its gate.
bool search(uint8_t* rdram, MipsContext* ctx, uint32_t q, uint32_t home, uint32_t slots) {
    const int32_t cond = MEM_H(q + params::kParamA);
    int32_t r = MEM_H(q + params::kParamB);
    // The gates and effect 6 flip B's sign, so the search uses its magnitude as the radius.
    r = r < 0 ? -r : r;
    const uint32_t ur = static_cast<uint32_t>(r);
    const uint32_t player = slots + kPlayerSlot, other = slots + kOtherSlot;
    auto players = [&](uint32_t c) { return call_args(rdram, ctx, func_8007F568, {home, ur, c, player}) != 0; };
    auto list6 = [&] { return call_args(rdram, ctx, func_8007F2E8, {home, ur, other}) != 0; };
    auto companions = [&](uint32_t into) { return call_args(rdram, ctx, func_8007F3DC, {home, ur, into}) != 0; };
    // In the combined cases players are tried first, then list 6, then the companions. A player
    // fills the player slot, while the others fill the other slot, except that case 11 puts a
    // companion in the player slot.
    switch (cond) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 9: return players(static_cast<uint32_t>(cond));
    case 3: return list6();
    case 4: return players(4) || list6();
    case 6: return players(6) || companions(other);
    case 7: return players(7) || list6() || companions(other);
    case 8: return call_args(rdram, ctx, func_8007F1D0, {home, ur, other}) != 0;
    case 11: return companions(player);
    case 12:
    case 13: {
        if (!players(0)) {
            return false;
        }
        const uint32_t found = MEM_WU(player), last = MEM_WU(kLastQualified);
        const bool big = cond == 12;
        // Case 12 passes when the found player or the last qualified one has form 5 or more, and
        // case 13 when either is below 5; both players inside also passes. For example, a lone
        // player of form 3 passes 13 but gets message 123 at 12.
        auto fits = [&](uint32_t p) { return big ? form_of(rdram, p) >= 5 : form_of(rdram, p) < 5; };
        if (fits(found) || fits(last) || MEM_WU(kBothPlayers) != 0) {
            return true;
        }
        message_unless_open(rdram, ctx, big ? 123 : 124);
        return false;
    }
    case 14: return call_args(rdram, ctx, func_8007F78C, {home, ur, 14, player}) != 0;
    case 15: return call_args(rdram, ctx, func_8007F894, {home, ur, 15, player}) != 0;
    case 16: {
        if (!players(0)) {
            return false;
        }
        // Both the state-36 test and a func_8005EEF4 count of at least 40 are needed. The sound
        // and message 224 come only when both are missing, so one missing alone refuses silently.
        const bool complete = completion_of_state_36(rdram, ctx);
        func_8005EEF4(rdram, ctx);
        const bool all = reg32s(ctx, v0) >= 40;
        if (complete && all) {
            return true;
        }
        if (!complete && !all && MEM_BU(kMessageOpen) == 0) {
            call_at(rdram, ctx, kEmitterSound, {17, MEM_WU(obj::kPlayer1)});
            call_at(rdram, ctx, kOpenMessage, {224});
        }
        return false;
    }
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: {
        if (!players(0)) {
            return false;
        }
        // Conditions 17 to 21 test func_8005F0DC with 2 to 6 and refuse with messages 225 to 229.
        if (call_args(rdram, ctx, func_8005F0DC, {static_cast<uint32_t>(cond - 15)}) != 0) {
            return true;
        }
        if (MEM_BU(kMessageOpen) == 0) {
            call_at(rdram, ctx, kEmitterSound, {17, MEM_WU(obj::kPlayer1)});
            call_at(rdram, ctx, kOpenMessage, {static_cast<uint32_t>(cond + 208)});
        }
        return false;
    }
    default: return false; // 10, and values outside 0 to 21
    }
}

} // namespace

// Gives in_box to callers: a0 and a1 each point to three words, a2 is r, and v0 is 1 inside the
// box.
extern "C" void func_8007B760(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, in_box(rdram, reg32(ctx, a0), reg32(ctx, a1), reg32s(ctx, a2)) ? 1 : 0);
}

// Conditions other than 1, 2, 5, 9 and 10 accept any object. Those five accept only a current
// animation number in their set, and an object without a model reads 0xFFFFFFFF, which no set
// contains.
extern "C" void func_8007F9A8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const int32_t cond = reg32s(ctx, a1);
    if (cond != 1 && cond != 2 && cond != 5 && cond != 9 && cond != 10) {
        set_reg32(ctx, v0, 1);
        return;
    }
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t n = model != 0 ? MEM_BU(model + obj::anim::kCurrent) : 0xFFFFFFFFu;
    bool ok = false;
    switch (cond) {
    case 1: ok = n == 25 || n == 71; break;
    case 2: ok = n >= 11 && n <= 16; break;
    case 5: ok = n == 29; break;
    case 9: ok = n >= 30 && n <= 33; break;
    default: ok = n >= 63 && n <= 65; break;
    }
    set_reg32(ctx, v0, ok ? 1 : 0);
}

extern "C" void func_8007F2E8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0), out = reg32(ctx, a2);
    const int32_t r = reg32s(ctx, a1);
    // Objects are tested in list order, and the first one that qualifies is stored and returned.
    for (uint32_t o = MEM_WU(obj::list_head(6)); o != 0;) {
        const uint32_t next = MEM_WU(o + obj::list_next(6));
        if (qualifies(rdram, ctx, o, point, r)) {
            MEM_WU(out) = o;
            set_reg32(ctx, v0, 1);
            return;
        }
        o = next;
    }
    set_reg32(ctx, v0, 0);
}

extern "C" void func_8007F1D0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0), out = reg32(ctx, a2);
    const int32_t r = reg32s(ctx, a1);
    // From list 11 only kind-6 objects with bit 0x8 in kFlags2 are candidates.
    for (uint32_t o = MEM_WU(obj::list_head(11)); o != 0;) {
        const uint32_t next = MEM_WU(o + obj::list_next(11));
        if (MEM_BU(o + obj::kKind) == 6 && (MEM_WU(o + obj::kFlags2) & 0x8) != 0 &&
            qualifies(rdram, ctx, o, point, r)) {
            MEM_WU(out) = o;
            set_reg32(ctx, v0, 1);
            return;
        }
        o = next;
    }
    set_reg32(ctx, v0, 0);
}

extern "C" void func_8007F3DC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0), out = reg32(ctx, a2);
    const int32_t r = reg32s(ctx, a1);
    // Companion 1 is tried before companion 2. An empty word fails qualifies.
    for (const uint32_t word : {obj::kCompanion1, obj::kCompanion2}) {
        const uint32_t companion = MEM_WU(word);
        if (qualifies(rdram, ctx, companion, point, r)) {
            MEM_WU(out) = companion;
            set_reg32(ctx, v0, 1);
            return;
        }
    }
    set_reg32(ctx, v0, 0);
}

// Both players are tested. When both qualify, the out word and kLastQualified end up holding
// player 2 and kBothPlayers is set; this finder never clears the flag, and the trigger update
// clears it at its start.
extern "C" void func_8007F568(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0), cond = reg32(ctx, a2), out = reg32(ctx, a3);
    const int32_t r = reg32s(ctx, a1);
    int count = 0;
    for (const uint32_t word : {obj::kPlayer1, obj::kPlayer2}) {
        const uint32_t player = MEM_WU(word);
        if (player_qualifies(rdram, ctx, player, point, r, cond)) {
            MEM_WU(out) = player;
            MEM_WU(kLastQualified) = player;
            count++;
        }
    }
    if (count == 2) {
        MEM_WU(kBothPlayers) = 1;
    }
    set_reg32(ctx, v0, count > 0 ? 1 : 0);
}

// Tests player 1 only, leaving kLastQualified and kBothPlayers untouched.
extern "C" void func_8007F78C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0), cond = reg32(ctx, a2), out = reg32(ctx, a3);
    const uint32_t player = MEM_WU(obj::kPlayer1);
    const bool found = player_qualifies(rdram, ctx, player, point, reg32s(ctx, a1), cond);
    if (found) {
        MEM_WU(out) = player;
    }
    set_reg32(ctx, v0, found ? 1 : 0);
}

// Tests player 2 only, leaving kLastQualified and kBothPlayers untouched.
extern "C" void func_8007F894(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0), cond = reg32(ctx, a2), out = reg32(ctx, a3);
    const uint32_t player = MEM_WU(obj::kPlayer2);
    const bool found = player_qualifies(rdram, ctx, player, point, reg32s(ctx, a1), cond);
    if (found) {
        MEM_WU(out) = player;
    }
    set_reg32(ctx, v0, found ? 1 : 0);
}

extern "C" void func_8007B93C(uint8_t* rdram, MipsContext* ctx) {
    gate(rdram, ctx, 5, false);
}

extern "C" void func_8007BA18(uint8_t* rdram, MipsContext* ctx) {
    gate(rdram, ctx, 219, true);
}

// Unlike the gates, this leaves B alone and plays its refusal at the object's shape rather than
// its home. Class 2 picks 639, 780 or 840 for next state 12, 13 or any other. The message is (n -
// 10) / 5 plus 9.
extern "C" void func_8007BB28(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const int32_t n = reg32s(ctx, a1);
    if (MEM_H(kCollected) >= n) {
        set_reg32(ctx, v0, 1);
        return;
    }
    const uint32_t k = sound_class(rdram);
    uint32_t sound = MEM_WU(kGateSounds + 4 * k);
    if (k == 2) {
        const int32_t next = MEM_W(obj::kNextGameState);
        sound = next == 12 ? 639 : next == 13 ? 780 : 840;
    }
    refuse(rdram, ctx, static_cast<int32_t>(div_s32(n - 10, 5).quotient) + 9, sound, shape_of(rdram, object));
    set_reg32(ctx, v0, 0);
}

// Updates trigger t in order. A pending activation or a search decides entry, the type gate may
// refuse, the state byte suppresses repeats, and then the effect runs. The links fire unless the
// effect returns false.
extern "C" void func_8007E080(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t t = reg32(ctx, a0);
    StackFrame frame(ctx, kTriggerFrame);
    const uint32_t slots = frame.base();
    MEM_WU(slots + kPlayerSlot) = 0;
    MEM_WU(slots + kOtherSlot) = 0;
    MEM_WU(kBothPlayers) = 0;
    // Nothing runs while kTriggersOff is 1, or for a trigger of type 1.
    if (MEM_BU(kTriggersOff) == 1 || MEM_BU(t + obj::kType) == 1) {
        return;
    }
    const uint32_t q = params_of(rdram, t);
    // In mode 1 with value 0 the search is skipped once: the value becomes 1, and a positive
    // counter stops the update there.
    if (MEM_BU(t + kActMode) == 1 && MEM_WU(t + kActValue) == 0) {
        MEM_WU(t + kActValue) = 1;
        if (MEM_H(q + params::kCounter) > 0) {
            return;
        }
    } else {
        const int32_t code = MEM_H(q + params::kParamC);
        // For codes 3 and 10, B is raised to a magnitude of at least 200 with its sign kept. For
        // example, 50 becomes 200 and -50 becomes -200, while 0 becomes -200.
        if (code == 3 || code == 10) {
            const int32_t b = MEM_H(q + params::kParamB);
            if (b >= 1 && b <= 199) {
                MEM_H(q + params::kParamB) = 200;
            } else if (b >= -199 && b <= 0) {
                MEM_H(q + params::kParamB) = -200;
            }
        }
        if (!search(rdram, ctx, q, MEM_WU(t + obj::kHome), slots)) {
            // When nothing is found, the state byte is reset, so the next arrival fires again.
            MEM_BU(q + params::kTriggerState) = 0;
            return;
        }
    }
    // Gate by type.
    const uint32_t type = MEM_BU(t + obj::kType);
    // Types 6 to 9 need 10 to 40 collected through func_8007B93C, and types 14 to 17 need 10 to 40
    // through func_8007BA18.
    if (type >= 6 && type <= 9) {
        if (call_args(rdram, ctx, func_8007B93C, {t, 10 * (type - 5)}) == 0) {
            return;
        }
    } else if (type >= 14 && type <= 17) {
        if (call_args(rdram, ctx, func_8007BA18, {t, 10 * (type - 13)}) == 0) {
            return;
        }
    }
    // Once per arrival.
    const uint8_t s = MEM_BU(q + params::kTriggerState);
    const uint32_t p1 = MEM_WU(obj::kPlayer1), p2 = MEM_WU(obj::kPlayer2);
    const uint32_t f = MEM_WU(slots + kPlayerSlot);
    const bool both = MEM_WU(kBothPlayers) != 0;
    // A byte of 1, 2 or 3 blocks only the same firer: player 1 alone, player 2 alone, or both
    // players. A byte of 4 blocks every firer until the byte is reset.
    if ((s == 1 && p1 != 0 && f == p1 && !both) || (s == 2 && p2 != 0 && f == p2 && !both) || (s == 3 && both) ||
        s == 4) {
        return;
    }
    // With kForgetFirer set the byte keeps its value, so a byte of 0 lets the trigger fire on
    // every update.
    if ((MEM_HU(q + params::kOptions) & option::kForgetFirer) == 0) {
        // 4 covers a firer that is neither player, such as a list object. For example, player 2
        // alone gives 2, and both players give 3.
        uint8_t next = 4;
        if (p1 != 0 && f == p1 && !both) {
            next = 1;
        }
        if (p2 != 0 && f == p2) {
            next = both ? 3 : 2;
        }
        if (both) {
            next = 3;
        }
        MEM_BU(q + params::kTriggerState) = next;
    }
    if (run_effect(rdram, ctx, t, q, slots)) {
        call_at(rdram, ctx, kFireLinks, {t});
    }
}
