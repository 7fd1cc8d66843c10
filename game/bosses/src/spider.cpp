// The spider on a thread: it waits at its rest height, drops towards a player who comes
// near, bobs and spins at the player's head height, climbs back; its thread is a strip of
// drawable nodes from the rest height down to its model point 22.
#include <game/bosses/functions.h>
#include <game/logic/objects.h>

#include <vantor/translated_code.h>

using namespace game;
using namespace game::bosses;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;
namespace an = game::obj::anim;

namespace {

// States of the kState word. One call can pass through several of them, because each is tested in
// turn below: Wait, then Drop, Bob, Climb and back to Wait.
enum : int32_t { kClimb = 0, kBob = 1, kDrop = 2, kWait = 3 };
// Set on the thread's head node on each frame the spider is out of Wait and its model has point
// 22; nothing in this file clears it.
inline constexpr uint32_t kNodeDrawn = 0x1000000; // node word +0x2C

// Slot-7 record fields.
inline constexpr uint32_t kState = 0x00, kBobTimer = 0x04, kRest = 0x08, kTarget = 0x0C, kBobPhase = 0x10;

void set_f32(uint8_t* rdram, uint32_t addr, float value) {
    MEM_WU(addr) = float_to_bits(value);
}
float f32(uint8_t* rdram, uint32_t addr) {
    return bits_to_float(MEM_WU(addr));
}

void request(uint8_t* rdram, uint32_t object, uint8_t anim) {
    MEM_BU(MEM_WU(object + obj::kAnim) + an::kRequested) = anim;
}

} // namespace

// Lays out a chain of nodes linked through their first word. It runs from a top point (a2, a3,
// stack +0x10) to a bottom point (stack +0x14 to +0x1C). Node i sits i steps of (bottom minus
// top)/(n minus 1) along, with x and y pulled back by i times k. Its second corner lies w plus 2ik
// further on in x and y. The spider passes n 3, k 0 and w 5, which puts nodes at the top, the
// middle and the bottom, each 5 wide.
extern "C" void func_80071DA4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = sp_of(ctx);
    uint32_t node = reg32(ctx, a1);
    const int32_t tx = reg32s(ctx, a2), ty = reg32s(ctx, a3), tz = MEM_W(sp + 0x10);
    const int32_t bx = MEM_W(sp + 0x14), by = MEM_W(sp + 0x18), bz = MEM_W(sp + 0x1C);
    const int32_t n = MEM_W(sp + 0x20), k = MEM_W(sp + 0x24), w = MEM_W(sp + 0x28);
    if (n < 1) {
        return;
    }
    // With a count of 1 there are no steps to divide by, and do_break is reached before the
    // division.
    const int32_t steps = n - 1;
    if (steps == 0) {
        do_break(0x80071DA4);
    }
    // Only the quotient is kept. With bottom minus top of 7 over 2 steps, the step is 3 and the
    // last node stops at top plus 6.
    const int32_t dx = static_cast<int32_t>(div_s32(bx - tx, steps).quotient);
    const int32_t dy = static_cast<int32_t>(div_s32(by - ty, steps).quotient);
    const int32_t dz = static_cast<int32_t>(div_s32(bz - tz, steps).quotient);
    for (int32_t i = 0; i < n; i++) {
        // A chain shorter than its count ends the layout where it ends.
        if (node == 0) {
            return;
        }
        const int32_t x = tx + i * dx - i * k, y = ty + i * dy - i * k, z = tz + i * dz;
        set_f32(rdram, node + 0x04, static_cast<float>(x));
        set_f32(rdram, node + 0x08, static_cast<float>(y));
        set_f32(rdram, node + 0x0C, static_cast<float>(z));
        const float edge = static_cast<float>(w + 2 * i * k);
        set_f32(rdram, node + 0x10, f32(rdram, node + 0x04) + edge);
        set_f32(rdram, node + 0x14, f32(rdram, node + 0x08) + edge);
        set_f32(rdram, node + 0x18, f32(rdram, node + 0x0C));
        node = MEM_WU(node);
    }
}

extern "C" void func_80071AEC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t spider = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t rec = MEM_WU(spider + obj::kScratch);
    // On the first frame the current height becomes the rest height and pitch drops by 1024. The
    // head of a new chain is stored in the kParent word, where the thread layout below reads it.
    if ((MEM_WU(spider + obj::kFlags) & obj::flag::kNew) != 0) {
        MEM_W(rec + kState) = kWait;
        MEM_W(rec + kBobTimer) = 0;
        MEM_W(rec + kRest) = MEM_W(shape + sh::kZ);
        MEM_H(pose + ps::kPitch) = static_cast<int16_t>(MEM_H(pose + ps::kPitch) - 1024);
        MEM_H(shape + sh::kCentre) = 0;
        MEM_WU(spider + obj::kParent) = call_with_args(rdram, ctx, kChainBuilder, {spider, 4, 12, 3});
        for (uint32_t f : {ps::kScaleX, ps::kScaleY, ps::kScaleZ}) {
            MEM_H(pose + f) = 512;
        }
    }
    if (MEM_W(rec + kState) == kWait) {
        const uint32_t player = call_with_args(rdram, ctx, kNearestPlayer, {shape});
        MEM_W(shape + sh::kZ) = MEM_W(rec + kRest);
        const uint32_t ps_ = player != 0 ? MEM_WU(player + obj::kShape) : 0;
        // A player within flat distance 150 starts the drop. The target height is the player's z
        // plus its radius times 2048 and the spider's radius times 1024; radii of 10 and 5 give
        // 25600 above the player.
        if (ps_ != 0 && static_cast<int32_t>(call_with_args(rdram, ctx, kFlatDistance, {shape, ps_})) <= 150) {
            MEM_W(rec + kState) = kDrop;
            MEM_WU(rec + kTarget) = MEM_WU(ps_ + sh::kZ) + static_cast<uint32_t>(MEM_H(ps_ + sh::kRadius)) * 2048u +
                                    static_cast<uint32_t>(MEM_H(shape + sh::kRadius)) * 1024u;
        }
    }
    if (MEM_W(rec + kState) == kDrop) {
        request(rdram, spider, 25);
        // The spider falls 51200 a frame while it is above the target, so it can finish up to one
        // step below it. The first bob frame then sets z from the target again.
        if (MEM_W(rec + kTarget) < MEM_W(shape + sh::kZ)) {
            MEM_WU(shape + sh::kZ) = MEM_WU(shape + sh::kZ) - 51200u;
        } else {
            MEM_W(rec + kState) = kBob;
            MEM_W(rec + kBobTimer) = 50;
            MEM_W(rec + kBobPhase) = 0;
        }
    }
    // The bob lasts 50 frames. Heading turns 100 a frame, and z is the target plus the sine table
    // entry 1024 past the phase, which gains 200 a frame. The last bob frame still sets z.
    if (MEM_W(rec + kState) == kBob) {
        MEM_H(pose + ps::kHeading) = static_cast<int16_t>(MEM_H(pose + ps::kHeading) + 100);
        request(rdram, spider, 25);
        MEM_W(rec + kBobTimer) = MEM_W(rec + kBobTimer) - 1;
        if (MEM_W(rec + kBobTimer) <= 0) {
            MEM_W(rec + kState) = kClimb;
        }
        MEM_W(rec + kBobPhase) = MEM_W(rec + kBobPhase) + 200;
        const uint32_t phase = MEM_WU(rec + kBobPhase);
        MEM_WU(shape + sh::kZ) =
            MEM_WU(rec + kTarget) + static_cast<uint32_t>(MEM_H(obj::kSineTable + 2 * ((phase + 1024) & 4095)));
    }
    // The spider climbs at 25600 a frame, half the drop speed, until it is strictly above rest.
    // The next Wait frame pins z back to the rest height.
    if (MEM_W(rec + kState) == kClimb) {
        if (MEM_W(rec + kRest) < MEM_W(shape + sh::kZ)) {
            MEM_W(rec + kState) = kWait;
        } else {
            MEM_WU(shape + sh::kZ) = MEM_WU(shape + sh::kZ) + 25600u;
        }
    }
    if (MEM_W(rec + kState) == kWait) {
        return;
    }
    const uint32_t node = MEM_WU(spider + obj::kParent);
    if (node == 0) {
        return;
    }
    StackFrame frame(ctx, 0x40);
    const uint32_t buffer = frame.base() + 0x30;
    set_reg32(ctx, a0, spider);
    set_reg32(ctx, a1, 22);
    set_reg32(ctx, a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    if (reg32s(ctx, v0) == -1) {
        return;
    }
    MEM_WU(node + 0x2C) = MEM_WU(node + 0x2C) | kNodeDrawn;
    const uint32_t px = MEM_WU(buffer), py = MEM_WU(buffer + 4), pz = MEM_WU(buffer + 8);
    const uint32_t base = frame.base();
    // These stack arguments are read by the layout at sp+0x10 while this frame lives. The top is
    // point 22's x and y at the rest height shifted down 10 bits to the point's scale, so the
    // thread hangs straight down from rest to the point.
    MEM_W(base + 0x10) = MEM_W(rec + kRest) >> 10;
    MEM_WU(base + 0x14) = px;
    MEM_WU(base + 0x18) = py;
    MEM_WU(base + 0x1C) = pz;
    MEM_W(base + 0x20) = 3;
    MEM_W(base + 0x24) = 0;
    MEM_W(base + 0x28) = 5;
    set_reg32(ctx, a0, spider);
    set_reg32(ctx, a1, node);
    set_reg32(ctx, a2, px);
    set_reg32(ctx, a3, py);
    func_80071DA4(rdram, ctx);
}
