// Heads-up display: counter panels that slide in, count toward their values, hold, slide
// out and stack by edge with one player; faded half-size panels with two; the counter
// bytes and the single-frame counter; the game-state tests that pick a paused game's
// panels.
#include <game/draw/functions.h>

#include <game/render/functions.h>

#include <vantor/display_list_patches.h>

#include <algorithm>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

// Panel records are 36 bytes each, and rec(p, k) puts both players' records for one panel side by
// side, 72 bytes per panel. For example, player 1's panel 3 sits at kPanels + 36 + 216.
constexpr uint32_t kPanels = 0x801CD0E0;
constexpr uint32_t kPanelCount = 11;
namespace panel {
// Set to 1 by func_8000709C and func_80007FA0 while a panel slides in or counts; the animation
// step sets it back to 0 for the hold and slide-out.
constexpr uint32_t kState = 0x00;     // byte
// 1 for panels whose jump-table word is kRightEdge and 0 for kLeftEdge; stacking only ever looks
// at panels of the same group.
constexpr uint32_t kGroup = 0x04;     // s32
// Depth in the group's stack, counted from 0 at kTopSlot; func_80007E74 closes the gap when a
// panel leaves.
constexpr uint32_t kLevel = 0x08;     // s32, -1 not stacked
// Vertical place in 1/1024 of half the screen height: drawing maps it to y = position / 1024 * 120
// + 120.
constexpr uint32_t kPosition = 0x0C;  // s32, kNotPlaced when not placed
constexpr uint32_t kDirection = 0x10; // s32, +1 or -1
// Multiplied by kDirection and subtracted from x when drawing. One-player drawing skips panels at
// 99 and above, two-player drawing at 100 and above.
constexpr uint32_t kOffset = 0x14;    // s32, 100 out
// Moves by 5 a frame, so sliding fully in from 0 to 90 takes 18 frames.
constexpr uint32_t kAngle = 0x18;     // s32, 0 to 90
// Starts at kIdlePhase, drops by one a frame once the angle is 90, and the counter may only step
// while it is 0; sliding out raises it back to kIdlePhase.
constexpr uint32_t kPhase = 0x1C;     // s32
constexpr uint32_t kHold = 0x20;      // s32
} // namespace panel
constexpr int32_t kNotPlaced = -102400;
// The slot step of 296 units is 296 / 1024 * 120, about 34.7 pixels; the top slot -742 maps to a y
// of about 33.
constexpr int32_t kTopSlot = -742, kSlotStep = 296;
constexpr int32_t kOut = 100, kHoldFrames = 20, kIdlePhase = 5;

// For example, displayed(1, 4) is kValues + 44 + 22 + 8.
constexpr uint32_t kValues = 0x801D2A80; // 44 bytes a player: actual[11], displayed[11]
constexpr uint32_t kCurrentObject = 0x801D06C8;
constexpr uint32_t kPlayerObjects[2] = {0x801D2190, 0x801D3090};
constexpr uint32_t kPlayerData = 0x800A3460;
constexpr uint32_t kRememberedIcon = 0x800D1BE0;
constexpr uint32_t kNumberText = 0x800D1BF0;
constexpr uint32_t kCounterBytes = 0x8012ACCC;
constexpr uint32_t kFrameCounterShown = 0x800827C4, kFrameCounterValue = 0x800D1BE8;
constexpr uint32_t kLayout1 = 0x80082620, kLayout2 = 0x800826A4, kCounterLayout = 0x80082770;
constexpr uint32_t kAngleDivisor = 0x800A7F20, kStackStep = 0x800A7F18;
constexpr uint32_t kFadeSlope = 0x800A7F08, kFadeBase = 0x800A7F10;
constexpr uint32_t kNumberFormat = 0x800A7EFC, kCounterFormat = 0x800A7F00;
constexpr uint32_t kJumpTable = 0x800A7ED0;
constexpr uint32_t kRightEdge = 0x80007038, kLeftEdge = 0x80007018;
constexpr uint32_t kGameState = 0x8009AD58, kPause = 0x800A1890;
constexpr uint32_t kScales[3] = {0x80082354, 0x80082358, 0x8008235C};

constexpr uint32_t kFill = 0x80009848, kSine = 0x80035CF0, kImage = 0x8001EB90, kLargeText = 0x8001F73C;
constexpr uint32_t kFormat = 0x80035FF0, kViewScissor = 0x80024078, kSafeScissor = 0x80024158;

uint32_t rec(uint32_t p, uint32_t k) {
    return kPanels + 36 * p + 72 * k;
}
uint32_t actual(uint32_t p, uint32_t k) {
    return kValues + 44 * p + 2 * k;
}
uint32_t displayed(uint32_t p, uint32_t k) {
    return kValues + 44 * p + 0x16 + 2 * k;
}

// Passes up to three arguments in a0 to a2, sending 0 for any not given, and returns v0.
uint32_t call(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t x = 0, uint32_t y = 0, uint32_t z = 0) {
    set_reg32(ctx, a0, x);
    set_reg32(ctx, a1, y);
    set_reg32(ctx, a2, z);
    call_function(rdram, ctx, addr);
    return reg32(ctx, v0);
}

void show(uint8_t* rdram, MipsContext* ctx, uint32_t p, uint32_t mask) {
    set_reg32(ctx, a0, p);
    set_reg32(ctx, a1, mask);
    func_8000709C(rdram, ctx);
}

// Panel 4's icon step: the object's byte +0xE6, less 5 from 5 on.
uint32_t icon_step(uint8_t* rdram, uint32_t object) {
    // For example, 7 gives 2, 5 gives 0 and 3 gives 3; a result of 0 makes panel 4 hide and draw
    // its remembered icon.
    const uint32_t v = MEM_BU(object + 0xE6);
    return v >= 5 ? v - 5 : v;
}

int32_t slide_offset(uint8_t* rdram, MipsContext* ctx, int32_t angle) {
    // The angle is divided by the double at kAngleDivisor and passed in f12 to the kSine call; the
    // offset is 100 minus 100 times its f0 result, truncated.
    set_freg(ctx, 12, static_cast<float>(static_cast<double>(angle) / vantor::mem_read_f64(rdram, kAngleDivisor)));
    call_function(rdram, ctx, kSine);
    return trunc_w(100.0f - freg(ctx, 0) * 100.0f);
}

void white(uint8_t* rdram) {
    // Command 0xFA sets the primitive colour, here with every channel at 0xFF.
    render::write_command(rdram, 0xFA000000, 0xFFFFFFFF);
}

void scale_floats(uint8_t* rdram, float factor) {
    // Callers halve the three scale floats for two-player drawing and double them afterwards,
    // which restores them exactly because 0.5 and 2 are powers of two.
    for (uint32_t addr : kScales) MEM_F32(addr) = MEM_F32(addr) * factor;
}

// Formats `value` with the format at `format` into the number buffer and draws it large.
void number(uint8_t* rdram, MipsContext* ctx, uint32_t format, int32_t value, int32_t x, int32_t y) {
    call(rdram, ctx, kFormat, kNumberText, format, static_cast<uint32_t>(value));
    call(rdram, ctx, kLargeText, static_cast<uint32_t>(x), static_cast<uint32_t>(y), kNumberText);
}

uint32_t pause_mask(uint8_t* rdram, MipsContext* ctx) {
    // Bits are panel numbers: 0xCF is panels 0 to 3, 6 and 7, and a nonzero game state adds panels
    // 8 to 10.
    uint32_t mask = MEM_W(kGameState) != 0 ? 0x7CF : 0xCF;
    func_800113DC(rdram, ctx);
    // Either test cuts the mask to 0x4D, panels 0, 2, 3 and 6, since 0x7CF & 0x4D and 0x7CF &
    // ~0x782 both give 0x4D.
    if (reg32(ctx, v0) != 0) mask &= 0x4D;
    func_8001141C(rdram, ctx);
    if (reg32(ctx, v0) != 0) mask &= ~0x782u;
    return mask;
}

// Panel 4 and 5 values are shown as percentages; negative values as 0.
int32_t shown_value(uint32_t k, int32_t value) {
    value = std::max(value, 0);
    // Integer division truncates: 900 shows 50 and 17 shows 0. Panel 5 divides by 2000, and every
    // other panel shows its value unchanged.
    if (k == 4) return value * 100 / 1800;
    if (k == 5) return value * 100 / 2000;
    return value;
}

} // namespace

// Resets both players' records to hidden: state 0, offset kOut, angle 0, unplaced and level -1. It
// picks each panel's group and direction by comparing its jump-table word with the two edge
// addresses, and it hides the frame counter.
extern "C" void func_80006F90(uint8_t* rdram, MipsContext* ctx) {
    for (uint32_t k = 0; k < kPanelCount; k++) {
        for (uint32_t p = 0; p < 2; p++) {
            const uint32_t r = rec(p, k);
            MEM_BU(r + panel::kState) = 0;
            MEM_W(r + panel::kOffset) = kOut;
            MEM_W(r + panel::kAngle) = 0;
            MEM_W(r + panel::kPosition) = kNotPlaced;
            MEM_W(r + panel::kLevel) = -1;
            const uint32_t target = MEM_WU(kJumpTable + 4 * k);
            if (target == kRightEdge) {
                MEM_W(r + panel::kGroup) = 1;
                MEM_W(r + panel::kDirection) = 1;
            } else if (target == kLeftEdge) {
                MEM_W(r + panel::kGroup) = 0;
                MEM_W(r + panel::kDirection) = -1;
            } else {
                switch_error("func_80006F90", 0x80007010, kJumpTable);
            }
        }
    }
    MEM_BU(kFrameCounterShown) = 0;
    // Passes 0xFF and a count of 5 for the five counter bytes; func_800071D0 treats 0xFF as a
    // hidden counter.
    call(rdram, ctx, kFill, kCounterBytes, 0xFF, 5);
}

// Starts the slide-in for player a0's panels whose bit is set in mask a1. Panels already in state
// 1 are skipped, so their phase is not reset in the middle of a count.
extern "C" void func_8000709C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), mask = reg32(ctx, a1);
    for (uint32_t k = 0; k < kPanelCount; k++) {
        const uint32_t r = rec(p, k);
        if ((mask >> k & 1) == 0 || MEM_BU(r + panel::kState) == 1) continue;
        MEM_W(r + panel::kPhase) = kIdlePhase;
        MEM_BU(r + panel::kState) = 1;
    }
}

// Per-frame update for the current view's player. It first steps displayed values toward actual
// ones, then advances every panel's slide, in one-player mode takes or frees stack slots, and last
// glides the stacked panels.
extern "C" void func_80007FA0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = MEM_WU(render::kCurrentView);
    for (uint32_t k = 0; k < kPanelCount; k++) {
        const uint32_t r = rec(p, k);
        // Panel 4 is forced out when its icon step is 0 or its displayed value is not positive.
        // With hold and phase at 0, the slide-out below starts in the same frame.
        if (k == 4 && (icon_step(rdram, MEM_WU(kCurrentObject)) == 0 || MEM_H(displayed(p, 4)) <= 0)) {
            MEM_BU(r + panel::kState) = 0;
            MEM_W(r + panel::kHold) = 0;
            MEM_W(r + panel::kPhase) = 0;
            continue;
        }
        const int16_t want = MEM_H(actual(p, k)), have = MEM_H(displayed(p, k));
        if (want == have) continue;
        if (MEM_BU(r + panel::kState) == 0) {
            MEM_BU(r + panel::kState) = 1;
            MEM_W(r + panel::kPhase) = kIdlePhase;
        }
        // The value moves by one only when phase is 0. The animation step below drops phase from 1
        // back to 0 in the same frame, so counting runs one step a frame; going from 3 to 6 takes
        // three frames.
        if (MEM_BU(r + panel::kState) == 1 && MEM_W(r + panel::kPhase) == 0) {
            MEM_W(r + panel::kHold) = kHoldFrames;
            MEM_W(r + panel::kPhase) = 1;
            MEM_H(displayed(p, k)) = static_cast<int16_t>(have < want ? have + 1 : have - 1);
        }
    }

    const bool one_player = MEM_W(render::kViewCount) == 1;
    for (uint32_t k = 0; k < kPanelCount; k++) {
        const uint32_t r = rec(p, k);
        const int32_t angle = MEM_W(r + panel::kAngle);
        // The hold counts down first, then the panel slides out 5 degrees a frame; once the angle
        // is below 1, phase climbs back to kIdlePhase and the panel rests.
        if (MEM_BU(r + panel::kState) == 0) {
            if (MEM_W(r + panel::kHold) != 0) {
                MEM_W(r + panel::kHold) -= 1;
            } else if (MEM_W(r + panel::kPhase) < kIdlePhase) {
                MEM_W(r + panel::kOffset) = slide_offset(rdram, ctx, angle);
                if (angle < 1) {
                    MEM_W(r + panel::kPhase) += 1;
                } else {
                    MEM_W(r + panel::kAngle) = angle - 5;
                }
            }
        } else if (MEM_BU(r + panel::kState) == 1) {
            // Phase below 1 in state 1 means counting has finished, so the panel switches to
            // holding for kHoldFrames before it slides out.
            if (MEM_W(r + panel::kPhase) < 1) {
                MEM_W(r + panel::kHold) = kHoldFrames;
                MEM_W(r + panel::kPhase) = 0;
                MEM_BU(r + panel::kState) = 0;
            } else {
                // A freshly shown panel takes 18 frames to reach 90, then 5 more while phase
                // counts down to 0.
                MEM_W(r + panel::kOffset) = slide_offset(rdram, ctx, angle);
                if (angle < 90) {
                    MEM_W(r + panel::kAngle) = angle + 5;
                } else {
                    MEM_W(r + panel::kPhase) -= 1;
                }
            }
        }
        // Stack slots use player 0's records only. A panel takes a slot as soon as its offset
        // leaves kOut and gives it back when the offset returns to kOut.
        if (one_player) {
            const int32_t offset = MEM_W(r + panel::kOffset);
            if (offset == kOut && MEM_W(r + panel::kPosition) != kNotPlaced) {
                call(rdram, ctx, 0x80007E74, k);
                MEM_W(r + panel::kPosition) = kNotPlaced;
            } else if (offset != kOut && MEM_W(r + panel::kPosition) == kNotPlaced) {
                MEM_W(r + panel::kPosition) = static_cast<int32_t>(call(rdram, ctx, 0x80007D98, k));
            }
        }
    }
    call(rdram, ctx, 0x80007F14);
}

// Returns in v0 a slot for panel a0. With other panels of its group placed, the slot is one step
// below the one with the largest position and one level deeper; otherwise it is kTopSlot at level
// 0. For example, one panel at -742 gives -446.
extern "C" void func_80007D98(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t k = reg32(ctx, a0);
    const int32_t group = MEM_W(rec(0, k) + panel::kGroup);
    int32_t best = -1;
    for (uint32_t j = 0; j < kPanelCount; j++) {
        const uint32_t r = rec(0, j);
        // Panel k is still unplaced when func_80007FA0 calls this, so it is skipped here along
        // with all other unplaced panels.
        if (MEM_W(r + panel::kGroup) != group || MEM_W(r + panel::kPosition) <= kNotPlaced) continue;
        if (best < 0 || MEM_W(r + panel::kPosition) > MEM_W(rec(0, static_cast<uint32_t>(best)) + panel::kPosition)) {
            best = static_cast<int32_t>(j);
        }
    }
    if (best >= 0) {
        const uint32_t above = rec(0, static_cast<uint32_t>(best));
        MEM_W(rec(0, k) + panel::kLevel) = MEM_W(above + panel::kLevel) + 1;
        set_reg32(ctx, v0, static_cast<uint32_t>(MEM_W(above + panel::kPosition) + kSlotStep));
    } else {
        MEM_W(rec(0, k) + panel::kLevel) = 0;
        set_reg32(ctx, v0, static_cast<uint32_t>(kTopSlot));
    }
}

// Removes panel a0 from its group's stack: each deeper panel in the group rises one level, and
// func_80007F14 then glides them up toward their new slots. The caller clears the position.
extern "C" void func_80007E74(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t k = reg32(ctx, a0);
    const uint32_t own = rec(0, k);
    for (uint32_t j = 0; j < kPanelCount; j++) {
        const uint32_t r = rec(0, j);
        if (j == k || MEM_W(r + panel::kGroup) != MEM_W(own + panel::kGroup)) continue;
        if (MEM_W(r + panel::kLevel) > MEM_W(own + panel::kLevel)) MEM_W(r + panel::kLevel) -= 1;
    }
    MEM_W(own + panel::kLevel) = -1;
}

extern "C" void func_80007F14(uint8_t* rdram, MipsContext*) {
    const double step = vantor::mem_read_f64(rdram, kStackStep);
    for (uint32_t k = 0; k < kPanelCount; k++) {
        const uint32_t r = rec(0, k);
        const int32_t level = MEM_W(r + panel::kLevel);
        if (level == -1) continue;
        const int32_t moved = trunc_w(static_cast<double>(MEM_W(r + panel::kPosition)) - step);
        // Positions only decrease here, by kStackStep a frame, and stop at the level's slot,
        // kTopSlot + 296 * level; level 1 stops at -446.
        MEM_W(r + panel::kPosition) = std::max(moved, kSlotStep * level + kTopSlot);
    }
}

// Arms the frame counter with value a0 for one draw only; func_80007104 clears the flag after
// drawing, so a caller must arm it again every frame.
extern "C" void func_80007D80(uint8_t* rdram, MipsContext* ctx) {
    MEM_BU(kFrameCounterShown) = 1;
    MEM_WU(kFrameCounterValue) = reg32(ctx, a0);
}

extern "C" void func_80007104(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kFrameCounterShown) == 0) return;
    const float hs = MEM_F32(kScales[0]), vs = MEM_F32(kScales[1]);
    white(rdram);
    // Draws image 25 at (119, 19) times the scales, with the number unscaled at (149, 18).
    call(rdram, ctx, kImage, static_cast<uint32_t>(trunc_w(hs * 119.0f)), static_cast<uint32_t>(trunc_w(vs * 19.0f)),
         25);
    number(rdram, ctx, kNumberFormat, MEM_W(kFrameCounterValue), 149, 18);
    MEM_BU(kFrameCounterShown) = 0;
}

extern "C" void func_800071D0(uint8_t* rdram, MipsContext* ctx) {
    white(rdram);
    // Byte 0 is the shared counter and bytes 1 to 4 hold two counters per player. 0xFF hides a
    // counter, and a shared value of 0 draws image 154 twelve units further left in place of a
    // number.
    const uint8_t global = MEM_BU(kCounterBytes);
    const float x0 = MEM_F32(kCounterLayout), y0 = MEM_F32(kCounterLayout + 4);
    if (global != 0xFF) {
        if (global == 0) {
            const float hs = MEM_F32(kScales[0]), vs = MEM_F32(kScales[1]);
            call(rdram, ctx, kImage, static_cast<uint32_t>(trunc_w((x0 - 12.0f) * hs)),
                 static_cast<uint32_t>(trunc_w(y0 * vs)), 154);
        } else {
            number(rdram, ctx, kNumberFormat, global, trunc_w(x0), trunc_w(y0));
        }
    }
    const int32_t players = MEM_W(render::kViewCount);
    if (players == 2) scale_floats(rdram, 0.5f);
    // Layout entries are 12 bytes. One player uses entries 1 and 2; two players use 3 and 4 for
    // player 0 and 5 and 6 for player 1, so player 1's second counter is entry 6 at kCounterLayout
    // + 72.
    const uint32_t first = players == 2 ? 3 : 1;
    for (int32_t p = 0; p < players; p++) {
        for (uint32_t j = 0; j < 2; j++) {
            const uint8_t value = MEM_BU(kCounterBytes + 1 + 2 * static_cast<uint32_t>(p) + j);
            if (value == 0xFF) continue;
            const uint32_t entry = kCounterLayout + 12 * (first + 2 * static_cast<uint32_t>(p) + j);
            const float x = MEM_F32(entry), y = MEM_F32(entry + 4);
            vantor::set_extended_rect_align(rdram, -1);
            const float hs = MEM_F32(kScales[0]), vs = MEM_F32(kScales[1]);
            // The icon is the halfword at +10, and the number goes 28 units to its right.
            call(rdram, ctx, kImage, static_cast<uint32_t>(trunc_w(x * hs)), static_cast<uint32_t>(trunc_w(y * vs)),
                 MEM_HU(entry + 10));
            number(rdram, ctx, kCounterFormat, value, trunc_w(x + 28.0f), trunc_w(y));
        }
    }
    if (players == 2) scale_floats(rdram, 2.0f);
}

// One-player HUD drawing; with two views the call goes to func_800074C0 instead. The order is
// pause and negative-value reveals, view scissor, panels, frame counter, then counters.
extern "C" void func_800079D0(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_W(render::kViewCount) == 2) {
        func_800074C0(rdram, ctx);
        vantor::close_extended_scissor(rdram);
        return;
    }
    // While paused, the panels in pause_mask are shown, and panels 4 and 5 are shown again if they
    // are still partly in, with an offset below 99.
    if (MEM_BU(kPause) != 0) {
        show(rdram, ctx, 0, pause_mask(rdram, ctx));
        if (MEM_W(rec(0, 4) + panel::kOffset) < 99) show(rdram, ctx, 0, 1 << 4);
        if (MEM_W(rec(0, 5) + panel::kOffset) < 99) show(rdram, ctx, 0, 1 << 5);
    }
    const uint32_t data = MEM_WU(kPlayerData);
    // A negative displayed value keeps panel 5 shown for the player numbered by byte +0xAA of the
    // player data.
    if (MEM_H(displayed(0, 5)) < 0) show(rdram, ctx, MEM_BU(data + 0xAA), 1 << 5);
    call(rdram, ctx, kViewScissor);
    vantor::open_extended_scissor(rdram);

    for (uint32_t k = 0; k < kPanelCount; k++) {
        const uint32_t r = rec(0, k);
        const int32_t s = MEM_W(r + panel::kOffset);
        if (s >= 99) continue;
        const uint32_t entry = kLayout1 + 12 * k;
        const float fx = MEM_F32(entry);
        // For example, fx 0.5, offset 40 and direction +1 give x = 80 + 160 - 40 = 200; the icon
        // is drawn 16 up and left of (x, y) and the number at (x + 14, y - 17).
        const float x = fx * 160.0f + 160.0f - static_cast<float>(s * MEM_W(r + panel::kDirection));
        const float y = static_cast<float>(MEM_W(r + panel::kPosition)) / 1024.0f * 120.0f + 120.0f;
        uint32_t icon = MEM_WU(entry + 8);
        int32_t value = MEM_H(displayed(0, k));
        // Panel 4's icon is the layout icon plus the step. The last one is kept at
        // kRememberedIcon, so a step of 0 still draws it, with value 0.
        if (k == 4) {
            const uint32_t step = icon_step(rdram, MEM_WU(kCurrentObject));
            if (step == 0) {
                icon = MEM_WU(kRememberedIcon);
                value = 0;
            } else {
                icon += step;
                MEM_WU(kRememberedIcon) = icon;
            }
        } else if (k == 3 && MEM_BU(data + 0xAB) == 0) {
            icon += 1;
        }
        // Panels with fx below 0 align to -1 and the rest to 1; alignment 0 is restored after the
        // loop.
        vantor::set_extended_rect_align(rdram, fx < 0.0f ? -1 : 1);
        const float hs = MEM_F32(kScales[0]), vs = MEM_F32(kScales[1]);
        call(rdram, ctx, kImage, static_cast<uint32_t>(trunc_w((x - 16.0f) * hs)),
             static_cast<uint32_t>(trunc_w((y - 16.0f) * vs)), icon);
        white(rdram);
        number(rdram, ctx, kNumberFormat, shown_value(k, value), trunc_w(x) + 14, trunc_w(y) - 17);
    }
    vantor::set_extended_rect_align(rdram, 0);
    func_80007104(rdram, ctx);
    func_800071D0(rdram, ctx);
    vantor::close_extended_scissor(rdram);
}

// Two-player HUD: both players' panels are drawn at half size from kLayout2 and faded by their
// offset instead of moved. Here counters are drawn before the frame counter.
extern "C" void func_800074C0(uint8_t* rdram, MipsContext* ctx) {
    vantor::apply_widescreen_projection_scale(rdram);
    if (MEM_BU(kPause) != 0) {
        const uint32_t mask = pause_mask(rdram, ctx);
        show(rdram, ctx, 0, mask);
        show(rdram, ctx, 1, mask);
        for (uint32_t p = 0; p < 2; p++) {
            if (MEM_W(rec(p, 4) + panel::kOffset) < 99) show(rdram, ctx, p, 1 << 4);
            if (MEM_W(rec(p, 5) + panel::kOffset) < 99) show(rdram, ctx, p, 1 << 5);
        }
    }
    for (uint32_t p = 0; p < 2; p++) {
        if (MEM_H(displayed(p, 5)) < 0) show(rdram, ctx, p, 1 << 5);
    }
    scale_floats(rdram, 0.5f);
    call(rdram, ctx, kSafeScissor);

    const double slope = vantor::mem_read_f64(rdram, kFadeSlope), base = vantor::mem_read_f64(rdram, kFadeBase);
    vantor::open_widescreen_scissor(rdram);
    // Entries 0 to 10 are player 0's panels and 11 to 16 are player 1's panels 0 to 5; entries
    // with icon 0 or an offset of 100 or more are skipped.
    for (uint32_t i = 0; i < 17; i++) {
        const uint32_t entry = kLayout2 + 12 * i;
        uint32_t icon = MEM_WU(entry + 8);
        const uint32_t p = i < kPanelCount ? 0 : 1, k = i < kPanelCount ? i : i - kPanelCount;
        const int32_t s = MEM_W(rec(p, k) + panel::kOffset);
        if (icon == 0 || s >= 100) continue;
        // The alpha is the kFadeBase double minus kFadeSlope times the offset, truncated, and its
        // low byte goes into the primitive colour.
        const int32_t alpha = trunc_w(base - slope * static_cast<double>(s));
        render::write_command(rdram, 0xFA000000, 0xFFFFFF00 | (static_cast<uint32_t>(alpha) & 0xFF));
        const float x = MEM_F32(entry) * 160.0f + 160.0f, y = MEM_F32(entry + 4) * 120.0f + 120.0f;
        int32_t value = MEM_H(displayed(p, k));
        if (k == 4) {
            const uint32_t step = icon_step(rdram, MEM_WU(kPlayerObjects[p]));
            if (step == 0) {
                icon = MEM_WU(kRememberedIcon + 4 * p);
                value = 0;
            } else {
                icon += step;
                MEM_WU(kRememberedIcon + 4 * p) = icon;
            }
        }
        const float hs = MEM_F32(kScales[0]), vs = MEM_F32(kScales[1]);
        // Coordinates are doubled because the scales are halved, so 2 * x times the halved scale
        // equals x times the full scale.
        call(rdram, ctx, kImage, static_cast<uint32_t>(trunc_w(2.0f * x * hs)),
             static_cast<uint32_t>(trunc_w(2.0f * y * vs)), icon);
        number(rdram, ctx, kNumberFormat, shown_value(k, value), trunc_w((x + 18.0f) * 2.0f),
               trunc_w((y - 1.0f) * 2.0f));
    }
    scale_floats(rdram, 2.0f);
    func_800071D0(rdram, ctx);
    func_80007104(rdram, ctx);
    vantor::restore_widescreen_projection(rdram);
}

// v0 is 1 for game states 10, 14, 15, 22, 26 and 30 and 0 otherwise.
extern "C" void func_800113DC(uint8_t* rdram, MipsContext* ctx) {
    const int32_t state = MEM_W(kGameState);
    const bool listed = state == 10 || state == 14 || state == 15 || state == 22 || state == 26 || state == 30;
    set_reg32(ctx, v0, listed ? 1 : 0);
}

extern "C" void func_8001141C(uint8_t* rdram, MipsContext* ctx) {
    const int32_t state = MEM_W(kGameState);
    // The unsigned subtraction makes v0 1 only for states 31 to 37, since lower states wrap to
    // large values; v1 is 1 for every state below 38, negatives included.
    set_reg32(ctx, v0, static_cast<uint32_t>(state) - 31 < 7 ? 1 : 0);
    set_reg32(ctx, v1, state < 38 ? 1 : 0);
}
