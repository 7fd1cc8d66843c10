// The option menu: a text menu of option values run once a frame from the game's data, and
// the routine that applies the option values to the game.
#include "calls.h"

using namespace game;
using namespace game::screens;

namespace {

constexpr uint32_t kOpenOptions = 0x8009BABC;  // word, 0 when closed
constexpr uint32_t kOptionCursor = 0x8009BAC0; // byte
constexpr uint32_t kFadingIn = 0x8009BAC1, kResetRequest = 0x8009BAC2, kLatch = 0x8009BAC3;
constexpr uint32_t kMoveRequest = 0x8009BAC4; // signed byte
constexpr uint32_t kFadingOut = 0x8009BAC5;
constexpr uint32_t kOptionFade = 0x8009BAC6;                             // halfword
constexpr uint32_t kCursorFrame = 0x8009BAC8, kCursorTicks = 0x8009BACA; // halfwords
constexpr uint32_t kPendingMenu = 0x8012AA70;
constexpr uint32_t kInputWord = 0x802087E8;
// Bits of kInputWord that make the cursor entry lower or raise its value.
constexpr uint32_t kDecrease = 0x400000, kIncrease = 0x800000;
constexpr uint32_t kClosedLine = 0x800AAEF8, kCursorMark = 0x800AAF08;
constexpr uint32_t kSecondFont = 0x8001FD30;
constexpr uint32_t kCentred = static_cast<uint32_t>(-1);
namespace option {
// Menu record: title string pointer at 0, entries pointer at 4, entry count as a signed byte at
// 0x11.
constexpr uint32_t kTitle = 0x00, kEntries = 0x04, kCount = 0x11; // count: signed byte
constexpr uint32_t kEntrySize = 20;
// Each 20-byte entry holds a pointer to its text table, a pointer to its value byte, an optional
// condition byte pointer with the value it must equal, an optional submenu, its screen line and
// its value range.
constexpr uint32_t kTexts = 0x00, kValue = 0x04, kCondition = 0x08, kSubmenu = 0x0C, kConditionValue = 0x10,
                   kLine = 0x11, kMinimum = 0x12, kMaximum = 0x13;
} // namespace option

// An entry without a condition pointer is always shown; with one, it is shown only while that byte
// equals kConditionValue.
bool hidden(uint8_t* rdram, uint32_t e) {
    const uint32_t condition = MEM_WU(e + option::kCondition);
    return condition != 0 && MEM_BU(condition) != MEM_BU(e + option::kConditionValue);
}

// Draws one string through kSecondFont at the given row with X fixed at kCentred.
void text_line(uint8_t* rdram, MipsContext* ctx, uint32_t row, uint32_t text) {
    call(rdram, ctx, kSecondFont, {kCentred, row, text});
}

} // namespace

// Stores the same address in two words; func_80057070 runs this when kResetRequest is raised and
// then clears the request.
extern "C" void func_80056EB0(uint8_t* rdram, MipsContext*) {
    MEM_WU(0x8009B914) = 0x8009BA90;
    MEM_WU(0x8009B978) = 0x8009BA90;
}

// Applies the option bytes to the game every frame, called at the end of func_80057070. Four bytes
// are copied across, the third reduced to 0 or 1, and derived flags follow the option cursor. Each
// block guarded by a request flag clears that flag, so each request acts once.
extern "C" void func_80056ECC(uint8_t* rdram, MipsContext* ctx) {
    MEM_BU(0x8009B8A0) = MEM_BU(0x8009B892);
    MEM_BU(0x8009B8A1) = MEM_BU(0x8009B893);
    MEM_BU(0x8009B8A2) = MEM_BU(0x8009B895) != 0 ? 1 : 0;
    MEM_BU(0x8009B8A3) = MEM_BU(0x8009B897);
    if (MEM_BU(kHeldOptions) == 1) {
        MEM_BU(kScreenState) = 15;
        MEM_BU(kWorldHeld) = 1;
        MEM_BU(kHeldOptions) = 0;
        MEM_BU(kPauseByte) = 0;
        MEM_BU(kOptionsOpen) = 1;
    }
    MEM_BU(0x8009AD54) = MEM_BU(kOptionCursor) == 3 ? 1 : 0;
    MEM_W(kSceneKind) = MEM_B(0x8009B89D);
    if (MEM_BU(0x8009AD67) == 1) {
        MEM_BU(kScreenState) = 1;
        MEM_BU(kWorldHeld) = 1;
        MEM_BU(0x8009AD67) = 0;
        MEM_BU(kPauseByte) = 0;
        MEM_WU(kNextGameState) = 0;
    }
    MEM_BU(0x8009B894) = MEM_BU(kOptionCursor) == 1 ? 1 : 0;
    // The stored byte is one above the value written: a byte of 0 gives -1.
    MEM_W(kNextGameState) = MEM_B(0x8009B891) - 1;
    if (MEM_BU(0x8009B896) == 1) {
        call(rdram, ctx, 0x8006D16C);
        MEM_BU(0x8009B896) = 0;
    }
    if (MEM_BU(0x8009B9B0) == 1) {
        call(rdram, ctx, kReleaseVoices);
        call(rdram, ctx, kMainMenuEntry);
        MEM_BU(0x8009B9B0) = 0;
    }
}

// Runs the option menu once a frame: handles a reset request, draws one fixed line when no menu is
// open, moves the cursor, steps the fade, draws and edits the entries, then commits a menu change
// and applies the values through func_80056ECC.
extern "C" void func_80057070(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kResetRequest) != 0) {
        call(rdram, ctx, 0x80056EB0);
        MEM_BU(kResetRequest) = 0;
    }
    const uint32_t current = MEM_WU(kOpenOptions);
    if (current == 0) {
        text_line(rdram, ctx, 100, kClosedLine);
        return;
    }
    // A menu without entries keeps its cursor and draws no entries.
    const int32_t count = MEM_B(current + option::kCount);
    const uint32_t entries = MEM_WU(current + option::kEntries);
    auto entry = [entries](int32_t i) { return entries + option::kEntrySize * static_cast<uint32_t>(i); };

    // The request is rebuilt each frame from kPressed: up gives -70 and down 70, down winning when
    // both are pressed; both pass the thresholds below.
    MEM_B(kMoveRequest) = 0;
    const uint32_t pad = MEM_HU(kPressed);
    if ((pad & kButtonUp) != 0) MEM_B(kMoveRequest) = -70;
    if ((pad & kButtonDown) != 0) MEM_B(kMoveRequest) = 70;
    const int32_t request = MEM_B(kMoveRequest);
    if (count > 0 && (request > 64 || request <= -65)) {
        MEM_B(kMoveRequest) = 0;
        const int32_t step = request > 64 ? 1 : -1;
        int32_t cursor = MEM_B(kOptionCursor);
        // The loop takes at most two steps, so it passes over at most one hidden entry: with five
        // entries, the cursor on 4, moving down and entry 0 hidden, the cursor lands on 1.
        for (int extra = 0; extra < 2; extra++) {
            cursor += step;
            if (cursor >= count) cursor = 0;
            if (cursor < 0) cursor = count - 1;
            if (!hidden(rdram, entry(cursor))) break;
        }
        MEM_B(kOptionCursor) = static_cast<int8_t>(cursor);
    }

    uint32_t next = current;
    // Fading in adds 32 a frame and stops at 255, eight frames from 0; during either fade kLatch
    // is set, so a held input cannot act at once.
    if (MEM_BU(kFadingIn) != 0) {
        const uint32_t level = MEM_HU(kOptionFade) + 32u;
        if (level >= 256) {
            MEM_HU(kOptionFade) = 255;
            MEM_BU(kFadingIn) = 0;
        } else {
            MEM_HU(kOptionFade) = static_cast<uint16_t>(level);
        }
        MEM_BU(kLatch) = 1;
    } else if (MEM_BU(kFadingOut) != 0) {
        // Fading out subtracts 32 until it would go below 0; then the pending menu is taken, the
        // cursor reset and a fade-in begun. A pending menu of 0 closes the options. The switch is
        // stored only after this frame has drawn the old menu.
        const int32_t level = MEM_H(kOptionFade) - 32;
        if (level < 0) {
            next = MEM_WU(kPendingMenu);
            MEM_HU(kOptionFade) = 0;
            MEM_BU(kFadingOut) = 0;
            MEM_BU(kFadingIn) = 1;
            MEM_BU(kOptionCursor) = 0;
        } else {
            MEM_HU(kOptionFade) = static_cast<uint16_t>(level);
        }
        MEM_BU(kLatch) = 1;
    }

    text_line(rdram, ctx, 16, MEM_WU(current + option::kTitle));
    const int32_t cursor = MEM_B(kOptionCursor);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t e = entry(i);
        if (hidden(rdram, e)) continue;
        const uint32_t row = 64 + 12 * MEM_BU(e + option::kLine);
        const uint32_t value_byte = MEM_WU(e + option::kValue);
        const uint32_t submenu = MEM_WU(e + option::kSubmenu);
        if (i == cursor) {
            // The cursor animation advances 4 ticks a frame; at 256 it drops by 251 and the frame
            // steps through 0 to 6.
            MEM_HU(kCursorTicks) += 4;
            if (MEM_HU(kCursorTicks) >= 256) {
                MEM_HU(kCursorTicks) -= 251;
                MEM_HU(kCursorFrame) = MEM_HU(kCursorFrame) >= 6 ? 0 : MEM_HU(kCursorFrame) + 1;
            }
            text_line(rdram, ctx, row, kCursorMark);
            // Entry 1 takes no value input.
            if (i != 1) {
                const uint32_t input = MEM_WU(kInputWord);
                if ((input & (kDecrease | kIncrease)) != 0) {
                    if (value_byte != 0 || submenu != 0) {
                        // kLatch makes each press act once: it is set after acting and cleared
                        // only on a frame with neither bit set.
                        if (MEM_BU(kLatch) == 0) {
                            // A submenu takes precedence over the value and is entered through the
                            // fade-out.
                            if (submenu != 0) {
                                MEM_WU(kPendingMenu) = submenu;
                                MEM_BU(kFadingOut) = 1;
                            } else {
                                const int32_t low = MEM_B(e + option::kMinimum), high = MEM_B(e + option::kMaximum);
                                int32_t value = MEM_B(value_byte) + ((input & kDecrease) != 0 ? -1 : 1);
                                // The value wraps within its range: with 0 to 2, raising 2 gives 0
                                // and lowering 0 gives 2.
                                if (value < low) value = high;
                                if (value > high) value = low;
                                MEM_B(value_byte) = static_cast<int8_t>(value);
                            }
                            MEM_BU(kLatch) = 1;
                        }
                    } else {
                        // An entry with neither value nor submenu fades out to no menu, closing
                        // the options.
                        MEM_WU(kPendingMenu) = 0;
                        MEM_BU(kFadingOut) = 1;
                    }
                } else {
                    MEM_BU(kLatch) = 0;
                }
            }
        }
        const uint32_t texts = MEM_WU(e + option::kTexts);
        // The text shown is indexed by the value minus the minimum: range 1 to 3 with value 3
        // picks the third string; entries without a value byte show the first.
        const uint32_t index =
            value_byte != 0 ? static_cast<uint32_t>(MEM_B(value_byte) - MEM_B(e + option::kMinimum)) : 0;
        text_line(rdram, ctx, row, MEM_WU(texts + 4 * index));
    }
    MEM_WU(kOpenOptions) = next;
    call(rdram, ctx, 0x80056ECC);
}
