#pragma once
// What the prop routines share: the object and its records, halfword fields that wrap at
// 16 bits, the first-frame test, removal, the sine table, random draws, sounds and the
// spawn helpers.
#include <game/creatures/functions.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/props/functions.h>

namespace game::props {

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

inline bool first_frame(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}
inline void remove(uint8_t* rdram, uint32_t object) {
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kDead;
}

// Signed halfword fields; stores keep the low 16 bits.
inline int32_t half(uint8_t* rdram, uint32_t addr) {
    return MEM_H(addr);
}
inline void set_half(uint8_t* rdram, uint32_t addr, int32_t value) {
    MEM_H(addr) = static_cast<int16_t>(value);
}
inline void add_half(uint8_t* rdram, uint32_t addr, int32_t delta) {
    MEM_H(addr) = static_cast<int16_t>(MEM_H(addr) + delta);
}
// Words that wrap on addition, and 32-bit products that wrap.
inline void add_word(uint8_t* rdram, uint32_t addr, int32_t delta) {
    MEM_WU(addr) = MEM_WU(addr) + static_cast<uint32_t>(delta);
}
inline int32_t mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 0xFFF));
}
inline int32_t cosine(uint8_t* rdram, uint32_t angle) {
    return sine(rdram, angle + 1024);
}

// The first generator: a draw 0..65535 and a draw below n.
inline uint32_t rand16(uint8_t* rdram, MipsContext* ctx) {
    func_8005D2C8(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}
inline int32_t rand_below(uint8_t* rdram, MipsContext* ctx, int32_t n) {
    set_reg32(ctx, mips_reg::a0, static_cast<uint32_t>(n));
    func_8005D320(rdram, ctx);
    return reg32s(ctx, mips_reg::v0);
}
// The second generator (the sound engine's).
inline uint32_t rand2(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kRandom2);
    return reg32(ctx, mips_reg::v0);
}

// Sound `id` with the object as emitter, volume 255.
inline void sound_for(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t object) {
    set_reg32(ctx, mips_reg::a0, id);
    set_reg32(ctx, mips_reg::a1, object);
    call_function(rdram, ctx, kSoundFor);
}
// Stops every sound of the emitter.
inline void stop_sounds(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, mips_reg::a0, object);
    set_reg32(ctx, mips_reg::a1, 255);
    set_reg32(ctx, mips_reg::a2, 0xFFFFFFFFu);
    func_8005DDC4(rdram, ctx);
}

// func_8006C508: a kind and type at the shape's position.
inline uint32_t spawn_at(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t kind, uint32_t type) {
    set_reg32(ctx, mips_reg::a0, shape);
    set_reg32(ctx, mips_reg::a1, kind);
    set_reg32(ctx, mips_reg::a2, type);
    func_8006C508(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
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
