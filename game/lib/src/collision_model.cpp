// The object-model collision of a moving shape against the solid objects, and the query
// rotation of the level collision.
#include <game/lib/collision_query.h>
#include <game/lib/functions.h>

using namespace game;
using namespace mips_reg;

namespace {

constexpr uint32_t kApproxDistance = 0x8000C38C; // a0, a1 shapes: f0 1/1024 units
constexpr uint32_t kLoadModel = 0x8001A5B4;      // a0 model record
constexpr uint32_t kPoseModel = 0x8001CB00;      // a0 object, a1 -1
constexpr uint32_t kPlaceModel = 0x8001D438;     // a0 object
constexpr uint32_t kTransformModel = 0x8001C2B4; // a0 object
constexpr uint32_t kRelativeHeading = 0x80045A6C;
constexpr uint32_t kRotation = 0x80035930;  // a0 matrix, a1 degrees, a2, a3, sp+0x10 axis
constexpr uint32_t kMultiply = 0x80034B60;  // a2 = a0 x a1
constexpr uint32_t kTransform = 0x80034C3C; // a0 matrix, a1-a3 point, sp+0x10..0x18 outputs

// Shape fields (1/1024 units unless said).
constexpr uint32_t kX = 0x00, kY = 0x04, kZ = 0x08, kVelX = 0x18, kVelY = 0x1C, kVelZ = 0x20;
// kCentre is the signed halfword height offset in whole units; the query centre's z is raised by
// it.
constexpr uint32_t kCentre = 0x24, kRadius = 0x26, kPushed = 0x2C, kTouched = 0x40, kSteepByte = 0x56;
constexpr uint32_t kContactByte = 0x58, kHitByte = 0x5A, kTouchCode = 0x5D, kToucher = 0x60;
// Object fields.
constexpr uint32_t kFlags = 0x00, kFlags2 = 0x04, kShape = 0x14, kPlayerRecord = 0x20, kInstance = 0x2C;
constexpr uint32_t kStateByte = 0xE2, kKindType = 0xE4, kKind = 0xE5;
constexpr uint32_t kListNext = 0x80;                  // list 7
// In the player record, kStanding is a counter that standing keeps within 0..15, and kStoodOn
// holds the solid object once that counter reaches 15.
constexpr uint32_t kStanding = 0xB3, kStoodOn = 0x18; // player record

// Converts 4096 units per turn to whole degrees, rounding toward zero: 2048 gives 180 and -1 gives
// 0.
int32_t degrees(int32_t angle) {
    int32_t p = angle * 360;
    if (p < 0) {
        p += 4095;
    }
    return p >> 12;
}

void standing(uint8_t* rdram, MipsContext* ctx, uint32_t r, uint32_t a, uint32_t b, uint32_t h, uint32_t instance) {
    auto down = [&] {
        if (MEM_BU(r + kStanding) != 0) {
            MEM_BU(r + kStanding) = static_cast<uint8_t>(MEM_BU(r + kStanding) - 1);
        }
    };
    // Without contact, or when the solid's second flag word lacks 0x20, the counter can only count
    // down.
    if (MEM_BU(a + kContactByte) == 0 || (MEM_WU(h + kFlags2) & 0x20) == 0) {
        down();
        return;
    }
    bool on = false;
    // Standing needs a's z below b's z raised by b's height offset, and a relative heading whose
    // magnitude is below 512.
    if (MEM_W(a + kZ) < MEM_W(b + kZ) + 1024 * MEM_H(b + kCentre)) {
        set_reg32(ctx, a0, a);
        set_reg32(ctx, a1, b);
        set_reg32(ctx, a2, instance);
        call_function(rdram, ctx, kRelativeHeading);
        const int32_t heading = reg32s(ctx, v0);
        on = (heading < 0 ? -heading : heading) < 512;
    }
    if (on) {
        MEM_WU(r + kStoodOn) = h;
        const uint32_t n = MEM_BU(r + kStanding) + 1u;
        // Counts up, saturating at 15.
        MEM_BU(r + kStanding) = static_cast<uint8_t>(n >= 16 ? 15 : n);
    } else {
        down();
    }
    // If the reference is already cleared, the counter restarts from 0 instead of counting down.
    if (MEM_WU(r + kStoodOn) == 0) {
        MEM_BU(r + kStanding) = 0;
    }
    // The reference survives only while the counter is at 15. From 14, a standing frame reaches 15
    // and keeps h; the next frame without standing drops to 14 and clears it; the frame after that
    // resets the counter to 0.
    if (MEM_BU(r + kStanding) < 15) {
        MEM_WU(r + kStoodOn) = 0;
    }
}

} // namespace

extern "C" void func_80029600(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t o = reg32(ctx, a0);
    const uint32_t a = reg32(ctx, a1);
    const uint32_t instance = reg32(ctx, a2);
    const uint32_t r = MEM_WU(o + kPlayerRecord);
    // A counter below 13 drops the reference before any solid is tested.
    if (r != 0 && MEM_BU(r + kStanding) < 13) {
        MEM_WU(r + kStoodOn) = 0;
    }
    // Cleared once per call, so only the last solid that hits stays in kTouched.
    MEM_WU(a + kTouched) = 0;
    MEM_BU(a + kHitByte) = 0;
    for (uint32_t h = MEM_WU(query::kSolids); h != 0;) {
        // The next link is read before the step so the chain advances from the link seen at its
        // start.
        const uint32_t next = MEM_WU(h + kListNext);
        const uint32_t b = MEM_WU(h + kShape);
        if ((MEM_WU(h + kFlags) & 0x10) != 0 || b == a) {
            h = next;
            continue;
        }
        set_reg32(ctx, a0, b);
        set_reg32(ctx, a1, a);
        call_function(rdram, ctx, kApproxDistance);
        const float d = freg(ctx, 0);
        // A solid is skipped when its approximate distance exceeds both radii scaled by 1024;
        // exactly touching still counts.
        if ((d - static_cast<float>(MEM_H(b + kRadius) * 1024)) - static_cast<float>(MEM_H(a + kRadius) * 1024) >
            0.0f) {
            h = next;
            continue;
        }
        const uint32_t inst = MEM_WU(h + kInstance);
        // Instance halfwords 0, 2 and 4 become the query angles in degrees.
        MEM_F32(query::kAngleA) = static_cast<float>(degrees(MEM_H(inst + 0)));
        MEM_F32(query::kAngleB) = static_cast<float>(degrees(MEM_H(inst + 2)));
        MEM_F32(query::kAngleC) = static_cast<float>(degrees(MEM_H(inst + 4)));
        const uint32_t model = MEM_WU(inst + 0x0C);
        set_reg32(ctx, a0, model);
        call_function(rdram, ctx, kLoadModel);
        const uint32_t data = MEM_WU(model + 4);
        // The stream starts after a table of 8-byte entries whose count is the halfword at data+4,
        // so a count of 3 puts it at data+24.
        const uint32_t stream = data + 8 * static_cast<uint32_t>(MEM_HU(data + 4));
        set_reg32(ctx, a0, h);
        set_reg32(ctx, a1, 0xFFFFFFFFu);
        // Loading, posing, placing and transforming run in this order before the walk, each keyed
        // on the solid object.
        call_function(rdram, ctx, kPoseModel);
        set_reg32(ctx, a0, h);
        call_function(rdram, ctx, kPlaceModel);
        set_reg32(ctx, a0, h);
        call_function(rdram, ctx, kTransformModel);

        const float offset = static_cast<float>(MEM_H(a + kCentre));
        MEM_BU(query::kHit) = 0;
        // The query works in whole units relative to the solid's position: a at x 10240 and b at
        // 2048 give 8.0.
        MEM_F32(query::kX) = (static_cast<float>(MEM_W(a + kX)) - static_cast<float>(MEM_W(b + kX))) / 1024.0f;
        MEM_F32(query::kY) = (static_cast<float>(MEM_W(a + kY)) - static_cast<float>(MEM_W(b + kY))) / 1024.0f;
        MEM_F32(query::kZ) = (static_cast<float>(MEM_W(a + kZ)) - static_cast<float>(MEM_W(b + kZ))) / 1024.0f + offset;
        MEM_F32(query::kVelX) = static_cast<float>(MEM_W(a + kVelX)) / 1024.0f;
        MEM_F32(query::kVelY) = static_cast<float>(MEM_W(a + kVelY)) / 1024.0f;
        MEM_F32(query::kVelZ) = static_cast<float>(MEM_W(a + kVelZ)) / 1024.0f;
        MEM_F32(query::kHeightOffset) = offset;
        MEM_F32(query::kWalkWord) = 0.0f;
        MEM_BU(query::kContact) = 0;
        MEM_F32(query::kRadius) = static_cast<float>(MEM_H(a + kRadius));
        // The shape's steep byte goes in, and the value left after the walk is copied back below.
        MEM_BU(query::kSteep) = MEM_BU(a + kSteepByte);

        set_reg32(ctx, a0, stream);
        func_80029158(rdram, ctx);

        if (MEM_B(query::kHit) != 0) {
            MEM_WU(a + kTouched) = h;
            MEM_BU(a + kHitByte) = 1;
            MEM_H(a + kPushed) = -1;
        }
        MEM_BU(a + kContactByte) = MEM_BU(query::kContact);
        MEM_BU(a + kSteepByte) = MEM_BU(query::kSteep);
        // Before a's velocity is overwritten, the change the walk made to each component is added
        // to kPushTotal, which this function never resets.
        for (uint32_t k = 0; k < 3; k++) {
            const float change = MEM_F32(query::kVelX + 4 * k) - static_cast<float>(MEM_W(a + kVelX + 4 * k)) / 1024.0f;
            MEM_F32(query::kPushTotal + 4 * k) = MEM_F32(query::kPushTotal + 4 * k) + change;
        }
        // This reverses the setup: an unchanged query x of 8.0 restores 10240, and the offset is
        // taken back off z.
        MEM_W(a + kX) = MEM_W(b + kX) + trunc_w(MEM_F32(query::kX) * 1024.0f);
        MEM_W(a + kY) = MEM_W(b + kY) + trunc_w(MEM_F32(query::kY) * 1024.0f);
        MEM_W(a + kZ) = MEM_W(b + kZ) + trunc_w((MEM_F32(query::kZ) - offset) * 1024.0f);

        if (MEM_BU(o + kKind) == 1 && r != 0) {
            standing(rdram, ctx, r, a, b, h, instance);
        }
        if (MEM_BU(a + kContactByte) != 0) {
            // The state byte flips only when h's kind word matches under the mask, o's kind byte
            // is 1, h did not hit in this walk, b is above a and b moves down faster than -4096.
            // It then alternates between 25 and 26, and any other value becomes 26.
            if ((MEM_WU(h + kKindType) & 0x00FFFF00) == 0x00060300 && MEM_BU(o + kKind) == 1 &&
                MEM_WU(a + kTouched) != h && MEM_W(b + kZ) > MEM_W(a + kZ) && MEM_W(b + kVelZ) <= -4097) {
                MEM_BU(h + kStateByte) = MEM_BU(h + kStateByte) == 26 ? 25 : 26;
            }
            // Only the first such solid is recorded, while the code byte is still 0.
            if ((MEM_WU(h + kFlags2) & 0x100) != 0 && MEM_BU(a + kTouchCode) == 0) {
                MEM_BU(a + kTouchCode) = 77;
                MEM_WU(a + kToucher) = h;
            }
        }
        // The velocity is written back last, after the push total has used the old value.
        MEM_W(a + kVelX) = trunc_w(1024.0f * MEM_F32(query::kVelX));
        MEM_W(a + kVelY) = trunc_w(1024.0f * MEM_F32(query::kVelY));
        MEM_W(a + kVelZ) = trunc_w(1024.0f * MEM_F32(query::kVelZ));
        h = next;
    }
}

extern "C" void func_80029380(uint8_t* rdram, MipsContext* ctx) {
    // Two angles arrive in f12 and f14, and the third comes as float bits in a2.
    const float a = freg(ctx, 12), b = freg(ctx, 14), c = bits_to_float(reg32(ctx, a2));
    StackFrame frame(ctx, 0x120);
    // Three 64-byte matrices and their product follow the 0x20-byte outgoing area, which carries
    // the fifth argument at +0x10.
    const uint32_t rx = frame.base() + 0x20, ry = rx + 64, rz = ry + 64, m = rz + 64;
    auto rotation = [&](uint32_t matrix, float angle, float x, float y, float z) {
        set_reg32(ctx, a0, matrix);
        set_reg32(ctx, a1, float_to_bits(angle));
        set_reg32(ctx, a2, float_to_bits(x));
        set_reg32(ctx, a3, float_to_bits(y));
        MEM_WU(frame.base() + 0x10) = float_to_bits(z);
        call_function(rdram, ctx, kRotation);
    };
    // Each axis matrix uses the negated angle; b goes with x and a goes with y.
    rotation(rx, -b, 1.0f, 0.0f, 0.0f);
    rotation(ry, -a, 0.0f, 1.0f, 0.0f);
    rotation(rz, -c, 0.0f, 0.0f, 1.0f);
    auto multiply = [&](uint32_t p, uint32_t q, uint32_t out) {
        set_reg32(ctx, a0, p);
        set_reg32(ctx, a1, q);
        set_reg32(ctx, a2, out);
        call_function(rdram, ctx, kMultiply);
    };
    // m = rz x ry, then m x rx; on the second call kMultiply writes into one of its own inputs.
    multiply(rz, ry, m);
    multiply(m, rx, m);
    // The centre and the velocity are rotated in place: each point goes in as float bits in a1-a3,
    // and the three output addresses are those same floats.
    for (const uint32_t v : {query::kX, query::kVelX}) {
        set_reg32(ctx, a0, m);
        set_reg32(ctx, a1, MEM_WU(v));
        set_reg32(ctx, a2, MEM_WU(v + 4));
        set_reg32(ctx, a3, MEM_WU(v + 8));
        MEM_WU(frame.base() + 0x10) = v;
        MEM_WU(frame.base() + 0x14) = v + 4;
        MEM_WU(frame.base() + 0x18) = v + 8;
        call_function(rdram, ctx, kTransform);
    }
}
