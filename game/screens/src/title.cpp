// The title and attract screen (state 26).
#include "calls.h"

using namespace game;
using namespace game::screens;

namespace {

// Runs the title screen. func_80059A08 does setup on its first update; after that it advances a
// damped spring in kSpring and kSpringSpeed, handles A or Start from either pad, and after 900
// frames steps kAttractStep through its cycle. func_80059400 reads the spring in pixels to move
// the shadow and logo, and takes its positions from the 20-byte layout record for the current text
// set. It also draws, moves and restarts up to four twinkles in a 32-byte-per-entry array, and
// starts them one at a time after random countdowns.
constexpr uint32_t kSpring = 0x801D3098;      // word, 1/256 pixel
constexpr uint32_t kSpringSpeed = 0x802087D0; // word
constexpr uint32_t kTitleFrames = 0x801D2C7C; // halfword
constexpr uint32_t kFirstFrame = 0x801D31AD;  // byte
constexpr uint32_t kAttractStep = 0x800A3451; // byte, 0..3
constexpr uint32_t kAnimation = 0x801D5D20;   // byte, 34..41
constexpr uint32_t kTwinkles = 0x801D23D0;    // 4 x 32 bytes
constexpr uint32_t kTwinklesStarted = 0x801D2171;
constexpr uint32_t kTwinkleCountdown = 0x801D306C; // halfword
constexpr uint32_t kLayouts = 0x8009D32C;          // 20 bytes per text set
constexpr uint32_t kButtonSequences = 0x8005B70C, kColours = 0x80000E20;
namespace twinkle {
// Byte and word offsets within each 32-byte twinkle record.
constexpr uint32_t kLive = 0x00, kX = 0x04, kY = 0x08, kSpin = 0x0C, kSpinStep = 0x10, kAge = 0x14, kWaveA = 0x18,
                   kWaveB = 0x1C;
}
namespace layout {
// Offsets within each layout record. The two picture numbers are bytes, the rows and the animation
// x are halfwords, and the start point is two words.
constexpr uint32_t kLogo = 0x00, kShadow = 0x01, kLogoRow = 0x02, kShadowRow = 0x04, kAnimX = 0x06, kAnimRow = 0x08,
                   kStartX = 0x0C, kStartY = 0x10;
}

uint32_t random_below(uint8_t* rdram, MipsContext* ctx, uint32_t bound) {
    return call(rdram, ctx, kRandom, {bound});
}

void colours(uint8_t* rdram, MipsContext* ctx, std::initializer_list<uint32_t> prim_env) {
    call_with_args(rdram, ctx, kColours, prim_env);
}

// Starts a twinkle at the layout's start point with a fresh spin and wave.
void restart_twinkle(uint8_t* rdram, MipsContext* ctx, uint32_t t, uint32_t l, uint32_t b_bound) {
    MEM_WU(t + twinkle::kX) = MEM_WU(l + layout::kStartX);
    MEM_WU(t + twinkle::kY) = MEM_WU(l + layout::kStartY);
    MEM_WU(t + twinkle::kAge) = 0;
    MEM_WU(t + twinkle::kSpin) = random_below(rdram, ctx, 4096);
    // A new spin step is drawn only when a twinkle first starts (bound 16); a restart with bound 6
    // keeps the old step.
    if (b_bound == 16) MEM_W(t + twinkle::kSpinStep) = static_cast<int32_t>(random_below(rdram, ctx, 32)) - 16;
    MEM_WU(t + twinkle::kWaveA) = random_below(rdram, ctx, 4096);
    // The wave amplitude bound is 16 on a first start and 6 on each restart, so later flights can
    // swing less.
    MEM_WU(t + twinkle::kWaveB) = random_below(rdram, ctx, b_bound);
}

} // namespace

extern "C" void func_80059A08(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_WU(kScreenPhase) == 0) {
        call(rdram, ctx, kEnterFrontEnd);
        // Only the live flags are cleared; kTwinklesStarted is left as it is.
        for (uint32_t k = 0; k < 4; k++) MEM_BU(kTwinkles + 32 * k + twinkle::kLive) = 0;
        MEM_WU(kScreenPhase) = 1;
        return;
    }
    call(rdram, ctx, kButtonSequences);
    MEM_HU(kTitleFrames) += 1;
    // On the first update after setup, the screen fades in and kDrawing is not set, so drawing
    // begins on the next update.
    if (MEM_BU(kFirstFrame) == 0) {
        MEM_BU(kFirstFrame) = 1;
        call(rdram, ctx, 0x800575FC);
        call(rdram, ctx, kFadeIn);
    } else {
        MEM_BU(kDrawing) = 1;
    }
    // The spring moves position by speed, pulls speed back by position/20, then scales speed by
    // 450/512. For example, position 2560 and speed 0 give a new speed of -128 * 450 / 512, about
    // -112.
    const int32_t position = MEM_W(kSpring) + MEM_W(kSpringSpeed);
    MEM_W(kSpring) = position;
    int32_t speed = MEM_W(kSpringSpeed) + static_cast<int32_t>(div_s32(-position, 20).quotient);
    speed = static_cast<int32_t>(div_s32(speed * 450, 512).quotient);
    MEM_W(kSpringSpeed) = speed;

    // Once leaving, the update only waits for kFadeByte to reach 0; input and the attract cycle
    // are skipped.
    if (MEM_BU(kLeaving) != 0) {
        if (MEM_BU(kFadeByte) == 0) call(rdram, ctx, kMainMenuEntry);
        return;
    }
    // A press on either controller counts.
    const uint32_t pressed = MEM_HU(kPressed) | MEM_HU(kPressed + 2);
    // Presses are ignored while kFadeByte is nonzero.
    if (MEM_BU(kFadeByte) == 0 && (pressed & (kButtonA | kButtonStart)) != 0) {
        call(rdram, ctx, kPlaySound, {3});
        call(rdram, ctx, kFadeOut);
        MEM_BU(kLeaving) = 1;
    }
    if (MEM_HU(kTitleFrames) <= 900) return;
    // Steps 0 and 2 make a request and advance by one; step 1 calls with 0 and goes to 2; step 3
    // calls with 1 and goes back to 0. Any value above 3 does nothing.
    switch (MEM_BU(kAttractStep)) {
    case 0:
    case 2:
        call(rdram, ctx, kRequestMode, {0x80057B88});
        MEM_BU(kAttractStep) += 1;
        break;
    case 1:
        call(rdram, ctx, 0x80056CBC, {0, 0});
        MEM_BU(kAttractStep) = 2;
        break;
    case 3:
        call(rdram, ctx, 0x80056CBC, {1, 0});
        MEM_BU(kAttractStep) = 0;
        break;
    default: break;
    }
}

extern "C" void func_80059400(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kDrawing) == 0) return;
    // Each text set has its own 20-byte layout record.
    const uint32_t l = kLayouts + 20 * MEM_BU(kTextSet);
    // The spring value is kept in 1/256 pixel, so 2560 becomes a 10-pixel offset; the division
    // truncates toward zero.
    const int32_t p = MEM_W(kSpring) / 256;
    const uint32_t frame = MEM_WU(kFrameCounter);
    const int32_t logo_row = MEM_H(l + layout::kLogoRow), anim_x = MEM_H(l + layout::kAnimX);
    const int32_t anim_row = MEM_H(l + layout::kAnimRow);

    call(rdram, ctx, kFrontEndState);
    call(rdram, ctx, kPicture, {0, 0, 18});
    colours(rdram, ctx, {0, 0, 0, 255, 0, 0, 0, 255});
    draw_scaled(rdram, ctx, 160.0f, static_cast<float>(MEM_H(l + layout::kShadowRow) + p), 2.0f, 2.0f,
                MEM_BU(l + layout::kShadow), 1);
    call(rdram, ctx, kFrontEndState);
    call(rdram, ctx, kPicture, {64, static_cast<uint32_t>(logo_row + p), MEM_BU(l + layout::kLogo)});
    // The prompt blinks on for 7 of every 16 frames; x -1 centres it.
    if (frame % 16 < 7) {
        const uint32_t strings = MEM_WU(kStringTables + 4 * MEM_BU(kTextSet));
        call(rdram, ctx, kText, {static_cast<uint32_t>(-1), 208, MEM_WU(strings + 16)});
    }
    colours(rdram, ctx, {255, 255, 255, 180, 128, 128, 128, 100});
    draw_scaled(rdram, ctx, static_cast<float>(anim_x), static_cast<float>(p + logo_row + anim_row - 26), 2.0f, 1.0f,
                MEM_BU(kAnimation), 1);
    colours(rdram, ctx, {255, 255, 0, 200, 255, 64, 0, 200});
    // The sparkle picture runs from 49 to 54, changing every 2 frames.
    draw_scaled(rdram, ctx, static_cast<float>(anim_x - 38), static_cast<float>(p + logo_row + anim_row), 1.0f, 1.0f,
                49 + (frame / 2) % 6);
    if (frame % 4 == 0) {
        const uint8_t next = static_cast<uint8_t>(MEM_BU(kAnimation) + 1);
        // The animation frame cycles from 34 to 41 and advances every 4 frames; 41 + 1 wraps back
        // to 34.
        MEM_BU(kAnimation) = next >= 42 ? 34 : next;
    }

    call(rdram, ctx, kScreenView);
    call(rdram, ctx, kEnvColour, {255, 220, 0, 0});
    call(rdram, ctx, kDrawFlag, {1});
    call(rdram, ctx, kPrimColour, {255, 255, 255, 255});
    for (uint32_t k = 0; k < 4; k++) {
        const uint32_t t = kTwinkles + 32 * k;
        if (MEM_BU(t + twinkle::kLive) == 0) continue;
        uint32_t age = MEM_WU(t + twinkle::kAge);
        // The twinkle's scale pulses with its age, repeating every 64 frames.
        const int32_t s = (sine(rdram, (age % 64) * 64) * 35) >> 12;
        call(rdram, ctx, kModelScale, {static_cast<uint32_t>(s)});
        call_with_args(rdram, ctx, kModel,
                       {MEM_WU(t + twinkle::kX), MEM_WU(t + twinkle::kY), 0, 0, MEM_WU(t + twinkle::kSpin) % 4096, 42});
        age += 1;
        MEM_WU(t + twinkle::kAge) = age;
        // A flight lasts while age * 64 <= 2048, that is, up to age 32; at age 33 the twinkle
        // restarts at the start point.
        if (age * 64 <= 2048) {
            MEM_WU(t + twinkle::kX) += 2048;
            const int32_t a = MEM_W(t + twinkle::kWaveA), b = MEM_W(t + twinkle::kWaveB);
            const int32_t inner = (a * sine(rdram, (age % 128) * 32)) >> 14;
            const int32_t wave = (b * sine(rdram, static_cast<uint32_t>(inner) % 4096)) >> 14;
            // Two nested sines give the wave. Y is the start row plus (age + wave) * 1024, so the
            // twinkle drifts down one unit of 1024 per frame while it wobbles.
            MEM_W(t + twinkle::kY) = MEM_W(l + layout::kStartY) + ((static_cast<int32_t>(age) + wave) << 10);
            MEM_WU(t + twinkle::kSpin) += MEM_WU(t + twinkle::kSpinStep);
        } else {
            restart_twinkle(rdram, ctx, t, l, 6);
        }
    }
    call(rdram, ctx, kDrawFlag, {0});

    const uint8_t started = MEM_BU(kTwinklesStarted);
    if (started < 4) {
        // The countdown is decremented before the test, so a value of 1 starts a twinkle on this
        // frame. Each later one follows after 30 to 89 frames.
        MEM_HU(kTwinkleCountdown) -= 1;
        if (MEM_HU(kTwinkleCountdown) == 0) {
            MEM_HU(kTwinkleCountdown) = static_cast<uint16_t>(random_below(rdram, ctx, 60) + 30);
            const uint32_t t = kTwinkles + 32 * started;
            MEM_BU(t + twinkle::kLive) = 1;
            restart_twinkle(rdram, ctx, t, l, 16);
            // Twinkles start in slot order from 0 to 3; once 4 have started, no more are started.
            MEM_BU(kTwinklesStarted) = started + 1;
        }
    }
}
