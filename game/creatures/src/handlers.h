#pragma once
// Calls shared by the per-type creature and object handlers: distances, script controls,
// random draws, sounds, model points and the spawn routines.
#include <array>

#include <game/creatures/functions.h>
#include <game/kit.h>
#include <game/logic/objects.h>

#include "calls.h"

namespace game::creatures::handlers {

namespace cr = game::obj::creature;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;
namespace an = game::obj::anim;

inline constexpr uint32_t kFrameCounter = 0x800A3444;  // word
inline constexpr uint32_t kGameState = 0x8009AD58;     // word
inline constexpr uint32_t kGravityRecord = 0x801D2C6C; // word: record whose first halfword is the gravity

// Neighbours of other areas, called through the function table.
inline constexpr uint32_t kModelPoint = 0x80012360;
inline constexpr uint32_t kSpawnAtPoint = 0x8006C6A4;  // whole-unit point, kind, type, region
inline constexpr uint32_t kSpawnChildAt = 0x8006C5E8;  // 1/1024 point, kind, type, parent
inline constexpr uint32_t kSpawnAtShape = 0x8006C508;  // shape, kind, type
inline constexpr uint32_t kSpawnRaised = 0x8006C550;   // shape, raise, kind, type
inline constexpr uint32_t kSpawnFree = 0x8006C4CC;     // x, y, z, kind; type, region
inline constexpr uint32_t kSpawnChild = 0x8006C348;    // x, y, z, kind; type, parent
inline constexpr uint32_t kSpawnAtHeight = 0x8006C5A0; // shape, height, kind, type
inline constexpr uint32_t kCreate = 0x8006C460;        // x, y, z, kind; type
inline constexpr uint32_t kModelSpawn = 0x80069488;    // object, shape, pose, kind; type, point, parent
inline constexpr uint32_t kKindDispatch = 0x8006D928;
inline constexpr uint32_t kRelink = 0x8006D474;
inline constexpr uint32_t kSound = 0x8005DC84;
inline constexpr uint32_t kRandomSound = 0x8005DBB8;
inline constexpr uint32_t kStopSounds = 0x8005DDC4;
inline constexpr uint32_t kMaySound = 0x8005DCBC;
inline constexpr uint32_t kRand = 0x8005D320;
inline constexpr uint32_t kRand16 = 0x8005D2C8;
inline constexpr uint32_t kNearestPlayer = 0x800609A8;
inline constexpr uint32_t kFlatDistance = 0x800605D0;
inline constexpr uint32_t kModelAndSize = 0x80050DDC;
// The common creature update (func_80044764), through the table like the neighbours above.
inline constexpr uint32_t kCommonUpdate = 0x80044764;

using Point = std::array<int32_t, 3>;

inline uint32_t flags(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kFlags);
}
inline void set_flags(uint8_t* rdram, uint32_t object, uint32_t bits) {
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | bits;
}
inline void clear_flags(uint8_t* rdram, uint32_t object, uint32_t bits) {
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) & ~bits;
}
inline bool is_new(uint8_t* rdram, uint32_t object) {
    return (flags(rdram, object) & obj::flag::kNew) != 0;
}
inline void kill(uint8_t* rdram, uint32_t object) {
    set_flags(rdram, object, obj::flag::kDead);
}
inline uint32_t anim_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kAnim);
}
inline uint32_t current_anim(uint8_t* rdram, uint32_t object) {
    return MEM_BU(anim_of(rdram, object) + an::kCurrent);
}
inline uint32_t requested_anim(uint8_t* rdram, uint32_t object) {
    return MEM_BU(anim_of(rdram, object) + an::kRequested);
}
inline void request_anim(uint8_t* rdram, uint32_t object, uint8_t number) {
    MEM_BU(anim_of(rdram, object) + an::kRequested) = number;
}
inline uint32_t frame_counter(uint8_t* rdram) {
    return MEM_WU(kFrameCounter);
}
inline bool owns_sounds(uint8_t* rdram, uint32_t object) {
    return MEM_BU(object + obj::kSoundCount) != 0;
}
inline void add_wanted(uint8_t* rdram, uint32_t object, uint16_t bits) {
    MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) | bits);
}

// The AI's target, or 0. A handler whose target is gone (its word 0, or a target without a
// shape) does only the work that needs no target.
inline uint32_t target_of(uint8_t* rdram, uint32_t ai) {
    const uint32_t target = MEM_WU(ai + cr::kTarget);
    return target != 0 && MEM_WU(target + obj::kShape) != 0 ? target : 0;
}

// func_8004624C: the distance to the AI's target; false (and no call) without a target.
inline bool target_distance(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t ai, int32_t& d) {
    if (target_of(rdram, ai) == 0) {
        return false;
    }
    set_reg32(ctx, mips_reg::a0, shape);
    set_reg32(ctx, mips_reg::a1, ai);
    func_8004624C(rdram, ctx);
    d = reg32s(ctx, mips_reg::v0);
    return true;
}

// func_8004627C: where the running script continues at its next return to mark A.
inline void set_script(uint8_t* rdram, MipsContext* ctx, uint32_t ai, uint32_t script) {
    set_reg32(ctx, mips_reg::a0, ai);
    set_reg32(ctx, mips_reg::a1, script);
    func_8004627C(rdram, ctx);
}
// func_8004626C: the script jumps at once, its waits cleared.
inline void jump_script(uint8_t* rdram, MipsContext* ctx, uint32_t ai, uint32_t script) {
    set_reg32(ctx, mips_reg::a0, ai);
    set_reg32(ctx, mips_reg::a1, script);
    func_8004626C(rdram, ctx);
}
// func_8004617C: the nearer player is closer than `limit` to the point.
inline bool player_within(uint8_t* rdram, MipsContext* ctx, uint32_t point, int32_t limit) {
    set_reg32(ctx, mips_reg::a0, point);
    set_reg32(ctx, mips_reg::a1, static_cast<uint32_t>(limit));
    func_8004617C(rdram, ctx);
    return reg32(ctx, mips_reg::v0) != 0;
}

inline int32_t rand_below(uint8_t* rdram, MipsContext* ctx, int32_t bound) {
    return static_cast<int32_t>(call_with_args(rdram, ctx, kRand, {static_cast<uint32_t>(bound)}));
}
inline uint32_t rand16(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kRand16);
    return reg32(ctx, mips_reg::v0);
}

inline void sound(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t emitter) {
    call_with_args(rdram, ctx, kSound, {id, emitter});
}
inline void random_sound(uint8_t* rdram, MipsContext* ctx, uint32_t low, uint32_t high, uint32_t emitter) {
    call_with_args(rdram, ctx, kRandomSound, {low, high, emitter});
}
inline void stop_sounds(uint8_t* rdram, MipsContext* ctx, uint32_t emitter) {
    call_with_args(rdram, ctx, kStopSounds, {emitter, 255, 0xFFFFFFFF});
}

inline uint32_t nearest_player(uint8_t* rdram, MipsContext* ctx, uint32_t point) {
    return call_with_args(rdram, ctx, kNearestPlayer, {point});
}
inline int32_t flat_distance(uint8_t* rdram, MipsContext* ctx, uint32_t p, uint32_t q) {
    return static_cast<int32_t>(call_with_args(rdram, ctx, kFlatDistance, {p, q}));
}
inline void relink(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    call_with_args(rdram, ctx, kRelink, {object});
}

// Model point `code` of the object into `out` (whole units); false when the model lacks it.
inline bool model_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t code, Point& out) {
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    set_reg32(ctx, mips_reg::a0, object);
    set_reg32(ctx, mips_reg::a1, code);
    set_reg32(ctx, mips_reg::a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    if (reg32s(ctx, mips_reg::v0) == -1) {
        return false;
    }
    out = {MEM_W(buffer), MEM_W(buffer + 4), MEM_W(buffer + 8)};
    return true;
}

// An object at a whole-unit point with a region (func_8006C6A4).
inline uint32_t spawn_at_point(uint8_t* rdram, MipsContext* ctx, const Point& p, uint32_t kind, uint32_t type,
                               uint32_t region) {
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    MEM_W(buffer) = p[0];
    MEM_W(buffer + 4) = p[1];
    MEM_W(buffer + 8) = p[2];
    set_reg32(ctx, mips_reg::a0, buffer);
    set_reg32(ctx, mips_reg::a1, kind);
    set_reg32(ctx, mips_reg::a2, type);
    set_reg32(ctx, mips_reg::a3, region);
    call_function(rdram, ctx, kSpawnAtPoint);
    return reg32(ctx, mips_reg::v0);
}

// Model point `code` of `object`: when found, an object of kind and type there in the
// region of `shape`. Gives whether the point was found.
inline bool spawn_at_model_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t code,
                                 uint32_t kind, uint32_t type) {
    Point p{};
    if (!model_point(rdram, ctx, object, code, p)) {
        return false;
    }
    spawn_at_point(rdram, ctx, p, kind, type, static_cast<uint32_t>(MEM_H(shape + sh::kRegion)));
    return true;
}

inline uint32_t spawn_at_shape(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t kind, uint32_t type) {
    return call_with_args(rdram, ctx, kSpawnAtShape, {shape, kind, type});
}
inline uint32_t spawn_raised(uint8_t* rdram, MipsContext* ctx, uint32_t shape, int32_t raise, uint32_t kind,
                             uint32_t type) {
    return call_with_args(rdram, ctx, kSpawnRaised, {shape, static_cast<uint32_t>(raise), kind, type});
}
inline uint32_t spawn_child_at(uint8_t* rdram, MipsContext* ctx, uint32_t point, uint32_t kind, uint32_t type,
                               uint32_t parent) {
    return call_with_args(rdram, ctx, kSpawnChildAt, {point, kind, type, parent});
}
// An object without a parent at a point in 1/1024 units (func_8006C4CC).
inline uint32_t spawn_free(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y, int32_t z, uint32_t kind,
                           uint32_t type, uint32_t region) {
    return call_with_args(
        rdram, ctx, kSpawnFree,
        {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), kind, type, region});
}
inline uint32_t spawn_child(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y, int32_t z, uint32_t kind,
                            uint32_t type, uint32_t parent) {
    return call_with_args(
        rdram, ctx, kSpawnChild,
        {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), kind, type, parent});
}
// func_80069488: an object from model point `code` of the object, moving along its heading.
inline uint32_t model_spawn(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t pose,
                            uint32_t kind, uint32_t type, uint32_t code, uint32_t parent) {
    return call_with_args(rdram, ctx, kModelSpawn, {object, shape, pose, kind, type, code, parent});
}

inline int32_t gravity(uint8_t* rdram) {
    return MEM_H(MEM_WU(kGravityRecord));
}

// Target in front within `half`: the bearing, masked to 12 bits, below it or above
// 4096 - half.
inline bool in_front(int32_t bearing, int32_t half) {
    const int32_t b = bearing & 0xFFF;
    return b < half || b > 4096 - half;
}

// func_80045A6C: the signed relative bearing of a point from the shape with that pose.
inline int32_t bearing_of(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t point, uint32_t pose) {
    set_reg32(ctx, mips_reg::a0, shape);
    set_reg32(ctx, mips_reg::a1, point);
    set_reg32(ctx, mips_reg::a2, pose);
    func_80045A6C(rdram, ctx);
    return reg32s(ctx, mips_reg::v0);
}

} // namespace game::creatures::handlers
