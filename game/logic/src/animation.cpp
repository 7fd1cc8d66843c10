// Model animation: the default start of a new object, the per-frame advance through the
// keyframes of an animation stream, the rotation blend and the event loop.
#include <game/logic/animation.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include "touch_calls.h"

using namespace game;
using namespace game::touch;
using namespace mips_reg;
namespace a = game::obj::anim;

namespace {

// Each keyframe runs the phase from 0 to this value; the step added per frame is this divided by
// the keyframe's duration, so a duration of 8 gives a step of 128.
constexpr int32_t kFullPhase = 1024;
// Halfwords at the cursor from this value up are events, which func_80067A9C hands to
// func_80067B18 rather than treating as keyframes.
constexpr int32_t kFirstEvent = 501;

struct RateBytes {
    int divisor; // -1 = unchanged
    int minimum; // -1 = unchanged
};

// Picks the rate bytes by kind and type. Players take a per-type table, with 23 for types 10 and
// up. Kinds other than player, piece and creature leave both bytes as they are. Creature type 17
// sets only the divisor, and type 54 sets the minimum to 0.
RateBytes rate_bytes(uint32_t kind, uint32_t type) {
    if (kind == obj::kind::kPlayer) {
        static constexpr int kByType[10] = {34, 36, 34, 34, 38, 34, 36, 34, 34, 38};
        return {type < 10 ? kByType[type] : 23, 12};
    }
    if (kind == obj::kind::kPiece) {
        return {10, 10};
    }
    if (kind != obj::kind::kCreature) {
        return {-1, -1};
    }
    if (type < 3 || type > 104) {
        return {35, 10};
    }
    switch (type) {
    case 3:
    case 42:
    case 43: return {10, 10};
    case 4:
    case 27:
    case 49: return {20, 10};
    case 5:
    case 32: return {35, 12};
    case 8:
    case 14:
    case 16:
    case 19:
    case 22:
    case 25:
    case 26:
    case 28:
    case 33:
    case 34:
    case 39:
    case 40:
    case 45:
    case 56:
    case 57:
    case 58:
    case 104: return {15, 10};
    case 17: return {12, -1};
    case 54: return {20, 0};
    default: return {35, 10};
    }
}

// Calls do_break with the caller's address when the divisor is zero, then returns the signed
// quotient.
int32_t divide(int32_t n, int32_t d, uint32_t at) {
    if (d == 0) {
        do_break(at);
    }
    return static_cast<int32_t>(div_s32(n, d).quotient);
}

uint32_t event_loop(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    func_80067A9C(rdram, ctx);
    return reg32(ctx, v0);
}

// Moves the shape's alpha toward the target by the rate each frame. On reaching or passing the
// target, the alpha snaps to the target and the rate is cleared, so later calls return at once.
// For example, alpha 200, target 255 and rate 40 give 240, then 255 with the rate set to 0.
void fade(uint8_t* rdram, uint32_t record, uint32_t shape) {
    const uint32_t rate = MEM_BU(record + a::kOpacityRate);
    if (rate == 0) {
        return;
    }
    const int32_t target = MEM_BU(record + a::kOpacityTarget);
    const int32_t now = MEM_H(shape + obj::shape::kAlpha);
    int32_t next;
    bool reached;
    if (now < target) {
        next = now + static_cast<int32_t>(rate);
        reached = next >= target;
    } else {
        next = now - static_cast<int32_t>(rate);
        reached = next <= target;
    }
    if (reached) {
        MEM_H(shape + obj::shape::kAlpha) = static_cast<int16_t>(target);
        MEM_BU(record + a::kOpacityRate) = 0;
    } else {
        MEM_H(shape + obj::shape::kAlpha) = static_cast<int16_t>(next);
    }
}

} // namespace

// Blends three 12-bit angles from start toward target by phase/1024, along the shorter way round.
// For example, start 4000 and target 100 give a difference of 196. At phase 512 that adds 98, and
// 4098 & 0xFFF stores 2.
extern "C" void func_800675AC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = reg32(ctx, a0);
    const uint32_t phase = MEM_WU(record + a::kPhase);
    for (uint32_t i = 0; i < 6; i += 2) {
        const uint32_t start = static_cast<uint32_t>(MEM_H(record + a::kBlendStart + i));
        int32_t diff =
            static_cast<int32_t>((static_cast<uint32_t>(MEM_H(record + a::kBlendTarget + i)) - start) & 0xFFF);
        // Differences of half a turn or more count as negative, keeping the difference in
        // -2048..2047.
        if (diff >= 2048) {
            diff -= 4096;
        }
        const int32_t gained = static_cast<int32_t>(static_cast<uint32_t>(diff) * phase) >> 10;
        MEM_HU(record + a::kBlendOut + i) = static_cast<uint16_t>((start + static_cast<uint32_t>(gained)) & 0xFFF);
    }
}

// The default start: it picks animation 2, starts it and takes the first keyframe from the cursor,
// which is read only after start_animation returns. It then sets the phase to 0, sets the step to
// 1024 divided by the keyframe's duration halfword and applies the rate bytes.
extern "C" void func_80066EA0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t record = MEM_WU(object + obj::kAnim);
    MEM_BU(record + a::kRequested) = 2;
    MEM_BU(record + a::kPrevious) = 2;
    MEM_BU(record + a::kPackedFlag) = 1;
    start_animation(rdram, ctx, object, 1);
    const uint32_t cursor = MEM_WU(record + a::kCursor);
    const int16_t first = MEM_H(cursor);
    MEM_H(record + a::kPose) = first;
    MEM_H(record + a::kNextPose) = first;
    MEM_W(record + a::kPhase) = 0;
    MEM_H(record + a::kStep) = static_cast<int16_t>(divide(kFullPhase, MEM_H(cursor + 2), 0x80066F10));
    const RateBytes bytes = rate_bytes(kind(rdram, object), type(rdram, object));
    if (bytes.divisor >= 0) {
        MEM_BU(record + a::kRateDivisor) = static_cast<uint8_t>(bytes.divisor);
    }
    if (bytes.minimum >= 0) {
        MEM_BU(record + a::kMinSpeed) = static_cast<uint8_t>(bytes.minimum);
    }
}

// Keeps handling events while the cursor points at one. It stops at the first nonzero result or
// once the object is dead, and returns that result in v0, or 0 when there was no event.
extern "C" void func_80067A9C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t record = MEM_WU(object + obj::kAnim);
    uint32_t result = 0;
    while (MEM_H(MEM_WU(record + a::kCursor)) >= kFirstEvent) {
        set_reg32(ctx, a0, object);
        func_80067B18(rdram, ctx);
        result = reg32(ctx, v0);
        if (result != 0 || dead(rdram, object)) {
            break;
        }
    }
    set_reg32(ctx, v0, result);
}

extern "C" void func_80067640(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t record = MEM_WU(object + obj::kAnim);
    const uint32_t shape = MEM_WU(object + obj::kShape);

    const uint32_t current = MEM_BU(record + a::kCurrent);
    // Animations 23, 24 and 74 clear bit 0x2 of the wanted lists and call func_8006D474; 74 also
    // sets object flag 0x1.
    if (current == 23 || current == 24 || current == 74) {
        MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) & ~0x2u);
        set_reg32(ctx, a0, object);
        func_8006D474(rdram, ctx);
        if (current == 74) {
            MEM_WU(object + obj::kFlags) = flags(rdram, object) | obj::flag::k0x1;
        }
    }
    set_reg32(ctx, a0, record);
    func_800675AC(rdram, ctx);
    if ((flags(rdram, object) & obj::flag::k0x400000) != 0) {
        set_reg32(ctx, a0, object);
        // The second argument is 0 for players and 2 for every other kind.
        set_reg32(ctx, a1, kind(rdram, object) == obj::kind::kPlayer ? 0 : 2);
        func_8006A8EC(rdram, ctx);
    }
    fade(rdram, record, shape);
    if (MEM_BU(record + a::kRequested) != MEM_BU(record + a::kCurrent)) {
        start_animation(rdram, ctx, object, 0);
    }

    int32_t duration = 1;
    // Runs while one more step would pass the full phase. Each pass moves the blend start to the
    // old target and carries the excess phase, clamped at 0. For example, phase 1000 with step 128
    // gives a carried phase of 0.
    while (MEM_W(record + a::kPhase) > kFullPhase - MEM_H(record + a::kStep)) {
        for (uint32_t i = 0; i < 6; i += 2) {
            MEM_HU(record + a::kBlendStart + i) = MEM_HU(record + a::kBlendTarget + i);
        }
        int32_t phase = MEM_W(record + a::kPhase) - kFullPhase;
        MEM_W(record + a::kPhase) = phase < 0 ? 0 : phase;

        const uint32_t cursor = MEM_WU(record + a::kCursor);
        const int32_t h = MEM_H(cursor);
        // A plain keyframe gives its duration in the next halfword and takes 4 bytes. A negative
        // halfword packs two durations, bits 8..14 first and then the low byte, and only the
        // second use advances the cursor by 2. For example, 0x8305 gives 3 and then 5. Any other
        // halfword leaves the cursor where it is and reuses the earlier duration.
        if (h >= 0 && h < 500) {
            duration = MEM_H(cursor + 2);
            MEM_WU(record + a::kCursor) = cursor + 4;
        } else if (h < 0) {
            if (MEM_BU(record + a::kPackedFlag) == 1) {
                // Bits 8..14 as a signed 7-bit field.
                duration = static_cast<int32_t>(static_cast<uint32_t>(h) << 17) >> 25;
                MEM_BU(record + a::kPackedFlag) = 0;
            } else {
                duration = sext8(static_cast<uint32_t>(h));
                MEM_BU(record + a::kPackedFlag) = 1;
                MEM_WU(record + a::kCursor) = cursor + 2;
            }
        }
        // A zero duration counts as 1, which keeps the division below from dividing by zero.
        if (duration == 0) {
            duration = 1;
        }
        MEM_H(record + a::kStep) = static_cast<int16_t>(div_s32(kFullPhase, duration).quotient);

        const uint32_t result = event_loop(rdram, ctx, object);
        // A dead object returns here without storing the phase.
        if (dead(rdram, object)) {
            return;
        }
        if (MEM_BU(record + a::kRequested) != MEM_BU(record + a::kCurrent)) {
            start_animation(rdram, ctx, object, 1);
        }
        if (result == 0) {
            MEM_HU(record + a::kPose) = MEM_HU(record + a::kNextPose);
            const int16_t next = MEM_H(MEM_WU(record + a::kCursor));
            // After a packed keyframe the pose number steps up by one instead of being read.
            if (next < 0) {
                MEM_HU(record + a::kNextPose) = static_cast<uint16_t>(MEM_HU(record + a::kNextPose) + 1);
            } else {
                MEM_H(record + a::kNextPose) = next;
            }
        }
    }

    const int32_t step = MEM_H(record + a::kStep);
    int32_t phase = MEM_W(record + a::kPhase);
    // Mode 0 adds the plain step. Mode 1 scales the step by the shape speed, clamped to the
    // minimum and then to 32, and divides by the divisor byte; step 128, speed 20 and divisor 35
    // add 73. Modes 2 and 3 add the step plus the step scaled by the speed over 35, or by the
    // player's rate over 140. Other modes leave the phase as it is.
    switch (MEM_W(record + a::kRateMode)) {
    case 0: phase += step; break;
    case 1: {
        int32_t speed = MEM_W(shape + obj::shape::k0x28);
        const int32_t minimum = MEM_BU(record + a::kMinSpeed);
        if (speed < minimum) {
            speed = minimum;
        }
        if (speed > 32) {
            speed = 32;
        }
        phase += divide(step * speed, MEM_BU(record + a::kRateDivisor), 0x80067950);
        break;
    }
    case 2:
        phase += static_cast<int32_t>(div_s32(step * MEM_W(shape + obj::shape::k0x28), 35).quotient);
        phase += step;
        break;
    case 3: {
        const uint32_t player = MEM_WU(object + obj::kPlayer);
        phase += static_cast<int32_t>(div_s32(step * MEM_W(player + obj::player::kRate), 140).quotient);
        phase += step;
        break;
    }
    default: break;
    }
    MEM_W(record + a::kPhase) = phase;
}
