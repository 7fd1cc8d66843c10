// Add-ons that the game's tables attach to objects with a model: a surface watcher that
// splashes when its object passes between surfaces, a timer on a player record, an empty
// routine, a one-shot scale set-up, and a short-lived creature that smokes as it runs out.
#include <game/creatures/functions.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

using namespace game;
using namespace mips_reg;

namespace {

namespace sh = obj::shape;
namespace po = obj::pose;

// Each exported handler takes its object in a0 and, when it uses them, the shape in a1, the
// creature record in a2 and the pose in a3, and works on those records in emulated memory. The
// helpers in the anonymous namespace load argument registers (spawn_child also puts two words on
// the stack), call a translated routine and, where needed, read its v0. State between calls lives
// in the records themselves: the watcher keeps its last seen shape byte behind its scratch
// pointer, the timer its count in the player record, the short-lived creature its life in the
// shape. One-time set-up is gated on the object's kNew flag.
constexpr uint32_t kSoundFor = 0x8005DC84;     // a0 sound, a1 emitter
constexpr uint32_t kWatcherModel = 0x8008E508; // model record of the watcher's second piece

bool first_frame(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}

void sound_for(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t object) {
    set_reg32(ctx, a0, id);
    set_reg32(ctx, a1, object);
    call_function(rdram, ctx, kSoundFor);
}

void stop_sounds(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t stop) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, stop);
    set_reg32(ctx, a2, 0xFFFFFFFFu);
    func_8005DDC4(rdram, ctx);
}

// func_8006C348: a child of `parent` at x, y, z (1/1024 units).
uint32_t spawn_child(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y, int32_t z, uint32_t kind, uint32_t type,
                     uint32_t parent) {
    // Under the o32 convention the first four arguments go in a0–a3 and the callee may use the 16
    // bytes at the bottom of the caller's frame for them, so the fifth and sixth words go at 0x10
    // and 0x14.
    StackFrame frame(ctx, 0x20);
    set_reg32(ctx, a0, static_cast<uint32_t>(x));
    set_reg32(ctx, a1, static_cast<uint32_t>(y));
    set_reg32(ctx, a2, static_cast<uint32_t>(z));
    set_reg32(ctx, a3, kind);
    MEM_WU(frame.base() + 0x10) = type;
    MEM_WU(frame.base() + 0x14) = parent;
    func_8006C348(rdram, ctx);
    // v0 is the new child's address; func_8004BA10 treats 0 as no child made.
    return reg32(ctx, v0);
}

// func_8006C508: a kind and type at the shape's position.
void spawn_at(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t kind, uint32_t type) {
    set_reg32(ctx, a0, shape);
    set_reg32(ctx, a1, kind);
    set_reg32(ctx, a2, type);
    func_8006C508(rdram, ctx);
}

} // namespace

extern "C" void func_8004BA10(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t w = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    // The scratch word is a pointer; the word it points at holds the k0x5B value seen on the
    // previous call.
    const uint32_t data = MEM_WU(w + obj::kScratch);
    const int32_t x = MEM_W(shape + sh::kX), y = MEM_W(shape + sh::kY);
    if (first_frame(rdram, w)) {
        // Seeding the stored value with the current byte means the change test below finds nothing
        // on the first call, so no helper or sound is made at creation.
        MEM_WU(data) = MEM_BU(shape + sh::k0x5B);
        MEM_BU(pose + po::kTrail0) = 14;
        MEM_BU(pose + po::kTrail1) = 13;
        const int32_t z = MEM_W(shape + sh::kZ);
        spawn_child(rdram, ctx, x, y, z, obj::kind::kEffect, 59, w);
        spawn_child(rdram, ctx, x, y, z, obj::kind::kPiece, 174, w);
        const uint32_t second = spawn_child(rdram, ctx, x, y, z, obj::kind::kPiece, 174, w);
        // A child made without a model instance is left alone.
        if (second != 0 && MEM_WU(second + obj::kPose) != 0) {
            // Only the second piece gets kWatcherModel; the first keeps whatever model the spawn
            // gave it.
            MEM_WU(MEM_WU(second + obj::kPose) + po::kModel) = kWatcherModel;
        }
    }
    const uint32_t b = MEM_BU(shape + sh::k0x5B);
    // Example: stored 1, byte now 2 gives a helper of type 3 and sound 289, then 2 is stored so
    // the next call makes nothing; moving from 2 to any other value gives type 9 and sound 288.
    if (b != MEM_WU(data)) {
        // The helper's z is the shape's kSurface word, not its kZ.
        spawn_child(rdram, ctx, x, y, MEM_W(shape + sh::kSurface), obj::kind::kHelper, b == 2 ? 3 : 9, w);
        sound_for(rdram, ctx, b == 2 ? 289 : 288, w);
        MEM_WU(data) = b;
    }
}

extern "C" void func_8004BB5C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t record = MEM_WU(object + obj::kPlayer), model = MEM_WU(object + obj::kAnim);
    // The counter grows by one each call; once it exceeds 120 it drops back to 60, so from then on
    // kByteA4 falls by one every 61 calls and stops at 0.
    MEM_H(record + obj::player::kHalfA2) = static_cast<int16_t>(MEM_H(record + obj::player::kHalfA2) + 1);
    if (MEM_BU(model + obj::anim::kPrevious) == 37 && MEM_BU(model + obj::anim::kCurrent) != 37) {
        stop_sounds(rdram, ctx, object, 32);
    }
    if (MEM_H(record + obj::player::kHalfA2) > 120) {
        MEM_H(record + obj::player::kHalfA2) = 60;
        if (MEM_BU(record + obj::player::kByteA4) != 0) {
            MEM_BU(record + obj::player::kByteA4) = static_cast<uint8_t>(MEM_BU(record + obj::player::kByteA4) - 1);
        }
    }
}

extern "C" void func_8004BBD4(uint8_t*, MipsContext*) {}

extern "C" void func_8004BBDC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), pose = reg32(ctx, a3);
    MEM_H(pose + po::kScaleX) = 614;
    MEM_H(pose + po::kScaleY) = 614;
    MEM_H(pose + po::kScaleZ) = 614;
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) & ~obj::flag::kHandler;
}

extern "C" void func_8004BC10(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t c = reg32(ctx, a0), shape = reg32(ctx, a1), creature = reg32(ctx, a2), pose = reg32(ctx, a3);
    // a0–a3 still hold the handler's own arguments here, so func_80044764 gets the same object,
    // shape, creature and pose.
    func_80044764(rdram, ctx);
    if (first_frame(rdram, c)) {
        MEM_BU(pose + po::kTrail0) = 5;
        MEM_BU(pose + po::kTrail1) = 6;
        MEM_H(shape + sh::k0x68) = 2;
        sound_for(rdram, ctx, 358, c);
    }
    MEM_H(shape + sh::kLife) = static_cast<int16_t>(MEM_H(shape + sh::kLife) - 1);
    const int32_t life = MEM_H(shape + sh::kLife);
    // Example: life 1 is lowered to 0 and the death branch runs; it does not return, so the block
    // below still runs on that call.
    if (life <= 0 || MEM_H(shape + sh::k0x68) < 0) {
        MEM_WU(c + obj::kFlags) = MEM_WU(c + obj::kFlags) | obj::flag::kDead;
        spawn_at(rdram, ctx, shape, obj::kind::kEffect, 34);
        stop_sounds(rdram, ctx, c, 255);
        sound_for(rdram, ctx, 626, c);
    }
    // Runs when life is a multiple of 3 (9, 6, 3, 0); a k0x5B byte of 2 clears flag bits 0x300000
    // with speed 0x2800 and effect 5, any other value sets them with speed 0x3C00 and effect 35.
    if (div_s32(life, 3).remainder == 0) {
        if (MEM_BU(shape + sh::k0x5B) == 2) {
            MEM_WU(c + obj::kFlags) = MEM_WU(c + obj::kFlags) & ~0x300000u;
            MEM_W(creature + obj::creature::kSpeed) = 0x2800;
            spawn_at(rdram, ctx, shape, obj::kind::kEffect, 5);
        } else {
            MEM_WU(c + obj::kFlags) = MEM_WU(c + obj::kFlags) | 0x300000u;
            MEM_W(creature + obj::creature::kSpeed) = 0x3C00;
            spawn_at(rdram, ctx, shape, obj::kind::kEffect, 35);
        }
    }
}
