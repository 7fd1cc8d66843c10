// The player at a wall edge: the grab check of a falling player, the ledge hang with its
// climb and let-go, and the shimmy along a climbing wall with its turn about.
#include "player_calls.h"

#include <cstdlib>

using namespace game;
using namespace game::player;
using namespace mips_reg;
namespace a = game::obj::anim;
namespace s = game::obj::shape;
namespace p = game::obj::pose;
namespace pl = game::obj::player;

namespace {

// Handles a player at a wall edge with three routines that share the wall point, wall direction
// and model-point code stored in the player state, plus the countdown word at 0x38. func_80066A10
// tests a falling player: it searches for a wall near hand point 16, checks the height window and
// facing, stores the wall data and returns 1 in v0 on a grab. func_80063FBC runs the hang: button
// 0x2 lets go, button 0x1 requests animation 41, and the hand is pulled to the stored wall point.
// func_80064198 runs the shimmy: it jumps off, turns about over eight frames, or probes ahead
// along the wall to pick a step animation. All three pull the body toward the wall point.
constexpr int32_t kHand = 16;
constexpr uint32_t kGrabSounds = 0x8009E180; // halfword per form
constexpr uint32_t kCountdown = 0x38;        // PlayerState word: alignment countdown

// The wall search result record.
namespace wall {
// Byte offsets of the search result: point and direction are three words each, distance is a
// signed word, and the plain flag is a byte.
constexpr uint32_t kPoint = 0x00, kDistance = 0x0C, kPlain = 0x10, kDirection = 0x14;
}

// Clears gravity and bit 0x100 of the wanted lists, syncs the lists, then zeroes the three
// velocity words that start at kVelX.
void leave_list_eight(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape) {
    set_flags(rdram, object, 0, obj::flag::kGravity);
    MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) & ~0x100u);
    sync_lists(rdram, ctx, object);
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_W(shape + s::kVelX + i) = 0;
    }
}

int32_t angle_of(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y) {
    return static_cast<int32_t>(
        call4(rdram, ctx, anim::kArcTangent, static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
}

int32_t difference(uint8_t* rdram, MipsContext* ctx, uint32_t from, uint32_t to) {
    // Both angles are masked to 12 bits, so a full turn here is 4096 units.
    return static_cast<int32_t>(call4(rdram, ctx, kAngleDifference, from & 0xFFF, to & 0xFFF));
}

// Moves the body so that the hand point (whole units) comes 1/divisor of the way to the
// grab point; divisor 1 snaps it.
void align(uint8_t* rdram, uint32_t shape, uint32_t state, uint32_t hand, int32_t divisor) {
    for (uint32_t i = 0; i < 12; i += 4) {
        // The model point is in whole units and the wall point is scaled by 1024. With a gap of
        // 3000, divisor 2 moves the body 1500 and divisor 5 moves it 600.
        const int32_t gap = MEM_W(state + pl::kWallPoint + i) - MEM_W(hand + i) * 1024;
        MEM_W(shape + s::kX + i) = MEM_W(shape + s::kX + i) + static_cast<int32_t>(div_s32(gap, divisor).quotient);
    }
}

} // namespace

extern "C" void func_80066A10(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t state = MEM_WU(object + obj::kPlayer);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    set_reg32(ctx, v0, 0);
    // A rising player or a nonzero 0x6C state never grabs, and v0 returns 0.
    if (MEM_W(shape + s::kVelZ) > 0 || MEM_BU(shape + s::k0x6C) != 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    StackFrame frame(ctx, 0x60);
    const uint32_t hand = frame.base() + 0x18, probe = frame.base() + 0x28, found = frame.base() + 0x38;
    uint32_t grabbed = 0;
    if (model_point(rdram, ctx, object, kHand, hand)) {
        MEM_W(state + pl::kWallPointCode) = kHand;
        for (uint32_t i = 0; i < 12; i += 4) {
            MEM_W(probe + i) = MEM_W(hand + i) * 1024;
        }
        call4(rdram, ctx, anim::kWallSearch, probe, 300, found);
        const int32_t distance = MEM_W(found + wall::kDistance);
        // The wall point must lie no lower than the hand shifted by this velocity, and it must
        // fall within the height window below.
        const int32_t v = MEM_W(shape + s::kVelZ) - MEM_H(MEM_WU(kPhysics));
        const int32_t hand_z = MEM_W(hand + 8) * 1024;
        const int32_t wall_z = MEM_W(found + wall::kPoint + 8);
        const bool plain = MEM_BU(found + wall::kPlain) != 0;
        const uint32_t form = MEM_BU(object + obj::kType);
        const int32_t h = wall_z - hand_z;
        // A distance of 9999 is rejected. Forms 0 and 5 grab only plain walls. Plain walls accept
        // wall_z - hand_z from -30720 to 81920, others from -81920 to 81920, and the lateral
        // distance must stay under 100.
        bool ok = distance != 9999 && wall_z >= v + hand_z && (plain || (form != 0 && form != 5)) &&
                  h >= (plain ? -30720 : -81920) && h <= 81920 && std::abs(distance) < 100;
        uint32_t angle = 0;
        int32_t d = 0;
        if (ok) {
            // Turns the wall direction into a heading in 4096 units. Plain walls also need the
            // current heading within 512 of it, which is an eighth of a turn.
            angle = static_cast<uint32_t>(4096 - angle_of(rdram, ctx, MEM_W(found + wall::kDirection + 4),
                                                          MEM_W(found + wall::kDirection))) &
                    4095;
            d = difference(rdram, ctx, MEM_HU(pose + p::kHeading), angle);
            ok = !plain || std::abs(d) <= 512;
        }
        if (ok) {
            MEM_HU(pose + p::kHeading) = static_cast<uint16_t>(angle);
            for (const uint32_t field : {p::kRoll, p::kPitch, p::kRateRoll, p::kRatePitch, p::kRateHeading}) {
                MEM_H(pose + field) = 0;
            }
            set_flags(rdram, object, 0, obj::flag::kGravity);
            MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) & ~0x100u);
            sync_lists(rdram, ctx, object);
            for (uint32_t i = 0; i < 12; i += 4) {
                MEM_WU(state + pl::kWallPoint + i) = MEM_WU(found + wall::kPoint + i);
                MEM_WU(state + pl::kWallDirection + i) = MEM_WU(found + wall::kDirection + i);
            }
            // Gives the hang two half-gap alignment frames before it snaps.
            MEM_W(state + kCountdown) = 2;
            if (plain) {
                MEM_BU(model + a::kRequested) = 38;
                MEM_BU(shape + s::k0x6C) = 14;
            } else {
                MEM_BU(model + a::kRequested) = 39;
                MEM_BU(shape + s::k0x6C) = 10;
                // Non-plain walls add a quarter turn, plus a half turn when the difference is
                // positive. For example, d = 300 makes the heading angle + 3072.
                MEM_HU(pose + p::kHeading) =
                    static_cast<uint16_t>(MEM_HU(pose + p::kHeading) + 1024 + (d > 0 ? 2048 : 0));
            }
            // Grab sound comes from a halfword table indexed by form.
            sound(rdram, ctx, MEM_HU(kGrabSounds + 2 * form), object);
            grabbed = 1;
        }
    }
    set_reg32(ctx, v0, grabbed);
}

extern "C" void func_80063FBC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t state = MEM_WU(object + obj::kPlayer);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t pressed = MEM_WU(input_record(rdram, state) + input::kPressed);
    leave_list_eight(rdram, ctx, object, shape);
    // Button 0x2 lets go: it collides, stops, clears the landed byte 0x5A, requests 13 and skips
    // the alignment.
    if ((pressed & 0x2) != 0) {
        call4(rdram, ctx, anim::kPolygonCollide, object);
        for (uint32_t i = 0; i < 12; i += 4) {
            MEM_W(shape + s::kVelX + i) = 0;
        }
        MEM_BU(shape + s::k0x5A) = 0;
        MEM_BU(model + a::kRequested) = 13;
        return;
    }
    // Button 0x1 requests 41 but still aligns this frame.
    if ((pressed & 0x1) != 0) {
        MEM_BU(model + a::kRequested) = 41;
        MEM_BU(shape + s::k0x6C) = 15;
    }
    StackFrame frame(ctx, 0x28);
    const uint32_t hand = frame.base() + 0x18;
    if (model_point(rdram, ctx, object, kHand, hand)) {
        // After a grab sets 2, frames with countdown 2 and 1 move half the gap, and every later
        // frame snaps.
        if (MEM_W(state + kCountdown) <= 0) {
            align(rdram, shape, state, hand, 1);
        } else {
            align(rdram, shape, state, hand, 2);
            MEM_W(state + kCountdown) = MEM_W(state + kCountdown) - 1;
        }
    }
}

extern "C" void func_80064198(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t state = MEM_WU(object + obj::kPlayer);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    const uint32_t input = input_record(rdram, state);
    const int32_t stick = MEM_H(input + input::kAxisB);
    const uint32_t pressed = MEM_WU(input + input::kPressed);
    const int32_t code = MEM_W(state + pl::kWallPointCode);
    leave_list_eight(rdram, ctx, object, shape);
    StackFrame frame(ctx, 0x60);
    const uint32_t hand = frame.base() + 0x18, probe = frame.base() + 0x28, found = frame.base() + 0x38;
    // Measured before the heading changes below, and used for the closing 1/5 pull.
    bool has_hand = model_point(rdram, ctx, object, code, hand);

    bool steps = true;
    // In state 0 the player only eases toward the wall until the countdown runs out, then the
    // shimmy state 10 begins.
    if (MEM_BU(shape + s::k0x6C) == 0) {
        if (MEM_W(state + kCountdown) > 0) {
            steps = false;
        } else {
            MEM_BU(shape + s::k0x6C) = 10;
        }
    }
    if (steps) {
        // Jump requests 13 and returns without the closing pull.
        if ((pressed & 0x1) != 0) {
            MEM_BU(model + a::kRequested) = 13;
            return;
        }
        const uint32_t current = MEM_BU(model + a::kCurrent);
        // Button 0x80 starts a turn-about only from state 10 in animation 39 or 40.
        if ((pressed & 0x80) != 0 && MEM_BU(shape + s::k0x6C) == 10 && (current == 39 || current == 40)) {
            MEM_BU(shape + s::k0x6C) = 13;
            MEM_W(state + kCountdown) = 8;
        }
        if (MEM_BU(shape + s::k0x6C) == 13) {
            // 256 per frame over 8 frames adds 2048, a half turn. The hand point is read again
            // after each step and snapped to the wall.
            MEM_HU(pose + p::kHeading) = static_cast<uint16_t>(MEM_HU(pose + p::kHeading) + 256);
            MEM_W(state + kCountdown) = MEM_W(state + kCountdown) - 1;
            if (model_point(rdram, ctx, object, code, hand)) {
                align(rdram, shape, state, hand, 1);
            }
            if (MEM_W(state + kCountdown) == 0) {
                MEM_BU(shape + s::k0x6C) = 10;
            }
            return;
        }
        // Direction along the wall. When it is more than a quarter turn away from the heading it
        // is flipped by 2048, so the player keeps the side it faces.
        uint32_t angle = static_cast<uint32_t>(1024 - angle_of(rdram, ctx, MEM_W(state + pl::kWallDirection + 4),
                                                               MEM_W(state + pl::kWallDirection))) &
                         4095;
        if (std::abs(difference(rdram, ctx, MEM_HU(pose + p::kHeading), angle)) > 1024) {
            angle = (angle + 2048) & 4095;
        }
        MEM_HU(pose + p::kHeading) = static_cast<uint16_t>(angle);
        if (stick <= 0) {
            MEM_BU(shape + s::k0x6C) = 10;
        } else {
            // Stick values below 32 still probe 32 ahead. The probe steps back from the stored
            // wall point along the heading's sine and cosine, divided by 5.
            const int32_t reach = stick > 32 ? stick : 32;
            MEM_W(state + pl::kRate) = reach;
            MEM_W(probe + 0) =
                MEM_W(state + pl::kWallPoint) - static_cast<int32_t>(div_s32(reach * sine(rdram, angle), 5).quotient);
            MEM_W(probe + 4) = MEM_W(state + pl::kWallPoint + 4) -
                               static_cast<int32_t>(div_s32(reach * cosine(rdram, angle), 5).quotient);
            MEM_W(probe + 8) = MEM_W(state + pl::kWallPoint + 8);
            call4(rdram, ctx, anim::kWallSearch, probe, 100, found);
            bool turns = false;
            for (uint32_t i = 0; i < 12; i += 4) {
                const int32_t gap = MEM_W(found + i) - MEM_W(state + pl::kWallPoint + i);
                // A change of more than 1024, one whole unit, on any axis counts as the search
                // moving.
                turns = turns || gap > 1024 || gap < -1024;
            }
            // The step animation (43 or 44) follows the current 39 or 40 pose, and a step already
            // playing only sets its matching state.
            if (turns && std::abs(MEM_W(found + 0x0C)) < 100) {
                if (current == 39) {
                    MEM_BU(model + a::kRequested) = 43;
                    MEM_BU(shape + s::k0x6C) = 11;
                } else if (current == 40) {
                    MEM_BU(model + a::kRequested) = 44;
                    MEM_BU(shape + s::k0x6C) = 12;
                } else if (current == 44) {
                    MEM_BU(shape + s::k0x6C) = 12;
                } else if (current == 43) {
                    MEM_BU(shape + s::k0x6C) = 11;
                }
            }
        }
    }
    if (has_hand) {
        // Pulls a fifth of the gap each frame: a gap of 5000 moves the body 1000.
        align(rdram, shape, state, hand, 5);
    }
}
