// The behaviour-script interpreter: runs a creature's word-coded script until a wait
// command ends the run for this frame.
#include <game/creatures/functions.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include <cstdio>

#include "calls.h"

using namespace game;
using namespace game::creatures;
using namespace mips_reg;
namespace cr = game::obj::creature;

namespace {

// Puts bound in a0, runs func_8005D320 and returns its v0 as signed. The branch commands below
// compare these results with percent cutoffs or with each other.
int32_t draw_below(uint8_t* rdram, MipsContext* ctx, int32_t bound) {
    set_reg32(ctx, a0, static_cast<uint32_t>(bound));
    func_8005D320(rdram, ctx);
    return reg32s(ctx, v0);
}

// Passes the interpreter's own address to call_endless_stop. Every command that leaves the script
// unable to go on calls this and then returns at once.
void stop(uint8_t* rdram, MipsContext* ctx) {
    call_endless_stop(rdram, ctx, 0x80044048);
}

} // namespace

// Takes the object in a0 and leaves objects with no creature record at obj::kCreature alone. Each
// call counts kWaitCounter down by one and returns while it is still 1 or more, unless
// kGoalDistance has dropped below kWaitThreshold. Example: a wait of 60 with threshold 300 lets 59
// calls return and the 60th runs the script, while any earlier call with the goal distance under
// 300 runs it at once.
extern "C" void func_80044048(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t d = MEM_WU(object + obj::kCreature);
    if (d == 0) {
        return;
    }
    const int16_t wait = static_cast<int16_t>(MEM_H(d + cr::kWaitCounter) - 1);
    MEM_H(d + cr::kWaitCounter) = wait;
    if (wait >= 1 && !(MEM_W(d + cr::kGoalDistance) < MEM_H(d + cr::kWaitThreshold))) {
        return;
    }
    // Both are cleared so that a later kWaitFrames, which sets only the counter, cannot be cut
    // short by a threshold left from an earlier kWait or kWaitNear.
    MEM_H(d + cr::kWaitCounter) = 0;
    MEM_H(d + cr::kWaitThreshold) = 0;

    // Kept only for the error message, since kScript moves with every command.
    const uint32_t start = MEM_WU(d + cr::kScript);
    // Runs commands back to back within one call. Only the three wait commands return with the
    // script ready to resume, and kCommandLimit caps how many commands run before one is reached.
    for (int count = 0;; count++) {
        if (count == kCommandLimit) {
            // A script whose loop never reaches a wait would keep the game thread here for
            // good; the game stops instead and says which script it was.
            std::fprintf(stderr, "[Game] func_80044048: the script at 0x%08X ran %d commands without a wait\n", start,
                         kCommandLimit);
            stop(rdram, ctx);
            return;
        }
        // Re-read on each pass because every command stores its successor in kScript through
        // next().
        const uint32_t p = MEM_WU(d + cr::kScript);
        const int32_t code = MEM_W(p);
        // Operand n is the nth word after the code word, so a command with k operands moves on to
        // p + 4*(k+1): one operand gives p+8, two give p+12.
        auto operand = [&](uint32_t n) { return MEM_W(p + 4 * n); };
        auto next = [&](uint32_t to) { MEM_WU(d + cr::kScript) = to; };
        // Keeps only the low 16 bits of operand 1; e.g. 0x12345 is stored as 0x2345.
        auto half = [&](uint32_t field) {
            MEM_H(d + field) = static_cast<int16_t>(operand(1));
            next(p + 8);
        };
        // Keeps only the low 8 bits; e.g. 0x1FF is stored as 0xFF.
        auto byte = [&](uint32_t field) {
            MEM_BU(d + field) = static_cast<uint8_t>(operand(1));
            next(p + 8);
        };
        switch (code) {
        case op::kSpeed:
            // Scaled by 1024, so an operand of 3 stores 3072 (0xC00).
            MEM_WU(d + cr::kSpeed) = static_cast<uint32_t>(operand(1)) << 10;
            next(p + 8);
            break;
        case op::kTurnRate: half(cr::kTurnRate); break;
        case op::kTurnSlow: half(cr::kTurnSlow); break;
        case op::kSideDistance: half(cr::kSideDistance); break;
        case op::kAttackChance: half(cr::kAttackChance); break;
        case op::kModeChance: half(cr::kModeChance); break;
        case op::kParam118: byte(cr::kParam118); break;
        case op::kMoveAnim: byte(cr::kMoveAnim); break;
        case op::kAttackAnim: byte(cr::kAttackAnim); break;
        case op::kParam11B: byte(cr::kParam11B); break;
        case op::kSetFlags:
            // ORs operand 1 in; any bits above the low 16 are dropped by the halfword store.
            MEM_HU(d + cr::kBehaviourFlags) = static_cast<uint16_t>(MEM_HU(d + cr::kBehaviourFlags) | operand(1));
            next(p + 8);
            break;
        case op::kClearFlags:
            // Clears every bit that is set in operand 1 and leaves the others.
            MEM_HU(d + cr::kBehaviourFlags) = static_cast<uint16_t>(MEM_HU(d + cr::kBehaviourFlags) & ~operand(1));
            next(p + 8);
            break;
        case op::kAttackDistance: half(cr::kAttackDistance); break;
        case op::kHalfAngle: half(cr::kHalfAngle); break;
        case op::kAttackMode: half(cr::kAttackMode); break;
        // Stores the address of this mark command itself, so kBackToA lands on it, records the
        // same address again and carries on at p+4.
        case op::kMarkA:
            MEM_WU(d + cr::kLoopA) = p;
            next(p + 4);
            break;
        case op::kMarkB:
            MEM_WU(d + cr::kLoopB) = p;
            next(p + 4);
            break;
        // Loops that go back without passing a wait still count towards kCommandLimit.
        case op::kBackToA: next(MEM_WU(d + cr::kLoopA)); break;
        case op::kBackToB: next(MEM_WU(d + cr::kLoopB)); break;
        // Operand 1 is an absolute script address, not an offset.
        case op::kJump: next(static_cast<uint32_t>(operand(1))); break;
        case op::kChance: {
            const int32_t r = draw_below(rdram, ctx, 100);
            // A result below operand 1 jumps to operand 2. Otherwise execution falls through past
            // both operands to p+12.
            next(r < operand(1) ? static_cast<uint32_t>(operand(2)) : p + 12);
            break;
        }
        case op::kPick2: {
            const int32_t r1 = draw_below(rdram, ctx, operand(1));
            const int32_t r2 = draw_below(rdram, ctx, operand(2));
            // Ties go to operand 3, since only a strictly smaller r1 selects operand 4. Both
            // outcomes jump; there is no fall-through.
            next(static_cast<uint32_t>(r1 < r2 ? operand(4) : operand(3)));
            break;
        }
        case op::kPick3: {
            const int32_t r1 = draw_below(rdram, ctx, operand(1));
            const int32_t r2 = draw_below(rdram, ctx, operand(2));
            const int32_t r3 = draw_below(rdram, ctx, operand(3));
            uint32_t to;
            // The first result wins ties with both others, and the second wins a tie with the
            // third. So operand 6 is taken only when r3 is strictly the greatest.
            if (r1 >= r2 && r1 >= r3) {
                to = static_cast<uint32_t>(operand(4));
            } else if (r2 >= r1 && r2 >= r3) {
                to = static_cast<uint32_t>(operand(5));
            } else {
                to = static_cast<uint32_t>(operand(6));
            }
            next(to);
            break;
        }
        case op::kPick4: {
            const int32_t r1 = draw_below(rdram, ctx, operand(1));
            const int32_t r2 = draw_below(rdram, ctx, operand(2));
            const int32_t r3 = draw_below(rdram, ctx, operand(3));
            const int32_t r4 = draw_below(rdram, ctx, operand(4));
            uint32_t to;
            // A tie with an earlier result is enough, but each result must be strictly greater
            // than the later ones. Example: results 5, 2, 5, 1 fail the first test (5 is not above
            // r3) and the second, then pass the third, so operand 7 is taken. Results 5, 2, 1, 5
            // match none and take operand 8.
            if (r1 >= r2 && r1 > r3 && r1 > r4) {
                to = static_cast<uint32_t>(operand(5));
            } else if (r2 >= r1 && r2 > r3 && r2 > r4) {
                to = static_cast<uint32_t>(operand(6));
            } else if (r3 >= r1 && r3 > r2 && r3 > r4) {
                to = static_cast<uint32_t>(operand(7));
            } else {
                to = static_cast<uint32_t>(operand(8));
            }
            next(to);
            break;
        }
        case op::kEither: {
            const int32_t r = draw_below(rdram, ctx, 100);
            // Results below 51 take operand 2 and all others take operand 1; here the second
            // operand is the low branch.
            next(static_cast<uint32_t>(r < 51 ? operand(2) : operand(1)));
            break;
        }
        case op::kOneOf3: {
            const int32_t r = draw_below(rdram, ctx, 100);
            // Cutoffs at 33 and 66; e.g. a result of 40 takes operand 2.
            next(static_cast<uint32_t>(r < 33 ? operand(1) : r < 66 ? operand(2) : operand(3)));
            break;
        }
        case op::kOneOf4: {
            const int32_t r = draw_below(rdram, ctx, 100);
            next(static_cast<uint32_t>(r < 25 ? operand(1) : r < 50 ? operand(2) : r < 75 ? operand(3) : operand(4)));
            break;
        }
        // Sets only the kind and type and leaves the stored kTarget as it was. Both targeting
        // commands clear kRetarget.
        case op::kTargetKind:
            MEM_BU(d + cr::kTargetKind) = static_cast<uint8_t>(operand(1));
            MEM_BU(d + cr::kTargetType) = static_cast<uint8_t>(operand(2));
            MEM_BU(d + cr::kRetarget) = 0;
            next(p + 12);
            break;
        case op::kTargetParent: {
            const uint32_t parent = MEM_WU(object + obj::kParent);
            // Without a parent, only the kind is set to player; the type and kTarget keep their
            // old values.
            if (parent != 0) {
                MEM_BU(d + cr::kTargetKind) = MEM_BU(parent + obj::kKind);
                MEM_BU(d + cr::kTargetType) = MEM_BU(parent + obj::kType);
                MEM_WU(d + cr::kTarget) = parent;
            } else {
                MEM_BU(d + cr::kTargetKind) = obj::kind::kPlayer;
            }
            MEM_BU(d + cr::kRetarget) = 0;
            next(p + 4);
            break;
        }
        case op::kMoveState: {
            int32_t state = operand(1);
            // The wildcard picks a side from func_8005D2C8's v0: its remainder by 4 is added to
            // kLeft, so 10 gives kLeft+2.
            if (state == move::kAnySide) {
                func_8005D2C8(rdram, ctx);
                state = move::kLeft + static_cast<int32_t>(div_s32(reg32s(ctx, v0), 4).remainder);
            }
            MEM_H(d + cr::kMoveState) = static_cast<int16_t>(state);
            set_reg32(ctx, a0, object);
            set_reg32(ctx, a1, static_cast<uint32_t>(static_cast<int32_t>(MEM_H(d + cr::kMoveState))));
            set_reg32(ctx, a2, 0);
            // func_80045248 gets the object, the new state and 0. kMoveState is then read back
            // rather than taken from state, so the range check sees what that call left.
            func_80045248(rdram, ctx);
            // Operand 2 equal to 1 gives the short countdown of 25; any other value gives 255.
            MEM_BU(d + cr::kMoveCountdown) = operand(2) == 1 ? 25 : 255;
            next(p + 12);
            const int32_t now = MEM_H(d + cr::kMoveState);
            // kScript has already moved past this command, but a state outside kFirst..kLast stops
            // the interpreter instead of going on.
            if (now < move::kFirst || now > move::kLast) {
                stop(rdram, ctx);
                return;
            }
            break;
        }
        case op::kMode: {
            MEM_H(d + cr::kMode) = static_cast<int16_t>(operand(1));
            next(p + 8);
            const int32_t now = MEM_H(d + cr::kMode);
            // Same range check as for kMoveState, against the mode limits.
            if (now < mode::kFirst || now > mode::kLast) {
                stop(rdram, ctx);
                return;
            }
            break;
        }
        // Ends this call. Later calls count the new kWaitCounter down and then resume at p+12.
        case op::kWait:
            MEM_H(d + cr::kWaitThreshold) = static_cast<int16_t>(operand(1));
            MEM_H(d + cr::kWaitCounter) = static_cast<int16_t>(operand(2));
            next(p + 12);
            return;
        case op::kWaitNear:
            // The threshold is copied from kAttackDistance, so this wait also ends once the goal
            // is nearer than the attack distance.
            MEM_H(d + cr::kWaitThreshold) = MEM_H(d + cr::kAttackDistance);
            MEM_H(d + cr::kWaitCounter) = static_cast<int16_t>(operand(1));
            next(p + 8);
            return;
        case op::kWaitFrames:
            // Sets only the counter. The threshold is already 0 from the start of the run, so
            // unless kGoalDistance is negative, only the count ends this wait.
            MEM_H(d + cr::kWaitCounter) = static_cast<int16_t>(operand(1));
            next(p + 8);
            return;
        // Skips one operand word and has no other effect.
        case op::kNothing: next(p + 8); break;
        case op::kJumpStrength: half(cr::kJump); break;
        case op::kGoalHeight:
            // Stored whole, with no 1024 scaling, unlike kSpeed.
            MEM_W(d + cr::kGoalHeight) = operand(1);
            next(p + 8);
            break;
        case op::kShape6C:
            // Writes into the object's shape, not into the creature record.
            MEM_BU(MEM_WU(object + obj::kShape) + obj::shape::k0x6C) = static_cast<uint8_t>(operand(1));
            next(p + 8);
            break;
        case op::kShape6D:
            MEM_BU(MEM_WU(object + obj::kShape) + obj::shape::k0x6D) = static_cast<uint8_t>(operand(1));
            next(p + 8);
            break;
        // An unknown code stops the interpreter with kScript still pointing at it.
        default: stop(rdram, ctx); return;
        }
    }
}
