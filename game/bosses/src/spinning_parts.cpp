// The spinning boss's parts: the weak spot that holds its hit points and rocks it when
// struck, the two claws at its model points that punch out at the target, and the
// fragments of its final ring explosion.
#include "fight_kit.h"

using namespace game;
using namespace game::bosses;
using namespace game::bosses::fight_kit;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace cr = game::obj::creature;
namespace ps = game::obj::pose;
namespace an = game::obj::anim;
namespace sp = game::bosses::spinner_parts;
namespace s = game::bosses::spinner;

namespace {

// Reads one 32-bit word of the part record at `slot`, where `field` is a byte offset from the
// start of the record.
int32_t word(uint8_t* rdram, uint32_t slot, uint32_t field) {
    return MEM_W(slot + field);
}
void set_word(uint8_t* rdram, uint32_t slot, uint32_t field, int32_t value) {
    MEM_W(slot + field) = value;
}
// The byte at shape offset k0x6C is the state that the boss and its claws switch on. Every state
// read and write in this file goes through these two helpers.
uint8_t state_of(uint8_t* rdram, uint32_t shape) {
    return MEM_BU(shape + sh::k0x6C);
}
void set_state(uint8_t* rdram, uint32_t shape, uint8_t state) {
    MEM_BU(shape + sh::k0x6C) = state;
}
// Zeroes all three velocity words so the shape holds its place for the frame. The claw routines
// call it on the boss shape, so the boss stays put while a claw aims, punches or pulls back.
void stop(uint8_t* rdram, uint32_t shape) {
    MEM_W(shape + sh::kVelX) = 0;
    MEM_W(shape + sh::kVelY) = 0;
    MEM_W(shape + sh::kVelZ) = 0;
}
// Sets or clears bit 0x20 of the wanted-lists halfword, then relinks so the object's membership
// follows the bit at once. The claw handler clears the bit every frame, and aim and punch set it
// again, so a claw is in that list only on the frames it aims or punches.
void set_attack_list(uint8_t* rdram, MipsContext* ctx, uint32_t object, bool join) {
    const uint16_t wanted = MEM_HU(object + obj::kListsWanted);
    MEM_HU(object + obj::kListsWanted) = join ? (wanted | 0x20) : (wanted & ~0x20);
    relink(rdram, ctx, object);
}

// A struck weak spot: during dizziness the hit counts; every hit swings the boss, the swing
// shrinking by 32 at each turn until it ends and everything rests again.
void struck(uint8_t* rdram, MipsContext* ctx, uint32_t spot, uint32_t shape, uint32_t slot, uint32_t boss) {
    const uint32_t boss_shape = shape_of(rdram, boss);
    const uint32_t boss_pose = MEM_WU(boss + obj::kPose);
    // An amplitude of 200 is the resting value, set on the first frame and again when a swing
    // ends. Only the first call of a swing can therefore count a hit; later calls while the boss
    // still rocks go straight to the swing.
    if (word(rdram, slot, sp::kRockAmplitude) == 200) {
        // Outside dizziness the hit only plays a sound, but it still starts the swing below.
        if (state_of(rdram, boss_shape) == s::kDizzyState) {
            set_state(rdram, boss_shape, s::kStruck);
            call_with_args(rdram, ctx, kParticleBurst, {spot, 16});
            stop_sounds(rdram, ctx, boss, 255);
            sound(rdram, ctx, 616, spot);
            set_bits(rdram, boss + obj::kFlags2, 0x80000000u);
            set_bits(rdram, spot + obj::kFlags2, 0x80000000u);
            random_sound(rdram, ctx, 503, 504, spot);
            add_half(rdram, shape + sh::kLife, -1);
            call_with_args(rdram, ctx, kHitReaction, {spot, shape});
        } else {
            sound(rdram, ctx, 615, spot);
        }
    }
    // Rock moves by the speed on each call. From 0 at speed 75 it reaches 225 on the third call,
    // which is at least 200, so the speed flips to -75 and the amplitude drops to 168. The rock
    // then falls to -225, which is at most -168, so the speed flips back and the amplitude drops
    // to 136.
    int32_t rock = word(rdram, slot, sp::kRock) + word(rdram, slot, sp::kRockSpeed);
    set_word(rdram, slot, sp::kRock, rock);
    if (rock <= -word(rdram, slot, sp::kRockAmplitude)) {
        set_word(rdram, slot, sp::kRockSpeed, 75);
        set_word(rdram, slot, sp::kRockAmplitude, word(rdram, slot, sp::kRockAmplitude) - 32);
    }
    if (rock >= word(rdram, slot, sp::kRockAmplitude)) {
        set_word(rdram, slot, sp::kRockSpeed, -75);
        set_word(rdram, slot, sp::kRockAmplitude, word(rdram, slot, sp::kRockAmplitude) - 32);
    }
    MEM_H(boss_pose + ps::kRoll) = static_cast<int16_t>(rock);
    // The swing ends once the amplitude falls to 0 or below. Starting from 200, that happens on
    // the seventh turn (200 - 7*32 = -24).
    if (word(rdram, slot, sp::kRockAmplitude) > 0) {
        return;
    }
    // The throw happens only when count_in_list returns fewer than 2 for list 5 with 6 and 42, the
    // same two values that are passed to the throw.
    if (count_in_list(rdram, 5, list_head(rdram, 5), 6, 42) < 2) {
        call_with_args(rdram, ctx, kThrowFromPoint, {boss, boss_shape, boss_pose, 6, 42, 4, 0});
    }
    MEM_H(boss_pose + ps::kRoll) = 0;
    MEM_H(boss_pose + ps::kPitch) = 0;
    set_word(rdram, slot, sp::kRockAmplitude, 200);
    // Clearing k0x5D stops the handler's calls into struck. The handler makes that call every
    // frame while the byte is nonzero and not 30.
    MEM_BU(shape + sh::k0x5D) = 0;
    set_state(rdram, boss_shape, s::kNormal);
    // If the spot's life is at 0 or below when the swing ends, the boss state is replaced by dying
    // and the spot is marked dead.
    if (MEM_H(shape + sh::kLife) <= 0) {
        random_sound(rdram, ctx, 505, 506, spot);
        set_state(rdram, boss_shape, s::kDying);
        set_bits(rdram, spot + obj::kFlags, obj::flag::kDead);
        sound(rdram, ctx, 614, spot);
    }
}

// These are the claw states counted as rest. The claw handler copies a nonzero boss state onto a
// claw only while the claw is in one of them.
bool resting(uint8_t state) {
    return state == 0 || state == 17 || state == 18 || state == 35;
}

// Pins the claw to the boss's model point 22 (left claw) or 23 (right claw); the claw's life
// halfword tells which side it is. A claw of neither side, or a point that cannot be read, keeps
// its current position.
void rest_at_point(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t pose, uint32_t boss) {
    MEM_H(shape + sh::k0x68) = -1;
    const int16_t side = MEM_H(shape + sh::kLife);
    if (side != sp::kLeftClaw && side != sp::kRightClaw) {
        return;
    }
    Whole p{};
    if (!model_point(rdram, ctx, boss, side == sp::kLeftClaw ? 22 : 23, p)) {
        return;
    }
    // Model points come back in whole units. Shifting left by 10 gives the shape's 1/1024 units,
    // so 3 becomes 3072.
    MEM_W(shape + sh::kX) = p[0] << 10;
    MEM_W(shape + sh::kY) = p[1] << 10;
    MEM_W(shape + sh::kZ) = p[2] << 10;
    // Only the left claw gets roll 2048; the right claw keeps its roll.
    if (side == sp::kLeftClaw) {
        MEM_H(pose + ps::kRoll) = 2048;
    }
}

void aim(uint8_t* rdram, MipsContext* ctx, uint32_t claw, uint32_t shape, uint32_t slot, uint32_t boss) {
    const uint32_t boss_shape = shape_of(rdram, boss);
    stop(rdram, boss_shape);
    set_attack_list(rdram, ctx, claw, true);
    const uint32_t target = MEM_WU(MEM_WU(boss + obj::kCreature) + cr::kTarget);
    const int32_t frame = word(rdram, slot, sp::kPunchFrame);
    const int32_t frames = word(rdram, slot, sp::kPunchFrames);
    // A punch is planned only when both counters are zero and there is a target. Otherwise the
    // left claw counts its frame down and starts the punch when the count was 1, which delays it
    // by n frames. The right claw goes to punching on the next call.
    if (frame != 0 || frames != 0 || target == 0) {
        if (MEM_H(shape + sh::kLife) == sp::kLeftClaw) {
            set_word(rdram, slot, sp::kPunchFrame, frame - 1);
            if (frame == 1 && frames != 0) {
                sound(rdram, ctx, 624, claw);
                set_state(rdram, shape, sp::kPunch);
                set_word(rdram, slot, sp::kPunchFrame, frames);
            }
        } else {
            sound(rdram, ctx, 624, claw);
            set_state(rdram, shape, sp::kPunch);
        }
        return;
    }
    const int32_t d = flat_distance(rdram, ctx, shape, shape_of(rdram, target));
    // Allows one frame per 120 units of flat distance, with a minimum of one. A distance of 500
    // gives n = 4; a distance of 90 gives 0, which is raised to 1.
    int32_t n = d / 120;
    if (n == 0) {
        n = 1;
    }
    MEM_H(shape + sh::k0x68) = 5;
    const int32_t ph = MEM_H(MEM_WU(boss + obj::kPose) + ps::kHeading);
    // Both steps point against the sine and cosine of the boss heading and are divided by n. Punch
    // takes n of these steps and pull_back retraces the same n.
    set_word(rdram, slot, sp::kStepX, (-mul(sine(rdram, ph), d) >> 4) / n);
    set_word(rdram, slot, sp::kStepY, (-mul(cosine(rdram, ph), d) >> 4) / n);
    set_word(rdram, slot, sp::kPunchFrame, n);
    set_word(rdram, slot, sp::kPunchFrames, n);
}

void punch(uint8_t* rdram, MipsContext* ctx, uint32_t claw, uint32_t shape, uint32_t slot, uint32_t boss) {
    MEM_H(shape + sh::k0x68) = 5;
    stop(rdram, shape_of(rdram, boss));
    const int32_t frame = word(rdram, slot, sp::kPunchFrame) - 1;
    set_word(rdram, slot, sp::kPunchFrame, frame);
    set_attack_list(rdram, ctx, claw, true);
    // Starting from n, steps are taken at counts n-1 down to 0, which is n steps in all, and
    // animation 25 is requested on the last one. At -1 the claw waits until the current animation
    // leaves 25.
    if (frame >= 0) {
        add_word(rdram, shape + sh::kX, word(rdram, slot, sp::kStepX));
        add_word(rdram, shape + sh::kY, word(rdram, slot, sp::kStepY));
        if (frame == 0) {
            request_anim(rdram, claw, 25);
        }
    } else if (anim_byte(rdram, claw, an::kCurrent) != 25) {
        set_state(rdram, shape, sp::kPullBack);
        set_word(rdram, slot, sp::kPunchFrame, word(rdram, slot, sp::kPunchFrames));
        sound(rdram, ctx, 624, claw);
    }
}

// Undoes the punch one step per frame. When the count reaches 0, the claw and the boss both return
// to state 0 and the frame total is cleared, so the next aim plans afresh.
void pull_back(uint8_t* rdram, uint32_t shape, uint32_t slot, uint32_t boss) {
    stop(rdram, shape_of(rdram, boss));
    const int32_t frame = word(rdram, slot, sp::kPunchFrame) - 1;
    set_word(rdram, slot, sp::kPunchFrame, frame);
    add_word(rdram, shape + sh::kX, -word(rdram, slot, sp::kStepX));
    add_word(rdram, shape + sh::kY, -word(rdram, slot, sp::kStepY));
    if (frame == 0) {
        set_state(rdram, shape_of(rdram, boss), 0);
        set_state(rdram, shape, 0);
        set_word(rdram, slot, sp::kPunchFrames, 0);
    }
}

} // namespace

extern "C" void func_80072970(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t spot = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t slot = MEM_WU(spot + obj::kScratch);
    // This hint is given the shared timer word, the number 2 and the spot's life.
    hint(rdram, ctx, sp::kSpotHintTimer, 2, MEM_H(shape + sh::kLife));
    call_with_args(rdram, ctx, kStruckCue, {spot, 2});
    if (MEM_H(shape + sh::kLife) > 0) {
        meter(rdram, ctx, MEM_H(shape + sh::kLife));
    }
    const uint32_t boss = MEM_WU(spot + obj::kParent);
    if (boss == 0) {
        return;
    }
    // First-frame setup puts the swing at rest with amplitude 200, rock 0 and speed 75; struck
    // depends on these values to count a hit.
    if (first_frame(rdram, spot)) {
        MEM_H(shape + sh::kAlpha) = 64;
        set_word(rdram, slot, sp::kSpotTag, 12);
        set_word(rdram, slot, sp::kRockSpeed, 75);
        set_word(rdram, slot, sp::kRock, 0);
        set_word(rdram, slot, sp::kRockAmplitude, 200);
        MEM_WU(sp::kSpotHintTimer) = 0;
    }
    const uint32_t boss_shape = shape_of(rdram, boss);
    const uint32_t boss_pose = MEM_WU(boss + obj::kPose);
    // Copies the first three words of the boss shape and the first three halfwords of its pose, so
    // the spot follows the boss every frame.
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_WU(shape + i) = MEM_WU(boss_shape + i);
    }
    for (uint32_t i = 0; i < 6; i += 2) {
        MEM_HU(pose + i) = MEM_HU(boss_pose + i);
    }
    const uint8_t c = MEM_BU(shape + sh::k0x5D);
    // A struck byte of 0 or 30 leaves the swing alone.
    if (c != 0 && c != 30) {
        struck(rdram, ctx, spot, shape, slot, boss);
    }
}

extern "C" void func_80072C80(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t claw = reg32(ctx, a0), shape = reg32(ctx, a1), ai = reg32(ctx, a2), pose = reg32(ctx, a3);
    const uint32_t boss = MEM_WU(claw + obj::kParent);
    if (boss == 0) {
        return;
    }
    const uint32_t slot = MEM_WU(claw + obj::kScratch);
    const uint32_t boss_shape = shape_of(rdram, boss);
    const uint32_t boss_pose = MEM_WU(boss + obj::kPose);
    // The boss's 0x80000000 bit in flags2 is passed on to the claw; nothing here ever clears it on
    // the claw.
    if ((MEM_WU(boss + obj::kFlags2) & 0x80000000u) != 0) {
        set_bits(rdram, claw + obj::kFlags2, 0x80000000u);
    }
    if (first_frame(rdram, claw)) {
        set_word(rdram, slot, sp::kAttackTimer, 0);
    }
    MEM_HU(pose + ps::kPitch) = MEM_HU(boss_pose + ps::kPitch);
    MEM_HU(pose + ps::kHeading) = MEM_HU(boss_pose + ps::kHeading);
    const uint8_t c = state_of(rdram, boss_shape);
    // A nonzero boss state is taken over only by a resting claw, so a claw in the middle of a
    // punch finishes before following the boss.
    if (c != 0 && resting(state_of(rdram, shape))) {
        set_state(rdram, shape, c);
    }
    // Each frame starts with k0x68 at -1 and the attack list bit cleared. Aim, punch and the
    // close-range swipe below set them again on the frames they act.
    MEM_H(shape + sh::k0x68) = -1;
    set_attack_list(rdram, ctx, claw, false);
    switch (state_of(rdram, shape)) {
    case 0:
    case 17:
    case 18:
    case 30:
    // State 30 also rests at the model point, but resting() does not list it, so a claw in state
    // 30 takes no new boss state.
    case 35: rest_at_point(rdram, ctx, shape, pose, boss); break;
    case sp::kAim: aim(rdram, ctx, claw, shape, slot, boss); break;
    case sp::kPunch: punch(rdram, ctx, claw, shape, slot, boss); break;
    case sp::kPullBack: pull_back(rdram, shape, slot, boss); break;
    default: break;
    }
    if (word(rdram, slot, sp::kAttackTimer) > 0) {
        set_word(rdram, slot, sp::kAttackTimer, word(rdram, slot, sp::kAttackTimer) - 1);
    }
    const uint8_t own = state_of(rdram, shape);
    // When the timer has run out and the claw is in state 0, 17 or 18, a target closer than 300
    // draws an animation-25 swipe. The timer is then reset to 30, so swipes are at least 30 frames
    // apart.
    if (word(rdram, slot, sp::kAttackTimer) <= 0 && (own == 0 || own == 17 || own == 18)) {
        const uint32_t target = ai != 0 ? MEM_WU(ai + cr::kTarget) : 0;
        if (target != 0 && flat_distance(rdram, ctx, shape, shape_of(rdram, target)) < 300) {
            MEM_H(shape + sh::k0x68) = 5;
            request_anim(rdram, claw, 25);
            set_word(rdram, slot, sp::kAttackTimer, 30);
        }
    }
    // In the boss's late dying state, each claw spawns two objects at its shape and marks itself
    // dead.
    if (state_of(rdram, boss_shape) == s::kDyingLate) {
        spawn_at_shape(rdram, ctx, shape, 6, 102);
        spawn_at_shape(rdram, ctx, shape, 7, 34);
        set_bits(rdram, claw + obj::kFlags, obj::flag::kDead);
    }
}

extern "C" void func_80073358(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t piece = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    // On its first frame the piece takes a heading from its life halfword, moves out along it at a
    // random speed and rises at a random speed.
    if (first_frame(rdram, piece)) {
        const int32_t h = MEM_H(shape + sh::kLife);
        MEM_H(pose + ps::kHeading) = static_cast<int16_t>(h);
        MEM_H(shape + sh::kAlpha) = 64;
        // Each speed is 8192 plus 1024 times rand_below(8); a draw of 3 gives 11264.
        const int32_t sx = static_cast<int32_t>(rand_below(rdram, ctx, 8)) * 1024 + 8192;
        MEM_W(shape + sh::kVelX) = mul(sx, sine(rdram, h)) / 4095;
        const int32_t sy = static_cast<int32_t>(rand_below(rdram, ctx, 8)) * 1024 + 8192;
        MEM_W(shape + sh::kVelY) = mul(sy, cosine(rdram, h)) / 4095;
        MEM_W(shape + sh::kVelZ) = static_cast<int32_t>(rand_below(rdram, ctx, 8)) * 1024 + 8192;
        for (uint32_t field : {ps::kRoll, ps::kPitch}) {
            MEM_H(pose + field) = static_cast<int16_t>(rand_below(rdram, ctx, 4095));
        }
        // This random heading below 512 replaces the life heading on the pose only. The velocity
        // has already been set from the life heading, so the model faces away from its path.
        MEM_H(pose + ps::kHeading) = static_cast<int16_t>(rand_below(rdram, ctx, 512));
        for (uint32_t field : {ps::kScaleX, ps::kScaleY, ps::kScaleZ}) {
            MEM_H(pose + field) = static_cast<int16_t>(rand_below(rdram, ctx, 512) + 512);
        }
    }
    // The piece dies once the halfword at k0x68 reaches its Z word.
    if (MEM_H(shape + sh::k0x68) >= MEM_W(shape + sh::kZ)) {
        set_bits(rdram, piece + obj::kFlags, obj::flag::kDead);
    }
    // Each frame, pitch and heading turn by 250 plus a random amount below 250.
    add_half(rdram, pose + ps::kPitch, static_cast<int32_t>(rand_below(rdram, ctx, 250)) + 250);
    add_half(rdram, pose + ps::kHeading, static_cast<int32_t>(rand_below(rdram, ctx, 250)) + 250);
}
