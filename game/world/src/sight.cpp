// Lines of sight for the camera: the regions a segment passes through, the hit fractions
// of the level's polygons along it (walking each region's box tree with the segment's
// box), the solid objects' model boxes in their own frames, the fixed-point ray test of
// the game logic, and the combined test.
#include <game/world/functions.h>
#include <game/world/sight.h>

#include "cell_walk.h"

#include <algorithm>
#include <bit>

using namespace game;
using namespace game::world;
using namespace game::world::sight;
using namespace mips_reg;

namespace {

// A float triple laid out like the three consecutive 32-bit floats that read_v3 and write_v3 move
// at x, x+4 and x+8.
struct V3 {
    float x, y, z;
};

V3 read_v3(uint8_t* rdram, uint32_t addr) {
    return {MEM_F32(addr), MEM_F32(addr + 4), MEM_F32(addr + 8)};
}

void write_v3(uint8_t* rdram, uint32_t addr, V3 v) {
    MEM_F32(addr) = v.x;
    MEM_F32(addr + 4) = v.y;
    MEM_F32(addr + 8) = v.z;
}

// The MIPS calling convention passes the first two float arguments in f12 and f14 and the third in
// a2 as raw bits; the region number comes back signed in v0.
int32_t region_of_point(uint8_t* rdram, MipsContext* ctx, V3 p) {
    set_freg(ctx, 12, p.x);
    set_freg(ctx, 14, p.y);
    set_reg32(ctx, a2, float_to_bits(p.z));
    call_function(rdram, ctx, kRegionOfPointFn);
    return reg32s(ctx, v0);
}

// Samples the segment S + tV at kSamples points, storing each point's region in kSegmentRegions,
// then stores the integer bounding box of S and S+V that the tree walks use.
void fill_regions(uint8_t* rdram, MipsContext* ctx, uint32_t s_addr, uint32_t v_addr) {
    const V3 s = read_v3(rdram, s_addr), v = read_v3(rdram, v_addr);
    const double step = std::bit_cast<double>(MEM_D(kSampleStep));
    float t = 0.0f;
    for (uint32_t k = 0; k < kSamples; k++) {
        const V3 p = {s.x + t * v.x, s.y + t * v.y, s.z + t * v.z};
        MEM_W(kSegmentRegions + 4 * k) = region_of_point(rdram, ctx, p);
        // The step is added in double and rounded back to float on every sample, so t follows a
        // float accumulator fed a double step.
        t = static_cast<float>(static_cast<double>(t) + step);
    }
    const float a[3] = {s.x, s.y, s.z}, b[3] = {s.x + v.x, s.y + v.y, s.z + v.z};
    for (uint32_t i = 0; i < 3; i++) {
        // Each axis stores a min, max pair at an 8-byte stride; for example s.x = 10 and v.x = -4
        // give an x range of [6, 10].
        MEM_W(kSegmentBox + 8 * i) = trunc_w(std::min(a[i], b[i]));
        MEM_W(kSegmentBox + 8 * i + 4) = trunc_w(std::max(a[i], b[i]));
    }
}

// Walks the current region's tree with the segment box and keeps the largest fraction of
// the polygons whose flags pass the filter.
bool walk_tree(uint8_t* rdram, MipsContext* ctx, uint32_t need, uint32_t refuse, uint32_t s_addr, uint32_t v_addr,
               uint32_t caller, float& best) {
    // The box is copied in memory order: x min, x max, y min, y max, z min, z max.
    const int32_t box[6] = {MEM_W(kSegmentBox),      MEM_W(kSegmentBox + 4),  MEM_W(kSegmentBox + 8),
                            MEM_W(kSegmentBox + 12), MEM_W(kSegmentBox + 16), MEM_W(kSegmentBox + 20)};
    return detail::walk_cells(rdram, ctx, box, "line of sight through region", caller, [&](uint32_t polygon) {
        const uint32_t flags = MEM_WU(MEM_WU(kCurPolygons) + kPolygonSize * polygon + 8);
        // A polygon passes only if it has every bit of `need` and no bit of `refuse`.
        if ((flags & need) != need || (flags & refuse) != 0) return;
        set_reg32(ctx, a0, polygon);
        set_reg32(ctx, a1, s_addr);
        set_reg32(ctx, a2, v_addr);
        // The segment-polygon routine takes the polygon, start and vector in a0 to a2 and returns
        // the hit fraction in f0.
        call_function(rdram, ctx, kSegmentPolygonFn);
        const float f = freg(ctx, 0);
        // Fractions past 1 fall beyond the segment's end and are dropped; best starts at 0, so a
        // negative fraction never wins.
        if (f <= 1.0f) best = std::max(best, f);
    });
}

// Relies on kSegmentRegions and kSegmentBox from an earlier fill. Only repeated neighbours are
// skipped, so the regions [3, 3, 5, 3] walk 3, then 5, then 3 again. A false return from a walk
// ends the search.
float polygons_along(uint8_t* rdram, MipsContext* ctx, uint32_t need, uint32_t refuse, uint32_t s_addr, uint32_t v_addr,
                     uint32_t caller) {
    float best = 0.0f;
    int32_t previous = -1;
    for (uint32_t k = 0; k < kSamples; k++) {
        const int32_t r = MEM_W(kSegmentRegions + 4 * k);
        if (r == previous) continue;
        previous = r;
        if (MEM_BU(MEM_WU(kRegions) + kRegionSize * static_cast<uint32_t>(r) + region::kPresent) == 0) continue;
        set_reg32(ctx, a0, static_cast<uint32_t>(r));
        // The region goes in a0 before the walk because walk_tree reads the polygons through
        // kCurPolygons.
        func_80013E90(rdram, ctx);
        if (!walk_tree(rdram, ctx, need, refuse, s_addr, v_addr, caller, best)) break;
    }
    return best;
}

// Turns a 4096-per-turn angle into whole degrees by integer division; for example 1024 gives 90.
float angle_degrees(int32_t angle) {
    return static_cast<float>(static_cast<int32_t>(div_s32(angle * 360, 4096).quotient));
}

} // namespace

extern "C" void func_8000CCB0(uint8_t* rdram, MipsContext* ctx) {
    fill_regions(rdram, ctx, reg32(ctx, a0), reg32(ctx, a1));
}

// Returns in f0 the largest fraction of a solid polygon hit that is not marked sight-clear, or 0
// when no polygon is hit.
extern "C" void func_8000CED8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), v = reg32(ctx, a1);
    fill_regions(rdram, ctx, s, v);
    set_freg(ctx, 0, polygons_along(rdram, ctx, kPolySolid, kPolySightClear, s, v, 0x8000CED8));
}

// Does not refill the regions or the box, so it uses whatever the last fill left behind.
extern "C" void func_8000D150(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), v = reg32(ctx, a1);
    set_freg(ctx, 0, polygons_along(rdram, ctx, kPolyUndrawn, 0, s, v, 0x8000D150));
}

extern "C" void func_8000D51C(uint8_t* rdram, MipsContext* ctx) {
    func_80029DEC(rdram, ctx);
}

extern "C" void func_80029DEC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s_addr = reg32(ctx, a0), v_addr = reg32(ctx, a1);
    const V3 s = read_v3(rdram, s_addr), v = read_v3(rdram, v_addr);
    float box[6];
    for (uint32_t i = 0; i < 6; i++) box[i] = static_cast<float>(MEM_W(kSegmentBox + 4 * i));
    float best = 0.0f;
    uint32_t next = 0;
    // The next link is read first, and the loop ends at a zero link.
    for (uint32_t obj = MEM_WU(kPlatformList); obj != 0; obj = next) {
        next = MEM_WU(obj + kObjectNext);
        const uint32_t shape = MEM_WU(obj + kObjectBody), inst = MEM_WU(obj + kObjectModel);
        if ((MEM_WU(obj + kObjectFlags) & (kObjectNoSight | kObjectNoSight2)) != 0 || shape == 0 || inst == 0) {
            continue;
        }
        // Shifting right by 10 drops the fixed-point fraction; for example 5120 becomes 5.
        const int32_t px = MEM_W(shape + body::kX) >> 10, py = MEM_W(shape + body::kY) >> 10;
        const int32_t pz = MEM_W(shape + body::kZ) >> 10;
        const float c[3] = {static_cast<float>(px), static_cast<float>(py),
                            static_cast<float>(pz + MEM_H(shape + body::kCentreOffset))};
        const float r = static_cast<float>(MEM_H(shape + body::kRadius));
        bool outside = false;
        for (uint32_t i = 0; i < 3; i++) {
            // This is a sphere-versus-box rejection on each axis: a centre of 100 with radius 20
            // against a box of [130, 200] gives 120 < 130, so the object is outside.
            if (c[i] - r > box[2 * i + 1] || c[i] + r < box[2 * i]) outside = true;
        }
        if (outside) continue;
        const float a = angle_degrees(MEM_H(inst + 0)), b = angle_degrees(MEM_H(inst + 2));
        const float cc = angle_degrees(MEM_H(inst + 4));
        const uint32_t model = MEM_WU(inst + kInstanceModel);
        set_reg32(ctx, a0, model);
        call_function(rdram, ctx, kLoadModel);
        const uint32_t header = MEM_WU(model + 4);
        const V3 p = {static_cast<float>(px), static_cast<float>(py), static_cast<float>(pz)};
        // The end point is translated, not the vector, so both points can be rotated; the vector
        // is rebuilt from them at the next step.
        write_v3(rdram, kLocalStart, {s.x - p.x, s.y - p.y, s.z - p.z});
        write_v3(rdram, kLocalVector, {s.x + v.x - p.x, s.y + v.y - p.y, s.z + v.z - p.z});
        // The negated angles go in f12, f14 and a2, and the rotated points are read back from
        // kLocalStart and kLocalVector.
        set_freg(ctx, 12, -a);
        set_freg(ctx, 14, -b);
        set_reg32(ctx, a2, float_to_bits(-cc));
        call_function(rdram, ctx, kRotateScratchFn);
        const V3 l = read_v3(rdram, kLocalStart), e = read_v3(rdram, kLocalVector);
        const V3 d = {e.x - l.x, e.y - l.y, e.z - l.z};
        write_v3(rdram, kLocalVector, d);
        const float ls[3] = {l.x, l.y, l.z}, ds[3] = {d.x, d.y, d.z};
        float lo[3], hi[3];
        for (uint32_t i = 0; i < 3; i++) {
            lo[i] = static_cast<float>(MEM_H(header + kModelBox + 4 * i));
            hi[i] = static_cast<float>(MEM_H(header + kModelBox + 4 * i + 2));
        }
        // Faces 2i and 2i+1 are the min and max planes of axis i. For example, ls.x = -10, ds.x =
        // 20 and lo.x = -5 give u = 0.25. The negated test also rejects a NaN u.
        for (uint32_t face = 0; face < 6; face++) {
            const uint32_t i = face / 2;
            if (ds[i] == 0.0f) continue;
            const float t = ((face & 1) ? hi[i] : lo[i]) - ls[i];
            const float u = t / ds[i];
            if (!(u >= 0.0f && u <= 1.0f)) continue;
            bool inside = true;
            for (uint32_t j = 0; j < 3; j++) {
                if (j == i) continue;
                const float q = ls[j] + u * ds[j];
                if (q < lo[j] || q > hi[j]) inside = false;
            }
            if (inside) best = std::max(best, u);
        }
    }
    // A result of 0 cannot be told apart from a hit at the start.
    set_freg(ctx, 0, best);
}

extern "C" void func_8000D3C0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s_words = reg32(ctx, a0), v_words = reg32(ctx, a1), out = reg32(ctx, a2);
    StackFrame frame(ctx, 0x38);
    // The fixed-point words are shifted down to whole units and stored as floats in the frame,
    // start at +0x18 and vector at +0x24.
    const uint32_t s = frame.base() + 0x18, v = frame.base() + 0x24;
    for (uint32_t i = 0; i < 3; i++) {
        MEM_F32(s + 4 * i) = static_cast<float>(MEM_W(s_words + 4 * i) >> 10);
        MEM_F32(v + 4 * i) = static_cast<float>(MEM_W(v_words + 4 * i) >> 10);
    }
    set_reg32(ctx, a0, s);
    set_reg32(ctx, a1, v);
    // The solid test must run first, because the undrawn test reuses the regions it fills. The
    // arguments are set again afterwards in case the call changed them.
    func_8000CED8(rdram, ctx);
    const float d = freg(ctx, 0);
    set_reg32(ctx, a0, s);
    set_reg32(ctx, a1, v);
    func_8000D150(rdram, ctx);
    const float e = freg(ctx, 0);
    // An undrawn hit counts only when it is nearer than a solid hit. With no solid hit, d is 0 and
    // nothing is hidden. For example, d = 0.5 and e = 0.25 store 1 and return 256.
    const bool hidden = e != 0.0f && e < d;
    MEM_W(out) = hidden ? 1 : 0;
    set_reg32(ctx, v0, static_cast<uint32_t>(trunc_w(1024.0f * (hidden ? e : d))));
}

// The start and vector are saved so the object test gets them again after the polygon test. Each
// result counts only when it is at most 1, and the larger one is returned.
extern "C" void func_8000D538(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), v = reg32(ctx, a1);
    func_8000CED8(rdram, ctx);
    const float c = freg(ctx, 0);
    set_reg32(ctx, a0, s);
    set_reg32(ctx, a1, v);
    func_8000D51C(rdram, ctx);
    const float o = freg(ctx, 0);
    float result = 0.0f;
    if (c <= 1.0f) result = std::max(0.0f, c);
    if (o <= 1.0f) result = std::max(result, o);
    set_freg(ctx, 0, result);
}
