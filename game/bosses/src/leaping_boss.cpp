// The leaping boss: its script and the common creature update pick the animations, and
// this handler reacts to them: a pair of shots on request, sparks in one attack, hits only
// in animations 50 and 51, a leap at a target far ahead, and a corpse when it is spent.
#include "fight_kit.h"

using namespace game;
using namespace game::bosses;
using namespace game::bosses::fight_kit;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace cr = game::obj::creature;
namespace ps = game::obj::pose;
namespace an = game::obj::anim;
namespace l = game::bosses::leaper;

namespace {

// Set on the first frame of animation 21 and cleared on the first frame of 52, so stop_sounds runs
// once per entry into 21 and sound 894 plays once per entry into 52, not every frame.
constexpr uint32_t kSoundLatch = 0x1000000;   // second flags: sounds stopped in animation 21
// Set on every frame outside animations 50 and 51 and cleared inside them, so sound 506 plays only
// on the first frame of each open stretch.
constexpr uint32_t kOpenLatch = 0x4000000;    // second flags: sound 506 owed when 50 or 51 starts
constexpr uint32_t kBossAddress = 0x80073BD0; // where the leap's division trap names

// The four argument registers in order (object, shape, ai, pose), plus slot, which is the boss's
// word record read from the object's scratch pointer; the l:: fields are offsets into that record.
struct Boss {
    uint32_t object, shape, ai, pose, slot;
};

int32_t word(uint8_t* rdram, const Boss& b, uint32_t field) {
    return MEM_W(b.slot + field);
}
void set_word(uint8_t* rdram, const Boss& b, uint32_t field, int32_t value) {
    MEM_W(b.slot + field) = value;
}
bool open_to_hits(uint8_t anim) {
    return anim == 50 || anim == 51;
}

// Runs on the first frame only. It zeroes the first four words of the slot record, plays sound
// 894, clears the shared hint timer and the kWreckDone byte, and spawns two objects at fixed whole
// positions.
void first_update(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    for (uint32_t i = 0; i < 0x10; i += 4) {
        MEM_WU(b.slot + i) = 0;
    }
    sound(rdram, ctx, 894, b.object);
    MEM_WU(l::kHintTimer) = 0;
    call_with_args(rdram, ctx, kSpawnWhole, {160, 100, 700, 6, 177});
    // The negative coordinate travels as the two's-complement bits of a 32-bit argument.
    call_with_args(rdram, ctx, kSpawnWhole, {182, static_cast<uint32_t>(-444), 1622, 6, 186});
    orbit_reset(rdram, ctx);
    MEM_BU(l::kWreckDone) = 0;
}

// Runs when shape byte 0x6C holds kShots. The byte is cleared even when model point 4 is missing,
// so a request that fires nothing is not retried.
void shots(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    Whole p{};
    if (model_point(rdram, ctx, b.object, 4, p)) {
        sound(rdram, ctx, 510, b.object);
        const int32_t h = MEM_H(b.pose + ps::kHeading);
        for (int32_t i = 0; i < 2; i++) {
            const uint32_t shot = spawn_child_at_point(rdram, ctx, p, 6, 127, b.object);
            // A shot that failed to spawn, or that has no pose, keeps whatever heading it spawned
            // with.
            const uint32_t shot_pose = shot != 0 ? MEM_WU(shot + obj::kPose) : 0;
            if (shot_pose != 0) {
                // Integer division truncates, so i = 0 gives h + (-1024)/3 = h - 341 and i = 1
                // gives h + 0. The pair leaves at the boss's heading and 341 units to one side of
                // it.
                MEM_H(shot_pose + ps::kHeading) = static_cast<int16_t>(h + (i * 1024 - 1024) / 3);
            }
        }
    }
    MEM_BU(b.shape + sh::k0x6C) = 0;
}

void spark_ring(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    const int32_t x = MEM_W(b.shape + sh::kX), y = MEM_W(b.shape + sh::kY), z = MEM_W(b.shape + sh::kZ);
    // Angles stay in 0..4095 through the mask. Each spark's angle is the previous one plus a fresh
    // random step, so the ring is uneven.
    int32_t a = static_cast<int32_t>(rand16(rdram, ctx) & 0xFFF);
    for (int i = 0; i < 8; i++) {
        const uint32_t spark =
            spawn_free(rdram, ctx, x + cosine(rdram, a), y + sine(rdram, a), z, 7, 6, region_of(rdram, b.shape));
        // A failed spawn skips the angle step as well, so the next spark reuses the same angle.
        if (spark == 0) {
            continue;
        }
        if (shape_of(rdram, spark) != 0) {
            // The outward push is twice the position offset, along the same angle.
            add_velocity(rdram, spark, 2 * cosine(rdram, a), 2 * sine(rdram, a));
        }
        a = static_cast<int32_t>((static_cast<uint32_t>(a) + rand16(rdram, ctx)) & 0xFFF);
    }
}

// Maps the current animation to the object's flag bits on every frame. For example, with a = 7 and
// flags f, the final branch leaves (f & ~0x401) | 0x400.
void animation_flags(uint8_t* rdram, MipsContext* ctx, const Boss& b, uint8_t a) {
    const uint32_t flags = b.object + obj::kFlags;
    if (a >= 11 && a <= 13) {
        clear_bits(rdram, flags, 0x401);
    } else if (a == 17) {
        // Animation 17 lasts several frames, so a ring of eight sparks spawns on each of them, not
        // once.
        spark_ring(rdram, ctx, b);
    } else if ((a >= 20 && a <= 22) || (a >= 25 && a <= 28) || (a >= 50 && a <= 52)) {
        // The stand-still animations (hurt 20–22, attacks 25–28, open 50–52) zero all three
        // velocities every frame and set bit 0x1.
        MEM_W(b.shape + sh::kVelX) = 0;
        MEM_W(b.shape + sh::kVelY) = 0;
        MEM_W(b.shape + sh::kVelZ) = 0;
        set_bits(rdram, flags, 0x1);
    } else {
        MEM_WU(flags) = (MEM_WU(flags) & ~0x401u) | 0x400u;
    }
}

// The leap's quotient: signed when either operand is negative, else unsigned.
int32_t leap_part(int32_t num, int32_t den) {
    // Both leap components have a negated product as numerator, so the signed path is taken
    // whenever sine or cosine times distance is positive. The unsigned path gives the same
    // quotient for non-negative operands.
    if (num < 0 || den < 0) {
        return static_cast<int32_t>(div_s32(num, den).quotient);
    }
    return static_cast<int32_t>(div_u32(static_cast<uint32_t>(num), static_cast<uint32_t>(den)).quotient);
}

// A far target straight ahead for more than 50 frames: attack 30 or a leap at it. True when
// the choice was made (the frame ends).
bool far_target(uint8_t* rdram, MipsContext* ctx, const Boss& b, uint32_t target) {
    const uint32_t target_shape = shape_of(rdram, target);
    const int32_t d = flat_distance(rdram, ctx, b.shape, target_shape);
    // Frames with the target within 900 return without resetting kFarFrames. Far frames therefore
    // add up even when they are not consecutive, and the count only resets once a choice is made.
    if (d <= 900) {
        return false;
    }
    set_word(rdram, b, l::kFarFrames, word(rdram, b, l::kFarFrames) + 1);
    if (word(rdram, b, l::kFarFrames) <= 50) {
        return false;
    }
    const int32_t h = MEM_H(b.pose + ps::kHeading);
    const int32_t bear = bearing(rdram, ctx, b.shape, target_shape, h);
    // Only a bearing strictly between -113 and 113 counts as ahead. Otherwise the counter stays
    // above 50 and the test repeats next frame.
    if (bear <= -113 || bear >= 113) {
        return false;
    }
    if (rand_below(rdram, ctx, 10) > 5) {
        request_anim(rdram, b.object, 30);
    } else {
        // Both zero divisors go to do_break with kBossAddress before the division that would use
        // them.
        const int32_t g = MEM_H(MEM_WU(obj::kGravityRecord));
        if (g == 0) {
            do_break(kBossAddress);
        }
        const int32_t t = static_cast<int32_t>(div_s32(102400, g).quotient);
        // Worked example: g = 1024 gives t = 102400 / 1024 = 100 and den = 16·100 − 32 = 1568. The
        // horizontal speed is then −sin(h)·d / 1568 and −cos(h)·d / 1568.
        const int32_t den = mul(16, t) - 32;
        if (den == 0) {
            do_break(kBossAddress);
        }
        MEM_W(b.shape + sh::kVelX) = leap_part(-mul(sine(rdram, h), d), den);
        MEM_W(b.shape + sh::kVelY) = leap_part(-mul(cosine(rdram, h), d), den);
        MEM_W(b.shape + sh::kVelZ) = 102400;
        request_anim(rdram, b.object, 11);
    }
    // After either choice the boss needs another 51 far frames before it chooses again.
    set_word(rdram, b, l::kFarFrames, 0);
    return true;
}

// Walking: the far-target choice, the next attack, and the corpse once the hit points are
// gone. True when the frame ends here.
bool walking(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    const uint32_t target = MEM_WU(b.ai + cr::kTarget);
    // With no target, the far-target check is skipped and the boss only picks its next attack.
    if (target != 0 && far_target(rdram, ctx, b, target)) {
        return true;
    }
    // The attack is re-rolled on every walking frame: 26 with shape halfword 0x68 at 10, or 25
    // with it at 5.
    if (rand_below(rdram, ctx, 2) == 1) {
        MEM_BU(b.ai + cr::kAttackAnim) = 26;
        MEM_H(b.shape + sh::k0x68) = 10;
    } else {
        MEM_BU(b.ai + cr::kAttackAnim) = 25;
        MEM_H(b.shape + sh::k0x68) = 5;
    }
    // While any hit points remain, walking returns false and reactions still run this frame.
    if (MEM_H(b.shape + sh::kLife) >= 1) {
        return false;
    }
    const uint32_t corpse = spawn_at_shape(rdram, ctx, b.shape, 6, 111);
    // The death sound plays even when the corpse failed to spawn.
    random_sound(rdram, ctx, 505, 506, b.object);
    if (corpse != 0) {
        const uint32_t corpse_pose = MEM_WU(corpse + obj::kPose);
        const uint32_t corpse_shape = shape_of(rdram, corpse);
        if (corpse_pose != 0) {
            // The corpse takes the boss's heading and both shape halfwords so that it appears in
            // the same place and facing.
            MEM_HU(corpse_pose + ps::kHeading) = MEM_HU(b.pose + ps::kHeading);
        }
        if (corpse_shape != 0) {
            MEM_HU(corpse_shape + sh::kHalf50) = MEM_HU(b.shape + sh::kHalf50);
            MEM_HU(corpse_shape + sh::kHalf52) = MEM_HU(b.shape + sh::kHalf52);
        }
    }
    set_bits(rdram, b.object + obj::kFlags, obj::flag::kDead);
    call_function(rdram, ctx, kDefeatAll);
    return true;
}

// The hit byte: 79 is a blocked hit; a new value counts in animations 50 and 51 unless it
// is 13; the value is remembered so that one hit counts once. True when the frame ends.
bool hits(uint8_t* rdram, MipsContext* ctx, const Boss& b, uint8_t a) {
    const uint8_t c = MEM_BU(b.shape + sh::k0x5D);
    // A blocked hit clears the byte and ends the frame, so walking and reactions are skipped.
    if (c == 79) {
        sound(rdram, ctx, 906, b.object);
        MEM_BU(b.shape + sh::k0x5D) = 0;
        return true;
    }
    // Example: c = 5 arrives in animation 50. It counts, requests 52 and is stored in kLastHit, so
    // while 52 plays the same 5 is ignored.
    if (c != 0 && static_cast<uint32_t>(c) != MEM_WU(b.slot + l::kLastHit)) {
        if (open_to_hits(a) && c != 13) {
            request_anim(rdram, b.object, 52);
            // The shape's position is stored in 1/1024 units, and the burst point is built in
            // whole units.
            const Whole p{MEM_W(b.shape + sh::kX) >> 10, MEM_W(b.shape + sh::kY) >> 10, MEM_W(b.shape + sh::kZ) >> 10};
            add_half(rdram, b.shape + sh::kLife, -1);
            set_bits(rdram, b.object + obj::kFlags2, 0x80000000u);
            call_with_args(rdram, ctx, kHitReaction, {b.object, b.shape});
            sound(rdram, ctx, 909, b.object);
            random_sound(rdram, ctx, 503, 503, b.object);
            // The burst point must live in the emulated stack, so a 0x28-byte frame is opened and
            // the three words are written at its base plus 0x18.
            StackFrame frame(ctx, 0x28);
            const uint32_t point = frame.base() + 0x18;
            for (uint32_t i = 0; i < 3; i++) {
                MEM_W(point + 4 * i) = p[i];
            }
            call_with_args(rdram, ctx, kLargeBurst, {b.object, point, b.shape});
        }
        // The value is stored even when the hit did not count.
        MEM_WU(b.slot + l::kLastHit) = c;
    }
    // Outside 50, 51, 21 and 52 the stored value is dropped on the same frame, so a repeat of that
    // value can count later. During 21 and 52 it is kept.
    if (c != 0 && !open_to_hits(a) && a != 21 && a != 52) {
        MEM_WU(b.slot + l::kLastHit) = 0;
    }
    return false;
}

void reactions(uint8_t* rdram, MipsContext* ctx, const Boss& b, uint8_t a) {
    // The open animations request 52 every frame, and common_update is skipped for them.
    if (open_to_hits(a)) {
        MEM_BU(b.ai + cr::kParam11B) = 52;
        if ((MEM_WU(b.object + obj::kFlags2) & kOpenLatch) != 0) {
            sound(rdram, ctx, 506, b.object);
        }
        clear_bits(rdram, b.object + obj::kFlags2, kOpenLatch);
        return;
    }
    set_bits(rdram, b.object + obj::kFlags2, kOpenLatch);
    if (a == 20) {
        // The hurt latch makes the count advance once per entry into animation 20. Example: the
        // first entry takes the count from 0 to 1, and the second entry finds 1, asks for 21 and
        // resets it to 0.
        if (MEM_WU(b.slot + l::kHurtLatch) == 0) {
            MEM_WU(b.slot + l::kHurtLatch) = 1;
            // Every second hurt animation asks for reaction 21.
            if (MEM_WU(b.slot + l::kHurtCount) == 1) {
                MEM_BU(b.ai + cr::kParam11B) = 21;
                MEM_WU(b.slot + l::kHurtCount) = 0;
            } else {
                MEM_WU(b.slot + l::kHurtCount) = MEM_WU(b.slot + l::kHurtCount) + 1;
            }
        }
    } else {
        MEM_WU(b.slot + l::kHurtLatch) = 0;
        if (a == 52) {
            // Animation 52 asks for animation 20 next.
            MEM_BU(b.ai + cr::kParam11B) = 20;
        }
    }
    // Animations 30 and 52 skip common_update, so the boss's script and movement pause while they
    // play.
    if (a != 30 && a != 52) {
        common_update(rdram, ctx, b.object, b.shape, b.ai, b.pose);
    }
}

} // namespace

extern "C" void func_80073BD0(uint8_t* rdram, MipsContext* ctx) {
    // The registers a0 to a3 carry object, shape, ai and pose.
    Boss b{reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3), 0};
    b.slot = MEM_WU(b.object + obj::kScratch);
    hint(rdram, ctx, l::kHintTimer, 7, MEM_H(b.shape + sh::kLife));
    call_with_args(rdram, ctx, kStruckCue, {b.object, 7});
    if (first_frame(rdram, b.object)) {
        first_update(rdram, ctx, b);
    }
    // While orbit_step reports true, nothing else runs this frame.
    if (orbit_step(rdram, ctx, b.object)) {
        return;
    }
    // The meter is only fed positive life values.
    if (MEM_H(b.shape + sh::kLife) > 0) {
        meter(rdram, ctx, MEM_H(b.shape + sh::kLife));
    }
    if (MEM_BU(b.shape + sh::k0x6C) == l::kShots) {
        shots(rdram, ctx, b);
    }
    // The order matters. Sound latches and animation flags come first, then hits, which can end
    // the frame. Walking runs only in animations 7 and 2, and reactions come last.
    const uint8_t a = anim_byte(rdram, b.object, an::kCurrent);
    if (a == 21) {
        if ((MEM_WU(b.object + obj::kFlags2) & kSoundLatch) == 0) {
            stop_sounds(rdram, ctx, b.object, 255);
        }
        set_bits(rdram, b.object + obj::kFlags2, kSoundLatch);
    } else if (a == 52) {
        if ((MEM_WU(b.object + obj::kFlags2) & kSoundLatch) != 0) {
            sound(rdram, ctx, 894, b.object);
        }
        clear_bits(rdram, b.object + obj::kFlags2, kSoundLatch);
    }
    animation_flags(rdram, ctx, b, a);
    if (hits(rdram, ctx, b, a)) {
        return;
    }
    if ((a == 7 || a == 2) && walking(rdram, ctx, b)) {
        return;
    }
    reactions(rdram, ctx, b, a);
}
