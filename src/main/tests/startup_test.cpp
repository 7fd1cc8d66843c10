// Start-up failures as a player meets them: each ends in a message and an exit status (or,
// for the log file, a note and the console), never in an abort or a program that runs unseen.
#include "callbacks.h"
#include "shell.h"

#include <gtest/gtest.h>
#include <test_support/files.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tamsel_startup_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "a_file") << "x";
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(StartupTest, ADataFolderThatCannotBeMadeIsReportedNotThrown) {
    testing::internal::CaptureStderr();
    bool created = true;
    EXPECT_NO_THROW(created = shell::create_data_folder(folder / "a_file" / "TamselVantored"));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(created);
    EXPECT_NE(printed.find("Could not create the data folder " + (folder / "a_file" / "TamselVantored").string()),
              std::string::npos)
        << printed;
    EXPECT_TRUE(shell::create_data_folder(folder / "nested" / "TamselVantored"));
    EXPECT_TRUE(fs::is_directory(folder / "nested" / "TamselVantored"));
}

TEST_F(StartupTest, ALogFileThatCannotBeOpenedKeepsTheConsole) {
    const fs::path unreachable = folder / "a_file" / "tamsel-log.txt";
    // In a child process, whose streams the redirection may change: standard output must
    // still reach the parent afterwards.
    EXPECT_EXIT(
        {
            const bool redirected = shell::redirect_output_to_log(unreachable);
            std::fprintf(stderr, "console still works\n");
            std::exit(redirected ? 1 : 0);
        },
        testing::ExitedWithCode(0),
        "Cannot open the log file .*tamsel-log.txt.*stays on the console\n"
        "console still works");

    const fs::path log = folder / "tamsel-log.txt";
    std::ofstream(log) << "an earlier run\n";
    EXPECT_EXIT(
        {
            const bool redirected = shell::redirect_output_to_log(log);
            std::printf("to stdout\n");
            std::fflush(stdout);
            std::fprintf(stderr, "to stderr\n");
            // Ends without exit handlers: under AddressSanitizer the leak check would
            // write its own lines into the log.
            std::fflush(nullptr);
            std::_Exit(redirected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(test_support::read_text(log), "to stdout\nto stderr\n");
}

// SDL falls back to its offscreen driver when there is no display: the shell refuses that
// unless the driver was asked for by name.
TEST(StartupDisplay, NoDisplayIsRefusedUnlessAHeadlessDriverIsAskedFor) {
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            shell::create_gfx();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "No display was found: SDL could only start its \"offscreen\" video driver");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            shell::create_gfx();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(shell::is_headless_video_driver("dummy"));
    EXPECT_FALSE(shell::is_headless_video_driver("x11"));
    EXPECT_FALSE(shell::is_headless_video_driver(nullptr));
}

} // namespace
