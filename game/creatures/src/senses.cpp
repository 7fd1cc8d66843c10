// What per-kind creature behaviours ask of the world: distances to the players and the
// target, two script controls, the look-ahead test taken by one creature a call, area
// ambience, timed hints, the struck-target cue, the hit reaction and a vibration request.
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

// Passes point in a0 to func_800609A8 and returns its v0; callers treat 0 as no player.
uint32_t nearer_player(uint8_t* rdram, MipsContext* ctx, uint32_t point) {
    set_reg32(ctx, a0, point);
    func_800609A8(rdram, ctx);
    return reg32(ctx, v0);
}

// The nearer player's shape, 0 when there is no player or it has none.
uint32_t nearer_player_shape(uint8_t* rdram, MipsContext* ctx, uint32_t point) {
    const uint32_t player = nearer_player(rdram, ctx, point);
    return player != 0 ? MEM_WU(player + obj::kShape) : 0;
}

// Sound id goes in a0 and the emitting object in a1 for func_8005DC84.
void sound_for(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t emitter) {
    set_reg32(ctx, a0, id);
    set_reg32(ctx, a1, emitter);
    func_8005DC84(rdram, ctx);
}

// Passes the range low..high and the emitter in a0..a2 to func_8005DBB8; the reactions below pass
// neighbouring ids such as 514 and 515.
void random_sound_for(uint8_t* rdram, MipsContext* ctx, uint32_t low, uint32_t high, uint32_t emitter) {
    set_reg32(ctx, a0, low);
    set_reg32(ctx, a1, high);
    set_reg32(ctx, a2, emitter);
    func_8005DBB8(rdram, ctx);
}

void open_message(uint8_t* rdram, MipsContext* ctx, uint32_t id) {
    set_reg32(ctx, a0, id);
    func_8005FAD8(rdram, ctx);
}

// Same wrapper as in the script interpreter: bound goes in a0 to func_8005D320 and v0 comes back
// signed.
int32_t draw_below(uint8_t* rdram, MipsContext* ctx, int32_t bound) {
    set_reg32(ctx, a0, static_cast<uint32_t>(bound));
    func_8005D320(rdram, ctx);
    return reg32s(ctx, v0);
}

// Returns the creature record of an object, or 0 when it has none.
uint32_t creature_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kCreature);
}

} // namespace

// v0 is 1 only when a player shape exists and its distance_3d from point is strictly under the
// limit in a1. No player gives 0.
extern "C" void func_8004617C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0);
    const int32_t limit = reg32s(ctx, a1);
    const uint32_t shape = nearer_player_shape(rdram, ctx, point);
    const bool near = shape != 0 && distance_3d(rdram, ctx, point, shape) < limit;
    set_reg32(ctx, v0, near ? 1 : 0);
}

// Returns the distance in v0, or 0 when there is no player, so 0 cannot tell no player apart from
// a distance of 0.
extern "C" void func_800461CC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0);
    const uint32_t shape = nearer_player_shape(rdram, ctx, point);
    set_reg32(ctx, v0, shape != 0 ? static_cast<uint32_t>(distance_3d(rdram, ctx, point, shape)) : 0);
}

// Works like func_800461CC but measures with func_800605D0 on (point, shape) instead of
// distance_3d.
extern "C" void func_8004620C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0);
    const uint32_t shape = nearer_player_shape(rdram, ctx, point);
    uint32_t distance = 0;
    if (shape != 0) {
        set_reg32(ctx, a0, point);
        set_reg32(ctx, a1, shape);
        func_800605D0(rdram, ctx);
        distance = reg32(ctx, v0);
    }
    set_reg32(ctx, v0, distance);
}

// Returns the distance from point to the shape that target_shape finds for a1 (given this
// function's address), or 0 when there is none.
extern "C" void func_8004624C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0);
    const uint32_t shape = target_shape(rdram, ctx, reg32(ctx, a1), 0x8004624C);
    set_reg32(ctx, v0, shape != 0 ? static_cast<uint32_t>(distance_3d(rdram, ctx, point, shape)) : 0);
}

// a0 is a creature record, not an object. Zeroing the counter and threshold makes the
// interpreter's next decrement give -1, so the new script starts on its next call; v0 returns the
// script address.
extern "C" void func_8004626C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t d = reg32(ctx, a0);
    const uint32_t script = reg32(ctx, a1);
    MEM_H(d + cr::kWaitCounter) = 0;
    MEM_H(d + cr::kWaitThreshold) = 0;
    MEM_WU(d + cr::kScript) = script;
    set_reg32(ctx, v0, script);
}

// Sets the kBackToA return point from outside the script and returns it in v0.
extern "C" void func_8004627C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t d = reg32(ctx, a0);
    const uint32_t mark = reg32(ctx, a1);
    MEM_WU(d + cr::kLoopA) = mark;
    set_reg32(ctx, v0, mark);
}

// Does nothing while kLookTested is set. Once a pass of func_80046318 tested no creature and left
// it 0, this clears kLookedAhead on every creature in list 6, so the next round starts again from
// the head. The next link is read before each record is touched.
extern "C" void func_80046458(uint8_t* rdram, MipsContext*) {
    if (MEM_W(kLookTested) != 0) {
        return;
    }
    uint32_t next = MEM_WU(obj::list_head(6));
    while (next != 0) {
        const uint32_t object = next;
        next = MEM_WU(object + obj::list_next(6));
        const uint32_t d = creature_of(rdram, object);
        if (d != 0) {
            MEM_HU(d + cr::kBehaviourFlags) = static_cast<uint16_t>(MEM_HU(d + cr::kBehaviourFlags) & ~kLookedAhead);
        }
    }
}

// Tests at most one creature per call: the first one in list 6 whose kLookedAhead bit is clear.
// When all are marked, the loop finds none, kLookTested stays 0 and the next call's reset clears
// the bits, so each creature is tested once per round. While kLookRunning is set, the call returns
// after the reset step.
extern "C" void func_80046318(uint8_t* rdram, MipsContext* ctx) {
    func_80046458(rdram, ctx);
    if (MEM_W(kLookRunning) != 0) {
        return;
    }
    MEM_W(kLookTested) = 0;
    uint32_t next = MEM_WU(obj::list_head(6));
    while (next != 0) {
        const uint32_t object = next;
        next = MEM_WU(object + obj::list_next(6));
        const uint32_t d = creature_of(rdram, object);
        if (d == 0 || (MEM_HU(d + cr::kBehaviourFlags) & kLookedAhead) != 0) {
            continue;
        }
        // Marked before the test, so it is skipped for the rest of the round whatever the result.
        MEM_HU(d + cr::kBehaviourFlags) = static_cast<uint16_t>(MEM_HU(d + cr::kBehaviourFlags) | kLookedAhead);
        MEM_W(kLookTested) = 1;
        MEM_W(kLookRunning) = 1;
        const uint32_t shape = MEM_WU(object + obj::kShape);
        const uint32_t heading =
            static_cast<uint32_t>(static_cast<int32_t>(MEM_H(MEM_WU(object + obj::kPose) + obj::pose::kHeading)));
        StackFrame frame(ctx, 0x38);
        // Three 12-byte records in the frame: the start point, the direction and a one-word
        // result.
        const uint32_t start = frame.base() + 0x18, along = frame.base() + 0x24, result = frame.base() + 0x30;
        MEM_WU(start + 0) = MEM_WU(shape + sh::kX);
        MEM_WU(start + 4) = MEM_WU(shape + sh::kY);
        // The start is raised from the shape's base by its kCentre halfword, shifted by 10 to the
        // scale of the position words.
        MEM_WU(start + 8) =
            MEM_WU(shape + sh::kZ) + (static_cast<uint32_t>(static_cast<int32_t>(MEM_H(shape + sh::kCentre))) << 10);
        // The direction is 16 times the negated sine and cosine of the heading, kept flat with z
        // 0.
        MEM_WU(along + 0) = 0u - 16u * static_cast<uint32_t>(sine(rdram, heading));
        MEM_WU(along + 4) = 0u - 16u * static_cast<uint32_t>(cosine(rdram, heading));
        MEM_WU(along + 8) = 0;
        MEM_WU(result) = 0;
        set_reg32(ctx, a0, start);
        set_reg32(ctx, a1, along);
        set_reg32(ctx, a2, result);
        call_function(rdram, ctx, kSegmentTest);
        if (MEM_WU(result) != 0) {
            // Only sets kSomethingAhead; nothing in this function clears it.
            MEM_HU(d + cr::kBehaviourFlags) = static_cast<uint16_t>(MEM_HU(d + cr::kBehaviourFlags) | kSomethingAhead);
        }
        // Stops after one tested creature.
        break;
    }
    MEM_W(kLookRunning) = 0;
}

// Acts only when a0 is 7 and the frame counter is a multiple of 200. A draw below 20 that comes
// out 0 to 3 plays sound 384 plus the draw at player 1's shape through kSoundAtPoint (2 plays
// 386); any other draw plays nothing.
extern "C" void func_8004609C(uint8_t* rdram, MipsContext* ctx) {
    if (reg32s(ctx, a0) != 7) {
        return;
    }
    if (MEM_WU(obj::kFrameCounter) % 200 != 0) {
        return;
    }
    const int32_t r = draw_below(rdram, ctx, 20);
    if (r < 0 || r > 3) {
        return;
    }
    set_reg32(ctx, a0, static_cast<uint32_t>(384 + r));
    set_reg32(ctx, a1, MEM_WU(MEM_WU(obj::kPlayer1) + obj::kShape));
    call_function(rdram, ctx, kSoundAtPoint);
}

// a1 counts hints from 1. A hint fires only when its byte in kHintStates equals a2 and the time in
// a0 is exactly 1200 or 2400, which picks the first or second word of its 8-byte pair in
// kHintMessages. Example: a1 = 3 with time 2400 reads the word at kHintMessages + 20; sound 141
// then plays on player 1.
extern "C" void func_8004655C(uint8_t* rdram, MipsContext* ctx) {
    const int32_t time = reg32s(ctx, a0);
    const uint32_t i = reg32(ctx, a1) - 1;
    const int32_t state = reg32s(ctx, a2);
    if (MEM_BU(kHintStates + i) != state) {
        return;
    }
    uint32_t message_word = 0;
    if (time == 1200) {
        message_word = kHintMessages + 8 * i;
    } else if (time == 2400) {
        message_word = kHintMessages + 8 * i + 4;
    } else {
        return;
    }
    open_message(rdram, ctx, MEM_WU(message_word));
    sound_for(rdram, ctx, 141, MEM_WU(obj::kPlayer1));
}

// Needs a target whose shape has the k0x5D byte set and whose model is showing animation 20 to 23.
// A nonzero draw below 10 plays one of 509..510 and a zero draw plays 508; the byte is then
// cleared, so one strike gives one cue.
extern "C" void func_800465F4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t target = MEM_WU(creature_of(rdram, object) + cr::kTarget);
    if (target == 0) {
        return;
    }
    const uint32_t shape = MEM_WU(target + obj::kShape);
    const uint32_t model = MEM_WU(target + obj::kAnim);
    // A target without a shape or model cannot have been struck.
    if (shape == 0 || model == 0 || MEM_BU(shape + sh::k0x5D) == 0) {
        return;
    }
    const uint8_t showing = MEM_BU(model + obj::anim::kCurrent);
    if (showing < 20 || showing > 23) {
        return;
    }
    if (draw_below(rdram, ctx, 10) != 0) {
        random_sound_for(rdram, ctx, 509, 510, object);
    } else {
        sound_for(rdram, ctx, 508, object);
    }
    MEM_BU(shape + sh::k0x5D) = 0;
}

extern "C" void func_80046688(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t hit = reg32(ctx, a1);
    // The variant comes from kVariantTable at the next game state; n is variant-1 as a byte and
    // indexes kHitMessages.
    const uint8_t variant = MEM_BU(obj::kVariantTable + MEM_WU(obj::kNextGameState));
    const uint32_t n = static_cast<uint8_t>(variant - 1);
    uint32_t striker = MEM_WU(hit + sh::kToucher);
    if (striker == 0) {
        return;
    }
    // A toucher that is not a player is credited to its parent; with no parent, nothing plays.
    if (MEM_BU(striker + obj::kKind) != obj::kind::kPlayer) {
        striker = MEM_WU(striker + obj::kParent);
        if (striker == 0) {
            return;
        }
    }
    // Life at or below 0 plays 516 and opens the variant's message when its word is nonzero, e.g.
    // variant 3 reads kHitMessages + 8. A target still alive plays 514..515 for striker types
    // below 5 and 517..518 otherwise.
    if (MEM_H(hit + sh::kLife) <= 0) {
        sound_for(rdram, ctx, 516, striker);
        // Variants count from 1: variant 0 has no hit message (its index would fall past
        // the table).
        if (variant != 0) {
            const uint32_t message = MEM_WU(kHitMessages + 4 * n);
            if (message != 0) {
                open_message(rdram, ctx, message);
            }
        }
    } else if (MEM_BU(striker + obj::kType) < 5) {
        random_sound_for(rdram, ctx, 514, 515, striker);
    } else {
        random_sound_for(rdram, ctx, 517, 518, striker);
    }
}

extern "C" void func_80046750(uint8_t* rdram, MipsContext* ctx) {
    // Keeps the low 16 bits of a0 as the duration and the low 8 bits of a1 as the strength, so
    // 0x12345 becomes 0x2345, then calls kRumble with 0, the duration and the strength.
    const uint32_t duration = reg32(ctx, a0) & 0xFFFF;
    const uint32_t strength = reg32(ctx, a1) & 0xFF;
    set_reg32(ctx, a0, 0);
    set_reg32(ctx, a1, duration);
    set_reg32(ctx, a2, strength);
    call_function(rdram, ctx, kRumble);
}
