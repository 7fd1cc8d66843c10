// The program as a user starts it, with no game ROM, on the X display the tests run under:
// its window shows the launcher's five options, a Down key moves the focus to the next one,
// and closing the window ends the program.
#include "child_process.h"
#include "x11_window.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kWindowTitle = "Tamsel : Velmorant";

using shell_test::read_text;

using shell_test::poll_until;

Window find_window(Display* display, Window parent) { return shell_test::find_window(display, parent, kWindowTitle); }

// The window's pixels as 0xRRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Picture&) const = default;
};

Picture capture(Display* display, Window window) {
    Picture picture;
    const shell_test::WindowImage image(display, window);
    if (!image) {
        return picture;
    }
    picture.width = image.width;
    picture.height = image.height;
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            picture.pixels[static_cast<size_t>(y) * picture.width + x] = image.pixel(x, y);
        }
    }
    return picture;
}

// A run of rows in the window's left half that hold text (bright pixels) over the black
// background, and how much light it holds.
struct Band {
    int top = 0;
    int bottom = 0;
    int64_t light = 0;
};

std::vector<Band> text_bands(const Picture& picture) {
    std::vector<Band> bands;
    bool inside = false;
    int gap = 0;
    // Above the version label in the bottom-left corner.
    for (int y = 0; y < picture.height * 9 / 10; y++) {
        int64_t light = 0;
        for (int x = 0; x < picture.width / 2; x++) {
            const int b = shell_test::brightness(picture.at(x, y));
            if (b > 120) {
                light += b;
            }
        }
        if (light > 0) {
            if (!inside) {
                bands.push_back({y, y, 0});
                inside = true;
            }
            bands.back().bottom = y;
            bands.back().light += light;
            gap = 0;
        } else if (inside && ++gap > 8) {
            inside = false;
        }
    }
    // Lines of 10 pixels or more: the options, not stray dots.
    std::erase_if(bands, [](const Band& band) { return band.bottom - band.top < 10; });
    return bands;
}

void send_key(Display* display, Window window, KeySym key) {
    shell_test::send_key_event(display, window, key, KeyPress);
    shell_test::send_key_event(display, window, key, KeyRelease);
}

// The focused option is drawn in the theme's warm accent colour, the others in grey: the
// index of the band holding accent pixels, -1 for none, -2 for more than one.
int focused_band(const Picture& picture, const std::vector<Band>& bands) {
    int focused = -1;
    for (size_t i = 0; i < bands.size(); i++) {
        int accent = 0;
        for (int y = bands[i].top; y <= bands[i].bottom; y++) {
            for (int x = 0; x < picture.width / 2; x++) {
                const uint32_t pixel = picture.at(x, y);
                const int red = static_cast<int>((pixel >> 16) & 0xFF);
                const int blue = static_cast<int>(pixel & 0xFF);
                accent += red > 120 && red > blue + 80 ? 1 : 0;
            }
        }
        if (accent > 50) {
            focused = focused == -1 ? static_cast<int>(i) : -2;
        }
    }
    return focused;
}

class LauncherRun : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tamsel_launcher_run_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A portable install: the data folder is the working folder, with the build's assets.
        std::ofstream(dir / "portable.txt") << "";
        use_assets(false);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
        // A window that goes away between the search and a capture is not an error here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        fs::remove_all(dir);
    }

    // The build's assets in the working folder; without the launcher's pictures, its options
    // stand over black.
    void use_assets(bool with_pictures) {
        const fs::path build_assets = fs::path(TAMSEL_PATH).parent_path() / "assets";
        fs::remove_all(dir / "assets");
        fs::create_directory(dir / "assets");
        for (const fs::directory_entry& entry : fs::directory_iterator(build_assets)) {
            if (with_pictures || entry.path().filename() != "icons") {
                fs::create_symlink(entry.path(), dir / "assets" / entry.path().filename());
            }
        }
    }

    // Starts the program and waits for its window, which it then resizes to 1200 x 800: the
    // UI follows that like any resize. 0 when no window.
    Window start_program(const std::string& audio_driver = "dummy") {
        pid = shell_test::start_program(dir, TAMSEL_PATH, {"--show-console"},
                                        {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", audio_driver}});
        Window found = 0;
        EXPECT_TRUE(poll_until(std::chrono::seconds(60), [&] {
            found = find_window(display, DefaultRootWindow(display));
            return found != 0;
        })) << console();
        if (found != 0) {
            XMoveResizeWindow(display, found, 0, 0, 1200, 800);
            XSync(display, False);
        }
        return found;
    }

    // Waits for the program to end; its exit status, or -1 when it did not end in time.
    int wait_for_exit(std::chrono::seconds timeout) {
        const shell_test::ChildResult r = shell_test::wait_for(pid, Clock::now() + timeout);
        pid = -1;
        if (r.timed_out) {
            return -1;
        }
        return r.signal != 0 ? 128 + r.signal : r.exit_status;
    }

    std::string console() const { return read_text(dir / "console.txt"); }

    fs::path dir;
    Display* display = nullptr;
    pid_t pid = -1;
};

TEST_F(LauncherRun, OpensOnTheLauncherMovesItsFocusWithDownAndQuitsOnClose) {
    const Window window = start_program();
    ASSERT_NE(window, 0u);

    // The launcher fades in and settles: five lines of text on the left over black, the
    // same in two captures a few of the program's frames apart.
    Picture settled;
    shell_test::FrameWatch frames(display, window);
    ASSERT_TRUE(poll_until(std::chrono::seconds(60),
                           [&] {
                               frames.mark();
                               Picture first = capture(display, window);
                               std::this_thread::sleep_for(std::chrono::milliseconds(200));
                               frames.wait_frames(shell_test::kFramesPerKey, shell_test::kFrameWait);
                               Picture second = capture(display, window);
                               if (first.pixels.empty() || !(first == second) || text_bands(second).size() != 5) {
                                   return false;
                               }
                               settled = std::move(second);
                               return true;
                           }))
        << "the launcher's five options never showed\n"
        << console();
    const std::vector<Band> options = text_bands(settled);
    // Started with the mouse: no option shows focus.
    EXPECT_EQ(focused_band(settled, options), -1);

    // The first Down switches to key navigation and shows the focus on the first option;
    // the next one moves it to the second. The options stay where they are.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    for (const int expected : {0, 1}) {
        send_key(display, window, XK_Down);
        Picture shown;
        std::vector<Band> bands;
        EXPECT_TRUE(poll_until(std::chrono::seconds(20),
                               [&] {
                                   shown = capture(display, window);
                                   bands = text_bands(shown);
                                   return bands.size() == 5 && focused_band(shown, bands) == expected;
                               }))
            << "focus on option " << focused_band(shown, bands) << " (" << bands.size() << " options) instead of "
            << expected << "\n"
            << console();
        for (size_t i = 0; i < bands.size() && i < options.size(); i++) {
            EXPECT_NEAR(bands[i].top, options[i].top, 2);
        }
    }

    shell_test::send_close(display, window);
    EXPECT_EQ(wait_for_exit(std::chrono::seconds(30)), 0) << console();
    // The build's mapping database loads: a fresh start reports no failure.
    EXPECT_EQ(console().find("Failed to load controller mappings"), std::string::npos) << console();
}

// A window destroyed by another client (as when the display or the session goes away) under
// the launcher: the program's next request on it fails, and the program ends with status 1
// through the runtime's exit after naming the failed request. The renderer, the UI and the
// input still run on other threads then: the exit must not crash under them.
TEST_F(LauncherRun, AWindowDestroyedFromOutsideEndsTheProgramWithStatusOneNotASignal) {
    const Window window = start_program();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(poll_until(std::chrono::seconds(60), [&] { return text_bands(capture(display, window)).size() == 5; }))
        << "the launcher never showed\n"
        << console();

    XDestroyWindow(display, window);
    XSync(display, False);
    EXPECT_EQ(wait_for_exit(std::chrono::seconds(30)), 1) << console();
    // The failed request is the next one on the window: a BadWindow or a BadDrawable.
    EXPECT_NE(console().find("): the window is gone\nExiting with exit status '1'. Function on_x_error"),
              std::string::npos)
        << console();
}

// Without a sound device the program shows its error box and then ends with status 1. A TERM
// or INT that comes while the box waits for its OK ends it then and there with that status,
// the error on the console, and the box goes with it.
TEST_F(LauncherRun, ATermOrIntWhileTheErrorBoxIsShownEndsTheProgramWithStatusOne) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // The box is a window with the program's name, like the game's window.
        ASSERT_NE(start_program("no_such_driver"), 0u) << console();
        ::kill(pid, signal);
        EXPECT_EQ(wait_for_exit(std::chrono::seconds(30)), 1) << console();
        EXPECT_NE(console().find("[ERROR] No audio device could be found."), std::string::npos) << console();
        EXPECT_TRUE(poll_until(std::chrono::seconds(10),
                               [&] { return find_window(display, DefaultRootWindow(display)) == 0; }))
            << "the error box outlived the program";
    }
}

TEST_F(LauncherRun, DrawsItsOptionsOverItsPictures) {
    const auto start_and_find_window = [&](bool with_pictures) {
        use_assets(with_pictures);
        return start_program();
    };

    // Without the pictures: the fully lit pixels of the options' text over black.
    Window window = start_and_find_window(false);
    ASSERT_NE(window, 0u);
    Picture plain;
    shell_test::FrameWatch frames(display, window);
    ASSERT_TRUE(poll_until(std::chrono::seconds(60), [&] {
        frames.mark();
        Picture first = capture(display, window);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        frames.wait_frames(shell_test::kFramesPerKey, shell_test::kFrameWait);
        plain = capture(display, window);
        return !plain.pixels.empty() && first == plain && text_bands(plain).size() == 5;
    })) << console();
    std::vector<std::pair<int, int>> text;
    for (const Band& band : text_bands(plain)) {
        for (int y = band.top; y <= band.bottom; y++) {
            for (int x = 0; x < plain.width / 2; x++) {
                if (shell_test::brightness(plain.at(x, y)) > 450) {
                    text.emplace_back(x, y);
                }
            }
        }
    }
    ASSERT_GT(text.size(), 100u);
    shell_test::send_close(display, window);
    ASSERT_EQ(wait_for_exit(std::chrono::seconds(30)), 0) << console();

    // With the pictures the same pixels show the same text: the pictures lie beneath it.
    window = start_and_find_window(true);
    ASSERT_NE(window, 0u);
    size_t matching = 0;
    const bool shown = poll_until(std::chrono::seconds(60), [&] {
        const Picture pictured = capture(display, window);
        if (pictured.width != plain.width || pictured.height != plain.height) {
            return false;
        }
        matching = 0;
        for (const auto& [x, y] : text) {
            const uint32_t a = plain.at(x, y);
            const uint32_t b = pictured.at(x, y);
            bool same = true;
            for (const int shift : {0, 8, 16}) {
                same = same &&
                       std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) <= 24;
            }
            matching += same ? 1 : 0;
        }
        return matching * 100 >= text.size() * 95;
    });
    EXPECT_TRUE(shown) << matching << " of " << text.size() << " text pixels shown over the pictures\n" << console();
    shell_test::send_close(display, window);
    EXPECT_EQ(wait_for_exit(std::chrono::seconds(30)), 0) << console();
}

} // namespace
