// The kind update of players: the flags of the form, the fade-in after a form change, the
// frame update while the form timer runs, and the form-change sequence that fades the player
// and reverts it to its base form.
#include "player_calls.h"

using namespace game;
using namespace game::player;
using namespace mips_reg;
namespace s = game::obj::shape;
namespace pl = game::obj::player;

namespace {

// Runs each frame for a player in its form-timer state, picking one of three paths from shape byte
// 0x6C and the signed timer in state half 0x9C. While 0x6C holds kFadingIn, alpha rises by 20 per
// frame to 255. While the timer is 1..1800 and the player is not reverting, func_800662E0 takes
// over. Otherwise, unless the teleport byte is 19..21, alpha is derived from the timer, revert
// runs once alpha reaches zero, and the timer is decremented and copied into the status record.
// Only that last path counts the timer down.
constexpr uint8_t kFadingIn = 38;
constexpr uint8_t kReverting = 34;

// Drops forms below 5 to 0 and all others to 5, then resets the object on first entry only. It
// then marks the fade-in, requests an animation and restarts the timer at 100, so the fade-in path
// runs next and the 1..1800 path follows it.
void revert(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t state) {
    const uint32_t model = MEM_WU(object + obj::kAnim);
    // Read before the object reset so that the animation playing beforehand can be requested again
    // at the end.
    const uint8_t standing = MEM_BU(model + obj::anim::kCurrent);
    const uint32_t form = MEM_BU(object + obj::kType);
    MEM_BU(object + obj::kType) = static_cast<uint8_t>(form < 5 ? 0 : 5);
    if (MEM_BU(shape + s::k0x6C) != kReverting) {
        // Both flag words are saved around kObjectReset and written back after it, so the reset
        // does not change them.
        const uint32_t flags = MEM_WU(object + obj::kFlags), flags2 = MEM_WU(object + obj::kFlags2);
        call4(rdram, ctx, kObjectReset, object);
        MEM_BU(shape + s::k0x6C) = kReverting;
        MEM_WU(object + obj::kFlags) = flags;
        MEM_WU(object + obj::kFlags2) = flags2;
    }
    MEM_BU(shape + s::k0x6C) = kFadingIn;
    // Animation 69 when shape byte 0x5B is set, otherwise the animation read before the reset.
    MEM_BU(model + obj::anim::kRequested) = MEM_BU(shape + s::k0x5B) != 0 ? 69 : standing;
    call4(rdram, ctx, anim::kStart, object, 1);
    MEM_H(state + pl::kHalf98) = 0;
    MEM_H(state + pl::kHalf9C) = 100;
}

} // namespace

extern "C" void func_800612E8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t state = MEM_WU(object + obj::kPlayer);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    const uint32_t form = MEM_BU(object + obj::kType);

    // Forms 4 and 9 get flag 0x8 set and flag2 0x2000 cleared unless the next-state word is 35;
    // every other case gets the reverse.
    if ((form == 4 || form == 9) && MEM_W(kNextState) != 35) {
        set_flags(rdram, object, 0, obj::flag::k0x8);
        set_flags2(rdram, object, obj::flag2::k0x2000, 0);
    } else {
        set_flags(rdram, object, obj::flag::k0x8, 0);
        set_flags2(rdram, object, 0, obj::flag2::k0x2000);
    }

    const int32_t t = MEM_H(state + pl::kHalf9C);
    const uint32_t effect = MEM_BU(shape + s::kTeleport);
    if (MEM_BU(shape + s::k0x6C) == kFadingIn) {
        const int32_t alpha = MEM_H(shape + s::kAlpha);
        // 236 + 20 would pass 255, so it snaps instead. From 0 alpha goes 20, 40, …, 240, and the
        // next frame sets 255 and clears 0x6C, which ends the fade-in.
        if (alpha >= 236) {
            MEM_H(shape + s::kAlpha) = 255;
            MEM_BU(state + pl::kByteB5) = 0;
            MEM_BU(shape + s::k0x6C) = 0;
        } else {
            MEM_H(shape + s::kAlpha) = static_cast<int16_t>(alpha + 20);
        }
    } else if (t >= 1 && t <= 1800 && MEM_BU(shape + s::k0x6C) != kReverting) {
        // The same object is passed in a0 because func_800662E0 reads its argument from the
        // register.
        set_reg32(ctx, a0, object);
        func_800662E0(rdram, ctx);
    } else if (effect < 19 || effect > 21) {
        MEM_H(pose + obj::pose::kRateRoll) = 0;
        MEM_H(pose + obj::pose::kRatePitch) = 0;
        MEM_H(pose + obj::pose::kRateHeading) = 0;
        call4(rdram, ctx, kEffectOwner, object, pose);
        int32_t e;
        if (t > 0) {
            // For t above 1800 this fades out: t = 1805 gives 250, and from t = 1830 on it is 0.
            // From 1 to 1800 it is at least 300, which is clamped to 255.
            e = 18300 - 10 * t;
        } else if (t == 0) {
            // At exactly zero, byte B5 is set, sound 54 plays and alpha is full.
            MEM_BU(state + pl::kByteB5) = 1;
            call4(rdram, ctx, kPlainSound, 54);
            e = 255;
        } else {
            // Below zero alpha falls 8 per frame: t = -1 gives 247, and t = -32 gives -1, which is
            // clamped to 0.
            e = 8 * t + 255;
        }
        if (e < 0) {
            e = 0;
        }
        bool reverts = MEM_BU(shape + s::k0x6C) == kReverting;
        if (e >= 256) {
            MEM_H(shape + s::kAlpha) = 255;
        } else if (e >= 1) {
            MEM_H(shape + s::kAlpha) = static_cast<int16_t>(e);
        } else {
            MEM_H(shape + s::kAlpha) = 0;
            // Zero alpha reverts only once the timer is zero or negative. At t above 1830 alpha is
            // 0 but the timer keeps counting down.
            reverts = reverts || t <= 0;
        }
        if (reverts) {
            revert(rdram, ctx, object, shape, state);
        }
        set_flags(rdram, object, obj::flag::k0x80, 0);
        // Decremented after revert, so a revert that sets the timer to 100 leaves 99 here.
        const int16_t left = static_cast<int16_t>(MEM_H(state + pl::kHalf9C) - 1);
        MEM_H(state + pl::kHalf9C) = left;
        MEM_H(status_record(rdram, state) + kStatusFormTimer) = left;
    }
    MEM_BU(kHudClear) = 0;
}
