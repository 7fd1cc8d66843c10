// The player frame update: health, blink and form timers, the form's particle effects,
// and the choice of this frame's behaviour by form and water state; the push behaviour.
#include "player_calls.h"

using namespace game;
using namespace game::player;
using namespace mips_reg;
namespace a = game::obj::anim;
namespace s = game::obj::shape;
namespace pl = game::obj::player;

namespace {

// Merged into the object's wanted lists on every frame that reaches the control check, just before
// sync_lists.
constexpr uint16_t kActiveLists = 0x10A; // lists 1, 3 and 8
// Damping used in water and when swimming; every other branch takes its damping from the physics
// record.
constexpr int16_t kWaterDamping = 983;

// Calls the behaviour directly with the object in a0 instead of going through the function table.
void behave(uint8_t* rdram, MipsContext* ctx, MipsFunction* f, uint32_t object) {
    set_reg32(ctx, a0, object);
    f(rdram, ctx);
}

// Reads a signed halfword from the record kPhysics points to; this file uses offset 4 for normal
// damping and offset 2 when leaving water.
int16_t physics(uint8_t* rdram, uint32_t offset) {
    return MEM_H(MEM_WU(kPhysics) + offset);
}

void damping(uint8_t* rdram, uint32_t shape, int16_t value) {
    MEM_H(shape + s::k0x44) = value;
}

// Changes the gravity flag with the arguments in the opposite order to the on-foot paths, sets
// water damping and runs the swim behaviour.
void water_branch(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape) {
    set_flags(rdram, object, 0, obj::flag::kGravity);
    damping(rdram, shape, kWaterDamping);
    call4(rdram, ctx, kSwim, object);
}

// The blink of a running-out form timer: hidden on some frames, a warning sound on others.
void timer_blink(uint8_t* rdram, MipsContext* ctx, uint32_t object, int32_t left) {
    // With less time left, the object hides more often: every 16th counter value for 201..299,
    // every 8th for 51..200, and every 4th for 1..50. For example, with left 180 and counter 16,
    // the object hides and sound 292 plays, because 180 % 20 is 0. A value of 0 or less matches no
    // tier, so the object shows and no sound plays.
    const uint32_t counter = MEM_WU(kBlinkCounter);
    bool hidden = false;
    bool warn = false;
    if (left >= 201 && left <= 299) {
        hidden = (counter & 15) == 0;
    } else if (left >= 51 && left <= 200) {
        hidden = (counter & 7) == 0;
        warn = left % 20 == 0;
    } else if (left >= 1 && left <= 50) {
        hidden = (counter & 3) == 0;
        warn = left % 10 == 0;
    }
    if (warn) {
        sound(rdram, ctx, 292, object);
    }
    if (hidden) {
        set_flags(rdram, object, 0, obj::flag::k0x80);
    } else {
        set_flags(rdram, object, obj::flag::k0x80, 0);
    }
}

} // namespace

extern "C" void func_800662E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t state = MEM_WU(object + obj::kPlayer);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t index = MEM_BU(state + pl::kNumber);
    const uint32_t status = status_record(rdram, state);
    const uint32_t selector = MEM_BU(shape + s::k0x6C);
    // Selector 37 skips the whole update, including health, recovery blink and effects.
    if (selector == 37) {
        return;
    }
    // The centre halfword is scaled by 1024 into shape units, so a centre of 10 makes the object
    // shallow when surface minus floor is below 10240.
    const bool shallow = MEM_W(shape + s::kSurface) - MEM_W(shape + s::kFloor) < MEM_H(shape + s::kCentre) * 1024;

    const int32_t health = MEM_H(status + kStatusHealth);
    // Health 1..10 shows the HUD panel with flag 4 on every frame, while health below 1 requests
    // animation 23 unless it is already current.
    if (health >= 1 && health <= 10) {
        call4(rdram, ctx, anim::kHudPanel, index, 0x4);
    } else if (health < 1 && MEM_BU(model + a::kCurrent) != 23) {
        MEM_BU(model + a::kRequested) = 23;
    }

    // The recovery counter drops by one per frame. Its last frame (1) restores the shown and
    // targetable flags, and earlier frames flip flag 0x80 on the parity of the blink counter while
    // marking the object not targetable.
    const int16_t blink = MEM_H(state + pl::kRecovery);
    if (blink != 0) {
        if (blink == 1) {
            set_flags2(rdram, object, 0, obj::flag2::kNotTargetable);
            set_flags(rdram, object, obj::flag::k0x80, 0);
        } else {
            if ((MEM_WU(kBlinkCounter) & 1) == 0) {
                set_flags(rdram, object, obj::flag::k0x80, 0);
            } else {
                set_flags(rdram, object, 0, obj::flag::k0x80);
            }
            set_flags2(rdram, object, obj::flag2::kNotTargetable, 0);
        }
        MEM_H(state + pl::kRecovery) = static_cast<int16_t>(blink - 1);
    }

    // Particle effects run before the returns for selector 9 and teleport effects 19..21, so they
    // still appear during those states.
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, shape);
    func_80063DF8(rdram, ctx);

    const uint32_t effect = MEM_BU(shape + s::kTeleport);
    if (selector == 9 || (effect >= 19 && effect <= 21)) {
        return;
    }

    if ((MEM_WU(object + obj::kFlags2) & 0x100000) != 0) {
        view_update(rdram, ctx, object);
    }
    const uint32_t form = MEM_BU(object + obj::kType);
    if (MEM_BU(model + a::kRequested) != 23 && MEM_BU(model + a::kCurrent) != 23) {
        // While next state is 31..37, the update returns with the exit still pending, so every
        // frame stops here until the state leaves that range; any other value clears the flag.
        if (MEM_BU(kPendingExit) != 0) {
            const int32_t next = MEM_W(kNextState);
            if (next >= 31 && next <= 37) {
                return;
            }
            MEM_BU(kPendingExit) = 0;
        }
        if (selector != 33) {
            if (MEM_BU(model + a::kCurrent) == 74) {
                // Reserves 0x28 bytes of stack, with the three point words at +0x18 filled by
                // model_point.
                StackFrame frame(ctx, 0x28);
                const uint32_t point = frame.base() + 0x18;
                if (MEM_H(shape + s::kAlpha) == 255 && model_point(rdram, ctx, object, 6, point) &&
                    (MEM_WU(kFrameCounter) & 1) == 0) {
                    // Point words are shifted left by 10 into shape units, and the inner frame
                    // puts the fifth and sixth arguments (5 and the object) at +0x10 and +0x14,
                    // after the four register arguments.
                    set_reg32(ctx, a0, MEM_WU(point) << 10);
                    set_reg32(ctx, a1, MEM_WU(point + 4) << 10);
                    set_reg32(ctx, a2, MEM_WU(point + 8) << 10);
                    set_reg32(ctx, a3, obj::kind::kEffect);
                    {
                        StackFrame args(ctx, 0x18);
                        MEM_WU(args.base() + 0x10) = 5;
                        MEM_WU(args.base() + 0x14) = object;
                        func_8006C348(rdram, ctx);
                    }
                    const uint32_t bubble = reg32(ctx, v0);
                    if (bubble != 0) {
                        MEM_WU(MEM_WU(bubble + obj::kShape) + s::kSurface) = MEM_WU(shape + s::kSurface);
                    }
                }
            } else if (form >= 1 && form <= 9 && form != 5) {
                const int16_t left = static_cast<int16_t>(MEM_H(state + pl::kHalf9C) - 1);
                MEM_H(state + pl::kHalf9C) = left;
                MEM_H(status + kStatusFormTimer) = left;
                if (left <= 299) {
                    timer_blink(rdram, ctx, object, left);
                }
            }
        }
    }

    const uint32_t input = input_record(rdram, state);
    const uint32_t current = MEM_BU(model + a::kCurrent);
    // The look condition needs button 0x1000 held, flags2 bit 0x100000 clear, a shallow object,
    // shape byte 0x5A set and current animation 2..6. View mode 2 inverts the test, so in that
    // mode the view updates when the condition fails.
    const bool look = (MEM_WU(input + input::kHeld) & 0x1000) != 0 && (MEM_WU(object + obj::kFlags2) & 0x100000) == 0 &&
                      shallow && MEM_BU(shape + s::k0x5A) != 0 && current >= 2 && current <= 6;
    if (MEM_BU(state + pl::kViewMode) == 2 ? !look : look) {
        view_update(rdram, ctx, object);
    }

    // Vehicle forms 10 and 11 bypass the control mode, the list merge and the surface switch.
    if (form == 10 || form == 11) {
        call4(rdram, ctx, kVehicle, object);
        return;
    }
    const uint32_t control = MEM_BU(kControlMode);
    if (control != 0 && control != 2) {
        return;
    }
    MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) | kActiveLists);
    sync_lists(rdram, ctx, object);
    // Control mode 2 always swims, whatever the surface byte says.
    if (control == 2) {
        water_branch(rdram, ctx, object, shape);
        return;
    }

    const uint32_t requested = MEM_BU(model + a::kRequested);
    // Shape byte 0x5B picks the branch: 0 and 1 lead to on-foot, push or swim, 2 always swims, and
    // any other value runs no behaviour.
    switch (MEM_BU(shape + s::k0x5B)) {
    case 0:
        set_flags(rdram, object, obj::flag::kGravity, 0);
        sync_lists(rdram, ctx, object);
        // Animations 69 and 70 go on foot with normal damping only while byte 0x5A is set;
        // otherwise they swim.
        if (current == 69 || current == 70) {
            if (MEM_BU(shape + s::k0x5A) != 0) {
                damping(rdram, shape, physics(rdram, 4));
                behave(rdram, ctx, func_80064654, object);
            } else {
                damping(rdram, shape, kWaterDamping);
                set_flags(rdram, object, obj::flag::kGravity, 0);
                call4(rdram, ctx, kSwim, object);
            }
        } else {
            damping(rdram, shape, physics(rdram, 4));
            // A non-zero pushed-block word selects the push behaviour, which itself runs the
            // on-foot behaviour first.
            if (MEM_WU(state + pl::kPushedBlock) != 0) {
                behave(rdram, ctx, func_800661B8, object);
            } else {
                behave(rdram, ctx, func_80064654, object);
            }
        }
        return;
    case 1: {
        // Animation 11, whether requested or current, uses the leaving-water damping and goes on
        // foot.
        if (requested == 11 || current == 11) {
            damping(rdram, shape, physics(rdram, 2));
            sync_lists(rdram, ctx, object);
            behave(rdram, ctx, func_80064654, object);
            return;
        }
        // Distance from the surface in shape units: with surface 30000, z 15000 and centre 10, d
        // is 30000 - 15000 - 10240 = 4760, inside the ±20480 window.
        const int32_t d = MEM_W(shape + s::kSurface) - MEM_W(shape + s::kZ) - MEM_H(shape + s::kCentre) * 1024;
        const int32_t vz = MEM_W(shape + s::kVelZ);
        // Pressing bit 0 near the surface and with little vertical speed, unless the selector is
        // 25, sets byte 0x5A and clears the boost, air frames and bytes 0x6C and 0x6D before going
        // on foot.
        if ((MEM_WU(input + input::kPressed) & 0x1) != 0 && d > -20480 && d < 20480 && vz > -5120 && vz < 5120 &&
            selector != 25) {
            set_flags(rdram, object, obj::flag::kGravity, 0);
            MEM_BU(shape + s::k0x5A) = 1;
            MEM_BU(state + pl::kBoost) = 0;
            MEM_BU(state + pl::kAirFrames) = 0;
            MEM_BU(shape + s::k0x6C) = 0;
            MEM_BU(shape + s::k0x6D) = 0;
            damping(rdram, shape, physics(rdram, 2));
            sync_lists(rdram, ctx, object);
            behave(rdram, ctx, func_80064654, object);
        } else if (!shallow) {
            water_branch(rdram, ctx, object, shape);
        } else {
            damping(rdram, shape, physics(rdram, 4));
            set_flags(rdram, object, obj::flag::kGravity, 0);
            behave(rdram, ctx, func_80064654, object);
        }
        return;
    }
    case 2: water_branch(rdram, ctx, object, shape); return;
    default: return;
    }
}

extern "C" void func_80063DF8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t form = MEM_BU(object + obj::kType);
    const uint32_t current = MEM_BU(model + a::kCurrent);
    // While animation 23 fades below alpha 255, both the trail and the form 4/9 effect are
    // suppressed.
    const bool fading_down = current == 23 && MEM_H(shape + s::kAlpha) < 255;
    StackFrame frame(ctx, 0x30);
    const uint32_t point = frame.base() + 0x18;
    if (form == 0 && !fading_down) {
        // Form 0 leaves a trail with point pair 2, type 4 and no flags.
        call4(rdram, ctx, kTrail, object, 2, 4, 0);
    }
    if ((form == 4 || form == 9) && !fading_down && MEM_BU(shape + s::k0x6C) != 9 &&
        model_point(rdram, ctx, object, 13, point)) {
        spawn_at_point(rdram, ctx, point, obj::kind::kEffect, 54, shape);
    }
    if (current == 34 || current == 37 || current == 63 || current == 64) {
        // The two random values are drawn once, so points 7 and 8 both shift by the same r1 - 45
        // and r2 - 45 on their first two words; the third word is left as it is.
        const int32_t r1 = static_cast<int32_t>(call4(rdram, ctx, kSecondRandom, 90));
        const int32_t r2 = static_cast<int32_t>(call4(rdram, ctx, kSecondRandom, 90));
        for (const int32_t code : {7, 8}) {
            if (model_point(rdram, ctx, object, code, point)) {
                MEM_W(point) = MEM_W(point) + r1 - 45;
                MEM_W(point + 4) = MEM_W(point + 4) + r2 - 45;
                spawn_at_point(rdram, ctx, point, obj::kind::kEffect, 6, shape);
            }
        }
    }
}

extern "C" void func_800661B8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // The object is read from a0 before the on-foot behaviour runs, and the remaining fields are
    // read after it, so they see what that behaviour wrote.
    func_80064654(rdram, ctx);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t state = MEM_WU(object + obj::kPlayer);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t block = MEM_WU(state + pl::kPushedBlock);
    bool free = false;
    // A block with flags2 bit 0x20 counts as free when only one player exists. With two players,
    // the other player must be at least both radii plus 20 away from it; radii of 30 and 25 need a
    // distance of 75.
    if ((MEM_WU(block + obj::kFlags2) & 0x20) != 0) {
        free = true;
        const uint32_t first = MEM_WU(obj::kPlayer1), second = MEM_WU(obj::kPlayer2);
        if (first != 0 && second != 0) {
            const uint32_t other = object == first ? second : first;
            const uint32_t other_shape = MEM_WU(other + obj::kShape);
            const int32_t distance =
                static_cast<int32_t>(call4(rdram, ctx, kDistance3D, other_shape, MEM_WU(block + obj::kShape)));
            free = distance >= MEM_H(shape + s::kRadius) + MEM_H(other_shape + s::kRadius) + 20;
        }
    }
    const uint32_t requested = MEM_BU(model + a::kRequested);
    // Requests 7 and 80 are both held at 80, and a free block takes three quarters of the player's
    // X and Y velocity, so 100 gives 75; any other request clears the standing byte.
    if (requested == 7 || requested == 80) {
        MEM_BU(model + a::kRequested) = 80;
        if (free) {
            const uint32_t block_shape = MEM_WU(block + obj::kShape);
            MEM_W(block_shape + s::kVelX) = static_cast<int32_t>(div_s32(MEM_W(shape + s::kVelX) * 3, 4).quotient);
            MEM_W(block_shape + s::kVelY) = static_cast<int32_t>(div_s32(MEM_W(shape + s::kVelY) * 3, 4).quotient);
        }
    } else {
        MEM_BU(state + pl::kStanding) = 0;
    }
}
