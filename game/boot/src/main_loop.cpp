// The main loop: logic paced to two retraces a step with catch-up, the screen-state
// dispatch, the two frame records and their hand-over to the scheduler, the fade, the
// display-mode switch, the service thread and the game's endless stop.
#include <game/boot/frame.h>
#include <game/boot/functions.h>

#include "calls.h"

#include <algorithm>
#include <cstdio>

#include <dlfcn.h>

using namespace game;
using namespace game::boot;
using namespace game::boot::detail;
using namespace mips_reg;

namespace {

// Neighbours of other subsystems.
constexpr uint32_t kControllerService = 0x8002DA00;
constexpr uint32_t kReadControllers = 0x80003FB0;
constexpr uint32_t kReadButtons = 0x80024940;
constexpr uint32_t kDemoPlayback = 0x800629FC;
constexpr uint32_t kInputMapping = 0x80062B18;
constexpr uint32_t kDemoRecording = 0x80062870;
constexpr uint32_t kPortScanStep = 0x8002D348;
constexpr uint32_t kModeHandlerSwitch = 0x8005BA2C;
constexpr uint32_t kDepthClear = 0x8000330C;
constexpr uint32_t kColourClear = 0x800035D0;
constexpr uint32_t kRenderCacheReset = 0x80023810;
constexpr uint32_t kTranslucentState = 0x800155B8;
constexpr uint32_t kReleaseVoices = 0x8005DE70;
constexpr uint32_t kControllerReset = 0x8002D930;

// Static display lists of the game's data.
constexpr uint32_t kStaticList1 = 0x800823B0;
constexpr uint32_t kStaticList2 = 0x80082408;
constexpr uint32_t kStaticList3 = 0x80082478;
constexpr uint32_t kStaticList4 = 0x800824D0;

// The frame's graphics task.
constexpr uint32_t kBootMicrocode = 0x80080030;
constexpr uint32_t kMicrocode = 0x80080100;
constexpr uint32_t kMicrocodeData = 0x800A77B0;
constexpr uint32_t kTaskStack = 0x800D17A0;
constexpr uint32_t kOutputBuffer = 0x800C17A0;
constexpr uint32_t kOutputBufferEnd = 0x800D1720;
constexpr uint32_t kYieldBuffer = 0x800C0BA0;

// Screen states with special handling.
constexpr uint8_t kStatePlay = 11;
constexpr uint8_t kStateStory = 21;

// Service messages.
constexpr uint16_t kMsgRetrace = 1;
constexpr uint16_t kMsgPreNmi = 4;
constexpr uint16_t kMsgFrame0Done = 5;
constexpr uint16_t kMsgFrame1Done = 6;

// The two frame records lie back to back, kFrameRecordSize apart, and index 0 or 1 picks one.
uint32_t frame_record(uint32_t index) {
    return kFrameRecords + kFrameRecordSize * index;
}

// Only the low bit of the index counts. A pending word is 1 from hand-over until the service
// thread gets that frame's done message.
uint32_t pending_word(uint32_t index) {
    return kPending + 4 * (index & 1);
}

// Appends one 8-byte command at the display-list cursor.
void put_command(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    // The cursor only moves forward; the room left in the list is checked only at hand-over in
    // func_800030C0.
    const uint32_t cursor = MEM_WU(kListCursor);
    MEM_WU(cursor) = w0;
    MEM_WU(cursor + 4) = w1;
    MEM_WU(kListCursor) = cursor + 8;
}

uint32_t full_scissor(uint8_t* rdram) {
    // Width and height are multiplied by four and packed with x in bits 12 to 23 and y in bits 0
    // to 11: 320x240 gives 1280 and 960, so 0x5003C0.
    const uint32_t x = static_cast<uint32_t>(trunc_w(static_cast<double>(MEM_W(kScreenWidth)) * 4.0));
    const uint32_t y = static_cast<uint32_t>(trunc_w(static_cast<double>(MEM_W(kScreenHeight)) * 4.0));
    return ((x << 12) & 0xFFF000) | (y & 0xFFF);
}

void wait_until_idle(uint8_t* rdram, uint32_t index) {
    // Yields at least once even when the record is already idle, so the runtime always gets a
    // turn.
    do {
        yield(rdram);
    } while (MEM_WU(pending_word(index)) != 0);
}

void logic_step_input(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kScreenState) != kStatePlay) {
        call_function(rdram, ctx, kReadControllers);
        return;
    }
    // In play, the demo mode picks the input path. 1 reads the buttons of ports 0 and 1, plays the
    // demo back and runs the input mapping with 0. 2 reads the controllers and records them. Any
    // other value reads nothing this step.
    switch (MEM_WU(kDemoMode)) {
    case 1:
        call_at(rdram, ctx, kReadButtons, {0});
        call_at(rdram, ctx, kReadButtons, {1});
        call_function(rdram, ctx, kDemoPlayback);
        call_at(rdram, ctx, kInputMapping, {0});
        break;
    case 0: call_function(rdram, ctx, kReadControllers); break;
    case 2:
        call_function(rdram, ctx, kReadControllers);
        call_function(rdram, ctx, kDemoRecording);
        break;
    default: break;
    }
}

// Update and draw routines by screen state (0 = none).
// The routines of a screen state come from the two tables of the game's data; a state
// outside a table's range, or whose entry is 0, has no routine there.
uint32_t update_routine(uint8_t* rdram, uint32_t state) {
    // Update entries start at state 1 and draw entries at state 8, so state 11 reads update entry
    // 10 at +40 and draw entry 3 at +12.
    return state >= 1 && state <= 32 ? MEM_WU(kUpdateTable + 4 * (state - 1)) : 0;
}

uint32_t draw_routine(uint8_t* rdram, uint32_t state) {
    return state >= 8 && state <= 31 ? MEM_WU(kDrawTable + 4 * (state - 8)) : 0;
}

// The display modes: VI records for TV types 1, 0 and 2, width, height and floats.
struct DisplayMode {
    uint32_t record[3]; // by TV type 1, 0, 2
    uint32_t width;
    uint32_t height; // TV type 0 adds 16 (240 -> 256) or 32 (480 -> 512)
    uint32_t scale_x;
    uint32_t scale_y; // float bits, TV types 1 and 2
    // Used in place of scale_y for TV type 0.
    uint32_t scale_y_pal;
    uint32_t factor;
};
constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kTwo = 0x40000000;
// Mode 0 uses kMode0Colour instead of kMode0 when 32-bit colour is set; the two differ only in
// their VI records.
constexpr DisplayMode kMode0 = {{0x8012BF70, 0x8012E3C0, 0x8012AC78}, 320, 240, kOne, kOne, 0x3F888889, kOne};
constexpr DisplayMode kMode0Colour = {{0x8012AA80, 0x80131570, 0x8012ACD8}, 320, 240, kOne, kOne, 0x3F888889, kOne};
constexpr DisplayMode kMode1 = {{0x8012AB00, 0x801324D8, 0x8012E368}, 512, 240, 0x3FCCCCCD, kOne, 0x3F888889, kOne};
constexpr DisplayMode kMode2 = {{0x801D06F0, 0x801322B0, 0x8012F370}, 320, 480, kOne, kTwo, 0x40088889, kTwo};

// One line before the thread parks, so that a frozen game can be told from a slow one.
// Callers that do not name themselves are identified by the host return address (with
// tail calls that may be the caller's caller).
void report_stop(uint32_t caller, const void* return_address) {
    // A caller of 0 means none was named. The host symbol of the return address is printed
    // instead, or the raw address when dladdr finds no name.
    if (caller != 0) {
        std::fprintf(stderr, "[Game] endless stop called from func_%08X: this game thread stops here\n", caller);
    } else {
        Dl_info info{};
        if (dladdr(return_address, &info) != 0 && info.dli_sname != nullptr) {
            std::fprintf(stderr, "[Game] endless stop called from %s: this game thread stops here\n", info.dli_sname);
        } else {
            std::fprintf(stderr, "[Game] endless stop called from host code at %p: this game thread stops here\n",
                         return_address);
        }
    }
    // Flushed here because the thread parks next and never comes back to flush.
    std::fflush(stderr);
}

} // namespace

extern "C" void func_80001C9C(uint8_t* rdram, MipsContext* ctx) {
    // Logic runs one step per two retraces; kNextStepTime is the retrace count at which the next
    // step is due, starting from now.
    MEM_WU(kNextStepTime) = MEM_WU(kRetraceCounter);
    uint8_t remembered = MEM_BU(kScreenState);
    for (;;) {
        yield(rdram);
        const uint32_t now = MEM_WU(kRetraceCounter);
        // The retrace count is copied once per turn, so every catch-up step in this turn is
        // measured against the same value while the service thread keeps counting.
        MEM_WU(kTurnRetrace) = now;
        const uint8_t state = MEM_BU(kScreenState);
        if (state != kStateStory) {
            // Outside the story state the due time may trail by at most four retraces; in the
            // story state every missed step is run. Example: now 100 and due 90 clamps to 96. Lag
            // 4 runs a step (due 98), lag 2 runs one more (due 100) and ends the catch-up.
            MEM_W(kNextStepTime) = std::max(MEM_W(kNextStepTime), static_cast<int32_t>(now - 4));
        }
        bool due = true;
        for (;;) {
            const int32_t lag = static_cast<int32_t>(MEM_WU(kTurnRetrace) - MEM_WU(kNextStepTime));
            if (lag < 0) {
                due = false; // nothing is due: back to the yield
                break;
            }
            remembered = MEM_BU(kScreenState);
            MEM_WU(kNextStepTime) = MEM_WU(kNextStepTime) + 2;
            func_80001AAC(rdram, ctx);
            // Catch-up also ends as soon as a step changes the screen state.
            if (lag <= 2 || MEM_BU(kScreenState) != remembered) {
                break;
            }
        }
        if (!due) {
            continue;
        }
        func_800038FC(rdram, ctx);
        // remembered holds the state from before the last step, so a turn whose last step switched
        // screens skips the draw routine; the frame is still begun, faded and handed over.
        if (MEM_BU(kScreenState) == remembered) {
            func_8006CC30(rdram, ctx);
        }
        func_80015658(rdram, ctx);
        // Before handing over the record built now, waits until the record handed over last turn
        // has finished.
        wait_until_idle(rdram, MEM_WU(kFrameIndex) ^ 1);
        func_80001BDC(rdram, ctx);
        func_800030C0(rdram, ctx);
    }
}

extern "C" void func_80001AAC(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kControllerService);
    logic_step_input(rdram, ctx);
    // The port scan advances one step per logic step while kPortScan is set, and is switched off
    // once a step returns a non-zero low byte in v0.
    if (MEM_WU(kPortScan) != 0) {
        call_function(rdram, ctx, kPortScanStep);
        if ((reg32(ctx, v0) & 0xFF) != 0) {
            MEM_WU(kPortScan) = 0;
        }
    }
    func_8006CD74(rdram, ctx);
    func_80015524(rdram, ctx);
}

extern "C" void func_8006CD74(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t routine = update_routine(rdram, MEM_BU(kScreenState));
    if (routine != 0) {
        call_function(rdram, ctx, routine);
    }
    MEM_WU(kStepCounter) = MEM_WU(kStepCounter) + 1;
    // The step counter grows on every step; the play counter only while both held bytes are 0.
    if (MEM_BU(kPlayHeld1) == 0 && MEM_BU(kPlayHeld2) == 0) {
        MEM_WU(kPlayCounter) = MEM_WU(kPlayCounter) + 1;
    }
    call_function(rdram, ctx, kModeHandlerSwitch);
}

extern "C" void func_8006CC30(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t routine = draw_routine(rdram, MEM_BU(kScreenState));
    if (routine != 0) {
        call_function(rdram, ctx, routine);
    }
    MEM_WU(kDrawCounter) = MEM_WU(kDrawCounter) + 1;
}

extern "C" void func_800038FC(uint8_t* rdram, MipsContext* ctx) {
    func_80002F20(rdram, ctx);
    call_function(rdram, ctx, kDepthClear);
    call_function(rdram, ctx, kColourClear);
}

extern "C" void func_80002F20(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t index = MEM_WU(kFrameIndex);
    const uint32_t record = frame_record(index);
    // Vertices and display list go in the block after the task header of the current record;
    // kBlockWord keeps that block address for func_800030C0.
    const uint32_t block = record + task::kSize;
    MEM_WU(kFrameIndexCopy) = index;
    MEM_WU(kBlockWord) = block;
    MEM_WU(kVertexCursor) = block + kVertexStart;
    MEM_WU(kListCursor) = block + kListStart;
    put_command(rdram, 0xDB060000, 0);
    put_command(rdram, 0xDE000000, kStaticList1);
    put_command(rdram, 0xED000000, full_scissor(rdram));
    put_command(rdram, 0xDE000000, kStaticList2);
    // The second set of static lists is added for one frame each time kStaticListsAgain is set,
    // since the flag is cleared here.
    if (MEM_WU(kStaticListsAgain) != 0) {
        MEM_WU(kStaticListsAgain) = 0;
        put_command(rdram, 0xDE000000, kStaticList3);
        put_command(rdram, 0xED000000, full_scissor(rdram));
        put_command(rdram, 0xDE000000, kStaticList4);
    }
    frame_list_begin(rdram);
    call_function(rdram, ctx, kRenderCacheReset);
}

extern "C" void func_800030C0(uint8_t* rdram, MipsContext* ctx) {
    frame_list_end(rdram);
    const uint32_t list_end = MEM_WU(kListCursor);
    put_command(rdram, 0xE9000000, 0);
    put_command(rdram, 0xDF000000, 0);
    const uint32_t index = MEM_WU(kFrameIndex);
    const uint32_t record = frame_record(index);
    const uint32_t block = MEM_WU(kBlockWord);
    const int32_t vertices = static_cast<int32_t>(MEM_WU(kVertexCursor) - block - kVertexStart) >> 4;
    // The test is unsigned: a list end below block + 752 wraps to a large value and stops the
    // game, as does one at or past block + 752 + 0x27D08. Vertices are 16 bytes each, hence the
    // shift by 4.
    if (list_end - block - 752 >= 0x27D08 || vertices > static_cast<int32_t>(kMaxVertices)) {
        call_endless_stop(rdram, ctx, 0x800030C0);
        return; // the stop does not return in the game
    }
    const uint32_t cursor = MEM_WU(kListCursor);
    MEM_WU(record + task::kNext) = 0;
    MEM_WU(record + task::kFlags) = 0x63;
    MEM_WU(record + task::kFrameBuffer) = MEM_WU(kColourBuffers + 4 * index);
    // The list length is rounded down to a multiple of 8, the size of one command.
    const uint32_t os_task[16] = {
        1,
        0,
        kBootMicrocode,
        0xD0,
        kMicrocode,
        0x1000,
        kMicrocodeData,
        0x800,
        kTaskStack,
        0x400,
        kOutputBuffer,
        kOutputBufferEnd,
        block + kListStart,
        (cursor - block - kListStart) & ~7u,
        kYieldBuffer,
        0xC00,
    };
    for (uint32_t i = 0; i < 16; i++) {
        MEM_WU(record + task::kOsTask + 4 * i) = os_task[i];
    }
    MEM_WU(record + task::kReplyQueue) = kServiceQueue;
    // Reply messages are 32 bytes apart, so the service thread can tell which record finished.
    MEM_WU(record + task::kReplyMessage) = kDoneMessages + 32 * index;
    MEM_WU(record + task::kTotalTime) = 0;
    MEM_WU(record + task::kTotalTime + 4) = 0;
    // The index flips before the hand-over, so the next turn builds into the other record. The
    // pending word set here is cleared by the service thread when this frame's done message
    // arrives.
    MEM_WU(kFrameIndex) = index ^ 1;
    MEM_WU(kFrameIndexCopy) = index ^ 1;
    MEM_WU(kHandOverRetrace + 4 * index) = MEM_WU(kRetraceCounter);
    MEM_WU(pending_word(index)) = 1;
    call_at(rdram, ctx, kNoopCacheWriteBack, {record, task::kSize});
    call_at(rdram, ctx, kSendMessage, {MEM_WU(kCommandQueueWord), record, 1});
}

extern "C" void func_80015524(uint8_t* rdram, MipsContext*) {
    const int8_t direction = MEM_B(kFadeDirection);
    // The level moves 16 per logic step and stops at the limit, where the direction returns to 0.
    // Fading in from 0 takes 16 steps: 240 + 16 = 256, clamped to 255.
    int32_t level = MEM_H(kFadeLevel);
    if (direction < 0) {
        level += 16;
        if (level >= 255) {
            level = 255;
            MEM_B(kFadeDirection) = 0;
        }
    } else if (direction > 0) {
        level -= 16;
        if (level <= 0) {
            level = 0;
            MEM_B(kFadeDirection) = 0;
        }
    }
    MEM_H(kFadeLevel) = static_cast<int16_t>(level);
}

extern "C" void func_80015658(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t level = MEM_HU(kFadeLevel);
    // Level 0 draws nothing; otherwise a full-screen rectangle is added with the level's low byte
    // in the colour command.
    if (level == 0) {
        return;
    }
    call_function(rdram, ctx, kTranslucentState);
    uint32_t x = MEM_WU(kScreenWidth) * 4;
    uint32_t y = MEM_WU(kScreenHeight) * 4;
    // A coordinate with bit 0x2000 set is replaced by 0; the packing masks then drop the two
    // fraction bits.
    if ((x & 0x2000) != 0) {
        x = 0;
    }
    if ((y & 0x2000) != 0) {
        y = 0;
    }
    put_command(rdram, 0xFA000000, level & 0xFF);
    put_command(rdram, 0xED000000, full_scissor(rdram));
    put_command(rdram, 0xE4000000 | ((x << 12) & 0xFFC000) | (y & 0xFFC), 0);
    put_command(rdram, 0xE1000000, 0);
    put_command(rdram, 0xF1000000, 0x00010001);
}

extern "C" void func_80001BDC(uint8_t* rdram, MipsContext* ctx) {
    const int16_t countdown = MEM_H(kViCountdown);
    // Counts down once per drawn turn. Going from 1 to 0 applies the stored VI record and special
    // features and sets -1, so values of 0 and below do nothing; func_800029DC sets 2, so a new
    // mode applies on the second turn.
    if (countdown <= 0) {
        return;
    }
    MEM_H(kViCountdown) = static_cast<int16_t>(countdown - 1);
    if (countdown - 1 != 0) {
        return;
    }
    MEM_H(kViCountdown) = -1;
    call_at(rdram, ctx, kViSetMode, {MEM_WU(kViRecordWord)});
    call_at(rdram, ctx, kViSetSpecial, {MEM_BU(kColour32Bit) != 0 ? 150u : 86u});
}

extern "C" void func_800029DC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t free_all = reg32(ctx, a0);
    func_80001A0C(rdram, ctx);
    if (free_all != 0) {
        func_80004438(rdram, ctx);
    }
    // With 4 MiB the heap is reset and the buffers rebuilt on every switch; with 8 MiB only the
    // first time, and later switches keep the heap and the fixed-size buffers.
    const bool fresh_buffers = MEM_BU(kHas8MiB) == 0 || MEM_WU(kBuffersMade) == 0;
    if (fresh_buffers) {
        func_8001E99C(rdram, ctx);
    }
    MEM_WU(kFrameIndex) = 0;
    MEM_WU(kFrameIndexCopy) = 0;
    MEM_WU(pending_word(0)) = 0;
    MEM_WU(pending_word(1)) = 0;
    MEM_WU(kModeInForce) = MEM_WU(kModeSetting);
    MEM_BU(kColour32Bit) = MEM_BU(kColourRequest);
    set_black(rdram, ctx, 1);
    // TV types 1 and 2 store 15 and type 0 stores 0; any other type leaves the word unchanged and
    // ends in the stop below.
    const uint32_t tv = MEM_WU(kTvType);
    if (tv == 1 || tv == 2) {
        MEM_WU(kTvWord) = 15;
    } else if (tv == 0) {
        MEM_WU(kTvWord) = 0;
    }

    const DisplayMode* mode = nullptr;
    switch (MEM_WU(kModeSetting)) {
    case 0: mode = MEM_BU(kColour32Bit) != 0 ? &kMode0Colour : &kMode0; break;
    case 1: mode = &kMode1; break;
    case 2: mode = &kMode2; break;
    default: break;
    }
    MEM_WU(kModeSwitched) = 15;
    // An unknown mode setting, or a TV type above 2, ends in the endless stop after kModeSwitched
    // has already been set.
    if (mode == nullptr || tv > 2) {
        call_endless_stop(rdram, ctx, 0x800029DC);
        return; // the stop does not return in the game
    }
    const bool pal = tv == 0;
    // TV type 1 takes record 0, type 0 record 1 and type 2 record 2.
    const uint32_t record = mode->record[tv == 1 ? 0 : tv == 0 ? 1 : 2];
    const uint32_t width = mode->width;
    // TV type 0 adds a fifteenth of the height: 240 + 16 = 256 and 480 + 32 = 512.
    const uint32_t height = pal ? mode->height + mode->height / 15 : mode->height;
    MEM_WU(kScreenWidth) = width;
    MEM_WU(kScreenHeight) = height;
    MEM_WU(kScaleX) = mode->scale_x;
    MEM_WU(kScaleY) = pal ? mode->scale_y_pal : mode->scale_y;
    MEM_WU(kFactorY) = mode->factor;

    set_black(rdram, ctx, 1);
    if (fresh_buffers) {
        func_800023C4(rdram, ctx);
    }
    func_80010B68(rdram, ctx);
    MEM_H(kViCountdown) = 2;
    MEM_WU(kViRecordWord) = record;
    MEM_WU(kBuffersMade) = 1;
    // The full viewport stores 2 × width and 2 × height, which is 640 and 480 for 320x240.
    MEM_HU(kFullViewport + 0x0) = static_cast<uint16_t>(2 * width);
    MEM_HU(kFullViewport + 0x2) = static_cast<uint16_t>(2 * height);
    MEM_HU(kFullViewport + 0x8) = static_cast<uint16_t>(2 * width);
    MEM_HU(kFullViewport + 0xA) = static_cast<uint16_t>(2 * height);
}

namespace {
// Waits for both frame records, blanks the screen, switches the mode with free_all, then enters
// the screen state queued in kNextScreenState.
void display_mode_state(uint8_t* rdram, MipsContext* ctx, uint32_t free_all) {
    func_80001A0C(rdram, ctx);
    set_black(rdram, ctx, 1);
    set_reg32(ctx, a0, free_all);
    func_800029DC(rdram, ctx);
    MEM_BU(kScreenState) = MEM_BU(kNextScreenState);
}
} // namespace

extern "C" void func_80002EA8(uint8_t* rdram, MipsContext* ctx) {
    // Passes 1, so every block not tagged 201 is freed before the switch; func_80002EE4 passes 0
    // and keeps them.
    display_mode_state(rdram, ctx, 1);
}

extern "C" void func_80002EE4(uint8_t* rdram, MipsContext* ctx) {
    display_mode_state(rdram, ctx, 0);
}

extern "C" void func_80010B68(uint8_t* rdram, MipsContext* ctx) {
    // Each split rectangle holds x and y fractions followed by width and height fractions. For
    // entry 1 on 320x240 the size is 2 × 0.5 × 320 = 320 and 2 × 1 × 240 = 480, and the position 4
    // × 0.25 × 320 = 320 and 4 × 0.5 × 240 = 480.
    const float fractions[3][4] = {
        {0.0f, 0.0f, 1.0f, 1.0f}, // entry 0 keeps its centre
        {0.25f, 0.5f, 0.5f, 1.0f},
        {0.75f, 0.5f, 0.5f, 1.0f},
    };
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t rect = kSplitRects + 16 * i;
        if (i != 0) {
            MEM_F32(rect + 0x0) = fractions[i][0];
            MEM_F32(rect + 0x4) = fractions[i][1];
        }
        MEM_F32(rect + 0x8) = fractions[i][2];
        MEM_F32(rect + 0xC) = fractions[i][3];
    }
    const float width = static_cast<float>(MEM_W(kScreenWidth));
    const float height = static_cast<float>(MEM_W(kScreenHeight));
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t rect = kSplitRects + 16 * i;
        const uint32_t view = kSplitViewports + 16 * i;
        MEM_H(view + 0x0) = static_cast<int16_t>(trunc_w(2.0f * MEM_F32(rect + 0x8) * width));
        MEM_H(view + 0x2) = static_cast<int16_t>(trunc_w(2.0f * MEM_F32(rect + 0xC) * height));
        MEM_H(view + 0x8) = static_cast<int16_t>(trunc_w(4.0f * MEM_F32(rect + 0x0) * width));
        MEM_H(view + 0xA) = static_cast<int16_t>(trunc_w(4.0f * MEM_F32(rect + 0x4) * height));
    }
    set_reg32(ctx, v0, 0x80080000);
}

extern "C" void func_80001E18(uint8_t* rdram, MipsContext* ctx) {
    // The service thread creates its 16-message queue, then registers with the scheduler as a
    // client before receiving.
    call_at(rdram, ctx, kCreateQueue, {kServiceQueue, kServiceBuffer, 16});
    set_reg32(ctx, a0, kSchedulerRecord);
    set_reg32(ctx, a1, kServiceClient);
    set_reg32(ctx, a2, kServiceQueue);
    func_80036648(rdram, ctx);
    {
        StackFrame frame(ctx, 0x20);
        const uint32_t slot = frame.base() + 0x18;
        for (bool running = true; running;) {
            call_at(rdram, ctx, kReceiveMessage, {kServiceQueue, slot, 1});
            // A message's first half-word is its type. Retraces advance the count that paces the
            // main loop; a frame-done message may blank the screen, then marks its record idle;
            // pre-NMI ends the loop.
            switch (MEM_HU(MEM_WU(slot))) {
            case kMsgRetrace: MEM_WU(kRetraceCounter) = MEM_WU(kRetraceCounter) + 1; break;
            case kMsgFrame0Done:
                func_80001C70(rdram, ctx);
                MEM_WU(pending_word(0)) = 0;
                break;
            case kMsgFrame1Done:
                func_80001C70(rdram, ctx);
                MEM_WU(pending_word(1)) = 0;
                break;
            case kMsgPreNmi: running = false; break;
            default: break;
            }
        }
    }
    const uint32_t tv = MEM_WU(kTvType);
    // After pre-NMI the VI mode comes from the table by TV type: entry 16 for type 0, 30 for type
    // 2, 2 otherwise.
    const uint32_t mode = tv == 0 ? 16 : tv == 2 ? 30 : 2;
    call_at(rdram, ctx, kViSetMode, {kViModeTable + kViModeSize * mode});
    set_black(rdram, ctx, 1);
    call_function(rdram, ctx, kReleaseVoices);
    call_function(rdram, ctx, kControllerReset);
    for (;;) {
        call_function(rdram, ctx, kControllerService);
        // The service polls from here on; let the runtime deliver messages and stop it.
        yield(rdram);
    }
}

extern "C" void func_80001C70(uint8_t* rdram, MipsContext* ctx) {
    // Each finished frame keeps the screen black from a switch until func_80001BDC applies the new
    // mode and sets the countdown to -1.
    if (MEM_H(kViCountdown) >= 0) {
        set_black(rdram, ctx, 1);
    }
}

extern "C" void func_80017860(uint8_t* rdram, MipsContext*) {
    // park never returns, so the game thread stays stopped here.
    report_stop(take_endless_stop_caller(), __builtin_return_address(0));
    park(rdram);
}

extern "C" void func_80001A0C(uint8_t* rdram, MipsContext*) {
    // Both records are waited for twice, with the index read again on each pass.
    for (int pass = 0; pass < 2; pass++) {
        const uint32_t index = MEM_WU(kFrameIndex);
        wait_until_idle(rdram, index);
        wait_until_idle(rdram, index ^ 1);
    }
}

extern "C" void func_80002E78(uint8_t* rdram, MipsContext*) {
    // Returns at once unless the flag is 1; otherwise yields until it changes.
    if (MEM_WU(kFrameWaitFlag) != 1) {
        return;
    }
    do {
        yield(rdram);
    } while (MEM_WU(kFrameWaitFlag) == 1);
}

extern "C" void func_80001B9C(uint8_t* rdram, MipsContext*) {
    // Zeroes the pacing counters; the turn copy becomes -1 until the next turn writes it.
    MEM_WU(kRetraceCounter) = 0;
    MEM_WU(kStepCounter) = 0;
    MEM_WU(kPlayCounter) = 0;
    MEM_WU(kNextStepTime) = 0;
    MEM_W(kTurnRetrace) = -1;
}

// Routines of screen states 17 to 19 that do nothing, and an unused empty function.
extern "C" void func_80013FC0(uint8_t*, MipsContext*) {}
extern "C" void func_80013FD0(uint8_t*, MipsContext*) {}
extern "C" void func_80013FD8(uint8_t*, MipsContext*) {}
extern "C" void func_80013FE0(uint8_t*, MipsContext*) {}
extern "C" void func_80013FE8(uint8_t*, MipsContext*) {}
extern "C" void func_80080030(uint8_t*, MipsContext*) {}
