// The bouncing bomb that homes on the nearer player, the large and small bursts other
// behaviours call when something explodes, and small effect objects: the expanding ring, a
// one-shot spawner, a message countdown, a looping sound source and a translucent object.
#include "flying.h"

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

// Drives the bouncing bomb, the large and small explosion bursts, and five small effect routines,
// all working on emulated memory through the listed entry points. The bomb keeps a bounce count
// and launch speed in its data record and a state halfword in its shape. Each frame it drives
// itself along its heading; on each landing it turns toward the nearer player and bounces again.
// Every path that blows the bomb up goes through bomb_explodes, which removes the object before
// spawning its burst. The burst routines take a point and shape from the argument registers and
// spawn effects and pieces in the shape's region.
constexpr uint32_t kVibration = 0x80046750;     // a0 duration, a1 strength
constexpr uint32_t kRandomSound = 0x8005DBB8;   // a0 low, a1 high, a2 emitter
constexpr uint32_t kOpenMessage = 0x8005FAD8;   // a0 message
constexpr uint32_t kNearestPlayer = 0x800609A8; // a0 point: v0 the nearer player
constexpr uint32_t kSteer = 0x80045BE8;         // a0 shape, a1 target shape, a2 pose, a3 rate
constexpr uint32_t kDistance = 0x80060528;      // a0, a1 points: v0 whole units
constexpr uint32_t kSpawnAtPoint = 0x8006C6A4;  // a0 whole-unit point, a1 kind, a2 type, a3 region
constexpr uint32_t kSpawnAtShape = 0x8006C508;  // a0 shape, a1 kind, a2 type
constexpr uint32_t kStopSounds = 0x8005DDC4;    // a0 emitter, a1 255, a2 -1: every sound
constexpr uint32_t kWreckExploded = 0x800A4E68; // byte

// The bomb's data record (slot 7).
constexpr uint32_t kBouncesLeft = 0x00; // signed word
constexpr uint32_t kLaunch = 0x08;      // signed word: vertical speed of each bounce

// State halfword at shape offset 0x68. kFlying is rewritten every frame and kBounced marks the
// frame of a relaunch. kOver removes the bomb, and kDetonate explodes it when seen while the bomb
// is off the ground.
enum BombState : int16_t { kOver = 0, kBounced = 4, kFlying = 5, kDetonate = -1 };

void vibration(uint8_t* rdram, MipsContext* ctx, uint32_t duration, uint32_t strength) {
    call_with_args(rdram, ctx, kVibration, {duration, strength});
}

void spawn_at_point(uint8_t* rdram, MipsContext* ctx, uint32_t point, uint32_t kind, uint32_t type, int32_t region) {
    call_with_args(rdram, ctx, kSpawnAtPoint, {point, kind, type, static_cast<uint32_t>(region)});
}

uint32_t spawn_at_shape(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t kind, uint32_t type) {
    return call_with_args(rdram, ctx, kSpawnAtShape, {shape, kind, type});
}

// Removes the object first, then spawns piece type 11 at the shape, plays sound 905 from the same
// object and gives the full shake the large burst uses.
void bomb_explodes(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape) {
    remove(rdram, object);
    spawn_at_shape(rdram, ctx, shape, obj::kind::kPiece, 11);
    sound_for(rdram, ctx, 905, object);
    vibration(rdram, ctx, 10, 200);
}

} // namespace

// Large burst: a shake, sound 905 from the emitter, then two effects (34, 42) and thirteen pieces
// at the point, all in the region of the given shape. The pieces are one 114 and four rounds of
// 112, 113 and 115.
extern "C" void func_80075400(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t emitter = reg32(ctx, a0), point = reg32(ctx, a1), shape = reg32(ctx, a2);
    const int32_t region = half(rdram, shape + s::kRegion);
    vibration(rdram, ctx, 10, 200);
    sound_for(rdram, ctx, 905, emitter);
    spawn_at_point(rdram, ctx, point, obj::kind::kEffect, 34, region);
    spawn_at_point(rdram, ctx, point, obj::kind::kEffect, 42, region);
    spawn_at_point(rdram, ctx, point, obj::kind::kPiece, 114, region);
    for (int i = 0; i < 4; i++) {
        for (uint32_t type : {112u, 113u, 115u}) {
            spawn_at_point(rdram, ctx, point, obj::kind::kPiece, type, region);
        }
    }
}

// Small burst: the same shake but no sound, then eight pieces of type 117 followed by eight of
// type 118.
extern "C" void func_80075510(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0), shape = reg32(ctx, a1);
    const int32_t region = half(rdram, shape + s::kRegion);
    vibration(rdram, ctx, 10, 200);
    for (uint32_t type : {117u, 118u}) {
        for (int i = 0; i < 8; i++) {
            spawn_at_point(rdram, ctx, point, obj::kind::kPiece, type, region);
        }
    }
}

extern "C" void func_80075694(uint8_t* rdram, MipsContext* ctx) {
    const Self self(rdram, ctx);
    const uint32_t object = self.object, shape = self.shape, pose = self.pose, data = self.data;
    const uint32_t parent = MEM_WU(object + obj::kParent);
    // Without a parent that has a pose, the bomb does nothing this frame, not even count down its
    // life.
    if (parent == 0 || pose_of(rdram, parent) == 0) {
        return;
    }
    // A rise of 76800 now and on every bounce, and five bounces before a landing explodes it.
    if (first_frame(rdram, object)) {
        MEM_W(shape + s::kVelZ) = 76800;
        MEM_W(data + kBouncesLeft) = 5;
        MEM_W(data + kLaunch) = 76800;
        set_half(rdram, shape + s::k0x68, kFlying);
    }
    // Horizontal velocity is rebuilt from the heading every frame, so steering only has to turn
    // the pose.
    const uint32_t heading = static_cast<uint32_t>(half(rdram, pose + po::kHeading));
    MEM_W(shape + s::kVelX) = -2 * sine(rdram, heading);
    MEM_W(shape + s::kVelY) = -2 * cosine(rdram, heading);
    add_half(rdram, pose + po::kPitch, 100);
    add_half(rdram, shape + s::kLife, -1);
    if (half(rdram, shape + s::kLife) == 0) {
        set_half(rdram, shape + s::k0x68, kOver);
    }
    if (half(rdram, shape + s::k0x68) == kOver) {
        remove(rdram, object);
    }

    const bool contact = MEM_BU(shape + s::k0x5A) != 0;
    // Detonation is checked before the state is overwritten with kFlying below. It therefore acts
    // only if written since this routine last ran, and only while not touching ground.
    if (half(rdram, shape + s::k0x68) == kDetonate && !contact) {
        bomb_explodes(rdram, ctx, object, shape);
        return;
    }
    set_half(rdram, shape + s::k0x68, kFlying);
    // Landing is handled only on contact while not rising; a positive vertical speed means a
    // bounce has just begun.
    if (!contact || MEM_W(shape + s::kVelZ) > 0) {
        return;
    }
    set_reg32(ctx, a0, shape);
    call_function(rdram, ctx, kNearestPlayer);
    const uint32_t player = reg32(ctx, v0);
    // The count is read before it drops. Starting from 5, landings with 5, 4, 3, 2 and 1 left
    // bounce; the sixth landing finds 0 and explodes.
    const int32_t left = MEM_W(data + kBouncesLeft);
    MEM_W(data + kBouncesLeft) = left - 1;
    if (left == 0) {
        bomb_explodes(rdram, ctx, object, shape);
        return;
    }
    // With a nearer player, the bomb turns toward it at rate 1024 and explodes at once when under
    // 200 whole units away. With none, it bounces on its current heading.
    if (player != 0) {
        const uint32_t target = shape_of(rdram, player);
        call_with_args(rdram, ctx, kSteer, {shape, target, pose, 1024});
        if (static_cast<int32_t>(call_with_args(rdram, ctx, kDistance, {target, shape})) < 200) {
            bomb_explodes(rdram, ctx, object, shape);
            return;
        }
    }
    // Bounce: a random sound from 913 to 915 and the stored launch speed as the new rise. Contact
    // is cleared so the next landing is seen afresh.
    call_with_args(rdram, ctx, kRandomSound, {913, 915, object});
    MEM_W(shape + s::kVelZ) = MEM_W(data + kLaunch);
    MEM_BU(shape + s::k0x5A) = 0;
    set_half(rdram, shape + s::k0x68, kBounced);
    vibration(rdram, ctx, 5, 10);
}

// Expanding ring: scale starts at 64 and grows 128 per axis each frame, while alpha loses 16.
// Alpha runs 239, 223 ... 15, so the ring is removed on its fifteenth frame at scale 1984.
extern "C" void func_800755A4(uint8_t* rdram, MipsContext* ctx) {
    const Self self(rdram, ctx);
    if (first_frame(rdram, self.object)) {
        set_half(rdram, self.shape + s::kAlpha, 255);
        for (uint32_t f : {po::kScaleX, po::kScaleY, po::kScaleZ}) {
            set_half(rdram, self.pose + f, 64);
        }
    }
    for (uint32_t f : {po::kScaleX, po::kScaleY, po::kScaleZ}) {
        add_half(rdram, self.pose + f, 128);
    }
    add_half(rdram, self.shape + s::kAlpha, -16);
    if (static_cast<uint32_t>(half(rdram, self.shape + s::kAlpha)) <= 16) {
        remove(rdram, self.object);
    }
}

// One-shot spawner: puts piece type 102 at its shape and removes itself on the same frame.
extern "C" void func_80075658(uint8_t* rdram, MipsContext* ctx) {
    const Self self(rdram, ctx);
    spawn_at_shape(rdram, ctx, self.shape, obj::kind::kPiece, 102);
    remove(rdram, self.object);
}

// Opens message 56 only on the frame life reaches exactly 0. The object is not removed and keeps
// counting down afterwards.
extern "C" void func_80075624(uint8_t* rdram, MipsContext* ctx) {
    const Self self(rdram, ctx);
    add_half(rdram, self.shape + s::kLife, -1);
    if (half(rdram, self.shape + s::kLife) == 0) {
        set_reg32(ctx, a0, 56);
        call_function(rdram, ctx, kOpenMessage);
    }
}

// First frame: zeroes the centre, multiplies the radius by 25 and starts sound 916. After that,
// while the wreck-exploded byte is nonzero, it stops every sound it emits, and it does so again
// each frame.
extern "C" void func_800758A0(uint8_t* rdram, MipsContext* ctx) {
    const Self self(rdram, ctx);
    if (first_frame(rdram, self.object)) {
        set_half(rdram, self.shape + s::kCentre, 0);
        set_half(rdram, self.shape + s::kRadius, mul(half(rdram, self.shape + s::kRadius), 25));
        sound_for(rdram, ctx, 916, self.object);
    }
    if (MEM_BU(kWreckExploded) != 0) {
        call_with_args(rdram, ctx, kStopSounds, {self.object, 255, 0xFFFFFFFFu});
    }
}

// Sets alpha 100 on the shape passed in a1 each time it runs.
extern "C" void func_8007B028(uint8_t* rdram, MipsContext* ctx) {
    set_half(rdram, reg32(ctx, a1) + s::kAlpha, 100);
}
