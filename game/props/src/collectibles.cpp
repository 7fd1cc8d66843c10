// Collectibles: the shared look of a token (opacity by player form, sinking in, the rise
// and fade after a pickup, sparkles, bobbing), the blink and settle of a dropped item, the
// large token, the spilled item, the collectible that is handed over by its carrier and
// flies home onto its stand, and the count of a group's collected tiers.
#include "devices.h"

using namespace game;
using namespace game::props;
using namespace game::props::dev;
using namespace mips_reg;

namespace {

// Tokens share one update (func_80079138) that sets opacity and handles sinking, the pickup rise
// and the bob, normally followed by the timer routine. The dropped-item routine adds the blink and
// the stop once the object is nearly still, and the spilled item runs on top of it. A returned
// collectible keeps its home position and angles, a state and a flight frame in the record its
// scratch word points to. During a hand-over, guide_carrier walks the carrier onto its stand and
// sets a shared in-place flag. Once that flag is set, a waiting collectible jumps onto the
// carrier, flies home, sets its placed bit and checks its groups of four and twelve.
constexpr uint32_t kRiseTable = 0x800A548C;  // 21 words, by flight frame; backwards by lifetime
// Equals kRiseTable plus 80, so reading kRiseEnd minus 4 × life gives the first entry at life 20
// and the last at life 0.
constexpr uint32_t kRiseEnd = 0x800A54DC;    // the rise table's entry for lifetime 0
constexpr uint32_t kScaleTable = 0x80094D1C; // words by flight frame
constexpr uint32_t kLastReturned = 0x800A54F8;
constexpr uint32_t kNotInPlace = 0x800A3694;
constexpr uint32_t kHandOver = 0x800A5BCC;
constexpr uint32_t kCarrier = 0x80208840;
constexpr uint32_t kStandPoint = 0x801D305C;
constexpr uint32_t kStandHeading = 0x801D5CD4;
constexpr uint32_t kCarrierInPlace = 0x800A54FC;
constexpr uint32_t kCooldown = 0x800A54E8;
// Set bits in each tier of four within the last returned collectible's group of twelve.
constexpr uint32_t kTierCounts = 0x800A54EC;   // three words: tiers 0, 1, 2
constexpr uint32_t kPlayer2Shown = 0x800A3454; // word
constexpr uint32_t kPlayer1Tiers = 0x801D2A90; // halfwords: tier 2, 1, 0
constexpr uint32_t kPlayer2Tiers = 0x801D2AA6; // halfwords: tier 2, 1, 0

constexpr uint32_t kMode = s::k0x6F;              // 0 idle, 1 just collected, 2 rising and fading
// Offsets in the returned collectible's record. Words 0x00-0x08 hold its home position and
// 0x0C-0x14 its home angles, saved when a hand-over starts.
constexpr uint32_t kState = 0x18, kFlight = 0x1C; // returned collectible's record
// State 1 means flying home; 0 means waiting for a hand-over.
constexpr int32_t kInPlace = 4;

// Handler arguments: object from a0, shape from a1, pose from a3 (a2 is not read), and the record
// from the object's scratch word.
struct Handler {
    uint32_t object, shape, pose, m;
    Handler(uint8_t* rdram, MipsContext* ctx)
        : object(reg32(ctx, a0)), shape(reg32(ctx, a1)), pose(reg32(ctx, a3)), m(MEM_WU(object + obj::kScratch)) {}
};

void or_flags(uint8_t* rdram, uint32_t object, uint32_t bits) {
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | bits;
}
void clear_flags(uint8_t* rdram, uint32_t object, uint32_t bits) {
    MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) & ~bits;
}
// Clears the given bits in the object's wanted-lists mask, then calls func_8006D474 with the
// object.
void drop_lists(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint16_t lists) {
    MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) & ~lists);
    set_reg32(ctx, a0, object);
    func_8006D474(rdram, ctx);
}
bool removed(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kDead) != 0;
}
int32_t random2_below(uint8_t* rdram, MipsContext* ctx, int32_t n) {
    return static_cast<int32_t>(call1(rdram, ctx, kRandom2Below, static_cast<uint32_t>(n)));
}
bool bit_call(uint8_t* rdram, MipsContext* ctx, MipsFunction* f, int32_t bit) {
    set_reg32(ctx, a0, static_cast<uint32_t>(bit));
    f(rdram, ctx);
    return reg32(ctx, v0) != 0;
}
void sparkle_on(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape) {
    spawn_child(rdram, ctx, shape, obj::kind::kEffect, 19, object);
}
void timers(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    func_8006D380(rdram, ctx);
}
void token_update(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    func_80079138(rdram, ctx);
}
// Types 5 and above map back by 5, so types 6 and 1 both give form 1.
int32_t player_form(uint8_t* rdram, uint32_t player) {
    const int32_t form = MEM_BU(player + obj::kType);
    return form >= 5 ? form - 5 : form;
}

// The carrier's walk onto its stand while a hand-over runs.
void guide_carrier(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t carrier = MEM_WU(kCarrier);
    // With no hand-over, the carrier's byte 0x6C returns to 0, undoing the 37 set while guiding.
    if (MEM_W(kHandOver) == 0) {
        if (carrier != 0) {
            MEM_BU(shape_of(rdram, carrier) + s::k0x6C) = 0;
        }
        return;
    }
    if (carrier == 0) {
        return; // a hand-over without its carrier: nothing to guide this frame
    }
    const uint32_t c = shape_of(rdram, carrier);
    // Within 44 of the stand and on the ground, the carrier is held in animation 4 and turned and
    // pulled toward the stand. The animation is restarted only when another one is playing.
    if (distance(rdram, ctx, c, kStandPoint) < 44 && MEM_BU(c + s::k0x5A) != 0) {
        const uint32_t anim = MEM_WU(carrier + obj::kAnim);
        MEM_BU(anim + obj::anim::kRequested) = 4;
        if (MEM_BU(anim + obj::anim::kCurrent) != 4) {
            call2(rdram, ctx, kAnimationStart, carrier, 1);
        }
        const uint32_t pose = pose_of(rdram, carrier);
        int32_t d = angle_diff(MEM_W(kStandHeading), MEM_H(pose + po::kHeading));
        // Turns larger than 4 are cut to a thirtieth, and smaller ones are applied whole: 300
        // turns 10, 3 turns 3.
        if (d > 4 || d < -4) {
            d = quot(d, 30);
        }
        // Each axis closes a seventh of its gap per frame: a gap of 70 moves 10.
        for (uint32_t i = 0; i < 3; i++) {
            const int32_t gap = static_cast<int32_t>(MEM_WU(kStandPoint + 4 * i) - MEM_WU(c + 4 * i));
            add_word(rdram, c + 4 * i, quot(gap, 7));
        }
        add_half(rdram, pose + po::kHeading, d);
        set_vel(rdram, c, 0, 0, 0);
        MEM_BU(c + s::k0x6C) = 37;
    }
    // Recomputed on every call; the hand-over start waits for this to read 1, meaning under 5 from
    // the stand.
    MEM_W(kCarrierInPlace) = distance(rdram, ctx, c, kStandPoint) < 5 ? 1 : 0;
}

// True only if every bit from first to first+count-1 reads set; a count of 0 gives true.
bool group_set(uint8_t* rdram, MipsContext* ctx, int32_t first, int32_t count) {
    for (int32_t i = first; i < first + count; i++) {
        if (!bit_call(rdram, ctx, func_8005F064, i)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" void func_80079138(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    const uint8_t type = MEM_BU(object + obj::kType);
    int32_t alpha = 255;
    // Types 78 to 81 stand for forms 1 to 4. Such a token is opaque when either player has its
    // form and drawn at 64 otherwise. All other types are opaque.
    if (type >= 78 && type <= 81) {
        const int32_t u = type - 77;
        const uint32_t p1 = MEM_WU(obj::kPlayer1), p2 = MEM_WU(obj::kPlayer2);
        const bool first_matches = p1 != 0 && player_form(rdram, p1) == u;
        const bool second_matches = p2 != 0 && player_form(rdram, p2) == u;
        alpha = first_matches || second_matches ? 255 : 64;
    }
    MEM_H(shape + s::kAlpha) = static_cast<int16_t>(alpha);

    const int32_t raise = MEM_W(shape + s::kRaise);
    const int32_t radius = MEM_H(shape + s::kRadius);
    // A negative raise turns on sinking. While Z is above floor + |raise| + radius × 1024, Z drops
    // 10240 per frame.
    if (raise < 0) {
        const int32_t floor = static_cast<int32_t>(MEM_WU(shape + s::kFloor) - static_cast<uint32_t>(raise) +
                                                   static_cast<uint32_t>(radius * 1024));
        if (MEM_W(shape + s::kZ) > floor) {
            add_word(rdram, shape + s::kZ, -10240);
        }
    }
    const int32_t life = MEM_H(shape + s::kLife);
    // Mode 2 is handled before mode 1, so a token just collected starts rising on the next call. Z
    // climbs by the rise-table entry for the current life, times 1024.
    if (MEM_BU(shape + kMode) == 2) {
        add_word(rdram, shape + s::kZ, mul(MEM_W(kRiseEnd - 4 * static_cast<uint32_t>(life)), 1024));
        // While life is above 4, on about half the calls, sparkle effect 25 appears within -25600
        // to 26623 of X and Y and up to a radius below.
        if (life > 4 && (rand2(rdram, ctx) & 1) == 0) {
            const int32_t x = add(MEM_W(shape + s::kX), random2_below(rdram, ctx, 52224) - 25600);
            const int32_t y = add(MEM_W(shape + s::kY), random2_below(rdram, ctx, 52224) - 25600);
            const int32_t z = add(MEM_W(shape + s::kZ), -rand_below(rdram, ctx, radius * 1024));
            spawn_in_region(rdram, ctx, x, y, z, obj::kind::kEffect, 25, MEM_H(shape + s::kRegion));
        }
        // At the end of life, alpha follows it down: 4 gives 240, 1 gives 60 and 0 gives 0.
        MEM_H(shape + s::kAlpha) = static_cast<int16_t>(life <= 4 ? life * 60 : 255);
    }
    // On collection: gravity, integration and fade go off, flag 0x80 goes on and lists 0x0104 are
    // dropped. The token then gets 20 frames of rise in mode 2.
    if (MEM_BU(shape + kMode) == 1) {
        clear_flags(rdram, object, obj::flag::kGravity | obj::flag::kIntegrate | obj::flag::kFade);
        or_flags(rdram, object, obj::flag::k0x80);
        drop_lists(rdram, ctx, object, 0x0104);
        MEM_H(shape + s::kAlpha) = 255;
        MEM_H(shape + s::kLife) = 20;
        MEM_BU(shape + kMode) = 2;
    }
    // Only a fully opaque token sparkles here, with one chance in 35 per call.
    if (MEM_H(shape + s::kAlpha) == 255 && random2_below(rdram, ctx, 35) == 0) {
        sparkle_on(rdram, ctx, object, shape);
    }
    // The bob follows the frame counter through a 32-frame cycle, 128 angle units per frame,
    // adding a sixteenth of the sine to Z.
    const uint32_t angle = (MEM_WU(obj::kFrameCounter) & 31) * 128;
    add_word(rdram, shape + s::kZ, sine(rdram, angle) >> 4);
}

extern "C" void func_800793A4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    if (first_frame(rdram, object)) {
        const int32_t how = MEM_H(shape + s::k0x68);
        // Spawn reasons 1, 3 and 5 in 0x68 start a 90-frame life; other reasons keep theirs.
        if (how == 1 || how == 3 || how == 5) {
            MEM_H(shape + s::kLife) = 90;
        }
    }
    const int32_t life = MEM_H(shape + s::kLife);
    // Flag 0x80 is set, except on frames where life divides evenly by life/10 + 1. Life 89 uses 9
    // and is set, while 81 is cleared. Below 10 the divisor is 1, so the flag stays cleared.
    if (life >= 0 && life <= 89 && MEM_BU(shape + kMode) == 0) {
        if (life % (life / 10 + 1) != 0) {
            or_flags(rdram, object, obj::flag::k0x80);
        } else {
            clear_flags(rdram, object, obj::flag::k0x80);
        }
    }
    set_reg32(ctx, a0, shape + s::kVelX);
    func_8006043C(rdram, ctx);
    // Once func_8006043C gives under 2 for the velocity vector, gravity and integration stop and
    // list 0x0100 is dropped.
    if (reg32s(ctx, v0) < 2) {
        clear_flags(rdram, object, obj::flag::kGravity | obj::flag::kIntegrate);
        drop_lists(rdram, ctx, object, 0x0100);
    }
}

extern "C" void func_800794D0(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(rdram, ctx);
    const uint32_t d = MEM_WU(h.object + obj::kPlacement);
    const uint8_t type = MEM_BU(h.object + obj::kType);
    if (first_frame(rdram, h.object)) {
        // Types 146 to 152 start with a raise of minus twice the radius in 1024ths, which turns on
        // the shared update's sinking.
        if (type >= 146 && type <= 152) {
            MEM_W(h.shape + s::kRaise) = -MEM_H(h.shape + s::kRadius) * 2048;
        }
        // A type-86 token whose param-C bit already reads set through func_8005EFD4 is removed at
        // once.
        if (type == 86 && bit_call(rdram, ctx, func_8005EFD4, MEM_H(d + pp::kParamC))) {
            remove(rdram, h.object);
            return;
        }
        for (const uint32_t scale : {po::kScaleX, po::kScaleY, po::kScaleZ}) {
            MEM_H(h.pose + scale) = 0;
        }
    }
    // Type 164 is checked every frame against its param-B bit through func_8005EED0.
    if (type == 164 && bit_call(rdram, ctx, func_8005EED0, MEM_H(d + pp::kParamB))) {
        remove(rdram, h.object);
        return;
    }
    // Grows from scale 0 to 1024 in four steps of 256, with effect 6 and a sparkle on the first
    // step. In an inactive region it snaps straight to 1024.
    if (MEM_H(h.pose + po::kScaleX) < 1024) {
        if (!region_active(rdram, ctx, h.shape)) {
            for (const uint32_t scale : {po::kScaleX, po::kScaleY, po::kScaleZ}) {
                MEM_H(h.pose + scale) = 1024;
            }
        } else {
            if (MEM_H(h.pose + po::kScaleX) == 0) {
                spawn_at(rdram, ctx, h.shape, obj::kind::kEffect, 6);
                sparkle_on(rdram, ctx, h.object, h.shape);
            }
            for (const uint32_t scale : {po::kScaleX, po::kScaleY, po::kScaleZ}) {
                add_half(rdram, h.pose + scale, 256);
            }
        }
    }
    add_half(rdram, h.pose + po::kHeading, 64);
    token_update(rdram, ctx, h.object);
    timers(rdram, ctx, h.object);
    // If the object is dead after the shared routines, a type-86 token passes its param-C bit to
    // func_8005EFA4.
    if (type == 86 && removed(rdram, h.object)) {
        set_reg32(ctx, a0, static_cast<uint32_t>(MEM_H(d + pp::kParamC)));
        func_8005EFA4(rdram, ctx);
    }
}

// Spilled item: 20 in 0x6A, life 210 and 901 in the three damping fields. Look is 2 for reason 3,
// 0 for reason 5 and 1 otherwise. Its blink only starts once life is down to 89.
extern "C" void func_800796A8(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(rdram, ctx);
    if (first_frame(rdram, h.object)) {
        MEM_H(h.shape + s::k0x6A) = 20;
        MEM_H(h.shape + s::kLife) = 210;
        for (const uint32_t damping : {s::k0x44, s::kLimitA, s::kLimitB}) {
            MEM_H(h.shape + damping) = 901;
        }
        const int32_t how = MEM_H(h.shape + s::k0x68);
        MEM_BU(h.pose + po::kLook) = how == 3 ? 2 : how == 5 ? 0 : 1;
    }
    add_half(rdram, h.pose + po::kHeading, 64);
    set_reg32(ctx, a0, h.object);
    func_800793A4(rdram, ctx);
    token_update(rdram, ctx, h.object);
    timers(rdram, ctx, h.object);
}

extern "C" void func_80079928(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(rdram, ctx);
    const uint32_t d = MEM_WU(h.object + obj::kPlacement);
    const int32_t b = MEM_H(d + pp::kParamC);
    // First frame: a placed collectible (func_8005F064) starts in place and an uncollected one
    // (func_8005EFD4) is removed. A collected one waits in state 0 with flag 0x80 cleared.
    if (first_frame(rdram, h.object)) {
        MEM_W(kLastReturned) = b;
        if (bit_call(rdram, ctx, func_8005F064, b)) {
            MEM_W(h.m + kState) = kInPlace;
        } else if (!bit_call(rdram, ctx, func_8005EFD4, b)) {
            remove(rdram, h.object);
            return;
        } else {
            MEM_W(h.m + kState) = 0;
            clear_flags(rdram, h.object, obj::flag::k0x80);
        }
    }
    if (MEM_W(h.m + kState) == 1) {
        // The vector from the current position to home is built in a stack frame and its length
        // taken. func_8005D180 is then applied to it in place.
        StackFrame frame(ctx, 0x20);
        const uint32_t v = frame.base() + 0x10;
        for (uint32_t i = 0; i < 3; i++) {
            MEM_WU(v + 4 * i) = MEM_WU(h.m + 4 * i) - MEM_WU(h.shape + s::kX + 4 * i);
        }
        set_reg32(ctx, a0, v);
        func_8006043C(rdram, ctx);
        const int32_t length = reg32s(ctx, v0);
        set_reg32(ctx, a0, v);
        set_reg32(ctx, a1, v);
        func_8005D180(rdram, ctx);
        // Within 256 of home, each angle turns toward its saved value: the whole difference when
        // within 32, a tenth of it otherwise. The velocity is 19 times the vector.
        if (length < 256) {
            for (uint32_t i = 0; i < 3; i++) {
                int32_t rate = angle_diff(MEM_W(h.m + 0x0C + 4 * i), MEM_H(h.pose + po::kRoll + 2 * i));
                if (rate > 32 || rate < -32) {
                    rate = quot(rate, 10);
                }
                MEM_H(h.pose + po::kRateRoll + 2 * i) = static_cast<int16_t>(rate);
                MEM_W(h.shape + s::kVelX + 4 * i) = mul(MEM_W(v + 4 * i), 19);
            }
            // Under 10, it snaps to home, sets its placed bit and plays sound 325. Sound 326
            // follows when its group of four is all placed, and sound 327 plus func_8005EA94 when
            // its group of twelve is; for number 17 those are 16-19 and 12-23.
            if (length < 10) {
                for (uint32_t i = 0; i < 3; i++) {
                    MEM_W(h.shape + s::kX + 4 * i) = MEM_W(h.m + 4 * i);
                    MEM_H(h.pose + po::kRoll + 2 * i) = static_cast<int16_t>(MEM_W(h.m + 0x0C + 4 * i));
                    MEM_H(h.pose + po::kRateRoll + 2 * i) = 0;
                }
                set_vel(rdram, h.shape, 0, 0, 0);
                set_reg32(ctx, a0, static_cast<uint32_t>(b));
                func_8005F040(rdram, ctx);
                MEM_W(h.m + kState) = kInPlace;
                sound_for(rdram, ctx, 325, h.object);
                if (group_set(rdram, ctx, b & ~3, 4)) {
                    sound_for(rdram, ctx, 326, h.object);
                }
                if (group_set(rdram, ctx, quot(b, 12) * 12, 12)) {
                    sound_for(rdram, ctx, 327, h.object);
                    func_8005EA94(rdram, ctx);
                }
            }
        } else {
            // Farther out, the first 20 flight frames rise by half the rise-table entry. From
            // frame 20, factor k grows every four frames (0 at 20, 5 at 40, capped at 19 from 96)
            // and drives both the speed and a heading spin of k × 32.
            const int32_t t = MEM_W(h.m + kFlight);
            const int32_t k = std::min(19, quot(t - 20, 4));
            if (t < 20) {
                MEM_W(h.shape + s::kVelZ) = quot(MEM_W(kRiseTable + 4 * static_cast<uint32_t>(t)), 2) * 1024;
            } else {
                for (uint32_t i = 0; i < 3; i++) {
                    MEM_W(h.shape + s::kVelX + 4 * i) = mul(MEM_W(v + 4 * i), k);
                }
                MEM_H(h.pose + po::kRateHeading) = static_cast<int16_t>(k * 32);
            }
            // Scale X and Y follow the scale table by flight frame for as long as X differs from
            // 1024.
            if (MEM_H(h.pose + po::kScaleX) != 1024) {
                const int32_t scale = MEM_W(kScaleTable + 4 * static_cast<uint32_t>(t));
                MEM_H(h.pose + po::kScaleX) = static_cast<int16_t>(scale);
                MEM_H(h.pose + po::kScaleY) = static_cast<int16_t>(scale);
            }
            MEM_W(h.m + kFlight) = t + 1;
        }
        const int32_t x = add(MEM_W(h.shape + s::kX), rand_below(rdram, ctx, 204800) - 100);
        const int32_t y = add(MEM_W(h.shape + s::kY), rand_below(rdram, ctx, 204800) - 100);
        spawn_in_region(rdram, ctx, x, y, MEM_W(h.shape + s::kZ), obj::kind::kEffect, 25, MEM_H(h.shape + s::kRegion));
    }
    // Any collectible not in place sets this shared flag; nothing here clears it.
    if (MEM_W(h.m + kState) != kInPlace) {
        MEM_W(kNotInPlace) = 1;
    }
    // Guiding runs before the start check, so the in-place flag it reads is from this frame.
    guide_carrier(rdram, ctx);

    const uint32_t carrier = MEM_WU(kCarrier);
    // Needs an active hand-over, a carrier in place, this collectible in state 0 and a zero shared
    // cooldown. It saves home, jumps onto the carrier above its centre plus radius, and starts
    // flight frame 0 at zero scale. The cooldown of 60 blocks every collectible from starting
    // while it stays nonzero.
    if (MEM_W(kHandOver) != 0 && carrier != 0 && MEM_W(h.m + kState) == 0 && MEM_W(kCooldown) == 0 &&
        MEM_W(kCarrierInPlace) == 1) {
        const uint32_t c = shape_of(rdram, carrier), cp = pose_of(rdram, carrier);
        for (uint32_t i = 0; i < 3; i++) {
            MEM_W(h.m + 4 * i) = MEM_W(h.shape + s::kX + 4 * i);
            MEM_W(h.m + 0x0C + 4 * i) = MEM_H(h.pose + po::kRoll + 2 * i);
            MEM_W(h.shape + s::kX + 4 * i) = MEM_W(c + 4 * i);
            MEM_H(h.pose + po::kRoll + 2 * i) = MEM_H(cp + po::kRoll + 2 * i);
        }
        add_word(rdram, h.shape + s::kZ, (MEM_H(c + s::kCentre) + MEM_H(c + s::kRadius)) * 1024);
        MEM_W(h.m + kState) = 1;
        MEM_W(h.m + kFlight) = 0;
        MEM_W(kCooldown) = 60;
        MEM_H(h.pose + po::kScaleX) = 0;
        MEM_H(h.pose + po::kScaleY) = 0;
        or_flags(rdram, h.object, obj::flag::k0x80);
        sound_for(rdram, ctx, 324, h.object);
    }
}

extern "C" void func_80079750(uint8_t* rdram, MipsContext* ctx) {
    uint32_t counts[3] = {0, 0, 0};
    const int32_t last = MEM_W(kLastReturned);
    // A negative number names no collectible: its group holds no bits to count.
    if (last >= 0) {
        // Group start is last / 12 × 12. Bits 0-3 past it are tier 0, 4-7 tier 1 and 8-11 tier 2:
        // with last 17, bits 12-15, 16-19 and 20-23.
        const int32_t g = last / 12 * 12;
        for (int32_t i = g; i < g + 12; i++) {
            if (bit_call(rdram, ctx, func_8005EFD4, i)) {
                counts[(i - g) / 4]++;
            }
        }
    }
    for (uint32_t k = 0; k < 3; k++) {
        MEM_WU(kTierCounts + 4 * k) = counts[k];
    }
    // The player tables hold the tiers in reverse, tier 2 first. Player 2's copy is written only
    // when player 1's record exists and player 2 is shown.
    if (MEM_W(obj::kPlayer1Record) != 0) {
        for (uint32_t k = 0; k < 3; k++) {
            MEM_H(kPlayer1Tiers + 2 * k) = static_cast<int16_t>(counts[2 - k]);
        }
        if (MEM_W(kPlayer2Shown) != 0) {
            for (uint32_t k = 0; k < 3; k++) {
                MEM_H(kPlayer2Tiers + 2 * k) = static_cast<int16_t>(counts[2 - k]);
            }
        }
    }
}
