#pragma once
// The program as a user runs it: a portable install in a fresh folder (the build's assets
// linked in), started with its console on the X display the tests run under, its window
// found by title, keys sent to it, and the console it wrote. The test program defines
// TAMSEL_PATH, the program to run.
#include "child_process.h"
#include "x11_window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace shell_test {

class LauncherRun : public testing::Test {
protected:
    // `name` tells the test's folder apart from the other run tests'.
    explicit LauncherRun(std::string name) : name(std::move(name)) {}

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("tamsel_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "portable.txt") << "";
        std::filesystem::create_directory_symlink(std::filesystem::path(TAMSEL_PATH).parent_path() / "assets",
                                                  dir / "assets");
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        stop_program();
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        std::filesystem::remove_all(dir);
    }

    // Starts the program (with further arguments and environment) and waits for its window
    // and, unless it was told to start a game ("--game"), for the launcher to take keys.
    Window start_program(std::vector<std::string> args = {},
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
        const bool game = std::find(args.begin(), args.end(), "--game") != args.end();
        args.insert(args.begin(), "--show-console");
        std::vector<std::pair<std::string, std::string>> all_env = {{"SDL_VIDEODRIVER", "x11"},
                                                                    {"SDL_AUDIODRIVER", "dummy"}};
        all_env.insert(all_env.end(), env.begin(), env.end());
        pid = shell_test::start_program(dir, program, args, all_env, before_exec);
        Window window = 0;
        EXPECT_TRUE(poll_until(
            std::chrono::seconds(60),
            [&] {
                window = find_window(display, DefaultRootWindow(display), "Tamsel : Velmorant");
                return window != 0;
            },
            std::chrono::milliseconds(100)))
            << console();
        if (window != 0 && !game) {
            wait_for_launcher(window);
        }
        return window;
    }

    // Waits until the launcher takes keys (see shell_test::wait_for_launcher).
    void wait_for_launcher(Window window) {
        EXPECT_TRUE(shell_test::wait_for_launcher(display, window, std::chrono::seconds(90)))
            << "the launcher never settled\n"
            << console();
    }
    void stop_program() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    // Keys, each taken by the program before the next is sent (see shell_test::send_keys).
    void press(Window window, std::initializer_list<KeySym> keys) { send_keys(display, window, keys); }
    std::string console() const { return read_text(dir / "console.txt"); }

    std::string name;
    std::string program = TAMSEL_PATH;
    // Runs in the program's process before it starts (see shell_test::start_program).
    bool (*before_exec)() = nullptr;
    std::filesystem::path dir;
    Display* display = nullptr;
    pid_t pid = -1;
};

} // namespace shell_test
