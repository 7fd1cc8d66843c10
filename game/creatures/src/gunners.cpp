// Bases that carry a rider, the gunner riders that charge and shoot from their base's
// model point, and a spawner that puts a creature beside its object.
#include "handlers.h"

using namespace game;
using namespace game::creatures::handlers;
using namespace game::creatures::detail;
using namespace mips_reg;

extern "C" void func_80053DB4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    if (!is_new(rdram, object)) {
        return;
    }
    // Only bits 0 and 2 of the placement index survive, giving 0, 1, 4 or 5. The rider handler
    // below reads this halfword from its base's shape and multiplies it by 10 for its charge
    // start. For example, index 7 keeps 5, a start of 50.
    MEM_H(shape + sh::k0x68) = static_cast<int16_t>(MEM_HU(object + obj::kPlacementIndex) & 5);
    // Work runs only on the object's first frame, so the child is spawned once. Type 94 gets a
    // type 93 rider and type 96 gets type 95, both at this shape's 1/1024 position with this
    // object as parent.
    const uint32_t type = MEM_BU(object + obj::kType);
    if (type == 94 || type == 96) {
        spawn_child(rdram, ctx, MEM_W(shape + sh::kX), MEM_W(shape + sh::kY), MEM_W(shape + sh::kZ), 6,
                    type == 94 ? 93 : 95, object);
    }
    MEM_H(shape + sh::kLife) = 10;
}

// On the first frame of a type 41 object only, spawns a kind 2, type 25 child with this object as
// parent. The child sits 0x32000 higher in Y, which is 200 whole units in 1/1024 units. The add is
// done unsigned.
extern "C" void func_80055A84(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    if (!is_new(rdram, object) || MEM_BU(object + obj::kType) != 41) {
        return;
    }
    spawn_child(rdram, ctx, MEM_W(shape + sh::kX), static_cast<int32_t>(MEM_WU(shape + sh::kY) + 0x32000u),
                MEM_W(shape + sh::kZ), 2, 25, object);
}

extern "C" void func_80053A0C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), ai = reg32(ctx, a2), pose = reg32(ctx, a3);
    // Without a parent, or with an inactive parent, the rider does nothing at all, not even the
    // common update.
    const uint32_t base = MEM_WU(object + obj::kParent);
    if (base == 0 || (flags(rdram, base) & obj::flag::kActive) == 0) {
        return;
    }
    const bool first = is_new(rdram, object);
    const uint32_t type = MEM_BU(object + obj::kType);
    call_with_args(rdram, ctx, kCommonUpdate, {object});
    // A nonzero byte at k0x5D is consumed once: cleared, animation 0 requested, and for type 93
    // sound 642 while alive or 643 once life is gone.
    if (MEM_BU(shape + sh::k0x5D) != 0) {
        MEM_BU(shape + sh::k0x5D) = 0;
        request_anim(rdram, object, 0);
        if (type == 93) {
            sound(rdram, ctx, MEM_H(shape + sh::kLife) > 0 ? 642 : 643, object);
        }
    }
    // The scratch record holds two words: the charge counter at +0 and the pulse count at +4.
    const uint32_t rec = MEM_WU(object + obj::kScratch);
    const uint32_t charge = rec, pulses = rec + 4;
    const uint32_t base_shape = MEM_WU(base + obj::kShape);
    const int32_t reset = base_shape != 0 ? MEM_H(base_shape + sh::k0x68) * 10 : 0;
    if (first) {
        MEM_W(charge) = reset;
    }
    Point p{};
    // The rider rides the base's model point 22, converted from whole units to 1/1024 by the
    // shift. If the point is missing, the last position stays.
    if (model_point(rdram, ctx, base, 22, p)) {
        MEM_WU(shape + sh::kX) = static_cast<uint32_t>(p[0]) << 10;
        MEM_WU(shape + sh::kY) = static_cast<uint32_t>(p[1]) << 10;
        MEM_WU(shape + sh::kZ) = static_cast<uint32_t>(p[2]) << 10;
    }
    if (MEM_H(shape + sh::kLife) < 1) {
        kill(rdram, object);
        kill(rdram, base);
        // The spawn height is Z lowered by the radius in 1/1024 units. For example, radius 50
        // gives 51200 below Z.
        const int32_t z =
            static_cast<int32_t>(MEM_WU(shape + sh::kZ) - (static_cast<uint32_t>(MEM_H(shape + sh::kRadius)) << 10));
        call_with_args(rdram, ctx, kSpawnAtHeight, {shape, static_cast<uint32_t>(z), 7, 34});
        call_with_args(rdram, ctx, kSpawnAtHeight, {shape, static_cast<uint32_t>(z), 7, 42});
    }
    const uint32_t target = target_of(rdram, ai);
    if (target == 0) {
        return;
    }
    // The charge only counts frames that have a live target. Type 93 hums sound 656 at counts 20
    // and 40 while below 50.
    MEM_W(charge) = MEM_W(charge) + 1;
    if (MEM_W(charge) < 50) {
        if (type == 93 && MEM_W(charge) % 20 == 0) {
            sound(rdram, ctx, 656, object);
        }
        return;
    }
    if ((MEM_WU(target + obj::kFlags2) & 0x8000000) != 0) {
        MEM_W(charge) = reset;
        return;
    }
    // Type 93 fires only after three pulses, one at each count divisible by 10. From a charge of
    // 0, the pulses come at 50, 60 and 70, so it fires at 70. Type 95 fires at the first count of
    // 50 or more.
    if (type == 93) {
        if (MEM_W(charge) % 10 == 0) {
            sound(rdram, ctx, 657, object);
            MEM_W(pulses) = MEM_W(pulses) + 1;
        }
        if (MEM_W(pulses) < 3) {
            return;
        }
        MEM_W(pulses) = 0;
    }
    const uint32_t ts = MEM_WU(target + obj::kShape);
    const int32_t d = distance_3d(rdram, ctx, shape, ts);
    const int32_t angle = angle_of(rdram, ctx, sra(MEM_WU(shape + sh::kX) - MEM_WU(ts + sh::kX), 10),
                                   sra(MEM_WU(shape + sh::kY) - MEM_WU(ts + sh::kY), 10));
    // The heading difference is sign-extended from 12 bits to -2048..2047. A shot needs it within
    // ±512 and a distance below 1500.
    const int32_t off = sext12(static_cast<uint32_t>(angle - MEM_H(pose + ps::kHeading)));
    if (d < 1500 && off > -0x200 && off < 0x200) {
        if (type == 93) {
            const uint32_t shot = model_spawn(rdram, ctx, object, shape, pose, 6, 42, 4, 0);
            if (shot != 0 && MEM_WU(shot + obj::kShape) != 0) {
                MEM_H(MEM_WU(shot + obj::kShape) + sh::kLife) = 60;
            }
        } else if (type == 95) {
            model_spawn(rdram, ctx, object, shape, pose, 6, 8, 4, 0);
            sound(rdram, ctx, 658, object);
        }
    }
    // Every attempt that gets this far clears the charge to 0, not to the reset value, whether or
    // not a shot left.
    MEM_W(charge) = 0;
}
