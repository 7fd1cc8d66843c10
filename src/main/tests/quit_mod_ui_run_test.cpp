// Quitting while a mod changes its UI every frame from a game thread: the mod UI test game
// (mod_ui_game.h) with the mod "ui_every_frame" (tests/mods) in the mods folder, the program's
// own renderer and UI on the test's X server. TERM, INT, the window's close button with the
// quit question's Quit, and the configuration's quit button (reached with the keys) with that
// question's Quit each end the program with a normal quit's status and without a message box,
// run after run. The game's threads must be gone before the UI is: otherwise the mod's next
// frame finds its contexts torn down (an "invalid UI context" box and status 1).
#include "launcher_run.h"
#include "mod_ui_game.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <signal.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Leave { Term, Int, Close, Exit };

const char* name_of(Leave how) {
    switch (how) {
    case Leave::Term: return "TERM";
    case Leave::Int: return "INT";
    case Leave::Close: return "the close button and Quit";
    case Leave::Exit: return "the configuration's quit button and Quit";
    }
    return "";
}

void copy_into(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

class QuitModUiRun : public shell_test::LauncherRun {
protected:
    QuitModUiRun() : LauncherRun("quit_mod_ui") {}
    void SetUp() override {
        ASSERT_FALSE(x_server.name().empty()) << x_server.error();
        LauncherRun::SetUp();
        const test_support::SyntheticRom rom = shell_test::mod_ui_game_rom();
        const std::vector<uint8_t>& image = rom.image();
        std::ofstream(dir / "modui.z64", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        const fs::path mod = dir / "mods" / "ui_every_frame";
        copy_into(fs::path(TAMSEL_MIPS_BENCH_FOLDER) / "ui_every_frame.syms.bin", mod / "mod_syms.bin");
        copy_into(fs::path(TAMSEL_MIPS_BENCH_FOLDER) / "ui_every_frame.binary.bin", mod / "mod_binary.bin");
        std::ofstream(mod / "mod.json")
            << "{\"game_id\": \"modui\", \"id\": \"ui_every_frame\", \"display_name\": \"UI every frame\", "
               "\"version\": \"1.0.0\", \"authors\": [\"Tests\"], \"minimum_vantor_version\": \"0.0.0\", "
               "\"enabled_by_default\": true, \"dependencies\": []}";
    }

    // Starts the game with the mod and waits until the mod has handled its first frames.
    Window start_game() {
        pid = shell_test::start_program(dir, program, {"--show-console", "--game", shell_test::kModUiGameId},
                                        {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}});
        const bool running = shell_test::poll_until(
            90s, [&] { return console().find(" of 30\n") != std::string::npos; }, 100ms);
        if (!running) {
            ADD_FAILURE() << "the game never ran its frames\n" << console();
            return 0;
        }
        if (console().find("frames the mod handled: 30 of 30") == std::string::npos) {
            ADD_FAILURE() << "the mod did not handle the frames\n" << console();
            return 0;
        }
        Window window = 0;
        shell_test::poll_until(
            60s,
            [&] {
                window = shell_test::find_window(display, DefaultRootWindow(display), "Tamsel : Velmorant");
                return window != 0;
            },
            100ms);
        // The game draws nothing: what lights the window is the UI, the mod's label among it.
        // Before the UI runs, the close button's quit question would have nothing to open in.
        if (!shell_test::poll_until(60s, [&] { return look(window).lit > 0; }, 100ms)) {
            ADD_FAILURE() << "the UI never showed\n" << console();
            return 0;
        }
        return window;
    }

    // What the window shows, from every other pixel of every other row: how many are not black,
    // and their mean brightness (0 to 255).
    struct Look {
        int lit = 0;
        int brightness = 0;
    };
    Look look(Window window) {
        const shell_test::WindowImage image(display, window);
        if (!image) {
            return {};
        }
        Look seen;
        long long sum = 0;
        long long count = 0;
        for (int y = 0; y < image.height; y += 2) {
            for (int x = 0; x < image.width; x += 2) {
                const unsigned long pixel = image.pixel(x, y);
                seen.lit += pixel != 0;
                sum += static_cast<long long>((pixel >> 16) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF));
                count += 3;
            }
        }
        seen.brightness = count == 0 ? 0 : static_cast<int>(sum / count);
        return seen;
    }

    // One step towards quitting through the configuration's quit button; the screen tells
    // where the program is. A frame now and then comes out black: the brightest of three looks.
    // - The game alone (nothing but the mod's label): Escape opens the configuration.
    // - The configuration: Right runs along its header to the last item, its close button, and
    //   stays there; Left from there is the quit button and Return presses it.
    // - The quit question over it (its shade brightens the whole screen): Left leads to Quit and
    //   stays there, Return presses it; a second Left and Return for a Return that was lost.
    // The mod showing its context takes the focus from the UI for a frame now and then, and a
    // key sent in such a frame is lost: a lost Left has Return press the close button instead,
    // and the next steps start over from what the screen shows.
    void step_towards_exit(Window main) {
        int brightness = 0;
        for (int i = 0; i < 3; i++) {
            brightness = std::max(brightness, look(main).brightness);
            std::this_thread::sleep_for(50ms);
        }
        XSetInputFocus(display, main, RevertToParent, CurrentTime);
        if (brightness < 4) {
            press(main, {XK_Escape});
        } else if (brightness < 20) {
            shell_test::send_keys(display, main,
                                  {XK_Right, XK_Right, XK_Right, XK_Right, XK_Right, XK_Right, XK_Right, XK_Right,
                                   XK_Right, XK_Right, XK_Right, XK_Right},
                                  80ms);
            shell_test::send_keys(display, main, {XK_Left, XK_Return}, 250ms);
        } else {
            shell_test::send_keys(display, main, {XK_Left, XK_Left, XK_Left, XK_Return, XK_Left, XK_Return}, 250ms);
        }
    }

    void leave_and_expect_quit(Leave how) {
        SCOPED_TRACE(name_of(how));
        const Window main = start_game();
        ASSERT_NE(main, 0u) << console();
        // The mod goes on changing its UI while the program ends.
        std::this_thread::sleep_for(500ms);
        switch (how) {
        case Leave::Term: ::kill(pid, SIGTERM); break;
        case Leave::Int: ::kill(pid, SIGINT); break;
        case Leave::Close: shell_test::send_close(display, main); break;
        case Leave::Exit: break;
        }
        // The close button asks first: the quit question fades in without focus, the first key
        // brings it to Cancel, Left moves it to Quit and Return presses it. A key that a slow
        // frame lost may leave the Return on Cancel, which closes the question: the close
        // button and the keys are sent again while the program runs.
        Clock::time_point next_keys = Clock::now() + 3s;
        const shell_test::ChildResult r = shell_test::wait_for(pid, Clock::now() + 60s, [&] {
            if (how == Leave::Close && Clock::now() >= next_keys) {
                XSetInputFocus(display, main, RevertToParent, CurrentTime);
                press(main, {XK_Left, XK_Left, XK_Return});
                // (A window that is gone by now ignores it.)
                std::this_thread::sleep_for(2s);
                shell_test::send_close(display, main);
                next_keys = Clock::now() + 3s;
            }
            if (how == Leave::Exit) {
                step_towards_exit(main);
            }
        });
        pid = -1;
        const std::string text = console();
        ASSERT_FALSE(r.timed_out) << "the program did not end\n" << text;
        EXPECT_EQ(r.exit_status, 0) << text;
        EXPECT_EQ(text.find("Exiting with exit status"), std::string::npos) << text;
        EXPECT_EQ(text.find("Fatal error"), std::string::npos) << text;
        EXPECT_EQ(text.find("UI context"), std::string::npos) << text;
    }

    shell_test::PrivateXServer x_server;
};

TEST_F(QuitModUiRun, EveryWayOfQuittingEndsCleanlyWhileAModChangesItsUiEveryFrame) {
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const Leave how : {Leave::Term, Leave::Close, Leave::Exit, Leave::Int}) {
            leave_and_expect_quit(how);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

} // namespace
