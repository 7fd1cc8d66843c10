// Territorial creatures: the territory test, the actions run on arriving home, making an
// object a guard, and arranging its station record.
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
namespace st = game::creatures::station;
namespace pl = game::creatures::placement;

namespace {

int32_t flat_distance(uint8_t* rdram, MipsContext* ctx, uint32_t p, uint32_t q) {
    set_reg32(ctx, a0, p);
    set_reg32(ctx, a1, q);
    func_800605D0(rdram, ctx);
    return reg32s(ctx, v0);
}

void copy_point(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_WU(to + i) = MEM_WU(from + i);
    }
}

uint32_t placement_object(uint8_t* rdram, MipsContext* ctx, int32_t entry) {
    set_reg32(ctx, a0, static_cast<uint32_t>(entry));
    call_function(rdram, ctx, kPlacementObject);
    return reg32(ctx, v0);
}

void sound_for(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t emitter) {
    set_reg32(ctx, a0, id);
    set_reg32(ctx, a1, emitter);
    func_8005DC84(rdram, ctx);
}

} // namespace

extern "C" void func_80043E0C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), model = reg32(ctx, a3);
    // The fifth argument arrives on the caller's stack at sp+0x10, where func_80044764 stores the
    // record before calling; every later read and write here goes through that record, so it must
    // be in place before this line runs.
    const uint32_t d = MEM_WU(sp_of(ctx) + 0x10);
    // Measured before home can be overwritten below, so the 256 test further down uses the shape's
    // distance from the old home.
    const int32_t home_distance = flat_distance(rdram, ctx, d + cr::kHome, shape);
    // A scripted object runs func_80044048 first on every call, unless it is retracing its trail.
    if ((MEM_WU(object + obj::kFlags) & obj::flag::kScript) != 0 && MEM_H(d + cr::kMoveState) != move::kRetrace) {
        set_reg32(ctx, a0, object);
        func_80044048(rdram, ctx);
    }
    // With no target shape the call returns 0 and leaves home, mode and move state unchanged.
    const uint32_t target = target_shape(rdram, ctx, d, 0x80043E0C);
    if (target == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    const int32_t target_distance = flat_distance(rdram, ctx, d + cr::kHome, target);
    // While the target stays inside the territory radius of home, and the creature is not
    // retracing, nothing changes and 0 is returned. For example, with a territory of 158, a target
    // 100 from home keeps the creature as it is.
    if (target_distance < MEM_W(d + cr::kTerritory) && MEM_H(d + cr::kMoveState) != move::kRetrace) {
        set_reg32(ctx, v0, 0);
        return;
    }
    // The target is outside the territory, or the creature is retracing. If the shape is more than
    // 256 from home it is sent home and 0 is returned; otherwise it settles where it stands.
    if (home_distance > 256) {
        MEM_H(d + cr::kMoveState) = move::kHome;
        set_reg32(ctx, v0, 0);
        return;
    }
    // Settling: the current position becomes the new home, the mode resets to its first value and
    // the move state becomes stay.
    copy_point(rdram, d + cr::kHome, shape);
    MEM_H(d + cr::kMode) = static_cast<int16_t>(mode::kFirst);
    MEM_H(d + cr::kMoveState) = move::kStay;
    // The station record lives in object slot 0x30. It must be arranged by func_80062564 first,
    // because func_80061EC4 reads its entry, destination and countdown.
    const uint32_t station_record = MEM_WU(object + obj::kSlot30);
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, station_record);
    set_reg32(ctx, a2, shape);
    func_80061EC4(rdram, ctx);
    // The goal is taken from the station's destination, which func_80061EC4 only reads, so the
    // order of these two steps does not change the goal.
    copy_point(rdram, d + cr::kGoal, station_record + st::kDestination);
    // Returning 1 makes func_80044764 skip its follow step for this frame.
    MEM_BU(model + obj::anim::kRequested) = MEM_BU(d + cr::kMoveAnim);
    set_reg32(ctx, v0, 1);
}

// func_80061EC4 runs the arrival actions when the shape is within 128 (3D distance) of the
// station's destination. The actions come as up to three action/argument pairs from the placement
// record of the object linked by the station entry, and after them kActivateGroup is called with
// the station and the object. The station countdown drops by one on every call while it is
// positive, near or not.
extern "C" void func_80061EC4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), z = reg32(ctx, a1), shape = reg32(ctx, a2);
    const uint32_t d = MEM_WU(object + obj::kCreature);
    if (distance_3d(rdram, ctx, shape, z + st::kDestination) < 128) {
        // The placement record of the result is read at once, so the station entry has to name an
        // existing placement object.
        const uint32_t linked = placement_object(rdram, ctx, MEM_H(z + st::kEntry));
        const uint32_t record = MEM_WU(linked + obj::kPlacement);
        for (uint32_t i = 0; i < 3; i++) {
            const uint8_t action = MEM_BU(record + pl::action(i));
            const int32_t n = MEM_H(record + pl::argument(i));
            switch (action) {
            // Action codes 0, 2, 3, 13 and any above 14 fall to the default and do nothing.
            case 1: MEM_WU(shape + sh::kVelZ) = MEM_WU(shape + sh::kVelZ) + 76800; break;
            case 4: MEM_BU(shape + sh::k0x6C) = static_cast<uint8_t>(n); break;
            case 5: MEM_BU(shape + sh::k0x6D) = static_cast<uint8_t>(n); break;
            case 6: MEM_W(d + cr::kSpeed) = n; break;
            case 7:
                // The territory radius is the argument times 158, divided by 10 with truncation,
                // and the leash is twice that. For example, n 10 gives a territory of 158 and a
                // leash of 316; n 25 gives 395 and 790.
                MEM_W(d + cr::kTerritory) = n * 158 / 10;
                MEM_W(d + cr::kLeash) = 2 * MEM_W(d + cr::kTerritory);
                break;
            case 8:
                // A countdown that is still running is not restarted. A new one is decremented in
                // this same call, so n 5 is left at 4 after the first arrival.
                if (MEM_H(z + st::kCountdown) == 0) {
                    MEM_H(z + st::kCountdown) = static_cast<int16_t>(n);
                }
                break;
            case 9: MEM_H(shape + sh::k0x68) = -1; break;
            // Returning here also skips the remaining actions, kActivateGroup and the countdown
            // decrement.
            case 10: MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kDead; return;
            case 11: {
                copy_point(rdram, d + cr::kHome, shape);
                // Clears the two low bits of flags A and the territorial bit of flags B, which
                // func_80046284 set. func_80044764 then stops running the territory test for this
                // object. Like action 10, this returns at once.
                const uint32_t own = MEM_WU(object + obj::kPlacement);
                MEM_HU(own + pl::kFlagsA) = static_cast<uint16_t>(MEM_HU(own + pl::kFlagsA) & ~3u);
                MEM_HU(own + pl::kFlagsB) = static_cast<uint16_t>(MEM_HU(own + pl::kFlagsB) & ~pl::kTerritorial);
                return;
            }
            // Action 14 calls func_8005DDC4 with 255 and -1 and then falls through into action
            // 12's sound.
            case 14:
                set_reg32(ctx, a0, object);
                set_reg32(ctx, a1, 255);
                set_reg32(ctx, a2, static_cast<uint32_t>(-1));
                func_8005DDC4(rdram, ctx);
                [[fallthrough]];
            // The sound id is the n-th 32-bit word of the kArrivalSounds table.
            case 12: sound_for(rdram, ctx, MEM_WU(kArrivalSounds + 4 * static_cast<uint32_t>(n)), object); break;
            default: break;
            }
        }
        set_reg32(ctx, a0, z);
        set_reg32(ctx, a1, object);
        call_function(rdram, ctx, kActivateGroup);
    }
    // The countdown stops at 0. While it is positive, func_80044764 zeroes the creature's velocity
    // and ends its update early.
    if (MEM_H(z + st::kCountdown) > 0) {
        MEM_H(z + st::kCountdown) = static_cast<int16_t>(MEM_H(z + st::kCountdown) - 1);
    }
}

// func_80046284 turns the object in a0 into a guard of the placement entry in a1. Setup must
// succeed before any of the object's records are written.
extern "C" void func_80046284(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t entry = reg32(ctx, a1);
    // Bits 0x240 are added to the wanted slots before kCompleteSetUp, which is what gives the
    // object its placement record and the slot-0x30 station record used below.
    MEM_HU(object + obj::kSlotsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kSlotsWanted) | 0x240);
    set_reg32(ctx, a0, object);
    call_function(rdram, ctx, kCompleteSetUp);
    if (reg32(ctx, v0) == 0) {
        // The object is freed with its records: nothing of it may be touched afterwards.
        set_reg32(ctx, a0, object);
        func_8006C3C4(rdram, ctx);
        return;
    }
    const uint32_t record = MEM_WU(object + obj::kPlacement);
    // The linked entry is stored before func_80062564, which reads it back from this same field.
    MEM_HU(record + pl::kLinkedEntry) = static_cast<uint16_t>(entry);
    MEM_HU(record + pl::kFlagsA) = static_cast<uint16_t>(MEM_HU(record + pl::kFlagsA) | 3);
    MEM_HU(record + pl::kFlagsB) = static_cast<uint16_t>(MEM_HU(record + pl::kFlagsB) | pl::kTerritorial);
    set_reg32(ctx, a0, object);
    func_80062564(rdram, ctx);
    // A territory of 1 means only a target at flat distance 0 from home counts as inside. This
    // holds until an arrival action 7 sets a real radius.
    MEM_W(MEM_WU(object + obj::kCreature) + cr::kTerritory) = 1;
}

// func_80062564 fills the station record in slot 0x30 from the object's shape, pose and placement
// record, and from the data of the linked placement object. The work runs in order: entry, origin,
// rotations, destination, pause, and the extent last.
extern "C" void func_80062564(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t record = MEM_WU(object + obj::kPlacement);
    const uint32_t instance = MEM_WU(object + obj::kPose);
    const uint32_t z = MEM_WU(object + obj::kSlot30);

    // 1.
    const int16_t entry = MEM_H(record + pl::kLinkedEntry);
    // The entry is copied into the station, where func_80061EC4 later finds the linked object
    // through it.
    MEM_H(z + st::kEntry) = entry;
    const uint32_t linked = placement_object(rdram, ctx, entry);
    const uint32_t linked_record = MEM_WU(linked + obj::kPlacement);
    // The block at x is read as three position words followed, at 0x0C, by three 16-bit rotations.
    const uint32_t x = MEM_WU(linked + obj::kHome);
    const uint16_t linked_flags = MEM_HU(linked_record + pl::kFlagsB);
    // The relative bit is only ever set here, never cleared, so a station already marked relative
    // stays relative.
    if ((linked_flags & pl::kRelative) != 0) {
        MEM_WU(z + st::kFlags) = MEM_WU(z + st::kFlags) | st::kRelative;
    }

    // 2.
    copy_point(rdram, z + st::kOrigin, shape);
    // Origin and corner A both start at the shape's current position.
    copy_point(rdram, z + st::kCornerA, shape);
    for (uint32_t i = 0; i < 6; i += 2) {
        MEM_H(z + st::kRotation + i) = MEM_H(instance + i);
        MEM_H(z + st::kRotationA + i) = MEM_H(instance + i);
    }

    // 3. The destination.
    if ((MEM_WU(z + st::kFlags) & st::kRelative) != 0) {
        // Relative and not turning: each axis of the destination is origin plus offset. For
        // example, an origin x of 0x10000 and an offset of 0x400 give 0x10400.
        if ((linked_flags & pl::kTurning) == 0) {
            for (uint32_t i = 0; i < 12; i += 4) {
                MEM_WU(z + st::kDestination + i) = MEM_WU(z + st::kOrigin + i) + MEM_WU(x + i);
            }
        } else {
            // Turning: func_800603A4 gets the destination address, the pose heading and the x and
            // y offsets shifted right by 10. The two words it leaves are shifted back left by 10
            // and added to the origin, so the x and y offsets are applied at 1/1024 of their
            // scale.
            set_reg32(ctx, a0, z + st::kDestination);
            set_reg32(ctx, a1, static_cast<uint32_t>(static_cast<int32_t>(MEM_H(instance + obj::pose::kHeading))));
            set_reg32(ctx, a2, static_cast<uint32_t>(sra(MEM_WU(x + 0), 10)));
            set_reg32(ctx, a3, static_cast<uint32_t>(sra(MEM_WU(x + 4), 10)));
            func_800603A4(rdram, ctx);
            MEM_WU(z + st::kDestination + 0) = (MEM_WU(z + st::kDestination + 0) << 10) + MEM_WU(z + st::kOrigin + 0);
            MEM_WU(z + st::kDestination + 4) = (MEM_WU(z + st::kDestination + 4) << 10) + MEM_WU(z + st::kOrigin + 4);
            // Height is offset without going through func_800603A4.
            MEM_WU(z + st::kDestination + 8) = MEM_WU(z + st::kOrigin + 8) + MEM_WU(x + 8);
        }
        // Rotation B is the object's rotation plus the linked rotation, wrapped to 16 bits by the
        // cast.
        for (uint32_t i = 0; i < 6; i += 2) {
            MEM_H(z + st::kRotationB + i) = static_cast<int16_t>(MEM_H(z + st::kRotation + i) + MEM_H(x + 0x0C + i));
        }
    } else {
        // Not relative: the destination and rotation B are copied outright from the linked block.
        copy_point(rdram, z + st::kDestination, x);
        for (uint32_t i = 0; i < 6; i += 2) {
            MEM_H(z + st::kRotationB + i) = MEM_H(x + 0x0C + i);
        }
    }

    // 4-5.
    const int16_t pause = MEM_H(record + pl::kPauseValue);
    // A pause of 0 is stored as 0 in the first field and as 79 in the second; a pause of 30 is
    // stored as 30 in both.
    MEM_H(z + st::kPause) = pause;
    MEM_H(z + st::kPauseOr79) = pause != 0 ? pause : 79;
    MEM_H(z + st::kScale) = 1024;
    set_reg32(ctx, a0, z);
    // kStationExtent comes last because it runs on the record once destination and rotations are
    // filled in.
    call_function(rdram, ctx, kStationExtent);
}
