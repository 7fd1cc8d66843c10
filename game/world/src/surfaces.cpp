// Surfaces under and over objects: the per-frame pass that keeps an object's floor, tracks
// its contact with the ceiling over a ceiling-walk floor and lets flowing textures push it,
// and the nearest level edge to a point.
#include <game/world/collision.h>
#include <game/world/functions.h>

#include "cell_walk.h"


using namespace game;
using namespace game::world;
using namespace mips_reg;

namespace {

constexpr uint32_t kSurfaceObjects = 0x801D5D08; // word: first object, next at +0x98
constexpr uint32_t kSurfaceNext = 0x98;
constexpr uint32_t kLookedUpTexture = 0x80127E20;
constexpr uint32_t kTextures = 0x801329BC; // word: 16-byte texture records
// A texture record is 16 bytes, with the flags word at +8 and the speed byte at +13.
constexpr uint32_t kTextureFlags = 8, kTextureSpeed = 13, kTextureSize = 16;
constexpr uint32_t kFlowingTexture = 4, kNeverPushes = 0x40000000;
constexpr uint32_t kPolyFlowing = 0x200;
constexpr uint32_t kPolyEdge = 0x80000;
constexpr uint32_t kAngle = 0x80061028, kHeightOffset = 0x8001CEC0, kEdgeQuery = 0x8000A5FC;
constexpr uint32_t kSineTable = 0x801D3340;

namespace shape {
inline constexpr uint32_t kVelocityX = 0x18, kVelocityY = 0x1C;
inline constexpr uint32_t kEaseTarget = 0x50, kEased = 0x52;
inline constexpr uint32_t kLanded = 0x5A, kCeilingState = 0x5B;
} // namespace shape

// Reads the region record's present byte. The number is not range-checked.
bool present(uint8_t* rdram, int32_t r) {
    return MEM_BU(MEM_WU(kRegions) + kRegionSize * static_cast<uint32_t>(r) + region::kPresent) != 0;
}

void make_current(uint8_t* rdram, MipsContext* ctx, int32_t r) {
    set_reg32(ctx, a0, static_cast<uint32_t>(r));
    func_80013E90(rdram, ctx);
}

// The result is used as a 4096-per-turn angle.
int32_t angle(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y) {
    set_reg32(ctx, a0, static_cast<uint32_t>(x));
    set_reg32(ctx, a1, static_cast<uint32_t>(y));
    call_function(rdram, ctx, kAngle);
    return reg32s(ctx, v0);
}

// The angle is masked to 0..4095, so 5120 reads entry 1024.
int32_t sine(uint8_t* rdram, int32_t a) {
    return MEM_H(kSineTable + 2 * static_cast<uint32_t>(a & 4095));
}

} // namespace

// Returns in v0 the texture flags of the body's floor (a1 = 0) or ceiling (a1 = 1) polygon, or of
// the texture index in a2 for any other a1. The index used is left in kLookedUpTexture, and a
// negative index gives 0.
extern "C" void func_80011BA4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), which = reg32(ctx, a1);
    MEM_W(kLookedUpTexture) = reg32s(ctx, a2);
    if (which <= 1) {
        // An absent region returns 0 and leaves a2's index in kLookedUpTexture.
        const int32_t region = MEM_BU(s + (which == 0 ? body::kFloorRegion : body::kCeilingRegion));
        const int32_t polygon = MEM_H(s + (which == 0 ? body::kFloorPolygon : body::kCeilingPolygon));
        if (!present(rdram, region)) {
            set_reg32(ctx, v0, 0);
            return;
        }
        if (polygon != -1) {
            // Making the region current happens before the texture halfword at +6 is read from its
            // polygons.
            make_current(rdram, ctx, region);
            MEM_W(kLookedUpTexture) = MEM_H(MEM_WU(kCurPolygons) + kPolygonSize * static_cast<uint32_t>(polygon) + 6);
        }
    }
    const int32_t index = MEM_W(kLookedUpTexture);
    set_reg32(ctx, v0,
              index >= 0 ? MEM_WU(MEM_WU(kTextures) + kTextureSize * static_cast<uint32_t>(index) + kTextureFlags) : 0);
}

// Pushes the body along a flowing floor or ceiling polygon. The polygon's flags are read from the
// region that is current on entry.
extern "C" void func_800119B0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), which = reg32(ctx, a1);
    if (which > 1) return;
    const int32_t polygon = MEM_H(s + (which == 0 ? body::kFloorPolygon : body::kCeilingPolygon));
    if (polygon == -1) return;
    const uint32_t p = static_cast<uint32_t>(polygon);
    if ((MEM_WU(MEM_WU(kCurPolygons) + kPolygonSize * p + 8) & kPolyFlowing) == 0) return;
    set_reg32(ctx, a0, s);
    set_reg32(ctx, a1, which);
    set_reg32(ctx, a2, 0);
    func_80011BA4(rdram, ctx);
    const uint32_t flags = reg32(ctx, v0);
    if ((flags & kFlowingTexture) == 0 || (flags & kNeverPushes) != 0) return;
    const uint32_t record = MEM_WU(kTextures) + kTextureSize * static_cast<uint32_t>(MEM_W(kLookedUpTexture));

    const uint32_t poly = MEM_WU(kCurPolygons) + kPolygonSize * p;
    const uint32_t va = MEM_WU(kCurVertices) + kVertexSize * MEM_HU(poly);
    const uint32_t vb = MEM_WU(kCurVertices) + kVertexSize * MEM_HU(poly + 2);
    auto diff = [&](uint32_t offset) {
        // The halfword difference is shifted as unsigned, so a difference of 3 becomes 3072.
        return static_cast<int32_t>(static_cast<uint32_t>(MEM_H(vb + offset) - MEM_H(va + offset)) << 10);
    };
    const int32_t e = angle(rdram, ctx, diff(0), diff(2));
    // Offsets 8 and 10 hold the vertex's texture coordinates, so d is the angle of the edge in
    // texture space taken relative to its angle in the world, wrapped to 0..4095.
    const int32_t g = angle(rdram, ctx, diff(10), diff(8));
    const int32_t d = (g - e) & 4095;
    // Adding a quarter turn (1024) to the sine index reads the cosine; both values are quartered
    // with truncation.
    const int32_t c = sine(rdram, d + 1024) / 4, sn = sine(rdram, d) / 4;
    const int32_t v = MEM_BU(record + kTextureSpeed);
    // The body's fixed-point x and y move by the texture speed times the cosine and sine.
    MEM_W(s + body::kX) = MEM_W(s + body::kX) + c * v;
    MEM_W(s + body::kY) = MEM_W(s + body::kY) + sn * v;
}

extern "C" void func_80011CC4(uint8_t* rdram, MipsContext* ctx) {
    // The next link is read before anything else, and the loop stops at zero.
    for (uint32_t o = MEM_WU(kSurfaceObjects); o != 0;) {
        const uint32_t next = MEM_WU(o + kSurfaceNext);
        const uint32_t s = MEM_WU(o + collision::object::kShape);
        const uint32_t flags = MEM_WU(o);
        // Objects with flag bit 0x10 set, or whose body region is absent, are passed over
        // untouched.
        if ((flags & 0x10) != 0 || !present(rdram, MEM_H(s + body::kRegion))) {
            o = next;
            continue;
        }
        // The floor search is skipped only when the floor rule has bit 0x4000 and a floor is
        // already known, which keeps that floor.
        if (!((MEM_H(o + collision::object::kFloorRule) & 0x4000) && MEM_BU(s + body::kFloorFound) != 0)) {
            set_reg32(ctx, a0, s);
            func_8000B840(rdram, ctx);
        }
        if (MEM_BU(s + body::kFloorFound) == 0 || !present(rdram, MEM_BU(s + body::kFloorRegion))) {
            o = next;
            continue;
        }
        // The floor region is made current so the later polygon reads use it.
        make_current(rdram, ctx, MEM_BU(s + body::kFloorRegion));
        if (MEM_BU(s + body::kOnMarked) != 0) {
            set_reg32(ctx, a0, s);
            func_8000B770(rdram, ctx);
            const float ceiling = static_cast<float>(MEM_W(s + body::kCeilingHeight) >> 10);
            const int32_t top = (MEM_W(s + body::kZ) >> 10) + MEM_H(s + body::kRadius);
            set_reg32(ctx, a0, o);
            call_function(rdram, ctx, kHeightOffset);
            const float e = freg(ctx, 0);
            const int32_t centre = MEM_H(s + body::kCentreOffset);
            // The band around the top is widened by the centre offset and twice the height offset.
            // For example, top 100, centre 10 and e 5 give [80, 120], and a ceiling at 110 gives
            // state 1.
            const float low = static_cast<float>(top - centre) - 2.0f * e;
            const float high = static_cast<float>(top + centre) + 2.0f * e;
            uint8_t state;
            if (low > ceiling) {
                state = 0;
            } else if (high > ceiling) {
                // Velocity is cleared only on the frame the band first reaches the ceiling from
                // state 0.
                if (MEM_BU(s + shape::kCeilingState) == 0) {
                    MEM_W(s + shape::kVelocityX) = 0;
                    MEM_W(s + shape::kVelocityY) = 0;
                }
                state = 1;
            } else {
                state = 2;
            }
            MEM_BU(s + shape::kCeilingState) = state;
            if (state != 0) {
                set_reg32(ctx, a0, s);
                set_reg32(ctx, a1, 1);
                func_800119B0(rdram, ctx);
            }
        } else {
            MEM_BU(s + shape::kCeilingState) = 0;
            // Off a marked floor, the ceiling height follows the floor height.
            MEM_W(s + body::kCeilingHeight) = MEM_W(s + body::kFloorHeight);
            if (MEM_BU(s + shape::kLanded) != 0) {
                set_reg32(ctx, a0, s);
                set_reg32(ctx, a1, 0);
                func_800119B0(rdram, ctx);
            }
        }
        // The eased value moves toward the target by at most 8 per pass, or snaps to it under flag
        // 0x40000; for example, 0 toward 20 goes 8, 16, 20.
        const int32_t target = MEM_H(s + shape::kEaseTarget), eased = MEM_H(s + shape::kEased);
        if (flags & 0x40000) {
            MEM_H(s + shape::kEased) = static_cast<int16_t>(target);
        } else if (eased < target) {
            MEM_H(s + shape::kEased) = static_cast<int16_t>(eased + 8 < target ? eased + 8 : target);
        } else if (eased > target) {
            MEM_H(s + shape::kEased) = static_cast<int16_t>(eased - 8 > target ? eased - 8 : target);
        }
        o = next;
    }
}

// Finds the edge polygon nearest to a fixed-point point within a cube of half-size a1, and writes
// the nearest point, the distance, a flag and the edge vector at a2.
extern "C" void func_80021820(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t point = reg32(ctx, a0), half = reg32(ctx, a1), out = reg32(ctx, a2);
    StackFrame frame(ctx, 0x58);
    // The result block holds the nearest point in its first three floats and a signed distance at
    // +12.
    const uint32_t p = frame.base() + 0x18, c0 = p + 12, c1 = p + 24, result = p + 36; // 52 bytes
    float q[3];
    for (uint32_t k = 0; k < 3; k++) {
        // Integer division truncates toward zero, so -1500 gives -1, where a shift by 10 would
        // give -2.
        q[k] = static_cast<float>(MEM_W(point + 4 * k) / 1024);
        MEM_F32(p + 4 * k) = q[k];
    }
    set_freg(ctx, 12, q[0]);
    set_freg(ctx, 14, q[1]);
    set_reg32(ctx, a2, float_to_bits(q[2]));
    // The region found for the point is made current without a present check.
    func_800153E4(rdram, ctx);
    make_current(rdram, ctx, reg32s(ctx, v0));
    const float r = static_cast<float>(half);
    int32_t cube[6];
    for (uint32_t k = 0; k < 3; k++) {
        cube[2 * k] = trunc_w(q[k] - r);
        cube[2 * k + 1] = trunc_w(q[k] + r);
        // The cube is also stored as min, max pairs in collision::kBox.
        MEM_W(collision::kBox + 8 * k) = cube[2 * k];
        MEM_W(collision::kBox + 8 * k + 4) = cube[2 * k + 1];
    }

    // Distances of 9999 or more never win; with no winner, out gets a zero point, distance 9999
    // and polygon 0's data.
    float best = 9999.0f;
    float best_point[3] = {0.0f, 0.0f, 0.0f};
    uint32_t best_polygon = 0;
    const bool walked =
        detail::walk_cells(rdram, ctx, cube, "edge search in region", 0x80021820, [&](uint32_t polygon) {
            const uint32_t poly = MEM_WU(kCurPolygons) + kPolygonSize * polygon;
            // Only edge-flagged polygons count, and their first two vertices are the edge.
            if ((MEM_WU(poly + 8) & kPolyEdge) == 0) return;
            for (uint32_t i = 0; i < 2; i++) {
                const uint32_t v = MEM_WU(kCurVertices) + kVertexSize * MEM_HU(poly + 2 * i);
                for (uint32_t k = 0; k < 3; k++)
                    MEM_F32((i == 0 ? c0 : c1) + 4 * k) = static_cast<float>(MEM_H(v + 2 * k));
            }
            set_reg32(ctx, a0, result);
            set_reg32(ctx, a1, p);
            set_reg32(ctx, a2, c0);
            set_reg32(ctx, a3, c1);
            call_function(rdram, ctx, kEdgeQuery);
            const float d = MEM_F32(result + 12);
            const float magnitude = d < 0.0f ? -d : d;
            if (magnitude < best) {
                best = magnitude;
                for (uint32_t k = 0; k < 3; k++) best_point[k] = MEM_F32(result + 4 * k);
                best_polygon = polygon;
            }
        });
    // A failed walk leaves out unchanged.
    if (!walked) return;
    // The point is scaled back to fixed point, but the distance at +12 is stored in whole units.
    for (uint32_t k = 0; k < 3; k++) MEM_W(out + 4 * k) = trunc_w(best_point[k] * 1024.0f);
    MEM_W(out + 12) = trunc_w(best);
    const uint32_t poly = MEM_WU(kCurPolygons) + kPolygonSize * best_polygon;
    // The byte at +16 is 1 when polygon flag 0x40 is clear.
    MEM_BU(out + 16) = (MEM_WU(poly + 8) & 0x40) == 0 ? 1 : 0;
    const uint32_t va = MEM_WU(kCurVertices) + kVertexSize * MEM_HU(poly);
    const uint32_t vb = MEM_WU(kCurVertices) + kVertexSize * MEM_HU(poly + 2);
    // The edge vector first vertex minus second is stored in whole units at +20 to +28.
    for (uint32_t k = 0; k < 3; k++) MEM_W(out + 20 + 4 * k) = MEM_H(va + 2 * k) - MEM_H(vb + 2 * k);
}
