// The scene start and the play and screen entries.
#include "screens_fixture.h"

#include <screens_testing/frontend_data.h>

#include <test_support/registration.h>

namespace flow_test {

namespace {

using namespace game::screens;
using screens_fixture::ScreensTest;
namespace fx = screens_fixture;

// Adds nothing to the shared fixture.
class Flow : public ScreensTest {};

TEST_F(Flow, RegistrationListsEveryFunction) {
    test_support::expect_all_resolve(functions());
    test_support::expect_every_definition_listed(functions(), "game/screens");
    // The game-state actions are only reachable through address arithmetic, so this checks that
    // they are registered as well.
    EXPECT_EQ(get_function(0x8005C020), &func_8005C020) << "the game-state actions are listed too";
}

// The flow argument 0x102 is stored as a byte, leaving 2.
TEST_F(Flow, SceneStartStoresSceneAndFlowThenRequestsTheHandler) {
    call(func_80056CEC, {3, 0x102});
    EXPECT_EQ(w(kRequestedScene), 3u);
    EXPECT_EQ(b(kFlow), 2) << "only the low byte of the flow";
    EXPECT_EQ(first_args(fx::kRequestMode), std::vector<uint32_t>{0x80056D1C});
}

// A switch is already pending with handler 0x80056D1C. Each scene start overwrites the scene and
// flow words but leaves the handler in place. The handler runs once and sees scene 7 with flow 1.
// Scene 7 has kind 7 in the identity table, so it enters state 20 and the flow step does not run.
TEST_F(Flow, PendingSwitchKeepsItsHandlerButTheHandlerSeesTheNewestScene) {
    b(fx::kModePending) = 1;
    w(fx::kModeHandler) = 0x80056D1C;
    screens_testing::FrontendData(rdram).scene_kinds({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    call(func_80056CEC, {5, 2});
    call(func_80056CEC, {7, 1});
    run_mode_switch();
    EXPECT_EQ(w(kEnteredScene), 7u);
    EXPECT_EQ(b(kFlow), 1);
    EXPECT_EQ(sw(kSceneKind), 7);
    EXPECT_EQ(b(kScreenState), 20);
    EXPECT_EQ(b(kWorldHeld), 1);
    EXPECT_EQ(count(fx::kFlowStep), 0u);
}

// Scene 0 has kind -1. The switch then runs the flow step directly and leaves the screen state as
// it was.
TEST_F(Flow, SceneWithoutDataRunsTheFlowStepAtOnce) {
    screens_testing::FrontendData(rdram).scene_kinds({-1, 4});
    b(kScreenState) = 24;
    call(func_80056CBC, {0, 2});
    EXPECT_EQ(first_args(fx::kRequestMode), std::vector<uint32_t>{0x80056CA0});
    run_mode_switch();
    EXPECT_EQ(sw(kSceneKind), -1);
    EXPECT_EQ(count(fx::kFlowStep), 1u);
    EXPECT_EQ(b(kScreenState), 24) << "states 20 and 21 are not entered";
}

// The display mode is read from kDisplayModes at the option's index: option 0 gives 5 and option 2
// gives 7. Only option 2 sets the wide display byte. The screen phase is reset from 9 to 0.
TEST_F(Flow, PlayEntryTakesTheDisplayModeFromTheOptionTable) {
    for (uint32_t option : {0u, 2u}) {
        calls.clear();
        b(kDisplayModes + 0) = 5;
        b(kDisplayModes + 2) = 7;
        b(kDisplayOption) = uint8_t(option);
        w(kScreenPhase) = 9;
        call(func_80057978);
        EXPECT_EQ(b(kScreenState), 22);
        EXPECT_EQ(b(kSubState), 14);
        EXPECT_EQ(w(kScreenPhase), 0u);
        EXPECT_EQ(w(kPakScanRequest), 1u);
        EXPECT_EQ(w(kDisplayMode), option == 0 ? 5u : 7u);
        EXPECT_EQ(b(kWideDisplay), option == 2 ? 1 : 0);
        const auto ports = calls_to(fx::kSetPort);
        ASSERT_EQ(ports.size(), 2u);
        EXPECT_EQ(ports[0].a1 | ports[1].a1, 0u) << "both ports disabled";
        EXPECT_EQ(count(fx::kResetBox), 1u);
    }
}

// With the setting on and text set 1, the string-table word at kStringTables + 4 supplies the box
// text, offset by 28. The box is laid out with 4, 96 and 4.
TEST_F(Flow, StartupTextBoxOnlyWithItsSetting) {
    call(func_80057A18);
    EXPECT_EQ(b(kStartupBox), 0);
    EXPECT_EQ(count(fx::kLayoutBox), 0u);

    b(kStartupBoxOption) = 1;
    b(kTextSet) = 1;
    w(kStringTables + 4) = 0x80610000;
    call(func_80057A18);
    EXPECT_EQ(b(kStartupBox), 1);
    EXPECT_EQ(b(kDialogDelay), 5) << "no box was laid out yet";
    const auto box = calls_to(fx::kLayoutBox);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0], (fx::Call{fx::kLayoutBox, 0x80610000 + 28, 4, 96, 4, box[0].s10, box[0].s14}));
}

// A new play clears both the continued flag and the next game state. A continued play sets the
// flag and keeps the stored state 9.
TEST_F(Flow, NewAndContinuedPlaySetTheContinuationWord) {
    w(kNextGameState) = 9;
    w(kContinued) = 1;
    call(func_80057A88);
    EXPECT_EQ(w(kContinued), 0u);
    EXPECT_EQ(w(kNextGameState), 0u);
    EXPECT_EQ(b(kSubState), 14);
    w(kNextGameState) = 9;
    call(func_80057AB8);
    EXPECT_EQ(w(kContinued), 1u);
    EXPECT_EQ(w(kNextGameState), 9u) << "a load keeps its game state";
}

// Without large memory the return goes straight to state 11 with display mode 0, even though the
// table holds 1. With large memory it passes through state 32, with sub-state 11, and takes mode 1
// from the table.
TEST_F(Flow, ReturnAfterASaveGoesThroughState32OnlyWith8MiB) {
    b(kDisplayModes + 1) = 1;
    b(kDisplayOption) = 1;
    call(func_80057AE4);
    EXPECT_EQ(b(kScreenState), 11);
    EXPECT_EQ(w(kDisplayMode), 0u);
    EXPECT_EQ(w(kContinued), 1u);
    EXPECT_EQ(w(kPakScanRequest), 1u);
    EXPECT_EQ(count(fx::kFadeIn), 1u);

    b(kLargeMemory) = 1;
    call(func_80057AE4);
    EXPECT_EQ(b(kScreenState), 32);
    EXPECT_EQ(b(kSubState), 11);
    EXPECT_EQ(w(kDisplayMode), 1u);
}

// The old demo byte, 0, is copied to kDemoPrevious before the demo flag is set to 1.
TEST_F(Flow, DemoPlayKeepsThePreviousDemoByte) {
    b(kDemoFlag) = 0;
    b(kChoice1) = 1;
    call(func_80057B88);
    EXPECT_EQ(w(kFollowFrames), 1u);
    EXPECT_EQ(b(kPlayerCount), 1);
    EXPECT_EQ(b(kChoice1), 0);
    EXPECT_EQ(b(kDemoFlag), 1);
    EXPECT_EQ(w(kDemoPrevious), 0u);
    EXPECT_EQ(b(kSubState), 14);
}

// The first three entries choose display mode 2 and the last three choose 0. Every entry clears
// the wide display byte. The totals after the loop are summed over all six entries. The logo step
// is 3 because kLargeMemory stays 0.
TEST_F(Flow, ScreenEntriesGoThroughState22) {
    struct Case {
        MipsFunction* entry;
        uint8_t sub_state;
        uint32_t display_mode;
    };
    for (const Case& c : {Case{func_8006D12C, 24, 2}, Case{func_8006D16C, 31, 2}, Case{func_80059318, 8, 2},
                          Case{func_8005A994, 29, 0}, Case{func_8005A340, 28, 0}, Case{func_8005A6C0, 30, 0}}) {
        b(kScreenState) = 11;
        b(kWideDisplay) = 1;
        w(kDisplayMode) = 9;
        call(c.entry);
        EXPECT_EQ(b(kScreenState), 22);
        EXPECT_EQ(b(kSubState), c.sub_state);
        EXPECT_EQ(w(kDisplayMode), c.display_mode);
        EXPECT_EQ(b(kWideDisplay), 0);
    }
    EXPECT_EQ(count(fx::kReleaseVoices), 2u) << "the backdrop and the scrolling text release the voices";
    EXPECT_EQ(count(fx::kFadeIn), 3u);
    EXPECT_EQ(h(kScrollOffset), 296);
    EXPECT_EQ(b(kLogoStep), 3) << "4 MiB";
    EXPECT_EQ(b(kMusicVoice), 255);
}

// Only checks that the controller routine is called exactly once.
TEST_F(Flow, ButtonForgetCallsTheControllerRoutine) {
    fake(0x8002D930);
    call(func_80003F94);
    EXPECT_EQ(count(0x8002D930), 1u);
}

} // namespace

} // namespace flow_test
