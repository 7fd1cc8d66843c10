// The artillery of an arena: a cannon fired by its fuse, a turret fired on request, and the
// pods they throw, which burst into shards, smoke and what they carry.
#include <game/bosses/functions.h>
#include <game/logic/objects.h>

using namespace game;
using namespace game::bosses;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;

namespace {

// Set to 1 when a type-153 pod lands, and cleared by the fuse handler on each frame it is allowed
// to advance; while it is set, the fuse handler sets bit 0x8 of its own flags and clears it
// otherwise.
inline constexpr uint32_t kPodLanded = 0x800A3917; // byte: a type-153 pod has landed
inline constexpr uint32_t kShardModel = 0x80090014;
// A pod keeps falling while its z is above this; 260000 is about 254 whole units.
inline constexpr int32_t kFloor = 260000; // the arena floor, 1/1024 units
// Written over the cannon's trigger when it fires, so a trigger that stays negative fires one shot
// rather than one a frame.
inline constexpr int16_t kFired = -1000;

struct Args {
    uint32_t object, shape, pose;
};
// Register a2 is not read by these handlers.
Args args_of(MipsContext* ctx) {
    return {reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a3)};
}
bool is_new(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}
// The table holds 4096 halfwords, one per 12-bit angle; masking wraps any angle, and cosine reads
// a quarter turn (1024) ahead.
int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 4095));
}
int32_t cosine(uint8_t* rdram, uint32_t angle) {
    return sine(rdram, angle + 1024);
}
uint32_t region_of(uint8_t* rdram, uint32_t shape) {
    return static_cast<uint32_t>(MEM_H(shape + sh::kRegion));
}
// Fills buffer with the model point's three whole-unit words; on false (v0 of -1) the buffer is
// left unused by every caller.
bool model_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t code, uint32_t buffer) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, code);
    set_reg32(ctx, a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    return reg32s(ctx, v0) != -1;
}
void sound(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t emitter) {
    call_with_args(rdram, ctx, kSound, {id, emitter});
}
void rumble(uint8_t* rdram, MipsContext* ctx, uint32_t strength) {
    // Every rumble here lasts 10; only the strength differs.
    call_with_args(rdram, ctx, kRumble, {10, strength});
}
uint32_t at_point(uint8_t* rdram, MipsContext* ctx, uint32_t buffer, uint32_t kind, uint32_t type, uint32_t region) {
    return call_with_args(rdram, ctx, kSpawnAtPoint, {buffer, kind, type, region});
}
// Tilts the shot to pitch -770 along the firer's heading; a failed spawn or a shot without a pose
// is skipped.
void aim_shot(uint8_t* rdram, uint32_t shot, int32_t heading) {
    const uint32_t pose = shot != 0 ? MEM_WU(shot + obj::kPose) : 0;
    if (pose != 0) {
        MEM_H(pose + ps::kPitch) = -770;
        MEM_H(pose + ps::kHeading) = static_cast<int16_t>(heading);
    }
}

// Kind 2 type 18 creatures and kind 6 type 66 pods in list 1, counted up to two.
int count_pods_and_creatures(uint8_t* rdram) {
    int found = 0;
    uint32_t next = MEM_WU(obj::list_head(1));
    // Counting stops at two, since the only caller asks whether fewer than two exist; the next
    // link is read before the object is examined.
    while (next != 0 && found < 2) {
        const uint32_t object = next;
        next = MEM_WU(object + obj::list_next(1));
        // Bits 8 to 23 hold kind then type: 0x212 is kind 2 type 18 and 0x642 is kind 6 type 66.
        const uint32_t kind_type = (MEM_WU(object + obj::kKindTypeWord) >> 8) & 0xFFFF;
        if (kind_type == 0x212 || kind_type == 0x642) {
            found++;
        }
    }
    return found;
}

// Each frame the pod falls; on the first frame its z is at or below the floor it rumbles, spawns
// four shards, smoke (kind 7 type 34) at two heights and its cargo, then marks itself dead, so
// landing happens once.
void pod(uint8_t* rdram, MipsContext* ctx, bool carries_creature) {
    const Args a = args_of(ctx);
    const uint32_t type = MEM_BU(a.object + obj::kType);
    // Creature pods clear their two trail bytes only on their first update.
    if (carries_creature && is_new(rdram, a.object)) {
        MEM_BU(a.pose + ps::kTrail0) = 0;
        MEM_BU(a.pose + ps::kTrail1) = 0;
    }
    MEM_H(a.shape + sh::kLife) = 100;
    // Gravity is 1484 per frame in 1/1024 units: a pod thrown up at 30720 rises for about 20
    // frames (30720 / 1484 ≈ 20.7) before it falls.
    MEM_W(a.shape + sh::kVelZ) = MEM_W(a.shape + sh::kVelZ) - 1484;
    if (MEM_W(a.shape + sh::kZ) > kFloor) {
        return;
    }
    if (carries_creature) {
        sound(rdram, ctx, 887, a.object);
        rumble(rdram, ctx, 100);
    } else {
        rumble(rdram, ctx, 200);
    }
    // One shape radius above the floor: a radius of 20 gives 20 * 1024 + 260000 = 280480.
    const uint32_t raised = static_cast<uint32_t>(MEM_H(a.shape + sh::kRadius)) * 1024u + kFloor;
    auto at_height = [&](uint32_t z, uint32_t kind, uint32_t t) {
        return call_with_args(rdram, ctx, kSpawnAtHeight, {a.shape, z, kind, t});
    };
    for (int i = 0; i < 4; i++) {
        const uint32_t shard = at_height(raised, 6, 12);
        // A shard without a pose record is left as it is.
        const uint32_t shard_pose = shard != 0 ? MEM_WU(shard + obj::kPose) : 0;
        if (shard_pose != 0) {
            MEM_WU(shard_pose + ps::kModel) = kShardModel;
        }
    }
    if (carries_creature) {
        at_height(raised, 7, 34);
        at_height(kFloor, 7, 34);
        const uint32_t creature = at_height(kFloor, 2, 18);
        const uint32_t their_pose = creature != 0 ? MEM_WU(creature + obj::kPose) : 0;
        if (their_pose != 0) {
            // The creature takes over the pod's look byte.
            MEM_BU(their_pose + ps::kLook) = MEM_BU(a.pose + ps::kLook);
        }
    } else {
        // A type-153 pod leaves a kind 6 type 69 object with its 0x68 set to 1 and bit 0x100 of
        // its second flags cleared; any other type leaves kind 6 type 11 instead.
        if (type == 153) {
            const uint32_t left = at_height(kFloor, 6, 69);
            sound(rdram, ctx, 879, a.object);
            MEM_BU(kPodLanded) = 1;
            // An object without a shape is left as it is.
            const uint32_t left_shape = left != 0 ? MEM_WU(left + obj::kShape) : 0;
            if (left_shape != 0) {
                MEM_H(left_shape + sh::k0x68) = 1;
                MEM_WU(left + obj::kFlags2) = MEM_WU(left + obj::kFlags2) & ~0x100u;
            }
        } else {
            at_height(kFloor, 6, 11);
            call_with_args(rdram, ctx, kRandomSound, {885, 886, a.object});
        }
        at_height(raised, 7, 34);
        at_height(kFloor, 7, 34);
    }
    MEM_WU(a.object + obj::kFlags) = MEM_WU(a.object + obj::kFlags) | obj::flag::kDead;
}

} // namespace

extern "C" void func_8006FFB0(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    // The scratch record holds the rest x, rest y, recoil step and recoil offset, in that order.
    const uint32_t rec = MEM_WU(a.object + obj::kScratch);
    const int32_t h = MEM_H(a.pose + ps::kHeading);
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    // On the first update it spawns a kind 6 type 65 child at model point 22 with the cannon as
    // parent, clears its trigger and stores its rest position.
    if (is_new(rdram, a.object)) {
        if (model_point(rdram, ctx, a.object, 22, buffer)) {
            call_with_args(rdram, ctx, kSpawnChild,
                           {MEM_WU(buffer) << 10, MEM_WU(buffer + 4) << 10, MEM_WU(buffer + 8) << 10, 6, 65, a.object});
        }
        MEM_H(a.shape + sh::k0x68) = 0;
        MEM_W(rec) = MEM_W(a.shape + sh::kX);
        MEM_W(rec + 4) = MEM_W(a.shape + sh::kY);
        MEM_W(rec + 8) = 0;
        MEM_W(rec + 0xC) = 0;
    }
    const int32_t trigger = MEM_H(a.shape + sh::k0x68);
    // Shape 0x68 is the trigger, which the fuse handler sets to -1; any negative value other than
    // kFired fires once.
    if (trigger < 0 && trigger != kFired) {
        MEM_H(a.shape + sh::k0x68) = kFired;
        if (model_point(rdram, ctx, a.object, 4, buffer)) {
            const uint32_t shot = call_with_args(
                rdram, ctx, kCreate, {MEM_WU(buffer) << 10, MEM_WU(buffer + 4) << 10, MEM_WU(buffer + 8) << 10, 6, 30});
            call_with_args(rdram, ctx, kRandomSound, {877, 878, a.object});
            rumble(rdram, ctx, 200);
            MEM_W(rec + 8) = 2;
            aim_shot(rdram, shot, h);
            at_point(rdram, ctx, buffer, 7, 49, region_of(rdram, a.shape));
            const uint32_t pod = at_point(rdram, ctx, buffer, 6, 153, region_of(rdram, a.shape));
            const uint32_t pod_shape = pod != 0 ? MEM_WU(pod + obj::kShape) : 0;
            if (pod_shape != 0) {
                // The pod flies against the heading's sine and cosine, scaled by 1.9: a sine of
                // 1000 gives a velocity x of -1900.
                MEM_W(pod_shape + sh::kVelX) = sine(rdram, static_cast<uint32_t>(h)) * -19 / 10;
                MEM_W(pod_shape + sh::kVelY) = cosine(rdram, static_cast<uint32_t>(h)) * -19 / 10;
                MEM_W(pod_shape + sh::kVelZ) = 30720;
            }
        }
    }
    // Recoil trace: the step of 2 takes the offset 2, 4, 6, 8, 10; at 10 the step turns to -1 and
    // the offset runs 9 down to 0.
    if (MEM_W(rec + 0xC) == 10) {
        MEM_W(rec + 8) = -1;
    }
    MEM_W(rec + 0xC) = MEM_W(rec + 0xC) + MEM_W(rec + 8);
    // Reaching 0 ends the recoil and reopens the trigger; idle frames pass here too, after the
    // trigger was read above. The fuse handler waits while the trigger is non-zero, so it can only
    // go again once the recoil is over.
    if (MEM_W(rec + 0xC) == 0) {
        MEM_W(rec + 0xC) = 0;
        MEM_W(rec + 8) = 0;
        MEM_H(a.shape + sh::k0x68) = 0;
    }
    // The offset moves the cannon along the heading's sine and cosine, opposite to the pod's
    // throw, so the barrel kicks back and returns.
    MEM_W(a.shape + sh::kX) = MEM_W(rec) + sine(rdram, static_cast<uint32_t>(h)) * MEM_W(rec + 0xC);
    MEM_W(a.shape + sh::kY) = MEM_W(rec + 4) + cosine(rdram, static_cast<uint32_t>(h)) * MEM_W(rec + 0xC);
}

extern "C" void func_80070270(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const uint32_t cannon = MEM_WU(a.object + obj::kParent);
    if (cannon == 0) {
        return;
    }
    const uint32_t cannon_shape = MEM_WU(cannon + obj::kShape);
    const uint32_t rec = MEM_WU(a.object + obj::kScratch);
    // The code is the cannon's model point where the current segment starts; the step counts
    // thirds along it.
    const uint32_t code = rec, step = rec + 4;
    if (is_new(rdram, a.object)) {
        MEM_W(code) = 22;
        MEM_W(step) = 0;
        MEM_W(rec + 8) = 0;
        MEM_H(a.pose + ps::kHeading) = MEM_H(MEM_WU(cannon + obj::kPose) + ps::kHeading);
    }
    MEM_WU(a.object + obj::kFlags) =
        MEM_BU(kPodLanded) != 0 ? (MEM_WU(a.object + obj::kFlags) | 0x8) : (MEM_WU(a.object + obj::kFlags) & ~0x8u);
    StackFrame frame(ctx, 0x30);
    const uint32_t p0 = frame.base() + 0x18, p1 = frame.base() + 0x24;
    // Each frame the fuse sits at the cannon's point 22, in 1/1024 units in the shape's first
    // three words.
    if (model_point(rdram, ctx, cannon, 22, p0)) {
        for (uint32_t i = 0; i < 12; i += 4) {
            MEM_WU(a.shape + i) = MEM_WU(p0 + i) << 10;
        }
    }
    // It advances only while its shape byte 0x5D is non-zero and the cannon's trigger is 0, that
    // is, not firing or recoiling.
    if (MEM_BU(a.shape + sh::k0x5D) == 0 || MEM_H(cannon_shape + sh::k0x68) != 0) {
        return;
    }
    if (MEM_W(code) == 22 && MEM_W(step) == 3) {
        sound(rdram, ctx, 876, a.object);
    }
    MEM_BU(kPodLanded) = 0;
    // Codes 22, 23 and 24 each take four spawning frames and one frame to move on; once the code
    // passes 24 it resets to 22, sets the cannon's trigger and clears 0x5D.
    if (MEM_W(code) > 24) {
        MEM_W(code) = 22;
        MEM_W(rec + 8) = 0;
        MEM_H(cannon_shape + sh::k0x68) = -1;
        MEM_BU(a.shape + sh::k0x5D) = 0;
    } else if (MEM_W(step) > 3) {
        MEM_W(step) = 0;
        MEM_W(code) = MEM_W(code) + 1;
    } else if (model_point(rdram, ctx, cannon, MEM_WU(code), p0) &&
               model_point(rdram, ctx, cannon, MEM_WU(code) + 1, p1)) {
        const int32_t n = MEM_W(step);
        uint32_t at[3];
        for (uint32_t i = 0; i < 3; i++) {
            // With p0 x of 10 and p1 x of 16, along is 6144 / 3 = 2048, so step 2 spawns at 10240
            // + 4096 = 14336, 14 whole units.
            const int32_t along = static_cast<int32_t>((MEM_WU(p1 + 4 * i) - MEM_WU(p0 + 4 * i)) * 1024u) / 3;
            at[i] = (MEM_WU(p0 + 4 * i) << 10) + static_cast<uint32_t>(n) * static_cast<uint32_t>(along);
        }
        call_with_args(rdram, ctx, kSpawnFree, {at[0], at[1], at[2], 7, 48, region_of(rdram, a.shape)});
        MEM_W(step) = n + 1;
    }
}

extern "C" void func_800704C4(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    if (is_new(rdram, a.object)) {
        MEM_H(a.shape + sh::k0x68) = 0;
        MEM_W(a.object + obj::kWordD0) = -1;
        MEM_W(MEM_WU(a.object + obj::kScratch)) = 0;
    }
    // It fires only when byte E2 is 1 and word D0 is 0; writing -1 back consumes the request,
    // giving one shot per request.
    if (MEM_BU(a.object + obj::kByteE2) != 1 || MEM_W(a.object + obj::kWordD0) != 0) {
        return;
    }
    MEM_W(a.object + obj::kWordD0) = -1;
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    if (!model_point(rdram, ctx, a.object, 4, buffer)) {
        return;
    }
    const int32_t h = MEM_H(a.pose + ps::kHeading);
    const uint32_t region = region_of(rdram, a.shape);
    const uint32_t shot = at_point(rdram, ctx, buffer, 6, 30, region);
    sound(rdram, ctx, 882, a.object);
    rumble(rdram, ctx, 50);
    aim_shot(rdram, shot, h);
    at_point(rdram, ctx, buffer, 7, 49, region);
    uint32_t type = 154, pod_sound = 883;
    // One roll in two asks for a creature pod (type 66), granted only while list 1 holds fewer
    // than two such pods and type 18 creatures together.
    if (call_with_args(rdram, ctx, kRand, {2}) == 0 && count_pods_and_creatures(rdram) < 2) {
        sound(rdram, ctx, 511, a.object);
        type = 66;
        pod_sound = 884;
    }
    const uint32_t pod = at_point(rdram, ctx, buffer, 6, type, region);
    // The pod's sound is called with the pod as emitter even when the spawn returned 0.
    sound(rdram, ctx, pod_sound, pod);
    if (pod == 0) {
        return;
    }
    const uint32_t pod_shape = MEM_WU(pod + obj::kShape);
    if (pod_shape != 0) {
        // s runs from 37888 to 41984 in steps of 1024; s of 37888 and a sine of 2048 give a
        // velocity x of -(77594624 >> 14) = -4736.
        const uint32_t s = call_with_args(rdram, ctx, kRand, {5}) * 1024u + 37888u;
        MEM_W(pod_shape + sh::kVelX) =
            static_cast<int32_t>(0u - s * static_cast<uint32_t>(sine(rdram, static_cast<uint32_t>(h)))) >> 14;
        MEM_W(pod_shape + sh::kVelY) =
            static_cast<int32_t>(0u - s * static_cast<uint32_t>(cosine(rdram, static_cast<uint32_t>(h)))) >> 14;
        MEM_W(pod_shape + sh::kVelZ) = 30720;
    }
    const uint32_t pod_pose = MEM_WU(pod + obj::kPose);
    if (pod_pose != 0) {
        MEM_H(pod_pose + ps::kHeading) = static_cast<int16_t>(h);
    }
}

extern "C" void func_80070728(uint8_t* rdram, MipsContext* ctx) {
    // The landing spawns a kind 2 type 18 creature.
    pod(rdram, ctx, true);
}

extern "C" void func_80070B04(uint8_t* rdram, MipsContext* ctx) {
    // The landing spawns debris by pod type.
    pod(rdram, ctx, false);
}
