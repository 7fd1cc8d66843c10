// The motion step of moving objects, the pose update, the platform carry, the per-frame
// timers and the camera orbit around the players.
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include "calls.h"

using namespace game;
using namespace game::fw;
using namespace mips_reg;

namespace {

// Only the low 12 bits index the table, so angles wrap every 4096; adding 1024 reads a quarter of
// the table further on.
int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 0xFFF));
}

void sound_for(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t object) {
    set_reg32(ctx, a0, id);
    set_reg32(ctx, a1, object);
    func_8005DC84(rdram, ctx);
}

// The 0x18-byte frame holds 0 at sp+0x10, the fifth-argument slot after a0 to a3 under the MIPS
// o32 convention.
void place_view(uint8_t* rdram, MipsContext* ctx, uint32_t mode, uint32_t source, uint32_t player) {
    StackFrame frame(ctx, 0x18);
    MEM_WU(frame.base() + 0x10) = 0;
    set_reg32(ctx, a0, mode);
    set_reg32(ctx, a1, source);
    set_reg32(ctx, a2, player);
    set_reg32(ctx, a3, 0);
    call_function(rdram, ctx, kPlaceView);
}

// Spawns an effect child when func_8005D320 returns 0 for argument 20. Past that it acts only for
// splashing objects whose shape byte 0x5B is 1, reading the counter that the caller moves toward 5
// in state 0 and toward -5 in state 2.
void water_effects(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape) {
    namespace s = obj::shape;
    set_reg32(ctx, a0, 20);
    func_8005D320(rdram, ctx);
    if (reg32(ctx, v0) == 0) {
        spawn_child(rdram, ctx, MEM_WU(shape + s::kX), MEM_WU(shape + s::kY), MEM_WU(shape + s::kSurface),
                    obj::kind::kEffect, 3, object);
    }
    if ((MEM_WU(object + obj::kFlags) & obj::flag::kSplashes) == 0 || MEM_BU(shape + s::k0x5B) != 1) {
        return;
    }
    const int32_t counter = MEM_B(shape + s::kWaterCounter);
    // A counter of 5 follows at least five frames in state 0. A helper of type 3 spawns if the
    // floor lies below Z minus radius times 2048, otherwise type 9, with sound 0x121 or 0x120, and
    // vertical speed is halved.
    if (counter >= 5) {
        const int32_t deep_line =
            static_cast<int32_t>(MEM_WU(shape + s::kZ) - static_cast<uint32_t>(MEM_H(shape + s::kRadius)) * 2048);
        const uint32_t type = MEM_W(shape + s::kFloor) < deep_line ? 3 : 9;
        spawn_child(rdram, ctx, MEM_WU(shape + s::kX), MEM_WU(shape + s::kY), MEM_WU(shape + s::kSurface),
                    obj::kind::kHelper, type, object);
        sound_for(rdram, ctx, type == 3 ? 0x121 : 0x120, object);
        MEM_W(shape + s::kVelZ) = static_cast<int32_t>(div_s32(MEM_W(shape + s::kVelZ), 2).quotient);
    }
    // A counter of -5 follows five frames in state 2; func_8006C5A0 gets the shape, surface,
    // helper kind and 9, and the sound comes from kSurfacingSounds by object type.
    if (counter < -4) {
        set_reg32(ctx, a0, shape);
        set_reg32(ctx, a1, MEM_WU(shape + s::kSurface));
        set_reg32(ctx, a2, obj::kind::kHelper);
        set_reg32(ctx, a3, 9);
        func_8006C5A0(rdram, ctx);
        sound_for(rdram, ctx, MEM_HU(kSurfacingSounds + 2 * MEM_BU(object + obj::kType)), object);
    }
    // After the reset, another splash needs five more frames in the other state.
    MEM_B(shape + s::kWaterCounter) = 0;
}

} // namespace

// Runs in order gravity, integration of position and pose, previous position, damping, water
// effects and counter, then the region lookup. Most stages are chosen by kFlags as read here at
// the start.
extern "C" void func_8006DE84(uint8_t* rdram, MipsContext* ctx) {
    namespace s = obj::shape;
    namespace p = obj::pose;
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    const uint32_t flags = MEM_WU(object + obj::kFlags);

    if ((flags & obj::flag::kGravity) != 0) {
        // Gravity is the signed halfword at the address held in kGravityRecord, taken off vertical
        // speed each frame.
        MEM_W(shape + s::kVelZ) = MEM_W(shape + s::kVelZ) - MEM_H(MEM_WU(obj::kGravityRecord));
    }
    if ((flags & obj::flag::kIntegrate) != 0) {
        // kStepMultiplier scales every rate: each of the three position words moves by velocity
        // times it, with 32-bit wraparound.
        const uint32_t m = MEM_WU(kStepMultiplier);
        if ((flags & obj::flag::kFrozen) == 0) {
            for (uint32_t i = 0; i < 12; i += 4) {
                MEM_WU(shape + s::kX + i) = MEM_WU(shape + s::kX + i) + MEM_WU(shape + s::kVelX + i) * m;
            }
        }
        if (pose != 0) {
            const uint32_t kind = MEM_BU(object + obj::kKind);
            // Roll and pitch rates are pulled back by the table value of the angle shifted right
            // by 6; for example, a value of 640 takes 10 off the rate.
            if (MEM_BU(shape + s::k0x5A) != 0 && kind != obj::kind::kPiece && MEM_BU(object + obj::kType) < 10) {
                MEM_H(pose + p::kRateRoll) =
                    static_cast<int16_t>(MEM_H(pose + p::kRateRoll) - (sine(rdram, MEM_HU(pose + p::kRoll)) >> 6));
                MEM_H(pose + p::kRatePitch) =
                    static_cast<int16_t>(MEM_H(pose + p::kRatePitch) - (sine(rdram, MEM_HU(pose + p::kPitch)) >> 6));
            }
            // Each angle adds its rate times the multiplier and keeps the low 16 bits.
            MEM_HU(pose + p::kRoll) =
                static_cast<uint16_t>(MEM_HU(pose + p::kRoll) + static_cast<uint32_t>(MEM_H(pose + p::kRateRoll)) * m);
            MEM_HU(pose + p::kPitch) = static_cast<uint16_t>(MEM_HU(pose + p::kPitch) +
                                                             static_cast<uint32_t>(MEM_H(pose + p::kRatePitch)) * m);
            MEM_HU(pose + p::kHeading) = static_cast<uint16_t>(
                MEM_HU(pose + p::kHeading) + static_cast<uint32_t>(MEM_H(pose + p::kRateHeading)) * m);
        }
    }
    // This runs even without kIntegrate. kFlatDistance from the previous to the current position
    // lands in k0x28 before the previous position is overwritten, so the order matters.
    if (pose != 0) {
        set_reg32(ctx, a0, shape + s::kPrevX);
        set_reg32(ctx, a1, shape + s::kX);
        call_function(rdram, ctx, kFlatDistance);
        MEM_WU(shape + s::k0x28) = reg32(ctx, v0);
        for (uint32_t i = 0; i < 12; i += 4) {
            MEM_WU(shape + s::kPrevX + i) = MEM_WU(shape + s::kX + i);
        }
        // Rates are zeroed unless kKeepRates is set, so a rate set during the frame turns the pose
        // only once.
        if ((flags & obj::flag::kKeepRates) == 0) {
            MEM_H(pose + p::kRateRoll) = 0;
            MEM_H(pose + p::kRatePitch) = 0;
            MEM_H(pose + p::kRateHeading) = 0;
        }
    }
    if ((flags & obj::flag::kDamping) != 0) {
        const int32_t damping = MEM_H(shape + s::k0x44);
        for (uint32_t i = 0; i < 12; i += 4) {
            // Velocity becomes velocity times damping shifted right by 10: 1024 keeps it and 512
            // halves it, so 2000 at 512 becomes 1000.
            MEM_W(shape + s::kVelX + i) =
                static_cast<int32_t>(MEM_WU(shape + s::kVelX + i) * static_cast<uint32_t>(damping)) >> 10;
        }
    }
    if (MEM_BU(shape + s::k0x5B) == 1 && (flags & obj::flag::kRipples) != 0) {
        water_effects(rdram, ctx, object, shape);
    }
    const uint8_t state = MEM_BU(shape + s::k0x5B);
    int32_t counter = MEM_B(shape + s::kWaterCounter);
    // State 0 pushes the counter up to at most 5 and state 2 down to at least -5, each first
    // jumping to 0 from the other sign; any other state leaves it unchanged.
    if (state == 0) {
        if (counter < 0) {
            counter = 0;
        }
        if (counter <= 4) {
            counter++;
        }
    } else if (state == 2) {
        if (counter > 0) {
            counter = 0;
        }
        if (counter >= -4) {
            counter--;
        }
    }
    MEM_B(shape + s::kWaterCounter) = static_cast<int8_t>(counter);
    if ((MEM_WU(object + obj::kFlags2) & obj::flag2::kNoRegionUpdate) == 0) {
        // Coordinates drop 10 bits to whole units and the height adds kCentre. x and y go in f12
        // and f14, and the height's float bits in a2, for kRegionAt.
        const int32_t x = MEM_W(shape + s::kX) >> 10;
        const int32_t y = MEM_W(shape + s::kY) >> 10;
        const int32_t height = (MEM_W(shape + s::kZ) >> 10) + MEM_H(shape + s::kCentre);
        set_freg(ctx, 12, static_cast<float>(x));
        set_freg(ctx, 14, static_cast<float>(y));
        set_reg32(ctx, a2, float_to_bits(static_cast<float>(height)));
        call_function(rdram, ctx, kRegionAt);
        MEM_H(shape + s::kRegion) = static_cast<int16_t>(reg32(ctx, v0));
    }
}

// Pose pass over list 11. Animated objects get drawn angles equal to the pose plus the animation's
// blend offsets after kAnimate; others get a plain copy. Then each of two pose effects runs when
// its flag is set, with its trail byte.
extern "C" void func_8006DD38(uint8_t* rdram, MipsContext* ctx) {
    namespace p = obj::pose;
    uint32_t object = MEM_WU(obj::list_head(11));
    while (object != 0) {
        const uint32_t pose = MEM_WU(object + obj::kPose);
        if ((MEM_WU(object + obj::kFlags) & obj::flag::kAnimated) != 0) {
            set_reg32(ctx, a0, object);
            call_function(rdram, ctx, kAnimate);
            const uint32_t model = MEM_WU(object + obj::kAnim);
            MEM_HU(pose + p::kDrawn6) =
                static_cast<uint16_t>(MEM_HU(pose + p::kRoll) + MEM_HU(model + obj::anim::kBlendOut));
            MEM_HU(pose + p::kDrawn8) =
                static_cast<uint16_t>(MEM_HU(pose + p::kPitch) + MEM_HU(model + obj::anim::kBlendOut + 2));
            MEM_HU(pose + p::kDrawnA) =
                static_cast<uint16_t>(MEM_HU(pose + p::kHeading) + MEM_HU(model + obj::anim::kBlendOut + 4));
        } else {
            MEM_HU(pose + p::kDrawn6) = MEM_HU(pose + p::kRoll);
            MEM_HU(pose + p::kDrawn8) = MEM_HU(pose + p::kPitch);
            MEM_HU(pose + p::kDrawnA) = MEM_HU(pose + p::kHeading);
        }
        for (uint32_t effect = 0; effect < 2; effect++) {
            if ((MEM_WU(object + obj::kFlags) & (effect == 0 ? obj::flag::kPoseEffect0 : obj::flag::kPoseEffect1)) !=
                0) {
                set_reg32(ctx, a0, object);
                set_reg32(ctx, a1, effect);
                set_reg32(ctx, a2, MEM_BU(pose + (effect == 0 ? p::kTrail0 : p::kTrail1)));
                call_function(rdram, ctx, kPoseEffect);
            }
        }
        // The next link is read only after the calls, so the walk follows the link as they left
        // it.
        object = MEM_WU(object + obj::list_next(11));
    }
}

// Carry pass over list 8: an object whose shape word 0x40 is non-zero is passed with that word to
// kCarry.
extern "C" void func_8006DE38(uint8_t* rdram, MipsContext* ctx) {
    uint32_t next = MEM_WU(obj::list_head(8));
    while (next != 0) {
        const uint32_t object = next;
        next = MEM_WU(object + obj::list_next(8));
        const uint32_t platform = MEM_WU(MEM_WU(object + obj::kShape) + obj::shape::k0x40);
        if (platform != 0) {
            set_reg32(ctx, a0, object);
            set_reg32(ctx, a1, platform);
            call_function(rdram, ctx, kCarry);
        }
    }
}

// k0x6A counts down and stops at 0. A life of -1 means no limit; otherwise life drops by 1, alpha
// becomes ten times the frames left from 25 down when kFade is set, and the object is marked dead
// below 0. Example: life 1 becomes 0 with alpha 0 and the object alive; next frame it is -1 and
// dead, and -1 then stops the count.
extern "C" void func_8006D380(uint8_t* rdram, MipsContext* ctx) {
    namespace s = obj::shape;
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    if (MEM_H(shape + s::k0x6A) > 0) {
        MEM_H(shape + s::k0x6A) = static_cast<int16_t>(MEM_H(shape + s::k0x6A) - 1);
    }
    const int16_t life = MEM_H(shape + s::kLife);
    if (life != -1) {
        const int16_t left = static_cast<int16_t>(life - 1);
        MEM_H(shape + s::kLife) = left;
        if ((MEM_WU(object + obj::kFlags) & obj::flag::kFade) != 0 && left <= 25) {
            MEM_H(shape + s::kAlpha) = static_cast<int16_t>(left * 10);
        }
        if (left < 0) {
            MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kDead;
        }
    }
    if ((MEM_WU(object + obj::kFlags) & obj::flag::kColourAnim) != 0) {
        set_reg32(ctx, a0, object);
        call_function(rdram, ctx, kBlendColours);
    }
}

// Runs while an orbit is requested and the state is not -99. The phase gains 11 each frame, so
// from 0 it reaches 4096 after 373 frames; bits 0 or 1 of either player's input word at +0x14 jump
// it to 4096 at once.
extern "C" void func_8006D570(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kOrbitRequested) == 0 || MEM_W(kOrbitState) == -99) {
        return;
    }
    MEM_W(kOrbitPhase) = MEM_W(kOrbitPhase) + 11;
    const uint32_t players[2] = {MEM_WU(obj::kPlayer1), MEM_WU(obj::kPlayer2)};
    const uint32_t count = players[1] != 0 ? 2 : 1;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t player = players[i];
        if ((MEM_WU(kInputRecords + kInputSize * i + 0x14) & 3) != 0) {
            MEM_W(kOrbitPhase) = 4096;
        }
        if (MEM_W(kOrbitPhase) < 4096) {
            MEM_BU(kOrbitRunning) = 1;
            // Next game state 36 keeps the orbit running without placing views.
            if (MEM_W(obj::kNextGameState) == 36) {
                continue;
            }
            MEM_W(kOrbitState) = 512;
            // The heading is the player's pose heading plus the phase, so the view goes once
            // around as the phase runs from 0 to 4096.
            const uint32_t heading =
                static_cast<uint32_t>(MEM_H(MEM_WU(player + obj::kPose) + obj::pose::kHeading)) + MEM_WU(kOrbitPhase);
            StackFrame frame(ctx, 0x28);
            const uint32_t vector = frame.base() + 0x18;
            // Offsets are the table value at the heading and a quarter turn further, times 100
            // (102400 >> 10). They are placed 0x7D000 above the player's Z and sent to kPlaceView
            // in mode 3.
            MEM_W(vector + 0) = (sine(rdram, heading) * 102400) >> 10;
            MEM_W(vector + 4) = (sine(rdram, heading + 1024) * 102400) >> 10;
            MEM_WU(vector + 8) = MEM_WU(MEM_WU(player + obj::kShape) + obj::shape::kZ) + 0x7D000;
            place_view(rdram, ctx, 3, vector, player);
            MEM_W(kOrbitState) = MEM_W(kOrbitState) - 8;
        } else if (i == count - 1) {
            MEM_W(kOrbitState) = -99;
            MEM_BU(kOrbitRunning) = 0;
            MEM_BU(kOrbitRequested) = 0;
            place_view(rdram, ctx, 0, 0, players[0]);
            if (players[1] != 0) {
                place_view(rdram, ctx, 0, 0, players[1]);
            }
        }
    }
}

// Resets the orbit to phase 0 with state 1024, which is not -99, so a set kOrbitRequested starts
// it on the next func_8006D570.
extern "C" void func_8006D7EC(uint8_t* rdram, MipsContext*) {
    MEM_W(kOrbitPhase) = 0;
    MEM_W(kOrbitState) = 1024;
    MEM_W(kOrbitWord) = 1024;
}
