// The controller around text on the screen: the message box's states and questions, the
// level after a level message, the notice, the text box's animation, the dialog cursor and
// its entries, and the pause button of one and two players.
#include "draw_fixture.h"

#include <draw_testing/dialogs.h>
#include <game/logic/routines.h>

namespace dialog_input_test {

namespace {

using namespace game::draw;
using draw_test::Call;
using draw_testing::DialogFakes;
using test_support::FakeFunction;

constexpr uint32_t kSound = 0x8005DAA4, kEmitterSound = 0x8005DC84, kRecord = 0x8005F2A4;
constexpr uint32_t kSequences = 0x8005B70C;
constexpr uint32_t kMenuButtons = 0x801CFCF0; // halfword per controller
constexpr uint32_t kObjects[2] = {0x801D2190, 0x801D3090};

class DialogInput : public draw_test::DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        // The real easing and menu buttons of the game's logic.
        fakes.push_back(std::make_unique<FakeFunction>(0x8005C654, func_8005C654));
        fakes.push_back(std::make_unique<FakeFunction>(0x8005B9C4, func_8005B9C4));
        for (uint32_t addr : {kSound, kEmitterSound, kRecord, kSequences}) record(addr);
        sw(kPlayerCount) = 1;
    }
    void press(uint32_t player, uint32_t bits) { w(kPressed + kPressedSize * player) = bits; }
    // Writes only the halfword of the controller named by kDialogPlayer, so that byte must be set
    // first.
    void menu_buttons(uint16_t bits) { vantor::mem_hu(rdram, kMenuButtons + 2 * b(kDialogPlayer)) = bits; }
    void release() {
        press(0, 0);
        press(1, 0);
        vantor::mem_hu(rdram, kMenuButtons) = 0;
        vantor::mem_hu(rdram, kMenuButtons + 2) = 0;
    }
    void message(int32_t state, int32_t countdown) {
        b(kMessageOpen) = 1;
        sw(kMessageState) = state;
        sw(kMessageCountdown) = countdown;
    }
    // A dialog of `count` entries with routines at 0x80712340 + 4 i, open and past its delay.
    void dialog(uint32_t at, uint8_t count, uint32_t parent = 0) {
        w(kDialogWord) = at;
        b(kDialogByte) = 1;
        b(kInputDelay) = 0;
        b(at + dialog::kCount) = count;
        w(at + dialog::kEntries) = 0x80713000;
        for (uint32_t i = 0; i < count; i++) w(0x80713000 + 4 * i) = 0x80712340 + 4 * i;
        w(at + dialog::kParent) = parent;
    }
    std::vector<uint32_t> sounds() {
        std::vector<uint32_t> out;
        for (const Call& c : calls_to(kSound)) out.push_back(c.a0);
        return out;
    }
    DialogFakes front;
};

TEST_F(DialogInput, MessageAdvancesWaitsAndCloses) {
    // State 0 with countdown 0: the first frame shows the message and sets the countdown to 1, the
    // second counts it to 0, the third moves on to shown 2.
    message(0, 0);
    call(func_8005FBEC);
    EXPECT_EQ(sw(kMessageShown), 1);
    EXPECT_EQ(sw(kMessageCountdown), 1);
    call(func_8005FBEC);
    EXPECT_EQ(sw(kMessageCountdown), 0);
    call(func_8005FBEC);
    EXPECT_EQ(sw(kMessageShown), 2);

    sw(kMessageState) = 1; // waiting: the message logic moves it on
    sw(kMessageCountdown) = 0;
    call(func_8005FBEC);
    EXPECT_EQ(b(kMessageOpen), 1);
    sw(kMessageState) = 2;
    call(func_8005FBEC);
    EXPECT_EQ(b(kMessageOpen), 0);
}

TEST_F(DialogInput, QuestionWaitsForItsAnswer) {
    // A question in state 3 keeps its countdown of 5 and stays open while no answer comes.
    message(3, 5);
    for (int frame = 0; frame < 3; frame++) call(func_8005FBEC);
    EXPECT_EQ(sw(kMessageCountdown), 5);
    EXPECT_EQ(b(kMessageOpen), 1);

    // Preset to 1 so the test sees the answer change.
    sw(kAnswer) = 1;
    press(0, kButtonA | kButtonB); // both: the later test wins
    call(func_8005FBEC);
    EXPECT_EQ(sw(kAnswer), 0);
    EXPECT_EQ(b(kMessageOpen), 0);

    message(3, 5);
    press(0, kButtonA);
    press(1, kButtonB); // only player 1 answers
    call(func_8005FBEC);
    EXPECT_EQ(sw(kAnswer), 1);
    EXPECT_EQ(b(kMessageOpen), 0);
}

TEST_F(DialogInput, NoticeSwallowsMessagesAndPauseDismissesIt) {
    message(0, 0);
    // With the notice up, neither routine shows the message.
    b(kNoticeByte) = 1;
    call(func_8005FBEC);
    call(func_8005C9E0);
    EXPECT_EQ(sw(kMessageShown), 0);
    EXPECT_EQ(b(kNoticeByte), 1);

    press(0, kPauseBit);
    call(func_8005C9E0);
    EXPECT_EQ(b(kNoticeByte), 0);
    EXPECT_EQ(sw(0x801C3CA4), 1);
    EXPECT_EQ(front.closes, (std::vector<uint32_t>{0x8000}));
    EXPECT_TRUE(front.toggle_player.empty()); // dismissing is not pausing
}

TEST_F(DialogInput, SecondPlayerDismissesTheNoticeOnlyInATwoPlayerGame) {
    b(kNoticeByte) = 1;
    // In a one-player game player 1's pause is ignored; once the count is 2 the same press
    // dismisses the notice.
    press(1, kPauseBit);
    call(func_8005C9E0);
    EXPECT_EQ(b(kNoticeByte), 1);
    sw(kPlayerCount) = 2;
    call(func_8005C9E0);
    EXPECT_EQ(b(kNoticeByte), 0);
}

TEST_F(DialogInput, LevelStartsEightyOneFramesAfterItsMessage) {
    struct Case {
        uint32_t id;
        uint32_t level;
        size_t sounds;
    };
    // Message 50 starts level 2 with two emitter sounds and 56 starts level 9 with none; both
    // start in mode 2.
    for (const Case c : {Case{50, 2, 2}, Case{56, 9, 0}}) {
        calls.clear();
        front.levels.clear();
        w(kObjects[0]) = 0x80470000;
        w(kObjects[1]) = 0x80470100;
        w(kPendingLevel) = c.id;
        w(kPendingFrames) = 0;
        // 80 frames pass with no level; the 81st starts it, records -1 once and clears the pending
        // id.
        for (int frame = 0; frame < 80; frame++) call(func_8005FBEC);
        EXPECT_TRUE(front.levels.empty());
        call(func_8005FBEC);
        EXPECT_EQ(front.levels, (std::vector<DialogFakes::Level>{{c.level, 2}})) << c.id;
        ASSERT_EQ(calls_to(kRecord).size(), 1u) << c.id;
        EXPECT_EQ(calls_to(kRecord)[0].a0, 0xFFFFFFFFu); // the level's completion
        EXPECT_EQ(w(kPendingLevel), 0u);
        EXPECT_EQ(calls_to(kEmitterSound).size(), c.sounds) << c.id;
    }
}

TEST_F(DialogInput, LevelSoundForEachPlayerOnTheFirstFrameOnly) {
    // Only player 0 has an object, so two frames make one emitter sound with 0x201 and that
    // object, on the first frame only.
    w(kObjects[0]) = 0x80470000;
    w(kPendingLevel) = 51;
    call(func_8005FBEC);
    call(func_8005FBEC);
    EXPECT_EQ(calls_to(kEmitterSound), (std::vector<Call>{{kEmitterSound, 0x201, 0x80470000}}));
    message(0, 4); // an open message holds the count at its start
    call(func_8005FBEC);
    EXPECT_EQ(w(kPendingFrames), 0u);
}

TEST_F(DialogInput, CursorWrapsAndPassesOverTheMarkedEntry) {
    // Four plain entries: up from 0 wraps to 3, down from 3 wraps to 0, and each move plays sound
    // 2.
    dialog(0x80714000, 4);
    struct Step {
        uint16_t button;
        int16_t cursor;
    };
    auto run = [&](std::initializer_list<Step> steps) {
        for (const Step s : steps) {
            menu_buttons(s.button);
            call(func_8005C9E0);
            EXPECT_EQ(h(kCursor), s.cursor) << s.button;
        }
    };
    run({{kButtonUp, 3}, {kButtonDown, 0}, {kButtonDown, 1}});
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{2, 2, 2}));

    // In the main dialog entry 1 is passed over both ways: down from 0 gives 2, up from 2 gives 0,
    // and up again wraps to 3.
    dialog(kMainDialog, 4);
    h(kCursor) = 0;
    run({{kButtonDown, 2}, {kButtonUp, 0}, {kButtonUp, 3}});
    EXPECT_TRUE(calls_to(kSequences).empty());
    // With the sequence mode byte set, entry 1 is reachable again and each of the two moves calls
    // kSequences.
    b(kSequenceMode) = 1;
    run({{kButtonUp, 2}, {kButtonUp, 1}});
    EXPECT_EQ(calls_to(kSequences).size(), 2u);
}

TEST_F(DialogInput, NothingIsReadWhileTheBoxMoves) {
    dialog(0x80714000, 4);
    // The shown box at corner 0 heading for 4096 moves to 2048 in one frame, and neither the
    // cursor nor the pause is read.
    b(kMenuBoxShown) = 1;
    sw(kMenuBoxCorners) = 0;
    sw(kMenuBoxTargets) = 4096;
    menu_buttons(kButtonDown);
    press(0, kPauseBit);
    call(func_8005C9E0);
    EXPECT_EQ(sw(kMenuBoxCorners), 2048);
    EXPECT_EQ(h(kCursor), 0);
    EXPECT_TRUE(front.toggle_player.empty());

    // Once settled, the frame goes on; with no dialog or notice left the box is put away.
    release();
    sw(kMenuBoxCorners) = 4096;
    b(kDialogByte) = 0;
    call(func_8005C9E0);
    EXPECT_EQ(b(kMenuBoxShown), 0);

    // The delay of 2 runs out over two frames and the pause press is read in neither.
    b(kInputDelay) = 2; // a dialog just opened
    press(0, kPauseBit);
    call(func_8005C9E0);
    call(func_8005C9E0);
    EXPECT_TRUE(front.toggle_player.empty());
    EXPECT_EQ(b(kInputDelay), 0);
}

TEST_F(DialogInput, EntryRoutineThroughTheFunctionTable) {
    dialog(0x80714000, 3);
    h(kCursor) = 1;
    std::vector<uint32_t> chosen;
    // Cursor 1 picks the routine at 0x80712340 + 4 times 1.
    FakeFunction entry(0x80712344, [&chosen](uint8_t*, MipsContext*) { chosen.push_back(1); });
    menu_buttons(kButtonA);
    press(0, kPauseBit); // the entry's frame reads nothing more
    call(func_8005C9E0);
    EXPECT_EQ(chosen.size(), 1u);
    // Choosing plays sound 3, and the pause in the same frame is not read.
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{3}));
    EXPECT_TRUE(front.toggle_player.empty());

    h(kCursor) = 2;
    // Cursor 2 points at 0x80712348, where no function is registered, so the call exits the
    // process with code 1 and that message.
    TAMSEL_EXPECT_EXIT_STDOUT(call(func_8005C9E0), ::testing::ExitedWithCode(1),
                              "Failed to find function at 0x80712348");
}

TEST_F(DialogInput, BackToTheParentDialog) {
    dialog(0x80714000, 3);
    menu_buttons(kButtonB);
    // B with no parent opens nothing; with a parent it opens the parent and plays sound 13.
    call(func_8005C9E0);
    EXPECT_TRUE(front.opens.empty());
    dialog(0x80714000, 3, 0x80715000);
    call(func_8005C9E0);
    EXPECT_EQ(front.opens, (std::vector<uint32_t>{0x80715000}));
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{13}));

    // No navigation during a transition.
    b(0x8012BFC4) = 1;
    // The delay is cleared so only the byte at 0x8012BFC4 can hold navigation back.
    b(kInputDelay) = 0;
    call(func_8005C9E0);
    EXPECT_EQ(front.opens.size(), 1u);
}

TEST_F(DialogInput, PauseOfOneAndTwoPlayers) {
    press(1, kPauseBit); // a second controller in a one-player game
    call(func_8005C9E0);
    EXPECT_TRUE(front.toggle_player.empty());

    press(0, kPauseBit);
    // The toggle records 0, not the 1 set here, so the pressing player becomes the dialog player
    // before the toggle; that toggle opens the pause dialog.
    b(kDialogPlayer) = 1;
    call(func_8005C9E0);
    EXPECT_EQ(front.toggle_player, (std::vector<uint8_t>{0}));
    EXPECT_EQ(b(kDialogByte), 1);

    // Two players, no dialog: both in one frame toggle twice, player 0 first.
    front.toggle_player.clear();
    b(kDialogByte) = 0;
    w(kDialogWord) = 0;
    b(kInputDelay) = 0;
    sw(kPlayerCount) = 2;
    // Player 0's press is still held, so both players toggle in one frame: open, then close.
    press(1, kPauseBit);
    call(func_8005C9E0);
    EXPECT_EQ(front.toggle_player, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(b(kDialogByte), 0);

    // Two players, a dialog open: only the dialog's player pauses.
    front.toggle_player.clear();
    // With player 1 owning the dialog, player 0's pause is ignored and player 1's toggles.
    dialog(0x80714000, 2);
    b(kDialogPlayer) = 1;
    release();
    press(0, kPauseBit);
    call(func_8005C9E0);
    EXPECT_TRUE(front.toggle_player.empty());
    press(1, kPauseBit);
    call(func_8005C9E0);
    EXPECT_EQ(front.toggle_player, (std::vector<uint8_t>{1}));
}

TEST_F(DialogInput, QuietDialogIgnoresPause) {
    dialog(kQuietDialog, 2);
    press(0, kPauseBit);
    call(func_8005C9E0);
    EXPECT_TRUE(front.toggle_player.empty());
}

class DialogContracts : public test_support::GameMemoryTest {
protected:
    // Constructed with the fixture, so each address the checks call has a function registered.
    DialogFakes front;
};

TEST_F(DialogContracts, StandIns) {
    draw_testing::start_level_contract(rdram, ctx);
    draw_testing::close_dialog_contract(rdram, ctx);
    draw_testing::open_dialog_contract(rdram, ctx);
    draw_testing::pause_toggle_contract(rdram, ctx);
}

} // namespace

} // namespace dialog_input_test
