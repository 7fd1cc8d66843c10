// The common update of a scripted creature, run once a frame: solid contact, retracing the
// trail, territory or follow step, turning, thrust of the behaviour mode, the leash, the
// floor or ceiling clamp and the attack decision; with the three steps only it uses.
#include <game/creatures/functions.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include "calls.h"

using namespace game;
using namespace game::creatures;
using namespace game::creatures::detail;
using namespace mips_reg;
namespace cr = game::obj::creature;
namespace sh = game::obj::shape;
namespace an = game::obj::anim;

namespace {

// The value this file passes to every target_shape call.
constexpr uint32_t kUpdate = 0x80044764;

int32_t flat_distance(uint8_t* rdram, MipsContext* ctx, uint32_t p, uint32_t q) {
    set_reg32(ctx, a0, p);
    set_reg32(ctx, a1, q);
    func_800605D0(rdram, ctx);
    return reg32s(ctx, v0);
}

int32_t centre_distance(uint8_t* rdram, MipsContext* ctx, uint32_t p, uint32_t q) {
    set_reg32(ctx, a0, p);
    set_reg32(ctx, a1, q);
    call_function(rdram, ctx, kCentreDistance);
    return reg32s(ctx, v0);
}

// Calls func_80045248 with the object, the move state and 0.
void move_step(uint8_t* rdram, MipsContext* ctx, uint32_t object, int32_t state) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, static_cast<uint32_t>(state));
    set_reg32(ctx, a2, 0);
    func_80045248(rdram, ctx);
}

// Calls the given steering function with the shape, a point, the pose and the turn rate, and
// returns its signed v0. The callers use it as the turn value e.
int32_t steer(uint8_t* rdram, MipsContext* ctx, MipsFunction* f, uint32_t a, uint32_t b, uint32_t instance,
              int32_t rate) {
    set_reg32(ctx, a0, a);
    set_reg32(ctx, a1, b);
    set_reg32(ctx, a2, instance);
    set_reg32(ctx, a3, static_cast<uint32_t>(rate));
    f(rdram, ctx);
    return reg32s(ctx, v0);
}

bool in_range(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

// The trail index before `index`, 9 before 0.
int32_t trail_before(int32_t index) {
    // The trail has ten entries, 0 to 9.
    return index - 1 < 0 ? 9 : index - 1;
}

// Step 5: retracing the trail (move state 2009).
void retrace(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t model, uint32_t d) {
    // p is the angle of the last movement (from the previous position to now), and h is the angle
    // of the velocity.
    const int32_t p = angle_of(rdram, ctx, static_cast<int32_t>(MEM_WU(shape + sh::kX) - MEM_WU(d + cr::kPrevPos)),
                               static_cast<int32_t>(MEM_WU(shape + sh::kY) - MEM_WU(d + cr::kPrevPos + 4)));
    const int32_t h = angle_of(rdram, ctx, MEM_W(shape + sh::kVelX), MEM_W(shape + sh::kVelY));
    // The difference is folded to 12 bits and made positive. For example, p 4000 and h 100 give
    // 3900, which becomes -196 and then 196.
    int32_t turn = sext12(static_cast<uint32_t>(p - h));
    turn = turn < 0 ? -turn : turn;
    MEM_BU(model + an::kRequested) = MEM_BU(d + cr::kMoveAnim);
    // The turn rate grows by 51 each frame while below 204. From 0 it reads 51, 102, 153 and then
    // stays at 204.
    if (MEM_H(d + cr::kTurnRate) < 204) {
        MEM_H(d + cr::kTurnRate) = static_cast<int16_t>(MEM_H(d + cr::kTurnRate) + 51);
    }
    move_step(rdram, ctx, object, move::kRetrace);
    // The stuck count resets when the heading is within 600 and one of three holds: word 0x28 is
    // set, speed is 0 or below, or the attack animation is playing. Otherwise it counts up, and at
    // 10 retracing is abandoned for the target state.
    if (turn <= 600 && (MEM_W(shape + sh::k0x28) != 0 || MEM_W(d + cr::kSpeed) <= 0 ||
                        MEM_BU(model + an::kCurrent) == MEM_BU(d + cr::kAttackAnim))) {
        MEM_H(d + cr::kStuck) = 0;
    } else if (MEM_H(d + cr::kStuck) > 9) {
        MEM_H(d + cr::kMoveState) = move::kTarget;
        MEM_H(d + cr::kStuck) = 0;
        MEM_B(d + cr::kTrailRead) = static_cast<int8_t>(MEM_BU(d + cr::kTrailWrite) - 1);
    } else {
        MEM_H(d + cr::kStuck) = static_cast<int16_t>(MEM_H(d + cr::kStuck) + 1);
    }
    // Within 128 of the goal, the read index steps back one entry, wrapping from 0 to 9. When it
    // reaches the entry before the write index, the whole trail has been walked and the creature
    // heads home. For example, with write 3 the read index goes 5, 4, 3, 2 and then turns home.
    if (flat_distance(rdram, ctx, shape, d + cr::kGoal) < 128) {
        const int32_t walked_to = trail_before(MEM_BU(d + cr::kTrailWrite));
        const int32_t read = MEM_B(d + cr::kTrailRead);
        MEM_B(d + cr::kTrailRead) = static_cast<int8_t>(read == 0 ? 9 : read - 1);
        if (MEM_B(d + cr::kTrailRead) == walked_to) {
            MEM_H(d + cr::kMoveState) = move::kHome;
            MEM_B(d + cr::kTrailRead) = static_cast<int8_t>(walked_to);
        }
    }
    // Zero speed sends the creature to the target state at the end of the step, overriding the
    // states set above.
    if (MEM_W(d + cr::kSpeed) == 0) {
        MEM_H(d + cr::kMoveState) = move::kTarget;
    }
}

} // namespace

// func_80044764 is the per-frame creature update. It returns early at several points, so the later
// steps run only when the earlier ones let it continue.
extern "C" void func_80044764(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t instance = MEM_WU(object + obj::kPose);
    const uint32_t d = MEM_WU(object + obj::kCreature);
    const uint32_t placement = MEM_WU(object + obj::kPlacement);
    const uint8_t type = MEM_BU(object + obj::kType);
    // The flags are re-read at each use, so changes made by the calls in between are seen; three_d
    // alone is fixed at the start.
    auto flags = [&] { return MEM_WU(object + obj::kFlags); };
    auto flags2 = [&] { return MEM_WU(object + obj::kFlags2); };
    const bool three_d = (flags() & obj::flag::k0x2000) != 0;

    // 1-4.
    if (MEM_BU(object + obj::kKind) == obj::kind::kCreature && (type == 7 || type == 42 || type == 53)) {
        // Creatures of types 7, 42 and 53 skip the whole update.
        return;
    }
    set_reg32(ctx, a0, object);
    call_function(rdram, ctx, kSolidContact);
    const bool pressed = MEM_BU(shape + sh::k0x5A) != 0 || three_d;
    // Limit B is used when byte 0x5A is set or the object is 3D; otherwise limit A is used. The
    // chosen one is copied into 0x44.
    MEM_H(shape + sh::k0x44) = MEM_H(shape + (pressed ? sh::kLimitB : sh::kLimitA));
    // Current or requested animations 20 to 24 end the update right after solid contact.
    if (model != 0 &&
        (in_range(MEM_BU(model + an::kCurrent), 20, 24) || in_range(MEM_BU(model + an::kRequested), 20, 24))) {
        return;
    }

    // 5-6. Retracing, or the territory test and the follow step.
    if (MEM_H(d + cr::kMoveState) == move::kRetrace) {
        retrace(rdram, ctx, object, shape, model, d);
    } else {
        uint32_t arrived = 0;
        if (placement != 0 && (MEM_HU(placement + placement::kFlagsB) & placement::kTerritorial) != 0) {
            StackFrame frame(ctx, 0x18);
            // The creature record goes to sp+0x10 as func_80043E0C's fifth argument, and the
            // placement record goes next to it.
            MEM_WU(frame.base() + 0x10) = d;
            MEM_WU(frame.base() + 0x14) = placement;
            set_reg32(ctx, a0, object);
            set_reg32(ctx, a1, shape);
            set_reg32(ctx, a2, instance);
            set_reg32(ctx, a3, model);
            func_80043E0C(rdram, ctx);
            arrived = reg32(ctx, v0);
            const uint32_t station_record = MEM_WU(object + obj::kSlot30);
            // A running station countdown freezes the creature: all three speeds are zeroed and
            // the rest of the update is skipped.
            if (station_record != 0 && MEM_H(station_record + station::kCountdown) > 0) {
                MEM_W(shape + sh::kVelX) = 0;
                MEM_W(shape + sh::kVelY) = 0;
                MEM_W(shape + sh::kVelZ) = 0;
                return;
            }
        }
        // Only the low 16 bits of the result are tested. Without an arrival the follow step
        // func_80043A78 runs, and if the object is no longer scripted afterwards, the update ends.
        if ((arrived & 0xFFFF) == 0) {
            set_reg32(ctx, a0, object);
            set_reg32(ctx, a1, shape);
            set_reg32(ctx, a2, model);
            set_reg32(ctx, a3, d);
            func_80043A78(rdram, ctx);
            if ((flags() & obj::flag::kScript) == 0) {
                return;
            }
        }
    }

    // 7-9. Target, held creatures, base point and its distance.
    const uint32_t target = MEM_WU(d + cr::kTarget);
    const uint32_t target_shape_addr = target != 0 ? MEM_WU(target + obj::kShape) : 0;
    // A pending mode takes effect only once the target is more than 600 away by centre distance,
    // and is then cleared.
    if (target_shape_addr != 0 && MEM_H(d + cr::kPendingMode) != 0 &&
        centre_distance(rdram, ctx, shape, target_shape_addr) > 600) {
        MEM_H(d + cr::kMode) = MEM_H(d + cr::kPendingMode);
        MEM_H(d + cr::kPendingMode) = 0;
    }
    // A held creature is forced into the target state with a move step every frame.
    if ((flags2() & obj::flag2::kHeldCreature) != 0) {
        MEM_H(d + cr::kMoveState) = move::kTarget;
        move_step(rdram, ctx, object, move::kTarget);
    }
    set_reg32(ctx, a0, object);
    func_8004560C(rdram, ctx);
    // func_8004560C has just copied the goal into 0x18, so this distance and the steering below
    // aim at the goal.
    MEM_W(d + cr::kGoalDistance) = distance_3d(rdram, ctx, shape, d + cr::k0x18);

    // 10. Turning.
    const uint8_t attack = MEM_BU(d + cr::kAttackAnim);
    int32_t e = 0;
    // Fleeing steers to 0x18 with the 3D or flat flee function. Outside the attack animation it
    // steers to 0x18 and the turn rate drops to 51 within 10 of it. During an attack it steers at
    // the target shape, with types 23 and 39 always using the flat function.
    if (MEM_H(d + cr::kMode) == mode::kFlee) {
        e = steer(rdram, ctx, three_d ? func_80045D5C : func_80045A1C, shape, d + cr::k0x18, instance,
                  MEM_H(d + cr::kTurnRate));
    } else if (MEM_BU(model + an::kCurrent) != attack && MEM_BU(model + an::kRequested) != attack) {
        if (MEM_W(d + cr::kGoalDistance) < 10) {
            MEM_H(d + cr::kTurnRate) = 51;
        }
        e = steer(rdram, ctx, three_d ? func_80045ACC : func_800459D8, shape, d + cr::k0x18, instance,
                  MEM_H(d + cr::kTurnRate));
    } else {
        const uint32_t t = target_shape(rdram, ctx, d, kUpdate);
        if (t == 0) {
            return;
        }
        e = steer(rdram, ctx, three_d && type != 23 && type != 39 ? func_80045ACC : func_800459D8, shape, t, instance,
                  MEM_H(d + cr::kTurnRate));
    }

    // 11-12. Held creatures' animation; thrust of the behaviour mode.
    if ((flags2() & obj::flag2::kHeldCreature) != 0) {
        // A held creature requests animation 3 when |e| is 100 or less, and its move animation
        // otherwise.
        MEM_BU(model + an::kRequested) = (e < 0 ? -e : e) <= 100 ? 3 : MEM_BU(d + cr::kMoveAnim);
    }
    // A flat creature in its attack animation gets zero thrust; otherwise func_80044F74 computes
    // the thrust from the record, the shape and e.
    if (MEM_BU(model + an::kCurrent) == attack && !three_d) {
        MEM_W(d + cr::kThrust + 0) = 0;
        MEM_W(d + cr::kThrust + 4) = 0;
        MEM_W(d + cr::kThrust + 8) = 0;
    } else {
        set_reg32(ctx, a0, d);
        set_reg32(ctx, a1, shape);
        set_reg32(ctx, a2, static_cast<uint32_t>(e));
        func_80044F74(rdram, ctx);
    }

    // 13-15. The leash, then the thrust.
    const uint32_t t = target_shape(rdram, ctx, d, kUpdate);
    if (t == 0) {
        return;
    }
    const int32_t leash = MEM_W(d + cr::kLeash);
    const int32_t from_home = flat_distance(rdram, ctx, shape, d + cr::kHome);
    const int32_t target_from_home = flat_distance(rdram, ctx, d + cr::kHome, t);
    bool thrust = true;
    bool leash_checked = false;
    // Target beyond the leash from home: with the counter running, the creature goes home, or to
    // the target if it is within 256 of home. With the counter at 0 and the creature inside the
    // leash, the angle test is skipped. Otherwise the counter starts, so the next frame turns the
    // creature home.
    if (target_from_home > leash) {
        if (MEM_H(d + cr::kLeashCounter) > 0) {
            MEM_H(d + cr::kMoveState) = move::kHome;
            if (from_home < 256) {
                MEM_H(d + cr::kMoveState) = move::kTarget;
            }
        } else if (from_home <= leash) {
            leash_checked = true; // straight to the thrust
        } else {
            MEM_H(d + cr::kLeashCounter) = static_cast<int16_t>(MEM_H(d + cr::kLeashCounter) + 1);
        }
    } else {
        // Target inside the leash: a creature heading home returns to the target and the counter
        // resets.
        if (MEM_H(d + cr::kMoveState) == move::kHome) {
            MEM_H(d + cr::kMoveState) = move::kTarget;
        }
        MEM_H(d + cr::kLeashCounter) = 0;
    }
    // A creature beyond the leash thrusts only while the angle from func_80045A6C toward home is
    // within ±1024. For example, with a leash of 316 and a creature 400 from home, this test
    // decides the thrust.
    if (!leash_checked && from_home > leash) {
        set_reg32(ctx, a0, shape);
        set_reg32(ctx, a1, d + cr::kHome);
        set_reg32(ctx, a2, instance);
        func_80045A6C(rdram, ctx);
        const int32_t a = reg32s(ctx, v0);
        thrust = a >= -1024 && a <= 1024;
    }
    if (thrust) {
        if ((flags2() & obj::flag2::kHeldCreature) != 0) {
            // Held creatures get flag bits 0x10001 instead of a thrust call.
            MEM_WU(object + obj::kFlags) = flags() | 0x10001;
        } else if (MEM_BU(model + an::kCurrent) != attack) {
            set_reg32(ctx, a0, instance);
            set_reg32(ctx, a1, d + cr::kThrust);
            set_reg32(ctx, a2, shape);
            (three_d ? func_800456E0 : func_800458E0)(rdram, ctx);
        }
    }

    // 16. Floor or ceiling.
    if ((flags2() & obj::flag2::kNoClamp) == 0) {
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, shape);
        set_reg32(ctx, a2, model);
        func_80043F68(rdram, ctx);
    }

    // 17. Attack.
    if (MEM_H(d + cr::kAttackMode) != 0 && (flags() & obj::flag::kScript) != 0) {
        const uint32_t ts = target_shape(rdram, ctx, d, kUpdate);
        if (ts == 0) {
            return;
        }
        // Only the low 16 bits of the centre distance are kept, and a value with bit 15 set is
        // stored as 0. For example, 0x12345 is stored as 0x2345 and 0x9000 as 0.
        const uint32_t distance = static_cast<uint32_t>(centre_distance(rdram, ctx, shape, ts)) & 0xFFFF;
        MEM_HU(d + cr::kTargetDistance) = static_cast<uint16_t>((distance & 0x8000) != 0 ? 0 : distance);
        // The attack decision runs only when both shapes are in the same region, with the target
        // shape passed on the stack at sp+0x10.
        if (MEM_H(shape + sh::kRegion) == MEM_H(ts + sh::kRegion)) {
            StackFrame frame(ctx, 0x18);
            MEM_WU(frame.base() + 0x10) = ts;
            set_reg32(ctx, a0, instance);
            set_reg32(ctx, a1, d);
            set_reg32(ctx, a2, model);
            set_reg32(ctx, a3, shape);
            func_80044E64(rdram, ctx);
        }
    }
}

extern "C" void func_8004560C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t d = MEM_WU(reg32(ctx, a0) + obj::kCreature);
    // The rebase value ramps by 51 a frame up to 1024. From 0 it reaches 1020 after 20 frames and
    // is capped at 1024 on the 21st.
    int16_t ramp = static_cast<int16_t>(MEM_H(d + cr::kRebase) + 51);
    if (ramp >= 1024) {
        ramp = 1024;
    }
    MEM_H(d + cr::kRebase) = ramp;
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_WU(d + cr::k0x18 + i) = MEM_WU(d + cr::kGoal + i);
    }
}

extern "C" void func_80043F68(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), model = reg32(ctx, a2);
    const uint32_t radius = static_cast<uint32_t>(static_cast<int32_t>(MEM_H(shape + sh::kRadius)));
    const uint32_t surface = MEM_WU(shape + sh::kSurface);
    // The three cases are exclusive and tested in this order. A ceiling clamp puts the height at
    // most the surface minus radius times 1536 for kind-type 0x022500, or times 512 otherwise. For
    // example, radius 10 gives a ceiling 15360 or 5120 below the surface.
    if ((MEM_WU(object + obj::kFlags2) & obj::flag2::kCeilingClamp) != 0) {
        const bool tall = (MEM_WU(object + obj::kKindTypeWord) & obj::kKindTypeMask) == 0x022500;
        const int32_t ceiling = static_cast<int32_t>(surface - radius * (tall ? 1536u : 512u));
        if (MEM_W(shape + sh::kZ) > ceiling) {
            MEM_W(shape + sh::kZ) = ceiling;
        }
    } else if ((MEM_WU(object + obj::kFlags) & obj::flag::k0x2000) != 0) {
        // A 3D object is kept at least radius*1024 above the surface; for example, radius 10 gives
        // 10240.
        const int32_t floor = static_cast<int32_t>(surface + radius * 1024u);
        if (MEM_W(shape + sh::kZ) < floor) {
            MEM_W(shape + sh::kZ) = floor;
        }
    } else if (MEM_BU(shape + sh::k0x5B) == 2) {
        // Otherwise, when byte 0x5B is 2, animation 23 is requested, flag 0x8 and list bit 2 are
        // cleared, and func_8006D474 runs on the object.
        MEM_BU(model + an::kRequested) = 23;
        MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) & ~obj::flag::k0x8;
        MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) & ~2u);
        set_reg32(ctx, a0, object);
        func_8006D474(rdram, ctx);
    }
}

extern "C" void func_80044E64(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t instance = reg32(ctx, a0), d = reg32(ctx, a1), model = reg32(ctx, a2), shape = reg32(ctx, a3);
    const uint32_t target = MEM_WU(sp_of(ctx) + 0x10);
    // When the value func_8005D320 returns for 1000 exceeds the attack chance, no attack is tested
    // this frame.
    set_reg32(ctx, a0, 1000);
    func_8005D320(rdram, ctx);
    if (reg32s(ctx, v0) > MEM_H(d + cr::kAttackChance)) {
        return;
    }
    auto near = [&] { return MEM_H(d + cr::kTargetDistance) < MEM_H(d + cr::kAttackDistance); };
    auto facing = [&] {
        set_reg32(ctx, a0, shape);
        set_reg32(ctx, a1, target);
        set_reg32(ctx, a2, instance);
        func_80045A6C(rdram, ctx);
        // The angle is masked to 12 bits and counts as facing within half the half-angle either
        // side of 0. For example, a half-angle of 200 accepts below 200 or above 3896.
        const int32_t a = static_cast<int32_t>(reg32(ctx, v0) & 0xFFF);
        const int32_t half = MEM_H(d + cr::kHalfAngle);
        return a < half || a > 4096 - half;
    };
    bool attack = false;
    // Modes 1 and 5 need nearness, 2 needs facing, 3 and 6 need both, 4 always attacks, and any
    // other mode never does.
    switch (MEM_H(d + cr::kAttackMode)) {
    case 1:
    case 5: attack = near(); break;
    case 2: attack = facing(); break;
    case 3:
    case 6: attack = near() && facing(); break;
    case 4: attack = true; break;
    default: break;
    }
    if (attack) {
        MEM_BU(model + an::kRequested) = MEM_BU(d + cr::kAttackAnim);
    }
    // Whenever the attack animation is requested, whether now or earlier, both wait fields reset.
    if (MEM_BU(model + an::kRequested) == MEM_BU(d + cr::kAttackAnim)) {
        MEM_H(d + cr::kWaitThreshold) = 0;
        MEM_H(d + cr::kWaitCounter) = 0;
    }
}
