// What a contact does: pickups with the item counters and their HUD copies, hits by
// attacking objects, melee hits of attack animations, stomps, the knock-back, and the hit
// damage with the weakness table and two vector routines.
#include <game/logic/animation.h>
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

#include "touch_calls.h"

using namespace game;
using namespace game::touch;
using namespace mips_reg;
namespace s = game::obj::shape;
namespace pl = game::obj::player;

namespace {

uint32_t shape_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kShape);
}

void sound(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t emitter) {
    set_reg32(ctx, a0, id);
    set_reg32(ctx, a1, emitter);
    func_8005DC84(rdram, ctx);
}

void message(uint8_t* rdram, MipsContext* ctx, uint32_t number) {
    set_reg32(ctx, a0, number);
    func_8005FAD8(rdram, ctx);
}

// Sets item byte 0x6F. func_8006AB68 returns early once this byte is nonzero, so an item is taken
// only once.
void collect(uint8_t* rdram, uint32_t item) {
    MEM_BU(shape_of(rdram, item) + s::k0x6F) = 1;
}

// A 16-bit add, so the counter wraps at the int16 limits.
void add_half(uint8_t* rdram, uint32_t addr, int32_t delta) {
    MEM_H(addr) = static_cast<int16_t>(MEM_H(addr) + delta);
}

// Hands the object to func_8006D474 after its list-wanted bits have been edited.
void sync_lists(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    func_8006D474(rdram, ctx);
}

// Heading from the target's shape to the attacker's (func_80060A50 of A's and B's shapes).
uint32_t heading_between(uint8_t* rdram, MipsContext* ctx, uint32_t attacker, uint32_t target) {
    set_reg32(ctx, a0, shape_of(rdram, attacker));
    set_reg32(ctx, a1, shape_of(rdram, target));
    func_80060A50(rdram, ctx);
    return reg32(ctx, v0);
}

// A spark (kind 7, type 24) at the edge of the attacker towards the target.
void spark(uint8_t* rdram, MipsContext* ctx, uint32_t attacker, uint32_t h) {
    // Places the spark at the attacker's X and Y, moved by the radius times the negated sine and
    // cosine of h >> 4. The Z is raised by the centre height × 1024. Type 24 and the attacker's
    // region go as stack arguments.
    const uint32_t sa = shape_of(rdram, attacker);
    const int32_t r = MEM_H(sa + s::kRadius);
    StackFrame frame(ctx, 0x20);
    MEM_WU(frame.base() + 0x10) = 24;
    MEM_W(frame.base() + 0x14) = MEM_H(sa + s::kRegion);
    set_reg32(ctx, a0, static_cast<uint32_t>(MEM_W(sa + s::kX) - ((sine(rdram, h) * r) >> 4)));
    set_reg32(ctx, a1, static_cast<uint32_t>(MEM_W(sa + s::kY) - ((cosine(rdram, h) * r) >> 4)));
    set_reg32(ctx, a2, static_cast<uint32_t>(MEM_W(sa + s::kZ) + MEM_H(sa + s::kCentre) * 1024));
    set_reg32(ctx, a3, obj::kind::kEffect);
    func_8006C4CC(rdram, ctx);
}

// The mode picks which weakness bit func_800697B8 tests: 0 for func_8006B434, 1 for func_8006B724
// and 2 for func_8006B138.
uint32_t weakness(uint8_t* rdram, MipsContext* ctx, uint32_t attacker, uint32_t target, uint32_t mode) {
    set_reg32(ctx, a0, attacker);
    set_reg32(ctx, a1, target);
    set_reg32(ctx, a2, mode);
    func_800697B8(rdram, ctx);
    return reg32(ctx, v0);
}

// The weakness result is passed as "doubled", and a nonzero value doubles the damage in
// func_800695E0.
void damage(uint8_t* rdram, MipsContext* ctx, uint32_t target, int32_t amount, uint32_t doubled) {
    set_reg32(ctx, a0, target);
    set_reg32(ctx, a1, shape_of(rdram, target));
    set_reg32(ctx, a2, static_cast<uint32_t>(amount));
    set_reg32(ctx, a3, doubled);
    func_800695E0(rdram, ctx);
}

void knock_down(uint8_t* rdram, MipsContext* ctx, int32_t items, uint32_t object) {
    call4(rdram, ctx, anim::kKnockDown, static_cast<uint32_t>(items), object);
}

void particles(uint8_t* rdram, MipsContext* ctx, uint32_t angle, int32_t count, uint32_t object) {
    call4(rdram, ctx, anim::kParticles, angle, static_cast<uint32_t>(count), object);
}

void knock_back(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t h) {
    set_reg32(ctx, a0, shape_of(rdram, object));
    set_reg32(ctx, a1, h);
    func_8006A2B0(rdram, ctx);
}

// The knock-back animation of a player: its model's request := player state +0xB1.
void request_knock_back_animation(uint8_t* rdram, uint32_t player_object) {
    const uint32_t model = MEM_WU(player_object + obj::kAnim);
    if (model != 0) {
        MEM_BU(model + obj::anim::kRequested) = MEM_BU(MEM_WU(player_object + obj::kPlayer) + pl::kKnockBackAnim);
    }
}

// A creature's model request := its AI byte +0x11B (when it has a model).
void request_ai_animation(uint8_t* rdram, uint32_t object) {
    const uint32_t model = MEM_WU(object + obj::kAnim);
    if (model != 0) {
        MEM_BU(model + obj::anim::kRequested) = MEM_BU(MEM_WU(object + obj::kCreature) + obj::creature::kParam11B);
    }
}

// Targets playing one of these animations are ignored by both func_8006B724 and func_8006B434.
bool struck_animation(uint32_t animation) {
    return (animation >= 20 && animation <= 24) || animation == 74;
}

int16_t life(uint8_t* rdram, uint32_t object) {
    return MEM_H(shape_of(rdram, object) + s::kLife);
}

// Each object type has a row of kAttackEntrySize bytes in the attack table. Melee and stomp damage
// are read from it.
uint32_t attack_entry(uint8_t* rdram, uint32_t object) {
    return anim::kAttackTable + anim::kAttackEntrySize * type(rdram, object);
}

// If half 0x9C is below 11, the item is left untouched. Otherwise the time goes up by 600, capped
// at 1800 (1500 becomes 1800). It is mirrored into both per-player copies, spaced kPerPlayerSize
// apart by the player's index.
void power_up(uint8_t* rdram, MipsContext* ctx, uint32_t collector, uint32_t item, uint32_t state, uint32_t index) {
    if (MEM_H(state + pl::kHalf9C) < 11) {
        return;
    }
    sound(rdram, ctx, 51, item);
    collect(rdram, item);
    int32_t time = MEM_H(state + pl::kHalf9C) + 600;
    if (time > 1800) {
        time = 1800;
    }
    MEM_H(state + pl::kHalf9C) = static_cast<int16_t>(time);
    MEM_WU(collector + obj::kFlags) = flags(rdram, collector) | obj::flag::k0x80;
    MEM_H(anim::kPowerCopyA + obj::kPerPlayerSize * index) = static_cast<int16_t>(time);
    MEM_H(anim::kPowerCopyB + obj::kPerPlayerSize * index) = static_cast<int16_t>(time);
}

void take_item(uint8_t* rdram, MipsContext* ctx, uint32_t collector, uint32_t item, uint32_t state, uint32_t index) {
    const uint32_t item_shape = shape_of(rdram, item);
    const uint32_t t = type(rdram, item);
    switch (t) {
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
        // Types 18 to 23 are not collected. A player only claims them once, by setting half 0x68
        // to -1 and recording the toucher.
        if (state != 0 && MEM_H(item_shape + s::k0x68) != -1) {
            MEM_H(item_shape + s::k0x68) = -1;
            MEM_WU(item_shape + s::kToucher) = collector;
        }
        return;
    case 78:
    case 149:
    case 79:
    case 150:
    case 80:
    case 151:
    case 81:
    case 152: {
        // Each pair maps to base 0 to 3, and only player forms base + 1 or base + 6 may use it.
        // For example, item 80 or 151 has base 2 and suits forms 3 and 8.
        const uint32_t base = t >= 149 ? t - 149 : t - 78; // 0..3
        const uint32_t form = type(rdram, collector);
        if (is_player(rdram, collector) && (form == base + 1 || form == base + 6)) {
            power_up(rdram, ctx, collector, item, state, index);
        }
        return;
    }
    case 82: collect(rdram, item); return;
    case 83:
    case 139:
    case 146:
        sound(rdram, ctx, 7, item);
        // The taken count rises only for a collector with player state, but the item is collected
        // either way.
        if (state != 0) {
            add_half(rdram, anim::kItemsTaken, 1);
        }
        collect(rdram, item);
        return;
    case 84:
    case 140:
    case 147:
        if (state == 0) {
            return;
        }
        // At the cap of 50, sound 18 and HUD panel 1 are shown instead. The item is still
        // collected.
        if (MEM_H(anim::kItemsT) < 50) {
            add_half(rdram, anim::kItemsT, 1);
            sound(rdram, ctx, 5, item);
        } else {
            sound(rdram, ctx, 18, collector);
            call4(rdram, ctx, anim::kHudPanel, index, 1);
        }
        collect(rdram, item);
        return;
    case 85:
    case 130:
    case 141:
    case 148: {
        if (state == 0) {
            return;
        }
        // The limit is 200 when a second player pointer is set and 100 otherwise. At the limit,
        // HUD panel 4 is shown and the item is still collected.
        const int32_t limit = MEM_WU(obj::kPlayer2) != 0 ? 200 : 100;
        if (MEM_H(anim::kItemsU) < limit) {
            add_half(rdram, anim::kItemsU, 1);
            if (MEM_H(item_shape + s::k0x68) == 0) {
                MEM_H(item_shape + s::k0x68) = 1;
            }
            sound(rdram, ctx, 6, item);
        } else {
            sound(rdram, ctx, 18, collector);
            call4(rdram, ctx, anim::kHudPanel, index, 4);
        }
        collect(rdram, item);
        return;
    }
    case 86:
        sound(rdram, ctx, 4, item);
        collect(rdram, item);
        message(rdram, ctx, 45);
        return;
    case 87:
        message(rdram, ctx, 122);
        sound(rdram, ctx, 50, item);
        collect(rdram, item);
        return;
    case 143:
    case 144:
        sound(rdram, ctx, 14, item);
        collect(rdram, item);
        add_half(rdram, anim::kBonusItems, 1);
        // Every tenth bonus item shows message 125, takes 10 off the count and adds one bonus. For
        // example, a count going from 9 to 10 ends at 0.
        if (MEM_H(anim::kBonusItems) == 10) {
            message(rdram, ctx, 125);
            add_half(rdram, anim::kBonusItems, -10);
            add_half(rdram, anim::kBonuses, 1);
        }
        return;
    case 164:
        sound(rdram, ctx, 8, item);
        // The halfword at +0x16 of the item's placement record goes to func_8005EE48 together with
        // the collector.
        set_reg32(ctx, a0, MEM_HU(MEM_WU(item + obj::kPlacement) + 0x16));
        set_reg32(ctx, a1, collector);
        func_8005EE48(rdram, ctx);
        collect(rdram, item);
        return;
    case 167:
        collect(rdram, item);
        MEM_WU(item_shape + s::kToucher) = collector;
        return;
    default: return;
    }
}

} // namespace

// Subtracts the sine and cosine of h from X and Y velocity. The push is doubled when shape byte
// 0x5A is nonzero.
extern "C" void func_8006A2B0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t shape = reg32(ctx, a0);
    const uint32_t h = reg32(ctx, a1);
    int32_t sx = sine(rdram, h), cy = cosine(rdram, h);
    if (MEM_BU(shape + s::k0x5A) != 0) {
        sx *= 2;
        cy *= 2;
    }
    MEM_W(shape + s::kVelX) = MEM_W(shape + s::kVelX) - sx;
    MEM_W(shape + s::kVelY) = MEM_W(shape + s::kVelY) - cy;
}

extern "C" void func_8006AB68(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t collector = reg32(ctx, a0), item = reg32(ctx, a1);
    const uint32_t state = MEM_WU(collector + obj::kPlayer);
    const uint32_t index = state != 0 ? MEM_BU(state + pl::kNumber) : 0;
    const uint32_t animation = current_animation(rdram, collector);
    // Nothing happens while the collector plays animation 23 or 74, or once the item has been
    // collected.
    if (animation == 23 || animation == 74 || MEM_BU(shape_of(rdram, item) + s::k0x6F) != 0) {
        return;
    }
    // This kind/type refills half 0x9E by 200, capped at 2000. The sound plays only if the value
    // was below 1950 beforehand, so 1900 gives a sound and ends at 2000. The energy is updated
    // only for collectors with player state.
    if (kind_type(rdram, item) == 0x070B) {
        collect(rdram, item);
        MEM_WU(shape_of(rdram, item) + s::kToucher) = collector;
        if (state != 0) {
            if (MEM_H(state + pl::kHalf9E) < 1950) {
                sound(rdram, ctx, MEM_HU(fw::kSurfacingSounds + 2 * type(rdram, collector)), collector);
            }
            int32_t energy = MEM_H(state + pl::kHalf9E) + 200;
            if (energy > 2000) {
                energy = 2000;
            }
            MEM_H(state + pl::kHalf9E) = static_cast<int16_t>(energy);
            MEM_H(anim::kEnergyCopyA + obj::kPerPlayerSize * index) = static_cast<int16_t>(energy);
            MEM_H(anim::kEnergyCopyB + obj::kPerPlayerSize * index) = static_cast<int16_t>(energy);
        }
        return;
    }
    if (kind(rdram, item) == obj::kind::kPiece) {
        take_item(rdram, ctx, collector, item, state, index);
    }
}

extern "C" void func_8006B724(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t target = reg32(ctx, a0), attacker = reg32(ctx, a1);
    const uint32_t sa = shape_of(rdram, attacker), sb = shape_of(rdram, target);
    // The heading is taken before the early returns, so func_80060A50 runs even when the hit is
    // ignored.
    const uint32_t h = heading_between(rdram, ctx, attacker, target);
    if ((flags(rdram, attacker) & obj::flag::kNew) != 0 || (flags2(rdram, target) & obj::flag2::kBlocksMelee) != 0) {
        return;
    }
    if ((flags2(rdram, target) & obj::flag2::kReflects) != 0) {
        // A reflecting target flips the attacker's velocity and halves it. Since the shift is
        // arithmetic, -5 becomes 2 and 5 becomes -3. The attacker's list-wanted bits 0x30 are then
        // set to 0x10.
        for (uint32_t i = 0; i < 12; i += 4) {
            MEM_W(sa + s::kVelX + i) = (-MEM_W(sa + s::kVelX + i)) >> 1;
        }
        MEM_HU(attacker + obj::kListsWanted) =
            static_cast<uint16_t>((MEM_HU(attacker + obj::kListsWanted) & ~0x30u) | 0x10u);
        sync_lists(rdram, ctx, attacker);
        return;
    }
    const uint32_t kt = kind_type(rdram, attacker);
    // These three kind/type codes hit without the upward push and without the player's knock-back
    // animation.
    const bool special = kt == 0x022D || kt == 0x064B || kt == 0x060A;
    const uint32_t weak = weakness(rdram, ctx, attacker, target, 1);
    if (struck_animation(current_animation(rdram, target)) || MEM_H(sa + s::k0x68) < 0) {
        return;
    }
    int32_t amount = 0;
    // A non-targetable target takes 0 damage and no push, but the toucher is still recorded.
    if ((flags2(rdram, target) & obj::flag2::kNotTargetable) == 0) {
        amount = MEM_H(sa + s::k0x68);
        if ((flags(rdram, target) & obj::flag::kNoKnockBack) == 0 && !special) {
            MEM_W(sb + s::kVelZ) = MEM_W(sb + s::kVelZ) + 0x2800;
        }
    }
    MEM_WU(sb + s::kToucher) = attacker;
    if (is_player(rdram, target)) {
        if ((flags2(rdram, target) & obj::flag2::kNotTargetable) == 0) {
            if (!special) {
                request_knock_back_animation(rdram, target);
            }
            knock_down(rdram, ctx, amount, target);
            MEM_WU(sb + s::kToucher) = attacker;
        }
    } else {
        spark(rdram, ctx, attacker, h);
        // Non-player targets get a spark and have byte 0x5D set to 30. A creature hit by a killing
        // attacker has its life set to -1 directly.
        MEM_BU(sb + s::k0x5D) = 30;
        if (kind(rdram, target) == obj::kind::kCreature && (flags2(rdram, attacker) & obj::flag2::kKillsTarget) != 0) {
            MEM_H(sb + s::kLife) = -1;
        } else {
            if ((flags2(rdram, target) & obj::flag2::kNoDamageRoutine) == 0) {
                damage(rdram, ctx, target, amount, weak);
            }
            // About half the damage amount becomes the particle count, so 10 gives 5, aimed at h +
            // 2048.
            particles(rdram, ctx, h + 2048, amount >> 1, target);
        }
    }
    if (life(rdram, target) < 0) {
        // A target whose life is below 0 drops list-wanted bits 0x30 and is synced. Otherwise it
        // may be knocked back along h.
        MEM_HU(target + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(target + obj::kListsWanted) & ~0x30u);
        sync_lists(rdram, ctx, target);
    } else {
        const bool free = (flags(rdram, target) & obj::flag::kNoKnockBack) == 0;
        if (MEM_WU(target + obj::kCreature) != 0) {
            if (free) {
                request_ai_animation(rdram, target);
                knock_back(rdram, ctx, target, h);
            }
        } else if (free && (flags2(rdram, target) & obj::flag2::kNotTargetable) == 0) {
            knock_back(rdram, ctx, target, h);
        }
    }
    // Attackers without flags2 bit 0x100 spend their strength here. Those with it can hit again.
    if ((flags2(rdram, attacker) & obj::flag2::k0x100) == 0) {
        MEM_H(sa + s::k0x68) = -1;
    }
}

extern "C" void func_8006B138(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t attacker = reg32(ctx, a0), target = reg32(ctx, a1);
    const uint32_t sa = shape_of(rdram, attacker), sb = shape_of(rdram, target);
    const uint32_t weak = weakness(rdram, ctx, attacker, target, 2);
    int32_t amount = 0;
    const uint32_t animation = current_animation(rdram, attacker);
    // Byte 0x5D stores the attacker's animation, so one swing hits a target once. A different
    // animation can hit again.
    if (MEM_BU(sb + s::k0x5D) == animation) {
        return;
    }
    MEM_BU(sb + s::k0x5D) = static_cast<uint8_t>(animation);
    MEM_WU(sb + s::kToucher) = attacker;
    const uint32_t h = heading_between(rdram, ctx, attacker, target);
    spark(rdram, ctx, attacker, h);
    if (is_player(rdram, target)) {
        request_knock_back_animation(rdram, target);
        int32_t strength = MEM_H(sa + s::k0x68);
        // A strength of 0 or less still knocks a player down with 4.
        if (strength <= 0) {
            strength = 4;
        }
        knock_down(rdram, ctx, strength, target);
        MEM_WU(sb + s::kToucher) = attacker;
    }
    if (is_player(rdram, attacker)) {
        // Each attack animation picks a halfword in the attacker's row, for example animation 27
        // reads +0x1A. Any other animation leaves the amount at 0, which func_800695E0 raises to
        // 1.
        uint32_t field = 0;
        switch (animation) {
        case 25: field = 0x12; break;
        case 26: field = 0x16; break;
        case 27: field = 0x1A; break;
        case 28: field = 0x1E; break;
        case 37:
        case 64: field = 0x2A; break;
        case 71: field = 0x2E; break;
        default: break;
        }
        if (field != 0) {
            amount = MEM_H(attack_entry(rdram, attacker) + field);
        }
        if (kind(rdram, target) != obj::kind::kPiece) {
            // The particle count is amount / 8 kept between 1 and 5. An amount of 20 gives 2, and
            // 60 gives 7, which becomes 5.
            int32_t count = static_cast<int32_t>(div_s32(amount, 8).quotient);
            count = count < 1 ? 1 : count > 5 ? 5 : count;
            particles(rdram, ctx, h + 2048, count, target);
        }
    }
    if (kind(rdram, target) == obj::kind::kCreature && (flags2(rdram, attacker) & obj::flag2::kKillsTarget) != 0) {
        MEM_H(sb + s::kLife) = -1;
    } else if ((flags2(rdram, target) & obj::flag2::kNoDamageRoutine) == 0) {
        damage(rdram, ctx, target, amount, weak);
    }
    if (life(rdram, target) > 0) {
        const bool free = (flags(rdram, target) & obj::flag::kNoKnockBack) == 0;
        if (MEM_WU(target + obj::kCreature) != 0) {
            request_ai_animation(rdram, target);
            // A creature that survives is knocked back only when its shape byte 0x6C is 8.
            if (free && MEM_BU(sb + s::k0x6C) == 8) {
                knock_back(rdram, ctx, target, h);
            }
        } else if (free) {
            knock_back(rdram, ctx, target, h);
        }
    }
}

extern "C" void func_8006B434(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t x = reg32(ctx, a0), y = reg32(ctx, a1);
    const uint32_t sx = shape_of(rdram, x), sy = shape_of(rdram, y);
    const uint32_t weak = weakness(rdram, ctx, x, y, 0);
    const uint32_t x_animation = current_animation(rdram, x);
    // Nothing happens if y is already struck or x is playing animations 69 to 73.
    if (struck_animation(current_animation(rdram, y)) || (x_animation >= 69 && x_animation <= 73)) {
        return;
    }
    const bool both = is_player(rdram, x) && is_player(rdram, y);
    if (is_player(rdram, y)) {
        if ((flags2(rdram, x) & obj::flag2::kStompTests) != 0) {
            MEM_WU(sy + s::kToucher) = x;
            MEM_BU(sy + s::k0x5D) = 29;
            // A non-targetable player under x only stops x's fall. No toucher effects follow and
            // there is no bounce.
            if ((flags2(rdram, y) & obj::flag2::kNotTargetable) != 0) {
                MEM_W(sx + s::kVelZ) = 0;
                return;
            }
            knock_down(rdram, ctx, MEM_H(sx + s::k0x68), y);
            request_knock_back_animation(rdram, y);
        }
        MEM_W(sx + s::kVelZ) = 0;
    } else {
        // A non-player y with flag 0x20 can be hurt only by animation 29.
        if (x_animation != 29 && (flags(rdram, y) & obj::flag::k0x20) != 0) {
            return;
        }
        const int32_t amount =
            MEM_W(attack_entry(rdram, x) + (x_animation == 29 ? anim::kStompDamage29 : anim::kStompDamage));
        MEM_WU(sy + s::kToucher) = x;
        MEM_BU(sy + s::k0x5D) = static_cast<uint8_t>(x_animation);
        // Damage is applied only when y has flag 0x8 and no damage-routine block.
        if ((flags(rdram, y) & obj::flag::k0x8) != 0 && (flags2(rdram, y) & obj::flag2::kNoDamageRoutine) == 0) {
            damage(rdram, ctx, y, amount, weak);
        }
        if (kind(rdram, y) != obj::kind::kPiece) {
            call4(rdram, ctx, anim::kParticlesOf, x,
                  static_cast<uint32_t>(static_cast<int32_t>(div_s32(amount, 8).quotient)));
            if (life(rdram, y) > 0 && MEM_WU(y + obj::kAnim) != 0 && MEM_WU(y + obj::kCreature) != 0) {
                request_ai_animation(rdram, y);
            }
        }
    }
    // x bounces off y along the negation of x's own heading. Unless y's list-wanted bit 0x80 is
    // set, x also gets an upward velocity of 40960.
    const uint32_t heading = MEM_HU(MEM_WU(x + obj::kPose) + obj::pose::kHeading);
    if (!both) {
        if ((MEM_HU(y + obj::kListsWanted) & 0x80) == 0) {
            MEM_W(sx + s::kVelZ) = 40960;
        }
        // The push is the sine times radius × 1024, shifted right by 17. A radius of 32 gives a
        // quarter of the sine, negated.
        const uint32_t size = static_cast<uint32_t>(MEM_H(sy + s::kRadius)) * 1024;
        MEM_W(sx + s::kVelX) = -(static_cast<int32_t>(static_cast<uint32_t>(sine(rdram, heading)) * size) >> 17);
        MEM_W(sx + s::kVelY) = -(static_cast<int32_t>(static_cast<uint32_t>(cosine(rdram, heading)) * size) >> 17);
    } else {
        // Between two players, the bounce is a fixed twice the sine and cosine of the heading.
        MEM_W(sx + s::kVelX) = sine(rdram, heading) * -2;
        MEM_W(sx + s::kVelY) = cosine(rdram, heading) * -2;
    }
}

// ---- Hit damage, weakness and vectors ---------------------------------------------------

extern "C" void func_800697B8(uint8_t* rdram, MipsContext* ctx) {
    // Non-creature targets are always weak. For creatures, the type's bits decide. With bits 0x6,
    // for example, mode 0 gives 0, mode 1 gives 1, and mode 2 by a player gives 0 in animation 64
    // and 1 otherwise. Any other mode gives 0.
    const uint32_t attacker = reg32(ctx, a0), target = reg32(ctx, a1), mode = reg32(ctx, a2);
    uint32_t weak = 0;
    if (kind(rdram, target) != obj::kind::kCreature) {
        weak = 1;
    } else {
        const uint32_t bits = MEM_BU(anim::kWeakness + type(rdram, target));
        if (mode == 0) {
            weak = bits & 1;
        } else if (mode == 1) {
            weak = (bits >> 1) & 1;
        } else if (mode == 2) {
            if ((bits & 0xC) == 0xC || !is_player(rdram, attacker)) {
                weak = 1;
            } else if (current_animation(rdram, attacker) == 64) {
                weak = (bits >> 3) & 1;
            } else {
                weak = (bits >> 2) & 1;
            }
        }
    }
    set_reg32(ctx, v0, weak);
}

extern "C" void func_800695E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t target = reg32(ctx, a0), shape = reg32(ctx, a1);
    const int32_t amount = reg32s(ctx, a2);
    const uint32_t doubled = reg32(ctx, a3) & 0xFFFF;
    const uint32_t setting = MEM_BU(anim::kDamageSetting);
    // A setting of 0 gives amount × 3 / 2, and any other setting divides by setting + 1. Amount 10
    // gives 15 with setting 0, and 3 with setting 2, which doubles to 6. The result is never below
    // 1.
    int32_t d = setting == 0 ? static_cast<int32_t>(div_s32(amount * 3, 2).quotient)
                             : static_cast<int32_t>(div_s32(amount, static_cast<int32_t>(setting) + 1).quotient);
    if (doubled != 0) {
        d *= 2;
    }
    if (d < 1) {
        d = 1;
    }
    const int32_t left = MEM_H(shape + s::kLife) - d;
    // Life below 0 is stored as -1 and requests animation 23. It returns before the hurt flag or a
    // voice.
    if (left < 0) {
        MEM_H(shape + s::kLife) = -1;
        const uint32_t model = MEM_WU(target + obj::kAnim);
        if (model != 0) {
            MEM_BU(model + obj::anim::kRequested) = 23;
        }
        return;
    }
    MEM_H(shape + s::kLife) = static_cast<int16_t>(left);
    MEM_WU(target + obj::kFlags2) = flags2(rdram, target) | anim::kHurtThisFrame;
    if (kind(rdram, target) != obj::kind::kCreature) {
        return;
    }
    const uint32_t t = type(rdram, target);
    // Type 58 plays 567 when shape byte 0x5B is 2 and 566 otherwise, instead of using the voice
    // table.
    if (t == 58) {
        sound(rdram, ctx, MEM_BU(shape + s::k0x5B) == 2 ? 567 : 566, target);
        return;
    }
    // Each type has a 12-byte voice row. A zero first id means silence. When a second id exists,
    // func_8005D320 with 3 decides between them, and a result of 0 keeps the first id.
    const uint32_t first = MEM_WU(anim::kVoiceTable + 12 * t);
    const uint32_t second = MEM_WU(anim::kVoiceTable + 12 * t + 4);
    if (first == 0) {
        return;
    }
    uint32_t id = first;
    if (second != 0) {
        set_reg32(ctx, a0, 3);
        func_8005D320(rdram, ctx);
        id = reg32(ctx, v0) == 0 ? first : second;
    }
    sound(rdram, ctx, id, target);
}

// Stores p minus q, component by component, into dest using 32-bit wrapping subtraction.
extern "C" void func_80066CF0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t dest = reg32(ctx, a0), p = reg32(ctx, a1), q = reg32(ctx, a2);
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_WU(dest + i) = MEM_WU(p + i) - MEM_WU(q + i);
    }
}

// Scales the vector to length 1024. For example, (300, 400, 0) has length 500 and becomes (614,
// 819, 0). A zero length is treated as 1, so a zero vector stays zero.
extern "C" void func_80066D48(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t v = reg32(ctx, a0);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 12; i += 4) {
        sum += MEM_WU(v + i) * MEM_WU(v + i);
    }
    int32_t length = trunc_w(double_root(rdram, ctx, static_cast<double>(static_cast<int32_t>(sum))));
    if (length == 0) {
        length = 1;
    }
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_W(v + i) = static_cast<int32_t>(div_s32(MEM_W(v + i) * 1024, length).quotient);
    }
}
