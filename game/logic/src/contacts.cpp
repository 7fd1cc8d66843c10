// Contact tests between objects: collectors against items, the push-apart of solid bodies
// with the stomp test, attackers against targets, and the reach of a melee attack.
#include <game/logic/animation.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

#include "touch_calls.h"

using namespace game;
using namespace game::touch;
using namespace mips_reg;
namespace s = game::obj::shape;

namespace {

// Reads the object's shape pointer; every test in this file works on these shape records rather
// than on the objects themselves.
uint32_t shape_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kShape);
}

// Passes both shapes and the margin to the anim::kBoxTest routine and reads any nonzero result as
// true; callers pass 0 for plain contact and 80 for melee reach.
bool box(uint8_t* rdram, MipsContext* ctx, uint32_t sa, uint32_t sb, uint32_t margin) {
    return call4(rdram, ctx, anim::kBoxTest, sa, sb, margin) != 0;
}

// The anim::kCentreDistance result is read as signed, so callers can subtract the summed radii and
// get a negative overlap.
int32_t distance(uint8_t* rdram, MipsContext* ctx, uint32_t sa, uint32_t sb) {
    return static_cast<int32_t>(call4(rdram, ctx, anim::kCentreDistance, sa, sb));
}

// The radius is a signed halfword in whole units, while positions are scaled by 1024.
int32_t radius(uint8_t* rdram, uint32_t shape) {
    return MEM_H(shape + s::kRadius);
}

// The box test with margin 0 and a distance below the sum of the radii.
bool in_contact(uint8_t* rdram, MipsContext* ctx, uint32_t sa, uint32_t sb) {
    return box(rdram, ctx, sa, sb, 0) && distance(rdram, ctx, sa, sb) < radius(rdram, sa) + radius(rdram, sb);
}

// True when either kDead or kNew is set, so objects still marked new from creation take no part in
// collection.
bool new_or_dead(uint8_t* rdram, uint32_t object) {
    return (flags(rdram, object) & (obj::flag::kDead | obj::flag::kNew)) != 0;
}

// Only a0 and a1 are set; a2 and a3 keep whatever they held before the call.
void call2(uint8_t* rdram, MipsContext* ctx, MipsFunction* f, uint32_t x, uint32_t y) {
    set_reg32(ctx, a0, x);
    set_reg32(ctx, a1, y);
    f(rdram, ctx);
}

// Puts both objects and their shapes in a0–a3, the order func_8006B020 reads them in; x is the
// object tested as stomping y.
void stomp_test(uint8_t* rdram, MipsContext* ctx, uint32_t x, uint32_t y) {
    set_reg32(ctx, a0, x);
    set_reg32(ctx, a1, y);
    set_reg32(ctx, a2, shape_of(rdram, x));
    set_reg32(ctx, a3, shape_of(rdram, y));
    func_8006B020(rdram, ctx);
}

// Top of a shape: z + (centre + radius) x 1024.
int32_t top(uint8_t* rdram, uint32_t shape) {
    return MEM_W(shape + s::kZ) + (MEM_H(shape + s::kCentre) + MEM_H(shape + s::kRadius)) * 1024;
}
// The centre height uses the same 1024-scaled units as kZ: for z 2048 and centre 10 it gives
// 12288, and top with radius 5 gives 17408.
int32_t centre_height(uint8_t* rdram, uint32_t shape) {
    return MEM_W(shape + s::kZ) + MEM_H(shape + s::kCentre) * 1024;
}

// Works in unsigned, so the magnitude of a negative difference is returned without a signed
// negation.
uint32_t abs_diff(int32_t a, int32_t b) {
    const int32_t d = a - b;
    return d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
}

// Returns without calling anything when the target is dead or has flag2 0x2000, and in player mode
// also when the target pose's X scale is not exactly 1024.
void attack_pair(uint8_t* rdram, MipsContext* ctx, uint32_t attacker, uint32_t target, bool players) {
    if (dead(rdram, target) || (flags2(rdram, target) & obj::flag2::k0x2000) != 0) {
        return;
    }
    if (players && MEM_H(MEM_WU(target + obj::kPose) + obj::pose::kScaleX) != 1024) {
        return;
    }
    const uint32_t sa = shape_of(rdram, attacker), sb = shape_of(rdram, target);
    const bool effect = kind(rdram, attacker) == obj::kind::kEffect;
    // Effect attackers are tested with their centre offset at 0, and the saved value is put back
    // before any handler runs, so the handler and later pairs see the shape unchanged.
    const int16_t saved = MEM_H(sa + s::kCentre);
    if (effect) {
        MEM_H(sa + s::kCentre) = 0;
    }
    const bool hit = in_contact(rdram, ctx, sa, sb);
    if (effect) {
        MEM_H(sa + s::kCentre) = saved;
    }
    if (hit) {
        // The target goes in a0 and the attacker in a1.
        call2(rdram, ctx, func_8006B724, target, attacker);
    }
}

} // namespace

// Each coordinate is shifted to whole units before subtracting, and z adds each shape's centre
// offset, so the vector runs from sb's centre to sa's centre; for sa x 10240 and sb x 4096 the
// first word is 6. The output address is then passed to func_80066D48 in a0.
extern "C" void func_8006D1D0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sa = reg32(ctx, a0), sb = reg32(ctx, a1), out = reg32(ctx, a2);
    MEM_W(out + 0) = (MEM_W(sa + s::kX) >> 10) - (MEM_W(sb + s::kX) >> 10);
    MEM_W(out + 4) = (MEM_W(sa + s::kY) >> 10) - (MEM_W(sb + s::kY) >> 10);
    MEM_W(out + 8) =
        (MEM_H(sa + s::kCentre) + (MEM_W(sa + s::kZ) >> 10)) - (MEM_H(sb + s::kCentre) + (MEM_W(sb + s::kZ) >> 10));
    set_reg32(ctx, a0, out);
    func_80066D48(rdram, ctx);
}

// For every collector on list 3 that is neither new nor dead, checks each item on list 2 that is
// neither new nor dead and has a zero k0x6A, and calls func_8006AB68(collector, item) on contact.
// Each next link is read before the object is handled, so a change to that link during the call
// does not redirect the walk.
extern "C" void func_8006A31C(uint8_t* rdram, MipsContext* ctx) {
    uint32_t next_a = MEM_WU(obj::list_head(3));
    while (next_a != 0) {
        const uint32_t collector = next_a;
        next_a = MEM_WU(collector + obj::list_next(3));
        if (new_or_dead(rdram, collector)) {
            continue;
        }
        uint32_t next_b = MEM_WU(obj::list_head(2));
        while (next_b != 0) {
            const uint32_t item = next_b;
            next_b = MEM_WU(item + obj::list_next(2));
            // func_8006D250 sets k0x6A for effects from a signed template byte, so effects with a
            // nonzero byte are never collected.
            if (new_or_dead(rdram, item) || MEM_H(shape_of(rdram, item) + s::k0x6A) != 0) {
                continue;
            }
            if (in_contact(rdram, ctx, shape_of(rdram, collector), shape_of(rdram, item))) {
                call2(rdram, ctx, func_8006AB68, collector, item);
            }
        }
    }
}

// Pushes overlapping objects on list 1 apart. The inner walk starts after the outer object, so
// each unordered pair is taken once. direction is a 12-byte scratch vector in this 0x28-byte
// frame, filled by func_8006D1D0.
extern "C" void func_8006A5E4(uint8_t* rdram, MipsContext* ctx) {
    StackFrame frame(ctx, 0x28);
    const uint32_t direction = frame.base() + 0x18;
    uint32_t next_a = MEM_WU(obj::list_head(1));
    while (next_a != 0) {
        const uint32_t first = next_a;
        next_a = MEM_WU(first + obj::list_next(1));
        if (dead(rdram, first)) {
            continue;
        }
        uint32_t next_b = MEM_WU(first + obj::list_next(1));
        while (next_b != 0) {
            const uint32_t second = next_b;
            next_b = MEM_WU(second + obj::list_next(1));
            if (dead(rdram, second)) {
                continue;
            }
            const uint32_t sa = shape_of(rdram, first), sb = shape_of(rdram, second);
            if (!box(rdram, ctx, sa, sb, 0)) {
                continue;
            }
            // Flag k0x1 marks an object the push does not move; a pair where both have it is
            // skipped before any stomp test.
            const bool fixed_a = (flags(rdram, first) & obj::flag::k0x1) != 0;
            const bool fixed_b = (flags(rdram, second) & obj::flag::k0x1) != 0;
            if (fixed_a && fixed_b) {
                continue;
            }
            // Creature types 41 and 25 never push or stomp each other, in either order.
            if (kind(rdram, first) == obj::kind::kCreature && kind(rdram, second) == obj::kind::kCreature) {
                const uint32_t ta = type(rdram, first), tb = type(rdram, second);
                if ((ta == 41 && tb == 25) || (ta == 25 && tb == 41)) {
                    continue;
                }
            }
            // pen is the overlap as a negative number: distance 30 with radii 20 and 15 gives -5,
            // and zero or more means no contact.
            int32_t pen = distance(rdram, ctx, sa, sb) - (radius(rdram, sa) + radius(rdram, sb));
            if (pen >= 0) {
                continue;
            }
            const bool player_a = is_player(rdram, first), player_b = is_player(rdram, second);
            // Here a player is tested as stomping a k0x8 object; the kStompTests checks below test
            // the flagged object against a player, and both can fire for one pair.
            if (player_a && (flags(rdram, second) & obj::flag::k0x8) != 0) {
                stomp_test(rdram, ctx, first, second);
            }
            if (player_b && (flags(rdram, first) & obj::flag::k0x8) != 0) {
                stomp_test(rdram, ctx, second, first);
            }
            // Caps the overlap used for the push, so -120 becomes -50, or -25 for each object when
            // both move.
            if (pen < -50) {
                pen = -50;
            }
            if ((flags2(rdram, first) & obj::flag2::kStompTests) != 0 && player_b) {
                stomp_test(rdram, ctx, first, second);
            }
            if ((flags2(rdram, second) & obj::flag2::kStompTests) != 0 && player_a) {
                stomp_test(rdram, ctx, second, first);
            }
            // Either object having k0x20 leaves positions untouched, though the stomp tests have
            // already run.
            if (((flags(rdram, first) | flags(rdram, second)) & obj::flag::k0x20) != 0) {
                continue;
            }
            set_reg32(ctx, a0, sa);
            set_reg32(ctx, a1, sb);
            set_reg32(ctx, a2, direction);
            func_8006D1D0(rdram, ctx);
            // Re-read: the stomp handlers may have changed the flags.
            const bool still_fixed_a = (flags(rdram, first) & obj::flag::k0x1) != 0;
            const bool still_fixed_b = (flags(rdram, second) & obj::flag::k0x1) != 0;
            // Two free objects share the overlap, each taking half truncated toward zero (-25
            // gives -12); otherwise the free one takes all of it, and if both are now fixed
            // nothing moves.
            const int32_t push = (!still_fixed_a && !still_fixed_b) ? pen / 2 : pen;
            // Treats the three words from s::kX as x, y, z. push is negative, so first moves by
            // |push| times the direction word and second the opposite way; the unsigned multiply
            // gives the same low 32 bits as a signed one.
            for (uint32_t i = 0; i < 12; i += 4) {
                const uint32_t step = static_cast<uint32_t>(push) * MEM_WU(direction + i);
                if (!still_fixed_a) {
                    MEM_WU(sa + s::kX + i) = MEM_WU(sa + s::kX + i) - step;
                }
                if (!still_fixed_b) {
                    MEM_WU(sb + s::kX + i) = MEM_WU(sb + s::kX + i) + step;
                }
            }
        }
    }
}

// Two passes: each live attacker on list 4 against every target on list 6, then each live attacker
// on list 5 against the two player objects with the scale check on.
extern "C" void func_8006A40C(uint8_t* rdram, MipsContext* ctx) {
    uint32_t next_a = MEM_WU(obj::list_head(4));
    while (next_a != 0) {
        const uint32_t attacker = next_a;
        next_a = MEM_WU(attacker + obj::list_next(4));
        if (dead(rdram, attacker)) {
            continue;
        }
        uint32_t next_b = MEM_WU(obj::list_head(6));
        while (next_b != 0) {
            const uint32_t target = next_b;
            next_b = MEM_WU(target + obj::list_next(6));
            attack_pair(rdram, ctx, attacker, target, false);
        }
    }
    next_a = MEM_WU(obj::list_head(5));
    while (next_a != 0) {
        const uint32_t attacker = next_a;
        next_a = MEM_WU(attacker + obj::list_next(5));
        // The player pointers are read again for every attacker, so a change made by a handler is
        // seen by the next attacker.
        const uint32_t first = MEM_WU(obj::kPlayer1);
        const uint32_t second = MEM_WU(obj::kPlayer2);
        if (dead(rdram, attacker)) {
            continue;
        }
        attack_pair(rdram, ctx, attacker, first, true);
        // The second player is skipped when its pointer is 0 or names the same object as the
        // first, so one attacker never tests one object twice.
        if (second != 0 && second != first) {
            attack_pair(rdram, ctx, attacker, second, true);
        }
    }
}

// Melee reach test for the attacker in a0 against list 1, returning 1 in v0 if any target was hit
// and 0 otherwise. The low 16 bits of a1 pick the filter: 0 or 1 keep kinds 2, 3, 6 and 7, 2 keeps
// targetable players, and larger values keep every kind.
extern "C" void func_8006A8EC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t attacker = reg32(ctx, a0);
    const uint32_t mode = reg32(ctx, a1) & 0xFFFF;
    const uint32_t sa = shape_of(rdram, attacker);
    uint32_t result = 0;
    uint32_t next = MEM_WU(obj::list_head(1));
    while (next != 0) {
        const uint32_t target = next;
        next = MEM_WU(target + obj::list_next(1));
        const uint32_t k = kind(rdram, target);
        if (mode <= 1) {
            if (k != 2 && k != 3 && k != 6 && k != 7) {
                continue;
            }
        } else if (mode == 2) {
            if (k != obj::kind::kPlayer || (flags2(rdram, target) & obj::flag2::kNotTargetable) != 0) {
                continue;
            }
        }
        // Read again for each target, so a change made during an earlier hit is seen by later
        // targets.
        const uint32_t animation = current_animation(rdram, attacker);
        if (animation == 64 && (flags2(rdram, target) & obj::flag2::kImmuneAnim64) != 0) {
            continue;
        }
        const uint32_t sb = shape_of(rdram, target);
        // Both this box test and the distance test below are widened by 80 compared with plain
        // contact.
        if (!box(rdram, ctx, sa, sb, 80) || dead(rdram, target)) {
            continue;
        }
        // An attacker whose z is above the target's top misses unless it has flag 0x2000.
        if (MEM_W(sa + s::kZ) > top(rdram, sb) && (flags(rdram, attacker) & obj::flag::k0x2000) == 0) {
            continue;
        }
        // Targets need flag k0x8, the attacker never hits itself, and objects that both carry k0x2
        // never hit each other.
        if ((flags(rdram, target) & obj::flag::k0x8) == 0 || target == attacker ||
            (flags(rdram, attacker) & flags(rdram, target) & obj::flag::k0x2) != 0) {
            continue;
        }
        if (distance(rdram, ctx, sa, sb) >= radius(rdram, sa) + radius(rdram, sb) + 80) {
            continue;
        }
        // Kind-and-type 0x0101 in animation 27 skips the facing check. Otherwise the angle is
        // func_80060A88's signed difference plus a halfword from the attacker's anim record; taken
        // modulo 4096, values from 682 to 3414 miss. 100 gives 3514, not below 2733, and goes on,
        // while 2048 gives 1366 and misses.
        if (!(kind_type(rdram, attacker) == 0x0101 && animation == 27)) {
            set_reg32(ctx, a0, MEM_WU(attacker + obj::kPose));
            set_reg32(ctx, a1, sa);
            set_reg32(ctx, a2, sb);
            func_80060A88(rdram, ctx);
            const uint32_t angle =
                reg32(ctx, v0) + static_cast<uint32_t>(MEM_H(MEM_WU(attacker + obj::kAnim) + obj::anim::kBlendOut + 4));
            if (((angle - 682) & 0xFFF) < 2733) {
                continue;
            }
        }
        // A target with kBlocksMelee, unless the animation is 64, gets 79 in shape byte 0x5D and
        // is not hit, and the result stays unchanged.
        if ((flags2(rdram, target) & obj::flag2::kBlocksMelee) != 0 && animation != 64) {
            MEM_BU(sb + s::k0x5D) = 79;
            continue;
        }
        // func_8006B138 gets the attacker in a0 and the target in a1; afterwards the attacker's
        // current animation, read again and cut to a byte, goes into the target's shape byte 0x5D.
        call2(rdram, ctx, func_8006B138, attacker, target);
        result = 1;
        MEM_BU(sb + s::k0x5D) = static_cast<uint8_t>(current_animation(rdram, attacker));
    }
    set_reg32(ctx, v0, result);
}

// Decides whether x stomps y from their shapes sx and sy, and if so calls func_8006B434(x, y).
// Between two players, x's centre must be above y's top; a non-player x on a player only needs x's
// z at or below y's top; for a non-player y, x's centre must be higher and its x and y offsets
// each under y's radius times 1024.
extern "C" void func_8006B020(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t x = reg32(ctx, a0), y = reg32(ctx, a1), sx = reg32(ctx, a2), sy = reg32(ctx, a3);
    bool stomp;
    if (is_player(rdram, y)) {
        if (is_player(rdram, x)) {
            stomp = centre_height(rdram, sx) > top(rdram, sy);
        } else {
            stomp = MEM_W(sx + s::kZ) <= top(rdram, sy);
        }
    } else {
        // For radius 20 the reach is 20480, which is 20 whole units in the 1024-scaled positions.
        const uint32_t reach = static_cast<uint32_t>(MEM_H(sy + s::kRadius)) * 1024;
        stomp = centre_height(rdram, sy) < centre_height(rdram, sx) &&
                abs_diff(MEM_W(sx + s::kX), MEM_W(sy + s::kX)) < reach &&
                abs_diff(MEM_W(sx + s::kY), MEM_W(sy + s::kY)) < reach;
    }
    if (stomp) {
        call2(rdram, ctx, func_8006B434, x, y);
    }
}
