// The lightning boss: hovers under its scripts, shudders when struck, dashes between the
// arena's points calling minions, climbs to summon a guardian when few creatures are left,
// fires a beam from its model at a player or the floor, and dies in three seconds of bolts
// and explosions.
#include "fight_kit.h"

using namespace game;
using namespace game::bosses;
using namespace game::bosses::fight_kit;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace cr = game::obj::creature;
namespace ps = game::obj::pose;
namespace an = game::obj::anim;
namespace lb = game::bosses::lightning_boss;

namespace {

// The argument registers a0 to a3 (object, shape, ai, pose), plus slot, which is the word record
// read from the object's scratch pointer. The lb:: fields are offsets into that record.
struct Boss {
    uint32_t object, shape, ai, pose, slot;
};

int32_t e(uint8_t* rdram, const Boss& b, uint32_t field) {
    return MEM_W(b.slot + field);
}
void set_e(uint8_t* rdram, const Boss& b, uint32_t field, int32_t value) {
    MEM_W(b.slot + field) = value;
}
// The boss's state is the byte at shape +0x6C and selects hover, beam, dash or summon.
uint8_t state_of(uint8_t* rdram, const Boss& b) {
    return MEM_BU(b.shape + sh::k0x6C);
}
void set_state(uint8_t* rdram, const Boss& b, uint8_t state) {
    MEM_BU(b.shape + sh::k0x6C) = state;
}

uint32_t chain(uint8_t* rdram, uint32_t k) {
    return MEM_WU(lb::kChains + 4 * k);
}
// Only chain 0's bit is tested. The two chains are always shown and hidden together by show().
bool shown(uint8_t* rdram) {
    return chain(rdram, 0) != 0 && (MEM_WU(chain(rdram, 0) + 0x2C) & lb::kShown) != 0;
}
// Shows or hides both bolts; a chain that could not be built has no record to mark.
void show(uint8_t* rdram, bool on) {
    for (uint32_t k = 0; k < 2; k++) {
        const uint32_t c = chain(rdram, k);
        if (c != 0) {
            MEM_WU(c + 0x2C) = on ? (MEM_WU(c + 0x2C) | lb::kShown) : (MEM_WU(c + 0x2C) & ~lb::kShown);
        }
    }
}
void bolt(uint8_t* rdram, MipsContext* ctx, const Boss& b, uint32_t k, const Whole& from, const Whole& to) {
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    call_with_args(rdram, ctx, kJaggedBolt,
                   {b.object, chain(rdram, k), u(from[0]), u(from[1]), u(from[2]), u(to[0]), u(to[1]), u(to[2]), 16},
                   0x28);
}
// Death points are 12-byte entries of three words, indexed by n.
Whole death_point(uint8_t* rdram, uint32_t n) {
    const uint32_t p = lb::kDeathPoints + 12 * n;
    return {MEM_W(p), MEM_W(p + 4), MEM_W(p + 8)};
}
void view(uint8_t* rdram, MipsContext* ctx, uint32_t mode, uint32_t target) {
    call_with_args(rdram, ctx, kPlaceView, {mode, 0, MEM_WU(obj::kPlayer1), target, 0});
}
// Bit 0x40 of the wanted-lists halfword controls membership of list 6, and relink applies the
// change.
void set_list6(uint8_t* rdram, MipsContext* ctx, const Boss& b, bool join) {
    const uint16_t wanted = MEM_HU(b.object + obj::kListsWanted);
    MEM_HU(b.object + obj::kListsWanted) = join ? (wanted | 0x40) : (wanted & ~0x40);
    relink(rdram, ctx, b.object);
}
// Resets the shared fields to their shudder defaults. kBound 200 marks a shudder that has not
// started yet. dash() reuses kShudder, kBound and kDeath as its step count and per-frame x and y,
// and calls rest when it ends.
void rest(uint8_t* rdram, const Boss& b) {
    set_e(rdram, b, lb::kShudderSpeed, 50);
    set_e(rdram, b, lb::kSummonWait, 0);
    set_e(rdram, b, lb::kSummonPhase, 0);
    set_e(rdram, b, lb::kShudder, 0);
    set_e(rdram, b, lb::kBound, 200);
    set_e(rdram, b, lb::kDeath, 0);
}
// One step of the swing: the offset runs between the bound's two signs, the bound shrinking
// by `shrink` at each turn; the tilt angles follow it.
void swing(uint8_t* rdram, const Boss& b, int32_t shrink) {
    // Worked example: with speed 50 and bound 184, the offset climbs 50, 100, 150, 200. At 200 it
    // is at or past 184, so the speed flips to -50 and the bound shrinks to 169 (shrink 15).
    const int32_t offset = e(rdram, b, lb::kShudder) + e(rdram, b, lb::kShudderSpeed);
    set_e(rdram, b, lb::kShudder, offset);
    if (offset <= -e(rdram, b, lb::kBound)) {
        set_e(rdram, b, lb::kShudderSpeed, 50);
        set_e(rdram, b, lb::kBound, e(rdram, b, lb::kBound) - shrink);
    }
    if (offset >= e(rdram, b, lb::kBound)) {
        set_e(rdram, b, lb::kShudderSpeed, -50);
        set_e(rdram, b, lb::kBound, e(rdram, b, lb::kBound) - shrink);
    }
    MEM_H(b.pose + ps::kRoll) = static_cast<int16_t>(offset);
    // Roll follows the offset and pitch its negative, so the tilt narrows as the bound shrinks.
    MEM_H(b.pose + ps::kPitch) = static_cast<int16_t>(-offset);
}

void first_update(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    call_with_args(rdram, ctx, kSpawnChildAt, {b.shape, 6, 55, b.object});
    call_with_args(rdram, ctx, kSpawnChildAt, {b.shape, 6, 56, b.object});
    MEM_WU(lb::kChains) = call_with_args(rdram, ctx, kChainBuilder, {b.object, 4, 10, 16});
    MEM_WU(lb::kChains + 4) = call_with_args(rdram, ctx, kChainBuilder, {b.object, 5, 11, 16});
    rest(rdram, b);
    sound(rdram, ctx, 361, b.object);
    MEM_WU(lb::kFightFrames) = 0;
    orbit_reset(rdram, ctx);
    show(rdram, false);
}

// A struck boss: code 30 shudders it (one hit point per shudder) and ends in the summon;
// other codes but 25, 26 and 27 start a dash.
void struck(uint8_t* rdram, MipsContext* ctx, const Boss& b, uint8_t code) {
    if (code != 30) {
        request_anim(rdram, b.object, 2);
        MEM_BU(b.shape + sh::k0x5D) = 0;
        if (code < 25 || code > 27) {
            set_state(rdram, b, lb::kDashStart);
            MEM_WU(b.ai + cr::kScript) = lb::kDashScript;
        }
        return;
    }
    // Starting the wait at 50 shortens summon's pause to two frames: 50 is not above 50, but the
    // 51 it becomes is.
    set_e(rdram, b, lb::kSummonWait, 50);
    MEM_BU(lb::kHitSummon) = 1;
    clear_bits(rdram, b.object + obj::kFlags, 0x1);
    set_list6(rdram, ctx, b, false);
    // Only the first frame of a shudder still sees bound 200. It costs one hit point and moves the
    // bound to 199, so later frames do not repeat it.
    if (e(rdram, b, lb::kBound) == 200) {
        rumble(rdram, ctx, 50, 50);
        random_sound(rdram, ctx, 701, 703, b.object);
        sound(rdram, ctx, 505, b.object);
        set_bits(rdram, b.object + obj::kFlags2, 0x80000000u);
        add_half(rdram, b.shape + sh::kLife, -1);
        set_e(rdram, b, lb::kBound, 199);
        call_with_args(rdram, ctx, kHitReaction, {b.object, b.shape});
    }
    swing(rdram, b, 15);
    // From 199, shrinking by 15 at each turn, the bound falls to 4 after 13 turns and to -11 on
    // the 14th, which ends the shudder.
    if (e(rdram, b, lb::kBound) < 1) {
        MEM_H(b.pose + ps::kRoll) = 0;
        MEM_H(b.pose + ps::kPitch) = 0;
        request_anim(rdram, b.object, 2);
        set_state(rdram, b, lb::kSummon);
        MEM_BU(b.shape + sh::k0x5D) = 0;
        set_e(rdram, b, lb::kBound, 200);
    }
}

void dying(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    // kDeath is zero after rest, so the first dying frame plays the sounds, places the view and
    // starts a 180-frame count.
    if (e(rdram, b, lb::kDeath) == 0) {
        random_sound(rdram, ctx, 505, 506, b.object);
        sound(rdram, ctx, 704, b.object);
        call_function(rdram, ctx, kDefeatAll);
        view(rdram, ctx, 4, b.shape);
        set_e(rdram, b, lb::kDeath, 180);
    }
    const Whole p{MEM_W(b.shape + sh::kX) >> 10, MEM_W(b.shape + sh::kY) >> 10, MEM_W(b.shape + sh::kZ) >> 10};
    bolt(rdram, ctx, b, 0, p, death_point(rdram, rand_below(rdram, ctx, 13)));
    show(rdram, true);
    bolt(rdram, ctx, b, 1, p, death_point(rdram, rand_below(rdram, ctx, 14)));
    swing(rdram, b, 5);
    const int32_t left = e(rdram, b, lb::kDeath) - 1;
    set_e(rdram, b, lb::kDeath, left);
    // Ten frames before the end an extra type-58 explosion and rumble fire. The remaining spawns
    // wait until the count reaches zero.
    if (left == 10) {
        spawn_at_shape(rdram, ctx, b.shape, 6, 58);
        sound(rdram, ctx, 705, b.object);
        rumble(rdram, ctx, 10, 200);
    }
    if (left >= 1) {
        return;
    }
    sound(rdram, ctx, 705, b.object);
    rumble(rdram, ctx, 10, 200);
    spawn_at_shape(rdram, ctx, b.shape, 6, 58);
    spawn_at_shape(rdram, ctx, b.shape, 7, 34);
    spawn_at_shape(rdram, ctx, b.shape, 7, 42);
    for (int16_t k = 0; k < 4; k++) {
        const uint32_t piece = spawn_at_shape(rdram, ctx, b.shape, 6, 57);
        if (piece != 0 && shape_of(rdram, piece) != 0) {
            // The four type-57 pieces are told apart by shape halfword 0x68, set to 0 through 3.
            MEM_H(shape_of(rdram, piece) + sh::k0x68) = k;
        }
    }
    show(rdram, false);
    set_bits(rdram, b.object + obj::kFlags, obj::flag::kDead);
    message(rdram, ctx, 52);
    view(rdram, ctx, 0, 0);
}

// Keeps the boss at `height` (1/1024 units), moving `step` a frame towards it.
void keep_height(uint8_t* rdram, const Boss& b, int32_t height, int32_t step) {
    const uint32_t z = b.shape + sh::kZ;
    // Within one step of the target neither branch moves the boss, so it stops near the height
    // without bouncing around it.
    if (MEM_W(z) - step > height) {
        MEM_W(z) = MEM_W(z) - step;
    }
    if (MEM_W(z) + step < height) {
        MEM_W(z) = MEM_W(z) + step;
    }
}

// A dash: straight steps to one of the arena's points, minions called on the way. True when
// it ends (the frame ends).
bool dash(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    if (state_of(rdram, b) == lb::kDashStart) {
        // The four dash points are 12-byte entries. Only their first two words, x and y, are used.
        const uint32_t q = lb::kDashPoints + 12 * rand_below(rdram, ctx, 4);
        // Worked example: a distance of 1500 gives m = 10 steps, each covering a tenth of the x
        // and y difference. Integer division can leave the boss a few units short of the point.
        int32_t m = flat_distance(rdram, ctx, b.shape, q) / 150;
        if (m < 1) {
            m = 1;
        }
        sound(rdram, ctx, 696, b.object);
        set_e(rdram, b, lb::kShudder, m);
        set_e(rdram, b, lb::kBound, (MEM_W(q) - MEM_W(b.shape + sh::kX)) / m);
        set_e(rdram, b, lb::kDeath, (MEM_W(q + 4) - MEM_W(b.shape + sh::kY)) / m);
        set_state(rdram, b, lb::kDashing);
    }
    // Every fifth frame the minions on list 2 are counted, and one more of type 147 is called
    // while fewer than two exist.
    if (MEM_W(obj::kFrameCounter) % 5 == 0) {
        int32_t minions = 0;
        for (uint32_t o = list_head(rdram, 2); o != 0; o = MEM_WU(o + obj::list_next(2))) {
            minions += (is(rdram, o, 6, 84) || is(rdram, o, 6, 140) || is(rdram, o, 6, 147)) ? 1 : 0;
        }
        if (minions < 2) {
            call_with_args(rdram, ctx, kSpawnChildAt, {b.shape, 6, 147, b.object});
        }
    }
    add_word(rdram, b.shape + sh::kX, e(rdram, b, lb::kBound));
    add_word(rdram, b.shape + sh::kY, e(rdram, b, lb::kDeath));
    set_e(rdram, b, lb::kShudder, e(rdram, b, lb::kShudder) - 1);
    if (e(rdram, b, lb::kShudder) >= 1) {
        return false;
    }
    // When the steps run out the boss hovers, and rest restores the fields the dash borrowed.
    set_state(rdram, b, lb::kHover);
    rest(rdram, b);
    return true;
}

bool guardian_alive(uint8_t* rdram) {
    for (uint32_t o = list_head(rdram, 11); o != 0; o = MEM_WU(o + obj::list_next(11))) {
        if (is(rdram, o, 6, 54)) {
            return true;
        }
    }
    return false;
}

// The summon: climb to 800 units, pause, call the guardian and wait until it is gone. True
// when the frame ends here.
bool summon(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    MEM_HU(lb::kIdle) = 0;
    // A boss sent here by a shudder (kHitSummon set) stays out of list 6 during the summon.
    if (MEM_BU(lb::kHitSummon) == 0) {
        set_list6(rdram, ctx, b, true);
    }
    // Until phase 4 is reached, the phase is re-derived every frame. Once the boss is at the top,
    // 2 becomes 6 within the same frame and the wait advances once per frame.
    if (e(rdram, b, lb::kSummonPhase) != 4) {
        set_bits(rdram, b.object + obj::kFlags, 0x1);
        int32_t n = 0;
        // The count stops at two. Two or more such creatures skip the guardian and go straight to
        // waiting with bit 0x1 cleared.
        for (uint32_t o = list_head(rdram, 6); o != 0 && n < 2; o = MEM_WU(o + obj::list_next(6))) {
            n += (is(rdram, o, 2, 34) || is(rdram, o, 2, 13)) ? 1 : 0;
        }
        if (n < 2) {
            set_e(rdram, b, lb::kSummonPhase, 2);
        } else {
            set_e(rdram, b, lb::kSummonPhase, 4);
            clear_bits(rdram, b.object + obj::kFlags, 0x1);
        }
    }
    if (e(rdram, b, lb::kSummonPhase) == 2) {
        // 0xC8000 is 800 units in 1/1024 units, climbed at 0x1400 (5 units) per frame.
        if (MEM_W(b.shape + sh::kZ) < 0xC8000) {
            add_word(rdram, b.shape + sh::kZ, 0x1400);
        } else {
            set_e(rdram, b, lb::kSummonPhase, 6);
        }
    }
    if (e(rdram, b, lb::kSummonPhase) == 6) {
        const int32_t wait = e(rdram, b, lb::kSummonWait);
        set_e(rdram, b, lb::kSummonWait, wait + 1);
        if (wait > 50) {
            set_e(rdram, b, lb::kSummonPhase, 3);
            set_e(rdram, b, lb::kSummonWait, 0);
        }
    }
    if (e(rdram, b, lb::kSummonPhase) == 3) {
        if (guardian_alive(rdram)) {
            return true;
        }
        call_with_args(rdram, ctx, kSpawnChildAt, {b.shape, 6, 54, b.object});
        set_e(rdram, b, lb::kSummonPhase, 4);
    }
    if (e(rdram, b, lb::kSummonPhase) == 4) {
        // Once no type-54 object is left on list 11, the boss returns to hover under the
        // after-summon script.
        if (guardian_alive(rdram)) {
            return true;
        }
        set_state(rdram, b, lb::kHover);
        set_e(rdram, b, lb::kSummonPhase, 0);
        MEM_WU(b.ai + cr::kScript) = lb::kAfterSummonScript;
        MEM_BU(lb::kHitSummon) = 0;
        set_list6(rdram, ctx, b, false);
    }
    return false;
}

void beam(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    // The floor point lies directly below the boss at its floor height, in whole units.
    const Whole floor{MEM_W(b.shape + sh::kX) >> 10, MEM_W(b.shape + sh::kY) >> 10, MEM_W(b.shape + sh::kFloor) >> 10};
    Whole back{}, tip{};
    // The game reads points 5 and 4 unchecked; a model without either fires no beam.
    if (!model_point(rdram, ctx, b.object, 5, back) || !model_point(rdram, ctx, b.object, 4, tip)) {
        return;
    }
    StackFrame frame(ctx, 0x30);
    const uint32_t from = frame.base() + 0x18, to = frame.base() + 0x24;
    for (uint32_t i = 0; i < 3; i++) {
        MEM_W(from + 4 * i) = tip[i];
        // The segment runs from the tip to eight times the back-to-tip vector past the tip.
        // Example: back z 10 and tip z 12 give an end at z 28.
        MEM_W(to + 4 * i) = tip[i] + 8 * (tip[i] - back[i]);
    }
    const uint32_t struck_object = call_with_args(rdram, ctx, kSegmentHit, {from, to});
    const bool on_player = struck_object != 0 && MEM_BU(struck_object + obj::kKind) == obj::kind::kPlayer;
    // Sound 700 plays only on the frame the bolts change from hidden to shown.
    if (!shown(rdram)) {
        sound(rdram, ctx, 700, b.object);
    }
    show(rdram, true);
    rumble(rdram, ctx, 1, 5);
    if (!on_player) {
        bolt(rdram, ctx, b, 0, tip, floor);
        bolt(rdram, ctx, b, 1, tip, floor);
        spawn_whole_region(rdram, ctx, floor, 7, 35, region_of(rdram, b.shape));
        return;
    }
    const uint32_t hs = shape_of(rdram, struck_object);
    // Bolts aimed at a player end at the top of its shape: its position raised by its radius.
    const Whole h{MEM_W(hs + sh::kX) >> 10, MEM_W(hs + sh::kY) >> 10,
                  (MEM_W(hs + sh::kZ) >> 10) + MEM_H(hs + sh::kRadius)};
    bolt(rdram, ctx, b, 0, tip, h);
    bolt(rdram, ctx, b, 1, tip, h);
    // While a player stays in the beam, it is knocked down on every tenth fight frame.
    if (MEM_W(lb::kFightFrames) % 10 == 0) {
        call_with_args(rdram, ctx, kKnockDown, {1, struck_object});
    }
}

} // namespace

extern "C" void func_8006E854(uint8_t* rdram, MipsContext* ctx) {
    Boss b{reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3), 0};
    b.slot = MEM_WU(b.object + obj::kScratch);
    // Zero life requests animation 23 on every frame, and dying runs once that request is seen.
    hint(rdram, ctx, lb::kFightFrames, 3, MEM_H(b.shape + sh::kLife));
    call_with_args(rdram, ctx, kStruckCue, {b.object, 3});
    if (MEM_H(b.shape + sh::kLife) < 1) {
        request_anim(rdram, b.object, 23);
    } else {
        meter(rdram, ctx, MEM_H(b.shape + sh::kLife));
    }
    if (first_frame(rdram, b.object)) {
        first_update(rdram, ctx, b);
    }
    if (orbit_step(rdram, ctx, b.object)) {
        return;
    }
    const uint8_t code = MEM_BU(b.shape + sh::k0x5D);
    // A pending hit code is handled before dying, so it delays the death. Only the first dash
    // frame ignores hits.
    if (code != 0 && state_of(rdram, b) != lb::kDashStart) {
        struck(rdram, ctx, b, code);
        return;
    }
    if (anim_byte(rdram, b.object, an::kRequested) == 23) {
        dying(rdram, ctx, b);
        return;
    }
    switch (state_of(rdram, b)) {
    case lb::kHover:
        common_update(rdram, ctx, b.object, b.shape, b.ai, b.pose);
        // Hover keeps 0x7D000 (500 units) at 5 units a frame. The beam state keeps 0x64000 (400
        // units) at 0x3C00 (15 units) a frame.
        keep_height(rdram, b, 0x7D000, 0x1400);
        break;
    case lb::kBeam:
        common_update(rdram, ctx, b.object, b.shape, b.ai, b.pose);
        keep_height(rdram, b, 0x64000, 0x3C00);
        break;
    case lb::kDashStart:
    case lb::kDashing:
        if (dash(rdram, ctx, b)) {
            return;
        }
        break;
    default: break;
    }
    const uint16_t idle = MEM_HU(lb::kIdle);
    MEM_HU(lb::kIdle) = static_cast<uint16_t>(idle + 1);
    // The test uses the value from before the increment. An idle of 201 or more starts the idle
    // script and enters summon on this frame, except during the beam.
    const bool long_idle = static_cast<int16_t>(idle) >= 201;
    if (long_idle && state_of(rdram, b) != lb::kBeam) {
        MEM_HU(lb::kIdle) = 0;
        MEM_WU(b.ai + cr::kScript) = lb::kIdleScript;
    }
    if (state_of(rdram, b) == lb::kSummon || (long_idle && state_of(rdram, b) != lb::kBeam)) {
        if (summon(rdram, ctx, b)) {
            return;
        }
    } else {
        set_list6(rdram, ctx, b, false);
    }
    if (state_of(rdram, b) == lb::kBeam) {
        beam(rdram, ctx, b);
    } else if (shown(rdram)) {
        stop_sounds(rdram, ctx, b.object, 255);
        sound(rdram, ctx, 361, b.object);
        show(rdram, false);
    }
}
