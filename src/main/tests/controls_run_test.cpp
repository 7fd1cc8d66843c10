// The program as a user runs it, with no game ROM, on the X display the tests run under:
// Controls from the launcher, "Assign players", a key claims player 1 and the add-keyboard
// pill player 2, Confirm: "player_assignment.json" holds both, and the next start restores
// them.
#include "child_process.h"
#include "x11_window.h"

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

class ControlsRun : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tamsel_controls_run_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A portable install: the data folder is the working folder, with the build's assets.
        std::ofstream(dir / "portable.txt") << "";
        fs::create_directory_symlink(fs::path(TAMSEL_PATH).parent_path() / "assets", dir / "assets");
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        stop_program();
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        fs::remove_all(dir);
    }

    // Starts the program and waits for its window and the launcher's first frames.
    Window start_program() {
        pid = shell_test::start_program(dir, TAMSEL_PATH, {"--show-console"},
                                        {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}});
        Window window = 0;
        EXPECT_TRUE(shell_test::poll_until(std::chrono::seconds(60), [&] {
            window = shell_test::find_window(display, DefaultRootWindow(display), "Tamsel : Velmorant");
            return window != 0;
        })) << console();
        // The launcher fades in before it takes keys.
        std::this_thread::sleep_for(std::chrono::seconds(8));
        return window;
    }
    void stop_program() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    std::string console() const { return shell_test::read_text(dir / "console.txt"); }
    size_t keyboard_players() const {
        const std::string text = shell_test::read_text(dir / "player_assignment.json");
        size_t count = 0;
        for (size_t at = text.find("\"keyboard\""); at != std::string::npos; at = text.find("\"keyboard\"", at + 1)) {
            count++;
        }
        return count;
    }

    fs::path dir;
    Display* display = nullptr;
    pid_t pid = -1;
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
