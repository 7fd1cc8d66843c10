// The test program with the renderer, on the X display the tests run under: a graphics
// task of a microcode the renderer does not know is reported once, its list is skipped,
// and the game still hears that the task is done.
#include "child_process.h"
#include "test_game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using shell_test::read_text;

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        count++;
    }
    return count;
}

TEST(KovaRun, AnUnknownMicrocodeIsReportedOnceAndTheTaskStillEnds) {
    const fs::path dir = fs::temp_directory_path() / ("tamsel_kova_run_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    std::ofstream(dir / "portable.txt") << "";
    const test_support::SyntheticRom rom = shell_test::test_game_rom();
    const std::vector<uint8_t>& image = rom.image();
    std::ofstream(dir / "testgame.z64", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    const pid_t pid = shell_test::start_program(
        dir, TAMSEL_TEST_GAME_PATH, {"--test-kova", "--game", shell_test::kTestGameId},
        {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}, {"XDG_DATA_HOME", (dir / "data").string()}});
    // A guard against a hang, with room for a machine that other work loads (the renderer's
    // start compiles its pipelines on the software driver).
    const shell_test::ChildResult r =
        shell_test::wait_for(pid, std::chrono::steady_clock::now() + std::chrono::seconds(90));
    const std::string log = read_text(dir / "tamsel-log.txt");
    EXPECT_FALSE(r.timed_out) << log;
    EXPECT_EQ(r.exit_status, 0) << log;
    EXPECT_EQ(count_of(log, "Unable to find a matching GBI in the current database."), 1u) << log;
    EXPECT_NE(log.find("graphics task done: 5D DD"), std::string::npos) << log;
    EXPECT_NE(log.find("Device Name: "), std::string::npos) << log;
    fs::remove_all(dir);
}

} // namespace
