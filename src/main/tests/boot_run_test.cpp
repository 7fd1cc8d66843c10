// Runs the game's own boot, threads, scheduler and main loop on the shell, headless, in
// child processes (the runtime starts once per process), each with a time-out so that a
// hang fails the test instead of stalling it.
#include "boot_game.h"
#include "child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using shell_test::ChildResult;
using shell_test::read_text;
using shell_test::wait_for;

// Starts the boot test program in `dir`; its terminal output goes to "console.txt".
pid_t start_boot_game(const fs::path& dir) {
    return shell_test::start_program(dir, TAMSEL_BOOT_GAME_PATH, {"--game", shell_test::kBootGameId},
                                     {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}});
}

// A data folder in the working folder ("portable.txt") holding the stored test ROM.
void prepare_folder(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "portable.txt") << "";
    const test_support::SyntheticRom rom = shell_test::boot_game_rom();
    const std::vector<uint8_t>& image = rom.image();
    std::ofstream(dir / "bootgame.z64", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

TEST(BootRun, TheGameBootsRunsItsMainLoopAndQuitsCleanlyEveryTime) {
    // The fixed words of every frame's task, and a list in one of the two frame records.
    const std::regex task(
        "graphics task: type 1 flags 0 boot 80080030/D0 microcode 80080100/1000 data 800A77B0/800 stack 800D17A0/400 "
        "output 800C17A0/800D1720 list (80133DF8|8017BE60)/[0-9A-F]+ yield 800C0BA0/C00\n");
    const std::regex summary("after ([0-9]+) logic steps: ([0-9]+) retraces counted, ([0-9]+) by the scheduler, "
                             "([0-9]+) frames drawn, ([0-9]+) graphics tasks");
    // Twenty runs, four at a time.
    constexpr int kRuns = 20;
    constexpr int kAtOnce = 4;
    const fs::path base = fs::temp_directory_path() / ("tamsel_boot_" + std::to_string(::getpid()));
    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<pid_t> children;
        for (int i = first; i < first + kAtOnce; i++) {
            prepare_folder(base / std::to_string(i));
            children.push_back(start_boot_game(base / std::to_string(i)));
        }
        // A guard against a hang, with room for a machine that other work loads.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<ChildResult> results;
        for (const pid_t pid : children) {
            results.push_back(wait_for(pid, end));
        }
        for (int i = first; i < first + kAtOnce; i++) {
            SCOPED_TRACE(i);
            const ChildResult& r = results[static_cast<size_t>(i - first)];
            const std::string log = read_text(base / std::to_string(i) / "tamsel-log.txt");
            ASSERT_FALSE(r.timed_out) << log;
            ASSERT_EQ(r.exit_status, 0) << log;
            EXPECT_EQ(log.find("endless stop"), std::string::npos) << log;
            EXPECT_TRUE(std::regex_search(log, task)) << log;
            EXPECT_NE(log.find("resource 5: \"resource five\", heap tag 130\n"), std::string::npos) << log;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(log, m, summary)) << log;
            const int steps = std::stoi(m[1]);
            const int retraces = std::stoi(m[2]);
            const int scheduler_retraces = std::stoi(m[3]);
            const int tasks = std::stoi(m[5]);
            // The run is counted in logic steps, and what follows holds however busy the
            // machine is (the retrace pace against the clock is the VI thread's own test).
            EXPECT_EQ(steps, 50) << log;
            // Never ahead of the retraces: the main loop takes a logic step per two.
            EXPECT_GE(retraces, 2 * (steps - 1)) << log;
            // The scheduler counts every retrace before it reaches the service thread.
            EXPECT_GE(scheduler_retraces, retraces) << log;
            EXPECT_GT(tasks, 0) << log;
        }
    }
    fs::remove_all(base);
}

} // namespace
