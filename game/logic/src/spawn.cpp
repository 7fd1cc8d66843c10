// The object spawn helpers: each works out a position in whole units, a kind, a type and
// a region and hands them to the object creation; four of them also link the new object
// to a parent. One frees an object, one notes a new companion object.
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include "calls.h"

using namespace game;
using namespace game::logic;
using game::fw::spawn_child;
using namespace mips_reg;

namespace {

constexpr int32_t kLookUpRegion = -1;

// Fine positions hold 1024 steps per unit, and the arithmetic shift rounds down, so 2047 gives 1
// and -1 gives -1.
int32_t to_units(uint32_t fine) {
    return static_cast<int32_t>(fine) >> 10;
}

// The object creation: position in whole units, kind and type bytes, parameter 0 and a
// region (-1 = look it up). Leaves its v0.
void create(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y, int32_t z, uint32_t kind, uint32_t type,
            int32_t region) {
    // The fifth to seventh arguments go in the caller's stack area at 0x10, 0x14 and 0x18, after
    // the four register arguments.
    StackFrame frame(ctx, 0x20);
    set_reg32(ctx, a0, static_cast<uint32_t>(x));
    set_reg32(ctx, a1, static_cast<uint32_t>(y));
    set_reg32(ctx, a2, static_cast<uint32_t>(z));
    set_reg32(ctx, a3, kind & 0xFF);
    MEM_WU(frame.base() + 0x10) = type & 0xFF;
    MEM_WU(frame.base() + 0x14) = 0;
    MEM_W(frame.base() + 0x18) = region;
    call_function(rdram, ctx, kCreateObject);
}

int32_t shape_region(uint8_t* rdram, uint32_t shape) {
    return MEM_H(shape + obj::shape::kRegion);
}

} // namespace

// Spawns at a fine position with kind a3, taking type and parent from the stack words at 0x10 and
// 0x14. The region comes from the parent's shape, or is looked up when the parent has none, so the
// parent must be nonzero. A created child is linked to the parent and the parent is flagged
// kHasChildren. v0 is the child or 0.
extern "C" void func_8006C348(uint8_t* rdram, MipsContext* ctx) {
    const int32_t x = to_units(reg32(ctx, a0));
    const int32_t y = to_units(reg32(ctx, a1));
    const int32_t z = to_units(reg32(ctx, a2));
    const uint32_t kind = reg32(ctx, a3);
    const uint32_t type = MEM_WU(sp_of(ctx) + 0x10);
    const uint32_t parent = MEM_WU(sp_of(ctx) + 0x14);
    const uint32_t parent_shape = MEM_WU(parent + obj::kShape);
    const int32_t region = parent_shape != 0 ? shape_region(rdram, parent_shape) : kLookUpRegion;
    create(rdram, ctx, x, y, z, kind, type, region);
    const uint32_t child = reg32(ctx, v0);
    if (child != 0) {
        MEM_WU(child + obj::kParent) = parent;
        MEM_WU(parent + obj::kFlags) = MEM_WU(parent + obj::kFlags) | obj::flag::kHasChildren;
    }
    set_reg32(ctx, v0, child);
}

// Same conversion, but the region from the stack word at 0x14 is passed as given, so -1 there asks
// for a look-up.
extern "C" void func_8006C4CC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t type = MEM_WU(sp_of(ctx) + 0x10);
    const int32_t region = MEM_W(sp_of(ctx) + 0x14);
    create(rdram, ctx, to_units(reg32(ctx, a0)), to_units(reg32(ctx, a1)), to_units(reg32(ctx, a2)), reg32(ctx, a3),
           type, region);
}

extern "C" void func_8006C508(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t shape = reg32(ctx, a0);
    create(rdram, ctx, to_units(MEM_WU(shape + obj::shape::kX)), to_units(MEM_WU(shape + obj::shape::kY)),
           to_units(MEM_WU(shape + obj::shape::kZ)), reg32(ctx, a1), reg32(ctx, a2), shape_region(rdram, shape));
}

// The rise a1 is in whole units and is added after conversion: z 5120 with rise 3 gives 8.
extern "C" void func_8006C550(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t shape = reg32(ctx, a0);
    const uint32_t rise = reg32(ctx, a1);
    const int32_t z = static_cast<int32_t>(static_cast<uint32_t>(to_units(MEM_WU(shape + obj::shape::kZ))) + rise);
    create(rdram, ctx, to_units(MEM_WU(shape + obj::shape::kX)), to_units(MEM_WU(shape + obj::shape::kY)), z,
           reg32(ctx, a2), reg32(ctx, a3), shape_region(rdram, shape));
}

// Only z comes from a1, as a fine value; x, y and the region come from the shape.
extern "C" void func_8006C5A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t shape = reg32(ctx, a0);
    create(rdram, ctx, to_units(MEM_WU(shape + obj::shape::kX)), to_units(MEM_WU(shape + obj::shape::kY)),
           to_units(reg32(ctx, a1)), reg32(ctx, a2), reg32(ctx, a3), shape_region(rdram, shape));
}

// spawn_child takes fine positions, so the point's words pass unchanged.
extern "C" void func_8006C5E8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0);
    spawn_child(rdram, ctx, MEM_WU(point), MEM_WU(point + 4), MEM_WU(point + 8), reg32(ctx, a1), reg32(ctx, a2),
                reg32(ctx, a3));
}

extern "C" void func_8006C620(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0);
    const uint32_t rise = reg32(ctx, a1);
    const uint32_t parent = MEM_WU(sp_of(ctx) + 0x10);
    // The rise is in whole units and is shifted to fine before it is added: rise 2 adds 2048.
    spawn_child(rdram, ctx, MEM_WU(point), MEM_WU(point + 4), MEM_WU(point + 8) + (rise << 10), reg32(ctx, a2),
                reg32(ctx, a3), parent);
}

extern "C" void func_8006C664(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0);
    const uint32_t parent = MEM_WU(sp_of(ctx) + 0x10);
    spawn_child(rdram, ctx, MEM_WU(point), MEM_WU(point + 4), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3), parent);
}

// The point already holds whole units, so no shift is applied; the region a3 is passed signed, -1
// included.
extern "C" void func_8006C6A4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0);
    create(rdram, ctx, MEM_W(point), MEM_W(point + 4), MEM_W(point + 8), reg32(ctx, a1), reg32(ctx, a2),
           reg32s(ctx, a3));
}

extern "C" void func_8006C6E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0);
    // Whole units become fine for spawn_child, so 3 becomes 3072; negative values shift the same
    // way in two's complement.
    spawn_child(rdram, ctx, MEM_WU(point) << 10, MEM_WU(point + 4) << 10, MEM_WU(point + 8) << 10, reg32(ctx, a1),
                reg32(ctx, a2), reg32(ctx, a3));
}

extern "C" void func_8006C720(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0);
    create(rdram, ctx, to_units(MEM_WU(point)), to_units(MEM_WU(point + 4)), to_units(MEM_WU(point + 8)),
           reg32(ctx, a1), reg32(ctx, a2), kLookUpRegion);
}

// Returns the object to its pool with a0 still as the caller set it. a0 is reloaded before the
// delete, because the first call may change the argument registers.
extern "C" void func_8006C3C4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    call_function(rdram, ctx, kReturnToPool);
    set_reg32(ctx, a0, object);
    call_function(rdram, ctx, kDeleteObject);
}

extern "C" void func_80046B40(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // Records the object as the second companion when the player selector byte is nonzero, or as
    // the first otherwise.
    MEM_WU(MEM_BU(obj::kPlayerSelector) != 0 ? obj::kCompanion2 : obj::kCompanion1) = object;
}
