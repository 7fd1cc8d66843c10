// Overlays over the 3D picture: flat-colour rectangles in one translucent screen-space state
// (lightning flash, view outline, menu box, letterbox bands), the menu and notice texts, and
// the message line with its panel and display timer.
#include <game/draw/functions.h>

#include <game/render/functions.h>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

using render::write_command;

// This is the address of func_800155B8 below, so overlay_state and the flash run that setup
// through the dispatcher.
constexpr uint32_t kTranslucent = 0x800155B8;
constexpr uint32_t kCycleType = 0x8002389C, kRenderMode = 0x80023968, kCombiner = 0x800239CC;
constexpr uint32_t kDepthSource = 0x800238E0, kPerspective = 0x80023858, kAlphaCompare = 0x80023924;
constexpr uint32_t kTextureLut = 0x80023E24;
constexpr uint32_t kImageState = 0x80003E68;
constexpr uint32_t kEase = 0x8005C654;
constexpr uint32_t kMenuLine = 0x8001F454;
constexpr uint32_t kPanel = 0x8002425C, kMessageText = 0x8001F950, kPrint = 0x80035FF0;
constexpr uint32_t kTransitionHold = 0x80087200; // halfword

constexpr uint32_t kPrimColour = 0xFA000000, kScissor = 0xED000000;
constexpr uint32_t kTextureRect = 0xE4000000, kTextureStart = 0xE1000000, kTextureStep = 0xF1000000;
constexpr uint32_t kSmallestStep = 0x00010001;
constexpr uint32_t kOverlayMode1 = 0x00404240, kOverlayMode2 = 0x00104240;

// The scored message and the words its text is built from.
constexpr uint32_t kScoreMessage = 184;
// Addresses of the score values and of the format strings their text is printed with.
constexpr uint32_t kScoreTotal = 0x801D31B4, kScoreMinutes = 0x801D3120, kScoreSeconds = 0x801D22C0;
constexpr uint32_t kTotalFormat = 0x800B73C0, kZeroFormat = 0x800B73C8;
constexpr uint32_t kMinutesFormat = 0x800B73CC, kSecondsFormat = 0x800B73D0;

// Like call in the object pass, but the callee's result is ignored.
void call_a(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t x = 0, uint32_t y = 0) {
    set_reg32(ctx, a0, x);
    set_reg32(ctx, a1, y);
    call_function(rdram, ctx, addr);
}

// The render mode is set after the translucent setup on purpose, replacing the mode pair that
// func_800155B8 writes.
void overlay_state(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kTranslucent);
    call_a(rdram, ctx, kRenderMode, kOverlayMode1, kOverlayMode2);
}

// Keeps 12 bits of a quarter-pixel coordinate, for example 1280 (320 px) gives 0x500 and -4 would
// give 0xFFC. This is why flat_rect clamps negatives to 0 first.
uint32_t field(int32_t quarters) {
    return static_cast<uint32_t>(quarters) & 0xFFF;
}

// A rectangle of the primitive colour alone: a texture rectangle whose texture barely moves.
// Corners are in quarter pixels; an upper-left corner before the screen's edge is clipped to
// it, the texture start moving with it.
void flat_rect(uint8_t* rdram, float left, float top, float right, float bottom) {
    // trunc_w rounds toward zero, so a corner at 3.9 quarter pixels becomes 3.
    int32_t ulx = trunc_w(left), uly = trunc_w(top), lrx = trunc_w(right), lry = trunc_w(bottom);
    uint32_t s = 0, t = 0;
    if (ulx < 0) {
        // The shift is arithmetic, so it rounds toward minus infinity: ulx = -256 gives s = 2, and
        // ulx = -1 still gives s = 1.
        s = static_cast<uint32_t>(-(ulx >> 7));
        ulx = 0;
    }
    if (uly < 0) {
        t = static_cast<uint32_t>(-(uly >> 7));
        uly = 0;
    }
    // A lower-right corner left of or above the screen clamps to 0, leaving a rectangle of no
    // size.
    if (lrx < 0) lrx = 0;
    if (lry < 0) lry = 0;
    // The lower-right corner shares the first word with the command; the upper-left corner fills
    // the second word.
    write_command(rdram, kTextureRect | field(lrx) << 12 | field(lry), field(ulx) << 12 | field(uly));
    write_command(rdram, kTextureStart, (s & 0xFFFF) << 16 | (t & 0xFFFF));
    write_command(rdram, kTextureStep, kSmallestStep);
}

void prim_colour(uint8_t* rdram, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    write_command(rdram, kPrimColour, render::colour_word(r, g, b, a));
}

} // namespace

// Shared starting state for the overlays: cycle type, two geometry-mode words, render mode,
// combiner, depth source, perspective, alpha compare and texture lookup, in that order.
extern "C" void func_800155B8(uint8_t* rdram, MipsContext* ctx) {
    call_a(rdram, ctx, kCycleType, 0);
    write_command(rdram, 0xD9C0F9FB, 0x00000000);
    write_command(rdram, 0xD9FFFFFF, 0x00200004);
    call_a(rdram, ctx, kRenderMode, 0x004041C8, 0x001041C8);
    call_a(rdram, ctx, kCombiner, 3);
    call_a(rdram, ctx, kDepthSource, 4);
    call_a(rdram, ctx, kPerspective, 0);
    call_a(rdram, ctx, kAlphaCompare, 0);
    call_a(rdram, ctx, kTextureLut, 0x8000);
}

extern "C" void func_800157B8(uint8_t* rdram, MipsContext* ctx) {
    const int32_t counter = MEM_B(kFlashCounter);
    // A negative counter means no flash; a nonzero transition hold also suppresses it.
    if (counter < 0 || MEM_HU(kTransitionHold) != 0) return;
    call_function(rdram, ctx, kTranslucent);
    // The colour table has four bytes per counter step, read as r, g, b, a. Counter 3 reads
    // kFlashColours + 12.
    const uint32_t entry = kFlashColours + 4 * static_cast<uint32_t>(counter);
    prim_colour(rdram, MEM_BU(entry), MEM_BU(entry + 1), MEM_BU(entry + 2), MEM_BU(entry + 3));
    const uint32_t w = MEM_WU(render::kScreenWidth), h = MEM_WU(render::kScreenHeight);
    // Upper left is (0,0) in the second word. A 320x240 screen gives 1280 & 0xFFF = 0x500 and 960
    // = 0x3C0.
    write_command(rdram, kTextureRect | ((w * 4) & 0xFFF) << 12 | ((h * 4) & 0xFFF), 0);
    write_command(rdram, kTextureStart, 0);
    write_command(rdram, kTextureStep, kSmallestStep);
}

extern "C" void func_8001FF8C(uint8_t* rdram, MipsContext* ctx) {
    // hs and vs are added to and subtracted from each edge, so every bar is 2*hs or 2*vs quarter
    // pixels thick, centred on the view's edge.
    const float hs = MEM_F32(kScaleX), vs = MEM_F32(kScaleY);
    const float l = static_cast<float>(4 * MEM_W(render::kViewLeft)),
                t = static_cast<float>(4 * MEM_W(render::kViewTop));
    const float r = static_cast<float>(4 * MEM_W(render::kViewRight));
    const float b = static_cast<float>(4 * MEM_W(render::kViewBottom));
    overlay_state(rdram, ctx);
    const uint32_t w = MEM_WU(render::kScreenWidth), h = MEM_WU(render::kScreenHeight);
    // The scissor is set to the whole screen with the upper left at 0, so bars that reach outside
    // the view are still drawn.
    write_command(rdram, kScissor, ((w * 4) & 0xFFF) << 12 | ((h * 4) & 0xFFF));
    write_command(rdram, kPrimColour, 0);
    // The top and bottom bars span the full width l..r. The two side bars then span t..b between
    // them.
    flat_rect(rdram, l, t - vs, r, t + vs);
    flat_rect(rdram, l, b - vs, r, b + vs);
    flat_rect(rdram, l - hs, t, l + hs, b);
    flat_rect(rdram, r - hs, t, r + hs, b);
}

extern "C" void func_800208A4(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kMenuBoxShown) == 0) return;
    // Corners are stored with eight fraction bits; the division truncates toward zero, so 0x5000
    // gives 80.
    const int32_t x0 = MEM_W(kMenuBoxCorners) / 256, y0 = MEM_W(kMenuBoxCorners + 4) / 256;
    const int32_t x1 = MEM_W(kMenuBoxCorners + 8) / 256, y1 = MEM_W(kMenuBoxCorners + 12) / 256;
    // The factor 4 turns pixels into quarter pixels; the scale then stretches them.
    const float hs4 = 4.0f * MEM_F32(kScaleX), vs4 = 4.0f * MEM_F32(kScaleY);
    auto box = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
        flat_rect(rdram, static_cast<float>(left) * hs4, static_cast<float>(top) * vs4, static_cast<float>(right) * hs4,
                  static_cast<float>(bottom) * vs4);
    };
    overlay_state(rdram, ctx);
    write_command(rdram, kPrimColour, 0x00000000);
    // The boxes are painted in order, each over the last: a 3-pixel margin in the first colour,
    // then a 2-pixel frame, then the inner fill. This leaves a 1-pixel rim of the first colour
    // around the frame.
    box(x0 - 3, y0 - 3, x1 + 3, y1 + 3);
    write_command(rdram, kPrimColour, 0x00000040);
    box(x0 - 2, y0 - 2, x1 + 2, y0);
    box(x0 - 2, y1, x1 + 2, y1 + 2);
    box(x0 - 2, y0, x0, y1);
    box(x1, y0, x1 + 2, y1);
    write_command(rdram, kPrimColour, 0x0000007F);
    box(x0, y0, x1, y1);
}

// Draws nothing while the input delay runs or while the menu box corners are still easing.
extern "C" void func_8005C694(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kInputDelay) != 0) return;
    if (MEM_BU(kMenuBoxShown) != 0) {
        bool settled = true;
        for (uint32_t i = 0; i < 4; i++) {
            const uint32_t corner = MEM_WU(kMenuBoxCorners + 4 * i);
            // &= does not short-circuit, so all four corners are eased every frame even after one
            // is found unsettled. The box is settled only when each eased value equals its current
            // corner.
            settled &= call_with_args(rdram, ctx, kEase, {corner, MEM_WU(kMenuBoxTargets + 4 * i), 1}) == corner;
        }
        if (!settled) return;
    }
    call_function(rdram, ctx, kImageState);
    // Selects which of the per-set text pointer tables is used, four bytes per set.
    const uint32_t set = MEM_BU(kTextSet);
    auto line = [&](uint32_t y, uint32_t text) { call_with_args(rdram, ctx, kMenuLine, {0xFFFFFFFF, y, text}); };

    // The dialog is drawn only while no notice is up.
    if (MEM_BU(kNoticeByte) == 0 && MEM_BU(kDialogByte) != 0) {
        const uint32_t menu = MEM_WU(kDialogWord);
        const uint32_t texts = MEM_WU(menu + dialog::kTexts + 4 * set);
        prim_colour(rdram, 255, 255, 0, 255);
        // The title goes on row 84 and the items from row 104 every 11 rows, so item 2 lands on
        // row 126.
        line(84, MEM_WU(texts));
        const uint32_t count = MEM_BU(menu + dialog::kCount);
        // On the main dialog outside sequence mode, item 1 is tinted and never highlighted: this
        // test comes before the cursor test.
        const bool marked = MEM_BU(kSequenceMode) == 0 && menu == kMainDialog;
        for (uint32_t i = 0; i < count; i++) {
            if (marked && i == 1) {
                prim_colour(rdram, 128, 64, 64, 255);
            } else if (static_cast<int32_t>(i) != MEM_H(kCursor)) {
                prim_colour(rdram, 100, 100, 100, 255);
            } else {
                // Cursor pulse: (tick & 7) runs 0..7, and 14*k XOR 255 gives 255, 241, … down to
                // 157 at k = 7.
                const uint32_t c = (14 * (MEM_WU(kTickCounter) & 7)) ^ 255;
                prim_colour(rdram, c, c, c, 255);
            }
            line(104 + 11 * i, MEM_WU(texts + 4 + 4 * i));
        }
    }
    if (MEM_BU(kNoticeByte) != 0) {
        const uint32_t notice = MEM_WU(kNoticeTexts + 4 * set);
        prim_colour(rdram, 255, 255, 255, 255);
        // Four notice lines, on rows 95, 106, 117 and 128, read from pointers starting 0x1C into
        // the notice.
        for (uint32_t i = 0; i < 4; i++) line(95 + 11 * i, MEM_WU(notice + 0x1C + 4 * i));
    }
}

extern "C" void func_8005FDA8(uint8_t* rdram, MipsContext* ctx) {
    // The message line shows only while it is open and neither a notice nor a dialog is up.
    if (MEM_BU(kNoticeByte) != 0 || MEM_BU(kMessageOpen) == 0 || MEM_BU(kDialogByte) != 0) return;
    const uint32_t index = MEM_WU(kMessageIndex);
    const uint32_t e = MEM_WU(kMessageTable) + kMessageSize * index;
    call_with_args(rdram, ctx, kPanel, {160, 201, MEM_HU(e + message::kPanel)});

    uint32_t row;
    // Layouts 0 to 2 fix the row. Any other layout uses the break count stored at the end of the
    // previous frame: 3 breaks give 206 - 36 = 170, and 2 or fewer give 182.
    switch (MEM_W(kMessageLayout)) {
    case 0: row = 194; break;
    case 1: row = 188; break;
    case 2: row = 182; break;
    default: row = MEM_W(kMessageBreaks) > 2 ? static_cast<uint32_t>(206 - 12 * MEM_W(kMessageBreaks)) : 182; break;
    }

    // Reserves 0x120 bytes of game stack for this call; the text buffer runs from +0x20 to the end
    // of the frame.
    StackFrame frame(ctx, 0x120);
    const uint32_t buffer = frame.base() + 0x20; // 256 bytes
    uint32_t text = MEM_WU(e + message::kText);
    if (index == kScoreMessage) {
        // Each piece goes on where the last one ended.
        uint32_t at = buffer;
        auto print = [&](uint32_t format, uint32_t value) {
            // kPrint's result is taken as the number of bytes it wrote, and the next piece starts
            // there.
            at += call_with_args(rdram, ctx, kPrint, {at, format, value});
        };
        // The message's own text is printed first, as a format with 0 as its value.
        print(text, 0);
        print(kTotalFormat, MEM_WU(kScoreTotal));
        // Values under 10 get a leading zero piece first, so 7 minutes prints the zero piece and
        // then 7.
        if (MEM_W(kScoreMinutes) < 10) print(kZeroFormat, 0);
        print(kMinutesFormat, MEM_WU(kScoreMinutes));
        if (MEM_W(kScoreSeconds) < 10) print(kZeroFormat, 0);
        print(kSecondsFormat, MEM_WU(kScoreSeconds));
        text = buffer;
    }
    // Every line shown: the hidden-line count is below 0.
    MEM_WU(kMessageBreaks) =
        call_with_args(rdram, ctx, kMessageText, {0xFFFFFFFF, row, text, MEM_WU(kMessageShown), 0xFFFFFFFF});

    // States 2 and 3 mark the countdown as already started, so it is set once and not reset every
    // frame.
    if (MEM_BU(kTextFinished) != 0 && MEM_W(kMessageState) != 2 && MEM_W(kMessageState) != 3) {
        MEM_W(kMessageState) = 2;
        const int32_t time = MEM_B(e + message::kTime);
        // The time byte is signed: 0 gives 20, a negative value gives state 3 with 250, and a
        // positive value is used as is. The score message then always gets 150.
        if (time == 0) {
            MEM_W(kMessageCountdown) = 20;
        } else if (time < 0) {
            MEM_W(kMessageState) = 3;
            MEM_W(kMessageCountdown) = 250;
        } else {
            MEM_W(kMessageCountdown) = time;
        }
        if (index == kScoreMessage) MEM_W(kMessageCountdown) = 150;
    }
}

// Draws 16 bands of 2 pixels on each side, starting t pixels in from the top and from the bottom.
// Alpha falls from 255 at i = 0 to 15 at i = 15.
extern "C" void func_8002068C(uint8_t* rdram, MipsContext* ctx) {
    overlay_state(rdram, ctx);
    const int32_t t = MEM_W(kLetterbox);
    const int32_t w = MEM_W(render::kScreenWidth), h = MEM_W(render::kScreenHeight);
    const float right = static_cast<float>(4 * w);
    for (int32_t i = 0; i < 16; i++) {
        prim_colour(rdram, 0, 0, 0, static_cast<uint32_t>(255 - 16 * i));
        flat_rect(rdram, 0.0f, static_cast<float>(4 * (t + 2 * i)), right, static_cast<float>(4 * (t + 2 * i + 2)));
        // The bottom band mirrors the top one, counted upward from h - t.
        flat_rect(rdram, 0.0f, static_cast<float>(4 * (h - t - 2 * i - 2)), right,
                  static_cast<float>(4 * (h - t - 2 * i)));
    }
}
