// Parts on a parent that react to the parent's count (its shape +0x4A) as it falls: damage
// parts that burst and blow up, forward and side parts knocked off, and wreck parts.
#include <game/bosses/functions.h>
#include <game/logic/objects.h>

using namespace game;
using namespace game::bosses;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;

namespace {

// The smoke phase of the side and wreck parts: added to the frame counter.
inline constexpr uint32_t kSmokePhase = 128;
inline constexpr uint32_t kWreckDone = 0x800A4E68; // byte: a type-109 wreck part exploded

// Stages are stored in the part's own shape life halfword. The forward and side parts move from
// attached (100) to flying (50) to landed (0).
enum : int16_t { kLanded = 0, kFlying = 50, kAttached = 100 };

// rec is the part's scratch pointer, and its first word holds the bob phase.
struct Part {
    uint32_t object, shape, pose, parent, rec;
    int32_t count;   // the parent's count
    int32_t heading; // the parent's heading
};

// Reads a0, a1 and a3. With no parent the handlers return at once and do nothing that frame.
bool part_of(uint8_t* rdram, MipsContext* ctx, Part& p) {
    p.object = reg32(ctx, a0);
    p.shape = reg32(ctx, a1);
    p.pose = reg32(ctx, a3);
    p.parent = MEM_WU(p.object + obj::kParent);
    if (p.parent == 0) {
        return false;
    }
    p.rec = MEM_WU(p.object + obj::kScratch);
    p.count = MEM_H(MEM_WU(p.parent + obj::kShape) + sh::kLife);
    p.heading = MEM_H(MEM_WU(p.parent + obj::kPose) + ps::kHeading);
    return true;
}

bool is_new(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0;
}
void set_flags(uint8_t* rdram, uint32_t object, uint32_t bits) {
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | bits;
}
int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 4095));
}
int32_t cosine(uint8_t* rdram, uint32_t angle) {
    return sine(rdram, angle + 1024);
}
// The add bits are applied before the remove bits, then relink makes the change take effect.
void change_lists(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint16_t add, uint16_t remove) {
    MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>((MEM_HU(object + obj::kListsWanted) | add) & ~remove);
    call_with_args(rdram, ctx, kRelink, {object});
}
uint32_t region_of(uint8_t* rdram, uint32_t shape) {
    return static_cast<uint32_t>(MEM_H(shape + sh::kRegion));
}

// Model point `code` into the buffer; false when the model lacks it.
bool model_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t code, uint32_t buffer) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, code);
    set_reg32(ctx, a2, buffer);
    call_function(rdram, ctx, kModelPoint);
    return reg32s(ctx, v0) != -1;
}

void smoke_at(uint8_t* rdram, MipsContext* ctx, const Part& p, uint32_t code) {
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    if (model_point(rdram, ctx, p.object, code, buffer)) {
        call_with_args(rdram, ctx, kSpawnAtPoint, {buffer, 7, 55, region_of(rdram, p.shape)});
    }
}

void large_burst_at_point(uint8_t* rdram, MipsContext* ctx, const Part& p, uint32_t code) {
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    if (model_point(rdram, ctx, p.object, code, buffer)) {
        call_with_args(rdram, ctx, kLargeBurst, {p.object, buffer, p.shape});
    }
}

// The explosion at the part's position; `blow_up` adds the damage part's small burst and
// its type-58 object.
void explode(uint8_t* rdram, MipsContext* ctx, const Part& p, bool blow_up) {
    StackFrame frame(ctx, 0x28);
    const uint32_t q = frame.base() + 0x18;
    // The shape's first three words are shifted down to whole units for the burst point.
    for (uint32_t i = 0; i < 12; i += 4) {
        MEM_W(q + i) = MEM_W(p.shape + i) >> 10;
    }
    call_with_args(rdram, ctx, kLargeBurst, {p.object, q, p.shape});
    if (blow_up) {
        call_with_args(rdram, ctx, kSmallBurst, {q, p.shape});
        call_with_args(rdram, ctx, kSpawnAtShape, {p.shape, 6, 58});
    }
    call_with_args(rdram, ctx, kSpawnAtShape, {p.shape, 6, 102});
}

void bob(uint8_t* rdram, const Part& p, uint32_t step, int shift) {
    // The part rises and falls by the cosine of the phase, shifted right by `shift`. A step of 800
    // makes one full 4096-step cycle in just over five frames.
    MEM_WU(p.shape + sh::kZ) = MEM_WU(p.shape + sh::kZ) + static_cast<uint32_t>(cosine(rdram, MEM_WU(p.rec)) >> shift);
    MEM_WU(p.rec) = MEM_WU(p.rec) + step;
}

int16_t stage(uint8_t* rdram, const Part& p) {
    return MEM_H(p.shape + sh::kLife);
}
void set_stage(uint8_t* rdram, const Part& p, int16_t value) {
    MEM_H(p.shape + sh::kLife) = value;
}
bool landed(uint8_t* rdram, const Part& p) {
    return MEM_BU(p.shape + sh::k0x5A) != 0;
}
void stop(uint8_t* rdram, const Part& p) {
    for (uint32_t v : {sh::kVelX, sh::kVelY, sh::kVelZ}) {
        MEM_W(p.shape + v) = 0;
    }
}
// Countdown of the landed part; true in the frame it reaches 0.
bool count_down(uint8_t* rdram, const Part& p) {
    // After reaching 0 the countdown keeps going negative and never equals 0 again, so each part
    // explodes only once.
    MEM_H(p.shape + sh::k0x68) = static_cast<int16_t>(MEM_H(p.shape + sh::k0x68) - 1);
    return MEM_H(p.shape + sh::k0x68) == 0;
}
bool smoke_frame(uint8_t* rdram) {
    // Adding 128 moves the smoke to frames where the counter modulo 5 is 2, while the damage part
    // smokes where it is 0.
    return (MEM_WU(0x800A3444) + kSmokePhase) % 5 == 0;
}

} // namespace

extern "C" void func_80074498(uint8_t* rdram, MipsContext* ctx) {
    Part p{};
    if (!part_of(rdram, ctx, p)) {
        return;
    }
    if (is_new(rdram, p.object)) {
        MEM_H(p.pose + ps::kHeading) = static_cast<int16_t>(p.heading);
        MEM_W(p.rec) = 0;
    }
    // These bursts fire on each frame the parent's count equals 100 or 150, at model points 22 and
    // 23.
    if (p.count == 100) {
        large_burst_at_point(rdram, ctx, p, 22);
    }
    if (p.count == 150) {
        large_burst_at_point(rdram, ctx, p, 23);
    }
    // At a count of 50 the damage part bursts at point 24, leaves a type-103 object there, blows
    // up and is marked dead.
    if (p.count == 50) {
        StackFrame frame(ctx, 0x28);
        const uint32_t buffer = frame.base() + 0x18;
        if (model_point(rdram, ctx, p.object, 24, buffer)) {
            call_with_args(rdram, ctx, kLargeBurst, {p.object, buffer, p.shape});
            call_with_args(rdram, ctx, kSpawnWholeRegion,
                           {MEM_WU(buffer), MEM_WU(buffer + 4), MEM_WU(buffer + 8), 6, 103, region_of(rdram, p.shape)});
        }
        explode(rdram, ctx, p, true);
        call_with_args(rdram, ctx, kSound, {912, p.object});
        set_flags(rdram, p.object, obj::flag::kDead);
    } else {
        bob(rdram, p, 800, 1);
    }
    // Smoke grows as the count falls: point 23 below 150, point 22 below 100, and point 24 below
    // 50.
    if (MEM_WU(0x800A3444) % 5 == 0) {
        if (p.count < 150) smoke_at(rdram, ctx, p, 23);
        if (p.count < 100) smoke_at(rdram, ctx, p, 22);
        if (p.count < 50) smoke_at(rdram, ctx, p, 24);
    }
}

extern "C" void func_800747C0(uint8_t* rdram, MipsContext* ctx) {
    Part p{};
    if (!part_of(rdram, ctx, p)) {
        return;
    }
    if (is_new(rdram, p.object)) {
        // Gives the landed part 50 frames before it explodes.
        MEM_H(p.shape + sh::k0x68) = 50;
        MEM_H(p.pose + ps::kHeading) = static_cast<int16_t>(p.heading);
    }
    if (stage(rdram, p) != kLanded) {
        bob(rdram, p, 1600, 0);
        if (p.count < 50) {
            if (stage(rdram, p) == kAttached) {
                // Launched backwards along the parent's heading at three times the table value,
                // with an upward speed of 40960 and gravity on.
                MEM_W(p.shape + sh::kVelX) = -3 * sine(rdram, static_cast<uint32_t>(p.heading));
                MEM_W(p.shape + sh::kVelY) = -3 * cosine(rdram, static_cast<uint32_t>(p.heading));
                MEM_W(p.shape + sh::kVelZ) = 40960;
                set_flags(rdram, p.object, obj::flag::kGravity);
                set_stage(rdram, p, kFlying);
                change_lists(rdram, ctx, p.object, 0x100, 0);
            }
            if (stage(rdram, p) == kFlying) {
                MEM_H(p.pose + ps::kPitch) = static_cast<int16_t>(MEM_H(p.pose + ps::kPitch) + 300);
                if (landed(rdram, p)) {
                    stop(rdram, p);
                    set_stage(rdram, p, kLanded);
                    set_flags(rdram, p.object, 0x1);
                    // On landing it stops, sets bit 0x1 and leaves the lists in 0x200.
                    change_lists(rdram, ctx, p.object, 0, 0x200);
                }
            }
        }
        return;
    }
    if (count_down(rdram, p)) {
        explode(rdram, ctx, p, false);
    }
}

extern "C" void func_800749C0(uint8_t* rdram, MipsContext* ctx) {
    Part p{};
    if (!part_of(rdram, ctx, p)) {
        return;
    }
    // Type 108 is the left part and breaks off below a count of 150. The other side breaks off
    // below 100.
    const bool left = MEM_BU(p.object + obj::kType) == 108;
    const int32_t threshold = left ? 150 : 100;
    if (is_new(rdram, p.object)) {
        MEM_H(p.shape + sh::k0x68) = 50;
        MEM_H(p.pose + ps::kHeading) = static_cast<int16_t>(p.heading);
    }
    // Only flying or landed side parts smoke.
    if (stage(rdram, p) < kAttached && smoke_frame(rdram)) {
        smoke_at(rdram, ctx, p, 22);
    }
    if (stage(rdram, p) != kLanded) {
        if (p.count < threshold) {
            if (stage(rdram, p) == kFlying) {
                if (MEM_W(p.shape + sh::kVelZ) < 0) {
                    // List bit 0x100 is added on each falling frame.
                    change_lists(rdram, ctx, p.object, 0x100, 0);
                }
                MEM_H(p.pose + ps::kRoll) = static_cast<int16_t>(MEM_H(p.pose + ps::kRoll) + (left ? -300 : 300));
                MEM_H(p.pose + ps::kHeading) = static_cast<int16_t>(MEM_H(p.pose + ps::kHeading) - 700);
                if (landed(rdram, p)) {
                    stop(rdram, p);
                    set_stage(rdram, p, kLanded);
                    set_flags(rdram, p.object, 0x1);
                }
            } else {
                const uint32_t h = static_cast<uint32_t>(p.heading);
                // The sideways speeds use the heading's cosine and sine, mirrored by side. The
                // upward speed is 51200 plus a random amount up to 10240.
                MEM_W(p.shape + sh::kVelX) = left ? -cosine(rdram, h) : cosine(rdram, h);
                MEM_W(p.shape + sh::kVelY) = left ? sine(rdram, h) : -sine(rdram, h);
                MEM_W(p.shape + sh::kVelZ) = static_cast<int32_t>(call_with_args(rdram, ctx, kRand, {10240}) + 51200);
                set_flags(rdram, p.object, obj::flag::kGravity);
                set_stage(rdram, p, kFlying);
            }
        } else {
            bob(rdram, p, 1200, 0);
        }
        return;
    }
    if (count_down(rdram, p)) {
        explode(rdram, ctx, p, false);
        set_flags(rdram, p.object, obj::flag::kDead);
    }
}

extern "C" void func_80074CEC(uint8_t* rdram, MipsContext* ctx) {
    Part p{};
    if (!part_of(rdram, ctx, p)) {
        return;
    }
    const bool marked = MEM_BU(p.object + obj::kType) == 109;
    if (is_new(rdram, p.object)) {
        // Type 109 waits 50 frames once the parent's count reaches zero. Other wreck parts wait
        // 40.
        MEM_H(p.shape + sh::k0x68) = static_cast<int16_t>(marked ? 50 : 40);
        MEM_H(p.pose + ps::kHeading) = static_cast<int16_t>(p.heading);
    }
    if (p.count > 0) {
        return;
    }
    if (smoke_frame(rdram)) {
        smoke_at(rdram, ctx, p, 22);
    }
    if (count_down(rdram, p)) {
        explode(rdram, ctx, p, false);
        if (marked) {
            // Only a type-109 wreck sets kWreckDone.
            MEM_BU(kWreckDone) = 1;
        }
        set_flags(rdram, p.object, obj::flag::kDead);
    }
}
