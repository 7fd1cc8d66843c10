// Objects that fly: projectiles carried at a creature's model point and thrown at its
// target, a leaper, a bubble, and a glider along a fixed path of the level.
#include <cmath>
#include <cstdlib>

#include "handlers.h"

#include <vantor/translated_code.h>

using namespace game;
using namespace game::creatures;
using namespace game::creatures::handlers;
using namespace game::creatures::detail;
using namespace mips_reg;

namespace {

// func_800535C0 compares the glider's height with this point's third word and steps the glider by
// 1/800 of the span between the two points each frame.
inline constexpr uint32_t kGlideFrom = 0x80096F88; // three words, 1/1024 units
inline constexpr uint32_t kGlideTo = 0x80096F94;

// The integer root of a quotient: the hardware root, or the game's software root where the
// hardware one gives not-a-number.
int32_t root_of(uint8_t* rdram, MipsContext* ctx, int32_t value) {
    // The square root of a negative value is not-a-number, so negative quotients go to
    // kSoftwareRoot. The value is passed in f12 and the result comes back in f0.
    double root = std::sqrt(static_cast<double>(value));
    if (std::isnan(root)) {
        ctx->f[12].d = static_cast<double>(value);
        call_function(rdram, ctx, kSoftwareRoot);
        root = ctx->f[0].d;
    }
    // The double is converted by trunc_w after either root.
    return trunc_w(root);
}

// The throw of a carried projectile at the target of its holder's creature record.
void throw_at_target(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t holder,
                     uint32_t target) {
    const uint32_t ts = MEM_WU(target + obj::kShape);
    // far is the flat distance to the target, and dz is the projectile's height above the target,
    // computed with a wrapping subtraction.
    const int32_t far = flat_distance(rdram, ctx, shape, ts);
    const int32_t dz = static_cast<int32_t>(MEM_WU(shape + sh::kZ) - MEM_WU(ts + sh::kZ));
    set_flags(rdram, object, obj::flag::kPoseEffect0);
    MEM_WU(object + obj::kFlags2) = MEM_WU(object + obj::kFlags2) | 0x20000;
    add_wanted(rdram, object, 0x322);
    relink(rdram, ctx, object);
    // The holder's link and, further down, the projectile's own parent link are both cleared. On
    // its next frame carried_projectile then finds no holder and takes the free-flight path.
    MEM_WU(holder + obj::kParent) = 0;
    const int32_t g = gravity(rdram);
    // A gravity of zero breaks before any division by it.
    if (g == 0) {
        do_break(0x800549D4);
    }
    int32_t t = 0;
    // Above the target: the fall time is the root of 2*dz/g, gravity is on and no vertical speed
    // is set. For example, dz 2000 with g 10 gives 400, so t is 20.
    if (dz > 0) {
        t = root_of(rdram, ctx, div_s32(static_cast<int32_t>(2u * static_cast<uint32_t>(dz)), g).quotient);
        set_flags(rdram, object, obj::flag::kGravity);
    } else {
        // At or below the target: with the same formula on the height difference, the upward speed
        // is difference/t. For example, a difference of 2000 with g 10 gives t 20 and a vertical
        // speed of 100, and gravity is turned off.
        const int32_t up = static_cast<int32_t>(0u - static_cast<uint32_t>(dz));
        t = root_of(rdram, ctx, div_s32(static_cast<int32_t>(2u * static_cast<uint32_t>(up)), g).quotient);
        if (t != 0) {
            MEM_W(shape + sh::kVelZ) = div_s32(up, t).quotient;
            clear_flags(rdram, object, obj::flag::kGravity);
        } else {
            // A target level with the projectile (or less than half a gravity step above it):
            // no vertical speed of its own, it falls.
            set_flags(rdram, object, obj::flag::kGravity);
        }
    }
    const int32_t heading = MEM_H(MEM_WU(holder + obj::kPose) + ps::kHeading);
    const int32_t s = sine(rdram, static_cast<uint32_t>(heading));
    const int32_t c = cosine(rdram, static_cast<uint32_t>(heading));
    // Adding 3 keeps the divisor positive when t is 0.
    const int32_t divisor = std::abs(t) + 3;
    // Each horizontal component is -(sine or cosine times far) shifted right by 4, then divided by
    // the divisor, along the holder's heading. For example, s 1024, far 300 and t 20 give
    // -19200/23, which is -834.
    int32_t vx = div_s32(sra((0u - static_cast<uint32_t>(s)) * static_cast<uint32_t>(far), 4), divisor).quotient;
    int32_t vy = div_s32(sra((0u - static_cast<uint32_t>(c)) * static_cast<uint32_t>(far), 4), divisor).quotient;
    MEM_WU(object + obj::kParent) = 0;
    clear_flags(rdram, object, obj::flag::kDamping);
    // If either component comes out below half the magnitude of its sine or cosine, both are
    // replaced by half the negated sine and cosine. This gives a minimum throw along the heading.
    if (std::abs(vx) < (std::abs(s) >> 1)) {
        vx = -s / 2;
        vy = -c / 2;
    }
    if (std::abs(vy) < (std::abs(c) >> 1)) {
        vx = -s / 2;
        vy = -c / 2;
    }
    MEM_W(shape + sh::kVelX) = vx;
    MEM_W(shape + sh::kVelY) = vy;
}

// The frame of a carried projectile; `second` picks the variant that turns into a kind-9
// object instead of bursting into pieces.
void carried_projectile(uint8_t* rdram, MipsContext* ctx, bool second) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    // First-frame setup. The second variant also takes model and size from kModelAndSize with a
    // radius of 50; the first sets 0x68 to 5. Both get a life of 50.
    if (is_new(rdram, object)) {
        if (second) {
            set_reg32(ctx, a0, object);
            set_reg32(ctx, a1, shape);
            set_reg32(ctx, a3, pose);
            call_function(rdram, ctx, kModelAndSize);
            MEM_H(shape + sh::kRadius) = 50;
            MEM_H(shape + sh::kCentre) = 0;
        } else {
            MEM_H(shape + sh::k0x68) = 5;
        }
        MEM_H(shape + sh::kLife) = 50;
    }
    // Life drops every frame, so a projectile set to 50 on frame 1 reads 49 there and ends on
    // frame 50 when it reaches 0, held or not.
    MEM_H(shape + sh::kLife) = static_cast<int16_t>(MEM_H(shape + sh::kLife) - 1);
    const uint32_t holder = MEM_WU(object + obj::kParent);
    // Ending: the second variant spawns via kSpawnAtShape with shape, 9 and 6, the first plays
    // sound 746, and both are killed.
    auto end = [&] {
        if (second) {
            call_with_args(rdram, ctx, kSpawnAtShape, {shape, 9, 6});
        } else {
            sound(rdram, ctx, 746, object);
        }
        kill(rdram, object);
    };
    if (MEM_H(shape + sh::kLife) < 1) {
        end();
        // When a projectile still held expires, the holder's parent word is cleared as well.
        if (holder != 0) {
            MEM_WU(holder + obj::kParent) = 0;
        }
        return;
    }
    // While held: if the holder's shape byte 0x6C is 26 and its creature record has a target, the
    // throw happens. The projectile is still placed at model point 4 in this frame, so the throw
    // starts from there.
    if (holder != 0) {
        const uint32_t hs = MEM_WU(holder + obj::kShape);
        if (MEM_BU(hs + sh::k0x6C) == 26) {
            const uint32_t target = target_of(rdram, MEM_WU(holder + obj::kCreature));
            if (target != 0) {
                throw_at_target(rdram, ctx, object, shape, holder, target);
            }
        }
        Point p{};
        if (model_point(rdram, ctx, holder, 4, p)) {
            // Model point coordinates are shifted left by 10 into the shape's 1/1024 position
            // units.
            MEM_WU(shape + sh::kX) = static_cast<uint32_t>(p[0]) << 10;
            MEM_WU(shape + sh::kY) = static_cast<uint32_t>(p[1]) << 10;
            MEM_WU(shape + sh::kZ) = static_cast<uint32_t>(p[2]) << 10;
        }
        MEM_H(pose + ps::kHeading) = MEM_H(MEM_WU(holder + obj::kPose) + ps::kHeading);
        return;
    }
    // In flight, while 0x68 is not negative and byte 0x5A is zero, the pitch drops by 0x113 each
    // frame.
    if (MEM_H(shape + sh::k0x68) >= 0 && MEM_BU(shape + sh::k0x5A) == 0) {
        MEM_H(pose + ps::kPitch) = static_cast<int16_t>(MEM_H(pose + ps::kPitch) - 0x113);
        return;
    }
    if (second) {
        end();
        return;
    }
    // Landed first variant: one 7/42 spawn, sound 746 and eight 6/156 spawns, then it is killed.
    spawn_at_shape(rdram, ctx, shape, 7, 42);
    sound(rdram, ctx, 746, object);
    for (int i = 0; i < 8; i++) {
        spawn_at_shape(rdram, ctx, shape, 6, 156);
    }
    kill(rdram, object);
}

} // namespace

extern "C" void func_800549D4(uint8_t* rdram, MipsContext* ctx) {
    carried_projectile(rdram, ctx, false);
}

extern "C" void func_80055454(uint8_t* rdram, MipsContext* ctx) {
    carried_projectile(rdram, ctx, true);
}

extern "C" void func_800547E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    // Launched: the pose bytes it sets on its jump. One created before any player exists
    // waits unchanged until one does, and then jumps.
    if (is_new(rdram, object) || MEM_BU(pose + ps::kTrail1) != 2) {
        // With no player shape the frame returns here, before the landing test and the roll spin.
        const uint32_t player = nearest_player(rdram, ctx, shape);
        const uint32_t target = player != 0 ? MEM_WU(player + obj::kShape) : 0;
        if (target == 0) {
            return;
        }
        // s is a random speed scale from 0 to 1023, and a is the 12-bit angle of the offset from
        // the player to the leaper.
        const uint32_t s = rand16(rdram, ctx) & 0x3FF;
        const uint32_t a = static_cast<uint32_t>(angle_of(
                               rdram, ctx, static_cast<int32_t>(MEM_WU(shape + sh::kX) - MEM_WU(target + sh::kX)),
                               static_cast<int32_t>(MEM_WU(shape + sh::kY) - MEM_WU(target + sh::kY)))) &
                           0xFFF;
        random_sound(rdram, ctx, 608, 609, object);
        // Each horizontal speed is -(sine or cosine times s)/512. For example, s 512 gives exactly
        // the negated sine and cosine. The upward speed is always 0x19000.
        MEM_W(shape + sh::kVelZ) = 0x19000;
        MEM_W(shape + sh::kVelX) = -static_cast<int32_t>(static_cast<uint32_t>(sine(rdram, a)) * s) / 512;
        MEM_W(shape + sh::kVelY) = -static_cast<int32_t>(static_cast<uint32_t>(cosine(rdram, a)) * s) / 512;
        // Trail1 set to 2 marks the leaper as launched, so later frames skip this block.
        MEM_BU(pose + ps::kTrail0) = 1;
        MEM_BU(pose + ps::kTrail1) = 2;
        MEM_H(shape + sh::k0x68) = 10;
        MEM_H(shape + sh::kRadius) = 75;
    }
    const uint32_t floor = MEM_BU(shape + sh::k0x5A);
    // It lands when byte 0x5A is set or 0x68 is -1, and its vertical speed is 0 or below. Two
    // spawns are raised by half the radius, and the extra 7/69 spawn happens only when byte 0x5A
    // is set.
    if ((floor != 0 || MEM_H(shape + sh::k0x68) == -1) && MEM_W(shape + sh::kVelZ) < 1) {
        stop_sounds(rdram, ctx, object);
        random_sound(rdram, ctx, 610, 611, object);
        const int32_t raise = MEM_H(shape + sh::kRadius) >> 1;
        spawn_raised(rdram, ctx, shape, raise, 7, 34);
        spawn_raised(rdram, ctx, shape, raise, 7, 42);
        if (MEM_BU(shape + sh::k0x5A) != 0) {
            spawn_at_shape(rdram, ctx, shape, 7, 69);
        }
        kill(rdram, object);
    }
    // The roll turns by 5000 every frame that passes the player check, including the frame of the
    // kill.
    MEM_H(pose + ps::kRoll) = static_cast<int16_t>(MEM_H(pose + ps::kRoll) + 5000);
}

// First frame: alpha 160, radius 100, life 80, and the height is raised by 0x7800.
extern "C" void func_80056BBC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    if (is_new(rdram, object)) {
        MEM_H(shape + sh::kAlpha) = 160;
        MEM_H(shape + sh::kRadius) = 100;
        MEM_H(shape + sh::kLife) = 80;
        MEM_H(shape + sh::k0x68) = 5;
        MEM_WU(shape + sh::kZ) = MEM_WU(shape + sh::kZ) + 0x7800u;
    }
    int32_t life = MEM_H(shape + sh::kLife) - 1;
    // If 0x68 reads -1, life is capped at 24 so the shrinking starts at once. 0x68 is reset to 2
    // every frame, so only a -1 written since the previous frame triggers the cap.
    if (MEM_H(shape + sh::k0x68) == -1 && life > 24) {
        life = 24;
    }
    MEM_H(shape + sh::kLife) = static_cast<int16_t>(life);
    MEM_H(shape + sh::k0x68) = 2;
    // During the last 24 frames, scale is life*40, and radius and alpha are life*4. For example,
    // life 24 gives 960, 96 and 96, life 1 gives 40, 4 and 4, and life 0 kills the object.
    if (life < 25) {
        MEM_H(pose + ps::kScaleX) = static_cast<int16_t>(life * 40);
        MEM_H(pose + ps::kScaleY) = static_cast<int16_t>(life * 40);
        MEM_H(shape + sh::kRadius) = static_cast<int16_t>(life * 4);
        MEM_H(shape + sh::kAlpha) = static_cast<int16_t>(life * 4);
        if (life <= 0) {
            kill(rdram, object);
        }
    }
}

extern "C" void func_800535C0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    // The glider has three phases, tested in order: near the end point, above the start height, or
    // travelling.
    const int32_t d = flat_distance(rdram, ctx, kGlideTo, shape);
    if (d < 100) {
        // Near the end: 0xC800 is added to the vertical speed every frame. A 7/17 spawn appears up
        // to 100 off in x and y, 300 up and in the glider's region, and the glider is killed above
        // 0x4E2000.
        MEM_W(shape + sh::kVelZ) = static_cast<int32_t>(MEM_WU(shape + sh::kVelZ) + 0xC800u);
        const int32_t dx = rand_below(rdram, ctx, 200) - 100;
        const int32_t dy = rand_below(rdram, ctx, 200) - 100;
        spawn_free(rdram, ctx, static_cast<int32_t>(MEM_WU(shape + sh::kX) + static_cast<uint32_t>(dx)),
                   static_cast<int32_t>(MEM_WU(shape + sh::kY) + static_cast<uint32_t>(dy)),
                   static_cast<int32_t>(MEM_WU(shape + sh::kZ) + 300u), 7, 17,
                   static_cast<uint32_t>(MEM_H(shape + sh::kRegion)));
        if (MEM_W(shape + sh::kZ) > 0x4E2000) {
            kill(rdram, object);
        }
    } else if (MEM_W(shape + sh::kZ) > MEM_W(kGlideFrom + 8)) {
        // Descending to the start height moves down 0xC800 a frame and returns before the heading
        // turn.
        MEM_WU(shape + sh::kZ) = MEM_WU(shape + sh::kZ) - 0xC800u;
        return;
    } else {
        // Travelling adds a truncated 1/800 of the span to each of the shape's first three words.
        // For example, a span of 100000 gives 125 a frame.
        for (uint32_t axis : {0u, 4u, 8u}) {
            const int32_t span = static_cast<int32_t>(MEM_WU(kGlideTo + axis) - MEM_WU(kGlideFrom + axis));
            MEM_WU(shape + axis) = MEM_WU(shape + axis) + static_cast<uint32_t>(span / 800);
        }
    }
    MEM_H(pose + ps::kHeading) = static_cast<int16_t>(MEM_H(pose + ps::kHeading) + 32);
}
