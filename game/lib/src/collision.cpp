// Collision shapes: box overlap, centre distance, the nearest touching solid object, the
// nearest object a segment passes, and carrying riders along with a moving platform.
// Positions are 1/1024 units; radius and height offset are whole units.
#include <game/lib/functions.h>

#include <bit>
#include <cmath>

using namespace game;
using namespace mips_reg;

namespace {

// Head of an object chain whose next link sits at +0x50; func_8002A8D8 walks it until it reaches a
// null link.
constexpr uint32_t kList1 = 0x801D5CE4; // next link at object +0x50
// func_800438E0 walks this chain through +0x80; a zero head means there are no candidates and the
// result stays 0.
constexpr uint32_t kList7 = 0x801D5CFC; // solid objects, next link at object +0x80
constexpr uint32_t kSoftwareRoot = 0x80042F40;
constexpr uint32_t kNearestOnSegment = 0x8000A5FC;
constexpr uint32_t kDistance = 0x8000C220;
constexpr uint32_t kSine = 0x80035CF0;
constexpr uint32_t kCosine = 0x80033D10;
constexpr uint32_t kDegreesDivisor = 0x800A8708; // double

// Bits of an object's first word: kRemoved and kNew make the touch search skip an object, and
// kPlatform must be set for func_800294C0 to move a rider.
constexpr uint32_t kRemoved = 0x10, kPlatform = 0x40, kNew = 0x40000;

// Whole units in a signed halfword; callers multiply by 1024 before comparing the value with
// positions.
int32_t radius(uint8_t* rdram, uint32_t shape) {
    return MEM_H(shape + 0x26);
}
int32_t height_offset(uint8_t* rdram, uint32_t shape) {
    return MEM_H(shape + 0x24);
}

// Each axis fails when the absolute coordinate difference exceeds half, so a difference equal to
// half still overlaps; z compares centres raised by each height offset times 1024. Example: x of
// 5120 against 2048 with half 2048 gives 3072 > 2048, so the result is false.
bool boxes_overlap(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t half) {
    const int32_t l = static_cast<int32_t>(half);
    auto fails = [&](uint32_t da, uint32_t db) {
        // Subtracting as unsigned and then casting keeps a wrapped difference defined.
        const int32_t diff = static_cast<int32_t>(da - db);
        return (diff < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(diff)) : diff) > l;
    };
    if (fails(MEM_WU(a), MEM_WU(b))) return false;
    if (fails(MEM_WU(a + 4), MEM_WU(b + 4))) return false;
    const uint32_t za = MEM_WU(a + 8) + 1024u * static_cast<uint32_t>(height_offset(rdram, a));
    const uint32_t zb = MEM_WU(b + 8) + 1024u * static_cast<uint32_t>(height_offset(rdram, b));
    return !fails(za, zb);
}

// Only a0 and a1 are set here, so a callee that reads a2 or a3 needs the caller to set them
// beforehand.
int32_t call_int(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t x, uint32_t y) {
    set_reg32(ctx, a0, x);
    set_reg32(ctx, a1, y);
    call_function(rdram, ctx, addr);
    return reg32s(ctx, v0);
}

} // namespace

extern "C" void func_80060244(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t a = reg32(ctx, a0), b = reg32(ctx, a1);
    // The half-size is both radii plus the margin in a2, all in whole units, scaled to 1/1024:
    // radii 3 and 5 with margin 2 give 10240.
    const uint32_t half =
        (static_cast<uint32_t>(radius(rdram, a)) + static_cast<uint32_t>(radius(rdram, b)) + reg32(ctx, a2)) * 1024u;
    set_reg32(ctx, v0, boxes_overlap(rdram, a, b, half) ? 1 : 0);
}

extern "C" void func_800602F8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t a = reg32(ctx, a0), b = reg32(ctx, a1);
    // Each difference is shifted to whole units before squaring; the arithmetic shift rounds down,
    // so 3072 becomes 3 and -1 stays -1.
    const int32_t dx = static_cast<int32_t>(MEM_WU(a) - MEM_WU(b)) >> 10;
    const int32_t dy = static_cast<int32_t>(MEM_WU(a + 4) - MEM_WU(b + 4)) >> 10;
    const int32_t dz =
        ((MEM_W(a + 8) >> 10) + height_offset(rdram, a)) - ((MEM_W(b + 8) >> 10) + height_offset(rdram, b));
    // The sum wraps modulo 2^32; the signed cast below turns a wrapped sum into a negative value,
    // whose root is NaN.
    const uint32_t sum = static_cast<uint32_t>(dx) * static_cast<uint32_t>(dx) +
                         static_cast<uint32_t>(dy) * static_cast<uint32_t>(dy) +
                         static_cast<uint32_t>(dz) * static_cast<uint32_t>(dz);
    const double value = static_cast<double>(static_cast<int32_t>(sum));
    double root = std::sqrt(value);
    // kSoftwareRoot is the address of func_80042F40, which for a negative argument records a math
    // error and yields 0.0, so the distance returned is 0.
    if (std::isnan(root)) {
        ctx->f[12].d = value;
        call_function(rdram, ctx, kSoftwareRoot);
        root = ctx->f[0].d;
    }
    set_reg32(ctx, v0, static_cast<uint32_t>(trunc_w(root)));
}

extern "C" void func_800438E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + 0x14);
    // Cleared first so that a skipped object, or a search with no candidate, leaves 0 at +0x64.
    MEM_W(shape + 0x64) = 0;
    if (MEM_WU(object) & (kRemoved | kNew)) {
        return;
    }
    int32_t best = -1;
    for (uint32_t other = MEM_WU(kList7); other != 0; other = MEM_WU(other + 0x80)) {
        if ((MEM_WU(other) & (kRemoved | kNew)) || other == object) continue;
        const uint32_t target = MEM_WU(other + 0x14);
        // call_int leaves a2 alone and func_80060244 reads it as the margin, so it has to be
        // zeroed here.
        set_reg32(ctx, a2, 0);
        if (call_int(rdram, ctx, 0x80060244, shape, target) != 1) continue;
        const int32_t reach = radius(rdram, shape) + 2 * radius(rdram, target);
        if (!boxes_overlap(rdram, shape, target, static_cast<uint32_t>(reach) * 1024u)) continue;
        // Clearance is the centre distance minus the reach and may be negative; the smallest wins,
        // and a tie keeps the earlier object in the chain.
        const int32_t clearance = call_int(rdram, ctx, 0x800602F8, shape, target) - reach;
        if (best == -1 || clearance < best) {
            best = clearance;
            MEM_W(shape + 0x64) = other;
        }
    }
}

extern "C" void func_8002A8D8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t start = reg32(ctx, a0), end = reg32(ctx, a1);
    // The scratch frame holds the result record, the object centre and both segment ends as
    // floats.
    StackFrame frame(ctx, 0x60);
    const uint32_t result = frame.base() + 0x18; // x, y, z, d
    const uint32_t centre = frame.base() + 0x28;
    const uint32_t p = frame.base() + 0x38, q = frame.base() + 0x48;
    for (uint32_t i = 0; i < 3; i++) {
        // The endpoints become floats as they stand, while the centres below are divided by 1024
        // first.
        MEM_F32(p + 4 * i) = static_cast<float>(MEM_W(start + 4 * i));
        MEM_F32(q + 4 * i) = static_cast<float>(MEM_W(end + 4 * i));
    }
    int32_t best = -1;
    uint32_t best_object = 0;
    for (uint32_t object = MEM_WU(kList1); object != 0; object = MEM_WU(object + 0x50)) {
        const uint32_t shape = MEM_WU(object + 0x14);
        if ((MEM_WU(object) & kRemoved) || shape == 0) continue;
        // Integer division truncates toward zero, so -1500 gives -1 before the conversion.
        for (uint32_t i = 0; i < 3; i++) MEM_F32(centre + 4 * i) = static_cast<float>(MEM_W(shape + 4 * i) / 1024);
        set_reg32(ctx, a0, result);
        set_reg32(ctx, a1, centre);
        set_reg32(ctx, a2, p);
        set_reg32(ctx, a3, q);
        // The callee fills the x, y, z, d record at result; only d is used here.
        call_function(rdram, ctx, kNearestOnSegment);
        const float d = MEM_F32(result + 12);
        // An object is kept only when 0 <= d <= twice its radius.
        if (std::fabs(d) > static_cast<float>(2 * radius(rdram, shape)) || d < 0.0f) continue;
        set_reg32(ctx, a0, centre);
        set_reg32(ctx, a1, p);
        call_function(rdram, ctx, kDistance);
        // Candidates are ranked by the distance from their centre to the segment start; 0 is
        // returned when none qualifies.
        const int32_t distance = trunc_w(freg(ctx, 0));
        if (best == -1 || distance < best) {
            best = distance;
            best_object = object;
        }
    }
    set_reg32(ctx, v0, best_object);
}

extern "C" void func_800292D4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t px = reg32(ctx, a0), py = reg32(ctx, a1);
    const float angle = bits_to_float(reg32(ctx, a2));
    const float x = MEM_F32(px), y = MEM_F32(py);
    // The degrees are negated and divided by a game-data double; the sine and cosine calls both
    // take this same theta in f12.
    const float theta = static_cast<float>(static_cast<double>(-angle) / std::bit_cast<double>(MEM_D(kDegreesDivisor)));
    ctx->f[12].fl = theta;
    call_function(rdram, ctx, kSine);
    const float s = freg(ctx, 0);
    ctx->f[12].fl = theta;
    call_function(rdram, ctx, kCosine);
    const float c = freg(ctx, 0);
    // x and y were read before either write, so the second formula still uses the old x.
    MEM_F32(px) = x * c - y * s;
    MEM_F32(py) = y * c + x * s;
}

extern "C" void func_800294C0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t rider = reg32(ctx, a0), platform = reg32(ctx, a1);
    if (!(MEM_WU(platform) & kPlatform)) {
        return;
    }
    // The platform's velocity words at +0x18..+0x20 are added to the rider's position first, so
    // the rotation below starts from the moved rider.
    const uint32_t rs = MEM_WU(rider + 0x14), fs = MEM_WU(platform + 0x14);
    MEM_W(rs) = MEM_WU(rs) + MEM_WU(fs + 0x18);
    MEM_W(rs + 4) = MEM_WU(rs + 4) + MEM_WU(fs + 0x1C);
    MEM_W(rs + 8) = MEM_WU(rs + 8) + MEM_WU(fs + 0x20);
    // The turn is a signed halfword of the platform's instance; when it is zero, the move above is
    // all that happens.
    const int32_t turn = MEM_H(MEM_WU(platform + 0x2C) + 0x98);
    if (turn == 0) {
        return;
    }
    const int32_t product = turn * 360;
    // 4096 units per full turn become whole degrees, rounding toward zero: 1024 gives 90 and -1
    // gives 0.
    const int32_t degrees = (product < 0 ? product + 4095 : product) >> 12;
    StackFrame frame(ctx, 0x28);
    const uint32_t px = frame.base() + 0x18, py = frame.base() + 0x1C;
    // Only the x and y offset of the rider from the platform is rotated; z is left as it is.
    MEM_F32(px) = static_cast<float>(static_cast<int32_t>(MEM_WU(rs) - MEM_WU(fs)));
    MEM_F32(py) = static_cast<float>(static_cast<int32_t>(MEM_WU(rs + 4) - MEM_WU(fs + 4)));
    set_reg32(ctx, a0, px);
    set_reg32(ctx, a1, py);
    set_reg32(ctx, a2, float_to_bits(static_cast<float>(degrees)));
    func_800292D4(rdram, ctx);
    MEM_W(rs) = trunc_w(MEM_F32(px) + static_cast<float>(MEM_W(fs)));
    MEM_W(rs + 4) = trunc_w(static_cast<float>(MEM_W(fs + 4)) + MEM_F32(py));
    const uint32_t ri = MEM_WU(rider + 0x2C);
    // The same raw turn is added to the rider instance's halfword at +4, wrapping at 16 bits.
    MEM_H(ri + 4) = static_cast<int16_t>(MEM_HU(ri + 4) + static_cast<uint32_t>(turn));
}
