// The jumping boss: walks under its scripts, guards while its minions live, taunts, and
// when hurt jumps four times at its target, each landing throwing a ring of sparks and the
// last one calling up to five minions.
#include "fight_kit.h"

using namespace game;
using namespace game::bosses;
using namespace game::bosses::fight_kit;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace an = game::obj::anim;
namespace j = game::bosses::jumper;

namespace {

// This value matches the kind/type layout that is() builds: (2 << 16) | (1 << 8) = 0x20100.
constexpr uint32_t kMinionKindType = 0x20100; // kind 2, type 1

// The four records come from registers a0–a3. slot is the scratch record taken from the object's
// kScratch word, and d is refreshed once per frame before any state handler runs.
struct Boss {
    uint32_t object, shape, ai, pose, slot;
    int32_t d; // horizontal distance to the target
};

int32_t word(uint8_t* rdram, const Boss& b, uint32_t field) {
    return MEM_W(b.slot + field);
}
void set_word(uint8_t* rdram, const Boss& b, uint32_t field, int32_t value) {
    MEM_W(b.slot + field) = value;
}
// The state byte at shape 0x6C selects the handler in the main switch.
uint8_t state_of(uint8_t* rdram, uint32_t shape) {
    return MEM_BU(shape + sh::k0x6C);
}
void set_state(uint8_t* rdram, uint32_t shape, uint8_t state) {
    MEM_BU(shape + sh::k0x6C) = state;
}
bool is_minion(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kKindTypeWord) & obj::kKindTypeMask) == kMinionKindType;
}
uint32_t next6(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::list_next(6));
}

// The minion watch over list 6: every minion met sends the boss to guarding, and one fallen
// below the level is ended. The walk stops before an object when the boss already guards;
// v0 is where it stopped (0 at the end of the list).
uint32_t watch_minions(uint8_t* rdram, uint32_t shape) {
    uint32_t o = list_head(rdram, 6);
    while (o != 0) {
        // When a minion sets the guard state, the next pass returns the object after it. So only
        // the first minion met is checked for falling, and guard() continues its search from
        // there. When the boss already guards, the list head is returned.
        if (state_of(rdram, shape) == j::kGuard) {
            return o;
        }
        const uint32_t next = next6(rdram, o);
        if (is_minion(rdram, o)) {
            set_state(rdram, shape, j::kGuard);
            const uint32_t minion_shape = MEM_WU(o + obj::kShape);
            // A minion whose floor lies below -10000 is marked dead.
            if (minion_shape != 0 && MEM_W(minion_shape + sh::kFloor) < -10000) {
                set_bits(rdram, o + obj::kFlags, obj::flag::kDead);
            }
        }
        o = next;
    }
    return 0;
}

void spark_ring(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    const int32_t x = MEM_W(b.shape + sh::kX), y = MEM_W(b.shape + sh::kY), z = MEM_W(b.shape + sh::kZ);
    int32_t a = 0;
    for (int i = 0; i < 32; i++) {
        // Sparks start 51200 (50 whole units) above the boss, offset by the cosine and sine of a.
        // They are kind 7 type 61 in the boss's region.
        const uint32_t spark = spawn_free(rdram, ctx, x + cosine(rdram, a), y + sine(rdram, a), z + 51200, 7, 61,
                                          region_of(rdram, b.shape));
        if (spark != 0 && shape_of(rdram, spark) != 0) {
            add_velocity(rdram, spark, 2 * cosine(rdram, a), 2 * sine(rdram, a));
            // The angle advances by a random 12-bit step only after a spark spawns with a shape,
            // so a failed spawn leaves the next one at the same angle.
            a = static_cast<int32_t>((static_cast<uint32_t>(a) + rand16(rdram, ctx)) & 0xFFF);
        }
    }
}

void call_minions(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    sound(rdram, ctx, 496, b.object);
    sound(rdram, ctx, 511, b.object);
    int32_t r = 5;
    // r counts down from 5 for each live minion, so two live minions leave r = 3 to spawn.
    for (uint32_t o = list_head(rdram, 6); o != 0 && r > 0; o = next6(rdram, o)) {
        r -= is_minion(rdram, o) ? 1 : 0;
    }
    if (r <= 0) {
        return;
    }
    int32_t a = MEM_H(b.pose + obj::pose::kHeading) - 1024;
    // The new minions fan across a half circle that starts a quarter turn before the heading. With
    // r = 3 the step is 682.
    const int32_t step = 2048 / r;
    for (int32_t i = 0; i < r; i++) {
        // Each table entry holds three whole-unit words, which are shifted into 1/1024 units.
        const uint32_t entry = j::kMinionTable + 12 * static_cast<uint32_t>(i);
        const uint32_t minion = spawn_free(rdram, ctx, MEM_W(entry) << 10, MEM_W(entry + 4) << 10,
                                           MEM_W(entry + 8) << 10, 2, 1, region_of(rdram, b.shape));
        if (minion == 0 || shape_of(rdram, minion) == 0) {
            continue;
        }
        add_velocity(rdram, minion, 2 * cosine(rdram, a), 2 * sine(rdram, a));
        MEM_BU(MEM_WU(minion + obj::kPose) + obj::pose::kLook) = 1;
        // The angle advances only for minions that were spawned.
        a += step;
    }
}

// Q = (radius / 4 + d) / ((102400 / g) x 16 - 32); the last division is unsigned when
// neither operand is negative. A zero divisor is the game's division trap.
int32_t jump_speed(uint8_t* rdram, const Boss& b) {
    // With g = 100, the divisor is 1024 × 16 − 32 = 16352. A radius of 400 and d = 16252 then give
    // Q = 1.
    const int32_t g = MEM_H(MEM_WU(obj::kGravityRecord));
    if (g == 0) {
        do_break(0x80071130);
    }
    const int32_t den = mul(static_cast<int32_t>(div_s32(102400, g).quotient), 16) - 32;
    if (den == 0) {
        do_break(0x80071130);
    }
    const int32_t num = MEM_H(b.shape + sh::kRadius) / 4 + b.d;
    if (num >= 0 && den >= 0) {
        return static_cast<int32_t>(div_u32(static_cast<uint32_t>(num), static_cast<uint32_t>(den)).quotient);
    }
    return static_cast<int32_t>(div_s32(num, den).quotient);
}

void jump_series(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    clear_bits(rdram, b.object + obj::kFlags, 0x1);
    // Animation 11 is the jump, and while it plays, bit 0x2000000 of the second flags is set.
    if (anim_byte(rdram, b.object, an::kCurrent) == 11) {
        set_bits(rdram, b.object + obj::kFlags2, 0x2000000);
    }
    MEM_H(b.shape + sh::k0x68) = 10;
    // Common updates run only while the countdown is positive.
    if (word(rdram, b, j::kCountdown) > 0) {
        common_update(rdram, ctx, b.object, b.shape, b.ai, b.pose);
    }
    if (word(rdram, b, j::kJumpsLeft) == 3) {
        set_script(rdram, b.ai, j::kJumpScript, false);
    }
    // After the fourth landing the boss goes back to walking, with four jumps ready for the next
    // series.
    if (word(rdram, b, j::kJumpsLeft) < 1) {
        set_state(rdram, b.shape, j::kWalk);
        set_word(rdram, b, j::kJumpsLeft, 4);
        set_script(rdram, b.ai, j::kWalkScript, false);
        return;
    }
    const int32_t h = MEM_H(b.pose + obj::pose::kHeading);
    const int32_t countdown = word(rdram, b, j::kCountdown);
    // The main handler lowers the countdown each frame, so a countdown of 5 set at a landing
    // launches the next jump five frames later. Negative values mean the boss is in the air.
    if (countdown == 0) {
        clear_bits(rdram, b.object + obj::kFlags, obj::flag::kDamping);
        const int32_t q = jump_speed(rdram, b);
        set_word(rdram, b, j::kSpeed, q);
        sound(rdram, ctx, 494, b.object);
        request_anim(rdram, b.object, 11);
        // The boss leaps along its heading with speed Q and a vertical speed of 102400.
        MEM_W(b.shape + sh::kVelX) = -mul(sine(rdram, h), q);
        MEM_W(b.shape + sh::kVelY) = -mul(cosine(rdram, h), q);
        MEM_W(b.shape + sh::kVelZ) = 102400;
        return;
    }
    if (countdown > 0) {
        return;
    }
    const uint32_t target_shape = MEM_WU(MEM_WU(b.ai + obj::creature::kTarget) + obj::kShape);
    if (MEM_WU(target_shape + sh::kToucher) == b.object && MEM_BU(target_shape + sh::k0x5D) == 29) {
        // The target was struck by the boss a frame ago: the boss bounces back off it.
        clear_bits(rdram, b.object + obj::kFlags, obj::flag::kScript);
        MEM_W(b.shape + sh::kVelX) = sine(rdram, h) * 3;
        MEM_W(b.shape + sh::kVelY) = cosine(rdram, h) * 3;
        MEM_W(b.shape + sh::kVelZ) = 102400;
        MEM_WU(target_shape + sh::kToucher) = 0;
        MEM_BU(target_shape + sh::k0x5D) = 0;
        random_sound(rdram, ctx, 508, 510, b.object);
        sound(rdram, ctx, 495, b.object);
        rumble(rdram, ctx, 10, 200);
        return;
    }
    // A zero byte 0x5A means the boss has not landed yet.
    if (MEM_BU(b.shape + sh::k0x5A) == 0) {
        return;
    }
    sound(rdram, ctx, 495, b.object);
    set_bits(rdram, b.object + obj::kFlags, obj::flag::kScript);
    rumble(rdram, ctx, 10, 200);
    const uint32_t player = MEM_WU(obj::kPlayer1);
    const uint32_t record = player != 0 ? MEM_WU(player + obj::kPlayer) : 0;
    if (record != 0) {
        // Each landing sets the first player's counter at 0x2C to 10.
        MEM_W(record + obj::player::kCounter2C) = 10;
    }
    spark_ring(rdram, ctx, b);
    set_word(rdram, b, j::kJumpsLeft, word(rdram, b, j::kJumpsLeft) - 1);
    set_word(rdram, b, j::kCountdown, 5);
    // Only the last landing calls up minions.
    if (word(rdram, b, j::kJumpsLeft) == 0) {
        call_minions(rdram, ctx, b);
    }
}

void guard(uint8_t* rdram, MipsContext* ctx, const Boss& b, uint32_t resume) {
    set_bits(rdram, b.object + obj::kFlags, 0x1);
    clear_bits(rdram, b.object + obj::kFlags2, 0x2000000);
    // The search starts where watch_minions stopped. If no minion lies from there on, the boss
    // walks on with its waits cleared.
    for (uint32_t o = resume; o != 0; o = next6(rdram, o)) {
        if (is_minion(rdram, o)) {
            set_script(rdram, b.ai, j::kGuardScript, false);
            common_update(rdram, ctx, b.object, b.shape, b.ai, b.pose);
            return;
        }
    }
    set_state(rdram, b.shape, j::kWalkOn);
    set_script(rdram, b.ai, j::kWalkScript, true);
    set_word(rdram, b, j::kPhase, 0);
}

void walk_on(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    clear_bits(rdram, b.object + obj::kFlags, 0x1);
    clear_bits(rdram, b.object + obj::kFlags2, 0x2000000);
    common_update(rdram, ctx, b.object, b.shape, b.ai, b.pose);
    // The phase counts frames and is reset while animation 25 plays. Reaching 151 starts the
    // taunt.
    set_word(rdram, b, j::kPhase, word(rdram, b, j::kPhase) + 1);
    if (anim_byte(rdram, b.object, an::kCurrent) == 25) {
        set_word(rdram, b, j::kPhase, 0);
    }
    if (word(rdram, b, j::kPhase) > 150) {
        set_state(rdram, b.shape, j::kTaunt);
        MEM_H(b.ai + obj::creature::kWaitThreshold) = 0;
        MEM_H(b.ai + obj::creature::kWaitCounter) = 0;
        random_sound(rdram, ctx, 505, 506, b.object);
        set_script(rdram, b.ai, j::kTauntScript, false);
        set_word(rdram, b, j::kPhase, 0);
    }
}

void taunt(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    set_bits(rdram, b.object + obj::kFlags, 0x1);
    clear_bits(rdram, b.object + obj::kFlags2, 0x2000000);
    common_update(rdram, ctx, b.object, b.shape, b.ai, b.pose);
    Whole p{};
    // On every tenth frame of the frame counter, kind 7 type 28 is spawned at model point 6 while
    // that point exists.
    if (MEM_W(obj::kFrameCounter) % 10 == 0 && model_point(rdram, ctx, b.object, 6, p)) {
        spawn_at_point(rdram, ctx, p, 7, 28, region_of(rdram, b.shape));
    }
    set_word(rdram, b, j::kPhase, word(rdram, b, j::kPhase) + 1);
    if (word(rdram, b, j::kPhase) > 150) {
        set_state(rdram, b.shape, j::kWalkOn);
        set_script(rdram, b.ai, j::kWalkScript, true);
        set_word(rdram, b, j::kPhase, 0);
    }
    // Animation 20, requested or current, overrides the phase switch just above it. It starts a
    // jump series, costs the boss one life point and sets the top bit of the second flags.
    if (anim_byte(rdram, b.object, an::kRequested) == 20 || anim_byte(rdram, b.object, an::kCurrent) == 20) {
        set_state(rdram, b.shape, j::kJumps);
        MEM_H(b.ai + obj::creature::kWaitThreshold) = 0;
        MEM_H(b.ai + obj::creature::kWaitCounter) = 0;
        set_word(rdram, b, j::kPhase, 0);
        set_word(rdram, b, j::kJumpsLeft, 4);
        add_half(rdram, b.shape + sh::kLife, -1);
        set_bits(rdram, b.object + obj::kFlags2, 0x80000000u);
        random_sound(rdram, ctx, 503, 504, b.object);
        call_with_args(rdram, ctx, kHitReaction, {b.object, b.shape});
        set_script(rdram, b.ai, j::kJumpScript, false);
    }
}

} // namespace

// func_80071130: the jumping boss's per-frame handler. It feeds the hint and meter, sets up the
// boss on its first frame, yields to the camera orbit, then runs the handler of the current state.
extern "C" void func_80071130(uint8_t* rdram, MipsContext* ctx) {
    Boss b{reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3), 0, 0};
    b.slot = MEM_WU(b.object + obj::kScratch);
    b.d = flat_distance(rdram, ctx, b.shape, MEM_WU(MEM_WU(b.ai + obj::creature::kTarget) + obj::kShape));
    hint(rdram, ctx, j::kHintTimer, 1, MEM_H(b.shape + sh::kLife));
    call_with_args(rdram, ctx, kStruckCue, {b.object, 1});
    const int32_t points = MEM_H(b.shape + sh::kLife);
    // A boss with no points left ends through kDefeatAll, and no state runs.
    if (points < 1) {
        call_function(rdram, ctx, kDefeatAll);
        return;
    }
    meter(rdram, ctx, points);
    if (first_frame(rdram, b.object)) {
        set_word(rdram, b, j::kTag, 23);
        set_word(rdram, b, j::kCountdown, 5);
        set_word(rdram, b, j::kJumpsLeft, 4);
        set_word(rdram, b, j::kSpeed, 0);
        // On the first frame a kind 2 type 55 child is spawned at the boss, and the hint timer and
        // orbit are reset.
        spawn_child(rdram, ctx, MEM_W(b.shape + sh::kX), MEM_W(b.shape + sh::kY), MEM_W(b.shape + sh::kZ), 2, 55,
                    b.object);
        MEM_WU(j::kHintTimer) = 0;
        orbit_reset(rdram, ctx);
    }
    if (orbit_step(rdram, ctx, b.object)) {
        return;
    }
    // The countdown falls in every state, before the minion watch can change the state.
    set_word(rdram, b, j::kCountdown, word(rdram, b, j::kCountdown) - 1);
    const uint32_t resume = watch_minions(rdram, b.shape);
    switch (state_of(rdram, b.shape)) {
    case j::kWalk:
        clear_bits(rdram, b.object + obj::kFlags, 0x1);
        clear_bits(rdram, b.object + obj::kFlags2, 0x2000000);
        common_update(rdram, ctx, b.object, b.shape, b.ai, b.pose);
        break;
    case j::kGuard: guard(rdram, ctx, b, resume); break;
    case j::kWalkOn: walk_on(rdram, ctx, b); break;
    case j::kTaunt: taunt(rdram, ctx, b); break;
    case j::kJumps: jump_series(rdram, ctx, b); break;
    default: break;
    }
}
