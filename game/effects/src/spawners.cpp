// Objects that throw out other objects: the burst spawners (splash, double puff, rings, the
// orb's random spark, the impacts with their world pieces), and the long-lived emitters of a
// level (vent, fountain, spark source, periodic and random emitters, pulsing hazard), the two
// creature keepers and the region sound source.
#include "common.h"

#include <game/creatures/functions.h>

using namespace game;
using namespace game::fx;
using namespace mips_reg;

namespace {

// func_8006C550: a kind and type at the shape, raised by `rise` whole units.
uint32_t spawn_raised(uint8_t* rdram, MipsContext* ctx, uint32_t shape, int32_t rise, uint32_t kind, uint32_t type) {
    // The rise is passed as the bit pattern of the signed value, so a negative rise reaches
    // func_8006C550 with its bits unchanged.
    return call_args(rdram, ctx, func_8006C550, {shape, static_cast<uint32_t>(rise), kind, type});
}

uint32_t shape_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kShape);
}
// The same kSlot18 word that Spark calls e and Sprite calls d.
uint32_t sprite_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kSlot18);
}

// s of the impacts: the variant byte of the level being entered, less one, as a signed byte.
int32_t world_index(uint8_t* rdram) {
    const uint32_t v = MEM_BU(obj::kVariantTable + MEM_WU(obj::kNextGameState));
    // Variant byte 1 gives 0 and byte 3 gives 2. Byte 0 wraps to 255 and reads as -1, which
    // impact_pieces takes as no world.
    return static_cast<int8_t>(static_cast<uint8_t>(v - 1));
}

// The impacts' pieces of this frame: two kind-6 type-12 objects whose models are the
// table's entries for the world and the frame; then the frame count and the end.
void impact_pieces(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t models) {
    const int32_t s = world_index(rdram);
    const int32_t frame = half(rdram, shape + s::kLife);
    for (uint32_t i = 0; i < 2; i++) {
        const uint32_t c = spawn_at(rdram, ctx, shape, obj::kind::kPiece, 12);
        // A failed spawn or a negative world only skips the model write; the life still advances
        // below.
        if (c != 0 && s >= 0) {
            // Each world owns 32 bytes: eight per frame and four per piece. World 1, frame 2,
            // piece 1 reads models + 32 + 16 + 4 = models + 52.
            const uint32_t at = models + 32 * static_cast<uint32_t>(s) + 8 * static_cast<uint32_t>(frame) + 4 * i;
            MEM_WU(MEM_WU(c + obj::kPose) + obj::pose::kModel) = MEM_WU(at);
        }
    }
    // The life counts up here. Both impact routines set it to 0 on their first frame, so if
    // nothing else changes the life, the object is removed after four calls and eight spawn
    // attempts.
    add_half(rdram, shape + s::kLife, 1);
    if (half(rdram, shape + s::kLife) == 4) {
        remove(rdram, object);
    }
}

// The frame phase of the periodic emitters: the low byte of the stack pointer on entry plus
// the frame counter, unsigned, divisible by the period.
bool on_beat(uint8_t* rdram, MipsContext* ctx, uint32_t period) {
    // A low stack-pointer byte of 0x40 with a frame counter of 76 gives 140, which is a beat for
    // period 20 but not for period 40.
    return ((sp_of(ctx) & 0xFF) + MEM_WU(obj::kFrameCounter)) % period == 0;
}

// Applies the object's wanted-list bits.
void sync_lists(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    // This overwrites a0; every caller has already copied its object out of it.
    set_reg32(ctx, a0, object);
    func_8006D474(rdram, ctx);
}
void clear_list_bits(uint8_t* rdram, uint32_t object, uint16_t bits) {
    // Only the given bits are cleared, and every caller passes 0x400.
    MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) & ~bits);
}

// Creatures of kind 2 and type `type` in list 6, counted up to two.
int creatures_of(uint8_t* rdram, uint32_t type) {
    int count = 0;
    // Stops at the list end or on the second match, whichever comes first; the callers only test
    // whether two were reached.
    for (uint32_t o = MEM_WU(obj::list_head(6)); o != 0 && count < 2;) {
        const uint32_t next = MEM_WU(o + obj::list_next(6));
        if (MEM_BU(o + obj::kKind) == obj::kind::kCreature && MEM_BU(o + obj::kType) == type) {
            count++;
        }
        o = next;
    }
    return count;
}

} // namespace

// ---- Burst spawners -----------------------------------------------------------------------

extern "C" void func_80046B70(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    if (first_frame(rdram, object)) {
        // The height of the first frame is kept in kSurface, and every later spawn uses it instead
        // of the current kZ.
        MEM_WU(shape + s::kSurface) = MEM_WU(shape + s::kZ);
    }
    const uint32_t surface = MEM_WU(shape + s::kSurface);
    if (MEM_BU(object + obj::kType) == 3) {
        call_args(rdram, ctx, func_8006C664, {shape, surface, obj::kind::kPiece, 16, MEM_WU(object + obj::kParent)});
    }
    // 10 plus the low three random bits, so 10..17 kEffect objects of type 2.
    const uint32_t n = (rand16(rdram, ctx) & 7) + 10;
    for (uint32_t i = 0; i < n; i++) {
        spawn_at_height(rdram, ctx, shape, surface, obj::kind::kEffect, 2);
    }
    remove(rdram, object);
}

extern "C" void func_800470AC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::kLife, 10);
    }
    // With the life loaded as 10, only lives 10 and 5 pass this test. That makes two spawns, and
    // the call that takes the life from 1 to 0 removes the object: ten calls in all if nothing
    // else changes the life.
    if (half(rdram, shape + s::kLife) % 5 == 0) {
        spawn_at(rdram, ctx, shape, obj::kind::kEffect, 10);
    }
    add_half(rdram, shape + s::kLife, -1);
    if (half(rdram, shape + s::kLife) == 0) {
        remove(rdram, object);
    }
}

extern "C" void func_80048208(uint8_t* rdram, MipsContext* ctx) {
    // Here a0 is a shape address, not an object. The spawn is placed at it, and this routine
    // removes nothing.
    const uint32_t shape = reg32(ctx, a0);
    const uint32_t c = spawn_at(rdram, ctx, shape, obj::kind::kEffect, 92);
    if (c == 0) {
        return;
    }
    const uint32_t el = static_cast<uint32_t>(rand_below(rdram, ctx, 4096));
    const uint32_t az = static_cast<uint32_t>(rand_below(rdram, ctx, 4096));
    // Elevation and azimuth are drawn separately. cosine(el) sets the horizontal share of x and y,
    // and sine(el) gives z.
    const int32_t x = mul(sine(rdram, az), cosine(rdram, el)) >> 14;
    const int32_t y = mul(cosine(rdram, az), cosine(rdram, el)) >> 14;
    const int32_t z = sine(rdram, el);
    const uint32_t cs = shape_of(rdram, c);
    // Each component is scaled by 5/4 through x + (x >> 2), with X and Y negated, so x of 800
    // becomes -1000.
    MEM_W(cs + s::kVelX) = -(x + (x >> 2));
    MEM_W(cs + s::kVelY) = -(y + (y >> 2));
    MEM_W(cs + s::kVelZ) = z + (z >> 2);
}

extern "C" void func_8004850C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    spawn_at(rdram, ctx, shape_of(rdram, object), obj::kind::kEffect, 6);
    remove(rdram, object);
}

extern "C" void func_80048548(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    uint32_t a = 0;
    for (int i = 0; i < 32; i++) {
        const uint32_t c = spawn_at(rdram, ctx, shape, obj::kind::kEffect, 6);
        if (c == 0) {
            continue;
        }
        const uint32_t cs = shape_of(rdram, c);
        // Unlike func_80048B58, the angle terms are added to whatever velocity the spawn already
        // set.
        add_word(rdram, cs + s::kVelX, cosine(rdram, a));
        add_word(rdram, cs + s::kVelY, sine(rdram, a));
        // a starts at 0 and moves by random steps masked to 0..4095, so the directions are not
        // evenly spread. A failed spawn skips this step, so the next child reuses the same angle.
        a = (a + rand16(rdram, ctx)) & 0xFFF;
    }
    remove(rdram, object);
}

extern "C" void func_80048B58(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    uint32_t a = 0;
    for (int i = 0; i < 24; i++) {
        // Each child is raised by 50, and its velocity is overwritten rather than added to.
        const uint32_t c = spawn_raised(rdram, ctx, shape, 50, obj::kind::kEffect, 23);
        if (c == 0) {
            continue;
        }
        const uint32_t cs = shape_of(rdram, c);
        MEM_W(cs + s::kVelX) = cosine(rdram, a);
        MEM_W(cs + s::kVelY) = sine(rdram, a);
        MEM_W(cs + s::kVelZ) = 0x8C00;
        set_half(rdram, cs + s::kAlpha, 75);
        a = (a + rand16(rdram, ctx)) & 0xFFF;
    }
    remove(rdram, object);
}

extern "C" void func_80048C50(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    if (first_frame(rdram, object)) {
        const int32_t s = world_index(rdram);
        // Life 0 makes impact_pieces start at frame 0 later in this same call.
        set_half(rdram, shape + s::kLife, 0);
        spawn_at(rdram, ctx, shape, obj::kind::kPiece, 11);
        for (int32_t i = 0; i < 2; i++) {
            // The rise is i times the radius: the first child is raised by 0, the second by the
            // full kRadius.
            spawn_raised(rdram, ctx, shape, mul(i, half(rdram, shape + s::kRadius)), obj::kind::kEffect, 34);
        }
        const uint32_t sound =
            MEM_BU(shape + s::k0x5B) == 2 ? 544u : MEM_WU(kImpactSounds + 4 * static_cast<uint32_t>(s));
        sound_for(rdram, ctx, sound, object);
    }
    impact_pieces(rdram, ctx, object, shape, kImpactModels);
}

extern "C" void func_80048DD0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    if (first_frame(rdram, object)) {
        const int32_t s = world_index(rdram);
        spawn_at(rdram, ctx, shape, obj::kind::kEffect, 36);
        uint32_t sound = 544;
        if (MEM_BU(shape + s::k0x5B) != 2) {
            const uint32_t pick = static_cast<uint32_t>(rand_below(rdram, ctx, 2));
            // The table holds two sounds per world, eight bytes a world, so world 2 with pick 1
            // reads kImpactSounds2 + 20.
            sound = MEM_WU(kImpactSounds2 + 8 * static_cast<uint32_t>(s) + 4 * pick);
        }
        sound_for(rdram, ctx, sound, object);
        // This must be set before impact_pieces reads it below.
        set_half(rdram, shape + s::kLife, 0);
    }
    impact_pieces(rdram, ctx, object, shape, kImpactModels2);
}

// ---- Emitters and keepers -------------------------------------------------------------------

extern "C" void func_800471CC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    // While the k0x6F byte is 1, a countdown runs on k0x68. A zero loads 60, the next 60 calls
    // count it down, and the call that reaches 0 clears the byte: 61 calls in all.
    if (MEM_BU(shape + s::k0x6F) == 1) {
        if (half(rdram, shape + s::k0x68) == 0) {
            set_half(rdram, shape + s::k0x68, 60);
        } else {
            add_half(rdram, shape + s::k0x68, -1);
            if (half(rdram, shape + s::k0x68) == 0) {
                MEM_BU(shape + s::k0x6F) = 0;
            }
        }
    }
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::kRadius, 200);
    }
    // The clear and sync repeat on every call while the byte stays 1.
    if (MEM_BU(shape + s::kLeaveList10) == 1) {
        clear_list_bits(rdram, object, 0x400);
        sync_lists(rdram, ctx, object);
    }
    // Keeps the life from running out by putting any value below 2 back to 100.
    if (half(rdram, shape + s::kLife) < 2) {
        set_half(rdram, shape + s::kLife, 100);
    }
    if (on_beat(rdram, ctx, 20)) {
        const uint32_t c = spawn_at(rdram, ctx, shape, obj::kind::kEffect, 12);
        if (c != 0) {
            // The child takes this vent's kSurface.
            MEM_WU(shape_of(rdram, c) + s::kSurface) = MEM_WU(shape + s::kSurface);
        }
    }
}

extern "C" void func_80047528(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    const uint32_t d = MEM_WU(object + obj::kScratch);
    if (first_frame(rdram, object)) {
        // The scratch words hold the phase, the wait length, the wait counter and the floor copied
        // on the first frame.
        MEM_W(d + fountain::kPhase) = 0;
        MEM_W(d + fountain::kPause) = 100;
        MEM_W(d + fountain::kCounter) = 0;
        MEM_WU(d + fountain::kFloor) = MEM_WU(shape + s::kFloor);
    }
    // Phase 0 is the wait: the counter climbs from 0 to kPause, which is 100 calls, and then phase
    // 1 starts a burst.
    if (MEM_W(d + fountain::kPhase) == 0) {
        add_word(rdram, d + fountain::kCounter, 1);
        if (MEM_W(d + fountain::kCounter) == MEM_W(d + fountain::kPause)) {
            MEM_W(d + fountain::kPhase) = 1;
        }
        return;
    }
    // The phase is raised before the test. Phases 2..14 spawn, giving thirteen jets a burst, and
    // the call that reaches 15 resets both phase and counter.
    add_word(rdram, d + fountain::kPhase, 1);
    if (MEM_W(d + fountain::kPhase) < 15) {
        const uint32_t c = spawn_at(rdram, ctx, shape, obj::kind::kEffect, 14);
        // The phase has already advanced, so a failed spawn loses that jet instead of retrying it.
        if (c == 0) {
            return;
        }
        const uint32_t cs = shape_of(rdram, c);
        if (cs != 0) {
            // (rand & 15) * 512 - 4096 spans -4096 to 3584 in steps of 512.
            MEM_W(cs + s::kVelX) = static_cast<int32_t>(rand16(rdram, ctx) & 15) * 512 - 4096;
            MEM_W(cs + s::kVelY) = static_cast<int32_t>(rand16(rdram, ctx) & 15) * 512 - 4096;
            const int32_t next = MEM_W(obj::kNextGameState);
            // Only next game states 7 and 35 get this upward kVelZ; other states keep the spawn's
            // own.
            if (next == 7 || next == 35) {
                MEM_W(cs + s::kVelZ) = 0x11800;
            }
        }
        const uint32_t cd = MEM_WU(c + obj::kScratch);
        if (cd != 0) {
            // The child's first scratch word receives the floor saved on this fountain's first
            // frame.
            MEM_WU(cd + 0) = MEM_WU(d + fountain::kFloor);
        }
        return;
    }
    MEM_W(d + fountain::kPhase) = 0;
    MEM_W(d + fountain::kCounter) = 0;
}

extern "C" void func_80048F30(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    if (!on_beat(rdram, ctx, 40)) {
        return;
    }
    const uint32_t c = spawn_at(rdram, ctx, shape, obj::kind::kEffect, 1);
    if (c == 0) {
        return;
    }
    const uint32_t sprite = sprite_of(rdram, c);
    MEM_BU(sprite + sprite::kColour1) = 255;
    // Only the first two bytes of each colour are set, to 255 and a random byte; the rest keep the
    // spawn's values.
    MEM_BU(sprite + sprite::kColour1 + 1) = static_cast<uint8_t>(rand16(rdram, ctx));
    MEM_BU(sprite + sprite::kColour2) = 255;
    MEM_BU(sprite + sprite::kColour2 + 1) = static_cast<uint8_t>(rand16(rdram, ctx));
    if (rand_below(rdram, ctx, 10) == 0) {
        spawn_at(rdram, ctx, shape, obj::kind::kPiece, 75);
    }
}

extern "C" void func_80048FF0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    if (!first_frame(rdram, object)) {
        if ((MEM_HU(object + obj::kListsWanted) & 0x400) != 0) {
            clear_list_bits(rdram, object, 0x400);
            sync_lists(rdram, ctx, object);
        }
    } else {
        const int32_t a = rand_below(rdram, ctx, 10);
        const int32_t b = rand_below(rdram, ctx, 10);
        // The period is 35 plus the two draws, so draws of 3 and 9 give 47. It goes into k0x68,
        // kept for reloading, and into the life.
        const int32_t period = b + 35 + a;
        set_half(rdram, shape + s::k0x68, period);
        set_half(rdram, shape + s::kLife, period);
    }
    // This routine never lowers the life itself; it fires only on a call that finds the life at
    // exactly 1.
    if (half(rdram, shape + s::kLife) != 1) {
        return;
    }
    // Type 82 emits type 83; every other type emits 39.
    const uint32_t type = MEM_BU(object + obj::kType) == 82 ? 83 : 39;
    const uint32_t c = spawn_at(rdram, ctx, shape, obj::kind::kEffect, type);
    if (c != 0) {
        const uint32_t cs = shape_of(rdram, c);
        // The child's floor and surface sit 0x2800 above this emitter's.
        MEM_WU(cs + s::kFloor) = MEM_WU(shape + s::kFloor) + 0x2800;
        MEM_WU(cs + s::kSurface) = MEM_WU(shape + s::kSurface) + 0x2800;
    }
    set_half(rdram, shape + s::kLife, half(rdram, shape + s::k0x68));
}

extern "C" void func_80049448(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    const uint32_t d = MEM_WU(object + obj::kScratch);
    const uint32_t sprite = sprite_of(rdram, object);
    if (first_frame(rdram, object)) {
        // Scratch holds the on-phase counter, the off-phase counter, and a sound switch that is
        // set when the placement's selector is 1.
        MEM_W(d + hazard::kOn) = 0;
        MEM_W(d + hazard::kOff) = 0;
        MEM_W(d + hazard::kSound) = 0;
        const uint32_t placement = MEM_WU(object + obj::kPlacement);
        if (placement != 0 && MEM_H(placement + placed::kSoundSelector) == 1) {
            MEM_W(d + hazard::kSound) = 1;
        }
        set_half(rdram, shape + s::kAlpha, 128);
    }
    // kOn is read before it is incremented, so the sound plays on the first call of each on phase.
    if (MEM_W(d + hazard::kSound) == 1 && MEM_W(d + hazard::kOn) == 0) {
        sound_for(rdram, ctx, 416, object);
    }
    const int32_t t = MEM_W(d + hazard::kOn);
    MEM_W(d + hazard::kOn) = t + 1;
    // The on phase covers t of 0..100, which is 101 calls. From alpha 16 it takes seven steps of
    // 16 to reach 128, after which k0x68 is held at 5.
    if (t < 101) {
        if (MEM_HU(shape + s::kAlpha) > 127) {
            set_half(rdram, shape + s::k0x68, 5);
        } else {
            // The sprite byte k0x09 moves one step with each alpha step: up while fading in, down
            // while fading out.
            MEM_BU(sprite + sprite::k0x09) = static_cast<uint8_t>(MEM_BU(sprite + sprite::k0x09) + 1);
            add_half(rdram, shape + s::kAlpha, 16);
        }
    } else {
        const int32_t u = MEM_W(d + hazard::kOff);
        MEM_W(d + hazard::kOff) = u + 1;
        // Off calls fade alpha by 16 until it is below 17 (from 128 down to 16 in seven calls) and
        // then zero k0x68. The 52nd off call, where u is 51, resets both counters.
        if (u > 50) {
            MEM_W(d + hazard::kOn) = 0;
            MEM_W(d + hazard::kOff) = 0;
        } else if (half(rdram, shape + s::kAlpha) < 17) {
            set_half(rdram, shape + s::k0x68, 0);
        } else {
            MEM_BU(sprite + sprite::k0x09) = static_cast<uint8_t>(MEM_BU(sprite + sprite::k0x09) - 1);
            add_half(rdram, shape + s::kAlpha, -16);
        }
    }
    const uint16_t lists = MEM_HU(object + obj::kListsWanted);
    // A nonzero k0x68 sets the 0x30 bits of kListsWanted and a zero clears them; the sync runs on
    // every call.
    MEM_HU(object + obj::kListsWanted) =
        static_cast<uint16_t>(half(rdram, shape + s::k0x68) != 0 ? (lists | 0x30) : (lists & ~0x30));
    sync_lists(rdram, ctx, object);
    set_half(rdram, shape + s::kLife, 10);
}

extern "C" void func_80049B60(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    // The life is held at 10 on every call.
    set_half(rdram, shape + s::kLife, 10);
    // No spawn once two type-1 creatures are found, and at most one spawn per call.
    if (creatures_of(rdram, 1) >= 2) {
        return;
    }
    const uint32_t c = call_args(rdram, ctx, func_8006C720, {shape, obj::kind::kCreature, 1, 0});
    if (c == 0) {
        return;
    }
    clear_list_bits(rdram, c, 0x400);
    sync_lists(rdram, ctx, c);
    // The setting is read as a signed half and passed on together with the new creature, after its
    // 0x400 bit has been cleared and synced.
    const int32_t setting = MEM_H(MEM_WU(object + obj::kPlacement) + placed::kCreatureSetting);
    call_args(rdram, ctx, func_80046284, {c, static_cast<uint32_t>(setting)});
}

extern "C" void func_80049D94(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::k0x68, 0);
    }
    set_half(rdram, shape + s::kLife, 10);
    // The call that takes k0x68 to 901 resets it and tries a spawn, so one try every 901 calls;
    // the spawn is skipped if two type-4 creatures exist.
    add_half(rdram, shape + s::k0x68, 1);
    if (half(rdram, shape + s::k0x68) > 900) {
        set_half(rdram, shape + s::k0x68, 0);
        if (creatures_of(rdram, 4) < 2) {
            spawn_at(rdram, ctx, shape, obj::kind::kCreature, 4);
        }
    }
}

extern "C" void func_80049F54(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = shape_of(rdram, object);
    if (first_frame(rdram, object)) {
        set_half(rdram, shape + s::k0x68, rand_below(rdram, ctx, 100) + 150);
    }
    // t is the countdown after this call's decrement, truncated to 16 bits.
    const int32_t t = static_cast<int16_t>(half(rdram, shape + s::k0x68) - 1);
    set_half(rdram, shape + s::kLife, 10);
    set_half(rdram, shape + s::k0x68, t);
    // In C++ the remainder of a negative multiple of 30 is 0, so these sparks keep firing after
    // the countdown falls below zero. That happens while a nonzero kOrbiting byte blocks the
    // reload below.
    if (t % 30 == 0 && rand_below(rdram, ctx, 4) == 0) {
        spawn_at(rdram, ctx, shape, obj::kind::kEffect, 71);
    }
    // When the kOrbiting byte is 0 and the countdown is below 1, it spawns a spark and a type-75
    // piece, then reloads to 150 plus rand_below(100).
    if (MEM_BU(kOrbiting) == 0 && half(rdram, shape + s::k0x68) < 1) {
        spawn_at(rdram, ctx, shape, obj::kind::kEffect, 71);
        spawn_at(rdram, ctx, shape, obj::kind::kPiece, 75);
        set_half(rdram, shape + s::k0x68, rand_below(rdram, ctx, 100) + 150);
    }
}

extern "C" void func_8004A464(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t placement = MEM_WU(object + obj::kPlacement);
    // A null placement returns before the life reset at the end.
    if (placement == 0) {
        return;
    }
    const uint32_t shape = shape_of(rdram, object);
    // Records are kRegionRecordSize bytes apart from the base word at kRegionRecords, indexed by
    // the shape's kRegion half; byte 1 of the record marks the region audible.
    const uint32_t region =
        MEM_WU(obj::kRegionRecords) + obj::kRegionRecordSize * static_cast<uint32_t>(half(rdram, shape + s::kRegion));
    const bool audible = MEM_BU(region + 1) != 0;
    // If no sound is counted and the region is audible, the placed sound is started. If a sound is
    // counted and the region is silent, func_8005DDC4 gets 255 and all bits set.
    if (MEM_B(object + obj::kSoundCount) < 1) {
        if (audible) {
            const int32_t i = MEM_H(placement + placed::kSoundSelector);
            // A selector outside 0..kPlacedSoundCount-1 returns before the life reset.
            if (i < 0 || i >= kPlacedSoundCount) {
                return;
            }
            sound_for(rdram, ctx, MEM_WU(kPlacedSounds + 4 * static_cast<uint32_t>(i)), object);
        }
    } else if (!audible) {
        call_args(rdram, ctx, func_8005DDC4, {object, 255, 0xFFFFFFFFu});
    }
    set_half(rdram, shape + s::kLife, 200);
}
