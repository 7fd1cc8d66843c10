#pragma once
// Calls and reads shared by the level's functions.
#include <game/kit.h>
#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/logic/objects.h>

#include <initializer_list>

namespace game::place {

// Calls `f` with word arguments in a0-a3 and returns v0.
inline uint32_t call_args(uint8_t* rdram, MipsContext* ctx, MipsFunction* f, std::initializer_list<uint32_t> args) {
    int r = mips_reg::a0;
    for (const uint32_t value : args) {
        set_reg32(ctx, r++, value);
    }
    f(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}
// The same through the function table (neighbours of other areas).
inline uint32_t call_at(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args) {
    return call_args(rdram, ctx, get_function(addr), args);
}

inline uint32_t table(uint8_t* rdram) {
    return MEM_WU(kTable);
}
inline uint32_t entry_at(uint8_t* rdram, uint32_t i) {
    return table(rdram) + entry::kSize * i;
}
inline int32_t entry_count(uint8_t* rdram) {
    return MEM_W(MEM_WU(kResource) + kCountWord);
}
// Whether an index taken from data names an entry of the table.
inline bool valid_index(uint8_t* rdram, int32_t i) {
    return i >= 0 && i < entry_count(rdram);
}

// Kind and type of a placement's class (type index from its params).
struct KindType {
    uint32_t kind, type;
};
inline KindType class_of(uint8_t* rdram, uint32_t params_addr) {
    const uint32_t types = MEM_WU(MEM_WU(kResource) + kTypesWord);
    const uint32_t index = MEM_HU(params_addr + params::kTypeIndex);
    const uint32_t k = MEM_HU(types + kTypeRecordSize * index);
    return {MEM_BU(kClassTable + 2 * k), MEM_BU(kClassTable + 2 * k + 1)};
}

inline uint32_t params_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kPlacement);
}
inline uint32_t shape_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kShape);
}
inline void or_word(uint8_t* rdram, uint32_t addr, uint32_t bits) {
    MEM_WU(addr) = MEM_WU(addr) | bits;
}
inline void or_half(uint8_t* rdram, uint32_t addr, uint32_t bits) {
    MEM_HU(addr) = static_cast<uint16_t>(MEM_HU(addr) | bits);
}
inline void clear_half(uint8_t* rdram, uint32_t addr, uint32_t bits) {
    MEM_HU(addr) = static_cast<uint16_t>(MEM_HU(addr) & ~bits);
}

// func_800153E4 for a whole-unit point (x, y horizontal, z height).
inline int32_t region_at(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y, int32_t z) {
    set_freg(ctx, 12, static_cast<float>(x));
    set_freg(ctx, 14, static_cast<float>(y));
    set_reg32(ctx, mips_reg::a2, float_to_bits(static_cast<float>(z)));
    call_function(rdram, ctx, 0x800153E4);
    return reg32s(ctx, mips_reg::v0);
}

// Marks an object dead.
inline void kill(uint8_t* rdram, uint32_t object) {
    or_word(rdram, object + obj::kFlags, obj::flag::kDead);
}

} // namespace game::place
