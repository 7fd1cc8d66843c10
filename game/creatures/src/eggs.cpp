// Level objects that wait for a player and turn into something else: an egg that hatches,
// a rock that shakes, falls and breaks, and a bomb whose fuse spark runs along its model.
#include "handlers.h"

using namespace game;
using namespace game::creatures::handlers;
using namespace game::creatures::detail;
using namespace mips_reg;

extern "C" void func_800540D8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    set_reg32(ctx, a0, shape);
    func_8004620C(rdram, ctx);
    const int32_t d = reg32s(ctx, v0);
    // The scratch record holds the shake phase in word 0 and the last random angle in word 4.
    const uint32_t rec = MEM_WU(object + obj::kScratch);
    if (is_new(rdram, object)) {
        MEM_W(rec) = 0;
    }
    if (d < 800) {
        // Each frame in range, the phase advances by the draw plus 100. Roll and pitch take the
        // sine and cosine of the phase divided by 128, so a table value of 4096 tilts by 32.
        MEM_W(rec) = MEM_W(rec) + rand_below(rdram, ctx, 400) + 100;
        const uint32_t phase = MEM_WU(rec);
        MEM_H(pose + ps::kRoll) = static_cast<int16_t>(sine(rdram, phase) / 128);
        MEM_H(pose + ps::kPitch) = static_cast<int16_t>(cosine(rdram, phase) / 128);
        // On every seventh frame the egg spawns a particle at a random angle. It is offset from
        // the shape by 15/4 of the table's sine and cosine values.
        if (frame_counter(rdram) % 7 == 0) {
            const uint32_t a = rand16(rdram, ctx) % 4095;
            MEM_WU(rec + 4) = a;
            spawn_free(rdram, ctx,
                       static_cast<int32_t>(MEM_WU(shape + sh::kX) + static_cast<uint32_t>(sine(rdram, a) * 15 >> 2)),
                       static_cast<int32_t>(MEM_WU(shape + sh::kY) + static_cast<uint32_t>(cosine(rdram, a) * 15 >> 2)),
                       MEM_W(shape + sh::kZ), 7, 41, static_cast<uint32_t>(MEM_H(shape + sh::kRegion)));
        }
    } else {
        MEM_H(pose + ps::kRoll) = 0;
        MEM_H(pose + ps::kPitch) = 0;
    }
    // At 400 or more the egg only shakes. Closer than that, it hatches on this frame.
    if (d >= 400) {
        return;
    }
    const uint32_t hatchling = call_with_args(
        rdram, ctx, kCreate, {MEM_WU(shape + sh::kX), MEM_WU(shape + sh::kY), MEM_WU(shape + sh::kZ) + 0x2800u, 2, 26});
    if (hatchling != 0) {
        // Bit 0x2 is cleared from the wanted lists before relink, so the egg leaves that list.
        MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) & ~0x2);
        relink(rdram, ctx, object);
        const uint32_t own_ai = MEM_WU(object + obj::kCreature);
        const uint32_t their_ai = MEM_WU(hatchling + obj::kCreature);
        // The territory and leash are copied only when both objects have creature records.
        if (own_ai != 0 && their_ai != 0) {
            MEM_WU(their_ai + cr::kTerritory) = MEM_WU(own_ai + cr::kTerritory);
            MEM_WU(their_ai + cr::kLeash) = MEM_WU(own_ai + cr::kLeash);
        }
    }
    const uint32_t shell = spawn_raised(rdram, ctx, shape, MEM_H(shape + sh::kRadius), 6, 165);
    if (shell != 0) {
        const uint32_t shell_shape = MEM_WU(shell + obj::kShape);
        const uint32_t shell_pose = MEM_WU(shell + obj::kPose);
        if (shell_shape != 0) {
            MEM_H(shell_shape + sh::k0x68) = 15;
        }
        if (shell_pose != 0) {
            MEM_H(shell_pose + ps::kHeading) = MEM_H(pose + ps::kHeading);
            MEM_BU(shell_pose + ps::kLook) = MEM_BU(pose + ps::kLook);
        }
    }
    // The egg is killed whether or not the hatchling or the shell could be created.
    kill(rdram, object);
}

extern "C" void func_8005461C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    const uint32_t player = nearest_player(rdram, ctx, shape);
    const uint32_t rec = MEM_WU(object + obj::kScratch);
    if (is_new(rdram, object)) {
        MEM_W(rec) = 0;
        MEM_H(shape + sh::k0x68) = 10;
    }
    // Without a nearest player that has a shape, the rock does nothing this frame.
    const uint32_t ps_ = player != 0 ? MEM_WU(player + obj::kShape) : 0;
    if (ps_ == 0) {
        return;
    }
    const int32_t d = distance_3d(rdram, ctx, shape, ps_);
    // The rock breaks when the player's shape is being touched by this rock or its own k0x5A byte
    // is set.
    const bool broken = MEM_WU(ps_ + sh::kToucher) == object || MEM_BU(shape + sh::k0x5A) != 0;
    if (!broken) {
        // Shaking starts with a player within 500. Once the counter is above 0 it continues
        // regardless of distance.
        if (d < 500 || MEM_W(rec) > 0) {
            const int32_t counter = MEM_W(rec);
            // The counter rises by 800 a frame. It goes 0, 800, … 16000 for 21 frames of bobbing,
            // and at 16800 the rock starts to fall.
            if (counter <= 16000) {
                MEM_W(rec) = counter + 800;
                MEM_WU(shape + sh::kZ) = MEM_WU(shape + sh::kZ) +
                                         static_cast<uint32_t>(sine(rdram, static_cast<uint32_t>(counter + 0x720)) / 6);
            } else {
                // Sound 729 plays only on the first falling frame, before kGravity is set. The
                // counter stays above 16000, so this branch repeats every later frame.
                if ((flags(rdram, object) & obj::flag::kGravity) == 0) {
                    sound(rdram, ctx, 729, object);
                }
                set_flags(rdram, object, obj::flag::kIntegrate | obj::flag::kGravity);
                add_wanted(rdram, object, 0x300);
                relink(rdram, ctx, object);
            }
        }
        return;
    }
    kill(rdram, object);
    sound(rdram, ctx, 730, object);
    // Breaking spawns four 6/134 objects plus two 7/34 objects: one raised by the radius and one
    // at the shape.
    for (int i = 0; i < 4; i++) {
        spawn_at_shape(rdram, ctx, shape, 6, 134);
    }
    spawn_raised(rdram, ctx, shape, MEM_H(shape + sh::kRadius), 7, 34);
    spawn_at_shape(rdram, ctx, shape, 7, 34);
}

extern "C" void func_80055BD0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    const uint32_t rec = MEM_WU(object + obj::kScratch);
    // Word 0 is the current model-point code (22 to 24), word 4 the spark step, and word 8 is
    // zeroed.
    const uint32_t code = rec, step = rec + 4;
    if (is_new(rdram, object)) {
        MEM_W(code) = 22;
        MEM_W(step) = 0;
        MEM_W(rec + 8) = 0;
        sound(rdram, ctx, 854, object);
    }
    if (MEM_W(code) < 25) {
        // Steps 0 to 5 place sparks from point c to point c+1 in fifths, both ends included. The
        // step advances only when both model points exist.
        if (MEM_W(step) < 6) {
            Point p{}, q{};
            const uint32_t c = MEM_WU(code);
            if (model_point(rdram, ctx, object, c, p) && model_point(rdram, ctx, object, c + 1, q)) {
                const int32_t n = MEM_W(step);
                int32_t at[3];
                for (int i = 0; i < 3; i++) {
                    // The span is scaled to 1024 per unit before dividing by 5. With p 0 and q 10,
                    // the span is 2048, and step 3 lands at 6144.
                    const int32_t along = static_cast<int32_t>(static_cast<uint32_t>(q[i] - p[i]) * 1024u) / 5;
                    at[i] = static_cast<int32_t>(static_cast<uint32_t>(p[i]) * 1024u +
                                                 static_cast<uint32_t>(along) * static_cast<uint32_t>(n));
                }
                spawn_free(rdram, ctx, at[0], at[1], at[2], 7, 48, static_cast<uint32_t>(MEM_H(shape + sh::kRegion)));
                MEM_W(step) = n + 1;
            }
        } else {
            // The frame that moves to the next segment spawns no spark.
            MEM_W(code) = MEM_W(code) + 1;
            MEM_W(step) = 0;
        }
    }
    // The explosion runs on the same frame that the code reaches 25, after the segments 22, 23 and
    // 24.
    if (MEM_W(code) >= 25) {
        spawn_at_shape(rdram, ctx, shape, 7, 34);
        spawn_at_shape(rdram, ctx, shape, 6, 11);
        sound(rdram, ctx, 469, object);
        kill(rdram, object);
    }
}
