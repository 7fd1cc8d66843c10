// The eruption: a timed level event of 200 frames on one object that smokes, throws a fan of
// seven pieces once and single pieces every ten frames while every player's view circles it;
// and the objects that vanish once the fan was thrown.
#include "flying.h"

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

constexpr uint32_t kRandomSound = 0x8005DBB8;  // a0 low, a1 high, a2 emitter
constexpr uint32_t kSpawnAtShape = 0x8006C508; // a0 shape, a1 kind, a2 type
constexpr uint32_t kSetView = 0x8001006C;      // a0 mode, a1, a2 player, a3, sp+0x10

constexpr uint32_t kErupted = 0x800A4E69;      // byte: the fan was thrown
constexpr uint32_t kOrbit = 0x800A365C;        // byte: the circling view is applied
constexpr uint32_t kOrbitRequest = 0x800A365D; // byte
constexpr uint32_t kFanModels = 0x800A5108;    // 7 words of model data (game data)
constexpr uint32_t kThrowTypes = 0x800B83C0;   // 3 words, the low byte a piece type (game data)

constexpr int32_t kFrames = 200;
constexpr int32_t kStartHeading = 170;

uint32_t spawn_at_shape(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t kind, uint32_t type) {
    return call_with_args(rdram, ctx, kSpawnAtShape, {shape, kind, type});
}

// The throw angle: a quarter turn either side of behind the heading.
uint32_t throw_angle(uint8_t* rdram, MipsContext* ctx, uint32_t pose) {
    return static_cast<uint32_t>(half(rdram, pose + po::kHeading) - 1024 + rand_below(rdram, ctx, 1024));
}

// 32 units a frame along the angle, up at 40 to 59 units a frame.
void launch(uint8_t* rdram, MipsContext* ctx, uint32_t piece, uint32_t angle) {
    const uint32_t shape = shape_of(rdram, piece);
    MEM_W(shape + s::kVelX) = -2 * sine(rdram, angle);
    MEM_W(shape + s::kVelY) = -2 * cosine(rdram, angle);
    MEM_W(shape + s::kVelZ) = rand_below(rdram, ctx, 20) * 1024 + 40960;
}

} // namespace

extern "C" void func_80075AA0(uint8_t* rdram, MipsContext* ctx) {
    const Self self(rdram, ctx);
    const uint32_t object = self.object, shape = self.shape, pose = self.pose;
    spawn_at_shape(rdram, ctx, shape, obj::kind::kEffect, 95);
    if (first_frame(rdram, object)) {
        set_half(rdram, pose + po::kHeading, kStartHeading);
        set_half(rdram, shape + s::kLife, kFrames);
        set_half(rdram, shape + s::k0x68, kStartHeading - 3072);
        sound_for(rdram, ctx, 917, object);
    }
    const int32_t left = half(rdram, shape + s::kLife);

    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, shape);
    set_reg32(ctx, a2, pose);
    set_reg32(ctx, a3, static_cast<uint32_t>(half(rdram, shape + s::k0x68)));
    func_80075918(rdram, ctx);
    add_half(rdram, shape + s::k0x68, 2);

    if (left == 150) {
        sound_for(rdram, ctx, 926, object);
    }
    if (left == 140) {
        MEM_BU(kErupted) = 1;
        spawn_at_shape(rdram, ctx, shape, obj::kind::kEffect, 34);
        for (uint32_t i = 0; i < 7; i++) {
            const uint32_t angle = throw_angle(rdram, ctx, pose);
            const uint32_t piece = spawn_at_shape(rdram, ctx, shape, obj::kind::kPiece, 185);
            if (piece != 0) {
                MEM_WU(pose_of(rdram, piece) + po::kModel) = MEM_WU(kFanModels + 4 * i);
                launch(rdram, ctx, piece, angle);
            }
        }
    }
    if (left % 10 == 0 && left < 140) {
        const uint32_t angle = throw_angle(rdram, ctx, pose);
        const uint32_t type = MEM_WU(kThrowTypes + 4 * static_cast<uint32_t>(rand_below(rdram, ctx, 3))) & 0xFF;
        const uint32_t piece = spawn_at_shape(rdram, ctx, shape, obj::kind::kPiece, type);
        call_with_args(rdram, ctx, kRandomSound, {918, 925, object});
        if (piece != 0) {
            launch(rdram, ctx, piece, angle);
        }
    }
    set_half(rdram, shape + s::kLife, left - 1);
    if (left <= 0) {
        spawn_at_shape(rdram, ctx, shape, obj::kind::kPiece, 58);
        sound_for(rdram, ctx, 927, object);
        set_half(rdram, shape + s::kLife, kFrames);
        remove(rdram, object);
    }
}

extern "C" void func_80075918(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t shape = reg32(ctx, a1), pose = reg32(ctx, a2);
    const int32_t offset = reg32s(ctx, a3);
    const uint32_t players[2] = {MEM_WU(obj::kPlayer1), MEM_WU(obj::kPlayer2)};
    const int count = players[1] != 0 ? 2 : 1;
    for (int k = 0; k < count; k++) {
        const uint32_t player = players[k];
        if (offset < 2048) {
            StackFrame frame(ctx, 0x30);
            const uint32_t eye = frame.base() + 0x20;
            const uint32_t angle = static_cast<uint32_t>(half(rdram, pose + po::kHeading) + offset);
            MEM_W(eye + 0) = add(MEM_W(shape + s::kX), mul(sine(rdram, angle), 70));
            MEM_W(eye + 4) = add(MEM_W(shape + s::kY), mul(cosine(rdram, angle), 70));
            MEM_W(eye + 8) = add(MEM_W(shape + s::kZ), -256000);
            MEM_BU(kOrbit) = 1;
            call_with_args(rdram, ctx, kSetView, {4, eye, player, shape, 0});
        } else {
            if (k == count - 1) {
                MEM_BU(kOrbit) = 0;
                MEM_BU(kOrbitRequest) = 0;
            }
            call_with_args(rdram, ctx, kSetView, {0, 0, player, 0, 0});
        }
    }
}

extern "C" void func_80075DD4(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kErupted) != 0) {
        remove(rdram, reg32(ctx, a0));
    }
}
