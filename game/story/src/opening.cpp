/*
 * Plays the opening pictures and resets the title state. Each call of func_80006CF0 advances a
 * phase counter: phases -3 to -1 only set up over three calls, 0 fades the first picture in, 1
 * fades the second in over it, 2 fades the second out, and 3 calls the title start values and
 * returns to -3. Drawing phases count the timer down and draw both pictures with their current
 * alpha. Two smaller entries do nothing or end a port's rumble.
 */
#include <initializer_list>

#include <game/story/functions.h>

using namespace game;
using namespace game::story;

namespace {

constexpr uint32_t kListCursor = 0x801D06C0;
constexpr uint32_t kState3D = 0x80023E68;
constexpr uint32_t kState2D = 0x80021364;
constexpr uint32_t kCycleType = 0x8002389C;
constexpr uint32_t kAlphaCompare = 0x80023924;
constexpr uint32_t kRenderMode = 0x80023968;
constexpr uint32_t kCombiner = 0x800239CC;
constexpr uint32_t kDrawImage = 0x8000C480;
constexpr uint32_t kEndRumble = 0x8002D87C;
constexpr uint32_t kFullAlpha = 255;
constexpr uint32_t kFadeStep = 16;
constexpr uint32_t kHold = 60;

// Loads the arguments into a0, a1 and so on in order, then calls the function at addr.
void call_with(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args) {
    int reg = mips_reg::a0;
    for (uint32_t value : args) set_reg32(ctx, reg++, value);
    call_function(rdram, ctx, addr);
}

// Writes a two-word command at the list cursor with the alpha in the low byte of the second word,
// and advances the cursor by 8.
void primitive_colour(uint8_t* rdram, uint32_t alpha) {
    const uint32_t cursor = MEM_WU(kListCursor);
    MEM_WU(cursor) = 0xFA000000;
    MEM_WU(cursor + 4) = 0xFFFFFF00 | (alpha & 0xFF);
    MEM_WU(kListCursor) = cursor + 8;
}

void picture(uint8_t* rdram, MipsContext* ctx, uint32_t alpha, uint32_t id) {
    primitive_colour(rdram, alpha);
    // The colour command is written even at alpha 0, but the image is drawn only when it is
    // nonzero.
    if (alpha != 0) call_with(rdram, ctx, kDrawImage, {0, 0, id});
}

} // namespace

extern "C" void func_80006CF0(uint8_t* rdram, MipsContext* ctx) {
    // Start on either of the first two ports skips a hold.
    const bool start = ((MEM_HU(kPortButtons) | MEM_HU(kPortButtons + 2)) & kStartButton) != 0;
    const int32_t phase = static_cast<int32_t>(MEM_WU(kOpeningPhase));
    switch (phase) {
    case -3:
        MEM_BU(kFadeDirection) = 0;
        MEM_HU(kFadeLevel) = 0;
        MEM_WU(kOpeningPhase) = static_cast<uint32_t>(-2);
        return;
    case -2: MEM_WU(kOpeningPhase) = static_cast<uint32_t>(-1); return;
    // The timer starts at 60; with no Start, phase 0 ends on its 61st call, when the check sees 0
    // before the decrement.
    case -1:
        MEM_WU(kOpeningTimer) = kHold;
        MEM_WU(kOpeningPhase) = 0;
        return;
    case 0: {
        const int32_t alpha = static_cast<int32_t>(MEM_WU(kFirstAlpha)) + kFadeStep;
        MEM_WU(kFirstAlpha) = static_cast<uint32_t>(alpha);
        // 16 steps of 16 reach 256 and clamp to 255; each later call adds 16 again and clamps, so
        // the hold check repeats on every call.
        if (alpha >= 256) {
            MEM_WU(kFirstAlpha) = kFullAlpha;
            if (start || MEM_WU(kOpeningTimer) == 0) {
                MEM_WU(kOpeningTimer) = kHold;
                MEM_WU(kOpeningPhase) = 1;
            }
        }
        break;
    }
    case 1: {
        const int32_t alpha = static_cast<int32_t>(MEM_WU(kSecondAlpha)) + kFadeStep;
        MEM_WU(kSecondAlpha) = static_cast<uint32_t>(alpha);
        if (alpha >= 256) {
            MEM_WU(kSecondAlpha) = kFullAlpha;
            // Once the second picture is fully shown, the first is hidden.
            MEM_WU(kFirstAlpha) = 0;
            if (start || MEM_WU(kOpeningTimer) == 0) {
                MEM_WU(kOpeningTimer) = kHold;
                MEM_WU(kOpeningPhase) = 2;
            }
        }
        break;
    }
    case 2: {
        const int32_t alpha = static_cast<int32_t>(MEM_WU(kSecondAlpha)) - kFadeStep;
        MEM_WU(kSecondAlpha) = static_cast<uint32_t>(alpha);
        if (alpha < 0) {
            MEM_WU(kSecondAlpha) = 0;
            MEM_WU(kOpeningPhase) = 3;
        }
        break;
    }
    case 3:
        MEM_WU(kOpeningPhase) = static_cast<uint32_t>(-3);
        call_function(rdram, ctx, 0x80059348);
        break;
    default: break;
    }
    // Phases -3 to -1 return before this point, so only drawing phases count down.
    MEM_WU(kOpeningTimer) = MEM_WU(kOpeningTimer) - 1;
    call_function(rdram, ctx, kState3D);
    call_with(rdram, ctx, kCycleType, {0});
    call_function(rdram, ctx, kState2D);
    call_with(rdram, ctx, kAlphaCompare, {0});
    call_with(rdram, ctx, kRenderMode, {0x004049D8, 0x001049D8});
    call_with(rdram, ctx, kCombiner, {2});
    picture(rdram, ctx, MEM_WU(kFirstAlpha), kFirstPicture);
    picture(rdram, ctx, MEM_WU(kSecondAlpha), kSecondPicture);
}

extern "C" void func_80059348(uint8_t* rdram, MipsContext*) {
    // The values include the spring start (-30720), the twinkle countdown (90) and the title frame
    // count (0).
    MEM_WU(0x801D3098) = 0xFFFF8800;
    MEM_BU(0x800A3450) = 22;
    MEM_BU(0x801D3180) = 26;
    MEM_BU(0x801D5D20) = 34;
    MEM_HU(0x801D5D28) = 255;
    MEM_WU(0x802087D0) = 0;
    MEM_WU(0x80082340) = 0;
    MEM_BU(0x8012AAD0) = 0;
    MEM_BU(0x801D5CD8) = 0;
    MEM_BU(0x801D31AD) = 0;
    MEM_BU(0x800A3474) = 0;
    MEM_WU(0x800A3478) = 0;
    MEM_BU(0x801D5D30) = 255;
    MEM_HU(0x801D306C) = 90;
    MEM_BU(0x801D2171) = 0;
    MEM_BU(0x801D536C) = 255;
    MEM_BU(0x801D30A0) = 0;
    MEM_HU(0x801D2C7C) = 0;
    MEM_WU(0x800A1A70) = 0;
}

extern "C" void func_80003F70(uint8_t*, MipsContext*) {}

extern "C" void func_80003F78(uint8_t* rdram, MipsContext* ctx) {
    // Passes only the low byte of a0 on.
    call_with(rdram, ctx, kEndRumble, {reg32(ctx, mips_reg::a0) & 0xFF});
}
