// The transformation pod: grows, opens when a contact handler wakes it, catches a player
// falling onto it, pulls the player in, gives the player a new form, throws the player out
// with a burst and removes itself; without a catch it closes and waits again.
#include <game/creatures/functions.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/props/functions.h>
#include <game/props/records.h>

#include <initializer_list>

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

namespace s = obj::shape;
namespace p = obj::pose;
namespace an = obj::anim;

// Indexed as 8 * player type + 4 * n, where n comes from func_8005D320.
constexpr uint32_t kThrowSounds = 0x800945F8; // two words per player type
constexpr uint32_t kPlayerReset = 0x80046858; // a0 player, a1 1 when its form changed

// Data record of the pod.
constexpr uint32_t kCount = 0x00, kOpening = 0x04, kCatch = 0x08, kPull = 0x0C;

// The first four arguments go in a0..a3 and the rest at frame base + 0x10 onward, the MIPS o32
// stack-argument layout. The frame is released on return, after v0 has been read.
uint32_t call_with(uint8_t* rdram, MipsContext* ctx, MipsFunction* f, std::initializer_list<uint32_t> args) {
    StackFrame frame(ctx, 0x20);
    int i = 0;
    for (uint32_t value : args) {
        if (i < 4) {
            set_reg32(ctx, a0 + i, value);
        } else {
            MEM_WU(frame.base() + 0x10 + 4 * (i - 4)) = value;
        }
        i++;
    }
    f(rdram, ctx);
    return reg32(ctx, v0);
}
// 4096 steps per turn; the mask wraps any angle into the table.
int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 0xFFF));
}
void sound_for(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t object) {
    call_with(rdram, ctx, func_8005DC84, {id, object});
}
void sync(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    call_with(rdram, ctx, func_8006D474, {object});
}
// Sets the three scale halfwords (x, y, z at 2-byte steps) to one value.
void scale_to(uint8_t* rdram, uint32_t pose, int32_t value) {
    for (uint32_t k = 0; k < 6; k += 2) {
        MEM_H(pose + p::kScaleX + k) = static_cast<int16_t>(value);
    }
}
void scale_by(uint8_t* rdram, uint32_t pose, int32_t delta) {
    for (uint32_t k = 0; k < 6; k += 2) {
        MEM_H(pose + p::kScaleX + k) = static_cast<int16_t>(MEM_H(pose + p::kScaleX + k) + delta);
    }
}
// Pose look byte for pod types 19, 20, 21 and 23; all other types get 0.
uint8_t look_of(uint32_t type) {
    switch (type) {
    case 19: return 3;
    case 20: return 2;
    case 21: return 4;
    case 23: return 1;
    default: return 0;
    }
}
// The new form by pod type, for player 1's forms (below 5) and player 2's; -1 keeps it.
int32_t new_form(uint32_t pod_type, uint32_t form) {
    // Types 18..23 index the tables. Type 20 gives form 2 from any form below 5, and 7 otherwise;
    // types 18 and 22 give the same forms.
    if (pod_type < 18 || pod_type > 23) {
        return -1;
    }
    static constexpr int32_t kFirst[] = {0, 1, 2, 3, 1, 4};
    static constexpr int32_t kSecond[] = {5, 6, 7, 8, 5, 9};
    return form < 5 ? kFirst[pod_type - 18] : kSecond[pod_type - 18];
}
bool falling_onto(uint8_t* rdram, MipsContext* ctx, uint32_t player, uint32_t shape) {
    // The cheap tests come first and the distance call last. The player must be in animation 12,
    // 13, 15 or 16; have half 9C ≥ 101 or form 0 or 5; be above the pod's z plus radius*2048; be
    // moving down; and be closer than 150.
    const uint32_t current = MEM_BU(MEM_WU(player + obj::kAnim) + an::kCurrent);
    if (!(current == 12 || current == 13 || current == 15 || current == 16)) {
        return false;
    }
    const uint32_t form = MEM_BU(player + obj::kType);
    if (!(MEM_H(MEM_WU(player + obj::kPlayer) + obj::player::kHalf9C) >= 101 || form == 0 || form == 5)) {
        return false;
    }
    const uint32_t ps = MEM_WU(player + obj::kShape);
    if (!(MEM_W(ps + s::kZ) > MEM_W(shape + s::kZ) + MEM_H(shape + s::kRadius) * 2048)) {
        return false;
    }
    if (MEM_W(ps + s::kVelZ) >= 0) {
        return false;
    }
    return static_cast<int32_t>(call_with(rdram, ctx, func_800605D0, {ps, shape})) < 150;
}

} // namespace

// Per-frame step: a0 pod, a1 shape, a3 pose. Shape halfword 0x68 = -1 is the awake state, and this
// code only ever sets it to 0. The scratch record's kOpening and kCatch words drive the stages.
extern "C" void func_8004D870(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t pod = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t model = MEM_WU(pod + obj::kAnim);
    const uint32_t d = MEM_WU(pod + obj::kScratch);
    const uint32_t held = MEM_WU(shape + s::kToucher);
    const int32_t radius = MEM_H(shape + s::kRadius);
    // On the first frame the six-word record and the scale are cleared, so the pod grows from
    // nothing.
    if ((MEM_WU(pod + obj::kFlags) & obj::flag::kNew) != 0) {
        MEM_H(shape + s::k0x68) = 0;
        for (uint32_t k = 0; k < 0x18; k += 4) {
            MEM_W(d + k) = 0;
        }
        scale_to(rdram, pose, 0);
        MEM_BU(pose + p::kLook) = look_of(MEM_BU(pod + obj::kType));
    }
    // Growing by 128 per frame takes 8 frames to reach 1024, and nothing else runs until then.
    if (MEM_H(pose + p::kScaleX) < 1024) {
        scale_by(rdram, pose, 128);
        return;
    }
    // Every fourth frame spawns effect 41 at a random angle on a circle scaled by radius. The x
    // offset uses sine(r) and the y offset sine(r + 1024), a quarter turn ahead; the spawn sits
    // 0x2800 above the pod.
    if ((MEM_WU(obj::kFrameCounter) & 3) == 0) {
        func_8005D2C8(rdram, ctx);
        const uint32_t r = reg32(ctx, v0) & 4095;
        call_with(rdram, ctx, func_8006C4CC,
                  {MEM_WU(shape + s::kX) + static_cast<uint32_t>((sine(rdram, r) * radius) >> 4),
                   MEM_WU(shape + s::kY) + static_cast<uint32_t>((sine(rdram, r + 1024) * radius) >> 4),
                   MEM_WU(shape + s::kZ) + 0x2800, obj::kind::kEffect, 41,
                   static_cast<uint32_t>(static_cast<int32_t>(MEM_H(shape + s::kRegion)))});
    }
    // An asleep pod requests animation 7 and restarts the opening stages.
    if (MEM_H(shape + s::k0x68) == 0) {
        MEM_BU(model + an::kRequested) = 7;
        MEM_W(d + kOpening) = 0;
    }
    // While a catch is under way, the held player's state is forced again every frame: not
    // targetable, flag bits 0x0C cleared and 0x80 set, list bit 2 cleared, two player bytes and
    // shape word 0x28 zeroed.
    if (MEM_W(d + kCatch) != 0) {
        MEM_WU(held + obj::kFlags2) = MEM_WU(held + obj::kFlags2) | obj::flag2::kNotTargetable;
        MEM_WU(held + obj::kFlags) = (MEM_WU(held + obj::kFlags) & ~0x8Cu) | 0x80u;
        MEM_HU(held + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(held + obj::kListsWanted) & ~0x2);
        sync(rdram, ctx, held);
        const uint32_t record = MEM_WU(held + obj::kPlayer);
        MEM_BU(record + obj::player::kByteAD) = 0;
        MEM_BU(record + obj::player::kByteAE) = 0;
        MEM_W(MEM_WU(held + obj::kShape) + s::k0x28) = 0;
    }

    // The held player's records, loaded only while the pod is active.
    uint32_t hm = 0, hs = 0, hr = 0;
    // The held player's records are loaded only while awake. An hr of 0 later stops the player
    // steps.
    if (MEM_H(shape + s::k0x68) == -1) {
        if (held != 0) {
            hm = MEM_WU(held + obj::kAnim);
            hs = MEM_WU(held + obj::kShape);
            hr = MEM_WU(held + obj::kPose);
        }
        // Opening stages: 0 requests animation 25. Stage 1 becomes 2 (open) when animation 4
        // shows, or falls back to 0 when animation 3 shows.
        if (MEM_W(d + kOpening) == 0) {
            MEM_W(d + kOpening) = 1;
            MEM_BU(model + an::kRequested) = 25;
        }
        if (MEM_W(d + kOpening) == 1) {
            if (MEM_BU(model + an::kCurrent) == 4) {
                MEM_W(d + kOpening) = 2;
            }
            if (MEM_BU(model + an::kCurrent) == 3) {
                MEM_W(d + kOpening) = 0;
            }
        }
        // The pod stays open for 100 frames, playing sound 55 on the first frame and spawning
        // effect 50 on every even count below 75.
        if (MEM_W(d + kOpening) == 2) {
            if (MEM_W(d + kCount) == 0) {
                sound_for(rdram, ctx, 55, pod);
            }
            MEM_W(d + kCount) = MEM_W(d + kCount) + 1;
            const int32_t c = MEM_W(d + kCount);
            if (c < 100) {
                if (c < 75 && (c & 1) == 0) {
                    call_with(rdram, ctx, func_8006C620,
                              {shape, static_cast<uint32_t>(radius), obj::kind::kEffect, 50, pod});
                }
                // Only one player can be caught. The first one passing falling_onto, in the order
                // player 1 then player 2, is taken.
                if (MEM_W(d + kCatch) == 0) {
                    for (const uint32_t word : {obj::kPlayer1, obj::kPlayer2}) {
                        const uint32_t player = MEM_WU(word);
                        if (player == 0 || !falling_onto(rdram, ctx, player, shape)) {
                            continue;
                        }
                        // The count jumps to 75, which ends the effects and leaves 25 frames of
                        // pulling before the pod closes at 100.
                        MEM_W(d + kCount) = 75;
                        MEM_W(d + kCatch) = 1;
                        const uint32_t ps = MEM_WU(player + obj::kShape);
                        MEM_W(ps + s::kVelX) = 0;
                        MEM_W(ps + s::kVelY) = 0;
                        MEM_W(ps + s::kVelZ) = 0;
                        MEM_BU(ps + s::k0x6C) = 9;
                        MEM_WU(player + obj::kFlags2) = MEM_WU(player + obj::kFlags2) | obj::flag2::kNotTargetable;
                        MEM_HU(player + obj::kListsWanted) =
                            static_cast<uint16_t>(MEM_HU(player + obj::kListsWanted) & ~0x2);
                        MEM_WU(player + obj::kFlags) = MEM_WU(player + obj::kFlags) & ~0x0Cu;
                        sync(rdram, ctx, player);
                        MEM_BU(MEM_WU(player + obj::kAnim) + an::kRequested) = 2;
                        call_with(rdram, ctx, func_80067040, {player, 1});
                        // The caught player becomes the toucher, which later frames read as the
                        // held player; the early return ends this frame.
                        MEM_WU(shape + s::kToucher) = player;
                        return;
                    }
                }
            } else {
                // At 100 the pod requests the close animation 26. Without a catch it sets list bit
                // 4, goes back to sleep and resets the opening stage; with a catch both stages
                // become 3.
                MEM_BU(model + an::kRequested) = 26;
                MEM_W(d + kCount) = 0;
                if (MEM_W(d + kCatch) == 0) {
                    MEM_HU(pod + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(pod + obj::kListsWanted) | 0x4);
                    sync(rdram, ctx, pod);
                    MEM_H(shape + s::k0x68) = 0;
                    MEM_W(d + kOpening) = 0;
                } else {
                    MEM_W(d + kOpening) = 3;
                    MEM_W(d + kCatch) = 3;
                }
            }
        }
    }

    // The working steps.
    const uint32_t showing = MEM_BU(model + an::kCurrent);
    // Once closed (animation 3 showing) with stage 3, the pod plays animation 9 and sound 57 and
    // restarts the count.
    if (MEM_W(d + kOpening) == 3 && showing == 3) {
        MEM_BU(model + an::kRequested) = 9;
        sound_for(rdram, ctx, 57, pod);
        MEM_W(d + kCount) = 0;
        MEM_W(d + kOpening) = 4;
    }
    // After 41 frames of animation 9, a catch in stage 3 or 4 transforms the player. Any other
    // stage reopens with animation 25 and moves to catch 6.
    if (showing == 9) {
        MEM_W(d + kCount) = MEM_W(d + kCount) + 1;
        if (MEM_W(d + kCount) >= 41) {
            const int32_t k = MEM_W(d + kCatch);
            if (k == 3 || k == 4) {
                // Without loaded records the transform is skipped. A later frame still in
                // animation 9 then takes stage 5 into the reopening step.
                if (hr == 0) { // no records loaded: nothing of the player is touched
                    MEM_W(d + kCatch) = 5;
                    return;
                }
                if (k == 3) {
                    const uint32_t form = MEM_BU(held + obj::kType);
                    const int32_t next = new_form(MEM_BU(pod + obj::kType), form);
                    // changed is true only for a real new form, so kPlayerReset gets a1 = 1 only
                    // then. x,y velocities are zeroed either way.
                    const bool changed = next >= 0 && static_cast<uint32_t>(next) != form;
                    if (next >= 0) {
                        MEM_BU(held + obj::kType) = static_cast<uint8_t>(next);
                    }
                    MEM_W(hs + s::kVelX) = 0;
                    MEM_W(hs + s::kVelY) = 0;
                    set_reg32(ctx, a0, held);
                    set_reg32(ctx, a1, changed ? 1u : 0u);
                    call_function(rdram, ctx, kPlayerReset);
                }
                MEM_W(d + kCatch) = 5;
                // The player is hidden at scale 0 until the throw grows it back.
                scale_to(rdram, hr, 0);
                return;
            }
            MEM_BU(model + an::kRequested) = 25;
            MEM_W(d + kOpening) = 5;
            MEM_W(d + kCount) = 0;
            MEM_W(d + kCatch) = 6;
        }
    }
    // When the reopen animation shows 4, the catch moves to the throw stage.
    if (MEM_BU(model + an::kCurrent) == 4 && MEM_W(d + kOpening) == 5 && MEM_W(d + kCatch) == 6) {
        MEM_W(d + kCatch) = 7;
    }
    if (hr == 0) {
        return; // the held player's steps need its records
    }
    const int32_t k = MEM_W(d + kCatch);
    // Stages 1 and 2 spin the held player 300 angle units per frame and pull it towards a point
    // radius/2 * 1024 above the pod.
    if (k == 1 || k == 2) {
        MEM_H(hr + p::kHeading) = static_cast<int16_t>(MEM_H(hr + p::kHeading) + 300);
        if (k == 1) {
            sound_for(rdram, ctx, 56, pod);
            MEM_W(d + kCatch) = 2;
            // The pull step is a 25th of the gap: a player 1000 units off in x moves 40 per frame.
            MEM_W(d + kPull + 0) = static_cast<int32_t>(MEM_WU(hs + s::kX) - MEM_WU(shape + s::kX)) / 25;
            MEM_W(d + kPull + 4) = static_cast<int32_t>(MEM_WU(hs + s::kY) - MEM_WU(shape + s::kY)) / 25;
            MEM_W(d + kPull + 8) =
                static_cast<int32_t>(MEM_WU(hs + s::kZ) -
                                     (MEM_WU(shape + s::kZ) + static_cast<uint32_t>(radius / 2) * 1024)) /
                25;
        }
        for (uint32_t i = 0; i < 12; i += 4) {
            MEM_WU(hs + s::kX + i) = MEM_WU(hs + s::kX + i) - MEM_WU(d + kPull + i);
        }
        // Shrinks by 40 per frame while at 101 or above. From 1024 that is 24 steps, ending at 64.
        if (MEM_H(hr + p::kScaleX) >= 101) {
            scale_by(rdram, hr, -40);
        }
    }
    // Throw: the player faces the pod's heading and is given z velocity 0x14000 and y velocity
    // -0x2800 with animation 11. Sound 58 plays with a second sound chosen by player type and n.
    if (MEM_W(d + kCatch) == 7) {
        set_reg32(ctx, a0, 2);
        func_8005D320(rdram, ctx);
        const uint32_t n = reg32(ctx, v0);
        MEM_W(d + kCatch) = 8;
        MEM_H(hr + p::kHeading) = MEM_H(pose + p::kHeading);
        MEM_W(hs + s::kVelZ) = 0x14000;
        MEM_W(hs + s::kVelY) = -0x2800;
        MEM_BU(hm + an::kRequested) = 11;
        sound_for(rdram, ctx, 58, pod);
        sound_for(rdram, ctx, MEM_WU(kThrowSounds + 8 * MEM_BU(held + obj::kType) + 4 * n), pod);
    }
    // The burst spawns effect 51, six pieces of kind 33, one of kind 32 and effect 36, once, then
    // moves to stage 9.
    if (MEM_W(d + kCatch) == 8) {
        call_with(rdram, ctx, func_8006C620, {shape, static_cast<uint32_t>(radius), obj::kind::kEffect, 51, pod});
        for (int i = 0; i < 6; i++) {
            call_with(rdram, ctx, func_8006C508, {shape, obj::kind::kPiece, 33});
        }
        call_with(rdram, ctx, func_8006C508, {shape, obj::kind::kPiece, 32});
        call_with(rdram, ctx, func_8006C550, {shape, static_cast<uint32_t>(radius), obj::kind::kEffect, 36});
        MEM_W(d + kCatch) = 9;
    }
    // The player grows back by 128 per frame. At full size the pod marks itself dead and undoes
    // the catch: targetable again, flag bits 0x0C and list bit 2 set, then synced.
    if (MEM_W(d + kCatch) == 9) {
        MEM_W(d + kCount) = MEM_W(d + kCount) + 1;
        if (MEM_H(hr + p::kScaleX) < 1024) {
            scale_by(rdram, hr, 128);
        } else {
            MEM_BU(hs + s::k0x6C) = 0;
            scale_to(rdram, hr, 1024);
            MEM_WU(pod + obj::kFlags) = MEM_WU(pod + obj::kFlags) | obj::flag::kDead;
            MEM_WU(held + obj::kFlags2) = MEM_WU(held + obj::kFlags2) & ~obj::flag2::kNotTargetable;
            MEM_WU(held + obj::kFlags) = MEM_WU(held + obj::kFlags) | 0x0Cu;
            MEM_HU(held + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(held + obj::kListsWanted) | 0x2);
            sync(rdram, ctx, held);
        }
    }
}
