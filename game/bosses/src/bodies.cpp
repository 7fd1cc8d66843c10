// Script-switching boss bodies and the hovering boss: the behaviour script does most of the
// work; these handlers change scripts on ambush and hurt, throw sparks in the attack, and
// the hovering boss answers each hit point lost with a blast at a fixed place of its arena.
#include "fight_kit.h"

using namespace game;
using namespace game::bosses;
using namespace game::bosses::fight_kit;
using namespace mips_reg;
namespace sh = game::obj::shape;
namespace cr = game::obj::creature;
namespace ps = game::obj::pose;
namespace an = game::obj::anim;
namespace hv = game::bosses::hoverer;

namespace {

// Part and companion types are spawned as children of the body on its first update; ambush and
// hurt are the scripts it switches to.
struct Design {
    uint8_t part_type, companion_type;
    uint32_t ambush, hurt;
    bool second; // func_80073688: flags by animation, the summoning roll, hurt only in 20
};

// Kind 7 type 6 sparks at model points 7 and 8 in the boss's region; a point that can't be found
// is skipped.
void sparks(uint8_t* rdram, MipsContext* ctx, uint32_t boss, uint32_t shape, bool second) {
    for (uint32_t code : {7u, 8u}) {
        Whole p{};
        if (!model_point(rdram, ctx, boss, code, p)) {
            continue;
        }
        if (second) {
            spawn_at_point(rdram, ctx, p, 7, 6, region_of(rdram, shape));
        } else {
            spawn_whole_region(rdram, ctx, p, 7, 6, region_of(rdram, shape));
        }
    }
}

// True when list 0 holds no kind 2 type 26 and no kind 6 type 77 objects.
bool none_alive(uint8_t* rdram) {
    for (uint32_t o = list_head(rdram, 0); o != 0; o = MEM_WU(o + obj::list_next(0))) {
        if (is(rdram, o, 2, 26) || is(rdram, o, 6, 77)) {
            return false;
        }
    }
    return true;
}

void body(uint8_t* rdram, MipsContext* ctx, const Design& d) {
    const uint32_t boss = reg32(ctx, a0), shape = reg32(ctx, a1), ai = reg32(ctx, a2), pose = reg32(ctx, a3);
    // The game reads the target unchecked; a body without one counts it as ahead.
    const uint32_t target = MEM_WU(ai + cr::kTarget);
    const int32_t b = target != 0 ? bearing(rdram, ctx, shape, shape_of(rdram, target), MEM_H(pose + ps::kHeading)) : 0;
    if (first_frame(rdram, boss)) {
        const int32_t x = MEM_W(shape + sh::kX), y = MEM_W(shape + sh::kY), z = MEM_W(shape + sh::kZ);
        spawn_child(rdram, ctx, x, y, z, 6, d.part_type, boss);
        spawn_child(rdram, ctx, x, y, z, 2, d.companion_type, boss);
        MEM_H(shape + sh::k0x68) = 5;
        orbit_reset(rdram, ctx);
    }
    // While the camera orbit step reports running, the body does nothing else.
    if (orbit_step(rdram, ctx, boss)) {
        return;
    }
    const uint8_t a = anim_byte(rdram, boss, an::kCurrent);
    if (d.second) {
        // Animation 26 sets bit 0x1 and stops the frame; any other sets 0x100, the other bit
        // always cleared.
        const uint32_t flags = MEM_WU(boss + obj::kFlags) & ~0x101u;
        if (a == 26) {
            MEM_WU(boss + obj::kFlags) = flags | 0x1;
            return;
        }
        MEM_WU(boss + obj::kFlags) = flags | 0x100;
        // Outside animations 25 and 34 each frame has one chance in 400 to zero 0x68; summoning
        // (animation 26) follows only if none_alive holds.
        if (a != 25 && rand_below(rdram, ctx, 400) == 0 && a != 34) {
            MEM_H(shape + sh::k0x68) = 0;
            if (none_alive(rdram)) {
                request_anim(rdram, boss, 26);
            }
        }
    }
    // Beyond a quarter turn (1024 of 4096) either side counts as behind.
    const bool behind = b > 1024 || b < -1024;
    // Ambush needs animation 7, a wait counter under 50, shape word 0x28 above 30 and the target
    // behind.
    if (a == 7 && MEM_H(ai + cr::kWaitCounter) < 50 && MEM_W(shape + sh::k0x28) > 30 && behind) {
        if (d.second) {
            random_sound(rdram, ctx, 505, 506, boss);
        }
        set_script(rdram, ai, d.ambush, true);
        return;
    }
    if (a == 25) {
        return;
    }
    if (a == 34) {
        sparks(rdram, ctx, boss, shape, d.second);
    }
    // Animation 20 switches to the hurt script in both bodies, 21 only in the first.
    if (a == 20 || (a == 21 && !d.second)) {
        set_script(rdram, ai, d.hurt, true);
    }
}

struct Blast {
    int32_t sound; // 0 for none
    Whole at;
};

// The blast that answers the loss of a hit point, by the hit points left (1 to 9).
constexpr Blast kBlasts[10] = {
    {0, {0, 0, 0}},         {0, {350, 1650, 850}}, {893, {350, 1450, 850}}, {0, {350, 1050, 850}},
    {892, {350, 850, 850}}, {0, {650, 250, 820}},  {891, {350, 1850, 850}}, {0, {790, 2580, 820}},
    {890, {650, 250, 820}}, {0, {350, 1250, 850}},
};

} // namespace

extern "C" void func_80070E4C(uint8_t* rdram, MipsContext* ctx) {
    body(rdram, ctx, {128, 52, bodies::kAmbushScript1, bodies::kHurtScript1, false});
}

extern "C" void func_80073688(uint8_t* rdram, MipsContext* ctx) {
    body(rdram, ctx, {76, 50, bodies::kAmbushScript2, bodies::kHurtScript2, true});
}

// Runs only while flag 0x80 is set, which the defeat clears; it requests animation 7 every frame
// and starts with 10 hit points.
extern "C" void func_80070890(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t boss = reg32(ctx, a0), shape = reg32(ctx, a1), ai = reg32(ctx, a2), pose = reg32(ctx, a3);
    if ((MEM_WU(boss + obj::kFlags) & 0x80) == 0) {
        return;
    }
    const uint32_t slot = MEM_WU(boss + obj::kScratch);
    request_anim(rdram, boss, 7);
    if (first_frame(rdram, boss)) {
        sound(rdram, ctx, 875, boss);
        MEM_H(shape + sh::kLife) = 10;
        MEM_W(slot + hv::kPointsSeen) = 10;
        MEM_W(slot + 0x04) = 0;
        MEM_W(slot + 0x08) = 0;
        MEM_WU(slot + hv::kHeight) = MEM_WU(shape + sh::kZ);
        MEM_WU(hv::kHintTimer) = 0;
        orbit_reset(rdram, ctx);
    }
    if (orbit_step(rdram, ctx, boss)) {
        return;
    }
    const int32_t points = MEM_H(shape + sh::kLife);
    if (points > 0) {
        meter(rdram, ctx, points);
    }
    hint(rdram, ctx, hv::kHintTimer, 6, points);
    // Any change of hit points clears 0x5D, sets the top bit of the second flags and plays the hit
    // reaction, once per change.
    if (points != MEM_W(slot + hv::kPointsSeen)) {
        MEM_W(slot + hv::kPointsSeen) = points;
        MEM_BU(shape + sh::k0x5D) = 0;
        set_bits(rdram, boss + obj::kFlags2, 0x80000000u);
        call_with_args(rdram, ctx, kHitReaction, {boss, shape});
        // At 0 every list-6 creature is defeated and message 55 shows.
        if (points == 0) {
            call_function(rdram, ctx, kDefeatAll);
            message(rdram, ctx, 55);
            clear_bits(rdram, boss + obj::kFlags, 0x80);
        } else if (points > 0 && points < 10) {
            // Indexed by the points left: 10 to 9 blasts at (350, 1250, 850) silently; 9 to 8
            // plays 890 at (650, 250, 820).
            const Blast& blast = kBlasts[points];
            if (blast.sound != 0) {
                sound(rdram, ctx, static_cast<uint32_t>(blast.sound), boss);
            }
            spawn_whole_region(rdram, ctx, blast.at, 7, 56, region_of(rdram, shape));
        }
    }
    // The common creature update runs last on every frame not cut short above.
    common_update(rdram, ctx, boss, shape, ai, pose);
}
