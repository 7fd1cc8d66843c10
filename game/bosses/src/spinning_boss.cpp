// The spinning boss: walks under its scripts, lobs volleys of three at a target in front of
// it, grows dizzy after 200 frames of turning one way, and once its weak spot is spent dies
// in a 250-frame sequence ending in a ring of fragments, a message and its removal.
#include "fight_kit.h"

using namespace game;
using namespace game::bosses;
using namespace game::bosses::fight_kit;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace cr = game::obj::creature;
namespace ps = game::obj::pose;
namespace s = game::bosses::spinner;

namespace {

// The boss's four argument registers, plus its scratch record (slot) and its creature's target,
// which func_80072000 reads before anything else.
struct Boss {
    uint32_t object, shape, ai, pose, slot, target;
};

int32_t word(uint8_t* rdram, const Boss& b, uint32_t field) {
    return MEM_W(b.slot + field);
}
void set_word(uint8_t* rdram, const Boss& b, uint32_t field, int32_t value) {
    MEM_W(b.slot + field) = value;
}
int32_t heading(uint8_t* rdram, const Boss& b) {
    return MEM_H(b.pose + ps::kHeading);
}
// The byte at shape +0x6C is the state that func_80072000 dispatches on.
uint8_t state_of(uint8_t* rdram, const Boss& b) {
    return MEM_BU(b.shape + sh::k0x6C);
}
void set_state(uint8_t* rdram, const Boss& b, uint8_t state) {
    MEM_BU(b.shape + sh::k0x6C) = state;
}
int32_t abs32(int32_t v) {
    return v < 0 ? -v : v;
}

// Runs on the first frame only. It sets state Normal, a volley countdown of 50 and a death
// countdown of 250. It spawns kinds 41 and 47, two kind 45 children with kLife 100 and 101 to tell
// them apart, and kind 44 at model point 8 when the model has that point.
void first_update(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    set_state(rdram, b, s::kNormal);
    set_word(rdram, b, s::kVolley, 50);
    set_word(rdram, b, s::kDeath, 250);
    set_word(rdram, b, s::kTurnSign, 0);
    set_word(rdram, b, s::kDizzy, 0);
    set_word(rdram, b, s::kLastHeading, heading(rdram, b));
    const int32_t x = MEM_W(b.shape + sh::kX), y = MEM_W(b.shape + sh::kY), z = MEM_W(b.shape + sh::kZ);
    spawn_child(rdram, ctx, x, y, z, 6, 41, b.object);
    spawn_child(rdram, ctx, x, y, z, 6, 47, b.object);
    for (int16_t side : {int16_t{100}, int16_t{101}}) {
        const uint32_t claw = spawn_child(rdram, ctx, x, y, z, 6, 45, b.object);
        if (claw != 0 && shape_of(rdram, claw) != 0) {
            MEM_H(shape_of(rdram, claw) + sh::kLife) = side;
        }
    }
    Whole p{};
    if (model_point(rdram, ctx, b.object, 8, p)) {
        spawn_child_at_point(rdram, ctx, p, 6, 44, b.object);
    }
    orbit_reset(rdram, ctx);
}

// Fires three shots from model point 4, at the heading and 100 either side. Horizontal velocity is
// the negated sine and cosine scaled by d/416, so a farther target gets faster shots, and each
// shot rises at 76800. Without the point there is no sound and no shot.
void volley(uint8_t* rdram, MipsContext* ctx, const Boss& b, int32_t d) {
    Whole p{};
    if (!model_point(rdram, ctx, b.object, 4, p)) {
        return;
    }
    sound(rdram, ctx, 621, b.object);
    const int32_t h = heading(rdram, b);
    for (int32_t a : {h - 100, h, h + 100}) {
        const uint32_t shot = spawn_child_at_point(rdram, ctx, p, 6, 48, b.object);
        const uint32_t shot_shape = shot != 0 ? shape_of(rdram, shot) : 0;
        if (shot_shape == 0) {
            continue;
        }
        MEM_W(shot_shape + sh::kVelX) = -mul(sine(rdram, a), d) / 416;
        MEM_W(shot_shape + sh::kVelY) = -mul(cosine(rdram, a), d) / 416;
        MEM_W(shot_shape + sh::kVelZ) = 76800;
    }
}

// State 0: the bearing of the target picks the script; straight ahead the volley countdown
// runs, and a far target gets a volley or the shots move.
void normal(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    // The game reads the target's shape here unchecked; without a target the state waits.
    if (b.target == 0) {
        return;
    }
    const uint32_t target_shape = shape_of(rdram, b.target);
    const int32_t bear = bearing(rdram, ctx, b.shape, target_shape, heading(rdram, b));
    if (MEM_BU(b.object + obj::kSoundCount) == 0) {
        sound(rdram, ctx, 614, b.object);
    }
    // The countdown runs on every Normal frame whatever the bearing, but it only fires within 112
    // of straight ahead.
    set_word(rdram, b, s::kVolley, word(rdram, b, s::kVolley) - 1);
    if (abs32(bear) <= 256) {
        set_word(rdram, b, s::kDizzy, 0);
        // When it runs out it restarts at 50, even if the target is nearer than 201 and nothing
        // fires. Otherwise rand_below(10) above 5 picks the Shots state, and any other value fires
        // a volley.
        if (abs32(bear) <= 112 && word(rdram, b, s::kVolley) <= 0) {
            const int32_t d = flat_distance(rdram, ctx, b.shape, target_shape);
            set_word(rdram, b, s::kVolley, 50);
            if (d >= 201) {
                if (rand_below(rdram, ctx, 10) > 5) {
                    set_state(rdram, b, s::kShots);
                } else {
                    volley(rdram, ctx, b, d);
                }
            }
        } else if (abs32(bear) > 112) {
            // Between 112 and 256 off ahead the turning script runs; more than 256 off picks the
            // behind script.
            set_script(rdram, b.ai, s::kTurnScript, false);
        }
    } else {
        set_script(rdram, b.ai, s::kBehindScript, true);
    }
    common_update(rdram, ctx, b.object, b.shape, b.ai, b.pose);
}

// Four rings of 16 pieces each. Ring k has radius 51200 minus 10240k (51200 down to 20480) and
// sits 153600 plus 102400k above the boss. Piece j is at angle 63k plus 255j, so ring 1, piece 2
// is at 573. Each piece keeps its angle in kLife and the low half of the floor word in +0x68.
void ring_explosion(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    const int32_t x = MEM_W(b.shape + sh::kX), y = MEM_W(b.shape + sh::kY), z = MEM_W(b.shape + sh::kZ);
    const int16_t end_height = static_cast<int16_t>(MEM_WU(b.shape + sh::kFloor));
    for (int32_t k = 0; k < 4; k++) {
        const int32_t r = 51200 - 10240 * k;
        const int32_t raise = 153600 + 102400 * k;
        for (int32_t j = 0; j < 16; j++) {
            const int32_t a = 63 * k + 255 * j;
            const uint32_t piece =
                spawn_free(rdram, ctx, x + sine(rdram, a) * r / 4095, y + cosine(rdram, a) * r / 4095, z + raise, 6, 43,
                           region_of(rdram, b.shape));
            const uint32_t piece_shape = piece != 0 ? shape_of(rdram, piece) : 0;
            if (piece_shape != 0) {
                MEM_H(piece_shape + sh::kLife) = static_cast<int16_t>(a);
                MEM_H(piece_shape + sh::k0x68) = end_height;
            }
        }
    }
}

void raised_blast(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    call_with_args(rdram, ctx, kSpawnRaised,
                   {b.shape, static_cast<uint32_t>(static_cast<int32_t>(MEM_H(b.shape + sh::kRadius))), 6, 102});
}

// Runs on every frame of both dying states, starting from a count of 250. The boss spins 100 a
// frame and every kind 42 object on list 5 is held at kLife 0. It acts on counts 249 (blast and
// ring), 100 (late state), 50 (a second blast) and 0 (kind 58, dead flag and message 51).
void dying(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    add_half(rdram, b.pose + ps::kHeading, 100);
    set_word(rdram, b, s::kDizzy, 0);
    const int32_t c = word(rdram, b, s::kDeath) - 1;
    set_word(rdram, b, s::kDeath, c);
    call_function(rdram, ctx, kDefeatAll);
    for (uint32_t o = list_head(rdram, 5); o != 0; o = MEM_WU(o + obj::list_next(5))) {
        if (is(rdram, o, 6, 42) && shape_of(rdram, o) != 0) {
            MEM_H(shape_of(rdram, o) + sh::kLife) = 0;
        }
    }
    switch (c) {
    case 249:
        sound(rdram, ctx, 623, b.object);
        rumble(rdram, ctx, 10, 100);
        raised_blast(rdram, ctx, b);
        ring_explosion(rdram, ctx, b);
        break;
    case 100:
        set_state(rdram, b, s::kDyingLate);
        sound(rdram, ctx, 623, b.object);
        rumble(rdram, ctx, 10, 200);
        break;
    case 50:
        raised_blast(rdram, ctx, b);
        sound(rdram, ctx, 623, b.object);
        rumble(rdram, ctx, 10, 200);
        break;
    case 0:
        spawn_at_shape(rdram, ctx, b.shape, 6, 58);
        sound(rdram, ctx, 623, b.object);
        set_bits(rdram, b.object + obj::kFlags, obj::flag::kDead);
        message(rdram, ctx, 51);
        rumble(rdram, ctx, 10, 200);
        break;
    default: break;
    }
}

// Dizziness: 200 frames of turning one way make the boss spin on dizzy until the target
// lies ahead again after frame 300; below 200 the frames of turning one way are counted.
void dizziness(uint8_t* rdram, MipsContext* ctx, const Boss& b) {
    int32_t n = word(rdram, b, s::kDizzy);
    if (n < 200) {
        // t is the heading change since the last frame as sext12 returns it. Turning the same way
        // as the stored sign adds one to the count. No turn or a reversal resets it, and a zero
        // turn also stores the sign -1.
        const int32_t t = sext12(heading(rdram, b) - word(rdram, b, s::kLastHeading));
        set_word(rdram, b, s::kDizzy, mul(word(rdram, b, s::kTurnSign), t) < 1 ? 0 : n + 1);
        set_word(rdram, b, s::kTurnSign, t < 1 ? -1 : 1);
        return;
    }
    // The Dizzy state starts once, at exactly 200, with sound 625 and a kind 166 marker with kLife
    // 100 at model point 15.
    if (n == 200) {
        sound(rdram, ctx, 625, b.object);
        set_state(rdram, b, s::kDizzyState);
        Whole p{};
        if (model_point(rdram, ctx, b.object, 15, p)) {
            const uint32_t marker = spawn_child_at_point(rdram, ctx, p, 6, 166, b.object);
            if (marker != 0 && shape_of(rdram, marker) != 0) {
                MEM_H(shape_of(rdram, marker) + sh::kLife) = 100;
            }
        }
    }
    n += 1;
    set_word(rdram, b, s::kDizzy, n);
    // While dizzy, speed is forced to 10240 and the heading keeps turning 164 a frame in the
    // direction that brought the dizziness on.
    MEM_W(b.ai + cr::kSpeed) = 10240;
    add_half(rdram, b.pose + ps::kHeading, mul(word(rdram, b, s::kTurnSign), 164));
    // From a count of 301, dizziness ends when the target's heading offset is under 341 or there
    // is no target. The state then returns to Normal unless the boss is dying.
    if (n > 300) {
        if (b.target != 0) {
            const int32_t r = sext12(static_cast<int32_t>(
                call_with_args(rdram, ctx, kHeadingTo, {b.shape, shape_of(rdram, b.target), b.pose})));
            if (abs32(r) < 341) {
                set_word(rdram, b, s::kDizzy, 0);
            }
        } else {
            set_word(rdram, b, s::kDizzy, 0);
        }
        if (word(rdram, b, s::kDizzy) == 0 && state_of(rdram, b) != s::kDying) {
            set_state(rdram, b, s::kNormal);
        }
    }
}

} // namespace

extern "C" void func_80072000(uint8_t* rdram, MipsContext* ctx) {
    Boss b{reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3), 0, 0};
    b.slot = MEM_WU(b.object + obj::kScratch);
    b.target = MEM_WU(b.ai + cr::kTarget);
    if (first_frame(rdram, b.object)) {
        first_update(rdram, ctx, b);
    }
    // While orbit_step reports true, nothing else runs this frame, including the dizziness count.
    if (orbit_step(rdram, ctx, b.object)) {
        return;
    }
    // A target within flat distance 400 stops the boss, though the dizzy spin later in the frame
    // sets its speed again.
    if (b.target != 0 && flat_distance(rdram, ctx, b.shape, shape_of(rdram, b.target)) < 400) {
        MEM_W(b.ai + cr::kSpeed) = 0;
    }
    switch (state_of(rdram, b)) {
    case s::kNormal: normal(rdram, ctx, b); break;
    case s::kStruck:
    case s::kDizzyState:
        set_script(rdram, b.ai, s::kDizzyScript, false);
        common_update(rdram, ctx, b.object, b.shape, b.ai, b.pose);
        break;
    // These states only clear the dizziness count, and they skip common_update.
    case 18:
    case s::kShots:
    case 26:
    case 27: set_word(rdram, b, s::kDizzy, 0); break;
    case s::kDying:
    // The dying states return before the dizziness step and before the heading is saved.
    case s::kDyingLate: dying(rdram, ctx, b); return;
    default: break;
    }
    dizziness(rdram, ctx, b);
    // Saved after the dizziness step has read it, so the next frame measures exactly one frame's
    // turn.
    set_word(rdram, b, s::kLastHeading, heading(rdram, b));
}
