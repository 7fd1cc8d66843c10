// Thrown objects, shots and debris: the weaving flyer that splits when hit, the bouncing bomb
// (with a parent a short-lived emitter of shots from the parent's model), the volley of four
// shots, the debris chunk that falls back to its floor, the spinning shard and two sparks.
#include "flying.h"

#include <cstdlib>

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

constexpr uint32_t kBombModel = 0x80090C04; // word: the other model of the bomb

// Bomb data record.
namespace bomb {
// kStart holds three words copied from kX onward on the first frame.
constexpr uint32_t kCountdown = 0x00, kBounce = 0x04, kStartVelZ = 0x08, kStart = 0x0C;
}
// Pulsing spark data record.
namespace pulse {
constexpr uint32_t kPhase1 = 0x00, kStartVelY = 0x04, kStartVelX = 0x08, kPhase2 = 0x0C;
}

int32_t life(const Self& o) {
    return half(o.rdram, o.shape + s::kLife);
}
// Counts the life down and gives the new value.
int32_t count_down(const Self& o) {
    add_half(o.rdram, o.shape + s::kLife, -1);
    return life(o);
}
// The signed k0x68 halfword. Setup gives it a positive value, and the routines compare it with -1,
// -2 or 0 to decide on splitting or removal.
int32_t marker(const Self& o) {
    return half(o.rdram, o.shape + s::k0x68);
}
// Multiplies the word at kVelX and the two words after it by factor, with wrapping.
void scale_velocity(const Self& o, int32_t factor) {
    uint8_t* rdram = o.rdram;
    for (uint32_t k = 0; k < 12; k += 4) {
        MEM_W(o.shape + s::kVelX + k) = mul(MEM_W(o.shape + s::kVelX + k), factor);
    }
}
void set_trails(uint8_t* rdram, uint32_t pose, uint8_t a, uint8_t b) {
    MEM_BU(pose + po::kTrail0) = a;
    MEM_BU(pose + po::kTrail1) = b;
}

} // namespace

extern "C" void func_8004BE08(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    const int32_t h = half(rdram, o.pose + po::kHeading);
    const bool first = first_frame(rdram, o.object);
    // The hit test sees the contact value from before this frame, also in the first frame.
    const int32_t c = marker(o);
    if (first) {
        // The flyer starts moving along -2 × (sine, cosine) of its heading.
        MEM_W(o.shape + s::kVelX) = mul(sine(rdram, h), -2);
        MEM_W(o.shape + s::kVelY) = mul(cosine(rdram, h), -2);
        set_trails(rdram, o.pose, 1, 2);
        set_half(rdram, o.shape + s::k0x68, 200);
    }
    // The weave phase advances 256 per frame. The X and Y offsets read sines 1024 apart, each
    // scaled >> 14 and doubled.
    const uint32_t w = MEM_WU(o.data);
    MEM_WU(o.data) = w + 256;
    add_word(rdram, o.shape + s::kX, 2 * (mul(-cosine(rdram, h), sine(rdram, w + 256)) >> 14));
    add_word(rdram, o.shape + s::kY, 2 * (mul(-sine(rdram, h), sine(rdram, w + 1280)) >> 14));
    add_half(rdram, o.pose + po::kRoll, 1000);
    count_down(o);

    // A marker of -1 splits the flyer: effect 42, life 15 so the fade below takes over, marker -2,
    // sound 79, and two type-34 halves with rolls 0 and 512 and trail codes 1 and 2.
    if (c == -1) {
        spawn_at(rdram, ctx, o.shape, obj::kind::kEffect, 42);
        set_half(rdram, o.shape + s::kLife, 15);
        set_half(rdram, o.shape + s::k0x68, -2);
        sound_for(rdram, ctx, 79, o.object);
        for (int32_t i = 0; i < 2; i++) {
            const uint32_t half_flyer = spawn_at(rdram, ctx, o.shape, obj::kind::kPiece, 34);
            if (half_flyer == 0 || pose_of(rdram, half_flyer) == 0) {
                continue;
            }
            const uint32_t hp = pose_of(rdram, half_flyer);
            MEM_H(hp + po::kHeading) = MEM_H(o.pose + po::kHeading);
            MEM_H(hp + po::kPitch) = MEM_H(o.pose + po::kPitch);
            set_half(rdram, hp + po::kRoll, i * 512);
            const uint8_t code = i == 0 ? 1 : 2;
            set_trails(rdram, hp, code, code);
        }
    }
    const int32_t l = life(o);
    // Below life 15 the flyer stops, its alpha is cleared and its trails are set to 255. The ramp
    // below overwrites the alpha.
    if (l < 15) {
        for (uint32_t k = 0; k < 12; k += 4) {
            MEM_W(o.shape + s::kVelX + k) = 0;
        }
        set_half(rdram, o.shape + s::kAlpha, 0);
        set_trails(rdram, o.pose, 255, 255);
    }
    if (l < 1) {
        remove(rdram, o.object);
        return;
    }
    // The unsigned compare limits the ramp to lives 1 to 24, giving alpha = life × 10. After a
    // split, frames show 150, then 140 down to 10, and the flyer is removed at 0.
    if (static_cast<uint16_t>(l) < 25) {
        set_half(rdram, o.shape + s::kAlpha, l * 10);
    }
    const int32_t frame = MEM_W(obj::kFrameCounter);
    // On every third frame after the first, a puff of type 5 (when k0x5B is 2) or type 7 gets a
    // quarter of the flyer's velocity with X and Y swapped. Frame parity picks which component is
    // negated.
    if (!first && div_s32(frame, 3).remainder == 0) {
        const uint32_t type = MEM_BU(o.shape + s::k0x5B) == 2 ? 5 : 7;
        const uint32_t puff = spawn_at(rdram, ctx, o.shape, obj::kind::kEffect, type);
        if (puff != 0 && shape_of(rdram, puff) != 0) {
            const uint32_t ps = shape_of(rdram, puff);
            MEM_W(ps + s::kVelY) = static_cast<int32_t>(div_s32(MEM_W(o.shape + s::kVelX), 4).quotient);
            MEM_W(ps + s::kVelX) = static_cast<int32_t>(div_s32(MEM_W(o.shape + s::kVelY), 4).quotient);
            MEM_W(ps + s::kSurface) = MEM_W(o.shape + s::kSurface);
            if ((frame & 1) == 0) {
                MEM_W(ps + s::kVelY) = -MEM_W(ps + s::kVelY);
            } else {
                MEM_W(ps + s::kVelX) = -MEM_W(ps + s::kVelX);
            }
        }
    }
}

extern "C" void func_8004C16C(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    const uint32_t parent = MEM_WU(o.object + obj::kParent);
    if (first_frame(rdram, o.object)) {
        // The countdown of 18 limits how long the bomb emits while it has a parent.
        MEM_W(o.data + bomb::kCountdown) = 18;
        MEM_W(o.data + bomb::kStartVelZ) = MEM_W(o.shape + s::kVelZ);
        for (uint32_t k = 0; k < 12; k += 4) {
            MEM_W(o.data + bomb::kStart + k) = MEM_W(o.shape + s::kX + k);
        }
        // In one case of four the trail is 19. Otherwise the trail is 18 and the model is taken
        // from kBombModel.
        if ((rand16(rdram, ctx) & 3) == 0) {
            MEM_BU(o.pose + po::kTrail0) = 19;
        } else {
            MEM_BU(o.pose + po::kTrail0) = 18;
            MEM_WU(o.pose + po::kModel) = MEM_WU(kBombModel);
        }
        set_half(rdram, o.pose + po::kPitch, static_cast<int32_t>(rand16(rdram, ctx) % 4095));
        set_half(rdram, o.shape + s::k0x68, 100);
        set_half(rdram, o.shape + s::kLife, 5);
        MEM_W(o.shape + s::kVelX) = mul(MEM_W(o.shape + s::kVelX), 2);
        MEM_W(o.shape + s::kVelY) = mul(MEM_W(o.shape + s::kVelY), 2);
        const int32_t vz = rand_below(rdram, ctx, 0x5000) + 0xA000;
        MEM_W(o.shape + s::kVelZ) = vz;
        MEM_W(o.data + bomb::kBounce) = vz;
    }
    // With a parent, the bomb is removed once the countdown runs out. Of the 18 counted frames,
    // the 9 with odd c-1 try to spawn a type-142 shot at the parent's model point 4, scaled by
    // 1024.
    if (parent != 0) {
        const int32_t c = MEM_W(o.data + bomb::kCountdown);
        if (c < 1) {
            remove(rdram, o.object);
        } else {
            MEM_W(o.data + bomb::kCountdown) = c - 1;
            StackFrame frame(ctx, 0x28);
            const uint32_t buffer = frame.base() + 0x18;
            if (((c - 1) & 1) != 0 && model_point(rdram, ctx, parent, 4, buffer) == 4) {
                const uint32_t shot = spawn_in_region(rdram, ctx, mul(MEM_W(buffer), 1024),
                                                      mul(MEM_W(buffer + 4), 1024), mul(MEM_W(buffer + 8), 1024),
                                                      obj::kind::kPiece, 142, half(rdram, o.shape + s::kRegion));
                if (shot != 0) {
                    const uint32_t a = static_cast<uint32_t>(
                        add(half(rdram, pose_of(rdram, parent) + po::kHeading), rand_below(rdram, ctx, 512)));
                    const uint32_t ss = shape_of(rdram, shot);
                    // 3840 is -256 modulo 4096, so both sines use the angle a-256 with the usual
                    // 1024 gap. Shots reuse the bomb's original vertical speed.
                    MEM_W(ss + s::kVelX) = -sine(rdram, a + 3840);
                    MEM_W(ss + s::kVelY) = -sine(rdram, a + 768);
                    MEM_W(ss + s::kVelZ) = MEM_W(o.data + bomb::kStartVelZ);
                    const uint32_t sp = pose_of(rdram, shot);
                    MEM_H(sp + po::kRoll) = MEM_H(o.pose + po::kRoll);
                    MEM_H(sp + po::kPitch) = MEM_H(o.pose + po::kPitch);
                    MEM_H(sp + po::kHeading) = MEM_H(o.pose + po::kHeading);
                }
            }
        }
    }
    add_half(rdram, o.pose + po::kRoll, -64);
    // While life is still 5, before any bounce, effect 84 is spawned raised by the centre. Roll
    // falls 64 per frame, so this happens every 8th frame.
    if (life(o) == 5 && ((half(rdram, o.pose + po::kRoll) >> 6) & 7) == 0) {
        spawn_raised(rdram, ctx, o.shape, half(rdram, o.shape + s::kCentre), obj::kind::kEffect, 84);
    }
    if (MEM_BU(o.shape + s::k0x5A) != 0) {
        // Each ground contact keeps 4/5 of the bounce speed: 40960 becomes 32768, then 26214. It
        // also costs one life, so the fifth bounce removes the bomb.
        const int32_t bounce = static_cast<int32_t>(div_s32(mul(MEM_W(o.data + bomb::kBounce), 4), 5).quotient);
        MEM_W(o.data + bomb::kBounce) = bounce;
        MEM_W(o.shape + s::kVelZ) = bounce;
        count_down(o);
    }
    if (marker(o) < 0 || life(o) < 1) {
        remove(rdram, o.object);
    }
}

extern "C" void func_8004C440(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    const uint32_t parent = MEM_WU(o.object + obj::kParent);
    if (first_frame(rdram, o.object)) {
        set_half(rdram, o.shape + s::k0x68, 150);
        set_half(rdram, o.shape + s::kRadius, 40);
        // With a parent, the volley object is invisible and moves along the parent's heading and
        // pitch.
        if (parent != 0) {
            set_half(rdram, o.shape + s::kAlpha, 0);
            const uint32_t qp = pose_of(rdram, parent);
            const int32_t h = half(rdram, qp + po::kHeading);
            const int32_t p = half(rdram, qp + po::kPitch);
            set_half(rdram, o.pose + po::kHeading, h);
            set_half(rdram, o.pose + po::kPitch, p);
            MEM_W(o.shape + s::kVelX) = mul(sine(rdram, h), -2);
            MEM_W(o.shape + s::kVelY) = mul(cosine(rdram, h), -2);
            MEM_W(o.shape + s::kVelZ) = mul(sine(rdram, p), 2);
            if (marker(o) > 0) {
                // |cosine(pitch)| scales the shots' horizontal speed, so steeper volleys spread
                // less sideways.
                const int32_t cp = std::abs(cosine(rdram, p));
                for (int32_t i = 0; i < 4; i++) {
                    const uint32_t shot = spawn_child(rdram, ctx, o.shape, obj::kind::kPiece, 6, o.object);
                    if (shot == 0 || shape_of(rdram, shot) == 0 || pose_of(rdram, shot) == 0) {
                        continue;
                    }
                    const uint32_t ss = shape_of(rdram, shot), sp = pose_of(rdram, shot);
                    set_half(rdram, sp + po::kHeading, h);
                    set_half(rdram, sp + po::kRoll, i * 512);
                    set_half(rdram, sp + po::kPitch, p);
                    // The four shots get rolls 0, 512, 1024 and 1536, and their trail codes
                    // alternate 8, 9, 8, 9.
                    const uint8_t code = static_cast<uint8_t>((i & 1) | 8);
                    set_trails(rdram, sp, code, code);
                    MEM_W(ss + s::kVelX) = 2 * (mul(-sine(rdram, h), cp) >> 14);
                    MEM_W(ss + s::kVelY) = 2 * (mul(-cosine(rdram, h), cp) >> 14);
                    MEM_W(ss + s::kVelZ) = mul(sine(rdram, p), 2);
                    for (uint32_t k = 0; k < 12; k += 4) {
                        // Each velocity component gets a spread of -2048, -1024, 0 or 1024.
                        const int32_t spread = static_cast<int32_t>(rand16(rdram, ctx) % 4) * 1024 - 2048;
                        add_word(rdram, ss + s::kVelX + k, spread);
                    }
                }
            }
        }
    }
    const int32_t l = count_down(o);
    const int32_t m = marker(o);
    // A marker of -2 ends the volley with effect 42. A marker of -1 is first turned into -2, so
    // that ending comes one frame later.
    if (m == -2) {
        spawn_at(rdram, ctx, o.shape, obj::kind::kEffect, 42);
        remove(rdram, o.object);
    } else if (m == -1) {
        set_half(rdram, o.shape + s::k0x68, -2);
    } else if (l <= 0) {
        remove(rdram, o.object);
    }
}

extern "C" void func_8004CE18(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    const uint32_t t = MEM_BU(o.object + obj::kType);
    if (first_frame(rdram, o.object)) {
        // A random angle sets the horizontal direction, the roll and the heading. Vertical speed
        // starts at 0xC800 plus a random part.
        const uint32_t h = rand16(rdram, ctx) & 4095;
        MEM_W(o.shape + s::kVelZ) = rand_below(rdram, ctx, 0x2800) + 0xC800;
        MEM_W(o.shape + s::kVelY) = sine(rdram, h);
        MEM_W(o.shape + s::kVelX) = cosine(rdram, h);
        set_half(rdram, o.pose + po::kRoll, static_cast<int32_t>(h));
        set_half(rdram, o.pose + po::kHeading, static_cast<int32_t>(h));
        // Landing height: type 134 uses the floor plus the radius shifted 10 bits; every other
        // type uses its starting Z.
        MEM_W(o.data) = t == 134 ? add(MEM_W(o.shape + s::kFloor), half(rdram, o.shape + s::kRadius) << 10)
                                 : MEM_W(o.shape + s::kZ);
        // Type 129 gets one random scale for all three axes and its own vertical speed range.
        if (t == 129) {
            const int32_t scale = rand_below(rdram, ctx, 512) + 1024;
            set_half(rdram, o.pose + po::kScaleX, scale);
            set_half(rdram, o.pose + po::kScaleY, scale);
            set_half(rdram, o.pose + po::kScaleZ, scale);
            MEM_W(o.shape + s::kVelZ) = rand_below(rdram, ctx, 0xC800) + 0x2800;
        }
    }
    // Debris other than types 129, 134 and 156 leaves a type-35 effect whenever its life is a
    // multiple of 4.
    if ((life(o) & 3) == 0 && t != 129 && t != 134 && t != 156) {
        spawn_at(rdram, ctx, o.shape, obj::kind::kEffect, 35);
    }
    add_half(rdram, o.pose + po::kRoll, 250);
    const int32_t z = MEM_W(o.shape + s::kZ);
    const int32_t l = count_down(o);
    // The chunk ends with effect 6 once it is at or below its landing height and no longer rising,
    // or when life reaches exactly 0.
    const bool flying = MEM_W(o.data) < z || MEM_W(o.shape + s::kVelZ) > 0;
    if (!flying || l == 0) {
        spawn_at(rdram, ctx, o.shape, obj::kind::kEffect, 6);
        remove(rdram, o.object);
    }
}

extern "C" void func_8004BD74(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    if (first_frame(rdram, o.object)) {
        // The shard flies at four times its given speed, spins its heading 700 per frame, and ends
        // at marker -1 or life 0.
        scale_velocity(o, 4);
        MEM_BU(o.pose + po::kTrail0) = 2;
        set_half(rdram, o.shape + s::k0x68, 20);
    }
    const int32_t l = count_down(o);
    add_half(rdram, o.pose + po::kHeading, 700);
    if (marker(o) == -1 || l <= 0) {
        remove(rdram, o.object);
    }
}

extern "C" void func_8004CB8C(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    if (first_frame(rdram, o.object)) {
        // Type 8 draws trail code 1 and other types 0. The spark flies at five times its speed and
        // ends when life or marker drops to 0.
        const uint8_t code = MEM_BU(o.object + obj::kType) == 8 ? 1 : 0;
        set_trails(rdram, o.pose, code, code);
        set_half(rdram, o.shape + s::kAlpha, 128);
        set_half(rdram, o.shape + s::k0x68, 5);
        scale_velocity(o, 5);
    }
    add_half(rdram, o.pose + po::kRoll, 100);
    const int32_t l = count_down(o);
    if (l <= 0 || marker(o) <= 0) {
        remove(rdram, o.object);
    }
}

extern "C" void func_8004CC48(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    if (first_frame(rdram, o.object)) {
        MEM_BU(o.pose + po::kTrail0) = 7;
        set_half(rdram, o.shape + s::kAlpha, 0);
        set_half(rdram, o.shape + s::k0x68, 2);
        scale_velocity(o, 6);
        MEM_W(o.data + pulse::kPhase1) = 0;
        MEM_W(o.data + pulse::kPhase2) = 0;
        // The negated starting velocities scale the pulses below.
        MEM_W(o.data + pulse::kStartVelY) = -MEM_W(o.shape + s::kVelY);
        MEM_W(o.data + pulse::kStartVelX) = -MEM_W(o.shape + s::kVelX);
    }
    const uint32_t p1 = MEM_WU(o.data + pulse::kPhase1), p2 = MEM_WU(o.data + pulse::kPhase2);
    const int32_t sx = MEM_W(o.data + pulse::kStartVelX), sy = MEM_W(o.data + pulse::kStartVelY);
    // Phase 1 advances 0x400 per frame, so the X and Y pulse repeats every 4 frames. Phase 2
    // advances 0x800, so the Z pulse repeats every 2 frames and scales with the X start.
    add_word(rdram, o.shape + s::kVelX, mul(sine(rdram, p1), sx) >> 14);
    add_word(rdram, o.shape + s::kVelY, mul(sine(rdram, p1), sy) >> 14);
    add_word(rdram, o.shape + s::kVelZ, -(mul(-sx, sine(rdram, p2)) >> 14));
    MEM_WU(o.data + pulse::kPhase1) = p1 + 0x400;
    MEM_WU(o.data + pulse::kPhase2) = p2 + 0x800;
    // Each frame the X and Y scales are redrawn from a random range offset by 200.
    set_half(rdram, o.pose + po::kScaleX, rand_below(rdram, ctx, 1000) + 200);
    set_half(rdram, o.pose + po::kScaleY, rand_below(rdram, ctx, 1000) + 200);
    add_half(rdram, o.pose + po::kRoll, 1000);
    const int32_t l = count_down(o);
    if (l < 1 || marker(o) < 1) {
        remove(rdram, o.object);
    }
}
