// Placed objects that set off other placement entries: the firing of the links, the
// two-state switch, the lever handle and the pendulum that waits for its trigger.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/props/functions.h>
#include <game/props/records.h>

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

namespace s = obj::shape;
namespace p = obj::pose;

// The kNew flag marks the object's first handled frame; each handler here does its setup only
// then.
bool first_frame(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}
void sound_for(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t object) {
    set_reg32(ctx, a0, id);
    set_reg32(ctx, a1, object);
    func_8005DC84(rdram, ctx);
}
void fire(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    func_8007DA54(rdram, ctx);
}
// The trigger state, event code and the placement record's mode before a firing.
void set_state(uint8_t* rdram, uint32_t object, int32_t state) {
    // E2 set to 1 marks word D0 as a valid state; the switch and lever only adopt an existing
    // state when E2 is already 1.
    MEM_BU(object + obj::kByteE2) = 1;
    MEM_W(object + obj::kWordD0) = state;
}
// The mode written here is what func_8007DA54 passes to each linked entry.
void arm(uint8_t* rdram, uint32_t record, int32_t mode) {
    MEM_H(record + placed::kFired) = 1;
    MEM_H(record + placed::kMode) = static_cast<int16_t>(mode);
}

bool is_rest(uint32_t model) {
    return model == kRest1 || model == kRest2;
}
bool is_set(uint32_t model) {
    return model == kSet1 || model == kSet2;
}
// The look byte and the form a toucher must have, by switch type (59-62).
uint8_t look_of(uint32_t type) {
    switch (type) {
    case 59: return 3;
    case 60: return 2;
    case 61: return 4;
    case 62: return 1;
    default: return 0;
    }
}
// Either the low form or the one five above it; type 61 accepts forms 3 and 8.
bool form_matches(uint32_t type, uint32_t form) {
    const uint32_t wanted = type - 58; // 59: 1, 60: 2, 61: 3, 62: 4
    return form == wanted || form == wanted + 5;
}

} // namespace

// Fires the links of a0's placement record through kFireEntry with the record's mode, event and
// delay; v0 is the last kFireEntry result, or 0 when the record has no uses left.
extern "C" void func_8007DA54(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t record = MEM_WU(object + obj::kPlacement);
    const uint32_t kind = MEM_BU(object + obj::kKind);
    // Non-creatures count uses: 0 is unlimited, a positive count goes down and becomes -1 instead
    // of 0, and a negative one refuses; with 2 uses the third firing returns 0.
    if (kind != obj::kind::kCreature) {
        const int32_t uses = MEM_H(record + placed::kUses);
        if (uses < 0) {
            set_reg32(ctx, v0, 0);
            return;
        }
        if (uses > 0) {
            MEM_H(record + placed::kUses) = static_cast<int16_t>(uses - 1 == 0 ? -1 : uses - 1);
        }
    }
    const uint32_t shape = MEM_WU(object + obj::kShape);
    // The firing point for linked entries is the shape's first three words, or the home object's
    // when there is no shape.
    const uint32_t source = shape != 0 ? shape : MEM_WU(object + obj::kHome);
    for (uint32_t k = 0; k < 12; k += 4) {
        MEM_WU(kTriggerPosition + k) = MEM_WU(source + k);
    }
    // Two stack words receive, through kStoreLinked, the objects made by links 0 and 1; they start
    // at 0 so a skipped link reads as none.
    StackFrame frame(ctx, 0x28);
    const uint32_t linked_a = frame.base() + 0x18, linked_b = frame.base() + 0x1C;
    MEM_WU(linked_a) = 0;
    MEM_WU(linked_b) = 0;
    uint32_t in_list_two = 0;
    uint32_t result = 0;
    const uint32_t links =
        (MEM_HU(record + placed::kFlags) & placed::flag::kNoFourthLink) != 0 ? 3 : placed::kLinkCount;
    for (uint32_t i = 0; i < links; i++) {
        const int32_t entry = MEM_H(record + placed::link(i));
        if (entry == -1) {
            continue;
        }
        set_reg32(ctx, a0, static_cast<uint32_t>(entry));
        set_reg32(ctx, a1, static_cast<uint32_t>(static_cast<int32_t>(MEM_H(record + placed::kMode))));
        set_reg32(ctx, a2, MEM_BU(record + placed::kEvent));
        set_reg32(ctx, a3, MEM_HU(record + placed::kDelay));
        call_function(rdram, ctx, kFireEntry);
        const uint32_t made = reg32(ctx, v0);
        result = made;
        if (in_list_two == 0) {
            set_reg32(ctx, a0, made);
            call_function(rdram, ctx, kInListTwo);
            in_list_two = reg32(ctx, v0);
        }
        if (i < 2) {
            set_reg32(ctx, a0, made);
            set_reg32(ctx, a1, i == 0 ? linked_a : linked_b);
            call_function(rdram, ctx, kStoreLinked);
        }
    }
    const uint32_t a = MEM_WU(linked_a), b = MEM_WU(linked_b);
    // A trigger that made both objects points each one's link 0 at the other's placement index,
    // pairing them.
    if (kind == obj::kind::kTrigger && a != 0 && b != 0) {
        MEM_H(MEM_WU(a + obj::kPlacement) + placed::link(0)) = MEM_H(b + obj::kPlacementIndex);
        MEM_H(MEM_WU(b + obj::kPlacement) + placed::link(0)) = MEM_H(a + obj::kPlacementIndex);
    }
    // Sound 75 plays at the firing point once: the flag is negated, so later firings fail the
    // test.
    if (kind == obj::kind::kTrigger && in_list_two == 1 && MEM_H(record + placed::kSoundFlag) > 0) {
        set_reg32(ctx, a0, 75);
        set_reg32(ctx, a1, source);
        call_function(rdram, ctx, kSoundAtPoint);
        MEM_H(record + placed::kSoundFlag) = static_cast<int16_t>(-MEM_H(record + placed::kSoundFlag));
    }
    set_reg32(ctx, v0, result);
}

// Switch handler with the object in a0, the shape in a1 and the pose in a3. The model word is its
// position, a rest or set model in a first or second variant; toggling swaps rest and set within
// the variant, writes the matching state and mode, and fires the links.
extern "C" void func_8004E590(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t w = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t record = MEM_WU(w + obj::kPlacement);
    const uint32_t type = MEM_BU(w + obj::kType);
    bool flip = false;
    if (first_frame(rdram, w)) {
        // With two players the second variant is used only if the record asks for it; alone,
        // player 1's type below 5 picks the first variant.
        if (MEM_WU(obj::kPlayer2) != 0) {
            if ((MEM_HU(record + placed::kFlags) & placed::flag::kSecondPlayerModel) != 0) {
                MEM_WU(pose + p::kModel) = kRest2;
            }
        } else {
            MEM_WU(pose + p::kModel) = MEM_BU(MEM_WU(obj::kPlayer1) + obj::kType) < 5 ? kRest1 : kRest2;
        }
        if (MEM_BU(w + obj::kByteE2) != 1) {
            set_state(rdram, w, 1);
        }
        MEM_H(shape + s::k0x68) = 0;
        MEM_BU(pose + p::kLook) = look_of(type);
        // Types other than 39 and 59 to 62 start with flip true, so they toggle in their first
        // frame unless the toucher check returns first.
        flip = !(type == 39 || (type >= 59 && type <= 62));
    }
    // A missing toucher matches no player and lacks every flag.
    const uint32_t toucher = MEM_WU(shape + s::kToucher);
    if (toucher != 0 && MEM_BU(toucher + obj::kKind) != obj::kind::kPlayer) {
        MEM_BU(shape + s::k0x5D) = 0;
        return;
    }
    // k0x68 is a cooldown: an acted-on touch sets it to 20, and code 29 is handled only once it
    // has counted back to 0.
    if (MEM_H(shape + s::k0x68) > 0) {
        MEM_H(shape + s::k0x68) = static_cast<int16_t>(MEM_H(shape + s::k0x68) - 1);
    }
    const int32_t form = toucher != 0 ? static_cast<int32_t>(MEM_BU(toucher + obj::kType)) : -1;
    if (MEM_BU(shape + s::k0x5D) == 29 && MEM_H(shape + s::k0x68) == 0) {
        MEM_H(shape + s::k0x68) = 20;
        MEM_BU(shape + s::k0x5D) = 0;
        // Type 39 flips for any toucher and 59 to 62 only for the matching form; a touch sets no
        // flip for other types.
        if (type == 39) {
            flip = true;
            MEM_BU(pose + p::kLook) = 0;
        } else if (type >= 59 && type <= 62) {
            MEM_BU(pose + p::kLook) = look_of(type);
            if (form >= 0 && form_matches(type, static_cast<uint32_t>(form))) {
                flip = true;
            }
        } else {
            MEM_BU(pose + p::kLook) = 0;
        }
        // The variant limits who may flip it: first-variant switches need form 0 to 4,
        // second-variant ones form 5 or more; other models keep flip as it is.
        const uint32_t model = MEM_WU(pose + p::kModel);
        if (model == kSet1 || model == kRest1) {
            flip = flip && form >= 0 && form < 5;
        } else if (model == kSet2 || model == kRest2) {
            flip = flip && form >= 5;
        }
    }
    // The touch code is kept only while the toucher has bit 0x400000 in its flags.
    if (MEM_BU(shape + s::k0x5D) != 0 && (toucher == 0 || (MEM_WU(toucher + obj::kFlags) & 0x400000) == 0)) {
        MEM_BU(shape + s::k0x5D) = 0;
    }
    const uint32_t model = MEM_WU(pose + p::kModel);
    // Toggling pairs rest with state 1 and set with state 0; when D0 disagrees with the model, 1
    // on set or 0 on rest, the switch toggles to match a state written elsewhere.
    if (MEM_W(w + obj::kWordD0) == 1 && is_set(model)) {
        flip = true;
    }
    if (!flip && !(MEM_W(w + obj::kWordD0) == 0 && is_rest(model))) {
        return;
    }
    sound_for(rdram, ctx, 53, w);
    if (is_rest(model)) {
        MEM_WU(pose + p::kModel) = model == kRest1 ? kSet1 : kSet2;
        set_state(rdram, w, 0);
        arm(rdram, record, 0);
    } else {
        MEM_WU(pose + p::kModel) = model == kSet1 ? kRest1 : kRest2;
        set_state(rdram, w, 1);
        arm(rdram, record, 1);
    }
    fire(rdram, ctx, w);
}

// Lever handle with the handle in a0 and the pose in a3. q is its parent, whose shape takes the
// touch, whose state and record are armed and whose links fire; d's motion word is 0 at rest, 1
// rising and -1 falling.
extern "C" void func_8004EA14(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handle = reg32(ctx, a0), pose = reg32(ctx, a3);
    const uint32_t q = MEM_WU(handle + obj::kParent);
    const uint32_t qs = MEM_WU(q + obj::kShape);
    const uint32_t record = MEM_WU(q + obj::kPlacement);
    const uint32_t d = MEM_WU(handle + obj::kScratch);
    if (first_frame(rdram, handle)) {
        set_reg32(ctx, a0, handle);
        set_reg32(ctx, a1, MEM_WU(handle + obj::kShape));
        set_reg32(ctx, a3, pose);
        func_80050DDC(rdram, ctx);
        if (MEM_BU(q + obj::kByteE2) != 1) {
            set_state(rdram, q, 1);
        }
        MEM_H(pose + p::kHeading) = MEM_H(MEM_WU(q + obj::kPose) + p::kHeading);
    }
    if ((MEM_WU(q + obj::kFlags) & obj::flag::kActive) == 0) {
        MEM_BU(qs + s::k0x5D) = 0;
        return;
    }
    auto angle = [&] { return static_cast<int32_t>(MEM_H(pose + p::kPitch)); };
    auto set_angle = [&](int32_t value) { MEM_H(pose + p::kPitch) = static_cast<int16_t>(value); };
    // A touch on an idle lever raises it from pitch 0, or lowers it if it is raised.
    if (MEM_BU(qs + s::k0x5D) != 0 && MEM_W(d + lever::kMotion) == 0) {
        MEM_W(d + lever::kStep) = 512;
        sound_for(rdram, ctx, 52, handle);
        MEM_W(d + lever::kMotion) = angle() < 1 ? 1 : -1;
    }
    // When idle it also follows a valid parent state: state 1 with a raised handle lowers it, and
    // state 0 at pitch 0 raises it.
    if (MEM_W(d + lever::kMotion) == 0 && MEM_BU(q + obj::kByteE2) == 1) {
        if (angle() > 0 && MEM_W(q + obj::kWordD0) == 1) {
            MEM_W(d + lever::kStep) = 512;
            MEM_W(d + lever::kMotion) = -1;
        } else if (angle() == 0 && MEM_W(q + obj::kWordD0) == 0) {
            MEM_W(d + lever::kStep) = 512;
            MEM_W(d + lever::kMotion) = 1;
        }
    }
    const int32_t step = MEM_W(d + lever::kStep);
    // Falling takes step / 20 a frame, 25 for 512; dropping below 1 clamps to 0 and fires with
    // state and mode 1.
    if (MEM_W(d + lever::kMotion) == -1) {
        if (angle() < 1) {
            set_angle(0);
            MEM_W(d + lever::kMotion) = 0;
            set_state(rdram, q, 1);
            arm(rdram, record, 1);
            fire(rdram, ctx, q);
        } else {
            set_angle(angle() - step / 20);
        }
    }
    // Rising adds step / 5, 102, a frame and reaches 612 after six frames, then turns to falling
    // and fires with state and mode 0, so one pull fires twice.
    if (MEM_W(d + lever::kMotion) == 1) {
        if (angle() < step) {
            set_angle(angle() + step / 5);
        } else {
            MEM_W(d + lever::kMotion) = -1;
            set_state(rdram, q, 0);
            arm(rdram, record, 0);
            fire(rdram, ctx, q);
        }
    }
    // Touches made during a swing are dropped once it ends.
    if (MEM_W(d + lever::kMotion) == 0) {
        MEM_BU(qs + s::k0x5D) = 0;
    }
}

// Pendulum: d holds a phase, a running sum and the last step. Each frame the sum gains the table
// halfword at (phase + 1024) & 0xFFF, the roll becomes the sum shifted right 7, and the phase
// advances 90.
extern "C" void func_8004E3A4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t d = MEM_WU(object + obj::kScratch);
    if (first_frame(rdram, object)) {
        MEM_W(d + pendulum::kPhase) = 0;
        MEM_W(d + pendulum::kSum) = 0;
        MEM_W(d + pendulum::kLast) = 0;
    }
    const int32_t c = MEM_H(obj::kSineTable + 2 * ((MEM_WU(d + pendulum::kPhase) + 1024) & 0xFFF));
    const int32_t angle = MEM_H(pose + p::kRoll);
    // step is this frame's roll change; a sign opposite to last's marks the end of a swing.
    const int32_t step = (static_cast<int32_t>(static_cast<uint32_t>(c) + MEM_WU(d + pendulum::kSum)) >> 7) - angle;
    const int32_t last = MEM_W(d + pendulum::kLast);
    if (static_cast<int32_t>(static_cast<uint32_t>(step) * static_cast<uint32_t>(last)) < 0) {
        // At the end of a swing whose last step was negative, a valid state of 1 makes it return
        // before the sum or phase move, so it waits there until the state changes; otherwise 807
        // or 808 plays by the roll's side of 0.
        if (last < 0 && MEM_BU(object + obj::kByteE2) == 1 && MEM_W(object + obj::kWordD0) == 1) {
            return;
        }
        sound_for(rdram, ctx, angle < 0 ? 807 : 808, object);
    }
    MEM_WU(d + pendulum::kSum) = MEM_WU(d + pendulum::kSum) + static_cast<uint32_t>(c);
    const int16_t shown = static_cast<int16_t>(MEM_W(d + pendulum::kSum) >> 7);
    MEM_H(pose + p::kRoll) = shown;
    MEM_H(pose + p::kDrawn6) = shown;
    MEM_W(d + pendulum::kLast) = step;
    MEM_WU(d + pendulum::kPhase) = MEM_WU(d + pendulum::kPhase) + 90;
    MEM_H(shape + s::kLife) = 10;
}
