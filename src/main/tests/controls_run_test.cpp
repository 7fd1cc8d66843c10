// The program as a user runs it, with no game ROM, on the X display the tests run under:
// Controls from the launcher, "Assign players", a key claims player 1 and the add-keyboard
// pill player 2, Confirm: "player_assignment.json" holds both, and the next start restores
// them.
#include "launcher_run.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace controls_run_test {

namespace fs = std::filesystem;

class ControlsRun : public shell_test::LauncherRun {
protected:
    ControlsRun() : LauncherRun("controls_run") {}

    size_t keyboard_players() const {
        const std::string text = shell_test::read_text(dir / "player_assignment.json");
        size_t count = 0;
        for (size_t at = text.find("\"keyboard\""); at != std::string::npos; at = text.find("\"keyboard\"", at + 1)) {
            count++;
        }
        return count;
    }
};

TEST_F(ControlsRun, TwoKeyboardPlayersAreSavedAndRestoredAtTheNextStart) {
    Window window = start_program();
    ASSERT_NE(window, 0u);
    // Launcher: Down shows the focus on "Load ROM", a second reaches "Controls"; Enter opens
    // the controls tab. Down reaches "Assign players"; Enter opens the modal and starts an
    // assignment, in which A claims player 1.
    shell_test::send_keys(display, window, {XK_Down, XK_Down, XK_Return, XK_Down, XK_Return, XK_a});
    // Down reaches the pill on player 2's card, Enter adds a keyboard player; Down and Right
    // reach "Confirm". The Shift after it is the event upon which the modal closes.
    shell_test::send_keys(display, window, {XK_Down, XK_Return, XK_Down, XK_Right, XK_Return, XK_Shift_L});
    EXPECT_TRUE(shell_test::poll_until(std::chrono::seconds(20), [&] { return keyboard_players() == 2; }))
        << shell_test::read_text(dir / "player_assignment.json") << "\n"
        << console();
    EXPECT_NE(console().find("[assignment] saved 2 player(s)"), std::string::npos) << console();
    stop_program();

    window = start_program();
    ASSERT_NE(window, 0u);
    EXPECT_NE(console().find("[assignment] restored 2 player(s)"), std::string::npos) << console();
}

} // namespace controls_run_test
