// Small handlers that give objects a little life: sounds now and then, puffs from model
// points, a sound when they appear; handlers that do nothing; and a shape set-up.
#include "handlers.h"

using namespace game;
using namespace game::creatures::handlers;
using namespace mips_reg;

namespace {

// Added to the frame counter by the child puffer so that its puffs need not fall on the
// frames of the other periodic emitters.
inline constexpr uint32_t kPuffOffset = 3;

// The region is the sign-extended kRegion of the object's own shape.
uint32_t region_of(uint8_t* rdram, uint32_t object) {
    return static_cast<uint32_t>(MEM_H(MEM_WU(object + obj::kShape) + sh::kRegion));
}

void puff_at(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t code, uint32_t type) {
    Point p{};
    if (model_point(rdram, ctx, object, code, p)) {
        spawn_at_point(rdram, ctx, p, 7, type, region_of(rdram, object));
    }
}

// The object is read from a0, so this must run before anything changes a0. Both callers call it
// first.
void sound_on_first(uint8_t* rdram, MipsContext* ctx, uint32_t id) {
    const uint32_t object = reg32(ctx, a0);
    if (is_new(rdram, object)) {
        sound(rdram, ctx, id, object);
    }
}

} // namespace

extern "C" void func_800531B0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    // The radius and centre are rewritten every frame. The sound has a 1-in-100 chance while the
    // object owns no sounds.
    MEM_H(shape + sh::kRadius) = 120;
    MEM_H(shape + sh::kCentre) = 0;
    if (!owns_sounds(rdram, object) && rand_below(rdram, ctx, 100) == 0) {
        sound(rdram, ctx, 375, object);
    }
}

extern "C" void func_80053380(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // Only the counter's low 8 bits are used, so the pattern restarts every 256 frames. Frame 4
    // gives (4+3) % 7 == 0 and puffs.
    if (((frame_counter(rdram) + kPuffOffset) & 0xFF) % 7 != 0) {
        return;
    }
    Point p{};
    if (model_point(rdram, ctx, object, 7, p)) {
        // Model point 7 is shifted left by 10 onto the 1024-per-unit scale.
        spawn_child(rdram, ctx, static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 10),
                    static_cast<int32_t>(static_cast<uint32_t>(p[1]) << 10),
                    static_cast<int32_t>(static_cast<uint32_t>(p[2]) << 10), 7, 77, object);
    }
}

extern "C" void func_80053770(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    if (current_anim(rdram, object) == 25) {
        puff_at(rdram, ctx, object, 13, 29);
    }
}

extern "C" void func_80053844(uint8_t* rdram, MipsContext* ctx) {
    sound_on_first(rdram, ctx, 644);
}

extern "C" void func_80053878(uint8_t* rdram, MipsContext* ctx) {
    sound_on_first(rdram, ctx, 640);
}

extern "C" void func_800538AC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    // The sound is drawn only while animation 7 shows. A second draw picks 659 or 660.
    if (!owns_sounds(rdram, object) && current_anim(rdram, object) == 7 && rand_below(rdram, ctx, 100) == 0) {
        sound(rdram, ctx, rand_below(rdram, ctx, 2) == 0 ? 659 : 660, object);
    }
}

extern "C" void func_80053E70(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    if (call_with_args(rdram, ctx, kMaySound, {object}) != 0) {
        random_sound(rdram, ctx, 363, 366, object);
    }
}

// k0x68 is a cooldown of 30 frames. It only counts down while a player shape exists.
extern "C" void func_80054548(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t player = nearest_player(rdram, ctx, shape);
    if (is_new(rdram, object)) {
        MEM_H(shape + sh::k0x68) = 30;
    }
    const uint32_t ps_ = player != 0 ? MEM_WU(player + obj::kShape) : 0;
    if (ps_ == 0) {
        return;
    }
    if (MEM_H(shape + sh::k0x68) >= 1) {
        MEM_H(shape + sh::k0x68) = static_cast<int16_t>(MEM_H(shape + sh::k0x68) - 1);
        return;
    }
    // After the cooldown, a player within 500 whose k0x28 is at least 13 gets a puff, and the
    // cooldown restarts.
    if (game::creatures::detail::distance_3d(rdram, ctx, shape, ps_) < 500 && MEM_W(ps_ + sh::k0x28) >= 13) {
        puff_at(rdram, ctx, object, 4, 81);
        MEM_H(shape + sh::k0x68) = 30;
    }
}

extern "C" void func_80055B98(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    if (rand_below(rdram, ctx, 250) == 0) {
        sound(rdram, ctx, 375, object);
    }
}

extern "C" void func_800569A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    if (frame_counter(rdram) % 3 == 0) {
        puff_at(rdram, ctx, object, 7, 6);
    }
}

extern "C" void func_80054368(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t spawner = MEM_WU(object + obj::kParent);
    // This runs only on the first frame and only when there is a spawner. It copies the spawner's
    // heading and then clears kParent.
    if (!is_new(rdram, object) || spawner == 0) {
        return;
    }
    MEM_H(MEM_WU(object + obj::kPose) + ps::kHeading) = MEM_H(MEM_WU(spawner + obj::kPose) + ps::kHeading);
    MEM_WU(object + obj::kParent) = 0;
}

// These handlers do nothing.
extern "C" void func_8005327C(uint8_t*, MipsContext*) {}
extern "C" void func_80053E64(uint8_t*, MipsContext*) {}
extern "C" void func_8005500C(uint8_t*, MipsContext*) {}
extern "C" void func_800551B4(uint8_t*, MipsContext*) {}
