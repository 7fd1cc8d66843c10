// Homing and thrown projectiles: two homing shots that wobble and turn towards targets of
// object list 6 (the nearest one, or a random pick made anew every frame), a lobbed shot, a
// curving fireball that climbs as it flies, and a flame-thrower firing from a model point.
#include "flying.h"

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

// Per-frame handlers for several projectile objects, each working through a Self view of the
// object, its shape record, its pose and its data word. The shared helpers read the life counter
// and the marker halfword at shape offset 0x68, clear velocity, switch trails off, halve the
// collision size, add a life-driven wobble and turn pitch and heading into a velocity. Every
// handler except the target picker does its set-up on the object's first frame, then moves the
// object each frame and removes it when the marker reads -1 or a life or timer check ends it.
// func_8004F094 is both an entry point and the random-target picker that the second shot calls
// every frame.
int32_t life(const Self& o) {
    return half(o.rdram, o.shape + s::kLife);
}
int32_t marker(const Self& o) {
    return half(o.rdram, o.shape + s::k0x68);
}
// The loop clears kVelX and the two words after it (k = 0, 4, 8), so it relies on the other two
// velocity words following X directly.
void zero_velocity(const Self& o) {
    uint8_t* rdram = o.rdram;
    for (uint32_t k = 0; k < 12; k += 4) {
        MEM_W(o.shape + s::kVelX + k) = 0;
    }
}
// Writes 255 to both trail bytes; the handlers call it together with zero_velocity once life drops
// below 15.
void no_trails(const Self& o) {
    uint8_t* rdram = o.rdram;
    MEM_BU(o.pose + po::kTrail0) = 255;
    MEM_BU(o.pose + po::kTrail1) = 255;
}
// Radius and centre offset halved, truncating towards zero.
void halve_size(const Self& o) {
    uint8_t* rdram = o.rdram;
    set_half(rdram, o.shape + s::kRadius, half(rdram, o.shape + s::kRadius) / 2);
    set_half(rdram, o.shape + s::kCentre, half(rdram, o.shape + s::kCentre) / 2);
}

// The pitch and heading wobble from the life counter c before this frame's decrement.
void wobble(const Self& o, int32_t c) {
    uint8_t* rdram = o.rdram;
    // The pitch phase is (c & 63) * 64 and the heading phase is c * 64 + 1024 masked with 4032,
    // which keeps multiples of 64 below 4096. For c = 10 that gives 640 for pitch and 1664 for
    // heading, a quarter-turn apart. The >> 9 cuts each sine value down by a factor of 512.
    add_half(rdram, o.pose + po::kPitch, sine(rdram, static_cast<uint32_t>((c & 63) * 64)) >> 9);
    add_half(rdram, o.pose + po::kHeading, sine(rdram, static_cast<uint32_t>(mul(c, 64) + 1024) & 4032) >> 9);
}

// Velocity along the pitch and heading of the model instance at speed s.
void fly(const Self& o, int32_t speed) {
    // Z comes from the sine of the pitch. X and Y come from the sine and cosine of the heading,
    // each multiplied by the cosine of the pitch and shifted down by 14 before the speed is
    // applied. Both horizontal terms are negated, and all three are shifted down by 4 at the end.
    uint8_t* rdram = o.rdram;
    const uint32_t p = static_cast<uint32_t>(half(rdram, o.pose + po::kPitch));
    const uint32_t h = static_cast<uint32_t>(half(rdram, o.pose + po::kHeading));
    const int32_t cp = cosine(rdram, p);
    MEM_W(o.shape + s::kVelZ) = mul(sine(rdram, p), speed) >> 4;
    MEM_W(o.shape + s::kVelX) = -(mul(mul(sine(rdram, h), cp) >> 14, speed) >> 4);
    MEM_W(o.shape + s::kVelY) = -(mul(mul(cosine(rdram, h), cp) >> 14, speed) >> 4);
}

// Passes the shape, the target's shape, the pose and the rate in a0 to a3 to func_80045BE8. The
// first shot uses a rate of 192 and the second uses 256.
void steer(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t target_shape, uint32_t pose, int32_t rate) {
    set_reg32(ctx, a0, shape);
    set_reg32(ctx, a1, target_shape);
    set_reg32(ctx, a2, pose);
    set_reg32(ctx, a3, static_cast<uint32_t>(rate));
    func_80045BE8(rdram, ctx);
}

// The result is read from v0 right after the call. A value of 0 means there is no target, and the
// callers test for that.
uint32_t nearest_target(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    func_80060828(rdram, ctx);
    return reg32(ctx, v0);
}

uint32_t random_target(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, shape);
    func_8004F094(rdram, ctx);
    return reg32(ctx, v0);
}

} // namespace

// Reads the marker before the first-frame set-up writes 200 to it, so the -1 test below sees the
// value that stood when the frame began. alt picks between the 583/584 and 167/168 sound pairs.
extern "C" void func_8004EC6C(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    const int32_t before = marker(o);
    const bool alt = MEM_BU(o.shape + s::k0x5B) == 2;
    if (first_frame(rdram, o.object)) {
        MEM_BU(o.pose + po::kTrail0) = 13;
        MEM_BU(o.pose + po::kTrail1) = 14;
        set_half(rdram, o.shape + s::k0x68, 200);
        set_half(rdram, o.shape + s::k0x44, 512);
        halve_size(o);
        spawn_child(rdram, ctx, o.shape, obj::kind::kEffect, 59, o.object);
        sound_for(rdram, ctx, alt ? 583 : 167, o.object);
        // rand16 % 256 - 128 gives an offset from -128 to 127 for both pitch and heading.
        add_half(rdram, o.pose + po::kPitch, static_cast<int32_t>(rand16(rdram, ctx) % 256) - 128);
        add_half(rdram, o.pose + po::kHeading, static_cast<int32_t>(rand16(rdram, ctx) % 256) - 128);
        MEM_WU(o.data) = nearest_target(rdram, ctx, o.object);
    }
    // The nearest target is chosen again every frame and stored in the data word.
    const uint32_t target = nearest_target(rdram, ctx, o.object);
    MEM_WU(o.data) = target;
    const int32_t c = life(o);
    // The shot homes only once life is below 80 and a target exists. Before that, or with no
    // target, the heading jitters by 32 either way and the pitch climbs 20 per frame.
    if (target != 0 && c < 80) {
        steer(rdram, ctx, o.shape, shape_of(rdram, target), o.pose, 192);
    } else {
        add_half(rdram, o.pose + po::kHeading, (rand16(rdram, ctx) & 1) == 0 ? 32 : -32);
        add_half(rdram, o.pose + po::kPitch, 20);
    }
    // Uses c, the life value read before the decrement below.
    wobble(o, c);
    fly(o, 32);
    add_half(rdram, o.shape + s::kLife, -1);

    // On impact, life is reset to 15 and the marker is set to -2. Life 15 is under 25, so alpha
    // becomes 150 in this same frame.
    if (before == -1) {
        stop_sounds(rdram, ctx, o.object);
        sound_for(rdram, ctx, alt ? 584 : 168, o.object);
        spawn_at(rdram, ctx, o.shape, obj::kind::kEffect, 62);
        spawn_at(rdram, ctx, o.shape, obj::kind::kEffect, 63);
        spawn_at(rdram, ctx, o.shape, obj::kind::kPiece, 73);
        set_half(rdram, o.shape + s::kLife, 15);
        set_half(rdram, o.shape + s::k0x68, -2);
        remove(rdram, o.object);
    }
    // Fires only after an impact, because -2 is written only there. Counting down from 15 through
    // 14, 13, 12 and 11, it fires on the frame whose decrement brings life to 11. It adds 8 to a
    // counter in player 1's record.
    if (life(o) == 11 && marker(o) == -2) {
        const uint32_t record = MEM_WU(MEM_WU(obj::kPlayer1) + obj::kPlayer);
        add_word(rdram, record + obj::player::kCounter2C, 8);
        set_reg32(ctx, a0, 0);
        set_reg32(ctx, a1, 8);
        set_reg32(ctx, a2, 255);
        call_function(rdram, ctx, kEmptyRoutine);
    }
    const int32_t l = life(o);
    // Below 15 the shot stops in place and its trails go off. Below 25 alpha is life × 10, so life
    // 20 gives 200 and life 1 gives 10. Below 1 alpha is 0 and the object is removed.
    if (l < 15) {
        zero_velocity(o);
        no_trails(o);
    }
    if (l < 1) {
        set_half(rdram, o.shape + s::kAlpha, 0);
        stop_sounds(rdram, ctx, o.object);
        remove(rdram, o.object);
    } else if (l < 25) {
        set_half(rdram, o.shape + s::kAlpha, l * 10);
    }
}

extern "C" void func_8004F094(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t self = reg32(ctx, a0), shape = reg32(ctx, a1);
    int32_t count = 0;
    // Counts the members of list 6 first, so that the random value r can then be used as a number
    // of steps from the head.
    for (uint32_t o = MEM_WU(obj::list_head(6)); o != 0; o = MEM_WU(o + obj::list_next(6))) {
        count++;
    }
    uint32_t result = 0;
    if (count != 0) {
        const int32_t r = rand_below(rdram, ctx, count);
        uint32_t o = MEM_WU(obj::list_head(6));
        for (int32_t k = 0; k < r && o != 0; k++) {
            o = MEM_WU(o + obj::list_next(6));
        }
        // A draw that lands on the caller itself, on an object flagged as not targetable, on an
        // object without a shape or on a shape in another region is rejected, not drawn again. The
        // caller then gets 0 for this frame even if a valid target exists. An empty list also
        // gives 0.
        if (o != 0 && o != self && (MEM_WU(o + obj::kFlags2) & obj::flag2::kNotTargetable) == 0 &&
            shape_of(rdram, o) != 0 && MEM_H(shape_of(rdram, o) + s::kRegion) == MEM_H(shape + s::kRegion)) {
            result = o;
        }
    }
    set_reg32(ctx, v0, result);
}

extern "C" void func_8004F164(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    const int32_t before = marker(o);
    if (first_frame(rdram, o.object)) {
        // Trail byte 8 or 9 is chosen at random.
        MEM_BU(o.pose + po::kTrail0) = rand_below(rdram, ctx, 2) == 0 ? 8 : 9;
        set_half(rdram, o.shape + s::k0x68, 200);
        halve_size(o);
        // The offsets are 0 to 254 for pitch and 0 to 4094 for heading, so both only ever add.
        add_half(rdram, o.pose + po::kPitch, static_cast<int32_t>(rand16(rdram, ctx) % 255));
        add_half(rdram, o.pose + po::kHeading, static_cast<int32_t>(rand16(rdram, ctx) % 4095));
        spawn_child(rdram, ctx, o.shape, obj::kind::kEffect, 88, o.object);
        MEM_WU(o.object + obj::kParent) = random_target(rdram, ctx, o.object, o.shape);
    }
    const int32_t c = life(o);
    // From life 84 down, a fresh random target is drawn every frame and stored in kParent, so the
    // shot may switch targets or lose its target from one frame to the next.
    if (c < 85) {
        const uint32_t target = random_target(rdram, ctx, o.object, o.shape);
        MEM_WU(o.object + obj::kParent) = target;
        if (target != 0 && shape_of(rdram, target) != 0) {
            steer(rdram, ctx, o.shape, shape_of(rdram, target), o.pose, 256);
        }
    }
    wobble(o, c);
    add_half(rdram, o.pose + po::kRoll, 200);
    fly(o, 48);
    add_half(rdram, o.shape + s::kLife, -1);

    // Unlike the first shot, impact does not reset life. It spawns effect 36, plays sound 79 and
    // removes the object.
    if (before == -1) {
        spawn_at(rdram, ctx, o.shape, obj::kind::kEffect, 36);
        sound_for(rdram, ctx, 79, o.object);
        remove(rdram, o.object);
    }
    const int32_t l = life(o);
    if (l < 15) {
        zero_velocity(o);
        no_trails(o);
        // Removal happens exactly when life is 0. Alpha is life × 10 below 25, so life 24 gives
        // 240.
        if (l == 0) {
            remove(rdram, o.object);
        }
    }
    if (l < 25) {
        set_half(rdram, o.shape + s::kAlpha, l * 10);
    }
}

extern "C" void func_8004F850(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    if (first_frame(rdram, o.object)) {
        set_half(rdram, o.shape + s::k0x68, 3);
        // Scales whatever velocity the object already has: X and Y by 5, and Z by 5 plus 30720. An
        // incoming Z of 1000 becomes 35720.
        MEM_W(o.shape + s::kVelX) = mul(MEM_W(o.shape + s::kVelX), 5);
        MEM_W(o.shape + s::kVelY) = mul(MEM_W(o.shape + s::kVelY), 5);
        MEM_W(o.shape + s::kVelZ) = add(mul(MEM_W(o.shape + s::kVelZ), 5), 30720);
        MEM_BU(o.pose + po::kTrail0) = 2;
    }
    add_half(rdram, o.pose + po::kRoll, 100);
    add_half(rdram, o.pose + po::kHeading, 200);
    // This handler keeps no life count: only marker -1 ends the shot, with effect 75.
    if (marker(o) == -1) {
        spawn_at(rdram, ctx, o.shape, obj::kind::kEffect, 75);
        remove(rdram, o.object);
    }
}

extern "C" void func_8004FE4C(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    // Roll is read before any set-up and is never changed here, so it acts as a parameter for the
    // whole flight. Magnitude 100 gives a starting Z velocity of 1024, and magnitude 300 makes Z
    // grow by 768 per frame instead of 512.
    const int32_t a = half(rdram, o.pose + po::kRoll);
    const int32_t magnitude = a < 0 ? -a : a;
    if (first_frame(rdram, o.object)) {
        MEM_BU(o.pose + po::kTrail0) = 19;
        MEM_BU(o.pose + po::kTrail1) = 19;
        set_half(rdram, o.shape + s::k0x68, 10);
        set_half(rdram, o.pose + po::kScaleX, 2048);
        const int32_t h = half(rdram, o.pose + po::kHeading);
        // The data word holds the travel angle. It starts at the heading, and X and Y velocity are
        // -3 times its sine and cosine.
        MEM_W(o.shape + s::kVelX) = -3 * sine(rdram, static_cast<uint32_t>(h));
        MEM_W(o.shape + s::kVelY) = -3 * cosine(rdram, static_cast<uint32_t>(h));
        MEM_W(o.data) = h;
        if (magnitude == 100) {
            MEM_W(o.shape + s::kVelZ) = 1024;
        }
    }
    // Sets the curve. For a = 100 the angle gains 10 per frame. For a = -100, a & 4095 is 3996, so
    // it loses 10, and bit 0x800 is set, so it gains nothing. For a = 2048 neither test passes and
    // the path stays straight.
    if ((a & 4095) > 2048) {
        add_word(rdram, o.data, -10);
    }
    if ((a & 0x800) == 0 && a != 0) {
        add_word(rdram, o.data, 10);
    }
    // Velocity is rebuilt from the travel angle every frame, so the curve builds up over the
    // flight.
    const uint32_t travel = MEM_WU(o.data);
    MEM_W(o.shape + s::kVelX) = -3 * sine(rdram, travel);
    MEM_W(o.shape + s::kVelY) = -3 * cosine(rdram, travel);
    add_word(rdram, o.shape + s::kVelZ, magnitude == 300 ? 512 + 256 : 512);

    // At life 0 the shot spawns effect 90 and drops its trails but keeps moving. It is removed ten
    // frames later, at -10.
    add_half(rdram, o.shape + s::kLife, -1);
    const int32_t l = life(o);
    if (l == 0) {
        spawn_at(rdram, ctx, o.shape, obj::kind::kEffect, 90);
        no_trails(o);
    } else if (l == -10) {
        remove(rdram, o.object);
    }
    if (marker(o) == -1) {
        spawn_at(rdram, ctx, o.shape, obj::kind::kEffect, 89);
        remove(rdram, o.object);
    }
}

extern "C" void func_8005006C(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    // Type 131 or 138 selects the blue effects and sound. Type 101 also calls func_80044764 every
    // frame. Type 162 changes only the fallback effect.
    const uint32_t t = MEM_BU(o.object + obj::kType);
    const bool blue = t == 131 || t == 138;
    if (t == 101) {
        set_reg32(ctx, a0, o.object);
        func_80044764(rdram, ctx);
    }
    if (first_frame(rdram, o.object)) {
        MEM_W(o.data) = 0;
    }
    // The data word counts frames from 0. Counts 1 to 49 return at once, count 50 plays the sound,
    // and shots fire on counts 50 to 101. At 101 the counter resets, which gives 52 firing frames
    // followed by 49 quiet ones.
    const int32_t count = MEM_W(o.data) + 1;
    MEM_W(o.data) = count;
    if (count < 50) {
        return;
    }
    if (count == 50) {
        sound_for(rdram, ctx, blue ? 607 : 570, o.object);
    }
    uint32_t shot = 0;
    {
        // Reserves 0x28 bytes of emulated stack for this block only. The model point is written to
        // the buffer at offset 0x18.
        StackFrame frame(ctx, 0x28);
        const uint32_t buffer = frame.base() + 0x18;
        // When model_point returns 4, the shot is spawned at that point. A failed spawn there
        // returns at once, before the counter reset below. Any other return spawns from the shape
        // centre instead, using effect 80 or 91.
        if (model_point(rdram, ctx, o.object, 4, buffer) == 4) {
            shot = spawn_child_units(rdram, ctx, buffer, obj::kind::kEffect, blue ? 80 : 76, o.object);
            if (shot == 0) {
                return;
            }
        } else {
            shot = spawn_child(rdram, ctx, o.shape, obj::kind::kEffect, t == 162 ? 91 : 80, o.object);
        }
    }
    // The shot gets the firer's heading at -4 times sine and cosine. Z is left as the spawn set
    // it.
    if (shot != 0 && shape_of(rdram, shot) != 0) {
        const uint32_t h = static_cast<uint32_t>(half(rdram, o.pose + po::kHeading));
        MEM_W(shape_of(rdram, shot) + s::kVelX) = -4 * sine(rdram, h);
        MEM_W(shape_of(rdram, shot) + s::kVelY) = -4 * cosine(rdram, h);
    }
    if (MEM_W(o.data) > 100) {
        MEM_W(o.data) = 0;
    }
}
