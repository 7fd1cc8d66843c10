// The controller-pak screens: the power-on check (states 23 and 25), loading (state 9) and
// saving (state 10), their message list, and the 256-byte save block.
#include <cstdio>

#include "calls.h"

using namespace game;
using namespace game::screens;

namespace {

constexpr uint32_t kStartupFlow = 0x8002E198, kSaveFlow = 0x8002FC1C, kLoadFlow = 0x800306BC;
constexpr uint32_t kBlockAllowed = 0x8005B454, kCopy = 0x800097C8, kScaledPicture = 0x800273E8;
// Offsets of the five halfwords of the first player record that the progress record keeps as
// single bytes.
constexpr uint32_t kPlayerFields[5] = {0x00, 0x02, 0x04, 0x06, 0x0C};

void copy_bytes(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) MEM_BU(to + i) = MEM_BU(from + i);
}

// Appends one message line: register 4 is the text, copied kLineSize bytes long, and register 5
// its colour kind; X comes from the caller.
void add_line(uint8_t* rdram, MipsContext* ctx, uint8_t x) {
    const uint32_t text = reg32(ctx, 4), kind = reg32(ctx, 5);
    const uint32_t n = MEM_WU(kLineCount);
    if (n >= kLineCapacity) return; // the buffer holds 40 lines: further lines are dropped
    MEM_BU(kLineKinds + n) = static_cast<uint8_t>(kind);
    MEM_BU(kLineX + n) = x;
    call(rdram, ctx, kCopy, {kLineTexts + kLineSize * n, text, kLineSize});
    MEM_WU(kLineCount) = n + 1;
}

// Common start of a load or save: fade in, both ports set to 1, voices paused, and kPakRunning
// raised so the matching per-frame routine drives the pak flow.
void start_pak_operation(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, kFadeIn);
    call(rdram, ctx, kSetPort, {0, 1});
    call(rdram, ctx, kSetPort, {1, 1});
    MEM_BU(kPakRunning) = 1;
    call(rdram, ctx, kPauseVoices, {1});
}

// A block's settings drive table look-ups and both players: values outside their ranges are
// not taken.
bool settings_usable(uint8_t* rdram, uint32_t buffer) {
    // Checked on kPakBuffer, whose settings func_8005B298 then copies into kSettings.
    return MEM_BU(buffer + block::kDisplayOption) <= 2 && MEM_BU(buffer + block::kPlayerCount) >= 1 &&
           MEM_BU(buffer + block::kPlayerCount) <= 2 && MEM_BU(buffer + block::kChoice1) <= 1 &&
           MEM_BU(buffer + block::kChoice2) <= 1;
}

} // namespace

extern "C" void func_8005AE58(uint8_t* rdram, MipsContext* ctx) {
    add_line(rdram, ctx, 20);
}

extern "C" void func_8005AEE4(uint8_t* rdram, MipsContext* ctx) {
    // X 255 reads back as -1 in the draw loop, which reads X as a signed byte.
    add_line(rdram, ctx, 255);
}

// Draws the pak screen: the front-end state, a picture at 160, 128 scaled by 1.0 both ways, then
// each stored line. The stack frame holds the call's arguments past the fourth: 33, 0 and 0.
extern "C" void func_8005B018(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, kFrontEndState);
    {
        StackFrame frame(ctx, 0x20);
        set_freg(ctx, 12, 160.0f);
        set_freg(ctx, 14, 128.0f);
        set_reg32(ctx, 6, float_to_bits(1.0f));
        set_reg32(ctx, 7, float_to_bits(1.0f));
        MEM_WU(frame.base() + 0x10) = 33;
        MEM_WU(frame.base() + 0x14) = 0;
        MEM_WU(frame.base() + 0x18) = 0;
        call_function(rdram, ctx, kScaledPicture);
    }
    const uint32_t count = MEM_WU(kLineCount);
    for (uint32_t n = 0; n < count && n < kLineCapacity; n++) {
        switch (MEM_BU(kLineKinds + n)) {
        case 0: call(rdram, ctx, kPrimColour, {255, 255, 255, 255}); break;
        case 1: call(rdram, ctx, kPrimColour, {128, 128, 128, 255}); break;
        case 2: {
            // Kind 2 flashes yellow over eight frames: frame step k gives (14k) xor 255, so 255 at
            // k 0, 241 at k 1 and 157 at k 7.
            const uint32_t c = ((14 * (MEM_WU(kFrameCounter) % 8)) ^ 255) & 0xFF;
            call(rdram, ctx, kPrimColour, {c, c, 0, 255});
            break;
        }
        default: break; // the previous line's colour
        }
        // Lines are 8 rows apart below 16: first line row 2 and n 3 give row 56.
        const uint32_t row = 8 * (MEM_WU(kFirstLineRow) + n) + 16;
        call(rdram, ctx, kText, {static_cast<uint32_t>(MEM_B(kLineX + n)), row, kLineTexts + kLineSize * n});
    }
}

extern "C" void func_8005B438(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, 0x8005B018);
}

extern "C" void func_8005B608(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, 0x8005B018);
}

extern "C" void func_8006CF68(uint8_t* rdram, MipsContext* ctx) {
    // Enters state 25 for the power-on check, sets both ports and clears the done and shown flags
    // used by the two routines below.
    enter_screen(rdram, 25);
    call(rdram, ctx, kSetPort, {0, 1});
    call(rdram, ctx, kSetPort, {1, 1});
    MEM_BU(kPakChecked) = 0;
    MEM_BU(kLinesShown) = 0;
}

extern "C" void func_8006D018(uint8_t* rdram, MipsContext* ctx) {
    // Runs kStartupFlow each frame until its low byte reports done, then requests mode 0x8005A340
    // once; kPakChecked stops further runs.
    if (MEM_BU(kPakChecked) != 0) return;
    if ((call(rdram, ctx, kStartupFlow) & 0xFF) == 0) return;
    MEM_BU(kPakChecked) = 1;
    call(rdram, ctx, kRequestMode, {0x8005A340});
}

extern "C" void func_8006CFBC(uint8_t* rdram, MipsContext* ctx) {
    // The lines are shown only once at least one exists, with a single fade-in on that first
    // frame.
    if (MEM_WU(kLineCount) != 0 && MEM_BU(kLinesShown) == 0) {
        call(rdram, ctx, kFadeIn);
        MEM_BU(kLinesShown) = 1;
    }
    if (MEM_BU(kLinesShown) != 0) call(rdram, ctx, 0x8005B018);
}

extern "C" void func_8005B3B4(uint8_t* rdram, MipsContext* ctx) {
    // Starts loading: the menu push saves the current menu and cursor, the screen becomes state 9
    // and the pak port is the controller that confirmed in func_80058F18.
    call(rdram, ctx, 0x80058D18);
    enter_screen(rdram, 9);
    MEM_WU(kDisplayMode) = 0;
    MEM_WU(kScreenPhase) = 0;
    start_pak_operation(rdram, ctx);
    MEM_BU(kPakPort) = MEM_BU(kConfirmedBy);
}

extern "C" void func_8005B47C(uint8_t* rdram, MipsContext* ctx) {
    // When kLoadFlow finishes, a read block is copied into kSaveBlock and accepted only when
    // kBlockAllowed agrees, both progress marks match and the settings are in range; then
    // func_8005B298 restores it and mode 0x80057AB8 is requested. Any other outcome requests the
    // main menu.
    if (MEM_BU(kPakRunning) == 0) return;
    if ((call(rdram, ctx, kLoadFlow) & 0xFF) == 0) return;
    MEM_BU(kPakRunning) = 0;
    if (MEM_BU(kBlockRead) != 0) {
        copy_bytes(rdram, kSaveBlock, kPakBuffer, kBlockSize);
        const bool marks = MEM_BU(kSaveBlock + block::kProgress + progress::kEndMark) == progress::kEndMarkValue &&
                           MEM_HU(kSaveBlock + block::kProgress + progress::kMark) == progress::kMarkValue;
        if (call(rdram, ctx, kBlockAllowed) != 0 && marks) {
            if (settings_usable(rdram, kPakBuffer)) {
                call(rdram, ctx, 0x8005B298);
                call(rdram, ctx, kRequestMode, {0x80057AB8});
                return;
            }
            std::fprintf(stderr, "Saved game refused: its settings are out of range\n");
        }
    }
    call(rdram, ctx, kRequestMode, {kMainMenuEntry});
}

extern "C" void func_8005B55C(uint8_t* rdram, MipsContext* ctx) {
    // Starts saving: func_8005B178 fills the pak buffer before the flow starts. With kLargeMemory,
    // 10 becomes the sub-state under screen state 32.
    call(rdram, ctx, 0x8005B178);
    MEM_WU(kDisplayMode) = 0;
    MEM_BU(kWideDisplay) = 0;
    if (MEM_BU(kLargeMemory) != 0) {
        MEM_BU(kSubState) = 10;
        MEM_BU(kScreenState) = 32;
    } else {
        MEM_BU(kScreenState) = 10;
    }
    MEM_WU(kScreenPhase) = 0;
    start_pak_operation(rdram, ctx);
    MEM_HU(kDialogCursor) += 1; // here the save screen count
}

extern "C" void func_8005B624(uint8_t* rdram, MipsContext* ctx) {
    // When kSaveFlow finishes, mode 0x80057AE4 is requested whatever the outcome.
    if (MEM_BU(kPakRunning) == 0) return;
    if ((call(rdram, ctx, kSaveFlow) & 0xFF) == 0) return;
    MEM_BU(kPakRunning) = 0;
    call(rdram, ctx, kRequestMode, {0x80057AE4});
}

extern "C" void func_80057644(uint8_t* rdram, MipsContext*) {
    // Builds the progress record: a mark, the game state, five player halfwords cut to bytes, 18
    // kept words, and the end mark last. The load check in func_8005B47C needs both marks.
    const uint32_t record = MEM_WU(kProgressWord);
    MEM_HU(record + progress::kMark) = progress::kMarkValue;
    MEM_BU(record + progress::kGameState) = static_cast<uint8_t>(MEM_WU(kGameState));
    for (uint32_t i = 0; i < 5; i++) {
        MEM_BU(record + progress::kPlayerBytes + i) = static_cast<uint8_t>(MEM_HU(kPlayerRecords + kPlayerFields[i]));
    }
    for (uint32_t i = 0; i < 18; i++) MEM_WU(record + progress::kWords + 4 * i) = MEM_WU(kKeptWords + 4 * i);
    MEM_BU(record + progress::kEndMark) = progress::kEndMarkValue;
}

extern "C" void func_8005770C(uint8_t* rdram, MipsContext*) {
    // Restores from the progress record. Both player records are cleared, the five saved fields go
    // back into the first, its first 11 halfwords are repeated at offset 0x16, and the second
    // record becomes a copy of all 22 halfwords of the first.
    const uint32_t record = MEM_WU(kProgressWord);
    MEM_W(kNextGameState) = MEM_B(record + progress::kGameState);
    const uint32_t first = kPlayerRecords, second = kPlayerRecords + kPlayerRecordSize;
    for (uint32_t i = 0; i < 11; i++) {
        MEM_HU(first + 2 * i) = 0;
        MEM_HU(second + 2 * i) = 0;
    }
    for (uint32_t i = 0; i < 5; i++) MEM_HU(first + kPlayerFields[i]) = MEM_BU(record + progress::kPlayerBytes + i);
    for (uint32_t i = 0; i < 11; i++) MEM_HU(first + 0x16 + 2 * i) = MEM_HU(first + 2 * i);
    for (uint32_t i = 0; i < 22; i++) MEM_HU(second + 2 * i) = MEM_HU(first + 2 * i);
    for (uint32_t i = 0; i < 18; i++) MEM_WU(kKeptWords + 4 * i) = MEM_WU(record + progress::kWords + 4 * i);
}

extern "C" void func_8005B178(uint8_t* rdram, MipsContext* ctx) {
    // Assembles the save block: settings, then the progress record, which func_80057644 refreshes
    // before it is copied, then the whole block into the pak buffer.
    copy_bytes(rdram, kSaveBlock + block::kSettings, kSettings, kSettingsSize);
    call(rdram, ctx, 0x80057644);
    copy_bytes(rdram, kSaveBlock + block::kProgress, MEM_WU(kProgressWord), kProgressSize);
    copy_bytes(rdram, kPakBuffer, kSaveBlock, kBlockSize);
}

extern "C" void func_8005B298(uint8_t* rdram, MipsContext* ctx) {
    // The reverse of func_8005B178: settings from the pak buffer, the block into kSaveBlock, its
    // progress part into the progress record, then func_8005770C spreads that record into the
    // game.
    copy_bytes(rdram, kSettings, kPakBuffer + block::kSettings, kSettingsSize);
    copy_bytes(rdram, kSaveBlock, kPakBuffer, kBlockSize);
    copy_bytes(rdram, MEM_WU(kProgressWord), kSaveBlock + block::kProgress, kProgressSize);
    call(rdram, ctx, 0x8005770C);
}
