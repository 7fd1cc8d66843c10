// Things that break and what they break into: the debris piece that spins, bounces and
// fades; the block that gives way under a stomp; the rolling rock that heads for a target;
// the falling rock that splashes near the floor; the dropper that drops things near a
// player and the spawner that re-creates an entry at a fixed period.
#include "devices.h"

using namespace game;
using namespace game::props;
using namespace game::props::dev;
using namespace mips_reg;

namespace {

// Drives breakable props and their debris: each handler takes the object in a0, its shape in a1
// and its pose in a3, and keeps its own state in the object's scratch block, filled on the
// object's first frame. func_80078858 is the debris piece that spins, bounces and fades out.
// func_80078C28 (the stomped block) and func_8007A430 (the rolling rock) break into pieces whose
// models come from piece_models: five defaults, replaced along the placement's link-3 chain by
// func_80078BD0 and then applied by func_80078B38. func_8007A7C0 splashes near the floor,
// func_800786C0 drops pieces at random intervals, and func_800790E0 forces a re-spawn of its
// link-3 entry at a fixed period.
constexpr uint32_t kDefaultModels = 0x800B84B0; // five halfwords: four pieces and the common one
constexpr uint32_t kDustOffsets = 0x800B84BC;   // four x, y word pairs
constexpr uint8_t kPieceType = 159;
constexpr uint32_t kModelCount = 5;

// Reads the registers every handler gets; m is the object's scratch block, and each handler sets
// its own layout.
struct Handler {
    uint32_t object, shape, pose, m;
    Handler(uint8_t* rdram, MipsContext* ctx)
        : object(reg32(ctx, a0)), shape(reg32(ctx, a1)), pose(reg32(ctx, a3)), m(MEM_WU(object + obj::kScratch)) {}
};

void random_sound(uint8_t* rdram, MipsContext* ctx, uint32_t first, uint32_t last, uint32_t object) {
    set_reg32(ctx, a0, first);
    set_reg32(ctx, a1, last);
    set_reg32(ctx, a2, object);
    func_8005DBB8(rdram, ctx);
}
void model_for(uint8_t* rdram, MipsContext* ctx, uint32_t object, int32_t model) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, static_cast<uint32_t>(model));
    func_80078B38(rdram, ctx);
}
void jitter(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    func_8007A36C(rdram, ctx);
}
// Masked to 12 bits, 0..4095, the range of kAngleOf's angles.
int32_t random_angle(uint8_t* rdram, MipsContext* ctx) {
    return static_cast<int32_t>(rand16(rdram, ctx) & 0xFFF);
}

// The five piece models of a block or rock: the defaults, overwritten by the models that its
// chain of placements names (a chain entry without a model gives -1: no model).
struct Models {
    int32_t at[kModelCount];
};
Models piece_models(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    Models out{};
    // func_80078BD0 writes through a guest address, so the buffer sits in a guest stack frame,
    // 0x10 bytes above its base.
    StackFrame frame(ctx, 0x20);
    const uint32_t chain = frame.base() + 0x10;
    // The defaults, overwritten by the chain's entries: an entry without a model (-1)
    // leaves its piece without one.
    for (uint32_t k = 0; k < kModelCount; k++) {
        MEM_H(chain + 2 * k) = MEM_H(kDefaultModels + 2 * k);
    }
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, chain);
    // func_80078BD0 only overwrites as many slots as the chain has entries; the rest keep their
    // defaults.
    func_80078BD0(rdram, ctx);
    for (uint32_t k = 0; k < kModelCount; k++) {
        out.at[k] = MEM_H(chain + 2 * k);
    }
    return out;
}

uint32_t piece_at(uint8_t* rdram, MipsContext* ctx, uint32_t shape, int32_t model) {
    // Every piece is a kPiece object of type 159 at the shape; a -1 model leaves it with none.
    const uint32_t piece = spawn_at(rdram, ctx, shape, obj::kind::kPiece, kPieceType);
    model_for(rdram, ctx, piece, model);
    return piece;
}

bool stomps(uint8_t* rdram, MipsContext* ctx, uint32_t player, uint32_t object) {
    // A null player, as player 2 is in a one-player game, never stomps.
    if (player == 0) {
        return false;
    }
    set_reg32(ctx, a0, player);
    set_reg32(ctx, a1, object);
    func_80078B74(rdram, ctx);
    return reg32(ctx, v0) != 0;
}

} // namespace

extern "C" void func_80078B74(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t player = reg32(ctx, a0), object = reg32(ctx, a1);
    const uint32_t shape = shape_of(rdram, player);
    const uint8_t form = MEM_BU(player + obj::kType);
    // True only when the word at 0x40 of the player's shape names this object, the player's type
    // is 2 or 7, and its previous animation is 29.
    const bool on = MEM_WU(shape + s::k0x40) == object && (form == 2 || form == 7) &&
                    MEM_BU(MEM_WU(player + obj::kAnim) + obj::anim::kPrevious) == 29;
    set_reg32(ctx, v0, on ? 1 : 0);
}

extern "C" void func_80078BD0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), out = reg32(ctx, a1);
    // Link 3 of each placement names the next entry; -1 ends the chain.
    int32_t link = link_of(rdram, MEM_WU(object + obj::kPlacement), 3);
    // The chain fills the five model slots at most, which also ends a chain that loops.
    for (uint32_t k = 0; link != -1 && k < kModelCount; k++) {
        const uint32_t next = entry_object(rdram, ctx, link);
        // An entry with no object ends the chain early, leaving the later slots untouched.
        if (next == 0) {
            break;
        }
        const uint32_t q = MEM_WU(next + obj::kPlacement);
        // Slot k takes the model of the k-th entry in the chain.
        MEM_H(out + 2 * k) = MEM_H(q + pp::kModel);
        link = link_of(rdram, q, 3);
    }
}

extern "C" void func_80078B38(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), model = reg32(ctx, a1);
    // 0xFFFF in the low half is the -1 no-model value from the chain.
    if (object != 0 && (model & 0xFFFF) != 0xFFFF) {
        give_model(rdram, ctx, object, model);
    }
}

extern "C" void func_8007A36C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    // Offsets each axis by a random amount tied to the radius, in whole units times 1024: with
    // radius 10, x and y move by rand_below(10) − 5 units, and z by that plus 10.
    const int32_t r = MEM_H(shape + s::kRadius);
    const int32_t half_r = quot(r, 2);
    add_word(rdram, shape + s::kX, mul(rand_below(rdram, ctx, r) - half_r, 1024));
    add_word(rdram, shape + s::kY, mul(rand_below(rdram, ctx, r) - half_r, 1024));
    add_word(rdram, shape + s::kZ, mul(rand_below(rdram, ctx, r) - half_r + r, 1024));
}

extern "C" void func_80078858(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(rdram, ctx);
    if (first_frame(rdram, h.object)) {
        const int32_t a = random_angle(rdram, ctx);
        // Upward speed is 51200 plus rand_below(10240); the horizontal speeds come from the same
        // random angle that sets the roll.
        const int32_t vz = rand_below(rdram, ctx, 10240) + 51200;
        int32_t vx = cosine(rdram, static_cast<uint32_t>(a)), vy = sine(rdram, static_cast<uint32_t>(a));
        MEM_H(h.pose + po::kRoll) = static_cast<int16_t>(a);
        MEM_H(h.pose + po::kPitch) = static_cast<int16_t>(random_angle(rdram, ctx));
        MEM_H(h.pose + po::kHeading) = static_cast<int16_t>(random_angle(rdram, ctx));
        // Before the speed is quartered, the start point is pushed along that direction by a
        // random multiple below 10 of its cosine and sine.
        add_word(rdram, h.shape + s::kX, mul(rand_below(rdram, ctx, 10), vx));
        add_word(rdram, h.shape + s::kY, mul(rand_below(rdram, ctx, 10), vy));
        vx = quot(vx, 4);
        vy = quot(vy, 4);
        set_vel(rdram, h.shape, vx, vy, vz);
        add_half(rdram, h.shape + s::kLife, rand_below(rdram, ctx, 20));
        for (const uint32_t spin : {4u, 8u}) {
            const int32_t r = rand_below(rdram, ctx, 100);
            // Spin rates: a draw of 70 gives 20 and a draw of 30 gives −70, so the rates run 0..49
            // or −100..−51.
            MEM_W(h.m + spin) = r >= 50 ? r - 50 : r - 100;
        }
        // m keeps the start height at 0 and the last vertical speed at 0x0C.
        MEM_W(h.m) = MEM_W(h.shape + s::kZ);
        MEM_W(h.m + 0x0C) = vz;
    }
    // A trail effect spawns on every fourth life value.
    if ((MEM_H(h.shape + s::kLife) & 3) == 0) {
        spawn_at(rdram, ctx, h.shape, obj::kind::kEffect, 35);
    }
    // On contact (flag 0x5A) with vertical speed under 1025, the piece bounces with 70% of the
    // previous frame's vertical speed reversed, so −2000 becomes 1400, and both spins lose a
    // tenth.
    if (MEM_BU(h.shape + s::k0x5A) != 0 && MEM_W(h.shape + s::kVelZ) < 1025) {
        MEM_BU(h.shape + s::k0x5A) = 0;
        MEM_W(h.shape + s::kVelZ) = -quot(mul(70, MEM_W(h.m + 0x0C)), 100);
        MEM_W(h.m + 4) = quot(mul(MEM_W(h.m + 4), 9), 10);
        MEM_W(h.m + 8) = quot(mul(MEM_W(h.m + 8), 9), 10);
    }
    // Stored every frame, so the next bounce uses the speed from before contact.
    MEM_W(h.m + 0x0C) = MEM_W(h.shape + s::kVelZ);
    add_half(rdram, h.pose + po::kRoll, MEM_W(h.m + 4));
    add_half(rdram, h.pose + po::kHeading, MEM_W(h.m + 8));
    add_half(rdram, h.shape + s::kLife, -1);
    const int32_t life = MEM_H(h.shape + s::kLife);
    // The last 11 frames fade out: life 11 gives alpha 220, and life 1 gives 20.
    if (life < 12) {
        MEM_H(h.shape + s::kAlpha) = static_cast<int16_t>(life * 20);
    }
    // At the end an effect replaces the removed piece.
    if (life <= 0) {
        spawn_at(rdram, ctx, h.shape, obj::kind::kEffect, 6);
        remove(rdram, h.object);
    }
}

extern "C" void func_80078C28(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(rdram, ctx);
    const uint32_t player2 = MEM_WU(obj::kPlayer2);
    // Both players are tested every frame, before the first-frame set-up.
    const bool stomped =
        stomps(rdram, ctx, MEM_WU(obj::kPlayer1), h.object) || (player2 != 0 && stomps(rdram, ctx, player2, h.object));
    if (first_frame(rdram, h.object)) {
        // The rest height and angles are kept at 4, 8 and 0x0C so the block can be pinned in
        // place.
        MEM_W(h.m + 4) = MEM_W(h.shape + s::kZ);
        MEM_W(h.m + 8) = MEM_H(h.pose + po::kRoll);
        MEM_W(h.m + 0x0C) = MEM_H(h.pose + po::kPitch);
        MEM_W(h.m + 0x10) = MEM_W(h.shape + s::kZ);
        MEM_W(h.m + 0x14) = 0;
    }
    // Entering a gate zone zeroes life, so the next stomp breaks the block at once.
    if (MEM_BU(h.object + obj::kByteE2) == 1 && MEM_W(h.object + obj::kWordD0) == 0) {
        MEM_H(h.shape + s::kLife) = 0;
    }
    MEM_BU(h.shape + s::k0x5D) = 0;
    // A block that is not stomped is pinned to its rest height and angles every frame.
    if (!stomped) {
        MEM_W(h.shape + s::kZ) = MEM_W(h.m + 4);
        MEM_H(h.pose + po::kRoll) = static_cast<int16_t>(MEM_W(h.m + 8));
        MEM_H(h.pose + po::kPitch) = static_cast<int16_t>(MEM_W(h.m + 0x0C));
        return;
    }
    const Models models = piece_models(rdram, ctx, h.object);
    // Each stomped frame takes one life: a block with life 3 gives two frames of chips and breaks
    // on the third.
    add_half(rdram, h.shape + s::kLife, -1);
    if (MEM_H(h.shape + s::kLife) <= 0) {
        // Breaking spawns eight pieces: each of the four piece models, each paired with a piece of
        // the common model.
        for (uint32_t k = 0; k < 4; k++) {
            piece_at(rdram, ctx, h.shape, models.at[k]);
            piece_at(rdram, ctx, h.shape, models.at[4]);
        }
        for (uint32_t k = 0; k < 4; k++) {
            // Four dust effects at the kDustOffsets x, y pairs around the block, at its height and
            // in its region.
            spawn_in_region(rdram, ctx, add(MEM_W(h.shape + s::kX), MEM_W(kDustOffsets + 8 * k)),
                            add(MEM_W(h.shape + s::kY), MEM_W(kDustOffsets + 8 * k + 4)), MEM_W(h.shape + s::kZ),
                            obj::kind::kEffect, 36, MEM_H(h.shape + s::kRegion));
        }
        sound_for(rdram, ctx, 466, h.object);
        remove(rdram, h.object);
    } else {
        // A stomp that does not break the block gives 2 or 3 common-model pieces (2 plus
        // rand_below(2)), dust, and a sound from 464..465.
        const int32_t n = 2 + rand_below(rdram, ctx, 2);
        for (int32_t k = 0; k < n; k++) {
            piece_at(rdram, ctx, h.shape, models.at[4]);
        }
        spawn_at(rdram, ctx, h.shape, obj::kind::kEffect, 36);
        random_sound(rdram, ctx, 464, 465, h.object);
    }
}

extern "C" void func_8007A430(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(rdram, ctx);
    if (first_frame(rdram, h.object)) {
        // First frame: three damping halfwords set to 993, life 10, landing flag cleared.
        for (const uint32_t damping : {s::k0x44, s::kLimitA, s::kLimitB}) {
            MEM_H(h.shape + damping) = 993;
        }
        MEM_H(h.shape + s::k0x68) = 10;
        MEM_H(h.shape + s::kLife) = 10;
        MEM_W(h.m + 0x14) = 0;
        const int32_t link2 = link_of(rdram, MEM_WU(h.object + obj::kPlacement), 2);
        // The rock heads for the home position of its link-2 entry; with no link, object or home,
        // the direction words are not set here.
        const uint32_t target = link2 == -1 ? 0 : entry_object(rdram, ctx, link2);
        const uint32_t home = target == 0 ? 0 : MEM_WU(target + obj::kHome);
        if (home != 0) {
            StackFrame frame(ctx, 0x20);
            const uint32_t v = frame.base() + 0x10;
            for (uint32_t i = 0; i < 3; i++) {
                MEM_WU(v + 4 * i) = MEM_WU(home + 4 * i) - MEM_WU(h.shape + s::kX + 4 * i);
            }
            set_reg32(ctx, a0, v);
            set_reg32(ctx, a1, v);
            // kNormalise is given the same vector as source and destination, so it works in place;
            // each axis is then multiplied by 44.
            func_8005D180(rdram, ctx);
            for (uint32_t i = 0; i < 3; i++) {
                MEM_W(h.m + 4 * i) = mul(MEM_W(v + 4 * i), 44);
            }
        }
    }
    const int32_t moved = MEM_W(h.shape + s::k0x28);
    // Moving more than 500 re-arms the landing sound.
    if (moved > 500) {
        MEM_W(h.m + 0x14) = 0;
    }
    // The landing sound plays once per re-arm: other sounds on the rock stop, then 731 plays with
    // one of 732..735.
    if (MEM_BU(h.shape + s::k0x5A) != 0 && MEM_W(h.m + 0x14) == 0) {
        stop_sounds_with(rdram, ctx, h.object, 255);
        sound_for(rdram, ctx, 731, h.object);
        random_sound(rdram, ctx, 732, 735, h.object);
        MEM_W(h.m + 0x14) = 1;
    }
    // Only x and y take the stored direction; z is not moved here.
    add_word(rdram, h.shape + s::kX, MEM_W(h.m));
    add_word(rdram, h.shape + s::kY, MEM_W(h.m + 4));
    // The roll changes by five times the distance moved.
    add_half(rdram, h.pose + po::kRoll, -mul(5, moved));
    MEM_H(h.pose + po::kHeading) = static_cast<int16_t>(MEM_H(h.pose + po::kHeading) & 0xFFF);

    const int32_t dx = static_cast<int32_t>(MEM_WU(h.shape + s::kX) - MEM_WU(h.shape + s::kPrevX));
    const int32_t dy = static_cast<int32_t>(MEM_WU(h.shape + s::kY) - MEM_WU(h.shape + s::kPrevY));
    // Turns the heading toward the direction of travel by at most 50 a frame: heading 100 toward
    // 300 gives 150, and toward 20 gives 50; skipped when dx or dy is zero.
    if (dx != 0 && dy != 0) {
        const int32_t angle =
            static_cast<int32_t>(call2(rdram, ctx, kAngleOf, static_cast<uint32_t>(dy), static_cast<uint32_t>(dx)));
        const int32_t want = -angle & 0xFFF;
        const int32_t heading = MEM_H(h.pose + po::kHeading);
        int32_t next = want - heading < 51 ? want : heading + 50;
        next = std::max(next, heading - 50);
        MEM_H(h.pose + po::kHeading) = static_cast<int16_t>(next);
    }
    // Every tenth frame a dust puff lasting 25 frames appears below the rock, and 0x68 goes back
    // to 10.
    if (MEM_W(obj::kFrameCounter) % 10 == 0) {
        const uint32_t dust = spawn_raised(rdram, ctx, h.shape, -MEM_H(h.shape + s::kRadius), obj::kind::kEffect, 42);
        if (dust != 0 && shape_of(rdram, dust) != 0) {
            MEM_H(shape_of(rdram, dust) + s::kLife) = 25;
        }
        MEM_H(h.shape + s::k0x68) = 10;
    }
    // Models are read before the object is removed; then four jittered dust puffs and four
    // jittered common pieces are spawned, with sound 731 on the first piece.
    if (MEM_H(h.shape + s::kLife) < 1) {
        const Models models = piece_models(rdram, ctx, h.object);
        remove(rdram, h.object);
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t dust = spawn_at(rdram, ctx, h.shape, obj::kind::kEffect, 42);
            if (dust != 0 && shape_of(rdram, dust) != 0) {
                jitter(rdram, ctx, dust);
                MEM_H(shape_of(rdram, dust) + s::kLife) = 25;
            }
            const uint32_t piece = piece_at(rdram, ctx, h.shape, models.at[4]);
            if (piece != 0 && shape_of(rdram, piece) != 0) {
                jitter(rdram, ctx, piece);
                if (k == 0) {
                    sound_for(rdram, ctx, 731, piece);
                }
            }
        }
    }
}

extern "C" void func_8007A7C0(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(rdram, ctx);
    if (first_frame(rdram, h.object)) {
        // The pitch rate is 20 plus rand_below(30); the heading is fully random.
        MEM_H(h.pose + po::kRatePitch) = static_cast<int16_t>(rand_below(rdram, ctx, 30) + 20);
        MEM_H(h.pose + po::kHeading) = static_cast<int16_t>(rand16(rdram, ctx));
    }
    MEM_H(h.shape + s::k0x68) = 10;
    const int32_t floor = MEM_W(h.shape + s::kFloor);
    // The rock keeps falling while it is at least 153600 above the floor; the subtraction is
    // unsigned, and its result is compared as signed.
    if (static_cast<int32_t>(MEM_WU(h.shape + s::kZ) - 153600u) >= floor) {
        return;
    }
    remove(rdram, h.object);
    // 5 to 11 splashes, each at floor height, with horizontal speeds of (rand_below(40) − 20) ×
    // 1024, rising at (rand_below(20) + 20) × 1024, with life rand_below(10) + 15.
    const uint32_t n = rand16(rdram, ctx) % 7 + 5;
    random_sound(rdram, ctx, 637, 638, h.object);
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t splash = spawn_in_region(rdram, ctx, MEM_W(h.shape + s::kX), MEM_W(h.shape + s::kY), floor,
                                                obj::kind::kEffect, 42, MEM_H(h.shape + s::kRegion));
        const uint32_t at = splash == 0 ? 0 : shape_of(rdram, splash);
        if (at != 0) {
            MEM_W(at + s::kVelX) = (rand_below(rdram, ctx, 40) - 20) * 1024;
            MEM_W(at + s::kVelY) = (rand_below(rdram, ctx, 40) - 20) * 1024;
            MEM_W(at + s::kVelZ) = (rand_below(rdram, ctx, 20) + 20) * 1024;
            MEM_H(at + s::kLife) = static_cast<int16_t>(rand_below(rdram, ctx, 10) + 15);
        }
    }
}

extern "C" void func_800786C0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object), m = MEM_WU(object + obj::kScratch);
    const uint32_t d = MEM_WU(object + obj::kPlacement);
    const int32_t interval = MEM_H(d + pp::kParamA);
    if (first_frame(rdram, object)) {
        // The first drop comes after a random count below kParamA.
        MEM_W(m) = rand_below(rdram, ctx, interval);
    }
    add_word(rdram, m, -1);
    if (MEM_W(m) >= 0) {
        return;
    }
    // Reach is kParamB × 15.8: 100 gives 1580.
    const int32_t reach = quot(mul(MEM_H(d + pp::kParamB), 158), 10);
    MEM_W(m) = rand_below(rdram, ctx, interval);
    set_reg32(ctx, a0, shape);
    func_80060A20(rdram, ctx);
    // No drop unless func_80060A20's value for the shape is under the reach; the timer restarts
    // either way.
    if (reg32s(ctx, v0) >= reach) {
        return;
    }
    int32_t r = rand_below(rdram, ctx, reach);
    if (r < reach) {
        r += rand_below(rdram, ctx, quot(reach, 2));
    }
    // The piece lands at a random angle and distance r from the shape, with cosine and sine times
    // r scaled down by 16.
    const uint32_t a = rand16(rdram, ctx) & 0xFFF;
    const uint32_t made = spawn_in_region(rdram, ctx, add(MEM_W(shape + s::kX), mul(cosine(rdram, a), r) >> 4),
                                          add(MEM_W(shape + s::kY), mul(sine(rdram, a), r) >> 4), MEM_W(shape + s::kZ),
                                          obj::kind::kPiece, 51, MEM_H(shape + s::kRegion));
    // The model is only given when the piece got both a shape and a pose.
    if (made != 0 && shape_of(rdram, made) != 0 && pose_of(rdram, made) != 0) {
        give_model(rdram, ctx, made, MEM_HU(d + pp::kModel));
    }
}

extern "C" void func_800790E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t m = MEM_WU(object + obj::kScratch), d = MEM_WU(object + obj::kPlacement);
    // The counter starts at 0 on the first frame and rises by one each later frame.
    if (first_frame(rdram, object)) {
        MEM_W(m) = 0;
    } else {
        add_word(rdram, m, 1);
    }
    // Fires when the counter passes kParamA and then restarts at 0: with kParamA 10 the first
    // spawn is on frame 12, and then every 11 frames.
    if (MEM_W(m) > MEM_H(d + pp::kParamA)) {
        MEM_W(m) = 0;
        call1(rdram, ctx, kForcedSpawn, static_cast<uint32_t>(link_of(rdram, d, 3)));
    }
}
