// Setting an object up from its type description, its model scale and default animation,
// choosing its update list, keeping its list links in line with its wanted lists, the
// deletion of dead objects, children, the object reset and the player initialisation.
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include "calls.h"

using namespace game;
using namespace game::fw;
using namespace mips_reg;

namespace {

// Creates an effect child of the given type at the parent's shape position. The type goes at
// sp+0x10 and the parent at sp+0x14, inside the frame, which stays open until func_8006C348
// returns.
void spawn_fixed_child(uint8_t* rdram, MipsContext* ctx, uint32_t parent, uint32_t type) {
    const uint32_t shape = MEM_WU(parent + obj::kShape);
    StackFrame frame(ctx, 0x18);
    set_reg32(ctx, a0, MEM_WU(shape + obj::shape::kX));
    set_reg32(ctx, a1, MEM_WU(shape + obj::shape::kY));
    set_reg32(ctx, a2, MEM_WU(shape + obj::shape::kZ));
    set_reg32(ctx, a3, obj::kind::kEffect);
    MEM_WU(frame.base() + 0x10) = type;
    MEM_WU(frame.base() + 0x14) = parent;
    func_8006C348(rdram, ctx);
}

} // namespace

// Sets the object in a0 up from its description, found through the kind's description table
// indexed by type. v0 is 1 on success. It is 0 when slot setup fails, in which case only the
// wanted slots have been written.
extern "C" void func_8005CEEC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t placement = reg32(ctx, a1);
    const uint32_t kind = MEM_BU(object + obj::kKind);
    const uint32_t f = MEM_WU(MEM_WU(kDescriptions + 4 * kind) + 4 * MEM_BU(object + obj::kType));
    MEM_HU(object + obj::kSlotsWanted) = MEM_HU(f + desc::kSlots);
    if (call_object_at(rdram, ctx, kSetUpSlots, object) == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    uint32_t flags = MEM_WU(f + desc::kFlags);
    MEM_WU(object + obj::kFlags2) = MEM_WU(f + desc::kFlags2);
    MEM_HU(object + obj::kListsWanted) = MEM_HU(f + desc::kLists);
    // The handler and script flags are dropped when the description gives no handler or script.
    // flags is stored only after both checks, so the object never claims one it lacks.
    if ((flags & obj::flag::kHandler) != 0) {
        MEM_WU(object + obj::kHandler) = MEM_WU(f + desc::kHandler);
        if (MEM_WU(object + obj::kHandler) == 0) {
            flags &= ~obj::flag::kHandler;
        }
    }
    const uint32_t shape = MEM_WU(object + obj::kShape);
    MEM_H(shape + obj::shape::k0x68) = 4;
    MEM_HU(shape + obj::shape::kLife) = MEM_HU(f + desc::kHealth);
    const uint32_t ai = MEM_WU(object + obj::kCreature);
    if (ai != 0) {
        namespace c = obj::creature;
        MEM_WU(ai + c::kScript) = MEM_WU(f + desc::kScript);
        if (MEM_WU(ai + c::kScript) == 0) {
            flags &= ~obj::flag::kScript;
        }
        MEM_BU(ai + c::kParam118) = 3;
        MEM_BU(ai + c::kMoveAnim) = 7;
        MEM_BU(ai + c::kAttackAnim) = 25;
        MEM_BU(ai + c::kParam11B) = 20;
        MEM_BU(ai + c::kTargetKind) = 1;
        MEM_H(ai + c::kAttackChance) = 50;
        MEM_H(ai + c::kHalfAngle) = 512;
        MEM_BU(ai + c::kTargetType) = 0;
        MEM_H(ai + c::kAttackMode) = 3;
        MEM_W(ai + c::kGoalHeight) = 0;
        // Both loop points start at the script itself.
        MEM_WU(ai + c::kLoopA) = MEM_WU(ai + c::kScript);
        MEM_WU(ai + c::kLoopB) = MEM_WU(ai + c::kScript);
    }
    MEM_WU(object + obj::kFlags) = flags;
    const int16_t limits = MEM_H(f + desc::kLimits);
    // A nonzero description limit is used for both limits. Otherwise the gravity record gives
    // them, from its halves at +4 and +2.
    if (limits != 0) {
        MEM_H(shape + obj::shape::kLimitB) = limits;
        MEM_H(shape + obj::shape::kLimitA) = limits;
    } else {
        const uint32_t record = MEM_WU(obj::kGravityRecord);
        MEM_H(shape + obj::shape::kLimitB) = MEM_H(record + 4);
        MEM_H(shape + obj::shape::kLimitA) = MEM_H(record + 2);
    }
    const uint32_t pose = MEM_WU(object + obj::kPose);
    if (pose != 0) {
        // A placement whose first half has the top bit set supplies its own model through
        // kGiveModel, with a3 taken from its half at +0x2A. Otherwise the kind's model table gives
        // an 8-byte entry: the model word, then the radius and centre halves.
        if (placement != 0 && (MEM_HU(placement) & 0x8000) != 0) {
            set_reg32(ctx, a0, object);
            set_reg32(ctx, a1, pose);
            set_reg32(ctx, a2, shape);
            set_reg32(ctx, a3, MEM_HU(placement + 0x2A));
            call_function(rdram, ctx, kGiveModel);
        } else {
            const uint32_t entry = MEM_WU(kKindModels + 4 * kind) + 8 * MEM_HU(f + desc::kModel);
            MEM_WU(pose + obj::pose::kModel) = MEM_WU(entry);
            MEM_HU(shape + obj::shape::kRadius) = MEM_HU(entry + 4);
            MEM_HU(shape + obj::shape::kCentre) = MEM_HU(entry + 6);
        }
        MEM_H(pose + obj::pose::kScaleX) = 1024;
        MEM_H(pose + obj::pose::kScaleY) = 1024;
        MEM_H(pose + obj::pose::kScaleZ) = 1024;
    }
    set_reg32(ctx, v0, 1);
}

extern "C" void func_8005D10C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    // The scale is reset only when an animation record exists. Animation starts only for animated
    // objects whose model has a nonzero word at +0x10.
    if (MEM_WU(object + obj::kAnim) != 0 && pose != 0) {
        MEM_H(pose + obj::pose::kScaleX) = 1024;
        MEM_H(pose + obj::pose::kScaleY) = 1024;
        MEM_H(pose + obj::pose::kScaleZ) = 1024;
    }
    if ((MEM_WU(object + obj::kFlags) & obj::flag::kAnimated) != 0 && pose != 0) {
        const uint32_t model = MEM_WU(pose + obj::pose::kModel);
        if (model != 0 && MEM_WU(model + 0x10) != 0) {
            call_object_at(rdram, ctx, kStartAnimation, object);
        }
    }
}

// Chooses the object's update list in its wanted list bits. It does nothing once any of 0x1000,
// 0x2000 or 0x4000 is set. A wanted value of 0x204 becomes 0x2004. A value of 0x280 matches the
// third branch, losing 0x200 and gaining no list bit. A value of 0 gains 0x4000. Every object that
// is not a trigger and has a pose also gets 0x800.
extern "C" void func_8006CAE0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t kind = MEM_BU(object + obj::kKind);
    uint32_t w = MEM_HU(object + obj::kListsWanted);
    if ((w & 0x7000) != 0) {
        return;
    }
    if (kind == obj::kind::kTrigger || kind == obj::kind::kHelper) {
        w |= 0x1000;
    } else if ((w & 0x200) != 0 && (w & 0x13E) != 0) {
        if ((w & 0x80) == 0) {
            w |= 0x2000;
        }
        w &= ~0x200u;
    } else if ((w & 0x280) != 0) {
        if ((w & 0x80) != 0) {
            w &= ~0x200u;
        }
    } else {
        w |= 0x4000;
    }
    if (kind != obj::kind::kTrigger && MEM_WU(object + obj::kPose) != 0) {
        w |= 0x800;
    }
    MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(w);
}

extern "C" void func_8006D474(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t current = MEM_HU(object + obj::kListsIn);
    const uint32_t wanted = MEM_HU(object + obj::kListsWanted);
    if (current == wanted) {
        return;
    }
    // Lists are doubly linked, and a prev of 0 marks the head. Joining pushes the object at the
    // head. Leaving relinks its neighbours, or the head when the object was first.
    for (uint32_t k = 0; k < obj::kListCount; k++) {
        const uint32_t bit = 1u << k;
        if (((current ^ wanted) & bit) == 0) {
            continue;
        }
        const uint32_t head = obj::list_head(k);
        if ((wanted & bit) != 0) {
            const uint32_t old = MEM_WU(head);
            MEM_WU(object + obj::list_prev(k)) = 0;
            MEM_WU(object + obj::list_next(k)) = old;
            if (old != 0) {
                MEM_WU(old + obj::list_prev(k)) = object;
            }
            MEM_WU(head) = object;
        } else {
            const uint32_t prev = MEM_WU(object + obj::list_prev(k));
            const uint32_t next = MEM_WU(object + obj::list_next(k));
            MEM_WU(prev != 0 ? prev + obj::list_next(k) : head) = next;
            if (next != 0) {
                MEM_WU(next + obj::list_prev(k)) = prev;
            }
        }
    }
    // Only lists whose bit differs between kListsIn and kListsWanted are touched, and recording
    // the wanted bits afterwards makes a second call return at once.
    MEM_HU(object + obj::kListsIn) = static_cast<uint16_t>(wanted);
}

extern "C" void func_8006E2E4(uint8_t* rdram, MipsContext* ctx) {
    uint32_t next = MEM_WU(obj::list_head(0));
    while (next != 0) {
        const uint32_t object = next;
        // The next link is read before a dead object is handed on, so the walk does not depend on
        // that object's links afterwards.
        next = MEM_WU(object + obj::list_next(0));
        if ((MEM_WU(object + obj::kFlags) & obj::flag::kDead) != 0) {
            call_object_at(rdram, ctx, kRemoveFromPlacement, object);
            call_object(rdram, ctx, func_8006E584, object);
        }
    }
}

extern "C" void func_80046780(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t parent = reg32(ctx, a0);
    // Only members of list 0 are searched for children. Marked children are removed by the sweep
    // below in the same call.
    for (uint32_t o = MEM_WU(obj::list_head(0)); o != 0; o = MEM_WU(o + obj::list_next(0))) {
        if (MEM_WU(o + obj::kParent) == parent) {
            MEM_WU(o + obj::kFlags) = MEM_WU(o + obj::kFlags) | obj::flag::kDead;
        }
    }
    func_8006E2E4(rdram, ctx);
}

extern "C" void func_800467CC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // Only type 0 objects get children, one effect of type 0 and one of type 8.
    if (MEM_BU(object + obj::kType) != 0) {
        return;
    }
    spawn_fixed_child(rdram, ctx, object, 0);
    spawn_fixed_child(rdram, ctx, object, 8);
}

extern "C" void func_80046858(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t player = MEM_WU(object + obj::kPlayer);
    const uint32_t n = MEM_BU(player + obj::player::kNumber);
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, 32);
    set_reg32(ctx, a2, 0xFFFFFFFF);
    func_8005DDC4(rdram, ctx);
    // func_8005CEEC reads a1 as its placement, so the object's placement is loaded here first.
    set_reg32(ctx, a1, MEM_WU(object + obj::kPlacement));
    call_object(rdram, ctx, func_8005CEEC, object);
    call_object(rdram, ctx, func_8005D10C, object);
    // The pose is made the one queued as next before the old children are removed and new ones
    // spawned.
    MEM_HU(model + obj::anim::kPose) = MEM_HU(model + obj::anim::kNextPose);
    call_object(rdram, ctx, func_80046780, object);
    call_object(rdram, ctx, func_800467CC, object);
    call_object(rdram, ctx, func_8006CAE0, object);
    const uint32_t type = MEM_BU(object + obj::kType);
    // 540 when the next game state is 35 and the type is 4 or 9, and 1800 otherwise. The same
    // value goes into the per-player record at +0x1E and +0x08 and into the player's half at 0x9C.
    const int16_t value = MEM_W(obj::kNextGameState) == 35 && (type == 4 || type == 9) ? 540 : 1800;
    const uint32_t record = obj::kPerPlayer + obj::kPerPlayerSize * n;
    MEM_H(record + 0x1E) = value;
    MEM_H(record + 0x08) = value;
    MEM_H(player + obj::player::kHalf9C) = value;
    MEM_H(player + obj::player::kHalf98) = 0;
    MEM_BU(player + obj::player::kStanding) = 0;
}

extern "C" void func_80046954(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    const uint32_t player = MEM_WU(object + obj::kPlayer);
    const uint32_t n = MEM_BU(obj::kPlayerSelector);
    MEM_H(shape + obj::shape::k0x2E) = 0;
    MEM_H(shape + obj::shape::k0x2C) = 0;
    const uint32_t type = MEM_BU(object + obj::kType);
    // Each player has their own setting byte. With it nonzero, types 0 to 4 become 5 to 9, type 2
    // becoming 7, types 10 and up become 11, and types 5 to 9 stay. This is done before
    // func_80046858, so its description lookup and type checks see the new type.
    const uint8_t setting = MEM_BU(n == 0 ? 0x801D535Fu : 0x801D5360u);
    if (setting == 0) {
        MEM_BU(player + obj::player::kByteAB) = 1;
    } else {
        MEM_BU(player + obj::player::kByteAB) = 0;
        if (type <= 4) {
            MEM_BU(object + obj::kType) = static_cast<uint8_t>(type + 5);
        } else if (type >= 10) {
            MEM_BU(object + obj::kType) = 11;
        }
    }
    MEM_BU(player + obj::player::kNumber) = static_cast<uint8_t>(n);
    MEM_H(pose + obj::pose::kHeading) = 3072;
    MEM_H(shape + obj::shape::kLife) = 500;
    MEM_H(shape + obj::shape::kAlpha) = 255;
    MEM_H(pose + obj::pose::kScaleZ) = 1024;
    MEM_H(pose + obj::pose::kScaleY) = 1024;
    MEM_H(pose + obj::pose::kScaleX) = 1024;
    MEM_BU(shape + obj::shape::k0x6D) = 0;
    MEM_BU(shape + obj::shape::kTeleport) = 0;
    MEM_BU(shape + obj::shape::k0x6C) = 0;
    MEM_WU(player + obj::player::kCounter2C) = 0;
    MEM_WU(shape + obj::shape::k0x28) = 0;
    MEM_WU(shape + obj::shape::kVelZ) = 0;
    MEM_WU(player + obj::player::kWord50) = 0;
    const uint32_t model = MEM_WU(object + obj::kAnim);
    if (model != 0) {
        MEM_BU(model + obj::anim::kRequested) = 2;
        MEM_BU(model + obj::anim::kCurrent) = 2;
    }
    call_object(rdram, ctx, func_80046858, object);
    const uint32_t record = obj::kPerPlayer + obj::kPerPlayerSize * n;
    MEM_H(record + 0x20) = 2000;
    MEM_H(record + 0x0A) = 2000;
    MEM_H(player + obj::player::kHalf9E) = 2000;
    // The object and its player record become the current player 1 or player 2, as chosen by the
    // selector.
    MEM_WU(n == 0 ? obj::kPlayer1 : obj::kPlayer2) = object;
    MEM_WU(n == 0 ? obj::kPlayer1Record : obj::kPlayer2Record) = player;
    // The view starts at the player's companion; without one yet, at the player alone.
    const uint32_t companion = MEM_WU(n == 0 ? obj::kCompanion1 : obj::kCompanion2);
    StackFrame frame(ctx, 0x18);
    MEM_WU(frame.base() + 0x10) = 0;
    set_reg32(ctx, a0, 0);
    set_reg32(ctx, a1, companion != 0 ? MEM_WU(companion + obj::kShape) : 0);
    set_reg32(ctx, a2, object);
    set_reg32(ctx, a3, 0);
    call_function(rdram, ctx, kPlaceView);
}
