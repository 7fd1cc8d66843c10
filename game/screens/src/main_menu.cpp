// The main menu screen (state 24), the menu backdrop (state 31), and the drawing that the
// front-end screens share: text items as letter models, sparkles, the model fade, the glyph
// index table and the menu music.
#include "calls.h"

using namespace game;
using namespace game::screens;

namespace {

// Each sparkle is 12 bytes: a life byte at 0, an x word at 4 and a y word at 8.
uint32_t sparkle_at(uint32_t k) {
    return kSparkles + 12 * k;
}

void colour(uint8_t* rdram, MipsContext* ctx, uint32_t address, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    call(rdram, ctx, address, {r, g, b, a});
}

uint32_t strings_of_text_set(uint8_t* rdram, uint32_t tables) {
    return MEM_WU(tables + 4 * MEM_BU(kTextSet));
}

// Letter-model text; `highlighted` adds the bob and the sparkles of the selected line.
void letter_text(uint8_t* rdram, MipsContext* ctx, bool highlighted) {
    // a0 is x, a1 the row, a2 the text and a3 the flags. Flag 2 centres the text: with glyph
    // widths 8, 8 and 6, x 160 becomes 149.
    int32_t x = reg32s(ctx, 4);
    const int32_t row = reg32s(ctx, 5);
    const uint32_t text = reg32(ctx, 6);
    const uint32_t flags = reg32(ctx, 7);
    if ((flags & 0x2) != 0) {
        int32_t width = 0;
        for (uint32_t c = text; MEM_BU(c) != 0; c++) width += MEM_B(kGlyphWidths + MEM_BU(kGlyphs + MEM_BU(c)));
        x -= width / 2;
    }
    uint32_t phase = 0;
    uint32_t letter = 0;
    for (uint32_t c = text; MEM_BU(c) != 0; c++, letter++) {
        const uint32_t glyph = MEM_BU(kGlyphs + MEM_BU(c));
        const int32_t model = MEM_B(kGlyphModels + glyph);
        const uint32_t frame = MEM_WU(kFrameCounter);
        if (model != -1) {
            // Flag 8 keeps letters flat. Otherwise the tilt comes from a 32-step sine walk in
            // steps of 128 over the 4096-step circle, times 3 and shifted right by 12.
            const int32_t tilt = (flags & 0x8) != 0 ? 0 : (sine(rdram, ((phase + frame) % 32) * 128) * 3) >> 12;
            // Models use 1024 units per pixel, with x measured from 152 and y = 112 - row, so row
            // 112 is y 0.
            int32_t y = 112 - row;
            // The selected line bobs per letter over 16 steps of 256, times 3 and shifted right by
            // 13.
            if (highlighted) y -= (sine(rdram, ((letter + frame) % 16) * 256) * 3) >> 13;
            const int32_t px = (x - 152) * 1024, py = y * 1024;
            draw_model(rdram, ctx, px, py, static_cast<uint32_t>(tilt), static_cast<uint32_t>(model));
            // Each drawn letter of the selected line spawns a sparkle at its position when
            // kRandom(10) returns 0.
            if (highlighted && call(rdram, ctx, kRandom, {10}) == 0) {
                call(rdram, ctx, 0x80057D9C, {static_cast<uint32_t>(px), static_cast<uint32_t>(py)});
            }
        }
        // The advance uses the glyph width even for glyphs with no model (-1), so such glyphs
        // still take space.
        x += MEM_B(kGlyphWidths + glyph);
        phase = (phase + static_cast<uint32_t>(x)) % 256;
    }
}

void draw_backdrop(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, kView3D);
    call(rdram, ctx, kFrontEndState);
    call(rdram, ctx, kPicture, {0, 0, 31});
    call(rdram, ctx, kScreenView);
    const int32_t scale = MEM_W(kFadeScale);
    // The black model 28 is drawn only while the scale is below 1024. The scale changes after
    // drawing, so each step shows on the next frame.
    if (scale < 1024) {
        colour(rdram, ctx, kEnvColour, 0, 0, 0, 255);
        call(rdram, ctx, kModelScale, {static_cast<uint32_t>(scale)});
        draw_model(rdram, ctx, 0, 0, 0, 28);
    }
    call(rdram, ctx, 0x800587DC);
    const int8_t direction = MEM_B(kFadeDirection);
    // It grows by 64 until at least 1024: starting from 200, it reaches 1032 after 13 frames. It
    // shrinks by 64 while above 150: starting from 1024, it stops at 128. The direction is then
    // cleared.
    if (direction == 1) {
        if (scale >= 1024) {
            MEM_BU(kFadeDirection) = 0;
        } else {
            MEM_W(kFadeScale) = scale + 64;
        }
    } else if (direction == -1) {
        if (scale > 150) {
            MEM_W(kFadeScale) = scale - 64;
        } else {
            MEM_BU(kFadeDirection) = 0;
        }
    }
}

void hint_text(uint8_t* rdram, MipsContext* ctx, uint32_t x, uint32_t row, uint32_t text) {
    call(rdram, ctx, kText, {x, row, text});
}

} // namespace

// Every unlisted character maps to glyph 0, like the first listed one. A repeated character takes
// its later index. The count of characters is returned in v0.
extern "C" void func_80057D20(uint8_t* rdram, MipsContext* ctx) {
    for (uint32_t c = 0; c < 256; c++) MEM_BU(kGlyphs + c) = 0;
    uint32_t k = 0;
    for (; MEM_BU(kCharacters + k) != 0; k++) MEM_BU(kGlyphs + MEM_BU(kCharacters + k)) = static_cast<uint8_t>(k);
    set_reg32(ctx, 2, k);
}

extern "C" void func_80057D78(uint8_t* rdram, MipsContext*) {
    for (uint32_t k = 0; k < kSparkleCount; k++) MEM_BU(sparkle_at(k)) = 0;
}

// Takes the first slot with zero life and gives it 40 frames of life. When every slot is taken,
// the request is dropped.
extern "C" void func_80057D9C(uint8_t* rdram, MipsContext* ctx) {
    for (uint32_t k = 0; k < kSparkleCount; k++) {
        const uint32_t s = sparkle_at(k);
        if (MEM_BU(s) != 0) continue;
        MEM_BU(s) = 40;
        MEM_WU(s + 4) = reg32(ctx, 4);
        MEM_WU(s + 8) = reg32(ctx, 5);
        return;
    }
}

extern "C" void func_80057ED8(uint8_t* rdram, MipsContext*) {
    for (uint32_t k = 0; k < kSparkleCount; k++) {
        const uint32_t s = sparkle_at(k);
        if (MEM_BU(s) == 0) continue;
        MEM_BU(s) -= 1;
        // y drops by 2048, two pixels at 1024 units per pixel.
        MEM_WU(s + 8) -= 2048;
    }
}

extern "C" void func_80057E00(uint8_t* rdram, MipsContext* ctx) {
    colour(rdram, ctx, kEnvColour, 255, 220, 0, 0);
    call(rdram, ctx, kDrawFlag, {1});
    colour(rdram, ctx, kPrimColour, 255, 255, 255, 255);
    for (uint32_t k = 0; k < kSparkleCount; k++) {
        const uint32_t s = sparkle_at(k);
        const uint32_t life = MEM_BU(s);
        if (life == 0) continue;
        // The scale follows the life, so a new sparkle at 40 starts at 160 and shrinks by 4 each
        // frame.
        call(rdram, ctx, kModelScale, {life * 4});
        const uint32_t angle = (MEM_WU(kFrameCounter) % 256) * 16;
        call_with_args(rdram, ctx, kModel, {MEM_WU(s + 4), MEM_WU(s + 8), 0, 0, angle, 42});
    }
    call(rdram, ctx, kDrawFlag, {0});
}

extern "C" void func_80057C24(uint8_t* rdram, MipsContext*) {
    // A fade already running keeps its current scale and only turns around; an idle fade restarts
    // from 200.
    if (MEM_BU(kFadeDirection) == 0) MEM_W(kFadeScale) = 200;
    MEM_BU(kFadeDirection) = 1;
}

extern "C" void func_80057C50(uint8_t* rdram, MipsContext*) {
    // An idle fade restarts from 1024, and a running fade reverses from its current scale.
    if (MEM_BU(kFadeDirection) == 0) MEM_W(kFadeScale) = 1024;
    MEM_B(kFadeDirection) = -1;
}

extern "C" void func_80057C7C(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, kFadeOut);
    call(rdram, ctx, 0x80057C50);
}

extern "C" void func_800575FC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t voice = MEM_BU(kMusicVoice);
    // Music starts only when no voice is recorded or the recorded voice no longer plays
    // kMenuMusic. Only the low byte of the new voice is kept.
    if (voice == 0xFF || call(rdram, ctx, kVoicePlays, {voice, kMenuMusic}) == 0) {
        MEM_BU(kMusicVoice) = static_cast<uint8_t>(call(rdram, ctx, kPlaySound, {kMenuMusic}));
    }
}

extern "C" void func_80057F40(uint8_t* rdram, MipsContext* ctx) {
    letter_text(rdram, ctx, true);
}

extern "C" void func_80058148(uint8_t* rdram, MipsContext* ctx) {
    letter_text(rdram, ctx, false);
}

extern "C" void func_800587DC(uint8_t* rdram, MipsContext* ctx) {
    colour(rdram, ctx, kEnvColour, 128, 128, 128, 255);
    colour(rdram, ctx, kPrimColour, 255, 255, 255, 255);
    call(rdram, ctx, kModelScale, {150});
    call(rdram, ctx, kDrawFlag, {0});
    for (uint32_t i = 0; i < kItemCount; i++) {
        const uint32_t it = kItems + item::kSize * i;
        if (MEM_HU(it + item::kInUse) == 0) continue;
        const uint32_t flags = MEM_HU(it + item::kFlags);
        int32_t x = MEM_W(it + item::kX);
        // With flag 2, an x of -1 becomes 160. Rows are stored times 256.
        if ((flags & 0x2) != 0 && x == -1) x = 160;
        const int32_t row = MEM_W(it + item::kRow) / 256;
        const uint32_t args_x = static_cast<uint32_t>(x), args_row = static_cast<uint32_t>(row);
        const uint32_t text = MEM_WU(it + item::kText);
        // Selected items are drawn white through the highlighted path and skip the colour byte.
        // Colour 2 is grey at half alpha.
        if (MEM_BU(it + item::kSelected) != 0) {
            colour(rdram, ctx, kEnvColour, 255, 255, 255, 255);
            call(rdram, ctx, 0x80057F40, {args_x, args_row, text, flags});
            continue;
        }
        switch (MEM_BU(it + item::kColour)) {
        case 1: colour(rdram, ctx, kEnvColour, 255, 255, 0, 255); break;
        case 2: colour(rdram, ctx, kEnvColour, 160, 160, 160, 128); break;
        default: colour(rdram, ctx, kEnvColour, 160, 160, 160, 255); break;
        }
        call(rdram, ctx, 0x80058148, {args_x, args_row, text, flags});
    }
    // Sparkles are drawn after all items.
    call(rdram, ctx, 0x80057E00);
}

extern "C" void func_80058BA0(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kLargeMemory) != 0) MEM_HU(0x8009D1EC) = 0; // the 8 MiB entry becomes selectable
    // With no second controller, the entry at 0x8009D210 points to the option menu.
    if (MEM_BU(kController2) == 0) MEM_WU(0x8009D210) = kOptionMenu;
    call(rdram, ctx, kPauseVoices, {0});
    call(rdram, ctx, 0x800575FC);
    MEM_WU(kIdle) = 0;
    MEM_WU(kFollowFrames) = 0;
    call(rdram, ctx, 0x80058C98);
    MEM_WU(kScreenPhase) = 0;
    MEM_WU(kDepth) = 0;
    // Resets the phase and depth, then shows kMainMenu. The table starts at kTableAway and moves
    // towards kTableShown, while the backdrop fade grows.
    call(rdram, ctx, 0x800589C0, {kMainMenu, static_cast<uint32_t>(-1)});
    call(rdram, ctx, 0x80058790, {0});
    MEM_WU(kTablePosition) = kTableAway;
    MEM_WU(kPending) = 0;
    MEM_WU(kTableTarget) = kTableShown;
    call(rdram, ctx, 0x80057C24);
    call(rdram, ctx, kFadeIn);
    call(rdram, ctx, 0x80057D78);
    MEM_BU(kDrawing) = 0;
    call(rdram, ctx, kSetPort, {0, 1});
    call(rdram, ctx, kSetPort, {1, 1});
    // Ports 0 and 1 are set to 1, and the player count to 2.
    MEM_BU(kPlayerCount) = 2;
}

extern "C" void func_8005857C(uint8_t* rdram, MipsContext* ctx) {
    // Phase 0 runs the setup once. Every later frame moves the camera and handles input.
    if (MEM_WU(kScreenPhase) == 0) {
        call(rdram, ctx, kEnterFrontEnd);
        call(rdram, ctx, 0x80058BA0);
        MEM_WU(kIdle) = 0;
        MEM_BU(kIdleExit) = 0;
        MEM_WU(kScreenPhase) = 1;
        return;
    }
    const uint32_t angle = MEM_WU(kCameraAngle);
    // The second sine, taken a quarter turn (1024 of 4096) ahead, acts as the cosine.
    const int32_t s = sine(rdram, angle), c = sine(rdram, angle + 1024);
    MEM_W(kCamera) = (s * -50) >> 14;
    MEM_W(kCamera + 4) = (c * -50) >> 14;
    MEM_W(kCamera + 8) = 0;
    MEM_W(kCamera + 12) = (s * 25) >> 12;
    MEM_W(kCamera + 16) = (c * 25) >> 12;
    MEM_W(kCamera + 20) = 0;
    MEM_BU(kDrawing) = 1;
    if (MEM_BU(kIdleExit) != 0) {
        if (MEM_BU(kFadeByte) == 0) call(rdram, ctx, kStartValues);
    } else {
        call(rdram, ctx, 0x80058F18);
        // The idle count grows only while the main menu is shown. On the 601st frame it fades the
        // screen and backdrop out. Once the fade ends, kStartValues runs.
        if (MEM_WU(kCurrentMenu) == kMainMenu) {
            MEM_WU(kIdle) += 1;
        } else {
            MEM_WU(kIdle) = 0;
        }
        if (MEM_W(kIdle) > 600) {
            call(rdram, ctx, 0x80057C7C);
            MEM_BU(kIdleExit) = 1;
        }
    }
    // Runs on every frame after setup, including during the idle fade.
    call(rdram, ctx, 0x80058E54);
}

extern "C" void func_800582E8(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kDrawing) == 0) return;
    draw_backdrop(rdram, ctx);
    call(rdram, ctx, kFrontEndState);
    const uint32_t strings = strings_of_text_set(rdram, kStringTables);
    const uint32_t current = MEM_WU(kCurrentMenu);
    constexpr uint32_t kConfirmX = 0x1000 + 288;
    if (current == kOptionMenu) {
        // Seven label rows 16 apart follow the table's position. Each value comes from a layout of
        // 7 bytes, one per row, indexed into the value strings.
        const uint32_t layout = MEM_BU(MEM_WU(kLayoutShown));
        const int32_t y = MEM_W(kTablePosition) / 256;
        const uint32_t labels = strings_of_text_set(rdram, kTableLabels);
        const uint32_t values = strings_of_text_set(rdram, kTableValues);
        for (uint32_t o = 0; o < 7; o++) {
            const uint32_t row = static_cast<uint32_t>(y + 16 * static_cast<int32_t>(o));
            hint_text(rdram, ctx, 32, row, MEM_WU(labels + 4 * o));
            const uint32_t v = MEM_BU(kTableLayouts + 7 * layout + o);
            hint_text(rdram, ctx, 160, row, MEM_WU(values + 4 * v));
        }
        hint_text(rdram, ctx, kConfirmX, 208, MEM_WU(strings));
        return;
    }
    // The back hint shows only below the top level. The confirm hint shows only for an entry with
    // an action and no value list.
    if (MEM_WU(kDepth) != 0) hint_text(rdram, ctx, 20, 208, MEM_WU(strings + 4));
    const uint32_t e = MEM_WU(current + menu::kEntries) + entry::kSize * MEM_WU(kCursor);
    if (MEM_WU(e + entry::kAction) != 0 && MEM_WU(e + entry::kValues) == 0) {
        hint_text(rdram, ctx, kConfirmX, 208, MEM_WU(strings));
    }
}

// State 31 has no update that would set the drawing byte: it always draws.
extern "C" void func_8005AD3C(uint8_t* rdram, MipsContext* ctx) {
    draw_backdrop(rdram, ctx);
}

// Returns at once without touching memory or registers.
extern "C" void func_8005AE3C(uint8_t*, MipsContext*) {}
