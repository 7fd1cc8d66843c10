// Pieces of the object pass: the integer distance of two points, the visibility of an
// object and of a placed item's sphere, the sort of the draw list, the distance fade of
// an object's alpha, the five-frame texture flag and the model assignment of an object.
#include <game/draw/functions.h>
#include <game/draw/model.h>

#include <game/render/functions.h>
#include <game/render/scene.h>

#include <algorithm>
#include <cmath>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

// Called through call_with_args once per view plane, with the result read from freg 0.
constexpr uint32_t kPlaneDistanceOf = 0x8000A5C4;
// Its result in v0 is tested modulo 50 by func_8001BC74.
constexpr uint32_t kRandomNumber = 0x8005D3B0;
constexpr uint32_t kModelLists = 0x8008B168;  // word per game state: its model list
constexpr uint32_t kGameState = 0x8009AD58;   // word
constexpr uint32_t kAssignedShape = 0x8008B238; // word

// Shape fields.
constexpr uint32_t kShapeX = 0x00, kShapeY = 0x04, kShapeZ = 0x08;
constexpr uint32_t kShapeRegion = 0x4E; // s16

// Object fields.
constexpr uint32_t kObjectPlacement = 0x24; // u32: placement entry, connections at s16 +46, +48
// Offsets of the two s16 connection numbers in a placement entry.
constexpr uint32_t kPlacementFirst = 46, kPlacementSecond = 48;
// When this object flag is set, visibility comes from the placement's two connections instead of
// the shape's region.
constexpr uint32_t kObjectFromPlacement = 0x4000;

// Model instance fields.
constexpr uint32_t kInstanceModel = 0x0C;
constexpr uint32_t kInstanceCountdown = 0x9C; // s16
constexpr uint32_t kInstanceFlag = 0x9E;      // byte
constexpr uint32_t kInstanceScales = 0xA2;    // three s16, 1024 = 1.0

// Tests the visible byte of region entry index. The index is not range-checked.
bool region_visible(uint8_t* rdram, int32_t index) {
    const uint32_t regions = MEM_WU(kRegionsWord);
    return MEM_BU(regions + kRegionSize * static_cast<uint32_t>(index) + region::kVisible) != 0;
}

// Returns the s16 at the start of a connection entry, which is used as a region index.
int32_t connection_region(uint8_t* rdram, int32_t connection) {
    const uint32_t connections = MEM_WU(render::kConnections);
    return MEM_H(connections + render::kConnectionSize * static_cast<uint32_t>(connection));
}

// Address of the distance key that func_8001B340 sorts on.
uint32_t key_of(int32_t index) {
    return kDrawList + kDrawEntrySize * static_cast<uint32_t>(index) + entry::kDistance;
}

// Swaps two whole draw entries one word at a time.
void swap_entries(uint8_t* rdram, int32_t i, int32_t j) {
    const uint32_t a = kDrawList + kDrawEntrySize * static_cast<uint32_t>(i);
    const uint32_t b = kDrawList + kDrawEntrySize * static_cast<uint32_t>(j);
    for (uint32_t k = 0; k < kDrawEntrySize; k += 4) std::swap(MEM_WU(a + k), MEM_WU(b + k));
}

} // namespace

// Integer distance between the three-word vectors at a0 and a1. Each difference is shifted right
// by 10 before squaring. For example, differences of 3072 and 4096 give 3 and 4, and a result of
// 5. A sum that turns negative as int32 returns 100000.
extern "C" void func_80060528(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), q = reg32(ctx, a1);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 12; i += 4) {
        const uint32_t d = static_cast<uint32_t>(static_cast<int32_t>(MEM_WU(p + i) - MEM_WU(q + i)) >> 10);
        sum += d * d;
    }
    const int32_t s = static_cast<int32_t>(sum);
    set_reg32(ctx, v0, s < 0 ? 100000u : static_cast<uint32_t>(trunc_w(std::sqrt(static_cast<double>(s)))));
}

// Sphere test of the float centre at a0 with the integer radius a1 against four planes of four
// floats each. It returns 0 as soon as the centre lies more than radius beyond the negative side
// of a plane, and 1 otherwise.
extern "C" void func_8001B560(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t centre = reg32(ctx, a0);
    const float radius = static_cast<float>(reg32s(ctx, a1));
    const float x = MEM_F32(centre), y = MEM_F32(centre + 4), z = MEM_F32(centre + 8);
    for (uint32_t i = 0; i < 4; i++) {
        const uint32_t plane = render::kViewPlanes + 16 * i;
        const float distance = ((MEM_F32(plane) * x + MEM_F32(plane + 4) * y) + MEM_F32(plane + 8) * z) +
                               MEM_F32(plane + 12);
        if (-radius > distance) {
            set_reg32(ctx, v0, 0);
            return;
        }
    }
    set_reg32(ctx, v0, 1);
}

// Visibility of object a0. The region test comes first. Kind 7 then passes without a sphere test,
// and every other kind is tested against the planes with its model's scaled sphere.
extern "C" void func_8001B5EC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t o = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(o + model::object::kShape);
    bool passes;
    if ((MEM_WU(o + object::kFlags) & kObjectFromPlacement) != 0) {
        const uint32_t placement = MEM_WU(o + kObjectPlacement);
        // A placed object passes when either connection's region is visible.
        passes = region_visible(rdram, connection_region(rdram, MEM_H(placement + kPlacementFirst))) ||
                 region_visible(rdram, connection_region(rdram, MEM_H(placement + kPlacementSecond)));
    } else {
        passes = region_visible(rdram, MEM_H(shape + kShapeRegion));
    }
    if (!passes) {
        set_reg32(ctx, v0, 0);
        return;
    }
    if (MEM_BU(o + object::kKind) == 7) {
        set_reg32(ctx, v0, 1);
        return;
    }
    const uint32_t instance = MEM_WU(o + model::object::kInstance);
    const uint32_t m = MEM_WU(instance + kInstanceModel);
    set_reg32(ctx, a0, m);
    // Called with the model in a0 before its handle word is read.
    func_8001A5B4(rdram, ctx);
    // The largest of the three scales, where 1024 means 1.0.
    const int32_t s = std::max({static_cast<int32_t>(MEM_H(instance + kInstanceScales)),
                                static_cast<int32_t>(MEM_H(instance + kInstanceScales + 2)),
                                static_cast<int32_t>(MEM_H(instance + kInstanceScales + 4))});
    const uint32_t head = MEM_WU(m + model::record::kHandle);
    // The model's centre offset is scaled and added to z. For example, a centre of 200 at scale
    // 2048 lifts z by 400.
    const int32_t lift = static_cast<int32_t>(
        div_s32(static_cast<int32_t>(MEM_H(head + model::header::kCentre)) * s, 1024).quotient);
    const float radius = static_cast<float>(static_cast<int32_t>(MEM_H(head + model::header::kRadius)) * s) / 1024.0f;

    // The plane-distance function takes pointers, so the centre is built in 0x28 bytes of guest
    // stack at offset 0x18.
    StackFrame frame(ctx, 0x28);
    const uint32_t centre = frame.base() + 0x18;
    // Positions are kept in 1/1024 units, so the shift gives whole units.
    MEM_F32(centre) = static_cast<float>(MEM_W(shape + kShapeX) >> 10);
    MEM_F32(centre + 4) = static_cast<float>(MEM_W(shape + kShapeY) >> 10);
    MEM_F32(centre + 8) = static_cast<float>((MEM_W(shape + kShapeZ) >> 10) + lift);
    for (uint32_t i = 0; i < 4; i++) {
        call_with_args(rdram, ctx, kPlaneDistanceOf, {centre, render::kViewPlanes + 16 * i});
        if (-radius > freg(ctx, 0)) {
            set_reg32(ctx, v0, 0);
            return;
        }
    }
    set_reg32(ctx, v0, 1);
}

// Partitions draw entries low to high by distance key, with the key at high as the pivot, and
// returns the pivot's final index in v0. The upward scan has no bound check because it stops at
// the pivot entry itself. The downward scan stops at low.
extern "C" void func_8001B340(uint8_t* rdram, MipsContext* ctx) {
    const int32_t low = reg32s(ctx, a0), high = reg32s(ctx, a1);
    const int32_t pivot = MEM_W(key_of(high));
    int32_t i = low - 1, j = high;
    for (;;) {
        do {
            i++;
        } while (MEM_W(key_of(i)) < pivot);
        do {
            j--;
        } while (j > low && pivot < MEM_W(key_of(j)));
        if (i >= j) break;
        swap_entries(rdram, i, j);
    }
    // Moves the pivot entry into its final slot at i.
    swap_entries(rdram, i, high);
    set_reg32(ctx, v0, static_cast<uint32_t>(i));
}

// Quicksort of draw entries low to high, giving ascending distance keys. An empty or single-entry
// range returns at once. The argument registers are set again before each call because every call
// shares ctx.
extern "C" void func_8001B508(uint8_t* rdram, MipsContext* ctx) {
    const int32_t low = reg32s(ctx, a0), high = reg32s(ctx, a1);
    if (low >= high) return;
    set_reg32(ctx, a0, static_cast<uint32_t>(low));
    set_reg32(ctx, a1, static_cast<uint32_t>(high));
    func_8001B340(rdram, ctx);
    const int32_t p = reg32s(ctx, v0);
    set_reg32(ctx, a0, static_cast<uint32_t>(low));
    set_reg32(ctx, a1, static_cast<uint32_t>(p - 1));
    func_8001B508(rdram, ctx);
    set_reg32(ctx, a0, static_cast<uint32_t>(p + 1));
    set_reg32(ctx, a1, static_cast<uint32_t>(high));
    func_8001B508(rdram, ctx);
}

// Fades alpha a1 with the distance in f12. Up to 3000 the alpha is unchanged, and beyond 3500 it
// is 0. Between those, the value is 256 - (distance - 3000) / 1.953125, capped at the alpha. For
// example, 3250 gives 128, and with an alpha of 200 the result is 128.
extern "C" void func_8001BBB0(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    const int32_t a = sext16(reg32(ctx, a1));
    float x = freg(ctx, 12) - 3000.0f;
    if (x <= 0.0f) {
        set_reg32(ctx, v0, static_cast<uint32_t>(a));
        return;
    }
    if (x > 500.0f) {
        set_reg32(ctx, v0, 0);
        return;
    }
    x = x / -1.953125f + 256.0f;
    const float fa = static_cast<float>(a);
    set_reg32(ctx, v0, static_cast<uint32_t>(trunc_w(x < fa ? x : fa)));
}

// Drives the instance's five-frame byte. A zero countdown clears the byte, and one random number
// in 50 then sets the countdown to 5. The next five calls set the byte while counting down to 0,
// and the call after those clears it again.
extern "C" void func_8001BC74(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t instance = reg32(ctx, a0);
    const int16_t countdown = MEM_H(instance + kInstanceCountdown);
    if (countdown != 0) {
        MEM_BU(instance + kInstanceFlag) = 1;
        MEM_H(instance + kInstanceCountdown) = static_cast<int16_t>(countdown - 1);
        return;
    }
    MEM_BU(instance + kInstanceFlag) = 0;
    call_function(rdram, ctx, kRandomNumber);
    if (div_s32(reg32s(ctx, v0), 50).remainder == 0) MEM_H(instance + kInstanceCountdown) = 5;
}

// a1 is the model instance: its word +0xC is the model it draws.
extern "C" void func_800182A0(uint8_t* rdram, MipsContext* ctx) {
    // a2 is the shape and a3 is an s16 index into the model list of the current game state.
    const uint32_t instance = reg32(ctx, a1), shape = reg32(ctx, a2);
    const int32_t k = sext16(reg32(ctx, a3));
    const uint32_t list = MEM_WU(kModelLists + 4 * MEM_WU(kGameState));
    const uint32_t m = MEM_WU(list + 4 * static_cast<uint32_t>(k));
    MEM_WU(kAssignedShape) = shape;
    MEM_WU(instance + kInstanceModel) = m;
    set_reg32(ctx, a0, m);
    // Called with the model in a0 before its handle word is read.
    func_8001A5B4(rdram, ctx);
    const uint32_t head = MEM_WU(m + model::record::kHandle);
    // Copies two header halfwords into the shape. Offset 38 is the one object_quads.cpp names
    // kShapeRadius.
    MEM_H(shape + 38) = MEM_H(head + 38);
    MEM_H(shape + 36) = MEM_H(head + 36);
}
