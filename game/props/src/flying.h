#pragma once
// What the prop routines share beyond the common routine kit of the logic area: the object
// a routine runs for and its records, wrapping sums, stopping sounds and the spawn helpers.
#include <game/creatures/functions.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routine_kit.h>
#include <game/props/functions.h>

namespace game::props {

using namespace game::logic::kit;
namespace s = obj::shape;
namespace po = obj::pose;

// Neighbours reached through the function table.
inline constexpr uint32_t kSoundFor = 0x8005DC84;       // a0 sound, a1 emitter
inline constexpr uint32_t kRandom2 = 0x8005D3B0;        // the second generator, v0 = 0..65535
inline constexpr uint32_t kModelPoint = 0x80012360;     // a0 object, a1 code, a2 buffer; v0 = code or -1
inline constexpr uint32_t kEmptyRoutine = 0x80003F70;   // a0, a1, a2: does nothing
inline constexpr uint32_t kAnimationStart = 0x80067040; // a0 object, a1 force

// The object a per-object routine runs for: a0 the object, a1 its shape, a3 its model
// instance; its data record is the word +0x28.
struct Self {
    uint8_t* rdram;
    uint32_t object, shape, pose, data;

    Self(uint8_t* r, MipsContext* ctx)
        : rdram(r), object(reg32(ctx, mips_reg::a0)), shape(reg32(ctx, mips_reg::a1)), pose(reg32(ctx, mips_reg::a3)),
          data(MEM_WU(object + obj::kScratch)) {}
};

inline int32_t add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Stops every sound of the emitter.
inline void stop_sounds(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, mips_reg::a0, object);
    set_reg32(ctx, mips_reg::a1, 255);
    set_reg32(ctx, mips_reg::a2, 0xFFFFFFFFu);
    func_8005DDC4(rdram, ctx);
}

// func_8006C550: at the shape raised by `rise` whole units, in the shape's region.
inline uint32_t spawn_raised(uint8_t* rdram, MipsContext* ctx, uint32_t shape, int32_t rise, uint32_t kind,
                             uint32_t type) {
    set_reg32(ctx, mips_reg::a0, shape);
    set_reg32(ctx, mips_reg::a1, static_cast<uint32_t>(rise));
    set_reg32(ctx, mips_reg::a2, kind);
    set_reg32(ctx, mips_reg::a3, type);
    func_8006C550(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}
// func_8006C5E8: a child of `parent` at the point (three words, 1/1024 units).
inline uint32_t spawn_child(uint8_t* rdram, MipsContext* ctx, uint32_t point, uint32_t kind, uint32_t type,
                            uint32_t parent) {
    set_reg32(ctx, mips_reg::a0, point);
    set_reg32(ctx, mips_reg::a1, kind);
    set_reg32(ctx, mips_reg::a2, type);
    set_reg32(ctx, mips_reg::a3, parent);
    func_8006C5E8(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}
// func_8006C6E0: a child of `parent` at the point (three words, whole units).
inline uint32_t spawn_child_units(uint8_t* rdram, MipsContext* ctx, uint32_t point, uint32_t kind, uint32_t type,
                                  uint32_t parent) {
    set_reg32(ctx, mips_reg::a0, point);
    set_reg32(ctx, mips_reg::a1, kind);
    set_reg32(ctx, mips_reg::a2, type);
    set_reg32(ctx, mips_reg::a3, parent);
    func_8006C6E0(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}
// func_8006C4CC: at x, y, z (1/1024 units) in a region.
inline uint32_t spawn_in_region(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y, int32_t z, uint32_t kind,
                                uint32_t type, int32_t region) {
    StackFrame frame(ctx, 0x20);
    set_reg32(ctx, mips_reg::a0, static_cast<uint32_t>(x));
    set_reg32(ctx, mips_reg::a1, static_cast<uint32_t>(y));
    set_reg32(ctx, mips_reg::a2, static_cast<uint32_t>(z));
    set_reg32(ctx, mips_reg::a3, kind);
    MEM_WU(frame.base() + 0x10) = type;
    MEM_W(frame.base() + 0x14) = region;
    func_8006C4CC(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}
// The world position of model point `code` of the object into `buffer` (three words,
// whole units); v0 = the code when the model has it.
inline int32_t model_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t code, uint32_t buffer) {
    set_reg32(ctx, mips_reg::a0, object);
    set_reg32(ctx, mips_reg::a1, code);
    set_reg32(ctx, mips_reg::a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    return reg32s(ctx, mips_reg::v0);
}

// The sub-records of a created object (0 for none).
inline uint32_t shape_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kShape);
}
inline uint32_t pose_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kPose);
}

} // namespace game::props
