// Short-lived thrown objects of the boss arenas: embers, lobbed shots, burst debris and
// thrown eggs.
#include <cmath>

#include <game/bosses/functions.h>
#include <game/logic/objects.h>

using namespace game;
using namespace game::bosses;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;

namespace {

// The three argument registers these handlers read: the object in a0, its shape record in a1 and
// its pose record in a3.
struct Args {
    uint32_t object, shape, pose;
};

// Register a2 is skipped because none of the handlers below use it.
Args args_of(MipsContext* ctx) {
    return {reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a3)};
}

// The kNew flag lets each handler run its one-time setup on the first frame only.
bool is_new(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}
// The dead bit is ORed in, so every other flag bit is kept.
void kill(uint8_t* rdram, uint32_t object) {
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kDead;
}
// The table holds 4096 halfword entries, and masking with 4095 makes angles wrap: 4101 reads the
// same entry as 5.
int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 4095));
}
// Adding 1024, a quarter of the 4096-step circle, turns the sine table into a cosine.
int32_t cosine(uint8_t* rdram, uint32_t angle) {
    return sine(rdram, angle + 1024);
}
uint32_t rand_below(uint8_t* rdram, MipsContext* ctx, uint32_t bound) {
    return call_with_args(rdram, ctx, kRand, {bound});
}
// The int16 cast wraps the sum: 32767 + 100 is stored as -32669.
void add_half(uint8_t* rdram, uint32_t addr, int32_t amount) {
    MEM_H(addr) = static_cast<int16_t>(MEM_H(addr) + amount);
}
int32_t angle_of(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y) {
    return static_cast<int32_t>(
        call_with_args(rdram, ctx, kAngleOf, {static_cast<uint32_t>(x), static_cast<uint32_t>(y)}));
}
void at_height(uint8_t* rdram, MipsContext* ctx, uint32_t shape, int32_t z, uint32_t kind, uint32_t type) {
    call_with_args(rdram, ctx, kSpawnAtHeight, {shape, static_cast<uint32_t>(z), kind, type});
}

} // namespace

// func_8006FE20: an ember thrown outward that spins, sheds a spark on every fourth frame and
// bursts when it drops below height zero.
extern "C" void func_8006FE20(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    if (is_new(rdram, a.object)) {
        // Multiplying by 1023 and masking to 12 bits spreads small values of field 0x68 around the
        // circle: 5 gives 5115 & 4095 = 1019.
        const uint32_t angle = (static_cast<uint32_t>(MEM_H(a.shape + sh::k0x68)) * 1023u) & 0xFFF;
        call_function(rdram, ctx, kRand16);
        // The vertical speed is the rand16 result modulo 10240 plus 51200, so it lies between
        // 51200 and 61439.
        MEM_W(a.shape + sh::kVelZ) = static_cast<int32_t>(reg32(ctx, v0) % 10240 + 51200);
        MEM_W(a.shape + sh::kVelY) = sine(rdram, angle) * 3;
        MEM_W(a.shape + sh::kVelX) = cosine(rdram, angle) * 3;
        // The roll starts at a random value and is then spun further each frame below.
        MEM_H(a.pose + ps::kRoll) = static_cast<int16_t>(rand_below(rdram, ctx, 4095));
    }
    // Life counts down by one every frame. Each value divisible by 4 (negative ones included,
    // since -4 % 4 is 0) spawns kind 7 type 35 at the shape.
    const int32_t life = MEM_H(a.shape + sh::kLife) - 1;
    MEM_H(a.shape + sh::kLife) = static_cast<int16_t>(life);
    if (life % 4 == 0) {
        call_with_args(rdram, ctx, kSpawnAtShape, {a.shape, 7, 35});
    }
    // Roll and pitch each turn by 100 plus a kRand draw with bound 50 on every frame.
    add_half(rdram, a.pose + ps::kRoll, static_cast<int32_t>(rand_below(rdram, ctx, 50)) + 100);
    add_half(rdram, a.pose + ps::kPitch, static_cast<int32_t>(rand_below(rdram, ctx, 50)) + 100);
    // The burst spawns types 34 and 42 at height 0, rumbles, and marks the ember dead. The frame's
    // other updates have already run by this point.
    if (MEM_W(a.shape + sh::kZ) < 0) {
        at_height(rdram, ctx, a.shape, 0, 7, 34);
        at_height(rdram, ctx, a.shape, 0, 7, 42);
        call_with_args(rdram, ctx, kRumble, {10, 200});
        kill(rdram, a.object);
    }
}

// func_80073218: a lobbed shot that turns its pose along its velocity every frame and bursts once
// field 0x68 reads -1.
extern "C" void func_80073218(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    // Shifting by 10 turns 1/1024 units into whole units, which keeps the squares small: vx 3 and
    // vy 4 give a sum of 25 and a root of 5.
    const int32_t vx = MEM_W(a.shape + sh::kVelX) >> 10;
    const int32_t vy = MEM_W(a.shape + sh::kVelY) >> 10;
    const int32_t vz = MEM_W(a.shape + sh::kVelZ) >> 10;
    const uint32_t sum =
        static_cast<uint32_t>(vx) * static_cast<uint32_t>(vx) + static_cast<uint32_t>(vy) * static_cast<uint32_t>(vy);
    // A sum above 2^31-1 becomes negative through the int32 cast, so std::sqrt returns NaN. The
    // value is then passed in f12 to the game's own root routine, and its result is read from f0.
    const double value = static_cast<double>(static_cast<int32_t>(sum));
    double root = std::sqrt(value);
    if (std::isnan(root)) {
        ctx->f[12].d = value;
        call_function(rdram, ctx, kSoftwareRoot);
        root = ctx->f[0].d;
    }
    const int32_t hs = trunc_w(root);
    // Pitch is the angle of the vertical speed against the horizontal speed hs.
    MEM_H(a.pose + ps::kPitch) = static_cast<int16_t>(angle_of(rdram, ctx, vz, hs));
    // Subtracting 2048, half a turn, flips the heading to face the way the shot travels.
    MEM_H(a.pose + ps::kHeading) = static_cast<int16_t>(angle_of(rdram, ctx, vx, vy) - 2048);
    if (is_new(rdram, a.object)) {
        // This handler writes field 0x68 only here, with 5. The burst below waits for it to read
        // -1.
        MEM_H(a.shape + sh::k0x68) = 5;
    }
    if (MEM_H(a.shape + sh::k0x68) == -1) {
        kill(rdram, a.object);
        call_with_args(rdram, ctx, kSound, {622, a.object});
        // The burst spawns kind 6 type 103 at the shape's floor height and kind 7 type 34 at the
        // shape itself.
        at_height(rdram, ctx, a.shape, MEM_W(a.shape + sh::kFloor), 6, 103);
        call_with_args(rdram, ctx, kSpawnAtShape, {a.shape, 7, 34});
    }
}

// func_80075248: burst debris whose behaviour is chosen by the object's type byte. Types 117 and
// 118 settle; the others spin until they reach the ground.
extern "C" void func_80075248(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const uint32_t type = MEM_BU(a.object + obj::kType);
    const bool settles = type == 117 || type == 118;
    if (is_new(rdram, a.object)) {
        const uint32_t angle = rand_below(rdram, ctx, 4095);
        const int32_t r = static_cast<int32_t>(rand_below(rdram, ctx, 500));
        // Type 115 gets the larger base size, so a draw of 200 gives a scale of 1200 where the
        // other types get 700.
        const int32_t size = r + (type == 115 ? 1000 : 500);
        // Only types 112, 113 and 115 are launched. Their horizontal velocity is -2 times the sine
        // and cosine of a random angle, and their vertical speed is 51200 plus 1024 times a draw
        // with bound 50.
        if (type == 112 || type == 113 || type == 115) {
            MEM_W(a.shape + sh::kVelX) = sine(rdram, angle) * -2;
            MEM_W(a.shape + sh::kVelY) = cosine(rdram, angle) * -2;
            MEM_W(a.shape + sh::kVelZ) = static_cast<int32_t>(rand_below(rdram, ctx, 50) * 1024 + 51200);
        }
        // Settling debris keeps the roll it already has.
        if (!settles) {
            MEM_H(a.pose + ps::kRoll) = static_cast<int16_t>(rand_below(rdram, ctx, 4095));
        }
        MEM_H(a.pose + ps::kHeading) = static_cast<int16_t>(rand_below(rdram, ctx, 4095));
        for (uint32_t f : {ps::kScaleX, ps::kScaleY, ps::kScaleZ}) {
            MEM_H(a.pose + f) = static_cast<int16_t>(size);
        }
    }
    if (settles) {
        // Once byte 0x5A of the shape is nonzero, bit 0x40 is cleared and bit 0x1 is set; until
        // then the heading turns 200 per frame.
        if (MEM_BU(a.shape + sh::k0x5A) != 0) {
            MEM_WU(a.object + obj::kFlags) = (MEM_WU(a.object + obj::kFlags) & ~0x41u) | 0x1u;
        } else {
            add_half(rdram, a.pose + ps::kHeading, 200);
        }
        // Returning here skips the ground check, so settling types are never killed by this
        // handler.
        return;
    }
    if (MEM_W(a.shape + sh::kZ) <= 0) {
        kill(rdram, a.object);
        // Landing leaves kind 7 type 35 at the debris' X and Y on height 0. The spin below still
        // runs on the dying frame.
        call_with_args(rdram, ctx, kCreate, {MEM_WU(a.shape + sh::kX), MEM_WU(a.shape + sh::kY), 0, 7, 35});
    }
    add_half(rdram, a.pose + ps::kPitch, 500);
    add_half(rdram, a.pose + ps::kHeading, 700);
}

extern "C" void func_80073970(uint8_t* rdram, MipsContext* ctx) {
    const Args a = args_of(ctx);
    const uint32_t parent = MEM_WU(a.object + obj::kParent);
    // The game reads the parent unchecked; an egg without one waits.
    if (parent == 0) {
        return;
    }
    if (is_new(rdram, a.object)) {
        call_with_args(rdram, ctx, kSound, {511, parent});
        // The egg's velocity is the unscaled sine and cosine of the parent's heading, so it moves
        // off along the way the parent faces.
        const uint32_t heading = static_cast<uint32_t>(MEM_H(MEM_WU(parent + obj::kPose) + ps::kHeading));
        MEM_W(a.shape + sh::kVelX) = sine(rdram, heading);
        MEM_W(a.shape + sh::kVelY) = cosine(rdram, heading);
        for (uint32_t f : {ps::kScaleX, ps::kScaleY, ps::kScaleZ}) {
            MEM_H(a.pose + f) = 0;
        }
    }
    // Because the check comes before the add, the scale grows 0, 128, … and stops at exactly 1024
    // after eight frames.
    if (MEM_H(a.pose + ps::kScaleX) < 1024) {
        for (uint32_t f : {ps::kScaleX, ps::kScaleY, ps::kScaleZ}) {
            add_half(rdram, a.pose + f, 128);
        }
    }
    const int32_t life = MEM_H(a.shape + sh::kLife) - 1;
    MEM_H(a.shape + sh::kLife) = static_cast<int16_t>(life);
    // The egg hatches on the frame its life reaches zero or below.
    if (life > 0) {
        return;
    }
    // The creature is kind 2 type 26, spawned with 10 where the shell below passes the egg's
    // radius.
    const uint32_t creature = call_with_args(rdram, ctx, kSpawnRaised, {a.shape, 10, 2, 26});
    call_with_args(rdram, ctx, kSound, {725, a.object});
    if (creature != 0) {
        const uint32_t their_shape = MEM_WU(creature + obj::kShape);
        if (their_shape != 0) {
            MEM_H(their_shape + sh::kLife) = 20;
        }
        // Bit 0x2 of the wanted-lists halfword is cleared and the egg is relinked only when a
        // creature was spawned.
        MEM_HU(a.object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(a.object + obj::kListsWanted) & ~0x2);
        call_with_args(rdram, ctx, kRelink, {a.object});
    }
    const uint32_t shell = call_with_args(rdram, ctx, kSpawnRaised,
                                          {a.shape, static_cast<uint32_t>(MEM_H(a.shape + sh::kRadius)), 6, 165});
    if (shell != 0) {
        const uint32_t shell_shape = MEM_WU(shell + obj::kShape);
        const uint32_t shell_pose = MEM_WU(shell + obj::kPose);
        if (shell_shape != 0) {
            // The shell gets 15 in field 0x68 and copies the egg's heading and look byte.
            MEM_H(shell_shape + sh::k0x68) = 15;
        }
        if (shell_pose != 0) {
            MEM_H(shell_pose + ps::kHeading) = MEM_H(a.pose + ps::kHeading);
            MEM_BU(shell_pose + ps::kLook) = MEM_BU(a.pose + ps::kLook);
        }
    }
    // The egg is marked dead whether or not either spawn succeeded.
    kill(rdram, a.object);
}
