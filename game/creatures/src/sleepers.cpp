// Sleepers that lie dormant until a player comes near, wake and then walk, and a floater
// that hovers at its goal height, pulses its opacity and bobs.
#include "handlers.h"

using namespace game;
using namespace game::creatures::handlers;
using namespace game::creatures::detail;
using namespace mips_reg;

namespace {

void speed_pair(uint8_t* rdram, uint32_t shape, uint32_t ai, int32_t slow, int32_t fast) {
    // The slow speed applies when the shape's k0x6C byte is 24, and the fast one otherwise.
    MEM_W(ai + cr::kSpeed) = MEM_BU(shape + sh::k0x6C) == 24 ? slow : fast;
}

// Calls func_80067040 with the object and 1.
void start_now(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, 1);
    func_80067040(rdram, ctx);
}

// Replaces the whole flag word, adds 0x400 through add_wanted and relinks the object.
void wake(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    MEM_WU(object + obj::kFlags) = 0x10001DCE;
    add_wanted(rdram, object, 0x400);
    relink(rdram, ctx, object);
}

// One health tier of func_800562EC. speed goes to kSpeed and divisor to the animation's
// kRateDivisor; attack, walk and b11b go to kParam118, kMoveAnim and kParam11B.
struct Gait {
    int32_t speed;
    uint8_t divisor, attack, walk, b11b;
    int attack_anim; // -1 = unchanged
};

} // namespace

// Speed is chosen on every call before anything else, so type 43 gets only that. A new object
// drops the script flag and requests animation 50, and while that flag is set the script is left
// to run.
extern "C" void func_80056190(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), ai = reg32(ctx, a2);
    speed_pair(rdram, shape, ai, 0x400, 0x1800);
    if (MEM_BU(object + obj::kType) == 43) {
        return;
    }
    if (is_new(rdram, object)) {
        clear_flags(rdram, object, obj::flag::kScript);
        request_anim(rdram, object, 50);
        return;
    }
    if ((flags(rdram, object) & obj::flag::kScript) != 0) {
        return;
    }
    // Otherwise speed is forced to 0. When the object is neither showing nor asking for 50 or 52,
    // the script flag is set again to hand control back.
    MEM_W(ai + cr::kSpeed) = 0;
    const uint32_t current = current_anim(rdram, object);
    if (current != 50) {
        const uint32_t requested = requested_anim(rdram, object);
        if (current != 52 && requested != 50 && requested != 52) {
            set_flags(rdram, object, obj::flag::kScript);
        }
        return;
    }
    // While dormant in animation 50, a spawn comes every 10th frame, and a player within 700
    // triggers animation 52.
    if (frame_counter(rdram) % 10 == 0) {
        spawn_at_model_point(rdram, ctx, object, shape, 6, 7, 28);
    }
    if (player_within(rdram, ctx, shape, 700)) {
        request_anim(rdram, object, 52);
    }
}

extern "C" void func_800562EC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), ai = reg32(ctx, a2);
    // One chance in 100 per call, when the object does not own its sounds, of sound 409 or 410.
    if (!owns_sounds(rdram, object) && rand_below(rdram, ctx, 100) == 0) {
        sound(rdram, ctx, rand_below(rdram, ctx, 2) == 0 ? 409 : 410, object);
    }
    if (current_anim(rdram, object) == 23) {
        clear_flags(rdram, object, 0x400000);
    }
    MEM_H(shape + sh::k0x68) = 9;
    // A new object gets a fixed flag word; type 44 wakes at once, and other types lie dormant in
    // animation 50.
    if (is_new(rdram, object)) {
        MEM_WU(object + obj::kFlags) = 0x10000DC0;
        if (MEM_BU(object + obj::kType) == 44) {
            wake(rdram, ctx, object);
        } else {
            request_anim(rdram, object, 50);
        }
        return;
    }
    const uint32_t anim = anim_of(rdram, object);
    if ((flags(rdram, object) & obj::flag::kScript) != 0) {
        if (current_anim(rdram, object) == 8) {
            speed_pair(rdram, shape, ai, 0xC00, 0x1400);
        }
        const int32_t health = MEM_H(shape + sh::kLife);
        // A weak creature about to take animation 21 switches to 28 and starts it immediately,
        // skipping the gait update.
        if (requested_anim(rdram, object) == 21 && health < 51) {
            request_anim(rdram, object, 28);
            start_now(rdram, ctx, object);
            return;
        }
        // Tiers by life are 150 and up, 51 to 149, and below 51, which also sets kAttackAnim to
        // 26. Example: life 100 gives speed 0xC00 and divisor 15.
        const Gait gait = health >= 150  ? Gait{0x1000, 10, 3, 8, 21, -1}
                          : health >= 51 ? Gait{0xC00, 15, 4, 8, 21, -1}
                                         : Gait{0x800, 12, 5, 9, 22, 26};
        MEM_W(ai + cr::kSpeed) = gait.speed;
        MEM_BU(anim + an::kRateDivisor) = gait.divisor;
        MEM_BU(anim + an::kMinSpeed) = 12;
        MEM_BU(ai + cr::kParam118) = gait.attack;
        MEM_BU(ai + cr::kMoveAnim) = gait.walk;
        MEM_BU(ai + cr::kParam11B) = gait.b11b;
        if (gait.attack_anim >= 0) {
            MEM_BU(ai + cr::kAttackAnim) = static_cast<uint8_t>(gait.attack_anim);
        }
        return;
    }
    // Wakes when a player comes within kWakeDistance: animation 52, sound 457 and, outside game
    // state 7, 16 spawns of one kind plus one of another at the shape.
    if (current_anim(rdram, object) == 50) {
        if (!player_within(rdram, ctx, shape, MEM_W(ai + cr::kWakeDistance))) {
            return;
        }
        request_anim(rdram, object, 52);
        sound(rdram, ctx, 457, object);
        if (MEM_WU(kGameState) != 7) {
            for (int i = 0; i < 16; i++) {
                spawn_at_shape(rdram, ctx, shape, 6, 129);
            }
            spawn_at_shape(rdram, ctx, shape, 7, 22);
        }
    }
    // While 52 plays, one spawn per call lands at a random angle on a ring 10 inside kRadius.
    // rand16 % 4095 gives the angle, and sine or cosine times the ring, shifted right by 4, gives
    // the offset.
    if (current_anim(rdram, object) == 52) {
        set_flags(rdram, object, 0x1);
        const uint32_t a = rand16(rdram, ctx) % 4095;
        const uint32_t ring = static_cast<uint32_t>(MEM_H(shape + sh::kRadius) - 10);
        spawn_free(rdram, ctx,
                   static_cast<int32_t>(MEM_WU(shape + sh::kX) +
                                        static_cast<uint32_t>(sra(static_cast<uint32_t>(sine(rdram, a)) * ring, 4))),
                   static_cast<int32_t>(MEM_WU(shape + sh::kY) +
                                        static_cast<uint32_t>(sra(static_cast<uint32_t>(cosine(rdram, a)) * ring, 4))),
                   MEM_W(shape + sh::kZ), 7, 22, static_cast<uint32_t>(MEM_H(shape + sh::kRegion)));
    }
    // Once neither 50 nor 52 is showing, the creature is woken.
    const uint32_t current = current_anim(rdram, object);
    if (current == 50 || current == 52) {
        return;
    }
    wake(rdram, ctx, object);
}

extern "C" void func_80055F6C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), ai = reg32(ctx, a2);
    // One chance in 100 per call of sound 393 plus a draw below 3.
    if (!owns_sounds(rdram, object) && rand_below(rdram, ctx, 100) == 0) {
        sound(rdram, ctx, 393 + static_cast<uint32_t>(rand_below(rdram, ctx, 3)), object);
    }
    // Height moves towards the goal word at ai+0x20 in steps of 0x1400 and stays put once within a
    // step; e.g. 0x1000 below the goal does not move.
    const int32_t goal = MEM_W(ai + 0x20);
    if (static_cast<int32_t>(MEM_WU(shape + sh::kZ) + 0x1400u) < goal) {
        MEM_WU(shape + sh::kZ) = MEM_WU(shape + sh::kZ) + 0x1400u;
    }
    if (static_cast<int32_t>(MEM_WU(shape + sh::kZ) - 0x1400u) > goal) {
        MEM_WU(shape + sh::kZ) = MEM_WU(shape + sh::kZ) - 0x1400u;
    }
    // While k0x5A is set, downward velocity is zeroed.
    if (MEM_BU(shape + sh::k0x5A) != 0 && MEM_W(shape + sh::kVelZ) < 0) {
        MEM_W(shape + sh::kVelZ) = 0;
    }
    const uint32_t rec = MEM_WU(object + obj::kScratch);
    // Uses four words of the object's scratch record: the opacity value, the step (+5 or -5), the
    // bob phase and the hold count.
    const uint32_t value = rec, step = rec + 4, phase = rec + 8, hold = rec + 0xC;
    if (is_new(rdram, object)) {
        MEM_W(value) = 140;
        MEM_W(step) = 5;
        MEM_W(hold) = 20;
        MEM_H(shape + sh::kAlpha) = 140;
        MEM_W(phase) = 0;
    }
    // Opacity climbs by 5 from 140 to 180 and holds for 21 calls (the count runs from 20 down past
    // 0). It then falls by 5 to 140, holds again and repeats.
    const bool rising = MEM_W(step) == 5;
    if (rising || MEM_W(step) == -5) {
        const bool holding = rising ? MEM_W(value) > 179 : MEM_W(value) < 141;
        if (holding) {
            const int32_t before = MEM_W(hold);
            MEM_W(hold) = before - 1;
            if (before == 0) {
                MEM_W(hold) = 20;
                MEM_W(step) = rising ? -5 : 5;
            }
        } else {
            MEM_W(value) = MEM_W(value) + (rising ? 5 : -5);
        }
    }
    // Animation 23 keeps its own alpha, so the pulse value is not written then.
    if (current_anim(rdram, object) != 23) {
        MEM_H(shape + sh::kAlpha) = static_cast<int16_t>(MEM_W(value));
    }
    // The phase advances 50 per call, and sine(phase)/30 is added to vertical velocity as a bob.
    MEM_W(phase) = MEM_W(phase) + 50;
    MEM_W(shape + sh::kVelZ) = MEM_W(shape + sh::kVelZ) + sine(rdram, static_cast<uint32_t>(MEM_W(phase))) / 30;
}
