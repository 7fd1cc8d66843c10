// The hint creature, which speaks one of four rotating hint lines when a near player does the
// right move, and the freed creature, which records its collectible bit when a player comes
// close (or releases a bonus object on a revisit), spirals up and bursts. Also the test of a
// near player's condition that signs and hint creatures share.
#include "flying.h"

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

constexpr uint32_t kOpenMessage = 0x8005FAD8;     // a0 message id
constexpr uint32_t kPlainSound = 0x8005DAA4;      // a0 sound id, no position
constexpr uint32_t kSoundRange = 0x8005DBB8;      // a0 low, a1 high, a2 emitter
constexpr uint32_t kDistance3D = 0x80060528;      // a0, a1 shapes: whole units
constexpr uint32_t kPlayerCondition = 0x8007F9A8; // a0 player, a1 condition
constexpr uint32_t kRandom2Below = 0x8005D3E8;    // a0 bound: the second generator
constexpr uint32_t kMessageOpen = 0x800A0FCC;     // byte
// Both counters run 0, 1, 2, 3 and wrap; next_line adds the counter to the first line of its set.
constexpr uint32_t kLinesWithBit = 0x8009EADC;    // signed byte: counter of lines 46-49
constexpr uint32_t kLinesWithoutBit = 0x8009EADD; // signed byte: counter of lines 61-64
// The number passed as the bit both to the collected test and, on a first release, to
// func_8005F2A4.
constexpr uint32_t kCollectibleNumber = 0x18;     // placement record halfword

// Freed creature data record.
namespace spiral {
// kAngle and kRadius each grow by 200 a frame while spiralling; the centre is the creature's X and
// Y at release.
constexpr uint32_t kAngle = 0x00, kRadius = 0x04, kCentreX = 0x08, kCentreY = 0x0C;
}

uint32_t collectible(uint8_t* rdram, uint32_t object) {
    return MEM_HU(MEM_WU(object + obj::kPlacement) + kCollectibleNumber);
}
bool collected(uint8_t* rdram, MipsContext* ctx, uint32_t b) {
    set_reg32(ctx, a0, b);
    func_8005F088(rdram, ctx);
    return reg32(ctx, v0) != 0;
}
int32_t nearer_player_distance(uint8_t* rdram, MipsContext* ctx, uint32_t shape) {
    set_reg32(ctx, a0, shape);
    func_800461CC(rdram, ctx);
    return reg32s(ctx, v0);
}
void select_animation(uint8_t* rdram, uint32_t object, uint8_t animation) {
    MEM_BU(MEM_WU(object + obj::kAnim) + obj::anim::kRequested) = animation;
}
int32_t rand2_below(uint8_t* rdram, MipsContext* ctx, int32_t n) {
    set_reg32(ctx, a0, static_cast<uint32_t>(n));
    call_function(rdram, ctx, kRandom2Below);
    return reg32s(ctx, v0);
}
void open_message(uint8_t* rdram, MipsContext* ctx, uint32_t id) {
    set_reg32(ctx, a0, id);
    call_function(rdram, ctx, kOpenMessage);
}
void voice(uint8_t* rdram, MipsContext* ctx) {
    // One of sounds 59, 60 or 61 with no position.
    const int32_t r = rand_below(rdram, ctx, 3);
    set_reg32(ctx, a0, static_cast<uint32_t>(59 + r));
    call_function(rdram, ctx, kPlainSound);
}
// The next line of a set: the counter as a signed byte, then (counter + 1) mod 4.
uint32_t next_line(uint8_t* rdram, uint32_t counter, uint32_t first) {
    const int32_t n = MEM_B(counter);
    MEM_B(counter) = static_cast<int8_t>(div_s32(n + 1, 4).remainder);
    return static_cast<uint32_t>(static_cast<int32_t>(first) + n);
}
uint32_t spawn(uint8_t* rdram, MipsContext* ctx, uint32_t shape, int32_t x, int32_t y, int32_t z, uint32_t kind,
               uint32_t type) {
    // Spawns always land in the region of the given shape.
    return spawn_in_region(rdram, ctx, x, y, z, kind, type, half(rdram, shape + s::kRegion));
}

} // namespace

extern "C" void func_8005F3F8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t condition = reg32(ctx, a0), object = reg32(ctx, a1);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    uint32_t result = 0;
    // Only players within 1200 units are asked; the first nonzero answer stops further asking, but
    // a near player answering 0 lets the other one be tried.
    for (uint32_t word : {obj::kPlayer1, obj::kPlayer2}) {
        const uint32_t player = MEM_WU(word);
        if (player == 0 || result != 0) {
            continue;
        }
        set_reg32(ctx, a0, MEM_WU(player + obj::kShape));
        set_reg32(ctx, a1, shape);
        call_function(rdram, ctx, kDistance3D);
        if (reg32s(ctx, v0) < 1200) {
            set_reg32(ctx, a0, player);
            set_reg32(ctx, a1, condition);
            call_function(rdram, ctx, kPlayerCondition);
            result = reg32(ctx, v0);
        }
    }
    // v0 is 0 when no player is near enough or none meets the condition.
    set_reg32(ctx, v0, result);
}

extern "C" void func_8005EDA8(uint8_t* rdram, MipsContext* ctx) {
    // While a message is open nothing is said and the counter stays put; the 0 returned makes the
    // caller keep its animation.
    if (MEM_BU(kMessageOpen) != 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    const uint32_t line = next_line(rdram, kLinesWithoutBit, 61);
    open_message(rdram, ctx, line);
    voice(rdram, ctx);
    set_reg32(ctx, v0, 1);
}

extern "C" void func_8005ED10(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kMessageOpen) != 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    // Same as the other line routine, except the voice starts before the message opens.
    voice(rdram, ctx);
    open_message(rdram, ctx, next_line(rdram, kLinesWithBit, 46));
    set_reg32(ctx, v0, 1);
}

extern "C" void func_80051AAC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    const int32_t d = nearer_player_distance(rdram, ctx, shape);
    if (first_frame(rdram, object) && !collected(rdram, ctx, collectible(rdram, object))) {
        set_half(rdram, shape + s::kAlpha, 150);
        MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) & ~0x2u);
        set_reg32(ctx, a0, object);
        func_8006D474(rdram, ctx);
    }
    // Beyond 200 units of the nearer player nothing is tested, so a hint needs both closeness and
    // condition 1.
    if (d >= 200) {
        return;
    }
    set_reg32(ctx, a0, 1);
    set_reg32(ctx, a1, object);
    func_8005F3F8(rdram, ctx);
    if (reg32(ctx, v0) == 0) {
        return;
    }
    if (half(rdram, shape + s::kAlpha) == 150) {
        func_8005EDA8(rdram, ctx);
    } else {
        func_8005ED10(rdram, ctx);
    }
    // Animation 20 is requested only when a line was actually opened.
    if (reg32(ctx, v0) != 0) {
        select_animation(rdram, object, 20);
    }
}

extern "C" void func_800516A4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    const uint32_t data = MEM_WU(object + obj::kScratch);
    const uint32_t b = collectible(rdram, object);
    const int32_t d = nearer_player_distance(rdram, ctx, shape);
    if (first_frame(rdram, object)) {
        // Alpha 150 is set here only when the bit was already collected.
        if (collected(rdram, ctx, b)) {
            set_half(rdram, shape + s::kAlpha, 150);
        }
        MEM_W(data + spiral::kAngle) = 0;
        MEM_W(data + spiral::kRadius) = 2000;
    }
    // In about one frame of 100, with no sound playing on the object, one of sounds 59 to 61
    // plays.
    if (MEM_BU(object + obj::kSoundCount) == 0 && rand_below(rdram, ctx, 100) == 0) {
        set_reg32(ctx, a0, 59);
        set_reg32(ctx, a1, 61);
        set_reg32(ctx, a2, object);
        call_function(rdram, ctx, kSoundRange);
    }
    // Every 100th frame picks animation 25 or 26 at random.
    if (div_s32(MEM_W(obj::kFrameCounter), 100).remainder == 0) {
        select_animation(rdram, object, rand_below(rdram, ctx, 2) == 0 ? 25 : 26);
    }
    // Life -1 marks a creature not yet released; the release sets 35, the number of spiral frames
    // before the burst.
    const bool waiting = half(rdram, shape + s::kLife) == -1;
    if (waiting && d < 200) {
        MEM_W(data + spiral::kCentreX) = MEM_W(shape + s::kX);
        MEM_W(data + spiral::kCentreY) = MEM_W(shape + s::kY);
        sound_for(rdram, ctx, 62, object);
        MEM_BU(shape + s::k0x6F) = 1;
        set_half(rdram, shape + s::kLife, 35);
        // An uncollected bit is recorded; with the bit already collected a bonus piece of type 143
        // appears 300 units above instead.
        if (!collected(rdram, ctx, b)) {
            set_reg32(ctx, a0, b);
            func_8005F2A4(rdram, ctx);
        } else {
            spawn(rdram, ctx, shape, MEM_W(shape + s::kX), MEM_W(shape + s::kY), add(MEM_W(shape + s::kZ), 300 << 10),
                  obj::kind::kPiece, 143);
        }
    } else if (waiting) {
        return;
    }
    // The spiral and the burst run only while the bit tests as collected.
    if (!collected(rdram, ctx, b)) {
        return;
    }
    select_animation(rdram, object, 25);
    const int32_t x = MEM_W(shape + s::kX), y = MEM_W(shape + s::kY), z = MEM_W(shape + s::kZ);
    if ((MEM_W(obj::kFrameCounter) & 1) == 0) {
        // Sparkles on even frames: x and y offsets of 0..52223 less 25600, about -25 to +26 units,
        // and up to one shape radius below.
        const int32_t sx = add(x, rand2_below(rdram, ctx, 52224) - 25600);
        const int32_t sy = add(y, rand2_below(rdram, ctx, 52224) - 25600);
        const int32_t sz = add(z, -rand_below(rdram, ctx, half(rdram, shape + s::kRadius) * 1024));
        spawn(rdram, ctx, shape, sx, sy, sz, obj::kind::kEffect, 25);
    }
    const uint32_t angle = MEM_WU(data + spiral::kAngle);
    const int32_t radius = MEM_W(data + spiral::kRadius);
    // The radius starts at 2000 and reaches 9000 after 35 frames; the product is shifted down by
    // 10, while the height rises 8192, 8 units, each frame.
    MEM_W(shape + s::kX) = add(MEM_W(data + spiral::kCentreX), mul(sine(rdram, angle), radius) >> 10);
    MEM_W(shape + s::kY) = add(MEM_W(data + spiral::kCentreY), mul(sine(rdram, angle + 1024), radius) >> 10);
    add_word(rdram, data + spiral::kAngle, 200);
    add_word(rdram, data + spiral::kRadius, 200);
    add_word(rdram, shape + s::kZ, 8192);
    add_half(rdram, shape + s::kLife, -1);
    if (half(rdram, shape + s::kLife) != 0) {
        return;
    }
    const int32_t px = MEM_W(shape + s::kX), py = MEM_W(shape + s::kY), pz = MEM_W(shape + s::kZ);
    // Three pieces at the height less one step, at it and above it, with step half the shape
    // radius; a radius of 120 gives 60 units; each piece's 0x68 halfword gets its j.
    const int32_t step = 1024 * (half(rdram, shape + s::kRadius) / 2);
    for (int32_t j = -1; j <= 1; j++) {
        const uint32_t piece = spawn(rdram, ctx, shape, px, py, add(pz, mul(j, step)), obj::kind::kPiece, 180);
        if (piece != 0 && shape_of(rdram, piece) != 0) {
            set_half(rdram, shape_of(rdram, piece) + s::k0x68, j);
        }
    }
    // Twenty sparkles fly out at random headings of 0..4095 with an upward speed of 10240 to
    // 20479; failed spawns are skipped.
    for (int k = 0; k < 20; k++) {
        const uint32_t sparkle = spawn(rdram, ctx, shape, px, py, pz, obj::kind::kEffect, 25);
        if (sparkle == 0 || shape_of(rdram, sparkle) == 0) {
            continue;
        }
        const uint32_t ss = shape_of(rdram, sparkle);
        const uint32_t h = rand16(rdram, ctx) & 4095;
        MEM_W(ss + s::kVelX) = 2 * sine(rdram, h);
        MEM_W(ss + s::kVelY) = 2 * sine(rdram, h + 1024);
        MEM_W(ss + s::kVelZ) = rand_below(rdram, ctx, 10240) + 10240;
    }
    // The creature is removed as soon as the burst is spawned.
    remove(rdram, object);
}
