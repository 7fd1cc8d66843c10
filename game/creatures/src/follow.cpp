// Moving a script-driven creature about: the heading error towards a point, the move step
// that turns a move state into a goal point, and the follow step that keeps the trail,
// notices when the creature is stuck, runs its script and chooses its target.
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

namespace {

// kMoveStep equals the name of func_80045248 and is passed as the caller to target_shape.
constexpr uint32_t kMoveStep = 0x80045248;

// Copies three words, X, Y and Z (12 bytes).
void copy_point(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_WU(to + i) = MEM_WU(from + i);
    }
}

// The trail is ten 12-byte points starting at kTrail, indexed 0 to 9.
uint32_t trail_point(uint32_t d, int32_t index) {
    return d + cr::kTrail + static_cast<uint32_t>(12 * index);
}

// The trail index before `index`, 9 before 0.
int32_t trail_before(int32_t index) {
    const int32_t k = index - 1;
    return k < 0 ? 9 : k;
}

int32_t heading_error(uint8_t* rdram, MipsContext* ctx, uint32_t a, uint32_t b, uint32_t instance) {
    set_reg32(ctx, a0, a);
    set_reg32(ctx, a1, b);
    set_reg32(ctx, a2, instance);
    func_80045A6C(rdram, ctx);
    return reg32s(ctx, v0);
}

// Goal beside the solid object touching the creature's shape (move state 2011); false when
// nothing touches it.
bool goal_around(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t d) {
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t solid = MEM_WU(shape + sh::kNearestSolid);
    if (solid == 0) {
        return false;
    }
    const uint32_t other = MEM_WU(solid + obj::kShape);
    const int32_t r = heading_error(rdram, ctx, shape, other, MEM_WU(object + obj::kPose));
    // g is the angle from the solid to this creature, taken in whole units after the shift by 10.
    const int32_t g =
        sext16(static_cast<uint32_t>(angle_of(rdram, ctx, sra(MEM_WU(shape + sh::kX) - MEM_WU(other + sh::kX), 10),
                                              sra(MEM_WU(shape + sh::kY) - MEM_WU(other + sh::kY), 10))));
    // The sign of the heading error picks the side. A result of 0 or more adds 2048 to the angle.
    const uint32_t turned = static_cast<uint32_t>(r >= 0 ? g + 2048 : g);
    const uint32_t radius = static_cast<uint32_t>(static_cast<int32_t>(MEM_H(other + sh::kRadius)));
    // The offset is the table value times the solid's radius, shifted right by 3, with the low bit
    // cleared. A value of 4096 with radius 100 gives 51200, which is 50 units.
    const uint32_t gx =
        MEM_WU(other + sh::kX) +
        (static_cast<uint32_t>(sra(static_cast<uint32_t>(sine(rdram, turned - 1024)) * radius, 3)) & ~1u);
    const uint32_t gy = MEM_WU(other + sh::kY) +
                        (static_cast<uint32_t>(sra(static_cast<uint32_t>(sine(rdram, turned)) * radius, 3)) & ~1u);
    MEM_WU(d + cr::kGoal + 0) = gx;
    MEM_WU(d + cr::kGoal + 4) = gy;
    MEM_WU(d + cr::kGoal + 8) = MEM_WU(other + sh::kZ);
    // The goal is mirrored into k0x18, as the home and retrace states also do.
    copy_point(rdram, d + cr::k0x18, d + cr::kGoal);
    return true;
}

// The goal of move state `state` (step 5 of the move step). False when the target is
// missing where the state needs it (the endless stop has been called).
bool set_goal(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t d, int32_t state) {
    switch (state) {
    case move::kTarget: {
        const uint32_t target = target_shape(rdram, ctx, d, kMoveStep);
        if (target == 0) {
            return false;
        }
        copy_point(rdram, d + cr::kGoal, target);
        break;
    }
    case move::kLeft:
    case move::kRight:
    case move::kAhead:
    case move::kBehind: {
        const uint32_t target_shape_addr = target_shape(rdram, ctx, d, kMoveStep);
        if (target_shape_addr == 0) {
            return false;
        }
        const uint32_t target = MEM_WU(d + cr::kTarget);
        // The side offset starts as a copy of kSideOffset. It is passed to func_800603A4 with the
        // target's heading only when the target has a pose.
        StackFrame frame(ctx, 0x28);
        const uint32_t local = frame.base() + 0x18;
        copy_point(rdram, local, kSideOffset);
        const uint32_t instance = MEM_WU(target + obj::kPose);
        if (instance != 0) {
            const int32_t side = MEM_H(d + cr::kSideDistance);
            int32_t x = 0, y = 0;
            switch (state) {
            case move::kLeft: x = -side; break;
            case move::kRight: x = side; break;
            case move::kAhead: y = side; break;
            default: y = -side; break;
            }
            set_reg32(ctx, a0, local);
            set_reg32(ctx, a1, static_cast<uint32_t>(static_cast<int32_t>(MEM_H(instance + obj::pose::kHeading))));
            set_reg32(ctx, a2, static_cast<uint32_t>(x));
            set_reg32(ctx, a3, static_cast<uint32_t>(y));
            func_800603A4(rdram, ctx);
        }
        // The offset is shifted left by 10 onto the position scale. The Z goal also gets the
        // target's kCentre shifted right by 10.
        MEM_WU(d + cr::kGoal + 0) = MEM_WU(target_shape_addr + sh::kX) + (MEM_WU(local + 0) << 10);
        MEM_WU(d + cr::kGoal + 4) = MEM_WU(target_shape_addr + sh::kY) + (MEM_WU(local + 4) << 10);
        MEM_WU(d + cr::kGoal + 8) = MEM_WU(target_shape_addr + sh::kZ) + (MEM_WU(local + 8) << 10) +
                                    static_cast<uint32_t>(MEM_H(target_shape_addr + sh::kCentre) >> 10);
        break;
    }
    case move::kHome:
    case move::kHomeAgain:
        copy_point(rdram, d + cr::kGoal, d + cr::kHome);
        copy_point(rdram, d + cr::k0x18, d + cr::kHome);
        break;
    case move::kRetrace: {
        // kTrailRead is a signed byte index into the ten trail points.
        const uint32_t point = trail_point(d, MEM_B(d + cr::kTrailRead));
        copy_point(rdram, d + cr::kGoal, point);
        copy_point(rdram, d + cr::k0x18, point);
        break;
    }
    // The false result of goal_around is not passed on, so add_goal_height still runs when nothing
    // touches the creature.
    case move::kAround: goal_around(rdram, ctx, object, d); break;
    default: break; // 2007, 2008 and states outside the range keep the goal
    }
    return true;
}

void add_goal_height(uint8_t* rdram, uint32_t d) {
    // kGoalHeight is in whole units: a height of 5 raises the goal Z by 5120.
    MEM_WU(d + cr::kGoal + 8) = MEM_WU(d + cr::kGoal + 8) + (MEM_WU(d + cr::kGoalHeight) << 10);
}

} // namespace

extern "C" void func_80045A6C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t a = reg32(ctx, a0);
    const uint32_t b = reg32(ctx, a1);
    const uint32_t instance = reg32(ctx, a2);
    // The angle from b to a is taken in whole units. The heading is subtracted and the difference
    // wrapped to 12 bits, -2048 to 2047. For example, angle 100 with heading 4000 gives -3900,
    // which wraps to 196.
    const int32_t angle =
        angle_of(rdram, ctx, sra(MEM_WU(a + 0) - MEM_WU(b + 0), 10), sra(MEM_WU(a + 4) - MEM_WU(b + 4), 10));
    const int32_t heading = MEM_H(instance + obj::pose::kHeading);
    set_reg32(ctx, v0, static_cast<uint32_t>(sext12(static_cast<uint32_t>(angle - heading))));
}

extern "C" void func_80045248(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const int32_t state = reg32s(ctx, a1);
    const int32_t countdown = reg32s(ctx, a2);
    const uint32_t d = MEM_WU(object + obj::kCreature);
    // Except in attack modes 5 and 6, a target shape is required. The attack distance becomes both
    // radii plus 80.
    const int32_t attack_mode = MEM_H(d + cr::kAttackMode);
    if (attack_mode != 5 && attack_mode != 6) {
        const uint32_t target = target_shape(rdram, ctx, d, kMoveStep);
        if (target == 0) {
            return;
        }
        const uint32_t own = MEM_WU(object + obj::kShape);
        MEM_H(d + cr::kAttackDistance) =
            static_cast<int16_t>(MEM_HU(own + sh::kRadius) + MEM_HU(target + sh::kRadius) + 80);
    }
    // For an unchanged state, a positive countdown keeps the goal. A negative one only re-adds the
    // goal height for kStay. Zero saves k0x18 into kPrevBase, clears kRebase and recomputes the
    // goal. This function never writes kMoveState itself.
    if (state == MEM_H(d + cr::kMoveState)) {
        if (countdown > 0) {
            return;
        }
        if (countdown < 0) {
            if (state == move::kStay) {
                add_goal_height(rdram, d);
            }
            return;
        }
        copy_point(rdram, d + cr::kPrevBase, d + cr::k0x18);
        MEM_H(d + cr::kRebase) = 0;
    }
    if (set_goal(rdram, ctx, object, d, state)) {
        add_goal_height(rdram, d);
    }
}

extern "C" void func_80043A78(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = reg32(ctx, a1);
    const uint32_t model = reg32(ctx, a2);
    const uint32_t d = reg32(ctx, a3);

    // 1. How far the motion turned from the way the creature came.
    const int32_t h = angle_of(rdram, ctx, MEM_W(shape + sh::kVelX), MEM_W(shape + sh::kVelY));
    // p is the heading of the actual displacement since last frame, and h is the heading of the
    // velocity. turn is their absolute 12-bit difference, 0 to 2048.
    const int32_t p = angle_of(rdram, ctx, static_cast<int32_t>(MEM_WU(shape + sh::kX) - MEM_WU(d + cr::kPrevPos)),
                               static_cast<int32_t>(MEM_WU(shape + sh::kY) - MEM_WU(d + cr::kPrevPos + 4)));
    int32_t turn = sext12(static_cast<uint32_t>(p - h));
    turn = turn < 0 ? -turn : turn;
    copy_point(rdram, d + cr::kPrevPos, shape);

    // 2. The trail.
    if (MEM_H(d + cr::kMoveState) != move::kRetrace) {
        if (MEM_BU(d + cr::kTrailFrames) <= 20) {
            MEM_BU(d + cr::kTrailFrames) = static_cast<uint8_t>(MEM_BU(d + cr::kTrailFrames) + 1);
        } else {
            const int32_t write = MEM_BU(d + cr::kTrailWrite);
            if (distance_3d(rdram, ctx, shape, trail_point(d, trail_before(write))) > 50) {
                MEM_BU(d + cr::kTrailFrames) = 0;
                copy_point(rdram, trail_point(d, write), shape);
                MEM_BU(d + cr::kTrailWrite) = static_cast<uint8_t>(write + 1 > 9 ? 0 : write + 1);
            }
        }
    }

    // 3-4. Progress, or the stuck counter in a moving animation.
    const uint8_t showing = MEM_BU(model + obj::anim::kCurrent);
    const bool held = (MEM_WU(object + obj::kFlags2) & obj::flag2::kHeldCreature) != 0;
    // Progress means turning 300 or less while k0x28 is set, the speed is not positive or the
    // attack animation shows. Progress clears the stuck counter.
    if (turn <= 300 &&
        (MEM_W(shape + sh::k0x28) != 0 || MEM_W(d + cr::kSpeed) <= 0 || showing == MEM_BU(d + cr::kAttackAnim))) {
        MEM_H(d + cr::kStuck) = 0;
        if (showing != 11 && showing != 12 && showing != 13 && showing != 17) {
            MEM_BU(model + obj::anim::kRequested) = held ? 3 : MEM_BU(d + cr::kMoveAnim);
        }
    } else if (showing == 2 || (showing >= 7 && showing <= 10)) {
        // In a moving animation, stuck counts 1 to 5. On the sixth failing frame the trail read
        // index is set to the newest written point.
        if (MEM_H(d + cr::kStuck) <= 4) {
            MEM_H(d + cr::kStuck) = static_cast<int16_t>(MEM_H(d + cr::kStuck) + 1);
        } else {
            MEM_B(d + cr::kTrailRead) = static_cast<int8_t>(trail_before(MEM_BU(d + cr::kTrailWrite)));
            // A held creature keeps stuck at 5, so the read index is reset again each frame
            // without entering kRetrace.
            if (!held) {
                MEM_H(d + cr::kMoveState) = move::kRetrace;
                MEM_H(d + cr::kStuck) = 0;
            }
        }
    }

    // 5. Touching a solid object.
    const int32_t state = MEM_H(d + cr::kMoveState);
    // Touching a solid switches to kAround unless the creature is retracing or already going
    // around.
    if (MEM_WU(shape + sh::kNearestSolid) != 0 && state != move::kRetrace && state != move::kAround) {
        MEM_H(d + cr::kMoveState) = move::kAround;
    }

    // 6. Script and move step, unless an attack animation has just started.
    const uint8_t attack = MEM_BU(d + cr::kAttackAnim);
    // The script and move step are skipped on the first frame of an attack animation, when it
    // shows now but did not before.
    if (!(showing == attack && showing != MEM_BU(model + obj::anim::kPrevious))) {
        if ((MEM_WU(object + obj::kFlags) & obj::flag::kScript) != 0 && MEM_H(d + cr::kMoveState) != move::kRetrace) {
            set_reg32(ctx, a0, object);
            func_80044048(rdram, ctx);
        }
        // The byte countdown wraps from 0 to 255 and is passed sign-extended, so values of 128 and
        // up count as negative.
        const uint8_t countdown = static_cast<uint8_t>(MEM_BU(d + cr::kMoveCountdown) - 1);
        MEM_BU(d + cr::kMoveCountdown) = countdown;
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, static_cast<uint32_t>(static_cast<int32_t>(MEM_H(d + cr::kMoveState))));
        set_reg32(ctx, a2, static_cast<uint32_t>(sext8(countdown)));
        func_80045248(rdram, ctx);
        // Resetting to 25 makes an unchanged state recompute its goal every 25 frames.
        if (MEM_BU(d + cr::kMoveCountdown) == 0) {
            MEM_BU(d + cr::kMoveCountdown) = 25;
        }
    }

    // 7. Choosing the target again.
    const uint8_t retarget = static_cast<uint8_t>(MEM_BU(d + cr::kRetarget) - 1);
    MEM_BU(d + cr::kRetarget) = retarget;
    // Targets are chosen again every 10 frames. Non-player kinds try func_800606F8 first and fall
    // back to func_800609A8 on the shape. The result, possibly 0, becomes the target.
    if (sext8(retarget) <= 0) {
        uint32_t chosen = 0;
        const uint8_t kind = MEM_BU(d + cr::kTargetKind);
        if (kind != obj::kind::kPlayer) {
            set_reg32(ctx, a0, object);
            set_reg32(ctx, a1, shape);
            set_reg32(ctx, a2, kind);
            set_reg32(ctx, a3, MEM_BU(d + cr::kTargetType));
            func_800606F8(rdram, ctx);
            chosen = reg32(ctx, v0);
            if (chosen == 0) {
                MEM_WU(d + cr::kTarget) = 0;
            }
        }
        if (chosen == 0) {
            set_reg32(ctx, a0, shape);
            func_800609A8(rdram, ctx);
            chosen = reg32(ctx, v0);
        }
        MEM_WU(d + cr::kTarget) = chosen;
        MEM_BU(d + cr::kRetarget) = 10;
    }
}
