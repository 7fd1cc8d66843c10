// Pursuit tuning: per-type handlers that set a creature's speed, turn rate, walking
// animation and rate, or the script its behaviour continues with, by the distance to its
// target and by what its animation says.
#include "handlers.h"

using namespace game;
using namespace game::creatures::handlers;
using namespace mips_reg;

namespace {

// The four argument registers a0 to a3 that these handlers receive.
struct Args {
    uint32_t object, shape, ai, pose;
};

Args args_of(MipsContext* ctx) {
    return {reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3)};
}

// Several handlers clear this byte after acting on 22, so each such value is acted on once.
bool selector_is(uint8_t* rdram, uint32_t shape, uint32_t value) {
    return MEM_BU(shape + sh::k0x6C) == value;
}

void set_speed(uint8_t* rdram, uint32_t ai, int32_t speed) {
    MEM_W(ai + cr::kSpeed) = speed;
}

// The slower of a pair of speeds on follow-up selector 24.
void pair_speed(uint8_t* rdram, const Args& a, int32_t slow, int32_t fast) {
    set_speed(rdram, a.ai, selector_is(rdram, a.shape, 24) ? slow : fast);
}

// Written only on the object's first frame. Later frames leave the value alone.
void set_hit_strength_on_first(uint8_t* rdram, const Args& a, int16_t strength) {
    if (is_new(rdram, a.object)) {
        MEM_H(a.shape + sh::k0x68) = strength;
    }
}

// Gait: turn rate, speed, walking animation, rate divisor, and the minimum speed 12.
void gait(uint8_t* rdram, const Args& a, int32_t speed, uint8_t walk, uint8_t divisor) {
    const uint32_t anim = anim_of(rdram, a.object);
    MEM_H(a.ai + cr::kTurnRate) = 204;
    set_speed(rdram, a.ai, speed);
    MEM_BU(a.ai + cr::kMoveAnim) = walk;
    MEM_BU(anim + an::kRateDivisor) = divisor;
    MEM_BU(anim + an::kMinSpeed) = 12;
}

// The script by the three distance tiers: below 500, 500 to 1000, 1001 and more.
void tier_script(uint8_t* rdram, MipsContext* ctx, const Args& a, uint32_t near_or_far, uint32_t middle) {
    int32_t d = 0;
    if (!target_distance(rdram, ctx, a.shape, a.ai, d)) {
        return;
    }
    // d of 500 or 1000 takes `middle`, and 1001 takes `near_or_far`. There is no call when there
    // is no target.
    set_script(rdram, ctx, a.ai, d >= 500 && d < 1001 ? middle : near_or_far);
}

} // namespace

extern "C" void func_80053200(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    set_hit_strength_on_first(rdram, a, 8);
    if (current_anim(rdram, a.object) == 25) {
        set_script(rdram, ctx, a.ai, 0x80096328);
    }
    // The radius is rewritten every frame: 200 while animation 37 plays, 100 otherwise.
    MEM_H(a.shape + sh::kRadius) = static_cast<int16_t>(current_anim(rdram, a.object) == 37 ? 200 : 100);
}

extern "C" void func_80053284(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const bool stop = selector_is(rdram, a.shape, 24) && current_anim(rdram, a.object) == 7;
    // Speed drops to 0 only when selector 24 and animation 7 coincide.
    set_speed(rdram, a.ai, stop ? 0 : 0x5000);
}

extern "C" void func_800532BC(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    set_hit_strength_on_first(rdram, a, 8);
    // Set before the target check, so it holds even without a target. gait writes the same 204
    // again.
    MEM_H(a.ai + cr::kTurnRate) = 204;
    int32_t d = 0;
    if (!target_distance(rdram, ctx, a.shape, a.ai, d)) {
        return;
    }
    if (d < 800) {
        gait(rdram, a, 0x3000, 8, 18);
    } else {
        gait(rdram, a, 0x2000, 7, 10);
    }
}

extern "C" void func_80053424(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const uint32_t water = MEM_BU(a.shape + sh::k0x5B);
    // With k0x5B at 2, a type 12 spawn at model point 6 is tried on every 20th frame. It goes
    // ahead only on a draw of 0 from rand_below(10).
    if (water == 2 && frame_counter(rdram) % 20 == 0 && rand_below(rdram, ctx, 10) == 0) {
        spawn_at_model_point(rdram, ctx, a.object, a.shape, 6, 7, 12);
    }
    if (selector_is(rdram, a.shape, 22)) {
        // The selector is cleared even when model point 4 is missing, so that spawn is skipped
        // rather than retried.
        MEM_BU(a.shape + sh::k0x6C) = 0;
        Point p{};
        if (model_point(rdram, ctx, a.object, 4, p)) {
            const uint32_t region = static_cast<uint32_t>(MEM_H(a.shape + sh::kRegion));
            if (water == 2) {
                for (int i = 0; i < 5; i++) {
                    spawn_at_point(rdram, ctx, p, 7, 12, region);
                }
            } else {
                spawn_at_point(rdram, ctx, p, 7, 35, region);
            }
        }
    }
    tier_script(rdram, ctx, a, 0x800966FC, 0x80096778);
}

extern "C" void func_800537C8(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    pair_speed(rdram, a, 0x1000, 0x2400);
    int32_t d = 0;
    if (target_distance(rdram, ctx, a.shape, a.ai, d)) {
        // Distances up to 700 take 0x80097230, and farther ones take 0x80097158.
        set_script(rdram, ctx, a.ai, d < 701 ? 0x80097230 : 0x80097158);
    }
}

extern "C" void func_8005392C(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    // Animation 26 takes over: flag bit 0x1 is set, speed becomes 0, and the teleport byte becomes
    // 20. No distance or script work follows.
    if (current_anim(rdram, a.object) == 26) {
        set_flags(rdram, a.object, 0x1);
        set_speed(rdram, a.ai, 0);
        MEM_BU(a.shape + sh::kTeleport) = 20;
        return;
    }
    if (MEM_BU(a.shape + sh::k0x6D) == 22) {
        MEM_BU(a.shape + sh::k0x6D) = 0;
        set_speed(rdram, a.ai, 0);
        // The script word is written directly here rather than through set_script.
        MEM_WU(a.ai + cr::kScript) = 0x800976C4;
        return;
    }
    int32_t d = 0;
    if (!target_distance(rdram, ctx, a.shape, a.ai, d)) {
        return;
    }
    // For example, 499 gives 0x80097788, 500 to 1000 give 0x80097698, and 1001 gives 0x80097618.
    set_script(rdram, ctx, a.ai, d < 500 ? 0x80097788 : d < 1001 ? 0x80097698 : 0x80097618);
}

extern "C" void func_80053FF4(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    set_hit_strength_on_first(rdram, a, 15);
    int32_t d = 0;
    if (!target_distance(rdram, ctx, a.shape, a.ai, d)) {
        return;
    }
    const bool slow = selector_is(rdram, a.shape, 24);
    // From 500 to 800 inclusive, neither branch runs, so the last gait is kept.
    if (d < 500) {
        gait(rdram, a, slow ? 0x400 : 0x1800, 7, 10);
    } else if (d > 800) {
        gait(rdram, a, slow ? 0x2000 : 0x3000, 8, 18);
    }
}

extern "C" void func_800543A0(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const uint32_t anim = anim_of(rdram, a.object);
    // This runs once per change away from animation 7. Clearing the previous byte stops the sounds
    // being stopped again on later frames.
    if (MEM_BU(anim + an::kPrevious) == 7 && MEM_BU(anim + an::kCurrent) != 7) {
        stop_sounds(rdram, ctx, a.object);
        MEM_BU(anim + an::kPrevious) = 0;
    }
    tier_script(rdram, ctx, a, 0x80098520, 0x800985D4);
}

extern "C" void func_80054460(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    set_hit_strength_on_first(rdram, a, 8);
    if (selector_is(rdram, a.shape, 22)) {
        // The new kind 6, type 155 object is stored in this object's own parent word, replacing
        // what was there.
        MEM_WU(a.object + obj::kParent) = spawn_child_at(rdram, ctx, a.shape, 6, 155, a.object);
        MEM_BU(a.shape + sh::k0x6C) = 0;
    }
    const uint32_t held = MEM_WU(a.object + obj::kParent);
    if (held != 0) {
        // The held object is updated through the kind dispatch on every frame it exists.
        call_with_args(rdram, ctx, kKindDispatch, {held});
    }
    tier_script(rdram, ctx, a, 0x80098624, 0x800986A0);
}

extern "C" void func_80054F90(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    pair_speed(rdram, a, 0x800, 0x2400);
    int32_t d = 0;
    if (target_distance(rdram, ctx, a.shape, a.ai, d)) {
        // Distances up to 1000 take 0x80098CA8.
        set_script(rdram, ctx, a.ai, d < 1001 ? 0x80098CA8 : 0x80098C60);
    }
}

extern "C" void func_800551BC(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    set_hit_strength_on_first(rdram, a, 8);
    // The nearer player, not the AI target, decides here, so this works without a target. Beyond
    // 800 the fast gait applies, within 500 the slow one, and between them the gait is unchanged.
    if (!player_within(rdram, ctx, a.shape, 800)) {
        gait(rdram, a, 0x3000, 8, 18);
    }
    if (player_within(rdram, ctx, a.shape, 500)) {
        gait(rdram, a, 0x2000, 7, 12);
    }
}

extern "C" void func_80055980(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const uint32_t current = current_anim(rdram, a.object);
    // The byte kParam118 in the AI names the animation during which type 27 spawns at model point
    // 6, once every 10 frames.
    if (frame_counter(rdram) % 10 == 0 && current == MEM_BU(a.ai + cr::kParam118)) {
        spawn_at_model_point(rdram, ctx, a.object, a.shape, 6, 7, 27);
    }
    if (current_anim(rdram, a.object) == 26) {
        set_speed(rdram, a.ai, 0);
    } else {
        pair_speed(rdram, a, 0x1000, 0x2000);
    }
}

extern "C" void func_80055A50(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    set_hit_strength_on_first(rdram, a, 8);
    pair_speed(rdram, a, 0x400, 0x2000);
}

extern "C" void func_8005691C(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    if (is_new(rdram, a.object)) {
        MEM_H(a.pose + ps::kScaleX) = 0;
        MEM_H(a.pose + ps::kScaleY) = 0;
        MEM_H(a.pose + ps::kScaleZ) = 0;
    }
    // From 0, the three scales grow by 0x20 per frame and stop at 0x400 after 32 frames. Only X is
    // tested.
    if (MEM_H(a.pose + ps::kScaleX) < 0x400) {
        for (uint32_t field : {ps::kScaleX, ps::kScaleY, ps::kScaleZ}) {
            MEM_H(a.pose + field) = static_cast<int16_t>(MEM_H(a.pose + field) + 0x20);
        }
    }
    const bool stop = selector_is(rdram, a.shape, 24) && current_anim(rdram, a.object) == 7;
    set_speed(rdram, a.ai, stop ? 0x800 : 0x5000);
}

extern "C" void func_80055AE4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t ai = reg32(ctx, a2);
    if (is_new(rdram, object)) {
        MEM_WU(ai + cr::kScript) = 0x80099BC8;
    }
    const uint32_t mount = MEM_WU(object + obj::kParent);
    if (mount == 0) {
        return;
    }
    const uint32_t mount_anim = anim_of(rdram, mount);
    // When the mount plays animation 23, the rider lets go and switches script. Later frames then
    // return early at the zero parent.
    if (mount_anim != 0 && MEM_BU(mount_anim + an::kCurrent) == 23) {
        MEM_WU(object + obj::kParent) = 0;
        MEM_WU(ai + cr::kScript) = 0x80099C14;
        return;
    }
    // An idle call, sound 869, with a 1 in 50 chance per frame. It is tried only during animation
    // 7 and while the object owns no sounds.
    if (current_anim(rdram, object) == 7 && !owns_sounds(rdram, object) && rand_below(rdram, ctx, 50) == 0) {
        sound(rdram, ctx, 869, object);
    }
}
