#pragma once
// What the level devices share: path followers, machines, platforms and lifts, breakable
// blocks and rocks, droppers and collectibles. The placement code, the view, the model
// choice and the player searches are reached through the function table.
#include "flying.h"

#include <game/level/placement.h>
#include <game/logic/routines.h>
#include <game/props/records.h>

namespace game::props::dev {

namespace pp = place::params;

// Neighbours reached through the function table.
inline constexpr uint32_t kEntryObject = 0x8007D768;    // a0 entry: v0 its object, spawned when needed
inline constexpr uint32_t kOnDemandAbsent = 0x8007D654; // a0 entry: v0 nonzero for an on-demand entry without object
inline constexpr uint32_t kActivate = 0x8007D914;       // a0 entry, a1 value, a2 mode, a3 delay
inline constexpr uint32_t kForcedSpawn = 0x8007D6A0;    // a0 entry: v0 a new object
inline constexpr uint32_t kRegionActive = 0x8007FBF0;   // a0 region: v0 1 when active
inline constexpr uint32_t kCountGate = 0x8007BB28;      // a0 object, a1 count, a2 player: v0 1 when enough
inline constexpr uint32_t kFireLinks = 0x8007DA54;      // a0 placed object
inline constexpr uint32_t kDistance = 0x80060528;       // a0, a1 points: whole units
inline constexpr uint32_t kCentreDistance = 0x800602F8; // a0, a1 shapes: whole units
inline constexpr uint32_t kGiveModel = 0x800182A0;      // a1 pose, a2 shape, a3 model
inline constexpr uint32_t kNearerPlayer = 0x800461CC;   // a0 point: v0 whole units to the nearer player, 0 none
inline constexpr uint32_t kArrangeLinked = 0x80062564;  // a0 object
inline constexpr uint32_t kLevelEntries = 0x80019890;   // a0 params, a1 0 or 1
inline constexpr uint32_t kAngleOf = 0x80061028;        // a0 x, a1 y: 12-bit angle
inline constexpr uint32_t kViewUpdate = 0x8001006C;     // a0 mode, a1 point, a2 player, a3 point, sp+0x10
inline constexpr uint32_t kRandom2Below = 0x8005D3E8;   // a0 bound: the second generator

inline uint32_t call1(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t a) {
    set_reg32(ctx, mips_reg::a0, a);
    call_function(rdram, ctx, addr);
    return reg32(ctx, mips_reg::v0);
}
inline uint32_t call2(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t a, uint32_t b) {
    set_reg32(ctx, mips_reg::a0, a);
    set_reg32(ctx, mips_reg::a1, b);
    call_function(rdram, ctx, addr);
    return reg32(ctx, mips_reg::v0);
}

// The object of placement entry `link` (created when needed); 0 when there is none.
inline uint32_t entry_object(uint8_t* rdram, MipsContext* ctx, int32_t link) {
    return call1(rdram, ctx, kEntryObject, static_cast<uint32_t>(link));
}
inline int32_t distance(uint8_t* rdram, MipsContext* ctx, uint32_t p, uint32_t q) {
    return static_cast<int32_t>(call2(rdram, ctx, kDistance, p, q));
}
inline int32_t nearer_player_distance(uint8_t* rdram, MipsContext* ctx, uint32_t point) {
    return static_cast<int32_t>(call1(rdram, ctx, kNearerPlayer, point));
}
inline bool region_active(uint8_t* rdram, MipsContext* ctx, uint32_t shape) {
    return call1(rdram, ctx, kRegionActive, static_cast<uint32_t>(MEM_H(shape + s::kRegion))) != 0;
}
// Stops the emitter's sounds with the given release step.
inline void stop_sounds_with(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t step) {
    set_reg32(ctx, mips_reg::a0, object);
    set_reg32(ctx, mips_reg::a1, step);
    set_reg32(ctx, mips_reg::a2, 0xFFFFFFFFu);
    func_8005DDC4(rdram, ctx);
}
// func_800182A0: model `model` of the level's list for the object.
inline void give_model(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t model) {
    set_reg32(ctx, mips_reg::a0, object);
    set_reg32(ctx, mips_reg::a1, MEM_WU(object + obj::kPose));
    set_reg32(ctx, mips_reg::a2, MEM_WU(object + obj::kShape));
    set_reg32(ctx, mips_reg::a3, static_cast<uint32_t>(sext16(model)));
    call_function(rdram, ctx, kGiveModel);
}
// func_8001006C with a0..a3 and the stack word.
inline void view_update(uint8_t* rdram, MipsContext* ctx, uint32_t mode, uint32_t a1, uint32_t player, uint32_t a3) {
    StackFrame frame(ctx, 0x18);
    set_reg32(ctx, mips_reg::a0, mode);
    set_reg32(ctx, mips_reg::a1, a1);
    set_reg32(ctx, mips_reg::a2, player);
    set_reg32(ctx, mips_reg::a3, a3);
    MEM_WU(frame.base() + 0x10) = 0;
    call_function(rdram, ctx, kViewUpdate);
}

// Truncating quotient of a signed division by a nonzero constant.
inline int32_t quot(int32_t n, int32_t d) {
    return static_cast<int32_t>(div_s32(n, d).quotient);
}
// The signed 12-bit difference of two angles.
inline int32_t angle_diff(int32_t to, int32_t from) {
    return static_cast<int32_t>(static_cast<uint32_t>(to - from) << 20) >> 20;
}

inline int32_t link_of(uint8_t* rdram, uint32_t params, uint32_t k) {
    return MEM_H(params + pp::kLink0 + 2 * k);
}
inline int32_t param(uint8_t* rdram, uint32_t params, uint32_t offset) {
    return MEM_H(params + offset);
}
inline void set_vel(uint8_t* rdram, uint32_t shape, int32_t x, int32_t y, int32_t z) {
    MEM_W(shape + s::kVelX) = x;
    MEM_W(shape + s::kVelY) = y;
    MEM_W(shape + s::kVelZ) = z;
}

} // namespace game::props::dev
