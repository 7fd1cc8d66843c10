// Collision geometry streams: the sphere box and column tests of one triangle, the floor
// search and the model walk.
#include <game/lib/collision_query.h>
#include <game/lib/functions.h>

#include <halvane/threads.h>

#include <atomic>

using namespace game;
using namespace mips_reg;

namespace game::lib {
namespace {
// Atomic so tests can set it from another thread; when it is null, only the idle loop runs.
std::atomic<IdleStopFn> g_idle_stop{nullptr};
} // namespace
void set_idle_stop_for_tests(IdleStopFn stop) {
    g_idle_stop.store(stop);
}
} // namespace game::lib

namespace {

constexpr uint32_t kPlaneOf = 0x8000A214; // a0 triangle, a1 plane
constexpr uint32_t kInside = 0x8000AECC;  // f12 x, f14 y: v0 low byte nonzero inside the triangle
constexpr uint32_t kResolve = 0x8002255C; // sphere against the current triangle

// Vertex of slot s: three signed halfwords of the staging buffer.
uint32_t vertex(uint8_t* rdram, uint32_t slot) {
    // Only the low byte of a slot number is used; the slot holds an index of a 6-byte record, so
    // slot 3 holding 10 gives kStaging + 60.
    return query::kStaging + 6 * static_cast<uint32_t>(MEM_HU(query::kSlots + 2 * (slot & 0xFF)));
}

// Writes axis `axis` of the three vertices into the current triangle; false when the
// sphere's interval on that axis misses theirs (`test` off: written only).
bool axis(uint8_t* rdram, const uint32_t v[3], uint32_t axis, float centre, float r, bool test) {
    // lo and hi track the smallest and largest coordinate while each coordinate is copied into the
    // triangle as a word.
    int32_t lo = 0, hi = 0;
    for (uint32_t j = 0; j < 3; j++) {
        const int32_t c = MEM_H(v[j] + 2 * axis);
        MEM_W(query::kTriangle + 12 * j + 4 * axis) = c;
        if (j == 0 || c < lo) {
            lo = c;
        }
        if (j == 0 || c > hi) {
            hi = c;
        }
    }
    if (!test) {
        return true;
    }
    // The intervals are compared and touching counts as overlap: vertices at 10, 20, 30 with
    // centre 35 and radius 4 miss, since 31 > 30.
    return !(centre - r > static_cast<float>(hi) || centre + r < static_cast<float>(lo));
}

void plane(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, a0, query::kTriangle);
    set_reg32(ctx, a1, query::kPlane);
    call_function(rdram, ctx, kPlaneOf);
}

// Runs the test hook, then the runtime's idle loop; the empty loop keeps the noreturn promise if
// that loop returns.
[[noreturn]] void invalid_opcode(uint8_t* rdram) {
    if (const auto stop = game::lib::g_idle_stop.load()) {
        stop(rdram);
    }
    vantor::run_idle_loop(rdram);
    for (;;) {
    }
}

// Walks a stream and calls `triangle`(b0, b1, b2) for each triangle of opcode 6.
template <class Triangle> void walk(uint8_t* rdram, uint32_t at, Triangle&& triangle) {
    for (;;) {
        // at moves past the opcode byte before its operands are read.
        const uint8_t op = MEM_BU(at++);
        switch (op) {
        case 0:
        case 1: {
            // Each load writes slots from 0 upward, replacing earlier entries. Opcode 0 takes a
            // one-byte index from a 6-byte record; opcode 1 takes a big-endian two-byte index from
            // a 7-byte record.
            const uint32_t n = MEM_BU(at++);
            for (uint32_t k = 0; k < n; k++) {
                const uint16_t index = op == 0 ? MEM_BU(at) : static_cast<uint16_t>(MEM_BU(at) << 8 | MEM_BU(at + 1));
                MEM_HU(query::kSlots + 2 * k) = index;
                at += op == 0 ? 6 : 7;
            }
            break;
        }
        case 2:
        case 3:
        case 4:
        case 5: at += 1; break;
        case 6: {
            const uint32_t n = MEM_BU(at++);
            for (uint32_t k = 0; k < n; k++) {
                // Each triangle is three slot bytes.
                triangle(MEM_BU(at), MEM_BU(at + 1), MEM_BU(at + 2));
                at += 3;
            }
            break;
        }
        // Opcode 7 is the only way out; 2-5 skip one byte, 13 skips two, and 14 and 15 have no
        // operands.
        case 7: return;
        case 13: at += 2; break;
        case 14:
        case 15: break;
        default: invalid_opcode(rdram);
        }
    }
}

} // namespace

extern "C" void func_80028570(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t v[3] = {vertex(rdram, reg32(ctx, a0)), vertex(rdram, reg32(ctx, a1)), vertex(rdram, reg32(ctx, a2))};
    const float r = MEM_F32(query::kRadius);
    for (uint32_t k = 0; k < 3; k++) {
        // A failed axis returns at once, leaving the later axes of kTriangle from the previous
        // triangle.
        if (!axis(rdram, v, k, MEM_F32(query::kX + 4 * k), r, true)) {
            set_reg32(ctx, v0, 0);
            return;
        }
    }
    plane(rdram, ctx);
    // kPlane is computed and kPassed cleared only for triangles that pass all three axes.
    MEM_F32(query::kPassed) = 0.0f;
    set_reg32(ctx, v0, 1);
}

extern "C" void func_80028A9C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t v[3] = {vertex(rdram, reg32(ctx, a0)), vertex(rdram, reg32(ctx, a1)), vertex(rdram, reg32(ctx, a2))};
    const float r = MEM_F32(query::kRadius);
    for (uint32_t k = 0; k < 2; k++) {
        if (!axis(rdram, v, k, MEM_F32(query::kX + 4 * k), r, true)) {
            set_reg32(ctx, v0, 0);
            return;
        }
    }
    // z is copied without a test so that the plane below has all three coordinates.
    axis(rdram, v, 2, 0.0f, 0.0f, false);
    set_freg(ctx, 12, MEM_F32(query::kX));
    set_freg(ctx, 14, MEM_F32(query::kY));
    call_function(rdram, ctx, kInside);
    // Only the low byte of the inside test's result counts.
    if ((reg32(ctx, v0) & 0xFF) == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    plane(rdram, ctx);
    set_reg32(ctx, v0, 1);
}

extern "C" void func_80028ECC(uint8_t* rdram, MipsContext* ctx) {
    // -60000 is what the caller gets when no floor qualifies; a floor may be up to two units above
    // the query's z.
    float best = -60000.0f;
    const float limit = MEM_F32(query::kZ) + 2.0f;
    const double steep = vantor::mem_read_f64(rdram, query::kSteepLimit);
    walk(rdram, reg32(ctx, a0), [&](uint8_t b0, uint8_t b1, uint8_t b2) {
        // Slots are passed in reverse order, b2 first, in both walks.
        set_reg32(ctx, a0, b2);
        set_reg32(ctx, a1, b1);
        set_reg32(ctx, a2, b0);
        func_80028A9C(rdram, ctx);
        if ((reg32(ctx, v0) & 0xFF) == 0) {
            return;
        }
        const float nx = MEM_F32(query::kPlane), ny = MEM_F32(query::kPlane + 4), nz = MEM_F32(query::kPlane + 8);
        const float x0 = static_cast<float>(MEM_W(query::kTriangle)),
                    y0 = static_cast<float>(MEM_W(query::kTriangle + 4)),
                    z0 = static_cast<float>(MEM_W(query::kTriangle + 8));
        const float px = MEM_F32(query::kX), py = MEM_F32(query::kY);
        const float gx = nx / nz;
        const float gy = ny / nz;
        const float dx = (x0 - px) * gx;
        const float dy = (y0 - py) * gy;
        // This is the plane's height at the query's x, y: from n·(p - v0) = 0, z = z0 + ((x0 - px)
        // nx + (y0 - py) ny) / nz, so a flat plane gives z0.
        const float h = (dx + dy) + z0;
        if (h <= limit && h > best) {
            best = h;
            // Steepness is checked only for a floor that becomes the best, and the flag is only
            // ever set here, never cleared.
            if (static_cast<double>(nz) < steep) {
                MEM_BU(query::kSteep) = 1;
            }
        }
    });
    set_reg32(ctx, v0, static_cast<uint32_t>(trunc_w(best)));
}

extern "C" void func_80029158(uint8_t* rdram, MipsContext* ctx) {
    walk(rdram, reg32(ctx, a0), [&](uint8_t b0, uint8_t b1, uint8_t b2) {
        set_reg32(ctx, a0, b2);
        set_reg32(ctx, a1, b1);
        set_reg32(ctx, a2, b0);
        func_80028570(rdram, ctx);
        if ((reg32(ctx, v0) & 0xFF) != 0) {
            // Resolution runs for each triangle that passes the box test, in stream order.
            call_function(rdram, ctx, kResolve);
        }
    });
}
