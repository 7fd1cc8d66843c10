// Opening and closing dialogs, the pause toggle and request, and the menu actions.
#include "screens_fixture.h"

#include <screens_testing/frontend_data.h>

namespace dialogs_test {

namespace {

using namespace game::screens;
using screens_fixture::ScreensTest;
namespace fx = screens_fixture;

// Each test starts with three dialogs written into RDRAM and game state 4. Each dialog gets a
// title string followed by one string per action entry. For example, kPauseDialog gets actions 1,
// 2 and 3 with the strings PAUSE, GO ON, OPTIONS and QUIT.
class Dialogs : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        screens_testing::FrontendData data(rdram);
        data.dialog(kPauseDialog, {1, 2, 3}, 0, {"PAUSE", "GO ON", "OPTIONS", "QUIT"});
        data.dialog(kStartPauseDialog, {1, 2}, 0, {"PAUSE", "GO ON", "QUIT"});
        data.dialog(kSecondPauseDialog, {1, 2}, 0, {"MENU", "A", "B"});
        // Game state 4 makes a pause open kPauseDialog. Game state 0 makes it open
        // kStartPauseDialog, as the opening cases below show.
        w(kGameState) = 4;
    }
    // Returns the most recent layout-box call, so each case checks the box from its own opening
    // and not an earlier one.
    fx::Call last_box() { return calls_to(fx::kLayoutBox).back(); }
};

// The dialog passed in is not always the one that opens: game state 0 swaps in kStartPauseDialog.
// A nonzero kLongPause counts one more entry. Example: state 4 with longer = 1 gives 4 entries, so
// the box gets 5 rows (a1) and height argument 6 (a3); its width is always 84.
TEST_F(Dialogs, OpeningSetsTheEntryCountsAndLaysOutTheBox) {
    struct Case {
        uint32_t game_state;
        uint8_t longer;
        uint32_t opened, entries;
    };
    for (const Case& c : {Case{4, 0, kPauseDialog, 3}, Case{4, 1, kPauseDialog, 4}, Case{0, 0, kStartPauseDialog, 2},
                          Case{0, 1, kStartPauseDialog, 3}}) {
        w(kGameState) = c.game_state;
        b(kLongPause) = c.longer;
        // The cursor starts at 2 so that resetting it to 0 can be seen.
        h(kDialogCursor) = 2;
        call(func_8005BC54, {kPauseDialog});
        EXPECT_EQ(w(kDialogWord), c.opened);
        EXPECT_EQ(b(kPauseByte), 1);
        EXPECT_EQ(h(kDialogCursor), 0);
        EXPECT_EQ(b(kDialogDelay), 2);
        const fx::Call box = last_box();
        // The box's first argument is the word at offset 0x0C of the dialog that actually opened.
        EXPECT_EQ(box.a0, w(c.opened + 0x0C));
        EXPECT_EQ(box.a1, c.entries + 1) << "title and entries";
        EXPECT_EQ(box.a2, 84u);
        EXPECT_EQ(box.a3, c.entries + 2);
    }
}

// Closing clears the dialog word and the pause byte. It also sets all four box targets to the same
// point, 160 and 128 scaled by 256, so the box collapses instead of vanishing.
TEST_F(Dialogs, ClosingShrinksTheBoxToThePoint) {
    call(func_8005BC54, {kSecondPauseDialog});
    call(func_8005BA70);
    EXPECT_EQ(w(kDialogWord), 0u);
    EXPECT_EQ(b(kPauseByte), 0);
    EXPECT_EQ(w(kMenuBoxTargets), 160u * 256);
    EXPECT_EQ(w(kMenuBoxTargets + 4), 128u * 256);
    EXPECT_EQ(w(kMenuBoxTargets + 8), 160u * 256);
    EXPECT_EQ(w(kMenuBoxTargets + 12), 128u * 256);
}

// An argument of 1 opens the second pause dialog and records port and player 1 from the controller
// word 0x101. An argument of 0 closes it and requests a pak scan. Any other value does nothing.
TEST_F(Dialogs, PauseToggleOpensAndCloses) {
    w(kMenuController) = 0x101;
    call(func_8005C564, {1});
    EXPECT_EQ(w(kDialogWord), kSecondPauseDialog);
    EXPECT_EQ(b(kPakPort), 1);
    EXPECT_EQ(b(kDialogPlayer), 1);
    EXPECT_EQ(first_args(fx::kPauseVoices), std::vector<uint32_t>{1});
    EXPECT_EQ(first_args(fx::kPlaySound), std::vector<uint32_t>{1});
    EXPECT_EQ(count(fx::kSetPauseMenu), 1u);
    // While opening, every port call gets 1 as its second argument; while closing, every port call
    // gets 0.
    for (const auto& c : calls_to(fx::kSetPort)) EXPECT_EQ(c.a1, 1u);

    // Clearing the log means the close's voice argument is checked on its own.
    calls.clear();
    call(func_8005C564, {0});
    EXPECT_EQ(w(kDialogWord), 0u);
    EXPECT_EQ(b(kPauseByte), 0);
    EXPECT_EQ(w(kPakScanRequest), 1u);
    EXPECT_EQ(first_args(fx::kPauseVoices), std::vector<uint32_t>{0});
    for (const auto& c : calls_to(fx::kSetPort)) EXPECT_EQ(c.a1, 0u);

    call(func_8005C564, {2});
    EXPECT_EQ(w(kDialogWord), 0u) << "another value opens nothing";
    EXPECT_EQ(b(kPauseByte), 0);
}

// A nonzero fade level blocks the pause, and so does kNoPause in the first player's flags. The
// second player's flags only count when the player count is 2. So the fourth case, with one
// player, pauses despite the second player's flag.
TEST_F(Dialogs, PauseRequestIsBlockedByAFadeOrAPlayerFlag) {
    constexpr uint32_t first = 0x80470000, second = 0x80470400;
    fake(0x8002D930);
    struct Case {
        uint16_t fade;
        uint32_t first_flags, second_flags;
        uint8_t players;
        bool pauses;
    };
    for (const Case& c : {Case{1, 0, 0, 1, false}, Case{0, kNoPause, 0, 1, false}, Case{0, 0, kNoPause, 2, false},
                          Case{0, 0, kNoPause, 1, true}, Case{0, 0, 0, 2, true}}) {
        // Closing first makes every case start with no dialog open.
        call(func_8005BA70);
        h(kFadeLevel) = c.fade;
        w(kPlayer1) = first;
        w(first + 4) = c.first_flags;
        w(kPlayer2) = second;
        w(second + 4) = c.second_flags;
        b(kPlayerCount) = c.players;
        call(func_8005C960);
        EXPECT_EQ(w(kDialogWord), c.pauses ? kPauseDialog : 0u);
    }
    // Two of the five cases pause. The button-forget routine therefore runs only on a successful
    // pause, once per pause.
    EXPECT_EQ(count(0x8002D930), 2u) << "the buttons are forgotten before each pause";
}

// A null first-player pointer is not a block. Game state 0 then opens the start-pause dialog.
TEST_F(Dialogs, PauseRequestWithoutAPlayerObject) {
    fake(0x8002D930);
    w(kPlayer1) = 0;
    w(kGameState) = 0;
    call(func_8005C960);
    EXPECT_EQ(w(kDialogWord), kStartPauseDialog);
}

// The table of game-state actions starts at 0x8005BD9C with entries 0x1C bytes apart. Action k
// sets the next game state to k. Example: k = 37 is at 0x8005BD9C + 0x40C = 0x8005C1A8.
TEST_F(Dialogs, GameStateActionsGoThroughThePlayEntry) {
    call(func_8005BC54, {kPauseDialog});
    call(func_8005C020);
    EXPECT_EQ(w(kNextGameState), 23u);
    EXPECT_EQ(first_args(fx::kRequestMode), std::vector<uint32_t>{0x80057978});
    EXPECT_EQ(w(kDialogWord), 0u) << "the menu is left";
    EXPECT_EQ(w(kPakScanRequest), 1u);
    for (uint32_t k : {0u, 37u}) {
        call(get_function(0x8005BD9C + 0x1C * k));
        EXPECT_EQ(w(kNextGameState), k);
    }
}

// Each scene action closes the dialog, stores its scene (0, 1, 10 or 11) and sets the flow byte to
// 1.
TEST_F(Dialogs, SceneActionsCloseTheDialogAndStartTheirScene) {
    struct Case {
        MipsFunction* action;
        uint32_t scene;
    };
    for (const Case& c :
         {Case{func_8005C384, 0}, Case{func_8005C3AC, 1}, Case{func_8005C3D4, 10}, Case{func_8005C3FC, 11}}) {
        call(func_8005BC54, {kPauseDialog});
        call(c.action);
        EXPECT_EQ(w(kDialogWord), 0u);
        EXPECT_EQ(w(kRequestedScene), c.scene);
        EXPECT_EQ(b(kFlow), 1);
    }
}

TEST_F(Dialogs, OpenActionsOpenTheirDialogs) {
    call(func_8005C2A4);
    EXPECT_EQ(w(kDialogWord), kPauseDialog);
    call(func_8005C4C0);
    EXPECT_EQ(w(kDialogWord), 0x8009D920u);
}

// When the special-state check returns 1, the level is left directly and no mode is requested.
// When it returns 0 in game state 0, the handler at 0x8005C1C4 is requested instead. Running that
// handler enters state 22 with sub-state 24 and releases the voices once.
TEST_F(Dialogs, LeavingTheLevelDependsOnTheGameState) {
    results[fx::kSpecialState] = 1;
    fake(fx::kLeaveLevel);
    call(func_8005BC54, {kPauseDialog});
    call(func_8005C20C);
    EXPECT_EQ(first_args(fx::kRestoreRacers), std::vector<uint32_t>{1});
    EXPECT_EQ(count(fx::kLeaveLevel), 1u);
    EXPECT_EQ(w(kDialogWord), 0u);
    EXPECT_TRUE(first_args(fx::kRequestMode).empty());

    calls.clear();
    results[fx::kSpecialState] = 0;
    w(kGameState) = 0;
    call(func_8005C20C);
    EXPECT_EQ(count(fx::kLeaveLevel), 0u);
    EXPECT_EQ(first_args(fx::kRequestMode), std::vector<uint32_t>{0x8005C1C4});
    run_mode_switch();
    EXPECT_EQ(b(kScreenState), 22);
    EXPECT_EQ(b(kSubState), 24);
    EXPECT_EQ(count(fx::kReleaseVoices), 1u);
}

// The options action enters state 15 and moves the held-options byte into the world-held byte. It
// also marks the options as open and closes the dialog.
TEST_F(Dialogs, OptionMenuActionEntersState15) {
    call(func_8005BC54, {kPauseDialog});
    b(kHeldOptions) = 1;
    call(func_8005C444);
    EXPECT_EQ(b(kScreenState), 15);
    EXPECT_EQ(b(kWorldHeld), 1);
    EXPECT_EQ(b(kHeldOptions), 0);
    EXPECT_EQ(b(kOptionsOpen), 1);
    EXPECT_EQ(w(kDialogWord), 0u);
}

// Both actions request a mode switch, but the second request does not replace the handler stored
// by the first.
TEST_F(Dialogs, SaveActionRequestsTheSaveScreen) {
    call(func_8005C520);
    call(func_8005C284);
    EXPECT_EQ(w(fx::kModeHandler), 0x8005B55Cu) << "the first request wins";
}

} // namespace

} // namespace dialogs_test
