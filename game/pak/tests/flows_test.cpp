// The pak machines and the save and load flows on the real pak, driven frame by frame
// with the stand-in service step first and the buttons of each frame.
#include "screen_fixture.h"

#include <game/pak/flows.h>

#include <algorithm>

namespace flows_test {

namespace {

using namespace pak_test;
using test_support::FakeFunction;

// RDRAM address of the game's save block. SetUp stores it where the flows look for it.
constexpr uint32_t kBlock = 0x801D2B68;
// Controller mask of the Up button, used to move the cursor.
constexpr uint32_t kUp = 0x0800;

bool g_corrupt_data_reads = false;

// Flips bit 0x40 of byte 5 in the read buffer (a3) for blocks 40 and up (a2). 40 is 5 pages of 8
// blocks, so only data pages are hit.
void corrupting_read(uint8_t* rdram, MipsContext* ctx) {
    counting_read(rdram, ctx);
    if (g_corrupt_data_reads && (game::reg32(ctx, 6) & 0xFFFF) >= 40) {
        vantor::mem_bu(rdram, game::reg32(ctx, 7) + 5) ^= 0x40;
    }
}

class Flows : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        g_corrupt_data_reads = false;
        pak_hooks().read_block = &corrupting_read;
        vantor::mem_wu(rdram, kSaveBlockWord) = kBlock;
        // A one-page save of 256 bytes.
        vantor::mem_wu(rdram, kSaveSize) = 256;
        vantor::mem_wu(rdram, kSavePages) = 1;
        put_text(kSaveName, "NKQXSAVE01234567");
        put_text(kDefaultExt, "A   ");
        vantor::mem_bu(rdram, kProbePort) = 0; // the pak port is known
        vantor::mem_bu(rdram, kFirstDamagedPort) = 0xFF;
        // Bytes 0 and 1 are left for the checksum that the save flow writes over bytes 2 to 255.
        for (uint32_t i = 2; i < 256; i++) vantor::mem_bu(rdram, kBlock + i) = uint8_t(i * 13);
    }

    // Frames until the machine's state byte shows `state` (the machine not yet run in it).
    void run_until(MipsFunction* machine, uint32_t state_byte, uint32_t state, int limit = 300) {
        // The state is checked before each frame, so it returns with the machine not yet run in
        // that state. The machine returning 1 means it finished too early.
        for (int frame = 0; frame < limit; frame++) {
            if (vantor::mem_bu(rdram, state_byte) == state) return;
            game::call_function(rdram, &ctx, kServiceStep);
            press(0);
            ASSERT_NE(call(machine).v0_32(), 1u) << "finished before state " << state;
        }
        FAIL() << "state " << state << " not reached";
    }
    // One frame: the service step, then this frame's buttons, then one call of the machine.
    uint32_t step(MipsFunction* machine, uint32_t buttons) {
        game::call_function(rdram, &ctx, kServiceStep);
        press(buttons);
        return call(machine).v0_32();
    }
    // Confirms the prompt the flow waits in and runs it to its end.
    void confirm_to_end(MipsFunction* machine) {
        // Presses Start for up to 20 frames until the flow answers 1.
        for (int frame = 0; frame < 20; frame++) {
            if (step(machine, kButtonStart) == 1) return;
        }
        FAIL() << "the flow did not finish";
    }

    void save_to_new_note() {
        run_until(func_8002FC1C, kSaveState, 20);
        EXPECT_EQ(w(kCursor), 17u);
        step(func_8002FC1C, kUp); // onto the new-note line
        run_until(func_8002FC1C, kSaveState, 20);
        EXPECT_EQ(w(kCursor), 16u);
        step(func_8002FC1C, kButtonA);
        // Pressing A on the new-note line leads to state 4, where the flow waits for the confirm.
        run_until(func_8002FC1C, kSaveState, 4);
        confirm_to_end(func_8002FC1C);
    }
    void load_first_note() {
        run_until(func_800306BC, kLoadState, 20);
        EXPECT_EQ(w(kCursor), 16u);
        step(func_800306BC, kUp);
        run_until(func_800306BC, kLoadState, 20);
        step(func_800306BC, kButtonA);
        run_until(func_800306BC, kLoadState, 4);
        confirm_to_end(func_800306BC);
    }
    bool shown(const std::string& text) const {
        const auto t = line_texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    std::vector<uint8_t> block_bytes() {
        std::vector<uint8_t> out(256);
        vantor::copy_from_game(out.data(), rdram, kBlock, 256);
        return out;
    }
};

TEST_F(Flows, SaveThenLoadRoundTrip) {
    save_to_new_note();
    EXPECT_EQ(vantor::mem_bu(rdram, kSaveGood), 1);
    EXPECT_TRUE(shown("tBC"));
    const std::vector<uint8_t> saved = block_bytes();
    const auto entry = block(24);
    EXPECT_EQ(std::vector<uint8_t>(entry.begin(), entry.begin() + 6),
              (std::vector<uint8_t>{0x4E, 0x4B, 0x51, 0x58, 0x37, 0x4B}));
    EXPECT_EQ(entry[8], kEntryWritten);
    const uint32_t page = entry[7];
    // The first note takes page 5, the first data page.
    EXPECT_EQ(page, 5u);
    EXPECT_EQ(table_entry(page), kLastPage);
    EXPECT_EQ(pak(256 * page, 256), saved) << "the save data holds the block from offset 0x8000";
    vantor::copy_to_game(rdram, kScratch, saved.data(), 256);
    // Bytes 0 and 1 of the saved block equal func_8002D5D0 over the other 254 bytes, high byte
    // first.
    EXPECT_EQ(call(func_8002D5D0, {kScratch + 2, 254}).v0_32(), (uint32_t(saved[0]) << 8) | saved[1]);

    for (uint32_t i = 0; i < 256; i++) vantor::mem_bu(rdram, kBlock + i) = 0;
    lines.clear();
    load_first_note();
    EXPECT_EQ(vantor::mem_bu(rdram, kSaveGood), 1);
    EXPECT_EQ(block_bytes(), saved);
    EXPECT_TRUE(shown("t80"));

    // The pak image sits at offset 0x8000 in the save file, so page 5 is at 0x8000 + 1280. The
    // save thread must finish before the file is read.
    vantor::join_save_thread();
    const auto file = save_test_file();
    ASSERT_GE(file.size(), 0x8000u + 256 * page + 256);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 0x8000 + 256 * page, file.begin() + 0x8000 + 256 * page + 256),
              saved);
}

TEST_F(Flows, CorruptedNoteLoadsWithTheDamageLines) {
    save_to_new_note();
    // One byte inside the stored note is changed so the load's checksum fails.
    put(256 * 5 + 100, {0x99});
    lines.clear();
    load_first_note();
    EXPECT_EQ(vantor::mem_bu(rdram, kSaveGood), 0);
    EXPECT_EQ(w(kResult), 0xFFFFFFFFu);
    const auto t = line_texts();
    const auto at = std::find(t.begin(), t.end(), "t28");
    ASSERT_NE(at, t.end());
    // The three damage lines must appear in this order, one after another.
    ASSERT_GE(t.end() - at, 3);
    EXPECT_EQ(*(at + 1), "t64");
    EXPECT_EQ(*(at + 2), "t84");
}

TEST_F(Flows, NoteThatReadsBackBadShowsTheDamagedPakDialog) {
    // Every data-page read now differs from what was written, so the read back after the save
    // fails.
    g_corrupt_data_reads = true;
    run_until(func_8002FC1C, kSaveState, 20);
    step(func_8002FC1C, kUp);
    run_until(func_8002FC1C, kSaveState, 20);
    step(func_8002FC1C, kButtonA);
    run_until(func_8002FC1C, kSaveState, 6);
    lines.clear();
    // The first step hands the result to the dialog and the second draws it, hence lines cleared
    // between them.
    step(func_8002FC1C, 0); // the dialog takes the result
    step(func_8002FC1C, 0); // and shows its lines
    EXPECT_EQ(vantor::mem_bu(rdram, kSaveGood), 0);
    EXPECT_EQ(line_texts(), (std::vector<std::string>{"t98", "t9C", "tA0", "t10", "t1C", "t20"}));
}

TEST_F(Flows, LetterModePicksTheNextFreeLetter) {
    // With letter mode on, each new note takes the next unused extension letter.
    vantor::mem_bu(rdram, kLetterMode) = 1;
    for (char letter : {'A', 'B', 'C'}) {
        save_to_new_note();
        EXPECT_EQ(vantor::mem_bu(rdram, kSaveExt), uint8_t(letter));
    }
    // Extension codes of notes 0, 1, 2: the letters A, B, C.
    EXPECT_EQ(block(24)[0x0C], block(25)[0x0C] - 1);
    EXPECT_EQ(block(25)[0x0C], block(26)[0x0C] - 1);
}

TEST_F(Flows, FullDirectoryAsksTheRoomQuestion) {
    ASSERT_EQ(open(), 0u);
    // Sixteen one-byte notes fill the directory while leaving pages free.
    for (uint8_t n = 0; n < 16; n++) ASSERT_EQ(create(1, uint8_t(0x60 + n)), 0u);
    run_until(func_8002FC1C, kSaveState, 20);
    step(func_8002FC1C, kUp);
    run_until(func_8002FC1C, kSaveState, 20);
    step(func_8002FC1C, kButtonA);
    run_until(func_8002FC1C, kSaveState, 25);
    EXPECT_EQ(w(kCursor), 16u);
    lines.clear();
    step(func_8002FC1C, 0);
    // Room question B starts at its first state on the next frame.
    EXPECT_EQ(vantor::mem_bu(rdram, kRoomBState), 1);
    EXPECT_TRUE(shown("t40"));
    EXPECT_TRUE(shown("t10C"));
}

TEST_F(Flows, LeavingWithBSavesNothing) {
    run_until(func_8002FC1C, kSaveState, 20);
    // B answers 0 on its own frame and 1 on the next, without creating a note.
    EXPECT_EQ(step(func_8002FC1C, kButtonB), 0u);
    EXPECT_EQ(step(func_8002FC1C, 0), 1u);
    EXPECT_EQ(vantor::mem_bu(rdram, kSaveGood), 0);
    EXPECT_EQ(block(24), std::vector<uint8_t>(32, 0));
}

TEST_F(Flows, DialogAClearsThePortBytesOnNoPakAndDialogBDoesNot) {
    // Runs both dialogs with the same result 1 and the same port bytes set, and compares what each
    // leaves.
    for (MipsFunction* dialog : {&func_8002B8DC, &func_8002C138}) {
        vantor::mem_bu(rdram, kPakPresent) = 1;
        vantor::mem_bu(rdram, kRumbleUsable) = 1;
        vantor::mem_wu(rdram, kResult) = 1;
        lines.clear();
        call(dialog);
        const bool a = dialog == &func_8002B8DC;
        EXPECT_EQ(vantor::mem_bu(rdram, kPakPresent), a ? 0 : 1);
        EXPECT_EQ(vantor::mem_bu(rdram, kRumbleUsable), a ? 0 : 1);
        EXPECT_EQ(line_texts().front(), a ? "t34" : "tC0");
    }
}

// Dialog B starts in state 10 with room question A in state 2. The faked manager A calls dialog B
// again during that outer call.
TEST_F(Flows, ADialogEnteredWhileItRunsEndsThatCallWithMinusOne) {
    // Dialog B runs room question A, which runs manager A, which runs dialog B again.
    uint32_t inner_v0 = 0, inner_result = 0, inner_state = 0;
    FakeFunction manager(kManagerA, [&](uint8_t* r, MipsContext* c) {
        func_8002C138(r, c);
        inner_v0 = game::reg32(c, 2);
        inner_result = vantor::mem_wu(r, kResult);
        inner_state = vantor::mem_bu(r, kDialogBState);
        // The fake manager answers 1 so room question A treats the manager as finished.
        game::set_reg32(c, 2, 1);
    });
    vantor::mem_bu(rdram, kDialogBState) = 10;
    vantor::mem_bu(rdram, kRoomAState) = 2;
    EXPECT_EQ(call(func_8002C138).v0_32(), 0u);
    EXPECT_EQ(inner_v0, 1u);
    EXPECT_EQ(inner_result, 0xFFFFFFFFu);
    EXPECT_EQ(inner_state, 10u) << "the inner call leaves the running dialog's state alone";
    // The outer call still steps room question A from 2 to 3.
    EXPECT_EQ(vantor::mem_bu(rdram, kRoomAState), 3);
    // Not running any more: the next call steps normally.
    EXPECT_EQ(call(func_8002C138).v0_32(), 0u);
    EXPECT_EQ(vantor::mem_bu(rdram, kRoomAState), 0);
    EXPECT_EQ(vantor::mem_bu(rdram, kDialogBState), 2);
}

TEST_F(Flows, DirectoryReaderTreatsMissingNotesAsEmptyAndReopensAnotherPak) {
    ASSERT_EQ(open(), 0u);
    ASSERT_EQ(create(300, 0x60), 0u);
    // Changing byte 4 of ID block 1 gives the pak another serial, so the reader's first open finds
    // a different ID area.
    put(0x20 + 4, {0x77}); // another serial: the first open answers with a new ID area
    int opens = 0;
    FakeFunction counting(
        kServiceStep,
        [&](uint8_t* r, MipsContext* c) {
            // Counts the open requests still pending before the real step carries them out.
            if (vantor::mem_bu(r, kPending) == kRequestOpen) opens++;
            game::pak::testing::service_step(r, c);
        },
        &game::pak::testing::service_step);
    EXPECT_GT(run(func_8002CA1C), 0);
    EXPECT_EQ(w(kResult), 0u);
    EXPECT_GE(opens, 1);
    EXPECT_EQ(vantor::mem_bu(rdram, kNotes), 1);
    // The 300-byte note takes two pages: 512 bytes.
    EXPECT_EQ(w(kNoteStatus), 512u);
    EXPECT_EQ(vantor::mem_bu(rdram, kNotes + kNoteSize), 0);
    // A note slot with no file reads as 16 spaces.
    EXPECT_EQ(read_text(kNotes + kNoteSize + kNoteName), std::string(16, ' '));
    EXPECT_EQ(w(kDirectorySize), 16u);
    EXPECT_EQ(w(kDirectoryUsed), 1u);
    // 123 pages less the two pages of the note.
    EXPECT_EQ(w(kFreeBytes), 121u * 256);
}

} // namespace

namespace {

// Startup runs with the region check passed and a faked port scan.
class Startup : public Flows {
protected:
    void SetUp() override {
        Flows::SetUp();
        vantor::mem_bu(rdram, kRegionOk) = 1;
        // The port scan finds a controller on port 0 and the pak there unless told otherwise.
        fakes.push_back(std::make_unique<FakeFunction>(kPortScan, [this](uint8_t* r, MipsContext* c) {
            vantor::mem_bu(r, kScanPresent) = 1;
            vantor::mem_bu(r, kProbePort) = pak_port;
            vantor::mem_bu(r, kFirstDamagedPort) = 0xFF;
            // The scan answers 1 at once: finished in one frame.
            game::set_reg32(c, 2, 1);
        }));
    }
    // Answers the frame count at which the startup machine finished, or -1 if it did not finish
    // within limit.
    int finish_frames(const std::vector<uint32_t>& buttons = {}, int limit = 8000) {
        return run(func_8002E198, buttons, limit);
    }
    uint8_t pak_port = 0;
};

TEST_F(Startup, WithoutPakStartEndsTheMessageOrItTimesOut) {
    // 0xFF as the probe port means no pak was found.
    pak_port = 0xFF;
    // Start pressed on the third frame ends the no-pak message well under 10 frames.
    const int with_start = finish_frames({0, 0, kButtonStart});
    EXPECT_GT(with_start, 0);
    EXPECT_LT(with_start, 10);
    EXPECT_TRUE(shown("tC0"));
    EXPECT_EQ(vantor::mem_bu(rdram, kStartDrivingOnly), 1);

    vantor::mem_bu(rdram, kStartDrivingOnly) = 0;
    // Without Start, the message ends on its own after a little over 7200 frames.
    const int timed = finish_frames();
    EXPECT_GT(timed, 7200);
    EXPECT_LT(timed, 7210);
}

TEST_F(Startup, EnoughRoomFinishesWithoutAQuestion) {
    const int frames = finish_frames();
    EXPECT_GT(frames, 0);
    EXPECT_FALSE(shown("t40"));
    EXPECT_EQ(w(kFreeBytes), 31488u);
}

TEST_F(Startup, FullDirectoryAsksForRoom) {
    ASSERT_EQ(open(), 0u);
    for (uint8_t n = 0; n < 16; n++) ASSERT_EQ(create(1, uint8_t(0x60 + n)), 0u);
    // Within 60 frames the machine is still waiting in state 20 on the room question.
    EXPECT_EQ(finish_frames({}, 60), -1) << "waits on the room question";
    EXPECT_EQ(vantor::mem_bu(rdram, kStartupState), 20);
    EXPECT_TRUE(shown("t40"));
}

TEST_F(Startup, NoSaveFinishesAfterTheScan) {
    vantor::mem_wu(rdram, kSaveSize) = 0;
    EXPECT_EQ(finish_frames(), 5) << "scan, then states 3, 15 and 16";
}

TEST_F(Startup, ManagerShowsTheNotesAndDeletesOneWithB) {
    ASSERT_EQ(open(), 0u);
    ASSERT_EQ(create(300, 0x60), 0u);
    run_until(func_8002EB80, kManagerAState, 20);
    EXPECT_EQ(w(kCursor), 16u);
    step(func_8002EB80, kUp); // onto note 0
    run_until(func_8002EB80, kManagerAState, 20);
    ASSERT_EQ(w(kCursor), 0u);
    step(func_8002EB80, kButtonA);
    // A on a note opens state 21, where B deletes that note.
    EXPECT_EQ(vantor::mem_bu(rdram, kManagerAState), 21);
    step(func_8002EB80, kButtonB);
    run_until(func_8002EB80, kManagerAState, 10);
    EXPECT_TRUE(shown("tE0"));
    EXPECT_EQ(block(24), std::vector<uint8_t>(32, 0)) << "deleted";
    EXPECT_EQ(free_bytes(), 31488u);
}

} // namespace

namespace {

TEST_F(Startup, RumbleNoticeShowsOnlyChanges) {
    // With argument 0 the notice answers 1 at once and shows nothing.
    EXPECT_EQ(call(func_8002E66C, {0}).v0_32(), 1u) << "off: finished at once";
    auto notice = [this](const std::vector<uint32_t>& buttons) {
        for (int frame = 0; frame < 20; frame++) {
            press(size_t(frame) < buttons.size() ? buttons[size_t(frame)] : 0);
            if (call(func_8002E66C, {1}).v0_32() == 1) return frame + 1;
        }
        return -1;
    };
    vantor::mem_bu(rdram, kStartDrivingOnly) = 1;
    // The driving port is 1, yet Start pressed on port 0 still closes the notice.
    vantor::mem_bu(rdram, kDrivingPort) = 1; // Start on port 0 still counts for the notice
    EXPECT_EQ(notice({0, 0, kButtonStart}), 4) << "shown the first time, until Start";
    EXPECT_EQ(line_texts(), (std::vector<std::string>{"t0", "t4", "t8", "t64", "t74"}));
    EXPECT_EQ(vantor::mem_bu(rdram, kStartDrivingOnly), 1);
    lines.clear();
    // A second run with no rumble change finishes on its third frame without drawing a line.
    EXPECT_EQ(notice({}), 3) << "nothing changed: no message";
    EXPECT_TRUE(lines.empty());
    // Changing port 2's rumble byte brings the notice back and marks port 2 as seen.
    vantor::mem_bu(rdram, kRumbleUsable + 2) = 1;
    EXPECT_EQ(notice({0, 0, kButtonStart}), 4) << "a port whose rumble pak came or went";
    EXPECT_EQ(vantor::mem_bu(rdram, kNoticeSeen + 2), 1);
}

} // namespace

} // namespace flows_test
