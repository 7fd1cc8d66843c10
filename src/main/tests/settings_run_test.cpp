// The program as a user runs it, with no game ROM, on the X display the tests run under:
// Settings from the launcher, the Graphics tab, another resolution, Apply: "graphics.json"
// holds it, and the next start loads it.
#include "launcher_run.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace settings_run_test {

namespace fs = std::filesystem;

bool poll_until(std::chrono::seconds timeout, const std::function<bool()>& done) {
    return shell_test::poll_until(timeout, done, std::chrono::milliseconds(100));
}

class SettingsRun : public shell_test::LauncherRun {
protected:
    SettingsRun() : LauncherRun("settings_run") {}

    // Launcher: the first Down shows the focus on "Load ROM", two more reach "Settings";
    // Enter opens the modal on General; Right and Enter pick Graphics.
    void open_graphics_page(Window window) {
        press(window, {XK_Down, XK_Down, XK_Down, XK_Return, XK_Right, XK_Return});
    }

    // The text value of a graphics option in graphics.json; empty while it is not there.
    std::string stored_option(const std::string& key) const {
        const std::string text = shell_test::read_text(dir / "graphics.json");
        const size_t at = text.find("\"" + key + "\"");
        if (at == std::string::npos) {
            return "";
        }
        const size_t open = text.find('"', text.find(':', at));
        return text.substr(open + 1, text.find('"', open + 1) - open - 1);
    }
    std::string stored_resolution() const { return stored_option("res_option"); }
};

TEST_F(SettingsRun, AnAppliedResolutionIsSavedAndLoadedAtTheNextStart) {
    Window window = start_program();
    ASSERT_NE(window, 0u);
    open_graphics_page(window);
    // Down to the resolution choices (focus on the chosen "Auto"), Left to "Original 2x",
    // Enter picks it, F applies.
    press(window, {XK_Down, XK_Left, XK_Return, XK_f});
    EXPECT_TRUE(poll_until(std::chrono::seconds(60), [&] { return stored_resolution() == "Original2x"; }))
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
    EXPECT_TRUE(poll_until(std::chrono::seconds(60), [&] { return stored_resolution() == "Original2x"; }))
        << "stored: " << stored_resolution() << "\n"
        << console();
}

// Escape on the unapplied-changes question puts the question away and keeps the page with
// its change, unapplied: nothing is written until Apply.
TEST_F(SettingsRun, EscapeOnTheUnappliedChangesQuestionKeepsTheChangeForApply) {
    Window window = start_program();
    ASSERT_NE(window, 0u);
    open_graphics_page(window);
    // "Original 2x" picked, not applied; Escape asks about it, a second Escape puts the
    // question away.
    press(window, {XK_Down, XK_Left, XK_Return, XK_Escape, XK_Escape});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_NE(stored_resolution(), "Original2x") << console();
    // Still on the page with the change: F applies it.
    press(window, {XK_f});
    EXPECT_TRUE(poll_until(std::chrono::seconds(60), [&] { return stored_resolution() == "Original2x"; }))
        << "stored: " << stored_resolution() << "\n"
        << console();
}

// Settings opened by keys, then the mouse taken up: the focus leaves Settings' elements for
// its document, where Escape still closes Settings.
TEST_F(SettingsRun, EscapeClosesSettingsAfterTheMouseWasUsed) {
    // Settings is dark all over; the launcher's picture is far brighter.
    const auto settings_shown = [&](Window window, bool shown) {
        return shell_test::poll_until(
            std::chrono::seconds(30),
            [&] {
                const shell_test::WindowImage image(display, window);
                if (!image) {
                    return false;
                }
                long sum = 0;
                long count = 0;
                for (int y = 0; y < image.height; y += 8) {
                    for (int x = 0; x < image.width; x += 8) {
                        sum += image.brightness(x, y);
                        count++;
                    }
                }
                return (sum / count < 110) == shown;
            },
            std::chrono::milliseconds(200));
    };
    const std::pair<const char*, std::function<void(Window, int, int)>> uses[] = {
        // The Graphics tab sits at about (250, 68) of a 1280 x 720 window.
        {"a click on the Graphics tab",
         [&](Window window, int width, int height) {
             shell_test::send_click(display, window, width * 250 / 1280, height * 68 / 720);
         }},
        // Two moves far apart: at least one is 100 px from wherever the pointer was.
        {"a move of the pointer",
         [&](Window window, int width, int height) {
             shell_test::send_motion(display, window, width / 10, height / 10);
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             shell_test::send_motion(display, window, width * 8 / 10, height * 8 / 10);
         }},
    };
    for (const auto& [name, use] : uses) {
        SCOPED_TRACE(name);
        const Window window = start_program();
        ASSERT_NE(window, 0u);
        // Launcher: the first Down shows the focus on "Load ROM", two more reach "Settings".
        press(window, {XK_Down, XK_Down, XK_Down, XK_Return});
        ASSERT_TRUE(settings_shown(window, true)) << console();
        XWindowAttributes attributes{};
        ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
        use(window, attributes.width, attributes.height);
        shell_test::let_frames_pass(display, window, shell_test::kFramesPerKey, std::chrono::seconds(1));
        press(window, {XK_Escape});
        EXPECT_TRUE(settings_shown(window, false)) << console();
        stop_program();
    }
}

// The window mode switches the window while the launcher or Settings is shown: applied on the
// Graphics tab, or toggled with F11 and Alt+Enter, which leave the file as it was.
class WindowModeRun : public SettingsRun {
protected:
    std::string stored_window_mode() const { return stored_option("wm_option"); }
    // Whether the window's last request was `full_screen` within the limit; a busy machine's
    // frames can come seconds apart.
    bool requested(Window window, bool full_screen) {
        return poll_until(std::chrono::seconds(30), [&] { return requests.full_screen(window) == full_screen; });
    }
    void press_alt_return(Window window) {
        shell_test::send_key_event(display, window, XK_Alt_L, KeyPress);
        shell_test::send_keys(display, window, {XK_Return});
        shell_test::send_key_event(display, window, XK_Alt_L, KeyRelease);
    }

    // Listens from before the program starts.
    shell_test::FullScreenRequests requests;
};

TEST_F(WindowModeRun, F11AndAltEnterToggleTheWindowAtTheLauncherWithoutSaving) {
    ASSERT_TRUE(requests.listening());
    const Window window = start_program();
    ASSERT_NE(window, 0u);
    press(window, {XK_F11});
    EXPECT_TRUE(requested(window, true)) << console();
    press(window, {XK_F11});
    EXPECT_TRUE(requested(window, false)) << console();
    press_alt_return(window);
    EXPECT_TRUE(requested(window, true)) << console();
    EXPECT_NE(stored_window_mode(), "Fullscreen");
}

TEST_F(WindowModeRun, AnAppliedWindowModeSwitchesTheWindowAtOnce) {
    ASSERT_TRUE(requests.listening());
    const Window window = start_program();
    ASSERT_NE(window, 0u);
    open_graphics_page(window);
    // Down past the resolution and the aspect ratio (the disabled downsampling row is passed
    // over) to "Windowed", Right to "Fullscreen", Enter picks it, F applies.
    press(window, {XK_Down, XK_Down, XK_Down, XK_Right, XK_Return, XK_f});
    EXPECT_TRUE(requested(window, true)) << console();
    EXPECT_EQ(stored_window_mode(), "Fullscreen");
    // Back to "Windowed" the same way.
    press(window, {XK_Left, XK_Return, XK_f});
    EXPECT_TRUE(requested(window, false)) << console();
    EXPECT_EQ(stored_window_mode(), "Windowed");
}

// F11 and Alt+Enter with the Graphics tab shown: the Window Mode row follows, so choosing
// "Windowed" again and applying switches the window back; an aspect ratio picked but not
// applied before the toggle stays pending and is applied with it. The toggle writes nothing.
TEST_F(WindowModeRun, TheWindowModeRowFollowsF11AndAltEnter) {
    ASSERT_TRUE(requests.listening());
    const Window window = start_program();
    ASSERT_NE(window, 0u);
    open_graphics_page(window);
    // Down past the resolution to the aspect ratio, "Original" picked and not applied, Down to
    // the chosen "Windowed". Frames for the UI to take the keys before F11, which the window's
    // event pump handles at once.
    press(window, {XK_Down, XK_Down, XK_Left, XK_Return, XK_Down});
    shell_test::let_frames_pass(display, window, shell_test::kFramesPerKey, std::chrono::seconds(1));
    press(window, {XK_F11});
    ASSERT_TRUE(requested(window, true)) << console();
    // The row follows in the UI's next frames; the toggle writes nothing meanwhile.
    shell_test::let_frames_pass(display, window, shell_test::kFramesPerKey, std::chrono::seconds(1));
    EXPECT_EQ(stored_window_mode(), "Windowed");
    EXPECT_EQ(stored_option("ar_option"), "Expand");
    // The focus is still on "Windowed", now not the chosen mode: Enter picks it, F applies it
    // with the aspect ratio.
    press(window, {XK_Return, XK_f});
    EXPECT_TRUE(requested(window, false)) << console();
    EXPECT_TRUE(poll_until(std::chrono::seconds(60), [&] { return stored_option("ar_option") == "Original"; }))
        << console();
    EXPECT_EQ(stored_window_mode(), "Windowed");

    // The same with Alt+Enter.
    shell_test::let_frames_pass(display, window, shell_test::kFramesPerKey, std::chrono::seconds(1));
    press_alt_return(window);
    ASSERT_TRUE(requested(window, true)) << console();
    shell_test::let_frames_pass(display, window, shell_test::kFramesPerKey, std::chrono::seconds(1));
    press(window, {XK_Return, XK_f});
    EXPECT_TRUE(requested(window, false)) << console();
}

} // namespace settings_run_test
