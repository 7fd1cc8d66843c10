// Behaviour callbacks that run beside the scripted creature machinery: gaits by the distance
// to the target, a jump up to a higher target, a climber that switches its script, a prop with
// a random animation phase, and a bubble creature that grows in, trails and bursts when hit.
#include <game/creatures/functions.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

using namespace game;
using namespace mips_reg;

namespace {

namespace sh = obj::shape;
namespace po = obj::pose;
namespace an = obj::anim;
namespace cr = obj::creature;

constexpr uint32_t kSoundFor = 0x8005DC84;   // a0 sound, a1 emitter
constexpr uint32_t kModelPoint = 0x80012360; // a0 object, a1 code, a2 buffer; v0 = code or -1
constexpr uint32_t kClimbScript = 0x80095140;
constexpr int32_t kJump = 0xF000; // 60 units a frame upwards

// True while the object still carries obj::flag::kNew; the callbacks below use it to run their
// one-time set-up.
bool first_frame(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}
void sound_for(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t object) {
    set_reg32(ctx, a0, id);
    set_reg32(ctx, a1, object);
    call_function(rdram, ctx, kSoundFor);
}
// The low and high ids go to func_8005DBB8 in a0 and a1, with the emitter in a2.
void random_sound(uint8_t* rdram, MipsContext* ctx, uint32_t low, uint32_t high, uint32_t object) {
    set_reg32(ctx, a0, low);
    set_reg32(ctx, a1, high);
    set_reg32(ctx, a2, object);
    func_8005DBB8(rdram, ctx);
}
// Calls func_8005DDC4 with the object, 255 and an all-ones word in a0 to a2.
void stop_sounds(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, 255);
    set_reg32(ctx, a2, 0xFFFFFFFFu);
    func_8005DDC4(rdram, ctx);
}
// Callers compare the result with 0 to get a chance per call, such as one frame in 20 or one in
// 50.
int32_t rand_below(uint8_t* rdram, MipsContext* ctx, int32_t n) {
    set_reg32(ctx, a0, static_cast<uint32_t>(n));
    func_8005D320(rdram, ctx);
    return reg32s(ctx, v0);
}
// The distance from the shape to the creature record's target.
int32_t target_distance(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t d) {
    set_reg32(ctx, a0, shape);
    set_reg32(ctx, a1, d);
    func_8004624C(rdram, ctx);
    return reg32s(ctx, v0);
}
// The target's shape; a target word of 0 counts as a target without a shape.
uint32_t target_shape(uint8_t* rdram, uint32_t d) {
    const uint32_t target = MEM_WU(d + cr::kTarget);
    return target != 0 ? MEM_WU(target + obj::kShape) : 0;
}
// The sum is cut back to 16 bits, so it wraps instead of saturating.
void add_half(uint8_t* rdram, uint32_t addr, int32_t delta) {
    MEM_H(addr) = static_cast<int16_t>(MEM_H(addr) + delta);
}

} // namespace

// Only two bands write anything. A distance of 801 or more gives speed 10240 with move animation
// 8, and 501 to 800 gives 6144 with animation 7. At 500 or less the record keeps whatever speed
// and animation it had.
extern "C" void func_80051ED8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t shape = reg32(ctx, a1), d = reg32(ctx, a2);
    const int32_t distance = target_distance(rdram, ctx, shape, d);
    if (distance >= 801) {
        MEM_W(d + cr::kSpeed) = 10240;
        MEM_BU(d + cr::kMoveAnim) = 8;
    } else if (distance >= 501) {
        MEM_W(d + cr::kSpeed) = 6144;
        MEM_BU(d + cr::kMoveAnim) = 7;
    }
}

// The callback acts only while the shape's k0x5B byte is 2. Every such frame it caps the speed at
// 4096. Only then does it try a jump, and only when the target has a shape, the own k0x5A byte is
// set and a 1-in-20 draw comes up 0.
extern "C" void func_80051F38(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t shape = reg32(ctx, a1), d = reg32(ctx, a2);
    if (MEM_BU(shape + sh::k0x5B) != 2) {
        return;
    }
    if (MEM_W(d + cr::kSpeed) > 4096) {
        MEM_W(d + cr::kSpeed) = 4096;
    }
    const uint32_t ts = target_shape(rdram, d);
    if (ts == 0 || MEM_BU(shape + sh::k0x5A) == 0 || rand_below(rdram, ctx, 20) != 0) {
        return;
    }
    // The subtraction is done in uint32_t so large Z values wrap instead of overflowing a signed
    // int.
    const int32_t rise =
        static_cast<int32_t>(static_cast<uint32_t>(MEM_W(ts + sh::kZ)) - static_cast<uint32_t>(MEM_W(shape + sh::kZ)));
    // The threshold is twice the radius on the 1024 scale. For a radius of 40 the target must be
    // more than 81920 higher.
    if (rise > MEM_H(shape + sh::kRadius) * 2048) {
        MEM_W(shape + sh::kVelZ) = kJump;
    }
}

// The order of the writes matters. The speed chosen from k0x6C and the current animation survives
// only for distances 500 to 800, because the nearer and farther bands overwrite it below.
extern "C" void func_80051FD4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), d = reg32(ctx, a2);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const int32_t distance = target_distance(rdram, ctx, shape, d);
    if (MEM_BU(object + obj::kSoundCount) == 0 && rand_below(rdram, ctx, 50) == 0) {
        random_sound(rdram, ctx, 63, 64, object);
    }
    MEM_W(d + cr::kSpeed) = MEM_BU(shape + sh::k0x6C) == 24 && MEM_BU(model + an::kCurrent) == 7 ? 0 : 20480;
    // Below 500 the attack animation becomes 26, and above 1000 it becomes 25. From 500 to 1000
    // the attack animation keeps its last value.
    if (distance < 500) {
        MEM_BU(d + cr::kAttackAnim) = 26;
    } else if (distance > 1000) {
        MEM_BU(d + cr::kAttackAnim) = 25;
    }
    // The near band (below 500) and the far band (801 and up) both move at speed 8192 and turn
    // rate 204. They differ in move animation (8 against 7), rate divisor (18 against 28) and
    // minimum speed (12 against 6).
    if (distance < 500) {
        MEM_H(d + cr::kTurnRate) = 204;
        MEM_W(d + cr::kSpeed) = 8192;
        MEM_BU(d + cr::kMoveAnim) = 8;
        MEM_BU(model + an::kRateDivisor) = 18;
        MEM_BU(model + an::kMinSpeed) = 12;
    } else if (distance >= 801) {
        MEM_H(d + cr::kTurnRate) = 204;
        MEM_W(d + cr::kSpeed) = 8192;
        MEM_BU(d + cr::kMoveAnim) = 7;
        MEM_BU(model + an::kRateDivisor) = 28;
        MEM_BU(model + an::kMinSpeed) = 6;
    }
}

extern "C" void func_800520FC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), d = reg32(ctx, a2);
    if (first_frame(rdram, object)) {
        MEM_H(shape + sh::kLimitA) = 962;
        MEM_H(shape + sh::k0x68) = 2;
    }
    // kJump is rewritten every frame, not only on the first one.
    MEM_H(d + cr::kJump) = 30;
    const uint32_t ts = target_shape(rdram, d);
    if (ts == 0 || MEM_BU(shape + sh::k0x5A) == 0 || MEM_BU(ts + sh::k0x5A) == 0) {
        return;
    }
    // The top is Z plus the radius on the 1024 scale. A radius of 50 adds 51200.
    const int32_t top = static_cast<int32_t>(static_cast<uint32_t>(MEM_W(shape + sh::kZ)) +
                                             static_cast<uint32_t>(MEM_H(shape + sh::kRadius) * 1024));
    // Checking the script word makes the sound, the jump and the switch to kClimbScript fire once.
    // After that the script already equals kClimbScript.
    if (top < MEM_W(ts + sh::kZ) && MEM_WU(d + cr::kScript) != kClimbScript) {
        random_sound(rdram, ctx, 432, 433, object);
        MEM_W(shape + sh::kVelZ) = kJump;
        MEM_WU(d + cr::kScript) = kClimbScript;
    }
}

extern "C" void func_800521CC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    if (first_frame(rdram, object)) {
        MEM_H(shape + sh::kLimitA) = 962;
        MEM_H(shape + sh::k0x68) = 2;
        // The animation phase starts at the draw times 1000, so the props do not all animate in
        // step.
        MEM_W(model + an::kPhase) = rand_below(rdram, ctx, 7) * 1000;
    }
    const uint16_t counter = MEM_HU(shape + sh::kLife);
    // Animation 23 is requested once k0x68 is -1 or the kLife counter is down to 1 or 0. Otherwise
    // animation 2 is requested, and the counter drops by one each frame afterwards.
    MEM_BU(model + an::kRequested) = MEM_H(shape + sh::k0x68) == -1 || counter <= 1 ? 23 : 2;
    add_half(rdram, shape + sh::kLife, -1);
}

extern "C" void func_8005228C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    // kLife counts down every frame; the bubble dies once it goes below 0.
    add_half(rdram, shape + sh::kLife, -1);
    if (first_frame(rdram, object)) {
        // On the first frame the scales are zeroed so the bubble grows in from nothing. It then
        // plays one of the sounds 481 + r.
        const int32_t r = rand_below(rdram, ctx, 4);
        MEM_BU(pose + po::kTrail0) = 5;
        MEM_BU(pose + po::kTrail1) = 6;
        for (uint32_t f : {po::kScaleX, po::kScaleY, po::kScaleZ}) MEM_H(pose + f) = 0;
        MEM_H(shape + sh::k0x68) = 5;
        sound_for(rdram, ctx, static_cast<uint32_t>(481 + r), object);
    }
    set_reg32(ctx, a0, object);
    func_80044764(rdram, ctx);
    // A negative k0x68 means bursting. The -1 branch runs on one frame only, because it sets -2.
    // That frame restarts kLife at 10, clears the flag bits 0x00301000, stops the object's sounds
    // and plays 485. Every bursting frame then swells Z by 300 and X and Y by 200.
    if (MEM_H(shape + sh::k0x68) < 0) {
        if (MEM_H(shape + sh::k0x68) == -1) {
            MEM_H(shape + sh::kLife) = 10;
            MEM_H(shape + sh::k0x68) = -2;
            MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) & ~0x00301000u;
            stop_sounds(rdram, ctx, object);
            sound_for(rdram, ctx, 485, object);
        }
        add_half(rdram, pose + po::kScaleZ, 300);
        add_half(rdram, pose + po::kScaleY, 200);
        add_half(rdram, pose + po::kScaleX, 200);
    }
    // Below 20 the alpha follows the counter: 19 gives 240 and 0 gives 50. A negative counter
    // marks the object kDead after stopping its sounds.
    const int32_t counter = MEM_H(shape + sh::kLife);
    if (counter < 0) {
        stop_sounds(rdram, ctx, object);
        MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kDead;
    } else if (counter < 20) {
        MEM_H(shape + sh::kAlpha) = static_cast<int16_t>(counter * 10 + 50);
    }
    // Starting from 0, adding 256 a frame reaches 1024 after four frames. The growth step only
    // runs while kScaleX is below 1024.
    if (MEM_H(pose + po::kScaleX) < 1024) {
        for (uint32_t f : {po::kScaleX, po::kScaleY, po::kScaleZ}) add_half(rdram, pose + f, 256);
    }
    // The model point is written into the frame's buffer at +0x18. The effect is created only when
    // kModelPoint returns the requested code 7, not -1.
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, 7);
    set_reg32(ctx, a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    if (reg32s(ctx, v0) == 7) {
        set_reg32(ctx, a0, buffer);
        set_reg32(ctx, a1, obj::kind::kEffect);
        set_reg32(ctx, a2, 33);
        // The region is sign-extended from its 16-bit field before it is passed in a3.
        set_reg32(ctx, a3, static_cast<uint32_t>(static_cast<int32_t>(MEM_H(shape + sh::kRegion))));
        func_8006C6A4(rdram, ctx);
    }
}
