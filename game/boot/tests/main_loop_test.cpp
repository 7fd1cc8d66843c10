// The main loop turn by turn with the retrace counter driven by the test, the frame
// records and their tasks, the fade, the display-mode switch, the service thread and
// the endless stop.
#include "boot_fakes.h"

#include <game/boot/frame.h>
#include <game/boot/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/screen_tables.h>

#include <vantor/display_list_patches.h>

#include <gtest/gtest.h>

#include <bit>

namespace main_loop_test {

namespace {

using namespace game::boot;
using boot_test::Call;
using boot_test::CallLog;
using boot_test::LeaveLoop;

// The test counts calls to this routine as the number of frames begun, and its fake also sets
// in_frame.
constexpr uint32_t kDepthClear = 0x8000330C;
constexpr uint32_t kUpdatePlay = 0x8001179C;
constexpr uint32_t kDrawPlay = 0x800114AC;
constexpr uint32_t kUpdateStory = 0x80006BA4;
constexpr uint32_t kDrawStory = 0x800055B0;
constexpr uint32_t kDrawNine = 0x8005B438;
// The renderer's header at the start of every frame's list.
constexpr uint32_t kHeaderBytes = 88;

class MainLoopTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        vantor::reset_display_list_patches();
        game::boot::register_functions();
        // These neighbours are replaced by recording fakes that do nothing else, so the loop runs
        // on without their effects.
        log.fake_all({0x8002DA00, 0x80003FB0, 0x8005BA2C, 0x800035D0, 0x80023810, kNoopCacheWriteBack, 0x800155B8,
                      kViSetMode, kViSetSpecial, kViSetBlack, kDrawPlay, kDrawStory, kDrawNine, kUpdateStory});
        // Setting in_frame makes turn_yield skip the yield that the frame makes while waiting, so
        // only the yields between turns count.
        log.fake(kDepthClear, [](uint8_t*, MipsContext*) { g_test->in_frame = true; });
        // The scheduler answers at once: the record just handed over is done again.
        log.fake(kSendMessage, [](uint8_t* rdram, MipsContext* c) {
            // The fake finds the record's index from its offset in the record array and clears
            // that record's pending word. For example, record 1 clears kPending + 4, so the next
            // frame finds it free.
            const uint32_t record = game::reg32(c, mips_reg::a1);
            MEM_WU(kPending + 4 * ((record - kFrameRecords) / kFrameRecordSize)) = 0;
        });
        MEM_WU(kScreenWidth) = 320;
        MEM_WU(kScreenHeight) = 240;
        // The test below expects the message to go to this word's queue, kSchedulerRecord + 0x78.
        MEM_WU(kCommandQueueWord) = kSchedulerRecord + 0x78;
        test_support::screens::put_screen_tables(rdram);
        // The seams are plain function pointers with no capture, so turn_yield reaches the fixture
        // through this static pointer.
        g_test = this;
    }

    struct Turn {
        uint32_t steps;
        uint32_t frames;
        uint32_t draws;
        bool operator==(const Turn&) const = default;
    };

    // Runs the main loop; before turn i the retrace counter advances by advances[i].
    std::vector<Turn> run_turns(std::vector<uint32_t> advances) {
        this->advances = std::move(advances);
        turns.clear();
        turn_started = false;
        // Seams stays installed only for this call. The loop leaves by turn_yield throwing after
        // the last turn, or by the park seam throwing.
        boot_test::Seams seams(&turn_yield, &boot_test::park_by_throwing);
        EXPECT_THROW(call(func_80001C9C), LeaveLoop);
        return turns;
    }

    // Every yield outside a frame ends a turn and records how far the step, frame and draw
    // counters moved since that turn began. The first yield only starts a turn. For example, with
    // advances {2, 2}, yield 1 adds 2, yield 2 records turn 0 and adds 2, and yield 3 records turn
    // 1 and throws.
    static void turn_yield(uint8_t* rdram) {
        MainLoopTest& t = *g_test;
        if (t.in_frame) { // the frame's wait for the other record
            t.in_frame = false;
            return;
        }
        const uint32_t steps = MEM_WU(kStepCounter);
        const uint32_t frames = static_cast<uint32_t>(t.log.calls_to(kDepthClear).size());
        const uint32_t draws = MEM_WU(kDrawCounter);
        if (t.turn_started) {
            t.turns.push_back({steps - t.steps_before, frames - t.frames_before, draws - t.draws_before});
        }
        if (t.turns.size() == t.advances.size()) {
            throw LeaveLoop{};
        }
        t.turn_started = true;
        t.steps_before = steps;
        t.frames_before = frames;
        t.draws_before = draws;
        // Raising the retrace counter stands for the retraces that pass while the loop waits, and
        // the loop paces its steps by it.
        MEM_WU(kRetraceCounter) = MEM_WU(kRetraceCounter) + t.advances[t.turns.size()];
    }

    uint32_t record(uint32_t index) { return kFrameRecords + kFrameRecordSize * index; }

    CallLog log;
    std::vector<uint32_t> advances;
    std::vector<Turn> turns;
    bool in_frame = false;
    bool turn_started = false;
    uint32_t steps_before = 0, frames_before = 0, draws_before = 0;
    static inline MainLoopTest* g_test = nullptr;
};

TEST_F(MainLoopTest, PacingOfLogicStepsAndFrames) {
    struct Case {
        const char* name;
        uint8_t state;
        std::vector<uint32_t> advances;
        std::vector<uint32_t> steps; // logic steps per turn; a frame follows every turn with steps
    };
    // At +2 per turn there is one step per turn. At +1 per turn some turns run no step, and those
    // turns also draw no frame. A 10-retrace stall catches up with only 2 steps in state 11 but
    // with 5 steps in state 21.
    const Case cases[] = {
        {"+2 per turn", 11, {2, 2, 2, 2}, {1, 1, 1, 1}},
        {"+1 per turn", 11, {1, 1, 1, 1, 1, 1}, {1, 1, 0, 1, 0, 1}},
        {"stall of 10 in play", 11, {2, 2, 10, 2}, {1, 1, 2, 1}},
        {"stall of 10 in state 21", 21, {2, 2, 10, 2}, {1, 1, 5, 1}},
    };
    // The play update routine is faked without recording, so play steps change nothing the test
    // reads.
    test_support::FakeFunction update(kUpdatePlay);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MEM_WU(kRetraceCounter) = 0;
        MEM_WU(kStepCounter) = 0;
        MEM_WU(kDrawCounter) = 0;
        MEM_BU(kScreenState) = c.state;
        const std::vector<Turn> got = run_turns(c.advances);
        std::vector<Turn> want;
        for (const uint32_t s : c.steps) {
            // Every turn that has steps also begins and draws exactly one frame, so frames and
            // draws are 1 exactly when steps is nonzero.
            want.push_back({s, s != 0 ? 1u : 0u, s != 0 ? 1u : 0u});
        }
        EXPECT_EQ(got, want);
    }
}

TEST_F(MainLoopTest, AStateChangeEndsTheCatchUpAndItsFrameIsDrawnWithoutARoutine) {
    int updates = 0;
    test_support::FakeFunction update(kUpdatePlay, [&](uint8_t* rdram, MipsContext*) {
        // The third update switches the state to 9 during the third turn's catch-up, so that turn
        // stops after one step.
        if (++updates == 3) {
            MEM_BU(kScreenState) = 9;
        }
    });
    log.fake(0x8005B47C);
    MEM_BU(kScreenState) = 11;
    const std::vector<Turn> got = run_turns({2, 2, 10});
    // The third turn still begins a frame but draws nothing: kDrawPlay was called only twice, and
    // the state-9 draw routine was not called at all.
    EXPECT_EQ(got, (std::vector<Turn>{{1, 1, 1}, {1, 1, 1}, {1, 1, 0}}));
    EXPECT_EQ(log.calls_to(kDrawPlay).size(), 2u);
    EXPECT_TRUE(log.calls_to(kDrawNine).empty());
}

TEST_F(MainLoopTest, FrameEndHandsTheRecordOverAsAGraphicsTask) {
    // kFrameIndex 1 selects record 1, whose block starts at rec + 0x68. The vertices begin 0x28000
    // into the block, and the list begins at block + 0x300.
    MEM_WU(kFrameIndex) = 1;
    MEM_WU(kColourBuffers) = 0x80300000;
    MEM_WU(kColourBuffers + 4) = 0x80350000;
    MEM_WU(kRetraceCounter) = 77;
    call(func_80002F20);
    const uint32_t rec = record(1);
    const uint32_t block = rec + 0x68;
    EXPECT_EQ(MEM_WU(kBlockWord), block);
    EXPECT_EQ(MEM_WU(kVertexCursor), block + 0x28000);
    EXPECT_EQ(MEM_WU(kFrameIndexCopy), 1u);
    // These are the four static commands written at the start of each frame's list.
    const uint32_t first[8] = {0xDB060000, 0, 0xDE000000, 0x800823B0, 0xED000000, 0x005003C0, 0xDE000000, 0x80082408};
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(MEM_WU(block + 0x300 + 4 * i), first[i]) << i;
    }
    call(func_800030C0);
    // The list size counts the four 8-byte static commands, the renderer header and the two 8-byte
    // closing commands.
    const uint32_t list_bytes = 32 + kHeaderBytes + 16;
    EXPECT_EQ(MEM_WU(block + 0x300 + 32 + kHeaderBytes), 0xE9000000u);
    EXPECT_EQ(MEM_WU(block + 0x300 + 40 + kHeaderBytes), 0xDF000000u);
    EXPECT_EQ(MEM_WU(rec + 0x08), 0x63u);
    EXPECT_EQ(MEM_WU(rec + 0x0C), 0x80350000u) << "frame record 1 shows colour buffer 1";
    EXPECT_EQ(MEM_WU(rec + 0x54), 0x80082380u);
    EXPECT_EQ(MEM_WU(rec + 0x50), kServiceQueue);
    const uint32_t os_task[16] = {1,          0,          0x80080030, 0xD0,       0x80080100, 0x1000,        0x800A77B0,
                                  0x800,      0x800D17A0, 0x400,      0x800C17A0, 0x800D1720, block + 0x300, list_bytes,
                                  0x800C0BA0, 0xC00};
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(MEM_WU(rec + 0x10 + 4 * i), os_task[i]) << "task word " << i;
    }
    // Handing record 1 over flips the frame index to 0, and the retrace count at hand-over is
    // saved in record 1's slot.
    EXPECT_EQ(MEM_WU(kFrameIndex), 0u);
    EXPECT_EQ(MEM_WU(kFrameIndexCopy), 0u);
    EXPECT_EQ(MEM_WU(kHandOverRetrace + 4), 77u);
    // The message goes to the scheduler's queue and names the record. Because the fake then clears
    // the record's pending word, the record is free for later frames.
    const Call send = log.calls_to(kSendMessage).at(0);
    EXPECT_EQ((std::vector<uint32_t>{send.a[0], send.a[1], send.a[2]}),
              (std::vector<uint32_t>{kSchedulerRecord + 0x78, rec, 1}));
}

TEST_F(MainLoopTest, FrameBeginCallsTheSecondStaticListsOnceWhenAsked) {
    // When the flag is set, the frame opens with seven static commands instead of four. The flag
    // is then cleared, so the next frame is back to four.
    MEM_WU(kStaticListsAgain) = 1;
    call(func_80002F20);
    const uint32_t block = MEM_WU(kBlockWord);
    EXPECT_EQ(MEM_WU(kListCursor), block + 0x300 + 7 * 8 + kHeaderBytes);
    EXPECT_EQ(MEM_WU(block + 0x300 + 36), 0x80082478u);
    EXPECT_EQ(MEM_WU(block + 0x300 + 44), 0x005003C0u);
    EXPECT_EQ(MEM_WU(block + 0x300 + 52), 0x800824D0u);
    EXPECT_EQ(MEM_WU(kStaticListsAgain), 0u);
    call(func_80002F20);
    EXPECT_EQ(MEM_WU(kListCursor), block + 0x300 + 4 * 8 + kHeaderBytes);
}

// After the static lists the frame's list carries the renderer's header: the marked no-op
// that enables the extended commands, the frame rate, a branch over the identity matrix
// that the matrix patches point at; the frame end matches the tracked objects, closing the
// last group and writing their ids over the placeholders, before the list's end.
TEST_F(MainLoopTest, FrameListOpensWithTheRendererHeaderAndClosesWithTheTrackedObjects) {
    MEM_WU(kFrameIndex) = 0;
    call(func_80002F20);
    // The header follows the four static commands and is 22 words, which is kHeaderBytes.
    const uint32_t header = MEM_WU(kBlockWord) + 0x300 + 4 * 8;
    // Word 5 is the branch target, just past the header, so the identity matrix words in between
    // are skipped when the list runs.
    const uint32_t want[22] = {0xE04B5664, 0x10000064, 0x64000009, 25, 0xDE010000, header + kHeaderBytes,
                               0x00010000, 0,          1,          0,  0,          0x00010000,
                               0,          1,          0,          0,  0,          0,
                               0,          0,          0,          0};
    for (uint32_t i = 0; i < 22; i++) {
        EXPECT_EQ(MEM_WU(header + 4 * i), want[i]) << "header word " << i;
    }
    EXPECT_EQ(MEM_WU(kListCursor), header + kHeaderBytes);
    // The matrix patches are given the physical address of the identity matrix, 24 bytes into the
    // header, with the upper three address bits masked off.
    EXPECT_EQ(vantor::frame_identity_matrix_address(), (header + 24) & 0x1FFFFFFF);

    // Two objects under different keys: the second one's id shows the matching ran. The
    // second group command follows the pop that closes the first.
    uint32_t groups[2];
    for (int32_t key = 0; key < 2; key++) {
        vantor::set_tracked_object_key(rdram, key);
        vantor::set_tracked_object_position(rdram, 100 * key, 0);
        // For key 1, the begin call first writes the pop that closes group 0 and then the group
        // command, so that command lands 8 bytes past the cursor read here.
        groups[key] = MEM_WU(kListCursor) + 8 * key;
        vantor::begin_tracked_object_group(rdram);
    }
    const uint32_t closing = MEM_WU(kListCursor);
    call(func_800030C0);
    // The closing matching writes the ids 0x40000000 and 0x40000001 over the placeholders in the
    // second word of each group command.
    EXPECT_EQ(MEM_WU(groups[0] + 4), 0x40000000u);
    EXPECT_EQ(MEM_WU(groups[1] + 4), 0x40000001u);
    const uint32_t tail[6] = {0x6400000D, 1, 0xE9000000, 0, 0xDF000000, 0};
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(MEM_WU(closing + 4 * i), tail[i]) << "closing word " << i;
    }
}

TEST_F(MainLoopTest, FrameEndAcceptsFullListsAndHaltsOnOverflow) {
    struct Case {
        uint32_t list_end; // cursor before the closing commands, from the block
        uint32_t vertices;
        bool halts;
    };
    const test_support::FakeFunction stop = test_support::fake_endless_stop();
    // The closing commands take 16 bytes, so a list ending 16 bytes below the vertex area at
    // 0x28000 fits exactly, while 8 bytes below overflows. 8192 vertices of 16 bytes fit, and 8193
    // do not.
    for (const Case c : {Case{0x28000 - 16, 0, false}, Case{0x28000 - 8, 0, true}, Case{0x400, 8192, false},
                         Case{0x400, 8193, true}}) {
        SCOPED_TRACE(c.list_end);
        SCOPED_TRACE(c.vertices);
        log.clear();
        MEM_WU(kFrameIndex) = 0;
        call(func_80002F20);
        const uint32_t block = MEM_WU(kBlockWord);
        MEM_WU(kListCursor) = block + c.list_end;
        MEM_WU(kVertexCursor) = block + 0x28000 + 16 * c.vertices;
        if (c.halts) {
            EXPECT_THROW(call(func_800030C0), test_support::GameStopped);
            // An overflow stops the game before the record is handed over, so no message is sent.
            EXPECT_TRUE(log.calls_to(kSendMessage).empty());
        } else {
            call(func_800030C0);
            EXPECT_EQ(log.calls_to(kSendMessage).size(), 1u);
        }
    }
}

TEST_F(MainLoopTest, FadeStepsAndOverlay) {
    struct Case {
        int8_t direction;
        int16_t level;
        int8_t direction_after;
        int16_t level_after;
    };
    for (const Case c :
         {Case{-1, 250, 0, 255}, Case{1, 10, 0, 0}, Case{-3, 100, -3, 116}, Case{2, 100, 2, 84}, Case{0, 40, 0, 40}}) {
        MEM_B(kFadeDirection) = c.direction;
        MEM_H(kFadeLevel) = c.level;
        call(func_80015524);
        EXPECT_EQ(MEM_B(kFadeDirection), c.direction_after) << int(c.direction) << " " << c.level;
        EXPECT_EQ(MEM_H(kFadeLevel), c.level_after) << int(c.direction) << " " << c.level;
    }

    MEM_WU(kListCursor) = 0x80200000;
    MEM_H(kFadeLevel) = 0;
    // At level 0 the overlay writes nothing. Otherwise it calls 0x800155B8 and writes five
    // commands (0x28 bytes) carrying the level in the second word.
    call(func_80015658);
    EXPECT_EQ(MEM_WU(kListCursor), 0x80200000u) << "nothing while the level is 0";
    MEM_H(kFadeLevel) = 200;
    call(func_80015658);
    EXPECT_EQ(log.calls_to(0x800155B8).size(), 1u);
    EXPECT_EQ(MEM_WU(kListCursor), 0x80200028u);
    const uint32_t want[10] = {0xFA000000, 200,        0xED000000, 0x005003C0, 0xE45003C0,
                               0,          0xE1000000, 0,          0xF1000000, 0x00010001};
    for (uint32_t i = 0; i < 10; i++) {
        EXPECT_EQ(MEM_WU(0x80200000 + 4 * i), want[i]) << i;
    }
}

TEST_F(MainLoopTest, ViCountdownSetsTheModeWhenItRunsOut) {
    MEM_WU(kViRecordWord) = 0x801324D8;
    MEM_H(kViCountdown) = 2;
    // The countdown drops from 2 to 1 without setting the mode. The next call runs it out to -1
    // and sets the mode from kViRecordWord, and from then on further calls set nothing.
    call(func_80001BDC);
    EXPECT_EQ(MEM_H(kViCountdown), 1);
    EXPECT_TRUE(log.calls_to(kViSetMode).empty());
    MEM_BU(kColour32Bit) = 1;
    call(func_80001BDC);
    EXPECT_EQ(MEM_H(kViCountdown), -1);
    EXPECT_EQ(log.calls_to(kViSetMode).at(0).a[0], 0x801324D8u);
    EXPECT_EQ(log.calls_to(kViSetSpecial).at(0).a[0], 150u);
    call(func_80001BDC);
    EXPECT_EQ(log.calls_to(kViSetMode).size(), 1u);
}

class DisplayModeTest : public MainLoopTest {
protected:
    void SetUp() override {
        MainLoopTest::SetUp();
        // Every display-mode test runs with 8 MiB and a known free-memory start. The no-op yield
        // lets each wait of the switch pass after one yield.
        MEM_WU(kFreeMemoryStart) = kFreeMemoryValue;
        MEM_BU(kHas8MiB) = 1;
    }
    // No frame is pending, so each wait of the switch yields once.
    boot_test::Seams seams{[](uint8_t*) {}, &boot_test::park_by_throwing};
};

TEST_F(DisplayModeTest, ModeOneOnTvTypeZero) {
    MEM_WU(kTvType) = 0;
    MEM_WU(kModeSetting) = 1;
    MEM_WU(kFrameIndex) = 1;
    // Both records are idle, so the switch does not wait for a pending frame before it changes
    // mode.
    MEM_WU(kPending) = 0;
    MEM_WU(kPending + 4) = 0;
    call(func_800029DC, {0});
    EXPECT_EQ(MEM_WU(kScreenWidth), 512u);
    EXPECT_EQ(MEM_WU(kScreenHeight), 256u);
    EXPECT_EQ(MEM_WU(kViRecordWord), 0x801324D8u);
    EXPECT_EQ(MEM_WU(kScaleX), 0x3FCCCCCDu);
    EXPECT_EQ(MEM_WU(kScaleY), 0x3F888889u);
    EXPECT_EQ(MEM_WU(kFactorY), 0x3F800000u);
    EXPECT_EQ(MEM_HU(kFullViewport + 0), 1024u);
    EXPECT_EQ(MEM_HU(kFullViewport + 2), 512u);
    EXPECT_EQ(MEM_HU(kFullViewport + 8), 1024u);
    EXPECT_EQ(MEM_HU(kFullViewport + 0xA), 512u);
    EXPECT_EQ(MEM_H(kViCountdown), 2);
    EXPECT_EQ(MEM_WU(kBuffersMade), 1u);
    EXPECT_EQ(MEM_WU(kModeSwitched), 15u);
    EXPECT_EQ(MEM_WU(kTvWord), 0u);
    EXPECT_EQ(MEM_WU(kFrameIndex), 0u);
    EXPECT_EQ(MEM_WU(kModeInForce), 1u);
    EXPECT_NE(MEM_WU(kColourBuffers), 0u) << "the first switch allocates the frame buffers";
    // The right half of a split screen.
    EXPECT_EQ(MEM_H(kSplitViewports + 32 + 0), 512);
    EXPECT_EQ(MEM_H(kSplitViewports + 32 + 2), 512);
    EXPECT_EQ(MEM_H(kSplitViewports + 32 + 8), 1536);
    EXPECT_EQ(MEM_H(kSplitViewports + 32 + 0xA), 512);
}

TEST_F(DisplayModeTest, ScreenState22FreesTheHeapSwitchesAndGoesToTheNextState) {
    MEM_WU(kTvType) = 1;
    MEM_WU(kModeSetting) = 0;
    // The first switch runs func_8001E99C and func_800023C4, so the heap holds the buffers, tagged
    // 201, before the test's block tagged 130 is allocated.
    call(func_800029DC, {0}); // the first switch sets up the heap and the buffers
    const uint32_t colour = MEM_WU(kColourBuffers);
    constexpr uint32_t kHandle = 0x80250000;
    call(func_80004388, {kHandle, 64, 130});
    ASSERT_NE(MEM_WU(kHandle), 0u);
    MEM_BU(kNextScreenState) = 11;
    MEM_BU(kScreenState) = 22;
    call(func_80002EA8);
    EXPECT_EQ(MEM_WU(kHandle), 0u) << "blocks not tagged 201 are freed";
    EXPECT_EQ(MEM_WU(kColourBuffers), colour) << "with 8 MiB the buffers stay after the first switch";
    EXPECT_EQ(MEM_BU(kScreenState), 11u);
    EXPECT_EQ(MEM_WU(kScreenWidth), 320u);
    EXPECT_EQ(MEM_WU(kScreenHeight), 240u);
    EXPECT_EQ(MEM_WU(kViRecordWord), 0x8012BF70u);
    EXPECT_EQ(MEM_WU(kTvWord), 15u);
}

TEST_F(DisplayModeTest, ImpossibleModesEndInTheEndlessStopWhichNamesItsCaller) {
    // Each value packs the mode setting in the high byte and the TV type in the low byte. Setting
    // 3 on TV 0 and setting 0 on TV 5 both reach the endless stop, which parks through the
    // throwing seam.
    for (const uint32_t setting_tv : {0x0300u, 0x0005u}) {
        MEM_WU(kModeSetting) = setting_tv >> 8;
        MEM_WU(kTvType) = setting_tv & 0xFF;
        testing::internal::CaptureStderr();
        EXPECT_THROW(call(func_800029DC, {0}), LeaveLoop);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[Game] endless stop called from func_800029DC"), std::string::npos) << err;
    }
}

TEST_F(MainLoopTest, ServiceThreadCountsRetracesAndClearsPendingFrames) {
    std::vector<uint16_t> script;
    size_t next = 0;
    constexpr uint32_t kMessages = 0x80250000;
    log.fake(kCreateQueue);
    log.fake(kInterruptMask);
    log.fake_all({0x8005DE70, 0x8002D930});
    // Each receive takes the next scripted type, writes it into its own 32-byte message and stores
    // the message's address through a1, the output argument.
    log.fake(kReceiveMessage, [&](uint8_t* rdram, MipsContext* c) {
        const uint16_t type = script.at(next++);
        MEM_HU(kMessages + 32 * next) = type;
        MEM_WU(game::reg32(c, mips_reg::a1)) = kMessages + 32 * next;
    });
    auto run = [&](std::vector<uint16_t> types) {
        script = std::move(types);
        next = 0;
        int yields = 0;
        // The yield lambda must convert to a plain function pointer, so the counter is reached
        // through a static pointer instead of a capture.
        static int* g_yields;
        g_yields = &yields;
        boot_test::Seams seams(
            [](uint8_t*) {
                // The loop leaves on the third yield, and the script supplies exactly enough
                // messages to reach it.
                if (++*g_yields == 3) {
                    throw LeaveLoop{};
                }
            },
            nullptr);
        EXPECT_THROW(call(func_80001E18), LeaveLoop);
    };
    MEM_WU(kTvType) = 1;
    MEM_WU(kPending) = 1;
    MEM_WU(kPending + 4) = 1;
    run({6, 4});
    EXPECT_EQ(MEM_WU(kPending), 1u);
    // With both records pending, type 6 clears record 1 only.
    EXPECT_EQ(MEM_WU(kPending + 4), 0u) << "type 6 clears only frame record 1";
    EXPECT_EQ(MEM_WU(kSchedulerRecord + 0x260), kServiceClient);
    EXPECT_EQ(MEM_WU(kServiceClient + 4), kServiceQueue);

    log.clear();
    MEM_WU(kRetraceCounter) = 10;
    MEM_H(kViCountdown) = -1;
    run({1, 9, 1, 5, 1, 4});
    // The three type-1 messages raise the retrace counter from 10 to 13, and by the end record 0's
    // pending word is cleared too.
    EXPECT_EQ(MEM_WU(kRetraceCounter), 13u);
    EXPECT_EQ(MEM_WU(kPending), 0u);
    EXPECT_EQ(log.calls_to(kViSetBlack).size(), 1u) << "black only after the reset request, not while the mode stands";
    EXPECT_EQ(log.calls_to(kViSetMode).at(0).a[0], 0x80091410u);
    EXPECT_EQ(log.calls_to(0x8005DE70).size(), 1u);
    EXPECT_EQ(log.calls_to(0x8002DA00).size(), 3u) << "the controller service runs on after the reset request";
}

TEST_F(MainLoopTest, UpdateDispatcherCountsStepsAndPlay) {
    MEM_BU(kScreenState) = 40;
    // State 40 counts both a step and a play update. With kPlayHeld2 set, only the step is
    // counted, while 0x8005BA2C still runs on both calls.
    call(func_8006CD74);
    EXPECT_EQ(MEM_WU(kStepCounter), 1u);
    EXPECT_EQ(MEM_WU(kPlayCounter), 1u);
    MEM_BU(kPlayHeld2) = 1;
    call(func_8006CD74);
    EXPECT_EQ(MEM_WU(kStepCounter), 2u);
    EXPECT_EQ(MEM_WU(kPlayCounter), 1u);
    EXPECT_EQ(log.calls_to(0x8005BA2C).size(), 2u);
}

// Both dispatchers take the state's routine from their table in the game's data: an entry
// planted for a state the game leaves empty is called; the states just outside a table's
// range call nothing, even where the words beyond it (the draw table ends where the update
// table begins) hold routines.
TEST_F(MainLoopTest, DispatchersCallTheRoutinesOfTheirTables) {
    constexpr uint32_t kPlanted = 0x80400000, kBeyond = 0x80400100;
    log.fake_all({kPlanted, kBeyond});
    // The update table is indexed by state - 1 and the draw table by state - 8, so these entries
    // serve update state 12 and draw state 13.
    MEM_WU(kUpdateTable + 4 * (12 - 1)) = kPlanted;
    MEM_WU(kDrawTable + 4 * (13 - 8)) = kPlanted;
    // The word before the update table is the draw table's state-31 entry, so the draw case for 31
    // finds kBeyond there.
    MEM_WU(kUpdateTable - 4) = kBeyond; // draw table, state 31
    MEM_WU(kUpdateTable) = kBeyond;     // update table, state 1
    MEM_WU(kUpdateTable + 4 * 32) = kBeyond;
    MEM_WU(kDrawTable - 4) = kBeyond;
    struct Case {
        uint8_t state;
        bool update; // else draw
        uint32_t called;
    };
    // Update states 0 and 33 and draw states 7 and 32 lie just outside their tables and call
    // nothing. Draw state 12 has an empty entry and also calls nothing.
    const Case cases[] = {{12, true, kPlanted}, {13, false, kPlanted}, {12, false, 0},  {33, true, 0},
                          {0, true, 0},         {7, false, 0},         {32, false, 0}, {31, false, kBeyond}};
    for (const Case& c : cases) {
        log.clear();
        MEM_BU(kScreenState) = c.state;
        const uint32_t draws = MEM_WU(kDrawCounter);
        call(c.update ? func_8006CD74 : func_8006CC30);
        std::vector<uint32_t> routines;
        for (const auto& call : log.all()) {
            if (call.addr == kPlanted || call.addr == kBeyond) routines.push_back(call.addr);
        }
        EXPECT_EQ(routines, c.called != 0 ? std::vector<uint32_t>{c.called} : std::vector<uint32_t>{})
            << int(c.state) << (c.update ? " update" : " draw");
        // Each draw dispatch raises the draw counter by 1 even when no routine is called, and an
        // update dispatch leaves it alone.
        EXPECT_EQ(MEM_WU(kDrawCounter), draws + (c.update ? 0u : 1u));
    }
}

} // namespace

} // namespace main_loop_test
