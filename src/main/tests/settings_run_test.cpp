// The program as a user runs it, with no game ROM, on the X display the tests run under:
// Settings from the launcher, the Graphics tab, another resolution, Apply: "graphics.json"
// holds it, and the next start loads it.
#include "child_process.h"
#include "x11_window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace settings_run_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kWindowTitle = "Tamsel : Velmorant";

bool poll_until(std::chrono::seconds timeout, const std::function<bool()>& done) {
    return shell_test::poll_until(timeout, done, std::chrono::milliseconds(100));
}

Window find_window(Display* display, Window parent) { return shell_test::find_window(display, parent, kWindowTitle); }

class SettingsRun : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tamsel_settings_run_" + std::to_string(::getpid()));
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
        EXPECT_TRUE(poll_until(std::chrono::seconds(60), [&] {
            window = find_window(display, DefaultRootWindow(display));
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

    // Keys, each given time to reach the UI's next frames.
    void press(Window window, std::initializer_list<KeySym> keys) {
        for (KeySym key : keys) {
            for (const int type : {KeyPress, KeyRelease}) {
                XEvent event{};
                event.xkey.type = type;
                event.xkey.display = display;
                event.xkey.window = window;
                event.xkey.root = DefaultRootWindow(display);
                event.xkey.time = CurrentTime;
                event.xkey.same_screen = True;
                event.xkey.keycode = XKeysymToKeycode(display, key);
                XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
            }
            XFlush(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
    }

    // Launcher: the first Down shows the focus on "Load ROM", two more reach "Settings";
    // Enter opens the modal on General; Right and Enter pick Graphics.
    void open_graphics_page(Window window) {
        press(window, {XK_Down, XK_Down, XK_Down, XK_Return, XK_Right, XK_Return});
    }

    std::string stored_resolution() const {
        const std::string text = shell_test::read_text(dir / "graphics.json");
        const size_t at = text.find("\"res_option\"");
        if (at == std::string::npos) {
            return "";
        }
        const size_t open = text.find('"', text.find(':', at));
        return text.substr(open + 1, text.find('"', open + 1) - open - 1);
    }

    std::string console() const { return shell_test::read_text(dir / "console.txt"); }

    fs::path dir;
    Display* display = nullptr;
    pid_t pid = -1;
};

TEST_F(SettingsRun, AnAppliedResolutionIsSavedAndLoadedAtTheNextStart) {
    Window window = start_program();
    ASSERT_NE(window, 0u);
    open_graphics_page(window);
    // Down to the resolution choices (focus on the chosen "Auto"), Left to "Original 2x",
    // Enter picks it, F applies.
    press(window, {XK_Down, XK_Left, XK_Return, XK_f});
    EXPECT_TRUE(poll_until(std::chrono::seconds(20), [&] { return stored_resolution() == "Original2x"; }))
        << "stored: " << stored_resolution() << "\n"
        << console();
    stop_program();

    // The next start loads it: applying again (with the file gone meanwhile) writes the
    // loaded value back.
    window = start_program();
    ASSERT_NE(window, 0u);
    fs::remove(dir / "graphics.json");
    open_graphics_page(window);
    // F applies on the page: Down moves the focus into it first.
    press(window, {XK_Down, XK_f});
    EXPECT_TRUE(poll_until(std::chrono::seconds(20), [&] { return stored_resolution() == "Original2x"; }))
        << "stored: " << stored_resolution() << "\n"
        << console();
}

} // namespace settings_run_test
