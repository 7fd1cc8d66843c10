// The checks of the stand-ins that other areas' tests use for the screens' routines, run
// against the real ones; and the checks of the stand-ins the screens' tests use for the
// routines around play, run against whatever stands at their addresses.
#include "screens_fixture.h"

#include <draw_testing/dialogs.h>
#include <screens_testing/play_fakes.h>
#include <screens_testing/text_contract.h>

#include <game/draw/functions.h>

namespace contracts_test {

namespace {

using screens_fixture::ScreensTest;

class RealScreens : public ScreensTest {};

TEST_F(RealScreens, SceneStart) {
    draw_testing::start_level_contract(rdram, ctx);
}
TEST_F(RealScreens, CloseDialog) {
    draw_testing::close_dialog_contract(rdram, ctx);
}
TEST_F(RealScreens, OpenDialog) {
    draw_testing::open_dialog_contract(rdram, ctx);
}
TEST_F(RealScreens, PauseRequest) {
    draw_testing::pause_toggle_contract(rdram, ctx);
}

class PlayStandIns : public test_support::GameMemoryTest {
protected:
    screens_testing::PlayFakes fakes;
};

TEST_F(PlayStandIns, EnterFrontEnd) {
    screens_testing::enter_front_end_contract(rdram, ctx);
}
TEST_F(PlayStandIns, ResetPlayers) {
    screens_testing::reset_players_contract(rdram, ctx);
}
TEST_F(PlayStandIns, OneFrameState) {
    screens_testing::one_frame_state_contract(rdram, ctx);
}
TEST_F(PlayStandIns, GameStateChange) {
    screens_testing::game_state_change_contract(rdram, ctx);
}
TEST_F(PlayStandIns, LeaveLevel) {
    screens_testing::leave_level_contract(rdram, ctx);
}

// The screens' recording fakes of the text lines stand for these real ones.
class RealText : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        const game::FunctionEntry lines[] = {GAME_FUNCTION(8001F454), GAME_FUNCTION(8001FD30)};
        game::register_functions(lines);
    }
};

TEST_F(RealText, TextLine) {
    screens_testing::text_line_contract(rdram, ctx);
}
TEST_F(RealText, SecondFont) {
    screens_testing::second_font_contract(rdram, ctx);
}

} // namespace

} // namespace contracts_test
