// Weak spots: invisible children of a boss holding its hit points in their lifetime. They
// count the player's hits, send the parent into its hurt or defeat animation and feed the
// boss meter and the timed hints.
#include <game/bosses/functions.h>
#include <game/logic/objects.h>

using namespace game;
using namespace game::bosses;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace an = game::obj::anim;

namespace {

struct Spot {
    uint32_t timer; // hint timer word
    uint32_t hint;  // hint number
    bool on_point;  // sits at the parent's point 22 (else at its position)
};

uint32_t anim_byte(uint8_t* rdram, uint32_t object, uint32_t field) {
    return MEM_BU(MEM_WU(object + obj::kAnim) + field);
}

bool hurting(uint32_t anim) {
    return anim == 20 || anim == 21;
}

// A counted hit: one hit point less, the parent's hurt mark, the hit reaction, and the
// parent's hurt or (at 0) defeat animation.
void count_hit(uint8_t* rdram, MipsContext* ctx, uint32_t spot, uint32_t shape, uint32_t parent, bool cue_defeat) {
    const int32_t points = MEM_H(shape + sh::kLife) - 1;
    MEM_H(shape + sh::kLife) = static_cast<int16_t>(points);
    MEM_WU(parent + obj::kFlags2) = MEM_WU(parent + obj::kFlags2) | 0x80000000u;
    call_with_args(rdram, ctx, kHitReaction, {spot, shape});
    const uint32_t anim = MEM_WU(parent + obj::kAnim);
    if (points <= 0) {
        if (cue_defeat) {
            call_with_args(rdram, ctx, kSound, {507, spot});
        }
        call_function(rdram, ctx, kDefeatAll);
        MEM_BU(anim + an::kRequested) = 23;
    } else {
        MEM_BU(anim + an::kRequested) = 20;
    }
}

void weak_spot(uint8_t* rdram, MipsContext* ctx, const Spot& s) {
    const uint32_t spot = reg32(ctx, a0), shape = reg32(ctx, a1);
    const uint32_t parent = MEM_WU(spot + obj::kParent);
    // The game reads the parent unchecked; a weak spot whose boss is gone waits.
    if (parent == 0) {
        return;
    }
    call_with_args(rdram, ctx, kTimedHint, {MEM_WU(s.timer), s.hint, static_cast<uint32_t>(MEM_H(shape + sh::kLife))});
    MEM_WU(s.timer) = MEM_WU(s.timer) + 1;
    call_with_args(rdram, ctx, kStruckCue, {spot, s.hint});
    if ((MEM_WU(spot + obj::kFlags) & obj::flag::kNew) != 0) {
        MEM_WU(s.timer) = 0;
        if (s.on_point) {
            MEM_H(shape + sh::kCentre) = static_cast<int16_t>(MEM_H(shape + sh::kCentre) * 7);
            MEM_H(shape + sh::kRadius) = static_cast<int16_t>(MEM_H(shape + sh::kRadius) * 7);
        } else {
            MEM_H(shape + sh::kCentre) = 200;
            MEM_H(shape + sh::kRadius) = 200;
        }
    }
    if (MEM_H(shape + sh::kLife) > 0) {
        call_with_args(rdram, ctx, kBossMeter, {static_cast<uint32_t>(MEM_H(shape + sh::kLife))});
    }
    const uint32_t c = MEM_BU(shape + sh::k0x5D);
    if (c != 0) {
        if (s.on_point) {
            if (c != 30 && anim_byte(rdram, parent, an::kCurrent) == 34) {
                count_hit(rdram, ctx, spot, shape, parent, false);
            }
        } else if (!hurting(anim_byte(rdram, parent, an::kCurrent)) &&
                   !hurting(anim_byte(rdram, parent, an::kRequested))) {
            const uint32_t toucher = MEM_WU(shape + sh::kToucher);
            const uint32_t type = toucher != 0 ? MEM_BU(toucher + obj::kType) : 0;
            if (type == 4 || type == 9) {
                if (anim_byte(rdram, toucher, an::kCurrent) == 27) {
                    count_hit(rdram, ctx, spot, shape, parent, true);
                }
            } else if (call_with_args(rdram, ctx, kRand, {20}) == 0) {
                call_with_args(rdram, ctx, kSound, {508, spot});
            }
        }
        MEM_BU(shape + sh::k0x5D) = 0;
    }
    const uint32_t parent_shape = MEM_WU(parent + obj::kShape);
    if (!s.on_point) {
        for (uint32_t i = 0; i < 12; i += 4) {
            MEM_WU(shape + i) = MEM_WU(parent_shape + i);
        }
        return;
    }
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    set_reg32(ctx, a0, parent);
    set_reg32(ctx, a1, 22);
    set_reg32(ctx, a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    if (reg32s(ctx, v0) != -1) {
        for (uint32_t i = 0; i < 12; i += 4) {
            MEM_WU(shape + i) = MEM_WU(buffer + i) << 10;
        }
    }
}

} // namespace

extern "C" void func_80070CA0(uint8_t* rdram, MipsContext* ctx) {
    weak_spot(rdram, ctx, {0x800A3E6C, 5, false});
}

extern "C" void func_80073520(uint8_t* rdram, MipsContext* ctx) {
    weak_spot(rdram, ctx, {0x800A4B88, 4, true});
}
