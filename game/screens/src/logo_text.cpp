// The logo and notice screen (state 28), the text-set choice (state 30) and the scrolling
// text (state 29).
#include "calls.h"

using namespace game;
using namespace game::screens;

namespace {

constexpr uint32_t kLogoTurn = 0x8009D3BC;                              // word
constexpr uint32_t kLogoStrings = 0x8009D3A4;                           // word per text set
constexpr uint32_t kChoiceHeading = 0x800AC45C;                         // text
constexpr uint32_t kSetNames = 0x8009D3C0;                              // word per text set
constexpr uint32_t kSetPictures = 0x8009D3CC;                           // byte per text set
constexpr uint32_t kScrollLists = 0x8009D3D0;                           // word per text set
constexpr uint32_t kTextScaleY = 0x80082358, kScrollScale = 0x8008235C; // floats
constexpr uint32_t kListCursor = 0x801D06C0;
constexpr uint32_t kMarginX = 0x8012AADC, kMarginY = 0x801334C4, kScreenWidth = 0x801CD8D0, kScreenHeight = 0x801321A8;
constexpr uint32_t kPerspective = 0x80000AA0, kState3D = 0x80023E68, kCycleType = 0x8002389C, kState2D = 0x80021364;
constexpr uint32_t kOverlay = 0x8002068C;
constexpr uint32_t kCentred = static_cast<uint32_t>(-1);

// Reads one word per text set from the table, indexed by kTextSet; set 2 reads offset 8.
uint32_t of_text_set(uint8_t* rdram, uint32_t tables) {
    return MEM_WU(tables + 4 * MEM_BU(kTextSet));
}

} // namespace

// A step machine on kLogoStep. Step 0 enters the front end and places the camera. Step 1 counts to
// 91 frames, then fades out. Steps 2 and 3 share one timer. Steps above 3 do nothing.
extern "C" void func_8005A528(uint8_t* rdram, MipsContext* ctx) {
    MEM_BU(kDrawing) = 1;
    const uint8_t step = MEM_BU(kLogoStep);
    if (step == 0) {
        call(rdram, ctx, kEnterFrontEnd);
        const int32_t camera[6] = {0, -50, 0, 0, 100, 0};
        for (uint32_t i = 0; i < 6; i++) MEM_W(kCamera + 4 * i) = camera[i];
        MEM_BU(kLogoStep) = 1;
        return;
    }
    if (step == 1) {
        MEM_H(kLogoTimer) = static_cast<int16_t>(MEM_H(kLogoTimer) + 1);
        if (MEM_H(kLogoTimer) > 90) {
            call(rdram, ctx, kFadeOut);
            MEM_H(kLogoTimer) = 0;
            MEM_BU(kLogoStep) = 2;
        }
        return;
    }
    if (step != 2 && step != 3) return;
    // Step 2 waits for the fade-out to end before fading in. It falls through, so the timer
    // restarted at step 1 runs during step 2 as well as step 3.
    if (step == 2 && MEM_BU(kFadeByte) == 0) {
        call(rdram, ctx, kFadeIn);
        MEM_BU(kLogoStep) = 3;
    }
    // -1 marks the final fade-out. The text-set choice is entered only once the fade byte is zero.
    if (MEM_H(kLogoTimer) == -1) {
        if (MEM_BU(kFadeByte) == 0) call(rdram, ctx, 0x8005A6C0);
        return;
    }
    MEM_H(kLogoTimer) = static_cast<int16_t>(MEM_H(kLogoTimer) + 1);
    if (MEM_H(kLogoTimer) > 90) {
        call(rdram, ctx, kFadeOut);
        MEM_H(kLogoTimer) = -1;
    }
}

extern "C" void func_8005A3BC(uint8_t* rdram, MipsContext* ctx) {
    // Nothing is drawn until the update has set the drawing byte.
    if (MEM_BU(kDrawing) == 0) return;
    call(rdram, ctx, kFrontEndState);
    const uint32_t strings = of_text_set(rdram, kLogoStrings);
    const uint8_t step = MEM_BU(kLogoStep);
    if (step == 1 || step == 2) {
        call(rdram, ctx, kView3D);
        call(rdram, ctx, kPerspective);
        call(rdram, ctx, kDrawFlag, {0});
        call(rdram, ctx, kEnvColour, {255, 255, 255, 255});
        call(rdram, ctx, kModelScale, {255});
        // Model 43 turns by kLogoTurn, which advances by 5 on each drawn frame.
        call_with_args(rdram, ctx, kModel, {0, 0, MEM_WU(kLogoTurn), 0, 0, 43});
        MEM_WU(kLogoTurn) += 5;
        call(rdram, ctx, kFrontEndState);
        call(rdram, ctx, kPrimColour, {255, 0, 0, 255});
        // The first string blinks: it shows on 7 of every 16 frames.
        if (MEM_WU(kFrameCounter) % 16 < 7) call(rdram, ctx, kText, {kCentred, 208, MEM_WU(strings)});
    } else if (step == 3) {
        call(rdram, ctx, kPrimColour, {255, 255, 255, 255});
        // Step 3 draws from the second string onwards, 8 rows apart from row 24, and stops at a
        // zero word.
        for (uint32_t i = 1; MEM_WU(strings + 4 * i) != 0; i++) {
            call(rdram, ctx, kText, {kCentred, 16 + 8 * i, MEM_WU(strings + 4 * i)});
        }
    }
}

// Up and Down wrap over sets 0 to 2: Up from 0 gives 2, and Down from 2 gives 0. Movement still
// works during the leaving fade, so the set committed when the fade ends is the one shown last.
extern "C" void func_8005A86C(uint8_t* rdram, MipsContext* ctx) {
    MEM_BU(kDrawing) = 1;
    const uint32_t buttons = call(rdram, ctx, kMenuButtons);
    uint8_t choice = MEM_BU(kTextSetChoice);
    if ((buttons & kButtonUp) != 0) {
        call(rdram, ctx, kPlaySound, {2});
        choice = choice == 0 ? 2 : choice - 1;
    }
    if ((buttons & kButtonDown) != 0) {
        call(rdram, ctx, kPlaySound, {2});
        choice = choice >= 2 ? 0 : choice + 1;
    }
    MEM_BU(kTextSetChoice) = choice;
    if (MEM_BU(kLeaving) != 0) {
        if (MEM_BU(kFadeByte) == 0) {
            MEM_BU(kTextSet) = MEM_BU(kTextSetChoice);
            call(rdram, ctx, 0x80059318);
        }
    } else if ((buttons & (kButtonA | kButtonStart)) != 0) {
        call(rdram, ctx, kPlaySound, {3});
        call(rdram, ctx, kFadeOut);
        MEM_BU(kLeaving) = 1;
    }
}

// Always returns 116.0 in f0, the x at which the choice picture is drawn. For picture 43 at index
// 2 it also writes 47 into the half at offset 26 of that resource's data; entries are 16 bytes
// apart, and a null data word is left alone.
extern "C" void func_800B7378(uint8_t* rdram, MipsContext* ctx) {
    constexpr uint32_t kResources = 0x800A5BF0;
    if (reg32(ctx, 4) == 43 && reg32(ctx, 5) == 2) {
        const uint32_t data = MEM_WU(kResources + 16 * 43 + 4);
        if (data != 0) MEM_HU(data + 26) = 47;
    }
    set_freg(ctx, 0, 116.0f);
}

extern "C" void func_8005A718(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kDrawing) == 0) return;
    call(rdram, ctx, kFrontEndState);
    call(rdram, ctx, kPrimColour, {255, 255, 255, 255});
    call(rdram, ctx, kText, {kCentred, 16, kChoiceHeading});
    for (uint32_t i = 0; i < 3; i++) {
        // The selected name pulses from 255 down to 157 (255 - 14*7) over 8 frames; the others
        // stay at 100.
        const uint32_t h = i == MEM_BU(kTextSetChoice) ? 255 - 14 * (MEM_WU(kFrameCounter) % 8) : 100;
        call(rdram, ctx, kPrimColour, {h, h, h, 255});
        // Names go at rows 72, 112 and 152, and their pictures at y 80, 120 and 160.
        call(rdram, ctx, kText, {160, 72 + 40 * i, MEM_WU(kSetNames + 4 * i)});
        const uint32_t picture = MEM_BU(kSetPictures + i);
        call(rdram, ctx, 0x800B7378, {picture, i});
        const float x = freg(ctx, 0);
        draw_scaled(rdram, ctx, x, static_cast<float>(80 + 40 * i), 1.0f, 1.0f, picture);
    }
}

extern "C" void func_8005AC58(uint8_t* rdram, MipsContext* ctx) {
    MEM_BU(kDrawing) = 1;
    // The offset drops on odd frames only. When it falls below 0 it wraps to 7 and the first line
    // advances, so once the scroll is running a line moves every 16 frames.
    if ((MEM_WU(kFrameCounter) & 1) != 0) {
        MEM_H(kScrollOffset) = static_cast<int16_t>(MEM_H(kScrollOffset) - 1);
        if (MEM_H(kScrollOffset) < 0) {
            MEM_H(kScrollOffset) = 7;
            MEM_HU(kScrollLine) += 1;
        }
    }
    if (MEM_HU(kScrollLeave) != 0) {
        if (MEM_BU(kFadeByte) == 0) call(rdram, ctx, kMainMenuEntry);
        return;
    }
    // A zero word at the current line ends the list, which starts the fade-out. The main menu is
    // entered once the fade ends.
    if (MEM_WU(of_text_set(rdram, kScrollLists) + 4 * MEM_HU(kScrollLine)) == 0) {
        call(rdram, ctx, kFadeOut);
        MEM_HU(kScrollLeave) = 1;
    }
}

extern "C" void func_8005AA04(uint8_t* rdram, MipsContext* ctx) {
    // The Y text scale is swapped for the scroll scale and restored at the end, even when nothing
    // is drawn. kOverlay is called in every case.
    const uint32_t saved_scale = MEM_WU(kTextScaleY);
    MEM_WU(kTextScaleY) = MEM_WU(kScrollScale);
    if (MEM_BU(kDrawing) != 0) {
        call(rdram, ctx, kFrontEndState);
        draw_scaled(rdram, ctx, 160.0f, 128.0f, 1.0f, 1.0f, 33);
        call(rdram, ctx, kState3D);
        call(rdram, ctx, kCycleType, {0});
        call(rdram, ctx, kState2D);
        const uint32_t x0 = MEM_WU(kMarginX), y0 = MEM_WU(kMarginY);
        const uint32_t x1 = MEM_WU(kScreenWidth) - x0, y1 = MEM_WU(kScreenHeight) - y0;
        const uint32_t cursor = MEM_WU(kListCursor);
        MEM_WU(kListCursor) = cursor + 8;
        // Appends two words at kListCursor and advances it by 8. Each margin is scaled by 4 and
        // masked to 12 bits, x in bits 12 to 23 and y in bits 0 to 11; for example, x0 = 16 gives
        // 64.
        MEM_WU(cursor) = 0xED000000u | ((4 * x0) & 0xFFF) << 12 | ((4 * y0) & 0xFFF);
        MEM_WU(cursor + 4) = ((4 * x1) & 0xFFF) << 12 | ((4 * y1) & 0xFFF);
        const uint32_t list = of_text_set(rdram, kScrollLists);
        const uint32_t first = MEM_HU(kScrollLine);
        // At most 36 lines are drawn. Kind 1 is yellow, kind 2 is white, and any other kind keeps
        // the previous colour; the row is offset - 40 + 8k, so offset 7 puts k = 0 at -33.
        for (uint32_t k = 0; k < 36; k++) {
            const uint32_t line = MEM_WU(list + 4 * (first + k));
            if (line == 0) break;
            const uint8_t kind = MEM_BU(line);
            if (kind == 1) call(rdram, ctx, kPrimColour, {255, 255, 0, 255});
            if (kind == 2) call(rdram, ctx, kPrimColour, {255, 255, 255, 255});
            const int32_t row = MEM_H(kScrollOffset) - 40 + 8 * static_cast<int32_t>(k);
            call(rdram, ctx, kText, {kCentred, static_cast<uint32_t>(row), line});
        }
    }
    MEM_WU(kTextScaleY) = saved_scale;
    call(rdram, ctx, kOverlay);
}
