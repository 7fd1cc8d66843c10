// Level-themed scenery: the model record, radius and centre offset that an object's type
// calls for in the level variant being entered; breakables, the wobbler, the float, the
// child keeper, the overhead effect and the turret.
#include <game/creatures/functions.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/props/functions.h>
#include <game/props/records.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>

using namespace game;
using namespace mips_reg;

namespace {

// Model records by set (A to F) and level variant 1 to 6.
constexpr std::array<std::array<uint32_t, 6>, 6> kModels = {{
    {0x8008FE64, 0x800901AC, 0x800900BC, 0x8008FF6C, 0x8008FD74, 0x8008FF6C},
    {0x8008FEDC, 0x80090224, 0x80090134, 0x8008FFE4, 0x8008FDEC, 0x8008FFE4},
    {0x8008FE7C, 0x800901C4, 0x800900D4, 0x8009005C, 0x8008FD8C, 0x8008FF84},
    {0x8008FEC4, 0x8009020C, 0x8009011C, 0x800900A4, 0x8008FDD4, 0x8008FFCC},
    {0x8008FF24, 0x8009026C, 0x8009017C, 0x8009002C, 0x8008FE34, 0x8009002C},
    {0x8008FF3C, 0x80090284, 0x80090194, 0x80090044, 0x8008FE4C, 0x80090044},
}};

// One row of kModels plus the value that func_80050DDC writes to both the radius and the centre
// halfword.
struct Look {
    int set; // 0 = A ... 5 = F, -1 = keeps its own
    int16_t size;
};

// Maps an object type to its look: types 13, 135 and 157 share set 1 with size 150, 14 gives set 2
// with size 100, 26 and 27 give set 0, 35 gives set 3 with size 200, 37 set 4 and 38 set 5. Any
// other type gives set -1, so func_80050DDC leaves model, radius and centre as they are.
Look look_of(uint32_t type) {
    switch (type) {
    case 13:
    case 135:
    case 157: return {1, 150};
    case 14: return {2, 100};
    case 26:
    case 27: return {0, 150};
    case 35: return {3, 200};
    case 37: return {4, 150};
    case 38: return {5, 150};
    default: return {-1, 0};
    }
}

namespace s = obj::shape;
namespace p = obj::pose;

// Tests the kNew flag bit, which every routine below uses to gate its setup work.
bool first_frame(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}
// Only ORs kDead into the flags. The object's memory stays as it is, so callers return right after
// calling this.
void remove(uint8_t* rdram, uint32_t object) {
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kDead;
}
// Reads a signed halfword from the sine table at twice the angle. The angle is masked to 12 bits,
// so angles wrap every 4096 units and 4101 reads the same entry as 5.
int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 0xFFF));
}
// Multiplies as unsigned 32-bit values, so an overflowing product wraps modulo 2^32 rather than
// being signed overflow.
int32_t mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Loads a0, a1 and a3 the way func_80050DDC reads them. a2 keeps whatever value it held.
void look(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t pose) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, shape);
    set_reg32(ctx, a3, pose);
    func_80050DDC(rdram, ctx);
}
// v0 is the new object, or 0 when nothing was spawned; callers test for 0 before touching it.
uint32_t spawn_at(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t kind, uint32_t type) {
    set_reg32(ctx, a0, shape);
    set_reg32(ctx, a1, kind);
    set_reg32(ctx, a2, type);
    func_8006C508(rdram, ctx);
    return reg32(ctx, v0);
}
// The first four values go to a0 to a3 and the rest into the 0x20-byte stack frame from offset
// 0x10. With six values, the fifth lands at base+0x10 and the sixth at base+0x14. The frame stays
// alive until after f returns.
uint32_t spawn_child(uint8_t* rdram, MipsContext* ctx, MipsFunction* f, std::initializer_list<uint32_t> args) {
    StackFrame frame(ctx, 0x20);
    int i = 0;
    for (uint32_t value : args) {
        if (i < 4) {
            set_reg32(ctx, a0 + i, value);
        } else {
            MEM_WU(frame.base() + 0x10 + 4 * (i - 4)) = value;
        }
        i++;
    }
    f(rdram, ctx);
    return reg32(ctx, v0);
}
// Signed v0 of func_800461CC for the shape; callers compare it with fixed thresholds such as 249,
// 600 and 1200.
int32_t player_distance(uint8_t* rdram, MipsContext* ctx, uint32_t shape) {
    set_reg32(ctx, a0, shape);
    func_800461CC(rdram, ctx);
    return reg32s(ctx, v0);
}
int32_t other_distance(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    func_800608E0(rdram, ctx);
    return reg32s(ctx, v0);
}
// Both components are passed as raw 32-bit registers. Callers mask the returned angle with 0xFFF
// where they need it in range.
int32_t angle_of(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y) {
    set_reg32(ctx, a0, static_cast<uint32_t>(x));
    set_reg32(ctx, a1, static_cast<uint32_t>(y));
    call_function(rdram, ctx, 0x80061028);
    return reg32s(ctx, v0);
}
// The piece a broken object leaves: kind 9 of `type`, with the object's surface byte.
void break_up(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t type) {
    const uint32_t piece = spawn_at(rdram, ctx, shape, obj::kind::kHelper, type);
    if (piece != 0) {
        // The piece is reached through its kShape pointer and copies the broken object's k0x5B
        // byte.
        MEM_BU(MEM_WU(piece + obj::kShape) + s::k0x5B) = MEM_BU(shape + s::k0x5B);
    }
    // The object is removed even when no piece could be spawned.
    remove(rdram, object);
}

} // namespace

extern "C" void func_80050DDC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t v = MEM_BU(obj::kVariantTable + MEM_WU(obj::kNextGameState));
    // Variants 1 to 6 select columns 0 to 5; any other variant falls back to column 0. For
    // example, variant 3 with type 14 writes kModels[2][2] and sets radius and centre to 100.
    const uint32_t column = (v >= 1 && v <= 6) ? v - 1 : 0;
    const Look look = look_of(MEM_BU(object + obj::kType));
    if (look.set >= 0) {
        MEM_WU(pose + obj::pose::kModel) = kModels[static_cast<size_t>(look.set)][column];
        MEM_H(shape + obj::shape::kRadius) = look.size;
        MEM_H(shape + obj::shape::kCentre) = look.size;
    }
    // v0 returns the raw variant, not the clamped column, so a variant of 0 or 7 reaches the
    // caller unchanged.
    set_reg32(ctx, v0, v);
}

extern "C" void func_8004CFD4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    if (first_frame(rdram, object)) {
        look(rdram, ctx, object, shape, pose);
    }
    // Type 157 also breaks by proximity: life is forced to -1 when either distance is 249 or less.
    // The second distance is only computed when the first is above 249.
    if (MEM_BU(object + obj::kType) == 157 &&
        (player_distance(rdram, ctx, shape) <= 249 || other_distance(rdram, ctx, object) <= 249)) {
        MEM_H(shape + s::kLife) = -1;
    }
    // A k0x5D value of 29 forces the break too. The byte is cleared right after this test, so only
    // a value written since the previous frame counts.
    if (MEM_BU(shape + s::k0x5D) == 29) {
        MEM_H(shape + s::kLife) = -1;
    }
    MEM_BU(shape + s::k0x5D) = 0;
    // Any life below 1, whether from damage or from the forcing above, leaves a type-6 piece.
    if (MEM_H(shape + s::kLife) < 1) {
        break_up(rdram, ctx, object, shape, 6);
    }
}

extern "C" void func_8004D0A4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    // d is the scratch record: +0x04 rest height, +0x08 and +0x0C saved roll and pitch, +0x10
    // wobble phase, and +0x14, which setup clears.
    const uint32_t d = MEM_WU(object + obj::kScratch);
    const int32_t distance = player_distance(rdram, ctx, shape);
    if (first_frame(rdram, object)) {
        look(rdram, ctx, object, shape, pose);
        MEM_WU(d + 0x04) = MEM_WU(shape + s::kZ);
        MEM_W(d + 0x08) = MEM_H(pose + p::kRoll);
        MEM_W(d + 0x0C) = MEM_H(pose + p::kPitch);
        MEM_W(d + 0x14) = 0;
        MEM_WU(d + 0x10) = MEM_WU(shape + s::kZ);
    }
    // While kLeaveList10 is set, bit 0x400 is cleared from the wanted lists and func_8006D474
    // applies the change.
    if (MEM_BU(shape + s::kLeaveList10) != 0) {
        MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) & ~0x400);
        set_reg32(ctx, a0, object);
        func_8006D474(rdram, ctx);
    }
    // With kByteE2 equal to 1 and kWordD0 equal to 0, life is zeroed so the break below happens
    // this frame.
    if (MEM_BU(object + obj::kByteE2) == 1 && MEM_W(object + obj::kWordD0) == 0) {
        MEM_H(shape + s::kLife) = 0;
    }
    MEM_BU(shape + s::k0x5D) = 0;
    if (MEM_H(shape + s::kLife) < 1) {
        break_up(rdram, ctx, object, shape, 7);
        return;
    }
    // Every frame starts from the saved rest height and angles, so the wobble never accumulates.
    // Outside distances 301 to 599 the object simply stays at rest.
    MEM_WU(shape + s::kZ) = MEM_WU(d + 0x04);
    MEM_H(pose + p::kRoll) = static_cast<int16_t>(MEM_W(d + 0x08));
    MEM_H(pose + p::kPitch) = static_cast<int16_t>(MEM_W(d + 0x0C));
    if (distance < 301 || distance > 599) {
        return;
    }
    MEM_WU(d + 0x10) = MEM_WU(d + 0x10) + 400;
    func_8005D2C8(rdram, ctx);
    // The v0 of func_8005D2C8 modulo 4095 gives a direction of 0 to 4094, used only for the
    // type-41 effect's offset.
    const uint32_t a = reg32(ctx, v0) % 4095;
    const int32_t phase = MEM_W(d + 0x10);
    const int32_t c = sine(rdram, static_cast<uint32_t>(phase / 16 + 1024)) & 0xFFF;
    // The masked sine c is mapped around its midpoint. Values from 0x800 up give (c-0x800)>>5,
    // which is 0 to 63. Lower values give (c-0x7E1)>>5, so c=0 gives -64 by arithmetic shift and
    // c=0x7FF gives 0.
    MEM_H(pose + p::kRoll) = static_cast<int16_t>(c >= 0x800 ? (c - 0x800) >> 5 : (c - 0x7E1) >> 5);
    // Height rises above rest by |sine(phase)|, so the object bobs without dropping below its
    // saved Z.
    MEM_W(shape + s::kZ) = MEM_W(d + 0x04) + std::abs(sine(rdram, static_cast<uint32_t>(phase)));
    // When k0x5B is 2, a type-5 effect is spawned only if func_8005D320(5) returns 0, and the
    // type-41 effect is skipped.
    if (MEM_BU(shape + s::k0x5B) == 2) {
        set_reg32(ctx, a0, 5);
        func_8005D320(rdram, ctx);
        if (reg32(ctx, v0) == 0) {
            spawn_at(rdram, ctx, shape, obj::kind::kEffect, 5);
        }
        return;
    }
    // The effect sits on a ring of radius minus 10 around the object, offset by sine × reach >> 4.
    // A radius of 110 and a sine value of 1000 give 100000 >> 4 = 6250.
    const int32_t reach = MEM_H(shape + s::kRadius) - 10;
    const uint32_t x = MEM_WU(shape + s::kX) + static_cast<uint32_t>(mul(sine(rdram, a), reach) >> 4);
    const uint32_t y = MEM_WU(shape + s::kY) + static_cast<uint32_t>(mul(sine(rdram, a + 1024), reach) >> 4);
    // x, y, z and the kind go in a0 to a3. Type 41 goes at frame+0x10 and the sign-extended region
    // at frame+0x14.
    spawn_child(rdram, ctx, func_8006C4CC,
                {x, y, MEM_WU(shape + s::kZ), obj::kind::kEffect, 41,
                 static_cast<uint32_t>(static_cast<int32_t>(MEM_H(shape + s::kRegion)))});
}

extern "C" void func_8004E2A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t d = MEM_WU(object + obj::kScratch);
    if (first_frame(rdram, object)) {
        const uint32_t type = MEM_BU(object + obj::kType);
        // Type 179 is drawn at alpha 96. Type 178 instead spawns a type-179 piece with its own
        // heading and alpha 64. Any other type takes its look from func_80050DDC.
        if (type == 179) {
            MEM_H(shape + s::kAlpha) = 96;
        } else if (type == 178) {
            const uint32_t c = spawn_at(rdram, ctx, shape, obj::kind::kPiece, 179);
            if (c != 0) {
                MEM_H(MEM_WU(c + obj::kPose) + p::kHeading) = MEM_H(pose + p::kHeading);
                MEM_H(MEM_WU(c + obj::kShape) + s::kAlpha) = 64;
            }
        } else {
            look(rdram, ctx, object, shape, pose);
        }
        // The start phase comes from position: bits 10 to 15 of X and Y, summed. For example, X =
        // 0x12345 gives (0x1234 & 0xFC0) = 0x1200.
        MEM_W(d + 0x00) = ((MEM_W(shape + s::kX) >> 4) & 0xFC0) + ((MEM_W(shape + s::kY) >> 4) & 0xFC0);
        MEM_WU(d + 0x04) = MEM_WU(shape + s::kZ);
    }
    // The phase advances 50 per frame and wraps to 0 to 4095. Unlike the wobbler, Z here goes both
    // above and below the rest height.
    MEM_W(d + 0x00) = (MEM_W(d + 0x00) + 50) & 0xFFF;
    // Life is refilled to 10 every frame, so it stays topped up whatever happened the previous
    // frame.
    MEM_H(shape + s::kLife) = 10;
    MEM_W(shape + s::kZ) = MEM_W(d + 0x04) + sine(rdram, MEM_WU(d + 0x00));
}

extern "C" void func_8004E988(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    // The type-38 piece, with this object as its fourth argument, is spawned on the first frame
    // and again whenever kHasChildren is clear. Each spawn also reapplies the look. Life is then
    // held at 1000.
    if (first_frame(rdram, object) || (MEM_WU(object + obj::kFlags) & obj::flag::kHasChildren) == 0) {
        spawn_child(rdram, ctx, func_8006C5E8, {shape, obj::kind::kPiece, 38, object});
        look(rdram, ctx, object, shape, pose);
    }
    MEM_H(shape + s::kLife) = 1000;
}

extern "C" void func_8004E24C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    if (!first_frame(rdram, object)) {
        return;
    }
    // Only on the first frame: a type-44 effect gets 120 as its second argument and this object at
    // frame+0x10, and it is flagged kNoKnockBack.
    const uint32_t c = spawn_child(rdram, ctx, func_8006C620, {shape, 120, obj::kind::kEffect, 44, object});
    if (c != 0) {
        MEM_WU(c + obj::kFlags) = MEM_WU(c + obj::kFlags) | obj::flag::kNoKnockBack;
    }
}

extern "C" void func_8004E4CC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    // First-frame setup only: both trail bytes are cleared and k0x68 is set to 10. Later frames do
    // nothing.
    if (first_frame(rdram, object)) {
        MEM_BU(pose + p::kTrail0) = 0;
        MEM_BU(pose + p::kTrail1) = 0;
        MEM_H(shape + s::k0x68) = 10;
    }
}

extern "C" void func_8004D574(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t d = MEM_WU(object + obj::kScratch);
    const uint32_t record = MEM_WU(object + obj::kPlacement);
    set_reg32(ctx, a0, shape);
    func_800609A8(rdram, ctx);
    const uint32_t player = reg32(ctx, v0);
    // With no player from func_800609A8, the turret does nothing at all this frame, not even its
    // setup.
    if (player == 0) {
        return;
    }
    const uint32_t ps = MEM_WU(player + obj::kShape);
    if (first_frame(rdram, object)) {
        const int32_t state = MEM_W(obj::kGameState);
        // Word d+0x00 is 8 while kGameState is 16 to 18 and 7 otherwise. Its byte at d+0x03 is
        // later used as the shot type.
        MEM_W(d + 0x00) = (state >= 16 && state <= 18) ? 8 : 7;
        // The aim reference is the placed heading minus 0x800. Later turning does not change it.
        MEM_W(d + 0x0C) = MEM_H(pose + p::kHeading) - 0x800;
    }
    set_reg32(ctx, a0, shape);
    set_reg32(ctx, a1, ps);
    call_function(rdram, ctx, 0x80060528);
    const int32_t distance = reg32s(ctx, v0);
    // The turret fires only on frames divisible by 120 and within a range of (record+0x16) × 79 /
    // 5. For example, 100 gives 1580.
    if (distance > MEM_H(record + 0x16) * 79 / 5 || MEM_W(obj::kFrameCounter) % 120 != 0) {
        return;
    }
    const int32_t a = angle_of(rdram, ctx, static_cast<int32_t>(MEM_WU(shape + s::kX) - MEM_WU(ps + s::kX)),
                               static_cast<int32_t>(MEM_WU(shape + s::kY) - MEM_WU(ps + s::kY))) &
                      0xFFF;
    // The half cone is record+0x14 converted from degrees to 4096-unit angles. For example, 45
    // gives 45 × 4096 / 360 = 512.
    const int32_t half = MEM_H(record + 0x14) * 4096 / 360;
    // The wrapped difference with its top bit flipped puts e - 0x800 in -2048 to 2047. A
    // difference of 4000 gives e = 1952, so |e - 0x800| = 96.
    const int32_t e = ((a - MEM_W(d + 0x0C)) & 0xFFF) ^ 0x800;
    if (std::abs(e - 0x800) >= half) {
        return;
    }
    const uint32_t shot = spawn_at(rdram, ctx, shape, obj::kind::kPiece, MEM_BU(d + 0x03));
    // The turret turns to the aim angle even when the spawn fails.
    MEM_H(pose + p::kHeading) = static_cast<int16_t>(a);
    if (shot == 0) {
        return;
    }
    const uint32_t t = MEM_WU(shot + obj::kShape), shot_pose = MEM_WU(shot + obj::kPose);
    if (t == 0 || shot_pose == 0) {
        return;
    }
    // The offsets are shifted down 10 bits before squaring. The squares and their sum still wrap
    // through mul and unsigned addition.
    const int32_t dx = static_cast<int32_t>(MEM_WU(ps + s::kX) - MEM_WU(t + s::kX)) >> 10;
    const int32_t dy = static_cast<int32_t>(MEM_WU(ps + s::kY) - MEM_WU(t + s::kY)) >> 10;
    const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(mul(dx, dx)) + static_cast<uint32_t>(mul(dy, dy)));
    double root;
    // A sum that wrapped negative goes through the routine at 0x80042F40, with the value in f12
    // and the result in f0.
    if (sum >= 0) {
        root = std::sqrt(static_cast<double>(sum));
    } else {
        ctx->f[12].d = static_cast<double>(sum);
        call_function(rdram, ctx, 0x80042F40);
        root = ctx->f[0].d;
    }
    const int32_t g = trunc_w(root);
    // dz aims at the player's centre height: kCentre shifted left 10 is added to the player's Z.
    const int32_t dz = static_cast<int32_t>(MEM_WU(ps + s::kZ) + (static_cast<uint32_t>(MEM_H(ps + s::kCentre)) << 10) -
                                            MEM_WU(t + s::kZ)) >>
                       10;
    // Elevation comes from the horizontal distance g and -dz. Vertical speed uses q + 3072, and
    // horizontal speed uses the negated sine pair of the aim angle a.
    const int32_t q = angle_of(rdram, ctx, g, -dz);
    MEM_W(t + s::kVelZ) = sine(rdram, static_cast<uint32_t>(q + 3072));
    MEM_W(t + s::kVelX) = -sine(rdram, static_cast<uint32_t>(a));
    MEM_W(t + s::kVelY) = -sine(rdram, static_cast<uint32_t>(a + 1024));
    MEM_WU(t + s::kFloor) = MEM_WU(shape + s::kFloor);
    MEM_BU(shot_pose + p::kTrail0) = 1;
    MEM_BU(shot_pose + p::kTrail1) = 1;
}
